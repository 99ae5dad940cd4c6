// Recording stand-ins for the neighbours the custom controls call before those are built: the
// post window's mail-link entry and the task manager's connection count and server commands.
// They live in the support library: a test program that uses fakes:: links them in, and their
// strong definitions take the place of the product's pending stand-ins.
#ifndef TESTS_SUPPORT_CONTROLS_FAKES_H
#define TESTS_SUPPORT_CONTROLS_FAKES_H

#include <pm/win.h>

#include <string>
#include <vector>

namespace fakes {

struct MailPost {
    HWND parent;
    std::string address;
    std::string title;
};
std::vector<MailPost> &MailPosts();

// What QueryConnectionsInUse answers, and the calls of the server commands.
extern LONG g_connectionsInUse;
struct ServerCall {
    std::string what;  // "terminate" or "online"
    LONG server;
    LONG confirm;
};
std::vector<ServerCall> &ServerCalls();

void Reset();

}  // namespace fakes

#endif

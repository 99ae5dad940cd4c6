// The recording stand-ins of controls_fakes.h: strong definitions that replace the product's
// pending ones in the test programs that use them.
#include "support/controls_fakes.h"

#include "controls/panelhooks.h"
#include "emls/mailhooks.h"

namespace fakes {

LONG g_connectionsInUse = 0;

std::vector<MailPost> &MailPosts() {
    static std::vector<MailPost> posts;
    return posts;
}

std::vector<ServerCall> &ServerCalls() {
    static std::vector<ServerCall> calls;
    return calls;
}

void Reset() {
    MailPosts().clear();
    ServerCalls().clear();
    g_connectionsInUse = 0;
}

}  // namespace fakes

extern "C" ULONG OpenMailLinkPost(HWND groupClient, const char *address, const char *title) {
    fakes::MailPosts().push_back(fakes::MailPost{groupClient, address ? address : "", title ? title : ""});
    return 1;
}

extern "C" LONG QueryConnectionsInUse(void) { return fakes::g_connectionsInUse; }

extern "C" ULONG TerminateConnections(LONG server, LONG confirm) {
    fakes::ServerCalls().push_back(fakes::ServerCall{"terminate", server, confirm});
    return 1;
}

extern "C" ULONG GoOnline(LONG server) {
    fakes::ServerCalls().push_back(fakes::ServerCall{"online", server, 0});
    return 1;
}

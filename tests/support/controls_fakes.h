// Recording stand-ins for the neighbours the custom controls call before those are built: the
// post window's mail-link entry.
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

void Reset();

}  // namespace fakes

#endif

// The recording stand-ins of controls_fakes.h: strong definitions that replace the product's
// pending ones in the test programs that use them.
#include "support/controls_fakes.h"

#include "emls/mailhooks.h"

namespace fakes {

std::vector<MailPost> &MailPosts() {
    static std::vector<MailPost> posts;
    return posts;
}

void Reset() {
    MailPosts().clear();
}

}  // namespace fakes

extern "C" ULONG OpenMailLinkPost(HWND groupClient, const char *address, const char *title) {
    fakes::MailPosts().push_back(fakes::MailPost{groupClient, address ? address : "", title ? title : ""});
    return 1;
}


/* Stand-in for the post window's mail-link entry until the post window is linked in. */
#include "emls/mailhooks.h"

#include "log/log.h"
#include "log/pending.h"

extern "C" QUILLET_PENDING ULONG OpenMailLinkPost(HWND, const char *address, const char *) {
    LogOut(LOG_ERROR, "[EMLS] The post window is not built yet: no post to %.254s", address ? address : "");
    return 0;
}

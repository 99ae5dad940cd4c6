/* The product's stand-ins for the windows the settings notebooks call that are not built yet.
 * Each is weak, logs once that its neighbour is missing and answers with failure or "none";
 * delete a stand-in here when its real function lands. */
#include "notebook/nbhooks.h"

#include "log/log.h"
#include "log/pending.h"

#include <atomic>

#define PENDING(function, neighbour)                                                                 \
    do {                                                                                             \
        static std::atomic<bool> logged{false};                                                      \
        if (!logged.exchange(true))                                                                  \
            LogOut(LOG_WARNING, "[NOTEBOOK] %s: the %s is not built yet", function, neighbour);      \
    } while (0)

extern "C" {

QUILLET_PENDING ULONG SetAllQuoteSubmenuDefaults(void)
{
    PENDING("SetAllQuoteSubmenuDefaults", "group window");
    return 0;
}

QUILLET_PENDING ULONG SetQuoteSubmenuDefaults(HWND)
{
    PENDING("SetQuoteSubmenuDefaults", "group window");
    return 0;
}

QUILLET_PENDING ULONG SetArticleComposerHeading(HWND, HWND)
{
    PENDING("SetArticleComposerHeading", "group window");
    return 0;
}

QUILLET_PENDING ULONG QueryGroupWindowParts(GroupWindowParts *, ULONG)
{
    PENDING("QueryGroupWindowParts", "group window");
    return 0;
}

}

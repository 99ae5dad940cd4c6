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

QUILLET_PENDING LONG QueryServersPaneMode(void)
{
    PENDING("QueryServersPaneMode", "control panel");
    return -1;
}

QUILLET_PENDING HWND QueryServersPane(void)
{
    PENDING("QueryServersPane", "control panel");
    return NULLHANDLE;
}

QUILLET_PENDING ULONG BuildServersTree(LONG, ULONG)
{
    PENDING("BuildServersTree", "control panel");
    return 0;
}

QUILLET_PENDING HWND QueryControlPanelTabs(void)
{
    PENDING("QueryControlPanelTabs", "control panel");
    return NULLHANDLE;
}

QUILLET_PENDING ULONG QueryControlPanelView(void)
{
    PENDING("QueryControlPanelView", "control panel");
    return 0;
}

}

/* The product's stand-ins for the control panel's other sources, not built yet. Each is weak, so
 * the real function replaces it at link time; each logs once that it is missing and fails.
 * Delete a stand-in here when its real function lands. */
#include "ctrlpan/cpa_needs.h"

#include "log/log.h"
#include "log/pending.h"

#include <atomic>

namespace {
void NotBuilt(std::atomic<bool> &logged, const char *function)
{
    if (!logged.exchange(true))
        LogOut(LOG_WARNING, "[CTRLPAN] %s: not built yet", function);
}
}  // namespace

#define PENDING(function)                                                                                    \
    do {                                                                                                     \
        static std::atomic<bool> logged{false};                                                              \
        NotBuilt(logged, function);                                                                          \
    } while (0)

extern "C" {

QUILLET_PENDING void UpdateGroupTaskIcons(void) { PENDING("UpdateGroupTaskIcons"); }

QUILLET_PENDING ULONG ControlPanelCommand(HWND, USHORT)
{
    PENDING("ControlPanelCommand");
    return 0;
}
QUILLET_PENDING MRESULT ControlPanelDragMsg(HWND, ULONG, MPARAM, MPARAM)
{
    PENDING("ControlPanelDragMsg");
    return 0;
}
QUILLET_PENDING ULONG ConfirmExit(HWND)
{
    PENDING("ConfirmExit");
    return 0;
}
QUILLET_PENDING ULONG RunWelcomeDialog(HWND)
{
    PENDING("RunWelcomeDialog");
    return 0;
}
QUILLET_PENDING MRESULT FakeFieldbarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PENDING("FakeFieldbarWndProc");
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // extern "C"

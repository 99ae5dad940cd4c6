/* Stand-ins for the group window's functions that printing calls, until that window is linked
 * in: each logs that its neighbour is not built yet and fails. */
#include "print/printhooks.h"

#include <pm/dlg.h>

#include "log/log.h"
#include "log/pending.h"

extern "C" QUILLET_PENDING void FocusArticleTree(HWND)
{
    LogOut(2, "(PRINT) FocusArticleTree: the group window is not built yet");
}

/* Draws the static as it is (no sample in the print font), so the dialog still works. */
extern "C" QUILLET_PENDING MRESULT FontSampleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        LogOut(2, "(PRINT) FontSampleWndProc: the group window's print dialog is not built yet");
    }
    CLASSINFO ci;
    if (WinQueryClassInfo(WinQueryAnchorBlock(hwnd), WC_STATIC, &ci) && ci.pfnWindowProc)
        return ci.pfnWindowProc(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* Stand-ins for the post window's and the group window's functions that printing calls, until
 * those windows are linked in: each logs that its neighbour is not built yet and fails. */
#include "print/printhooks.h"

#include "log/log.h"
#include "log/pending.h"

extern "C" QUILLET_PENDING ULONG QueryPostPrintDate(HWND, CHAR *out, ULONG size)
{
    LogOut(2, "(PRINT) QueryPostPrintDate: the post window is not built yet");
    if (out && size) out[0] = 0;
    return 0;
}

extern "C" QUILLET_PENDING ULONG SetPostNotPrinting(HWND, ULONG)
{
    LogOut(2, "(PRINT) SetPostNotPrinting: the post window is not built yet");
    return 0;
}

extern "C" QUILLET_PENDING void FocusArticleTree(HWND)
{
    LogOut(2, "(PRINT) FocusArticleTree: the group window is not built yet");
}

/* Paints nothing (the sample stays empty) but validates, so that no paint is asked again. */
extern "C" QUILLET_PENDING MRESULT FontSampleWndProc(HWND hwnd, ULONG msg, MPARAM, MPARAM)
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        LogOut(2, "(PRINT) FontSampleWndProc: the group window's print dialog is not built yet");
    }
    if (msg == WM_PAINT) {
        RECTL r;
        WinEndPaint(WinBeginPaint(hwnd, 0, &r));
    }
    return 0;
}

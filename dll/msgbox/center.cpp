// Centring a window over another, kept entirely on the screen.
#include <algorithm>

#include "msgbox/msgbox.h"

extern "C" BOOL CenterWindow(HWND hwnd, HWND reference, ULONG show) {
    if (!WinIsWindow(NULLHANDLE, hwnd) || !WinIsWindow(NULLHANDLE, reference)) return FALSE;
    RECTL window, ref;
    WinQueryWindowRect(hwnd, &window);
    WinQueryWindowRect(reference, &ref);
    LONG w = window.xRight - window.xLeft, h = window.yTop - window.yBottom;
    LONG W = ref.xRight - ref.xLeft, H = ref.yTop - ref.yBottom;
    LONG screenCx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG screenCy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    POINTL pt = {std::min(screenCx - w, (W - w) / 2), std::min(screenCy - h, (H - h) / 2)};
    WinMapWindowPoints(reference, HWND_DESKTOP, &pt, 1);
    if (pt.x + w > screenCx) pt.x = screenCx - w;
    if (pt.y + h > screenCy) pt.y = screenCy - h;
    pt.x = std::max<LONG>(pt.x, 0);
    pt.y = std::max<LONG>(pt.y, 0);
    // The position is in the parent's coordinates; top-level windows have the desktop as parent.
    HWND parent = WinQueryWindow(hwnd, QW_PARENT);
    if (parent && parent != HWND_DESKTOP) WinMapWindowPoints(HWND_DESKTOP, parent, &pt, 1);
    return WinSetWindowPos(hwnd, NULLHANDLE, pt.x, pt.y, 0, 0, SWP_MOVE | (show ? SWP_SHOW : 0));
}

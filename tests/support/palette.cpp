// Dropping palette colours on windows, as the user does (see palette.h).
#include "support/palette.h"

ULONG DropPaletteSwatch(const char *paletteObject, int index, HWND target, bool ctrl) {
    HOBJECT palette = WinQueryObject(paletteObject);
    HWND frame = palette ? PmQueryPaletteWindow(palette) : NULLHANDLE;
    HWND client = frame ? WinWindowFromID(frame, FID_CLIENT) : NULLHANDLE;
    if (!client) return 0xFFFFFFFF;
    RECTL rc;
    WinQueryWindowRect(client, &rc);
    // Swatches of 24 pels on a 28-pel grid, 4 pels in from the top left.
    const LONG x = 4 + (index % 4) * 28 + 12, y = rc.yTop - 4 - (index / 4) * 28 - 12;
    const ULONG colour = PmPaletteColorAt(palette, x, y);
    WinSendMsg(client, WM_BUTTON1DOWN, MPFROM2SHORT(x, y), MPFROM2SHORT(HT_NORMAL, 0));
    SWP swp;
    WinQueryWindowPos(target, &swp);
    POINTL pt{swp.cx / 2, swp.cy / 2};
    WinMapWindowPoints(target, client, &pt, 1);
    WinSendMsg(client, WM_BUTTON1UP, MPFROM2SHORT(pt.x, pt.y), MPFROM2SHORT(HT_NORMAL, ctrl ? KC_CTRL : 0));
    return colour;
}

ULONG OwnPresColour(HWND hwnd, ULONG presParam) {
    ULONG rgb = 0xFFFFFFFF, found = 0;
    if (!WinQueryPresParam(hwnd, presParam, 0, &found, sizeof rgb, &rgb, QPF_NOINHERIT)) return 0xFFFFFFFF;
    return rgb;
}

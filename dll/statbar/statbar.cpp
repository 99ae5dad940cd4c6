// The host's status bar: two status panels side by side (the message panel, whose text
// SetStatusText sets, and the connection panel) on a pale grey bar.
#include <string.h>

#include "controls/statpanel.h"
#include "log/log.h"

namespace {

// Keeps two child panels side by side in the bar and passes status text on to the first. Creation
// runs in posted steps: WM_CREATE posts kCreatePanels, which makes both panels with zero size and
// then posts WM_SIZE to place them. The first panel's handle is the state shared with
// SetStatusText; the second's is not stored, so layout finds it again among the bar's children.
HWND g_messagePanel = NULLHANDLE;
constexpr ULONG kCreatePanels = WM_USER + 1;
constexpr USHORT kPanelId = 3;
const char kPanelFont[] = "8.Helv";

HWND CreatePanel(HWND bar) {
    HWND panel = WinCreateWindow(bar, BOX_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, bar, HWND_TOP, kPanelId, nullptr,
                                 nullptr);
    // The length counts the closing zero: 7 bytes for "8.Helv".
    if (panel) WinSetPresParam(panel, PP_FONTNAMESIZE, sizeof kPanelFont, (PVOID)kPanelFont);
    return panel;
}

}  // namespace

ULONG SetStatusText(const char *text) {
    // The handle is NULLHANDLE until kCreatePanels has run and again after WM_DESTROY.
    SetPanelText(g_messagePanel, text);
    return 1;
}

MRESULT StatusbarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE:
        InitControls(WinQueryAnchorBlock(hwnd));
        WinPostMsg(hwnd, kCreatePanels, 0, 0);
        DisplayOut("Statbard created");
        return 0;
    case kCreatePanels:
        g_messagePanel = CreatePanel(hwnd);
        CreatePanel(hwnd);
        WinPostMsg(hwnd, WM_SIZE, 0, 0);
        return 0;
    case WM_SIZE: {
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        HWND panels[2] = {NULLHANDLE, NULLHANDLE};
        int n = 0;
        HENUM e = WinBeginEnumWindows(hwnd);
        for (HWND child; n < 2 && (child = WinGetNextWindow(e)) != NULLHANDLE;) {
            char cls[8] = "";
            WinQueryClassName(child, sizeof cls, cls);
            if (strcmp(cls, BOX_CLASS) == 0) panels[n++] = child;
        }
        WinEndEnumWindows(e);
        // The message panel first, then the connection panel (creation order).
        HWND message = g_messagePanel, other = panels[0] == g_messagePanel ? panels[1] : panels[0];
        // In a bar 640 wide and 20 high the message panel spans x 2 to 390 and the other 394 to
        // 514, both 17 high.
        if (message)
            WinSetWindowPos(message, HWND_TOP, r.xLeft + 2, r.yBottom + 2, r.xRight - 252, r.yTop - 3,
                            SWP_MOVE | SWP_SIZE);
        if (other) WinSetWindowPos(other, HWND_TOP, r.xRight - 246, r.yBottom + 2, 120, r.yTop - 3, SWP_MOVE | SWP_SIZE);
        return 0;
    }
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, CLR_PALEGRAY);
        WinEndPaint(hps);
        return 0;
    }
    case WM_DESTROY:
        g_messagePanel = NULLHANDLE;
        break;
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

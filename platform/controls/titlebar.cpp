// The title bar frame control (WC_TITLEBAR, FID_TITLEBAR): the frame's title in the active or
// inactive colours (TBM_SETHILITE), dragging with button 1 moves the frame, a double click
// maximises or restores it.
#include "ctlint.h"

namespace pmctl {

namespace {

// State of one title bar, kept in kInstanceWord. The two positions mean something only while
// dragging is set.
struct TitleBar {
    bool hilite = false;
    bool dragging = false;
    POINTL grab{0, 0};  // pointer position (desktop) when the drag began
    SWP start{};        // the frame's position then
};

HWND FrameOf(HWND hwnd) { return WinQueryWindow(hwnd, QW_PARENT); }

void Paint(HWND hwnd) {
    RECTL r;
    HPS hps = BeginPaint(hwnd, r);
    if (!hps) return;
    TitleBar *t = Instance<TitleBar>(hwnd);
    bool active = t && t->hilite;
    LONG bg = active ? PresColor(hwnd, PP_ACTIVECOLOR, PP_ACTIVECOLORINDEX, SYSCLR_ACTIVETITLE)
                     : PresColor(hwnd, PP_INACTIVECOLOR, PP_INACTIVECOLORINDEX, SYSCLR_INACTIVETITLE);
    LONG fg = active ? PresColor(hwnd, PP_ACTIVETEXTFGNDCOLOR, PP_ACTIVETEXTFGNDCOLORINDEX, SYSCLR_ACTIVETITLETEXT)
                     : PresColor(hwnd, PP_INACTIVETEXTFGNDCOLOR, PP_INACTIVETEXTFGNDCOLORINDEX, SYSCLR_INACTIVETITLETEXT);
    Fill(hps, r, bg);
    Edge(hps, r, true);
    RECTL tr{r.xLeft + 4, r.yBottom, r.xRight - 4, r.yTop};
    Text(hps, tr, TextOf(hwnd), fg, DT_CENTER | DT_VCENTER);
    WinEndPaint(hps);
}

MRESULT TitleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    TitleBar *t = Instance<TitleBar>(hwnd);
    switch (msg) {
    case WM_CREATE:
        WinSetWindowPtr(hwnd, kInstanceWord, new TitleBar);
        return nullptr;
    case WM_DESTROY:
        // Cleared before the delete, so the window word does not point at freed memory.
        WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
        delete t;
        return nullptr;
    case TBM_SETHILITE:
        // Both sides are reduced to true or false, so a repeated state causes no repaint.
        if (t && t->hilite != (SHORT1FROMMP(mp1) != 0)) {
            t->hilite = SHORT1FROMMP(mp1) != 0;
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return (MRESULT)TRUE;
    case TBM_QUERYHILITE:
        return (MRESULT)(uintptr_t)(t && t->hilite ? TRUE : FALSE);
    case WM_PAINT:
        Paint(hwnd);
        return nullptr;
    case WM_PRESPARAMCHANGED:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1DOWN: {
        WinDefWindowProc(hwnd, msg, mp1, mp2);  // activates the frame
        HWND frame = FrameOf(hwnd);
        // A maximised frame cannot be dragged, but the click has already gone through the default
        // handling and counts as used.
        if (!t || (StyleOf(frame) & WS_MAXIMIZED)) return (MRESULT)TRUE;
        // The capture keeps moves and the button release coming here when the pointer leaves the
        // bar. Without it no drag begins.
        if (!WinSetCapture(HWND_DESKTOP, hwnd)) return (MRESULT)TRUE;
        t->dragging = true;
        // Desktop coordinates, not those in mp1: the bar moves along with the frame, so positions
        // relative to it would shift during the drag.
        WinQueryPointerPos(HWND_DESKTOP, &t->grab);
        WinQueryWindowPos(frame, &t->start);
        return (MRESULT)TRUE;
    }
    case WM_MOUSEMOVE:
        if (t && t->dragging) {
            POINTL p;
            WinQueryPointerPos(HWND_DESKTOP, &p);
            // Worked out from the starting position each time, so a skipped move message adds no
            // error. A frame that started at x 100, grabbed at 250 with the pointer now at 270,
            // goes to 120. SWP_MOVE leaves the size alone, so the two zeros do not count.
            WinSetWindowPos(FrameOf(hwnd), 0, t->start.x + p.x - t->grab.x, t->start.y + p.y - t->grab.y, 0, 0, SWP_MOVE);
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_MOVE, FALSE));
            return (MRESULT)TRUE;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
        if (t && t->dragging) {
            // Cleared before the capture is released, so a move arriving after that no longer
            // shifts the frame.
            t->dragging = false;
            WinSetCapture(HWND_DESKTOP, 0);
        }
        return (MRESULT)TRUE;
    case WM_BUTTON1DBLCLK: {
        HWND frame = FrameOf(hwnd);
        ULONG st = StyleOf(frame);
        // Holds 1 when the frame has a min/max control, else 0. Without that control a double
        // click does not maximise, though a frame already maximised can still be restored.
        ULONG fcfMax = WinWindowFromID(frame, FID_MINMAX) != 0;
        if (fcfMax || (st & WS_MAXIMIZED))
            WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT((st & WS_MAXIMIZED) ? SC_RESTORE : SC_MAXIMIZE),
                       MPFROM2SHORT(CMDSRC_OTHER, TRUE));
        return (MRESULT)TRUE;
    }
    case WM_BUTTON2DOWN:
        // The default handling still runs, but its result is replaced by TRUE to mark the click as
        // used.
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        return (MRESULT)TRUE;
    case WM_HITTEST:
        return (MRESULT)HT_NORMAL;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP TitleBarWindowProc() { return TitleBarProc; }

}  // namespace pmctl

// Bubble help: hover tracking in the item menu, and the "TBMBbl" window that shows the owner's
// text for the button under the pointer after a delay and keeps it for the read time.
#include <algorithm>
#include <cstring>
#include <string>

#include "dynalloc/dynalloc.h"
#include "tbint.h"

namespace tbm {

namespace {

// One bubble window's state, made in WM_CREATE and deleted in WM_DESTROY. Show computes the
// geometry and Paint only reads it, so the two must agree on what the sizes mean.
struct Bubble {
    ToolbarInstance *inst = nullptr;
    std::string text;
    // The button the bubble is for; 0 means none.
    USHORT item = 0;
    HWND itemWindow = 0;
    // True from a button press until TBMBBL_RELEASE. In between, items are recorded but no bubble
    // appears.
    bool pressed = false;
    // Set once the delay has been served. While it holds, moving to a neighbouring button shows
    // its text at once, without another wait.
    bool showing = false;
    // The point of the tail, in the bubble window's own coordinates.
    POINTL tip{};
    LONG boxCy = 0, boxCx = 0, tailCy = 0, tailCx = 0;
    bool above = true;
};

Bubble *StateOf(HWND hwnd) { return static_cast<Bubble *>(WinQueryWindowPtr(hwnd, 0)); }

HWND WindowUnderPointer() {
    POINTL pt;
    WinQueryPointerPos(HWND_DESKTOP, &pt);
    return WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE);
}

// Takes the window off the screen but leaves item and showing alone; the callers decide whether
// the next button has to wait again.
void Hide(HWND hwnd) {
    WinShowWindow(hwnd, FALSE);
    WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kBubbleReadTimer);
}

// Asks the owner for the text, sizes the box to it, places the window beside the button and starts
// the read timer. The position is worked out in desktop coordinates, because the bubble is a child
// of the desktop.
void Show(HWND hwnd, Bubble *b) {
    b->text.clear();
    if (!b->item || !b->itemWindow) return;
    MENUITEM mi{};
    if (!WinSendMsg(b->itemWindow, MM_QUERYITEM, MPFROM2SHORT(b->item, TRUE), &mi)) return;
    TBMBubbleRequest req{&mi, nullptr};
    Notify(b->inst, TBMN_GETBUBBLETEXT, &req);
    // The owner hands over allocated text, which is copied and then freed here.
    if (req.text) {
        b->text = req.text;
        MEMFREE(req.text);
    }
    // A button without text must also take away the bubble still standing for the previous button.
    if (b->text.empty()) {
        Hide(hwnd);
        return;
    }
    HPS hps = WinGetPS(hwnd);
    RECTL ext{0, 0, 0x7FFF, 0x7FFF};
    WinDrawText(hps, -1, b->text.c_str(), &ext, 0, 0, DT_QUERYEXTENT | DT_LEFT | DT_BOTTOM);
    WinReleasePS(hps);
    // The 6 is a margin of 3 on each side, matching the offset at which Paint draws. A text of 100
    // by 14 gives a box of 106 by 20, with a tail 20 high and 10 wide.
    b->boxCx = ext.xRight - ext.xLeft + 6;
    b->boxCy = ext.yTop - ext.yBottom + 6;
    b->tailCy = b->boxCy;
    b->tailCx = b->boxCy / 2;
    b->above = true;
    // The box is at least one and a half times as wide as it is high, which leaves room for the
    // foot of the tail: a box of 16 by 20 becomes 30 by 20.
    if (b->boxCx <= b->boxCy * 3 / 2) b->boxCx = b->boxCy * 3 / 2;
    RECTL r{};
    WinSendMsg(b->itemWindow, MM_QUERYITEMRECT, MPFROM2SHORT(b->item, FALSE), &r);
    POINTL corners[2] = {{r.xLeft, r.yBottom}, {r.xRight, r.yTop}};
    WinMapWindowPoints(b->itemWindow, HWND_DESKTOP, corners, 2);
    LONG screenCx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), screenCy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // The tail first points at the middle of the button's upper edge, with the box above it.
    POINTL tip{(corners[0].x + corners[1].x) / 2, corners[1].y};
    // Without room above, the bubble goes below and points at the lower edge. On a screen 768
    // high, a tip at 750 with a box and tail of 20 each would reach 790, so it is turned over.
    if (tip.y + b->boxCy + b->tailCy > screenCy) {
        b->above = false;
        tip.y = corners[0].y;
    }
    tip.x = std::clamp<LONG>(tip.x, 0, screenCx);
    LONG x = std::max<LONG>(0, tip.x - b->boxCy / 4);
    // Pushed left at the right border. The tip stays on the button, so only the tail's place along
    // the box changes.
    if (x + b->boxCx > screenCx) x = screenCx - b->boxCx;
    LONG y = b->above ? tip.y : tip.y - b->boxCy - b->tailCy;
    WinSetWindowPos(hwnd, HWND_TOP, x, y, b->boxCx, b->boxCy + b->tailCy, SWP_MOVE | SWP_SIZE | SWP_ZORDER);
    // From desktop to window coordinates, which Paint draws in.
    b->tip = POINTL{tip.x - x, tip.y - y};
    if (b->pressed) return;
    WinShowWindow(hwnd, TRUE);
    WinInvalidateRect(hwnd, nullptr, FALSE);
    // The text stays for at least one second, however short the configured read time is.
    WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kBubbleReadTimer, std::max<ULONG>(1000, b->inst->bubbleReadTime));
}

// Draws the box, then the tail over its edge, then the text. The box sits at the top of the window
// when the bubble is above the button and at the bottom otherwise.
void Paint(HWND hwnd, Bubble *b) {
    RECTL upd;
    HPS hps = WinBeginPaint(hwnd, 0, &upd);
    RECTL all{0, 0, b->boxCx, b->boxCy + b->tailCy};
    WinFillRect(hps, &all, SYSCLR_MENU);
    LONG base = b->above ? b->tailCy : 0;
    GpiSetColor(hps, CLR_WHITE);
    POINTL p{0, base};
    GpiMove(hps, &p);
    p = POINTL{b->boxCx - 1, base + b->boxCy - 1};
    GpiBox(hps, DRO_FILL, &p, b->boxCy / 2, b->boxCy / 2);
    GpiSetColor(hps, CLR_BLACK);
    p = POINTL{0, base};
    GpiMove(hps, &p);
    p = POINTL{b->boxCx - 1, base + b->boxCy - 1};
    GpiBox(hps, DRO_OUTLINE, &p, b->boxCy / 2, b->boxCy / 2);
    // The tail: from the tip to two points on the box's edge, toward the bubble's middle.
    LONG edge = b->above ? base : b->boxCy - 1;
    // The tail leans toward the middle of the box. With a box of 30 by 20 and the tip at x 5, its
    // foot runs from 15 to 25.
    int dir = b->tip.x < b->boxCx / 2 ? 1 : -1;
    POINTL a{b->tip.x + dir * (b->boxCy / 2), edge}, c{a.x + dir * b->tailCx, edge};
    // Fills the tail one pixel row at a time, with t going from 0 at the tip to 1 at the box. The
    // last row also whitens the box's outline between the two foot points, so tail and box look
    // like one shape; the two lines below then draw the sides.
    for (LONG y = std::min(edge, b->tip.y); y <= std::max(edge, b->tip.y); ++y) {
        double t = edge == b->tip.y ? 1 : double(y - b->tip.y) / double(edge - b->tip.y);
        LONG x0 = b->tip.x + LONG((a.x - b->tip.x) * t), x1 = b->tip.x + LONG((c.x - b->tip.x) * t);
        RECTL row{std::min(x0, x1), y, std::max(x0, x1) + 1, y + 1};
        WinFillRect(hps, &row, CLR_WHITE);
    }
    GpiMove(hps, &b->tip);
    GpiLine(hps, &a);
    GpiMove(hps, &b->tip);
    GpiLine(hps, &c);
    RECTL tr{3, base + 3, b->boxCx, base + 3 + b->boxCy};
    WinDrawText(hps, -1, b->text.c_str(), &tr, CLR_BLACK, 0, DT_LEFT | DT_BOTTOM);
    WinEndPaint(hps);
}

MRESULT BubbleHelpWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Bubble *b = StateOf(hwnd);
    HAB hab = WinQueryAnchorBlock(hwnd);
    switch (msg) {
    case WM_CREATE: {
        auto *nb = new (std::nothrow) Bubble();
        // TRUE from WM_CREATE makes the window's creation fail.
        if (!nb) return (MRESULT)TRUE;
        nb->inst = static_cast<ToolbarInstance *>(mp1);
        WinSetWindowPtr(hwnd, 0, nb);
        return 0;
    }
    case WM_DESTROY:
        if (b) {
            WinStopTimer(hab, hwnd, kBubbleDelayTimer);
            WinStopTimer(hab, hwnd, kBubbleReadTimer);
            // Cleared before the delete, so that a message arriving later finds no state instead
            // of a freed one.
            WinSetWindowPtr(hwnd, 0, nullptr);
            delete b;
        }
        return 0;
    case TBMBBL_SETITEM: {
        if (!b) return 0;
        USHORT id = SHORT1FROMMP(mp1);
        // Repeats for the same button are ignored, so they cannot restart the delay.
        // TBMBBL_RELEASE has to clear the item first to get past this test.
        if (id == b->item) return 0;
        b->item = id;
        b->itemWindow = (HWND)(ULONG_PTR)mp2;
        if (id) {
            if (b->pressed) return 0;
            // Three ways to appear: at once when a bubble is already up, after the delay when it
            // is 150 or more, and otherwise at once through a timer message sent directly.
            if (b->showing)
                WinSendMsg(hwnd, TBMBBL_SHOW, 0, 0);
            else if (b->inst->bubbleDelay >= 150)
                WinStartTimer(hab, hwnd, kBubbleDelayTimer, b->inst->bubbleDelay);
            else
                WinSendMsg(hwnd, WM_TIMER, MPFROMSHORT(kBubbleNowTimer), 0);
        } else {
            Hide(hwnd);
            WinStopTimer(hab, hwnd, kBubbleDelayTimer);
            // The second half of mp1 tells whether the pointer has left for good. A gap between
            // two buttons sends 0 and keeps showing set, so the next button's text comes without
            // delay.
            if (SHORT2FROMMP(mp1)) b->showing = false;
        }
        return 0;
    }
    // Replays the button recorded during the press as if the pointer had just reached it. With no
    // button recorded, both ids are 0 and nothing happens.
    case TBMBBL_RELEASE: {
        if (!b) return 0;
        b->pressed = false;
        USHORT former = b->item;
        HWND window = b->itemWindow;
        b->item = 0;
        WinSendMsg(hwnd, TBMBBL_SETITEM, MPFROMSHORT(former), (MPARAM)(ULONG_PTR)window);
        return 0;
    }
    case TBMBBL_PRESS:
        if (!b) return 0;
        b->pressed = true;
        b->showing = false;
        WinStopTimer(hab, hwnd, kBubbleDelayTimer);
        Hide(hwnd);
        return 0;
    case TBMBBL_SHOW:
        if (b && b->item) Show(hwnd, b);
        return 0;
    case WM_TIMER:
        if (!b) return 0;
        switch (SHORT1FROMMP(mp1)) {
        case kBubbleDelayTimer:
            // Timers repeat until stopped, and the delay is meant to run out once.
            WinStopTimer(hab, hwnd, kBubbleDelayTimer);
            // The pointer may have gone to another window during the delay.
            if (WindowUnderPointer() == b->itemWindow) {
                b->showing = true;
                Show(hwnd, b);
            }
            return 0;
        case kBubbleNowTimer:
            b->showing = true;
            Show(hwnd, b);
            return 0;
        case kBubbleReadTimer:
            // The item becomes 0 here, but TrackHover still remembers the button, so a resting
            // pointer does not bring the bubble back; it has to change buttons first.
            WinSendMsg(hwnd, TBMBBL_SETITEM, MPFROM2SHORT(0, 1), 0);
            // Needed when the item was already 0, because TBMBBL_SETITEM then returns before it
            // reaches Hide.
            WinStopTimer(hab, hwnd, kBubbleReadTimer);
            return 0;
        default:
            return 0;
        }
    case WM_PAINT:
        if (b) {
            Paint(hwnd, b);
            return 0;
        }
        break;
    default:
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// The desktop is the parent, so the bubble can reach beyond the toolbar, and the toolbar is the
// owner. Returns 0 when the class or the window cannot be made.
HWND CreateBubbleWindow(ToolbarInstance *inst) {
    HAB hab = WinQueryAnchorBlock(inst->toolbar);
    if (!WinRegisterClass(hab, "TBMBbl", BubbleHelpWndProc, 0, 4)) return 0;
    inst->bubble = WinCreateWindow(HWND_DESKTOP, "TBMBbl", "", 0, 0, 0, 0, 0, inst->toolbar, HWND_TOP, 0, inst, nullptr);
    if (inst->bubble && !inst->font.empty())
        WinSetPresParam(inst->bubble, PP_FONTNAMESIZE, (ULONG)inst->font.size() + 1, (PVOID)inst->font.c_str());
    return inst->bubble;
}

// Returns the id of the item whose rectangle holds the point, given in the menu's coordinates, or
// 0. Right and top edges are excluded, so a point on the border of two neighbours belongs to one
// of them.
USHORT ItemAtPoint(HWND menu, LONG x, LONG y) {
    LONG count = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        RECTL r{};
        if (WinSendMsg(menu, MM_QUERYITEMRECT, MPFROM2SHORT(id, FALSE), &r) && x >= r.xLeft && x < r.xRight &&
            y >= r.yBottom && y < r.yTop)
            return id;
    }
    return 0;
}

// Follows the pointer through a menu's messages and reports changes to the owner and the bubble.
// It returns true only for its own timer, so mouse messages always go on to the menu.
bool TrackHover(ToolbarInstance *inst, HWND menu, ULONG msg, MPARAM mp1) {
    bool bubble = inst->style & TBF_BUBBLEHELP, hover = inst->style & TBF_HOVERNOTIFY;
    if (!bubble && !hover) return false;
    HAB hab = WinQueryAnchorBlock(menu);
    switch (msg) {
    case WM_MOUSEMOVE: {
        if (!inst->ownerActive) return false;
        USHORT id = ItemAtPoint(menu, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        // The mouse sends many moves over one button; the owner and the bubble hear only of
        // changes.
        if (id != inst->hoveredItem) {
            if (hover) Notify(inst, TBMN_HOVERITEM, MPFROMSHORT(id));
            if (bubble && inst->bubble) WinSendMsg(inst->bubble, TBMBBL_SETITEM, MPFROMSHORT(id), (MPARAM)(ULONG_PTR)menu);
            inst->hoveredItem = id;
        }
        // A pointer that leaves sends this menu no further moves, so a timer looks after it every
        // half second.
        WinStartTimer(hab, menu, kHoverTimer, 500);
        return false;
    }
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) != kHoverTimer) return false;
        // Still over the menu with the owner active: the timer keeps running.
        if (WindowUnderPointer() == menu && inst->ownerActive) return true;
        if (hover) Notify(inst, TBMN_HOVERITEM, 0);
        // The 1 marks a real departure, so the next bubble waits its full delay again.
        if (bubble && inst->bubble) WinSendMsg(inst->bubble, TBMBBL_SETITEM, MPFROM2SHORT(0, 1), 0);
        inst->hoveredItem = 0;
        WinStopTimer(hab, menu, kHoverTimer);
        return true;
    case WM_BUTTON1DOWN:
    case WM_BUTTON2DOWN:
        if (bubble && inst->bubble) WinSendMsg(inst->bubble, TBMBBL_PRESS, 0, 0);
        return false;
    default:
        return false;
    }
}

}  // namespace tbm

// The tab strip: tabs added with an id, measured in the strip's font, scrolled by two arrow
// tabs when they do not fit, chosen by a click or by TABM_SELECT, and drawn as overlapping
// trapezoids (each tab above its right neighbour, the chosen one above both).
#include <stdlib.h>
#include <string.h>

#include <pm/drg.h>
#include <pm/gpi.h>

#include "dynalloc/dynalloc.h"
#include "log/log.h"
#include "tabctl/tabctl.h"

namespace {

// Keeps one TabInfo per window, with titles, widths, ids, selection and scroll position as
// parallel data by tab index. Painting and hit testing both walk from firstVisible at firstX,
// advancing by stored width plus kStep, so the two walks must stay in step. A click, or a drag
// that rests on a tab, goes through Click, which scrolls or selects and then tells the owner. The
// need for arrows is worked out on WM_SIZE and on arrow clicks; adding or renaming a tab leaves
// them as they are.
const char kFont[] = "8.Helv";
// A tab is drawn width + 24 wide, so neighbours overlap by 9 pixels.
constexpr LONG kStep = 15;        // a tab starts width + 15 to the right of the previous one
// Drawn, an arrow takes 17 + 24 = 41 pixels, which is the 41 used in painting and hit testing.
constexpr LONG kArrowWidth = 17;  // the stored width of an arrow tab
// This is 9 less than the left arrow's 41 pixels, so the first tab starts under the arrow's edge.
constexpr LONG kScrolledX = 32;   // first x while tabs are scrolled off to the left

TabInfo *Info(HWND hwnd) { return (TabInfo *)WinQueryWindowPtr(hwnd, 0); }

void SetFont(HWND hwnd) { WinSetPresParam(hwnd, PP_FONTNAMESIZE, sizeof kFont, (PVOID)kFont); }

LONG Width(HWND hwnd) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    return r.xRight - r.xLeft;
}

// The font is set before the presentation space is taken, so the text is measured as it will be
// drawn. The 12 added pixels leave 6 on each side of the centred title; an empty title gives a
// width of 12.
LONG Measure(HWND hwnd, const char *title) {
    SetFont(hwnd);
    HPS hps = WinGetPS(hwnd);
    POINTL box[TXTBOX_COUNT] = {};
    LONG n = (LONG)strlen(title);
    if (n > 0) GpiQueryTextBox(hps, n, title, TXTBOX_COUNT, box);
    WinReleasePS(hps);
    return (n > 0 ? box[TXTBOX_TOPRIGHT].x : 0) + 12;
}

void StoreTitle(TabInfo *info, LONG i, const char *title) {
    // A null title is stored as an empty one, and a long one is cut to leave room for the closing
    // zero.
    size_t n = title ? strnlen(title, TAB_TITLE_SIZE - 1) : 0;
    memcpy(info->titles[i], title ? title : "", n);
    info->titles[i][n] = 0;
}

// Widths of 40 and 60 give 55 + 75 = 130. The last tab is drawn 9 pixels past this sum, which the
// extra kStep in the callers' fit tests covers.
LONG SumFrom(const TabInfo *info, LONG first) {
    LONG sum = 0;
    for (LONG i = first; i < info->count; ++i) sum += info->widths[i] + kStep;
    return sum;
}

// The outline of a tab whose left edge is x and stored width w.
void Outline(LONG x, LONG w, POINTL pts[8], LONG clampX) {
    // With x = 0 and w = 40 the base runs from 0 to 64 and the top from 12 to 52.
    const LONG xs[8] = {x, x + 6, x + 8, x + 12, x + w + 12, x + w + 16, x + w + 18, x + w + 24};
    const LONG ys[8] = {0, 14, 16, 18, 18, 16, 14, 0};
    // Points beyond clampX are pulled back onto it, so a tab that is too long ends in a vertical
    // edge.
    for (int i = 0; i < 8; ++i) pts[i] = POINTL{xs[i] > clampX ? clampX : xs[i], ys[i]};
}

void DrawTab(HPS hps, LONG x, LONG w, const char *title, LONG titleColour, LONG clampX) {
    POINTL p[8];
    Outline(x, w, p, clampX);
    GpiSetColor(hps, CLR_PALEGRAY);
    GpiBeginArea(hps, BA_NOBOUNDARY);
    GpiMove(hps, &p[0]);
    // Seven lines join the eight points; ending the area closes the base. The edge lines drawn
    // afterwards leave the base without a line.
    GpiPolyLine(hps, 7, &p[1]);
    GpiEndArea(hps);
    GpiSetColor(hps, CLR_WHITE);  // left slope and top
    GpiMove(hps, &p[0]);
    GpiPolyLine(hps, 4, &p[1]);
    GpiSetColor(hps, CLR_DARKGRAY);  // right slope
    GpiMove(hps, &p[4]);
    GpiPolyLine(hps, 3, &p[5]);
    if (title && *title) {
        RECTL r{x + 12, 1, x + 12 + w, 19};
        WinDrawText(hps, -1, title, &r, titleColour, CLR_PALEGRAY, DT_CENTER | DT_VCENTER);
    }
}

void DrawArrow(HPS hps, LONG x, bool left) {
    // The clamp equals the arrow tab's own right end, so it cuts nothing off.
    DrawTab(hps, x, kArrowWidth, nullptr, 0, x + kArrowWidth + 24);
    POINTL tri[3];
    if (left) {
        tri[0] = POINTL{x + 26, 3};
        tri[1] = POINTL{x + 26, 14};
        tri[2] = POINTL{x + 12, 9};
    } else {
        tri[0] = POINTL{x + 16, 3};
        tri[1] = POINTL{x + 16, 14};
        tri[2] = POINTL{x + 29, 9};
    }
    GpiSetColor(hps, CLR_DARKBLUE);
    GpiBeginArea(hps, BA_NOBOUNDARY);
    GpiMove(hps, &tri[0]);
    GpiPolyLine(hps, 2, &tri[1]);
    GpiEndArea(hps);
}

// TAB_ARROWS_NONE is tested apart, so its bits are not taken for an arrow's.
bool Shown(const TabInfo *info, LONG arrow) { return info->arrows != TAB_ARROWS_NONE && (info->arrows & arrow); }

void Paint(HWND hwnd, TabInfo *info) {
    SetFont(hwnd);
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    const LONG W = r.xRight;
    WinFillRect(hps, &r, CLR_PALEGRAY);
    // Right to left, so that every tab lies over the part of its right neighbour it overlaps.
    LONG xs[TAB_MAX_TABS];
    LONG x = info->firstX;
    for (LONG i = info->firstVisible; i < info->count; ++i) {
        // Entries below firstVisible stay unset, so the drawing loops must not go below it.
        xs[i] = x;
        x += info->widths[i] + kStep;
    }
    for (LONG i = info->count - 1; i >= info->firstVisible; --i)
        if (i != info->selected && xs[i] < W) DrawTab(hps, xs[i], info->widths[i], info->titles[i], CLR_BLACK, W - 10);
    // The selection may be scrolled off to the left or, after TABM_DELETEALL, lie beyond the
    // count; then no tab is drawn as chosen.
    if (info->count > 0 && info->selected >= info->firstVisible && info->selected < info->count)
        DrawTab(hps, xs[info->selected], info->widths[info->selected], info->titles[info->selected], CLR_DARKBLUE,
                W - 10);
    // The arrows on top, each on a cleared area (the right one also covers the last 15 pixels).
    if (Shown(info, TAB_ARROW_RIGHT)) {
        RECTL a{W - 41, 0, W, r.yTop};
        WinFillRect(hps, &a, CLR_PALEGRAY);
        DrawArrow(hps, W - 41, false);
    }
    if (Shown(info, TAB_ARROW_LEFT)) {
        RECTL a{0, 0, kArrowWidth + 24, r.yTop};
        WinFillRect(hps, &a, CLR_PALEGRAY);
        DrawArrow(hps, 0, true);
    }
    WinEndPaint(hps);
}

void Show(TabInfo *info, LONG arrow, bool on) {
    // TAB_ARROWS_NONE counts as no bits while one is changed, and is put back when none remain.
    LONG bits = info->arrows == TAB_ARROWS_NONE ? 0 : info->arrows;
    bits = on ? (bits | arrow) : (bits & ~arrow);
    info->arrows = bits ? bits : TAB_ARROWS_NONE;
}

void Click(HWND hwnd, TabInfo *info, LONG x) {
    const LONG W = Width(hwnd);
    // The arrows are tested before the tabs because they are painted over them.
    if (Shown(info, TAB_ARROW_RIGHT) && x >= W - 41 && x <= W) {
        // Scrolling stops with the last tab as the first visible one.
        if (info->firstVisible < info->count - 1) {
            Show(info, TAB_ARROW_LEFT, true);
            ++info->firstVisible;
            info->firstX = kScrolledX;
            // In a strip 300 wide with 240 pixels of tabs left, 32 + 240 + 15 = 287 fits, so the
            // right arrow goes.
            if (kScrolledX + SumFrom(info, info->firstVisible) + kStep < W) Show(info, TAB_ARROW_RIGHT, false);
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return;
    }
    if (Shown(info, TAB_ARROW_LEFT) && x <= kScrolledX) {
        if (info->firstVisible > 0) --info->firstVisible;
        if (info->firstVisible == 0) {
            info->firstX = 0;
            Show(info, TAB_ARROW_LEFT, false);
        }
        // The opposite of the test for scrolling right: the tab brought back may push the last
        // ones out of view again. At the first tab no room for a left arrow is counted.
        if (SumFrom(info, info->firstVisible) + (info->firstVisible ? kScrolledX : 0) + kStep >= W)
            Show(info, TAB_ARROW_RIGHT, true);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    LONG tx = info->firstX;
    for (LONG i = info->firstVisible; i < info->count; ++i) {
        // Both ends are included, so the pixel where two ranges meet goes to the left tab.
        if (x >= tx && x <= tx + info->widths[i] + kStep) {
            if (i != info->selected) {
                info->selected = i;
                WinInvalidateRect(hwnd, nullptr, FALSE);
                // Posted, so the owner changes the page after the click has been handled;
                // TABM_SELECT sends the same message and returns once the owner has acted.
                WinPostMsg(WinQueryWindow(hwnd, QW_OWNER), TABN_SELECT, MPFROMSHORT(info->ids[i]), 0);
            }
            return;
        }
        tx += info->widths[i] + kStep;
    }
}

// Ids are compared as unsigned 16-bit values. With duplicates the leftmost tab is found; -1 means
// none.
LONG FindId(const TabInfo *info, USHORT id) {
    for (LONG i = 0; i < info->count; ++i)
        if ((USHORT)info->ids[i] == id) return i;
    return -1;
}

}  // namespace

ULONG InitTabControl(HAB hab) {
    // The 4 window bytes hold the TabInfo pointer that Info reads at offset 0.
    WinRegisterClass(hab, TAB_CLASS, TabWndProc, CS_SIZEREDRAW, 4);
    return 1;
}

MRESULT TabWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    TabInfo *info = Info(hwnd);
    if (msg == WM_CREATE) {
        TabInfo *created = (TabInfo *)calloc(1, sizeof(TabInfo));
        // A nonzero result from WM_CREATE makes the window's creation fail.
        if (!created) return (MRESULT)1;
        // The zeroed record has index 0 selected, so the first tab added is the chosen one without
        // any TABN_SELECT.
        created->arrows = TAB_ARROWS_NONE;
        created->dragX = -1;
        WinSetWindowPtr(hwnd, 0, created);
        return 0;
    }
    // There is no record before WM_CREATE or after WM_DESTROY, so such messages get the default
    // handling.
    if (!info) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_DESTROY:
        WinSetWindowPtr(hwnd, 0, nullptr);
        MEMFREE(info);
        return 0;
    case WM_SIZE:
        // A new size scrolls back to the first tab, so only the right arrow can be needed.
        info->firstVisible = 0;
        info->firstX = 0;
        info->arrows = SumFrom(info, 0) + kStep < Width(hwnd) ? TAB_ARROWS_NONE : TAB_ARROW_RIGHT;
        return 0;
    case WM_PAINT:
        Paint(hwnd, info);
        return 0;
    case WM_BUTTON1UP: {
        // The SHORT cast keeps coordinates outside the window negative, so they fail the range
        // test instead of turning into large values.
        LONG y = (SHORT)SHORT2FROMMP(mp1);
        if (y >= 1 && y <= 19) Click(hwnd, info, (SHORT)SHORT1FROMMP(mp1));
        break;
    }
    case WM_CONTEXTMENU:
        return WinSendMsg(WinQueryWindow(hwnd, QW_OWNER), TABN_CONTEXTMENU, mp1, mp2);
    case DM_DRAGOVER: {
        /* A drag that rests a moment over another tab turns to its page, as a click does, so
         * that what is dragged can be dropped on that page; passing over the strip changes
         * nothing, and the strip itself takes no drop. */
        const DRAGINFO *di = (const DRAGINFO *)PVOIDFROMMP(mp1);
        info->dragX = -1;
        if (di) {
            POINTL p{di->xDrop, di->yDrop};
            // Drag positions are in desktop coordinates, while Click and the tab ranges use the
            // strip's own.
            WinMapWindowPoints(HWND_DESKTOP, hwnd, &p, 1);
            const bool overArrow = (Shown(info, TAB_ARROW_RIGHT) && p.x >= Width(hwnd) - 41) ||
                                   (Shown(info, TAB_ARROW_LEFT) && p.x <= kScrolledX);
            if (p.y >= 1 && p.y <= 19 && !overArrow) info->dragX = p.x;
        }
        // Starting a running timer again restarts its period, so the pointer must rest for the
        // whole of it. A dragX of -1 means no tab is waiting to be turned to.
        if (info->dragX >= 0)
            WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, TAB_DRAG_TIMER, TAB_DRAG_REST_MS);
        else
            WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, TAB_DRAG_TIMER);
        return MRFROM2SHORT(DOR_NODROP, DO_UNKNOWN);
    }
    case DM_DRAGLEAVE:
    case DM_DROPHELP:
        info->dragX = -1;
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, TAB_DRAG_TIMER);
        return 0;
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) != TAB_DRAG_TIMER) break;
        // PM timers repeat until stopped; this one must turn the page once per rest.
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, TAB_DRAG_TIMER);
        if (info->dragX >= 0) Click(hwnd, info, info->dragX);
        info->dragX = -1;
        return 0;
    case TABM_ADDTAB: {
        const char *title = (const char *)PVOIDFROMMP(mp1);
        if (info->count >= TAB_MAX_TABS) {
            LogOut(LOG_ERROR, "[TAB] The strip holds %d tabs: \"%.59s\" not added", TAB_MAX_TABS, title ? title : "");
            return 0;
        }
        LONG i = info->count;
        StoreTitle(info, i, title);
        info->widths[i] = Measure(hwnd, info->titles[i]);
        info->ids[i] = SHORT1FROMMP(mp2);
        info->count = i + 1;
        return 0;
    }
    case TABM_QUERYSELECTION:
        // Without a valid selection the answer is 0, the same as for a chosen tab whose id is 0.
        if (info->selected < 0 || info->selected >= info->count) return 0;
        return MRFROMLONG(info->ids[info->selected]);
    case TABM_SELECT: {
        LONG i = FindId(info, SHORT1FROMMP(mp1));
        // An unknown id or the tab already chosen changes nothing and sends the owner nothing.
        if (i >= 0 && i != info->selected) {
            info->selected = i;
            WinInvalidateRect(hwnd, nullptr, FALSE);
            WinSendMsg(WinQueryWindow(hwnd, QW_OWNER), TABN_SELECT, MPFROMSHORT(info->ids[i]), 0);
        }
        return 0;
    }
    case TABM_SETTITLE: {
        LONG i = FindId(info, SHORT1FROMMP(mp1));
        if (i < 0) return 0;
        StoreTitle(info, i, (const char *)PVOIDFROMMP(mp2));
        // A new width moves every tab to the right of this one, so the whole strip is repainted.
        info->widths[i] = Measure(hwnd, info->titles[i]);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMLONG(1);
    }
    case TABM_DELETEALL:
        // The selected index is kept, so tabs added afterwards take over the selection by
        // position.
        info->count = 0;
        return 0;
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

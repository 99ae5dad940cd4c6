/* The group window's two panes: the pane title bar control ("Article Bar Class") with its
 * maximize and restore button, the layout of tree, viewer, bars and status box in the client,
 * the client's painting and the splitter band the user drags between the panes. */
#include "artwnd/artwnd.h"

#include <pm/gpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log.h"

namespace {

// Runs the article window's two panes: a bar control with a toggle button, and functions that
// place, paint and resize the client's children. Each bar keeps its own data behind window pointer
// 0. Toggling a bar posts ABN_MAXIMIZE or ABN_RESTORE to its parent, while MaximizeArticlePane and
// RestoreArticlePanes change the pane modes and raise WM_SIZE. LayoutArticlePanes turns those
// modes and the splitter into child positions. Layout, painting and dragging share splitter,
// savedSplitter and splitterBase in ArticleWndData. Coordinates are Presentation Manager's, with y
// growing upward from the bottom edge.
typedef struct _ArticleBarData {
    CHAR title[256];
    // 0 shows the maximize symbol, nonzero the restore symbol; ToggleBar flips it.
    ULONG state;
    // 1 while a tracked press has the pointer over the button, which is then drawn pressed.
    ULONG hover;
    // 1 from a button press on the bar until the release; pointer moves are ignored without it.
    ULONG tracking;
    // Bit 0 decides whether the button is drawn.
    ULONG style;
    ULONG focus;
    // Window that receives the focus when the bar is clicked; null leaves the focus alone.
    HWND focusWindow;
} ArticleBarData;

// Null until WM_CREATE has stored the block, after WM_DESTROY has cleared it, and when the
// allocation failed, so callers test the result.
ArticleBarData *BarData(HWND bar)
{
    return bar ? (ArticleBarData *)WinQueryWindowPtr(bar, 0) : nullptr;
}

// Takes the size of the system's maximize bitmap, and keeps 20 by 20 when the query fails or
// yields an empty size.
void ButtonSize(LONG *cx, LONG *cy)
{
    *cx = 20;
    *cy = 20;
    LONG w = 0, h = 0;
    if (WinQuerySysBitmapSize(SBMP_MAXBUTTON, &w, &h) && w > 0 && h > 0) {
        *cx = w;
        *cy = h;
    }
}

/* The bar's button: a raised box with an up triangle (maximize) or two boxes (restore); pressed,
 * it is drawn sunken. */
void DrawButton(HWND bar, HPS hps, const ArticleBarData *d)
{
    RECTL r;
    WinQueryWindowRect(bar, &r);
    LONG cx, cy;
    ButtonSize(&cx, &cy);
    // A bar lower than the bitmap gets a button cut to its own height.
    if (cy > r.yTop)
        cy = r.yTop;
    RECTL b{r.xRight - cx, 0, r.xRight, cy};
    WinFillRect(hps, &b, CLR_PALEGRAY);
    // Swapping the light and dark edges and moving the symbol one pixel right and down gives the
    // pressed look.
    const bool pressed = d->hover != 0;
    GpiSetColor(hps, pressed ? CLR_DARKGRAY : CLR_WHITE);
    POINTL p{b.xLeft, b.yBottom};
    GpiMove(hps, &p);
    p = {b.xLeft, b.yTop - 1};
    GpiLine(hps, &p);
    p = {b.xRight - 1, b.yTop - 1};
    GpiLine(hps, &p);
    GpiSetColor(hps, pressed ? CLR_WHITE : CLR_DARKGRAY);
    p = {b.xRight - 1, b.yBottom};
    GpiLine(hps, &p);
    p = {b.xLeft, b.yBottom};
    GpiLine(hps, &p);
    GpiSetColor(hps, CLR_BLACK);
    const LONG mx = (b.xLeft + b.xRight) / 2 + (pressed ? 1 : 0), my = (b.yBottom + b.yTop) / 2 - (pressed ? 1 : 0);
    if (d->state == 0) {
        // Rows widen downward from the apex at my + 2 to the base at my - 2, which runs from mx -
        // 4 to mx + 4.
        for (LONG i = 0; i < 5; ++i) {
            POINTL a{mx - i, my + 2 - i}, e{mx + i, my + 2 - i};
            GpiMove(hps, &a);
            GpiLine(hps, &e);
        }
    } else {
        // Draws two triangles at once: one pointing up from my + 4 to my + 1, the other its mirror
        // image from my - 4 to my - 1.
        for (LONG i = 0; i < 4; ++i) {
            POINTL a{mx - i, my + 4 - i}, e{mx + i, my + 4 - i};
            GpiMove(hps, &a);
            GpiLine(hps, &e);
            POINTL a2{mx - i, my - 4 + i}, e2{mx + i, my - 4 + i};
            GpiMove(hps, &a2);
            GpiLine(hps, &e2);
        }
    }
}

// Posts rather than sends, so the parent reacts after the current mouse message is finished. The
// bar's handle travels in mp1 to tell the parent which pane is meant. Redrawing is left to the
// caller.
void ToggleBar(HWND bar, ArticleBarData *d)
{
    d->state = d->state ? 0 : 1;
    WinPostMsg(WinQueryWindow(bar, QW_PARENT), d->state ? ABN_MAXIMIZE : ABN_RESTORE, MPFROMHWND(bar), nullptr);
}

// Also shows the window and raises it to the top. Negative sizes, which the layout arithmetic
// yields in a very small client, become 0.
void PlaceWindow(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy)
{
    if (!hwnd)
        return;
    if (cx < 0)
        cx = 0;
    if (cy < 0)
        cy = 0;
    WinSetWindowPos(hwnd, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
}

void HideWindow(HWND hwnd)
{
    if (hwnd)
        WinShowWindow(hwnd, FALSE);
}

// The XOR mix makes a second call with the same splitter and client width erase the first. Calls
// must therefore come in pairs, with w->splitter changed only while no band is on the screen.
void DrawDragBand(ArticleWndData *w)
{
    HPS hps = WinGetPS(w->hwndClient);
    RECTL r;
    WinQueryWindowRect(w->hwndClient, &r);
    GpiSetColor(hps, CLR_WHITE);
    GpiSetPattern(hps, PATSYM_HALFTONE);
    GpiSetLineType(hps, 1);
    GpiSetMix(hps, FM_XOR);
    POINTL a{0, w->splitter}, b{r.xRight, w->splitter + SPLITTER_BAND};
    GpiMove(hps, &a);
    GpiBox(hps, DRO_FILL, &b, 0, 0);
    WinReleasePS(hps);
}

LONG TitleHeight()
{
    return WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
}

/* The splitter S is the lower edge of its band: the article's text lies below it, from 26 up to
 * S - h - 1 under the body bar, and the header list above it, from S + 22 up to yTop - h - 21
 * under its field bar and the tree bar. SplitterFloor is the S that leaves the text no height,
 * SplitterCeiling the S that leaves the header list none. */
LONG SplitterFloor(LONG h)
{
    // The split layout gives the viewer S - h - 27, which is 0 here.
    return h + 27;
}

LONG SplitterCeiling(LONG h, LONG yTop)
{
    // The split layout gives the tree yTop - S - h - 42, which is 0 here.
    return yTop - h - 42;
}

/* The height each pane keeps while the client has room for both: two title bars, about three
 * lines of headers or text, at any resolution. */
LONG MinPaneHeight(LONG h)
{
    return 2 * h;
}

/* Where the splitter may lie in a client yTop high: each pane at least its minimum height, or,
 * when the client has no room for both, neither pane below nothing. */
void SplitterRange(LONG h, LONG yTop, LONG *lo, LONG *hi)
{
    *lo = SplitterFloor(h) + MinPaneHeight(h);
    *hi = SplitterCeiling(h, yTop) - MinPaneHeight(h);
    // With h = 20, a client 300 high gives 87 to 198. At 150 the limits would cross (87 and 48),
    // so the range becomes 47 to 88. The max keeps lo <= hi in still smaller clients, as
    // std::clamp requires.
    if (*lo > *hi) {
        *lo = SplitterFloor(h);
        *hi = std::max(*lo, SplitterCeiling(h, yTop));
    }
}

} // namespace

extern "C" {

ULONG QueryArticleBarState(HWND bar)
{
    ArticleBarData *d = BarData(bar);
    return d ? d->state : 0;
}

// Posts no notification, unlike ToggleBar, so the parent can set the symbol without starting
// another pane change.
void SetArticleBarState(HWND bar, ULONG state)
{
    if (ArticleBarData *d = BarData(bar)) {
        d->state = state;
        WinInvalidateRect(bar, nullptr, FALSE);
    }
}

MRESULT ArticleBarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ArticleBarData *d = BarData(hwnd);
    switch (msg) {
    case WM_CREATE: {
        // Zeroed memory means an empty title, state 0, no button and no tracking. The window class
        // must reserve room for a pointer at offset 0.
        d = (ArticleBarData *)std::calloc(1, sizeof *d);
        WinSetWindowPtr(hwnd, 0, d);
        // The bar's parent is the client and the client's parent is the frame, whose title bar
        // lends its font to this bar.
        HWND frame = WinQueryWindow(WinQueryWindow(hwnd, QW_PARENT), QW_PARENT);
        HWND titleBar = frame ? WinWindowFromID(frame, FID_TITLEBAR) : NULLHANDLE;
        char font[64] = "";
        if (titleBar && WinQueryPresParam(titleBar, PP_FONTNAMESIZE, 0, nullptr, sizeof font, font, 0))
            WinSetPresParam(hwnd, PP_FONTNAMESIZE, (ULONG)std::strlen(font) + 1, font);
        return 0;
    }
    case WM_DESTROY:
        std::free(d);
        // Clearing the pointer makes BarData return null for messages or queries that arrive after
        // the free.
        WinSetWindowPtr(hwnd, 0, nullptr);
        return 0;
    case ABM_SETTITLE:
        if (d) {
            // Copies the text, cut to 255 characters; a null pointer gives an empty title.
            std::snprintf(d->title, sizeof d->title, "%s", mp1 ? (const char *)mp1 : "");
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case ABM_SETSTYLE:
        if (d) {
            d->style = LONGFROMMP(mp1);
            WinInvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case ABM_SETFOCUSWINDOW:
        if (d)
            d->focusWindow = HWNDFROMMP(mp1);
        return 0;
    case WM_SETFOCUS:
        if (d) {
            // The low word of mp2 is nonzero when the focus is gained; it selects the active or
            // inactive title colours.
            d->focus = SHORT1FROMMP(mp2) ? 1 : 0;
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT: {
        RECTL update;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
        if (d) {
            RECTL r;
            WinQueryWindowRect(hwnd, &r);
            WinFillRect(hps, &r, d->focus ? SYSCLR_ACTIVETITLE : SYSCLR_INACTIVETITLE);
            RECTL t = r;
            t.xLeft += 8;
            WinDrawText(hps, -1, d->title, &t, d->focus ? SYSCLR_ACTIVETITLETEXT : SYSCLR_INACTIVETITLETEXT, 0,
                        DT_LEFT | DT_VCENTER);
            // Drawn after the text, so the button covers the end of a long title.
            if (d->style & 1)
                DrawButton(hwnd, hps, d);
        }
        WinEndPaint(hps);
        return 0;
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON2DOWN:
        if (d) {
            if (d->focusWindow)
                WinSetFocus(HWND_DESKTOP, d->focusWindow);
            d->tracking = 1;
            // With the capture, the release arrives even when the pointer has left the bar, so
            // tracking gets cleared.
            WinSetCapture(HWND_DESKTOP, hwnd);
            // Repeats the press position as a move, so the button looks pressed at once instead of
            // after the first real movement.
            WinPostMsg(hwnd, WM_MOUSEMOVE, mp1, mp2);
        }
        break;
    case WM_MOUSEMOVE:
        if (d && d->tracking) {
            RECTL r;
            WinQueryWindowRect(hwnd, &r);
            LONG cx, cy;
            ButtonSize(&cx, &cy);
            const LONG x = SHORT1FROMMP(mp1), y = SHORT2FROMMP(mp1);
            const ULONG over = x >= r.xRight - cx && x <= r.xRight && y >= r.yBottom && y <= cy;
            // Redraws only when the pointer crosses the button's edge, not on each move.
            if (over != d->hover) {
                d->hover = over;
                if (d->style & 1) {
                    HPS hps = WinGetPS(hwnd);
                    DrawButton(hwnd, hps, d);
                    WinReleasePS(hps);
                }
            }
        }
        break;
    case WM_BUTTON1UP:
    case WM_BUTTON2UP:
        if (d) {
            RECTL r;
            WinQueryWindowRect(hwnd, &r);
            const LONG x = SHORT1FROMMP(mp1), y = SHORT2FROMMP(mp1);
            // Tracking must be set, so a release whose press did not start on this bar toggles
            // nothing.
            if (d->tracking && x >= r.xRight - 20 && x <= r.xRight && y <= 20)
                ToggleBar(hwnd, d);
            d->hover = 0;
            d->tracking = 0;
            WinSetCapture(HWND_DESKTOP, NULLHANDLE);
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DBLCLK:
        if (d) {
            // Works anywhere on the bar. Tracking stays 0 here, so the release that ends the
            // double click does not toggle again.
            ToggleBar(hwnd, d);
            WinInvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Places every child for a client of cx by cy and settles the splitter. Hidden and maximized modes
// still update the splitter, so a later return to split mode finds a valid one.
void LayoutArticlePanes(ArticleWndData *w, LONG cx, LONG cy)
{
    const LONG h = TitleHeight();
    const LONG yTop = cy, xRight = cx, xLeft = 0, yBottom = 0;
    LONG &S = w->splitter;
    // A splitter below 22 counts as not set: it starts in the middle, and any remembered wish and
    // base height are dropped.
    if (S < 22) {
        S = yTop / 2;
        w->savedSplitter = -1;
        w->splitterBase = 0;
    }
    if (w->splitterBase <= 0)
        w->splitterBase = yTop;
    /* The position the user chose, for the client height it was chosen at. In a client smaller
     * than that both panes give up height in proportion to their share; from that height up the
     * position stands and the header list takes what the client grows by. */
    const LONG wanted = w->savedSplitter >= 0 ? w->savedSplitter : S;
    LONG s = wanted;
    // Must be positive, as it divides below; otherwise the wanted position goes straight to the
    // clamp.
    const LONG room0 = SplitterCeiling(h, w->splitterBase) - SplitterFloor(h);
    if (yTop < w->splitterBase && room0 > 0) {
        const LONG share = std::clamp<LONG>(wanted - SplitterFloor(h), 0, room0);
        const LONG room = std::max<LONG>(SplitterCeiling(h, yTop) - SplitterFloor(h), 0);
        // With h = 20, a position of 300 chosen at height 600 has share 253 of 491. At height 400
        // the room is 291, so s = 47 + 149 = 196. The long long keeps the product from
        // overflowing.
        s = SplitterFloor(h) + (LONG)((long long)share * room / room0);
    }
    LONG lo, hi;
    SplitterRange(h, yTop, &lo, &hi);
    S = std::clamp(s, lo, hi);
    // Remembers the wish only while the splitter differs from it. In the example 300 is saved, and
    // a client back at 600 returns to it and stores -1 again.
    w->savedSplitter = S == wanted ? -1 : wanted;
    switch (w->treePane) {
    case PANE_SPLIT:
        PlaceWindow(w->hwndTreeBar, xLeft, yTop - h, xRight, h);
        PlaceWindow(w->hwndTree, xLeft, yBottom + S + 22, xRight - 16, yTop - S - h - 42);
        break;
    case PANE_MAXIMIZED:
        PlaceWindow(w->hwndTreeBar, xLeft, yTop - h, xRight, h);
        // The top edge stays at yTop - h - 20 as in split mode; only the bottom moves, down to 42.
        PlaceWindow(w->hwndTree, xLeft, yBottom + 42, xRight - 16, yTop - h - 62);
        break;
    default:
        HideWindow(w->hwndTreeBar);
        HideWindow(w->hwndTree);
    }
    switch (w->bodyPane) {
    case PANE_SPLIT:
        PlaceWindow(w->hwndBodyBar, xLeft, yBottom + S - h, xRight, h);
        PlaceWindow(w->hwndViewer, xLeft, yBottom + 26, xRight, S - h - 27);
        break;
    case PANE_MAXIMIZED:
        PlaceWindow(w->hwndBodyBar, xLeft, yTop - h, xRight, h);
        PlaceWindow(w->hwndViewer, xLeft, yBottom + 26, xRight, yTop - h - 26);
        break;
    default:
        HideWindow(w->hwndBodyBar);
        HideWindow(w->hwndViewer);
    }
    PlaceWindow(w->hwndStatus, xLeft, yBottom, xRight, yBottom + STATUS_HEIGHT);
}

// A position of -1 means the middle. Only the fields change here; the children move at the next
// LayoutArticlePanes.
void SetArticleSplitter(ArticleWndData *w, LONG position)
{
    RECTL r;
    WinQueryWindowRect(w->hwndClient, &r);
    w->splitter = position == -1 ? (r.yTop - r.yBottom) / 2 : position;
    w->savedSplitter = -1;
    /* Chosen for the client the next layout finds (a toolbar may still be attached). */
    w->splitterBase = 0;
}

void PaintArticleClient(ArticleWndData *w)
{
    RECTL update;
    HPS hps = WinBeginPaint(w->hwndClient, NULLHANDLE, &update);
    // Erases the band before the fill. Filling over part of it would make the next XOR draw leave
    // remains instead of erasing; the call after WinEndPaint puts it back.
    if (w->splitterDragging)
        DrawDragBand(w);
    RECTL r;
    WinQueryWindowRect(w->hwndClient, &r);
    WinFillRect(hps, &update, CLR_PALEGRAY);
    if (w->treePane == PANE_SPLIT && w->bodyPane == PANE_SPLIT) {
        GpiSetColor(hps, CLR_BLACK);
        POINTL a{0, w->splitter}, b{r.xRight, w->splitter};
        GpiMove(hps, &a);
        GpiLine(hps, &b);
        GpiSetColor(hps, CLR_WHITE);
        a = {0, w->splitter + 4};
        b = {r.xRight, w->splitter + 4};
        GpiMove(hps, &a);
        GpiLine(hps, &b);
    }
    WinEndPaint(hps);
    if (w->splitterDragging)
        DrawDragBand(w);
}

// Returns 1 only for a pointer move while both panes are split, and 0 otherwise.
int ArticlePaneMouse(ArticleWndData *w, ULONG msg, MPARAM mp1, MPARAM)
{
    const LONG y = SHORT2FROMMP(mp1);
    const bool split = w->treePane == PANE_SPLIT && w->bodyPane == PANE_SPLIT;
    RECTL r;
    WinQueryWindowRect(w->hwndClient, &r);
    const LONG h = TitleHeight();
    switch (msg) {
    case WM_MOUSEMOVE:
        if (!split)
            return 0;
        if (!w->splitterDragging) {
            const bool over = y >= w->splitter && y <= w->splitter + SPLITTER_BAND;
            HPOINTER p = over ? ArticleSplitterPointer() : NULLHANDLE;
            WinSetPointer(HWND_DESKTOP, p ? p : WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        } else {
            // Erases at the old position, moves the splitter within the allowed range, then draws
            // at the new one. The children stay where they are until the release.
            DrawDragBand(w);
            LONG lo, hi;
            SplitterRange(h, r.yTop - r.yBottom, &lo, &hi);
            w->splitter = std::clamp(y - r.yBottom, lo, hi) + r.yBottom;
            DrawDragBand(w);
        }
        return 1;
    case WM_BUTTON1DOWN:
    case WM_BUTTON2DOWN:
        if (split && y >= w->splitter && y <= w->splitter + SPLITTER_BAND) {
            WinSetCapture(HWND_DESKTOP, w->hwndClient);
            // Puts the first band on the screen, which the first move then erases.
            DrawDragBand(w);
            w->splitterDragging = 1;
        }
        return 0;
    case WM_BUTTON1UP:
    case WM_BUTTON2UP:
        if (w->splitterDragging) {
            // Cleared before the repaint is requested, so PaintArticleClient no longer draws the
            // band and the fill removes what is left of it.
            w->splitterDragging = 0;
            w->savedSplitter = -1;
            w->splitterBase = 0; /* chosen for the client as it is */
            WinSetCapture(HWND_DESKTOP, NULLHANDLE);
            WinPostMsg(w->hwndClient, WM_SIZE, nullptr, MPFROM2SHORT(r.xRight, r.yTop));
            WinInvalidateRect(w->hwndClient, nullptr, TRUE);
        }
        return 0;
    }
    return 0;
}

// Any bar other than the tree bar is taken as the body bar. The splitter is kept for the restore.
void MaximizeArticlePane(ArticleWndData *w, HWND bar)
{
    if (bar == w->hwndTreeBar) {
        w->treePane = PANE_MAXIMIZED;
        w->bodyPane = PANE_HIDDEN;
    } else {
        w->bodyPane = PANE_MAXIMIZED;
        w->treePane = PANE_HIDDEN;
    }
    RECTL r;
    WinQueryWindowRect(w->hwndClient, &r);
    WinPostMsg(w->hwndClient, WM_SIZE, nullptr, MPFROM2SHORT(r.xRight, r.yTop));
}

void RestoreArticlePanes(ArticleWndData *w)
{
    w->treePane = w->bodyPane = PANE_SPLIT;
    RECTL r;
    WinQueryWindowRect(w->hwndClient, &r);
    // Sent, not posted, so the size message has been handled before the selected article is shown.
    WinSendMsg(w->hwndClient, WM_SIZE, nullptr, MPFROM2SHORT(r.xRight, r.yTop));
    ShowSelectedArticle(w->hwndClient);
}

}

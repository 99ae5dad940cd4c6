// The notebook control (WC_NOTEBOOK): pages with major and minor tabs, status line, page data
// and page windows (kept sized to the page rectangle, only the top page shown), tab sizes and
// colours, page turning by mouse, keyboard and BKM_TURNTOPAGE with the BKN_ notifications.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/notebook.h>

#include "../win/draw.h"
#include "mleint.h"

namespace pmctl {

namespace {

// One page of the notebook, kept by value in Book::pages. The order of that vector is the page
// order, and sections exist only through it: a major page heads the non-major pages that follow
// it. An hwnd of 0 means the page has no window yet.
struct Page {
    ULONG id = 0;
    USHORT style = 0;  // BKA_MAJOR, BKA_MINOR, BKA_STATUSTEXTON, BKA_AUTOPAGESIZE
    std::string tab, status;
    MPARAM data = nullptr;
    HWND hwnd = 0;
};

// A colour as it was set: a plain RGB value when rgb is true, otherwise an index that Rgb()
// resolves at paint time, so a changed system colour shows at the next repaint.
struct Color {
    LONG value;
    bool rgb;
};

// State of one notebook window, reached through its window pointer at offset 0. It is created at
// WM_CREATE and freed at WM_DESTROY.
struct Book {
    HWND hwnd = 0;
    std::vector<Page> pages;
    // Ids start at 1 because 0 stands for "no page" in top, in query answers and in the
    // notifications. Deleting a page does not give its id back, so a stale id does not come to
    // mean a newer page.
    ULONG nextId = 1;
    // Holds an id rather than an index, so inserting or deleting other pages leaves it valid. It
    // is 0 while the book is empty.
    ULONG top = 0;
    LONG majorCx = 80, majorCy = 24, minorCx = 70, minorCy = 20, buttonCx = 20, buttonCy = 18;
    Color pageBack{SYSCLR_DIALOGBACKGROUND, false}, majorBack{SYSCLR_DIALOGBACKGROUND, false},
        minorBack{SYSCLR_DIALOGBACKGROUND, false}, majorFore{SYSCLR_WINDOWTEXT, false},
        minorFore{SYSCLR_WINDOWTEXT, false};
    // DrawTab also asks which window has the focus, so this flag alone does not bring up the focus
    // frame.
    bool focusOnTab = false;
};

// Rectangles of the visible pieces, computed from the style and the dimensions.
struct Geometry {
    RECTL page;    // where page windows go
    RECTL sheet;   // the page's paper (page plus status line)
    RECTL status;  // status line (empty without text)
    RECTL prev, next;  // page buttons
    // Page ids with their rectangles, holding just the tabs that fit. Painting and mouse hits both
    // read these lists, so a tab left out can be neither seen nor clicked. The minor list can also
    // hold the section's major page.
    std::vector<std::pair<ULONG, RECTL>> majorTabs, minorTabs;
};

// Window coordinates grow upward from the bottom left, so yTop is the larger value; the right and
// top edges lie outside the rectangle.
bool RectEmpty(const RECTL &r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

Book *Get(HWND hwnd) { return (Book *)WinQueryWindowPtr(hwnd, 0); }
ULONG Style(HWND hwnd) { return WinQueryWindowULong(hwnd, QWL_STYLE); }

enum Side { RIGHT, LEFT, TOP, BOTTOM };
// The order of the tests decides when several style bits are set: a tabbed dialog has its tabs on
// top whatever the other bits say, then left goes before top and top before bottom. With none of
// them set the tabs are on the right.
Side MajorSide(ULONG st) {
    if (st & BKS_TABBEDDIALOG) return TOP;
    if (st & BKS_MAJORTABLEFT) return LEFT;
    if (st & BKS_MAJORTABTOP) return TOP;
    if (st & BKS_MAJORTABBOTTOM) return BOTTOM;
    return RIGHT;
}

int IndexOf(const Book *b, ULONG id) {
    for (size_t i = 0; i < b->pages.size(); ++i)
        if (b->pages[i].id == id) return (int)i;
    return -1;
}
// The pointer goes into the vector, so an insert or erase makes it stale. Look the page up again
// after a Notify, since the owner may send messages that change the pages before it returns.
Page *PageOf(Book *b, ULONG id) {
    int i = IndexOf(b, id);
    return i < 0 ? nullptr : &b->pages[(size_t)i];
}
bool IsMajor(const Page &p) { return p.style & BKA_MAJOR; }
// The major bit wins when both are set, so a page is at most one of the two kinds. A page with
// neither bit belongs to a section but has no tab.
bool IsMinor(const Page &p) { return (p.style & BKA_MINOR) && !(p.style & BKA_MAJOR); }

// The section of a page: the index of the major page at or above it (0 when none).
int SectionOf(const Book *b, int i) {
    while (i > 0 && !IsMajor(b->pages[(size_t)i])) --i;
    // The walk ends at index 0 whether or not that page is major, so pages ahead of the first
    // major page form a section of their own. Callers check for -1 first, because the 0 returned
    // for it does not prove that a page exists.
    return i < 0 ? 0 : i;
}

LONG StatusHeight() { return 20; }

// Tabs that do not all fit along [lo, hi] move back, a tab at a time, until the current one
// (current: its page id) fits; the tabs that are then outside, or cut by an end, are not shown.
// (Paging to a section whose tab was out of sight brings its tab into view.)
void KeepTabsInStrip(std::vector<std::pair<ULONG, RECTL>> &tabs, ULONG current, LONG lo, LONG hi, bool across) {
    if (tabs.empty()) return;
    // Both helpers give a coordinate that grows from the start of the strip to its end, so one set
    // of comparisons serves both directions. A vertical strip is mirrored: with lo 0 and hi 100, a
    // tab from y 72 to 96 has first 4 and last 28.
    auto first = [&](const RECTL &r) { return across ? r.xLeft : hi - (r.yTop - lo); };
    auto last = [&](const RECTL &r) { return across ? r.xRight : hi - (r.yBottom - lo); };
    // Tabs are laid out in order, so when the last one fits they all do and nothing needs to move.
    if (last(tabs.back().second) <= hi) return;
    // Tab size plus gap, taken from the first two tabs. With a single tab it is 0, and the test
    // below then keeps the loop from running forever without moving.
    LONG pitch = tabs.size() > 1 ? first(tabs[1].second) - first(tabs[0].second) : 0;
    LONG shift = 0;
    // For example, with lo 0, hi 200 and tabs at 4-84, 85-165 and 166-246, making the third
    // current gives a shift of 81: it lands on 85-165, the second on 4-84, and the first falls
    // outside. The test against lo stops the loop for a tab longer than the strip. If current is
    // not in the list, the shift stays 0.
    for (const auto &t : tabs)
        if (t.first == current && pitch > 0)
            while (last(t.second) - shift > hi && first(t.second) - shift > lo) shift += pitch;
    std::vector<std::pair<ULONG, RECTL>> kept;
    for (auto t : tabs) {
        if (across) {
            t.second.xLeft -= shift;
            t.second.xRight -= shift;
        } else {
            // Toward the start of a vertical strip means upward, hence the plus sign here against
            // the minus above.
            t.second.yBottom += shift;
            t.second.yTop += shift;
        }
        if (first(t.second) >= lo && last(t.second) <= hi) kept.push_back(t);
    }
    tabs.swap(kept);
}

// Computes every rectangle afresh from the window size, the style and the book, so painting, hit
// testing and page placement agree without a cache to keep in step. The remaining area s is cut
// down in turn by the major tabs, back pages and binding; the page inside it then gives up the
// minor tab row and the bottom line. Each step relies on the edges left by the one before.
Geometry Layout(Book *b) {
    Geometry g{};
    RECTL r;
    WinQueryWindowRect(b->hwnd, &r);
    ULONG st = Style(b->hwnd);
    Side side = MajorSide(st);
    bool tabbed = st & BKS_TABBEDDIALOG;
    bool anyMinor = std::any_of(b->pages.begin(), b->pages.end(), [](const Page &p) { return IsMinor(p); });
    LONG back = tabbed ? 0 : 6;  // room for the back pages
    LONG bind = tabbed ? 0 : 12;  // room for the binding
    RECTL s = RECTL{r.xLeft + 2, r.yBottom + 2, r.xRight - 2, r.yTop - 2};
    // Major tabs.
    RECTL strip{};
    // Tabs at the sides leave a gap of 1 beside the sheet, while tabs at the top or bottom touch
    // it. In a window 300 wide with the default tabs on the right, the strip is 218-298 and s then
    // ends at 217.
    switch (side) {
    case RIGHT: strip = RECTL{s.xRight - b->majorCx, s.yBottom, s.xRight, s.yTop}; s.xRight = strip.xLeft - 1; break;
    case LEFT: strip = RECTL{s.xLeft, s.yBottom, s.xLeft + b->majorCx, s.yTop}; s.xLeft = strip.xRight + 1; break;
    case TOP: strip = RECTL{s.xLeft, s.yTop - b->majorCy, s.xRight, s.yTop}; s.yTop = strip.yBottom; break;
    case BOTTOM: strip = RECTL{s.xLeft, s.yBottom, s.xRight, s.yBottom + b->majorCy}; s.yBottom = strip.yTop; break;
    }
    // Back pages take room on their corner's sides; the binding on the side opposite the tabs.
    if (back) {
        // With no back page bit set, the room goes to the right and bottom. Continuing the
        // example, the right edge moves from 217 to 211, and the binding then moves the left edge
        // from 2 to 14.
        if (st & (BKS_BACKPAGESTL | BKS_BACKPAGESBL)) s.xLeft += back; else s.xRight -= back;
        if (st & (BKS_BACKPAGESTR | BKS_BACKPAGESTL)) s.yTop -= back; else s.yBottom += back;
    }
    if (bind) {
        switch (side) {
        case RIGHT: s.xLeft += bind; break;
        case LEFT: s.xRight -= bind; break;
        case TOP: s.yBottom += bind; break;
        case BOTTOM: s.yTop -= bind; break;
        }
    }
    g.sheet = s;
    // Major tabs along the strip, starting at the page's top (or left) edge.
    LONG pos = (side == RIGHT || side == LEFT) ? s.yTop - 4 : s.xLeft + 4;
    for (const Page &p : b->pages) {
        if (!IsMajor(p)) continue;
        RECTL t;
        if (side == RIGHT || side == LEFT) {
            // Here pos is the top edge of the tab and steps downward. The extra 1 is the gap
            // between tabs, which KeepTabsInStrip measures as part of its pitch.
            t = RECTL{strip.xLeft, pos - b->majorCy, strip.xRight, pos};
            pos -= b->majorCy + 1;
        } else {
            t = RECTL{pos, strip.yBottom, pos + b->majorCx, strip.yTop};
            pos += b->majorCx + 1;
        }
        g.majorTabs.push_back({p.id, t});
    }
    int topIndex = IndexOf(b, b->top);
    // The head of the section need not be major when the top page comes before the first major
    // page. Its id then matches no major tab, and the strip is not shifted.
    ULONG topSection = topIndex >= 0 ? b->pages[(size_t)SectionOf(b, topIndex)].id : 0;
    if (side == RIGHT || side == LEFT) KeepTabsInStrip(g.majorTabs, topSection, s.yBottom, s.yTop, false);
    else KeepTabsInStrip(g.majorTabs, topSection, strip.xLeft, strip.xRight, true);
    // Minor tabs of the top page's section: a row inside the sheet (below the top edge for top
    // and bottom major tabs, above the status line otherwise).
    LONG inner = 4;
    RECTL page{s.xLeft + inner, s.yBottom + inner, s.xRight - inner, s.yTop - inner};
    int topIdx = IndexOf(b, b->top);
    if (anyMinor && topIdx >= 0) {
        int sec = SectionOf(b, topIdx);
        std::vector<ULONG> ids;
        for (int i = sec; i < (int)b->pages.size(); ++i) {
            const Page &p = b->pages[(size_t)i];
            if (i > sec && IsMajor(p)) break;
            // The section's major page gets an entry in the minor row too, so it can be reached
            // from there. For pages major A, minor B, plain C, major D with C on top, the row
            // holds A and B, and C has no tab to highlight.
            if (IsMinor(p) || (i == sec && IsMajor(p))) ids.push_back(p.id);
        }
        // A row with one entry would offer no other page to turn to, so it is left out and the
        // page keeps that height.
        if (ids.size() > 1) {
            RECTL row = (side == TOP || side == BOTTOM) ? RECTL{page.xLeft, page.yTop - b->minorCy, page.xRight, page.yTop}
                                                        : RECTL{page.xLeft, page.yBottom, page.xRight, page.yBottom + b->minorCy};
            LONG x = row.xLeft;
            for (ULONG id : ids) {
                g.minorTabs.push_back({id, RECTL{x, row.yBottom, x + b->minorCx, row.yTop}});
                x += b->minorCx + 1;
            }
            KeepTabsInStrip(g.minorTabs, b->top, row.xLeft, row.xRight, true);
            if (side == TOP || side == BOTTOM) page.yTop = row.yBottom - 2;
            else page.yBottom = row.yTop + 2;
        }
    }
    // Status line and page buttons at the bottom of the page.
    Page *tp = PageOf(b, b->top);
    LONG sh = StatusHeight();
    g.next = RECTL{page.xRight - b->buttonCx, page.yBottom, page.xRight, page.yBottom + b->buttonCy};
    g.prev = RECTL{g.next.xLeft - b->buttonCx - 1, page.yBottom, g.next.xLeft - 1, page.yBottom + b->buttonCy};
    g.status = RECTL{page.xLeft, page.yBottom, g.prev.xLeft - 4, page.yBottom + sh};
    // The empty rectangle is what tells Paint to draw no status text. The height below is taken
    // either way, so turning between pages with and without a status line does not resize the page
    // windows.
    if (!tp || !(tp->style & BKA_STATUSTEXTON)) g.status = RECTL{0, 0, 0, 0};
    // With the default sizes this is the larger of 20 and 18, plus 2, so the page starts 22 above
    // its former bottom edge.
    page.yBottom += std::max(sh, b->buttonCy) + 2;
    // In a very small window the cuts can cross over. Collapsing the rectangle to nothing keeps
    // PlacePages from passing a negative width or height.
    if (page.yTop < page.yBottom) page.yTop = page.yBottom;
    if (page.xRight < page.xLeft) page.xRight = page.xLeft;
    g.page = page;
    return g;
}

// Colours are resolved to RGB and the PS switched to RGB mode while painting.
LONG Rgb(HPS hps, const Color &c) {
    if (c.rgb) return c.value;
    // The two SYSCLR names bound the range treated as system colours; any other index is looked up
    // in the presentation space, and a negative answer, which signals an error, becomes 0 (black).
    if (c.value <= SYSCLR_HELPHILITE && c.value >= SYSCLR_SHADOWHILITEBGND) return WinQuerySysColor(HWND_DESKTOP, c.value, 0);
    LONG v = GpiQueryRGBColor(hps, 0, c.value);
    return v < 0 ? 0 : v;
}

// The message is sent, not posted, so the structure in mp2 may live on the caller's stack and the
// owner's changes to it are there on return. Without an owner nothing is sent and the structure
// keeps its values, which TurnTo takes as consent.
void Notify(Book *b, USHORT code, MPARAM mp2) {
    HWND owner = WinQueryWindow(b->hwnd, QW_OWNER);
    if (owner) WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(WinQueryWindowUShort(b->hwnd, QWS_ID), code), mp2);
}

void PlacePages(Book *b) {
    Geometry g = Layout(b);
    for (Page &p : b->pages) {
        // A page window can be destroyed without the notebook being told, so the stored handle is
        // checked before use.
        if (!p.hwnd || !WinIsWindow(0, p.hwnd)) continue;
        bool show = p.id == b->top;
        ULONG fl = show ? SWP_SHOW : SWP_HIDE;
        // Without BKA_AUTOPAGESIZE the window is just moved to the lower left corner of the page
        // rectangle. The width and height are still passed but have no effect without SWP_SIZE.
        if (p.style & BKA_AUTOPAGESIZE)
            fl |= SWP_MOVE | SWP_SIZE;
        else
            fl |= SWP_MOVE;
        WinSetWindowPos(p.hwnd, HWND_TOP, g.page.xLeft, g.page.yBottom, g.page.xRight - g.page.xLeft,
                        g.page.yTop - g.page.yBottom, fl);
    }
}

// The first page whose tab text has ch as its mnemonic (the letter after '~'), or null.
const Page *TabOfMnemonic(const Book *b, USHORT ch) {
    auto lower = [](int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    for (const Page &p : b->pages) {
        // Only the first '~' counts, and one at the very end has no letter after it. The cast to
        // UCHAR keeps bytes above 127 from turning negative, and case is ignored for A to Z alone.
        size_t t = p.tab.find('~');
        if (t != std::string::npos && t + 1 < p.tab.size() && lower((UCHAR)p.tab[t + 1]) == lower(ch)) return &p;
    }
    return nullptr;
}

// Asks the owner, switches, then reports. Asking for the page already on top succeeds without any
// notification. The result is false for an unknown id or a refusal.
bool TurnTo(Book *b, ULONG id, bool focusPage) {
    Page *p = PageOf(b, id);
    if (!p) return false;
    if (id == b->top) return true;
    // The owner may write to ulPageIdNew: 0 refuses the turn and another id redirects it. The new
    // id is looked up again below because the owner may also have deleted pages meanwhile.
    PAGESELECTNOTIFY n{b->hwnd, b->top, id};
    Notify(b, BKN_PAGESELECTEDPENDING, &n);
    if (!n.ulPageIdNew || !PageOf(b, n.ulPageIdNew)) return false;  // the owner refused
    // Read after the pending notification, so the report names the page that was on top just
    // before the switch even if the owner changed it in between.
    ULONG old = b->top;
    b->top = n.ulPageIdNew;
    PlacePages(b);
    WinInvalidateRect(b->hwnd, nullptr, FALSE);
    PAGESELECTNOTIFY done{b->hwnd, old, b->top};
    Notify(b, BKN_PAGESELECTED, &done);
    if (focusPage) {
        // Looked up by id again, since the owner may have attached a window or removed the page
        // while handling BKN_PAGESELECTED. A page window without a tab stop takes the focus
        // itself.
        Page *np = PageOf(b, b->top);
        if (np && np->hwnd) {
            HWND f = WinEnumDlgItem(np->hwnd, 0, EDI_FIRSTTABITEM);
            WinSetFocus(HWND_DESKTOP, f ? f : np->hwnd);
        }
    }
    return true;
}

// Next/previous page (any kind) or next/previous major tab.
void Step(Book *b, int dir, bool majorOnly) {
    // Stops at either end without wrapping. With major A, minor B, major C and B on top, a major
    // step back goes to A, the head of B's own section, and a step forward goes to C.
    int i = IndexOf(b, b->top);
    if (i < 0) return;
    for (int k = i + dir; k >= 0 && k < (int)b->pages.size(); k += dir) {
        if (majorOnly && !IsMajor(b->pages[(size_t)k])) continue;
        // One candidate is tried: if the owner refuses it, the step ends there and does not go on
        // to the page beyond.
        TurnTo(b, b->pages[(size_t)k].id, false);
        return;
    }
}

void DrawTab(HPS hps, Book *b, const RECTL &t, const Page &p, bool top, bool major, Side side) {
    ULONG st = Style(b->hwnd);
    LONG bg = Rgb(hps, major ? b->majorBack : b->minorBack);
    LONG fg = Rgb(hps, major ? b->majorFore : b->minorFore);
    LONG light = WinQuerySysColor(HWND_DESKTOP, SYSCLR_BUTTONLIGHT, 0);
    LONG dark = WinQuerySysColor(HWND_DESKTOP, SYSCLR_BUTTONDARK, 0);
    LONG frame = WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOWFRAME, 0);
    RECTL r = t;
    if (!top) {
        // Tabs behind the top one are set back a little.
        switch (side) {
        // Just the outer edge is drawn in; the edge facing the page stays, so the tab still meets
        // the sheet. The caller's rectangle is left as it was, so the area that takes clicks does
        // not shrink.
        case RIGHT: r.xRight -= 3; break;
        case LEFT: r.xLeft += 3; break;
        case TOP: r.yTop -= 2; break;
        case BOTTOM: r.yBottom += 2; break;
        }
    }
    pmdraw::Fill(hps, r, bg);
    bool rounded = st & BKS_ROUNDEDTABS;
    pmdraw::Edge(hps, r, light, dark);
    pmdraw::Line(hps, r.xRight - 1, r.yTop - 1, r.xRight - 1, r.yBottom, frame);
    if (rounded) {
        // Cut the outer corners.
        LONG dlg = Rgb(hps, Color{SYSCLR_DIALOGBACKGROUND, false});
        // Paints a single pixel in the dialog background colour, which makes the corner look cut
        // away.
        auto dot = [&](LONG x, LONG y) { pmdraw::Fill(hps, RECTL{x, y, x + 1, y + 1}, dlg); };
        if (side == TOP || side == RIGHT) { dot(r.xRight - 1, r.yTop - 1); }
        if (side == TOP || side == LEFT) { dot(r.xLeft, r.yTop - 1); }
        if (side == BOTTOM || side == RIGHT) { dot(r.xRight - 1, r.yBottom); }
        if (side == BOTTOM || side == LEFT) { dot(r.xLeft, r.yBottom); }
    }
    ULONG align = (st & BKS_TABTEXTCENTER) ? DT_CENTER : (st & BKS_TABTEXTRIGHT) ? DT_RIGHT : DT_LEFT;
    RECTL tr{r.xLeft + 4, r.yBottom + 1, r.xRight - 4, r.yTop - 1};
    WinDrawText(hps, -1, p.tab.c_str(), &tr, fg, 0, align | DT_VCENTER | DT_MNEMONIC);
    // The frame needs both the flag and the real focus, so it goes away at the next repaint after
    // another window takes the focus.
    if (top && b->focusOnTab && WinQueryFocus(HWND_DESKTOP) == b->hwnd)
        pmdraw::Frame(hps, RECTL{r.xLeft + 2, r.yBottom + 2, r.xRight - 2, r.yTop - 2}, dark);
}

void DrawArrow(HPS hps, const RECTL &r, bool left, bool enabled) {
    LONG light = WinQuerySysColor(HWND_DESKTOP, SYSCLR_BUTTONLIGHT, 0);
    LONG dark = WinQuerySysColor(HWND_DESKTOP, SYSCLR_BUTTONDARK, 0);
    LONG mid = WinQuerySysColor(HWND_DESKTOP, SYSCLR_BUTTONMIDDLE, 0);
    LONG fg = enabled ? WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOWTEXT, 0) : dark;
    pmdraw::Fill(hps, r, mid);
    pmdraw::Edge(hps, r, light, dark);
    LONG cx = (r.xLeft + r.xRight) / 2, cy = (r.yBottom + r.yTop) / 2;
    // Five vertical lines form the triangle. For the left arrow, i = 0 is the tip at cx - 2 and i
    // = 4 the base at cx + 2, reaching from cy - 4 to cy + 4; the right arrow mirrors this.
    for (LONG i = 0; i < 5; ++i) {
        LONG x = left ? cx - 2 + i : cx + 2 - i;
        pmdraw::Line(hps, x, cy - i, x, cy + i, fg);
    }
}

// Draws from back to front, with later pieces covering earlier ones: background, back pages,
// sheet, binding, tabs, status line and buttons. Changing the order would hide parts or bring
// lines back.
void Paint(Book *b) {
    HPS hps = WinBeginPaint(b->hwnd, 0, nullptr);
    if (!hps) return;
    ULONG st = Style(b->hwnd);
    Side side = MajorSide(st);
    LONG dlgBg = WinQuerySysColor(HWND_DESKTOP, SYSCLR_DIALOGBACKGROUND, 0);
    LONG pageBg = Rgb(hps, b->pageBack);
    LONG light = WinQuerySysColor(HWND_DESKTOP, SYSCLR_BUTTONLIGHT, 0);
    LONG dark = WinQuerySysColor(HWND_DESKTOP, SYSCLR_BUTTONDARK, 0);
    LONG frame = WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOWFRAME, 0);
    LONG text = WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOWTEXT, 0);
    // From here on the drawing calls take colour values as RGB; without this they would be read as
    // colour table indexes.
    GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
    RECTL r;
    WinQueryWindowRect(b->hwnd, &r);
    Geometry g = Layout(b);
    pmdraw::Fill(hps, r, dlgBg);
    RECTL s = g.sheet;
    // Back pages: a few offset outlines toward the chosen corner.
    if (!(st & BKS_TABBEDDIALOG)) {
        bool left = st & (BKS_BACKPAGESTL | BKS_BACKPAGESBL), upper = st & (BKS_BACKPAGESTR | BKS_BACKPAGESTL);
        // The farthest outline goes first so that the nearer ones cover it. The offsets are 6, 4
        // and 2, which just fill the room of 6 that Layout keeps for back pages.
        for (int k = 3; k >= 1; --k) {
            LONG dx = (left ? -2 : 2) * k, dy = (upper ? 2 : -2) * k;
            RECTL bp{s.xLeft + dx, s.yBottom + dy, s.xRight + dx, s.yTop + dy};
            pmdraw::Fill(hps, bp, pageBg);
            pmdraw::Frame(hps, bp, dark);
        }
    }
    pmdraw::Fill(hps, s, pageBg);
    if (st & BKS_TABBEDDIALOG) pmdraw::Edge(hps, s, light, frame);
    else pmdraw::Frame(hps, s, frame);
    // Binding.
    if (!(st & BKS_TABBEDDIALOG)) {
        bool spiral = st & BKS_SPIRALBIND;
        if (side == RIGHT || side == LEFT) {
            // The binding runs along the sheet edge opposite the tabs. The solid bar lies outside
            // the sheet and takes 10 of the 12 that Layout reserved, while the spiral rings reach
            // over the edge into the paper.
            LONG x = side == RIGHT ? s.xLeft : s.xRight;
            if (spiral) {
                for (LONG y = s.yTop - 10; y > s.yBottom + 4; y -= 10) {
                    pmdraw::Frame(hps, RECTL{x - 7, y - 3, x + 5, y + 1}, dark);
                    pmdraw::Line(hps, x - 6, y - 1, x + 4, y - 1, text);
                }
            } else {
                pmdraw::Fill(hps, side == RIGHT ? RECTL{x - 10, s.yBottom, x, s.yTop} : RECTL{x, s.yBottom, x + 10, s.yTop}, dark);
            }
        } else {
            LONG y = side == TOP ? s.yBottom : s.yTop;
            if (spiral) {
                for (LONG x = s.xLeft + 6; x < s.xRight - 4; x += 10) {
                    pmdraw::Frame(hps, RECTL{x, y - 5, x + 4, y + 7}, dark);
                    pmdraw::Line(hps, x + 2, y - 4, x + 2, y + 6, text);
                }
            } else {
                pmdraw::Fill(hps, side == TOP ? RECTL{s.xLeft, y - 10, s.xRight, y} : RECTL{s.xLeft, y, s.xRight, y + 10}, dark);
            }
        }
    }
    // Major tabs: the top page's section tab last, joined to the page.
    int topIdx = IndexOf(b, b->top);
    ULONG topMajor = topIdx >= 0 ? b->pages[(size_t)SectionOf(b, topIdx)].id : 0;
    // Points into g.majorTabs, which is not changed while it is in use. It stays null when the
    // section has no major tab on show.
    const std::pair<ULONG, RECTL> *sel = nullptr;
    for (const auto &t : g.majorTabs) {
        if (t.first == topMajor) { sel = &t; continue; }
        if (Page *p = PageOf(b, t.first)) DrawTab(hps, b, t.second, *p, false, true, side);
    }
    if (sel) {
        if (Page *p = PageOf(b, sel->first)) {
            RECTL t = sel->second;
            DrawTab(hps, b, t, *p, true, true, side);
            // Join it to the page: no line between them.
            LONG bg = Rgb(hps, b->majorBack);
            switch (side) {
            // The fill covers the sheet's frame line, the gap and the tab's inner edge. In the 300
            // wide example the sheet ends at 211 and the tab starts at 218, so it runs from 210 to
            // 219. It is inset by 1 at top and bottom to spare the tab's own edges.
            case RIGHT: pmdraw::Fill(hps, RECTL{s.xRight - 1, t.yBottom + 1, t.xLeft + 1, t.yTop - 1}, bg); break;
            case LEFT: pmdraw::Fill(hps, RECTL{t.xRight - 1, t.yBottom + 1, s.xLeft + 1, t.yTop - 1}, bg); break;
            case TOP: pmdraw::Fill(hps, RECTL{t.xLeft + 1, s.yTop - 1, t.xRight - 1, t.yBottom + 1}, bg); break;
            case BOTTOM: pmdraw::Fill(hps, RECTL{t.xLeft + 1, t.yTop - 1, t.xRight - 1, s.yBottom + 1}, bg); break;
            }
        }
    }
    // Minor tabs are drawn as bottom tabs whichever side the major ones are on, so those not on
    // top have their lower edge raised by 2.
    for (const auto &t : g.minorTabs)
        if (Page *p = PageOf(b, t.first)) DrawTab(hps, b, t.second, *p, t.first == b->top, false, BOTTOM);
    // Status line and page buttons.
    Page *tp = PageOf(b, b->top);
    if (tp && !RectEmpty(g.status) && !tp->status.empty()) {
        ULONG align = (st & BKS_STATUSTEXTCENTER) ? DT_CENTER : (st & BKS_STATUSTEXTRIGHT) ? DT_RIGHT : DT_LEFT;
        RECTL tr = g.status;
        WinDrawText(hps, -1, tp->status.c_str(), &tr, text, 0, align | DT_VCENTER);
    }
    if (!b->pages.empty()) {
        // The buttons look disabled exactly where Step would find no page in that direction.
        DrawArrow(hps, g.prev, true, topIdx > 0);
        DrawArrow(hps, g.next, false, topIdx >= 0 && topIdx + 1 < (int)b->pages.size());
    }
    WinEndPaint(hps);
}

// The right and top edges do not count, so a point on the border of two touching rectangles hits
// just one of them.
bool InRect(const RECTL &r, LONG x, LONG y) { return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop; }

// Returns a page id, or 0 when nothing matches. The filter narrows first, last, next and previous
// to major or minor pages, and 0 accepts any page. With major 1, minor 2, major 3, the next major
// page after 1 is 3, and there is none before 1.
MRESULT Query(Book *b, ULONG id, USHORT how, USHORT filter) {
    int n = (int)b->pages.size();
    auto ok = [&](int i) {
        if (!filter) return true;
        const Page &p = b->pages[(size_t)i];
        return ((filter & BKA_MAJOR) && IsMajor(p)) || ((filter & BKA_MINOR) && IsMinor(p));
    };
    int i = IndexOf(b, id);
    switch (how) {
    case BKA_FIRST:
        for (int k = 0; k < n; ++k) if (ok(k)) return MRFROMLONG((LONG)b->pages[(size_t)k].id);
        return nullptr;
    case BKA_LAST:
        for (int k = n - 1; k >= 0; --k) if (ok(k)) return MRFROMLONG((LONG)b->pages[(size_t)k].id);
        return nullptr;
    // The top page is reported as it is, without regard to id or filter.
    case BKA_TOP: return MRFROMLONG((LONG)b->top);
    case BKA_NEXT:
        if (i < 0) return nullptr;
        for (int k = i + 1; k < n; ++k) if (ok(k)) return MRFROMLONG((LONG)b->pages[(size_t)k].id);
        return nullptr;
    case BKA_PREV:
        if (i < 0) return nullptr;
        for (int k = i - 1; k >= 0; --k) if (ok(k)) return MRFROMLONG((LONG)b->pages[(size_t)k].id);
        return nullptr;
    }
    return nullptr;
}

MRESULT NotebookProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Book *b = Get(hwnd);
    // Messages can arrive before WM_CREATE and after WM_DESTROY, when there is no Book; the cases
    // below may rely on b.
    if (!b && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CREATE:
        b = new Book;
        b->hwnd = hwnd;
        WinSetWindowPtr(hwnd, 0, b);
        return nullptr;
    case WM_DESTROY:
        // Cleared before the delete so that a later message finds no Book instead of a freed one.
        WinSetWindowPtr(hwnd, 0, nullptr);
        delete b;
        return nullptr;
    case WM_SIZE:
        // Page windows get their new size before the owner hears of it, so it can measure them
        // while handling the notification.
        PlacePages(b);
        Notify(b, BKN_NEWPAGESIZE, (MPARAM)(uintptr_t)hwnd);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_PAINT:
        Paint(b);
        return nullptr;
    case WM_QUERYDLGCODE:
        return (MRESULT)0;
    case WM_SETFOCUS:
        if (SHORT1FROMMP(mp2)) b->focusOnTab = true;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_BUTTON1DOWN: {
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        LONG x = MOUSEMSG_X(mp1), y = MOUSEMSG_Y(mp1);
        Geometry g = Layout(b);
        for (const auto *list : {&g.majorTabs, &g.minorTabs})
            for (const auto &t : *list)
                if (InRect(t.second, x, y)) {
                    // The page window does not get the focus, as the click puts it on the tab.
                    // That happens even when the owner refuses the turn.
                    TurnTo(b, t.first, false);
                    b->focusOnTab = true;
                    WinSetFocus(HWND_DESKTOP, hwnd);
                    WinInvalidateRect(hwnd, nullptr, FALSE);
                    return (MRESULT)TRUE;
                }
        if (InRect(g.prev, x, y)) Step(b, -1, false);
        else if (InRect(g.next, x, y)) Step(b, 1, false);
        return (MRESULT)TRUE;
    }
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2), ch = SHORT1FROMMP(mp2);
        if (fs & KC_KEYUP) break;
        Side side = MajorSide(Style(hwnd));
        if (fs & KC_VIRTUALKEY) {
            bool alt = fs & KC_ALT, ctrl = fs & KC_CTRL;
            // Alt moves by one page and Ctrl by one major page; with both held, Ctrl decides. The
            // focus is not checked, so these keys also work when a page window passes them on.
            if ((alt || ctrl) && (vk == VK_PAGEUP || vk == VK_PAGEDOWN)) {
                Step(b, vk == VK_PAGEUP ? -1 : 1, ctrl);
                return (MRESULT)TRUE;
            }
            bool sideTabs = side == RIGHT || side == LEFT;
            int dir = 0;
            if ((sideTabs && vk == VK_UP) || (!sideTabs && vk == VK_LEFT)) dir = -1;
            if ((sideTabs && vk == VK_DOWN) || (!sideTabs && vk == VK_RIGHT)) dir = 1;
            // Arrow keys, Home and End count only while the notebook itself has the focus. When
            // they come from a control inside a page, they are left to default handling.
            if (dir && WinQueryFocus(HWND_DESKTOP) == hwnd) {
                Step(b, dir, true);
                return (MRESULT)TRUE;
            }
            if (vk == VK_HOME && !b->pages.empty() && WinQueryFocus(HWND_DESKTOP) == hwnd) {
                TurnTo(b, b->pages.front().id, false);
                return (MRESULT)TRUE;
            }
            if (vk == VK_END && !b->pages.empty() && WinQueryFocus(HWND_DESKTOP) == hwnd) {
                TurnTo(b, b->pages.back().id, false);
                return (MRESULT)TRUE;
            }
        }
        // Alt+letter picks the tab whose mnemonic it is.
        if ((fs & KC_CHAR) && (fs & KC_ALT) && ch && ch < 256) {
            // Unlike a click, a mnemonic moves the focus into the page, to its first tab stop.
            if (const Page *p = TabOfMnemonic(b, ch)) {
                TurnTo(b, p->id, true);
                return (MRESULT)TRUE;
            }
        }
        break;
    }
    case WM_MATCHMNEMONIC: {
        USHORT ch = SHORT1FROMMP(mp1);
        // Only answers whether some tab has this mnemonic; the page is not turned here.
        return (MRESULT)(ch && ch < 256 && TabOfMnemonic(b, ch) != nullptr);
    }
    case WM_HELP:
        Notify(b, BKN_HELP, MPFROMLONG((LONG)b->top));
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    // ---- BKM_* ----
    case BKM_INSERTPAGE: {
        USHORT style = SHORT1FROMMP(mp2), order = SHORT2FROMMP(mp2);
        ULONG ref = ULONGFROMMP(mp1);
        int at;
        // Only BKA_NEXT and BKA_PREV need the reference page, so an unknown id fails for those two
        // alone. Failure returns 0, which is not the id of any page.
        int ri = IndexOf(b, ref);
        switch (order) {
        case BKA_FIRST: at = 0; break;
        case BKA_LAST: at = (int)b->pages.size(); break;
        case BKA_NEXT: if (ri < 0) return nullptr; at = ri + 1; break;
        case BKA_PREV: if (ri < 0) return nullptr; at = ri; break;
        default: return nullptr;
        }
        Page p;
        p.id = b->nextId++;
        p.style = style;
        b->pages.insert(b->pages.begin() + at, p);
        if (!b->top) b->top = p.id;  // the first page is on top (no notification)
        PlacePages(b);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMLONG((LONG)p.id);
    }
    case BKM_DELETEPAGE: {
        USHORT how = SHORT1FROMMP(mp2);
        // The ids are collected before anything is erased, because erasing shifts the indexes and
        // the owner is notified between deletions.
        std::vector<ULONG> gone;
        int i = IndexOf(b, ULONGFROMMP(mp1));
        if (how & BKA_ALL) {
            for (const Page &p : b->pages) gone.push_back(p.id);
        } else if (i < 0) {
            return (MRESULT)FALSE;
        } else if (how & BKA_TAB) {
            // The page and the untabbed pages after it, up to the next tab of its kind or above.
            bool major = IsMajor(b->pages[(size_t)i]);
            int e = i + 1;
            while (e < (int)b->pages.size()) {
                const Page &q = b->pages[(size_t)e];
                // With major A, minor B, plain C, major D, deleting from A takes A, B and C, while
                // deleting from B takes B and C.
                if (IsMajor(q) || (!major && IsMinor(q))) break;
                ++e;
            }
            for (int k = i; k < e; ++k) gone.push_back(b->pages[(size_t)k].id);
        } else {
            gone.push_back(b->pages[(size_t)i].id);
        }
        bool topGone = false;
        // The position must be noted before the erasing, since afterwards the old top can no
        // longer be found.
        int topAt = IndexOf(b, b->top);
        for (ULONG id : gone) {
            int k = IndexOf(b, id);
            // The owner may have deleted this page itself while handling an earlier notification.
            if (k < 0) continue;
            // A copy, because the erase destroys the element and its window handle and data are
            // still to be passed to the owner.
            Page p = b->pages[(size_t)k];
            b->pages.erase(b->pages.begin() + k);
            if (id == b->top) topGone = true;
            DELETENOTIFY dn{hwnd, p.hwnd, p.data, 0};
            Notify(b, BKN_PAGEDELETED, &dn);
        }
        if (topGone) {
            b->top = 0;
            if (!b->pages.empty()) {
                // The page that moved into the old position comes on top, or the last page if
                // there is none. With pages 1, 2, 3, deleting top page 2 brings up 3, and deleting
                // top page 3 brings up 2. No pending notification is sent, so the owner cannot
                // refuse this change.
                int k = std::clamp(topAt, 0, (int)b->pages.size() - 1);
                b->top = b->pages[(size_t)k].id;
                PAGESELECTNOTIFY n{hwnd, 0, b->top};
                Notify(b, BKN_PAGESELECTED, &n);
            }
        }
        PlacePages(b);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    }
    case BKM_TURNTOPAGE:
        return (MRESULT)(uintptr_t)TurnTo(b, ULONGFROMMP(mp1), false);
    case BKM_QUERYPAGEID:
        return Query(b, ULONGFROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    case BKM_QUERYPAGECOUNT: {
        USHORT how = SHORT1FROMMP(mp2);
        // An id of 0 counts from the first page. An unknown id gives -1, to tell it from a count
        // of 0.
        int from = ULONGFROMMP(mp1) ? IndexOf(b, ULONGFROMMP(mp1)) : 0;
        if (from < 0) return MRFROMLONG(-1);
        LONG n = 0;
        for (int k = from; k < (int)b->pages.size(); ++k) {
            const Page &p = b->pages[(size_t)k];
            if ((how & BKA_MAJOR) && !IsMajor(p)) continue;
            if ((how & BKA_MINOR) && !IsMinor(p)) continue;
            ++n;
        }
        return MRFROMLONG(n);
    }
    case BKM_QUERYPAGEDATA: {
        Page *p = PageOf(b, ULONGFROMMP(mp1));
        // A null answer means either an unknown page or a page whose data is null.
        return p ? (MRESULT)p->data : nullptr;
    }
    case BKM_SETPAGEDATA: {
        Page *p = PageOf(b, ULONGFROMMP(mp1));
        if (!p) return (MRESULT)FALSE;
        p->data = mp2;
        return (MRESULT)TRUE;
    }
    case BKM_QUERYPAGEWINDOWHWND: {
        Page *p = PageOf(b, ULONGFROMMP(mp1));
        if (!p) return MRFROMLONG(BOOKERR_INVALID_PARAMETERS);
        // A handle whose window has since been destroyed is reported as 0, the same as a page
        // without a window.
        return (MRESULT)(uintptr_t)(p->hwnd && WinIsWindow(0, p->hwnd) ? p->hwnd : 0);
    }
    case BKM_SETPAGEWINDOWHWND: {
        Page *p = PageOf(b, ULONGFROMMP(mp1));
        HWND w = (HWND)(uintptr_t)mp2;
        // A null window is accepted and detaches the present one, while a handle that is not a
        // window is rejected before anything changes.
        if (!p || (w && !WinIsWindow(0, w))) return (MRESULT)FALSE;
        // The former window is hidden but not destroyed, because PlacePages no longer handles it
        // once the page lets go of it.
        if (p->hwnd && p->hwnd != w && WinIsWindow(0, p->hwnd)) WinShowWindow(p->hwnd, FALSE);
        p->hwnd = w;
        if (w) {
            // PlacePages positions windows in the notebook's own coordinates, which hold only for
            // its children.
            if (WinQueryWindow(w, QW_PARENT) != hwnd) WinSetParent(w, hwnd, FALSE);
            PlacePages(b);
        }
        return (MRESULT)TRUE;
    }
    case BKM_SETTABTEXT:
    case BKM_SETSTATUSLINETEXT: {
        // The text is copied into the page, so the caller's buffer need not outlive the call. A
        // null pointer clears the text.
        Page *p = PageOf(b, ULONGFROMMP(mp1));
        if (!p) return (MRESULT)FALSE;
        (msg == BKM_SETTABTEXT ? p->tab : p->status) = mp2 ? (const char *)mp2 : "";
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    }
    case BKM_QUERYTABTEXT:
    case BKM_QUERYSTATUSLINETEXT: {
        Page *p = PageOf(b, ULONGFROMMP(mp1));
        PBOOKTEXT bt = (PBOOKTEXT)mp2;
        if (!p || !bt) return MRFROMLONG(0);
        const std::string &s = msg == BKM_QUERYTABTEXT ? p->tab : p->status;
        // The full length is returned even when the copy is cut short or there is no buffer, so
        // the caller can learn the size needed. For "General" and a textLen of 5, the buffer gets
        // "Gene" with its terminator and the answer is 7.
        if (bt->pString && bt->textLen) {
            size_t n = std::min<size_t>(s.size(), bt->textLen - 1);
            std::memcpy(bt->pString, s.data(), n);
            bt->pString[n] = 0;
        }
        return MRFROMLONG((LONG)s.size());
    }
    case BKM_QUERYPAGESTYLE: {
        Page *p = PageOf(b, ULONGFROMMP(mp1));
        return MRFROMSHORT(p ? p->style : 0);
    }
    case BKM_SETDIMENSIONS: {
        LONG cx = SHORT1FROMMP(mp1), cy = SHORT2FROMMP(mp1);
        switch (SHORT1FROMMP(mp2)) {
        case BKA_MAJORTAB: b->majorCx = cx; b->majorCy = cy; break;
        case BKA_MINORTAB: b->minorCx = cx; b->minorCy = cy; break;
        // Page buttons are held to at least 8 each way; the tab sizes are taken as given.
        case BKA_PAGEBUTTON: b->buttonCx = std::max<LONG>(cx, 8); b->buttonCy = std::max<LONG>(cy, 8); break;
        default: return (MRESULT)FALSE;
        }
        PlacePages(b);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    }
    case BKM_SETNOTEBOOKCOLORS: {
        // The value is stored unresolved, with the flag telling an index from an RGB value; Rgb()
        // interprets it at the next paint.
        LONG v = LONGFROMMP(mp1);
        switch (SHORT1FROMMP(mp2)) {
        case BKA_BACKGROUNDPAGECOLORINDEX: b->pageBack = {v, false}; break;
        case BKA_BACKGROUNDPAGECOLOR: b->pageBack = {v, true}; break;
        case BKA_BACKGROUNDMAJORCOLORINDEX: b->majorBack = {v, false}; break;
        case BKA_BACKGROUNDMAJORCOLOR: b->majorBack = {v, true}; break;
        case BKA_BACKGROUNDMINORCOLORINDEX: b->minorBack = {v, false}; break;
        case BKA_BACKGROUNDMINORCOLOR: b->minorBack = {v, true}; break;
        case BKA_FOREGROUNDMAJORCOLORINDEX: b->majorFore = {v, false}; break;
        case BKA_FOREGROUNDMAJORCOLOR: b->majorFore = {v, true}; break;
        case BKA_FOREGROUNDMINORCOLORINDEX: b->minorFore = {v, false}; break;
        case BKA_FOREGROUNDMINORCOLOR: b->minorFore = {v, true}; break;
        default: return (MRESULT)FALSE;
        }
        WinInvalidateRect(hwnd, nullptr, TRUE);
        return (MRESULT)TRUE;
    }
    case BKM_CALCPAGERECT: {
        PRECTL pr = (PRECTL)mp1;
        if (!pr) return (MRESULT)FALSE;
        RECTL win;
        WinQueryWindowRect(hwnd, &win);
        // Taken from the live layout, so the margins include the minor tab row if the current top
        // page has one.
        RECTL page = Layout(b).page;
        // The margins between the notebook and its page rectangle, at the current size.
        LONG l = page.xLeft - win.xLeft, bo = page.yBottom - win.yBottom, ri = win.xRight - page.xRight,
             t = win.yTop - page.yTop;
        // A nonzero mp2 turns a notebook rectangle into its page rectangle, and zero does the
        // reverse. With margins of 10 left, 90 right, 30 bottom and 10 top, a page of 200 by 100
        // needs a notebook of 300 by 140.
        if (mp2) *pr = RECTL{pr->xLeft + l, pr->yBottom + bo, pr->xRight - ri, pr->yTop - t};
        else *pr = RECTL{pr->xLeft - l, pr->yBottom - bo, pr->xRight + ri, pr->yTop + t};
        return (MRESULT)TRUE;
    }
    case BKM_INVALIDATETABS:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// CS_SIZEREDRAW is needed because nearly every rectangle depends on the window size.
// CS_CLIPCHILDREN keeps Paint, which fills the whole window, from drawing over the page windows.
void RegisterNotebookClass() { WinRegisterClass(0, WC_NOTEBOOK, NotebookProc, CS_SIZEREDRAW | CS_CLIPCHILDREN, 4); }

}  // namespace pmctl

// The list box (WC_LISTBOX): items with texts and pointer-sized handles, single, multiple
// (LS_MULTIPLESEL) and extended (LS_EXTENDEDSEL) selection, the LM_* messages (sorted insertion,
// LIT_FIRST iteration of the selection, searching), owner-drawn items, a vertical scroll bar and
// with LS_HORZSCROLL a horizontal one, and the keyboard and mouse of a PM list.
#include <strings.h>

#include <cstring>
#include <vector>

#include "ctlint.h"

namespace pmctl {

namespace {

// The scroll bars carry these ids as children of the list; scroll messages are told apart by
// WM_VSCROLL and WM_HSCROLL, not by the id.
constexpr ULONG kVScrollId = 0x8006, kHScrollId = 0x8007;

// The sel flag is the sole record of the selection. It travels with the item when others are
// inserted or deleted before it, so no list of selected indexes needs repair.
struct Item {
    std::string text;
    ULONG_PTR handle = 0;
    bool sel = false;
};

// One instance belongs to each list window: WM_CREATE allocates it and stores it in the window
// word, WM_DESTROY deletes it. Its positions are plain indexes into items, so code that inserts or
// erases items must move cursor and anchor too.
struct ListBox {
    std::vector<Item> items;
    // Callers may store a value out of range here, provided they call Redraw afterwards, which
    // clamps it.
    LONG top = 0;        // first visible item
    // Stays 0 in an empty list, so check for items before using it as an index.
    LONG cursor = 0;     // the item with the keyboard cursor
    LONG anchor = 0;     // start of an extended range
    // Also the cache of ItemHeight; setting it back to 0 forces a new measurement.
    LONG itemCy = 0;     // 0: from the font
    LONG xOffset = 0;    // horizontal scroll in pixels
    LONG extent = 0;     // widest item (LM_SETITEMWIDTH or measured)
    // True only while this window holds the mouse capture taken at button down.
    bool dragging = false;
    HWND vscroll = 0, hscroll = 0;
};

// A list with neither this style nor LS_EXTENDEDSEL is a single selection list.
bool Multi(HWND hwnd) { return StyleOf(hwnd) & LS_MULTIPLESEL; }
bool Extended(HWND hwnd) { return StyleOf(hwnd) & LS_EXTENDEDSEL; }

// The first positive answer is cached in itemCy, so the owner and the font are not asked for each
// row. Callers divide by the result.
LONG ItemHeight(HWND hwnd, ListBox *lb) {
    if (lb->itemCy > 0) return lb->itemCy;
    if (StyleOf(hwnd) & LS_OWNERDRAW) {
        // The owner answers with the height in the low word (item 0 stands for all).
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        // The word is read as signed: an answer of 0xFFFF becomes -1, fails the test below and the
        // font decides instead.
        LONG h = owner ? (SHORT)SHORT1FROMMR(WinSendMsg(owner, WM_MEASUREITEM, MPFROMSHORT(IdOf(hwnd)), MPFROMSHORT(0))) : 0;
        if (h > 0) return lb->itemCy = h;
    }
    return lb->itemCy = LineHeight(hwnd) + 2;
}

// The part of the window that shows rows: inside the border and beside the scroll bars. The origin
// is at the bottom left, so a horizontal bar raises yBottom. It must agree with the geometry in
// PlaceScrollBars.
RECTL ListArea(HWND hwnd, ListBox *lb) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    RECTL a = Inset(r, 2);
    if (lb->vscroll) a.xRight -= WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
    if (lb->hscroll) a.yBottom += WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
    return a;
}

// Counts whole rows: an area 100 high with rows of 18 gives 5, although Paint also shows part of a
// sixth. The minimum of 1 keeps a list that is still without size from having no row to scroll to.
LONG Visible(HWND hwnd, ListBox *lb) {
    RECTL a = ListArea(hwnd, lb);
    return std::max<LONG>(1, (a.yTop - a.yBottom) / ItemHeight(hwnd, lb));
}

// The one place where top and xOffset are brought into range. With 10 items and 4 visible rows
// maxTop is 6, so a top of 9 becomes 6 and a negative one 0.
void UpdateScrollBars(HWND hwnd, ListBox *lb) {
    LONG n = (LONG)lb->items.size(), vis = Visible(hwnd, lb);
    LONG maxTop = std::max<LONG>(0, n - vis);
    lb->top = std::max<LONG>(0, std::min(lb->top, maxTop));
    if (lb->vscroll) {
        WinSendMsg(lb->vscroll, SBM_SETSCROLLBAR, MPFROMSHORT(lb->top), MPFROM2SHORT(0, maxTop));
        // The total is at least 1, so an empty list does not describe its thumb as a part of
        // nothing.
        WinSendMsg(lb->vscroll, SBM_SETTHUMBSIZE, MPFROM2SHORT(vis, std::max<LONG>(n, 1)), nullptr);
        // A bar with nothing to scroll is disabled and not hidden, so the width of the list area
        // does not jump as items come and go.
        WinEnableWindow(lb->vscroll, maxTop > 0);
    }
    if (lb->hscroll) {
        RECTL a = ListArea(hwnd, lb);
        LONG width = a.xRight - a.xLeft;
        // An extent of 300 in an area 200 wide allows offsets from 0 to 104.
        LONG maxX = std::max<LONG>(0, lb->extent - width + 4);
        lb->xOffset = std::max<LONG>(0, std::min(lb->xOffset, maxX));
        WinSendMsg(lb->hscroll, SBM_SETSCROLLBAR, MPFROMSHORT(lb->xOffset), MPFROM2SHORT(0, maxX));
        WinSendMsg(lb->hscroll, SBM_SETTHUMBSIZE, MPFROM2SHORT(width, std::max<LONG>(lb->extent, 1)), nullptr);
        WinEnableWindow(lb->hscroll, maxX > 0);
    }
}

// Keeps the corner where the bars would meet free. In a window of 200 by 100 with bars 16 thick,
// the vertical one stands at x 182 from y 18 with height 80, and the horizontal one runs from x 2
// to 182.
void PlaceScrollBars(HWND hwnd, ListBox *lb) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
    if (lb->vscroll)
        WinSetWindowPos(lb->vscroll, 0, r.xRight - 2 - sx, r.yBottom + 2 + (lb->hscroll ? sy : 0), sx,
                        std::max<LONG>(0, r.yTop - r.yBottom - 4 - (lb->hscroll ? sy : 0)), SWP_MOVE | SWP_SIZE);
    if (lb->hscroll)
        WinSetWindowPos(lb->hscroll, 0, r.xLeft + 2, r.yBottom + 2, std::max<LONG>(0, r.xRight - r.xLeft - 4 - sx), sy,
                        SWP_MOVE | SWP_SIZE);
}

// Raises the extent if this text is wider than what was known; it does not lower it. A text 100
// wide asks for 106. Without a horizontal bar the extent is of no use, so the cost of measuring is
// saved.
void MeasureExtent(HWND hwnd, ListBox *lb, const std::string &text) {
    if (!lb->hscroll) return;
    HPS hps = WinGetPS(hwnd);
    PreparePS(hwnd, hps);
    LONG cx, cy;
    TextExtent(hps, text, cx, cy);
    WinReleasePS(hps);
    if (cx + 6 > lb->extent) lb->extent = cx + 6;
}

// Call this after changing items, top or xOffset. The clamping comes before the repaint, and Paint
// relies on it because it starts indexing at top without a check of its own.
void Redraw(HWND hwnd, ListBox *lb) {
    UpdateScrollBars(hwnd, lb);
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Scrolls so that item i is in sight.
void ShowItem(HWND hwnd, ListBox *lb, LONG i) {
    LONG vis = Visible(hwnd, lb), old = lb->top;
    // Scrolls no further than needed: with 5 visible rows and top 0, item 7 sets top to 3, so rows
    // 3 to 7 show and the item is the last one.
    if (i < lb->top) lb->top = i;
    else if (i >= lb->top + vis) lb->top = i - vis + 1;
    if (lb->top != old) Notify(hwnd, LN_SCROLL);
    Redraw(hwnd, lb);
}

// Takes the ends in either order and ignores the parts outside the list, so an anchor past the end
// does no harm. Items outside the range keep their state; callers clear them first if they must
// go.
void SelectRange(ListBox *lb, LONG a, LONG b, bool on) {
    if (a > b) std::swap(a, b);
    for (LONG i = std::max<LONG>(a, 0); i <= b && i < (LONG)lb->items.size(); ++i) lb->items[(size_t)i].sel = on;
}

// Neither repaints nor notifies; that is left to the caller.
void ClearAll(ListBox *lb) {
    for (auto &it : lb->items) it.sel = false;
}

// Moves the cursor as a key or click does: single selection follows it; extended selection
// selects the range from the anchor (extend) or the item alone.
void MoveTo(HWND hwnd, ListBox *lb, LONG i, bool extend, bool keepOthers) {
    LONG n = (LONG)lb->items.size();
    if (n == 0) return;
    // Callers pass raw targets, such as a page beyond the end or a drag above the list. With 10
    // items, 12 becomes 9 and -1 becomes 0.
    i = std::max<LONG>(0, std::min(i, n - 1));
    lb->cursor = i;
    bool notify = false;
    if (!Multi(hwnd) && !Extended(hwnd)) {
        // Moving to the item that is already selected sends no second LN_SELECT.
        if (!lb->items[(size_t)i].sel) {
            ClearAll(lb);
            lb->items[(size_t)i].sel = true;
            notify = true;
        }
    } else if (Extended(hwnd) && !keepOthers) {
        // A multiple selection list gets to neither branch: its cursor moves and the selection
        // stays.
        ClearAll(lb);
        // The anchor stays put while extending, so the range turns around it: from anchor 3,
        // moving to 6 selects 3 to 6, and then moving to 1 selects 1 to 3.
        if (extend) SelectRange(lb, lb->anchor, i, true);
        else {
            lb->items[(size_t)i].sel = true;
            lb->anchor = i;
        }
        notify = true;
    }
    // The list is in its final state before LN_SELECT goes out, so an owner that queries the
    // selection in reply gets the new one.
    ShowItem(hwnd, lb, i);
    if (notify) Notify(hwnd, LN_SELECT);
}

// The result is not limited to existing items: it can be -1 or lie past the last one, and callers
// must check or clamp it. With yTop 98, rows of 18 and top 2, y 97 and 80 give item 2 and y 79
// gives item 3. Above the area it is the item before top, which lets a drag scroll upwards.
LONG IndexAtY(HWND hwnd, ListBox *lb, LONG y) {
    RECTL a = ListArea(hwnd, lb);
    if (y >= a.yTop) return lb->top - 1;
    return lb->top + (a.yTop - 1 - y) / ItemHeight(hwnd, lb);
}

// Returns the index the item ended up at. A negative position that is not a sort code, or one past
// the end, appends.
LONG Insert(HWND hwnd, ListBox *lb, LONG where, const char *text) {
    Item it;
    it.text = text ? text : "";
    LONG n = (LONG)lb->items.size();
    LONG pos = where;
    // Goes before the first item that sorts after it, ignoring case, so equal texts keep their
    // order of arrival: "Bee" added ascending to "ant", "bee" lands at 2. The scan presumes that
    // the items are already in this order.
    if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
        pos = 0;
        while (pos < n) {
            int c = strcasecmp(lb->items[(size_t)pos].text.c_str(), it.text.c_str());
            if (where == LIT_SORTASCENDING ? c > 0 : c < 0) break;
            ++pos;
        }
    } else if (where < 0 || where > n) {
        pos = n;
    }
    // Must come before the insertion, which moves the text out of it.
    MeasureExtent(hwnd, lb, it.text);
    lb->items.insert(lb->items.begin() + pos, std::move(it));
    // A selected cursor item keeps the cursor when items go in before it.
    if (lb->cursor >= pos && n > 0 && lb->items[(size_t)lb->cursor + 1].sel) {
        lb->cursor++;
        if (lb->anchor >= pos) lb->anchor++;
    }
    Redraw(hwnd, lb);
    return pos;
}

// LSS_SUBSTRING wins over LSS_PREFIX, and with neither the whole text must match. An empty key
// therefore matches any item as a substring or prefix, but otherwise only an empty text. A text
// shorter than the prefix simply compares unequal.
bool Matches(const std::string &item, const std::string &key, USHORT flags) {
    // Folds the letters A to Z alone: 'A' is 65 and becomes 97, 'a'. Other characters are compared
    // as they are.
    auto lower = [](std::string s) {
        for (char &c : s) c = (char)((c >= 'A' && c <= 'Z') ? c + 32 : c);
        return s;
    };
    std::string a = (flags & LSS_CASESENSITIVE) ? item : lower(item);
    std::string b = (flags & LSS_CASESENSITIVE) ? key : lower(key);
    if (flags & LSS_SUBSTRING) return a.find(b) != std::string::npos;
    if (flags & LSS_PREFIX) return a.compare(0, b.size(), b) == 0;
    return a == b;
}

// Draws one row into rc. An owner-drawn row that the owner declines, or that has no owner, falls
// through to the normal text drawing.
void DrawItem(HWND hwnd, HPS hps, ListBox *lb, LONG i, const RECTL &rc) {
    const Item &it = lb->items[(size_t)i];
    bool focus = HasFocus(hwnd);
    LONG bg = PresColor(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, SYSCLR_ENTRYFIELD);
    LONG fg = (StyleOf(hwnd) & WS_DISABLED) ? SYSCLR_MENUDISABLEDTEXT
                                            : PresColor(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, SYSCLR_WINDOWTEXT);
    LONG hbg = PresColor(hwnd, PP_HILITEBACKGROUNDCOLOR, PP_HILITEBACKGROUNDCOLORINDEX, SYSCLR_HILITEBACKGROUND);
    LONG hfg = PresColor(hwnd, PP_HILITEFOREGROUNDCOLOR, PP_HILITEFOREGROUNDCOLORINDEX, SYSCLR_HILITEFOREGROUND);
    bool drawn = false;
    bool emphasis = it.sel;
    if (StyleOf(hwnd) & LS_OWNERDRAW) {
        OWNERITEM oi{};
        oi.hwnd = hwnd;
        oi.hps = hps;
        oi.fsState = it.sel;
        oi.fsStateOld = it.sel;
        oi.rclItem = rc;
        oi.idItem = i;
        oi.hItem = it.handle;
        // The background is laid first, so the owner starts from a clean row whatever was there
        // before.
        Fill(hps, rc, bg);
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        drawn = owner && WinSendMsg(owner, WM_DRAWITEM, MPFROMSHORT(IdOf(hwnd)), &oi);
        if (drawn) {
            PreparePS(hwnd, hps);
            // An owner that showed the selection itself clears fsState; if it is still set, the
            // list marks the row by inverting it.
            if (oi.fsState) WinInvertRect(hps, &rc);
        }
    }
    if (!drawn) {
        Fill(hps, rc, emphasis ? hbg : bg);
        // The text starts xOffset pixels further left, and the rectangle reaches 4000 past the row
        // so that it does not cut long texts. The clip rectangle set in Paint stops them at the
        // list area.
        RECTL tr{rc.xLeft + 2 - lb->xOffset, rc.yBottom, rc.xRight + 4000, rc.yTop};
        Text(hps, tr, it.text, emphasis ? hfg : fg, DT_LEFT | DT_VCENTER);
    }
    // Drawn last, since the fills and the owner would cover it.
    if (focus && i == lb->cursor) FocusRect(hps, rc);
}

void Paint(HWND hwnd) {
    RECTL r;
    HPS hps = BeginPaint(hwnd, r);
    if (!hps) return;
    ListBox *lb = Instance<ListBox>(hwnd);
    Fill(hps, r, PresColor(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, SYSCLR_ENTRYFIELD));
    Well(hps, r);
    if (lb) {
        RECTL a = ListArea(hwnd, lb);
        // Set after the border is drawn and before the rows: it keeps long texts and a partly
        // visible last row off the border and the scroll bars.
        GpiIntersectClipRectangle(hps, &a);
        LONG h = ItemHeight(hwnd, lb);
        LONG y = a.yTop;
        // Rows go downwards from yTop: with 98 and rows of 18, the first takes 80 to 98 and the
        // next 62 to 80. The loop also draws a last row that fits only in part.
        for (LONG i = lb->top; i < (LONG)lb->items.size() && y > a.yBottom; ++i, y -= h)
            DrawItem(hwnd, hps, lb, i, RECTL{a.xLeft, y - h, a.xRight, y});
    }
    WinEndPaint(hps);
}

MRESULT Char(HWND hwnd, ListBox *lb, MPARAM mp1, MPARAM mp2) {
    USHORT fs = SHORT1FROMMP(mp1);
    if (fs & KC_KEYUP) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    // vk stays 0 for a key without a virtual code, so the switch is passed over and the character
    // search gets its turn.
    USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0, ch = SHORT1FROMMP(mp2);
    bool shift = fs & KC_SHIFT, ctrl = fs & KC_CTRL;
    bool ext = Extended(hwnd);
    LONG vis = Visible(hwnd, lb), n = (LONG)lb->items.size();
    // Takes an unclamped index, as both branches limit it, and returns TRUE to report the key as
    // used.
    auto go = [&](LONG i) {
        // Ctrl in an extended list moves the cursor alone; Shift extends from the anchor.
        if (ext && ctrl && !shift) {
            lb->cursor = std::max<LONG>(0, std::min(i, n - 1));
            ShowItem(hwnd, lb, lb->cursor);
        } else {
            MoveTo(hwnd, lb, i, ext && shift, Multi(hwnd));
        }
        return (MRESULT)TRUE;
    };
    switch (vk) {
    case VK_UP: return go(lb->cursor - 1);
    case VK_DOWN: return go(lb->cursor + 1);
    // A page keeps one row of the old view in sight: with 5 visible rows the cursor moves by 4.
    case VK_PAGEUP: return go(lb->cursor - (vis - 1));
    case VK_PAGEDOWN: return go(lb->cursor + (vis - 1));
    case VK_HOME: return go(0);
    case VK_END: return go(n - 1);
    case VK_LEFT:
    case VK_RIGHT:
        if (lb->hscroll) {
            // May leave the valid range; Redraw brings it back.
            lb->xOffset += vk == VK_RIGHT ? 8 : -8;
            Redraw(hwnd, lb);
            return (MRESULT)TRUE;
        }
        break;
    case VK_SPACE:
        if (n && (Multi(hwnd) || ext)) {
            Item &it = lb->items[(size_t)lb->cursor];
            // Space toggles in a multiple list or with Ctrl; in an extended list without Ctrl it
            // leaves the cursor item as the only selected one.
            if (Multi(hwnd) || ctrl) it.sel = !it.sel;
            else {
                ClearAll(lb);
                it.sel = true;
            }
            // A later Shift move extends from here.
            lb->anchor = lb->cursor;
            Redraw(hwnd, lb);
            Notify(hwnd, LN_SELECT);
            return (MRESULT)TRUE;
        }
        break;
    case VK_ENTER:
    case VK_NEWLINE:
        Notify(hwnd, LN_ENTER);
        // The key still goes on after the notification, so default processing can pass it up.
        return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    }
    // Ctrl and Alt combinations are left to default processing, and so is the blank. The test of n
    // protects the modulo below.
    if (!vk && (fs & KC_CHAR) && !(fs & (KC_CTRL | KC_ALT)) && ch > ' ' && ch < 256 && n) {
        // A letter moves to the next item that starts with it.
        auto lower = [](int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
        // Starts after the cursor and tries the cursor item last, so repeating a letter cycles
        // through its items: with 5 items and the cursor at 3 the order is 4, 0, 1, 2, 3.
        for (LONG k = 1; k <= n; ++k) {
            LONG i = (lb->cursor + k) % n;
            const std::string &t = lb->items[(size_t)i].text;
            if (!t.empty() && lower((UCHAR)t[0]) == lower(ch)) return go(i);
        }
        return (MRESULT)TRUE;
    }
    return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
}

MRESULT ListProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    ListBox *lb = Instance<ListBox>(hwnd);
    // Covers messages that arrive before WM_CREATE has stored the instance or after WM_DESTROY has
    // cleared it.
    if (!lb && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CREATE: {
        lb = new ListBox;
        WinSetWindowPtr(hwnd, kInstanceWord, lb);
        // Both bars start without size; PlaceScrollBars gives them their place at WM_SIZE.
        lb->vscroll = WinCreateWindow(hwnd, WC_SCROLLBAR, "", WS_VISIBLE | SBS_VERT, 0, 0, 0, 0, hwnd, HWND_TOP,
                                      kVScrollId, nullptr, nullptr);
        if (StyleOf(hwnd) & LS_HORZSCROLL)
            lb->hscroll = WinCreateWindow(hwnd, WC_SCROLLBAR, "", WS_VISIBLE | SBS_HORZ, 0, 0, 0, 0, hwnd, HWND_TOP,
                                          kHScrollId, nullptr, nullptr);
        return nullptr;
    }
    case WM_DESTROY:
        // Cleared before the delete, so a later message finds no instance and goes to default
        // processing.
        WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
        delete lb;
        return nullptr;
    case WM_SIZE:
        PlaceScrollBars(hwnd, lb);
        Redraw(hwnd, lb);
        return nullptr;
    case WM_QUERYDLGCODE:
        return (MRESULT)0;
    case LM_QUERYITEMCOUNT:
        return MRFROMLONG((LONG)lb->items.size());
    case LM_INSERTITEM:
        // The cast to SHORT matters: the LIT_* codes are negative, and without it 0xFFFF would be
        // read as item 65535.
        return MRFROMLONG(Insert(hwnd, lb, (SHORT)SHORT1FROMMP(mp1), (const char *)mp2));
    case LM_INSERTMULTITEMS: {
        PLBOXINFO info = (PLBOXINFO)mp1;
        const char *const *texts = (const char *const *)mp2;
        if (!info || !texts) return MRFROMLONG(0);
        LONG where = info->lItemIndex;
        for (ULONG k = 0; k < info->ulItemCount; ++k) {
            LONG at = Insert(hwnd, lb, where, texts[k]);
            // With a real index the texts keep their array order: three texts at 2 land at 2, 3
            // and 4. A sort or append code stays as it is, so each text finds its own place.
            if (where >= 0) where = at + 1;
        }
        return MRFROMLONG((LONG)info->ulItemCount);
    }
    case LM_DELETEITEM: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        // An index out of range deletes nothing and returns the unchanged count.
        if (i < 0 || i >= (LONG)lb->items.size()) return MRFROMLONG((LONG)lb->items.size());
        lb->items.erase(lb->items.begin() + i);
        // Steps back when an earlier item went, or when the cursor stood on the last item and that
        // was deleted. With 3 items and the cursor at 2, deleting 0 or 2 moves it to 1.
        if (lb->cursor > i || lb->cursor >= (LONG)lb->items.size()) lb->cursor = std::max<LONG>(0, lb->cursor - 1);
        if (lb->anchor > i) lb->anchor--;
        Redraw(hwnd, lb);
        return MRFROMLONG((LONG)lb->items.size());
    }
    case LM_DELETEALL:
        lb->items.clear();
        lb->top = lb->cursor = lb->anchor = 0;
        lb->extent = 0;
        lb->xOffset = 0;
        Redraw(hwnd, lb);
        return (MRESULT)TRUE;
    case LM_SELECTITEM: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        bool on = SHORT1FROMMP(mp2) != 0;
        if (i == LIT_NONE) {
            ClearAll(lb);
            Redraw(hwnd, lb);
            return (MRESULT)TRUE;
        }
        if (i < 0 || i >= (LONG)lb->items.size()) return (MRESULT)FALSE;
        // Keeps a single selection list at one selected item at most.
        if (on && !Multi(hwnd) && !Extended(hwnd)) ClearAll(lb);
        bool was = lb->items[(size_t)i].sel;
        lb->items[(size_t)i].sel = on;
        if (on) {
            lb->cursor = i;
            lb->anchor = i;
            ShowItem(hwnd, lb, i);
        } else {
            Redraw(hwnd, lb);
        }
        // Selecting notifies even if the item was selected before; deselecting does so only on a
        // real change.
        if (was != on || on) Notify(hwnd, LN_SELECT);
        return (MRESULT)TRUE;
    }
    // Callers iterate by passing back the last result: with items 1 and 4 selected, LIT_FIRST
    // gives 1, 1 gives 4 and 4 gives LIT_NONE. LIT_CURSOR asks for the cursor item, selected or
    // not.
    case LM_QUERYSELECTION: {
        LONG from = (SHORT)SHORT1FROMMP(mp1);
        if (from == LIT_CURSOR) return MRFROMLONG(lb->items.empty() ? LIT_NONE : lb->cursor);
        LONG start = from == LIT_FIRST ? 0 : from + 1;
        for (LONG i = std::max<LONG>(start, 0); i < (LONG)lb->items.size(); ++i)
            if (lb->items[(size_t)i].sel) return MRFROMLONG(i);
        return MRFROMLONG(LIT_NONE);
    }
    case LM_SETITEMTEXT: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        if (i < 0 || i >= (LONG)lb->items.size()) return (MRESULT)FALSE;
        lb->items[(size_t)i].text = mp2 ? (const char *)mp2 : "";
        MeasureExtent(hwnd, lb, lb->items[(size_t)i].text);
        Redraw(hwnd, lb);
        return (MRESULT)TRUE;
    }
    case LM_QUERYITEMTEXTLENGTH: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        if (i < 0 || i >= (LONG)lb->items.size()) return MRFROMLONG(LIT_ERROR);
        return MRFROMLONG((LONG)lb->items[(size_t)i].text.size());
    }
    case LM_QUERYITEMTEXT: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        LONG cch = (SHORT)SHORT2FROMMP(mp1);
        char *buf = (char *)mp2;
        if (i < 0 || i >= (LONG)lb->items.size() || !buf || cch <= 0) {
            // A usable buffer receives an empty string even when the index is bad.
            if (buf && cch > 0) buf[0] = 0;
            return MRFROMLONG(0);
        }
        const std::string &t = lb->items[(size_t)i].text;
        // The buffer size includes the ending zero: "Letter" into 5 bytes copies "Lett" and
        // returns 4.
        size_t k = std::min<size_t>(t.size(), (size_t)cch - 1);
        std::memcpy(buf, t.data(), k);
        buf[k] = 0;
        return MRFROMLONG((LONG)k);
    }
    case LM_SETITEMHANDLE: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        if (i < 0 || i >= (LONG)lb->items.size()) return (MRESULT)FALSE;
        lb->items[(size_t)i].handle = (ULONG_PTR)mp2;
        return (MRESULT)TRUE;
    }
    case LM_QUERYITEMHANDLE: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        if (i < 0 || i >= (LONG)lb->items.size()) return nullptr;
        return (MRESULT)lb->items[(size_t)i].handle;
    }
    case LM_SEARCHSTRING: {
        USHORT flags = SHORT1FROMMP(mp1);
        LONG from = (SHORT)SHORT2FROMMP(mp1);
        LONG n = (LONG)lb->items.size();
        std::string key = mp2 ? (const char *)mp2 : "";
        if (from != LIT_FIRST && (from < 0 || from >= n)) return MRFROMLONG(LIT_ERROR);
        // From the item after `from` round to `from` itself; LIT_FIRST from the first item.
        LONG begin = from == LIT_FIRST ? 0 : from + 1;
        for (LONG k = 0; k < n; ++k) {
            // Starting from the last of 4 items makes begin 4, which the modulo turns into 0.
            LONG i = (begin + k) % n;
            if (Matches(lb->items[(size_t)i].text, key, flags)) return MRFROMLONG(i);
        }
        return MRFROMLONG(LIT_NONE);
    }
    case LM_SETTOPINDEX: {
        LONG old = lb->top;
        lb->top = (SHORT)SHORT1FROMMP(mp1);
        Redraw(hwnd, lb);
        // Compared after Redraw has clamped top, so a request that ends at the old position sends
        // nothing.
        if (lb->top != old) Notify(hwnd, LN_SCROLL);
        return (MRESULT)TRUE;
    }
    case LM_QUERYTOPINDEX:
        return MRFROMLONG(lb->items.empty() ? LIT_NONE : lb->top);
    case LM_SETITEMHEIGHT:
        // At least 1, because row counts and hit tests divide by it.
        lb->itemCy = std::max<LONG>(1, LONGFROMMP(mp1));
        Redraw(hwnd, lb);
        return (MRESULT)TRUE;
    case LM_SETITEMWIDTH:
        lb->extent = LONGFROMMP(mp1);
        Redraw(hwnd, lb);
        return (MRESULT)TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        USHORT cmd = SHORT2FROMMP(mp2);
        SHORT pos = (SHORT)SHORT1FROMMP(mp2);
        bool v = msg == WM_VSCROLL;
        LONG page = v ? Visible(hwnd, lb) - 1 : (ListArea(hwnd, lb).xRight - ListArea(hwnd, lb).xLeft) / 2;
        LONG step = v ? 1 : 8;
        // A reference, so the clamping in Redraw shows up in val and the comparison with old sees
        // the position really reached.
        LONG &val = v ? lb->top : lb->xOffset;
        LONG old = val;
        switch (cmd) {
        case SB_LINEUP: val -= step; break;
        case SB_LINEDOWN: val += step; break;
        // With one visible row page is 0; the minimum of 1 still lets a page command move.
        case SB_PAGEUP: val -= std::max<LONG>(page, 1); break;
        case SB_PAGEDOWN: val += std::max<LONG>(page, 1); break;
        case SB_SLIDERTRACK:
        case SB_SLIDERPOSITION: val = pos; break;
        default: return nullptr;
        }
        Redraw(hwnd, lb);
        if (val != old && v) Notify(hwnd, LN_SCROLL);
        return nullptr;
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        if (!WinIsWindowEnabled(hwnd)) return (MRESULT)TRUE;
        if (!HasFocus(hwnd)) WinSetFocus(HWND_DESKTOP, hwnd);
        LONG i = IndexAtY(hwnd, lb, MouseY(mp1));
        // A click above the rows or below the last item leaves the selection alone.
        if (i < 0 || i >= (LONG)lb->items.size()) return (MRESULT)TRUE;
        if (msg == WM_BUTTON1DBLCLK) {
            MoveTo(hwnd, lb, i, false, Multi(hwnd));
            Notify(hwnd, LN_ENTER);
            return (MRESULT)TRUE;
        }
        USHORT kc = SHORT2FROMMP(mp2);
        // Toggling clicks set cursor and anchor themselves and start no drag.
        if (Multi(hwnd) || (Extended(hwnd) && (kc & KC_CTRL))) {
            lb->items[(size_t)i].sel = !lb->items[(size_t)i].sel;
            lb->cursor = lb->anchor = i;
            Redraw(hwnd, lb);
            Notify(hwnd, LN_SELECT);
        } else {
            MoveTo(hwnd, lb, i, Extended(hwnd) && (kc & KC_SHIFT), false);
            // Without the capture the button release could go to another window, so no drag begins
            // then.
            if (WinSetCapture(HWND_DESKTOP, hwnd)) lb->dragging = true;
        }
        return (MRESULT)TRUE;
    }
    case WM_MOUSEMOVE:
        if (lb->dragging) {
            LONG i = IndexAtY(hwnd, lb, MouseY(mp1));
            // MoveTo clamps positions outside the list. An extended list extends from the anchor
            // set at button down, while a single one moves its selection along.
            if (i != lb->cursor) MoveTo(hwnd, lb, i, Extended(hwnd), false);
            return (MRESULT)TRUE;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
        if (lb->dragging) {
            lb->dragging = false;
            WinSetCapture(HWND_DESKTOP, 0);
        }
        return (MRESULT)TRUE;
    case WM_CHAR:
        return Char(hwnd, lb, mp1, mp2);
    case WM_SETFOCUS:
        Notify(hwnd, SHORT1FROMMP(mp2) ? LN_SETFOCUS : LN_KILLFOCUS);
        // The focus rectangle has to appear or go.
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_ENABLE:
    case WM_PRESPARAMCHANGED:
        // The font may have changed, so the row height is determined anew at its next use.
        lb->itemCy = 0;
        Redraw(hwnd, lb);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT:
        Paint(hwnd);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP ListBoxWindowProc() { return ListProc; }

}  // namespace pmctl

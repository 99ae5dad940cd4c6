// The menu control (WC_MENU): its items and their attributes, the MM_* messages, measuring and
// laying out menu bars (wrapped into rows when the bar is narrower than its items) and popup
// menus (columns, a check column and an accelerator column after "\t"), painting with owner-drawn
// and bitmap items, and the mouse and keyboard that bring a menu into menu mode.
#include <cstring>
#include <functional>

#include "menuint.h"

namespace pmctl {

// Declared outside the unnamed namespace so that PaintItem calls the function defined at the end
// with external linkage; a declaration inside would name a different function.
bool RectEmptyish(const RECTL &r);

namespace {

constexpr LONG kCheckCx = 16;     // check column of a popup (SBMP_MENUCHECK)
constexpr LONG kAttachCx = 16;    // submenu arrow column (SBMP_MENUATTACHED)
constexpr LONG kBarPadX = 8;      // space left and right of a menu bar text
constexpr LONG kPopupBorder = 2;
constexpr LONG kSeparatorCy = 8;
// Lies just below WM_USER, so it does not clash with messages that applications number from
// WM_USER upwards.
constexpr ULONG kFlushUpdate = WM_USER - 1;  // private: tell the owner the bar changed size

// "Copy\tCtrl+C" gives "Copy"; a text without a tab is returned whole.
std::string LeftPart(const std::string &t) {
    size_t tab = t.find('\t');
    return tab == std::string::npos ? t : t.substr(0, tab);
}
// The rest after the first tab, "Ctrl+C" for "Copy\tCtrl+C", or an empty string without one.
std::string AccelPart(const std::string &t) {
    size_t tab = t.find('\t');
    return tab == std::string::npos ? std::string() : t.substr(tab + 1);
}

LONG BgColor(HWND hwnd) { return PresColor(hwnd, PP_MENUBACKGROUNDCOLOR, PP_MENUBACKGROUNDCOLORINDEX, SYSCLR_MENU); }
LONG FgColor(HWND hwnd) { return PresColor(hwnd, PP_MENUFOREGROUNDCOLOR, PP_MENUFOREGROUNDCOLORINDEX, SYSCLR_MENUTEXT); }
LONG HiBg(HWND hwnd) { return PresColor(hwnd, PP_MENUHILITEBGNDCOLOR, PP_MENUHILITEBGNDCOLORINDEX, SYSCLR_MENUHILITEBGND); }
LONG HiFg(HWND hwnd) { return PresColor(hwnd, PP_MENUHILITEFGNDCOLOR, PP_MENUHILITEFGNDCOLORINDEX, SYSCLR_MENUHILITE); }
LONG DisFg(HWND hwnd) {
    return PresColor(hwnd, PP_MENUDISABLEDFGNDCOLOR, PP_MENUDISABLEDFGNDCOLORINDEX, SYSCLR_MENUDISABLEDTEXT);
}

bool IsSeparator(const MenuItemRec &it) { return it.style & (MIS_SEPARATOR | MIS_BUTTONSEPARATOR); }

// A handle value below 0x10000 is taken as a system bitmap number, a larger one as an HBITMAP. If
// the handle is 0 or the header query fails, cx and cy keep what the caller put in, which is why
// callers preset them.
bool BitmapSize(ULONG_PTR h, LONG &cx, LONG &cy) {
    if (h && h < 0x10000) return SysBitmapSize((ULONG)h, cx, cy);
    BITMAPINFOHEADER2 bih{};
    bih.cbFix = sizeof bih;
    if (!h || !GpiQueryBitmapInfoHeader((HBITMAP)h, &bih)) return false;
    cx = (LONG)bih.cx;
    cy = (LONG)bih.cy;
    return true;
}

// Measures every item's contents with the window's font (and the owner for owner-drawn ones).
void Measure(HWND hwnd, MenuRec *m) {
    HPS hps = WinGetPS(hwnd);
    PreparePS(hwnd, hps);
    // Used when there is no presentation space or its font gives no usable height.
    LONG lineCy = 14;
    FONTMETRICS fm;
    if (hps && GpiQueryFontMetrics(hps, sizeof fm, &fm) && fm.lMaxBaselineExt > 0) lineCy = fm.lMaxBaselineExt;
    bool bar = IsActionBar(hwnd);
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItemRec &it = m->items[i];
        it.cx = it.cy = 0;
        it.accelCx = 0;
        if (IsSeparator(it)) {
            // On a bar a separator has its own width and the height of a text item. In a popup it
            // has width 0, so it does not widen its column; LayoutPopup later stretches it across.
            it.cy = bar ? lineCy + 5 : kSeparatorCy;
            it.cx = bar ? 6 : 0;
        } else if (it.style & MIS_OWNERDRAW) {
            OWNERITEM oi{};
            oi.hwnd = hwnd;
            oi.hps = hps;
            oi.fsAttribute = it.attr;
            oi.fsAttributeOld = it.attr;
            oi.idItem = it.id;
            oi.hItem = it.hItem;
            // The owner may return the height or leave it in rclItem; a positive return value
            // wins. The width comes from rclItem alone, and negative sizes become 0.
            MRESULT h = SendToOwner(hwnd, WM_MEASUREITEM, MPFROMSHORT(IdOf(hwnd)), &oi);
            it.cy = LONGFROMMR(h);
            if (it.cy <= 0) it.cy = oi.rclItem.yTop - oi.rclItem.yBottom;
            it.cx = oi.rclItem.xRight - oi.rclItem.xLeft;
            if (it.cy < 0) it.cy = 0;
            if (it.cx < 0) it.cx = 0;
        } else if (it.style & MIS_BITMAP) {
            // Stands if BitmapSize cannot tell the size. With the margin of 2 on each side the
            // item is then 20 by 20.
            LONG bx = 16, by = 16;
            BitmapSize(it.hItem, bx, by);
            it.cx = bx + 4;
            it.cy = by + 4;
        } else {
            LONG lx = 0, ly = 0, ax = 0, ay = 0;
            TextExtent(hps, LeftPart(it.text), lx, ly, DT_MNEMONIC);
            TextExtent(hps, AccelPart(it.text), ax, ay);
            // Holds the width left of the tab only. The accelerator is kept apart in accelCx, so
            // that LayoutPopup can align both parts over a whole column.
            it.cx = lx;
            // A line height of 16 makes 21 on a bar and 20 in a popup.
            it.cy = lineCy + (bar ? 5 : 4);
            it.accelCx = ax;
        }
    }
    if (hps) WinReleasePS(hps);
    // Sizes are known now, but the rectangles are still old until a layout runs.
    m->measured = true;
}

// Lays a popup's items out in columns starting at (border, top - border); returns its size.
void LayoutPopup(MenuRec *m, LONG &outCx, LONG &outCy) {
    // A run of consecutive items, with last included. The widths are the maxima over its items and
    // cy is the sum of their heights.
    struct Col {
        size_t first, last;
        LONG textCx, accelCx, cy;
        bool cascade;
    };
    std::vector<Col> cols;
    Col c{0, 0, 0, 0, 0, false};
    bool any = false;
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItemRec &it = m->items[i];
        // The any flag keeps a break style on the very first item from producing an empty column
        // before it.
        if (any && (it.style & (MIS_BREAK | MIS_BREAKSEPARATOR))) {
            cols.push_back(c);
            c = Col{i, i, 0, 0, 0, false};
        }
        any = true;
        c.last = i;
        LONG accel = it.accelCx;
        // Owner-drawn and bitmap items stay out of the shared text width, so a wide picture does
        // not push the accelerators to the right.
        if (!(it.style & (MIS_OWNERDRAW | MIS_BITMAP))) c.textCx = std::max(c.textCx, it.cx);
        c.accelCx = std::max(c.accelCx, accel);
        c.cy += it.cy;
        if (it.sub) c.cascade = true;
    }
    if (any) cols.push_back(c);
    LONG x = kPopupBorder, maxCy = 0, totalCx = 0;
    std::vector<LONG> colCx;
    for (auto &col : cols) {
        // Text items share the check, text and accelerator columns; an owner-drawn or bitmap
        // item gets its own width with room for the check mark and the submenu arrow.
        LONG w = 0;
        for (size_t i = col.first; i <= col.last && i < m->items.size(); ++i) {
            const MenuItemRec &it = m->items[i];
            // For a text width of 60 and an accelerator width of 40 the column needs 16 + 60 + 56
            // + 16 + 4 = 152; without accelerators it is 96. An item with its own drawing asks for
            // its width plus 32.
            if (it.style & (MIS_OWNERDRAW | MIS_BITMAP))
                w = std::max(w, kCheckCx + it.cx + kAttachCx);
            else if (!IsSeparator(it))
                w = std::max(w, kCheckCx + col.textCx + (col.accelCx ? col.accelCx + 16 : 0) + kAttachCx + 4);
        }
        colCx.push_back(w);
        maxCy = std::max(maxCy, col.cy);
        totalCx += w;
    }
    // Neighbouring columns are 2 apart: widths of 152 and 96 make 152 + 96 + 4 + 2 = 254.
    outCx = totalCx + 2 * kPopupBorder + (cols.size() > 1 ? (LONG)(cols.size() - 1) * 2 : 0);
    outCy = maxCy + 2 * kPopupBorder;
    for (size_t k = 0; k < cols.size(); ++k) {
        // Items are stacked from the top edge downwards, so a shorter column leaves its gap at the
        // bottom.
        LONG y = outCy - kPopupBorder;
        for (size_t i = cols[k].first; i <= cols[k].last && i < m->items.size(); ++i) {
            MenuItemRec &it = m->items[i];
            // Each item gets the full column width, so the highlight and separator lines span the
            // column.
            it.rc = RECTL{x, y - it.cy, x + colCx[k], y};
            y -= it.cy;
        }
        x += colCx[k] + 2;
    }
    m->checkCx = kCheckCx;
    // Counted from the left edge of an item and taken from the first column: a text width of 60
    // gives 92.
    m->accelX = cols.empty() ? 0 : kCheckCx + cols[0].textCx + 16;
}

// Lays a menu bar out in rows within width cx, from the top; returns the height it needs.
LONG LayoutBar(MenuRec *m, LONG cx, LONG top, bool apply) {
    // With apply false the rows are only counted and the item rectangles stay untouched, which
    // lets MenuBarHeightFor try out a width.
    LONG x = 0, rowTop = top, rowCy = 0, used = 0;
    size_t rowStart = 0;
    // The row height is known only once its last item has been seen, so the vertical coordinates
    // are filled in here. Items of a row share its full height, even those that are lower
    // themselves.
    auto finishRow = [&](size_t end) {
        if (apply)
            for (size_t k = rowStart; k < end; ++k) {
                MenuItemRec &it = m->items[k];
                it.rc.yTop = rowTop;
                it.rc.yBottom = rowTop - rowCy;
            }
        used += rowCy;
        rowTop -= rowCy;
        rowStart = end;
        x = 0;
        rowCy = 0;
    };
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItemRec &it = m->items[i];
        // Plain texts get 8 on both sides, so a text of 30 takes 46; separators, bitmaps and
        // owner-drawn items bring their full width.
        LONG w = it.cx + ((it.style & (MIS_OWNERDRAW | MIS_BITMAP)) || IsSeparator(it) ? 0 : 2 * kBarPadX);
        // Three items of 40 in a width of 100 break before the third, as 80 + 40 exceeds 100. The
        // first item of a row is placed even if it is too wide, otherwise rows without items would
        // be closed.
        if (i > rowStart && ((it.style & (MIS_BREAK | MIS_BREAKSEPARATOR)) || x + w > cx)) finishRow(i);
        if (apply) {
            it.rc.xLeft = x;
            it.rc.xRight = x + w;
        }
        x += w;
        rowCy = std::max(rowCy, it.cy);
    }
    // Closes the last row; a menu without items skips this and returns 0.
    if (rowStart < m->items.size()) finishRow(m->items.size());
    return used;
}

void DrawCheck(HPS hps, const RECTL &r, LONG clr) { CheckMark(hps, r, clr); }

// Covers every second pixel, shifted by one from row to row, which gives a checkerboard that lets
// half of the picture below show through.
void Halftone(HPS hps, const RECTL &r, LONG clr) {
    for (LONG y = r.yBottom; y < r.yTop; ++y)
        for (LONG x = r.xLeft + ((y - r.yBottom) & 1); x < r.xRight; x += 2) Fill(hps, RECTL{x, y, x + 1, y + 1}, clr);
}

// Draws in layers: background, contents by the owner or the menu, then the marks and the submenu
// arrow on top. The rectangle must come from a Layout run before.
void PaintItem(HWND hwnd, HPS hps, MenuRec *m, size_t i, bool bar) {
    MenuItemRec &it = m->items[i];
    RECTL r = it.rc;
    if (RectEmptyish(r)) return;
    // Separators and static items do not light up, even with MIA_HILITED set.
    bool hilite = ((int)i == m->sel || (it.attr & MIA_HILITED)) && Selectable(it);
    bool disabled = it.attr & MIA_DISABLED;
    LONG bg = BgColor(hwnd);
    // The marks still to be drawn. An owner-drawn item may change this set, see below.
    USHORT emphasis = it.attr;
    if (IsSeparator(it)) {
        Fill(hps, r, bg);
        if (bar) {
            // A dark line beside a light one gives an engraved look; the popup case does the same
            // horizontally.
            LONG x = (r.xLeft + r.xRight) / 2;
            VLine(hps, x, r.yBottom + 2, r.yTop - 3, SYSCLR_BUTTONDARK);
            VLine(hps, x + 1, r.yBottom + 2, r.yTop - 3, SYSCLR_BUTTONLIGHT);
        } else {
            LONG y = (r.yBottom + r.yTop) / 2;
            HLine(hps, r.xLeft + 2, r.xRight - 3, y, SYSCLR_BUTTONDARK);
            HLine(hps, r.xLeft + 2, r.xRight - 3, y - 1, SYSCLR_BUTTONLIGHT);
        }
        return;
    }
    bool ownerDrew = false;
    if (it.style & MIS_OWNERDRAW) {
        // The owner draws the item in the part left of the menu's own columns.
        OWNERITEM oi{};
        oi.hwnd = hwnd;
        oi.hps = hps;
        oi.fsAttribute = (ULONG)it.attr | (hilite ? MIA_HILITED : 0);
        // Passes what was drawn last time, so the owner can tell what changed.
        oi.fsAttributeOld = it.drawnAttr;
        oi.rclItem = r;
        oi.idItem = it.id;
        oi.hItem = it.hItem;
        Fill(hps, r, bg);
        // If the owner returns 0, the item is drawn below like an ordinary one.
        ownerDrew = SendToOwner(hwnd, WM_DRAWITEM, MPFROMSHORT(IdOf(hwnd)), &oi) != nullptr;
        it.drawnAttr = (USHORT)((ULONG)it.attr | (hilite ? MIA_HILITED : 0));
        if (ownerDrew) {
            // The owner clears the bits of the states it has shown itself; for those still set,
            // such as the check mark, the frame or the highlight, the menu draws its own version.
            emphasis = (USHORT)oi.fsAttribute;
            PreparePS(hwnd, hps);  // the owner may have changed the PS
            hilite = emphasis & MIA_HILITED;
            if (hilite) WinInvertRect(hps, &r);
        }
    }
    if (!ownerDrew) {
        Fill(hps, r, hilite ? HiBg(hwnd) : bg);
        LONG fg = disabled ? DisFg(hwnd) : hilite ? HiFg(hwnd) : FgColor(hwnd);
        if (it.style & MIS_BITMAP) {
            LONG bx = 16, by = 16;
            BitmapSize(it.hItem, bx, by);
            RECTL br{0, 0, bx, by};
            // Centred on a bar. In a popup it follows the check column with the 2 pixels of margin
            // that Measure allowed for.
            LONG left = bar ? r.xLeft + (r.xRight - r.xLeft - bx) / 2 : r.xLeft + kCheckCx + 2;
            POINTL at{left, r.yBottom + (r.yTop - r.yBottom - by) / 2};
            // The same limit as in BitmapSize tells system bitmaps from real handles; the two
            // places must agree.
            if (it.hItem && it.hItem < 0x10000)
                DrawSysBitmap(hps, (ULONG)it.hItem, RECTL{at.x, at.y, at.x + bx, at.y + by}, fg);
            else if (it.hItem)
                WinDrawBitmap(hps, (HBITMAP)it.hItem, &br, &at, fg, bg, DBM_NORMAL);
        } else {
            RECTL tr = bar ? RECTL{r.xLeft + kBarPadX, r.yBottom, r.xRight - kBarPadX + 2, r.yTop}
                           : RECTL{r.xLeft + kCheckCx, r.yBottom, r.xRight - kAttachCx, r.yTop};
            Text(hps, tr, LeftPart(it.text), fg, DT_LEFT | DT_VCENTER | DT_MNEMONIC);
            std::string acc = AccelPart(it.text);
            if (!bar && !acc.empty()) {
                RECTL ar{r.xLeft + m->accelX, r.yBottom, r.xRight - kAttachCx, r.yTop};
                Text(hps, ar, acc, fg, DT_LEFT | DT_VCENTER);
            }
        }
        // Text shows its disabled state by colour, but a picture keeps its own colours and is
        // veiled with the background instead.
        if (disabled && (it.style & MIS_BITMAP)) Halftone(hps, Inset(r, 1), bg);
    }
    // On an owner-drawn item the highlight is an inversion and not the HiBg fill, so the normal
    // text colour is used for the marks.
    LONG markClr = hilite && !ownerDrew ? HiFg(hwnd) : FgColor(hwnd);
    if ((emphasis & MIA_CHECKED) && !bar) DrawCheck(hps, RECTL{r.xLeft, r.yBottom, r.xLeft + kCheckCx, r.yTop}, markClr);
    // A bar has no check column, so a checked item is framed there.
    if ((emphasis & MIA_CHECKED) && bar) Frame(hps, Inset(r, 1), markClr);
    if (emphasis & MIA_FRAMED) Frame(hps, r, FgColor(hwnd));
    if (ownerDrew && (emphasis & MIA_DISABLED)) Halftone(hps, Inset(r, 1), bg);
    if (it.sub && !bar) {
        RECTL ar{r.xRight - kAttachCx, r.yBottom, r.xRight - 2, r.yTop};
        if (HasCascade(hwnd, it)) {
            // A conditional cascade: the arrow sits on a small button of its own.
            RECTL btn{ar.xLeft + 1, r.yBottom + 2, ar.xRight, r.yTop - 2};
            Fill(hps, btn, SYSCLR_BUTTONMIDDLE);
            Edge(hps, btn, true);
            DrawArrow(hps, btn, Arrow::Right, SYSCLR_MENUTEXT);
        } else {
            DrawArrow(hps, ar, Arrow::Right, markClr);
        }
    }
}

void Paint(HWND hwnd) {
    RECTL r;
    HPS hps = BeginPaint(hwnd, r);
    if (!hps) return;
    MenuRec *m = MenuOf(hwnd);
    bool bar = IsActionBar(hwnd);
    Fill(hps, r, BgColor(hwnd));
    if (m) {
        // Changed only marks sizes and positions as stale; they are worked out here, before any
        // item is drawn.
        Layout(hwnd);
        for (size_t i = 0; i < m->items.size(); ++i) PaintItem(hwnd, hps, m, i, bar);
    }
    if (bar) {
        // This line uses the one extra pixel that MenuBarHeightFor adds: with one row of 21 the
        // bar is 22 high, the row covers 1 to 22 and the line lies at 0.
        if (!(StyleOf(hwnd) & MS_TITLEBUTTON)) HLine(hps, r.xLeft, r.xRight - 1, r.yBottom, SYSCLR_BUTTONDARK);
    } else {
        Edge(hps, r, true);
        RECTL in = Inset(r, 1);
        HLine(hps, in.xLeft + 1, in.xRight - 1, in.yBottom, SYSCLR_BUTTONDARK);
        VLine(hps, in.xRight - 1, in.yBottom, in.yTop - 2, SYSCLR_BUTTONDARK);
    }
    WinEndPaint(hps);
}

// Repaints after a change; a change that may alter sizes measures again.
void Changed(HWND hwnd, bool sizeMayChange) {
    MenuRec *m = MenuOf(hwnd);
    if (!m) return;
    if (sizeMayChange) {
        m->measured = false;
        // No window is -1 wide, so the next Layout cannot take the old positions for current.
        m->laidCx = -1;
        // A menu bar tells its owner (a frame or a toolbar) to fit it again, once.
        if (IsActionBar(hwnd) && !m->updatePending && WinQueryWindow(hwnd, QW_OWNER)) {
            // The flag and the posted message join a series of changes: filling a bar with ten
            // items in one go makes the owner fit it once, after the series. MenuProc clears the
            // flag when the message arrives.
            m->updatePending = true;
            WinPostMsg(hwnd, kFlushUpdate, nullptr, nullptr);
        }
    }
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Looks at this menu alone, not at submenus, and returns the first match or -1.
int IndexOfId(MenuRec *m, USHORT id) {
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].id == id) return (int)i;
    return -1;
}

// Making this menu the owner gives the submenu its way up for messages and ties its lifetime to
// this menu, see WM_DESTROY. The window id lets the submenu be known by its item.
void AdoptSubmenu(HWND hwnd, MenuItemRec &it) {
    if (!it.sub || !WinIsWindow(0, it.sub)) return;
    WinSetOwner(it.sub, hwnd);
    WinSetWindowUShort(it.sub, QWS_ID, it.id);
}

// Returns the position taken, or MIT_ERROR if the window has no menu record or no item is given.
MRESULT InsertItem(HWND hwnd, const MENUITEM *mi, const char *text) {
    MenuRec *m = MenuOf(hwnd);
    if (!m || !mi) return MRFROMLONG(MIT_ERROR);
    MenuItemRec it;
    it.style = mi->afStyle;
    it.attr = mi->afAttribute;
    it.id = mi->id;
    // A window handle given without MIS_SUBMENU is ignored.
    it.sub = (mi->afStyle & MIS_SUBMENU) ? mi->hwndSubMenu : 0;
    it.hItem = mi->hItem;
    if (text && !(mi->afStyle & (MIS_BITMAP | MIS_SEPARATOR))) it.text = text;
    LONG pos = mi->iPosition;
    // A negative position or one past the end appends.
    if (pos < 0 || pos > (LONG)m->items.size()) pos = (LONG)m->items.size();
    // Done while it still holds the data, as the insertion moves it into the vector.
    AdoptSubmenu(hwnd, it);
    m->items.insert(m->items.begin() + pos, std::move(it));
    // The same item stays selected. Without a selection sel is -1, which is below any position and
    // so stays.
    if (m->sel >= pos) m->sel++;
    Changed(hwnd, true);
    return MRFROMLONG(pos);
}

// Removes an item; its submenu window is destroyed when destroySub.
MRESULT RemoveItem(HWND hwnd, USHORT id, bool fSub, bool destroySub) {
    HWND holder = 0;
    int idx = -1;
    // When no item has this id nothing changes, and the count is returned as after a removal.
    if (!FindItem(hwnd, id, fSub, &holder, &idx)) return MRFROMLONG((LONG)(MenuOf(hwnd) ? MenuOf(hwnd)->items.size() : 0));
    // With fSub the item may sit in a submenu, so everything below works on the menu that holds it
    // and not on hwnd.
    MenuRec *m = MenuOf(holder);
    HWND sub = m->items[(size_t)idx].sub;
    // The submenu has to leave menu mode while its item still exists.
    if (sub && InMenuMode(sub)) EndMenuMode(sub, false);
    m->items.erase(m->items.begin() + idx);
    // Removing the selected item leaves no selection; removing an earlier one shifts the index
    // along.
    if (m->sel == idx) m->sel = -1;
    else if (m->sel > idx) m->sel--;
    if (m->hasDefault && m->defaultId == id) m->hasDefault = false;
    Changed(holder, true);
    // The item is gone from the vector by now, so nothing in this menu refers to the window while
    // it is destroyed.
    if (sub && destroySub) WinDestroyWindow(sub);
    // Fetched anew, because the destruction sends messages that may run other code. The count
    // returned is that of hwnd, even if the item came from a submenu.
    MenuRec *me = MenuOf(hwnd);
    return MRFROMLONG(me ? (LONG)me->items.size() : 0);
}

MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE: {
        auto *m = new MenuRec;
        WinSetWindowPtr(hwnd, kInstanceWord, m);
        // The create data, if given, is a menu template; the record is stored first so that
        // filling the menu can find it.
        if (mp1) FillFromTemplate(hwnd, (const BYTE *)mp1, 0xffff);
        return nullptr;
    }
    case WM_DESTROY: {
        // Called while the record can still be reached through the window.
        MenuGoing(hwnd);
        MenuRec *m = MenuOf(hwnd);
        // From here MenuOf returns null for this window, so messages caused by destroying the
        // submenus do not touch the record being taken apart.
        WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
        if (m) {
            // A submenu that has been given another owner in the meantime is left alone.
            for (auto &it : m->items)
                if (it.sub && WinQueryWindow(it.sub, QW_OWNER) == hwnd) WinDestroyWindow(it.sub);
            delete m;
        }
        return nullptr;
    }
    case WM_PAINT:
        Paint(hwnd);
        return nullptr;
    case WM_SIZE:
        // The row breaks depend on the width, so the positions are worked out again at the next
        // use.
        if (MenuRec *m = MenuOf(hwnd)) m->laidCx = -1;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_ADJUSTWINDOWPOS: {
        // A menu bar given a width takes the height its rows need.
        PSWP swp = (PSWP)mp1;
        // Changes the requested position in place, so the owner sets a width and the height
        // follows.
        if (swp && (swp->fl & SWP_SIZE) && IsActionBar(hwnd) && swp->cx > 0) swp->cy = MenuBarHeightFor(hwnd, swp->cx);
        return nullptr;
    }
    case WM_PRESPARAMCHANGED:
        Changed(hwnd, true);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SYSCOLORCHANGE:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_QUERYDLGCODE:
        return (MRESULT)DLGC_MENU;
    case WM_QUERYCONVERTPOS:
        return (MRESULT)QCP_NOCONVERT;
    case kFlushUpdate: {
        MenuRec *m = MenuOf(hwnd);
        if (!m || !m->updatePending) return nullptr;
        // Cleared before the owner is told, so a change made during WM_UPDATEFRAME can post a new
        // request.
        m->updatePending = false;
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        if (owner) WinSendMsg(owner, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), nullptr);
        return nullptr;
    }

    // ---- Items ----------------------------------------------------------------------------
    case MM_INSERTITEM:
        return InsertItem(hwnd, (const MENUITEM *)mp1, (const char *)mp2);
    // Deleting and removing differ in the submenu window alone: deleting destroys it, removing
    // leaves it for the caller to use again.
    case MM_DELETEITEM:
        return RemoveItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, true);
    case MM_REMOVEITEM:
        return RemoveItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, false);
    case MM_QUERYITEM: {
        HWND holder;
        int idx;
        MenuItemRec *it = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder, &idx);
        PMENUITEM out = (PMENUITEM)mp2;
        if (!it || !out) return (MRESULT)FALSE;
        // The index within the menu that holds the item, which may be a submenu of hwnd.
        out->iPosition = (SHORT)idx;
        out->afStyle = it->style;
        out->afAttribute = it->attr;
        out->id = it->id;
        out->hwndSubMenu = it->sub;
        out->hItem = it->hItem;
        return (MRESULT)TRUE;
    }
    case MM_SETITEM: {
        const MENUITEM *mi = (const MENUITEM *)mp2;
        if (!mi) return (MRESULT)FALSE;
        HWND holder;
        int idx;
        // The item is found by the id inside the structure. Its id, text and position stay as they
        // are; style, attributes, submenu and handle are replaced.
        MenuItemRec *it = FindItem(hwnd, mi->id, SHORT2FROMMP(mp1) != 0, &holder, &idx);
        if (!it) return (MRESULT)FALSE;
        HWND oldSub = it->sub;
        it->style = mi->afStyle;
        it->attr = mi->afAttribute;
        it->sub = (mi->afStyle & MIS_SUBMENU) ? mi->hwndSubMenu : 0;
        it->hItem = mi->hItem;
        if (oldSub != it->sub) AdoptSubmenu(holder, *it);
        Changed(holder, true);
        return (MRESULT)TRUE;
    }
    case MM_QUERYITEMCOUNT: {
        MenuRec *m = MenuOf(hwnd);
        return MRFROMLONG(m ? (LONG)m->items.size() : 0);
    }
    case MM_ITEMIDFROMPOSITION: {
        MenuRec *m = MenuOf(hwnd);
        LONG pos = (SHORT)SHORT1FROMMP(mp1);
        // The index is checked as a signed number, so 0xFFFF is refused as -1.
        if (!m || pos < 0 || pos >= (LONG)m->items.size()) return MRFROMLONG(MIT_ERROR);
        return MRFROMLONG(m->items[(size_t)pos].id);
    }
    case MM_ITEMPOSITIONFROMID: {
        HWND holder;
        int idx;
        if (!FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder, &idx)) return MRFROMLONG(MIT_NONE);
        return MRFROMLONG(idx);
    }
    case MM_QUERYITEMTEXTLENGTH:
    case MM_QUERYITEMTEXT: {
        HWND holder;
        int idx;
        // Texts are looked up in submenus too, whatever the caller passes, because the high word
        // of mp1 holds the buffer size here.
        MenuItemRec *it = FindItem(hwnd, SHORT1FROMMP(mp1), true, &holder, &idx);
        if (!it) return nullptr;
        if (msg == MM_QUERYITEMTEXTLENGTH) return MRFROMLONG((LONG)it->text.size());
        LONG cch = (SHORT)SHORT2FROMMP(mp1);
        char *buf = (char *)mp2;
        if (!buf || cch <= 0) return nullptr;
        // Leaves room for the ending zero: a text of 6 characters and a buffer of 5 give 4
        // characters and the return value 4.
        size_t n = std::min<size_t>(it->text.size(), (size_t)cch - 1);
        std::memcpy(buf, it->text.data(), n);
        buf[n] = 0;
        return MRFROMLONG((LONG)n);
    }
    case MM_SETITEMTEXT: {
        HWND holder;
        int idx;
        MenuItemRec *it = FindItem(hwnd, SHORT1FROMMP(mp1), true, &holder, &idx);
        if (!it) return (MRESULT)FALSE;
        it->text = mp2 ? (const char *)mp2 : "";
        // A new text can change the width of the item, so the menu is measured again.
        Changed(holder, true);
        return (MRESULT)TRUE;
    }
    case MM_SETITEMHANDLE: {
        HWND holder;
        int idx;
        MenuItemRec *it = FindItem(hwnd, SHORT1FROMMP(mp1), true, &holder, &idx);
        if (!it) return (MRESULT)FALSE;
        it->hItem = (ULONG_PTR)mp2;
        Changed(holder, true);
        return (MRESULT)TRUE;
    }
    case MM_QUERYITEMATTR: {
        HWND holder;
        int idx;
        MenuItemRec *it = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder, &idx);
        if (!it) return nullptr;
        MenuRec *m = MenuOf(holder);
        USHORT attr = it->attr;
        // The selection lives in sel and not in the attribute bits, so it is added for the answer.
        if (m && m->sel == idx) attr |= MIA_HILITED;
        return MRFROMSHORT(attr & SHORT1FROMMP(mp2));
    }
    case MM_SETITEMATTR: {
        HWND holder;
        int idx;
        MenuItemRec *it = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder, &idx);
        if (!it) return (MRESULT)FALSE;
        USHORT mask = SHORT1FROMMP(mp2), data = SHORT2FROMMP(mp2);
        // Bits outside the mask survive: attributes 0110 with mask 0011 and data 0001 become 0101.
        it->attr = (USHORT)((it->attr & ~mask) | (data & mask));
        // Attributes do not affect the size, so a repaint is enough.
        Changed(holder, false);
        return (MRESULT)TRUE;
    }
    case MM_ISITEMVALID: {
        // An item can be chosen when it and every item above it on the way down are enabled.
        USHORT id = SHORT1FROMMP(mp1);
        bool fSub = SHORT2FROMMP(mp1) != 0;
        // Items are tried in order, and a submenu below a disabled item is not entered. The depth
        // limit ends the search should menus contain each other.
        std::function<bool(HWND, int)> walk = [&](HWND menu, int depth) -> bool {
            MenuRec *m = MenuOf(menu);
            if (!m || depth > 16) return false;
            for (auto &it : m->items) {
                if (it.id == id) return Selectable(it) && !(it.attr & MIA_DISABLED);
                if (fSub && it.sub && !(it.attr & MIA_DISABLED) && walk(it.sub, depth + 1)) return true;
            }
            return false;
        };
        return (MRESULT)(uintptr_t)(walk(hwnd, 0) ? TRUE : FALSE);
    }
    case MM_QUERYITEMRECT: {
        HWND holder;
        int idx;
        MenuItemRec *it = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder, &idx);
        if (!it || !mp2) return (MRESULT)FALSE;
        // The stored rectangle may be stale after a change or a new size. The result is in the
        // coordinates of the menu that holds the item.
        Layout(holder);
        // Fetched again because Layout may ask the owner for sizes, and the owner's code could
        // change the items meanwhile.
        it = &MenuOf(holder)->items[(size_t)idx];
        *(PRECTL)mp2 = it->rc;
        return (MRESULT)TRUE;
    }
    case MM_SELECTITEM: {
        SHORT id = (SHORT)SHORT1FROMMP(mp1);
        bool fSub = SHORT2FROMMP(mp1) != 0;
        if (id == MIT_NONE) {
            // Clearing the selection sends no WM_MENUSELECT. With fSub the same message goes to
            // the submenus, which pass it on to theirs.
            SelectIndex(hwnd, -1, false);
            if (fSub)
                if (MenuRec *m = MenuOf(hwnd))
                    for (auto &it : m->items)
                        if (it.sub) WinSendMsg(it.sub, MM_SELECTITEM, mp1, mp2);
            return (MRESULT)TRUE;
        }
        HWND holder;
        int idx;
        if (!FindItem(hwnd, (USHORT)id, fSub, &holder, &idx)) return (MRESULT)FALSE;
        SelectIndex(holder, idx, true);
        return (MRESULT)TRUE;
    }
    case MM_QUERYSELITEMID: {
        MenuRec *m = MenuOf(hwnd);
        if (!m || m->sel < 0 || m->sel >= (int)m->items.size()) return MRFROMLONG(MIT_NONE);
        const MenuItemRec &it = m->items[(size_t)m->sel];
        // Goes down only into a submenu that is in menu mode; if nothing is selected there, the
        // item that leads to it is the answer.
        if (SHORT2FROMMP(mp1) && it.sub && InMenuMode(it.sub)) {
            LONG deeper = LONGFROMMR(WinSendMsg(it.sub, MM_QUERYSELITEMID, mp1, nullptr));
            if (deeper != MIT_NONE) return MRFROMLONG(deeper);
        }
        return MRFROMLONG(it.id);
    }
    case MM_QUERYDEFAULTITEMID: {
        MenuRec *m = MenuOf(hwnd);
        return MRFROMLONG(m && m->hasDefault ? m->defaultId : 0);
    }
    case MM_SETDEFAULTITEMID: {
        MenuRec *m = MenuOf(hwnd);
        if (!m) return (MRESULT)FALSE;
        // The default must be an item of this menu itself; ids that occur in submenus only are
        // refused.
        int idx = IndexOfId(m, SHORT1FROMMP(mp1));
        if (idx < 0) return (MRESULT)FALSE;
        m->defaultId = SHORT1FROMMP(mp1);
        m->hasDefault = true;
        m->items[(size_t)idx].attr |= MIA_CHECKED;  // the default shows its mark
        Changed(hwnd, false);
        return (MRESULT)TRUE;
    }
    case MM_STARTMENUMODE:
        // A second menu mode is not started while one runs, yet the message still returns TRUE.
        if (!MenuModeActive()) RunMenuMode(hwnd, -1, SHORT1FROMMP(mp1) != 0, false, PU_KEYBOARD | PU_MOUSEBUTTON1);
        return (MRESULT)TRUE;
    case MM_ENDMENUMODE:
        if (InMenuMode(hwnd)) EndMenuMode(hwnd, SHORT1FROMMP(mp1) != 0);
        return (MRESULT)TRUE;

    // ---- Input ----------------------------------------------------------------------------
    case WM_CHAR:
        if (InMenuMode(hwnd)) return MenuModeChar(hwnd, mp1, mp2);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_TRANSLATEACCEL:
        if (MenuModeActive()) return (MRESULT)FALSE;  // no accelerators while a menu is up
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON2DOWN:
    case WM_BUTTON2UP:
    case WM_BUTTON3DOWN:
    case WM_BUTTON3UP:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DBLCLK:
        // While a menu is up, the mouse belongs to menu mode, whichever menu window gets the
        // message.
        if (MenuModeActive()) return MenuModeMouse(hwnd, msg, mp1, mp2);
        if (msg == WM_BUTTON1DOWN || msg == WM_BUTTON1DBLCLK) {
            int idx = ItemAt(hwnd, MouseX(mp1), MouseY(mp1));
            MenuRec *m = MenuOf(hwnd);
            if (m && idx >= 0 && Selectable(m->items[(size_t)idx])) {
                HWND top = hwnd;
                // Climbs to the window directly below the desktop, the one that can be activated.
                for (HWND p = WinQueryWindow(top, QW_PARENT); p && p != HWND_DESKTOP && p != HWND_OBJECT;
                     p = WinQueryWindow(top, QW_PARENT))
                    top = p;
                // Activation comes before menu mode, as RunMenuMode takes over from there with the
                // clicked item.
                if (top != hwnd && WinQueryActiveWindow(HWND_DESKTOP) != top) WinSetActiveWindow(HWND_DESKTOP, top);
                RunMenuMode(hwnd, idx, true, true, PU_KEYBOARD | PU_MOUSEBUTTON1);
            }
            return (MRESULT)TRUE;
        }
        if (msg == WM_MOUSEMOVE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
        return (MRESULT)TRUE;

    // ---- What a submenu reports goes up to the menu's own owner ---------------------------
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_HELP:
    case WM_INITMENU:
    case WM_MENUSELECT:
    case WM_MENUEND:
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
    case WM_NEXTMENU:
    case WM_CONTROLPOINTER: {
        // A submenu is owned by the menu above it, so a message climbs one menu at a time until it
        // reaches the owner of the topmost one.
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        if (owner && owner != HWND_DESKTOP && owner != HWND_OBJECT) return WinSendMsg(owner, msg, mp1, mp2);
        // With nobody to ask, the proposed pointer is returned and so stays in use.
        if (msg == WM_CONTROLPOINTER) return mp2;
        return nullptr;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// Returns null for a window of another class, and for a menu whose record is not there yet or
// already gone, so callers check before use.
MenuRec *MenuOf(HWND hwnd) {
    if (!IsMenu(hwnd)) return nullptr;
    return Instance<MenuRec>(hwnd);
}

bool IsMenu(HWND hwnd) {
    char cls[16];
    if (!WinQueryClassName(hwnd, sizeof cls, cls)) return false;
    // "#4" is the name under which the system class WC_MENU is reported.
    return std::strcmp(cls, "#4") == 0;
}

bool IsActionBar(HWND hwnd) { return (StyleOf(hwnd) & MS_ACTIONBAR) != 0; }

// Disabled items count as selectable: they can be highlighted but not chosen. MM_ISITEMVALID adds
// the test for MIA_DISABLED.
bool Selectable(const MenuItemRec &it) {
    return !(it.style & (MIS_SEPARATOR | MIS_BUTTONSEPARATOR | MIS_STATIC));
}

// The window check comes last and guards against a submenu that was destroyed while its item still
// names it.
bool HasCascade(HWND, const MenuItemRec &it) {
    return it.sub && (StyleOf(it.sub) & MS_CONDITIONALCASCADE) && WinIsWindow(0, it.sub);
}

// "E~xit" gives 'x', in the case it is written in. The search stops at the tab, so a tilde in the
// accelerator part does not count, and a tilde at the very end marks nothing.
char MnemonicOf(const std::string &text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\t') break;
        if (text[i] == '~' && text[i + 1] != '~') return text[i + 1];
    }
    return 0;
}

// Waits for the owner's answer. A menu without an owner, or owned by the desktop or object window,
// gets null, which callers read as not handled.
MRESULT SendToOwner(HWND hwndMenu, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND owner = WinQueryWindow(hwndMenu, QW_OWNER);
    if (!owner || owner == HWND_DESKTOP || owner == HWND_OBJECT) return nullptr;
    return WinSendMsg(owner, msg, mp1, mp2);
}

// Like SendToOwner but without waiting: the owner handles the message later, when it reads its
// queue.
void PostToOwner(HWND hwndMenu, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND owner = WinQueryWindow(hwndMenu, QW_OWNER);
    if (owner && owner != HWND_DESKTOP && owner != HWND_OBJECT) WinPostMsg(owner, msg, mp1, mp2);
}

// Searches the whole level before going into submenus, so an item of this menu wins over one with
// the same id further down. The pointer is good until the item vector of its menu changes. If
// nothing is found, pMenu and pIndex are not written.
MenuItemRec *FindItem(HWND hwnd, USHORT id, bool fSub, HWND *pMenu, int *pIndex) {
    std::function<MenuItemRec *(HWND, int)> walk = [&](HWND menu, int depth) -> MenuItemRec * {
        MenuRec *m = MenuOf(menu);
        // The depth limit keeps menus that contain each other from recursing without end.
        if (!m || depth > 16) return nullptr;
        for (size_t i = 0; i < m->items.size(); ++i) {
            if (m->items[i].id == id) {
                if (pMenu) *pMenu = menu;
                if (pIndex) *pIndex = (int)i;
                return &m->items[i];
            }
        }
        if (fSub)
            for (size_t i = 0; i < m->items.size(); ++i)
                if (m->items[i].sub)
                    if (MenuItemRec *r = walk(m->items[i].sub, depth + 1)) return r;
        return nullptr;
    };
    return walk(hwnd, 0);
}

// The size a popup wants for its items. The calculation also overwrites the item rectangles for a
// window of just that size, so laidCx is reset and Layout places them again for the real one.
void NaturalSize(HWND hwnd, LONG &cx, LONG &cy) {
    MenuRec *m = MenuOf(hwnd);
    cx = cy = 0;
    if (!m) return;
    if (!m->measured) Measure(hwnd, m);
    LayoutPopup(m, cx, cy);
    m->natCx = cx;
    m->natCy = cy;
    m->laidCx = -1;
}

void Layout(HWND hwnd) {
    MenuRec *m = MenuOf(hwnd);
    if (!m) return;
    SWP swp;
    WinQueryWindowPos(hwnd, &swp);
    // The positions hold as long as the window size and the measured items are the same, so
    // painting and hit tests can call this freely.
    if (m->measured && m->laidCx == swp.cx && m->laidCy == swp.cy) return;
    if (!m->measured) Measure(hwnd, m);
    if (IsActionBar(hwnd)) {
        LayoutBar(m, std::max<LONG>(swp.cx, 1), swp.cy, true);
    } else {
        LONG cx, cy;
        LayoutPopup(m, cx, cy);
        // Shown larger than its natural size, the items keep to the top.
        LONG dy = swp.cy - cy;
        for (auto &it : m->items) {
            it.rc.yBottom += dy;
            it.rc.yTop += dy;
        }
    }
    m->laidCx = swp.cx;
    m->laidCy = swp.cy;
}

LONG MenuBarHeightFor(HWND hwndMenu, LONG cx) {
    MenuRec *m = MenuOf(hwndMenu);
    if (!m) return 0;
    if (!m->measured) Measure(hwndMenu, m);
    LONG h = LayoutBar(m, std::max<LONG>(cx, 1), 0, false);
    // An empty bar still gets the system menu height: the 1 taken off here is added again below.
    if (h == 0) h = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU) - 1;
    m->laidCx = -1;
    // One more pixel for the line that Paint draws along the bottom.
    return h + 1;
}

// Returns the item under a point in window coordinates, or -1. Separators and static items are
// found as well, so callers that want to select must test Selectable.
int ItemAt(HWND hwnd, LONG x, LONG y) {
    MenuRec *m = MenuOf(hwnd);
    if (!m) return -1;
    Layout(hwnd);
    for (size_t i = 0; i < m->items.size(); ++i)
        if (Contains(m->items[i].rc, x, y)) return (int)i;
    return -1;
}

void SelectIndex(HWND hwnd, int index, bool notify) {
    MenuRec *m = MenuOf(hwnd);
    if (!m) return;
    // An index past the end clears the selection instead of being stored.
    if (index >= (int)m->items.size()) index = -1;
    // Selecting the same item again neither repaints nor tells the owner twice, which matters
    // while the mouse moves within an item.
    if (m->sel == index) return;
    m->sel = index;
    WinInvalidateRect(hwnd, nullptr, FALSE);
    // Sent after sel is stored, so an owner that queries the selection in reply gets the new item.
    if (notify && index >= 0) SendToOwner(hwnd, WM_MENUSELECT, MPFROM2SHORT(m->items[(size_t)index].id, FALSE), (MPARAM)(uintptr_t)hwnd);
}

// True also for rectangles with swapped edges, not only for those without width or height.
bool RectEmptyish(const RECTL &r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

PFNWP MenuWindowProc() { return MenuProc; }

}  // namespace pmctl

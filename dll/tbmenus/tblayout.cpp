// Toolbar layout: measuring buttons, sizing the item menu so that the menu's own line
// breaking makes a row, a column or a matrix, scrolling it inside the clipping client, and
// painting buttons, spacers and the client.
#include <algorithm>
#include <cstring>

#include "tbint.h"

namespace tbm {

namespace {

// MeasureToolbarItems and MeasureOwnerItem must use the same value, or the menu would break its
// lines elsewhere than SizeToolbarMenu reckoned.
constexpr LONG kSpacer = 8;

// The extent is asked for in a presentation space of the item menu when there is one, since
// RelayoutToolbar sets the toolbar font on that window. A null or empty title yields 0 by 0.
void TitleExtent(ToolbarInstance *inst, const char *title, LONG &cx, LONG &cy) {
    cx = cy = 0;
    if (!title || !*title) return;
    HPS hps = WinGetPS(inst->itemMenu ? inst->itemMenu : HWND_DESKTOP);
    RECTL r{0, 0, 0x7FFF, 0x7FFF};
    WinDrawText(hps, -1, title, &r, 0, 0, DT_QUERYEXTENT | DT_CENTER | DT_MNEMONIC);
    WinReleasePS(hps);
    cx = r.xRight - r.xLeft + 2;
    cy = r.yTop - r.yBottom;
}

// Tells whether scrolling runs up and down. BuildToolbarLayout makes the same test when it picks
// the scroll bar's direction, and the two must agree.
bool Vertical(ToolbarInstance *inst) {
    ULONG ws = WindowStyleOf(inst);
    return (ws & TBS_VERTICAL) || ((ws & TBS_MATRIX) && (ws & TBS_FIXEDHEIGHT));
}

LONG ItemCount(ToolbarInstance *inst) {
    return inst->itemMenu ? LONGFROMMR(WinSendMsg(inst->itemMenu, MM_QUERYITEMCOUNT, 0, 0)) : 0;
}

// The out item is filled for plain items too, but the record comes back just for owner-drawn ones,
// whose hItem holds a TBMItem pointer. If the query fails, out is left as it was.
const TBMItem *ItemAt(HWND menu, LONG pos, MENUITEM *out = nullptr) {
    USHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
    MENUITEM mi{};
    if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) return nullptr;
    if (out) *out = mi;
    return (mi.afStyle & MIS_OWNERDRAW) ? reinterpret_cast<const TBMItem *>(mi.hItem) : nullptr;
}

// Bottom and right are filled last, so the corners they share with the left and top edges take
// their colour.
void Edge3D(HPS hps, const RECTL &r, bool depressed) {
    LONG hi = depressed ? SYSCLR_BUTTONDARK : SYSCLR_BUTTONLIGHT;
    LONG lo = depressed ? SYSCLR_BUTTONLIGHT : SYSCLR_BUTTONDARK;
    RECTL top{r.xLeft, r.yTop - 1, r.xRight, r.yTop};
    RECTL left{r.xLeft, r.yBottom, r.xLeft + 1, r.yTop};
    RECTL bottom{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1};
    RECTL right{r.xRight - 1, r.yBottom, r.xRight, r.yTop};
    WinFillRect(hps, &top, hi);
    WinFillRect(hps, &left, hi);
    WinFillRect(hps, &bottom, lo);
    WinFillRect(hps, &right, lo);
}

void SetRange(HWND sb, LONG pos, LONG last, LONG visible, LONG total) {
    // Negative values are cut to 0 before the cast to 16 bits; -1 would otherwise arrive as 65535.
    WinSendMsg(sb, SBM_SETSCROLLBAR, MPFROMLONG(pos), MPFROM2SHORT(0, (USHORT)std::max<LONG>(0, last)));
    WinSendMsg(sb, SBM_SETTHUMBSIZE, MPFROM2SHORT((USHORT)std::max<LONG>(0, visible), (USHORT)std::max<LONG>(1, total)), 0);
}

SWP PosOf(HWND hwnd) {
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    return swp;
}

}  // namespace

ULONG WindowStyleOf(ToolbarInstance *inst) { return WinQueryWindowULong(inst->toolbar, QWL_STYLE); }

// A fixed cell is taken as it is; otherwise the bitmap gets 6 pels more each way. With a title the
// widths compete and the heights add up: a 32 by 32 bitmap and a title extent of 40 by 14 give
// max(38, 44) = 44 by 38 + 14 = 52.
void MeasureToolbarItem(ToolbarInstance *inst, const TBMItem *item, LONG &cx, LONG &cy) {
    cx = cy = 0;
    if (!item) return;
    if (inst->style & TBF_FIXEDSIZE) {
        cx = inst->cellWidth;
        cy = inst->cellHeight;
    } else {
        BITMAPINFOHEADER2 bih{};
        bih.cbFix = sizeof bih;
        if (item->hbm && GpiQueryBitmapInfoHeader(item->hbm, &bih)) {
            cx = (LONG)bih.cx;
            cy = (LONG)bih.cy;
        }
        cx += 6;
        cy += 6;
    }
    if (!(inst->style & TBF_NOTEXT) && item->title && *item->title) {
        LONG tx, ty;
        TitleExtent(inst, item->title, tx, ty);
        cx = std::max(cx, tx + 4);
        cy += ty;
    }
}

// Sums and maxima are both gathered because the direction is chosen later, in SizeToolbarMenu.
// This has to run before the menu measures its items, since MeasureOwnerItem hands out widest and
// tallest.
void MeasureToolbarItems(ToolbarInstance *inst) {
    inst->widest = inst->tallest = inst->totalWidth = inst->totalHeight = 0;
    LONG count = ItemCount(inst);
    // An empty toolbar takes the height of a menu bar both ways, so the extents do not fall to 0.
    if (count <= 0) {
        LONG h = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
        inst->widest = inst->tallest = inst->totalWidth = inst->totalHeight = h;
        return;
    }
    for (LONG pos = 0; pos < count; ++pos) {
        MENUITEM mi{};
        const TBMItem *item = ItemAt(inst->itemMenu, pos, &mi);
        LONG cx = 0, cy = 0;
        if (mi.afStyle & TBMIS_SPACER)
            cx = cy = kSpacer;
        else
            MeasureToolbarItem(inst, item, cx, cy);
        inst->widest = std::max(inst->widest, cx);
        inst->tallest = std::max(inst->tallest, cy);
        inst->totalWidth += cx;
        inst->totalHeight += cy;
    }
}

MRESULT MeasureOwnerItem(ToolbarInstance *inst, HWND hwndMenu, POWNERITEM oi) {
    LONG cx = 0, cy = 0;
    MENUITEM mi{};
    WinSendMsg(hwndMenu, MM_QUERYITEM, MPFROM2SHORT((USHORT)oi->idItem, FALSE), &mi);
    if (mi.afStyle & TBMIS_SPACER)
        cx = cy = kSpacer;
    else
        MeasureToolbarItem(inst, reinterpret_cast<const TBMItem *>(oi->hItem), cx, cy);
    // In the toolbar's own menu the size across the line is evened out: a column shares one width,
    // a row one height, and a matrix both, which makes its cells equal. Submenu items keep their
    // natural size.
    if (hwndMenu == inst->itemMenu) {
        ULONG ws = WindowStyleOf(inst);
        if (ws & (TBS_VERTICAL | TBS_MATRIX)) cx = inst->widest;
        if (ws & (TBS_HORIZONTAL | TBS_MATRIX)) cy = inst->tallest;
    }
    oi->rclItem = RECTL{0, 0, cx, cy};
    return MRFROMLONG(cy);
}

static void SizeToolbarMenu(ToolbarInstance *inst) {
    ULONG ws = WindowStyleOf(inst);
    LONG cx, cy;
    if (ws & TBS_MATRIX) {
        LONG cols = std::max<LONG>(1, inst->columns);
        LONG count = std::max<LONG>(1, ItemCount(inst));
        cx = cols * inst->widest;
        // Rows are rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3. The width is exactly
        // cols times the widest item, so a line of equal cells holds cols of them.
        cy = ((count + cols - 1) / cols) * inst->tallest;
    } else {
        cx = (ws & TBS_HORIZONTAL) ? inst->totalWidth : inst->widest;
        cy = (ws & TBS_VERTICAL) ? inst->totalHeight : inst->tallest;
    }
    WinSetWindowPos(inst->itemMenu, 0, 0, 0, cx, cy, SWP_SIZE);
    if (inst->client) WinInvalidateRect(inst->client, nullptr, TRUE);
}

// Nests the windows so that the client clips the menu and lies over the scroll bar, with the
// toolbar as the owner that their messages go to. rc supplies the corner and the length of a row
// or column; the size across it, and both sizes of a matrix, are measured.
void BuildToolbarLayout(ToolbarInstance *inst, const RECTL &rc, ULONG windowStyle) {
    HWND menu = inst->itemMenu;
    WinSetOwner(menu, inst->toolbar);
    NotifyEachItem(inst, menu, TBMN_ITEMINSERTED);
    MeasureToolbarItems(inst);
    LONG x = rc.xLeft, y = rc.yBottom, cx = rc.xRight - rc.xLeft, cy = rc.yTop - rc.yBottom;
    if (windowStyle & TBS_MATRIX) {
        // The 4 pels are 2 on each side: the client lies 1 inside the toolbar and the menu 1
        // inside the client. A row 38 high thus needs a toolbar of 42 and a client of 40.
        cy = std::max<LONG>(1, inst->rows) * inst->tallest + 4;
        cx = std::max<LONG>(1, inst->columns) * inst->widest + 4;
    } else if (windowStyle & TBS_VERTICAL) {
        cx = inst->widest + 4;
    } else {
        cy = inst->tallest + 4;
    }
    bool vert = (windowStyle & TBS_VERTICAL) || ((windowStyle & TBS_MATRIX) && (windowStyle & TBS_FIXEDHEIGHT));
    inst->scrollBar = WinCreateWindow(inst->toolbar, WC_SCROLLBAR, "", WS_VISIBLE | WS_CLIPCHILDREN | (vert ? SBS_VERT : SBS_HORZ),
                                      0, 0, std::max<LONG>(cx, 1), std::max<LONG>(cy, 1), inst->toolbar, HWND_TOP, 0, nullptr, nullptr);
    inst->client = WinCreateWindow(inst->scrollBar, "Hide", "", WS_VISIBLE, 1, 1, std::max<LONG>(cx - 2, 1),
                                   std::max<LONG>(cy - 2, 1), inst->toolbar, HWND_TOP, 0, nullptr, nullptr);
    WinSetWindowPtr(inst->client, QWL_USER, inst);
    WinSetParent(menu, inst->client, FALSE);
    WinSetWindowBits(menu, QWL_STYLE, MS_ACTIONBAR | MS_TITLEBUTTON, MS_ACTIONBAR | MS_TITLEBUTTON);
    SizeToolbarMenu(inst);
    WinShowWindow(menu, TRUE);
    // The toolbar gets its size before PlaceToolbarScroller runs, because that reads it back from
    // the window.
    WinSetWindowPos(inst->toolbar, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW);
    PlaceToolbarScroller(inst);
}

// Measures anew, then sizes the menu, the toolbar and the scroller in that order. A call made
// while layoutHeld is set is dropped, not remembered, so a new one is needed once it is cleared.
void RelayoutToolbar(ToolbarInstance *inst, bool resetFont) {
    if (!inst || inst->layoutHeld || !inst->itemMenu) return;
    if (resetFont) {
        const char *font = inst->font.empty() ? "8.Helv" : inst->font.c_str();
        WinSetPresParam(inst->itemMenu, PP_FONTNAMESIZE, (ULONG)std::strlen(font) + 1, (PVOID)font);
    }
    LONG oldWidest = inst->widest, oldTallest = inst->tallest;
    MeasureToolbarItems(inst);
    LONG count = ItemCount(inst);
    for (LONG pos = 0; pos < count; ++pos) {
        MENUITEM mi{};
        ItemAt(inst->itemMenu, pos, &mi);
        WinSendMsg(inst->itemMenu, MM_SETITEM, MPFROM2SHORT(0, FALSE), &mi);
    }
    SizeToolbarMenu(inst);
    ULONG ws = WindowStyleOf(inst);
    SWP swp = PosOf(inst->toolbar);
    LONG cx = swp.cx, cy = swp.cy;
    if (ws & TBS_MATRIX) {
        LONG cols = inst->columns ? inst->columns : 1;
        // A dimension that is not fixed follows the items: 2 items in 4 columns give a width of 2
        // * widest + 4, and 7 items give (7 + 3) / 4 = 2 rows.
        if (!(ws & TBS_FIXEDWIDTH)) cx = std::min<LONG>(count, cols) * inst->widest + 4;
        if (!(ws & TBS_FIXEDHEIGHT)) cy = ((count + cols - 1) / cols) * inst->tallest + 4;
    } else if (ws & TBS_VERTICAL) {
        cx = inst->widest + 4;
    } else {
        cy = inst->tallest + 4;
    }
    WinSetWindowPos(inst->toolbar, 0, 0, 0, cx, cy, SWP_SIZE);
    PlaceToolbarScroller(inst);
    // Compares the old measurements with the new ones. A row or column keeps its length here, so
    // its thickness is what counts.
    bool changed = (ws & TBS_MATRIX) ? (oldWidest != inst->widest || oldTallest != inst->tallest)
                   : (ws & TBS_VERTICAL) ? oldWidest != inst->widest
                                         : oldTallest != inst->tallest;
    if (changed) Notify(inst, TBMN_EXTENTCHANGED, 0);
    WinSendMsg(inst->itemMenu, MM_SELECTITEM, MPFROM2SHORT((USHORT)MIT_NONE, FALSE), 0);
}

// A negative cx or cy stands for the window's present extent. The scroll bar fills the toolbar and
// the client covers it, except for the two arrows when the menu is too long to fit.
void PlaceToolbarScroller(ToolbarInstance *inst, LONG cx, LONG cy) {
    if (!inst->scrollBar || !inst->client || !inst->itemMenu) return;
    SWP tb = PosOf(inst->toolbar);
    if (cx >= 0) tb.cx = cx;
    if (cy >= 0) tb.cy = cy;
    if (tb.cx <= 0 || tb.cy <= 0) return;
    WinSetWindowPos(inst->scrollBar, 0, 0, 0, tb.cx, tb.cy, SWP_MOVE | SWP_SIZE);
    LONG ccx = std::max<LONG>(1, tb.cx - 2), ccy = std::max<LONG>(1, tb.cy - 2), clx = 1, cly = 1;
    SWP menu = PosOf(inst->itemMenu);
    ULONG ws = WindowStyleOf(inst);
    LONG pos = LONGFROMMR(WinSendMsg(inst->scrollBar, SBM_QUERYPOS, 0, 0));
    if (Vertical(inst)) {
        LONG arrow = WinQuerySysValue(HWND_DESKTOP, SV_CYVSCROLLARROW);
        if (menu.cy > tb.cy - 4) {
            ccy = std::max<LONG>(1, ccy - 2 * arrow);
            cly += arrow;
            // pos counts from the top of the menu while y grows upwards, so going by pos keeps the
            // top in place when the height changes. With a toolbar of 104, arrows of 16 and a menu
            // of 200, ccy is 70: pos 0 gives my = -131, and the last position, 200 - 70 + 2 = 132,
            // gives my = 1.
            LONG my = std::min<LONG>(1, ccy - 1 + pos - menu.cy);
            WinSetWindowPos(inst->itemMenu, 0, 1, my, 0, 0, SWP_MOVE);
            SetRange(inst->scrollBar, menu.cy + my - ccy + 1, menu.cy - ccy + 2, ccy - 2, menu.cy);
        } else {
            WinSetWindowPos(inst->itemMenu, 0, 1, ccy - 1 - menu.cy, 0, 0, SWP_MOVE);
            SetRange(inst->scrollBar, 0, 0, ccy - 2, menu.cy);
        }
    } else if (ws & TBS_HORIZONTAL) {
        LONG arrow = WinQuerySysValue(HWND_DESKTOP, SV_CXHSCROLLARROW);
        if (menu.cx > tb.cx - 4) {
            ccx = std::max<LONG>(1, ccx - 2 * arrow);
            clx += arrow;
            // The row keeps its present x, held between its two ends. With ccx = 70 and a menu of
            // 200 these are -131 and 1, so the position 1 - mx runs from 0 to 132.
            LONG mx = std::max<LONG>(menu.x, ccx - menu.cx - 1);
            mx = std::min<LONG>(mx, 1);
            WinSetWindowPos(inst->itemMenu, 0, mx, ccy - menu.cy - 1, 0, 0, SWP_MOVE);
            SetRange(inst->scrollBar, 1 - mx, menu.cx - ccx + 2, ccx - 2, menu.cx);
        } else {
            WinSetWindowPos(inst->itemMenu, 0, 1, ccy - menu.cy - 1, 0, 0, SWP_MOVE);
            SetRange(inst->scrollBar, 0, 0, ccx - 2, menu.cx);
        }
    } else {
        WinSetWindowPos(inst->itemMenu, 0, 1, ccy - 1 - menu.cy, 0, 0, SWP_MOVE);
    }
    WinSetWindowPos(inst->client, 0, clx, cly, ccx, ccy, SWP_MOVE | SWP_SIZE);
    WinInvalidateRect(inst->client, nullptr, TRUE);
}

// Moves by half the client at a time; commands other than the two line steps change nothing. With
// a client of 70 the step is 34, so a range ending at 132 is passed in the stops 34, 68, 102 and
// 132.
void ScrollToolbar(ToolbarInstance *inst, bool vertical, USHORT cmd) {
    if (!inst->client || !inst->itemMenu) return;
    SWP client = PosOf(inst->client), menu = PosOf(inst->itemMenu);
    LONG step = ((vertical ? client.cy : client.cx) - 2) / 2;
    if (step <= 0) step = 1;
    LONG pos = LONGFROMMR(WinSendMsg(inst->scrollBar, SBM_QUERYPOS, 0, 0));
    MRESULT range = WinSendMsg(inst->scrollBar, SBM_QUERYRANGE, 0, 0);
    LONG first = (SHORT)(LONGFROMMR(range) & 0xFFFF), last = (SHORT)((ULONG)LONGFROMMR(range) >> 16);
    LONG np = pos;
    if (cmd == SB_LINEDOWN) np = std::min(last, pos + step);  // also SB_LINERIGHT
    else if (cmd == SB_LINEUP) np = std::max(first, pos - step);  // also SB_LINELEFT
    else return;
    LONG delta = np - pos;
    if (!delta) return;
    // Going down means lifting the menu, since y grows upwards; going right means shifting it
    // left. The scroll bar's position has to change by the same amount.
    if (vertical)
        WinSetWindowPos(inst->itemMenu, 0, menu.x, menu.y + delta, 0, 0, SWP_MOVE | SWP_SHOW);
    else
        WinSetWindowPos(inst->itemMenu, 0, menu.x - delta, menu.y, 0, 0, SWP_MOVE | SWP_SHOW);
    WinSendMsg(inst->scrollBar, SBM_SETPOS, MPFROMLONG(np), 0);
    WinInvalidateRect(inst->client, nullptr, TRUE);
}

namespace {

// Lets a run of spacers be painted as one gap, with lines just where it meets a button.
bool NeighbourSpacer(HWND menu, USHORT id, int dir) {
    LONG pos = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(id, FALSE), 0));
    LONG count = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    LONG other = pos + dir;
    if (other < 0 || other >= count) return true;  // no neighbour: no line on that side
    MENUITEM mi{};
    ItemAt(menu, other, &mi);
    return (mi.afStyle & TBMIS_SPACER) != 0;
}

}  // namespace

MRESULT DrawOwnerItem(ToolbarInstance *inst, HWND hwndMenu, POWNERITEM oi) {
    HPS hps = oi->hps;
    GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
    RECTL r = oi->rclItem;
    MENUITEM mi{};
    WinSendMsg(hwndMenu, MM_QUERYITEM, MPFROM2SHORT((USHORT)oi->idItem, FALSE), &mi);
    ULONG ws = WindowStyleOf(inst);
    if (mi.afStyle & TBMIS_SPACER) {
        WinFillRect(hps, &r, (LONG)inst->backgroundColor);
        if (inst->style & TBF_FRAMED) {
            if (ws & TBS_HORIZONTAL) {
                if (!NeighbourSpacer(hwndMenu, mi.id, -1)) {
                    RECTL l{r.xLeft, r.yBottom, r.xLeft + 1, r.yTop};
                    WinFillRect(hps, &l, SYSCLR_BUTTONDARK);
                }
                if (!NeighbourSpacer(hwndMenu, mi.id, +1)) {
                    RECTL l{r.xRight - 1, r.yBottom, r.xRight, r.yTop};
                    WinFillRect(hps, &l, SYSCLR_BUTTONLIGHT);
                }
            } else if (ws & TBS_VERTICAL) {
                if (!NeighbourSpacer(hwndMenu, mi.id, -1)) {
                    RECTL l{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1};
                    WinFillRect(hps, &l, SYSCLR_BUTTONLIGHT);
                }
                if (!NeighbourSpacer(hwndMenu, mi.id, +1)) {
                    RECTL l{r.xLeft, r.yTop - 1, r.xRight, r.yTop};
                    WinFillRect(hps, &l, SYSCLR_BUTTONDARK);
                }
            } else {
                Edge3D(hps, r, false);
            }
        }
        // Clearing the bit in both fields tells the menu that the highlight has been dealt with;
        // otherwise it would invert the rectangle itself.
        oi->fsAttribute &= ~MIA_HILITED;
        oi->fsAttributeOld &= ~MIA_HILITED;
        return (MRESULT)TRUE;
    }
    const TBMItem *item = reinterpret_cast<const TBMItem *>(oi->hItem);
    if (!item) return 0;
    bool pressed = oi->fsAttribute & MIA_HILITED;
    WinFillRect(hps, &r, (LONG)inst->itemBackgroundColor);
    LONG titleCy = 0, titleCx = 0;
    bool text = !(inst->style & TBF_NOTEXT) && item->title && *item->title;
    if (text) TitleExtent(inst, item->title, titleCx, titleCy);
    if (item->hbm) {
        BITMAPINFOHEADER2 bih{};
        bih.cbFix = sizeof bih;
        GpiQueryBitmapInfoHeader(item->hbm, &bih);
        LONG tw = (inst->style & TBF_FIXEDSIZE) ? inst->cellWidth : (LONG)bih.cx;
        LONG th = (inst->style & TBF_FIXEDSIZE) ? inst->cellHeight : (LONG)bih.cy;
        LONG freeW = std::max<LONG>(0, r.xRight - r.xLeft - 4);
        LONG freeH = std::max<LONG>(0, r.yTop - r.yBottom - 4 - titleCy);
        POINTL pt[4];
        // The target corners are inclusive, hence the - 1. A button 44 wide leaves 40 free, so a
        // bitmap of 32 covers 6 to 37 from the left edge; a wider one is squeezed into 2 to 41.
        if (tw <= freeW) {
            pt[0].x = r.xLeft + 2 + (freeW - tw) / 2;
            pt[1].x = pt[0].x + tw - 1;
        } else {
            pt[0].x = r.xLeft + 2;
            pt[1].x = r.xRight - 3;
        }
        if (th <= freeH) {
            pt[0].y = r.yBottom + 2 + titleCy + (freeH - th) / 2;
            pt[1].y = pt[0].y + th - 1;
        } else {
            pt[0].y = r.yBottom + 2 + titleCy;
            pt[1].y = r.yTop - 3;
        }
        // Right and down by one pel, as y grows upwards; the title moves by the same amount.
        if (pressed) {
            pt[0].x++, pt[1].x++;
            pt[0].y--, pt[1].y--;
        }
        pt[2] = POINTL{0, 0};
        pt[3] = POINTL{(LONG)bih.cx, (LONG)bih.cy};
        ULONG shrink = (inst->style & TBF_SHRINKMERGE) ? ((inst->style & TBF_SHRINKOR) ? BBO_OR : BBO_AND) : BBO_IGNORE;
        GpiWCBitBlt(hps, item->hbm, 4, pt, ROP_SRCCOPY, shrink);
    }
    if (text) {
        RECTL tr{r.xLeft + 2, r.yBottom + 2, r.xRight - 2, r.yBottom + 2 + titleCy};
        if (pressed) {
            tr.xLeft++, tr.xRight++;
            tr.yBottom--, tr.yTop--;
        }
        WinDrawText(hps, -1, item->title, &tr, SYSCLR_MENUTEXT, 0, DT_CENTER | DT_VCENTER | DT_MNEMONIC);
    }
    if (oi->fsAttribute & MIA_CHECKED) WinDrawBorder(hps, &r, 3, 3, CLR_BLACK, 0, DB_STANDARD);
    if (inst->style & TBF_FRAMED)
        Edge3D(hps, r, pressed);
    else if (pressed)
        Edge3D(hps, r, true);
    else
        WinDrawBorder(hps, &r, 1, 1, (LONG)inst->itemBackgroundColor, 0, DB_STANDARD);
    if (oi->fsAttribute & MIA_DISABLED) {
        RECTL d{r.xLeft + 1, r.yBottom + 1, r.xRight - 2, r.yTop - 2};
        // Paints over every second pel, odd rows shifted by one, as a chequerboard. It comes last
        // so that picture and title are dimmed together.
        for (LONG y = d.yBottom; y < d.yTop; ++y)
            for (LONG x = d.xLeft + ((y - d.yBottom) & 1); x < d.xRight; x += 2) {
                RECTL p{x, y, x + 1, y + 1};
                WinFillRect(hps, &p, (LONG)inst->itemBackgroundColor);
            }
    }
    // Reported as handled, so that the menu adds no marks of its own.
    ULONG clear = MIA_FRAMED | MIA_CHECKED | MIA_DISABLED | MIA_HILITED;
    oi->fsAttribute &= ~clear;
    oi->fsAttributeOld &= ~clear;
    return (MRESULT)TRUE;
}

}  // namespace tbm

// Painting a tree: the rows from the top item down to the update area's bottom, each row's
// columns by kind (text with icon, substring and colour; bitmap pairs; pooled strings), the
// selection, cursor and drop emphasis, tree lines and expand boxes, and the tree-line bits
// that CTM_SETTREELINES computes. Single rows are repainted or invalidated on request.
#include <pm/kernel.h>

#include <algorithm>

#include "treeview/treeint.h"

namespace {

const LONG kBackIndex = 0;  // logical colour of the background
const LONG kLineIndex = 16; // of the lines and the selection

// Both sides stay 0 when there is no bitmap or it can't be queried, so callers test the width
// before they draw.
struct BitmapSize {
    LONG cx = 0, cy = 0;
};

BitmapSize SizeOf(HBITMAP hbm) {
    BitmapSize s;
    BITMAPINFOHEADER2 h{};
    // GPI reads cbFix to learn how much of the header it may fill in, so it must be set before the
    // query.
    h.cbFix = sizeof h;
    if (hbm && GpiQueryBitmapInfoHeader(hbm, &h)) {
        s.cx = (LONG)h.cx;
        s.cy = (LONG)h.cy;
    }
    return s;
}

// Draws a bitmap through its mask: the mask ANDed, then the bitmap ORed.
void DrawMasked(HPS hps, HBITMAP bitmap, HBITMAP mask, LONG x, LONG y) {
    BitmapSize s = SizeOf(bitmap);
    if (!s.cx || !s.cy) return;
    // The target corners are inclusive and the source corners exclusive, hence the -1 on the
    // target only. A 16 by 16 bitmap at (10, 20) goes to (10, 20)-(25, 35) from (0, 0)-(16, 16),
    // unscaled.
    POINTL pts[4] = {{x, y}, {x + s.cx - 1, y + s.cy - 1}, {0, 0}, {s.cx, s.cy}};
    if (mask) GpiWCBitBlt(hps, mask, 4, pts, ROP_SRCAND, BBO_IGNORE);
    // Without a mask there is no hole cut for the picture, so it is copied opaque instead of ORed.
    GpiWCBitBlt(hps, bitmap, 4, pts, mask ? ROP_SRCPAINT : ROP_SRCCOPY, BBO_IGNORE);
}

void Line(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1) {
    POINTL a{x0, y0}, b{x1, y1};
    GpiMove(hps, &a);
    GpiLine(hps, &b);
}

// The first row behind an item's whole subtree, end markers skipped.
TreeItem *RowAfterSubtree(TreeItem *item) {
    // The children of an expanded item are on the next chain, so the search starts behind
    // lastChild, the marker that closes the range. A collapsed item's next already leads past
    // them.
    TreeItem *p = (item->flags & TIF_EXPANDED) && item->lastChild ? item->lastChild->next : item->next;
    while (p && p->state != 1) p = p->next;
    return p;
}

// x is where the cell's content starts, indent included, and bottom is the row's lower edge; y
// grows upwards. The caller's clip region keeps the lines inside the column.
void DrawTreeLines(HPS hps, TreeInfo *info, const TreeColumn &c, LONG left, TreeItem *item, LONG x, LONG bottom,
                   LONG textColour, LONG fillColour) {
    LONG h = info->rowHeight;
    LONG mid = bottom + h / 2;
    // Rows deeper than the line table draw without lines.
    if ((info->options & TIO_TREELINES) && item->level > 1 && item->level <= TREE_LINE_LEVELS) {
        GpiSetColor(hps, textColour);
        GpiSetLineType(hps, LINETYPE_SOLID);
        // In an indented column this is the vertical line of level - 1. With left 0, no scrolling,
        // indent 16 and level 2, x is 42 and the joint is 15, the same as lx below for j = 1.
        // Change the two formulas together, or the lines of parents and children no longer meet.
        LONG joint = x - info->indent - 11;
        Line(hps, x - (c.kind == TCK_TEXT ? 7 : 11), mid, joint, mid);
        if (item->prev) Line(hps, joint, mid, joint, mid + h / 2);
        // Lines of the outer levels run the full row height. The row's own level, j = level - 1,
        // is left out because the half lines at the joint draw it, and j stays below 32 because
        // lineBits has no more bits.
        for (LONG j = 0; j <= item->level - 2 && j < 32; ++j)
            if (item->lineBits & (1UL << j)) {
                LONG lx = j * info->indent + left - c.scrollOffset - 1;
                Line(hps, lx, bottom, lx, bottom + h - 1);
            }
        // The lower half is drawn only when another row of the same level follows the subtree; the
        // last sibling thus ends in a corner.
        TreeItem *after = RowAfterSubtree(item);
        if (after && after->level == item->level) Line(hps, joint, mid, joint, mid - h / 2);
    }
    if (item->flags & TIF_PARENT) {
        HBITMAP box = (item->flags & TIF_EXPANDED) ? TreeBitmapExpanded : TreeBitmapCollapsed;
        BitmapSize s = SizeOf(box);
        if (s.cx) {
            LONG baseline = bottom + info->fm.lMaxDescender;
            // The box ends 5 pixels left of the content and is centred on the same height as the
            // icons in PaintTreeRow (boxY there).
            POINTL at{x - (s.cx + 5), baseline + info->fm.lMaxAscender - h / 2 - s.cy / 2};
            WinDrawBitmap(hps, box, nullptr, &at, textColour, fillColour, DBM_NORMAL);
        }
    }
}

}  // namespace

// Draws one row with its baseline at position->y, then moves position down a row so that a caller
// can loop. The presentation space must be prepared beforehand with the fonts selected here by id.
// The write lock is needed, since the columns' widest extents may change.
void PaintTreeRow(HPS hps, TreeInfo *info, POINTL *position, TreeItem *item, const RECTL *update) {
    const LONG asc = info->fm.lMaxAscender, desc = info->fm.lMaxDescender;
    const LONG baseline = position->y;
    const LONG bottom = baseline - desc, top = baseline + asc;
    const LONG right = info->cx;
    if (item->flags & TIF_UNDERLINE) GpiSetCharSet(hps, 1);

    bool selected = (item->flags & TIF_SELECTED) != 0;
    // A selected row swaps the fill and emphasis colours, so the cursor box, drop lines and
    // separators still stand out from the background.
    LONG fill = selected ? kLineIndex : kBackIndex;
    LONG textColour = selected ? CLR_WHITE : CLR_BLACK;
    LONG emphasis = selected ? kBackIndex : kLineIndex;
    // WinFillRect leaves out the right and top edges, which is why the lines below use right - 1
    // and top - 1 to stay within the row.
    RECTL row{1, bottom, right, top};
    WinFillRect(hps, &row, fill);

    if (item->flags & TIF_CURSOR) {
        GpiSetColor(hps, emphasis);
        GpiSetLineType(hps, LINETYPE_DOT);
        POINTL a{2, bottom + 1}, b{right - 2, top - 2};
        GpiMove(hps, &a);
        GpiBox(hps, DRO_OUTLINE, &b, 0, 0);
    }
    if (item->flags & TIF_DROPBOX) {
        GpiSetColor(hps, emphasis);
        GpiSetLineType(hps, LINETYPE_SOLID);
        if (item->flags & TIF_DROPTOP) Line(hps, 2, top - 1, right - 1, top - 1);
        if (item->flags & TIF_DROPBOTTOM) Line(hps, 1, bottom, right - 1, bottom);
        if (item->flags & TIF_DROPLEFT) Line(hps, 1, bottom, 1, top - 1);
        if (item->flags & TIF_DROPRIGHT) Line(hps, right - 1, bottom, right - 1, top - 1);
    }

    ULONG offset = 0;
    LONG left = 0;
    // Made for the first column that needs it and reused for the others, then destroyed after the
    // loop.
    HRGN clip = 0;
    for (LONG i = 0; i < info->columnCount; ++i) {
        TreeColumn &c = info->columns[i];
        LONG colLeft = left, colRight = left + c.width;
        // The offsets advance before the skip below, so a hidden or unaffected column still
        // counts. With data lengths 4, 20 and 8, the third cell is at offset 24 whether or not the
        // first two are drawn.
        ULONG cellOffset = offset;
        left = colRight;
        offset += c.dataLength;
        if (c.width <= 0 || colRight < update->xLeft || colLeft > update->xRight) continue;
        if (c.flags & TCF_SEPARATOR) {
            GpiSetColor(hps, emphasis);
            GpiSetLineType(hps, LINETYPE_ALTERNATE);
            Line(hps, colRight, bottom, colRight, top - 1);
        }
        // A row without a data record still gets its background and separators, but no cell is
        // read.
        if (!item->data) continue;
        const BYTE *cell = item->data + cellOffset;
        LONG contentX = colLeft - c.scrollOffset + 10;
        if (c.flags & TCF_INDENT) contentX += item->level * info->indent;

        // The strip starts one pixel in, so long content does not overwrite the separator that the
        // previous column drew at its right edge.
        RECTL strip{colLeft + 1, 0, colRight, info->cy};
        if (!clip) clip = GpiCreateRegion(hps, 1, &strip);
        else GpiSetRegion(hps, clip, 1, &strip);
        HRGN old = 0;
        GpiSetClipRegion(hps, clip, &old);

        LONG boxY = baseline + asc - info->rowHeight / 2;
        if (c.kind == TCK_BITMAPS) {
            // Each pair holds the bitmap's handle, then its mask's 4 bytes on. A null bitmap
            // leaves its place empty: with 16 pixel bitmaps the third pair is at contentX + 32
            // even if the second is null.
            for (LONG k = 0; k < c.dataLength / TREE_BITMAP_PAIR_SIZE; ++k) {
                HBITMAP bmp = TreeRowGetHandle(cell + k * TREE_BITMAP_PAIR_SIZE);
                HBITMAP mask = TreeRowGetHandle(cell + k * TREE_BITMAP_PAIR_SIZE + 4);
                BitmapSize s = SizeOf(bmp);
                if (bmp) DrawMasked(hps, bmp, mask, contentX + k * s.cx, boxY - s.cy / 2);
            }
        } else if (c.kind == TCK_TEXT || c.kind == TCK_STRING) {
            LONG startX = contentX;
            if (c.kind == TCK_TEXT && (c.flags & TCF_ICON)) {
                // The text starts clear of the icon, never on its last column.
                startX += TREE_ICON_ADVANCE;
                USHORT dl = c.dataLength;
                // The handles are found by their distance from the end of the cell, so a cell too
                // short to hold them must not be read.
                if (dl >= TREE_ICON_FROM_END) {
                    HBITMAP icon = TreeRowGetHandle(cell + dl - TREE_ICON_FROM_END);
                    HBITMAP mask = TreeRowGetHandle(cell + dl - TREE_ICONMASK_FROM_END);
                    if (icon && mask) {
                        BitmapSize s = SizeOf(icon);
                        DrawMasked(hps, icon, mask, contentX, boxY - s.cy / 2);
                        // An icon wider than the standard advance pushes the text further right; a
                        // narrower one leaves it at the advance, so texts line up.
                        startX = std::max(startX, contentX + s.cx + TREE_ICON_GAP);
                    }
                }
            }
            LONG colour = textColour;
            if ((c.flags & TCF_COLOURED) && c.dataLength >= 2)
                colour = (signed char)cell[c.dataLength - (selected ? TREE_SELCOLOUR_FROM_END : TREE_COLOUR_FROM_END)];
            GpiSetColor(hps, colour);
            LONG length = 0;
            const char *text = TreeCellText(info, &c, cell, &length, true);
            POINTL at{startX, baseline};
            GpiCharStringAt(hps, &at, length, text);
            // Drawing the string moves the current position to its end, which gives the width as
            // drawn. Starting from startX makes the extent 0 if the query does not fill it in.
            POINTL now{startX, baseline};
            GpiQueryCurrentPosition(hps, &now);
            LONG extent = now.x - startX;
            if (c.flags & TCF_INDENT) extent += item->level * info->indent;
            // The extent only grows here. The row is remembered with it, and ClearTreeLocked drops
            // that pointer when the items go.
            if (extent > c.widestExtent) {
                c.widestExtent = extent;
                c.widestRow = item;
                UpdateTreeScrollBarsLocked(info);
            }
            GpiSetColor(hps, textColour);
            if (c.flags & TCF_TREE) DrawTreeLines(hps, info, c, colLeft, item, contentX, bottom, textColour, fill);
        }
        // A region can't be changed or destroyed while it is the clip region, so it is taken out
        // before the next column reuses it.
        GpiSetClipRegion(hps, 0, &old);
    }
    if (clip) GpiDestroyRegion(hps, clip);
    position->y -= info->rowHeight;
    if (item->flags & TIF_UNDERLINE) GpiSetCharSet(hps, 2);
}

void PaintTree(HPS hps, HWND hwnd, const RECTL *update) {
    TreeInfo *info = TREEINFO(hwnd);
    if (!info) return;
    // Painting widens the columns' widest extents and updates the scroll bars as it draws, so
    // it excludes the readers on other threads.
    TreeWriteLock lock(info);
    const LONG asc = info->fm.lMaxAscender, h = info->rowHeight;
    POINTL pos{0, TreeFirstBaseline(info)};
    // Stays true when the list ends, or display is off, before the update area is covered; the
    // space below is then blanked.
    bool ranOut = true;
    if (info->displayEnabled) {
        for (TreeItem *p = info->top; p && p->state <= 1; p = p->next) {
            // Rows above the update area are only counted down, with a row of slack. At row height
            // 20 and yTop 50, the baseline 84 is skipped (64 > 50) and the baseline 64 is painted
            // (44 <= 50).
            if (update->yTop >= pos.y - h) {
                if (p->state == 1) PaintTreeRow(hps, info, &pos, p, update);
                // pos has already moved on if a row was painted, so this asks whether the next row
                // would lie below the update area or the window.
                if (pos.y < -h || pos.y + asc + 1 < update->yBottom) {
                    ranOut = false;
                    break;
                }
            } else {
                if (p->state == 1) pos.y -= h;
                if (pos.y < -h) {
                    ranOut = false;
                    break;
                }
            }
        }
    }
    LONG end = pos.y + asc;
    if (end > info->cy) end = info->cy;
    if (ranOut) {
        RECTL rest{0, 0, info->cx, end};
        if (end > 0) WinFillRect(hps, &rest, kBackIndex);
    }
    // The columns' separators continue below the last row.
    if (end & 1) end--;
    LONG left = 0;
    GpiSetLineType(hps, LINETYPE_ALTERNATE);
    GpiSetColor(hps, kLineIndex);
    for (LONG i = 0; i < info->columnCount; ++i) {
        left += info->columns[i].width;
        // When rows cover the area to its bottom, PaintTreeRow has drawn the separators already.
        if ((info->columns[i].flags & TCF_SEPARATOR) && info->columns[i].width > 0 && end > 0 && ranOut)
            Line(hps, left, 0, left, end);
    }
    GpiSetLineType(hps, LINETYPE_SOLID);
}

// ---- Single rows ----------------------------------------------------------------------------

// The baseline of an item's row in the window; false when it is not on the window.
static bool RowBaseline(TreeInfo *info, TreeItem *item, LONG *baseline) {
    LONG y = TreeFirstBaseline(info);
    // The walk starts at the top row and goes at most about a row below the window, so its cost
    // depends on the window and not on the tree. Items scrolled off above, inside collapsed ranges
    // or null are not found.
    for (TreeItem *p = info->top; p && y >= -info->rowHeight; p = p->next) {
        if (p == item) {
            *baseline = y;
            return true;
        }
        // End markers (state 0) take no height.
        if (p->state == 1) y -= info->rowHeight;
    }
    return false;
}

static bool OnWindowThread(HWND hwnd) {
    PID pid = 0;
    TID tid = 0;
    // A failed query counts as another thread, which makes the caller invalidate instead of paint.
    return WinQueryWindowProcess(hwnd, &pid, &tid) && tid == TreeThreadId();
}

void RepaintTreeItemLocked(TreeInfo *info, TreeItem *item, ULONG flags) {
    LONG baseline;
    if (!item || !RowBaseline(info, item, &baseline)) return;
    if (baseline < 0) baseline = 0;
    const LONG asc = info->fm.lMaxAscender, desc = info->fm.lMaxDescender;
    LONG bottom = baseline - desc - 3;
    // Three pixels of margin are added on both sides: with ascender 14, descender 4 and baseline
    // 30, the area runs from 23 to 47.
    RECTL area{1, bottom > 0 ? bottom : 0, info->cx, baseline + asc + 3};
    // Flag 1 extends the invalidated area to the window's bottom, for changes that move the rows
    // below. Painting at once ignores the area and draws this row alone.
    if (flags & 1) area.yBottom = 0;
    // Painting at once only on the window's own thread; elsewhere the row is invalidated.
    if (!(flags & 4) || !OnWindowThread(info->hwnd)) {
        WinInvalidateRect(info->hwnd, &area, FALSE);
        return;
    }
    HPS hps = WinGetPS(info->hwnd);
    if (!hps) return;
    PaintRowInPS(info, hps, item, baseline);
    WinReleasePS(hps);
}

void PaintRowInPS(TreeInfo *info, HPS hps, TreeItem *item, LONG baseline) {
    TreePreparePS(info, hps);
    // The whole window is passed as the update area so that no visible column is skipped.
    RECTL whole{0, 0, info->cx, info->cy};
    POINTL pos{0, baseline};
    PaintTreeRow(hps, info, &pos, item, &whole);
    TreeReleasePSFonts(hps);
}

extern "C" ULONG RepaintTreeItem(HWND hwndTree, TreeItem *item, ULONG flags) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return 0;
    TreeWriteLock lock(info);  // a row painted at once changes the widest extents (PaintTree)
    RepaintTreeItemLocked(info, item, flags);
    return 0;
}

extern "C" void InvalidateTreeCell(HWND hwndTree, TreeItem *item, LONG column) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    // The read lock is enough, as this only marks an area; the painting comes later under
    // PaintTree's own lock.
    TreeReadLock lock(info);
    LONG baseline;
    // The column is checked first, because it indexes the columns array below.
    if (column < 0 || column >= info->columnCount || !RowBaseline(info, item, &baseline)) return;
    if (baseline < 0) baseline = 0;
    LONG left = TreeColumnLeft(info, column);
    LONG bottom = baseline - info->fm.lMaxDescender;
    RECTL r{left + 1, bottom > 0 ? bottom : 0, left + info->columns[column].width - 1,
            baseline + info->fm.lMaxAscender};
    WinInvalidateRect(hwndTree, &r, FALSE);
}

// An item not on the window gives -1 in all four fields, while a window without a TreeInfo leaves
// rect untouched. The rectangle is not clipped, so a row partly below the window has a negative
// yBottom.
extern "C" void QueryTreeItemRect(HWND hwndTree, PRECTL rect, TreeItem *item, ULONG flags) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || !rect) return;
    TreeReadLock lock(info);
    LONG baseline;
    if (!RowBaseline(info, item, &baseline)) {
        *rect = RECTL{-1, -1, -1, -1};
        return;
    }
    *rect = RECTL{1, baseline - info->fm.lMaxDescender, info->cx, baseline + info->fm.lMaxAscender};
    if (flags & 1) rect->yBottom = 0;
}

// ---- Tree-line bits --------------------------------------------------------------------------

void SetTreeLinesLocked(TreeInfo *info) {
    // Works through the whole tree, collapsed ranges included, so expanding a row finds its
    // children's bits ready. Rows added later start with lineBits 0 until this runs again.
    info->options |= TIO_TREELINES;
    for (LONG &e : info->lineTable) e = -1;
    // Bit j: lineTable[j] is 1 (the table's first 32 levels), kept along with the table.
    ULONG lines = 0;
    for (TreeItem *p = info->head; p;) {
        if (p->state == 1 && p->level > 1) {
            ULONG bits = 0;
            // Rows deeper than the table keep no bits and draw no lines.
            if (p->level <= TREE_LINE_LEVELS) {
                LONG slot = p->level - 1;
                // Levels beyond the 32 bits get no bit, since a shift that wide is undefined.
                const ULONG bit = slot < 32 ? 1UL << slot : 0;
                info->lineTable[slot] = -1;
                lines &= ~bit;
                // Only a parent needs its bit set, because the line has to pass beside its
                // descendants. A level 2 parent with a later level 2 sibling sets bit 1; its level
                // 3 children copy it, and DrawTreeLines draws their line at j = 1. The last level
                // 2 row clears it again.
                if (p->flags & TIF_PARENT) {
                    TreeItem *after = p->lastChild ? p->lastChild->next : p->next;
                    while (after && after->state != 1) after = after->next;
                    if (after && after->level == p->level) {
                        info->lineTable[slot] = 1;
                        lines |= bit;
                    }
                }
                bits = lines;
            }
            p->lineBits = bits;
        }
        if ((p->flags & TIF_PARENT) && p->firstChild && !(p->flags & TIF_EXPANDED))
            p = p->firstChild;
        else
            p = p->next;
    }
}

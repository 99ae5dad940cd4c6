// Scrolling a tree: the top row, the vertical scroll bar counted in units of several rows so
// that its 16-bit values cover any number of rows, the per-column horizontal scroll bars, and
// the measuring of the columns' widest texts that sets their ranges. Scroll-bar messages are
// posted, so any thread may scroll a tree.
#include <string.h>

#include "treeview/treeint.h"

namespace {

// Scroll-bar values travel as 16-bit numbers.
SHORT Clamp16(LONG v) {
    // Negative values become 0 and large ones 32767, so callers may pass a raw difference: 5 rows
    // less a page of 20 gives -15, which reaches the bar as 0.
    if (v < 0) return 0;
    if (v > 0x7FFF) return 0x7FFF;
    return (SHORT)v;
}

// A tree without this bar is passed over. Posting does not wait for the bar to act, so it can be
// done while the tree's lock is held.
void PostPos(HWND bar, LONG pos) {
    if (bar) WinPostMsg(bar, SBM_SETPOS, MPFROMSHORT(Clamp16(pos)), nullptr);
}

// rowsPerUnit is zero until UpdateTreeScrollBarsLocked has set it; 1 stands in, because callers
// divide by the result.
LONG UnitRows(const TreeInfo *info) { return info->rowsPerUnit ? (LONG)info->rowsPerUnit : 1; }

}  // namespace

// Moves by walking the item list from the current top item, so info->top must be a live item and
// info->topRow its row number on entry. With 100 rows, a page of 20 and topRow 10, a request for
// row 95 is cut to 80 and the walk passes 70 rows. The caller holds the write lock and sets the
// scroll bar itself.
void ScrollTreeToRowLocked(TreeInfo *info, LONG row) {
    if (row < 0) row = 0;
    if (row == (LONG)info->topRow) return;
    LONG page = TreePageRows(info);
    LONG last = (LONG)info->rowCount - page;
    if (row > last) row = last;
    // A tree shorter than its page makes last negative, so the lower bound has to be applied again
    // after the upper one.
    if (row < 0) row = 0;
    LONG diff = row - (LONG)info->topRow;
    if (diff == 0) return;
    TreeItem *top = info->top;
    LONG moved = 0;
    if (diff > 0) {
        for (TreeItem *p = top ? top->next : nullptr; p && moved < diff; p = p->next) {
            // Only items that count as rows are counted, and top changes only on such an item, so
            // it never rests on one that is not a row.
            if (TreeIsRow(p)) {
                top = p;
                moved++;
            }
        }
    } else {
        for (TreeItem *p = top ? top->prev : nullptr; p && moved < -diff; p = p->prev) {
            if (TreeIsRow(p)) {
                top = p;
                moved++;
            }
        }
        moved = -moved;
    }
    if (moved == 0) return;
    info->top = top;
    // The steps really taken are added, not the steps asked for, so top and topRow still agree
    // when the list ends early.
    info->topRow = (ULONG)((LONG)info->topRow + moved);
    // The uncovered rows are redrawn; the window system has no scroll of window contents.
    RECTL r{1, 1, info->cx, info->cy};
    WinInvalidateRect(info->hwnd, &r, FALSE);
}

// The bar's position is computed before the scroll changes topRow. Going up 10 rows from row 3
// gives -7, which Clamp16 turns into 0 for the bar and ScrollTreeToRowLocked into row 0.
void ScrollTreeUpLocked(TreeInfo *info, LONG rows) {
    PostPos(info->hwndVScroll, ((LONG)info->topRow - rows) / UnitRows(info));
    if (info->topRow != 0) ScrollTreeToRowLocked(info, (LONG)info->topRow - rows);
}

void ScrollTreeDownLocked(TreeInfo *info, LONG rows) {
    PostPos(info->hwndVScroll, ((LONG)info->topRow + rows) / UnitRows(info));
    LONG page = TreePageRows(info);
    // The step is shortened so that the last page stays full: from row 70 of 100 with a page of
    // 20, a step of 20 becomes 10 and the top row 80. In a tree shorter than its page the step
    // turns negative, and ScrollTreeToRowLocked stops at 0.
    if ((LONG)info->topRow + rows > (LONG)info->rowCount - page) rows = (LONG)info->rowCount - (LONG)info->topRow - page;
    ScrollTreeToRowLocked(info, (LONG)info->topRow + rows);
}

// Scrolls no further than needed. With topRow 10 and a page of 20, rows 10 to 29 are in view: row
// 30 makes row 11 the top, so that it appears last, row 5 becomes the top itself, and a row
// already in view moves nothing.
void EnsureTreeRowVisibleLocked(TreeInfo *info, LONG row) {
    LONG page = TreePageRows(info);
    if (page < row - (LONG)info->topRow + 1) {
        ScrollTreeToRowLocked(info, row - page + 1);
        PostPos(info->hwndVScroll, (row - page + 1) / UnitRows(info));
    } else if (row < (LONG)info->topRow) {
        ScrollTreeToRowLocked(info, row);
        PostPos(info->hwndVScroll, row / UnitRows(info));
    }
}

// Pulls the top row back when less than a page is left from it on. If a tree shrinks to 50 rows
// with topRow 40 and a page of 20, the top goes to row 30.
void ClampTreeTopRowLocked(TreeInfo *info) {
    LONG page = TreePageRows(info);
    if ((LONG)info->rowCount - (LONG)info->topRow < page) ScrollTreeToRowLocked(info, (LONG)info->rowCount - page);
}

void UpdateTreeScrollBarsLocked(TreeInfo *info) {
    // The unit is set first because the positions and ranges below are divided by it. The added 1
    // keeps it above zero and the number of whole units below TREE_SCROLL_UNIT_ROWS; a tree with
    // fewer rows than that scrolls row by row.
    info->rowsPerUnit = info->rowCount / TREE_SCROLL_UNIT_ROWS + 1;
    LONG unit = UnitRows(info);
    LONG page = TreePageRows(info);
    HWND v = info->hwndVScroll;
    if (info->displayEnabled) {
        if (v) {
            LONG last = ((LONG)info->rowCount - page) / unit;
            WinPostMsg(v, SBM_SETSCROLLBAR, MPFROMSHORT(Clamp16((LONG)info->topRow / unit)),
                       MPFROM2SHORT(0, Clamp16(last)));
            WinPostMsg(v, SBM_SETTHUMBSIZE, MPFROM2SHORT(Clamp16(page), Clamp16((LONG)info->rowCount / unit)), nullptr);
        }
        for (LONG i = 0; i < info->columnCount; ++i) {
            TreeColumn &c = info->columns[i];
            if (c.kind != TCK_TEXT && c.kind != TCK_STRING) continue;
            // Once the whole text fits, a leftover offset would keep its start out of view, so it
            // goes back to 0 and the window is redrawn.
            if (c.width >= c.widestExtent && c.scrollOffset != 0) {
                c.scrollOffset = 0;
                WinInvalidateRect(info->hwnd, nullptr, FALSE);
            }
            if (c.hwndScroll) {
                // The upper end is the same limit SetTreeColumnOffset applies, so keep the two
                // alike. A widest extent of 300 in a column 200 wide gives offsets 0 to 110 and a
                // thumb of 190 in 300.
                WinPostMsg(c.hwndScroll, SBM_SETSCROLLBAR, MPFROMSHORT(Clamp16(c.scrollOffset)),
                           MPFROM2SHORT(0, Clamp16(c.widestExtent + 10 - c.width)));
                WinPostMsg(c.hwndScroll, SBM_SETTHUMBSIZE,
                           MPFROM2SHORT(Clamp16(c.width - 10), Clamp16(c.widestExtent)), nullptr);
            }
        }
        ClampTreeTopRowLocked(info);
    } else {
        // With the display off the bars get an empty range, but topRow and the column offsets are
        // kept for the next call with it on.
        if (v) {
            WinPostMsg(v, SBM_SETSCROLLBAR, MPFROMSHORT(0), MPFROM2SHORT(0, 0));
            WinPostMsg(v, SBM_SETTHUMBSIZE, MPFROM2SHORT(0, 0), nullptr);
        }
        for (LONG i = 0; i < info->columnCount; ++i) {
            TreeColumn &c = info->columns[i];
            if ((c.kind == TCK_TEXT || c.kind == TCK_STRING) && c.hwndScroll) {
                WinPostMsg(c.hwndScroll, SBM_SETSCROLLBAR, MPFROMSHORT(0), MPFROM2SHORT(0, 0));
                WinPostMsg(c.hwndScroll, SBM_SETTHUMBSIZE, MPFROM2SHORT(0, 0), nullptr);
            }
        }
    }
}

// Joins all bytes with OR and tests the top bit once, without leaving early. The UTF-8 bytes C3 A9
// join to EB, so that text is not plain; an empty text is.
static bool IsPlainAscii(const char *text, LONG length) {
    unsigned char any = 0;
    for (LONG i = 0; i < length; ++i) any |= (unsigned char)text[i];
    return any < 0x80;
}

// Works in two passes to spare text measuring: character counts choose one row per column, then
// that row alone is measured. The caller holds the write lock, since the column fields, the scroll
// bars and perhaps the top row change.
void MeasureTreeColumnsLocked(TreeInfo *info) {
    LONG candidate[TREE_MAX_COLUMNS] = {};
    TreeItem *widest[TREE_MAX_COLUMNS] = {};
    // Cleared before the early return, so a tree with its display off keeps no pointers to rows
    // measured earlier.
    for (LONG i = 0; i < info->columnCount; ++i) info->columns[i].widestRow = nullptr;
    if (!info->displayEnabled) return;
    // The data records' cells a few rows ahead are asked for before their turn: the walk is
    // bound by memory, not by the counting.
    ULONG cellOffsets[TREE_MAX_COLUMNS];
    LONG cells = 0;
    {
        // Every row has the same layout, so the offsets of the text cells are worked out once for
        // the whole walk.
        ULONG offset = 0;
        for (LONG i = 0; i < info->columnCount; ++i) {
            const TreeColumn &c = info->columns[i];
            if (c.kind == TCK_TEXT || c.kind == TCK_STRING) cellOffsets[cells++] = offset;
            offset += c.dataLength;
        }
    }
    TreeItem *ahead = info->head;
    for (int i = 0; i < 12 && ahead; ++i) ahead = ahead->next;
    // Rows often hold by address the text the row before them holds (the replies of a thread
    // their subject): its estimate is taken again rather than counted again.
    const char *lastText[TREE_MAX_COLUMNS] = {};
    LONG lastEstimate[TREE_MAX_COLUMNS] = {};
    // Estimates from the character counts pick each column's widest row ...
    for (TreeItem *p = info->head; p; p = p->next) {
        // Stands ahead of the continue below, so that the 12-item lead also holds across items
        // that are skipped. At the end of the list ahead becomes null and the fetching stops.
        if (ahead) {
            if (ahead->data)
                for (LONG i = 0; i < cells; ++i) __builtin_prefetch(ahead->data + cellOffsets[i]);
            ahead = ahead->next;
        }
        if (!TreeIsRow(p) || !p->data) continue;
        ULONG offset = 0;
        for (LONG i = 0; i < info->columnCount; ++i) {
            const TreeColumn &c = info->columns[i];
            if (c.kind == TCK_TEXT || c.kind == TCK_STRING) {
                const bool byAddress = c.kind == TCK_STRING || (c.flags & TCF_POINTER);
                // Inline text yields null here and is counted for each row; the length test keeps
                // the address from being read out of a shorter cell.
                const char *address = byAddress && c.dataLength >= TREE_ADDRESS_SIZE
                                          ? TreeRowGetAddress(p->data + offset) : nullptr;
                LONG estimate;
                if (address && address == lastText[i]) {
                    estimate = lastEstimate[i];
                } else {
                    LONG length = 0;
                    const char *text = TreeCellText(info, &c, p->data + offset, &length, false);
                    // By characters, not bytes (a UTF-8 character may be four bytes); a text of
                    // plain ASCII has as many of each.
                    estimate = (IsPlainAscii(text, length) ? length : (LONG)WinCharCount(0, text, (ULONG)length)) *
                               info->fm.lAveCharWidth;
                    lastText[i] = address;
                    // Stored without the indent, since the next row may share the text but sit at
                    // another level.
                    lastEstimate[i] = estimate;
                }
                if (c.flags & TCF_INDENT) estimate += p->level * info->indent;
                // The 5 added to the stored value means a later row must exceed the held estimate
                // by more than 5 to replace it: after 212, 217 does not and 218 does. An estimate
                // of 0 never wins, so a column of empty texts has no widest row.
                if (estimate > candidate[i]) {
                    widest[i] = p;
                    candidate[i] = estimate + 5;
                }
            }
            offset += c.dataLength;
        }
    }
    // ... and only that row is measured exactly.
    ULONG offset = 0;
    for (LONG i = 0; i < info->columnCount; ++i) {
        TreeColumn &c = info->columns[i];
        c.widestRow = widest[i];
        // Stays 0 for a column without a widest row. Otherwise a text of 205 pels at level 2 with
        // an indent of 16, and with an icon, gives 205 + 32 + 20 + 5 = 262.
        c.widestExtent = 0;
        if (widest[i]) {
            LONG length = 0;
            const char *text = TreeCellText(info, &c, widest[i]->data + offset, &length, false);
            LONG extent = TreeMeasureText(info, text, length);
            if (c.flags & TCF_INDENT) extent += widest[i]->level * info->indent;
            if (c.flags & TCF_ICON) extent += TREE_ICON_ADVANCE;
            c.widestExtent = extent + 5;
        }
        offset += c.dataLength;
    }
    // Comes last because the column bars' ranges are taken from the extents just stored.
    UpdateTreeScrollBarsLocked(info);
}

// ---- The owners' entries ----------------------------------------------------------------

extern "C" void ScrollTreeToRow(HWND hwndTree, LONG row) {
    // These entries turn the window into its TreeInfo, do nothing if there is none, and take the
    // write lock that the Locked functions expect but do not take themselves. Code already holding
    // the lock calls the Locked form.
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    ScrollTreeToRowLocked(info, row);
}

extern "C" void ScrollTreeUp(HWND hwndTree, LONG rows) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    ScrollTreeUpLocked(info, rows);
}

extern "C" void ScrollTreeDown(HWND hwndTree, LONG rows) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    ScrollTreeDownLocked(info, rows);
}

extern "C" void EnsureTreeRowVisible(HWND hwndTree, LONG row) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    EnsureTreeRowVisibleLocked(info, row);
}

extern "C" void ClampTreeTopRow(HWND hwndTree) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    ClampTreeTopRowLocked(info);
}

extern "C" void MeasureTreeColumns(HWND hwndTree) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    MeasureTreeColumnsLocked(info);
}

extern "C" void UpdateTreeScrollBars(HWND hwndTree) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    UpdateTreeScrollBarsLocked(info);
}

extern "C" void ScrollTreeColumn(HWND hwndTree, LONG column, LONG dx) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || column < 0 || column >= info->columnCount) return;
    LONG left = TreeColumnLeft(info, column);
    // The strip leaves out a pel at either side of the column.
    RECTL strip{left + 1, 1, left + info->columns[column].width - 1, info->cy};
    (void)dx;  // the strip is redrawn whole: there is no scroll of window contents
    WinInvalidateRect(hwndTree, &strip, FALSE);
}

// scrollId counts from 1, so id 1 is column 0; the offset is in pels.
extern "C" void SetTreeColumnOffset(HWND hwndTree, ULONG scrollId, LONG offset) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    LONG column = (LONG)scrollId - 1;
    LONG old;
    {
        TreeWriteLock lock(info);
        if (column < 0 || column >= info->columnCount) return;
        TreeColumn &c = info->columns[column];
        LONG most = c.widestExtent - c.width + 10;
        if (offset > most) offset = most;
        // The lower bound comes second because most is negative when the text fits: an extent of
        // 50 in a width of 200 gives -140, and the offset must end at 0.
        if (offset < 0) offset = 0;
        PostPos(c.hwndScroll, offset);
        old = c.scrollOffset;
        c.scrollOffset = offset;
    }
    ScrollTreeColumn(hwndTree, column, old - offset);
}

// The command is in the high half of mp2 and the slider position in the low half. Any message
// other than WM_VSCROLL is treated as a horizontal one from a column's bar, whose id is in mp1.
void TreeScrollMsg(HWND hwnd, TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2) {
    USHORT cmd = SHORT2FROMMP(mp2);
    SHORT pos = (SHORT)SHORT1FROMMP(mp2);
    if (msg == WM_VSCROLL) {
        TreeWriteLock lock(info);
        LONG page = TreePageRows(info);
        switch (cmd) {
        case SB_LINEUP: ScrollTreeUpLocked(info, 1); break;
        case SB_LINEDOWN: ScrollTreeDownLocked(info, 1); break;
        case SB_PAGEUP: ScrollTreeUpLocked(info, page); break;
        case SB_PAGEDOWN: ScrollTreeDownLocked(info, page); break;
        case SB_SLIDERTRACK:
        // The vertical bar counts units, so the position is turned back into rows: position 25
        // with 4 rows to a unit is row 100.
        case SB_SLIDERPOSITION: ScrollTreeToRowLocked(info, (LONG)pos * UnitRows(info)); break;
        default: break;
        }
        return;
    }
    ULONG id = SHORT1FROMMP(mp1);
    LONG column = (LONG)id - 1;
    LONG offset, ave, width;
    {
        // The values are copied out and the read lock is released at the end of this block, before
        // SetTreeColumnOffset takes the write lock.
        TreeReadLock lock(info);
        if (column < 0 || column >= info->columnCount) return;
        offset = info->columns[column].scrollOffset;
        width = info->columns[column].width;
        ave = info->fm.lAveCharWidth;
    }
    switch (cmd) {
    case SB_LINELEFT: SetTreeColumnOffset(hwnd, id, offset - ave); break;
    case SB_LINERIGHT: SetTreeColumnOffset(hwnd, id, offset + ave); break;
    case SB_PAGELEFT: SetTreeColumnOffset(hwnd, id, offset - width); break;
    case SB_PAGERIGHT: SetTreeColumnOffset(hwnd, id, offset + width); break;
    case SB_SLIDERTRACK:
    // Column bars count pels, so the position is the offset itself. SetTreeColumnOffset limits it,
    // as it does the steps above.
    case SB_SLIDERPOSITION: SetTreeColumnOffset(hwnd, id, pos); break;
    default: break;
    }
}

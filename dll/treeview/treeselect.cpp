// The selection and the cursor: the selected items in selection order (the first is the
// anchor of range selections), the cursor item with its dotted box, and the operations owners
// and the input handlers call. The selection array grows as needed, so any number of rows can
// be selected. Changes hold the write lock.
#include <stdlib.h>

#include <unordered_set>
#include <vector>

#include "log/log.h"
#include "treeview/treeint.h"

// Grows the array by doubling from 16, so 100 items lead to 128 places; near the top of the range
// it takes the exact count instead of overflowing. Only the capacity changes, and selectionCount
// is left to the caller.
bool TreeSelectionReserve(TreeInfo *info, ULONG count) {
    if (count <= info->selectionCapacity) return true;
    ULONG capacity = info->selectionCapacity ? info->selectionCapacity : 16;
    while (capacity < count) capacity = capacity > 0x7FFFFFFF / 2 ? count : capacity * 2;
    // The result goes into its own variable because a failed realloc leaves the old block valid:
    // the present selection survives a false return.
    TreeItem **grown = (TreeItem **)realloc(info->selection, capacity * sizeof(TreeItem *));
    if (!grown) {
        LogOut(LOG_ERROR, "[TREEVIEW] No memory to select %u rows", (unsigned)count);
        return false;
    }
    info->selection = grown;
    info->selectionCapacity = capacity;
    return true;
}

// Unselects every selected item; one is repainted, several invalidate the window.
static void UnselectAll(TreeInfo *info) {
    for (LONG i = 0; i < info->selectionCount; ++i) info->selection[i]->flags &= ~TIF_SELECTED;
    if (info->selectionCount == 1)
        RepaintTreeItemLocked(info, info->selection[0], 0);
    else if (info->selectionCount > 1)
        WinInvalidateRect(info->hwnd, nullptr, FALSE);
    // Reset last, as the repaint above still reads selection[0]. The array itself is kept for the
    // next selection.
    info->selectionCount = 0;
}

// A null item just empties the selection. The item gets the cursor flag and the rows are recorded,
// but info->cursor is not touched; SetTreeCursorLocked sets it after calling this.
void SelectOnlyTreeItemLocked(TreeInfo *info, TreeItem *item, LONG row) {
    // Fetched before UnselectAll, which empties the selection.
    TreeItem *first = info->selectionCount > 0 ? info->selection[0] : nullptr;
    UnselectAll(info);
    if (first) RepaintTreeItemLocked(info, first, 0);
    if (!item || !TreeSelectionReserve(info, 1)) return;
    info->selection[0] = item;
    info->selectionCount = 1;
    item->flags |= TIF_SELECTED | TIF_CURSOR;
    info->anchorRow = row;
    info->cursorRow = row;
}

// The first item added sets the anchor and cursor rows; later ones leave them alone. The array is
// not searched for the item, so a caller that might pass a selected one tests TIF_SELECTED first.
// Nothing is repainted here.
void AddTreeSelectionLocked(TreeInfo *info, TreeItem *item, LONG row) {
    if (!item || !TreeSelectionReserve(info, (ULONG)info->selectionCount + 1)) return;
    if (info->selectionCount == 0) {
        info->anchorRow = row;
        info->cursorRow = row;
    }
    info->selection[info->selectionCount++] = item;
    item->flags |= TIF_SELECTED;
}

// Closes the gap in place and keeps the order of the rest, which matters because selection[0] is
// where ExtendTreeSelectionLocked starts. An item that is not selected leaves the array as it was.
void RemoveTreeSelectionLocked(TreeInfo *info, TreeItem *item) {
    if (!item) return;
    item->flags &= ~TIF_SELECTED;
    LONG kept = 0;
    for (LONG i = 0; i < info->selectionCount; ++i)
        if (info->selection[i] != item) info->selection[kept++] = info->selection[i];
    info->selectionCount = kept;
}

// Rebuilds the selection as the range from the anchor item to the given one. The anchor comes
// first in the walk, so it stays selection[0] for the next extension. With the anchor at row 5 and
// the target at row 2, the walk goes backwards and the order is 5, 4, 3, 2.
void ExtendTreeSelectionLocked(TreeInfo *info, TreeItem *item, LONG row) {
    if (info->selectionCount == 0 || !item) return;
    TreeItem *anchor = info->selection[0];
    std::vector<TreeItem *> before;
    // The old selection is copied before it is overwritten, so that the repaint below can be
    // limited to the differences.
    if (info->tracking) before.assign(info->selection, info->selection + info->selectionCount);
    for (LONG i = 0; i < info->selectionCount; ++i) info->selection[i]->flags &= ~TIF_SELECTED;
    info->selectionCount = 0;
    bool forward = info->anchorRow < row;
    for (TreeItem *p = anchor; p && p != item; p = forward ? p->next : p->prev)
        if (TreeIsSelectable(p) && !(p->flags & TIF_SELECTED)) AddTreeSelectionLocked(info, p, info->anchorRow);
    if (!(item->flags & TIF_SELECTED)) AddTreeSelectionLocked(info, item, row);
    if (info->tracking) {
        // The set makes each lookup cheap in a long selection. Growing rows 5 to 8 into 5 to 9
        // repaints only row 9; shrinking repaints the rows that lost their flag.
        std::unordered_set<TreeItem *> old(before.begin(), before.end());
        for (LONG i = 0; i < info->selectionCount; ++i)
            if (!old.count(info->selection[i])) RepaintTreeItemLocked(info, info->selection[i], 0);
        for (TreeItem *p : before)
            if (!(p->flags & TIF_SELECTED)) RepaintTreeItemLocked(info, p, 0);
    } else {
        WinInvalidateRect(info->hwnd, nullptr, FALSE);
    }
}

void ClearTreeSelectionLocked(TreeInfo *info) {
    UnselectAll(info);
    if (info->cursor) {
        // The flag goes before the repaint, so that the item is already without the cursor when it
        // is painted.
        info->cursor->flags &= ~TIF_CURSOR;
        RepaintTreeItemLocked(info, info->cursor, 0);
    }
    info->cursor = nullptr;
}

void SelectAllTreeItemsLocked(TreeInfo *info) {
    ClearTreeSelectionLocked(info);
    TreeItem *last = nullptr;
    for (TreeItem *p = info->head; p;) {
        if (TreeIsSelectable(p)) {
            AddTreeSelectionLocked(info, p, 0);
            last = p;
        }
        // Children of a closed parent are reached through firstChild, so they are selected too;
        // those of an open one are expected along next. The walk has no step back up: it relies on
        // the last child's next leading on to what follows the parent.
        if ((p->flags & TIF_PARENT) && p->firstChild && !(p->flags & TIF_EXPANDED))
            p = p->firstChild;
        else
            p = p->next;
    }
    // Replaces the rows AddTreeSelectionLocked recorded: the range now starts at row 0 and the
    // cursor row is the index of the last selected item.
    info->anchorRow = 0;
    info->cursorRow = info->selectionCount > 0 ? info->selectionCount - 1 : 0;
    if (last) {
        last->flags |= TIF_CURSOR;
        info->cursor = last;
    }
    TreeNotify(info, CTN_SELECT, MPFROMLONG(0), MPFROMLONG(info->hwnd));
    WinInvalidateRect(info->hwnd, nullptr, FALSE);
}

// Moves the cursor alone: the selection stays as it is and no notification goes out. A null item
// leaves the tree without a cursor.
void MoveTreeCursorTo(TreeInfo *info, TreeItem *item, LONG row) {
    if (info->cursor && info->cursor != item) {
        info->cursor->flags &= ~TIF_CURSOR;
        RepaintTreeItemLocked(info, info->cursor, 0);
    }
    if (item) item->flags |= TIF_CURSOR;
    info->cursor = item;
    info->cursorRow = row;
}

// Selects the item alone and makes it the cursor. The owner is notified once the selection has
// changed but before info->cursor is replaced.
void SetTreeCursorLocked(TreeInfo *info, TreeItem *item, LONG row) {
    TreeItem *previous = info->cursor;
    SelectOnlyTreeItemLocked(info, item, row);
    TreeNotify(info, CTN_SELECT, MPFROMLONG(1), MPFROMLONG(info->hwnd));
    // When the cursor stays on the same item its flag must not be cleared, hence the comparison.
    if (previous && previous != item) {
        previous->flags &= ~TIF_CURSOR;
        RepaintTreeItemLocked(info, previous, 0);
    }
    if (item) item->flags |= TIF_CURSOR;
    info->cursor = item;
    info->cursorRow = row;
}

// ---- The owners' entries ----------------------------------------------------------------

extern "C" void SelectOnlyTreeItem(HWND hwndTree, TreeItem *item, LONG row) {
    // As with the scrolling entries, a window without a TreeInfo is ignored, and the write lock is
    // held for the whole operation, including any notification it makes.
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    SelectOnlyTreeItemLocked(info, item, row);
}

extern "C" void AddTreeSelection(HWND hwndTree, TreeItem *item, LONG row) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    AddTreeSelectionLocked(info, item, row);
}

extern "C" void RemoveTreeSelection(HWND hwndTree, TreeItem *item) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    RemoveTreeSelectionLocked(info, item);
}

extern "C" void ExtendTreeSelection(HWND hwndTree, TreeItem *item, LONG row) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    ExtendTreeSelectionLocked(info, item, row);
}

extern "C" void ClearTreeSelection(HWND hwndTree) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    ClearTreeSelectionLocked(info);
}

extern "C" void SelectAllTreeItems(HWND hwndTree) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    SelectAllTreeItemsLocked(info);
}

extern "C" void SetTreeCursor(HWND hwndTree, TreeItem *item, LONG row) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    SetTreeCursorLocked(info, item, row);
}

// The structure of a built tree: row indexes, expanding and collapsing child ranges, revealing
// a row, deleting, moving and swapping rows with their subtrees, and the find functions.
// Every change of structure holds the write lock, so painting and hit tests on other threads
// never see a half-linked chain.
#include <stdlib.h>

#include <unordered_set>
#include <vector>

#include "log/log.h"
#include "treeview/treeint.h"

// ---- Find functions (no lock: they only follow links) ---------------------------------------

extern "C" TreeItem *FindTreeParentItem(TreeItem *item) {
    if (!item) return nullptr;
    UCHAR limit = item->level ? item->level : 1;
    for (TreeItem *p = item->prev; p; p = p->prev)
        if (p->level <= limit) return p;
    return nullptr;
}

extern "C" TreeItem *FindTreeNextSibling(TreeItem *item) {
    if (!item) return nullptr;
    for (TreeItem *n = item->next; n; n = n->next)
        if (n->level <= item->level) return n;
    return nullptr;
}

extern "C" TreeItem *TreeSubtreeLast(TreeItem *item) {
    if (item && (item->flags & TIF_EXPANDED) && item->lastChild) return item->lastChild;
    return item;
}

extern "C" TreeItem *TreeItemAfterSubtree(TreeItem *item) {
    if (!item) return nullptr;
    if ((item->flags & TIF_EXPANDED) && item->lastChild) return item->lastChild->next;
    return item->next;
}

// The item behind an item's whole subtree, whether its range is expanded or not.
static TreeItem *AfterWholeSubtree(TreeItem *item) {
    if ((item->flags & TIF_PARENT) && item->lastChild) return item->lastChild->next;
    return item->next;
}

// Every item of a child range, nested ranges included, in order.
template <typename F> static void ForEachInRange(TreeItem *parent, F f) {
    if (!(parent->flags & TIF_PARENT) || !parent->firstChild || !parent->lastChild) return;
    TreeItem *item = parent->firstChild;
    while (item) {
        TreeItem *next = item;
        if ((item->flags & TIF_PARENT) && item->firstChild && !(item->flags & TIF_EXPANDED))
            next = item->firstChild;
        else
            next = item->next;
        bool last = item == parent->lastChild;
        f(item);
        if (last) break;
        item = next;
    }
}

// ---- Row indexes ----------------------------------------------------------------------------

LONG QueryTreeItemRowLocked(TreeInfo *info, TreeItem *item) {
    LONG rows = 0;
    for (TreeItem *p = info->head; p; p = p->next) {
        if (p == item) return rows;
        if (TreeIsRow(p)) rows++;
    }
    return rows > 0 ? rows - 1 : 0;  // not in the display chain: the rows after the head
}

// The item's row index counted from the head; false when the item is not in the display chain.
static bool ChainRow(TreeInfo *info, TreeItem *item, LONG *row) {
    LONG rows = 0;
    for (TreeItem *p = info->head; p; p = p->next) {
        if (p == item) {
            *row = rows;
            return true;
        }
        if (TreeIsRow(p)) rows++;
    }
    return false;
}

extern "C" ULONG QueryTreeItemRow(HWND hwndTree, TreeItem *item) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return 0;
    TreeReadLock lock(info);
    return (ULONG)QueryTreeItemRowLocked(info, item);
}

// Row count and the top, cursor and anchor row indexes from one walk of the display chain.
static void RecountIndexes(TreeInfo *info) {
    ULONG rows = 0;
    bool topSeen = false;
    LONG top = 0, cursor = 0, anchor = 0;
    TreeItem *first = info->selectionCount > 0 ? info->selection[0] : nullptr;
    for (TreeItem *p = info->head; p; p = p->next) {
        if (p == info->top) topSeen = true, top = (LONG)rows;
        if (p == info->cursor) cursor = (LONG)rows;
        if (p == first) anchor = (LONG)rows;
        if (TreeIsRow(p)) rows++;
    }
    if (!topSeen) info->top = info->head;  // never leave the window on a hidden item
    info->rowCount = rows;
    info->topRow = (ULONG)top;
    info->cursorRow = cursor;
    info->anchorRow = anchor;
}

void RecountTreeRowsLocked(TreeInfo *info, ULONG flags) {
    RecountIndexes(info);
    ClampTreeTopRowLocked(info);
    MeasureTreeColumnsLocked(info);
    if (!(flags & 1)) WinInvalidateRect(info->hwnd, nullptr, FALSE);
}

extern "C" void RecountTreeRows(HWND hwndTree, ULONG flags) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    RecountTreeRowsLocked(info, flags);
}

// ---- Expanding and collapsing -------------------------------------------------------------

// The parent's row index and the top edge of its row in the window (0 once below the window).
static void FindParentRow(TreeInfo *info, TreeItem *parent, ULONG flags, LONG *row, LONG *edge) {
    *edge = info->cy;
    if (!(flags & 1)) {
        LONG index = (LONG)info->topRow;
        LONG y = info->cy;
        for (TreeItem *p = info->top; p; p = p->next) {
            if (p == parent) {
                *row = index;
                *edge = y > 0 ? y : 0;
                return;
            }
            if (TreeIsRow(p)) {
                index++;
                if (y > 0) y -= info->rowHeight;
            }
        }
    }
    // Above the top row (or asked to): count from the head; the whole window changes.
    *row = QueryTreeItemRowLocked(info, parent);
    *edge = info->cy;
}

static void InvalidateBelow(TreeInfo *info, LONG edge) {
    RECTL r{0, 0, info->cx, edge};
    if (edge > 0) WinInvalidateRect(info->hwnd, &r, FALSE);
}

// The parent's row index only matters to what is counted after it: the top, anchor and cursor
// rows. While none of these lies below the first row (a tree being filled), expanding with flag 1
// spares the walk from the head.
static bool ExpandNeedsRow(const TreeInfo *info, ULONG flags) {
    return !(flags & 1) || info->topRow > 0 || info->anchorRow > 0 || info->cursorRow > 0;
}

// knownRow >= 0 (only with flag 1): the parent's row index as counted from the head, known to a
// caller that walks the chain anyway; whole-tree expansions pass it so that they stay linear.
static void ExpandAt(TreeInfo *info, TreeItem *parent, ULONG flags, LONG knownRow) {
    if (!parent || !(parent->flags & TIF_PARENT) || (parent->flags & TIF_EXPANDED) || !parent->firstChild ||
        !parent->lastChild)
        return;
    LONG p = 0, edge = info->cy;
    if ((flags & 1) && knownRow >= 0) p = knownRow;
    else if (ExpandNeedsRow(info, flags)) FindParentRow(info, parent, flags, &p, &edge);
    TreeItem *after = parent->lastChild->next;
    parent->next = parent->firstChild;
    parent->firstChild->prev = parent;
    if (after) after->prev = parent->lastChild;
    parent->flags |= TIF_EXPANDED;
    // The rows shown now keep their selection as it was: expanding never selects anything.
    ULONG added = 0;
    for (TreeItem *item = parent->firstChild; item; item = item->next) {
        if (TreeIsRow(item)) added++;
        if (item == parent->lastChild) break;
    }
    info->rowCount += added;
    if ((LONG)info->topRow > p) info->topRow += added;
    if (info->anchorRow > p) info->anchorRow += (LONG)added;
    if (info->cursorRow > p) info->cursorRow += (LONG)added;
    if (!(flags & 2)) InvalidateBelow(info, (flags & 1) ? info->cy : edge);
}

void ExpandTreeItemLocked(TreeInfo *info, TreeItem *parent, ULONG flags) { ExpandAt(info, parent, flags, -1); }

// knownRow as for ExpandAt.
static void CollapseAt(TreeInfo *info, TreeItem *parent, ULONG flags, LONG knownRow) {
    if (!parent || !(parent->flags & TIF_EXPANDED) || !parent->lastChild) return;
    LONG p, edge;
    if ((flags & 1) && knownRow >= 0) p = knownRow, edge = info->cy;
    else FindParentRow(info, parent, flags, &p, &edge);
    ULONG removed = 0;
    bool cursorInside = false, topInside = false;
    for (TreeItem *item = parent->firstChild; item; item = item->next) {
        if (item->state != 0) removed++;
        if (item == info->cursor) cursorInside = true;
        if (item == info->top) topInside = true;
        if (item == parent->lastChild) break;
    }
    TreeItem *after = parent->lastChild->next;
    parent->next = after;
    if (after) after->prev = parent;
    parent->flags &= ~TIF_EXPANDED;
    info->rowCount = info->rowCount > removed ? info->rowCount - removed : 0;
    if ((LONG)info->topRow > p) info->topRow = info->topRow > removed ? info->topRow - removed : 0;
    if (info->anchorRow > p) info->anchorRow -= (LONG)removed;
    if (info->cursorRow > p) info->cursorRow -= (LONG)removed;
    if (topInside) {
        info->top = parent;
        info->topRow = (ULONG)p;
    }
    if (cursorInside) {
        SelectOnlyTreeItemLocked(info, parent, p);
        MoveTreeCursorTo(info, parent, p);
        TreeNotify(info, CTN_SELECT, MPFROMLONG(0), MPFROMLONG(info->hwnd));
    }
    if (!(flags & 1)) InvalidateBelow(info, edge);
}

void CollapseTreeItemLocked(TreeInfo *info, TreeItem *parent, ULONG flags) { CollapseAt(info, parent, flags, -1); }

extern "C" void ExpandTreeItem(HWND hwndTree, TreeInfo *info, TreeItem *parent, ULONG flags) {
    if (!info) info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    ExpandTreeItemLocked(info, parent, flags);
}

extern "C" void ExpandTreeItems(HWND hwndTree, TreeInfo *info, TreeItem *const *parents, ULONG count, ULONG flags) {
    if (!info) info = TREEINFO(hwndTree);
    if (!info || !parents) return;
    TreeWriteLock lock(info);
    for (ULONG i = 0; i < count; ++i) ExpandTreeItemLocked(info, parents[i], flags);
}

extern "C" void CollapseTreeItem(HWND hwndTree, TreeInfo *info, TreeItem *parent, ULONG flags) {
    if (!info) info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    CollapseTreeItemLocked(info, parent, flags);
}

// The subtree's row indexes are counted along the walk from the item's own, which is counted from
// the head at most once (row < 0: not known yet). Counting from the head for every parent made
// expanding or collapsing a large tree take time in the square of its rows.
// Returns the rows of the expanded subtree, the item's own included.
static LONG ExpandSubtreeAt(TreeInfo *info, TreeItem *item, LONG row, ULONG flags = 1) {
    TreeItem *stop = AfterWholeSubtree(item);
    bool counted = row >= 0;
    LONG offset = 0;  // rows between the item and p
    for (TreeItem *p = item; p && p != stop; p = p->next) {
        if ((p->flags & TIF_PARENT) && !(p->flags & TIF_EXPANDED)) {
            if (!counted && ExpandNeedsRow(info, flags)) {
                counted = true;
                if (!ChainRow(info, item, &row)) row = -1;
            }
            ExpandAt(info, p, flags, row >= 0 && counted ? row + offset : -1);
        }
        if (TreeIsRow(p)) offset++;
    }
    return offset;
}

static void CollapseSubtreeAt(TreeInfo *info, TreeItem *item, LONG row) {
    if (row < 0 && !ChainRow(info, item, &row)) row = -1;
    TreeItem *last = TreeSubtreeLast(item);
    LONG offset = 0;  // rows between the item and p
    if (row >= 0)
        for (TreeItem *p = item; p && p != last; p = p->next)
            if (TreeIsRow(p)) offset++;
    for (TreeItem *p = last; p; p = p->prev) {
        TreeItem *before = p == item ? nullptr : p->prev;
        // Collapsing p changes only the rows behind it: the rows in front keep their indexes.
        if ((p->flags & TIF_EXPANDED)) CollapseAt(info, p, 1, row >= 0 ? row + offset : -1);
        if (p == item || !before) break;
        if (TreeIsRow(before)) offset--;
    }
}

void ExpandTreeSubtreeLocked(TreeInfo *info, TreeItem *item) {
    if (!item) return;
    ExpandSubtreeAt(info, item, -1);
    UpdateTreeScrollBarsLocked(info);
}

void CollapseTreeSubtreeLocked(TreeInfo *info, TreeItem *item) {
    if (!item) return;
    CollapseSubtreeAt(info, item, -1);
    UpdateTreeScrollBarsLocked(info);
}

// Every parent of the tree, outermost first, in one walk of the chain. A parent's subtree is
// walked once: the parents inside it are expanded with it. Flag 2: do not invalidate.
void ExpandAllTreeItemsLocked(TreeInfo *info, ULONG flags) {
    LONG row = 0;
    for (TreeItem *p = info->head; p;) {
        if (p->flags & TIF_PARENT) {
            TreeItem *stop = AfterWholeSubtree(p);
            row += ExpandSubtreeAt(info, p, row, 1 | (flags & 2));
            UpdateTreeScrollBarsLocked(info);
            p = stop;
        } else {
            if (TreeIsRow(p)) row++;
            p = p->next;
        }
    }
}

// Every expanded parent of the chain's top level with its expanded subtree.
void CollapseAllTreeItemsLocked(TreeInfo *info) {
    LONG row = 0;
    for (TreeItem *p = info->head; p; p = p->next) {
        if ((p->flags & TIF_PARENT) && (p->flags & TIF_EXPANDED)) {
            CollapseSubtreeAt(info, p, row);
            UpdateTreeScrollBarsLocked(info);
        }
        if (TreeIsRow(p)) row++;
    }
}

extern "C" void ExpandAllTreeItems(HWND hwndTree, ULONG flags) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    ExpandAllTreeItemsLocked(info, flags);
}

extern "C" void ExpandTreeSubtree(HWND hwndTree, TreeItem *item) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    ExpandTreeSubtreeLocked(info, item);
}

extern "C" void CollapseTreeSubtree(HWND hwndTree, TreeItem *item) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    CollapseTreeSubtreeLocked(info, item);
}

extern "C" void RevealTreeItem(HWND hwndTree, TreeItem *item) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || !item) return;
    TreeWriteLock lock(info);
    // The collapsed ancestors, innermost first: walking back, every item of a lower level than
    // the last one seen is the next ancestor.
    std::vector<TreeItem *> collapsed;
    UCHAR level = item->level;
    for (TreeItem *p = item->prev; p && level > 1; p = p->prev) {
        if (p->state != 1 || p->level >= level) continue;
        level = p->level;
        if ((p->flags & TIF_PARENT) && !(p->flags & TIF_EXPANDED)) collapsed.push_back(p);
    }
    for (auto it = collapsed.rbegin(); it != collapsed.rend(); ++it) ExpandTreeItemLocked(info, *it, 1 | 2);
    LONG row = QueryTreeItemRowLocked(info, item);
    if (!(item->flags & TIF_SELECTED)) AddTreeSelectionLocked(info, item, row);
    if (info->cursor && info->cursor != item) info->cursor->flags &= ~TIF_CURSOR;
    item->flags |= TIF_CURSOR;
    info->cursor = item;
    info->cursorRow = row;
    UpdateTreeScrollBarsLocked(info);
}

// ---- Unlinking and relinking ---------------------------------------------------------------

// Takes [first .. last] (an item and its subtree in the chain) out; succ is what followed.
static void Unlink(TreeInfo *info, TreeItem *first, TreeItem *succ) {
    TreeItem *prev = first->prev;
    if (prev) {
        if (prev->next == first) prev->next = succ;
        if ((prev->flags & TIF_PARENT) && prev->lastChild && prev->lastChild->next == first)
            prev->lastChild->next = succ;
        if (prev->firstChild == first) prev->firstChild = succ;
    }
    if (succ) succ->prev = prev;
    if (info->head == first) info->head = succ;
}

// Puts [first .. last] in front of target.
static void LinkBefore(TreeInfo *info, TreeItem *first, TreeItem *last, TreeItem *target) {
    TreeItem *prev = target->prev;
    if (prev) {
        if (prev->next == target) prev->next = first;
        if ((prev->flags & TIF_PARENT) && prev->lastChild && prev->lastChild->next == target)
            prev->lastChild->next = first;
        if (prev->firstChild == target) prev->firstChild = first;
    }
    first->prev = prev;
    last->next = target;
    target->prev = last;
    // A collapsed parent's range ends at the item that now follows it.
    if ((first->flags & TIF_PARENT) && !(first->flags & TIF_EXPANDED) && first->lastChild)
        first->lastChild->next = target;
    if (info->head == target) info->head = first;
}

static bool InSubtree(TreeItem *root, TreeItem *item) {
    if (root == item) return true;
    bool found = false;
    ForEachInRange(root, [&](TreeItem *p) { found |= p == item; });
    return found;
}

// Moves an item with its subtree in front of target. False when the move is impossible.
static bool MoveLocked(TreeInfo *info, TreeItem *item, TreeItem *target) {
    if (!item || !target || item == target || item->state != 1 || InSubtree(item, target)) return false;
    TreeItem *last = TreeSubtreeLast(item);
    TreeItem *succ = last->next;
    if (succ == target) return true;  // already there
    bool wasTop = info->top == item;
    Unlink(info, item, succ);
    LinkBefore(info, item, last, target);
    if (wasTop) info->top = succ;
    return true;
}

extern "C" void MoveTreeItem(HWND hwndTree, TreeItem *item, TreeItem *target, ULONG repaint) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    {
        TreeWriteLock lock(info);
        if (!MoveLocked(info, item, target)) return;
    }
    if (repaint & 1) {
        RepaintTreeItem(hwndTree, item, 1);
        RepaintTreeItem(hwndTree, target, 1);
    }
}

extern "C" void SwapTreeItems(HWND hwndTree, TreeItem *a, TreeItem *b) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || !a || !b || a == b) return;
    {
        TreeWriteLock lock(info);
        if (a->state != 1 || b->state != 1 || InSubtree(a, b) || InSubtree(b, a)) return;
        TreeItem *top = info->top;
        TreeItem *afterA = TreeSubtreeLast(a)->next;
        TreeItem *afterB = TreeSubtreeLast(b)->next;
        if (afterA == b) {
            MoveLocked(info, b, a);
        } else if (afterB == a) {
            MoveLocked(info, a, b);
        } else {
            MoveLocked(info, b, a);
            MoveLocked(info, a, afterB);
        }
        // The window's first line shows whichever item took the old top's place.
        info->top = top == a ? b : top == b ? a : top;
        RecountIndexes(info);
    }
    RepaintTreeItem(hwndTree, a, 0);
    RepaintTreeItem(hwndTree, b, 0);
}

// ---- Deleting ----------------------------------------------------------------------------

extern "C" void DeleteTreeItem(HWND hwndTree, TreeItem *item, ULONG recount) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    // End markers and the tail item hold a range or the chain together: only rows go.
    if (!item || !(item->flags & TIF_VALID) || item->state != 1) return;
    TreeNotify(info, CTN_DELETING, MPFROMLONG(hwndTree), MPFROMP(item));
    {
        TreeWriteLock lock(info);
        if (!(item->flags & TIF_VALID) || item->state != 1) return;
        for (UCHAR d = 1; d < info->depth; ++d) {
            if (info->parentStack[d] == item) {
                LogOut(LOG_WARNING, "[TREEVIEW] Row of tree %u deleted while its children are added",
                       (unsigned)hwndTree);
                return;
            }
        }
        // Everything that goes: the item and its whole range.
        std::vector<TreeItem *> gone{item};
        ForEachInRange(item, [&](TreeItem *p) { gone.push_back(p); });
        for (TreeItem *p : gone)
            if (p->flags & TIF_SELECTED) RemoveTreeSelectionLocked(info, p);

        TreeItem *prev = item->prev;
        TreeItem *succ = (item->flags & TIF_EXPANDED) && item->lastChild ? item->lastChild->next : item->next;
        Unlink(info, item, succ);

        // No pointer of the tree may keep an address of the subtree.
        std::unordered_set<TreeItem *> goneSet(gone.begin(), gone.end());
        auto inside = [&](TreeItem *p) { return p && goneSet.count(p) != 0; };
        if (inside(info->top)) info->top = prev ? prev : succ;
        if (inside(info->cursor)) info->cursor = nullptr;
        if (inside(info->context)) info->context = nullptr;
        if (inside(info->emphasised)) info->emphasised = nullptr;
        if (inside(info->insertRow)) info->insertRow = nullptr;
        if (inside(info->dropParent)) info->dropParent = nullptr;
        for (LONG i = 0; i < info->columnCount; ++i)
            if (inside(info->columns[i].widestRow)) info->columns[i].widestRow = nullptr;
        ULONG kept = 0;
        for (ULONG i = 0; i < info->draggedCount; ++i)
            if (!inside(info->dragged[i])) info->dragged[kept++] = info->dragged[i];
        info->draggedCount = kept;

        if (!info->head) {
            info->head = succ ? succ : AllocTreeItem(info);
            if (!succ) info->top = info->tail = info->head;
        }
        for (TreeItem *p : gone) {
            p->flags &= ~TIF_VALID;
            if (info->storage != TREE_POOLED) {
                if (p->data) MEMFREE(p->data);
                MEMFREE(p);
            }
        }
        if (recount) RecountTreeRowsLocked(info, 1);
    }
    WinInvalidateRect(hwndTree, nullptr, FALSE);
}

// How a tree reacts to the mouse and the keyboard: hit tests, click, Ctrl-click and
// Shift-click selection, selection by dragging with auto-scroll, expand boxes, double click and
// Enter, the cursor keys with the same Ctrl/Shift rules, and the keys that expand and
// collapse. Keys the tree does not use (letters for type-ahead among them) go to the owner.
#include <vector>

#include "treeview/treehooks.h"
#include "treeview/treeint.h"

namespace {

// Turns pointer positions and keys into changes of the selection, the cursor and the expanded
// state. TreeInputMsg receives the messages, and the functions ending in Locked do the work with
// the lock already held. A plain button press selects a row and sets tracking; moves and timer
// ticks then repeat the selection as if Shift were down, and the button release ends it. Rows are
// found by walking from the top row and lowering a baseline, as y grows upwards. A row index is
// counted along with the item, because the selection and cursor calls take both.
constexpr ULONG kAutoScrollTimer = 1;
constexpr USHORT kModifiers = KC_SHIFT | KC_CTRL | KC_ALT;

// The column that holds the hierarchy, -1 when none.
LONG TreeColumnIndex(const TreeInfo *info) {
    for (LONG i = 0; i < info->columnCount; ++i)
        if (info->columns[i].flags & TCF_TREE) return i;
    return -1;
}

// True when x lies on the expand box of a parent row.
bool OnExpandBox(const TreeInfo *info, const TreeItem *item, LONG x) {
    LONG t = TreeColumnIndex(info);
    if (t < 0 || !(item->flags & TIF_PARENT)) return false;
    LONG left = TreeColumnLeft(info, t);
    LONG right = left + info->columns[t].width;
    // The box is taken as 19 pixels around the indent of the row's level: with level 2, indent 16,
    // left 0 and no scroll offset, band is 22 and x from 23 to 41 hits, unless the column ends
    // sooner.
    LONG band = item->level * info->indent + left - info->columns[t].scrollOffset - 10;
    return x > band && x < band + 20 && x < right;
}

// The row under y from the top of the window, with its index; selectable rows only unless any.
TreeItem *RowAt(TreeInfo *info, LONG y, bool any, LONG *index) {
    const LONG asc = info->fm.lMaxAscender, desc = info->fm.lMaxDescender;
    LONG baseline = TreeFirstBaseline(info);
    LONG row = (LONG)info->topRow;
    for (TreeItem *p = info->top; p && baseline + asc >= 0; p = p->next) {
        if (!TreeIsRow(p)) continue;
        // The band spans exactly ascender plus descender, so neighbouring rows neither overlap nor
        // leave a gap: with ascender 12, descender 4 and baseline 100 a row takes y 96 to 111, and
        // the next one 80 to 95.
        if ((any || TreeIsSelectable(p)) && baseline - desc - 1 < y && y < baseline + asc) {
            if (index) *index = row;
            return p;
        }
        baseline -= info->rowHeight;
        row++;
    }
    return nullptr;
}

// Takes the write lock itself, so TreeCharMsg calls SelectNode only after its own locks have
// ended.
void DefaultSelectNode(HWND hwndTree, TreeItem *item) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || !item) return;
    TreeWriteLock lock(info);
    LONG row = QueryTreeItemRowLocked(info, item);
    SetTreeCursorLocked(info, item, row);
    EnsureTreeRowVisibleLocked(info, row);
    RepaintTreeItemLocked(info, item, 0);
}

// The Left and Right keys hand their row to the group window; without one, the tree moves
// its own cursor there.
void SelectNode(HWND hwnd, TreeItem *item) {
    if (!item) return;
    if (!SelectArticleNode(hwnd, item)) DefaultSelectNode(hwnd, item);
}

}  // namespace

// ---- Hit tests ---------------------------------------------------------------------------------

TreeItem *HitTestTreeRowLocked(TreeInfo *info, LONG y) { return RowAt(info, y, false, nullptr); }

TreeItem *HitTestTreeDropRowLocked(TreeInfo *info, LONG y) { return RowAt(info, y, true, nullptr); }

// A hit on the expand box returns null just like a miss, and onBox tells the two apart. With
// expand set the subtree is opened, so the caller must then hold the write lock.
TreeItem *HitTestTreeItemLocked(TreeInfo *info, LONG x, LONG y, ULONG expand, bool *onBox) {
    TreeItem *item = RowAt(info, y, false, nullptr);
    if (onBox) *onBox = false;
    if (item && OnExpandBox(info, item, x)) {
        if (onBox) *onBox = true;
        if (expand) ExpandTreeSubtreeLocked(info, item);
        return nullptr;
    }
    return item;
}

extern "C" TreeItem *HitTestTreeItem(HWND hwndTree, LONG x, LONG y, ULONG expand) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return nullptr;
    if (expand) {
        TreeWriteLock lock(info);
        return HitTestTreeItemLocked(info, x, y, expand, nullptr);
    }
    TreeReadLock lock(info);
    return HitTestTreeItemLocked(info, x, y, 0, nullptr);
}

extern "C" TreeItem *HitTestTreeDropRow(HWND hwndTree, LONG y) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return nullptr;
    TreeReadLock lock(info);
    return HitTestTreeDropRowLocked(info, y);
}

extern "C" TreeItem *HitTestTreeRow(HWND hwndTree, LONG x, LONG y) {
    (void)x;
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return nullptr;
    TreeReadLock lock(info);
    return HitTestTreeRowLocked(info, y);
}

// ---- Mouse selection ---------------------------------------------------------------------------

void TreeMouseSelectLocked(TreeInfo *info, ULONG keyFlags, LONG x, LONG y, ULONG autoScroll) {
    const LONG h = info->rowHeight;
    if (autoScroll) {
        if (y < 0) ScrollTreeDownLocked(info, 1);
        else if (y > info->cy) ScrollTreeUpLocked(info, 1);
    }
    if (info->tracking && h > 0) {
        LONG interval = -2;
        // The timer runs faster the further out the pointer is: with rows of 16, 40 pixels below
        // the window gives 100 / (1 + 2) = 33 milliseconds. Inside the window the interval stays
        // -2, and from 100 rows out it is 0; both leave the timer as it is.
        if (y < 0) interval = 100 / (1 - y / h);
        else if (y > info->cy) interval = 100 / ((y - info->cy) / h + 1);
        if (interval > 0 && interval != info->autoScrollInterval) {
            info->autoScrollInterval = interval;
            WinStartTimer(WinQueryAnchorBlock(info->hwnd), info->hwnd, kAutoScrollTimer, (ULONG)interval);
        }
    }

    TreeItem *row = nullptr;
    LONG index = 0;
    if (y > info->cy) {
        // A position above the window counts only during a drag and takes the first selectable row
        // from the top; below the window, a drag takes the last selectable row the walk reached.
        if (!info->tracking) return;
        row = info->top;
        index = (LONG)info->topRow;
        while (row && !TreeIsSelectable(row)) {
            if (TreeIsRow(row)) index++;
            row = row->next;
        }
    } else {
        const LONG asc = info->fm.lMaxAscender, desc = info->fm.lMaxDescender;
        LONG baseline = TreeFirstBaseline(info);
        LONG i = (LONG)info->topRow;
        TreeItem *last = nullptr;
        LONG lastIndex = 0;
        for (TreeItem *p = info->top; p && baseline + asc >= 0; p = p->next) {
            if (!TreeIsRow(p)) continue;
            if (TreeIsSelectable(p)) {
                if (baseline - desc - 1 < y && y < baseline + asc) {
                    row = p;
                    index = i;
                    break;
                }
                last = p;
                lastIndex = i;
            }
            baseline -= h;
            i++;
        }
        if (!row) {
            if (!(info->tracking && y < 0)) return;
            row = last;
            index = lastIndex;
        }
    }
    if (!row || !TreeIsSelectable(row)) return;

    // A press on the box toggles the row without selecting it or moving the cursor; a drag across
    // a box changes nothing.
    if (OnExpandBox(info, row, x)) {
        if (!info->tracking) {
            if (row->flags & TIF_EXPANDED) CollapseTreeItemLocked(info, row, 0);
            else ExpandTreeItemLocked(info, row, 0);
            MeasureTreeColumnsLocked(info);
        }
        return;
    }
    // Without this, each small move inside one row would extend the selection and repaint again.
    if (info->tracking && row == info->cursor) return;
    TreeItem *first = info->selectionCount > 0 ? info->selection[0] : nullptr;
    USHORT mods = (USHORT)(keyFlags & kModifiers);
    // Ctrl is tested before Shift and wins when both are down; Alt alone leaves the selection and
    // only moves the cursor.
    if (mods == 0) {
        SelectOnlyTreeItemLocked(info, row, index);
    } else if (mods & KC_CTRL) {
        if (row->flags & TIF_SELECTED) RemoveTreeSelectionLocked(info, row);
        else AddTreeSelectionLocked(info, row, index);
    } else if (mods & KC_SHIFT) {
        ExtendTreeSelectionLocked(info, row, index);
    }
    MoveTreeCursorTo(info, row, index);
    // The first selected row is the one ranges are counted from, so when another row takes its
    // place, that row is repainted as well as the clicked one.
    TreeItem *nowFirst = info->selectionCount > 0 ? info->selection[0] : nullptr;
    if (nowFirst != first && nowFirst) RepaintTreeItemLocked(info, nowFirst, 0);
    RepaintTreeItemLocked(info, row, 0);
}

extern "C" void TreeMouseSelect(HWND hwndTree, ULONG keyFlags, LONG x, LONG y, ULONG autoScroll) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    TreeMouseSelectLocked(info, keyFlags, x, y, autoScroll);
}

// ---- Cursor keys ---------------------------------------------------------------------------------

void MoveTreeCursorLocked(TreeInfo *info, ULONG rows, ULONG keyFlags, bool down) {
    TreeItem *start = nullptr;
    LONG index = 0;
    if (info->selectionCount > 0) {
        TreeItem *first = info->selection[0];
        if (!info->cursor) {
            start = first;
            index = info->anchorRow;
        } else {
            // The cursor's row index, counted from the anchor.
            bool back = info->anchorRow >= info->cursorRow;
            // The stored cursorRow gives only the direction; the index is counted again from the
            // anchor. With the anchor at 5 and the cursor four items on, one item between them not
            // being a row, the index comes out as 8.
            LONG i = info->anchorRow;
            for (TreeItem *p = first; p;) {
                if (p == info->cursor) {
                    start = p;
                    index = i;
                    break;
                }
                TreeItem *n = back ? p->prev : p->next;
                if (!back && TreeIsRow(p)) i++;
                if (back && TreeIsRow(n)) i--;
                p = n;
            }
            if (!start) return;
        }
    } else if (info->cursor) {
        start = info->cursor;
        index = info->cursorRow;
    }
    TreeItem *target = nullptr;
    if (!start) {
        // With neither a selection nor a cursor, the first selectable row is taken, whatever the
        // direction and count.
        LONG i = 0;
        for (TreeItem *p = info->head; p; p = p->next) {
            if (TreeIsSelectable(p)) {
                target = p;
                index = i;
                break;
            }
            if (TreeIsRow(p)) i++;
        }
        if (!target) return;
    } else {
        target = start;
        LONG targetIndex = index;
        ULONG steps = 0;
        LONG i = index;
        // steps counts selectable rows while i counts all rows: from index 3, two steps down past
        // an unselectable row 4 end at index 6. When the list runs out, the last selectable row
        // reached stays the target.
        for (TreeItem *p = down ? start->next : start->prev; p && steps < rows; p = down ? p->next : p->prev) {
            if (!TreeIsRow(p)) continue;
            i += down ? 1 : -1;
            if (p->flags & TIF_NOSELECT) continue;
            steps++;
            target = p;
            targetIndex = i;
        }
        index = targetIndex;
    }
    if (info->tracking && target == info->cursor) return;
    EnsureTreeRowVisibleLocked(info, index);
    TreeItem *first = info->selectionCount > 0 ? info->selection[0] : nullptr;
    USHORT mods = (USHORT)(keyFlags & kModifiers);
    if (mods & KC_CTRL) {
        // the selection stays as it is
    } else if (mods & KC_SHIFT) {
        // The range is extended in the same state as during a mouse drag. The old value goes back
        // at once, as tracking left at 1 would make later pointer moves select.
        LONG wasTracking = info->tracking;
        info->tracking = 1;
        ExtendTreeSelectionLocked(info, target, index);
        info->tracking = wasTracking;
    } else {
        SelectOnlyTreeItemLocked(info, target, index);
        TreeNotify(info, CTN_SELECT, MPFROMLONG(0), MPFROMLONG(info->hwnd));
    }
    MoveTreeCursorTo(info, target, index);
    TreeItem *nowFirst = info->selectionCount > 0 ? info->selection[0] : nullptr;
    if (nowFirst != first && nowFirst) RepaintTreeItemLocked(info, nowFirst, 0);
    RepaintTreeItemLocked(info, target, 0);
    TreeNotify(info, CTN_SELECT, MPFROMLONG(0), MPFROMLONG(info->hwnd));
}

extern "C" void MoveTreeCursorDown(HWND hwndTree, ULONG rows, ULONG keyFlags) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    MoveTreeCursorLocked(info, rows, keyFlags, true);
}

extern "C" void MoveTreeCursorUp(HWND hwndTree, ULONG rows, ULONG keyFlags) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    MoveTreeCursorLocked(info, rows, keyFlags, false);
}

// ---- Messages --------------------------------------------------------------------------------------

static MRESULT TreeCharMsg(HWND hwnd, TreeInfo *info, MPARAM mp1, MPARAM mp2) {
    USHORT fs = CHARMSG_FS(mp1);
    HWND owner = WinQueryWindow(hwnd, QW_OWNER);
    if (fs & KC_KEYUP) {
        WinPostMsg(owner, WM_CHAR, mp1, mp2);
        return (MRESULT)TRUE;
    }
    USHORT mods = fs & kModifiers;
    USHORT ch = (fs & KC_CHAR) ? CHARMSG_CHR(mp2) : 0;
    USHORT vk = (fs & KC_VIRTUALKEY) ? CHARMSG_VKEY(mp2) : 0;
    {
        TreeWriteLock lock(info);
        if (ch == 13 && mods == 0) {
            TreeNotify(info, CTN_OPEN, MPFROMLONG(hwnd), nullptr);
        } else if (ch == '*' || ch == '+' || ch == '-') {
            std::vector<TreeItem *> parents;
            // Ctrl widens * and - to the whole tree; Ctrl with + still works on the selected
            // parents only.
            bool all = (mods & KC_CTRL) && ch != '+';
            if (all) {
                if (ch == '*') ExpandAllTreeItemsLocked(info, 0);
                else CollapseAllTreeItemsLocked(info);
            } else {
                // Walked from a copy, so that the loop does not depend on the selection array
                // staying unchanged while rows are expanded and collapsed.
                parents.assign(info->selection, info->selection + info->selectionCount);
                for (TreeItem *p : parents) {
                    if (!(p->flags & TIF_PARENT)) continue;
                    if (ch == '*') ExpandTreeSubtreeLocked(info, p);
                    else if (ch == '+' && !(p->flags & TIF_EXPANDED)) ExpandTreeItemLocked(info, p, 1);
                    else if (ch == '-' && (p->flags & TIF_EXPANDED)) CollapseTreeSubtreeLocked(info, p);
                }
            }
            ClampTreeTopRowLocked(info);
            if (ch == '+') UpdateTreeScrollBarsLocked(info);
            WinInvalidateRect(hwnd, nullptr, FALSE);
        } else if (ch == '/' && (mods & KC_CTRL)) {
            SelectAllTreeItemsLocked(info);
        }
    }
    LONG page = TreePageRows(info);
    TreeItem *node = nullptr;
    switch (vk) {
    case VK_PAGEUP: MoveTreeCursorUp(hwnd, (ULONG)page, mods); break;
    case VK_PAGEDOWN: MoveTreeCursorDown(hwnd, (ULONG)page, mods); break;
    case VK_END: MoveTreeCursorDown(hwnd, 65000, mods); break;
    case VK_HOME: MoveTreeCursorUp(hwnd, 65000, mods); break;
    case VK_UP: MoveTreeCursorUp(hwnd, 1, mods); break;
    case VK_DOWN: MoveTreeCursorDown(hwnd, 1, mods); break;
    // Picks the nearest selectable row above with a smaller level, normally the parent, and
    // collapses nothing.
    case VK_LEFT: {
        TreeReadLock lock(info);
        TreeItem *c = info->cursor;
        if (c)
            for (TreeItem *p = c->prev; p; p = p->prev)
                if (TreeIsSelectable(p) && p->level < c->level) {
                    node = p;
                    break;
                }
        break;
    }
    // Needs the write lock because it may expand the row. The next row in the list is then chosen,
    // which is the first child when one is shown; on a row that is no parent the key does nothing.
    case VK_RIGHT: {
        TreeWriteLock lock(info);
        TreeItem *c = info->cursor;
        if (c && (c->flags & TIF_PARENT)) {
            if (!(c->flags & TIF_EXPANDED)) ExpandTreeItemLocked(info, c, 1);
            for (TreeItem *p = c->next; p; p = p->next)
                if (TreeIsRow(p)) {
                    node = p;
                    break;
                }
        }
        break;
    }
    default:
        WinPostMsg(owner, WM_CHAR, mp1, mp2);
        break;
    }
    // The two cases above only note the row while locked; selecting it waits until their locks are
    // released.
    if (node) SelectNode(hwnd, node);
    return (MRESULT)TRUE;
}

MRESULT TreeInputMsg(HWND hwnd, TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2, bool *handled) {
    *handled = true;
    LONG x = MOUSEMSG_X(mp1), y = MOUSEMSG_Y(mp1);
    USHORT fs = SHORT2FROMMP(mp2);
    switch (msg) {
    case WM_BUTTON1DOWN: {
        if (!info->displayEnabled) return (MRESULT)TRUE;
        {
            TreeWriteLock lock(info);
            info->lastPointer = POINTL{x, y};
            // No computed interval equals -1, so the first drag move outside the window starts the
            // timer.
            info->autoScrollInterval = -1;
            // tracking is set only after this call, which lets the press toggle an expand box or
            // act on the row that already has the cursor; during a drag both are ignored.
            TreeMouseSelectLocked(info, fs, x, y, 0);
            if (HitTestTreeItemLocked(info, x, y, 0, nullptr))
                TreeNotify(info, CTN_SELECT, MPFROMLONG(0), MPFROMLONG(hwnd));
            if ((fs & kModifiers) == 0) info->tracking = 1;
        }
        // Capture brings moves and the release here even when the pointer has left the window,
        // which auto-scroll relies on.
        WinSetCapture(HWND_DESKTOP, hwnd);
        WinSetFocus(HWND_DESKTOP, hwnd);
        return (MRESULT)TRUE;
    }
    case WM_MOUSEMOVE: {
        if (info->displayEnabled) {
            TreeWriteLock lock(info);
            info->lastPointer = POINTL{x, y};
            // KC_SHIFT makes each move of a drag extend the range that the press began.
            if (info->tracking) TreeMouseSelectLocked(info, KC_SHIFT, x, y, 0);
        }
        *handled = false;  // the pointer shape is the default procedure's
        return nullptr;
    }
    case WM_TIMER: {
        if (SHORT1FROMMP(mp1) != kAutoScrollTimer) {
            *handled = false;
            return nullptr;
        }
        if (info->displayEnabled) {
            TreeWriteLock lock(info);
            // A tick can still arrive after the button was released. It carries no pointer
            // position, so the one kept from the last press or move is used.
            if (info->tracking)
                TreeMouseSelectLocked(info, KC_SHIFT, info->lastPointer.x, info->lastPointer.y, 1);
        }
        return nullptr;
    }
    case WM_BUTTON1UP: {
        {
            TreeWriteLock lock(info);
            if (info->tracking) {
                info->tracking = 0;
                info->autoScrollInterval = -1;
                WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kAutoScrollTimer);
            }
        }
        // Done without a drag too, as a press with Ctrl or Shift takes the capture but does not
        // set tracking.
        WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        return (MRESULT)TRUE;
    }
    case WM_BUTTON1DBLCLK: {
        if (!info->displayEnabled) return (MRESULT)TRUE;
        TreeWriteLock lock(info);
        // A double click on an expand box expands the whole subtree and gives null, so no open
        // notice is sent.
        if (HitTestTreeItemLocked(info, x, y, 1, nullptr)) TreeNotify(info, CTN_OPEN, MPFROMLONG(hwnd), nullptr);
        return (MRESULT)TRUE;
    }
    case WM_CONTEXTMENU: {
        if (!info->displayEnabled) return (MRESULT)TRUE;
        TreeWriteLock lock(info);
        if (TreeItem *row = HitTestTreeRowLocked(info, y)) {
            // Stored before the notice, so that the row is in place while the owner handles it;
            // the selection is not touched.
            info->context = row;
            TreeNotify(info, CTN_CONTEXTMENU, mp1, MPFROMLONG(hwnd));
        }
        return (MRESULT)TRUE;
    }
    case WM_CHAR:
        return TreeCharMsg(hwnd, info, mp1, mp2);
    case WM_SETFOCUS: {
        {
            TreeWriteLock lock(info);
            if (info->cursor) {
                // The low half of mp2 is non-zero when the focus is gained. When it is lost, the
                // cursor mark goes unless TIO_KEEPEMPHASIS is set.
                if (SHORT1FROMMP(mp2)) info->cursor->flags |= TIF_CURSOR;
                else if (!(info->options & TIO_KEEPEMPHASIS)) info->cursor->flags &= ~TIF_CURSOR;
                RepaintTreeItemLocked(info, info->cursor, 0);
            }
        }
        TreeNotify(info, CTN_FOCUS, mp1, mp2);
        return nullptr;
    }
    }
    *handled = false;
    return nullptr;
}

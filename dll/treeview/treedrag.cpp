// Drag and drop between trees: the start of a drag gesture on a row (CTN_BEGINDRAG with the
// rows it would take) and DragTreeItems, which marks the dragged rows. The window system's
// direct manipulation (the modal drag, DM_DRAGOVER, DM_DROP, DM_RENDER) is not in the platform
// yet; until it is, DragTreeItems shows and removes the emphasis without a drag loop.
#include <stdlib.h>

#include <vector>

#include "log/log.h"
#include "treeview/treeint.h"

static void RepaintRows(TreeInfo *info, TreeItem **rows, ULONG count) {
    LONG page = TreePageRows(info);
    if ((LONG)count > page + 2) {
        WinInvalidateRect(info->hwnd, nullptr, FALSE);
        return;
    }
    for (ULONG i = 0; i < count; ++i) RepaintTreeItemLocked(info, rows[i], 4);
}

extern "C" void DragTreeItems(HWND hwndTree, const TreeDragList *list) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || !list) return;
    {
        TreeWriteLock lock(info);
        if (info->cursor) info->cursor->flags &= ~TIF_CURSOR;
        for (LONG i = 0; i < info->selectionCount; ++i) info->selection[i]->flags &= ~TIF_CURSOR;
        if (list->count > info->draggedCapacity) {
            TreeItem **grown = (TreeItem **)realloc(info->dragged, list->count * sizeof(TreeItem *));
            if (!grown) {
                LogOut(LOG_ERROR, "[TREEVIEW] No memory to drag %u rows", (unsigned)list->count);
                return;
            }
            info->dragged = grown;
            info->draggedCapacity = list->count;
        }
        info->draggedCount = 0;
        for (ULONG i = 0; i < list->count; ++i) {
            TreeItem *item = list->entries[i].item;
            if (!item) continue;
            item->flags |= TIF_CURSOR;
            info->dragged[info->draggedCount++] = item;
        }
        RepaintRows(info, info->selection, (ULONG)info->selectionCount);
        RepaintRows(info, info->dragged, info->draggedCount);
    }
    // (The modal drag runs here once the platform offers direct manipulation.)
    TreeWriteLock lock(info);
    for (ULONG i = 0; i < info->draggedCount; ++i) info->dragged[i]->flags &= ~TIF_CURSOR;
    RepaintRows(info, info->dragged, info->draggedCount);
    if (info->cursor) {
        info->cursor->flags |= TIF_CURSOR;
        RepaintTreeItemLocked(info, info->cursor, 4);
    }
    info->draggedCount = 0;
}

MRESULT TreeDragMsg(HWND hwnd, TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM, bool *handled) {
    *handled = false;
    if (msg != WM_BEGINDRAG) return nullptr;
    *handled = true;
    if (!info->displayEnabled) return nullptr;
    std::vector<TreeItem *> rows;
    {
        TreeReadLock lock(info);
        TreeItem *row = HitTestTreeItemLocked(info, MOUSEMSG_X(mp1), MOUSEMSG_Y(mp1), 0, nullptr);
        if (!row) return (MRESULT)TRUE;
        if (!(row->flags & TIF_SELECTED) || (info->style & CTS_SINGLEDRAG))
            rows.push_back(row);
        else
            rows.assign(info->selection, info->selection + info->selectionCount);
    }
    TreeItemList list{rows.data(), (ULONG)rows.size()};
    TreeNotifySend(info, CTN_BEGINDRAG, MPFROMP(&list), MPFROMLONG(hwnd));
    return (MRESULT)TRUE;
}

// Drag and drop between trees: the start of a drag gesture on a row (CTN_BEGINDRAG with the
// rows it would take), DragTreeItems running the window system's modal drag with one drag item
// per entry, the target side (DM_DRAGOVER with drop emphasis and CTN_DRAGOVER, DM_DRAGLEAVE,
// DM_DROP with CTN_DROP) and the source side of a file rendering (DM_RENDER, CTN_RENDERFILE).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pm/drg.h>
#include <pm/kernel.h>

#include <vector>

#include "log/log.h"
#include "treeview/treeint.h"

namespace {

constexpr const char *kTreeMechanism = "DRM_QL2TREE";
constexpr const char *kTreeType = "Quillet/2";
constexpr const char *kTreeName = "QL/2 Treeview 1.0";
constexpr ULONG kDragImages = 5;   // only the first entries get a picture
constexpr LONG kImageStep = 4;     // pixels between the pictures of successive entries
constexpr size_t kPathMax = 260;  // a render-to name, with its zero

// "DRF_<process id>": the format that keeps drags of other processes out.
void ProcessFormat(char *buf, size_t size) {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    DosGetInfoBlocks(&tib, &pib);
    snprintf(buf, size, "DRF_%lu", pib ? (unsigned long)pib->pib_ulpid : 0UL);
}

void RepaintRows(TreeInfo *info, TreeItem **rows, ULONG count) {
    LONG page = TreePageRows(info);
    if ((LONG)count > page + 2) {
        WinInvalidateRect(info->hwnd, nullptr, FALSE);
        return;
    }
    for (ULONG i = 0; i < count; ++i) RepaintTreeItemLocked(info, rows[i], 4);
}

// The baseline of an item's row on the window; false when the row is not shown.
bool ShownBaseline(const TreeInfo *info, const TreeItem *item, LONG *baseline) {
    LONG y = TreeFirstBaseline(info);
    for (TreeItem *p = info->top; p && y >= -info->rowHeight; p = p->next) {
        if (p == item) {
            *baseline = y;
            return true;
        }
        if (TreeIsRow(p)) y -= info->rowHeight;
    }
    return false;
}

// Repaints one row at once in the drag's presentation space (emphasis changes while the
// window system owns the pointer). The caller holds the lock.
void PaintInDragPS(TreeInfo *info, TreeItem *item) {
    LONG baseline;
    if (!item || !ShownBaseline(info, item, &baseline)) return;
    HPS hps = DrgGetPS(info->hwnd);
    if (!hps) return;
    PaintRowInPS(info, hps, item, baseline);
    DrgReleasePS(hps);
}

// The emphasised row loses its drop bits; no drop position is left.
void RemoveEmphasisLocked(TreeInfo *info) {
    TreeItem *row = info->emphasised;
    info->emphasised = nullptr;
    info->dropParent = nullptr;
    info->insertRow = nullptr;
    if (row) {
        row->flags &= ~TIF_DROPBOX;
        PaintInDragPS(info, row);
    }
}

void RemoveEmphasis(TreeInfo *info) {
    TreeWriteLock lock(info);
    RemoveEmphasisLocked(info);
}

// The entries of a drag when every item is a row of one of this process's trees; false for
// anything else (files, other kinds of items, other processes). Trees read the drag
// information only while its message lasts and keep no reference to it: the source (a tree
// of this process) releases it when its drag ends.
bool TreeEntriesOf(PDRAGINFO di, std::vector<TreeDragEntry *> &entries) {
    entries.clear();
    ULONG count = DrgQueryDragitemCount(di);
    if (count == 0) return false;
    char format[32];
    ProcessFormat(format, sizeof format);
    for (ULONG i = 0; i < count; ++i) {
        PDRAGITEM it = DrgQueryDragitemPtr(di, i);
        if (!it || !DrgVerifyRMF(it, kTreeMechanism, format) || !TreeInfoQuiet(it->hwndItem) || !it->ulItemID)
            return false;
        entries.push_back((TreeDragEntry *)it->ulItemID);
    }
    return true;
}

bool IsDraggedRow(const TreeInfo *info, const TreeItem *item) {
    for (ULONG i = 0; i < info->draggedCount; ++i)
        if (info->dragged[i] == item) return true;
    return false;
}

// Where a drop at window height y would go: the row under y, whether the pointer is on the
// row's lowest three pixel lines (between this row and the next), and the parent of the drop.
struct DropSpot {
    TreeItem *row = nullptr;
    bool between = false;
    TreeItem *parent = nullptr;
};

DropSpot DropSpotAt(TreeInfo *info, LONG y) {
    DropSpot s;
    s.row = HitTestTreeDropRowLocked(info, y);
    LONG baseline;
    if (!s.row || !ShownBaseline(info, s.row, &baseline)) {
        s.row = nullptr;
        return s;
    }
    LONG bottom = baseline - info->fm.lMaxDescender;
    s.between = bottom <= y && y <= bottom + 2;
    if (!s.between) {
        s.parent = s.row;
        return s;
    }
    TreeItem *next = s.row->next;
    if (TreeIsSelectable(s.row) && TreeIsRow(next) && next->level > s.row->level) {
        s.parent = s.row;  // below an expanded parent: the drop goes into it
        return s;
    }
    // Otherwise into the nearest selectable row above with a lower level; at the top level
    // (and in flat lists) there is none.
    if (s.row->level > 1)
        for (TreeItem *p = s.row->prev; p; p = p->prev)
            if (TreeIsSelectable(p) && p->level < s.row->level) {
                s.parent = p;
                break;
            }
    return s;
}

MRESULT DragOver(HWND hwnd, TreeInfo *info, PDRAGINFO di) {
    std::vector<TreeDragEntry *> entries;
    if (!TreeEntriesOf(di, entries)) return MRFROM2SHORT(DOR_NODROP, DO_COPY);
    POINTL pt{di->xDrop, di->yDrop};
    WinMapWindowPoints(HWND_DESKTOP, hwnd, &pt, 1);
    DropSpot spot;
    {
        TreeReadLock lock(info);
        spot = DropSpotAt(info, pt.y);
    }
    TreeItem *insert = spot.row && spot.between ? spot.row : nullptr;
    TreeDragOverInfo over{entries.data(), spot.parent, insert, (ULONG)entries.size()};
    bool allowed = TreeNotifySend(info, CTN_DRAGOVER, MPFROMLONG(hwnd), MPFROMP(&over)) != nullptr;

    TreeWriteLock lock(info);
    if (!spot.row) {
        RemoveEmphasisLocked(info);
        return MRFROM2SHORT(allowed ? DOR_DROP : DOR_NODROP, DO_MOVE);
    }
    if (!allowed) {
        RemoveEmphasisLocked(info);
        return MRFROM2SHORT(DOR_NODROP, DO_UNKNOWN);
    }
    if (spot.parent && IsDraggedRow(info, spot.parent)) {
        RemoveEmphasisLocked(info);
        return MRFROM2SHORT(DOR_NODROP, DO_MOVE);
    }
    USHORT want = spot.between ? TIF_DROPBOTTOM : TIF_DROPBOX;
    if (spot.parent == info->dropParent && spot.row == info->emphasised && (spot.row->flags & TIF_DROPBOX) == want)
        return MRFROM2SHORT(DOR_DROP, DO_MOVE);
    if (info->emphasised) {
        info->emphasised->flags &= ~TIF_DROPBOX;
        PaintInDragPS(info, info->emphasised);
    }
    spot.row->flags = (USHORT)((spot.row->flags & ~TIF_DROPBOX) | want);
    info->dropParent = spot.parent;
    info->insertRow = insert;
    info->emphasised = spot.row;
    PaintInDragPS(info, spot.row);
    return MRFROM2SHORT(DOR_DROP, DO_MOVE);
}

MRESULT Drop(HWND hwnd, TreeInfo *info, PDRAGINFO di) {
    std::vector<TreeDragEntry *> entries;
    if (!TreeEntriesOf(di, entries)) {
        RemoveEmphasis(info);
        return nullptr;
    }
    TreeDropInfo drop{entries.data(), (ULONG)entries.size(), nullptr, nullptr};
    {
        TreeReadLock lock(info);
        drop.parent = info->dropParent;
        drop.onto = info->insertRow;
    }
    TreeNotifySend(info, CTN_DROP, MPFROMLONG(hwnd), MPFROMP(&drop));
    RemoveEmphasis(info);
    return nullptr;
}

// A file target asks for one of the dragged rows as a file. Only rows of the drag this tree
// is running now are rendered: the owner's entries are gone once DragTreeItems returned.
MRESULT Render(TreeInfo *info, PDRAGTRANSFER xfer) {
    if (!xfer) return nullptr;
    PDRAGITEM item = xfer->pditem;
    const TreeDragList *list = info->dragList;
    TreeDragEntry *entry = item ? (TreeDragEntry *)item->ulItemID : nullptr;
    bool ours = false;
    if (list && entry)
        for (ULONG i = 0; i < list->count && !ours; ++i) ours = &list->entries[i] == entry;
    char rmf[256] = "";
    DrgQueryStrName(xfer->hstrSelectedRMF, sizeof rmf, rmf);
    if (ours && strstr(rmf, DRM_OS2FILE)) {
        char to[kPathMax] = "";
        DrgQueryStrName(xfer->hstrRenderToName, sizeof to, to);
        if (LONGFROMMR(TreeNotifySend(info, CTN_RENDERFILE, MPFROMP(entry), MPFROMP(to))) == 1)
            xfer->fsReply = DMFL_NATIVERENDER;
    }
    // The transfer record was handed to us with the message: our reference goes.
    DrgFreeDragtransfer(xfer);
    return nullptr;
}

// One drag item per entry: the tree renders it, the entry's address is its id.
void SetDragItems(HWND hwndTree, PDRAGINFO di, const TreeDragList *list) {
    char format[32], rmf[96];
    ProcessFormat(format, sizeof format);
    for (ULONG i = 0; i < list->count; ++i) {
        const TreeDragEntry &e = list->entries[i];
        DRAGITEM it{};
        it.hwndItem = hwndTree;
        it.ulItemID = (ULONG_PTR)&e;
        if (e.renderable) {
            snprintf(rmf, sizeof rmf, "<%s,%s>,<%s,%s>", DRM_OS2FILE, DRF_TEXT, kTreeMechanism, format);
            it.hstrType = DrgAddStrHandle(DRT_TEXT);
            it.hstrSourceName = DrgAddStrHandle(e.kind);
            it.hstrTargetName = DrgAddStrHandle(e.fileName);
        } else {
            snprintf(rmf, sizeof rmf, "<%s,%s>", kTreeMechanism, format);
            it.hstrType = DrgAddStrHandle(kTreeType);
            it.hstrSourceName = DrgAddStrHandle(kTreeName);
            it.hstrTargetName = DrgAddStrHandle(kTreeName);
        }
        it.hstrRMF = DrgAddStrHandle(rmf);
        it.hstrContainerName = DrgAddStrHandle("");
        it.cxOffset = it.cyOffset = 0;
        it.fsControl = DC_GROUP;
        it.fsSupportedOps = DO_COPYABLE | DO_MOVEABLE;
        DrgSetDragitem(di, &it, sizeof it, i);
    }
}

}  // namespace

extern "C" void DragTreeItems(HWND hwndTree, const TreeDragList *list) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || !list || !list->entries || list->count == 0) return;
    {
        TreeWriteLock lock(info);
        if (info->dragList) return;  // this tree runs a drag already
        if (list->count > info->draggedCapacity) {
            TreeItem **grown = (TreeItem **)realloc(info->dragged, list->count * sizeof(TreeItem *));
            if (!grown) {
                LogOut(LOG_ERROR, "[TREEVIEW] No memory to drag %u rows", (unsigned)list->count);
                return;
            }
            info->dragged = grown;
            info->draggedCapacity = list->count;
        }
        // While the drag runs the cursor box marks the dragged rows.
        if (info->cursor) info->cursor->flags &= ~TIF_CURSOR;
        for (LONG i = 0; i < info->selectionCount; ++i) info->selection[i]->flags &= ~TIF_CURSOR;
        info->draggedCount = 0;
        for (ULONG i = 0; i < list->count; ++i) {
            TreeItem *item = list->entries[i].item;
            if (!item) continue;
            item->flags |= TIF_CURSOR;
            info->dragged[info->draggedCount++] = item;
        }
        info->dragList = list;
        RepaintRows(info, info->selection, (ULONG)info->selectionCount);
        RepaintRows(info, info->dragged, info->draggedCount);
    }

    PDRAGINFO di = DrgAllocDraginfo(list->count);
    if (di) {
        SetDragItems(hwndTree, di, list);
        DRAGIMAGE images[kDragImages] = {};
        ULONG n = list->count < kDragImages ? list->count : kDragImages;
        for (ULONG i = 0; i < n; ++i) {
            images[i].cb = sizeof(DRAGIMAGE);
            images[i].hImage = list->entries[i].image;
            images[i].fl = DRG_ICON;
            images[i].cxOffset = images[i].cyOffset = (SHORT)(kImageStep * (LONG)i);
        }
        // No lock is held meanwhile: the drag loop dispatches messages, also to this tree.
        DrgDrag(hwndTree, di, images, n, VK_ENDDRAG, nullptr);
        DrgDeleteDraginfoStrHandles(di);
        DrgFreeDraginfo(di);
    }

    // The tree may have gone during the drag.
    info = TreeInfoQuiet(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    info->dragList = nullptr;
    for (ULONG i = 0; i < info->draggedCount; ++i) info->dragged[i]->flags &= ~TIF_CURSOR;
    RepaintRows(info, info->dragged, info->draggedCount);
    if (info->cursor) {
        info->cursor->flags |= TIF_CURSOR;
        RepaintTreeItemLocked(info, info->cursor, 4);
    }
    info->draggedCount = 0;
}

MRESULT TreeDragMsg(HWND hwnd, TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM, bool *handled) {
    *handled = true;
    switch (msg) {
    case DM_DRAGOVER: return DragOver(hwnd, info, (PDRAGINFO)mp1);
    case DM_DRAGLEAVE:
    case DM_DROPHELP:  // the drag ends without a drop: nothing may stay emphasised
        RemoveEmphasis(info);
        return nullptr;
    case DM_DROP: return Drop(hwnd, info, (PDRAGINFO)mp1);
    case DM_RENDER: return Render(info, (PDRAGTRANSFER)mp1);
    case DM_ENDCONVERSATION: return nullptr;
    case WM_BEGINDRAG: break;
    default: *handled = false; return nullptr;
    }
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

// Building a tree: rows appended at the tail item level by level, child ranges closed into
// collapsed ranges, and the storage of items and data records (pooled record heaps or one
// run-time allocation each). Also the whole-tree clear behind CTM_CLEAR.
#include <stdlib.h>

#include <vector>

#include "log/log.h"
#include "treeview/treeint.h"

TreeItem *AllocTreeItem(TreeInfo *info) {
    TreeItem *item;
    if (info->storage == TREE_POOLED)
        item = (TreeItem *)DynHeapAllocBlank(&info->itemHeap);
    else
        item = (TreeItem *)calloc(1, sizeof(TreeItem));
    if (item) item->flags = TIF_VALID;
    return item;
}

// Pooled data records: one string field per TCK_STRING column, then one fixed field holding
// the row's data in the tree's layout; the string columns' address slots in the fixed part
// point at the pooled copies of their texts.
void CreateTreeDataPool(TreeInfo *info) {
    DynHeapTemplate tmpl{};
    ULONG size = 0;
    for (LONG i = 0; i < info->columnCount; ++i) {
        TreeColumn &c = info->columns[i];
        if (c.kind == TCK_STRING) {
            info->pooledInline[i] = c.dataLength;
            c.inlineLength = c.dataLength;
            c.dataLength = TreeStringColumnLength(c.flags);
            tmpl.fields[tmpl.count].kind = DYN_FIELD_STRING;
            tmpl.fields[tmpl.count].size = DYN_STRING_SLOT;
            tmpl.count++;
        }
        size += c.dataLength;
    }
    tmpl.fields[tmpl.count].kind = DYN_FIELD_FIXED;
    tmpl.fields[tmpl.count].size = size;
    tmpl.count++;
    info->dataSize = size;
    DynHeapInit(&tmpl, &info->dataHeap);
    info->dataTemplate = 1;
}

static PBYTE CopyPooledData(TreeInfo *info, const BYTE *src) {
    if (info->dataHeap.fieldCount == 1) {
        // No string columns: the owner's record is the stored record, copied as it stands.
        if (info->dataSize > 0xFFFF) return nullptr;
        DynFieldSources whole;  // the heap reads its one field's entries only
        whole.length[0] = (USHORT)info->dataSize;
        whole.source[0] = src;
        return (PBYTE)DynHeapAlloc(&info->dataHeap, &whole, nullptr);
    }
    thread_local std::vector<BYTE> staging;
    staging.assign(info->dataSize, 0);
    DynFieldSources sources{};
    ULONG strings = 0;
    ULONG srcOffset = 0, dstOffset = 0;
    LONG stringColumn[TREE_MAX_COLUMNS];
    for (LONG i = 0; i < info->columnCount; ++i) {
        const TreeColumn &c = info->columns[i];
        if (c.kind == TCK_STRING) {
            USHORT inl = info->pooledInline[i];
            LONG colour = (c.flags & TCF_COLOURED) ? 2 : 0;
            // The text ends within its field at the latest; the copy is terminated by the heap.
            LONG room = (LONG)inl - colour - 1;
            const char *text = src ? (const char *)src + srcOffset : "";
            size_t len = room > 0 && src ? strnlen(text, (size_t)room) : 0;
            sources.length[strings] = (USHORT)(len + 1);
            sources.source[strings] = len ? text : "";
            if (colour && src && inl >= 2 && dstOffset + c.dataLength <= info->dataSize) {
                staging[dstOffset + c.dataLength - 2] = src[srcOffset + inl - 2];
                staging[dstOffset + c.dataLength - 1] = src[srcOffset + inl - 1];
            }
            stringColumn[strings++] = (LONG)dstOffset;
            srcOffset += inl;
        } else {
            if (src && dstOffset + c.dataLength <= info->dataSize)
                memcpy(staging.data() + dstOffset, src + srcOffset, c.dataLength);
            srcOffset += c.dataLength;
        }
        dstOffset += c.dataLength;
    }
    if (info->dataSize > 0xFFFF) return nullptr;  // a record never spans more than a page
    sources.length[strings] = (USHORT)info->dataSize;
    sources.source[strings] = staging.data();
    PBYTE record = (PBYTE)DynHeapAlloc(&info->dataHeap, &sources, nullptr);
    if (!record) return nullptr;
    PBYTE data = record + strings * DYN_STRING_SLOT;
    for (ULONG k = 0; k < strings; ++k) {
        char *text;
        memcpy(&text, record + k * DYN_STRING_SLOT, sizeof text);
        TreeRowPutAddress(data + stringColumn[k], text);
    }
    return data;
}

PBYTE CopyTreeItemData(TreeInfo *info, const void *data) {
    if (info->storage == TREE_POOLED) {
        if (!info->dataTemplate) return nullptr;  // no columns yet: nothing could be shown
        return CopyPooledData(info, (const BYTE *)data);
    }
    ULONG size = info->dataSize ? info->dataSize : TREE_DEFAULT_DATA_SIZE;
    PBYTE copy = (PBYTE)malloc(size);
    if (!copy) return nullptr;
    if (data)
        memcpy(copy, data, size);
    else
        memset(copy, 0, size);
    return copy;
}

extern "C" TreeItem *AddTreeItemLocked(TreeInfo *info, const void *data, TREEVALUE user1, TREEVALUE user2) {
    TreeItem *item = info->tail;
    TreeItem *tail = AllocTreeItem(info);
    if (!item || !tail) {
        LogOut(LOG_ERROR, "[TREEVIEW] No memory for a row of tree %u", (unsigned)info->hwnd);
        if (tail && info->storage != TREE_POOLED) free(tail);
        return nullptr;
    }
    item->data = CopyTreeItemData(info, data);
    item->level = (info->options & TIO_FLAT) ? 0 : info->depth;
    item->user1 = user1;
    item->user2 = user2;
    item->state = 1;
    item->lineBits = 0;
    item->next = tail;
    tail->prev = item;
    info->tail = tail;
    if (info->depth == 1) info->rowCount++;
    return item;
}

extern "C" TreeItem *AddTreeItem(const void *data, TREEVALUE user1, TREEVALUE user2, HWND hwndTree) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return nullptr;
    TreeWriteLock lock(info);
    return AddTreeItemLocked(info, data, user1, user2);
}

extern "C" void BeginTreeChildrenLocked(TreeInfo *info) {
    TreeItem *parent = info->tail->prev ? info->tail->prev : info->tail;
    parent->flags |= TIF_PARENT;
    // The level byte ends the nesting: deeper children stay on the last level.
    if (info->depth >= TREE_MAX_LEVEL || info->depth >= TREE_PARENT_STACK - 1) {
        if (info->depthOverflow++ == 0)
            LogOut(LOG_WARNING, "[TREEVIEW] Tree %u nests deeper than %d levels", (unsigned)info->hwnd,
                   TREE_MAX_LEVEL);
        return;
    }
    info->parentStack[info->depth] = parent;
    info->depth++;
}

extern "C" void BeginTreeChildren(HWND hwndTree) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    BeginTreeChildrenLocked(info);
}

extern "C" void EndTreeChildrenLocked(TreeInfo *info) {
    if (info->depthOverflow) {
        info->depthOverflow--;
        return;
    }
    if (info->depth <= 1) return;
    TreeItem *marker = info->tail;
    TreeItem *tail = AllocTreeItem(info);
    if (!tail) {
        LogOut(LOG_ERROR, "[TREEVIEW] No memory to close a level of tree %u", (unsigned)info->hwnd);
        return;
    }
    marker->state = 0;
    marker->level = info->depth;
    marker->next = tail;
    tail->prev = marker;
    info->tail = tail;
    info->depth--;
    TreeItem *parent = info->parentStack[info->depth];
    parent->firstChild = parent->next;
    parent->lastChild = marker;
    parent->next = tail;
    tail->prev = parent;
}

extern "C" void EndTreeChildren(HWND hwndTree) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeWriteLock lock(info);
    EndTreeChildrenLocked(info);
}

extern "C" TreeInfo *CloseTreeView(HWND hwndTree) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return nullptr;
    for (;;) {
        LockTreeRead(info);
        bool open = info->depth > 1 || info->depthOverflow > 0;
        UnlockTreeRead(info);
        if (!open) break;
        EndTreeChildren(hwndTree);
    }
    return info;
}

// Every item of the tree, collapsed child ranges included: a parent is followed by its first
// child, any other item by its next item.
static TreeItem *NextInWholeTree(TreeItem *item) {
    if ((item->flags & TIF_PARENT) && item->firstChild && !(item->flags & TIF_EXPANDED))
        return item->firstChild;
    return item->next;
}

void FreeTreeItems(TreeInfo *info) {
    if (info->storage == TREE_POOLED) {
        for (TreeItem *item = info->head; item; item = NextInWholeTree(item)) item->state = 0;
        DynHeapClear(&info->itemHeap);
        if (info->dataTemplate) DynHeapClear(&info->dataHeap);
    } else {
        for (TreeItem *item = info->head; item;) {
            TreeItem *next = NextInWholeTree(item);
            if (item->data) MEMFREE(item->data);
            MEMFREE(item);
            item = next;
        }
    }
    info->head = info->top = info->tail = nullptr;
}

void ClearTreeLocked(TreeInfo *info) {
    FreeTreeItems(info);
    TreeItem *blank = AllocTreeItem(info);
    info->head = info->top = info->tail = blank;
    info->depth = 1;
    info->depthOverflow = 0;
    info->rowCount = 0;
    info->topRow = 0;
    info->options = 0;
    info->selectionCount = 0;
    info->anchorRow = 0;
    info->cursorRow = 0;
    info->cursor = nullptr;
    info->context = nullptr;
    info->dropParent = nullptr;
    info->emphasised = nullptr;
    info->insertRow = nullptr;
    info->draggedCount = 0;
    for (LONG i = 0; i < info->columnCount; ++i) info->columns[i].widestRow = nullptr;
    MeasureTreeColumnsLocked(info);
}

// Building a tree: rows appended at the tail item level by level, child ranges closed into
// collapsed ranges, and the storage of items and data records (pooled in the tree's blocks or
// one run-time allocation each). Also the whole-tree clear behind CTM_CLEAR.
#include <stdlib.h>
#include <string.h>

#include "log/log.h"
#include "treeview/treeint.h"

// ---- Pooled storage --------------------------------------------------------------------------

// A block is a page of the memory pool, led by this head; a page given back serves the next
// tree or record heap, as the heaps' own pages do.
struct _TreeBlock {
    TreeBlock *next;
    DynPage *page;
};
static_assert(sizeof(TreeBlock) % 8 == 0);

static PBYTE BlockBytes(TreeBlock *block) { return (PBYTE)(block + 1); }
static ULONG BlockSize(const TreeBlock *block) { return block->page->capacity - (ULONG)sizeof(TreeBlock); }

// bytes (a multiple of 8 taken) from the tree's blocks: the current one, the next one kept from
// before a clear, or a new one; null for more than a block holds.
static PBYTE TakeTreeBytes(TreeInfo *info, ULONG bytes) {
    TreeStore &store = info->store;
    bytes = (bytes + 7) & ~7UL;
    if (bytes > DYN_HEAP_PAGE_CAPACITY - sizeof(TreeBlock)) return nullptr;
    for (;;) {
        if (store.current && BlockSize(store.current) - store.used >= bytes) {
            PBYTE at = BlockBytes(store.current) + store.used;
            store.used += bytes;
            return at;
        }
        TreeBlock *next = store.current ? store.current->next : store.blocks;
        if (!next) {
            DynPage *page = DynPageTake();
            if (!page) return nullptr;
            next = (TreeBlock *)page->buffer;
            next->next = nullptr;
            next->page = page;
            store.held += page->capacity;
            if (store.current)
                store.current->next = next;
            else
                store.blocks = next;
        }
        store.current = next;
        store.used = 0;
    }
}

// Every item and record handed out is forgotten; the blocks stay for the next rows.
static void ResetTreeStore(TreeInfo *info) {
    info->store.current = nullptr;
    info->store.used = 0;
}

void ReleaseTreeStore(TreeInfo *info) {
    for (TreeBlock *block = info->store.blocks; block;) {
        TreeBlock *next = block->next;
        DynPageGive(block->page);
        block = next;
    }
    info->store = TreeStore{};
}

TreeItem *AllocTreeItem(TreeInfo *info) {
    TreeItem *item;
    if (info->storage == TREE_POOLED) {
        item = (TreeItem *)TakeTreeBytes(info, sizeof(TreeItem));
        if (item) memset(item, 0, sizeof *item);
    } else {
        item = (TreeItem *)calloc(1, sizeof(TreeItem));
    }
    if (item) item->flags = TIF_VALID;
    return item;
}

// Pooled data records: the row's data in the tree's layout, then the texts of its string
// columns, whose address slots in the data point at them.
void CreateTreeDataPool(TreeInfo *info) {
    ULONG size = 0;
    LONG strings = 0;
    for (LONG i = 0; i < info->columnCount; ++i) {
        TreeColumn &c = info->columns[i];
        if (c.kind == TCK_STRING) {
            info->pooledInline[i] = c.dataLength;
            c.inlineLength = c.dataLength;
            c.dataLength = TreeStringColumnLength(c.flags);
            strings++;
        }
        size += c.dataLength;
    }
    info->dataSize = size;
    info->pooledStrings = strings;
    info->dataTemplate = 1;
}

static PBYTE CopyPooledData(TreeInfo *info, const BYTE *src) {
    if (info->dataSize > 0xFFFF) return nullptr;  // a record never spans more than a page
    if (!info->pooledStrings) {
        // No string columns: the owner's record is the stored record, copied as it stands.
        PBYTE data = TakeTreeBytes(info, info->dataSize);
        if (!data) return nullptr;
        if (src)
            memcpy(data, src, info->dataSize);
        else
            memset(data, 0, info->dataSize);
        return data;
    }
    // The texts' lengths first: they follow the data in the same record.
    size_t length[TREE_MAX_COLUMNS] = {};
    ULONG textBytes = 0;
    ULONG srcOffset = 0;
    for (LONG i = 0; i < info->columnCount; ++i) {
        const TreeColumn &c = info->columns[i];
        if (c.kind != TCK_STRING) {
            srcOffset += c.dataLength;
            continue;
        }
        USHORT inl = info->pooledInline[i];
        LONG colour = (c.flags & TCF_COLOURED) ? 2 : 0;
        // The text ends within its field at the latest; the copy is terminated here.
        LONG room = (LONG)inl - colour - 1;
        length[i] = room > 0 && src ? strnlen((const char *)src + srcOffset, (size_t)room) : 0;
        textBytes += (ULONG)length[i] + 1;
        srcOffset += inl;
    }
    PBYTE data = TakeTreeBytes(info, info->dataSize + textBytes);
    if (!data) return nullptr;
    memset(data, 0, info->dataSize);
    char *text = (char *)data + info->dataSize;
    srcOffset = 0;
    ULONG dstOffset = 0;
    for (LONG i = 0; i < info->columnCount; ++i) {
        const TreeColumn &c = info->columns[i];
        const bool fits = dstOffset + c.dataLength <= info->dataSize;
        if (c.kind == TCK_STRING) {
            USHORT inl = info->pooledInline[i];
            if ((c.flags & TCF_COLOURED) && src && inl >= 2 && fits) {
                data[dstOffset + c.dataLength - 2] = src[srcOffset + inl - 2];
                data[dstOffset + c.dataLength - 1] = src[srcOffset + inl - 1];
            }
            if (length[i]) memcpy(text, src + srcOffset, length[i]);
            text[length[i]] = 0;
            if (fits) TreeRowPutAddress(data + dstOffset, text);
            text += length[i] + 1;
            srcOffset += inl;
        } else {
            if (src && fits) memcpy(data + dstOffset, src + srcOffset, c.dataLength);
            srcOffset += c.dataLength;
        }
        dstOffset += c.dataLength;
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
    // The record first, then the new tail: pooled, a row's record lies right behind its item.
    PBYTE copy = item ? CopyTreeItemData(info, data) : nullptr;
    TreeItem *tail = item ? AllocTreeItem(info) : nullptr;
    if (!item || !tail) {
        LogOut(LOG_ERROR, "[TREEVIEW] No memory for a row of tree %u", (unsigned)info->hwnd);
        if (info->storage != TREE_POOLED && copy) free(copy);
        return nullptr;
    }
    item->data = copy;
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
        ResetTreeStore(info);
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

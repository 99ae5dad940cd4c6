// The memory pool: a table of large pages shared by fragments (DynAlloc) and record heaps
// (DynHeap). A heap record carries its length and the address of its owner's variable, so a
// page can be compacted at once when a record is freed and every owner pointer follows.
#include "dynalloc/dynalloc.h"

#include <malloc.h>
#include <pm/kernel.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>
#include <vector>

#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"

static DynPage *g_pool = nullptr;     // DYN_POOL_PAGES entries, only ever appended
static ULONG g_poolCount = 0;
static DynPage **g_active = nullptr;  // pages currently serving fragments
static ULONG g_activeCount = 0;
static HMTX g_dynMutex = NULLHANDLE;
// Every pool page below this index is in use (used != 0): the search for a free page starts
// here. Lowered whenever a page is given back.
static ULONG g_freeHint = 0;
// Page buffers sorted by start address, so that an address can be tested for lying in a pool
// page without reading memory that is not ours (a plain array: searched on every free).
using PageIndex = std::vector<std::pair<uintptr_t, DynPage *>>;
static PageIndex *g_pageIndex = nullptr;

namespace {

// How deeply this thread holds the pool's mutex (PoolLock scopes and DynPoolHold), and whether
// the outermost hold took it. Only the outermost hold asks for the mutex, so that a run of
// allocations under DynPoolHold costs no mutex calls at all.
thread_local ULONG t_poolDepth = 0;
thread_local ULONG t_poolTaken = 0;

void TakePool() {
    // The depth counts only once the mutex is held: a thread with a message queue handles the
    // messages sent to it while it waits, and an allocation of theirs must wait for it too.
    if (t_poolDepth == 0) {
        const ULONG taken = MutexRequest(g_dynMutex, __FILE__, __LINE__);
        t_poolTaken = taken;
    }
    ++t_poolDepth;
}

void GivePool() {
    if (t_poolDepth == 0) return;
    if (--t_poolDepth == 0 && t_poolTaken) {
        t_poolTaken = 0;
        MutexRelease(g_dynMutex, __FILE__, __LINE__);
    }
}

// Holds the dynalloc mutex for a scope; nested use by the owner is harmless.
class PoolLock {
  public:
    PoolLock() { TakePool(); }
    ~PoolLock() { GivePool(); }
    PoolLock(const PoolLock &) = delete;
    PoolLock &operator=(const PoolLock &) = delete;
};

ULONG Align(ULONG n) { return (n + (DYN_ALIGN - 1)) & ~(ULONG)(DYN_ALIGN - 1); }

// Fragment header, 16 bytes in front of the block.
struct FragmentHeader {
    USHORT marker;
    USHORT reserved;
    ULONG size; // whole fragment, header included
    DynPage *page;
};
static_assert(sizeof(FragmentHeader) == DYN_FRAGMENT_HEADER);

// Heap record header, 8 bytes in front of the first field: the address of the owner's variable
// in the low 48 bits (every address of a process lies below them) and the whole record's length,
// header included, in the high 16.
struct RecordHeader {
    uint64_t word;
    ULONG Length() const { return (ULONG)(word >> 48); }
    void **Owner() const { return (void **)(uintptr_t)(word & kOwnerBits); }
    void SetOwner(void **owner) { word = (word & ~kOwnerBits) | (uint64_t)(uintptr_t)owner; }
    void Set(ULONG length, void **owner) { word = (uint64_t)length << 48 | (uint64_t)(uintptr_t)owner; }
    static constexpr uint64_t kOwnerBits = (1ull << 48) - 1;
    static bool Holds(void **owner) { return ((uint64_t)(uintptr_t)owner & ~kOwnerBits) == 0; }
};
static_assert(sizeof(RecordHeader) == DYN_RECORD_HEADER);

RecordHeader *HeaderOf(const void *record) { return (RecordHeader *)((PBYTE)record - DYN_RECORD_HEADER); }

// Appends a new pool page with its own buffer; nullptr when the table is full or memory is out.
DynPage *NewPoolPage(ULONG bufferSize, ULONG capacity, int line) {
    if (g_poolCount >= DYN_POOL_PAGES) {
        LogOut(LOG_ERROR, "[DYNALLOC] Pool exhausted (%d pages) on line %d", DYN_POOL_PAGES, line);
        return nullptr;
    }
    PBYTE buffer = (PBYTE)std::malloc(bufferSize);
    if (!buffer) {
        LogOut(LOG_ERROR, "[DYNALLOC] Malloc error on line %d", line);
        return nullptr;
    }
    DynPage *page = &g_pool[g_poolCount++];
    page->buffer = buffer;
    page->used = 0;
    page->capacity = capacity;
    page->live = 0;
    page->heap = nullptr;
    page->first = 0;
    std::pair<uintptr_t, DynPage *> entry((uintptr_t)buffer, page);
    g_pageIndex->insert(std::upper_bound(g_pageIndex->begin(), g_pageIndex->end(), entry,
                                         [](const auto &a, const auto &b) { return a.first < b.first; }),
                        entry);
    return page;
}

// The pool page whose buffer holds the address, or nullptr.
DynPage *PageContaining(const void *address) {
    if (!g_pageIndex || g_pageIndex->empty()) return nullptr;
    auto it = std::upper_bound(g_pageIndex->begin(), g_pageIndex->end(), (uintptr_t)address,
                               [](uintptr_t a, const auto &entry) { return a < entry.first; });
    if (it == g_pageIndex->begin()) return nullptr;
    --it;
    DynPage *page = it->second;
    uintptr_t start = (uintptr_t)page->buffer;
    uintptr_t limit = start + (page->capacity > DYN_HEAP_PAGE_CAPACITY ? page->capacity : DYN_FRAGMENT_PAGE_SIZE);
    return (uintptr_t)address < limit ? page : nullptr;
}

bool IsPoolEntry(const DynPage *page) {
    return page >= g_pool && page < g_pool + g_poolCount;
}

// A pool page's used count was set to 0: it is free again.
void PageFreed(const DynPage *page) {
    if (IsPoolEntry(page) && (ULONG)(page - g_pool) < g_freeHint) g_freeHint = (ULONG)(page - g_pool);
}

// The heap's pages may have more room than its scan knew of (a record freed, pages dropped).
void ForgetFullPages(DynHeap *heap) {
    heap->fullBelow = 0;
    heap->fullFor = 0;
}

void RemoveFromList(DynPage **list, ULONG &count, ULONG index) {
    std::memmove(&list[index], &list[index + 1], (count - index - 1) * sizeof list[0]);
    --count;
}

} // namespace

extern "C" void InitDynAlloc(void) {
    g_pool = (DynPage *)std::calloc(DYN_POOL_PAGES, sizeof(DynPage));
    g_active = (DynPage **)std::calloc(DYN_POOL_PAGES, sizeof(DynPage *));
    g_pageIndex = new PageIndex();
    g_poolCount = 0;
    g_activeCount = 0;
    g_freeHint = 0;
    if (g_dynMutex == NULLHANDLE) DosCreateMutexSem(nullptr, &g_dynMutex, 0, FALSE);
    if (!g_pool || !g_active) LogOut(LOG_ERROR, "[DYNALLOC] Malloc error on line %d", __LINE__);
}

extern "C" void DynAllocUnload(void) {
    {
        PoolLock lock;
        delete g_pageIndex; // first, so that MemFree no longer takes the pages for pool records
        g_pageIndex = nullptr;
        for (ULONG i = 0; i < g_poolCount; ++i) MemFree(g_pool[i].buffer, __LINE__, __FILE__);
        g_poolCount = 0;
        g_freeHint = 0;
        g_activeCount = 0;
        MemFree(g_pool, __LINE__, __FILE__);
        MemFree(g_active, __LINE__, __FILE__);
        g_pool = nullptr;
        g_active = nullptr;
    }
    malloc_trim(0);
}

extern "C" void DynPoolHold(void) { TakePool(); }

extern "C" void DynPoolRelease(void) { GivePool(); }

extern "C" void *DynAlloc(ULONG size) {
    PoolLock lock;
    if (!g_pool) return nullptr;
    ULONG need = Align(size) + DYN_FRAGMENT_HEADER;
    // The active page with the least room that still fits.
    DynPage *page = nullptr;
    for (ULONG i = 0; i < g_activeCount; ++i) {
        DynPage *candidate = g_active[i];
        ULONG room = candidate->capacity - candidate->used;
        if (room >= need && (!page || room < page->capacity - page->used)) page = candidate;
    }
    if (!page) {
        for (ULONG i = 0; i < g_poolCount; ++i) {
            DynPage *candidate = &g_pool[i];
            if (candidate->used == 0 && candidate->capacity >= need &&
                (!page || candidate->capacity < page->capacity))
                page = candidate;
        }
        if (!page) {
            ULONG capacity = need > DYN_FRAGMENT_PAGE_SIZE ? need : DYN_FRAGMENT_PAGE_SIZE;
            page = NewPoolPage(capacity, capacity, __LINE__);
            if (!page) return nullptr;
        }
        g_active[g_activeCount++] = page;
        page->used = 0;
        page->live = 0;
        page->heap = nullptr;
        page->first = 0;
    }
    PBYTE start = page->buffer + page->used;
    page->used += need;
    page->live += need;
    FragmentHeader *header = (FragmentHeader *)start;
    header->marker = DYN_FRAGMENT_MARKER;
    header->reserved = 0;
    header->size = need;
    header->page = page;
    return start + DYN_FRAGMENT_HEADER;
}

extern "C" void DynAllocFree(void *fragment) {
    if (!fragment) return;
    PoolLock lock;
    FragmentHeader *header = (FragmentHeader *)((PBYTE)fragment - DYN_FRAGMENT_HEADER);
    DynPage *page = PageContaining(header);
    if (!page || header->marker != DYN_FRAGMENT_MARKER || header->page != page) {
        LogOut(LOG_ERROR, "[DYNALLOC] DynAllocFree of an address that is no fragment (%p)", fragment);
        return;
    }
    if (header->size > page->live) {
        LogOut(LOG_ERROR, "[DYNALLOC] PageFragment < 0 (%d)", (int)(page->live - header->size));
        return;
    }
    header->marker = 0; // a second free of the same block is caught above
    page->live -= header->size;
    if (page->live == 0) {
        page->used = 0;
        PageFreed(page);
        for (ULONG i = 0; i < g_activeCount; ++i) {
            if (g_active[i] == page) {
                RemoveFromList(g_active, g_activeCount, i);
                break;
            }
        }
    }
}

extern "C" void MemFree(void *address, int line, const char *file) {
    if (!address) {
        LogOut(LOG_ERROR, "free() of a NULL pointer attempted on line %d of %s", line, file);
        return;
    }
    bool inPool;
    bool fragment = false;
    {
        PoolLock lock;
        DynPage *page = PageContaining(address);
        inPool = page != nullptr;
        if (inPool && (PBYTE)address - DYN_FRAGMENT_HEADER >= page->buffer) {
            const FragmentHeader *header = (const FragmentHeader *)((PBYTE)address - DYN_FRAGMENT_HEADER);
            fragment = header->marker == DYN_FRAGMENT_MARKER;
        }
    }
    if (fragment) {
        LogOut(LOG_ERROR, "free() of DynAllocFree attempted on line %d of %s", line, file);
        ShowErrorBox("free() of DynAllocFree attempted on line %d of %s", line, file);
        return;
    }
    if (inPool) {
        LogOut(LOG_ERROR, "free() of a pool record attempted on line %d of %s", line, file);
        return;
    }
    std::free(address);
}

extern "C" void DynHeapInit(const DynHeapTemplate *tmpl, DynHeap *heap) {
    // Committed memory of its own (zeroed, and only the pages of the list in use are touched):
    // DynHeapClear asks the system about it, which knows its own blocks at once, where an
    // address of the run-time heap would cost a walk through the process's whole memory map.
    heap->pages = (DynPage **)AllocCommitted(DYN_POOL_PAGES * sizeof(DynPage *));
    if (!heap->pages) LogOut(LOG_ERROR, "[DYNALLOC] Malloc error on line %d", __LINE__);
    heap->pageCount = 0;
    heap->lastPage = 0;
    ForgetFullPages(heap);
    ULONG count = tmpl->count > DYN_MAX_FIELDS ? DYN_MAX_FIELDS : tmpl->count;
    for (ULONG i = 0; i < DYN_MAX_FIELDS; ++i) {
        heap->fields[i] = i < count ? tmpl->fields[i] : DynHeapField{DYN_FIELD_FIXED, 0};
        if (heap->fields[i].kind == DYN_FIELD_STRING) heap->fields[i].size = DYN_STRING_SLOT;
    }
    heap->fieldCount = count;
}

extern "C" void DynHeapInitFixed(DynHeap *heap, ULONG size) {
    DynHeapTemplate tmpl{};
    tmpl.fields[0].kind = DYN_FIELD_FIXED;
    tmpl.fields[0].size = size;
    tmpl.count = 1;
    DynHeapInit(&tmpl, heap);
}

extern "C" void DynPageGet(DynPage **slot, ULONG bytes) {
    *slot = nullptr;
    while (g_freeHint < g_poolCount && g_pool[g_freeHint].used != 0) ++g_freeHint;
    for (ULONG i = g_freeHint; i < g_poolCount; ++i) {
        DynPage *page = &g_pool[i];
        if (page->used == 0 && bytes <= page->capacity && page->capacity <= DYN_HEAP_PAGE_CAPACITY) {
            page->first = 0;
            *slot = page;
            return;
        }
    }
    *slot = NewPoolPage(DYN_FRAGMENT_PAGE_SIZE, DYN_HEAP_PAGE_CAPACITY, __LINE__);
}

extern "C" DynPage *DynPageTake(void) {
    PoolLock lock;
    DynPage *page = nullptr;
    DynPageGet(&page, DYN_HEAP_PAGE_CAPACITY);
    if (!page) return nullptr;
    page->used = page->capacity;
    page->first = 0;
    page->live = 0;
    page->heap = nullptr;
    return page;
}

extern "C" void DynPageGive(DynPage *page) {
    if (!page) return;
    PoolLock lock;
    page->used = 0;
    page->first = 0;
    PageFreed(page);
}

// The records of [from, to) moved by delta bytes: their owners and string slots follow them.
static void FollowMovedRecords(const DynHeap *heap, PBYTE from, PBYTE to, ptrdiff_t delta) {
    for (PBYTE p = from; p < to;) {
        RecordHeader *header = (RecordHeader *)p;
        if (void **owner = header->Owner()) *owner = (PBYTE)*owner + delta;
        PBYTE slot = p + DYN_RECORD_HEADER;
        for (ULONG i = 0; i < heap->fieldCount; ++i) {
            if (heap->fields[i].kind == DYN_FIELD_STRING) {
                PBYTE text;
                std::memcpy(&text, slot, sizeof text);
                text += delta;
                std::memcpy(slot, &text, sizeof text);
            }
            slot += heap->fields[i].size;
        }
        if (header->Length() == 0) break; // never loop on a damaged page
        p += header->Length();
    }
}

// Moves a page's records to the front of its buffer, where the records freed oldest first
// left their room, so that the room can be built on again.
static void SlideToFront(const DynHeap *heap, DynPage *page) {
    ULONG live = page->used - page->first;
    std::memmove(page->buffer, page->buffer + page->first, live);
    FollowMovedRecords(heap, page->buffer, page->buffer + live, -(ptrdiff_t)page->first);
    page->used = live;
    page->first = 0;
}

// DynHeapReserve with the pool lock already held.
static PBYTE ReserveLocked(DynHeap *heap, ULONG bytes) {
    DynPage *page = nullptr;
    // The page that took the last record usually has room for the next (a group's headers are
    // built one after another); otherwise the first page with room.
    if (heap->lastPage < heap->pageCount) {
        DynPage *last = heap->pages[heap->lastPage];
        if (last->capacity - last->used > bytes) page = last;
    }
    // Pages below fullBelow were found without room for fullFor bytes, and none has gained room
    // since: a record at least as long need not look there again.
    if (!page) {
        const ULONG from = bytes >= heap->fullFor ? heap->fullBelow : 0;
        for (ULONG i = from; !page && i < heap->pageCount; ++i) {
            if (heap->pages[i]->capacity - heap->pages[i]->used > bytes) {
                page = heap->pages[i];
                heap->lastPage = i;
            }
        }
        if (!page || heap->lastPage > from) {
            // Every page before the one taken (or every page) lacks room for this record.
            heap->fullBelow = page ? heap->lastPage : heap->pageCount;
            heap->fullFor = bytes;
        }
    }
    if (!page) {
        if (!heap->pages || heap->pageCount >= DYN_POOL_PAGES) {
            LogOut(LOG_ERROR, "[DYNALLOC] Heap page list full on line %d", __LINE__);
            return nullptr;
        }
        DynPageGet(&heap->pages[heap->pageCount], bytes);
        page = heap->pages[heap->pageCount];
        if (!page) return nullptr;
        page->heap = heap;
        heap->lastPage = heap->pageCount++;
    }
    PBYTE start = page->buffer + page->used;
    page->used += bytes;
    return start;
}

extern "C" PBYTE DynHeapReserve(DynHeap *heap, ULONG bytes) {
    PoolLock lock;
    return ReserveLocked(heap, bytes);
}

// Reserves a record of total bytes (its header included) and sets its header; nullptr, logged,
// when it fits no page or its owner's address is out of the header's reach.
static PBYTE ReserveRecordLocked(DynHeap *heap, ULONG total, void **owner) {
    if (total >= DYN_HEAP_PAGE_CAPACITY) {
        LogOut(LOG_ERROR, "[DYNALLOC] Record of %u bytes does not fit a heap page", (unsigned)total);
        return nullptr;
    }
    if (!RecordHeader::Holds(owner)) {
        LogOut(LOG_ERROR, "[DYNALLOC] Owner address %p out of reach of a record", (void *)owner);
        return nullptr;
    }
    PBYTE start = ReserveLocked(heap, total);
    if (start) ((RecordHeader *)start)->Set(total, owner);
    return start;
}

// Builds a record from the field sources (nullptr sources: a blank record).
static void *BuildRecord(DynHeap *heap, const DynFieldSources *sources, void **owner) {
    ULONG fixedSize = 0;
    ULONG stringSize = 0;
    for (ULONG i = 0; i < heap->fieldCount; ++i) {
        fixedSize += heap->fields[i].size;
        if (heap->fields[i].kind == DYN_FIELD_STRING) {
            ULONG len = sources ? sources->length[i] : DYN_STRING_SLOT;
            stringSize += len ? len : 1;
        }
    }
    const ULONG total = Align(DYN_RECORD_HEADER + fixedSize + stringSize);
    PBYTE start = ReserveRecordLocked(heap, total, owner);
    if (!start) return nullptr;
    // Every byte is written once: copied from its source, or zeroed where none covers it.
    PBYTE slot = start + DYN_RECORD_HEADER;
    PBYTE text = slot + fixedSize;
    for (ULONG i = 0; i < heap->fieldCount; ++i) {
        const DynHeapField &field = heap->fields[i];
        if (field.kind == DYN_FIELD_STRING) {
            ULONG len = sources ? sources->length[i] : DYN_STRING_SLOT;
            std::memcpy(slot, &text, sizeof text);
            if (sources && len && sources->source[i]) {
                std::memcpy(text, sources->source[i], len);
                text[len - 1] = 0;
            } else {
                std::memset(text, 0, len ? len : 1);
            }
            text += len ? len : 1;
        } else {
            ULONG len = 0;
            if (sources && sources->source[i]) {
                len = sources->length[i] < field.size ? sources->length[i] : field.size;
                std::memcpy(slot, sources->source[i], len);
            }
            std::memset(slot + len, 0, field.size - len);
        }
        slot += field.size;
    }
    std::memset(text, 0, (size_t)(start + total - text));
    void *record = start + DYN_RECORD_HEADER;
    if (owner) *owner = record;
    return record;
}

extern "C" void *DynHeapAlloc(DynHeap *heap, const DynFieldSources *sources, void **owner) {
    PoolLock lock;
    return BuildRecord(heap, sources, owner);
}

extern "C" ULONG DynHeapAllocBatch(DynHeap *heap, const DynFieldSources *sources, void **owners, ULONG count) {
    PoolLock lock;
    for (ULONG i = 0; i < count; ++i)
        if (!BuildRecord(heap, &sources[i], &owners[i])) return i;
    return count;
}

extern "C" void *DynHeapAllocBlank(DynHeap *heap) {
    PoolLock lock;
    return BuildRecord(heap, nullptr, nullptr);
}

extern "C" void *DynHeapAllocSized(DynHeap *heap, ULONG size, void **owner) {
    PoolLock lock;
    /* A size near the top of its type would wrap round in the sum: it fits no page anyway. */
    const ULONG total = size >= DYN_HEAP_PAGE_CAPACITY ? DYN_HEAP_PAGE_CAPACITY : Align(DYN_RECORD_HEADER + size);
    PBYTE start = ReserveRecordLocked(heap, total, owner);
    if (!start) return nullptr;
    std::memset(start + DYN_RECORD_HEADER + size, 0, total - DYN_RECORD_HEADER - size);
    void *record = start + DYN_RECORD_HEADER;
    if (owner) *owner = record;
    return record;
}

extern "C" void *DynHeapAllocRecord(DynHeap *heap, ULONG v1, ULONG v2, ULONG v3, ULONG v4, const void *date36,
                                    ULONG v5, ULONG v6, ULONG v7, const char *s1, const char *s2, const char *s3,
                                    const char *s4, const char *s5, void **owner) {
    BYTE fixed[64];
    const ULONG head[4] = {v1, v2, v3, v4};
    const ULONG tail[3] = {v5, v6, v7};
    std::memcpy(fixed, head, sizeof head);
    if (date36)
        std::memcpy(fixed + 16, date36, 36);
    else
        std::memset(fixed + 16, 0, 36);
    std::memcpy(fixed + 52, tail, sizeof tail);
    DynFieldSources sources{};
    sources.length[0] = sizeof fixed;
    sources.source[0] = fixed;
    const char *strings[5] = {s1, s2, s3, s4, s5};
    for (int i = 0; i < 5; ++i) {
        const char *s = strings[i] ? strings[i] : "";
        size_t len = std::strlen(s) + 1;
        if (len > 0xFFFF) len = 0xFFFF; // cut; the record-size check refuses what cannot fit
        sources.length[i + 1] = (USHORT)len;
        sources.source[i + 1] = s;
    }
    return DynHeapAlloc(heap, &sources, owner);
}

extern "C" void DynHeapSetOwner(void *record, void **owner) {
    if (RecordHeader::Holds(owner))
        HeaderOf(record)->SetOwner(owner);
    else
        LogOut(LOG_ERROR, "[DYNALLOC] Owner address %p out of reach of a record", (void *)owner);
}

extern "C" void DynHeapFree(DynHeap *heap, void *record) {
    if (!heap || !record) return;
    PoolLock lock;
    PBYTE start = (PBYTE)record - DYN_RECORD_HEADER;
    DynPage *page = PageContaining(start);
    if (!page || page->heap != heap || start < page->buffer + page->first || start >= page->buffer + page->used)
        return;
    ULONG len = ((RecordHeader *)start)->Length();
    PBYTE first = page->buffer + page->first;
    PBYTE end = page->buffer + page->used;
    if (len == 0 || start + len > end) return;
    // Close the gap from the nearer end: the records in front of it move up, or the records
    // behind it move down. Freeing oldest first or newest first then moves nothing.
    if (start - first < end - (start + len)) {
        std::memmove(first + len, first, start - first);
        page->first += len;
        FollowMovedRecords(heap, first + len, start + len, (ptrdiff_t)len);
        // Records are only built at a page's end: once half the page lies unused in front of
        // its records, they move down (at most half a page, after half a page was freed).
        if (page->first >= page->capacity / 2 && page->used > page->first) SlideToFront(heap, page);
    } else {
        std::memmove(start, start + len, end - (start + len));
        page->used -= len;
        FollowMovedRecords(heap, start, end - len, -(ptrdiff_t)len);
    }
    ForgetFullPages(heap);
    if (page->used == page->first) {
        page->used = 0;
        page->first = 0;
        page->heap = nullptr;
        PageFreed(page);
        for (ULONG index = 0; index < heap->pageCount; ++index) {
            if (heap->pages[index] == page) {
                RemoveFromList(heap->pages, heap->pageCount, index);
                break;
            }
        }
        heap->lastPage = 0;
    }
}

extern "C" void DynHeapClear(DynHeap *heap) {
    if (!heap) return;
    PoolLock lock;
    ULONG size = 4096, flags = 0;
    bool usable = heap->pages && DosQueryMem(heap->pages, &size, &flags) == NO_ERROR &&
                  (flags & (PAG_COMMIT | PAG_READ | PAG_WRITE)) == (PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (!usable) {
        LogOut(LOG_ERROR, "[DYNALLOC] Error: Bad dynalloc heap (%p)", (void *)heap);
        return;
    }
    for (ULONG i = 0; i < heap->pageCount; ++i) {
        if (IsPoolEntry(heap->pages[i])) {
            heap->pages[i]->used = 0;
            heap->pages[i]->first = 0;
            heap->pages[i]->heap = nullptr;
            PageFreed(heap->pages[i]);
        } else
            LogOut(LOG_ERROR, "[DYNALLOC] Error: Bad memory address (%p) trying to free heap page", (void *)heap->pages[i]);
    }
    heap->pageCount = 0;
    heap->lastPage = 0;
    ForgetFullPages(heap);
}

extern "C" void DynHeapDestroy(DynHeap *heap) {
    if (!heap || !heap->pages) return;
    DynHeapClear(heap);
    DosFreeMem(heap->pages);
    heap->pages = nullptr;
}

extern "C" void DynAllocQueryStats(ULONG *total, ULONG *used, ULONG *freeBytes) {
    PoolLock lock;
    ULONG t = 0, u = 0;
    for (ULONG i = 0; i < g_poolCount; ++i) {
        t += g_pool[i].capacity;
        u += g_pool[i].used - g_pool[i].first;
    }
    *total = t;
    *used = u;
    *freeBytes = t - u;
}

extern "C" void *AllocCommitted(ULONG size) {
    PVOID block = nullptr;
    if (DosAllocMem(&block, size, PAG_COMMIT | PAG_READ | PAG_WRITE | OBJ_TILE) != NO_ERROR) return nullptr;
    return block;
}

extern "C" ULONG DynPoolCount(void) { return g_poolCount; }
extern "C" DynPage *DynPoolEntry(ULONG index) { return index < g_poolCount ? &g_pool[index] : nullptr; }
extern "C" ULONG DynActiveCount(void) { return g_activeCount; }
extern "C" DynPage *DynActiveEntry(ULONG index) { return index < g_activeCount ? g_active[index] : nullptr; }
extern "C" ULONG DynRecordLength(const void *record) { return HeaderOf(record)->Length(); }
extern "C" void **DynRecordOwner(const void *record) { return HeaderOf(record)->Owner(); }

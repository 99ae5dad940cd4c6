/* The memory pool: fragments carved from shared pool pages (DynAlloc) and record heaps
 * (DynHeap) whose pages compact at once when a record is freed, keeping the owners' pointers
 * right through back-pointers stored in every record. MemFree is the guarded release of every
 * run-time allocation. */
#ifndef QUILLET_DYNALLOC_H
#define QUILLET_DYNALLOC_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DYN_POOL_PAGES 10000
#define DYN_HEAP_PAGE_CAPACITY 32000
#define DYN_FRAGMENT_PAGE_SIZE 32004
#define DYN_FRAGMENT_MARKER 0xABAB
#define DYN_MAX_FIELDS 30
/* Blocks and records are 8-byte aligned so that the pointers inside them can be read as
 * ordinary fields: a fragment's header is 16 bytes (marker, size, its page) and a heap
 * record's header one 8-byte word (owner address in 48 bits, 16-bit length); record lengths are
 * multiples of 8 and a string field's slot holds a native pointer. */
#define DYN_ALIGN 8
#define DYN_FRAGMENT_HEADER 16
#define DYN_RECORD_HEADER 8
#define DYN_STRING_SLOT ((ULONG)sizeof(char *))

typedef struct _DynPage {
    PBYTE buffer;
    ULONG used;     /* end of the last block handed out; 0: the page is free */
    ULONG capacity;
    ULONG live;     /* fragment pages: bytes of fragments not yet freed */
    struct _DynHeap *heap; /* the heap that holds the page, if any */
    ULONG first;    /* heap pages: where the first record starts (records lie back to back from
                       there to used; freeing a record closes the gap from the nearer end) */
} DynPage;

#define DYN_FIELD_FIXED 0
#define DYN_FIELD_STRING 1
typedef struct _DynHeapField {
    BYTE kind;
    ULONG size; /* fixed field: its size; string field: DYN_STRING_SLOT */
} DynHeapField;

typedef struct _DynHeapTemplate {
    DynHeapField fields[DYN_MAX_FIELDS];
    ULONG count;
} DynHeapTemplate;

typedef struct _DynHeap {
    DynPage **pages; /* DYN_POOL_PAGES entries */
    ULONG pageCount;
    ULONG lastPage;  /* the page that took the last record: tried first */
    ULONG fullBelow; /* the pages below this index have no room for fullFor bytes or more */
    ULONG fullFor;
    DynHeapField fields[DYN_MAX_FIELDS];
    ULONG fieldCount;
} DynHeap;

typedef struct _DynFieldSources {
    USHORT length[DYN_MAX_FIELDS];
    const void *source[DYN_MAX_FIELDS];
} DynFieldSources;

void InitDynAlloc(void);
void DynAllocUnload(void);
/* Holds the pool's lock for a run of allocations by the calling thread (holds nest; each is
 * ended by DynPoolRelease): the calls inside the run take no lock of their own. The holder must
 * not wait for another thread meanwhile, since that thread may be waiting to allocate. */
void DynPoolHold(void);
void DynPoolRelease(void);
void *DynAlloc(ULONG size);
void DynAllocFree(void *fragment);
void MemFree(void *address, int line, const char *file);
#define MEMFREE(p) MemFree((p), __LINE__, __FILE__)

void DynHeapInit(const DynHeapTemplate *tmpl, DynHeap *heap);
void DynHeapInitFixed(DynHeap *heap, ULONG size);
void *DynHeapAlloc(DynHeap *heap, const DynFieldSources *sources, void **owner);
/* Builds count records with one take of the pool lock (a group's headers are loaded in
 * batches): record i from sources[i], owned by owners[i]. Returns the number built; building
 * stops at the first record that cannot be made. */
ULONG DynHeapAllocBatch(DynHeap *heap, const DynFieldSources *sources, void **owners, ULONG count);
void *DynHeapAllocBlank(DynHeap *heap);
/* A record of size bytes for the caller to fill (it is left as it was, the padding behind it
 * zeroed), owned by owner; for a heap of records without string fields. */
void *DynHeapAllocSized(DynHeap *heap, ULONG size, void **owner);
void *DynHeapAllocRecord(DynHeap *heap, ULONG v1, ULONG v2, ULONG v3, ULONG v4, const void *date36,
                         ULONG v5, ULONG v6, ULONG v7, const char *s1, const char *s2, const char *s3,
                         const char *s4, const char *s5, void **owner);
void DynHeapSetOwner(void *record, void **owner);
void DynHeapFree(DynHeap *heap, void *record);
void DynHeapClear(DynHeap *heap);
/* Releases the heap's page list too (the heap cannot be used again before DynHeapInit). */
void DynHeapDestroy(DynHeap *heap);
PBYTE DynHeapReserve(DynHeap *heap, ULONG bytes);
void DynPageGet(DynPage **slot, ULONG bytes);
/* A free heap page for an owner that carves it itself: counted as used whole (no record of it
 * is a heap record) until DynPageGive hands it back; null when the pool is full. */
DynPage *DynPageTake(void);
void DynPageGive(DynPage *page);
void DynAllocQueryStats(ULONG *total, ULONG *used, ULONG *freeBytes);
void *AllocCommitted(ULONG size);

/* For tests and statistics: the pool table and the active fragment list. */
ULONG DynPoolCount(void);
DynPage *DynPoolEntry(ULONG index);
ULONG DynActiveCount(void);
DynPage *DynActiveEntry(ULONG index);
ULONG DynRecordLength(const void *record);
void **DynRecordOwner(const void *record);

#ifdef __cplusplus
}
#endif

#endif

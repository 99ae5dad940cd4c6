/* Filter lists: the 340-byte FilterRecord, the global list of GLOBAL.FLT with its extra header
 * lines and its hand-over lock, and each group's own list in its FLT file. */
#ifndef QUILLET_FILTERS_H
#define QUILLET_FILTERS_H

#include <pm/os2def.h>
#include "dynalloc/dynalloc.h"
#include "dblock/storefiles.h"
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FILTER_RECORD_SIZE 340
#define FILTER_EXPRESSION_SIZE 255
#define FILTER_TARGET_SIZE 81
#define MAX_FILTERS 10000
#define MAX_FILTERS_READ 9999
#define EXTRA_HEADER_SIZE 255
#define MAX_EXTRA_HEADERS 100
#define GLOBAL_FILTER_FILE "GLOBAL.FLT"
/* The global filter whose presence switches the group windows to their second animation set. */
#define ALTERNATE_ANIMATION_FILTER "animate:spinner"

/* FilterActionFlags */
#define FA_HIDE 0x001
#define FA_DELETE 0x002
#define FA_HIGHLIGHT 0x004
#define FA_DOWNLOAD 0x008
#define FA_DECODE 0x010
#define FA_MARK_READ 0x020
#define FA_COPY 0x040
#define FA_KEEP 0x080
#define FA_UNHIDE 0x100
#define FA_MARK_UNREAD 0x200

#pragma pack(push, 1)
typedef struct _FilterRecord {
    CHAR expression[FILTER_EXPRESSION_SIZE];
    CHAR target[FILTER_TARGET_SIZE];
    ULONG actions;
} FilterRecord;
#pragma pack(pop)

/* A list of filters and extra header lines (a group's or the global one). */
typedef struct _FilterLists {
    FilterRecord **filters;   /* MAX_FILTERS slots */
    LONG filterCount;
    DynHeap filterHeap;
    char **extraHeaders;      /* MAX_EXTRA_HEADERS slots of EXTRA_HEADER_SIZE-byte records */
    LONG extraHeaderCount;
    DynHeap extraHeaderHeap;
    LONG writeBlocked;        /* its file could not be read whole: never rewritten this run */
} FilterLists;

int InitFilterLists(FilterLists *lists);
void ClearFilterLists(FilterLists *lists);
/* Appends unless the expression is empty, an identical filter is there or the list is full
 * (logged). The new record, or null. */
FilterRecord *AddFilterToList(FilterLists *lists, const char *expression, const char *target,
                              ULONG actions);
/* Appends a header line (cut to 254 characters) unless the list holds MAX_EXTRA_HEADERS. */
int AddExtraHeaderLine(FilterLists *lists, const char *line);
/* File form of the lists: write to / read from an open stream. Reading appends the complete
 * records read, up to the limits (a count above them is logged). Returns 1 when the whole list
 * as counted was read. */
int WriteFilterLists(const FilterLists *lists, StoreWriter *writer, int *alternateFound);
int ReadFilterLists(FilterLists *lists, FILE *fp, int *alternateFound);

/* The global lists, guarded by the global filter lock. */
extern FilterLists GlobalFilters;
extern ULONG AlternateAnimation;
ULONG LockGlobalFilters(HEV *eventOut);
void UnlockGlobalFilters(void);
/* The busy flag: 1 while any thread holds the global filters. */
ULONG GlobalFiltersBusy(void);
/* Takes the lock, waiting on the hand-over event when it is busy. */
void WaitGlobalFilters(void);
FilterRecord *AddGlobalFilter(const char *expression, const char *target, ULONG actions);
int SaveGlobalFilters(void);
int LoadGlobalFilters(void);

struct _GroupHeaderData;
FilterRecord *AddGroupFilter(struct _GroupHeaderData *data, const char *expression,
                             const char *target, ULONG actions);
int SaveGroupFilters(struct _GroupHeaderData *data);
int LoadGroupFilters(struct _GroupHeaderData *data);

#ifdef __cplusplus
}
static_assert(sizeof(FilterRecord) == FILTER_RECORD_SIZE);
static_assert(offsetof(FilterRecord, target) == 255);
static_assert(offsetof(FilterRecord, actions) == 336);
#endif

#endif

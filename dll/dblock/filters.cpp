/* Filter lists: the global list of GLOBAL.FLT under its hand-over lock, and each group's own list
 * in its FLT file under the group's lock. Both files: filter count, 340-byte filters, line count,
 * 255-byte extra header lines. A file that could not be read whole is never written over. */
#include "dblock/filters.h"
#include "dblock/groupindex.h"
#include "dblock/handover.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "log/log.h"
#include "msgbox/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Keeps filters and extra header lines in memory and moves them to and from their files, with one
// set of list routines serving both the global list and each group's list. Records live in a heap
// per list and are reached through a pointer array whose slot addresses the heap is given. A load
// clears the lists, reads what it can and sets writeBlocked when the file was not whole; a save
// refuses to run while that flag is set. The global load and save take the hand-over lock
// themselves, while the add functions and the group functions take none and rely on their caller.
FilterLists GlobalFilters;
ULONG AlternateAnimation;
static HandOverLock GlobalFilterLock;

// Each array is made only when it is missing, so a repeated call keeps existing lists, and a call
// after a failure makes just what is still lacking.
extern "C" int InitFilterLists(FilterLists *l)
{
    if (!l->filters) {
        l->filters = static_cast<FilterRecord **>(std::calloc(MAX_FILTERS, sizeof *l->filters));
        if (!l->filters)
            return 0;
        DynHeapInitFixed(&l->filterHeap, FILTER_RECORD_SIZE);
    }
    if (!l->extraHeaders) {
        l->extraHeaders = static_cast<char **>(std::calloc(MAX_EXTRA_HEADERS, sizeof *l->extraHeaders));
        if (!l->extraHeaders)
            return 0;
        DynHeapInitFixed(&l->extraHeaderHeap, EXTRA_HEADER_SIZE);
    }
    return 1;
}

// Empties the lists but keeps the arrays for reuse. It also lifts writeBlocked, so a reload starts
// writable and is blocked again only if the new read is not whole.
extern "C" void ClearFilterLists(FilterLists *l)
{
    if (l->filters)
        DynHeapClear(&l->filterHeap);
    if (l->extraHeaders)
        DynHeapClear(&l->extraHeaderHeap);
    l->filterCount = 0;
    l->extraHeaderCount = 0;
    l->writeBlocked = 0;
}

static void DestroyFilterLists(FilterLists *l)
{
    if (l->filters) {
        // The heap goes before the array, since its records are registered with slots inside that
        // array.
        DynHeapDestroy(&l->filterHeap);
        std::free(l->filters);
        l->filters = nullptr;
    }
    if (l->extraHeaders) {
        DynHeapDestroy(&l->extraHeaderHeap);
        std::free(l->extraHeaders);
        l->extraHeaders = nullptr;
    }
    l->filterCount = l->extraHeaderCount = 0;
    l->writeBlocked = 0;
}

static FilterRecord *AppendFilter(FilterLists *l, const FilterRecord *f)
{
    if (l->filterCount >= MAX_FILTERS) {
        LogOut(LOG_ERROR, "[DBLOCK] Filter list full (%d filters); filter not added", MAX_FILTERS);
        return nullptr;
    }
    DynFieldSources s{};
    s.length[0] = FILTER_RECORD_SIZE;
    s.source[0] = f;
    // The heap gets the address of the first free slot. The count rises only after success, so a
    // failed allocation leaves the list as it was.
    void *rec = DynHeapAlloc(&l->filterHeap, &s, reinterpret_cast<void **>(&l->filters[l->filterCount]));
    if (!rec)
        return nullptr;
    l->filters[l->filterCount] = static_cast<FilterRecord *>(rec);
    return l->filters[l->filterCount++];
}

// Null covers several outcomes: an empty expression, lists not set up, a duplicate, a full list or
// a failed allocation. A null target is stored as empty text.
extern "C" FilterRecord *AddFilterToList(FilterLists *l, const char *expression, const char *target, ULONG actions)
{
    if (!expression || !expression[0] || !l->filters)
        return nullptr;
    FilterRecord f;
    std::memset(&f, 0, sizeof f);
    CopyText(f.expression, sizeof f.expression, expression);
    CopyText(f.target, sizeof f.target, target ? target : "");
    f.actions = actions;
    // The comparison uses the texts as fitted into the record, so two inputs that differ only
    // beyond the field size count as duplicates. Case matters, and the same expression and target
    // with other actions is a new filter.
    for (LONG i = 0; i < l->filterCount; i++) {
        const FilterRecord *g = l->filters[i];
        if (std::strcmp(g->expression, f.expression) == 0 && std::strcmp(g->target, f.target) == 0 &&
            g->actions == f.actions)
            return nullptr;
    }
    return AppendFilter(l, &f);
}

extern "C" int AddExtraHeaderLine(FilterLists *l, const char *line)
{
    if (!l->extraHeaders || l->extraHeaderCount >= MAX_EXTRA_HEADERS) {
        LogOut(LOG_ERROR, "[DBLOCK] Header line list full (%d lines); line not added", MAX_EXTRA_HEADERS);
        return 0;
    }
    char text[EXTRA_HEADER_SIZE];
    // The record has a fixed size, so the bytes after the text are zeroed rather than left
    // undefined.
    std::memset(text, 0, sizeof text);
    CopyText(text, sizeof text, line);
    DynFieldSources s{};
    s.length[0] = EXTRA_HEADER_SIZE;
    s.source[0] = text;
    void *rec = DynHeapAlloc(&l->extraHeaderHeap, &s,
                             reinterpret_cast<void **>(&l->extraHeaders[l->extraHeaderCount]));
    if (!rec)
        return 0;
    l->extraHeaders[l->extraHeaderCount++] = static_cast<char *>(rec);
    return 1;
}

static int IsAlternateFilter(const FilterRecord *f) { return strcasecmp(f->expression, ALTERNATE_ANIMATION_FILTER) == 0; }

// Single writes are not checked; the result is read from the writer's failed flag at the end. The
// caller begins and commits the file.
extern "C" int WriteFilterLists(const FilterLists *l, StoreWriter *w, int *alternateFound)
{
    BYTE word[4];
    int alternate = 0;
    PutI32(word, 0, l->filterCount);
    StoreWrite(w, word, 4);
    for (LONG i = 0; i < l->filterCount; i++) {
        const FilterRecord *f = l->filters[i];
        BYTE rec[FILTER_RECORD_SIZE];
        PutText(rec, 0, FILTER_EXPRESSION_SIZE, f->expression);
        // The offsets are part of the file format and must match ReadFilterLists: expression from
        // 0, target from 255, actions in the last four bytes, 336 to 339.
        PutText(rec, 255, FILTER_TARGET_SIZE, f->target);
        PutU32(rec, 336, f->actions);
        StoreWrite(w, rec, sizeof rec);
        if (IsAlternateFilter(f))
            alternate = 1;
    }
    PutI32(word, 0, l->extraHeaderCount);
    StoreWrite(w, word, 4);
    for (LONG i = 0; i < l->extraHeaderCount; i++) {
        BYTE rec[EXTRA_HEADER_SIZE];
        PutText(rec, 0, EXTRA_HEADER_SIZE, l->extraHeaders[i]);
        StoreWrite(w, rec, sizeof rec);
    }
    if (alternateFound)
        *alternateFound = alternate;
    return !w->failed;
}

/* Reads a count word; 0 at a clean end of file (no list). -1 when cut inside the word. */
static int ReadCount(FILE *fp, LONG *count)
{
    BYTE word[4];
    size_t got = std::fread(word, 1, 4, fp);
    if (got == 0) {
        *count = 0;
        return 0;
    }
    if (got != 4)
        return -1;
    *count = GetI32(word, 0);
    return 1;
}

// Appends to the lists, so the caller clears them first. Returns 1 only when everything was read;
// on 0 the records read so far stay in the lists. An empty file is whole, because both counts then
// read as 0.
extern "C" int ReadFilterLists(FilterLists *l, FILE *fp, int *alternateFound)
{
    int whole = 1;
    LONG count = 0;
    if (alternateFound)
        *alternateFound = 0;
    int rc = ReadCount(fp, &count);
    if (rc < 0 || count < 0) {
        LogOut(LOG_ERROR, "[DBLOCK] Damaged filter count");
        return 0;
    }
    LogOut(LOG_DEBUG1, "Loading %d filters", (int)count);
    if (count > MAX_FILTERS_READ) {
        LogOut(LOG_ERROR, "[DBLOCK] %d filters in a filter file; only %d are read", (int)count, MAX_FILTERS_READ);
        count = MAX_FILTERS_READ;
        whole = 0;
    }
    for (LONG i = 0; i < count; i++) {
        BYTE rec[FILTER_RECORD_SIZE];
        // With a count of 5 and only 3 full records, three filters are kept and the result is 0.
        if (std::fread(rec, 1, sizeof rec, fp) != sizeof rec)
            return 0;
        FilterRecord f;
        GetText(rec, 0, FILTER_EXPRESSION_SIZE, f.expression, sizeof f.expression);
        GetText(rec, 255, FILTER_TARGET_SIZE, f.target, sizeof f.target);
        f.actions = GetU32(rec, 336);
        if (alternateFound && IsAlternateFilter(&f))
            *alternateFound = 1;
        // Goes straight to AppendFilter, so duplicates in the file are kept, and the next save
        // writes them back.
        if (!AppendFilter(l, &f))
            return 0;
    }
    // The line count lies behind the skipped filters, so reading on here would take filter bytes
    // for a count.
    if (!whole)
        return 0; /* the rest of the filters and the lines are not read */
    rc = ReadCount(fp, &count);
    if (rc < 0 || count < 0)
        return 0;
    // These lines are the last part of the file, so a surplus can be left unread and only the
    // result has to report it.
    if (count > MAX_EXTRA_HEADERS) {
        LogOut(LOG_ERROR, "[DBLOCK] %d header lines in a filter file; only %d are read", (int)count,
               MAX_EXTRA_HEADERS);
        count = MAX_EXTRA_HEADERS;
        whole = 0;
    }
    for (LONG i = 0; i < count; i++) {
        BYTE rec[EXTRA_HEADER_SIZE];
        if (std::fread(rec, 1, sizeof rec, fp) != sizeof rec)
            return 0;
        // AddExtraHeaderLine expects terminated text; a record with all 255 bytes in use keeps 254
        // of them.
        rec[EXTRA_HEADER_SIZE - 1] = 0;
        if (!AddExtraHeaderLine(l, reinterpret_cast<const char *>(rec)))
            return 0;
    }
    return whole;
}

/* ---- The global lists ------------------------------------------------------------------- */

int InitGlobalFilters(void)
{
    // Lets a repeated start begin with empty lists. On the first call the static object is still
    // zero, so there is nothing to free.
    DestroyFilterLists(&GlobalFilters);
    AlternateAnimation = 0;
    return HandOverInit(&GlobalFilterLock) && InitFilterLists(&GlobalFilters);
}

void DeInitGlobalFilters(void)
{
    DestroyFilterLists(&GlobalFilters);
    HandOverDestroy(&GlobalFilterLock);
    AlternateAnimation = 0;
}

extern "C" ULONG LockGlobalFilters(HEV *eventOut) { return HandOverTry(&GlobalFilterLock, eventOut); }
extern "C" void UnlockGlobalFilters(void) { HandOverRelease(&GlobalFilterLock); }
// Looks at the flag without taking the lock, so the answer may be out of date as soon as it is
// returned.
extern "C" ULONG GlobalFiltersBusy(void) { return GlobalFilterLock.busy ? 1 : 0; }
// HandOverWait also takes the lock, as the load and save below show, so UnlockGlobalFilters must
// follow.
extern "C" void WaitGlobalFilters(void) { HandOverWait(&GlobalFilterLock); }

extern "C" FilterRecord *AddGlobalFilter(const char *expression, const char *target, ULONG actions)
{
    FilterRecord *f = AddFilterToList(&GlobalFilters, expression, target, actions);
    if (f)
        RefreshGlobalFilterPage(f, actions);
    return f;
}

static void SetAlternateAnimation(int on)
{
    // The bitmaps are reloaded only on a real change, not after each load or save.
    if ((ULONG)on != AlternateAnimation) {
        AlternateAnimation = (ULONG)on;
        ReloadArticleBitmaps();
    }
}

extern "C" int SaveGlobalFilters(void)
{
    if (!HandOverWait(&GlobalFilterLock))
        return 0;
    if (GlobalFilters.writeBlocked) {
        LogOut(LOG_ERROR, "[DBLOCK] " GLOBAL_FILTER_FILE " could not be read whole; it is not rewritten");
        UnlockGlobalFilters();
        return 0;
    }
    StoreWriter w;
    int alternate = 0, ok = 0;
    if (StoreWriteBegin(&w, GLOBAL_FILTER_FILE)) {
        WriteFilterLists(&GlobalFilters, &w, &alternate);
        ok = StoreWriteCommit(&w);
    }
    // Released before the animation switch, so the bitmap reload does not run under the filter
    // lock. A failed save leaves the switch alone.
    UnlockGlobalFilters();
    if (ok)
        SetAlternateAnimation(alternate);
    return ok;
}

extern "C" int LoadGlobalFilters(void)
{
    if (!HandOverWait(&GlobalFilterLock))
        return 0;
    // Cleared before the open: without a file the lists end up empty and writable, and the
    // animation switch keeps its value.
    ClearFilterLists(&GlobalFilters);
    FILE *fp = std::fopen(GLOBAL_FILTER_FILE, "rb");
    if (!fp) {
        UnlockGlobalFilters();
        return 0;
    }
    int alternate = 0;
    int whole = ReadFilterLists(&GlobalFilters, fp, &alternate);
    std::fclose(fp);
    if (!whole) {
        GlobalFilters.writeBlocked = 1;
        LogOut(LOG_ERROR, "[DBLOCK] " GLOBAL_FILTER_FILE " is damaged: %d filters and %d header lines read",
               (int)GlobalFilters.filterCount, (int)GlobalFilters.extraHeaderCount);
        ShowErrorBox(GLOBAL_FILTER_FILE " is damaged: only %d filters and %d header lines could be read. The file "
                     "will not be changed in this run.",
                     (int)GlobalFilters.filterCount, (int)GlobalFilters.extraHeaderCount);
    }
    UnlockGlobalFilters();
    SetAlternateAnimation(alternate);
    return whole;
}

/* ---- A group's lists -------------------------------------------------------------------- */

extern "C" FilterRecord *AddGroupFilter(GroupHeaderData *d, const char *expression, const char *target,
                                        ULONG actions)
{
    return AddFilterToList(d, expression, target, actions);
}

extern "C" int SaveGroupFilters(GroupHeaderData *d)
{
    if (d->writeBlocked) {
        LogOut(LOG_ERROR, "[DBLOCK] The filter file of %s could not be read whole; it is not rewritten",
               GroupKeyName(d->key));
        return 0;
    }
    StoreWriter w;
    // The block is tested before the replacement begins, so a refused save never starts one.
    if (!BeginGroupFileReplace(d, GROUP_FILE_FLT, &w))
        return 0;
    WriteFilterLists(d, &w, nullptr);
    return StoreWriteCommit(&w);
}

extern "C" int LoadGroupFilters(GroupHeaderData *d)
{
    // Opened before the lists are cleared, unlike the global load: when this fails, the group
    // keeps the lists it has.
    FILE *fp = OpenHeaderData(d, "rb", GROUP_FILE_FLT);
    if (!fp)
        return 0;
    ClearFilterLists(d);
    int whole = ReadFilterLists(d, fp, nullptr);
    std::fclose(fp);
    if (!whole) {
        d->writeBlocked = 1;
        LogOut(LOG_ERROR, "[DBLOCK] The filter file of %s is damaged: %d filters and %d header lines read",
               GroupKeyName(d->key), (int)d->filterCount, (int)d->extraHeaderCount);
        ShowErrorBox("The filter file of %s is damaged: only %d filters and %d header lines could be read. The "
                     "file will not be changed in this run.",
                     GroupKeyName(d->key), (int)d->filterCount, (int)d->extraHeaderCount);
    }
    // Reports that the file was opened and read, even if damaged; writeBlocked tells whether it
    // was whole.
    return 1;
}

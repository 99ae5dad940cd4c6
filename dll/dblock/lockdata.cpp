/* The lock table of loaded groups. A group is loaded on its first LockHeaderData and stays in its
 * slot for the run. The table's mutex is held only to look up, to try a group's mutex without
 * waiting and to load; all real waiting on a group happens after it has been released. */
#include "dblock/lockdata.h"
#include "dblock/groupindex.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dynalloc/mutex.h"
#include "log/log.h"

#include <cstdlib>
#include <new>
#include <cstdio>
#include <cstring>

static GroupHeaderData *LockTable[LOCK_TABLE_SLOTS];
static ULONG LoadedCount;
static HMTX TableMutex;

extern "C" HMTX LockTableMutex(void) { return TableMutex; }
extern "C" ULONG LoadedGroupCount(void) { return LoadedCount; }
extern "C" GroupHeaderData *LoadedGroup(ULONG slot) { return slot < LoadedCount ? LockTable[slot] : nullptr; }

extern "C" int InitLockTable(void)
{
    if (!TableMutex && DosCreateMutexSem(nullptr, &TableMutex, 0, FALSE) != NO_ERROR) {
        LogOut(LOG_ERROR, "[DBLOCK] Error creating the lock table semaphore");
        TableMutex = NULLHANDLE;
        return 0;
    }
    return 1;
}

static void FreeGroup(GroupHeaderData *d)
{
    if (d->mutex)
        DosCloseMutexSem(d->mutex);
    if (d->headers) {
        DynHeapDestroy(&d->headerHeap);
        std::free(d->headers);
    }
    FreeHeaderNumbers(d);
    ClearFilterLists(d);
    if (d->filters) {
        DynHeapDestroy(&d->filterHeap);
        std::free(d->filters);
    }
    if (d->extraHeaders) {
        DynHeapDestroy(&d->extraHeaderHeap);
        std::free(d->extraHeaders);
    }
    delete d;
}

/* DeInitDBLock: frees every loaded group (at exit, and between tests). */
void DeInitLockTable(void)
{
    for (ULONG i = 0; i < LOCK_TABLE_SLOTS; i++) {
        if (LockTable[i])
            FreeGroup(LockTable[i]);
        LockTable[i] = nullptr;
    }
    LoadedCount = 0;
    if (TableMutex) {
        DosCloseMutexSem(TableMutex);
        TableMutex = NULLHANDLE;
    }
}

/* Header records are built whole by the store (headers.cpp): no string fields for the heap. */
static void InitHeaderHeap(DynHeap *heap)
{
    DynHeapTemplate t{};
    t.count = 0;
    DynHeapInit(&t, heap);
}

static int AllocateGroupTables(GroupHeaderData *d)
{
    if (!d->headers) {
        d->headers = static_cast<ArticleHeader **>(std::calloc(MAX_GROUP_HEADERS, sizeof *d->headers));
        if (!d->headers)
            return 0;
        InitHeaderHeap(&d->headerHeap);
    }
    return InitFilterLists(d);
}

extern "C" void ResetGroupHeaderData(GroupHeaderData *d)
{
    if (d->headers)
        DynHeapClear(&d->headerHeap);
    ForgetHeaderNumbers(d);
    ClearFilterLists(d);
    InitGroupInfo(&d->info);
    d->windowOpened = 0;
    d->saveBlocked = 0; /* its files are gone: nothing left to protect */
    d->saveFailed = 0;
}

static void Trace(const char *format, const char *key, ULONG access, const char *file, int line)
{
    if (SemLogEnabled)
        WriteSemLog(format, GroupKeyName(key), (unsigned)access, file, line);
}

/* Loads a group into a new slot; the table mutex is held. */
static GroupHeaderData *LoadGroup(const char *key, ULONG access, const char *file, int line, int *mutexOk)
{
    ULONG slot = 0;
    while (slot < LOCK_TABLE_SLOTS && LockTable[slot] && LockTable[slot]->inUse)
        slot++;
    if (slot >= LOCK_TABLE_SLOTS) {
        LogOut(LOG_ERROR, "[DBLOCK] Attempting to lock >255 groups");
        return nullptr;
    }
    if (SemLogEnabled)
        WriteSemLog("[HEADER] Initializing group %s from %s on line %d", GroupKeyName(key), file, line);
    GroupHeaderData *d = LockTable[slot];
    if (!d) {
        d = new (std::nothrow) GroupHeaderData();
        if (!d)
            return nullptr;
        std::memset(static_cast<void *>(d), 0, sizeof *d);
        LockTable[slot] = d;
    }
    if (!AllocateGroupTables(d)) {
        LogOut(LOG_ERROR, "[DBLOCK] Out of memory loading group %s", GroupKeyName(key));
        return nullptr;
    }
    CopyText(d->key, sizeof d->key, key);
    d->inUse = 1;
    d->filterCount = 0;
    d->extraHeaderCount = 0;
    d->lastLockFile = file;
    d->lastLockLine = line;
    APIRET rc = DosCreateMutexSem(nullptr, &d->mutex, 0, access ? TRUE : FALSE);
    if (rc != NO_ERROR) {
        LogOut(LOG_ERROR, "[DBLOCK] Error creating semaphore %x", (unsigned)rc);
        d->mutex = NULLHANDLE;
        *mutexOk = 0;
    }
    std::memset(&d->info, 0, sizeof d->info);
    InitGroupInfo(&d->info);
    d->windowOpened = 0;
    LoadGroupHeaders(d);
    LoadGroupFilters(d);
    d->publishedInfo = d->info;
    LoadedCount = slot + 1 > LoadedCount ? slot + 1 : LoadedCount;
    return d;
}

extern "C" ULONG LockHeaderData(GroupHeaderData **dataOut, ULONG access, const char *key, HMTX *mutexOut,
                                int line, const char *file)
{
    if (mutexOut)
        *mutexOut = NULLHANDLE;
    if (!file)
        file = "?";
    if (access)
        Trace("[HEADER] LockHeaderData requested for group %s (access %x) from %s on line %d", key, access, file,
              line);
    char k[GROUP_KEY_SIZE];
    CopyText(k, sizeof k, key);
    if (!RequestGroupIndex(k, nullptr, 1) || !TableMutex) {
        *dataOut = nullptr;
        return 0;
    }
    ULONG took = MutexRequest(TableMutex, __FILE__, __LINE__);
    GroupHeaderData *d = nullptr;
    for (ULONG i = 0; i < LoadedCount; i++)
        if (LockTable[i] && LockTable[i]->inUse && std::strcmp(LockTable[i]->key, k) == 0) {
            d = LockTable[i];
            break;
        }
    ULONG result = 1;
    if (!d) {
        int mutexOk = 1;
        d = LoadGroup(k, access, file, line, &mutexOk);
        /* A group whose mutex could not be made cannot be locked: say busy, with no mutex. */
        if (!d || (access && !mutexOk))
            result = 0;
    } else if (access) {
        if (!d->mutex && DosCreateMutexSem(nullptr, &d->mutex, 0, FALSE) != NO_ERROR) {
            LogOut(LOG_ERROR, "[DBLOCK] Error creating semaphore for %s", GroupKeyName(k));
            d->mutex = NULLHANDLE;
            result = 0;
        } else if (MutexRequestTimeout(d->mutex, SEM_IMMEDIATE_RETURN, file, line) == NO_ERROR) {
            d->lastLockFile = file;
            d->lastLockLine = line;
            Trace("[HEADER] Group %s is unowned (access %x) from %s on line %d", k, access, file, line);
        } else {
            if (mutexOut)
                *mutexOut = d->mutex;
            result = 0;
            Trace("[HEADER] Group %s is locked (access %x), returning semaphore to %s on line %d", k, access, file,
                  line);
            LogOut(LOG_DEBUG1, "[DBLOCK] Header data was requested for group %s, but it was last locked from %s line %d",
                   k, d->lastLockFile ? d->lastLockFile : "?", d->lastLockLine);
        }
    }
    *dataOut = d;
    if (took)
        MutexRelease(TableMutex, __FILE__, __LINE__);
    return result;
}

extern "C" void UnlockHeaderData(GroupHeaderData *d, int line, const char *file)
{
    if (!d)
        return;
    if (SemLogEnabled)
        WriteSemLog("[HEADER] Group %s unlocked from %s on line %d", GroupKeyName(d->key), file ? file : "?", line);
    ULONG took = TableMutex ? MutexRequest(TableMutex, __FILE__, __LINE__) : 0;
    d->publishedInfo = d->info; /* the caller still owns the group: its info is whole */
    APIRET rc = DosReleaseMutexSem(d->mutex);
    if (rc != NO_ERROR)
        LogOut(LOG_ERROR, "[DBLOCK] Error %d releasing semaphore on line %d of file %s", (int)rc, line,
               file ? file : "?");
    if (took)
        MutexRelease(TableMutex, __FILE__, __LINE__);
}

extern "C" ULONG LockHeaderDataWait(GroupHeaderData **dataOut, const char *key, int line, const char *file)
{
    HMTX mutex = NULLHANDLE;
    if (LockHeaderData(dataOut, 1, key, &mutex, line, file))
        return 1;
    if (!*dataOut || !mutex)
        return 0;
    return MutexRequestTimeout(mutex, SEM_INDEFINITE_WAIT, file, line) == NO_ERROR;
}

extern "C" ULONG QueryGroupInfo(const char *key, GroupInfo *infoOut)
{
    char k[GROUP_KEY_SIZE];
    CopyText(k, sizeof k, key);
    ULONG took = TableMutex ? MutexRequest(TableMutex, __FILE__, __LINE__) : 0;
    InitGroupInfo(infoOut);
    GroupHeaderData *d = nullptr;
    for (ULONG i = 0; i < LoadedCount; i++)
        if (LockTable[i] && LockTable[i]->inUse && std::strcmp(LockTable[i]->key, k) == 0) {
            d = LockTable[i];
            break;
        }
    if (d) {
        /* The group's mutex is only tried here, as everywhere under the table's mutex. When the
         * caller itself or nobody holds the group, its info is read as it is; when another thread
         * holds it, that thread may be midway through changing info (a recount, new settings),
         * so the copy made when it was last unlocked is read instead. */
        if (!d->mutex) {
            *infoOut = d->info; /* a group without a mutex cannot be held */
        } else if (DosRequestMutexSem(d->mutex, SEM_IMMEDIATE_RETURN) == NO_ERROR) {
            *infoOut = d->info;
            DosReleaseMutexSem(d->mutex);
        } else {
            *infoOut = d->publishedInfo;
        }
    } else {
        char path[STORE_PATH_MAX];
        if (GroupFilePath(k, GROUP_FILE_IDX, path, sizeof path)) {
            FILE *fp = std::fopen(path, "rb");
            if (fp) {
                BYTE head[GROUPINFO_SIZE];
                size_t n = std::fread(head, 1, sizeof head, fp);
                std::fclose(fp);
                GroupInfoFromPartialBytes(head, (ULONG)n, infoOut);
            }
        }
    }
    if (took)
        MutexRelease(TableMutex, __FILE__, __LINE__);
    return 1;
}

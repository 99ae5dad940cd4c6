/* Loaded groups and the lock table. A group's headers, settings and filters are loaded once and
 * reached only through LockHeaderData, which tries the group's mutex while holding the table's
 * mutex and hands a busy group's mutex back for the caller to wait on after the table is free. */
#ifndef QUILLET_LOCKDATA_H
#define QUILLET_LOCKDATA_H

#include <pm/os2def.h>
#include "dblock/filters.h"
#include "dblock/groupinfo.h"
#include "dblock/headers.h"
#include "dynalloc/dynalloc.h"

#define GROUP_KEY_SIZE 256
#define LOCK_TABLE_SLOTS 1000

/* One loaded group. The filter lists (filters, filterCount, extraHeaders, ...) are inherited. */
typedef struct _GroupHeaderData : FilterLists {
    LONG inUse;
    CHAR key[GROUP_KEY_SIZE];
    ArticleHeader **headers; /* MAX_GROUP_HEADERS slots; info.headerCount valid */
    DynHeap headerHeap;
    HMTX mutex;
    GroupInfo info;
    LONG windowOpened;
    const char *lastLockFile;
    int lastLockLine;
    /* Set when the header file could not be loaded whole: it is then never rewritten. */
    LONG saveBlocked;
    /* Set when the last whole rewrite of the header file failed (a full disk): the file keeps
     * its last saved records, at the offsets the headers in memory still carry, and its head is
     * left as it was until a rewrite succeeds. */
    LONG saveFailed;
    /* Set once the user was told that the group is full and its oldest headers give way. */
    LONG fullTold;
    /* The info as it stood when the group was last loaded or unlocked, copied under the table's
     * mutex: what QueryGroupInfo gives while another thread holds the group and may be midway
     * through changing info. */
    GroupInfo publishedInfo;
    /* FindHeaderByNumber's index of the headers by number (headers.cpp), or null. */
    struct _HeaderNumbers *numbers;
} GroupHeaderData;

extern "C" {

ULONG LockHeaderData(GroupHeaderData **dataOut, ULONG access, const char *key, HMTX *mutexOut,
                     int line, const char *file);
void UnlockHeaderData(GroupHeaderData *data, int line, const char *file);
/* A group's info without waiting for the group: a group held by another thread gives its info as
 * it was last unlocked. Result 1 always. */
ULONG QueryGroupInfo(const char *key, GroupInfo *infoOut);
/* For windows: waits for a busy group's mutex while the user interface stays alive. */
ULONG LockedWait(const char *key, const char *operation, HMTX mutex);

/* Worker-thread form of the calling pattern: lock, and when busy wait without limit on the
 * returned mutex. 1 when the caller owns the group. */
ULONG LockHeaderDataWait(GroupHeaderData **dataOut, const char *key, int line, const char *file);

/* Lock-table internals shared with the store's other files. */
int InitLockTable(void);
HMTX LockTableMutex(void);
ULONG LoadedGroupCount(void);
GroupHeaderData *LoadedGroup(ULONG slot);
/* Empties a loaded group in place (headers, filters, lines; defaults for its info). */
void ResetGroupHeaderData(GroupHeaderData *data);
/* Starts the atomic replacement of one of the group's files (logged and boxed on failure). */
int BeginGroupFileReplace(GroupHeaderData *data, int type, StoreWriter *writer);

}

#endif

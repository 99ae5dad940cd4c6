/* Group keys and the group index (HEADERS.IDX): one 344-byte entry per group with the names of
 * its four files. Entries are appended and never removed, so an entry's address stays valid for
 * the whole run. */
#ifndef QUILLET_GROUPINDEX_H
#define QUILLET_GROUPINDEX_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GROUP_INDEX_FILE "HEADERS.IDX"
#define GROUP_INDEX_ENTRY_SIZE 344
#define MAX_GROUP_INDEX 10000
#define INDEX_KEY_SIZE 255
#define LOCAL_GROUP_ID 255
#define SAVED_MESSAGES "Saved Messages"
#define SENT_MESSAGES "Sent Messages"
#define UNIQUE_NAME_TRIES 4095

/* LoadHeadersIndex results beside the result of closing the file (0). */
#define INDEX_MISSING 1
#define INDEX_DAMAGED 2

#pragma pack(push, 1)
typedef struct _GroupIndexEntry {
    CHAR key[INDEX_KEY_SIZE];
    CHAR idxName[20];
    CHAR datName[20];
    CHAR fltName[20];
    CHAR xrfName[21];
    LONG ownOffset;
    LONG userGroup;
} GroupIndexEntry;
#pragma pack(pop)

ULONG InitDBLock(void);
ULONG DeInitDBLock(void);
/* 0 when the file was read whole (the result of closing it), INDEX_MISSING when there is no
 * HEADERS.IDX (a first run), INDEX_DAMAGED when it could not be read whole (logged; the index
 * then stays empty and is never written over the file in this run). Entries none of whose
 * files exist are dropped (and the file rewritten). */
ULONG LoadHeadersIndex(void);
ULONG SaveHeadersIndex(void);
ULONG RequestGroupIndex(const char *key, GroupIndexEntry **entryOut, ULONG create);
/* Removes the key's entry and rewrites the index: 1 when HEADERS.IDX no longer names it. When
 * the file cannot be rewritten the entry stays (0). Entries are otherwise never removed, and a
 * removed entry's address stays valid. */
ULONG RemoveGroupIndexEntry(const char *key);
ULONG HashGroupKey(const char *key);
ULONG IsUserGroup(const char *key);
/* Sets an entry's user-group flag (the control panel's subscription commands) and rewrites the
 * index; 0 when the key has no entry. */
ULONG SetUserGroup(const char *key, LONG userGroup);

/* Index access for the store's own files and the tests. */
ULONG GroupIndexCount(void);
GroupIndexEntry *GroupIndexAt(ULONG i);
/* Forms a key from an id and a name into out (at most size-1 bytes; the name is cut). */
void MakeGroupKey(char *out, size_t size, UCHAR id, const char *name);
/* The name part of a key (the text after its id byte); "" for an empty key. */
const char *GroupKeyName(const char *key);

ULONG ResolveGroupKey(char *buffer, size_t size);
void FindGroupKeyOnServer(char *buffer, size_t size, LONG server);

#ifdef __cplusplus
}
static_assert(sizeof(GroupIndexEntry) == GROUP_INDEX_ENTRY_SIZE);
static_assert(offsetof(GroupIndexEntry, idxName) == 255);
static_assert(offsetof(GroupIndexEntry, datName) == 275);
static_assert(offsetof(GroupIndexEntry, fltName) == 295);
static_assert(offsetof(GroupIndexEntry, xrfName) == 315);
static_assert(offsetof(GroupIndexEntry, ownOffset) == 336);
static_assert(offsetof(GroupIndexEntry, userGroup) == 340);
#endif

#endif

/* The group list (GROUPS.DAT): every group name known on any server with a bit per server for
 * the servers that carry it and those on which it is new, guarded by a hand-over lock whose
 * first use in a run loads the file. */
#ifndef QUILLET_GROUPLIST_H
#define QUILLET_GROUPLIST_H

#include <pm/os2def.h>
#include "dynalloc/dynalloc.h"

#define GROUP_LIST_FILE "GROUPS.DAT"
#define GROUP_LIST_ENTRY_SIZE 92
#define GROUP_LIST_NAME_SIZE 80
#define MAX_GROUP_LIST 100000

#pragma pack(push, 1)
typedef struct _GroupListEntry {
    CHAR name[GROUP_LIST_NAME_SIZE];
    LONG ownOffset;
    ULONG newMask;
    ULONG carriedMask;
} GroupListEntry;
#pragma pack(pop)
static_assert(sizeof(GroupListEntry) == GROUP_LIST_ENTRY_SIZE);

typedef struct _GroupList {
    GroupListEntry **entries; /* MAX_GROUP_LIST slots */
    DynHeap heap;
    LONG count;
    LONG writeBlocked; /* GROUPS.DAT could not be read whole: never rewritten this run */
} GroupList;

extern GroupList GroupsData;

extern "C" {

ULONG LockGroupsData(GroupList **listOut, HEV *eventOut);
void UnlockGroupsData(GroupList *list);
int LoadGroupsFile(GroupList *list, const char *path);
int SaveGroupsFile(GroupList *list, const char *path);
int ReadGroupsFileCount(GroupList *list, const char *path);
void UpdateNewGroupsTabText(GroupList *list);
int UpdateGroupListRecord(GroupListEntry *entry);
/* Appends an entry (name cut to 79 characters); null when the list is full (logged). */
GroupListEntry *AddGroupListEntry(GroupList *list, const char *name, ULONG newMask, ULONG carriedMask);

int InitGroupList(void);
void DeInitGroupList(void);

}

#endif

/* Removing or moving many articles of a group at once: the purge rules, deleting all headers,
 * all bodies or all of a group's data, cancelling a group's tasks, and copying articles into a
 * local group. The group files change when the article thread compacts and saves. */
#ifndef QUILLET_PURGE_H
#define QUILLET_PURGE_H

#include <pm/os2def.h>

struct _GroupHeaderData;

/* Article jobs the store asks for (steps of the article thread). */
#define JOB_SAVE 0x01
#define JOB_TREE 0x04
#define JOB_COMPACT 0x20
#define JOB_DELETE_ALL (JOB_COMPACT | JOB_SAVE | JOB_TREE)

/* Task commands the store looks at. */
#define CMD_ALL_HEADERS 211
#define CMD_NEW_HEADERS 213
#define CMD_ALL_BODIES 500
#define CMD_RETRIEVE 501
#define CMD_POST 600
#define CMD_MAIL 16003
#define CMD_CANCEL 16007
#define ACTIVITY_BINARY 0
#define ACTIVITY_ARTICLE 1
#define ACTIVITY_POST 3

extern "C" {

void PurgeHeaders(struct _GroupHeaderData *data);
ULONG DeleteAllHeaders(const char *key);
ULONG DeleteAllBodies(const char *key);
ULONG DeleteGroupFiles(const char *key);
void CancelGroupTasks(const char *key);
/* Whether a task of the activity names the group: 211, 213, 500 by their key, 501 by the key at
 * offset 12 of its request, 600 by its post-queue entry's key, 16007 by the newsgroup name of
 * its cancel record (offset 765) against the key's name. The task manager's KillGroupTasks uses
 * it on its queues (running tasks are checked with activity -1). */
int TaskNamesGroup(ULONG command, LONG activity, const void *param, ULONG size, const char *key);
ULONG CopyArticlesToGroup(const char *targetKey, const char *sourceKey, struct _GroupHeaderData *source,
                          struct _GroupHeaderData *target, const ULONG *numbers, ULONG count);
ULONG DropArticles(const char *targetKey, const char *sourceKey, const ULONG *numbers, ULONG count);

}

#endif

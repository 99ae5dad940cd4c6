/* Article jobs: all bulk work on one group's stored headers runs on a short-lived thread of its
 * own that locks the group, runs the asked steps in one fixed order, unlocks and ends. The
 * starters record every such thread in a locked registry; shutdown joins them all. */
#ifndef QUILLET_ARTWND_ARTJOB_H
#define QUILLET_ARTWND_ARTJOB_H

#include <pm/os2def.h>
#include "dblock/lockdata.h"

/* ArticleJobFlags, listed in the order the thread runs them. */
#define AJ_SETTINGS 0x0040
#define AJ_PURGE 0x0200
#define AJ_REFILTER 0x0080
#define AJ_FILTER_ONCE 0x2000
#define AJ_COMPACT 0x0020
#define AJ_CROSS_DELETE 0x1000
#define AJ_SAVE 0x0001
#define AJ_TREE 0x0004
#define AJ_DECODE 0x0100
#define AJ_MARK 0x0400
#define AJ_MARK_GROUPS 0x0800
#define AJ_CLOSE 0x0010
/* Steps that mark or delete in other groups: they take the cross-group job mutex first. */
#define AJ_CROSS_GROUP_STEPS (AJ_MARK | AJ_MARK_GROUPS | AJ_CROSS_DELETE)

#define ARTICLE_THREAD_SLOTS 255
#define GROUP_MARK_SLOT 255
#define MARK_GROUP_CAPACITY 50000

typedef struct _ArticleJob {
    ULONG tag;
    ULONG flags;
    void *data;
    CHAR key[GROUP_KEY_SIZE];
} ArticleJob;

/* Job data of the cross-delete and decode steps. */
typedef struct _ArticleList {
    LONG count;
    ULONG *numbers;
} ArticleList;

/* Job data of the mark step. */
typedef struct _ArticleMarkList {
    LONG count;
    ULONG *numbers;
    UCHAR markRead;
} ArticleMarkList;

/* Job data of the mark-groups step: count slots of GROUP_MARK_SLOT bytes, each a group key. */
typedef struct _GroupMarkRequest {
    CHAR (*keys)[GROUP_MARK_SLOT];
    ULONG count;
    UCHAR markRead;
} GroupMarkRequest;

extern "C" {

/* Starts a job (the data passes to the thread). The thread id, or 0 when no thread could start
 * (logged; the data is then freed). Never blocks on a group. */
TID StartArticleThread(ULONG tag, ULONG flags, const char *key, void *data);
/* Called (when set) with every job that StartArticleThread is asked for, before its thread
 * starts: the tests' record of the jobs asked for. */
extern void (*ArticleJobStartHook)(ULONG tag, ULONG flags, const char *key);
/* Joins every article thread started so far, including those started while it waits. */
void WaitArticleThreads(void);
/* Number of article threads that have not ended yet. */
ULONG RunningArticleThreads(void);
/* The cross-group job mutex. */
HMTX ArticleJobMutex(void);
/* Closes a mutex that the group's jobs may still use (a closed window's HotFilter list): at
 * once when no job of the group runs, else when the last of those that run now has ended. */
void CloseAfterGroupJobs(const char *key, HMTX mutex);

/* Job data helpers: allocated with DynAlloc, freed by the consuming step. */
ArticleList *MakeArticleList(const ULONG *numbers, LONG count);
ArticleMarkList *MakeArticleMarkList(const ULONG *numbers, LONG count, UCHAR markRead);
void FreeArticleList(ArticleList *list);
void FreeArticleMarkList(ArticleMarkList *list);
void FreeGroupMarkRequest(GroupMarkRequest *request);

/* Waits for another group's lock with a limit (for threads that hold a group or may not wait
 * without end): 1 when the caller owns the group, 0 after giving up (logged with the reason). */
ULONG LockOtherGroup(GroupHeaderData **dataOut, const char *key, ULONG timeoutMs, const char *why);

}

#endif

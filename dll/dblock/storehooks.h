/* What the store calls in its neighbours: the control panel, the group window, the settings
 * notebook, the Subscriptions tree, the article thread and the task manager. */
#ifndef QUILLET_STOREHOOKS_H
#define QUILLET_STOREHOOKS_H

#include <pm/os2def.h>
#include "dblock/filters.h"
#include "dblock/groupinfo.h"
#include "dblock/lockedwait.h"

struct _GroupHeaderData;
struct _SubsTree;

extern "C" {

/* Group window: the client window of the group's open window (0 when none) and that window's
 * copy of GroupInfo. */
HWND FindArticleWindow(const char *key);
GroupInfo *ArticleWindowGroupInfo(HWND client);
/* The frame windows of the open group windows (at most max); their count. */
ULONG QueryArticleWindowFrames(HWND *frames, ULONG max);
/* Sends WM_CLOSE to the group's window and dispatches messages until it has gone. */
void CloseArticleWindowAndWait(const char *key);
void ReloadArticleBitmaps(void);

/* Control panel (its client window is the hdlQueryClient cell). */
void UpdateGroupDisplay(void *entry, struct _GroupHeaderData *data);
/* Copies the expanded state of the view's book rows into the nodes; 0 when there is no view. */
int SaveBookExpandState(struct _SubsTree *tree);
void SetNewGroupsTabTitle(const char *title);
void RecheckGroupTaskStates(void);

/* The Subscriptions view's rows, for QuerySelectedBookId. A row is an opaque handle. */
typedef struct _SubsRowInfo {
    UCHAR state;
    UCHAR level;
    LONG userValue1; /* 0 book row, 1 group row */
    LONG userValue2; /* a book row's book id */
} SubsRowInfo;
/* The cursor row, or the first selected row; null without a view or a selection. */
void *SubsTreeSelectedRow(void);
void *SubsTreeRowPrevious(void *row);
int SubsTreeRowInfo(void *row, SubsRowInfo *info);

/* Settings notebook: shows a filter just added to the global list on its open filter page. */
void RefreshGlobalFilterPage(FilterRecord *filter, ULONG actions);

/* Article thread: the new thread's id; 0 or (TID)-1 when no job was started. */
TID StartArticleThread(ULONG tag, ULONG flags, const char *key, void *data);

/* Message codec: a queued message file of the single-byte program (8-bit text labelled
 * "us-ascii") relabelled in the charset that holds it; 1 when it was rewritten. */
int MendQueuedMessageCharset(const char *path, const char *groupKey);

/* Task manager. ProcessMgrAddCommand: non-zero when the task was queued, 0 when refused. */
ULONG ProcessMgrAddCommand(ULONG command, LONG server, const void *param, ULONG size, ULONG flags);
/* Kills every queued and running task that names the group (TaskNamesGroup decides). */
void KillGroupTasks(const char *key);
/* The Status text of the running task of a connection (the post-filing wait). */
void SetRunningTaskStatus(void *connection, const char *text);

}

#endif

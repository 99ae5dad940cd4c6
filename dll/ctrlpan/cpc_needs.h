/* What the control panel's commands, dialogs, drag and drop and shutdown call in the other
 * halves of the control panel (its window and views; subscriptions, trees and the group data
 * worker). Until those land beside them, cpc_needs_pending.cpp stands in with weak definitions
 * that log and fail; the callers act on the failure. */
#ifndef QUILLET_CTRLPAN_CPC_NEEDS_H
#define QUILLET_CTRLPAN_CPC_NEEDS_H

#include <pm/os2def.h>
#include <pm/dlg.h>
#include <pm/win.h>

struct _TreeItem;
struct _SubsTree;
struct _SubsNode;
struct _GroupList;

extern "C" {

/* The control panel window: the five views, and the chosen rows of a tree (its context row, or
 * else its selection), with the rows below them (group rows only) when withSubtrees is set. */
void ShowSubscriptionsView(void);
void ShowNewGroupsView(void);
void ShowAllGroupsView(void);
void ShowQueueView(void);
void ShowConnectionsView(void);
ULONG CollectSelectedTreeItems(HWND tree, struct _TreeItem **rows, ULONG max, ULONG withSubtrees);
/* Drops the context row of every tree of the control panel (the step after every command). */
void DropContextRows(void);
/* Makes the server current through the Servers pane's selection. */
void SelectServerRow(LONG server);

/* The group data worker: one thread per request running the steps of flags in their fixed
 * order; lists passed in are locked by the caller and released by the worker. Its thread id,
 * 0 when it could not start. */
TID ThreadProcessGroupData(struct _GroupList *groups, struct _SubsTree *subs, LONG server, ULONG flags);

/* Subscriptions: the commands and dialog 27, user-made local groups, sorting a book. */
void SubscribeSelected(void);
void UnsubscribeSelected(void);
/* Runs dialog 27 owned by the control panel with the book preselected. */
ULONG ManualSubscribe(UCHAR book);
ULONG AddSubscriptionNoTask(char *name, UCHAR book, const char *alias);
void SortSubscriptionList(struct _SubsNode *book);

/* The task-state cache of the Subscriptions tree's groups. */
#ifndef TASK_STATE_SLOTS
#define TASK_STATE_SLOTS 500
#define TASK_STATE_KEY_SIZE 255
typedef struct _GroupTaskStateEntry {
    LONG inUse;
    CHAR key[TASK_STATE_KEY_SIZE];
    UCHAR state; /* 1 queued, 2 running, 3 none */
    struct _TreeItem *item; /* the group's row in the Subscriptions tree */
} GroupTaskStateEntry;
#endif
extern GroupTaskStateEntry GroupTaskStates[TASK_STATE_SLOTS];
/* 2 when a connection works on a task naming the group, 1 when one is queued, 3 otherwise. */
ULONG ScanGroupTaskState(const char *key);
/* Waits up to ms milliseconds for every group data worker to end; TRUE when none runs. */
BOOL WaitGroupDataThreads(ULONG ms);

}

#endif

/* Subscriptions, the Subscriptions tree and the two group lists, and the group data worker.
 *
 * The worker runs the bulk work on the group list (GROUPS.DAT) and the subscription tree
 * (SUBS.DAT) away from the main thread: saving them, rebuilding the three trees that show them,
 * queueing tasks for every subscribed group, loading and saving the task queue, and taking servers
 * offline or online. Subscribing and unsubscribing change the tree under its lock and hand the
 * locked tree to the worker. The task-state cache tells for each subscribed group whether a task
 * for it is queued or running (the icons of its row). */
#ifndef QUILLET_CTRLPAN_SUBS_H
#define QUILLET_CTRLPAN_SUBS_H

#include <pm/os2def.h>
#include <stddef.h>

#include "dblock/grouplist.h"
#include "dblock/subs.h"

struct _TreeItem;
struct _GroupHeaderData;

/* ---- Group data worker ------------------------------------------------------------------------ */

/* Steps of a request; the worker runs them in the order listed, not by bit value. */
#define GDR_LOCK_GROUPS 0x20
#define GDR_LOCK_SUBS 0x40
#define GDR_SAVE_GROUPS 0x01
#define GDR_SAVE_SUBS 0x80
#define GDR_BUILD_ALL 0x04
#define GDR_BUILD_NEW 0x08
#define GDR_BUILD_SUBS 0x10
#define GDR_AUTO_NEW_HEADERS 0x200
#define GDR_NEW_HEADERS 0x800
#define GDR_ALL_HEADERS 0x4000
#define GDR_CATCH_UP 0x2000
#define GDR_ALL_BODIES 0x1000
#define GDR_LOAD_QUEUE 0x8000
#define GDR_DISCONNECT 0x20000
#define GDR_CONNECT 0x10000
#define GDR_SAVE_QUEUE 0x80000

typedef ULONG GroupDataRequestFlags;

typedef struct _GroupDataRequest {
    GroupDataRequestFlags flags;
    LONG server; /* 0 to 14 for disconnect and connect; -1 every configured server */
    GroupList *groupList;   /* locked by the caller and handed over, or null */
    SubsTree *subsTree;     /* locked by the caller and handed over, or null */
} GroupDataRequest;

/* The task-state cache. */
#define TASK_STATE_SLOTS 500
#define TASK_STATE_KEY_SIZE 255
#define TASK_STATE_QUEUED 1
#define TASK_STATE_RUNNING 2
#define TASK_STATE_NONE 3

/* An entry is claimed (key, item, generation) under the cache's claim lock and published by
 * inUse; state, item and inUse are read and written atomically. */
typedef struct _GroupTaskStateEntry {
    LONG inUse;
    CHAR key[TASK_STATE_KEY_SIZE];
    UCHAR state;
    struct _TreeItem *item; /* the group's row in the Subscriptions tree */
    ULONG generation;       /* counts the claims of the entry */
} GroupTaskStateEntry;

extern GroupTaskStateEntry GroupTaskStates[TASK_STATE_SLOTS];
/* The workers running their steps (changed and read atomically); while one does, the status
 * line is theirs. */
extern volatile LONG GroupDataWorkerBusy;

/* ---- The Subscriptions tree's rows ----------------------------------------------------------- */

/* Column data lengths of the Subscriptions tree (Flags, Group Name, Total, Unread) and of the two
 * group lists (Flags, Group Name). */
#define SUBS_COL_FLAGS 16
#define SUBS_COL_NAME 170
#define SUBS_COL_COUNT 22
#define SUBS_NAME_TEXT 160 /* display text, NUL, hidden text, NUL */
#define SUBS_COUNT_TEXT 20
#define LIST_COL_FLAGS 8
#define LIST_COL_NAME ((USHORT)(sizeof(const char *) + 4)) /* the entry's address, start, end, colours */

#pragma pack(push, 1)
typedef struct _SubsRowData {
    ULONG taskBitmap, taskMask; /* the task-state pair (0 when none) */
    ULONG newBitmap, newMask;   /* the new-articles pair (0 when none) */
    CHAR text[SUBS_NAME_TEXT];  /* display text, NUL, hidden text (a key), NUL */
    ULONG icon, iconMask;
    signed char nameColour, nameSelColour;
    CHAR total[SUBS_COUNT_TEXT];
    signed char totalColour, totalSelColour;
    CHAR unread[SUBS_COUNT_TEXT];
    signed char unreadColour, unreadSelColour;
} SubsRowData;

typedef struct _ListRowData {
    ULONG newBitmap, newMask;
    const GroupListEntry *entry; /* its name is what the row shows a part of */
    UCHAR start, end;
    signed char colour, selColour;
} ListRowData;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SubsRowData) == SUBS_COL_FLAGS + SUBS_COL_NAME + 2 * SUBS_COL_COUNT);
static_assert(sizeof(ListRowData) == LIST_COL_FLAGS + LIST_COL_NAME);
#endif

/* First user values of the Subscriptions tree's rows. */
#define SUBS_ROW_GROUP 2            /* a subscribed group (2 and more) */
#define SUBS_ROW_SPECIAL 0x7fffffff /* separator, "Special Groups", the two local folders */
/* First user value of a hierarchy row of the group lists; group rows have index + 2. */
#define LIST_ROW_BRANCH 1

/* Bitmap resources of the trees. */
#define IDB_SUBS_NEW 24016
#define IDB_SUBS_NEW_MASK 24017
#define IDB_SUBS_BOOK_NEW 24014
#define IDB_SUBS_BOOK_NEW_MASK 24015
#define IDB_SUBS_GROUP 24030
#define IDB_SUBS_GROUP_MASK 24031
#define IDB_SUBS_USERGROUP 20154
#define IDB_SUBS_USERGROUP_MASK 20155
#define IDB_SUBS_BOOK 24028
#define IDB_SUBS_BOOK_MASK 24029

/* One entry of the group item table: a group row of the Subscriptions tree. */
typedef struct _GroupItemEntry {
    const char *key; /* the row's hidden key */
    struct _TreeItem *item;
} GroupItemEntry;

#define GROUP_ITEM_SLOTS 100000
#define MARKED_ROW_SLOTS 800
#define MARKED_ROW_SIZE 80

/* The display text and the hidden text of a Subscriptions row's data (never null). */
const char *SubsRowText(const struct _TreeItem *row);
const char *SubsRowKey(const struct _TreeItem *row);

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Worker --------------------------------------------------------------------------------- */
TID ThreadProcessGroupData(GroupList *groupList, SubsTree *subsTree, LONG server, GroupDataRequestFlags flags);
void ProcessGroupDataThread(void *request);
/* The worker threads started and not yet ended (the shutdown waits for them). */
LONG GroupDataWorkersRunning(void);
/* Waits up to ms milliseconds for every worker to end (never on the main thread while one
 * runs: the workers send to its windows); TRUE when none runs, and then every worker's thread
 * has been joined. */
BOOL WaitGroupDataThreads(ULONG ms);
void QueueNewHeadersForAllGroups(SubsTree *tree, ULONG all);
void QueueAllHeadersForAllGroups(SubsTree *tree);
void QueueCatchUpForAllGroups(SubsTree *tree);
void QueueBodiesForAllGroups(SubsTree *tree);
void SetControlPanelStatus(const char *text);
/* 1 while a worker owns the control panel's status line. */
ULONG ControlPanelStatusBusy(void);
ULONG QueryGroupTaskState(const char *key);
ULONG ScanGroupTaskState(const char *key);
void RefreshGroupTaskStates(void);
/* The task-state cache's mutex (taken by the rebuild and, without waiting, by the icon timer). */
HMTX GroupTaskStateMutex(void);

/* ---- Trees ---------------------------------------------------------------------------------- */
HWND CreateSubscriptionsView(void);
HWND CreateAllGroupsView(void);
HWND CreateNewGroupsView(void);
void PositionMainView(HWND view);
void BuildSubscribedTree(SubsTree *tree);
void FillGroupTree(HWND tree, GroupList *list, LONG server, ULONG newOnly);
int SaveBookExpandState(SubsTree *tree);
void SortSubscriptionList(SubsNode *book);
void CollectMarkedGroups(HWND tree, char *expanded, char *selected, ULONG *expandedCount, ULONG *selectedCount);
struct _TreeItem *AddSubscribedTreeItem(const char *name, UCHAR id, const char *display, LONG user1);
GroupItemEntry *FindGroupEntry(const char *key);
/* WM_FORGETGROUPS: removes the subscriptions ForgetMissingSubscription listed (their files too),
 * or tries again with timer CP_TIMER_FORGET while the subscription tree is busy. */
void ForgetMissingGroups(HWND client);
void UpdateGroupDisplay(void *entry, struct _GroupHeaderData *data);
void SetGroupTreeIcon(HWND tree, struct _TreeItem *row, ULONG state);
/* The hierarchy depth of a tree (0 flat): 0 Subscriptions, 1 All Groups, 2 New Groups. */
ULONG QueryTreeDepth(ULONG which);

/* ---- Subscribing ------------------------------------------------------------------------------ */

/* Operations after a subscription. */
#define SUBSCRIBE_NONE 0
#define SUBSCRIBE_ALL_HEADERS 1
#define SUBSCRIBE_CATCH_UP 2

/* Dialog 34's request. */
typedef struct _SubscribeRequest {
    struct _TreeItem **rows;
    ULONG count;
    UCHAR book;
    LONG server;
    ULONG operation;
    const SubsTree *tree; /* the subscription tree the command holds (the dialog lists its books) */
} SubscribeRequest;

void SubscribeSelected(void);
void UnsubscribeSelected(void);
MRESULT SubscribeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ManualSubscribeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Runs dialog 27 owned by the control panel with the book preselected. */
ULONG ManualSubscribe(UCHAR book);
ULONG SubscribeGroup(char *name, UCHAR book, const char *alias, LONG server, ULONG operation);
/* Rows of the All Groups or New Groups list dropped into a book of the Subscriptions tree: each
 * group is subscribed there on the current server, its headers retrieved, as the Subscribe
 * dialog's defaults do; 1 when any was subscribed. */
ULONG SubscribeDroppedGroups(struct _TreeItem *const *rows, ULONG count, UCHAR book);
ULONG AddSubscription(SubsTree *tree, char *name, UCHAR book, const char *alias, LONG server, ULONG operation);
ULONG AddSubscriptionNoTask(char *name, UCHAR book, const char *alias);
/* Shows the "Group Data Locked" message owned by the control panel. */
void ShowGroupsLockedMessage(void);

#ifdef __cplusplus
}
#endif

#endif

/* The task manager: every piece of network work is a task taken from a fixed pool, queued per
 * server and activity kind, and served by the connections, each of which occupies one of 50
 * slots. The network clients take tasks with GetNextTask and hand them back with FinishTask and
 * ProcessMgrReady (done) or RequeueTask (not done); the views show the queues and connections
 * per server. One mutex guards the queues, the pool and the slots; a thread that already holds
 * it may call any operation here (nested requests neither wait nor release). */
#ifndef QUILLET_PCSMGR_H
#define QUILLET_PCSMGR_H

#include <pm/os2def.h>
#include <pm/kernel.h>
#include <stdio.h>
#include <time.h>

#include "profile/settings.h"

struct _TreeItem;

#define MAX_CONNECTIONS 50
#define TASK_POOL_SIZE 10000
#define TASK_SERVERS MAX_SERVERS /* 15: 0 to 13 news servers, 14 the mail server */
#define TASK_KINDS 6

/* Command codes. */
#define CMD_CONNECTING 1
#define CMD_ALL_HEADERS 211
#define CMD_NEW_HEADERS 213
#define CMD_GROUP_LIST 215
#define CMD_NEW_GROUPS 231
#define CMD_ALL_BODIES 500
#define CMD_RETRIEVE 501
#define CMD_POST 600
#define CMD_MAIL 16003
#define CMD_CATCH_UP 16004
#define CMD_CANCEL 16007

/* Activity kinds. */
#define KIND_BINARY 0
#define KIND_ARTICLE 1
#define KIND_MISC 2
#define KIND_POST 3
#define KIND_MAIL 5
#define KIND_CONNECTING 100

/* ProcessMgrAddCommand flags. */
#define PMA_NO_REDRAW 0x1
#define PMA_FRONT 0x2
#define PMA_NO_DUPLICATE_TEST 0x4
#define PMA_NO_TASK_STATE 0x8

/* TaskRecord flags. */
#define TASK_TAKEN 0x04
#define TASK_STOPPED 0x80 /* stop asked for, or the task failed */

/* ConnectionSlot flags. */
#define CONN_READY 0x01
#define CONN_READY2 0x02
#define CONN_IN_USE 0x10
#define CONN_OWN_LIST 0x40
#define CONN_KILL 0x80
#define CONN_CONNECTING 0x100
#define CONN_LOST 0x200
#define CONN_SERVER_OFFLINE 0x400 /* its server went offline while it was open: it starts no more tasks */

/* Connection states the task manager reads (the sessions write them). */
#define CSTATE_IDLE 0
#define CSTATE_RCPT 1
#define CSTATE_MAIL 2
#define CSTATE_GROUP_ALL 211
#define CSTATE_GROUP_NEW 213
#define CSTATE_LIST 215
#define CSTATE_OVERVIEW 224
#define CSTATE_LOOKUP 16000
#define CSTATE_CONNECT 16001
#define CSTATE_GREETING 16002
#define CSTATE_XREF 16005
#define CSTATE_XHDR 16006

/* Fixed sizes of the parameter blocks that are copied. */
#define POST_TASK_PARAM_SIZE 516
#define MAIL_TASK_PARAM_SIZE 2376
#define CANCEL_PARAM_SIZE 1020
/* Offsets inside them: the post or mail task record's subject and post-queue slot, the cancel
 * record's subject and newsgroup. */
#define POST_PARAM_SUBJECT 255
#define POST_PARAM_SLOT 512
#define MAIL_PARAM_SUBJECT 255
#define MAIL_PARAM_SLOT 768
#define CANCEL_PARAM_SUBJECT 0
#define CANCEL_PARAM_NEWSGROUP 765

/* The head of every work area a network session attaches to a task (header, group-list and
 * article working records put it first). The task manager reads the counters for the progress
 * texts without a lock, calls finish (may be null) when a 501 task has been carried out, and
 * release whenever the task ends or is put back in the queue; release frees everything the work
 * area owns (temporary files closed and deleted, arrays) and the work area itself. */
typedef struct _TaskWork {
    void (*release)(struct _TaskWork *work);
    void (*finish)(struct _TaskWork *work);
    LONG received;      /* headers, group names, or lines of the current article */
    LONG requested;     /* headers asked for; -1 until known */
    LONG totalReceived; /* 501: lines received over all articles */
    LONG item;          /* 501: index of the article being retrieved */
} TaskWork;

/* The counters of a work area and a progress record: written by the connection's thread while
 * the progress texts of other threads read them. */
static inline LONG Counter(const LONG *counter) { return __atomic_load_n(counter, __ATOMIC_RELAXED); }
static inline void SetCounter(LONG *counter, LONG value) { __atomic_store_n(counter, value, __ATOMIC_RELAXED); }

/* The progress record the task manager gives a post (600) and a mail (16003) task as its work
 * area; the session fills it: size -1 while the command is being sent, sent -1 once all is sent
 * and the answer awaited. */
typedef struct _PostProgress {
    FILE *file;
    LONG size;
    LONG sent;
} PostProgress;
typedef struct _MailProgress {
    FILE *file;
    LONG reserved;
    LONG size;
    LONG sent;
} MailProgress;

/* A task's stable id: its pool index in the low bits and, above them, a generation that grows
 * each time the record is given out, so that an id kept while the task was freed and its record
 * reused for another task finds nothing (a queue row's address may come back for a new row). */
#define TASK_ID_INDEX_BITS 14
#define TASK_ID_INDEX_MASK ((1UL << TASK_ID_INDEX_BITS) - 1)

typedef struct _TaskRecord {
    ULONG inUse;
    ULONG flags;
    UCHAR server;
    LONG command;
    LONG kind;
    void *work;  /* TaskWork (or its extension), PostProgress or MailProgress; null when none */
    void *param;
    LONG paramSize;
    LONG poolIndex;
    struct _TreeItem *row;
    struct _TaskRecord *next;
    struct _TaskRecord *prev;
    ULONG id;       /* stable id (TASK_ID_INDEX_BITS); 0 never names a task */
} TaskRecord;

typedef struct _ConnectionSlot {
    ULONG flags;
    LONG server;
    UCHAR kind;
    int socket;
    LONG state;
    TID thread;
    HEV nextEvent;
    HEV workEvent;
    BYTE *ring;          /* the network session's buffers and ring positions */
    BYTE *receive;
    LONG ringRead, ringWrite;
    CHAR lastCommand[1024];
    struct _TreeItem *row; /* the Connections Manager row */
    TaskRecord *current;
    struct _ProcessManagerState *owner;
    ULONG *ownList;      /* ids of the tasks this connection was opened for (Execute now) */
    LONG ownCount;
    LONG ownPosition;
    time_t lastActivity;
    void *session;       /* the network session's own record */
} ConnectionSlot;

/* Flag words that several threads change (a slot's flags, a task's flags): every change is an
 * atomic OR or AND (the network code sets the abort and lost bits from the connection's thread
 * while the main thread kills or stops), and a read without the mutex is an atomic load. */
static inline void SetFlagBits(ULONG *word, ULONG bits) { __atomic_fetch_or(word, bits, __ATOMIC_ACQ_REL); }
static inline void ClearFlagBits(ULONG *word, ULONG bits) { __atomic_fetch_and(word, ~bits, __ATOMIC_ACQ_REL); }
static inline ULONG FlagBits(const ULONG *word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

/* Whether a slot serves a connection (its flags read atomically: the kill and the connection's
 * own bits change them without the mutex). */
static inline bool SlotInUse(const ConnectionSlot *slot) { return (FlagBits(&slot->flags) & CONN_IN_USE) != 0; }

/* A connection's protocol state: written by its session, read by the progress texts of other
 * threads. */
static inline LONG SlotState(const ConnectionSlot *slot) { return __atomic_load_n(&slot->state, __ATOMIC_ACQUIRE); }
static inline void SetSlotState(ConnectionSlot *slot, LONG state) { __atomic_store_n(&slot->state, state, __ATOMIC_RELEASE); }

typedef struct _ProcessManagerState {
    ConnectionSlot slots[MAX_CONNECTIONS];
    LONG openConnections;
    TaskRecord *pool;
    ULONG *poolInUse;
    /* Records in use, and the lowest index that may be free (every one below it is in use): a
     * full pool refuses at once, and a free record is found without a walk of the used ones. */
    LONG poolUsed;
    LONG poolFirstFree;
    TaskRecord *head[TASK_SERVERS][TASK_KINDS];
    TaskRecord *tail[TASK_SERVERS][TASK_KINDS];
    /* The views (0 until made): Queue Manager trees (15: the Servers pane of the control
     * panel) and Connections Manager trees; activity node rows per kind, placeholder rows per
     * group (article, binary, miscellaneous, post). */
    HWND queueTrees[TASK_SERVERS + 1];
    HWND connTrees[TASK_SERVERS];
    struct _TreeItem *nodeRow[TASK_SERVERS][TASK_KINDS];
    struct _TreeItem *placeholder[TASK_SERVERS][4];
    HWND queueMenu;
    HWND connMenu;
    HMTX mutex;
} ProcessManagerState;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start and end ------------------------------------------------------------------------ */
/* Zeroes the state and the server-menu registry. */
void InitPcsMgr(void);
/* Creates the mutex and the pool, the popup menus and the views (those only when the control
 * panel's client window exists). */
void ProcessMgrCreate(void);
/* Releases the pool, every queued task and the mutex (the end of a run, and between tests), after
 * the connection threads have ended (waits up to 10 s; while one still runs, nothing is freed). */
void ProcessMgrDestroy(void);
/* Connection threads alive: counted from just before a thread is started until its last use of
 * the task manager's state. */
void ConnectionThreadStarted(void);
void ConnectionThreadEnded(void);
LONG ConnectionThreadsRunning(void);
/* Waits up to ms milliseconds for every connection thread to end; TRUE when none runs. */
BOOL WaitConnectionThreads(ULONG ms);
/* Starts a slot's connect thread, counted as above: the slot is marked connecting and gets the
 * thread's id. When the thread cannot start, the slot is freed and (TID)-1 returned; the request
 * stays the caller's. */
TID StartConnectionThread(ConnectionSlot *slot, PFNTHREAD proc, void *request);
/* The id of a slot's connection thread (for the thread itself: it waits until its starter has
 * stored it). */
TID ConnectionThreadId(ConnectionSlot *slot);
ProcessManagerState *QueryProcessManagerState(void);

/* ---- Task queue ---------------------------------------------------------------------------- */
/* Queues a task; non-zero when it was queued, 0 when refused (a refused parameter that the task
 * would have taken over is released). */
ULONG ProcessMgrAddCommand(ULONG command, LONG server, const void *param, ULONG size, ULONG flags);
LONG QueryActivityKind(LONG command, const void *param);
ULONG TaskExists(LONG command, LONG server, const char *key);
TaskRecord *AllocTaskRecord(ProcessManagerState *state);
void AppendTask(ProcessManagerState *state, LONG server, LONG kind, TaskRecord *task);
void UnlinkTask(ProcessManagerState *state, TaskRecord *task);
void RemoveTask(ProcessManagerState *state, TaskRecord *task);
void MoveTaskBefore(ProcessManagerState *state, TaskRecord *task, TaskRecord *before);
void SwapTasks(ProcessManagerState *state, TaskRecord *a, TaskRecord *b);
ULONG CountServerTasks(LONG server, LONG kind);
LONG PercentOf(LONG a, LONG b);
TaskRecord *FindTaskByTreeItem(ProcessManagerState *state, struct _TreeItem *row, ConnectionSlot **slotOut);
/* The task an id names (null when it has ended, even if its record now holds another task), and
 * the slot serving it. */
TaskRecord *FindTaskById(ProcessManagerState *state, ULONG id, ConnectionSlot **slotOut);
TaskRecord *FindPostTask(ProcessManagerState *state, LONG postSlot, ConnectionSlot **slotOut);
TaskRecord *FindTaskFor(ProcessManagerState *state, LONG command, const char *key, LONG number,
                        ConnectionSlot **slotOut, LONG *itemOut);
TaskRecord *FindArticleTask(ProcessManagerState *state, LONG server, const char *key, LONG number,
                            ConnectionSlot **slotOut);
ULONG QueryArticleQueueState(const char *key, LONG server, ULONG number);
ULONG ArticleListContains(const char *key, LONG number, const BYTE *list, ULONG length);
ULONG IsLocalGroup(const char *key);
/* Kills every queued and running task that names the group. */
void KillGroupTasks(const char *key);
void RedrawQueueTree(LONG server);
/* One tick of the activity animation (the control panel's 500 ms timer, phase 0, 1 or 2): every
 * running task's row, except a connection's placeholder while it connects, shows that phase's
 * frame in its Active column, as do rows that start running until the next tick. Does nothing
 * when the task manager's mutex is taken (the next tick catches up). */
void AnimateRunningTasks(ULONG phase);

/* ---- Connection slots and hand-over (the network sessions' side) ---------------------------- */
ConnectionSlot *AllocConnectionSlot(ProcessManagerState *state, LONG server, LONG kind);
/* The end of a connection, after the session has freed its own buffers: deletes the connection
 * row, closes both events, frees the own list, clears the current task and the flags and counts
 * the connection off. */
void FreeConnectionSlot(ConnectionSlot *slot);
/* The connect pseudo-task (command 1) of a slot being connected, with its Queue Manager row
 * showing text; removed by ProcessMgrReady once connected (or by FreeConnectionSlot). */
TaskRecord *AddConnectingTask(ConnectionSlot *slot, TID thread, const char *text);
/* The connection's Connections Manager row with its two texts. */
void AddConnectionRow(ConnectionSlot *slot, const char *activity, const char *limitedTo);
TaskRecord *GetNextTask(ConnectionSlot *slot);
/* Gives a running task its work area (set up: the progress texts read it under the mutex from
 * here); the work area it had is released. */
void AttachTaskWork(TaskRecord *task, TaskWork *work);
void ProcessMgrReady(ConnectionSlot *slot, ULONG deleteRow);
void FinishTask(TaskRecord *task);
void RequeueTask(ProcessManagerState *state, TaskRecord *task);
void FreeTaskResources(TaskRecord *task);
void KillTask(ProcessManagerState *state, TaskRecord *task, ConnectionSlot *slot);
/* Sets the slot's kill flag and posts both events; a connection being opened (connect, greeting,
 * login) ends too, without taking a task. */
void KillConnection(ConnectionSlot *slot);
void DeleteSpooledPost(ProcessManagerState *state, TaskRecord *task);
void ReleaseArticleMarks(ProcessManagerState *state, TaskRecord *task);
void StopTask(ProcessManagerState *state, struct _TreeItem *row);
void KillTaskByItem(ProcessManagerState *state, struct _TreeItem *row);
void StopConnection(ProcessManagerState *state, ConnectionSlot *slot);
void StopConnectionsForItem(ProcessManagerState *state, struct _TreeItem *row);
/* Marks the server offline; 1 when the caller is the first to report since the latch was
 * cleared (it shows the server error, then calls ClearServerErrorLatch). */
ULONG SetServerOffline(LONG server);
void ClearServerErrorLatch(void);
void UpdateActivityCounts(ProcessManagerState *state, LONG server);
/* The Status text of a task's row and of the running task of a connection. */
void SetTaskRowStatus(TaskRecord *task, const char *text);
void SetRunningTaskStatus(void *connection, const char *text);
/* The Status text of one article's own row of a retrieval of several articles. */
void SetRequestItemStatus(TaskRecord *task, LONG item, const char *text);

/* ---- Saved queue --------------------------------------------------------------------------- */
#define OFFLINE_FILE "OFFLINE.DAT"
/* 6 go on, 2 cancel the shutdown. */
ULONG ProcessMgrSave(ULONG ask);
ULONG ProcessMgrLoad(void);

/* ---- Progress texts ------------------------------------------------------------------------ */
void UpdateMainTaskStatus(void);
void UpdateGroupTaskStatus(HWND window, LONG number);
void RefreshTaskStatus(void);
/* The texts themselves (size bytes), for the status lines. */
void BuildMainTaskStatus(char *out, size_t size);
void BuildGroupTaskStatus(const char *key, LONG server, LONG current, char *out, size_t size);

/* ---- Queue commands and server menus ------------------------------------------------------- */
void MoveTaskUp(ProcessManagerState *state, struct _TreeItem *row);
void MoveTaskDown(ProcessManagerState *state, struct _TreeItem *row);
void MoveTaskToTop(ProcessManagerState *state, struct _TreeItem *row);
void MoveTaskToBottom(ProcessManagerState *state, struct _TreeItem *row);
void TransferPostTask(struct _TreeItem *row, LONG server);
/* Execute now: the queued tasks of the rows (mail excluded) become, server by server, the own
 * task list of a new connection; the number of connections asked for. */
ULONG ExecuteTasksNow(ProcessManagerState *state, struct _TreeItem **rows, LONG count);
void KillAllServerTasks(void);
/* 1 when the work was done or handed to the group data thread, 0 when the user refused. */
ULONG TerminateConnections(LONG server, LONG ask);
ULONG GoOnline(LONG server);
/* The number of connection slots in use. */
LONG QueryConnectionsInUse(void);
void CancelArticleTask(const char *key, LONG server, ULONG number);
ULONG RegisterServerMenu(HWND menu);
void UnregisterServerMenu(HWND menu);
void FillOnlineOfflineMenus(HWND menu);
void FillNewConnectionMenus(HWND menu);
void FillTransferPostMenu(HWND menu);
void FillServerSelectMenu(HWND menu);
void ClearMenu(HWND menu);
void ClearSubmenu(HWND menu, ULONG itemId);
void RefreshServerMenus(void);

#ifdef __cplusplus
}
#endif

#endif

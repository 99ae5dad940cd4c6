/* The queue commands of the two views' popup menus and the control panel: moving tasks within
 * their queue, moving a queued post to another server, running tasks at once, killing all tasks
 * of a server, going online and offline, and cancelling the retrieval of one article. */
#include "pcsmgr/pcsmgrint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "hdl/hdl.h"
#include "msgbox/msgbox.h"
#include "controls/statpanel.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "postq/postqueue.h"
#include "treeview/treeview.h"

/* The queued task of a row, or null (no task, or a running one). */
static TaskRecord *QueuedTaskOf(ProcessManagerState *state, struct _TreeItem *row)
{
    ConnectionSlot *slot = nullptr;
    TaskRecord *task = FindTaskByTreeItem(state, row, &slot);
    // A running task comes back with the slot it runs on, so a null slot marks one that is still
    // waiting. The move, transfer and execute commands below rely on this to leave running tasks
    // alone.
    return task && !slot ? task : nullptr;
}

// Swaps the task with its predecessor in both the tree and the queue, under one lock so that the
// two orders stay in step. The first task has no prev and stays put. If the tree or one of the
// rows is missing, the queue order still changes.
extern "C" void MoveTaskUp(ProcessManagerState *state, struct _TreeItem *row)
{
    PcsLock lock(state);
    TaskRecord *task = QueuedTaskOf(state, row);
    if (!task || !task->prev)
        return;
    TaskRecord *prev = task->prev;
    if (HWND tree = QueueTree(task->server); tree && task->row && prev->row)
        SwapTreeItems(tree, task->row, prev->row);
    SwapTasks(state, task, prev);
}

extern "C" void MoveTaskDown(ProcessManagerState *state, struct _TreeItem *row)
{
    PcsLock lock(state);
    TaskRecord *task = QueuedTaskOf(state, row);
    if (!task || !task->next)
        return;
    TaskRecord *next = task->next;
    if (HWND tree = QueueTree(task->server); tree && task->row && next->row)
        SwapTreeItems(tree, task->row, next->row);
    SwapTasks(state, task, next);
}

extern "C" void MoveTaskToTop(ProcessManagerState *state, struct _TreeItem *row)
{
    PcsLock lock(state);
    TaskRecord *task = QueuedTaskOf(state, row);
    if (!task || !task->prev)
        return;
    // Walks back to the head, because a plain swap with it would disturb the others: moving C up
    // in A B C D must give C A B D.
    TaskRecord *first = task->prev;
    while (first->prev)
        first = first->prev;
    if (HWND tree = QueueTree(task->server); tree && task->row && first->row)
        MoveTreeItem(tree, task->row, first->row, 1);
    MoveTaskBefore(state, task, first);
}

extern "C" void MoveTaskToBottom(ProcessManagerState *state, struct _TreeItem *row)
{
    PcsLock lock(state);
    TaskRecord *task = QueuedTaskOf(state, row);
    if (!task || !task->next)
        return;
    TaskRecord *last = task->next;
    while (last->next)
        last = last->next;
    // The move places a row before another one, so going last means naming the row that follows
    // the last task's row and its children.
    if (HWND tree = QueueTree(task->server); tree && task->row && last->row)
        MoveTreeItem(tree, task->row, TreeItemAfterSubtree(last->row), 1);
    // With no task to stand before, the task goes to the end of the queue.
    MoveTaskBefore(state, task, nullptr);
}

extern "C" void TransferPostTask(struct _TreeItem *row, LONG server)
{
    ProcessManagerState *state = &PcsState;
    PcsLock lock(state);
    TaskRecord *task = QueuedTaskOf(state, row);
    if (!task || task->command != CMD_POST || !task->param)
        return;
    // The parameter block and the work block are taken over here, and both fields are cleared
    // before RemoveTask so that they outlive the record. The parameter block is needed again for
    // the new command, and both are freed at the end.
    BYTE *param = static_cast<BYTE *>(task->param);
    void *progress = task->work;
    // The post queue entry must name the new server before SavePostQueue runs, or the saved queue
    // would still point to the old one.
    PostQueueEntry *entry = QueryPostQueueEntry((LONG)GetU32(param, POST_PARAM_SLOT));
    if (entry)
        entry->server = server;
    task->param = nullptr;
    task->work = nullptr;
    RemoveTask(state, task);
    ProcessMgrAddCommand(CMD_POST, server, param, POST_TASK_PARAM_SIZE, 0);
    SavePostQueue();
    free(param);
    free(progress);
}

// Sorts the selected rows by server and starts one connection for each server that has any. The
// result counts connections, not tasks: two rows on server 0 and one on server 3 give at most 2.
// Mail tasks and the mail server are passed over.
extern "C" ULONG ExecuteTasksNow(ProcessManagerState *state, struct _TreeItem **rows, LONG count)
{
    ULONG started = 0;
    for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s) {
        // Sized for the case that all rows belong to one server. If the allocation fails, the loop
        // below is skipped, n stays 0 and free gets a null pointer, which does nothing.
        auto **list = static_cast<struct _TreeItem **>(calloc(count > 0 ? count : 1, sizeof(struct _TreeItem *)));
        LONG n = 0;
        {
            PcsLock lock(state);
            for (LONG i = 0; list && i < count; ++i) {
                TaskRecord *task = QueuedTaskOf(state, rows[i]);
                if (task && task->server == s && task->command != CMD_MAIL)
                    list[n++] = rows[i];
            }
        }
        // Runs after the lock is released. Only an empty list is freed here; one with rows has
        // been handed to StartServerConnection and is not touched again.
        if (n > 0 && StartServerConnection(s, list, n, KIND_MISC))
            ++started;
        else if (n == 0)
            free(list);
    }
    return started;
}

extern "C" void KillAllServerTasks(void)
{
    ProcessManagerState *state = &PcsState;
    // An index beyond the table falls back to server 0, which keeps the accesses to Servers and
    // head in range.
    LONG server = CurrentServer < TASK_SERVERS ? (LONG)CurrentServer : 0;
    char question[400];
    if (server == MAIL_SERVER_SLOT)
        snprintf(question, sizeof question, "Are you sure you want to kill all tasks on the mail server?");
    else
        snprintf(question, sizeof question, "Are you sure you want to kill all tasks on server \"%.254s\"?",
                 Servers[server].name);
    // The question comes before the lock is taken, so the lock is not held while the user makes up
    // their mind. With the confirmation bit clear, the tasks are killed without asking.
    if ((Globals.confirmations[0] & 0x10) &&
        ShowOwnedBox(hdlQueryClient(), question, "Kill all tasks?", MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
        return;
    // On a news server, waiting and running posts and mails survive; on the mail server nothing is
    // spared.
    auto spared = [&](const TaskRecord *t) {
        return server != MAIL_SERVER_SLOT && (t->command == CMD_POST || t->command == CMD_MAIL);
    };
    {
        PcsLock lock(state);
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t = state->head[server][k], *next; t; t = next) {
                // Fetched before KillTask, since t may no longer be usable afterwards.
                next = t->next;
                if (!spared(t))
                    KillTask(state, t, nullptr);
            }
        // Running tasks are reached through their connection slots, and KillTask gets the slot as
        // well; the queued ones above were passed with null.
        for (auto &slot : state->slots)
            if (SlotInUse(&slot) && slot.server == server && slot.current && !spared(slot.current))
                KillTask(state, slot.current, &slot);
    }
    RedrawQueueTree(server);
    if (HWND tree = ConnectionTree(server))
        RecountTreeRows(tree, 0);
    RefreshTaskStatus();
    RecheckGroupTaskStates();
}

// Takes one server, or -1 for all. Returns 0 for an invalid server or when the user declines,
// otherwise 1.
extern "C" ULONG TerminateConnections(LONG server, LONG ask)
{
    ProcessManagerState *state = &PcsState;
    char question[400];
    if (server == -1)
        snprintf(question, sizeof question, "Are you sure you want to terminate all connections to all servers?");
    else if (server == MAIL_SERVER_SLOT)
        snprintf(question, sizeof question, "Are you sure you want to terminate all connections to the Mail Server?");
    else if (ValidServer(server))
        snprintf(question, sizeof question, "Are you sure you want to terminate all connections to server \"%.254s\"?",
                 Servers[server].name);
    else
        return 0;
    ULONG done = 1;
    // With no connection open there is nothing to confirm or close, so the servers are just marked
    // offline. Otherwise the question appears only if ask is 1 and its confirmation bit is set; in
    // the other cases the request goes straight out.
    if (__atomic_load_n(&state->openConnections, __ATOMIC_ACQUIRE) == 0) {
        for (LONG s = 0; s < TASK_SERVERS; ++s)
            if (server == -1 || s == server)
                SetServerOnline(s, 0);
        RefreshServerMenus();
    } else if (!(ask == 1 && (Globals.confirmations[0] & 0x02)) ||
               ShowOwnedBox(hdlQueryFrame(), question, "Terminate connections?", MB_YESNO | MB_QUERY | MB_MOVEABLE) ==
                   MBID_YES) {
        ThreadProcessGroupData(nullptr, nullptr, server, 0x20000);
    } else
        done = 0;
    InvalidateStatusPanels();
    return done;
}

extern "C" ULONG GoOnline(LONG server)
{
    /* Once the program shuts down, every server stays offline. */
    if (ShutdownStarted())
        return 0;
    // The same call as in TerminateConnections, with a different flag. The 1 returned below says
    // that the request was made, not that the server is online.
    ThreadProcessGroupData(nullptr, nullptr, server, 0x10000);
    return 1;
}

// Counts the occupied slots of all servers together, under the lock so that the table holds still
// meanwhile.
extern "C" LONG QueryConnectionsInUse(void)
{
    ProcessManagerState *state = &PcsState;
    PcsLock lock(state);
    LONG n = 0;
    for (auto &slot : state->slots)
        if (SlotInUse(&slot))
            ++n;
    return n;
}

extern "C" void CancelArticleTask(const char *key, LONG server, ULONG number)
{
    ProcessManagerState *state = &PcsState;
    {
        PcsLock lock(state);
        ConnectionSlot *slot = nullptr;
        // The slot stays null for a queued article and is set for a running one, so KillTask can
        // handle either. If the article has no task, only the displays are refreshed.
        TaskRecord *task = FindArticleTask(state, server, key, (LONG)number, &slot);
        if (task)
            KillTask(state, task, slot);
    }
    RedrawQueueTree(server);
    RefreshTaskStatus();
    RecheckGroupTaskStates();
}

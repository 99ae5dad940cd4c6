/* Connection slots and the hand-over of tasks between the queues and the connections: taking
 * the next task, handing it back done or not done, ending, killing and stopping tasks, the
 * offline latch and the activity counts. */
#include "pcsmgr/pcsmgrint.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

#include "artwnd/wndhooks.h"
#include "dblock/purge.h"
#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "dynalloc/dynalloc.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "controls/statpanel.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "postq/postqueue.h"
#include "profile/storedirs.h"
#include "treeview/treeview.h"

/* ---- Work kept until the mutex is released ------------------------------------------------- */

static thread_local std::vector<std::function<void()>> AfterUnlock;

// True only when the calling thread itself owns the mutex: the query gives the owner's thread id
// and the nesting count, and that id is compared with the caller's own from its thread information
// block. A mutex that does not exist yet, a failed query or a count of 0 answers false, so
// AfterPcsUnlock then runs its work at once.
static bool HoldsPcsMutex()
{
    HMTX m = PcsState.mutex;
    PID pid = 0;
    TID owner = 0;
    ULONG count = 0;
    if (!m || DosQueryMutexSem(m, &pid, &owner, &count) != NO_ERROR || count == 0)
        return false;
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    DosGetInfoBlocks(&tib, &pib);
    return owner == tib->tib_ptib2->tib2_ultid;
}

// The waiting list is thread local, so it needs no lock and its work runs on the thread that
// queued it. Because the work may run long after this call returns, a closure passed here has to
// own copies of what it uses, not references to locals or task records.
void AfterPcsUnlock(std::function<void()> work)
{
    if (HoldsPcsMutex())
        AfterUnlock.push_back(std::move(work));
    else
        work();
}

// ProcessMgrCreate installs this as the mutex's release hook. With nested locks the inner releases
// leave the thread the owner, so the loop does nothing until the outermost release.
void RunAfterPcsUnlock()
{
    // The list is swapped out before it is run: a piece of work may take and release the mutex,
    // which enters this function again, or queue more work, and either would disturb a loop over
    // the shared vector. The outer loop then picks up what was added meanwhile.
    while (!AfterUnlock.empty() && !HoldsPcsMutex()) {
        std::vector<std::function<void()>> work;
        work.swap(AfterUnlock);
        for (auto &w : work)
            w();
    }
}

void NotifyGroupWindowsUnlocked(const char *key, LONG server, const BYTE *list, ULONG length, ULONG msg)
{
    if (!key || !list)
        return;
    // Key and list are copied into the closure, since the caller's buffers may be gone when the
    // mutex is finally released.
    AfterPcsUnlock([k = std::string(key), server, l = std::vector<BYTE>(list, list + length), msg]() {
        NotifyGroupWindows(k.c_str(), server, l.data(), (ULONG)l.size(), msg);
    });
}

/* Zeroes a slot. Its flags first, atomically: other threads read them without the mutex (and a
 * kill sets a bit in them). */
static void ClearSlot(ConnectionSlot *slot)
{
    // The plain clearing below starts at the server field, so the flags must lie in front of it; a
    // field placed between the two would keep its old value when a slot is used again.
    static_assert(offsetof(ConnectionSlot, flags) == 0, "the flags come first");
    constexpr size_t rest = offsetof(ConnectionSlot, server);
    __atomic_store_n(&slot->flags, 0, __ATOMIC_RELEASE);
    std::memset(reinterpret_cast<char *>(slot) + rest, 0, sizeof *slot - rest);
}

// Returns a zeroed slot with its owner, server, kind and two events set, or null for a missing
// pool, an invalid server or kind, or a full table. The search and the filling happen under one
// hold of the mutex, so two threads cannot get the same slot.
extern "C" ConnectionSlot *AllocConnectionSlot(ProcessManagerState *state, LONG server, LONG kind)
{
    if (!state || !state->pool || !ValidServer(server) || !ValidKind(kind))
        return nullptr;
    PcsLock lock(state);
    LONG i = 0;
    // The first free slot wins: with slots 0 and 1 in use and 2 free, i stops at 2. If i reaches
    // MAX_CONNECTIONS, there is none.
    while (i < MAX_CONNECTIONS && SlotInUse(&state->slots[i]))
        ++i;
    LogOut(LOG_DEBUG1, "[CONNSTAT] Found free connection at position %ld", (long)i);
    if (i == MAX_CONNECTIONS) {
        LogOut(LOG_ERROR, "[CONNSTAT] Connections > 50!");
        lock.Release();
        /* The caller may hold the mutex (a running task killed from the queue's menu). */
        AfterPcsUnlock([] {
            ShowErrorBox("On line %d of file %s, Connections > 50!\nPlease send the program log to the support "
                         "address with a description of what you were doing.",
                         __LINE__, __FILE__);
        });
        return nullptr;
    }
    ConnectionSlot *slot = &state->slots[i];
    LogOut(LOG_DEBUG1, "[CONNSTAT] Using connection %p", (void *)slot);
    ClearSlot(slot);
    slot->server = server;
    slot->kind = (UCHAR)kind;
    slot->owner = state;
    slot->lastActivity = (time_t)-1;
    // Both events start unposted, so the first GetNextTask on this slot blocks until
    // ProcessMgrReady or a kill posts nextEvent.
    DosCreateEventSem(nullptr, &slot->nextEvent, 0, FALSE);
    DosCreateEventSem(nullptr, &slot->workEvent, 0, FALSE);
    // The in-use bit is stored last and with release order: a thread that reads the flags without
    // the mutex and sees the bit finds the fields above already filled in.
    __atomic_store_n(&slot->flags, CONN_IN_USE, __ATOMIC_RELEASE);
    __atomic_fetch_add(&state->openConnections, 1, __ATOMIC_ACQ_REL); /* read without the mutex too */
    lock.Release();
    InvalidateStatusPanels();
    return slot;
}

// The owner field doubles as the mark of an allocated slot: ClearSlot zeroes it, so freeing a slot
// that is already free returns at once. State and server are copied first because both are needed
// after the slot has been wiped.
extern "C" void FreeConnectionSlot(ConnectionSlot *slot)
{
    if (!slot || !slot->owner)
        return;
    ProcessManagerState *state = slot->owner;
    LONG server = slot->server;
    {
        PcsLock lock(state);
        // Only the placeholder made by AddConnectingTask is released with the slot. Any other
        // current task must have been handed back before, by ProcessMgrReady or RequeueTask,
        // because ClearSlot drops the pointer without freeing the record.
        if (slot->current && slot->current->command == CMD_CONNECTING) {
            TaskRecord *t = slot->current;
            if (t->row)
                DeleteQueueRow(server, t->row, 1);
            t->row = nullptr;
            ReleaseTaskRecord(state, t);
        }
        if (slot->row)
            DeleteTreeItem(ConnectionTree(server), slot->row, 1);
        if (slot->nextEvent)
            DosCloseEventSem(slot->nextEvent);
        if (slot->workEvent)
            DosCloseEventSem(slot->workEvent);
        free(slot->ownList);
        LogOut(LOG_DEBUG1, "[CONNSTAT] Closing connection %p", (void *)slot);
        ClearSlot(slot);
        // The test keeps the count from falling below 0 when it was reset, as ProcessMgrCreate
        // does, while a slot was still open.
        if (state->openConnections > 0)
            __atomic_fetch_sub(&state->openConnections, 1, __ATOMIC_ACQ_REL);
    }
    InvalidateStatusPanels();
    UpdateActivityCounts(state, server);
}

// Makes a placeholder so that a connection still being set up shows a row. It never enters a queue
// and lives only as the slot's current task, until the first ProcessMgrReady or FreeConnectionSlot
// releases it. When the pool is full it returns null and the slot is left unchanged.
extern "C" TaskRecord *AddConnectingTask(ConnectionSlot *slot, TID thread, const char *text)
{
    ProcessManagerState *state = slot->owner;
    TaskRecord *task = AllocTaskRecord(state);
    if (!task)
        return nullptr;
    PcsLock lock(state);
    task->command = CMD_CONNECTING;
    task->server = (UCHAR)slot->server;
    task->kind = KIND_CONNECTING;
    task->flags = TASK_TAKEN;
    (void)thread;
    QueueRowData row;
    FillQueueRow(&row, ROW_ACTIVE_RUNNING, text ? text : "Connecting to server...", "", false);
    // A mail connection's row is created under the post kind, in line with UpdateActivityCounts,
    // which shows posts and mails together in one Post Queue node.
    task->row = CreateTaskItem(state, &row, slot->server, slot->kind == KIND_MAIL ? KIND_POST : slot->kind, 0);
    slot->current = task;
    SetFlagBits(&slot->flags, CONN_CONNECTING);
    return task;
}

extern "C" void AddConnectionRow(ConnectionSlot *slot, const char *activity, const char *limitedTo)
{
    HWND tree = ConnectionTree(slot->server);
    if (!tree)
        return;
    // The record is zeroed and each text is copied with two bytes of its field held back; a null
    // text becomes an empty one. The bytes at fixed positions are set after the copies, so that no
    // text can overwrite them.
    ConnRowData d;
    std::memset(&d, 0, sizeof d);
    CopyText(d.activity, sizeof d.activity - 2, activity ? activity : "");
    CopyText(d.limitedTo, sizeof d.limitedTo - 2, limitedTo ? limitedTo : "");
    d.activity[255] = 17;
    d.activity[256] = 18;
    d.limitedTo[40] = 17;
    d.limitedTo[41] = 18;
    slot->row = AddTreeItem(&d, 0, 0, tree);
    if (slot->row)
        RepaintTreeItem(tree, slot->row, 0);
}

// Call it with the mutex held and the task already unlinked. Clearing CONN_READY stops WakeOrOpen
// from choosing this slot for a new command while it is busy.
static void TakeTask(ProcessManagerState *state, ConnectionSlot *slot, TaskRecord *task)
{
    ClearFlagBits(&slot->flags, CONN_READY);
    SetFlagBits(&task->flags, TASK_TAKEN);
    /* Under the mutex with the unlinking: a task is always either queued or some slot's. */
    slot->current = task;
    // The description is read back from the task's own row and shown as the connection's activity.
    // A task without a row still runs, but the connection's text then stays as it was.
    if (task->row) {
        char description[QROW_DESC];
        RowDescription(task, description, sizeof description);
        SetQueueRow(task->server, task->row, ROW_ACTIVE_RUNNING, nullptr, nullptr);
        SetConnectionActivity(slot, description);
    }
    (void)state;
}

// Blocks until the slot may take work, then returns a task that has left its queue and become
// slot->current, or null when the connection has to end. The worker hands the task back with
// ProcessMgrReady or RequeueTask before it asks again.
extern "C" TaskRecord *GetNextTask(ConnectionSlot *slot)
{
    ProcessManagerState *state = slot->owner;
    ULONG posts = 0;
    // ProcessMgrReady posts this event once the previous task has left the slot, and the reset
    // makes each post good for one pass. KillConnection posts it too, so a worker waiting here
    // also wakes to end.
    DosWaitEventSem(slot->nextEvent, SEM_INDEFINITE_WAIT);
    DosResetEventSem(slot->nextEvent, &posts);
    /* Its server went offline (a failure of this or another connection of it; marked under the
     * mutex) and is still offline: no task of the server starts, and the connection, whose socket
     * the server may have closed, ends. Taken online again meanwhile, it goes on serving. */
    auto serverOffline = [slot] {
        return (FlagBits(&slot->flags) & CONN_SERVER_OFFLINE) && QueryServerOnline(slot->server) != 1;
    };
    for (;;) {
        // A connection with its own list serves just the ids in it, in order, and never reads the
        // server's queue. With 3 ids, positions 0, 1 and 2 are tried; the next pass finds 3 >= 3
        // and ends the connection.
        if (FlagBits(&slot->flags) & CONN_OWN_LIST) {
            PcsLock lock(state);
            if (slot->ownPosition >= slot->ownCount || serverOffline()) {
                lock.Release();
                KillConnection(slot);
                return nullptr;
            }
            // The position moves on before the task is examined, so a skipped id is not tried
            // again. Each skip also leaves the block and drops the mutex, which lets other threads
            // in between two ids.
            const ULONG id = slot->ownList[slot->ownPosition++];
            ConnectionSlot *running = nullptr;
            TaskRecord *task = FindTaskById(state, id, &running);
            /* Ended meanwhile (its record may hold another task now), served by another
             * connection, or not this server's: skipped. */
            if (!task || running || task->server != slot->server || task->command == CMD_CONNECTING)
                continue;
            UnlinkLocked(state, task);
            TakeTask(state, slot, task);
            lock.Release();
            UpdateActivityCounts(state, task->server);
            return task;
        }
        if (FlagBits(&slot->flags) & CONN_KILL)
            return nullptr;
        PcsLock lock(state);
        if (serverOffline()) {
            lock.Release();
            KillConnection(slot);
            return nullptr;
        }
        // The oldest task is at the head, unless one was put in front by PMA_FRONT or RequeueTask.
        // No new count is needed after taking it here: CountServerTasks counts a slot's current
        // task just as it counts a queued one.
        TaskRecord *task = state->head[slot->server][slot->kind];
        if (task) {
            UnlinkLocked(state, task);
            TakeTask(state, slot, task);
            return task;
        }
        // Looked at only when the queue is empty, so a connection set to close first works off
        // what is waiting.
        if (Servers[slot->server].closeWhenDone[slot->kind]) {
            lock.Release();
            KillConnection(slot);
            return nullptr;
        }
        lock.Release();
        // The mutex has to be free during this wait, or nobody could queue a task. A new command,
        // a kill or the server going offline posts the event; the limit of 500 ms makes the loop
        // look again without a post, for instance when closeWhenDone was switched on meanwhile.
        if (DosWaitEventSem(slot->workEvent, 500) == NO_ERROR)
            DosResetEventSem(slot->workEvent, &posts);
    }
}

// For tasks whose work area is a TaskWork with callbacks; posts and mails keep plain progress
// records there instead. The pointers are exchanged under the mutex, but the old area's release
// callback runs after it is dropped. Passing null detaches and releases the old area, and passing
// the same pointer again releases nothing.
extern "C" void AttachTaskWork(TaskRecord *task, TaskWork *work)
{
    TaskWork *old;
    {
        PcsLock lock;
        old = static_cast<TaskWork *>(task->work);
        task->work = work;
    }
    if (old && old != work && old->release)
        old->release(old);
}

// The caller holds the mutex, as ReleaseTaskRecord takes no lock. The order matters: the resources
// are freed while command and param are still valid, and the record goes last because it can be
// handed out again from then on. With deleteRow 0 the row stays in the tree without a task behind
// it.
static void ReleaseTask(ProcessManagerState *state, TaskRecord *task, ULONG deleteRow)
{
    FreeTaskResources(task);
    if (task->row && deleteRow)
        DeleteQueueRow(task->server, task->row, 1);
    task->row = nullptr;
    ReleaseTaskRecord(state, task);
}

// Called once after connecting and again after each task; it is what lets the next GetNextTask
// proceed. A slot whose task was put back by RequeueTask has no current task, so nothing is freed
// then.
extern "C" void ProcessMgrReady(ConnectionSlot *slot, ULONG deleteRow)
{
    ProcessManagerState *state = slot->owner;
    SetConnectionActivity(slot, "Idle");
    {
        /* The main thread's row commands look tasks up under the mutex: the task leaves the slot
         * and its record is freed under it too. */
        PcsLock lock(state);
        SetFlagBits(&slot->flags, CONN_READY | CONN_READY2);
        ClearFlagBits(&slot->flags, CONN_CONNECTING);
        TaskRecord *task = slot->current;
        slot->current = nullptr;
        // The placeholder's row goes even when the caller asked to keep rows, since its connecting
        // is over.
        if (task)
            ReleaseTask(state, task, deleteRow || task->command == CMD_CONNECTING);
    }
    // Posted only after the slot has been emptied: GetNextTask waits for it before it stores a new
    // task in slot->current, which the step above would otherwise free.
    DosPostEventSem(slot->nextEvent);
    RefreshTaskStatus();
    RecheckGroupTaskStates();
    UpdateActivityCounts(state, slot->server);
}

// Settles what a completed task leaves behind but frees neither its parameter nor its record;
// ProcessMgrReady does that afterwards.
extern "C" void FinishTask(TaskRecord *task)
{
    if (!task)
        return;
    ProcessManagerState *state = &PcsState;
    /* The post queue's lock is taken without the task manager's: the worker that sends a post
     * files it while holding the post queue's lock and then reports its status. */
    if (task->command == CMD_POST || task->command == CMD_MAIL) {
        // A stopped post or mail keeps its post queue entry and its message file, while one that
        // ran to its end loses both.
        if (!(task->flags & TASK_STOPPED))
            DeleteSpooledPost(state, task);
        return;
    }
    PcsLock lock(state);
    switch (task->command) {
    case CMD_RETRIEVE: {
        auto *work = static_cast<TaskWork *>(task->work);
        // The finish callback runs with the mutex held. The marks are released after it and are
        // read from the request, so FreeTaskResources must not have run yet.
        if (work && work->finish)
            work->finish(work);
        ReleaseArticleMarks(state, task);
        break;
    }
    default:
        break;
    }
}

// Finds the post queue entry through the slot number stored in the task's parameter, at an offset
// that differs for posts and mails, so it must run before FreeTaskResources. File, entry and saved
// queue are changed under one hold of the post queue's mutex.
extern "C" void DeleteSpooledPost(ProcessManagerState *, TaskRecord *task)
{
    LONG slot = -1;
    if (task->param && task->command == CMD_POST)
        slot = (LONG)GetU32(static_cast<const BYTE *>(task->param), POST_PARAM_SLOT);
    else if (task->param && task->command == CMD_MAIL)
        slot = (LONG)GetU32(static_cast<const BYTE *>(task->param), MAIL_PARAM_SLOT);
    HMTX m = PostQueueMutex();
    ULONG got = m ? MUTEX_REQUEST(m) : 0;
    PostQueueEntry *e = QueryPostQueueEntry(slot);
    if (e && e->inUse) {
        const char *dir = StoreDirectory(Globals.postQueueDir);
        size_t d = strlen(dir);
        char path[1024];
        // A slash is added only where it is missing: "out" and "out/" both give "out/a.msg". The
        // precision of 254 bounds the read of a file name that fills its field without a
        // terminator.
        snprintf(path, sizeof path, "%s%s%.*s", dir, (d == 0 || dir[d - 1] == '/') ? "" : "/", 254, e->file);
        // The test for an empty name keeps the directory path itself from being passed to unlink.
        // A file that is already gone is not worth a warning, and after any other failure the
        // entry is still given up.
        if (e->file[0] && unlink(path) != 0 && errno != ENOENT)
            LogOut(LOG_WARNING, "[PCSMGR] Cannot delete the sent message file \"%s\": %s", path, strerror(errno));
        e->inUse = 0;
        SavePostQueue();
    }
    if (got)
        MUTEX_RELEASE(m);
}

extern "C" void ReleaseArticleMarks(ProcessManagerState *, TaskRecord *task)
{
    NotifyRequestItems(task, WM_RETRIEVALDONE, WM_ARTICLEUNQUEUED);
}

// Each parameter must go back to the allocator it came from in ProcessMgrAddCommand: MEMFREE for a
// group key taken over from the caller, free for post and mail copies, DynAllocFree for a cancel
// record and FreeRequestParam for a retrieval. The pointers are cleared afterwards so that a later
// call does not free the same memory.
extern "C" void FreeTaskResources(TaskRecord *task)
{
    if (!task)
        return;
    // Nothing here frees the work structure itself, so its release callback has to do that along
    // with its contents.
    auto releaseWork = [&]() {
        auto *work = static_cast<TaskWork *>(task->work);
        if (work && work->release)
            work->release(work);
        task->work = nullptr;
    };
    switch (task->command) {
    case CMD_ALL_HEADERS:
    case CMD_NEW_HEADERS:
    case CMD_ALL_BODIES:
    case CMD_CATCH_UP:
        releaseWork();
        if (task->param)
            MEMFREE(task->param);
        break;
    case CMD_GROUP_LIST:
    case CMD_NEW_GROUPS:
        releaseWork();
        break;
    case CMD_RETRIEVE: {
        FreeRequestParam(task);
        releaseWork();
        break;
    }
    case CMD_POST:
    case CMD_MAIL:
        // The work of a post or mail is a bare calloc block without callbacks; it must not go
        // through releaseWork, which would read function pointers out of it.
        free(task->param);
        free(task->work);
        task->work = nullptr;
        break;
    case CMD_CANCEL:
        if (task->param)
            DynAllocFree(task->param);
        releaseWork();
        break;
    default:
        break;
    }
    task->param = nullptr;
}

// Puts an interrupted task back at the head of its queue so that it runs next, with its parameter
// kept and its progress dropped. A task whose server is no longer defined moves to server 0.
extern "C" void RequeueTask(ProcessManagerState *state, TaskRecord *task)
{
    LONG server = ServerDefined(task->server) ? task->server : 0;
    {
        PcsLock lock(state);
        /* It leaves its connection in the same step that puts it back in its queue. */
        for (ConnectionSlot &slot : state->slots)
            if (slot.current == task)
                slot.current = nullptr;
        // This clears both TASK_TAKEN and TASK_STOPPED, so a later run is not mistaken for one the
        // user stopped.
        task->flags = 0;
        /* A work area is made again by the connection that takes the task next: the old one
         * (temporary file, header array) is released, not kept. */
        if (task->command == CMD_POST)
            std::memset(task->work, 0, sizeof(PostProgress));
        else if (task->command == CMD_MAIL)
            std::memset(task->work, 0, sizeof(MailProgress));
        else {
            auto *work = static_cast<TaskWork *>(task->work);
            if (work && work->release)
                work->release(work);
            task->work = nullptr;
        }
        if (task->command == CMD_GROUP_LIST)
            SetControlPanelStatus("Retrieving All Groups...");
        else if (task->command == CMD_NEW_GROUPS)
            SetControlPanelStatus("Retrieving New Groups...");
        WriteQueuedRow(task);
        // The row is placed at the front as well, so the tree shows the order in which the queue
        // will be served.
        if (task->row)
            PlaceTaskItem(state, task->row, server, task->kind, PMA_FRONT);
        LONG k = task->kind;
        if (ValidKind(k)) {
            task->server = (UCHAR)server;
            task->prev = nullptr;
            // With A and B waiting, T becomes the head and the tail stays B. In an empty queue
            // next is null and T becomes head and tail at once.
            task->next = state->head[server][k];
            if (task->next)
                task->next->prev = task;
            else
                state->tail[server][k] = task;
            state->head[server][k] = task;
        }
    }
    UpdateActivityCounts(state, server);
}

// Only asks for the end: the slot is freed by its own connection thread, so it must not be treated
// as gone when this returns. The flag is set before the posts so that the woken thread sees it,
// and both events are posted because GetNextTask may be waiting on either.
extern "C" void KillConnection(ConnectionSlot *slot)
{
    if (!slot)
        return;
    /* Also while it connects or waits for the greeting: the connect sees the flag within its
     * next wait slice and frees the slot without serving a task. */
    SetFlagBits(&slot->flags, CONN_KILL);
    if (slot->nextEvent)
        DosPostEventSem(slot->nextEvent);
    if (slot->workEvent)
        DosPostEventSem(slot->workEvent);
}

// With a slot the task is running: its connection is told to end and the record is left to the
// worker. Without one it is queued and is removed here at once, which leaves the pointer invalid
// for the caller.
extern "C" void KillTask(ProcessManagerState *state, TaskRecord *task, ConnectionSlot *slot)
{
    if (!state || !task)
        return;
    if (slot) {
        // Ending the connection would leave the other tasks of this kind waiting, so a substitute
        // is started first. There is none when the server is offline, when the task was only the
        // connecting placeholder, or when the slot is already being killed, as a repeated kill
        // would start a second one.
        if (QueryServerOnline(slot->server) == 1 && !(FlagBits(&slot->flags) & CONN_KILL) &&
            task->command != CMD_CONNECTING) {
            if (slot->kind == KIND_MAIL)
                StartSmtpConnection();
            else
                StartServerConnection(slot->server, nullptr, 0, slot->kind);
        }
        KillConnection(slot);
        return;
    }
    PcsLock lock(state);
    // The marks and the spooled message are both found through the task's parameter, so they are
    // dealt with before FreeTaskResources frees it.
    if (task->command == CMD_RETRIEVE)
        ReleaseArticleMarks(state, task);
    if (task->command == CMD_POST || task->command == CMD_MAIL)
        DeleteSpooledPost(state, task);
    FreeTaskResources(task);
    RemoveTask(state, task);
}

// Ends a running task but, unlike KillTask, starts no substitute connection, and a queued task is
// left alone. The flag is set before the kill so that FinishTask can tell a stopped post from a
// sent one. The lock covers search and use, or the task could be freed in between.
extern "C" void StopTask(ProcessManagerState *state, struct _TreeItem *row)
{
    PcsLock lock(state);
    ConnectionSlot *slot = nullptr;
    TaskRecord *task = FindTaskByTreeItem(state, row, &slot);
    if (task && slot) {
        SetFlagBits(&task->flags, TASK_STOPPED);
        KillConnection(slot);
    }
}

// The lock is held from the search to the kill so that the task cannot start, end or be freed in
// between; KillTask takes it again, nested.
extern "C" void KillTaskByItem(ProcessManagerState *state, struct _TreeItem *row)
{
    PcsLock lock(state);
    ConnectionSlot *slot = nullptr;
    TaskRecord *task = FindTaskByTreeItem(state, row, &slot);
    if (task)
        KillTask(state, task, slot);
}

// An idle connection has no current task to mark and is simply ended.
extern "C" void StopConnection(ProcessManagerState *state, ConnectionSlot *slot)
{
    PcsLock lock(state);
    if (slot->current)
        SetFlagBits(&slot->current->flags, TASK_STOPPED);
    KillConnection(slot);
}

extern "C" void StopConnectionsForItem(ProcessManagerState *state, struct _TreeItem *row)
{
    PcsLock lock(state);
    for (auto &slot : state->slots)
        if (SlotInUse(&slot) && slot.row == row)
            StopConnection(state, &slot);
}

/* Whether a task names the group. A retrieval's parameter is the request record in memory, whose
 * group key the store's byte-offset test cannot read: it is compared here. */
static bool NamesGroup(const TaskRecord *t, LONG activity, const char *key)
{
    if (t->command == CMD_RETRIEVE) {
        const char *k = RequestGroupKey(t);
        return k && std::strcmp(k, key) == 0;
    }
    return TaskNamesGroup((ULONG)t->command, activity, t->param, (ULONG)t->paramSize, key) != 0;
}

// The queues are cleared before the running tasks are killed: each of those kills may start a
// substitute connection, which must not find another task of the same group waiting.
extern "C" void KillGroupTasks(const char *key)
{
    ProcessManagerState *state = &PcsState;
    if (!state->pool || !key)
        return;
    PcsLock lock(state);
    for (LONG s = 0; s < TASK_SERVERS; ++s)
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t = state->head[s][k], *next; t; t = next) {
                // The next task is noted first because KillTask unlinks and releases t, which sets
                // its links to null.
                next = t->next;
                if (NamesGroup(t, t->kind, key))
                    KillTask(state, t, nullptr);
            }
    for (auto &slot : state->slots)
        if (SlotInUse(&slot) && slot.current && NamesGroup(slot.current, -1, key))
            KillTask(state, slot.current, &slot);
}

/* ---- Offline latch ------------------------------------------------------------------------- */

static std::mutex LatchMutex;
// One latch for all servers together; it stays set until ClearServerErrorLatch.
static int ServerErrorLatch;

// Returns 1 only to the call that finds the latch clear, so of three connections failing together
// one gets 1 and the others 0. An invalid server number sets the latch but marks no server or
// connection.
extern "C" ULONG SetServerOffline(LONG server)
{
    int old;
    {
        std::lock_guard<std::mutex> lock(LatchMutex);
        if (ValidServer(server))
            SetServerOnline(server, 0);
        old = ServerErrorLatch;
        ServerErrorLatch = 1;
    }
    if (ValidServer(server)) {
        /* Its open connections take no more tasks: an idle one ends now, a busy one once its task
         * is over, a connecting one once it is connected. */
        PcsLock lock(&PcsState);
        for (auto &slot : PcsState.slots)
            if (SlotInUse(&slot) && slot.server == server) {
                SetFlagBits(&slot.flags, CONN_SERVER_OFFLINE);
                // Wakes an idle connection from its 500 ms wait. A busy one is not disturbed: it
                // meets the flag at its next GetNextTask.
                DosPostEventSem(slot.workEvent);
            }
    }
    RefreshServerMenus();
    InvalidateStatusPanels();
    return old == 0;
}

// The next failure is reported as a first one again. The servers' online states and the flags of
// their connections stay as they are.
extern "C" void ClearServerErrorLatch(void)
{
    std::lock_guard<std::mutex> lock(LatchMutex);
    ServerErrorLatch = 0;
}

/* ---- Activity counts ----------------------------------------------------------------------- */

static void SetNodeText(LONG server, LONG kind, const char *format, ULONG count)
{
    TreeItem *node = PcsState.nodeRow[server][kind];
    if (!node)
        return;
    char text[QROW_DESC];
    // The format takes a number and a noun: 1 gives "Post Queue (1 task)", 0 and 2 give "tasks".
    snprintf(text, sizeof text, format, (int)count, count == 1 ? "task" : "tasks");
    SetQueueRow(server, node, ROW_ACTIVE_NONE, text, nullptr);
}

// A server of -1 refreshes the texts of all servers, any other value just that one's. The total is
// summed over every defined server in both cases, because the decision to go offline depends on
// all of them.
extern "C" void UpdateActivityCounts(ProcessManagerState *state, LONG server)
{
    if (!state || !state->pool)
        return;
    ULONG total = 0;
    {
        PcsLock lock(state);
        for (LONG s = 0; s < TASK_SERVERS; ++s) {
            if (!ServerDefined(s))
                continue;
            ULONG counts[TASK_KINDS];
            for (LONG k = 0; k < TASK_KINDS; ++k) {
                counts[k] = CountServerTasks(s, k);
                total += counts[k];
            }
            if (server != -1 && server != s)
                continue;
            // The mail server's single node is kept at index 0 of its row table, hence the special
            // index.
            SetNodeText(s, s == MAIL_SERVER_SLOT ? 0 : KIND_POST, "Post Queue (%d %s)",
                        counts[KIND_POST] + counts[KIND_MAIL]);
            if (s != MAIL_SERVER_SLOT) {
                SetNodeText(s, KIND_ARTICLE, "Article Activities (%d %s)", counts[KIND_ARTICLE]);
                SetNodeText(s, KIND_BINARY, "Binary Activities (%d %s)", counts[KIND_BINARY]);
                SetNodeText(s, KIND_MISC, "Miscellaneous Activities (%d %s)", counts[KIND_MISC]);
            }
        }
    }
    // The total includes running tasks, so 0 means nothing waits or runs anywhere. This is done
    // after the mutex is dropped. A delay of 0 ends the connections now; otherwise a timer is
    // started with the delay turned from seconds into milliseconds, 30 becoming 30000.
    if (Globals.offlineWhenEmpty == 1 && total == 0) {
        if (Globals.offlineDelay == 0)
            TerminateConnections(-1, 0);
        else if (HWND client = hdlQueryClient())
            WinStartTimer(WinQueryAnchorBlock(client), client, 1, Globals.offlineDelay * 1000);
    }
}

/* ---- Status texts of rows ------------------------------------------------------------------ */

extern "C" void SetTaskRowStatus(TaskRecord *task, const char *text)
{
    // A null text empties the status, and a task without a row is passed over.
    if (task && task->row)
        SetQueueRow(task->server, task->row, ROW_ACTIVE_RUNNING, nullptr, text ? text : "");
}

extern "C" void SetRunningTaskStatus(void *connection, const char *text)
{
    /* Called by the slot's own worker, which may hold the post queue's lock: the row is changed
     * under the tree's lock only, never the task manager's (that order would invert the one of
     * killing a queued post). */
    auto *slot = static_cast<ConnectionSlot *>(connection);
    if (!slot)
        return;
    SetTaskRowStatus(slot->current, text);
}

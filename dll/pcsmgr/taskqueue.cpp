/* The task queue: the pool of task records, one doubly linked queue per server and activity
 * kind, the admission rules of new commands and the searches other parts of the program make
 * in the queues and the connections. */
#include "pcsmgr/pcsmgrint.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <initializer_list>
#include <cstring>
#include <string>
#include <strings.h>

#include "dblock/groupindex.h"
#include "dblock/grouplist.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "dynalloc/dynalloc.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "postq/postqueue.h"
#include "artwnd/wndhooks.h"

// The single instance behind the whole task manager. A non-null pool is the sign that it is
// running, which most entry points test before they touch the queues.
ProcessManagerState PcsState;

// Null before ProcessMgrCreate has made the pool and again after ProcessMgrDestroy has freed it.
extern "C" ProcessManagerState *QueryProcessManagerState(void) { return PcsState.pool ? &PcsState : nullptr; }

// Hands out a copy made under the mutex, so the caller can read it at leisure without seeing a
// half-written record. The index is not checked here and has to be a valid server number.
ServerRecord QueryServerRecord(LONG s)
{
    PcsLock lock;
    return Servers[s];
}

// Writes this one field in place. Storing back a whole copy from QueryServerRecord instead could
// undo changes made to other fields in the meantime.
void SetServerNewGroupsClock(LONG s, const StoredTime &when)
{
    PcsLock lock;
    Servers[s].lastNewGroups = when;
}

// The product is widened before the division: 30,000,000 of 40,000,000 gives 3,000,000,000 on the
// way, too much for 32 bits, and 75 as the result. Fractions are cut off, so 1 of 3 is 33, and a b
// of 0 gives 0.
extern "C" LONG PercentOf(LONG a, LONG b) { return b == 0 ? 0 : (LONG)((long long)a * 100 / b); }

// The commands whose parameter is the group key itself, in a block that changes hands:
// ProcessMgrAddCommand takes it over from the caller and MEMFREE releases it.
static bool IsGroupCommand(LONG c)
{
    return c == CMD_ALL_HEADERS || c == CMD_NEW_HEADERS || c == CMD_ALL_BODIES || c == CMD_CATCH_UP;
}

// Chooses the queue, and with it the sort of connection, that serves a command. A cancel shares
// the posting queue, a retrieval is sorted by its request, and an unknown command falls to the
// binary kind.
extern "C" LONG QueryActivityKind(LONG command, const void *param)
{
    switch (command) {
    case CMD_RETRIEVE:
        return RequestKind(param);
    case CMD_ALL_HEADERS:
    case CMD_NEW_HEADERS:
    case CMD_ALL_BODIES:
    case CMD_CATCH_UP:
        return KIND_ARTICLE;
    case CMD_GROUP_LIST:
    case CMD_NEW_GROUPS:
        return KIND_MISC;
    case CMD_POST:
    case CMD_CANCEL:
        return KIND_POST;
    case CMD_MAIL:
        return KIND_MAIL;
    case CMD_CONNECTING:
        return KIND_CONNECTING;
    default:
        return KIND_BINARY;
    }
}

// The result points into the task's own parameter and is valid only as long as that is. A key
// counts only if its terminator lies within paramSize: "alt.x" needs a size of at least 6, and
// with 5 the result is null. Retrievals give null here; their key comes from RequestGroupKey.
const char *TaskGroupKey(const TaskRecord *task)
{
    if (!task->param || task->paramSize <= 0)
        return nullptr;
    const char *p = static_cast<const char *>(task->param);
    if (IsGroupCommand(task->command))
        return strnlen(p, (size_t)task->paramSize) < (size_t)task->paramSize ? p : nullptr;
    return nullptr;
}

// Gives an empty string, never null, so the result can go straight into a format. Otherwise it
// points into the parameter and must not outlive the task.
const char *TaskSubject(const TaskRecord *task)
{
    if (!task->param)
        return "";
    const char *p = static_cast<const char *>(task->param);
    size_t at = 0, width = 255;
    switch (task->command) {
    case CMD_POST:
        at = POST_PARAM_SUBJECT;
        break;
    case CMD_MAIL:
        at = MAIL_PARAM_SUBJECT;
        break;
    case CMD_CANCEL:
        at = CANCEL_PARAM_SUBJECT;
        break;
    default:
        return "";
    }
    /* The copies are zero-filled past the caller's bytes, so a subject always ends inside. */
    return strnlen(p + at, width) < width ? p + at : "";
}

void TaskDescription(const TaskRecord *task, char *out, size_t size, const char *label)
{
    const char *key = TaskGroupKey(task);
    // A given label, such as a group's alias, goes before the name part of the key; without either
    // the name is empty.
    const char *name = label && *label ? label : key ? GroupKeyName(key) : "";
    switch (task->command) {
    case CMD_ALL_HEADERS:
        snprintf(out, size, "Retrieving headers for %s", name);
        break;
    case CMD_NEW_HEADERS:
        snprintf(out, size, "Retrieving new headers for %s", name);
        break;
    case CMD_GROUP_LIST:
        snprintf(out, size, "Retrieving all groups");
        break;
    case CMD_NEW_GROUPS:
        snprintf(out, size, "Retrieving new groups");
        break;
    case CMD_ALL_BODIES:
        snprintf(out, size, "Retrieving all articles for %s", name);
        break;
    case CMD_POST:
        snprintf(out, size, "Posting article \"%s\"", TaskSubject(task));
        break;
    case CMD_MAIL:
        snprintf(out, size, "Posting article \"%s\" via SMTP", TaskSubject(task));
        break;
    case CMD_CATCH_UP:
        snprintf(out, size, "Catching up in group \"%s\"", name);
        break;
    case CMD_CANCEL:
        snprintf(out, size, "Canceling article \"%s\"", TaskSubject(task));
        break;
    default:
        if (size)
            out[0] = 0;
    }
}

// Counterpart of the take-over in ProcessMgrAddCommand: only group commands give their block away,
// so for any other command the parameter is left to its caller.
void ReleaseTakenParam(LONG command, void *param)
{
    if (param && IsGroupCommand(command))
        MEMFREE(param);
}

/* ---- Pool ---------------------------------------------------------------------------------- */

extern "C" TaskRecord *AllocTaskRecord(ProcessManagerState *state)
{
    if (!state || !state->pool)
        return nullptr;
    PcsLock lock(state);
    if (state->poolUsed >= TASK_POOL_SIZE)
        return nullptr;
    // No record below poolFirstFree is free, so the search starts there. With 0 to 4 in use,
    // releasing 2 sets it to 2; the next call takes 2 and moves it to 3, and the one after that
    // scans on from 3 to 5.
    for (LONG i = state->poolFirstFree; i < TASK_POOL_SIZE; ++i) {
        if (!state->poolInUse[i]) {
            state->poolInUse[i] = 1;
            ++state->poolUsed;
            state->poolFirstFree = i + 1;
            TaskRecord *t = &state->pool[i];
            // The old id is still in the released record and is read before the clearing. Raising
            // its upper part makes a new id for the same index, so an id kept from the former task
            // no longer matches. For index 7 the first id carries generation 1, the next one 2.
            ULONG generation = (t->id >> TASK_ID_INDEX_BITS) + 1;
            // When the upper bits are used up the generation starts again at 1, not 0; otherwise
            // index 0 would get the id 0, which FindTaskById takes as no task.
            if (generation > (0xFFFFFFFFUL >> TASK_ID_INDEX_BITS))
                generation = 1;
            std::memset(t, 0, sizeof *t);
            t->inUse = 1;
            t->poolIndex = i;
            t->id = (generation << TASK_ID_INDEX_BITS) | (ULONG)i;
            return t;
        }
    }
    return nullptr;
}

// The caller holds the mutex and has already unlinked the task and freed its resources, since
// neither is done here. The id is left in the record on purpose: AllocTaskRecord derives the next
// one from it. Releasing a record twice does not lower poolUsed twice.
void ReleaseTaskRecord(ProcessManagerState *state, TaskRecord *task)
{
    LONG i = task->poolIndex;
    if (i >= 0 && i < TASK_POOL_SIZE && state->poolInUse[i]) {
        state->poolInUse[i] = 0;
        --state->poolUsed;
        if (i < state->poolFirstFree)
            state->poolFirstFree = i;
    }
    task->inUse = 0;
}

/* ---- Queue links --------------------------------------------------------------------------- */

static bool QueueOf(const TaskRecord *t, LONG *s, LONG *k)
{
    *s = t->server;
    *k = t->kind;
    // Both outputs are written even when they are out of range, so a caller must test the result
    // before it indexes a queue with them.
    return ValidServer(*s) && ValidKind(*k);
}

// Server and kind must be those stored in the task, because UnlinkLocked later finds the queue
// from the record alone. The task must not be in a queue already.
extern "C" void AppendTask(ProcessManagerState *state, LONG server, LONG kind, TaskRecord *task)
{
    if (!ValidServer(server) || !ValidKind(kind))
        return;
    PcsLock lock(state);
    task->next = nullptr;
    task->prev = state->tail[server][kind];
    if (task->prev)
        task->prev->next = task;
    else
        state->head[server][kind] = task;
    state->tail[server][kind] = task;
}

// The caller holds the mutex. Taking B out of A, B, C links A and C to each other; taking out the
// only task leaves head and tail null. The comparisons with head and tail make this harmless for a
// task that is in no queue, such as one already taken by a connection.
void UnlinkLocked(ProcessManagerState *state, TaskRecord *task)
{
    LONG s, k;
    if (!QueueOf(task, &s, &k))
        return;
    if (task->prev)
        task->prev->next = task->next;
    else if (state->head[s][k] == task)
        state->head[s][k] = task->next;
    if (task->next)
        task->next->prev = task->prev;
    else if (state->tail[s][k] == task)
        state->tail[s][k] = task->prev;
    // Cleared links mark the task as being in no queue, so unlinking it once more changes nothing.
    task->next = task->prev = nullptr;
}

// The record stays allocated and passes to the caller, who has to queue or release it. The counts
// are refreshed after the mutex is dropped.
extern "C" void UnlinkTask(ProcessManagerState *state, TaskRecord *task)
{
    {
        PcsLock lock(state);
        UnlinkLocked(state, task);
    }
    UpdateActivityCounts(state, task->server);
}

// Removes row, queue entry and record, but not parameter or work area, so FreeTaskResources comes
// first. The server is saved because the record may already belong to another task when the counts
// are refreshed.
extern "C" void RemoveTask(ProcessManagerState *state, TaskRecord *task)
{
    LONG server = task->server;
    {
        PcsLock lock(state);
        if (task->row)
            DeleteQueueRow(server, task->row, 0);
        task->row = nullptr;
        UnlinkLocked(state, task);
        ReleaseTaskRecord(state, task);
    }
    UpdateActivityCounts(state, server);
}

// Moves a task within its own queue; a null target means the end. Task and target must share
// server and kind, as head and tail are looked up from the task alone.
extern "C" void MoveTaskBefore(ProcessManagerState *state, TaskRecord *task, TaskRecord *before)
{
    LONG s, k;
    if (!QueueOf(task, &s, &k) || task == before)
        return;
    PcsLock lock(state);
    // Unlinking comes first so that before->prev is read from the shortened queue. Moving A before
    // C in A, B, C leaves B, C, and then gives B, A, C.
    UnlinkLocked(state, task);
    if (before) {
        task->prev = before->prev;
        task->next = before;
        if (before->prev)
            before->prev->next = task;
        else
            state->head[s][k] = task;
        before->prev = task;
    } else {
        task->prev = state->tail[s][k];
        if (task->prev)
            task->prev->next = task;
        else
            state->head[s][k] = task;
        state->tail[s][k] = task;
    }
}

extern "C" void SwapTasks(ProcessManagerState *state, TaskRecord *a, TaskRecord *b)
{
    LONG s, k;
    if (!a || !b || a == b || !QueueOf(a, &s, &k))
        return;
    PcsLock lock(state);
    // For neighbours a single move does it: swapping A and B in A, B, C puts A before C and gives
    // B, A, C.
    if (a->next == b) {
        MoveTaskBefore(state, a, b->next);
        return;
    }
    if (b->next == a) {
        MoveTaskBefore(state, b, a->next);
        return;
    }
    // The followers are noted before anything moves. For A and B in A, X, B, Y they are X and Y: A
    // goes before Y, giving X, B, A, Y, then B goes before X, giving B, X, A, Y.
    TaskRecord *afterA = a->next, *afterB = b->next;
    MoveTaskBefore(state, a, afterB);
    MoveTaskBefore(state, b, afterA);
}

/* ---- Searches ------------------------------------------------------------------------------ */

static bool KeyMatches(const TaskRecord *t, const char *key, bool ignoreCase)
{
    // A null key matches every task, which lets TaskExists ask for a command alone. With a key, a
    // task that has no group key of its own never matches.
    if (!key)
        return true;
    const char *k = TaskGroupKey(t);
    if (!k)
        return false;
    return ignoreCase ? strcasecmp(k, key) == 0 : std::strcmp(k, key) == 0;
}

// Looks at waiting and running tasks alike, so a command is also found while a connection works on
// it. All kinds of the server are searched, and the key is compared exactly, including case.
extern "C" ULONG TaskExists(LONG command, LONG server, const char *key)
{
    ProcessManagerState *state = &PcsState;
    if (!state->pool || !ValidServer(server))
        return 0;
    PcsLock lock(state);
    for (LONG k = 0; k < TASK_KINDS; ++k)
        for (TaskRecord *t = state->head[server][k]; t; t = t->next)
            if (t->command == command && KeyMatches(t, key, false))
                return 1;
    for (auto &slot : state->slots) {
        if (!SlotInUse(&slot) || slot.server != server || !slot.current)
            continue;
        if (slot.current->command == command && KeyMatches(slot.current, key, false))
            return 1;
    }
    return 0;
}

// Counts waiting and running tasks under one hold of the mutex. As GetNextTask moves a task from
// queue to slot under the same mutex, a task in transit is counted once, neither twice nor not at
// all.
extern "C" ULONG CountServerTasks(LONG server, LONG kind)
{
    ProcessManagerState *state = &PcsState;
    if (!ValidServer(server) || !ValidKind(kind))
        return 0;
    PcsLock lock(state);
    ULONG n = 0;
    for (TaskRecord *t = state->head[server][kind]; t; t = t->next)
        ++n;
    for (auto &slot : state->slots)
        if (SlotInUse(&slot) && slot.server == server && slot.current && slot.current->kind == kind)
            ++n;
    return n;
}

// A result with a null slot is a queued task, one with a slot is running. The returned pointer can
// be relied on only while the caller itself holds the mutex around this call and its use.
extern "C" TaskRecord *FindTaskByTreeItem(ProcessManagerState *state, struct _TreeItem *row, ConnectionSlot **slotOut)
{
    if (slotOut)
        *slotOut = nullptr;
    if (!state || !row)
        return nullptr;
    PcsLock lock(state);
    for (LONG k = 0; k < TASK_KINDS; ++k)
        for (LONG s = 0; s < TASK_SERVERS; ++s) {
            if (!ServerDefined(s))
                continue;
            for (TaskRecord *t = state->head[s][k]; t; t = t->next)
                if (t->row == row)
                    return t;
        }
    for (auto &slot : state->slots)
        if (SlotInUse(&slot) && slot.current && slot.current->row == row) {
            if (slotOut)
                *slotOut = &slot;
            return slot.current;
        }
    return nullptr;
}

// The low bits of the id give the pool index directly, so no queue is walked. The whole id is then
// compared, which rejects one from an earlier use of the record: generation 1 of index 7 no longer
// matches once the record is at generation 2.
extern "C" TaskRecord *FindTaskById(ProcessManagerState *state, ULONG id, ConnectionSlot **slotOut)
{
    if (slotOut)
        *slotOut = nullptr;
    const ULONG index = id & TASK_ID_INDEX_MASK;
    if (!state || !state->pool || id == 0 || index >= TASK_POOL_SIZE)
        return nullptr;
    PcsLock lock(state);
    TaskRecord *t = &state->pool[index];
    if (!state->poolInUse[index] || !t->inUse || t->id != id)
        return nullptr;
    // The slot is set only for a running task. GetNextTask relies on that to skip listed tasks
    // which another connection already serves.
    for (auto &slot : state->slots)
        if ((FlagBits(&slot.flags) & CONN_IN_USE) && slot.current == t && slotOut)
            *slotOut = &slot;
    return t;
}

// Answers -1 for a missing parameter and for commands that have no place in the post queue.
static LONG PostSlotOf(const TaskRecord *t)
{
    if (!t->param)
        return -1;
    const BYTE *p = static_cast<const BYTE *>(t->param);
    if (t->command == CMD_POST)
        return (LONG)GetU32(p, POST_PARAM_SLOT);
    if (t->command == CMD_MAIL)
        return (LONG)GetU32(p, MAIL_PARAM_SLOT);
    return -1;
}

// Finds the task that sends a given post queue entry. Posts are searched completely, waiting and
// then running, before mails are looked at.
extern "C" TaskRecord *FindPostTask(ProcessManagerState *state, LONG postSlot, ConnectionSlot **slotOut)
{
    if (slotOut)
        *slotOut = nullptr;
    if (!state)
        return nullptr;
    PcsLock lock(state);
    for (LONG command : {CMD_POST, CMD_MAIL}) {
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (LONG s = 0; s < TASK_SERVERS; ++s) {
                if (!ServerDefined(s))
                    continue;
                for (TaskRecord *t = state->head[s][k]; t; t = t->next)
                    if (t->command == command && PostSlotOf(t) == postSlot)
                        return t;
            }
        for (auto &slot : state->slots)
            if (SlotInUse(&slot) && slot.current && slot.current->command == command &&
                PostSlotOf(slot.current) == postSlot) {
                if (slotOut)
                    *slotOut = &slot;
                return slot.current;
            }
    }
    return nullptr;
}

/* Whether a task concerns a key (the rules of FindTaskFor). */
static bool Concerns(const TaskRecord *t, const char *key, LONG number, LONG *itemOut)
{
    if (itemOut)
        *itemOut = 0;
    if (!key)
        return true;
    switch (t->command) {
    case CMD_POST: {
        // The task holds only the entry's number, so the groups are read from the post queue. An
        // entry that is gone, or that is no news post, concerns no group.
        const PostQueueEntry *e = QueryPostQueueEntry(PostSlotOf(t));
        if (!e || !e->inUse || e->kind != POST_KIND_NEWS)
            return false;
        const char *name = GroupKeyName(key);
        // The stored count is limited to the size of the recipient array so that the loop stays
        // inside it.
        LONG n = e->count < POST_RECIPIENTS ? e->count : POST_RECIPIENTS;
        for (LONG i = 0; i < n; ++i)
            if (strnlen(e->recipients[i], POST_RECIPIENT_SIZE) < POST_RECIPIENT_SIZE &&
                std::strcmp(e->recipients[i], name) == 0)
                return true;
        return false;
    }
    // A mail has no group to compare, so a search for mails with any key finds the first one.
    case CMD_MAIL:
        return true;
    case CMD_CANCEL: {
        /* The cancel record names a plain newsgroup: it is compared with the key's name. */
        if (!t->param || t->paramSize < CANCEL_PARAM_SIZE)
            return false;
        const char *g = static_cast<const char *>(t->param) + CANCEL_PARAM_NEWSGROUP;
        return strnlen(g, 255) < 255 && std::strcmp(g, GroupKeyName(key)) == 0;
    }
    case CMD_ALL_HEADERS:
    case CMD_NEW_HEADERS:
    case CMD_CATCH_UP:
    case CMD_ALL_BODIES:
        // Case is ignored here, unlike in the duplicate test of TaskExists.
        return KeyMatches(t, key, true);
    case CMD_RETRIEVE:
        return RequestConcerns(t, key, number, itemOut);
    default:
        return false;
    }
}

// Running tasks are looked at before waiting ones, the reverse of the other searches, so with
// several matches the one in progress is returned. For a retrieval itemOut is passed on to
// RequestConcerns; other commands leave 0 in it.
extern "C" TaskRecord *FindTaskFor(ProcessManagerState *state, LONG command, const char *key, LONG number,
                                   ConnectionSlot **slotOut, LONG *itemOut)
{
    if (slotOut)
        *slotOut = nullptr;
    if (!state)
        return nullptr;
    PcsLock lock(state);
    for (auto &slot : state->slots)
        if (SlotInUse(&slot) && slot.current && slot.current->command == command &&
            Concerns(slot.current, key, number, itemOut)) {
            if (slotOut)
                *slotOut = &slot;
            return slot.current;
        }
    // This loop stops short of the mail server's slot, which is why mails get a step of their own
    // below.
    for (LONG k = 0; k < TASK_KINDS; ++k)
        for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s) {
            if (!ServerDefined(s))
                continue;
            for (TaskRecord *t = state->head[s][k]; t; t = t->next)
                if (t->command == command && Concerns(t, key, number, itemOut))
                    return t;
        }
    /* A mail waits on the mail server's queue. */
    if (command == CMD_MAIL)
        for (TaskRecord *t = state->head[MAIL_SERVER_SLOT][KIND_MAIL]; t; t = t->next)
            if (Concerns(t, key, number, itemOut))
                return t;
    return nullptr;
}

// The list is a run of entries, each a 4-byte number followed by a zero-terminated group name.
// Number and name must both match, the name without regard to case.
extern "C" ULONG ArticleListContains(const char *key, LONG number, const BYTE *list, ULONG length)
{
    if (!key || !list || length < 2)
        return 0;
    const char *name = GroupKeyName(key);
    ULONG at = 0;
    while (at + 1 < length) {
        // An entry needs its number and at least one byte of name; anything shorter ends the
        // search as not found.
        if (at + 4 >= length)
            return 0;
        LONG n = (LONG)GetU32(list, at);
        const char *entry = reinterpret_cast<const char *>(list) + at + 4;
        size_t len = strnlen(entry, length - at - 4);
        if (len == length - at - 4)
            return 0; /* an entry without its terminator: the list is cut short */
        if (n == number && strcasecmp(entry, name) == 0)
            return 1;
        // Steps over number, name and terminator: an entry for "a.b" takes 4 + 3 + 1 = 8 bytes, so
        // the next begins at 8.
        at += 5 + (ULONG)len;
    }
    return 0;
}

// Besides the user groups, the two fixed folders count as local; their names must match exactly.
extern "C" ULONG IsLocalGroup(const char *key)
{
    if (!key || !*key)
        return 0;
    if (IsUserGroup(key))
        return 1;
    const char *name = GroupKeyName(key);
    return std::strcmp(name, "Saved Messages") == 0 || std::strcmp(name, "Sent Messages") == 0;
}

/* ---- Adding a command ---------------------------------------------------------------------- */

static bool GroupListEmpty()
{
    /* Only tried: a waiter's event queued here would be handed the list and never released. */
    GroupList *list = nullptr;
    // A list that cannot be locked at once counts as empty, which makes ProcessMgrAddCommand ask
    // for all groups instead of the new ones.
    if (!LockGroupsData(&list, nullptr) || !list)
        return true;
    bool empty = list->count == 0;
    UnlockGroupsData(list);
    return empty;
}

// Finds someone to serve a task just queued: an idle connection of the same server and kind, else
// a new one if the limit allows. Otherwise the task simply waits, and a busy connection picks it
// up at its next GetNextTask.
static void WakeOrOpen(ProcessManagerState *state, LONG server, LONG kind)
{
    {
        PcsLock lock(state);
        for (auto &slot : state->slots) {
            const ULONG f = FlagBits(&slot.flags);
            if ((f & CONN_IN_USE) && (f & CONN_READY) && slot.kind == kind && slot.server == server &&
                !(f & CONN_KILL)) {
                // The ready bit is cleared here, not only when the worker wakes, so that a second
                // command queued right afterwards does not count on the same connection.
                ClearFlagBits(&slot.flags, CONN_READY);
                DosPostEventSem(slot.workEvent);
                return;
            }
        }
    }
    // Offline, the task stays queued and no connection is opened for it.
    if (QueryServerOnline(server) != 1)
        return;
    ULONG count = 0, most = 0;
    {
        PcsLock lock(state);
        for (auto &slot : state->slots)
            if (SlotInUse(&slot) && slot.server == server && slot.kind == kind)
                ++count;
        most = Servers[server].maxConnections[kind];
    }
    // With a limit of 2 and one busy connection a second is started; with both busy none is. The
    // mutex has been dropped before the connection is started.
    if (count < most) {
        if (kind == KIND_MAIL)
            StartSmtpConnection();
        else
            StartServerConnection(server, nullptr, 0, kind);
    }
}

// Returns 1 when the task was queued, 0 when it was refused. The key block of a group command
// belongs to this function from the call on, refused or not, so the caller must not touch it
// again. Posts, mails, cancels and retrievals are copied, and their parameter stays with the
// caller.
extern "C" ULONG ProcessMgrAddCommand(ULONG ucommand, LONG server, const void *param, ULONG size, ULONG flags)
{
    ProcessManagerState *state = &PcsState;
    LONG command = (LONG)ucommand;
    void *taken = IsGroupCommand(command) ? const_cast<void *>(param) : nullptr;
    // Used for refusals before the task has taken over the parameter; from then on
    // FreeTaskResources is responsible for it.
    auto refuse = [&]() -> ULONG {
        ReleaseTakenParam(command, taken);
        return 0;
    };
    if (!state->pool)
        return refuse();
    LONG kind = QueryActivityKind(command, param);
    if (!ValidKind(kind))
        return refuse();

    /* Server. A mail belongs to the mail server alone: without one it cannot be sent. */
    if (command == CMD_MAIL) {
        if (!ServerDefined(MAIL_SERVER_SLOT)) {
            LogOut(LOG_ERROR, "[PCSMGR] A mail was queued but no mail server is defined; it stays in the post queue");
            ShowErrorBox("No mail server is defined: the mail stays in the post queue until one is set up "
                         "in the settings.");
            return refuse();
        }
        server = MAIL_SERVER_SLOT;
    } else if (!ServerDefined(server)) {
        // An undefined server is replaced by server 0. If that is undefined too, only a post looks
        // further: with servers 1 and 3 defined it goes to 1, while a header retrieval is refused.
        server = 0;
        if (!ServerDefined(0)) {
            if (command != CMD_POST)
                return refuse();
            server = -1;
            for (LONG s = 0; s < MAIL_SERVER_SLOT && server < 0; ++s)
                if (ServerDefined(s))
                    server = s;
            if (server < 0)
                return refuse();
        }
    }

    // Without a list there is nothing to add new groups to, so all are fetched. Both commands are
    // of the same kind, so the kind found above still holds.
    if (command == CMD_NEW_GROUPS && GroupListEmpty())
        command = CMD_GROUP_LIST;

    const char *key = IsGroupCommand(command) ? static_cast<const char *>(param) : nullptr;
    if (IsGroupCommand(command)) {
        if (!key || !*key)
            return refuse();
        if (!(flags & PMA_NO_DUPLICATE_TEST)) {
            // The two header commands count as duplicates of each other, as both fetch headers for
            // the same group; other group commands clash only with themselves.
            if (command == CMD_ALL_HEADERS || command == CMD_NEW_HEADERS) {
                if (TaskExists(CMD_ALL_HEADERS, server, key) || TaskExists(CMD_NEW_HEADERS, server, key))
                    return refuse();
            } else if (TaskExists(command, server, key))
                return refuse();
        }
        if (IsUserGroup(key))
            return refuse();
    }
    if (command == CMD_CANCEL) {
        if (!param || size < CANCEL_PARAM_SIZE)
            return refuse();
        /* The record names a plain newsgroup: a subscribed user group of that name is found. */
        const char *g = static_cast<const char *>(param) + CANCEL_PARAM_NEWSGROUP;
        char groupKey[258];
        CopyText(groupKey, sizeof groupKey, strnlen(g, 255) < 255 ? g : "");
        if (ResolveGroupKey(groupKey, sizeof groupKey) && IsUserGroup(groupKey))
            return refuse();
    }
    if (command == CMD_RETRIEVE) {
        if (!param || size < RequestParamSize())
            return refuse();
        // The request may name its own server. The choice is made before CopyRequest, so anything
        // it changes in the request is in the task's copy too.
        server = ChooseRequestServer(const_cast<void *>(param), server);
        if (server < 0)
            return refuse();
    }
    // One listing per server at a time, whichever of the two it is.
    if ((command == CMD_GROUP_LIST || command == CMD_NEW_GROUPS) &&
        (TaskExists(CMD_GROUP_LIST, server, nullptr) || TaskExists(CMD_NEW_GROUPS, server, nullptr)))
        return refuse();
    // The copy of a post below reads POST_TASK_PARAM_SIZE bytes whatever size says, so a shorter
    // block is refused here. A mail may be shorter, since its copy is limited to the given size.
    if ((command == CMD_POST && (!param || size < POST_TASK_PARAM_SIZE)) || (command == CMD_MAIL && !param))
        return refuse();

    TaskRecord *task = AllocTaskRecord(state);
    if (!task) {
        LogOut(LOG_ERROR, "[PCSMGR] All %d task records are in use: command %ld refused", TASK_POOL_SIZE,
               (long)command);
        return refuse();
    }
    // No queue or slot refers to the record yet, so it can be filled in without the mutex.
    task->command = command;
    task->server = (UCHAR)server;
    task->kind = kind;
    task->paramSize = (LONG)size;

    switch (command) {
    case CMD_POST: {
        BYTE *copy = static_cast<BYTE *>(calloc(1, POST_TASK_PARAM_SIZE));
        auto *progress = static_cast<PostProgress *>(calloc(1, sizeof(PostProgress)));
        if (copy)
            std::memcpy(copy, param, POST_TASK_PARAM_SIZE);
        task->param = copy;
        task->work = progress;
        task->paramSize = POST_TASK_PARAM_SIZE;
        break;
    }
    case CMD_MAIL: {
        BYTE *copy = static_cast<BYTE *>(calloc(1, MAIL_TASK_PARAM_SIZE));
        auto *progress = static_cast<MailProgress *>(calloc(1, sizeof(MailProgress)));
        // A shorter record leaves zeros behind it in the copy and a longer one is cut, so
        // paramSize below is the same for every mail.
        if (copy)
            std::memcpy(copy, param, size < MAIL_TASK_PARAM_SIZE ? size : MAIL_TASK_PARAM_SIZE);
        task->param = copy;
        task->work = progress;
        task->paramSize = MAIL_TASK_PARAM_SIZE;
        break;
    }
    case CMD_CANCEL: {
        BYTE *copy = static_cast<BYTE *>(DynAlloc(CANCEL_PARAM_SIZE));
        if (copy)
            std::memcpy(copy, param, CANCEL_PARAM_SIZE);
        task->param = copy;
        task->paramSize = CANCEL_PARAM_SIZE;
        break;
    }
    case CMD_RETRIEVE:
        task->param = CopyRequest(param, size);
        break;
    default:
        // The pointer itself is stored, not a copy: for a group command this is the moment the key
        // block passes to the task.
        task->param = const_cast<void *>(param);
    }
    // One test for all failed copies. The progress block may have been allocated even so, hence
    // FreeTaskResources before the record goes. The commands tested here gave no block away, so
    // there is nothing to release for the caller.
    if ((command == CMD_POST || command == CMD_MAIL || command == CMD_CANCEL || command == CMD_RETRIEVE) &&
        !task->param) {
        FreeTaskResources(task);
        PcsLock lock(state);
        ReleaseTaskRecord(state, task);
        return 0;
    }

    if (command == CMD_GROUP_LIST)
        SetControlPanelStatus("Retrieving All Groups...");
    else if (command == CMD_NEW_GROUPS)
        SetControlPanelStatus("Retrieving New Groups...");
    // The row is made before the task is queued, because TakeTask, on another thread, changes it
    // as soon as it takes the task.
    if (command == CMD_RETRIEVE)
        CreateRequestRows(state, task, flags);
    else {
        /* A group is named by its alias when it has one. */
        QueueRowData row;
        char description[QROW_DESC];
        static thread_local GroupInfo info;
        const char *label = nullptr;
        if (key && QueryGroupInfo(key, &info))
            label = info.alias;
        TaskDescription(task, description, sizeof description, label);
        FillQueueRow(&row, ROW_ACTIVE_QUEUED, description, "Queued", false);
        task->row = CreateTaskItem(state, &row, server, kind, flags);
    }

    /* Once the task is in its queue a connection may run and free it (its key with it): the
     * group's key for the task-state refresh is copied before. */
    std::string stateKey;
    const bool refreshState = !(flags & PMA_NO_TASK_STATE) && (key || command == CMD_RETRIEVE);
    if (refreshState) {
        const char *k = key ? key : RequestGroupKey(task);
        if (k)
            stateKey = k;
    }
    TaskRecord *oldHead;
    {
        PcsLock lock(state);
        oldHead = state->head[server][kind];
        AppendTask(state, server, kind, task);
        // Appending and moving share one hold of the mutex, so no connection sees the task in the
        // wrong place. T added to A, B is first A, B, T and then T, A, B; in an empty queue it is
        // in front already.
        if ((flags & PMA_FRONT) && oldHead)
            MoveTaskBefore(state, task, oldHead);
    }
    if (refreshState && !stateKey.empty())
        QueryGroupTaskState(stateKey.c_str());
    if (!(flags & PMA_NO_REDRAW))
        RedrawQueueTree(server);
    // Comes after the task is in its queue, or the woken connection might find nothing. From here
    // on only the server and kind are used, as the task may already be finished and freed.
    WakeOrOpen(state, server, kind);
    UpdateActivityCounts(state, server);
    return 1;
}

/* ---- Start and end ------------------------------------------------------------------------- */

extern "C" void InitPcsMgr(void)
{
    // This wipes the mutex handle and the pool pointer as well, so it belongs before
    // ProcessMgrCreate; called later it would lose both.
    std::memset(&PcsState, 0, sizeof PcsState);
    ResetServerMenuRegistry();
}

// May be called again: mutex and pool are made only if missing, while the queues and the
// connection count are reset each time.
extern "C" void ProcessMgrCreate(void)
{
    ProcessManagerState *state = &PcsState;
    if (!state->mutex) {
        DosCreateMutexSem(nullptr, &state->mutex, 0, FALSE);
        /* The windows' threads take it to build their texts: whoever holds it sends no message
         * to them and shows no box (checked in debug builds). */
        DosSetMutexSemNoSend(state->mutex, TRUE);
        MutexSetReleaseHook(state->mutex, RunAfterPcsUnlock);
    }
    PcsLock lock(state);
    // Only the links are dropped here; tasks still queued at that point would not be given back to
    // the pool.
    std::memset(state->head, 0, sizeof state->head);
    std::memset(state->tail, 0, sizeof state->tail);
    state->openConnections = 0;
    if (!state->pool) {
        // Zeroed memory matters: an id of 0 in every record is what makes AllocTaskRecord begin
        // with generation 1.
        state->pool = static_cast<TaskRecord *>(calloc(TASK_POOL_SIZE, sizeof(TaskRecord)));
        state->poolInUse = static_cast<ULONG *>(calloc(TASK_POOL_SIZE, sizeof(ULONG)));
    }
    // Released before the menus and windows are created, since the mutex must not be held while
    // messages are sent to windows.
    lock.Release();
    CreatePopupMenus();
    CreateServerWindows();
}

namespace {
// Counts threads, not slots: a thread may run on for a while after it has freed its slot, when
// openConnections no longer includes it.
std::atomic<LONG> LiveConnectionThreads{0};
}

extern "C" void ConnectionThreadStarted(void) { LiveConnectionThreads++; }
extern "C" void ConnectionThreadEnded(void) { LiveConnectionThreads--; }
extern "C" LONG ConnectionThreadsRunning(void) { return LiveConnectionThreads.load(); }

// Polls every 5 ms until no connection thread is left or the time is up; with 0 ms it is a plain
// check. The steady clock keeps changes of the system time out of it. Do not call it with the
// mutex held, because ending threads need it to free their slots.
extern "C" BOOL WaitConnectionThreads(ULONG ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (LiveConnectionThreads.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return FALSE;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return TRUE;
}

// On failure, reported as (TID)-1, the slot has already been freed and must not be used again; the
// request is not freed here.
extern "C" TID StartConnectionThread(ConnectionSlot *slot, PFNTHREAD proc, void *request)
{
    SetFlagBits(&slot->flags, CONN_CONNECTING);
    // Counted before the thread exists, so that WaitConnectionThreads cannot miss one that is just
    // starting; a failed start takes it back.
    ConnectionThreadStarted();
    /* The thread's id is stored under the mutex before the thread can read it (ConnectionThreadId). */
    PcsLock lock(slot->owner);
    TID tid = StartThread(0, proc, request);
    if (tid == (TID)-1) {
        lock.Release();
        ConnectionThreadEnded();
        FreeConnectionSlot(slot);
        return tid;
    }
    slot->thread = tid;
    return tid;
}

// A thread that asks for its own id right after starting waits here until StartConnectionThread
// has stored it and dropped the mutex.
extern "C" TID ConnectionThreadId(ConnectionSlot *slot)
{
    PcsLock lock(slot->owner);
    return slot->thread;
}

// Ends the task manager once the connection threads are gone, for which it waits up to 10 seconds.
// If some still run, everything is left allocated and usable, because they may still reach the
// pool and the slots.
extern "C" void ProcessMgrDestroy(void)
{
    ProcessManagerState *state = &PcsState;
    if (!state->pool)
        return;
    // A connection thread still uses the pool and the slots after it freed its slot.
    if (!WaitConnectionThreads(10000)) {
        LogOut(LOG_ERROR, "[PCSMGR] %ld connection threads still run: the task manager is left in place",
               (long)ConnectionThreadsRunning());
        return;
    }
    {
        PcsLock lock(state);
        // The head is read anew each time. UnlinkLocked finds the queue from the task's own server
        // and kind, so the loop ends only if those agree with the queue the task is in. No rows
        // are deleted one by one, as the windows go next.
        for (LONG s = 0; s < TASK_SERVERS; ++s)
            for (LONG k = 0; k < TASK_KINDS; ++k)
                while (TaskRecord *t = state->head[s][k]) {
                    FreeTaskResources(t);
                    UnlinkLocked(state, t);
                    ReleaseTaskRecord(state, t);
                }
    }
    // The windows build their texts from the tasks, so they go before the pool does.
    DestroyServerWindows();
    free(state->pool);
    free(state->poolInUse);
    // The handle is saved because the clearing wipes it. The hook is removed before the semaphore
    // is closed, so that no release calls into a task manager that is gone.
    HMTX m = state->mutex;
    std::memset(state, 0, sizeof *state);
    if (m) {
        MutexSetReleaseHook(m, nullptr);
        DosCloseMutexSem(m);
    }
}

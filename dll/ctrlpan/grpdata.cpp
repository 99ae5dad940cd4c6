/* The group data worker: one short thread per request that takes the whole-file locks it was
 * asked for (or was handed), runs its steps in their fixed order with a status text for each,
 * and releases what it holds. Also the control panel's status line and the task-state cache. */
#include "ctrlpan/subs.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <pm/win.h>

#include "artwnd/artreq.h"
#include "controls/statpanel.h"
#include "ctrlpan/cpcmd.h"
#include "ctrlpan/ctrlpan.h"
#include "dblock/groupindex.h"
#include "dblock/handover.h"
#include "dblock/lockdata.h"
#include "dblock/purge.h"
#include "dynalloc/mutex.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/serverflags.h"
#include "profile/settings.h"

GroupTaskStateEntry GroupTaskStates[TASK_STATE_SLOTS];
volatile LONG GroupDataWorkerBusy = 0;
static std::atomic<LONG> g_workersRunning{0};
/* The workers started and not yet joined: a worker that has counted itself out still has its
 * thread's end to run (its queue's and anchor block's last steps), so waiting ends with a join. */
static std::mutex g_workerTidsLock;
static std::vector<TID> g_workerTids;

namespace {

/* Claims of free cache entries by concurrent lookups are made one at a time. */
std::mutex g_claimLock;
HMTX g_cacheMutex = NULLHANDLE;
std::once_flag g_cacheMutexOnce;

/* The in-use cache entry of a key, or null; called holding g_claimLock. */
GroupTaskStateEntry *CachedEntry(const char *key)
{
    for (GroupTaskStateEntry &e : GroupTaskStates)
        if (__atomic_load_n(&e.inUse, __ATOMIC_ACQUIRE) && std::strcmp(e.key, key) == 0)
            return &e;
    return nullptr;
}

bool Configured(LONG slot)
{
    return slot >= 0 && slot < MAX_SERVERS && (QueryServerFlags(slot) & SERVER_DEFINED);
}

/* The GroupKey at the start of a parameter block of size bytes equals the key. */
bool KeyAt(const void *param, ULONG size, ULONG offset, const char *key)
{
    if (!param || size < offset + 1)
        return false;
    const char *p = static_cast<const char *>(param) + offset;
    ULONG n = size - offset < 256 ? size - offset : 256;
    return strnlen(p, n) < n && std::strcmp(p, key) == 0;
}

/* Whether a task names the group, for its task state. */
bool TaskNamesGroupState(const TaskRecord *task, const char *key)
{
    if (!task || !task->inUse)
        return false;
    switch (task->command) {
    case CMD_ALL_HEADERS:
    case CMD_NEW_HEADERS:
    case CMD_ALL_BODIES:
    case CMD_CATCH_UP:
        return KeyAt(task->param, (ULONG)task->paramSize, 0, key);
    case CMD_RETRIEVE:
        return KeyAt(task->param, (ULONG)task->paramSize, (ULONG)offsetof(ArticleRequest, groupKey), key);
    case CMD_CANCEL:
        return TaskNamesGroup(CMD_CANCEL, -1, task->param, (ULONG)task->paramSize, key) != 0;
    default:
        return false;
    }
}

/* The key a task names, or null (the rules of TaskNamesGroupState). */
const char *TaskGroupKey(const TaskRecord *task, char *buffer, size_t size)
{
    if (!task || !task->inUse || !task->param || task->paramSize <= 0)
        return nullptr;
    const char *p = static_cast<const char *>(task->param);
    ULONG n = (ULONG)task->paramSize;
    auto copyAt = [&](ULONG offset) -> const char * {
        if (n < offset + 1)
            return nullptr;
        ULONG w = n - offset < 256 ? n - offset : 256;
        size_t len = strnlen(p + offset, w);
        if (len >= w || len + 1 > size)
            return nullptr;
        std::memcpy(buffer, p + offset, len + 1);
        return buffer;
    };
    switch (task->command) {
    case CMD_ALL_HEADERS:
    case CMD_NEW_HEADERS:
    case CMD_ALL_BODIES:
    case CMD_CATCH_UP:
        return copyAt(0);
    case CMD_RETRIEVE:
        /* A retrieval's record is an ArticleRequest: the key follows its part list. */
        return copyAt((ULONG)offsetof(ArticleRequest, groupKey));
    default:
        return nullptr; /* a cancel names a newsgroup, not a key: its group is refreshed by name */
    }
}

/* Holds the task manager's mutex for a scope, unless the caller holds it already. */
class TaskManagerLock {
  public:
    TaskManagerLock()
    {
        ProcessManagerState *s = QueryProcessManagerState();
        m_ = s ? s->mutex : NULLHANDLE;
        got_ = m_ ? MUTEX_REQUEST(m_) : 0;
    }
    ~TaskManagerLock()
    {
        if (got_)
            MUTEX_RELEASE(m_);
    }
    TaskManagerLock(const TaskManagerLock &) = delete;
    TaskManagerLock &operator=(const TaskManagerLock &) = delete;

  private:
    HMTX m_;
    ULONG got_;
};

/* Queues one task for a group node: command, the group's server, a 255-byte copy of the key. */
void QueueGroupTask(ULONG command, const char *key)
{
    GroupInfo info;
    LONG server = 0;
    if (QueryGroupInfo(key, &info) && info.server >= 0 && info.server < MAIL_SERVER_SLOT)
        server = info.server;
    char *block = static_cast<char *>(std::calloc(1, INDEX_KEY_SIZE));
    if (!block)
        return;
    std::snprintf(block, INDEX_KEY_SIZE, "%s", key);
    ProcessMgrAddCommand(command, server, block, (ULONG)std::strlen(block) + 1, 0);
    RefreshTaskStatus();
}

/* The mode of automatic new-header retrieval that applies to a group. */
LONG HeaderMode(const char *key)
{
    GroupInfo info;
    if (!QueryGroupInfo(key, &info) || info.settingsUseDefaults)
        return (LONG)Globals.autoHeaders;
    return info.headerRetrieval;
}

enum class Walk { NewHeadersAuto, NewHeaders, AllHeaders, CatchUp, Bodies };

void QueueForAllGroups(SubsTree *tree, Walk walk)
{
    if (!tree || !tree->nodes)
        return;
    for (LONG i = 0; i < tree->count; ++i) {
        SubsNode *node = tree->nodes[i];
        if (!node || node->type != NODE_GROUP)
            continue;
        char key[INDEX_KEY_SIZE];
        MakeGroupKey(key, sizeof key, node->id, node->name);
        GroupIndexEntry *entry = nullptr;
        switch (walk) {
        case Walk::NewHeadersAuto:
            if (!RequestGroupIndex(key, &entry, 1) || HeaderMode(key) != 0)
                continue;
            QueueGroupTask(CMD_NEW_HEADERS, key);
            break;
        case Walk::NewHeaders:
            if (RequestGroupIndex(key, &entry, 1))
                QueueGroupTask(CMD_NEW_HEADERS, key);
            break;
        case Walk::AllHeaders:
            QueueGroupTask(CMD_ALL_HEADERS, key);
            break;
        case Walk::CatchUp:
            QueueGroupTask(CMD_CATCH_UP, key);
            break;
        case Walk::Bodies:
            if (RequestGroupIndex(key, &entry, 1))
                QueueGroupTask(CMD_ALL_BODIES, key);
            break;
        }
    }
}

/* The servers a disconnect or connect step acts on. */
bool Selected(LONG server, LONG slot)
{
    if (server == -1)
        return Configured(slot);
    return slot == server;
}

void Disconnect(LONG server)
{
    ProcessManagerState *state = QueryProcessManagerState();
    /* The connections killed, by slot and thread: a slot may be taken by a new connection once
     * its old one has ended. */
    std::vector<std::pair<LONG, TID>> killed;
    {
        TaskManagerLock lock;
        if (state)
            for (LONG i = 0; i < MAX_CONNECTIONS; ++i)
                for (LONG s = 0; s < MAX_SERVERS; ++s) {
                    ConnectionSlot *slot = &state->slots[i];
                    if (!Selected(server, s) || !SlotInUse(slot) || slot->server != s)
                        continue;
                    if (slot->current)
                        SetFlagBits(&slot->current->flags, TASK_STOPPED);
                    KillConnection(slot);
                    killed.emplace_back(i, slot->thread);
                }
        for (LONG s = 0; s < MAX_SERVERS; ++s)
            if (Selected(server, s))
                SetServerOnline(s, 0);
    }
    /* The connections end on their own threads, which need the task manager's mutex to hand
     * their tasks back: they are waited for without it, half a second each at most. */
    const ULONG limit = 500 * (ULONG)killed.size();
    for (ULONG waited = 0; state && !killed.empty() && waited < limit; waited += 10) {
        {
            TaskManagerLock lock;
            std::erase_if(killed, [&](const std::pair<LONG, TID> &k) {
                const ConnectionSlot &slot = state->slots[k.first];
                return !SlotInUse(&slot) || slot.thread != k.second;
            });
        }
        if (!killed.empty())
            DosSleep(10);
    }
    RefreshServerMenus();
    InvalidateStatusPanels();
}

void Connect(LONG server)
{
    ProcessManagerState *state = QueryProcessManagerState();
    ULONG queued[MAX_SERVERS][TASK_KINDS] = {};
    {
        TaskManagerLock lock;
        if (state)
            for (LONG s = 0; s < MAX_SERVERS; ++s)
                if (Selected(server, s))
                    for (LONG k = 0; k < TASK_KINDS; ++k)
                        for (TaskRecord *t = state->head[s][k]; t; t = t->next)
                            queued[s][k]++;
        for (LONG s = 0; s < MAX_SERVERS; ++s)
            if (Selected(server, s))
                SetServerOnline(s, 1);
    }
    RefreshServerMenus();
    for (LONG s = 0; s < MAX_SERVERS; ++s) {
        if (!Selected(server, s))
            continue;
        for (LONG k = 0; k < TASK_KINDS; ++k) {
            ULONG wanted = queued[s][k];
            ULONG open = 0;
            {
                /* The settings notebook writes the limits under the mutex. */
                TaskManagerLock lock;
                if (wanted > Servers[s].maxConnections[k])
                    wanted = Servers[s].maxConnections[k];
                if (state)
                    for (const ConnectionSlot &slot : state->slots)
                        if (SlotInUse(&slot) && slot.server == s && slot.kind == k)
                            open++;
            }
            for (; open < wanted; ++open) {
                if (s == MAIL_SERVER_SLOT)
                    StartSmtpConnection();
                else
                    StartServerConnection(s, nullptr, 0, k);
                DosSleep(500);
            }
        }
    }
    InvalidateStatusPanels();
}

/* Takes a whole-file lock for the worker, waiting (with the status text) for the hand-over. */
template <typename List>
List *TakeLock(ULONG (*lock)(List **, HEV *), const char *waiting)
{
    List *list = nullptr;
    HEV event = NULLHANDLE;
    if (lock(&list, &event))
        return list;
    if (!event) {
        /* The waiters' ring is full: wait the ordinary way. */
        while (!lock(&list, &event)) {
            if (event) {
                SetControlPanelStatus(waiting);
                HandOverWaitEvent(event);
                return list;
            }
            DosSleep(50);
        }
        return list;
    }
    SetControlPanelStatus(waiting);
    HandOverWaitEvent(event);
    return list;
}

void InitCacheMutex()
{
    std::call_once(g_cacheMutexOnce, [] {
        if (DosCreateMutexSem(nullptr, &g_cacheMutex, 0, FALSE) != NO_ERROR)
            g_cacheMutex = NULLHANDLE;
    });
}

}  // namespace

extern "C" {

HMTX GroupTaskStateMutex(void)
{
    InitCacheMutex();
    return g_cacheMutex;
}

void SetControlPanelStatus(const char *text)
{
    /* The status line by its handle, not by its id: the trees' column scroll bars are children of
     * the client too, numbered from 1, and the third one carries the status line's id. */
    HWND line = hdlQueryClient() && CtrlPanel.client ? CtrlPanel.status : NULLHANDLE;
    if (line)
        SetPanelText(line, text ? text : "");
}

ULONG ControlPanelStatusBusy(void)
{
    return __atomic_load_n(&GroupDataWorkerBusy, __ATOMIC_ACQUIRE) > 0 ? 1 : 0;
}

TID ThreadProcessGroupData(GroupList *groupList, SubsTree *subsTree, LONG server, GroupDataRequestFlags flags)
{
    auto *request = static_cast<GroupDataRequest *>(std::calloc(1, sizeof(GroupDataRequest)));
    if (!request) {
        LogOut(LOG_ERROR, "[CTRLPAN] No memory for a group data request (flags 0x%lx)", (unsigned long)flags);
        if (subsTree)
            UnlockSubsData(subsTree);
        if (groupList)
            UnlockGroupsData(groupList);
        return 0;
    }
    request->flags = flags;
    request->server = server;
    request->groupList = groupList;
    request->subsTree = subsTree;
    g_workersRunning++;
    TID tid = StartThread(65536, ProcessGroupDataThread, request);
    if (tid == (TID)-1 || tid == 0) {
        /* The lists handed over must not stay locked for ever. */
        LogOut(LOG_ERROR, "[CTRLPAN] The group data thread could not be started (flags 0x%lx)", (unsigned long)flags);
        if (subsTree)
            UnlockSubsData(subsTree);
        if (groupList)
            UnlockGroupsData(groupList);
        std::free(request);
        g_workersRunning--;
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(g_workerTidsLock);
        g_workerTids.push_back(tid);
    }
    return tid;
}

void ProcessGroupDataThread(void *arg)
{
    auto *request = static_cast<GroupDataRequest *>(arg);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 500);
    /* Counted, not set: two workers may run at once, and the line stays theirs until both end.
     * Read by the status texts of every thread. */
    __atomic_fetch_add(&GroupDataWorkerBusy, 1, __ATOMIC_ACQ_REL);
    const ULONG flags = request->flags;
    GroupList *list = request->groupList;
    SubsTree *tree = request->subsTree;
    if (flags & GDR_LOCK_GROUPS)
        list = TakeLock<GroupList>(LockGroupsData, "Waiting for groups data to unlock...");
    if (flags & GDR_LOCK_SUBS)
        tree = TakeLock<SubsTree>(LockSubsData, "Waiting for subscribed groups data to unlock...");

    if ((flags & GDR_SAVE_GROUPS) && list) {
        SetControlPanelStatus("Saving Group Data...");
        SaveGroupsFile(list, GROUP_LIST_FILE);
    }
    if ((flags & GDR_SAVE_SUBS) && tree) {
        SetControlPanelStatus("Saving Subscribed Group Data...");
        SaveSubsFile(tree, SUBS_FILE);
    }
    if ((flags & GDR_BUILD_ALL) && list && hdlQueryAllTree()) {
        SetControlPanelStatus("Building All Groups Tree...");
        RecordGroupListServer(12007, (LONG)CurrentServer);
        FillGroupTree(hdlQueryAllTree(), list, (LONG)CurrentServer, 0);
    }
    if ((flags & GDR_BUILD_NEW) && list && hdlQueryNewTree()) {
        SetControlPanelStatus("Building New Groups Tree...");
        RecordGroupListServer(12006, (LONG)CurrentServer);
        FillGroupTree(hdlQueryNewTree(), list, (LONG)CurrentServer, 1);
    }
    if ((flags & GDR_BUILD_SUBS) && tree && hdlQuerySubsTree()) {
        SetControlPanelStatus("Building Subscription Groups Tree...");
        BuildSubscribedTree(tree);
    }
    if ((flags & GDR_AUTO_NEW_HEADERS) && tree) {
        SetControlPanelStatus("Automatically retrieving new headers...");
        QueueNewHeadersForAllGroups(tree, 0);
    }
    if ((flags & GDR_NEW_HEADERS) && tree) {
        SetControlPanelStatus("Retrieving new headers...");
        QueueNewHeadersForAllGroups(tree, 1);
    }
    if ((flags & GDR_ALL_HEADERS) && tree) {
        SetControlPanelStatus("Retrieving all headers...");
        QueueAllHeadersForAllGroups(tree);
    }
    if ((flags & GDR_CATCH_UP) && tree) {
        SetControlPanelStatus("Catching up on all groups...");
        QueueCatchUpForAllGroups(tree);
    }
    if ((flags & GDR_ALL_BODIES) && tree) {
        SetControlPanelStatus("Retrieving all bodies...");
        QueueBodiesForAllGroups(tree);
    }
    if (flags & GDR_LOAD_QUEUE) {
        SetControlPanelStatus("Loading queued processes...");
        ProcessMgrLoad();
    }
    if (flags & GDR_DISCONNECT)
        Disconnect(request->server);
    if (flags & GDR_CONNECT)
        Connect(request->server);
    if (flags & GDR_SAVE_QUEUE) {
        SetControlPanelStatus("Saving process manager...");
        ProcessMgrSave(0);
    }

    __atomic_fetch_sub(&GroupDataWorkerBusy, 1, __ATOMIC_ACQ_REL);
    UpdateMainTaskStatus();
    RefreshGroupTaskStates();
    if (tree)
        UnlockSubsData(tree);
    if (list)
        UnlockGroupsData(list);
    std::free(request);
    if (hmq)
        WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    g_workersRunning--;
}

LONG GroupDataWorkersRunning(void)
{
    return g_workersRunning.load();
}

BOOL WaitGroupDataThreads(ULONG ms)
{
    for (ULONG waited = 0;; waited += 10) {
        std::vector<TID> started;
        {
            std::lock_guard<std::mutex> g(g_workerTidsLock);
            started.swap(g_workerTids);
        }
        if (g_workersRunning.load() == 0) {
            /* Each of these counted itself in before it was listed and out as its last step, so
             * every one has passed that step: the joins return at once. */
            for (TID tid : started)
                DosWaitThread(&tid, DCWW_WAIT);
            return TRUE;
        }
        {
            std::lock_guard<std::mutex> g(g_workerTidsLock);
            g_workerTids.insert(g_workerTids.end(), started.begin(), started.end());
        }
        if (waited >= ms)
            return FALSE;
        DosSleep(10);
    }
}

void QueueNewHeadersForAllGroups(SubsTree *tree, ULONG all)
{
    QueueForAllGroups(tree, all ? Walk::NewHeaders : Walk::NewHeadersAuto);
}

void QueueAllHeadersForAllGroups(SubsTree *tree) { QueueForAllGroups(tree, Walk::AllHeaders); }
void QueueCatchUpForAllGroups(SubsTree *tree) { QueueForAllGroups(tree, Walk::CatchUp); }
void QueueBodiesForAllGroups(SubsTree *tree) { QueueForAllGroups(tree, Walk::Bodies); }

ULONG ScanGroupTaskState(const char *key)
{
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state || !key)
        return TASK_STATE_NONE;
    TaskManagerLock lock;
    for (const ConnectionSlot &slot : state->slots)
        if (SlotInUse(&slot) && TaskNamesGroupState(slot.current, key))
            return TASK_STATE_RUNNING;
    for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s) {
        if (!Configured(s))
            continue;
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t = state->head[s][k]; t; t = t->next)
                if (TaskNamesGroupState(t, key))
                    return TASK_STATE_QUEUED;
    }
    return TASK_STATE_NONE;
}

ULONG QueryGroupTaskState(const char *key)
{
    if (!key || !*key)
        return 0;
    /* An entry's key is written only when the entry is claimed, under the claim lock, so it is
     * compared under that lock too (the icon timer frees entries without it: a freed entry can
     * be claimed for another group at any time). The task queues are scanned outside it. */
    bool cached = false;
    {
        std::lock_guard<std::mutex> claim(g_claimLock);
        cached = CachedEntry(key) != nullptr;
    }
    GroupItemEntry *entry = cached ? nullptr : FindGroupEntry(key);
    if (!cached && !entry)
        return 0;
    UCHAR s = (UCHAR)ScanGroupTaskState(key);
    std::lock_guard<std::mutex> claim(g_claimLock);
    if (GroupTaskStateEntry *e = CachedEntry(key)) {
        __atomic_store_n(&e->state, s, __ATOMIC_RELAXED);
        return s;
    }
    if (!entry)
        return s; /* freed meanwhile: the next lookup claims it again */
    for (GroupTaskStateEntry &e : GroupTaskStates)
        if (!__atomic_load_n(&e.inUse, __ATOMIC_ACQUIRE)) {
            std::snprintf(e.key, sizeof e.key, "%s", key);
            e.generation++;
            __atomic_store_n(&e.state, s, __ATOMIC_RELAXED);
            __atomic_store_n(&e.item, entry->item, __ATOMIC_RELAXED);
            __atomic_store_n(&e.inUse, 1, __ATOMIC_RELEASE);
            return s;
        }
    return s; /* the cache is full: the group is not cached */
}

void RecheckGroupTaskStates(void)
{
    for (GroupTaskStateEntry &e : GroupTaskStates) {
        if (!__atomic_load_n(&e.inUse, __ATOMIC_ACQUIRE))
            continue;
        char key[sizeof e.key];
        ULONG generation = 0;
        {
            std::lock_guard<std::mutex> claim(g_claimLock);
            if (!__atomic_load_n(&e.inUse, __ATOMIC_ACQUIRE))
                continue;
            std::memcpy(key, e.key, sizeof key);
            generation = e.generation;
        }
        key[sizeof key - 1] = 0;
        /* The connections and the group data thread rescan at once; the icons follow on the
         * next tick. An entry claimed for another group meanwhile keeps its own state. */
        UCHAR s = (UCHAR)ScanGroupTaskState(key);
        std::lock_guard<std::mutex> claim(g_claimLock);
        if (e.generation == generation)
            __atomic_store_n(&e.state, s, __ATOMIC_RELAXED);
    }
}

void RefreshGroupTaskStates(void)
{
    ProcessManagerState *state = QueryProcessManagerState();
    if (!state)
        return;
    TaskManagerLock lock;
    char key[INDEX_KEY_SIZE + 1];
    for (const ConnectionSlot &slot : state->slots)
        if (SlotInUse(&slot))
            if (const char *k = TaskGroupKey(slot.current, key, sizeof key))
                QueryGroupTaskState(k);
    for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s) {
        if (!Configured(s))
            continue;
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t = state->head[s][k]; t; t = t->next)
                if (const char *g = TaskGroupKey(t, key, sizeof key))
                    QueryGroupTaskState(g);
    }
}

}  // extern "C"

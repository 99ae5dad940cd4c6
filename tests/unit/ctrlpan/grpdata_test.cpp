/* The group data worker: its steps and their order, the lists it takes and hands back, the tasks
 * its walks queue, connecting and disconnecting, and the task-state cache. */
#include "cpbtest.h"

#include "artwnd/artwnd.h"
#include "ctrlpan/cpcmd.h"

#include <atomic>
#include <thread>

namespace {

std::vector<std::string> Queued(LONG server, LONG kind)
{
    std::vector<std::string> out;
    for (TaskRecord *t = QueryProcessManagerState()->head[server][kind]; t; t = t->next)
        out.push_back(std::to_string(t->command) + " " +
                      (t->param ? std::string(static_cast<const char *>(t->param) + 1) : std::string()));
    return out;
}

}  // namespace

class WorkerTest : public CpbTest {};

TEST_F(WorkerTest, NoStepsOnlyClearsTheBusyFlagAndHandsNothingBack)
{
    RunWorker(nullptr, nullptr, 0, 0);
    EXPECT_EQ(GroupDataWorkerBusy, 0);
    EXPECT_EQ(ControlPanelStatusBusy(), 0u);
}

TEST_F(WorkerTest, TheShutdownCanWaitForAWorkerThatWaitsForALock)
{
    SubsTree *t = nullptr;
    ASSERT_TRUE(LockSubsData(&t, nullptr));
    TID tid = ThreadProcessGroupData(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_SAVE_SUBS);
    ASSERT_NE(tid, 0u);
    workers_.push_back(tid);
    EXPECT_EQ(GroupDataWorkersRunning(), 1);
    EXPECT_FALSE(WaitGroupDataThreads(50));
    UnlockSubsData(t); /* handed to the waiting worker, which saves and releases it */
    EXPECT_TRUE(WaitGroupDataThreads(10000));
    EXPECT_TRUE(std::filesystem::exists("SUBS.DAT"));
}

TEST_F(WorkerTest, AHandedOverTreeIsSavedAndReleasedOnceByTheWorker)
{
    SubsTree *t = nullptr;
    ASSERT_TRUE(LockSubsData(&t, nullptr));
    ASSERT_NE(AddSubsNode(t, nullptr, "Reading", 3, NODE_BOOK), nullptr);
    TID tid = ThreadProcessGroupData(nullptr, t, 0, GDR_SAVE_SUBS);
    ASSERT_NE(tid, 0u);
    workers_.push_back(tid);
    WaitWorkers();
    EXPECT_TRUE(std::filesystem::exists("SUBS.DAT"));
    /* Released exactly once: the lock is free now and a second holder gets it alone. */
    SubsTree *again = nullptr;
    ASSERT_TRUE(LockSubsData(&again, nullptr));
    SubsTree *third = nullptr;
    EXPECT_FALSE(LockSubsData(&third, nullptr));
    UnlockSubsData(again);
}

TEST_F(WorkerTest, TheQueueingWalksRunInTheirFixedOrder)
{
    Subscribe("alt.one", 0);
    Subscribe("alt.two", 1);
    RunWorker(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_ALL_BODIES | GDR_CATCH_UP | GDR_ALL_HEADERS);
    EXPECT_EQ(Queued(0, KIND_ARTICLE), (std::vector<std::string>{"211 alt.one", "16004 alt.one", "500 alt.one"}));
    EXPECT_EQ(Queued(1, KIND_ARTICLE), (std::vector<std::string>{"211 alt.two", "16004 alt.two", "500 alt.two"}));
}

TEST_F(WorkerTest, AutomaticNewHeadersFollowTheModeThatApplies)
{
    Subscribe("alt.defaults", 0);
    Subscribe("alt.own", 0);
    Globals.autoHeaders = 3; /* manually only */
    GroupHeaderData *d = nullptr;
    HMTX busy = 0;
    ASSERT_TRUE(LockHeaderData(&d, 1, Key(1, "alt.own").c_str(), &busy, __LINE__, __FILE__));
    d->info.settingsUseDefaults = 0;
    d->info.headerRetrieval = 0; /* on program start */
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(LockHeaderData(&d, 1, Key(1, "alt.defaults").c_str(), &busy, __LINE__, __FILE__));
    d->info.settingsUseDefaults = 1;
    UnlockHeaderData(d, __LINE__, __FILE__);
    RunWorker(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_AUTO_NEW_HEADERS);
    EXPECT_EQ(Queued(0, KIND_ARTICLE), (std::vector<std::string>{"213 alt.own"}));
    RunWorker(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_NEW_HEADERS);
    EXPECT_EQ(Queued(0, KIND_ARTICLE), (std::vector<std::string>{"213 alt.own", "213 alt.defaults"}));
}

TEST_F(WorkerTest, ConnectingEveryServerWithEmptyQueuesOnlyMarksThemOnline)
{
    RunWorker(nullptr, nullptr, -1, GDR_CONNECT);
    EXPECT_EQ(ServerOnline[0], 1u);
    EXPECT_EQ(ServerOnline[1], 1u);
    EXPECT_EQ(ServerOnline[MAIL_SERVER_SLOT], 1u);
    EXPECT_EQ(ServerOnline[2], 0u);
    EXPECT_EQ(QueryConnectionsInUse(), 0);
    RunWorker(nullptr, nullptr, 1, GDR_DISCONNECT);
    EXPECT_EQ(ServerOnline[0], 1u);
    EXPECT_EQ(ServerOnline[1], 0u);
}

TEST_F(WorkerTest, TheTaskStateOfAGroupFollowsItsTasks)
{
    Subscribe("alt.one", 0);
    Subscribe("alt.two", 0);
    if (!ArticleIcons()->queued[0])
        InitArticleWnd(hab_); /* the task pictures the rows show */
    ASSERT_NE(ArticleIcons()->queued[0], 0u);
    CreateSubscriptionsView();
    ShowInPanel(12005);
    WaitWorkers();
    const std::string one = Key(1, "alt.one");
    EXPECT_EQ(QueryGroupTaskState(one.c_str()), (ULONG)TASK_STATE_NONE);
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(one.c_str()), (ULONG)one.size() + 1, 0), 1u);
    EXPECT_EQ(QueryGroupTaskState(one.c_str()), (ULONG)TASK_STATE_QUEUED);
    int cached = 0;
    for (const GroupTaskStateEntry &e : GroupTaskStates)
        if (e.inUse && one == e.key) {
            cached++;
            EXPECT_EQ(e.item, FindGroupEntry(one.c_str())->item);
        }
    EXPECT_EQ(cached, 1);
    /* A group without a row is answered 0 and not cached. */
    EXPECT_EQ(QueryGroupTaskState(Key(9, "alt.nowhere").c_str()), 0u);
    for (const GroupTaskStateEntry &e : GroupTaskStates)
        EXPECT_FALSE(e.inUse && Key(9, "alt.nowhere") == e.key);
    /* A rebuild empties the cache and refills it from the queued tasks. */
    RunWorker(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_BUILD_SUBS);
    cached = 0;
    for (const GroupTaskStateEntry &e : GroupTaskStates)
        if (e.inUse)
            cached += one == e.key && e.state == TASK_STATE_QUEUED ? 1 : 100;
    EXPECT_EQ(cached, 1);
    /* The group's row shows the queued picture. */
    GroupItemEntry *entry = FindGroupEntry(one.c_str());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->item, nullptr);
    const auto *row = reinterpret_cast<const SubsRowData *>(entry->item->data);
    EXPECT_EQ(row->taskBitmap, ArticleIcons()->queued[0]);
    EXPECT_EQ(row->taskMask, ArticleIcons()->queued[1]);
}

/* The connections recheck the cached states while the cache's entries are freed (by a rebuild, by
 * the icon timer) and claimed for other groups: a recheck never gives an entry the state of the
 * group it held before, so a group with a queued task always reads queued. */
TEST_F(WorkerTest, ARecheckDuringClaimsAndFreesKeepsEachEntryItsOwnGroupsState)
{
    Subscribe("alt.idle", 0);
    Subscribe("alt.queued", 0);
    CreateSubscriptionsView();
    ShowInPanel(12005);
    WaitWorkers();
    const std::string idle = Key(1, "alt.idle"), queued = Key(1, "alt.queued");
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(queued.c_str()), (ULONG)queued.size() + 1, 0), 1u);
    auto freeAll = [] {
        for (GroupTaskStateEntry &e : GroupTaskStates)
            __atomic_store_n(&e.inUse, 0, __ATOMIC_RELEASE);
    };
    std::atomic<bool> stop{false};
    std::thread recheck([&] {
        while (!stop.load())
            RecheckGroupTaskStates();
    });
    int wrong = 0;
    for (int i = 0; i < 2000 && !wrong; ++i) {
        EXPECT_EQ(QueryGroupTaskState(idle.c_str()), (ULONG)TASK_STATE_NONE);
        freeAll();
        EXPECT_EQ(QueryGroupTaskState(queued.c_str()), (ULONG)TASK_STATE_QUEUED);
        for (const GroupTaskStateEntry &e : GroupTaskStates)
            if (__atomic_load_n(&e.inUse, __ATOMIC_ACQUIRE) &&
                __atomic_load_n(&e.state, __ATOMIC_RELAXED) != TASK_STATE_QUEUED)
                wrong++;
        freeAll();
    }
    stop = true;
    recheck.join();
    EXPECT_EQ(wrong, 0);
}

/* Connection slots and the hand-over of tasks: taking the next task, handing it back done or not
 * done, killing and stopping, the clean-up of posts, the offline latch and going offline when
 * every queue is empty. */
#include "pcsmgrtest.h"
#include "nntp/connection.h"
#include "postq/postqueue.h"

#include <atomic>

#include "dynalloc/mutex.h"
#include <thread>

namespace {
const std::string G1 = std::string("\x01") + "comp.lang.c";

/* A work area that counts its clean-ups. */
struct CountingWork {
    TaskWork head;
    int *releases;
    int *finishes;
};
void ReleaseCounting(TaskWork *w)
{
    auto *c = reinterpret_cast<CountingWork *>(w);
    ++*c->releases;
    delete c;
}
void FinishCounting(TaskWork *w) { ++*reinterpret_cast<CountingWork *>(w)->finishes; }
TaskWork *NewWork(int *releases, int *finishes)
{
    auto *c = new CountingWork{};
    c->head.release = ReleaseCounting;
    c->head.finish = FinishCounting;
    c->head.requested = -1;
    c->releases = releases;
    c->finishes = finishes;
    return &c->head;
}

LONG QueuePost(const char *file, const std::string &key)
{
    char list[1][255] = {};
    std::strcpy(list[0], "comp.lang.c");
    StoredTime when{1, 2, 3, 4, 5, 124, 0, 0, 0};
    return EnqueuePost(file, "Subject here", "me@example.org", &when, 12, POST_KIND_NEWS, key.c_str(), list, 1, "");
}
}  // namespace

class SlotTest : public PcsTest {
public:
    /* A connected, idle slot of server 0 and the kind (as its connect thread leaves it). */
    ConnectionSlot *Connected(LONG kind, LONG server = 0)
    {
        ConnectionSlot *slot = AllocConnectionSlot(State(), server, kind);
        if (slot)
            ProcessMgrReady(slot, 0);
        return slot;
    }
    /* The next task, taken as the worker takes it (the task manager makes it the slot's current
     * task under its mutex). */
    static TaskRecord *Take(ConnectionSlot *slot) { return GetNextTask(slot); }
};

TEST_F(SlotTest, AnIdleConnectionWaitsAndTakesATaskQueuedLater)
{
    ConnectionSlot *slot = Connected(KIND_ARTICLE);
    ASSERT_NE(slot, nullptr);
    /* Ready with no task: only marked idle, its next event posted. */
    EXPECT_EQ(FlagBits(&slot->flags) & (CONN_READY | CONN_READY2), (ULONG)(CONN_READY | CONN_READY2));
    EXPECT_EQ(DosWaitEventSem(slot->nextEvent, 0), (APIRET)NO_ERROR);
    std::atomic<TaskRecord *> got{nullptr};
    std::thread worker([&] { got = Take(slot); });
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    EXPECT_TRUE(WaitUntil([&] { return got.load() != nullptr; }));
    worker.join();
    ASSERT_NE(got.load(), nullptr);
    EXPECT_EQ(got.load()->command, 211);
    EXPECT_TRUE(got.load()->flags & TASK_TAKEN);
    EXPECT_FALSE(FlagBits(&slot->flags) & CONN_READY);
    EXPECT_EQ(CountServerTasks(0, KIND_ARTICLE), 1u); /* running counts too */
    EXPECT_EQ(QueuedTasks(0, KIND_ARTICLE).size(), 0u);
    ProcessMgrReady(slot, 1);
    EXPECT_EQ(CountServerTasks(0, KIND_ARTICLE), 0u);
    FreeConnectionSlot(slot);
    EXPECT_EQ(OpenConnections(), 0);
}

TEST_F(SlotTest, CloseWhenDoneEndsAConnectionWhoseQueueIsEmpty)
{
    Servers[0].closeWhenDone[KIND_MISC] = 1;
    ConnectionSlot *slot = Connected(KIND_MISC);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Take(slot), nullptr);
    EXPECT_TRUE(FlagBits(&slot->flags) & CONN_KILL);
    FreeConnectionSlot(slot);
}

TEST_F(SlotTest, AKilledConnectionGetsNoMoreTasks)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ConnectionSlot *slot = Connected(KIND_ARTICLE);
    KillConnection(slot);
    EXPECT_EQ(Take(slot), nullptr);
    EXPECT_EQ(QueuedTasks(0, KIND_ARTICLE).size(), 1u);
    FreeConnectionSlot(slot);
}

TEST_F(SlotTest, ReadyReleasesTheTaskAndItsWorkAreaAfterFinishing)
{
    int releases = 0, finishes = 0;
    RealGroupWindow window(G1);
    ASSERT_TRUE(window.IsOpen());
    ArticleRequest req = Request(G1, {5, 6}, 0);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &req, sizeof req, 0), 1u);
    ConnectionSlot *slot = Connected(KIND_ARTICLE);
    TaskRecord *task = Take(slot);
    ASSERT_NE(task, nullptr);
    task->work = NewWork(&releases, &finishes);
    LONG index = task->poolIndex;
    window.RecordMessages(WM_ARTICLEQUEUED, WM_ARTICLEUNQUEUED);
    /* The worker finishes first: the work area is still there for it. */
    FinishTask(task);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(releases, 0);
    /* The group's window hears that both articles are done and no longer queued, in that order. */
    auto notes = window.Notes();
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].msg, (ULONG)WM_RETRIEVALDONE);
    EXPECT_EQ(notes[0].number, 5u);
    EXPECT_EQ(notes[1].msg, (ULONG)WM_ARTICLEUNQUEUED);
    EXPECT_EQ(notes[2].msg, (ULONG)WM_RETRIEVALDONE);
    EXPECT_EQ(notes[3].msg, (ULONG)WM_ARTICLEUNQUEUED);
    EXPECT_EQ(notes[3].number, 6u);
    ProcessMgrReady(slot, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(slot->current, nullptr);
    EXPECT_EQ(State()->poolInUse[index], 0u);
    FreeConnectionSlot(slot);
}

TEST_F(SlotTest, ARecordAFinishedTaskGivesBackServesTheNextCommandInAFullPool)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ConnectionSlot *slot = Connected(KIND_ARTICLE);
    TaskRecord *task = Take(slot);
    ASSERT_NE(task, nullptr);
    LONG index = task->poolIndex;
    std::vector<TaskRecord *> rest;
    while (TaskRecord *t = AllocTaskRecord(State()))
        rest.push_back(t);
    EXPECT_EQ(AddGroupTask(211, 0, std::string("\x01") + "alt.test"), 0u) << "the pool is full";
    ProcessMgrReady(slot, 1);
    TaskRecord *again = AllocTaskRecord(State());
    ASSERT_NE(again, nullptr) << "the finished task's record is free again";
    EXPECT_EQ(again->poolIndex, index);
    EXPECT_EQ(AllocTaskRecord(State()), nullptr);
    rest.push_back(again);
    for (TaskRecord *t : rest)
        RemoveTask(State(), t);
    FreeConnectionSlot(slot);
}

TEST_F(SlotTest, ARequeuedTaskReleasesItsWorkAreaAndLeadsItsQueue)
{
    int releases = 0, finishes = 0;
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "second")), 1u);
    ConnectionSlot *slot = Connected(KIND_ARTICLE);
    TaskRecord *task = Take(slot);
    ASSERT_NE(task, nullptr);
    task->work = NewWork(&releases, &finishes);
    task->flags |= TASK_STOPPED;
    slot->current = nullptr;
    RequeueTask(State(), task);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(task->work, nullptr);
    EXPECT_EQ(task->flags, 0u);
    EXPECT_EQ(Keys(0, KIND_ARTICLE), (std::vector<std::string>{"comp.lang.c", "second"}));
    /* A post's progress record is kept and zeroed. */
    auto post = PostParam(9, "p");
    ASSERT_EQ(ProcessMgrAddCommand(600, 0, post.data(), POST_TASK_PARAM_SIZE, 0), 1u);
    ConnectionSlot *poster = Connected(KIND_POST);
    TaskRecord *p = Take(poster);
    ASSERT_NE(p, nullptr);
    auto *progress = static_cast<PostProgress *>(p->work);
    progress->size = 5000;
    progress->sent = 2048;
    poster->current = nullptr;
    RequeueTask(State(), p);
    EXPECT_EQ(p->work, progress);
    EXPECT_EQ(progress->size, 0);
    EXPECT_EQ(progress->sent, 0);
    FreeConnectionSlot(slot);
    FreeConnectionSlot(poster);
}

TEST_F(SlotTest, KillingARunningTaskOpensAReplacementOnAnOnlineServerOnly)
{
    for (ULONG online : {1u, 0u}) {
        ServerOnline[0] = online;
        ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
        ConnectionSlot *slot = Connected(KIND_ARTICLE);
        TaskRecord *task = Take(slot);
        ASSERT_NE(task, nullptr);
        ULONG before = OpenedConnections(0, KIND_ARTICLE);
        KillTask(State(), task, slot);
        EXPECT_TRUE(FlagBits(&slot->flags) & CONN_KILL);
        EXPECT_EQ(OpenedConnections(0, KIND_ARTICLE), before + online);
        /* The task itself is ended by its worker. */
        EXPECT_EQ(slot->current, task);
        EXPECT_EQ(DosWaitEventSem(slot->workEvent, 0), (APIRET)NO_ERROR);
        ProcessMgrReady(slot, 1);
        FreeConnectionSlot(slot);
    }
}

TEST_F(SlotTest, PostsAreDeletedWhenKilledOrSentButKeptWhenStopped)
{
    std::string key = Key(1, "comp.lang.c");
    struct Case {
        const char *what;
        bool running, stopped;
        bool kept;
    } cases[] = {{"killed while queued", false, false, false},
                 {"sent", true, false, false},
                 {"stopped while sending", true, true, true}};
    for (const Case &c : cases) {
        ResetPostQueue();
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
        WriteBytes("POSTQ/00000001.PQ", {'m'});
        LONG slotIndex = QueuePost("00000001.PQ", key);
        ASSERT_EQ(slotIndex, 0) << c.what;
        ConnectionSlot *running = nullptr;
        TaskRecord *task = FindPostTask(State(), slotIndex, &running);
        ASSERT_NE(task, nullptr) << c.what;
        ConnectionSlot *slot = nullptr;
        if (!c.running)
            KillTask(State(), task, nullptr);
        else {
            slot = Connected(KIND_POST);
            ASSERT_EQ(Take(slot), task) << c.what;
            if (c.stopped)
                StopConnection(State(), slot);
            FinishTask(task);
            ProcessMgrReady(slot, 1);
            FreeConnectionSlot(slot);
        }
        EXPECT_EQ(std::filesystem::exists("POSTQ/00000001.PQ"), c.kept) << c.what;
        EXPECT_EQ(QueryPostQueueEntry(0)->inUse, c.kept ? 1 : 0) << c.what;
        EXPECT_EQ(U32(ReadBytes(POST_QUEUE_FILE), 0), c.kept ? 1u : 0u) << c.what;
        EXPECT_EQ(FindPostTask(State(), slotIndex, &running), nullptr) << c.what;
    }
}

// A mail task names its post-queue slot where the post queue writes it into the 16003 record.
TEST_F(SlotTest, AMailTaskIsFoundByThePostQueueSlotItsRecordNames)
{
    PostQueueEntry entry{};
    std::strcpy(entry.file, "00000002.PQ");
    std::strcpy(entry.subject, "Minutes");
    entry.count = 1;
    std::strcpy(entry.recipients[0], "ann@example.org");
    std::vector<BYTE> mail(MAIL_TASK_PARAM_SIZE, 0);
    BuildMailTaskParams(&entry, 7, mail.data());
    ASSERT_EQ(ProcessMgrAddCommand(16003, 14, mail.data(), MAIL_TASK_PARAM_SIZE, 0), 1u);
    ConnectionSlot *running = nullptr;
    TaskRecord *task = FindPostTask(State(), 7, &running);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->command, 16003);
    EXPECT_EQ(FindPostTask(State(), 4, &running), nullptr);
}

TEST_F(SlotTest, OnlyTheFirstOfSeveralFailuresReportsTheServerError)
{
    ServerOnline[0] = ServerOnline[3] = 1;
    /* The control panel's Servers pane shows each server going offline. */
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    EXPECT_EQ(RealControlPanel::ServerShownOnline(3), 1);
    EXPECT_EQ(RealControlPanel::ServerShownOnline(0), 1);
    EXPECT_EQ(SetServerOffline(3), 1u);
    EXPECT_EQ(RealControlPanel::ServerShownOnline(3), 0);
    EXPECT_EQ(ServerOnline[3], 0u);
    EXPECT_EQ(SetServerOffline(3), 0u);
    ClearServerErrorLatch();
    /* Two connections failing together: one of them reports. */
    std::atomic<int> first{0}, ended{0};
    std::thread a([&] { first += (int)SetServerOffline(0); ended++; });
    std::thread b([&] { first += (int)SetServerOffline(0); ended++; });
    /* They refresh the panel's menus, which this thread owns: its messages flow meanwhile. */
    EXPECT_TRUE(panel.PumpUntil([&] { return ended.load() == 2; }, 60));
    a.join();
    b.join();
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(ServerOnline[0], 0u);
    EXPECT_EQ(RealControlPanel::ServerShownOnline(0), 0);
    ClearServerErrorLatch();
}

TEST_F(SlotTest, TheLastFinishedTaskTakesEveryServerOfflineWhenAsked)
{
    Globals.offlineWhenEmpty = 1;
    Globals.offlineDelay = 0;
    struct Case {
        bool otherQueued;
        bool disconnect;
    } cases[] = {{true, false}, {false, true}};
    for (const Case &c : cases) {
        /* The mail server is online: only a disconnection of every server takes it offline. */
        ServerOnline[MAIL_SERVER_SLOT] = 1;
        ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
        if (c.otherQueued) {
            ASSERT_EQ(AddGroupTask(211, 3, G1), 1u);
        }
        ConnectionSlot *slot = Connected(KIND_ARTICLE);
        ASSERT_NE(Take(slot), nullptr);
        ProcessMgrReady(slot, 1);
        /* The group data thread ends every server's connections and takes them offline. */
        EXPECT_TRUE(WaitGroupDataThreads(60000));
        EXPECT_EQ(ServerOnline[MAIL_SERVER_SLOT] == 0, c.disconnect) << c.otherQueued;
        EXPECT_EQ((FlagBits(&slot->flags) & CONN_KILL) != 0, c.disconnect) << c.otherQueued;
        FreeConnectionSlot(slot);
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
    }
    Globals.offlineWhenEmpty = 0;
}

TEST_F(SlotTest, AFiftyFirstConnectionIsRefusedWithAnError)
{
    std::vector<ConnectionSlot *> slots;
    for (int i = 0; i < MAX_CONNECTIONS; ++i) {
        slots.push_back(AllocConnectionSlot(State(), 0, KIND_ARTICLE));
        ASSERT_NE(slots.back(), nullptr);
    }
    EXPECT_EQ(OpenConnections(), MAX_CONNECTIONS);
    EXPECT_EQ(AllocConnectionSlot(State(), 0, KIND_ARTICLE), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("Connections > 50!"), std::string::npos);
    for (ConnectionSlot *s : slots)
        FreeConnectionSlot(s);
    EXPECT_EQ(OpenConnections(), 0);
}

// A running task killed from the Queue Manager (under the task manager's mutex) while every
// connection is in use: its replacement finds no free slot, and the "Connections > 50" box waits
// until the mutex is let go (a box shown while holding it stops a debug build: a window's thread
// may be waiting for that mutex, and would wait for ever).
TEST_F(SlotTest, ARunningTaskKilledWhileEveryConnectionIsInUseShowsTheFullBoxOnceTheQueueIsLetGo)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ConnectionSlot *slot = Connected(KIND_ARTICLE);
    TaskRecord *task = Take(slot);
    ASSERT_NE(task, nullptr);
    std::vector<ConnectionSlot *> others;
    while (OpenConnections() < MAX_CONNECTIONS) {
        others.push_back(AllocConnectionSlot(State(), 0, KIND_BINARY));
        ASSERT_NE(others.back(), nullptr);
    }
    ServerOnline[0] = 1;
    RecordedBoxes().clear();
    const size_t shownWhileHeld = UnderTaskManager([&] {
        KillTask(State(), task, slot);
        return RecordedBoxes().size();
    });
    ServerOnline[0] = 0;
    EXPECT_EQ(shownWhileHeld, 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("Connections > 50!"), std::string::npos);
    EXPECT_TRUE(FlagBits(&slot->flags) & CONN_KILL);
    ProcessMgrReady(slot, 1);
    FreeConnectionSlot(slot);
    for (ConnectionSlot *s : others)
        FreeConnectionSlot(s);
    EXPECT_EQ(OpenConnections(), 0);
}

TEST_F(SlotTest, AWorkerHoldingThePostQueueReportsItsStatusWhileTheQueueIsLocked)
{
    /* The sender files a sent post under the post queue's lock and reports its wait; the main
     * thread kills queued posts under the task manager's lock and then takes the post queue's.
     * The report must not wait for the task manager's lock. */
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ConnectionSlot *slot = Connected(KIND_ARTICLE);
    ASSERT_NE(Take(slot), nullptr);
    ASSERT_EQ(MUTEX_REQUEST(State()->mutex), 1u);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        HMTX queue = PostQueueMutex();
        ULONG got = MUTEX_REQUEST(queue);
        SetRunningTaskStatus(slot, "Waiting for sent header data to unlock...");
        if (got)
            MUTEX_RELEASE(queue);
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 5.0));
    MUTEX_RELEASE(State()->mutex);
    worker.join();
    ProcessMgrReady(slot, 1);
    FreeConnectionSlot(slot);
}

/* A failure of one connection takes its server offline (SetServerOffline); another connection of
 * that server, of another kind, sits idle on a socket the server may have closed. While the server
 * is offline no task of it starts: the idle connection ends instead of taking the next task of its
 * kind, and the task waits in its queue. Taken online again before that task comes, the
 * connection serves it (ended, it would leave the task with no connection). */
TEST_F(SlotTest, AnIdleConnectionOfAServerTakenOfflineByAFailureTakesNoTaskUntilItIsOnlineAgain)
{
    UseGreetingServer();
    Servers[0].maxConnections[KIND_BINARY] = 1;
    for (bool onlineAgain : {false, true}) {
        SCOPED_TRACE(onlineAgain ? "online again" : "still offline");
        SetServerOnline(0, 1);
        ASSERT_NE(StartServerConnection(0, nullptr, 0, KIND_BINARY), 0u);
        ASSERT_TRUE(WaitUntil([&] {
            return UnderTaskManager([&] {
                for (auto &s : State()->slots)
                    if (SlotInUse(&s) && s.server == 0)
                        return (FlagBits(&s.flags) & CONN_READY) && !s.current;
                return false;
            });
        }, 30));
        ASSERT_EQ(SetServerOffline(0), 1u); /* as the failing connection does */
        ClearServerErrorLatch();
        if (onlineAgain)
            SetServerOnline(0, 1);
        ArticleRequest decode = Request(G1, {7}, 1); /* a binary task */
        ASSERT_EQ(ProcessMgrAddCommand(501, 0, &decode, sizeof decode, 0), 1u);
        /* Either the connection ends, or it takes the task. */
        auto taken = [&] { return UnderTaskManager([&] { return State()->head[0][KIND_BINARY] == nullptr; }); };
        EXPECT_TRUE(WaitUntil([&] { return OpenedConnections(0, -1) == 0 || taken(); }, 30));
        EXPECT_EQ(taken(), onlineAgain);
        EXPECT_EQ(OpenedConnections(0, -1), onlineAgain ? 1u : 0u);
        SetServerOnline(0, 0);
        UnderTaskManager([&] { /* ended: the next case starts from nothing */
            for (auto &s : State()->slots)
                if (SlotInUse(&s))
                    KillConnection(&s);
            for (TaskRecord *t = State()->head[0][KIND_BINARY]; t; t = State()->head[0][KIND_BINARY])
                KillTask(State(), t, nullptr);
            return 0;
        });
        ASSERT_TRUE(WaitUntil([&] { return OpenedConnections(0, -1) == 0; }, 30));
    }
}

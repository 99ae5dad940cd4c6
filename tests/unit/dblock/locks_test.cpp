/* The lock table under several threads, the hand-over locks and LockedWait. */
#include "support/storefixture.h"

#include "dblock/filters.h"
#include "dblock/grouplist.h"
#include "dynalloc/mutex.h"
#include "resid.h"
#include "support/wait.h"

#include <pm/dlg.h>
#include <pm/win.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

TEST_F(StoreTest, BusyGroupIsReportedWithItsMutexAndStillReachableWithoutLock)
{
    std::string key = Key(1, "alt.busy");
    GroupHeaderData *mine = Lock(key);
    ASSERT_NE(mine, nullptr);
    ULONG result = 9, peek = 9;
    GroupHeaderData *seen = nullptr, *peeked = nullptr;
    HMTX mutex = NULLHANDLE;
    std::thread([&] {
        result = LockHeaderData(&seen, 1, key.c_str(), &mutex, 42, "other.cpp");
        peek = LockHeaderData(&peeked, 0, key.c_str(), nullptr, 43, "other.cpp");
    }).join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(seen, mine);
    EXPECT_EQ(mutex, mine->mutex);
    EXPECT_EQ(peek, 1u);
    EXPECT_EQ(peeked, mine);
    UnlockHeaderData(mine, __LINE__, __FILE__);
}

/* A thread that holds a group may be midway through changing its info (a recount on a job's thread):
 * others read the info as it was last unlocked, the holder reads its own changes. */
TEST_F(StoreTest, GroupInfoOfAHeldGroupIsTheOneLastUnlocked)
{
    std::string key = Key(1, "alt.recounting");
    GroupHeaderData *d = Lock(key);
    ASSERT_NE(d, nullptr);
    d->info.unreadCount = 7;
    d->info.headerCount = 9;
    UnlockHeaderData(d, __LINE__, __FILE__);

    std::atomic<int> stage{0};
    GroupInfo holderView;
    std::memset(&holderView, 0, sizeof holderView);
    std::thread holder([&] {
        GroupHeaderData *h = Lock(key);
        h->info.unreadCount = 3; /* the recount has got this far */
        QueryGroupInfo(key.c_str(), &holderView);
        stage = 1;
        stage.notify_all();
        stage.wait(1);
        h->info.headerCount = 4;
        UnlockHeaderData(h, __LINE__, __FILE__);
    });
    ASSERT_TRUE(WaitUntil([&] { return stage.load() == 1; }));
    GroupInfo seen;
    std::memset(&seen, 0, sizeof seen);
    EXPECT_EQ(QueryGroupInfo(key.c_str(), &seen), 1u);
    EXPECT_EQ(seen.unreadCount, 7);
    EXPECT_EQ(seen.headerCount, 9u);
    stage = 2;
    stage.notify_all();
    holder.join();
    EXPECT_EQ(holderView.unreadCount, 3);
    QueryGroupInfo(key.c_str(), &seen);
    EXPECT_EQ(seen.unreadCount, 3);
    EXPECT_EQ(seen.headerCount, 4u);
}

/* Waits the semaphore monitor lists. A waiter appears there while it probes the busy group (with
 * the table locked) and again once it has given up the table and waits on the group's own mutex;
 * either way the other group's lock must come through, if need be once the probe is over. */
static LONG MonitoredWaits()
{
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    HWND h, list = NULLHANDLE;
    while ((h = WinGetNextWindow(e)) != NULLHANDLE)
        if (WinWindowFromID(h, DID_SEMMON_LIST))
            list = WinWindowFromID(h, DID_SEMMON_LIST);
    WinEndEnumWindows(e);
    return list ? LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0)) : -1;
}

TEST_F(StoreTest, WaitersForABusyGroupDoNotHoldUpOtherGroups)
{
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    auto dispatchUntil = [&](const std::function<bool()> &done) {
        return WaitUntil([&] {
            QMSG q;
            while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            return done();
        });
    };
    SemMonitorOpen();
    ASSERT_EQ(MonitoredWaits(), 0);
    std::string busy = Key(1, "alt.held"), other = Key(1, "alt.free");
    GroupHeaderData *held = Lock(busy);
    std::atomic<int> waiterGotIt{0};
    std::thread waiter([&] {
        GroupHeaderData *d = nullptr;
        if (LockHeaderDataWait(&d, busy.c_str(), __LINE__, __FILE__)) {
            waiterGotIt = 1;
            UnlockHeaderData(d, __LINE__, __FILE__);
        }
    });
    ASSERT_TRUE(dispatchUntil([] { return MonitoredWaits() >= 1; }));
    /* The waiter is blocked on the group's mutex, not on the table's. */
    std::atomic<int> otherLocked{0};
    std::thread locker([&] {
        GroupHeaderData *d = nullptr;
        if (LockHeaderData(&d, 1, other.c_str(), nullptr, __LINE__, __FILE__)) {
            otherLocked = 1;
            UnlockHeaderData(d, __LINE__, __FILE__);
        }
    });
    /* (Dispatching meanwhile: a thread that blocks on any mutex tells the monitor, on this thread.) */
    EXPECT_TRUE(dispatchUntil([&] { return otherLocked.load() == 1; }));
    EXPECT_EQ(waiterGotIt.load(), 0);
    UnlockHeaderData(held, __LINE__, __FILE__);
    EXPECT_TRUE(dispatchUntil([&] { return waiterGotIt.load() == 1; }));
    waiter.join();
    locker.join();
    EXPECT_EQ(waiterGotIt.load(), 1);
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    HWND h;
    while ((h = WinGetNextWindow(e)) != NULLHANDLE)
        if (WinWindowFromID(h, DID_SEMMON_LIST))
            WinSendMsg(h, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    WinEndEnumWindows(e);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

TEST_F(StoreTest, HandOverLockServesWaitersInTheOrderTheyAsked)
{
    ASSERT_EQ(LockGlobalFilters(nullptr), 1u);
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> threads;
    std::atomic<int> queued{0};
    for (int i = 1; i <= 3; i++) {
        threads.emplace_back([&, i] {
            HEV ev = NULLHANDLE;
            if (LockGlobalFilters(&ev)) {
                order.push_back(-i);
                UnlockGlobalFilters();
                return;
            }
            queued++;
            DosWaitEventSem(ev, SEM_INDEFINITE_WAIT);
            DosCloseEventSem(ev);
            {
                std::lock_guard<std::mutex> g(m);
                order.push_back(i);
            }
            UnlockGlobalFilters();
        });
        ASSERT_TRUE(WaitUntil([&] { return queued.load() >= i; }));
    }
    HEV none = 1;
    EXPECT_EQ(LockGlobalFilters(nullptr), 0u); /* busy, nothing queued */
    EXPECT_EQ(LockGlobalFilters(&none) == 0 && none != NULLHANDLE, true);
    /* That last one is queued behind the three; take it over at the end. */
    UnlockGlobalFilters();
    for (auto &t : threads)
        t.join();
    DosWaitEventSem(none, SEM_INDEFINITE_WAIT);
    DosCloseEventSem(none);
    UnlockGlobalFilters();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(LockGlobalFilters(nullptr), 1u); /* free again */
    UnlockGlobalFilters();
}

TEST_F(StoreTest, GroupListLockLoadsOnceAndReportsTheListWhenBusy)
{
    GroupList gl;
    std::memset(&gl, 0, sizeof gl);
    gl.entries = static_cast<GroupListEntry **>(calloc(4, sizeof(GroupListEntry *)));
    DynHeapInitFixed(&gl.heap, GROUP_LIST_ENTRY_SIZE);
    AddGroupListEntry(&gl, "alt.one", 0, 1);
    ASSERT_EQ(SaveGroupsFile(&gl, GROUP_LIST_FILE), 1);
    DynHeapDestroy(&gl.heap);
    free(gl.entries);

    GroupList *list = nullptr;
    ASSERT_EQ(LockGroupsData(&list, nullptr), 1u);
    EXPECT_EQ(list->count, 1);
    GroupList *busyList = nullptr;
    ULONG busy = 9;
    std::thread([&] { busy = LockGroupsData(&busyList, nullptr); }).join();
    EXPECT_EQ(busy, 0u);
    EXPECT_EQ(busyList, list);
    AddGroupListEntry(list, "alt.two", 0, 1); /* in memory only */
    UnlockGroupsData(list);
    ASSERT_EQ(LockGroupsData(&list, nullptr), 1u);
    EXPECT_EQ(list->count, 2); /* not read again */
    UnlockGroupsData(list);
}

/* What the scripted user saw in dialog 50 before pressing its button. */
static char DialogGroup[256], DialogOperation[128];
static void ReadLockedDialog(HWND dlg, PVOID)
{
    WinQueryDlgItemText(dlg, DID_LOCKED_GROUP, sizeof DialogGroup, DialogGroup);
    WinQueryDlgItemText(dlg, DID_LOCKED_OPERATION, sizeof DialogOperation, DialogOperation);
}

class LockedWaitTest : public StoreTest {
public:
    void SetUp() override
    {
        StoreTest::SetUp();
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinScriptReset();
        DialogGroup[0] = DialogOperation[0] = 0;
    }
    void TearDown() override
    {
        WinScriptReset();
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        StoreTest::TearDown();
    }
    /* Holds the group's lock on another thread until released. */
    void Hold(const std::string &key)
    {
        holder = std::thread([this, key] {
            GroupHeaderData *d = Lock(key);
            mutex = d->mutex;
            release.wait(0);
            UnlockHeaderData(d, __LINE__, __FILE__);
        });
        ASSERT_TRUE(WaitUntil([this] { return mutex.load() != NULLHANDLE; }));
    }
    void Release()
    {
        Let();
        holder.join();
    }
    /* Lets the holder go. */
    void Let()
    {
        release = 1;
        release.notify_all();
    }
    HAB hab = 0;
    HMQ hmq = 0;
    std::thread holder;
    std::atomic<int> release{0};
    std::atomic<HMTX> mutex{NULLHANDLE};
};

TEST_F(LockedWaitTest, DialogComesAfterPollingAndTheUserCancels)
{
    std::string key = Key(1, "alt.wait");
    Hold(key);
    const SCRIPTACTION cancel[] = {{SCRIPT_PRESS, DID_CANCEL, nullptr}};
    ASSERT_TRUE(WinScriptDialog(DLG_HEADERLOCKED, nullptr, 1, cancel, ReadLockedDialog, nullptr, 1));
    EXPECT_EQ(LockedWait(key.c_str(), "Delete all headers", mutex.load()), 0u);
    EXPECT_STREQ(DialogGroup, "alt.wait");
    EXPECT_STREQ(DialogOperation, "Delete all headers");
    Release();
    /* Free now: obtained at once, and no dialog (an unanswered one would be counted). */
    ULONG unanswered = WinScriptQueryUnanswered(nullptr, 0);
    EXPECT_EQ(LockedWait(key.c_str(), "Delete all headers", mutex.load()), 1u);
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), unanswered);
    MutexRelease(mutex.load(), __FILE__, __LINE__);
}

TEST_F(LockedWaitTest, DialogClosesByItselfWhenTheLockIsFreed)
{
    std::string key = Key(1, "alt.freed");
    Hold(key);
    /* Nobody presses anything: the holder lets go while the dialog polls. */
    static LockedWaitTest *self;
    self = this;
    ASSERT_TRUE(WinScriptDialog(DLG_HEADERLOCKED, nullptr, 0, nullptr,
                                [](HWND, PVOID) { self->Let(); }, nullptr, 1));
    WinScriptSetUnanswered(SCRIPT_UNANSWERED_WAIT);
    EXPECT_EQ(LockedWait(key.c_str(), "Mark all read", mutex.load()), 1u);
    WinScriptSetUnanswered(SCRIPT_UNANSWERED_DEFAULT);
    holder.join();
    MutexRelease(mutex.load(), __FILE__, __LINE__);
}

TEST(LockedWaitClock, ElapsedTimeIsRightAcrossAWrapOfTheLowWord)
{
    struct Case {
        QWORD start, now;
        unsigned long long elapsed;
    } cases[] = {
        {{1000, 0}, {2500, 0}, 1500},                           /* no wrap */
        {{0xFFFFFF00u, 0}, {0x00000100u, 1}, 0x200},            /* the low word wraps: 512 ticks */
        {{0xFFF00000u, 7}, {0x0016E35Fu, 8}, 0x26E35F},         /* 2.5 s of microseconds across a wrap */
        {{5, 3}, {5, 3}, 0},                                    /* no time */
        {{10, 1}, {5, 1}, 0},                                   /* a clock that went back gives no time */
    };
    for (const Case &c : cases)
        EXPECT_EQ(LockedWaitElapsed(&c.start, &c.now), c.elapsed)
            << std::hex << c.start.ulHi << ":" << c.start.ulLo << " -> " << c.now.ulHi << ":" << c.now.ulLo;
}

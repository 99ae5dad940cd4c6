// The cross-thread rules of the window system: sends from other threads run on the owning
// thread and return its result; a thread handles what is sent to it while it waits in the
// window-system waits, while it sends, and inside modal loops; a send to a window whose
// thread has ended returns at once; stale handles are refused.
#include <atomic>
#include <mutex>

#include "../../../platform/win/winint.h"
#include "support/wait.h"
#include "support/winfixture.h"

// The thread id the way the kernel numbers threads, through a public call.
static TID pmkern_tid_dummy() {
    PTIB ptib;
    PPIB ppib;
    DosGetInfoBlocks(&ptib, &ppib);
    return ptib->tib_ptib2->tib2_ultid;
}

namespace {

constexpr ULONG WM_ASK = WM_USER + 1;
constexpr ULONG WM_PING = WM_USER + 2;

std::atomic<TID> g_procTid{0};
std::atomic<int> g_enableSeen{0};

MRESULT AnswerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_ASK:
        g_procTid = pmkern_tid_dummy();
        return (MRESULT)(uintptr_t)(LONGFROMMP(mp1) * 2);
    case WM_ENABLE:
        g_enableSeen++;
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

class CrossThread : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        WinRegisterClass(hab_, "Answer", AnswerProc, 0, 8);
        hwnd_ = WinCreateWindow(HWND_OBJECT, "Answer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(hwnd_, 0u);
    }
    void TearDown() override {
        WinDestroyWindow(hwnd_);
        WinTest::TearDown();
    }
    HWND hwnd_ = 0;
};

TEST_F(CrossThread, SendFromThreadWithoutQueueRunsOnOwnerAndReturnsItsResult) {
    Watchdog dog(20, "SendFromThreadWithoutQueue");
    TID mainTid = pmkern_tid_dummy();
    std::atomic<long> got{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        got = LONGFROMMR(WinSendMsg(hwnd_, WM_ASK, MPFROMLONG(21), nullptr));
        done = true;
        WinPostMsg(hwnd_, WM_NULL, nullptr, nullptr);
    });
    PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(got, 42);
    EXPECT_EQ(g_procTid, mainTid);
}

TEST_F(CrossThread, MainThreadWaitingForMutexWithWinRequestMutexSemHandlesSendOfMutexHolder) {
    Watchdog dog(20, "WinRequestMutexSem handles sends");
    HMTX mtx;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &mtx, 0, FALSE), NO_ERROR);
    HEV held;
    ASSERT_EQ(DosCreateEventSem(nullptr, &held, 0, FALSE), NO_ERROR);
    std::atomic<long> got{0};
    std::thread worker([&] {
        DosRequestMutexSem(mtx, SEM_INDEFINITE_WAIT);
        DosPostEventSem(held);
        // The main thread now waits for the mutex; without dispatching, this send never returns.
        got = LONGFROMMR(WinSendMsg(hwnd_, WM_ASK, MPFROMLONG(5), nullptr));
        DosReleaseMutexSem(mtx);
    });
    ASSERT_EQ(DosWaitEventSem(held, SEM_INDEFINITE_WAIT), NO_ERROR);
    EXPECT_EQ(WinRequestMutexSem(mtx, SEM_INDEFINITE_WAIT), NO_ERROR);
    DosReleaseMutexSem(mtx);
    worker.join();
    EXPECT_EQ(got, 10);
    DosCloseMutexSem(mtx);
    DosCloseEventSem(held);
}

TEST_F(CrossThread, WinWaitEventSemHandlesSendsWhileWaiting) {
    Watchdog dog(20, "WinWaitEventSem handles sends");
    HEV ev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &ev, 0, FALSE), NO_ERROR);
    std::atomic<long> got{0};
    std::thread worker([&] {
        got = LONGFROMMR(WinSendMsg(hwnd_, WM_ASK, MPFROMLONG(7), nullptr));
        DosPostEventSem(ev);
    });
    EXPECT_EQ(WinWaitEventSem(ev, SEM_INDEFINITE_WAIT), NO_ERROR);
    worker.join();
    EXPECT_EQ(got, 14);
    DosCloseEventSem(ev);
}

namespace {
HWND g_mainWnd = 0;
MRESULT PingBackProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The worker's window asks the main thread's window while the main thread is sending to it.
    if (msg == WM_PING) return (MRESULT)(uintptr_t)(1 + LONGFROMMR(WinSendMsg(g_mainWnd, WM_ASK, mp1, nullptr)));
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
}  // namespace

TEST_F(CrossThread, ThreadHandlesSendsToItselfWhileItSendsToAnother) {
    Watchdog dog(20, "nested cross-thread sends");
    g_mainWnd = hwnd_;
    std::atomic<HWND> workerWnd{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "PingBack", PingBackProc, 0, 0);
        workerWnd = WinCreateWindow(HWND_OBJECT, "PingBack", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 2, nullptr, nullptr);
        QMSG q;
        while (!stop && WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    while (!workerWnd) std::this_thread::yield();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(workerWnd, WM_PING, MPFROMLONG(20), nullptr)), 41);
    stop = true;
    WinPostMsg(workerWnd, WM_NULL, nullptr, nullptr);
    worker.join();
}

TEST_F(CrossThread, SendToWindowWhoseThreadHasEndedReturnsAtOnce) {
    Watchdog dog(20, "send to ended thread");
    HWND orphan = 0;
    std::thread worker([&] {
        HAB hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        orphan = WinCreateWindow(HWND_OBJECT, "Answer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 3, nullptr, nullptr);
        // The thread ends without destroying its window or its queue.
    });
    worker.join();
    ASSERT_NE(orphan, 0u);
    EXPECT_EQ(WinSendMsg(orphan, WM_ASK, MPFROMLONG(1), nullptr), nullptr);
    EXPECT_FALSE(WinIsWindow(hab_, orphan));
    EXPECT_FALSE(WinPostMsg(orphan, WM_ASK, nullptr, nullptr));
}

TEST_F(CrossThread, SendWaitingWhenOwnerThreadEndsIsReleased) {
    Watchdog dog(20, "pending send released at thread end");
    std::atomic<HWND> w{0};
    std::thread owner([&] {
        HAB hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        w = WinCreateWindow(HWND_OBJECT, "Answer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 4, nullptr, nullptr);
        // Never looks at its queue: waits until the send has reached it, then ends.
        EXPECT_TRUE(WaitUntil([] {
            std::lock_guard<std::mutex> lk(pmwin::Lock());
            return !pmwin::CurrentQueue()->sent.empty();
        }));
    });
    while (!w) std::this_thread::yield();
    std::thread sender([&] {
        EXPECT_EQ(WinSendMsg(w, WM_ASK, MPFROMLONG(1), nullptr), nullptr);
    });
    sender.join();
    owner.join();
}

TEST_F(CrossThread, WorkerRunsModalMessageBoxOwnedByMainThreadWindow) {
    Watchdog dog(30, "modal box on a worker");
    g_enableSeen = 0;
    HWND frame = WinCreateWindow(HWND_DESKTOP, "Answer", "Main", WS_VISIBLE, 10, 10, 200, 100, 0, HWND_TOP, 5, nullptr,
                                 nullptr);
    ASSERT_NE(frame, 0u);
    SCRIPTACTION press{SCRIPT_PRESS, MBID_NO, nullptr};
    WinScriptDialog(0, "Worker asks", 1, &press, nullptr, nullptr, 1);
    std::atomic<ULONG> answer{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        answer = WinMessageBox(HWND_DESKTOP, frame, "Go on?", "Worker asks", 0, MB_YESNO | MB_QUERY);
        WinDestroyMsgQueue(hmq);
        done = true;
        WinPostMsg(frame, WM_NULL, nullptr, nullptr);
    });
    PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer, (ULONG)MBID_NO);
    // The owner was disabled for the box and enabled again, by sends the main loop handled.
    EXPECT_EQ(g_enableSeen, 2);
    EXPECT_TRUE(WinIsWindowEnabled(frame));
    WinDestroyWindow(frame);
}

TEST_F(CrossThread, StaleAndDestroyedHandlesGetErrorResults) {
    HWND w = WinCreateWindow(HWND_OBJECT, "Answer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 6, nullptr, nullptr);
    ASSERT_TRUE(WinDestroyWindow(w));
    EXPECT_FALSE(WinIsWindow(hab_, w));
    EXPECT_EQ(WinSendMsg(w, WM_ASK, MPFROMLONG(1), nullptr), nullptr);
    EXPECT_FALSE(WinPostMsg(w, WM_ASK, nullptr, nullptr));
    EXPECT_FALSE(WinSetWindowPtr(w, 0, &w));
    EXPECT_EQ(WinQueryWindowPtr(w, 0), nullptr);
    EXPECT_FALSE(WinSetWindowPos(w, 0, 0, 0, 10, 10, SWP_SIZE));
    EXPECT_FALSE(WinDestroyWindow(w));
    EXPECT_EQ(WinQueryWindow(w, QW_PARENT), 0u);
    // A new window may reuse the slot, but never the handle.
    HWND again = WinCreateWindow(HWND_OBJECT, "Answer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 6, nullptr, nullptr);
    EXPECT_NE(again, w);
    EXPECT_FALSE(WinIsWindow(hab_, w));
    EXPECT_FALSE(WinIsWindow(hab_, 0xdeadbeef));
    EXPECT_EQ(WinSendMsg(0xdeadbeef, WM_ASK, nullptr, nullptr), nullptr);
    WinDestroyWindow(again);
}

// A mutex marked "no send" is one the window's thread may take: a thread that holds it and sends
// to that window would wait for a thread that waits for it. Debug builds end the program at the
// send (and at a modal loop run under it), before the deadlock can happen; a send to the thread's
// own window, a post, and a send after the release stay allowed.
#ifndef NDEBUG
TEST_F(CrossThread, ASendToAnotherThreadsWindowWhileHoldingANoSendMutexEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HMTX mtx;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &mtx, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosSetMutexSemNoSend(mtx, TRUE), NO_ERROR);
    auto sendFromWorker = [&](bool holding) {
        std::atomic<long> got{0};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            if (holding) DosRequestMutexSem(mtx, SEM_INDEFINITE_WAIT);
            got = LONGFROMMR(WinSendMsg(hwnd_, WM_ASK, MPFROMLONG(4), nullptr));
            if (holding) DosReleaseMutexSem(mtx);
            done = true;
            WinPostMsg(hwnd_, WM_NULL, nullptr, nullptr);
        });
        PumpUntil([&] { return done.load(); });
        worker.join();
        return got.load();
    };
    EXPECT_EQ(sendFromWorker(false), 8);
    EXPECT_DEATH(sendFromWorker(true), "message sent to another thread's window .*while holding mutex");

    // Its own window, a post, a plain mutex: allowed.
    ASSERT_EQ(DosRequestMutexSem(mtx, SEM_INDEFINITE_WAIT), NO_ERROR);
    EXPECT_EQ(DosQueryNoSendMutex(), mtx);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwnd_, WM_ASK, MPFROMLONG(3), nullptr)), 6);
    EXPECT_TRUE(WinPostMsg(hwnd_, WM_NULL, nullptr, nullptr));
    EXPECT_EQ(DosSetMutexSemNoSend(mtx, FALSE), ERROR_SEM_BUSY); // not while someone holds it
    EXPECT_DEATH(DosCheckNoSendMutex("a modal loop", 0), "a modal loop");
    ASSERT_EQ(DosReleaseMutexSem(mtx), NO_ERROR);
    EXPECT_EQ(DosQueryNoSendMutex(), 0u);
    HMTX plain;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &plain, 0, FALSE), NO_ERROR);
    std::atomic<long> got{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        DosRequestMutexSem(plain, SEM_INDEFINITE_WAIT);
        got = LONGFROMMR(WinSendMsg(hwnd_, WM_ASK, MPFROMLONG(1), nullptr));
        DosReleaseMutexSem(plain);
        done = true;
        WinPostMsg(hwnd_, WM_NULL, nullptr, nullptr);
    });
    PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(got, 2);
    DosCloseMutexSem(plain);
    DosCloseMutexSem(mtx);
}
#endif

// The main thread's dispatching wait: its windows keep working while a worker holds the lock.
#include <gtest/gtest.h>
#include <pm/win.h>

#include <atomic>
#include <thread>

#include "dynalloc/mutex.h"
#include "support/wait.h"

namespace {

std::atomic<int> g_handled{0};
constexpr ULONG WM_PING = WM_USER + 1;

MRESULT PingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PING) {
        ++g_handled;
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Somebody owns the mutex.
bool Held(HMTX hmtx) {
    PID pid = 0;
    TID tid = 0;
    ULONG count = 0;
    return DosQueryMutexSem(hmtx, &pid, &tid, &count) == NO_ERROR && count != 0;
}

class DispatchingWait : public ::testing::Test {
  protected:
    void SetUp() override {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "PingClass", PingProc, 0, sizeof(void *)));
        hwnd = WinCreateWindow(HWND_OBJECT, "PingClass", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(hwnd, NULLHANDLE);
        ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), (APIRET)NO_ERROR);
        g_handled = 0;
    }
    void TearDown() override {
        DosCloseMutexSem(hmtx);
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwnd = 0;
    HMTX hmtx = 0;
};

TEST_F(DispatchingWait, PostedMessagesAreHandledWhileTheLockIsBusy) {
    std::atomic<bool> held{false};
    std::thread worker([&] {
        DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
        held = true;
        WinPostMsg(hwnd, WM_PING, 0, 0);
        // Release only once the main thread has handled the message it is waiting beside.
        for (int i = 0; i < 5000 && g_handled.load() == 0; ++i) DosSleep(1);
        DosReleaseMutexSem(hmtx);
    });
    while (!held.load()) DosSleep(1);
    EXPECT_EQ(MutexRequestDispatching(hwnd, hmtx), 1u);
    EXPECT_EQ(g_handled.load(), 1);
    EXPECT_EQ(MutexRequestDispatching(hwnd, hmtx), 0u); // already ours
    DosReleaseMutexSem(hmtx);
    worker.join();
}

TEST_F(DispatchingWait, QuitWhileWaitingEndsTheProcess) {
    EXPECT_EXIT(
        {
            std::thread([&] { DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT); DosSleep(100000); }).detach();
            // The dispatching wait must find the lock busy: wait until the thread holds it.
            WaitUntil([&] { return Held(hmtx); });
            WinPostQueueMsg(hmq, WM_QUIT, 0, 0);
            MutexRequestDispatching(hwnd, hmtx);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

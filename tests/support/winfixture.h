// Shared pieces of the window-system tests: a watchdog that fails a test that would hang, a
// fixture that gives the main thread a message queue, and a pump that runs the loop until a
// condition holds.
#ifndef TESTS_SUPPORT_WINFIXTURE_H
#define TESTS_SUPPORT_WINFIXTURE_H

#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

// Ends the whole test program with a message when a test runs longer than it may: a test of
// the cross-thread rules that deadlocks then fails instead of hanging the run.
class Watchdog {
  public:
    explicit Watchdog(int seconds, const char *what) : what_(what) {
        thread_ = std::thread([this, seconds] {
            std::unique_lock lk(m_);
            if (!cv_.wait_for(lk, std::chrono::seconds(seconds), [this] { return done_; })) {
                std::fprintf(stderr, "WATCHDOG: \"%s\" did not finish (deadlock?)\n", what_);
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lk(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    const char *what_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

class WinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_NE(hmq_, 0u);
        WinScriptReset();
    }
    void TearDown() override {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    // Runs the message loop until done() or the queue has nothing more (when idleStop).
    void PumpUntil(const std::function<bool()> &done) {
        QMSG q;
        while (!done()) {
            if (!WinGetMsg(hab_, &q, 0, 0, 0)) break;
            WinDispatchMsg(hab_, &q);
        }
    }
    void PumpPending() {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

// Position, size and state of a window.
inline SWP WindowPos(HWND hwnd) {
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    return swp;
}

// A standard frame (title bar, sizing border, system menu, minimize and maximize) on the desktop.
inline HWND MakeStdFrame() {
    ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER | FCF_SYSMENU | FCF_MINMAX;
    HWND client = NULLHANDLE;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Frame", 0, NULLHANDLE, 0, &client);
    EXPECT_NE(frame, NULLHANDLE);
    return frame;
}

#endif

// The semaphore monitor shows each blocked wait while it lasts; and the list helpers on a real
// list box.
#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/win.h>

#include <atomic>
#include <string>
#include <thread>

#include "dynalloc/mutex.h"
#include "hdl/ctlhelp.h"
#include "resid.h"

namespace {

// Drives the semaphore monitor and the list and spin button helpers on real windows owned by the
// test's thread. For the monitor, one thread holds a mutex while a second blocks on it, and the
// blocked wait must appear as a row and vanish once it ends. The test thread keeps dispatching
// messages through PumpUntil meanwhile, because a window can answer other threads only while its
// own thread handles messages.
class Monitor : public ::testing::Test {
  protected:
    void SetUp() override {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
    }
    void TearDown() override {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    // Dispatches this thread's messages until the condition holds (or a generous limit).
    template <typename F> bool PumpUntil(F done) {
        // Up to 5000 rounds with a sleep of at least 1 ms, so about five seconds or more. The
        // condition is tested after the queue is drained, and a timeout returns false instead of
        // hanging the test.
        for (int i = 0; i < 5000; ++i) {
            QMSG qmsg;
            while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
            if (done()) return true;
            DosSleep(1);
        }
        return false;
    }
    HAB hab = 0;
    HMQ hmq = 0;
};

// Looks for the monitor by its title among the desktop's children and gives NULLHANDLE when it is
// not open. The loop runs on after a match so that the enumeration is ended in one place.
HWND FindMonitor() {
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    HWND found = NULLHANDLE, h;
    while ((h = WinGetNextWindow(e)) != NULLHANDLE) {
        char title[64] = "";
        WinQueryWindowText(h, sizeof title, title);
        if (std::string(title) == "Semaphore Status") found = h;
    }
    WinEndEnumWindows(e);
    return found;
}

TEST_F(Monitor, BlockedWaitIsListedWhileItLasts) {
    SemMonitorOpen();
    HWND dialog = FindMonitor();
    ASSERT_NE(dialog, NULLHANDLE);
    HWND list = WinWindowFromID(dialog, DID_SEMMON_LIST);
    auto count = [&] { return LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0)); };

    HMTX m;
    DosCreateMutexSem(nullptr, &m, 0, FALSE);
    // The mutex is created unowned and taken here, so the waiter is sure to block. A mutex belongs
    // to its thread, so this thread must also release it.
    ASSERT_EQ(MutexRequest(m, "holder.cpp", 1), 1u);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        if (MutexRequest(m, "waiter.cpp", 42)) {
            got = true;
            MutexRelease(m, "waiter.cpp", 43);
        }
    });
    // The waiter starts in its own time, so the row is waited for rather than expected at once.
    ASSERT_TRUE(PumpUntil([&] { return count() == 1; }));
    char text[300] = "";
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof text), MPFROMP(text));
    EXPECT_NE(std::string(text).find("waiting on line 42 of waiter.cpp"), std::string::npos) << text;
    EXPECT_EQ(text[0], '[') << text; // "[waiter][owner] Semaphore ..."
    EXPECT_NE(std::string(text).find("] Semaphore "), std::string::npos) << text;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, 0, 0)), 1);

    MutexRelease(m, "holder.cpp", 2);
    // Pumping goes on until the waiter has the mutex and its row is gone. Joining first would stop
    // the dispatching while the waiter might still need it.
    ASSERT_TRUE(PumpUntil([&] { return got.load() && count() == 0; }));
    waiter.join();
    // Sent, not posted, so the command has been handled before the next line looks for the window.
    WinSendMsg(dialog, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    EXPECT_EQ(FindMonitor(), NULLHANDLE);
    DosCloseMutexSem(m);
}

TEST_F(Monitor, ClosedMonitorListsNothing) {
    // 255 is the answer while no monitor is open. The removal accepts it too, so a caller can pair
    // the two calls without asking whether the monitor exists.
    EXPECT_EQ(SemMonitorAddWaiter(1, "x.cpp", 1), 255u);
    SemMonitorRemoveWaiter(255); // nothing to do
}

TEST_F(Monitor, ListHelpersFindItemsByHandle) {
    HWND list = WinCreateWindow(HWND_OBJECT, WC_LISTBOX, "", 0, 0, 0, 100, 100, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(list, NULLHANDLE);
    EXPECT_EQ(ListSelectByHandle(list, 7), 0u); // empty
    EXPECT_EQ(ListInsertWithHandle(list, "first", 5), 0);
    // Handle 7 sits at index 1, so a helper that confused handles with positions would fail the
    // selection check below.
    EXPECT_EQ(ListInsertWithHandle(list, "second", 7), 1);
    EXPECT_EQ(ListSelectByHandle(list, 7), 1u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), 0)), 1);
    EXPECT_EQ(ListSelectByHandle(list, 99), 0u);
    WinDestroyWindow(list);
}

} // namespace

namespace {

TEST_F(Monitor, SpinHelpersReadTheValueTypedAndTheUpperLimit) {
    HWND dlg = WinCreateWindow(HWND_OBJECT, WC_FRAME, "", 0, 0, 0, 200, 100, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    HWND spin = WinCreateWindow(dlg, WC_SPINBUTTON, "", WS_VISIBLE | SPBS_MASTER | SPBS_NUMERICONLY, 10, 10, 80, 20, dlg,
                                HWND_TOP, 77, nullptr, nullptr);
    ASSERT_NE(spin, NULLHANDLE);
    // The upper limit comes first in this message: 255, then 1.
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(255), MPFROMLONG(1));
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(5), 0);
    EXPECT_EQ(SpinQueryValue(dlg, 77), 5);
    EXPECT_EQ(SpinQueryUpper(dlg, 77), 255);
    WinSetWindowText(spin, "42"); // typed text the spin button has not taken yet
    // Setting the window text bypasses SPBM_SETCURRENTVALUE, so the helper has to pick up the
    // typed 42 and not the 5 set earlier.
    EXPECT_EQ(SpinQueryValue(dlg, 77), 42);
    WinDestroyWindow(dlg);
}

} // namespace

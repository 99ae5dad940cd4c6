// The semaphore monitor shows each blocked wait while it lasts.
#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/win.h>

#include <atomic>
#include <string>
#include <thread>

#include "dynalloc/mutex.h"
#include "resid.h"
#include "support/wait.h"
#include "support/winfixture.h"

namespace {

// Checks that a semaphore wait appears in the monitor dialog's list box and goes away again when
// it ends. The dialog is found by its title on the desktop, and its list box is then questioned
// through LM_ messages for line count, text and item handle. One test blocks a real thread, one
// calls the add and remove functions itself, and one runs without a dialog. This thread created
// the dialog, so it has to keep dispatching while another thread waits; DispatchUntil does that
// between checks of its condition.
class Monitor : public WinTest {
  protected:
    // Dispatches this thread's messages until the condition holds (or a generous limit).
    template <typename F> bool DispatchUntil(F done) {
        return WaitUntil([&] {
            PumpPending();
            return done();
        });
    }
};

// Goes through all top-level windows and returns the last match. NULLHANDLE means no match, which
// the tests also use to prove that the dialog has closed.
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
    // This thread owns the mutex first, so the waiter below must block. The file name and line
    // passed to its request come back in the list text.
    ASSERT_EQ(MutexRequest(m, "holder.cpp", 1), 1u);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        if (MutexRequest(m, "waiter.cpp", 42)) {
            got = true;
            MutexRelease(m, "waiter.cpp", 43);
        }
    });
    ASSERT_TRUE(DispatchUntil([&] { return count() == 1; }));
    char text[300] = "";
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof text), MPFROMP(text));
    EXPECT_NE(std::string(text).find("waiting on line 42 of waiter.cpp"), std::string::npos) << text;
    EXPECT_EQ(text[0], '[') << text; // "[waiter][owner] Semaphore ..."
    EXPECT_NE(std::string(text).find("] Semaphore "), std::string::npos) << text;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, 0, 0)), 1);

    MutexRelease(m, "holder.cpp", 2);
    // Joining before this point would stop the dispatching while the waiter may still need it.
    ASSERT_TRUE(DispatchUntil([&] { return got.load() && count() == 0; }));
    waiter.join();
    WinSendMsg(dialog, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    EXPECT_EQ(FindMonitor(), NULLHANDLE);
    DosCloseMutexSem(m);
}

// A wait that ends while another is being added (its removal lands between the new line's
// insertion and the setting of its slot) must leave the new line with its own slot.
PFNWP g_listProc = nullptr;
// The slot to remove at the next insertion; 0 means nothing is armed.
ULONG g_removeOnInsert = 0;

MRESULT RemoveOnInsert(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The list box handles the message first, so the new line is already in the list when the
    // older one is removed.
    MRESULT r = g_listProc(hwnd, msg, mp1, mp2);
    if (msg == LM_INSERTITEM && g_removeOnInsert) {
        ULONG slot = g_removeOnInsert;
        // Disarmed before the removal, so it happens once and the test can tell from the 0 that it
        // ran.
        g_removeOnInsert = 0;
        SemMonitorRemoveWaiter(slot);
    }
    return r;
}

TEST_F(Monitor, RemovalDuringAnAddLeavesNoLineBehind) {
    SemMonitorOpen();
    HWND dialog = FindMonitor();
    ASSERT_NE(dialog, NULLHANDLE);
    HWND list = WinWindowFromID(dialog, DID_SEMMON_LIST);
    auto count = [&] { return LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0)); };

    ULONG first = SemMonitorAddWaiter(1, "first.cpp", 1);
    ASSERT_EQ(count(), 1);
    g_listProc = WinSubclassWindow(list, RemoveOnInsert);
    g_removeOnInsert = first;
    ULONG second = SemMonitorAddWaiter(2, "second.cpp", 2);
    EXPECT_EQ(g_removeOnInsert, 0u); // the removal did happen inside the add
    ASSERT_EQ(count(), 1);
    char text[300] = "";
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof text), MPFROMP(text));
    EXPECT_NE(std::string(text).find("second.cpp"), std::string::npos) << text;
    // If the new line went in at index 1, removing the first moves it to 0, and an index
    // remembered from the insertion would be stale.
    EXPECT_EQ((ULONG)LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, 0, 0)), second);

    SemMonitorRemoveWaiter(second);
    EXPECT_EQ(count(), 0);
    WinSubclassWindow(list, g_listProc);
    WinSendMsg(dialog, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    EXPECT_EQ(FindMonitor(), NULLHANDLE);
}

TEST_F(Monitor, ClosedMonitorListsNothing) {
    // With no dialog open the add returns 255 instead of a slot.
    EXPECT_EQ(SemMonitorAddWaiter(1, "x.cpp", 1), 255u);
    SemMonitorRemoveWaiter(255); // nothing to do
}

} // namespace

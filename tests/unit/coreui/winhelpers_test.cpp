// Core services that stand on the window system: handle cells, frame placements, centring and
// the send-message proxy thread.
#include <gtest/gtest.h>
#include <pm/kernel.h>
#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/mle.h>
#include <pm/win.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "browser/browser.h"
#include "hdl/hdl.h"
#include "msgbox/msgbox.h"
#include "profile/fonthelp.h"
#include "profile/layouts.h"
#include "support/tempdir.h"

namespace {

// Each test gets its own anchor block and message queue on a 1000 x 800 desktop, and the expected
// coordinates below depend on that size. Windows are not destroyed in TearDown, so each test
// destroys what it creates while the queue still exists.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WinSetDesktopSize(1000, 800);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
    }
    void TearDown() override {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    // EXPECT_NE rather than ASSERT_NE, because a fatal assertion cannot be used in a function that
    // returns a value; a failed creation is reported and the null handle goes back to the caller.
    HWND MakeFrame() {
        ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER | FCF_SYSMENU | FCF_MINMAX;
        HWND client = NULLHANDLE;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Frame", 0, NULLHANDLE, 0, &client);
        EXPECT_NE(frame, NULLHANDLE);
        return frame;
    }
    static SWP Pos(HWND hwnd) {
        SWP swp{};
        WinQueryWindowPos(hwnd, &swp);
        return swp;
    }
    HAB hab = 0;
    HMQ hmq = 0;
};

// The cells take bare numbers, so no window is needed. The refused 0 leaves the client at 77,
// while the address book cell accepts 0. The return values differ too: the client and frame
// setters give 1 for success, the others give back the value stored. The help instance query reads
// what hdlStoreHelp stored.
TEST(HandleCells, ClientCellRefusesZeroAndOthersKeepWhatTheyAreGiven) {
    EXPECT_EQ(hdlSetClient(77), 1u);
    EXPECT_EQ(hdlSetClient(0), 0u);
    EXPECT_EQ(hdlQueryClient(), 77u);
    EXPECT_EQ(hdlStoreHelp(12), 12u);
    EXPECT_EQ(hdlQueryHelp(), 12u);
    EXPECT_EQ(hdlQueryHelpInstance(), 12u);
    EXPECT_EQ(hdlSetDdeWindow(9), 9u);
    EXPECT_EQ(hdlSetAddressBook(0), 0u);
    EXPECT_EQ(hdlSetFrame(5), 1u);
    EXPECT_EQ(hdlQueryFrame(), 5u);
}

struct PlacementCase {
    const char *name;
    // Initialised in the order fl, cy, cx, y, x, the reverse of the expected columns: {0, 300,
    // 400, 100, 50} is a 400 x 300 window at (50, 100).
    StoredPlacement stored;
    // Selects the fallback when the stored rectangle is unusable. Mode 1 gives 600 x 480 centred,
    // so x = (1000 - 600) / 2 = 200 and y = (800 - 480) / 2 = 160. Modes 0 and 2 give 500 x 600
    // centred at (250, 100). Mode 7 has no fallback and the frame stays at zeros, yet the call
    // still succeeds.
    ULONG mode;
    LONG x, y, cx, cy; // expected
};

// On a 1000 x 800 desktop.
const PlacementCase kPlacements[] = {
    {"usable", {0, 300, 400, 100, 50, {}}, 0, 50, 100, 400, 300},
    {"partly off the left edge", {0, 300, 400, 100, -200, {}}, 1, -200, 100, 400, 300},
    {"one pixel too far left", {0, 300, 400, 100, -401, {}}, 1, 200, 160, 600, 480},
    {"beyond the right edge", {0, 300, 400, 100, 1010, {}}, 0, 250, 100, 500, 600},
    {"above the top", {0, 300, 400, 801, 10, {}}, 2, 250, 100, 500, 600},
    {"empty", {0, 0, 0, 0, 0, {}}, 0, 250, 100, 500, 600},
    {"empty in another mode", {0, 0, 0, 0, 0, {}}, 7, 0, 0, 0, 0},
};

// At x = -200 a 400 wide window still reaches 200 and is kept; at -401 its right edge is -1, so
// the fallback applies. y counts upwards from the bottom, so 801 lies above an 800 high desktop. A
// new frame for each case keeps one placement from showing up in the next.
TEST_F(WindowTest, StoredPlacementIsUsedOnlyWhenItOverlapsTheScreen) {
    for (const PlacementCase &c : kPlacements) {
        HWND frame = MakeFrame();
        ASSERT_TRUE(RestoreWindowPlacement(frame, &c.stored, c.mode, 1)) << c.name;
        SWP swp = Pos(frame);
        EXPECT_EQ(swp.x, c.x) << c.name;
        EXPECT_EQ(swp.y, c.y) << c.name;
        EXPECT_EQ(swp.cx, c.cx) << c.name;
        EXPECT_EQ(swp.cy, c.cy) << c.name;
        WinDestroyWindow(frame);
    }
}

TEST_F(WindowTest, MinimizedWindowKeepsItsRestoreRectangle) {
    HWND frame = MakeFrame();
    WinSetWindowPos(frame, HWND_TOP, 120, 140, 500, 350, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    // Without SWP_MOVE and SWP_SIZE the zeros are ignored, so the rectangle from the call before
    // remains the one to restore to.
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE);
    StoredPlacement saved;
    SaveWindowPlacement(frame, &saved);
    EXPECT_EQ(saved.fl, (ULONG)PLACEMENT_MINIMIZED);
    EXPECT_EQ(saved.x, 120);
    EXPECT_EQ(saved.y, 140);
    EXPECT_EQ(saved.cx, 500);
    EXPECT_EQ(saved.cy, 350);
    WinDestroyWindow(frame);

    HWND again = MakeFrame();
    ASSERT_TRUE(RestoreWindowPlacement(again, &saved, 1, 1));
    EXPECT_TRUE(Pos(again).fl & SWP_MINIMIZE);
    // The window comes back minimized, so only restoring it reveals whether the saved rectangle
    // was handed over as well.
    WinSetWindowPos(again, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE);
    SWP restored = Pos(again);
    EXPECT_EQ(restored.x, 120);
    EXPECT_EQ(restored.cx, 500);
    WinDestroyWindow(again);
}

TEST_F(WindowTest, GroupWindowPlacementGoesThroughTheProfile) {
    ScopedTempDir dir;
    HWND frame = MakeFrame();
    WinSetWindowPos(frame, HWND_TOP, 30, 40, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    ASSERT_TRUE(SaveGroupWindowPos(frame));
    HWND other = MakeFrame();
    WinSetWindowPos(other, HWND_TOP, 0, 0, 10, 10, SWP_MOVE | SWP_SIZE);
    ASSERT_TRUE(RestoreGroupWindowPos(other));
    SWP swp = Pos(other);
    EXPECT_EQ(swp.x, 30);
    EXPECT_EQ(swp.cy, 200);
    ULONG a = 0, b = 0;
    // Nothing has been written yet, so the query returns 0; after the write it returns 1 and fills
    // both values.
    EXPECT_EQ(QuerySplitterSettings(&a, &b), 0u);
    ASSERT_TRUE(WriteSplitterSettings(250, 3));
    EXPECT_EQ(QuerySplitterSettings(&a, &b), 1u);
    EXPECT_EQ(a, 250u);
    EXPECT_EQ(b, 3u);
    WinDestroyWindow(frame);
    WinDestroyWindow(other);
}

TEST_F(WindowTest, CenteredWindowStaysOnTheScreen) {
    HWND reference = MakeFrame();
    WinSetWindowPos(reference, HWND_TOP, 700, 500, 600, 500, SWP_MOVE | SWP_SIZE | SWP_SHOW); // partly off
    HWND box = MakeFrame();
    WinSetWindowPos(box, HWND_TOP, 0, 0, 300, 200, SWP_MOVE | SWP_SIZE);
    ASSERT_TRUE(CenterWindow(box, reference, 1));
    SWP swp = Pos(box);
    EXPECT_EQ(swp.x, 700);  // 700 + (600 - 300) / 2 = 850 would cross the right edge
    // 500 + (500 - 200) / 2 = 650 would put the top edge at 850, so y is pulled back to 800 - 200
    // = 600.
    EXPECT_EQ(swp.y, 600);
    // The box was placed without SWP_SHOW, so it is CenterWindow that made it visible.
    EXPECT_TRUE(swp.fl & SWP_SHOW);

    WinSetWindowPos(reference, HWND_TOP, 100, 100, 600, 500, SWP_MOVE | SWP_SIZE);
    ASSERT_TRUE(CenterWindow(box, reference, 0));
    swp = Pos(box);
    EXPECT_EQ(swp.x, 250);
    EXPECT_EQ(swp.y, 250);
    EXPECT_FALSE(CenterWindow(box, 0xdead, 0));
    WinDestroyWindow(box);
    WinDestroyWindow(reference);
}

std::atomic<TID> g_handlerThread{0};
// Returns the sum of both parameters, so a correct reply proves that they and the result survived
// the trip, and records which thread ran the handler.
MRESULT EchoProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 5) {
        PTIB tib;
        PPIB pib;
        DosGetInfoBlocks(&tib, &pib);
        g_handlerThread = tib->tib_ptib2->tib2_ultid;
        return MRFROMLONG(LONGFROMMP(mp1) + LONGFROMMP(mp2));
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(WindowTest, ProxyThreadDeliversASynchronousSend) {
    ASSERT_NE(InitQLSendMsgThread(), (TID)-1);
    ASSERT_TRUE(WinRegisterClass(hab, "Echo", EchoProc, 0, 0));
    HWND echo = WinCreateWindow(HWND_OBJECT, "Echo", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    // From the window's own thread: the proxy's send comes back while this thread waits.
    EXPECT_EQ(LONGFROMMR(SendMsgViaThread(echo, WM_USER + 5, MPFROMLONG(40), MPFROMLONG(2))), 42);
    PTIB tib;
    PPIB pib;
    DosGetInfoBlocks(&tib, &pib);
    // The handler must run on the thread that owns the window, not on the proxy.
    EXPECT_EQ(g_handlerThread.load(), tib->tib_ptib2->tib2_ultid);
    // From a worker without a queue, while this thread runs its message loop.
    std::atomic<LONG> fromWorker{0};
    // WM_QUIT is posted only after the reply has arrived, so the loop below cannot end before the
    // send is answered.
    std::thread worker([&] {
        fromWorker = LONGFROMMR(SendMsgViaThread(echo, WM_USER + 5, MPFROMLONG(1), MPFROMLONG(2)));
        WinPostQueueMsg(hmq, WM_QUIT, 0, 0);
    });
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    // Joining must follow the loop: the worker's send needs this thread to dispatch messages, and
    // waiting for it earlier would deadlock.
    worker.join();
    EXPECT_EQ(fromWorker.load(), 3);
    WinDestroyWindow(echo);
}

} // namespace

namespace {

TEST_F(WindowTest, EditorColoursAndFontComeFromTheSettings) {
    HWND frame = MakeFrame();
    HWND mle = WinCreateWindow(frame, WC_MLE, "", WS_VISIBLE, 0, 0, 200, 100, frame, HWND_TOP, 10, nullptr, nullptr);
    ASSERT_NE(mle, NULLHANDLE);
    SetEditorColors(mle, 0xFF0000, 0xFFFFFF);
    HPS hps = WinGetPS(mle);
    // The editor reports its colours as colour indices, so the RGB values are translated through
    // its own presentation space before comparing.
    LONG red = GpiQueryColorIndex(hps, 0, 0xFF0000);
    LONG white = GpiQueryColorIndex(hps, 0, 0xFFFFFF);
    WinReleasePS(hps);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTCOLOR, 0, 0)), red);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYBACKCOLOR, 0, 0)), white);

    FontSetting font{};
    std::strcpy(font.face, "Courier");
    font.pointSize = 10;
    BuildFontAttrs("Courier", 10, &font.fattrs);
    SetEditorFont(mle, &font);
    FATTRS got{};
    WinSendMsg(mle, MLM_QUERYFONT, MPFROMP(&got), 0);
    EXPECT_STREQ(got.szFacename, "Courier");
    WinDestroyWindow(frame);
}

} // namespace

#include "dblock/storehooks.h"

namespace {

int g_closes = 0;
// Counts WM_CLOSE and keeps it from the default procedure, so the window survives until the test
// destroys it.
MRESULT CountClosesProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CLOSE) {
        ++g_closes;
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(WindowTest, ClosingAllGroupWindowsPostsCloseToEachFrame) {
    WinRegisterClass(hab, "GroupClient", CountClosesProc, 0, 0);
    ULONG flags = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "GroupClient", "alt.test", 0, 0, 0, &client);
    ResetStoreFakes();
    // The faked store now reports this client as the open group window.
    StoreFake.window = client;
    g_closes = 0;
    CloseAllGroupWindows();
    EXPECT_EQ(g_closes, 0); // posted, not sent
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
    EXPECT_EQ(g_closes, 1);
    StoreFake.window = 0;
    CloseAllGroupWindows(); // no group window open: nothing
    WinDestroyWindow(frame);
}

} // namespace

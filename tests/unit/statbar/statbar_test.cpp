// The host's status bar: two panels laid out side by side, the status text set from another
// thread, and what it looks like.
#include <gtest/gtest.h>
#include <pm/win.h>

#include <cstring>
#include <thread>

#include "controls/statpanel.h"
#include "dynalloc/dynalloc.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "support/pictures.h"
#include "treeview/treeview.h"

namespace {

// Hosts a status bar as the client window of a real frame and checks where its panels lie, the
// text they hold and the painted picture. The memory pool is set up once for the whole program,
// while windows, message queue and task manager are made anew for each test. Tests change the
// shared server tables and connection slots directly, then call Pump so that queued messages reach
// the panels before anything is read.
class PoolEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { InitDynAlloc(); }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

class StatusBar : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        InitializeTreeView(hab_);
        InitPcsMgr();
        ProcessMgrCreate();
        // These tables are global and outlive a test: the picture test leaves server 0 marked as
        // defined, so each test starts by zeroing them.
        std::memset(Servers, 0, sizeof Servers);
        std::memset(ServerOnline, 0, sizeof ServerOnline);
        WinRegisterClass(hab_, "StatusBar", StatusbarWndProc, CS_SIZEREDRAW, 4);
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "StatusBar", "Status", 0, 0, 1, &bar_);
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, 560, 60, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        Pump();
    }
    void TearDown() override {
        ProcessMgrDestroy();
        WinDestroyWindow(frame_);
        DeInitControls();
        DeInitTreeView();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    // Empties the queue and returns; it peeks because a blocking read would hang the test once no
    // message is left.
    void Pump() {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
    }
    std::vector<HWND> Panels() {
        std::vector<HWND> out;
        HENUM e = WinBeginEnumWindows(bar_);
        for (HWND c; (c = WinGetNextWindow(e)) != NULLHANDLE;) out.push_back(c);
        WinEndEnumWindows(e);
        return out;
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0, bar_ = 0;
};

TEST_F(StatusBar, TwoPanelsSitSideBySide) {
    auto panels = Panels();
    ASSERT_EQ(panels.size(), 2u);
    RECTL bar;
    WinQueryWindowRect(bar_, &bar);
    std::vector<SWP> pos(2);
    for (int i = 0; i < 2; ++i) {
        WinQueryWindowPos(panels[i], &pos[i]);
        EXPECT_EQ(WinQueryWindowUShort(panels[i], QWS_ID), 3);
    }
    // The enumeration follows z-order, not screen position, so the pair is sorted to make pos[0]
    // the left panel.
    if (pos[0].x > pos[1].x) std::swap(pos[0], pos[1]);
    EXPECT_EQ(pos[0].x, 2);
    // With a bar 500 wide the left panel covers 2 to 250 and the right one 254 to 374, a gap of 4
    // between them and 126 left over.
    EXPECT_EQ(pos[0].cx, bar.xRight - 252);
    EXPECT_EQ(pos[1].x, bar.xRight - 246);
    EXPECT_EQ(pos[1].cx, 120);
    EXPECT_EQ(pos[0].cy, bar.yTop - 3);
}

TEST_F(StatusBar, TheStatusTextCanComeFromAnyThread) {
    // The window's own thread sits in join and dispatches nothing meanwhile, so SetStatusText must
    // return without waiting for it.
    std::thread worker([] { EXPECT_EQ(SetStatusText("Connected to news.example.org"), 1u); });
    worker.join();
    Pump();
    bool found = false;
    for (HWND p : Panels()) {
        auto *info = (BoxPanelInfo *)WinQueryWindowPtr(p, 0);
        if (info && std::strcmp(info->message, "Connected to news.example.org") == 0) found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(StatusBar, LooksLikeAStatusBar) {
    Servers[0].flags = SERVER_DEFINED;
    ServerOnline[0] = 1;
    /* Two connections open. */
    ConnectionSlot *a = AllocConnectionSlot(QueryProcessManagerState(), 0, KIND_ARTICLE);
    ConnectionSlot *b = AllocConnectionSlot(QueryProcessManagerState(), 0, KIND_BINARY);
    ASSERT_EQ(QueryConnectionsInUse(), 2);
    SetStatusText("Ready");
    Pump();
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "statusbar", 0.02));
    ServerOnline[0] = 0;
    FreeConnectionSlot(a);
    FreeConnectionSlot(b);
    // Requested only after the server is offline and both slots are freed, so that the repaint in
    // Pump shows the new state.
    InvalidateStatusPanels();
    Pump();
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "statusbar_offline", 0.02));
}

}  // namespace

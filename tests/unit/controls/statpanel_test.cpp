// Status panels: the connection text, the online state, texts handed over from worker threads
// (bounded and whole), the panel list, and clicks on the indicator.
#include "controlstest.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <pm/kernel.h>

#include "dynalloc/mutex.h"
#include "support/pictures.h"
#include "support/wait.h"

#include "controls/statpanel.h"
#include "profile/settings.h"
#include "pcsmgr/pcsmgr.h"
#include "ctrlpan/subs.h"

using namespace controlstest;

namespace {

class Panels : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        InitPcsMgr();
        ProcessMgrCreate();
        std::memset(Servers, 0, sizeof Servers);
        std::memset(ServerOnline, 0, sizeof ServerOnline);
        panel_ = WinCreateWindow(client_, BOX_CLASS, "", WS_VISIBLE, 0, 0, 400, 24, client_, HWND_TOP, 3, nullptr,
                                 nullptr);
    }
    void TearDown() override {
        // The control panel's group data workers the indicator asked for end first.
        EXPECT_TRUE(WaitGroupDataThreads(60000));
        ProcessMgrDestroy();
        ControlsTest::TearDown();
    }
    BoxPanelInfo *Info(HWND panel) { return (BoxPanelInfo *)WinQueryWindowPtr(panel, 0); }
    void Servers2(ULONG online0, ULONG online1) {
        Servers[0].flags = Servers[1].flags = SERVER_DEFINED;
        ServerOnline[0] = online0;
        ServerOnline[1] = online1;
    }
    void Press(LONG x, LONG y) {
        WinSendMsg(panel_, WM_BUTTON1DOWN, MPFROM2SHORT(x, y), 0);
        WinSendMsg(panel_, WM_BUTTON1UP, MPFROM2SHORT(x, y), 0);
    }
    HWND panel_ = 0;
};

TEST_F(Panels, TheConnectionTextIsSingularForOneOnly) {
    const std::pair<LONG, const char *> cases[] = {{0, "0 Connections"}, {1, "1 Connection"}, {2, "2 Connections"},
                                                   {50, "50 Connections"}};
    for (auto [count, text] : cases) {
        char out[40];
        FormatConnectionText(count, out, sizeof out);
        EXPECT_STREQ(out, text);
    }
}

TEST_F(Panels, TheIndicatorStateFollowsTheDefinedServers) {
    struct Case {
        ULONG defined0, defined1, online0, online1;
        LONG state;
    } cases[] = {
        {0, 0, 0, 0, 2},                 // none defined
        {1, 1, 1, 1, 2},                 // all online
        {1, 1, 1, 0, 1},                 // mixed
        {1, 1, 0, 0, 0},                 // all offline
        {1, 0, 0, 1, 0},                 // an undefined slot's state does not count
    };
    for (const Case &c : cases) {
        Servers[0].flags = c.defined0 ? SERVER_DEFINED : 0;
        Servers[1].flags = c.defined1 ? SERVER_DEFINED : 0;
        ServerOnline[0] = c.online0;
        ServerOnline[1] = c.online1;
        EXPECT_EQ(QueryOnlineState(), c.state);
    }
}

TEST_F(Panels, TextsFromWorkerThreadsArriveWholeAndBounded) {
    std::vector<std::thread> workers;
    for (char c : std::string("abcdefgh"))
        workers.emplace_back([this, c] {
            std::string text(400, c);
            for (int i = 0; i < 20; ++i) SetPanelText(panel_, text.c_str());
        });
    for (auto &w : workers) w.join();
    Pump();
    std::string message = Info(panel_)->message;
    ASSERT_EQ(message.size(), (size_t)BOX_MESSAGE_SIZE - 1);
    EXPECT_EQ(message, std::string(message.size(), message[0])) << "one thread's text, not a mix";
    EXPECT_EQ(SetPanelText(NULLHANDLE, "x"), 0u);
}

TEST_F(Panels, ASecondTextBeforeTheRepaintIsTheOneShown) {
    SetPanelText(panel_, "first");
    SetPanelText(panel_, "second");
    Pump();
    EXPECT_STREQ(Info(panel_)->message, "second");
}

TEST_F(Panels, PanelsAreListedWhileTheyExist) {
    auto listed = [](HWND p) {
        for (ULONG i = 0; i < BOX_PANEL_LIST_SIZE; ++i)
            if (QueryStatusPanel(i) == p) return true;
        return false;
    };
    EXPECT_TRUE(listed(panel_));
    WinDestroyWindow(panel_);
    EXPECT_FALSE(listed(panel_));
    panel_ = 0;
}

TEST_F(Panels, ClickingTheIndicatorEndsConnectionsOrGoesOnline) {
    WinSetActiveWindow(HWND_DESKTOP, frame_);
    Servers2(1, 0);
    // With a connection open, the indicator asks before it ends them all (the box answers OK,
    // which is no Yes: nothing is ended).
    ConnectionSlot *slot = AllocConnectionSlot(QueryProcessManagerState(), 0, KIND_ARTICLE);
    Globals.confirmations[0] |= 0x02;
    Press(398, 12);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Are you sure you want to terminate all connections to all servers?");
    EXPECT_EQ(Boxes()[0].title, "Terminate connections?");
    EXPECT_TRUE(WaitGroupDataThreads(60000));
    EXPECT_EQ(ServerOnline[0], 1u);
    EXPECT_FALSE(FlagBits(&slot->flags) & CONN_KILL);
    FreeConnectionSlot(slot);
    // Without connections, every server goes offline at once.
    Press(398, 12);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(ServerOnline[0], 0u);
    EXPECT_EQ(GroupDataWorkersRunning(), 0);

    // All offline: the group data thread brings every server online.
    Press(398, 12);
    EXPECT_TRUE(WaitGroupDataThreads(60000));
    EXPECT_EQ(ServerOnline[0], 1u);
    EXPECT_EQ(ServerOnline[1], 1u);

    // Pressed on the indicator and released over the message field: nothing.
    ServerOnline[0] = ServerOnline[1] = 0;
    WinSendMsg(panel_, WM_BUTTON1DOWN, MPFROM2SHORT(398, 12), 0);
    WinSendMsg(panel_, WM_BUTTON1UP, MPFROM2SHORT(20, 12), 0);
    EXPECT_TRUE(WaitGroupDataThreads(60000));
    EXPECT_EQ(ServerOnline[0], 0u);
    EXPECT_EQ(ServerOnline[1], 0u);
}

TEST_F(Panels, AClickInAnInactiveWindowDoesNothing) {
    ULONG fcf = FCF_TITLEBAR;
    HWND otherClient = 0;
    HWND other = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "ControlsOwner", "Other", 0, 0, 1, &otherClient);
    WinSetWindowPos(other, HWND_TOP, 500, 20, 200, 100, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    WinSetActiveWindow(HWND_DESKTOP, other);
    Servers2(1, 1);
    Press(398, 12);
    EXPECT_TRUE(WaitGroupDataThreads(60000));
    EXPECT_EQ(ServerOnline[0], 1u);
    EXPECT_EQ(ServerOnline[1], 1u);
    WinDestroyWindow(other);
}

TEST_F(Panels, APanelShowsItsMessageTheCountAndTheLamp) {
    WinDestroyWindow(viewer_);
    WinSetWindowPos(panel_, HWND_TOP, 0, 0, 410, 26, SWP_SIZE);
    WinSetPresParam(panel_, PP_FONTNAMESIZE, 7, (PVOID) "8.Helv");
    Servers2(1, 0);
    ConnectionSlot *slot = AllocConnectionSlot(QueryProcessManagerState(), 0, KIND_ARTICLE);
    SetPanelText(panel_, "Retrieving headers (45%)");
    Pump();
    EXPECT_TRUE(MatchesReference(panel_, "statuspanel", 0.02));
    FreeConnectionSlot(slot);
}

// A message wider than its field is cut where the field ends: a text refresh, which leaves the
// indicator as it is, never leaves letters on the indicator (or on the connection count).
TEST_F(Panels, AMessageWiderThanItsFieldLeavesTheIndicatorAsItWas) {
    WinDestroyWindow(viewer_);
    WinSetWindowPos(panel_, HWND_TOP, 0, 0, 410, 26, SWP_SIZE);
    WinSetPresParam(panel_, PP_FONTNAMESIZE, 7, (PVOID) "8.Helv");
    Servers2(1, 1);
    SetPanelText(panel_, "Ready");
    WinInvalidateRect(panel_, nullptr, FALSE);
    Pump();
    const std::string before = PicturesDir() + "/statuspanel_short.png", after = PicturesDir() + "/statuspanel_long.png";
    ASSERT_TRUE(WinWriteWindowPNG(panel_, before.c_str()));
    std::string longText = "Posting article \"";
    for (int i = 0; i < 12; i++) longText += "Gr\xC3\xBC\xC3\x9F" "e \xD0\x9F\xD1\x80\xD0\xB8 ";
    SetPanelText(panel_, longText.c_str());
    Pump();
    ASSERT_TRUE(WinWriteWindowPNG(panel_, after.c_str()));
    // Everything right of the message field: the connection count and the indicator.
    HPS hps = WinGetPS(panel_);
    RECTL r{0, 0, 410, 26};
    const LONG d = DrawPanelField(hps, &r, "Online", 0, 0, 0, 3);
    const LONG f = DrawPanelField(hps, &r, "0 Connections", 0, 0, 0, 0);
    WinReleasePS(hps);
    int differ = 0;
    for (int x = 410 - d - f - 6; x < 410; x++)
        for (int y = 0; y < 26; y++) differ += PngPel(before, x, y) != PngPel(after, x, y);
    EXPECT_EQ(differ, 0) << "pels right of the message field changed: " << before << " against " << after;
    // The message itself was drawn.
    int changed = 0;
    for (int x = 0; x < 410 - d - f - 6; x++)
        for (int y = 0; y < 26; y++) changed += PngPel(before, x, y) != PngPel(after, x, y);
    EXPECT_GT(changed, 0);
}

}  // namespace

namespace {

// A panel that is destroyed while it waits for the task manager's lock to paint (the wait lets
// the destroying message in) ends its painting without touching its freed record.
TEST_F(Panels, APanelDestroyedWhileItWaitsToPaintStopsPainting) {
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_NE(state->mutex, 0u);
    std::atomic<bool> held{false};
    const HWND panel = panel_;
    std::thread holder([&] {
        MutexRequest(state->mutex, __FILE__, __LINE__);
        held = true;
        // Another thread destroys the panel (the holder itself may not send to the panel's
        // thread): it runs on the panel's thread, while that thread waits for the lock.
        std::thread destroyer([&] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            WinDestroyWindow(panel);
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
        });
        destroyer.join();
        MutexRelease(state->mutex, __FILE__, __LINE__);
    });
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }, 10));
    WinSendMsg(panel, BOXM_REFRESHTEXT, 0, 0);
    holder.join();
    EXPECT_FALSE(WinIsWindow(hab_, panel));
    panel_ = 0;
}

}  // namespace

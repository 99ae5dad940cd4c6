// The control panel window: creation, children and placement, the Servers pane, the layout and
// its splitter, the Tab key, the start-up's new-groups tasks, the timers' locks and the saving of
// the window's settings.
#include "cpwindow.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <pm/prf.h>

#include "support/ctlinput.h"
#include "support/ctrlpan_cpc_fakes.h"
#include "support/pictures.h"
#include "treeview/treecolumns.h"

namespace cp {
namespace {

USHORT MenuAttr(HWND menu, USHORT id, USHORT mask)
{
    return SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(mask)));
}

TEST_F(PanelTest, CreatesTheFrameWithItsChildrenAtTheStoredPlace)
{
    char title[80] = "";
    WinQueryWindowText(CtrlPanel.frame, sizeof title, title);
    EXPECT_STREQ(title, "Quillet/2 - Control panel");
    EXPECT_EQ(hdlQueryFrame(), CtrlPanel.frame);
    EXPECT_EQ(hdlQueryClient(), CtrlPanel.client);
    SWP f = PosOf(CtrlPanel.frame);
    EXPECT_EQ(f.x, 100);
    EXPECT_EQ(f.y, 120);
    EXPECT_EQ(f.cx, 760);
    EXPECT_EQ(f.cy, 520);
    EXPECT_TRUE(WinIsWindowVisible(CtrlPanel.frame));
    EXPECT_EQ(WinQueryWindowUShort(CtrlPanel.status, QWS_ID), CPID_STATUS);
    EXPECT_EQ(WinQueryWindowUShort(CtrlPanel.servers, QWS_ID), CPID_SERVERS);
    EXPECT_EQ(WinQueryWindow(CtrlPanel.servers, QW_PARENT), CtrlPanel.client);
    EXPECT_NE(CtrlPanel.tabs, 0u);
    EXPECT_NE(CtrlPanel.toolbar, 0u);
    EXPECT_EQ(hdlQueryPanelToolbar(), CtrlPanel.toolbar);
    TabInfo *tabs = (TabInfo *)WinQueryWindowPtr(CtrlPanel.tabs, 0);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tabs->ids[i], (LONG)Globals.tabCommands[i]) << i;
    EXPECT_STREQ(tabs->titles[0], Globals.tabNames[0]);
    // The start shows the Subscriptions view; the task manager's trees and menus are there.
    EXPECT_EQ(CtrlPanel.currentView, CtrlPanel.subsTree);
    EXPECT_EQ(QueryControlPanelView(), (ULONG)VIEW_SUBSCRIPTIONS);
    ASSERT_NE(QueryProcessManagerState(), nullptr);
    EXPECT_NE(QueryProcessManagerState()->queueTrees[0], 0u);
    EXPECT_NE(QueryProcessManagerState()->queueMenu, 0u);
    EXPECT_EQ(MenuAttr(CtrlPanel.menu, 12019, MIA_CHECKED) != 0, Globals.panelToolbarShown != 0);
}

TEST_F(PanelTest, ServersPaneListsTheConfiguredServersThenTheMailServer)
{
    EXPECT_EQ(RowValues(CtrlPanel.servers), (std::vector<LONG>{0, 2, MAIL_SERVER_SLOT}));
    EXPECT_EQ(ServerRowText(RowOf(CtrlPanel.servers, 0)), "News One");
    EXPECT_EQ(ServerRowText(RowOf(CtrlPanel.servers, MAIL_SERVER_SLOT)), "Mail Server");
    TreeInfo *info = Info(CtrlPanel.servers);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->columns[0].title, "Servers");
    ASSERT_EQ(info->selectionCount, 1);
    EXPECT_EQ(info->selection[0], RowOf(CtrlPanel.servers, 0));
    // Online and offline pictures by the servers' states.
    auto icon = [](TreeItem *row) {
        ULONG v;
        std::memcpy(&v, row->data + 80, 4);
        return v;
    };
    EXPECT_EQ(icon(RowOf(CtrlPanel.servers, 0)), CtrlPanel.serverBitmaps[0]);
    EXPECT_EQ(icon(RowOf(CtrlPanel.servers, 2)), CtrlPanel.serverBitmaps[2]);
    EXPECT_NE(CtrlPanel.serverBitmaps[0], CtrlPanel.serverBitmaps[2]);
    ServerOnline[2] = 1;
    RefreshServersPane();
    EXPECT_EQ(icon(RowOf(CtrlPanel.servers, 2)), CtrlPanel.serverBitmaps[0]);

    // News servers only; then without any news server, the mail server alone.
    CurrentServer = MAIL_SERVER_SLOT + 1;
    BuildServersTree(SERVERS_MODE_NEWS, 0);
    EXPECT_EQ(RowValues(CtrlPanel.servers), (std::vector<LONG>{0, 2}));
    EXPECT_EQ(CurrentServer, 0u);
    Servers[0].flags = Servers[2].flags = 0;
    BuildServersTree(SERVERS_MODE_ALL, 0);
    EXPECT_EQ(RowValues(CtrlPanel.servers), (std::vector<LONG>{MAIL_SERVER_SLOT}));
}

TEST_F(PanelTest, ServersPaneWidthIsClampedToTheClient)
{
    struct Case {
        ULONG setting;
        LONG client;
        LONG width;
    } cases[] = {
        {100, 760, 100}, {160, 760, 160}, {2000, 760, 734}, {0, 760, 4}, {3, 760, 4},
        // A client narrower than 26 pixels: the negative upper bound wins.
        {100, 20, -6},
    };
    for (const Case &c : cases) {
        Globals.serversPaneWidth = c.setting;
        EXPECT_EQ(ServersPaneWidth(c.client), c.width) << c.setting << " in " << c.client;
    }
}

TEST_F(PanelTest, LayoutPlacesTheChildrenAroundTheSplitter)
{
    WinSendMsg(CtrlPanel.client, WM_SIZE, 0, 0);
    Pump();
    RECTL r = ClientRect();
    LONG w = 160;
    SWP pane = PosOf(CtrlPanel.servers), status = PosOf(CtrlPanel.status), tabs = PosOf(CtrlPanel.tabs);
    EXPECT_EQ(pane.x, r.xRight - w + 3);
    EXPECT_EQ(pane.y, 42);
    EXPECT_EQ(pane.cx, w - 19);
    EXPECT_EQ(pane.cy, r.yTop - 84);
    EXPECT_EQ(status.x, 0);
    EXPECT_EQ(status.y, 0);
    EXPECT_EQ(status.cx, r.xRight);
    EXPECT_EQ(status.cy, 24);
    EXPECT_EQ(tabs.y, r.yTop - 22);
    EXPECT_EQ(tabs.cx, r.xRight);
    if (HWND view = CtrlPanel.currentView) {
        SWP v = PosOf(view);
        EXPECT_EQ(v.x, 0);
        EXPECT_EQ(v.cx, r.xRight - w - 16);
        EXPECT_EQ(v.cy, r.yTop - 84);
    }
}

TEST_F(PanelTest, DraggingTheSplitterStoresThePointersPlaceAndTheLayoutClampsIt)
{
    RECTL r = ClientRect();
    LONG splitter = r.xRight - 160;
    ctlinput::Mouse(CtrlPanel.client, WM_BUTTON1DOWN, splitter + 1, 200);
    EXPECT_TRUE(CtrlPanel.tracking);
    ctlinput::Mouse(CtrlPanel.client, WM_MOUSEMOVE, r.xRight - 300, 200);
    EXPECT_EQ(CtrlPanel.trackWidth, 300);
    ctlinput::Mouse(CtrlPanel.client, WM_MOUSEMOVE, 2, 200);
    EXPECT_EQ(CtrlPanel.trackWidth, r.xRight - 26);
    ctlinput::Mouse(CtrlPanel.client, WM_BUTTON1UP, 2, 200);
    Pump();
    EXPECT_FALSE(CtrlPanel.tracking);
    // Far left: a width larger than the client allows is stored and stays; the layout clamps.
    EXPECT_EQ(Globals.serversPaneWidth, (ULONG)(r.xRight - 2));
    EXPECT_EQ(PosOf(CtrlPanel.servers).cx, (r.xRight - 26) - 19);
    // A press away from the splitter starts nothing.
    ctlinput::Mouse(CtrlPanel.client, WM_BUTTON1DOWN, r.xRight / 2, 10);
    EXPECT_FALSE(CtrlPanel.tracking);
}

TEST_F(PanelTest, TabKeyAlternatesTheFocusBetweenTheViewAndTheServersPane)
{
    Command(VIEW_QUEUE);
    HWND view = CtrlPanel.currentView;
    ASSERT_EQ(view, CurrentQueueTree());
    WinSetFocus(HWND_DESKTOP, view);
    auto tabUp = [&] {
        WinSendMsg(CtrlPanel.client, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY | KC_KEYUP, 1, 0), MPFROM2SHORT(0, VK_TAB));
    };
    tabUp();
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), CtrlPanel.servers);
    tabUp();
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), view);
}

TEST_F(PanelTest, SavingStoresTheLayoutsAsTheTreesHaveThemNow)
{
    Command(VIEW_QUEUE);
    HWND queue = CurrentQueueTree();
    ASSERT_NE(queue, 0u);
    WinSetWindowPos(CtrlPanel.frame, 0, 60, 70, 700, 500, SWP_MOVE | SWP_SIZE);
    Pump();
    // The user widens the first column, then the settings are saved.
    TreeColumnLayout layout;
    std::memset(&layout, 0, sizeof layout);
    QueryTreeColumns(queue, &layout);
    ASSERT_EQ(layout.valid, 1);
    layout.columns[0].width = (SHORT)(layout.columns[0].width + 37);
    layout.columns[0].wantedWidth = layout.columns[0].width;
    SetTreeColumnWidths(queue, &layout);
    std::memset(&layout, 0, sizeof layout);
    QueryTreeColumns(queue, &layout);
    BYTE expected[TREE_COLUMN_LAYOUT_SIZE];
    TreeColumnLayoutToBytes(&layout, expected);
    // A view never shown keeps what is stored.
    std::memset(WinSettings.newColumns, 0x5A, sizeof WinSettings.newColumns);
    WinSendMsg(CtrlPanel.client, WM_SAVESETTINGS, 0, 0);
    EXPECT_EQ(std::memcmp(WinSettings.queueColumns, expected, sizeof expected), 0);
    for (BYTE b : WinSettings.newColumns)
        ASSERT_EQ(b, 0x5A);
    EXPECT_EQ(WinSettings.panelPlacement.x, 60);
    EXPECT_EQ(WinSettings.panelPlacement.y, 70);
    EXPECT_EQ(WinSettings.panelPlacement.cx, 700);
    EXPECT_EQ(WinSettings.panelPlacement.cy, 500);
}

TEST_F(PanelTest, AnimationTimerSkipsABusyTaskManagerAndAnimatesRunningTasks)
{
    Watchdog dog(20, "animation timer with a busy task manager");
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_NE(state, nullptr);
    ServerOnline[0] = 0;
    ASSERT_NE(ProcessMgrAddCommand(CMD_NEW_GROUPS, 0, nullptr, 0, 0), 0u);
    TaskRecord *task = state->head[0][QueryActivityKind(CMD_NEW_GROUPS, nullptr)];
    ASSERT_NE(task, nullptr);
    ASSERT_NE(task->row, nullptr);
    // A connection works on it.
    ConnectionSlot &slot = state->slots[MAX_CONNECTIONS - 1];
    slot.flags = CONN_IN_USE;
    slot.server = 0;
    slot.current = task;
    ULONG before[2];
    std::memcpy(before, task->row->data, sizeof before);

    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        DosRequestMutexSem(state->mutex, SEM_INDEFINITE_WAIT);
        held = true;
        while (!release)
            std::this_thread::yield();
        DosReleaseMutexSem(state->mutex);
    });
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }, 10));
    LONG phase = CtrlPanel.animationPhase;
    WinSendMsg(CtrlPanel.client, WM_TIMER, MPFROMSHORT(CP_TIMER_ANIMATE), 0);
    EXPECT_EQ(CtrlPanel.animationPhase, (phase + 1) % 3);
    EXPECT_EQ(std::memcmp(task->row->data, before, sizeof before), 0);
    release = true;
    holder.join();

    WinSendMsg(CtrlPanel.client, WM_TIMER, MPFROMSHORT(CP_TIMER_ANIMATE), 0);
    ULONG after[2];
    std::memcpy(after, task->row->data, sizeof after);
    EXPECT_NE(after[0], 0u);
    EXPECT_NE(after[1], 0u);
    ULONG first = after[0];
    WinSendMsg(CtrlPanel.client, WM_TIMER, MPFROMSHORT(CP_TIMER_ANIMATE), 0);
    std::memcpy(after, task->row->data, sizeof after);
    EXPECT_NE(after[0], first) << "the next phase shows the next frame";
    slot.flags = 0;
    slot.current = nullptr;
}

struct StartCase {
    ULONG firstRun;
    ULONG newGroupsAtStart[3]; /* slots 0, 2, 14 */
    ULONG expectedTasks;
};

class StartUpTest : public PanelTest, public ::testing::WithParamInterface<StartCase> {
  protected:
    void BeforeCreate() override
    {
        const StartCase &c = GetParam();
        Globals.firstRun = c.firstRun;
        std::memset(ServerOnline, 0, sizeof ServerOnline); /* tasks stay queued */
        Servers[0].newGroupsAtStart = c.newGroupsAtStart[0];
        Servers[2].newGroupsAtStart = c.newGroupsAtStart[1];
        Servers[MAIL_SERVER_SLOT].newGroupsAtStart = c.newGroupsAtStart[2];
        /* A slot asking for new groups that holds no server. */
        Servers[5].newGroupsAtStart = 1;
    }
    static ULONG NewGroupsTasks()
    {
        ULONG n = 0;
        ProcessManagerState *state = QueryProcessManagerState();
        for (LONG s = 0; s < TASK_SERVERS; ++s)
            for (LONG k = 0; k < TASK_KINDS; ++k)
                for (TaskRecord *t = state->head[s][k]; t; t = t->next)
                    /* With an empty group list the task fetches the whole list instead. */
                    n += t->command == CMD_NEW_GROUPS || t->command == CMD_GROUP_LIST;
        return n;
    }
};

TEST_P(StartUpTest, QueuesNewGroupsOnlyForConfiguredServersThatAskAndNeverOnAFirstRun)
{
    EXPECT_EQ(NewGroupsTasks(), GetParam().expectedTasks);
    // The first-run flag is cleared and written at once, so the welcome comes once.
    EXPECT_EQ(Globals.firstRun, 0u);
    if (GetParam().firstRun == 1) {
        HINI ini = PrfOpenProfile(0, INI_FILE);
        ASSERT_NE(ini, 0u);
        static GlobalSettings stored;
        ULONG size = sizeof stored;
        ASSERT_TRUE(PrfQueryProfileData(ini, INI_APP, INI_KEY_GLOBALS, &stored, &size));
        PrfCloseProfile(ini);
        EXPECT_EQ(stored.firstRun, 0u);
    }
    // The worker was asked for the automatic new headers and the saved queue.
    auto &flags = CpcFake().workerFlags;
    EXPECT_NE(std::find(flags.begin(), flags.end(), 0x240u), flags.end());
    EXPECT_NE(std::find(flags.begin(), flags.end(), 0x8000u), flags.end());
}

INSTANTIATE_TEST_SUITE_P(Starts, StartUpTest,
                         ::testing::Values(StartCase{1, {1, 1, 1}, 0}, StartCase{0, {1, 0, 1}, 1},
                                           StartCase{0, {1, 1, 0}, 2}, StartCase{0, {0, 0, 0}, 0}));

TEST_F(PanelTest, ServersPaneShowsEachServersStateAndTheCurrentServer)
{
    DefineServer(5, "Archive Server");
    ServerOnline[5] = 1;
    BuildServersTree(SERVERS_MODE_ALL, 1);
    ChooseServer(2);
    Command(VIEW_CONNECTIONS);
    PumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(MatchesReferenceWindow(CtrlPanel.frame, "view_servers", 0.02));
}

}  // namespace
}  // namespace cp

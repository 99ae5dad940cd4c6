// The control panel window: creation, children and placement, the Servers pane, the layout and
// its splitter, the Tab key, the start-up's new-groups tasks, the timers' locks and the saving of
// the window's settings.
#include "cpwindow.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <pm/notebook.h>
#include <pm/prf.h>
#include <pm/stddlg.h>

#include "artwnd/artwnd.h"
#include "notebook/notebook.h"
#include "profile/fonthelp.h"
#include "support/ctlinput.h"
#include "support/ctrlpan_cpc_fakes.h"
#include "support/palette.h"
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
    /* The activity pictures come with the group window's classes, as at the program's start. */
    InitArticleWnd(hab_);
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
        /* A subscribed group that takes its new headers automatically. */
        SubsTree *tree = nullptr;
        ASSERT_TRUE(LockSubsData(&tree, nullptr));
        ASSERT_NE(AddSubsNode(tree, nullptr, "alt.auto", 1, NODE_GROUP), nullptr);
        UnlockSubsData(tree);
        /* A queue saved by the last run: one catch-up. */
        Globals.queueSavePolicy = 0;
        ProcessMgrCreate();
        ASSERT_EQ(ProcessMgrAddCommand(CMD_CATCH_UP, 2, strdup(kSaved), sizeof kSaved, 0), 1u);
        ProcessMgrSave(0);
        ProcessMgrDestroy();
        InitPcsMgr();
    }
    static constexpr char kSaved[] = "\x01" "alt.saved";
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
    // The worker queued the automatic new headers and loaded the saved queue.
    WaitWorkers();
    EXPECT_TRUE(TaskExists(CMD_NEW_HEADERS, 0, "\x01" "alt.auto"));
    EXPECT_TRUE(TaskExists(CMD_CATCH_UP, 2, kSaved));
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

/* ---- Colours and the font chosen in the settings reach the open control panel ------------- */

/* The page window of the program notebook's row for that dialog, and the notebook turned to it. */
HWND SettingsPage(ULONG dialog)
{
    for (auto &row : ProgramPageTable)
        if (row.dialog == dialog)
            return row.page;
    return 0;
}

bool TurnToPage(HWND notebookDialog, HWND page)
{
    HWND book = WinWindowFromID(notebookDialog, DID_NOTEBOOK);
    ULONG id = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, 0, MPFROM2SHORT(BKA_FIRST, 0)));
    while (id && (HWND)(ULONG_PTR)WinSendMsg(book, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(id), 0) != page)
        id = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPFROMLONG(id), MPFROM2SHORT(BKA_NEXT, 0)));
    if (!id)
        return false;
    WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(id), 0);
    return true;
}

std::string OwnFont(HWND hwnd)
{
    char text[160] = "";
    ULONG found = 0;
    WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof text, text, QPF_NOINHERIT);
    return found ? text : "";
}

class PanelColours : public PanelTest {
  protected:
    void TearDown() override
    {
        if (HWND palette = PmQueryPaletteWindow(WinQueryObject(kSolidPaletteObject)))
            WinDestroyWindow(palette);
        PanelTest::TearDown();
    }
    /* The colour of the pel at (x, y) of w in the picture of the control panel written under name. */
    static uint32_t PelOf(const std::string &name, HWND w, LONG x, LONG y)
    {
        POINTL pt{x, y};
        WinMapWindowPoints(w, CtrlPanel.frame, &pt, 1);
        return PngPel(PicturesDir() + "/" + name + ".png", (int)pt.x, (int)pt.y);
    }
    /* A pel of the tree's empty part, below its rows. */
    static uint32_t EmptyPel(const std::string &name, HWND tree)
    {
        SWP swp = PosOf(tree);
        return PelOf(name, tree, swp.cx / 2, swp.cy / 3);
    }
    /* A pel of the row's own fill, right of its texts. */
    static uint32_t RowPel(const std::string &name, HWND tree, TreeItem *row)
    {
        RECTL rc;
        QueryTreeItemRect(tree, &rc, row, 0);
        return PelOf(name, tree, rc.xRight - 24, (rc.yBottom + rc.yTop) / 2);
    }
};

TEST_F(PanelColours, ColoursDroppedOnTheSamplesAndANewFontReachEveryTreeOnOk)
{
    Watchdog dog(120, "control panel colours");
    /* As the settings keep them: a news server's shown name is its alias, and the mail server is
     * defined. */
    std::strcpy(Servers[0].alias, "News One");
    std::strcpy(Servers[2].alias, "News Three");
    Servers[MAIL_SERVER_SLOT].flags |= SERVER_DEFINED;
    SeedStore();
    Command(VIEW_SUBSCRIPTIONS);
    PumpUntil([] { return false; }, 0.2);
    const HWND subs = CtrlPanel.subsTree, servers = CtrlPanel.servers;
    TreeItem *current = RowOf(servers, 0);
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(MatchesReferenceWindow(CtrlPanel.frame, "ctrlpan_colours_before", 0.02));
    const uint32_t subsBefore = EmptyPel("ctrlpan_colours_before", subs);
    const uint32_t serversBefore = EmptyPel("ctrlpan_colours_before", servers);
    const uint32_t selectedBefore = RowPel("ctrlpan_colours_before", servers, current);

    /* The user opens the settings from the control panel: on the Control Panel Colors page a
     * background and a foreground on the Normal sample, a background on the Highlighted one; on
     * the font page another control panel font; then OK. */
    struct Chosen {
        ULONG back = 0, text = 0, highlight = 0;
        bool turned = false;
    } chosen;
    WinScriptDialog(DID_FONT_DIALOG, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID) {
                        HWND names = WinWindowFromID(dlg, DID_NAME);
                        LONG i = LONGFROMMR(WinSendMsg(names, LM_SEARCHSTRING,
                                                       MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), (MPARAM) "Courier"));
                        WinSendMsg(names, LM_SELECTITEM, MPFROMSHORT(i), MPFROMLONG(TRUE));
                        WinSetDlgItemText(dlg, DID_SIZE, "10");
                        WinPostMsg(WinWindowFromID(dlg, DID_OK_BUTTON), BM_CLICK, nullptr, nullptr);
                    },
                    nullptr, 1);
    WinScriptDialog(DLG_SETTINGSNOTEBOOK, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        auto *c = static_cast<Chosen *>(user);
                        QMSG q;
                        auto pump = [&q] {
                            while (WinPeekMsg(0, &q, 0, 0, 0, PM_REMOVE))
                                WinDispatchMsg(0, &q);
                        };
                        HWND colours = SettingsPage(35);
                        c->turned = TurnToPage(dlg, colours);
                        pump(); /* the page shows its first item, the normal groups */
                        WinSendMsg(colours, WM_COMMAND, MPFROMSHORT(104), 0); /* Open Solid Palette */
                        HWND normal = WinWindowFromID(colours, 3059), high = WinWindowFromID(colours, 3053);
                        c->back = DropPaletteSwatch(kSolidPaletteObject, 7, normal, false);      /* yellow */
                        c->text = DropPaletteSwatch(kSolidPaletteObject, 9, normal, true);       /* dark blue */
                        c->highlight = DropPaletteSwatch(kSolidPaletteObject, 13, high, false); /* teal */
                        HWND fonts = SettingsPage(37);
                        c->turned = c->turned && TurnToPage(dlg, fonts);
                        pump();
                        WinSendMsg(fonts, WM_COMMAND, MPFROMSHORT(108), 0); /* Control Panel Text: Set font... */
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    &chosen, 1);
    Command(401);
    ASSERT_TRUE(chosen.turned);
    for (ULONG c : {chosen.back, chosen.text, chosen.highlight})
        ASSERT_NE(c, 0xFFFFFFFFu);
    ASSERT_NE(chosen.back, chosen.highlight);
    EXPECT_EQ(Globals.panelColours[PANELCLR_BACKGROUND], chosen.back);
    EXPECT_EQ(Globals.panelColours[PANELCLR_NORMAL], chosen.text);
    EXPECT_EQ(Globals.panelHighColours[PANELCLR_BACKGROUND], chosen.highlight);
    EXPECT_STREQ(Globals.fonts[FONT_CONTROL_PANEL].face, "Courier");
    char font[160];
    BuildFontPresParam(&Globals.fonts[FONT_CONTROL_PANEL], font, sizeof font);
    PumpUntil([] { return false; }, 0.2);

    /* Every tree of the control panel: its colours, its table of text colours and its font. */
    ProcessManagerState *state = QueryProcessManagerState();
    struct Expect {
        HWND tree;
        LONG count;
    } trees[] = {{subs, 8},
                 {servers, 2},
                 {state->queueTrees[0], 4},
                 {state->queueTrees[2], 4},
                 {state->queueTrees[MAIL_SERVER_SLOT], 4},
                 {state->connTrees[0], 2},
                 {state->connTrees[2], 2},
                 {state->connTrees[MAIL_SERVER_SLOT], 2}};
    for (const Expect &e : trees) {
        TreeInfo *info = Info(e.tree);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->backColor, chosen.back);
        EXPECT_EQ(info->lineColor, chosen.highlight);
        ASSERT_EQ(info->colourCount, e.count);
        EXPECT_EQ(info->colours[0].index, 17);
        EXPECT_EQ(info->colours[0].rgb, chosen.text);
        EXPECT_EQ(OwnFont(e.tree), font);
    }

    /* What the user sees: the new background below the rows, the new highlight behind the
     * current server, the rows in the new font. */
    EXPECT_TRUE(MatchesReferenceWindow(CtrlPanel.frame, "ctrlpan_colours_after", 0.02));
    EXPECT_NE(subsBefore, chosen.back);
    EXPECT_NE(serversBefore, chosen.back);
    EXPECT_NE(selectedBefore, chosen.highlight);
    EXPECT_EQ(EmptyPel("ctrlpan_colours_after", subs), chosen.back);
    EXPECT_EQ(EmptyPel("ctrlpan_colours_after", servers), chosen.back);
    EXPECT_EQ(RowPel("ctrlpan_colours_after", servers, current), chosen.highlight);
    /* The Queue view, shown later, has them too. */
    Command(VIEW_QUEUE);
    PumpUntil([] { return false; }, 0.2);
    ASSERT_TRUE(WinWriteWindowPNG(CtrlPanel.frame, (PicturesDir() + "/ctrlpan_colours_queue.png").c_str()));
    EXPECT_EQ(EmptyPel("ctrlpan_colours_queue", state->queueTrees[0]), chosen.back);
    /* So has the mail server's Connections view. */
    ChooseServer(MAIL_SERVER_SLOT);
    Command(VIEW_CONNECTIONS);
    const HWND mailConnections = state->connTrees[MAIL_SERVER_SLOT];
    ASSERT_EQ(CtrlPanel.currentView, mailConnections);
    ASSERT_TRUE(PumpUntil([&] { return WinIsWindowVisible(mailConnections); }));
    ASSERT_TRUE(WinWriteWindowPNG(CtrlPanel.frame, (PicturesDir() + "/ctrlpan_colours_mail_connections.png").c_str()));
    EXPECT_EQ(EmptyPel("ctrlpan_colours_mail_connections", mailConnections), chosen.back);
}

}  // namespace
}  // namespace cp

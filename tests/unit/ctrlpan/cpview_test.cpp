// The control panel's views: showing each of the five, the current server following the Servers
// pane and the tab strip's server menu, the trees' notifications, the context menus with their
// items and emphasis, and the shared column widths of the servers' queues.
#include "cpwindow.h"
#include "support/controlpanel.h"

#include <atomic>
#include <thread>

#include "artwnd/artjob.h"
#include "artwnd/artwnd.h"
#include "pcsmgr/pcsmgrint.h"
#include "support/ctlinput.h"
#include "support/ctrlpan_cpc_fakes.h"
#include "support/pictures.h"

namespace cp {
namespace {

USHORT MenuAttr(HWND menu, USHORT id, USHORT mask)
{
    return SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(mask)));
}

/* Ends the next popup menu as soon as it opens (Esc), after running a check inside it. */
struct EndMenuOnOpen {
    explicit EndMenuOnOpen(HWND client, std::function<void()> inside = nullptr)
    {
        Inside() = std::move(inside);
        previous = WinSubclassWindow(client, Proc);
        Previous() = previous;
        hwnd = client;
    }
    ~EndMenuOnOpen()
    {
        WinSubclassWindow(hwnd, previous);
        Inside() = nullptr;
    }
    static MRESULT Proc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
    {
        if (msg == WM_INITMENU) {
            if (Inside())
                Inside()();
            Opened()++;
            InjectKey(VK_ESC, 0x1b);
        }
        return Previous()(h, msg, mp1, mp2);
    }
    static std::function<void()> &Inside()
    {
        static std::function<void()> f;
        return f;
    }
    static PFNWP &Previous()
    {
        static PFNWP p = nullptr;
        return p;
    }
    static int &Opened()
    {
        static int n = 0;
        return n;
    }
    HWND hwnd = 0;
    PFNWP previous = nullptr;
};

TreeItem *AddQueueRow(HWND tree, const char *description)
{
    QueueRowData d;
    FillQueueRow(&d, ROW_ACTIVE_NONE, description, "Queued", false);
    TreeItem *row = AddTreeItem(&d, 0, 0, tree);
    CloseTreeView(tree);
    return row;
}

TEST_F(PanelTest, QueueAndConnectionsViewsFollowTheChosenServer)
{
    ProcessManagerState *state = QueryProcessManagerState();
    Command(VIEW_QUEUE);
    EXPECT_EQ(CtrlPanel.currentView, state->queueTrees[0]);
    EXPECT_EQ(QueryControlPanelView(), (ULONG)VIEW_QUEUE);
    ChooseServer(2);
    EXPECT_EQ(CurrentServer, 2u);
    EXPECT_EQ(CtrlPanel.currentView, state->queueTrees[2]);
    EXPECT_FALSE(WinIsWindowVisible(state->queueTrees[0]));
    Command(VIEW_CONNECTIONS);
    EXPECT_EQ(CtrlPanel.currentView, state->connTrees[2]);
    ChooseServer(MAIL_SERVER_SLOT);
    EXPECT_EQ(CtrlPanel.currentView, state->connTrees[MAIL_SERVER_SLOT]);
    // To the Subscriptions and back: the server stays.
    Command(VIEW_SUBSCRIPTIONS);
    EXPECT_EQ(CtrlPanel.currentView, CtrlPanel.subsTree);
    Command(VIEW_QUEUE);
    EXPECT_EQ(CurrentServer, (ULONG)MAIL_SERVER_SLOT);
    EXPECT_EQ(CtrlPanel.currentView, state->queueTrees[MAIL_SERVER_SLOT]);
    // A row that names no configured server makes server 0 current.
    TreeItem *row = RowOf(CtrlPanel.servers, 2);
    row->user1 = 7;
    ChooseServer(7);
    EXPECT_EQ(CurrentServer, 0u);
}

TEST_F(PanelTest, TabStripAndDoubleClickShowTheirViews)
{
    ProcessManagerState *state = QueryProcessManagerState();
    WinSendMsg(CtrlPanel.tabs, TABM_SELECT, MPFROMSHORT(VIEW_CONNECTIONS), 0);
    Pump();
    EXPECT_EQ(CtrlPanel.currentView, state->connTrees[0]);
    WinSendMsg(CtrlPanel.client, CTN_OPEN, MPFROMLONG(CtrlPanel.servers), 0);
    Pump();
    EXPECT_EQ(CtrlPanel.currentView, state->queueTrees[0]);
    TabInfo *tabs = (TabInfo *)WinQueryWindowPtr(CtrlPanel.tabs, 0);
    EXPECT_EQ(tabs->ids[tabs->selected], VIEW_QUEUE);
}

TEST_F(PanelTest, GroupListsUseTheNewsServersAndAreRebuiltForANewServer)
{
    /* A group of each server, new on its server. */
    WaitWorkers();
    GroupList *list = nullptr;
    ASSERT_TRUE(LockGroupsData(&list, nullptr));
    ASSERT_NE(AddGroupListEntry(list, "zero.only", 0x1, 0x1), nullptr);
    ASSERT_NE(AddGroupListEntry(list, "two.only", 0x4, 0x4), nullptr);
    UnlockGroupsData(list);
    Command(VIEW_ALLGROUPS);
    EXPECT_TRUE(RealControlPanel::ListShows(VIEW_ALLGROUPS, "zero.only"));
    EXPECT_FALSE(RealControlPanel::ListShows(VIEW_ALLGROUPS, "two.only"));
    EXPECT_EQ(CtrlPanel.currentView, CtrlPanel.allTree);
    EXPECT_EQ(CtrlPanel.serversMode, SERVERS_MODE_NEWS);
    EXPECT_EQ(RowValues(CtrlPanel.servers), (std::vector<LONG>{0, 2}));
    EXPECT_EQ(CtrlPanel.allListServer, 0);
    ChooseServer(2);
    WaitWorkers();
    EXPECT_EQ(CtrlPanel.allListServer, 2);
    EXPECT_TRUE(RealControlPanel::ListShows(VIEW_ALLGROUPS, "two.only"));
    EXPECT_FALSE(RealControlPanel::ListShows(VIEW_ALLGROUPS, "zero.only"));
    // Back to a view of mode 0: the mail server is listed again.
    Command(VIEW_SUBSCRIPTIONS);
    EXPECT_EQ(RowValues(CtrlPanel.servers), (std::vector<LONG>{0, 2, MAIL_SERVER_SLOT}));
    // The New groups list was made for server 2 now.
    Command(VIEW_NEWGROUPS);
    EXPECT_EQ(CtrlPanel.newListServer, 2);
    EXPECT_TRUE(RealControlPanel::ListShows(VIEW_NEWGROUPS, "two.only"));
    EXPECT_FALSE(RealControlPanel::ListShows(VIEW_NEWGROUPS, "zero.only"));
}

TEST_F(PanelTest, ServerMenuOfTheTabStripChecksTheCurrentServerAndGreysTheMailServerForGroupLists)
{
    Watchdog dog(20, "tab strip server menu");
    HWND menu = CtrlPanel.serverMenu;
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(QueryServerSelectMenu(), menu);
    ChooseServer(2);
    {
        EndMenuOnOpen end(CtrlPanel.client);
        WinSendMsg(CtrlPanel.client, TABN_CONTEXTMENU, MPFROM2SHORT(40, 10), 0);
    }
    EXPECT_NE(MenuAttr(menu, 27004, MIA_CHECKED), 0);
    EXPECT_EQ(MenuAttr(menu, 27002, MIA_CHECKED), 0);
    EXPECT_EQ(MenuAttr(menu, 27016, MIA_DISABLED), 0);
    Command(VIEW_ALLGROUPS);
    {
        EndMenuOnOpen end(CtrlPanel.client);
        WinSendMsg(CtrlPanel.client, TABN_CONTEXTMENU, MPFROM2SHORT(40, 10), 0);
    }
    EXPECT_NE(MenuAttr(menu, 27016, MIA_DISABLED), 0);
    // Choosing a server from it selects the server's row.
    Command(27002);
    EXPECT_EQ(CurrentServer, 0u);
}

TEST_F(PanelTest, QueueMenuOffersTransferOnlyForPostsAndExecuteUnlessEveryRowIsMail)
{
    Watchdog dog(30, "queue menu items");
    ProcessManagerState *state = QueryProcessManagerState();
    Command(VIEW_QUEUE);
    HWND tree = CurrentQueueTree();
    struct Case {
        std::vector<const char *> rows;
        bool execute;
        bool transfer;
    } cases[] = {
        {{"Posting article \"Linux 6.20 released\""}, true, true},
        {{"Retrieving new headers for alt.test"}, true, false},
        {{"Sending mail via SMTP"}, false, false},
        {{"Sending mail via SMTP", "Posting article \"Hi\""}, true, true},
        {{"SMTP"}, true, false},
    };
    for (const Case &c : cases) {
        std::vector<TreeItem *> rows;
        for (const char *d : c.rows)
            rows.push_back(AddQueueRow(tree, d));
        ClearTreeSelection(tree);
        for (TreeItem *r : rows)
            AddTreeSelection(tree, r, (LONG)QueryTreeItemRow(tree, r));
        {
            EndMenuOnOpen end(CtrlPanel.client);
            WinSendMsg(CtrlPanel.client, CTN_CONTEXTMENU, MPFROM2SHORT(30, 30), MPFROMLONG(tree));
        }
        Pump();
        EXPECT_EQ(MenuAttr(state->queueMenu, 16014, MIA_DISABLED) == 0, c.execute) << c.rows[0];
        EXPECT_EQ(MenuAttr(state->queueMenu, 16024, MIA_DISABLED) == 0, c.transfer) << c.rows[0];
        for (TreeItem *r : rows)
            DeleteTreeItem(tree, r, 1);
        Pump();
    }
}

TEST_F(PanelTest, DeletingTheRowUnderTheOpenQueueMenuClosesIt)
{
    Watchdog dog(20, "queue menu closed by a deleted row");
    Command(VIEW_QUEUE);
    HWND tree = CurrentQueueTree();
    TreeItem *row = AddQueueRow(tree, "Retrieving new headers for alt.test");
    TreeItem *other = AddQueueRow(tree, "Retrieving all headers for comp.lang.c");
    SelectOnlyTreeItem(tree, other, (LONG)QueryTreeItemRow(tree, other));
    Info(tree)->context = row;
    bool endedByDelete = false;
    auto inside = [&] {
        // The task ends while its menu is up: its row goes, and with it the menu.
        DeleteTreeItem(tree, row, 1);
        QMSG q;
        while (!endedByDelete && WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) {
            if (q.msg == MM_ENDMENUMODE)
                endedByDelete = true;
            WinDispatchMsg(hab_, &q);
        }
    };
    EndMenuOnOpen end(CtrlPanel.client, inside);
    WinSendMsg(CtrlPanel.client, CTN_CONTEXTMENU, MPFROM2SHORT(30, 30), MPFROMLONG(tree));
    EXPECT_TRUE(endedByDelete);
    EXPECT_EQ(CtrlPanel.queueMenuOpen, 0);
}

TEST_F(PanelTest, ContextMenuOverASelectedRowActsOnTheSelectionAndOverAnotherRowOnThatRowOnly)
{
    Watchdog dog(20, "context row");
    SeedStore();
    Command(VIEW_SUBSCRIPTIONS);
    HWND tree = CtrlPanel.subsTree;
    TreeItem *a = FirstGroupRow(tree);
    ASSERT_NE(a, nullptr);
    TreeItem *b = a->next, *c = b->next;
    SelectOnlyTreeItem(tree, a, (LONG)QueryTreeItemRow(tree, a));
    AddTreeSelection(tree, b, (LONG)QueryTreeItemRow(tree, b));
    TreeItem *rows[8];
    // Over an unselected row: that row alone, with the emphasis while the menu is up.
    Info(tree)->context = c;
    EXPECT_EQ(CollectSelectedTreeItems(tree, rows, 8, 0), 1u);
    EXPECT_EQ(rows[0], c);
    bool onlyContext = false;
    {
        EndMenuOnOpen end(CtrlPanel.client, [&] {
            onlyContext = (c->flags & TIF_CURSOR) && !(a->flags & TIF_CURSOR) && !(b->flags & TIF_CURSOR);
        });
        WinSendMsg(CtrlPanel.client, CTN_CONTEXTMENU, MPFROM2SHORT(30, 30), MPFROMLONG(tree));
        Pump();
    }
    EXPECT_TRUE(onlyContext);
    // Afterwards the selection keeps its look and the context row is gone.
    EXPECT_TRUE(a->flags & TIF_SELECTED);
    EXPECT_TRUE(b->flags & TIF_SELECTED);
    EXPECT_FALSE(c->flags & TIF_CURSOR);
    EXPECT_EQ(Info(tree)->context, nullptr);
    // Over a selected row: the whole selection.
    Info(tree)->context = b;
    bool wholeSelection = false;
    {
        EndMenuOnOpen end(CtrlPanel.client, [&] {
            TreeItem *chosen[8];
            wholeSelection = CollectSelectedTreeItems(tree, chosen, 8, 0) == 2 && (a->flags & TIF_CURSOR) &&
                             (b->flags & TIF_CURSOR);
        });
        WinSendMsg(CtrlPanel.client, CTN_CONTEXTMENU, MPFROM2SHORT(30, 30), MPFROMLONG(tree));
        Pump();
    }
    EXPECT_TRUE(wholeSelection);
}

TEST_F(PanelTest, GroupMenuGreysServerCommandsForTheLocalFolders)
{
    Watchdog dog(20, "group menu on a local folder");
    SeedStore();
    Command(VIEW_SUBSCRIPTIONS);
    HWND tree = CtrlPanel.subsTree;
    TreeItem *saved = nullptr;
    for (TreeItem *r = Info(tree)->head; r; r = r->next)
        if (r->state == 1 && r->data && std::strcmp((const char *)r->data + 16, "Saved Messages") == 0)
            saved = r;
    ASSERT_NE(saved, nullptr);
    SelectOnlyTreeItem(tree, saved, (LONG)QueryTreeItemRow(tree, saved));
    {
        EndMenuOnOpen end(CtrlPanel.client);
        WinSendMsg(CtrlPanel.client, CTN_CONTEXTMENU, MPFROM2SHORT(30, 30), MPFROMLONG(tree));
    }
    for (USHORT id : {12009, 13003, 13002})
        EXPECT_NE(MenuAttr(CtrlPanel.groupMenu, id, MIA_DISABLED), 0) << id;
    TreeItem *group = FirstGroupRow(tree);
    SelectOnlyTreeItem(tree, group, (LONG)QueryTreeItemRow(tree, group));
    {
        EndMenuOnOpen end(CtrlPanel.client);
        WinSendMsg(CtrlPanel.client, CTN_CONTEXTMENU, MPFROM2SHORT(30, 30), MPFROMLONG(tree));
    }
    for (USHORT id : {12009, 13003, 13002})
        EXPECT_EQ(MenuAttr(CtrlPanel.groupMenu, id, MIA_DISABLED), 0) << id;
}

TEST_F(PanelTest, ColumnWidthsOfOneServersQueueGoToEveryServerAndTheSettings)
{
    ProcessManagerState *state = QueryProcessManagerState();
    HWND one = state->queueTrees[0], three = state->queueTrees[2];
    TreeColumnLayout layout;
    std::memset(&layout, 0, sizeof layout);
    QueryTreeColumns(one, &layout);
    layout.columns[1].width = (SHORT)(layout.columns[1].width + 50);
    layout.columns[1].wantedWidth = layout.columns[1].width;
    SetTreeColumnWidths(one, &layout);
    WinSendMsg(CtrlPanel.client, FBN_COLUMNSIZED, MPFROMLONG(one), 0);
    EXPECT_EQ(Info(three)->columns[1].width, Info(one)->columns[1].width);
    TreeColumnLayout stored;
    TreeColumnLayoutFromBytes(WinSettings.queueColumns, &stored);
    EXPECT_EQ(stored.columns[1].width, Info(one)->columns[1].width);
}

class ViewPictureTest : public PanelTest, public ::testing::WithParamInterface<std::pair<USHORT, const char *>> {};

TEST_P(ViewPictureTest, LooksRight)
{
    SeedStore();
    Command(GetParam().first);
    PumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(MatchesReferenceWindow(CtrlPanel.frame, GetParam().second, 0.02));
}

INSTANTIATE_TEST_SUITE_P(Views, ViewPictureTest,
                         ::testing::Values(std::make_pair((USHORT)VIEW_SUBSCRIPTIONS, "view_subscriptions"),
                                           std::make_pair((USHORT)VIEW_ALLGROUPS, "view_allgroups"),
                                           std::make_pair((USHORT)VIEW_NEWGROUPS, "view_newgroups"),
                                           std::make_pair((USHORT)VIEW_QUEUE, "view_queue"),
                                           std::make_pair((USHORT)VIEW_CONNECTIONS, "view_connections")));

}  // namespace
}  // namespace cp

namespace cp {
namespace {

TEST_F(PanelTest, OpeningASubscribedGroupOpensItsWindowAndABusyGroupWaitsUnlessCancelled)
{
    Watchdog dog(60, "opening a subscribed group");
    InitArticleWnd(hab_);
    SeedStore();
    Command(VIEW_SUBSCRIPTIONS);
    HWND tree = CtrlPanel.subsTree;
    const char *key = "\x01" "alt.test";
    ASSERT_NE(FindGroupEntry(key), nullptr);
    TreeItem *group = FindGroupEntry(key)->item;
    ASSERT_NE(group, nullptr);
    SelectOnlyTreeItem(tree, group, (LONG)QueryTreeItemRow(tree, group));

    // Another thread holds the group and the user cancels the wait: nothing opens.
    std::atomic<bool> locked{false}, release{false};
    std::thread other([&] {
        GroupHeaderData *d = nullptr;
        LockHeaderDataWait(&d, key, __LINE__, __FILE__);
        locked = true;
        while (!release)
            std::this_thread::yield();
        UnlockHeaderData(d, __LINE__, __FILE__);
    });
    ASSERT_TRUE(WaitUntil([&] { return locked.load(); }, 10));
    SCRIPTACTION cancel = {SCRIPT_PRESS, DID_CANCEL, nullptr};
    WinScriptDialog(DLG_HEADERLOCKED, nullptr, 1, &cancel, nullptr, nullptr, 1);
    WinSendMsg(CtrlPanel.client, CTN_OPEN, MPFROMLONG(tree), 0);
    Pump();
    EXPECT_EQ(FindArticleWindow(key), 0u);
    release = true;
    other.join();
    // Free: the group's window opens.
    WinSendMsg(CtrlPanel.client, CTN_OPEN, MPFROMLONG(tree), 0);
    HWND window = 0;
    EXPECT_TRUE(PumpUntil([&] { return (window = FindArticleWindow(key)) != 0; }));
    if (window)
        WinPostMsg(window, WM_CLOSE, nullptr, nullptr);
    /* The group counts as closed as soon as its close job takes it, but the job still sends the
     * window its shutdown afterwards: the loop runs until the window is gone and the job ended,
     * and only then are the finished jobs joined (a join that stops the loop would wait for ever
     * on a job that sends to it). */
    EXPECT_TRUE(PumpUntil([&] { return !(window && WinIsWindow(hab_, window)) && RunningArticleThreads() == 0; }, 20));
    WaitArticleThreads();
    DeInitArtWnd();
}

}  // namespace
}  // namespace cp

namespace cp {
namespace {

/* On a display of 192 dpi the control panel is laid out as at 96 dpi, twice as large: text,
 * icons, lamps and lines at the display's resolution, nothing clipped. */
TEST_F(PanelTest, SubscriptionsKeepTheirLayoutAtTwiceTheSizeOn192Dpi)
{
    SeedStore();
    Command(VIEW_SUBSCRIPTIONS);
    ScopedDesktopResolution dpi(192);
    ASSERT_TRUE(dpi.ok);
    PumpUntil([] { return false; }, 0.2);
    SWP swp;
    WinQueryWindowPos(CtrlPanel.frame, &swp);
    EXPECT_TRUE(MatchesReferenceWindow(CtrlPanel.frame, "view_subscriptions_192dpi", 0.02));
    int cx = 0, cy = 0;
    ASSERT_TRUE(PngSize(PicturesDir() + "/view_subscriptions_192dpi.png", cx, cy));
    EXPECT_EQ(cx, 2 * swp.cx);
    EXPECT_EQ(cy, 2 * swp.cy);
}

}  // namespace
}  // namespace cp

namespace cp {
namespace {

/* Counts the CTN_SELECT notifications the control panel's client has handled. */
struct CountSelects {
    explicit CountSelects(HWND client) : hwnd(client) { Previous() = WinSubclassWindow(client, Proc); }
    ~CountSelects() { WinSubclassWindow(hwnd, Previous()); }
    static MRESULT Proc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
    {
        MRESULT r = Previous()(h, msg, mp1, mp2);
        if (msg == CTN_SELECT)
            Handled()++;
        return r;
    }
    static PFNWP &Previous()
    {
        static PFNWP p = nullptr;
        return p;
    }
    static std::atomic<int> &Handled()
    {
        static std::atomic<int> n{0};
        return n;
    }
    HWND hwnd;
};

std::string StatusLine()
{
    auto *info = CtrlPanel.status ? (BoxPanelInfo *)WinQueryWindowPtr(CtrlPanel.status, 0) : nullptr;
    return info ? std::string(info->message) : std::string();
}

/* The group data worker moves the Subscriptions cursor under the tree's write lock, and its
 * notification can reach the main thread before the worker lets go: the status line neither waits
 * for that lock nor reads the cursor under the writer; it names the new group once the writer is
 * done. */
TEST_F(PanelTest, TheStatusLineFollowsACursorAnotherThreadMovesUnderTheTreesWriteLock)
{
    Watchdog dog(60, "the status line and a writer of the Subscriptions tree");
    SeedStore();
    Command(VIEW_SUBSCRIPTIONS);
    HWND tree = CtrlPanel.subsTree;
    TreeInfo *info = Info(tree);
    ASSERT_NE(info, nullptr);
    TreeItem *first = FindGroupEntry("\x01" "alt.test")->item;
    TreeItem *other = FindGroupEntry("\x01" "comp.os.linux.misc")->item;
    ASSERT_TRUE(first && other);
    SetTreeCursor(tree, first, (LONG)QueryTreeItemRow(tree, first));
    ASSERT_TRUE(PumpUntil([] { return StatusLine() == "alt.test"; }));

    CountSelects selects(CtrlPanel.client);
    const LONG row = (LONG)QueryTreeItemRow(tree, other);
    std::atomic<bool> done{false}, moved{false};
    bool seenUnderLock = false;
    std::thread writer([&] {
        LockTreeWrite(info);
        SetTreeCursor(tree, other, row);
        moved = true;
        /* Its notification is handled while the lock is still held. */
        seenUnderLock = WaitUntil([] { return CountSelects::Handled() > 0; }, 20);
        UnlockTreeWrite(info);
        done = true;
    });
    /* The window's thread looks at its queue only once the cursor has moved: had it looked in
       between, it could have begun repainting the old cursor row, which waits for the writer. */
    ASSERT_TRUE(WaitUntil([&] { return moved.load(); }, 20));
    EXPECT_TRUE(PumpUntil([&] { return done.load() && StatusLine() == "comp.os.linux.misc"; }, 30))
        << StatusLine();
    writer.join();
    EXPECT_TRUE(seenUnderLock);
}

}  // namespace
}  // namespace cp

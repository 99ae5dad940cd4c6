/* The task queue: admission of new commands, the queue links, the pool, waking and opening
 * connections, and the searches by group, article and post. */
#include "pcsmgrtest.h"

#include "artwnd/artjob.h"
#include "dblock/headers.h"

namespace {
const std::string G1 = std::string("\x01") + "comp.lang.c";
const std::string G2 = std::string("\x01") + "alt.test";
}  // namespace

TEST_F(PcsTest, GroupCommandsAreRefusedAsDuplicatesUnlessAskedNotToTest)
{
    struct Case {
        ULONG existing, added, flags;
        bool queued;
    } cases[] = {
        {211, 213, 0, false}, /* all and new headers count together */
        {213, 211, 0, false},
        {211, 211, 0, false},
        {211, 213, PMA_NO_DUPLICATE_TEST, true},
        {500, 500, 0, false},
        {211, 500, 0, true},
        {16004, 16004, 0, false},
        {16004, 211, 0, true},
    };
    for (const Case &c : cases) {
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
        ASSERT_EQ(AddGroupTask(c.existing, 0, G1), 1u);
        /* A refused key is released (the leak checker of the test run sees it otherwise). */
        EXPECT_EQ(AddGroupTask(c.added, 0, G1, c.flags), c.queued ? 1u : 0u) << c.existing << "/" << c.added;
        EXPECT_EQ(CountServerTasks(0, KIND_ARTICLE), c.queued ? 2u : 1u) << c.existing << "/" << c.added;
        /* Another group or another server is no duplicate. */
        EXPECT_EQ(AddGroupTask(c.existing, 0, G2), 1u);
        EXPECT_EQ(AddGroupTask(c.existing, 3, G1), 1u);
    }
}

TEST_F(PcsTest, AGroupListTaskIsOnePerServerAndNewGroupsNeedsAList)
{
    /* The control panel's status line names the list task just queued. */
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    /* With an empty group list, NEWGROUPS becomes LIST. */
    ASSERT_EQ(ProcessMgrAddCommand(231, 0, nullptr, 0, 0), 1u);
    EXPECT_EQ(Commands(0, KIND_MISC), std::vector<LONG>{215});
    EXPECT_EQ(ProcessMgrAddCommand(215, 0, nullptr, 0, PMA_NO_DUPLICATE_TEST), 0u);
    EXPECT_EQ(ProcessMgrAddCommand(231, 0, nullptr, 0, 0), 0u);
    EXPECT_EQ(RealControlPanel::StatusText(), "Retrieving All Groups...");
    /* With a list, NEWGROUPS stays; LIST is then refused while it waits, whatever the flags. */
    AddListedGroup("comp.lang.c");
    ASSERT_EQ(ProcessMgrAddCommand(231, 3, nullptr, 0, 0), 1u);
    EXPECT_EQ(Commands(3, KIND_MISC), std::vector<LONG>{231});
    EXPECT_EQ(RealControlPanel::StatusText(), "Retrieving New Groups...");
    EXPECT_EQ(ProcessMgrAddCommand(215, 3, nullptr, 0, PMA_NO_DUPLICATE_TEST), 0u);
}

TEST_F(PcsTest, ServersAreCheckedAndAMailWithoutAMailServerIsRefusedWithAMessage)
{
    auto post = PostParam(7, "subject");
    struct Case {
        std::vector<LONG> defined;
        ULONG command;
        LONG server;
        LONG queuedOn; /* -1: refused */
    } cases[] = {
        {{0, 3, 14}, 600, 7, 0},   /* an undefined server: server 0 */
        {{3, 5, 14}, 600, 7, 3},   /* no server 0: the first defined news server */
        {{14}, 600, 7, -1},        /* no news server at all */
        {{3, 14}, 211, 7, -1},     /* other commands need server 0 then */
        {{0, 3, 14}, 211, 20, 0},  /* out of range */
        {{0, 3, 14}, 16003, 0, 14}, /* a mail belongs to the mail server */
        {{0, 3}, 16003, 14, -1},   /* none defined: refused and told */
    };
    for (const Case &c : cases) {
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
        std::memset(Servers, 0, sizeof Servers);
        for (LONG s : c.defined)
            Servers[s].flags = SERVER_DEFINED;
        RecordedBoxes().clear();
        ULONG got;
        if (c.command == 211)
            got = AddGroupTask(211, c.server, G1);
        else if (c.command == 600)
            got = ProcessMgrAddCommand(600, c.server, post.data(), (ULONG)post.size(), 0);
        else
            got = ProcessMgrAddCommand(16003, c.server, std::vector<BYTE>(MAIL_TASK_PARAM_SIZE).data(),
                                       MAIL_TASK_PARAM_SIZE, 0);
        EXPECT_EQ(got, c.queuedOn >= 0 ? 1u : 0u) << c.command << " on " << c.server;
        LONG kind = QueryActivityKind((LONG)c.command, nullptr);
        if (c.queuedOn >= 0) {
            EXPECT_EQ(CountServerTasks(c.queuedOn, kind), 1u) << c.command << " on " << c.server;
        }
        bool told = !RecordedBoxes().empty();
        EXPECT_EQ(told, c.command == 16003 && c.queuedOn < 0) << c.command << " on " << c.server;
        if (told) {
            EXPECT_NE(RecordedBoxes()[0].find("No mail server is defined"), std::string::npos);
        }
    }
}

TEST_F(PcsTest, UserGroupsHaveNoServerAndTheirRetrievalsAskForOne)
{
    std::string user = Key(1, "my.own");
    ASSERT_EQ(SetUserGroup(user.c_str(), 1), 1u);
    EXPECT_EQ(AddGroupTask(211, 0, user), 0u);
    EXPECT_EQ(AddGroupTask(16004, 0, user), 0u);

    /* A retrieval of a user group without a chosen server: no window, refused; the window's
     * dialog cancelled, refused; a server chosen (backup, the second of servers 0 and 3), queued
     * there and marked as chosen. */
    struct Case {
        bool window;
        bool choose;
        LONG queuedOn;
    } cases[] = {{false, true, -1}, {true, false, -1}, {true, true, 3}};
    ULONG asked = 0;
    for (const Case &c : cases) {
        std::unique_ptr<RealGroupWindow> window;
        if (c.window) {
            window = std::make_unique<RealGroupWindow>(user);
            ASSERT_TRUE(window->IsOpen());
        }
        WinScriptReset();
        auto choose = [](HWND dlg, PVOID count) {
            ++*(ULONG *)count;
            WinSendDlgItemMsg(dlg, DID_DOWNLOAD_SERVERS, LM_SELECTITEM, MPFROMLONG(1), MPFROMLONG(TRUE));
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
        };
        auto cancel = [](HWND dlg, PVOID count) {
            ++*(ULONG *)count;
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), nullptr);
        };
        WinScriptDialog(DLG_DOWNLOAD_BODY, nullptr, 0, nullptr, c.choose ? (PFNSCRIPT)choose : (PFNSCRIPT)cancel,
                        &asked, 1);
        ArticleRequest req = Request(user, {5}, 0, 0);
        ULONG got = ProcessMgrAddCommand(501, 0, &req, sizeof req, 0);
        EXPECT_EQ(got, c.queuedOn >= 0 ? 1u : 0u);
        if (got) {
            EXPECT_EQ(req.serverChosen, 1);
            EXPECT_EQ(CountServerTasks(c.queuedOn, KIND_ARTICLE), 1u);
        } else
            FreeArticleRequestParts(&req);
    }
    EXPECT_EQ(asked, 2u);
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

TEST_F(PcsTest, TheFrontFlagPutsATaskAtTheHeadOfItsQueue)
{
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "a"), PMA_FRONT), 1u);
    EXPECT_EQ(Keys(0, KIND_ARTICLE), (std::vector<std::string>{"a"}));
    for (const char *g : {"b", "c"})
        ASSERT_EQ(AddGroupTask(211, 0, Key(1, g)), 1u);
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "d"), PMA_FRONT), 1u);
    EXPECT_EQ(Keys(0, KIND_ARTICLE), (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST_F(PcsTest, MovingAndSwappingKeepHeadTailAndBothLinks)
{
    struct Case {
        const char *op;
        int a, b; /* indexes into a queue of a, b, c, d; -1 none */
        std::vector<std::string> want;
    } cases[] = {
        {"before", 3, 0, {"d", "a", "b", "c"}}, {"before", 0, -1, {"b", "c", "d", "a"}},
        {"before", 1, 3, {"a", "c", "b", "d"}}, {"before", 2, 1, {"a", "c", "b", "d"}},
        {"swap", 0, 1, {"b", "a", "c", "d"}},   {"swap", 1, 0, {"b", "a", "c", "d"}},
        {"swap", 0, 3, {"d", "b", "c", "a"}},   {"swap", 2, 3, {"a", "b", "d", "c"}},
        {"swap", 3, 1, {"a", "d", "c", "b"}},
    };
    for (const Case &c : cases) {
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
        for (const char *g : {"a", "b", "c", "d"})
            ASSERT_EQ(AddGroupTask(211, 0, Key(1, g)), 1u);
        auto tasks = QueuedTasks(0, KIND_ARTICLE);
        TaskRecord *b = c.b >= 0 ? tasks[c.b] : nullptr;
        if (std::string(c.op) == "before")
            MoveTaskBefore(State(), tasks[c.a], b);
        else
            SwapTasks(State(), tasks[c.a], b);
        EXPECT_EQ(Keys(0, KIND_ARTICLE), c.want) << c.op << " " << c.a << " " << c.b;
        EXPECT_EQ(State()->head[0][KIND_ARTICLE]->prev, nullptr);
        EXPECT_EQ(State()->tail[0][KIND_ARTICLE]->next, nullptr);
    }
}

TEST_F(PcsTest, AnIdleConnectionIsWokenElseOneIsOpenedWithinTheLimitOfAnOnlineServer)
{
    Servers[0].maxConnections[KIND_ARTICLE] = 1;
    /* Offline: nothing is opened; the task waits. */
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "a")), 1u);
    EXPECT_EQ(OpenedConnections(-1, -1), 0u);
    /* Online: one connection of the kind is opened. */
    ServerOnline[0] = 1;
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "b")), 1u);
    EXPECT_EQ(OpenedConnections(-1, -1), 1u);
    EXPECT_EQ(OpenedConnections(0, KIND_ARTICLE), 1u);
    /* With an idle connection of that server and kind, it is woken instead. */
    ConnectionSlot *slot = AllocConnectionSlot(State(), 0, KIND_ARTICLE);
    ASSERT_NE(slot, nullptr);
    slot->flags |= CONN_READY;
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "c")), 1u);
    EXPECT_EQ(OpenedConnections(-1, -1), 1u);
    EXPECT_FALSE(FlagBits(&slot->flags) & CONN_READY);
    EXPECT_EQ(DosWaitEventSem(slot->workEvent, 0), (APIRET)NO_ERROR);
    /* At the limit (the slot counts), nothing more is opened. */
    ASSERT_EQ(AddGroupTask(211, 0, Key(1, "d")), 1u);
    EXPECT_EQ(OpenedConnections(-1, -1), 1u);
    FreeConnectionSlot(slot);
}

TEST_F(PcsTest, FindTaskForLooksAtRunningTasksFirstAndMatchesEachCommandItsWay)
{
    ArticleRequest r1 = Request(G1, {5, 9}, 0);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &r1, sizeof r1, 0), 1u);
    ArticleRequest r2 = Request(G2, {5}, 0);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &r2, sizeof r2, 0), 1u);
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ASSERT_EQ(AddGroupTask(211, 3, G2), 1u);
    auto cancel = Cancel("old", "alt.test");
    ASSERT_EQ(ProcessMgrAddCommand(16007, 0, cancel.data(), CANCEL_PARAM_SIZE, 0), 1u);

    ConnectionSlot *slot = nullptr;
    LONG item = -1;
    TaskRecord *t = FindTaskFor(State(), 501, G2.c_str(), -1, &slot, &item);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(static_cast<ArticleRequest *>(t->param)->groupKey, G2.c_str());
    t = FindTaskFor(State(), 501, (std::string("\x01") + "COMP.lang.C").c_str(), 9, &slot, &item);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(item, 1);
    EXPECT_EQ(FindTaskFor(State(), 501, G1.c_str(), 6, &slot, &item), nullptr);
    EXPECT_NE(FindTaskFor(State(), 16007, G2.c_str(), -1, &slot, nullptr), nullptr);
    EXPECT_EQ(FindTaskFor(State(), 16007, G1.c_str(), -1, &slot, nullptr), nullptr);

    /* The 211 of server 3, taken by a connection, is found before the queued one of server 0. */
    ConnectionSlot *conn = AllocConnectionSlot(State(), 3, KIND_ARTICLE);
    ASSERT_NE(conn, nullptr);
    DosPostEventSem(conn->nextEvent);
    conn->current = GetNextTask(conn);
    ASSERT_NE(conn->current, nullptr);
    t = FindTaskFor(State(), 211, nullptr, -1, &slot, nullptr);
    EXPECT_EQ(t, conn->current);
    EXPECT_EQ(slot, conn);
    EXPECT_EQ(QueryArticleQueueState(G1.c_str(), 0, 9), 8u);
    EXPECT_EQ(QueryArticleQueueState(G1.c_str(), 3, 9), 0u);
    ProcessMgrReady(conn, 1);
    FreeConnectionSlot(conn);
}

TEST_F(PcsTest, ArticleListsAreWalkedWithinTheirLength)
{
    const char *names[] = {"comp.lang.c", "alt.test"};
    const ULONG numbers[] = {12, 40};
    BYTE list[64];
    ULONG length = PackArticleLocations(list, sizeof list, numbers, names, 2);
    struct Case {
        const char *group;
        LONG number;
        ULONG length;
        ULONG want;
    } cases[] = {
        {"comp.lang.c", 12, length, 1}, {"ALT.TEST", 40, length, 1}, {"alt.test", 12, length, 0},
        {"comp.lang.c", 12, 0, 0},      {"comp.lang.c", 12, 1, 0},   {"alt.test", 40, 20, 0}, /* cut short */
        {"comp", 12, length, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArticleListContains((std::string("\x01") + c.group).c_str(), c.number, list, c.length), c.want)
            << c.group << " " << c.number << " " << c.length;
}

TEST_F(PcsTest, AFullPoolRefusesTheCommandAndReleasesItsKey)
{
    std::vector<TaskRecord *> taken;
    while (TaskRecord *t = AllocTaskRecord(State()))
        taken.push_back(t);
    EXPECT_EQ(taken.size(), (size_t)TASK_POOL_SIZE);
    EXPECT_EQ(AddGroupTask(211, 0, G1), 0u);
    EXPECT_EQ(CountServerTasks(0, KIND_ARTICLE), 0u);
    /* A record freed is the lowest free index again. */
    RemoveTask(State(), taken[17]);
    TaskRecord *again = AllocTaskRecord(State());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->poolIndex, 17);
    for (TaskRecord *t : taken)
        if (t->inUse)
            RemoveTask(State(), t);
}

TEST_F(PcsTest, KillGroupTasksEndsTheGroupsQueuedTasksOnly)
{
    ASSERT_EQ(AddGroupTask(211, 0, G1), 1u);
    ASSERT_EQ(AddGroupTask(500, 3, G1), 1u);
    ASSERT_EQ(AddGroupTask(211, 0, G2), 1u);
    RealGroupWindow window(G1);
    ASSERT_TRUE(window.IsOpen());
    window.RecordMessages(WM_ARTICLEQUEUED, WM_ARTICLEUNQUEUED);
    ArticleRequest r = Request(G1, {5}, 1);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &r, sizeof r, 0), 1u);
    KillGroupTasks(G1.c_str());
    EXPECT_EQ(TaskExists(211, 0, G1.c_str()), 0u);
    EXPECT_EQ(TaskExists(500, 3, G1.c_str()), 0u);
    EXPECT_EQ(TaskExists(501, 0, nullptr), 0u);
    EXPECT_EQ(TaskExists(211, 0, G2.c_str()), 1u);
    /* The killed retrieval told the group's window its article is no longer queued. */
    auto notes = window.Notes();
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes.front().msg, (ULONG)WM_ARTICLEQUEUED);
    EXPECT_EQ(notes.back().msg, (ULONG)WM_ARTICLEUNQUEUED);
    EXPECT_EQ(notes.back().number, 5u);
}

// A group window opened while a retrieval of one of its articles waits in the queue (queued while
// offline, or reloaded from the saved queue) marks that article queued once its tree is built; the
// build's job tells the window after letting the task manager's mutex go (the window's handlers
// ask the task manager for the group's state, so a send under the mutex would never return).
TEST_F(PcsTest, AGroupWindowOpenedOverAQueuedRetrievalMarksItsArticleQueued)
{
    GroupHeaderData *d = Lock(G1);
    ASSERT_NE(d, nullptr);
    for (ULONG n : {4u, 5u}) {
        ArticleHeaderValues v{};
        v.number = n;
        v.idxOffset = (ULONG)-1;
        v.xrfOffset = -1;
        v.subject = n == 4 ? "Four" : "Five";
        v.composer = "a@example.org";
        v.msgIdLocal = n == 4 ? "four" : "five";
        v.messageId = v.parentLocal = "";
        ASSERT_NE(AddGroupHeader(d, &v), nullptr);
    }
    UpdateGroupCounts(d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    ArticleRequest r = Request(G1, {5}, 1);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &r, sizeof r, 0), 1u);
    RealGroupWindow window(G1);
    ASSERT_TRUE(window.IsOpen());
    window.RecordMessages(WM_ARTICLEQUEUED, WM_ARTICLEQUEUED);
    /* Every build of the tree marks it: build it again. */
    StartArticleThread(0, AJ_TREE, G1.c_str(), nullptr);
    ASSERT_TRUE(window.PumpUntil([&] { return !window.Notes().empty(); }));
    EXPECT_EQ(window.Notes().front().number, 5u);
    KillGroupTasks(G1.c_str());
}

TEST_F(PcsTest, LocalGroupsAreUserGroupsAndTheTwoFolders)
{
    std::string user = Key(1, "my.notes");
    ASSERT_EQ(SetUserGroup(user.c_str(), 1), 1u);
    struct Case {
        std::string key;
        ULONG want;
    } cases[] = {{user, 1},
                 {Key(LOCAL_GROUP_ID, "Saved Messages"), 1},
                 {Key(LOCAL_GROUP_ID, "Sent Messages"), 1},
                 {Key(LOCAL_GROUP_ID, "saved messages"), 0},
                 {Key(1, "comp.lang.c"), 0},
                 {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(IsLocalGroup(c.key.c_str()), c.want) << c.key;
}

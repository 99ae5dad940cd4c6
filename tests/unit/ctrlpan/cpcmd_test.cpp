/* The control panel's own commands: the book a new book or user group goes into, group tasks
 * for a book that skip the local folders, deleting books with its two questions, and the step
 * after every command. */
#include "cpcfixture.h"

#include "artwnd/artjob.h"
#include "ctrlpan/ctrlpan.h"
#include "pcsmgr/pcsmgr.h"
#include "support/controlpanel.h"

namespace {

// Sends command numbers to ControlPanelCommand and checks what comes of them, over subscription
// data and a hand-built tree window that holds the same books. SetUp writes the data first and the
// rows after it; a row's hidden text is one id byte followed by the name, which ties the row to
// its node. A test then selects a row, queues the answers for the message boxes, sends the command
// and looks at the task queue, the recorded boxes or the data. Where a command hands its work to a
// worker, WaitForWorkers has to come before the result is read.
class CpcCommands : public CpcTest {
protected:
    void SetUp() override
    {
        CpcTest::SetUp();
        WithSubs([](SubsTree *t) {
            SubsNode *a = AddSubsNode(t, nullptr, "Computers", 1, NODE_BOOK);
            AddSubsNode(t, a, "comp.os.linux", 1, NODE_GROUP);
            AddSubsNode(t, nullptr, "Empty", 2, NODE_BOOK);
        });
        view_ = std::make_unique<SubsTreeWindow>();
        // The id byte and the name are separate literals because a hex escape takes in every hex
        // digit after it: written as one, the C of Computers would become part of the number.
        book_ = view_->Add("Computers", std::string("\x01") + "Computers", 0, 1);
        BeginTreeChildren(view_->tree);
        group_ = view_->Add("comp.os.linux", std::string("\x01") + "comp.os.linux", 2, 0);
        // Shown under Computers but with the id byte 0xff and no node in the data above, so a
        // command for the whole book meets a row it has to skip.
        saved_ = view_->Add("Saved Messages", std::string("\xff") + "Saved Messages", 0x7fffffff, 0);
        EndTreeChildren(view_->tree);
        empty_ = view_->Add("Empty", std::string("\x02") + "Empty", 0, 2);
        ExpandTreeItem(view_->tree, nullptr, book_, 1);
    }
    void TearDown() override
    {
        view_.reset();
        CpcTest::TearDown();
    }
    void Select(TreeItem *row) { SelectOnlyTreeItem(view_->tree, row, (LONG)QueryTreeItemRow(view_->tree, row)); }
    /* A task manager with nothing queued. */
    static void EmptyQueue()
    {
        // Rebuilds the whole manager, so a later TaskExists can only see tasks queued after this
        // point.
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
    }
    std::unique_ptr<SubsTreeWindow> view_;
    TreeItem *book_ = nullptr, *group_ = nullptr, *saved_ = nullptr, *empty_ = nullptr;
};

TEST_F(CpcCommands, ANewBookGoesIntoTheBookOfTheChosenRowOrTheRoot)
{
    EXPECT_EQ(QueryTargetBookId(), ROOT_BOOK_ID);
    Select(group_);
    EXPECT_EQ(QueryTargetBookId(), 1);
    Select(empty_);
    EXPECT_EQ(QueryTargetBookId(), 2);
    /* The context row wins over the selection. */
    view_->Info()->context = group_;
    // Empty, book 2, is still selected here, so the 1 can only come from the context row.
    EXPECT_EQ(QueryTargetBookId(), 1);
}

TEST_F(CpcCommands, NewHeadersForABookQueueItsGroupsButNotTheLocalFolders)
{
    Select(book_);
    EXPECT_EQ(ControlPanelCommand(NULLHANDLE, 13002), 1u);
    // Read straight after the call without a wait: this command has to queue its tasks before it
    // returns, unlike the commands for all groups further down.
    EXPECT_TRUE(TaskExists(CMD_NEW_HEADERS, 0, "\x01" "comp.os.linux"));
    EXPECT_FALSE(TaskExists(CMD_NEW_HEADERS, 0, "\xff" "Saved Messages"));
}

TEST_F(CpcCommands, DeletingABookAsksAboutTheGroupsDataEvenWithTheConfirmationOff)
{
    // In the first case the only box is the one about group data, and No there still lets the book
    // go. In the second the same No answers the delete question and stops everything. In the third
    // Yes passes the first box and No answers the second, so two boxes come up and the book is
    // gone.
    const struct {
        UCHAR confirm;
        std::deque<ULONG> answers;
        size_t boxes;
        bool deleted;
    } cases[] = {
        {0, {MBID_NO}, 1, true},
        {CONFIRM1_DELETE_BOOK, {MBID_NO}, 1, false},
        {CONFIRM1_DELETE_BOOK, {MBID_YES, MBID_NO}, 2, true},
    };
    for (const auto &c : cases) {
        // The first case deletes book 2, so the second has to add it again; the third finds it
        // still there.
        WithSubs([](SubsTree *t) {
            if (!FindBook(t, 2))
                AddSubsNode(t, nullptr, "Empty", 2, NODE_BOOK);
        });
        Globals.confirmations[1] = c.confirm;
        CpcBoxes().clear();
        CpcBoxAnswers() = c.answers;
        Select(empty_);
        ControlPanelCommand(NULLHANDLE, 21102);
        // Has to be an ASSERT: the next line calls back(), which is undefined on an empty list.
        ASSERT_EQ(CpcBoxes().size(), c.boxes);
        EXPECT_EQ(CpcBoxes().back().title, c.boxes == 1 && c.confirm ? "Really delete book?" : "Remove group data?");
        WithSubs([&](SubsTree *t) { EXPECT_EQ(FindBook(t, 2) == nullptr, c.deleted); });
    }
}

TEST_F(CpcCommands, MarkAllStopsOnlyOnNo)
{
    Globals.confirmations[1] = CONFIRM1_MARK_ALL;
    Select(book_);
    // Static so that the hook, a lambda without captures, can reach it; it keeps its contents
    // between runs, hence the clear.
    static std::vector<std::string> marked;
    marked.clear();
    ArticleJobStartHook = [](ULONG, ULONG flags, const char *key) {
        if (flags == AJ_MARK_GROUPS)
            marked.push_back(key);
    };
    CpcBoxAnswers() = {MBID_NO};
    ControlPanelCommand(NULLHANDLE, 18006);
    EXPECT_TRUE(marked.empty());
    CpcBoxAnswers() = {MBID_YES};
    ControlPanelCommand(NULLHANDLE, 18006);
    // The article threads must be done before the hook is taken away and the vector is read.
    WaitArticleThreads();
    ArticleJobStartHook = nullptr;
    EXPECT_EQ(marked, (std::vector<std::string>{"\x01" "comp.os.linux"}));
}

TEST_F(CpcCommands, CommandsForAllGroupsAskWhenSwitchedOnAndGoToTheWorker)
{
    /* The worker queues the command's task for every subscribed group. */
    const std::string key = "\x01" "comp.os.linux";
    // byte is the index into Globals.confirmations and bit the flag within it. The first two
    // commands share one switch and one title but queue different tasks.
    const struct {
        USHORT id;
        UCHAR byte, bit;
        LONG task;
        const char *title;
    } cases[] = {{16018, 0, CONFIRM0_GET_ALL_HEADERS, CMD_NEW_HEADERS, "Retrieve all headers?"},
                 {16022, 0, CONFIRM0_GET_ALL_HEADERS, CMD_ALL_HEADERS, "Retrieve all headers?"},
                 {16019, 1, CONFIRM1_GET_ALL_BODIES, CMD_ALL_BODIES, "Retrieve all bodies?"},
                 {16021, 1, CONFIRM1_CATCHUP_ALL, CMD_CATCH_UP, "Catch up all groups"}};
    for (const auto &c : cases) {
        /* Off: no question. On: No stops it, Yes goes on. */
        Globals.confirmations[0] = Globals.confirmations[1] = 0;
        CpcBoxes().clear();
        ControlPanelCommand(NULLHANDLE, c.id);
        EXPECT_TRUE(CpcBoxes().empty()) << c.id;
        WaitForWorkers();
        EXPECT_TRUE(TaskExists(c.task, 0, key.c_str())) << c.id;
        // Without this the task from the unasked run would still be there when the No case checks
        // that none was queued.
        EmptyQueue();
        Globals.confirmations[c.byte] = c.bit;
        // Both answers are queued at once: the first command takes No, the second Yes. The boxes
        // are not cleared in between, which is why two are expected at the end.
        CpcBoxAnswers() = {MBID_NO, MBID_YES};
        ControlPanelCommand(NULLHANDLE, c.id);
        // Needed after No as well, or a task queued late by a worker would slip past the check.
        WaitForWorkers();
        EXPECT_FALSE(TaskExists(c.task, 0, key.c_str())) << c.id;
        ControlPanelCommand(NULLHANDLE, c.id);
        WaitForWorkers();
        EXPECT_TRUE(TaskExists(c.task, 0, key.c_str())) << c.id;
        EmptyQueue();
        ASSERT_EQ(CpcBoxes().size(), 2u) << c.id;
        EXPECT_EQ(CpcBoxes()[0].title, c.title) << c.id;
    }
}

TEST_F(CpcCommands, SortAllSortsEveryBookUnderTheLockAndSavesTheList)
{
    /* Out of order at the top and inside a book. */
    WithSubs([](SubsTree *t) {
        AddSubsNode(t, FindBook(t, 1), "comp.arch", 1, NODE_GROUP);
        AddSubsNode(t, nullptr, "Archive", 3, NODE_BOOK);
    });
    // Reads a book's order by following its children from firstChild along next, one level deep.
    auto names = [](SubsNode *book) {
        std::vector<std::string> out;
        for (SubsNode *n = book->firstChild; n; n = n->next)
            out.push_back(n->name);
        return out;
    };
    ControlPanelCommand(NULLHANDLE, 12020);
    WaitForWorkers();
    WithSubs([&](SubsTree *t) {
        // The order goes by name, not by id: the ids now read 3, 1, 2.
        EXPECT_EQ(names(t->nodes[0]), (std::vector<std::string>{"Archive", "Computers", "Empty"}));
        EXPECT_EQ(names(FindBook(t, 1)), (std::vector<std::string>{"comp.arch", "comp.os.linux"}));
    });
    /* The sorted list is saved. */
    const std::string saved = SavedSubs();
    ASSERT_NE(saved.find("Archive"), std::string::npos);
    EXPECT_LT(saved.find("Archive"), saved.find("Computers"));
    EXPECT_LT(saved.find("comp.arch"), saved.find("comp.os.linux"));
}

TEST_F(CpcCommands, OtherCommandsGoToTheProgramWideHandlerAndStillDropTheContextRows)
{
    /* The real control panel: its views and their context rows. */
    view_.reset();
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    auto *subs = static_cast<TreeInfo *>(WinQueryWindowPtr(CtrlPanel.subsTree, 0));
    ASSERT_NE(subs, nullptr);
    ASSERT_NE(subs->head, nullptr);
    subs->context = subs->head;
    ControlPanelCommand(panel.client(), 12006);
    panel.WaitWorkers();
    EXPECT_EQ(QueryControlPanelView(), 12006u);
    EXPECT_EQ(subs->context, nullptr);
    // Set again because the first command cleared it; otherwise the last check would hold without
    // the second command doing a thing.
    subs->context = subs->head;
    ControlPanelCommand(panel.client(), 16023);
    EXPECT_EQ(subs->context, nullptr);
}

} // namespace

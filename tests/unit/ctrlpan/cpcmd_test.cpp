/* The control panel's own commands: the book a new book or user group goes into, group tasks
 * for a book that skip the local folders, deleting books with its two questions, and the step
 * after every command. */
#include "cpcfixture.h"

#include "artwnd/artjob.h"
#include "pcsmgr/pcsmgr.h"

namespace {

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
        book_ = view_->Add("Computers", std::string("\x01") + "Computers", 0, 1);
        BeginTreeChildren(view_->tree);
        group_ = view_->Add("comp.os.linux", std::string("\x01") + "comp.os.linux", 2, 0);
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
    EXPECT_EQ(QueryTargetBookId(), 1);
}

TEST_F(CpcCommands, NewHeadersForABookQueueItsGroupsButNotTheLocalFolders)
{
    Select(book_);
    EXPECT_EQ(ControlPanelCommand(NULLHANDLE, 13002), 1u);
    EXPECT_TRUE(TaskExists(CMD_NEW_HEADERS, 0, "\x01" "comp.os.linux"));
    EXPECT_FALSE(TaskExists(CMD_NEW_HEADERS, 0, "\xff" "Saved Messages"));
    EXPECT_EQ(CpcFake().contextDrops, 1u);
}

TEST_F(CpcCommands, DeletingABookAsksAboutTheGroupsDataEvenWithTheConfirmationOff)
{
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
        WithSubs([](SubsTree *t) {
            if (!FindBook(t, 2))
                AddSubsNode(t, nullptr, "Empty", 2, NODE_BOOK);
        });
        Globals.confirmations[1] = c.confirm;
        CpcBoxes().clear();
        CpcBoxAnswers() = c.answers;
        Select(empty_);
        ControlPanelCommand(NULLHANDLE, 21102);
        ASSERT_EQ(CpcBoxes().size(), c.boxes);
        EXPECT_EQ(CpcBoxes().back().title, c.boxes == 1 && c.confirm ? "Really delete book?" : "Remove group data?");
        WithSubs([&](SubsTree *t) { EXPECT_EQ(FindBook(t, 2) == nullptr, c.deleted); });
    }
}

TEST_F(CpcCommands, MarkAllStopsOnlyOnNo)
{
    Globals.confirmations[1] = CONFIRM1_MARK_ALL;
    Select(book_);
    std::vector<std::string> jobs;
    ArticleJobStartHook = [](ULONG, ULONG flags, const char *key) {
        if (flags == AJ_MARK_GROUPS)
            CpcFake().sortedBooks.push_back(key);
    };
    CpcBoxAnswers() = {MBID_NO};
    ControlPanelCommand(NULLHANDLE, 18006);
    EXPECT_TRUE(CpcFake().sortedBooks.empty());
    CpcBoxAnswers() = {MBID_YES};
    ControlPanelCommand(NULLHANDLE, 18006);
    WaitArticleThreads();
    ArticleJobStartHook = nullptr;
    EXPECT_EQ(CpcFake().sortedBooks, (std::vector<std::string>{"\x01" "comp.os.linux"}));
}

TEST_F(CpcCommands, CommandsForAllGroupsAskWhenSwitchedOnAndGoToTheWorker)
{
    const struct {
        USHORT id;
        UCHAR byte, bit;
        ULONG flags;
        const char *title;
    } cases[] = {{16018, 0, CONFIRM0_GET_ALL_HEADERS, 0x840, "Retrieve all headers?"},
                 {16022, 0, CONFIRM0_GET_ALL_HEADERS, 0x4040, "Retrieve all headers?"},
                 {16019, 1, CONFIRM1_GET_ALL_BODIES, 0x1040, "Retrieve all bodies?"},
                 {16021, 1, CONFIRM1_CATCHUP_ALL, 0x2040, "Catch up all groups"}};
    for (const auto &c : cases) {
        /* Off: no question. On: No stops it, Yes goes on. */
        Globals.confirmations[0] = Globals.confirmations[1] = 0;
        CpcFake().workerFlags.clear();
        CpcBoxes().clear();
        ControlPanelCommand(NULLHANDLE, c.id);
        EXPECT_TRUE(CpcBoxes().empty()) << c.id;
        Globals.confirmations[c.byte] = c.bit;
        CpcBoxAnswers() = {MBID_NO, MBID_YES};
        ControlPanelCommand(NULLHANDLE, c.id);
        ControlPanelCommand(NULLHANDLE, c.id);
        EXPECT_EQ(CpcFake().workerFlags, (std::vector<ULONG>{c.flags, c.flags})) << c.id;
        ASSERT_EQ(CpcBoxes().size(), 2u) << c.id;
        EXPECT_EQ(CpcBoxes()[0].title, c.title) << c.id;
    }
}

TEST_F(CpcCommands, SortAllSortsEveryBookUnderTheLockAndSavesTheList)
{
    ControlPanelCommand(NULLHANDLE, 12020);
    EXPECT_EQ(CpcFake().sortedBooks, (std::vector<std::string>{"Root", "Computers", "Empty"}));
    EXPECT_EQ(CpcFake().workerFlags, (std::vector<ULONG>{0xd0}));
}

TEST_F(CpcCommands, OtherCommandsGoToTheProgramWideHandlerAndStillDropTheContextRows)
{
    ControlPanelCommand(NULLHANDLE, 12006);
    ControlPanelCommand(NULLHANDLE, 16023);
    EXPECT_EQ(CpcFake().viewsShown, (std::vector<ULONG>{12006}));
    EXPECT_EQ(CpcFake().contextDrops, 2u);
}

} // namespace

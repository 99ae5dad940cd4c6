// The rules of the program pages beyond copying a control: tab order and label length, the
// group-list rebuild requests, directories made when missing, list values that are not offered,
// the sort order, and the folder names of the posting page.
#include "nbtest.h"

#include "dblock/grouplist.h"
#include "dblock/subs.h"
#include "support/controlpanel.h"

namespace {

TEST_F(NotebookTest, MovingATabDownSwapsLabelsAndCommandsAndLongLabelsAreCut) {
    std::strcpy(Globals.tabNames[4], "Connections!!!");  // 14 characters: kept whole
    RunNotebook(
        [](HWND) {
            HWND page = Page(46);
            SelectItem(page, 105, 0);
            Command(page, 104);
            WinSendDlgItemMsg(page, 105, LM_SETITEMTEXT, MPFROMLONG(2), MPFROMP("A much longer label"));
        },
        DID_OK);
    EXPECT_STREQ(Globals.tabNames[0], "All Groups");
    EXPECT_EQ(Globals.tabCommands[0], 12007u);
    EXPECT_STREQ(Globals.tabNames[1], "Subscriptions");
    EXPECT_EQ(Globals.tabCommands[1], 12005u);
    EXPECT_STREQ(Globals.tabNames[2], "A much longer ");
    EXPECT_STREQ(Globals.tabNames[4], "Connections!!!");
}

TEST_F(NotebookTest, DisableTakesEffectAtOnceAndStoringAsksForTheChangedTreesOnly) {
    // The control panel with its All Groups and Subscriptions trees built.
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    panel.Command(12007);
    panel.Command(12005);
    // A group the store gained since: a tree shows it only once it is built again.
    int added = 0;
    auto gainGroup = [&] {
        std::string name = "gained.group" + std::to_string(++added);
        GroupList *list = nullptr;
        EXPECT_TRUE(panel.PumpUntil([&] { return LockGroupsData(&list, nullptr) == 1; }));
        EXPECT_NE(AddGroupListEntry(list, name.c_str(), 0, 0x7fff), nullptr);
        UnlockGroupsData(list);
        SubsTree *tree = nullptr;
        EXPECT_TRUE(panel.PumpUntil([&] { return LockSubsData(&tree, nullptr) == 1; }));
        EXPECT_NE(AddSubsNode(tree, nullptr, name.c_str(), 1, NODE_GROUP), nullptr);
        UnlockSubsData(tree);
        return name;
    };
    auto subscribed = [](const std::string &name) { return RealControlPanel::SubsRow(std::string(1, '\x01') + name) != nullptr; };

    std::string name = gainGroup();
    RunNotebook([](HWND) { WinSendDlgItemMsg(Page(1100), 110, BM_CLICK, 0, 0); }, DID_CANCEL);
    EXPECT_EQ(Globals.newNoBranches, 1u) << "the box stores when clicked, even when the notebook is cancelled";
    EXPECT_TRUE(panel.WaitWorkers());
    EXPECT_FALSE(RealControlPanel::ListShows(12007, name));
    EXPECT_FALSE(subscribed(name));

    struct Case {
        std::function<void(HWND)> act;
        bool allBuilt, subsBuilt;
    } cases[] = {
        {[](HWND) {}, false, false},
        {[](HWND) { Spin(Page(1100), 104, 3); }, true, false},
        {[](HWND) { Check(Page(1100), 116, 0); }, false, true},
    };
    for (const Case &c : cases) {
        name = gainGroup();
        RunNotebook(c.act, DID_OK);
        EXPECT_TRUE(panel.WaitWorkers());
        EXPECT_EQ(RealControlPanel::ListShows(12007, name), c.allBuilt) << name;
        EXPECT_EQ(subscribed(name), c.subsBuilt) << name;
    }
}

TEST_F(NotebookTest, DirectoriesThatDoNotExistAreMadeOnOk) {
    RunNotebook([](HWND) { WinSetDlgItemText(Page(1), 103, "NEWART/deeper"); }, DID_OK);
    EXPECT_STREQ(Globals.articlesDir, "NEWART/deeper");
    EXPECT_TRUE(std::filesystem::is_directory("NEWART/deeper"));
}

TEST_F(NotebookTest, StoredValuesThatAreNotOfferedShowTheFallback) {
    Globals.editorSessionType = 99;  // from an older record
    Globals.codePage = 1234;
    Globals.idlePriority = 7;
    RunNotebook(
        [](HWND) {
            LONG sel = LONGFROMMR(WinSendDlgItemMsg(Page(15000), 105, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            EXPECT_EQ(sel, 0) << "OS/2 PM is shown";
            sel = LONGFROMMR(WinSendDlgItemMsg(Page(38), 107, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            EXPECT_EQ(sel, LIT_NONE);
        },
        DID_OK);
    EXPECT_EQ(Globals.editorSessionType, 3u);
    EXPECT_EQ(Globals.codePage, 0u) << "no selection stores the current code page";
    EXPECT_EQ(Globals.idlePriority, 7) << "neither priority checked: the byte is kept";
}

TEST_F(NotebookTest, SortKeysMoveWithTheirDirections) {
    RunNotebook(
        [](HWND) {
            HWND page = Page(17);
            SelectItem(page, 103, 0);  // Date
            WinSendDlgItemMsg(page, 105, BM_SETCHECK, MPFROMSHORT(1), 0);
            Click(page, 105);  // descending
            Command(page, 107);  // down: Subject, Date, ...
        },
        DID_OK);
    const UCHAR expected[8] = {3, 5, 4, 6, 1, 0, 2, 7};
    EXPECT_EQ(std::vector<UCHAR>(Globals.sortOrder, Globals.sortOrder + 8), std::vector<UCHAR>(expected, expected + 8));
    EXPECT_EQ(Globals.sortDirections[5], 1);
}

TEST_F(NotebookTest, UncheckingKeepTheMostRecentGreysTheSpinAndKeepsTheCount) {
    Globals.keepRecent = 1;
    Globals.keepRecentCount = 1234;
    RunNotebook(
        [](HWND) {
            HWND page = Page(3020);
            EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(page, 3028)));
            WinSendDlgItemMsg(page, 3027, BM_CLICK, 0, 0);
            EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(page, 3028)));
        },
        DID_OK);
    EXPECT_EQ(Globals.keepRecent, 0u);
    EXPECT_EQ(Globals.keepRecentCount, 1234u);
}

TEST_F(NotebookTest, AFolderShownWithItsAliasIsStoredAsTheBareGroupName) {
    struct Case {
        const char *item;
        const char *stored;
    } cases[] = {{"my.group (Mine)", "my.group"}, {"Sent Messages", "Sent Messages"}};
    for (const Case &c : cases) {
        RunNotebook(
            [&](HWND) {
                HWND page = Page(5);
                LONG i = LONGFROMMR(WinSendDlgItemMsg(page, 114, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(c.item)));
                SelectItem(page, 114, i);
            },
            DID_OK);
        EXPECT_STREQ(Globals.copySentTo, c.stored);
    }
}

}  // namespace

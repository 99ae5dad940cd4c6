// The rules of the program pages beyond copying a control: tab order and label length, the
// group-list rebuild requests, directories made when missing, list values that are not offered,
// the sort order, and the folder names of the posting page.
#include "nbtest.h"

#include "support/pcsmgr_fakes.h"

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
    PcsFake().groupDataRequests.clear();
    RunNotebook([](HWND) { WinSendDlgItemMsg(Page(1100), 110, BM_CLICK, 0, 0); }, DID_CANCEL);
    EXPECT_EQ(Globals.newNoBranches, 1u) << "the box stores when clicked, even when the notebook is cancelled";
    EXPECT_TRUE(PcsFake().groupDataRequests.empty());

    struct Case {
        std::function<void(HWND)> act;
        ULONG mask;
    } cases[] = {
        {[](HWND) {}, 0x00},
        {[](HWND) { Spin(Page(1100), 104, 3); }, 0x64},
        {[](HWND) { Check(Page(1100), 116, 0); }, 0x50},
    };
    for (const Case &c : cases) {
        PcsFake().groupDataRequests.clear();
        RunNotebook(c.act, DID_OK);
        ASSERT_EQ(PcsFake().groupDataRequests.size(), 1u);
        EXPECT_EQ(PcsFake().groupDataRequests[0].first, c.mask);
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

// The program notebook's framework: what OK, Apply and Cancel store and write, the refusal while
// filtering runs, page windows that have gone, and the choice of the notebook dialog.
#include "nbtest.h"
#include "support/ctlinput.h"

namespace {

struct ButtonCase {
    const char *name;
    ULONG button;
    bool stored;      // the changed control reached GlobalSettings
    bool iniWritten;  // QUILLET.INI was written
    ULONG result;
};

const ButtonCase kButtons[] = {
    {"Ok", DID_OK, true, true, 1},
    {"ApplyThenCancel", DID_APPLY, true, false, 0},
    {"Cancel", DID_CANCEL, false, false, 0},
};

class NotebookButtons : public NotebookTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(NotebookButtons, StoreAndWriteAsTheButtonSays) {
    const ButtonCase &c = GetParam();
    ASSERT_FALSE(FileExists(INI_FILE));
    ULONG rc = RunNotebook([](HWND) { WinSendDlgItemMsg(Page(3000), 106, SPBM_SETCURRENTVALUE, MPFROMLONG(77), 0); },
                           c.button);
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(Globals.offlineDelay == 77, c.stored);
    EXPECT_EQ(FileExists(INI_FILE), c.iniWritten);
    EXPECT_EQ(SettingsNotebookOpen, 0u);
    if (c.iniWritten) {
        struct stat st;
        ASSERT_EQ(stat(INI_FILE, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the settings hold passwords";
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, NotebookButtons, ::testing::ValuesIn(kButtons),
                         [](const ::testing::TestParamInfo<ButtonCase> &i) { return std::string(i.param.name); });

TEST_F(NotebookTest, OkWhileFilteringRunsWarnsAndKeepsTheNotebookOpen) {
    ASSERT_EQ(LockGlobalFilters(nullptr), 1u);
    ULONG rc = RunNotebook(
        [](HWND dlg) {
            WinSendDlgItemMsg(Page(3000), 106, SPBM_SETCURRENTVALUE, MPFROMLONG(55), 0);
            WinSendMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), 0);
            WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_APPLY), 0);
            EXPECT_TRUE(WinIsWindow(0, dlg));
            EXPECT_NE(Globals.offlineDelay, 55u);
            UnlockGlobalFilters();  // the filtering ends; OK now stores
        },
        DID_OK);
    EXPECT_EQ(rc, 1u);
    EXPECT_EQ(Globals.offlineDelay, 55u);
    ASSERT_EQ(RecordedBoxes().size(), 2u);
    EXPECT_EQ(RecordedBoxes()[0],
              "Please wait until all filtering activity has stopped before closing the settings notebook");
}

TEST_F(NotebookTest, APageWindowThatHasGoneIsSkippedWhenStoring) {
    ULONG rc = RunNotebook(
        [](HWND) {
            WinSendDlgItemMsg(Page(3000), 106, SPBM_SETCURRENTVALUE, MPFROMLONG(66), 0);
            WinSendDlgItemMsg(Page(43), 103, BM_SETCHECK, MPFROMSHORT(1), 0);
            WinDestroyWindow(Page(3000));
        },
        DID_OK);
    EXPECT_EQ(rc, 1u);
    EXPECT_NE(Globals.offlineDelay, 66u);
    EXPECT_EQ(Globals.promptOverOn, 1u) << "the pages after the lost one still store";
    for (const auto &row : ProgramPageTable) EXPECT_EQ(row.page, 0u) << "no stale page handle is kept";
}

TEST_F(NotebookTest, EveryPageIsBuiltWithItsTabAndStatusText) {
    RunNotebook(
        [](HWND dlg) {
            HWND book = WinWindowFromID(dlg, DID_NOTEBOOK);
            EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGECOUNT, 0, MPFROMSHORT(BKA_END))), PROGRAM_PAGES);
            for (const auto &row : ProgramPageTable) {
                EXPECT_TRUE(row.page && WinIsWindow(0, row.page)) << row.tab;
                EXPECT_EQ(WinQueryWindow(row.page, QW_OWNER), book) << row.tab;
            }
            EXPECT_EQ(SettingsNotebookOpen, 1u);
        },
        DID_CANCEL);
}

TEST_F(NotebookTest, TheCurrentSystemGetsTheTabbedNotebook) {
    EXPECT_EQ(ChooseNotebookDialog(DLG_SETTINGSNOTEBOOK, DLG_SETTINGSNOTEBOOK_OLD), (ULONG)DLG_SETTINGSNOTEBOOK);
}

TEST_F(NotebookTest, EnterInAnEntryFieldReachesItsPageAsFieldEnter) {
    RunNotebook(
        [&](HWND) {
            HWND page = Page(7);
            HWND host = WinWindowFromID(page, 1001);
            WinSetFocus(HWND_DESKTOP, host);
            WinSendMsg(host, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0), MPFROM2SHORT(13, 0));
            PumpPending();
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(page, 118)) << "Enter moves on to the alias";
        },
        DID_CANCEL);
}

// Alt and a tab's underlined letter turn the notebook to that tab wherever the keyboard is in the
// dialog: on the notebook, on a button of the dialog, on the dialog itself (where Apply and the
// desktop's activation leave it) or in a control of a page, unless the page has that letter itself.
struct TabKey {
    const char *where;
    char letter;
    ULONG pageOnTop;  // dialog id of the page on top afterwards
    USHORT focusId;   // id of the window with the keyboard afterwards (0: not checked)
};
class TabMnemonics : public NotebookTest, public ::testing::WithParamInterface<TabKey> {};

TEST_P(TabMnemonics, AltAndATabsLetterTurnsToItsPageFromAnywhereInTheNotebook) {
    const TabKey k = GetParam();
    ULONG onTop = 0;
    USHORT focusId = 0;
    RunNotebook(
        [&](HWND dlg) {
            HWND book = WinWindowFromID(dlg, DID_NOTEBOOK);
            TurnTo(dlg, Page(7));
            std::string where = k.where;
            HWND focus = where == "notebook"   ? book
                         : where == "button"   ? WinWindowFromID(dlg, DID_OK)
                         : where == "dialog"   ? dlg
                         : where == "field"    ? WinWindowFromID(Page(7), 1001)
                                               : WinWindowFromID(Page(7), 113);
            ASSERT_NE(focus, 0u) << where;
            WinSetFocus(HWND_DESKTOP, focus);
            InjectKey(0, (USHORT)k.letter, KC_ALT);
            PumpPending();
            ULONG id = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, 0, MPFROM2SHORT(BKA_TOP, 0)));
            HWND page = (HWND)(ULONG_PTR)WinSendMsg(book, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(id), 0);
            for (auto &row : ProgramPageTable)
                if (row.page == page) onTop = row.dialog;
            focusId = WinQueryWindowUShort(WinQueryFocus(HWND_DESKTOP), QWS_ID);
        },
        DID_CANCEL);
    EXPECT_EQ(onTop, k.pageOnTop) << "Alt+" << k.letter << " on the " << k.where;
    if (k.focusId) EXPECT_EQ(focusId, k.focusId) << "Alt+" << k.letter << " on the " << k.where;
}
const TabKey kTabKeys[] = {
    {"notebook", 'q', 3000, 0},
    {"button", 'q', 3000, 0},
    {"dialog", 'w', 3041, 0},
    {"field", 'q', 3000, 0},
    {"list", 'f', 37, 0},
    {"field", 'l', 13, 0},
    // The page's own letter comes first: Alt+S on the Servers page is its "Server Hostname".
    {"list", 's', 7, 1001},
};
INSTANTIATE_TEST_SUITE_P(Table, TabMnemonics, ::testing::ValuesIn(kTabKeys),
                         [](const ::testing::TestParamInfo<TabKey> &i) {
                             return std::string("Alt") + (char)(i.param.letter - 32) + "On" + i.param.where;
                         });

}  // namespace

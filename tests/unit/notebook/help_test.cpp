// Help in the program notebook: before a page is chosen the notebook's own panel, then every
// page's panel of the program's help library, each with its text; no page asks for a panel the
// library lacks.
#include "nbtest.h"

#include "support/helpshown.h"

namespace {

TEST_F(NotebookTest, EveryPageHasItsOwnPanelInTheProgramsHelp) {
    ASSERT_EQ(StartProgramHelp(hab_), 1u);
    RunNotebook(
        [](HWND dlg) {
            WinSendMsg(dlg, WM_HELP, 0, 0);
            EXPECT_TRUE(ShowsHelpPanel(12000)) << ShownHelpText();
            for (const auto &row : ProgramPageTable) {
                ClearShownHelp();
                WinSendMsg(row.page, WM_HELP, 0, 0);
                EXPECT_TRUE(ShowsHelpPanel(row.help)) << row.tab << " asks for panel " << row.help << ": "
                                                      << ShownHelpText();
            }
            // The Filters page's own Help button explains the filter strings.
            ClearShownHelp();
            WinSendMsg(Page(13), WM_COMMAND, MPFROMSHORT(998), 0);
            EXPECT_TRUE(ShowsHelpPanel(11010)) << ShownHelpText();
            // The filter wizard has its own.
            WinScriptDialog(DLG_FILTERWIZARD, nullptr, 0, nullptr,
                            [](HWND wizard, PVOID) {
                                ClearShownHelp();
                                WinSendMsg(wizard, WM_HELP, 0, 0);
                                EXPECT_TRUE(ShowsHelpPanel(10550)) << ShownHelpText();
                                WinPostMsg(wizard, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                            },
                            nullptr, 1);
            WinSendMsg(Page(13), WM_COMMAND, MPFROMSHORT(109), 0);
        },
        DID_CANCEL);
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes()[0];
    EndProgramHelp();
}

}  // namespace

// Printing from the group window: the "Print Articles" dialog keeps its range check and fills the
// options from its boxes; the command queues nothing when the dialog is cancelled.
#include "groupwindow.h"

#include "print/print.h"
#include "resid.h"
#include "support/pictures.h"

using namespace gw;

namespace {

// Runs the print dialog without a user: WinScriptDialog registers what to do when the dialog
// appears, and only then is it opened, directly or through the window's command. The order matters
// because WinDlgBox does not return until the dialog is closed. One test reads back the filled
// options, the other the number of waiting jobs.
class PrintArticles : public GroupWindowTest {};

TEST_F(PrintArticles, APageRangeBackwardsIsRefusedAndTheBoxesFillTheOptions)
{
    // Static, so the callback can reach it without a capture; starting as a failure makes the test
    // fail if the script never runs.
    static ::testing::AssertionResult picture = ::testing::AssertionFailure();
    static std::vector<std::string> boxesAfterBackwards;
    WinScriptDialog(DLG_PRINTARTICLES, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        picture = MatchesReferenceWindow(dlg, "print_articles_dialog");
        WinSendDlgItemMsg(dlg, DID_PRINTART_PAGES, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        // BM_SETCHECK only changes the button's state, so the click is reported to the dialog
        // separately.
        WinSendMsg(dlg, WM_CONTROL, MPFROM2SHORT(DID_PRINTART_PAGES, BN_CLICKED), nullptr);
        WinSendDlgItemMsg(dlg, DID_PRINTART_FROMPAGE, SPBM_SETCURRENTVALUE, MPFROMLONG(5), nullptr);
        WinSendDlgItemMsg(dlg, DID_PRINTART_TOPAGE, SPBM_SETCURRENTVALUE, MPFROMLONG(3), nullptr);
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_PRINTART_PRINT), nullptr);
        // Copied before the second attempt: 5 to 3 is refused with one box, and the same dialog
        // then accepts 3 to 5.
        boxesAfterBackwards = RecordedBoxes();
        WinSendDlgItemMsg(dlg, DID_PRINTART_FROMPAGE, SPBM_SETCURRENTVALUE, MPFROMLONG(3), nullptr);
        WinSendDlgItemMsg(dlg, DID_PRINTART_TOPAGE, SPBM_SETCURRENTVALUE, MPFROMLONG(5), nullptr);
        WinSendDlgItemMsg(dlg, DID_PRINTART_DATE, BM_SETCHECK, MPFROMSHORT(0), nullptr);
        WinSendDlgItemMsg(dlg, DID_PRINTART_REFERENCES, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_PRINTART_PRINT), nullptr);
    }, nullptr, 1);
    PrintOptions options{};
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PrintArticlesDlgProc, NULLHANDLE, DLG_PRINTARTICLES, &options), 1u);
    EXPECT_TRUE(picture);
    ASSERT_EQ(boxesAfterBackwards.size(), 1u);
    EXPECT_EQ(boxesAfterBackwards[0], "Error: Print pages FROM is greater than print pages TO");
    EXPECT_EQ(options.pagesOnly, 1u);
    EXPECT_EQ(options.fromPage, 3u);
    EXPECT_EQ(options.toPage, 5u);
    // Subject, From and Newsgroups come from boxes the script left alone; it cleared the date and
    // set the references.
    EXPECT_EQ(options.headers, (ULONG)(APL_SUBJECT | APL_FROM | APL_NEWSGROUPS | APL_REFERENCES));
}

TEST_F(PrintArticles, CancelQueuesNoJob)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    // An article is selected, so an empty selection cannot be the reason that no job is waiting.
    Select(client, 1);
    SCRIPTACTION cancel = {SCRIPT_PRESS, DID_CANCEL, nullptr};
    WinScriptDialog(DLG_PRINTARTICLES, nullptr, 1, &cancel, nullptr, nullptr, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(109), nullptr);
    EXPECT_EQ(PrintJobsWaiting(), 0u);
    EXPECT_TRUE(RecordedBoxes().empty()) << "no \"not available\" box any more";
}

} // namespace

/* The post window's print dialog and the printer selection dialog, headless with the scripted
 * user: the page range check, what the record receives, the spin buttons following "Pages", the
 * post's Print command, and a picture of the print dialog. */
#include "printfixture.h"

#include "support/pictures.h"

#include <pm/stddlg.h>

#include "profile/settings.h"
#include "resid.h"

#include <string>

namespace {

// Runs the print dialog, the post's Print command and the printer selection with scripts that act
// as the user. A script is registered before its dialog opens and its callback runs while the
// dialog is up, storing what it sees in a local struct. The tests check that struct, the filled
// PrintOptions and the recorded message boxes after the dialog has returned. Callbacks end by
// posting the closing command, so that they return before the dialog goes away.
class DialogTest : public PrintTest {
protected:
    // The dialog is modal and writes its values into the record passed as its creation parameter.
    // The result is 1 after Print and 0 after Cancel.
    ULONG RunPrintDialog(PrintOptions *o)
    {
        return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PrintDlgProc, NULLHANDLE, DLG_PRINTPOST, o);
    }
};

TEST_F(DialogTest, PagesFromGreaterThanToIsRefusedAndTheDialogStays)
{
    /* The scripted user's presses are posted: the two attempts are made one after the other. */
    struct Seen {
        size_t boxesAfterFirst = 0;
        BOOL stillShowing = FALSE;
    } seen;
    WinScriptDialog(DLG_PRINTPOST, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        auto *s = static_cast<Seen *>(user);
                        WinSendDlgItemMsg(dlg, DID_PRINTPOST_PAGES, BM_SETCHECK, MPFROMSHORT(1), 0);
                        WinSetDlgItemText(dlg, DID_PRINTPOST_FROM, "3");
                        WinSetDlgItemText(dlg, DID_PRINTPOST_TO, "2");
                        // Sent, not posted, so the refusal is complete before the next two lines
                        // read the box count and the visibility.
                        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_PRINTPOST_PRINT), 0);
                        s->boxesAfterFirst = RecordedBoxes().size();
                        s->stillShowing = WinIsWindowVisible(dlg);
                        // The range is now 2 to 2: equal ends are accepted, and only a FROM above
                        // TO is refused.
                        WinSetDlgItemText(dlg, DID_PRINTPOST_FROM, "2");
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_PRINTPOST_PRINT), 0);
                    },
                    &seen, 1);
    PrintOptions o{};
    EXPECT_EQ(RunPrintDialog(&o), 1u);
    EXPECT_EQ(seen.boxesAfterFirst, 1u);
    EXPECT_TRUE(seen.stillShowing);
    // Still one box, so the second attempt raised no further error.
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Error: Print pages FROM is greater than print pages TO");
    EXPECT_EQ(o.pagesOnly, 1u);
    EXPECT_EQ(o.fromPage, 2u);
    EXPECT_EQ(o.toPage, 2u);
    EXPECT_EQ(o.headers, 1u);
}

TEST_F(DialogTest, WithoutPagesTheValuesAreStoredButNotUsed)
{
    struct Seen {
        // Both start as the opposite of the expected result, so a callback that never ran makes
        // the test fail.
        BOOL fromEnabled = TRUE, enabledAfterCheck = FALSE;
    } seen;
    // Clears the header box, which is why headers is expected to be 0 here and 1 in the test
    // above.
    const SCRIPTACTION actions[] = {{SCRIPT_CHECK, DID_PRINTPOST_HEADER, "0"}};
    WinScriptDialog(DLG_PRINTPOST, nullptr, 1, actions,
                    [](HWND dlg, PVOID user) {
                        auto *s = static_cast<Seen *>(user);
                        s->fromEnabled = WinIsWindowEnabled(WinWindowFromID(dlg, DID_PRINTPOST_FROM));
                        WinSendDlgItemMsg(dlg, DID_PRINTPOST_PAGES, BM_SETCHECK, MPFROMSHORT(1), 0);
                        // BM_SETCHECK changes the button without notifying its owner, so the click
                        // notice that enables the spin buttons has to be sent by hand.
                        WinSendMsg(dlg, WM_CONTROL, MPFROM2SHORT(DID_PRINTPOST_PAGES, BN_CLICKED), 0);
                        s->enabledAfterCheck = WinIsWindowEnabled(WinWindowFromID(dlg, DID_PRINTPOST_TO));
                        WinSendDlgItemMsg(dlg, DID_PRINTPOST_PAGES, BM_SETCHECK, MPFROMSHORT(0), 0);
                        WinSetDlgItemText(dlg, DID_PRINTPOST_FROM, "4");
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_PRINTPOST_PRINT), 0);
                    },
                    &seen, 1);
    PrintOptions o{};
    EXPECT_EQ(RunPrintDialog(&o), 1u);
    EXPECT_FALSE(seen.fromEnabled);
    EXPECT_TRUE(seen.enabledAfterCheck);
    EXPECT_EQ(o.pagesOnly, 0u);
    EXPECT_EQ(o.fromPage, 4u);
    // The script never touches TO, so 99 is the value the dialog itself gave it.
    EXPECT_EQ(o.toPage, 99u);
    EXPECT_EQ(o.headers, 0u);
    EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(DialogTest, TheFontButtonMakesTheChosenFontThePrintFont)
{
    const SCRIPTACTION font[] = {{SCRIPT_SETTEXT, DID_SIZE, "14"}, {SCRIPT_PRESS, DID_OK_BUTTON, nullptr}};
    // Registered before the print dialog runs, because the font dialog is opened from inside that
    // dialog's callback.
    WinScriptDialog(DID_FONT_DIALOG, nullptr, 2, font, nullptr, nullptr, 1);
    WinScriptDialog(DLG_PRINTPOST, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID) {
                        // The send returns only after the font dialog has closed, so the Cancel
                        // posted next reaches the print dialog with the font already chosen.
                        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_PRINTPOST_FONT), 0);
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                    },
                    nullptr, 1);
    // The size is a fixed-point number with whole points in the upper 16 bits: 0x000A0000 is 10
    // points, and the scripted 14 becomes 0x000E0000.
    ASSERT_EQ(Globals.printPointSize, 0x000A0000u);
    PrintOptions o{};
    EXPECT_EQ(RunPrintDialog(&o), 0u);
    // The print dialog was cancelled, yet the new font stays: it is stored when the font dialog is
    // confirmed.
    EXPECT_EQ(Globals.printPointSize, 0x000E0000u);
    EXPECT_STREQ(Globals.printFont.szFacename, "System Proportional");
}

TEST_F(DialogTest, PrintDialogPicture)
{
    struct Shot {
        std::string path;
    } shot{PicturesDir() + "/print-dialog.png"};
    WinScriptDialog(DLG_PRINTPOST, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        // The picture has to be written before Cancel is posted, while the dialog
                        // window still exists.
                        WinWriteWindowPNG(dlg, static_cast<Shot *>(user)->path.c_str());
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                    },
                    &shot, 1);
    PrintOptions o{};
    EXPECT_EQ(RunPrintDialog(&o), 0u);
    EXPECT_TRUE(MatchesReferencePicture(shot.path, "print-dialog"));
}

TEST_F(DialogTest, PostPrintCommandQueuesTheJobOnlyOnPrint)
{
    HWND client = OpenPrintPost("Queued", {}, {}, "text\n");
    const SCRIPTACTION cancel[] = {{SCRIPT_PRESS, DID_CANCEL, nullptr}};
    WinScriptDialog(DLG_PRINTPOST, nullptr, 1, cancel, nullptr, nullptr, 1);
    EXPECT_EQ(PrintPostWindow(client), 0u);
    EXPECT_EQ(PrintJobsWaiting(), 0u);
    // Cancelling must leave the post free, or it would count as printing with no job to end that
    // state.
    EXPECT_EQ(PostNotPrinting(client), 1u);

    const SCRIPTACTION print[] = {{SCRIPT_PRESS, DID_PRINTPOST_PRINT, nullptr}};
    WinScriptDialog(DLG_PRINTPOST, nullptr, 1, print, nullptr, nullptr, 1);
    EXPECT_EQ(PrintPostWindow(client), 1u);
    ASSERT_EQ(PrintJobsWaiting(), 1u);
    /* The window is printing until the print thread has printed the job. */
    EXPECT_EQ(PostNotPrinting(client), 0u);
    PrintJob job;
    // The test takes the job from the queue and runs it below, doing the print thread's part so
    // that both states of the window can be checked.
    ASSERT_EQ(TakePrintJob(&job), 1u);
    EXPECT_EQ(job.kind, ULONG(PRINTJOB_POST));
    EXPECT_EQ(HWND(job.value), client);
    // The job carries the options chosen in the dialog, here the defaults: headers on and all
    // pages.
    auto *o = static_cast<PrintOptions *>(job.first);
    EXPECT_EQ(o->headers, 1u);
    EXPECT_EQ(o->pagesOnly, 0u);
    RunPrintJob(hab_, &job);
    // Running the job is what releases the window, so its state returns to not printing only now.
    EXPECT_EQ(PostNotPrinting(client), 1u);
    EXPECT_FALSE(SavedPdf("Queued").empty());
    ClosePrintPost(client);
}

TEST_F(DialogTest, PrinterSetupListsTheQueuesAndOkKeepsTheSelection)
{
    struct Seen {
        // The start value -2 is neither an index nor the list box's answer for no selection, -1,
        // so a callback that never ran is told apart from both.
        LONG count = 0, selected = -2;
        char first[64] = "";
    } seen;
    WinScriptDialog(DLG_PRINTERSETUP, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        auto *s = static_cast<Seen *>(user);
                        HWND list = WinWindowFromID(dlg, DID_PRINTERSETUP_LIST);
                        s->count = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0));
                        s->selected = LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
                        // The first value pairs item 0 with the buffer size, which limits how much
                        // text the list box copies.
                        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof s->first), MPFROMP(s->first));
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    &seen, 1);
    ShowPrinterSetup(HWND_DESKTOP);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.selected, 0);
    EXPECT_STREQ(seen.first, "Save as PDF");
    // OK without a change keeps the first queue, the one that was already selected when the dialog
    // opened.
    EXPECT_EQ(ChosenPrintQueue(), 0);
}

}  // namespace

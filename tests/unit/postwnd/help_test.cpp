// Help in the post window: the Help menu's general and keys panels, and the panels of the
// options, attachments, find, printer and print dialogs, all in the program's help library with
// their texts; no box says a panel is missing. The maker's mail and web page items of the Help
// pull-down follow their settings.
#include "posttest.h"

#include <pm/dlg.h>

#include "resid.h"
#include "support/ctlinput.h"
#include "support/helpmenu.h"
#include "support/helpshown.h"
#include "support/wait.h"
#include "support/winfixture.h"

namespace {

class PostHelpTest : public PostTest {
protected:
    void Command(ULONG id) { WinSendMsg(post.client, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0)); }
    /* Opens the modal dialog `dialog` with `command`, asks it for help, and closes it. */
    void HelpOfModalDialog(ULONG command, ULONG dialog, unsigned panel)
    {
        ClearShownHelp();
        static unsigned want;
        want = panel;
        WinScriptDialog(dialog, nullptr, 0, nullptr,
                        [](HWND dlg, PVOID) {
                            WinSendMsg(dlg, WM_HELP, 0, 0);
                            EXPECT_TRUE(ShowsHelpPanel(want)) << want << ": " << ShownHelpText();
                            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                        },
                        nullptr, 1);
        Command(command);
    }
};

TEST_F(PostHelpTest, EveryHelpOfTheWindowAndItsDialogsHasItsPanel)
{
    ASSERT_EQ(StartProgramHelp(hab), 1u);
    struct {
        ULONG command;
        unsigned panel;
    } menu[] = {{IDM_HELP_GENERAL, 10000}, {IDM_HELP_KEYS, 13005}};
    for (const auto &m : menu) {
        ClearShownHelp();
        Command(m.command);
        EXPECT_TRUE(ShowsHelpPanel(m.panel)) << m.panel << ": " << ShownHelpText();
    }
    /* The modeless options and attachments dialogs. */
    Command(IDM_POST_OPTIONS);
    Command(IDM_POST_ADDATTACH);
    ASSERT_NE(post.fields->optionsDlg, 0u);
    ASSERT_NE(post.fields->attachmentsDlg, 0u);
    ClearShownHelp();
    WinSendMsg(post.fields->optionsDlg, WM_HELP, 0, 0);
    EXPECT_TRUE(ShowsHelpPanel(10590)) << ShownHelpText();
    ClearShownHelp();
    WinSendMsg(post.fields->attachmentsDlg, WM_HELP, 0, 0);
    EXPECT_TRUE(ShowsHelpPanel(10600)) << ShownHelpText();
    /* The modal ones. */
    HelpOfModalDialog(IDM_POST_FIND, DLG_EDITORFIND, 10580);
    HelpOfModalDialog(IDM_POST_PRINTSETUP, DLG_PRINTERSETUP, 10560);
    HelpOfModalDialog(IDM_POST_PRINT, DLG_PRINTPOST, 10585);
    EXPECT_EQ(post.fields->notPrinting, 1u) << "a cancelled print queues nothing";
    EXPECT_TRUE(Boxes.empty()) << Boxes[0];
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
    EndProgramHelp();
}

TEST_F(PostHelpTest, HelpMenuOffersTheMakerItemsOnlyWhileTheirSettingsAreSet)
{
    Watchdog dog(30, "the post window's Help menu");
    HelpMenuWatch help(post.client);
    auto pump = [] {
        QMSG q;
        while (WinPeekMsg(0, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(0, &q);
    };
    for (const SupportMenuCase &c : kSupportMenuCases) {
        ASSERT_TRUE(WriteSupportSettings(c.address, c.page));
        // Alt+H in the subject field opens the Help pull-down of the menu bar, as the user does.
        const int before = help.opened;
        WinSetFocus(HWND_DESKTOP, post.fields->subjectEntry);
        InjectKey(0, 'h', KC_ALT);
        ASSERT_TRUE(WaitUntil([&] {
            pump();
            return help.opened > before;
        })) << c.address << " " << c.page;
        EXPECT_EQ(help.mail, c.mail) << c.address;
        EXPECT_EQ(help.web, c.web) << c.page;
        pump();
    }
    EXPECT_TRUE(Boxes.empty()) << Boxes[0];
}

}  // namespace

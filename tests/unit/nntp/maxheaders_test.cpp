// "Modify Number of Headers": what it shows for the group and the offer, its look, and what it
// answers for each choice of the user.
#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/win.h>

#include <string>

#include "nntp/maxheaders.h"
#include "resid.h"
#include "support/pictures.h"
#include "support/winfixture.h"

namespace {

// The desktop gets its size before the base fixture starts, and the script is reset before the
// base fixture ends, so an answer that one test left unused cannot reach a dialog of the next.
class MaxHeadersDialog : public WinTest {
  protected:
    void SetUp() override {
        WinSetDesktopSize(1000, 800);
        WinTest::SetUp();
    }
    void TearDown() override {
        WinScriptReset();
        WinTest::TearDown();
    }
};

// LookThenOk fills this while the dialog is open, and the test reads it after AskMaxHeaders has
// returned. The look starts as a failure, so a callback that never ran cannot pass.
struct Seen {
    std::string available, group;
    ::testing::AssertionResult looks = ::testing::AssertionFailure();
} g_seen;

void LookThenOk(HWND dlg, PVOID) {
    char buf[200];
    WinQueryDlgItemText(dlg, DID_MAXHDR_AVAILABLE, sizeof buf, buf);
    g_seen.available = buf;
    WinQueryDlgItemText(dlg, DID_MAXHDR_GROUP, sizeof buf, buf);
    g_seen.group = buf;
    g_seen.looks = MatchesReferenceWindow(dlg, "max_headers");
    // Posted, not sent: the dialog handles OK after this callback has returned, with the texts and
    // the look already taken.
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
}

TEST_F(MaxHeadersDialog, OpensWithTheOfferAndTheLimitAndAnswersTheLimit) {
    ASSERT_TRUE(WinScriptDialog(DLG_MAXHEADERS, nullptr, 0, nullptr, LookThenOk, nullptr, 1));
    // The literal is in two parts because "\x01c" would be read as one longer hex escape. The
    // leading byte is part of the key and must not show in the dialog.
    EXPECT_EQ(AskMaxHeaders(4711, 1500, "\x01" "comp.os.example"), 1500);
    EXPECT_EQ(g_seen.available, "There are a maximum of 4711 headers available");
    EXPECT_EQ(g_seen.group, "comp.os.example");
    EXPECT_TRUE(g_seen.looks);
}

struct ChoiceCase {
    const char *name;
    std::vector<SCRIPTACTION> actions;
    LONG expected;
};

TEST_F(MaxHeadersDialog, AnswersFollowTheChoice) {
    // Escape is no way out with another answer: with the box checked it gives 4711, just as OK
    // does.
    const ChoiceCase cases[] = {
        {"all headers", {{SCRIPT_CHECK, DID_MAXHDR_ALL, "1"}, {SCRIPT_PRESS, DID_OK, nullptr}}, 4711},
        {"a number typed", {{SCRIPT_SETTEXT, DID_MAXHDR_SPIN, "250"}, {SCRIPT_PRESS, DID_OK, nullptr}}, 250},
        {"escape with all checked", {{SCRIPT_CHECK, DID_MAXHDR_ALL, "1"}, {SCRIPT_KEY, VK_ESC, nullptr}}, 4711},
    };
    for (const ChoiceCase &c : cases) {
        WinScriptReset();
        ASSERT_TRUE(WinScriptDialog(DLG_MAXHEADERS, nullptr, (ULONG)c.actions.size(), c.actions.data(), nullptr,
                                    nullptr, 1));
        EXPECT_EQ(AskMaxHeaders(4711, 1500, "\x01" "g"), c.expected) << c.name;
    }
}

// The spin button tells its owner when the user touches it: "Retrieve max." is checked again.
void TouchSpinThenOk(HWND dlg, PVOID) {
    HWND spin = WinWindowFromID(dlg, DID_MAXHDR_SPIN);
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(299), 0);
    // Sent, so it is handled before 300 is set. An answer of 299 would mean the number was taken
    // at the notification and not at OK, and 4711 that the box still counted.
    WinSendMsg(dlg, WM_CONTROL, MPFROM2SHORT(DID_MAXHDR_SPIN, SPBN_UPARROW), MPFROMLONG(spin));
    WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(300), 0);
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
}

TEST_F(MaxHeadersDialog, TouchingTheNumberChoosesItAgain) {
    const SCRIPTACTION all[] = {{SCRIPT_CHECK, DID_MAXHDR_ALL, "1"}};
    ASSERT_TRUE(WinScriptDialog(DLG_MAXHEADERS, nullptr, 1, all, TouchSpinThenOk, nullptr, 1));
    EXPECT_EQ(AskMaxHeaders(4711, 1500, "\x01" "g"), 300);
}

} // namespace

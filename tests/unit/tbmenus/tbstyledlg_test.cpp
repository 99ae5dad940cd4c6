// The toolbar's style dialog, opened from the context menu and answered by the scripted user:
// what it shows for a toolbar's style, what it applies, and that Cancel leaves everything alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pictures.h"
#include "support/winfixture.h"
#include "tbmenus/tbint.h"

namespace {

// Opens the toolbar's style dialog and has a script answer it, then compares what the dialog
// showed and what it left in the toolbar. Each test makes a toolbar with Make, registers the
// answer with WinScriptDialog and only then calls ChooseStyleCommand, which sends the menu
// command. Observe reads the controls into a Shown record and posts Cancel, while the action lists
// change controls and press OK. StyleOwnerProc stores the owner's notifications through this
// pointer, which is null outside a test, and StyleNotes picks the style changes out of them.
std::vector<std::pair<USHORT, ULONG>> *g_styleNotes = nullptr;

MRESULT StyleOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL && g_styleNotes) {
        // For TBMN_STYLECHANGED the second parameter is the whole new style, which the tests
        // compare.
        g_styleNotes->push_back({SHORT2FROMMP(mp1), (ULONG)LONGFROMMP(mp2)});
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class StyleDialogTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        g_styleNotes = &notes_;
        WinScriptReset();
        WinRegisterClass(hab_, "TbStyleOwner", StyleOwnerProc, CS_SIZEREDRAW, 0);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TbStyleOwner", "Toolbar", 0, 0, 1, &client_);
        ASSERT_NE(frame_, 0u);
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, 360, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    }
    void TearDown() override {
        // A test that destroys its toolbar itself sets tb_ to 0, so that it is not destroyed
        // twice.
        if (tb_) WinDestroyWindow(tb_);
        WinDestroyWindow(frame_);
        WinScriptReset();
        // Cleared after the windows are gone, since notes_ ends with the test object.
        g_styleNotes = nullptr;
        WinTest::TearDown();
    }
    void Make(ULONG style, LONG cellWidth = 40, LONG cellHeight = 30) {
        tbm::Template t;
        // The titles differ in length so that autosized buttons differ in width. The ids run 1, 2,
        // 3 in this order.
        const char *texts[] = {"\tOpen\t\tCmd: Open\t\t", "\tSave as\t\tCmd: Save\t\t", "\tClose\t\tCmd: Close\t\t"};
        USHORT id = 1;
        for (const char *text : texts) {
            tbm::TemplateItem it;
            it.id = id++;
            it.style = MIS_TEXT;
            it.text = text;
            t.menu.items.push_back(it);
        }
        std::vector<BYTE> bytes;
        ASSERT_TRUE(tbm::SerializeTemplate(t, bytes));
        TBMInfo info{};
        info.cb = sizeof info;
        info.style = style;
        info.cellWidth = cellWidth;
        info.cellHeight = cellHeight;
        info.bubbleDelay = 1000;
        info.bubbleReadTime = 3500;
        info.backgroundColor = 0xCCCCCC;
        info.itemBackgroundColor = 0xE0E0E0;
        tb_ = CreateToolbarFromTemplate(hab_, client_, client_, TBS_HORIZONTAL | WS_VISIBLE, 4, 4, 340, 0, HWND_TOP,
                                        77, bytes.data(), (ULONG)bytes.size(), &info, nullptr);
        ASSERT_NE(tb_, 0u);
        inst_ = tbm::InstanceOf(tb_);
    }
    // Earlier notifications, such as those from creation, are dropped first. The command is sent,
    // not posted, so the dialog has been answered when this returns and the tests can read the
    // results at once.
    void ChooseStyleCommand() {
        notes_.clear();
        WinSendMsg(inst_->client, WM_COMMAND, MPFROMSHORT(tbm::kCmdStyle), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    }
    std::vector<ULONG> StyleNotes() const {
        std::vector<ULONG> v;
        for (auto &[code, arg] : notes_)
            if (code == TBMN_STYLECHANGED) v.push_back(arg);
        return v;
    }

    std::vector<std::pair<USHORT, ULONG>> notes_;
    HWND frame_ = 0, client_ = 0, tb_ = 0;
    ToolbarInstance *inst_ = nullptr;
};

// What the dialog showed when it opened.
struct Shown {
    // Observe fills this record by position, so the order of the fields must match its list of
    // controls.
    bool bubble, autosize, showText, framed, ignore, orMerge, andMerge;
    bool widthEnabled, delayEnabled;
    std::string width, height, delay;
};

bool IsChecked(HWND dlg, ULONG id) { return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0)) != 0; }
std::string Text(HWND dlg, ULONG id) {
    char buf[32] = "";
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}

void Observe(HWND dlg, PVOID user) {
    Shown &s = *static_cast<Shown *>(user);
    s = Shown{IsChecked(dlg, 3181), IsChecked(dlg, 3135), IsChecked(dlg, 3143), IsChecked(dlg, 3144),
              IsChecked(dlg, 3145), IsChecked(dlg, 3146), IsChecked(dlg, 3147),
              WinIsWindowEnabled(WinWindowFromID(dlg, 3136)) != 0, WinIsWindowEnabled(WinWindowFromID(dlg, 3182)) != 0,
              Text(dlg, 3136), Text(dlg, 3137), Text(dlg, 3182)};
    // Cancel is posted, not sent, so it is handled after this function has returned to the dialog.
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(3140), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

TEST_F(StyleDialogTest, OpensShowingTheToolbarsStyle) {
    // Autosize is the absence of TBF_FIXEDSIZE, and showText the absence of TBF_NOTEXT. The three
    // merge buttons come from two flags: without TBF_SHRINKMERGE it is ignore; with it,
    // TBF_SHRINKOR chooses the OR form and its absence the AND form.
    struct Case {
        ULONG style;
        bool bubble, autosize, showText, framed, ignore, orMerge, andMerge;
    } cases[] = {
        {TBF_FIXEDSIZE | TBF_BUBBLEHELP | TBF_FRAMED, true, false, true, true, true, false, false},
        {TBF_NOTEXT | TBF_SHRINKMERGE | TBF_SHRINKOR, false, true, false, false, false, true, false},
        {TBF_FIXEDSIZE | TBF_SHRINKMERGE, false, false, true, false, false, false, true},
    };
    for (const Case &c : cases) {
        Make(c.style);
        Shown s{};
        WinScriptDialog(tbm::kStyleDialogId, nullptr, 0, nullptr, Observe, &s, 1);
        ChooseStyleCommand();
        EXPECT_EQ(s.bubble, c.bubble) << c.style;
        EXPECT_EQ(s.autosize, c.autosize) << c.style;
        EXPECT_EQ(s.showText, c.showText) << c.style;
        EXPECT_EQ(s.framed, c.framed) << c.style;
        EXPECT_EQ(s.ignore, c.ignore) << c.style;
        EXPECT_EQ(s.orMerge, c.orMerge) << c.style;
        EXPECT_EQ(s.andMerge, c.andMerge) << c.style;
        EXPECT_EQ(s.widthEnabled, !c.autosize) << c.style;
        EXPECT_EQ(s.delayEnabled, c.bubble) << c.style;
        EXPECT_EQ(s.delay, "1000");
        // With autosize on, the fields hold the measured size of a button rather than 40 and 30;
        // the next test checks that.
        if (!c.autosize) {
            EXPECT_EQ(s.width, "40");
            EXPECT_EQ(s.height, "30");
        }
        EXPECT_EQ(inst_->style, c.style) << "Cancel keeps the style";
        EXPECT_TRUE(StyleNotes().empty());
        WinDestroyWindow(tb_);
        tb_ = 0;
    }
}

TEST_F(StyleDialogTest, SizesShownForAutosizedButtonsAreTheButtonsOwn) {
    Make(TBF_FRAMED);
    RECTL second{}, third{};
    ASSERT_TRUE(WinSendMsg(inst_->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(2, FALSE), &second));
    ASSERT_TRUE(WinSendMsg(inst_->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(3, FALSE), &third));
    ASSERT_NE(second.xRight - second.xLeft, third.xRight - third.xLeft) << "the buttons must differ for this test";
    // Without a button under the context menu the second button is measured; with one, that one.
    struct Case {
        USHORT context;
        RECTL r;
    } cases[] = {{0, second}, {3, third}};
    for (const Case &c : cases) {
        // Set directly, as though the context menu had been opened over that button; 0 stands for
        // none.
        inst_->contextItem = c.context;
        Shown s{};
        WinScriptDialog(tbm::kStyleDialogId, nullptr, 0, nullptr, Observe, &s, 1);
        ChooseStyleCommand();
        EXPECT_EQ(s.width, std::to_string(c.r.xRight - c.r.xLeft)) << c.context;
        EXPECT_EQ(s.height, std::to_string(c.r.yTop - c.r.yBottom)) << c.context;
    }
}

TEST_F(StyleDialogTest, OkAppliesTheStyleTellsTheOwnerAndKeepsOtherFlags) {
    // None of the controls the script sets stands for these three flags, so they must come through
    // OK untouched.
    const ULONG kept = TBF_NOEXECUTE | TBF_KEYCOLOR | TBF_NODRAG;
    Make(kept | TBF_NOTEXT);
    // Control 3136 is the width and 3137 the height, 3182 the delay and 3183 the read time. The OR
    // button 3146 is checked and ignore, 3145, unchecked, giving TBF_SHRINKMERGE with
    // TBF_SHRINKOR. The press of OK, 3139, comes last because it closes the dialog.
    SCRIPTACTION acts[] = {
        {SCRIPT_CHECK, 3135, "0"},     {SCRIPT_SETTEXT, 3136, "2"},   {SCRIPT_SETTEXT, 3137, "28"},
        {SCRIPT_CHECK, 3181, "1"},     {SCRIPT_SETTEXT, 3182, "250"}, {SCRIPT_SETTEXT, 3183, "2000"},
        {SCRIPT_CHECK, 3143, "0"},     {SCRIPT_CHECK, 3144, "1"},     {SCRIPT_CHECK, 3145, "0"},
        {SCRIPT_CHECK, 3146, "1"},     {SCRIPT_PRESS, 3139, nullptr},
    };
    WinScriptDialog(tbm::kStyleDialogId, nullptr, sizeof acts / sizeof acts[0], acts, nullptr, nullptr, 1);
    ChooseStyleCommand();
    const ULONG want = kept | TBF_NOTEXT | TBF_FIXEDSIZE | TBF_BUBBLEHELP | TBF_FRAMED | TBF_SHRINKMERGE | TBF_SHRINKOR;
    EXPECT_EQ(inst_->style, want);
    EXPECT_EQ(inst_->cellWidth, 4) << "the width is at least 4";
    EXPECT_EQ(inst_->cellHeight, 28);
    EXPECT_EQ(inst_->bubbleDelay, 250u);
    EXPECT_EQ(inst_->bubbleReadTime, 2000u);
    EXPECT_NE(inst_->bubble, 0u) << "bubble help switched on makes the bubble window";
    EXPECT_EQ(StyleNotes(), (std::vector<ULONG>{want}));
    RECTL r{};
    ASSERT_TRUE(WinSendMsg(inst_->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(1, FALSE), &r));
    EXPECT_EQ(r.yTop - r.yBottom, 28) << "the toolbar is laid out again with the fixed cells";
    EXPECT_EQ(r.xRight - r.xLeft, 4);

    // Back to autosize without bubble help: the cell size and the bubble times are kept.
    SCRIPTACTION back[] = {{SCRIPT_CHECK, 3135, "1"}, {SCRIPT_CHECK, 3181, "0"}, {SCRIPT_CHECK, 3146, "0"},
                           {SCRIPT_CHECK, 3147, "1"}, {SCRIPT_CHECK, 3144, "0"}, {SCRIPT_CHECK, 3143, "1"},
                           {SCRIPT_PRESS, 3139, nullptr}};
    WinScriptDialog(tbm::kStyleDialogId, nullptr, sizeof back / sizeof back[0], back, nullptr, nullptr, 1);
    ChooseStyleCommand();
    EXPECT_EQ(inst_->style, kept | TBF_SHRINKMERGE);
    EXPECT_EQ(inst_->cellWidth, 4);
    EXPECT_EQ(inst_->cellHeight, 28);
    EXPECT_EQ(inst_->bubbleDelay, 250u);
    EXPECT_EQ(inst_->bubble, 0u);
    EXPECT_EQ(StyleNotes(), (std::vector<ULONG>{kept | TBF_SHRINKMERGE}));
    ASSERT_TRUE(WinSendMsg(inst_->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(1, FALSE), &r));
    EXPECT_GT(r.xRight - r.xLeft, 4) << "autosized buttons are as wide as their titles again";
    // No dialog or message box appeared that the scripts did not cover.
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

TEST_F(StyleDialogTest, PictureOfTheDialog) {
    Make(TBF_FIXEDSIZE | TBF_BUBBLEHELP | TBF_FRAMED);
    ::testing::AssertionResult result = ::testing::AssertionFailure() << "the dialog did not open";
    // A lambda without captures can be passed as a function pointer, so the result travels through
    // the user argument. It starts as a failure, so a dialog that never opens fails the test.
    WinScriptDialog(
        tbm::kStyleDialogId, nullptr, 0, nullptr,
        [](HWND dlg, PVOID user) {
            *static_cast<::testing::AssertionResult *>(user) = MatchesReferenceWindow(dlg, "style_dialog");
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(3140), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        },
        &result, 1);
    ChooseStyleCommand();
    EXPECT_TRUE(result);
}

}  // namespace

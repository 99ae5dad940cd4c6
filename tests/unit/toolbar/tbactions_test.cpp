// The program's toolbar actions: lookup, splitting, bubble texts, and the hand-over of a chosen
// button's actions to its window as WM_TOOLBARCOMMAND.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/winfixture.h"
#include "toolbar/tbactions.h"

namespace {

// A hit returns the row's index in the table, so the expected 16 pins the order of the rows as
// well as their spelling. The match covers the whole text: letter case is folded, but a doubled
// inner blank or a trailing letter gives -1, as do empty and null texts.
TEST(ToolbarActions, LookupIgnoresCaseButNotInnerBlanks) {
    struct Case {
        const char *text;
        int row;
    } cases[] = {
        {"Cmd: Reload", 16}, {"cmd: reload", 16}, {"CMD: RELOAD", 16}, {"Cmd:  Reload", -1},
        {"Cmd: Reloadx", -1}, {"", -1},          {nullptr, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(tbar::FindControlPanelAction(c.text), c.row) << (c.text ? c.text : "(none)");
    EXPECT_EQ(tbar::kControlPanelActions[16].command, 12004u);
    EXPECT_EQ(tbar::kPostActions[tbar::FindPostAction("Cmd: SendArt")].command, 20136u);
    // The first of two rows with one command wins the lookup by action; both are found.
    EXPECT_EQ(tbar::kGroupActions[tbar::FindGroupAction("cmd: postmsg")].command, 18027u);
}

// The text is cut at semicolons, each piece is trimmed, and a piece left empty is dropped. The
// first input yields four pieces, of which the empty one and the last one of two blanks go,
// leaving two with their case and inner blanks untouched.
TEST(ToolbarActions, SplitTrimsBlanksAndDropsEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(tbar::SplitActions("  cmd: reload  ;;Cmd: Refresh;  "), (V{"cmd: reload", "Cmd: Refresh"}));
    EXPECT_EQ(tbar::SplitActions(""), V{});
    EXPECT_EQ(tbar::SplitActions(nullptr), V{});
    // TrimBlanks works in place, so it needs a writable array rather than a literal.
    char text[] = "  a b  ";
    tbar::TrimBlanks(text);
    EXPECT_STREQ(text, "a b");
    char tabs[] = "\ta\t";  // only the space character is a blank
    tbar::TrimBlanks(tabs);
    EXPECT_STREQ(tabs, "\ta\t");
}

// The keyword is B or BUBBLE in either case and must be followed directly by an equals sign and a
// quote. The text runs to the next unescaped quote or, failing that, to the end of the string. A
// backslash before a quote yields the quote alone, while one at the very end is kept.
TEST(ToolbarActions, BubbleParameter) {
    struct Case {
        const char *parameters;
        bool found;
        const char *text;
    } cases[] = {
        {"subject:foo B='Only foo'", true, "Only foo"},
        {"b='x'", true, "x"},
        {"BUBBLE='Hot stuff' rest", true, "Hot stuff"},
        {"bubble='it\\'s here'", true, "it's here"},
        {"subject:foo", false, ""},
        {"", false, ""},
        {"B=x", false, ""},
        {"B='unterminated", true, "unterminated"},
        {"B='trailing\\", true, "trailing\\"},
        {"BUBBLEX'x'", false, ""},
        {"   B='a b c'   ", true, "a b c"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(tbar::ParseBubbleParameter(c.parameters, out), c.found) << c.parameters;
        // The text is compared only on a hit, so the empty strings in the other rows are fillers
        // and set no rule for what out holds after a miss.
        if (c.found) {
            EXPECT_EQ(out, c.text) << c.parameters;
        }
    }
}

// A bubble given in the parameters beats the descriptions in the action table. Without one, the
// first piece that is a known action supplies the text: "Cmd: Nonsense;Cmd: NextUnread" skips the
// unknown piece and uses that of NextUnread.
TEST(ToolbarActions, GroupBubbleText) {
    struct Case {
        const char *action;
        const char *parameters;
        const char *bubble;  // nullptr: none
    } cases[] = {
        {"Cmd: HotFilter", "subject:x B='Only x'", "Only x"},
        {"Cmd: HotFilter", "subject:x", "HotFilter button"},
        {"Cmd: NextUnread;Cmd: HotFilter", "BUBBLE='Mine'", "Mine"},
        {"Cmd: NextUnread;Cmd: HotFilter", "subject:x", "Jump to the next unread article"},
        {"Cmd: Nonsense;Cmd: NextUnread", nullptr, "Jump to the next unread article"},
        {"Cmd: Nonsense", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        TBMItem item{};
        // The item's fields are non-const pointers, but these point at literals, so the code under
        // test may only read through them.
        item.action = const_cast<char *>(c.action);
        item.parameters = const_cast<char *>(c.parameters);
        std::string out;
        bool found = tbar::GroupBubbleText(item, out);
        EXPECT_EQ(found, c.bubble != nullptr) << (c.action ? c.action : "(none)");
        if (c.bubble) {
            EXPECT_EQ(out, c.bubble);
        }
    }
}

// A window that records the toolbar commands it receives.
struct Recorded {
    // Command number and parameter text of each message in order of arrival; the text is copied,
    // so it outlives the message.
    std::vector<std::pair<ULONG, std::string>> commands;
};
// The window procedure is a plain function with no access to the fixture, so it reaches the
// current test's record through this pointer. Null means that nothing is recorded.
Recorded *g_recorded = nullptr;

MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_TOOLBARCOMMAND && g_recorded) {
        g_recorded->commands.emplace_back(LONGFROMMP(mp1), mp2 ? (const char *)mp2 : "(none)");
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class ToolbarCommandTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        WinRegisterClass(hab_, "TbCmdRecorder", RecordingProc, 0, 0);
        // A child of HWND_OBJECT receives messages but is never displayed, which is enough here.
        hwnd_ = WinCreateWindow(HWND_OBJECT, "TbCmdRecorder", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(hwnd_, 0u);
        g_recorded = &rec_;
    }
    void TearDown() override {
        // Cleared before the window goes, so messages sent during its destruction fall through to
        // the default procedure.
        g_recorded = nullptr;
        WinDestroyWindow(hwnd_);
        WinTest::TearDown();
    }
    using Handler = MRESULT (*)(HWND, MPARAM, MPARAM);
    // Plays the part of the toolbar control by calling the handler with the notification for a
    // chosen item. The item lives on the stack and the tests read the record right afterwards, so
    // the handler must deliver its commands before it returns.
    void Choose(Handler h, USHORT toolbarId, const char *action, const char *parameters) {
        TBMItem item{};
        item.action = const_cast<char *>(action);
        item.parameters = const_cast<char *>(parameters);
        h(hwnd_, MPFROM2SHORT(toolbarId, TBMN_ITEMCHOSEN), &item);
    }
    HWND hwnd_ = 0;
    Recorded rec_;
};

TEST_F(ToolbarCommandTest, EveryActionOfEveryTableArrivesWithItsCommand) {
    struct Table {
        const tbar::ToolbarActionRow *rows;
        Handler handler;
        USHORT id;
        bool passesParameters;
    } tables[] = {
        {tbar::kControlPanelActions, tbar::ProcessTbMenuControlMsg, ID_CONTROLPANEL_TOOLBAR, false},
        {tbar::kGroupActions, tbar::ProcessGroupToolbarMsg, ID_GROUP_TOOLBAR, true},
        {tbar::kPostActions, tbar::ProcessPostToolbarMsg, ID_POST_TOOLBAR, false},
    };
    for (const Table &t : tables) {
        // A row with command 0 ends each table.
        for (int i = 0; t.rows[i].command; ++i) {
            // Emptied for each row, so a size of one proves that this action sent exactly one
            // command.
            rec_.commands.clear();
            Choose(t.handler, t.id, t.rows[i].action, "params");
            ASSERT_EQ(rec_.commands.size(), 1u) << t.rows[i].action;
            EXPECT_EQ(rec_.commands[0].first, t.rows[i].command) << t.rows[i].action;
            EXPECT_EQ(rec_.commands[0].second, t.passesParameters ? "params" : "(none)");
        }
    }
}

// Both calls add to one record: two commands from the first and one from the second, where the
// unknown piece is passed over and " cmd: find " still matches after trimming.
TEST_F(ToolbarCommandTest, PiecesRunInOrderAndUnknownOnesAreSkipped) {
    Choose(tbar::ProcessTbMenuControlMsg, ID_CONTROLPANEL_TOOLBAR, "Cmd: Reload;Cmd: Refresh", nullptr);
    Choose(tbar::ProcessTbMenuControlMsg, ID_CONTROLPANEL_TOOLBAR, "Cmd: Bogus; cmd: find ", nullptr);
    ASSERT_EQ(rec_.commands.size(), 3u);
    EXPECT_EQ(rec_.commands[0].first, 12004u);
    EXPECT_EQ(rec_.commands[1].first, 12001u);
    EXPECT_EQ(rec_.commands[2].first, 207u);
}

// Unlike the group toolbar's lookup, this one doesn't move on to a later piece: "Cmd: Bogus;Cmd:
// Find" has no bubble although Find is a known action.
TEST_F(ToolbarCommandTest, BubbleOfControlPanelComesFromTheFirstPieceOnly) {
    struct Case {
        const char *action;
        const char *bubble;
    } cases[] = {
        {"Cmd: Reload;Cmd: Refresh", "Reload all groups from the server"},
        {"Cmd: Bogus;Cmd: Find", nullptr},
        {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        TBMItem item{};
        item.action = const_cast<char *>(c.action);
        MENUITEM mi{};
        mi.hItem = (ULONG_PTR)&item;
        // The text starts out null, so a null afterwards shows that the handler supplied none.
        TBMBubbleRequest req{&mi, nullptr};
        tbar::ProcessTbMenuControlMsg(hwnd_, MPFROM2SHORT(ID_CONTROLPANEL_TOOLBAR, TBMN_GETBUBBLETEXT), &req);
        if (c.bubble) {
            ASSERT_NE(req.text, nullptr);
            EXPECT_STREQ(req.text, c.bubble);
            // The handler hands over a malloc-style buffer that the requester has to free.
            free(req.text);
        } else {
            EXPECT_EQ(req.text, nullptr);
        }
    }
}

}  // namespace

namespace {

// The bubble texts that name the program spell its name right.
TEST(ToolbarActions, DescriptionsNameTheProgramQuillet) {
    for (const tbar::ToolbarActionRow *table : {tbar::kControlPanelActions, tbar::kGroupActions, tbar::kPostActions}) {
        for (const tbar::ToolbarActionRow *row = table; row->command & 0xFFFF; ++row) {
            const std::string d = row->description ? row->description : "";
            // Every occurrence is checked, not just the first; the search resumes one character
            // further on. The seven characters from each hit must be the full name, so a shorter
            // or differently spelled form fails.
            for (size_t at = d.find("Quill"); at != std::string::npos; at = d.find("Quill", at + 1))
                EXPECT_EQ(d.compare(at, 7, "Quillet"), 0) << row->action << ": " << d;
        }
    }
}

}  // namespace

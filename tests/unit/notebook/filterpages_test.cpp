// The filter pages and the wizard: expressions are checked before they are accepted, the wizard
// builds, escapes and bounds its expression, and the page's list reaches the global list on OK.
#include "nbtest.h"

#include "dblock/filters.h"

namespace {

// These ids hold for page 13 only. The wizard dialog uses the same numbers for other controls: 106
// is Add here but a check box there.
enum : USHORT { kList = 190, kActions = 111, kExpression = 105, kAdd = 106, kDelete = 107, kChange = 108,
                kWizard = 109, kUp = 112, kDown = 113, kDestination = 115 };

std::vector<std::string> GlobalExpressions() {
    std::vector<std::string> out;
    // Copies the texts in list order, so a comparison with the result checks the order of the
    // filters as well as their contents.
    for (LONG i = 0; i < GlobalFilters.filterCount; ++i) out.push_back(GlobalFilters.filters[i]->expression);
    return out;
}

// Adds a filter on the page as the user does: text, then Add (posted), then the queue runs.
void AddFilter(NotebookTest *t, HWND page, const char *expression) {
    WinSetDlgItemText(page, kExpression, expression);
    // The message is sent, so it has been handled when the call returns. The parameter is 1 here;
    // the Enter test below sends 0 with a filter selected and gets that filter changed instead of
    // a new one.
    WinSendMsg(page, WM_FIELDENTER, MPFROMLONG(1), 0);
    (void)t;
}

struct CrosspostCase {
    const char *text;
    ULONG valid;
};
class Crossposts : public ::testing::TestWithParam<CrosspostCase> {};
TEST_P(Crossposts, AreCheckedAsTheWizardExpectsThem) {
    EXPECT_EQ(IsCrosspostCondition(GetParam().text), GetParam().valid) << GetParam().text;
}
// A condition may start with < or >, and either the sign or the number may stand alone, as ">" and
// "3" do. A leading "=", a sign after the number, trailing letters and the empty text are refused.
INSTANTIATE_TEST_SUITE_P(Table, Crossposts,
                         ::testing::Values(CrosspostCase{">=2", 1}, CrosspostCase{"<5", 1}, CrosspostCase{"3", 1},
                                           CrosspostCase{">", 1}, CrosspostCase{"=2", 0}, CrosspostCase{"2>", 0},
                                           CrosspostCase{"", 0}, CrosspostCase{">=2x", 0}));

struct WizardCase {
    const char *name;
    FilterWizardData data;
    const char *expected;  // null: refused
};

// Zeroing switches every condition off and empties every text, so a case sets only what it is
// about, and assigning a new Wizard() clears what the case before it left.
FilterWizardData Wizard() {
    FilterWizardData w;
    std::memset(&w, 0, sizeof w);
    return w;
}

std::vector<WizardCase> WizardCases() {
    std::vector<WizardCase> cases;
    FilterWizardData w = Wizard();
    w.linesMoreOn = 1, w.linesMore = 100, w.subjectOn = 1;
    std::strcpy(w.subject, "*test*");
    // The conditions are joined by " and " in a fixed order, lines before subject; the number 100
    // under "more" becomes ">100".
    cases.push_back({"LinesAndSubject", w, "lines=\">100\" and subject=\"*test*\""});
    w = Wizard();
    // The exact count wins: with equal 7, less than 3 and more than 9 all switched on, only "=7"
    // is written.
    w.linesEqualOn = 1, w.linesEqual = 7, w.linesLessOn = 1, w.linesLess = 3, w.linesMoreOn = 1, w.linesMore = 9;
    cases.push_back({"EqualLinesIgnoreTheRanges", w, "lines=\"=7\""});
    w = Wizard();
    w.subjectOn = 1;
    std::strcpy(w.subject, "*say \"hi\" \\o/*");
    cases.push_back({"QuotesAreEscaped", w, "subject=\"*say \\\"hi\\\" \\\\o/*\""});
    w = Wizard();
    w.composerOn = 1, w.groupsOn = 1, w.crosspostsOn = 1;
    std::strcpy(w.composer, "*joe*");
    std::strcpy(w.groups, "alt.*");
    std::strcpy(w.crossposts, ">=2");
    cases.push_back({"ComposerGroupsCrossposts", w, "composer=\"*joe*\" and group=\"alt.*\" and xrefs=\">=2\""});
    w = Wizard();
    w.subjectOn = 1;
    // The 250 letters plus the ten characters of subject="" make 260, and the terminating zero
    // needs one more; the case relies on FILTER_EXPRESSION_SIZE being smaller than that.
    std::memset(w.subject, 'x', 250);
    w.subject[250] = 0;
    cases.push_back({"TooLongIsRefused", w, nullptr});
    return cases;
}

class WizardExpressions : public ::testing::TestWithParam<WizardCase> {};
TEST_P(WizardExpressions, AreBuiltJoinedAndBounded) {
    const WizardCase &c = GetParam();
    char out[FILTER_EXPRESSION_SIZE];
    // Filled with a visible character, so that the end of the text, or the empty text after a
    // refusal, can only come from the function itself.
    std::memset(out, '#', sizeof out);
    ULONG ok = BuildWizardExpression(&c.data, out, sizeof out);
    if (!c.expected) {
        EXPECT_EQ(ok, 0u);
        EXPECT_EQ(out[0], 0);
        return;
    }
    ASSERT_EQ(ok, 1u);
    EXPECT_STREQ(out, c.expected);
}
INSTANTIATE_TEST_SUITE_P(Table, WizardExpressions, ::testing::ValuesIn(WizardCases()),
                         [](const ::testing::TestParamInfo<WizardCase> &i) { return std::string(i.param.name); });

// Ties the wizard's escaping to the parser: the escaped form is accepted, while a bare quote
// before hi would end the string early and leave text the parser refuses.
TEST_F(NotebookTest, TheEscapedWizardExpressionPassesTheSyntaxCheck) {
    EXPECT_EQ(CheckFilterExpression("subject=\"*say \\\"hi\\\"*\"", 0), 1u);
    EXPECT_EQ(CheckFilterExpression("subject=\"*say \"hi\"*\"", 0), 0u) << "unescaped quotes break the expression";
    EXPECT_EQ(CheckFilterExpression("", 0), 0u);
}

TEST_F(NotebookTest, FiltersAddedChangedMovedAndDeletedReachTheGlobalListOnOk) {
    // Deleting asks only while this confirmation bit is set, so both the bit and the answer Yes
    // are prepared before the notebook opens.
    Globals.confirmations[1] = CONFIRM1_DELETE_FILTER;
    BoxAnswer() = MBID_YES;
    RunNotebook(
        [this](HWND) {
            HWND page = Page(13);
            AddFilter(this, page, "subject=\"*one*\"");
            AddFilter(this, page, "subject=\"*two*\"");
            AddFilter(this, page, "subject=\"*three*\"");
            AddFilter(this, page, "subject=\"*unclosed");  // refused by the syntax check
            // Up, Change and Delete work on the selected row, so each is preceded by its own
            // selection. Row 2 is "three" here, but "two" by the time of the deletion, because Up
            // has swapped them.
            SelectItem(page, kList, 2);
            Command(page, kUp);  // one, three, two
            SelectItem(page, kList, 0);
            WinSetDlgItemText(page, kExpression, "subject=\"*ONE*\"");
            Command(page, kChange);
            SelectItem(page, kList, 2);
            Command(page, kDelete);  // asks, then removes "two"
        },
        DID_OK);
    // The unclosed expression must be missing too: three filters were accepted and one deleted,
    // which leaves two.
    EXPECT_EQ(GlobalExpressions(), (std::vector<std::string>{"subject=\"*ONE*\"", "subject=\"*three*\""}));
    ASSERT_FALSE(RecordedBoxes().empty());
    // Looks at the last box, since anything shown for the refused expression comes before the
    // question.
    EXPECT_EQ(RecordedBoxes().back(), "Are you sure you want to delete this filter?");
}

TEST_F(NotebookTest, EnterWithAFilterSelectedChangesItInsteadOfAdding) {
    AddGlobalFilter("subject=\"*old*\"", "", FA_HIDE);
    RunNotebook(
        [this](HWND) {
            HWND page = Page(13);
            SelectItem(page, kList, 0);
            WinSetDlgItemText(page, kExpression, "subject=\"*new*\"");
            WinSendMsg(page, WM_FIELDENTER, MPFROMLONG(0), 0);
            PumpPending();
        },
        DID_OK);
    EXPECT_EQ(GlobalExpressions(), (std::vector<std::string>{"subject=\"*new*\""}));
}

TEST_F(NotebookTest, AFilterAddedElsewhereWhileTheNotebookIsOpenIsKept) {
    RunNotebook(
        [](HWND) {
            AddGlobalFilter("subject=\"*hot*\"", "", FA_HIGHLIGHT);
            // The open page must take the new filter into its own list at once. OK carries the
            // page's list to the global one, so a filter the page did not know would be lost.
            EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(Page(13), kList, LM_QUERYITEMCOUNT, 0, 0)), 1);
        },
        DID_OK);
    EXPECT_EQ(GlobalExpressions(), (std::vector<std::string>{"subject=\"*hot*\""}));
}

TEST_F(NotebookTest, ADestinationShownWithItsAliasIsStoredAsTheBareGroupName) {
    RunNotebook(
        [this](HWND) {
            HWND page = Page(13);
            WinSendDlgItemMsg(page, kDestination, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP("my.saved (Keepers)"));
            // The test item goes in at the end and is selected as item 1, behind the entry the
            // list already has.
            SelectItem(page, kDestination, 1);
            WinSendDlgItemMsg(page, kActions, LM_SELECTITEM, MPFROMLONG(6), MPFROMLONG(TRUE));
            // Added last, because the new filter takes the destination and actions chosen at that
            // moment.
            AddFilter(this, page, "subject=\"*keep*\"");
        },
        DID_OK);
    ASSERT_EQ(GlobalFilters.filterCount, 1);
    EXPECT_STREQ(GlobalFilters.filters[0]->target, "my.saved");
    // FA_HIDE is stored next to FA_COPY although the step above selects only one item: that
    // selection adds to the actions and does not replace them.
    EXPECT_EQ(GlobalFilters.filters[0]->actions, (ULONG)(FA_HIDE | FA_COPY));
}

TEST_F(NotebookTest, TheWizardAddsItsFilterToThePageAndABadCrosspostKeepsItOpen) {
    struct Step {
        int calls = 0;
    } step;
    // Registered before the notebook runs, because the wizard opens from within the notebook's own
    // script.
    WinScriptDialog(DLG_FILTERWIZARD, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID p) {
                        Step *s = (Step *)p;
                        s->calls++;
                        WinSendDlgItemMsg(dlg, 106, BM_SETCHECK, MPFROMSHORT(1), 0);
                        WinSendDlgItemMsg(dlg, 107, SPBM_SETCURRENTVALUE, MPFROMLONG(100), 0);
                        WinSendDlgItemMsg(dlg, 108, BM_SETCHECK, MPFROMSHORT(1), 0);
                        WinSetDlgItemText(dlg, 109, "test");
                        WinSendDlgItemMsg(dlg, 119, BM_SETCHECK, MPFROMSHORT(1), 0);
                        WinSetDlgItemText(dlg, 120, "=2");
                        // Sent and not posted, so the refusal is complete when the next line
                        // checks that the dialog still exists.
                        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(103), 0);  // refused: stays open
                        EXPECT_TRUE(WinIsWindow(0, dlg));
                        // With the box cleared, the wrong text "=2" may stay in its field: an
                        // unchecked condition is neither checked nor written, and the expected
                        // expression has no xrefs part.
                        WinSendDlgItemMsg(dlg, 119, BM_SETCHECK, MPFROMSHORT(0), 0);
                        // Posted, so the script returns before the dialog closes.
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(103), 0);
                    },
                    &step, 1);
    RunNotebook([](HWND) { Command(Page(13), kWizard); }, DID_OK);
    EXPECT_EQ(step.calls, 1);
    // The user typed plain "test"; the wizard puts the asterisks around it, so that it matches
    // anywhere in the subject.
    EXPECT_EQ(GlobalExpressions(), (std::vector<std::string>{"lines=\">100\" and subject=\"*test*\""}));
    ASSERT_FALSE(RecordedBoxes().empty());
    EXPECT_EQ(RecordedBoxes()[0], "Error in crosspost syntax.  Expecting >, <, = and/or number of crossposts (ie. >=2)");
}

// ---- Headings and confirmations ---------------------------------------------------------------

struct HeaderLineCase {
    const char *text;
    ULONG valid;
};
class HeaderLines : public NotebookTest, public ::testing::WithParamInterface<HeaderLineCase> {};
TEST_P(HeaderLines, NeedANameAColonAndABlank) {
    EXPECT_EQ(ValidateHeaderLine(HWND_DESKTOP, GetParam().text), GetParam().valid) << GetParam().text;
    // A refused line shows exactly one box and a valid one shows none, so the check also proves
    // that good headings pass silently.
    EXPECT_EQ(RecordedBoxes().size(), GetParam().valid ? 0u : 1u);
}
// The name must not be empty or contain a blank, and the colon must be followed by a blank: "X: y"
// is enough, while "X-Face:" and "Bad Header: x" are refused.
INSTANTIATE_TEST_SUITE_P(Table, HeaderLines,
                         ::testing::Values(HeaderLineCase{"X-No-Archive: yes", 1}, HeaderLineCase{"X: y", 1},
                                           HeaderLineCase{"X-No-Archive:yes", 0}, HeaderLineCase{": value", 0},
                                           HeaderLineCase{"X-Face:", 0}, HeaderLineCase{"", 0},
                                           HeaderLineCase{"Bad Header: x", 0}));

TEST_F(NotebookTest, HeadingsAddedReachGlobalFltOnOkAndNotOnCancel) {
    auto act = [](HWND) {
        HWND page = Page(3240);
        WinSetDlgItemText(page, 3242, "X-No-Archive: yes");
        Command(page, 3243);
        WinSetDlgItemText(page, 3242, "X-Broken:yes");
        Command(page, 3243);
    };
    RunNotebook(act, DID_CANCEL);
    // Cancel must not even create the file; the same steps are then repeated with OK, so the two
    // runs differ only in how the notebook is closed.
    EXPECT_FALSE(FileExists(GLOBAL_FILTER_FILE));
    EXPECT_EQ(GlobalFilters.extraHeaderCount, 0);
    // Drops the box of the cancelled run, so that the count at the end belongs to the OK run
    // alone.
    RecordedBoxes().clear();
    RunNotebook(act, DID_OK);
    ASSERT_EQ(GlobalFilters.extraHeaderCount, 1);
    EXPECT_STREQ(GlobalFilters.extraHeaders[0], "X-No-Archive: yes");
    std::vector<unsigned char> flt = ReadBytes(GLOBAL_FILTER_FILE);
    // Two 4-byte words come before the headings. The second, at offset 4, is the number of
    // headings, and each heading fills a fixed 255 bytes from offset 8, however short its text is.
    ASSERT_EQ(flt.size(), 4u + 4u + 255u);
    EXPECT_EQ(U32(flt, 4), 1u);
    EXPECT_EQ(Text(flt, 8), "X-No-Archive: yes");
    EXPECT_EQ(RecordedBoxes().size(), 1u) << "the line without a blank is refused";
}

TEST_F(NotebookTest, EnterOnAnEmptyHeadingFieldShowsTheFormatError) {
    // Enter on the empty field counts as an attempt to add a heading, so it gives the same error
    // as a badly formed line.
    RunNotebook(
        [this](HWND) {
            WinSendMsg(Page(3240), WM_FIELDENTER, 0, 0);
            PumpPending();
        },
        DID_CANCEL);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Error:  The format of the header must be \"Header: Parameter\"");
}

// The page stores the whole 32-bit word: the two bytes above A and B become 0 whatever they held
// (the defaults keep FF FF there).
TEST_F(NotebookTest, StoringTheConfirmationsWritesTheWholeWordWithZeroAboveBothBytes) {
    struct Case {
        USHORT checked; // the one box left checked (0: none)
        // The first byte in memory is the low one, so box 3261 is bit 0 of confirmations[0], and
        // box 108 is the top bit of confirmations[1], which reads as 0x8000 in the word.
        ULONG word;
    } cases[] = {{0, 0u}, {3261, 0x01u}, {108, 0x8000u}};
    for (const Case &c : cases) {
        // Starts with nearly every bit set, so a zero in the result must have been written by the
        // page.
        Globals.confirmations[0] = 0xFF;
        Globals.confirmations[1] = 0xBF;
        Globals.confirmations[2] = Globals.confirmations[3] = 0xFF;
        // A static can be read by the lambda without a capture. It is assigned on a line of its
        // own because an initializer would run only in the first round.
        static USHORT keep;
        keep = c.checked;
        RunNotebook(
            [](HWND) {
                for (USHORT id :
                     {3261, 3262, 3263, 3264, 3265, 3266, 3267, 102, 103, 101, 104, 106, 105, 107, 109, 108})
                    Check(Page(3260), id, id == keep);
            },
            DID_OK);
        ULONG word;
        std::memcpy(&word, Globals.confirmations, 4);
        EXPECT_EQ(word, c.word) << c.checked;
    }
}

}  // namespace

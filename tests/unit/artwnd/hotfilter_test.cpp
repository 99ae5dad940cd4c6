// HotFilter commands: parsing (keywords, FILTER and ACTIONS values, %S and %C escaped, every
// error text), the window's HotFilter list, and running a command for a group window: one-time,
// toggle, ADDLOCAL (also while the group is busy) and ADDGLOBAL.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "artwnd/filterexpr.h"
#include "artwnd/hotfilter.h"
#include "artwndtest.h"
#include "resid.h"

#include <pm/dlg.h>

using namespace artwndtest;

namespace {

// A row gives the command with the subject and composer it is parsed against, then the values that
// must come out. Both strings are passed on for every row, even where the command names neither %S
// nor %C.
struct ParseCase {
    const char *command;
    const char *subject, *composer;
    const char *expression, *target;
    ULONG actions;
    LONG mode, destination, rebuild;
};

// The rows also fix the defaults: without ACTIONS the actions are 0, without a copy target it is
// "Saved Messages", and rebuild is 1 unless NRB clears it. Keywords and action letters are taken
// in either case. In "toggle ot" the later mode word wins, so the result is one-time.
TEST(HotFilterParse, CommandsTable)
{
    // In ACTIONS='C:alt.test M' the blank ends the copy target, so M is read as a further action
    // and gives FA_COPY | FA_MARK_READ. A plain C keeps the default target.
    const ParseCase cases[] = {
        {"FILTER='subject=\"%S\"' ACTIONS='H'", "Hello world", "", "subject=\"Hello world\"",
         "Saved Messages", FA_HIGHLIGHT, HOTFILTER_ONETIME, HOTFILTER_NO_DESTINATION, 1},
        {"T F='composer=\"%c\"' A='F'", "", "Ann <ann@x>", "composer=\"Ann <ann@x>\"", "Saved Messages",
         FA_HIDE, HOTFILTER_TOGGLE, HOTFILTER_NO_DESTINATION, 1},
        {"toggle ot filter='subject=\"%s\"'", "a", "", "subject=\"a\"", "Saved Messages", 0,
         HOTFILTER_ONETIME, HOTFILTER_NO_DESTINATION, 1},
        {"AL NRB FILTER='flags=\"N\"' ACTIONS='fkhrdmpun'", "", "", "flags=\"N\"", "Saved Messages",
         FA_HIDE | FA_DELETE | FA_HIGHLIGHT | FA_DOWNLOAD | FA_DECODE | FA_MARK_READ | FA_KEEP | FA_UNHIDE |
             FA_MARK_UNREAD,
         HOTFILTER_ONETIME, HOTFILTER_ADDLOCAL, 0},
        {"ADDGLOBAL FILTER='lines=\">500\"' ACTIONS='C:alt.test M'", "", "", "lines=\">500\"", "alt.test",
         FA_COPY | FA_MARK_READ, HOTFILTER_ONETIME, HOTFILTER_ADDGLOBAL, 1},
        {"F='subject=\"x\"' A='C'", "", "", "subject=\"x\"", "Saved Messages", FA_COPY, HOTFILTER_ONETIME,
         HOTFILTER_NO_DESTINATION, 1},
        // Bubble texts and EDITPARAMS are skipped in this pass.
        {"EP B='Hide this thread' BUBBLE='x y' F='subject=\"%S\"'", "x", "", "subject=\"x\"",
         "Saved Messages", 0, HOTFILTER_ONETIME, HOTFILTER_NO_DESTINATION, 1},
        // A backslash takes the next character as it is (and is dropped).
        {"F='subject=\"it\\'s\"'", "", "", "subject=\"it's\"", "Saved Messages", 0, HOTFILTER_ONETIME,
         HOTFILTER_NO_DESTINATION, 1},
        // %S and %C are escaped so that they match literally.
        {"F='subject=\"%S\" or composer=\"%C\"'", "5* (\"sale\")?", "a\\b",
         "subject=\"5\\* \\(\\\"sale\\\"\\)\\?\" or composer=\"a\\\\b\"", "Saved Messages", 0,
         HOTFILTER_ONETIME, HOTFILTER_NO_DESTINATION, 1},
    };
    for (const ParseCase &c : cases) {
        HotFilterCommand cmd;
        char error[300];
        // ASSERT leaves the whole test at the first row that fails to parse, because the fields
        // compared below mean nothing without a parsed command.
        ASSERT_EQ(ParseHotFilterCommand(c.command, c.subject, c.composer, &cmd, error, sizeof error), 1)
            << c.command << ": " << error;
        EXPECT_STREQ(cmd.expression, c.expression) << c.command;
        EXPECT_STREQ(cmd.target, c.target) << c.command;
        EXPECT_EQ(cmd.actions, c.actions) << c.command;
        EXPECT_EQ(cmd.mode, c.mode) << c.command;
        EXPECT_EQ(cmd.destination, c.destination) << c.command;
        EXPECT_EQ(cmd.rebuild, c.rebuild) << c.command;
    }
}

// This runs the escaped expression through the evaluator instead of comparing its text. The
// subject is full of characters with a meaning in expressions, and it must still match itself and
// nothing looser.
TEST(HotFilterParse, EscapedValuesMatchTheirOwnArticle)
{
    const char *subject = "Win a *free* phone?! (\"today\")";
    HotFilterCommand cmd;
    char error[300];
    ASSERT_EQ(ParseHotFilterCommand("F='SUBJECT=\"%S\"'", subject, "", &cmd, error, sizeof error), 1);
    ArticleHeaderValues v{};
    v.subject = subject;
    GroupInfo info{};
    // The escape \x01 ends before the g, which is no hex digit, so the key is byte 1 followed by
    // "g". A name starting with a to f would be swallowed by the escape.
    EXPECT_EQ(EvaluateFilterExpr(cmd.expression, &info, LoneHeader(v).get(), "\x01g", 0), FILTER_MATCH);
    // If the stars had stayed wildcards, "*free*" would accept "big free" and this subject would
    // match too. Only the literal reading gives FILTER_NO_MATCH.
    v.subject = "Win a big free phone?! (\"today\")";
    EXPECT_EQ(EvaluateFilterExpr(cmd.expression, &info, LoneHeader(v).get(), "\x01g", 0), FILTER_NO_MATCH);
}

struct ErrorCase {
    const char *command;
    const char *error;
};

// Errors name the full keyword even when the command used the short one: F= is reported as FILTER=
// and A= as ACTIONS=. An unknown action is reported by its letter alone, so 'HX' complains about X
// and not about H.
TEST(HotFilterParse, ErrorsTable)
{
    const std::string longName(81, 'g');
    // The table below keeps only the c_str() pointer of this string, so the string must outlive
    // the table and stay unchanged. Its name of 81 characters is one over the limit of 80.
    const std::string copyLong = "A='C:" + longName + "'";
    const ErrorCase cases[] = {
        {"FILTER=abc", "Expecting ' after FILTER="},
        {"FILTER'abc'", "Expecting = after FILTER"},
        {"FILTER", "Expecting = after FILTER"},
        {"F='subject=\"a\"", "Missing matching ' in FILTER='"},
        {"ACTIONS=H", "Expecting ' after ACTIONS="},
        {"ACTIONSX='H'", "Expecting = after ACTIONS"},
        {"A='HX'", "Unrecognized action: X"},
        {"A='H", "Missing matching ' in ACTIONS='"},
        {"SHOW", "Unrecognized HotFilter command: SHOW"},
        {"T F='subject=\"a\"' FROB", "Unrecognized HotFilter command: FROB"},
        {copyLong.c_str(), "Copy target group name longer than 80 characters"},
    };
    for (const ErrorCase &c : cases) {
        HotFilterCommand cmd;
        char error[300];
        EXPECT_EQ(ParseHotFilterCommand(c.command, "s", "c", &cmd, error, sizeof error), 0) << c.command;
        EXPECT_STREQ(error, c.error) << c.command;
    }
}

TEST(HotFilterParse, ExpressionsThatWouldOverflowAreRefused)
{
    // A 255-byte subject of characters that all need escaping doubles in length.
    const std::string subject(200, '*');
    HotFilterCommand cmd;
    char error[300];
    // Escaping puts a backslash before each star, so 200 stars become 400 characters, and
    // subject="" adds 10 more. The length that counts is the one after escaping: the raw 210 would
    // have fitted.
    EXPECT_EQ(ParseHotFilterCommand("F='subject=\"%S\"'", subject.c_str(), "", &cmd, error, sizeof error), 0);
    EXPECT_STREQ(error, "FILTER expression longer than 254 characters");
    const std::string fits(100, '*');
    EXPECT_EQ(ParseHotFilterCommand("F='subject=\"%S\"'", fits.c_str(), "", &cmd, error, sizeof error), 1);
    // 100 stars become 200 characters, plus the 10 of subject="", which makes 210.
    EXPECT_EQ(std::strlen(cmd.expression), 210u);
}

// The keyword counts in either spelling, in any case and at any place between the other parts, but
// not inside a quoted value: F='EP' asks for no dialog.
TEST(HotFilterParse, EditParamsIsFoundInTheFirstPass)
{
    EXPECT_EQ(HotFilterWantsEdit("F='x' ep A='H'"), 1);
    EXPECT_EQ(HotFilterWantsEdit("EDITPARAMS"), 1);
    EXPECT_EQ(HotFilterWantsEdit("F='EP' A='H'"), 0);
    char out[64];
    // The reply prefix is dropped whatever its case, together with a blank after it if there is
    // one, so a filter on the subject covers the thread's first article as well as its replies.
    HotFilterSubjectValue(out, sizeof out, "Re:Hello");
    EXPECT_STREQ(out, "Hello");
    HotFilterSubjectValue(out, sizeof out, "RE: Hello");
    EXPECT_STREQ(out, "Hello");
}

// ToggleHotFilter returns 1 when it added the filter, 0 when it removed an identical one and -1
// when the list is full. Two filters with the same expression but different actions are separate
// entries.
TEST(HotFilterList, ToggleAddsAndRemovesTheIdenticalFilter)
{
    HotFilterList list;
    ASSERT_TRUE(InitHotFilterList(&list));
    FilterRecord a{}, b{};
    std::strcpy(a.expression, "subject=\"a\"");
    std::strcpy(a.target, "Saved Messages");
    a.actions = FA_HIDE;
    b = a;
    b.actions = FA_HIGHLIGHT;  // differs only by its actions
    EXPECT_EQ(ToggleHotFilter(&list, &a), 1);
    EXPECT_EQ(ToggleHotFilter(&list, &b), 1);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(ToggleHotFilter(&list, &a), 0);
    ASSERT_EQ(list.count, 1);
    // Removing the first entry closes the gap, so the remaining filter is now at index 0.
    EXPECT_EQ(list.filters[0].actions, (ULONG)FA_HIGHLIGHT);
    FilterRecord copy[4];
    EXPECT_EQ(CopyHotFilters(&list, copy, 4), 1);
    // The list never grows past its 255 entries.
    for (int i = 1; i < MAX_HOTFILTERS; ++i) {
        // One filter is left from above, so counting from 1 adds 254 more and fills the list
        // exactly. Each needs its own expression, since a repeated one would be removed instead of
        // added.
        FilterRecord f = a;
        std::snprintf(f.expression, sizeof f.expression, "lines=\"%d\"", i);
        ASSERT_EQ(ToggleHotFilter(&list, &f), 1);
    }
    // This filter was toggled off earlier, so the call is an addition and meets the full list. Had
    // it still been listed, the call would have removed it.
    EXPECT_EQ(ToggleHotFilter(&list, &a), -1);
    EXPECT_EQ(list.count, MAX_HOTFILTERS);
    DestroyHotFilterList(&list);
}

// The list is shared by two threads: this one toggles while the job copies and checks. The job
// checks its private copy, so only CopyHotFilters itself touches the shared entries on that side.
TEST(HotFilterList, AJobCopiesWholeFiltersWhileTheMainThreadToggles)
{
    HotFilterList list;
    ASSERT_TRUE(InitHotFilterList(&list));
    // Each filter's actions repeat the number written in its expression, so a torn copy shows.
    auto make = [](int n) {
        FilterRecord f{};
        std::snprintf(f.expression, sizeof f.expression, "lines=\"%d\"", n);
        std::snprintf(f.target, sizeof f.target, "group.%d", n);
        f.actions = (ULONG)n;
        return f;
    };
    std::atomic<bool> done{false};
    std::atomic<long> copies{0}, torn{0};
    std::thread job([&] {
        std::vector<FilterRecord> copy(MAX_HOTFILTERS);
        while (!done) {
            const LONG n = CopyHotFilters(&list, copy.data(), MAX_HOTFILTERS);
            for (LONG i = 0; i < n; ++i) {
                // The expression is rebuilt from the copied actions: actions 7 must come with
                // lines="7". A difference means that the copy mixes parts of two filters.
                char want[FILTER_EXPRESSION_SIZE];
                std::snprintf(want, sizeof want, "lines=\"%lu\"", (unsigned long)copy[i].actions);
                if (std::strcmp(want, copy[i].expression) != 0)
                    ++torn;
            }
            ++copies;
        }
    });
    // One round adds the 40 filters and the next removes them, so the list keeps growing and
    // shrinking between 0 and 40 entries while it is copied. After an even number of rounds it is
    // empty again.
    for (int round = 0; round < 200; ++round)
        for (int n = 0; n < 40; ++n) {
            FilterRecord f = make(n);
            ToggleHotFilter(&list, &f);
        }
    // Let the job copy at least once more after the last change.
    const long seen = copies;
    // The first copy counted after reading the counter may have begun before that, so two are
    // awaited to be sure of one that ran entirely afterwards. The toggling goes on meanwhile, so
    // these copies still meet a changing list.
    while (copies < seen + 2) {
        FilterRecord f = make(1000);
        ToggleHotFilter(&list, &f);
    }
    done = true;
    // The join must come before the torn count is read and the list destroyed, because the job
    // uses both until it ends.
    job.join();
    EXPECT_EQ(torn, 0);
    DestroyHotFilterList(&list);
}

// Fixture with a group window whose first article is selected and whose group is unlocked, the
// state in which the commands are run. The selected row supplies the values for %S and %C.
class HotFilterRun : public ArtTreeWindow {
  protected:
    void SetUp() override
    {
        ArtTreeWindow::SetUp();
        // Article 1 has a reply prefix and a composer with an address, so the tests can see both
        // being reduced: %S becomes "Hello world" and %C becomes "Ann".
        AddAll({{1, "Re: Hello world", "a", "", 1, 0, 10, "Ann <ann@example.com>"},
                {2, "Other", "b", "", 2}});
        CreateArticleTree(d_, client_);
        SelectOnlyTreeItem(tree_, RowOf(1), (LONG)QueryTreeItemRow(tree_, RowOf(1)));
        UnlockHeaderData(d_, __LINE__, __FILE__);  // the window does not hold the group
        locked_ = false;
        // The fakes are reset last, so that the job counts and boxes a test checks come from its
        // own commands and not from the setup.
        ResetStoreFakes();
        RecordedBoxes().clear();
    }
    // The order matters: the jobs must finish first, then the group is locked again, because the
    // base class had it locked when SetUp took over and gets it back in that state.
    void TearDown() override
    {
        WaitJobs();  // the jobs the commands asked for hold the group while they run
        if (!locked_)
            d_ = Lock(key_);
        ArtTreeWindow::TearDown();
    }
    // True while the fixture holds the group through d_. SetUp clears it after unlocking, which
    // tells TearDown to take the lock again.
    bool locked_ = true;
};

TEST_F(HotFilterRun, OneTimeFilterStartsTheFilterJob)
{
    EXPECT_EQ(RunHotFilter(client_, "FILTER='subject=\"%S\"' ACTIONS='H'"), 1u);
    EXPECT_EQ(StoreFake.jobCount, 1u);
    EXPECT_EQ(StoreFake.lastJobFlags, 0x2005u);
    EXPECT_EQ(std::string(StoreFake.lastJobKey), key_);
    EXPECT_EQ(RunHotFilter(client_, "NRB FILTER='subject=\"%S\"' ACTIONS='H'"), 1u);
    // The two commands differ only in NRB, and the job flags differ only by 0x0005.
    EXPECT_EQ(StoreFake.lastJobFlags, 0x2000u);
    EXPECT_TRUE(RecordedBoxes().empty());
}

// The same command text is run twice: the first run stores the filter, the second finds it
// identical and removes it. Both start a job, since removing a filter changes what the window
// shows as well.
TEST_F(HotFilterRun, ToggleTwiceRemovesTheFilterAgain)
{
    const char *cmd = "T NRB FILTER='composer=\"%C\"' ACTIONS='F'";
    EXPECT_EQ(RunHotFilter(client_, cmd), 1u);
    ASSERT_EQ(Hot().count, 1);
    EXPECT_STREQ(Hot().filters[0].expression, "composer=\"Ann\"");
    EXPECT_EQ(Hot().filters[0].actions, (ULONG)FA_HIDE);
    EXPECT_EQ(StoreFake.lastJobFlags, 0x85u);  // toggling always refilters
    EXPECT_EQ(RunHotFilter(client_, cmd), 1u);
    EXPECT_EQ(Hot().count, 0);
    EXPECT_EQ(StoreFake.jobCount, 2u);
}

// The bad action stops the command while it is parsed, before the toggle reaches the list or a job
// is started.
TEST_F(HotFilterRun, ErrorsShowOneBoxAndChangeNothing)
{
    EXPECT_EQ(RunHotFilter(client_, "T FILTER='subject=\"%S\"' ACTIONS='X'"), 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Unrecognized action: X");
    EXPECT_EQ(Hot().count, 0);
    EXPECT_EQ(StoreFake.jobCount, 0u);
}

// The command carries the invalid action X on purpose. Had it been parsed after Cancel, an error
// box would have been recorded, so the empty list of boxes shows that parsing never began.
TEST_F(HotFilterRun, EditParamsCancelDoesNothingAtAll)
{
    // The dialog shows the selected row's values; Cancel ends the command before it is read.
    std::string shownSubject, shownComposer;
    // The lambda captures nothing and gets its results out through the user pointer, here a pair
    // of pointers to the two local strings.
    auto look = [](HWND dlg, PVOID user) {
        auto *seen = (std::pair<std::string *, std::string *> *)user;
        char text[HOTFILTER_VALUE_SIZE];
        WinQueryDlgItemText(dlg, DID_HOTPARAM_SUBJECT, sizeof text, text);
        *seen->first = text;
        WinQueryDlgItemText(dlg, DID_HOTPARAM_COMPOSER, sizeof text, text);
        *seen->second = text;
    };
    std::pair<std::string *, std::string *> seen{&shownSubject, &shownComposer};
    SCRIPTACTION cancel[] = {{SCRIPT_PRESS, DID_CANCEL, nullptr}};
    // The answer has to be set up before RunHotFilter, which opens the dialog and returns only
    // once it has been closed.
    WinScriptDialog(DLG_HOTFILTERPARAMS, nullptr, 1, cancel, look, &seen, 1);
    EXPECT_EQ(RunHotFilter(client_, "EP T FILTER='subject=\"%S\"' ACTIONS='X'"), 0u);
    EXPECT_EQ(shownSubject, "Hello world");
    EXPECT_EQ(shownComposer, "Ann");
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(StoreFake.jobCount, 0u);
    EXPECT_EQ(Hot().count, 0);
}

TEST_F(HotFilterRun, EditParamsOkTakesTheEditedValues)
{
    SCRIPTACTION edit[] = {{SCRIPT_SETTEXT, DID_HOTPARAM_SUBJECT, "Edited*"}, {SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptDialog(DLG_HOTFILTERPARAMS, nullptr, 2, edit, nullptr, nullptr, 1);
    EXPECT_EQ(RunHotFilter(client_, "EP T FILTER='subject=\"%S\" and composer=\"%C\"' ACTIONS='H'"), 1u);
    ASSERT_EQ(Hot().count, 1);
    // Only the subject was edited, so the composer keeps the row's value. The edited text is
    // escaped like any other: "Edited*" becomes "Edited\*" and matches a real star.
    EXPECT_STREQ(Hot().filters[0].expression, "subject=\"Edited\\*\" and composer=\"Ann\"");
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

TEST_F(HotFilterRun, AddLocalStoresTheFilterWithTheGroup)
{
    EXPECT_EQ(RunHotFilter(client_, "AL FILTER='subject=\"%S\"' ACTIONS='K'"), 1u);
    EXPECT_EQ(StoreFake.lastJobFlags, 0x85u);
    WaitJobs();  // the refilter job holds the group while it runs
    // The command still succeeds with 1 although nothing is added, and with NRB it starts no
    // second job, so the count stays at 1.
    EXPECT_EQ(RunHotFilter(client_, "AL NRB FILTER='subject=\"%S\"' ACTIONS='K'"), 1u);  // identical: kept once
    EXPECT_EQ(StoreFake.jobCount, 1u);
    WaitJobs();
    GroupHeaderData *d = Lock(key_);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->filterCount, 1);
    EXPECT_STREQ(d->filters[0]->expression, "subject=\"Hello world\"");
    EXPECT_EQ(d->filters[0]->actions, (ULONG)FA_DELETE);
    UnlockHeaderData(d, __LINE__, __FILE__);
    EXPECT_TRUE(std::filesystem::exists(GroupFile(key_, GROUP_FILE_FLT)));
}

TEST_F(HotFilterRun, AddLocalWhileTheGroupIsBusyShowsSorryAndAddsNothing)
{
    // The two promises fix the order: held reports that the worker has the lock, release tells it
    // to let go.
    std::promise<void> held, release;
    std::thread worker([&] {
        GroupHeaderData *d = nullptr;
        LockHeaderDataWait(&d, key_.c_str(), __LINE__, __FILE__);
        held.set_value();
        release.get_future().wait();
        UnlockHeaderData(d, __LINE__, __FILE__);
    });
    held.get_future().wait();
    // The worker gives up the lock only after this call returns, so the command must fail at once.
    // If it waited for the lock, the test would hang here.
    EXPECT_EQ(RunHotFilter(client_, "AL FILTER='subject=\"%S\"' ACTIONS='K'"), 0u);
    release.set_value();
    worker.join();
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Unable to add local filter: the header data is locked.  Please wait a few "
                                  "moments for it to unlock and try again");
    EXPECT_EQ(StoreFake.jobCount, 0u);
    // The group can be locked here because the worker has ended. The count of 0 shows that the
    // refused filter was not added later either.
    GroupHeaderData *d = Lock(key_);
    EXPECT_EQ(d->filterCount, 0);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(HotFilterRun, AddGlobalAddsToTheGlobalFilters)
{
    EXPECT_EQ(RunHotFilter(client_, "AG FILTER='composer=\"%C\"' ACTIONS='C:alt.saved M'"), 1u);
    WaitGlobalFilters();
    // Other global filters may be present, so the test asks for at least one and looks at the last
    // entry, where the new one is appended.
    ASSERT_GE(GlobalFilters.filterCount, 1);
    const FilterRecord *f = GlobalFilters.filters[GlobalFilters.filterCount - 1];
    EXPECT_STREQ(f->expression, "composer=\"Ann\"");
    EXPECT_STREQ(f->target, "alt.saved");
    EXPECT_EQ(f->actions, (ULONG)(FA_COPY | FA_MARK_READ));
    // WaitGlobalFilters left the global filters locked, so the entry may be read only up to this
    // point.
    UnlockGlobalFilters();
    EXPECT_TRUE(std::filesystem::exists(GLOBAL_FILTER_FILE));
    EXPECT_EQ(StoreFake.lastJobFlags, 0x85u);
}

}  // namespace

// Filter-by: the filter text made from the chosen articles, the "Filter Type" dialog once for
// several articles, the group's and the global filters, the refilter question, texts too long for
// a filter record, an edited text that is not a filter; and the group settings command.
#include "groupwindow.h"

#include <pm/dlg.h>

#include "artwnd/artdecode.h"
#include "artwnd/artjob.h"
#include "dblock/filters.h"
#include "support/pictures.h"

using namespace gw;

namespace {

// Carries instructions to the dialog script and its findings back to the test. The check, cancel
// and picture fields are set before the command; the others are filled in by Answer.
struct Seen {
    int times = 0;
    std::string text;
    bool readOnly = false;
    bool targetEnabled = true;
    std::vector<ULONG> check; // boxes to check before OK
    bool cancel = false;
    std::string picture;      // reference picture to compare the first appearance with
};

// Script for the "Filter Type" dialog, run when it appears. It records text and state before
// touching a box, so the test sees how the dialog first presented itself.
void Answer(HWND dlg, PVOID user)
{
    Seen *s = (Seen *)user;
    ++s->times;
    char text[300] = "";
    WinQueryDlgItemText(dlg, DID_FILTERTYPE_TEXT, sizeof text, text);
    s->text = text;
    s->readOnly = SHORT1FROMMR(WinSendDlgItemMsg(dlg, DID_FILTERTYPE_TEXT, EM_QUERYREADONLY, nullptr, nullptr)) != 0;
    // Read before the boxes are checked, since checking one may enable the destination.
    s->targetEnabled = WinIsWindowEnabled(WinWindowFromID(dlg, DID_FILTERTYPE_TARGET)) != 0;
    if (!s->picture.empty() && s->times == 1) {
        EXPECT_TRUE(MatchesReferenceWindow(dlg, s->picture));
    }
    for (ULONG id : s->check)
        WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(1), nullptr);
    // Posted, so the dialog closes after this callback is done with its controls.
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(s->cancel ? DID_CANCEL : DID_OK), nullptr);
}

class FilterBy : public GroupWindowTest {
  protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        // The global filters outlive a single test, so they are emptied first, under their lock;
        // filters left by another test would upset the counts.
        ASSERT_EQ(LockGlobalFilters(nullptr), 1u);
        ClearFilterLists(&GlobalFilters);
        UnlockGlobalFilters();
    }
    // The script keeps the address of seen, which therefore has to live until the last dialog
    // using it has closed.
    void Script(Seen &seen) { WinScriptDialog(DLG_FILTERTYPE, nullptr, 0, nullptr, Answer, &seen, 0); }
    // Copies the records while the group is locked, so the caller can use them after the unlock. A
    // failed lock also gives an empty list, so an empty result alone does not prove that there are
    // no filters.
    std::vector<FilterRecord> GroupFilters(const std::string &key)
    {
        std::vector<FilterRecord> out;
        GroupHeaderData *d = LockPumping(key);
        if (!d)
            return out;
        for (LONG i = 0; i < d->filterCount; ++i)
            out.push_back(*d->filters[i]);
        UnlockHeaderData(d, __LINE__, __FILE__);
        return out;
    }
    void Command(HWND client, ULONG id) { WinSendMsg(client, WM_COMMAND, MPFROMSHORT(id), nullptr); }
};

TEST_F(FilterBy, AComposerInThisGroupIsHiddenAfterTheRefilter)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Seen seen;
    seen.picture = "filter_type";
    Script(seen);
    // Set before the command, because the refilter question comes up while the command is still
    // running.
    BoxAnswer() = MBID_YES;
    Select(client, 5);
    Command(client, 18049);
    EXPECT_EQ(seen.times, 1);
    EXPECT_EQ(seen.text, "composer=\"Eve <eve@example.com>\"");
    EXPECT_FALSE(seen.readOnly);
    EXPECT_FALSE(seen.targetEnabled) << "the destination waits for the copy action";
    std::vector<FilterRecord> f = GroupFilters(key_);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_STREQ(f[0].expression, "composer=\"Eve <eve@example.com>\"");
    EXPECT_STREQ(f[0].target, "Saved Messages");
    // No box was checked, so hiding is the action the dialog starts with.
    EXPECT_EQ(f[0].actions, (ULONG)FA_HIDE);
    ASSERT_FALSE(RecordedBoxes().empty());
    EXPECT_EQ(RecordedBoxes().back(), "Would you like to refilter the current group?");
    EXPECT_TRUE(PumpUntil([&] { return WaitIdle() && RowCount(client) == 5; })) << "Eve's article is hidden";
    EXPECT_EQ(Row(client, 5), nullptr);
    // The filter is in the group's file, read back as the group is loaded again.
    GroupHeaderData *d = LockPumping(key_);
    ASSERT_NE(d, nullptr);
    // The lists in memory are emptied first, so the filter found afterwards can only have come
    // from the file.
    ClearFilterLists(d);
    ASSERT_EQ(LoadGroupFilters(d), 1);
    ASSERT_EQ(d->filterCount, 1);
    EXPECT_STREQ(d->filters[0]->expression, "composer=\"Eve <eve@example.com>\"");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(FilterBy, SeveralComposersAskOnceAndShareTheActions)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Seen seen;
    // These boxes add to the hide action already set, and the combined actions must appear in both
    // filters.
    seen.check = {DID_FILTERTYPE_DELETE, DID_FILTERTYPE_KEEP};
    Script(seen);
    BoxAnswer() = MBID_NO;
    StoreFake.jobCount = 0;
    Select(client, 3);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 4), 1);
    Command(client, 18049);
    EXPECT_EQ(seen.times, 1);
    EXPECT_EQ(seen.text, "(Multiple Filters)");
    EXPECT_TRUE(seen.readOnly);
    std::vector<FilterRecord> f = GroupFilters(key_);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_STREQ(f[0].expression, "composer=\"Bob <bob@example.net>\"");
    EXPECT_STREQ(f[1].expression, "composer=\"Dora <dora@example.com>\"");
    for (const FilterRecord &r : f)
        EXPECT_EQ(r.actions, (ULONG)(FA_HIDE | FA_DELETE | FA_KEEP));
    EXPECT_EQ(StoreFake.jobCount, 0u) << "answered No: no refilter";
}

struct TextCase {
    ULONG command;
    ULONG row;
    const char *expected;
};

TEST_F(FilterBy, ThreadTextsDropReAndEscapeTheirValues)
{
    MakeGroup(key_, {{1, "Price \"list\" (v2) *new*", "p", ""},
                     {2, "Re: Price \"list\" (v2) *new*", "q", "p", 0, "Q\\R <qr@example.com>"}});
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    // Article 2 has the subject with "Re: " in front; the prefix is dropped, then both forms are
    // joined with "or". Quotes, brackets, asterisks and backslashes get a backslash each, so Q\R
    // becomes Q\\R in the filter text. The second case puts the subjects in brackets so that "and"
    // covers both of them.
    const TextCase cases[] = {
        {18053, 2, "subject=\"Price \\\"list\\\" \\(v2\\) \\*new\\*\" or subject=\"Re: Price \\\"list\\\" \\(v2\\) \\*new\\*\""},
        {18051, 2,
         "composer=\"Q\\\\R <qr@example.com>\" and (subject=\"Price \\\"list\\\" \\(v2\\) \\*new\\*\" or "
         "subject=\"Re: Price \\\"list\\\" \\(v2\\) \\*new\\*\")"},
    };
    for (const TextCase &c : cases) {
        Seen seen;
        seen.cancel = true;
        Script(seen);
        RecordedBoxes().clear();
        Select(client, c.row);
        Command(client, c.command);
        EXPECT_EQ(seen.times, 1) << c.command;
        EXPECT_EQ(seen.text, c.expected) << c.command;
        EXPECT_TRUE(RecordedBoxes().empty()) << "cancelled: no refilter question";
        // The script points at the seen of this round, which ends here, so it must be withdrawn
        // before the next round sets its own.
        WinScriptReset();
    }
    EXPECT_TRUE(GroupFilters(key_).empty()) << "cancelled: nothing added";
}

TEST_F(FilterBy, AFilterTooLongForARecordIsNotMade)
{
    // The subject appears twice in the filter: 210 characters for the plain form, 4 for " or " and
    // 214 for the form with "Re: " make 428, well over the limit.
    const std::string longSubject(200, 's');
    MakeGroup(key_, {{1, longSubject.c_str(), "l", ""}, {2, "Short one", "s", ""}});
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    Seen seen;
    Script(seen);
    Select(client, 1);
    Command(client, 18053);
    // The length is tested before the dialog comes up, so the user is not asked about a filter
    // that cannot be stored.
    EXPECT_EQ(seen.times, 0);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("longer than 254 characters"), std::string::npos);
    EXPECT_TRUE(GroupFilters(key_).empty());
    // Of two articles the one that fits is still filtered.
    RecordedBoxes().clear();
    // Article 1 is still selected, so this run holds one text that is too long and one of 46
    // characters.
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 2), 1);
    Command(client, 18053);
    EXPECT_EQ(seen.times, 1);
    ASSERT_EQ(GroupFilters(key_).size(), 1u);
    EXPECT_STREQ(GroupFilters(key_)[0].expression, "subject=\"Short one\" or subject=\"Re: Short one\"");
    // The group was unlocked on every way out.
    GroupHeaderData *d = nullptr;
    EXPECT_EQ(LockHeaderData(&d, 1, key_.c_str(), nullptr, __LINE__, __FILE__), 1u);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(FilterBy, GloballyGoesToTheGlobalFiltersAndTheirFile)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Seen seen;
    Script(seen);
    Select(client, 4);
    Command(client, 18050);
    ASSERT_EQ(seen.times, 1);
    EXPECT_TRUE(GroupFilters(key_).empty());
    ASSERT_EQ(LockGlobalFilters(nullptr), 1u) << "handed back after the command";
    ASSERT_EQ(GlobalFilters.filterCount, 1);
    EXPECT_STREQ(GlobalFilters.filters[0]->expression, "composer=\"Dora <dora@example.com>\"");
    // Emptied in memory and unlocked, so the load that follows has to take the filter from the
    // file.
    ClearFilterLists(&GlobalFilters);
    UnlockGlobalFilters();
    ASSERT_EQ(LoadGlobalFilters(), 1) << "GLOBAL.FLT was written";
    EXPECT_EQ(GlobalFilters.filterCount, 1);
}

// An edited text that is not a filter is shown as an error and the dialog stays for a correction.
struct Edit {
    // The count stays at 1 when the correction is made in the same dialog and not in a new one.
    int times = 0;
    bool stayed = false;
};

TEST_F(FilterBy, AnEditedTextThatIsNotAFilterIsRefused)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Edit edit;
    auto answer = [](HWND dlg, PVOID user) {
        Edit *e = (Edit *)user;
        ++e->times;
        WinSetDlgItemText(dlg, DID_FILTERTYPE_TEXT, "subject=\"unclosed");
        // Sent, not posted, so the refusal has already taken place when the next line looks at the
        // dialog.
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
        e->stayed = WinIsWindow(0, dlg) && WinIsWindowVisible(dlg);
        WinSetDlgItemText(dlg, DID_FILTERTYPE_TEXT, "subject=\"closed\"");
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
    };
    WinScriptDialog(DLG_FILTERTYPE, nullptr, 0, nullptr, answer, &edit, 0);
    Select(client, 1);
    Command(client, 18049);
    EXPECT_EQ(edit.times, 1);
    EXPECT_TRUE(edit.stayed);
    std::vector<FilterRecord> f = GroupFilters(key_);
    ASSERT_EQ(f.size(), 1u);
    // The stored filter is the text as corrected, neither the refused one nor the composer filter
    // first offered.
    EXPECT_STREQ(f[0].expression, "subject=\"closed\"");
}

// Group settings: the notebook runs over the window's settings; after OK a change of the filters
// refilters the group.
TEST_F(FilterBy, GroupSettingsOkRefiltersWhenTheFiltersChanged)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    struct Run {
        HWND client;
        int times = 0;
    } run{client};
    auto ok = [](HWND dlg, PVOID user) {
        Run *r = (Run *)user;
        ++r->times;
        Rec(r->client)->filtersChanged = 1; // what the Filters page does on a change
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
    };
    WinScriptDialog(0, nullptr, 0, nullptr, ok, &run, 1);
    // Cleared once the window is open, so loading the group does not count as the refilter.
    StoreFake.jobCount = 0;
    Command(client, 18043);
    EXPECT_EQ(run.times, 1);
    EXPECT_GE(StoreFake.jobCount, 1u);
    // The mask leaves other flags open; the job must at least refilter, rebuild the tree and save.
    EXPECT_EQ(StoreFake.lastJobFlags & (AJ_REFILTER | AJ_TREE | AJ_SAVE), (ULONG)(AJ_REFILTER | AJ_TREE | AJ_SAVE));
    EXPECT_STREQ(StoreFake.lastJobKey, key_.c_str());
    // The mark is cleared once it has been acted on, so it does not stay behind for the next use
    // of the settings.
    EXPECT_EQ(Rec(client)->filtersChanged, 0u);
}

} // namespace

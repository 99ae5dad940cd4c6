// The group settings notebook: each control of each page against the bytes of the group window's
// GroupInfo copy as stored, the pages of local groups, and the article job of the apply step.
#include "support/helpshown.h"
#include "../notebook/nbtest.h"

#include "artwnd/artjob.h"
#include "dblock/groupinfo.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dblock/storefiles.h"
#include "gnotebook/gnotebook.h"

#include <map>

namespace {

// Drives the real settings notebook from a script: the fixture holds a GroupInfo, the script works
// the controls of a page while the dialog is up, and OK or Cancel ends it. The tests then compare
// the stored form of the GroupInfo before and after, or look into the loaded group's data and its
// index file. A hook takes the place of the article job that OK starts and records its flags and
// key in g_jobs; one test removes the hook to let the real job run. UseGroup must come before any
// change to info_, since it initialises it again.
struct Job {
    ULONG flags;
    std::string key;
};
// At file scope because the hook that fills it is a lambda without captures. SetUp empties it, so
// a test sees its own jobs.
std::vector<Job> g_jobs;

// Owns what the notebook edits. target_ points into the fixture's own members, so they must
// outlive the run of the dialog, and a test sets its starting state by writing to info_ first.
class GroupNotebookTest : public NotebookTest {
  protected:
    void SetUp() override {
        NotebookTest::SetUp();
        g_jobs.clear();
        // A null key is recorded as an empty string, since a std::string cannot be built from a
        // null pointer.
        ArticleJobStartHook = [](ULONG, ULONG flags, const char *key) { g_jobs.push_back({flags, key ? key : ""}); };
        UseGroup(1, "alt.test");
    }
    void TearDown() override {
        // Removed before the base class tears down, so the hook does not stay behind for tests
        // that do not expect it.
        ArticleJobStartHook = nullptr;
        NotebookTest::TearDown();
    }
    // Makes the given group the notebook's target. SetUp calls it for group 1; a test may call it
    // again to switch, which discards earlier changes to info_ but leaves the three change
    // counters as they are.
    void UseGroup(unsigned char id, const char *name) {
        key_ = Key(id, name);
        InitGroupInfo(&info_);
        std::memset(&target_, 0, sizeof target_);
        std::snprintf(target_.key, sizeof target_.key, "%s", key_.c_str());
        target_.info = &info_;
        target_.optionsChanged = &optionsChanged_;
        target_.sortingChanged = &sortingChanged_;
        target_.filtersChanged = &filtersChanged_;
        GroupHeaderData *d = nullptr;
        // Calls with 0 as the second argument have no matching UnlockHeaderData in these tests;
        // those with 1 do, and the pairing has to be kept.
        LockHeaderData(&d, 0, key_.c_str(), nullptr, __LINE__, __FILE__);
    }
    // Runs the notebook to its end: act works on the open dialog, then button closes it. The
    // answer is the notebook's own, 1 after OK and 0 after Cancel in the tests here.
    ULONG RunGroupNotebook(std::function<void(HWND)> act, ULONG button) {
        struct Ctx {
            std::function<void(HWND)> act;
            ULONG button;
        } ctx{std::move(act), button};
        // Registered before the notebook is opened, because the open call does not return until
        // the dialog is closed. The callback has no captures and gets ctx through its pointer; ctx
        // can live on the stack since this function outlasts the dialog.
        WinScriptDialog(DLG_GROUPNOTEBOOK, nullptr, 0, nullptr,
                        [](HWND dlg, PVOID p) {
                            Ctx *c = (Ctx *)p;
                            if (c->act) c->act(dlg);
                            // Posted rather than sent, so the dialog handles the button after the
                            // script has returned and does not close under it.
                            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(c->button), 0);
                        },
                        &ctx, 1);
        Watchdog dog(60, "group notebook");
        ULONG rc = OpenGroupSettingsNotebook(HWND_DESKTOP, &target_);
        // The job started by OK may run in a thread of its own. Waiting here lets the callers read
        // its results without a race.
        WaitArticleThreads();
        return rc;
    }
    // Finds a page's window by its dialog id. It is called from within scripts, while the notebook
    // is open, and gives 0 for a page the notebook did not make, such as 3030 for a local group.
    static HWND GroupPage(ULONG dialog) {
        for (auto &row : GroupPageTable)
            if (row.dialog == dialog) return row.page;
        return 0;
    }
    // The stored form, not the struct's memory: the offsets in kCases count in these bytes, and
    // padding cannot show up as a difference.
    std::vector<unsigned char> InfoBytes() const {
        std::vector<unsigned char> b(GROUPINFO_SIZE);
        GroupInfoToBytes(&info_, b.data());
        return b;
    }

    std::string key_;
    GroupInfo info_{};
    GroupNotebookTarget target_{};
    // The notebook reaches these through the pointers in target_.
    ULONG optionsChanged_ = 0, sortingChanged_ = 0, filtersChanged_ = 0;
};

// How a case works its control: TOGGLE inverts a check box, SPIN sets value, TEXT enters text,
// RADIO clicks the button, SELECT picks the list item whose index is value.
enum Act { TOGGLE, SPIN, TEXT, RADIO, SELECT };

// One control and the place its setting must land. The fields that an act does not use are 0 or
// null.
struct GroupCase {
    const char *name;
    ULONG dialog;
    Act act;
    USHORT id;
    LONG value;
    const char *text;
    size_t offset;  // in the stored GroupInfo
    ULONG mask;     // TOGGLE: the bit (0: the whole word is 1 or 0); others: the expected value
    // Bytes the setting takes up, at most 4 because the test reads it into a ULONG. It is 0 for
    // TEXT, where the range comes from the strings themselves.
    size_t width;
};

// Several rows share the word at 2488 and differ in their bit. In SELECT rows the list index and
// the stored value need not agree: index 25 of the viewing charset stores 26, and index 14 of the
// code pages stores 1251.
const GroupCase kCases[] = {
    {"RetrieveOnEveryOpening", 15, RADIO, 104, 0, nullptr, 2492, 1, 4},
    {"RetrieveSingleClick", 15, RADIO, 113, 0, nullptr, 2496, 1, 2},
    {"SettingsUseDefaults", 15, TOGGLE, 160, 0, nullptr, 2500, 0, 4},
    {"StripRe", 30, TOGGLE, 108, 0, nullptr, 5076, 0, 4},
    {"DontThread", 30, TOGGLE, 109, 0, nullptr, 5080, 0, 4},
    {"AutoBodies", 30, TOGGLE, 105, 0, nullptr, 5088, 0, 4},
    {"ShowHeader", 30, TOGGLE, 103, 0, nullptr, 5368, 0, 4},
    {"Viewer", 30, TOGGLE, 112, 0, nullptr, 5092, 0, 4},
    {"ColourQuotes", 30, TOGGLE, 113, 0, nullptr, 7300, 0, 4},
    {"DecodePath", 30, TEXT, 107, 0, "/tmp/dec", 5372, 0, 0},
    {"DefaultPosition", 30, TOGGLE, 111, 0, nullptr, 316, 0, 4},
    {"Alias", 30, TEXT, 1140, 0, "Tests", 4, 0, 0},
    {"ComposerTo", 30, TOGGLE, 116, 0, nullptr, 2488, GOF_COMPOSER_SHOWS_TO, 4},
    {"OptionsUseDefaults", 30, TOGGLE, 160, 0, nullptr, 5364, 0, 4},
    {"Email", 14, TEXT, 150, 0, "me@example.org", 2512, 0, 0},
    {"RealName", 14, TEXT, 151, 0, "Me", 2767, 0, 0},
    {"NoSpam", 14, TEXT, 111, 0, "me@invalid", 7332, 0, 0},
    {"ReplyTo", 14, TEXT, 190, 0, "r@example.org", 6402, 0, 0},
    {"Organisation", 14, TEXT, 191, 0, "Org", 6657, 0, 0},
    {"AutoAppend", 14, TOGGLE, 107, 0, nullptr, 5072, 0, 4},
    {"SignatureFileOn", 14, TOGGLE, 114, 0, nullptr, 5096, 0, 4},
    {"SignatureFile", 14, TEXT, 115, 0, "sig", 5100, 0, 0},
    {"MailToSelf", 14, TOGGLE, 112, 0, nullptr, 2488, GOF_MAIL_TO_SELF, 4},
    {"NoSpamNotInReplyTo", 14, TOGGLE, 113, 0, nullptr, 2488, GOF_NO_NOSPAM_REPLYTO, 4},
    {"UserUseDefaults", 14, TOGGLE, 109, 0, nullptr, 2504, 0, 4},
    {"ReplyIntro", 26, TEXT, 103, 0, "%C:", 5892, 0, 0},
    {"ForwardIntro", 26, TEXT, 105, 0, "Fwd", 6147, 0, 0},
    {"QuotePrefix", 26, TEXT, 117, 0, "| ", 5632, 0, 0},
    {"AutoWrap", 26, TOGGLE, 118, 0, nullptr, 5888, 0, 4},
    {"WrapColumn", 26, SPIN, 108, 66, nullptr, 5628, 66, 4},
    {"QuoteByDefault", 26, TOGGLE, 106, 0, nullptr, 5084, 0, 4},
    {"GroupServer", 26, TOGGLE, 170, 0, nullptr, 5356, 0, 4},
    {"PostingUseDefaults", 26, TOGGLE, 160, 0, nullptr, 2508, 0, 4},
    {"PurgeBodiesGone", 3030, TOGGLE, 3021, 0, nullptr, 7172, 0, 4},
    {"PurgeBodyDays", 3030, SPIN, 3023, 12, nullptr, 7180, 12, 4},
    {"KeepRecentCount", 3030, SPIN, 3028, 700, nullptr, 7200, 700, 4},
    {"PurgeRead", 3030, TOGGLE, 190, 0, nullptr, 7204, 0, 4},
    {"BodiesOnClose", 3030, TOGGLE, 104, 0, nullptr, 2488, GOF_PURGE_BODIES_ON_CLOSE, 4},
    {"PurgeUseDefaults", 3030, TOGGLE, 3039, 0, nullptr, 7168, 0, 4},
    {"SpaceBar", 3220, RADIO, 3224, 0, nullptr, 7252, 3, 1},
    {"ExpandAll", 3220, TOGGLE, 3208, 0, nullptr, 7253, 0x04, 1},
    {"JumpToUnread", 3220, TOGGLE, 103, 0, nullptr, 7328, 0, 4},
    {"MiscUseDefaults", 3220, TOGGLE, 3229, 0, nullptr, 7248, 0, 4},
    {"SortUseDefaults", 18, TOGGLE, 190, 0, nullptr, 7256, 0, 4},
    {"ViewCharset", 39, SELECT, 103, 2, nullptr, 7288, 2, 1},
    {"CodePage", 39, SELECT, 107, 1, nullptr, 7292, 437, 4},
    {"PostCharset", 39, SELECT, 109, 9, nullptr, 7296, 9, 1},
    {"ViewKoi8u", 39, SELECT, 103, 25, nullptr, 7288, 26, 1},
    {"CodePage1251", 39, SELECT, 107, 14, nullptr, 7292, 1251, 4},
    {"PostUtf8", 39, SELECT, 109, 11, nullptr, 7296, 12, 1},
    {"QuotedPrintable", 39, RADIO, 111, 0, nullptr, 7297, 4, 1},
    {"CodepageUseDefaults", 39, TOGGLE, 113, 0, nullptr, 7284, 0, 4},
    {"PromptIfOver", 44, TOGGLE, 103, 0, nullptr, 7312, 0, 4},
    {"PromptCount", 44, SPIN, 104, 999, nullptr, 7316, 999, 4},
    {"Limit", 44, TOGGLE, 106, 0, nullptr, 7320, 0, 4},
    {"LimitCount", 44, SPIN, 107, 1, nullptr, 7324, 1, 4},
    {"RenameDuplicates", 44, TOGGLE, 110, 0, nullptr, 2488, GOF_RENAME_DUPLICATES, 4},
    {"NoDecode", 44, TOGGLE, 113, 0, nullptr, 2488, GOF_NO_DECODE, 4},
    {"SkipQuoted", 44, TOGGLE, 112, 0, nullptr, 2488, GOF_SKIP_QUOTED, 4},
    {"OtherUseDefaults", 44, TOGGLE, 160, 0, nullptr, 7308, 0, 4},
    {"UseGlobalFilters", 16, TOGGLE, 110, 0, nullptr, 7588, 0, 4},
    {"IncludeGlobalHeadings", 3246, TOGGLE, 102, 0, nullptr, 7280, 0, 4},
};

// Each row runs as a test of its own with a new fixture, so no setting changed by one row is seen
// by the next.
class GroupPages : public GroupNotebookTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupPages, OkStoresTheControlAtItsOffsetAndNothingElse) {
    const GroupCase &c = GetParam();
    const std::vector<unsigned char> before = InfoBytes();
    // Filled in by the script, because the value expected of a check box is the opposite of what
    // it showed at the start.
    ULONG wasOn = 0;
    ASSERT_EQ(RunGroupNotebook(
                  [&](HWND) {
                      HWND page = GroupPage(c.dialog);
                      // A failed ASSERT leaves just the lambda. OK is still pressed afterwards and
                      // the test goes on to its byte checks.
                      ASSERT_NE(page, 0u);
                      switch (c.act) {
                      case TOGGLE:
                          // Compared with 1, so a three-state box in its middle state counts as
                          // off and gets checked.
                          wasOn = LONGFROMMR(WinSendDlgItemMsg(page, c.id, BM_QUERYCHECK, 0, 0)) == 1;
                          WinSendDlgItemMsg(page, c.id, BM_SETCHECK, MPFROMSHORT(!wasOn), 0);
                          break;
                      case SPIN: WinSendDlgItemMsg(page, c.id, SPBM_SETCURRENTVALUE, MPFROMLONG(c.value), 0); break;
                      case TEXT: WinSetDlgItemText(page, c.id, c.text); break;
                      case RADIO:  // as the user would once the use-defaults box is off
                          WinEnableWindow(WinWindowFromID(page, c.id), TRUE);
                          WinSendDlgItemMsg(page, c.id, BM_CLICK, 0, 0);
                          break;
                      case SELECT:
                          WinSendDlgItemMsg(page, c.id, LM_SELECTITEM, MPFROMLONG(c.value), MPFROMLONG(TRUE));
                          break;
                      }
                  },
                  DID_OK),
              1u);
    const std::vector<unsigned char> after = InfoBytes();
    // A text may change as many bytes as the longer of the old and new strings has, plus the
    // terminator. For "Tests" at offset 4, over an old alias no longer than that, the range is 5 +
    // 1 = 6 bytes, 4 to 9.
    size_t width = c.width ? c.width
                           : std::max(std::strlen(c.text), std::strlen((const char *)before.data() + c.offset)) + 1;
    std::vector<size_t> diff = Differences(before, after);
    // Without this a control that stores nothing would pass the loop below, which has nothing to
    // check when no byte differs.
    EXPECT_FALSE(diff.empty()) << "the case changes nothing";
    for (size_t off : diff) EXPECT_TRUE(off >= c.offset && off < c.offset + width) << "byte " << off << " changed";
    // Starts at zero because a field of 1 or 2 bytes fills just the low end of v. This relies on
    // little-endian order.
    ULONG v = 0;
    if (c.width) std::memcpy(&v, after.data() + c.offset, c.width);
    // With a mask just that bit is tested, since its neighbours belong to other settings; the
    // range check above works in whole bytes and would not notice a neighbour's bit. Without a
    // mask the field must be exactly 1 or 0.
    if (c.act == TOGGLE && c.mask) EXPECT_EQ((v & c.mask) != 0, !wasOn);
    else if (c.act == TOGGLE) EXPECT_EQ(v, wasOn ? 0u : 1u);
    else if (c.act == TEXT) EXPECT_STREQ((const char *)after.data() + c.offset, c.text);
    else EXPECT_EQ(v, c.mask);
    ASSERT_EQ(g_jobs.size(), 1u);
    EXPECT_EQ(g_jobs[0].key, key_);
    EXPECT_TRUE(g_jobs[0].flags & 0x40) << "the settings are copied into the store";
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, GroupPages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GroupCase> &i) { return std::string(i.param.name); });

// The script does change a control, the one of the StripRe row, so the unchanged bytes show that
// Cancel dropped the change.
TEST_F(GroupNotebookTest, CancelStoresNothingAndStartsNoJob) {
    const std::vector<unsigned char> before = InfoBytes();
    EXPECT_EQ(RunGroupNotebook([](HWND) { Check(GroupPage(30), 108, 1); }, DID_CANCEL), 0u);
    EXPECT_EQ(InfoBytes(), before);
    EXPECT_TRUE(g_jobs.empty());
}

// act runs inside the open notebook; flags is the complete word the job must get, not a bit to
// look for.
struct JobCase {
    const char *name;
    std::function<void()> act;
    ULONG flags;
};

TEST_F(GroupNotebookTest, TheApplyJobFollowsWhatThePagesChanged) {
    // Pressing OK alone gives 0x40. A changed option or sort order adds 0x04, making 0x44, and a
    // new filter adds 0x80 and 0x01 to that, making 0xC5.
    const JobCase cases[] = {
        {"Nothing", [] {}, 0x40},
        {"StripRe", [] { Check(GroupPage(30), 108, 1); }, 0x44},
        {"SortMoved",
         [] {
             SelectItem(GroupPage(18), 103, 0);
             Command(GroupPage(18), 108);
         },
         0x44},
        {"FilterAdded",
         [] {
             WinSetDlgItemText(GroupPage(16), 105, "subject=\"*x*\"");
             WinSendMsg(GroupPage(16), WM_FIELDENTER, MPFROMLONG(1), 0);
         },
         0xC5},
    };
    for (const JobCase &c : cases) {
        // Emptied for each case so that the count of one below refers to this run. info_ is not
        // reset: what an earlier case stored is the starting point of the later ones.
        g_jobs.clear();
        RunGroupNotebook([&](HWND) { c.act(); }, DID_OK);
        ASSERT_EQ(g_jobs.size(), 1u) << c.name;
        EXPECT_EQ(g_jobs[0].flags, c.flags) << c.name;
    }
}

// The hook is in place, so no article job runs here: the filter and the heading must have reached
// the loaded group through the notebook itself.
TEST_F(GroupNotebookTest, FiltersAndHeadingsReachTheLoadedGroup) {
    RunGroupNotebook(
        [](HWND) {
            HWND f = GroupPage(16);
            WinSetDlgItemText(f, 105, "composer=\"*spam*\"");
            WinSendMsg(f, WM_FIELDENTER, MPFROMLONG(1), 0);
            HWND h = GroupPage(3246);
            // The heading is typed into the entry field and then added with a button, while the
            // filter above is taken over by the enter message.
            WinSetDlgItemText(h, 3242, "X-Group: yes");
            Command(h, 3243);
        },
        DID_OK);
    GroupHeaderData *d = nullptr;
    LockHeaderData(&d, 0, key_.c_str(), nullptr, __LINE__, __FILE__);
    // Stops the test before the null pointer would be used below.
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->filterCount, 1);
    EXPECT_STREQ(d->filters[0]->expression, "composer=\"*spam*\"");
    ASSERT_EQ(d->extraHeaderCount, 1);
    EXPECT_STREQ(d->extraHeaders[0], "X-Group: yes");
}

// With no hook the real article job runs: a filter added on the Filters page hides the matching
// header in memory and in the saved IDX record once OK has been pressed, and only that one.
TEST_F(GroupNotebookTest, AFilterAddedOnTheFiltersPageRefiltersTheGroupAfterOk) {
    ArticleJobStartHook = nullptr;
    GroupHeaderData *d = nullptr;
    ASSERT_EQ(LockHeaderData(&d, 1, key_.c_str(), nullptr, __LINE__, __FILE__), 1u);
    // Leaves the decision to the group's own filter, the one the script adds.
    d->info.useGlobalFilters = 0;
    // One header that the filter matches, one that it does not, and one already hidden without a
    // match. The third shows whether the flag is worked out anew or merely added to.
    ASSERT_NE(Add(d, 1, 0, "cheap spam here", "a"), nullptr);
    ASSERT_NE(Add(d, 2, 0, "a real question", "b"), nullptr);
    ASSERT_NE(Add(d, 3, HF_HIDDEN, "hidden before, no match now", "c"), nullptr);
    // Given back before the notebook starts the job, and taken again further down to read the
    // result.
    UnlockHeaderData(d, __LINE__, __FILE__);

    RunGroupNotebook(
        [](HWND) {
            HWND f = GroupPage(16);
            WinSetDlgItemText(f, 105, "subject=\"*spam*\"");
            WinSendMsg(f, WM_FIELDENTER, MPFROMLONG(1), 0);
        },
        DID_OK);
    ASSERT_EQ(RunningArticleThreads(), 0u);

    // Header 3 must come back into view: its subject does not contain "spam", so the old hidden
    // flag may not survive.
    const std::map<ULONG, ULONG> want = {{1, HF_HIDDEN}, {2, 0}, {3, 0}};
    ASSERT_EQ(LockHeaderData(&d, 1, key_.c_str(), nullptr, __LINE__, __FILE__), 1u);
    std::map<ULONG, ULONG> inMemory;
    // Just the hidden bit is kept, so other flags cannot upset the comparison.
    for (ULONG i = 0; i < d->info.headerCount; ++i) inMemory[d->headers[i]->number] = d->headers[i]->flags & HF_HIDDEN;
    UnlockHeaderData(d, __LINE__, __FILE__);
    EXPECT_EQ(inMemory, want);

    std::map<ULONG, ULONG> saved;
    const std::vector<unsigned char> idx = ReadBytes(GroupFile(key_, GROUP_FILE_IDX));
    // Records of a fixed size follow the stored GroupInfo. The number is at the start of a record
    // and the flags are 8 bytes in; an incomplete record at the end is not read.
    for (size_t off = GROUPINFO_SIZE; off + HEADER_RECORD_SIZE <= idx.size(); off += HEADER_RECORD_SIZE)
        saved[U32(idx, off)] = U32(idx, off + 8) & HF_HIDDEN;
    EXPECT_EQ(saved, want);
}

TEST_F(GroupNotebookTest, ALocalGroupHasNoPurgingPageAndNoRetrievalChoice) {
    UseGroup(255, "Saved Messages");
    // Cleared so that the disabled buttons below are due to the group being local and not to the
    // use-defaults box. Control 108 on the same page must stay enabled.
    info_.settingsUseDefaults = 0;
    RunGroupNotebook(
        [](HWND dlg) {
            HWND book = WinWindowFromID(dlg, DID_NOTEBOOK);
            EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGECOUNT, 0, MPFROMSHORT(BKA_END))), 10);
            EXPECT_EQ(GroupPage(3030), 0u);
            for (USHORT id : {103, 104, 105, 106}) EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(GroupPage(15), id)));
            EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(GroupPage(15), 108)));
        },
        DID_CANCEL);
}

TEST_F(GroupNotebookTest, TheTitleNamesTheGroupByItsAlias) {
    std::strcpy(info_.alias, "Testing");
    // Copied out by the script, since the dialog's window no longer exists once the run returns.
    std::string title;
    RunGroupNotebook(
        [&](HWND dlg) {
            char text[128] = "";
            WinQueryWindowText(dlg, sizeof text, text);
            title = text;
        },
        DID_CANCEL);
    EXPECT_EQ(title, "Group settings for Testing");
}

TEST_F(GroupNotebookTest, AStoredSortOrderWithARepeatedKeyIsListedOnceAndStoredWhole) {
    // Worked through: 3 is kept, the second 3 dropped, 5 kept, 9 dropped as outside 0 to 7, 0 kept
    // and its repeats dropped. The missing keys 1, 2, 4, 6 and 7 then follow in rising order,
    // which fills the eight places again.
    const UCHAR order[8] = {3, 3, 5, 9, 0, 0, 0, 0};
    std::memcpy(info_.sortOrder, order, 8);
    info_.sortUseDefaults = 0;
    // The script does nothing: pressing OK is enough to store the repaired order.
    RunGroupNotebook([](HWND) {}, DID_OK);
    const UCHAR expected[8] = {3, 5, 0, 1, 2, 4, 6, 7};
    EXPECT_EQ(std::vector<UCHAR>(info_.sortOrder, info_.sortOrder + 8), std::vector<UCHAR>(expected, expected + 8));
}

}  // namespace

#include "support/pictures.h"

namespace {

TEST_F(GroupNotebookTest, TheGroupNotebookPicture) {
    std::strcpy(info_.alias, "Testing");
    info_.optionsUseDefaults = 0;
    // The picture is compared inside the script, while the dialog is still on the screen.
    RunGroupNotebook([](HWND dlg) { EXPECT_TRUE(MatchesReferenceWindow(dlg, "group_options")); }, DID_CANCEL);
}

}  // namespace

namespace {

// Help in the group notebook: its own panel before a page is chosen, then every page's panel of
// the program's help library, each with its text.
TEST_F(GroupNotebookTest, EveryPageHasItsOwnPanelInTheProgramsHelp) {
    // The help has to be running before the notebook opens and is ended after it has closed.
    ASSERT_EQ(StartProgramHelp(hab_), 1u);
    RunGroupNotebook(
        [](HWND dlg) {
            WinSendMsg(dlg, WM_HELP, 0, 0);
            EXPECT_TRUE(ShowsHelpPanel(12500)) << ShownHelpText();
            for (const auto &row : GroupPageTable) {
                // Without this a page that shows no help could pass on the panel left by the page
                // before.
                ClearShownHelp();
                WinSendMsg(row.page, WM_HELP, 0, 0);
                EXPECT_TRUE(ShowsHelpPanel(row.help)) << row.tab << " asks for panel " << row.help << ": "
                                                      << ShownHelpText();
            }
        },
        DID_CANCEL);
    // The streamed text is evaluated only when the check fails, that is when there is at least one
    // box, so the index is valid.
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes()[0];
    EndProgramHelp();
}

}  // namespace

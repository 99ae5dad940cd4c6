/* The article thread: its steps in their fixed order, the groups it never purges, the close of
 * a group window, its waits for a busy group or busy global filters, and the registry that joins
 * every thread, also beyond the table's 255 slots. */
#include "jobfixture.h"

#include "dblock/filters.h"

#include <algorithm>

namespace {

std::vector<std::string> WithoutProgress(const std::vector<std::string> &texts)
{
    std::vector<std::string> out;
    for (const std::string &t : texts)
        if (t.find('%') == std::string::npos && t.find("(") == std::string::npos)
            out.push_back(t);
    return out;
}

bool Contains(const std::vector<std::string> &texts, const std::string &text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

TEST_F(JobTest, StepsRunInTheirFixedOrderWhateverTheBitOrder)
{
    std::string key = Key(1, "alt.steps");
    GroupHeaderData *d = Lock(key);
    Add(d, 1, 0);
    UnlockHeaderData(d, __LINE__, __FILE__);
    OpenWindow(key);
    std::strcpy(WindowInfo()->alias, "from the window");
    WindowRecord()->groupEntry = nullptr;
    WindowRecord()->statusHeld = 1;
    ASSERT_TRUE(RunJob(AJ_TREE | AJ_SAVE | AJ_COMPACT | AJ_REFILTER | AJ_PURGE | AJ_SETTINGS, key));
    std::vector<std::string> expected = {"Automatically purging headers...", "Filtering headers...",
                                         "Compacting bodies...", "Compacting XRefs...", "Saving header data...",
                                         "Creating the article tree...",
                                         "" /* the group's task status: no task */};
    EXPECT_EQ(WithoutProgress(ArtFakes().Status()), expected);
    /* The job ends by caching the window's group entry and releasing its status line. */
    EXPECT_NE(WindowRecord()->groupEntry, nullptr);
    EXPECT_EQ(WindowRecord()->statusHeld, 0);
    d = Lock(key);
    EXPECT_STREQ(d->info.alias, "from the window");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(JobTest, SavedSentAndUserGroupsAreNeverPurgedButTheirOtherStepsRun)
{
    Subscribe({{3, "my.folder"}});
    SetUserGroup(Key(3, "my.folder").c_str(), 1);
    struct Case {
        std::string key;
        bool purged;
    } cases[] = {{Key(LOCAL_GROUP_ID, SAVED_MESSAGES), false},
                 {Key(LOCAL_GROUP_ID, SENT_MESSAGES), false},
                 {Key(3, "my.folder"), false},
                 {Key(1, "alt.purged"), true}};
    for (const Case &c : cases) {
        OpenWindow(c.key);
        ASSERT_TRUE(RunJob(AJ_PURGE | AJ_SAVE, c.key));
        auto texts = ArtFakes().Status();
        EXPECT_EQ(Contains(texts, "Automatically purging headers..."), c.purged) << c.key.substr(1);
        EXPECT_TRUE(Contains(texts, "Saving header data...")) << c.key.substr(1);
    }
}

TEST_F(JobTest, ClosingStoresTheWindowSettingsThenStopsTheBodyThreadThenShutsTheWindow)
{
    std::string key = Key(1, "alt.close");
    GroupHeaderData *d = Lock(key);
    Add(d, 1, HF_NEW);
    UnlockHeaderData(d, __LINE__, __FILE__);
    HWND client = OpenWindow(key);
    ArticleWndData *w = WindowRecord();
    ASSERT_NE(w->bodyThread, 0u);
    std::strcpy(WindowInfo()->alias, "closing alias");
    w->splitter = 321;
    ASSERT_TRUE(RunJob(0x231, key));
    /* The body display thread has ended and the window is gone. */
    EXPECT_FALSE(windows_[0]->IsOpen());
    EXPECT_EQ(FindArticleWindow(key.c_str()), NULLHANDLE);
    EXPECT_FALSE(WinIsWindow(0, client));
    GroupInfo stored;
    ASSERT_EQ(QueryGroupInfo(key.c_str(), &stored), 1u);
    EXPECT_STREQ(stored.alias, "closing alias");
    EXPECT_EQ(stored.splitterPos, 321);
    /* The IDX on disk has the settings too. */
    auto idx = ReadBytes(GroupFile(key, GROUP_FILE_IDX));
    ASSERT_GE(idx.size(), (size_t)GROUPINFO_SIZE);
    EXPECT_EQ(U32(idx, 2484), 321u);
}

TEST_F(JobTest, AJobWaitsForABusyGroupAndSaysSo)
{
    std::string key = Key(1, "alt.busy");
    OpenWindow(key);
    GroupHeaderData *d = Lock(key);
    Add(d, 7, 0);
    ASSERT_NE(StartArticleThread(0, AJ_SAVE, key.c_str(), nullptr), 0u);
    EXPECT_TRUE(WaitUntil([] { return Contains(ArtFakes().Status(), "Waiting for header data to unlock..."); }, 60.0));
    EXPECT_FALSE(Contains(ArtFakes().Status(), "Saving header data..."));
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(JobsEnd());
    EXPECT_TRUE(Contains(ArtFakes().Status(), "Saving header data..."));
    EXPECT_EQ(SavedFlags(key).count(7), 1u);
}

TEST_F(JobTest, RefilteringWaitsForTheGlobalFiltersAndFiltersOnceTheyAreHandedOver)
{
    std::string key = Key(1, "alt.wait");
    GroupHeaderData *d = Lock(key);
    d->info.useGlobalFilters = 1;
    Add(d, 1, 0, "hide me");
    UnlockHeaderData(d, __LINE__, __FILE__);
    OpenWindow(key);
    ASSERT_EQ(LockGlobalFilters(nullptr), 1u);
    AddFilterToList(&GlobalFilters, "subject=\"hide*\"", "", FA_HIDE);
    ASSERT_NE(StartArticleThread(0, AJ_REFILTER, key.c_str(), nullptr), 0u);
    EXPECT_TRUE(WaitUntil([] { return Contains(ArtFakes().Status(), "Waiting for filter data to unlock..."); }, 60.0));
    EXPECT_FALSE(d->headers[0]->flags & HF_HIDDEN);
    UnlockGlobalFilters();
    ASSERT_TRUE(JobsEnd());
    EXPECT_TRUE(d->headers[0]->flags & HF_HIDDEN);
    auto texts = ArtFakes().Status();
    auto waited = std::find(texts.begin(), texts.end(), "Waiting for filter data to unlock...");
    EXPECT_NE(std::find(waited, texts.end(), "Filtering headers..."), texts.end());
}

TEST_F(JobTest, EveryThreadIsJoinedAlsoBeyondTheTablesSlots)
{
    std::string key = Key(1, "alt.many");
    GroupHeaderData *d = Lock(key);
    const ULONG jobs = ARTICLE_THREAD_SLOTS + 45;
    for (ULONG i = 0; i < jobs; i++)
        ASSERT_NE(StartArticleThread(i, 0, key.c_str(), nullptr), 0u) << i;
    /* All wait for the group the test holds: none has ended, every one is counted. */
    EXPECT_EQ(RunningArticleThreads(), jobs);
    UnlockHeaderData(d, __LINE__, __FILE__);
    WaitArticleThreads();
    EXPECT_EQ(RunningArticleThreads(), 0u);
}

TEST_F(JobTest, ATreeJobWithoutAWindowLeavesTheStoreAlone)
{
    std::string key = Key(1, "alt.notree");
    GroupHeaderData *d = Lock(key);
    Add(d, 1, 0);
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(RunJob(AJ_TREE, key));
    EXPECT_TRUE(SavedFlags(key).empty());
    EXPECT_TRUE(ArtFakes().Status().empty());
}

namespace {

/* What the window's tree held when the header file was renamed, and whether to stop there as a
 * crash would. */
ArticleWndData *g_renameWindow = nullptr;
std::string g_renameTarget;
ULONG g_rowsAtRename = ~0u;
int g_crashAtRename = 0;

int NoteRename(const char *, const char *to)
{
    if (g_renameTarget != to)
        return 0;
    g_rowsAtRename = g_renameWindow->tree.locationCount;
    return g_crashAtRename;
}

} // namespace

/* With the group's window open the header file is written beside the tree's building: it is
 * renamed once the rows are in, and a crash before the rename leaves the old file whole. */
TEST_F(JobTest, TheHeaderFileBesideTheTreeIsRenamedOnceTheRowsAreIn)
{
    std::string key = Key(1, "alt.beside");
    GroupHeaderData *d = Lock(key);
    for (ULONG n = 1; n <= 300; ++n)
        Add(d, n, n % 3 ? HF_READ : 0);
    UnlockHeaderData(d, __LINE__, __FILE__);
    OpenWindow(key);
    g_renameWindow = WindowRecord();
    g_renameTarget = GroupFile(key, GROUP_FILE_IDX);
    StoreBeforeRename = NoteRename;

    for (int crash : {0, 1}) {
        SCOPED_TRACE(crash ? "a crash before the rename" : "the rename");
        g_crashAtRename = crash;
        g_rowsAtRename = ~0u;
        if (crash) {
            d = Lock(key);
            for (ULONG n = 301; n <= 310; ++n)
                Add(d, n, 0);
            UnlockHeaderData(d, __LINE__, __FILE__);
        }
        ASSERT_TRUE(RunJob(AJ_SAVE | AJ_TREE, key));
        const ULONG shown = crash ? 310u : 300u;
        EXPECT_EQ(g_rowsAtRename, shown);
        EXPECT_EQ(WindowRecord()->tree.locationCount, shown);
        std::map<ULONG, ULONG> saved = SavedFlags(key);
        ASSERT_EQ(saved.size(), 300u); /* the crash kept the file of the first save */
        for (ULONG n = 1; n <= 300; ++n)
            EXPECT_EQ(saved[n] & HF_READ, n % 3 ? (ULONG)HF_READ : 0u) << n;
    }
    StoreBeforeRename = nullptr;
}

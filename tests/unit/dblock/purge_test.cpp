/* Purge rules, deleting a group's data, task matching and copying into local groups. */
#include "support/storefixture.h"

#include "support/groupwindow.h"
#include "support/winfixture.h"

#include "dblock/bodies.h"
#include "dblock/purge.h"

#include <ctime>

TEST_F(StoreTest, ServerRangePurgeMarksOnlyArticlesOutsideIt)
{
    struct Case {
        LONG low, high;
        ULONG number;
        bool purged;
    } cases[] = {{100, 200, 50, true}, {100, 200, 150, false}, {100, 200, 250, true}, {-1, -1, 50, false}};
    for (const Case &c : cases) {
        GroupHeaderData *d = Lock(Key(1, "alt.range"));
        TruncateGroupHeaders(d, 0);
        d->info.purgeUseDefaults = 0;
        d->info.purgeBodyGone = 1;
        d->info.purgeBodyAgeOn = d->info.purgeHeaderAgeOn = d->info.purgeHeaderGone = 0;
        d->info.keepRecentOn = d->info.purgeRead = 0;
        d->info.options &= ~(ULONG)GOF_PURGE_BODIES_ON_CLOSE;
        d->info.low = c.low;
        d->info.high = c.high;
        Add(d, c.number, HF_BODY);
        PurgeHeaders(d);
        EXPECT_EQ(d->info.headerCount, c.purged ? 0u : 1u) << c.number << " in " << c.low << ".." << c.high;
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
}

TEST_F(StoreTest, KeptHeadersSurviveEveryRuleAndDoNotCountAgainstTheLimit)
{
    GroupHeaderData *d = Lock(Key(1, "alt.keep"));
    d->info.purgeUseDefaults = 0;
    d->info.purgeBodyGone = d->info.purgeBodyAgeOn = d->info.purgeHeaderGone = d->info.purgeHeaderAgeOn = 0;
    d->info.options &= ~(ULONG)GOF_PURGE_BODIES_ON_CLOSE;
    d->info.purgeRead = 1;
    d->info.keepRecentOn = 1;
    d->info.keepRecentCount = 2;
    /* Monday 3, Tuesday 4 and Wednesday 5 March 2025; one old kept header that is read. */
    auto day = [](int mday) { return StoredTime{0, 0, 12, mday, 2, 125, 0, 0, 0}; };
    Add(d, 1, 0, "s", "id", day(3));
    Add(d, 2, 0, "s", "id", day(4));
    Add(d, 3, 0, "s", "id", day(5));
    Add(d, 4, HF_KEPT | HF_READ, "s", "id", day(1));
    PurgeHeaders(d);
    ASSERT_EQ(d->info.headerCount, 3u);
    EXPECT_EQ(d->headers[0]->number, 4u); /* kept first */
    EXPECT_EQ(d->headers[1]->number, 3u); /* then the newest */
    EXPECT_EQ(d->headers[2]->number, 2u);
    for (ULONG i = 0; i < 3; i++)
        EXPECT_EQ(DynRecordOwner(d->headers[i]), reinterpret_cast<void **>(&d->headers[i]));
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, KeepingTheNewestAmongArticlesOfOneSecondKeepsTheHighestNumbers)
{
    GroupHeaderData *d = Lock(Key(1, "alt.onesecond"));
    d->info.purgeUseDefaults = 0;
    d->info.purgeBodyGone = d->info.purgeBodyAgeOn = d->info.purgeHeaderGone = d->info.purgeHeaderAgeOn = 0;
    d->info.options &= ~(ULONG)GOF_PURGE_BODIES_ON_CLOSE;
    d->info.purgeRead = 0;
    d->info.keepRecentOn = 1;
    d->info.keepRecentCount = 3;
    /* Six articles posted within one second, stored in ascending order (as a fetch leaves them). */
    for (ULONG n = 1; n <= 6; n++)
        Add(d, n, 0, "s", "id", {0, 30, 12, 5, 2, 125, 0, 0, 0});
    PurgeHeaders(d);
    ASSERT_EQ(d->info.headerCount, 3u);
    EXPECT_EQ(d->headers[0]->number, 6u);
    EXPECT_EQ(d->headers[1]->number, 5u);
    EXPECT_EQ(d->headers[2]->number, 4u);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, AgeAndReadRulesAndBodiesOnClose)
{
    GroupHeaderData *d = Lock(Key(1, "alt.age"));
    d->info.purgeUseDefaults = 0;
    d->info.purgeBodyGone = d->info.purgeHeaderGone = d->info.keepRecentOn = 0;
    d->info.purgeHeaderAgeOn = 1;
    d->info.purgeHeaderDays = 10;
    d->info.purgeBodyAgeOn = 0;
    d->info.purgeRead = 0;
    d->info.options |= GOF_PURGE_BODIES_ON_CLOSE;
    time_t now = time(nullptr);
    auto stamp = [](time_t t) {
        struct tm tm;
        localtime_r(&t, &tm);
        return StoredTime{tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, 0, 0, tm.tm_isdst};
    };
    Add(d, 1, 0, "s", "id", stamp(now - 20 * 86400));       /* old, no body: purged */
    Add(d, 2, 0, "s", "id", stamp(now - 2 * 86400));        /* recent: stays */
    Add(d, 3, HF_BODY, "s", "id", stamp(now - 20 * 86400)); /* old with a body, body rule off: stays, loses body */
    PurgeHeaders(d);
    ASSERT_EQ(d->info.headerCount, 2u);
    for (ULONG i = 0; i < 2; i++) {
        EXPECT_NE(d->headers[i]->number, 1u);
        EXPECT_FALSE(d->headers[i]->flags & HF_BODY);
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, DeleteGroupFilesClosesTheWindowFirstAndLeavesAnEmptyGroup)
{
    /* The close waits for the window's last job, which ends the window from its own thread. */
    Watchdog dog(120, "deleting the files of a group whose window is open");
    std::string key = Key(1, "alt.gone");
    GroupHeaderData *d = Lock(key);
    Add(d, 1, 0);
    AddGroupFilter(d, "x", "", FA_HIDE);
    SaveGroupHeaders(d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    std::string idx = GroupFile(key, GROUP_FILE_IDX);
    std::string dat = GroupFile(key, GROUP_FILE_DAT);
    RealGroupWindow window(key);
    ASSERT_TRUE(window.IsOpen());
    /* A header task of the group and one of another group wait in the queue. */
    std::string other = Key(1, "alt.stays");
    ASSERT_EQ(ProcessMgrAddCommand(211, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    ASSERT_EQ(ProcessMgrAddCommand(213, 0, strdup(other.c_str()), (ULONG)other.size() + 1, 0), 1u);
    ASSERT_EQ(DeleteGroupFiles(key.c_str()), 1u);
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(TaskExists(211, 0, key.c_str()), 0u);
    EXPECT_EQ(TaskExists(213, 0, other.c_str()), 1u);
    EXPECT_FALSE(std::filesystem::exists(idx));
    EXPECT_FALSE(std::filesystem::exists(dat));
    d = Lock(key);
    EXPECT_EQ(d->info.headerCount, 0u);
    EXPECT_EQ(d->filterCount, 0);
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, DeleteAllHeadersKeepsKeptOnesAndAsksForTheCompactJob)
{
    std::string key = Key(1, "alt.all");
    GroupHeaderData *d = Lock(key);
    Add(d, 1, 0);
    Add(d, 2, HF_KEPT);
    Add(d, 3, HF_BODY | HF_DOWNLOADED);
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_EQ(DeleteAllBodies(key.c_str()), 1u);
    EXPECT_FALSE(d->headers[2]->flags & (HF_BODY | HF_DOWNLOADED));
    ASSERT_EQ(DeleteAllHeaders(key.c_str()), 1u);
    ASSERT_EQ(d->info.headerCount, 1u);
    EXPECT_EQ(d->headers[0]->number, 2u);
    /* The compact-and-save job it started leaves only the kept header in the IDX. */
    WaitArticleThreads();
    auto idx = ReadBytes(GroupFile(key, GROUP_FILE_IDX));
    ASSERT_EQ(idx.size(), (size_t)GROUPINFO_SIZE + HEADER_RECORD_SIZE);
    EXPECT_EQ(U32(idx, GROUPINFO_SIZE), 2u);
}

TEST_F(StoreTest, TaskMatchingComparesCancelNewsgroupsByNameInThePostActivity)
{
    std::string key = Key(2, "comp.os");
    std::vector<char> header(256, 0), retrieve(352, 0), cancel(1020, 0);
    std::memcpy(header.data(), key.c_str(), key.size());
    std::memcpy(retrieve.data() + 12, key.c_str(), key.size());
    std::strcpy(cancel.data() + 765, "comp.os");
    struct Case {
        ULONG command;
        LONG activity;
        const std::vector<char> *param;
        int names;
    } cases[] = {
        {CMD_NEW_HEADERS, ACTIVITY_ARTICLE, &header, 1}, {CMD_ALL_BODIES, ACTIVITY_ARTICLE, &header, 1},
        {CMD_NEW_HEADERS, ACTIVITY_POST, &header, 0},    {CMD_RETRIEVE, ACTIVITY_BINARY, &retrieve, 1},
        {CMD_RETRIEVE, ACTIVITY_ARTICLE, &retrieve, 1},  {CMD_CANCEL, ACTIVITY_POST, &cancel, 1},
        {CMD_CANCEL, ACTIVITY_ARTICLE, &cancel, 0},      {CMD_CANCEL, -1, &cancel, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TaskNamesGroup(c.command, c.activity, c.param->data(), (ULONG)c.param->size(), key.c_str()),
                  c.names)
            << c.command << "/" << c.activity;
    /* The cancel record's plain name never equals a key. */
    std::strcpy(cancel.data() + 765, key.c_str());
    EXPECT_EQ(TaskNamesGroup(CMD_CANCEL, ACTIVITY_POST, cancel.data(), 1020, key.c_str()), 0);
}

TEST_F(StoreTest, CopiesIntoSavedMessagesAreNumberedFromTwoWithTheirBodies)
{
    std::string src = Key(1, "alt.src"), saved = Key(LOCAL_GROUP_ID, SAVED_MESSAGES);
    GroupHeaderData *s = Lock(src);
    ArticleHeader *a = Add(s, 500, HF_NEW | HF_UNAVAILABLE, "first", "id-a");
    Add(s, 501, HF_READ, "second", "id-b");
    FILE *body = tmpfile();
    fputs("the body", body);
    rewind(body);
    BodyEntryHeader e{500, 8, 0, 0};
    ASSERT_EQ(AddBody(s, body, &e), 1);
    fclose(body);
    a->datOffset = e.offset;
    a->flags |= HF_BODY | HF_DOWNLOADED;
    GroupHeaderData *t = Lock(saved);
    ULONG numbers[] = {500, 501, 999};
    EXPECT_EQ(CopyArticlesToGroup(saved.c_str(), src.c_str(), s, t, numbers, 3), 2u);
    ASSERT_EQ(t->info.headerCount, 2u);
    EXPECT_EQ(t->headers[0]->number, 2u);
    EXPECT_EQ(t->headers[1]->number, 3u);
    EXPECT_EQ(t->headers[0]->flags, (ULONG)HF_BODY);
    EXPECT_EQ(t->headers[0]->xrfOffset, -1);
    auto dat = ReadBytes(GroupFile(saved, GROUP_FILE_DAT));
    ASSERT_EQ(dat.size(), 16u + 8);
    EXPECT_EQ(U32(dat, 0), 2u);
    EXPECT_EQ(std::string(dat.begin() + 16, dat.end()), "the body");

    /* Again: duplicates by Message-ID are not copied unless they bring a body the copy lacks. */
    EXPECT_EQ(CopyArticlesToGroup(saved.c_str(), src.c_str(), s, t, numbers, 2), 0u);
    t->headers[1]->flags = 0; /* pretend the copy of 501 has no body; the source has none either */
    s->headers[1]->flags |= HF_BODY;
    s->headers[1]->datOffset = 12345; /* and its body entry cannot be found */
    ULONG second[] = {501};
    EXPECT_EQ(CopyArticlesToGroup(saved.c_str(), src.c_str(), s, t, second, 1), 1u);
    ASSERT_EQ(t->info.headerCount, 3u);
    EXPECT_TRUE(t->headers[1]->flags & HF_DELETED);
    EXPECT_EQ(t->headers[2]->number, 4u);
    EXPECT_FALSE(t->headers[2]->flags & HF_BODY); /* a copy that got no body does not claim one */
    UnlockHeaderData(t, __LINE__, __FILE__);
    UnlockHeaderData(s, __LINE__, __FILE__);
    /* Each copy started a save job for the target: its IDX holds the three copies. */
    WaitArticleThreads();
    auto idx = ReadBytes(GroupFile(saved, GROUP_FILE_IDX));
    EXPECT_EQ(idx.size(), (size_t)GROUPINFO_SIZE + 3 * HEADER_RECORD_SIZE);
}

TEST_F(StoreTest, ServerGroupsAreNoCopyTargets)
{
    std::string src = Key(1, "alt.src"), target = Key(1, "alt.other");
    GroupHeaderData *s = Lock(src);
    Add(s, 1, 0);
    GroupHeaderData *t = Lock(target);
    ULONG n[] = {1};
    EXPECT_EQ(CopyArticlesToGroup(target.c_str(), src.c_str(), s, t, n, 1), 0u);
    UnlockHeaderData(t, __LINE__, __FILE__);
    UnlockHeaderData(s, __LINE__, __FILE__);
    ASSERT_EQ(DropArticles(Key(LOCAL_GROUP_ID, SAVED_MESSAGES).c_str(), src.c_str(), n, 1), 1u);
}

/* The keys HEADERS.IDX names, as a start reads it. */
static std::vector<std::string> IndexFileKeys()
{
    auto b = StoreTest::ReadBytes(GROUP_INDEX_FILE);
    std::vector<std::string> keys;
    for (size_t off = 4; off + GROUP_INDEX_ENTRY_SIZE <= b.size(); off += GROUP_INDEX_ENTRY_SIZE)
        keys.push_back(StoreTest::Text(b, off));
    return keys;
}

TEST_F(StoreTest, DeletingAGroupsFilesRemovesItsIndexEntryFirst)
{
    std::string gone = Key(1, "alt.unsubscribed"), stays = Key(1, "alt.stays");
    UnlockHeaderData(Lock(stays), __LINE__, __FILE__);
    GroupHeaderData *d = Lock(gone);
    Add(d, 1, 0);
    SaveGroupHeaders(d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    std::vector<std::string> files;
    for (int type = GROUP_FILE_IDX; type <= GROUP_FILE_XRF; type++)
        files.push_back(GroupFile(gone, type));

    /* Killed as the index is being rewritten: the old index still names the group, and its files
     * are all there. */
    StoreBeforeRename = [](const char *, const char *path) { return std::strstr(path, GROUP_INDEX_FILE) ? 1 : 0; };
    EXPECT_EQ(DeleteGroupFiles(gone.c_str()), 1u);
    StoreBeforeRename = nullptr;
    EXPECT_EQ(IndexFileKeys(), (std::vector<std::string>{stays, gone}));
    for (const std::string &f : files)
        EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(RequestGroupIndex(gone.c_str(), nullptr, 0), 1u);

    /* Unsubscribed: neither the index in memory nor the file names it, and its files are gone. */
    EXPECT_EQ(DeleteGroupFiles(gone.c_str()), 1u);
    EXPECT_EQ(IndexFileKeys(), (std::vector<std::string>{stays}));
    EXPECT_EQ(RequestGroupIndex(gone.c_str(), nullptr, 0), 0u);
    for (const std::string &f : files)
        EXPECT_FALSE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(RequestGroupIndex(stays.c_str(), nullptr, 0), 1u);
    EXPECT_TRUE(std::filesystem::exists(GroupFile(stays, GROUP_FILE_IDX)));
}

TEST_F(StoreTest, AnIndexEntryWhoseFilesAreAllGoneIsDroppedAtStart)
{
    std::string gone = Key(1, "alt.deleted.before"), stays = Key(1, "alt.stays");
    ASSERT_EQ(RequestGroupIndex(gone.c_str(), nullptr, 1), 1u);
    ASSERT_EQ(RequestGroupIndex(stays.c_str(), nullptr, 1), 1u);
    for (int type = GROUP_FILE_IDX; type <= GROUP_FILE_XRF; type++)
        std::filesystem::remove(GroupFile(gone, type));
    /* Only the header file of the other one is gone: its entry stays (the file is made again). */
    std::filesystem::remove(GroupFile(stays, GROUP_FILE_IDX));
    DeInitDBLock();
    InitDBLock();
    EXPECT_EQ(LoadHeadersIndex(), 0u);
    EXPECT_EQ(RequestGroupIndex(gone.c_str(), nullptr, 0), 0u);
    EXPECT_EQ(RequestGroupIndex(stays.c_str(), nullptr, 0), 1u);
    EXPECT_EQ(IndexFileKeys(), (std::vector<std::string>{stays}));
}

/* Filter application on a real group of the store: each action and its effect on the header and
 * on the IDX, the order of the global, group and HotFilter lists, filtering once, the copy and
 * download follow-ups, and purging with compaction. */
#include "jobfixture.h"

#include "artwnd/artreq.h"
#include "artwnd/filterapply.h"
#include "artwnd/multipart.h"
#include "dblock/bodies.h"
#include "dblock/filters.h"
#include "dblock/purge.h"
#include "dblock/subs.h"
#include "ctrlpan/subs.h"
#include "support/controlpanel.h"

// Each case gets a group of its own, so flags and filters of one case cannot leak into the next.
// Header 1 matches the filter and must end with the flags in `after`; header 2 does not match and
// shows what a refilter does to a header that no filter touches.
TEST_F(JobTest, EachActionChangesTheMatchingHeaderAndTheSavedRecord)
{
    // `before` is given to both headers, while `after` is expected of header 1 only. An `actions`
    // of 0 means that the filter must match nothing, which leaves just the clearing done by the
    // refilter itself.
    struct Case {
        const char *name;
        ULONG actions;
        ULONG before;
        ULONG after;
    } cases[] = {
        {"hide", FA_HIDE, 0, HF_HIDDEN},
        {"hide and unhide", FA_HIDE | FA_UNHIDE, 0, 0},
        {"delete", FA_DELETE, 0, HF_DELETED},
        {"delete kept", FA_DELETE, HF_KEPT, HF_KEPT},
        {"highlight", FA_HIGHLIGHT, 0, HF_HIGHLIGHTED},
        {"keep then delete", FA_KEEP | FA_DELETE, 0, HF_DELETED | HF_KEPT},
        {"mark read", FA_MARK_READ, HF_NEW, HF_READ},
        {"mark unread", FA_MARK_UNREAD, HF_READ, 0},
        {"mark read on read", FA_MARK_READ, HF_READ, HF_READ},
        {"refilter clears earlier results", 0, HF_HIDDEN | HF_HIGHLIGHTED, 0},
    };
    int i = 0;
    for (const Case &c : cases) {
        std::string key = Key(1, ("alt.action" + std::to_string(i++)).c_str());
        GroupHeaderData *d = Lock(key);
        Add(d, 1, c.before, "a matching subject");
        Add(d, 2, c.before, "another one");
        AddGroupFilter(d, "subject=\"*matching*\"", "", c.actions ? c.actions : FA_HIGHLIGHT);
        // The filter was added with FA_HIGHLIGHT in place of 0; its expression is now replaced by
        // one that neither subject matches. The group still has a filter to run, but a highlight
        // left on header 1 can only be an old one that was not cleared.
        if (!c.actions)
            std::strcpy(d->filters[0]->expression, "subject=\"nothing\"");
        // The group is unlocked before the job starts, because the job works on the same group.
        UnlockHeaderData(d, __LINE__, __FILE__);
        ASSERT_TRUE(RunJob(AJ_REFILTER | AJ_SAVE, key)) << c.name;
        auto saved = SavedFlags(key);
        EXPECT_EQ(d->headers[0]->flags, c.after) << c.name;
        EXPECT_EQ(saved[1], c.after) << c.name;
        // A refilter drops the hidden and highlighted flags even where nothing matches, and leaves
        // the others alone: header 2 keeps HF_NEW in the "mark read" case, and goes from HF_HIDDEN
        // | HF_HIGHLIGHTED to 0 in the last one.
        ULONG untouched = c.before & ~(ULONG)(HF_HIDDEN | HF_HIGHLIGHTED);
        EXPECT_EQ(saved[2], untouched) << c.name;
    }
}

// Each header shows one consequence of the order. Header 1 is hidden by the global filter and
// unhidden by the group's, ending at 0; the reverse order would leave it hidden. Header 2 is
// deleted globally, so the group's highlight never reaches it. Header 3 is kept, so the deletion
// has no effect and the highlight is applied.
TEST_F(JobTest, GroupFiltersRunAfterGlobalOnesAndADeletedHeaderIsFilteredNoFurther)
{
    std::string key = Key(1, "alt.order");
    GroupHeaderData *d = Lock(key);
    d->info.useGlobalFilters = 1;
    Add(d, 1, 0, "shown again");
    Add(d, 2, 0, "deleted first");
    Add(d, 3, HF_KEPT, "deleted first but kept");
    AddGlobalFilter("subject=\"shown*\"", "", FA_HIDE);
    AddGlobalFilter("subject=\"deleted*\"", "", FA_DELETE);
    AddGroupFilter(d, "subject=\"shown*\"", "", FA_UNHIDE);
    AddGroupFilter(d, "subject=\"deleted*\"", "", FA_HIGHLIGHT);
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(RunJob(AJ_REFILTER | AJ_SAVE, key));
    auto saved = SavedFlags(key);
    EXPECT_EQ(saved[1], 0u);
    EXPECT_EQ(saved[2], (ULONG)HF_DELETED);
    EXPECT_EQ(saved[3], (ULONG)(HF_KEPT | HF_HIGHLIGHTED));

    /* Without the group's use of the global filters only its own run. */
    d = Lock(key);
    d->info.useGlobalFilters = 0;
    // The first run left article 2 deleted. Its flags are reset by hand so that the second run
    // starts from a plain header and HF_HIGHLIGHTED alone proves that the global deletion did not
    // run.
    d->headers[1]->flags = 0;
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(RunJob(AJ_REFILTER | AJ_SAVE, key));
    saved = SavedFlags(key);
    EXPECT_EQ(saved[2], (ULONG)HF_HIGHLIGHTED);
}

// Header 1 keeps HF_HIDDEN, which a refilter would have cleared, and gains the new results. Header
// 2 matches as well but stays as it was because it is deleted. On header 3, marking read replaces
// HF_NEW with HF_READ.
TEST_F(JobTest, FilteringOnceKeepsEarlierResultsAndSkipsDeletedHeaders)
{
    std::string key = Key(1, "alt.once");
    GroupHeaderData *d = Lock(key);
    Add(d, 1, HF_HIDDEN, "x one");
    Add(d, 2, HF_DELETED, "x two");
    Add(d, 3, HF_NEW, "x three");
    UnlockHeaderData(d, __LINE__, __FILE__);
    // The filter is not added to the group; it travels as the job's parameter. It is allocated
    // with DynAlloc, and the test does not free it after handing it over.
    auto *f = static_cast<FilterRecord *>(DynAlloc(sizeof(FilterRecord)));
    std::memset(f, 0, sizeof *f);
    std::strcpy(f->expression, "subject=\"x*\"");
    f->actions = FA_HIGHLIGHT | FA_MARK_READ;
    ASSERT_TRUE(RunJob(AJ_FILTER_ONCE | AJ_SAVE, key, f));
    auto saved = SavedFlags(key);
    EXPECT_EQ(saved[1], (ULONG)(HF_HIDDEN | HF_HIGHLIGHTED | HF_READ));
    EXPECT_EQ(saved[2], (ULONG)HF_DELETED);
    EXPECT_EQ(saved[3], (ULONG)(HF_HIGHLIGHTED | HF_READ));
}

TEST_F(JobTest, CopyActionCopiesStoredArticlesIntoTheTargetGroup)
{
    std::string key = Key(1, "alt.copy"), saved = Key(LOCAL_GROUP_ID, SAVED_MESSAGES);
    GroupHeaderData *d = Lock(key);
    ArticleHeader *a = Add(d, 10, 0, "keep this", "id-10");
    AddStoredBody(d, a, "Subject: keep this\n\nbody\n");
    Add(d, 11, 0, "keep this too", "id-11"); /* no body: copied as a header */
    Add(d, 12, 0, "other", "id-12");
    AddGroupFilter(d, "subject=\"keep*\"", SAVED_MESSAGES, FA_COPY);
    // No header matches this subject, so the unknown target group must not disturb the copying
    // done by the first filter.
    AddGroupFilter(d, "subject=\"nowhere\"", "no.such.group", FA_COPY);
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(RunJob(AJ_REFILTER, key));
    GroupHeaderData *t = Lock(saved);
    ASSERT_EQ(t->info.headerCount, 2u);
    EXPECT_STREQ(HeaderSubject(t->headers[0]), "keep this");
    EXPECT_TRUE(t->headers[0]->flags & HF_BODY);
    EXPECT_STREQ(HeaderSubject(t->headers[1]), "keep this too");
    UnlockHeaderData(t, __LINE__, __FILE__);
}

TEST_F(JobTest, DownloadActionQueuesARetrievalAndCopyWaitsForTheBody)
{
    std::string key = Key(1, "alt.download");
    /* The control panel open and the group subscribed (after the panel's start-up, which would
     * queue its new headers): the panel's task-state cache learns of the retrieval the filter
     * queues. */
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    SubsTree *subs = nullptr;
    ASSERT_EQ(LockSubsData(&subs, nullptr), 1u);
    ASSERT_NE(AddSubsNode(subs, nullptr, "alt.download", 1, NODE_GROUP), nullptr);
    UnlockSubsData(subs);
    ASSERT_TRUE(panel.BuildSubscriptions());
    // No state is cached before the job, so the queued state checked at the end can only come from
    // the retrieval that the filter starts.
    EXPECT_EQ(RealControlPanel::CachedTaskState(key), -1);
    GroupHeaderData *d = Lock(key);
    Add(d, 20, 0, "get me");
    ArticleHeader *stored = Add(d, 21, 0, "get me too");
    AddStoredBody(d, stored, "Subject: get me too\n\nhere\n");
    // One filter asks for both actions. For an article without a body the copy cannot be made yet,
    // so its target is expected in the request's `dropTarget`, as a full group key and not the
    // bare name given here.
    AddGroupFilter(d, "subject=\"get*\"", SAVED_MESSAGES, FA_DOWNLOAD | FA_COPY);
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(RunJob(AJ_REFILTER, key));
    /* Only 20 is queued (21 has its body); 21 is copied now, 20 is not. */
    auto tasks = QueuedTasks(0, KIND_ARTICLE);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->command, CMD_RETRIEVE);
    const ArticleRequest &req = *static_cast<const ArticleRequest *>(tasks[0]->param);
    EXPECT_EQ(req.partCount, 1);
    EXPECT_EQ(req.decode, 0);
    EXPECT_EQ(std::string(req.dropTarget), Key(LOCAL_GROUP_ID, SAVED_MESSAGES));
    EXPECT_EQ(req.parts[0].number, 20u);
    EXPECT_STREQ(req.parts[0].description, "Retrieving article get me");
    GroupHeaderData *t = Lock(Key(LOCAL_GROUP_ID, SAVED_MESSAGES));
    ASSERT_EQ(t->info.headerCount, 1u);
    EXPECT_STREQ(HeaderSubject(t->headers[0]), "get me too");
    UnlockHeaderData(t, __LINE__, __FILE__);
    EXPECT_EQ(RealControlPanel::CachedTaskState(key), TASK_STATE_QUEUED);
}

TEST_F(JobTest, PurgingByReadAgeAndCountThenCompactingKeepsOnlyWhatTheRulesKeep)
{
    std::string key = Key(1, "alt.purge");
    GroupHeaderData *d = Lock(key);
    // The group's own settings must decide, and the rules not under test are switched off. That
    // leaves three: purge read articles, purge headers older than 10 days, and keep the 2 most
    // recent.
    d->info.purgeUseDefaults = 0;
    d->info.purgeBodyGone = d->info.purgeHeaderGone = d->info.purgeBodyAgeOn = 0;
    d->info.options &= ~(ULONG)GOF_PURGE_BODIES_ON_CLOSE;
    d->info.purgeRead = 1;
    d->info.purgeHeaderAgeOn = 1;
    d->info.purgeHeaderDays = 10;
    d->info.keepRecentOn = 1;
    d->info.keepRecentCount = 2;
    time_t now = time(nullptr);
    // Builds the stored form of a time from local time, with the month counted from 0 and the year
    // from 1900, as in `struct tm`.
    auto stamp = [](time_t t) {
        struct tm tm;
        localtime_r(&t, &tm);
        return StoredTime{tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, 0, 0, tm.tm_isdst};
    };
    // Only one day old, so the age rule cannot be what removes it; the next article is unread but
    // 30 days old, so there the read rule cannot be.
    ArticleHeader *read = Add(d, 1, HF_READ, "s", "id", stamp(now - 86400));
    AddStoredBody(d, read, "read body");
    ArticleHeader *old = Add(d, 2, 0, "s", "id", stamp(now - 30 * 86400));
    AddStoredBody(d, old, "old body");
    for (ULONG n = 3; n <= 5; n++) {
        // Higher numbers are newer: articles 3, 4 and 5 are 7, 6 and 5 hours old. All are unread
        // and recent, so only the limit of 2 removes article 3.
        ArticleHeader *h = Add(d, n, 0, "s", "id", stamp(now - (time_t)(10 - n) * 3600));
        AddStoredBody(d, h, "body " + std::to_string(n));
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(RunJob(0x221, key));
    auto saved = SavedFlags(key);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.count(4) + saved.count(5), 2u);
    /* The body file holds only the two kept articles' bodies. */
    auto dat = ReadBytes(GroupFile(key, GROUP_FILE_DAT));
    // Each stored body takes 16 bytes plus its text, and "body 4" has 6 characters, giving 44
    // bytes in all. Without compaction the five bodies would still take 115.
    EXPECT_EQ(dat.size(), 2 * (16u + 6));
}

// The result of QueueArticleDownload must agree with the number of tasks really queued. Only the
// first case queues one; the second has no server, and in the others the header has its body, is
// deleted or is unavailable.
TEST_F(JobTest, ARetrievalTheTaskManagerRefusesIsReportedAsNotQueued)
{
    GroupHeaderData *d = Lock(Key(1, "alt.refused"));
    ArticleHeader *h = Add(d, 5, 0, "wanted");
    /* The task manager refuses when no server is defined at all. */
    struct Case {
        int refuse;
        ULONG flags;
        ULONG queued;
    } cases[] = {{0, 0, 1}, {1, 0, 0}, {0, HF_BODY, 0}, {0, HF_DELETED, 0}, {0, HF_UNAVAILABLE, 0}};
    // `Servers` is global, so it is saved here and put back after each case; otherwise the cases
    // after the refusal would also run without servers and queue nothing for the wrong reason.
    ServerRecord servers[MAX_SERVERS];
    std::memcpy(servers, Servers, sizeof servers);
    for (const Case &c : cases) {
        // The task manager is set up anew for each case, so that the task queued by the first is
        // not counted again in the later ones.
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
        if (c.refuse)
            std::memset(Servers, 0, sizeof Servers);
        h->flags = c.flags;
        EXPECT_EQ(QueueArticleDownload(d, h, ""), c.queued) << c.refuse << "/" << c.flags;
        EXPECT_EQ(CountServerTasks(0, KIND_ARTICLE), c.queued) << c.refuse << "/" << c.flags;
        std::memcpy(Servers, servers, sizeof servers);
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
}

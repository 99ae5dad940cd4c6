/* Cross-posted articles: marking and deleting reach every stored copy through the Xref records,
 * in loaded groups and in a group that is not loaded, and jobs working on two cross-posted
 * groups from both sides at once all end. */
#include "jobfixture.h"

#include "artwnd/artreq.h"
#include "artwnd/crosspost.h"
#include "dblock/filters.h"
#include "dblock/groupindex.h"

namespace {

const char *const XrefText = "alt.a:10 alt.b:20 alt.c:30 alt.unsubscribed:40";

} // namespace

class CrossPostTest : public JobTest {
public:
    void SetUp() override
    {
        JobTest::SetUp();
        Subscribe({{1, "alt.a"}, {1, "alt.b"}, {1, "alt.c"}});
        /* Three groups each with its copy of one article, saved; then only a and b are loaded. */
        const std::pair<const char *, ULONG> copies[] = {{"alt.a", 10}, {"alt.b", 20}, {"alt.c", 30}};
        for (auto &c : copies) {
            GroupHeaderData *d = Lock(Key(1, c.first));
            ArticleHeader *h = Add(d, c.second, HF_NEW, "cross-posted");
            h->xrefCount = 3;
            AddXref(d, h, XrefText);
            Add(d, c.second + 1, HF_NEW, "only here");
            ASSERT_EQ(SaveGroupHeaders(d), 1);
            UnlockHeaderData(d, __LINE__, __FILE__);
        }
        ASSERT_EQ(SaveHeadersIndex(), 1u);
        DeInitDBLock();
        InitDBLock();
        ASSERT_EQ(LoadHeadersIndex(), 0u);
        Subscribe({{1, "alt.a"}, {1, "alt.b"}, {1, "alt.c"}});
        UnlockHeaderData(Lock(a), __LINE__, __FILE__);
        UnlockHeaderData(Lock(b), __LINE__, __FILE__);
    }
    static ULONG FlagsOf(const std::string &key, ULONG number)
    {
        GroupHeaderData *d = Lock(key);
        ArticleHeader *h = FindHeaderByNumber(d, number);
        ULONG f = h ? h->flags : 0xFFFFFFFF;
        UnlockHeaderData(d, __LINE__, __FILE__);
        return f;
    }

    std::string a = Key(1, "alt.a"), b = Key(1, "alt.b"), c = Key(1, "alt.c");
};

TEST_F(CrossPostTest, MarkingReadOrUnreadInOneGroupMarksEveryStoredCopy)
{
    OpenWindow(b);
    ULONG number = 10;
    ASSERT_TRUE(RunJob(AJ_MARK, a, MakeArticleMarkList(&number, 1, 1)));
    EXPECT_EQ(FlagsOf(a, 10), (ULONG)HF_READ);
    EXPECT_EQ(FlagsOf(a, 11), (ULONG)HF_NEW);
    EXPECT_EQ(SavedFlags(b)[20], (ULONG)HF_READ);
    EXPECT_EQ(SavedFlags(b)[21], (ULONG)HF_NEW);
    /* The group that was not loaded has its record rewritten on disk. */
    EXPECT_EQ(SavedFlags(c)[30], (ULONG)HF_READ);
    EXPECT_FALSE(RequestGroupIndex(Key(1, "alt.unsubscribed").c_str(), nullptr, 0));
    auto notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].msg, (ULONG)WM_ARTICLEREAD);
    EXPECT_EQ(notes[0].number, 20u);
    EXPECT_EQ(notes[0].value, 2u);

    number = 30;
    ASSERT_TRUE(RunJob(AJ_MARK, c, MakeArticleMarkList(&number, 1, 0)));
    EXPECT_EQ(FlagsOf(a, 10), 0u);
    EXPECT_EQ(SavedFlags(b)[20], 0u);
    EXPECT_EQ(FlagsOf(c, 30), 0u);
    notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].msg, (ULONG)WM_ARTICLEUNREAD);
}

TEST_F(CrossPostTest, CrossDeletingTogglesEveryCopyButAKeptOne)
{
    GroupHeaderData *d = Lock(b);
    FindHeaderByNumber(d, 20)->flags |= HF_KEPT;
    UnlockHeaderData(d, __LINE__, __FILE__);
    OpenWindow(a);
    ULONG number = 10;
    ASSERT_TRUE(RunJob(AJ_CROSS_DELETE, a, MakeArticleList(&number, 1)));
    EXPECT_TRUE(FlagsOf(a, 10) & HF_DELETED);
    EXPECT_FALSE(FlagsOf(b, 20) & HF_DELETED);
    EXPECT_TRUE(SavedFlags(c)[30] & HF_DELETED);
    ASSERT_TRUE(RunJob(AJ_CROSS_DELETE, a, MakeArticleList(&number, 1)));
    EXPECT_FALSE(FlagsOf(a, 10) & HF_DELETED);
    EXPECT_FALSE(SavedFlags(c)[30] & HF_DELETED);
    auto notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].msg, (ULONG)WM_ARTICLEDELETED);
    EXPECT_EQ(notes[0].value, 1u);
    EXPECT_EQ(notes[1].value, 0u);
}

TEST_F(CrossPostTest, ADamagedOrForeignXrefRecordOnlyChangesTheOwnCopy)
{
    GroupHeaderData *d = Lock(a);
    ArticleHeader *h = FindHeaderByNumber(d, 10);
    ArticleHeader *other = FindHeaderByNumber(d, 11);
    other->xrfOffset = h->xrfOffset; /* the record belongs to article 10 */
    UnlockHeaderData(d, __LINE__, __FILE__);
    ULONG number = 11;
    ASSERT_TRUE(RunJob(AJ_MARK, a, MakeArticleMarkList(&number, 1, 1)));
    EXPECT_EQ(FlagsOf(a, 11), (ULONG)HF_READ);
    EXPECT_EQ(FlagsOf(b, 20), (ULONG)HF_NEW);
    EXPECT_EQ(FlagsOf(b, 21), (ULONG)HF_NEW);
}

TEST_F(CrossPostTest, JobsOnTwoCrossPostedGroupsFromBothSidesAtOnceAllEnd)
{
    /* Many cross-posted pairs; refilters that mark read (follow-ups into the other group), mark
     * jobs and cross-deletes started on both groups at once. */
    GroupHeaderData *da = Lock(a);
    GroupHeaderData *db = Lock(b);
    for (ULONG i = 0; i < 200; i++) {
        std::string text = "alt.a:" + std::to_string(1000 + i) + " alt.b:" + std::to_string(2000 + i);
        AddXref(da, Add(da, 1000 + i, HF_NEW, "both"), text);
        AddXref(db, Add(db, 2000 + i, HF_NEW, "both"), text);
    }
    AddGroupFilter(da, "subject=\"both\"", "", FA_MARK_READ);
    AddGroupFilter(db, "subject=\"both\"", "", FA_MARK_READ);
    UnlockHeaderData(db, __LINE__, __FILE__);
    UnlockHeaderData(da, __LINE__, __FILE__);
    std::vector<ULONG> na, nb;
    for (ULONG i = 0; i < 200; i++) {
        na.push_back(1000 + i);
        nb.push_back(2000 + i);
    }
    for (int round = 0; round < 4; round++) {
        StartArticleThread(0, AJ_REFILTER | AJ_SAVE, a.c_str(), nullptr);
        StartArticleThread(0, AJ_REFILTER | AJ_SAVE, b.c_str(), nullptr);
        StartArticleThread(0, AJ_MARK, a.c_str(), MakeArticleMarkList(na.data(), 200, 1));
        StartArticleThread(0, AJ_MARK, b.c_str(), MakeArticleMarkList(nb.data(), 200, 1));
        StartArticleThread(0, AJ_CROSS_DELETE, a.c_str(), MakeArticleList(na.data(), 10));
        StartArticleThread(0, AJ_CROSS_DELETE, b.c_str(), MakeArticleList(nb.data(), 10));
    }
    ASSERT_TRUE(JobsEnd());
    for (ULONG i = 0; i < 200; i++) {
        ULONG fa = FlagsOf(a, 1000 + i), fb = FlagsOf(b, 2000 + i);
        EXPECT_TRUE(fa & HF_READ) << i;
        EXPECT_TRUE(fb & HF_READ) << i;
        /* Eight toggles of the first ten: back to not deleted. */
        EXPECT_FALSE(fa & HF_DELETED) << i;
        EXPECT_FALSE(fb & HF_DELETED) << i;
    }
}

class RetrievedTest : public CrossPostTest {
public:
    /* Writes the received article and stores it as item `number` of a request of `key`. */
    void Store(const std::string &key, ULONG number, const std::string &article, const std::string &drop = "")
    {
        std::string path = "article.tmp";
        std::ofstream(path, std::ios::binary) << article;
        ArticleRequest req;
        ASSERT_EQ(InitArticleRequest(&req, key.c_str(), drop.c_str(), 0, 0), 1);
        RetrievedArticle a{&req, number, 0, path.c_str(), 0, 0, nullptr, nullptr, nullptr};
        EXPECT_EQ(StoreRetrievedArticle(&a), 1);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    std::vector<ULONG> NotesFor(ULONG number)
    {
        std::vector<ULONG> msgs;
        for (const GroupWindowNote &n : Notes())
            if (n.number == number)
                msgs.push_back(n.msg);
        return msgs;
    }
};

TEST_F(RetrievedTest, AnArticleWithoutXrefIsStoredInItsOwnGroupOnly)
{
    OpenWindow(a);
    auto datB = ReadBytes(GroupFile(b, GROUP_FILE_DAT));
    Store(a, 11, "Subject: only here\nFrom: x@example.org\n\nthe body\n");
    GroupHeaderData *d = Lock(a);
    ArticleHeader *h = FindHeaderByNumber(d, 11);
    EXPECT_EQ(h->flags & (HF_BODY | HF_DOWNLOADED | HF_NEW), (ULONG)(HF_BODY | HF_DOWNLOADED | HF_NEW));
    EXPECT_EQ(h->xrfOffset, -1);
    EXPECT_EQ(h->xrefCount, 0u);
    auto dat = ReadBytes(GroupFile(a, GROUP_FILE_DAT));
    ASSERT_EQ(dat.size(), h->datOffset + 16u + 49u);
    EXPECT_EQ(U32(dat, h->datOffset), 11u);
    UnlockHeaderData(d, __LINE__, __FILE__);
    /* Marked unread (its copies too), then the retrieval is over and the body is there. */
    EXPECT_EQ(NotesFor(11), (std::vector<ULONG>{WM_ARTICLEUNREAD, WM_RETRIEVALDONE, WM_BODYSTORED}));
    EXPECT_EQ(ReadBytes(GroupFile(b, GROUP_FILE_DAT)), datB);
}

TEST_F(RetrievedTest, StoringLeavesTheCrossGroupJobLockFree)
{
    Store(a, 11, "Subject: only here\n\nthe body\n");
    /* A connection stores article after article: a job marking cross-posted copies on another
     * thread must get its turn in between. */
    PID pid = 0;
    TID owner = 0;
    ULONG count = 0;
    ASSERT_EQ(DosQueryMutexSem(ArticleJobMutex(), &pid, &owner, &count), (APIRET)NO_ERROR);
    EXPECT_EQ(count, 0u);
}

TEST_F(RetrievedTest, ACrossPostedBodyReachesEveryCopyWithoutOneAndIsRetrievedOnce)
{
    GroupHeaderData *d = Lock(a);
    Add(d, 50, HF_NEW | HF_UNAVAILABLE, "new cross-post");
    UnlockHeaderData(d, __LINE__, __FILE__);
    d = Lock(b);
    Add(d, 60, HF_READ, "new cross-post");
    UnlockHeaderData(d, __LINE__, __FILE__);
    d = Lock(c);
    ArticleHeader *stored = Add(d, 70, HF_READ, "new cross-post");
    AddStoredBody(d, stored, "already here");
    UnlockHeaderData(d, __LINE__, __FILE__);
    auto datC = ReadBytes(GroupFile(c, GROUP_FILE_DAT));
    OpenWindow(c);
    Store(a, 50, "Subject: new cross-post\nXref: news.example.org alt.a:50 alt.b:60 alt.c:70\n\nbody\n");

    d = Lock(a);
    ArticleHeader *ha = FindHeaderByNumber(d, 50);
    EXPECT_EQ(ha->flags & (HF_BODY | HF_UNAVAILABLE), (ULONG)HF_BODY);
    EXPECT_EQ(ha->xrefCount, 3u);
    char text[XREF_TEXT_MAX + 1];
    ReadXrefEntry(d, 50, text, sizeof text);
    EXPECT_STREQ(text, "alt.a:50 alt.b:60 alt.c:70");
    UnlockHeaderData(d, __LINE__, __FILE__);
    d = Lock(b);
    ArticleHeader *hb = FindHeaderByNumber(d, 60);
    EXPECT_TRUE(hb->flags & HF_BODY);
    EXPECT_FALSE(hb->flags & HF_READ); /* a stored body is marked unread */
    EXPECT_EQ(hb->xrefCount, 3u);
    ReadXrefEntry(d, 60, text, sizeof text);
    EXPECT_STREQ(text, "alt.a:50 alt.b:60 alt.c:70");
    UnlockHeaderData(d, __LINE__, __FILE__);
    /* The copy that had its body is not written again, but its window hears of the retrieval. */
    EXPECT_EQ(ReadBytes(GroupFile(c, GROUP_FILE_DAT)), datC);
    std::vector<ULONG> notes = NotesFor(70);
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[notes.size() - 2], (ULONG)WM_RETRIEVALDONE);
    EXPECT_EQ(notes.back(), (ULONG)WM_BODYSTORED);
}

/* The received file is gone before it is stored (another connection's task was given its name
 * and deleted it): the copy keeps no body, the store says the article was not stored, and the
 * window still hears that the retrieval is over. A copy that already has its body, or a header
 * no longer there, is no failure. */
TEST_F(RetrievedTest, AReceivedFileThatCannotBeReadIsReportedNotStored)
{
    GroupHeaderData *d = Lock(a);
    Add(d, 12, HF_NEW, "lost");
    ArticleHeader *kept = Add(d, 13, HF_NEW, "kept");
    AddStoredBody(d, kept, "already here");
    UnlockHeaderData(d, __LINE__, __FILE__);
    OpenWindow(a);
    ArticleRequest req;
    ASSERT_EQ(InitArticleRequest(&req, a.c_str(), "", 0, 0), 1);
    struct Case {
        ULONG number;
        int result;
    } cases[] = {{12, 0}, {13, 1}, {14, 1}};
    for (const Case &c : cases) {
        RetrievedArticle r{&req, c.number, 0, "gone.tmp", 0, 0, nullptr, nullptr, nullptr};
        EXPECT_EQ(StoreRetrievedArticle(&r), c.result) << c.number;
    }
    /* The window shows what was stored, which holds the group a while: wait for it, its messages
     * flowing. */
    d = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            QMSG q;
            HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            return LockHeaderData(&d, 1, a.c_str(), nullptr, __LINE__, __FILE__) == 1;
        },
        20.0));
    EXPECT_EQ(FindHeaderByNumber(d, 12)->flags & (HF_BODY | HF_DOWNLOADED), 0u);
    EXPECT_TRUE(FindHeaderByNumber(d, 13)->flags & HF_BODY);
    UnlockHeaderData(d, __LINE__, __FILE__);
    EXPECT_EQ(NotesFor(12), (std::vector<ULONG>{WM_RETRIEVALDONE, WM_BODYSTORED}));
}

TEST_F(RetrievedTest, ARequestWithADropTargetEndsWithACopyThere)
{
    Store(a, 11, "Subject: only here\n\nkeep me\n", Key(LOCAL_GROUP_ID, SAVED_MESSAGES));
    WaitArticleThreads(); /* the copy asked for a save job of the target */
    GroupHeaderData *t = Lock(Key(LOCAL_GROUP_ID, SAVED_MESSAGES));
    ASSERT_EQ(t->info.headerCount, 1u);
    EXPECT_STREQ(HeaderSubject(t->headers[0]), "only here");
    EXPECT_TRUE(t->headers[0]->flags & HF_BODY);
    UnlockHeaderData(t, __LINE__, __FILE__);
}

/* Articles kept as received beside the stored text the reader made of them: stored with the
 * retrieved article only where the two differ, saved instead of the stored text, carried into
 * Saved Messages, removed when the article's body goes (purge, deletion, dropped bodies, the
 * group's files deleted), and whole or absent whenever a run is killed while storing. */
#include "jobfixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "artwnd/artreq.h"
#include "artwnd/crosspost.h"
#include "dblock/purge.h"
#include "dblock/received.h"
#include "support/storecheck.h"

namespace {

/* A uuencoded picture as received, and the text the reader stores in its place. */
const std::vector<std::string> kReceived = {"From: a@example.org", "Subject: tiles", "", "The tiles follow.",
                                            "begin 644 tiles.bin", "#86)C", "`", "end", ".. not a dot line"};
const std::string kStored = "From: a@example.org\nSubject: tiles\n\nThe tiles follow.\n"
                            "-------Begin Encoded File-------\nEncoded filename: tiles.bin\n"
                            "Decoded path: file:///tmp/DECODED/tiles.bin\nEncoding type: UUEncode\nFile size: 0KB\n"
                            "--------End Encoded File--------\n\n.. not a dot line\n";

std::string Joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* What the news session hands the store for one article: the reader's text in a temporary file
 * and, beside it, the received copy made line by line (kept only where the two differ). */
struct Received {
    std::string text = "article.tmp";
    ReceivedCopy copy{};
    Received(ULONG number, const std::vector<std::string> &lines, const std::string &stored)
    {
        std::ofstream(text, std::ios::binary) << stored;
        if (ReceivedCopyBegin(&copy, number))
            for (const std::string &l : lines)
                ReceivedCopyLine(&copy, l.c_str());
        ReceivedCopyFinish(&copy, text.c_str());
    }
    ~Received() { ReceivedCopyDiscard(&copy); }
    int Store(const std::string &key, ULONG number)
    {
        ArticleRequest req;
        if (InitArticleRequest(&req, key.c_str(), "", 0, 0) != 1)
            return 0;
        RetrievedArticle a{&req, number, 0, text.c_str(), 1, 0, nullptr, nullptr,
                           copy.path[0] ? copy.path : nullptr};
        int stored = StoreRetrievedArticle(&a);
        copy.path[0] = 0; /* the store removed it */
        return stored;
    }
};

class ReceivedTest : public JobTest {
public:
    void SetUp() override
    {
        JobTest::SetUp();
        Subscribe({{1, "alt.binaries"}});
        GroupHeaderData *d = Lock(group);
        Add(d, 11, HF_NEW, "tiles", "tiles");
        Add(d, 12, HF_NEW, "plain", "plain");
        ASSERT_EQ(SaveGroupHeaders(d), 1);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    /* The article as the save command writes it ("" when nothing was written). */
    std::string Saved(const std::string &key, ULONG number)
    {
        const std::string file = dir_ + "/saved.txt";
        std::filesystem::remove(file);
        GroupHeaderData *d = Lock(key);
        WriteArticleBody(d, number, file.c_str(), 0); /* unlocks */
        return ReadText(file);
    }
    /* The numbers of the received copies kept for the group. */
    static std::set<std::string> Copies(const std::string &key)
    {
        std::set<std::string> names;
        char folder[STORE_PATH_MAX];
        if (ReceivedFolderPath(key.c_str(), folder, sizeof folder) && std::filesystem::is_directory(folder))
            for (const auto &e : std::filesystem::directory_iterator(folder))
                names.insert(e.path().filename().string());
        return names;
    }
    /* The store as the next start finds it. */
    bool StoreIsWhole(std::string &report)
    {
        WaitArticleThreads();
        ProcessMgrDestroy();
        DeInitDBLock();
        DynAllocUnload(); /* CheckStore sets up a store of its own */
        return CheckStore(dir_, report);
    }
    std::string group = Key(1, "alt.binaries"), saved = Key(255, "Saved Messages");
};

TEST_F(ReceivedTest, AnArticleTheReaderChangedIsSavedAsReceivedAndAnUnchangedOneKeepsNoCopy)
{
    {
        Received tiles(11, kReceived, kStored);
        ASSERT_TRUE(tiles.copy.path[0]) << "the texts differ: the copy is kept";
        ASSERT_EQ(tiles.Store(group, 11), 1);
        Received plain(12, {"Subject: plain", "", "Just words."}, "Subject: plain\n\nJust words.\n");
        EXPECT_FALSE(plain.copy.path[0]) << "the same text needs no copy";
        ASSERT_EQ(plain.Store(group, 12), 1);
    }
    EXPECT_EQ(Copies(group), (std::set<std::string>{"11"}));
    EXPECT_EQ(Saved(group, 11), Joined(kReceived));
    EXPECT_EQ(Saved(group, 12), "Subject: plain\n\nJust words.\n");
    /* No temporary file of the retrieval is left. */
    for (const auto &e : std::filesystem::directory_iterator(dir_ + "/ARTICLES"))
        EXPECT_NE(e.path().extension(), ".TMP") << e.path();
    std::string report;
    EXPECT_TRUE(StoreIsWhole(report)) << report;
}

TEST_F(ReceivedTest, TheCopyGoesIntoSavedMessagesAndGoesAwayWithEveryWayTheBodyGoes)
{
    {
        Received tiles(11, kReceived, kStored);
        ASSERT_EQ(tiles.Store(group, 11), 1);
    }
    /* Dropped twice into Saved Messages: as articles 2 and 3 there, each with its copy. */
    const ULONG number = 11;
    ASSERT_EQ(DropArticles(saved.c_str(), group.c_str(), &number, 1), 1u);
    GroupHeaderData *s = Lock(saved);
    FindHeaderByNumber(s, 2)->flags |= HF_DELETED; /* so that the second drop is a copy again */
    UnlockHeaderData(s, __LINE__, __FILE__);
    ASSERT_EQ(DropArticles(saved.c_str(), group.c_str(), &number, 1), 1u);
    ASSERT_TRUE(JobsEnd());
    EXPECT_EQ(Copies(saved), (std::set<std::string>{"2", "3"}));
    EXPECT_EQ(Saved(saved, 3), Joined(kReceived));

    /* Purged by the group's rules (read articles go): its copy goes with the compaction. */
    GroupHeaderData *d = Lock(group);
    d->info.purgeUseDefaults = 0;
    d->info.purgeRead = 1;
    FindHeaderByNumber(d, 11)->flags |= HF_READ;
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(RunJob(AJ_PURGE | AJ_COMPACT | AJ_SAVE, group));
    EXPECT_TRUE(Copies(group).empty());
    /* The deleted article 2 of Saved Messages: gone with the compaction. */
    ASSERT_TRUE(RunJob(AJ_COMPACT | AJ_SAVE, saved));
    EXPECT_EQ(Copies(saved), (std::set<std::string>{"3"}));
    EXPECT_EQ(Saved(saved, 3), Joined(kReceived)) << "the copies do not share their fate";
    /* Every body deleted: no copy is left. */
    ASSERT_EQ(DeleteAllBodies(saved.c_str()), 1u);
    ASSERT_TRUE(JobsEnd());
    EXPECT_TRUE(Copies(saved).empty());

    /* The group's files deleted (unsubscribed) with a copy in it: the folder goes too. */
    {
        Received again(11, kReceived, kStored);
        d = Lock(group);
        Add(d, 21, HF_NEW, "tiles again", "again");
        UnlockHeaderData(d, __LINE__, __FILE__);
        ASSERT_EQ(again.Store(group, 21), 1);
    }
    char folder[STORE_PATH_MAX];
    ASSERT_TRUE(ReceivedFolderPath(group.c_str(), folder, sizeof folder));
    ASSERT_TRUE(std::filesystem::exists(std::string(folder) + "/21"));
    ASSERT_EQ(DeleteGroupFiles(group.c_str()), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder));

    std::string report;
    EXPECT_TRUE(StoreIsWhole(report)) << report;
}

TEST_F(ReceivedTest, ACrossPostedArticleKeepsItsCopyInEveryGroupThatStoresIt)
{
    Subscribe({{1, "alt.pictures"}});
    const std::string pictures = Key(1, "alt.pictures");
    GroupHeaderData *d = Lock(pictures);
    Add(d, 31, HF_NEW, "tiles", "tiles");
    UnlockHeaderData(d, __LINE__, __FILE__);
    std::vector<std::string> lines = kReceived;
    lines.insert(lines.begin() + 1, "Xref: news.example.org alt.binaries:11 alt.pictures:31");
    std::string stored = kStored;
    stored.insert(stored.find('\n') + 1, "Xref: news.example.org alt.binaries:11 alt.pictures:31\n");
    {
        Received tiles(11, lines, stored);
        ASSERT_EQ(tiles.Store(group, 11), 1);
    }
    EXPECT_EQ(Copies(group), (std::set<std::string>{"11"}));
    EXPECT_EQ(Copies(pictures), (std::set<std::string>{"31"}));
    /* Its body deleted in one group, the other keeps its copy. */
    ASSERT_EQ(DeleteAllBodies(group.c_str()), 1u);
    ASSERT_TRUE(JobsEnd());
    EXPECT_TRUE(Copies(group).empty());
    EXPECT_EQ(Saved(pictures, 31), Joined(lines));
}

TEST_F(ReceivedTest, ACopyThatDoesNotBelongToTheStoredBodyIsNotUsed)
{
    {
        Received tiles(11, kReceived, kStored);
        ASSERT_EQ(tiles.Store(group, 11), 1);
    }
    /* Another program replaced the body under the same number: the copy's check no longer
     * matches, and the stored text is what is saved. */
    GroupHeaderData *d = Lock(group);
    ArticleHeader *h = FindHeaderByNumber(d, 11);
    AddStoredBody(d, h, "Subject: other\n\nAnother article.\n");
    UnlockHeaderData(d, __LINE__, __FILE__);
    EXPECT_EQ(Saved(group, 11), "Subject: other\n\nAnother article.\n");
}

} // namespace

namespace {

/* The moments storing makes something durable or puts a file in place, counted; the run is
 * killed at one of them. */
int g_moments, g_killAt;
void KillAtSync(const char *, int)
{
    if (++g_moments == g_killAt)
        raise(SIGKILL);
}
int KillBeforeRename(const char *, const char *)
{
    KillAtSync(nullptr, 0);
    return 0;
}

} // namespace

/* A run killed at every point where storing a retrieved article puts a file in place or makes
 * something durable (the received copy, the body), as a real kill leaves the files:
 * the next start finds a whole store, and the article is either stored and saved as received
 * or not stored, with no copy of it left. */
TEST(ReceivedCopyKill, AKillAtAnyMomentOfStoringLeavesAWholeStoreAndEveryStoredArticleSavedAsReceived)
{
    const std::string key = std::string(1, '\1') + "alt.binaries";
    for (g_killAt = 1;; ++g_killAt) {
        ASSERT_LT(g_killAt, 30) << "storing never ended";
        char tmpl[] = "/tmp/quillet-kill-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string dir = tmpl;
        ASSERT_TRUE(OpenStoreAt(dir));
        GroupHeaderData *d = nullptr;
        ASSERT_EQ(LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__), 1u);
        ArticleHeaderValues v{};
        v.number = 11;
        v.idxOffset = (ULONG)-1;
        v.flags = HF_NEW;
        v.xrfOffset = -1;
        v.subject = v.composer = v.msgIdLocal = "tiles";
        v.messageId = v.parentLocal = "";
        ASSERT_NE(AddGroupHeader(d, &v), nullptr);
        ASSERT_EQ(SaveGroupHeaders(d), 1);
        UnlockHeaderData(d, __LINE__, __FILE__);
        ASSERT_EQ(SaveHeadersIndex(), 1u);
        int status = 0;
        {
            Received article(11, kReceived, kStored);
            ASSERT_TRUE(article.copy.path[0]);
            std::fflush(nullptr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                g_moments = 0;
                StoreSyncHook = KillAtSync;
                StoreBeforeRename = KillBeforeRename;
                article.Store(key, 11);
                _exit(0);
            }
            ASSERT_TRUE(WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 60))
                << "the storing child hangs";
        }
        const bool killed = WIFSIGNALED(status);
        CloseStore();

        std::string report;
        EXPECT_TRUE(CheckStore(dir, report)) << "killed at moment " << g_killAt << ":\n" << report;
        ASSERT_TRUE(OpenStoreAt(dir));
        ASSERT_EQ(LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__), 1u);
        const ArticleHeader *h = FindHeaderByNumber(d, 11);
        ASSERT_NE(h, nullptr);
        const bool stored = (h->flags & HF_BODY) != 0;
        char folder[STORE_PATH_MAX];
        ASSERT_TRUE(ReceivedFolderPath(key.c_str(), folder, sizeof folder));
        const std::string out = dir + "/saved.txt";
        if (stored) {
            WriteArticleBody(d, 11, out.c_str(), 0); /* unlocks */
            EXPECT_EQ(ReadText(out), Joined(kReceived)) << "killed at moment " << g_killAt;
        } else {
            UnlockHeaderData(d, __LINE__, __FILE__);
            EXPECT_FALSE(std::filesystem::exists(std::string(folder) + "/11")) << "killed at moment " << g_killAt;
        }
        CloseStore();
        std::filesystem::remove_all(dir);
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_TRUE(stored) << "a run left alone stores the article";
            EXPECT_GT(g_killAt, 2) << "the copy and the body are made durable one after the other";
            break;
        }
    }
}

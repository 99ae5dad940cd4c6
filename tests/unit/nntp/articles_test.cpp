// The body tasks against the fake server with a real store: a retrieval of several articles, an
// article the server no longer has, a connection dropped in the middle of an article, the
// retrieval by Message-ID on a chosen server, all bodies of a group and the catch-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "artwnd/artreq.h"
#include "artwnd/multipart.h"
#include "dblock/bodies.h"
#include "dblock/storebytes.h"
#include "dblock/subs.h"
#include "dblock/xref.h"
#include "dynalloc/dynalloc.h"
#include "net/fakeserver.h"
#include "nntp/articles.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "support/slots.h"
#include "support/storefixture.h"
#include "support/wait.h"

namespace {

class Articles : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        BuildDefaultServers(Servers);
        Servers[0].flags |= SERVER_DEFINED;
    }
    void TearDown() override {
        FreeArticleRequestParts(&req);
        StoreTest::TearDown();
    }
    const std::string key = Key(1, "fake.group");

    GroupHeaderData *LockWait() {
        GroupHeaderData *d = nullptr;
        EXPECT_EQ(LockHeaderDataWait(&d, key.c_str(), __LINE__, __FILE__), 1u);
        return d;
    }
    // Stored headers with these numbers (Message-ID <mN@h>, N lines).
    void Store(const std::vector<ULONG> &numbers, ULONG flags = 0) {
        GroupHeaderData *d = LockWait();
        for (ULONG n : numbers) {
            ArticleHeader *h = Add(d, n, flags, ("subject " + std::to_string(n)).c_str());
            ASSERT_NE(h, nullptr);
        }
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    // The request of these stored articles.
    void Request(const std::vector<ULONG> &numbers, LONG serverChosen = 0) {
        ASSERT_TRUE(InitArticleRequest(&req, key.c_str(), "", 0, serverChosen));
        req.parts = static_cast<ArticleRequestPart *>(DynAlloc((ULONG)(sizeof(ArticleRequestPart) * numbers.size())));
        GroupHeaderData *d = LockWait();
        for (size_t i = 0; i < numbers.size(); ++i) {
            ULONG length = 0;
            BYTE *locations = BuildArticleLocations(d, numbers[i], &length);
            std::memset(&req.parts[i], 0, sizeof req.parts[i]);
            SetArticleRequestPart(&req.parts[i], numbers[i], locations, length, 2, "s", 0);
            req.totalLines += 2;
        }
        req.partCount = (LONG)numbers.size();
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    void Run(NntpSession &s, const FakeServer &server, LONG command, const void *param = nullptr) {
        ASSERT_TRUE(NntpSessionInit(&s, 0));
        s.net.timeoutSeconds = 20;
        ASSERT_TRUE(NetConnect(&s.net, "127.0.0.1", (USHORT)server.Port(), 10));
        char greeting[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&s.net, greeting));
        if (NntpStartTask(&s, command, key.c_str(), param, param ? sizeof req : 0)) NntpRunTask(&s);
    }
    // The stored body of an article ("" when it has none).
    std::string Body(ULONG number) {
        GroupHeaderData *d = LockWait();
        std::string text;
        ArticleHeader *h = FindHeaderByNumber(d, number);
        if (h && (h->flags & HF_BODY)) {
            FILE *fp = OpenHeaderData(d, "rb", GROUP_FILE_DAT);
            BYTE head[16];
            BodyEntryHeader e{};
            if (fp && std::fseek(fp, (long)h->datOffset, SEEK_SET) == 0 && std::fread(head, 1, 16, fp) == 16) {
                BodyEntryFromBytes(head, &e);
                text.resize(e.length);
                text.resize(std::fread(text.data(), 1, e.length, fp));
            }
            if (fp) std::fclose(fp);
        }
        UnlockHeaderData(d, __LINE__, __FILE__);
        return text;
    }
    ULONG Flags(ULONG number) {
        GroupHeaderData *d = LockWait();
        ArticleHeader *h = FindHeaderByNumber(d, number);
        ULONG f = h ? h->flags : 0xffffffff;
        UnlockHeaderData(d, __LINE__, __FILE__);
        return f;
    }
    // Temporary files left in the articles directory.
    size_t TempFiles() {
        size_t n = 0;
        for (auto &e : std::filesystem::directory_iterator(std::string(dir_) + "/ARTICLES"))
            if (e.path().extension() == ".TMP") ++n;
        return n;
    }
    static std::string Article(ULONG n, const std::string &body) {
        return "220 " + std::to_string(n) + " <m" + std::to_string(n) + "@h>\r\nSubject: subject " +
               std::to_string(n) + "\r\nMessage-ID: <m" + std::to_string(n) + "@h>\r\n\r\n" + body + ".\r\n";
    }
    // A server that serves articles 1 to 3 of the group in turn (the first with the body given).
    static std::vector<FakeStep> ThreeArticles(const std::string &firstBody) {
        return {{FakeStep::Send, "200 hi\r\n"},
                {FakeStep::Expect, "GROUP fake.group"}, {FakeStep::Send, "211 3 1 3 fake.group\r\n"},
                {FakeStep::Expect, "ARTICLE 1"}, {FakeStep::Send, Article(1, firstBody)},
                {FakeStep::Expect, "ARTICLE 2"}, {FakeStep::Send, Article(2, "two\r\n")},
                {FakeStep::Expect, "ARTICLE 3"}, {FakeStep::Send, Article(3, "three\r\n")},
                {FakeStep::AnswerEvery, "500 unexpected\r\n"}};
    }
    ArticleRequest req{};
};

TEST_F(Articles, SeveralArticlesAreStoredWithTheirBodies) {
    Store({1, 2, 3});
    Request({1, 2, 3});
    FakeServer server(ThreeArticles("one\r\n..dot\r\n"));
    NntpSession s;
    Run(s, server, CMD_RETRIEVE, &req);
    EXPECT_TRUE(s.done) << s.errorLine;
    EXPECT_TRUE(server.Mismatches().empty());
    EXPECT_EQ(server.Lines().size(), 4u);
    for (ULONG n : {1u, 2u, 3u}) EXPECT_TRUE(Flags(n) & HF_BODY) << n;
    EXPECT_NE(Body(1).find("one\n.dot\n"), std::string::npos) << Body(1);
    EXPECT_NE(Body(2).find("two"), std::string::npos);
    EXPECT_EQ(Body(2).find("one"), std::string::npos); // each article its own body
    EXPECT_NE(Body(3).find("Subject: subject 3"), std::string::npos);
    EXPECT_EQ(TempFiles(), 0u);
    NntpSessionClose(&s);
}

TEST_F(Articles, AnArticleGoneFromTheServerIsMarkedAndTheRestIsNotAskedFor) {
    Store({1, 2, 3});
    Request({1, 2, 3});
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP"}, {FakeStep::Send, "211 3 1 3 fake.group\r\n"},
                       {FakeStep::Expect, "ARTICLE 1"}, {FakeStep::Send, Article(1, "one\r\n")},
                       {FakeStep::Expect, "ARTICLE 2"}, {FakeStep::Send, "430 no such article\r\n"},
                       {FakeStep::AnswerEvery, "500 unexpected\r\n"}});
    NntpSession s;
    Run(s, server, CMD_RETRIEVE, &req);
    EXPECT_TRUE(s.done);
    EXPECT_EQ(server.Lines().size(), 3u);
    EXPECT_TRUE(Flags(1) & HF_BODY);
    EXPECT_EQ(Flags(2) & (HF_BODY | HF_UNAVAILABLE), (ULONG)HF_UNAVAILABLE);
    EXPECT_EQ(Flags(3) & (HF_BODY | HF_UNAVAILABLE), 0u);
    NntpSessionClose(&s);
    EXPECT_EQ(TempFiles(), 0u);
}

// A connection that served tasks before can be shown a group as it was when it first looked (a
// news server's reader process keeps an old view of a group new to it): its GROUP reply ends
// below the article wanted. The retrieval is then failed for a new connection, with nothing asked
// for and nothing marked; a new connection, whose view is the server's own, asks for the article,
// and a 430 then marks it as gone.
TEST_F(Articles, AnArticleBeyondAnOldConnectionsViewOfTheGroupGoesToANewConnection) {
    Store({1, 2});
    const struct {
        const char *name;
        bool servedBefore;
    } cases[] = {{"a connection that served a task", true}, {"a new connection", false}};
    for (const auto &c : cases) {
        std::vector<FakeStep> steps = {{FakeStep::Send, "200 hi\r\n"}};
        if (c.servedBefore)
            steps.insert(steps.end(), {{FakeStep::Expect, "GROUP fake.group"},
                                       {FakeStep::Send, "211 1 1 1 fake.group\r\n"},
                                       {FakeStep::Expect, "ARTICLE 1"},
                                       {FakeStep::Send, Article(1, "one\r\n")}});
        steps.insert(steps.end(), {{FakeStep::Expect, "GROUP fake.group"},
                                   {FakeStep::Send, "211 1 1 1 fake.group\r\n"},
                                   {FakeStep::AnswerEvery, "430 no such article\r\n"}});
        FakeServer server(steps);
        NntpSession s;
        if (c.servedBefore) {
            Request({1});
            Run(s, server, CMD_RETRIEVE, &req);
            ASSERT_TRUE(s.done) << s.errorLine;
            FreeArticleRequestParts(&req);
            req = ArticleRequest{};
            Request({2});
            if (NntpStartTask(&s, CMD_RETRIEVE, key.c_str(), &req, sizeof req)) NntpRunTask(&s);
        } else {
            Request({2});
            Run(s, server, CMD_RETRIEVE, &req);
        }
        const std::vector<std::string> lines = server.Lines();
        const bool asked = std::find(lines.begin(), lines.end(), "ARTICLE 2") != lines.end();
        if (c.servedBefore) {
            EXPECT_TRUE(s.failed && s.reconnect) << c.name;
            EXPECT_FALSE(asked) << c.name;
            EXPECT_EQ(Flags(2) & (HF_BODY | HF_UNAVAILABLE), 0u) << c.name;
        } else {
            EXPECT_TRUE(s.done) << c.name;
            EXPECT_TRUE(asked) << c.name;
            EXPECT_EQ(Flags(2) & (HF_BODY | HF_UNAVAILABLE), (ULONG)HF_UNAVAILABLE) << c.name;
        }
        NntpSessionClose(&s);
        FreeArticleRequestParts(&req);
        req = ArticleRequest{};
        EXPECT_EQ(TempFiles(), 0u) << c.name;
    }
}

// The same through the task manager: the connection that retrieved article 1 is shown the group
// as it was and hands the retrieval of article 2 back; a new connection stores it.
TEST_F(Articles, ARetrievalBeyondAConnectionsOldViewIsStoredThroughANewConnection) {
    Store({1, 2});
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP fake.group"}, {FakeStep::Send, "211 1 1 1 fake.group\r\n"},
                       {FakeStep::Expect, "ARTICLE 1"}, {FakeStep::Send, Article(1, "one\r\n")},
                       {FakeStep::Expect, "GROUP fake.group"}, {FakeStep::Send, "211 1 1 1 fake.group\r\n"},
                       {FakeStep::AnswerEvery, "430 no such article\r\n"}},
                      {{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP fake.group"}, {FakeStep::Send, "211 2 1 2 fake.group\r\n"},
                       {FakeStep::Expect, "ARTICLE 2"}, {FakeStep::Send, Article(2, "two\r\n")},
                       {FakeStep::Silence, ""}});
    std::strcpy(Servers[0].host, "127.0.0.1");
    Servers[0].port = (USHORT)server.Port();
    for (LONG k = 0; k < TASK_KINDS; ++k) Servers[0].maxConnections[k] = 1;
    ServerOnline[0] = 1;
    for (ULONG n : {1u, 2u}) {
        Request({n});
        ASSERT_TRUE(ProcessMgrAddCommand(CMD_RETRIEVE, 0, &req, sizeof req, PMA_NO_REDRAW));
        req = ArticleRequest{}; // the task owns the parts now
        EXPECT_TRUE(WaitUntil([&] { return (Flags(n) & HF_BODY) != 0; }, 30)) << n;
    }
    EXPECT_NE(Body(2).find("two"), std::string::npos);
    EXPECT_EQ(Flags(2) & HF_UNAVAILABLE, 0u);
    EXPECT_EQ(server.Connections(), 2);
    const std::vector<std::string> lines = server.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ARTICLE 2"), 1) << "asked for on the new connection only";
    KillAllConnections();
    EXPECT_TRUE(WaitUntil([] { return ConnectionThreadsRunning() == 0; }, 30));
}

TEST_F(Articles, AConnectionDroppedInAnArticleLeavesTheStoreAsItWas) {
    Store({1, 2});
    Request({1, 2});
    auto datBefore = [&] { return ReadBytes(GroupFile(key, GROUP_FILE_DAT)); };
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP"}, {FakeStep::Send, "211 2 1 2 fake.group\r\n"},
                       {FakeStep::Expect, "ARTICLE 1"}, {FakeStep::Send, Article(1, "one\r\n")},
                       {FakeStep::Expect, "ARTICLE 2"},
                       {FakeStep::Send, "220 2 <m2@h>\r\nSubject: subject 2\r\n\r\nhalf of it\r\n"},
                       {FakeStep::Close, ""}});
    NntpSession s;
    Run(s, server, CMD_RETRIEVE, &req);
    EXPECT_FALSE(s.done);
    EXPECT_TRUE(s.failed);
    // The first article is stored whole; the second has no body, is not marked gone, and its
    // half is nowhere in the body file.
    EXPECT_NE(Body(1).find("one"), std::string::npos);
    EXPECT_EQ(Flags(2) & (HF_BODY | HF_UNAVAILABLE), 0u);
    auto dat = datBefore();
    EXPECT_EQ(std::string(dat.begin(), dat.end()).find("half of it"), std::string::npos);
    NntpSessionClose(&s);
    EXPECT_EQ(TempFiles(), 0u);
}

// A binary in three articles whose retrieval ends before its last part (the connection dropped,
// the server without the middle article) leaves nothing in the decode directory, neither under
// the file's name nor under a temporary one; the retry then writes it whole under its own name.
TEST_F(Articles, ADecodeEndedHalfWayLeavesNoFileAndTheRetryWritesItUnderItsName) {
    Store({1, 2, 3});
    auto decoded = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto &e : std::filesystem::directory_iterator(std::string(dir_) + "/DECODED", ec))
            names.push_back(e.path().filename().string());
        return names;
    };
    auto script = [&](std::vector<FakeStep> rest) {
        std::vector<FakeStep> steps = {{FakeStep::Send, "200 hi\r\n"},
                                       {FakeStep::Expect, "GROUP"},
                                       {FakeStep::Send, "211 3 1 3 fake.group\r\n"},
                                       {FakeStep::Expect, "ARTICLE 1"},
                                       {FakeStep::Send, Article(1, "begin 644 pic.bin\r\n#86)C\r\n")},
                                       {FakeStep::Expect, "ARTICLE 2"}};
        steps.insert(steps.end(), rest.begin(), rest.end());
        return steps;
    };
    struct Case {
        const char *how;
        std::vector<FakeStep> rest;
    } cases[] = {
        {"dropped", {{FakeStep::Send, "220 2 <m2@h>\r\nSubject: subject 2\r\n\r\n#86)C\r\n"}, {FakeStep::Close, ""}}},
        {"430", {{FakeStep::Send, "430 no such article\r\n"}, {FakeStep::AnswerEvery, "500 unexpected\r\n"}}},
    };
    for (const Case &c : cases) {
        Request({1, 2, 3});
        FakeServer server(script(c.rest));
        NntpSession s;
        Run(s, server, CMD_RETRIEVE, &req);
        NntpSessionClose(&s);
        FreeArticleRequestParts(&req);
        req = ArticleRequest{};
        EXPECT_EQ(decoded(), std::vector<std::string>{}) << c.how;
    }
    Request({1, 2, 3});
    FakeServer server(script({{FakeStep::Send, Article(2, "#86)C\r\n")},
                              {FakeStep::Expect, "ARTICLE 3"},
                              {FakeStep::Send, Article(3, "#86)C\r\n`\r\nend\r\n")},
                              {FakeStep::AnswerEvery, "500 unexpected\r\n"}}));
    NntpSession s;
    Run(s, server, CMD_RETRIEVE, &req);
    EXPECT_TRUE(s.done) << s.errorLine;
    NntpSessionClose(&s);
    EXPECT_EQ(decoded(), std::vector<std::string>{"pic.bin"});
    auto bytes = ReadBytes(std::string(dir_) + "/DECODED/pic.bin");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcabcabc");
}

// The body file cannot take the article (here a directory stands where it should be): the task
// is not done but failed, so that it goes back to its queue; nothing after it is asked for and
// no temporary file is left.
TEST_F(Articles, AnArticleThatCannotBeStoredFailsTheTask) {
    Store({1, 2});
    Request({1, 2});
    std::string dat = GroupFile(key, GROUP_FILE_DAT);
    std::filesystem::remove(dat);
    std::filesystem::create_directory(dat);
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP"}, {FakeStep::Send, "211 2 1 2 fake.group\r\n"},
                       {FakeStep::Expect, "ARTICLE 1"}, {FakeStep::Send, Article(1, "one\r\n")},
                       {FakeStep::AnswerEvery, "500 unexpected\r\n"}});
    NntpSession s;
    Run(s, server, CMD_RETRIEVE, &req);
    EXPECT_FALSE(s.done);
    EXPECT_TRUE(s.failed);
    EXPECT_NE(std::string(s.errorLine).find("article 1 of [" + key + "] was not stored"), std::string::npos)
        << s.errorLine;
    EXPECT_EQ(server.Lines().size(), 2u); // ARTICLE 2 was not asked for
    EXPECT_EQ(Flags(1) & (HF_BODY | HF_DOWNLOADED), 0u);
    NntpSessionClose(&s);
    EXPECT_EQ(TempFiles(), 0u);
    std::filesystem::remove(dat);
}

TEST_F(Articles, OnAChosenServerTheArticleIsAskedForByItsMessageId) {
    GroupHeaderData *d = LockWait();
    ArticleHeaderValues v{};
    v.number = 7;
    v.idxOffset = (ULONG)-1;
    v.xrfOffset = -1;
    v.subject = "s";
    v.composer = "c";
    v.msgIdLocal = "m7";
    v.messageId = "<m7@h>";
    v.parentLocal = "";
    ASSERT_NE(AddGroupHeader(d, &v), nullptr);
    v.number = 8;
    v.messageId = "<m8@h>\r\nQUIT";
    ASSERT_NE(AddGroupHeader(d, &v), nullptr);
    UnlockHeaderData(d, __LINE__, __FILE__);
    Request({7, 8}, 1);
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "ARTICLE <m7@h>"}, {FakeStep::Send, Article(7, "seven\r\n")},
                       {FakeStep::AnswerEvery, "500 unexpected\r\n"}});
    NntpSession s;
    Run(s, server, CMD_RETRIEVE, &req);
    EXPECT_TRUE(server.Mismatches().empty());
    EXPECT_NE(Body(7).find("seven"), std::string::npos);
    // A Message-ID holding a line break is never sent.
    EXPECT_FALSE(s.done);
    EXPECT_EQ(server.Lines().size(), 1u);
    EXPECT_EQ(Flags(8) & HF_BODY, 0u);
    NntpSessionClose(&s);
}

// All bodies of a group: one retrieval per stored header that needs a body, none for one that is
// on its way already. The cross-posted cases: article 7 of the group is article 20 of another
// group, whose own retrieval is queued first; it stores its copies only in subscribed
// groups, so the copy in a group that is not subscribed needs a task of its own.
TEST_F(Articles, AllBodiesQueueOneRetrievalPerArticleThatNeedsOne) {
    struct Header {
        ULONG number, flags;
    };
    const struct {
        const char *what, *group;
        std::vector<Header> headers;
        bool crossPosted, subscribed;
        std::vector<ULONG> queued;
    } cases[] = {
        {"stored, unavailable and hidden articles are left out", "fake.group",
         {{1, HF_BODY}, {2, HF_UNAVAILABLE}, {3, HF_HIDDEN}, {4, 0}, {5, 0}}, false, false, {4, 5}},
        {"a copy in a subscribed group comes with the other group's retrieval", "fake.subscribed",
         {{6, 0}, {7, 0}}, true, true, {6}},
        {"a copy in a group that is not subscribed is queued for itself", "fake.unsubscribed",
         {{6, 0}, {7, 0}}, true, false, {6, 7}},
    };
    auto write = [](GroupHeaderData *d, ArticleHeader *h, const std::string &xref) {
        char path[STORE_PATH_MAX];
        ASSERT_TRUE(GroupFilePath(d->key, GROUP_FILE_XRF, path, sizeof path));
        FILE *fp = std::fopen(path, "ab");
        ASSERT_NE(fp, nullptr);
        std::fseek(fp, 0, SEEK_END);
        h->xrfOffset = (LONG)std::ftell(fp);
        h->xrefCount = 2;
        XrefRecord r{XREF_MARKER, h->number, (USHORT)xref.size()};
        BYTE head[XREF_HEAD_SIZE];
        XrefHeadToBytes(&r, head);
        std::fwrite(head, 1, sizeof head, fp);
        std::fwrite(xref.data(), 1, xref.size(), fp);
        std::fclose(fp);
    };
    // This group's retrievals, by article number.
    auto tasksOf = [](const std::string &group) {
        std::vector<ULONG> numbers;
        for (TaskRecord *t : QueuedTasks(0, KIND_ARTICLE)) {
            auto *r = static_cast<const ArticleRequest *>(t->param);
            EXPECT_EQ(t->command, CMD_RETRIEVE);
            EXPECT_EQ(r->partCount, 1);
            if (group == r->groupKey) numbers.push_back(r->parts[0].number);
        }
        return numbers;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string otherName = std::string(c.group) + ".other";
        const std::string group = Key(1, c.group), other = Key(1, otherName.c_str());
        const std::string xref = std::string(c.group) + ":7 " + otherName + ":20";
        if (c.subscribed) {
            SubsTree *t = nullptr;
            ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
            AddSubsNode(t, nullptr, c.group, 1, NODE_GROUP);
            UnlockSubsData(t);
        }
        GroupHeaderData *d = Lock(group);
        for (const Header &h : c.headers) {
            ArticleHeader *added = Add(d, h.number, h.flags, ("subject " + std::to_string(h.number)).c_str());
            ASSERT_NE(added, nullptr);
            if (c.crossPosted && h.number == 7) write(d, added, xref);
        }
        UnlockHeaderData(d, __LINE__, __FILE__);
        if (c.crossPosted) {
            d = Lock(other);
            ArticleHeader *h = Add(d, 20, 0, "cross-posted");
            ASSERT_NE(h, nullptr);
            write(d, h, xref);
            UnlockHeaderData(d, __LINE__, __FILE__);
            ASSERT_EQ(QueueAllBodies(other.c_str()), 1u);
        }
        // The count is the tasks made for the group; a second run makes none.
        EXPECT_EQ(QueueAllBodies(group.c_str()), (ULONG)c.queued.size());
        EXPECT_EQ(tasksOf(group), c.queued);
        EXPECT_EQ(QueueAllBodies(group.c_str()), 0u);
        EXPECT_EQ(tasksOf(group), c.queued);
        // The other group's retrieval goes on holding its own article only once.
        if (c.crossPosted) {
            ASSERT_EQ(QueueAllBodies(other.c_str()), 0u);
        }
    }
}

// The task that carries it out: it queues them itself and is done at once.
TEST_F(Articles, TheAllBodiesTaskQueuesTheRetrievalsAndIsDone) {
    Store({4, 5});
    NntpSession s;
    ASSERT_TRUE(NntpSessionInit(&s, 0));
    ASSERT_TRUE(NntpStartTask(&s, CMD_ALL_BODIES, key.c_str()));
    EXPECT_TRUE(s.done);
    EXPECT_EQ(QueuedTasks(0, KIND_ARTICLE).size(), 2u);
    NntpSessionClose(&s);
}

TEST_F(Articles, CatchUpMarksEverythingReadAndTakesTheServersNumbers) {
    Store({1, 2}, HF_NEW);
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP fake.group"}, {FakeStep::Send, "211 40 10 50 fake.group\r\n"},
                       {FakeStep::AnswerEvery, "500 unexpected\r\n"}});
    NntpSession s;
    Run(s, server, CMD_CATCH_UP);
    EXPECT_TRUE(s.done);
    EXPECT_EQ(server.Lines().size(), 1u);
    for (ULONG n : {1u, 2u}) EXPECT_EQ(Flags(n) & (HF_NEW | HF_READ), (ULONG)HF_READ) << n;
    GroupHeaderData *d = LockWait();
    EXPECT_EQ(d->info.last, 50);
    EXPECT_EQ(d->info.high, 50);
    EXPECT_EQ(d->info.low, 10);
    UnlockHeaderData(d, __LINE__, __FILE__);
    NntpSessionClose(&s);
}

} // namespace

// A server that sends a "." inside an article (here ".", CR, CR LF: the stray CR is dropped) and
// then the rest of the article: the rest answers no command and is left out, and every later
// article keeps its own body (the rest became the next article's body, and each article after it
// the one before).
TEST_F(Articles, TheRestOfAnArticlePastAnEarlyEndIsNoPartOfTheNext) {
    Store({1, 2, 3});
    Request({1, 2, 3});
    FakeServer server(ThreeArticles("one\r\n.\r\r\nrest of one\r\n\r\n"));
    NntpSession s;
    Run(s, server, CMD_RETRIEVE, &req);
    EXPECT_TRUE(s.done) << s.errorLine;
    EXPECT_TRUE(server.Mismatches().empty());
    EXPECT_NE(Body(1).find("\n\none\n"), std::string::npos) << Body(1);
    EXPECT_EQ(Body(1).find("rest"), std::string::npos) << Body(1);
    for (ULONG n : {2u, 3u}) {
        const std::string body = Body(n);
        EXPECT_NE(body.find("Subject: subject " + std::to_string(n) + "\n"), std::string::npos) << n << ": " << body;
        EXPECT_NE(body.find(n == 2 ? "\n\ntwo\n" : "\n\nthree\n"), std::string::npos) << n << ": " << body;
        EXPECT_EQ(body.find("rest"), std::string::npos) << n << ": " << body;
    }
    NntpSessionClose(&s);
}

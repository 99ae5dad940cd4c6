// Article retrievals against the private INN: queued through the task manager, a connection
// stores the bodies of several articles; an article INN no longer has is marked so; a retrieval
// killed half way leaves whole bodies or none, and no temporary file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "artwnd/artreq.h"
#include "artwnd/multipart.h"
#include "dblock/bodies.h"
#include "dynalloc/dynalloc.h"
#include "net/innsession.h"
#include "nntp/connection.h"
#include "support/wait.h"
#include "support/slots.h"

namespace {

class InnArticles : public InnSession {
  protected:
    void SetUp() override {
        InnSession::SetUp();
        if (dir_.empty()) return;
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = Port();
        Servers[0].maxConnections[KIND_ARTICLE] = 1;
        group_ = prefix_ + ".bodies";
        key_ = Key(1, group_.c_str());
        ASSERT_TRUE(NewTestGroup(env_, group_));
    }
    void TearDown() override {
        if (dir_.empty()) return;
        FreeArticleRequestParts(&req_);
        KillAllConnections();
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
        InnSession::TearDown();
    }
    // Posts count articles whose bodies are lines "line i of n" and a last line "end of n".
    void PostBodies(int count, int lines) {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", Port(), 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        for (int n = 1; n <= count; ++n) {
            ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
            std::string article = "From: Tester <t@quillet.test>\r\nNewsgroups: " + group_ + "\r\nSubject: body " +
                                  std::to_string(n) + "\r\n\r\n";
            for (int i = 1; i < lines; ++i) article += "line " + std::to_string(i) + " of " + std::to_string(n) + "\r\n";
            article += "end of " + std::to_string(n) + "\r\n.\r\n";
            ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        }
        NetChannelClose(&ch);
    }
    void FetchHeaders() {
        NntpSession s;
        ASSERT_TRUE(Open(s));
        ASSERT_TRUE(NntpStartTask(&s, CMD_ALL_HEADERS, key_.c_str()));
        ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;
        NntpSessionClose(&s);
    }
    // The request of stored articles, with their line counts from the store.
    void Request(const std::vector<ULONG> &numbers, LONG serverChosen = 0) {
        ASSERT_TRUE(InitArticleRequest(&req_, key_.c_str(), "", 0, serverChosen));
        req_.parts = static_cast<ArticleRequestPart *>(DynAlloc((ULONG)(sizeof(ArticleRequestPart) * numbers.size())));
        GroupHeaderData *d = LockWait(key_);
        for (size_t i = 0; i < numbers.size(); ++i) {
            ArticleHeader *h = FindHeaderByNumber(d, numbers[i]);
            ASSERT_NE(h, nullptr) << numbers[i];
            ULONG length = 0;
            BYTE *locations = BuildArticleLocations(d, numbers[i], &length);
            std::memset(&req_.parts[i], 0, sizeof req_.parts[i]);
            SetArticleRequestPart(&req_.parts[i], numbers[i], locations, length, (ULONG)h->lines, HeaderSubject(h), 0);
            req_.totalLines += (ULONG)h->lines;
            req_.partCount = (LONG)i + 1;
        }
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    // Queues the request; the task manager's copy owns the parts from here.
    void Queue() {
        ServerOnline[0] = 1;
        ASSERT_EQ(ProcessMgrAddCommand(CMD_RETRIEVE, 0, &req_, sizeof req_, 0), 1u);
        req_.parts = nullptr;
        req_.partCount = 0;
    }
    std::string Body(ULONG number) {
        GroupHeaderData *d = LockWait(key_);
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
        GroupHeaderData *d = LockWait(key_);
        ArticleHeader *h = FindHeaderByNumber(d, number);
        ULONG f = h ? h->flags : 0xffffffff;
        UnlockHeaderData(d, __LINE__, __FILE__);
        return f;
    }
    size_t TempFiles() {
        size_t n = 0;
        for (auto &e : std::filesystem::directory_iterator(dir_ + "/ARTICLES"))
            if (e.path().extension() == ".TMP") ++n;
        return n;
    }
    static bool Idle(ProcessManagerState *) { return TaskManagerIdle(0, KIND_ARTICLE); }
    std::string group_, key_;
    ArticleRequest req_{};
};

TEST_F(InnArticles, AQueuedRetrievalStoresTheBodiesOfSeveralArticles) {
    PostBodies(3, 20);
    FetchHeaders();
    Request({1, 2, 3});
    Queue();
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_TRUE(WaitUntil([&] { return (Flags(3) & HF_BODY) && Idle(state); }, kServerSeconds));
    for (ULONG n : {1u, 2u, 3u}) {
        std::string body = Body(n);
        EXPECT_NE(body.find("Subject: body " + std::to_string(n)), std::string::npos) << n;
        EXPECT_NE(body.find("line 19 of " + std::to_string(n) + "\n"), std::string::npos) << n;
        EXPECT_NE(body.find("end of " + std::to_string(n)), std::string::npos) << n;
    }
    EXPECT_EQ(TempFiles(), 0u);
    EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(InnArticles, AnArticleInnNoLongerHasIsMarkedUnavailable) {
    PostBodies(2, 3);
    FetchHeaders();
    // A stored header that INN never had, first by number and then by Message-ID.
    GroupHeaderData *d = LockWait(key_);
    ArticleHeader *gone = Add(d, 99, 0, "gone");
    ASSERT_NE(gone, nullptr);
    UnlockHeaderData(d, __LINE__, __FILE__);
    Request({1, 99, 2});
    NntpSession s;
    ASSERT_TRUE(Open(s));
    ASSERT_TRUE(NntpStartTask(&s, CMD_RETRIEVE, "", &req_, sizeof req_));
    EXPECT_TRUE(NntpRunTask(&s)) << s.errorLine;
    EXPECT_TRUE(Flags(1) & HF_BODY);
    EXPECT_EQ(Flags(99) & (HF_BODY | HF_UNAVAILABLE), (ULONG)HF_UNAVAILABLE);
    EXPECT_EQ(Flags(2) & HF_BODY, 0u); // not asked for after the gone one
    FreeArticleRequestParts(&req_);

    // By Message-ID on a chosen server (430): the same mark.
    d = LockWait(key_);
    ArticleHeaderValues v{};
    v.number = 98;
    v.idxOffset = (ULONG)-1;
    v.xrfOffset = -1;
    v.subject = v.composer = v.msgIdLocal = v.parentLocal = "";
    v.messageId = "<never-posted@quillet.test>";
    ASSERT_NE(AddGroupHeader(d, &v), nullptr);
    UnlockHeaderData(d, __LINE__, __FILE__);
    Request({98}, 1);
    ASSERT_TRUE(NntpStartTask(&s, CMD_RETRIEVE, "", &req_, sizeof req_));
    EXPECT_TRUE(NntpRunTask(&s)) << s.errorLine;
    EXPECT_EQ(Flags(98) & (HF_BODY | HF_UNAVAILABLE), (ULONG)HF_UNAVAILABLE);
    NntpSessionClose(&s);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(InnArticles, ARetrievalKilledHalfWayLeavesWholeBodiesOrNone) {
    const int count = 5, lines = 500;
    PostBodies(count, lines);
    FetchHeaders();
    Request({1, 2, 3, 4, 5});
    // The group is held while the first article arrives: the connection reads it whole and then
    // waits to store it; the kill comes while it waits.
    GroupHeaderData *d = LockWait(key_);
    Queue();
    ProcessManagerState *state = QueryProcessManagerState();
    ConnectionSlot *slot = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        PcsLock lock; // the slots' tasks change under it
        for (auto &s : state->slots) {
            TaskRecord *t = s.current;
            if (SlotInUse(&s) && t && t->command == CMD_RETRIEVE && t->work &&
                Counter(&static_cast<const TaskWork *>(t->work)->received) >= lines) {
                slot = &s;
                return true;
            }
        }
        return false;
    }, kServerSeconds));
    KillTask(state, slot->current, slot);
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_TRUE(WaitUntil([&] { return Idle(state); }, kServerSeconds));
    // The article read before the kill is stored whole; the others have no body; the body file
    // holds exactly the one entry.
    EXPECT_NE(Body(1).find("end of 1"), std::string::npos);
    for (ULONG n = 2; n <= (ULONG)count; ++n) EXPECT_EQ(Flags(n) & (HF_BODY | HF_UNAVAILABLE), 0u) << n;
    auto dat = ReadBytes(GroupFile(key_, GROUP_FILE_DAT));
    ASSERT_GE(dat.size(), 16u);
    EXPECT_EQ(dat.size(), 16u + U32(dat, 4));
    EXPECT_EQ(TempFiles(), 0u);
    // The killed task is gone, not queued again.
    EXPECT_EQ(state->head[0][KIND_ARTICLE], nullptr);
}

} // namespace

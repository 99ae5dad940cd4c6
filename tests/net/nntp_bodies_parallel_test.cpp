// All bodies of three groups fetched from the private INN at once, over several connections of
// the real task manager: the groups' article numbers run alike (so the connections' temporary
// files are named alike) and every tenth article is cross-posted to the next group. Every stored
// header ends with its own body, and no temporary file is left.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dblock/bodies.h"
#include "dblock/subs.h"
#include "net/innsession.h"
#include "nntp/articles.h"
#include "nntp/connection.h"
#include "support/wait.h"
#include "support/slots.h"

namespace {

class InnParallelBodies : public InnSession {
  protected:
    void SetUp() override {
        InnSession::SetUp();
        if (dir_.empty()) return;
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = Port();
        for (LONG kind : {KIND_ARTICLE, KIND_BINARY}) Servers[0].maxConnections[kind] = 4;
        for (const char *name : {"one", "two", "three"}) {
            groups_.push_back(prefix_ + ".par" + name);
            ASSERT_TRUE(NewTestGroup(env_, groups_.back()));
        }
        // Subscribed, so that a cross-posted body finds its copies in the other groups.
        SubsTree *t = nullptr;
        ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
        for (const std::string &g : groups_) AddSubsNode(t, nullptr, g.c_str(), 1, NODE_GROUP);
        UnlockSubsData(t);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        KillAllConnections();
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
        InnSession::TearDown();
    }
    void FetchHeaders(const std::string &key) {
        NntpSession s;
        ASSERT_TRUE(Open(s));
        ASSERT_TRUE(NntpStartTask(&s, CMD_ALL_HEADERS, key.c_str()));
        ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;
        NntpSessionClose(&s);
    }
    static bool Idle(ProcessManagerState *) { return TaskManagerIdle(0); }
    // Headers of the group without a body, and those whose body is not their own article's.
    void CheckBodies(const std::string &key, std::vector<ULONG> *missing, std::vector<ULONG> *wrong,
                     size_t *headers) {
        GroupHeaderData *d = LockWait(key);
        FILE *fp = OpenHeaderData(d, "rb", GROUP_FILE_DAT);
        *headers = d->info.headerCount;
        for (ULONG i = 0; i < d->info.headerCount; ++i) {
            const ArticleHeader *h = d->headers[i];
            if (!(h->flags & HF_BODY)) {
                missing->push_back(h->number);
                continue;
            }
            BYTE head[16];
            BodyEntryHeader e{};
            std::string text;
            if (fp && std::fseek(fp, (long)h->datOffset, SEEK_SET) == 0 && std::fread(head, 1, 16, fp) == 16) {
                BodyEntryFromBytes(head, &e);
                text.resize(e.length);
                text.resize(std::fread(text.data(), 1, e.length, fp));
            }
            if (text.find(std::string("Subject: ") + HeaderSubject(h) + "\n") == std::string::npos)
                wrong->push_back(h->number);
        }
        if (fp) std::fclose(fp);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    size_t TempFiles() {
        size_t n = 0;
        for (auto &e : std::filesystem::directory_iterator(dir_ + "/ARTICLES"))
            if (e.path().extension() == ".TMP") ++n;
        return n;
    }
    std::vector<std::string> groups_;
};

TEST_F(InnParallelBodies, EveryBodyOfGroupsFetchedAtOnceIsStored) {
    const int count = 150;
    for (size_t g = 0; g < groups_.size(); ++g) Post(groups_[g], groups_[(g + 1) % groups_.size()], count);
    std::vector<std::string> keys;
    for (const std::string &g : groups_) {
        keys.push_back(Key(1, g.c_str()));
        FetchHeaders(keys.back());
    }
    ServerOnline[0] = 1;
    ProcessManagerState *state = QueryProcessManagerState();
    // One retrieval per article, the groups' queues filled one after another while the first
    // connections already fetch.
    for (const std::string &key : keys) EXPECT_GT(QueueAllBodies(key.c_str()), 0u);
    ASSERT_TRUE(WaitUntil([&] { return Idle(state); }, 240));
    for (const std::string &key : keys) {
        std::vector<ULONG> missing, wrong;
        size_t headers = 0;
        CheckBodies(key, &missing, &wrong, &headers);
        EXPECT_GE(headers, (size_t)count) << key;
        EXPECT_EQ(missing, std::vector<ULONG>{}) << key;
        EXPECT_EQ(wrong, std::vector<ULONG>{}) << key;
    }
    EXPECT_EQ(TempFiles(), 0u);
    EXPECT_TRUE(RecordedBoxes().empty());
}

} // namespace

// A header task through the task manager against the private INN: queuing it opens a connection,
// the connection fetches the group's headers into the store, hands the task back and waits idle;
// killed, it frees its slot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "dblock/lockdata.h"
#include "net/netenv.h"
#include "nntp/connection.h"
#include "nntp/netline.h"
#include "pcsmgr/pcsmgr.h"
#include "support/storefixture.h"
#include "support/wait.h"

namespace {

class NewsConnection : public StoreTest {
  protected:
    void SetUp() override {
        REQUIRE_NET_SERVERS(env_);
        StoreTest::SetUp();
        Servers[0].flags = SERVER_DEFINED;
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT"));
        Servers[0].maxConnections[KIND_ARTICLE] = 1;
        ServerOnline[0] = 1;
        prefix_ = "quillet.c" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        // Every connection ends before the task manager goes.
        ProcessManagerState *state = QueryProcessManagerState();
        for (auto &slot : state->slots)
            if (slot.flags & CONN_IN_USE) KillConnection(&slot);
        EXPECT_TRUE(WaitUntil([&] { return state->openConnections == 0; }, 30));
        StoreTest::TearDown();
    }
    void Post(const std::string &group, int count) {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", Servers[0].port, 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
            std::string article = "From: Tester <t@quillet.test>\r\nNewsgroups: " + group + "\r\nSubject: queued " +
                                  std::to_string(i) + "\r\n\r\nbody\r\n.\r\n";
            ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        }
        NetChannelClose(&ch);
    }
    static ULONG StoredHeaders(const std::string &key) {
        GroupHeaderData *d = nullptr;
        if (LockHeaderDataWait(&d, key.c_str(), __LINE__, __FILE__) != 1) return 0;
        ULONG n = d->info.headerCount;
        UnlockHeaderData(d, __LINE__, __FILE__);
        return n;
    }
    static ConnectionSlot *OpenSlot(LONG server) {
        for (auto &slot : QueryProcessManagerState()->slots)
            if ((slot.flags & CONN_IN_USE) && slot.server == server) return &slot;
        return nullptr;
    }
    std::map<std::string, std::string> env_;
    std::string prefix_;
};

TEST_F(NewsConnection, AQueuedHeaderTaskOpensAConnectionFetchesAndLeavesItIdle) {
    const std::string group = prefix_ + ".queued";
    ASSERT_TRUE(NewTestGroup(env_, group));
    Post(group, 3);
    const std::string key = Key(1, group.c_str());
    ProcessManagerState *state = QueryProcessManagerState();

    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    // The task leaves the queue, a connection serves it and gives it back; the slot stays open, idle.
    ASSERT_TRUE(WaitUntil([&] {
        ConnectionSlot *slot = OpenSlot(0);
        return slot && (slot->flags & CONN_READY) && !(slot->flags & CONN_CONNECTING) && !slot->current &&
               !state->head[0][KIND_ARTICLE];
    }, 30));
    EXPECT_EQ(state->openConnections, 1);
    EXPECT_EQ(StoredHeaders(key), 3u);
    EXPECT_TRUE(RecordedBoxes().empty());

    // A second task goes to the idle connection, not to a new one.
    Post(group, 2);
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    ASSERT_TRUE(WaitUntil([&] { return StoredHeaders(key) == 5u; }, 30));
    EXPECT_EQ(state->openConnections, 1);

    ConnectionSlot *slot = OpenSlot(0);
    ASSERT_NE(slot, nullptr);
    KillConnection(slot);
    EXPECT_TRUE(WaitUntil([&] { return state->openConnections == 0; }, 30));
    EXPECT_EQ(OpenSlot(0), nullptr);
}

TEST_F(NewsConnection, ARefusedConnectionFreesItsSlotAndKeepsTheTaskQueued) {
    Servers[0].port = 1; // privileged and unused on a test machine: the connect is refused
    const std::string key = Key(1, (prefix_ + ".nowhere").c_str());
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    ASSERT_TRUE(WaitUntil([&] { return ServerOnline[0] == 0 && state->openConnections == 0; }, 30));
    ASSERT_NE(state->head[0][KIND_ARTICLE], nullptr);
    EXPECT_EQ(state->head[0][KIND_ARTICLE]->command, CMD_NEW_HEADERS);
    EXPECT_FALSE(state->head[0][KIND_ARTICLE]->flags & TASK_TAKEN);
}

} // namespace

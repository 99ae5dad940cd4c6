// A header task through the task manager against the private INN: queuing it opens a connection,
// the connection fetches the group's headers into the store, hands the task back and waits idle;
// killed, it frees its slot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "dblock/lockdata.h"
#include "net/fakeserver.h"
#include "net/netenv.h"
#include "nntp/connection.h"
#include "nntp/netline.h"
#include "nntp/servererror.h"
#include "pcsmgr/pcsmgr.h"
#include "support/storefixture.h"
#include "support/wait.h"
#include "support/slots.h"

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
        ServerConnectionServed(0); // no lost connections counted from an earlier test
        prefix_ = "quillet.c" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        // Every connection ends before the task manager goes.
        KillAllConnections();
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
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
            if (SlotInUse(&slot) && slot.server == server) return &slot;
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
        return UnderTaskManager([&] {
            ConnectionSlot *slot = OpenSlot(0);
            return slot && (FlagBits(&slot->flags) & CONN_READY) && !(FlagBits(&slot->flags) & CONN_CONNECTING) &&
                   !slot->current && !state->head[0][KIND_ARTICLE];
        });
    }, kServerSeconds));
    EXPECT_EQ(OpenConnections(), 1);
    EXPECT_EQ(StoredHeaders(key), 3u);
    EXPECT_TRUE(RecordedBoxes().empty());

    // A second task goes to the idle connection, not to a new one.
    Post(group, 2);
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    ASSERT_TRUE(WaitUntil([&] { return StoredHeaders(key) == 5u; }, kServerSeconds));
    EXPECT_EQ(OpenConnections(), 1);

    ConnectionSlot *slot = OpenSlot(0);
    ASSERT_NE(slot, nullptr);
    KillConnection(slot);
    EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
    EXPECT_EQ(OpenSlot(0), nullptr);
}

TEST_F(NewsConnection, ARefusedConnectionFreesItsSlotAndKeepsTheTaskQueued) {
    Servers[0].port = 1; // privileged and unused on a test machine: the connect is refused
    const std::string key = Key(1, (prefix_ + ".nowhere").c_str());
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    ASSERT_TRUE(WaitUntil([&] { return QueryServerOnline(0) == 0 && OpenConnections() == 0; }, kServerSeconds));
    ASSERT_NE(state->head[0][KIND_ARTICLE], nullptr);
    EXPECT_EQ(state->head[0][KIND_ARTICLE]->command, CMD_NEW_HEADERS);
    EXPECT_FALSE(state->head[0][KIND_ARTICLE]->flags & TASK_TAKEN);
}

// A server that closes the connection, before its greeting (restarted, overloaded) or in the
// middle of a task: the user is asked whether to reconnect, and the task waits in its queue.
class ClosingServerConnection : public NewsConnection, public ::testing::WithParamInterface<const char *> {
  protected:
    static std::vector<FakeStep> Script(const std::string &when) {
        if (when == "BeforeTheGreeting") return {{FakeStep::Close, ""}};
        return {{FakeStep::Send, "200 fake server ready\r\n"}, {FakeStep::Expect, "GROUP"}, {FakeStep::Close, ""}};
    }
};

TEST_P(ClosingServerConnection, AsksWhetherToReconnect) {
    FakeServer server(Script(GetParam()));
    Servers[0].port = (USHORT)server.Port();
    BoxAnswer() = MBID_NO;
    const std::string key = Key(1, "quillet.closed");
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    // The question comes after the connection has ended and given its slot back.
    ASSERT_TRUE(WaitUntil([&] {
        return server.Connections() == 1 && server.AllClosed() && OpenConnections() == 0 &&
               !RecordedBoxes().empty();
    }, kServerSeconds));
    EXPECT_EQ(QueryServerOnline(0), 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("Server connection lost.  Would you like to attempt to re-establish"),
              std::string::npos);
    // Refused: the task waits in its queue for the server to come online again.
    ASSERT_NE(state->head[0][KIND_ARTICLE], nullptr);
    EXPECT_EQ(state->head[0][KIND_ARTICLE]->command, CMD_NEW_HEADERS);
}

INSTANTIATE_TEST_SUITE_P(Closes, ClosingServerConnection, ::testing::Values("BeforeTheGreeting", "InTheMiddleOfATask"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// A server that takes the GROUP command and then says nothing: the task runs until the user acts.
class SilentServerConnection : public NewsConnection {
  protected:
    void SetUp() override {
        NewsConnection::SetUp();
        if (dir_.empty()) return;
        Servers[0].port = (USHORT)server_.Port();
        ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key_.c_str()), (ULONG)key_.size() + 1, 0), 1u);
        ASSERT_TRUE(WaitUntil([&] {
            for (const auto &line : server_.Lines())
                if (line.rfind("GROUP ", 0) == 0) return true;
            return false;
        }, kServerSeconds));
        slot_ = OpenSlot(0);
        ASSERT_NE(slot_, nullptr);
        ASSERT_NE(slot_->current, nullptr);
    }
    FakeServer server_{{{FakeStep::Send, "200 fake server ready\r\n"}, {FakeStep::Expect, "GROUP"},
                        {FakeStep::Silence, ""}}};
    std::string key_ = Key(1, "quillet.silent");
    ConnectionSlot *slot_ = nullptr;
};

TEST_F(SilentServerConnection, AStoppedTaskGoesBackToItsQueue) {
    ProcessManagerState *state = QueryProcessManagerState();
    StopConnection(state, slot_);
    ASSERT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
    TaskRecord *task = state->head[0][KIND_ARTICLE];
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->command, CMD_NEW_HEADERS);
    EXPECT_STREQ(static_cast<const char *>(task->param), key_.c_str());
    EXPECT_FALSE(task->flags & (TASK_TAKEN | TASK_STOPPED));
    EXPECT_TRUE(server_.Mismatches().empty());
}

TEST_F(SilentServerConnection, AKilledTaskEndsWithItsConnection) {
    ProcessManagerState *state = QueryProcessManagerState();
    ConnectionSlot copy = *slot_;
    KillTask(state, slot_->current, slot_);
    // The killed connection ends; the replacement it opened waits idle with nothing to do.
    ASSERT_TRUE(WaitUntil([&] {
        ULONG idle = 0, open = 0;
        UnderTaskManager([&] {
            for (auto &s : state->slots)
                if (SlotInUse(&s)) {
                    ++open;
                    if ((FlagBits(&s.flags) & CONN_READY) && !s.current) ++idle;
                }
            return 0;
        });
        return open == 1 && idle == 1 && server_.Connections() == 2;
    }, kServerSeconds));
    EXPECT_EQ(state->head[0][KIND_ARTICLE], nullptr);
    EXPECT_EQ(copy.current->inUse, 0u);
}

// A server that answers with part of an overview and then waits: the texts of the status lines
// follow the stages and counts of the running task.
class SlowOverviewConnection : public NewsConnection {
  protected:
    static std::string Script() {
        std::string over = "224 follows\r\n";
        for (int n = 1; n <= 120; ++n)
            over += std::to_string(n) + "\tS\tA <a@b>\tThu, 17 Dec 2026 04:54:21 +0000\t<m" + std::to_string(n) +
                    "@h>\t\t100\t3\t\r\n";
        return over;
    }
    FakeServer server_{{{FakeStep::Send, "200 fake server ready\r\n"}, {FakeStep::Expect, "GROUP"},
                        {FakeStep::Send, "211 400 1 400 quillet.slow\r\n"}, {FakeStep::Expect, "XOVER 1-400"},
                        {FakeStep::Send, Script()}, {FakeStep::Silence, ""}}};
};

TEST_F(SlowOverviewConnection, TheStatusTextsFollowTheRunningTask) {
    Servers[0].port = (USHORT)server_.Port();
    const std::string key = Key(1, "quillet.slow");
    char text[512] = "";
    ASSERT_EQ(ProcessMgrAddCommand(CMD_ALL_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    EXPECT_TRUE(WaitUntil([&] {
        BuildMainTaskStatus(text, sizeof text);
        return std::string(text) == "Retrieving all article headers (30% [121/400] headers retrieved)";
    }, kServerSeconds)) << text;
    BuildGroupTaskStatus(key.c_str(), 0, -1, text, sizeof text);
    EXPECT_STREQ(text, "Retrieving all article headers (30% [121/400] headers retrieved)");
}

// A server that accepts and never greets (a TLS-only port, an overloaded server): a connection
// waiting for the greeting ends at once when it is killed or its server goes offline, serves no
// task and leaves the task queued.
class NeverGreetingServer : public NewsConnection, public ::testing::WithParamInterface<const char *> {
  protected:
    FakeServer server_{{{FakeStep::Silence, ""}}};
};

TEST_P(NeverGreetingServer, EndsAConnectionWaitingForTheGreeting) {
    Servers[0].port = (USHORT)server_.Port();
    const std::string key = Key(1, "quillet.nogreeting");
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    ConnectionSlot *slot = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        slot = OpenSlot(0);
        return slot && SlotState(slot) == CSTATE_GREETING && server_.Connections() == 1;
    }, kServerSeconds));
    if (std::string(GetParam()) == "Killed")
        KillConnection(slot);
    else
        TerminateConnections(0, 0);
    // Far below the greeting's time-out of 180 s.
    EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0 && server_.AllClosed(); }, 30));
    EXPECT_TRUE(server_.Lines().empty());
    ASSERT_NE(state->head[0][KIND_ARTICLE], nullptr);
    EXPECT_EQ(state->head[0][KIND_ARTICLE]->command, CMD_NEW_HEADERS);
    EXPECT_TRUE(RecordedBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(KilledOrOffline, NeverGreetingServer, ::testing::Values("Killed", "Offline"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// A connection idle for longer than the server's time-out takes its next task: the server answers
// it at once, so it does not time out (the wait counts from the task's start, not from the data
// of the last task).
class IdleConnection : public NewsConnection {
  protected:
    static time_t Clock() { return time(nullptr) + offset_.load(); }
    void SetUp() override {
        NewsConnection::SetUp();
        saved_ = NetClock;
        offset_ = 0;
        NetClock = Clock;
    }
    void TearDown() override {
        NewsConnection::TearDown();
        NetClock = saved_;
    }
    static inline std::atomic<time_t> offset_{0};
    time_t (*saved_)(void) = nullptr;
};

TEST_F(IdleConnection, TakesItsNextTaskWithoutTimingOut) {
    const std::string group = prefix_ + ".idle";
    ASSERT_TRUE(NewTestGroup(env_, group));
    Post(group, 2);
    const std::string key = Key(1, group.c_str());
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    ASSERT_TRUE(WaitUntil([&] {
        return UnderTaskManager([&] {
                   ConnectionSlot *slot = OpenSlot(0);
                   return slot && (FlagBits(&slot->flags) & CONN_READY) && !slot->current;
               }) &&
               StoredHeaders(key) == 2u;
    }, kServerSeconds));
    const TID connection = UnderTaskManager([&] { return OpenSlot(0)->thread; });
    // Ten minutes of reading later.
    offset_ = 600;
    Post(group, 1);
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    EXPECT_TRUE(WaitUntil([&] {
        return StoredHeaders(key) == 3u && UnderTaskManager([&] { return !state->head[0][KIND_ARTICLE]; });
    }, kServerSeconds));
    EXPECT_EQ(OpenConnections(), 1);
    ConnectionSlot *slot = OpenSlot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(FlagBits(&slot->flags) & CONN_KILL);
    EXPECT_EQ(slot->thread, connection) << "the task timed out and a new connection served it";
}

// A server that accepts and never greets: once the wait for its greeting runs out, the server goes
// offline and the user is asked whether to reconnect, as when it closes the connection; the task
// waits in its queue (the connection used to end silently, leaving the task with none to serve it).
using GreetingNeverComes = IdleConnection;

TEST_F(GreetingNeverComes, TheServerGoesOfflineWithTheQuestionAndTheTaskWaits) {
    FakeServer server({{FakeStep::Silence, ""}});
    Servers[0].port = (USHORT)server.Port();
    BoxAnswer() = MBID_NO;
    const std::string key = Key(1, "quillet.nogreeting");
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    ASSERT_TRUE(WaitUntil([&] {
        return UnderTaskManager([&] {
            ConnectionSlot *slot = OpenSlot(0);
            return slot && SlotState(slot) == CSTATE_GREETING && server.Connections() == 1;
        });
    }, kServerSeconds));
    offset_ = 600; // far past the time the server has to greet
    ASSERT_TRUE(WaitUntil([&] { return OpenConnections() == 0 && !RecordedBoxes().empty(); }, kServerSeconds));
    EXPECT_EQ(QueryServerOnline(0), 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("Server connection lost.  Would you like to attempt to re-establish"),
              std::string::npos);
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_NE(state->head[0][KIND_ARTICLE], nullptr);
    EXPECT_EQ(state->head[0][KIND_ARTICLE]->command, CMD_NEW_HEADERS);
    EXPECT_TRUE(server.Lines().empty());
}

// A group name with a line break cannot go into a GROUP command: the task ends at once with a box
// saying why, instead of waiting for the server's time-out and coming back to its queue for ever.
TEST_F(NewsConnection, ACommandRefusedForALineBreakEndsItsTaskAtOnce) {
    FakeServer server({{FakeStep::Send, "200 fake server ready\r\n"}, {FakeStep::Silence, ""}});
    Servers[0].port = (USHORT)server.Port();
    const std::string key = Key(1, "quillet.bad\r\nQUIT");
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    EXPECT_TRUE(WaitUntil([&] {
        return server.Connections() == 1 && OpenConnections() == 0 && !RecordedBoxes().empty();
    }, 30));
    EXPECT_EQ(state->head[0][KIND_ARTICLE], nullptr) << "the task went back to its queue";
    EXPECT_EQ(CountServerTasks(0, KIND_ARTICLE), 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("holds a line break"), std::string::npos) << RecordedBoxes()[0];
    EXPECT_TRUE(server.Lines().empty());
}

// A server that closes every connection in the middle of a reply, with the user answering Yes to
// every "re-establish?": the reconnects wait longer each time and stop after the limit, so the
// server is not hammered and the questions end; the task waits in its queue.
TEST_F(NewsConnection, ReconnectsAfterLossesBackOffAndStopAtTheLimit) {
    FakeServer server({{FakeStep::Send, "200 fake server ready\r\n"},
                       {FakeStep::Expect, "GROUP"},
                       {FakeStep::Send, "211 3 1 3 quillet.dropping\r\n"},
                       {FakeStep::Expect, "XOVER"},
                       {FakeStep::Send, "224 follows\r\n1\tS\tA <a@b>\tThu, 17 Dec 2026 04:54:21 +0000\t<m1@h>"},
                       {FakeStep::Close, ""}});
    Servers[0].port = (USHORT)server.Port();
    const ReconnectPolicyRecord saved = ReconnectPolicy;
    ReconnectPolicy = {20, 1000, 3};
    BoxAnswer() = MBID_YES;
    const std::string key = Key(1, "quillet.dropping");
    ProcessManagerState *state = QueryProcessManagerState();
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0), 1u);
    // The first connection and three reconnects, each lost: three questions, then none.
    EXPECT_TRUE(WaitUntil([&] {
        return server.Connections() == 4 && server.AllClosed() && OpenConnections() == 0 &&
               ConnectionThreadsRunning() == 0 && ReconnectsPending() == 0 && QueryServerOnline(0) == 0 &&
               WaitGroupDataThreads(0);
    }, 60)) << server.Connections() << " connections";
    EXPECT_EQ(server.Connections(), 4);
    EXPECT_EQ(RecordedBoxes().size(), 3u);
    ASSERT_NE(state->head[0][KIND_ARTICLE], nullptr);
    EXPECT_EQ(state->head[0][KIND_ARTICLE]->command, CMD_NEW_HEADERS);
    ReconnectPolicy = saved;
}

} // namespace

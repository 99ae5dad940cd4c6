// The retrieval of the article the group window shows ends without its body in every way a user
// or a server can end it: the server drops the connection, it times out, the server goes
// offline, the user stops or kills the task in the Queue Manager or cancels the retrieval in the
// window. Each ending sends the window WM_RETRIEVALDONE, whose handler shows the article again
// and builds the window's task status under the task manager's mutex: the window must keep
// answering (a watchdog fails the test instead of hanging).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

#include "net/fakeserver.h"
#include "dynalloc/mutex.h"
#include "nntp/netline.h"
#include "pcsmgr/pcsmgr.h"
#include "unit/artwndwin/groupwindow.h"
#include "support/slots.h"

namespace {

std::atomic<time_t> g_clockOffset{0};
time_t OffsetClock() { return time(nullptr) + g_clockOffset.load(); }

enum class Ending { ConnectionDropped, TimedOut, Offline, Stopped, Killed, Cancelled };

struct EndingCase {
    Ending ending;
    const char *name;
};

class RetrievalOfTheShownArticle : public gw::GroupWindowTest, public ::testing::WithParamInterface<EndingCase> {
  protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        g_clockOffset = 0;
        savedClock_ = NetClock;
        NetClock = OffsetClock;
        Servers[0].flags = SERVER_DEFINED;
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = (USHORT)server_.Port();
        Servers[0].maxConnections[KIND_ARTICLE] = 1;
        ServerOnline[0] = 1;
    }
    void TearDown() override
    {
        KillAllConnections();
        EXPECT_TRUE(PumpUntil([&] { return OpenConnections() == 0 && ConnectionThreadsRunning() == 0; }));
        NetClock = savedClock_;
        GroupWindowTest::TearDown();
    }
    bool Animating(HWND client, ULONG number)
    {
        ArticleWndData *w = Rec(client);
        TreeItem *row = Row(client, number);
        for (ULONG i = 0; w->tree.animated && i < w->tree.animatedCapacity; ++i)
            if (w->tree.animated[i].inUse && w->tree.animated[i].row == row)
                return true;
        return false;
    }
    bool ServerGot(const std::string &prefix)
    {
        for (const auto &line : server_.Lines())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // The running retrieval's task and its slot (null when none runs).
    static TaskRecord *Running(ConnectionSlot **slotOut)
    {
        PcsLock lock; // the slots' tasks change under it
        for (auto &slot : QueryProcessManagerState()->slots)
            if (SlotInUse(&slot) && slot.current && slot.current->command == CMD_RETRIEVE) {
                *slotOut = &slot;
                return slot.current;
            }
        return nullptr;
    }

    time_t (*savedClock_)(void) = nullptr;
    // A server that greets, takes the group and the article and then says nothing, or (for a
    // dropped connection) closes the connection instead of sending the article.
    FakeServer server_{{{FakeStep::Send, "200 fake server ready\r\n"},
                        {FakeStep::Expect, "GROUP alt.test"},
                        {FakeStep::Send, "211 6 1 6 alt.test\r\n"},
                        {FakeStep::Expect, "ARTICLE 3"},
                        {GetParam().ending == Ending::ConnectionDropped ? FakeStep::Close : FakeStep::Silence, ""}}};
};

TEST_P(RetrievalOfTheShownArticle, EndsWithoutItsBodyAndTheWindowKeepsAnswering)
{
    Watchdog dog(90, GetParam().name);
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 3);
    ASSERT_TRUE(ViewerHolds(client, "Article body has not been retrieved"));
    RetrieveSelected(client); // what Enter on the text does
    const Ending ending = GetParam().ending;
    // The row animates from before ARTICLE is sent (a dropped connection may end it at once).
    ASSERT_TRUE(PumpUntil([&] {
        return ServerGot("ARTICLE 3") && (Animating(client, 3) || ending == Ending::ConnectionDropped);
    })) << "the retrieval did not start";
    ProcessManagerState *state = QueryProcessManagerState();
    switch (ending) {
    case Ending::ConnectionDropped:
        break; // the server closes it
    case Ending::TimedOut:
        // Offline as well, so that no replacement connection takes the task up again.
        SetServerOnline(0, 0);
        g_clockOffset = 2 * NET_DEFAULT_TIMEOUT;
        break;
    case Ending::Offline:
        TerminateConnections(0, 0);
        break;
    case Ending::Stopped:
    case Ending::Killed: {
        // As the Queue Manager's and the Connections Manager's commands run them: under the
        // task manager's mutex.
        ULONG took = MUTEX_REQUEST(state->mutex);
        ConnectionSlot *slot = nullptr;
        TaskRecord *task = Running(&slot);
        EXPECT_NE(task, nullptr);
        if (task && ending == Ending::Stopped)
            StopConnection(state, slot);
        else if (task)
            KillTask(state, task, slot);
        if (took)
            MUTEX_RELEASE(state->mutex);
        break;
    }
    case Ending::Cancelled:
        CancelArticleTask(key_.c_str(), 0, 3);
        break;
    }
    // The connection ends, the window hears of it and is still there to be asked.
    EXPECT_TRUE(PumpUntil([&] {
        ConnectionSlot *s = nullptr;
        return !Animating(client, 3) && !Running(&s);
    }, 60)) << "the retrieval's end did not reach the window";
    EXPECT_EQ(FindArticleWindow(key_.c_str()), client);
    char status[512] = "";
    BuildGroupTaskStatus(key_.c_str(), 0, 3, status, sizeof status);
    Pump();
    EXPECT_TRUE(ViewerHolds(client, "Article body has not been retrieved"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnding, RetrievalOfTheShownArticle,
    ::testing::Values(EndingCase{Ending::ConnectionDropped, "ConnectionDropped"}, EndingCase{Ending::TimedOut, "TimedOut"},
                      EndingCase{Ending::Offline, "Offline"}, EndingCase{Ending::Stopped, "Stopped"},
                      EndingCase{Ending::Killed, "Killed"}, EndingCase{Ending::Cancelled, "Cancelled"}),
    [](const ::testing::TestParamInfo<EndingCase> &info) { return std::string(info.param.name); });

} // namespace

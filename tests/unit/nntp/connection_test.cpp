// Opening a news connection's socket (ConnectToServer, the library's export): to a listening
// server by address and by name; a refused connect and a host name without an address take the
// server offline with their own box; a connect ended by its owner (offline, closing) ends
// quietly, also through the whole connect thread.
#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/win.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <string>

#include "net/fakeserver.h"
#include "nntp/connection.h"
#include "nntp/netline.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "resid.h"
#include "support/fullserver.h"
#include "support/slots.h"
#include "support/storefixture.h"
#include "support/wait.h"
#include "support/winfixture.h"

namespace {

std::string g_boxText;

class ConnectSocket : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        BuildDefaultServers(Servers);
        Servers[0].flags |= SERVER_DEFINED;
        ServerOnline[0] = 1;
        ClearServerErrorLatch();
        g_boxText.clear();
        std::memset(&slot_, 0, sizeof slot_);
        slot_.server = 0;
        slot_.kind = KIND_ARTICLE;
        ASSERT_TRUE(NntpSessionInit(&session_, 0));
        session_.net.flags = &slot_.flags;
        slot_.session = &session_;
    }
    void TearDown() override {
        NntpSessionClose(&session_);
        WinScriptReset();
        WinTest::TearDown();
    }
    // The server error box is answered and its message kept.
    static void ExpectServerErrorBox() {
        const SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
        ASSERT_TRUE(WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, [](HWND dlg, PVOID) {
            char buf[600];
            WinQueryDlgItemText(dlg, DID_SERVERERR_TEXT, sizeof buf, buf);
            g_boxText = buf;
        }, nullptr, 1));
    }
    ConnectionSlot slot_;
    NntpSession session_;
};

TEST_F(ConnectSocket, AListeningServerIsConnectedByAddressAndByName) {
    FakeServer server({{FakeStep::Send, "200 ready\r\n"}, {FakeStep::Silence, ""}});
    Servers[0].port = (USHORT)server.Port();
    for (const char *host : {"127.0.0.1", "localhost"}) {
        ASSERT_EQ(ConnectToServer(&slot_, host, nullptr), 1) << host;
        EXPECT_GE(session_.net.socket, 0) << host;
        EXPECT_EQ(slot_.state, CSTATE_CONNECT) << host;  // the last step it went through
        char line[NET_LINE_MAX + 1];
        session_.net.timeoutSeconds = 10;
        ASSERT_TRUE(ReadServerLine(&session_.net, line)) << host;
        EXPECT_STREQ(line, "200 ready");
        NetChannelClose(&session_.net);
        ASSERT_TRUE(NetChannelInit(&session_.net, 0));
        session_.net.flags = &slot_.flags;
    }
    EXPECT_EQ(ServerOnline[0], 1u);
    EXPECT_TRUE(g_boxText.empty());
}

TEST_F(ConnectSocket, FailuresTakeTheServerOfflineWithTheirOwnBox) {
    struct Case {
        const char *host;
        const char *box;
    } cases[] = {
        {"127.0.0.1", "Error connecting (Connection refused)."},
        {"no-such-host.invalid", "Quillet/2 was unable to find a DNS entry for your news server and is therefore "
                                 "unable to connect.  Reverting that server to offline mode."},
    };
    // A port that was just free: nothing listens there.
    USHORT closedPort;
    {
        FakeServer gone({});
        closedPort = (USHORT)gone.Port();
    }
    for (const Case &c : cases) {
        ServerOnline[0] = 1;
        slot_.flags = 0;
        Servers[0].port = closedPort;
        g_boxText.clear();
        ExpectServerErrorBox();
        EXPECT_EQ(ConnectToServer(&slot_, c.host, nullptr), 0) << c.host;
        EXPECT_EQ(session_.net.socket, -1) << c.host;
        EXPECT_EQ(ServerOnline[0], 0u) << c.host;
        EXPECT_EQ(g_boxText, c.box);
        WinScriptReset();
    }
}

TEST_F(ConnectSocket, AConnectEndedByItsOwnerShowsNoServerError) {
    FullServer server;  // the connect would wait
    ASSERT_NE(server.Port(), 0);
    Servers[0].port = server.Port();
    slot_.flags |= NETF_ABORT;  // the user went offline while it connected
    EXPECT_EQ(ConnectToServer(&slot_, "127.0.0.1", nullptr), 0);
    EXPECT_EQ(session_.net.socket, -1);
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u) << "no server error box";
    EXPECT_TRUE(g_boxText.empty());
    EXPECT_EQ(SetServerOffline(0), 1u) << "the error latch was left alone";
    ClearServerErrorLatch();
}

TEST_F(ConnectSocket, ASlotWithoutASessionOrAMailSlotIsNotConnected) {
    slot_.session = nullptr;
    EXPECT_EQ(ConnectToServer(&slot_, "127.0.0.1", nullptr), 0);
    EXPECT_EQ(ConnectToServer(nullptr, "127.0.0.1", nullptr), 0);
    slot_.session = &session_;
    slot_.server = MAIL_SERVER_SLOT;
    EXPECT_EQ(ConnectToServer(&slot_, "127.0.0.1", nullptr), 0);
    EXPECT_EQ(ServerOnline[0], 1u);
}

class ConnectThread : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinScriptReset();
        static const SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
        WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, [](HWND, PVOID p) { ++*static_cast<int *>(p); },
                        &serverErrors_, 0);
    }
    void TearDown() override {
        WinScriptReset();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        StoreTest::TearDown();
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    int serverErrors_ = 0;
};

TEST_F(ConnectThread, AConnectionEndedWhileConnectingShowsNoServerError) {
    FullServer server;
    ASSERT_NE(server.Port(), 0);
    std::strcpy(Servers[0].host, "127.0.0.1");
    Servers[0].port = server.Port();
    ServerOnline[0] = 1;
    ASSERT_NE(StartServerConnection(0, nullptr, 0, KIND_MISC), 0u);
    ConnectionSlot *slot = SlotInUse();
    ASSERT_NE(slot, nullptr);
    // Offline, as the Offline command does it: the server's connections are ended.
    ServerOnline[0] = 0;
    KillConnection(slot);
    ASSERT_TRUE(WaitUntil([] { return ConnectionThreadsRunning() == 0; }, 30));
    EXPECT_EQ(SlotInUse(), nullptr);
    EXPECT_EQ(serverErrors_, 0) << "the user's own Offline is no server error";
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
    EXPECT_EQ(SetServerOffline(0), 1u) << "the error latch was left alone";
    ClearServerErrorLatch();
}

// A name server that does not answer: the look-up waits until the test lets it fail.
std::mutex g_lookupMutex;
std::condition_variable g_lookupReleased;
bool g_lookupRelease = false;
std::atomic<int> g_lookupsWaiting{0}, g_lookupsEnded{0};

int SilentNameServer(const char *, const char *, const addrinfo *, addrinfo **) {
    ++g_lookupsWaiting;
    std::unique_lock<std::mutex> lock(g_lookupMutex);
    g_lookupReleased.wait(lock, [] { return g_lookupRelease; });
    ++g_lookupsEnded;
    return EAI_AGAIN;
}

std::string MainStatus() {
    char text[512];
    BuildMainTaskStatus(text, sizeof text);
    return text;
}

// Going offline while a connection looks up its server's name ends the connection at once: the
// status line no longer says it is looking up and counts no connection, though the look-up
// itself has not answered; its late failure shows nothing.
TEST_F(ConnectThread, GoingOfflineWhileTheNameIsLookedUpEndsTheConnectionAtOnce) {
    g_lookupRelease = false;
    g_lookupsWaiting = g_lookupsEnded = 0;
    NetLookup = SilentNameServer;
    std::strcpy(Servers[0].host, "news.quillet.test");
    Servers[0].port = 119;
    ServerOnline[0] = 1;
    ASSERT_NE(StartServerConnection(0, nullptr, 0, KIND_MISC), 0u);
    ConnectionSlot *slot = SlotInUse();
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(WaitUntil([] { return g_lookupsWaiting == 1; }, 30));
    EXPECT_EQ(MainStatus(), "Connecting to server... (Looking up address)");
    EXPECT_EQ(QueryProcessManagerState()->openConnections, 1);
    ServerOnline[0] = 0;
    KillConnection(slot);
    const bool ended = WaitUntil([] { return ConnectionThreadsRunning() == 0; }, 30);
    EXPECT_TRUE(ended) << "the connection waited for the look-up";
    EXPECT_EQ(g_lookupsEnded, 0) << "the look-up was still waiting";
    EXPECT_EQ(SlotInUse(), nullptr);
    EXPECT_EQ(QueryProcessManagerState()->openConnections, 0);
    EXPECT_EQ(MainStatus(), "");
    {
        std::lock_guard<std::mutex> lock(g_lookupMutex);
        g_lookupRelease = true;
    }
    g_lookupReleased.notify_all();
    ASSERT_TRUE(WaitUntil([] { return g_lookupsEnded == 1 && ConnectionThreadsRunning() == 0; }, 30));
    EXPECT_EQ(serverErrors_, 0) << "the user's own Offline is no server error";
    EXPECT_EQ(MainStatus(), "");
    NetLookup = getaddrinfo;
    ClearServerErrorLatch();
}

// Only a greeting of 200 or 201 lets the connection go on to AUTHINFO: any other takes the server
// offline with a box (502 its own text, the rest the server's line) and sends nothing.
TEST_F(ConnectThread, AGreetingOtherThan200Or201SendsNoPasswordAndTakesTheServerOffline) {
    struct Case {
        const char *greeting;
        bool accepted;
        const char *box;
    } cases[] = {
        {"200 ready", true, ""},
        {"201 no posting", true, ""},
        {"400 service unavailable", false, "The news server reported error \"400 service unavailable\"."},
        {"502 no permission", false,
         "The news server reported you are not allowed to access the server.  Reverting that server to offline mode."},
        {"281 strange", false, "The news server reported error \"281 strange\"."},
    };
    static std::string boxText;
    for (const Case &c : cases) {
        WinScriptReset();
        boxText.clear();
        static const SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
        WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, [](HWND dlg, PVOID) {
            char buf[600];
            WinQueryDlgItemText(dlg, DID_SERVERERR_TEXT, sizeof buf, buf);
            boxText = buf;
        }, nullptr, 0);
        FakeServer server({{FakeStep::Send, std::string(c.greeting) + "\r\n"},
                           {FakeStep::AnswerEvery, "281 welcome\r\n"}});
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = (USHORT)server.Port();
        std::strcpy(Servers[0].user, "user");
        std::strcpy(Servers[0].password, "secret");
        Servers[0].authOnRequest = 0;
        ServerOnline[0] = 1;
        ASSERT_NE(StartServerConnection(0, nullptr, 0, KIND_MISC), 0u) << c.greeting;
        if (c.accepted) {
            ASSERT_TRUE(WaitUntil([&] { return !server.Lines().empty(); }, 30)) << c.greeting;
            EXPECT_EQ(server.Lines()[0], "AUTHINFO USER user") << c.greeting;
            // Ended once it is ready (a connection still connecting is not ended by a kill).
            ConnectionSlot *slot = SlotInUse();
            ASSERT_NE(slot, nullptr);
            ASSERT_TRUE(WaitUntil([&] {
                return UnderTaskManager([&] { return !(FlagBits(&slot->flags) & CONN_CONNECTING) && !slot->current; });
            }, 30));
            KillConnection(slot);
        }
        ASSERT_TRUE(WaitUntil([] { return ConnectionThreadsRunning() == 0; }, 30)) << c.greeting;
        if (!c.accepted) {
            EXPECT_TRUE(server.Lines().empty()) << c.greeting;
            EXPECT_EQ(ServerOnline[0], 0u) << c.greeting;
            EXPECT_EQ(boxText, c.box);
        }
        EXPECT_EQ(SlotInUse(), nullptr);
    }
}

}  // namespace

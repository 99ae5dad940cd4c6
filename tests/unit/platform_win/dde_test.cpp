// DDE among our own windows: the initiate whose acknowledgement has arrived when the call
// returns (also from a server on another thread), a request answered with data, the shared
// block's byte layout, and the terminate exchange.
#include <pm/kernel.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/ctlinput.h"

using namespace ctlinput;

namespace {

// What a window saw, in order. The window procedures are plain functions without access to the
// fixture, so the logs are globals. partner and data are filled in by the client only.
struct Log {
    std::vector<std::string> events;
    HWND partner = 0;
    std::string data;
} g_client, g_server;

// The server answers application "QLTEST", any topic, and item requests with their upper case.
MRESULT ServerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_DDE_INITIATE: {
        auto *init = (PDDEINIT)mp2;
        // Logged before the name is checked, so an initiate the server does not answer still shows
        // in its log.
        g_server.events.push_back(std::string("initiate ") + init->pszAppName + "/" + init->pszTopic);
        if (std::strcmp(init->pszAppName, "QLTEST") == 0)
            WinDdeRespond((HWND)(uintptr_t)mp1, hwnd, "QLTEST", init->pszTopic, nullptr);
        return nullptr;
    }
    case WM_DDE_REQUEST: {
        auto *d = (PDDESTRUCT)mp2;
        std::string item = DDES_PSZITEMNAME(d);
        g_server.events.push_back("request " + item);
        std::string answer = item;
        // toupper is defined only for values of an unsigned char, so a char that may be negative
        // is converted first.
        for (char &c : answer) c = (char)std::toupper((unsigned char)c);
        // The size includes the terminating zero, which the client takes off again.
        PDDESTRUCT reply = PmDdeAllocBlock(item.c_str(), answer.c_str(), (ULONG)answer.size() + 1, DDEFMT_TEXT,
                                           DDE_FRESPONSE);
        WinDdePostMsg((HWND)(uintptr_t)mp1, hwnd, WM_DDE_DATA, reply, DDEPM_RETRY);
        // The receiver of a posted block frees it. The item name was copied above, so nothing
        // still points into the block; the reply in turn is freed by the client.
        DosFreeMem(d);
        return nullptr;
    }
    case WM_DDE_TERMINATE:
        g_server.events.push_back("terminate");
        // Only the server answers a terminate. If the client did so as well, the two would go on
        // answering each other.
        WinDdePostMsg((HWND)(uintptr_t)mp1, hwnd, WM_DDE_TERMINATE, nullptr, 0);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_DDE_INITIATEACK: {
        auto *init = (PDDEINIT)mp2;
        g_client.events.push_back(std::string("ack ") + init->pszAppName + "/" + init->pszTopic);
        g_client.partner = (HWND)(uintptr_t)mp1;
        return (MRESULT)TRUE;
    }
    case WM_DDE_DATA: {
        auto *d = (PDDESTRUCT)mp2;
        // cbData counts the zero at the end, so the text is one shorter. The test for 0 keeps the
        // unsigned subtraction from wrapping to a huge length.
        g_client.data.assign((const char *)DDES_PABDATA(d), d->cbData ? d->cbData - 1 : 0);
        g_client.events.push_back(std::string("data ") + DDES_PSZITEMNAME(d));
        DosFreeMem(d);
        return nullptr;
    }
    case WM_DDE_TERMINATE:
        g_client.events.push_back("terminate");
        return nullptr;
    }
    (void)hwnd;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Dde : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        // The logs outlive a test, so each one starts with fresh ones, set before the client
        // window exists.
        g_client = Log{};
        g_server = Log{};
        WinRegisterClass(hab_, "DdeServer", ServerProc, 0, 0);
        WinRegisterClass(hab_, "DdeClient", ClientProc, 0, 0);
        client_ = WinCreateWindow(HWND_DESKTOP, "DdeClient", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
    }
    void TearDown() override {
        WinDestroyWindow(client_);
        ControlTest::TearDown();
    }
    HWND client_ = 0;
};

}  // namespace

TEST_F(Dde, InitiateRequestAndTerminateBetweenTwoWindows) {
    HWND server = WinCreateWindow(HWND_OBJECT, "DdeServer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 2, nullptr, nullptr);
    // No messages are pumped between this call and the checks, so the acknowledgement can only
    // have come during the call itself.
    ASSERT_TRUE(WinDdeInitiate(client_, "QLTEST", "WWW_OpenURL", nullptr));
    // The acknowledgement came in before the call returned.
    ASSERT_EQ(g_client.partner, server);
    EXPECT_EQ(g_client.events, (std::vector<std::string>{"ack QLTEST/WWW_OpenURL"}));
    // A request with the item name "%s,,-1" of a URL; the server answers with data.
    PDDESTRUCT req = PmDdeAllocBlock("http://example.org/,,-1", nullptr, 0, DDEFMT_TEXT, 1);
    ASSERT_NE(req, nullptr);
    // Both messages are posted before the loop runs. The server takes them in order, so its data
    // is on the way to the client before its terminate.
    ASSERT_TRUE(WinDdePostMsg(server, client_, WM_DDE_REQUEST, req, 0));
    ASSERT_TRUE(WinDdePostMsg(server, client_, WM_DDE_TERMINATE, nullptr, 0));
    Watchdog dog(20, "dde exchange");
    // Three events are the acknowledgement, the data and the terminate, so the indexes 1 and 2
    // below exist once the loop ends.
    PumpUntil([] { return g_client.events.size() >= 3; });
    EXPECT_EQ(g_server.events, (std::vector<std::string>{"initiate QLTEST/WWW_OpenURL", "request http://example.org/,,-1",
                                                         "terminate"}));
    EXPECT_EQ(g_client.events[1], "data http://example.org/,,-1");
    EXPECT_EQ(g_client.data, "HTTP://EXAMPLE.ORG/,,-1");
    EXPECT_EQ(g_client.events[2], "terminate");
    WinDestroyWindow(server);
}

TEST_F(Dde, NobodyAnswersAnUnknownApplication) {
    HWND server = WinCreateWindow(HWND_OBJECT, "DdeServer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 2, nullptr, nullptr);
    // The call succeeds although nobody acknowledges; whether there is a partner shows only in the
    // acknowledgements received.
    EXPECT_TRUE(WinDdeInitiate(client_, "NETSCAPE", "WWW_Activate", nullptr));
    EXPECT_EQ(g_client.partner, 0u);
    EXPECT_EQ(g_server.events, (std::vector<std::string>{"initiate NETSCAPE/WWW_Activate"}));
    // A stale client is refused; so are a gone receiver and a block whose offsets leave it.
    WinDestroyWindow(server);
    EXPECT_FALSE(WinDdeInitiate(server, "QLTEST", "x", nullptr));
    PDDESTRUCT d = PmDdeAllocBlock("item", "x", 1, DDEFMT_TEXT, 0);
    // With DDEPM_NOFREE the block stays the caller's when the post fails, so it can be changed and
    // used again below and is freed once at the end.
    EXPECT_FALSE(WinDdePostMsg(server, client_, WM_DDE_REQUEST, d, DDEPM_NOFREE));
    // Offset 4 lies within the 12-byte header, where no item name can be. Both windows in the next
    // post exist, so the block is the only ground for refusing it.
    d->offszItemName = 4;
    EXPECT_FALSE(WinDdePostMsg(client_, client_, WM_DDE_REQUEST, d, DDEPM_NOFREE));
    DosFreeMem(d);
}

TEST_F(Dde, AServerOnAnotherThreadAcknowledgesBeforeInitiateReturns) {
    Watchdog dog(20, "dde across threads");
    HWND server = 0;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false, stop = false;
    std::thread t([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        // Created on this thread, because a window's messages are handled by the thread that made
        // it.
        HWND s = WinCreateWindow(HWND_OBJECT, "DdeServer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 2, nullptr, nullptr);
        {
            std::lock_guard lk(m);
            server = s;
            ready = true;
        }
        cv.notify_all();
        QMSG q;
        while (!stop && WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
        WinDestroyWindow(s);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    {
        std::unique_lock lk(m);
        // Waits for the window to exist; the initiate below would otherwise have no server to
        // find.
        cv.wait(lk, [&] { return ready; });
    }
    ASSERT_TRUE(WinDdeInitiate(client_, "QLTEST", "WWW_Activate", nullptr));
    EXPECT_EQ(g_client.partner, server);
    stop = true;
    // The server's loop sleeps in WinGetMsg until a message comes. This one carries nothing and
    // only makes the call return, so that the loop looks at its condition again.
    WinPostMsg(server, WM_NULL, nullptr, nullptr);
    t.join();
}

TEST(DdeBlock, HeaderNameAndDataSitAtTheirOffsets) {
    PDDESTRUCT d = PmDdeAllocBlock("-1,0", "abc", 3, DDEFMT_TEXT, 1);
    ASSERT_NE(d, nullptr);
    const BYTE *b = (const BYTE *)d;
    // Low byte first: 3 bytes of data, status 1, format 1, the name at offset 12 and the data at
    // 17. The name starts right after the header, and "-1,0" with its zero takes 5 bytes, so 12 +
    // 5 = 17.
    const BYTE header[12] = {3, 0, 0, 0, 1, 0, 1, 0, 12, 0, 17, 0};
    EXPECT_EQ(std::memcmp(b, header, 12), 0);
    // Eight bytes, the name with its zero and then the data, with no gap between them and no zero
    // added to the data.
    EXPECT_EQ(std::memcmp(b + 12, "-1,0\0abc", 8), 0);
    DosFreeMem(d);
}

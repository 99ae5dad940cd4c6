// The send-message proxy thread delivers a synchronous send, from the window's own thread and
// from a worker without a message queue.
#include <gtest/gtest.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <atomic>
#include <thread>

#include "browser/browser.h"
#include "support/winfixture.h"

namespace {

class SendProxy : public WinTest {};

std::atomic<TID> g_handlerThread{0};
MRESULT EchoProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 5) {
        PTIB tib;
        PPIB pib;
        DosGetInfoBlocks(&tib, &pib);
        g_handlerThread = tib->tib_ptib2->tib2_ultid;
        return MRFROMLONG(LONGFROMMP(mp1) + LONGFROMMP(mp2));
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(SendProxy, ProxyThreadDeliversASynchronousSend) {
    ASSERT_NE(InitQLSendMsgThread(), (TID)-1);
    ASSERT_TRUE(WinRegisterClass(hab_, "Echo", EchoProc, 0, 0));
    HWND echo = WinCreateWindow(HWND_OBJECT, "Echo", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    // From the window's own thread: the proxy's send comes back while this thread waits.
    EXPECT_EQ(LONGFROMMR(SendMsgViaThread(echo, WM_USER + 5, MPFROMLONG(40), MPFROMLONG(2))), 42);
    PTIB tib;
    PPIB pib;
    DosGetInfoBlocks(&tib, &pib);
    EXPECT_EQ(g_handlerThread.load(), tib->tib_ptib2->tib2_ultid);
    // From a worker without a queue, while this thread runs its message loop.
    std::atomic<LONG> fromWorker{0};
    std::thread worker([&] {
        fromWorker = LONGFROMMR(SendMsgViaThread(echo, WM_USER + 5, MPFROMLONG(1), MPFROMLONG(2)));
        WinPostQueueMsg(hmq_, WM_QUIT, 0, 0);
    });
    QMSG qmsg;
    while (WinGetMsg(hab_, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab_, &qmsg);
    worker.join();
    EXPECT_EQ(fromWorker.load(), 3);
    WinDestroyWindow(echo);
}

}  // namespace

// The send-message proxy: a thread with its own message queue that sends a window message on
// behalf of a caller and hands back the result. One request at a time, under the proxy mutex.
#include <pm/kernel.h>

#include "browser/browser.h"
#include "dynalloc/mutex.h"
#include "log/log.h"

namespace {

HMTX g_proxyMutex = NULLHANDLE;
HEV g_requestPosted = NULLHANDLE;
HEV g_replyPosted = NULLHANDLE;
struct {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
} g_request;
MRESULT g_result = 0;

void SendMsgThread(void *) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    for (;;) {
        WinWaitEventSem(g_requestPosted, SEM_INDEFINITE_WAIT);
        ULONG count;
        DosResetEventSem(g_requestPosted, &count);
        g_result = WinSendMsg(g_request.hwnd, g_request.msg, g_request.mp1, g_request.mp2);
        DosPostEventSem(g_replyPosted);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

APIRET WaitEvent(HEV hev) {
    return ThreadHasMsgQueue() ? WinWaitEventSem(hev, SEM_INDEFINITE_WAIT) : DosWaitEventSem(hev, SEM_INDEFINITE_WAIT);
}

} // namespace

extern "C" TID InitQLSendMsgThread(void) {
    DosCreateMutexSem(nullptr, &g_proxyMutex, 0, FALSE);
    DosCreateEventSem(nullptr, &g_requestPosted, 0, FALSE);
    DosCreateEventSem(nullptr, &g_replyPosted, 0, FALSE);
    return StartThread(16000, SendMsgThread, nullptr);
}

extern "C" MRESULT SendMsgViaThread(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (MutexRequestTimeout(g_proxyMutex, SEM_INDEFINITE_WAIT, __FILE__, __LINE__) != NO_ERROR) {
        LogOut(LOG_ERROR, "[PROXY] The send-message proxy is not running");
        return 0;
    }
    g_request.hwnd = hwnd;
    g_request.msg = msg;
    g_request.mp1 = mp1;
    g_request.mp2 = mp2;
    DosPostEventSem(g_requestPosted);
    // A caller with a queue keeps handling sent messages: the target may be one of its windows.
    WaitEvent(g_replyPosted);
    ULONG count;
    DosResetEventSem(g_replyPosted, &count);
    MRESULT result = g_result;
    MutexRelease(g_proxyMutex, __FILE__, __LINE__);
    return result;
}

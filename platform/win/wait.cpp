// The window-system waits: kernel waits that stay alertable, so that a thread with a message
// queue keeps handling messages sent to it by other threads while it waits.
#include <pm/win.h>

#include "../kernel/kwait.h"

extern "C" APIRET WinRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
    return pmkern::RequestMutexAlertable(hmtx, ulTimeout);
}

extern "C" APIRET WinWaitEventSem(HEV hev, ULONG ulTimeout) {
    return pmkern::WaitEventAlertable(hev, ulTimeout);
}

extern "C" APIRET WinWaitMuxWaitSem(HMUX hmux, ULONG ulTimeout, PULONG pulUser) {
    return pmkern::WaitMuxWaitAlertable(hmux, ulTimeout, pulUser);
}

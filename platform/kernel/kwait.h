/* Alertable kernel waits, internal to the platform layer. The window system uses them to build
 * WinRequestMutexSem, WinWaitEventSem and WinWaitMuxWaitSem: a thread that owns a message queue
 * registers a service routine; while it waits alertably, AlertThread (called when a message is
 * sent to it) wakes the wait, the routine runs on the waiting thread with no kernel lock held,
 * and the wait resumes for the time that remains. */
#ifndef PLATFORM_KERNEL_KWAIT_H
#define PLATFORM_KERNEL_KWAIT_H

#include <pm/os2def.h>

namespace pmkern {

using AlertService = void (*)();

/* For the calling thread; nullptr clears it. */
void SetThreadAlertService(AlertService fn);
/* Marks the thread alerted and wakes an alertable wait it is in. The mark stays until the
 * thread's next alertable wait (or ServiceAlerts) consumes it, so no alert is lost. */
void AlertThread(TID tid);
/* Runs the calling thread's service routine if it has been alerted. */
void ServiceAlerts();

APIRET RequestMutexAlertable(HMTX hmtx, ULONG timeout);
APIRET WaitEventAlertable(HEV hev, ULONG timeout);
APIRET WaitMuxWaitAlertable(HMUX hmux, ULONG timeout, PULONG pulUser);

/* Threads asleep in a wait on a mutex or event semaphore (a mux wait counts on each of its
 * events); 0 for a bad handle. Tests use it to know that a waiter has gone to sleep. */
ULONG SemWaiters(LHANDLE hsem);

/* The calling thread's id as the kernel layer numbers threads (small, never 0). */
TID CurrentTid();

}  // namespace pmkern

#endif

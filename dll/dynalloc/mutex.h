/* Mutex wrappers that carry the caller's source file and line, the thread starter and the
 * exception handler of worker threads. A thread's second MutexRequest of a mutex it already
 * owns returns 0 and must not be released: only the outermost holder releases. */
#ifndef QUILLET_MUTEX_H
#define QUILLET_MUTEX_H

#include <pm/kernel.h>
#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

ULONG MutexRequest(HMTX hmtx, const char *file, int line);
APIRET MutexRequestTimeout(HMTX hmtx, ULONG timeout, const char *file, int line);
ULONG MutexRelease(HMTX hmtx, const char *file, int line);
/* Runs hook on the releasing thread after each MutexRelease of hmtx that leaves the thread not
 * owning it any more (the outermost release). One mutex of the program may have a hook; null
 * removes it. */
void MutexSetReleaseHook(HMTX hmtx, void (*hook)(void));
/* For the main thread: dispatches its messages (one at a time, or rests 1 ms) until the mutex is
 * free. 1 when taken, 0 when the caller already owns it or the request failed. A WM_QUIT taken
 * from the queue meanwhile ends the process. */
ULONG MutexRequestDispatching(HWND hwnd, HMTX hmtx);

/* Threads of the system: the priority class every new thread gets (PRTYC_REGULAR or
 * PRTYC_IDLETIME), and the starter. Returns the thread id, or (TID)-1. */
extern ULONG ThreadPriorityClass;
TID StartThread(ULONG stackSize, PFNTHREAD proc, void *arg);

ULONG MyTermHandler(PEXCEPTIONREPORTRECORD report, PEXCEPTIONREGISTRATIONRECORD reg,
                    PCONTEXTRECORD context, PVOID dispatcher);

/* Semaphore monitor (waiting-semaphore list). Slots 1 to 254; 255 means no slot. */
ULONG SemMonitorAddWaiter(HMTX hmtx, const char *file, int line);
void SemMonitorRemoveWaiter(ULONG slot);
/* Opens the monitor (dialog 55, modeless, owned by the control panel's client window). */
void SemMonitorOpen(void);
MRESULT SemMonitorDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The monitor's own mutex: created by OpenDebugPipe, or at first use. */
HMTX SemMonitorMutex(void);

/* True when the calling thread owns a message queue (it then waits with the window system's
 * waits so that messages sent to its windows keep flowing). */
BOOL ThreadHasMsgQueue(void);

#ifdef __cplusplus
}
#endif

#define MUTEX_REQUEST(h) MutexRequest((h), __FILE__, __LINE__)
#define MUTEX_RELEASE(h) MutexRelease((h), __FILE__, __LINE__)

#endif

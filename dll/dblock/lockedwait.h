/* LockedWait's one step of the "Header data is locked" dialog: try the mutex once. */
#ifndef QUILLET_LOCKEDWAIT_H
#define QUILLET_LOCKEDWAIT_H

#include <pm/kernel.h>

extern "C" {
/* 1: the caller owns the mutex now; 0: still busy; -1: the request failed (logged). */
int LockedWaitPoll(HMTX mutex);
/* Timer ticks from start to now (0 if now is earlier), right across a wrap of the low word. */
unsigned long long LockedWaitElapsed(const QWORD *start, const QWORD *now);
/* Takes and dispatches one waiting message of the calling thread: 0 none, 1 dispatched, -1 it
 * was WM_QUIT. */
int LockedWaitPump(void);
/* Ends a mouse capture in progress and runs the modal dialog 50 "Header data is locked" owned by
 * owner, which polls the mutex every 100 ms: 1 when the caller owns it, 0 when the user
 * cancelled (or the request failed). */
ULONG RunLockedWaitDialog(HWND owner, const char *groupName, const char *operation, HMTX mutex);
}

#define LOCKED_WAIT_OWNERS 255

#endif

/* LockedWait's one step of the "Header data is locked" dialog: try the mutex once. */
#ifndef QUILLET_LOCKEDWAIT_H
#define QUILLET_LOCKEDWAIT_H

#include <pm/os2def.h>

extern "C" {
/* 1: the caller owns the mutex now; 0: still busy; -1: the request failed (logged). */
int LockedWaitPoll(HMTX mutex);
}

#define LOCKED_WAIT_OWNERS 255

#endif

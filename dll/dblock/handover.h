/* Hand-over locks: a busy flag with a first-in first-out ring of waiting callers' events.
 * Releasing passes the lock straight to the oldest waiter, so waiters are served in the order
 * they asked and the flag never drops between two holders. Used for the global filters, the
 * group list and the subscription tree. */
#ifndef QUILLET_HANDOVER_H
#define QUILLET_HANDOVER_H

#include <pm/os2def.h>

#define HANDOVER_RING 255

typedef struct _HandOverLock {
    HMTX guard;   /* makes each test-and-set and ring change atomic */
    ULONG busy;
    ULONG loaded; /* the guarded file has been read in this run */
    HEV ring[HANDOVER_RING];
    ULONG writePos;
    ULONG readPos;
} HandOverLock;

extern "C" {

int HandOverInit(HandOverLock *lock);
void HandOverDestroy(HandOverLock *lock);
/* 1: the caller holds the lock now. 0: busy; with eventOut, a new reset event is queued for the
 * caller, who waits on it, then owns the lock and closes the event. When the ring is full the
 * call is refused (logged) and *eventOut is 0: nothing was queued. */
ULONG HandOverTry(HandOverLock *lock, HEV *eventOut);
void HandOverRelease(HandOverLock *lock);
/* Takes the lock, waiting for the hand-over when it is busy. Returns 1 when the lock was free
 * at once (the caller may have to load what it guards), 2 when it was handed over. */
ULONG HandOverWait(HandOverLock *lock);
/* Waits on a queued event (window-system wait on a thread with a message queue) and closes it. */
void HandOverWaitEvent(HEV event);

}

#endif

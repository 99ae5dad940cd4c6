/* The hand-over lock shared by the global filters, the group list and the subscription tree. */
#include "dblock/handover.h"
#include "dynalloc/mutex.h"
#include "log/log.h"

#include <pm/kernel.h>
#include <pm/win.h>

// Grants a lock to one holder at a time and queues an event for a caller that finds it taken.
// HandOverTry adds events at writePos and HandOverRelease removes them at readPos; equal positions
// mean that nobody waits. The guard mutex covers these short steps but not the wait itself. The
// lock must start out zeroed, because an existing guard is kept and reused.
extern "C" int HandOverInit(HandOverLock *l)
{
    l->busy = 0;
    l->loaded = 0;
    l->writePos = l->readPos = 0;
    if (!l->guard && DosCreateMutexSem(nullptr, &l->guard, 0, FALSE) != NO_ERROR) {
        LogOut(LOG_ERROR, "[DBLOCK] Error creating a hand-over lock semaphore");
        l->guard = NULLHANDLE;
        return 0;
    }
    return 1;
}

extern "C" void HandOverDestroy(HandOverLock *l)
{
    if (l->guard)
        DosCloseMutexSem(l->guard);
    l->guard = NULLHANDLE;
    l->busy = 0;
    l->loaded = 0;
    l->writePos = l->readPos = 0;
}

extern "C" ULONG HandOverTry(HandOverLock *l, HEV *eventOut)
{
    if (eventOut)
        *eventOut = NULLHANDLE;
    if (!l->guard)
        return 0;
    ULONG took = MutexRequest(l->guard, __FILE__, __LINE__);
    ULONG result = 0;
    if (!l->busy) {
        l->busy = 1;
        result = 1;
    } else if (eventOut) {
        ULONG next = (l->writePos + 1) % HANDOVER_RING;
        HEV ev = NULLHANDLE;
        // One slot stays unused, since a full ring would otherwise look empty: with readPos 0 and
        // writePos 254, next is 0 and the caller is refused.
        if (next == l->readPos) {
            LogOut(LOG_ERROR, "[DBLOCK] Too many threads waiting for a lock (%d)", HANDOVER_RING - 1);
        } else if (DosCreateEventSem(nullptr, &ev, 0, FALSE) != NO_ERROR) {
            LogOut(LOG_ERROR, "[DBLOCK] Error creating a waiting event");
        } else {
            l->ring[l->writePos] = ev;
            l->writePos = next;
            *eventOut = ev;
        }
    }
    if (took)
        MutexRelease(l->guard, __FILE__, __LINE__);
    return result;
}

extern "C" void HandOverRelease(HandOverLock *l)
{
    if (!l->guard)
        return;
    ULONG took = MutexRequest(l->guard, __FILE__, __LINE__);
    if (l->readPos == l->writePos) {
        l->busy = 0;
    } else {
        // A post that comes before the waiter has begun to wait is not lost, because the event
        // stays posted.
        HEV ev = l->ring[l->readPos];
        l->readPos = (l->readPos + 1) % HANDOVER_RING;
        DosPostEventSem(ev); /* the lock stays busy: it belongs to that waiter now */
    }
    if (took)
        MutexRelease(l->guard, __FILE__, __LINE__);
}

extern "C" void HandOverWaitEvent(HEV ev)
{
    if (ThreadHasMsgQueue())
        WinWaitEventSem(ev, SEM_INDEFINITE_WAIT);
    else
        DosWaitEventSem(ev, SEM_INDEFINITE_WAIT);
    DosCloseEventSem(ev);
}

extern "C" ULONG HandOverWait(HandOverLock *l)
{
    for (;;) {
        HEV ev = NULLHANDLE;
        if (HandOverTry(l, &ev))
            return 1;
        if (ev) {
            HandOverWaitEvent(ev);
            return 2;
        }
        // Without a guard no retry can succeed, so 0 says that the lock is not held.
        if (!l->guard)
            return 0;
        DosSleep(10); /* ring full: ask again shortly */
    }
}

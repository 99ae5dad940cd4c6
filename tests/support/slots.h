// The task manager's connection slots as a test looks at them while connections run: the flags
// and the count of open connections are read atomically (the connections change them without
// the task manager's mutex), everything else under that mutex.
#ifndef TESTS_SUPPORT_SLOTS_H
#define TESTS_SUPPORT_SLOTS_H

#include "pcsmgr/pcsmgrint.h"

// f's result, computed while the test holds the task manager's mutex.
template <typename F>
auto UnderTaskManager(F &&f)
{
    PcsLock lock;
    return f();
}

// The number of connections open.
inline LONG OpenConnections()
{
    return __atomic_load_n(&QueryProcessManagerState()->openConnections, __ATOMIC_ACQUIRE);
}

// Nothing queued on the server (of the kind, -1: of any kind) and no connection serving a task or
// still connecting.
inline bool TaskManagerIdle(LONG server, LONG kind = -1)
{
    PcsLock lock;
    ProcessManagerState *state = QueryProcessManagerState();
    for (LONG k = 0; k < TASK_KINDS; ++k)
        if ((kind == -1 || kind == k) && state->head[server][k])
            return false;
    for (const ConnectionSlot &slot : state->slots)
        if (SlotInUse(&slot) && (slot.current || (FlagBits(&slot.flags) & CONN_CONNECTING)))
            return false;
    return true;
}

// Asks every connection to end (under the mutex: a connection that ends frees its slot under it).
inline void KillAllConnections()
{
    PcsLock lock;
    for (ConnectionSlot &slot : QueryProcessManagerState()->slots)
        if (SlotInUse(&slot))
            KillConnection(&slot);
}

#endif

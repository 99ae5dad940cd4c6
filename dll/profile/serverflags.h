/* A server slot's flags (SERVER_DEFINED) as the settings notebook changes them on the main thread
 * while connections, workers and the task manager read them: read and written atomically. The
 * word opens the record, and the table is aligned for it (settings.cpp). */
#ifndef QUILLET_SERVERFLAGS_H
#define QUILLET_SERVERFLAGS_H

#include <cstddef>

#include "profile/settings.h"

static_assert(offsetof(ServerRecord, flags) == 0 && sizeof(ServerRecord) % sizeof(ULONG) == 0);

/* s must be a slot index. */
inline ULONG QueryServerFlags(LONG s) { return __atomic_load_n((const ULONG *)(const void *)&Servers[s], __ATOMIC_ACQUIRE); }
inline void SetServerFlags(LONG s, ULONG flags) { __atomic_store_n((ULONG *)(void *)&Servers[s], flags, __ATOMIC_RELEASE); }

/* The rest of a record is written under the task manager's mutex: the settings notebook's store
 * on the main thread, a news connection's new-groups clock. A thread other than the main thread
 * reads those fields from a copy taken under the mutex (and the main thread does so where a
 * connection may be writing the clock). s must be a slot index. */
ServerRecord QueryServerRecord(LONG s);
void SetServerNewGroupsClock(LONG s, const StoredTime &when);

#endif

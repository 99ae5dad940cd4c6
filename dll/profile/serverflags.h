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

#endif

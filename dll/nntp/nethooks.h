/* What the network clients need of the task manager and the windows that host them. Until the
 * real functions land, weak stand-ins (nethooks_pending.cpp) log and fail. */
#ifndef QUILLET_NETHOOKS_H
#define QUILLET_NETHOOKS_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Takes a server offline and sets the offline latch; true only when the latch was clear, so that
 * only the first failing connection shows its box. The caller clears the latch after the box. */
BOOL SetServerOffline(ULONG server);
/* Clears the offline latch after a box shown under it. */
void ClearServerErrorLatch(void);

#ifdef __cplusplus
}
#endif

#endif

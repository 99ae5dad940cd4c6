/* The task manager as the status panels see it: the number of connection slots in use (flag
 * 0x10 among the 50 ConnectionSlot records), ending the connections of a server (-1: all,
 * asking first when confirm is 1) and bringing a server online (-1: all). */
#ifndef QUILLET_CONTROLS_PANELHOOKS_H
#define QUILLET_CONTROLS_PANELHOOKS_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

LONG QueryConnectionsInUse(void);
ULONG TerminateConnections(LONG server, LONG confirm);
ULONG GoOnline(LONG server);

#ifdef __cplusplus
}
#endif

#endif

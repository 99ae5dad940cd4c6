/* The network start-up of the library, called once by the host before the task manager starts,
 * and its end at exit: what the network code and the control panel share is made here. */
#ifndef QUILLET_TCPIP_H
#define QUILLET_TCPIP_H

#include <pm/os2def.h>

extern "C" {

void InitTCPIP(void);
void DeInitTCPIP(void);
/* The lock the control panel takes while it rebuilds the subscription tree (its animation timer
 * only tries it). Made by InitTCPIP, or on first use. */
HMTX SubscriptionTreeMutex(void);

}

#endif

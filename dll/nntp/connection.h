/* The threads of a news connection: StartServerConnection takes a connection slot of the task
 * manager and starts the connect thread, which opens the socket, reads the greeting, logs in
 * when the server wants it at once and makes the slot ready; the same thread then serves the
 * slot as its worker: it takes tasks with GetNextTask, runs each through the news dialogue and
 * hands it back (done: FinishTask, then ProcessMgrReady; failed: back to the head of its queue
 * with RequeueTask, and the connection ends). */
#ifndef QUILLET_NNTPCONNECTION_H
#define QUILLET_NNTPCONNECTION_H

#include <pm/os2def.h>

#include "pcsmgr/pcsmgr.h"

extern "C" {

/* What the connect thread gets: its slot, the rows of the tasks it was opened for (or null)
 * and the server's host. Released by the thread. */
typedef struct _ConnectRequest {
    ConnectionSlot *slot;
    struct _TreeItem **rows;
    LONG count;
    CHAR host[512];
    USHORT port;
} ConnectRequest;

ULONG StartServerConnection(LONG server, struct _TreeItem **ownList, LONG count, LONG kind);
void NntpConnectThread(void *request);
/* Serves a connected slot until it is killed, its own list is done or the connection fails;
 * then frees the slot. */
void NntpWorkerThread(ConnectionSlot *slot, struct NntpSession *session);

}

#endif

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

/* What the connect thread gets: its slot, the ids of the tasks it was opened for (or null; see
 * FindTaskById) and the server's host. Released by the thread. */
typedef struct _ConnectRequest {
    ConnectionSlot *slot;
    ULONG *tasks;
    LONG count;
    CHAR host[512];
} ConnectRequest;

ULONG StartServerConnection(LONG server, struct _TreeItem **ownList, LONG count, LONG kind);
void NntpConnectThread(void *request);
/* Opens the TCP connection of a news slot whose network session (slot->session, an NntpSession)
 * is set up: to the host (a name or an address) at the server's port, with the connect's
 * progress ("Looking up address...", "Attempting to connect...") in the state of the slot and the
 * Status of the pseudo-task's queue row. On failure the server goes offline, the first failure
 * shows its box (no DNS entry, or the connect's socket error) and the control panel's status line
 * says why; the socket is closed. 1 when connected, 0 otherwise. Exported. */
int ConnectToServer(ConnectionSlot *slot, const char *host, TaskRecord *pseudoTask);
/* Serves a connected slot until it is killed, its own list is done or the connection fails;
 * then frees the slot. */
void NntpWorkerThread(ConnectionSlot *slot, struct NntpSession *session);
/* For a connection's worker whose channel refused a command of the task (NET_FAIL_REFUSED): the
 * task ends failed, not requeued (it would be refused again on every try; a post or mail keeps
 * its file and queue entry), and a box says why. */
void RefusedCommandEndsTask(ConnectionSlot *slot, TaskRecord *task);

}

#endif

/* The thread of the mail connection: StartSmtpConnection takes a slot of the mail server and
 * starts the connect thread, which connects to the mail host of the settings, says HELO, makes
 * the slot ready and then serves it: each mail task taken with GetNextTask is sent and handed
 * back (filed: FinishTask, then ProcessMgrReady; failed: back to the head of the mail queue and
 * the connection ends). */
#ifndef QUILLET_SMTPCONN_H
#define QUILLET_SMTPCONN_H

#include <pm/os2def.h>

#include "pcsmgr/pcsmgr.h"

extern "C" {

typedef struct _MailConnectRequest {
    ConnectionSlot *slot;
    CHAR host[512];
    USHORT port;
} MailConnectRequest;

ULONG StartSmtpConnection(void);
void SmtpConnectThread(void *request);
void SmtpWorkerThread(ConnectionSlot *slot, struct SmtpSession *session);

}

#endif

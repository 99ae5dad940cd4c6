// The mail connection's thread, between the task manager's slot of the mail server and the mail
// dialogue.
#include "smtp/smtpconn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "nntp/connection.h"
#include "nntp/servererror.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/settings.h"
#include "resid.h"
#include "smtp/smtp.h"

#include <pm/win.h>

extern "C" ULONG StartSmtpConnection(void)
{
    ProcessManagerState *state = QueryProcessManagerState();
    // The settings notebook's Mail page stores the host and port under the task manager's mutex.
    CHAR host[sizeof Globals.mailHost];
    USHORT port = 25;
    if (state) {
        ULONG got = state->mutex ? MUTEX_REQUEST(state->mutex) : 0;
        CopyText(host, sizeof host, Globals.mailHost);
        port = Globals.mailPort;
        if (got)
            MUTEX_RELEASE(state->mutex);
    }
    if (!state || !host[0]) {
        LogOut(LOG_ERROR, "(SMTP) No mail host is set up; no mail connection is opened.");
        return 0;
    }
    auto *request = static_cast<MailConnectRequest *>(calloc(1, sizeof(MailConnectRequest)));
    ConnectionSlot *slot = request ? AllocConnectionSlot(state, MAIL_SERVER_SLOT, KIND_MAIL) : nullptr;
    if (!slot) {
        free(request);
        return 0;
    }
    request->slot = slot;
    CopyText(request->host, sizeof request->host, host);
    request->port = port ? port : 25;
    TID tid = StartConnectionThread(slot, SmtpConnectThread, request);
    if (tid == (TID)-1) {
        LogOut(LOG_ERROR, "(SMTP) The connect thread could not be started");
        free(request);
        return 0;
    }
    return (ULONG)tid;
}

extern "C" void SmtpConnectThread(void *arg)
{
    auto *request = static_cast<MailConnectRequest *>(arg);
    ConnectionSlot *slot = request->slot;
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    char text[600];
    std::snprintf(text, sizeof text, "Connecting to %s (SMTP Connection)", request->host);
    AddConnectingTask(slot, ConnectionThreadId(slot), text);
    RefreshTaskStatus();

    auto *session = new (std::nothrow) SmtpSession();
    bool ok = session && SmtpSessionInit(session);
    if (ok) {
        session->connection = slot;
        session->net.flags = &slot->flags;
        ok = NetConnect(&session->net, request->host, request->port, NET_DEFAULT_TIMEOUT);
        if (!ok && session->net.failure == NET_FAIL_ENDED) {
            // Ended while connecting (the user went offline, the program is closing): no error.
            LogOut(LOG_INFO, "(SMTP) Connecting to [%s] was ended.", request->host);
        } else if (!ok) {
            bool lookup = session->net.failure == NET_FAIL_LOOKUP;
            LogOut(LOG_ERROR, lookup ? "(SMTP) Unable find address for [%s]." : "(SMTP) Unable to connect to [%s].",
                   request->host);
            if (SetServerOffline(MAIL_SERVER_SLOT)) {
                ReportError(NULLHANDLE, "Unable to connect", lookup ? STR_MAIL_DNS_FAILED : STR_MAIL_CONNECT);
                ClearServerErrorLatch();
            }
        }
    }
    if (ok) {
        LogOut(LOG_INFO, "(SMTP) Connected to [%s].", request->host);
        SetSlotState(slot, CSTATE_GREETING);
        SetTaskRowStatus(slot->current, "Saying HELO...");
        ok = SmtpHello(session); // a refused HELO fails the connection at once
    }
    free(request);
    if (!ok) {
        // The server dropped the connection or never answered (restarted, overloaded, the wrong
        // port): as when it drops it in the middle of a mail, the mail server goes offline and the
        // user is asked whether to reconnect. Ended silently, the queued mail would wait for good.
        const bool lost = session && ((FlagBits(&slot->flags) & CONN_LOST) || session->net.failure == NET_FAIL_TIMEOUT);
        if (session) {
            SmtpSessionClose(session); // the socket is closed on every path
            delete session;
        }
        FreeConnectionSlot(slot);
        RefreshTaskStatus();
        if (lost)
            AskReconnectAfterLoss(MAIL_SERVER_SLOT);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        ConnectionThreadEnded();
        return;
    }
    AddConnectionRow(slot, "Idle", "SMTP Activities");
    slot->session = session;
    ProcessMgrReady(slot, 0);
    SmtpWorkerThread(slot, session);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    ConnectionThreadEnded();
}

extern "C" void SmtpWorkerThread(ConnectionSlot *slot, SmtpSession *session)
{
    ProcessManagerState *state = slot->owner;
    for (;;) {
        if (FlagBits(&slot->flags) & CONN_KILL)
            break;
        TaskRecord *task = GetNextTask(slot);
        if (!task)
            break;
        UpdateActivityCounts(state, MAIL_SERVER_SLOT); // GetNextTask made it the slot's current task
        SetSlotState(slot, CSTATE_IDLE);
        NetTaskStarted(&session->net);
        BOOL done = FALSE;
        if (task->command == CMD_MAIL && task->param && task->paramSize >= MAIL_TASK_PARAM_SIZE) {
            SetTaskRowStatus(task, "Sending MAIL command...");
            session->connection = slot;
            session->progress = static_cast<MailProgress *>(task->work);
            done = SmtpStartMail(session, static_cast<const BYTE *>(task->param)) && SmtpRunTask(session);
            session->progress = nullptr; // the task's record goes with it
            if (session->refused)
                SetFlagBits(&task->flags, TASK_STOPPED); // done, but kept in POST.DAT
        } else {
            LogOut(LOG_ERROR, "(SMTP) Task %ld is not served by the mail connection.", (long)task->command);
        }
        SetSlotState(slot, CSTATE_IDLE);
        // Killed from outside (its connection ended without the mail failing or being stopped):
        // the task ends with it. Otherwise it goes back to the head of the mail queue.
        bool killed = !done && (FlagBits(&slot->flags) & CONN_KILL) && !(FlagBits(&task->flags) & TASK_STOPPED) &&
                      session->net.failure == NET_OK && session->errorCode == 0 && task->command == CMD_MAIL;
        if (done || killed) {
            // The mail's own record is read before the task's resources go.
            FinishTask(task);
            ProcessMgrReady(slot, 1);
            if (killed)
                break;
            continue;
        }
        if (session->net.failure == NET_FAIL_REFUSED) {
            RefusedCommandEndsTask(slot, task);
            break;
        }
        SetFlagBits(&task->flags, TASK_STOPPED);
        FinishTask(task);
        RequeueTask(state, task); /* takes it off the slot too */
        RefreshTaskStatus();
        break;
    }
    // A mail server that said nothing for too long: a new mail connection takes over.
    bool renew = session->net.failure == NET_FAIL_TIMEOUT;
    const bool lost = (FlagBits(&slot->flags) & CONN_LOST) != 0;
    if (renew)
        ShowServerTimedOut();
    SmtpSessionClose(session);
    delete session;
    slot->session = nullptr;
    FreeConnectionSlot(slot);
    RecheckGroupTaskStates();
    RefreshTaskStatus();
    if (lost)
        AskReconnectAfterLoss(MAIL_SERVER_SLOT); // the mail went back to its queue
    else if (renew && QueryServerOnline(MAIL_SERVER_SLOT) == 1)
        StartSmtpConnection();
}

// The connect and worker threads of a news connection, between the task manager's slots and the
// news dialogue.
#include "nntp/connection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dblock/storehooks.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "nntp/maxheaders.h"
#include "nntp/servererror.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/serverflags.h"
#include "profile/settings.h"
#include "resid.h"

#include <pm/win.h>

namespace {

const char *KindName(LONG kind)
{
    switch (kind) {
    case KIND_BINARY: return "Binary Activities";
    case KIND_ARTICLE: return "Article Activities";
    case KIND_MISC: return "Miscellaneous Activities";
    case KIND_POST: return "Post Activities";
    default: return "";
    }
}

// The first field of a task's parameter for the dialogue: the group key of a header task.
const char *TaskKey(const TaskRecord *task)
{
    switch (task->command) {
    case CMD_ALL_HEADERS:
    case CMD_NEW_HEADERS:
    case CMD_CATCH_UP:
    case CMD_ALL_BODIES:
        return task->param ? static_cast<const char *>(task->param) : "";
    default:
        return "";
    }
}

// The task is back in its queue, at the head, or (done, or killed by the user) handed back and
// its record freed. The task's own results are read (FinishTask) before its resources go.
void HandBack(ConnectionSlot *slot, TaskRecord *task, bool done)
{
    if (done) {
        FinishTask(task);
        ProcessMgrReady(slot, 1);
        return;
    }
    ProcessManagerState *state = slot->owner;
    SetFlagBits(&task->flags, TASK_STOPPED);
    FinishTask(task);
    RequeueTask(state, task); /* takes it off the slot too */
    RefreshTaskStatus();
}

}  // namespace

extern "C" void RefusedCommandEndsTask(ConnectionSlot *slot, TaskRecord *task)
{
    char description[300] = "";
    if (task->command == CMD_POST || task->command == CMD_MAIL)
        std::snprintf(description, sizeof description, " (\"%.255s\")",
                      static_cast<const char *>(task->param) + (task->command == CMD_POST ? POST_PARAM_SUBJECT
                                                                                         : MAIL_PARAM_SUBJECT));
    else if (const char *key = TaskKey(task); key[0])
        std::snprintf(description, sizeof description, " (%.255s)", key + 1);
    LogOut(LOG_ERROR, "[%s] Task %ld ended: a command of it holds a line break and was not sent.",
           task->command == CMD_MAIL ? "SMTP" : "NNTP", (long)task->command);
    SetFlagBits(&task->flags, TASK_STOPPED); // a post or mail keeps its file and its queue entry
    HandBack(slot, task, true);
    ShowErrorBox("A task for server \"%s\"%s could not be carried out: one of its commands holds a line "
                 "break or a NUL character and was not sent.",
                 slot->server >= 0 && slot->server < MAX_SERVERS ? QueryServerRecord(slot->server).name : "", description);
}

extern "C" ULONG StartServerConnection(LONG server, struct _TreeItem **ownList, LONG count, LONG kind)
{
    ProcessManagerState *state = QueryProcessManagerState();
    if (server < 0 || server >= MAIL_SERVER_SLOT || !(QueryServerFlags(server) & SERVER_DEFINED) || !state ||
        kind < 0 || kind >= TASK_KINDS || kind == KIND_MAIL) {
        free(ownList);
        return 0;
    }
    // The rows name their tasks now; the connection keeps the tasks' ids, which outlive a row
    // whose address a later row may take.
    ULONG *tasks = nullptr;
    LONG taskCount = 0;
    if (ownList) {
        tasks = static_cast<ULONG *>(calloc(count > 0 ? (size_t)count : 1, sizeof(ULONG)));
        bool any = false;
        HMTX m = state->mutex;
        ULONG got = m ? MUTEX_REQUEST(m) : 0;
        for (LONG i = 0; tasks && i < count; ++i) {
            ConnectionSlot *running = nullptr;
            TaskRecord *task = FindTaskByTreeItem(state, ownList[i], &running);
            if (task && task->server == server) {
                tasks[taskCount++] = task->id;
                any = any || !running;
            }
        }
        if (got)
            MUTEX_RELEASE(m);
        free(ownList);
        if (!any) {
            free(tasks);
            return 0;
        }
    }
    auto *request = static_cast<ConnectRequest *>(calloc(1, sizeof(ConnectRequest)));
    ConnectionSlot *slot = request ? AllocConnectionSlot(state, server, kind) : nullptr;
    if (!slot) {
        free(request);
        free(tasks);
        return 0;
    }
    request->slot = slot;
    request->tasks = tasks;
    request->count = taskCount;
    std::snprintf(request->host, sizeof request->host, "%s", QueryServerRecord(server).host);
    TID tid = StartConnectionThread(slot, NntpConnectThread, request);
    if (tid == (TID)-1) {
        LogOut(LOG_ERROR, "[NNTP] The connect thread could not be started");
        free(request->tasks);
        free(request);
        return 0;
    }
    return (ULONG)tid;
}

namespace {

// The connect's progress on the slot and in the pseudo-task's row, for the time of one connect.
struct ConnectProgress {
    ConnectionSlot *slot;
    TaskRecord *task;
};

void ShowConnectProgress(NetChannel *ch, ULONG state, const char *text)
{
    auto *p = static_cast<ConnectProgress *>(ch->owner);
    SetSlotState(p->slot, (LONG)state);
    SetTaskRowStatus(p->task, text);
    RefreshTaskStatus();
}

}  // namespace

extern "C" int ConnectToServer(ConnectionSlot *slot, const char *host, TaskRecord *pseudoTask)
{
    auto *session = slot ? static_cast<NntpSession *>(slot->session) : nullptr;
    if (!session || !host || slot->server < 0 || slot->server >= MAIL_SERVER_SLOT)
        return 0;
    NetChannel *ch = &session->net;
    ConnectProgress progress{slot, pseudoTask};
    ch->progress = ShowConnectProgress;
    ch->owner = &progress;
    const USHORT serverPort = QueryServerRecord(slot->server).port;
    const USHORT port = serverPort ? serverPort : 119;
    const BOOL connected = NetConnect(ch, host, port, NET_DEFAULT_TIMEOUT);
    ch->progress = nullptr;
    ch->owner = nullptr;
    if (connected)
        return 1;
    if (ch->failure == NET_FAIL_ENDED) {
        // Ended by its owner while connecting (the user went offline, the program is closing):
        // not a failure of the server.
        LogOut(LOG_INFO, "(NNTP) Connecting to [%s] was ended.", host);
        return 0;
    }
    const bool noAddress = ch->failure == NET_FAIL_LOOKUP;
    if (SetServerOffline(slot->server)) {
        ShowServerError((ULONG)slot->server, "N/A", noAddress ? STR_NEWS_DNS_FAILED : STR_CONNECT_FAILED,
                        (ULONG)ch->failureErrno, 0, nullptr);
        ClearServerErrorLatch();
    }
    char status[600];
    if (noAddress)
        std::snprintf(status, sizeof status, "Failed to connect to server (DNS lookup failed)");
    else
        std::snprintf(status, sizeof status, "Failed to connect to server %s", host);
    SetControlPanelStatus(status);
    return 0;
}

extern "C" void NntpConnectThread(void *arg)
{
    auto *request = static_cast<ConnectRequest *>(arg);
    ConnectionSlot *slot = request->slot;
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    TID self = ConnectionThreadId(slot);
    LogOut(LOG_DEBUG1, "[NNTP] Connect thread %d created", (int)self);
    char text[600];
    std::snprintf(text, sizeof text, "Connecting to %s (%s)", request->host, KindName(slot->kind));
    AddConnectingTask(slot, self, text);
    RefreshTaskStatus();

    auto *session = new (std::nothrow) NntpSession();
    bool ok = session && NntpSessionInit(session, (ULONG)slot->server);
    if (ok) {
        session->connection = slot;
        session->askHeaders = AskMaxHeaders;
        session->net.flags = &slot->flags;
        slot->session = session;
        LogOut(LOG_DEBUG1, "[NNTP] Thread %d connecting to server", (int)self);
        ok = ConnectToServer(slot, request->host, slot->current) == 1;
    }
    char greeting[NET_LINE_MAX + 1] = "";
    if (ok) {
        SetSlotState(slot, CSTATE_GREETING);
        SetTaskRowStatus(slot->current, "Connected.  Waiting for reply...");
        ok = ReadServerLine(&session->net, greeting);
        LogOut(LOG_INFO, "(NNTP) NNTP Server login message was [%s]", greeting);
    }
    // Only a greeting of 200 or 201 lets the dialogue (and the password) go on; any other takes
    // the server offline: 502 with its own text, the rest with the server's line.
    if (ok && std::strncmp(greeting, "200", 3) != 0 && std::strncmp(greeting, "201", 3) != 0) {
        LogOut(LOG_ERROR, "(NNTP) The news server refused the connection [%s].", greeting);
        if (SetServerOffline(slot->server)) {
            if (std::strncmp(greeting, "502", 3) == 0)
                ShowServerError((ULONG)slot->server, "N/A", STR_ACCESS_DENIED, 0, 0, nullptr);
            else
                ShowServerError((ULONG)slot->server, "N/A", STR_SERVER_ERROR, 0, 0, greeting);
            ClearServerErrorLatch();
        }
        ok = false;
    }
    if (ok && !QueryServerRecord(slot->server).authOnRequest && session->user[0])
        ok = NntpAuthenticate(&session->net, session->user, session->password);
    if (!ok) {
        LogOut(LOG_WARNING, "[NNTP] Connect thread %d failed to connect", (int)self);
        // The server closed the connection before or at its greeting (restarted, overloaded), or
        // never greeted: a lost connection, as in the middle of a task (a connection ended from
        // here is not). Without the question the server would stay online with its queued work
        // and no connection to serve it.
        const bool lost = (FlagBits(&slot->flags) & CONN_LOST) ||
                          (session && session->net.failure == NET_FAIL_TIMEOUT);
        const LONG server = slot->server;
        slot->session = nullptr;
        if (session) {
            NntpSessionClose(session); // the socket is closed on every path
            delete session;
        }
        free(request->tasks);
        free(request);
        LogOut(LOG_DEBUG1, "[CONNSTAT] Freeing connection %p (error connecting)", (void *)slot);
        FreeConnectionSlot(slot);
        RefreshTaskStatus();
        if (lost)
            AskReconnectAfterLoss(server);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        ConnectionThreadEnded();
        return;
    }
    AddConnectionRow(slot, "Idle", KindName(slot->kind));
    if (request->tasks) {
        slot->ownList = request->tasks;
        slot->ownCount = request->count;
        slot->ownPosition = 0;
        SetFlagBits(&slot->flags, CONN_OWN_LIST);
    }
    free(request);
    ProcessMgrReady(slot, 0); // removes the connect pseudo-task and lets the worker find work
    LogOut(LOG_DEBUG1, "[NNTP] Connection thread %d finished sucessfuly", (int)self);
    NntpWorkerThread(slot, session);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    ConnectionThreadEnded();
}

extern "C" void NntpWorkerThread(ConnectionSlot *slot, NntpSession *session)
{
    LONG server = slot->server, kind = slot->kind;
    bool renew = false;
    for (;;) {
        if (FlagBits(&slot->flags) & CONN_KILL)
            break;
        TaskRecord *task = GetNextTask(slot);
        if (!task)
            break;
        UpdateActivityCounts(slot->owner, server); // GetNextTask made it the slot's current task
        SetSlotState(slot, CSTATE_IDLE);
        session->task = task;
        NetTaskStarted(&session->net); // the server's time to answer counts from now, not from the last data
        BOOL sent = NntpStartTask(session, task->command, TaskKey(task), task->param, (ULONG)task->paramSize);
        RecheckGroupTaskStates();
        BOOL done = sent && NntpRunTask(session);
        SetSlotState(slot, CSTATE_IDLE);
        if (done)
            ServerConnectionServed(server); // the server works: lost connections count from 0 again
        if (done && !(FlagBits(&slot->flags) & CONN_KILL)) {
            HandBack(slot, task, true);
            continue;
        }
        if (done) {
            HandBack(slot, task, true);
            break;
        }
        if (session->errorLine[0])
            LogOut(LOG_WARNING, "[NNTP] Task %ld failed: %s", (long)task->command, session->errorLine);
        if (session->net.failure == NET_FAIL_REFUSED) {
            // A command of the task cannot be sent (a line break in a value): it would be refused
            // again on every try, so the task ends here, failed, instead of going back to its queue.
            RefusedCommandEndsTask(slot, task);
            break;
        }
        // Killed from outside (its connection ended without the task failing or being stopped):
        // the task ends with it. Otherwise it goes back to its queue.
        bool killed = (FlagBits(&slot->flags) & CONN_KILL) && !(FlagBits(&task->flags) & TASK_STOPPED) && sent &&
                      session->net.failure == NET_OK && !session->errorLine[0];
        HandBack(slot, task, killed);
        renew = session->reconnect && NntpMayReconnect((ULONG)server);
        break;
    }
    ULONG flags = FlagBits(&slot->flags);
    NntpSessionClose(session);
    delete session;
    slot->session = nullptr;
    FreeConnectionSlot(slot);
    RecheckGroupTaskStates();
    RefreshTaskStatus();
    if (flags & CONN_LOST) {
        AskReconnectAfterLoss(server);
    } else if (renew && QueryServerOnline(server) == 1) {
        StartServerConnection(server, nullptr, 0, kind);
    }
}

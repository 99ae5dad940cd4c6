// The news dialogue: first commands, reply dispatch, the header tasks' GROUP / XOVER / XHDR
// sequence with its count rules, the login asked for with 480 (once per command), and the
// errors that end a task. No QUIT and no MODE READER: the socket is simply closed.
#include "nntp/session.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dblock/groupindex.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "nntp/articles.h"
#include "nntp/grouplist.h"
#include "nntp/servererror.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "postq/postqueue.h"
#include "profile/serverflags.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "resid.h"

namespace {

std::atomic<ULONG> g_timeouts503[MAX_SERVERS];

void Done(NntpSession *s) {
    s->done = TRUE;
    s->state = NS_WAIT;
    if (s->net.server < MAX_SERVERS) g_timeouts503[s->net.server] = 0;
}

void Failed(NntpSession *s, const char *line) {
    s->failed = TRUE;
    s->state = NS_WAIT;
    std::snprintf(s->errorLine, sizeof s->errorLine, "%s", line);
    NetSetFlags(&s->net, NETF_ABORT);
}

// The connection's state as the task manager's texts read it.
void MirrorState(NntpSession *s, LONG state) {
    if (s->connection) SetSlotState(static_cast<ConnectionSlot *>(s->connection), state);
}

void FreeProgress(TaskWork *w) { std::free(w); }

// The counters of a header or group-list task, handed to the task (which frees them).
void AttachProgress(NntpSession *s) {
    if (!s->task) return;
    auto *w = static_cast<TaskWork *>(std::calloc(1, sizeof(TaskWork)));
    if (w) {
        w->release = FreeProgress;
        w->requested = -1;
    }
    AttachTaskWork(s->task, w); // the old one, if any, is released
    s->progress = w;
}

const char *GroupName(const NntpSession *s) { return s->groupKey[0] ? s->groupKey + 1 : ""; }

bool IsPostTask(LONG c) { return c == CMD_POST || c == CMD_CANCEL; }

// The text that labels a post's error box: the post's subject or the cancel's From; "N/A" for
// tasks that have none.
void SecondText(const NntpSession *s, char *out, size_t size) {
    if (IsPostTask(s->command)) GetText(s->param, 255, 255, out, size);
    else std::snprintf(out, size, "N/A");
}

bool IsHeaderTask(LONG c) { return c == CMD_ALL_HEADERS || c == CMD_NEW_HEADERS; }

// The message file of the current post task (its name checked against the queue's own form).
bool PostFilePath(const NntpSession *s, char *path, size_t size) {
    char file[256];
    GetText(s->param, 0, 255, file, sizeof file);
    return IsStoreFileName(file, POST_FILE_EXT) &&
           StoreJoinPath(path, size, StoreDirectory(Globals.postQueueDir), file);
}

// A damaged message file is never offered to the server: its task ends without taking it out of
// the post queue (it is handed on again at the next start), and the user is told.
bool RefuseDamagedPost(NntpSession *s) {
    char file[256], subject[256];
    GetText(s->param, 0, 255, file, sizeof file);
    GetText(s->param, 255, 255, subject, sizeof subject);
    if (!RefuseDamagedQueuedMessage(file, subject, GetI32(s->param, 512), "(NNTP)")) return false;
    if (s->task) s->task->flags |= TASK_STOPPED; // done, but kept in POST.DAT
    Done(s);
    return true;
}

// The server refuses a post because it already holds an article with its Message-ID: INN says
// "441 435 Duplicate", others "441 Duplicate message-ID" or a bare 435.
bool IsDuplicateRefusal(int code, const char *line) {
    if (code == 435) return true;
    const char *text = line[0] && line[1] && line[2] ? line + 3 : "";
    while (*text == ' ') ++text;
    return std::strncmp(text, "435", 3) == 0 || strcasestr(text, "duplicate") != nullptr;
}

// A post of ours refused as a duplicate was accepted before (its 240 was lost with the
// connection): it is filed as sent, with one note to the user. Only a message that carries its
// own Message-ID can be told apart from someone else's article this way.
bool FileDuplicateAsSent(NntpSession *s, int code, const char *line) {
    char path[STORE_PATH_MAX], messageId[256] = "", subject[256];
    if (s->command != CMD_POST || s->state != 340 || !IsDuplicateRefusal(code, line) ||
        !PostFilePath(s, path, sizeof path) || !FindHeaderValue(path, "Message-ID: ", messageId, sizeof messageId) ||
        !messageId[0])
        return false;
    GetText(s->param, 255, 255, subject, sizeof subject);
    LogOut(LOG_WARNING, "(NNTP) The server already holds %s [%s]; the post is filed as sent.", messageId, line);
    StoreSentPost(s->connection, GetI32(s->param, 512));
    char note[768];
    std::snprintf(note, sizeof note,
                  "The news server already holds the message \"%s\" %s: it was posted before, when the "
                  "server's confirmation was lost. It is filed as sent.",
                  subject, messageId);
    MessageBox(hdlQueryClient(), note, MB_OK | MB_INFORMATION | MB_MOVEABLE);
    Done(s);
    return true;
}

void Merge(NntpSession *s) {
    ULONG ok = s->command == CMD_ALL_HEADERS ? MergeAllHeaders(s->headers) : MergeNewHeaders(s->headers);
    if (ok) Done(s);
    else Failed(s, "merge failed");
}

// An error reply, or a reply that does not answer the command sent: a server error; the task
// fails.
void ServerErrorReply(NntpSession *s, int code, const char *line) {
    LogOut(LOG_ERROR, "(NNTP) The newserver reported an error [%d][%s].", code, line);
    ShowServerError(s->net.server, "N/A", STR_SERVER_ERROR, 0, 0, line);
    Failed(s, line);
}

// The replies that begin an answer or ask for more are taken only from the command they answer:
// taken from another, a 211 to XOVER asked for XOVER again for ever, and a 224 to GROUP stored
// lines of no range asked for.
bool AnswersLastCommand(const NntpSession *s, int code) {
    static const struct {
        int code;
        const char *verb;
    } answers[] = {{211, "GROUP "}, {215, "LIST\r"}, {220, "ARTICLE "}, {221, "XHDR "},
                   {224, "XOVER "}, {231, "NEWGROUPS "}, {240, "POST\r"}, {340, "POST\r"}};
    for (const auto &a : answers)
        if (a.code == code) return std::strncmp(s->net.lastCommand, a.verb, std::strlen(a.verb)) == 0;
    return true;
}

// A GROUP reply whose numbers are not article numbers: a server error; the task ends without
// retrying and nothing is stored.
void BadGroupReply(NntpSession *s, const char *line) {
    LogOut(LOG_ERROR, "(NNTP) The newserver reported an error [%d][%s].", 211, line);
    ShowServerError(s->net.server, "N/A", STR_SERVER_ERROR, 0, 0, line);
    Done(s);
}

// A GROUP reply of an old connection that shows less of the group than the program already knows
// the server has: an article number above the reply's last was stored or reported before, or the
// group, never served to the program yet (just subscribed, perhaps just created), is shown empty.
// Such a task goes to a new connection (HandToNewConnection); TRUE then.
bool OldViewOfGroup(NntpSession *s, long long count, long long first, long long last) {
    GroupInfo info{};
    if (!QueryGroupInfo(s->groupKey, &info)) return false;
    char why[160];
    const long long known = std::max<long long>(info.last, info.high);
    if (known > last)
        std::snprintf(why, sizeof why, "the connection's view of the group ends at %lld, below the %lld known", last,
                      known);
    else if ((count == 0 || last < first || last == 0) && SubscriptionNeverServed(s->groupKey, (LONG)s->net.server))
        std::snprintf(why, sizeof why, "the connection shows the group, never served before, as empty");
    else
        return false;
    return HandToNewConnection(s, why);
}

void OnGroupReply(NntpSession *s, char *line) {
    long long count = 0, first = 0, last = 0;
    if (!ParseGroupReply(line, &count, &first, &last)) {
        BadGroupReply(s, line);
        return;
    }
    if (OldViewOfGroup(s, count, first, last)) return;
    HeaderFetch *f = s->headers;
    GroupInfo info{};
    bool known = QueryGroupInfo(s->groupKey, &info) != 0;
    HeaderLimits limits = GroupHeaderLimits(known ? &info : nullptr);
    bool newOnly = s->command == CMD_NEW_HEADERS;
    long long serverFirst = first;
    if (newOnly) f->markAtStart = f->highMark;
    HeaderRange(newOnly, f->highMark, limits, s, &first, last);
    // Every number below fits its field: the reply's are article numbers, and a first raised
    // past the high mark is above last only when nothing is fetched.
    f->highMark = f->serverLast = (LONG)last;
    f->serverFirst = (LONG)(newOnly ? serverFirst : first);
    f->requested = (LONG)(last - first + 1);
    if (s->progress) {
        SetCounter(&s->progress->received, 0);
        SetCounter(&s->progress->requested, f->requested);
    }
    if (first > last) { // nothing to fetch: the merge still runs
        Merge(s);
        return;
    }
    f->firstRequested = (LONG)first;
    f->lastRequested = (LONG)last;
    LogOut(LOG_INFO, "(NNTP) Sending \"XOVER %ld-%ld\"", (long)first, (long)last);
    SendServerCommand(&s->net, TRUE, "XOVER %ld-%ld\r\n", (long)first, (long)last);
}

void OnCatchUpReply(NntpSession *s, char *line) {
    long long count = 0, first = 0, last = 0;
    if (!ParseGroupReply(line, &count, &first, &last)) {
        BadGroupReply(s, line);
        return;
    }
    if (OldViewOfGroup(s, count, first, last)) return;
    if (CatchUpGroup(s->groupKey, (LONG)first, (LONG)last)) Done(s);
    else Failed(s, "catch-up not stored");
    RefreshTaskStatus();
}

bool NamesGroup(LONG c) { return IsHeaderTask(c) || c == CMD_CATCH_UP || c == CMD_RETRIEVE; }

void OnEndOfData(NntpSession *s) {
    if (s->command == CMD_RETRIEVE) {
        ArticleEndOfData(s);
    } else if (IsHeaderTask(s->command)) {
        if (s->headers->xrefDone) {
            Merge(s);
            return;
        }
        s->state = NS_XHDR_SENT;
        s->headers->xrefCursor = 0;
        s->headers->xrefDone = 1;
        SendServerCommand(&s->net, TRUE, "XHDR XRef %ld-%ld\r\n", (long)s->headers->firstRequested,
                          (long)s->headers->lastRequested);
    } else if (s->command == CMD_GROUP_LIST || s->command == CMD_NEW_GROUPS) {
        if (MergeGroupList(s->groups, s->net.server, s->command == CMD_NEW_GROUPS)) {
            if (s->command == CMD_NEW_GROUPS) NntpNewGroupsDone(s);
            Done(s);
        } else {
            Failed(s, "group list not merged");
        }
    }
}

void OnDataLine(NntpSession *s, char *line) {
    if (IsHeaderTask(s->command)) {
        if (s->state == NS_XREF) {
            ParseXrefLine(s->headers, line);
            LONG c = s->xrefLines++;
            if (s->progress) SetCounter(&s->progress->received, s->xrefLines);
            if ((c + 1) % 10 == 0) {
                LONG requested = s->headers->requested;
                SetConnectionStatus(s->connection, "%d%% [%d/%d] XRef's retrieved", (int)PercentOf(c + 1, requested),
                                    (int)(c + 1), (int)requested);
            }
        } else {
            ParseOverviewLine(s->headers, line);
            if (s->progress) SetCounter(&s->progress->received, s->headers->received);
        }
    } else if (s->command == CMD_GROUP_LIST || s->command == CMD_NEW_GROUPS) {
        ParseListLine(s->groups, line);
        if (s->progress) SetCounter(&s->progress->received, (LONG)s->groups->names.size());
    } else if (s->command == CMD_RETRIEVE) {
        ArticleDataLine(s, line);
    }
}

} // namespace

HeaderLimits GroupHeaderLimits(const GroupInfo *info) {
    HeaderLimits l{0, 0};
    if (info && !info->otherUseDefaults) {
        l.askAbove = info->promptIfOver ? info->promptCount : 0;
        l.atMost = info->limitHeaders ? info->limitCount : 0;
    } else {
        l.askAbove = Globals.promptOverOn ? (LONG)Globals.promptOverCount : 0;
        l.atMost = Globals.limitOn ? (LONG)Globals.limitCount : 0;
    }
    return l;
}

BOOL ParseGroupReply(const char *line, long long *count, long long *first, long long *last) {
    long long *out[3] = {count, first, last};
    const char *p = line;
    while (*p >= '0' && *p <= '9') ++p; // the reply code
    for (long long *n : out) {
        if (*p != ' ' && *p != '\t') return FALSE;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p < '0' || *p > '9') return FALSE;
        long long v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + (*p - '0');
            if (v > ARTICLE_NUMBER_MAX) return FALSE;
        }
        *n = v;
    }
    return *p == '\0' || *p == ' ' || *p == '\t';
}

void HeaderRange(BOOL newOnly, long long highMark, const HeaderLimits &limits, NntpSession *s, long long *first,
                 long long last) {
    if (newOnly && *first <= highMark) *first = highMark + 1;
    // The numbers in the range, the first one included.
    long long available = last - *first + 1;
    if (limits.askAbove > 0 && available > limits.askAbove && s && s->askHeaders) {
        LONG offered = available > ARTICLE_NUMBER_MAX ? (LONG)ARTICLE_NUMBER_MAX : (LONG)available;
        LONG r = s->askHeaders(offered, limits.askAbove, s->groupKey);
        if (r > 0 && r < available) *first = last - r + 1;
    } else if (limits.atMost > 0 && last - *first > limits.atMost) {
        *first = last - limits.atMost + 1;
    }
    // One retrieval keeps at most FetchHeaderLimit headers, the newest: only their numbers are
    // asked for, so the older ones are skipped on purpose rather than fetched and thrown away.
    if (last - *first + 1 > FetchHeaderLimit) *first = last - FetchHeaderLimit + 1;
}

BOOL HandToNewConnection(NntpSession *s, const char *why) {
    if (s->tasksStarted <= 1) return FALSE;
    const char *group = GroupName(s);
    if (!group[0] && s->article && s->article->request && s->article->request->groupKey[0])
        group = s->article->request->groupKey + 1; // a retrieval names its group in its request
    LogOut(LOG_INFO, "(NNTP) Group [%s]: %s; the task goes to a new connection.", group, why);
    std::snprintf(s->errorLine, sizeof s->errorLine, "%s", why);
    s->failed = TRUE;
    s->reconnect = TRUE;
    return TRUE;
}

BOOL NntpMayReconnect(ULONG server) { return server < MAX_SERVERS && g_timeouts503[server] < NNTP_503_LIMIT; }

BOOL NntpSessionInit(NntpSession *s, ULONG server) {
    InstallMimeOwnerHooks();
    *s = NntpSession();
    if (!NetChannelInit(&s->net, server)) return FALSE;
    if (server < MAX_SERVERS) {
        const ServerRecord record = QueryServerRecord((LONG)server);
        std::snprintf(s->user, sizeof s->user, "%s", record.user);
        std::snprintf(s->password, sizeof s->password, "%s", record.password);
    }
    return TRUE;
}

static void ReleaseWork(NntpSession *s) {
    if (s->headers) FreeHeaderFetch(s->headers);
    if (s->groups) FreeGroupListFetch(s->groups);
    s->headers = nullptr;
    s->groups = nullptr;
    if (s->ownsArticle) FreeArticleFetch(s->article);
    s->article = nullptr; // a task's own work area ends with the task
    s->ownsArticle = FALSE;
}

void NntpSessionClose(NntpSession *s) {
    ReleaseWork(s);
    NetChannelClose(&s->net);
}

BOOL NntpStartTask(NntpSession *s, LONG command, const char *key, const void *param, ULONG size) {
    ReleaseWork(s);
    ++s->tasksStarted;
    s->command = command;
    s->done = s->failed = s->reconnect = FALSE;
    s->loginsForCommand = 0;
    s->strayLineTold = FALSE;
    s->xrefLines = 0;
    s->errorLine[0] = '\0';
    s->lastShownTotal = s->lastShownItem = s->lastShownPercent = -1;
    s->progress = nullptr;
    std::snprintf(s->groupKey, sizeof s->groupKey, "%s", key ? key : "");
    s->state = NS_WAIT;
    switch (command) {
    case CMD_ALL_HEADERS:
    case CMD_NEW_HEADERS: {
        s->headers = NewHeaderFetch(s->groupKey);
        s->headers->charset = nullptr;
        if (command == CMD_NEW_HEADERS) {
            GroupInfo info{};
            s->headers->highMark = QueryGroupInfo(s->groupKey, &info) ? info.last : 0;
            s->headers->mergeAsArriving = TRUE;
        }
        AttachProgress(s);
        MirrorState(s, command == CMD_ALL_HEADERS ? CSTATE_GROUP_ALL : CSTATE_GROUP_NEW);
        SetConnectionStatus(s->connection, "Sending GROUP command");
        // A group name with a line break would carry a second command: refused by the sender.
        return SendServerCommand(&s->net, TRUE, "GROUP %s\r\n", GroupName(s));
    }
    case CMD_CATCH_UP: {
        s->headers = NewHeaderFetch(s->groupKey);
        GroupInfo info{};
        s->headers->highMark = QueryGroupInfo(s->groupKey, &info) ? info.last : 0;
        AttachProgress(s);
        MirrorState(s, CSTATE_GROUP_NEW);
        SetConnectionStatus(s->connection, "Sending GROUP command");
        return SendServerCommand(&s->net, TRUE, "GROUP %s\r\n", GroupName(s));
    }
    case CMD_ALL_BODIES:
        // Carried out here: one retrieval queued per article without a body.
        QueueAllBodies(s->groupKey);
        Done(s);
        return TRUE;
    case CMD_RETRIEVE:
        return ArticleStartTask(s, static_cast<const ArticleRequest *>(param));
    case CMD_POST:
    case CMD_CANCEL:
        std::memset(s->param, 0, sizeof s->param);
        if (param) std::memcpy(s->param, param, size < sizeof s->param ? size : sizeof s->param);
        s->postSize = -1;
        s->postSent = 0;
        if (command == CMD_POST && s->task && s->task->work) {
            auto *p = static_cast<PostProgress *>(s->task->work);
            SetCounter(&p->size, -1);
            SetCounter(&p->sent, 0);
        }
        if (command == CMD_POST && RefuseDamagedPost(s)) return TRUE;
        SetConnectionStatus(s->connection, "Sending post command...");
        return SendServerCommand(&s->net, TRUE, "POST\r\n");
    case CMD_GROUP_LIST:
        s->groups = NewGroupListFetch();
        AttachProgress(s);
        return SendServerCommand(&s->net, TRUE, "LIST\r\n");
    case CMD_NEW_GROUPS:
        s->groups = NewGroupListFetch();
        AttachProgress(s);
        return SendNewGroups(s);
    default:
        LogOut(LOG_ERROR, "(NNTP) Task %ld is not served by this connection.", (long)command);
        s->failed = TRUE;
        return FALSE;
    }
}

void HandleServerLine(NntpSession *s, char *line) {
    bool dataState = s->state == NS_LIST || s->state == NS_ARTICLE || s->state == NS_OVERVIEW ||
                     s->state == NS_NEWGROUPS || s->state == NS_XREF;
    if (dataState && s->net.continued) {
        // The rest of a line longer than a line may be: not a line of its own. It comes in as
        // many pieces as it is long; the log hears of it once. An article keeps it in its copy
        // as received.
        if (s->state == NS_ARTICLE && s->command == CMD_RETRIEVE) ArticleDataRest(s, line);
        if (!s->restLeftOut) LogOut(LOG_WARNING, "(NNTP) The rest of an over-long line was left out.");
        s->restLeftOut = TRUE;
        return;
    }
    s->restLeftOut = FALSE;
    if (line[0] != '.' && dataState) {
        OnDataLine(s, line);
        return;
    }
    if (line[0] >= '0' && line[0] <= '9') {
        int code = std::atoi(line);
        if (!AnswersLastCommand(s, code)) {
            ServerErrorReply(s, code, line);
            return;
        }
        switch (code) {
        case 211:
            if (IsHeaderTask(s->command)) OnGroupReply(s, line);
            else if (s->command == CMD_RETRIEVE) ArticleOnGroupReply(s, line);
            else if (s->command == CMD_CATCH_UP) OnCatchUpReply(s, line);
            return;
        case 215: s->state = NS_LIST; return;
        case 240:
            // A post is posted only once its text was sent: a 240 to the POST command itself
            // would file as sent a post the server never had.
            if (s->command == CMD_POST && s->state != 340) {
                ServerErrorReply(s, code, line);
                return;
            }
            if (s->command == CMD_POST) {
                LONG slot = GetI32(s->param, 512);
                StoreSentPost(s->connection, slot);
            }
            if (IsPostTask(s->command)) Done(s);
            return;
        case 340:
            if (s->command == CMD_POST) {
                s->state = 340;
                SendPostFile(s);
            } else if (s->command == CMD_CANCEL) {
                SendCancelArticle(s);
            }
            return;
        case 440:
        case 441: {
            if (FileDuplicateAsSent(s, code, line)) return;
            char second[256];
            SecondText(s, second, sizeof second);
            if (code == 441) {
                ShowServerError(s->net.server, second, STR_POST_FAILED, 0, 1, line[3] ? line + 4 : "");
                LogOut(LOG_ERROR, "(NNTP) A posting failed with the error [%s].", line);
            } else {
                ShowServerError(s->net.server, second, STR_POSTING_NOT_ALLOWED, 0, 1, nullptr);
            }
            Failed(s, line);
            return;
        }
        case 220: s->state = NS_ARTICLE; return;
        case 221:
            s->state = IsHeaderTask(s->command) ? NS_XREF : 221;
            s->xrefLines = 0;
            if (s->progress) SetCounter(&s->progress->received, 0);
            if (IsHeaderTask(s->command)) RefreshTaskStatus();
            return;
        case 224:
            s->state = NS_OVERVIEW;
            if (IsHeaderTask(s->command)) SetConnectionStatus(s->connection, "Waiting for data");
            return;
        case 231: s->state = NS_NEWGROUPS; return;
        case 411: {
            // An old connection may not see a group created since it first looked: a new one is asked.
            if (NamesGroup(s->command) && HandToNewConnection(s, "the connection does not see the group")) return;
            LogOut(LOG_WARNING, "(NNTP) Group [%s] does not exist on server \"%s\".", GroupName(s),
                   s->net.server < MAX_SERVERS ? QueryServerRecord((LONG)s->net.server).name : "");
            // A subscription that never had anything from the server (a name typed by hand that the
            // server does not carry) does not stay as if the group existed: the box says it goes.
            const bool forget = s->command != CMD_RETRIEVE && NamesGroup(s->command) &&
                                SubscriptionNeverServed(s->groupKey, (LONG)s->net.server);
            ShowServerError(s->net.server, NamesGroup(s->command) ? GroupName(s) : "Not implemented yet",
                            forget ? STR_NO_SUCH_GROUP_REMOVED : STR_NO_SUCH_GROUP, 0, 0, nullptr);
            if (forget) ForgetMissingSubscription(s->groupKey, (LONG)s->net.server);
            Done(s); // a missing group is not retried
            return;
        }
        case 423:
        case 430:
            LogOut(LOG_WARNING, "(NNTP) Bad article number message from server [%s].", line + 3);
            if (IsHeaderTask(s->command)) OnEndOfData(s);
            else if (s->command == CMD_RETRIEVE) ArticleUnavailable(s);
            return;
        case 480:
            // The login once per command: a server that asks again after it ends the task.
            if (s->loginsForCommand++ == 0 && NntpAuthenticate(&s->net, s->user, s->password)) {
                SendServerCommand(&s->net, FALSE, "%s", s->net.lastCommand);
            } else if (!NetAborted(&s->net) || s->net.failure == NET_FAIL_AUTH) {
                LogOut(LOG_ERROR, "(NNTP) The server asks for a login again after it was given [%s].", line);
                Failed(s, line);
            }
            return;
        case 503: {
            ULONG n = s->net.server < MAX_SERVERS ? ++g_timeouts503[s->net.server] : NNTP_503_LIMIT;
            LogOut(LOG_WARNING, "(NNTP) News server timed out. [%s]", line);
            ShowServerTimedOut();
            Failed(s, line);
            s->reconnect = n < NNTP_503_LIMIT;
            if (!s->reconnect)
                LogOut(LOG_ERROR, "(NNTP) The server timed out %u times in a row; no new connection is opened.",
                       (unsigned)n);
            return;
        }
        default:
            if (code == 435 && FileDuplicateAsSent(s, code, line)) return;
            if (code > 400) ServerErrorReply(s, code, line);
            return;
        }
    }
    if (!dataState) {
        // Outside an answer only replies count: the rest of an answer that went on past a "."
        // taken for its end is no part of the next one (it became the next article's body).
        if (!s->strayLineTold)
            LogOut(LOG_WARNING, "(NNTP) A line that answers no command was left out [%.60s].", line);
        s->strayLineTold = TRUE;
        return;
    }
    if (std::strcmp(line, ".") == 0) {
        OnEndOfData(s);
        return;
    }
    OnDataLine(s, line[0] == '.' && line[1] == '.' ? line + 1 : line);
}

BOOL NntpRunTask(NntpSession *s) {
    char line[NET_LINE_MAX + 1];
    while (!s->done && !s->failed) {
        if (!ReadServerLine(&s->net, line)) {
            s->failed = TRUE; // the task goes back to its queue; nothing was merged
            if (s->net.failure == NET_FAIL_TIMEOUT) {
                ShowServerTimedOut();
                s->reconnect = TRUE;
            }
            break;
        }
        HandleServerLine(s, line);
        MirrorState(s, s->state);
    }
    return s->done;
}

// After each block of a post: the bytes sent in its progress record, and the row's text when the
// whole percentage changed.
static void PostSendProgress(void *context, LONG sent) {
    auto *s = static_cast<NntpSession *>(context);
    if (s->task && s->task->command == CMD_POST && s->task->work)
        SetCounter(&static_cast<PostProgress *>(s->task->work)->sent, sent);
    LONG percent = PercentOf(sent, s->postSize);
    if (percent == s->lastShownPercent) return;
    s->lastShownPercent = percent;
    SetConnectionStatus(s->connection, "Posting... [%d%% [%dK/%dK]", (int)percent, (int)(sent / 1024),
                        (int)(s->postSize / 1024));
}

BOOL SendPostFile(NntpSession *s) {
    char file[256], subject[256], path[STORE_PATH_MAX];
    GetText(s->param, 0, 255, file, sizeof file);
    GetText(s->param, 255, 255, subject, sizeof subject);
    StoreJoinPath(path, sizeof path, StoreDirectory(Globals.postQueueDir), file);
    FILE *in = IsStoreFileName(file, POST_FILE_EXT) ? std::fopen(path, "rb") : nullptr;
    if (!in) {
        ShowServerError(s->net.server, subject, STR_FILE_NOT_FOUND, 0, 1, path);
        StoreSentPost(s->connection, GetI32(s->param, 512)); // drops the post from the queue
        NetSetFlags(&s->net, NETF_ABORT);
        s->done = TRUE;
        return FALSE;
    }
    std::fseek(in, 0, SEEK_END);
    s->postSize = (LONG)std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    PostProgress *p = s->task && s->task->command == CMD_POST ? static_cast<PostProgress *>(s->task->work) : nullptr;
    if (p) {
        SetCounter(&p->size, s->postSize);
        SetCounter(&p->sent, 0);
    }
    SetConnectionStatus(s->connection, "Posting message...");
    BOOL ok = NetSendDottedFile(&s->net, in, &s->postSent, nullptr, PostSendProgress, s);
    std::fclose(in);
    s->postSent = -1;
    if (p) SetCounter(&p->sent, -1);
    if (ok) SetConnectionStatus(s->connection, "Waiting for acknowledgement...");
    if (!ok) {
        LogOut(LOG_ERROR, "(NNTP) Socket error [%d] sending USENET article.", s->net.failureErrno);
        Failed(s, "send failed");
        return FALSE;
    }
    // The end of the article (a file that ends its last line gets an empty line before the ".").
    if (!NetSendBytes(&s->net, "\r\n.\r\n", 5)) {
        Failed(s, "send failed");
        return FALSE;
    }
    return TRUE;
}

BOOL SendCancelArticle(NntpSession *s) {
    char subject[256], from[256], messageId[256], group[256];
    GetText(s->param, 0, 255, subject, sizeof subject);
    GetText(s->param, 255, 255, from, sizeof from);
    GetText(s->param, 510, 255, messageId, sizeof messageId);
    GetText(s->param, 765, 255, group, sizeof group);
    // Every field is checked before the first line goes: a refused one must not leave half an
    // article behind.
    for (const char *field : {subject, from, messageId, group})
        if (!NetSafeValue(field, std::strlen(field))) {
            LogOut(LOG_ERROR, "(NNTP) A cancel field holds a line break; the cancel is not sent.");
            Failed(s, "cancel refused");
            return FALSE;
        }
    bool ok = SendServerCommand(&s->net, FALSE, "Newsgroups: %s\r\n", group) &&
              SendServerCommand(&s->net, FALSE, "From: %s\r\n", from) &&
              SendServerCommand(&s->net, FALSE, "Subject: %s\r\n", subject) &&
              SendServerCommand(&s->net, FALSE, "Control: cancel %s\r\n", messageId) &&
              SendServerCommand(&s->net, FALSE, "\r\n") &&
              SendServerCommand(&s->net, FALSE, "Article cancelled from Quillet/2\r\n") &&
              SendServerCommand(&s->net, FALSE, ".\r\n");
    if (!ok) Failed(s, "cancel not sent");
    return ok;
}

void SetConnectionStatus(void *connection, const char *format, ...) {
    if (!connection) return;
    char text[1025];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SetRunningTaskStatus(connection, text);
    RefreshTaskStatus();
}

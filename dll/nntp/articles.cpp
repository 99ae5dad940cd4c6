// Retrieval of chosen articles, all bodies of a group and the catch-up: the parts of the news
// dialogue that fetch or mark articles rather than headers or group lists.
#include "nntp/articles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "artwnd/crosspost.h"
#include "artwnd/multipart.h"
#include "artwnd/wndhooks.h"
#include "dblock/groupindex.h"
#include "dblock/storehooks.h"
#include "dynalloc/dynalloc.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "profile/textutil.h"

namespace {

int DecodeRequested(void *owner) {
    auto *f = static_cast<ArticleFetch *>(owner);
    return f->request && f->request->decode ? 1 : 0;
}

void AttachmentWritten(void *owner) { static_cast<ArticleFetch *>(owner)->attachmentWritten = 1; }

// Closes the article's files; the temporary file of an article not stored is deleted, and so is
// an attachment that was still being decoded.
void CloseFetchFiles(ArticleFetch *f) {
    if (f->mime.outputFile) {
        std::fclose(f->mime.outputFile);
        f->mime.outputFile = nullptr;
    }
    MimeDiscardDecodedFile(&f->mime);
    ReceivedCopyDiscard(&f->received);
    if (f->tempPath[0]) {
        std::remove(f->tempPath);
        f->tempPath[0] = '\0';
    }
}

void FinishFetch(TaskWork *w) { CloseFetchFiles(reinterpret_cast<ArticleFetch *>(w)); }

void ReleaseFetch(TaskWork *w) {
    auto *f = reinterpret_cast<ArticleFetch *>(w);
    CloseFetchFiles(f);
    std::free(f);
}

const ArticleRequestPart &Item(const ArticleFetch *f) { return f->request->parts[f->work.item]; }

// The current item's temporary file in the articles directory, opened for writing.
bool OpenItemFile(ArticleFetch *f) {
    const char *dir = StoreDirectory(Globals.articlesDir);
    if (MakeUniqueFileName(f->tempName, sizeof f->tempName, Item(f).number, dir, "TMP") == 0 ||
        !StoreJoinPath(f->tempPath, sizeof f->tempPath, dir, f->tempName)) {
        LogOut(LOG_ERROR, "(NNTP) No temporary file for article %lu in [%s].", (unsigned long)Item(f).number, dir);
        f->tempPath[0] = '\0';
        return false;
    }
    f->mime.outputFile = std::fopen(f->tempPath, "wb");
    if (!f->mime.outputFile) {
        LogOut(LOG_ERROR, "(NNTP) Cannot write the temporary file [%s].", f->tempPath);
        std::remove(f->tempPath);
        f->tempPath[0] = '\0';
        return false;
    }
    ReceivedCopyBegin(&f->received, Item(f).number); // none: the article is kept as the reader writes it
    return true;
}

void ShowStatus(void *context, const char *text) { SetConnectionStatus(context, "%s", text); }

// Locks the group, showing text on the task's row while another thread holds it.
bool LockShowing(NntpSession *s, const char *key, GroupHeaderData **d, const char *text) {
    HMTX busy = NULLHANDLE;
    *d = nullptr;
    if (LockHeaderData(d, 1, key, &busy, __LINE__, __FILE__) == 1) return true;
    if (!*d || !busy) return false;
    SetConnectionStatus(s->connection, "%s", text);
    return MutexRequestTimeout(busy, SEM_INDEFINITE_WAIT, __FILE__, __LINE__) == NO_ERROR;
}

// Asks for the current item: by number on the group's server, by Message-ID on a chosen one
// (the task is done when its header is gone).
void RequestItem(NntpSession *s) {
    ArticleFetch *f = s->article;
    const ArticleRequestPart &p = Item(f);
    if (!f->request->serverChosen) {
        SendServerCommand(&s->net, TRUE, "ARTICLE %lu\r\n", (unsigned long)p.number);
        return;
    }
    char messageId[HDR_MESSAGEID_SIZE + 1] = "";
    GroupHeaderData *d = nullptr;
    if (LockShowing(s, f->request->groupKey, &d, "Waiting for header data to unlock...")) {
        if (const ArticleHeader *h = FindHeaderByNumber(d, p.number))
            std::snprintf(messageId, sizeof messageId, "%s", HeaderMessageId(h));
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    if (!messageId[0]) {
        LogOut(LOG_WARNING, "(NNTP) Article %lu of [%s] has no stored header to ask for.", (unsigned long)p.number,
               f->request->groupKey);
        s->done = TRUE;
        s->state = NS_WAIT;
        return;
    }
    // A Message-ID with a line break would carry a second command: the sender refuses it.
    if (!SendServerCommand(&s->net, TRUE, "ARTICLE %s\r\n", messageId)) {
        s->failed = TRUE;
        std::snprintf(s->errorLine, sizeof s->errorLine, "ARTICLE not sent");
    }
}

void NotifyItem(const ArticleFetch *f, ULONG msg) {
    const ArticleRequestPart &p = Item(f);
    NotifyGroupWindows(f->request->groupKey, f->server, p.locations, p.locationsLength, msg);
}

// Hands the received article to the store, which deletes its temporary file. The name is
// forgotten here, never deleted a second time: once the store has deleted it, another connection
// may already have been given the same name for the article it is receiving. False when the
// article could not be stored.
bool StoreItem(NntpSession *s) {
    ArticleFetch *f = s->article;
    if (f->mime.outputFile) {
        std::fclose(f->mime.outputFile);
        f->mime.outputFile = nullptr;
    }
    ReceivedCopyFinish(&f->received, f->tempPath);
    RetrievedArticle a{};
    a.request = f->request;
    a.number = Item(f).number;
    a.server = f->server;
    a.tempPath = f->tempPath;
    a.attachmentWritten = f->attachmentWritten;
    a.sawEightBit = f->mime.sawEightBit ? 1 : 0;
    a.showStatus = s->connection ? ShowStatus : nullptr;
    a.context = s->connection;
    a.receivedPath = f->received.path[0] ? f->received.path : nullptr;
    bool stored = StoreRetrievedArticle(&a) != 0;
    f->tempPath[0] = '\0';
    f->received.path[0] = '\0';
    f->attachmentWritten = 0;
    f->mime.sawEightBit = 0;
    return stored;
}

// An article received but not stored: the task fails and goes back to its queue, to be fetched
// again, instead of being taken as done without its body.
void NotStored(NntpSession *s) {
    ArticleFetch *f = s->article;
    s->failed = TRUE;
    std::snprintf(s->errorLine, sizeof s->errorLine, "article %lu of [%s] was not stored",
                  (unsigned long)Item(f).number, f->request->groupKey);
    s->state = NS_WAIT;
    NetSetFlags(&s->net, NETF_ABORT);
}

} // namespace

void InstallMimeOwnerHooks(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        static const MimeOwnerHooks hooks{DecodeRequested, AttachmentWritten};
        MimeSetOwnerHooks(&hooks);
    });
}

void FreeArticleFetch(ArticleFetch *fetch) {
    if (fetch) ReleaseFetch(&fetch->work);
}

BOOL ArticleStartTask(NntpSession *s, const ArticleRequest *request) {
    if (!request || !request->parts || request->partCount <= 0) {
        LogOut(LOG_WARNING, "(NNTP) A retrieval without articles is done at once.");
        s->done = TRUE;
        return TRUE;
    }
    std::snprintf(s->groupKey, sizeof s->groupKey, "%s", request->groupKey);
    auto *f = static_cast<ArticleFetch *>(std::calloc(1, sizeof(ArticleFetch)));
    if (!f) {
        s->failed = TRUE;
        return FALSE;
    }
    f->work.release = ReleaseFetch;
    f->work.finish = FinishFetch;
    f->work.requested = -1;
    f->request = request;
    f->server = (LONG)s->net.server;
    MimeInit(&f->mime, f, request->groupKey);
    f->mime.attachmentMode = 1;
    f->mime.showPartHeaders = 1;
    s->article = f;
    // The task owns its work area from here (the task manager reads its counters and ends it);
    // without a task the session keeps it.
    if (s->task) AttachTaskWork(s->task, &f->work);
    s->ownsArticle = s->task == nullptr;
    if (!OpenItemFile(f)) {
        s->failed = TRUE;
        std::snprintf(s->errorLine, sizeof s->errorLine, "no temporary file");
        return FALSE;
    }
    BOOL sent = TRUE;
    if (!request->serverChosen)
        sent = SendServerCommand(&s->net, TRUE, "GROUP %s\r\n", request->groupKey + (request->groupKey[0] ? 1 : 0));
    else
        RequestItem(s);
    NotifyItem(f, WM_RETRIEVALSTARTED);
    return sent && !s->failed;
}

void ArticleOnGroupReply(NntpSession *s, const char *line) {
    ArticleFetch *f = s->article;
    if (!f) return;
    // An article above the last number of an old connection's view is asked for on a new
    // connection instead of being marked as gone from the server.
    long long count = 0, first = 0, last = 0;
    ULONG highest = 0;
    for (LONG i = 0; i < f->request->partCount; ++i)
        if (f->request->parts[i].number > highest) highest = f->request->parts[i].number;
    if (ParseGroupReply(line, &count, &first, &last) && (long long)highest > last) {
        char why[160];
        std::snprintf(why, sizeof why, "the connection's view of the group ends at %lld, below article %lu", last,
                      (unsigned long)highest);
        if (HandToNewConnection(s, why)) return;
    }
    SendServerCommand(&s->net, TRUE, "ARTICLE %lu\r\n", (unsigned long)Item(f).number);
}

// What arrived goes into the received copy: a line whole, a line cut by the connection piece by
// piece with the characters it left out at each cut.
static void CopyReceived(NntpSession *s, ArticleFetch *f, const char *text) {
    if (s->net.lineCut) ReceivedCopyPiece(&f->received, text, s->net.cutByte);
    else ReceivedCopyLine(&f->received, text);
}

void ArticleDataRest(NntpSession *s, const char *rest) {
    if (s->article) CopyReceived(s, s->article, rest);
}

void ArticleDataLine(NntpSession *s, const char *line) {
    ArticleFetch *f = s->article;
    if (!f) return;
    CopyReceived(s, f, line);
    char buffer[MIME_LINE_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", line);
    bool empty = line[0] == '\0';
    MimeProcessLine(&f->mime, buffer);
    if (f->inBody) {
        SetCounter(&f->work.received, f->work.received + 1);
        SetCounter(&f->work.totalReceived, f->work.totalReceived + 1);
    } else if (empty) {
        f->inBody = 1;
    }
    // The texts are written when a count reaches a multiple of 10, once per value.
    LONG total = f->work.totalReceived, itemLines = f->work.received;
    const ArticleRequest *r = f->request;
    if (total % 10 == 0 && total != s->lastShownTotal) {
        s->lastShownTotal = total;
        SetConnectionStatus(s->connection, "%d%% [%d/%d] lines decoded", (int)PercentOf(total, (LONG)r->totalLines),
                            (int)total, (int)r->totalLines);
    }
    if (r->partCount > 1 && itemLines % 10 == 0 && itemLines != s->lastShownItem && s->task) {
        s->lastShownItem = itemLines;
        LONG lines = (LONG)Item(f).lines;
        char text[128];
        std::snprintf(text, sizeof text, "%d%% [%d/%d] lines decoded", (int)PercentOf(itemLines, lines),
                      (int)itemLines, (int)lines);
        SetRequestItemStatus(s->task, f->work.item, text);
    }
}

void ArticleEndOfData(NntpSession *s) {
    ArticleFetch *f = s->article;
    if (!f) return;
    const ArticleRequest *r = f->request;
    LONG item = f->work.item;
    if (item >= r->partCount - 1) {
        MimeFinishAttachment(&f->mime);
        if (!StoreItem(s)) {
            NotStored(s);
            RefreshTaskStatus();
            return;
        }
        s->done = TRUE;
        s->state = NS_WAIT;
        RefreshTaskStatus();
        return;
    }
    if (f->mime.decodedFile) {
        // The attachment goes on in the next article.
        MimeContinuedAttachment(&f->mime);
        f->mime.continued = 1;
    }
    if (!StoreItem(s)) {
        NotStored(s);
        RefreshTaskStatus();
        return;
    }
    f->inBody = 0;
    if (r->partCount > 1 && s->task) SetRequestItemStatus(s->task, item, "Completed");
    SetCounter(&f->work.item, item + 1);
    SetCounter(&f->work.received, 0);
    s->lastShownItem = -1;
    f->mime.pastArticleHeader = 0;
    s->state = NS_WAIT;
    if (!OpenItemFile(f)) {
        s->failed = TRUE;
        std::snprintf(s->errorLine, sizeof s->errorLine, "no temporary file");
        NetSetFlags(&s->net, NETF_ABORT);
        return;
    }
    NotifyItem(f, WM_RETRIEVALSTARTED);
    RequestItem(s);
    RefreshTaskStatus();
}

void ArticleUnavailable(NntpSession *s) {
    ArticleFetch *f = s->article;
    if (!f) return;
    GroupHeaderData *d = nullptr;
    if (LockShowing(s, f->request->groupKey, &d, "Waiting for headers data to unlock...")) {
        if (ArticleHeader *h = FindHeaderByNumber(d, Item(f).number)) {
            h->flags |= HF_UNAVAILABLE;
            WriteHeaderRecord(d, h);
        }
        UnlockHeaderData(d, __LINE__, __FILE__);
        // After the unlock: the window's handlers may need the group.
        NotifyItem(f, WM_RETRIEVALDONE);
        NotifyItem(f, WM_ARTICLEUNAVAILABLE);
    }
    // The articles after it are not retrieved.
    s->done = TRUE;
    s->state = NS_WAIT;
}

// Whether the retrievals of another group store their cross-posted copies in this group: only a
// subscribed group of the server is reached (the copy of an article in any other group keeps
// waiting for a retrieval of its own).
static bool ReachedByCopies(const char *key, LONG server) {
    char found[GROUP_KEY_SIZE];
    std::snprintf(found, sizeof found, "%s", GroupKeyName(key));
    FindGroupKeyOnServer(found, sizeof found, server);
    return std::strcmp(found, key) == 0;
}

ULONG QueueAllBodies(const char *key) {
    GroupHeaderData *d = nullptr;
    if (!LockHeaderDataWait(&d, key, __LINE__, __FILE__)) return 0;
    LONG server = d->info.server;
    bool reached = ReachedByCopies(key, server);
    ULONG queued = 0;
    for (ULONG i = 0; i < d->info.headerCount; ++i) {
        const ArticleHeader *h = d->headers[i];
        if (h->flags & (HF_BODY | HF_UNAVAILABLE | HF_HIDDEN)) continue;
        // Queued already: by a retrieval of this group, or by another group's that stores its copy
        // here. A copy in a group its retrieval does not reach gets a task of its own.
        if (QueryArticleQueueState(key, server, h->number) &&
            (reached || FindTaskFor(QueryProcessManagerState(), CMD_RETRIEVE, key, (LONG)h->number, nullptr, nullptr)))
            continue;
        ArticleRequest req{};
        if (!InitArticleRequest(&req, key, "", 0, 0)) break;
        ULONG length = 0;
        BYTE *locations = BuildArticleLocations(d, h->number, &length);
        req.parts = static_cast<ArticleRequestPart *>(DynAlloc(sizeof(ArticleRequestPart)));
        if (!locations || !req.parts) {
            if (locations) DynAllocFree(locations);
            if (req.parts) DynAllocFree(req.parts);
            LogOut(LOG_ERROR, "(NNTP) Out of memory queuing the bodies of [%s].", key);
            break;
        }
        std::memset(req.parts, 0, sizeof(ArticleRequestPart));
        ULONG lines = (ULONG)(h->lines > 0 ? h->lines : 0);
        SetArticleRequestPart(req.parts, h->number, locations, length, lines, HeaderSubject(h), 0);
        req.partCount = 1;
        req.totalLines = lines;
        if (!ProcessMgrAddCommand(CMD_RETRIEVE, server, &req, sizeof req, PMA_NO_REDRAW | PMA_NO_TASK_STATE)) {
            FreeArticleRequestParts(&req);
            continue;
        }
        if (++queued % 20 == 0) {
            QueryGroupTaskState(key);
            RedrawQueueTree(server);
        }
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
    QueryGroupTaskState(key);
    RedrawQueueTree(server);
    return queued;
}

ULONG CatchUpGroup(const char *key, LONG serverFirst, LONG last) {
    GroupHeaderData *d = nullptr;
    if (!LockHeaderDataWait(&d, key, __LINE__, __FILE__)) return 0;
    for (ULONG i = 0; i < d->info.headerCount; ++i)
        d->headers[i]->flags = (d->headers[i]->flags & ~(ULONG)HF_NEW) | HF_READ;
    d->info.last = last;
    d->info.high = last;
    d->info.low = serverFirst;
    UnlockHeaderData(d, __LINE__, __FILE__);
    StartArticleThread(0, 0x85, key, nullptr);
    return 1;
}

/* Storing a retrieved article: its Xref record, and its body in every stored group that carries
 * it, so that a cross-posted article is retrieved only once. Runs on a connection worker, which
 * takes the cross-group job mutex before any group (so it never holds one group while an article
 * job holds another and waits for it) and waits for each group with a limit. */
#include "artwnd/artreq.h"
#include "artwnd/crosspost.h"
#include "artwnd/wndhooks.h"
#include "dblock/bodies.h"
#include "dblock/groupindex.h"
#include "dblock/purge.h"
#include "dblock/received.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dblock/xref.h"
#include "dynalloc/mutex.h"
#include "log/log.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

const char *const WaitingText = "Waiting for headers data to unlock...";
const size_t ArticleLineMax = 3999;

struct XrefFromArticle {
    bool found = false;  /* the article has an Xref line of at least three words */
    ULONG count = 0;     /* cross-posted groups */
    std::string text;    /* group:number pairs, names shortened */
};

bool LockGroup(GroupHeaderData **d, const char *key, const RetrievedArticle *a)
{
    HMTX busy = NULLHANDLE;
    *d = nullptr;
    if (LockHeaderData(d, 1, key, &busy, __LINE__, __FILE__) == 1)
        return true;
    if (!*d || !busy)
        return false;
    if (a->showStatus)
        a->showStatus(a->context, WaitingText);
    if (MutexRequestTimeout(busy, CROSS_GROUP_WAIT_MS, __FILE__, __LINE__) == NO_ERROR)
        return true;
    LogOut(LOG_WARNING, "(XPOST) Gave up waiting for [%s]: article %lu is not stored there.", key,
           (unsigned long)a->number);
    *d = nullptr;
    return false;
}

/* The Xref line of the article's header (up to its first empty line). */
XrefFromArticle ReadXrefLine(const char *path)
{
    XrefFromArticle x;
    FILE *fp = std::fopen(path, "rb");
    if (!fp)
        return x;
    std::unique_ptr<char[]> line(new char[ArticleLineMax + 2]);
    while (std::fgets(line.get(), (int)ArticleLineMax + 1, fp)) {
        size_t n = std::strlen(line.get());
        bool whole = n > 0 && line[n - 1] == '\n';
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        if (!whole && !std::feof(fp)) { /* the rest of an overlong line is skipped */
            int c;
            while ((c = std::fgetc(fp)) != EOF && c != '\n') {
            }
        }
        if (n == 0)
            break;
        if (strncasecmp(line.get(), "Xref: ", 6) != 0)
            continue;
        if (n > XREF_TEXT_MAX)
            line[XREF_TEXT_MAX - 1] = 0;
        std::string value(line.get());
        std::vector<std::string> words;
        size_t p = 0;
        while (p < value.size()) {
            while (p < value.size() && value[p] == ' ')
                p++;
            size_t e = value.find(' ', p);
            if (e == std::string::npos)
                e = value.size();
            if (e > p)
                words.push_back(value.substr(p, e - p));
            p = e;
        }
        x.count = words.size() >= 3 ? (ULONG)(words.size() - 2) : 0;
        if (words.size() >= 3) {
            std::string text;
            for (size_t i = 2; i < words.size(); i++)
                text += (i > 2 ? " " : "") + words[i];
            std::unique_ptr<char[]> buf(new char[text.size() + 1]);
            std::memcpy(buf.get(), text.c_str(), text.size() + 1);
            ULONG len = ShortenXrefTokens(buf.get(), (ULONG)text.size());
            x.text.assign(buf.get(), len);
            x.found = true;
        }
        break;
    }
    std::fclose(fp);
    return x;
}

/* Appends an Xref record for the header to the group's XRF file; false when it cannot. */
bool AppendXref(GroupHeaderData *d, ArticleHeader *h, const std::string &text)
{
    FILE *fp = OpenHeaderData(d, "ab", GROUP_FILE_XRF);
    if (!fp)
        return false;
    std::fseek(fp, 0, SEEK_END);
    long at = std::ftell(fp);
    XrefRecord r{XREF_MARKER, h->number, (USHORT)text.size()};
    BYTE head[XREF_HEAD_SIZE];
    XrefHeadToBytes(&r, head);
    bool ok = at >= 0 && std::fwrite(head, 1, sizeof head, fp) == sizeof head &&
              std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    if (std::fclose(fp) != 0)
        ok = false;
    if (ok)
        h->xrfOffset = (LONG)at;
    return ok;
}

/* Stores the body into one group's copy (when it has none) and tells its window. False when the
 * copy still has no body although it should have one: the group stayed busy, or the received file
 * could not be read or appended to the body file. */
bool StoreInto(const char *key, const RetrievedArticle *a, ULONG number, const XrefFromArticle &x)
{
    GroupHeaderData *d = nullptr;
    if (!LockGroup(&d, key, a))
        return false;
    bool stored = true;
    ArticleHeader *h = FindHeaderByNumber(d, number);
    if (h && !(h->flags & HF_BODY)) {
        h->flags = (h->flags | HF_BODY | HF_DOWNLOADED) & ~(ULONG)HF_UNAVAILABLE;
        if (a->attachmentWritten)
            h->flags |= HF_DECODED;
        if (h->xrfOffset == -1 && x.found && x.count > 0 && !IsUserGroup(key) && AppendXref(d, h, x.text))
            h->xrefCount = x.count;
        FILE *src = std::fopen(a->tempPath, "rb");
        struct stat st;
        BodyEntryHeader e{number, 0, 0, a->sawEightBit ? (ULONG)BODY_HIGH_BYTES : 0u};
        if (src && fstat(fileno(src), &st) == 0) {
            e.length = (ULONG)st.st_size;
            /* The article as received is in place before the body that it belongs to. */
            if (a->receivedPath && a->receivedPath[0])
                KeepReceivedCopy(key, number, a->receivedPath);
            else
                DropReceivedCopy(key, number);
            if (AddBody(d, src, &e)) {
                h->datOffset = e.offset;
            } else {
                DropReceivedCopy(key, number);
                h->flags &= ~(ULONG)(HF_BODY | HF_DOWNLOADED | HF_DECODED);
                stored = false;
                LogOut(LOG_ERROR, "(XPOST) Cannot add article %lu to the body file of [%s].", (unsigned long)number,
                       key);
            }
        } else {
            h->flags &= ~(ULONG)(HF_BODY | HF_DOWNLOADED | HF_DECODED);
            stored = false;
            LogOut(LOG_ERROR, "(XPOST) Cannot read the retrieved article %s.", a->tempPath);
        }
        if (src)
            std::fclose(src);
        WriteHeaderRecord(d, h);
        if (h->flags & HF_BODY) {
            ArticleMarkList *unread = MakeArticleMarkList(&number, 1, 0);
            if (unread)
                MarkArticles(d, unread);
        }
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
    HWND w = FindArticleWindow(key);
    if (w) {
        NotifyArticleWindow(w, WM_RETRIEVALDONE, number, 0);
        NotifyArticleWindow(w, WM_BODYSTORED, number, 0);
    }
    return stored;
}

struct PairCtx {
    const RetrievedArticle *article;
    const XrefFromArticle *xref;
    const char *ownKey;
    bool ownSeen;
    bool ownStored;
};

} // namespace

extern "C" int StoreRetrievedArticle(const RetrievedArticle *a)
{
    const char *own = a->request->groupKey;
    HMTX cross = ArticleJobMutex();
    bool crossHeld = MutexRequest(cross, __FILE__, __LINE__) == 1;

    XrefFromArticle x;
    std::string pairs;
    GroupHeaderData *d = nullptr;
    if (LockGroup(&d, own, a)) {
        ArticleHeader *h = FindHeaderByNumber(d, a->number);
        if (h && !IsUserGroup(own) && h->xrfOffset == -1) {
            x = ReadXrefLine(a->tempPath);
            h->xrefCount = x.count;
            if (x.found && !AppendXref(d, h, x.text)) {
                LogOut(LOG_ERROR, "(XPOST) Cannot append to the Xref file of [%s].", own);
                x.found = false;
            }
            WriteHeaderRecord(d, h);
        }
        std::unique_ptr<char[]> text(new char[XREF_TEXT_MAX + 1]);
        ReadXrefEntry(d, a->number, text.get(), XREF_TEXT_MAX + 1);
        pairs = text.get();
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    if (pairs.empty())
        pairs = std::string(own) + ":" + std::to_string(a->number);

    PairCtx ctx{a, &x, own, false, true};
    ForEachXrefPair(
        pairs.c_str(), a->server,
        [](const char *key, ULONG number, void *p) {
            auto *c = static_cast<PairCtx *>(p);
            bool own = std::strcmp(key, c->ownKey) == 0 && number == c->article->number;
            bool stored = StoreInto(key, c->article, number, *c->xref);
            if (own) {
                c->ownSeen = true;
                c->ownStored = c->ownStored && stored;
            }
        },
        &ctx);
    if (!ctx.ownSeen)
        ctx.ownStored = StoreInto(own, a, a->number, x);

    const char *drop = a->request->dropTarget;
    if (drop[0]) {
        GroupHeaderData *target = nullptr, *source = nullptr;
        if (LockGroup(&target, drop, a)) {
            if (LockGroup(&source, own, a)) {
                CopyArticlesToGroup(drop, own, source, target, &a->number, 1);
                UnlockHeaderData(source, __LINE__, __FILE__);
            }
            UnlockHeaderData(target, __LINE__, __FILE__);
        }
    }
    std::remove(a->tempPath);
    if (a->receivedPath && a->receivedPath[0])
        std::remove(a->receivedPath);
    if (crossHeld)
        MutexRelease(cross, __FILE__, __LINE__);
    if (!ctx.ownStored)
        LogOut(LOG_ERROR, "(XPOST) Article %lu of [%s] was received but not stored.", (unsigned long)a->number, own);
    return ctx.ownStored ? 1 : 0;
}

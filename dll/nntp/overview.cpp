// Overview and Xref lines into the header work area, and the two merges into the group's store.
// Retrieved texts live in one growing text store of the work area; the Xref lists stay there too
// until the merge appends them to the group's XRF file, so a task that is put back leaves no file.
// New headers go into the group in pieces while later ones still arrive, when nothing they bring
// can be given up (see MergeArrivedPiece): the group then ends as one merge at the end leaves it.
#include "nntp/overview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dblock/groupindex.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dblock/xref.h"
#include "log/log.h"
#include "mime/charset.h"
#include "msgbox/msgbox.h"
#include "mime/decoders.h"
#include "mime/msgdate.h"

namespace {

bool IsSevenBit(const char *text) {
    for (; *text; ++text)
        if ((UCHAR)*text >= 128) return false;
    return true;
}

constexpr size_t kFromMax = 48, kSubjectMax = 200, kMessageIdMax = 49, kXrefMax = 2000, kParentMax = 50;

enum { kSubject, kComposer, kMsgIdLocal, kMessageId, kParentLocal };

// The bytes a header holds in the text store.
size_t TextBytes(const HeaderFetch *f, const FetchedHeader &h) {
    size_t n = 0;
    for (ULONG t : h.text) n += std::strlen(f->texts.c_str() + t) + 1;
    if (h.xref >= 0) n += std::strlen(f->texts.c_str() + h.xref) + 1;
    return n;
}

// Copies the texts of the headers kept into a new store once half of it belongs to headers given
// up: the store stays within twice what the kept headers need.
void CompactTexts(HeaderFetch *f) {
    if (f->deadText <= f->texts.size() / 2) return;
    std::string kept;
    kept.reserve(f->texts.size() - f->deadText);
    auto move = [&](ULONG at) {
        ULONG to = (ULONG)kept.size();
        kept.append(f->texts.c_str() + at);
        kept.push_back('\0');
        return to;
    };
    for (FetchedHeader &h : f->headers) {
        for (ULONG &t : h.text) t = move(t);
        if (h.xref >= 0) h.xref = (LONG)move((ULONG)h.xref);
    }
    f->texts.swap(kept);
    f->deadText = 0;
}

// Past the limit the headers were kept in a ring: back in the order they came (ascending).
void OrderFetched(HeaderFetch *f) {
    if (f->oldest == 0) return;
    std::rotate(f->headers.begin(), f->headers.begin() + (std::ptrdiff_t)f->oldest, f->headers.end());
    f->oldest = 0;
}

ULONG AddText(HeaderFetch *f, const char *text) {
    ULONG at = (ULONG)f->texts.size();
    f->texts.append(text);
    f->texts.push_back('\0');
    return at;
}

// Cuts a text to max bytes, never inside a character of the process code page.
void Cut(char *text, size_t max) {
    size_t n = std::strlen(text);
    if (n > max) text[CutAtCharacter(text, n, max, CurrentCodePage())] = '\0';
}

// From and Subject: encoded words decoded and other 8-bit text read in the group's charset for
// undeclared text, into the process code page.
void HeaderText(HeaderFetch *f, const char *field, size_t max, char *out, size_t outSize) {
    size_t length = std::strlen(field);
    if (length >= outSize) length = outSize - 1;
    std::memcpy(out, field, length);
    out[length] = '\0';
    if (std::strstr(out, "=?") || !IsSevenBit(out)) DecodeEncodedWords(out, outSize, f->groupKey);
    Cut(out, max);
}

// The local part of the last Message-ID of a field: from the "<" before its last "@" to that "@".
void LocalPart(const char *field, char *out, size_t outSize) {
    out[0] = '\0';
    const char *at = std::strrchr(field, '@');
    if (!at) return;
    const char *open = nullptr;
    for (const char *p = field; p < at; ++p)
        if (*p == '<') open = p;
    if (!open) return;
    size_t length = (size_t)(at - open - 1);
    if (length >= outSize) length = outSize - 1;
    std::memcpy(out, open + 1, length);
    out[length] = '\0';
}

size_t CountWords(const char *text) {
    size_t words = 0;
    for (const char *p = text; *p;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        ++words;
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    return words;
}

// The text from the start of word n (0-based).
const char *FromWord(const char *text, size_t n) {
    const char *p = text;
    for (size_t i = 0;; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        if (i == n || !*p) return p;
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
}

void ToStored(const struct tm &t, StoredTime *s) {
    s->sec = t.tm_sec;
    s->min = t.tm_min;
    s->hour = t.tm_hour;
    s->mday = t.tm_mday;
    s->mon = t.tm_mon;
    s->year = t.tm_year;
    s->wday = t.tm_wday;
    s->yday = t.tm_yday;
    s->isdst = t.tm_isdst;
}

ArticleHeaderValues ValuesOf(const HeaderFetch *f, const FetchedHeader &h, ULONG flags) {
    ArticleHeaderValues v{};
    v.number = h.number;
    v.idxOffset = (ULONG)-1;
    v.flags = flags;
    v.xrfOffset = -1;
    v.date = h.date;
    v.lines = h.lines;
    v.xrefCount = h.xrefCount;
    v.subject = FetchedText(f, h, kSubject);
    v.composer = FetchedText(f, h, kComposer);
    v.msgIdLocal = FetchedText(f, h, kMsgIdLocal);
    v.messageId = FetchedText(f, h, kMessageId);
    v.parentLocal = FetchedText(f, h, kParentLocal);
    return v;
}

// The group's XRF file opened for a merge's appends, with the offset its end has: found once
// when opened, then counted on, so that an append costs its write and no seek. After a failed
// write the offsets are no longer known and nothing more is appended.
struct XrefFile {
    FILE *fp = nullptr;
    long end = -1;
    char path[STORE_PATH_MAX] = "";
    explicit XrefFile(GroupHeaderData *d) {
        fp = OpenHeaderData(d, "ab", GROUP_FILE_XRF);
        if (fp && std::fseek(fp, 0, SEEK_END) == 0) end = std::ftell(fp);
        if (fp) GroupFilePath(d->key, GROUP_FILE_XRF, path, sizeof path);
    }
    ~XrefFile() { Close(); }
    bool Appended() const { return fp && end >= 0 && std::ftell(fp) > end; }
    // Synced (once a merge, before the header file that points into it is saved) and closed
    // before the group is unlocked: the article job may rewrite the file. A piece merged while
    // new headers arrive is not synced: the merge at the end syncs what all pieces appended.
    void Close(bool sync = true, bool appendedBefore = false) {
        if (fp) {
            if (sync && (appendedBefore || Appended())) StoreSyncFile(fp, path);
            std::fclose(fp);
        }
        fp = nullptr;
    }
    XrefFile(const XrefFile &) = delete;
    XrefFile &operator=(const XrefFile &) = delete;
};

// Appends an Xref list to the group's XRF file; its offset there, or -1.
LONG AppendXref(XrefFile &xrf, ULONG number, const char *text) {
    if (!xrf.fp || xrf.end < 0) return -1;
    char buffer[XREF_LENGTH_LIMIT + 1];
    size_t n = std::strlen(text);
    if (n > XREF_LENGTH_LIMIT) n = XREF_LENGTH_LIMIT;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    ULONG length = ShortenXrefTokens(buffer, (ULONG)n);
    XrefRecord r{XREF_MARKER, number, (USHORT)length};
    BYTE head[XREF_HEAD_SIZE];
    XrefHeadToBytes(&r, head);
    const long at = xrf.end;
    if (std::fwrite(head, 1, sizeof head, xrf.fp) != sizeof head || std::fwrite(buffer, 1, length, xrf.fp) != length) {
        xrf.end = -1;
        LogOut(LOG_ERROR, "(NNTP) Could not append to the XRef file; the cross-posts of the rest are not kept.");
        return -1;
    }
    xrf.end += (long)(sizeof head + length);
    return (LONG)at;
}

// Adds one retrieved header to the group with its Xref list; false when the group is full.
bool AddFetched(GroupHeaderData *d, XrefFile &xrf, const HeaderFetch *f, const FetchedHeader &h, ULONG flags) {
    ArticleHeaderValues v = ValuesOf(f, h, flags);
    if (h.xref >= 0) v.xrfOffset = AppendXref(xrf, h.number, f->texts.c_str() + h.xref);
    if (IsReplyToOwnPost(v.parentLocal)) v.flags |= HF_OWN_REPLY;
    return AddGroupHeader(d, &v) != nullptr;
}

// The group cannot hold all it had and all that came: the oldest were left out. Told once a run.
void TellGroupFull(GroupHeaderData *d, ULONG left) {
    LogOut(LOG_WARNING, "(NNTP) Group %s holds %u headers, as many as it can; the %u oldest were left out.",
           GroupKeyName(d->key), (unsigned)MergeHeaderLimit, (unsigned)left);
    if (d->fullTold) return;
    d->fullTold = 1;
    ShowErrorBox("The group %s now holds %u headers, as many as a group can hold: the oldest %u were left out to "
                 "make room for the newest.",
                 GroupKeyName(d->key), (unsigned)MergeHeaderLimit, (unsigned)left);
}

void AfterMerge(HeaderFetch *f, GroupHeaderData *d) {
    // A group whose mark went back while new headers were fetched above it (its header file was
    // found damaged when the merge loaded it) keeps the lower mark: the next new headers fetch
    // again what it lost.
    if (f->markAtStart < 0 || d->info.last >= f->markAtStart) d->info.last = f->highMark;
    d->info.high = f->serverLast;
    d->info.low = f->serverFirst;
    LONG autoBodies = d->info.optionsUseDefaults ? (LONG)Globals.autoBodies : d->info.autoRetrieveBodies;
    if (autoBodies) {
        /* The task takes its key over and frees it when it ends: it gets a copy of its own. */
        if (char *key = strdup(f->groupKey))
            ProcessMgrAddCommand(500, d->info.server, key, (ULONG)std::strlen(key) + 1, 0);
    }
}

// The work area's headers and texts given back once they are in the group (the work area itself
// lives until the task ends).
void ReleaseFetched(HeaderFetch *f) {
    std::vector<FetchedHeader>().swap(f->headers);
    std::string().swap(f->texts);
    f->oldest = 0;
    f->deadText = 0;
}

// The group's headers sorted by number and their numbers noted, so that a retrieved header
// already stored is left out.
void NoteStored(HeaderFetch *f, GroupHeaderData *d) {
    SortHeaderItems(d->headers, d->info.headerCount, sizeof(ArticleHeader *), CompareHeaderNumbers);
    f->stored.resize(d->info.headerCount);
    for (ULONG i = 0; i < d->info.headerCount; ++i) f->stored[i] = d->headers[i]->number;
}

// A new-headers merge begins: no stored header is new any more.
void BeginNewHeaders(HeaderFetch *f, GroupHeaderData *d) {
    for (ULONG i = 0; i < d->info.headerCount; ++i) d->headers[i]->flags &= ~(ULONG)HF_NEW;
    NoteStored(f, d);
}

bool IsStored(const HeaderFetch *f, ULONG number) {
    return std::binary_search(f->stored.begin(), f->stored.end(), number);
}

// Pieces are merged only where the merge at the end would keep every header they bring: the
// server gives Xref in its overview (no XHDR answer will be matched to the headers afterwards),
// has sent no more lines than were asked for, and nothing was given up for newer lines.
bool MayMergeInPieces(const HeaderFetch *f) {
    return f->mergeAsArriving && !f->piecesStopped && f->xrefDone && f->dropped == 0 && f->oldest == 0 &&
           f->requested > 0 && f->received <= f->requested;
}

// While new headers arrive, the headers held are merged into the group when it is free (a busy
// group is tried again a piece later, so that the transfer never waits for it). The first piece
// begins the merge when the group has room for every header asked for; a group changed by
// another between pieces leaves the rest to the merge at the end.
void MergeArrivedPiece(HeaderFetch *f) {
    f->nextPiece = f->headers.size() + MergePieceHeaders;
    if (!MayMergeInPieces(f)) {
        f->piecesStopped = true;
        return;
    }
    GroupHeaderData *d = nullptr;
    HMTX busy = NULLHANDLE;
    if (!LockHeaderData(&d, 1, f->groupKey, &busy, __LINE__, __FILE__)) {
        if (!d || !busy) f->piecesStopped = true;
        return;
    }
    bool go = true;
    if (f->merged == 0) {
        GroupIndexEntry *entry = nullptr;
        RequestGroupIndex(f->groupKey, &entry, 1);
        go = d->info.headerCount + (ULONG)f->requested <= MergeHeaderLimit;
        if (go) BeginNewHeaders(f, d);
    } else {
        go = d->info.headerCount == f->countAfterPiece;
    }
    if (!go) {
        f->piecesStopped = true;
        UnlockHeaderData(d, __LINE__, __FILE__);
        return;
    }
    XrefFile xrf(d);
    for (const FetchedHeader &h : f->headers)
        if (!IsStored(f, h.number)) AddFetched(d, xrf, f, h, HF_NEW); // room for all was checked
    f->xrefAppended = f->xrefAppended || xrf.Appended();
    xrf.Close(false);
    f->merged += f->headers.size();
    f->countAfterPiece = d->info.headerCount;
    UnlockHeaderData(d, __LINE__, __FILE__);
    f->headers.clear(); // the capacity stays for the next piece
    f->texts.clear();
    f->nextPiece = 0;
}

} // namespace

HeaderFetch *NewHeaderFetch(const char *groupKey) {
    HeaderFetch *f = new HeaderFetch;
    std::snprintf(f->groupKey, sizeof f->groupKey, "%s", groupKey);
    return f;
}

void FreeHeaderFetch(HeaderFetch *fetch) { delete fetch; }

const char *FetchedText(const HeaderFetch *fetch, const FetchedHeader &h, int which) {
    return fetch->texts.c_str() + h.text[which];
}

LONG FetchHeaderLimit = FETCH_MAX_HEADERS;
ULONG MergeHeaderLimit = MAX_GROUP_HEADERS;
ULONG MergePieceHeaders = 2048;

BOOL IsReplyToOwnPost(const char *parentLocal) {
    return std::strlen(parentLocal) >= 25 && std::memcmp(parentLocal + 12, "-ql2-", 5) == 0 &&
           std::strncmp(parentLocal, Globals.idPrefix, 12) == 0;
}

// An article number (decimal digits, up to ARTICLE_NUMBER_MAX, spaces after them); -1 when the
// field is none.
static long long ArticleNumberField(const char *field) {
    long long n = 0;
    const char *p = field;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > 2147483647LL) return -1;
    }
    if (p == field) return -1;
    while (*p == ' ') ++p;
    return *p ? -1 : n;
}

void ParseOverviewLine(HeaderFetch *f, char *line) {
    char *field[9] = {};
    int n = 0;
    for (char *p = line; n < 9;) {
        field[n++] = p;
        char *tab = std::strchr(p, '\t');
        if (!tab) break;
        *tab = '\0';
        p = tab + 1;
    }
    static const char empty[] = "";
    for (int i = n; i < 9; ++i) field[i] = (char *)empty;
    FetchedHeader h{};
    long long number = ArticleNumberField(field[0]);
    const bool asked = f->firstRequested < 0 || (number >= f->firstRequested && number <= f->lastRequested);
    if (number < 0 || !asked || number <= f->lastNumber) {
        if (f->strayLines++ == 0)
            LogOut(LOG_WARNING, "(NNTP) An overview line for %s that is no article asked for was left out [%.60s].",
                   GroupKeyName(f->groupKey), field[0]);
        return;
    }
    f->lastNumber = (LONG)number;
    h.number = (ULONG)number;
    char from[1024], subject[1024], localPart[256], parent[256];
    HeaderText(f, field[2], kFromMax, from, sizeof from);
    HeaderText(f, field[1], kSubjectMax, subject, sizeof subject);
    Cut(field[4], kMessageIdMax);
    Cut(field[8], kXrefMax);
    const char *open = std::strrchr(field[4], '<');
    LocalPart(field[4], localPart, sizeof localPart);
    LocalPart(field[5], parent, sizeof parent);
    if (std::strlen(parent) > kParentMax) parent[kParentMax - 1] = '\0';
    struct tm date {};
    ParseDateHeader(field[3], &date);
    ToStored(date, &h.date);
    h.lines = (LONG)std::strtol(field[7], nullptr, 10);
    if (field[8][0]) f->xrefDone = 1; // the server gives Xref in its overview: no XHDR
    size_t words = CountWords(field[8]);
    h.xref = -1;
    if (words >= 3) {
        h.xrefCount = (ULONG)(words - 2);
        h.xref = (LONG)AddText(f, FromWord(field[8], 2));
    }
    h.text[kSubject] = AddText(f, subject);
    h.text[kComposer] = AddText(f, from);
    h.text[kMsgIdLocal] = AddText(f, localPart);
    h.text[kMessageId] = AddText(f, open ? open : "");
    h.text[kParentLocal] = AddText(f, parent);
    ++f->received;
    if (f->headers.empty() || (LONG)(f->merged + f->headers.size()) < FetchHeaderLimit) {
        f->headers.push_back(h);
        const size_t piece = f->nextPiece ? f->nextPiece : MergePieceHeaders;
        if (f->mergeAsArriving && !f->piecesStopped && f->headers.size() >= piece) MergeArrivedPiece(f);
        return;
    }
    // Past the limit the newest are kept: each new header takes the place of the oldest.
    if (f->dropped++ == 0)
        LogOut(LOG_WARNING, "(NNTP) More than %d headers retrieved for %s; the oldest are left out.",
               (int)FetchHeaderLimit, GroupKeyName(f->groupKey));
    FetchedHeader &oldest = f->headers[f->oldest];
    f->deadText += TextBytes(f, oldest);
    oldest = h;
    f->oldest = (f->oldest + 1) % f->headers.size();
    CompactTexts(f);
}

void ParseXrefLine(HeaderFetch *f, char *line) {
    OrderFetched(f);
    ULONG number = (ULONG)std::strtoul(line, nullptr, 10);
    const char *text = std::strchr(line, ' ');
    text = text ? text + 1 : "";
    char cut[kXrefMax + 1];
    std::snprintf(cut, sizeof cut, "%s", text);
    if (std::strcmp(cut, "(none)") == 0) return;
    while (f->xrefCursor < (LONG)f->headers.size() && f->headers[(size_t)f->xrefCursor].number < number)
        ++f->xrefCursor;
    if (f->xrefCursor >= (LONG)f->headers.size()) return;
    FetchedHeader &h = f->headers[(size_t)f->xrefCursor];
    if (h.number != number) return;
    size_t words = CountWords(cut);
    if (words >= 2) {
        h.xrefCount = (ULONG)(words - 1);
        h.xref = (LONG)AddText(f, FromWord(cut, 1));
    } else {
        h.xrefCount = 0;
        h.xref = -1;
    }
}

ULONG MergeAllHeaders(HeaderFetch *f) {
    OrderFetched(f);
    GroupHeaderData *d = nullptr;
    if (!LockHeaderDataWait(&d, f->groupKey, __LINE__, __FILE__)) return 0;
    GroupIndexEntry *entry = nullptr;
    RequestGroupIndex(f->groupKey, &entry, 1);
    // Kept articles survive a full reload: copied out (with their texts) before the group is
    // emptied; a retrieved twin gives way to the kept one.
    struct Kept {
        ArticleHeaderValues v;
        std::string texts[5];
    };
    std::vector<Kept> kept;
    for (ULONG i = 0; i < d->info.headerCount; ++i) {
        const ArticleHeader *h = d->headers[i];
        if (!(h->flags & HF_KEPT)) continue;
        Kept k;
        HeaderValuesOf(h, &k.v);
        const char *texts[5] = {k.v.subject, k.v.composer, k.v.msgIdLocal, k.v.messageId, k.v.parentLocal};
        for (int t = 0; t < 5; ++t) k.texts[t] = texts[t] ? texts[t] : "";
        k.v.flags |= HF_KEPT_CARRIED;
        kept.push_back(std::move(k));
    }
    std::vector<bool> replaced(f->headers.size(), false);
    std::vector<long> keptAt(kept.size(), -1);
    for (size_t k = 0; k < kept.size(); ++k)
        for (size_t i = 0; i < f->headers.size(); ++i)
            if (!replaced[i] && f->headers[i].number == kept[k].v.number) {
                replaced[i] = true;
                keptAt[k] = (long)i;
                break;
            }
    // Beyond what a group holds, the oldest retrieved headers (the first) are left out.
    size_t fetched = 0;
    for (bool r : replaced) fetched += r ? 0 : 1;
    size_t total = fetched + kept.size(), skip = total > MergeHeaderLimit ? total - MergeHeaderLimit : 0;
    if (skip > fetched) skip = fetched;
    TruncateGroupHeaders(d, 0);
    XrefFile xrf(d);
    auto addKept = [&](Kept &k) {
        k.v.subject = k.texts[0].c_str();
        k.v.composer = k.texts[1].c_str();
        k.v.msgIdLocal = k.texts[2].c_str();
        k.v.messageId = k.texts[3].c_str();
        k.v.parentLocal = k.texts[4].c_str();
        if (IsReplyToOwnPost(k.v.parentLocal)) k.v.flags |= HF_OWN_REPLY;
        return AddGroupHeader(d, &k.v) != nullptr;
    };
    bool full = false;
    size_t skipped = 0;
    for (size_t i = 0; i < f->headers.size() && !full; ++i) {
        if (replaced[i]) {
            for (size_t k = 0; k < kept.size(); ++k)
                if (keptAt[k] == (long)i) full = !addKept(kept[k]);
        } else if (skipped < skip) {
            ++skipped;
        } else {
            full = !AddFetched(d, xrf, f, f->headers[i], 0);
        }
    }
    if (skip) TellGroupFull(d, (ULONG)skip);
    for (size_t k = 0; k < kept.size() && !full; ++k)
        if (keptAt[k] < 0) full = !addKept(kept[k]);
    xrf.Close();
    AfterMerge(f, d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    StartArticleThread(0, 0x85, f->groupKey, nullptr);
    ReleaseFetched(f);
    return 1;
}

ULONG MergeNewHeaders(HeaderFetch *f) {
    OrderFetched(f);
    GroupHeaderData *d = nullptr;
    if (!LockHeaderDataWait(&d, f->groupKey, __LINE__, __FILE__)) return 0;
    GroupIndexEntry *entry = nullptr;
    RequestGroupIndex(f->groupKey, &entry, 1);
    if (f->merged == 0) {
        BeginNewHeaders(f, d);
    } else if (d->info.headerCount != f->countAfterPiece) {
        // Changed by another since the last piece: the rest is compared with the group as it is
        // (the headers already merged keep their new flags).
        NoteStored(f, d);
    }
    XrefFile xrf(d);
    std::vector<size_t> fresh;
    for (size_t i = 0; i < f->headers.size(); ++i)
        if (!IsStored(f, f->headers[i].number)) fresh.push_back(i);
    // A group that cannot take them all keeps the newest: the lowest numbers go, stored ones (but
    // never a kept one) or retrieved ones, whichever are older.
    ULONG room = d->info.headerCount < MergeHeaderLimit ? MergeHeaderLimit - d->info.headerCount : 0;
    size_t firstFresh = 0;
    if (fresh.size() > room) {
        size_t need = fresh.size() - room, left = need;
        // By number: freeing a header moves the records after it.
        ULONG next = 0;
        std::vector<ULONG> drop;
        while (left) {
            while (next < d->info.headerCount && (d->headers[next]->flags & HF_KEPT)) ++next;
            bool storedOlder = next < d->info.headerCount &&
                               (firstFresh >= fresh.size() ||
                                d->headers[next]->number < f->headers[fresh[firstFresh]].number);
            if (storedOlder) drop.push_back(d->headers[next++]->number);
            else if (firstFresh < fresh.size()) ++firstFresh;
            else break;
            --left;
        }
        if (!drop.empty())
            DropGroupHeaders(d, [](const ArticleHeader *h, void *ctx) {
                const auto *numbers = static_cast<const std::vector<ULONG> *>(ctx);
                return !(h->flags & HF_KEPT) && std::binary_search(numbers->begin(), numbers->end(), h->number) ? 1 : 0;
            }, &drop);
        TellGroupFull(d, (ULONG)(need - left));
    }
    for (size_t i = firstFresh; i < fresh.size(); ++i)
        if (!AddFetched(d, xrf, f, f->headers[fresh[i]], HF_NEW)) break; // the group is full (logged)
    xrf.Close(true, f->xrefAppended);
    AfterMerge(f, d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    StartArticleThread(0, 0x85, f->groupKey, nullptr);
    ReleaseFetched(f);
    return 1;
}

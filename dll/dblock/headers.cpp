/* A group's header file (IDX): GroupInfo at offset 0, then one 556-byte record per header. The
 * whole file is read once when the group is loaded and rewritten whole (atomically) by a save;
 * the head alone after a recount, and single records in place after a flag change. */
#include "dblock/headers.h"
#include "dblock/received.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>
#include <unistd.h>

extern "C" void HeaderToRecord(const ArticleHeader *h, BYTE *rec)
{
    PutU32(rec, 0, h->number);
    PutU32(rec, 4, h->idxOffset);
    PutU32(rec, 8, h->flags);
    PutText(rec, 12, HDR_SUBJECT_SIZE, HeaderSubject(h));
    PutText(rec, 267, HDR_COMPOSER_SIZE, HeaderComposer(h));
    PutText(rec, 317, HDR_MSGIDLOCAL_SIZE, HeaderMsgIdLocal(h));
    PutText(rec, 367, HDR_MESSAGEID_SIZE, HeaderMessageId(h));
    PutText(rec, 457, HDR_PARENTLOCAL_SIZE, HeaderParentLocal(h));
    rec[507] = (BYTE)h->xrefCount;
    PutI32(rec, 508, h->xrfOffset);
    const StoredTime date = HeaderDate(h);
    const LONG *d = &date.sec;
    for (int i = 0; i < 9; i++)
        PutI32(rec, 512 + 4 * i, d[i]);
    PutI32(rec, 548, h->lines);
    PutU32(rec, 552, h->datOffset);
}

extern "C" void HeaderValuesOf(const ArticleHeader *h, ArticleHeaderValues *v)
{
    v->number = h->number;
    v->idxOffset = h->idxOffset;
    v->flags = h->flags;
    v->xrfOffset = h->xrfOffset;
    v->date = HeaderDate(h);
    v->lines = h->lines;
    v->datOffset = h->datOffset;
    v->xrefCount = h->xrefCount;
    v->subject = HeaderSubject(h);
    v->composer = HeaderComposer(h);
    v->msgIdLocal = HeaderMsgIdLocal(h);
    v->messageId = HeaderMessageId(h);
    v->parentLocal = HeaderParentLocal(h);
}

extern "C" const char *SubjectWithoutRe(const char *subject)
{
    if (!subject)
        return "";
    if ((subject[0] | 0x20) != 'r' || (subject[1] | 0x20) != 'e' || subject[2] != ':')
        return subject;
    subject += 3;
    while (*subject == ' ')
        ++subject;
    return subject;
}

/* Eight bytes at a time in two lanes, each byte without its 0x20 bit (which is all that tells an
 * ASCII letter from its other case), then the lanes mixed into 32 bits. */
extern "C" ULONG HeaderTextKey(const char *text, size_t n, int *ascii)
{
    const uint64_t kCase = ~0x2020202020202020ull, kHigh = 0x8080808080808080ull;
    uint64_t a = 0x84222325CBF29CE4ull ^ n, b = 0x9E3779B97F4A7C15ull, high = 0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint64_t w0, w1;
        std::memcpy(&w0, text + i, 8);
        std::memcpy(&w1, text + i + 8, 8);
        high |= w0 | w1;
        a = (a ^ (w0 & kCase)) * 0x9E3779B97F4A7C15ull;
        b = (b ^ (w1 & kCase)) * 0xC2B2AE3D27D4EB4Full;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        high |= w;
        a = (a ^ (w & kCase)) * 0x9E3779B97F4A7C15ull;
    }
    if (i < n) {
        /* The last bytes: the word that ends with them, the bytes before moved out (the text's
         * own bytes only are read), or byte by byte in a short text. */
        uint64_t w = 0;
        if (n >= 8) {
            std::memcpy(&w, text + n - 8, 8);
            w >>= 8 * (8 - (n - i));
        } else {
            for (size_t k = n; k-- > i;)
                w = w << 8 | (unsigned char)text[k];
        }
        high |= w;
        a = (a ^ (w & kCase)) * 0x9E3779B97F4A7C15ull;
    }
    if (ascii)
        *ascii = (high & kHigh) == 0;
    if (n == 0)
        return HEADER_KEY_EMPTY;
    uint64_t h = a ^ (b >> 32 | b << 32);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return (ULONG)h | 1u;
}

/* ---- Building a header: the fixed part, the date packed (or whole), the texts behind ---------- */

static_assert(sizeof(ArticleHeader) == 56 && alignof(ArticleHeader) == 4, "the fixed part of a header");
static_assert(sizeof(StoredTime) == 36, "a whole date");

namespace {

bool Within(LONG v, LONG low, LONG high) { return v >= low && v <= high; }

/* The date in the packed bits; false when one of its values does not fit them. */
bool PackDate(const StoredTime &t, ULONG bits[2])
{
    if (!Within(t.sec, 0, 63) || !Within(t.min, 0, 63) || !Within(t.hour, 0, 31) || !Within(t.mday, 0, 31) ||
        !Within(t.mon, 0, 15) || !Within(t.wday, 0, 7) || !Within(t.isdst, -2, 1) || !Within(t.yday, 0, 511) ||
        !Within(t.year, -8192, 8191))
        return false;
    bits[0] = (ULONG)t.sec | (ULONG)t.min << 6 | (ULONG)t.hour << 12 | (ULONG)t.mday << 17 | (ULONG)t.mon << 22 |
              (ULONG)t.wday << 26 | ((ULONG)t.isdst & 3) << 29;
    bits[1] = ((ULONG)t.year & 0x3FFF) | (ULONG)t.yday << 14;
    return true;
}

/* What a header is built from: its numbers, its date and its five texts with their lengths. */
struct HeaderParts {
    ULONG number, idxOffset, flags;
    LONG xrfOffset, lines;
    ULONG datOffset, xrefCount;
    StoredTime date;
    const char *text[5];
    size_t length[5]; /* without the NUL */
    ULONG bits[2];
    bool wide;
    /* The bytes of the header: the date packed when it fits. */
    ULONG Size()
    {
        wide = !PackDate(date, bits);
        size_t n = sizeof(ArticleHeader) + (wide ? sizeof(StoredTime) : 0);
        for (size_t l : length)
            n += l + 1;
        return (ULONG)n;
    }
    /* The header in out (Size() bytes). */
    void Build(ArticleHeader *h) const
    {
        h->number = number;
        h->idxOffset = idxOffset;
        h->flags = flags;
        h->xrfOffset = xrfOffset;
        h->lines = lines;
        h->datOffset = datOffset;
        h->xrefCount = (USHORT)(xrefCount > 0xFFFF ? 0xFFFF : xrefCount);
        char *at = reinterpret_cast<char *>(h + 1);
        if (wide) {
            h->dateBits[0] = 0;
            h->dateBits[1] = HEADER_DATE_WIDE;
            std::memcpy(at, &date, sizeof date);
            at += sizeof date;
        } else {
            h->dateBits[0] = bits[0];
            h->dateBits[1] = bits[1];
        }
        for (int k = 0; k < 5; k++) {
            h->textAt[k] = (USHORT)(at - reinterpret_cast<char *>(h));
            std::memcpy(at, text[k], length[k]);
            at[length[k]] = '\0';
            at += length[k] + 1;
        }
        const char *subject = HeaderSubject(h), *proper = SubjectWithoutRe(subject);
        int ascii = 0;
        h->subjectKey = HeaderTextKey(proper, length[0] - (size_t)(proper - subject), &ascii);
        if (!ascii)
            h->subjectKey = HEADER_KEY_UNKNOWN;
        h->idKey = HeaderTextKey(HeaderMsgIdLocal(h), length[2], nullptr);
        h->parentKey = HeaderTextKey(HeaderParentLocal(h), length[4], nullptr);
    }
};

/* Heap safety bound for a header text in memory; the parser gives far shorter ones. */
const size_t kMaxTextInMemory = 1023;

HeaderParts PartsOf(const ArticleHeaderValues *v)
{
    HeaderParts p;
    p.number = v->number;
    p.idxOffset = v->idxOffset;
    p.flags = v->flags;
    p.xrfOffset = v->xrfOffset;
    p.lines = v->lines;
    p.datOffset = v->datOffset;
    p.xrefCount = v->xrefCount;
    p.date = v->date;
    const char *texts[5] = {v->subject, v->composer, v->msgIdLocal, v->messageId, v->parentLocal};
    for (int k = 0; k < 5; k++) {
        p.text[k] = texts[k] ? texts[k] : "";
        p.length[k] = TextThatFits(p.text[k], kMaxTextInMemory + 1);
    }
    return p;
}

} // namespace

extern "C" ULONG ArticleHeaderSize(const ArticleHeaderValues *v) { return PartsOf(v).Size(); }

extern "C" ArticleHeader *BuildArticleHeader(void *buffer, const ArticleHeaderValues *v)
{
    HeaderParts p = PartsOf(v);
    p.Size();
    ArticleHeader *h = static_cast<ArticleHeader *>(buffer);
    p.Build(h);
    return h;
}

extern "C" ArticleHeader *AddGroupHeader(GroupHeaderData *d, const ArticleHeaderValues *v)
{
    if (d->info.headerCount >= MAX_GROUP_HEADERS) {
        LogOut(LOG_ERROR, "[DBLOCK] Group %s already holds %d headers; header %u not added", GroupKeyName(d->key),
               MAX_GROUP_HEADERS, (unsigned)v->number);
        return nullptr;
    }
    ULONG i = d->info.headerCount;
    HeaderParts p = PartsOf(v);
    void *rec = DynHeapAllocSized(&d->headerHeap, p.Size(), reinterpret_cast<void **>(&d->headers[i]));
    if (!rec) {
        LogOut(LOG_ERROR, "[DBLOCK] Out of memory for a header of %s", GroupKeyName(d->key));
        return nullptr;
    }
    p.Build(static_cast<ArticleHeader *>(rec));
    d->headers[i] = static_cast<ArticleHeader *>(rec);
    d->info.headerCount = i + 1;
    ForgetHeaderNumbers(d);
    return d->headers[i];
}

extern "C" ULONG DropGroupHeaders(GroupHeaderData *d, int (*drop)(const ArticleHeader *, void *), void *ctx)
{
    ULONG n = d->info.headerCount, kept = 0;
    for (ULONG i = 0; i < n; i++) {
        ArticleHeader *h = d->headers[i]; /* re-read: freeing moves records and updates slots */
        if (drop(h, ctx)) {
            DynHeapFree(&d->headerHeap, h);
        } else {
            if (kept != i) {
                d->headers[kept] = d->headers[i];
                DynHeapSetOwner(d->headers[kept], reinterpret_cast<void **>(&d->headers[kept]));
            }
            kept++;
        }
    }
    for (ULONG i = kept; i < n; i++)
        d->headers[i] = nullptr;
    d->info.headerCount = kept;
    ForgetHeaderNumbers(d);
    return n - kept;
}

extern "C" void TruncateGroupHeaders(GroupHeaderData *d, ULONG from)
{
    ULONG n = d->info.headerCount;
    if (from >= n)
        return;
    for (ULONG i = n; i-- > from;) {
        DynHeapFree(&d->headerHeap, d->headers[i]);
        d->headers[i] = nullptr;
    }
    d->info.headerCount = from;
    ForgetHeaderNumbers(d);
}

/* The headers' numbers in ascending order, each with its header's index. It answers for the
 * headers the group held when it was built (every addition or removal forgets it); their order
 * may change meanwhile (the article tree sorts the array), which an answer notices, since the
 * header at the index then has another number: the index is forgotten and built again later. */
struct _HeaderNumbers {
    struct Entry {
        ULONG number;
        ULONG index;
    };
    /* Two readers of the group may search at once: building and forgetting take turns. */
    std::mutex mutex;
    std::vector<Entry> entries;
    ULONG count = 0;       /* headers when built */
    ULONG searches = 0;    /* searches in order since the headers last changed */
    bool built = false;
    bool repeated = false; /* a number occurs twice: searched in order */
};

/* Searches in order before an index pays for its building. */
static const ULONG kSearchesBeforeIndex = 8;

static ArticleHeader *SearchInOrder(GroupHeaderData *d, ULONG number)
{
    for (ULONG i = 0; i < d->info.headerCount; i++)
        if (d->headers[i]->number == number)
            return d->headers[i];
    return nullptr;
}

static void BuildHeaderNumbers(GroupHeaderData *d, _HeaderNumbers *x)
{
    const ULONG n = d->info.headerCount;
    x->entries.resize(n);
    bool ascending = true;
    for (ULONG i = 0; i < n; i++) {
        x->entries[i] = {d->headers[i]->number, i};
        ascending = ascending && (i == 0 || x->entries[i - 1].number < x->entries[i].number);
    }
    if (!ascending)
        std::sort(x->entries.begin(), x->entries.end(), [](const _HeaderNumbers::Entry &a, const _HeaderNumbers::Entry &b) {
            return a.number != b.number ? a.number < b.number : a.index < b.index;
        });
    x->repeated = false;
    for (ULONG i = 1; i < n && !x->repeated; i++)
        x->repeated = x->entries[i - 1].number == x->entries[i].number;
    x->count = n;
    x->built = true;
}

static void ForgetLocked(_HeaderNumbers *x)
{
    x->built = false;
    x->searches = 0;
    x->entries.clear();
}

extern "C" void ForgetHeaderNumbers(GroupHeaderData *d)
{
    if (!d->numbers)
        return;
    std::lock_guard<std::mutex> lock(d->numbers->mutex);
    ForgetLocked(d->numbers);
}

extern "C" void FreeHeaderNumbers(GroupHeaderData *d)
{
    delete d->numbers;
    d->numbers = nullptr;
}

extern "C" ArticleHeader *FindHeaderByNumber(GroupHeaderData *d, ULONG number)
{
    _HeaderNumbers *x = d->numbers;
    if (!x) {
        x = d->numbers = new (std::nothrow) _HeaderNumbers;
        if (!x)
            return SearchInOrder(d, number);
    }
    std::lock_guard<std::mutex> lock(x->mutex);
    if (x->built && x->count != d->info.headerCount)
        ForgetLocked(x);
    if (!x->built) {
        if (++x->searches <= kSearchesBeforeIndex)
            return SearchInOrder(d, number);
        BuildHeaderNumbers(d, x);
    }
    if (x->repeated)
        return SearchInOrder(d, number);
    auto at = std::lower_bound(x->entries.begin(), x->entries.end(), number,
                               [](const _HeaderNumbers::Entry &e, ULONG n) { return e.number < n; });
    if (at == x->entries.end() || at->number != number)
        return nullptr;
    ArticleHeader *h = d->headers[at->index];
    if (h->number == number)
        return h;
    /* The array was reordered since. */
    ForgetLocked(x);
    return SearchInOrder(d, number);
}

/* The group window keeps its own copy of GroupInfo, edited by the settings notebook on the main
 * thread: only the counters and the recount bits are refreshed in it. */
static void RefreshWindowCounts(GroupHeaderData *d)
{
    GroupInfo *w = ArticleWindowGroupInfo(FindArticleWindow(d->key));
    if (!w || w == &d->info)
        return;
    w->last = d->info.last;
    w->high = d->info.high;
    w->low = d->info.low;
    w->unreadCount = d->info.unreadCount;
    w->headerCount = d->info.headerCount;
    w->options = (w->options & ~(ULONG)GOF_RECOUNT_BITS) | (d->info.options & GOF_RECOUNT_BITS);
}

extern "C" void RecountGroup(GroupHeaderData *d)
{
    ULONG options = d->info.options & ~(ULONG)GOF_RECOUNT_BITS;
    LONG unread = 0;
    for (ULONG i = 0; i < d->info.headerCount; i++) {
        ULONG f = d->headers[i]->flags;
        if (f & (HF_HIDDEN | HF_DELETED))
            continue;
        if (!(f & HF_READ)) {
            unread++;
            if (f & HF_HIGHLIGHTED)
                options |= GOF_HAS_HIGHLIGHTED;
            if (f & HF_OWN_REPLY)
                options |= GOF_HAS_OWN_REPLY;
        }
        if (f & HF_NEW)
            options |= GOF_HAS_NEW;
    }
    d->info.options = options;
    d->info.unreadCount = unread;
    RefreshWindowCounts(d);
}

/* Adds a batch of file records to the group, each built straight from the record's bytes, with
 * the pool held for the batch. Texts are taken up to their NUL, at most the field's width less
 * one. Returns 0 when a header could not be built (logged). */
static int AddRecordBatch(GroupHeaderData *d, const BYTE *records, ULONG count)
{
    static const struct {
        size_t offset, width;
    } texts[5] = {{12, HDR_SUBJECT_SIZE},
                  {267, HDR_COMPOSER_SIZE},
                  {317, HDR_MSGIDLOCAL_SIZE},
                  {367, HDR_MESSAGEID_SIZE},
                  {457, HDR_PARENTLOCAL_SIZE}};
    ULONG first = d->info.headerCount, built = 0;
    DynPoolHold();
    for (; built < count; built++) {
        const BYTE *rec = records + (size_t)built * HEADER_RECORD_SIZE;
        HeaderParts p;
        p.number = GetU32(rec, 0);
        p.idxOffset = GetU32(rec, 4);
        p.flags = GetU32(rec, 8);
        p.xrefCount = rec[507];
        p.xrfOffset = GetI32(rec, 508);
        std::memcpy(&p.date, rec + 512, sizeof p.date);
        p.lines = GetI32(rec, 548);
        p.datOffset = GetU32(rec, 552);
        for (int k = 0; k < 5; k++) {
            p.text[k] = reinterpret_cast<const char *>(rec + texts[k].offset);
            p.length[k] = strnlen(p.text[k], texts[k].width - 1);
        }
        void **slot = reinterpret_cast<void **>(&d->headers[first + built]);
        void *h = DynHeapAllocSized(&d->headerHeap, p.Size(), slot);
        if (!h)
            break;
        p.Build(static_cast<ArticleHeader *>(h));
    }
    DynPoolRelease();
    d->info.headerCount = first + built;
    ForgetHeaderNumbers(d);
    if (built < count) {
        LogOut(LOG_ERROR, "[DBLOCK] Out of memory for a header of %s", GroupKeyName(d->key));
        return 0;
    }
    return 1;
}

/* Records read with one system call: under the size at which the allocator maps memory of its
 * own (which would be new pages at every load). */
static const size_t kRecordsPerRead = 230;

/* Up to size bytes of the file from offset at; fewer only at its end (or on an error). */
static size_t ReadAt(int fd, BYTE *out, size_t size, off_t at)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, out + got, size - got, at + (off_t)got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    return got;
}

/* A header file that ends inside its records, or holds fewer than its head counts (cut short by
 * a crash of the file system or by hand): the whole records are kept, the user is told, and the
 * retrieval mark goes back so that the next new headers fetch what was lost. Records saved in
 * ascending order lost their highest numbers: the mark goes back to the highest one kept;
 * otherwise to the start. The file is rewritten whole at once, so that this is said once. */
static void MendTornHeaderFile(GroupHeaderData *d, long size, ULONG wanted)
{
    ULONG kept = d->info.headerCount;
    bool torn = size > 0 && (size < GROUPINFO_SIZE || (size - GROUPINFO_SIZE) % HEADER_RECORD_SIZE != 0 ||
                             kept < wanted);
    if (!torn)
        return;
    LONG mark = 0;
    bool ascending = true;
    for (ULONG i = 1; i < kept && ascending; i++)
        ascending = d->headers[i - 1]->number < d->headers[i]->number;
    if (kept && ascending)
        mark = (LONG)d->headers[kept - 1]->number;
    LONG before = d->info.last;
    if (mark < d->info.last)
        d->info.last = mark;
    LogOut(LOG_ERROR, "[DBLOCK] The header file of %s is damaged (%ld bytes): %u of %u headers read, mark %d -> %d",
           GroupKeyName(d->key), size, (unsigned)kept, (unsigned)wanted, (int)before, (int)d->info.last);
    ShowErrorBox("The header file of %s was damaged: %u of its %u headers could be read. The headers that were "
                 "lost are retrieved again with the next new headers.",
                 GroupKeyName(d->key), (unsigned)kept, (unsigned)wanted);
    StoreWriter w;
    if (WriteGroupHeaders(d, &w)) {
        if (StoreWriteRename(&w))
            GroupHeadersReplaced(d);
    }
}

extern "C" int LoadGroupHeaders(GroupHeaderData *d)
{
    /* A compaction or purge that a crash cut short is finished or undone first. */
    FinishGroupFilePair(d->key);
    FILE *fp = OpenHeaderData(d, "rb", GROUP_FILE_IDX);
    if (!fp)
        return 0;
    InitGroupInfo(&d->info);
    DynHeapClear(&d->headerHeap);
    d->info.headerCount = 0;
    ForgetHeaderNumbers(d);
    d->saveFailed = 0;
    static thread_local BYTE head[GROUPINFO_SIZE];
    size_t got = std::fread(head, 1, sizeof head, fp);
    GroupInfoFromPartialBytes(head, (ULONG)got, &d->info);
    ULONG wanted = d->info.headerCount;
    d->info.headerCount = 0;
    /* A count above what a group holds is a file of an earlier version only when the file holds
     * that many records; a count the file cannot hold is damage, mended below as a cut. */
    const long fileSize = StreamSize(fp);
    const long held = fileSize > GROUPINFO_SIZE ? (fileSize - GROUPINFO_SIZE) / HEADER_RECORD_SIZE : 0;
    if (wanted > MAX_GROUP_HEADERS && held > MAX_GROUP_HEADERS) {
        LogOut(LOG_ERROR, "[DBLOCK] Group %s: its header file holds %u headers, only %d are loaded",
               GroupKeyName(d->key), (unsigned)wanted, MAX_GROUP_HEADERS);
        ShowErrorBox("The header file of %s holds %u headers; only the first %d are loaded and the file will not "
                     "be changed in this run.",
                     GroupKeyName(d->key), (unsigned)wanted, MAX_GROUP_HEADERS);
        d->saveBlocked = 1;
        wanted = MAX_GROUP_HEADERS;
    }
    bool memoryShort = false;
    /* The records are read a run of them at a time, by position (one system call each), and
     * built a batch at a time. */
    BYTE *buffer = static_cast<BYTE *>(std::malloc(kRecordsPerRead * HEADER_RECORD_SIZE));
    off_t at = GROUPINFO_SIZE;
    bool more = got == GROUPINFO_SIZE;
    while (buffer && more && !memoryShort && d->info.headerCount < wanted) {
        const size_t bytes = ReadAt(fileno(fp), buffer, kRecordsPerRead * HEADER_RECORD_SIZE, at);
        more = bytes == kRecordsPerRead * HEADER_RECORD_SIZE;
        size_t records = bytes / HEADER_RECORD_SIZE;
        at += (off_t)(records * HEADER_RECORD_SIZE);
        if (records > wanted - d->info.headerCount)
            records = wanted - d->info.headerCount;
        for (size_t done = 0; done < records; done += HEADER_BATCH) {
            const size_t batch = std::min((size_t)HEADER_BATCH, records - done);
            if (!AddRecordBatch(d, buffer + done * HEADER_RECORD_SIZE, (ULONG)batch)) {
                memoryShort = true;
                break;
            }
        }
    }
    if (!buffer) {
        memoryShort = true;
        LogOut(LOG_ERROR, "[DBLOCK] Out of memory loading the headers of %s", GroupKeyName(d->key));
    }
    std::free(buffer);
    long size = StreamSize(fp);
    std::fclose(fp);
    if (!memoryShort && !d->saveBlocked) {
        MendTornHeaderFile(d, size, wanted);
        /* Received copies of articles without a stored body (a run that ended while storing or
         * compacting left them) go; only with every header loaded can that be told. */
        SweepReceivedCopies(d);
    }
    RefreshWindowCounts(d);
    return 1;
}

/* Opens a replacement of one of the group's files (the entry and its files exist afterwards). */
int BeginGroupFileReplace(GroupHeaderData *d, int type, StoreWriter *w)
{
    char path[STORE_PATH_MAX];
    if (!RequestGroupIndex(d->key, nullptr, 1) || !GroupFilePath(d->key, type, path, sizeof path))
        return 0;
    if (!StoreWriteBegin(w, path)) {
        int err = errno;
        LogOut(LOG_ERROR, "[DBLOCK] Error opening \"%s\" for wb (%d)", path, err);
        ShowErrorBox("Error opening \"%s\" for mode \"%s\" (%d)", path, "wb", err);
        return 0;
    }
    return 1;
}

static int RefuseBlocked(GroupHeaderData *d)
{
    if (!d->saveBlocked)
        return 0;
    LogOut(LOG_ERROR, "[DBLOCK] Group %s: its header file was not loaded whole and is not rewritten",
           GroupKeyName(d->key));
    return 1;
}

/* Records written per write call: about half a megabyte. */
static const ULONG kRecordsPerWrite = 1024;

/* The place of record i in the header file. */
static ULONG RecordOffset(ULONG i) { return GROUPINFO_SIZE + i * HEADER_RECORD_SIZE; }

/* The first half of a whole rewrite: recounts and opens the replacement. The headers keep the
 * offsets of the file in place until the replacement has taken its name. */
static int PrepareHeadersWrite(GroupHeaderData *d, StoreWriter *w)
{
    RecountGroup(d);
    if (RefuseBlocked(d))
        return 0;
    if (!BeginGroupFileReplace(d, GROUP_FILE_IDX, w)) {
        d->saveFailed = 1; /* the open has shown its box */
        return 0;
    }
    return 1;
}

/* The second half: the head and the records written, each record with the offset it has in the
 * replacement, flushed and synced (the file closed). */
static int WriteHeaderRecords(const GroupInfo *info, ArticleHeader *const *headers, ULONG count, StoreWriter *w)
{
    BYTE *buffer = static_cast<BYTE *>(std::malloc(GROUPINFO_SIZE > kRecordsPerWrite * HEADER_RECORD_SIZE
                                                       ? GROUPINFO_SIZE
                                                       : kRecordsPerWrite * HEADER_RECORD_SIZE));
    if (!buffer) {
        StoreWriteAbort(w);
        return 0;
    }
    GroupInfoToBytes(info, buffer);
    StoreWrite(w, buffer, GROUPINFO_SIZE);
    for (ULONG i = 0; i < count && !w->failed; i += kRecordsPerWrite) {
        ULONG n = count - i < kRecordsPerWrite ? count - i : kRecordsPerWrite;
        for (ULONG r = 0; r < n; r++) {
            BYTE *rec = buffer + r * HEADER_RECORD_SIZE;
            HeaderToRecord(headers[i + r], rec);
            PutU32(rec, 4, RecordOffset(i + r));
        }
        StoreWrite(w, buffer, n * HEADER_RECORD_SIZE);
    }
    std::free(buffer);
    return StoreWriteFinish(w);
}

/* The replacement holds the headers in this order: each takes its record's offset. */
static void HeadersReplaced(GroupHeaderData *d, ArticleHeader *const *headers, ULONG count)
{
    for (ULONG i = 0; i < count; i++)
        headers[i]->idxOffset = RecordOffset(i);
    if (d->saveFailed)
        LogOut(LOG_INFO, "[DBLOCK] The header file of %s is saved again", GroupKeyName(d->key));
    d->saveFailed = 0;
}

extern "C" void GroupHeadersReplaced(GroupHeaderData *d) { HeadersReplaced(d, d->headers, d->info.headerCount); }

/* A rewrite that did not take the file's place: the old file and the offsets in memory still
 * agree. The user hears of it once, until a rewrite succeeds again. */
static void HeadersNotReplaced(GroupHeaderData *d, int error)
{
    LogOut(LOG_ERROR, "[DBLOCK] The header file of %s was not saved (%d); it keeps its last saved headers",
           GroupKeyName(d->key), error);
    if (d->saveFailed)
        return;
    d->saveFailed = 1;
    ShowErrorBox("The headers of %s could not be saved: %s.\nThe group keeps the headers it had when it was "
                 "last saved; the others are saved when there is room again.",
                 GroupKeyName(d->key), std::strerror(error ? error : EIO));
}

extern "C" int WriteGroupHeaders(GroupHeaderData *d, StoreWriter *writer)
{
    if (!PrepareHeadersWrite(d, writer))
        return 0;
    if (!WriteHeaderRecords(&d->info, d->headers, d->info.headerCount, writer)) {
        HeadersNotReplaced(d, writer->error);
        return 0;
    }
    return 1;
}

/* The body and cross-reference files the header file points into are durable before it is
 * replaced: their writers append without syncing every record. */
static void SyncGroupDataFiles(GroupHeaderData *d)
{
    for (int type : {GROUP_FILE_DAT, GROUP_FILE_XRF}) {
        char path[STORE_PATH_MAX];
        if (!GroupFilePath(d->key, type, path, sizeof path))
            continue;
        if (FILE *fp = std::fopen(path, "rb")) {
            StoreSyncFile(fp, path);
            std::fclose(fp);
        }
    }
}

extern "C" int SaveGroupHeaders(GroupHeaderData *d)
{
    StoreWriter w;
    if (!WriteGroupHeaders(d, &w))
        return 0;
    SyncGroupDataFiles(d);
    int ok = StoreWriteRename(&w);
    if (ok)
        HeadersReplaced(d, d->headers, d->info.headerCount);
    else if (w.error)
        HeadersNotReplaced(d, w.error);
    UpdateGroupDisplay(nullptr, d);
    return ok;
}

/* ---- A save that runs beside other work ----------------------------------------------------- */

struct _GroupHeadersSave {
    StoreWriter writer;
    GroupInfo info;
    ArticleHeader **headers; /* the order of the records, copied when the save started */
    ULONG count;
    int prepared;
    int written;
    TID tid;
};

static void WriteSaveThread(void *arg)
{
    GroupHeadersSave *s = static_cast<GroupHeadersSave *>(arg);
    s->written = WriteHeaderRecords(&s->info, s->headers, s->count, &s->writer);
}

extern "C" GroupHeadersSave *StartGroupHeadersSave(GroupHeaderData *d)
{
    GroupHeadersSave *s = static_cast<GroupHeadersSave *>(std::calloc(1, sizeof(GroupHeadersSave)));
    if (!s)
        return nullptr;
    s->count = d->info.headerCount;
    if (s->count) {
        s->headers = static_cast<ArticleHeader **>(std::malloc(s->count * sizeof(ArticleHeader *)));
        if (!s->headers) {
            std::free(s);
            return nullptr;
        }
        std::memcpy(s->headers, d->headers, s->count * sizeof(ArticleHeader *));
    }
    s->prepared = PrepareHeadersWrite(d, &s->writer);
    if (!s->prepared)
        return s;
    s->info = d->info;
    s->tid = StartThread(0, WriteSaveThread, s);
    if (s->tid == 0 || s->tid == (TID)-1) {
        s->tid = 0;
        WriteSaveThread(s);
    }
    return s;
}

extern "C" int EndGroupHeadersSave(GroupHeaderData *d, GroupHeadersSave *s)
{
    if (!s)
        return SaveGroupHeaders(d);
    if (s->tid) {
        TID tid = s->tid;
        DosWaitThread(&tid, DCWW_WAIT);
    }
    int ok = 0;
    if (s->prepared && s->written) {
        SyncGroupDataFiles(d);
        ok = StoreWriteRename(&s->writer);
        if (ok)
            HeadersReplaced(d, s->headers, s->count);
        else if (s->writer.error)
            HeadersNotReplaced(d, s->writer.error);
        UpdateGroupDisplay(nullptr, d);
    } else if (s->prepared) {
        HeadersNotReplaced(d, s->writer.error);
    }
    std::free(s->headers);
    std::free(s);
    return ok;
}

static int WriteHead(GroupHeaderData *d, FILE *fp)
{
    BYTE head[GROUPINFO_SIZE];
    GroupInfoToBytes(&d->info, head);
    return std::fseek(fp, 0, SEEK_SET) == 0 && std::fwrite(head, 1, sizeof head, fp) == sizeof head;
}

/* After a failed rewrite the file's head must go on describing the records the file holds (their
 * count, and the article numbers they reach): it is left alone until a rewrite succeeds. */
static int HeadWaitsForSave(GroupHeaderData *d)
{
    if (!d->saveFailed)
        return 0;
    LogOut(LOG_DEBUG1, "[DBLOCK] The head of %s waits for the next save", GroupKeyName(d->key));
    return 1;
}

extern "C" int UpdateGroupCounts(GroupHeaderData *d)
{
    RecountGroup(d);
    if (RefuseBlocked(d) || HeadWaitsForSave(d))
        return 0;
    FILE *fp = OpenHeaderData(d, "r+b", GROUP_FILE_IDX);
    if (!fp)
        return 0;
    int ok = WriteHead(d, fp);
    if (std::fclose(fp) != 0)
        ok = 0;
    return ok;
}

extern "C" int AppendHeaderRecord(GroupHeaderData *d, ArticleHeader *h)
{
    RecountGroup(d);
    if (RefuseBlocked(d) || HeadWaitsForSave(d))
        return 0;
    FILE *fp = OpenHeaderData(d, "r+b", GROUP_FILE_IDX);
    if (!fp)
        return 0;
    int ok = WriteHead(d, fp) && std::fseek(fp, 0, SEEK_END) == 0;
    if (ok) {
        long pos = std::ftell(fp);
        h->idxOffset = (ULONG)pos;
        BYTE rec[HEADER_RECORD_SIZE];
        HeaderToRecord(h, rec);
        ok = std::fwrite(rec, 1, sizeof rec, fp) == sizeof rec;
    }
    if (std::fclose(fp) != 0)
        ok = 0;
    UpdateGroupDisplay(nullptr, d);
    return ok;
}

extern "C" int WriteHeaderRecord(GroupHeaderData *d, ArticleHeader *h)
{
    /* A header never written (-1) or an offset off the record grid would land on the head or
     * across two records: refuse rather than damage the file. */
    if (h->idxOffset < GROUPINFO_SIZE || (h->idxOffset - GROUPINFO_SIZE) % HEADER_RECORD_SIZE != 0) {
        LogOut(LOG_ERROR, "[DBLOCK] Header %u of %s has no place in its header file (offset %d)",
               (unsigned)h->number, GroupKeyName(d->key), (int)h->idxOffset);
        return 0;
    }
    if (RefuseBlocked(d))
        return 0;
    FILE *fp = OpenHeaderData(d, "r+b", GROUP_FILE_IDX);
    if (!fp)
        return 0;
    /* Only a record the file holds whole is rewritten: the file never grows here. */
    long size = StreamSize(fp);
    if (size < 0 || (long long)h->idxOffset + HEADER_RECORD_SIZE > size) {
        LogOut(LOG_ERROR, "[DBLOCK] Header %u of %s lies behind the end of its header file (offset %u, %ld bytes)",
               (unsigned)h->number, GroupKeyName(d->key), (unsigned)h->idxOffset, size);
        std::fclose(fp);
        return 0;
    }
    BYTE rec[HEADER_RECORD_SIZE];
    HeaderToRecord(h, rec);
    int ok = std::fseek(fp, (long)h->idxOffset, SEEK_SET) == 0 && std::fwrite(rec, 1, sizeof rec, fp) == sizeof rec;
    if (std::fclose(fp) != 0)
        ok = 0;
    return ok;
}

extern "C" void SortHeaderItems(ArticleHeader **array, ULONG count, size_t elementSize,
                                int (*comparison)(const void *, const void *))
{
    if (count > 1)
        std::qsort(array, count, elementSize, comparison);
    for (ULONG i = 0; i < count; i++)
        DynHeapSetOwner(array[i], reinterpret_cast<void **>(&array[i]));
}

extern "C" int CompareHeaderNumbers(const void *a, const void *b)
{
    ULONG x = (*static_cast<ArticleHeader *const *>(a))->number;
    ULONG y = (*static_cast<ArticleHeader *const *>(b))->number;
    return x < y ? -1 : x > y ? 1 : 0;
}

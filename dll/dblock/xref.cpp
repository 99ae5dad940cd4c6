/* Cross-reference records: reading one article's Xref text, shortening over-long group names,
 * and rewriting the file with only the records of the group's current headers. */
#include "dblock/xref.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "log/log.h"
#include "profile/storedirs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" void XrefHeadToBytes(const XrefRecord *r, BYTE *out)
{
    std::memset(out, 0, XREF_HEAD_SIZE);
    out[0] = r->marker;
    PutU32(out, 4, r->number);
    PutU16(out, 8, r->length);
}

extern "C" void XrefHeadFromBytes(const BYTE *in, XrefRecord *r)
{
    r->marker = in[0];
    r->number = GetU32(in, 4);
    r->length = GetU16(in, 8);
}

extern "C" ULONG ShortenXrefTokens(char *text, ULONG length)
{
    ULONG i = 0, wordLength = 0;
    while (i < length) {
        char c = text[i];
        if (c == ':' || c == ' ') {
            wordLength = 0;
            i++;
            continue;
        }
        if (++wordLength == XREF_NAME_MAX + 1) {
            ULONG colon = i;
            while (colon < length && text[colon] != ':')
                colon++;
            if (colon < length) {
                std::memmove(text + i, text + colon, length - colon);
                length -= colon - i;
                wordLength = 0;
                continue; /* at the colon now in place */
            }
        }
        i++;
    }
    return length;
}

/* Takes a record's head; 0 when it is not a record (wrong marker, absurd length). Texts longer
 * than XREF_TEXT_MAX are cut to it. */
static int TakeRecordHead(const BYTE *head, XrefRecord *r)
{
    XrefHeadFromBytes(head, r);
    if (r->marker != XREF_MARKER || r->length >= XREF_LENGTH_LIMIT)
        return 0;
    if (r->length > XREF_TEXT_MAX)
        r->length = XREF_TEXT_MAX;
    return 1;
}

/* Ends a record's text (r->length bytes read into text): over-long names shortened, NUL-ended. */
static void TakeRecordText(XrefRecord *r, char *text)
{
    r->length = (USHORT)ShortenXrefTokens(text, r->length);
    text[r->length] = 0;
}

/* Reads the record at offset: head and up to XREF_TEXT_MAX text bytes. 0 when it is not a
 * record (wrong marker, absurd length, cut short). */
static int ReadRecordAt(FILE *fp, LONG offset, XrefRecord *r, char *text)
{
    BYTE head[XREF_HEAD_SIZE];
    if (SeekClamped(fp, offset, 0) != 0 || std::fread(head, 1, sizeof head, fp) != sizeof head)
        return 0;
    if (!TakeRecordHead(head, r) || std::fread(text, 1, r->length, fp) != r->length)
        return 0;
    TakeRecordText(r, text);
    return 1;
}

/* The same from the whole file read into memory. */
static int RecordInFile(const std::vector<BYTE> &file, ULONG offset, XrefRecord *r, char *text)
{
    if (offset > file.size() || file.size() - offset < XREF_HEAD_SIZE || !TakeRecordHead(&file[offset], r))
        return 0;
    if (file.size() - offset - XREF_HEAD_SIZE < r->length)
        return 0;
    std::memcpy(text, &file[offset + XREF_HEAD_SIZE], r->length);
    TakeRecordText(r, text);
    return 1;
}

/* Reads a whole file; 0 on a read error. */
static int ReadWholeFile(FILE *fp, std::vector<BYTE> &out)
{
    out.clear();
    BYTE block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, fp)) > 0)
        out.insert(out.end(), block, block + n);
    return !std::ferror(fp);
}

extern "C" void ReadXrefEntry(GroupHeaderData *d, ULONG number, char *out, size_t outSize)
{
    if (!outSize)
        return;
    out[0] = 0;
    if (IsUserGroup(d->key))
        return;
    ReadHeaderXref(d, FindHeaderByNumber(d, number), out, outSize);
}

extern "C" void ReadHeaderXref(GroupHeaderData *d, const ArticleHeader *h, char *out, size_t outSize)
{
    if (!outSize)
        return;
    out[0] = 0;
    if (!h || h->xrfOffset == -1 || IsUserGroup(d->key))
        return;
    FILE *fp = OpenHeaderData(d, "rb", GROUP_FILE_XRF);
    if (!fp)
        return;
    char text[XREF_TEXT_MAX + 1];
    XrefRecord r;
    /* An offset left from before a compaction may lead to another article's record: only the
     * header's own record is taken. */
    if (ReadRecordAt(fp, h->xrfOffset, &r, text) && r.number == h->number)
        CopyText(out, outSize, text);
    std::fclose(fp);
}

namespace {
struct Pair {
    ULONG number;
    ULONG offset;
};
}  // namespace

/* True when the file already holds exactly the current headers' records, in their number order,
 * each where its header points and none to shorten: a rewrite would give the same bytes, so the
 * usual close of a group that lost no headers writes nothing. Headers are in number order. */
static bool AlreadyCompact(const GroupHeaderData *d, const std::vector<BYTE> &file, const std::vector<Pair> &pairs)
{
    if (pairs.size() != d->info.headerCount)
        return false;
    char text[XREF_TEXT_MAX + 1];
    for (ULONG i = 0; i < d->info.headerCount; i++) {
        const ArticleHeader *h = d->headers[i];
        const Pair &p = pairs[i];
        XrefRecord r;
        if (p.number != h->number || h->xrfOffset != (LONG)p.offset || !RecordInFile(file, p.offset, &r, text) ||
            (size_t)XREF_HEAD_SIZE + r.length != (i + 1 < pairs.size() ? pairs[i + 1].offset : file.size()) - p.offset)
            return false;
    }
    return true;
}

extern "C" void CompactXrefs(GroupHeaderData *d)
{
    char path[STORE_PATH_MAX];
    if (!RequestGroupIndex(d->key, nullptr, 0) || !GroupFilePath(d->key, GROUP_FILE_XRF, path, sizeof path))
        return;
    /* The file is read once into memory: seeking to each record in turn threw the stdio buffer
     * away for every small read, which made closing a large group take seconds. */
    FILE *in = OpenHeaderData(d, "rb", GROUP_FILE_XRF);
    if (!in)
        return;
    std::vector<BYTE> file;
    const int read = ReadWholeFile(in, file);
    std::fclose(in);
    if (!read) {
        LogOut(LOG_ERROR, "[DBLOCK] Cross-references of %s not compacted: the file could not be read",
               GroupKeyName(d->key));
        return;
    }
    std::vector<Pair> pairs;
    for (size_t pos = 0; file.size() - pos >= XREF_HEAD_SIZE;) {
        XrefRecord r;
        XrefHeadFromBytes(&file[pos], &r);
        pairs.push_back({r.number, (ULONG)pos});
        pos += XREF_HEAD_SIZE + std::min<size_t>(r.length, file.size() - pos - XREF_HEAD_SIZE);
    }
    if (pairs.empty())
        return;
    SortHeaderItems(d->headers, d->info.headerCount, sizeof(ArticleHeader *), CompareHeaderNumbers);
    if (AlreadyCompact(d, file, pairs))
        return;
    std::vector<Pair> byOffset = pairs; /* read in file order: ascending offsets */
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.number < b.number; });

    StoreWriter w;
    if (!StoreWriteBeginIn(&w, path, StoreDirectory(Globals.headersDir), 0)) {
        LogOut(LOG_ERROR, "[DBLOCK] Cross-references of %s not compacted: no temporary file", GroupKeyName(d->key));
        return;
    }
    char text[XREF_TEXT_MAX + 1];
    std::vector<LONG> newOffsets(d->info.headerCount, -1);
    LONG written = 0;
    for (ULONG i = 0; i < d->info.headerCount && !w.failed; i++) {
        ArticleHeader *h = d->headers[i];
        /* The record the header points at when it is its own; else the first of its number. */
        const Pair *p = nullptr;
        if (h->xrfOffset >= 0) {
            auto it = std::lower_bound(byOffset.begin(), byOffset.end(), (ULONG)h->xrfOffset,
                                       [](const Pair &a, ULONG off) { return a.offset < off; });
            if (it != byOffset.end() && it->offset == (ULONG)h->xrfOffset && it->number == h->number)
                p = &*it;
        }
        if (!p) {
            auto it = std::lower_bound(pairs.begin(), pairs.end(), h->number,
                                       [](const Pair &a, ULONG n) { return a.number < n; });
            if (it != pairs.end() && it->number == h->number)
                p = &*it;
        }
        XrefRecord r;
        if (!p || !RecordInFile(file, p->offset, &r, text))
            continue;
        newOffsets[i] = written;
        BYTE head[XREF_HEAD_SIZE];
        XrefHeadToBytes(&r, head);
        StoreWrite(&w, head, sizeof head);
        StoreWrite(&w, text, r.length);
        written += XREF_HEAD_SIZE + r.length;
    }
    if (!StoreWriteFinish(&w))
        return; /* the old file and the old offsets stay */
    /* The header file holds the offsets: its replacement with the new ones is written before
     * either file is replaced, and the two are replaced as a pair, so that a crash leaves both
     * files old or both new at the next load. */
    std::vector<LONG> oldOffsets(d->info.headerCount);
    for (ULONG i = 0; i < d->info.headerCount; i++) {
        oldOffsets[i] = d->headers[i]->xrfOffset;
        d->headers[i]->xrfOffset = newOffsets[i];
    }
    StoreWriter idx{};
    if (!WriteGroupHeaders(d, &idx) || !StoreWritePairRename(&w, &idx)) {
        LogOut(LOG_ERROR, "[DBLOCK] Cross-references of %s not compacted: the header file was not written",
               GroupKeyName(d->key));
        StoreWriteAbort(&idx);
        StoreWriteAbort(&w);
        for (ULONG i = 0; i < d->info.headerCount; i++)
            d->headers[i]->xrfOffset = oldOffsets[i];
        return;
    }
    GroupHeadersReplaced(d);
    UpdateGroupDisplay(nullptr, d);
}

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

/* Reads the record at offset: head and up to XREF_TEXT_MAX text bytes. 0 when it is not a
 * record (wrong marker, absurd length, cut short). */
static int ReadRecordAt(FILE *fp, LONG offset, XrefRecord *r, char *text)
{
    BYTE head[XREF_HEAD_SIZE];
    if (SeekClamped(fp, offset, 0) != 0 || std::fread(head, 1, sizeof head, fp) != sizeof head)
        return 0;
    XrefHeadFromBytes(head, r);
    if (r->marker != XREF_MARKER || r->length >= XREF_LENGTH_LIMIT)
        return 0;
    if (r->length > XREF_TEXT_MAX)
        r->length = XREF_TEXT_MAX;
    if (std::fread(text, 1, r->length, fp) != r->length)
        return 0;
    r->length = (USHORT)ShortenXrefTokens(text, r->length);
    text[r->length] = 0;
    return 1;
}

extern "C" void ReadXrefEntry(GroupHeaderData *d, ULONG number, char *out, size_t outSize)
{
    if (!outSize)
        return;
    out[0] = 0;
    if (IsUserGroup(d->key))
        return;
    ArticleHeader *h = FindHeaderByNumber(d, number);
    if (!h || h->xrfOffset == -1)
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

extern "C" void CompactXrefs(GroupHeaderData *d)
{
    char path[STORE_PATH_MAX];
    if (!RequestGroupIndex(d->key, nullptr, 0) || !GroupFilePath(d->key, GROUP_FILE_XRF, path, sizeof path))
        return;
    FILE *in = OpenHeaderData(d, "rb", GROUP_FILE_XRF);
    if (!in)
        return;
    std::vector<Pair> pairs;
    for (;;) {
        long pos = std::ftell(in);
        BYTE head[XREF_HEAD_SIZE];
        if (std::fread(head, 1, sizeof head, in) != sizeof head)
            break;
        XrefRecord r;
        XrefHeadFromBytes(head, &r);
        pairs.push_back({r.number, (ULONG)pos});
        SeekClamped(in, r.length, 1);
    }
    if (pairs.empty()) {
        std::fclose(in);
        return;
    }
    SortHeaderItems(d->headers, d->info.headerCount, sizeof(ArticleHeader *), CompareHeaderNumbers);
    std::vector<Pair> byOffset = pairs; /* read in file order: ascending offsets */
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.number < b.number; });

    StoreWriter w;
    if (!StoreWriteBeginIn(&w, path, StoreDirectory(Globals.headersDir), 0)) {
        LogOut(LOG_ERROR, "[DBLOCK] Cross-references of %s not compacted: no temporary file", GroupKeyName(d->key));
        std::fclose(in);
        return;
    }
    char text[XREF_TEXT_MAX + 1];
    std::vector<LONG> newOffsets(d->info.headerCount, -1);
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
        if (!p || !ReadRecordAt(in, (LONG)p->offset, &r, text))
            continue;
        newOffsets[i] = (LONG)std::ftell(w.fp);
        BYTE head[XREF_HEAD_SIZE];
        XrefHeadToBytes(&r, head);
        StoreWrite(&w, head, sizeof head);
        StoreWrite(&w, text, r.length);
    }
    std::fclose(in);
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
    UpdateGroupDisplay(nullptr, d);
}

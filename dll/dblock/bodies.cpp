/* Body file entries: appending a body, marking unreferenced entries dead and rewriting the file
 * without them. A damaged entry stops the rewrite and keeps the old file; headers are re-linked
 * by the offset of the entry they referred to, never guessed by number. */
#include "dblock/bodies.h"
#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/storedirs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

extern "C" void BodyEntryToBytes(const BodyEntryHeader *e, BYTE *out)
{
    PutU32(out, 0, e->number);
    PutU32(out, 4, e->length);
    PutU32(out, 8, e->offset);
    PutU32(out, 12, e->flags);
}

extern "C" void BodyEntryFromBytes(const BYTE *in, BodyEntryHeader *e)
{
    e->number = GetU32(in, 0);
    e->length = GetU32(in, 4);
    e->offset = GetU32(in, 8);
    e->flags = GetU32(in, 12);
}

/* Copies up to length bytes from src to dst; returns the bytes copied, or -1 on a write error. */
static long long CopyBytes(FILE *src, FILE *dst, ULONG length, BYTE *buffer)
{
    long long copied = 0;
    while (copied < length) {
        size_t want = length - copied < BODY_COPY_BUFFER ? (size_t)(length - copied) : BODY_COPY_BUFFER;
        size_t got = std::fread(buffer, 1, want, src);
        if (got && std::fwrite(buffer, 1, got, dst) != got)
            return -1;
        copied += (long long)got;
        if (got < want)
            break;
    }
    return copied;
}

/* Where a torn last entry begins, or -1 when the file ends with a whole entry. A process killed
 * in the middle of an append leaves its entry cut short at the end of the file, after every
 * entry a header refers to; the next append would go after it, and the cut entry's length would
 * then swallow the new one. The walk starts at the last entry a header refers to, which is never
 * cut, and only an entry that ends past the end of the file counts as torn: anything else is
 * left for the purge to judge. */
static long TornTailStart(const GroupHeaderData *d, FILE *fp)
{
    if (std::fseek(fp, 0, SEEK_END) != 0)
        return -1;
    long size = std::ftell(fp);
    long long pos = 0;
    bool referenced = false;
    for (ULONG i = 0; i < d->info.headerCount; i++) {
        const ArticleHeader *h = d->headers[i];
        if ((h->flags & HF_BODY) && (!referenced || h->datOffset > pos)) {
            pos = h->datOffset;
            referenced = true;
        }
    }
    while (size >= 0 && pos < size) {
        BYTE head[BODY_ENTRY_HEADER_SIZE];
        size_t got = std::fseek(fp, (long)pos, SEEK_SET) == 0 ? std::fread(head, 1, sizeof head, fp) : 0;
        BodyEntryHeader e;
        BodyEntryFromBytes(head, &e);
        bool torn = got < sizeof head || pos + (long long)sizeof head + e.length > size;
        if (torn)
            return referenced ? -1 : (long)pos;
        if (e.flags > 3)
            return -1;
        pos += (long long)sizeof head + e.length;
        referenced = false;
    }
    return -1;
}

extern "C" int AddBody(GroupHeaderData *d, FILE *source, BodyEntryHeader *entry)
{
    FILE *fp = OpenHeaderData(d, "r+b", GROUP_FILE_DAT);
    if (!fp)
        return 0;
    int ok = 0;
    BYTE *buffer = static_cast<BYTE *>(std::malloc(BODY_COPY_BUFFER));
    long start = -1;
    long torn = TornTailStart(d, fp);
    if (torn >= 0) {
        LogOut(LOG_WARNING, "(ADDBODY) The body file of %s ends in an entry cut short at %ld: it is cut off",
               GroupKeyName(d->key), torn);
        if (std::fflush(fp) != 0 || ftruncate(fileno(fp), torn) != 0) {
            LogOut(LOG_ERROR, "(ADDBODY) Cannot cut back the body file of %s", GroupKeyName(d->key));
            std::free(buffer);
            std::fclose(fp);
            return 0;
        }
    }
    if (!buffer) {
        LogOut(LOG_ERROR, "(ADDBODY) DosAllocMem error");
    } else if (std::fseek(fp, 0, SEEK_END) == 0 && (start = std::ftell(fp)) >= 0) {
        entry->offset = (ULONG)start;
        BYTE head[BODY_ENTRY_HEADER_SIZE];
        BodyEntryToBytes(entry, head);
        if (std::fwrite(head, 1, sizeof head, fp) == sizeof head) {
            long long copied = CopyBytes(source, fp, entry->length, buffer);
            if (copied >= 0) {
                ok = 1;
                if ((ULONG)copied != entry->length) {
                    /* The source ended early: the head must say what is really there. */
                    LogOut(LOG_WARNING, "(ADDBODY) Body of %u is %lld bytes, not %u", (unsigned)entry->number,
                           copied, (unsigned)entry->length);
                    entry->length = (ULONG)copied;
                    BodyEntryToBytes(entry, head);
                    ok = std::fseek(fp, start, SEEK_SET) == 0 && std::fwrite(head, 1, sizeof head, fp) == sizeof head;
                }
            }
        }
    }
    std::free(buffer);
    /* The body is durable before the header that points at it is written. */
    char path[STORE_PATH_MAX];
    if (!StoreSyncFile(fp, GroupFilePath(d->key, GROUP_FILE_DAT, path, sizeof path) ? path : nullptr))
        ok = 0;
    if (!ok && start >= 0) {
        /* Leave no partial entry behind to swallow the next one. */
        if (ftruncate(fileno(fp), start) != 0)
            LogOut(LOG_ERROR, "(ADDBODY) Cannot cut back the body file of %s", GroupKeyName(d->key));
        LogOut(LOG_ERROR, "(ADDBODY) Error storing the body of %u in %s", (unsigned)entry->number,
               GroupKeyName(d->key));
    }
    if (std::fclose(fp) != 0)
        ok = 0;
    return ok;
}

/* Moves past a body of the given length; 0 when the length runs past the end of the file (a
 * damaged head: the stream is then left at the end). The length is unsigned and only ever moves
 * forward: read as a negative number it would lead back to a head already read, for ever. */
static int SkipBody(FILE *fp, ULONG length)
{
    long here = std::ftell(fp);
    if (here < 0 || std::fseek(fp, 0, SEEK_END) != 0)
        return 0;
    long size = std::ftell(fp);
    long long target = (long long)here + length;
    if (size < 0 || target > size)
        return 0;
    return std::fseek(fp, (long)target, SEEK_SET) == 0;
}

/* Reads the entry heads of a body file in order. Returns 0 when a damaged head was met. */
static int ScanEntries(FILE *fp, std::vector<BodyEntryHeader> &entries)
{
    std::fseek(fp, 0, SEEK_SET);
    for (;;) {
        long pos = std::ftell(fp);
        BYTE head[BODY_ENTRY_HEADER_SIZE];
        if (std::fread(head, 1, sizeof head, fp) != sizeof head)
            return 1;
        BodyEntryHeader e;
        BodyEntryFromBytes(head, &e);
        if (e.flags > 3) {
            LogOut(LOG_ERROR, "[PURGE] Bad body flags=%x len=%d pos=%d", (unsigned)e.flags, (int)e.length, (int)pos);
            return 0;
        }
        e.offset = (ULONG)pos; /* where it really is */
        entries.push_back(e);
        if (!SkipBody(fp, e.length)) {
            LogOut(LOG_ERROR, "[PURGE] Body length %u at %d runs past the end of the file", (unsigned)e.length, (int)pos);
            return 0;
        }
    }
}

static const BodyEntryHeader *EntryAt(const std::vector<BodyEntryHeader> &entries, ULONG offset)
{
    auto it = std::lower_bound(entries.begin(), entries.end(), offset,
                               [](const BodyEntryHeader &e, ULONG off) { return e.offset < off; });
    return it != entries.end() && it->offset == offset ? &*it : nullptr;
}

static int IsDeleted(const ArticleHeader *h, void *) { return (h->flags & HF_DELETED) != 0; }

extern "C" int compactbody(const char *key, GroupHeaderData *d)
{
    if (!RequestGroupIndex(key, nullptr, 0))
        return 0;
    FILE *fp = OpenHeaderData(d, "r+b", GROUP_FILE_DAT);
    if (!fp)
        return 0;
    std::vector<BodyEntryHeader> entries;
    std::vector<char> live;
    int result = 0;
    try {
        ScanEntries(fp, entries);
        live.assign(entries.size(), 0);
    } catch (...) {
        LogOut(LOG_ERROR, "(COMPACT) Alloc error in compactbody");
        std::fclose(fp);
        return 0;
    }
    LogOut(LOG_INFO, "[COMPACT] Compacting %d bodies", (int)entries.size());
    for (ULONG i = 0; i < d->info.headerCount; i++) {
        const ArticleHeader *h = d->headers[i];
        if (!(h->flags & HF_BODY))
            continue;
        const BodyEntryHeader *e = EntryAt(entries, h->datOffset);
        if (e && e->number == h->number)
            live[e - entries.data()] = 1;
    }
    LogOut(LOG_DEBUG1, "[ARTWND] Finished purge scanning");
    for (size_t i = 0; i < entries.size(); i++) {
        if (live[i])
            continue;
        result = 1;
        if (entries[i].flags & BODY_DEAD)
            continue;
        entries[i].flags |= BODY_DEAD;
        BYTE head[BODY_ENTRY_HEADER_SIZE];
        BodyEntryToBytes(&entries[i], head);
        if (std::fseek(fp, (long)entries[i].offset, SEEK_SET) != 0 || std::fwrite(head, 1, sizeof head, fp) != sizeof head)
            LogOut(LOG_ERROR, "(COMPACT) Error marking the body at %u dead", (unsigned)entries[i].offset);
    }
    std::fclose(fp);
    LogOut(LOG_DEBUG1, "[ARTWND] Finished writing new body headers");
    DropGroupHeaders(d, IsDeleted, nullptr);
    LogOut(LOG_DEBUG1, "[ARTWND] Finished purging dead headers");
    return result;
}

namespace {
struct Moved {
    ULONG oldOffset;
    ULONG newOffset;
    ULONG number;
};
}  // namespace

extern "C" int PurgeBodies(const char *key, GroupHeaderData *d)
{
    char path[STORE_PATH_MAX];
    if (!RequestGroupIndex(key, nullptr, 0) || !GroupFilePath(key, GROUP_FILE_DAT, path, sizeof path))
        return 0;
    FILE *in = OpenHeaderData(d, "rb", GROUP_FILE_DAT);
    if (!in)
        return 0;
    StoreWriter w;
    if (!StoreWriteBeginIn(&w, path, StoreDirectory(Globals.articlesDir), HashGroupKey(key))) {
        ShowErrorBox("Error: Unable to open unique filename for write (%d)", errno);
        std::fclose(in);
        return 0;
    }
    BYTE *buffer = static_cast<BYTE *>(std::malloc(BODY_COPY_BUFFER));
    std::vector<Moved> moved;
    int damaged = !buffer;
    while (!damaged) {
        long pos = std::ftell(in);
        BYTE head[BODY_ENTRY_HEADER_SIZE];
        if (std::fread(head, 1, sizeof head, in) != sizeof head)
            break;
        BodyEntryHeader e;
        BodyEntryFromBytes(head, &e);
        if (e.flags > 3) {
            LogOut(LOG_ERROR, "[PURGE] Bad body flags=%x len=%d pos=%d", (unsigned)e.flags, (int)e.length, (int)e.offset);
            damaged = 1;
            break;
        }
        if (e.flags & BODY_DEAD) {
            if (!SkipBody(in, e.length)) {
                LogOut(LOG_ERROR, "[PURGE] Dead body length %u at %ld runs past the end of the file", (unsigned)e.length,
                       pos);
                damaged = 1;
                break;
            }
            continue;
        }
        long out = std::ftell(w.fp);
        Moved m{(ULONG)pos, (ULONG)out, e.number};
        e.offset = (ULONG)out;
        BodyEntryToBytes(&e, head);
        StoreWrite(&w, head, sizeof head);
        long long copied = w.failed ? -1 : CopyBytes(in, w.fp, e.length, buffer);
        if (copied < 0) {
            w.failed = 1;
            break;
        }
        if ((ULONG)copied != e.length) {
            /* The file ends inside this body: keep what is there, with a head that says so. */
            LogOut(LOG_WARNING, "[PURGE] Body of %u at %ld is cut short (%lld of %u bytes)", (unsigned)e.number, pos,
                   copied, (unsigned)e.length);
            e.length = (ULONG)copied;
            BodyEntryToBytes(&e, head);
            StoreWriteSeek(&w, out);
            StoreWrite(&w, head, sizeof head);
            StoreWriteSeek(&w, out + BODY_ENTRY_HEADER_SIZE + (long)copied);
        }
        try {
            moved.push_back(m);
        } catch (...) {
            damaged = 1;
        }
    }
    std::free(buffer);
    std::fclose(in);
    if (damaged || w.failed) {
        /* Nothing is lost: the old file and every header stay as they were. */
        LogOut(LOG_ERROR, "[PURGE] The body file of %s was not rewritten", GroupKeyName(key));
        StoreWriteAbort(&w);
        return 0;
    }
    if (!StoreWriteFinish(&w))
        return 0;
    /* The header file holds the body offsets: both files are replaced as a pair, so that a crash
     * leaves both old or both new at the next load. The headers change in memory first and go
     * back when the pair is not replaced. */
    struct Before {
        ULONG datOffset, flags;
    };
    std::vector<Before> before;
    try {
        before.resize(d->info.headerCount);
    } catch (...) {
        StoreWriteAbort(&w);
        return 0;
    }
    for (ULONG i = 0; i < d->info.headerCount; i++) {
        ArticleHeader *h = d->headers[i];
        before[i] = {h->datOffset, h->flags};
        if (!(h->flags & HF_BODY))
            continue;
        auto it = std::lower_bound(moved.begin(), moved.end(), h->datOffset,
                                   [](const Moved &m, ULONG off) { return m.oldOffset < off; });
        if (it != moved.end() && it->oldOffset == h->datOffset && it->number == h->number)
            h->datOffset = it->newOffset;
        else
            h->flags &= ~(ULONG)(HF_BODY | HF_DOWNLOADED);
    }
    StoreWriter idx{};
    if (!WriteGroupHeaders(d, &idx) || !StoreWritePairRename(&w, &idx)) {
        LogOut(LOG_ERROR, "[PURGE] The body file of %s was not replaced: its header file was not written",
               GroupKeyName(key));
        StoreWriteAbort(&idx);
        StoreWriteAbort(&w);
        for (ULONG i = 0; i < d->info.headerCount; i++) {
            d->headers[i]->datOffset = before[i].datOffset;
            d->headers[i]->flags = before[i].flags;
        }
        return 0;
    }
    GroupHeadersReplaced(d);
    UpdateGroupDisplay(nullptr, d);
    return 1;
}

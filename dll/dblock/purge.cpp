/* Purge rules, bulk deletion and copying of articles into local groups. Everything here works on
 * loaded groups under their locks; windows wait for a busy group with LockedWait. */
#include "dblock/purge.h"
#include "dblock/bodies.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/received.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "log/log.h"
#include "postq/postqueue.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <unistd.h>
#include <mutex>

namespace {

// One set of purge rules for a single run. SettingsOf fills it from a brace list, so members are
// matched by position: a new or moved member must be placed the same way in both of its lists.
struct PurgeSettings {
    LONG bodyGone, bodyAgeOn, bodyDays;
    LONG headerGone, headerAgeOn, headerDays;
    LONG keepRecentOn, keepRecentCount;
    LONG purgeRead;
    int deleteBodiesOnClose;
};

// Takes the global rules or the group's own, all or nothing; the two are never mixed. The on-close
// rule is an option bit in a group but a separate value in the globals, and both end up here as 0
// or 1.
PurgeSettings SettingsOf(const GroupInfo &g)
{
    PurgeSettings s;
    if (g.purgeUseDefaults) {
        const GlobalSettings &gs = Globals;
        s = {(LONG)gs.purgeBodiesGone, (LONG)gs.purgeBodiesAged, (LONG)gs.purgeBodiesDays,
             (LONG)gs.purgeHeadersGone, (LONG)gs.purgeHeadersAged, (LONG)gs.purgeHeadersDays,
             (LONG)gs.keepRecent, (LONG)gs.keepRecentCount, (LONG)gs.purgeRead, gs.purgeBodiesOnClose != 0};
    } else {
        s = {g.purgeBodyGone, g.purgeBodyAgeOn, g.purgeBodyDays, g.purgeHeaderGone, g.purgeHeaderAgeOn,
             g.purgeHeaderDays, g.keepRecentOn, g.keepRecentCount, g.purgeRead,
             (g.options & GOF_PURGE_BODIES_ON_CLOSE) != 0};
    }
    return s;
}

// Reads the stored fields as local time. They go into struct tm unchanged, so the year counts from
// 1900 and the month from 0. The result is (time_t)-1 when mktime cannot express the date, and
// callers must test for that.
time_t CalendarTime(const StoredTime &d)
{
    struct tm t{};
    t.tm_sec = d.sec;
    t.tm_min = d.min;
    t.tm_hour = d.hour;
    t.tm_mday = d.mday;
    t.tm_mon = d.mon;
    t.tm_year = d.year;
    t.tm_isdst = d.isdst;
    /* mktime reads the time zone again on every call and replaces the C library's one copy of
     * its name: the purges of several groups run at once, so one call at a time. */
    static std::mutex zone;
    std::lock_guard<std::mutex> lock(zone);
    return mktime(&t);
}

// Negative when a is the newer, so newest sorts first. Fields are compared from year down to
// second and the first difference decides; the daylight saving flag is ignored.
int CompareDateDescending(const StoredTime &a, const StoredTime &b)
{
    const LONG x[6] = {a.year, a.mon, a.mday, a.hour, a.min, a.sec};
    const LONG y[6] = {b.year, b.mon, b.mday, b.hour, b.min, b.sec};
    for (int i = 0; i < 6; i++)
        if (x[i] != y[i])
            return x[i] > y[i] ? -1 : 1;
    return 0;
}

// Sort callback over an array of header pointers, hence the double indirection. Kept headers come
// first, then newest to oldest; PurgeHeaders relies on both when it cuts off the tail.
int ComparePurgeOrder(const void *pa, const void *pb)
{
    const ArticleHeader *a = *static_cast<ArticleHeader *const *>(pa);
    const ArticleHeader *b = *static_cast<ArticleHeader *const *>(pb);
    // Reduced to 0 or 1 so that two kept headers compare as equal whatever bit HF_KEPT is.
    int ka = (a->flags & HF_KEPT) != 0, kb = (b->flags & HF_KEPT) != 0;
    if (ka != kb)
        return ka ? -1 : 1;
    if (int c = CompareDateDescending(HeaderDate(a), HeaderDate(b)))
        return c;
    /* Dates have whole seconds: among articles of one second the higher number is the newer,
     * so that keeping the newest does not depend on the order the headers happen to be in. */
    return a->number > b->number ? -1 : a->number < b->number ? 1 : 0;
}

int IsMarked(const ArticleHeader *h, void *) { return (h->flags & HF_DELETED) != 0; }
int IsNotKept(const ArticleHeader *h, void *) { return (h->flags & HF_KEPT) == 0; }

/* Locks a group for a window: waits through LockedWait when it is busy. */
ULONG LockForWindow(GroupHeaderData **d, const char *key, const char *operation)
{
    // On a busy group LockHeaderData fails but still sets *d and returns the group's mutex, and
    // only then is there something to wait for. Without either, the group could not be loaded or
    // locked. On a result of 0 the caller owns nothing and must not unlock, even if *d is set.
    HMTX mutex = NULLHANDLE;
    if (LockHeaderData(d, 1, key, &mutex, __LINE__, __FILE__))
        return 1;
    if (!*d || !mutex)
        return 0;
    return LockedWait(key, operation, mutex);
}

}  // namespace

// Applies the purge rules to a group in memory; the caller must own its lock. Rules only set
// HF_DELETED, then one pass drops the marked headers, and the survivors are sorted and trimmed to
// the newest. The headers are left in purge order, not in number order.
extern "C" void PurgeHeaders(GroupHeaderData *d)
{
    PurgeSettings s = SettingsOf(d->info);
    time_t now = time(nullptr);
    for (ULONG i = 0; i < d->info.headerCount; i++) {
        ArticleHeader *h = d->headers[i];
        if (h->flags & HF_KEPT)
            continue;
        // Read before the on-close rule below clears HF_BODY, so an article that has its body now
        // is judged by the body rules throughout.
        int body = (h->flags & HF_BODY) != 0;
        LONG gone = body ? s.bodyGone : s.headerGone;
        LONG ageOn = body ? s.bodyAgeOn : s.headerAgeOn;
        LONG days = body ? s.bodyDays : s.headerDays;
        // The range is inclusive: with low 100 and high 200, article 99 or 201 is marked and 100
        // and 200 stay. The tests for -1 must come first, because -1 cast to ULONG is the largest
        // number and as low it would mark nearly everything.
        if (gone && d->info.high != -1 && d->info.low != -1 &&
            (h->number > (ULONG)d->info.high || h->number < (ULONG)d->info.low))
            h->flags |= HF_DELETED;
        if (ageOn) {
            time_t when = CalendarTime(HeaderDate(h));
            // Strictly older: with 30 days the limit is 2,592,000 seconds, and an article of
            // exactly that age stays. A date in the future gives a negative age and stays too, as
            // does one that could not be converted.
            if (when != (time_t)-1 && (double)(now - when) > (double)days * 86400.0)
                h->flags |= HF_DELETED;
        }
        if ((h->flags & HF_READ) && s.purgeRead)
            h->flags |= HF_DELETED;
        if (s.deleteBodiesOnClose)
            h->flags &= ~(ULONG)HF_BODY;
        if ((h->flags & HF_UNAVAILABLE) && (s.headerGone || s.bodyGone))
            h->flags |= HF_DELETED;
    }
    // Dropped before the count below, so that articles already condemned do not use up places
    // among the recent ones to keep.
    DropGroupHeaders(d, IsMarked, nullptr);
    SortHeaderItems(d->headers, d->info.headerCount, sizeof(ArticleHeader *), ComparePurgeOrder);
    if (s.keepRecentOn && s.keepRecentCount >= 0 && d->info.headerCount > (ULONG)s.keepRecentCount) {
        ULONG i = 0;
        LONG passed = 0;
        // Kept headers are stepped over without being counted. With 3 kept, 10 others and a count
        // of 4, the loop stops at index 7: the 3 kept and the 4 newest others remain.
        while (i < d->info.headerCount && passed < s.keepRecentCount) {
            if (!(d->headers[i]->flags & HF_KEPT))
                passed++;
            i++;
        }
        /* Kept headers sort first, so nothing kept lies behind the cut. */
        while (i < d->info.headerCount && (d->headers[i]->flags & HF_KEPT))
            i++;
        TruncateGroupHeaders(d, i);
    }
}

/* The article job that finishes a change (saving, compacting, the tree). When it cannot be
 * started the change stays in memory until the group's next job saves it: that is logged. */
static void StartGroupJob(ULONG flags, const char *key)
{
    TID tid = StartArticleThread(0, flags, key, nullptr);
    if (tid == 0 || tid == (TID)-1)
        LogOut(LOG_ERROR, "[DBLOCK] The article job %x for group %s could not be started", (unsigned)flags,
               GroupKeyName(key));
}

// Empties the group except for kept headers. The result is 0 only when the lock was not obtained;
// a job that fails to start is logged and still gives 1.
extern "C" ULONG DeleteAllHeaders(const char *key)
{
    GroupHeaderData *d = nullptr;
    if (!LockForWindow(&d, key, "Delete all headers"))
        return 0;
    DropGroupHeaders(d, IsNotKept, nullptr);
    UnlockHeaderData(d, __LINE__, __FILE__);
    StartGroupJob(JOB_DELETE_ALL, key);
    return 1;
}

extern "C" ULONG DeleteAllBodies(const char *key)
{
    LogOut(LOG_DEBUG2, "(DELALLBOD) Starting delete all bodies.");
    GroupHeaderData *d = nullptr;
    if (!LockForWindow(&d, key, "Delete all bodies"))
        return 0;
    for (ULONG i = 0; i < d->info.headerCount; i++) {
        ArticleHeader *h = d->headers[i];
        // Only the flags change here, and the headers stay in the group; kept articles keep their
        // bodies.
        if (!(h->flags & HF_KEPT) && (h->flags & (HF_BODY | HF_DOWNLOADED)))
            h->flags &= ~(ULONG)(HF_BODY | HF_DOWNLOADED);
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
    StartGroupJob(JOB_DELETE_ALL, key);
    LogOut(LOG_DEBUG2, "(DELALLBOD) Leaving DeleteAllBodies.");
    return 1;
}

extern "C" ULONG DeleteGroupFiles(const char *key)
{
    // Tasks and window are dealt with before the lock is requested, so this thread does not own
    // the group while it waits for the window to close.
    CancelGroupTasks(key);
    if (FindArticleWindow(key))
        CloseArticleWindowAndWait(key);
    GroupHeaderData *d = nullptr;
    if (!LockForWindow(&d, key, "Deleting group files"))
        return 0;
    /* The index forgets the group before its files go, so that no entry ever names missing
     * files; a crash in between leaves files no entry names, which are only wasted room. */
    char paths[4][STORE_PATH_MAX] = {}, received[STORE_PATH_MAX] = "";
    // The type serves as index into paths, so the file types must lie within 0 to 3. All paths are
    // gathered while the index still has the group's entry.
    for (int type = GROUP_FILE_IDX; type <= GROUP_FILE_XRF; type++)
        GroupFilePath(key, type, paths[type], sizeof paths[type]);
    ReceivedFolderPath(key, received, sizeof received);
    if (paths[GROUP_FILE_IDX][0] && RemoveGroupIndexEntry(key)) {
        RemoveReceivedFolder(received);
        for (const char *path : paths) {
            if (!path[0])
                continue;
            if (unlink(path) != 0)
                LogOut(LOG_WARNING, "[DBLOCK] Could not delete %s", path);
            /* A replacement left half-way by a crash goes with its file. */
            char pending[STORE_PATH_MAX + 8];
            // The length test keeps a shortened name, which could belong to another file, from
            // being deleted. A failure is not logged, since usually there is no such file.
            if (snprintf(pending, sizeof pending, "%s.NEW", path) < (int)sizeof pending)
                unlink(pending);
        }
    }
    // Emptied in place, not freed: the slot and its mutex must stay valid for the unlock below and
    // for threads already waiting on that mutex.
    ResetGroupHeaderData(d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    return 1;
}

// Tells whether a task's parameter record refers to the group. Each command keeps the name at its
// own offset, and a negative activity stands for all three kinds. Records too short for their
// command never match.
extern "C" int TaskNamesGroup(ULONG command, LONG activity, const void *param, ULONG size, const char *key)
{
    const char *p = static_cast<const char *>(param);
    if (!p || !key)
        return 0;
    // Compares the text at offset without reading past the record. The first test keeps size -
    // offset from wrapping below zero, and strnlen proves a terminator before strcmp runs. For a
    // record of 20 bytes and offset 12, n is 8, so a key of at most 7 characters can match.
    auto keyAt = [&](ULONG offset, ULONG width) {
        if (size < offset + 1)
            return false;
        ULONG n = size - offset < width ? size - offset : width;
        return strnlen(p + offset, n) < n && std::strcmp(p + offset, key) == 0;
    };
    bool article = activity == ACTIVITY_ARTICLE || activity < 0;
    bool binary = activity == ACTIVITY_BINARY || activity < 0;
    bool post = activity == ACTIVITY_POST || activity < 0;
    switch (command) {
    case CMD_ALL_HEADERS:
    case CMD_NEW_HEADERS:
    case CMD_ALL_BODIES:
        return article && keyAt(0, 256);
    case CMD_RETRIEVE:
        return (article || binary) && keyAt(12, 256);
    case CMD_POST: {
        if (!post || size < 516)
            return 0;
        // A post record holds no key, only a queue slot in the four bytes from 512, hence the
        // minimum of 516. The key comes from the queue entry, which may be gone or no longer in
        // use.
        LONG slot = GetI32(reinterpret_cast<const BYTE *>(p), 512);
        const PostQueueEntry *e = QueryPostQueueEntry(slot);
        return e && e->inUse && std::strcmp(e->key, key) == 0;
    }
    case CMD_CANCEL: {
        /* The cancel record names a plain newsgroup: compare it with the key's name. */
        if (!post || size < 765 + 1)
            return 0;
        ULONG n = size - 765 < 255 ? size - 765 : 255;
        return strnlen(p + 765, n) < n && std::strcmp(p + 765, GroupKeyName(key)) == 0;
    }
    default:
        return 0;
    }
}

extern "C" void CancelGroupTasks(const char *key)
{
    KillGroupTasks(key);
    RecheckGroupTaskStates();
}

static int IsCopyTarget(const char *key)
{
    const char *name = GroupKeyName(key);
    return IsUserGroup(key) || std::strcmp(name, SENT_MESSAGES) == 0 || std::strcmp(name, SAVED_MESSAGES) == 0;
}

// Copies the numbered articles and returns how many were added. The caller must own both groups.
// Targets are limited to user groups and the sent and saved messages; an article missing from the
// source is passed over.
extern "C" ULONG CopyArticlesToGroup(const char *targetKey, const char *sourceKey, GroupHeaderData *source,
                                     GroupHeaderData *target, const ULONG *numbers, ULONG count)
{
    if (!IsCopyTarget(targetKey) || count == 0 || strcasecmp(targetKey, sourceKey) == 0)
        return 0;
    ULONG copied = 0;
    for (ULONG k = 0; k < count; k++) {
        if (target->info.headerCount >= MAX_GROUP_HEADERS) {
            LogOut(LOG_ERROR, "[DBLOCK] %s is full; %u articles not copied", GroupKeyName(targetKey),
                   (unsigned)(count - k));
            break;
        }
        // Worked out anew for each article, since the previous round may have added one and the
        // headers need not be in number order. Numbers 5, 9 and 7 give 10; an empty group starts
        // at 2.
        LONG highest = 0;
        for (ULONG i = 0; i < target->info.headerCount; i++)
            if ((LONG)target->headers[i]->number > highest)
                highest = (LONG)target->headers[i]->number;
        ULONG number = target->info.headerCount ? (ULONG)highest + 1 : 2;
        ArticleHeader *src = FindHeaderByNumber(source, numbers[k]);
        if (!src)
            continue;
        ArticleHeader *dup = nullptr;
        for (ULONG i = 0; i < target->info.headerCount; i++) {
            ArticleHeader *t = target->headers[i];
            if (!(t->flags & HF_DELETED) && std::strcmp(HeaderMsgIdLocal(t), HeaderMsgIdLocal(src)) == 0) {
                dup = t;
                break;
            }
        }
        // A message already present is skipped unless the source has its body and the target does
        // not; then the old header is marked deleted and the fuller copy is added.
        if (dup) {
            if (!(src->flags & HF_BODY) || (dup->flags & HF_BODY))
                continue;
            dup->flags |= HF_DELETED;
        }
        ArticleHeaderValues v;
        HeaderValuesOf(src, &v);
        v.number = number;
        // Offsets and cross-references describe places in the source's files and mean nothing in
        // the target's, so they are reset. Flags such as HF_READ and HF_KEPT come along.
        v.idxOffset = (ULONG)-1;
        v.flags = src->flags & ~(ULONG)(HF_NEW | HF_UNAVAILABLE | HF_DOWNLOADED);
        v.xrefCount = 0;
        v.xrfOffset = -1;
        v.datOffset = 0;
        if (src->flags & HF_BODY) {
            int stored = 0;
            FILE *fp = OpenHeaderData(source, "rb", GROUP_FILE_DAT);
            if (fp) {
                BYTE head[BODY_ENTRY_HEADER_SIZE];
                BodyEntryHeader e;
                // A clamped seek may stop short of the requested place, so ftell confirms the
                // position. The entry must also carry the source article's number before its body
                // is taken.
                if (SeekClamped(fp, (LONG)src->datOffset, 0) == 0 && std::ftell(fp) == (long)src->datOffset &&
                    std::fread(head, 1, sizeof head, fp) == sizeof head) {
                    BodyEntryFromBytes(head, &e);
                    if (e.flags <= 3 && e.number == src->number) {
                        e.number = number;
                        e.flags &= ~(ULONG)BODY_DEAD;
                        /* The article as received goes with its stored body. */
                        CopyReceivedCopy(sourceKey, src->number, targetKey, number);
                        // fp stands just behind the entry's head here, and AddBody receives it in
                        // that position: do not move it in between.
                        if (AddBody(target, fp, &e)) {
                            v.datOffset = e.offset;
                            stored = 1;
                        } else {
                            DropReceivedCopy(targetKey, number);
                        }
                    }
                }
                std::fclose(fp);
            }
            /* A copy that got no body must not claim one. */
            if (!stored)
                v.flags &= ~(ULONG)(HF_BODY | HF_DOWNLOADED);
        }
        if (AddGroupHeader(target, &v))
            copied++;
    }
    // The tree job is added only when the target has an open window.
    if (copied)
        StartGroupJob(FindArticleWindow(targetKey) ? (JOB_SAVE | JOB_TREE) : JOB_SAVE, targetKey);
    return copied;
}

// Locks the target, then the source, and gives the target back if the source cannot be had. The
// result 1 means that both locks were obtained, not that anything was copied.
extern "C" ULONG DropArticles(const char *targetKey, const char *sourceKey, const ULONG *numbers, ULONG count)
{
    GroupHeaderData *target = nullptr, *source = nullptr;
    if (!LockForWindow(&target, targetKey, "Drop Article"))
        return 0;
    if (!LockForWindow(&source, sourceKey, "Drop Article")) {
        UnlockHeaderData(target, __LINE__, __FILE__);
        return 0;
    }
    CopyArticlesToGroup(targetKey, sourceKey, source, target, numbers, count);
    UnlockHeaderData(source, __LINE__, __FILE__);
    UnlockHeaderData(target, __LINE__, __FILE__);
    return 1;
}

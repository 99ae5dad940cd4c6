/* The article thread: one job, one thread. The starter records the thread in the registry (under
 * the registry's lock, before the thread can end); the thread marks its entry finished as the
 * last thing it does; finished threads are joined by the next starter or by shutdown. */
#include "artwnd/artjob.h"

#include "artwnd/crosspost.h"
#include "artwnd/filterapply.h"
#include "artwnd/multipart.h"
#include "artwnd/arttree.h"
#include "artwnd/wndhooks.h"
#include "dblock/bodies.h"
#include "dblock/groupindex.h"
#include "dblock/handover.h"
#include "dblock/purge.h"
#include "dblock/received.h"
#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "dblock/xref.h"
#include "dynalloc/dynalloc.h"
#include "dynalloc/mutex.h"
#include "log/log.h"

#include <pm/kernel.h>
#include <pm/win.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// In Slots a tid of 0 marks a free place. Overflow has no free places: its entries are erased
// instead.
struct ThreadEntry {
    TID tid;
    bool finished;
    std::string key; /* the job's group */
};

/* Mutexes closed once no job of their group runs any more. */
struct PendingClose {
    std::string key;
    HMTX mutex;
};
// Guarded by RegistryLock. CloseAfterGroupJobs adds entries and MarkFinished takes them out.
std::vector<PendingClose> PendingCloses;

/* The table of article threads; threads beyond its 255 slots are kept in the overflow list, so
 * that every one is joined. */
std::mutex RegistryLock;
std::array<ThreadEntry, ARTICLE_THREAD_SLOTS> Slots{};
std::vector<ThreadEntry> Overflow;

// Makes concurrent first calls of ArticleJobMutex agree on a single mutex.
std::once_flag JobMutexOnce;
HMTX JobMutex = NULLHANDLE;

void JoinThread(TID tid)
{
    DosWaitThread(&tid, DCWW_WAIT);
}

/* Joins the finished threads (their last step was to mark themselves). Registry lock held. */
void ReapFinishedLocked()
{
    for (ThreadEntry &e : Slots)
        if (e.tid && e.finished) {
            // Joining with the registry lock held cannot deadlock: a thread sets its finished mark
            // under this lock and does not ask for the lock again afterwards, so only its last few
            // steps are waited for.
            JoinThread(e.tid);
            e = {};
        }
    // The index stays put after an erase, because the next entry has moved into that place.
    for (size_t i = 0; i < Overflow.size();) {
        if (Overflow[i].finished) {
            JoinThread(Overflow[i].tid);
            Overflow.erase(Overflow.begin() + (long)i);
        } else {
            i++;
        }
    }
}

/* Whether a job of the group has not ended yet. Registry lock held. */
bool GroupJobRunningLocked(const std::string &key)
{
    // The tid test matters for an empty key: a free slot has an empty key and is not finished, so
    // it would otherwise count as a running job of that group.
    for (const ThreadEntry &e : Slots)
        if (e.tid && !e.finished && e.key == key)
            return true;
    for (const ThreadEntry &e : Overflow)
        if (!e.finished && e.key == key)
            return true;
    return false;
}

// Marks the thread's entry, then collects the pending mutexes whose groups have no unfinished job
// left. With two jobs of one group running, the first to end leaves the mutex pending and the
// second closes it. The closing itself happens after the registry lock is given up.
void MarkFinished(TID tid)
{
    std::vector<HMTX> close;
    {
        std::lock_guard<std::mutex> lock(RegistryLock);
        for (ThreadEntry &e : Slots)
            if (e.tid == tid)
                e.finished = true;
        for (ThreadEntry &e : Overflow)
            if (e.tid == tid)
                e.finished = true;
        // Has to come after the marking above, or this thread's own job would still count as
        // running and its group's mutex would stay pending.
        for (size_t i = 0; i < PendingCloses.size();) {
            if (!GroupJobRunningLocked(PendingCloses[i].key)) {
                close.push_back(PendingCloses[i].mutex);
                PendingCloses.erase(PendingCloses.begin() + (long)i);
            } else {
                i++;
            }
        }
    }
    for (HMTX m : close)
        DosCloseMutexSem(m);
}

// Looked up afresh for each use rather than kept across the long steps of a job, so callers must
// be ready for null.
HWND Window(const char *key) { return FindArticleWindow(key); }

void Status(const char *key, const char *text)
{
    HWND w = Window(key);
    if (w)
        SetArticleStatusText(w, text);
}

bool IsNeverPurged(const char *key)
{
    const char *name = GroupKeyName(key);
    return std::strcmp(name, "Saved Messages") == 0 || std::strcmp(name, "Sent Messages") == 0 || IsUserGroup(key);
}

/* Frees the job data when the step that would have consumed it did not run. */
void FreeUnconsumedData(ArticleJob *job)
{
    if (!job->data)
        return;
    // The flags are the only record of what type the data has, and the first match decides how it
    // is freed. A job has one data pointer, so it should carry only one of the flags that use it.
    if (job->flags & AJ_FILTER_ONCE)
        DynAllocFree(job->data);
    else if (job->flags & (AJ_CROSS_DELETE | AJ_DECODE))
        FreeArticleList((ArticleList *)job->data);
    else if (job->flags & AJ_MARK)
        FreeArticleMarkList((ArticleMarkList *)job->data);
    else if (job->flags & AJ_MARK_GROUPS)
        FreeGroupMarkRequest((GroupMarkRequest *)job->data);
    job->data = nullptr;
}

// Marks every article of the requested groups read or unread, and frees the request at the end.
// The job already holds its own group, so that one is used directly; any other is locked for its
// turn only, and skipped if it stays busy.
void MarkWholeGroups(GroupHeaderData *own, GroupMarkRequest *req)
{
    for (ULONG i = 0; i < req->count; i++) {
        char key[GROUP_KEY_SIZE];
        // Each key sits in a slot of fixed size. The bounded length and the 0 added below give a
        // proper string even when a slot is filled without a terminator.
        size_t n = strnlen(req->keys[i], GROUP_MARK_SLOT - 1);
        std::memcpy(key, req->keys[i], n);
        key[n] = 0;
        GroupHeaderData *d = own;
        bool other = std::strcmp(key, own->key) != 0;
        if (other && !LockOtherGroup(&d, key, CROSS_GROUP_WAIT_MS, "marking the group"))
            continue;
        std::vector<ULONG> numbers;
        // At most MARK_GROUP_CAPACITY numbers are gathered for a group; headers past that keep
        // their state in this request.
        for (ULONG h = 0; h < d->info.headerCount && numbers.size() < MARK_GROUP_CAPACITY; h++) {
            ArticleHeader *a = d->headers[h];
            bool read = (a->flags & HF_READ) != 0;
            // Only articles whose state would change are listed. With 10 headers of which 3 are
            // unread, marking read lists 3 numbers and marking unread lists 7.
            if (req->markRead ? !read : read)
                numbers.push_back(a->number);
        }
        ArticleMarkList *list = MakeArticleMarkList(numbers.data(), (LONG)numbers.size(), req->markRead);
        if (list)
            MarkArticles(d, list);
        // The job's own group stays locked, since RunJob goes on using it and releases it itself.
        if (other)
            UnlockHeaderData(d, __LINE__, __FILE__);
    }
    FreeGroupMarkRequest(req);
}

// Takes the settings from the window's copy back into the group, then has the window shut down. If
// the window or its copy is gone it returns with the group still locked, and RunJob unlocks it.
void CloseGroupWindow(ArticleJob *job, GroupHeaderData *data, bool &groupHeld)
{
    HWND w = Window(job->key);
    GroupInfo *copy = w ? ArticleWindowGroupInfo(w) : nullptr;
    if (!w || !copy)
        return;
    data->info = *copy;
    // This and the count update must follow the assignment above, which replaces the whole info
    // record.
    data->info.splitterPos = ArticleWindowSplitterPos(w);
    UpdateGroupCounts(data);
    ClearArticleWindowOpen(w);
    /* The window's handling of the shutdown may need the group: release it first. */
    UnlockHeaderData(data, __LINE__, __FILE__);
    // Tells RunJob that the lock is already given up, so that it does not unlock a second time.
    groupHeld = false;
    StopBodyDisplayThread(w);
    NotifyArticleWindow(w, WM_SHUDOWN, 0, 0);
}

/* A save of the group's header file that runs while the tree is built; ended once the rows are
 * in, before anything else can touch the group's files. */
struct PendingSave {
    GroupHeaderData *data;
    GroupHeadersSave *save;
    bool active;
};

// Runs at most once for a save, whoever calls first. Normally that is CreateArticleTreeThen,
// through its callback; it returns without calling back when there are no rows to build, and then
// RunJob's own call after the tree step ends the save.
void EndPendingSave(void *ctx)
{
    auto *pending = static_cast<PendingSave *>(ctx);
    if (!pending->active)
        return;
    pending->active = false;
    EndGroupHeadersSave(pending->data, pending->save);
    SaveGroupFilters(pending->data);
}

// Runs the steps chosen by the flags in a fixed order. Settings, purging, filtering, compacting
// and cross-deleting come before the save, so that one save covers them; the tree is built from
// the result; decoding and marking follow, and closing is last because it gives up the group's
// lock.
void RunJob(ArticleJob *job)
{
    TID self = 0;
    {
        PTIB tib = nullptr;
        PPIB pib = nullptr;
        DosGetInfoBlocks(&tib, &pib);
        if (tib && tib->tib_ptib2)
            self = tib->tib_ptib2->tib2_ultid;
    }
    LogOut(LOG_DEBUG1, "Article thread started TID %d", (int)self);
    // The steps send messages to windows, which a PM thread can do only with an anchor block and a
    // message queue of its own.
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 500);

    const char *key = job->key;
    ULONG flags = job->flags;
    bool crossHeld = false;
    // Taken before the group's own lock and released after it. Jobs that reach into other groups
    // thus run one at a time; two of them, each holding its own group and wanting the other's,
    // would otherwise block each other until the wait timed out.
    if (flags & AJ_CROSS_GROUP_STEPS)
        crossHeld = MutexRequest(ArticleJobMutex(), __FILE__, __LINE__) == 1;

    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    bool reread = false; /* the window's article is read again in new code page settings */
    bool groupHeld = LockHeaderData(&data, 1, key, &busy, __LINE__, __FILE__) == 1;
    // A busy group comes back with its data and the mutex to wait for. This wait has no limit,
    // unlike the one in LockOtherGroup, because the job cannot do anything without its group.
    if (!groupHeld && data && busy) {
        Status(key, "Waiting for header data to unlock...");
        groupHeld = MutexRequestTimeout(busy, SEM_INDEFINITE_WAIT, __FILE__, __LINE__) == NO_ERROR;
    }
    if (!groupHeld || !data) {
        LogOut(LOG_ERROR, "(PARTDAT) Could not lock [%s]; job %lx not run.", key, (unsigned long)flags);
        FreeUnconsumedData(job);
        groupHeld = false;
    } else {
        if (flags & AJ_SETTINGS) {
            HWND w = Window(key);
            GroupInfo *copy = w ? ArticleWindowGroupInfo(w) : nullptr;
            if (copy) {
                // Compared before the copy overwrites the group's settings. The result is used
                // only after the group is unlocked.
                reread = copy->codepageUseDefaults != data->info.codepageUseDefaults ||
                         copy->viewCharset != data->info.viewCharset || copy->codepage != data->info.codepage;
                data->info = *copy;
                UpdateGroupCounts(data);
                UpdateGroupDisplay(nullptr, data);
            }
        }
        if ((flags & AJ_PURGE) && !IsNeverPurged(key)) {
            Status(key, "Automatically purging headers...");
            LogOut(LOG_INFO, "(PARTDAT) Purging [%s].", key);
            PurgeHeaders(data);
        }
        if (flags & AJ_REFILTER) {
            HEV ev = NULLHANDLE;
            // Whichever way the wait goes, the filters must be locked when it ends, because they
            // are unlocked below without a test.
            if (!LockGlobalFilters(&ev)) {
                Status(key, "Waiting for filter data to unlock...");
                if (ev) {
                    HandOverWaitEvent(ev);
                } else {
                    WaitGlobalFilters();
                }
            }
            Status(key, "Filtering headers...");
            LogOut(LOG_INFO, "(PARTDAT) Refiltering [%s].", key);
            RefilterHeaders(data);
            UnlockGlobalFilters();
        }
        if ((flags & AJ_FILTER_ONCE) && job->data) {
            Status(key, "Filtering headers...");
            LogOut(LOG_INFO, "(PARTDAT) Refiltering [%s].", key);
            FilterHeadersOnce(job, data, (FilterRecord *)job->data);
            // FilterHeadersOnce leaves the record to its caller, unlike the list steps further
            // down, which take over what they are given.
            DynAllocFree(job->data);
            job->data = nullptr;
        }
        if (flags & AJ_COMPACT) {
            LogOut(LOG_INFO, "(PARTDAT) Compacting bodies for [%s].", key);
            Status(key, "Compacting bodies...");
            // Stays true when compactbody returns 0 and the purge is skipped; only a PurgeBodies
            // that returns 0 prevents the sweep.
            bool sweep = true;
            if (compactbody(key, data)) {
                Status(key, "Purging bodies...");
                LogOut(LOG_INFO, "(PARTDAT) Purging bodies for [%s].", key);
                sweep = PurgeBodies(key, data) != 0;
            }
            /* The received copies of the bodies gone go too, once the header file no longer
             * names those bodies (a body file left as it was keeps them for the next time). */
            if (sweep)
                SweepReceivedCopies(data);
            Status(key, "Compacting XRefs...");
            CompactXrefs(data);
        }
        if ((flags & AJ_CROSS_DELETE) && job->data) {
            CrossDeleteArticles(data, (ArticleList *)job->data);
            job->data = nullptr;
        }
        PendingSave pending{data, nullptr, false};
        if (flags & AJ_SAVE) {
            Status(key, "Saving header data...");
            // Without a window no tree will be built, so there is nothing to run the save beside
            // and it is done at once.
            if ((flags & AJ_TREE) && Window(key)) {
                /* The header file is written and synced beside the tree's building, which only
                 * reads the headers; it is renamed into place once the rows are in. */
                pending = {data, StartGroupHeadersSave(data), true};
            } else {
                SaveGroupHeaders(data);
                SaveGroupFilters(data);
            }
        }
        if (flags & AJ_TREE) {
            // Asked for again, as the window may have gone since the save was started. The pending
            // save is then ended below all the same.
            HWND w = Window(key);
            if (w) {
                SetArticleStatusText(w, "Creating the article tree...");
                CreateArticleTreeThen(data, w, EndPendingSave, &pending);
            } else {
                DisplayOut("Wanted to build article tree, no window!");
            }
        }
        // Must stay ahead of the decode and mark steps, which work on the same group. It does
        // nothing if the tree step has already ended the save.
        EndPendingSave(&pending);
        if ((flags & AJ_DECODE) && job->data) {
            RunDecodeStep(data, (ArticleList *)job->data);
            job->data = nullptr;
        }
        if ((flags & AJ_MARK) && job->data) {
            MarkArticles(data, (ArticleMarkList *)job->data);
            job->data = nullptr;
        }
        if ((flags & AJ_MARK_GROUPS) && job->data) {
            MarkWholeGroups(data, (GroupMarkRequest *)job->data);
            job->data = nullptr;
        }
        HWND w = Window(key);
        if (w && ArticleWindowGroupInfo(w)) {
            CacheArticleWindowGroupEntry(w);
            UpdateGroupTaskStatus(w, -1);
            SetArticleStatusHold(w, 0);
        }
        // Nothing after this may use data, as the group may be unlocked on return.
        if (flags & AJ_CLOSE)
            CloseGroupWindow(job, data, groupHeld);
    }
    if (groupHeld)
        UnlockHeaderData(data, __LINE__, __FILE__);
    /* Once unlocked, the group's new code page settings are what readers see. */
    if (reread)
        if (HWND w = Window(key))
            WinPostMsg(w, WM_RESHOWARTICLE, nullptr, nullptr);
    if (crossHeld)
        MutexRelease(ArticleJobMutex(), __FILE__, __LINE__);
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
    LogOut(LOG_DEBUG1, "Closing article thread TID %d", (int)self);
}

// The thread's own id is how MarkFinished finds its entry, so it has to be the id that StartThread
// gave the starter. The job is freed before the marking.
void ArticleThreadProc(void *arg)
{
    auto *job = static_cast<ArticleJob *>(arg);
    TID self = 0;
    {
        PTIB tib = nullptr;
        PPIB pib = nullptr;
        DosGetInfoBlocks(&tib, &pib);
        if (tib && tib->tib_ptib2)
            self = tib->tib_ptib2->tib2_ultid;
    }
    RunJob(job);
    DynAllocFree(job);
    MarkFinished(self);
}

} // namespace

extern "C" HMTX ArticleJobMutex(void)
{
    std::call_once(JobMutexOnce, [] { DosCreateMutexSem(nullptr, &JobMutex, 0, FALSE); });
    return JobMutex;
}

// Called on the starter's thread before anything is allocated, so it also sees requests whose
// thread then fails to start. A null key arrives as an empty string.
void (*ArticleJobStartHook)(ULONG tag, ULONG flags, const char *key) = nullptr;

extern "C" TID StartArticleThread(ULONG tag, ULONG flags, const char *key, void *data)
{
    if (auto hook = ArticleJobStartHook)
        hook(tag, flags, key ? key : "");
    auto *job = static_cast<ArticleJob *>(DynAlloc(sizeof(ArticleJob)));
    if (!job) {
        LogOut(LOG_ERROR, "(PARTDAT) No memory for an article job (%lx).", (unsigned long)flags);
        return 0;
    }
    std::memset(job, 0, sizeof *job);
    job->tag = tag;
    job->flags = flags;
    job->data = data;
    // The job keeps its own copy of the key, so the caller's string need not outlive this call.
    CopyText(job->key, sizeof job->key, key ? key : "");

    std::lock_guard<std::mutex> lock(RegistryLock);
    // Done before a slot is looked for, so that places of ended threads are used again before the
    // overflow list grows.
    ReapFinishedLocked();
    TID tid = StartThread(0, ArticleThreadProc, job);
    if (tid == (TID)-1 || tid == 0) {
        LogOut(LOG_ERROR, "(PARTDAT) Could not start an article thread for [%s].", job->key);
        // No thread took the job over, so the starter still owns it and its data.
        FreeUnconsumedData(job);
        DynAllocFree(job);
        return 0;
    }
    auto free = std::find_if(Slots.begin(), Slots.end(), [](const ThreadEntry &e) { return e.tid == 0; });
    if (free != Slots.end())
        *free = {tid, false, job->key};
    else
        Overflow.push_back({tid, false, job->key});
    return tid;
}

// Takes over the mutex: it is closed at once when no job of the group is running, otherwise by the
// last of them to end.
extern "C" void CloseAfterGroupJobs(const char *key, HMTX mutex)
{
    if (!mutex)
        return;
    {
        std::lock_guard<std::mutex> lock(RegistryLock);
        // The test and the queuing share one hold of the lock. A job seen here as running has not
        // marked itself yet, so its MarkFinished is sure to find the entry.
        if (GroupJobRunningLocked(key ? key : "")) {
            PendingCloses.push_back({key ? key : "", mutex});
            return;
        }
    }
    DosCloseMutexSem(mutex);
}

// Takes one entry at a time out of the registry and joins it, until both tables are empty. Threads
// started meanwhile are waited for too.
extern "C" void WaitArticleThreads(void)
{
    for (;;) {
        TID tid = 0;
        {
            std::lock_guard<std::mutex> lock(RegistryLock);
            for (ThreadEntry &e : Slots)
                if (e.tid) {
                    tid = e.tid;
                    e = {};
                    break;
                }
            if (!tid && !Overflow.empty()) {
                tid = Overflow.back().tid;
                Overflow.pop_back();
            }
        }
        if (!tid)
            return;
        // Joined without the registry lock: the thread may still be running, and needs that lock
        // in MarkFinished before it can end.
        JoinThread(tid);
    }
}

// Threads that have finished but are not joined yet are left out: three entries with one finished
// give 2.
extern "C" ULONG RunningArticleThreads(void)
{
    std::lock_guard<std::mutex> lock(RegistryLock);
    ULONG n = 0;
    for (const ThreadEntry &e : Slots)
        n += e.tid && !e.finished;
    for (const ThreadEntry &e : Overflow)
        n += !e.finished;
    return n;
}

// On 1 the group is locked, *dataOut is set and the caller must unlock it; on 0 *dataOut is null
// and nothing is held. The wait is limited because the caller may hold a group of its own. The
// reason text goes only into the log.
extern "C" ULONG LockOtherGroup(GroupHeaderData **dataOut, const char *key, ULONG timeoutMs, const char *why)
{
    HMTX busy = NULLHANDLE;
    *dataOut = nullptr;
    if (LockHeaderData(dataOut, 1, key, &busy, __LINE__, __FILE__) == 1)
        return 1;
    if (*dataOut && busy && MutexRequestTimeout(busy, timeoutMs, __FILE__, __LINE__) == NO_ERROR)
        return 1;
    LogOut(LOG_WARNING, "(PARTDAT) Gave up waiting for [%s] (%s): it stayed locked.", key, why);
    *dataOut = nullptr;
    return 0;
}

/* ---- Job data -------------------------------------------------------------------------- */

extern "C" ArticleList *MakeArticleList(const ULONG *numbers, LONG count)
{
    auto *list = static_cast<ArticleList *>(DynAlloc(sizeof(ArticleList)));
    if (!list)
        return nullptr;
    // A negative count is taken as 0. An empty list is still a valid one, with null numbers, so
    // null from this function means only that memory ran out.
    list->count = count > 0 ? count : 0;
    list->numbers = nullptr;
    if (list->count) {
        list->numbers = static_cast<ULONG *>(DynAlloc((ULONG)(sizeof(ULONG) * (size_t)list->count)));
        if (!list->numbers) {
            DynAllocFree(list);
            return nullptr;
        }
        std::memcpy(list->numbers, numbers, sizeof(ULONG) * (size_t)list->count);
    }
    return list;
}

// Works as MakeArticleList does, with the wanted state added: nonzero markRead for read, 0 for
// unread. The numbers are copied, so the caller keeps its array.
extern "C" ArticleMarkList *MakeArticleMarkList(const ULONG *numbers, LONG count, UCHAR markRead)
{
    auto *list = static_cast<ArticleMarkList *>(DynAlloc(sizeof(ArticleMarkList)));
    if (!list)
        return nullptr;
    list->count = count > 0 ? count : 0;
    list->markRead = markRead;
    list->numbers = nullptr;
    if (list->count) {
        list->numbers = static_cast<ULONG *>(DynAlloc((ULONG)(sizeof(ULONG) * (size_t)list->count)));
        if (!list->numbers) {
            DynAllocFree(list);
            return nullptr;
        }
        std::memcpy(list->numbers, numbers, sizeof(ULONG) * (size_t)list->count);
    }
    return list;
}

extern "C" void FreeArticleList(ArticleList *list)
{
    if (!list)
        return;
    // An empty list has no array to free. The array goes first, as its address is in the record.
    if (list->numbers)
        DynAllocFree(list->numbers);
    DynAllocFree(list);
}

extern "C" void FreeArticleMarkList(ArticleMarkList *list)
{
    if (!list)
        return;
    if (list->numbers)
        DynAllocFree(list->numbers);
    DynAllocFree(list);
}

extern "C" void FreeGroupMarkRequest(GroupMarkRequest *request)
{
    if (!request)
        return;
    if (request->keys)
        DynAllocFree(request->keys);
    DynAllocFree(request);
}

/* The post queue table and POST.DAT: queuing, saving, loading and handing entries to the task
 * manager. Every change of the table and every write of POST.DAT holds the post-queue mutex. */
#include "postq/postqueue.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dblock/groupinfo.h"
#include "dblock/lockdata.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/storedirs.h"

#include <pm/kernel.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <strings.h>

// Keeps outgoing messages in a fixed table, mirrors it in POST.DAT and turns each entry into a
// task for the task manager. EnqueuePost fills a free slot, saves the table and submits the entry;
// at start LoadPostQueue reads the saved records back, submits them again through AddLoadedPost
// and then reports message files that no entry names. The slot number travels in the task record,
// and StoreSentPost uses it to find and free the entry once the message is sent. The table, the
// write block and the file share one mutex, taken through QueueLock; entries are submitted after
// that lock is let go.
static PostQueueEntry PostQueue[POST_QUEUE_SLOTS];
static HMTX QueueMutex;
static std::once_flag QueueMutexOnce;
/* POST.DAT could not be read whole at start: it is not written over in this run. */
static int PostQueueWriteBlocked;

// The mutex is created unowned, and creation is tried once: after a failure later calls get
// NULLHANDLE too. QueueLock then takes nothing, and StoreSentPost returns without filing.
extern "C" HMTX PostQueueMutex(void)
{
    std::call_once(QueueMutexOnce, [] {
        if (DosCreateMutexSem(nullptr, &QueueMutex, 0, FALSE) != NO_ERROR) {
            LogOut(LOG_ERROR, "[POSTQ] Error creating the post queue semaphore");
            QueueMutex = NULLHANDLE;
        }
    });
    return QueueMutex;
}

namespace {
/* Holds the post-queue mutex for a scope (nested takes by the owner are no-ops). */
struct QueueLock {
    // Nonzero when this scope made the take and so must release it. When SavePostQueue runs inside
    // EnqueuePost's lock, its own take stays 0 and the outer scope keeps the mutex.
    ULONG took = 0;
    QueueLock()
    {
        HMTX m = PostQueueMutex();
        took = m ? MutexRequest(m, __FILE__, __LINE__) : 0;
    }
    ~QueueLock()
    {
        if (took)
            MutexRelease(QueueMutex, __FILE__, __LINE__);
    }
};
}  // namespace

// Gives a pointer into the live table, not a copy, and takes no lock. A caller that changes the
// entry must hold the mutex, as StoreSentPost does.
extern "C" PostQueueEntry *QueryPostQueueEntry(LONG slot)
{
    return slot >= 0 && slot < POST_QUEUE_SLOTS ? &PostQueue[slot] : nullptr;
}

extern "C" void ResetPostQueue(void)
{
    QueueLock lock;
    std::memset(PostQueue, 0, sizeof PostQueue);
    PostQueueWriteBlocked = 0;
}

// Lays out one 2932-byte record at the offsets the header asserts for the packed struct. The
// recipients fill 777 + 20 * 80 = 2377, where the attachment begins. The record is cleared first
// because SavePostQueue reuses one buffer for all entries.
static void EntryToBytes(const PostQueueEntry *e, BYTE *rec)
{
    std::memset(rec, 0, POST_ENTRY_SIZE);
    PutI32(rec, 0, e->inUse);
    PutI32(rec, 4, e->kind);
    PutI32(rec, 8, e->server);
    PutText(rec, 12, 255, e->subject);
    PutText(rec, 267, 255, e->file);
    PutText(rec, 522, 255, e->sender);
    for (int i = 0; i < POST_RECIPIENTS; i++)
        PutText(rec, 777 + (size_t)i * POST_RECIPIENT_SIZE, POST_RECIPIENT_SIZE, e->recipients[i]);
    PutText(rec, 2377, 255, e->attachment);
    PutText(rec, 2632, 256, e->key);
    PutI32(rec, 2888, e->count);
    // The date is walked as nine LONGs starting at sec: the last lands at 2892 + 4 * 8 = 2924,
    // just before lines at 2928. A change to StoredTime's layout breaks this loop and the one in
    // EntryFromBytes.
    const LONG *d = &e->date.sec;
    for (int i = 0; i < 9; i++)
        PutI32(rec, 2892 + 4 * (size_t)i, d[i]);
    PutI32(rec, 2928, e->lines);
}

// Takes the numbers as they stand in the file. The loader must check count and the file name
// before the entry is used.
static void EntryFromBytes(const BYTE *rec, PostQueueEntry *e)
{
    e->inUse = GetI32(rec, 0);
    e->kind = GetI32(rec, 4);
    e->server = GetI32(rec, 8);
    GetText(rec, 12, 255, e->subject, sizeof e->subject);
    GetText(rec, 267, 255, e->file, sizeof e->file);
    GetText(rec, 522, 255, e->sender, sizeof e->sender);
    for (int i = 0; i < POST_RECIPIENTS; i++)
        GetText(rec, 777 + (size_t)i * POST_RECIPIENT_SIZE, POST_RECIPIENT_SIZE, e->recipients[i],
                POST_RECIPIENT_SIZE);
    GetText(rec, 2377, 255, e->attachment, sizeof e->attachment);
    GetText(rec, 2632, 256, e->key, sizeof e->key);
    e->count = GetI32(rec, 2888);
    LONG *d = &e->date.sec;
    for (int i = 0; i < 9; i++)
        d[i] = GetI32(rec, 2892 + 4 * (size_t)i);
    e->lines = GetI32(rec, 2928);
}

// Writes the count, then only the entries in use, without their slot numbers. Entries in slots 0,
// 2 and 5 give a count of 3 and come back in slots 0, 1 and 2 of an empty table, so a slot number
// holds for one run only.
extern "C" ULONG SavePostQueue(void)
{
    QueueLock lock;
    if (PostQueueWriteBlocked) {
        LogOut(LOG_ERROR, "[POSTQ] " POST_QUEUE_FILE " could not be read at start; it is not rewritten");
        return 0;
    }
    StoreWriter w;
    if (!StoreWriteBegin(&w, POST_QUEUE_FILE))
        return 0;
    LONG n = 0;
    for (const PostQueueEntry &e : PostQueue)
        if (e.inUse == 1)
            n++;
    BYTE word[4];
    PutI32(word, 0, n);
    StoreWrite(&w, word, 4);
    static BYTE rec[POST_ENTRY_SIZE]; /* under the post-queue mutex */
    for (const PostQueueEntry &e : PostQueue)
        if (e.inUse == 1) {
            EntryToBytes(&e, rec);
            StoreWrite(&w, rec, sizeof rec);
        }
    return StoreWriteCommit(&w);
}

// A kind other than POST_KIND_NEWS goes out as mail, to the fixed mail slot; news goes to the
// server stored in the entry. The buffer has the larger mail size, and a post task uses its first
// 516 bytes.
extern "C" ULONG SubmitPost(const PostQueueEntry *e, LONG slot)
{
    BYTE rec[MAIL_TASK_SIZE];
    ULONG queued;
    if (e->kind != POST_KIND_NEWS) {
        BuildMailTaskParams(e, slot, rec);
        queued = ProcessMgrAddCommand(16003, MAIL_SERVER_SLOT, rec, MAIL_TASK_SIZE, 0);
    } else {
        BuildPostTaskParams(e, slot, rec);
        queued = ProcessMgrAddCommand(600, e->server, rec, POST_TASK_SIZE, 0);
    }
    if (!queued) {
        LogOut(LOG_ERROR, "[POSTQ] The task manager did not take %s (%s); it stays in the post queue", e->file,
               e->subject);
        return 0;
    }
    return 1;
}

// Returns the lowest free slot without reserving it. The caller must hold the mutex until inUse is
// set, or two callers could get the same slot.
static LONG FreeSlot(void)
{
    for (LONG i = 0; i < POST_QUEUE_SLOTS; i++)
        if (PostQueue[i].inUse == 0)
            return i;
    return -1;
}

static ULONG LoadPostQueueFile(void);

extern "C" LONG EnqueuePost(const char *file, const char *subject, const char *sender, const StoredTime *date,
                            LONG lines, LONG kind, const char *key, const char (*list)[255], LONG listCount,
                            const char *attachment)
{
    // An over-long list is refused whole, before the table is touched: 21 names queue nothing
    // rather than the first 20.
    if (listCount > POST_RECIPIENTS) {
        LogOut(LOG_ERROR, "[POSTQ] %s names %d newsgroups or recipients; at most %d can be queued", file,
               (int)listCount, POST_RECIPIENTS);
        ShowErrorBox("The message \"%s\" names %d newsgroups or recipients; at most %d can be sent at once. It "
                     "was not queued.",
                     subject ? subject : "", (int)listCount, POST_RECIPIENTS);
        return -1;
    }
    /* The message file is durable before the queue entry that names it, and the entry keeps the
     * lines the file has (the writers' own counts can be a line off), so that a file found with
     * fewer before it is sent is known to be cut short. */
    char path[STORE_PATH_MAX];
    if (IsStoreFileName(file, POST_FILE_EXT) &&
        StoreJoinPath(path, sizeof path, StoreDirectory(Globals.postQueueDir), file)) {
        if (FILE *fp = std::fopen(path, "rb")) {
            StoreSyncFile(fp, path);
            std::fclose(fp);
            StoreSyncDirectoryOf(path);
            // A count of 0 means the file could not be read or its header is not whole, and the
            // caller's count stays. A header and 12 text lines count as 13; the check before
            // sending then fails with 11 text lines or fewer.
            if (LONG counted = CountQueuedMessageLines(path); counted > 0)
                lines = counted;
        }
    }
    // Looked up before the queue mutex is taken, so the mutex is not held meanwhile.
    GroupInfo info;
    std::memset(&info, 0, sizeof info);
    QueryGroupInfo(key ? key : "", &info);
    LONG slot;
    {
        QueueLock lock;
        slot = FreeSlot();
        if (slot < 0) {
            LogOut(LOG_ERROR, "[POSTQ] The post queue is full (%d messages); %s not queued", POST_QUEUE_SLOTS, file);
            ShowErrorBox("The post queue is full (%d messages). \"%s\" was not queued; send the queued messages "
                         "first.",
                         POST_QUEUE_SLOTS, subject ? subject : "");
            return -1;
        }
        PostQueueEntry &e = PostQueue[slot];
        // A freed slot keeps its old contents, since StoreSentPost only resets inUse. Clearing it
        // leaves the date zero when none is given and the unused recipients empty.
        std::memset(&e, 0, sizeof e);
        e.kind = kind;
        e.server = info.postToGroupServer == 1 ? info.server : info.postServer;
        e.inUse = 1;
        CopyText(e.subject, sizeof e.subject, subject);
        CopyText(e.file, sizeof e.file, file);
        CopyText(e.sender, sizeof e.sender, sender);
        CopyText(e.attachment, sizeof e.attachment, attachment ? attachment : "");
        CopyText(e.key, sizeof e.key, key ? key : "");
        if (date)
            e.date = *date;
        e.lines = lines;
        LONG n = listCount < 0 ? 0 : listCount;
        for (LONG i = 0; i < n; i++)
            CopyText(e.recipients[i], POST_RECIPIENT_SIZE, list[i]);
        e.count = n;
        // Saved before it is submitted, so that a run ending in between still finds the entry at
        // the next start. A failed save does not stop the submission.
        SavePostQueue();
    }
    // A refusal is no failure of queuing: the entry keeps its slot and the caller still gets the
    // slot number.
    if (!SubmitPost(&PostQueue[slot], slot))
        ShowErrorBox("The message \"%s\" is kept in the post queue, but it could not be handed on for sending. It "
                     "is handed on again at the next start.",
                     subject ? subject : "");
    return slot;
}

// Does not save, as the entry came from POST.DAT. The result tells whether it got a slot,
// submitted whether its task was taken; a full table gives -1 and 0.
extern "C" LONG AddLoadedPost(const PostQueueEntry *entry, ULONG *submitted)
{
    if (submitted)
        *submitted = 0;
    LONG slot;
    {
        QueueLock lock;
        slot = FreeSlot();
        if (slot < 0) {
            LogOut(LOG_ERROR, "[POSTQ] The post queue is full (%d messages); %s not queued again", POST_QUEUE_SLOTS,
                   entry->file);
            return -1;
        }
        PostQueue[slot] = *entry;
        PostQueue[slot].inUse = 1;
    }
    ULONG ok = SubmitPost(&PostQueue[slot], slot);
    if (submitted)
        *submitted = ok;
    return slot;
}

/* Message files in the post directory that no queued entry names: POST.DAT was emptied or lost
 * them. They are never deleted here (they can be queued again); the user is told once a start. */
static void ReportUnqueuedFiles(void)
{
    const char *dir = StoreDirectory(Globals.postQueueDir);
    DIR *d = opendir(dir);
    if (!d)
        return;
    int unqueued = 0;
    char first[256] = "";
    {
        // Held for the whole scan, so that every file is compared with the same table.
        QueueLock lock;
        while (dirent *ent = readdir(d)) {
            if (!IsStoreFileName(ent->d_name, POST_FILE_EXT))
                continue;
            bool queued = false;
            for (const PostQueueEntry &e : PostQueue)
                if (e.inUse && strcasecmp(e.file, ent->d_name) == 0)
                    queued = true;
            if (queued)
                continue;
            // Only the first name is kept for the box; three stray files give three log lines but
            // one box, with that name and "and others".
            if (!unqueued++)
                CopyText(first, sizeof first, ent->d_name);
            LogOut(LOG_WARNING, "[POSTQ] The message file %s%c%s is in no entry of " POST_QUEUE_FILE, dir, PATH_SEP,
                   ent->d_name);
        }
    }
    closedir(d);
    if (unqueued)
        ShowErrorBox("%d message file(s) in the post directory %s (%s%s) are not in the post queue: " POST_QUEUE_FILE
                     " was emptied or lost them. They were not sent and are kept there.",
                     unqueued, dir, first, unqueued > 1 ? " and others" : "");
}

extern "C" ULONG LoadPostQueue(void)
{
    // The table must be filled first, or each queued message file would be reported as unqueued.
    // The report also runs when there is no POST.DAT.
    ULONG rc = LoadPostQueueFile();
    ReportUnqueuedFiles();
    return rc;
}

static ULONG LoadPostQueueFile(void)
{
    FILE *fp = std::fopen(POST_QUEUE_FILE, "rb");
    if (!fp)
        return 0;
    const char *problem = nullptr;
    int refused = 0;
    BYTE word[4];
    if (std::fread(word, 1, 4, fp) != 4) {
        // Position 0 after the failed read means an empty file, which is an empty queue and no
        // damage; one to three bytes are a count cut short.
        problem = std::ftell(fp) ? "its count is cut short" : nullptr;
    } else {
        LONG count = GetI32(word, 0);
        if (count < 0 || count > POST_QUEUE_SLOTS) {
            problem = "its count is out of range";
            // Reading goes on with a clamped count to recover what is there: 300 tries 255
            // entries, a negative count none. A later problem replaces this text.
            count = count < 0 ? 0 : POST_QUEUE_SLOTS;
        }
        static BYTE rec[POST_ENTRY_SIZE];
        for (LONG i = 0; i < count; i++) {
            if (std::fread(rec, 1, sizeof rec, fp) != sizeof rec) {
                problem = "it ends inside an entry";
                break;
            }
            PostQueueEntry e;
            EntryFromBytes(rec, &e);
            // The table has room for 20 names, so a larger count would index past it. This repair
            // does not count as damage, and POST.DAT stays writable.
            if (e.count > POST_RECIPIENTS) {
                LogOut(LOG_WARNING, "[POSTQ] Queued %s names %d recipients; the first %d are kept", e.file,
                       (int)e.count, POST_RECIPIENTS);
                e.count = POST_RECIPIENTS;
            }
            if (e.count < 0)
                e.count = 0;
            // Checked before the name is joined to a path. Records have a fixed size, so the next
            // one can still be read; the dropped entry stays in POST.DAT because the problem
            // blocks rewriting.
            if (!IsStoreFileName(e.file, POST_FILE_EXT)) {
                LogOut(LOG_ERROR, "[POSTQ] " POST_QUEUE_FILE " entry %d names the message file \"%s\", which the "
                                  "post queue never makes; the entry is dropped",
                       (int)i, e.file);
                problem = "an entry names a file outside the post directory";
                continue;
            }
            /* A message written by the single-byte program goes out labelled as it is written now. */
            char path[STORE_PATH_MAX];
            // Done before AddLoadedPost, which hands the message on for sending.
            if (StoreJoinPath(path, sizeof path, StoreDirectory(Globals.postQueueDir), e.file))
                MendQueuedMessageCharset(path, e.key);
            ULONG submitted = 0;
            // Counts entries that got a slot but no task; those that found the table full are only
            // logged.
            if (AddLoadedPost(&e, &submitted) >= 0 && !submitted)
                refused++;
        }
    }
    std::fclose(fp);
    if (problem) {
        QueueLock lock;
        // Entries already loaded stay queued in memory, but SavePostQueue now refuses until
        // ResetPostQueue, so the damaged file keeps what could not be read.
        PostQueueWriteBlocked = 1;
        LogOut(LOG_ERROR, "[POSTQ] " POST_QUEUE_FILE " is damaged: %s", problem);
        ShowErrorBox("The post queue " POST_QUEUE_FILE " is damaged: %s. It will not be changed in this run.",
                     problem);
    }
    if (refused)
        ShowErrorBox("%d queued message(s) could not be handed on for sending. They stay in the post queue and are "
                     "handed on again at the next start.",
                     refused);
    return 1;
}

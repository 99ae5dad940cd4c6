// The per-tree reader/writer lock (TreeLock): a short private mutex around a reader count and
// a writer. Waiters poll every 1 ms and never dispatch messages, so the main thread cannot run
// a sent message (which might want the write lock) while it waits; a writer must therefore
// never wait for the main thread until it has released the lock. The writer holds the tree's
// write mutex, marked "no send", so that debug builds stop a writer that sends to another
// thread's window or runs a modal loop. A reader on the window's thread that must not wait at all
// (a notification handler while a worker rebuilds the tree) uses TryLockTreeRead, and is told
// again when the writer is done.
#include <pm/kernel.h>

#include "log/log.h"
#include "treeview/treeint.h"

namespace {

// Read locks this thread holds, per tree: a thread that holds read locks may still take the
// write lock when it is the only reader (an input handler that expands a row while it reads).
struct ReadHold {
    const TreeInfo *info;
    LONG depth;
};
constexpr int kReadHolds = 8;
thread_local ReadHold t_reads[kReadHolds];

LONG *MyReads(const TreeInfo *info, bool create) {
    ReadHold *free = nullptr;
    for (ReadHold &h : t_reads) {
        if (h.info == info) return &h.depth;
        if (!free && h.depth == 0) free = &h;
    }
    if (!create || !free) return nullptr;
    free->info = info;
    free->depth = 0;
    return &free->depth;
}

void Take(TreeInfo *info) { DosRequestMutexSem(info->lockMutex, SEM_INDEFINITE_WAIT); }
void Give(TreeInfo *info) { DosReleaseMutexSem(info->lockMutex); }

// Counts this thread in as a reader; called holding the private mutex, which it gives back.
void JoinReaders(TreeInfo *info) {
    info->readers++;
    Give(info);
    if (LONG *mine = MyReads(info, true)) ++*mine;
}

}  // namespace

ULONG TreeThreadId(void) {
    thread_local ULONG tid = 0;
    if (!tid) {
        PTIB tib = nullptr;
        PPIB pib = nullptr;
        DosGetInfoBlocks(&tib, &pib);
        tid = tib && tib->tib_ptib2 ? tib->tib_ptib2->tib2_ultid : 1;
    }
    return tid;
}

extern "C" ULONG LockTreeRead(TreeInfo *info) {
    if (!info) return 0;
    ULONG me = TreeThreadId();
    for (;;) {
        Take(info);
        if (info->writer == 0 || info->writer == me) break;
        Give(info);
        DosSleep(1);
    }
    JoinReaders(info);
    return 1;
}

extern "C" ULONG TryLockTreeRead(TreeInfo *info, ULONG msg) {
    if (!info) return 0;
    ULONG me = TreeThreadId();
    Take(info);
    if (info->writer != 0 && info->writer != me) {
        if (msg) info->notifyOnRelease = msg;
        Give(info);
        return 0;
    }
    JoinReaders(info);
    return 1;
}

extern "C" ULONG UnlockTreeRead(TreeInfo *info) {
    if (!info) return 0;
    Take(info);
    if (info->readers > 0) info->readers--;
    Give(info);
    if (LONG *mine = MyReads(info, false); mine && *mine > 0) {
        if (--*mine == 0) {
            for (ReadHold &h : t_reads)
                if (&h.depth == mine) h.info = nullptr;
        }
    }
    return 1;
}

extern "C" ULONG LockTreeWrite(TreeInfo *info) {
    if (!info) return 0;
    ULONG me = TreeThreadId();
    for (;;) {
        Take(info);
        LONG mine = 0;
        if (LONG *held = MyReads(info, false)) mine = *held;
        if (info->readers - mine <= 0 && (info->writer == 0 || info->writer == me)) break;
        Give(info);
        DosSleep(1);
    }
    info->writer = me;
    // The writer holds the write mutex as long as it is the writer; no other thread does, so this
    // never waits.
    if (++info->writeDepth == 1) DosRequestMutexSem(info->writeMutex, SEM_INDEFINITE_WAIT);
    Give(info);
    return 1;
}

extern "C" ULONG UnlockTreeWrite(TreeInfo *info) {
    if (!info) return 0;
    ULONG me = TreeThreadId();
    ULONG notify = 0;
    Take(info);
    if (info->writer == me && --info->writeDepth <= 0) {
        info->writeDepth = 0;
        info->writer = 0;
        DosReleaseMutexSem(info->writeMutex);
        notify = info->notifyOnRelease;
        info->notifyOnRelease = 0;
    }
    Give(info);
    if (notify) TreeNotify(info, notify, MPFROMLONG(1), MPFROMLONG(info->hwnd));
    return 1;
}

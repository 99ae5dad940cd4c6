// State shared by the kernel's thread and semaphore code: the kernel lock, the record every
// thread of the process gets (its id, priority, wake-up condition and alert state) and the
// wait helper that semaphores and alertable waits are built on.
#ifndef PLATFORM_KERNEL_KSTATE_H
#define PLATFORM_KERNEL_KSTATE_H

#include <pm/kernel.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "kwait.h"

namespace pmkern {

// One lock guards the thread registry and every semaphore: waits on several semaphores (mux
// waits) and alerts then need no lock order, and no kernel operation holds it for long.
std::mutex &KernelLock();

struct ThreadRec {
    TID tid = 0;
    pthread_t pthread{};
    bool ours = false;       // started by DosCreateThread (joinable until waited for)
    bool suspended = false;  // created suspended and not yet resumed (waits on cv to start)
    bool ended = false;      // the thread has finished (its records are being cleaned up)
    bool reaped = false;     // taken out of the registry
    bool detached = false;   // nobody waited, so the thread detached itself on the way out
    int waiters = 0;         // threads in DosWaitThread for this one
    std::condition_variable endCv;

    ULONG prioClass = PRTYC_REGULAR;
    LONG prioDelta = 0;

    // Wakes the thread from a kernel wait (semaphore state changed, or an alert).
    std::condition_variable cv;
    AlertService service = nullptr;
    bool alerted = false;
    bool alertableWait = false;

    PFNTHREAD fn = nullptr;
    void *arg = nullptr;

    // Marked ("no send") mutexes the thread owns, and the last of them it took; written only
    // by the thread itself (under the kernel lock), so it may read them without the lock.
    ULONG noSendHeld = 0;
    HMTX noSendMutex = 0;
};

// The calling thread's record, created (with a fresh id) on first use by any thread.
ThreadRec &Self();

// Called with the kernel lock held while a thread ends: mutexes it still owns are given up
// and marked so that the next owner learns of it (ERROR_SEM_OWNER_DIED).
void AbandonMutexesOf(ThreadRec &rec);

// A point in time for a time-out in milliseconds; nullopt for SEM_INDEFINITE_WAIT.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;
Deadline DeadlineAfter(ULONG ms);

// Blocks the calling thread (kernel lock held in lk) until its condition is notified or the
// deadline passes. Returns false when the deadline has passed.
bool BlockUntil(std::unique_lock<std::mutex> &lk, ThreadRec &self, const Deadline &dl);

// The calling thread's chain of registered exception handlers (for its TIB).
PVOID ExceptionChainHead();

}  // namespace pmkern

#endif

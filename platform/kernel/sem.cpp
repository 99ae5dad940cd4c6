// Mutex, event and mux-wait semaphores with Presentation Manager's semantics (owner and nested
// request count, post counts, time-outs giving ERROR_TIMEOUT), and the alertable forms of the
// waits that the window system uses so a waiting thread keeps handling sent messages.
#include <pm/kernel.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <memory>
#include <vector>

#include "handles.h"
#include "kstate.h"


// The process id, asked of the system once (the mutex wrappers query owners on every request);
// a forked child asks again.
static std::atomic<PID> g_processId{0};
static PID ProcessId() {
    PID pid = g_processId.load(std::memory_order_relaxed);
    if (pid == 0) {
        static std::once_flag atFork;
        std::call_once(atFork, [] { pthread_atfork(nullptr, nullptr, [] { g_processId.store(0); }); });
        pid = static_cast<PID>(getpid());
        g_processId.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

namespace pmkern {

namespace {

constexpr ULONG kMaxCount = 65535;      // request and post counts are 16-bit in PM
constexpr ULONG kMaxMuxRecords = 64;

using WaiterList = std::vector<ThreadRec *>;

void Attach(WaiterList &list, ThreadRec &t) { list.push_back(&t); }
void Detach(WaiterList &list, ThreadRec &t) {
    auto it = std::find(list.begin(), list.end(), &t);
    if (it != list.end()) list.erase(it);
}
void WakeAll(const WaiterList &list) {
    for (ThreadRec *t : list) t->cv.notify_one();
}

struct MutexSem {
    ThreadRec *owner = nullptr;
    ULONG count = 0;
    bool ownerDied = false;
    bool noSend = false; // DosSetMutexSemNoSend
    WaiterList waiters;
};

struct EventSem {
    ULONG posts = 0;
    int inMuxWaits = 0;
    WaiterList waiters;
};

struct MuxRecord {
    std::shared_ptr<EventSem> ev;
    ULONG user;
};

struct MuxWaitSem {
    bool all = false;
    std::vector<MuxRecord> recs;
    int waiting = 0;
};

// Guarded by the kernel lock. Never destroyed (threads may outlive static destruction).
struct Tables {
    HandleTable<MutexSem> mutexes{HandleKind::Mutex};
    HandleTable<EventSem> events{HandleKind::Event};
    HandleTable<MuxWaitSem> muxes{HandleKind::MuxWait};
};
Tables &T() {
    static Tables *t = new Tables;
    return *t;
}

// The common shape of every semaphore wait. attempt() (kernel lock held) looks the handle up
// again each round, because an alertable waiter drops the lock to service its alerts and the
// semaphore may be closed meanwhile; it returns the result when the wait is over.
// attach(self, on) puts the thread on (or takes it off) the waiter lists it sleeps on.
template <class Attempt, class AttachFn>
APIRET WaitLoop(ULONG timeout, bool alertable, Attempt attempt, AttachFn attach) {
    ThreadRec &self = Self();
    const Deadline dl = DeadlineAfter(timeout);
    std::unique_lock lk(KernelLock());
    for (;;) {
        if (std::optional<APIRET> rc = attempt()) return *rc;
        if (alertable && self.alerted) {
            self.alerted = false;
            AlertService fn = self.service;
            lk.unlock();
            if (fn) fn();
            lk.lock();
            continue;
        }
        if (timeout == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
        if (dl && std::chrono::steady_clock::now() >= *dl) return ERROR_TIMEOUT;
        attach(self, true);
        self.alertableWait = alertable;
        bool inTime = BlockUntil(lk, self, dl);
        self.alertableWait = false;
        attach(self, false);
        if (!inTime) {
            // A change that came with the time-out still counts.
            if (std::optional<APIRET> rc = attempt()) return *rc;
            return ERROR_TIMEOUT;
        }
    }
}

APIRET RequestMutex(HMTX hmtx, ULONG timeout, bool alertable) {
    ThreadRec &self = Self();
    std::shared_ptr<MutexSem> m;
    return WaitLoop(
        timeout, alertable,
        [&]() -> std::optional<APIRET> {
            m = T().mutexes.Get(hmtx);
            if (!m) return ERROR_INVALID_HANDLE;
            if (m->owner == &self) {
                if (m->count >= kMaxCount) return ERROR_TOO_MANY_SEM_REQUESTS;
                ++m->count;
                return NO_ERROR;
            }
            if (m->owner) return std::nullopt;
            m->owner = &self;
            m->count = 1;
            if (m->noSend) {
                ++self.noSendHeld;
                self.noSendMutex = hmtx;
            }
            if (m->ownerDied) {
                m->ownerDied = false;
                return ERROR_SEM_OWNER_DIED;
            }
            return NO_ERROR;
        },
        [&](ThreadRec &t, bool on) { on ? Attach(m->waiters, t) : Detach(m->waiters, t); });
}

APIRET WaitEvent(HEV hev, ULONG timeout, bool alertable) {
    std::shared_ptr<EventSem> e;
    return WaitLoop(
        timeout, alertable,
        [&]() -> std::optional<APIRET> {
            e = T().events.Get(hev);
            if (!e) return ERROR_INVALID_HANDLE;
            if (e->posts > 0) return NO_ERROR;
            return std::nullopt;
        },
        [&](ThreadRec &t, bool on) { on ? Attach(e->waiters, t) : Detach(e->waiters, t); });
}

// DCMW_WAIT_ANY gives the user value of the first posted record in list order; DCMW_WAIT_ALL
// gives that of the last record.
APIRET WaitMux(HMUX hmux, ULONG timeout, PULONG pulUser, bool alertable) {
    std::shared_ptr<MuxWaitSem> m;
    return WaitLoop(
        timeout, alertable,
        [&]() -> std::optional<APIRET> {
            m = T().muxes.Get(hmux);
            if (!m) return ERROR_INVALID_HANDLE;
            if (m->all) {
                for (const MuxRecord &r : m->recs)
                    if (r.ev->posts == 0) return std::nullopt;
                if (pulUser) *pulUser = m->recs.back().user;
                return NO_ERROR;
            }
            for (const MuxRecord &r : m->recs) {
                if (r.ev->posts > 0) {
                    if (pulUser) *pulUser = r.user;
                    return NO_ERROR;
                }
            }
            return std::nullopt;
        },
        [&](ThreadRec &t, bool on) {
            on ? ++m->waiting : --m->waiting;
            for (MuxRecord &r : m->recs) on ? Attach(r.ev->waiters, t) : Detach(r.ev->waiters, t);
        });
}

}  // namespace

void AbandonMutexesOf(ThreadRec &rec) {
    T().mutexes.ForEach([&](MutexSem &m) {
        if (m.owner != &rec) return;
        m.owner = nullptr;
        m.count = 0;
        m.ownerDied = true;
        WakeAll(m.waiters);
    });
}

ULONG SemWaiters(LHANDLE hsem) {
    std::lock_guard lk(KernelLock());
    if (auto m = T().mutexes.Get(hsem)) return ULONG(m->waiters.size());
    if (auto e = T().events.Get(hsem)) return ULONG(e->waiters.size());
    return 0;
}

APIRET RequestMutexAlertable(HMTX hmtx, ULONG timeout) { return RequestMutex(hmtx, timeout, true); }
APIRET WaitEventAlertable(HEV hev, ULONG timeout) { return WaitEvent(hev, timeout, true); }
APIRET WaitMuxWaitAlertable(HMUX hmux, ULONG timeout, PULONG pulUser) {
    return WaitMux(hmux, timeout, pulUser, true);
}

}  // namespace pmkern

using namespace pmkern;

// Semaphores are private to the process: named ones are refused, and DC_SEM_SHARED is
// accepted but changes nothing.

extern "C" APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL32 fState) {
    if (pszName) return ERROR_INVALID_NAME;
    if (!phmtx || (flAttr & ~static_cast<ULONG>(DC_SEM_SHARED))) return ERROR_INVALID_PARAMETER;
    ThreadRec &self = Self();
    auto m = std::make_shared<MutexSem>();
    if (fState) {
        m->owner = &self;
        m->count = 1;
    }
    std::lock_guard lk(KernelLock());
    HMTX h = T().mutexes.Add(std::move(m));
    if (!h) return ERROR_TOO_MANY_SEMAPHORES;
    *phmtx = h;
    return NO_ERROR;
}

extern "C" APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) { return RequestMutex(hmtx, ulTimeout, false); }

extern "C" APIRET DosReleaseMutexSem(HMTX hmtx) {
    ThreadRec &self = Self();
    std::lock_guard lk(KernelLock());
    std::shared_ptr<MutexSem> m = T().mutexes.Get(hmtx);
    if (!m) return ERROR_INVALID_HANDLE;
    if (m->owner != &self) return ERROR_NOT_OWNER;
    if (--m->count == 0) {
        m->owner = nullptr;
        if (m->noSend && self.noSendHeld > 0) --self.noSendHeld;
        WakeAll(m->waiters);
    }
    return NO_ERROR;
}

extern "C" APIRET DosSetMutexSemNoSend(HMTX hmtx, BOOL32 fNoSend) {
    std::lock_guard lk(KernelLock());
    std::shared_ptr<MutexSem> m = T().mutexes.Get(hmtx);
    if (!m) return ERROR_INVALID_HANDLE;
    if (m->owner) return ERROR_SEM_BUSY; // its owner's count would go wrong
    m->noSend = fNoSend != 0;
    return NO_ERROR;
}

extern "C" HMTX DosQueryNoSendMutex(void) {
    ThreadRec &self = Self();
    return self.noSendHeld ? self.noSendMutex : 0;
}

extern "C" void DosCheckNoSendMutex(const char *what, ULONG msg) {
#ifndef NDEBUG
    if (HMTX held = DosQueryNoSendMutex()) {
        std::fprintf(stderr,
                     "FATAL: thread %lu: %s (message 0x%lx) while holding mutex 0x%lx, which the receiving "
                     "thread may take: a deadlock. Post instead, or send after releasing the mutex.\n",
                     (unsigned long)Self().tid, what ? what : "send", (unsigned long)msg, (unsigned long)held);
        std::fflush(stderr);
        std::abort();
    }
#else
    (void)what;
    (void)msg;
#endif
}

extern "C" APIRET DosQueryMutexSem(HMTX hmtx, PPID ppid, PTID ptid, PULONG pulCount) {
    std::lock_guard lk(KernelLock());
    std::shared_ptr<MutexSem> m = T().mutexes.Get(hmtx);
    if (!m) return ERROR_INVALID_HANDLE;
    if (ppid) *ppid = m->owner ? ProcessId() : 0;
    if (ptid) *ptid = m->owner ? m->owner->tid : 0;
    if (pulCount) *pulCount = m->count;
    return NO_ERROR;
}

// An owned mutex, or one a thread is waiting for, cannot be closed.
extern "C" APIRET DosCloseMutexSem(HMTX hmtx) {
    std::lock_guard lk(KernelLock());
    std::shared_ptr<MutexSem> m = T().mutexes.Get(hmtx);
    if (!m) return ERROR_INVALID_HANDLE;
    if (m->owner || !m->waiters.empty()) return ERROR_SEM_BUSY;
    T().mutexes.Remove(hmtx);
    return NO_ERROR;
}

extern "C" APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState) {
    if (pszName) return ERROR_INVALID_NAME;
    if (!phev || (flAttr & ~static_cast<ULONG>(DC_SEM_SHARED))) return ERROR_INVALID_PARAMETER;
    auto e = std::make_shared<EventSem>();
    e->posts = fState ? 1 : 0;
    std::lock_guard lk(KernelLock());
    HEV h = T().events.Add(std::move(e));
    if (!h) return ERROR_TOO_MANY_SEMAPHORES;
    *phev = h;
    return NO_ERROR;
}

// Posting a posted semaphore still counts the post but says so (ERROR_ALREADY_POSTED).
extern "C" APIRET DosPostEventSem(HEV hev) {
    std::lock_guard lk(KernelLock());
    std::shared_ptr<EventSem> e = T().events.Get(hev);
    if (!e) return ERROR_INVALID_HANDLE;
    if (e->posts >= kMaxCount) return ERROR_TOO_MANY_POSTS;
    if (e->posts++ > 0) return ERROR_ALREADY_POSTED;
    WakeAll(e->waiters);
    return NO_ERROR;
}

extern "C" APIRET DosResetEventSem(HEV hev, PULONG pulPostCt) {
    if (!pulPostCt) return ERROR_INVALID_PARAMETER;
    std::lock_guard lk(KernelLock());
    std::shared_ptr<EventSem> e = T().events.Get(hev);
    if (!e) return ERROR_INVALID_HANDLE;
    *pulPostCt = e->posts;
    if (e->posts == 0) return ERROR_ALREADY_RESET;
    e->posts = 0;
    return NO_ERROR;
}

extern "C" APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) { return WaitEvent(hev, ulTimeout, false); }

extern "C" APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt) {
    if (!pulPostCt) return ERROR_INVALID_PARAMETER;
    std::lock_guard lk(KernelLock());
    std::shared_ptr<EventSem> e = T().events.Get(hev);
    if (!e) return ERROR_INVALID_HANDLE;
    *pulPostCt = e->posts;
    return NO_ERROR;
}

// An event semaphore that a thread waits for, or that belongs to a mux-wait list, stays open.
extern "C" APIRET DosCloseEventSem(HEV hev) {
    std::lock_guard lk(KernelLock());
    std::shared_ptr<EventSem> e = T().events.Get(hev);
    if (!e) return ERROR_INVALID_HANDLE;
    if (!e->waiters.empty() || e->inMuxWaits > 0) return ERROR_SEM_BUSY;
    T().events.Remove(hev);
    return NO_ERROR;
}

// Mux-wait lists hold event semaphores only.
extern "C" APIRET DosCreateMuxWaitSem(PCSZ pszName, PHMUX phmux, ULONG cSemRec, PSEMRECORD pSemRec,
                                      ULONG flAttr) {
    if (pszName) return ERROR_INVALID_NAME;
    if (!phmux || cSemRec == 0 || !pSemRec) return ERROR_INVALID_PARAMETER;
    if (cSemRec > kMaxMuxRecords) return ERROR_TOO_MANY_SEMAPHORES;
    ULONG mode = flAttr & (DCMW_WAIT_ANY | DCMW_WAIT_ALL);
    if ((flAttr & ~static_cast<ULONG>(DC_SEM_SHARED | DCMW_WAIT_ANY | DCMW_WAIT_ALL)) ||
        (mode != DCMW_WAIT_ANY && mode != DCMW_WAIT_ALL))
        return ERROR_INVALID_PARAMETER;
    auto m = std::make_shared<MuxWaitSem>();
    m->all = mode == DCMW_WAIT_ALL;
    std::lock_guard lk(KernelLock());
    for (ULONG i = 0; i < cSemRec; ++i) {
        std::shared_ptr<EventSem> e = T().events.Get(pSemRec[i].hsemCur);
        if (!e) return ERROR_INVALID_HANDLE;
        m->recs.push_back(MuxRecord{std::move(e), pSemRec[i].ulUser});
    }
    HMUX h = T().muxes.Add(m);
    if (!h) return ERROR_TOO_MANY_SEMAPHORES;
    for (MuxRecord &r : m->recs) ++r.ev->inMuxWaits;
    *phmux = h;
    return NO_ERROR;
}

extern "C" APIRET DosWaitMuxWaitSem(HMUX hmux, ULONG ulTimeout, PULONG pulUser) {
    return WaitMux(hmux, ulTimeout, pulUser, false);
}

extern "C" APIRET DosCloseMuxWaitSem(HMUX hmux) {
    std::lock_guard lk(KernelLock());
    std::shared_ptr<MuxWaitSem> m = T().muxes.Get(hmux);
    if (!m) return ERROR_INVALID_HANDLE;
    if (m->waiting > 0) return ERROR_SEM_BUSY;
    for (MuxRecord &r : m->recs) --r.ev->inMuxWaits;
    T().muxes.Remove(hmux);
    return NO_ERROR;
}

// Threads: ids, start and join, priorities, information blocks and the per-thread alert used by
// the window system's waits. Every thread of the process, ours or not, gets a small id on first
// use; the main thread is 1. Threads we start stay joinable until somebody waits for them.
#include <pm/kernel.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "kstate.h"

extern char **environ;

namespace pmkern {

namespace {

// Threads of ours that ended with nobody waiting stay known (as ended) for a while, so that a
// late DosWaitThread still succeeds; beyond this many the oldest are forgotten.
constexpr size_t kMaxZombies = 64;

struct Registry {
    std::mutex lock;
    std::map<TID, std::shared_ptr<ThreadRec>> threads;
    std::deque<TID> zombies;
    pthread_key_t endKey{};
};

void ThreadEnd(void *box);

// Never destroyed: detached threads may still be finishing while the process exits.
Registry &R() {
    static Registry *r = [] {
        auto *reg = new Registry;
        pthread_key_create(&reg->endKey, ThreadEnd);
        return reg;
    }();
    return *r;
}

thread_local ThreadRec *t_rec = nullptr;

TID AllocTid(const std::map<TID, std::shared_ptr<ThreadRec>> &threads) {
    TID expected = 1;
    for (const auto &entry : threads) {
        if (entry.first != expected) break;
        ++expected;
    }
    return expected;
}

// Kernel lock held.
void Reap(Registry &reg, ThreadRec &rec) {
    if (rec.reaped) return;
    rec.reaped = true;
    const TID tid = rec.tid;
    auto z = std::find(reg.zombies.begin(), reg.zombies.end(), tid);
    if (z != reg.zombies.end()) reg.zombies.erase(z);
    reg.threads.erase(tid);  // may drop the last reference to rec
}

// The box is the thread's reference to its record, held in a pthread key so that this runs
// after the thread's C++ thread_local objects are gone (they may still use the kernel).
void ThreadEnd(void *box) {
    auto *sp = static_cast<std::shared_ptr<ThreadRec> *>(box);
    std::shared_ptr<ThreadRec> rec = std::move(*sp);
    delete sp;
    Registry &reg = R();
    {
        std::lock_guard lk(reg.lock);
        AbandonMutexesOf(*rec);
        rec->ended = true;
        rec->service = nullptr;
        rec->endCv.notify_all();
        if (rec->waiters == 0) {
            if (rec->ours) {
                pthread_detach(pthread_self());
                rec->detached = true;
                reg.zombies.push_back(rec->tid);
                while (reg.zombies.size() > kMaxZombies) {
                    auto it = reg.threads.find(reg.zombies.front());
                    reg.zombies.pop_front();
                    if (it != reg.threads.end() && it->second->waiters == 0) Reap(reg, *it->second);
                }
            } else {
                Reap(reg, *rec);
            }
        }
    }
    t_rec = nullptr;
}

void Install(std::shared_ptr<ThreadRec> *box) {
    t_rec = box->get();
    pthread_setspecific(R().endKey, box);
}

void ApplySched(pthread_t th, ULONG cls) {
    int want = cls == PRTYC_IDLETIME ? SCHED_IDLE : SCHED_OTHER;
    int policy = 0;
    sched_param sp{};
    if (pthread_getschedparam(th, &policy, &sp) == 0 && policy == want) return;
    sp.sched_priority = 0;
    // Leaving SCHED_IDLE needs a permission an ordinary user may lack; the class is still
    // recorded, and scheduling is only advice here.
    (void)pthread_setschedparam(th, want, &sp);
}

void *ThreadStart(void *box) {
    auto *sp = static_cast<std::shared_ptr<ThreadRec> *>(box);
    ThreadRec *rec = sp->get();
    Install(sp);
    ULONG cls;
    {
        std::unique_lock lk(R().lock);
        rec->pthread = pthread_self();
        // Created suspended: nothing of the thread's own runs before DosResumeThread.
        rec->cv.wait(lk, [rec] { return !rec->suspended; });
        cls = rec->prioClass;
    }
    ApplySched(pthread_self(), cls);
    rec->fn(rec->arg);
    return nullptr;
}

// The main thread is thread 1, as the system's code expects.
__attribute__((constructor)) void NumberMainThread() { (void)Self(); }

}  // namespace

std::mutex &KernelLock() { return R().lock; }

ThreadRec &Self() {
    if (t_rec) return *t_rec;
    Registry &reg = R();
    auto rec = std::make_shared<ThreadRec>();
    rec->pthread = pthread_self();
    {
        std::lock_guard lk(reg.lock);
        rec->tid = AllocTid(reg.threads);
        reg.threads.emplace(rec->tid, rec);
    }
    Install(new std::shared_ptr<ThreadRec>(std::move(rec)));
    return *t_rec;
}

TID CurrentTid() { return Self().tid; }

Deadline DeadlineAfter(ULONG ms) {
    if (ms == SEM_INDEFINITE_WAIT) return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

bool BlockUntil(std::unique_lock<std::mutex> &lk, ThreadRec &self, const Deadline &dl) {
    if (!dl) {
        self.cv.wait(lk);
        return true;
    }
    self.cv.wait_until(lk, *dl);
    return std::chrono::steady_clock::now() < *dl;
}

void SetThreadAlertService(AlertService fn) {
    ThreadRec &self = Self();
    std::lock_guard lk(KernelLock());
    self.service = fn;
}

void AlertThread(TID tid) {
    Registry &reg = R();
    std::lock_guard lk(reg.lock);
    auto it = reg.threads.find(tid);
    if (it == reg.threads.end() || it->second->ended) return;
    ThreadRec &rec = *it->second;
    rec.alerted = true;
    if (rec.alertableWait) rec.cv.notify_one();
}

void ServiceAlerts() {
    ThreadRec &self = Self();
    AlertService fn = nullptr;
    {
        std::lock_guard lk(KernelLock());
        if (!self.alerted) return;
        self.alerted = false;
        fn = self.service;
    }
    if (fn) fn();
}

}  // namespace pmkern

using namespace pmkern;

extern "C" APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, void *arg, ULONG flags, ULONG cbStack) {
    if (!ptid || !pfn) return ERROR_INVALID_PARAMETER;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t stack = std::max<size_t>(cbStack, THREAD_STACK_SIZE);
    stack = (stack + page - 1) / page * page;

    ThreadRec &creator = Self();
    auto rec = std::make_shared<ThreadRec>();
    rec->ours = true;
    rec->suspended = (flags & CREATE_SUSPENDED) != 0;
    rec->fn = pfn;
    rec->arg = arg;
    Registry &reg = R();
    {
        std::lock_guard lk(reg.lock);
        rec->prioClass = creator.prioClass;
        rec->prioDelta = creator.prioDelta;
        rec->tid = AllocTid(reg.threads);
        reg.threads.emplace(rec->tid, rec);
    }
    *ptid = rec->tid;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack);
    auto *box = new std::shared_ptr<ThreadRec>(rec);
    pthread_t th;
    if (rc == 0) rc = pthread_create(&th, &attr, ThreadStart, box);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete box;
        std::lock_guard lk(reg.lock);
        Reap(reg, *rec);
        *ptid = 0;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return NO_ERROR;
}

extern "C" APIRET DosResumeThread(TID tid) {
    Registry &reg = R();
    std::lock_guard lk(reg.lock);
    auto it = reg.threads.find(tid);
    if (it == reg.threads.end() || it->second->ended) return ERROR_INVALID_THREADID;
    ThreadRec &rec = *it->second;
    if (!rec.suspended) return ERROR_NOT_FROZEN;
    rec.suspended = false;
    rec.cv.notify_all();
    return NO_ERROR;
}

extern "C" APIRET DosWaitThread(PTID ptid, ULONG option) {
    if (!ptid || (option != DCWW_WAIT && option != DCWW_NOWAIT)) return ERROR_INVALID_PARAMETER;
    TID tid = *ptid;
    ThreadRec &self = Self();
    if (tid == 0 || tid == self.tid) return ERROR_INVALID_THREADID;
    Registry &reg = R();
    std::unique_lock lk(reg.lock);
    auto it = reg.threads.find(tid);
    if (it == reg.threads.end()) return ERROR_INVALID_HANDLE;
    std::shared_ptr<ThreadRec> rec = it->second;
    if (!rec->ended) {
        if (option == DCWW_NOWAIT) return ERROR_THREAD_NOT_TERMINATED;
        ++rec->waiters;
        rec->endCv.wait(lk, [&] { return rec->ended; });
        --rec->waiters;
    }
    if (rec->reaped) return NO_ERROR;  // another waiter collected it
    Reap(reg, *rec);
    bool join = rec->ours && !rec->detached;
    pthread_t th = rec->pthread;
    lk.unlock();
    if (join) pthread_join(th, nullptr);
    return NO_ERROR;
}

extern "C" APIRET DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG id) {
    if (ulClass > PRTYC_FOREGROUNDSERVER || delta < PRTYD_MINIMUM || delta > PRTYD_MAXIMUM)
        return ERROR_INVALID_PARAMETER;
    ThreadRec &self = Self();
    Registry &reg = R();
    std::lock_guard lk(reg.lock);
    auto apply = [&](ThreadRec &rec) {
        if (ulClass != PRTYC_NOCHANGE) rec.prioClass = ulClass;
        rec.prioDelta = delta;
        // A thread of ours that has not started yet applies its class itself.
        if (!rec.ended && (!rec.ours || rec.pthread != pthread_t{})) ApplySched(rec.pthread, rec.prioClass);
    };
    switch (scope) {
    case PRTYS_THREAD: {
        if (id == 0) {
            apply(self);
            return NO_ERROR;
        }
        auto it = reg.threads.find(id);
        if (it == reg.threads.end() || it->second->ended) return ERROR_INVALID_THREADID;
        apply(*it->second);
        return NO_ERROR;
    }
    case PRTYS_PROCESS:
    case PRTYS_PROCESSTREE:
        if (id != 0 && id != static_cast<ULONG>(getpid())) return ERROR_INVALID_PARAMETER;
        for (auto &entry : reg.threads)
            if (!entry.second->ended) apply(*entry.second);
        return NO_ERROR;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

extern "C" APIRET DosQueryThreadPriority(TID tid, PULONG pClass, PLONG pDelta) {
    ThreadRec &self = Self();
    Registry &reg = R();
    std::lock_guard lk(reg.lock);
    ThreadRec *rec = &self;
    if (tid != 0) {
        auto it = reg.threads.find(tid);
        if (it == reg.threads.end() || it->second->ended) return ERROR_INVALID_THREADID;
        rec = it->second.get();
    }
    if (pClass) *pClass = rec->prioClass;
    if (pDelta) *pDelta = rec->prioDelta;
    return NO_ERROR;
}

namespace {

thread_local TIB t_tib;
thread_local TIB2 t_tib2;

struct ProcessBlock {
    PIB pib{};
    std::string cmd;  // program name, NUL, arguments separated by blanks, NUL, NUL
    std::string env;  // NAME=value NUL ... NUL
};

ProcessBlock &Process() {
    static ProcessBlock *pb = [] {
        auto *b = new ProcessBlock;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t nul = raw.find('\0');
        std::string prog = raw.substr(0, nul);
        std::string args = nul == std::string::npos ? std::string() : raw.substr(nul + 1);
        while (!args.empty() && args.back() == '\0') args.pop_back();
        std::replace(args.begin(), args.end(), '\0', ' ');
        b->cmd = prog + '\0' + args + '\0' + '\0';
        for (char **e = environ; e && *e; ++e) {
            b->env += *e;
            b->env += '\0';
        }
        b->env += '\0';
        b->pib.pib_ulpid = static_cast<ULONG>(getpid());
        b->pib.pib_ulppid = static_cast<ULONG>(getppid());
        b->pib.pib_pchcmd = b->cmd.data();
        b->pib.pib_pchenv = b->env.data();
        b->pib.pib_ultype = 3;  // a Presentation Manager program
        return b;
    }();
    return *pb;
}

}  // namespace

extern "C" APIRET DosGetInfoBlocks(PTIB *pptib, PPIB *pppib) {
    if (pptib) {
        ThreadRec &self = Self();
        ULONG cls, delta;
        {
            std::lock_guard lk(KernelLock());
            cls = self.prioClass;
            delta = static_cast<ULONG>(self.prioDelta) & 0xFF;
        }
        t_tib2.tib2_ultid = self.tid;
        t_tib2.tib2_ulpri = (cls << 8) | delta;
        // The stack bounds never change: ask once per thread (the query reads /proc for the
        // main thread, and the mutex wrappers call this on every request).
        pthread_attr_t attr;
        if (!t_tib.tib_pstack && pthread_getattr_np(pthread_self(), &attr) == 0) {
            void *addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
                t_tib.tib_pstack = addr;
                t_tib.tib_pstacklimit = static_cast<char *>(addr) + size;
            }
            pthread_attr_destroy(&attr);
        }
        t_tib.tib_pexchain = ExceptionChainHead();
        t_tib.tib_ptib2 = &t_tib2;
        t_tib.tib_version = 20;
        t_tib.tib_ordinal = self.tid;
        *pptib = &t_tib;
    }
    if (pppib) *pppib = &Process().pib;
    return NO_ERROR;
}

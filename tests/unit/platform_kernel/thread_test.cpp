// Threads: ids, stack size, waiting for a thread before and after it ends, priorities,
// information blocks and exception-handler registration.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <pm/kernel.h>

#include "../../../platform/kernel/kwait.h"
#include "ktest.h"
#include "support/wait.h"

namespace {


// Drives the kernel layer's threads from creation to collection and checks what they see of
// themselves and what others see of them. Most thread bodies are plain functions given one pointer
// to a probe struct or semaphore handle that lives on the test's stack, so a test has to wait for
// its thread before returning. The plain probe fields are read only after DosWaitThread has
// returned. BlockOn serves where a thread must still be alive while it is examined: create the
// semaphore, start the thread, examine it, post, wait, close.
TEST(KernelThreadIds, MainIsOneAndEveryThreadGetsItsOwnSmallId) {
    // gtest runs the tests on the process's main thread.
    EXPECT_EQ(pmkern::CurrentTid(), 1u);
    // Threads alive at the same time, started by std::thread rather than by us.
    constexpr int kThreads = 4;
    // Each thread reads its id twice, before and after the others have started, so an id that
    // shifted when new threads appeared would show.
    TID ids[kThreads][2] = {};
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ids[i][0] = pmkern::CurrentTid();
            // Counting in and then spinning holds all four threads until the last has arrived.
            // Without this an early thread could end and its id be given out again, and the
            // uniqueness check below would fail.
            ++arrived;
            while (arrived < kThreads) std::this_thread::yield();
            ids[i][1] = pmkern::CurrentTid();
        });
    }
    for (std::thread &t : threads) t.join();
    // Seeded with the main thread's id, so a worker that was given 1 fails the insert just as a
    // duplicate does.
    std::set<TID> seen{1};
    for (auto &id : ids) {
        EXPECT_EQ(id[0], id[1]);  // stable for the thread's life
        EXPECT_TRUE(seen.insert(id[0]).second) << id[0];
        EXPECT_NE(id[0], 0u);
        EXPECT_LT(id[0], 100u);
    }
}

struct StackProbe {
    size_t stackSize = 0;
    TID tid = 0;
    TID tibTid = 0;
    size_t tibStack = 0;
};

void ProbeStack(void *arg) {
    auto *p = static_cast<StackProbe *>(arg);
    pthread_attr_t attr;
    // If this fails, stackSize keeps its 0 and the size checks in the test fail.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &p->stackSize);
        pthread_attr_destroy(&attr);
    }
    p->tid = pmkern::CurrentTid();
    PTIB tib = nullptr;
    DosGetInfoBlocks(&tib, nullptr);
    p->tibTid = tib->tib_ptib2->tib2_ultid;
    // tib_pstack is the low end of the stack and tib_pstacklimit the high end, so the difference
    // is the size in bytes.
    p->tibStack = static_cast<size_t>(static_cast<char *>(tib->tib_pstacklimit) - static_cast<char *>(tib->tib_pstack));
}

class KernelStackSize : public ::testing::TestWithParam<ULONG> {};

TEST_P(KernelStackSize, ThreadGetsAtLeastOneMiB) {
    StackProbe probe;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, ProbeStack, &probe, CREATE_READY, GetParam()), NO_ERROR);
    EXPECT_NE(tid, 0u);
    ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_GE(probe.stackSize, THREAD_STACK_SIZE);
    EXPECT_GE(probe.stackSize, GetParam());
    EXPECT_GE(probe.tibStack, THREAD_STACK_SIZE);
    EXPECT_EQ(probe.tid, tid);
    EXPECT_EQ(probe.tibTid, tid);
}
// 4 MiB + 1 is 4194305, not a whole number of pages, so a request rounded down to pages would fail
// the stackSize check.
INSTANTIATE_TEST_SUITE_P(Asked, KernelStackSize, ::testing::Values(0u, 16000u, 128000u, 4u * 1024 * 1024 + 1));

// The limit of 5000 ms lets the thread end even when a failed test never posts the semaphore.
void BlockOn(void *arg) { DosWaitEventSem(*static_cast<HEV *>(arg), 5000); }
void ReturnAtOnce(void *) {}

TEST(KernelWaitThread, WaitsForARunningThreadAndReportsOneStillRunning) {
    HEV go;
    ASSERT_EQ(DosCreateEventSem(nullptr, &go, 0, FALSE), NO_ERROR);
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, BlockOn, &go, CREATE_READY, 0), NO_ERROR);
    TID t = tid;
    // Nothing has posted go yet, so the thread is still running or about to block.
    EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    // Posts from a third thread after a delay, so that the wait below normally begins while the
    // target is still blocked.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DosPostEventSem(go);
    });
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
    poster.join();
    // Collected: the id is no longer a thread of ours.
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_HANDLE);
    DosCloseEventSem(go);
}

TEST(KernelWaitThread, WaitingAfterTheThreadEndedStillSucceeds) {
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, ReturnAtOnce, nullptr, CREATE_READY, 0), NO_ERROR);
    // Ended, with nobody waiting: the kernel no longer counts it a running thread.
    ULONG cls;
    LONG delta;
    // Polls with a priority query because a successful DosWaitThread would collect the thread,
    // leaving nothing for the wait below to find.
    ASSERT_TRUE(WaitUntil([&] { return DosQueryThreadPriority(tid, &cls, &delta) == ERROR_INVALID_THREADID; }));
    EXPECT_EQ(DosWaitThread(&tid, DCWW_NOWAIT), NO_ERROR);
}

struct StartFacts {
    std::atomic<bool> ran{false};
    ULONG cls = 0;
    LONG delta = 0;
};

void RecordStart(void *arg) {
    auto *f = static_cast<StartFacts *>(arg);
    // Id 0 stands for the calling thread.
    DosQueryThreadPriority(0, &f->cls, &f->delta);
    f->ran = true;
}

// A thread created suspended does nothing until it is resumed, and then starts with the
// priority it was given meanwhile; it is resumed once.
TEST(KernelSuspendedThread, RunsOnlyOnceResumedWithThePriorityGivenMeanwhile) {
    StartFacts facts;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, RecordStart, &facts, CREATE_SUSPENDED, 0), NO_ERROR);
    TID t = tid;
    EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    EXPECT_FALSE(facts.ran.load());
    // 17 differs from the field's initial 0, so the check on delta cannot pass by default.
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 17, tid), NO_ERROR);
    ASSERT_EQ(DosResumeThread(tid), NO_ERROR);
    EXPECT_NE(DosResumeThread(tid), NO_ERROR);  // not waiting to start any more (or ended)
    ASSERT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
    EXPECT_TRUE(facts.ran.load());
    EXPECT_EQ(facts.cls, ULONG(PRTYC_REGULAR));
    EXPECT_EQ(facts.delta, 17);
    EXPECT_EQ(DosResumeThread(60000), ERROR_INVALID_THREADID);
    // A thread that was never suspended is not waiting to start.
    HEV go;
    ASSERT_EQ(DosCreateEventSem(nullptr, &go, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateThread(&tid, BlockOn, &go, CREATE_READY, 0), NO_ERROR);
    // The thread is held on go, so it cannot have ended and the refusal can only mean that it was
    // not suspended.
    EXPECT_EQ(DosResumeThread(tid), ERROR_NOT_FROZEN);
    DosPostEventSem(go);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    DosCloseEventSem(go);
}

TEST(KernelWaitThread, BadIdsAreRefused) {
    TID t = 0;
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_THREADID);
    // A thread waiting for its own end would never return, so its own id is refused like 0; an
    // unknown id gives a different error.
    t = pmkern::CurrentTid();
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_THREADID);
    t = 60000;
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_HANDLE);
}

// Threads nobody waits for must not pile up: their ids come back into use.
TEST(KernelWaitThread, UnwaitedThreadsDoNotPileUp) {
    std::atomic<int> done{0};
    // Captures nothing, so it converts to the plain function pointer DosCreateThread takes; the
    // counter comes through arg.
    auto count = [](void *arg) { ++*static_cast<std::atomic<int> *>(arg); };
    TID highest = 0;
    for (int i = 0; i < 150; ++i) {
        TID tid;
        ASSERT_EQ(DosCreateThread(&tid, count, &done, CREATE_READY, 0), NO_ERROR);
        highest = std::max(highest, tid);
        // Let each thread finish before the next, so at most the kept few are in use.
        ASSERT_TRUE(WaitUntil([&] { return done == i + 1; }));
    }
    // Without reuse, 150 distinct ids beside the main thread's 1 would reach at least 151.
    EXPECT_LT(highest, 120u);  // 150 threads; only the last few dozen stay known
}

struct PrioProbe {
    int policy = -1;
    ULONG cls = 0;
    LONG delta = 99;
    TID childTid = 0;
    ULONG childCls = 0;
};

void IdleSelf(void *arg) {
    auto *p = static_cast<PrioProbe *>(arg);
    DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 5, 0);
    // Asks the operating system for this thread's policy, which shows that the class took effect
    // there and was not merely recorded.
    p->policy = sched_getscheduler(0);
    DosQueryThreadPriority(0, &p->cls, &p->delta);
    // A thread started by an idle-time thread is idle-time too.
    HEV go;
    DosCreateEventSem(nullptr, &go, 0, FALSE);
    // The child blocks on go so that it is still alive when its priority is queried.
    DosCreateThread(&p->childTid, BlockOn, &go, CREATE_READY, 0);
    DosQueryThreadPriority(p->childTid, &p->childCls, nullptr);
    DosPostEventSem(go);
    DosWaitThread(&p->childTid, DCWW_WAIT);
    DosCloseEventSem(go);
}

TEST(KernelPriority, IdleTimeClassIsRecordedAndScheduledAsIdle) {
    PrioProbe p;
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, IdleSelf, &p, CREATE_READY, 0), NO_ERROR);
    ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(p.cls, static_cast<ULONG>(PRTYC_IDLETIME));
    EXPECT_EQ(p.delta, 5);
    EXPECT_EQ(p.policy, SCHED_IDLE);
    EXPECT_EQ(p.childCls, static_cast<ULONG>(PRTYC_IDLETIME));
}

TEST(KernelPriority, AnotherThreadsPriorityIsSetByIdAndNoChangeKeepsTheClass) {
    HEV go;
    ASSERT_EQ(DosCreateEventSem(nullptr, &go, 0, FALSE), NO_ERROR);
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, BlockOn, &go, CREATE_READY, 0), NO_ERROR);
    // Moves the class away from regular first, so that a PRTYC_NOCHANGE that reset it would be
    // noticed.
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, tid), NO_ERROR);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, PRTYD_MAXIMUM, tid), NO_ERROR);
    ULONG cls = 0;
    LONG delta = 0;
    ASSERT_EQ(DosQueryThreadPriority(tid, &cls, &delta), NO_ERROR);
    EXPECT_EQ(cls, static_cast<ULONG>(PRTYC_IDLETIME));
    EXPECT_EQ(delta, PRTYD_MAXIMUM);
    // The caller's own priority is untouched.
    ASSERT_EQ(DosQueryThreadPriority(0, &cls, &delta), NO_ERROR);
    EXPECT_EQ(cls, static_cast<ULONG>(PRTYC_REGULAR));
    DosPostEventSem(go);
    DosWaitThread(&tid, DCWW_WAIT);
    DosCloseEventSem(go);
}

TEST(KernelPriority, OutOfRangeValuesAndUnknownThreadsAreRefused) {
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, 9, 0, 0), ERROR_INVALID_PARAMETER);
    // 32 and -32 are one step beyond the limits of 31 and -31.
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 32, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, -32, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 60000), ERROR_INVALID_THREADID);
    ULONG cls;
    EXPECT_EQ(DosQueryThreadPriority(60000, &cls, nullptr), ERROR_INVALID_THREADID);
}

TEST(KernelInfoBlocks, DescribeTheCallingThreadAndTheProcess) {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
    ASSERT_NE(tib, nullptr);
    ASSERT_NE(pib, nullptr);
    EXPECT_EQ(tib->tib_ptib2->tib2_ultid, pmkern::CurrentTid());
    // The class sits above the low byte, which holds the delta: class 2 with delta 0 is 0x200, and
    // shifting by 8 gives 2.
    EXPECT_EQ(tib->tib_ptib2->tib2_ulpri >> 8, static_cast<ULONG>(PRTYC_REGULAR));
    int local = 0;
    EXPECT_GE(reinterpret_cast<char *>(&local), static_cast<char *>(tib->tib_pstack));
    EXPECT_LT(reinterpret_cast<char *>(&local), static_cast<char *>(tib->tib_pstacklimit));
    EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(getpid()));
    EXPECT_EQ(pib->pib_ulppid, static_cast<ULONG>(getppid()));
    ASSERT_NE(pib->pib_pchcmd, nullptr);
    // Depends on the test program's file name; renaming the program breaks this check.
    EXPECT_NE(std::strstr(pib->pib_pchcmd, "unit_platform_kernel"), nullptr);
}

ULONG NeverCalled(PEXCEPTIONREPORTRECORD, PEXCEPTIONREGISTRATIONRECORD, PCONTEXTRECORD, PVOID) {
    return XCPT_CONTINUE_SEARCH;
}

TEST(KernelExceptionHandlers, ChainIsKeptPerThread) {
    // The chain links these stack records themselves, so both must be unset before the test
    // returns.
    EXCEPTIONREGISTRATIONRECORD outer{nullptr, NeverCalled}, inner{nullptr, NeverCalled};
    ASSERT_EQ(DosSetExceptionHandler(&outer), NO_ERROR);
    ASSERT_EQ(DosSetExceptionHandler(&inner), NO_ERROR);
    PTIB tib;
    DosGetInfoBlocks(&tib, nullptr);
    EXPECT_EQ(tib->tib_pexchain, &inner);
    EXPECT_EQ(inner.prev_structure, &outer);
    // Starts non-null, so the nullptr expected below proves that the other thread stored its own
    // empty chain.
    PVOID otherChain = &outer;
    std::thread([&] {
        PTIB t;
        DosGetInfoBlocks(&t, nullptr);
        otherChain = t->tib_pexchain;
    }).join();
    EXPECT_EQ(otherChain, nullptr);
    EXPECT_EQ(DosUnsetExceptionHandler(&inner), NO_ERROR);
    DosGetInfoBlocks(&tib, nullptr);
    EXPECT_EQ(tib->tib_pexchain, &outer);
    // inner has already left the chain; the refusal must leave outer registered, as the next call
    // shows.
    EXPECT_EQ(DosUnsetExceptionHandler(&inner), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosUnsetExceptionHandler(&outer), NO_ERROR);
    DosGetInfoBlocks(&tib, nullptr);
    EXPECT_EQ(tib->tib_pexchain, nullptr);
}

}  // namespace

// The mutex wrappers' owner rule and time-outs, the thread starter and the handler that
// commits reserved pages.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../../../platform/kernel/kwait.h"
#include "dynalloc/mutex.h"
#include "support/wait.h"

namespace {

class Mutex : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), (APIRET)NO_ERROR); }
    void TearDown() override { DosCloseMutexSem(hmtx); }
    ULONG Count() {
        PID pid;
        TID tid;
        ULONG count = 0;
        DosQueryMutexSem(hmtx, &pid, &tid, &count);
        return count;
    }
    HMTX hmtx = NULLHANDLE;
};

TEST_F(Mutex, OwnerAsksAgainAndGetsZeroWithoutANestedCount) {
    ASSERT_EQ(MUTEX_REQUEST(hmtx), 1u);
    EXPECT_EQ(MUTEX_REQUEST(hmtx), 0u);
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(MUTEX_RELEASE(hmtx), 0u);
    // One release freed it: another thread takes it at once.
    APIRET other = 1;
    std::thread([&] { other = MutexRequestTimeout(hmtx, SEM_IMMEDIATE_RETURN, __FILE__, __LINE__);
                      if (other == NO_ERROR) DosReleaseMutexSem(hmtx); }).join();
    EXPECT_EQ(other, (APIRET)NO_ERROR);
}

TEST_F(Mutex, ContendedRequestWaitsUntilTheOwnerReleases) {
    ASSERT_EQ(MUTEX_REQUEST(hmtx), 1u);
    std::atomic<int> stage{0};
    std::thread waiter([&] {
        stage = 1;
        ULONG got = MUTEX_REQUEST(hmtx);
        stage = got == 1 ? 2 : 3;
        if (got) MUTEX_RELEASE(hmtx);
    });
    // Asleep in the kernel on the mutex: it has not got it while the owner holds it.
    ASSERT_TRUE(WaitUntil([&] { return pmkern::SemWaiters(hmtx) == 1; }));
    EXPECT_EQ(stage.load(), 1);
    MUTEX_RELEASE(hmtx);
    waiter.join();
    EXPECT_EQ(stage.load(), 2);
}

TEST_F(Mutex, TimeoutVariantReportsTheKernelCode) {
    ASSERT_EQ(MUTEX_REQUEST(hmtx), 1u);
    APIRET rc = 0;
    std::thread([&] { rc = MutexRequestTimeout(hmtx, 30, __FILE__, __LINE__); }).join();
    EXPECT_EQ(rc, (APIRET)ERROR_TIMEOUT);
    // The owner's own timed request nests and must be released once more.
    EXPECT_EQ(MutexRequestTimeout(hmtx, 0, __FILE__, __LINE__), (APIRET)NO_ERROR);
    EXPECT_EQ(Count(), 2u);
    MUTEX_RELEASE(hmtx);
    MUTEX_RELEASE(hmtx);
    EXPECT_EQ(Count(), 0u);
}

TEST(MutexFailures, BadHandleIsNeverReportedTaken) {
    EXPECT_EQ(MUTEX_REQUEST(NULLHANDLE), 0u);
    MUTEX_RELEASE(NULLHANDLE); // logged, never a crash
}

TEST(MutexFailures, ReleaseByANonOwnerIsRefused) {
    HMTX hmtx;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, TRUE), (APIRET)NO_ERROR); // created owned
    APIRET rc = 0;
    std::thread([&] { rc = DosReleaseMutexSem(hmtx); }).join();
    EXPECT_EQ(rc, (APIRET)ERROR_NOT_OWNER);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), (APIRET)NO_ERROR);
    DosCloseMutexSem(hmtx);
}

struct ThreadFacts {
    size_t stack = 0;
    ULONG cls = 0;
    LONG delta = 0;
};

// The thread's first act: what it runs with from its start.
void RecordFacts(void *arg) {
    ThreadFacts *facts = (ThreadFacts *)arg;
    DosQueryThreadPriority(0, &facts->cls, &facts->delta);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &facts->stack);
    pthread_attr_destroy(&attr);
}

// Starts a thread in a class the way the program starts its workers, and waits for the thread
// itself, so that the facts outlive it however slowly it is scheduled.
ThreadFacts RunStarted(ULONG cls, ULONG stackAsked) {
    ThreadFacts facts;
    ThreadPriorityClass = cls;
    TID tid = StartThread(stackAsked, RecordFacts, &facts);
    ThreadPriorityClass = PRTYC_REGULAR;
    EXPECT_NE(tid, (TID)-1);
    if (tid != (TID)-1) {
        EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), (APIRET)NO_ERROR);
    }
    return facts;
}

TEST(StartThread, EveryThreadGetsTheFullStackWhateverIsAsked) {
    ThreadFacts facts = RunStarted(PRTYC_REGULAR, 16000);
    EXPECT_GE(facts.stack, (size_t)THREAD_STACK_SIZE);
    EXPECT_EQ(facts.cls, (ULONG)PRTYC_REGULAR);
}

// From its first instruction on, not only once the starter has got round to it.
TEST(StartThread, IdleClassThreadsRunAtTheTopOfTheClass) {
    ThreadFacts facts = RunStarted(PRTYC_IDLETIME, 0);
    EXPECT_EQ(facts.cls, (ULONG)PRTYC_IDLETIME);
    EXPECT_EQ(facts.delta, 31);
}

EXCEPTIONREPORTRECORD AccessViolation(void *at, ULONG access) {
    EXCEPTIONREPORTRECORD report{};
    report.ExceptionNum = XCPT_ACCESS_VIOLATION;
    report.ExceptionAddress = (void *)&AccessViolation;
    report.cParameters = 2;
    report.ExceptionInfo[0] = access;
    report.ExceptionInfo[1] = (ULONG_PTR)at;
    return report;
}

TEST(TermHandler, CommitsAReservedPageOnFirstTouch) {
    PVOID block = nullptr;
    ASSERT_EQ(DosAllocMem(&block, 65536, PAG_READ | PAG_WRITE), (APIRET)NO_ERROR); // reserved only
    char *target = (char *)block + 8192 + 100;
    EXCEPTIONREPORTRECORD report = AccessViolation(target, XCPT_WRITE_ACCESS);
    EXPECT_EQ(MyTermHandler(&report, nullptr, nullptr, nullptr), XCPT_CONTINUE_EXECUTION);
    *target = 42; // committed now
    EXPECT_EQ(*target, 42);
    // A committed page, another exception, or an unknown address: not ours to handle.
    EXPECT_EQ(MyTermHandler(&report, nullptr, nullptr, nullptr), XCPT_CONTINUE_SEARCH);
    EXCEPTIONREPORTRECORD unknown = AccessViolation(target, XCPT_READ_ACCESS);
    unknown.ExceptionInfo[1] = (ULONG_PTR)XCPT_DATA_UNKNOWN;
    EXPECT_EQ(MyTermHandler(&unknown, nullptr, nullptr, nullptr), XCPT_CONTINUE_SEARCH);
    EXCEPTIONREPORTRECORD other = report;
    other.ExceptionNum = 0xC0000094;
    EXPECT_EQ(MyTermHandler(&other, nullptr, nullptr, nullptr), XCPT_CONTINUE_SEARCH);
    DosFreeMem(block);
}

} // namespace

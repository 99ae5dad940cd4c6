// Mutex, event and mux-wait semaphores: PM's owner and request counts, post counts, time-outs,
// closing rules and stale handles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <pm/kernel.h>

#include "../../../platform/kernel/kwait.h"
#include "ktest.h"
#include "support/wait.h"

namespace {

using ktest::MillisSince;

// Exercises mutex, event and mux-wait semaphores and the handle checks they have in common. A
// mutex belongs to a thread, so the tests send requests from a second thread and read owner and
// count back with Query. Where a test depends on what another thread has reached, WaitUntil polls
// for it; elsewhere a short sleep makes it likely that the waiter is already waiting. The mux-wait
// tests share a fixture of three events, and a list has to be closed before the events in it.
struct MutexState {
    PID pid;
    TID tid;
    ULONG count;
};
// The fields start at 99 because a free mutex reports zeros; a field the call did not fill would
// otherwise look right.
MutexState Query(HMTX h) {
    MutexState s{99, 99, 99};
    EXPECT_EQ(DosQueryMutexSem(h, &s.pid, &s.tid, &s.count), NO_ERROR);
    return s;
}

// Runs fn on another thread and gives its result.
template <class Fn>
APIRET OnOtherThread(Fn fn) {
    // No test expects this value. The join below has no time limit, so fn must return by itself;
    // the requests passed in here therefore never wait indefinitely.
    APIRET rc = 0xDEAD;
    std::thread t([&] { rc = fn(); });
    t.join();
    return rc;
}

TEST(KernelMutexSem, CreatedOwnedBelongsToTheCreator) {
    HMTX h;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, TRUE), NO_ERROR);
    MutexState s = Query(h);
    EXPECT_EQ(s.pid, static_cast<PID>(getpid()));
    EXPECT_EQ(s.tid, pmkern::CurrentTid());
    EXPECT_EQ(s.count, 1u);
    // The owner's own request would succeed and raise the count, so only another thread can show
    // that the mutex is taken.
    EXPECT_EQ(OnOtherThread([&] { return DosRequestMutexSem(h, SEM_IMMEDIATE_RETURN); }), ERROR_TIMEOUT);
    ASSERT_EQ(DosReleaseMutexSem(h), NO_ERROR);
    s = Query(h);
    EXPECT_EQ(s.tid, 0u);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(KernelMutexSem, OwnerRequestsAgainAndCountGoesUp) {
    HMTX h;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, FALSE), NO_ERROR);
    for (ULONG i = 1; i <= 3; ++i) {
        ASSERT_EQ(DosRequestMutexSem(h, SEM_IMMEDIATE_RETURN), NO_ERROR);
        EXPECT_EQ(Query(h).count, i);
    }
    // Every request needs its release before another thread can have it.
    for (ULONG i = 3; i >= 1; --i) {
        // The other thread is refused at counts 3, 2 and 1; only the release that brings the count
        // to 0 frees the mutex.
        EXPECT_EQ(OnOtherThread([&] { return DosRequestMutexSem(h, SEM_IMMEDIATE_RETURN); }), ERROR_TIMEOUT);
        ASSERT_EQ(DosReleaseMutexSem(h), NO_ERROR);
        EXPECT_EQ(Query(h).count, i - 1);
    }
    // A fourth release after three requests finds no owner, so even the former owner is refused.
    EXPECT_EQ(DosReleaseMutexSem(h), ERROR_NOT_OWNER);
    TID taker = 0;
    EXPECT_EQ(OnOtherThread([&] {
                  taker = pmkern::CurrentTid();
                  APIRET rc = DosRequestMutexSem(h, SEM_IMMEDIATE_RETURN);
                  // The release must come from the thread that took the mutex; ending while owning
                  // it would leave it held and make the close below fail.
                  if (rc == NO_ERROR) DosReleaseMutexSem(h);
                  return rc;
              }),
              NO_ERROR);
    EXPECT_NE(taker, pmkern::CurrentTid());
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(KernelMutexSem, ReleaseByAnotherThreadIsRefused) {
    HMTX h;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, TRUE), NO_ERROR);
    EXPECT_EQ(OnOtherThread([&] { return DosReleaseMutexSem(h); }), ERROR_NOT_OWNER);
    // A refused release must leave both the owner and the count as they were.
    MutexState s = Query(h);
    EXPECT_EQ(s.tid, pmkern::CurrentTid());
    EXPECT_EQ(s.count, 1u);
    DosReleaseMutexSem(h);
    DosCloseMutexSem(h);
}

TEST(KernelMutexSem, RequestTimesOutWhileAnotherThreadOwnsIt) {
    HMTX h;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, TRUE), NO_ERROR);
    long long elapsed = 0;
    EXPECT_EQ(OnOtherThread([&] {
                  // Timed inside the thread, so that starting it does not add to the measured
                  // wait.
                  auto t0 = std::chrono::steady_clock::now();
                  APIRET rc = DosRequestMutexSem(h, 60);
                  elapsed = MillisSince(t0);
                  return rc;
              }),
              ERROR_TIMEOUT);
    // Pins the numeric value of the error code, not just its name.
    EXPECT_EQ(ERROR_TIMEOUT, 640);
    EXPECT_GE(elapsed, 50);  // it did wait (roughly) the time asked
    DosReleaseMutexSem(h);
    DosCloseMutexSem(h);
}

TEST(KernelMutexSem, WaiterGetsTheMutexWhenTheOwnerReleasesIt) {
    HMTX h;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, TRUE), NO_ERROR);
    std::atomic<TID> waiter{0};
    std::atomic<bool> release{false};
    APIRET rc = 0xDEAD;
    // After getting the mutex the thread holds it until release is set, so the main thread has
    // time to see it as owner.
    std::thread t([&] {
        waiter = pmkern::CurrentTid();
        rc = DosRequestMutexSem(h, SEM_INDEFINITE_WAIT);
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DosReleaseMutexSem(h);
    });
    // This shows only that the thread is about to make its request, not that it is asleep. Either
    // order works: the request gets the mutex once the owner has released it.
    ASSERT_TRUE(WaitUntil([&] { return waiter != 0; }));
    ASSERT_EQ(DosReleaseMutexSem(h), NO_ERROR);
    EXPECT_TRUE(WaitUntil([&] { return Query(h).tid == waiter; }));
    EXPECT_EQ(Query(h).count, 1u);
    // Must come before the join, since the thread loops until it sees the flag.
    release = true;
    t.join();
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(KernelMutexSem, OwnedMutexCannotBeClosed) {
    HMTX h;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, TRUE), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(h), ERROR_SEM_BUSY);
    ASSERT_EQ(DosReleaseMutexSem(h), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(KernelMutexSem, MutexLeftByAnEndedThreadReportsOwnerDied) {
    HMTX h;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, FALSE), NO_ERROR);
    // The thread ends without releasing the mutex, and the join makes sure it has ended before the
    // next request.
    std::thread([&] { DosRequestMutexSem(h, SEM_INDEFINITE_WAIT); }).join();
    // This code comes with ownership: the caller now holds the mutex, as the query shows, and has
    // to release it like any other.
    EXPECT_EQ(DosRequestMutexSem(h, 1000), ERROR_SEM_OWNER_DIED);
    EXPECT_EQ(Query(h).tid, pmkern::CurrentTid());
    ASSERT_EQ(DosReleaseMutexSem(h), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(h, SEM_IMMEDIATE_RETURN), NO_ERROR);  // reported once only
    DosReleaseMutexSem(h);
    DosCloseMutexSem(h);
}

TEST(KernelSemCreate, NamedSemaphoresAreRefusedAndSharedIsAccepted) {
    HMTX m;
    HEV e;
    EXPECT_EQ(DosCreateMutexSem("\\SEM32\\X", &m, 0, FALSE), ERROR_INVALID_NAME);
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\X", &e, 0, FALSE), ERROR_INVALID_NAME);
    ASSERT_EQ(DosCreateMutexSem(nullptr, &m, DC_SEM_SHARED, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &e, DC_SEM_SHARED, FALSE), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(e), NO_ERROR);
}

TEST(KernelEventSem, EveryPostCountsAndRepeatsAreReported) {
    HEV h;
    ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, FALSE), NO_ERROR);
    ULONG n = 99;
    // Resetting an event that is not posted returns a code of its own but still writes the count,
    // replacing 99 with 0.
    EXPECT_EQ(DosResetEventSem(h, &n), ERROR_ALREADY_RESET);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(DosPostEventSem(h), NO_ERROR);
    // ERROR_ALREADY_POSTED does not mean the post was lost: one first post and two repeats give a
    // count of 3.
    EXPECT_EQ(DosPostEventSem(h), ERROR_ALREADY_POSTED);
    EXPECT_EQ(DosPostEventSem(h), ERROR_ALREADY_POSTED);
    ASSERT_EQ(DosQueryEventSem(h, &n), NO_ERROR);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(DosWaitEventSem(h, SEM_IMMEDIATE_RETURN), NO_ERROR);  // waiting does not consume
    // Reset hands back the count collected so far and clears it, so the next reset reports 0.
    EXPECT_EQ(DosResetEventSem(h, &n), NO_ERROR);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(DosResetEventSem(h, &n), ERROR_ALREADY_RESET);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(DosWaitEventSem(h, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    DosCloseEventSem(h);
}

TEST(KernelEventSem, CreatedPostedSatisfiesAWaitAtOnce) {
    HEV h;
    ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, TRUE), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(h, SEM_IMMEDIATE_RETURN), NO_ERROR);
    ULONG n = 0;
    DosQueryEventSem(h, &n);
    EXPECT_EQ(n, 1u);
    DosCloseEventSem(h);
}

TEST(KernelEventSem, WaitTimesOutWhenNothingIsPosted) {
    HEV h;
    ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, FALSE), NO_ERROR);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(DosWaitEventSem(h, 40), ERROR_TIMEOUT);
    // The bound is below the 40 ms asked for, to allow for timer inaccuracy.
    EXPECT_GE(MillisSince(t0), 30);
    DosCloseEventSem(h);
}

TEST(KernelEventSem, PostFromAnotherThreadWakesTheWaiter) {
    HEV h;
    ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, FALSE), NO_ERROR);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DosPostEventSem(h);
    });
    // The result is the same if the post comes before the wait, because the event stays posted
    // until it is reset.
    EXPECT_EQ(DosWaitEventSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);
    poster.join();
    DosCloseEventSem(h);
}

TEST(KernelEventSem, EventSomebodyWaitsForCannotBeClosed) {
    HEV h;
    ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, FALSE), NO_ERROR);
    APIRET rc = 0xDEAD;
    std::thread t([&] { rc = DosWaitEventSem(h, SEM_INDEFINITE_WAIT); });
    // A close that came before the waiter is asleep would succeed and end the test's semaphore,
    // so wait until the kernel counts the waiter; then the close must be refused.
    ASSERT_TRUE(WaitUntil([&] { return pmkern::SemWaiters(h) == 1; }));
    EXPECT_EQ(DosCloseEventSem(h), (APIRET)ERROR_SEM_BUSY);
    // The post is what ends the indefinite wait; without it the join would hang. Once the waiter
    // is gone, the close succeeds.
    DosPostEventSem(h);
    t.join();
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
}

class KernelMuxWait : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(DosCreateEventSem(nullptr, &ev[i], 0, FALSE), NO_ERROR);
            // The user values are 10, 20 and 30, so a wait result tells which event ended it.
            recs[i] = SEMRECORD{ev[i], static_cast<ULONG>(10 * (i + 1))};
        }
    }
    // The list goes first, because an event cannot be closed while a list contains it. Checking
    // each event's close also shows that a test left no list or waiter behind.
    void TearDown() override {
        if (mux) {
            EXPECT_EQ(DosCloseMuxWaitSem(mux), NO_ERROR);
        }
        for (HEV e : ev) EXPECT_EQ(DosCloseEventSem(e), NO_ERROR);
    }
    HEV ev[3]{};
    SEMRECORD recs[3]{};
    HMUX mux = NULLHANDLE;
};

TEST_F(KernelMuxWait, WaitAnyGivesTheUserValueOfThePostedEvent) {
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 3, recs, DCMW_WAIT_ANY), NO_ERROR);
    ULONG user = 0;
    EXPECT_EQ(DosWaitMuxWaitSem(mux, SEM_IMMEDIATE_RETURN, &user), ERROR_TIMEOUT);
    DosPostEventSem(ev[1]);
    EXPECT_EQ(DosWaitMuxWaitSem(mux, SEM_IMMEDIATE_RETURN, &user), NO_ERROR);
    // ev[1] was registered with 10 * (1 + 1) = 20; the user value comes back, not the index.
    EXPECT_EQ(user, 20u);
}

TEST_F(KernelMuxWait, WaitAnyWakesOnAPostFromAnotherThread) {
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 3, recs, DCMW_WAIT_ANY), NO_ERROR);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DosPostEventSem(ev[2]);
    });
    ULONG user = 0;
    // The limit turns a missed wake-up into a failure instead of a hang.
    EXPECT_EQ(DosWaitMuxWaitSem(mux, 2000, &user), NO_ERROR);
    EXPECT_EQ(user, 30u);
    poster.join();
}

TEST_F(KernelMuxWait, WaitAllNeedsEveryEventPosted) {
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 3, recs, DCMW_WAIT_ALL), NO_ERROR);
    DosPostEventSem(ev[0]);
    DosPostEventSem(ev[2]);
    ULONG user = 0;
    // Two of three posts are not enough. They stay in force after the time-out, so posting ev[1]
    // alone completes the next wait.
    EXPECT_EQ(DosWaitMuxWaitSem(mux, 20, &user), ERROR_TIMEOUT);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DosPostEventSem(ev[1]);
    });
    EXPECT_EQ(DosWaitMuxWaitSem(mux, 2000, &user), NO_ERROR);
    poster.join();
}

TEST_F(KernelMuxWait, EventInAListCannotBeClosedUntilTheListIs) {
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 3, recs, DCMW_WAIT_ANY), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(ev[0]), ERROR_SEM_BUSY);
    EXPECT_EQ(DosCloseMuxWaitSem(mux), NO_ERROR);
    // Keeps TearDown from closing the list a second time; its check on ev[0] then shows that
    // closing the list let go of the event.
    mux = NULLHANDLE;
}

TEST_F(KernelMuxWait, BadListsAreRefused) {
    HMTX m;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, FALSE), NO_ERROR);
    // The valid event stands before the mutex, so the refusal has to give up an entry that was
    // fine by itself. TearDown's close of ev[0] checks this.
    SEMRECORD withMutex[2] = {recs[0], SEMRECORD{m, 1}};
    HMUX h = NULLHANDLE;
    EXPECT_EQ(DosCreateMuxWaitSem(nullptr, &h, 2, withMutex, DCMW_WAIT_ANY), ERROR_INVALID_HANDLE);
    // Exactly one of the two wait modes must be given: neither and both are refused.
    EXPECT_EQ(DosCreateMuxWaitSem(nullptr, &h, 3, recs, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateMuxWaitSem(nullptr, &h, 3, recs, DCMW_WAIT_ANY | DCMW_WAIT_ALL), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateMuxWaitSem(nullptr, &h, 0, recs, DCMW_WAIT_ANY), ERROR_INVALID_PARAMETER);
    // None of the refused lists holds on to the events.
    EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
}

// A closed handle, a handle of another kind and a made-up one are all simply unknown; a new
// semaphore that reuses the slot does not bring an old handle back to life.
TEST(KernelStaleHandles, EveryCallRefusesThem) {
    HMTX m, m2;
    HEV e;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &e, 0, FALSE), NO_ERROR);
    SEMRECORD rec{e, 1};
    HMUX x;
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &x, 1, &rec, DCMW_WAIT_ANY), NO_ERROR);
    ASSERT_EQ(DosCloseMutexSem(m), NO_ERROR);
    ASSERT_EQ(DosCreateMutexSem(nullptr, &m2, 0, FALSE), NO_ERROR);
    EXPECT_NE(m2, m);
    // Closed here so that x serves as a stale handle below and e can be closed at the end.
    ASSERT_EQ(DosCloseMuxWaitSem(x), NO_ERROR);

    ULONG n;
    PID pid;
    TID tid;
    for (HMTX bad : {m, static_cast<HMTX>(e), static_cast<HMTX>(0), static_cast<HMTX>(0xFFFFFFFF), static_cast<HMTX>(12345)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DosRequestMutexSem(bad, SEM_IMMEDIATE_RETURN), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosReleaseMutexSem(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosQueryMutexSem(bad, &pid, &tid, &n), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosCloseMutexSem(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(pmkern::RequestMutexAlertable(bad, SEM_IMMEDIATE_RETURN), ERROR_INVALID_HANDLE);
    }
    // m2 is a live mutex, so it is refused for its kind alone, while x is a list that has been
    // closed.
    for (HEV bad : {static_cast<HEV>(m2), static_cast<HEV>(0), static_cast<HEV>(x)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DosPostEventSem(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosResetEventSem(bad, &n), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosWaitEventSem(bad, SEM_IMMEDIATE_RETURN), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosQueryEventSem(bad, &n), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosCloseEventSem(bad), ERROR_INVALID_HANDLE);
    }
    for (HMUX bad : {x, static_cast<HMUX>(e)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DosWaitMuxWaitSem(bad, SEM_IMMEDIATE_RETURN, &n), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosCloseMuxWaitSem(bad), ERROR_INVALID_HANDLE);
    }
    // The live semaphores still close normally, so the refused calls above did not disturb them.
    EXPECT_EQ(DosCloseEventSem(e), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(m2), NO_ERROR);
}

}  // namespace

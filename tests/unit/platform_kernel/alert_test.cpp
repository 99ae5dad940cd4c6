// The alertable waits the window system is built on: an alert wakes the waiting thread, its
// service routine runs there with no kernel lock held, and the wait goes on for the time left.
// The plain Dos* waits leave alerts alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <pm/kernel.h>

#include "../../../platform/kernel/kwait.h"
#include "ktest.h"

namespace {

using ktest::MillisSince;

std::atomic<int> g_serviced{0};
std::atomic<TID> g_servicedOn{0};
HEV g_postFromService = NULLHANDLE;

// Posting takes the kernel lock, so this would deadlock if a wait called it with the lock held.
void Service() {
    ++g_serviced;
    g_servicedOn = pmkern::CurrentTid();
    if (g_postFromService) DosPostEventSem(g_postFromService);
}

class KernelAlerts : public ::testing::Test {
protected:
    void SetUp() override {
        g_serviced = 0;
        g_servicedOn = 0;
        g_postFromService = NULLHANDLE;
        pmkern::ServiceAlerts();  // nothing left over from another test
        pmkern::SetThreadAlertService(Service);
        g_serviced = 0;
    }
    void TearDown() override {
        pmkern::SetThreadAlertService(nullptr);
        pmkern::ServiceAlerts();
        g_postFromService = NULLHANDLE;
    }
};

TEST_F(KernelAlerts, AlertableRequestServicesTheAlertAndStillGetsTheMutex) {
    const TID me = pmkern::CurrentTid();
    HMTX h;
    HEV held, serviced;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &held, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &serviced, 0, FALSE), NO_ERROR);
    g_postFromService = serviced;
    // The owner lets go only after our service routine has run, so the request can only
    // succeed if the alert woke it and it went back to waiting afterwards.
    std::thread owner([&] {
        DosRequestMutexSem(h, SEM_INDEFINITE_WAIT);
        DosPostEventSem(held);
        DosWaitEventSem(serviced, 3000);
        DosReleaseMutexSem(h);
    });
    ASSERT_EQ(DosWaitEventSem(held, 3000), NO_ERROR);
    std::thread alerter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pmkern::AlertThread(me);
    });
    EXPECT_EQ(pmkern::RequestMutexAlertable(h, 5000), NO_ERROR);
    alerter.join();
    owner.join();
    EXPECT_EQ(g_serviced, 1);
    EXPECT_EQ(g_servicedOn, me);
    TID ownerTid = 0;
    ULONG count = 0;
    DosQueryMutexSem(h, nullptr, &ownerTid, &count);
    EXPECT_EQ(ownerTid, me);
    EXPECT_EQ(count, 1u);
    DosReleaseMutexSem(h);
    DosCloseMutexSem(h);
    DosCloseEventSem(held);
    DosCloseEventSem(serviced);
}

TEST_F(KernelAlerts, PlainWaitsIgnoreAlertsAndTheAlertWaitsForItsTurn) {
    HEV ev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &ev, 0, FALSE), NO_ERROR);
    pmkern::AlertThread(pmkern::CurrentTid());
    EXPECT_EQ(DosWaitEventSem(ev, 20), ERROR_TIMEOUT);
    HMUX mux;
    SEMRECORD rec{ev, 7};
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 1, &rec, DCMW_WAIT_ANY), NO_ERROR);
    ULONG user;
    EXPECT_EQ(DosWaitMuxWaitSem(mux, 20, &user), ERROR_TIMEOUT);
    EXPECT_EQ(g_serviced, 0);
    pmkern::ServiceAlerts();
    EXPECT_EQ(g_serviced, 1);
    pmkern::ServiceAlerts();  // consumed: once only
    EXPECT_EQ(g_serviced, 1);
    DosCloseMuxWaitSem(mux);
    DosCloseEventSem(ev);
}

TEST_F(KernelAlerts, AlertableWaitResumesWithTheTimeLeft) {
    const TID me = pmkern::CurrentTid();
    HEV ev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &ev, 0, FALSE), NO_ERROR);
    std::atomic<bool> stop{false};
    // Alerts keep coming for much longer than the wait's time-out: a wait that started its
    // time-out afresh after each one would outlast them.
    std::thread alerter([&] {
        auto t0 = std::chrono::steady_clock::now();
        while (!stop && MillisSince(t0) < 1500) {
            pmkern::AlertThread(me);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(pmkern::WaitEventAlertable(ev, 150), ERROR_TIMEOUT);
    long long elapsed = MillisSince(t0);
    stop = true;
    alerter.join();
    EXPECT_LT(elapsed, 1000);
    EXPECT_GE(g_serviced, 2);
    DosCloseEventSem(ev);
}

TEST_F(KernelAlerts, ServiceRoutineCanSatisfyTheMuxWaitItInterrupted) {
    HEV ev[2];
    for (HEV &e : ev) ASSERT_EQ(DosCreateEventSem(nullptr, &e, 0, FALSE), NO_ERROR);
    SEMRECORD recs[2] = {{ev[0], 100}, {ev[1], 200}};
    HMUX mux;
    ASSERT_EQ(DosCreateMuxWaitSem(nullptr, &mux, 2, recs, DCMW_WAIT_ANY), NO_ERROR);
    g_postFromService = ev[1];
    const TID me = pmkern::CurrentTid();
    std::thread alerter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pmkern::AlertThread(me);
    });
    ULONG user = 0;
    EXPECT_EQ(pmkern::WaitMuxWaitAlertable(mux, 3000, &user), NO_ERROR);
    EXPECT_EQ(user, 200u);
    alerter.join();
    DosCloseMuxWaitSem(mux);
    for (HEV e : ev) DosCloseEventSem(e);
}

}  // namespace

// Cost of a cross-thread WinSendMsg round trip: a thread without a queue and a thread with one
// send to a window of a thread that sits in WinGetMsg, and, for comparison, a send on the
// window's own thread (a plain procedure call).
#include <benchmark/benchmark.h>
#include <pm/win.h>

#include <atomic>
#include <thread>

namespace {

MRESULT EchoProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) return mp1;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Owner {
    std::atomic<HWND> hwnd{0};
    std::atomic<bool> stop{false};
    std::thread t;
    Owner() {
        t = std::thread([this] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            WinRegisterClass(hab, "Echo", EchoProc, 0, 0);
            hwnd = WinCreateWindow(HWND_OBJECT, "Echo", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
            QMSG q;
            while (!stop && WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
            WinDestroyWindow(hwnd);
            WinDestroyMsgQueue(hmq);
        });
        while (!hwnd) std::this_thread::yield();
    }
    ~Owner() {
        stop = true;
        WinPostMsg(hwnd, WM_NULL, nullptr, nullptr);
        t.join();
    }
};

void BM_CrossThreadSendNoQueue(benchmark::State &state) {
    Owner owner;
    intptr_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(WinSendMsg(owner.hwnd, WM_USER, (MPARAM)++i, nullptr));
}
BENCHMARK(BM_CrossThreadSendNoQueue);

void BM_CrossThreadSendWithQueue(benchmark::State &state) {
    Owner owner;
    std::thread sender([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        intptr_t i = 0;
        for (auto _ : state) benchmark::DoNotOptimize(WinSendMsg(owner.hwnd, WM_USER, (MPARAM)++i, nullptr));
        WinDestroyMsgQueue(hmq);
    });
    sender.join();
}
BENCHMARK(BM_CrossThreadSendWithQueue);

void BM_SameThreadSend(benchmark::State &state) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "Echo", EchoProc, 0, 0);
    HWND h = WinCreateWindow(HWND_OBJECT, "Echo", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    intptr_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(WinSendMsg(h, WM_USER, (MPARAM)++i, nullptr));
    WinDestroyWindow(h);
    WinDestroyMsgQueue(hmq);
}
BENCHMARK(BM_SameThreadSend);

}  // namespace

BENCHMARK_MAIN();

/* "Retrieve" with every row of a group of 50,000 headers chosen, in the real group window,
 * headless: the command is posted to the window and the message loop runs until the command's
 * work is done. What counts is how long the window stops answering: the counter longest_ms is
 * the longest time one message kept the main thread (the gap between two messages it could
 * handle), and the benchmark's time the whole command. Server 0 is defined and offline, so the
 * tasks wait in its queue; they are removed between the runs, outside the timing. The task
 * manager holds 10,000 tasks: of 50,000 rows, the rest are refused (logged), as in the program.
 * Run with
 *   build/release/bench/retrieve_selection --benchmark_repetitions=3 */
#include <benchmark/benchmark.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <chrono>
#include <string>

#include "artwnd/artwnd.h"
#include "dblock/lockdata.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "support/benchsupport.h"
#include "support/benchwindow.h"

namespace {

const ULONG kHeaders = 50000;

struct Setup {
    bench::WindowSystem *ws = nullptr;
    std::string key;
    HWND client = NULLHANDLE;
    Setup()
    {
        bench::EnterTempStore();
        Servers[0].flags |= SERVER_DEFINED;
        ServerOnline[0] = 0;
        InitPcsMgr();
        ProcessMgrCreate();
        ws = new bench::WindowSystem;
        key = bench::GroupKey(1, "alt.bench.retrieve");
        GroupHeaderData *d = nullptr;
        LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__);
        for (bench::FeedHeader h : bench::MakeFeed(kHeaders)) {
            h.flags &= ~(ULONG)HF_BODY;
            bench::AddFeedHeader(d, h);
        }
        d->info.settingsUseDefaults = 0;
        d->info.headerRetrieval = 3; /* no header retrieval at opening */
        UnlockHeaderData(d, __LINE__, __FILE__);
        client = ws->OpenGroup(key);
    }
    void RemoveTasks()
    {
        ProcessManagerState *state = QueryProcessManagerState();
        for (LONG k = 0; k < TASK_KINDS; ++k)
            while (TaskRecord *t = state->head[0][k])
                RemoveTask(state, t);
    }
};

Setup &TheSetup()
{
    static Setup *s = new Setup;
    return *s;
}

void BM_RetrieveAllRows(benchmark::State &state)
{
    Setup &s = TheSetup();
    if (!s.client) {
        state.SkipWithError("the group window did not open");
        return;
    }
    ArticleWndData *w = ArticleWndRecord(s.client);
    double longest = 0;
    ULONG queued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.RemoveTasks();
        SelectAllTreeItems(w->hwndTree);
        s.ws->Pump();
        state.ResumeTiming();
        WinPostMsg(s.client, WM_COMMAND, MPFROMSHORT(18000), nullptr);
        /* Every message is timed: the longest one is the longest the window could not answer. */
        longest = 0;
        bool done = false;
        for (int idle = 0; !done;) {
            QMSG q;
            if (WinPeekMsg(s.ws->hab, &q, 0, 0, 0, PM_REMOVE)) {
                const auto t0 = std::chrono::steady_clock::now();
                WinDispatchMsg(s.ws->hab, &q);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (ms > longest)
                    longest = ms;
                idle = 0;
            } else if (++idle > 3 && RunningArticleThreads() == 0) {
                done = true;
            } else {
                DosSleep(1);
            }
        }
        state.PauseTiming();
        queued = CountServerTasks(0, KIND_ARTICLE) + CountServerTasks(0, KIND_BINARY);
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
    state.counters["queued"] = queued;
}
BENCHMARK(BM_RetrieveAllRows)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

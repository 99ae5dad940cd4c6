/* Opening a group of 50,000 stored headers in the real group window, headless: the group's IDX
 * file is loaded (as the first opening of a group loads it), the window is opened, its first
 * article job refilters and builds the tree, the first row is chosen as a click chooses it, the
 * body thread shows its stored body, and the window is painted; timed until the tree's first page
 * and the body are painted. The anchor is loading the same IDX file alone, in the same run
 * (interleave the repetitions). Closing the window (its last job saves the group) is outside the
 * timing. Run with
 *   build/release/bench/group_open --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
 *
 * The memory counters: the store's heap bytes a loaded header takes (records and texts, plus its
 * array slot), and what an open window adds for each header (the process's resident size with the
 * window open and painted, less the size before, at the first opening, when the group's headers
 * were already loaded). process_cpu_ms is the processor time of the whole process (every thread:
 * the main thread, the article job, the body thread) over an opening, and over a load: on a
 * loaded machine it spreads less than the wall time. */
#include <benchmark/benchmark.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "dblock/bodies.h"
#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dynalloc/dynalloc.h"
#include "emls/emls.h"
#include "profile/settings.h"
#include "support/benchsupport.h"
#include "support/benchwindow.h"

namespace {

const ULONG kHeaders = 50000;
const char kBodyMark[] = "The first body of the benchmark group.";

bench::WindowSystem *g_ws;
std::string g_key;
ULONG g_shown;           /* the article of the first row: its body is stored */
double g_windowKbPerHeader = 0;
/* Where the time of the last opening went: until the tree was built, and from then until the
 * body was painted. */
double g_treeMs = 0, g_bodyMs = 0;
/* The processor time of the whole process (every thread) over the openings, and over the loads. */
double g_openCpuMs = 0, g_loadCpuMs = 0;

double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

GroupHeaderData *LockGroup()
{
    GroupHeaderData *d = nullptr;
    g_ws->PumpUntil([&] { return LockHeaderData(&d, 1, g_key.c_str(), nullptr, __LINE__, __FILE__) == 1; });
    return d;
}

/* The group: the generated feed, no bodies yet, settings of its own that never purge. */
bool MakeGroup()
{
    GroupHeaderData *d = LockGroup();
    if (!d)
        return false;
    bench::KeepEveryHeader(&d->info);
    d->info.headerRetrieval = 3;
    const bool saved = bench::SaveFeedGroup(d, kHeaders);
    UnlockHeaderData(d, __LINE__, __FILE__);
    return saved;
}

/* Stores a body for the article (and saves the group), as a retrieval would. */
bool StoreBody(ULONG number)
{
    GroupHeaderData *d = LockGroup();
    if (!d)
        return false;
    bool ok = false;
    for (ULONG i = 0; i < d->info.headerCount && !ok; ++i) {
        ArticleHeader *h = d->headers[i];
        if (h->number != number)
            continue;
        std::string body = "From: Ann Smith <ann@example.com>\nSubject: " + std::string(HeaderSubject(h)) + "\n\n" +
                           kBodyMark + "\n";
        for (int l = 0; l < 60; ++l)
            body += "> a quoted line of an ordinary article body, number " + std::to_string(l) + "\n";
        FILE *src = tmpfile();
        std::fwrite(body.data(), 1, body.size(), src);
        rewind(src);
        BodyEntryHeader e{h->number, (ULONG)body.size(), 0, 0};
        ok = AddBody(d, src, &e) == 1;
        std::fclose(src);
        h->datOffset = e.offset;
        h->flags |= HF_BODY;
        ok = ok && WriteHeaderRecord(d, h) && SaveGroupHeaders(d);
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
    return ok;
}

TreeInfo *Tree(HWND client)
{
    ArticleWndData *w = ArticleWndRecord(client);
    return w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
}

bool ViewerShowsBody(HWND client)
{
    ArticleWndData *w = ArticleWndRecord(client);
    EmlsInfo *info = w ? (EmlsInfo *)WinQueryWindowPtr(w->hwndViewer, 0) : nullptr;
    if (!info || !info->text)
        return false;
    const size_t n = sizeof kBodyMark - 1;
    for (ULONG i = 0; i + n <= info->textLength; ++i)
        if (std::memcmp(info->text + i, kBodyMark, n) == 0)
            return true;
    return false;
}

/* Loads the IDX file into the locked group, opens the window, waits for its tree, shows the first
 * row's body and paints. The client, or 0. */
HWND OpenAndPaint(ULONG *firstRow)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuMs();
    GroupHeaderData *d = LockGroup();
    if (!d)
        return NULLHANDLE;
    LoadGroupHeaders(d);
    const ULONG opened = OpenArticleWindow(g_key.c_str(), d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    HWND client = NULLHANDLE;
    if (!opened || !g_ws->PumpUntil([&] {
            client = FindArticleWindow(g_key.c_str());
            TreeInfo *t = client ? Tree(client) : nullptr;
            return t && t->head && ArticleWndRecord(client)->tree.locationCount == kHeaders &&
                   RunningArticleThreads() == 0;
        }))
        return NULLHANDLE;
    const auto built = std::chrono::steady_clock::now();
    ArticleWndData *w = ArticleWndRecord(client);
    TreeItem *first = Tree(client)->head;
    while (first && first->state != 1)
        first = first->next;
    if (!first)
        return NULLHANDLE;
    *firstRow = (ULONG)first->user1;
    SelectArticleNode(w->hwndTree, first);
    ShowSelectedArticle(client);
    if (g_shown && !g_ws->PumpUntil([&] { return ViewerShowsBody(client); }))
        return NULLHANDLE;
    WinUpdateWindow(w->hwndFrame);
    const auto painted = std::chrono::steady_clock::now();
    g_openCpuMs += ProcessCpuMs() - cpuStart;
    g_treeMs += std::chrono::duration<double, std::milli>(built - start).count();
    g_bodyMs += std::chrono::duration<double, std::milli>(painted - built).count();
    return client;
}

void BM_OpenGroupWindow(benchmark::State &state)
{
    g_treeMs = g_bodyMs = g_openCpuMs = 0;
    for (auto _ : state) {
        ULONG first = 0;
        HWND client = OpenAndPaint(&first);
        state.PauseTiming();
        if (!client || first != g_shown) {
            state.SkipWithError("the window did not show the tree and the first body");
            break;
        }
        g_ws->CloseGroups();
        state.ResumeTiming();
    }
    state.counters["to_tree_ms"] = benchmark::Counter(g_treeMs, benchmark::Counter::kAvgIterations);
    state.counters["tree_to_body_painted_ms"] = benchmark::Counter(g_bodyMs, benchmark::Counter::kAvgIterations);
    state.counters["process_cpu_ms"] = benchmark::Counter(g_openCpuMs, benchmark::Counter::kAvgIterations);
    ULONG total = 0, used = 0, freeBytes = 0;
    DynAllocQueryStats(&total, &used, &freeBytes);
    state.counters["store_bytes_per_header"] = (double)used / kHeaders + sizeof(ArticleHeader *);
    state.counters["window_bytes_per_header"] = g_windowKbPerHeader * 1024;
    state.SetItemsProcessed(state.iterations() * kHeaders);
}

void BM_LoadGroupIdx(benchmark::State &state)
{
    g_loadCpuMs = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuMs();
        GroupHeaderData *d = LockGroup();
        LoadGroupHeaders(d);
        benchmark::DoNotOptimize(d->info.headerCount);
        UnlockHeaderData(d, __LINE__, __FILE__);
        g_loadCpuMs += ProcessCpuMs() - cpuStart;
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(g_loadCpuMs, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kHeaders);
}

BENCHMARK(BM_OpenGroupWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadGroupIdx)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const std::string dir = bench::EnterTempStore();
    bench::WindowSystem ws;
    g_ws = &ws;
    g_key = bench::GroupKey(1, "alt.bench.open");
    if (!MakeGroup()) {
        std::fprintf(stderr, "Could not make the group.\n");
        return 1;
    }
    /* A window on an empty group first, so that what every window loads once (pictures, fonts,
     * classes) is not counted per header below. */
    if (HWND empty = ws.OpenGroup(bench::GroupKey(1, "alt.bench.empty")); !empty) {
        std::fprintf(stderr, "The group window did not open.\n");
        return 1;
    }
    ws.CloseGroups();
    /* A first opening finds the article of the first row; its body is then stored. */
    ULONG first = 0;
    const long before = bench::ResidentKb();
    HWND client = OpenAndPaint(&first);
    g_windowKbPerHeader = (double)(bench::ResidentKb() - before) / kHeaders;
    if (!client) {
        std::fprintf(stderr, "The group window did not show the group's tree.\n");
        return 1;
    }
    ws.CloseGroups();
    if (!StoreBody(first)) {
        std::fprintf(stderr, "Could not store the first body.\n");
        return 1;
    }
    g_shown = first;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    ws.CloseGroups();
    if (chdir("/") == 0)
        std::filesystem::remove_all(dir);
    return 0;
}

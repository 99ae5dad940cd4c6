/* The memory of a group of 5,000 and of 50,000 stored headers opened in the real group window,
 * headless, each in a process of its own (a child of this one, which holds no headers): the
 * process's peak resident size (getrusage) once the window has built and painted its tree, the
 * store's heap bytes a loaded header takes (records and texts, plus its array slot), and what
 * loading the group and opening the window add to the resident size for each header. A window
 * on an empty group is opened and closed first, so that what every window loads once (pictures,
 * fonts, classes) is not counted per header. The groups are written by another child. Run with
 *   build/release/bench/group_memory
 * (one measurement a size: the figures are sizes, not times). */
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pm/win.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dynalloc/dynalloc.h"
#include "profile/settings.h"
#include "support/benchsupport.h"
#include "support/benchwindow.h"

namespace {

const ULONG kSizes[] = {5000, 50000};

std::string Key(ULONG headers) { return bench::GroupKey(1, "alt.bench.memory.h" + std::to_string(headers)); }

/* The groups of every size, with settings of their own that never purge, written by a child. */
bool MakeGroups()
{
    return bench::MakeInChild([] {
        for (ULONG size : kSizes) {
            GroupHeaderData *d = nullptr;
            if (LockHeaderData(&d, 1, Key(size).c_str(), nullptr, __LINE__, __FILE__) != 1)
                return false;
            bench::KeepEveryHeader(&d->info);
            const bool saved = bench::SaveFeedGroup(d, size);
            UnlockHeaderData(d, __LINE__, __FILE__);
            if (!saved)
                return false;
        }
        SaveHeadersIndex();
        DeInitDBLock();
        return true;
    });
}

struct Figures {
    long peakKb = 0;        /* the process's peak resident size */
    long beforeKb = 0;      /* resident size before the group was loaded */
    long loadedKb = 0;      /* ... once it was loaded */
    long openKb = 0;        /* ... once its window had painted its tree */
    double storeBytes = 0;  /* store heap bytes a header */
    double windowHeap = 0;  /* run-time heap bytes the window's opening added */
    double treeBytes = 0;   /* bytes the tree control holds for its rows (items, data records) */
    ULONG rows = 0;
};

/* In the child: loads the group, opens its window and paints it. */
Figures Measure(ULONG size)
{
    Figures f;
    bench::WindowSystem ws;
    if (!ws.OpenGroup(bench::GroupKey(1, "alt.bench.memory.empty")))
        return f;
    ws.CloseGroups();
    const std::string key = Key(size);
    f.beforeKb = bench::ResidentKb();
    GroupHeaderData *d = nullptr;
    if (LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) != 1)
        return f;
    ULONG total = 0, used = 0, freeBytes = 0;
    DynAllocQueryStats(&total, &used, &freeBytes);
    f.storeBytes = (double)used / d->info.headerCount + sizeof(ArticleHeader *);
    UnlockHeaderData(d, __LINE__, __FILE__);
    f.loadedKb = bench::ResidentKb();
    const auto heapNow = [] {
        const struct mallinfo2 m = mallinfo2();
        return (double)(m.uordblks + m.hblkhd);
    };
    const double heapBefore = heapNow();
    const double poolBefore = used;
    const HWND client = ws.OpenGroup(key);
    if (!client)
        return f;
    ArticleWndData *w = ArticleWndRecord(client);
    WinUpdateWindow(w->hwndFrame);
    f.rows = w->tree.locationCount;
    DynAllocQueryStats(&total, &used, &freeBytes);
    f.windowHeap = heapNow() - heapBefore; /* the pool's pages are taken from it too */
    f.treeBytes = used - poolBefore; /* the pooled rows' pages */
    f.openKb = bench::ResidentKb();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    f.peakKb = usage.ru_maxrss;
    return f;
}

void BM_GroupWindowMemory(benchmark::State &state)
{
    const ULONG size = (ULONG)state.range(0);
    Figures f;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const Figures mine = Measure(size);
            const bool written = write(fds[1], &mine, sizeof mine) == (ssize_t)sizeof mine;
            _exit(written ? 0 : 1);
        }
        close(fds[1]);
        const bool read = child > 0 && ::read(fds[0], &f, sizeof f) == (ssize_t)sizeof f;
        close(fds[0]);
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
        if (!read || f.rows != size) {
            state.SkipWithError("the window did not show the group");
            break;
        }
    }
    state.counters["peak_rss_mb"] = f.peakKb / 1024.0;
    state.counters["store_bytes_per_header"] = f.storeBytes;
    state.counters["store_rss_bytes_per_header"] = (f.loadedKb - f.beforeKb) * 1024.0 / size;
    state.counters["window_rss_bytes_per_header"] = (f.openKb - f.loadedKb) * 1024.0 / size;
    state.counters["window_heap_bytes_per_header"] = f.windowHeap / size;
    state.counters["tree_bytes_per_header"] = f.treeBytes / size;
}

BENCHMARK(BM_GroupWindowMemory)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const std::string dir = bench::EnterTempStore();
    if (!MakeGroups()) {
        std::fprintf(stderr, "Could not make the groups.\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    DeInitDBLock();
    if (chdir("/") == 0)
        std::filesystem::remove_all(dir);
    return 0;
}

/* Fetching, parsing and merging the overview of a group of 50,000 articles from the private INN
 * on loopback (GROUP, XOVER, merge into a store in a temporary directory), against a plain client
 * that reads the same XOVER answer into memory and does nothing else with it. Also the memory the
 * header work area takes per header. Start the servers first and name their directory:
 *   tests/net/servers start /tmp/quillet-servers
 *   QUILLET_TEST_SERVERS=/tmp/quillet-servers build/release/bench/nntp_overview \
 *     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
 * The first run posts the 50,000 articles (about a minute). */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "artwnd/artjob.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dynalloc/dynalloc.h"
#include "msgbox/msgbox.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "support/benchsupport.h"

namespace {

const int kArticles = 50000;
const char *kGroup = "quillet.bench.overview";

USHORT g_port;

void BM_QuilletFetchParseMerge(benchmark::State &state) {
    std::string key = std::string(1, '\x01') + kGroup;
    double bytesPerHeader = 0;
    for (auto _ : state) {
        NntpSession s;
        NntpSessionInit(&s, 0);
        char line[NET_LINE_MAX + 1];
        if (!NetConnect(&s.net, "127.0.0.1", g_port, 10) || !ReadServerLine(&s.net, line)) {
            state.SkipWithError("no server");
            break;
        }
        NntpStartTask(&s, CMD_ALL_HEADERS, key.c_str());
        // The task is run by hand, noting the work area's largest size (the merge gives it back).
        size_t workArea = 0;
        while (!s.done && !s.failed && ReadServerLine(&s.net, line)) {
            HandleServerLine(&s, line);
            workArea = std::max(workArea, s.headers->texts.capacity() +
                                              s.headers->headers.capacity() * sizeof(FetchedHeader));
        }
        state.PauseTiming();
        if (!s.done) state.SkipWithError("task failed");
        bytesPerHeader = (double)workArea / (double)std::max<LONG>(s.headers->received, 1);
        NntpSessionClose(&s);
        WaitArticleThreads(); // the merge's follow-up job is not part of the fetch
        state.ResumeTiming();
    }
    state.counters["work_area_bytes_per_header"] = bytesPerHeader;
    state.SetItemsProcessed(state.iterations() * kArticles);
}

void BM_PlainClientReadsXover(benchmark::State &state) {
    std::string buffer;
    for (auto _ : state) {
        if (!bench::PlainXover(g_port, kGroup, kArticles, buffer)) {
            state.SkipWithError("no server");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["xover_bytes"] = (double)buffer.size();
    state.SetItemsProcessed(state.iterations() * kArticles);
}

BENCHMARK(BM_QuilletFetchParseMerge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainClientReadsXover)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    auto env = bench::TestServers();
    g_port = bench::NewsPort(env);
    if (!g_port) return 2;
    if (!bench::PrepareNewsGroup(env, g_port, kGroup, kArticles)) {
        std::fprintf(stderr, "Could not prepare the group %s.\n", kGroup);
        return 1;
    }
    const std::string dir = bench::EnterTempStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (chdir("/") == 0)
        std::filesystem::remove_all(dir);
    return 0;
}

/* The whole road of "get new headers" for a group of 50,000 articles in the private INN, with the
 * group's window open: the task is queued (ProcessMgrAddCommand, command 213), the task manager
 * opens a connection, the connection's thread sends GROUP and XOVER, parses and merges the
 * overview into the store and starts the group's article job, which refilters, saves the IDX file
 * and rebuilds the open window's article tree; the main thread runs the window's message loop
 * meanwhile. Timed from the queuing until the tree shows every article and the job has ended.
 * Each run gets the group under a new book id, so that every run fetches all 50,000 headers into
 * an empty group through a new connection. The anchor is the plain client that reads the same
 * XOVER answer into memory (as in nntp_overview). Start the servers first:
 *   tests/net/servers start /tmp/quillet-servers
 *   QUILLET_TEST_SERVERS=/tmp/quillet-servers build/release/bench/new_headers_road \
 *     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
 * The first run of this or of nntp_overview posts the 50,000 articles (about a minute). */
#include <benchmark/benchmark.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/storefiles.h"
#include "nntp/connection.h"
#include "nntp/overview.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "support/benchsupport.h"
#include "support/benchwindow.h"

namespace {

const int kArticles = 50000;
const char *kGroup = "quillet.bench.overview"; /* the group of nntp_overview: posted once for both */
/* The headers one retrieval keeps (one less than a group holds): the tree shows that many. */
const int kKept = kArticles < FETCH_MAX_HEADERS ? kArticles : FETCH_MAX_HEADERS;

USHORT g_port;
bench::WindowSystem *g_ws;
unsigned char g_book = 0;

ConnectionSlot *OpenSlot()
{
    for (auto &slot : QueryProcessManagerState()->slots)
        if (slot.flags & CONN_IN_USE)
            return &slot;
    return nullptr;
}

/* The task has left the queue and was handed back by its connection. */
bool TaskHandedBack()
{
    ProcessManagerState *pm = QueryProcessManagerState();
    ConnectionSlot *slot = OpenSlot();
    return !pm->head[0][KIND_ARTICLE] && slot && !slot->current && !(slot->flags & CONN_CONNECTING);
}

/* The task has left the queue and was handed back by its connection, and no article job runs. */
bool RoadDone(HWND client)
{
    ProcessManagerState *pm = QueryProcessManagerState();
    if (pm->head[0][KIND_ARTICLE] || RunningArticleThreads() != 0)
        return false;
    ConnectionSlot *slot = OpenSlot();
    if (!slot || slot->current || (slot->flags & CONN_CONNECTING))
        return false;
    ArticleWndData *w = ArticleWndRecord(client);
    return w && w->tree.locationCount == (ULONG)kKept;
}

/* Ends the connection and closes the window (its last job saves the group). */
void CloseRoad()
{
    ProcessManagerState *pm = QueryProcessManagerState();
    for (auto &slot : pm->slots)
        if (slot.flags & CONN_IN_USE)
            KillConnection(&slot);
    g_ws->PumpUntil([&] { return pm->openConnections == 0; });
    g_ws->CloseGroups();
}

void BM_GetNewHeadersWholeRoad(benchmark::State &state)
{
    double idxBytes = 0, fetchMs = 0, jobMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string key = bench::GroupKey(++g_book, kGroup);
        HWND client = g_ws->OpenGroup(key);
        if (!client) {
            state.SkipWithError("the group window did not open");
            break;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto handedBack = start;
        bool merged = false;
        ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0);
        const bool done = g_ws->PumpUntil([&] {
            if (!merged && TaskHandedBack()) {
                merged = true;
                handedBack = std::chrono::steady_clock::now();
            }
            return RoadDone(client);
        });
        const auto end = std::chrono::steady_clock::now();
        state.PauseTiming();
        fetchMs += std::chrono::duration<double, std::milli>(handedBack - start).count();
        jobMs += std::chrono::duration<double, std::milli>(end - handedBack).count();
        if (!done) {
            ProcessManagerState *pm = QueryProcessManagerState();
            ConnectionSlot *slot = OpenSlot();
            GroupInfo info{};
            QueryGroupInfo(key.c_str(), &info);
            std::fprintf(stderr, "queued %p, slot %p flags %lx current %p, jobs %lu, rows %lu, stored %lu\n",
                         (void *)pm->head[0][KIND_ARTICLE], (void *)slot, slot ? (unsigned long)slot->flags : 0ul,
                         slot ? (void *)slot->current : nullptr, (unsigned long)RunningArticleThreads(),
                         ArticleWndRecord(client) ? (unsigned long)ArticleWndRecord(client)->tree.locationCount : 0ul,
                         (unsigned long)info.headerCount);
        }
        char path[STORE_PATH_MAX];
        GroupFilePath(key.c_str(), GROUP_FILE_IDX, path, sizeof path);
        std::error_code ec;
        idxBytes = (double)std::filesystem::file_size(path, ec);
        CloseRoad();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("the headers did not arrive in the window's tree");
            break;
        }
        if (ec || idxBytes == 0) {
            state.SkipWithError("no IDX file was saved");
            break;
        }
    }
    state.counters["idx_bytes"] = idxBytes;
    /* Where the time goes: queue, connection, XOVER, parse and merge until the task is handed
     * back; then the article job (refilter, save, tree) until the window shows the rows. */
    state.counters["to_handed_back_ms"] = benchmark::Counter(fetchMs, benchmark::Counter::kAvgIterations);
    state.counters["article_job_ms"] = benchmark::Counter(jobMs, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kArticles);
}

void BM_PlainClientReadsXover(benchmark::State &state)
{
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

BENCHMARK(BM_GetNewHeadersWholeRoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainClientReadsXover)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    auto env = bench::TestServers();
    g_port = bench::NewsPort(env);
    if (!g_port)
        return 2;
    if (!bench::PrepareNewsGroup(env, g_port, kGroup, kArticles)) {
        std::fprintf(stderr, "Could not prepare the group %s.\n", kGroup);
        return 1;
    }
    const std::string dir = bench::EnterTempStore();
    Globals.promptOverOn = 0; /* no question before the 50,000 headers */
    Globals.limitOn = 0;
    Servers[0].flags |= SERVER_DEFINED;
    std::strcpy(Servers[0].host, "127.0.0.1");
    Servers[0].port = g_port;
    Servers[0].maxConnections[KIND_ARTICLE] = 1;
    ServerOnline[0] = 1;

    bench::WindowSystem ws;
    g_ws = &ws;
    InitPcsMgr();
    ProcessMgrCreate();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    CloseRoad();
    ProcessMgrDestroy();
    if (chdir("/") == 0)
        std::filesystem::remove_all(dir);
    return 0;
}

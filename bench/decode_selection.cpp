/* The decode step over a large selection: a group of 50,000 headers, multi-part posts of ten parts
 * (bodies not stored) and single articles, with 5,000, 20,000 or 50,000 of them chosen ("Decode
 * selected articles", or a filter's Decode action, which takes the same road). Timed: the decode
 * step with the group locked, as the article job runs it: the sets found, each set once, and its
 * decoding request queued with the task manager (server 0 defined, offline: nothing is fetched).
 * The queued tasks are removed between the runs, outside the timing. Run with
 *   build/release/bench/decode_selection --benchmark_repetitions=5
 * The counter "requests" is the number of decoding requests a run queued. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "artwnd/artjob.h"
#include "artwnd/multipart.h"
#include "dblock/lockdata.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "support/benchsupport.h"

namespace {

const ULONG kHeaders = 50000;

struct Group {
    std::string key;
    GroupHeaderData *data = nullptr;
    std::vector<ULONG> numbers; /* in a shuffled order, as a selection comes */
    Group()
    {
        bench::EnterTempStore();
        Servers[0].flags |= SERVER_DEFINED;
        ServerOnline[0] = 0;
        InitPcsMgr();
        ProcessMgrCreate();
        key = bench::GroupKey(1, "alt.bench.binaries");
        LockHeaderData(&data, 1, key.c_str(), nullptr, __LINE__, __FILE__);
        /* Four headers in five are parts of ten-part posts, the rest single articles. */
        ULONG number = 1000;
        for (ULONG post = 0; number < 1000 + kHeaders; post++) {
            const bool set = post % 3 != 2;
            for (ULONG part = 1; part <= (set ? 10u : 1u) && number < 1000 + kHeaders; part++) {
                bench::FeedHeader h;
                h.number = number++;
                h.id = "bin." + std::to_string(h.number);
                h.subject = set ? "holiday" + std::to_string(post) + ".jpg (" + std::to_string(part) + "/10)"
                                : "notes " + std::to_string(post);
                h.composer = "Ann Smith <ann@example.com>";
                h.date = StoredTime{0, (LONG)(h.number % 60), 12, 1, 5, 124, 0, 0, 0};
                h.lines = 3000;
                h.flags = HF_NEW;
                h.xrefs = 1;
                bench::AddFeedHeader(data, h);
                numbers.push_back(h.number);
            }
        }
        std::mt19937 rng(99);
        std::shuffle(numbers.begin(), numbers.end(), rng);
    }
    void RemoveTasks()
    {
        ProcessManagerState *state = QueryProcessManagerState();
        for (LONG k = 0; k < TASK_KINDS; ++k)
            while (TaskRecord *t = state->head[0][k])
                RemoveTask(state, t);
    }
};

Group &TheGroup()
{
    static Group *g = new Group;
    return *g;
}

void BM_DecodeSelection(benchmark::State &state)
{
    Group &g = TheGroup();
    const ULONG chosen = (ULONG)state.range(0);
    ULONG requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g.RemoveTasks();
        ArticleList *list = MakeArticleList(g.numbers.data(), (LONG)chosen);
        state.ResumeTiming();
        RunDecodeStep(g.data, list);
        state.PauseTiming();
        requests = CountServerTasks(0, KIND_BINARY) + CountServerTasks(0, KIND_ARTICLE);
        state.ResumeTiming();
    }
    state.counters["requests"] = requests;
}
BENCHMARK(BM_DecodeSelection)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Reading a profile file: the cost per entry should not grow with the file. Files of n keys in
// one application, and of n applications of two keys each (a key per newsgroup, say).
#include <benchmark/benchmark.h>

#include <string>

#include "../platform/profile/prf_internal.h"

namespace {

std::string OneApplication(int n) {
    pmprf::Contents c{{"Big", {}}};
    for (int k = 0; k < n; ++k) c[0].keys.push_back({"key" + std::to_string(k), std::to_string(k)});
    return pmprf::Serialize(c);
}

std::string ManyApplications(int n) {
    pmprf::Contents c;
    for (int a = 0; a < n; ++a) c.push_back({"group." + std::to_string(a), {{"Read", "1-100"}, {"Flags", "x"}}});
    return pmprf::Serialize(c);
}

void Run(benchmark::State &state, const std::string &bytes, int entries) {
    for (auto _ : state) {
        pmprf::Contents out;
        bool ok = pmprf::Parse(bytes, out);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

void BM_ProfileParseOneApplication(benchmark::State &state) {
    int n = int(state.range(0));
    Run(state, OneApplication(n), n);
}
BENCHMARK(BM_ProfileParseOneApplication)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_ProfileParseManyApplications(benchmark::State &state) {
    int n = int(state.range(0));
    Run(state, ManyApplications(n), 2 * n);
}
BENCHMARK(BM_ProfileParseManyApplications)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();

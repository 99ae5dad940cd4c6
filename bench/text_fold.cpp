// Benchmark: text folded for comparisons that ignore case, as the subject threading and sorting
// fold it: WinFoldChar a character at a time over Cyrillic subjects, and WinCompareNoCase of two
// subjects that differ in case only. The process code page is the environment's (no
// DosSetProcessCp), as in a new data directory, so every call asks DosQueryCp for it.
#include <pm/win.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

const char kSubject[] = "Re: Привет всем, как дела у вас сегодня вечером?";
const char kUpper[] = "RE: ПРИВЕТ ВСЕМ, КАК ДЕЛА У ВАС СЕГОДНЯ ВЕЧЕРОМ?";

void BM_FoldCharacters(benchmark::State &state) {
    const ULONG n = (ULONG)std::strlen(kSubject);
    for (auto _ : state) {
        ULONG sum = 0;
        for (ULONG i = 0, size = 1; i < n; i += size) sum += WinFoldChar(0, kSubject + i, n - i, &size);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FoldCharacters);

void BM_CompareNoCase(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(WinCompareNoCase(0, kSubject, kUpper));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareNoCase);

}  // namespace

BENCHMARK_MAIN();

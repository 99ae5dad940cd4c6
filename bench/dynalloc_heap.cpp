// Record heaps against the run-time allocator for 50,000 header-like records (a 64-byte fixed
// part and five strings): build them all, then free them all, from the back, from the front
// (oldest first, as purging frees) and in a random order. Each heap case is followed by the
// run-time allocator's case in the same order, so that a ratio comes from one run (with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true the repetitions of all
// cases are interleaved). Reports bytes per record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "dynalloc/dynalloc.h"

namespace {

constexpr int kRecords = 50000;

struct Strings {
    std::string subject, composer, id, refs, xref;
};

const std::vector<Strings> &Samples() {
    static std::vector<Strings> samples = [] {
        std::vector<Strings> v(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            v[i].subject = "Re: a subject line of ordinary length number " + std::to_string(i);
            v[i].composer = "someone" + std::to_string(i % 977) + "@example.org (Some One)";
            v[i].id = "part" + std::to_string(i) + "$host";
            v[i].refs = i % 3 ? "" : "<parent" + std::to_string(i / 3) + "@example.org>";
            v[i].xref = "news.example.org comp.os.test:" + std::to_string(100000 + i);
        }
        return v;
    }();
    return samples;
}

enum Order { kBack, kFront, kRandom };

// The order in which the records are freed.
const std::vector<int> &FreeOrder(int order) {
    static std::vector<int> orders[3];
    std::vector<int> &v = orders[order];
    if (v.empty()) {
        v.resize(kRecords);
        for (int i = 0; i < kRecords; ++i) v[i] = order == kBack ? kRecords - 1 - i : i;
        if (order == kRandom) std::shuffle(v.begin(), v.end(), std::mt19937(7));
    }
    return v;
}

// A heap of article-header records: a 64-byte fixed part and five strings.
void InitHeaderHeap(DynHeap &heap) {
    DynHeapTemplate tmpl{};
    tmpl.fields[0] = {DYN_FIELD_FIXED, 64};
    for (int i = 1; i <= 5; ++i) tmpl.fields[i] = {DYN_FIELD_STRING, 4};
    tmpl.count = 6;
    DynHeapInit(&tmpl, &heap);
}

void AddRecords(DynHeap &heap, const std::vector<Strings> &samples, std::vector<void *> &owners) {
    BYTE date[36] = {};
    for (int i = 0; i < kRecords; ++i) {
        const Strings &s = samples[i];
        DynHeapAllocRecord(&heap, i, 0, 0, 0, date, 0, 0, 0, s.subject.c_str(), s.composer.c_str(), s.id.c_str(),
                           s.refs.c_str(), s.xref.c_str(), &owners[i]);
    }
}

void BM_DynHeapAllocFree(benchmark::State &state) {
    InitDynAlloc();
    DynHeap heap{};
    InitHeaderHeap(heap);
    std::vector<void *> owners(kRecords);
    const auto &samples = Samples();
    size_t bytes = 0;
    const std::vector<int> &order = FreeOrder((int)state.range(0));
    for (auto _ : state) {
        AddRecords(heap, samples, owners);
        ULONG total, used, freeBytes;
        DynAllocQueryStats(&total, &used, &freeBytes);
        bytes = total;
        for (int i : order) DynHeapFree(&heap, owners[i]);
    }
    state.counters["bytes/record"] = (double)bytes / kRecords;
    state.SetItemsProcessed(state.iterations() * kRecords);
    DynHeapDestroy(&heap);
    DynAllocUnload();
}

void BM_DynHeapAllocClear(benchmark::State &state) {
    InitDynAlloc();
    DynHeap heap{};
    InitHeaderHeap(heap);
    std::vector<void *> owners(kRecords);
    const auto &samples = Samples();
    for (auto _ : state) {
        AddRecords(heap, samples, owners);
        DynHeapClear(&heap); // how a loaded group lets go of its headers
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    DynHeapDestroy(&heap);
    DynAllocUnload();
}
BENCHMARK(BM_DynHeapAllocClear)->Unit(benchmark::kMillisecond);

// The same records from the run-time allocator: one block for the fixed part and one per string.
void BM_MallocFree(benchmark::State &state) {
    struct Rec {
        BYTE fixed[64];
        char *strings[5];
    };
    std::vector<Rec *> recs(kRecords);
    const auto &samples = Samples();
    size_t requested = 0;
    const std::vector<int> &order = FreeOrder((int)state.range(0));
    for (auto _ : state) {
        requested = 0;
        for (int i = 0; i < kRecords; ++i) {
            const Strings &s = samples[i];
            Rec *r = (Rec *)std::malloc(sizeof(Rec));
            std::memset(r->fixed, 0, sizeof r->fixed);
            const std::string *texts[5] = {&s.subject, &s.composer, &s.id, &s.refs, &s.xref};
            requested += sizeof(Rec);
            for (int k = 0; k < 5; ++k) {
                r->strings[k] = (char *)std::malloc(texts[k]->size() + 1);
                std::memcpy(r->strings[k], texts[k]->c_str(), texts[k]->size() + 1);
                // glibc rounds every block up to 16 bytes and adds an 8-byte header.
                requested += ((texts[k]->size() + 1 + 8 + 15) / 16) * 16;
            }
            recs[i] = r;
        }
        for (int i : order) {
            for (char *p : recs[i]->strings) std::free(p);
            std::free(recs[i]);
        }
    }
    state.counters["bytes/record"] = (double)requested / kRecords;
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Heap and run-time allocator side by side for each order: back, front, random.
BENCHMARK(BM_DynHeapAllocFree)->Arg(kBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MallocFree)->Arg(kBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynHeapAllocFree)->Arg(kFront)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MallocFree)->Arg(kFront)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynHeapAllocFree)->Arg(kRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MallocFree)->Arg(kRandom)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

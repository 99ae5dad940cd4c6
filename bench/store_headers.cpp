/* Loading and saving a group of 50,000 headers against one fread/fwrite of the same bytes, and
 * the memory a loaded header takes (heap record, its texts and its array slot). Compacting the
 * cross-reference file (each header has an Xref record), which closing a group does, is set
 * against the synced write of the IDX file alone. The save writes
 * a temporary file, syncs it and renames it over the old one; RawWriteSynced does the same with
 * one fwrite so that the two can be compared fairly. Run with
 *   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
 * so that the anchors' repetitions are interleaved with the store's and a ratio is one run's. */
#include <benchmark/benchmark.h>

#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dblock/storefiles.h"
#include "dblock/xref.h"
#include "dynalloc/dynalloc.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "support/benchsupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const ULONG kHeaders = 50000;

struct Store {
    std::string dir;
    std::string key;
    std::string idxPath;
    GroupHeaderData *group = nullptr;
    std::vector<char> bytes;
    std::vector<BYTE> xrefBytes;

    Store()
    {
        dir = bench::EnterTempStore();
        key = std::string(1, '\x01') + "alt.bench.headers";
        LockHeaderData(&group, 1, key.c_str(), nullptr, __LINE__, __FILE__);
        char subject[128], from[64], id[64], msgid[96];
        for (ULONG i = 0; i < kHeaders; i++) {
            std::snprintf(subject, sizeof subject, "Re: a subject line of ordinary length, number %u", (unsigned)i);
            std::snprintf(from, sizeof from, "poster%u@example.org (Some Poster)", (unsigned)(i % 977));
            std::snprintf(id, sizeof id, "%08x.%u", (unsigned)(i * 2654435761u), (unsigned)i);
            std::snprintf(msgid, sizeof msgid, "<%s@news.example.org>", id);
            ArticleHeaderValues v{};
            v.number = 100000 + i;
            v.idxOffset = (ULONG)-1;
            v.flags = (i % 3) ? HF_READ : HF_NEW;
            v.xrfOffset = (LONG)xrefBytes.size();
            v.date = {1, 2, 3, 4, 5, 124, 0, 0, 0};
            v.lines = (LONG)(i % 200);
            v.subject = subject;
            v.composer = from;
            v.msgIdLocal = id;
            v.messageId = msgid;
            v.parentLocal = (i % 2) ? id : "";
            AddGroupHeader(group, &v);
            char xref[160];
            const int n = std::snprintf(xref, sizeof xref, "news.example.org alt.bench.headers:%u comp.bench.other:%u",
                                        (unsigned)v.number, (unsigned)(i * 7));
            XrefRecord r{XREF_MARKER, v.number, (USHORT)n};
            BYTE head[XREF_HEAD_SIZE];
            XrefHeadToBytes(&r, head);
            xrefBytes.insert(xrefBytes.end(), head, head + sizeof head);
            xrefBytes.insert(xrefBytes.end(), xref, xref + n);
        }
        FILE *xrf = OpenHeaderData(group, "wb", GROUP_FILE_XRF);
        std::fwrite(xrefBytes.data(), 1, xrefBytes.size(), xrf);
        std::fclose(xrf);
        SaveGroupHeaders(group);
        char path[STORE_PATH_MAX];
        GroupFilePath(key.c_str(), GROUP_FILE_IDX, path, sizeof path);
        idxPath = path;
        bytes.resize(std::filesystem::file_size(idxPath));
    }
    ~Store()
    {
        UnlockHeaderData(group, __LINE__, __FILE__);
        DeInitDBLock();
        std::filesystem::remove_all(dir);
    }
};

Store &TheStore()
{
    static Store store;
    return store;
}

void LoadHeaders(benchmark::State &state)
{
    Store &s = TheStore();
    for (auto _ : state) {
        LoadGroupHeaders(s.group);
        benchmark::DoNotOptimize(s.group->info.headerCount);
    }
    ULONG total = 0, used = 0, freeBytes = 0;
    DynAllocQueryStats(&total, &used, &freeBytes);
    state.counters["headers"] = (double)s.group->info.headerCount;
    /* Heap bytes of the records plus one array slot each (the group's other heaps are empty). */
    state.counters["bytes_per_header"] = (double)used / kHeaders + sizeof(ArticleHeader *);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.bytes.size());
}

void SaveHeaders(benchmark::State &state)
{
    Store &s = TheStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveGroupHeaders(s.group));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.bytes.size());
}

/* What closing a group adds to its save: the cross-reference file rewritten with the records of
 * the current headers, and the IDX file with their new offsets, both synced. */
void CompactCrossReferences(benchmark::State &state)
{
    Store &s = TheStore();
    for (auto _ : state)
        CompactXrefs(s.group);
    state.counters["xrf_bytes"] = (double)s.xrefBytes.size();
}

/* Looking up 1,000 headers of the group by number, in a scattered order (as the rows of a
 * group window ask for theirs). */
void FindHeadersByNumber(benchmark::State &state)
{
    Store &s = TheStore();
    std::vector<ULONG> numbers;
    for (ULONG i = 0; i < 1000; i++)
        numbers.push_back(100000 + (ULONG)((i * 7919ull) % kHeaders));
    for (auto _ : state)
        for (ULONG n : numbers)
            benchmark::DoNotOptimize(FindHeaderByNumber(s.group, n));
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)numbers.size());
}

void RawRead(benchmark::State &state)
{
    Store &s = TheStore();
    for (auto _ : state) {
        FILE *fp = std::fopen(s.idxPath.c_str(), "rb");
        size_t n = std::fread(s.bytes.data(), 1, s.bytes.size(), fp);
        std::fclose(fp);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.bytes.size());
}

void RawWrite(benchmark::State &state, bool synced)
{
    Store &s = TheStore();
    std::string tmp = s.dir + "/raw.TMP", target = s.dir + "/raw.IDX";
    for (auto _ : state) {
        FILE *fp = std::fopen(tmp.c_str(), "wb");
        std::fwrite(s.bytes.data(), 1, s.bytes.size(), fp);
        std::fflush(fp);
        if (synced)
            fsync(fileno(fp));
        std::fclose(fp);
        std::rename(tmp.c_str(), target.c_str());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.bytes.size());
}

void RawWritePlain(benchmark::State &state) { RawWrite(state, false); }
void RawWriteSynced(benchmark::State &state) { RawWrite(state, true); }

}  // namespace

/* Real time throughout: the reads may wait for the disk and the saves wait for fsync. */
BENCHMARK(LoadHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawWriteSynced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompactCrossReferences)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindHeadersByNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawWritePlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

/* The store's part of start-up and shutdown with 100 subscribed groups holding 1,000,000 stored
 * headers (10,000 each, from the shared feed), a group list of 30,000 names and a global filter
 * file, through the same functions the program calls:
 *  - StartUp: InitDBLock (the tables, GLOBAL.FLT, the count of GROUPS.DAT), LoadHeadersIndex,
 *    SUBS.DAT through LockSubsData, and every subscribed group's info through QueryGroupInfo (the
 *    counts the subscriptions view shows);
 *  - LoadGroupList: GROUPS.DAT whole through LockGroupsData (the first time the group list is
 *    shown);
 *  - LoadEveryGroup: every group's IDX loaded whole through LockHeaderData (what the first
 *    header task or window of each group does: the start-up's automatic new-headers pass over
 *    all 100 groups ends with every group loaded);
 *  - SaveEveryGroup: every loaded group saved as an article job saves it (SaveGroupHeaders,
 *    SaveGroupFilters): what the shutdown costs for each group whose window is still open (its
 *    last job saves it), and what each merge's job costs once per group;
 *  - ShutDown: the store's own part of shutdown with every group loaded: SUBS.DAT (SaveSubsFile
 *    under LockSubsData), the headers index, and DeInitDBLock giving every table and every
 *    loaded group's heap back.
 * The memory of the loaded store is reported as counters: the process's resident size with every
 * group loaded, what loading added to it (the first run's: the header pool keeps its pages
 * afterwards) and the store's own heap bytes per
 * header. Run with --benchmark_repetitions=5. */
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dblock/filters.h"
#include "dblock/groupindex.h"
#include "dblock/grouplist.h"
#include "dblock/lockdata.h"
#include "dblock/subs.h"
#include "dynalloc/dynalloc.h"
#include "support/benchsupport.h"

namespace {

const int kGroups = 100;
const ULONG kHeadersPerGroup = 10000;
const int kListedGroups = 30000;

std::vector<std::string> g_keys;

std::string GroupName(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "alt.bench.startup.group%03d", i);
    return name;
}

/* The store on disk, written once by a child process, so that the memory this process shows is
 * only what loading takes; the tables are given back afterwards, as at the end of a run. */
void MakeStore()
{
    bench::EnterTempStore();
    for (int g = 0; g < kGroups; ++g)
        g_keys.push_back(bench::GroupKey(1, GroupName(g)));
    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child > 0) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::abort();
        DeInitDBLock();
        return;
    }
    const std::vector<bench::FeedHeader> feed = bench::MakeFeed(kHeadersPerGroup, 1);
    SubsTree *subs = nullptr;
    LockSubsData(&subs, nullptr);
    GroupList *list = nullptr;
    LockGroupsData(&list, nullptr);
    for (int i = 0; i < kListedGroups; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s.listed.group%05d", i % 3 ? "comp" : "alt", i);
        AddGroupListEntry(list, name, 0, 1);
    }
    for (int g = 0; g < kGroups; ++g) {
        const std::string name = GroupName(g);
        AddGroupListEntry(list, name.c_str(), 0, 1);
        AddSubsNode(subs, nullptr, name.c_str(), 1, NODE_GROUP);
        GroupHeaderData *d = nullptr;
        if (LockHeaderData(&d, 1, g_keys[(size_t)g].c_str(), nullptr, __LINE__, __FILE__) != 1)
            std::abort();
        for (const bench::FeedHeader &f : feed)
            bench::AddFeedHeader(d, f);
        UpdateGroupCounts(d);
        SaveGroupHeaders(d);
        SaveGroupFilters(d);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    SaveGroupsFile(list, GROUP_LIST_FILE);
    UnlockGroupsData(list);
    SaveSubsFile(subs, SUBS_FILE);
    UnlockSubsData(subs);
    SaveHeadersIndex();
    DeInitDBLock();
    _exit(0);
}

void StartUp()
{
    InitDBLock();
    LoadHeadersIndex();
    SubsTree *subs = nullptr;
    LockSubsData(&subs, nullptr);
    UnlockSubsData(subs);
    GroupInfo info;
    for (const std::string &key : g_keys)
        QueryGroupInfo(key.c_str(), &info);
}

ULONG LoadEveryGroup()
{
    ULONG headers = 0;
    for (const std::string &key : g_keys) {
        GroupHeaderData *d = nullptr;
        if (LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) != 1)
            return 0;
        headers += d->info.headerCount;
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    return headers;
}

/* Every loaded group saved as its last article job saves it. */
void SaveEveryGroup()
{
    for (ULONG i = 0; i < LOCK_TABLE_SLOTS; ++i) {
        GroupHeaderData *loaded = LoadedGroup(i);
        if (!loaded || !loaded->inUse)
            continue;
        GroupHeaderData *d = nullptr;
        if (LockHeaderData(&d, 1, loaded->key, nullptr, __LINE__, __FILE__) != 1)
            continue;
        SaveGroupHeaders(d);
        SaveGroupFilters(d);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
}

/* The store's own part of shutdown: SUBS.DAT, the headers index, and every table given back
 * (the loaded groups' heaps with them). */
void ShutDown()
{
    SubsTree *subs = nullptr;
    LockSubsData(&subs, nullptr);
    SaveSubsFile(subs, SUBS_FILE);
    UnlockSubsData(subs);
    SaveHeadersIndex();
    DeInitDBLock();
}

void BM_StartUp(benchmark::State &state)
{
    for (auto _ : state) {
        StartUp();
        state.PauseTiming();
        DeInitDBLock();
        state.ResumeTiming();
    }
    state.counters["groups"] = kGroups;
}

void BM_LoadGroupList(benchmark::State &state)
{
    LONG count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StartUp();
        state.ResumeTiming();
        GroupList *list = nullptr;
        LockGroupsData(&list, nullptr);
        count = list->count;
        UnlockGroupsData(list);
        state.PauseTiming();
        DeInitDBLock();
        state.ResumeTiming();
    }
    state.counters["listed_groups"] = (double)count;
}

void BM_LoadEveryGroup(benchmark::State &state)
{
    ULONG headers = 0;
    long residentKb = 0, processKb = 0;
    double heapPerHeader = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StartUp();
        const long before = bench::ResidentKb();
        ULONG usedBefore = 0, total = 0, freeBytes = 0;
        DynAllocQueryStats(&total, &usedBefore, &freeBytes);
        state.ResumeTiming();
        headers = LoadEveryGroup();
        state.PauseTiming();
        residentKb = std::max(residentKb, bench::ResidentKb() - before);
        processKb = std::max(processKb, bench::ResidentKb());
        ULONG used = 0;
        DynAllocQueryStats(&total, &used, &freeBytes);
        heapPerHeader = headers ? (double)(used - usedBefore) / headers : 0;
        DeInitDBLock();
        state.ResumeTiming();
        if (headers != kGroups * kHeadersPerGroup) {
            state.SkipWithError("not every header was loaded");
            break;
        }
    }
    state.counters["headers"] = headers;
    state.counters["resident_added_MB"] = residentKb / 1024.0;
    state.counters["process_resident_MB"] = processKb / 1024.0;
    state.counters["heap_bytes_per_header"] = heapPerHeader;
}

void BM_SaveEveryGroup(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        StartUp();
        LoadEveryGroup();
        state.ResumeTiming();
        SaveEveryGroup();
        state.PauseTiming();
        DeInitDBLock();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kGroups * kHeadersPerGroup);
}

void BM_ShutDown(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        StartUp();
        LoadEveryGroup();
        state.ResumeTiming();
        ShutDown();
    }
}

BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadGroupList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadEveryGroup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveEveryGroup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShutDown)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    MakeStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::path dir = std::filesystem::current_path();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}

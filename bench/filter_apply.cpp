/* Refiltering a group of 50,000 headers with 20 filters of mixed kinds (10 global, 10 of the
 * group: text patterns with stars, case-sensitive and not, composer, flags, lines and xrefs
 * comparisons, and/or/xor/not and parentheses; actions that change header flags only), against
 * one WildcardMatch pass over the same subjects. */
#include <benchmark/benchmark.h>

#include "artwnd/filterapply.h"
#include "artwnd/filterexpr.h"
#include "dblock/filters.h"
#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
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

namespace {

// Both benchmarks work on one shared group of generated headers, which the first call of TheGroup
// builds outside the timed loops and which lives until the process exits. Refilter runs the
// filters over it again and again while holding the global list, then counts the hidden headers
// after its loop. WildcardPass only reads the subjects, so its result does not depend on the flags
// Refilter leaves behind.
const ULONG kHeaders = 50000;

// Entry i takes its action from kGlobalActions[i], and the constructor walks 10 entries of both,
// so the arrays change together. Headers carry 0 to 199 lines, so lines=">150" holds for 49 of
// every 200 before the flag test.
const char *const kGlobal[] = {
    "subject=\"*make money*\"",
    "composer=\"*spammer*\" or composer=\"*@bulk.example*\"",
    "SUBJECT=\"*URGENT*\"",
    "lines=\">150\" and not flags=\"R\"",
    "xrefs=\">=3\"",
    "subject=\"Re: a subject*number 1?\"",
    "not (subject=\"*ordinary*\" or lines=\"<5\")",
    "flags=\"N\" xor lines=\"=42\"",
    "composer=\"poster1*\" and subject=\"*99*\"",
    "subject=\"*[0-9]*\" or composer=\"*nobody*\"",
};
const ULONG kGlobalActions[] = {FA_HIDE, FA_HIDE, FA_HIGHLIGHT, FA_HIGHLIGHT, FA_HIDE,
                                FA_HIGHLIGHT, FA_HIDE, FA_HIGHLIGHT, FA_KEEP, FA_HIDE};
// Paired by index with kGroupActions. Every composer contains "(Some", so the xor filter matches
// where "number 4" is absent: 11,111 of the numbers 0 to 49999 begin with 4, which leaves 38,889
// headers.
const char *const kGroup[] = {
    "subject=\"*length*\" and composer=\"*Poster*\"",
    "lines=\"<=10\"",
    "subject=\"*7\"",
    "(flags=\"R\" and lines=\">100\") or xrefs=\"2\"",
    "composer=\"*example.org*\" and not subject=\"*12*\"",
    "subject=\"?e: a*\"",
    "group=\"alt.bench.*\" and lines=\">=199\"",
    "not flags=\"H\"",
    "subject=\"*number 4*\" xor composer=\"*(Some*\"",
    "subject=\"*nothing like this*\"",
};
const ULONG kGroupActions[] = {FA_UNHIDE, FA_HIGHLIGHT, FA_HIDE, FA_UNHIDE, FA_HIGHLIGHT,
                               FA_UNHIDE, FA_HIDE, FA_UNHIDE, FA_HIGHLIGHT, FA_HIDE};

struct Group {
    std::string dir;
    std::string key;
    GroupHeaderData *data = nullptr;

    Group()
    {
        dir = bench::EnterTempStore();
        key = std::string(1, '\x01') + "alt.bench.filters";
        LockHeaderData(&data, 1, key.c_str(), nullptr, __LINE__, __FILE__);
        data->info.useGlobalFilters = 1;
        char subject[128], from[64];
        // The remainders of i spread the values the filters test: header 7 gets "Re: ", poster7,
        // HF_READ, 7 lines and 2 xrefs. v points into the two text buffers, which the next turn
        // overwrites.
        for (ULONG i = 0; i < kHeaders; i++) {
            std::snprintf(subject, sizeof subject, "%sa subject line of ordinary length, number %u",
                          i % 4 ? "Re: " : "", (unsigned)i);
            std::snprintf(from, sizeof from, "poster%u@example.org (Some Poster)", (unsigned)(i % 977));
            ArticleHeaderValues v{};
            v.number = 100000 + i;
            v.idxOffset = (ULONG)-1;
            v.flags = (i % 3) ? HF_READ : HF_NEW;
            v.xrfOffset = -1;
            v.lines = (LONG)(i % 200);
            v.xrefCount = i % 5;
            v.subject = subject;
            v.composer = from;
            v.msgIdLocal = "";
            v.messageId = "";
            v.parentLocal = "";
            AddGroupHeader(data, &v);
        }
        for (size_t i = 0; i < 10; i++) {
            AddFilterToList(&GlobalFilters, kGlobal[i], "", kGlobalActions[i]);
            AddGroupFilter(data, kGroup[i], "", kGroupActions[i]);
        }
    }
    ~Group()
    {
        // The lock taken in the constructor is held for the whole run. It is given back before the
        // store shuts down, and the directory goes last.
        UnlockHeaderData(data, __LINE__, __FILE__);
        DeInitDBLock();
        std::filesystem::remove_all(dir);
    }
};

Group &TheGroup()
{
    static Group group;
    return group;
}

void Refilter(benchmark::State &state)
{
    Group &g = TheGroup();
    // Taken once around the whole loop, so the timing holds no locking of the global list.
    WaitGlobalFilters();
    for (auto _ : state)
        RefilterHeaders(g.data);
    UnlockGlobalFilters();
    ULONG hidden = 0;
    for (ULONG i = 0; i < g.data->info.headerCount; i++)
        hidden += (g.data->headers[i]->flags & HF_HIDDEN) != 0;
    state.counters["headers"] = (double)g.data->info.headerCount;
    state.counters["hidden"] = (double)hidden;
}

void WildcardPass(benchmark::State &state)
{
    Group &g = TheGroup();
    for (auto _ : state) {
        ULONG matches = 0;
        for (ULONG i = 0; i < g.data->info.headerCount; i++)
            matches += WildcardMatch(HeaderSubject(g.data->headers[i]), "*ordinary*", 0);
        // Uses the count, so that the compiler cannot drop the matching as dead work.
        benchmark::DoNotOptimize(matches);
    }
}

} // namespace

BENCHMARK(Refilter)->Unit(benchmark::kMillisecond);
BENCHMARK(WildcardPass)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

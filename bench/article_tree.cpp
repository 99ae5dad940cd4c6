/* Article processing on a generated feed of 50,000 headers (threads of replies with References,
 * "Re:" subjects in several spellings, parents that were never stored, 10% cross-posted):
 *  - 20 filters of mixed kinds evaluated over every header, against one WildcardMatch pass over
 *    the same subjects;
 *  - sorting and threading the group, against one std::sort of the 50,000 subjects;
 *  - threading 49,999 top-level articles of one subject against as many of distinct subjects;
 *  - building the header tree's rows (the whole tree step, and the rows alone). */
#include <benchmark/benchmark.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "artwnd/arttree.h"
#include "artwnd/filterexpr.h"
#include "artwnd/wndhooks.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dynalloc/dynalloc.h"
#include "fieldbar/fieldbar.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "support/benchsupport.h"
#include "support/benchwindow.h"

namespace {

// The generated feed is shared: the filter and wildcard cases read it as lone in-memory headers,
// the sorting and tree cases load it into a locked group of a temporary store, and the std::sort
// case copies its subjects. Threading by subject makes two groups of its own in that same store.
// Building threads reorders a group's pointer array, so each case puts the array back into a fixed
// unsorted order before it builds, with the timer stopped where this happens inside the loop.
const ULONG kHeaders = 50000;

using bench::FeedHeader;

// Built on the first call and then kept. MemoryHeaders stores c_str() pointers into these strings,
// so the feed must stay unchanged while such headers are in use.
const std::vector<FeedHeader> &Feed()
{
    static const std::vector<FeedHeader> feed = bench::MakeFeed(kHeaders);
    return feed;
}

// The evaluation counter in BM_Filter20OverHeaders multiplies by a literal 20, so a change in the
// number of filters has to be made there too.
const char *const kFilters[20] = {
    "subject=\"*linux*\"",
    "SUBJECT=\"*Python*\"",
    "composer=\"*@example.org*\"",
    "composer=\"Ann*\" and flags=\"N\"",
    "lines=\">300\"",
    "lines=\"<=5\" and not flags=\"B\"",
    "xrefs=\">=3\"",
    "flags=\"RB\"",
    "subject=\"Re:*help*\" or subject=\"*question*\"",
    "(subject=\"*printer*\" or subject=\"*driver*\") and lines=\"<100\"",
    "not composer=\"*example.com*\" xor flags=\"N\"",
    "subject=\"*kernel*release*\"",
    "group=\"alt.bench.*\" and subject=\"*camera*\"",
    "subject=\"???? *\"",
    "composer=\"*(Bob*\"",
    "subject=\"*(1234)\"",
    "flags=\"H\" or flags=\"K\"",
    "subject=\"*weekend*\" and composer=\"*Eve*\" and lines=\">10\"",
    "xrefs=\"1\" and subject=\"*os/2*\"",
    "subject=\"*lens*review*\" or (composer=\"dora*\" and not flags=\"R\")",
};

/* The feed as in-memory headers, without a store. */
struct MemoryHeaders {
    std::vector<LoneHeader> lone;
    std::vector<const ArticleHeader *> headers;
    MemoryHeaders()
    {
        for (const FeedHeader &f : Feed()) {
            ArticleHeaderValues h{};
            h.number = f.number;
            h.flags = f.flags;
            h.date = f.date;
            h.lines = f.lines;
            h.xrefCount = f.xrefs;
            h.subject = f.subject.c_str();
            h.composer = f.composer.c_str();
            h.msgIdLocal = f.id.c_str();
            h.parentLocal = f.parent.c_str();
            lone.emplace_back(h);
        }
        // The pointers are taken in a second pass, once lone has stopped growing: a reallocation
        // during the first pass would move the elements.
        for (const LoneHeader &l : lone)
            headers.push_back(l.get());
    }
};

void BM_Filter20OverHeaders(benchmark::State &state)
{
    MemoryHeaders m;
    GroupInfo info{};
    // The leading byte is a string of its own because a hex escape takes every hex digit after it:
    // in "\x01alt" the escape would swallow the "a" and give 0x1a.
    const std::string key = std::string(1, '\x01') + "alt.bench.group";
    long matches = 0;
    for (auto _ : state) {
        for (const ArticleHeader *h : m.headers)
            for (const char *f : kFilters)
                matches += EvaluateFilterExpr(f, &info, h, key.c_str(), 0) == FILTER_MATCH;
    }
    benchmark::DoNotOptimize(matches);
    // Evaluations in one iteration, not in the whole run: 50,000 headers give 1,000,000. The
    // wildcard case makes 50,000 matches per iteration, so its time has to be taken 20 times for a
    // comparison per evaluation.
    state.counters["evaluations"] = (double)m.headers.size() * 20;
}
BENCHMARK(BM_Filter20OverHeaders)->Unit(benchmark::kMillisecond);

void BM_WildcardOnePassOverSubjects(benchmark::State &state)
{
    MemoryHeaders m;
    long matches = 0;
    for (auto _ : state)
        for (const ArticleHeader *h : m.headers)
            matches += WildcardMatch(HeaderSubject(h), "*linux*", 0);
    benchmark::DoNotOptimize(matches);
}
BENCHMARK(BM_WildcardOnePassOverSubjects)->Unit(benchmark::kMillisecond);

/* The feed as a loaded group of the store (in a temporary working directory). */
struct Store {
    std::string dir, key;
    GroupHeaderData *group = nullptr;
    std::vector<ArticleHeader *> shuffled;
    Store()
    {
        dir = bench::EnterTempStore();
        key = std::string(1, '\x01') + "alt.bench.tree";
        LockHeaderData(&group, 1, key.c_str(), nullptr, __LINE__, __FILE__);
        for (const FeedHeader &f : Feed())
            bench::AddFeedHeader(group, f);
        // Remembers the order of the pointers before anything has sorted them. It is taken after
        // the last header is added, since Unsort copies exactly this many back.
        shuffled.assign(group->headers, group->headers + group->info.headerCount);
        group->info.sortUseDefaults = 0;
        // Marks all keys unused first. The two directions set below must follow this, or they
        // would be overwritten; the result is unread first, then date descending.
        std::memset(group->info.sortDirection, SORT_UNUSED, sizeof group->info.sortDirection);
        const UCHAR order[SORT_KEY_SLOTS] = {SORT_KEY_UNREAD, SORT_KEY_DATE, 0, 1, 2, 3, 4, 6, 7, 0};
        std::memcpy(group->info.sortOrder, order, sizeof order);
        group->info.sortDirection[SORT_KEY_UNREAD] = SORT_ASCENDING;
        group->info.sortDirection[SORT_KEY_DATE] = SORT_DESCENDING;
    }
    /* Back to the feed's order, so that every run sorts the same unsorted array. */
    void Unsort()
    {
        std::copy(shuffled.begin(), shuffled.end(), group->headers);
        // The copy puts records into other slots without the heap knowing. Each record is
        // therefore given its present slot as owner: one that returns from slot 7 to slot 3 is
        // registered with &headers[3].
        for (ULONG i = 0; i < group->info.headerCount; ++i)
            DynHeapSetOwner(group->headers[i], (void **)&group->headers[i]);
    }
    ~Store()
    {
        UnlockHeaderData(group, __LINE__, __FILE__);
        DeInitDBLock();
        SetBoxHook(nullptr);
        std::filesystem::remove_all(dir);
    }
};

Store &TheStore()
{
    static Store *store = new Store;
    return *store;
}

void BM_SortAndThread(benchmark::State &state)
{
    Store &s = TheStore();
    SortContext ctx;
    FillSortContext(&ctx, &s.group->info, nullptr);
    ULONG nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Unsort();
        state.ResumeTiming();
        ArticleThreads t;
        BuildArticleThreads(s.group, &ctx, 0, &t);
        ULONG top = 0;
        // Follows only the next links from the first node, so replies below a top-level article
        // are not counted. This walk and the freeing after it are inside the timing.
        for (ThreadNode *n = t.first; n; n = n->next)
            ++top;
        nodes = top;
        FreeArticleThreads(&t);
    }
    state.counters["threads"] = nodes;
}
BENCHMARK(BM_SortAndThread)->Unit(benchmark::kMillisecond);

/* 49,999 top-level articles (no references) with one subject, or each with its own: threading
 * by subject puts the first case's articles under one, in date order. */
struct SubjectGroup {
    GroupHeaderData *group = nullptr;
    std::vector<ArticleHeader *> shuffled;
    explicit SubjectGroup(bool oneSubject)
    {
        // Called for its effect: the first call enters the temporary store, which must be the
        // working directory before this group is locked.
        TheStore();
        const std::string key = std::string(1, '\x01') + (oneSubject ? "alt.bench.samesubject" : "alt.bench.subjects");
        LockHeaderData(&group, 1, key.c_str(), nullptr, __LINE__, __FILE__);
        // The fixed seed gives the same seconds and the same shuffle in each run.
        std::mt19937 rng(777);
        for (ULONG i = 0; i < 49999; ++i) {
            FeedHeader h;
            h.number = 1 + i;
            h.id = "same." + std::to_string(i);
            h.subject = oneSubject ? "Weekly meeting notes" : "Weekly meeting notes " + std::to_string(i);
            h.composer = "Ann Smith <ann@example.com>";
            const ULONG minute = i;
            // Article i is dated i minutes after the start, in months of 28 days (40,320 minutes),
            // with only the seconds random. For i = 49,998 this gives minute 18, hour 17, day 7,
            // month index 1. No two articles share a minute, so date order is the order of i.
            h.date = StoredTime{(LONG)(rng() % 60), (LONG)(minute % 60), (LONG)(minute / 60 % 24),
                                (LONG)(1 + minute / 1440 % 28), (LONG)(minute / 40320 % 12), 124, 0, 0, 0};
            h.lines = 10;
            h.flags = HF_READ;
            h.xrefs = 1;
            bench::AddFeedHeader(group, h);
        }
        shuffled.assign(group->headers, group->headers + group->info.headerCount);
        // Shuffles the saved copy, not the group's own array, which stays in order of creation
        // until the first Unsort.
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
    }
    void Unsort()
    {
        std::copy(shuffled.begin(), shuffled.end(), group->headers);
        for (ULONG i = 0; i < group->info.headerCount; ++i)
            DynHeapSetOwner(group->headers[i], (void **)&group->headers[i]);
    }
};

void BM_ThreadBySubject(benchmark::State &state)
{
    // Kept between calls, because the library may call a benchmark function several times while it
    // settles the iteration count. Without this, each call would add another 49,999 articles to
    // the same group.
    static SubjectGroup *groups[2] = {nullptr, nullptr};
    const bool oneSubject = state.range(0) != 0;
    SubjectGroup *&g = groups[oneSubject ? 1 : 0];
    if (!g)
        g = new SubjectGroup(oneSubject);
    SortContext ctx;
    FillSortContext(&ctx, &g->group->info, nullptr);
    ULONG top = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g->Unsort();
        state.ResumeTiming();
        ArticleThreads t;
        BuildArticleThreads(g->group, &ctx, 0, &t);
        top = 0;
        for (ThreadNode *n = t.first; n; n = n->next)
            ++top;
        FreeArticleThreads(&t);
    }
    state.counters["threads"] = top;
    state.SetLabel(oneSubject ? "one subject" : "distinct subjects");
}
BENCHMARK(BM_ThreadBySubject)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_StdSortSubjects(benchmark::State &state)
{
    std::vector<std::string> subjects;
    for (const FeedHeader &f : Feed())
        subjects.push_back(f.subject);
    for (auto _ : state) {
        state.PauseTiming();
        // std::sort works in place, so each iteration needs a fresh unsorted copy. Making it is
        // not timed, but its destruction at the end of the loop body is.
        std::vector<std::string> copy = subjects;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdSortSubjects)->Unit(benchmark::kMillisecond);

/* A group window (of an empty group of its own) whose tree the benchmarks fill with the store's
 * group. */
struct Window {
    bench::WindowSystem ws;
    HWND client = 0, tree = 0;
    ArticleTreeWindow *record = nullptr;
    Window()
    {
        client = ws.OpenGroup(bench::GroupKey(1, "alt.bench.window"));
        // The record and the tree handle are read from this window next, so the process ends if
        // there is none.
        if (!client)
            std::abort();
        record = QueryArticleTreeWindow(client);
        tree = record->hwndTree;
    }
    ~Window() { ws.CloseGroups(); }
};

void BM_CreateArticleTree(benchmark::State &state)
{
    // Fetched before the window is made, so that the temporary store is already the working
    // directory when the window opens its group.
    Store &s = TheStore();
    Window w;
    for (auto _ : state) {
        state.PauseTiming();
        s.Unsort();
        state.ResumeTiming();
        // No clearing message is sent between iterations here, unlike in BM_AddTreeRowsOnly, so
        // whatever the call does about the rows of the previous run counts in its time.
        CreateArticleTree(s.group, w.client);
    }
    state.counters["rows"] = w.record->locationCount;
}
BENCHMARK(BM_CreateArticleTree)->Unit(benchmark::kMillisecond);

void BM_AddTreeRowsOnly(benchmark::State &state)
{
    Store &s = TheStore();
    Window w;
    SortContext ctx;
    FillSortContext(&ctx, &s.group->info, nullptr);
    s.Unsort();
    ArticleThreads t;
    // Sorted and threaded once, outside the loop. Every iteration adds rows from these same
    // threads, so they are freed only after the last one.
    BuildArticleThreads(s.group, &ctx, 0, &t);
    // Zeroed because the first iteration frees the texts before any have been made.
    ArticleRowTexts texts{};
    for (auto _ : state) {
        state.PauseTiming();
        // The tree is emptied before the texts are freed, here and after the loop, so that no row
        // remains when the texts made for it go.
        WinSendMsg(w.tree, CTM_CLEAR, nullptr, nullptr);
        FreeArticleRowTexts(&texts);
        state.ResumeTiming();
        AddArticleTreeRows(w.tree, &t, &ctx, &w.record->bitmaps, &texts, nullptr, nullptr, nullptr);
        CloseTreeView(w.tree);
    }
    WinSendMsg(w.tree, CTM_CLEAR, nullptr, nullptr);
    FreeArticleRowTexts(&texts);
    FreeArticleThreads(&t);
}
BENCHMARK(BM_AddTreeRowsOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

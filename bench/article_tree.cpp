/* Article processing on a generated feed of 50,000 headers (threads of replies with References,
 * "Re:" subjects in several spellings, parents that were never stored, 10% cross-posted):
 *  - 20 filters of mixed kinds evaluated over every header, against one WildcardMatch pass over
 *    the same subjects;
 *  - sorting and threading the group, against one std::sort of the 50,000 subjects;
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

namespace {

const ULONG kHeaders = 50000;

struct FeedHeader {
    std::string subject, composer, id, parent;
    StoredTime date;
    LONG lines;
    ULONG flags, xrefs, number;
};

/* A feed of threads: a root and replies to random earlier articles of the thread. */
std::vector<FeedHeader> MakeFeed()
{
    static const char *const words[] = {"linux", "kernel", "printer", "driver", "release", "question",
                                        "help", "compiler", "flags", "weekend", "hiking", "trip",
                                        "camera", "lens", "review", "Python", "OS/2", "network"};
    static const char *const names[] = {"Ann Smith <ann@example.com>", "bob@example.net (Bob Jones)",
                                        "\"Cy Young\" <cy@example.org>", "dora@example.com",
                                        "Eve <eve@example.org>", "Finn Mac <finn@example.ie>"};
    std::mt19937 rng(12345);
    std::vector<FeedHeader> feed;
    feed.reserve(kHeaders);
    ULONG thread = 0;
    while (feed.size() < kHeaders) {
        const size_t first = feed.size();
        const int replies = (int)(rng() % 15);
        char root[128];
        std::snprintf(root, sizeof root, "%s %s %s (%u)", words[rng() % 18], words[rng() % 18],
                      words[rng() % 18], (unsigned)thread);
        for (int r = 0; r <= replies && feed.size() < kHeaders; ++r) {
            FeedHeader h;
            const size_t i = feed.size();
            h.number = 100000 + (ULONG)i;
            char id[48];
            std::snprintf(id, sizeof id, "%08x.%u", (unsigned)(i * 2654435761u), (unsigned)i);
            h.id = id;
            if (r == 0) {
                h.subject = root;
            } else {
                static const char *const prefixes[] = {"Re: ", "Re:", "RE: ", "re:  "};
                h.subject = std::string(prefixes[rng() % 4]) + root;
                h.parent = (rng() % 20 == 0) ? "never.stored" : feed[first + rng() % (i - first)].id;
            }
            h.composer = names[rng() % 6];
            h.date = StoredTime{(LONG)(rng() % 60), (LONG)(rng() % 60), (LONG)(rng() % 24),
                                (LONG)(1 + rng() % 28), (LONG)(rng() % 12), 124, 0, 0, 0};
            h.lines = (LONG)(rng() % 400);
            h.flags = (rng() % 3 ? HF_READ : HF_NEW) | (rng() % 5 == 0 ? HF_BODY : 0);
            h.xrefs = rng() % 10 == 0 ? 2 + rng() % 3 : 1;
            feed.push_back(h);
        }
        ++thread;
    }
    std::shuffle(feed.begin(), feed.end(), rng);
    return feed;
}

const std::vector<FeedHeader> &Feed()
{
    static const std::vector<FeedHeader> feed = MakeFeed();
    return feed;
}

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
    std::vector<ArticleHeader> headers;
    std::vector<FeedHeader> texts;
    MemoryHeaders() : texts(Feed())
    {
        for (FeedHeader &f : texts) {
            ArticleHeader h{};
            h.number = f.number;
            h.flags = f.flags;
            h.date = f.date;
            h.lines = f.lines;
            h.xrefCount = f.xrefs;
            h.subject = f.subject.data();
            h.composer = f.composer.data();
            h.msgIdLocal = f.id.data();
            h.parentLocal = f.parent.data();
            headers.push_back(h);
        }
    }
};

void BM_Filter20OverHeaders(benchmark::State &state)
{
    MemoryHeaders m;
    GroupInfo info{};
    const std::string key = std::string(1, '\x01') + "alt.bench.group";
    long matches = 0;
    for (auto _ : state) {
        for (const ArticleHeader &h : m.headers)
            for (const char *f : kFilters)
                matches += EvaluateFilterExpr(f, &info, &h, key.c_str(), 0) == FILTER_MATCH;
    }
    benchmark::DoNotOptimize(matches);
    state.counters["evaluations"] = (double)m.headers.size() * 20;
}
BENCHMARK(BM_Filter20OverHeaders)->Unit(benchmark::kMillisecond);

void BM_WildcardOnePassOverSubjects(benchmark::State &state)
{
    MemoryHeaders m;
    long matches = 0;
    for (auto _ : state)
        for (const ArticleHeader &h : m.headers)
            matches += WildcardMatch(h.subject, "*linux*", 0);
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
        InitDynAlloc();
        SetBoxHook([](PCSZ, PCSZ, ULONG) -> ULONG { return 1; });
        char tmpl[] = "/tmp/quillet-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        if (chdir(dir.c_str()) != 0)
            std::abort();
        BuildDefaultGlobalSettings(&Globals);
        std::strcpy(Globals.articlesDir, "ARTICLES");
        std::strcpy(Globals.headersDir, "HEADERS");
        std::strcpy(Globals.postQueueDir, "POSTQ");
        std::strcpy(Globals.decodeDir, "DECODED");
        CreateStoreDirectories();
        InitDBLock();
        key = std::string(1, '\x01') + "alt.bench.tree";
        LockHeaderData(&group, 1, key.c_str(), nullptr, __LINE__, __FILE__);
        for (const FeedHeader &f : Feed()) {
            ArticleHeaderValues v{};
            v.number = f.number;
            v.idxOffset = (ULONG)-1;
            v.flags = f.flags;
            v.xrfOffset = -1;
            v.date = f.date;
            v.lines = f.lines;
            v.xrefCount = f.xrefs;
            v.subject = f.subject.c_str();
            v.composer = f.composer.c_str();
            v.msgIdLocal = f.id.c_str();
            v.messageId = "";
            v.parentLocal = f.parent.c_str();
            AddGroupHeader(group, &v);
        }
        shuffled.assign(group->headers, group->headers + group->info.headerCount);
        group->info.sortUseDefaults = 0;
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
        for (ThreadNode *n = t.first; n; n = n->next)
            ++top;
        nodes = top;
        FreeArticleThreads(&t);
    }
    state.counters["threads"] = nodes;
}
BENCHMARK(BM_SortAndThread)->Unit(benchmark::kMillisecond);

void BM_StdSortSubjects(benchmark::State &state)
{
    std::vector<std::string> subjects;
    for (const FeedHeader &f : Feed())
        subjects.push_back(f.subject);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> copy = subjects;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdSortSubjects)->Unit(benchmark::kMillisecond);

/* A group window stand-in: a frame with the header tree. */
ArticleTreeWindow g_window{};

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Window {
    HAB hab;
    HMQ hmq;
    HWND frame = 0, client = 0, tree = 0;
    Window()
    {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        InitializeTreeView(hab);
        InitFieldBar(hab);
        WinRegisterClass(hab, "BenchArticles", ClientProc, CS_SIZEREDRAW, 4);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "BenchArticles", "Articles", 0, 0, 1, &client);
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 800, 500, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        TreeCreateData cd{};
        cd.storage = TREE_POOLED;
        cd.capacity = 64;
        tree = WinCreateWindow(client, TREE_CLASS, "", WS_VISIBLE, 0, 0, 780, 460, client, HWND_TOP, 1, &cd,
                               nullptr);
        TreeColumn cols[ARTICLE_TREE_COLUMNS];
        ArticleTreeColumns(cols);
        TreeColumnSet set{cols, ARTICLE_TREE_COLUMNS};
        WinSendMsg(tree, CTM_SETCOLUMNS, MPFROMP(&set), nullptr);
        g_window.hwndClient = client;
        g_window.hwndTree = tree;
        DosCreateMutexSem(nullptr, &g_window.treeMutex, 0, FALSE);
    }
    ~Window()
    {
        WinDestroyWindow(frame);
        DeInitTreeView();
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
};

void BM_CreateArticleTree(benchmark::State &state)
{
    Store &s = TheStore();
    Window w;
    for (auto _ : state) {
        state.PauseTiming();
        s.Unsort();
        state.ResumeTiming();
        CreateArticleTree(s.group, w.client);
    }
    state.counters["rows"] = g_window.locationCount;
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
    BuildArticleThreads(s.group, &ctx, 0, &t);
    for (auto _ : state) {
        state.PauseTiming();
        WinSendMsg(w.tree, CTM_CLEAR, nullptr, nullptr);
        state.ResumeTiming();
        AddArticleTreeRows(w.tree, &t, &ctx, &g_window.bitmaps, nullptr, nullptr, nullptr);
        CloseTreeView(w.tree);
    }
    FreeArticleThreads(&t);
}
BENCHMARK(BM_AddTreeRowsOnly)->Unit(benchmark::kMillisecond);

} // namespace

extern "C" ArticleTreeWindow *QueryArticleTreeWindow(HWND hwndClient)
{
    return hwndClient == g_window.hwndClient ? &g_window : nullptr;
}

extern "C" void SetArticleStatusText(HWND, const char *) {}

BENCHMARK_MAIN();

// The tree control under load: 100,000 rows added by a worker thread while the main thread
// keeps painting the tree, then one full repaint of the visible page and a scroll by one page.
// Repaints are measured for trees of 1,000 and 100,000 rows: a page costs the same in both.
#include <benchmark/benchmark.h>
#include <pm/gpi.h>
#include <pm/win.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "dynalloc/dynalloc.h"
#include "fieldbar/fieldbar.h"
#include "treeview/treeview.h"

namespace {

// The bytes of one row, laid out as the Fixture's two columns declare them: name holds the address
// of a name and two colours, count holds its text in place. The sizes here and the columns'
// dataLength values must change together.
struct Row {
    BYTE name[TREE_ADDRESS_SIZE + 4];
    // Room for the longest int, "-2147483648": 11 characters and the terminating zero.
    char count[12];
};

// Rows keep the address of these strings, not a copy, so they must outlive every tree; string
// literals do.
const char *const kNames[] = {"comp.lang.c++", "alt.folklore.computers", "rec.arts.books", "sci.physics"};

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// One window with a pooled tree of two columns, on the calling (main) thread.
struct Fixture {
    HAB hab;
    HMQ hmq;
    HWND frame = 0, client = 0, tree = 0;
    Fixture() {
        // A Fixture is built many times in one process, but the static initializer runs
        // InitDynAlloc for the first of them only.
        static bool once = [] {
            InitDynAlloc();
            return true;
        }();
        (void)once;
        // The queue has to exist before this thread creates its first window.
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        InitializeTreeView(hab);
        InitFieldBar(hab);
        WinRegisterClass(hab, "BenchClient", ClientProc, CS_SIZEREDRAW, 4);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "BenchClient", "Rows", 0, 0, 1, &client);
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 640, 480, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        TreeCreateData cd{};
        // The capacity is the same for trees of 1,000 and 100,000 rows, so both sizes start from
        // an equal tree.
        cd.storage = TREE_POOLED;
        cd.capacity = 1000;
        tree = WinCreateWindow(client, TREE_CLASS, "", WS_VISIBLE, 0, 0, 600, 420, client, HWND_TOP, 1, &cd, nullptr);
        TreeColumn cols[2] = {};
        cols[0].kind = TCK_TEXT;
        cols[0].alignment = 1;
        cols[0].wantedWidth = 300;
        cols[0].dataLength = TreePointerColumnLength(TCF_COLOURED);
        cols[0].flags = TCF_POINTER | TCF_COLOURED | TCF_SEPARATOR | TCF_TREE | TCF_INDENT;
        cols[1].kind = TCK_TEXT;
        cols[1].alignment = 1;
        cols[1].wantedWidth = 100;
        cols[1].dataLength = sizeof(Row::count);
        TreeColumnSet set{cols, 2};
        WinSendMsg(tree, CTM_SETCOLUMNS, &set, nullptr);
        FitFieldBarColumns(((TreeInfo *)WinQueryWindowPtr(tree, 0))->hwndFieldBar);
    }
    // The windows go first, while the queue they belong to still exists; destroying the frame
    // destroys its client and the tree with it.
    ~Fixture() {
        WinDestroyWindow(frame);
        DeInitTreeView();
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    void AddRows(int n) {
        for (int i = 0; i < n; ++i) AddTreeItem(&MakeRow(i), i, 0, tree);
    }
    // Returns a buffer that the next call on the same thread overwrites. It is thread_local so
    // that a worker adding rows never shares it with the main thread. Row 5 gets kNames[1] and the
    // text "5".
    static const Row &MakeRow(int i) {
        thread_local Row r;
        TreeRowPutAddress(r.name, kNames[i % 4]);
        TreeRowPutColours(r.name, sizeof r.name, -1, -2);
        snprintf(r.count, sizeof r.count, "%d", i);
        return r;
    }
    void Pump() {
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
    }
    // WinUpdateWindow paints before it returns, so the caller's timing includes the drawing and
    // not just the request for it.
    void RepaintPage() {
        WinInvalidateRect(tree, nullptr, FALSE);
        WinUpdateWindow(tree);
    }
};

// 100,000 rows from a worker while the main thread repaints the tree as fast as it can.
void BM_WorkerAddsRowsWhileMainPaints(benchmark::State &state) {
    long paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The window is built on the main thread with the clock stopped. It is held by pointer so
        // that reset() below can tear it down untimed as well.
        auto f = std::make_unique<Fixture>();
        state.ResumeTiming();
        std::atomic<bool> done{false};
        std::thread worker([&] {
            f->AddRows(100000);
            // Set only after the last row is in, which ends the painting loop.
            done = true;
        });
        while (!done) {
            f->RepaintPage();
            f->Pump();
            ++paints;
        }
        // The worker uses the Fixture, so it must have ended before the rows are recounted and the
        // window is destroyed.
        worker.join();
        RecountTreeRows(f->tree, 1);
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
    state.counters["paints"] = benchmark::Counter((double)paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorkerAddsRowsWhileMainPaints)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepaintVisiblePage(benchmark::State &state) {
    Fixture f;
    f.AddRows((int)state.range(0));
    RecountTreeRows(f.tree, 1);
    // The middle of the tree, row 500 or row 50,000, so that a cost growing with the distance from
    // the top would show.
    ScrollTreeToRow(f.tree, (LONG)state.range(0) / 2);
    f.Pump();
    for (auto _ : state) f.RepaintPage();
}
BENCHMARK(BM_RepaintVisiblePage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ScrollOnePage(benchmark::State &state) {
    Fixture f;
    f.AddRows((int)state.range(0));
    RecountTreeRows(f.tree, 1);
    f.Pump();
    TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(f.tree, 0);
    // Whole rows only: a height of 410 with rows of 16 gives a page of 25.
    LONG page = info->cy / info->rowHeight;
    bool down = true;
    for (auto _ : state) {
        if (down) ScrollTreeDown(f.tree, page);
        else ScrollTreeUp(f.tree, page);
        // Turns round at either end. With 1,000 rows and a page of 25 the top row goes 25, 50 and
        // so on to 975, where 975 + 25 reaches the count and the next scroll goes up.
        if (info->topRow == 0 || (LONG)info->topRow + page >= (LONG)info->rowCount) down = !down;
        WinUpdateWindow(f.tree);
        f.Pump();
    }
}
BENCHMARK(BM_ScrollOnePage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

// Collapsing and expanding a whole tree of 5,000 threads of ten rows by Ctrl+- and Ctrl+* while
// the cursor and the top row lie near its bottom (what a group window of 50,000 headers does).
void BM_CollapseExpandAll(benchmark::State &state) {
    Fixture f;
    const int threads = 5000;
    TreeItem *cursor = nullptr;
    for (int t = 0; t < threads; ++t) {
        AddTreeItem(&Fixture::MakeRow(t), t, 0, f.tree);
        // Each thread is a top row, one reply below it, two rows below the reply and six more
        // beside the reply: 1 + 1 + 2 + 6 = 10 rows.
        BeginTreeChildren(f.tree);
        TreeItem *reply = AddTreeItem(&Fixture::MakeRow(t), t, 1, f.tree);
        BeginTreeChildren(f.tree);
        for (int r = 0; r < 2; ++r) AddTreeItem(&Fixture::MakeRow(t), t, 2, f.tree);
        EndTreeChildren(f.tree);
        for (int r = 0; r < 6; ++r) AddTreeItem(&Fixture::MakeRow(t), t, 3, f.tree);
        EndTreeChildren(f.tree);
        // The reply in thread 4,990, with nine threads after it.
        if (t == threads - 10) cursor = reply;
    }
    auto key = [&](USHORT ch) {
        WinSendMsg(f.tree, WM_CHAR, MPFROMSH2CH(KC_CHAR | KC_CTRL, 1, 0), MPFROM2SHORT(ch, 0));
    };
    // Everything is expanded first, so that the cursor's row number counts the rows of all threads
    // above it.
    key('*');
    SetTreeCursor(f.tree, cursor, (LONG)QueryTreeItemRow(f.tree, cursor));
    ScrollTreeToRow(f.tree, (LONG)QueryTreeItemRow(f.tree, cursor) - 100);
    f.Pump();
    for (auto _ : state) {
        // Collapse, then expand: each iteration leaves the tree expanded, as the next one needs to
        // find it.
        key('-');
        key('*');
        f.Pump();
    }
}
BENCHMARK(BM_CollapseExpandAll)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

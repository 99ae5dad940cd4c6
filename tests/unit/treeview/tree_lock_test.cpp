// A tree shared by a worker thread and the window's own thread, as the owners use it: the worker
// adds, deletes, moves and recounts rows, scrolls, hit-tests, repaints and reads the font's
// character widths and the column layout, while the window's thread paints the tree and its
// field bar, changes the font and the colours, refits the columns and serves keys. Run under
// ThreadSanitizer (the tsan preset) it shows every unguarded access.
#include <atomic>
#include <thread>

#include "support/treetest.h"

using namespace treetest;

namespace {

class TreeLock : public TreeTest {};

TEST_F(TreeLock, AWorkerAndTheWindowThreadShareATree) {
    HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 10, 30, 360, 120);
    SetColumns(tree, RowColumns());
    std::vector<TreeItem *> mine;
    for (int i = 0; i < 40; ++i) mine.push_back(Add(tree, ("m" + std::to_string(i)).c_str(), i));
    RecountTreeRows(tree, 0);
    names_.emplace_back("worker row");
    Row r = MakeRow(names_.back().c_str(), "x");
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        std::vector<TreeItem *> added;
        LONG widths[TREE_CHAR_WIDTHS];
        TreeColumnLayout layout;
        for (int i = 0; i < 400; ++i) {
            TreeItem *item = AddTreeItem(&r, 1000 + i, 0, tree);
            added.push_back(item);
            if (i % 3 == 0 && added.size() > 2) {
                DeleteTreeItem(tree, added.front(), 1);
                added.erase(added.begin());
            }
            if (i % 7 == 0) MoveTreeItem(tree, added.back(), mine[(size_t)i % mine.size()], 1);
            if (i % 11 == 0) SwapTreeItems(tree, mine[1], mine[2]);
            RecountTreeRows(tree, 0);
            ScrollTreeDown(tree, 1);
            EnsureTreeRowVisible(tree, (LONG)(i % 30));
            HitTestTreeRow(tree, 40, 60);
            HitTestTreeItem(tree, 40, 60, 0);
            QueryTreeItemRow(tree, item);
            RepaintTreeItem(tree, mine[3], 4);
            InvalidateTreeCell(tree, mine[4], 0);
            QueryTreeCharWidths(tree, widths);
            QueryTreeColumns(tree, &layout);
            if (i % 13 == 0) SetTreeCursor(tree, mine[5], 5);
            rounds = i + 1;
        }
    });
    const char *fonts[] = {"10.Helv", "8.Helv"};
    for (int n = 0; rounds < 400 && n < 100000; ++n) {
        WinInvalidateRect(tree, nullptr, FALSE);
        WinUpdateWindow(tree);
        WinUpdateWindow(Info(tree)->hwndFieldBar);
        if (n % 5 == 0) WinSetPresParam(tree, PP_FONTNAMESIZE, (ULONG)strlen(fonts[n / 5 % 2]) + 1, (PVOID)fonts[n / 5 % 2]);
        if (n % 4 == 0) WinSendMsg(tree, CTM_SETBACKCOLOR, MPFROMLONG(n % 8 ? 0xFFFFFF : 0xFFFFE0), nullptr);
        if (n % 6 == 0) FitFieldBarColumns(Info(tree)->hwndFieldBar);
        Key(tree, n % 2 ? VK_DOWN : VK_UP);
        Pump();
    }
    worker.join();
    Pump();
    EXPECT_EQ(rounds.load(), 400);
    RecountTreeRows(tree, 1);
    EXPECT_GE(Info(tree)->rowCount, 40u);
}

// The writer holds a "no send" lock: debug builds end the program when a thread holding the
// write lock sends to another thread's window (whose thread may be waiting for the write lock
// without taking messages). Nested write locks hold it until the outermost is released; a reader
// may send.
#ifndef NDEBUG
TEST_F(TreeLock, AThreadHoldingTheWriteLockMayNotSendToAnotherThreadsWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 10, 30, 360, 120);
    TreeInfo *info = Info(tree);
    ASSERT_TRUE(LockTreeRead(info));
    EXPECT_EQ(DosQueryNoSendMutex(), 0u);
    UnlockTreeRead(info);
    ASSERT_TRUE(LockTreeWrite(info));
    const HMTX held = DosQueryNoSendMutex();
    EXPECT_NE(held, 0u);
    LockTreeWrite(info);
    UnlockTreeWrite(info);
    EXPECT_EQ(DosQueryNoSendMutex(), held);
    UnlockTreeWrite(info);
    EXPECT_EQ(DosQueryNoSendMutex(), 0u);
    auto sendFromWorker = [&](bool write) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            write ? LockTreeWrite(info) : LockTreeRead(info);
            WinSendMsg(tree, WM_NULL, nullptr, nullptr);
            write ? UnlockTreeWrite(info) : UnlockTreeRead(info);
            done = true;
            WinPostMsg(tree, WM_NULL, nullptr, nullptr);
        });
        while (!done) {
            QMSG q;
            if (WinGetMsg(hab_, &q, 0, 0, 0)) WinDispatchMsg(hab_, &q);
        }
        worker.join();
    };
    sendFromWorker(false);
    EXPECT_DEATH(sendFromWorker(true), "message sent to another thread's window .*while holding mutex");
}
#endif

}  // namespace

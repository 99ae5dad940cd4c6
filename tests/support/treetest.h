// Shared pieces of the tree-control tests: a fixture with a message queue, the tree and field
// bar classes and an owner window that records every notification it receives (and whether it
// came sent or posted) and a row layout used by most tests.
#ifndef TESTS_SUPPORT_TREETEST_H
#define TESTS_SUPPORT_TREETEST_H

#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <cstring>
#include <string>
#include <deque>
#include <vector>

#include "dynalloc/dynalloc.h"
#include "fieldbar/fieldbar.h"
#include "treeview/treeview.h"

namespace treetest {

struct Note {
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    bool sent;  // handled inside a WinSendMsg rather than from the queue
};

// The notifications the owner window received, in order.
std::vector<Note> &Notes();
std::vector<Note> NotesOf(ULONG msg);
void ClearNotes();
// What the owner answers to CTN_DRAGOVER; a hook that runs inside CTN_BEGINDRAG.
extern LONG g_dragOverAnswer;
extern void (*g_beginDragHook)(HWND tree, const TreeItemList *list);
// Runs first for every notification the owner receives; when it sets handled, its answer is
// the owner's.
extern MRESULT (*g_ownerHook)(ULONG msg, MPARAM mp1, MPARAM mp2, bool *handled);

// A row: a name shown by address in the tree column (with substring and colour bytes), and a
// second inline text column.
struct Row {
    BYTE name[TREE_ADDRESS_SIZE + 4];
    char extra[24];
};
static_assert(sizeof(Row) == TREE_ADDRESS_SIZE + 4 + 24);

// Columns for Row: the tree column (pointer text, substring, colours, indent, tree lines,
// separator) and a plain text column.
std::vector<TreeColumn> RowColumns();
Row MakeRow(const char *name, const char *extra = "", signed char colour = -1);

inline LONG TreePageRowsForTest(const TreeInfo *info) { return info->cy / info->rowHeight; }

class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A tree in the client window; the client owns it.
    HWND CreateTree(LONG storage = TREE_HEAP, LONG capacity = 16, ULONG style = WS_VISIBLE, LONG x = 10,
                    LONG y = 30, LONG cx = 360, LONG cy = 200, const TreeCreateData *data = nullptr);
    void SetColumns(HWND tree, std::vector<TreeColumn> columns);
    TreeInfo *Info(HWND tree) { return (TreeInfo *)WinQueryWindowPtr(tree, 0); }
    TreeItem *Add(HWND tree, const char *name, TREEVALUE user1 = 0);
    // Runs what is queued for this thread's windows.
    void Pump();
    // Display-chain rows from the head, by name.
    std::vector<std::string> ShownNames(HWND tree);
    std::string NameOf(const TreeItem *item);
    // Sends input as the user would make it (window coordinates of the tree).
    void Click(HWND tree, LONG x, LONG y, USHORT kc = 0);
    void Key(HWND tree, USHORT vk, USHORT ch = 0, USHORT kc = 0);
    LONG RowY(HWND tree, LONG line);  // a y inside the tree's line (0 = first line)

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0;
    HWND client_ = 0;
    std::vector<Row> rows_;
    std::deque<std::string> names_;
};

}  // namespace treetest

#endif

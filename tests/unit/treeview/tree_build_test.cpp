// Building trees level by level and changing their structure: begin/end children, expanding and
// collapsing with the rows and indexes they move, deleting parents while the window's top row
// and the cursor lie inside them, moving and swapping rows, tree-line bits of deep trees, and
// CTM_QUERYSELECTION.
#include "support/treetest.h"

using namespace treetest;

namespace {

class TreeBuild : public TreeTest {
  protected:
    // A1 { B1 { C1 C2 } B2 } A2 { B3 } A3, all collapsed.
    void BuildSample(HWND tree) {
        a1 = Add(tree, "A1", 1);
        BeginTreeChildren(tree);
        b1 = Add(tree, "B1", 2);
        BeginTreeChildren(tree);
        c1 = Add(tree, "C1", 3);
        c2 = Add(tree, "C2", 4);
        EndTreeChildren(tree);
        b2 = Add(tree, "B2", 5);
        EndTreeChildren(tree);
        a2 = Add(tree, "A2", 6);
        BeginTreeChildren(tree);
        b3 = Add(tree, "B3", 7);
        CloseTreeView(tree);
        a3 = Add(tree, "A3", 8);
    }
    TreeItem *a1, *b1, *c1, *c2, *b2, *a2, *b3, *a3;
};

TEST_F(TreeBuild, FirstRowFillsTheBlankHeadAndANewTailFollows) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    TreeInfo *info = Info(tree);
    TreeItem *blank = info->head;
    EXPECT_EQ(info->top, blank);
    EXPECT_EQ(info->tail, blank);
    TreeItem *row = Add(tree, "first");
    EXPECT_EQ(row, blank);
    EXPECT_EQ(info->head, row);
    EXPECT_EQ(info->top, row);
    ASSERT_NE(info->tail, row);
    EXPECT_EQ(row->next, info->tail);
    EXPECT_EQ(info->tail->prev, row);
    EXPECT_EQ(info->tail->state, 0);
    EXPECT_EQ(row->state, 1);
    EXPECT_EQ(row->level, 1);
    EXPECT_EQ(info->rowCount, 1u);
}

TEST_F(TreeBuild, ChildRangesAreBuiltCollapsedAndOnlyTopRowsCount) {
    for (LONG storage : {TREE_HEAP, TREE_POOLED}) {
        HWND tree = CreateTree(storage);
        SetColumns(tree, RowColumns());
        BuildSample(tree);
        TreeInfo *info = Info(tree);
        EXPECT_EQ(info->depth, 1);
        EXPECT_EQ(info->rowCount, 3u);
        EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A1", "A2", "A3"}));
        EXPECT_TRUE(a1->flags & TIF_PARENT);
        EXPECT_FALSE(a1->flags & TIF_EXPANDED);
        EXPECT_EQ(a1->firstChild, b1);
        EXPECT_EQ(a1->lastChild->state, 0);
        EXPECT_EQ(a1->lastChild->next, a2);  // the end marker leads behind the subtree
        EXPECT_EQ(b1->prev, a1);
        EXPECT_EQ(a2->prev, a1);
        EXPECT_EQ(c1->level, 3);
        EXPECT_EQ(NameOf(c2), "C2");
        WinDestroyWindow(tree);
    }
}

TEST_F(TreeBuild, EmptyRangeAndParentFlaggedBeforeAnyRow) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    TreeInfo *info = Info(tree);
    BeginTreeChildren(tree);  // no row yet: the blank tail itself becomes the parent
    EXPECT_TRUE(info->tail->flags & TIF_PARENT);
    EndTreeChildren(tree);

    HWND flat = CreateTree();
    SetColumns(flat, RowColumns());
    TreeItem *p = Add(flat, "P");
    BeginTreeChildren(flat);
    EndTreeChildren(flat);
    EXPECT_TRUE(p->flags & TIF_PARENT);
    EXPECT_EQ(p->firstChild, p->lastChild);  // only the end marker
    EXPECT_EQ(p->lastChild->state, 0);
    ExpandTreeItem(flat, nullptr, p, 0);
    EXPECT_EQ(Info(flat)->rowCount, 1u);
    CloseTreeView(flat);  // depth already 1: nothing happens
    EXPECT_EQ(Info(flat)->depth, 1);
}

TEST_F(TreeBuild, ExpandAndCollapseAddAndRemoveRowsAndShiftIndexes) {
    HWND tree = CreateTree(TREE_POOLED);
    SetColumns(tree, RowColumns());
    BuildSample(tree);
    TreeInfo *info = Info(tree);
    SetTreeCursor(tree, a3, 2);
    ExpandTreeItem(tree, info, a1, 0);
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A1", "B1", "B2", "A2", "A3"}));
    EXPECT_EQ(info->rowCount, 5u);
    EXPECT_EQ(info->cursorRow, 4);
    ExpandTreeItem(tree, info, b1, 0);
    EXPECT_EQ(info->rowCount, 7u);
    EXPECT_EQ(info->cursorRow, 6);
    // Collapsing A1 hides B1's expanded range too; expanding A1 again shows it expanded.
    CollapseTreeItem(tree, info, a1, 0);
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A1", "A2", "A3"}));
    EXPECT_EQ(info->rowCount, 3u);
    EXPECT_EQ(info->cursorRow, 2);
    EXPECT_TRUE(b1->flags & TIF_EXPANDED);
    ExpandTreeItem(tree, info, a1, 0);
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A1", "B1", "C1", "C2", "B2", "A2", "A3"}));
    EXPECT_EQ(QueryTreeItemRow(tree, c2), 3u);
}

/* Expanding shows the children without selecting them: a Delete after it must hit only what was
 * selected before. */
TEST_F(TreeBuild, ExpandingASelectedParentLeavesItsChildrenUnselected) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    BuildSample(tree);
    TreeInfo *info = Info(tree);
    SetTreeCursor(tree, a2, 1);
    ExpandTreeItem(tree, info, a2, 0);
    ASSERT_EQ(info->selectionCount, 1);
    EXPECT_EQ(info->selection[0], a2);
    EXPECT_FALSE(b3->flags & TIF_SELECTED);
}

TEST_F(TreeBuild, CollapsingAroundTheCursorSelectsTheParentAndPostsSelect) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    BuildSample(tree);
    TreeInfo *info = Info(tree);
    ExpandTreeSubtree(tree, a1);
    SetTreeCursor(tree, c2, 3);
    AddTreeSelection(tree, a3, 6);
    Pump();
    ClearNotes();
    CollapseTreeItem(tree, info, a1, 0);
    EXPECT_EQ(info->cursor, a1);
    EXPECT_EQ(info->cursorRow, 0);
    ASSERT_EQ(info->selectionCount, 1);
    EXPECT_EQ(info->selection[0], a1);
    EXPECT_FALSE(c2->flags & TIF_CURSOR);
    EXPECT_FALSE(a3->flags & TIF_SELECTED);
    EXPECT_TRUE(NotesOf(CTN_SELECT).empty());  // posted, not yet handled
    Pump();
    auto sel = NotesOf(CTN_SELECT);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(LONGFROMMP(sel[0].mp1), 0);
    EXPECT_EQ(ULONGFROMMP(sel[0].mp2), tree);
    EXPECT_FALSE(sel[0].sent);
}

TEST_F(TreeBuild, DeletingAnExpandedParentMovesTopCursorAndContextOut) {
    // Heap storage frees the subtree: the address sanitizer sees any use of it afterwards.
    HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 10, 30, 360, 40);
    SetColumns(tree, RowColumns());
    BuildSample(tree);
    TreeInfo *info = Info(tree);
    ExpandTreeSubtree(tree, a1);
    RecountTreeRows(tree, 0);
    ScrollTreeToRow(tree, 2);
    ASSERT_EQ(info->top, c1);
    SetTreeCursor(tree, c2, 3);
    info->context = b2;
    SelectAllTreeItems(tree);
    SetTreeCursor(tree, c2, 3);
    AddTreeSelection(tree, a2, 5);
    Pump();
    ClearNotes();
    DeleteTreeItem(tree, a1, 1);
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A2", "A3"}));
    EXPECT_EQ(info->head, a2);
    EXPECT_EQ(info->top, a2);
    EXPECT_EQ(info->cursor, nullptr);
    EXPECT_EQ(info->context, nullptr);
    ASSERT_EQ(info->selectionCount, 1);
    EXPECT_EQ(info->selection[0], a2);
    EXPECT_EQ(info->rowCount, 2u);
    for (LONG i = 0; i < info->columnCount; ++i) EXPECT_NE(info->columns[i].widestRow, b2);
    WinUpdateWindow(tree);  // painting walks from the new top
    Pump();
    auto del = NotesOf(CTN_DELETING);
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(PVOIDFROMMP(del[0].mp2), (void *)a1);
    // Deleting again is ignored (the item is no longer valid; with heap storage it is gone).
}

TEST_F(TreeBuild, DeletingRowsKeepsRangesAndTopConsistent) {
    HWND tree = CreateTree(TREE_POOLED, 16, WS_VISIBLE, 10, 30, 360, 30);
    SetColumns(tree, RowColumns());
    BuildSample(tree);
    TreeInfo *info = Info(tree);
    ExpandTreeSubtree(tree, a1);
    // The first child of a collapsed and of an expanded range, and the only child of a range.
    DeleteTreeItem(tree, c1, 0);
    EXPECT_EQ(b1->firstChild, c2);
    EXPECT_EQ(b1->next, c2);
    DeleteTreeItem(tree, b3, 0);
    EXPECT_EQ(a2->firstChild, a2->lastChild);
    DeleteTreeItem(tree, b3, 0);  // no longer valid: ignored
    RecountTreeRows(tree, 1);
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A1", "B1", "C2", "B2", "A2", "A3"}));
    EXPECT_EQ(info->rowCount, 6u);
    // The top item deleted: its previous item takes its place.
    ScrollTreeToRow(tree, 3);
    ASSERT_EQ(info->top, b2);
    DeleteTreeItem(tree, b2, 1);
    EXPECT_EQ(info->top, b1->lastChild);
    DeleteTreeItem(tree, a1->lastChild, 1);  // end markers stay
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A1", "B1", "C2", "A2", "A3"}));
}

TEST_F(TreeBuild, MoveAndSwapCarrySubtreesAndKeepTheCursorRow) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    BuildSample(tree);
    TreeInfo *info = Info(tree);
    ExpandTreeItem(tree, info, a1, 0);
    MoveTreeItem(tree, a3, a1, 0);
    EXPECT_EQ(info->head, a3);
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A3", "A1", "B1", "B2", "A2"}));
    MoveTreeItem(tree, a1, a1, 0);  // onto itself: nothing
    MoveTreeItem(tree, a1, b2, 0);  // into its own subtree: refused
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A3", "A1", "B1", "B2", "A2"}));
    // A collapsed parent moved: its hidden range still ends at what now follows it.
    MoveTreeItem(tree, a2, a3, 0);
    EXPECT_EQ(a2->lastChild->next, a3);
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A2", "A3", "A1", "B1", "B2"}));

    RecountTreeRows(tree, 1);
    SetTreeCursor(tree, a3, 1);
    SwapTreeItems(tree, a3, a1);  // the expanded A1 with its rows swaps places with A3
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A2", "A1", "B1", "B2", "A3"}));
    EXPECT_EQ(info->cursor, a3);
    EXPECT_EQ(info->cursorRow, 4);
    SwapTreeItems(tree, a2, a1);  // neighbours
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A1", "B1", "B2", "A2", "A3"}));
    EXPECT_EQ(info->head, a1);
    EXPECT_EQ(info->top, a1);
}

// 5,000 threads of ten rows (a root, a reply with two replies of its own, six more replies), the
// cursor inside a thread near the bottom and the top row further up: collapsing and expanding the
// whole tree by keys keeps both on their items with their row indexes counted right.
TEST_F(TreeBuild, CollapseAndExpandAllKeepTheCursorAndTopRowOnTheirItems) {
    HWND tree = CreateTree(TREE_POOLED, 1000);
    SetColumns(tree, RowColumns());
    const int kThreads = 5000;
    std::vector<TreeItem *> roots, firstReplies, nested;
    for (int t = 0; t < kThreads; ++t) {
        roots.push_back(Add(tree, "root", t));
        BeginTreeChildren(tree);
        firstReplies.push_back(Add(tree, "reply"));
        BeginTreeChildren(tree);
        nested.push_back(Add(tree, "nested"));
        Add(tree, "nested");
        EndTreeChildren(tree);
        for (int r = 0; r < 6; ++r) Add(tree, "reply");
        EndTreeChildren(tree);
    }
    TreeInfo *info = Info(tree);
    ASSERT_EQ(info->rowCount, (ULONG)kThreads);
    Key(tree, 0, '*', KC_CTRL);
    ASSERT_EQ(info->rowCount, (ULONG)kThreads * 10);
    ASSERT_EQ(QueryTreeItemRow(tree, nested[4990]), 49902u);
    SetTreeCursor(tree, nested[4990], 49902);
    info->top = firstReplies[4000];
    info->topRow = 40001;
    Key(tree, 0, '-', KC_CTRL);
    EXPECT_EQ(info->rowCount, (ULONG)kThreads);
    EXPECT_EQ(info->cursor, roots[4990]);
    EXPECT_EQ(info->cursorRow, 4990);
    EXPECT_EQ(info->top, roots[4000]);
    EXPECT_EQ(info->topRow, 4000u);
    ASSERT_EQ(info->selectionCount, 1);
    EXPECT_EQ(info->selection[0], roots[4990]);
    EXPECT_FALSE(firstReplies[0]->flags & TIF_EXPANDED);
    EXPECT_FALSE(nested[0]->prev->flags & TIF_EXPANDED);  // nested ranges are collapsed too

    Key(tree, 0, '*', KC_CTRL);
    EXPECT_EQ(info->rowCount, (ULONG)kThreads * 10);
    EXPECT_EQ(info->cursor, roots[4990]);
    EXPECT_EQ(info->cursorRow, 49900);
    EXPECT_EQ(info->top, roots[4000]);
    EXPECT_EQ(info->topRow, 40000u);
    EXPECT_EQ(info->anchorRow, 49900);
    EXPECT_EQ(QueryTreeItemRow(tree, nested[kThreads - 1]), 49992u);

    // The same by the owner's call, cursor and top row kept as they are.
    Key(tree, 0, '-', KC_CTRL);
    ExpandAllTreeItems(tree, 2);
    EXPECT_EQ(info->rowCount, (ULONG)kThreads * 10);
    EXPECT_EQ(info->cursor, roots[4990]);
    EXPECT_EQ(info->cursorRow, 49900);
    EXPECT_EQ(info->topRow, 40000u);
    EXPECT_TRUE(firstReplies[4999]->flags & TIF_EXPANDED);
}

// Collapsing one subtree counts from its own row: the rows in front keep their indexes.
TEST_F(TreeBuild, CollapsingASubtreeBelowTheTopKeepsTheIndexes) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    BuildSample(tree);
    TreeInfo *info = Info(tree);
    ExpandTreeSubtree(tree, a1);
    ExpandTreeSubtree(tree, a2);
    SetTreeCursor(tree, a3, 7);
    CollapseTreeSubtree(tree, a2);
    EXPECT_EQ(info->cursorRow, 6);
    CollapseTreeSubtree(tree, b1);
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"A1", "B1", "B2", "A2", "A3"}));
    EXPECT_EQ(info->cursorRow, 4);
    SetTreeCursor(tree, b2, 2);
    CollapseTreeSubtree(tree, a1);
    EXPECT_EQ(info->cursor, a1);
    EXPECT_EQ(info->cursorRow, 0);
}

TEST_F(TreeBuild, RevealExpandsOnlyTheAncestors) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    BuildSample(tree);
    TreeInfo *info = Info(tree);
    RevealTreeItem(tree, c2);
    EXPECT_TRUE(a1->flags & TIF_EXPANDED);
    EXPECT_TRUE(b1->flags & TIF_EXPANDED);
    EXPECT_FALSE(a2->flags & TIF_EXPANDED);
    EXPECT_EQ(info->cursor, c2);
    EXPECT_EQ(info->cursorRow, 3);
    EXPECT_EQ(info->rowCount, 7u);
    EXPECT_TRUE(c2->flags & TIF_SELECTED);
}

TEST_F(TreeBuild, TreeLinesOfDeepTreesStayInsideTheTable) {
    HWND tree = CreateTree(TREE_POOLED);
    SetColumns(tree, RowColumns());
    std::vector<TreeItem *> chain;
    for (int level = 1; level <= 60; ++level) {
        chain.push_back(Add(tree, "deep"));
        if (level < 60) BeginTreeChildren(tree);
    }
    for (int level = 59; level >= 1; --level) {
        EndTreeChildren(tree);
        Add(tree, "sibling");  // every deep row but the last has a following sibling
    }
    WinSendMsg(tree, CTM_SETTREELINES, nullptr, nullptr);
    TreeInfo *info = Info(tree);
    EXPECT_TRUE(info->options & TIO_TREELINES);
    EXPECT_EQ(chain[0]->lineBits, 0u);  // level 1 keeps no bits
    // Level 3: the line joining the level-2 rows continues, and so does its own level's.
    EXPECT_EQ(chain[2]->lineBits, 0x6u);
    EXPECT_EQ(chain[45]->lineBits, 0u); // beyond the table: no lines
    ExpandTreeSubtree(tree, chain[0]);
    WinUpdateWindow(frame_);
}

TEST_F(TreeBuild, QuerySelectionAnswersTheLow16BitsOrNothing) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    TreeItem *row = Add(tree, "x", 0x12345);
    TreeItem *out = (TreeItem *)0x1;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tree, CTM_QUERYSELECTION, MPFROMLONG(0), MPFROMP(&out))), 0);
    EXPECT_EQ(out, (TreeItem *)0x1);
    SetTreeCursor(tree, row, 0);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(tree, CTM_QUERYSELECTION, MPFROMLONG(0), MPFROMP(&out))), 0x2345);
    EXPECT_EQ(out, row);
}

TEST_F(TreeBuild, ClearEmptiesEverythingButKeepsColumns) {
    HWND tree = CreateTree(TREE_POOLED);
    SetColumns(tree, RowColumns());
    BuildSample(tree);
    TreeInfo *info = Info(tree);
    SetTreeCursor(tree, a2, 1);
    info->context = a2;
    WinSendMsg(tree, CTM_SETTREELINES, nullptr, nullptr);
    WinSendMsg(tree, CTM_CLEAR, nullptr, nullptr);
    EXPECT_EQ(info->rowCount, 0u);
    EXPECT_EQ(info->selectionCount, 0);
    EXPECT_EQ(info->cursor, nullptr);
    EXPECT_EQ(info->context, nullptr);
    EXPECT_EQ(info->options, 0u);
    EXPECT_EQ(info->columnCount, 2);
    EXPECT_EQ(info->head, info->tail);
    Add(tree, "again");
    EXPECT_EQ(ShownNames(tree), (std::vector<std::string>{"again"}));
}

TEST_F(TreeBuild, OperationsOnAWindowWithoutTreeInfoDoNothing) {
    EXPECT_EQ(AddTreeItem(nullptr, 0, 0, client_), nullptr);
    EXPECT_EQ(CloseTreeView(client_), nullptr);
    DeleteTreeItem(client_, nullptr, 1);
    RecountTreeRows(client_, 0);
}

// A string column of inline text (with its colour pair) in the owner's record, then a text column.
std::vector<TreeColumn> StringAndTextColumns(USHORT stringBytes, USHORT textBytes) {
    std::vector<TreeColumn> cols(2);
    cols[0].kind = TCK_STRING;
    cols[0].alignment = 1;
    cols[0].wantedWidth = 150;
    cols[0].dataLength = stringBytes;
    cols[0].flags = TCF_COLOURED | TCF_TREE | TCF_INDENT;
    cols[1].kind = TCK_TEXT;
    cols[1].alignment = 1;
    cols[1].wantedWidth = 50;
    cols[1].dataLength = textBytes;
    return cols;
}

TEST_F(TreeBuild, PooledStringColumnsStoreTheirTextAndKeepTheTemplate) {
    HWND tree = CreateTree(TREE_POOLED);
    std::vector<TreeColumn> cols = StringAndTextColumns(32, 8);  // 32: inline text of the owner's record
    SetColumns(tree, cols);
    TreeInfo *info = Info(tree);
    EXPECT_EQ(info->columns[0].inlineLength, 32);
    EXPECT_EQ(info->columns[0].dataLength, TREE_ADDRESS_SIZE + 2);
    BYTE record[40] = {};
    std::memset(record, 'x', 32);  // no terminator within the field: the copy stops inside it
    record[30] = 17;
    record[31] = 18;
    std::memcpy(record + 32, "col2", 5);
    TreeItem *row = AddTreeItem(record, 0, 0, tree);
    ASSERT_NE(row->data, nullptr);
    std::string text = TreeRowGetAddress(row->data);
    EXPECT_EQ(text, std::string(29, 'x'));
    EXPECT_EQ(row->data[TREE_ADDRESS_SIZE], 17);
    EXPECT_EQ(row->data[TREE_ADDRESS_SIZE + 1], 18);
    EXPECT_STREQ((const char *)row->data + TREE_ADDRESS_SIZE + 2, "col2");
    // The owner applies its own descriptors again: the pooled layout stays.
    SetColumns(tree, cols);
    EXPECT_EQ(info->columns[0].dataLength, TREE_ADDRESS_SIZE + 2);
    EXPECT_EQ(info->columns[0].inlineLength, 32);
}

TEST_F(TreeBuild, PooledRowsOverManyBlocksKeepTheirRecordsAndARebuildTakesNoMoreMemory) {
    HWND tree = CreateTree(TREE_POOLED);
    SetColumns(tree, StringAndTextColumns(40, 12));
    TreeInfo *info = Info(tree);
    const int kRows = 6000;
    auto textOf = [](int i) { return std::string((size_t)(i % 38), (char)('a' + i % 26)); };
    auto build = [&] {
        std::vector<TreeItem *> rows;
        for (int i = 0; i < kRows; ++i) {
            BYTE record[52] = {};
            const std::string text = textOf(i);
            std::memcpy(record, text.data(), text.size());
            record[38] = (BYTE)(i % 7);
            record[39] = (BYTE)(i % 5);
            std::snprintf((char *)record + 40, 12, "%d", i);
            // Every fourth row opens a range of three rows; a record-less row now and then.
            rows.push_back(i % 97 == 0 ? AddTreeItem(nullptr, i, 0, tree) : AddTreeItem(record, i, 0, tree));
            if (i % 4 == 0) BeginTreeChildren(tree);
            if (i % 4 == 3) EndTreeChildren(tree);
        }
        CloseTreeView(tree);
        return rows;
    };
    auto check = [&](const std::vector<TreeItem *> &rows) {
        ASSERT_EQ(rows.size(), (size_t)kRows);
        for (int i = 0; i < kRows; ++i) {
            const TreeItem *row = rows[(size_t)i];
            ASSERT_NE(row, nullptr);
            ASSERT_NE(row->data, nullptr) << i;
            EXPECT_EQ(row->user1, i);
            const bool blank = i % 97 == 0;
            EXPECT_EQ(std::string(TreeRowGetAddress(row->data)), blank ? "" : textOf(i)) << i;
            EXPECT_EQ(row->data[TREE_ADDRESS_SIZE], blank ? 0 : i % 7) << i;
            EXPECT_EQ(row->data[TREE_ADDRESS_SIZE + 1], blank ? 0 : i % 5) << i;
            EXPECT_EQ(std::string((const char *)row->data + TREE_ADDRESS_SIZE + 2), blank ? "" : std::to_string(i));
        }
    };
    check(build());
    const ULONG held = info->store.held;
    EXPECT_GT(held, 64u * 1024u);  // the rows took several blocks
    for (int again = 0; again < 2; ++again) {
        WinSendMsg(tree, CTM_CLEAR, nullptr, nullptr);
        check(build());
        EXPECT_EQ(info->store.held, held);  // the blocks the first rows took are used again
    }
    EXPECT_EQ(info->rowCount, (ULONG)(kRows / 4));
}

}  // namespace

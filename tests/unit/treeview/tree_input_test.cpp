// Input, selection and scrolling: clicks with Ctrl, Shift and Alt, expand boxes, double clicks,
// the cursor keys and the keys posted to the owner (type-ahead is the owner's), auto-scroll
// intervals while a selection is dragged, scroll units for very long trees, selecting every row
// of a large tree, and the start of a drag.
#include "support/treetest.h"

#include <functional>

using namespace treetest;

namespace {

// Fixture for the input tests. Pointer and key messages go straight to a tree, and the checks read
// its TreeInfo, row flags and the notes recorded for the owner.
class TreeInput : public TreeTest {
  protected:
    // A flat list of n rows r0 .. r(n-1).
    HWND FlatTree(int n, LONG cy = 200, LONG storage = TREE_HEAP) {
        // Only the height varies between callers; a low tree, such as the 100 used for
        // auto-scroll, shows fewer rows than it holds.
        HWND tree = CreateTree(storage, 16, WS_VISIBLE, 10, 30, 360, cy);
        SetColumns(tree, RowColumns());
        // Each row gets its index as user1, so items[i], the name "r<i>" and user1 agree. The
        // vector is appended to and not cleared, so this holds for one FlatTree call per test.
        for (int i = 0; i < n; ++i) items.push_back(Add(tree, ("r" + std::to_string(i)).c_str(), i));
        return tree;
    }
    // Names come back in the order the rows were selected, which need not be the order on screen:
    // a range extended upwards from r4 reads r4, r3, r1, r0.
    std::vector<std::string> Selected(HWND tree) {
        std::vector<std::string> out;
        TreeInfo *info = Info(tree);
        for (LONG i = 0; i < info->selectionCount; ++i) out.push_back(NameOf(info->selection[i]));
        return out;
    }
    std::vector<TreeItem *> items;
};

// The clicks build on each other: each expected list depends on the selection and anchor left by
// the click before, so steps cannot be reordered or dropped alone.
TEST_F(TreeInput, ClicksSelectByTheModifierRules) {
    HWND tree = FlatTree(6);
    TreeInfo *info = Info(tree);
    Click(tree, 50, RowY(tree, 1));
    EXPECT_EQ(Selected(tree), (std::vector<std::string>{"r1"}));
    EXPECT_EQ(info->cursor, items[1]);
    Click(tree, 50, RowY(tree, 3), KC_CTRL);
    EXPECT_EQ(Selected(tree), (std::vector<std::string>{"r1", "r3"}));
    Click(tree, 50, RowY(tree, 1), KC_CTRL | KC_SHIFT);  // Ctrl wins: r1 leaves the selection
    EXPECT_EQ(Selected(tree), (std::vector<std::string>{"r3"}));
    Click(tree, 50, RowY(tree, 5), KC_SHIFT);  // from the anchor r3 down to r5
    EXPECT_EQ(Selected(tree), (std::vector<std::string>{"r3", "r4", "r5"}));
    Click(tree, 50, RowY(tree, 0), KC_ALT);  // the cursor moves, the selection stays
    EXPECT_EQ(Selected(tree), (std::vector<std::string>{"r3", "r4", "r5"}));
    EXPECT_EQ(info->cursor, items[0]);
    EXPECT_TRUE(items[0]->flags & TIF_CURSOR);
    EXPECT_FALSE(items[5]->flags & TIF_CURSOR);
    // CTN_SELECT is posted, not sent, so the notes arrive only once the queue is pumped. Five
    // clicks give five notes, and the Alt click counts although it leaves the selection as it was.
    Pump();
    EXPECT_EQ(NotesOf(CTN_SELECT).size(), 5u);
    for (const Note &n : NotesOf(CTN_SELECT)) EXPECT_FALSE(n.sent);
}

TEST_F(TreeInput, OnlyAPlainPressTracksAndDraggingExtendsFromTheAnchor) {
    HWND tree = FlatTree(6);
    TreeInfo *info = Info(tree);
    // A press with Ctrl changes the selection but must not start tracking, or the next pointer
    // move would replace the picked rows with a range.
    WinSendMsg(tree, WM_BUTTON1DOWN, MPFROM2SHORT(50, RowY(tree, 1)), MPFROM2SHORT(0, KC_CTRL));
    EXPECT_EQ(info->tracking, 0);
    WinSendMsg(tree, WM_BUTTON1UP, MPFROM2SHORT(50, RowY(tree, 1)), MPFROM2SHORT(0, KC_CTRL));
    // The plain press makes r1 the anchor for both moves below.
    WinSendMsg(tree, WM_BUTTON1DOWN, MPFROM2SHORT(50, RowY(tree, 1)), MPFROM2SHORT(0, 0));
    EXPECT_EQ(info->tracking, 1);
    WinSendMsg(tree, WM_MOUSEMOVE, MPFROM2SHORT(50, RowY(tree, 4)), MPFROM2SHORT(0, 0));
    EXPECT_EQ(Selected(tree), (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
    // Moving back up shrinks the range: it is worked out again from the anchor r1 to the row under
    // the pointer, so r3 and r4 drop out.
    WinSendMsg(tree, WM_MOUSEMOVE, MPFROM2SHORT(50, RowY(tree, 2)), MPFROM2SHORT(0, 0));
    EXPECT_EQ(Selected(tree), (std::vector<std::string>{"r1", "r2"}));
    WinSendMsg(tree, WM_BUTTON1UP, MPFROM2SHORT(50, RowY(tree, 2)), MPFROM2SHORT(0, 0));
    EXPECT_EQ(info->tracking, 0);
}

TEST_F(TreeInput, ExpandBoxesToggleWithoutSelectingAndDoubleClickExpandsTheSubtree) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    TreeItem *a = Add(tree, "A");
    BeginTreeChildren(tree);
    TreeItem *b = Add(tree, "B");
    BeginTreeChildren(tree);
    Add(tree, "C");
    CloseTreeView(tree);
    Add(tree, "D");
    TreeInfo *info = Info(tree);
    // The two tens cancel, leaving x = level * indent.
    LONG box = a->level * info->indent - 10 + 10;  // inside the 20-pixel band of a level-1 row
    // Pumping before clearing delivers what building the tree has posted; otherwise those notes
    // could turn up later and spoil the counts at the end.
    Pump();
    ClearNotes();
    Click(tree, box, RowY(tree, 0));
    EXPECT_TRUE(a->flags & TIF_EXPANDED);
    EXPECT_EQ(info->selectionCount, 0);
    EXPECT_EQ(info->cursor, nullptr);
    Click(tree, box, RowY(tree, 0));
    EXPECT_FALSE(a->flags & TIF_EXPANDED);
    // A is collapsed again at this point, so both flags checked next come from this one double
    // click.
    WinSendMsg(tree, WM_BUTTON1DBLCLK, MPFROM2SHORT(box, RowY(tree, 0)), MPFROM2SHORT(0, 0));
    EXPECT_TRUE(a->flags & TIF_EXPANDED);
    EXPECT_TRUE(b->flags & TIF_EXPANDED);
    WinSendMsg(tree, WM_BUTTON1DBLCLK, MPFROM2SHORT(150, RowY(tree, 3)), MPFROM2SHORT(0, 0));
    Pump();
    EXPECT_TRUE(NotesOf(CTN_SELECT).empty());
    ASSERT_EQ(NotesOf(CTN_OPEN).size(), 1u);  // only the double click on D's text opens
}

TEST_F(TreeInput, CursorKeysSkipRowsThatCannotBeSelected) {
    HWND tree = FlatTree(6);
    TreeInfo *info = Info(tree);
    // The flag is set directly on one row in the middle and on the last one, to cover both passing
    // over a row and stopping short of the end.
    items[2]->flags |= TIF_NOSELECT;
    items[5]->flags |= TIF_NOSELECT;
    Key(tree, VK_DOWN);  // no selection and no cursor: the first selectable row
    EXPECT_EQ(info->cursor, items[0]);
    Key(tree, VK_DOWN);
    Key(tree, VK_DOWN);
    EXPECT_EQ(info->cursor, items[3]);
    EXPECT_EQ(info->cursorRow, 3);  // indexes still count the row passed over
    // End stops at r4 because r5, the last row, cannot be selected.
    Key(tree, VK_END);
    EXPECT_EQ(info->cursor, items[4]);
    Key(tree, VK_DOWN);  // the last selectable row: the cursor stays
    EXPECT_EQ(info->cursor, items[4]);
    Key(tree, VK_UP, 0, KC_CTRL);  // Ctrl moves the box only
    EXPECT_EQ(info->cursor, items[3]);
    EXPECT_EQ(Selected(tree), (std::vector<std::string>{"r4"}));
    EXPECT_FALSE(items[4]->flags & TIF_CURSOR);
    // The range starts at the anchor r4, not at r3 where Ctrl+Up left the cursor box. It runs
    // upwards from there and leaves out r2, hence the order r4, r3, r1, r0.
    Key(tree, VK_HOME, 0, KC_SHIFT);
    EXPECT_EQ(Selected(tree), (std::vector<std::string>{"r4", "r3", "r1", "r0"}));
    EXPECT_EQ(info->cursor, items[0]);
}

TEST_F(TreeInput, RightAndLeftMoveTheCursorToChildAndParentWithoutAGroupWindow) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    TreeItem *a = Add(tree, "A");
    BeginTreeChildren(tree);
    TreeItem *b = Add(tree, "B");
    Add(tree, "C");
    CloseTreeView(tree);
    Add(tree, "D");
    TreeInfo *info = Info(tree);
    // With no cursor yet, Down lands on the first row, which gives Right and Left a known start.
    Key(tree, VK_DOWN);
    ASSERT_EQ(info->cursor, a);
    Key(tree, VK_RIGHT);  // expands A and goes to its first child
    EXPECT_TRUE(a->flags & TIF_EXPANDED);
    EXPECT_EQ(info->cursor, b);
    EXPECT_TRUE(b->flags & TIF_CURSOR);
    Key(tree, VK_LEFT);  // back to the parent
    EXPECT_EQ(info->cursor, a);
    EXPECT_FALSE(b->flags & TIF_CURSOR);
}

// Four key messages are handed to the tree, and each one must reach the owner as a posted WM_CHAR
// in the same order.
TEST_F(TreeInput, KeysTheTreeDoesNotUseGoToTheOwner) {
    HWND tree = FlatTree(3);
    Key(tree, 0, 'r');       // a letter: the owner's type-ahead
    Key(tree, 0, '/');       // without Ctrl only posted
    Key(tree, VK_NEWLINE, 13);
    // A key release must not act as a press: Down would otherwise select r0 and the count below
    // would not be 0.
    Key(tree, VK_DOWN, 0, KC_KEYUP);
    EXPECT_EQ(Info(tree)->selectionCount, 0);
    Pump();
    auto chars = NotesOf(WM_CHAR);
    ASSERT_EQ(chars.size(), 4u);
    EXPECT_EQ(CHARMSG_CHR(chars[0].mp2), 'r');
    EXPECT_EQ(CHARMSG_CHR(chars[1].mp2), '/');
    EXPECT_EQ(CHARMSG_CHR(chars[2].mp2), 13);
    EXPECT_TRUE(CHARMSG_FS(chars[3].mp1) & KC_KEYUP);
    ASSERT_EQ(NotesOf(CTN_OPEN).size(), 1u);  // Enter also opens
    // With Ctrl the same character selects all three rows.
    Key(tree, 0, '/', KC_CTRL);
    EXPECT_EQ(Info(tree)->selectionCount, 3);
}

TEST_F(TreeInput, PlusMinusAndStarExpandAndCollapse) {
    HWND tree = CreateTree();
    SetColumns(tree, RowColumns());
    TreeItem *a = Add(tree, "A");
    BeginTreeChildren(tree);
    TreeItem *b = Add(tree, "B");
    BeginTreeChildren(tree);
    Add(tree, "C");
    CloseTreeView(tree);
    // The keys act on the cursor row, so the cursor has to be on A first.
    SetTreeCursor(tree, a, 0);
    // Plus opens one level only, so B stays collapsed; star further down opens B as well.
    Key(tree, 0, '+');
    EXPECT_TRUE(a->flags & TIF_EXPANDED);
    EXPECT_FALSE(b->flags & TIF_EXPANDED);
    Key(tree, 0, '-');
    EXPECT_FALSE(a->flags & TIF_EXPANDED);
    Key(tree, 0, '*');
    EXPECT_TRUE(b->flags & TIF_EXPANDED);
    // With Ctrl, minus collapses the levels below too. rowCount counts shown rows, so it falls to
    // 1 although B and C still exist.
    Key(tree, 0, '-', KC_CTRL);
    EXPECT_FALSE(a->flags & TIF_EXPANDED);
    EXPECT_FALSE(b->flags & TIF_EXPANDED);
    EXPECT_EQ(Info(tree)->rowCount, 1u);
}

// Expanding shows rows and selects none of them, whichever way it is asked for: a following
// command on the selection acts on what was selected before.
TEST_F(TreeInput, ExpandingNeverChangesTheSelection) {
    // Every way of expanding runs on a fresh tree, so no case starts with rows another one has
    // already opened.
    struct Case {
        const char *how;
        std::function<void(HWND, TreeItem *)> expand;
    } cases[] = {
        {"plus", [this](HWND tree, TreeItem *) { Key(tree, 0, '+'); }},
        {"star", [this](HWND tree, TreeItem *) { Key(tree, 0, '*'); }},
        {"ctrl star", [this](HWND tree, TreeItem *) { Key(tree, 0, '*', KC_CTRL); }},
        {"call", [](HWND tree, TreeItem *a) { ExpandTreeItem(tree, nullptr, a, 0); }},
        {"call without repaint", [](HWND tree, TreeItem *a) { ExpandTreeItem(tree, nullptr, a, 3); }},
    };
    for (const Case &c : cases) {
        HWND tree = CreateTree();
        SetColumns(tree, RowColumns());
        TreeItem *a = Add(tree, "A");
        BeginTreeChildren(tree);
        Add(tree, "B");
        BeginTreeChildren(tree);
        Add(tree, "C");
        CloseTreeView(tree);
        CloseTreeView(tree);
        Add(tree, "D");
        SetTreeCursor(tree, a, 0);
        c.expand(tree, a);
        EXPECT_TRUE(a->flags & TIF_EXPANDED) << c.how;
        EXPECT_EQ(Selected(tree), (std::vector<std::string>{"A"})) << c.how;
        // Opening A alone shows A, B and D, which makes 3; the ways that open B too also show C,
        // so the count is a lower bound.
        EXPECT_GE(Info(tree)->rowCount, 3u) << c.how;
        WinDestroyWindow(tree);
    }
}

// The interval is 100 divided by one plus the whole rows between pointer and window edge, so
// scrolling speeds up with distance. Window y grows upwards: negative values are below the tree,
// values over cy above it.
TEST_F(TreeInput, AutoScrollIntervalsFollowTheDistanceFromTheWindow) {
    HWND tree = FlatTree(40, 100);
    TreeInfo *info = Info(tree);
    const LONG h = info->rowHeight;
    struct Case {
        LONG y;
        LONG interval;
    } cases[] = {
        {-(7 * h) / 2, 25},             // three and a half rows below: 100 / (1 + 3)
        {-h / 2, 100},                  // half a row below
        {info->cy + (5 * h) / 2, 33},   // two and a half rows above: 100 / (2 + 1)
    };
    // Each case needs its own press, because releasing the button ends the tracking and sets the
    // interval back to -1, meaning no auto-scroll.
    for (const Case &c : cases) {
        WinSendMsg(tree, WM_BUTTON1DOWN, MPFROM2SHORT(50, RowY(tree, 1)), MPFROM2SHORT(0, 0));
        WinSendMsg(tree, WM_MOUSEMOVE, MPFROM2SHORT(50, c.y), MPFROM2SHORT(0, 0));
        EXPECT_EQ(info->autoScrollInterval, c.interval) << "y " << c.y;
        WinSendMsg(tree, WM_BUTTON1UP, MPFROM2SHORT(50, c.y), MPFROM2SHORT(0, 0));
        EXPECT_EQ(info->autoScrollInterval, -1);
    }
    // The timer scrolls one row each time and extends the selection to the last row shown.
    WinSendMsg(tree, WM_BUTTON1DOWN, MPFROM2SHORT(50, RowY(tree, 0)), MPFROM2SHORT(0, 0));
    WinSendMsg(tree, WM_MOUSEMOVE, MPFROM2SHORT(50, -h), MPFROM2SHORT(0, 0));
    // Read after the move, so that the difference checked below comes from the two timer messages
    // alone.
    ULONG top = info->topRow;
    // The timer message is sent by hand, which makes the number of scroll steps exact instead of
    // dependent on elapsed time.
    WinSendMsg(tree, WM_TIMER, MPFROMSHORT(1), nullptr);
    WinSendMsg(tree, WM_TIMER, MPFROMSHORT(1), nullptr);
    EXPECT_EQ(info->topRow, top + 2);
    // The last row shown is topRow + page - 1: with a page of 6 and topRow 2 that is row 7. The
    // anchor r0 stays first in the selection even after it has scrolled out of view.
    EXPECT_GE(info->cursorRow, (LONG)(info->topRow + TreePageRowsForTest(info) - 1));
    EXPECT_EQ(info->selection[0], items[0]);
    WinSendMsg(tree, WM_BUTTON1UP, MPFROM2SHORT(50, -h), MPFROM2SHORT(0, 0));
}

// Scroll-bar messages the tree posts to its vertical scroll bar.
std::vector<std::pair<ULONG, std::pair<MPARAM, MPARAM>>> g_bar;
// The scroll bar's own window procedure, kept so that BarSpy can pass messages on and the test can
// put it back.
PFNWP g_barProc = nullptr;
// Records the scroll-bar messages and still forwards everything, so the bar behaves as it would
// without the spy.
MRESULT BarSpy(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg >= 0x01a0 && msg <= 0x01a6) g_bar.push_back({msg, {mp1, mp2}});
    return g_barProc(hwnd, msg, mp1, mp2);
}

TEST_F(TreeInput, LongTreesScrollInUnitsThatFitSixteenBits) {
    HWND tree = CreateTree(TREE_POOLED, 16, WS_VISIBLE, 10, 30, 360, 200);
    SetColumns(tree, RowColumns());
    TreeInfo *info = Info(tree);
    g_bar.clear();
    g_barProc = WinSubclassWindow(info->hwndVScroll, BarSpy);
    // All rows share one text; user1, set to the row's index, is what tells them apart.
    names_.emplace_back("row");
    Row r = MakeRow(names_.back().c_str());
    for (int i = 0; i < 70000; ++i) AddTreeItem(&r, i, 0, tree);
    UpdateTreeScrollBars(tree);
    Pump();
    EXPECT_EQ(info->rowsPerUnit, 3u);  // 70000 / 32000 + 1
    ASSERT_FALSE(g_bar.empty());
    // The last SBM_SETSCROLLBAR: range 0 .. (rows - page) / 3.
    MPARAM range = nullptr;
    // There is no early exit, so a later message overwrites an earlier one and the range sent last
    // remains. It sits in mp2 as two 16-bit halves, first and last position.
    for (auto &m : g_bar)
        if (m.first == 0x01a0) range = m.second.second;
    EXPECT_EQ(SHORT1FROMMP(range), 0);
    // With a page of 10 rows this would be 69990 / 3 = 23330, which fits a signed 16-bit value
    // where 70000 would not.
    EXPECT_EQ(SHORT2FROMMP(range), (70000 - TreePageRowsForTest(info)) / 3);
    // The slider reports units, not rows: position 20000 times 3 rows per unit gives top row
    // 60000.
    WinSendMsg(tree, WM_VSCROLL, MPFROMSHORT(0), MPFROM2SHORT(20000, 6));  // slider position
    EXPECT_EQ(info->topRow, 60000u);
    EXPECT_EQ(NameOf(info->top), "row");
    EXPECT_EQ(info->top->user1, 60000);
    // A line step moves by one row, not by one unit of three, so rows between slider positions can
    // still be reached.
    WinSendMsg(tree, WM_VSCROLL, MPFROMSHORT(0), MPFROM2SHORT(0, 2));  // line down
    EXPECT_EQ(info->topRow, 60001u);
    WinSubclassWindow(info->hwndVScroll, g_barProc);
}

// Row 100 becomes a parent and rows 101 to 200 its children, since the level is closed only after
// row 200 has been added. The parent is never expanded.
TEST_F(TreeInput, SelectAllGrowsTheSelectionBeyondItsCapacity) {
    HWND tree = CreateTree(TREE_POOLED, 10);
    SetColumns(tree, RowColumns());
    names_.emplace_back("row");
    Row r = MakeRow(names_.back().c_str());
    TreeItem *parent = nullptr;
    for (int i = 0; i < 60000; ++i) {
        TreeItem *item = AddTreeItem(&r, i, 0, tree);
        if (i == 100) {
            parent = item;
            BeginTreeChildren(tree);
        }
        if (i == 200) EndTreeChildren(tree);
    }
    SelectAllTreeItems(tree);
    TreeInfo *info = Info(tree);
    ASSERT_EQ(info->selectionCount, 60000);  // rows inside the collapsed range too
    EXPECT_FALSE(parent->flags & TIF_EXPANDED);
    EXPECT_EQ(info->cursor->user1, 59999);
    // The selection follows tree order through the collapsed children: index 101 is the first
    // child, directly after its parent at index 100.
    EXPECT_EQ(info->selection[101]->user1, 101);
}

TEST_F(TreeInput, ContextMenuStoresTheRowAndPostsPositionAndTree) {
    HWND tree = FlatTree(3);
    WinSendMsg(tree, WM_CONTEXTMENU, MPFROM2SHORT(40, RowY(tree, 2)), MPFROM2SHORT(0, 0));
    WinSendMsg(tree, WM_CONTEXTMENU, MPFROM2SHORT(40, RowY(tree, 9)), MPFROM2SHORT(0, 0));  // empty space
    EXPECT_EQ(Info(tree)->context, items[2]);
    Pump();
    auto menus = NotesOf(CTN_CONTEXTMENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(SHORT1FROMMP(menus[0].mp1), 40);
    EXPECT_EQ(ULONGFROMMP(menus[0].mp2), tree);
}

TEST_F(TreeInput, BeginDragIsSentWithTheSelectedRowsOrTheRowAlone) {
    HWND tree = FlatTree(5);
    HWND single = CreateTree(TREE_HEAP, 16, WS_VISIBLE | CTS_SINGLEDRAG, 10, 30, 360, 200);
    SetColumns(single, RowColumns());
    TreeItem *s0 = Add(single, "s0");
    TreeItem *s1 = Add(single, "s1");
    // The hook below captures nothing, so it can reach this list only because it is static. It
    // therefore outlives a run of the test and has to be cleared first.
    static std::vector<std::vector<TREEVALUE>> dragged;
    dragged.clear();
    // Copies the user1 values during the call, so the checks do not depend on the list afterwards.
    g_beginDragHook = [](HWND, const TreeItemList *list) {
        std::vector<TREEVALUE> v;
        for (ULONG i = 0; i < list->count; ++i) v.push_back(list->items[i]->user1);
        dragged.push_back(v);
    };
    SetTreeCursor(tree, items[1], 1);
    AddTreeSelection(tree, items[3], 3);
    WinSendMsg(tree, WM_BEGINDRAG, MPFROM2SHORT(50, RowY(tree, 3)), nullptr);   // a selected row: all of them
    WinSendMsg(tree, WM_BEGINDRAG, MPFROM2SHORT(50, RowY(tree, 4)), nullptr);   // an unselected row: alone
    SetTreeCursor(single, s0, 0);
    AddTreeSelection(single, s1, 1);
    // Both rows are selected and the drag starts on one of them, yet CTS_SINGLEDRAG limits the
    // list to a single row.
    WinSendMsg(single, WM_BEGINDRAG, MPFROM2SHORT(50, RowY(single, 1)), nullptr);
    ASSERT_EQ(dragged.size(), 3u);
    EXPECT_EQ(dragged[0], (std::vector<TREEVALUE>{1, 3}));
    EXPECT_EQ(dragged[1], (std::vector<TREEVALUE>{4}));
    EXPECT_EQ(dragged[2].size(), 1u);
    // CTN_BEGINDRAG is sent, so the hook has run by the time WinSendMsg returns and no Pump is
    // needed.
    auto begins = NotesOf(CTN_BEGINDRAG);
    ASSERT_EQ(begins.size(), 3u);
    EXPECT_TRUE(begins[0].sent);
}

TEST_F(TreeInput, DisabledDisplayIgnoresThePointerButServesKeys) {
    HWND tree = FlatTree(3);
    WinSendMsg(tree, CTM_ENABLEDISPLAY, MPFROMSHORT(0), nullptr);
    Click(tree, 50, RowY(tree, 1));
    EXPECT_EQ(Info(tree)->selectionCount, 0);
    // Down reaches r0 only if there is no cursor yet, so this also shows that the ignored click
    // did not put one on r1.
    Key(tree, VK_DOWN);
    EXPECT_EQ(Info(tree)->cursor, items[0]);
}

}  // namespace

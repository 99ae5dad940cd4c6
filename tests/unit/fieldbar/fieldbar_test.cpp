// The field bar: the fit of column widths to the tree's width (wanted widths, hidden columns,
// columns pushed past the edge), saved layouts byte for byte, clicks on sortable headers and
// sizing a column by dragging its separator.
#include "support/treetest.h"
#include "profile/layouts.h"
#include "support/tempdir.h"

using namespace treetest;

namespace {

// Checks how a tree's header bar shares out the tree's width among its columns, and what changes
// that share: a drag, a loaded layout, a restored profile. The tests make real trees 400 wide,
// hand them columns built by Columns and read the fitted result back through Widths. A visible
// column that fits keeps its wanted width, one pixel goes to the separator after it, and the last
// visible column takes what is left. Mouse messages are sent straight to the bar's window, and the
// notes they cause are read after Pump.
class FieldBar : public TreeTest {
  protected:
    std::vector<TreeColumn> Columns(std::initializer_list<std::pair<SHORT, USHORT>> wanted) {
        std::vector<TreeColumn> cols;
        int i = 0;
        for (auto [w, flags] : wanted) {
            TreeColumn c{};
            c.kind = TCK_TEXT;
            c.alignment = 1;
            c.wantedWidth = w;
            c.dataLength = 8;
            c.flags = flags;
            // Numbering starts at 0 in each call, so a caller that builds its columns one call at
            // a time gets "Column 0" for all of them.
            snprintf(c.title, sizeof c.title, "Column %d", i++);
            cols.push_back(c);
        }
        return cols;
    }
    // The fitted widths, not the wanted ones. Hidden and pushed-off columns keep their place in
    // the result as 0.
    std::vector<SHORT> Widths(HWND tree) {
        std::vector<SHORT> out;
        for (LONG i = 0; i < Info(tree)->columnCount; ++i) out.push_back(Info(tree)->columns[i].width);
        return out;
    }
};

TEST_F(FieldBar, FitDerivesWidthsFromWantedWidthsAndTheTreeWidth) {
    // With a tree 400 wide, wanted 100 and 50 give 100 and 400 - 100 - 1 = 299; the 50 is not kept
    // because the last visible column stretches. Wanted 300 and 300 leave 400 - 300 - 1 = 99 for
    // the second.
    struct Case {
        std::vector<std::pair<SHORT, USHORT>> wanted;
        std::vector<SHORT> widths;
    } cases[] = {
        {{{100, 0}, {50, 0}}, {100, 299}},                        // the last column stretches
        {{{300, 0}, {300, 0}}, {300, 99}},                        // the edge cuts the second
        {{{300, 0}, {300, 0}, {80, 0}}, {300, 99, 0}},            // and pushes the third off
        {{{100, 0}, {50, 0}, {70, TCF_HIDDEN}}, {100, 299, 0}},   // a hidden last column
        {{{120, TCF_HIDDEN}, {60, TCF_HIDDEN}}, {0, 0}},           // nothing to stretch
    };
    for (const Case &c : cases) {
        // A new tree for each case, so no width fitted for the case before can carry over.
        HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 0, 30, 400, 100);
        std::vector<TreeColumn> cols;
        for (auto w : c.wanted) {
            auto one = Columns({w});
            cols.push_back(one[0]);
        }
        SetColumns(tree, cols);
        EXPECT_EQ(Widths(tree), c.widths);
        WinDestroyWindow(tree);
    }
}

TEST_F(FieldBar, FitWithoutATreeDoesNothing) {
    // The bar's parent and owner are the plain client window, so there is no tree to take a width
    // from. The fit then answers 0, as it does for a null handle.
    HWND bar = WinCreateWindow(client_, FIELDBAR_CLASS, "", WS_VISIBLE, 0, 0, 100, 20, client_, HWND_TOP, 0, nullptr,
                               nullptr);
    EXPECT_EQ(FitFieldBarColumns(bar), 0u);
    EXPECT_EQ(FitFieldBarColumns(NULLHANDLE), 0u);
}

TEST_F(FieldBar, SavedLayoutsKeepTheirBytesAndApplyOnlyWhenValid) {
    HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 0, 30, 400, 100);
    // The negative wanted width makes the byte checks below cover a signed value: -3 is 0xFFFD,
    // stored as FD FF.
    auto cols = Columns({{150, TCF_SIZABLE | TCF_SORTABLE}, {-3, TCF_HSCROLL}});
    strcpy(cols[1].title, "Subject");
    SetColumns(tree, cols);
    TreeColumnLayout layout{};
    QueryTreeColumns(tree, &layout);
    EXPECT_EQ(layout.valid, 1);
    std::vector<BYTE> bytes(TREE_LAYOUT_STORED_SIZE);
    TreeColumnLayoutToBytes(&layout, bytes.data());
    // The column records start after a 4-byte head and follow each other at a fixed stored size.
    // Fields are put together byte by byte, so the checks do not depend on how the struct lies in
    // memory.
    const BYTE *c0 = bytes.data() + 4, *c1 = c0 + TREE_COLUMN_STORED_SIZE;
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(c0[0], TCK_TEXT);
    EXPECT_EQ(c0[1], 1);
    EXPECT_EQ(c0[2] | c0[3] << 8, 150);            // width
    EXPECT_EQ(c0[4] | c0[5] << 8, 150);            // wanted width
    EXPECT_EQ(c0[6] | c0[7] << 8, 8);              // data length
    EXPECT_EQ(c0[10] | c0[11] << 8, TCF_SIZABLE | TCF_SORTABLE);
    EXPECT_STREQ((const char *)c0 + 12, "Column 0");
    EXPECT_EQ(c1[4], 0xFD);  // -3 little-endian
    EXPECT_EQ(c1[5], 0xFF);
    EXPECT_EQ(c1[2] | c1[3] << 8, 400 - 150 - 1);
    EXPECT_STREQ((const char *)c1 + 12, "Subject");
    // The cast keeps the top byte from being shifted into the sign bit of an int.
    ULONG bar = c1[92] | c1[93] << 8 | c1[94] << 16 | (ULONG)c1[95] << 24;
    EXPECT_EQ(bar, Info(tree)->columns[1].hwndScroll);  // written as 4 bytes ...
    TreeColumnLayout back{};
    TreeColumnLayoutFromBytes(bytes.data(), &back);
    EXPECT_EQ(back.columns[1].hwndScroll, 0u);  // ... and never trusted on load
    EXPECT_EQ(back.columns[0].wantedWidth, 150);

    // The new width goes in while the layout is marked invalid, so the tree must stay at 150 and
    // 249. The same layout marked valid gives 90 and 400 - 90 - 1 = 309.
    back.columns[0].wantedWidth = 90;
    back.valid = 0;
    SetTreeColumnWidths(tree, &back);
    EXPECT_EQ(Widths(tree), (std::vector<SHORT>{150, 249}));
    back.valid = 1;
    SetTreeColumnWidths(tree, &back);
    EXPECT_EQ(Widths(tree), (std::vector<SHORT>{90, 309}));
}

TEST_F(FieldBar, SortableHeadersReportTheirClickWhereverTheButtonIsReleased) {
    HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 0, 30, 400, 100);
    SetColumns(tree, Columns({{100, 0}, {150, TCF_SORTABLE}, {80, TCF_SORTABLE}}));
    HWND bar = Info(tree)->hwndFieldBar;
    // Column 0 is not sortable: no pressed state, nothing reported.
    WinSendMsg(bar, WM_BUTTON1DOWN, MPFROM2SHORT(50, 10), nullptr);
    EXPECT_FALSE(Info(tree)->columns[0].flags & TCF_PRESSED);
    WinSendMsg(bar, WM_BUTTON1UP, MPFROM2SHORT(50, 10), nullptr);
    // Column 1, right of a column that cannot be sized: hit exactly where it is drawn.
    WinSendMsg(bar, WM_BUTTON1DOWN, MPFROM2SHORT(101, 10), nullptr);
    // Column 0 covers x 0 to 99 and its separator x 100, so the press at 101 is on the first pixel
    // of column 1.
    EXPECT_TRUE(Info(tree)->columns[1].flags & TCF_PRESSED);
    // Column 2 begins at 100 + 1 + 150 + 1 = 252, so 390 lies on it, and it is sortable too. The
    // note must still name column 1, where the button went down.
    WinSendMsg(bar, WM_BUTTON1UP, MPFROM2SHORT(390, 10), nullptr);  // released elsewhere
    EXPECT_FALSE(Info(tree)->columns[1].flags & TCF_PRESSED);
    Pump();
    auto clicks = NotesOf(FBN_HEADERCLICK);
    // One note in total also proves that the clicks on column 0 reported nothing.
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(LONGFROMMP(clicks[0].mp1), 1);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), tree);
}

TEST_F(FieldBar, DraggingASeparatorSetsTheWantedWidthWithinLimits) {
    HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 0, 30, 400, 100);
    SetColumns(tree, Columns({{100, TCF_SIZABLE}, {150, TCF_SIZABLE}, {80, 0}}));
    HWND bar = Info(tree)->hwndFieldBar;
    struct Case {
        LONG to;
        SHORT wanted;
    } cases[] = {{160, 160}, {2, 5}, {1000, 395}};  // at least 5 wide, at most to the tree's edge - 5
    for (const Case &c : cases) {
        // Read again for each drag because the one before moved the separator. Column 0 starts at
        // x 0, so its width is also the separator's x.
        LONG edge = Info(tree)->columns[0].width;
        WinSendMsg(bar, WM_BUTTON1DOWN, MPFROM2SHORT(edge, 10), nullptr);
        WinSendMsg(bar, WM_MOUSEMOVE, MPFROM2SHORT(c.to, 10), nullptr);
        WinSendMsg(bar, WM_BUTTON1UP, MPFROM2SHORT(c.to, 10), nullptr);
        EXPECT_EQ(Info(tree)->columns[0].wantedWidth, c.wanted) << "to " << c.to;
    }
    // Pressed on the separator and released without moving: nothing changes.
    LONG edge = Info(tree)->columns[0].width;
    WinSendMsg(bar, WM_BUTTON1DOWN, MPFROM2SHORT(edge, 10), nullptr);
    WinSendMsg(bar, WM_BUTTON1UP, MPFROM2SHORT(edge, 10), nullptr);
    EXPECT_EQ(Info(tree)->columns[0].wantedWidth, 395);
    Pump();
    auto sized = NotesOf(FBN_COLUMNSIZED);
    // One note for each of the three drags; the press without a move adds none.
    ASSERT_EQ(sized.size(), 3u);
    EXPECT_EQ(ULONGFROMMP(sized[0].mp1), tree);
}

}  // namespace

TEST_F(FieldBar, GroupWindowLayoutGoesThroughTheProfile) {
    ScopedTempDir dir;
    HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 0, 30, 400, 100);
    SetColumns(tree, Columns({{150, TCF_SIZABLE}, {-3, TCF_HSCROLL}}));
    RestoreFieldSettings(tree); // nothing stored yet: the tree keeps its own layout
    EXPECT_EQ(Widths(tree), (std::vector<SHORT>{150, 249}));
    ASSERT_TRUE(SaveFieldSettings(tree));
    TreeColumnLayout layout{};
    QueryTreeColumns(tree, &layout);
    // The layout was just queried from the tree and so is marked valid, which lets the changed
    // width take effect: 60 and 400 - 60 - 1 = 339. The restore below then has a difference to
    // undo.
    layout.columns[0].wantedWidth = 60;
    SetTreeColumnWidths(tree, &layout);
    EXPECT_EQ(Widths(tree), (std::vector<SHORT>{60, 339}));
    ASSERT_TRUE(RestoreFieldSettings(tree));
    EXPECT_EQ(Widths(tree), (std::vector<SHORT>{150, 249}));
}

// Pictures of trees as an application shows them (a three-level tree with tree lines, bitmaps,
// coloured columns, a selected and a cursor row under its field bar; a flat list with sort
// marks), what painting draws for single rows, and a worker thread filling a tree while the
// main thread paints it.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "support/pictures.h"
#include "support/treetest.h"

using namespace treetest;

namespace {

// An n x n bitmap of 24 or 1 bits a pel (rows bottom up, each padded to 4 bytes).
HBITMAP SquareBitmap(int n, int bits, const std::vector<BYTE> &data) {
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    h.cx = (ULONG)n;
    h.cy = (ULONG)n;
    h.cPlanes = 1;
    h.cBitCount = (USHORT)bits;
    struct {
        BITMAPINFO2 info;
        RGB2 more;
    } t{};
    memcpy(&t.info, &h, sizeof h);
    t.more = RGB2{0xFF, 0xFF, 0xFF, 0};
    return GpiCreateBitmap(NULLHANDLE, &h, CBM_INIT, data.data(), &t.info);
}

// A 12 x 12 round mark in a colour, with its mask (1 = keep the screen).
std::pair<HBITMAP, HBITMAP> Dot(ULONG rgb) {
    const int n = 12;
    std::vector<BYTE> colour(n * 36, 0), mask(n * 4, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int dx = 2 * x - 11, dy = 2 * y - 11;
            bool in = dx * dx + dy * dy <= 100;
            BYTE *p = &colour[y * 36 + x * 3];
            bool shine = (dx + 4) * (dx + 4) + (dy - 4) * (dy - 4) <= 8;  // upper left (y runs up)
            ULONG v = in ? (shine ? 0xFFFFFF : rgb) : 0;
            p[0] = (BYTE)v, p[1] = (BYTE)(v >> 8), p[2] = (BYTE)(v >> 16);
            if (!in) mask[y * 4 + x / 8] |= (BYTE)(0x80 >> (x % 8));
        }
    return {SquareBitmap(n, 24, colour), SquareBitmap(n, 1, mask)};
}

class TreePaint : public TreeTest {
  protected:
    // The row of the pictures: name (tree column), a flag bitmap, a coloured state text.
    struct PictureRow {
        BYTE name[TREE_ADDRESS_SIZE + 4];
        BYTE flags[8];
        BYTE state[22];
    };
    std::vector<TreeColumn> PictureColumns() {
        std::vector<TreeColumn> c(3);
        c[0].kind = TCK_TEXT;
        c[0].alignment = 1;
        c[0].wantedWidth = 190;
        c[0].dataLength = TreePointerColumnLength(TCF_SUBSTRING | TCF_COLOURED);
        c[0].flags = TCF_SIZABLE | TCF_TREE | TCF_SEPARATOR | TCF_INDENT | TCF_COLOURED | TCF_POINTER |
                     TCF_SUBSTRING | TCF_SORTABLE;
        strcpy(c[0].title, "Newsgroup");
        c[1].kind = TCK_BITMAPS;
        c[1].alignment = 1;
        c[1].wantedWidth = 34;
        c[1].dataLength = TreeBitmapColumnLength(1);
        c[1].flags = TCF_SIZABLE | TCF_SEPARATOR;
        strcpy(c[1].title, "");
        c[2].kind = TCK_TEXT;
        c[2].alignment = 1;
        c[2].wantedWidth = 80;
        c[2].dataLength = TreeInlineColumnLength(20, TCF_COLOURED);
        c[2].flags = TCF_SIZABLE | TCF_COLOURED | TCF_SORTABLE;
        strcpy(c[2].title, "Articles");
        return c;
    }
    TreeItem *AddPictureRow(HWND tree, const char *name, HBITMAP dot, HBITMAP mask, const char *state,
                            signed char colour) {
        names_.emplace_back(name);
        PictureRow r{};
        TreeRowPutAddress(r.name, names_.back().c_str());
        TreeRowPutSubstring(r.name, sizeof r.name, 0, 255);
        TreeRowPutColours(r.name, sizeof r.name, -1, -2);
        TreeRowPutBitmapPair(r.flags, 0, dot, mask);
        strncpy((char *)r.state, state, 19);
        TreeRowPutColours(r.state, sizeof r.state, colour, -2);
        return AddTreeItem(&r, 0, 0, tree);
    }
    HWND PictureTree(LONG storage) {
        RECTL rc;
        WinQueryWindowRect(client_, &rc);
        LONG sb = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
        TreeCreateData cd{};
        cd.storage = storage;
        cd.capacity = 64;
        cd.colours[0] = TreeColourPair{17, 0xA01010};
        cd.colours[1] = TreeColourPair{18, 0x1050B0};
        cd.colourCount = 2;
        HWND tree = CreateTree(storage, 64, WS_VISIBLE, 0, 0, rc.xRight - sb, rc.yTop - TREE_FIELDBAR_HEIGHT, &cd);
        WinSendMsg(tree, CTM_SETBACKCOLOR, MPFROMLONG(0xFFFFFF), nullptr);
        WinSendMsg(tree, CTM_SETLINECOLOR, MPFROMLONG(0x3A6EA5), nullptr);
        SetColumns(tree, PictureColumns());
        return tree;
    }
};

TEST_F(TreePaint, ThreeLevelTreeWithFieldBar) {
    HWND tree = PictureTree(TREE_POOLED);
    auto green = Dot(0x30A030), red = Dot(0xC03030), grey = Dot(0x909090);
    TreeItem *books = AddPictureRow(tree, "Books", grey.first, grey.second, "", -1);
    BeginTreeChildren(tree);
    TreeItem *comp = AddPictureRow(tree, "Computing", grey.first, grey.second, "", -1);
    BeginTreeChildren(tree);
    AddPictureRow(tree, "comp.lang.c++", green.first, green.second, "128 new", 17);
    TreeItem *sel = AddPictureRow(tree, "comp.os.os2.apps", green.first, green.second, "42 new", 17);
    AddPictureRow(tree, "comp.os.linux.misc", red.first, red.second, "locked", 18);
    EndTreeChildren(tree);
    TreeItem *rec = AddPictureRow(tree, "Recreation", grey.first, grey.second, "", -1);
    BeginTreeChildren(tree);
    AddPictureRow(tree, "rec.arts.books", green.first, green.second, "7 new", 17);
    EndTreeChildren(tree);
    AddPictureRow(tree, "news.answers", red.first, red.second, "3210", -1);
    EndTreeChildren(tree);
    TreeItem *local = AddPictureRow(tree, "Local groups", grey.first, grey.second, "", -1);
    BeginTreeChildren(tree);
    TreeItem *cur = AddPictureRow(tree, "Saved Messages", green.first, green.second, "12", -1);
    AddPictureRow(tree, "Sent Messages", green.first, green.second, "5", -1);
    CloseTreeView(tree);
    ExpandTreeSubtree(tree, books);
    ExpandTreeItem(tree, nullptr, local, 0);
    (void)comp;
    (void)rec;
    RecountTreeRows(tree, 0);
    WinSendMsg(tree, CTM_SETTREELINES, nullptr, nullptr);
    SetTreeCursor(tree, sel, 3);
    TreeInfo *info = Info(tree);
    info->cursor->flags &= ~TIF_CURSOR;
    info->cursor = cur;
    cur->flags |= TIF_CURSOR;
    Info(tree)->columns[0].flags |= TCF_SORTUP;
    WinUpdateWindow(frame_);
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "three_levels"));
    for (auto bm : {green, red, grey}) {
        GpiDeleteBitmap(bm.first);
        GpiDeleteBitmap(bm.second);
    }
}

TEST_F(TreePaint, FlatListWithSortMarks) {
    HWND tree = PictureTree(TREE_HEAP);
    WinSendMsg(tree, CTM_SETFLAT, nullptr, nullptr);
    auto dot = Dot(0x3060C0);
    const char *groups[] = {"alt.binaries.pictures", "alt.folklore.computers", "comp.arch", "comp.compilers",
                            "comp.lang.c", "comp.os.os2.misc", "comp.risks", "comp.std.c++", "gnu.misc.discuss",
                            "news.software.readers", "rec.humor.funny", "sci.math", "sci.physics"};
    int n = 0;
    for (const char *g : groups) {
        char count[20];
        snprintf(count, sizeof count, "%d", 37 * (n + 3) % 500);
        AddPictureRow(tree, g, dot.first, dot.second, count, n % 3 == 0 ? 18 : -1);
        ++n;
    }
    RecountTreeRows(tree, 0);
    TreeInfo *info = Info(tree);
    SetTreeCursor(tree, info->head->next->next, 2);
    info->columns[0].flags |= TCF_SORTUP;
    info->columns[2].flags |= TCF_SORTDOWN;
    WinInvalidateRect(info->hwndFieldBar, nullptr, FALSE);
    WinUpdateWindow(frame_);
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "flat_sorted"));
    GpiDeleteBitmap(dot.first);
    GpiDeleteBitmap(dot.second);
}

// Rows that hold one text by address (a thread's replies share their subject) are measured as
// rows holding their own copies: the deeper of two rows with one text is the wider, and a
// longer text, or one of more characters in fewer bytes, is told apart from the one before it.
TEST_F(TreePaint, RowsSharingATextByAddressAreMeasuredAsRowsOfTheirOwn) {
    const std::string umlauts = [] {
        std::string u;
        for (int i = 0; i < 20; ++i) u += "\xc3\x84";  // 20 characters in 40 bytes
        return u;
    }();
    const char *texts[] = {"A long subject of a thread", "A long subject of a thread", "A long subject of a thread",
                           umlauts.c_str(), umlauts.c_str(), "short"};
    const int levels[] = {0, 1, 2, 0, 1, 0};
    auto build = [&](bool shared) {
        HWND tree = PictureTree(TREE_POOLED);
        const char *last = nullptr;
        for (int i = 0; i < 6; ++i) {
            if (!shared || !last || strcmp(last, texts[i]) != 0) {
                names_.emplace_back(texts[i]);
                last = names_.back().c_str();
            }
            PictureRow r{};
            TreeRowPutAddress(r.name, last);
            TreeRowPutSubstring(r.name, sizeof r.name, 0, 255);
            TreeRowPutColours(r.name, sizeof r.name, -1, -2);
            AddTreeItem(&r, (TREEVALUE)i, 0, tree);
            if (i + 1 < 6 && levels[i + 1] > levels[i])
                BeginTreeChildren(tree);
            for (int l = levels[i]; i + 1 < 6 && l > levels[i + 1]; --l)
                EndTreeChildren(tree);
        }
        CloseTreeView(tree);
        ExpandAllTreeItems(tree, 0);
        RecountTreeRows(tree, 0);
        const TreeColumn &c = Info(tree)->columns[0];
        return std::make_pair(c.widestRow ? (int)c.widestRow->user1 : -1, c.widestExtent);
    };
    const auto own = build(false), shared = build(true);
    EXPECT_EQ(own.first, 2);  // the long text on the deepest level
    EXPECT_EQ(shared, own);
}

// A solid 16 x 16 icon: the text beside it starts a clear gap right of its last column.
TEST_F(TreePaint, TextStartsClearOfTheRowIcon) {
    const int n = 16;
    std::vector<BYTE> colour(n * n * 3), mask(n * 4, 0);
    for (int i = 0; i < n * n; ++i) colour[i * 3 + 2] = 0xFF;  // red, every pel drawn
    HBITMAP icon = SquareBitmap(n, 24, colour), iconMask = SquareBitmap(n, 1, mask);
    HWND tree = CreateTree();
    std::vector<TreeColumn> c(1);
    c[0].kind = TCK_TEXT;
    c[0].alignment = 1;
    c[0].wantedWidth = 300;
    c[0].dataLength = TreeInlineColumnLength(20, TCF_ICON);
    c[0].flags = TCF_ICON;
    SetColumns(tree, c);
    std::vector<BYTE> row(c[0].dataLength, 0);
    strcpy((char *)row.data(), "Saved Messages");
    TreeRowPutIcon(row.data(), c[0].dataLength, icon, iconMask);
    AddTreeItem(row.data(), 0, 0, tree);
    WinSendMsg(tree, CTM_SETBACKCOLOR, MPFROMLONG(0xFFFFFF), nullptr);
    WinUpdateWindow(frame_);
    const std::string png = PicturesDir() + "/icon_gap.png";
    ASSERT_TRUE(WinWriteWindowPNG(frame_, png.c_str()));
    // The row's line in the frame's picture.
    POINTL at{0, RowY(tree, 0)};
    WinMapWindowPoints(tree, frame_, &at, 1);
    // Columns of the row's band that hold anything but the white background: the icon's run,
    // then blank columns, then the text's first column.
    auto inked = [&](LONG x) {
        for (LONG y = at.y - 3; y <= at.y + 3; ++y) {
            uint32_t p = PngPel(png, (int)x, (int)y);
            if (p != 0xFF000000u && p != 0xFFFFFFu) return true;
        }
        return false;
    };
    LONG x = at.x + 1;
    while (x < at.x + 60 && !inked(x)) ++x;
    const LONG iconLeft = x;
    while (x < at.x + 60 && inked(x)) ++x;
    const LONG iconRight = x - 1;
    while (x < at.x + 80 && !inked(x)) ++x;
    const LONG textLeft = x;
    ASSERT_GE(iconRight - iconLeft + 1, 16) << "the icon is drawn";
    ASSERT_LT(textLeft, at.x + 80) << "the text is drawn";
    EXPECT_GE(textLeft - iconRight - 1, 3) << "icon ends at " << iconRight << ", text starts at " << textLeft;
    GpiDeleteBitmap(icon);
    GpiDeleteBitmap(iconMask);
}

TEST_F(TreePaint, SingleRowsAreFoundClampedAndMissedOffTheWindow) {
    HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 10, 30, 360, 40);
    SetColumns(tree, RowColumns());
    std::vector<TreeItem *> rows;
    for (int i = 0; i < 8; ++i) rows.push_back(Add(tree, "row"));
    TreeInfo *info = Info(tree);
    RECTL r;
    QueryTreeItemRect(tree, &r, rows[0], 0);
    EXPECT_EQ(r.yTop, info->cy - info->rowHeight + info->fm.lMaxDescender + info->fm.lMaxAscender);
    QueryTreeItemRect(tree, &r, rows[7], 0);
    EXPECT_EQ(r.xLeft, -1);  // far below the window
    QueryTreeItemRect(tree, &r, rows[0], 1);
    EXPECT_EQ(r.yBottom, 0);
    // A partly shown row is repainted with its baseline clamped at 0.
    LONG partly = info->cy / info->rowHeight;
    RepaintTreeItem(tree, rows[partly], 4);
    WinUpdateWindow(frame_);
}

TEST_F(TreePaint, WorkerFillsATreeWhileTheMainThreadPaints) {
    HWND tree = CreateTree(TREE_POOLED, 16, WS_VISIBLE, 10, 30, 360, 200);
    SetColumns(tree, RowColumns());
    names_.emplace_back("worker row");
    Row r = MakeRow(names_.back().c_str(), "x");
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 3000; ++i) {
            AddTreeItem(&r, i, 0, tree);
            if (i % 500 == 0) {
                BeginTreeChildren(tree);
                AddTreeItem(&r, -1, 0, tree);
                EndTreeChildren(tree);
                RepaintTreeItem(tree, Info(tree)->top, 4);  // off the window's thread: invalidates
            }
        }
        done = true;
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < until) {
        WinInvalidateRect(tree, nullptr, FALSE);
        WinUpdateWindow(tree);
        ExpandTreeSubtree(tree, Info(tree)->head);
        Pump();
    }
    worker.join();
    RecountTreeRows(tree, 1);
    EXPECT_GE(Info(tree)->rowCount, 3000u);
}

}  // namespace

namespace {

// The expand boxes, sort marks and pointers come from the library's resources, in their sizes,
// with the pointers' hot spots and (for the drag pointers) colour images.
TEST_F(TreePaint, BitmapsAndPointersComeFromTheResources) {
    struct Bitmap {
        HBITMAP hbm;
        ULONG size;
    } bitmaps[] = {{TreeBitmapCollapsed, 12}, {TreeBitmapExpanded, 12}, {TreeBitmapSortUp, 10}, {TreeBitmapSortDown, 10}};
    for (const Bitmap &b : bitmaps) {
        BITMAPINFOHEADER2 h{};
        h.cbFix = sizeof h;
        ASSERT_TRUE(GpiQueryBitmapInfoHeader(b.hbm, &h));
        EXPECT_EQ(h.cx, b.size);
        EXPECT_EQ(h.cy, b.size);
    }
    struct Pointer {
        HPOINTER hptr;
        LONG xHot, yHot;
        bool colour;
    } pointers[] = {
        {TreeDragPointers[0], 4, 28, true},  {TreeDragPointers[1], 4, 28, true}, {TreeDragPointers[2], 4, 28, true},
        {TreeDragPointers[3], 4, 28, true},  {TreeDragPointers[4], 8, 28, true}, {TreeDragPointers[5], 4, 28, true},
        {TreeDragPointers[6], 16, 16, true}, {FieldBarSizePointer, 16, 16, false},
    };
    for (const Pointer &p : pointers) {
        POINTERINFO pi{};
        ASSERT_TRUE(WinQueryPointerInfo(p.hptr, &pi));
        EXPECT_TRUE(pi.fPointer);
        EXPECT_EQ(pi.xHotspot, p.xHot);
        EXPECT_EQ(pi.yHotspot, p.yHot);
        EXPECT_EQ(pi.hbmColor != 0, p.colour);
    }
}

}  // namespace

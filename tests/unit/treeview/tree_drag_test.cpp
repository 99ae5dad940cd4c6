// Drag and drop with trees: rows dragged from one tree to another through the window system's
// modal drag, driven by pointer input as a user makes it; where a drop would go (parent,
// insertion row, emphasis) as the pointer passes over rows; refused drops; a row rendered as a
// file for a file target; files from the desktop, which trees never take.
#include <pm/drg.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "support/tempdir.h"
#include "support/treetest.h"

using namespace treetest;

#include "support/winfixture.h"

namespace {

// What the owner saw of a CTN_DRAGOVER or CTN_DROP, copied while the record was alive.
struct Seen {
    ULONG msg;
    HWND tree;
    std::vector<TreeDragEntry *> entries;
    TreeItem *parent;
    TreeItem *onto;
};
std::vector<Seen> g_seen;
std::vector<std::string> g_rendered;  // render-to names the owner wrote

MRESULT OwnerHook(ULONG msg, MPARAM mp1, MPARAM mp2, bool *handled) {
    if (msg == CTN_DRAGOVER) {
        auto *o = (const TreeDragOverInfo *)mp2;
        g_seen.push_back(Seen{msg, (HWND)ULONGFROMMP(mp1), {o->entries, o->entries + o->count}, o->parent, o->onto});
    } else if (msg == CTN_DROP) {
        auto *d = (const TreeDropInfo *)mp2;
        g_seen.push_back(Seen{msg, (HWND)ULONGFROMMP(mp1), {d->entries, d->entries + d->count}, d->parent, d->onto});
    } else if (msg == CTN_RENDERFILE) {
        auto *e = (const TreeDragEntry *)mp1;
        const char *to = (const char *)mp2;
        std::ofstream(to) << e->kind << ' ' << TreeRowGetAddress(e->item->data);
        g_rendered.push_back(to);
        *handled = true;
        return MRFROMLONG(1);
    }
    return nullptr;
}

// The user's part of a drag: each step's pointer input is injected once the step before it has
// been handled by the drag loop, and its check runs then.
struct Step {
    ULONG msg;
    POINTL at;  // desktop coordinates
    std::function<void()> check;
};
std::vector<Step> g_steps;
size_t g_checked = 0;  // checks that ran inside the drag

MRESULT DriverProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_USER) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    size_t i = LONGFROMMP(mp1);
    if (i > 0 && g_steps[i - 1].check) {
        g_steps[i - 1].check();
        g_checked++;
    }
    if (i >= g_steps.size()) return nullptr;
    WinInjectMouse(g_steps[i].msg, g_steps[i].at.x, g_steps[i].at.y, 0);
    WinPostMsg(hwnd, WM_USER, MPFROMLONG(i + 1), nullptr);
    return nullptr;
}

// The owner's entries of the current drag and the window that drives it.
std::vector<TreeDragEntry> g_entries;
HWND g_driver = 0;
POINTL g_start{};
bool g_renderable = false;

void BeginDrag(HWND tree, const TreeItemList *list) {
    g_entries.assign(list->count, TreeDragEntry{});
    for (ULONG i = 0; i < list->count; ++i) {
        TreeDragEntry &e = g_entries[i];
        e.value1 = i;
        e.image = TreeDragPointers[IDP_DRAG_GROUP - IDP_TREE_DRAG_FIRST];
        e.item = list->items[i];
        std::strcpy(e.kind, g_renderable ? "Article" : "Group");
        std::snprintf(e.fileName, sizeof e.fileName, "row%u.txt", (unsigned)i);
        e.renderable = g_renderable;
    }
    TreeDragList drag{g_entries.data(), (ULONG)g_entries.size()};
    WinSetPointerPos(HWND_DESKTOP, g_start.x, g_start.y);
    WinPostMsg(g_driver, WM_USER, MPFROMLONG(0), nullptr);
    DragTreeItems(tree, &drag);
}

// A window outside the trees that takes text files: it asks the source for each dropped item
// as a file, once as a file and once in the trees' own form (which renders nothing).
struct FileTargetLog {
    std::vector<std::string> types, sources, targets;
    std::vector<USHORT> replies, otherReplies;
    std::vector<LONG> results;
    std::vector<std::string> contents;
    std::string dir;
} g_fileTarget;

std::string Str(HSTR h) {
    char buf[300] = "";
    DrgQueryStrName(h, sizeof buf, buf);
    return buf;
}

USHORT AskToRender(HWND hwnd, PDRAGITEM it, const std::string &rmf, const std::string &to, LONG *result) {
    PDRAGTRANSFER x = DrgAllocDragtransfer(1);
    x->hwndClient = hwnd;
    x->pditem = it;
    x->hstrSelectedRMF = DrgAddStrHandle(rmf.c_str());
    x->hstrRenderToName = DrgAddStrHandle(to.c_str());
    x->usOperation = DO_COPY;
    LONG r = LONGFROMMR(DrgSendTransferMsg(it->hwndItem, DM_RENDER, x, nullptr));
    if (result) *result = r;
    USHORT reply = x->fsReply;
    DrgDeleteStrHandle(x->hstrSelectedRMF);
    DrgDeleteStrHandle(x->hstrRenderToName);
    DrgFreeDragtransfer(x);
    return reply;
}

MRESULT FileTargetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == DM_DRAGOVER) {
        PDRAGITEM it = DrgQueryDragitemPtr((PDRAGINFO)mp1, 0);
        return MRFROM2SHORT(DrgVerifyRMF(it, DRM_OS2FILE, DRF_TEXT) ? DOR_DROP : DOR_NEVERDROP, DO_COPY);
    }
    if (msg == DM_DROP) {
        auto *di = (PDRAGINFO)mp1;
        FileTargetLog &log = g_fileTarget;
        for (ULONG i = 0; i < DrgQueryDragitemCount(di); ++i) {
            PDRAGITEM it = DrgQueryDragitemPtr(di, i);
            log.types.push_back(Str(it->hstrType));
            log.sources.push_back(Str(it->hstrSourceName));
            log.targets.push_back(Str(it->hstrTargetName));
            std::string to = log.dir + "/" + Str(it->hstrTargetName);
            LONG r = -1;
            log.replies.push_back(AskToRender(hwnd, it, "<DRM_OS2FILE,DRF_TEXT>", to, &r));
            log.results.push_back(r);
            std::ifstream f(to);
            std::string text;
            std::getline(f, text);
            log.contents.push_back(text);
            char own[40];
            std::snprintf(own, sizeof own, "<DRM_QL2TREE,DRF_%lu>", (unsigned long)getpid());
            log.otherReplies.push_back(AskToRender(hwnd, it, own, log.dir + "/other.txt", nullptr));
        }
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class TreeDrag : public TreeTest {
  protected:
    void SetUp() override {
        TreeTest::SetUp();
        g_seen.clear();
        g_rendered.clear();
        g_steps.clear();
        g_checked = 0;
        g_fileTarget = FileTargetLog{};
        g_fileTarget.dir = tmp_.path().string();
        g_renderable = false;
        g_ownerHook = OwnerHook;
        g_beginDragHook = BeginDrag;
        WinRegisterClass(hab_, "DragDriver", DriverProc, 0, 0);
        g_driver = WinCreateWindow(HWND_OBJECT, "DragDriver", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        a_ = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 10, 30, 160, 200);
        b_ = CreateTree(TREE_POOLED, 16, WS_VISIBLE, 210, 30, 160, 200);
        SetColumns(a_, RowColumns());
        SetColumns(b_, RowColumns());
    }
    void TearDown() override {
        WinDestroyWindow(g_driver);
        TreeTest::TearDown();
    }
    // Desktop coordinates of a point of a tree.
    POINTL Desk(HWND tree, LONG x, LONG y) {
        POINTL p{x, y};
        WinMapWindowPoints(tree, HWND_DESKTOP, &p, 1);
        return p;
    }
    // A y on the lowest pixel lines of a line's row: a drop there goes between rows.
    LONG BottomY(HWND tree, LONG line) {
        TreeInfo *info = Info(tree);
        return info->cy - info->rowHeight * (line + 1) + 1;
    }
    std::vector<TreeItem *> Fill(HWND tree, const char *prefix, int n) {
        std::vector<TreeItem *> rows;
        for (int i = 0; i < n; ++i) rows.push_back(Add(tree, (prefix + std::to_string(i)).c_str(), i));
        return rows;
    }
    // Starts a drag on a line of a tree; the steps run inside it.
    void DragFrom(HWND tree, LONG line) {
        Watchdog dog(20, "the drag");
        g_start = Desk(tree, 50, RowY(tree, line));
        WinSendMsg(tree, WM_BEGINDRAG, MPFROM2SHORT(50, RowY(tree, line)), nullptr);
        Pump();
    }
    std::vector<const Seen *> SeenOf(ULONG msg) {
        std::vector<const Seen *> out;
        for (const Seen &s : g_seen)
            if (s.msg == msg) out.push_back(&s);
        return out;
    }
    ScopedTempDir tmp_;
    HWND a_ = 0, b_ = 0;
};

TEST_F(TreeDrag, TwoSelectedRowsDroppedOnAnotherTreeReachItsOwner) {
    auto as = Fill(a_, "a", 5);
    auto bs = Fill(b_, "b", 4);
    SetTreeCursor(a_, as[1], 1);
    AddTreeSelection(a_, as[3], 3);
    TreeInfo *ia = Info(a_), *ib = Info(b_);
    g_steps = {
        {WM_MOUSEMOVE, Desk(b_, 60, RowY(b_, 1)),
         [&] {
             // The dragged rows carry the cursor box; the box shows on the row under the pointer.
             EXPECT_EQ(ia->draggedCount, 2u);
             EXPECT_TRUE(as[1]->flags & TIF_CURSOR);
             EXPECT_TRUE(as[3]->flags & TIF_CURSOR);
             EXPECT_EQ(ia->emphasised, nullptr);  // the drag began over its own rows
             EXPECT_EQ(bs[1]->flags & TIF_DROPBOX, TIF_DROPBOX);
             EXPECT_EQ(ib->dropParent, bs[1]);
             EXPECT_EQ(ib->insertRow, nullptr);
         }},
        {WM_MOUSEMOVE, Desk(b_, 61, RowY(b_, 1) + 1),
         [&] {
             EXPECT_EQ(ib->emphasised, bs[1]);
             EXPECT_EQ(bs[1]->flags & TIF_DROPBOX, TIF_DROPBOX);
         }},
        {WM_MOUSEMOVE, Desk(b_, 61, BottomY(b_, 1)),
         [&] {
             // On the row's lowest lines the box becomes the insertion line.
             EXPECT_EQ(bs[1]->flags & TIF_DROPBOX, TIF_DROPBOTTOM);
             EXPECT_EQ(ib->insertRow, bs[1]);
             EXPECT_EQ(ib->dropParent, nullptr);
         }},
        {WM_BUTTON2UP, Desk(b_, 61, BottomY(b_, 1)), nullptr},
    };
    DragFrom(a_, 3);
    EXPECT_EQ(g_checked, 3u);

    auto drops = SeenOf(CTN_DROP);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0]->tree, b_);
    ASSERT_EQ(drops[0]->entries.size(), 2u);
    EXPECT_EQ(drops[0]->entries[0], &g_entries[0]);
    EXPECT_EQ(drops[0]->entries[0]->item, as[1]);
    EXPECT_EQ(drops[0]->entries[1]->item, as[3]);
    EXPECT_EQ(drops[0]->parent, nullptr);
    EXPECT_EQ(drops[0]->onto, bs[1]);
    auto overs = SeenOf(CTN_DRAGOVER);
    ASSERT_GE(overs.size(), 3u);
    EXPECT_EQ(overs.back()->onto, bs[1]);
    for (const Note &n : NotesOf(CTN_DRAGOVER)) EXPECT_TRUE(n.sent);
    for (const Note &n : NotesOf(CTN_DROP)) EXPECT_TRUE(n.sent);
    // Afterwards no emphasis stays and the cursor box is back on the cursor row alone.
    EXPECT_EQ(ib->emphasised, nullptr);
    EXPECT_EQ(ib->dropParent, nullptr);
    for (TreeItem *b : bs) EXPECT_EQ(b->flags & TIF_DROPBOX, 0);
    EXPECT_EQ(ia->draggedCount, 0u);
    EXPECT_TRUE(as[1]->flags & TIF_CURSOR);
    EXPECT_FALSE(as[3]->flags & TIF_CURSOR);
    EXPECT_EQ(ia->dragList, nullptr);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}

TEST_F(TreeDrag, RefusedDropSendsNothingAndLeavesNoEmphasis) {
    auto as = Fill(a_, "a", 3);
    auto bs = Fill(b_, "b", 3);
    g_dragOverAnswer = 0;
    TreeInfo *ib = Info(b_);
    g_steps = {
        {WM_MOUSEMOVE, Desk(b_, 60, RowY(b_, 0)),
         [&] {
             EXPECT_EQ(ib->emphasised, nullptr);
             EXPECT_EQ(bs[0]->flags & TIF_DROPBOX, 0);
         }},
        {WM_BUTTON1UP, Desk(b_, 60, RowY(b_, 0)), nullptr},
    };
    DragFrom(a_, 2);
    EXPECT_EQ(g_checked, 1u);
    EXPECT_FALSE(SeenOf(CTN_DRAGOVER).empty());
    EXPECT_TRUE(SeenOf(CTN_DROP).empty());
    for (TreeItem *b : bs) EXPECT_EQ(b->flags & TIF_DROPBOX, 0);
    EXPECT_EQ(Info(a_)->draggedCount, 0u);
    EXPECT_FALSE(as[2]->flags & TIF_CURSOR);
}

TEST_F(TreeDrag, RenderableRowsAreWrittenForAFileTargetByTheOwner) {
    auto as = Fill(a_, "a", 3);
    WinRegisterClass(hab_, "FileTarget", FileTargetProc, 0, 0);
    HWND files = WinCreateWindow(HWND_DESKTOP, "FileTarget", "", WS_VISIBLE, 600, 300, 100, 100, 0, HWND_TOP, 3,
                                 nullptr, nullptr);
    g_renderable = true;
    g_steps = {
        {WM_MOUSEMOVE, POINTL{650, 350}, nullptr},
        {WM_BUTTON1UP, POINTL{650, 350}, nullptr},
    };
    DragFrom(a_, 2);
    FileTargetLog &log = g_fileTarget;
    ASSERT_EQ(log.types.size(), 1u);
    EXPECT_EQ(log.types[0], "Plain Text");
    EXPECT_EQ(log.sources[0], "Article");
    EXPECT_EQ(log.targets[0], "row0.txt");
    // The owner wrote the file; the tree answers 0 with the native-rendering reply.
    EXPECT_EQ(log.results[0], 0);
    EXPECT_EQ(log.replies[0], DMFL_NATIVERENDER);
    EXPECT_EQ(log.contents[0], "Article a2");
    // Asked in any other form, nothing is rendered and the reply stays untouched.
    EXPECT_EQ(log.otherReplies[0], 0);
    EXPECT_EQ(g_rendered, (std::vector<std::string>{log.dir + "/row0.txt"}));

    // Once the drag is over, its entries are gone: a late request renders nothing.
    DRAGITEM late{};
    late.hwndItem = a_;
    late.ulItemID = (ULONG_PTR)&g_entries[0];
    EXPECT_EQ(AskToRender(files, &late, "<DRM_OS2FILE,DRF_TEXT>", log.dir + "/late.txt", nullptr), 0);
    EXPECT_EQ(g_rendered.size(), 1u);
    WinDestroyWindow(files);
}

TEST_F(TreeDrag, FilesFromTheDesktopAreNeverTaken) {
    Fill(b_, "b", 3);
    POINTL at = Desk(b_, 60, RowY(b_, 1));
    PCSZ dirs[] = {"/tmp"};
    PCSZ names[] = {"notes.txt"};
    EXPECT_EQ(PmDropFiles(at.x, at.y, 1, dirs, names), 0u);
    EXPECT_TRUE(NotesOf(CTN_DRAGOVER).empty());
    EXPECT_TRUE(NotesOf(CTN_DROP).empty());
    EXPECT_EQ(Info(b_)->emphasised, nullptr);
}

// Where a drop would go, asked of the target directly as the drag loop asks it.
class TreeDropSpot : public TreeDrag {
  public:
    void SetUp() override {
        TreeDrag::SetUp();
        // p0 (expanded) { c0 (collapsed) { g0 }, c1 }, p1
        p0 = Add(b_, "p0");
        BeginTreeChildren(b_);
        c0 = Add(b_, "c0");
        BeginTreeChildren(b_);
        Add(b_, "g0");
        EndTreeChildren(b_);
        c1 = Add(b_, "c1");
        EndTreeChildren(b_);
        p1 = Add(b_, "p1");
        RecountTreeRows(b_, 0);
        ExpandTreeItem(b_, Info(b_), p0, 1);
        source = Add(a_, "s");
        entry.item = source;
        std::strcpy(entry.kind, "Group");
    }
    void TearDown() override {
        if (di_) {
            DrgDeleteDraginfoStrHandles(di_);
            DrgFreeDraginfo(di_);
        }
        TreeDrag::TearDown();
    }
    // Drag information of one tree row as a tree in this process offers it.
    PDRAGINFO Info1(const std::string &rmf) {
        if (di_) {
            DrgDeleteDraginfoStrHandles(di_);
            DrgFreeDraginfo(di_);
        }
        di_ = DrgAllocDraginfo(1);
        DRAGITEM it{};
        it.hwndItem = a_;
        it.ulItemID = (ULONG_PTR)&entry;
        it.hstrType = DrgAddStrHandle("Quillet/2");
        it.hstrRMF = DrgAddStrHandle(rmf.c_str());
        DrgSetDragitem(di_, &it, sizeof it, 0);
        return di_;
    }
    std::string Ours() { return "<DRM_QL2TREE,DRF_" + std::to_string(getpid()) + ">"; }
    MRESULT Over(PDRAGINFO di, LONG y) {
        POINTL p = Desk(b_, 60, y);
        di->xDrop = (SHORT)p.x;
        di->yDrop = (SHORT)p.y;
        return WinSendMsg(b_, DM_DRAGOVER, di, MPFROM2SHORT(p.x, p.y));
    }
    TreeItem *p0, *c0, *c1, *p1, *source;
    TreeDragEntry entry{};
    PDRAGINFO di_ = nullptr;
};

TEST_F(TreeDropSpot, TheParentFollowsThePointerPosition) {
    // Lines: 0 p0, 1 c0, 2 c1, 3 p1.
    struct Case {
        const char *what;
        LONG y;
        TreeItem *TreeDropSpot::*parent;  // null member: no parent
        TreeItem *TreeDropSpot::*onto;
        TreeItem *TreeDropSpot::*emphasised;
        USHORT bits;
    } cases[] = {
        {"on a row", RowY(b_, 1), &TreeDropSpot::c0, nullptr, &TreeDropSpot::c0, TIF_DROPBOX},
        {"below an expanded parent", BottomY(b_, 0), &TreeDropSpot::p0, &TreeDropSpot::p0, &TreeDropSpot::p0,
         TIF_DROPBOTTOM},
        {"below a collapsed row", BottomY(b_, 1), &TreeDropSpot::p0, &TreeDropSpot::c0, &TreeDropSpot::c0,
         TIF_DROPBOTTOM},
        {"below a top-level row", BottomY(b_, 3), nullptr, &TreeDropSpot::p1, &TreeDropSpot::p1, TIF_DROPBOTTOM},
        {"below the last row", RowY(b_, 6), nullptr, nullptr, nullptr, 0},
    };
    PDRAGINFO di = Info1(Ours());
    TreeInfo *ib = Info(b_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_seen.clear();
        MRESULT r = Over(di, c.y);
        EXPECT_EQ(SHORT1FROMMR(r), DOR_DROP);
        EXPECT_EQ(SHORT2FROMMR(r), DO_MOVE);
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].parent, c.parent ? this->*c.parent : nullptr);
        EXPECT_EQ(g_seen[0].onto, c.onto ? this->*c.onto : nullptr);
        ASSERT_EQ(g_seen[0].entries.size(), 1u);
        EXPECT_EQ(g_seen[0].entries[0], &entry);
        EXPECT_EQ(ib->emphasised, c.emphasised ? this->*c.emphasised : nullptr);
        if (c.emphasised) {
            EXPECT_EQ((this->*c.emphasised)->flags & TIF_DROPBOX, c.bits);
        }
        EXPECT_EQ(ib->dropParent, c.parent ? this->*c.parent : nullptr);
        EXPECT_EQ(ib->insertRow, c.onto ? this->*c.onto : nullptr);
        // Only the emphasised row shows drop bits.
        for (TreeItem *p = ib->head; p; p = p->next) {
            if (p != ib->emphasised) {
                EXPECT_EQ(p->flags & TIF_DROPBOX, 0) << NameOf(p);
            }
        }
    }
    // The drop reports the position shown last (from a row to the space below: nothing).
    Over(di, RowY(b_, 2));
    Over(di, RowY(b_, 6));
    g_seen.clear();
    WinSendMsg(b_, DM_DROP, di, nullptr);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].parent, nullptr);
    EXPECT_EQ(g_seen[0].onto, nullptr);
}

TEST_F(TreeDropSpot, RefusalsAndForeignItemsRemoveTheEmphasis) {
    TreeInfo *ib = Info(b_);
    PDRAGINFO di = Info1(Ours());
    Over(di, RowY(b_, 1));
    ASSERT_EQ(ib->emphasised, c0);

    // The owner refuses over a row.
    g_dragOverAnswer = 0;
    MRESULT r = Over(di, RowY(b_, 2));
    EXPECT_EQ(SHORT1FROMMR(r), DOR_NODROP);
    EXPECT_EQ(SHORT2FROMMR(r), DO_UNKNOWN);
    EXPECT_EQ(ib->emphasised, nullptr);
    EXPECT_EQ(c0->flags & TIF_DROPBOX, 0);
    EXPECT_EQ(c1->flags & TIF_DROPBOX, 0);
    // ... and below the last row.
    r = Over(di, RowY(b_, 6));
    EXPECT_EQ(SHORT1FROMMR(r), DOR_NODROP);
    EXPECT_EQ(SHORT2FROMMR(r), DO_MOVE);
    g_dragOverAnswer = 1;

    // Rows of another process, and items of any other kind, are refused without asking.
    for (std::string rmf : {std::string("<DRM_QL2TREE,DRF_") + std::to_string(getpid() + 1) + ">",
                            std::string("<DRM_OS2FILE,DRF_TEXT>")}) {
        SCOPED_TRACE(rmf);
        Over(Info1(Ours()), RowY(b_, 1));
        ASSERT_EQ(ib->emphasised, c0);
        g_seen.clear();
        r = Over(Info1(rmf), RowY(b_, 2));
        EXPECT_EQ(SHORT1FROMMR(r), DOR_NODROP);
        EXPECT_EQ(SHORT2FROMMR(r), DO_COPY);
        EXPECT_TRUE(g_seen.empty());
        // The loop then says the drag left the tree.
        WinSendMsg(b_, DM_DRAGLEAVE, di_, nullptr);
        EXPECT_EQ(ib->emphasised, nullptr);
        EXPECT_EQ(c0->flags & TIF_DROPBOX, 0);
        WinSendMsg(b_, DM_DROP, di_, nullptr);
        EXPECT_TRUE(g_seen.empty());
    }
}

}  // namespace

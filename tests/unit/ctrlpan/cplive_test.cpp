// The control panel on a real display (an Xvfb server will do): skipped unless QUILLET_SDL_TEST=1
// and $DISPLAY is set. Run it alone, since the first window of a test program decides between
// the desktop and the headless backend:
//   QUILLET_SDL_TEST=1 xvfb-run -a build/dev/tests/unit_ctrlpan --gtest_filter='ControlPanelLive.*'
// QUILLET_SDL_HOLD=<seconds> keeps the window up afterwards, for a look or a screenshot.
#include "cpwindow.h"

#include "artwnd/artwnd.h"
#include "support/groupwindow.h"
#include "tabctl/tabctl.h"

#if __has_include(<SDL.h>)

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace cp {
namespace {

bool LiveAsked()
{
    const char *on = std::getenv("QUILLET_SDL_TEST");
    const char *display = std::getenv("DISPLAY");
    return on && std::strcmp(on, "1") == 0 && display && *display;
}

class ControlPanelLive : public PanelTest {
  protected:
    ControlPanelLive()
    {
        // The test command runs every test headless; a live run asked for by hand is not.
        if (LiveAsked()) {
            unsetenv("QUILLET_HEADLESS");
            setenv("SDL_AUDIODRIVER", "dummy", 0);
        }
    }
    void SetUp() override
    {
        if (!LiveAsked())
            GTEST_SKIP() << "no live desktop asked for";
        PanelTest::SetUp();
    }
    void TearDown() override
    {
        if (!LiveAsked())
            return;
        PanelTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
};

SDL_Window *NativeTitled(const char *title)
{
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window *w = SDL_GetWindowFromID(id);
        if (w && std::strcmp(SDL_GetWindowTitle(w), title) == 0)
            return w;
    }
    return nullptr;
}

TEST_F(ControlPanelLive, OpensOnTheDesktopWithItsViews)
{
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the desktop backend did not start";
    SDL_Window *native = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (native = NativeTitled("Quillet/2 - Control panel")) != nullptr; }));
    int w = 0, h = 0;
    SDL_GetWindowSize(native, &w, &h);
    EXPECT_EQ(w, 760);
    EXPECT_EQ(h, 520);
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN);
    // The views change on the desktop as they do headless.
    Command(VIEW_QUEUE);
    EXPECT_EQ(CtrlPanel.currentView, CurrentQueueTree());
    Command(VIEW_SUBSCRIPTIONS);
    EXPECT_EQ(CtrlPanel.currentView, CtrlPanel.subsTree);
    if (const char *hold = std::getenv("QUILLET_SDL_HOLD"))
        PumpUntil([] { return false; }, std::atof(hold));
}

// Where a row of a tree is on the X screen (its name column, the middle of its height).
bool RowOnScreen(HWND tree, TreeItem *row, int &x, int &y)
{
    SWP s{};
    WinQueryWindowPos(tree, &s);
    const LONG tx = std::min<LONG>(150, s.cx / 2);
    for (LONG ty = s.cy - 1; ty >= 0; --ty) {
        if (HitTestTreeRow(tree, tx, ty) != row)
            continue;
        LONG top = ty;
        while (ty > 0 && HitTestTreeRow(tree, tx, ty - 1) == row)
            --ty;
        POINTL p{tx, (top + ty) / 2};
        WinMapWindowPoints(tree, HWND_DESKTOP, &p, 1);
        x = (int)p.x;
        y = (int)(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - 1 - p.y);
        return true;
    }
    return false;
}

// The book a subscribed group is in (0 when it is not subscribed).
UCHAR BookOf(const char *group)
{
    SubsTree *tree = nullptr;
    if (!LockSubsData(&tree, nullptr))
        return 0;
    UCHAR book = 0;
    for (LONG i = 0; i < tree->count; ++i) {
        SubsNode *n = tree->nodes[i];
        if (n && n->type == NODE_GROUP && std::strstr(n->name, group) && n->parent)
            book = n->parent->id;
    }
    UnlockSubsData(tree);
    return book;
}

// What the user sees while a drag is under way, looked at from the drag's own message loop (a
// timer of a window of the test's): the pointer the drag shows on the desktop and the row of a
// tree drawn as the drop target.
struct DragWatch {
    HWND tree = NULLHANDLE;
    TreeItem *target = nullptr;
    bool dragPointer = false, desktopCursor = false, emphasis = false;
};
DragWatch g_dragWatch;

MRESULT DragWatchProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_TIMER) {
        DragWatch &w = g_dragWatch;
        const HPOINTER now = WinQueryPointer(HWND_DESKTOP);
        if (now && now != WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE)) {
            w.dragPointer = true;
            w.desktopCursor = w.desktopCursor || SDL_GetCursor() != SDL_GetDefaultCursor();
        }
        if (auto *info = w.tree ? (TreeInfo *)WinQueryWindowPtr(w.tree, 0) : nullptr)
            w.emphasis = w.emphasis || (info->emphasised == w.target && (w.target->flags & TIF_DROPBOX));
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(ControlPanelLive, AGroupDraggedWithTheRightButtonThroughTheXServerMovesIntoABook)
{
    // The user drags a subscribed group onto a book with the right button (PM's button 2), the
    // press, moves and release coming from the X server (xdotool, XTest) as from a mouse. On the
    // way the drag's pointer is on the desktop and the book is drawn as the drop target.
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the desktop backend did not start";
    SeedStore();
    Command(VIEW_SUBSCRIPTIONS);
    SDL_Window *native = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (native = NativeTitled("Quillet/2 - Control panel")) != nullptr; }));
    HWND tree = CtrlPanel.subsTree;
    TreeItem *book = nullptr;
    if (TreeInfo *info = Info(tree))
        for (TreeItem *row = info->head; row && !book; row = row->next)
            if (row->state == 1 && row->user1 == 0 && row->user2 == 3)
                book = row;
    ASSERT_NE(book, nullptr);
    TreeItem *group = nullptr;
    if (TreeInfo *info = Info(tree))
        for (TreeItem *row = info->head; row && !group; row = row->next)
            if (row->state == 1 && row->data && std::strstr((const char *)row->data + 16, "alt.test"))
                group = row;
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(BookOf("alt.test"), ROOT_BOOK_ID);
    int gx = 0, gy = 0, bx = 0, by = 0;
    ASSERT_TRUE(RowOnScreen(tree, group, gx, gy));
    ASSERT_TRUE(RowOnScreen(tree, book, bx, by));
    // The windows are on the screen and painted before the pointer comes.
    PumpUntil([] { return false; }, 1.0);
    std::string moves;
    for (int i = 1; i <= 8; ++i)
        moves += " mousemove --sync " + std::to_string(gx + (bx - gx) * i / 8) + " " + std::to_string(gy + (by - gy) * i / 8) +
                 " sleep 0.05";
    std::string script = "xdotool mousemove --sync " + std::to_string(gx) + " " + std::to_string(gy) +
                         " sleep 0.2 mousedown 3" + moves + " sleep 0.3 mouseup 3";
    g_dragWatch = DragWatch{tree, book};
    WinRegisterClass(hab_, "DragWatch", DragWatchProc, 0, 0);
    HWND watch = WinCreateWindow(HWND_OBJECT, "DragWatch", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    WinStartTimer(hab_, watch, 1, 20);
    std::atomic<int> done{-1};
    std::thread user([&] { done = std::system(script.c_str()); });
    bool dropped = PumpUntil([&] { return done >= 0 && BookOf("alt.test") == 3; }, 60);
    user.join();
    WinStopTimer(hab_, watch, 1);
    WinDestroyWindow(watch);
    EXPECT_EQ(done, 0) << script;
    EXPECT_TRUE(dropped) << "alt.test is in book " << (int)BookOf("alt.test");
    EXPECT_TRUE(g_dragWatch.dragPointer) << "the drag showed no drag pointer";
    EXPECT_TRUE(g_dragWatch.desktopCursor) << "the desktop showed the arrow during the drag";
    EXPECT_TRUE(g_dragWatch.emphasis) << "the book was not drawn as the drop target";
    if (const char *hold = std::getenv("QUILLET_SDL_HOLD"))
        PumpUntil([] { return false; }, std::atof(hold));
}

// Where the tab of a view is on the X screen (the middle of its title).
bool TabOnScreen(HWND strip, LONG view, int &x, int &y)
{
    const auto *info = (const TabInfo *)WinQueryWindowPtr(strip, 0);
    if (!info)
        return false;
    LONG tx = info->firstX;
    for (LONG i = info->firstVisible; i < info->count; ++i) {
        if (info->ids[i] == view) {
            POINTL p{tx + 20, 10};
            WinMapWindowPoints(strip, HWND_DESKTOP, &p, 1);
            x = (int)p.x;
            y = (int)(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - 1 - p.y);
            return true;
        }
        tx += info->widths[i] + 15;
    }
    return false;
}

// A group of the All Groups list dragged with the right button through the X server's input onto
// the Subscriptions tab, which turns to its page on the way, and into a book there: the group is
// subscribed in that book (as the README tells the user to).
TEST_F(ControlPanelLive, AGroupDraggedFromAllGroupsOverTheSubscriptionsTabIntoABookIsSubscribedThere)
{
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the desktop backend did not start";
    SeedStore();
    ASSERT_TRUE(PumpUntil([&] { return NativeTitled("Quillet/2 - Control panel") != nullptr; }));
    ASSERT_EQ(BookOf("comp.os.os2.apps"), 0) << "not subscribed before";
    // Where the book "Reading" (id 3) is shown on the Subscriptions page.
    Command(VIEW_SUBSCRIPTIONS);
    TreeItem *book = nullptr;
    if (TreeInfo *info = Info(CtrlPanel.subsTree))
        for (TreeItem *row = info->head; row && !book; row = row->next)
            if (row->state == 1 && row->user1 == 0 && row->user2 == 3)
                book = row;
    ASSERT_NE(book, nullptr);
    int bx = 0, by = 0, tx = 0, ty = 0, gx = 0, gy = 0;
    ASSERT_TRUE(RowOnScreen(CtrlPanel.subsTree, book, bx, by));
    // The group's row on the All Groups page, every branch open.
    Command(VIEW_ALLGROUPS);
    HWND list = hdlQueryAllTree();
    TreeItem *group = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        WinSendMsg(list, WM_CHAR, MPFROMSH2CH(KC_CHAR | KC_CTRL, 1, 0), MPFROM2SHORT('*', 0));
        if (TreeInfo *info = Info(list))
            for (TreeItem *row = info->head; row && !group; row = row->next) {
                const auto *d = row->data ? reinterpret_cast<const ListRowData *>(row->data) : nullptr;
                if (row->state == 1 && row->user1 >= 2 && d && d->entry &&
                    std::strcmp(d->entry->name, "comp.os.os2.apps") == 0)
                    group = row;
            }
        return group != nullptr;
    }));
    ASSERT_TRUE(RowOnScreen(list, group, gx, gy));
    ASSERT_TRUE(TabOnScreen(CtrlPanel.tabs, VIEW_SUBSCRIPTIONS, tx, ty));
    PumpUntil([] { return false; }, 1.0);
    auto path = [](int x0, int y0, int x1, int y1) {
        std::string moves;
        for (int i = 1; i <= 8; ++i)
            moves += " mousemove --sync " + std::to_string(x0 + (x1 - x0) * i / 8) + " " +
                     std::to_string(y0 + (y1 - y0) * i / 8) + " sleep 0.05";
        return moves;
    };
    std::string script = "xdotool mousemove --sync " + std::to_string(gx) + " " + std::to_string(gy) +
                         " sleep 0.2 mousedown 3" + path(gx, gy, tx, ty) + " sleep 0.9" + path(tx, ty, bx, by) +
                         " sleep 0.3 mouseup 3";
    std::atomic<int> done{-1};
    std::thread user([&] { done = std::system(script.c_str()); });
    bool subscribed = PumpUntil([&] { return done >= 0 && BookOf("comp.os.os2.apps") == 3; }, 60);
    user.join();
    EXPECT_EQ(done, 0) << script;
    EXPECT_TRUE(subscribed) << "comp.os.os2.apps is in book " << (int)BookOf("comp.os.os2.apps");
    EXPECT_EQ(CtrlPanel.currentView, CtrlPanel.subsTree) << "the Subscriptions tab turned to its page";
    if (const char *hold = std::getenv("QUILLET_SDL_HOLD"))
        PumpUntil([] { return false; }, std::atof(hold));
}

// An article dragged with the right button from a group window onto "Saved Messages" in the
// control panel, the press, moves and release coming from the X server as from a mouse: a copy of
// it is kept in Saved Messages.
TEST_F(ControlPanelLive, AnArticleDraggedWithTheRightButtonOntoSavedMessagesIsKeptThere)
{
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the desktop backend did not start";
    SeedStore();
    const std::string key = std::string(1, '\x01') + "alt.test";
    const std::string saved = std::string(1, (char)LOCAL_GROUP_ID) + SAVED_MESSAGES;
    {
        GroupHeaderData *d = nullptr;
        HMTX busy = 0;
        ASSERT_TRUE(LockHeaderData(&d, 1, key.c_str(), &busy, __LINE__, __FILE__));
        for (ULONG n : {11u, 12u, 13u}) {
            ArticleHeaderValues v{};
            v.number = n;
            v.idxOffset = (ULONG)-1;
            v.xrfOffset = -1;
            v.subject = n == 12 ? "Keep this one" : "Another article";
            v.composer = "someone@example.org";
            v.msgIdLocal = n == 12 ? "keep" : (n == 11 ? "a" : "b");
            v.messageId = "";
            v.parentLocal = "";
            ASSERT_NE(AddGroupHeader(d, &v), nullptr);
        }
        SaveGroupHeaders(d);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    GroupInfo before;
    QueryGroupInfo(saved.c_str(), &before);
    Command(VIEW_SUBSCRIPTIONS);
    ASSERT_TRUE(PumpUntil([&] { return NativeTitled("Quillet/2 - Control panel") != nullptr; }));
    HWND subs = CtrlPanel.subsTree;
    TreeItem *target = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        if (TreeInfo *info = Info(subs))
            for (TreeItem *row = info->head; row && !target; row = row->next)
                if (row->state == 1 && row->data && std::strcmp((const char *)row->data + 16, SAVED_MESSAGES) == 0)
                    target = row;
        return target != nullptr;
    }));

    RealGroupWindow group(key);
    ASSERT_NE(group.client(), 0u);
    // Beside the control panel, not over it.
    HWND frame = WinQueryWindow(group.client(), QW_PARENT);
    WinSetWindowPos(frame, HWND_TOP, 790, 100, 480, 800, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    HWND articles = ArticleWndRecord(group.client())->hwndTree;
    TreeItem *article = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        if (TreeInfo *info = Info(articles))
            for (TreeItem *row = info->head; row && !article; row = row->next)
                if (row->state == 1 && row->user1 == 12)
                    article = row;
        return article != nullptr;
    })) << "the group window lists no article 12";
    // The windows are on the screen and painted before the pointer comes.
    PumpUntil([] { return false; }, 1.0);
    int ax = 0, ay = 0, sx = 0, sy = 0;
    ASSERT_TRUE(RowOnScreen(articles, article, ax, ay));
    ASSERT_TRUE(RowOnScreen(subs, target, sx, sy));
    std::string moves;
    for (int i = 1; i <= 10; ++i)
        moves += " mousemove --sync " + std::to_string(ax + (sx - ax) * i / 10) + " " +
                 std::to_string(ay + (sy - ay) * i / 10) + " sleep 0.05";
    std::string script = "xdotool mousemove --sync " + std::to_string(ax) + " " + std::to_string(ay) +
                         " sleep 0.2 mousedown 3" + moves + " sleep 0.3 mouseup 3";
    std::atomic<int> done{-1};
    std::thread user([&] { done = std::system(script.c_str()); });
    GroupInfo after{};
    bool kept = PumpUntil([&] {
        QueryGroupInfo(saved.c_str(), &after);
        return done >= 0 && after.headerCount == before.headerCount + 1;
    }, 60);
    user.join();
    EXPECT_EQ(done, 0) << script;
    EXPECT_TRUE(kept) << "Saved Messages holds " << after.headerCount << " articles, " << before.headerCount
                      << " before the drag";
    if (const char *hold = std::getenv("QUILLET_SDL_HOLD"))
        PumpUntil([] { return false; }, std::atof(hold));
    group.Close();
}

}  // namespace
}  // namespace cp

#endif

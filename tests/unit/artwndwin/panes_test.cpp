// The panes: the splitter follows a shrinking client and comes back when it grows, a splitter
// below 22 becomes half the height, maximizing and restoring a pane, and the title bar's button;
// the children fill the client as it is after it was sized at once on opening or its toolbar
// went away or came back.
#include "groupwindow.h"
#include "support/pictures.h"

using namespace gw;

namespace {

class Panes : public GroupWindowTest {
  protected:
    static SWP Pos(HWND hwnd)
    {
        SWP swp{};
        WinQueryWindowPos(hwnd, &swp);
        return swp;
    }
};

TEST_F(Panes, TheSplitterFollowsTheClientAndComesBack)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    const LONG h = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    w->splitter = 250;
    w->savedSplitter = -1;
    w->splitterBase = 400;
    LayoutArticlePanes(w, 600, 400);
    EXPECT_EQ(w->splitter, 250);
    // Smaller than the client it was chosen for, the splitter moves down in proportion; the
    // position chosen is kept and comes back when the client grows again.
    LayoutArticlePanes(w, 600, 300);
    EXPECT_LT(w->splitter, 250 - 60);
    EXPECT_EQ(w->savedSplitter, 250);
    LayoutArticlePanes(w, 600, 400);
    EXPECT_EQ(w->splitter, 250);
    EXPECT_EQ(w->savedSplitter, -1);
    // Below 22 the splitter goes to half the height.
    w->splitter = 10;
    LayoutArticlePanes(w, 600, 400);
    EXPECT_EQ(w->splitter, 200);
    // The viewer sits below the splitter, the tree above it.
    EXPECT_EQ(Pos(w->hwndViewer).cy, 200 - h - 27);
    EXPECT_EQ(Pos(w->hwndTree).y, 200 + 22);
}

// A group window made smaller through its frame (WM_SIZE) keeps both panes usable: the header
// list and the article each keep at least two title bars' height while there is room, share
// what there is in the proportion the user chose, and the splitter returns to its place when
// the window grows back.
TEST_F(Panes, ASmallerWindowKeepsBothPanesUsableAndGrowingBackRestoresTheSplitter)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    HWND frame = w->hwndFrame;
    const LONG h = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    ASSERT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 640, 560, SWP_SIZE));
    Pump();
    const LONG tall = Pos(client).cy;
    const LONG frameAround = 560 - tall;  // title bar, menu, toolbar and borders
    // The user puts the splitter high: the article takes about three quarters.
    WinSendMsg(client, WM_SETSPLITTER, MPFROMLONG(tall * 3 / 4), nullptr);
    WinSendMsg(client, WM_SIZE, nullptr, MPFROM2SHORT(640, tall));
    Pump();
    const LONG chosen = w->splitter;
    ASSERT_EQ(chosen, tall * 3 / 4);
    const double share = double(Pos(w->hwndViewer).cy) / (Pos(w->hwndViewer).cy + Pos(w->hwndTree).cy);

    // Client heights: the pane bars, band, scroll bar, field bar and status box take 2h + 69
    // pixels, so from 6h + 69 up there is room for both panes' minimum of 2h.
    const LONG bothFit = 6 * h + 69;
    const struct {
        const char *what;
        LONG cy;
        bool roomForBoth;
    } steps[] = {
        {"a little smaller", tall * 4 / 5, true},
        {"half as high", tall / 2, true},
        {"just room for both", bothFit, true},
        {"no room for both", 4 * h + 69, false},
        {"as high again", tall, true},
        {"higher", tall + 100, true},
        {"as high once more", tall, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 640, step.cy + frameAround, SWP_SIZE));
        Pump();
        const LONG cy = Pos(client).cy;
        ASSERT_EQ(cy, step.cy);
        const SWP tree = Pos(w->hwndTree), viewer = Pos(w->hwndViewer);
        EXPECT_TRUE(WinIsWindowVisible(w->hwndTree) && WinIsWindowVisible(w->hwndViewer));
        // The panes lie in order and within the client: status box, article, band, headers.
        EXPECT_GE(viewer.y, STATUS_HEIGHT);
        EXPECT_LE(viewer.y + viewer.cy, w->splitter - h);
        EXPECT_GE(tree.y, w->splitter + SPLITTER_BAND);
        EXPECT_LE(tree.y + tree.cy, cy - h);
        if (step.roomForBoth) {
            EXPECT_GE(tree.cy, 2 * h) << "the header list";
            EXPECT_GE(viewer.cy, 2 * h) << "the article";
        } else {
            EXPECT_GT(tree.cy, 0) << "the header list";
            EXPECT_GT(viewer.cy, 0) << "the article";
        }
        if (cy >= tall) {
            EXPECT_EQ(w->splitter, chosen) << "the splitter is back where the user put it";
            EXPECT_EQ(w->savedSplitter, -1);
        } else {
            EXPECT_EQ(w->savedSplitter, chosen) << "the user's position is kept";
            if (tree.cy > 2 * h && viewer.cy > 2 * h) {
                EXPECT_NEAR(double(viewer.cy) / (viewer.cy + tree.cy), share, 0.02) << "proportions kept";
            }
        }
        if (step.cy == tall / 2) {
            EXPECT_TRUE(MatchesReferenceWindow(frame, "group_window_made_smaller"));
        }
    }
}

// Opening posts a layout request with the client's size from before the toolbar was attached;
// however late it is handled, the panes fit the client below the toolbar.
TEST_F(Panes, ALateLayoutRequestFitsThePanesToTheClientAsItIs)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    Pump();
    const SWP area = Pos(client);
    EXPECT_EQ(Pos(w->hwndTreeBar).y + Pos(w->hwndTreeBar).cy, area.cy);
    WinPostMsg(client, WM_SIZE, nullptr, MPFROM2SHORT(area.cx, area.cy + 30));
    Pump();
    EXPECT_EQ(Pos(w->hwndTreeBar).y + Pos(w->hwndTreeBar).cy, area.cy) << "the tree bar lies under the toolbar";
    EXPECT_EQ(Pos(w->hwndTreeBar).cx, area.cx);
}

TEST_F(Panes, ADoubleClickOnABarMaximizesItsPaneAndASecondRestores)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    WinSendMsg(w->hwndTreeBar, WM_BUTTON1DBLCLK, MPFROM2SHORT(20, 5), nullptr);
    Pump();
    EXPECT_EQ(w->treePane, (ULONG)PANE_MAXIMIZED);
    EXPECT_EQ(w->bodyPane, (ULONG)PANE_HIDDEN);
    EXPECT_EQ(QueryArticleBarState(w->hwndTreeBar), 1u);
    EXPECT_FALSE(WinIsWindowVisible(w->hwndViewer));
    WinSendMsg(w->hwndTreeBar, WM_BUTTON1DBLCLK, MPFROM2SHORT(20, 5), nullptr);
    Pump();
    EXPECT_EQ(w->treePane, (ULONG)PANE_SPLIT);
    EXPECT_EQ(w->bodyPane, (ULONG)PANE_SPLIT);
    EXPECT_TRUE(WinIsWindowVisible(w->hwndViewer));
}

TEST_F(Panes, PressingTheButtonAndReleasingElsewhereOnlyEndsTracking)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    const SWP bar = Pos(w->hwndBodyBar);
    WinSendMsg(w->hwndBodyBar, WM_BUTTON1DOWN, MPFROM2SHORT(bar.cx - 5, 5), nullptr);
    WinSendMsg(w->hwndBodyBar, WM_BUTTON1UP, MPFROM2SHORT(bar.cx / 2, 5), nullptr);
    Pump();
    EXPECT_EQ(w->bodyPane, (ULONG)PANE_SPLIT);
    WinSendMsg(w->hwndBodyBar, WM_BUTTON1DOWN, MPFROM2SHORT(bar.cx - 5, 5), nullptr);
    WinSendMsg(w->hwndBodyBar, WM_BUTTON1UP, MPFROM2SHORT(bar.cx - 5, 5), nullptr);
    Pump();
    EXPECT_EQ(w->bodyPane, (ULONG)PANE_MAXIMIZED);
}

TEST_F(Panes, TheDraggedSplitterKeepsItsDistanceFromTheEdges)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    RECTL r;
    WinQueryWindowRect(client, &r);
    const LONG h = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    WinSendMsg(client, WM_BUTTON1DOWN, MPFROM2SHORT(50, w->splitter + 2), nullptr);
    ASSERT_EQ(w->splitterDragging, 1u);
    // Each pane keeps two title bars' height of text or headers.
    WinSendMsg(client, WM_MOUSEMOVE, MPFROM2SHORT(50, 1), nullptr);
    EXPECT_EQ(w->splitter, r.yBottom + h + 27 + 2 * h);
    WinSendMsg(client, WM_MOUSEMOVE, MPFROM2SHORT(50, r.yTop), nullptr);
    EXPECT_EQ(w->splitter, r.yTop - h - 42 - 2 * h);
    WinSendMsg(client, WM_BUTTON1UP, MPFROM2SHORT(50, r.yTop), nullptr);
    EXPECT_EQ(w->splitterDragging, 0u);
    // With a pane maximized the splitter cannot be taken.
    WinSendMsg(client, ABN_MAXIMIZE, MPFROMHWND(w->hwndTreeBar), nullptr);
    WinSendMsg(client, WM_BUTTON1DOWN, MPFROM2SHORT(50, w->splitter + 2), nullptr);
    EXPECT_EQ(w->splitterDragging, 0u);
}

// The panes and the status box fill the client as it is now: the tree bar at its top (not under
// the toolbar), the status box along its whole width.
void ExpectLaidOutForTheClient(ArticleWndData *w, const char *when)
{
    SCOPED_TRACE(when);
    RECTL r;
    WinQueryWindowRect(w->hwndClient, &r);
    SWP bar{}, status{}, tree{};
    WinQueryWindowPos(w->hwndTreeBar, &bar);
    WinQueryWindowPos(w->hwndStatus, &status);
    WinQueryWindowPos(w->hwndTree, &tree);
    EXPECT_EQ(bar.y + bar.cy, r.yTop);
    EXPECT_EQ(bar.cx, r.xRight);
    EXPECT_LE(tree.y + tree.cy, bar.y);
    EXPECT_EQ(status.y, 0);
    EXPECT_EQ(status.cx, r.xRight);
}

TEST_F(Panes, TheChildrenFollowTheClientWhenSizedAtOnceAndWithTheToolbarToggled)
{
    MakeSmallGroup(key_);
    GroupHeaderData *d = Lock(key_);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(OpenArticleWindow(key_.c_str(), d), 1u);
    UnlockHeaderData(d, __LINE__, __FILE__);
    // Sized by the user before the window has made its children and attached its toolbar: the
    // size it posted to itself on opening is stale by the time it arrives.
    HWND client = NULLHANDLE;
    for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS && !client; ++i)
        if (ArticleWndData *o = ArticleWndSlot(i))
            client = o->hwndClient;
    ASSERT_NE(client, NULLHANDLE);
    HWND frame = WinQueryWindow(client, QW_PARENT);
    ASSERT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 520, 380, SWP_SIZE));
    ASSERT_TRUE(PumpUntil([&] { return FindArticleWindow(key_.c_str()) == client && RowCount(client) == 6 && WaitIdle(); }));
    Pump();
    ArticleWndData *w = Rec(client);
    ASSERT_NE(w->hwndToolbar, NULLHANDLE);
    ExpectLaidOutForTheClient(w, "sized at once on opening");

    const struct {
        const char *when;
        bool toggle;
        LONG cx, cy;
    } steps[] = {
        {"toolbar detached", true, 0, 0},
        {"toolbar detached, then sized", false, 700, 460},
        {"toolbar attached again", true, 0, 0},
        {"toolbar attached, then sized", false, 480, 330},
    };
    for (const auto &s : steps) {
        // A pane change posts its own layout; the size changes before that is handled.
        WinSendMsg(client, ABN_MAXIMIZE, MPFROMHWND(w->hwndTreeBar), nullptr);
        if (s.toggle)
            WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18515), MPFROM2SHORT(CMDSRC_MENU, FALSE));
        else
            WinSetWindowPos(frame, 0, 0, 0, s.cx, s.cy, SWP_SIZE);
        Pump();
        ExpectLaidOutForTheClient(w, s.when);
    }
}

} // namespace

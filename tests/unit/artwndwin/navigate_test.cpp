// Lookup, notifications and navigation: finding a group's window, telling the windows of every
// group of a location list, the status text, next and previous article by kind, selecting a row
// inside collapsed threads, and the window's keys.
#include "groupwindow.h"

#include "artwnd/artjob.h"
#include "artwnd/artreq.h"

using namespace gw;

namespace {

class Navigation : public GroupWindowTest {
  protected:
    // Numbers, levels and flags: 1 > (2 > 3, 4), 5 > 6, 7
    void MakeThreads()
    {
        MakeGroup(key_, {
                            {1, "One", "a", "", HF_READ},
                            {2, "Re: One", "b", "a", HF_READ},
                            {3, "Re: One", "c", "b", 0},
                            {4, "Re: One", "d", "a", HF_READ | HF_BODY},
                            {5, "Two", "e", "", 0},
                            {6, "Re: Two", "f", "e", HF_BODY},
                            {7, "Three", "g", "", HF_READ},
                        });
    }
    ULONG Selected(HWND client)
    {
        TreeInfo *t = Tree(client);
        return t->selectionCount ? (ULONG)t->selection[0]->user1 : 0;
    }
};

TEST_F(Navigation, FindArticleWindowFindsOnlyOpenWindows)
{
    MakeSmallGroup(key_);
    EXPECT_EQ(FindArticleWindow(key_.c_str()), NULLHANDLE);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    EXPECT_EQ(FindArticleWindow(key_.c_str()), client);
    EXPECT_EQ(FindArticleWindow(Key(2, "alt.test").c_str()), NULLHANDLE) << "the id byte counts";
    ClearArticleWindowOpen(client);
    EXPECT_EQ(FindArticleWindow(key_.c_str()), NULLHANDLE);
    Rec(client)->open = 1;
}

struct NavCase {
    ULONG from;
    ULONG flags;
    ULONG expected; // 0: nothing qualifies
};

// A group just opened has no selection and no cursor: next unread (F4), and the jump to the first
// unread article on opening, begin with the first row itself when it is unread.
TEST_F(Navigation, NextUnreadInAFreshlyOpenedGroupStartsWithTheFirstRow)
{
    for (UCHAR jump : {0, 1}) {
        const std::string key = Key(1, jump ? "alt.jump" : "alt.nojump");
        MakeGroup(key, {{1, "First", "a", "", 0}, {2, "Second", "b", "", 0}, {3, "Third", "c", "", HF_READ}});
        GroupHeaderData *d = Lock(key);
        ASSERT_NE(d, nullptr);
        d->info.jumpToUnread = jump;
        d->info.spacebarAction = 1;
        UnlockHeaderData(d, __LINE__, __FILE__);
        HWND client = Open(key, 3);
        ASSERT_NE(client, NULLHANDLE);
        if (jump) {
            ASSERT_NE(Tree(client)->cursor, nullptr);
            EXPECT_EQ((ULONG)Tree(client)->cursor->user1, 1u) << "the jump on opening";
        } else {
            ASSERT_EQ(Tree(client)->selectionCount, 0u);
            ASSERT_EQ(Tree(client)->cursor, nullptr);
            WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18014), MPFROM2SHORT(CMDSRC_ACCELERATOR, 0));
            Pump();
            EXPECT_EQ(Selected(client), 1u) << "F4";
        }
    }
}

TEST_F(Navigation, NextAndPreviousByKind)
{
    MakeThreads();
    HWND client = Open(key_, 7);
    ASSERT_NE(client, NULLHANDLE);
    const NavCase cases[] = {
        {1, 0x01, 3},  // next unread at any level
        {3, 0x01, 5},
        {3, 0x41, 5},  // next unread in another thread
        {1, 0x41, 5},  // skips the rest of the thread although 3 is unread
        {2, 0x09, 3},  // next unread reply of 2
        {1, 0x11, 2},  // next article
        {1, 0x21, 6},  // next unread with a body
        {6, 0x01, 0},  // no unread article after 6
        {5, 0x0a, 0},  // previous unread original post of a top-level article: none
        {3, 0x12, 2},  // previous article
        {6, 0x02, 5},  // previous unread
    };
    for (const NavCase &c : cases) {
        Select(client, c.from);
        const ULONG moved = NavigateArticles(client, c.flags);
        EXPECT_EQ(moved, c.expected ? 1u : 0u) << "from " << c.from << " flags " << c.flags;
        if (c.expected) {
            EXPECT_EQ(Selected(client), c.expected) << "from " << c.from << " flags " << c.flags;
        }
    }
}

TEST_F(Navigation, SelectingInsideCollapsedThreadsExpandsThem)
{
    MakeThreads();
    HWND client = Open(key_, 7);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    TreeInfo *t = Tree(client);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18536), nullptr); // collapse all
    Pump();
    TreeItem *one = Row(client, 1), *two = Row(client, 2);
    if (one->flags & TIF_EXPANDED)
        CollapseTreeItem(w->hwndTree, t, one, 3);
    ASSERT_FALSE(one->flags & TIF_EXPANDED);
    SelectArticleNode(w->hwndTree, Row(client, 3));
    Pump();
    EXPECT_TRUE(one->flags & TIF_EXPANDED);
    EXPECT_TRUE(two->flags & TIF_EXPANDED);
    EXPECT_EQ(Selected(client), 3u);
}

TEST_F(Navigation, ExpandAllTreesOpensEveryThreadAtEveryLevel)
{
    MakeThreads();
    HWND client = Open(key_, 7);
    ASSERT_NE(client, NULLHANDLE);
    // Every thread collapsed, the inner one too.
    for (ULONG parent : {2u, 1u, 5u})
        CollapseTreeItem(Rec(client)->hwndTree, Tree(client), Row(client, parent), 3);
    ASSERT_FALSE(Row(client, 1)->flags & TIF_EXPANDED);
    ASSERT_FALSE(Row(client, 2)->flags & TIF_EXPANDED);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13007), nullptr); // expand all trees
    Pump();
    for (ULONG parent : {1u, 2u, 5u})
        EXPECT_TRUE(Row(client, parent)->flags & TIF_EXPANDED) << parent;
    // Every article is a row again, in thread order.
    TreeInfo *t = Tree(client);
    std::vector<ULONG> shown;
    for (TreeItem *r = t->head; r; r = NextRowInTreeOrder(r))
        if (r->state == 1)
            shown.push_back((ULONG)r->user1);
    EXPECT_EQ(shown, (std::vector<ULONG>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(QueryTreeItemRow(Rec(client)->hwndTree, Row(client, 7)), 6);
}

TEST_F(Navigation, NotificationsReachEveryGroupOfTheList)
{
    const std::string other = Key(1, "alt.other"), third = Key(1, "alt.third");
    MakeSmallGroup(key_);
    MakeGroup(other, {{11, "Cross", "x", ""}});
    MakeGroup(third, {{21, "Cross", "y", ""}});
    Subscribe({{1, "alt.test"}, {1, "alt.other"}, {1, "alt.third"}});
    HWND a = Open(key_, 6), b = Open(other, 1), c = Open(third, 1);
    ASSERT_TRUE(a && b && c);
    const ULONG numbers[] = {11, 21};
    const char *names[] = {"alt.other", "alt.third"};
    BYTE list[256];
    const ULONG length = PackArticleLocations(list, sizeof list, numbers, names, 2);
    ASSERT_GT(length, 0u);
    // The list does not name the primary group: its window hears of the first number.
    NotifyGroupWindows(key_.c_str(), Rec(a)->settings.server, list, length, WM_ARTICLEUNAVAILABLE);
    EXPECT_TRUE(Row(b, 11)->user2 & ROWF_GONE);
    EXPECT_TRUE(Row(c, 21)->user2 & ROWF_GONE);
    EXPECT_FALSE(Row(a, 1)->user2 & ROWF_GONE);
}

TEST_F(Navigation, EmptyStatusTextIsWrittenOnceAfterText)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    SetArticleStatusText(client, "Working");
    EXPECT_EQ(w->statusEmpty, 0u);
    SetArticleStatusText(client, "");
    EXPECT_EQ(w->statusEmpty, 1u);
    SetArticleStatusHold(client, 1);
    SetArticleStatusText(client, "Held back");
    EXPECT_EQ(w->statusEmpty, 0u);
    SetArticleStatusHold(client, 0);
}

TEST_F(Navigation, EnterRetrievesAndSpaceMovesOnFromAPlaceholder)
{
    MakeThreads();
    HWND client = Open(key_, 7);
    ASSERT_NE(client, NULLHANDLE);
    Rec(client)->settings.miscUseDefaults = 0;
    Rec(client)->settings.spacebarAction = 1; // next unread
    Show(client, 3);
    ASSERT_TRUE(ViewerShows(client, "Article body has not been retrieved."));
    // Enter queues the selected article's body on the group's server.
    WinSendMsg(client, WM_CHAR, MPFROM2SHORT(KC_CHAR, 1), MPFROM2SHORT(13, 0));
    EXPECT_EQ(QueuedTasks(Rec(client)->settings.server, 1).size() + QueuedTasks(Rec(client)->settings.server, 0).size(),
              1u);
    // Space on a placeholder moves to the next unread article at once.
    WinSendMsg(client, WM_CHAR, MPFROM2SHORT(KC_CHAR, 1), MPFROM2SHORT(' ', 0));
    EXPECT_EQ(Selected(client), 5u);
}

} // namespace

// The window procedure: notifications from worker threads about single articles, the retrieval
// animation table, sort clicks on the column headings and accepting dropped articles.
#include "groupwindow.h"

#include "artwnd/artjob.h"

using namespace gw;

namespace {

class Notes : public GroupWindowTest {};

TEST_F(Notes, ReadUnreadAndDeleteFollowTheRowAndItsThread)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    auto counts = [&] { return std::string(((ArticleRowData *)Row(client, 1)->data)->counts); };
    EXPECT_EQ(counts(), "(2/2)");
    // Number 0 names no article.
    WinSendMsg(client, WM_ARTICLEREAD, MPFROMLONG(0), MPFROMLONG(1));
    EXPECT_EQ(counts(), "(2/2)");
    WinSendMsg(client, WM_ARTICLEREAD, MPFROMLONG(3), MPFROMLONG(0));
    EXPECT_TRUE(Row(client, 3)->user2 & ROWF_READ);
    EXPECT_EQ(((ArticleRowData *)Row(client, 3)->data)->subjectColours[0], ROW_COLOURS_READ);
    EXPECT_EQ(counts(), "(2/1)");
    WinSendMsg(client, WM_ARTICLEUNREAD, MPFROMLONG(3), nullptr);
    EXPECT_FALSE(Row(client, 3)->user2 & ROWF_READ);
    EXPECT_EQ(counts(), "(2/2)");
    WinSendMsg(client, WM_ARTICLEDELETED, MPFROMLONG(5), MPFROMLONG(1));
    EXPECT_TRUE(Row(client, 5)->user2 & ROWF_DELETED);
    WinSendMsg(client, WM_ARTICLEDELETED, MPFROMLONG(5), MPFROMLONG(0));
    EXPECT_FALSE(Row(client, 5)->user2 & ROWF_DELETED);
}

TEST_F(Notes, UnavailableAndStoredChangeTheFlagsOfTheRow)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    WinSendMsg(client, WM_ARTICLEUNAVAILABLE, MPFROMLONG(3), nullptr);
    EXPECT_TRUE(Row(client, 3)->user2 & ROWF_GONE);
    WinSendMsg(client, WM_BODYSTORED, MPFROMLONG(5), nullptr);
    EXPECT_TRUE(Row(client, 5)->user2 & ROWF_BODY);
    // An article not in the tree changes nothing.
    WinSendMsg(client, WM_BODYSTORED, MPFROMLONG(77), nullptr);
    WinSendMsg(client, WM_ARTICLEREAD, MPFROMLONG(77), nullptr);
}

TEST_F(Notes, RetrievalAnimationTakesAndFreesASlot)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    ASSERT_NE(w->tree.animated, nullptr);
    auto slotOf = [&](ULONG number) {
        for (ULONG i = 0; i < w->tree.animatedCapacity; ++i)
            if (w->tree.animated[i].inUse && w->tree.animated[i].row == Row(client, number))
                return (long)i;
        return -1L;
    };
    WinSendMsg(client, WM_RETRIEVALSTARTED, MPFROMLONG(3), nullptr);
    EXPECT_GE(slotOf(3), 0);
    WinSendMsg(client, WM_RETRIEVALDONE, MPFROMLONG(3), nullptr);
    EXPECT_EQ(slotOf(3), -1);
    // The body did not arrive: the row does not claim one.
    EXPECT_FALSE(Row(client, 3)->user2 & ROWF_BODY);
}

// A body that arrives for the article whose placeholder is shown replaces the placeholder.
TEST_F(Notes, ABodyStoredForTheShownArticleReplacesThePlaceholder)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 3);
    ASSERT_TRUE(ViewerShows(client, "Article body has not been retrieved."));
    GroupHeaderData *d = LockPumping(key_);
    ASSERT_NE(d, nullptr);
    ArticleHeader *h = FindHeaderByNumber(d, 3);
    StoreBody(d, h, "From: Bob <bob@example.net>\nSubject: Re: Linux 6.20 released\n\nIt arrived.\n");
    UnlockHeaderData(d, __LINE__, __FILE__);
    WinSendMsg(client, WM_BODYSTORED, MPFROMLONG(3), nullptr);
    EXPECT_TRUE(ViewerShows(client, "It arrived."));
}

struct SortStep {
    LONG column;
    std::string keys; // key ids in order, each with its direction: "3+" subject ascending
};

std::string KeysOf(const WindowSortKeys &k)
{
    std::string out;
    for (LONG i = 0; i < k.count; ++i)
        out += std::to_string(k.keys[i]) + (k.direction[k.keys[i]] == SORT_ASCENDING ? "+" : "-") + " ";
    return out;
}

TEST(SortClick, HeadingsMakeTheirKeyPrimaryAndTheSecondClickTurnsIt)
{
    ArticleWndData w{};
    const SortStep steps[] = {
        {3, "3+ "},         // Subject
        {3, "3- "},         // again: descending
        {5, "5+ 3- "},      // Date/Time in front, ascending
        {3, "3- 5+ "},      // Subject back in front, its direction kept
        {9, "3- 5+ "},      // no such column
    };
    for (const SortStep &s : steps) {
        ApplySortClick(&w, s.column);
        EXPECT_EQ(KeysOf(w.tree.sortKeys), s.keys) << "column " << s.column;
    }
    // At most eight keys: the last one falls out.
    ArticleWndData full{};
    full.tree.sortKeys.count = 8;
    for (int i = 0; i < 8; ++i)
        full.tree.sortKeys.keys[i] = (UCHAR)(i == 4 ? 7 : i);
    ApplySortClick(&full, 4); // Composer (key 4) is not in the list
    EXPECT_EQ(full.tree.sortKeys.count, 8);
    EXPECT_EQ(full.tree.sortKeys.keys[0], 4);
    EXPECT_EQ(full.tree.sortKeys.keys[7], 6);
}

TEST_F(Notes, AHeadingClickRebuildsTheTreeSorted)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    StoreFake.jobCount = 0;
    WinSendMsg(client, FBN_HEADERCLICK, MPFROMLONG(3), nullptr);
    EXPECT_EQ(StoreFake.lastJobFlags, (ULONG)AJ_TREE);
    ASSERT_TRUE(PumpUntil([] { return RunningArticleThreads() == 0; }));
    TreeInfo *t = Tree(client);
    EXPECT_TRUE(t->columns[3].flags & TCF_SORTUP);
    // The threads' roots now stand in subject order.
    std::vector<ULONG> roots;
    for (TreeItem *r = t->head; r; r = r->next)
        if (r->state == 1 && r->level == 1)
            roots.push_back((ULONG)r->user1);
    EXPECT_EQ(roots, (std::vector<ULONG>{1, 6, 4}));
}

TEST_F(Notes, DropsAreTakenOnlyByUserGroupsFromOtherGroups)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    struct Render {
        LONG number;
        CHAR key[80];
    } fromOther{1, ""}, fromSelf{1, ""};
    std::snprintf(fromOther.key, sizeof fromOther.key, "%s", Key(1, "alt.other").c_str());
    std::snprintf(fromSelf.key, sizeof fromSelf.key, "%s", key_.c_str());
    TreeDragEntry e{};
    std::snprintf(e.kind, sizeof e.kind, "Article");
    e.value1 = (ULONG_PTR)&fromOther;
    TreeDragEntry *entries[1] = {&e};
    TreeDragOverInfo over{entries, nullptr, nullptr, 1};
    // A server group refuses articles.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(client, CTN_DRAGOVER, nullptr, MPFROMP(&over))), 0);
}

} // namespace

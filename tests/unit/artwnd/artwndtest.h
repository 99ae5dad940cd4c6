// Shared pieces of the article-processing tests: the store fixture with a group of headers
// built from a table, and a real group window on the group for the tree build and the HotFilter
// commands.
#ifndef TESTS_UNIT_ARTWND_ARTWNDTEST_H
#define TESTS_UNIT_ARTWND_ARTWNDTEST_H

#include <gtest/gtest.h>

#include <pm/gpi.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "artwnd/arttree.h"
#include "artwnd/artwnd.h"
#include "artwnd/hotfilter.h"
#include "artwnd/wndhooks.h"
#include "controls/statpanel.h"
#include "fieldbar/fieldbar.h"
#include "profile/settings.h"
#include "support/groupwindow.h"
#include "support/storefixture.h"

namespace artwndtest {

struct H {
    ULONG number;
    const char *subject;
    const char *id;
    const char *parent;
    int day;
    ULONG flags = 0;
    LONG lines = 10;
    const char *composer = "Ann <ann@example.com>";
};

class ArtTree : public StoreTest {
  protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        key_ = Key(1, "alt.test");
        d_ = Lock(key_);
        ASSERT_NE(d_, nullptr);
        d_->info.purgeUseDefaults = 0;
        d_->info.purgeBodyGone = 0;
        d_->info.purgeHeaderGone = 0;
    }
    void TearDown() override
    {
        FreeArticleThreads(&threads_);
        UnlockHeaderData(d_, __LINE__, __FILE__);
        StoreTest::TearDown();
    }
    /* adjust, when given, changes the date of the header at each index before it is added. */
    void AddAll(const std::vector<H> &hs, const std::function<void(size_t, StoredTime &)> &adjust = {})
    {
        for (const H &h : hs) {
            ArticleHeaderValues v{};
            v.number = h.number;
            v.idxOffset = (ULONG)-1;
            v.flags = h.flags;
            v.xrfOffset = -1;
            v.subject = h.subject;
            v.composer = h.composer;
            v.msgIdLocal = h.id;
            v.messageId = "";
            v.parentLocal = h.parent;
            v.lines = h.lines;
            v.date.year = 126;
            v.date.mon = 2;
            v.date.mday = h.day;
            v.date.hour = 9;
            v.date.min = (LONG)h.number;
            if (adjust)
                adjust((size_t)(&h - hs.data()), v.date);
            ASSERT_NE(AddGroupHeader(d_, &v), nullptr);
        }
    }
    static SortContext ByNumber(LONG noThreading = 0)
    {
        SortContext ctx{};
        std::memset(ctx.order, 0xFF, sizeof ctx.order);
        std::memset(ctx.direction, SORT_UNUSED, sizeof ctx.direction);
        ctx.order[0] = SORT_KEY_NUMBER;
        ctx.direction[SORT_KEY_NUMBER] = SORT_ASCENDING;
        ctx.noThreading = noThreading;
        ctx.composerFormat = COMPOSER_NAME;
        return ctx;
    }
    // "1(2(3) 5) 4": numbers, children in parentheses, siblings separated by blanks.
    static std::string Shape(const ThreadNode *first)
    {
        std::string out;
        for (const ThreadNode *n = first; n; n = n->next) {
            if (!out.empty())
                out += ' ';
            out += std::to_string(n->header->number);
            if (n->firstChild)
                out += "(" + Shape(n->firstChild) + ")";
        }
        return out;
    }
    std::string Build(const SortContext &ctx, ULONG local = 0)
    {
        FreeArticleThreads(&threads_);
        if (!BuildArticleThreads(d_, &ctx, local, &threads_))
            return "";
        // Every node is reached exactly once by the depth-first walk.
        ULONG walked = 0;
        for (ThreadNode *n = threads_.first; n && walked <= threads_.count; n = NextThreadNode(n))
            ++walked;
        EXPECT_EQ(walked, threads_.count);
        return Shape(threads_.first);
    }
    const ThreadNode *Node(ULONG number)
    {
        for (ULONG i = 0; i < threads_.count; ++i)
            if (threads_.nodes[i].header->number == number)
                return &threads_.nodes[i];
        return nullptr;
    }

    std::string key_;
    GroupHeaderData *d_ = nullptr;
    ArticleThreads threads_{};
};

// A real group window on the fixture's group, opened while the group was still empty; the test
// holds the group locked again afterwards, as the article thread does while it builds the tree.
class ArtTreeWindow : public ArtTree {
  protected:
    void SetUp() override
    {
        ArtTree::SetUp();
        d_->info.sortUseDefaults = 0;
        std::memset(d_->info.sortDirection, SORT_UNUSED, sizeof d_->info.sortDirection);
        const UCHAR order[SORT_KEY_SLOTS] = {SORT_KEY_NUMBER, 0, 1, 2, 3, 4, 5, 6, 0, 0};
        std::memcpy(d_->info.sortOrder, order, sizeof order);
        d_->info.sortDirection[SORT_KEY_NUMBER] = SORT_ASCENDING;
        d_->info.optionsUseDefaults = 0;
        d_->info.stripRe = 1;
        d_->info.noThreading = 0;
        d_->info.settingsUseDefaults = 0;
        d_->info.composerFormat = COMPOSER_NAME;
        d_->info.miscUseDefaults = 0;
        d_->info.expandOnOpen = 0;
        d_->info.jumpToUnread = 0;
        UnlockHeaderData(d_, __LINE__, __FILE__);
        d_ = nullptr;
        // Closing a window keeps its placement for the next one: every test starts from none.
        WinSettings.groupPlacement = StoredPlacement{};
        window_ = std::make_unique<RealGroupWindow>(key_);
        d_ = Lock(key_);
        ASSERT_TRUE(window_->IsOpen());
        hab_ = window_->hab();
        client_ = window_->client();
        ArticleWndData *rec = ArticleWndRecord(client_);
        frame_ = rec->hwndFrame;
        tree_ = rec->hwndTree;
        w_ = &rec->tree;
        hot_ = &rec->hotFilters;
        WinSetWindowPos(frame_, HWND_TOP, 0, 0, 760, 520, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        Pump();
        WinScriptReset();
    }
    void TearDown() override
    {
        // Closing runs the window's last job, which needs the group.
        if (d_)
            UnlockHeaderData(d_, __LINE__, __FILE__);
        window_.reset();
        d_ = Lock(key_);
        ArtTree::TearDown();
    }
    ArticleTreeWindow &W() { return *w_; }
    HotFilterList &Hot() { return *hot_; }
    // The text the window's status line shows.
    std::string StatusLine()
    {
        Pump();
        auto *box = (BoxPanelInfo *)WinQueryWindowPtr(ArticleWndRecord(client_)->hwndStatus, 0);
        return box ? box->message : "";
    }
    TreeInfo *Info() { return (TreeInfo *)WinQueryWindowPtr(tree_, 0); }
    TreeItem *RowOf(ULONG number)
    {
        for (ULONG i = 0; i < W().locationCount; ++i)
            if (W().locations[i].number == number)
                return W().locations[i].row;
        return nullptr;
    }
    const ArticleRowData *Data(ULONG number) { return (const ArticleRowData *)RowOf(number)->data; }
    // Display-chain rows, each "number:level".
    std::string Shown()
    {
        std::string out;
        for (TreeItem *p = Info()->head; p; p = p->next)
            if (p->state == 1)
                out += (out.empty() ? "" : " ") + std::to_string(p->user1) + ":" + std::to_string(p->level);
        return out;
    }
    void Pump()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    // Waits for the jobs the window's commands started; they talk to the window meanwhile.
    void WaitJobs()
    {
        window_->PumpUntil([] { return RunningArticleThreads() == 0; }, 60.0);
        WaitArticleThreads();
    }
    void AddSmallGroup()
    {
        AddAll({
            {1, "Linux 6.20 released", "a", "", 1, HF_READ, 25, "Linus <torvalds@example.org>"},
            {2, "Re: Linux 6.20 released", "b", "a", 2, HF_NEW, 12, "Ann Smith <ann@example.com>"},
            {3, "Re: Linux 6.20 released", "c", "b", 3, HF_READ | HF_BODY, 8, "bob@example.net (Bob)"},
            {4, "Re: Linux 6.20 released", "d", "a", 4, HF_HIGHLIGHTED, 40, "\"Cy Young\" <cy@example.com>"},
            {5, "Weekend hiking trip", "e", "", 2, HF_READ | HF_BODY, 17, "Dora <dora@example.com>"},
            {6, "Re: Weekend hiking trip", "f", "e", 3, HF_NEW | HF_KEPT, 5, "Eve <eve@example.com>"},
            {7, "Need help with my printer", "g", "", 4, 0, 30, "Finn <finn@example.com>"},
            {8, "Cheap watches!!!", "h", "", 4, HF_HIDDEN, 3, "spam <spam@example.com>"},
            {9, "Re:Compiler flags", "i", "zz", 5, HF_OWN_REPLY, 22, "Gail <gail@example.com>"},
        });
    }

    HAB hab_ = 0;
    HWND frame_ = 0, client_ = 0, tree_ = 0;
    std::unique_ptr<RealGroupWindow> window_;
    ArticleTreeWindow *w_ = nullptr;
    HotFilterList *hot_ = nullptr;
};

}  // namespace artwndtest

#endif

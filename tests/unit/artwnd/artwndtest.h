// Shared pieces of the article-processing tests: the store fixture with a group of headers
// built from a table, and a group window stand-in (a real header tree in a frame) that the
// group window's functions of the build and the HotFilter commands answer from.
#ifndef TESTS_UNIT_ARTWND_ARTWNDTEST_H
#define TESTS_UNIT_ARTWND_ARTWNDTEST_H

#include <gtest/gtest.h>

#include <pm/gpi.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "artwnd/arttree.h"
#include "artwnd/hotfilter.h"
#include "artwnd/wndhooks.h"
#include "fieldbar/fieldbar.h"
#include "support/artwnd_fakes.h"
#include "support/storefixture.h"

namespace artwndtest {

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// A 12 x 12 round mark in a colour, with its mask.
std::pair<HBITMAP, HBITMAP> Dot(ULONG rgb);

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
    void AddAll(const std::vector<H> &hs)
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

class ArtTreeWindow : public ArtTree {
  protected:
    void SetUp() override
    {
        ArtTree::SetUp();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        InitializeTreeView(hab_);
        InitFieldBar(hab_);
        WinRegisterClass(hab_, "ArtTreeClient", ClientProc, CS_SIZEREDRAW, 4);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "ArtTreeClient", "alt.test", 0, 0, 1, &client_);
        WinSetWindowPos(frame_, HWND_TOP, 0, 0, 720, 280, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        RECTL rc;
        WinQueryWindowRect(client_, &rc);
        TreeCreateData cd{};
        cd.storage = TREE_POOLED;
        cd.capacity = 64;
        const TreeColourPair colours[] = {
            {17, 0x000000}, {18, 0xFFFFFF}, {19, 0x808080}, {20, 0xE0E0E0}, {21, 0x008000},
            {22, 0xC0FFC0}, {23, 0xC00000}, {24, 0xFFC0C0}, {27, 0x404040}, {28, 0xFFFFFF},
        };
        for (const auto &c : colours)
            cd.colours[cd.colourCount++] = c;
        LONG sb = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
        tree_ = WinCreateWindow(client_, TREE_CLASS, "", WS_VISIBLE, 0, 0, rc.xRight - sb,
                                rc.yTop - TREE_FIELDBAR_HEIGHT, client_, HWND_TOP, 1, &cd, nullptr);
        WinSendMsg(tree_, CTM_SETBACKCOLOR, MPFROMLONG(0xFFFFFF), nullptr);
        WinSendMsg(tree_, CTM_SETLINECOLOR, MPFROMLONG(0x3A6EA5), nullptr);
        TreeColumn cols[ARTICLE_TREE_COLUMNS];
        ArticleTreeColumns(cols);
        TreeColumnSet set{cols, ARTICLE_TREE_COLUMNS};
        WinSendMsg(tree_, CTM_SETCOLUMNS, MPFROMP(&set), nullptr);
        FitFieldBarColumns(((TreeInfo *)WinQueryWindowPtr(tree_, 0))->hwndFieldBar);

        body_ = Dot(0x2060C0);
        fresh_ = Dot(0x30A030);
        kept_ = Dot(0xC08000);
        threadNew_ = Dot(0x90D090);
        w_ = ArticleTreeWindow{};
        w_.hwndClient = client_;
        w_.hwndTree = tree_;
        w_.bitmaps.body[0] = body_.first;
        w_.bitmaps.body[1] = body_.second;
        w_.bitmaps.isNew[0] = fresh_.first;
        w_.bitmaps.isNew[1] = fresh_.second;
        w_.bitmaps.kept[0] = kept_.first;
        w_.bitmaps.kept[1] = kept_.second;
        w_.bitmaps.threadNew[0] = threadNew_.first;
        w_.bitmaps.threadNew[1] = threadNew_.second;
        ASSERT_EQ(DosCreateMutexSem(nullptr, &w_.treeMutex, 0, FALSE), 0u);
        std::snprintf(w_.key, sizeof w_.key, "%s", key_.c_str());
        ASSERT_TRUE(InitHotFilterList(&hot_));
        ResetArtWndFakes();
        ArtFakes().treeWindow = &w_;
        ArtFakes().hotFilters = &hot_;
        WinScriptReset();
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
    }
    void TearDown() override
    {
        ArtFakes().treeWindow = nullptr;
        ArtFakes().hotFilters = nullptr;
        DestroyHotFilterList(&hot_);
        WinDestroyWindow(frame_);
        DeInitTreeView();
        std::free(w_.locations);
        std::free(w_.animated);
        DosCloseMutexSem(w_.treeMutex);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        ArtTree::TearDown();
    }
    TreeInfo *Info() { return (TreeInfo *)WinQueryWindowPtr(tree_, 0); }
    TreeItem *RowOf(ULONG number)
    {
        for (ULONG i = 0; i < w_.locationCount; ++i)
            if (w_.locations[i].number == number)
                return w_.locations[i].row;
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
    HMQ hmq_ = 0;
    HWND frame_ = 0, client_ = 0, tree_ = 0;
    ArticleTreeWindow w_{};
    HotFilterList hot_{};
    std::pair<HBITMAP, HBITMAP> body_, fresh_, kept_, threadNew_;
};

}  // namespace artwndtest

#endif

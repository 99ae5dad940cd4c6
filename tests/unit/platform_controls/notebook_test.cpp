// The notebook control: pages with major and minor tabs, page data and page windows, page
// turning by message, mouse and keyboard with BKN_PAGESELECTEDPENDING and BKN_PAGESELECTED,
// the page rectangle, deletion, and pictures of a settings notebook.
#include <pm/gpi.h>
#include <pm/notebook.h>

#include <string>
#include <vector>

#include "support/ctlinput.h"
#include "support/pictures.h"

using namespace ctlinput;

namespace {

struct Selection {
    USHORT code;
    ULONG cur, next;
};
std::vector<Selection> g_sel;
ULONG g_refuse = 0;  // a page the owner refuses to turn to

MRESULT BookOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL && (SHORT2FROMMP(mp1) == BKN_PAGESELECTED || SHORT2FROMMP(mp1) == BKN_PAGESELECTEDPENDING)) {
        auto *n = (PPAGESELECTNOTIFY)mp2;
        g_sel.push_back({SHORT2FROMMP(mp1), n->ulPageIdCur, n->ulPageIdNew});
        if (SHORT2FROMMP(mp1) == BKN_PAGESELECTEDPENDING && n->ulPageIdNew == g_refuse) n->ulPageIdNew = 0;
        return nullptr;
    }
    if (msg == WM_PAINT) {
        // Pages look like the dialogs they stand for.
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, SYSCLR_DIALOGBACKGROUND);
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Notebook : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        g_sel.clear();
        g_refuse = 0;
        WinRegisterClass(hab_, "BookOwner", BookOwnerProc, 0, 0);
        owner_ = WinCreateWindow(HWND_DESKTOP, "BookOwner", "", WS_VISIBLE, 10, 10, 500, 360, 0, HWND_TOP, 1,
                                 nullptr, nullptr);
        book_ = WinCreateWindow(owner_, WC_NOTEBOOK, "", WS_VISIBLE | BKS_BACKPAGESBR | BKS_MAJORTABRIGHT |
                                    BKS_ROUNDEDTABS | BKS_SPIRALBIND | BKS_STATUSTEXTCENTER | BKS_TABTEXTCENTER,
                                0, 0, 500, 360, owner_, HWND_TOP, 999, nullptr, nullptr);
        ASSERT_NE(book_, 0u);
    }
    void TearDown() override {
        WinDestroyWindow(owner_);
        ControlTest::TearDown();
    }
    ULONG Insert(USHORT kind, const char *tab, const char *status) {
        ULONG id = ULONGFROMMP(WinSendMsg(book_, BKM_INSERTPAGE, nullptr,
                                          MPFROM2SHORT(kind | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE, BKA_LAST)));
        WinSendMsg(book_, BKM_SETTABTEXT, MPFROMLONG((LONG)id), (MPARAM)tab);
        WinSendMsg(book_, BKM_SETSTATUSLINETEXT, MPFROMLONG((LONG)id), (MPARAM)status);
        HWND page = WinCreateWindow(owner_, "BookOwner", "", 0, 0, 0, 10, 10, book_, HWND_TOP, 0, nullptr, nullptr);
        WinSendMsg(book_, BKM_SETPAGEWINDOWHWND, MPFROMLONG((LONG)id), (MPARAM)(uintptr_t)page);
        return id;
    }
    HWND PageWindow(ULONG id) {
        return (HWND)(uintptr_t)WinSendMsg(book_, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG((LONG)id), nullptr);
    }
    ULONG Top() { return ULONGFROMMP(WinSendMsg(book_, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0))); }
    HWND owner_ = 0, book_ = 0;
};

}  // namespace

TEST_F(Notebook, TurningPagesNotifiesTheOwnerAndShowsOnlyTheTopPage) {
    ULONG p1 = Insert(BKA_MAJOR, "~Servers", "Server - Page 1 of 2");
    ULONG p2 = Insert(BKA_MINOR, "~Mail", "Server - Page 2 of 2");
    ULONG p3 = Insert(BKA_MAJOR, "~Queue", "");
    ASSERT_TRUE(p1 && p2 && p3);
    // The first page is on top from its insertion, without a notification.
    EXPECT_EQ(Top(), p1);
    EXPECT_TRUE(g_sel.empty());
    EXPECT_TRUE(WinIsWindowVisible(PageWindow(p1)));
    EXPECT_FALSE(WinIsWindowVisible(PageWindow(p3)));
    EXPECT_EQ(WinQueryWindow(PageWindow(p1), QW_PARENT), book_);
    ASSERT_TRUE(WinSendMsg(book_, BKM_TURNTOPAGE, MPFROMLONG((LONG)p3), nullptr));
    ASSERT_EQ(g_sel.size(), 2u);
    EXPECT_EQ(g_sel[0].code, BKN_PAGESELECTEDPENDING);
    EXPECT_EQ(g_sel[1].code, BKN_PAGESELECTED);
    EXPECT_EQ(g_sel[1].cur, p1);
    EXPECT_EQ(g_sel[1].next, p3);
    EXPECT_EQ(Top(), p3);
    EXPECT_TRUE(WinIsWindowVisible(PageWindow(p3)));
    EXPECT_FALSE(WinIsWindowVisible(PageWindow(p1)));
    // The page window fills the page rectangle (automatic page size).
    RECTL pr;
    WinQueryWindowRect(book_, &pr);
    WinSendMsg(book_, BKM_CALCPAGERECT, &pr, MPFROMLONG(TRUE));
    SWP swp;
    WinQueryWindowPos(PageWindow(p3), &swp);
    EXPECT_EQ(swp.x, pr.xLeft);
    EXPECT_EQ(swp.y, pr.yBottom);
    EXPECT_EQ(swp.cx, pr.xRight - pr.xLeft);
    // The owner may refuse a page in the pending notification.
    g_refuse = p2;
    g_sel.clear();
    EXPECT_FALSE(WinSendMsg(book_, BKM_TURNTOPAGE, MPFROMLONG((LONG)p2), nullptr));
    EXPECT_EQ(Top(), p3);
    EXPECT_EQ(g_sel.size(), 1u);
    // A page that does not exist is refused quietly.
    EXPECT_FALSE(WinSendMsg(book_, BKM_TURNTOPAGE, MPFROMLONG(4711), nullptr));
}

TEST_F(Notebook, TabClicksAndKeysTurnPages) {
    ULONG p1 = Insert(BKA_MAJOR, "~General", "");
    ULONG p2 = Insert(BKA_MAJOR, "~Action", "");
    ULONG p3 = Insert(BKA_MAJOR, "~Position", "");
    WinUpdateWindow(owner_);
    // Find the second major tab along the right edge by probing for a click that turns to it.
    RECTL r;
    WinQueryWindowRect(book_, &r);
    bool hit = false;
    for (LONG y = r.yTop - 5; y > r.yBottom && !hit; y -= 4) {
        Mouse(book_, WM_BUTTON1DOWN, r.xRight - 20, y);
        hit = Top() == p2;
    }
    EXPECT_TRUE(hit);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), book_);
    // With the focus on the tabs, Down goes to the next major tab, Up back.
    Key(book_, VK_DOWN);
    EXPECT_EQ(Top(), p3);
    Key(book_, VK_UP);
    Key(book_, VK_UP);
    EXPECT_EQ(Top(), p1);
    // Alt+Page Down turns a page; Alt and a tab's mnemonic go straight to it.
    Key(book_, VK_PAGEDOWN, 0, KC_ALT);
    EXPECT_EQ(Top(), p2);
    Key(book_, 0, 'p', KC_ALT);
    EXPECT_EQ(Top(), p3);
}

TEST_F(Notebook, WithMoreMajorTabsThanFitTheTopPagesTabAndItsNeighbourStayInReach) {
    // Twenty sections along a strip that holds about a dozen tabs: on the last page its tab and
    // the one before it can be clicked (they were laid out past the end of the strip, out of
    // sight and out of reach), along the right edge and along the top of a tabbed dialog.
    for (ULONG tabbed : {(ULONG)0, (ULONG)BKS_TABBEDDIALOG}) {
        HWND book = WinCreateWindow(owner_, WC_NOTEBOOK, "", WS_VISIBLE | BKS_BACKPAGESBR | BKS_MAJORTABRIGHT | tabbed,
                                    0, 0, 500, 360, owner_, HWND_TOP, 998, nullptr, nullptr);
        ASSERT_NE(book, 0u);
        std::swap(book, book_);
        std::vector<ULONG> ids;
        for (int i = 0; i < 20; ++i) ids.push_back(Insert(BKA_MAJOR, ("S" + std::to_string(i)).c_str(), ""));
        std::swap(book, book_);
        ASSERT_TRUE(WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG((LONG)ids.back()), nullptr));
        WinUpdateWindow(owner_);
        auto top = [&] { return ULONGFROMMP(WinSendMsg(book, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0))); };
        RECTL r;
        WinQueryWindowRect(book, &r);
        bool reached = false;
        // Probe along the strip from its far end, for a click on the tab before the top page's.
        if (tabbed) {
            for (LONG x = r.xRight - 5; x > r.xLeft && !reached; x -= 4) {
                Mouse(book, WM_BUTTON1DOWN, x, r.yTop - 10);
                reached = top() == ids[18];
            }
        } else {
            for (LONG y = r.yBottom + 5; y < r.yTop && !reached; y += 4) {
                Mouse(book, WM_BUTTON1DOWN, r.xRight - 20, y);
                reached = top() == ids[18];
            }
        }
        EXPECT_TRUE(reached) << (tabbed ? "tabs along the top" : "tabs along the right");
        WinDestroyWindow(book);
    }
}

TEST_F(Notebook, PageDataTextsQueriesAndDeletion) {
    int rows[3];
    ULONG p1 = Insert(BKA_MAJOR, "~Colors", "Colors - Page 1 of 2");
    ULONG p2 = Insert(BKA_MINOR, "~Header Colors", "Colors - Page 2 of 2");
    ULONG p3 = Insert(BKA_MAJOR, "~Fonts", "");
    WinSendMsg(book_, BKM_SETPAGEDATA, MPFROMLONG((LONG)p2), &rows[1]);
    EXPECT_EQ(WinSendMsg(book_, BKM_QUERYPAGEDATA, MPFROMLONG((LONG)p2), nullptr), (MRESULT)&rows[1]);
    EXPECT_EQ(WinSendMsg(book_, BKM_QUERYPAGEDATA, MPFROMLONG((LONG)p1), nullptr), nullptr);
    char buf[32];
    BOOKTEXT bt{buf, sizeof buf};
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book_, BKM_QUERYTABTEXT, MPFROMLONG((LONG)p2), &bt)), 14);
    EXPECT_STREQ(buf, "~Header Colors");
    WinSendMsg(book_, BKM_QUERYSTATUSLINETEXT, MPFROMLONG((LONG)p1), &bt);
    EXPECT_STREQ(buf, "Colors - Page 1 of 2");
    // Navigation queries, with and without the major/minor filter.
    auto q = [&](ULONG from, USHORT how, USHORT filter) {
        return ULONGFROMMP(WinSendMsg(book_, BKM_QUERYPAGEID, MPFROMLONG((LONG)from), MPFROM2SHORT(how, filter)));
    };
    EXPECT_EQ(q(0, BKA_FIRST, 0), p1);
    EXPECT_EQ(q(p1, BKA_NEXT, 0), p2);
    EXPECT_EQ(q(p1, BKA_NEXT, BKA_MAJOR), p3);
    EXPECT_EQ(q(0, BKA_LAST, 0), p3);
    EXPECT_EQ(q(p1, BKA_PREV, 0), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book_, BKM_QUERYPAGECOUNT, nullptr, MPFROMSHORT(BKA_END))), 3);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book_, BKM_QUERYPAGECOUNT, nullptr, MPFROMSHORT(BKA_MAJOR))), 2);
    // A stale page id is an error, never a crash.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book_, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(999), nullptr)), BOOKERR_INVALID_PARAMETERS);
    EXPECT_FALSE(WinSendMsg(book_, BKM_SETTABTEXT, MPFROMLONG(999), (MPARAM) "x"));
    // Deleting the top page puts the next one on top and tells the owner.
    g_sel.clear();
    EXPECT_TRUE(WinSendMsg(book_, BKM_DELETEPAGE, MPFROMLONG((LONG)p1), MPFROMSHORT(BKA_SINGLE)));
    EXPECT_EQ(Top(), p2);
    ASSERT_FALSE(g_sel.empty());
    EXPECT_EQ(g_sel.back().next, p2);
    // BKA_TAB takes a major page's whole section.
    WinSendMsg(book_, BKM_DELETEPAGE, MPFROMLONG((LONG)p3), MPFROMSHORT(BKA_TAB));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(book_, BKM_QUERYPAGECOUNT, nullptr, MPFROMSHORT(BKA_END))), 1);
}

TEST_F(Notebook, CalcPageRectGoesBothWaysAndDimensionsMoveThePage) {
    Insert(BKA_MAJOR, "~Servers", "x");
    RECTL r{0, 0, 500, 360};
    WinSendMsg(book_, BKM_CALCPAGERECT, &r, MPFROMLONG(TRUE));
    RECTL page = r;
    WinSendMsg(book_, BKM_CALCPAGERECT, &r, MPFROMLONG(FALSE));
    EXPECT_EQ(r.xLeft, 0);
    EXPECT_EQ(r.xRight, 500);
    EXPECT_EQ(r.yTop, 360);
    // Wider major tabs leave a narrower page.
    EXPECT_TRUE(WinSendMsg(book_, BKM_SETDIMENSIONS, MPFROM2SHORT(140, 30), MPFROMSHORT(BKA_MAJORTAB)));
    RECTL r2{0, 0, 500, 360};
    WinSendMsg(book_, BKM_CALCPAGERECT, &r2, MPFROMLONG(TRUE));
    EXPECT_LT(r2.xRight - r2.xLeft, page.xRight - page.xLeft);
    EXPECT_FALSE(WinSendMsg(book_, BKM_SETDIMENSIONS, MPFROM2SHORT(1, 1), MPFROMSHORT(0x40)));
}

namespace {
// A small settings page: labels and fields made with the basic controls.
HWND MakePage(HWND parent, HWND owner, const char *what) {
    HWND page = WinCreateWindow(parent, "BookOwner", "", 0, 0, 0, 300, 200, owner, HWND_TOP, 0, nullptr, nullptr);
    WinCreateWindow(page, WC_STATIC, "~Host name:", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, 12, 150, 90, 18,
                    page, HWND_TOP, 10, nullptr, nullptr);
    WinCreateWindow(page, WC_ENTRYFIELD, what, WS_VISIBLE | ES_MARGIN, 110, 150, 180, 20, page, HWND_TOP, 11,
                    nullptr, nullptr);
    WinCreateWindow(page, WC_BUTTON, "~Use secure connection", WS_VISIBLE | BS_AUTOCHECKBOX, 12, 110, 220, 20, page,
                    HWND_TOP, 12, nullptr, nullptr);
    return page;
}
}  // namespace

TEST_F(Notebook, PicturesOfClassicAndTabbedNotebooks) {
    for (int tabbed = 0; tabbed < 2; ++tabbed) {
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
        HWND client = 0;
        WinRegisterClass(hab_, "BookPictureClient", BookOwnerProc, 0, 0);
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "BookPictureClient", "Quillet/2 Settings", 0, 0, 1,
                                        &client);
        WinSetWindowPos(frame, 0, 30, 30, 560, 380, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        RECTL rc;
        WinQueryWindowRect(client, &rc);
        ULONG st = BKS_BACKPAGESBR | BKS_MAJORTABRIGHT | BKS_ROUNDEDTABS | BKS_SPIRALBIND | BKS_STATUSTEXTCENTER |
                   BKS_TABTEXTCENTER | (tabbed ? BKS_TABBEDDIALOG : 0);
        HWND book = WinCreateWindow(client, WC_NOTEBOOK, "", WS_VISIBLE | st, 6, 6, rc.xRight - 12, rc.yTop - 12,
                                    client, HWND_TOP, 999, nullptr, nullptr);
        WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(tabbed ? 96 : 110, 26), MPFROMSHORT(BKA_MAJORTAB));
        WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(96, 22), MPFROMSHORT(BKA_MINORTAB));
        const struct {
            USHORT kind;
            const char *tab, *status;
        } rows[] = {{BKA_MAJOR, "~Servers", "Server - Page 1 of 3"},
                    {BKA_MINOR, "~Connections", "Server - Page 2 of 3"},
                    {BKA_MINOR, "~Mail", "Server - Page 3 of 3"},
                    {BKA_MAJOR, "~Queue", ""},
                    {BKA_MAJOR, "~Helpers", "Netscape"},
                    {BKA_MAJOR, "~Fonts", ""}};
        ULONG first = 0;
        for (const auto &row : rows) {
            ULONG id = ULONGFROMMP(WinSendMsg(book, BKM_INSERTPAGE, nullptr,
                                              MPFROM2SHORT(row.kind | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE, BKA_LAST)));
            if (!first) first = id;
            WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG((LONG)id), (MPARAM)row.tab);
            WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG((LONG)id), (MPARAM)row.status);
            WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG((LONG)id),
                       (MPARAM)(uintptr_t)MakePage(client, book, "news.example.org"));
        }
        WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG((LONG)first + 1), nullptr);
        EXPECT_TRUE(MatchesReferenceWindow(frame, tabbed ? "notebook_tabbed" : "notebook_classic"));
        WinDestroyWindow(frame);
    }
}

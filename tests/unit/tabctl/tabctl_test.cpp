// The tab strip: tabs added, retitled and removed, the arrows after a resize and while
// scrolling, choosing by click and by TABM_SELECT with the owner's notification, the context
// menu forwarded to the owner, the capacity, and what the strip looks like.
#include <gtest/gtest.h>
#include <pm/gpi.h>
#include <pm/drg.h>
#include <pm/win.h>

#include <string>
#include <vector>

#include "dynalloc/dynalloc.h"
#include "support/pictures.h"
#include "support/wait.h"
#include "tabctl/tabctl.h"

namespace {

// Exercises the tab strip as a child of a small owner window, feeding it messages and reading back
// both its TabInfo and what it tells the owner. OwnerProc appends each notification to g_notes,
// which every test starts with empty. Pump raises g_dispatching while it dispatches, and that is
// how a note records whether it came through the queue or by a direct send. Messages the tests
// send are handled before the call returns, but notifications the strip posts show up only after
// Pump.
class PoolEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { InitDynAlloc(); }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

struct Note {
    ULONG msg;
    LONG id;
    // Holds g_dispatching at the moment of arrival, so it is true for whatever reaches the owner
    // while Pump dispatches, and false for a call made straight from a test's WinSendMsg.
    bool posted;
};
std::vector<Note> g_notes;
bool g_dispatching = false;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == TABN_SELECT || msg == TABN_CONTEXTMENU) {
        g_notes.push_back(Note{msg, (LONG)SHORT1FROMMP(mp1), g_dispatching});
        // 77 is an arbitrary mark: a test that gets it back from the strip knows the owner's own
        // answer was passed on.
        return MRFROMLONG(msg == TABN_CONTEXTMENU ? 77 : 0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class TabStrip : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        InitTabControl(hab_);
        WinRegisterClass(hab_, "TabOwner", OwnerProc, CS_SIZEREDRAW, 4);
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TabOwner", "Tabs", 0, 0, 1, &client_);
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, 460, 90, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        tabs_ = WinCreateWindow(client_, TAB_CLASS, "", WS_VISIBLE, 4, 20, 440, 22, client_, HWND_TOP, 5, nullptr,
                                nullptr);
        // Cleared last, so that nothing noted while the windows were created counts in the test.
        g_notes.clear();
    }
    void TearDown() override {
        WinDestroyWindow(frame_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    // Reads the strip's live record from its window words, so each call sees the state after the
    // last message.
    TabInfo *Info() { return (TabInfo *)WinQueryWindowPtr(tabs_, 0); }
    void Add(const char *title, USHORT id) { WinSendMsg(tabs_, TABM_ADDTAB, MPFROMP(title), MPFROMSHORT(id)); }
    // Ids run from 100 in the order of adding, so index 2 has id 102; the titles repeat after six
    // tabs.
    void AddViews(int n) {
        const char *titles[] = {"Subscriptions", "All Groups", "New Groups", "Queue Manager", "Connections", "Servers"};
        for (int i = 0; i < n; ++i) Add(titles[i % 6], (USHORT)(100 + i));
    }
    void Resize(LONG cx) {
        WinSetWindowPos(tabs_, HWND_TOP, 0, 0, cx, 22, SWP_SIZE);
        // The size message is also sent by hand, with the new size in its second parameter, so the
        // strip has handled it before Resize returns.
        WinSendMsg(tabs_, WM_SIZE, 0, MPFROM2SHORT(cx, 22));
    }
    // Left edge of a tab in strip coordinates, counted from the first visible one; each tab takes
    // its text width plus 15. With firstX 0 and widths 60 and 40, tab 2 starts at 75 + 55 = 130.
    // An index before firstVisible just yields firstX, so it is of use only for tabs not scrolled
    // away.
    LONG TabX(LONG index) {
        LONG x = Info()->firstX;
        for (LONG i = Info()->firstVisible; i < index; ++i) x += Info()->widths[i] + 15;
        return x;
    }
    void ClickAt(LONG x, LONG y = 10) {
        WinSendMsg(tabs_, WM_BUTTON1DOWN, MPFROM2SHORT(x, y), 0);
        WinSendMsg(tabs_, WM_BUTTON1UP, MPFROM2SHORT(x, y), 0);
    }
    void Pump() {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) {
            // Raised around the dispatch alone, so that a send from the test body between two
            // pumps is not taken for a posted one.
            g_dispatching = true;
            WinDispatchMsg(hab_, &q);
            g_dispatching = false;
        }
    }
    LONG Width() {
        RECTL r;
        WinQueryWindowRect(tabs_, &r);
        return r.xRight;
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0, client_ = 0, tabs_ = 0;
};

TEST_F(TabStrip, ArrowsAppearOnlyWhenTheTabsDoNotFit) {
    AddViews(5);
    Resize(1200);
    EXPECT_EQ(Info()->arrows, TAB_ARROWS_NONE);
    LONG total = 0;
    for (LONG i = 0; i < 5; ++i) total += Info()->widths[i] + 15;
    // The exact limit: the strip needs more than 15 beyond the sum of the tabs. If they total 400,
    // a width of 415 still shows the arrow and 416 does not.
    Resize(total + 15);
    EXPECT_EQ(Info()->arrows, TAB_ARROW_RIGHT);
    Resize(total + 16);
    EXPECT_EQ(Info()->arrows, TAB_ARROWS_NONE);
}

TEST_F(TabStrip, TheArrowsScrollTabByTab) {
    AddViews(6);
    Resize(300);
    ASSERT_EQ(Info()->arrows, TAB_ARROW_RIGHT);
    // The right arrow is hit 20 in from the right edge, and each click moves the first visible tab
    // on by one.
    for (int i = 0; i < 3; ++i) ClickAt(Width() - 20);
    EXPECT_EQ(Info()->firstVisible, 3);
    // Once scrolled, the tabs start at 32 instead of 0, clear of the click at x = 10 that scrolls
    // back.
    EXPECT_EQ(Info()->firstX, 32);
    EXPECT_TRUE(Info()->arrows & TAB_ARROW_LEFT);
    // Stops as soon as tab 0 is back: the tabs then start at x = 0 again, and a further click at
    // 10 would land on a tab and not on an arrow.
    for (int i = 0; i < 3 && Info()->firstVisible > 0; ++i) ClickAt(10);
    EXPECT_EQ(Info()->firstVisible, 0);
    EXPECT_EQ(Info()->firstX, 0);
    // TAB_ARROWS_NONE is ruled out first, so the left bit is looked at only when arrows are shown.
    EXPECT_FALSE(Info()->arrows != TAB_ARROWS_NONE && (Info()->arrows & TAB_ARROW_LEFT));
    EXPECT_TRUE(Info()->arrows & TAB_ARROW_RIGHT);
    Pump();
    EXPECT_TRUE(g_notes.empty()) << "scrolling chooses nothing";
}

TEST_F(TabStrip, AClickOnAnotherTabPostsItsIdOnceAndOnTheChosenOneNothing) {
    AddViews(3);
    Resize(440);
    // The first tab added is already the chosen one, so this click must stay without a note.
    ClickAt(TabX(0) + 20);
    Pump();
    EXPECT_TRUE(g_notes.empty());
    ClickAt(TabX(2) + 20);
    // Window coordinates grow upwards from the bottom, so 25 lies above a strip 22 high.
    ClickAt(TabX(2) + 20, 25);  // above the tabs: ignored
    Pump();
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].msg, (ULONG)TABN_SELECT);
    EXPECT_EQ(g_notes[0].id, 102);
    EXPECT_TRUE(g_notes[0].posted);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tabs_, TABM_QUERYSELECTION, 0, 0)), 102);
}

// A drag that rests over another tab turns to it as a click does (the Subscriptions page, for a
// group dragged from All Groups); one that passes on or leaves the strip, rests over the chosen
// tab or above the tabs changes nothing; the strip itself takes no drop.
TEST_F(TabStrip, ADragRestingOverAnotherTabTurnsToItAndOnePassingOnChangesNothing) {
    AddViews(3);
    Resize(440);
    PDRAGINFO di = DrgAllocDraginfo(1);
    ASSERT_NE(di, nullptr);
    auto over = [&](LONG x, LONG y) {
        POINTL p{x, y};
        WinMapWindowPoints(tabs_, HWND_DESKTOP, &p, 1);
        // A drag carries its position in desktop coordinates, hence the mapping from the strip's
        // own.
        di->xDrop = (SHORT)p.x;
        di->yDrop = (SHORT)p.y;
        return SHORT1FROMMR(WinSendMsg(tabs_, DM_DRAGOVER, MPFROMP(di), 0));
    };
    // The rest's end, as the timer tells it.
    auto rested = [&] { WinSendMsg(tabs_, WM_TIMER, MPFROMSHORT(TAB_DRAG_TIMER), 0); };
    const struct {
        const char *what;
        LONG x, y;
        bool leave;
    } passing[] = {
        {"over the chosen tab", TabX(0) + 20, 10, false},
        {"above the tabs", TabX(2) + 20, 25, false},
        {"over a tab, then out of the strip", TabX(1) + 20, 10, true},
    };
    for (const auto &p : passing) {
        EXPECT_EQ(over(p.x, p.y), DOR_NODROP) << p.what;
        // The leave comes before the rest's end, so a timer message that still arrives afterwards
        // must find no tab to turn to.
        if (p.leave) WinSendMsg(tabs_, DM_DRAGLEAVE, MPFROMP(di), 0);
        rested();
        Pump();
        EXPECT_TRUE(g_notes.empty()) << p.what;
    }
    // Passing over tab 1 on to tab 2 and resting there turns to tab 2 alone.
    EXPECT_EQ(over(TabX(1) + 20, 10), DOR_NODROP);
    // Moving on replaces tab 1 as the one waited for; a single note with id 102 below shows that
    // tab 1 was dropped.
    EXPECT_EQ(over(TabX(2) + 20, 10), DOR_NODROP);
    Pump();
    EXPECT_TRUE(g_notes.empty()) << "nothing before the rest";
    ASSERT_TRUE(WaitUntil([&] {
        // The timer's message comes through this thread's queue, so the wait has to pump or the
        // rest would never end.
        Pump();
        return !g_notes.empty();
    }, 10)) << "the real timer ends the rest";
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].msg, (ULONG)TABN_SELECT);
    EXPECT_EQ(g_notes[0].id, 102);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tabs_, TABM_QUERYSELECTION, 0, 0)), 102);
    DrgFreeDraginfo(di);
}

TEST_F(TabStrip, SelectingByIdTellsTheOwnerAtOnceAndUnknownIdsChangeNothing) {
    AddViews(4);
    WinSendMsg(tabs_, TABM_SELECT, MPFROMSHORT(103), 0);
    // Checked before any Pump: selecting by id sends the notification, whereas a click posts it.
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].id, 103);
    EXPECT_FALSE(g_notes[0].posted);
    WinSendMsg(tabs_, TABM_SELECT, MPFROMSHORT(103), 0);
    WinSendMsg(tabs_, TABM_SELECT, MPFROMSHORT(999), 0);
    // Brings out anything posted by the repeated and the unknown id, so the unchanged count covers
    // both ways of telling the owner.
    Pump();
    EXPECT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tabs_, TABM_QUERYSELECTION, 0, 0)), 103);
}

TEST_F(TabStrip, RetitlingMeasuresAgainAndDeletingEmptiesTheStrip) {
    AddViews(2);
    LONG before = Info()->widths[1];
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tabs_, TABM_SETTITLE, MPFROMSHORT(101), MPFROMP("A much longer title here"))), 1);
    EXPECT_STREQ(Info()->titles[1], "A much longer title here");
    EXPECT_GT(Info()->widths[1], before);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tabs_, TABM_SETTITLE, MPFROMSHORT(555), MPFROMP("x"))), 0);
    WinSendMsg(tabs_, TABM_DELETEALL, 0, 0);
    EXPECT_EQ(Info()->count, 0);
    Add("Again", 7);
    EXPECT_EQ(Info()->count, 1);
}

TEST_F(TabStrip, TheStripHoldsTwentyTabsOfFiftyNineCharacters) {
    std::string longTitle(80, 'T');
    Add(longTitle.c_str(), 1);
    EXPECT_EQ(std::string(Info()->titles[0]), std::string(59, 'T'));
    // Tab i gets id i + 1, so the last place holding an id equal to TAB_MAX_TABS shows that tabs
    // beyond the limit were turned away and did not overwrite an earlier one.
    for (int i = 1; i < 25; ++i) Add("t", (USHORT)(i + 1));
    EXPECT_EQ(Info()->count, TAB_MAX_TABS);
    EXPECT_EQ(Info()->ids[TAB_MAX_TABS - 1], TAB_MAX_TABS);
}

TEST_F(TabStrip, TheContextMenuIsTheOwnersToAnswer) {
    MRESULT r = WinSendMsg(tabs_, WM_CONTEXTMENU, MPFROM2SHORT(5, 5), 0);
    EXPECT_EQ(LONGFROMMR(r), 77);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].msg, (ULONG)TABN_CONTEXTMENU);
}

TEST_F(TabStrip, LooksLikeATabStrip) {
    AddViews(6);
    Resize(440);
    WinSendMsg(tabs_, TABM_SELECT, MPFROMSHORT(101), 0);
    Pump();
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "tabstrip", 0.02));
    // Scrolls by the right arrow; the chosen tab stays 101, since scrolling selects nothing.
    ClickAt(Width() - 20);
    Pump();
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "tabstrip_scrolled", 0.02));
}

}  // namespace

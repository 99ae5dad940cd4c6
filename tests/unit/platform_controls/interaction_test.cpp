// Rules of the window system that the controls rely on: the pointer goes through windows that
// answer WM_HITTEST with HT_TRANSPARENT, a frame moves and sizes from the keyboard, and an owner
// can refuse a menu choice by answering WM_MENUSELECT with FALSE.
#include <map>

#include "ctltest.h"

namespace {

// What each test window answers to WM_HITTEST (HT_NORMAL when not listed), and which of them
// got a click.
std::map<HWND, LONG> g_hitAnswer;
std::vector<HWND> g_clicks;

MRESULT HitProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_HITTEST) return (MRESULT)(intptr_t)(g_hitAnswer.count(hwnd) ? g_hitAnswer[hwnd] : HT_NORMAL);
    if (msg == WM_BUTTON1DOWN) g_clicks.push_back(hwnd);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Interaction : public CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_clicks.clear();
        g_hitAnswer.clear();
        WinRegisterClass(0, "HitTester", HitProc, 0, 0);
    }
    void ClickAt(HWND h, LONG x, LONG y) {
        POINTL p{x, y};
        WinMapWindowPoints(h, HWND_DESKTOP, &p, 1);
        WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, 0);
        WinInjectMouse(WM_BUTTON1UP, p.x, p.y, 0);
        PumpPending();
    }
};

}  // namespace

TEST_F(Interaction, PointerGoesThroughTransparentWindowsToTheOneBelow) {
    HWND below = WinCreateWindow(owner_, "HitTester", "", WS_VISIBLE, 10, 10, 100, 100, owner_, HWND_TOP, 1, nullptr, nullptr);
    HWND above = WinCreateWindow(owner_, "HitTester", "", WS_VISIBLE, 10, 10, 100, 100, owner_, HWND_TOP, 2, nullptr, nullptr);
    HWND inner = WinCreateWindow(above, WC_STATIC, "label", WS_VISIBLE | SS_TEXT, 0, 0, 50, 50, above, HWND_TOP, 3,
                                 nullptr, nullptr);
    struct Case {
        LONG answer;  // of `above`; `below` answers HT_NORMAL
        HWND expect;  // 0: the click is dropped
    } cases[] = {{HT_NORMAL, above}, {HT_TRANSPARENT, below}, {HT_DISCARD, 0}, {HT_ERROR, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        g_hitAnswer[above] = c.answer;
        g_clicks.clear();
        ClickAt(owner_, 30, 30);  // on the static inside `above`: transparent, so `above` is asked
        EXPECT_EQ(g_clicks, c.expect ? std::vector<HWND>{c.expect} : std::vector<HWND>{});
    }
    // Where every window is transparent the point belongs to the parent.
    g_hitAnswer[below] = HT_TRANSPARENT;
    g_hitAnswer[above] = HT_TRANSPARENT;
    g_clicks.clear();
    g_rec.hook = [&](HWND h, ULONG msg, MPARAM, MPARAM, MRESULT &) {
        if (msg == WM_BUTTON1DOWN) g_clicks.push_back(h);
        return false;
    };
    ClickAt(owner_, 30, 30);
    EXPECT_EQ(g_clicks, std::vector<HWND>{owner_});
    (void)inner;
}

TEST_F(Interaction, FrameMovesAndSizesFromTheKeyboard) {
    Watchdog dog(20, "keyboard move and size");
    struct Case {
        USHORT cmd;
        std::vector<std::pair<USHORT, USHORT>> keys;  // (vk, extra flags)
        LONG dx, dy, dcx, dcy;
    } cases[] = {
        {SC_MOVE, {{VK_LEFT, 0}, {VK_LEFT, 0}, {VK_UP, 0}, {VK_ENTER, 0}}, -16, 8, 0, 0},
        {SC_MOVE, {{VK_RIGHT, KC_CTRL}, {VK_DOWN, KC_CTRL}, {VK_ENTER, 0}}, 1, -1, 0, 0},
        {SC_MOVE, {{VK_RIGHT, 0}, {VK_DOWN, 0}, {VK_ESC, 0}}, 0, 0, 0, 0},  // Esc puts it back
        // Sizing: the first arrow of each direction picks the side that moves.
        {SC_SIZE, {{VK_RIGHT, 0}, {VK_RIGHT, 0}, {VK_DOWN, 0}, {VK_ENTER, 0}}, 0, -8, 16, 8},
        {SC_SIZE, {{VK_LEFT, 0}, {VK_RIGHT, 0}, {VK_UP, 0}, {VK_ENTER, 0}}, 0, 0, 0, 8},
        {SC_SIZE, {{VK_LEFT, 0}, {VK_ESC, 0}}, 0, 0, 0, 0},
    };
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "CtlOwner", "Moving", 0, 0, 0, &client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    WinSetFocus(HWND_DESKTOP, client);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cmd) + " with " + std::to_string(c.keys.size()) + " keys");
        SWP before, after;
        WinQueryWindowPos(frame, &before);
        WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(c.cmd), MPFROM2SHORT(CMDSRC_MENU, FALSE));
        for (auto [vk, extra] : c.keys) Key(vk, vk == VK_ESC ? 0x1b : 0, extra);
        PumpPending();
        WinQueryWindowPos(frame, &after);
        EXPECT_EQ(after.x - before.x, c.dx);
        EXPECT_EQ(after.y - before.y, c.dy);
        EXPECT_EQ(after.cx - before.cx, c.dcx);
        EXPECT_EQ(after.cy - before.cy, c.dcy);
    }
    // Alt+F7 starts the same move from the keyboard; the arrow and Enter come once the move
    // has begun (a timer of the client's fires inside the move's loop).
    SWP before, after;
    WinQueryWindowPos(frame, &before);
    g_rec.hook = [&](HWND h, ULONG msg, MPARAM, MPARAM, MRESULT &) {
        if (msg != WM_TIMER) return false;
        WinStopTimer(0, h, 1);
        Key(VK_RIGHT);
        Key(VK_ENTER, '\r');
        return true;
    };
    WinStartTimer(0, client, 1, 1);
    Key(VK_F7, 0, KC_ALT);
    PumpUntil([&] { return !WinQueryWindowPos(frame, &after) || after.x != before.x; });
    g_rec.hook = nullptr;
    WinQueryWindowPos(frame, &after);
    EXPECT_EQ(after.x - before.x, 8);
    // A maximised frame neither moves nor sizes.
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
    WinQueryWindowPos(frame, &before);
    WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_MOVE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    Key(VK_LEFT);
    Key(VK_ENTER, '\r');
    PumpPending();
    WinQueryWindowPos(frame, &after);
    EXPECT_EQ(after.x, before.x);
    WinDestroyWindow(frame);
}

// The keys the system menu names beside Restore, Minimize and Maximize do what the menu item
// does, and nothing where the item is not offered (no such button, or the frame is already so).
TEST_F(Interaction, AltF5F9AndF10RestoreMinimiseAndMaximiseAsTheSystemMenuSays) {
    Watchdog dog(20, "window command keys");
    const ULONG kMinMax = WS_MINIMIZED | WS_MAXIMIZED;
    struct Case {
        ULONG buttons;  // frame creation flags beside the title bar, system menu and border
        ULONG before;   // WS_MINIMIZED, WS_MAXIMIZED or 0
        USHORT vk;
        ULONG after;
    } cases[] = {
        {FCF_MINMAX, 0, VK_F10, WS_MAXIMIZED},
        {FCF_MINMAX, WS_MAXIMIZED, VK_F5, 0},
        {FCF_MINMAX, 0, VK_F9, WS_MINIMIZED},
        {FCF_MINMAX, WS_MINIMIZED, VK_F5, 0},
        {FCF_MINMAX, WS_MAXIMIZED, VK_F9, WS_MINIMIZED},
        {FCF_MINBUTTON, 0, VK_F10, 0},  // no maximise button: Alt+F10 leaves it
        {FCF_MAXBUTTON, 0, VK_F9, 0},   // no minimise button: Alt+F9 leaves it
        {FCF_MINMAX, 0, VK_F5, 0},      // restoring a frame that is neither does nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("Alt+F" + std::to_string(c.vk - VK_F1 + 1) + " on a frame " +
                     (c.before == WS_MAXIMIZED ? "maximised" : c.before ? "minimised" : "neither"));
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | c.buttons;
        HWND client = 0;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "CtlOwner", "Commands", 0, 0, 0, &client);
        ASSERT_NE(frame, 0u);
        WinSetWindowPos(frame, HWND_TOP, 100, 100, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
        if (c.before) WinSetWindowPos(frame, 0, 0, 0, 0, 0, c.before == WS_MAXIMIZED ? SWP_MAXIMIZE : SWP_MINIMIZE);
        WinSetFocus(HWND_DESKTOP, client);
        ASSERT_EQ(WinQueryWindowULong(frame, QWL_STYLE) & kMinMax, c.before);
        Key(c.vk, 0, KC_ALT);
        PumpPending();
        EXPECT_EQ(WinQueryWindowULong(frame, QWL_STYLE) & kMinMax, c.after);
        WinDestroyWindow(frame);
    }
}

TEST_F(Interaction, OwnerAnsweringFalseToTheChoiceKeepsTheMenuOpenAndPostsNothing) {
    Watchdog dog(20, "menu veto");
    EXPECT_TRUE(WinDefWindowProc(owner_, WM_MENUSELECT, MPFROM2SHORT(5, TRUE), nullptr));
    auto tmpl = MenuTemplate({{MIS_TEXT, 0, 10, "~Refused", {}}, {MIS_TEXT, 0, 11, "~Taken", {}}});
    HWND menu = WinCreateMenu(HWND_OBJECT, tmpl.data());
    ASSERT_NE(menu, 0u);
    int asked = 0;
    g_rec.hook = [&](HWND, ULONG msg, MPARAM mp1, MPARAM, MRESULT &r) {
        if (msg == WM_INITMENU) {
            Key(0, 'r');  // refused: the menu stays up
            Key(0, 't');  // taken
        }
        if (msg == WM_MENUSELECT && SHORT2FROMMP(mp1)) {
            ++asked;
            r = (MRESULT)(uintptr_t)(SHORT1FROMMP(mp1) == 10 ? FALSE : TRUE);
            return true;
        }
        return false;
    };
    ASSERT_TRUE(WinPopupMenu(owner_, owner_, menu, 20, 200, 0, PU_KEYBOARD | PU_MOUSEBUTTON1));
    Drain();
    EXPECT_EQ(asked, 2);
    auto cmds = g_rec.Of(WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].p1 & 0xffff, 11u);
    EXPECT_FALSE(WinIsWindowVisible(menu));
    WinDestroyWindow(menu);
}

// Scroll bars report line, page and slider commands to their owner.
#include "ctltest.h"

namespace {

TEST_F(Controls, ScrollBarReportsLinePageAndSliderCommands) {
    HWND sb = Make(WC_SCROLLBAR, "", SBS_VERT, 10, 10, 16, 200, 70);
    WinSendMsg(sb, SBM_SETSCROLLBAR, MPFROMSHORT(50), MPFROM2SHORT(0, 100));
    WinSendMsg(sb, SBM_SETTHUMBSIZE, MPFROM2SHORT(10, 110), nullptr);
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(sb, SBM_QUERYPOS, nullptr, nullptr)), 50);
    ULONG range = (ULONG)(uintptr_t)WinSendMsg(sb, SBM_QUERYRANGE, nullptr, nullptr);
    EXPECT_EQ(range, MAKEULONG(0, 100));
    // Positions outside the range are held to it.
    WinSendMsg(sb, SBM_SETPOS, MPFROMSHORT(500), nullptr);
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(sb, SBM_QUERYPOS, nullptr, nullptr)), 100);
    WinSendMsg(sb, SBM_SETPOS, MPFROMSHORT(50), nullptr);
    g_rec.events.clear();
    // Each click is one command: on a slow machine a button held past the first repeat delay
    // would repeat, so the delay is put out of reach while the test clicks.
    struct NoRepeat {
        LONG was = WinQuerySysValue(HWND_DESKTOP, SV_FIRSTSCROLLRATE);
        NoRepeat() { WinSetSysValue(HWND_DESKTOP, SV_FIRSTSCROLLRATE, 600000); }
        ~NoRepeat() { WinSetSysValue(HWND_DESKTOP, SV_FIRSTSCROLLRATE, was); }
    } noRepeat;
    ClickAt(sb, 8, 195);  // the up arrow (top)
    ClickAt(sb, 8, 5);    // the down arrow
    ClickAt(sb, 8, 30);   // below the thumb: page down
    std::vector<USHORT> cmds;
    for (auto &e : g_rec.Of(WM_VSCROLL)) {
        EXPECT_EQ(e.p1 & 0xffff, 70u);
        cmds.push_back((USHORT)(e.p2 >> 16));
    }
    EXPECT_EQ(cmds, (std::vector<USHORT>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEDOWN, SB_ENDSCROLL}));
    // Dragging the thumb tracks, then tells the final position; the bar itself stays put.
    g_rec.events.clear();
    POINTL a{8, 100}, b{8, 20};
    WinMapWindowPoints(sb, HWND_DESKTOP, &a, 1);
    WinMapWindowPoints(sb, HWND_DESKTOP, &b, 1);
    for (auto [msg, p] : {std::pair{WM_BUTTON1DOWN, a}, {WM_MOUSEMOVE, b}, {WM_BUTTON1UP, b}}) {
        WinInjectMouse(msg, p.x, p.y, 0);
        PumpPending();
    }
    auto ev = g_rec.Of(WM_VSCROLL);
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[0].p2 >> 16, (ULONG)SB_SLIDERTRACK);
    EXPECT_EQ(ev[ev.size() - 2].p2 >> 16, (ULONG)SB_SLIDERPOSITION);
    EXPECT_GT((SHORT)(ev[ev.size() - 2].p2 & 0xffff), 80);
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(sb, SBM_QUERYPOS, nullptr, nullptr)), 50);
}

}  // namespace

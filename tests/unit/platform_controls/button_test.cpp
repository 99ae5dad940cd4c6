// Buttons: push buttons post their command, check boxes cycle their states, auto radio buttons
// keep one checked per group, and a user button asks its owner to paint.
#include "ctltest.h"

namespace {

TEST_F(Controls, PushButtonPostsItsCommandAndCheckBoxesCycleTheirStates) {
    HWND ok = Make(WC_BUTTON, "~OK", BS_PUSHBUTTON | BS_DEFAULT, 10, 10, 80, 24, DID_OK);
    HWND help = Make(WC_BUTTON, "Help", BS_PUSHBUTTON | BS_HELP, 100, 10, 80, 24, 998);
    HWND chk = Make(WC_BUTTON, "~Check", BS_AUTOCHECKBOX, 10, 40, 100, 20, 10);
    HWND tri = Make(WC_BUTTON, "Three", BS_AUTO3STATE, 10, 60, 100, 20, 11);
    HWND plain = Make(WC_BUTTON, "Plain", BS_CHECKBOX, 10, 80, 100, 20, 12);
    Click(ok);
    Click(help);
    auto cmds = g_rec.Of(WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].p1 & 0xffff, (ULONG)DID_OK);
    EXPECT_EQ(cmds[0].p2 & 0xffff, (ULONG)CMDSRC_PUSHBUTTON);
    EXPECT_EQ(g_rec.Of(WM_HELP).size(), 1u);
    Click(chk);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 1);
    Click(chk);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 0);
    for (LONG want : {1, 2, 0}) {
        WinSendMsg(tri, BM_CLICK, nullptr, nullptr);
        EXPECT_EQ(LONGFROMMR(WinSendMsg(tri, BM_QUERYCHECK, nullptr, nullptr)), want);
    }
    // A plain check box only tells its owner; the owner checks it.
    Click(plain);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(plain, BM_QUERYCHECK, nullptr, nullptr)), 0);
    EXPECT_EQ(Codes(12), (std::vector<USHORT>{BN_CLICKED}));
    // BM_SETCHECK answers the previous state; a release outside the button does nothing.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(plain, BM_SETCHECK, MPFROMSHORT(1), nullptr)), 0);
    SWP swp;
    WinQueryWindowPos(chk, &swp);
    POINTL in{5, 5}, out{swp.cx + 40, 5};
    WinMapWindowPoints(chk, HWND_DESKTOP, &in, 1);
    WinMapWindowPoints(chk, HWND_DESKTOP, &out, 1);
    // Each event is routed when it happens: to the capture window once the press was handled.
    for (auto [msg, p] : {std::pair{WM_BUTTON1DOWN, in}, {WM_MOUSEMOVE, out}, {WM_BUTTON1UP, out}}) {
        WinInjectMouse(msg, p.x, p.y, 0);
        PumpPending();
    }
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 0);
    EXPECT_FALSE(WinSendMsg(chk, BM_QUERYHILITE, nullptr, nullptr));
    // Space presses the focused button on release.
    WinSetFocus(HWND_DESKTOP, chk);
    WinInjectKey(KC_VIRTUALKEY | KC_CHAR, 0, ' ', VK_SPACE);
    PumpPending();
    EXPECT_TRUE(WinSendMsg(chk, BM_QUERYHILITE, nullptr, nullptr));
    WinInjectKey(KC_VIRTUALKEY | KC_KEYUP, 0, ' ', VK_SPACE);
    PumpPending();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(ok, WM_QUERYDLGCODE, nullptr, nullptr)) & (DLGC_DEFAULT | DLGC_PUSHBUTTON),
              DLGC_DEFAULT | DLGC_PUSHBUTTON);
}

TEST_F(Controls, AutoRadioButtonsKeepOneCheckedPerGroupAndArrowsMoveTheChoice) {
    HWND a = Make(WC_BUTTON, "A", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 100, 80, 20, 21);
    HWND b = Make(WC_BUTTON, "B", BS_AUTORADIOBUTTON, 10, 80, 80, 20, 22);
    HWND c = Make(WC_BUTTON, "C", BS_AUTORADIOBUTTON, 10, 60, 80, 20, 23);
    HWND d = Make(WC_BUTTON, "D (next group)", BS_AUTORADIOBUTTON | WS_GROUP, 10, 40, 120, 20, 24);
    WinSendMsg(d, BM_SETCHECK, MPFROMSHORT(1), nullptr);
    Click(b);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(b, BM_QUERYCHECK, nullptr, nullptr)), 1);
    Click(c);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(b, BM_QUERYCHECK, nullptr, nullptr)), 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(c, BM_QUERYCHECK, nullptr, nullptr)), 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(a, BM_QUERYCHECKINDEX, nullptr, nullptr)), 2);
    // The other group is left alone.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(d, BM_QUERYCHECK, nullptr, nullptr)), 1);
    // Down from C wraps round its group to A and checks it.
    WinSetFocus(HWND_DESKTOP, c);
    Keys({{VK_DOWN, 0}});
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), a);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(a, BM_QUERYCHECK, nullptr, nullptr)), 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(c, BM_QUERYCHECK, nullptr, nullptr)), 0);
}

TEST_F(Controls, UserButtonAsksItsOwnerToPaint) {
    HWND u = Make(WC_BUTTON, "", BS_USERBUTTON, 10, 10, 40, 40, 30);
    std::vector<USERBUTTON> paints;
    g_rec.hook = [&](HWND, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT &) {
        if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == BN_PAINT) paints.push_back(*(PUSERBUTTON)mp2);
        return false;
    };
    WinSendMsg(u, BM_SETHILITE, MPFROMSHORT(1), nullptr);
    WinUpdateWindow(owner_);
    ASSERT_FALSE(paints.empty());
    EXPECT_EQ(paints.back().hwnd, u);
    EXPECT_NE(paints.back().hps, 0u);
    EXPECT_TRUE(paints.back().fsState & BDS_HILITED);
}

}  // namespace

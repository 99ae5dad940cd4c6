// The combination box: its list and entry messages, the three styles, the keyboard and mouse a
// person uses on it (the drop-down list as a popup that a click outside closes) and its place in
// a dialog's keyboard navigation.
#include "../../../platform/controls/ctlint.h"
#include "ctltest.h"
#include "support/dlgtemplate.h"

namespace {

constexpr ULONG kBox = 60;

class ComboBox : public CtlTest {
  protected:
    HWND Make(ULONG style, LONG x = 20, LONG y = 40, LONG cx = 160, LONG cy = 140, ULONG id = kBox) {
        return WinCreateWindow(owner_, WC_COMBOBOX, "", WS_VISIBLE | style, x, y, cx, cy, owner_, HWND_TOP, id,
                               nullptr, nullptr);
    }
    void Fill(HWND box) {
        for (const char *t : {"comp.os.os2.misc", "alt.test", "news.answers", "rec.arts.books", "sci.space.news"})
            WinSendMsg(box, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), (MPARAM)t);
    }
    std::vector<USHORT> Codes(ULONG id = kBox) {
        std::vector<USHORT> out;
        for (auto &e : g_rec.Of(WM_CONTROL))
            if ((e.p1 & 0xffff) == id) out.push_back((USHORT)(e.p1 >> 16));
        return out;
    }
    bool Heard(USHORT code, ULONG id = kBox) {
        auto c = Codes(id);
        return std::find(c.begin(), c.end(), code) != c.end();
    }
    std::string Text(HWND h) {
        char buf[256];
        WinQueryWindowText(h, sizeof buf, buf);
        return buf;
    }
    static bool Showing(HWND box) { return WinSendMsg(box, CBM_ISLISTSHOWING, nullptr, nullptr) != nullptr; }
    static LONG Sel(HWND box) {
        return LONGFROMMR(WinSendMsg(box, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr));
    }
    void ClickDesk(POINTL p, USHORT kc = 0) {
        WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, kc);
        PumpPending();
        WinInjectMouse(WM_BUTTON1UP, p.x, p.y, kc);
        PumpPending();
    }
    POINTL At(HWND h, LONG x, LONG y) {
        POINTL p{x, y};
        WinMapWindowPoints(h, HWND_DESKTOP, &p, 1);
        return p;
    }
    void Keys(std::initializer_list<std::pair<USHORT, USHORT>> keys, USHORT extra = 0) {
        for (auto [vk, ch] : keys) Key(vk, ch, extra);
        PumpPending();
    }
};

}  // namespace

TEST_F(ComboBox, ListAndEntryMessagesReachTheirPartsAndTheTextIsTheEntrys) {
    HWND box = Make(CBS_DROPDOWN);
    ASSERT_NE(box, 0u);
    HWND entry = WinWindowFromID(box, CBID_EDIT), list = WinWindowFromID(box, CBID_LIST);
    ASSERT_NE(entry, 0u);
    ASSERT_NE(list, 0u);
    Fill(box);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(box, LM_QUERYITEMCOUNT, nullptr, nullptr)), 5);
    char buf[64];
    WinSendMsg(box, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof buf), buf);
    EXPECT_STREQ(buf, "alt.test");  // sorted into the list
    EXPECT_EQ(LONGFROMMR(WinSendMsg(box, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), (MPARAM)"news")), 2);
    WinSendMsg(box, LM_SETITEMHANDLE, MPFROMSHORT(3), (MPARAM)(uintptr_t)0x1234);
    EXPECT_EQ((uintptr_t)WinSendMsg(box, LM_QUERYITEMHANDLE, MPFROMSHORT(3), nullptr), 0x1234u);
    // Selecting an item puts its text into the field and tells the owner.
    g_rec.events.clear();
    WinSendMsg(box, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
    EXPECT_EQ(Text(box), "news.answers");
    EXPECT_EQ(Text(entry), "news.answers");
    EXPECT_TRUE(Heard(CBN_LBSELECT));
    EXPECT_TRUE(Heard(CBN_EFCHANGE));
    // The window text is the field's, both ways; the entry messages go to the field.
    WinSetWindowText(box, "my.own.group");
    EXPECT_EQ(Text(entry), "my.own.group");
    EXPECT_EQ(WinQueryWindowTextLength(box), 12);
    WinSendMsg(box, EM_SETTEXTLIMIT, MPFROMSHORT(5), nullptr);
    WinSetFocus(HWND_DESKTOP, box);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), entry);  // the box hands its focus to the field
    WinSetWindowText(box, "");
    g_rec.events.clear();
    for (char c : std::string("abcdefg")) Char(c);
    PumpPending();
    EXPECT_EQ(Text(box), "abcde");
    EXPECT_TRUE(Heard(CBN_EFCHANGE));
    WinSendMsg(box, EM_SETSEL, MPFROM2SHORT(1, 3), nullptr);
    EXPECT_EQ((ULONG)(uintptr_t)WinSendMsg(box, EM_QUERYSEL, nullptr, nullptr), 1u | (3u << 16));
    WinSendMsg(box, LM_DELETEALL, nullptr, nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, nullptr, nullptr)), 0);
    EXPECT_EQ(Text(box), "abcde");  // a drop-down keeps what was typed
}

TEST_F(ComboBox, DropDownListOpensAndMovesByKeyboardAndEnterOrEscCloses) {
    Watchdog dog(20, "combo keyboard");
    HWND box = Make(CBS_DROPDOWNLIST);
    HWND list = WinWindowFromID(box, CBID_LIST);
    Fill(box);
    WinSendMsg(box, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    WinSetFocus(HWND_DESKTOP, box);
    EXPECT_FALSE(Showing(box));
    EXPECT_FALSE(WinIsWindowVisible(list));
    g_rec.events.clear();
    Keys({{VK_DOWN, 0}}, KC_ALT);
    EXPECT_TRUE(Showing(box));
    EXPECT_TRUE(WinIsWindowVisible(list));
    EXPECT_EQ(WinQueryWindow(list, QW_PARENT), HWND_DESKTOP);  // a popup, not clipped by the dialog
    EXPECT_TRUE(Heard(CBN_SHOWLIST));
    // The popup hangs under the field, as wide as the box.
    SWP lp, bp;
    WinQueryWindowPos(list, &lp);
    WinQueryWindowPos(box, &bp);
    POINTL fieldBottom = At(WinWindowFromID(box, CBID_EDIT), 0, 0);
    EXPECT_EQ(lp.y + lp.cy, fieldBottom.y);
    EXPECT_EQ(lp.cx, bp.cx);
    // Up and Down move the selection, and the field follows.
    Keys({{VK_DOWN, 0}, {VK_DOWN, 0}, {VK_UP, 0}});
    EXPECT_EQ(Sel(box), 1);
    EXPECT_EQ(Text(box), "comp.os.os2.misc");
    EXPECT_TRUE(Heard(CBN_LBSELECT));
    Enter();
    PumpPending();
    EXPECT_FALSE(Showing(box));
    EXPECT_FALSE(WinIsWindowVisible(list));
    EXPECT_EQ(WinQueryWindow(list, QW_PARENT), box);
    EXPECT_TRUE(Heard(CBN_ENTER));
    // F4 opens too; Esc closes; the arrows also work with the list closed; a letter jumps.
    Keys({{VK_F4, 0}});
    EXPECT_TRUE(Showing(box));
    Keys({{VK_ESC, 0x1b}});
    EXPECT_FALSE(Showing(box));
    Keys({{VK_DOWN, 0}});
    EXPECT_EQ(Sel(box), 2);
    Char('s');
    PumpPending();
    EXPECT_EQ(Text(box), "sci.space.news");
    Keys({{VK_HOME, 0}});
    EXPECT_EQ(Sel(box), 0);
    // Typing cannot change a drop-down list's text.
    Char('!');
    PumpPending();
    EXPECT_EQ(Text(box), "alt.test");
}

TEST_F(ComboBox, ButtonOpensAClickInTheListChoosesAndAClickOutsideCloses) {
    Watchdog dog(20, "combo mouse");
    // A push button sits in the room under the box where the list would be.
    HWND under = WinCreateWindow(owner_, WC_BUTTON, "Under", WS_VISIBLE | BS_PUSHBUTTON, 30, 60, 80, 24, owner_,
                                 HWND_BOTTOM, 77, nullptr, nullptr);
    HWND far = WinCreateWindow(owner_, WC_BUTTON, "Far", WS_VISIBLE | BS_PUSHBUTTON, 260, 200, 80, 24, owner_,
                               HWND_BOTTOM, 78, nullptr, nullptr);
    HWND box = Make(CBS_DROPDOWN);
    HWND list = WinWindowFromID(box, CBID_LIST);
    Fill(box);
    SWP bp;
    WinQueryWindowPos(box, &bp);
    // With the list closed, that room belongs to what lies beneath.
    g_rec.events.clear();
    ClickDesk(At(under, 10, 10));
    Drain();
    ASSERT_EQ(g_rec.Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(g_rec.Of(WM_COMMAND)[0].p1 & 0xffff, 77u);
    // The button at the right of the field drops the list.
    ClickDesk(At(box, bp.cx - 5, bp.cy - 8));
    ASSERT_TRUE(Showing(box));
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), box);
    // A click on the third item chooses it and closes the list.
    SWP lp;
    WinQueryWindowPos(list, &lp);
    LONG ih = pmctl::LineHeight(list) + 2;  // the list's item height
    g_rec.events.clear();
    ClickDesk(POINTL{lp.x + 20, lp.y + lp.cy - 2 - ih * 2 - ih / 2});
    EXPECT_FALSE(Showing(box));
    EXPECT_EQ(Sel(box), 2);
    EXPECT_EQ(Text(box), "news.answers");
    EXPECT_TRUE(Heard(CBN_LBSELECT));
    EXPECT_NE(WinQueryCapture(HWND_DESKTOP), box);
    // Opened again, a click elsewhere closes it and chooses nothing; the click is not passed on.
    ClickDesk(At(box, bp.cx - 5, bp.cy - 8));
    ASSERT_TRUE(Showing(box));
    g_rec.events.clear();
    ClickDesk(At(far, 10, 10));
    Drain();
    EXPECT_FALSE(Showing(box));
    EXPECT_EQ(Sel(box), 2);
    EXPECT_TRUE(g_rec.Of(WM_COMMAND).empty());
    // Pressing the button, dragging into the list and letting go on an item chooses it.
    POINTL b = At(box, bp.cx - 5, bp.cy - 8);
    WinInjectMouse(WM_BUTTON1DOWN, b.x, b.y, 0);
    PumpPending();
    WinQueryWindowPos(list, &lp);
    POINTL item0{lp.x + 20, lp.y + lp.cy - 2 - ih / 2};
    WinInjectMouse(WM_MOUSEMOVE, item0.x, item0.y, 0);
    PumpPending();
    WinInjectMouse(WM_BUTTON1UP, item0.x, item0.y, 0);
    PumpPending();
    EXPECT_FALSE(Showing(box));
    EXPECT_EQ(Text(box), "alt.test");
    // CBM_SHOWLIST works from the program, and a destroyed box takes its popup with it.
    WinSendMsg(box, CBM_SHOWLIST, MPFROMSHORT(TRUE), nullptr);
    EXPECT_TRUE(Showing(box));
    WinDestroyWindow(box);
    EXPECT_FALSE(WinIsWindow(0, list));
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}

TEST_F(ComboBox, SimpleBoxShowsItsListBelowTheFieldAndItsClicksSelect) {
    HWND box = Make(CBS_SIMPLE);
    HWND entry = WinWindowFromID(box, CBID_EDIT), list = WinWindowFromID(box, CBID_LIST);
    Fill(box);
    EXPECT_TRUE(Showing(box));
    EXPECT_TRUE(WinIsWindowVisible(list));
    SWP ep, lp;
    WinQueryWindowPos(entry, &ep);
    WinQueryWindowPos(list, &lp);
    EXPECT_EQ(lp.y + lp.cy, ep.y);
    EXPECT_EQ(ep.y + ep.cy, 140);
    LONG ih = pmctl::LineHeight(list) + 2;  // the list's item height
    ClickDesk(At(list, 20, lp.cy - 2 - ih - ih / 2));
    EXPECT_EQ(Sel(box), 1);
    EXPECT_EQ(Text(box), "comp.os.os2.misc");
    // The simple box drops nothing.
    WinSendMsg(box, CBM_SHOWLIST, MPFROMSHORT(FALSE), nullptr);
    EXPECT_TRUE(WinIsWindowVisible(list));
}

TEST_F(ComboBox, InADialogTabLeavesFromTheBoxAndEscClosesTheListBeforeTheDialog) {
    Watchdog dog(20, "combo in dialog");
    std::vector<BYTE> tmpl = DialogTemplate({kDlgFrame, "", FS_DLGBORDER, 0, 0, 220, 160, 901}, {}, 0);
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, WinDefDlgProc, (PDLGTEMPLATE)tmpl.data(), nullptr);
    ASSERT_NE(dlg, 0u);
    auto mk = [&](PCSZ cls, ULONG style, LONG y, LONG cy, ULONG id) {
        return WinCreateWindow(dlg, cls, "", WS_VISIBLE | style, 10, y, 160, cy, dlg, HWND_BOTTOM, id, nullptr, nullptr);
    };
    HWND ef = mk(WC_ENTRYFIELD, WS_TABSTOP | WS_GROUP | ES_MARGIN, 200, 22, 101);
    HWND box = mk(WC_COMBOBOX, WS_TABSTOP | WS_GROUP | CBS_DROPDOWN, 90, 100, 102);
    HWND ok = mk(WC_BUTTON, WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, 10, 24, DID_OK);
    Fill(box);
    WinShowWindow(dlg, TRUE);
    WinSetFocus(HWND_DESKTOP, ef);
    auto focusId = [] { return WinQueryWindowUShort(WinQueryFocus(HWND_DESKTOP), QWS_ID); };
    Keys({{VK_TAB, 0}});
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(box, CBID_EDIT));
    Keys({{VK_TAB, 0}});
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), ok);  // on from the box, not from the top
    Keys({{VK_BACKTAB, 0}});
    EXPECT_EQ(focusId(), CBID_EDIT);
    Keys({{VK_BACKTAB, 0}});
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), ef);
    // With the list dropped, Esc and Enter are the box's; with it closed, the dialog's.
    Keys({{VK_TAB, 0}});
    Keys({{VK_DOWN, 0}}, KC_ALT);
    ASSERT_TRUE(Showing(box));
    Keys({{VK_ESC, 0x1b}});
    EXPECT_FALSE(Showing(box));
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    Keys({{VK_ESC, 0x1b}});
    EXPECT_FALSE(WinIsWindowVisible(dlg));  // dismissed by Cancel
    WinDestroyWindow(dlg);
}

// Buttons, statics, entry fields, list boxes and scroll bars: their messages and notifications,
// the keyboard and mouse a person uses on them, and keyboard navigation through a dialog.
#include "ctltest.h"

namespace {

// Drives the controls as children of owner_. A test makes a control, gives it input through the
// helpers below or sends it messages directly, then reads its state back and looks in g_rec for
// what it told its owner.
class Controls : public CtlTest {
  protected:
    // HWND_BOTTOM puts each new control behind the ones made before it, so the order of the Make
    // calls is the sibling order. The radio button test depends on this, since a group is a run of
    // siblings. owner_ is both parent and owner, so the notifications arrive there.
    HWND Make(PCSZ cls, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy, ULONG id, PVOID ctl = nullptr) {
        return WinCreateWindow(owner_, cls, text, WS_VISIBLE | style, x, y, cx, cy, owner_, HWND_BOTTOM, id, ctl, nullptr);
    }
    // WM_CONTROL packs the control's id in the low word of its first parameter and the
    // notification code in the high word: 0x0001000C is code 1 from control 12. The codes come
    // back in the order they were recorded, so clear g_rec.events first to see only those of one
    // step.
    std::vector<USHORT> Codes(ULONG id) {
        std::vector<USHORT> out;
        for (auto &e : g_rec.Of(WM_CONTROL))
            if ((e.p1 & 0xffff) == id) out.push_back((USHORT)(e.p1 >> 16));
        return out;
    }
    std::string Text(HWND h) {
        // The buffer counts the terminating zero, so a text of more than 255 characters would come
        // back cut.
        char buf[256];
        WinQueryWindowText(h, sizeof buf, buf);
        return buf;
    }
    // A click at the centre of a control, as the pointer makes it.
    void Click(HWND h, USHORT kc = 0, LONG dx = -1) {
        SWP swp;
        WinQueryWindowPos(h, &swp);
        // A negative dx means the middle of the width; the height is always halved. An 80 by 24
        // button is clicked at (40, 12), counted from its lower left corner.
        POINTL p{dx >= 0 ? dx : swp.cx / 2, swp.cy / 2};
        WinMapWindowPoints(h, HWND_DESKTOP, &p, 1);
        WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, kc);
        // The press must be handled before the release is injected. Only then has the control
        // captured the mouse, which is what brings the release to it.
        PumpPending();
        WinInjectMouse(WM_BUTTON1UP, p.x, p.y, kc);
        PumpPending();
    }
    // The point is relative to the window's lower left corner with y growing upwards, so a small y
    // lies near the bottom edge.
    void ClickAt(HWND h, LONG x, LONG y, USHORT kc = 0) {
        POINTL p{x, y};
        WinMapWindowPoints(h, HWND_DESKTOP, &p, 1);
        WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, kc);
        PumpPending();
        WinInjectMouse(WM_BUTTON1UP, p.x, p.y, kc);
        PumpPending();
    }
    // The extra flags go with every key in the list, so a key that needs other modifiers needs a
    // call of its own.
    void Keys(std::initializer_list<std::pair<USHORT, USHORT>> keys, USHORT extra = 0) {
        for (auto [vk, ch] : keys) Key(vk, ch, extra);
        PumpPending();
    }
};

// Answers the first selected item behind the index given, or LIT_NONE if there is none. LIT_FIRST
// starts the search at the top.
LONG Sel(HWND lb, LONG after) { return LONGFROMMR(WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(after), nullptr)); }

// Feeds each answer back in as the next starting point. With 1 and 4 selected the answers are 1, 4
// and LIT_NONE. The loop ends only on LIT_NONE, so a single selection list must give that too when
// asked for what follows its one selected item.
std::vector<LONG> Selected(HWND lb) {
    std::vector<LONG> out;
    for (LONG i = Sel(lb, LIT_FIRST); i != LIT_NONE; i = Sel(lb, i)) out.push_back(i);
    return out;
}

}  // namespace

TEST_F(Controls, PushButtonPostsItsCommandAndCheckBoxesCycleTheirStates) {
    HWND ok = Make(WC_BUTTON, "~OK", BS_PUSHBUTTON | BS_DEFAULT, 10, 10, 80, 24, DID_OK);
    HWND help = Make(WC_BUTTON, "Help", BS_PUSHBUTTON | BS_HELP, 100, 10, 80, 24, 998);
    HWND chk = Make(WC_BUTTON, "~Check", BS_AUTOCHECKBOX, 10, 40, 100, 20, 10);
    HWND tri = Make(WC_BUTTON, "Three", BS_AUTO3STATE, 10, 60, 100, 20, 11);
    HWND plain = Make(WC_BUTTON, "Plain", BS_CHECKBOX, 10, 80, 100, 20, 12);
    Click(ok);
    Click(help);
    auto cmds = g_rec.Of(WM_COMMAND);
    // Two buttons were clicked but one command is expected, because BS_HELP turns the second click
    // into WM_HELP. The assertion stops the test before cmds[0] is read from an empty vector.
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].p1 & 0xffff, (ULONG)DID_OK);
    EXPECT_EQ(cmds[0].p2 & 0xffff, (ULONG)CMDSRC_PUSHBUTTON);
    EXPECT_EQ(g_rec.Of(WM_HELP).size(), 1u);
    Click(chk);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 1);
    Click(chk);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 0);
    // From unchecked, the three-state button goes to checked (1), then indeterminate (2), then
    // back to 0. BM_CLICK is sent, not injected, so the new state can be read without pumping
    // messages.
    for (LONG want : {1, 2, 0}) {
        WinSendMsg(tri, BM_CLICK, nullptr, nullptr);
        EXPECT_EQ(LONGFROMMR(WinSendMsg(tri, BM_QUERYCHECK, nullptr, nullptr)), want);
    }
    // A plain check box only tells its owner; the owner checks it.
    Click(plain);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(plain, BM_QUERYCHECK, nullptr, nullptr)), 0);
    // Comparing the whole vector also shows that one click gives exactly one notification.
    EXPECT_EQ(Codes(12), (std::vector<USHORT>{BN_CLICKED}));
    // BM_SETCHECK answers the previous state; a release outside the button does nothing.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(plain, BM_SETCHECK, MPFROMSHORT(1), nullptr)), 0);
    SWP swp;
    WinQueryWindowPos(chk, &swp);
    // The check box is 100 wide, so the second point is at x 140, well past its right edge but at
    // the same height.
    POINTL in{5, 5}, out{swp.cx + 40, 5};
    WinMapWindowPoints(chk, HWND_DESKTOP, &in, 1);
    WinMapWindowPoints(chk, HWND_DESKTOP, &out, 1);
    // Each event is routed when it happens: to the capture window once the press was handled.
    for (auto [msg, p] : {std::pair{WM_BUTTON1DOWN, in}, {WM_MOUSEMOVE, out}, {WM_BUTTON1UP, out}}) {
        WinInjectMouse(msg, p.x, p.y, 0);
        PumpPending();
    }
    // The second click above left the state at 0, so a release that wrongly counted would show as
    // 1.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 0);
    EXPECT_FALSE(WinSendMsg(chk, BM_QUERYHILITE, nullptr, nullptr));
    // Space presses the focused button on release.
    WinSetFocus(HWND_DESKTOP, chk);
    WinInjectKey(KC_VIRTUALKEY | KC_CHAR, 0, ' ', VK_SPACE);
    PumpPending();
    // Between key down and key up the button is only highlighted. The check state changes from 0
    // to 1 with the key up below.
    EXPECT_TRUE(WinSendMsg(chk, BM_QUERYHILITE, nullptr, nullptr));
    WinInjectKey(KC_VIRTUALKEY | KC_KEYUP, 0, ' ', VK_SPACE);
    PumpPending();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 1);
    // The mask leaves out other dialog code bits the button may report; the two that mark it as
    // the default push button must both be set.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(ok, WM_QUERYDLGCODE, nullptr, nullptr)) & (DLGC_DEFAULT | DLGC_PUSHBUTTON),
              DLGC_DEFAULT | DLGC_PUSHBUTTON);
}

// WS_GROUP starts a group, which runs through the following siblings up to the next WS_GROUP. A, B
// and C are therefore one group and D begins another.
TEST_F(Controls, AutoRadioButtonsKeepOneCheckedPerGroupAndArrowsMoveTheChoice) {
    HWND a = Make(WC_BUTTON, "A", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 100, 80, 20, 21);
    HWND b = Make(WC_BUTTON, "B", BS_AUTORADIOBUTTON, 10, 80, 80, 20, 22);
    HWND c = Make(WC_BUTTON, "C", BS_AUTORADIOBUTTON, 10, 60, 80, 20, 23);
    HWND d = Make(WC_BUTTON, "D (next group)", BS_AUTORADIOBUTTON | WS_GROUP, 10, 40, 120, 20, 24);
    // D is checked before the clicks so that a button which cleared its siblings beyond its own
    // group would be caught below.
    WinSendMsg(d, BM_SETCHECK, MPFROMSHORT(1), nullptr);
    Click(b);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(b, BM_QUERYCHECK, nullptr, nullptr)), 1);
    Click(c);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(b, BM_QUERYCHECK, nullptr, nullptr)), 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(c, BM_QUERYCHECK, nullptr, nullptr)), 1);
    // The question goes to A, yet the answer is the place of the checked button within A's group,
    // counted from zero: C is 2.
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
        // The structure is copied while the message is being handled, so the checks below do not
        // depend on the pointer in mp2 staying valid.
        if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == BN_PAINT) paints.push_back(*(PUSERBUTTON)mp2);
        return false;
    };
    // The highlight is set before the update. Earlier paints may also have been recorded, so the
    // checks look at the last one, which must show the highlighted state.
    WinSendMsg(u, BM_SETHILITE, MPFROMSHORT(1), nullptr);
    WinUpdateWindow(owner_);
    ASSERT_FALSE(paints.empty());
    EXPECT_EQ(paints.back().hwnd, u);
    EXPECT_NE(paints.back().hps, 0u);
    EXPECT_TRUE(paints.back().fsState & BDS_HILITED);
}

TEST_F(Controls, StaticKeepsAHandleAndLetsThePointerThrough) {
    HWND s = Make(WC_STATIC, "Label", SS_TEXT | DT_LEFT | DT_VCENTER, 10, 10, 100, 20, 40);
    // HT_TRANSPARENT makes the system look for another window under the pointer, so a label does
    // not swallow clicks.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(s, WM_HITTEST, nullptr, nullptr)), HT_TRANSPARENT);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(s, WM_QUERYDLGCODE, nullptr, nullptr)), DLGC_STATIC);
    HWND bmp = Make(WC_STATIC, "", SS_BITMAP, 120, 10, 32, 32, 41);
    // The handle is only stored and read back; it is cleared again before the update below asks
    // for painting.
    WinSendMsg(bmp, SM_SETHANDLE, (MPARAM)(uintptr_t)0x30010001u, nullptr);
    EXPECT_EQ((ULONG)(uintptr_t)WinSendMsg(bmp, SM_QUERYHANDLE, nullptr, nullptr), 0x30010001u);
    WinSendMsg(bmp, SM_SETHANDLE, nullptr, nullptr);  // no picture: paints the background only
    WinUpdateWindow(owner_);
}

TEST_F(Controls, EntryFieldLimitsSelectionAndNotifications) {
    // The control data sets a limit of 8 characters and an empty selection at the start, in place
    // of the default limit.
    ENTRYFDATA cd{sizeof(ENTRYFDATA), 8, 0, 0};
    HWND ef = Make(WC_ENTRYFIELD, "", ES_MARGIN | ES_AUTOSCROLL, 10, 10, 120, 22, 50, &cd);
    WinSetFocus(HWND_DESKTOP, ef);
    // Taking the focus can notify the owner too, so the record is cleared after it and holds only
    // what typing causes.
    g_rec.events.clear();
    // Ten characters are typed: a to h fit and change the text, while i and j meet the limit and
    // cause EN_OVERFLOW.
    for (char c : std::string("abcdefghij")) Char(c);
    PumpPending();
    EXPECT_EQ(Text(ef), "abcdefgh");  // the limit of 8 holds
    auto codes = Codes(50);
    EXPECT_NE(std::find(codes.begin(), codes.end(), EN_CHANGE), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), EN_OVERFLOW), codes.end());
    // Asking also resets the flag. With nothing typed in between, the second query must answer no.
    EXPECT_TRUE(WinSendMsg(ef, EM_QUERYCHANGED, nullptr, nullptr));
    EXPECT_FALSE(WinSendMsg(ef, EM_QUERYCHANGED, nullptr, nullptr));
    // Shift+Left twice selects "gh"; typing replaces the selection.
    Keys({{VK_LEFT, 0}, {VK_LEFT, 0}}, KC_SHIFT);
    // The low word is the start of the selection and the high word its end. The cursor stood at 8
    // after typing, so two steps left give 6 and 8.
    ULONG sel = (ULONG)(uintptr_t)WinSendMsg(ef, EM_QUERYSEL, nullptr, nullptr);
    EXPECT_EQ(sel & 0xffff, 6u);
    EXPECT_EQ(sel >> 16, 8u);
    Char('X');
    PumpPending();
    EXPECT_EQ(Text(ef), "abcdefX");
    // Home, Delete, Backspace at 0 does nothing, End, Backspace.
    Keys({{VK_HOME, 0}, {VK_DELETE, 0}, {VK_BACKSPACE, 0}, {VK_END, 0}, {VK_BACKSPACE, 0}});
    // Home and Delete take the "a" from "abcdefX", Backspace at position 0 leaves the text alone,
    // and End with Backspace takes the "X".
    EXPECT_EQ(Text(ef), "bcdef");
    // Overwrite mode replaces the character under the cursor.
    Keys({{VK_INSERT, 0}, {VK_HOME, 0}});
    // The Insert key switched insert mode off, so "Z" takes the place of "b" and the length stays
    // 5.
    Char('Z');
    PumpPending();
    EXPECT_EQ(Text(ef), "Zcdef");
    WinSendMsg(ef, EM_SETINSERTMODE, MPFROMSHORT(TRUE), nullptr);
    // Read-only refuses typing; EM_SETREADONLY answers the previous state.
    EXPECT_FALSE(WinSendMsg(ef, EM_SETREADONLY, MPFROMSHORT(TRUE), nullptr));
    EXPECT_TRUE(WinSendMsg(ef, EM_QUERYREADONLY, nullptr, nullptr));
    Char('q');
    PumpPending();
    EXPECT_EQ(Text(ef), "Zcdef");
    WinSendMsg(ef, EM_SETREADONLY, MPFROMSHORT(FALSE), nullptr);
    // Setting a text longer than the limit cuts it.
    WinSetWindowText(ef, "0123456789");
    EXPECT_EQ(Text(ef), "01234567");
    // Raising the limit does not bring back the characters already cut, so the text is set again
    // before the check.
    EXPECT_TRUE(WinSendMsg(ef, EM_SETTEXTLIMIT, MPFROMSHORT(20), nullptr));
    WinSetWindowText(ef, "0123456789");
    EXPECT_EQ(Text(ef), "0123456789");
}

TEST_F(Controls, EntryFieldCuaClipboardKeysAndUnreadableText) {
    HWND ef = Make(WC_ENTRYFIELD, "", ES_MARGIN, 10, 10, 160, 22, 51);
    HWND pw = Make(WC_ENTRYFIELD, "", ES_MARGIN | ES_UNREADABLE, 10, 40, 160, 22, 52);
    WinSendMsg(ef, EM_SETTEXTLIMIT, MPFROMSHORT(64), nullptr);
    WinSetWindowText(ef, "hello world");
    WinSetFocus(HWND_DESKTOP, ef);
    // Positions 6 to 11 cover "world" in "hello world"; the end position is exclusive.
    WinSendMsg(ef, EM_SETSEL, MPFROM2SHORT(6, 11), nullptr);
    Keys({{VK_INSERT, 0}}, KC_CTRL);  // copy
    // Home drops the selection and puts the cursor at 0. Without it the paste would replace
    // "world" with itself.
    Keys({{VK_HOME, 0}});
    Keys({{VK_INSERT, 0}}, KC_SHIFT);  // paste
    EXPECT_EQ(Text(ef), "worldhello world");
    WinSendMsg(ef, EM_SETSEL, MPFROM2SHORT(0, 5), nullptr);
    // This removes the "world" just pasted at the front and puts it on the clipboard for the paste
    // at the end of the text.
    Keys({{VK_DELETE, 0}}, KC_SHIFT);  // cut
    EXPECT_EQ(Text(ef), "hello world");
    Keys({{VK_END, 0}});
    Keys({{VK_INSERT, 0}}, KC_SHIFT);
    EXPECT_EQ(Text(ef), "hello worldworld");
    // The messages do the same.
    WinSendMsg(ef, EM_SETSEL, MPFROM2SHORT(0, 6), nullptr);
    // EM_CLEAR deletes "hello " without putting it on the clipboard, which still holds "world" for
    // the last paste in this test.
    WinSendMsg(ef, EM_CLEAR, nullptr, nullptr);
    EXPECT_EQ(Text(ef), "worldworld");
    // An unreadable field shows stars, keeps its text and never copies it out.
    WinSetWindowText(pw, "secret");
    EXPECT_EQ(Text(pw), "secret");
    WinSendMsg(pw, EM_SETSEL, MPFROM2SHORT(0, 6), nullptr);
    WinSendMsg(pw, EM_COPY, nullptr, nullptr);
    // An empty selection at 0 makes the paste insert at the front. The "world" that appears there
    // is the earlier cut, which shows that EM_COPY on the unreadable field left the clipboard
    // alone.
    WinSendMsg(ef, EM_SETSEL, MPFROM2SHORT(0, 0), nullptr);
    WinSendMsg(ef, EM_PASTE, nullptr, nullptr);
    EXPECT_EQ(Text(ef), "worldworldworld");
}

// One row of the selection table: a list box style, the clicks made on a fresh list, and the items
// that must be selected afterwards.
struct SelCase {
    const char *name;
    ULONG style;
    std::vector<std::pair<LONG, USHORT>> clicks;  // item, KC_ flags
    // In ascending order, whatever the order of the clicks, because Selected walks the list from
    // the top.
    std::vector<LONG> expect;
};

TEST_F(Controls, ListBoxSelectionModes) {
    // In the multiple case 1, 3 and 4 are switched on and the second click on 3 switches it off,
    // leaving 1 and 4. In the range case the plain click on 1 sets the anchor from which Shift
    // extends to 4.
    const SelCase cases[] = {
        {"single: the last click wins", 0, {{1, 0}, {3, 0}}, {3}},
        {"single: shift does not extend", 0, {{1, 0}, {3, KC_SHIFT}}, {3}},
        {"multiple: clicks toggle", LS_MULTIPLESEL, {{1, 0}, {3, 0}, {4, 0}, {3, 0}}, {1, 4}},
        {"extended: click selects alone", LS_EXTENDEDSEL, {{1, 0}, {3, 0}}, {3}},
        {"extended: shift selects a range", LS_EXTENDEDSEL, {{1, 0}, {4, KC_SHIFT}}, {1, 2, 3, 4}},
        {"extended: ctrl adds", LS_EXTENDEDSEL, {{1, 0}, {4, KC_CTRL}, {2, KC_CTRL}}, {1, 2, 4}},
    };
    for (const SelCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own list box, destroyed at the end of the pass, so no selection
        // carries over and no older box lies under the pointer at the same place.
        HWND lb = Make(WC_LISTBOX, "", c.style, 10, 10, 150, 120, 60);
        for (const char *t : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"})
            WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)t);
        for (auto [item, kc] : c.clicks) {
            RECTL r;
            WinQueryWindowRect(lb, &r);
            // Item rows run down from the top, inside the two-pixel well.
            LONG h = 0;
            {
                HPS hps = WinGetPS(lb);
                FONTMETRICS fm;
                GpiQueryFontMetrics(hps, sizeof fm, &fm);
                // This must match the height the list box gives its rows, or the clicks land on
                // the wrong items.
                h = fm.lMaxBaselineExt + 2;
                WinReleasePS(hps);
            }
            // Aims at the middle of the row. With a height of 18 and a top of 120, item 3 is
            // clicked at y = 120 - 2 - 54 - 9 = 55.
            ClickAt(lb, 30, r.yTop - 2 - h * item - h / 2, kc);
        }
        EXPECT_EQ(Selected(lb), c.expect);
        WinDestroyWindow(lb);
    }
}

TEST_F(Controls, ListBoxItemsHandlesSortingSearchAndKeyboard) {
    HWND lb = Make(WC_LISTBOX, "", LS_HORZSCROLL, 10, 10, 150, 100, 61);
    for (const char *t : {"pear", "Apple", "fig", "banana"})
        WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), (MPARAM)t);
    char buf[32];
    std::vector<std::string> order;
    for (LONG i = 0; i < LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr)); ++i) {
        WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), buf);
        order.push_back(buf);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Apple", "banana", "fig", "pear"}));
    // The handles are opaque to the list, so the addresses of two variables serve as distinct
    // values.
    static int rec1, rec2;
    WinSendMsg(lb, LM_SETITEMHANDLE, MPFROMSHORT(2), &rec1);
    WinSendMsg(lb, LM_SETITEMHANDLE, MPFROMSHORT(3), &rec2);
    EXPECT_EQ((void *)WinSendMsg(lb, LM_QUERYITEMHANDLE, MPFROMSHORT(2), nullptr), (void *)&rec1);
    // The length of "banana", without the terminating zero.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(1), nullptr)), 6);
    // Searching: exact without case, prefix, substring, from an index onwards with wrap.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(0, LIT_FIRST), (MPARAM) "apple")), 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), (MPARAM) "apple")),
              LIT_NONE);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), (MPARAM) "ba")), 1);
    // The search begins behind the given index. From 1 it passes fig and pear, wraps to Apple and
    // comes back to banana, so the starting item is tried last.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_SUBSTRING, 1), (MPARAM) "an")), 1);
    // LIT_FIRST includes item 0, so "p" is found in Apple. Starting from index 0, as the next
    // check does, skips Apple and finds pear at 3.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_SUBSTRING, LIT_FIRST), (MPARAM) "p")), 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_SUBSTRING, 0), (MPARAM) "p")), 3);
    // Keyboard: Down selects and tells the owner; a letter jumps; Enter is LN_ENTER.
    WinSetFocus(HWND_DESKTOP, lb);
    g_rec.events.clear();
    Keys({{VK_DOWN, 0}});
    // The keyboard cursor starts on item 0 although nothing is selected, so the first Down selects
    // item 1.
    EXPECT_EQ(Selected(lb), (std::vector<LONG>{1}));
    Char('p');
    Keys({{VK_ENTER, '\r'}});
    EXPECT_EQ(Selected(lb), (std::vector<LONG>{3}));
    auto codes = Codes(61);
    EXPECT_NE(std::find(codes.begin(), codes.end(), LN_SELECT), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), LN_ENTER), codes.end());
    // Deleting reports what is left; a bad index changes nothing.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_DELETEITEM, MPFROMSHORT(0), nullptr)), 3);
    // Index 9 does not exist; the answer is still the number of items left.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_DELETEITEM, MPFROMSHORT(9), nullptr)), 3);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(9, sizeof buf), buf)), 0);
    // Selecting LIT_NONE takes the selection away.
    WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), nullptr);
    EXPECT_EQ(Sel(lb, LIT_FIRST), LIT_NONE);
    WinSendMsg(lb, LM_DELETEALL, nullptr, nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr)), 0);
}

TEST_F(Controls, ListBoxScrollsToKeepTheCursorInSight) {
    HWND lb = Make(WC_LISTBOX, "", 0, 10, 10, 150, 80, 62);
    // The temporary string lives only until the end of this statement, so the list must keep its
    // own copy of the text.
    for (int i = 0; i < 40; ++i) WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)("item " + std::to_string(i)).c_str());
    WinSetFocus(HWND_DESKTOP, lb);
    Keys({{VK_END, 0}});
    LONG top = LONGFROMMR(WinSendMsg(lb, LM_QUERYTOPINDEX, nullptr, nullptr));
    // End moves to item 39. If that is in sight with a top index above 30, at most nine rows fit
    // in the box.
    EXPECT_GT(top, 30);
    WinSendMsg(lb, LM_SETTOPINDEX, MPFROMSHORT(5), nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYTOPINDEX, nullptr, nullptr)), 5);
    // The list's own scroll bar scrolls it by a line.
    HWND sb = WinWindowFromID(lb, 0x8006);
    ASSERT_NE(sb, 0u);
    WinSendMsg(lb, WM_VSCROLL, MPFROMSHORT(0x8006), MPFROM2SHORT(0, SB_LINEDOWN));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYTOPINDEX, nullptr, nullptr)), 6);
    // The bar's position follows the top index, so both moved from 5 to 6.
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(sb, SBM_QUERYPOS, nullptr, nullptr)), 6);
}

TEST_F(Controls, ScrollBarReportsLinePageAndSliderCommands) {
    HWND sb = Make(WC_SCROLLBAR, "", SBS_VERT, 10, 10, 16, 200, 70);
    WinSendMsg(sb, SBM_SETSCROLLBAR, MPFROMSHORT(50), MPFROM2SHORT(0, 100));
    // Says that 10 of 110 units are visible, which sizes the thumb in proportion.
    WinSendMsg(sb, SBM_SETTHUMBSIZE, MPFROM2SHORT(10, 110), nullptr);
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(sb, SBM_QUERYPOS, nullptr, nullptr)), 50);
    ULONG range = (ULONG)(uintptr_t)WinSendMsg(sb, SBM_QUERYRANGE, nullptr, nullptr);
    // The low word is the first position and the high word the last.
    EXPECT_EQ(range, MAKEULONG(0, 100));
    // Positions outside the range are held to it.
    WinSendMsg(sb, SBM_SETPOS, MPFROMSHORT(500), nullptr);
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(sb, SBM_QUERYPOS, nullptr, nullptr)), 100);
    // Puts the thumb back in the middle of the bar, where the page click and the drag below expect
    // it.
    WinSendMsg(sb, SBM_SETPOS, MPFROMSHORT(50), nullptr);
    g_rec.events.clear();
    ClickAt(sb, 8, 195);  // the up arrow (top)
    ClickAt(sb, 8, 5);    // the down arrow
    ClickAt(sb, 8, 30);   // below the thumb: page down
    std::vector<USHORT> cmds;
    for (auto &e : g_rec.Of(WM_VSCROLL)) {
        EXPECT_EQ(e.p1 & 0xffff, 70u);
        cmds.push_back((USHORT)(e.p2 >> 16));
    }
    // Each click gives its command on the press and SB_ENDSCROLL on the release. The exact list
    // also rules out repeated commands during so short a press.
    EXPECT_EQ(cmds, (std::vector<USHORT>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEDOWN, SB_ENDSCROLL}));
    // Dragging the thumb tracks, then tells the final position; the bar itself stays put.
    g_rec.events.clear();
    // The bar is 200 high and its thumb is centred, so y 100 takes hold of the thumb; y 20 is near
    // the bottom, towards the end of the range.
    POINTL a{8, 100}, b{8, 20};
    WinMapWindowPoints(sb, HWND_DESKTOP, &a, 1);
    WinMapWindowPoints(sb, HWND_DESKTOP, &b, 1);
    for (auto [msg, p] : {std::pair{WM_BUTTON1DOWN, a}, {WM_MOUSEMOVE, b}, {WM_BUTTON1UP, b}}) {
        WinInjectMouse(msg, p.x, p.y, 0);
        PumpPending();
    }
    auto ev = g_rec.Of(WM_VSCROLL);
    // The checks below count back from the end, where the final position is the last event but
    // one.
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[0].p2 >> 16, (ULONG)SB_SLIDERTRACK);
    EXPECT_EQ(ev[ev.size() - 2].p2 >> 16, (ULONG)SB_SLIDERPOSITION);
    // Only a lower bound is checked, since the exact value depends on the sizes of the arrows and
    // the thumb.
    EXPECT_GT((SHORT)(ev[ev.size() - 2].p2 & 0xffff), 80);
    // The bar only reports what was done to it. Its position stays at 50 until the owner answers
    // with SBM_SETPOS.
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(sb, SBM_QUERYPOS, nullptr, nullptr)), 50);
}

TEST_F(Controls, KeyboardNavigationInADialogVisitsTabStopsAndGroups) {
    Watchdog dog(20, "dialog navigation");
    // A dialog made in code: entry, check box, a radio group and two push buttons.
    std::vector<BYTE> tmpl(14 + sizeof(DLGTITEM) + 64, 0);
    DLGTITEM it{};
    // With a class name length of zero, this field holds the number of a predefined class, here 1
    // for the frame, instead of an offset to a name.
    it.offClassName = 1;
    it.flStyle = FS_DLGBORDER;
    it.cx = 200;
    it.cy = 120;
    it.id = 900;
    // 0xFFFF means that the item has no presentation parameters; the next field says the same for
    // control data.
    it.offPresParams = 0xFFFF;
    it.offCtlData = 0xFFFF;
    std::memcpy(tmpl.data() + 14, &it, sizeof it);
    USHORT hdr[7] = {(USHORT)tmpl.size(), 0, 850, 14, 1, 0xFFFF, 0};
    std::memcpy(tmpl.data(), hdr, sizeof hdr);
    HWND dlg = WinCreateDlg(HWND_DESKTOP, 0, WinDefDlgProc, (PDLGTEMPLATE)tmpl.data(), nullptr);
    ASSERT_NE(dlg, 0u);
    // As in the fixture's Make, HWND_BOTTOM turns the order of creation into the order in which
    // Tab visits the controls.
    auto mk = [&](PCSZ cls, PCSZ text, ULONG style, LONG y, ULONG id) {
        return WinCreateWindow(dlg, cls, text, WS_VISIBLE | style, 10, y, 150, 20, dlg, HWND_BOTTOM, id, nullptr, nullptr);
    };
    HWND ef = mk(WC_ENTRYFIELD, "", WS_TABSTOP | WS_GROUP | ES_MARGIN, 150, 101);
    HWND chk = mk(WC_BUTTON, "~Verbose", WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 125, 102);
    HWND r1 = mk(WC_BUTTON, "~One", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 100, 103);
    // Two has neither WS_TABSTOP nor WS_GROUP: it belongs to One's group, and the arrow keys reach
    // it.
    HWND r2 = mk(WC_BUTTON, "~Two", BS_AUTORADIOBUTTON, 80, 104);
    HWND ok = mk(WC_BUTTON, "OK", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, 10, DID_OK);
    (void)r2;
    WinShowWindow(dlg, TRUE);
    WinSetFocus(HWND_DESKTOP, ef);
    std::vector<USHORT> trail;
    // Notes the id of the focused window after each key, so the whole route can be compared at
    // once.
    auto step = [&](USHORT vk, USHORT ch = 0, USHORT extra = 0) {
        Key(vk, ch, extra);
        PumpPending();
        trail.push_back(WinQueryWindowUShort(WinQueryFocus(HWND_DESKTOP), QWS_ID));
    };
    step(VK_TAB);
    step(VK_TAB);
    step(VK_DOWN);  // within the radio group: Two, checked
    step(VK_TAB);
    step(VK_BACKTAB);      // back into the radio group: on its checked button, Two
    step(0, 'v', KC_ALT);  // the mnemonic presses the check box
    // The start in field 101 is not noted, so the trail begins with the check box.
    EXPECT_EQ(trail, (std::vector<USHORT>{102, 103, 104, DID_OK, 104, 102}));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(r2, BM_QUERYCHECK, nullptr, nullptr)), 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(r1, BM_QUERYCHECK, nullptr, nullptr)), 0);
    // The mnemonic does more than move the focus to the check box: it also checks it.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(chk, BM_QUERYCHECK, nullptr, nullptr)), 1);
    (void)ok;
    // The dialog is a child of the desktop and was created without an owner, so it is not
    // destroyed along with owner_.
    WinDestroyWindow(dlg);
}

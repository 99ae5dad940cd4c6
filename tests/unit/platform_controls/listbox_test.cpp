// List boxes: the selection modes, items with handles, sorting, search and the keyboard, and
// scrolling that keeps the cursor in sight.
#include "ctltest.h"

namespace {

// The answer is the first selected index past `after`, or LIT_NONE when no more are selected;
// LIT_FIRST starts the query at the top.
LONG Sel(HWND lb, LONG after) { return LONGFROMMR(WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(after), nullptr)); }

// Feeds each answer back as the next starting point. The loop ends only because the list answers
// LIT_NONE after its last selected item, which must hold for single selection lists too.
std::vector<LONG> Selected(HWND lb) {
    std::vector<LONG> out;
    for (LONG i = Sel(lb, LIT_FIRST); i != LIT_NONE; i = Sel(lb, i)) out.push_back(i);
    return out;
}

struct SelCase {
    const char *name;
    ULONG style;
    std::vector<std::pair<LONG, USHORT>> clicks;  // item, KC_ flags
    std::vector<LONG> expect;
};

TEST_F(Controls, ListBoxSelectionModes) {
    // `expect` is in index order, not click order: the ctrl case clicks 1, 4, 2 and reads back {1,
    // 2, 4}. In the multiple case the second click on 3 undoes the first, leaving {1, 4}.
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
        // A new list for each case, so no selection or range start carries over from the one
        // before.
        HWND lb = Make(WC_LISTBOX, "", c.style, 10, 10, 150, 120, 60);
        for (const char *t : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"})
            WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)t);
        for (auto [item, kc] : c.clicks) {
            RECTL r;
            WinQueryWindowRect(lb, &r);
            // Item rows run down from the top, inside the two-pixel well.
            LONG h = 0;
            {
                // The row height comes from the font of the list's own presentation space, so the
                // clicks still land if the default font changes.
                HPS hps = WinGetPS(lb);
                FONTMETRICS fm;
                GpiQueryFontMetrics(hps, sizeof fm, &fm);
                h = fm.lMaxBaselineExt + 2;
                WinReleasePS(hps);
            }
            // y grows upwards, hence the subtraction from yTop. With h = 16, item 3 gives yTop - 2
            // - 48 - 8 = yTop - 58, the middle of its row. This holds only while item 0 is the top
            // row.
            ClickAt(lb, 30, r.yTop - 2 - h * item - h / 2, kc);
        }
        EXPECT_EQ(Selected(lb), c.expect);
        WinDestroyWindow(lb);
    }
}

TEST_F(Controls, ListBoxItemsHandlesSortingSearchAndKeyboard) {
    HWND lb = Make(WC_LISTBOX, "", LS_HORZSCROLL, 10, 10, 150, 100, 61);
    // Inserted out of order on purpose. The sorted result fixes the indexes used below: Apple 0,
    // banana 1, fig 2, pear 3.
    for (const char *t : {"pear", "Apple", "fig", "banana"})
        WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), (MPARAM)t);
    char buf[32];
    std::vector<std::string> order;
    for (LONG i = 0; i < LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr)); ++i) {
        WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), buf);
        order.push_back(buf);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Apple", "banana", "fig", "pear"}));
    // Only the addresses matter; two different ones show that item 2 did not get the handle of
    // item 3.
    static int rec1, rec2;
    WinSendMsg(lb, LM_SETITEMHANDLE, MPFROMSHORT(2), &rec1);
    WinSendMsg(lb, LM_SETITEMHANDLE, MPFROMSHORT(3), &rec2);
    EXPECT_EQ((void *)WinSendMsg(lb, LM_QUERYITEMHANDLE, MPFROMSHORT(2), nullptr), (void *)&rec1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(1), nullptr)), 6);
    // Searching: exact without case, prefix, substring, from an index onwards with wrap.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(0, LIT_FIRST), (MPARAM) "apple")), 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), (MPARAM) "apple")),
              LIT_NONE);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), (MPARAM) "ba")), 1);
    // The starting item is looked at last: from 1 the search passes fig, pear and Apple, then
    // wraps round to banana itself.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_SUBSTRING, 1), (MPARAM) "an")), 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_SUBSTRING, LIT_FIRST), (MPARAM) "p")), 0);
    // Apple also contains a "p", but the search begins after index 0 and so meets pear first.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_SEARCHSTRING, MPFROM2SHORT(LSS_SUBSTRING, 0), (MPARAM) "p")), 3);
    // Keyboard: Down selects and tells the owner; a letter jumps; Enter is LN_ENTER.
    WinSetFocus(HWND_DESKTOP, lb);
    // Forget what the messages above caused, so that the notifications checked below come from the
    // keys.
    g_rec.events.clear();
    Keys({{VK_DOWN, 0}});
    EXPECT_EQ(Selected(lb), (std::vector<LONG>{1}));
    // Jumping goes by the first letter: pear is chosen, not Apple, which only has a "p" inside.
    Char('p');
    Keys({{VK_ENTER, '\r'}});
    EXPECT_EQ(Selected(lb), (std::vector<LONG>{3}));
    auto codes = Codes(61);
    EXPECT_NE(std::find(codes.begin(), codes.end(), LN_SELECT), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), LN_ENTER), codes.end());
    // Deleting reports what is left; a bad index changes nothing.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_DELETEITEM, MPFROMSHORT(0), nullptr)), 3);
    // Only three items are left, so index 9 is out of range and the answer is the unchanged count.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_DELETEITEM, MPFROMSHORT(9), nullptr)), 3);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(9, sizeof buf), buf)), 0);
    WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), nullptr);
    EXPECT_EQ(Sel(lb, LIT_FIRST), LIT_NONE);
    WinSendMsg(lb, LM_DELETEALL, nullptr, nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr)), 0);
}

TEST_F(Controls, ListBoxScrollsToKeepTheCursorInSight) {
    HWND lb = Make(WC_LISTBOX, "", 0, 10, 10, 150, 80, 62);
    // The temporary string lives until the end of the statement, which is enough because
    // WinSendMsg returns only after the list has handled the message.
    for (int i = 0; i < 40; ++i) WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)("item " + std::to_string(i)).c_str());
    WinSetFocus(HWND_DESKTOP, lb);
    Keys({{VK_END, 0}});
    LONG top = LONGFROMMR(WinSendMsg(lb, LM_QUERYTOPINDEX, nullptr, nullptr));
    // End puts the cursor on item 39; a top index above 30 means it is within the last nine rows.
    EXPECT_GT(top, 30);
    // The cursor is still on item 39: setting the top index scrolls away from it and is not pulled
    // back.
    WinSendMsg(lb, LM_SETTOPINDEX, MPFROMSHORT(5), nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYTOPINDEX, nullptr, nullptr)), 5);
    // The list's own scroll bar scrolls it by a line.
    HWND sb = WinWindowFromID(lb, 0x8006);
    ASSERT_NE(sb, 0u);
    WinSendMsg(lb, WM_VSCROLL, MPFROMSHORT(0x8006), MPFROM2SHORT(0, SB_LINEDOWN));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYTOPINDEX, nullptr, nullptr)), 6);
    // The bar's position must follow the top index, here 5 + 1 = 6, however the scrolling was
    // started.
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(sb, SBM_QUERYPOS, nullptr, nullptr)), 6);
}

}  // namespace

// The menu control: items and attributes through the MM_* messages, menus from templates,
// popup menus chosen by keyboard and mouse, submenus, owner-drawn items, conditional cascades,
// menu bars that wrap into rows, and menu mode handling messages sent from other threads.
#include <cairo.h>

#include <thread>

#include "ctltest.h"
#include "support/pictures.h"
#include "support/tempdir.h"

namespace {

constexpr USHORT ID_FILE = 100, ID_OPEN = 101, ID_SAVE = 102, ID_EXIT = 103, ID_EDIT = 200, ID_COPY = 201,
                 ID_PASTE = 202, ID_REPLY = 300, ID_QUOTE = 301, ID_NOQUOTE = 302, ID_HELPME = 400;

std::vector<MenuDef> SampleMenu() {
    return {
        {MIS_TEXT, 0, ID_FILE, "~File", {
            {MIS_TEXT, 0, ID_OPEN, "~Open...\tCtrl+O", {}},
            {MIS_TEXT, 0, ID_SAVE, "~Save\tCtrl+S", {}},
            {MIS_SEPARATOR, 0, 0, "", {}},
            {MIS_TEXT, 0, ID_EXIT, "E~xit", {}},
        }},
        {MIS_TEXT, 0, ID_EDIT, "~Edit", {
            {MIS_TEXT, MIA_DISABLED, ID_COPY, "~Copy", {}},
            {MIS_TEXT, 0, ID_PASTE, "~Paste", {}},
        }},
        {MIS_TEXT, 0, ID_REPLY, "~Reply", {
            {MIS_TEXT, 0, ID_QUOTE, "~Quote Text", {}},
            {MIS_TEXT, 0, ID_NOQUOTE, "~Dont Quote", {}},
        }},
        {MIS_TEXT | MIS_HELP, 0, ID_HELPME, "~Help", {}},
    };
}

class Menus : public CtlTest {
  protected:
    HWND Load(HWND parent = HWND_OBJECT) {
        tmpl_ = MenuTemplate(SampleMenu());
        return WinCreateMenu(parent, tmpl_.data());
    }
    std::vector<ULONG> Commands(ULONG msg = WM_COMMAND) {
        Drain();
        std::vector<ULONG> out;
        for (auto &e : g_rec.Of(msg)) out.push_back(e.p1 & 0xffff);
        return out;
    }
    // Keys pressed once the popup is up (its owner hears WM_INITMENU first).
    void KeysOnOpen(std::function<void()> keys) {
        g_rec.hook = [keys, done = false](HWND, ULONG msg, MPARAM, MPARAM, MRESULT &) mutable {
            if (msg == WM_INITMENU && !done) {
                done = true;
                keys();
            }
            return false;
        };
    }
    std::vector<BYTE> tmpl_;
};

USHORT Attr(HWND menu, USHORT id, USHORT mask) {
    return SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(mask)));
}

}  // namespace

TEST_F(Menus, TemplateBuildsItemsAndSubmenusThatAnswerTheItemQueries) {
    HWND menu = Load();
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, nullptr, nullptr)), 4);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(1), nullptr)), ID_EDIT);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(9), nullptr)), MIT_ERROR);
    // Position within the submenu that holds the item, found only when submenus are searched.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(ID_EXIT, TRUE), nullptr)), 3);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(ID_EXIT, FALSE), nullptr)), MIT_NONE);
    MENUITEM mi{};
    ASSERT_TRUE(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(ID_FILE, FALSE), &mi));
    EXPECT_TRUE(mi.afStyle & MIS_SUBMENU);
    ASSERT_NE(mi.hwndSubMenu, 0u);
    EXPECT_EQ(WinQueryWindow(mi.hwndSubMenu, QW_OWNER), menu);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mi.hwndSubMenu, MM_QUERYITEMCOUNT, nullptr, nullptr)), 4);
    // Texts keep their accelerator column; a short buffer gets what fits.
    char buf[64];
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMTEXTLENGTH, MPFROMSHORT(ID_OPEN), nullptr)), 15);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(ID_OPEN, 5), buf)), 4);
    EXPECT_STREQ(buf, "~Ope");
    ASSERT_TRUE(WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(ID_OPEN), (MPARAM) "~Open file"));
    WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(ID_OPEN, sizeof buf), buf);
    EXPECT_STREQ(buf, "~Open file");
    // A handle of the owner's own is kept pointer-sized.
    static int record;
    ASSERT_TRUE(WinSendMsg(menu, MM_SETITEMHANDLE, MPFROMSHORT(ID_SAVE), &record));
    ASSERT_TRUE(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(ID_SAVE, TRUE), &mi));
    EXPECT_EQ((void *)mi.hItem, (void *)&record);
    // The menu window's QWL_USER word is free for its owner.
    EXPECT_EQ(WinQueryWindowPtr(menu, QWL_USER), nullptr);
    ASSERT_TRUE(WinSetWindowPtr(menu, QWL_USER, &record));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, nullptr, nullptr)), 4);
    WinDestroyWindow(menu);
}

TEST_F(Menus, AttributesAreSetAndQueriedThroughSubmenusAndValidityFollowsTheParents) {
    HWND menu = Load();
    EXPECT_EQ(Attr(menu, ID_COPY, MIA_DISABLED), MIA_DISABLED);
    EXPECT_FALSE(WinSendMsg(menu, MM_ISITEMVALID, MPFROM2SHORT(ID_COPY, TRUE), nullptr));
    EXPECT_TRUE(WinSendMsg(menu, MM_ISITEMVALID, MPFROM2SHORT(ID_PASTE, TRUE), nullptr));
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(ID_SAVE, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    EXPECT_EQ(Attr(menu, ID_SAVE, MIA_CHECKED | MIA_DISABLED), MIA_CHECKED);
    // Without the submenu flag the item is not found.
    EXPECT_FALSE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(ID_SAVE, FALSE), MPFROM2SHORT(MIA_CHECKED, 0)));
    // A disabled parent makes every item below it invalid.
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(ID_EDIT, FALSE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    EXPECT_FALSE(WinSendMsg(menu, MM_ISITEMVALID, MPFROM2SHORT(ID_PASTE, TRUE), nullptr));
    EXPECT_FALSE(WinSendMsg(menu, MM_ISITEMVALID, MPFROM2SHORT(999, TRUE), nullptr));
    WinDestroyWindow(menu);
}

TEST_F(Menus, DeleteDestroysTheSubmenuRemoveKeepsItAndInsertPlacesByPosition) {
    HWND menu = Load();
    MENUITEM mi{};
    WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(ID_FILE, FALSE), &mi);
    HWND fileSub = mi.hwndSubMenu;
    WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(ID_EDIT, FALSE), &mi);
    HWND editSub = mi.hwndSubMenu;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(ID_FILE, FALSE), nullptr)), 3);
    EXPECT_FALSE(WinIsWindow(0, fileSub));
    WinSendMsg(menu, MM_REMOVEITEM, MPFROM2SHORT(ID_EDIT, FALSE), nullptr);
    EXPECT_TRUE(WinIsWindow(0, editSub));
    // Deleting an item inside a submenu.
    WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(ID_NOQUOTE, TRUE), nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(ID_NOQUOTE, TRUE), nullptr)), MIT_NONE);
    MENUITEM add{0, MIS_TEXT, 0, 500, 0, 0};
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_INSERTITEM, &add, (MPARAM) "~First")), 0);
    MENUITEM end{MIT_END, MIS_TEXT, 0, 501, 0, 0};
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_INSERTITEM, &end, (MPARAM) "~Last")), 3);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), nullptr)), 500);
    WinDestroyWindow(menu);
    WinDestroyWindow(editSub);
    // A stale menu handle is a harmless no-op.
    EXPECT_EQ(WinSendMsg(menu, MM_QUERYITEMCOUNT, nullptr, nullptr), nullptr);
}

TEST_F(Menus, PopupMenuChosenByKeyboardPostsTheCommandWithMenuSource) {
    Watchdog dog(20, "popup by keyboard");
    HWND menu = Load();
    MENUITEM mi{};
    WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(ID_FILE, FALSE), &mi);
    HWND file = mi.hwndSubMenu;
    // Nothing is preselected: the first Down selects the first item, the second Down the next
    // one (the separator is skipped on the way to Exit later).
    KeysOnOpen([] {
        Key(VK_DOWN);
        Key(VK_DOWN);
        Enter();
    });
    ASSERT_TRUE(WinPopupMenu(owner_, owner_, file, 20, 200, 0, PU_KEYBOARD | PU_MOUSEBUTTON1 | PU_HCONSTRAIN | PU_VCONSTRAIN));
    Drain();
    auto cmds = g_rec.Of(WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].p1 & 0xffff, ID_SAVE);
    EXPECT_EQ(cmds[0].p2 & 0xffff, (ULONG)CMDSRC_MENU);
    EXPECT_EQ(g_rec.Of(WM_INITMENU).size(), 1u);
    EXPECT_EQ(g_rec.Of(WM_MENUEND).size(), 1u);
    // The popup is gone and the focus is back where it was.
    EXPECT_FALSE(WinIsWindowVisible(file));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), owner_);
    WinDestroyWindow(menu);
}

TEST_F(Menus, EscapeLeavesWithoutCommandAndMnemonicsChooseAndOpenSubmenus) {
    Watchdog dog(20, "popup escape and mnemonics");
    HWND menu = Load();
    KeysOnOpen([] { Key(VK_ESC, 0x1b); });
    WinPopupMenu(owner_, owner_, menu, 10, 250, 0, PU_KEYBOARD);
    EXPECT_TRUE(Commands().empty());
    // The popup was loaded as a menu bar: popped up, its items go downwards.
    RECTL a, b;
    WinSendMsg(menu, MM_QUERYITEMRECT, MPFROM2SHORT(ID_FILE, FALSE), &a);
    WinSendMsg(menu, MM_QUERYITEMRECT, MPFROM2SHORT(ID_EDIT, FALSE), &b);
    EXPECT_EQ(a.xLeft, b.xLeft);
    EXPECT_GT(a.yBottom, b.yBottom);
    // "e" opens Edit; "p" in it chooses Paste; "c" on the disabled Copy would do nothing.
    g_rec.Clear();
    KeysOnOpen([] {
        Char('e');
        Char('c');
        Char('p');
    });
    WinPopupMenu(owner_, owner_, menu, 10, 250, 0, PU_KEYBOARD);
    EXPECT_EQ(Commands(), (std::vector<ULONG>{ID_PASTE}));
    // Two WM_INITMENUs (popup, then the Edit submenu) and two ends.
    EXPECT_EQ(g_rec.Of(WM_INITMENU).size(), 2u);
    EXPECT_EQ(g_rec.Of(WM_MENUEND).size(), 2u);
    // A MIS_HELP item posts WM_HELP.
    g_rec.Clear();
    KeysOnOpen([] { Char('h'); });
    WinPopupMenu(owner_, owner_, menu, 10, 250, 0, PU_KEYBOARD);
    EXPECT_EQ(Commands(WM_HELP), (std::vector<ULONG>{ID_HELPME}));
    WinDestroyWindow(menu);
}

TEST_F(Menus, ArrowKeysWalkIntoAndOutOfSubmenusAndF1AsksForHelpOnTheItem) {
    Watchdog dog(20, "submenu arrows");
    HWND menu = Load();
    // Down (File), Right (into File, Open selected), Left (back), Down (Edit), Right (Copy:
    // disabled items can be selected, not chosen), Down (Paste), F1.
    KeysOnOpen([] {
        Key(VK_DOWN);
        Key(VK_RIGHT);
        Key(VK_LEFT);
        Key(VK_DOWN);
        Key(VK_RIGHT);
        Key(VK_DOWN);
        Key(VK_F1);
    });
    WinPopupMenu(owner_, owner_, menu, 10, 250, 0, PU_KEYBOARD);
    EXPECT_EQ(Commands(WM_HELP), (std::vector<ULONG>{ID_PASTE}));
    EXPECT_TRUE(Commands().empty());
    // Enter on a disabled item chooses nothing and keeps the menu up until Esc.
    g_rec.Clear();
    KeysOnOpen([] {
        Char('e');
        Enter();  // Copy is selected first and is disabled
        Key(VK_ESC, 0x1b);
        Key(VK_ESC, 0x1b);
    });
    WinPopupMenu(owner_, owner_, menu, 10, 250, 0, PU_KEYBOARD);
    EXPECT_TRUE(Commands().empty());
    WinDestroyWindow(menu);
}

TEST_F(Menus, ConditionalCascadeChoosesItsDefaultItemWithoutOpening) {
    Watchdog dog(20, "conditional cascade");
    HWND menu = Load();
    MENUITEM mi{};
    WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(ID_REPLY, FALSE), &mi);
    HWND reply = mi.hwndSubMenu;
    WinSetWindowBits(reply, QWL_STYLE, MS_CONDITIONALCASCADE, MS_CONDITIONALCASCADE);
    ASSERT_TRUE(WinSendMsg(reply, MM_SETDEFAULTITEMID, MPFROMSHORT(ID_NOQUOTE), nullptr));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(reply, MM_QUERYDEFAULTITEMID, nullptr, nullptr)), ID_NOQUOTE);
    // The default is marked.
    EXPECT_EQ(Attr(menu, ID_NOQUOTE, MIA_CHECKED), MIA_CHECKED);
    KeysOnOpen([] { Char('r'); });
    WinPopupMenu(owner_, owner_, menu, 10, 250, 0, PU_KEYBOARD);
    EXPECT_EQ(Commands(), (std::vector<ULONG>{ID_NOQUOTE}));
    EXPECT_FALSE(WinIsWindowVisible(reply));
    // Right arrow opens the cascade so that another item can be chosen.
    g_rec.Clear();
    KeysOnOpen([] {
        Key(VK_DOWN);
        Key(VK_DOWN);
        Key(VK_DOWN);
        Key(VK_RIGHT);
        Enter();
    });
    WinPopupMenu(owner_, owner_, menu, 10, 250, 0, PU_KEYBOARD);
    EXPECT_EQ(Commands(), (std::vector<ULONG>{ID_QUOTE}));
    WinDestroyWindow(menu);
}

TEST_F(Menus, OwnerDrawnItemIsMeasuredAndDrawnByTheOwnerAndClearedBitsAreNotDrawnAgain) {
    Watchdog dog(20, "owner draw");
    HWND pop = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, owner_, HWND_TOP, 77, nullptr, nullptr);
    MENUITEM a{MIT_END, MIS_OWNERDRAW, MIA_CHECKED, 1, 0, (ULONG_PTR)0xABC};
    MENUITEM b{MIT_END, MIS_TEXT, 0, 2, 0, 0};
    WinSendMsg(pop, MM_INSERTITEM, &a, nullptr);
    WinSendMsg(pop, MM_INSERTITEM, &b, (MPARAM) "~Plain");
    std::vector<OWNERITEM> draws;
    bool clearHilite = true;
    g_rec.hook = [&](HWND, ULONG msg, MPARAM, MPARAM mp2, MRESULT &r) {
        auto *oi = (POWNERITEM)mp2;
        if (msg == WM_MEASUREITEM) {
            oi->rclItem = RECTL{0, 0, 60, 30};
            r = MRFROMLONG(30);
            return true;
        }
        if (msg == WM_DRAWITEM) {
            draws.push_back(*oi);
            WinFillRect(oi->hps, &oi->rclItem, 0xFF0000);
            oi->fsAttribute &= ~(MIA_CHECKED | (clearHilite ? MIA_HILITED : 0));
            oi->fsAttributeOld &= ~(MIA_CHECKED | (clearHilite ? MIA_HILITED : 0));
            r = (MRESULT)TRUE;
            return true;
        }
        return false;
    };
    // Show it as a popup with item 1 selected, picture it, then leave.
    ScopedTempDir tmp;
    RECTL rc;
    ASSERT_TRUE(WinSendMsg(pop, MM_QUERYITEMRECT, MPFROM2SHORT(1, FALSE), &rc));
    EXPECT_EQ(rc.yTop - rc.yBottom, 30);
    ASSERT_FALSE(g_rec.Of(WM_MEASUREITEM).empty());
    EXPECT_EQ(g_rec.Of(WM_MEASUREITEM)[0].p1 & 0xffff, 77u);
    auto run = [&](bool clear) {
        clearHilite = clear;
        draws.clear();
        auto prev = g_rec.hook;
        g_rec.hook = [&, prev](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT &r) {
            if (msg == WM_INITMENU) {
                WinSendMsg(pop, MM_SELECTITEM, MPFROM2SHORT(1, FALSE), nullptr);
                WinPostMsg(h, WM_USER + 9, nullptr, nullptr);
            }
            if (msg == WM_USER + 9) {
                WinWriteWindowPNG(pop, "pop.png");
                Key(VK_ESC, 0x1b);
                return true;
            }
            return prev(h, msg, mp1, mp2, r);
        };
        WinPopupMenu(HWND_DESKTOP, owner_, pop, 50, 400, 0, PU_KEYBOARD);
        g_rec.hook = prev;
    };
    run(true);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().idItem, 1);
    EXPECT_EQ(draws.back().hItem, (ULONG_PTR)0xABC);
    EXPECT_EQ(draws.back().hwnd, pop);
    EXPECT_TRUE(draws.back().fsAttribute & MIA_HILITED);  // selected
    // The owner draws in the whole item: its measured width and the menu's check and arrow room.
    ASSERT_TRUE(WinSendMsg(pop, MM_QUERYITEMRECT, MPFROM2SHORT(1, FALSE), &rc));
    EXPECT_EQ(draws.back().rclItem.xLeft, rc.xLeft);
    EXPECT_EQ(draws.back().rclItem.xRight, rc.xRight);
    EXPECT_GE(rc.xRight - rc.xLeft, 60);
    // The owner cleared the highlight: its red stays red.
    LONG cx = (draws.back().rclItem.xLeft + draws.back().rclItem.xRight) / 2;
    LONG cy = (draws.back().rclItem.yBottom + draws.back().rclItem.yTop) / 2;
    EXPECT_EQ(PngPel("pop.png", cx, cy), 0xFF0000u);
    // Left set, the menu shows the highlight itself over the owner's drawing.
    run(false);
    EXPECT_NE(PngPel("pop.png", cx, cy), 0xFF0000u);
    WinDestroyWindow(pop);
}

TEST_F(Menus, MenuBarWrapsItsItemsIntoRowsWhenNarrow) {
    HWND bar = WinCreateWindow(owner_, WC_MENU, "", WS_VISIBLE | MS_ACTIONBAR, 0, 0, 0, 0, owner_, HWND_TOP, 5,
                               nullptr, nullptr);
    for (USHORT i = 0; i < 5; ++i) {
        MENUITEM mi{MIT_END, MIS_OWNERDRAW, 0, (USHORT)(10 + i), 0, 0};
        WinSendMsg(bar, MM_INSERTITEM, &mi, nullptr);
    }
    g_rec.hook = [](HWND, ULONG msg, MPARAM, MPARAM mp2, MRESULT &r) {
        if (msg != WM_MEASUREITEM) return false;
        ((POWNERITEM)mp2)->rclItem = RECTL{0, 0, 40, 24};
        r = MRFROMLONG(24);
        return true;
    };
    // Wide enough for all: one row. Two items wide: three rows, laid from the top.
    WinSetWindowPos(bar, 0, 0, 0, 400, 10000, SWP_SIZE);
    SWP swp;
    WinQueryWindowPos(bar, &swp);
    EXPECT_EQ(swp.cy, 24 + 1);
    WinSetWindowPos(bar, 0, 0, 0, 80, 10000, SWP_SIZE);
    WinQueryWindowPos(bar, &swp);
    EXPECT_EQ(swp.cy, 3 * 24 + 1);
    RECTL r0, r2, r4;
    WinSendMsg(bar, MM_QUERYITEMRECT, MPFROM2SHORT(10, FALSE), &r0);
    WinSendMsg(bar, MM_QUERYITEMRECT, MPFROM2SHORT(12, FALSE), &r2);
    WinSendMsg(bar, MM_QUERYITEMRECT, MPFROM2SHORT(14, FALSE), &r4);
    EXPECT_EQ(r0.yTop, swp.cy);
    EXPECT_EQ(r2.xLeft, 0);
    EXPECT_EQ(r2.yTop, r0.yBottom);
    EXPECT_EQ(r4.yBottom, 1);
    WinDestroyWindow(bar);
}

TEST_F(Menus, MenuBarEntryOpensByMouseAndAnItemClickedInItsSubmenuIsChosen) {
    Watchdog dog(20, "menu bar by mouse");
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "CtlOwner", "Frame", 0, 0, 1, &client);
    ASSERT_NE(frame, 0u);
    tmpl_ = MenuTemplate(SampleMenu());
    HWND bar = WinCreateMenu(frame, tmpl_.data());
    ASSERT_EQ(WinWindowFromID(frame, FID_MENU), bar);
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    WinSetActiveWindow(HWND_DESKTOP, frame);
    PumpPending();
    RECTL edit;
    WinSendMsg(bar, MM_QUERYITEMRECT, MPFROM2SHORT(ID_EDIT, FALSE), &edit);
    POINTL p{(edit.xLeft + edit.xRight) / 2, (edit.yBottom + edit.yTop) / 2};
    WinMapWindowPoints(bar, HWND_DESKTOP, &p, 1);
    MENUITEM mi{};
    WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(ID_EDIT, FALSE), &mi);
    HWND editSub = mi.hwndSubMenu;
    // Press and release on "Edit": the submenu stays open; then click "Paste" in it.
    g_rec.hook = [&](HWND, ULONG msg, MPARAM mp1, MPARAM, MRESULT &) {
        if (msg == WM_INITMENU && SHORT1FROMMP(mp1) == ID_EDIT) {
            WinInjectMouse(WM_BUTTON1UP, p.x, p.y, 0);
            // The submenu is placed after WM_INITMENU; ask once it is showing.
            WinPostMsg(client, WM_USER + 3, nullptr, nullptr);
        }
        if (msg == WM_USER + 3) {
            RECTL paste;
            WinSendMsg(editSub, MM_QUERYITEMRECT, MPFROM2SHORT(ID_PASTE, FALSE), &paste);
            POINTL q{(paste.xLeft + paste.xRight) / 2, (paste.yBottom + paste.yTop) / 2};
            WinMapWindowPoints(editSub, HWND_DESKTOP, &q, 1);
            WinInjectMouse(WM_MOUSEMOVE, q.x, q.y, 0);
            WinInjectMouse(WM_BUTTON1DOWN, q.x, q.y, 0);
            WinInjectMouse(WM_BUTTON1UP, q.x, q.y, 0);
        }
        return false;
    };
    WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, 0);
    PumpUntil([&] { return !g_rec.Of(WM_COMMAND).empty(); });
    auto cmds = g_rec.Of(WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].p1 & 0xffff, ID_PASTE);
    EXPECT_EQ(cmds[0].p2, (ULONG)(uintptr_t)MPFROM2SHORT(CMDSRC_MENU, TRUE));
    EXPECT_EQ(cmds[0].hwnd, client);
    WinDestroyWindow(frame);
}

TEST_F(Menus, FrameKeysEnterTheMenuBarAndNextMenuReachesTheSystemMenu) {
    Watchdog dog(20, "frame keys");
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "CtlOwner", "Frame", 0, 0, 1, &client);
    tmpl_ = MenuTemplate(SampleMenu());
    WinCreateMenu(frame, tmpl_.data());
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    WinSetFocus(HWND_DESKTOP, client);
    PumpPending();
    // Alt+F opens File; Down Down Enter chooses Save.
    g_rec.hook = [](HWND, ULONG msg, MPARAM mp1, MPARAM, MRESULT &) {
        if (msg == WM_INITMENU && SHORT1FROMMP(mp1) == ID_FILE) {
            Key(VK_DOWN);
            Enter();
        }
        return false;
    };
    Char('f', KC_ALT);
    PumpUntil([&] { return !g_rec.Of(WM_COMMAND).empty(); });
    EXPECT_EQ(g_rec.Of(WM_COMMAND)[0].p1 & 0xffff, ID_SAVE);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), client);
    // F10 selects the menu bar; Left goes to the system menu; Down opens it; "c" is Close.
    g_rec.Clear();
    g_rec.hook = [](HWND, ULONG msg, MPARAM mp1, MPARAM, MRESULT &) {
        if (msg == WM_INITMENU && SHORT1FROMMP(mp1) == FID_MENU) Key(VK_LEFT);
        if (msg == WM_INITMENU && SHORT1FROMMP(mp1) == SC_SYSMENU) Char('c');
        return false;
    };
    Key(VK_F10);
    bool closed = false;
    g_rec.hook = [&, prev = g_rec.hook](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT &r) {
        if (msg == WM_CLOSE) {
            closed = true;
            return true;
        }
        return prev(h, msg, mp1, mp2, r);
    };
    PumpUntil([&] { return closed; });
    EXPECT_TRUE(closed);
    WinDestroyWindow(frame);
}

// A lone Alt (pressed and released with no key between) enters the system menu of the window
// that took both; when another window took the keyboard in between (a box brought up by the
// window manager's Alt+F4, which the program never sees), the release enters no menu there.
TEST_F(Menus, ALoneAltEntersTheMenuOnlyOfTheWindowThatTookItsPress) {
    Watchdog dog(20, "lone Alt");
    auto makeFrame = [](const char *title, LONG x, HWND &client) {
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "CtlOwner", title, 0, 0, 1, &client);
        WinSetWindowPos(frame, HWND_TOP, x, 100, 300, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        return frame;
    };
    HWND panelClient = 0, boxClient = 0;
    HWND panel = makeFrame("Panel", 50, panelClient);
    HWND box = makeFrame("Box", 400, boxClient);
    std::vector<HWND> menusEntered;
    g_rec.hook = [&](HWND h, ULONG msg, MPARAM, MPARAM, MRESULT &) {
        if (msg == WM_INITMENU) {
            menusEntered.push_back(h);
            Key(VK_ESC, 0x1b);
        }
        return false;
    };
    auto loneAlt = [&](HWND pressedIn, HWND releasedIn) {
        menusEntered.clear();
        WinSetFocus(HWND_DESKTOP, pressedIn);
        PumpPending();
        Key(VK_ALT, 0, KC_ALT);
        PumpPending();
        WinSetFocus(HWND_DESKTOP, releasedIn);
        PumpPending();
        Key(VK_ALT, 0, KC_KEYUP | KC_LONEKEY);
        PumpPending();
        return menusEntered;
    };
    EXPECT_EQ(loneAlt(panelClient, panelClient), std::vector<HWND>{panelClient}) << "pressed and released in the panel";
    EXPECT_EQ(loneAlt(panelClient, boxClient), std::vector<HWND>{}) << "pressed in the panel, released in the box";
    EXPECT_EQ(loneAlt(boxClient, boxClient), std::vector<HWND>{boxClient}) << "pressed and released in the box";
    g_rec.hook = nullptr;
    WinDestroyWindow(box);
    WinDestroyWindow(panel);
}

TEST_F(Menus, KeysTypedRightAfterF10ReachTheMenuBarItEntered) {
    Watchdog dog(20, "keys typed ahead of the menu bar");
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "CtlOwner", "Frame", 0, 0, 1, &client);
    tmpl_ = MenuTemplate(SampleMenu());
    WinCreateMenu(frame, tmpl_.data());
    WinSetWindowPos(frame, HWND_TOP, 100, 100, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    WinSetFocus(HWND_DESKTOP, client);
    PumpPending();
    // F10, "f" (File) and "s" (Save) typed before the first of them is read: the letters are
    // read once F10 has put the menu bar in charge, so they choose from the menu.
    std::vector<USHORT> clientChars;
    g_rec.hook = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT &) {
        if (msg == WM_CHAR && h == client && !(SHORT1FROMMP(mp1) & KC_KEYUP)) {
            clientChars.push_back(SHORT1FROMMP(mp2));
            Key(VK_ESC, 0x1b);  // a letter gone astray: leave the menu so the test ends
        }
        return false;
    };
    Key(VK_F10);
    Char('f');
    Char('s');
    PumpUntil([&] { return !g_rec.Of(WM_COMMAND).empty() || clientChars.size() >= 2; });
    EXPECT_TRUE(clientChars.empty());
    ASSERT_EQ(g_rec.Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(g_rec.Of(WM_COMMAND)[0].p1 & 0xffff, ID_SAVE);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), client);
    WinDestroyWindow(frame);
}

TEST_F(Menus, MenuModeKeepsHandlingMessagesSentFromOtherThreads) {
    Watchdog dog(20, "menu mode cross-thread");
    HWND menu = Load();
    std::thread worker;
    MRESULT answer = nullptr;
    KeysOnOpen([&] {
        worker = std::thread([&] {
            // Blocks until the menu's thread answers, which it does inside menu mode.
            answer = WinSendMsg(menu, MM_QUERYITEMCOUNT, nullptr, nullptr);
            WinPostMsg(owner_, WM_USER + 1, nullptr, nullptr);
        });
    });
    auto prev = g_rec.hook;
    g_rec.hook = [&, prev](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT &r) {
        if (msg == WM_USER + 1) {
            Key(VK_ESC, 0x1b);
            return true;
        }
        return prev(h, msg, mp1, mp2, r);
    };
    WinPopupMenu(owner_, owner_, menu, 10, 250, 0, PU_KEYBOARD);
    worker.join();
    EXPECT_EQ(LONGFROMMR(answer), 4);
    WinDestroyWindow(menu);
}

// Menu mode: while a menu bar or a popup menu is in use its thread runs a modal loop here (sent
// messages keep being handled, like in every modal loop), the open menus hold the keyboard focus
// and the pointer capture, submenus open beside their items, and the choice reaches the owner as
// a posted WM_COMMAND, WM_SYSCOMMAND or WM_HELP. WinPopupMenu and the system bitmaps are here too.
#include <cstring>
#include <functional>

#include "menuint.h"

namespace pmctl {

namespace {

// Runs the modal use of one menu tree on the calling thread. A Mode record on the stack, reached
// through t_mode, lists the open menus; while the loop in RunMenuMode dispatches messages,
// MenuModeChar and MenuModeMouse act on that record to move the selection, open and close
// submenus, or choose an item. Finish tears the state down once and sets the flag that stops the
// loop, after which RunMenuMode may start again on a neighbouring menu. Owners are called along
// the way and can change or destroy menus, so handles and item records are looked up again after
// such calls in OpenSub. The rest places popups and draws system bitmaps.
constexpr LONG kAttachCx = 16;
constexpr ULONG kFocusFlags = FC_NOSETACTIVE | FC_NOLOSEACTIVE;

// Lives on the stack of RunMenuMode, or briefly of MenuKeyboardEntry. ending is set when Finish
// starts and keeps it from running twice; ended is set when its cleanup is done and stops the
// loop.
struct Mode {
    HWND root = 0;
    // The last entry is the menu that keys act on. The root is not removed by the closing loops,
    // so back() stays valid while the mode exists.
    std::vector<HWND> chain;  // the open menus, root first
    HWND prevFocus = 0;
    bool popup = false;       // the root is a popup shown by WinPopupMenu
    ULONG pu = 0;             // PU_ options: which buttons and whether the keyboard works
    bool ended = false;
    bool ending = false;
    bool held = false;        // a mouse button went down inside a menu during this mode
    HWND switchTo = 0;        // WM_NEXTMENU's answer: the menu to go on with
    bool switchBack = false;
};

// Points at a stack record, so RunMenuMode must put the former value back before it returns. It
// may still point at a mode that has ended but whose loop has not yet unwound.
thread_local Mode *t_mode = nullptr;

// Folds ASCII letters only: 'A' (65) becomes 97, while codes above 127 come back unchanged and so
// match only themselves.
int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

void Focus(HWND hwnd) {
    if (WinQueryFocus(HWND_DESKTOP) != hwnd) WinFocusChange(HWND_DESKTOP, hwnd, kFocusFlags);
}

// The selection may rest on an item that is merely Selectable; opening its submenu or choosing it
// also requires that it is not disabled.
bool Enabled(const MenuItemRec &it) { return Selectable(it) && !(it.attr & MIA_DISABLED); }

// Hides a menu, returns it to the parent it had before it was shown, and tells the owner. It does
// not touch the chain, so callers remove the menu from there themselves. Clearing popped lets the
// next opening record the home parent afresh.
void CloseSub(HWND sub) {
    MenuRec *sm = MenuOf(sub);
    if (!sm) return;
    sm->sel = -1;
    WinSetWindowPos(sub, 0, 0, 0, 0, 0, SWP_HIDE);
    if (sm->popped) {
        sm->popped = false;
        WinSetParent(sub, sm->homeParent ? sm->homeParent : HWND_OBJECT, FALSE);
    }
    SendToOwner(sub, WM_MENUEND, MPFROMSHORT(IdOf(sub)), (MPARAM)(uintptr_t)sub);
}

// Closes every menu opened after hwnd and gives hwnd the focus.
void CloseDeeper(Mode &m, HWND hwnd) {
    // The root is never closed here. If hwnd is not in the chain, the loop therefore closes
    // everything down to the root.
    while (m.chain.size() > 1 && m.chain.back() != hwnd) {
        HWND s = m.chain.back();
        // Taken off the chain before CloseSub, which sends messages: a handler that calls back
        // into menu mode then no longer finds this menu as open.
        m.chain.pop_back();
        CloseSub(s);
    }
    // Once ending is set the focus must not be pulled back into a menu.
    if (!m.ending) Focus(m.chain.back());
}

// Ends the mode from wherever it is called. ending goes up first because the messages sent below
// can lead back here, and ended goes up last, so MenuModeActive still holds during the cleanup and
// no second mode can start in the middle of it.
void Finish(Mode &m) {
    if (m.ending) return;
    m.ending = true;
    while (m.chain.size() > 1) {
        HWND s = m.chain.back();
        m.chain.pop_back();
        CloseSub(s);
    }
    HWND root = m.root;
    if (WinIsWindow(0, root)) {
        SelectIndex(root, -1, false);
        // A popup root is hidden and CloseSub sends its WM_MENUEND; a menu bar stays visible, so
        // only the message is sent.
        if (m.popup) CloseSub(root);
        else SendToOwner(root, WM_MENUEND, MPFROMSHORT(IdOf(root)), (MPARAM)(uintptr_t)root);
    }
    if (WinQueryCapture(HWND_DESKTOP) == root) WinSetCapture(HWND_DESKTOP, 0);
    HWND f = WinQueryFocus(HWND_DESKTOP);
    // The focus is handed back only when a menu or nobody has it. If something else took the focus
    // during the mode, it keeps it; if the earlier focus window is gone, the focus is cleared.
    if (!f || IsMenu(f) || f == root) WinFocusChange(HWND_DESKTOP, WinIsWindow(0, m.prevFocus) ? m.prevFocus : 0, kFocusFlags);
    m.ended = true;
    WinPostMsg(0, WM_NULL, nullptr, nullptr);  // wakes the loop when the end came from elsewhere
}

// Tries each position once, starting with from itself and wrapping at the ends: with 5 items, from
// 0 and dir -1, it looks at 0, 4, 3, 2, 1. The second modulo keeps negative positions in range. An
// empty menu, or one with nothing selectable, gives -1.
int FirstSelectable(MenuRec *r, int from, int dir) {
    int n = (int)r->items.size();
    for (int k = 0; k < n; ++k) {
        int i = ((from + dir * k) % n + n) % n;
        if (Selectable(r->items[(size_t)i])) return i;
    }
    return -1;
}

// Opens the submenu of item idx next to it. The order matters: deeper menus close, the owner gets
// WM_INITMENU and may still change the submenu, and only then are the sizes taken and the window
// placed, shown and added to the chain. An item without a live submenu, or a disabled one, is
// ignored.
void OpenSub(Mode &m, HWND menu, int idx, bool selectFirst) {
    MenuRec *r = MenuOf(menu);
    if (!r || idx < 0 || idx >= (int)r->items.size()) return;
    // A copy, because closing menus and WM_INITMENU run owner code that may change the item vector
    // and invalidate a reference into it.
    MenuItemRec it = r->items[(size_t)idx];
    HWND sub = it.sub;
    if (!sub || !WinIsWindow(0, sub) || (it.attr & MIA_DISABLED)) return;
    CloseDeeper(m, menu);
    HWND owner = WinQueryWindow(sub, QW_OWNER);
    WinSendMsg(owner ? owner : menu, WM_INITMENU, MPFROMSHORT(it.id), (MPARAM)(uintptr_t)sub);
    // The owner's handler may have ended the mode or destroyed the submenu. The parent's record is
    // fetched again below for the same reason, and idx is checked against its present item count.
    if (m.ended || !WinIsWindow(0, sub) || !MenuOf(sub)) return;
    r = MenuOf(menu);
    if (!r || idx >= (int)r->items.size()) return;
    Layout(menu);
    RECTL rc = r->items[(size_t)idx].rc;
    LONG cx, cy;
    NaturalSize(sub, cx, cy);
    // The item's lower left and upper right corners. Window coordinates grow upwards, so yBottom
    // is the smaller value.
    POINTL p[2] = {{rc.xLeft, rc.yBottom}, {rc.xRight, rc.yTop}};
    WinMapWindowPoints(menu, HWND_DESKTOP, p, 2);
    LONG scx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), scy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG x, y;
    if (IsActionBar(menu)) {
        x = p[0].x;
        // The submenu hangs below the bar entry: with the entry's bottom at 700 and a height of
        // 200 it starts at 500. If that falls below 0, it goes above the entry, provided it fits
        // there.
        y = p[0].y - cy;
        if (y < 0 && p[1].y + cy <= scy) y = p[1].y;
    } else {
        // Overlaps the parent by 3 units. With the item's right edge at 300 the submenu starts at
        // 297; if it is 120 wide on a 400 wide screen, 417 is too far, so with the item's left
        // edge at 180 it opens leftwards at 63.
        x = p[1].x - 3;
        y = p[1].y - cy + 2;
        if (x + cx > scx) x = p[0].x - cx + 3;
    }
    // The lower limit is applied last, so a submenu larger than the screen starts at 0 rather than
    // at a negative position.
    x = std::max<LONG>(0, std::min(x, scx - cx));
    y = std::max<LONG>(0, std::min(y, scy - cy));
    MenuRec *sr = MenuOf(sub);
    // Only a submenu not yet on the desktop records its parent; doing so twice would store the
    // desktop as its home.
    if (!sr->popped) {
        sr->homeParent = WinQueryWindow(sub, QW_PARENT);
        WinSetParent(sub, HWND_DESKTOP, FALSE);
        sr->popped = true;
    }
    sr->sel = -1;
    // Placed first while hidden (an owner may adjust where it goes), then shown on top.
    WinSetWindowPos(sub, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(sub, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER);
    m.chain.push_back(sub);
    if (selectFirst) SelectIndex(sub, FirstSelectable(sr, 0, 1), true);
    Focus(sub);
}

// The item a conditional cascade chooses without opening: its default, else its first item.
bool CascadeDefault(HWND sub, int &index) {
    MenuRec *r = MenuOf(sub);
    if (!r) return false;
    if (r->hasDefault)
        for (size_t i = 0; i < r->items.size(); ++i)
            if (r->items[i].id == r->defaultId) {
                index = (int)i;
                return true;
            }
    // Also reached when defaultId matches no item at present. If nothing is selectable the result
    // is false, and Choose then opens the submenu instead.
    index = FirstSelectable(r, 0, 1);
    return index >= 0;
}

// Carries out a choice. A conditional cascade resolves to its default item by recursion, another
// submenu opens, and a plain item is offered to the owner and then posted. The item is copied
// because the owner may alter the menu while it is asked.
void Choose(Mode &m, HWND menu, int idx, bool byMouse) {
    MenuRec *r = MenuOf(menu);
    if (!r || idx < 0 || idx >= (int)r->items.size()) return;
    MenuItemRec it = r->items[(size_t)idx];
    if (!Enabled(it)) {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        return;
    }
    if (it.sub) {
        int d;
        if (HasCascade(menu, it) && CascadeDefault(it.sub, d)) {
            Choose(m, it.sub, d, byMouse);
            return;
        }
        OpenSub(m, menu, idx, !byMouse);
        return;
    }
    // The owner sees the choice first: FALSE keeps the menu open and posts nothing.
    ULONG msg = (it.style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND : (it.style & MIS_HELP) ? WM_HELP : WM_COMMAND;
    HWND owner = WinQueryWindow(menu, QW_OWNER);
    if (owner == HWND_DESKTOP || owner == HWND_OBJECT) owner = 0;
    // A submenu passes the question up through its menus; with nobody at the end, nobody vetoes.
    HWND asked = owner;
    // Climbs from menu to owner until it meets a window that is not a menu; the limit of 16 steps
    // keeps a circle of owners from looping forever.
    for (int guard = 0; asked && IsMenu(asked) && guard < 16; ++guard) asked = WinQueryWindow(asked, QW_OWNER);
    if (asked == HWND_DESKTOP || asked == HWND_OBJECT) asked = 0;
    if (asked && !SendToOwner(menu, WM_MENUSELECT, MPFROM2SHORT(it.id, TRUE), (MPARAM)(uintptr_t)menu)) return;
    // The menus close and the focus returns before the command is posted, so the owner handles it
    // outside menu mode. With MIA_NODISMISS the mode stays as it is and the command is still
    // posted.
    if (!(it.attr & MIA_NODISMISS)) Finish(m);
    if (owner) WinPostMsg(owner, msg, MPFROMSHORT(it.id), MPFROM2SHORT(CMDSRC_MENU, byMouse ? TRUE : FALSE));
}

// Enter on an item, or its mnemonic: opens its submenu or chooses it.
void Activate(Mode &m, HWND menu, int idx) {
    MenuRec *r = MenuOf(menu);
    if (!r || idx < 0 || idx >= (int)r->items.size()) return;
    const MenuItemRec &it = r->items[(size_t)idx];
    // A conditional cascade is left to Choose, which takes its default without opening it.
    if (it.sub && !HasCascade(menu, it)) {
        OpenSub(m, menu, idx, true);
        return;
    }
    Choose(m, menu, idx, false);
}

// Moves the selection of a menu bar or popup; a menu bar asks its owner for the next menu at
// its ends (WM_NEXTMENU) and otherwise wraps.
bool MoveSel(Mode &m, HWND menu, int dir) {
    MenuRec *r = MenuOf(menu);
    if (!r || r->items.empty()) return false;
    int n = (int)r->items.size();
    // With no selection the start lies just outside the menu, so the first step lands on item 0
    // going forward or on the last item going back.
    int from = r->sel < 0 ? (dir > 0 ? -1 : n) : r->sel;
    int next = -1;
    for (int k = 1; k <= n; ++k) {
        int i = from + dir * k;
        if (i < 0 || i >= n) {
            if (menu == m.root && !m.popup) {
                MRESULT res = SendToOwner(menu, WM_NEXTMENU, (MPARAM)(uintptr_t)menu, MPFROMSHORT(dir < 0 ? TRUE : FALSE));
                HWND nm = (HWND)(uintptr_t)res;
                if (nm && nm != menu && IsMenu(nm)) {
                    // The next menu cannot start inside this call. It is noted here, Finish stops
                    // the loop, and RunMenuMode goes on with it afterwards; false tells the caller
                    // that nothing was selected in this menu.
                    m.switchTo = nm;
                    m.switchBack = dir < 0;
                    Finish(m);
                    return false;
                }
            }
            // With 4 items, from 3 and dir 1, positions 4, 5, 6 and 7 become 0, 1, 2 and 3, so the
            // current item is the last candidate.
            i = ((i % n) + n) % n;
        }
        if (Selectable(r->items[(size_t)i])) {
            next = i;
            break;
        }
    }
    if (next < 0) return false;
    SelectIndex(menu, next, true);
    return true;
}

// Searches the newest menu first, because submenus overlap the menus they came from. A point
// inside a menu but on no item returns that menu with idx -1; a point outside them returns 0.
HWND MenuAtPoint(Mode &m, POINTL desk, int &idx) {
    for (auto it = m.chain.rbegin(); it != m.chain.rend(); ++it) {
        HWND h = *it;
        SWP swp;
        WinQueryWindowPos(h, &swp);
        POINTL lp = desk;
        WinMapWindowPoints(HWND_DESKTOP, h, &lp, 1);
        if (lp.x >= 0 && lp.y >= 0 && lp.x < swp.cx && lp.y < swp.cy && WinIsWindowVisible(h)) {
            idx = ItemAt(h, lp.x, lp.y);
            return h;
        }
    }
    idx = -1;
    return 0;
}

bool ButtonAllowed(const Mode &m, ULONG msg) {
    switch (msg) {
    case WM_BUTTON1DOWN: case WM_BUTTON1UP: case WM_BUTTON1DBLCLK: return m.pu & PU_MOUSEBUTTON1;
    case WM_BUTTON2DOWN: case WM_BUTTON2UP: case WM_BUTTON2DBLCLK: return m.pu & PU_MOUSEBUTTON2;
    case WM_BUTTON3DOWN: case WM_BUTTON3UP: return m.pu & PU_MOUSEBUTTON3;
    }
    // Messages not listed above are not restricted by the PU_ options.
    return true;
}

}  // namespace

bool MenuModeActive() { return t_mode && !t_mode->ended; }

bool InMenuMode(HWND hwnd) {
    if (!MenuModeActive()) return false;
    for (HWND h : t_mode->chain)
        if (h == hwnd) return true;
    return false;
}

void EndMenuMode(HWND hwnd, bool dismissAll) {
    if (!MenuModeActive()) return;
    Mode &m = *t_mode;
    if (dismissAll || hwnd == m.root) {
        Finish(m);
        return;
    }
    // Starts at 1 because the root was dealt with above, which also makes i - 1 valid. Closing
    // back to the previous menu takes hwnd and whatever opened after it; a menu not in the chain
    // changes nothing.
    for (size_t i = 1; i < m.chain.size(); ++i)
        if (m.chain[i] == hwnd) {
            CloseDeeper(m, m.chain[i - 1]);
            return;
        }
}

// Unlike EndMenuMode, this only drops a submenu from the chain without CloseSub, since a window
// being destroyed need not be hidden or given another parent.
void MenuGoing(HWND hwnd) {
    if (!MenuModeActive()) return;
    Mode &m = *t_mode;
    if (hwnd == m.root) {
        Finish(m);
        return;
    }
    for (size_t i = 1; i < m.chain.size(); ++i)
        if (m.chain[i] == hwnd) {
            while (m.chain.size() > i) m.chain.pop_back();
            Focus(m.chain.back());
            return;
        }
}

// Takes over capture and focus, lets the owner prepare the menu, shows and selects, and then loops
// until the mode has ended. afterInit runs after WM_INITMENU so that a popup is measured with the
// owner's final items, and before any selection or submenu, which depend on its position. A call
// during an active mode is ignored.
void RunMenuMode(HWND root, int selectIndex, bool openSubmenu, bool byMouse, ULONG puFlags,
                 const std::function<void()> &afterInit) {
    if (MenuModeActive() || !IsMenu(root)) return;
    Mode mode;
    mode.root = root;
    mode.chain.push_back(root);
    // The style decides this, which is why WinPopupMenu clears MS_ACTIONBAR before coming here.
    mode.popup = !IsActionBar(root);
    mode.pu = puFlags;
    mode.prevFocus = WinQueryFocus(HWND_DESKTOP);
    mode.held = byMouse;
    Mode *outer = t_mode;
    t_mode = &mode;
    WinSetCapture(HWND_DESKTOP, 0);
    // With the capture on the root, mouse messages arrive even when the pointer is outside the
    // menus, so a click elsewhere can end the mode.
    WinSetCapture(HWND_DESKTOP, root);
    Focus(root);
    SendToOwner(root, WM_INITMENU, MPFROMSHORT(IdOf(root)), (MPARAM)(uintptr_t)root);
    if (afterInit && !mode.ended) afterInit();
    if (!mode.ended && selectIndex >= 0) {
        SelectIndex(root, selectIndex, true);
        MenuRec *r = MenuOf(root);
        if (openSubmenu && r && selectIndex < (int)r->items.size() && r->items[(size_t)selectIndex].sub &&
            !HasCascade(root, r->items[(size_t)selectIndex]))
            OpenSub(mode, root, selectIndex, !byMouse);
    } else if (!mode.ended && !mode.popup) {
        MenuRec *r = MenuOf(root);
        // A bar entered without a given item starts on its first selectable entry; a popup starts
        // with none selected.
        int first = r ? FirstSelectable(r, 0, 1) : -1;
        if (first >= 0) {
            SelectIndex(root, first, true);
            if (openSubmenu) OpenSub(mode, root, first, true);
        }
    }
    HAB hab = WinQueryAnchorBlock(root);
    while (!mode.ended) {
        if (!WinIsWindow(0, root)) {
            Finish(mode);
            break;
        }
        QMSG q;
        // No window filter is given, so messages for the thread's other windows are dispatched
        // here as well.
        if (!WinGetMsg(hab, &q, 0, 0, 0)) {
            // WM_QUIT ends menu mode and stays for the thread's own loop.
            WinPostMsg(0, WM_QUIT, q.mp1, q.mp2);
            Finish(mode);
            break;
        }
        WinDispatchMsg(hab, &q);
    }
    // The record is about to go out of scope, so t_mode must stop pointing at it.
    t_mode = outer;
    if (mode.switchTo && WinIsWindow(0, mode.switchTo)) {
        HWND next = mode.switchTo;
        MenuRec *r = MenuOf(next);
        // Going left enters the next menu from its end: with 5 items the search starts at 4 and
        // runs down, otherwise it starts at 0 and runs up.
        int idx = r ? FirstSelectable(r, mode.switchBack ? (int)r->items.size() - 1 : 0, mode.switchBack ? -1 : 1) : -1;
        RunMenuMode(next, idx, true, false, PU_KEYBOARD | PU_MOUSEBUTTON1, nullptr);
    }
}

void RunMenuMode(HWND root, int selectIndex, bool openSubmenu, bool byMouse, ULONG puFlags) {
    RunMenuMode(root, selectIndex, openSubmenu, byMouse, puFlags, nullptr);
}

// Acts on the last open menu, whichever window received the key. While the mode is active the
// result is TRUE even for keys that do nothing, so they count as handled.
MRESULT MenuModeChar(HWND, MPARAM mp1, MPARAM mp2) {
    if (!MenuModeActive()) return (MRESULT)FALSE;
    Mode &m = *t_mode;
    USHORT fs = SHORT1FROMMP(mp1);
    if (fs & KC_KEYUP) return (MRESULT)TRUE;
    USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
    // Alt with a letter may come without KC_CHAR, so the character is taken in that case too and
    // can serve as a mnemonic.
    USHORT ch = (fs & KC_CHAR) || (fs & KC_ALT) ? SHORT1FROMMP(mp2) : 0;
    HWND menu = m.chain.back();
    MenuRec *r = MenuOf(menu);
    if (!r) return (MRESULT)TRUE;
    // Without PU_KEYBOARD only Esc still works, so the menu can be left from the keyboard.
    if (!(m.pu & PU_KEYBOARD) && vk != VK_ESC) return (MRESULT)TRUE;
    bool bar = IsActionBar(menu);
    bool rootBar = !m.popup;
    switch (vk) {
    case VK_ESC:
        if (m.chain.size() > 1) CloseDeeper(m, m.chain[m.chain.size() - 2]);
        else Finish(m);
        return (MRESULT)TRUE;
    case VK_F10:
    case VK_ALT:
    case VK_ALTGRAF:
        Finish(m);
        return (MRESULT)TRUE;
    case VK_F1:
        if (r->sel >= 0) {
            // The id and owner are read before Finish, which resets the selection.
            USHORT id = r->items[(size_t)r->sel].id;
            HWND owner = WinQueryWindow(menu, QW_OWNER);
            Finish(m);
            if (owner) WinPostMsg(owner, WM_HELP, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
        }
        return (MRESULT)TRUE;
    case VK_UP:
    case VK_DOWN:
        if (bar) {
            // On a bar, Down opens the selected entry's submenu or chooses an entry that has none;
            // Up does nothing.
            if (vk == VK_DOWN && r->sel >= 0) Activate(m, menu, r->sel);
        } else {
            MoveSel(m, menu, vk == VK_DOWN ? 1 : -1);
        }
        return (MRESULT)TRUE;
    case VK_HOME:
    case VK_END:
        SelectIndex(menu, FirstSelectable(r, vk == VK_HOME ? 0 : (int)r->items.size() - 1, vk == VK_HOME ? 1 : -1), true);
        return (MRESULT)TRUE;
    case VK_LEFT:
    case VK_RIGHT: {
        int dir = vk == VK_RIGHT ? 1 : -1;
        if (bar) {
            MoveSel(m, menu, dir);
            return (MRESULT)TRUE;
        }
        // Right opens a conditional cascade as well, whereas Enter would take its default.
        if (dir > 0 && r->sel >= 0 && r->items[(size_t)r->sel].sub && Enabled(r->items[(size_t)r->sel])) {
            OpenSub(m, menu, r->sel, true);
            return (MRESULT)TRUE;
        }
        // Left goes back one level only if the menu before is not a bar. With bar, submenu and
        // sub-submenu open the chain has 3 entries and the last one closes; with bar and submenu
        // only, control falls through to the neighbouring bar entry.
        if (dir < 0 && (m.chain.size() > 2 || (m.chain.size() == 2 && !rootBar))) {
            CloseDeeper(m, m.chain[m.chain.size() - 2]);
            return (MRESULT)TRUE;
        }
        if (rootBar && m.chain.size() >= 2) {
            // From a menu bar's submenu to the neighbouring entry of the bar, opened.
            CloseDeeper(m, m.root);
            // False also covers a switch to another menu through WM_NEXTMENU, where this mode has
            // ended and nothing more may be opened in it.
            if (MoveSel(m, m.root, dir)) {
                MenuRec *rr = MenuOf(m.root);
                if (rr && rr->sel >= 0 && rr->items[(size_t)rr->sel].sub) OpenSub(m, m.root, rr->sel, true);
            }
        }
        return (MRESULT)TRUE;
    }
    case VK_ENTER:
    case VK_NEWLINE:
        if (r->sel >= 0) Activate(m, menu, r->sel);
        return (MRESULT)TRUE;
    case VK_TAB:
    case VK_BACKTAB:
        return (MRESULT)TRUE;
    }
    if (ch && ch < 256 && ch != ' ') {
        // The first selectable item with the mnemonic wins, so a later item with the same letter
        // is not reached this way.
        for (size_t i = 0; i < r->items.size(); ++i) {
            char mn = MnemonicOf(r->items[i].text);
            if (mn && Lower((UCHAR)mn) == Lower(ch) && Selectable(r->items[i])) {
                SelectIndex(menu, (int)i, true);
                Activate(m, menu, (int)i);
                return (MRESULT)TRUE;
            }
        }
        WinAlarm(HWND_DESKTOP, WA_NOTE);
    }
    return (MRESULT)TRUE;
}

// The pointer is mapped to the desktop and looked up among the open menus, because with the
// capture set hwnd need not be the menu under it. Moves change the selection, presses open
// submenus, and releases choose.
MRESULT MenuModeMouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    (void)mp2;
    if (!MenuModeActive()) return (MRESULT)FALSE;
    Mode &m = *t_mode;
    POINTL p{MouseX(mp1), MouseY(mp1)};
    WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
    int idx = -1;
    HWND h = MenuAtPoint(m, p, idx);
    bool down = msg == WM_BUTTON1DOWN || msg == WM_BUTTON2DOWN || msg == WM_BUTTON3DOWN || msg == WM_BUTTON1DBLCLK ||
                msg == WM_BUTTON2DBLCLK;
    bool up = msg == WM_BUTTON1UP || msg == WM_BUTTON2UP || msg == WM_BUTTON3UP;
    if (msg == WM_MOUSEMOVE) WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    if (!h) {
        // A press outside ends the mode. A release outside does so only for a bar with no submenu
        // open, so letting go beside an open submenu leaves it there.
        if (down) Finish(m);
        else if (up && m.chain.size() == 1 && !m.popup) Finish(m);
        return (MRESULT)TRUE;
    }
    MenuRec *r = MenuOf(h);
    if (!r) return (MRESULT)TRUE;
    bool bar = IsActionBar(h);
    if (msg == WM_MOUSEMOVE) {
        if (idx < 0 || !Selectable(r->items[(size_t)idx])) return (MRESULT)TRUE;
        // Merely passing over a bar selects nothing until a button is held or a submenu is open.
        if (bar && m.chain.size() == 1 && !m.held) return (MRESULT)TRUE;
        // Only a change of item acts; otherwise small moves within an item would close and reopen
        // its submenu.
        if (idx != r->sel) {
            CloseDeeper(m, h);
            SelectIndex(h, idx, true);
            const MenuItemRec &it = r->items[(size_t)idx];
            if (it.sub && !HasCascade(h, it) && Enabled(it)) OpenSub(m, h, idx, false);
        }
        return (MRESULT)TRUE;
    }
    if (!ButtonAllowed(m, msg)) return (MRESULT)TRUE;
    if (down) {
        m.held = true;
        if (idx < 0 || !Selectable(r->items[(size_t)idx])) return (MRESULT)TRUE;
        const MenuItemRec &it = r->items[(size_t)idx];
        if (bar && idx == r->sel && m.chain.size() > 1 && m.chain[1] == it.sub) {
            Finish(m);  // a second click on an open menu bar entry closes it
            return (MRESULT)TRUE;
        }
        CloseDeeper(m, h);
        SelectIndex(h, idx, true);
        if (it.sub && !HasCascade(h, it) && Enabled(it)) OpenSub(m, h, idx, false);
        return (MRESULT)TRUE;
    }
    if (up) {
        m.held = false;
        if (idx < 0) return (MRESULT)TRUE;
        // Copied because the calls below can run owner code that changes the items.
        const MenuItemRec it = r->items[(size_t)idx];
        if (!Selectable(it)) return (MRESULT)TRUE;
        if (!it.sub) {
            Choose(m, h, idx, true);
        } else if (HasCascade(h, it)) {
            POINTL lp = p;
            WinMapWindowPoints(HWND_DESKTOP, h, &lp, 1);
            // The right 16 units of a conditional cascade open its submenu and the rest chooses
            // the default: with xRight at 200, x 184 opens and 183 chooses.
            if (lp.x >= it.rc.xRight - kAttachCx) OpenSub(m, h, idx, false);
            else Choose(m, h, idx, true);
        }
    }
    return (MRESULT)TRUE;
}

// Starts menu mode from the keyboard: ch 0 enters with no particular item, another value looks for
// a mnemonic. The result tells whether the key was used.
bool MenuKeyboardEntry(HWND hwndMenu, UCHAR ch) {
    if (!IsMenu(hwndMenu) || MenuModeActive()) return false;
    MenuRec *r = MenuOf(hwndMenu);
    if (!r) return false;
    if (!ch) {
        RunMenuMode(hwndMenu, -1, false, false, PU_KEYBOARD | PU_MOUSEBUTTON1);
        return true;
    }
    for (size_t i = 0; i < r->items.size(); ++i) {
        char mn = MnemonicOf(r->items[i].text);
        if (mn && Lower((UCHAR)mn) == Lower(ch) && Selectable(r->items[i])) {
            if (r->items[i].sub) {
                RunMenuMode(hwndMenu, (int)i, true, false, PU_KEYBOARD | PU_MOUSEBUTTON1);
            } else {
                // A menu bar entry without a submenu is chosen at once.
                Mode mode;
                mode.root = hwndMenu;
                mode.chain.push_back(hwndMenu);
                mode.ending = true;  // nothing to close
                // This Mode is never put in t_mode, and with ending preset Finish returns at once,
                // so neither focus nor capture is touched.
                Choose(mode, hwndMenu, (int)i, false);
            }
            return true;
        }
    }
    return false;
}

// ---- System bitmaps -----------------------------------------------------------------------

bool SysBitmapSize(ULONG ibm, LONG &cx, LONG &cy) {
    switch (ibm) {
    case SBMP_SYSMENU:
    case SBMP_CHILDSYSMENU:
    case SBMP_MINBUTTON:
    case SBMP_MAXBUTTON:
    case SBMP_RESTOREBUTTON:
    case SBMP_CLOSE:
        // Square, and 4 less than the title bar height: a height of 24 gives 20.
        cx = cy = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) - 4;
        return true;
    case SBMP_MENUCHECK:
    case SBMP_MENUATTACHED:
    case SBMP_SBUPARROW:
    case SBMP_SBDNARROW:
    case SBMP_SBLFARROW:
    case SBMP_SBRGARROW:
    case SBMP_CHECKBOXES:
    case SBMP_BTNCORNERS:
        cx = cy = 16;
        return true;
    }
    return false;
}

// clr colours the check mark, the arrows and the fallback frame; the title bar buttons use system
// colours instead.
void DrawSysBitmap(HPS hps, ULONG ibm, const RECTL &r, LONG clr) {
    LONG cx = (r.xLeft + r.xRight) / 2, cy = (r.yBottom + r.yTop) / 2;
    switch (ibm) {
    case SBMP_SYSMENU:
    case SBMP_CHILDSYSMENU: {
        ButtonFace(hps, r, false, SYSCLR_BUTTONMIDDLE);
        Fill(hps, RECTL{r.xLeft + 4, cy - 1, r.xRight - 4, cy + 2}, SYSCLR_MENUTEXT);
        HLine(hps, r.xLeft + 5, r.xRight - 4, cy - 2, SYSCLR_BUTTONDARK);
        break;
    }
    case SBMP_MINBUTTON:
        ButtonFace(hps, r, false, SYSCLR_BUTTONMIDDLE);
        Fill(hps, RECTL{cx - 2, r.yBottom + 5, cx + 2, r.yBottom + 9}, SYSCLR_MENUTEXT);
        break;
    case SBMP_MAXBUTTON:
        ButtonFace(hps, r, false, SYSCLR_BUTTONMIDDLE);
        Frame(hps, RECTL{r.xLeft + 4, r.yBottom + 4, r.xRight - 4, r.yTop - 4}, SYSCLR_MENUTEXT);
        HLine(hps, r.xLeft + 4, r.xRight - 5, r.yTop - 6, SYSCLR_MENUTEXT);
        break;
    case SBMP_RESTOREBUTTON:
        ButtonFace(hps, r, false, SYSCLR_BUTTONMIDDLE);
        Frame(hps, RECTL{r.xLeft + 7, r.yBottom + 7, r.xRight - 4, r.yTop - 4}, SYSCLR_MENUTEXT);
        // Clears the front square before framing it, so that the rear window's lines do not show
        // through where the two overlap.
        Fill(hps, RECTL{r.xLeft + 4, r.yBottom + 4, r.xRight - 7, r.yTop - 7}, SYSCLR_BUTTONMIDDLE);
        Frame(hps, RECTL{r.xLeft + 4, r.yBottom + 4, r.xRight - 7, r.yTop - 7}, SYSCLR_MENUTEXT);
        break;
    case SBMP_CLOSE:
        ButtonFace(hps, r, false, SYSCLR_BUTTONMIDDLE);
        for (LONG i = 0; i < 8; ++i) {
            // Each pass adds a short dash to both diagonals: the rising one runs from cy - 4 to cy
            // + 3, the falling one from cy + 3 to cy - 4.
            Fill(hps, RECTL{cx - 4 + i, cy - 4 + i, cx - 2 + i, cy - 3 + i}, SYSCLR_MENUTEXT);
            Fill(hps, RECTL{cx - 4 + i, cy + 3 - i, cx - 2 + i, cy + 4 - i}, SYSCLR_MENUTEXT);
        }
        break;
    case SBMP_MENUCHECK:
        CheckMark(hps, r, clr);
        break;
    case SBMP_MENUATTACHED: DrawArrow(hps, r, Arrow::Right, clr); break;
    case SBMP_SBUPARROW: DrawArrow(hps, r, Arrow::Up, clr); break;
    case SBMP_SBDNARROW: DrawArrow(hps, r, Arrow::Down, clr); break;
    case SBMP_SBLFARROW: DrawArrow(hps, r, Arrow::Left, clr); break;
    case SBMP_SBRGARROW: DrawArrow(hps, r, Arrow::Right, clr); break;
    // Also serves SBMP_CHECKBOXES and SBMP_BTNCORNERS, which have a size above but no picture of
    // their own here.
    default: Frame(hps, r, clr); break;
    }
}

}  // namespace pmctl

using namespace pmctl;

extern "C" {

// Returns when the popup has been dismissed. TRUE means only that it was run; a choice reaches the
// owner as a posted message.
BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem, ULONG fs) {
    if (!IsMenu(hwndMenu) || MenuModeActive()) return FALSE;
    if (hwndParent && !WinIsWindow(0, hwndParent) && hwndParent != HWND_DESKTOP) return FALSE;
    // A popup lays its items out downwards even when it was loaded as a menu bar.
    WinSetWindowBits(hwndMenu, QWL_STYLE, 0, MS_ACTIONBAR);
    if (hwndOwner) WinSetOwner(hwndMenu, hwndOwner);
    POINTL at{x, y};
    WinMapWindowPoints(hwndParent ? hwndParent : HWND_DESKTOP, HWND_DESKTOP, &at, 1);
    ULONG pu = fs;
    // If the caller names no button, button 1 is allowed; the keyboard is not added in the same
    // way.
    if (!(pu & (PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_MOUSEBUTTON3))) pu |= PU_MOUSEBUTTON1;
    int preselect = -1;
    if ((fs & PU_SELECTITEM) && idItem != MIT_NONE) {
        HWND holder;
        int idx;
        if (FindItem(hwndMenu, (USHORT)idItem, false, &holder, &idx)) preselect = idx;
    }
    // Handed to RunMenuMode to run after WM_INITMENU, so the size includes what the owner changed
    // there.
    auto place = [=]() {
        LONG cx, cy;
        NaturalSize(hwndMenu, cx, cy);
        // Puts the popup's upper left corner at the point: with at.y 300 and a height of 120 its
        // bottom is at 180.
        LONG px = at.x, py = at.y - cy;
        if ((fs & PU_POSITIONONITEM) && idItem != MIT_NONE) {
            HWND holder;
            int idx;
            if (FindItem(hwndMenu, (USHORT)idItem, false, &holder, &idx)) {
                MenuRec *r = MenuOf(hwndMenu);
                RECTL rc = r->items[(size_t)idx].rc;
                px = at.x - rc.xLeft - 8;
                // Brings the item's middle to the point: an item from 40 to 60 with at.y 300 puts
                // the popup's bottom at 250.
                py = at.y - (rc.yBottom + rc.yTop) / 2;
            }
        }
        LONG scx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), scy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        if (fs & PU_HCONSTRAIN) px = std::max<LONG>(0, std::min(px, scx - cx));
        if (fs & PU_VCONSTRAIN) {
            if (py < 0 && at.y + cy <= scy) py = at.y;  // no room below: above the point
            py = std::max<LONG>(0, std::min(py, scy - cy));
        }
        MenuRec *r = MenuOf(hwndMenu);
        if (!r) return;
        if (!r->popped) {
            r->homeParent = WinQueryWindow(hwndMenu, QW_PARENT);
            WinSetParent(hwndMenu, HWND_DESKTOP, FALSE);
            r->popped = true;
        }
        // SWP_NOADJUST keeps the position worked out here from being adjusted, unlike the first
        // placing step in OpenSub.
        WinSetWindowPos(hwndMenu, HWND_TOP, px, py, cx, cy, SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW | SWP_NOADJUST);
    };
    if (MenuRec *r = MenuOf(hwndMenu)) r->sel = -1;
    RunMenuMode(hwndMenu, preselect, false, (fs & (PU_MOUSEBUTTON1DOWN | PU_MOUSEBUTTON2DOWN)) != 0, pu, place);
    return TRUE;
}

BOOL WinQuerySysBitmapSize(ULONG ibm, PLONG pcx, PLONG pcy) {
    LONG cx, cy;
    // For an unknown bitmap the caller's variables stay untouched; either pointer may be null when
    // that size is not wanted.
    if (!SysBitmapSize(ibm, cx, cy)) return FALSE;
    if (pcx) *pcx = cx;
    if (pcy) *pcy = cy;
    return TRUE;
}

}  // extern "C"

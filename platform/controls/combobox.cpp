// The combination box (WC_COMBOBOX): an entry field (CBID_EDIT) over a list box (CBID_LIST),
// both the standard controls of this folder. A simple box shows its list below the field; the
// drop-down styles keep the list hidden and drop it as a popup on the desktop under the field,
// where the pointer is captured so that a click outside closes it again.
#include <cstring>

#include "ctlint.h"

namespace pmctl {

PFNWP EntryFieldWindowProc();
PFNWP ListBoxWindowProc();

namespace {

constexpr ULONG kDropStyles = CBS_DROPDOWN | CBS_DROPDOWNLIST;

struct Combo {
    HWND entry = 0, list = 0;
    bool dropped = false;
    bool pressing = false;   // button 1 went down on the button or in the dropped list
    bool scrolling = false;  // the dropped list's scroll bar has the pointer for now
    bool settingText = false;
    LONG itemCy = 0;         // LM_SETITEMHEIGHT, else the list's font
};

bool Simple(HWND hwnd) { return !(StyleOf(hwnd) & kDropStyles); }
bool DropList(HWND hwnd) { return (StyleOf(hwnd) & CBS_DROPDOWNLIST) != 0; }

HWND ComboOf(HWND child) { return WinQueryWindow(child, QW_OWNER); }

// Height of the field row: a line of the font inside the field's margins.
LONG FieldHeight(HWND hwnd) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    return std::min<LONG>(r.yTop - r.yBottom, LineHeight(hwnd) + 8);
}

LONG ButtonWidth(HWND hwnd) {
    return std::min<LONG>(WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL) + 2, FieldHeight(hwnd));
}

// The drop button at the right of the field row (none for a simple box).
RECTL ButtonRect(HWND hwnd) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    if (Simple(hwnd)) return RECTL{r.xRight, r.yTop, r.xRight, r.yTop};
    return RECTL{r.xRight - ButtonWidth(hwnd), r.yTop - FieldHeight(hwnd), r.xRight, r.yTop};
}

void Layout(HWND hwnd, Combo *c) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG eh = FieldHeight(hwnd);
    LONG ew = r.xRight - r.xLeft - (Simple(hwnd) ? 0 : ButtonWidth(hwnd));
    WinSetWindowPos(c->entry, 0, 0, r.yTop - eh, std::max<LONG>(ew, 0), eh, SWP_MOVE | SWP_SIZE);
    if (Simple(hwnd))
        WinSetWindowPos(c->list, 0, 0, 0, r.xRight - r.xLeft, std::max<LONG>(r.yTop - eh, 0), SWP_MOVE | SWP_SIZE);
}

LONG ItemHeight(Combo *c) { return c->itemCy > 0 ? c->itemCy : LineHeight(c->list) + 2; }

LONG Count(Combo *c) { return LONGFROMMR(WinSendMsg(c->list, LM_QUERYITEMCOUNT, nullptr, nullptr)); }
LONG Selection(Combo *c) { return LONGFROMMR(WinSendMsg(c->list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr)); }

std::string ItemText(Combo *c, LONG i) {
    LONG n = LONGFROMMR(WinSendMsg(c->list, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(i), nullptr));
    if (n < 0) return {};
    std::string s((size_t)n + 1, '\0');
    WinSendMsg(c->list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, n + 1), s.data());
    s.resize(std::strlen(s.c_str()));
    return s;
}

// The field shows what the list has selected; chosen text stays marked while the field has
// the focus, as a person expects after picking from a list.
void TextFromSelection(Combo *c) {
    LONG i = Selection(c);
    if (i < 0) return;
    std::string t = ItemText(c, i);
    c->settingText = true;
    WinSetWindowText(c->entry, t.c_str());
    c->settingText = false;
    // All marked, the cursor at the start so that a long text shows its beginning.
    if (HasFocus(c->entry)) WinSendMsg(c->entry, EM_SETSEL, MPFROM2SHORT(t.size(), 0), nullptr);
}

void Select(Combo *c, LONG i) {
    LONG n = Count(c);
    if (n <= 0) return;
    i = std::max<LONG>(0, std::min(i, n - 1));
    if (i == Selection(c)) return;
    WinSendMsg(c->list, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE));
}

// Puts the list on the desktop under the field (over it when there is no room below), as high
// as the box's own rectangle allows below the field and no higher than its items need.
void PlaceDropped(HWND hwnd, Combo *c) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG eh = FieldHeight(hwnd);
    LONG ih = ItemHeight(c);
    LONG room = r.yTop - r.yBottom - eh;
    if (room < 3 * ih + 4) room = 8 * ih + 4;
    LONG need = std::max<LONG>(Count(c), 1) * ih + 4;
    LONG h = std::min(room, need);
    POINTL p{0, r.yTop - eh};
    WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
    LONG y = p.y - h;
    if (y < 0 && p.y + eh + h <= WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)) y = p.y + eh;
    WinSetWindowPos(c->list, 0, p.x, std::max<LONG>(y, 0), r.xRight - r.xLeft, h, SWP_MOVE | SWP_SIZE);
}

void ShowList(HWND hwnd, Combo *c, bool show) {
    if (Simple(hwnd) || show == c->dropped) return;
    if (show) {
        Notify(hwnd, CBN_SHOWLIST);
        if (!WinIsWindow(0, hwnd) || !Instance<Combo>(hwnd)) return;
        // On the desktop the list inherits nothing: it gets the box's font as its own.
        char font[64] = {0}, mine[64] = {0};
        ULONG found = 0;
        if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof font - 1, font, 0) > 0 &&
            (WinQueryPresParam(c->list, PP_FONTNAMESIZE, 0, &found, sizeof mine - 1, mine, QPF_NOINHERIT) == 0 ||
             std::strcmp(font, mine) != 0))
            WinSetPresParam(c->list, PP_FONTNAMESIZE, (ULONG)std::strlen(font) + 1, font);
        c->dropped = true;
        WinSetParent(c->list, HWND_DESKTOP, FALSE);
        PlaceDropped(hwnd, c);
        LONG sel = Selection(c);
        if (sel >= 0) WinSendMsg(c->list, LM_SETTOPINDEX, MPFROMSHORT(std::max<LONG>(0, sel - 2)), nullptr);
        WinSetWindowPos(c->list, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER);
        WinSetCapture(HWND_DESKTOP, hwnd);
    } else {
        c->dropped = false;
        c->pressing = false;
        c->scrolling = false;
        if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
        WinSetWindowPos(c->list, 0, 0, 0, 0, 0, SWP_HIDE);
        WinSetParent(c->list, hwnd, FALSE);
    }
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Index of the list item under a point in the list's coordinates; -1 for none.
LONG ItemAt(Combo *c, LONG x, LONG y) {
    RECTL r;
    WinQueryWindowRect(c->list, &r);
    if (x < r.xLeft || x >= r.xRight || y < r.yBottom + 2 || y >= r.yTop - 2) return -1;
    LONG top = LONGFROMMR(WinSendMsg(c->list, LM_QUERYTOPINDEX, nullptr, nullptr));
    if (top < 0) return -1;
    LONG i = top + (r.yTop - 3 - y) / ItemHeight(c);
    return i < Count(c) ? i : -1;
}

// Mouse input while the list is dropped and the box holds the pointer.
MRESULT DroppedMouse(HWND hwnd, Combo *c, ULONG msg, MPARAM mp1, MPARAM mp2) {
    POINTL p{MouseX(mp1), MouseY(mp1)};
    POINTL inList = p;
    WinMapWindowPoints(hwnd, c->list, &inList, 1);
    RECTL lr;
    WinQueryWindowRect(c->list, &lr);
    bool overList = Contains(lr, inList.x, inList.y);
    switch (msg) {
    case WM_MOUSEMOVE:
        if (c->pressing && overList) {
            LONG i = ItemAt(c, inList.x, inList.y);
            if (i >= 0) Select(c, i);
        }
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        return (MRESULT)TRUE;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
        if (overList) {
            HWND under = WinWindowFromPoint(c->list, &inList, FALSE);
            if (under && under != c->list) {
                // The list's scroll bar works as ever; the box takes the pointer back when
                // the scroll bar is done (SB_ENDSCROLL, seen by the list's subclass).
                if (WinIsWindowEnabled(under)) {
                    c->scrolling = true;
                    WinSetCapture(HWND_DESKTOP, 0);
                    POINTL q = p;
                    WinMapWindowPoints(hwnd, under, &q, 1);
                    WinSendMsg(under, msg, MPFROM2SHORT(q.x, q.y), mp2);
                }
                return (MRESULT)TRUE;
            }
            LONG i = ItemAt(c, inList.x, inList.y);
            if (i >= 0) Select(c, i);
            if (msg == WM_BUTTON1DBLCLK && i >= 0) {
                ShowList(hwnd, c, false);
                Notify(hwnd, CBN_ENTER);
            } else {
                c->pressing = true;
            }
            return (MRESULT)TRUE;
        }
        RECTL b = ButtonRect(hwnd);
        bool onButton = Contains(b, p.x, p.y);
        SWP es;
        WinQueryWindowPos(c->entry, &es);
        bool onEntry = p.x >= es.x && p.x < es.x + es.cx && p.y >= es.y && p.y < es.y + es.cy;
        ShowList(hwnd, c, false);
        // A click in a drop-down field goes on to the field; any other click just closes.
        if (onEntry && !DropList(hwnd) && !onButton) {
            POINTL q = p;
            WinMapWindowPoints(hwnd, c->entry, &q, 1);
            WinSendMsg(c->entry, msg, MPFROM2SHORT(q.x, q.y), mp2);
        }
        return (MRESULT)TRUE;
    }
    case WM_BUTTON1UP:
        if (c->pressing) {
            c->pressing = false;
            if (overList && ItemAt(c, inList.x, inList.y) >= 0) ShowList(hwnd, c, false);
        }
        return (MRESULT)TRUE;
    case WM_BUTTON2DOWN:
    case WM_BUTTON3DOWN:
        if (!overList) ShowList(hwnd, c, false);
        return (MRESULT)TRUE;
    }
    return (MRESULT)TRUE;
}

// Keys the box takes from its field before the field sees them; true when used.
bool ComboKey(HWND hwnd, Combo *c, MPARAM mp1, MPARAM mp2) {
    USHORT fs = SHORT1FROMMP(mp1);
    if (fs & KC_KEYUP) return false;
    USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0, ch = SHORT1FROMMP(mp2);
    bool alt = fs & KC_ALT, ctrl = fs & KC_CTRL;
    if ((vk == VK_DOWN && alt) || (vk == VK_F4 && !alt && !ctrl)) {
        if (!Simple(hwnd)) ShowList(hwnd, c, !c->dropped);
        return true;
    }
    if (vk == VK_UP && alt) {
        ShowList(hwnd, c, false);
        return true;
    }
    if (alt || ctrl) return false;
    LONG sel = Selection(c), n = Count(c);
    LONG page = 8;
    {
        RECTL lr;
        WinQueryWindowRect(c->list, &lr);
        page = std::max<LONG>(1, (lr.yTop - lr.yBottom - 4) / ItemHeight(c) - 1);
    }
    switch (vk) {
    case VK_UP: Select(c, sel < 0 ? 0 : sel - 1); return true;
    case VK_DOWN: Select(c, sel < 0 ? 0 : sel + 1); return true;
    case VK_PAGEUP:
        if (!c->dropped && !Simple(hwnd)) return false;
        Select(c, sel - page);
        return true;
    case VK_PAGEDOWN:
        if (!c->dropped && !Simple(hwnd)) return false;
        Select(c, sel + page);
        return true;
    case VK_HOME:
    case VK_END:
        if (!DropList(hwnd)) return false;
        Select(c, vk == VK_HOME ? 0 : n - 1);
        return true;
    case VK_ENTER:
    case VK_NEWLINE:
        if (c->dropped) {
            ShowList(hwnd, c, false);
            Notify(hwnd, CBN_ENTER);
            return true;
        }
        Notify(hwnd, CBN_ENTER);
        return false;  // and on to the dialog, for its default button
    case VK_ESC:
        if (!c->dropped) return false;
        ShowList(hwnd, c, false);
        return true;
    }
    // A letter in a drop-down list moves to the next item that starts with it.
    if (!vk && DropList(hwnd) && (fs & KC_CHAR) && ch > ' ' && ch < 256 && n > 0) {
        auto lower = [](int k) { return (k >= 'A' && k <= 'Z') ? k + 32 : k; };
        for (LONG k = 1; k <= n; ++k) {
            LONG i = ((sel < 0 ? -1 : sel) + k) % n;
            std::string t = ItemText(c, i);
            if (!t.empty() && lower((UCHAR)t[0]) == lower(ch)) {
                Select(c, i);
                break;
            }
        }
        return true;
    }
    return false;
}

// The field's subclass: the box's keys first, and in a drop-down list a click opens the list.
MRESULT EntrySubProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND box = ComboOf(hwnd);
    Combo *c = box ? Instance<Combo>(box) : nullptr;
    if (c) {
        if (msg == WM_CHAR && ComboKey(box, c, mp1, mp2)) return (MRESULT)TRUE;
        if ((msg == WM_BUTTON1DOWN || msg == WM_BUTTON1DBLCLK) && DropList(box) && WinIsWindowEnabled(box)) {
            WinDefWindowProc(hwnd, msg, mp1, mp2);
            if (!HasFocus(hwnd)) WinSetFocus(HWND_DESKTOP, hwnd);
            ShowList(box, c, !c->dropped);
            if (c->dropped) c->pressing = true;
            return (MRESULT)TRUE;
        }
    }
    return EntryFieldWindowProc()(hwnd, msg, mp1, mp2);
}

// The list's subclass: when its scroll bar is done the box takes the pointer back.
MRESULT ListSubProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MRESULT r = ListBoxWindowProc()(hwnd, msg, mp1, mp2);
    if (msg == WM_VSCROLL && SHORT2FROMMP(mp2) == SB_ENDSCROLL) {
        HWND box = ComboOf(hwnd);
        Combo *c = box ? Instance<Combo>(box) : nullptr;
        if (c && c->dropped && c->scrolling) {
            c->scrolling = false;
            WinSetCapture(HWND_DESKTOP, box);
        }
    }
    return r;
}

void Paint(HWND hwnd, Combo *c) {
    RECTL r;
    HPS hps = BeginPaint(hwnd, r);
    if (!hps) return;
    if (!Simple(hwnd)) {
        RECTL b = ButtonRect(hwnd);
        bool enabled = !(StyleOf(hwnd) & WS_DISABLED);
        ButtonFace(hps, b, c && c->dropped, PresColor(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, SYSCLR_BUTTONMIDDLE));
        RECTL a = b;
        if (c && c->dropped) a = RECTL{a.xLeft + 1, a.yBottom - 1, a.xRight + 1, a.yTop - 1};
        DrawArrow(hps, a, Arrow::Down, enabled ? SYSCLR_WINDOWTEXT : SYSCLR_MENUDISABLEDTEXT);
    }
    WinEndPaint(hps);
}

MRESULT ComboProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Combo *c = Instance<Combo>(hwnd);
    if (!c && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (msg >= LM_QUERYITEMCOUNT && msg <= LM_INSERTMULTITEMS) {
        if (msg == LM_SETITEMHEIGHT) c->itemCy = LONGFROMMP(mp1);
        MRESULT r = WinSendMsg(c->list, msg, mp1, mp2);
        if (msg == LM_DELETEALL && DropList(hwnd)) WinSetWindowText(c->entry, "");
        if (c->dropped && (msg == LM_INSERTITEM || msg == LM_DELETEITEM || msg == LM_DELETEALL || msg == LM_INSERTMULTITEMS))
            PlaceDropped(hwnd, c);
        return r;
    }
    if (msg == LM_SETITEMWIDTH) return WinSendMsg(c->list, msg, mp1, mp2);
    if (msg >= EM_QUERYCHANGED && msg <= EM_SETINSERTMODE) return WinSendMsg(c->entry, msg, mp1, mp2);
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && c->dropped && !c->scrolling &&
        WinQueryCapture(HWND_DESKTOP) == hwnd)
        return DroppedMouse(hwnd, c, msg, mp1, mp2);
    switch (msg) {
    case WM_CREATE: {
        c = new Combo;
        WinSetWindowPtr(hwnd, kInstanceWord, c);
        PCREATESTRUCT cs = (PCREATESTRUCT)mp2;
        ULONG st = StyleOf(hwnd);
        ULONG es = ES_MARGIN | ES_AUTOSCROLL | WS_VISIBLE | ((st & CBS_DROPDOWNLIST) ? ES_READONLY : 0);
        c->entry = WinCreateWindow(hwnd, WC_ENTRYFIELD, cs && cs->pszText ? cs->pszText : "", es, 0, 0, 0, 0, hwnd,
                                   HWND_TOP, CBID_EDIT, nullptr, nullptr);
        c->list = WinCreateWindow(hwnd, WC_LISTBOX, "", (st & kDropStyles) ? 0 : WS_VISIBLE, 0, 0, 0, 0, hwnd,
                                  HWND_BOTTOM, CBID_LIST, nullptr, nullptr);
        if (!c->entry || !c->list) return (MRESULT)TRUE;
        WinSubclassWindow(c->entry, EntrySubProc);
        WinSubclassWindow(c->list, ListSubProc);
        return nullptr;
    }
    case WM_DESTROY:
        if (c->dropped) {
            if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
            WinDestroyWindow(c->list);  // on the desktop, so not among the children
        }
        WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
        delete c;
        return nullptr;
    case WM_SIZE:
    case WM_PRESPARAMCHANGED:
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        Layout(hwnd, c);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_MOVE:
        if (c->dropped) PlaceDropped(hwnd, c);
        return nullptr;
    case WM_HITTEST: {
        // Below the field row of a drop-down box lies the list's room, empty while it is
        // hidden: the pointer goes to whatever is under it there.
        if (!WinIsWindowEnabled(hwnd)) return (MRESULT)(intptr_t)HT_ERROR;
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        if (!Simple(hwnd) && MouseY(mp1) < r.yTop - FieldHeight(hwnd)) return (MRESULT)(intptr_t)HT_TRANSPARENT;
        return (MRESULT)(intptr_t)HT_NORMAL;
    }
    case WM_SETFOCUS:
        if (SHORT1FROMMP(mp2) && HasFocus(hwnd)) WinSetFocus(HWND_DESKTOP, c->entry);
        return nullptr;
    case WM_ENABLE:
        if (!SHORT1FROMMP(mp1)) ShowList(hwnd, c, false);
        WinEnableWindow(c->entry, SHORT1FROMMP(mp1));
        WinEnableWindow(c->list, SHORT1FROMMP(mp1));
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_SHOW:
        if (!SHORT1FROMMP(mp1)) ShowList(hwnd, c, false);
        return nullptr;
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS: {
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        if (wp && (wp->fsStatus & (WPM_TEXT | WPM_CCHTEXT))) return WinSendMsg(c->entry, msg, mp1, mp2);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case CBM_SHOWLIST:
        ShowList(hwnd, c, SHORT1FROMMP(mp1) != 0);
        return (MRESULT)TRUE;
    case CBM_ISLISTSHOWING:
        return (MRESULT)(uintptr_t)((Simple(hwnd) || c->dropped) ? TRUE : FALSE);
    case CBM_HILITE: {
        LONG n = WinQueryWindowTextLength(c->entry);
        WinSendMsg(c->entry, EM_SETSEL, SHORT1FROMMP(mp1) ? MPFROM2SHORT(0, n) : MPFROM2SHORT(n, n), nullptr);
        return (MRESULT)TRUE;
    }
    case WM_CONTROL: {
        USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == CBID_EDIT) {
            switch (code) {
            case EN_CHANGE: Notify(hwnd, CBN_EFCHANGE); break;
            case EN_SCROLL: Notify(hwnd, CBN_EFSCROLL); break;
            case EN_MEMERROR: Notify(hwnd, CBN_MEMERROR); break;
            case EN_KILLFOCUS: {
                HWND f = WinQueryFocus(HWND_DESKTOP);
                if (!f || (f != hwnd && !WinIsChild(f, hwnd))) ShowList(hwnd, c, false);
                break;
            }
            }
        } else if (id == CBID_LIST) {
            switch (code) {
            case LN_SELECT:
                TextFromSelection(c);
                Notify(hwnd, CBN_LBSELECT);
                break;
            case LN_SCROLL: Notify(hwnd, CBN_LBSCROLL); break;
            case LN_ENTER:
                ShowList(hwnd, c, false);
                Notify(hwnd, CBN_ENTER);
                break;
            }
        }
        return nullptr;
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        if (!WinIsWindowEnabled(hwnd)) return (MRESULT)TRUE;
        if (!Contains(ButtonRect(hwnd), MouseX(mp1), MouseY(mp1))) return (MRESULT)TRUE;
        if (!HasFocus(c->entry)) WinSetFocus(HWND_DESKTOP, c->entry);
        ShowList(hwnd, c, true);
        if (c->dropped) c->pressing = true;
        return (MRESULT)TRUE;
    }
    case WM_CHAR:
        // What the field and the list passed on (the field's keys went through ComboKey
        // already) goes on to the owner: Tab, Enter and Esc for the dialog.
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT:
        Paint(hwnd, c);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP ComboBoxWindowProc() { return ComboProc; }

}  // namespace pmctl

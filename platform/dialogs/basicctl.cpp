// The three controls every dialog needs before the standard controls arrive: static text
// (and its frames and rectangles), buttons (push, check, radio) and a one-line entry field.
// Plain PM look, PM's styles, messages and notifications; the standard controls replace them.
#include <cstring>
#include <string>

#include <pm/dlg.h>

#include "../win/draw.h"
#include "../win/winint.h"

namespace pmwin {

namespace {

// Sent rather than posted, so the owner has dealt with the notice before the control goes on. The
// owner may change or destroy the control meanwhile, so callers should not rely on earlier
// pointers afterwards.
MRESULT Notify(HWND hwnd, USHORT code) {
    HWND owner = WinQueryWindow(hwnd, QW_OWNER);
    if (!owner) return nullptr;
    return WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(WinQueryWindowUShort(hwnd, QWS_ID), code), (MPARAM)(uintptr_t)hwnd);
}

std::string TextOf(HWND hwnd) {
    LONG n = WinQueryWindowTextLength(hwnd);
    // One byte more than the length, for the terminating zero; an empty text still gets a buffer
    // of one byte. The resize then cuts the string at the first zero, so neither the terminator
    // nor unused bytes stay in it.
    std::string s((size_t)n + 1, '\0');
    WinQueryWindowText(hwnd, n + 1, s.data());
    s.resize(std::strlen(s.c_str()));
    return s;
}

// ---- Static ------------------------------------------------------------------------------

MRESULT StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_QUERYDLGCODE:
        // The dialog procedure asks for this code: the mnemonic of a static gives the focus to a
        // following item instead of the label.
        return (MRESULT)DLGC_STATIC;
    case WM_HITTEST:
        return (MRESULT)(intptr_t)HT_TRANSPARENT;
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        // The whole window, not just the part to be updated, because the layout is worked out from
        // the full rectangle.
        WinQueryWindowRect(hwnd, &r);
        ULONG st = WinQueryWindowULong(hwnd, QWL_STYLE);
        std::string text = TextOf(hwnd);
        // SS_AUTOSIZE lies among the low bits that hold the kind, so it is taken out; otherwise an
        // autosized text would match no case.
        switch (st & 0x7f & ~SS_AUTOSIZE) {
        case SS_TEXT:
            pmdraw::Fill(hps, r, SYSCLR_DIALOGBACKGROUND);
            // The DT_ alignment flags share bits 8 to 15 of the style and go to the drawing call
            // as they are.
            pmdraw::Text(hps, r, text.c_str(), (st & WS_DISABLED) ? SYSCLR_MENUDISABLEDTEXT : SYSCLR_WINDOWSTATICTEXT, 0,
                         (st & 0xff00) | DT_MNEMONIC);
            break;
        case SS_GROUPBOX: {
            LONG tcx, tcy;
            pmdraw::Extent(hps, text.c_str(), tcx, tcy);
            // The top line runs through the middle of the title: with yTop 100 and text 14 high it
            // lies at 93. The inside is not filled, so what lies there stays visible.
            RECTL box{r.xLeft, r.yBottom, r.xRight, r.yTop - tcy / 2};
            pmdraw::Edge(hps, box, SYSCLR_BUTTONDARK, SYSCLR_BUTTONLIGHT);
            if (!text.empty()) {
                // Four pixels wider than the text, which is centred in it: a title 40 wide gets a
                // strip from 6 to 50, with 2 pixels of background on either side.
                RECTL tr{r.xLeft + 6, r.yTop - tcy, r.xLeft + 10 + tcx, r.yTop};
                pmdraw::Fill(hps, tr, SYSCLR_DIALOGBACKGROUND);
                pmdraw::Text(hps, tr, text.c_str(), SYSCLR_WINDOWSTATICTEXT, 0, DT_CENTER | DT_VCENTER | DT_MNEMONIC);
            }
            break;
        }
        case SS_FGNDRECT: pmdraw::Fill(hps, r, SYSCLR_WINDOWFRAME); break;
        case SS_HALFTONERECT: pmdraw::Fill(hps, r, SYSCLR_BUTTONDARK); break;
        case SS_BKGNDRECT: pmdraw::Fill(hps, r, SYSCLR_DIALOGBACKGROUND); break;
        case SS_FGNDFRAME: pmdraw::Frame(hps, r, SYSCLR_WINDOWFRAME); break;
        case SS_HALFTONEFRAME: pmdraw::Frame(hps, r, SYSCLR_BUTTONDARK); break;
        case SS_BKGNDFRAME: pmdraw::Frame(hps, r, SYSCLR_DIALOGBACKGROUND); break;
        default: pmdraw::Fill(hps, r, SYSCLR_DIALOGBACKGROUND); break;
        }
        WinEndPaint(hps);
        return nullptr;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---- Button ------------------------------------------------------------------------------
// Window word 0: check state (low), pressed look (bit 16).

ULONG Kind(HWND hwnd) { return WinQueryWindowULong(hwnd, QWL_STYLE) & BS_PRIMARYSTYLES; }

// Shared by the mouse, the space bar and BM_CLICK. Push buttons post their command and return
// without BN_CLICKED; the auto kinds change their state first and then notify. The remaining
// kinds, such as BS_CHECKBOX, just notify, and setting the check is up to the owner.
void Click(HWND hwnd) {
    ULONG st = WinQueryWindowULong(hwnd, QWL_STYLE);
    if (st & WS_DISABLED) return;
    USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
    ULONG kind = st & BS_PRIMARYSTYLES;
    HWND owner = WinQueryWindow(hwnd, QW_OWNER);
    switch (kind) {
    case BS_PUSHBUTTON:
        if (owner) {
            // BS_SYSCOMMAND wins when BS_HELP is set as well.
            ULONG msg = (st & BS_SYSCOMMAND) ? WM_SYSCOMMAND : (st & BS_HELP) ? WM_HELP : WM_COMMAND;
            // Posted, so the button can finish its own message before the owner acts on the
            // command, perhaps by closing the dialog.
            WinPostMsg(owner, msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        }
        return;
    case BS_AUTOCHECKBOX:
        // Any state other than 0 goes back to 0.
        WinSendMsg(hwnd, BM_SETCHECK, MPFROMSHORT((WinQueryWindowULong(hwnd, 0) & 0xffff) ? 0 : 1), nullptr);
        break;
    case BS_AUTO3STATE:
        // Steps through 0, 1, 2 and back to 0.
        WinSendMsg(hwnd, BM_SETCHECK, MPFROMSHORT(((WinQueryWindowULong(hwnd, 0) & 0xffff) + 1) % 3), nullptr);
        break;
    case BS_AUTORADIOBUTTON: {
        // Check this one, clear the others of its group.
        HWND dlg = WinQueryWindow(hwnd, QW_PARENT);
        HWND first = WinEnumDlgItem(dlg, hwnd, EDI_FIRSTGROUPITEM);
        HWND h = first;
        // The walk normally ends on coming back to the first item. EDI_NEXTGROUPITEM skips hidden
        // and disabled items, though, so a hidden first item would never come round again; the
        // guard ends the loop then.
        for (int guard = 0; h && guard < 256; ++guard) {
            if (h != hwnd && Kind(h) == BS_AUTORADIOBUTTON) WinSendMsg(h, BM_SETCHECK, MPFROMSHORT(0), nullptr);
            h = WinEnumDlgItem(dlg, h, EDI_NEXTGROUPITEM);
            if (h == first) break;
        }
        // Set after the others are cleared and before BN_CLICKED, so an owner that queries the
        // group on that notice finds the new choice in place.
        WinSendMsg(hwnd, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        break;
    }
    }
    Notify(hwnd, BN_CLICKED);
}

MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_QUERYDLGCODE: {
        ULONG st = WinQueryWindowULong(hwnd, QWL_STYLE);
        ULONG kind = st & BS_PRIMARYSTYLES;
        ULONG code = DLGC_BUTTON;
        // WinDefDlgProc acts on these codes: Enter presses a focused item with DLGC_PUSHBUTTON,
        // and otherwise looks for the one that reports DLGC_DEFAULT.
        if (kind == BS_PUSHBUTTON) code |= DLGC_PUSHBUTTON | ((st & BS_DEFAULT) ? DLGC_DEFAULT : 0);
        if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE) code |= DLGC_CHECKBOX;
        if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) code |= DLGC_RADIOBUTTON;
        return (MRESULT)(uintptr_t)code;
    }
    case BM_CLICK:
        Click(hwnd);
        return nullptr;
    case BM_QUERYCHECK:
        return (MRESULT)(uintptr_t)(WinQueryWindowULong(hwnd, 0) & 0xffff);
    case BM_SETCHECK: {
        ULONG v = WinQueryWindowULong(hwnd, 0);
        // Replaces the low word and keeps the pressed bit, then returns the old state. With
        // 0x10002 stored, setting 1 leaves 0x10001 and returns 2.
        WinSetWindowULong(hwnd, 0, (v & ~0xffffu) | SHORT1FROMMP(mp1));
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)(uintptr_t)(v & 0xffff);
    }
    case BM_QUERYHILITE:
        return (MRESULT)(uintptr_t)((WinQueryWindowULong(hwnd, 0) >> 16) & 1);
    case BM_SETHILITE: {
        ULONG v = WinQueryWindowULong(hwnd, 0);
        // The counterpart of BM_SETCHECK: bit 16 changes and the check state in the low word
        // stays.
        WinSetWindowULong(hwnd, 0, (v & 0xffff) | (SHORT1FROMMP(mp1) ? 0x10000u : 0));
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)(uintptr_t)((v >> 16) & 1);
    }
    case BM_SETDEFAULT:
        // The last argument is the mask, so no style bit but BS_DEFAULT can change.
        WinSetWindowBits(hwnd, QWL_STYLE, SHORT1FROMMP(mp1) ? BS_DEFAULT : 0, BS_DEFAULT);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)1;
    case WM_BUTTON1DOWN:
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        if (!(WinQueryWindowULong(hwnd, QWL_STYLE) & BS_NOPOINTERFOCUS)) WinSetFocus(HWND_DESKTOP, hwnd);
        // Brings the release here even when it happens outside the button, and also serves
        // WM_BUTTON1UP as the sign that the press began on this button.
        WinSetCapture(HWND_DESKTOP, hwnd);
        WinSendMsg(hwnd, BM_SETHILITE, MPFROMSHORT(1), nullptr);
        return (MRESULT)1;
    case WM_BUTTON1UP: {
        // Must be read before the next line gives the capture up.
        bool pressed = WinQueryCapture(HWND_DESKTOP) == hwnd;
        WinSetCapture(HWND_DESKTOP, 0);
        WinSendMsg(hwnd, BM_SETHILITE, MPFROMSHORT(0), nullptr);
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        // The casts to SHORT matter: left of or below the button the coordinates are negative, and
        // 0xfffb has to be read as -5, not 65531.
        SHORT x = (SHORT)SHORT1FROMMP(mp1), y = (SHORT)SHORT2FROMMP(mp1);
        // Letting go outside the button cancels the click. The pressed look is already gone by
        // now, so the owner does not find the button still held down.
        if (pressed && x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop) Click(hwnd);
        return (MRESULT)1;
    }
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        if ((fs & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_SPACE) {
            // The click comes on the key press; the release is taken too, so that it does not
            // travel on to the default handling.
            if (!(fs & KC_KEYUP)) Click(hwnd);
            return (MRESULT)1;
        }
        break;
    }
    case WM_SETFOCUS:
    case WM_ENABLE:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        ULONG st = WinQueryWindowULong(hwnd, QWL_STYLE);
        ULONG v = WinQueryWindowULong(hwnd, 0);
        bool focus = WinQueryFocus(HWND_DESKTOP) == hwnd;
        bool down = (v >> 16) & 1;
        LONG fg = (st & WS_DISABLED) ? SYSCLR_MENUDISABLEDTEXT : SYSCLR_MENUTEXT;
        std::string text = TextOf(hwnd);
        ULONG kind = st & BS_PRIMARYSTYLES;
        if (kind == BS_PUSHBUTTON || kind == BS_USERBUTTON) {
            pmdraw::Fill(hps, r, SYSCLR_BUTTONMIDDLE);
            RECTL b = r;
            if (st & BS_DEFAULT) {
                pmdraw::Frame(hps, b, SYSCLR_BUTTONDEFAULT);
                // The default button's extra border takes one pixel on each side, and the rest is
                // drawn inside it.
                b = RECTL{b.xLeft + 1, b.yBottom + 1, b.xRight - 1, b.yTop - 1};
            }
            // Swapping the light and dark edges makes the button look pushed in.
            pmdraw::Edge(hps, b, down ? SYSCLR_BUTTONDARK : SYSCLR_BUTTONLIGHT, down ? SYSCLR_BUTTONLIGHT : SYSCLR_BUTTONDARK);
            RECTL t = b;
            // Moves the text one pixel right and down along with the pressed face; y grows
            // upwards, so down is minus.
            if (down) { t.xLeft += 1; t.xRight += 1; t.yBottom -= 1; t.yTop -= 1; }
            pmdraw::Text(hps, t, text.c_str(), fg, 0, DT_CENTER | DT_VCENTER | DT_MNEMONIC);
            if (focus) pmdraw::Frame(hps, RECTL{b.xLeft + 3, b.yBottom + 3, b.xRight - 3, b.yTop - 3}, SYSCLR_BUTTONDARK);
        } else {
            pmdraw::Fill(hps, r, SYSCLR_DIALOGBACKGROUND);
            // The box is at most 12 pixels and shrinks with a low control. In a control 20 high it
            // is centred from 4 to 16.
            LONG sz = std::min<LONG>(12, r.yTop - r.yBottom);
            LONG by = (r.yTop + r.yBottom - sz) / 2;
            RECTL box{r.xLeft, by, r.xLeft + sz, by + sz};
            bool radio = kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
            pmdraw::Fill(hps, box, SYSCLR_ENTRYFIELD);
            pmdraw::Edge(hps, box, SYSCLR_BUTTONDARK, SYSCLR_BUTTONLIGHT);
            ULONG check = v & 0xffff;
            // State 1 fills the middle in the text colour and state 2 in grey. The inset of 3
            // leaves a 6 pixel square in a box of 12.
            if (check == 1)
                pmdraw::Fill(hps, RECTL{box.xLeft + 3, box.yBottom + 3, box.xRight - 3, box.yTop - 3},
                             radio ? SYSCLR_WINDOWTEXT : SYSCLR_WINDOWTEXT);
            else if (check == 2)
                pmdraw::Fill(hps, RECTL{box.xLeft + 3, box.yBottom + 3, box.xRight - 3, box.yTop - 3}, SYSCLR_BUTTONDARK);
            RECTL t{r.xLeft + sz + 4, r.yBottom, r.xRight, r.yTop};
            pmdraw::Text(hps, t, text.c_str(), fg, 0, DT_LEFT | DT_VCENTER | DT_MNEMONIC);
            // The focus frame goes round the label and leaves the box out.
            if (focus) pmdraw::Frame(hps, RECTL{t.xLeft - 1, r.yBottom, r.xRight, r.yTop}, SYSCLR_BUTTONDARK);
        }
        WinEndPaint(hps);
        return nullptr;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---- Entry field -------------------------------------------------------------------------

struct EntryData {
    // Longest text in characters until EM_SETTEXTLIMIT sets another.
    ULONG limit = 32;
    // Offset into the text, from 0 to its length. It is clamped before use as an index, since the
    // text is kept by the window and not here.
    size_t cursor = 0;
    // Set when the text is replaced, which includes typing, and cleared by EM_QUERYCHANGED.
    bool changed = false;
};

EntryData *Entry(HWND hwnd) { return (EntryData *)WinQueryWindowPtr(hwnd, 0); }

MRESULT EntryProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE: {
        auto *d = new EntryData;
        WinSetWindowPtr(hwnd, 0, d);
        d->cursor = (size_t)WinQueryWindowTextLength(hwnd);
        return nullptr;
    }
    case WM_DESTROY:
        delete Entry(hwnd);
        WinSetWindowPtr(hwnd, 0, nullptr);
        return nullptr;
    case WM_QUERYDLGCODE:
        return (MRESULT)DLGC_ENTRYFIELD;
    case EM_SETTEXTLIMIT:
        // Text already in the field is not cut; the new limit counts from the next change.
        if (EntryData *d = Entry(hwnd)) d->limit = SHORT1FROMMP(mp1);
        return (MRESULT)1;
    case EM_QUERYCHANGED: {
        EntryData *d = Entry(hwnd);
        bool c = d && d->changed;
        // Asking resets the flag, so a second query returns FALSE until the text changes again.
        if (d) d->changed = false;
        return (MRESULT)(uintptr_t)c;
    }
    case EM_QUERYREADONLY:
        return (MRESULT)(uintptr_t)((WinQueryWindowULong(hwnd, QWL_STYLE) & ES_READONLY) != 0);
    case EM_SETREADONLY:
        WinSetWindowBits(hwnd, QWL_STYLE, SHORT1FROMMP(mp1) ? ES_READONLY : 0, ES_READONLY);
        return (MRESULT)1;
    case EM_SETSEL:
        // The field keeps a cursor but no selected range, so the second of the two positions is
        // used, clamped to the text. EM_QUERYSEL accordingly returns the cursor as both ends.
        if (EntryData *d = Entry(hwnd)) d->cursor = std::min<size_t>(SHORT2FROMMP(mp1), (size_t)WinQueryWindowTextLength(hwnd));
        return (MRESULT)1;
    case EM_QUERYSEL: {
        EntryData *d = Entry(hwnd);
        USHORT c = d ? (USHORT)d->cursor : 0;
        return MRFROMLONG(MAKEULONG(c, c));
    }
    case WM_SETWINDOWPARAMS: {
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        EntryData *d = Entry(hwnd);
        if (wp && (wp->fsStatus & WPM_TEXT) && d) {
            // Text beyond the limit is cut, as typing would be.
            WNDPARAMS cut = *wp;
            // Works on a copy, so the sender's structure keeps its count. With a limit of 32, a
            // text of 40 characters is stored as its first 32.
            if (cut.cchText > d->limit) cut.cchText = d->limit;
            MRESULT r = WinDefWindowProc(hwnd, msg, &cut, mp2);
            d->cursor = cut.cchText;
            d->changed = true;
            // The text, cursor and changed flag are set by now, so an owner that queries the field
            // on this notice gets the new values.
            Notify(hwnd, EN_CHANGE);
            return r;
        }
        break;
    }
    case WM_BUTTON1DOWN:
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        WinSetFocus(HWND_DESKTOP, hwnd);
        return (MRESULT)1;
    case WM_SETFOCUS:
        // A nonzero mp2 means that the field gains the focus.
        Notify(hwnd, SHORT1FROMMP(mp2) ? EN_SETFOCUS : EN_KILLFOCUS);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        EntryData *d = Entry(hwnd);
        if (!d) break;
        if (fs & KC_KEYUP) return (MRESULT)1;
        USHORT vk = SHORT2FROMMP(mp2), ch = SHORT1FROMMP(mp2);
        bool ro = WinQueryWindowULong(hwnd, QWL_STYLE) & ES_READONLY;
        std::string text = TextOf(hwnd);
        // Keeps the erase and insert calls below within the string if the text became shorter
        // since the last key.
        d->cursor = std::min(d->cursor, text.size());
        bool edited = false;
        if (fs & KC_VIRTUALKEY) {
            switch (vk) {
            case VK_LEFT: if (d->cursor) d->cursor--; WinInvalidateRect(hwnd, nullptr, FALSE); return (MRESULT)1;
            case VK_RIGHT: if (d->cursor < text.size()) d->cursor++; WinInvalidateRect(hwnd, nullptr, FALSE); return (MRESULT)1;
            case VK_HOME: d->cursor = 0; WinInvalidateRect(hwnd, nullptr, FALSE); return (MRESULT)1;
            case VK_END: d->cursor = text.size(); WinInvalidateRect(hwnd, nullptr, FALSE); return (MRESULT)1;
            case VK_BACKSPACE:
                // The cursor steps back first and then names the character to erase: in "abc" with
                // the cursor at 2, b goes and the cursor is at 1.
                if (!ro && d->cursor) { text.erase(--d->cursor, 1); edited = true; }
                // With nothing to erase the key is used up, and no EN_CHANGE is sent.
                if (!edited) return (MRESULT)1;
                break;
            case VK_DELETE:
                if (!ro && d->cursor < text.size()) { text.erase(d->cursor, 1); edited = true; }
                if (!edited) return (MRESULT)1;
                break;
            default:
                // Enter, Tab and Esc go on to the default handling even when they carry a
                // character, so they can work the dialog. Other virtual keys with a character,
                // such as the space bar, fall through to the insertion below.
                if (!(fs & KC_CHAR) || vk == VK_ENTER || vk == VK_NEWLINE || vk == VK_TAB || vk == VK_BACKTAB || vk == VK_ESC)
                    return WinDefWindowProc(hwnd, msg, mp1, mp2);
            }
        }
        if (!edited) {
            // Ctrl and Alt combinations are not typed, which leaves Alt with a letter free for the
            // dialog's mnemonics.
            if (!(fs & KC_CHAR) || (fs & (KC_CTRL | KC_ALT)) || ch < 0x20 || ch > 0xff)
                return WinDefWindowProc(hwnd, msg, mp1, mp2);
            if (ro || text.size() >= d->limit) { WinAlarm(HWND_DESKTOP, WA_WARNING); return (MRESULT)1; }
            text.insert(d->cursor++, 1, (char)ch);
        }
        // Setting the text comes back to this procedure as WM_SETWINDOWPARAMS, which moves the
        // cursor to the end, so it is saved and put back. Typing b into "ac" at 1 gives 2; the set
        // leaves 3 and 2 is restored. The data is fetched anew because the owner may have
        // destroyed the field during EN_CHANGE.
        size_t cur = d->cursor;
        WinSetWindowText(hwnd, text.c_str());
        if ((d = Entry(hwnd)) != nullptr) d->cursor = cur;
        return (MRESULT)1;
    }
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        ULONG st = WinQueryWindowULong(hwnd, QWL_STYLE);
        pmdraw::Fill(hps, r, SYSCLR_ENTRYFIELD);
        if (st & ES_MARGIN) pmdraw::Edge(hps, r, SYSCLR_BUTTONDARK, SYSCLR_BUTTONLIGHT);
        std::string text = TextOf(hwnd);
        // Keeps the length, so the cursor offset still fits and its position is measured in
        // asterisks.
        if (st & ES_UNREADABLE) text.assign(text.size(), '*');
        RECTL t{r.xLeft + 3, r.yBottom, r.xRight - 3, r.yTop};
        pmdraw::Text(hps, t, text.c_str(), SYSCLR_WINDOWTEXT, 0, DT_LEFT | DT_VCENTER);
        if (WinQueryFocus(HWND_DESKTOP) == hwnd) {
            EntryData *d = Entry(hwnd);
            // Measuring the text in front of the cursor gives the cursor's x. The offset is
            // clamped, as substr is meant to see the shown text alone.
            std::string before = text.substr(0, d ? std::min(d->cursor, text.size()) : text.size());
            LONG cx = 0, cy = 0;
            pmdraw::Extent(hps, before.c_str(), cx, cy);
            if (before.empty()) cx = 0;
            LONG x = t.xLeft + cx;
            pmdraw::Line(hps, x, r.yBottom + 3, x, r.yTop - 4, SYSCLR_WINDOWTEXT);
        }
        WinEndPaint(hps);
        return nullptr;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void RegisterControlClasses() {
    RegisterClassInternal(nullptr, 5, StaticProc, 0, 4);
    // CS_SIZEREDRAW has the whole control repainted when its size changes, which centred text and
    // edges need. The procedure keeps its state in window word 0, so the class must reserve window
    // words.
    RegisterClassInternal(nullptr, 3, ButtonProc, CS_SIZEREDRAW, 4);
    RegisterClassInternal(nullptr, 6, EntryProc, CS_SIZEREDRAW, 4);
}

}  // namespace pmwin

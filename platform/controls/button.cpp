// Buttons (WC_BUTTON): push buttons (default, help and system-command kinds), check boxes, radio
// buttons and three-state boxes with their automatic forms, user buttons the owner paints
// (BN_PAINT) and bitmap or icon buttons; BM_* messages, the mouse (press, track, release) and
// the keyboard (Space, arrows within a radio group).
#include "ctlint.h"

namespace pmctl {

namespace {

// Runs a button window from one procedure, with the state kept in a heap object hung on the window
// from WM_CREATE to WM_DESTROY. Mouse release, Space and BM_CLICK all end in Click, which updates
// the automatic kinds and then tells the owner. State changes invalidate the window instead of
// drawing; Paint later picks a drawing routine by style and reads the same object. Check marks
// change through BM_SETCHECK, even when the button changes its own, so clamping and repainting
// stay in one place.
struct Button {
    // 0 clear, 1 checked, 2 the third state; BM_SETCHECK keeps it in that range.
    USHORT check = 0;
    // Drawn pressed. While tracking it also records whether the pointer is over the button, which
    // decides on release if the press counts as a click.
    bool hilite = false;
    bool tracking = false;  // button 1 went down on us and the capture is ours
    // Space went down here and has not come up yet. A key-up without it is ignored, so a Space
    // pressed in another window and released here does not click.
    bool spaceDown = false;
    HBITMAP bmp = 0;
    HPOINTER icon = 0;
    bool ownsImage = false;
};

ULONG Kind(HWND hwnd) { return StyleOf(hwnd) & BS_PRIMARYSTYLES; }
bool IsRadio(ULONG k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }
bool IsCheck(ULONG k) { return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE; }

// The early return matters during tracking: mouse moves call this constantly, and a repaint is
// wanted only when the state flips.
void SetHilite(HWND hwnd, Button *b, bool on) {
    if (b->hilite == on) return;
    b->hilite = on;
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// The window text supplies the resource id. Without one the handles stay 0 and PaintPush draws the
// text instead. BS_ICON wins if both image styles are set.
void LoadImage(HWND hwnd, Button *b) {
    ULONG st = StyleOf(hwnd);
    if (!(st & (BS_BITMAP | BS_ICON))) return;
    ULONG id = ResourceIdFromText(TextOf(hwnd));
    if (!id) return;
    if (st & BS_ICON) {
        b->icon = WinLoadPointer(HWND_DESKTOP, 0, id);
    } else {
        HPS hps = WinGetPS(hwnd);
        b->bmp = GpiLoadBitmap(hps, 0, id, 0, 0);
        WinReleasePS(hps);
    }
    // Set even if loading gave a 0 handle; the code that frees images tests each handle
    // separately.
    b->ownsImage = true;
}

// Checks this radio button and clears the other radio buttons of its group.
void CheckInGroup(HWND hwnd) {
    HWND dlg = WinQueryWindow(hwnd, QW_PARENT);
    // The walk starts at the group's first item and follows sibling order, so buttons before this
    // one are cleared too.
    HWND first = WinEnumDlgItem(dlg, hwnd, EDI_FIRSTGROUPITEM);
    HWND h = first;
    for (int guard = 0; h && guard < 512; ++guard) {
        // Plain BS_RADIOBUTTON siblings are left alone; their check state belongs to the owner.
        if (h != hwnd && Kind(h) == BS_AUTORADIOBUTTON) WinSendMsg(h, BM_SETCHECK, MPFROMSHORT(0), nullptr);
        h = WinQueryWindow(h, QW_NEXT);
        // WS_GROUP is tested after stepping on, because the first item of this group may carry it
        // as well; on a later window it marks the next group.
        if (!h || (StyleOf(h) & WS_GROUP)) break;
    }
    WinSendMsg(hwnd, BM_SETCHECK, MPFROMSHORT(1), nullptr);
}

// The automatic kinds change their check before BN_CLICKED goes out, so an owner that queries the
// state in its handler gets the new value. Kinds without a case, such as BS_CHECKBOX, keep their
// state and just notify.
void Click(HWND hwnd) {
    ULONG st = StyleOf(hwnd);
    if (st & WS_DISABLED) return;
    Button *b = Instance<Button>(hwnd);
    USHORT id = IdOf(hwnd);
    ULONG kind = st & BS_PRIMARYSTYLES;
    switch (kind) {
    case BS_PUSHBUTTON: {
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        if (owner) {
            // BS_SYSCOMMAND takes precedence over BS_HELP. The message is posted, so Click returns
            // before the owner acts on it, and a push button sends no BN_CLICKED.
            ULONG msg = (st & BS_SYSCOMMAND) ? WM_SYSCOMMAND : (st & BS_HELP) ? WM_HELP : WM_COMMAND;
            WinPostMsg(owner, msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        }
        return;
    }
    case BS_AUTOCHECKBOX:
        WinSendMsg(hwnd, BM_SETCHECK, MPFROMSHORT(b && b->check ? 0 : 1), nullptr);
        break;
    case BS_AUTO3STATE:
        // Cycles 0, 1, 2 and back to 0: from 2, (2 + 1) % 3 gives 0.
        WinSendMsg(hwnd, BM_SETCHECK, MPFROMSHORT(b ? (b->check + 1) % 3 : 0), nullptr);
        break;
    case BS_AUTORADIOBUTTON:
        CheckInGroup(hwnd);
        break;
    }
    Notify(hwnd, BN_CLICKED);
}

// Arrow keys in a radio group move to the next radio button of the group and choose it.
bool RadioArrow(HWND hwnd, USHORT vk) {
    bool fwd = vk == VK_DOWN || vk == VK_RIGHT;
    HWND dlg = WinQueryWindow(hwnd, QW_PARENT);
    HWND h = hwnd;
    for (int guard = 0; guard < 512; ++guard) {
        h = WinEnumDlgItem(dlg, h, fwd ? EDI_NEXTGROUPITEM : EDI_PREVGROUPITEM);
        // Coming back to the starting button means no other enabled radio button exists; the key
        // still counts as used.
        if (!h || h == hwnd) return true;
        if (IsRadio(Kind(h)) && WinIsWindowEnabled(h)) break;
    }
    WinSetFocus(HWND_DESKTOP, h);
    // Goes through BM_CLICK so that an automatic button clears its group and the owner is
    // notified, just as for a mouse click.
    if (!(StyleOf(h) & BS_NOCURSORSELECT)) WinSendMsg(h, BM_CLICK, MPFROMSHORT(0), nullptr);
    return true;
}

LONG TextColor(HWND hwnd) {
    if (StyleOf(hwnd) & WS_DISABLED)
        return PresColor(hwnd, PP_DISABLEDFOREGROUNDCOLOR, PP_DISABLEDFOREGROUNDCOLORINDEX, SYSCLR_MENUDISABLEDTEXT);
    return PresColor(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, SYSCLR_MENUTEXT);
}

void PaintPush(HWND hwnd, HPS hps, RECTL r, Button *b, ULONG st) {
    LONG face = PresColor(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, SYSCLR_BUTTONMIDDLE);
    // The whole rectangle first gets the parent's background; the frame and face go over it.
    Fill(hps, r, PresColor(WinQueryWindow(hwnd, QW_PARENT), PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX,
                           SYSCLR_DIALOGBACKGROUND));
    RECTL f = r;
    if (st & BS_DEFAULT) {
        Frame(hps, f, SYSCLR_BUTTONDEFAULT);
        f = Inset(f, 1);
    }
    if (st & BS_NOBORDER) Fill(hps, f, face);
    else ButtonFace(hps, f, b->hilite, face);
    RECTL in = Inset(f, 2);
    // Moves the contents one pixel right and down for the pressed look; y grows upwards here, so
    // down means subtracting.
    if (b->hilite) {
        in.xLeft += 1;
        in.xRight += 1;
        in.yBottom -= 1;
        in.yTop -= 1;
    }
    if (b->bmp || b->icon) {
        if (b->icon) {
            LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXICON), cy = WinQuerySysValue(HWND_DESKTOP, SV_CYICON);
            WinDrawPointer(hps, (in.xLeft + in.xRight - cx) / 2, (in.yBottom + in.yTop - cy) / 2, b->icon,
                           (st & WS_DISABLED) ? DP_HALFTONED : DP_NORMAL);
        } else {
            BITMAPINFOHEADER2 bih{};
            // The query reads cbFix to learn how much of the header to fill, so it must be set
            // beforehand.
            bih.cbFix = sizeof bih;
            GpiQueryBitmapInfoHeader(b->bmp, &bih);
            POINTL at{(in.xLeft + in.xRight - (LONG)bih.cx) / 2, (in.yBottom + in.yTop - (LONG)bih.cy) / 2};
            WinDrawBitmap(hps, b->bmp, nullptr, &at, 0, 0, (st & WS_DISABLED) ? DBM_HALFTONE : DBM_NORMAL);
        }
    } else {
        Text(hps, in, TextOf(hwnd), TextColor(hwnd), DT_CENTER | DT_VCENTER | DT_MNEMONIC);
    }
    if (HasFocus(hwnd)) FocusRect(hps, Inset(f, 3));
}

void PaintCheckOrRadio(HWND hwnd, HPS hps, RECTL r, Button *b, ULONG kind) {
    Fill(hps, r, PresColor(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, SYSCLR_DIALOGBACKGROUND));
    // The box is at most 13 pixels and shrinks with a lower window. For a height of 20, by is (20
    // - 13) / 2 = 3, so the box spans 3 to 16.
    LONG sz = std::min<LONG>(13, r.yTop - r.yBottom);
    LONG by = (r.yTop + r.yBottom - sz) / 2;
    RECTL box{r.xLeft + 1, by, r.xLeft + 1 + sz, by + sz};
    LONG mark = (StyleOf(hwnd) & WS_DISABLED) ? SYSCLR_BUTTONDARK : SYSCLR_WINDOWTEXT;
    if (IsRadio(kind)) {
        // GpiBox includes its far corner, unlike a RECTL, hence the - 1. Rounding by the full size
        // turns the square into a circle.
        POINTL ll{box.xLeft, box.yBottom}, ur{box.xRight - 1, box.yTop - 1};
        GpiSetColor(hps, b->hilite ? SYSCLR_BUTTONMIDDLE : SYSCLR_ENTRYFIELD);
        GpiMove(hps, &ll);
        GpiBox(hps, DRO_FILL, &ur, sz, sz);
        GpiSetColor(hps, SYSCLR_BUTTONDARK);
        GpiBox(hps, DRO_OUTLINE, &ur, sz, sz);
        if (b->check) {
            // With sz 13 and the box at 0, the dot runs from 3 to 9 inclusive: 7 pixels, which
            // equals the sz - 6 used for its rounding.
            POINTL c0{box.xLeft + 3, box.yBottom + 3}, c1{box.xRight - 4, box.yTop - 4};
            GpiSetColor(hps, mark);
            GpiMove(hps, &c0);
            GpiBox(hps, DRO_OUTLINEFILL, &c1, sz - 6, sz - 6);
        }
    } else {
        Fill(hps, box, b->hilite ? SYSCLR_BUTTONMIDDLE : SYSCLR_ENTRYFIELD);
        Well(hps, box);
        if (b->check == 1) {
            CheckMark(hps, box, mark);
        } else if (b->check == 2) {
            Fill(hps, Inset(box, 3), SYSCLR_BUTTONDARK);
        }
    }
    RECTL t{box.xRight + 5, r.yBottom, r.xRight, r.yTop};
    std::string text = TextOf(hwnd);
    Text(hps, t, text, TextColor(hwnd), DT_LEFT | DT_VCENTER | DT_MNEMONIC);
    if (HasFocus(hwnd) && !text.empty()) {
        LONG cx, cy;
        TextExtent(hps, text, cx, cy, DT_MNEMONIC);
        LONG my = (r.yBottom + r.yTop) / 2;
        // The cue surrounds the text with a small margin, clipped to the window. For height 20 and
        // cy 15, my is 10 and the cue spans 2 to 19; the (cy + 1) / 2 keeps the odd pixel.
        FocusRect(hps, RECTL{t.xLeft - 2, std::max(r.yBottom, my - cy / 2 - 1), std::min(r.xRight, t.xLeft + cx + 2),
                             std::min(r.yTop, my + (cy + 1) / 2 + 1)});
    }
}

void Paint(HWND hwnd) {
    RECTL r;
    HPS hps = BeginPaint(hwnd, r);
    if (!hps) return;
    Button *b = Instance<Button>(hwnd);
    ULONG st = StyleOf(hwnd);
    ULONG kind = st & BS_PRIMARYSTYLES;
    if (b) {
        if (kind == BS_USERBUTTON) {
            Fill(hps, r, SYSCLR_BUTTONMIDDLE);
            // The owner draws through this hps during the notification; WinEndPaint ends it soon
            // after, so it must not be kept.
            USERBUTTON ub{hwnd, hps, (ULONG)((b->hilite ? BDS_HILITED : 0) | ((st & WS_DISABLED) ? BDS_DISABLED : 0) |
                                             ((st & BS_DEFAULT) ? BDS_DEFAULT : 0)),
                          0};
            Notify(hwnd, BN_PAINT, &ub);
        } else if (IsCheck(kind) || IsRadio(kind)) {
            PaintCheckOrRadio(hwnd, hps, r, b, kind);
        } else {
            PaintPush(hwnd, hps, r, b, st);
        }
    }
    WinEndPaint(hps);
}

MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Null before WM_CREATE has stored the object and after WM_DESTROY has cleared it, so branches
    // that use b test it first.
    Button *b = Instance<Button>(hwnd);
    switch (msg) {
    case WM_CREATE:
        b = new Button;
        WinSetWindowPtr(hwnd, kInstanceWord, b);
        LoadImage(hwnd, b);
        return nullptr;
    case WM_DESTROY:
        // Cleared before the delete so that a later message finds null and not a freed object.
        WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
        if (b && b->ownsImage) {
            if (b->bmp) GpiDeleteBitmap(b->bmp);
            if (b->icon) WinDestroyPointer(b->icon);
        }
        delete b;
        return nullptr;
    case WM_QUERYDLGCODE: {
        ULONG st = StyleOf(hwnd), kind = st & BS_PRIMARYSTYLES;
        ULONG code = DLGC_BUTTON;
        if (kind == BS_PUSHBUTTON || kind == BS_USERBUTTON) code |= DLGC_PUSHBUTTON | ((st & BS_DEFAULT) ? DLGC_DEFAULT : 0);
        if (IsCheck(kind)) code |= DLGC_CHECKBOX;
        if (IsRadio(kind)) code |= DLGC_RADIOBUTTON;
        return (MRESULT)(uintptr_t)code;
    }
    case BM_CLICK:
        if (SHORT1FROMMP(mp1) && b) {  // pressed and released for the eye to see
            SetHilite(hwnd, b, true);
            SetHilite(hwnd, b, false);
        }
        Click(hwnd);
        return nullptr;
    case BM_QUERYCHECK:
        return (MRESULT)(uintptr_t)(b ? b->check : 0);
    case BM_SETCHECK: {
        if (!b) return nullptr;
        USHORT old = b->check;
        // Larger values become 2, so 5 is stored as 2. The previous state is returned.
        b->check = (USHORT)std::min<USHORT>(SHORT1FROMMP(mp1), 2);
        if (b->check != old) WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)(uintptr_t)old;
    }
    case BM_QUERYCHECKINDEX: {
        // Index of the checked radio button within this button's group, -1 when none.
        HWND dlg = WinQueryWindow(hwnd, QW_PARENT);
        HWND h = WinEnumDlgItem(dlg, hwnd, EDI_FIRSTGROUPITEM);
        // i advances for every window of the group, radio button or not: a checked button behind
        // two other items yields 2.
        for (LONG i = 0; h && i < 512; ++i) {
            if (IsRadio(Kind(h)) && WinSendMsg(h, BM_QUERYCHECK, nullptr, nullptr)) return MRFROMLONG(i);
            h = WinQueryWindow(h, QW_NEXT);
            if (!h || (StyleOf(h) & WS_GROUP)) break;
        }
        return MRFROMLONG(-1);
    }
    case BM_QUERYHILITE:
        return (MRESULT)(uintptr_t)(b && b->hilite ? TRUE : FALSE);
    case BM_SETHILITE: {
        if (!b) return nullptr;
        bool old = b->hilite;
        SetHilite(hwnd, b, SHORT1FROMMP(mp1) != 0);
        return (MRESULT)(uintptr_t)(old ? TRUE : FALSE);
    }
    case BM_SETDEFAULT:
        WinSetWindowBits(hwnd, QWL_STYLE, SHORT1FROMMP(mp1) ? BS_DEFAULT : 0, BS_DEFAULT);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        if (!b || !WinIsWindowEnabled(hwnd)) return (MRESULT)TRUE;
        if (!(StyleOf(hwnd) & BS_NOPOINTERFOCUS)) WinSetFocus(HWND_DESKTOP, hwnd);
        // The double click then continues as an ordinary press, so its release still clicks.
        if (msg == WM_BUTTON1DBLCLK && Kind(hwnd) != BS_PUSHBUTTON) Notify(hwnd, BN_DBLCLICKED);
        // Without the capture a release outside would never arrive, so tracking starts only once
        // it is granted.
        if (WinSetCapture(HWND_DESKTOP, hwnd)) {
            b->tracking = true;
            SetHilite(hwnd, b, true);
        }
        return (MRESULT)TRUE;
    case WM_MOUSEMOVE:
        if (b && b->tracking) {
            RECTL r;
            WinQueryWindowRect(hwnd, &r);
            // The capture delivers moves from outside too: the button pops up when the pointer
            // leaves and goes down again when it returns.
            SetHilite(hwnd, b, Contains(r, MouseX(mp1), MouseY(mp1)));
            return (MRESULT)TRUE;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP: {
        if (!b || !b->tracking) return (MRESULT)TRUE;
        b->tracking = false;
        WinSetCapture(HWND_DESKTOP, 0);
        // Must be read before SetHilite clears it. Click comes last because the owner may destroy
        // the button in response; b is not touched afterwards.
        bool inside = b->hilite;
        SetHilite(hwnd, b, false);
        if (inside) Click(hwnd);
        return (MRESULT)TRUE;
    }
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
        if (!b || (fs & (KC_ALT | KC_CTRL))) break;
        if ((fs & KC_VIRTUALKEY) && vk == VK_SPACE) {
            // Key repeat lands here again without effect, as the flag and highlight are already
            // set; the click waits for the key-up.
            if (!(fs & KC_KEYUP)) {
                b->spaceDown = true;
                SetHilite(hwnd, b, true);
            } else if (b->spaceDown) {
                b->spaceDown = false;
                SetHilite(hwnd, b, false);
                Click(hwnd);
            }
            return (MRESULT)TRUE;
        }
        if (!(fs & KC_KEYUP) && (fs & KC_VIRTUALKEY) && IsRadio(Kind(hwnd)) &&
            (vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT))
            return (MRESULT)(uintptr_t)RadioArrow(hwnd, vk);
        break;
    }
    case WM_SETFOCUS:
        // Losing the focus (low word of mp2 zero) cancels a held Space, since its key-up will go
        // elsewhere.
        if (b && !SHORT1FROMMP(mp2) && b->spaceDown) {
            b->spaceDown = false;
            SetHilite(hwnd, b, false);
        }
        // Both gaining and losing the focus repaint, because the focus rectangle is drawn from
        // HasFocus.
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_ENABLE:
    case WM_PRESPARAMCHANGED:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SETWINDOWPARAMS: {
        // Default processing goes first so that LoadImage reads the new text.
        MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        if (b && wp && (wp->fsStatus & WPM_TEXT) && (StyleOf(hwnd) & (BS_BITMAP | BS_ICON))) {
            if (b->ownsImage) {
                if (b->bmp) GpiDeleteBitmap(b->bmp);
                if (b->icon) WinDestroyPointer(b->icon);
            }
            // LoadImage may return early or set just one handle; a stale one left here would be
            // drawn and freed a second time.
            b->bmp = 0;
            b->icon = 0;
            LoadImage(hwnd, b);
        }
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_PAINT:
        Paint(hwnd);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP ButtonWindowProc() { return ButtonProc; }

}  // namespace pmctl

// The spin button (WC_SPINBUTTON): an entry field with up and down arrows that step a number
// between limits, or an index through an array of strings. Typed text is taken over when the
// owner asks for the value (SPBQ_*); the arrows and the Up and Down keys spin, repeating while
// held, and the owner hears SPBN_* of what the user does.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ctlint.h"

namespace pmctl {

// Keeps a number or an array index in Spin::value and shows it as text in a child entry field.
// SpinProc creates the field at WM_CREATE and subclasses it with EntrySubProc, so keys typed there
// reach the spin button first. Arrow presses, timer ticks and the Up and Down keys run through
// UserSpin into Spin1, which reads the field, steps with wrapping and writes back through
// ShowValue. Typing by itself leaves value alone; Spin1 and QueryValue take the text over through
// Parse, so until then the two may differ.
PFNWP EntryFieldWindowProc();

namespace {

// Tells the field's WM_CONTROL messages from those of other windows.
constexpr ULONG kEntryId = 0x8010;
constexpr ULONG kRepeatTimer = 0x8011;

enum class Pressed { None, Up, Down };

// lower <= upper is kept by both places that set them. In array mode the limits are 0 and the last
// index instead, and an empty array leaves value at 0 with nothing to show.
struct Spin {
    HWND entry = 0;
    HWND master = 0;                 // SPBM_SETMASTER; kept for the owner, the arrows are our own
    bool array = false;
    std::vector<std::string> items;  // SPBM_SETARRAY
    LONG lower = 0, upper = 100;
    LONG value = 0;                  // the number, or the index into items
    ULONG textLimit = 11;
    bool settingText = false;        // our own text change: no SPBN_CHANGE
    Pressed pressed = Pressed::None;
    bool inside = false;             // the pointer is still over the pressed arrow
    // Timer ticks since the arrow was pressed; 0 means the first delay is still running. UserSpin
    // takes its step size from it.
    ULONG repeats = 0;
};

ULONG Style(HWND hwnd) { return StyleOf(hwnd); }
// A servant joined to a master (SPBM_SETMASTER) leaves the arrows to it; any other spin button
// has its own.
bool HasArrows(HWND hwnd) {
    Spin *s = Instance<Spin>(hwnd);
    return (Style(hwnd) & SPBS_MASTER) || !s || !s->master;
}

LONG ArrowWidth(HWND hwnd) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    // At most half the window, so a narrow spin button still has room for its field. The 0 for a
    // servant gives the field the arrows' space.
    return HasArrows(hwnd) ? std::min<LONG>(WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL), (r.xRight - r.xLeft) / 2) : 0;
}

RECTL ArrowRect(HWND hwnd, bool up) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG mid = (r.yBottom + r.yTop) / 2;
    LONG x0 = r.xRight - ArrowWidth(hwnd);
    return up ? RECTL{x0, mid, r.xRight, r.yTop} : RECTL{x0, r.yBottom, r.xRight, mid};
}

std::string Format(HWND hwnd, Spin *s) {
    // An index outside the items, as with an empty array, shows as empty text.
    if (s->array) return s->value >= 0 && s->value < (LONG)s->items.size() ? s->items[(size_t)s->value] : std::string();
    char buf[32];
    if (Style(hwnd) & SPBS_PADWITHZEROS) {
        // The limit of 20 keeps the padded text well inside buf.
        int width = (int)std::min<ULONG>(s->textLimit, 20);
        // The sign takes one place of the width: with a text limit of 5, 42 becomes 00042 and -42
        // becomes -0042.
        if (s->value < 0) std::snprintf(buf, sizeof buf, "-%0*ld", std::max(width - 1, 1), -(long)s->value);
        else std::snprintf(buf, sizeof buf, "%0*ld", width, (long)s->value);
    } else {
        std::snprintf(buf, sizeof buf, "%ld", (long)s->value);
    }
    return buf;
}

void ShowValue(HWND hwnd, Spin *s) {
    std::string t = Format(hwnd, s);
    // The flag surrounds the call because the field's EN_CHANGE would otherwise be passed on as a
    // change made by the user.
    s->settingText = true;
    WinSetWindowText(s->entry, t.c_str());
    s->settingText = false;
    // Selects the whole text while the field has the focus, so the next typed character replaces
    // it.
    if (HasFocus(s->entry)) WinSendMsg(s->entry, EM_SETSEL, MPFROM2SHORT(t.size(), 0), nullptr);
}

// What the field's text stands for: true when it is a valid value (a number within the limits,
// or one of the array's strings, compared without case); v gets it. For a number out of the
// limits v gets the nearest limit, for text that is no number at all the lower limit.
bool Parse(Spin *s, const std::string &text, LONG &v) {
    if (s->array) {
        // With equal strings the first one wins.
        for (size_t i = 0; i < s->items.size(); ++i)
            if (strcasecmp(s->items[i].c_str(), text.c_str()) == 0) {
                v = (LONG)i;
                return true;
            }
        // Text that matches no item leaves v at the present index.
        v = s->value;
        return false;
    }
    const char *p = text.c_str();
    while (*p == ' ') ++p;
    char *end = nullptr;
    // strtoll reports overflow through errno and does not reset it, so it has to be cleared first.
    errno = 0;
    long long n = std::strtoll(p, &end, 10);
    bool number = end != p;
    while (end && *end == ' ') ++end;
    if (!number) {
        v = s->lower;
        return false;
    }
    // Spaces around the number are accepted, but anything else after it is not: "12 " is valid,
    // while "12x" yields 12 and false.
    bool ok = !*end && errno == 0 && n >= s->lower && n <= s->upper;
    // Compared as long long so that a huge number is cut before narrowing: with limits 0 and 100,
    // "250" gives 100.
    v = (LONG)std::max<long long>(s->lower, std::min<long long>(n, s->upper));
    return ok;
}

void Spin1(HWND hwnd, Spin *s, LONG steps, bool user) {
    // An empty array would make span 0 below, and the remainder would divide by zero.
    if (s->array && s->items.empty()) return;
    LONG lo = s->array ? 0 : s->lower, hi = s->array ? (LONG)s->items.size() - 1 : s->upper;
    // Spinning starts from what the field shows when it is a value.
    LONG from = s->value;
    // The result can be ignored because from is usable either way: with limits 0 and 100, a typed
    // "250" starts from 100. A read-only field cannot be typed into, so value stands.
    if (!(Style(hwnd) & SPBS_READONLY)) Parse(s, TextOf(s->entry), from);
    // Past a limit the value wraps round to the other one.
    long long span = (long long)hi - lo + 1;
    long long v = ((long long)from - lo + steps) % span;
    // In C++ the remainder takes the sign of the dividend: with limits 0 to 9, stepping down from
    // 0 gives -1, made 9 here; stepping up from 9 gives 10 % 10 = 0.
    if (v < 0) v += span;
    s->value = (LONG)(lo + v);
    ShowValue(hwnd, s);
    if (user) Notify(hwnd, SPBN_CHANGE);
}

void UserSpin(HWND hwnd, Spin *s, bool up) {
    ULONG step = 1;
    // Held long on a fast spin button, the steps grow.
    if ((Style(hwnd) & SPBS_FASTSPIN) && s->repeats > 10) step = s->repeats > 40 ? 100 : s->repeats > 25 ? 10 : 2;
    // The owner hears of the arrow before the value moves, and of SPBN_CHANGE after it.
    Notify(hwnd, up ? SPBN_UPARROW : SPBN_DOWNARROW);
    Spin1(hwnd, s, up ? (LONG)step : -(LONG)step, true);
}

void Paint(HWND hwnd, Spin *s) {
    RECTL r;
    HPS hps = BeginPaint(hwnd, r);
    if (!hps) return;
    if (!(Style(hwnd) & SPBS_NOBORDER)) Well(hps, r);
    if (HasArrows(hwnd)) {
        bool enabled = !(Style(hwnd) & WS_DISABLED);
        LONG face = PresColor(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, SYSCLR_BUTTONMIDDLE);
        for (bool up : {true, false}) {
            RECTL a = ArrowRect(hwnd, up);
            if (!(Style(hwnd) & SPBS_NOBORDER)) {
                // Keeps the buttons clear of the border that Well has drawn, by the same 2 that
                // Layout leaves round the field.
                a.xRight -= 2;
                if (up) a.yTop -= 2;
                else a.yBottom += 2;
            }
            bool down = s->pressed == (up ? Pressed::Up : Pressed::Down) && s->inside;
            ButtonFace(hps, a, down, face);
            // Shifts the arrow one right and one down along with the pressed face.
            if (down) a = RECTL{a.xLeft + 1, a.yBottom - 1, a.xRight + 1, a.yTop - 1};
            DrawArrow(hps, a, up ? Arrow::Up : Arrow::Down, enabled ? SYSCLR_WINDOWTEXT : SYSCLR_MENUDISABLEDTEXT);
        }
    }
    WinEndPaint(hps);
}

void Layout(HWND hwnd) {
    Spin *s = Instance<Spin>(hwnd);
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG b = (Style(hwnd) & SPBS_NOBORDER) ? 0 : 2;
    // Ends the field where the arrows begin: 100 wide with arrows of 16 and a border of 2 gives a
    // width of 82 from x = 2, up to 84. Very small windows give 0 instead of a negative size.
    WinSetWindowPos(s->entry, 0, b, b, std::max<LONG>(0, r.xRight - r.xLeft - ArrowWidth(hwnd) - b), std::max<LONG>(0, r.yTop - 2 * b),
                    SWP_MOVE | SWP_SIZE);
}

void EndPress(HWND hwnd, Spin *s) {
    // Makes the call harmless without a press, so a release or a disable sends SPBN_ENDSPIN just
    // for a press that was under way.
    if (s->pressed == Pressed::None) return;
    s->pressed = Pressed::None;
    WinStopTimer(0, hwnd, kRepeatTimer);
    // Releases the capture just when it is still this window's, so as not to take it from another.
    if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
    WinInvalidateRect(hwnd, nullptr, FALSE);
    Notify(hwnd, SPBN_ENDSPIN);
}

// The field's subclass: Up and Down spin (their release ends the spin), a numeric-only field
// refuses other characters, and a read-only array field moves to the item a letter starts.
MRESULT EntrySubProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // WM_CREATE makes the spin button the field's owner, which is how its state is found from
    // here.
    HWND spin = WinQueryWindow(hwnd, QW_OWNER);
    Spin *s = spin ? Instance<Spin>(spin) : nullptr;
    if (s && msg == WM_CHAR) {
        USHORT fs = SHORT1FROMMP(mp1);
        USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0, ch = SHORT1FROMMP(mp2);
        bool mods = fs & (KC_ALT | KC_CTRL);
        // Each key-down message makes one step, so holding the key repeats at the keyboard's own
        // rate. Both press and release are kept from the field.
        if ((vk == VK_UP || vk == VK_DOWN) && !mods) {
            if (fs & KC_KEYUP) Notify(spin, SPBN_ENDSPIN);
            else UserSpin(spin, s, vk == VK_UP);
            return (MRESULT)TRUE;
        }
        // Virtual keys are left out, so that editing keys such as Backspace still reach the field.
        bool typed = !(fs & KC_KEYUP) && (fs & KC_CHAR) && !mods && !vk && ch >= ' ' && ch < 256;
        if (typed && (Style(spin) & SPBS_READONLY) && s->array && !s->items.empty()) {
            auto lower = [](int k) { return (k >= 'A' && k <= 'Z') ? k + 32 : k; };
            LONG n = (LONG)s->items.size();
            for (LONG k = 1; k <= n; ++k) {
                // Starts after the present item and comes back to it last: with 4 items and value
                // 2 the order is 3, 0, 1, 2. Pressing the same letter again thus goes on to the
                // next match.
                LONG i = (s->value + k) % n;
                if (!s->items[(size_t)i].empty() && lower((UCHAR)s->items[(size_t)i][0]) == lower(ch)) {
                    s->value = i;
                    ShowValue(spin, s);
                    // Sent explicitly, because ShowValue suppresses the field's own change notice.
                    Notify(spin, SPBN_CHANGE);
                    break;
                }
            }
            return (MRESULT)TRUE;
        }
        // A minus sign is let through when the lower limit is negative; Parse later judges whether
        // the text as a whole is a number.
        if (typed && (Style(spin) & SPBS_NUMERICONLY) && !(ch >= '0' && ch <= '9') && !(ch == '-' && s->lower < 0)) {
            WinAlarm(HWND_DESKTOP, WA_WARNING);
            return (MRESULT)TRUE;
        }
    }
    return EntryFieldWindowProc()(hwnd, msg, mp1, mp2);
}

MRESULT QueryValue(HWND hwnd, Spin *s, MPARAM mp1, MPARAM mp2) {
    USHORT cch = SHORT1FROMMP(mp2), how = SHORT2FROMMP(mp2);
    std::string text = TextOf(s->entry);
    LONG v;
    bool valid = Parse(s, text, v);
    // SPBQ_ALWAYSUPDATE also adopts Parse's substitute for invalid text, such as the nearest
    // limit. SPBQ_UPDATEIFVALID leaves value and field alone then.
    if (how == SPBQ_ALWAYSUPDATE || (how == SPBQ_UPDATEIFVALID && valid)) {
        bool changed = v != s->value;
        s->value = v;
        // Valid text is rewritten too when it is not in the standard form, such as "007" for 7
        // without padding.
        if (!valid || changed || text != Format(hwnd, s)) ShowValue(hwnd, s);
    }
    if (mp1) {
        // A length of 0 means mp1 points to a LONG; otherwise it is a character buffer of cch
        // bytes.
        if (cch == 0) {
            *(LONG *)mp1 = s->value;
        } else {
            // Read again, because ShowValue may have replaced the text above.
            std::string out = how == SPBQ_DONOTUPDATE ? text : TextOf(s->entry);
            // Leaves room for the closing zero: "12345" into 4 bytes gives "123".
            size_t n = std::min<size_t>(out.size(), (size_t)cch - 1);
            std::memcpy(mp1, out.data(), n);
            ((char *)mp1)[n] = 0;
        }
    }
    return (MRESULT)(uintptr_t)(valid ? TRUE : FALSE);
}

MRESULT SpinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Spin *s = Instance<Spin>(hwnd);
    // Messages can come before WM_CREATE has made the state or after WM_DESTROY has cleared it.
    // This check lets the cases below use s without testing it.
    if (!s && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CREATE: {
        s = new Spin;
        // Stored before the field is created, so messages the field sends to its owner meanwhile
        // find the state.
        WinSetWindowPtr(hwnd, kInstanceWord, s);
        if (mp1) {
            SPBCDATA cd{};
            std::memcpy(&cd, mp1, std::min<size_t>(sizeof cd, *(const ULONG *)mp1));
            if (cd.ulTextLimit) s->textLimit = cd.ulTextLimit;
            // Reversed limits are ignored, and the defaults of 0 and 100 stay.
            if (cd.lLowerLimit <= cd.lUpperLimit) {
                s->lower = cd.lLowerLimit;
                s->upper = cd.lUpperLimit;
            }
            if (cd.idMasterSpb) s->master = WinWindowFromID(WinQueryWindow(hwnd, QW_PARENT), cd.idMasterSpb);
        }
        s->value = s->lower;
        ULONG st = Style(hwnd);
        // SPBS_JUSTCENTER is the left and right bits together, so it serves as the mask as well as
        // the value for centred text.
        ULONG just = st & SPBS_JUSTCENTER;
        ULONG es = WS_VISIBLE | ES_AUTOSCROLL | ((st & SPBS_READONLY) ? ES_READONLY : 0) |
                   (just == SPBS_JUSTRIGHT ? ES_RIGHT : just == SPBS_JUSTCENTER ? ES_CENTER : ES_LEFT);
        // Cut to 0x7fff so that the limit fits the structure's 16-bit field.
        ENTRYFDATA ed{sizeof(ENTRYFDATA), (USHORT)std::min<ULONG>(s->textLimit, 0x7fff), 0, 0};
        s->entry = WinCreateWindow(hwnd, WC_ENTRYFIELD, "", es, 0, 0, 0, 0, hwnd, HWND_TOP, kEntryId, &ed, nullptr);
        // TRUE from WM_CREATE makes the creation of the window fail.
        if (!s->entry) return (MRESULT)TRUE;
        WinSubclassWindow(s->entry, EntrySubProc);
        ShowValue(hwnd, s);
        return nullptr;
    }
    case WM_DESTROY:
        WinStopTimer(0, hwnd, kRepeatTimer);
        if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
        WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
        delete s;
        return nullptr;
    case WM_SIZE:
    case WM_PRESPARAMCHANGED:
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        Layout(hwnd);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_SETFOCUS:
        // The field does the editing, so focus given to the spin button itself is passed on to it.
        if (SHORT1FROMMP(mp2) && HasFocus(hwnd)) WinSetFocus(HWND_DESKTOP, s->entry);
        return nullptr;
    case WM_ENABLE:
        // Disabling in the middle of a press ends it, so the timer stops and the owner gets its
        // SPBN_ENDSPIN.
        if (!SHORT1FROMMP(mp1)) EndPress(hwnd, s);
        WinEnableWindow(s->entry, SHORT1FROMMP(mp1));
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS: {
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        // The window text is the field's, so setting or querying it on the spin button goes there.
        if (wp && (wp->fsStatus & (WPM_TEXT | WPM_CCHTEXT))) return WinSendMsg(s->entry, msg, mp1, mp2);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kEntryId) {
            switch (SHORT2FROMMP(mp1)) {
            case EN_CHANGE:
                if (!s->settingText) Notify(hwnd, SPBN_CHANGE);
                break;
            case EN_SETFOCUS: Notify(hwnd, SPBN_SETFOCUS); break;
            case EN_KILLFOCUS: Notify(hwnd, SPBN_KILLFOCUS); break;
            }
        }
        return nullptr;
    case SPBM_SETLIMITS:
    case SPBM_OVERRIDESETLIMITS: {
        LONG hi = LONGFROMMP(mp1), lo = LONGFROMMP(mp2);
        if (lo > hi) return (MRESULT)FALSE;
        // Setting limits leaves array mode and drops the strings.
        s->array = false;
        s->items.clear();
        s->lower = lo;
        s->upper = hi;
        // SPBM_OVERRIDESETLIMITS leaves value and shown text as they are, even outside the new
        // limits. SPBM_SETLIMITS moves the value in: 50 with limits 0 and 10 becomes 10.
        if (msg == SPBM_SETLIMITS) {
            s->value = std::max(lo, std::min(s->value, hi));
            ShowValue(hwnd, s);
        }
        return (MRESULT)TRUE;
    }
    case SPBM_QUERYLIMITS:
        if (mp1) *(LONG *)mp1 = s->array ? (LONG)s->items.size() - 1 : s->upper;
        if (mp2) *(LONG *)mp2 = s->array ? 0 : s->lower;
        return (MRESULT)TRUE;
    case SPBM_SETARRAY: {
        const char *const *arr = (const char *const *)mp1;
        ULONG n = LONGFROMMP(mp2);
        s->items.clear();
        // The strings are copied, so the caller need not keep its array. A null entry becomes an
        // empty string and a null array gives no items.
        for (ULONG i = 0; arr && i < n; ++i) s->items.emplace_back(arr[i] ? arr[i] : "");
        s->array = true;
        s->value = 0;
        ShowValue(hwnd, s);
        return (MRESULT)TRUE;
    }
    case SPBM_SETCURRENTVALUE: {
        LONG v = LONGFROMMP(mp1);
        LONG lo = s->array ? 0 : s->lower, hi = s->array ? (LONG)s->items.size() - 1 : s->upper;
        // True for an empty array, where hi is -1: there is no index to set.
        if (hi < lo) return (MRESULT)FALSE;
        s->value = std::max(lo, std::min(v, hi));
        ShowValue(hwnd, s);
        // A value out of range is still taken at the nearest limit, but reported as FALSE: 150
        // with limits 0 and 100 sets 100.
        return (MRESULT)(uintptr_t)(v >= lo && v <= hi ? TRUE : FALSE);
    }
    case SPBM_QUERYVALUE:
        return QueryValue(hwnd, s, mp1, mp2);
    case SPBM_SETTEXTLIMIT: {
        ULONG n = SHORT1FROMMP(mp1);
        if (!n) return (MRESULT)FALSE;
        s->textLimit = n;
        WinSendMsg(s->entry, EM_SETTEXTLIMIT, MPFROMSHORT(n), nullptr);
        // Zero padding takes its width from the text limit, so the shown number has to be
        // formatted again.
        if (!s->array && (Style(hwnd) & SPBS_PADWITHZEROS)) ShowValue(hwnd, s);
        return (MRESULT)TRUE;
    }
    case SPBM_SPINUP:
    case SPBM_SPINDOWN: {
        // A count of zero or less still makes one step.
        LONG steps = std::max<LONG>(1, LONGFROMMP(mp1));
        Spin1(hwnd, s, msg == SPBM_SPINUP ? steps : -steps, true);
        return (MRESULT)TRUE;
    }
    case SPBM_SETMASTER:
        s->master = (HWND)(uintptr_t)mp1;
        // Gaining or losing a master can hide or show the arrows, which changes the field's width.
        Layout(hwnd);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        if (!WinIsWindowEnabled(hwnd) || !HasArrows(hwnd)) return (MRESULT)TRUE;
        LONG x = MouseX(mp1), y = MouseY(mp1);
        bool up = Contains(ArrowRect(hwnd, true), x, y);
        if (!up && !Contains(ArrowRect(hwnd, false), x, y)) return (MRESULT)TRUE;
        if (!HasFocus(s->entry)) WinSetFocus(HWND_DESKTOP, s->entry);
        if (!WinSetCapture(HWND_DESKTOP, hwnd)) return (MRESULT)TRUE;
        s->pressed = up ? Pressed::Up : Pressed::Down;
        s->inside = true;
        // Reset before UserSpin, so a new press starts with single steps again.
        s->repeats = 0;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        UserSpin(hwnd, s, up);
        WinStartTimer(0, hwnd, kRepeatTimer, (ULONG)WinQuerySysValue(HWND_DESKTOP, SV_FIRSTSCROLLRATE));
        return (MRESULT)TRUE;
    }
    case WM_MOUSEMOVE:
        if (s->pressed != Pressed::None) {
            bool in = Contains(ArrowRect(hwnd, s->pressed == Pressed::Up), MouseX(mp1), MouseY(mp1));
            if (in != s->inside) {
                s->inside = in;
                WinInvalidateRect(hwnd, nullptr, FALSE);
            }
            return (MRESULT)TRUE;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
        EndPress(hwnd, s);
        return (MRESULT)TRUE;
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) != kRepeatTimer) return WinDefWindowProc(hwnd, msg, mp1, mp2);
        // A tick already queued can arrive after the press has ended; it must not spin.
        if (s->pressed == Pressed::None) {
            WinStopTimer(0, hwnd, kRepeatTimer);
            return nullptr;
        }
        // The first tick switches from the first delay to the repeat rate. Ticks are counted with
        // the pointer outside the arrow too, so the step size goes on growing meanwhile.
        if (s->repeats++ == 0) WinStartTimer(0, hwnd, kRepeatTimer, (ULONG)WinQuerySysValue(HWND_DESKTOP, SV_SCROLLRATE));
        if (s->inside) UserSpin(hwnd, s, s->pressed == Pressed::Up);
        return nullptr;
    case WM_PAINT:
        Paint(hwnd, s);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP SpinButtonWindowProc() { return SpinProc; }

}  // namespace pmctl

// The scroll bar (WC_SCROLLBAR): 16-bit position and range, a thumb sized by SBM_SETTHUMBSIZE,
// arrows and page areas that repeat while held, and a thumb that reports SB_SLIDERTRACK while
// dragged and SB_SLIDERPOSITION when let go. The owner moves the position (SBM_SETPOS) in
// answer to WM_VSCROLL / WM_HSCROLL, as in PM; SBS_AUTOTRACK moves the thumb with the pointer.
#include <cstring>

#include "ctlint.h"

namespace pmctl {

namespace {

// Turns pointer and key input on a bar into messages to the window's owner, and draws the bar from
// the same state. ScrollProc makes one ScrollBar per window at WM_CREATE, keeps it in the instance
// word and deletes it at WM_DESTROY. Painting, hit testing and dragging share Geometry, which
// works out the layout afresh from the window size and that state, so they agree on where the
// thumb is. A press stores its part in pressed, and pointer moves and timer ticks act on it until
// the button goes up. Line and page commands go out through Tell and leave pos for the owner to
// change.
constexpr ULONG kRepeatTimer = TID_SCROLL;

enum Part { None, LineBack, LineFwd, PageBack, PageFwd, Thumb };

// Both places that set the range raise last to at least first, and pos is clamped after each, so
// first <= pos <= last holds. Equal limits mean there is nothing to scroll.
struct ScrollBar {
    SHORT pos = 0, first = 0, last = 0;
    SHORT visible = 0, total = 0;  // thumb size; 0 total: a fixed thumb
    Part pressed = None;
    bool inside = false;           // the pointer is still over the pressed part
    LONG grabOffset = 0;           // pointer offset within the thumb while dragging
    // The position under the pointer during a thumb drag. It is kept apart from pos so that
    // without SBS_AUTOTRACK pos stays as the owner set it; on release the thumb falls back to pos
    // unless the owner has sent a new one.
    SHORT trackPos = 0;
    // False until the first timer tick, which switches from the first delay to the faster repeat
    // rate.
    bool repeating = false;
};

bool Vertical(HWND hwnd) { return StyleOf(hwnd) & SBS_VERT; }

// Geometry along the bar: arrow size, track start and end, thumb start and length.
struct Geo {
    LONG len, arrow, trackA, trackB, thumbA, thumbLen;
};

// Example: a vertical bar 16 wide and 232 high has arrows of 16 and a track from 16 to 216. With
// 10 of 50 visible the thumb is 200 * 10 / 50 = 40 long, which leaves 160 to travel; at position
// 10 in 0..40 it starts at 16 + 160 * 10 / 40 = 56.
Geo Geometry(HWND hwnd, const ScrollBar *s) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    bool v = Vertical(hwnd);
    Geo g{};
    g.len = v ? r.yTop : r.xRight;
    LONG thick = v ? r.xRight : r.yTop;
    // On a bar shorter than two full arrows each arrow gets half the length, so they do not
    // overlap and the track shrinks to nothing or a single unit.
    g.arrow = std::min(thick, g.len / 2);
    g.trackA = g.arrow;
    g.trackB = g.len - g.arrow;
    LONG track = std::max<LONG>(g.trackB - g.trackA, 0);
    LONG range = (LONG)s->last - s->first;
    // Multiplying before dividing keeps the precision. When visible reaches total the thumb fills
    // the track; without a usable size it is as long as the bar is thick.
    if (s->total > 0 && s->visible > 0 && s->visible < s->total) g.thumbLen = track * s->visible / s->total;
    else if (s->total > 0 && s->visible >= s->total) g.thumbLen = track;
    else g.thumbLen = thick;
    // Keeps the thumb large enough to grab, at least 8, but no longer than the track: 1 of 1000 on
    // a track of 200 would give 0 and becomes 8.
    g.thumbLen = std::max<LONG>(std::min<LONG>(g.thumbLen, track), std::min<LONG>(8, track));
    // While dragged, the thumb is drawn at trackPos, with or without SBS_AUTOTRACK.
    SHORT p = s->pressed == Thumb ? s->trackPos : s->pos;
    LONG free = track - g.thumbLen;
    // An empty range puts the thumb at the track's start and avoids a division by zero.
    g.thumbA = g.trackA + (range > 0 ? free * ((LONG)p - s->first) / range : 0);
    return g;
}

// Coordinate along the bar, measured from its start (top for vertical bars, left otherwise).
LONG Along(HWND hwnd, LONG x, LONG y) {
    if (!Vertical(hwnd)) return x;
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    // PM's y grows upward from the bottom edge, so it is turned round: in a bar 100 high, y = 99
    // gives 0 and y = 0 gives 99.
    return r.yTop - 1 - y;
}

Part PartAt(HWND hwnd, const ScrollBar *s, LONG a) {
    Geo g = Geometry(hwnd, s);
    if (a < g.trackA) return LineBack;
    if (a >= g.trackB) return LineFwd;
    // Tested after the arrows, so those still answer on a bar with an empty range while the track
    // does not.
    if (s->last <= s->first) return None;
    if (a < g.thumbA) return PageBack;
    if (a >= g.thumbA + g.thumbLen) return PageFwd;
    return Thumb;
}

// The message is sent, not posted, so the owner can answer with SBM_SETPOS before this returns;
// s->pos may differ afterwards. Without an owner nothing is reported.
void Tell(HWND hwnd, USHORT cmd, SHORT pos) {
    HWND owner = WinQueryWindow(hwnd, QW_OWNER);
    if (!owner) return;
    WinSendMsg(owner, Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MPFROMSHORT(IdOf(hwnd)), MPFROM2SHORT(pos, cmd));
}

// Horizontal bars use the same commands; the choice of WM_HSCROLL in Tell gives the direction its
// meaning.
void Act(HWND hwnd, ScrollBar *s, Part p) {
    switch (p) {
    case LineBack: Tell(hwnd, SB_LINEUP, s->pos); break;
    case LineFwd: Tell(hwnd, SB_LINEDOWN, s->pos); break;
    case PageBack: Tell(hwnd, SB_PAGEUP, s->pos); break;
    case PageFwd: Tell(hwnd, SB_PAGEDOWN, s->pos); break;
    default: break;
    }
}

// Takes a LONG so that a drag far past the end is cut to the range before it is narrowed to SHORT.
SHORT Clamp(const ScrollBar *s, LONG v) { return (SHORT)std::max<LONG>(s->first, std::min<LONG>(s->last, v)); }

void Paint(HWND hwnd) {
    RECTL r;
    HPS hps = BeginPaint(hwnd, r);
    if (!hps) return;
    ScrollBar *s = Instance<ScrollBar>(hwnd);
    bool v = Vertical(hwnd);
    Fill(hps, r, PresColor(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, SYSCLR_SCROLLBAR));
    if (s) {
        Geo g = Geometry(hwnd, s);
        // A bar with nothing to scroll is drawn like a disabled one, with dim arrows and no thumb.
        bool enabled = WinIsWindowEnabled(hwnd) && s->last > s->first;
        // Converts a span along the bar to a rectangle.
        auto span = [&](LONG a, LONG b) {
            // Vertical spans count from the top, so they are flipped: in a bar 100 high, 0 to 16
            // becomes yBottom 84 and yTop 100.
            return v ? RECTL{r.xLeft, r.yTop - b, r.xRight, r.yTop - a} : RECTL{a, r.yBottom, b, r.yTop};
        };
        LONG arrowClr = enabled ? SYSCLR_MENUTEXT : SYSCLR_BUTTONDARK;
        RECTL a0 = span(0, g.arrow), a1 = span(g.len - g.arrow, g.len);
        ButtonFace(hps, a0, s->pressed == LineBack && s->inside, SYSCLR_BUTTONMIDDLE);
        ButtonFace(hps, a1, s->pressed == LineFwd && s->inside, SYSCLR_BUTTONMIDDLE);
        DrawArrow(hps, a0, v ? Arrow::Up : Arrow::Left, arrowClr);
        DrawArrow(hps, a1, v ? Arrow::Down : Arrow::Right, arrowClr);
        if (s->pressed == PageBack && s->inside) Fill(hps, span(g.trackA, g.thumbA), SYSCLR_BUTTONDARK);
        if (s->pressed == PageFwd && s->inside) Fill(hps, span(g.thumbA + g.thumbLen, g.trackB), SYSCLR_BUTTONDARK);
        if (enabled && g.thumbLen > 0) ButtonFace(hps, span(g.thumbA, g.thumbA + g.thumbLen), false, SYSCLR_BUTTONMIDDLE);
        if (HasFocus(hwnd) && enabled) FocusRect(hps, Inset(span(g.thumbA, g.thumbA + g.thumbLen), 3));
    }
    WinEndPaint(hps);
}

MRESULT ScrollProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    ScrollBar *s = Instance<ScrollBar>(hwnd);
    switch (msg) {
    case WM_CREATE:
        s = new ScrollBar;
        WinSetWindowPtr(hwnd, kInstanceWord, s);
        if (mp1) {
            SBCDATA cd{};
            // The data starts with its own size; copying no more than that leaves the fields a
            // shorter structure lacks at zero.
            std::memcpy(&cd, mp1, std::min<size_t>(sizeof cd, *(const USHORT *)mp1));
            s->first = cd.posFirst;
            s->last = std::max(cd.posFirst, cd.posLast);
            // Clamp reads first and last, so both have to be set before this.
            s->pos = Clamp(s, cd.posThumb);
            s->visible = cd.cVisible;
            s->total = cd.cTotal;
        }
        return nullptr;
    case WM_DESTROY:
        WinStopTimer(0, hwnd, kRepeatTimer);
        WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
        delete s;
        return nullptr;
    case WM_QUERYDLGCODE:
        return (MRESULT)DLGC_SCROLLBAR;
    case SBM_SETSCROLLBAR:
        if (!s) return (MRESULT)FALSE;
        // The casts to SHORT restore the sign, so a range may start below zero.
        s->first = (SHORT)SHORT1FROMMP(mp2);
        s->last = std::max(s->first, (SHORT)SHORT2FROMMP(mp2));
        s->pos = Clamp(s, (SHORT)SHORT1FROMMP(mp1));
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    case SBM_SETPOS:
        if (!s) return (MRESULT)FALSE;
        s->pos = Clamp(s, (SHORT)SHORT1FROMMP(mp1));
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    case SBM_QUERYPOS:
        return MRFROMSHORT(s ? s->pos : 0);
    case SBM_QUERYRANGE:
        return s ? MRFROMLONG(MAKEULONG(s->first, s->last)) : nullptr;
    case SBM_SETTHUMBSIZE:
        if (!s) return (MRESULT)FALSE;
        s->visible = (SHORT)SHORT1FROMMP(mp1);
        s->total = (SHORT)SHORT2FROMMP(mp1);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        if (!s || !WinIsWindowEnabled(hwnd)) return (MRESULT)TRUE;
        LONG a = Along(hwnd, MouseX(mp1), MouseY(mp1));
        Part p = PartAt(hwnd, s, a);
        // The capture comes before any state change: without it the release could go to another
        // window and leave the part pressed.
        if (p == None || !WinSetCapture(HWND_DESKTOP, hwnd)) return (MRESULT)TRUE;
        // Must be set before pressed becomes Thumb, because Geometry reads trackPos from then on,
        // already for the grab offset below.
        s->trackPos = s->pos;
        s->pressed = p;
        s->inside = true;
        if (p == Thumb) {
            // Keeps the grabbed point under the pointer: a press at 70 on a thumb starting at 56
            // stores 14, and moving to 90 puts the thumb's start at 76.
            s->grabOffset = a - Geometry(hwnd, s).thumbA;
        } else {
            Act(hwnd, s, p);
            s->repeating = false;
            // The first step has just been made by Act; the next waits for the longer first delay,
            // so a short click scrolls once.
            WinStartTimer(0, hwnd, kRepeatTimer, (ULONG)WinQuerySysValue(HWND_DESKTOP, SV_FIRSTSCROLLRATE));
        }
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    }
    case WM_MOUSEMOVE:
        if (s && s->pressed == Thumb) {
            Geo g = Geometry(hwnd, s);
            LONG a = Along(hwnd, MouseX(mp1), MouseY(mp1)) - s->grabOffset;
            // At least 1, since a thumb that fills the track leaves no travel to divide by.
            LONG free = std::max<LONG>(g.trackB - g.trackA - g.thumbLen, 1);
            LONG range = (LONG)s->last - s->first;
            // The inverse of Geometry, with free / 2 added to round to the nearest position. With
            // the track at 16, 160 free and a range of 0..40, a thumb start of 76 gives (60 * 40 +
            // 80) / 160 = 15, which Geometry places at 76 again.
            SHORT np = Clamp(s, s->first + ((a - g.trackA) * range + free / 2) / free);
            // Several pixels can map to one position, so the owner hears of changes of position
            // and not of every move.
            if (np != s->trackPos) {
                s->trackPos = np;
                if (StyleOf(hwnd) & SBS_AUTOTRACK) s->pos = np;
                WinInvalidateRect(hwnd, nullptr, FALSE);
                Tell(hwnd, SB_SLIDERTRACK, np);
            }
            return (MRESULT)TRUE;
        }
        if (s && s->pressed != None) {
            // Tested against the present geometry: once a page step has brought the thumb under
            // the pointer, the next move finds Thumb here and the repeats pause.
            bool in = PartAt(hwnd, s, Along(hwnd, MouseX(mp1), MouseY(mp1))) == s->pressed;
            if (in != s->inside) {
                s->inside = in;
                WinInvalidateRect(hwnd, nullptr, FALSE);
            }
            return (MRESULT)TRUE;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == kRepeatTimer && s) {
            // Leaving the part pauses the steps but not the timer, so they go on when the pointer
            // comes back.
            if (s->pressed != None && s->pressed != Thumb && s->inside) {
                // Page areas stop once the thumb has reached the pointer.
                Act(hwnd, s, s->pressed);
            }
            if (!s->repeating) {
                s->repeating = true;
                // Starting a timer again under the same id replaces its interval.
                WinStartTimer(0, hwnd, kRepeatTimer, (ULONG)WinQuerySysValue(HWND_DESKTOP, SV_SCROLLRATE));
            }
            return nullptr;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
        if (s && s->pressed != None) {
            Part p = s->pressed;
            // Cleared before the owner is told, so a position it sets in answer is what Geometry
            // uses again; p keeps the part for the test below.
            s->pressed = None;
            WinStopTimer(0, hwnd, kRepeatTimer);
            WinSetCapture(HWND_DESKTOP, 0);
            if (p == Thumb) {
                if (StyleOf(hwnd) & SBS_AUTOTRACK) s->pos = s->trackPos;
                Tell(hwnd, SB_SLIDERPOSITION, s->trackPos);
            }
            // Sent last, after the final slider position, and with pos as the owner may just have
            // changed it.
            Tell(hwnd, SB_ENDSCROLL, s->pos);
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return (MRESULT)TRUE;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
        if (!s || !(fs & KC_VIRTUALKEY) || (fs & KC_KEYUP)) break;
        bool v = Vertical(hwnd);
        switch (vk) {
        // Arrow keys count along the bar's own direction; those across it go on to the default
        // procedure.
        case VK_UP: if (v) { Tell(hwnd, SB_LINEUP, s->pos); return (MRESULT)TRUE; } break;
        case VK_DOWN: if (v) { Tell(hwnd, SB_LINEDOWN, s->pos); return (MRESULT)TRUE; } break;
        case VK_LEFT: if (!v) { Tell(hwnd, SB_LINELEFT, s->pos); return (MRESULT)TRUE; } break;
        case VK_RIGHT: if (!v) { Tell(hwnd, SB_LINERIGHT, s->pos); return (MRESULT)TRUE; } break;
        case VK_PAGEUP: Tell(hwnd, SB_PAGEUP, s->pos); return (MRESULT)TRUE;
        case VK_PAGEDOWN: Tell(hwnd, SB_PAGEDOWN, s->pos); return (MRESULT)TRUE;
        // Home and End are reported as a finished drag to the limit; pos itself waits for the
        // owner's SBM_SETPOS.
        case VK_HOME: Tell(hwnd, SB_SLIDERPOSITION, s->first); return (MRESULT)TRUE;
        case VK_END: Tell(hwnd, SB_SLIDERPOSITION, s->last); return (MRESULT)TRUE;
        }
        break;
    }
    case WM_SETFOCUS:
    case WM_ENABLE:
    case WM_SIZE:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_PAINT:
        Paint(hwnd);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP ScrollBarWindowProc() { return ScrollProc; }

}  // namespace pmctl

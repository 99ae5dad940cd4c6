// Input: the desktop-wide focus, active window and capture, delivery of pointer and keyboard
// input in PM's message layout (pointer messages to the capture window or the window under the
// pointer that WM_HITTEST accepts, double-clicks made from two clicks, WM_CHAR to the window that
// has the focus when the key is read), pointer shape and position, and accelerator tables.
#include <cstdlib>
#include <cstring>
#include <map>

#include "../display/backend.h"
#include "winint.h"

namespace pmwin {

namespace {

HWND g_focus = 0, g_active = 0, g_capture = 0;
POINTL g_ptr{0, 0};
HPOINTER g_pointer = 1;
bool g_pointerShown = true;
std::map<LONG, bool> g_keyDown;

// The last press, to make the next one a double-click: the same button on the same window,
// released in between, within SV_DBLCLKTIME and SV_CXDBLCLK/SV_CYDBLCLK of it. The press after a
// double-click starts over.
struct LastClick {
    int button = 0;
    HWND hwnd = 0;
    POINTL pt{0, 0};
    Clock::time_point when{};
    bool released = false;
    bool wasDouble = false;
};
LastClick g_click;

// A press of a button until its release: the window it went to and where (desktop
// coordinates), whether it was the second press of a double-click, and whether the pointer
// moved farther than SV_CXDBLCLK/SV_CYDBLCLK while it was held. Released on the window it went
// to without such a move, it is a click: WM_BUTTONnCLICK after the release (not after the
// release of a double-click), and for button 2 the request for the window's context menu,
// WM_CONTEXTMENU. Button 2 moved so is a drag: the pressed window gets WM_BEGINDRAG at the
// point it was pressed. (Button 1 moved so selects, as in a text: no click at its release.)
struct Press {
    HWND hwnd = 0;
    POINTL pt{0, 0};
    bool down = false;
    bool wasDouble = false;
    bool dragged = false;
};
Press g_press[4];
constexpr int kDragButton = 2;

// The button (1..3) a pointer message is about, and whether it is a press or a release.
int ButtonOfMsg(ULONG msg, bool &down) {
    switch (msg) {
    case WM_BUTTON1DOWN: down = true; return 1;
    case WM_BUTTON1UP: down = false; return 1;
    case WM_BUTTON2DOWN: down = true; return 2;
    case WM_BUTTON2UP: down = false; return 2;
    case WM_BUTTON3DOWN: down = true; return 3;
    case WM_BUTTON3UP: down = false; return 3;
    default: return 0;
    }
}

struct AccelTable {
    USHORT codepage;
    std::vector<ACCEL> entries;
};
std::map<HACCEL, AccelTable> g_accels;
HACCEL g_nextAccel = 0x500;

// The window that takes pointer input at a desktop point: the topmost visible window there
// whose WM_HITTEST does not answer HT_TRANSPARENT (a transparent window lets the windows below
// it, and then its parent, have the point). HT_DISCARD and HT_ERROR drop the input (*drop).
HWND HitWindow(HWND parent, POINTL p, bool &drop) {
    struct Kid {
        HWND hwnd;
        LONG x, y, cx, cy;
    };
    std::vector<Kid> kids;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(parent);
        if (!w) return 0;
        for (HWND c : w->children) {
            Window *k = Find(c);
            if (k && !k->destroying && (k->style & WS_VISIBLE)) kids.push_back(Kid{c, k->x, k->y, k->cx, k->cy});
        }
    }
    for (const Kid &k : kids) {
        if (p.x < k.x || p.x >= k.x + k.cx || p.y < k.y || p.y >= k.y + k.cy) continue;
        POINTL in{p.x - k.x, p.y - k.y};
        HWND deeper = HitWindow(k.hwnd, in, drop);
        if (drop) return 0;
        if (deeper) return deeper;
        LONG ht = LONGFROMMR(WinSendMsg(k.hwnd, WM_HITTEST, MPFROM2SHORT(in.x, in.y), nullptr));
        if (ht == HT_TRANSPARENT) continue;
        if (ht == HT_DISCARD || ht == HT_ERROR) {
            drop = true;
            return 0;
        }
        return k.hwnd;
    }
    return 0;
}

HWND TopOf(HWND h) {
    std::lock_guard lk(Lock());
    Window *w = Find(h);
    if (!w) return 0;
    return TopLevelOf(w)->hwnd;
}

// A top-level window disabled while a modal window it owns is up (a dialog or message box, owned
// by the frame or by a window inside it, perhaps through another dialog) cannot be used: the
// topmost such modal window takes the activation, the focus and so the keys in its place.
// 0 when top is enabled or owns no such window. Lock held.
HWND ModalInPlaceOfLocked(HWND top) {
    Window *t = Find(top);
    if (!t || !(t->style & WS_DISABLED) || t->parent != HWND_DESKTOP) return 0;
    for (HWND c : Desktop()->children) {
        Window *k = Find(c);
        if (!k || k == t || k->destroying || !(k->style & WS_VISIBLE) || (k->style & WS_DISABLED)) continue;
        int depth = 0;
        for (Window *o = Find(k->owner); o && depth < 32; o = Find(TopLevelOf(o)->owner), ++depth) {
            Window *ot = TopLevelOf(o);
            if (ot == t) return c;
            if (ot == k) break;
        }
    }
    return 0;
}

}  // namespace

// The window a drop at a point goes to: the topmost window there, except that a window answering
// HT_TRANSPARENT (a group box or label) gives way to a window below it in the same parent; it
// stays the target when nothing else lies below it there (a colour dropped on a label's sample).
static HWND DropWindow(HWND parent, POINTL p) {
    struct Kid {
        HWND hwnd;
        LONG x, y, cx, cy;
    };
    std::vector<Kid> kids;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(parent);
        if (!w) return 0;
        for (HWND c : w->children) {
            Window *k = Find(c);
            if (k && !k->destroying && (k->style & WS_VISIBLE)) kids.push_back(Kid{c, k->x, k->y, k->cx, k->cy});
        }
    }
    HWND transparent = 0;
    for (const Kid &k : kids) {
        if (p.x < k.x || p.x >= k.x + k.cx || p.y < k.y || p.y >= k.y + k.cy) continue;
        POINTL in{p.x - k.x, p.y - k.y};
        if (HWND deeper = DropWindow(k.hwnd, in)) return deeper;
        if (LONGFROMMR(WinSendMsg(k.hwnd, WM_HITTEST, MPFROM2SHORT(in.x, in.y), nullptr)) != HT_TRANSPARENT)
            return k.hwnd;
        if (!transparent) transparent = k.hwnd;
    }
    return transparent;
}

HWND DropWindowAt(LONG x, LONG y) { return DropWindow(HWND_DESKTOP, POINTL{x, y}); }

HWND KeyTargetLocked() {
    Window *w = Find(g_focus);
    if (!w || w->destroying) w = Find(g_active);
    return w && !w->destroying ? w->hwnd : 0;
}

HWND InputFocus() {
    std::lock_guard lk(Lock());
    return g_focus;
}

void FocusWindowGoing(HWND hwnd, bool &wasActive) {
    HWND top = 0;
    {
        std::lock_guard lk(Lock());
        wasActive = g_active == hwnd;
        if (g_active == hwnd) g_active = 0;
        if (g_capture == hwnd) g_capture = 0;
        Window *f = Find(g_focus);
        for (Window *a = f; a; a = Find(a->parent)) {
            if (a->hwnd == hwnd) {
                g_focus = 0;
                Window *w = Find(hwnd);
                if (w) top = w->parent;
                break;
            }
            if (!a->parent) break;
        }
    }
    (void)top;
}

void ActivateAfterClose(HWND owner) {
    HWND target = 0;
    {
        std::lock_guard lk(Lock());
        Window *o = Find(owner);
        if (o && !o->destroying) {
            Window *t = TopLevelOf(o);
            if (t && IsShowing(t) && t->parent == HWND_DESKTOP) target = t->hwnd;
        }
        if (!target) {
            for (HWND c : Desktop()->children) {
                Window *k = Find(c);
                if (k && !k->destroying && (k->style & WS_VISIBLE) && !(k->style & WS_DISABLED)) {
                    target = c;
                    break;
                }
            }
        }
    }
    if (target) WinSetActiveWindow(HWND_DESKTOP, target);
}

}  // namespace pmwin

using namespace pmwin;

extern "C" {

HWND WinQueryFocus(HWND) {
    std::lock_guard lk(Lock());
    if (g_focus && !Find(g_focus)) g_focus = 0;
    return g_focus;
}

HWND WinQueryActiveWindow(HWND) {
    std::lock_guard lk(Lock());
    if (g_active && !Find(g_active)) g_active = 0;
    return g_active;
}

BOOL WinFocusChange(HWND, HWND hwndNew, ULONG fl) {
    HWND oldFocus, oldActive, newTop = 0, modal = 0;
    {
        std::lock_guard lk(Lock());
        if (hwndNew) {
            Window *w = Find(hwndNew);
            if (!w || w->destroying) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
            if (w->hwnd == HWND_DESKTOP || w->hwnd == HWND_OBJECT) hwndNew = 0;
            else newTop = TopLevelOf(w)->hwnd;
        }
        modal = ModalInPlaceOfLocked(newTop);
    }
    // Nothing behind a modal window takes the focus (a layout that shows a child with
    // SWP_ACTIVATE, a desktop click or a window manager activating the owner): the modal does.
    if (modal) return WinSetActiveWindow(HWND_DESKTOP, modal);
    {
        std::lock_guard lk(Lock());
        oldFocus = g_focus;
        oldActive = g_active;
        if (oldFocus == hwndNew && (!newTop || newTop == oldActive)) return TRUE;
        g_focus = hwndNew;
        if (newTop) g_active = newTop;
        // The frame remembers where its focus was.
        Window *t = Find(newTop);
        if (t && hwndNew != newTop) t->focusSave = hwndNew;
        // A dialog remembers the window the user was in, to give it back when it ends.
        if (t && t->isDialog && !t->activeBefore && oldActive != newTop) t->activeBefore = oldActive;
    }
    if (oldFocus && oldFocus != hwndNew && !(fl & FC_NOLOSEFOCUS))
        WinSendMsg(oldFocus, WM_SETFOCUS, (MPARAM)(uintptr_t)hwndNew, MPFROMSHORT(0));
    if (newTop && newTop != oldActive) {
        if (oldActive && !(fl & FC_NOLOSEACTIVE)) WinSendMsg(oldActive, WM_ACTIVATE, MPFROMSHORT(0), (MPARAM)(uintptr_t)newTop);
        if (!(fl & FC_NOSETACTIVE)) {
            WinSetWindowPos(newTop, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
            WinSendMsg(newTop, WM_ACTIVATE, MPFROMSHORT(1), (MPARAM)(uintptr_t)oldActive);
        }
    }
    if (hwndNew && hwndNew != oldFocus && !(fl & FC_NOSETFOCUS)) {
        // The focus may have moved on during WM_ACTIVATE (a frame passes it to its client).
        if (WinQueryFocus(HWND_DESKTOP) == hwndNew)
            WinSendMsg(hwndNew, WM_SETFOCUS, (MPARAM)(uintptr_t)oldFocus, MPFROMSHORT(1));
    }
    return TRUE;
}

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus) { return WinFocusChange(hwndDesktop, hwndNewFocus, 0); }

BOOL WinSetActiveWindow(HWND, HWND hwnd) {
    HWND top = TopOf(hwnd);
    if (!top) return FALSE;
    HWND target;
    {
        std::lock_guard lk(Lock());
        Window *t = Find(top);
        Window *f = Find(g_focus);
        if (f && TopLevelOf(f) == t) return TRUE;  // already active with the focus inside
        Window *save = Find(t->focusSave);
        target = save && !save->destroying ? save->hwnd : top;
    }
    return WinSetFocus(HWND_DESKTOP, target);
}

BOOL WinSetCapture(HWND, HWND hwnd) {
    std::lock_guard lk(Lock());
    if (hwnd && !Find(hwnd)) return FALSE;
    if (hwnd && g_capture && g_capture != hwnd && Find(g_capture)) return FALSE;  // someone holds it
    g_capture = hwnd;
    return TRUE;
}

HWND WinQueryCapture(HWND) {
    std::lock_guard lk(Lock());
    if (g_capture && !Find(g_capture)) g_capture = 0;
    return g_capture;
}

BOOL WinInjectMouse(ULONG msg, LONG x, LONG y, USHORT fsKC) {
    HWND target = 0;
    POINTL local{x, y};
    bool down = false;
    int button = ButtonOfMsg(msg, down);
    LONG dblTime = 0, dblCx = 0, dblCy = 0;
    if ((button && down) || msg == WM_MOUSEMOVE) {
        dblTime = WinQuerySysValue(HWND_DESKTOP, SV_DBLCLKTIME);
        dblCx = WinQuerySysValue(HWND_DESKTOP, SV_CXDBLCLK);
        dblCy = WinQuerySysValue(HWND_DESKTOP, SV_CYDBLCLK);
    }
    {
        std::lock_guard lk(Lock());
        g_ptr = POINTL{x, y};
        if (button) g_keyDown[VK_BUTTON1 + button - 1] = down;
        Window *cap = Find(g_capture);
        if (cap) {
            target = cap->hwnd;
        }
    }
    if (!target) {
        bool drop = false;
        target = HitWindow(HWND_DESKTOP, POINTL{x, y}, drop);
        if (!target || drop) return FALSE;
        // Input to a disabled window (or one inside a disabled frame) is dropped.
        for (HWND a = target; a && a != HWND_DESKTOP; a = WinQueryWindow(a, QW_PARENT))
            if (!WinIsWindowEnabled(a)) return FALSE;
    }
    WinMapWindowPoints(HWND_DESKTOP, target, &local, 1);
    std::lock_guard lk(Lock());
    Window *w = Find(target);
    if (!w) return FALSE;
    if (button) {
        auto now = Clock::now();
        if (!down) {
            if (g_click.button == button) g_click.released = true;
        } else if (g_click.button == button && g_click.hwnd == target && g_click.released && !g_click.wasDouble &&
                   now - g_click.when < std::chrono::milliseconds(dblTime) && std::labs(x - g_click.pt.x) <= dblCx &&
                   std::labs(y - g_click.pt.y) <= dblCy) {
            msg = WM_BUTTON1DBLCLK + 3 * (button - 1);
            g_click.wasDouble = true;
            g_click.released = false;
        } else {
            g_click = LastClick{button, target, POINTL{x, y}, now, false, false};
        }
    }
    MPARAM mp1 = MPFROM2SHORT(local.x, local.y), mp2 = MPFROM2SHORT(HT_NORMAL, fsKC);
    for (int b = 1; msg == WM_MOUSEMOVE && b <= 3; ++b) {
        Press &p = g_press[b];
        if (!p.down || p.dragged || (std::labs(x - p.pt.x) <= dblCx && std::labs(y - p.pt.y) <= dblCy)) continue;
        p.dragged = true;
        Window *pressed = b == kDragButton ? Find(p.hwnd) : nullptr;
        if (pressed && pressed->queue) {
            LONG ox = 0, oy = 0;
            WindowToDesktop(pressed, ox, oy);
            PostToQueue(pressed->queue, p.hwnd, WM_BEGINDRAG, MPFROM2SHORT(p.pt.x - ox, p.pt.y - oy),
                        MPFROMSHORT(TRUE), p.pt);
        }
    }
    // Pointer moves the window has not taken yet are replaced, not piled up.
    if (msg == WM_MOUSEMOVE && w->queue && !w->queue->posted.empty()) {
        QMSG &last = w->queue->posted.back();
        if (last.msg == WM_MOUSEMOVE && last.hwnd == target) {
            last.mp1 = mp1;
            last.mp2 = mp2;
            last.ptl = POINTL{x, y};
            return TRUE;
        }
    }
    bool click = false;
    if (button) {
        Press &p = g_press[button];
        if (down) {
            p = Press{target, POINTL{x, y}, true, msg != WM_BUTTON1DOWN + 3 * (ULONG)(button - 1), false};
        } else {
            click = p.down && !p.dragged && !p.wasDouble && p.hwnd == target;
            p.down = false;
        }
    }
    if (!PostToQueue(w->queue, target, msg, mp1, mp2, POINTL{x, y})) return FALSE;
    if (click) {
        PostToQueue(w->queue, target, WM_BUTTON1CLICK + 3 * (ULONG)(button - 1), mp1, mp2, POINTL{x, y});
        if (button == 2) PostToQueue(w->queue, target, WM_CONTEXTMENU, mp1, MPFROM2SHORT(TRUE, 0), POINTL{x, y});
    }
    return TRUE;
}

// The key waits in the queue of the window that would take it now; which window it reaches is
// settled when it is read (see kKeyInput), after whatever the keys before it did to the focus.
BOOL WinInjectKey(USHORT fs, UCHAR scan, USHORT ch, USHORT vk) { return WinInjectChar(fs, scan, MPFROM2SHORT(ch, vk)); }

BOOL WinInjectChar(USHORT fs, UCHAR scan, MPARAM mp2) {
    std::lock_guard lk(Lock());
    USHORT vk = SHORT2FROMMP(mp2);
    if (fs & KC_VIRTUALKEY) g_keyDown[vk] = !(fs & KC_KEYUP);
    Window *w = Find(KeyTargetLocked());
    if (!w || !w->queue || w->queue->dead) return FALSE;
    if (!PostToQueue(w->queue, 0, WM_CHAR, MPFROMSH2CH(fs, 1, scan), mp2, g_ptr)) return FALSE;
    w->queue->posted.back().reserved = kKeyInput;
    return TRUE;
}

LONG WinGetKeyState(HWND, LONG vkey) {
    std::lock_guard lk(Lock());
    auto it = g_keyDown.find(vkey);
    return (it != g_keyDown.end() && it->second) ? 0x8000 : 0;
}

BOOL WinQueryPointerPos(HWND, PPOINTL pptl) {
    if (!pptl) return FALSE;
    std::lock_guard lk(Lock());
    *pptl = g_ptr;
    return TRUE;
}

BOOL WinSetPointerPos(HWND, LONG x, LONG y) {
    std::lock_guard lk(Lock());
    g_ptr = POINTL{x, y};
    return TRUE;
}

BOOL WinQueryMsgPos(HAB, PPOINTL pptl) { return WinQueryPointerPos(HWND_DESKTOP, pptl); }

BOOL WinSetPointer(HWND, HPOINTER hptrNew) {
    std::lock_guard lk(Lock());
    if (g_pointer != hptrNew) pmdisplay::SetPointerState(hptrNew, g_pointerShown);
    g_pointer = hptrNew;
    return TRUE;
}

HPOINTER WinQueryPointer(HWND) {
    std::lock_guard lk(Lock());
    return g_pointer;
}

// System pointers are small fixed handles 1..22 (SPTR_*); the drawing layer knows their shapes.
HPOINTER WinQuerySysPointer(HWND, LONG iptr, BOOL) {
    if (iptr < SPTR_ARROW || iptr > SPTR_CPTR) return 0;
    return (HPOINTER)iptr;
}

BOOL WinShowPointer(HWND, BOOL fShow) {
    std::lock_guard lk(Lock());
    g_pointerShown = fShow != 0;
    pmdisplay::SetPointerState(g_pointer, g_pointerShown);
    return TRUE;
}

BOOL WinAlarm(HWND, ULONG rgfType) {
    if (rgfType != WA_WARNING && rgfType != WA_NOTE && rgfType != WA_ERROR) return FALSE;
    if (WinQuerySysValue(HWND_DESKTOP, SV_ALARM)) pmdisplay::Alarm(rgfType);
    return TRUE;
}

// ---- Accelerators ------------------------------------------------------------------------

HACCEL WinCreateAccelTable(HAB, PACCELTABLE pAccelTable) {
    if (!pAccelTable) return 0;
    AccelTable t;
    USHORT n;
    std::memcpy(&n, &pAccelTable->cAccel, 2);
    std::memcpy(&t.codepage, &pAccelTable->codepage, 2);
    const BYTE *p = (const BYTE *)pAccelTable + 4;
    for (USHORT i = 0; i < n; ++i) {
        ACCEL a;
        std::memcpy(&a, p + 6 * i, 6);
        t.entries.push_back(a);
    }
    std::lock_guard lk(Lock());
    HACCEL h = g_nextAccel++;
    g_accels[h] = std::move(t);
    return h;
}

BOOL WinDestroyAccelTable(HACCEL haccel) {
    std::lock_guard lk(Lock());
    return g_accels.erase(haccel) ? TRUE : FALSE;
}

ULONG WinCopyAccelTable(HACCEL haccel, PACCELTABLE pAccelTable, ULONG cbCopyMax) {
    std::lock_guard lk(Lock());
    auto it = g_accels.find(haccel);
    if (it == g_accels.end()) return 0;
    ULONG need = 4 + 6 * (ULONG)it->second.entries.size();
    if (!pAccelTable) return need;
    std::vector<BYTE> buf(need);
    USHORT n = (USHORT)it->second.entries.size();
    std::memcpy(buf.data(), &n, 2);
    std::memcpy(buf.data() + 2, &it->second.codepage, 2);
    for (size_t i = 0; i < it->second.entries.size(); ++i) std::memcpy(buf.data() + 4 + 6 * i, &it->second.entries[i], 6);
    ULONG cb = std::min(need, cbCopyMax);
    std::memcpy(pAccelTable, buf.data(), cb);
    return cb;
}

BOOL WinSetAccelTable(HAB, HACCEL haccel, HWND hwndFrame) {
    std::lock_guard lk(Lock());
    if (haccel && !g_accels.count(haccel)) return FALSE;
    if (!hwndFrame) {
        Queue *q = CurrentQueue();
        if (!q) return FALSE;
        q->accel = haccel;
        return TRUE;
    }
    Window *w = Find(hwndFrame);
    if (!w) return FALSE;
    w->accel = haccel;
    return TRUE;
}

HACCEL WinQueryAccelTable(HAB, HWND hwndFrame) {
    std::lock_guard lk(Lock());
    if (!hwndFrame) {
        Queue *q = CurrentQueue();
        return q ? q->accel : 0;
    }
    Window *w = Find(hwndFrame);
    return w ? w->accel : 0;
}

BOOL WinTranslateAccel(HAB, HWND hwnd, HACCEL haccel, PQMSG pqmsg) {
    if (!pqmsg || pqmsg->msg != WM_CHAR) return FALSE;
    USHORT fs = SHORT1FROMMP(pqmsg->mp1);
    UCHAR scan = CHAR4FROMMP(pqmsg->mp1);
    USHORT ch = SHORT1FROMMP(pqmsg->mp2);
    USHORT vk = SHORT2FROMMP(pqmsg->mp2);
    if (fs & KC_KEYUP) return FALSE;
    ACCEL hit{};
    bool found = false;
    {
        std::lock_guard lk(Lock());
        auto it = g_accels.find(haccel);
        if (it == g_accels.end()) return FALSE;
        USHORT mods = fs & (KC_SHIFT | KC_CTRL | KC_ALT);
        for (const ACCEL &a : it->second.entries) {
            USHORT want = (USHORT)(((a.fs & AF_SHIFT) ? KC_SHIFT : 0) | ((a.fs & AF_CONTROL) ? KC_CTRL : 0) |
                                   ((a.fs & AF_ALT) ? KC_ALT : 0));
            bool match = false;
            if (a.fs & AF_VIRTUALKEY) {
                match = (fs & KC_VIRTUALKEY) && vk == a.key && mods == want;
            } else if (a.fs & AF_SCANCODE) {
                match = (fs & KC_SCANCODE) && scan == a.key && mods == want;
            } else {
                // A character. A plain one answers to the case it is written in ("n" and "N" may
                // be two commands); with Ctrl or Alt the case is not compared, and with Ctrl the
                // character may be a control code.
                USHORT c = ch;
                if ((fs & KC_CTRL) && c >= 1 && c <= 26) c = (USHORT)(c + 'a' - 1);
                auto lower = [](USHORT v) -> USHORT { return (v >= 'A' && v <= 'Z') ? (USHORT)(v + 32) : v; };
                bool haveChar = (fs & KC_CHAR) || (fs & (KC_CTRL | KC_ALT));
                bool exactCase = !(a.fs & (AF_CONTROL | AF_ALT));
                // A table entry written "^R" holds the control code itself.
                USHORT k = a.key;
                if ((a.fs & AF_CONTROL) && k >= 1 && k <= 26) k = (USHORT)(k + 'a' - 1);
                bool same = exactCase ? c == k : lower(c) == lower(k);
                // Shift is part of the character itself unless the entry asks for it.
                USHORT m = (a.fs & AF_SHIFT) ? mods : (USHORT)(mods & ~KC_SHIFT);
                match = haveChar && c && same && m == (want & ~((a.fs & AF_SHIFT) ? 0 : KC_SHIFT));
            }
            if (match) {
                hit = a;
                found = true;
                break;
            }
        }
    }
    if (!found) return FALSE;
    pqmsg->hwnd = hwnd;
    if (hit.fs & AF_SYSCOMMAND) pqmsg->msg = WM_SYSCOMMAND;
    else if (hit.fs & AF_HELP) pqmsg->msg = WM_HELP;
    else pqmsg->msg = WM_COMMAND;
    pqmsg->mp1 = MPFROMSHORT(hit.cmd);
    pqmsg->mp2 = MPFROM2SHORT(CMDSRC_ACCELERATOR, 0);
    return TRUE;
}

}  // extern "C"

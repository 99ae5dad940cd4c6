// Window positions: WinSetWindowPos with PM's SWP flags (the window may edit the request in
// WM_ADJUSTWINDOWPOS), size and move notices, z-order, showing and hiding, minimise, maximise
// and restore with the restore rectangle kept in the frame's words, and coordinate mapping.
#include "winint.h"

namespace pmwin {

namespace {

// Keeps the restore rectangle where PM keeps it: the frame's QWS_* words. Lock held.
void StoreRestore(Window *w) {
    // The restore rectangle also lives in rx, ry, rcx and rcy, so a window with fewer than six
    // word slots just goes without this copy.
    if (w->words.size() < 6) return;
    auto put = [&](LONG off, LONG v) {
        uintptr_t &s = w->words[(size_t)off / 4];
        // Offsets count bytes at four per slot, and each value takes half a slot: offset 6 lands
        // in slot 1, upper 16 bits. The other half is preserved, and the value is cut to 16 bits,
        // so -4 is stored as 0xFFFC.
        if (off % 4 >= 2)
            s = (s & ~(uintptr_t)0xffff0000u) | ((uintptr_t)(USHORT)v << 16);
        else
            s = (s & ~(uintptr_t)0xffffu) | (USHORT)v;
    };
    put(QWS_XRESTORE, w->rx);
    put(QWS_YRESTORE, w->ry);
    put(QWS_CXRESTORE, w->rcx);
    put(QWS_CYRESTORE, w->rcy);
}

// Runs on the window's own thread, in alternating locked and unlocked steps: work out the
// rectangle, let the procedure adjust it, apply it, then send the notices. CallProc needs the lock
// free, and a procedure may destroy the window, so no Window pointer is carried from one locked
// block to the next.
BOOL SetPosNow(HWND hwnd, SWP req) {
    SWP old{};
    bool sizeChanged = false, moved = false, shown = false, hidden = false;
    ULONG fl = req.fl;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w || w->hwnd == HWND_DESKTOP || w->hwnd == HWND_OBJECT) return FALSE;
        // Taken before anything changes, because WM_SIZE and WM_WINDOWPOSCHANGED both report the
        // earlier position. SWP lists cy before cx and y before x.
        old = SWP{0, w->cy, w->cx, w->y, w->x, 0, hwnd, 0, 0};
        Window *parent = Find(w->parent);
        // Minimise, maximise, restore: turned into a size and position.
        if (fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE)) {
            bool isMin = w->style & WS_MINIMIZED, isMax = w->style & WS_MAXIMIZED;
            // Saves only when leaving the normal state. A 300x200 window that is maximised and
            // then minimised still restores to 300x200, not to the maximised size.
            if (!isMin && !isMax && !(fl & SWP_RESTORE)) {
                w->rx = w->x;
                w->ry = w->y;
                w->rcx = w->cx;
                w->rcy = w->cy;
                w->hasRestore = true;
                StoreRestore(w);
            }
            if (fl & SWP_MINIMIZE) {
                w->style = (w->style | WS_MINIMIZED) & ~WS_MAXIMIZED;
                req.x = 0;
                req.y = 0;
                req.cx = 160;
                req.cy = 28;
            } else if (fl & SWP_MAXIMIZE) {
                w->style = (w->style | WS_MAXIMIZED) & ~WS_MINIMIZED;
                LONG bx = 0, by = 0;
                if (w->frameFlags & (FCF_SIZEBORDER | FCF_DLGBORDER | FCF_BORDER)) {
                    // The window grows by its border on every side, pushing the border outside the
                    // parent. With a sizing border in a 1024x768 parent this gives position (-4,
                    // -4) and size 1032x776.
                    bx = (w->frameFlags & FCF_SIZEBORDER) ? 4 : (w->frameFlags & FCF_DLGBORDER) ? 3 : 1;
                    by = bx;
                }
                req.x = -bx;
                req.y = -by;
                req.cx = (parent ? parent->cx : 0) + 2 * bx;
                req.cy = (parent ? parent->cy : 0) + 2 * by;
            } else if (w->hasRestore) {
                w->style &= ~(WS_MINIMIZED | WS_MAXIMIZED);
                req.x = w->rx;
                req.y = w->ry;
                req.cx = w->rcx;
                req.cy = w->rcy;
            } else {
                // With no saved rectangle only the state bits are cleared, and the caller's
                // coordinates are ignored.
                w->style &= ~(WS_MINIMIZED | WS_MAXIMIZED);
                fl &= ~(SWP_MOVE | SWP_SIZE);
            }
            // The rectangle computed above takes effect only through these flags, which the caller
            // need not have passed.
            if (fl & (SWP_MINIMIZE | SWP_MAXIMIZE) || w->hasRestore) fl |= SWP_MOVE | SWP_SIZE;
        }
        req.fl = fl;
    }
    if (!(fl & SWP_NOADJUST) && (fl & (SWP_SIZE | SWP_MOVE | SWP_SHOW))) {
        req.hwnd = hwnd;
        // The procedure edits req in place, so the flags are read back afterwards. The minimised
        // and maximised style bits are already set by now; edits here can change the rectangle but
        // not that state.
        CallProc(hwnd, WM_ADJUSTWINDOWPOS, &req, MPFROMLONG(0));
        fl = req.fl;
    }
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) return FALSE;
        Window *parent = Find(w->parent);
        bool wasShowing = IsShowing(w);
        RECTL oldInParent{w->x, w->y, w->x + w->cx, w->y + w->cy};
        if (fl & SWP_SIZE) {
            // Clamping comes after the adjustment so that it also covers sizes the procedure
            // wrote, and WM_SIZE then reports the clamped value.
            if (req.cx < 0) req.cx = 0;
            if (req.cy < 0) req.cy = 0;
            sizeChanged = req.cx != w->cx || req.cy != w->cy;
            w->cx = req.cx;
            w->cy = req.cy;
        }
        if (fl & SWP_MOVE) {
            moved = req.x != w->x || req.y != w->y;
            w->x = req.x;
            w->y = req.y;
        }
        if ((fl & SWP_ZORDER) && parent) {
            HWND behind = req.hwndInsertBehind;
            if (behind != hwnd) {
                auto &c = parent->children;
                // The handle is removed before the search so that the insertion point is right: in
                // A, B, C, putting A behind B gives B, A, C. A sibling that isn't found puts the
                // window on top.
                std::erase(c, hwnd);
                if (behind == HWND_BOTTOM) c.push_back(hwnd);
                else if (behind == HWND_TOP || !behind) c.insert(c.begin(), hwnd);
                else {
                    auto it = std::find(c.begin(), c.end(), behind);
                    c.insert(it == c.end() ? c.begin() : it + 1, hwnd);
                }
                if (wasShowing) InvalidateLocked(w, WindowRect(w), true);
            }
        }
        if ((fl & SWP_SHOW) && !(w->style & WS_VISIBLE)) {
            w->style |= WS_VISIBLE;
            shown = true;
        }
        if ((fl & SWP_HIDE) && (w->style & WS_VISIBLE)) {
            w->style &= ~WS_VISIBLE;
            hidden = true;
        }
        bool nowShowing = IsShowing(w);
        if (!(fl & SWP_NOREDRAW)) {
            // A child draws into its top-level window's pixels, so the parent must repaint the
            // area it left. A top-level window has its own surface and leaves nothing to repaint
            // on the desktop.
            if (wasShowing && (moved || sizeChanged || hidden) && parent && w->parent != HWND_DESKTOP)
                InvalidateLocked(parent, oldInParent, true);
            if (nowShowing && (moved || sizeChanged || shown)) {
                if (w->parent != HWND_DESKTOP && parent)
                    InvalidateLocked(parent, RECTL{w->x, w->y, w->x + w->cx, w->y + w->cy}, true);
                else
                    InvalidateLocked(w, WindowRect(w), true);
            }
        }
        // A plain move keeps the surface usable; only a new size makes it stale.
        if (w->parent == HWND_DESKTOP && sizeChanged) w->surfaceStale = true;
    }
    if (shown || hidden) CallProc(hwnd, WM_SHOW, MPFROMSHORT(shown ? 1 : 0), nullptr);
    if (sizeChanged)
        CallProc(hwnd, WM_SIZE, MPFROM2SHORT(old.cx, old.cy), MPFROM2SHORT(req.cx, req.cy));
    if (moved) {
        bool notify;
        {
            // The earlier notices may have destroyed the window, in which case no WM_MOVE follows.
            // Atom 1 is the predefined frame class.
            std::lock_guard lk(Lock());
            Window *w = Find(hwnd);
            notify = w && ((w->cls->style & (CS_MOVENOTIFY | CS_FRAME)) || w->cls->atom == 1);
        }
        if (notify) CallProc(hwnd, WM_MOVE, nullptr, nullptr);
    }
    if (sizeChanged || moved || shown || hidden || (fl & SWP_ZORDER)) {
        // The new position comes first, then the old. Fields in the first entry count only where
        // its flags say so: a plain WinShowWindow leaves its coordinates zero.
        SWP pair[2] = {req, old};
        pair[0].hwnd = hwnd;
        CallProc(hwnd, WM_WINDOWPOSCHANGED, pair, MPFROMLONG(0));
    }
    if (fl & SWP_ACTIVATE) WinSetActiveWindow(HWND_DESKTOP, hwnd);
    if (hidden) {
        // Focus must not stay inside a hidden window. A top-level window hands activation on with
        // its owner as the candidate, while a child gives the focus to its parent.
        HWND f = WinQueryFocus(HWND_DESKTOP);
        if (f && WinIsChild(f, hwnd)) {
            HWND owner = WinQueryWindow(hwnd, QW_OWNER);
            bool top = WinQueryWindow(hwnd, QW_PARENT) == HWND_DESKTOP;
            if (top) ActivateAfterClose(owner);
            else WinSetFocus(HWND_DESKTOP, WinQueryWindow(hwnd, QW_PARENT));
        }
    }
    return TRUE;
}

}  // namespace

}  // namespace pmwin

using namespace pmwin;

extern "C" {

// The request is captured by value and run on the owning thread. If the window or its thread is
// gone, RunOnOwner yields 0, which becomes FALSE. While waiting, the caller may handle messages
// sent to it.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    SWP req{fl, cy, cx, y, x, hwndInsertBehind, hwnd, 0, 0};
    MRESULT r = RunOnOwner(hwnd, [hwnd, req]() -> MRESULT { return (MRESULT)(uintptr_t)SetPosNow(hwnd, req); });
    return r != nullptr;
}

// Entries are applied one by one, not as a unit: a failure makes the result FALSE, but later
// entries still run and earlier ones stay applied.
BOOL WinSetMultWindowPos(HAB, PSWP pswp, ULONG cswp) {
    BOOL ok = TRUE;
    for (ULONG i = 0; i < cswp; ++i)
        if (!WinSetWindowPos(pswp[i].hwnd, pswp[i].hwndInsertBehind, pswp[i].x, pswp[i].y, pswp[i].cx,
                             pswp[i].cy, pswp[i].fl))
            ok = FALSE;
    return ok;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    // The zero coordinates are harmless because neither SWP_MOVE nor SWP_SIZE is passed.
    return WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE);
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w || !pswp) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
    ULONG fl = 0;
    if (w->style & WS_MINIMIZED) fl |= SWP_MINIMIZE;
    if (w->style & WS_MAXIMIZED) fl |= SWP_MAXIMIZE;
    if (!(w->style & WS_VISIBLE)) fl |= SWP_HIDE; else fl |= SWP_SHOW;
    *pswp = SWP{fl, w->cy, w->cx, w->y, w->x, 0, hwnd, 0, 0};
    return TRUE;
}

BOOL WinQueryWindowRestorePos(HWND hwnd, PSWP pswp) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w || !pswp) return FALSE;
    // Both tests are needed: hasRestore stays set after a restore, when the saved rectangle may be
    // out of date, so a normal window reports its current position.
    if (!w->hasRestore || !(w->style & (WS_MINIMIZED | WS_MAXIMIZED)))
        *pswp = SWP{0, w->cy, w->cx, w->y, w->x, 0, hwnd, 0, 0};
    else
        *pswp = SWP{0, w->rcy, w->rcx, w->ry, w->rx, 0, hwnd, 0, 0};
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd ? hwnd : HWND_DESKTOP);
    if (!w || !prcl) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
    *prcl = WindowRect(w);
    return TRUE;
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
    std::lock_guard lk(Lock());
    Window *a = Find(hwndFrom ? hwndFrom : HWND_DESKTOP);
    Window *b = Find(hwndTo ? hwndTo : HWND_DESKTOP);
    if (!a || !b || !prgptl) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
    LONG ax = 0, ay = 0, bx = 0, by = 0;
    WindowToDesktop(a, ax, ay);
    WindowToDesktop(b, bx, by);
    // Points are converted in place by way of desktop coordinates. From a window at (100, 50) to
    // one at (30, 20), the point (5, 5) becomes (75, 35).
    for (LONG i = 0; i < cwpt; ++i) {
        prgptl[i].x += ax - bx;
        prgptl[i].y += ay - by;
    }
    return TRUE;
}

HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd ? hwnd : HWND_DESKTOP);
    if (!w || !pptl) return 0;
    POINTL p = *pptl;
    // Right and top edges are exclusive: a window 100 wide contains x from 0 to 99.
    if (p.x < 0 || p.y < 0 || p.x >= w->cx || p.y >= w->cy) return 0;
    for (;;) {
        Window *hit = nullptr;
        // Children are kept topmost first, so the first visible one containing the point wins over
        // siblings beneath it.
        for (HWND c : w->children) {
            Window *k = Find(c);
            if (!k || !(k->style & WS_VISIBLE)) continue;
            if (p.x >= k->x && p.x < k->x + k->cx && p.y >= k->y && p.y < k->y + k->cy) {
                hit = k;
                break;
            }
        }
        if (!hit) return w->hwnd;
        // The point is made relative to the child before descending, since grandchildren are
        // placed relative to it. Without fChildren the search stops at this first level.
        p.x -= hit->x;
        p.y -= hit->y;
        w = hit;
        if (!fChildren) return w->hwnd;
    }
}

BOOL WinCalcFrameRect(HWND hwndFrame, PRECTL prcl, BOOL fClient) {
    if (!prcl) return FALSE;
    // The frame's procedure does the calculation on the caller's rectangle, and a zero reply is
    // returned as FALSE.
    return WinSendMsg(hwndFrame, WM_CALCFRAMERECT, prcl, MPFROMSHORT(fClient ? 1 : 0)) != nullptr;
}

}  // extern "C"

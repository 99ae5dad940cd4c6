// Invalidation and painting: each window keeps the bounding rectangle of its invalid area;
// WinGetMsg synthesises WM_PAINT for it, and WinBeginPaint hands out a presentation space on
// the top-level window's surface clipped to that area, with the window's presentation-parameter
// font and colours as its defaults. Drawing itself is GPI's (gpiint.h).
#include <cairo.h>

#include <cstring>
#include <map>

#include <pm/gpi.h>

#include "../display/backend.h"
#include "../gpi/gpiint.h"
#include "winint.h"

namespace pmwin {

namespace {

struct PSInfo {
    HWND hwnd;
    bool ours;  // made by WinBeginPaint/WinGetPS (destroyed at release)
};
std::map<HPS, PSInfo> g_ps;

// Builds the target for a PS on hwnd. Lock held. The target holds a reference to the image, which
// the caller gives back once the PS holds its own: the window's image may be replaced as soon as
// the lock is let go (a new size, a hidden window giving its image back, the desktop moving it
// onto its native window), and the PS must still find the one it was made for.
bool TargetFor(Window *w, pmgpi::PSTarget &t) {
    Window *top = TopLevelOf(w);
    t.surface = cairo_surface_reference(SurfaceFor(top));
    t.surfaceHeight = std::max<LONG>(top->cy, 1);
    LONG ox = 0, oy = 0;
    for (Window *a = w; a && a != top; a = Find(a->parent)) {
        ox += a->x;
        oy += a->y;
    }
    t.origin = POINTL{ox, oy};
    RECTL vis;
    if (!VisibleRect(w, vis)) vis = RECTL{0, 0, 0, 0};
    t.clip = vis;
    t.hwnd = w->hwnd;
    return true;
}

// The window's presentation parameters (its own or inherited) become the PS's defaults: the font
// of PP_FONTNAMESIZE, and the foreground and background colours (PP_FOREGROUNDCOLOR[INDEX],
// PP_BACKGROUNDCOLOR[INDEX]) as CLR_NEUTRAL and CLR_BACKGROUND, so CLR_DEFAULT drawing takes them.
// No lock held.
void ApplyPresParams(HWND hwnd, HPS hps) {
    char font[64] = {0};
    ULONG found = 0;
    if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof font - 1, font, 0) > 0) pmgpi::SetPSFont(hps, font);
    LONG rgb = 0;
    if (WinQueryPresParam(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, &found, sizeof rgb, &rgb,
                          QPF_ID2COLORINDEX) == sizeof rgb)
        GpiCreateLogColorTable(hps, 0, LCOLF_CONSECRGB, CLR_NEUTRAL, 1, &rgb);
    if (WinQueryPresParam(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, &found, sizeof rgb, &rgb,
                          QPF_ID2COLORINDEX) == sizeof rgb)
        GpiCreateLogColorTable(hps, 0, LCOLF_CONSECRGB, CLR_BACKGROUND, 1, &rgb);
}

HPS MakePS(const pmgpi::PSTarget &t) {
    HPS hps = pmgpi::CreateWindowPS(t);
    if (hps && t.hwnd) ApplyPresParams(t.hwnd, hps);
    return hps;
}
void KillPS(HPS hps) { pmgpi::DestroyPS(hps); }
void ClipPS(HPS hps, const RECTL &r) { pmgpi::SetPSClip(hps, r); }

}  // namespace

void NotePaint(Window *w) {
    Queue *q = w->queue;
    if (!q) return;
    if (std::find(q->paintList.begin(), q->paintList.end(), w->hwnd) == q->paintList.end())
        q->paintList.push_back(w->hwnd);
    WakeQueue(q);
}

void InvalidateLocked(Window *w, const RECTL &r0, bool children) {
    if (!w || w->hwnd == HWND_DESKTOP || w->hwnd == HWND_OBJECT) {
        if (w && children) {
            for (HWND c : w->children) {
                Window *k = Find(c);
                if (!k) continue;
                RECTL cr{r0.xLeft - k->x, r0.yBottom - k->y, r0.xRight - k->x, r0.yTop - k->y};
                InvalidateLocked(k, cr, true);
            }
        }
        return;
    }
    RECTL r = Intersect(r0, WindowRect(w));
    if (RectEmpty(r)) return;
    w->update = w->invalid ? Union(w->update, r) : r;
    w->invalid = true;
    NotePaint(w);
    // Children share the pixels: what the parent repaints they must repaint over. The parent
    // repaints its whole bounding rectangle, which the union may have widened beyond r over
    // children that r does not touch (two small areas in opposite corners): they repaint too.
    (void)children;
    const RECTL u = w->update;
    for (HWND c : w->children) {
        Window *k = Find(c);
        if (!k || !(k->style & WS_VISIBLE)) continue;
        RECTL cr{u.xLeft - k->x, u.yBottom - k->y, u.xRight - k->x, u.yTop - k->y};
        InvalidateLocked(k, cr, true);
    }
}

}  // namespace pmwin

using namespace pmwin;

extern "C" {

BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd ? hwnd : HWND_DESKTOP);
    if (!w) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
    if (w->hwnd == HWND_DESKTOP) {
        for (HWND c : w->children) {
            Window *k = Find(c);
            if (k) InvalidateLocked(k, WindowRect(k), true);
        }
        return TRUE;
    }
    InvalidateLocked(w, prcl ? *prcl : WindowRect(w), fIncludeChildren != 0);
    return TRUE;
}

BOOL WinValidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) { SetLastError(PMERR_INVALID_HWND); return FALSE; }
    std::function<void(Window *, RECTL)> val = [&](Window *x, RECTL r) {
        if (x->invalid) {
            RECTL u = x->update;
            // A bounding rectangle shrinks only when the validated part covers a whole side.
            if (r.xLeft <= u.xLeft && r.xRight >= u.xRight && r.yBottom <= u.yBottom && r.yTop >= u.yTop) {
                x->invalid = false;
            } else if (r.xLeft <= u.xLeft && r.xRight >= u.xRight) {
                if (r.yBottom <= u.yBottom && r.yTop > u.yBottom) u.yBottom = r.yTop;
                else if (r.yTop >= u.yTop && r.yBottom < u.yTop) u.yTop = r.yBottom;
                x->update = u;
                x->invalid = !RectEmpty(u);
            } else if (r.yBottom <= u.yBottom && r.yTop >= u.yTop) {
                if (r.xLeft <= u.xLeft && r.xRight > u.xLeft) u.xLeft = r.xRight;
                else if (r.xRight >= u.xRight && r.xLeft < u.xRight) u.xRight = r.xLeft;
                x->update = u;
                x->invalid = !RectEmpty(u);
            }
        }
        if (!fIncludeChildren) return;
        for (HWND c : x->children) {
            Window *k = Find(c);
            if (k) val(k, RECTL{r.xLeft - k->x, r.yBottom - k->y, r.xRight - k->x, r.yTop - k->y});
        }
    };
    val(w, prcl ? *prcl : WindowRect(w));
    return TRUE;
}

BOOL WinQueryUpdateRect(HWND hwnd, PRECTL prcl) {
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) return FALSE;
    if (prcl) *prcl = w->invalid ? w->update : RECTL{0, 0, 0, 0};
    return w->invalid ? TRUE : FALSE;
}

BOOL WinUpdateWindow(HWND hwnd) {
    // Paints hwnd and its descendants now, parents first.
    std::vector<HWND> order;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) return FALSE;
        std::function<void(Window *)> walk = [&](Window *x) {
            order.push_back(x->hwnd);
            for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) {
                Window *k = Find(*it);
                if (k) walk(k);
            }
        };
        walk(w);
    }
    for (HWND h : order) {
        bool need;
        {
            std::lock_guard lk(Lock());
            Window *w = Find(h);
            need = w && w->invalid && IsShowing(w) && !w->updateLock;
        }
        if (need) WinSendMsg(h, WM_PAINT, nullptr, nullptr);
    }
    return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
    pmgpi::PSTarget t{};
    RECTL upd;
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd);
        if (!w) { SetLastError(PMERR_INVALID_HWND); return 0; }
        TargetFor(w, t);
        upd = w->invalid ? Intersect(w->update, t.clip) : RECTL{0, 0, 0, 0};
        w->invalid = false;
    }
    bool ours = hps == 0;
    if (ours) hps = MakePS(t);
    cairo_surface_destroy(t.surface);
    if (!hps) return 0;
    ClipPS(hps, upd);
    if (prclPaint) *prclPaint = upd;
    std::lock_guard lk(Lock());
    g_ps[hps] = PSInfo{hwnd, ours};
    return hps;
}

BOOL WinEndPaint(HPS hps) {
    bool ours;
    {
        std::lock_guard lk(Lock());
        auto it = g_ps.find(hps);
        if (it == g_ps.end()) return FALSE;
        ours = it->second.ours;
        // What was drawn shows on the desktop.
        Window *w = Find(it->second.hwnd);
        Window *top = w ? TopLevelOf(w) : nullptr;
        if (top && top->parent == HWND_DESKTOP) pmdisplay::Damage(top->hwnd);
        g_ps.erase(it);
    }
    if (ours) KillPS(hps);
    return TRUE;
}

HPS WinGetPS(HWND hwnd) {
    pmgpi::PSTarget t{};
    {
        std::lock_guard lk(Lock());
        Window *w = Find(hwnd ? hwnd : HWND_DESKTOP);
        if (!w) { SetLastError(PMERR_INVALID_HWND); return 0; }
        if (w->hwnd == HWND_DESKTOP || w->hwnd == HWND_OBJECT) w = ObjectRoot();
        TargetFor(w, t);
    }
    HPS hps = MakePS(t);
    cairo_surface_destroy(t.surface);
    if (!hps) return 0;
    std::lock_guard lk(Lock());
    g_ps[hps] = PSInfo{hwnd, true};
    return hps;
}

BOOL WinReleasePS(HPS hps) { return WinEndPaint(hps); }

}  // extern "C"

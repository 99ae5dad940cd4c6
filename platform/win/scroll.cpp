// WinScrollWindow: moves a window's pixels within the top-level image and invalidates what the
// move uncovers, so that scrolling repaints only a strip. Pending invalid areas move with the
// pixels; optionally the children move too.
#include <pm/gpi.h>
#include <pm/win.h>

#include <algorithm>

#include "../gpi/gpiint.h"
#include "winint.h"

using namespace pmwin;

namespace {

// The parts of r (window coordinates) that the move of r by dx, dy leaves uncovered: one
// vertical and one horizontal strip.
void InvalidateUncovered(Window *w, const RECTL &r, LONG dx, LONG dy) {
    if (dx > 0)
        InvalidateLocked(w, RECTL{r.xLeft, r.yBottom, std::min(r.xRight, r.xLeft + dx), r.yTop}, true);
    else if (dx < 0)
        InvalidateLocked(w, RECTL{std::max(r.xLeft, r.xRight + dx), r.yBottom, r.xRight, r.yTop}, true);
    if (dy > 0)
        InvalidateLocked(w, RECTL{r.xLeft, r.yBottom, r.xRight, std::min(r.yTop, r.yBottom + dy)}, true);
    else if (dy < 0)
        InvalidateLocked(w, RECTL{r.xLeft, std::max(r.yBottom, r.yTop + dy), r.xRight, r.yTop}, true);
}

} // namespace

extern "C" LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, PRECTL prclScroll, PRECTL prclClip, LHANDLE hrgnUpdate,
                                PRECTL prclUpdate, ULONG fs) {
    (void)hrgnUpdate;
    std::lock_guard lk(Lock());
    Window *w = Find(hwnd);
    if (!w) {
        SetLastError(PMERR_INVALID_HWND);
        return RGN_ERROR;
    }
    RECTL area = prclScroll ? *prclScroll : WindowRect(w);
    if (prclClip) area = Intersect(area, *prclClip);
    RECTL visible;
    if (!VisibleRect(w, visible)) visible = RECTL{0, 0, 0, 0};
    area = Intersect(area, visible);
    if (prclUpdate) *prclUpdate = RECTL{0, 0, 0, 0};
    if (RectEmpty(area) || (dx == 0 && dy == 0)) return RGN_NULL;

    Window *top = TopLevelOf(w);
    bool moved = false;
    if (top && top->surface && !top->surfaceStale && IsShowing(w)) {
        LONG ox = 0, oy = 0, tx = 0, ty = 0;
        WindowToDesktop(w, ox, oy);
        WindowToDesktop(top, tx, ty);
        RECTL onSurface{area.xLeft + ox - tx, area.yBottom + oy - ty, area.xRight + ox - tx, area.yTop + oy - ty};
        moved = pmgpi::ScrollSurface(top->surface, top->cy, onSurface, dx, dy) != FALSE;
    }
    if (!moved) {
        InvalidateLocked(w, area, true);
    } else {
        // What was still to be painted inside the area moves with the pixels.
        if (w->invalid) {
            RECTL pending = Intersect(w->update, area);
            if (!RectEmpty(pending))
                InvalidateLocked(w, Intersect(RECTL{pending.xLeft + dx, pending.yBottom + dy, pending.xRight + dx,
                                                    pending.yTop + dy},
                                              area),
                                 true);
        }
        if (fs & SW_INVALIDATERGN) InvalidateUncovered(w, area, dx, dy);
    }
    if (fs & SW_SCROLLCHILDREN) {
        for (HWND c : w->children) {
            Window *k = Find(c);
            if (!k) continue;
            RECTL kr{k->x, k->y, k->x + k->cx, k->y + k->cy};
            if (RectEmpty(Intersect(kr, area))) continue;
            k->x += dx;
            k->y += dy;
        }
    }
    if (prclUpdate) {
        RECTL u = area;
        if (dx > 0) u.xRight = std::min(area.xRight, area.xLeft + dx);
        else if (dx < 0) u.xLeft = std::max(area.xLeft, area.xRight + dx);
        if (dy > 0) u.yTop = std::min(area.yTop, area.yBottom + dy);
        else if (dy < 0) u.yBottom = std::max(area.yBottom, area.yTop + dy);
        *prclUpdate = dx && dy ? area : u;
    }
    return RGN_RECT;
}

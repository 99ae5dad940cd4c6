// Pixel painting for GPI: every primitive becomes a set of horizontal spans that are painted
// once, through the clip, with the PS's colours, pattern and mix (so exclusive-or drawings
// drawn twice vanish). Lines, boxes (also rounded), areas, paths, single pels, and the window
// helpers WinFillRect, WinInvertRect and WinDrawBorder live here.
#include "gpiimpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pmgpi {

// Shapes become lists of spans, each a row with its first and last pel, both inclusive, and
// PaintSpans mixes them through the clip into the canvas. Outside an area or path, lines are drawn
// at once, with the join, figure start and style step kept in the PS between calls. Inside one,
// points only collect in ps.figures until GpiEndArea paints them or GpiEndPath stores them for a
// single later use. A mix such as exclusive-or is right only if no pel occurs twice, so span lists
// are merged and subtracted before painting. Coordinates have y going up; the flip to top-down
// rows happens at the surface. The entry points hold GpiLock while they work on a PS.
uint32_t ApplyMix(LONG mix, uint32_t d, uint32_t s) {
    d &= 0xFFFFFF;
    s &= 0xFFFFFF;
    uint32_t r;
    switch (mix) {
    case FM_OR: r = d | s; break;
    case FM_XOR: r = d ^ s; break;
    case FM_LEAVEALONE: r = d; break;
    case FM_AND: r = d & s; break;
    case FM_SUBTRACT: r = d & ~s; break;
    case FM_MASKSRCNOT: r = s & ~d; break;
    case FM_ZERO: r = 0; break;
    case FM_NOTMERGESRC: r = ~(d | s); break;
    case FM_NOTXORSRC: r = ~(d ^ s); break;
    case FM_INVERT: r = ~d; break;
    case FM_MERGESRCNOT: r = s | ~d; break;
    case FM_NOTCOPYSRC: r = ~s; break;
    case FM_MERGENOTSRC: r = ~s | d; break;
    case FM_NOTMASKSRC: r = ~(s & d); break;
    case FM_ONE: r = 0xFFFFFF; break;
    default: r = s; break;  // FM_DEFAULT, FM_OVERPAINT
    }
    return (r & 0xFFFFFF) | 0xFF000000u;
}

namespace {
// One 8 by 8 bitmap for each pattern symbol, indexed by the symbol's own value. A byte is one row
// and 0x80 is its leftmost pel. PaintSpans counts rows from the top of the surface, so row 0 is
// the upper one.
struct Patterns {
    uint8_t bits[65][8];
    Patterns() {
        // Ordered-dither thresholds holding each value from 0 to 63 once, so the number of cells
        // below a limit n is exactly n, spread evenly over the tile.
        static const int bayer[8][8] = {
            {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
            {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
            {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
            {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
        };
        // Densities of DENSE1 (almost solid) to DENSE8 (sparse), in 64ths.
        static const int dense[8] = {60, 56, 48, 40, 32, 16, 8, 4};
        // Symbols that get no bitmap below stay all zero, so they show only the background mix.
        for (auto &p : bits)
            for (auto &row : p) row = 0;
        // A cell is set when its threshold is below the density. For the last density, 4, row 0
        // has the values 0 and 2 at x = 0 and x = 4, which gives 0x80 | 0x08 = 0x88.
        for (int k = 0; k < 8; k++)
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    if (bayer[y][x] < dense[k]) bits[PATSYM_DENSE1 + k][y] |= uint8_t(0x80 >> x);
        for (int y = 0; y < 8; y++) {
            bits[PATSYM_VERT][y] = 0x80;
            bits[PATSYM_HORIZ][y] = y == 0 ? 0xFF : 0;
            bits[PATSYM_DIAG1][y] = uint8_t(0x80 >> y);
            // The two-pel-wide diagonal has to wrap at the tile's edge. In row 7 the shift leaves
            // only 0x01, and the added 0x80 makes 0x81, so neighbouring tiles join without a
            // notch. DIAG4 does the same in the other direction.
            bits[PATSYM_DIAG2][y] = uint8_t((0xC0 >> y) | (y == 7 ? 0x80 : 0));
            bits[PATSYM_DIAG3][y] = uint8_t(0x01 << y);
            bits[PATSYM_DIAG4][y] = uint8_t((0x03 << y) | (y == 7 ? 0x01 : 0));
            bits[PATSYM_HALFTONE][y] = (y & 1) ? 0x55 : 0xAA;
            bits[PATSYM_HATCH][y] = y == 0 ? 0xFF : 0x80;
            bits[PATSYM_DIAGHATCH][y] = uint8_t((0x80 >> y) | (0x01 << y));
        }
    }
};
}  // namespace

// A null result means solid and lets PaintSpans skip the bit test. The blank tile is a real bitmap
// without set bits, so each pel takes the background mix instead. Values outside the table also
// give null and paint solid.
const uint8_t *PatternBits(LONG pattern) {
    static const Patterns p;
    static const uint8_t blank[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (pattern == PATSYM_DEFAULT || pattern == PATSYM_SOLID) return nullptr;
    if (pattern == PATSYM_NOSHADE || pattern == PATSYM_BLANK) return blank;
    if (pattern > 0 && pattern <= PATSYM_DIAGHATCH) return p.bits[pattern];
    return nullptr;
}

// Replaces the default by its real value, because PaintSpans compares with FM_OVERPAINT to choose
// its fast path.
static LONG MixOf(LONG m) { return m == FM_DEFAULT ? FM_OVERPAINT : m; }
// Translates background mixes to foreground ones so that ApplyMix serves both. Whatever is not
// listed, the default included, leaves the destination as it is.
static LONG BackMixOf(LONG m) {
    switch (m) {
    case BM_OR: return FM_OR;
    case BM_OVERPAINT: return FM_OVERPAINT;
    case BM_XOR: return FM_XOR;
    default: return FM_LEAVEALONE;
    }
}

PaintStyle AreaPaint(const PS &ps) {
    PaintStyle s;
    s.fg = ResolveColor(ps, ps.a.color, true);
    s.bg = ResolveColor(ps, ps.a.backColor, false);
    s.mix = MixOf(ps.a.mix);
    s.backMix = BackMixOf(ps.a.backMix);
    s.pattern = PatternBits(ps.a.pattern);
    return s;
}

// Lines share the colour and mix of areas but drop the pattern. The background values are then not
// used, since without a pattern every pel counts as foreground.
PaintStyle LinePaint(const PS &ps) {
    PaintStyle s = AreaPaint(ps);
    s.pattern = nullptr;
    return s;
}

// Expects spans that don't overlap: a pel listed twice is mixed twice, which cancels an
// exclusive-or. An empty list returns before the canvas is opened, so callers may pass the result
// of a degenerate shape directly.
void PaintSpans(PS &ps, const std::vector<Span> &spans, const PaintStyle &paint) {
    if (spans.empty()) return;
    Canvas c;
    if (!BeginCanvas(ps, c)) return;
    const uint32_t fgSolid = (paint.fg & 0xFFFFFF) | 0xFF000000u;
    // Solid overpaint doesn't depend on what is already there, so whole runs can be filled without
    // reading the destination.
    const bool fast = !paint.pattern && paint.mix == FM_OVERPAINT;
    const bool backNoop = paint.backMix == FM_LEAVEALONE;
    for (const Span &sp : spans) {
        for (const auto &r : ps.clipRects) {
            if (sp.y < r.y || sp.y >= r.y + r.height) continue;
            // Span ends are inclusive while the clip rectangle's right side is exclusive, hence
            // the - 1. A span 2..9 against a clip with x = 5 and width 3 leaves 5..7.
            LONG xa = std::max<LONG>(sp.x0, r.x), xb = std::min<LONG>(sp.x1, r.x + r.width - 1);
            if (xa > xb) continue;
            uint32_t *p = c.Pel(xa, sp.y);
            if (fast) {
                // One pel is c.scale device pels on each side, so the run is widened by the scale
                // and repeated on that many device rows.
                for (LONG r = 0; r < c.scale; r++)
                    std::fill(p + size_t(r) * c.stride, p + size_t(r) * c.stride + (xb - xa + 1) * c.scale, fgSolid);
                continue;
            }
            // The pattern is anchored to the surface and not to the shape, so areas painted
            // separately continue one another's pattern where they meet.
            LONG devRow = c.flip - 1 - (c.oy + sp.y);
            uint8_t patRow = paint.pattern ? paint.pattern[devRow & 7] : 0xFF;
            for (LONG x = xa; x <= xb; x++, p += c.scale) {
                LONG devX = c.ox + x;
                // With a pattern, a set bit selects the foreground colour and mix and a clear bit
                // the background ones. The lowest three bits of the device column choose the bit,
                // 0x80 being column 0.
                bool on = !paint.pattern || (patRow & (0x80 >> (devX & 7)));
                if (on) c.ForBlock(p, [&](uint32_t &d) { d = ApplyMix(paint.mix, d, paint.fg); });
                else if (!backNoop) c.ForBlock(p, [&](uint32_t &d) { d = ApplyMix(paint.backMix, d, paint.bg); });
            }
        }
    }
    EndCanvas(c);
}

// Sorts spans and merges the ones that overlap or touch on a row.
static void NormalizeSpans(std::vector<Span> &v) {
    const auto before = [](const Span &a, const Span &b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; };
    // A line's pels come in order already, or in reverse order: no sort is needed for those.
    if (std::is_sorted(v.rbegin(), v.rend(), before)) std::reverse(v.begin(), v.end());
    else if (!std::is_sorted(v.begin(), v.end(), before)) std::sort(v.begin(), v.end(), before);
    std::vector<Span> out;
    for (const Span &s : v) {
        // Empty spans are dropped here, so callers may push ranges that turn out to have no pels.
        if (s.x1 < s.x0) continue;
        // The + 1 also joins neighbours: 2..4 and 5..7 become 2..7. Taking the maximum matters
        // when the later span lies wholly within the earlier one.
        if (!out.empty() && out.back().y == s.y && s.x0 <= out.back().x1 + 1)
            out.back().x1 = std::max(out.back().x1, s.x1);
        else
            out.push_back(s);
    }
    v.swap(out);
}

// a minus b; both normalized.
static std::vector<Span> SubtractSpans(const std::vector<Span> &a, const std::vector<Span> &b) {
    std::vector<Span> out;
    // The cursor j moves only past rows below the current one. It must stay at the start of the
    // row, because the next span of a may lie on the same row and need the same spans of b again.
    size_t j = 0;
    for (const Span &s : a) {
        while (j < b.size() && (b[j].y < s.y)) j++;
        // cur is the first pel of s not yet decided. Taking 3..5 out of 0..9 emits 0..2, moves cur
        // to 6, and the rest, 6..9, is emitted after the loop.
        LONG cur = s.x0;
        for (size_t k = j; k < b.size() && b[k].y == s.y; k++) {
            if (b[k].x1 < cur) continue;
            if (b[k].x0 > s.x1) break;
            if (b[k].x0 > cur) out.push_back({s.y, cur, b[k].x0 - 1});
            cur = std::max(cur, b[k].x1 + 1);
        }
        if (cur <= s.x1) out.push_back({s.y, cur, s.x1});
    }
    return out;
}

// Bresenham's algorithm, with both end points included; equal points give one pel. The pels are
// appended, so a caller that reuses its vector must clear it. From (0,0) to (3,1) it gives (0,0),
// (1,0), (2,1), (3,1).
void LinePels(POINTL a, POINTL b, std::vector<POINTL> &out) {
    LONG dx = std::labs(b.x - a.x), dy = -std::labs(b.y - a.y);
    LONG sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    LONG err = dx + dy;
    LONG x = a.x, y = a.y;
    for (;;) {
        out.push_back({x, y});
        if (x == b.x && y == b.y) break;
        // Both tests must use the error as it was before this step. When both hold, the step is
        // diagonal.
        LONG e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
}

// Scan-converts all figures together, so overlaps between figures follow the fill rule too.
// Interior runs come from edge crossings and the boundary from LinePels; the final merge removes
// the many duplicates. With no points ymax stays below ymin and the result is empty.
std::vector<Span> FigureSpans(const std::vector<Figure> &figs, bool winding) {
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    std::vector<Span> spans;
    LONG ymin = 0, ymax = -1;
    bool first = true;
    std::vector<POINTL> pels;
    for (const Figure &f : figs) {
        size_t n = f.pts.size();
        if (n == 0) continue;
        for (size_t i = 0; i < n; i++) {
            // The modulo links the last point to the first, so each figure is treated as closed
            // whether or not its last line was recorded.
            POINTL p = f.pts[i], q = f.pts[(i + 1) % n];
            if (first) ymin = ymax = p.y, first = false;
            ymin = std::min({ymin, p.y, q.y});
            ymax = std::max({ymax, p.y, q.y});
            pels.clear();
            LinePels(p, q, pels);  // the boundary belongs to the area
            for (const POINTL &pt : pels) spans.push_back({pt.y, pt.x, pt.x});
            // Horizontal edges have no single crossing with a row. Their pels are already present
            // from the boundary pass.
            if (p.y == q.y) continue;
            // Edges are stored with the lower y first so that the row test is simple; dir keeps
            // the original direction for the winding count.
            if (p.y < q.y) edges.push_back({double(p.x), double(p.y), double(q.x), double(q.y), 1});
            else edges.push_back({double(q.x), double(q.y), double(p.x), double(p.y), -1});
        }
    }
    std::vector<std::pair<double, int>> xs;
    for (LONG y = ymin; y <= ymax; y++) {
        xs.clear();
        for (const Edge &e : edges) {
            // The upper end is excluded so that a vertex where two rising edges meet counts once.
            // The topmost row of a figure therefore comes from the boundary pels.
            if (y < e.y0 || y >= e.y1) continue;
            double t = (y - e.y0) / (e.y1 - e.y0);
            xs.push_back({e.x0 + t * (e.x1 - e.x0), e.dir});
        }
        std::sort(xs.begin(), xs.end());
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); i++) {
            // Winding mode adds the edge directions and fills where the sum is not zero. Alternate
            // mode counts crossings and fills after an odd number of them.
            wind += winding ? xs[i].second : 1;
            bool inside = winding ? wind != 0 : (wind & 1);
            if (!inside) continue;
            // Rounding inwards keeps only pels between the two crossings. In the triangle (0,0),
            // (4,0), (2,4), row 2 is crossed at 1 and 3 and gives 1..3.
            LONG xa = LONG(std::ceil(xs[i].first)), xb = LONG(std::floor(xs[i + 1].first));
            if (xa <= xb) spans.push_back({y, xa, xb});
        }
    }
    NormalizeSpans(spans);
    return spans;
}

// Makes one span per row in rising order, so the filled form needs no normalizing. The corners may
// be given in either order and both belong to the box.
std::vector<Span> BoxSpans(POINTL a, POINTL b, LONG hround, LONG vround, bool outline) {
    LONG x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    LONG y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    // hround and vround are the full axes of the corner ellipse, so they are halved, and then
    // limited to half the box so that opposite corners can't overlap. Negative values count as 0.
    double rx = std::min<double>(std::max<LONG>(hround, 0) / 2.0, (x1 - x0) / 2.0);
    double ry = std::min<double>(std::max<LONG>(vround, 0) / 2.0, (y1 - y0) / 2.0);
    // If either radius is under half a pel the corners are square. Clearing both also keeps ry = 0
    // out of the division in inset.
    if (rx < 0.5 || ry < 0.5) rx = ry = 0;
    auto inset = [&](LONG y) -> LONG {
        if (rx == 0) return 0;
        double dy = 0;
        if (y < y0 + ry) dy = (y0 + ry) - y;
        else if (y > y1 - ry) dy = y - (y1 - ry);
        if (dy <= 0) return 0;
        double t = std::min(1.0, dy / ry);
        // Inset of the ellipse at this row. With a box 0..20 both ways and axes of 10 the radii
        // are 5: row 0 has t = 1 and inset 5, row 1 has t = 0.8 and inset 5 - 5 * 0.6 = 2, row 5
        // has none.
        return LONG(std::lround(rx - rx * std::sqrt(1.0 - t * t)));
    };
    std::vector<Span> filled;
    for (LONG y = y0; y <= y1; y++) {
        LONG in = inset(y);
        filled.push_back({y, x0 + in, x1 - in});
    }
    if (!outline) return filled;
    // Outline: pels of the shape with a 4-neighbour outside it.
    std::vector<Span> out;
    for (size_t i = 0; i < filled.size(); i++) {
        const Span &s = filled[i];
        if (i == 0 || i + 1 == filled.size()) {
            out.push_back(s);
            continue;
        }
        out.push_back({s.y, s.x0, s.x0});
        out.push_back({s.y, s.x1, s.x1});
        // Where a neighbouring row is shorter, the pels that stick out beyond it are edge pels
        // too. With the radii of 5 above, row 1 spans 2..18 and row 0 spans 5..15, so row 1 adds
        // 2..4 and 16..18, which keeps the curve closed.
        for (const Span *nb : {&filled[i - 1], &filled[i + 1]}) {
            if (nb->x0 > s.x0) out.push_back({s.y, s.x0, nb->x0 - 1});
            if (nb->x1 < s.x1) out.push_back({s.y, nb->x1 + 1, s.x1});
        }
    }
    NormalizeSpans(out);
    return out;
}

// The region is new and belongs to the caller, who has to destroy it or store it. Inclusive ends
// become a width, hence the + 1.
cairo_region_t *RegionFromSpans(const std::vector<Span> &spans) {
    cairo_region_t *r = cairo_region_create();
    for (const Span &s : spans) {
        cairo_rectangle_int_t ri{int(s.x0), int(s.y), int(s.x1 - s.x0 + 1), 1};
        cairo_region_union_rectangle(r, &ri);
    }
    return r;
}

std::vector<Span> SpansFromRegion(const cairo_region_t *rgn) {
    std::vector<Span> v;
    int n = cairo_region_num_rectangles(rgn);
    for (int i = 0; i < n; i++) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(rgn, i, &r);
        for (int y = r.y; y < r.y + r.height; y++) v.push_back({y, r.x, r.x + r.width - 1});
    }
    NormalizeSpans(v);
    return v;
}

// On/off runs of each line type, in pels, repeating.
static const std::vector<int> &LineStyle(LONG type) {
    // Even entries are runs that are on, odd ones runs that are off. An empty list stands for
    // solid, and invisible starts with an on run of length 0 so that it never draws.
    static const std::vector<int> solid{}, dot{1, 2}, shortdash{4, 4}, dashdot{8, 3, 1, 3},
        doubledot{1, 2, 1, 5}, longdash{10, 4}, dashdoubledot{8, 2, 1, 2, 1, 2}, alternate{1, 1},
        invisible{0, 1};
    switch (type) {
    case LINETYPE_DOT: return dot;
    case LINETYPE_SHORTDASH: return shortdash;
    case LINETYPE_DASHDOT: return dashdot;
    case LINETYPE_DOUBLEDOT: return doubledot;
    case LINETYPE_LONGDASH: return longdash;
    case LINETYPE_DASHDOUBLEDOT: return dashdoubledot;
    case LINETYPE_INVISIBLE: return invisible;
    case LINETYPE_ALTERNATE: return alternate;
    default: return solid;
    }
}

static bool StyleOn(const std::vector<int> &st, LONG step) {
    if (st.empty()) return true;
    int period = 0;
    for (int v : st) period += v;
    // The step is reduced to one period and then walked through the runs. For dashdot, with period
    // 15, step 11 passes the 8 and the 3 and falls in the third run, which is on; step 12 falls in
    // the fourth and is off.
    LONG k = step % period;
    for (size_t i = 0; i < st.size(); i++) {
        if (k < st[i]) return (i % 2) == 0;
        k -= st[i];
    }
    return false;
}

// Spans of the pels, widened to the cosmetic line width.
static std::vector<Span> PelSpans(const std::vector<POINTL> &pels, LONG lineWidth) {
    std::vector<Span> v;
    // The width is 16.16 fixed point, rounded to whole pels and at least 1: 0x18000, that is 1.5,
    // becomes 2.
    LONG w = std::max<LONG>(1, (lineWidth + 0x8000) >> 16);
    // An even width has its extra pel on the right and upper side: width 2 covers offsets 0..1,
    // width 3 covers -1..1, width 4 covers -1..2.
    LONG lo = -(w - 1) / 2, hi = w / 2;
    for (const POINTL &p : pels)
        for (LONG dy = lo; dy <= hi; dy++) v.push_back({p.y + dy, p.x + lo, p.x + hi});
    NormalizeSpans(v);
    return v;
}

// A solid, one pel wide line along an axis (a frame's edge): the spans that the general way
// below makes of its pels, made at once. The same pels are left out (the joint with the line
// before, the figure's first pel at its end) and counted in the style step.
static bool DrawAxisLine(PS &ps, POINTL from, POINTL to) {
    // Nothing in the PS has been changed when this returns false, so DrawLine can go on with the
    // general way.
    if ((from.x != to.x && from.y != to.y) || !LineStyle(ps.a.lineType).empty() ||
        std::max<LONG>(1, (ps.a.lineWidth + 0x8000) >> 16) != 1)
        return false;
    const bool across = from.y == to.y;
    const LONG n = (across ? std::labs(to.x - from.x) : std::labs(to.y - from.y)) + 1;
    const LONG step = across ? (to.x > from.x ? 1 : -1) : (to.y > from.y ? 1 : -1);
    // first and last index the pels along the line. A line joined at (0,0) and going to (4,0) has
    // n = 5 and draws 1..4; if (4,0) is also the figure's start, it draws 1..3. A joined line of
    // no length draws nothing.
    const LONG first = ps.lineJoin && from.x == ps.lastPel.x && from.y == ps.lastPel.y ? 1 : 0;
    const LONG last = n - 1 - (n > 1 && ps.figStartDrawn && to.x == ps.figStart.x && to.y == ps.figStart.y ? 1 : 0);
    if (!ps.lineJoin && !ps.figStartDrawn) ps.figStartDrawn = true, ps.figStart = from;
    std::vector<Span> spans;
    if (last >= first) {
        // The step advances for solid lines as well, so a line type chosen in mid-figure starts at
        // the same phase as on the general way.
        ps.styleStep += last - first + 1;
        if (across) {
            const LONG a = from.x + step * first, b = from.x + step * last;
            spans.push_back({from.y, std::min(a, b), std::max(a, b)});
        } else {
            const LONG a = from.y + step * first, b = from.y + step * last;
            for (LONG y = std::min(a, b); y <= std::max(a, b); ++y) spans.push_back({y, from.x, from.x});
        }
    }
    ps.lineJoin = true;
    ps.lastPel = to;
    ps.a.pos = to;
    PaintSpans(ps, spans, LinePaint(ps));
    return true;
}

// Draws one line from the current position, honouring continuation and the line type.
static void DrawLine(PS &ps, POINTL to) {
    // On success DrawAxisLine has painted and has updated the position and join state, so nothing
    // is left to do.
    if (DrawAxisLine(ps, ps.a.pos, to)) return;
    std::vector<POINTL> pels, drawn;
    POINTL from = ps.a.pos;
    LinePels(from, to, pels);
    const auto &st = LineStyle(ps.a.lineType);
    for (size_t i = 0; i < pels.size(); i++) {
        const POINTL &p = pels[i];
        // The joint was handled by the line before. Drawing it again would undo it under
        // exclusive-or, and skipping it before StyleOn keeps the style from advancing twice for
        // one pel.
        if (i == 0 && ps.lineJoin && p.x == ps.lastPel.x && p.y == ps.lastPel.y) continue;
        if (i + 1 == pels.size() && i > 0 && ps.figStartDrawn && p.x == ps.figStart.x && p.y == ps.figStart.y)
            continue;
        bool on = StyleOn(st, ps.styleStep++);
        if (on) drawn.push_back(p);
        // The figure's start counts as drawn only if the style had it on. Otherwise the closing
        // line must not leave that pel out, since nobody has painted it.
        if (!ps.lineJoin && !ps.figStartDrawn && i == 0) ps.figStartDrawn = on, ps.figStart = p;
    }
    ps.lineJoin = true;
    ps.lastPel = to;
    ps.a.pos = to;
    PaintSpans(ps, PelSpans(drawn, ps.a.lineWidth), LinePaint(ps));
}

static void Record(PS &ps, POINTL to) {
    // A figure gets its first point only when its first line arrives, taken from the current
    // position. Moves without lines thus leave no points behind.
    if (ps.figures.empty() || ps.figures.back().pts.empty()) {
        if (ps.figures.empty()) ps.figures.emplace_back();
        ps.figures.back().pts.push_back(ps.a.pos);
    }
    ps.figures.back().pts.push_back(to);
    ps.a.pos = to;
}

static void StartFigure(PS &ps) {
    // An empty last figure is reused, so repeated moves or closes don't pile up empty ones.
    if (ps.figures.empty() || !ps.figures.back().pts.empty()) ps.figures.emplace_back();
}

// Outline of closed figures as lines.
static std::vector<Span> FigureOutline(const std::vector<Figure> &figs) {
    std::vector<POINTL> pels;
    // LinePels appends, so the pels of all the sides gather in one list. Corners occur in two
    // sides and are merged by NormalizeSpans.
    for (const Figure &f : figs)
        for (size_t i = 0; i < f.pts.size(); i++) LinePels(f.pts[i], f.pts[(i + 1) % f.pts.size()], pels);
    std::vector<Span> v;
    for (const POINTL &p : pels) v.push_back({p.y, p.x, p.x});
    NormalizeSpans(v);
    return v;
}

BOOL ScrollSurface(cairo_surface_t *s, LONG flip, const RECTL &rect, LONG dx, LONG dy) {
    Guard g(GpiLock());
    if (!s || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) return FALSE;
    // Cairo must finish pending drawing before the pixels are touched directly, and be told
    // afterwards by mark_dirty that they changed.
    cairo_surface_flush(s);
    // On a surface of several device pels per pel the move is in device pels.
    LONG k = SurfaceScale(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    auto *d = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(s));
    int stride = cairo_image_surface_get_stride(s) / 4;
    flip *= k;
    dx *= k;
    dy *= k;
    const RECTL rc{rect.xLeft * k, rect.yBottom * k, rect.xRight * k, rect.yTop * k};
    // The rectangle within the surface (y up), then the part whose source and target both lie
    // inside it.
    LONG x0 = std::max<LONG>(rc.xLeft, 0), x1 = std::min<LONG>(rc.xRight, w);
    // flip is the y just above the surface's top row, so the rows that exist are flip - h to flip
    // - 1.
    LONG y0 = std::max<LONG>(rc.yBottom, flip - h), y1 = std::min<LONG>(rc.yTop, flip);
    // Target range whose source is also inside. With x from 0 to 10 and dx = 3 the target is 3 to
    // 10, read from 0 to 7. Pels the move uncovers keep their old content.
    LONG tx0 = std::max(x0, x0 + dx), tx1 = std::min(x1, x1 + dx);
    LONG ty0 = std::max(y0, y0 + dy), ty1 = std::min(y1, y1 + dy);
    if (tx0 >= tx1 || ty0 >= ty1) return TRUE;
    auto row = [&](LONG y) { return d + size_t(flip - 1 - y) * stride; };
    size_t n = size_t(tx1 - tx0);
    // Moving up, the highest row goes first, because each source row lies lower and becomes a
    // target later. Moving down or sideways needs the opposite order or none; memmove handles the
    // overlap within a row.
    if (dy > 0) {
        for (LONG y = ty1 - 1; y >= ty0; y--) memmove(row(y) + tx0, row(y - dy) + tx0 - dx, n * 4);
    } else {
        for (LONG y = ty0; y < ty1; y++) memmove(row(y) + tx0, row(y - dy) + tx0 - dx, n * 4);
    }
    cairo_surface_mark_dirty(s);
    return TRUE;
}

}  // namespace pmgpi

using namespace pmgpi;

extern "C" {

// Starts a new figure: the next line draws its first pel again, the line style begins anew, and an
// open area or path gets a separate figure.
BOOL GpiMove(HPS hps, const POINTL *p) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !p) return FALSE;
    ps->a.pos = *p;
    ps->lineJoin = false;
    ps->figStartDrawn = false;
    ps->styleStep = 0;
    if (ps->inArea || ps->inPath) StartFigure(*ps);
    return TRUE;
}

BOOL GpiSetCurrentPosition(HPS hps, const POINTL *p) { return GpiMove(hps, p); }

BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL p) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !p) return FALSE;
    *p = ps->a.pos;
    return TRUE;
}

LONG GpiLine(HPS hps, const POINTL *p) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !p) return GPI_ERROR;
    // Inside an area or path nothing is painted yet; the point is only recorded. Both ways move
    // the current position to p.
    if (ps->inArea || ps->inPath) Record(*ps, *p);
    else DrawLine(*ps, *p);
    return GPI_OK;
}

LONG GpiPolyLine(HPS hps, LONG n, const POINTL *pts) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || n < 0 || (n > 0 && !pts)) return GPI_ERROR;
    for (LONG i = 0; i < n; i++) {
        if (ps->inArea || ps->inPath) Record(*ps, pts[i]);
        else DrawLine(*ps, pts[i]);
    }
    return GPI_OK;
}

LONG GpiSetPel(HPS hps, const POINTL *p) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !p) return GPI_ERROR;
    // A pel takes the line colour and mix, but leaves the current position, the join and the style
    // step alone.
    PaintSpans(*ps, {{p->y, p->x, p->x}}, LinePaint(*ps));
    return GPI_OK;
}

LONG GpiQueryPel(HPS hps, const POINTL *p) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !p) return CLR_ERROR;
    Canvas c;
    if (!BeginCanvas(*ps, c)) return CLR_ERROR;
    LONG dx = c.ox + p->x, dy = c.flip - 1 - (c.oy + p->y);
    // Checks against the surface in pels, not against the clip, before any pixel is read. A
    // position outside gives CLR_ERROR.
    if (dx < 0 || dy < 0 || dx >= c.width || dy >= c.height) return CLR_ERROR;
    LONG rgb = LONG(*c.Pel(p->x, p->y) & 0xFFFFFF);
    if (ps->lcMode == LCOLF_RGB) return rgb;
    return GpiQueryColorIndex(hps, 0, rgb);
}

LONG GpiBox(HPS hps, LONG lControl, const POINTL *p, LONG lHRound, LONG lVRound) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !p || lControl < DRO_FILL || lControl > DRO_OUTLINEFILL) return GPI_ERROR;
    POINTL a = ps->a.pos, b = *p;
    if (ps->inArea || ps->inPath) {
        // The box becomes a figure of its own, implicitly closed, and the empty figure added after
        // it makes the next line start afresh from the current position, which a box doesn't move.
        StartFigure(*ps);
        ps->figures.back().pts = {a, {b.x, a.y}, b, {a.x, b.y}};
        ps->figures.emplace_back();
        return GPI_OK;
    }
    std::vector<Span> outline;
    if (lControl & DRO_OUTLINE) {
        const auto &st = LineStyle(ps->a.lineType);
        bool rounded = lHRound > 1 && lVRound > 1;
        if (st.empty() || rounded) {
            outline = BoxSpans(a, b, lHRound, lVRound, true);
        } else {
            // A styled square outline: walk the perimeter so the style runs round the box.
            std::vector<POINTL> pels, on;
            LONG x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
            // The walk starts at the lower left corner whichever two corners were given, so the
            // dashes fall in the same places for any order of a and b.
            POINTL c[5] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
            for (int i = 0; i < 4; i++) {
                std::vector<POINTL> seg;
                LinePels(c[i], c[i + 1], seg);
                pels.insert(pels.end(), seg.begin() + (i ? 1 : 0), seg.end() - (i == 3 ? 1 : 0));
            }
            // The box counts its own steps from 0 and leaves ps->styleStep to the lines.
            LONG step = 0;
            for (const POINTL &q : pels)
                if (StyleOn(st, step++)) on.push_back(q);
            for (const POINTL &q : on) outline.push_back({q.y, q.x, q.x});
            NormalizeSpans(outline);
        }
    }
    if (lControl & DRO_FILL) {
        std::vector<Span> fill = BoxSpans(a, b, lHRound, lVRound, false);
        // Interior and outline must share no pel, or a mix such as exclusive-or would hit the edge
        // twice. Gaps in a styled outline stay in the fill and take the area's paint.
        if (!outline.empty()) fill = SubtractSpans(fill, outline);
        PaintSpans(*ps, fill, AreaPaint(*ps));
    }
    if (!outline.empty()) PaintSpans(*ps, outline, LinePaint(*ps));
    return GPI_OK;
}

BOOL GpiBeginArea(HPS hps, ULONG fl) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // Areas and paths share ps->figures, so only one of them can be open at a time.
    if (!ps || ps->inArea || ps->inPath) return FALSE;
    ps->inArea = true;
    ps->areaOpts = fl;
    ps->figures.clear();
    return TRUE;
}

LONG GpiEndArea(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !ps->inArea) return GPI_ERROR;
    ps->inArea = false;
    std::vector<Figure> figs;
    for (auto &f : ps->figures)
        if (f.pts.size() >= 2) figs.push_back(std::move(f));
    ps->figures.clear();
    std::vector<Span> fill = FigureSpans(figs, (ps->areaOpts & BA_WINDING) != 0);
    if (ps->areaOpts & BA_BOUNDARY) {
        // With a boundary, the edge pels are taken out of the fill and painted with the line's
        // paint. Without one they stay in the fill, because FigureSpans includes them.
        std::vector<Span> edge = FigureOutline(figs);
        PaintSpans(*ps, SubtractSpans(fill, edge), AreaPaint(*ps));
        PaintSpans(*ps, edge, LinePaint(*ps));
    } else {
        PaintSpans(*ps, fill, AreaPaint(*ps));
    }
    return GPI_OK;
}

BOOL GpiBeginPath(HPS hps, LONG lPath) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // The only path identifier accepted is 1, here and in TakePath.
    if (!ps || lPath != 1 || ps->inArea || ps->inPath) return FALSE;
    ps->inPath = true;
    ps->figures.clear();
    // A finished path that was not yet used can no longer be taken once a new one begins.
    ps->pathReady = false;
    return TRUE;
}

BOOL GpiEndPath(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !ps->inPath) return FALSE;
    ps->inPath = false;
    ps->path.clear();
    for (auto &f : ps->figures)
        if (f.pts.size() >= 2) ps->path.push_back(std::move(f));
    ps->figures.clear();
    ps->pathReady = true;
    return TRUE;
}

BOOL GpiCloseFigure(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !(ps->inPath || ps->inArea)) return FALSE;
    // No closing line is recorded, since the figure functions join last and first point
    // themselves. Only the position returns to the figure's start.
    if (!ps->figures.empty() && !ps->figures.back().pts.empty()) ps->a.pos = ps->figures.back().pts.front();
    StartFigure(*ps);
    return TRUE;
}

// Hands the finished path over and marks it used, so each path serves one fill, outline, region or
// clip. It also tests ps for null, so callers may use ps only after it returns true.
static bool TakePath(PS *ps, LONG lPath, std::vector<Figure> &out) {
    if (!ps || lPath != 1 || !ps->pathReady) return false;
    out = std::move(ps->path);
    ps->path.clear();
    ps->pathReady = false;
    return true;
}

LONG GpiFillPath(HPS hps, LONG lPath, LONG lOptions) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    std::vector<Figure> figs;
    if (!TakePath(ps, lPath, figs)) return GPI_ERROR;
    PaintSpans(*ps, FigureSpans(figs, (lOptions & FPATH_WINDING) != 0), AreaPaint(*ps));
    return GPI_OK;
}

LONG GpiOutlinePath(HPS hps, LONG lPath, LONG) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    std::vector<Figure> figs;
    if (!TakePath(ps, lPath, figs)) return GPI_ERROR;
    PaintSpans(*ps, FigureOutline(figs), LinePaint(*ps));
    return GPI_OK;
}

HRGN GpiPathToRegion(HPS hps, LONG lPath, LONG lOptions) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    std::vector<Figure> figs;
    if (!TakePath(ps, lPath, figs)) return HRGN_ERROR;
    auto r = std::make_unique<Region>(RegionFromSpans(FigureSpans(figs, (lOptions & FPATH_WINDING) != 0)));
    HRGN h = RegionTable().Add(std::move(r));
    return h ? h : HRGN_ERROR;
}

BOOL GpiSetClipPath(HPS hps, LONG lPath, LONG lOptions) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return FALSE;
    // Path 0, or options without SCP_AND, removes the clip path. This needs no finished path and
    // doesn't consume one.
    if (lPath == 0 || !(lOptions & SCP_AND)) {
        if (ps->clipPath) cairo_region_destroy(ps->clipPath);
        ps->clipPath = nullptr;
        ResetClipCache(*ps);
        return TRUE;
    }
    std::vector<Figure> figs;
    if (!TakePath(ps, lPath, figs)) return FALSE;
    cairo_region_t *r = RegionFromSpans(FigureSpans(figs, (lOptions & SCP_WINDING) != 0));
    // A further path can only narrow the clip. The PS owns clipPath: the new region is either
    // stored there or destroyed after the intersection.
    if (ps->clipPath) {
        cairo_region_intersect(ps->clipPath, r);
        cairo_region_destroy(r);
    } else {
        ps->clipPath = r;
    }
    // Each change of clipPath has to be followed by this reset, as in the branch that removes the
    // clip.
    ResetClipCache(*ps);
    return TRUE;
}

// ---- Window helpers ---------------------------------------------------------------------

static std::vector<Span> RectSpans(const RECTL &r) {
    std::vector<Span> v;
    // The right and top sides of a RECTL are exclusive: left 0, bottom 0, right 3, top 2 gives
    // rows 0 and 1 with pels 0..2. An empty or reversed rectangle gives no spans.
    for (LONG y = r.yBottom; y < r.yTop; y++)
        if (r.xRight > r.xLeft) v.push_back({y, r.xLeft, r.xRight - 1});
    return v;
}

BOOL WinFillRect(HPS hps, const RECTL *prcl, LONG lColor) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !prcl || !ValidColor(*ps, lColor)) return FALSE;
    PaintStyle paint;
    // Only the colour is set; the PS's own mix and pattern are not consulted, so the fill doesn't
    // depend on the current attributes.
    paint.fg = ResolveColor(*ps, lColor, false);
    PaintSpans(*ps, RectSpans(*prcl), paint);
    return TRUE;
}

BOOL WinInvertRect(HPS hps, const RECTL *prcl) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !prcl) return FALSE;
    PaintStyle paint;
    // Inversion ignores the source colour, so none is set, and a second call on the same rectangle
    // restores it.
    paint.mix = FM_INVERT;
    PaintSpans(*ps, RectSpans(*prcl), paint);
    return TRUE;
}

BOOL WinDrawBorder(HPS hps, const RECTL *prcl, LONG cx, LONG cy, LONG clrFore, LONG clrBack, ULONG fl) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !prcl || cx < 0 || cy < 0) return FALSE;
    // Replaced before the validity test, so with this flag the colours passed by the caller are
    // ignored even if they are invalid.
    if (fl & DB_AREAATTRS) clrFore = ps->a.color, clrBack = ps->a.backColor;
    if (!ValidColor(*ps, clrFore) || !ValidColor(*ps, clrBack)) return FALSE;
    const RECTL r = *prcl;
    PaintStyle fore, back;
    fore.fg = ResolveColor(*ps, clrFore, true);
    back.fg = ResolveColor(*ps, clrBack, false);
    switch (fl & DB_ROP) {
    case DB_PATINVERT: fore.mix = back.mix = FM_XOR; break;
    case DB_DESTINVERT: fore.mix = back.mix = FM_INVERT; break;
    case DB_AREAMIXMODE: fore.mix = back.mix = MixOf(ps->a.mix); break;
    default: break;
    }
    LONG w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
    // Limited to half the size so that opposite edges can't cross. At width 5 a cx of 4 becomes 2
    // and leaves one column of interior.
    cx = std::min(cx, w / 2);
    cy = std::min(cy, h / 2);
    if (fl & DB_INTERIOR) {
        // The interior is inset by the limited widths and so shares no pel with the border,
        // whatever the mix.
        RECTL in{r.xLeft + cx, r.yBottom + cy, r.xRight - cx, r.yTop - cy};
        PaintSpans(*ps, RectSpans(in), back);
    }
    // Bottom and right edges, then top and left. For 3-D borders the top-left takes the light
    // colour (clrBack when raised) and the bottom-right the dark one.
    std::vector<Span> topLeft, bottomRight;
    for (LONG i = 0; i < cy; i++) {
        bottomRight.push_back({r.yBottom + i, r.xLeft + i, r.xRight - 1});
        topLeft.push_back({r.yTop - 1 - i, r.xLeft, r.xRight - 1 - i});
    }
    for (LONG i = 0; i < cx; i++) {
        // The vertical edges run only between the bottom and top bands, which are made of rows.
        for (LONG y = r.yBottom + cy; y < r.yTop - cy; y++) {
            topLeft.push_back({y, r.xLeft + i, r.xLeft + i});
            bottomRight.push_back({y, r.xRight - 1 - i, r.xRight - 1 - i});
        }
    }
    NormalizeSpans(topLeft);
    NormalizeSpans(bottomRight);
    // Any pel found in both lists goes to the top-left one, so that it is mixed once.
    bottomRight = SubtractSpans(bottomRight, topLeft);
    // Raised is tested first and wins if both flags are set; with neither, all four edges take the
    // foreground paint.
    if (fl & DB_RAISED) {
        PaintSpans(*ps, topLeft, back);
        PaintSpans(*ps, bottomRight, fore);
    } else if (fl & DB_DEPRESSED) {
        PaintSpans(*ps, topLeft, fore);
        PaintSpans(*ps, bottomRight, back);
    } else {
        PaintSpans(*ps, topLeft, fore);
        PaintSpans(*ps, bottomRight, fore);
    }
    return TRUE;
}

}  // extern "C"

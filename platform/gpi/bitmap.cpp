// Bitmaps: creation and deletion, scan-line queries and updates in 1, 4, 8 and 24 bits per pel,
// blits with stretching and raster operations (GpiBitBlt, GpiWCBitBlt, WinDrawBitmap),
// pointers and icons (WinDrawPointer), and the OS/2 bitmap file calls built on bmpfile.
#include "gpiimpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bmpfile.h"

namespace pmgpi {

LONG RowBytes(LONG cx, USHORT bitCount) { return LONG(pmbmp::RowBytes(cx, bitCount)); }

static std::vector<uint32_t> DefaultPalette(USHORT bits) {
    if (bits == 1) return {0x000000, 0xFFFFFF};
    if (bits == 4)
        return {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
                0xCCCCCC, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    if (bits == 8) {
        std::vector<uint32_t> p;
        for (uint32_t i = 0; i < 256; i++) p.push_back(i << 16 | i << 8 | i);
        return p;
    }
    return {};
}

// The largest bitmap we make: 16384 pels a side and 64 M pels in all.
static bool BitmapSizeOk(LONG cx, LONG cy) {
    return cx > 0 && cy > 0 && cx <= 16384 && cy <= 16384 && uint64_t(cx) * uint64_t(cy) <= (64u << 20);
}

HBITMAP NewBitmap(LONG cx, LONG cy, USHORT bitCount, const std::vector<uint32_t> &palette) {
    if (!BitmapSizeOk(cx, cy)) return 0;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return 0;
    auto bm = std::make_unique<Bitmap>();
    bm->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cx), int(cy));
    if (cairo_surface_status(bm->surface) != CAIRO_STATUS_SUCCESS) return 0;
    bm->cx = cx;
    bm->cy = cy;
    bm->bitCount = bitCount;
    bm->palette = bitCount <= 8 ? (palette.empty() ? DefaultPalette(bitCount) : palette) : std::vector<uint32_t>{};
    uint32_t fill = 0xFF000000u | (bm->palette.empty() ? 0 : bm->palette[0]);
    uint32_t *d = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(bm->surface));
    int stride = cairo_image_surface_get_stride(bm->surface) / 4;
    for (LONG y = 0; y < cy; y++) std::fill(d + size_t(y) * stride, d + size_t(y) * stride + cx, fill);
    cairo_surface_mark_dirty(bm->surface);
    return BitmapTable().Add(std::move(bm));
}

static uint32_t *Row(Bitmap &bm, LONG r) {  // r counted from the bottom
    uint32_t *d = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(bm.surface));
    int stride = cairo_image_surface_get_stride(bm.surface) / 4;
    return d + size_t(bm.cy - 1 - r) * stride;
}

void DecodeRows(Bitmap &bm, LONG start, LONG n, const BYTE *bits, USHORT bc, const std::vector<uint32_t> &pal,
                LONG srcWidth) {
    cairo_surface_flush(bm.surface);
    size_t rb = pmbmp::RowBytes(srcWidth, bc);
    LONG w = std::min(srcWidth, bm.cx);
    for (LONG i = 0; i < n; i++) {
        LONG r = start + i;
        if (r < 0 || r >= bm.cy) continue;
        const BYTE *s = bits + size_t(i) * rb;
        uint32_t *out = Row(bm, r);
        for (LONG x = 0; x < w; x++) {
            uint32_t v;
            switch (bc) {
            case 1: v = (s[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: v = (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            case 8: v = s[x]; break;
            default:
                out[x] = 0xFF000000u | uint32_t(s[x * 3 + 2]) << 16 | uint32_t(s[x * 3 + 1]) << 8 | s[x * 3];
                continue;
            }
            out[x] = 0xFF000000u | (v < pal.size() ? pal[v] : 0);
        }
    }
    cairo_surface_mark_dirty(bm.surface);
}

// The information header a caller passed: version 1 (cbFix 12) or 2 (16 to 64).
struct InfoView {
    bool ok = false;
    ULONG cbFix = 0;
    LONG cx = 0, cy = 0;
    USHORT bitCount = 0;
    ULONG compression = 0, clrUsed = 0;
    const BYTE *table = nullptr;
    size_t entry = 4;
};

static InfoView ViewInfo(const void *p) {
    InfoView v;
    if (!p) return v;
    const BYTE *b = static_cast<const BYTE *>(p);
    ULONG cbFix;
    memcpy(&cbFix, b, 4);
    v.cbFix = cbFix;
    if (cbFix == 12) {
        USHORT f[4];
        memcpy(f, b + 4, 8);
        v.cx = f[0], v.cy = f[1], v.bitCount = USHORT(f[2] * f[3]);
        v.entry = 3;
    } else if (cbFix >= 16 && cbFix <= 64) {
        ULONG cx, cy;
        USHORT planes, bc;
        memcpy(&cx, b + 4, 4);
        memcpy(&cy, b + 8, 4);
        memcpy(&planes, b + 12, 2);
        memcpy(&bc, b + 14, 2);
        v.cx = LONG(cx), v.cy = LONG(cy), v.bitCount = USHORT(planes * bc);
        if (cbFix >= 20) memcpy(&v.compression, b + 16, 4);
        if (cbFix >= 36) memcpy(&v.clrUsed, b + 32, 4);
    } else {
        return v;
    }
    v.table = b + cbFix;
    v.ok = true;
    return v;
}

static std::vector<uint32_t> TableOf(const InfoView &v) {
    std::vector<uint32_t> pal;
    if (v.bitCount > 8) return pal;
    size_t n = size_t(1) << v.bitCount;
    if (v.clrUsed > 0 && v.clrUsed < n) n = v.clrUsed;
    for (size_t i = 0; i < n; i++) {
        const BYTE *e = v.table + i * v.entry;
        pal.push_back(uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
    }
    return pal;
}

// Chooses the colour table for reading a bitmap back in 'bits' bits per pel.
static std::vector<uint32_t> QueryPalette(Bitmap &bm, USHORT bits) {
    size_t n = size_t(1) << bits;
    std::vector<uint32_t> colours;
    bool overflow = false;
    for (LONG y = 0; y < bm.cy && !overflow; y++) {
        uint32_t *r = Row(bm, y);
        for (LONG x = 0; x < bm.cx; x++) {
            uint32_t c = r[x] & 0xFFFFFF;
            if (std::find(colours.begin(), colours.end(), c) == colours.end()) {
                colours.push_back(c);
                if (colours.size() > 256) {
                    overflow = true;
                    break;
                }
            }
        }
    }
    // The bitmap's own table when it holds every colour the bitmap shows.
    if (!bm.palette.empty() && bm.palette.size() <= n && !overflow) {
        bool all = true;
        for (uint32_t c : colours)
            all &= std::find(bm.palette.begin(), bm.palette.end(), c) != bm.palette.end();
        if (all) {
            auto p = bm.palette;
            p.resize(n, 0);
            return p;
        }
    }
    if (!overflow && colours.size() <= n) {
        colours.resize(n, 0);
        return colours;
    }
    return DefaultPalette(bits);
}

// ---- Blits --------------------------------------------------------------------------

// A source image copied out before the target is touched (source and target may overlap).
struct SourceImage {
    LONG w = 0, h = 0;
    std::vector<uint32_t> px;  // row 0 at the bottom
    std::vector<bool> valid;
    bool mono = false;
    uint32_t one = 0xFFFFFF;   // the 1 colour of a one-bit source
};

static bool SourceFromBitmap(Bitmap &bm, const RECTL &r, SourceImage &out) {
    out.w = r.xRight - r.xLeft;
    out.h = r.yTop - r.yBottom;
    if (out.w <= 0 || out.h <= 0) return false;
    cairo_surface_flush(bm.surface);
    out.px.assign(size_t(out.w) * size_t(out.h), 0);
    out.valid.assign(out.px.size(), false);
    for (LONG y = 0; y < out.h; y++) {
        LONG sy = r.yBottom + y;
        if (sy < 0 || sy >= bm.cy) continue;
        uint32_t *row = Row(bm, sy);
        for (LONG x = 0; x < out.w; x++) {
            LONG sx = r.xLeft + x;
            if (sx < 0 || sx >= bm.cx) continue;
            out.px[size_t(y) * out.w + x] = row[sx];
            out.valid[size_t(y) * out.w + x] = true;
        }
    }
    out.mono = bm.bitCount == 1;
    if (bm.palette.size() >= 2) out.one = bm.palette[1];
    return true;
}

static bool SourceFromPS(PS &ps, const RECTL &r, SourceImage &out) {
    Canvas c;
    if (!BeginCanvas(ps, c)) return false;
    out.w = r.xRight - r.xLeft;
    out.h = r.yTop - r.yBottom;
    if (out.w <= 0 || out.h <= 0) return false;
    out.px.assign(size_t(out.w) * size_t(out.h), 0);
    out.valid.assign(out.px.size(), false);
    for (LONG y = 0; y < out.h; y++)
        for (LONG x = 0; x < out.w; x++) {
            LONG wx = r.xLeft + x, wy = r.yBottom + y;
            LONG dx = c.ox + wx, dy = c.flip - 1 - (c.oy + wy);
            if (dx < 0 || dy < 0 || dx >= c.width || dy >= c.height) continue;
            out.px[size_t(y) * out.w + x] = *c.Pel(wx, wy);
            out.valid[size_t(y) * out.w + x] = true;
        }
    if (Bitmap *bm = GetBitmap(ps.bitmap)) {
        out.mono = bm->bitCount == 1;
        if (bm->palette.size() >= 2) out.one = bm->palette[1];
    }
    return true;
}

static uint32_t Rop3(LONG rop, uint32_t P, uint32_t S, uint32_t D) {
    switch (rop) {
    case ROP_SRCCOPY: return S;
    case ROP_SRCPAINT: return S | D;
    case ROP_SRCAND: return S & D;
    case ROP_SRCINVERT: return S ^ D;
    case ROP_NOTSRCCOPY: return ~S;
    case ROP_PATCOPY: return P;
    case ROP_DSTINVERT: return ~D;
    case ROP_ZERO: return 0;
    case ROP_ONE: return 0xFFFFFF;
    default: break;
    }
    uint32_t r = 0;
    for (int m = 0; m < 8; m++) {
        if (!((rop >> m) & 1)) continue;
        r |= ((m & 4) ? P : ~P) & ((m & 2) ? S : ~S) & ((m & 1) ? D : ~D);
    }
    return r;
}

static bool RopUsesSource(LONG rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }

struct BlitColors {
    bool mapMono = false;  // one-bit source: 1 -> fore, 0 -> back
    uint32_t fore = 0, back = 0xFFFFFF;
    bool halftoneOnly = false;
};

// Blits src (may be empty for pattern/destination ROPs) stretched onto the target rectangle
// (window coordinates, right and top exclusive).
static void Blit(PS &ps, const RECTL &t, const SourceImage *src, LONG rop, const BlitColors &bc) {
    LONG tw = t.xRight - t.xLeft, th = t.yTop - t.yBottom;
    if (tw <= 0 || th <= 0) return;
    Canvas c;
    if (!BeginCanvas(ps, c)) return;
    PaintStyle area = AreaPaint(ps);
    const uint8_t *half = PatternBits(PATSYM_HALFTONE);
    for (const auto &r : ps.clipRects) {
        LONG y0 = std::max<LONG>(t.yBottom, r.y), y1 = std::min<LONG>(t.yTop, r.y + r.height);
        LONG x0 = std::max<LONG>(t.xLeft, r.x), x1 = std::min<LONG>(t.xRight, r.x + r.width);
        const LONG k = c.scale;
        for (LONG y = y0; y < y1; y++) {
            LONG devRow = c.flip - 1 - (c.oy + y);
            uint32_t *p = c.Pel(x0, y);
            for (LONG x = x0; x < x1; x++, p += k) {
                LONG devX = c.ox + x;
                if (bc.halftoneOnly && !(half[devRow & 7] & (0x80 >> (devX & 7)))) continue;
                uint32_t P = area.fg;
                if (area.pattern && !(area.pattern[devRow & 7] & (0x80 >> (devX & 7)))) P = area.bg;
                // Each device pel of the block takes its own source pel: a stretched source is
                // sampled at the device's resolution.
                for (LONG r = 0; r < k; r++)
                    for (LONG q = 0; q < k; q++) {
                        uint32_t S = 0;
                        if (src) {
                            LONG sx = ((x - t.xLeft) * k + q) * src->w / (tw * k);
                            LONG sy = ((y - t.yBottom) * k + (k - 1 - r)) * src->h / (th * k);
                            size_t i = size_t(sy) * src->w + sx;
                            if (!src->valid[i]) continue;
                            S = src->px[i] & 0xFFFFFF;
                            if (bc.mapMono) S = (S == (src->one & 0xFFFFFF)) ? bc.fore : bc.back;
                        }
                        uint32_t &d = p[size_t(r) * c.stride + q];
                        d = 0xFF000000u | (Rop3(rop, P, S, d & 0xFFFFFF) & 0xFFFFFF);
                    }
            }
        }
    }
    EndCanvas(c);
}

static RECTL Normalized(POINTL a, POINTL b, LONG extra) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + extra, std::max(a.y, b.y) + extra};
}

// Draws a pointer's masks and colour at (x, y) of a PS.
static void DrawPointerImage(PS &ps, Pointer &ptr, LONG x, LONG y, ULONG fs) {
    Bitmap *mask = GetBitmap(ptr.hbmMask);
    if (!mask || mask->cy < 2) return;
    Bitmap *color = GetBitmap(ptr.hbmColor);
    LONG w = mask->cx, h = mask->cy / 2;
    cairo_surface_flush(mask->surface);
    if (color) cairo_surface_flush(color->surface);
    uint32_t one = mask->palette.size() >= 2 ? mask->palette[1] & 0xFFFFFF : 0xFFFFFF;
    Canvas c;
    if (!BeginCanvas(ps, c)) return;
    const uint8_t *half = PatternBits(PATSYM_HALFTONE);
    for (const auto &r : ps.clipRects) {
        for (LONG j = 0; j < h; j++) {
            LONG wy = y + j;
            if (wy < r.y || wy >= r.y + r.height) continue;
            LONG devRow = c.flip - 1 - (c.oy + wy);
            uint32_t *xorRow = Row(*mask, j), *andRow = Row(*mask, j + h);
            uint32_t *colRow = color && j < color->cy ? Row(*color, j) : nullptr;
            for (LONG i = 0; i < w; i++) {
                LONG wx = x + i;
                if (wx < r.x || wx >= r.x + r.width) continue;
                if ((fs & DP_HALFTONED) && !(half[devRow & 7] & (0x80 >> ((c.ox + wx) & 7)))) continue;
                bool a = (andRow[i] & 0xFFFFFF) == one, xo = (xorRow[i] & 0xFFFFFF) == one;
                if (a && !xo) continue;
                c.ForBlock(c.Pel(wx, wy), [&](uint32_t &d) {
                    uint32_t v;
                    if (a && xo) v = ~d;
                    else if (colRow && i < color->cx) v = colRow[i];
                    else v = xo ? 0xFFFFFF : 0x000000;
                    if (fs & DP_INVERTED) v = ~v;
                    d = 0xFF000000u | (v & 0xFFFFFF);
                });
            }
        }
    }
    EndCanvas(c);
}

BOOL DrawPointerOnSurface(cairo_surface_t *surface, LONG surfaceHeight, LONG x, LONG y, HPOINTER hptr) {
    Guard g(GpiLock());
    Pointer *p = PointerTable().Get(hptr);
    if (!p || !surface) return FALSE;
    PSTarget t{surface, surfaceHeight, {0, 0},
               {0, 0, cairo_image_surface_get_width(surface) / SurfaceScale(surface), surfaceHeight}, 0};
    HPS hps = CreateWindowPS(t);
    PS *ps = GetPS(hps);
    if (ps) DrawPointerImage(*ps, *p, x, y, DP_NORMAL);
    DestroyPS(hps);
    return ps != nullptr;
}

static HBITMAP BitmapFromImage(const pmbmp::Image &img) {
    HBITMAP h = NewBitmap(img.cx, img.cy, img.bitCount, img.palette);
    Bitmap *bm = GetBitmap(h);
    if (!bm) return 0;
    cairo_surface_flush(bm->surface);
    for (LONG y = 0; y < img.cy; y++) {
        uint32_t *r = Row(*bm, y);
        for (LONG x = 0; x < img.cx; x++) r[x] = 0xFF000000u | img.At(x, y);
    }
    cairo_surface_mark_dirty(bm->surface);
    return h;
}

// Turns a parsed file into a pointer: icons and pointers keep their masks, a plain bitmap
// becomes an opaque icon. Nothing is kept when any part cannot be made; *result gets
// BMF_ERROR_HEADER for an image too large for a pointer (a bitmap's mask pair is twice its
// height), BMF_ERROR_MEMORY when a bitmap or the pointer cannot be made.
HPOINTER PointerFromFile(const pmbmp::FileImage &fi, LONG *result) {
    const bool plain = fi.type == "BM";
    const bool wantColor = plain || fi.hasColor;
    LONG maskCy = plain ? fi.bitmap.cy * 2 : fi.bitmap.cy;
    if (!BitmapSizeOk(fi.bitmap.cx, maskCy)) {
        if (result) *result = BMF_ERROR_HEADER;
        return 0;
    }
    auto p = std::make_unique<Pointer>();
    p->fPointer = fi.type == "PT" || fi.type == "CP";
    p->xHot = fi.xHot;
    p->yHot = fi.yHot;
    if (plain) {
        pmbmp::Image mask;
        mask.cx = fi.bitmap.cx;
        mask.cy = maskCy;
        mask.bitCount = 1;
        mask.palette = {0x000000, 0xFFFFFF};
        mask.pixels.assign(size_t(mask.cx) * mask.cy, 0);  // AND 0, XOR 0: the colour shows
        p->hbmMask = BitmapFromImage(mask);
    } else {
        p->hbmMask = BitmapFromImage(fi.bitmap);
    }
    if (p->hbmMask && wantColor) p->hbmColor = BitmapFromImage(plain ? fi.bitmap : fi.color);
    const HBITMAP mask = p->hbmMask, color = p->hbmColor;
    HPOINTER h = mask && (color || !wantColor) ? PointerTable().Add(std::move(p)) : 0;
    if (!h) {
        if (mask) BitmapTable().Remove(mask);
        if (color) BitmapTable().Remove(color);
        if (result) *result = BMF_ERROR_MEMORY;
    }
    return h;
}

HBITMAP BitmapFromFileData(const uint8_t *data, size_t size, LONG *result) {
    pmbmp::FileImage fi;
    pmbmp::Display disp{DisplayWidth(), DisplayHeight(), 16777216};
    LONG rc = pmbmp::Parse(data, size, disp, fi);
    if (result) *result = rc;
    if (rc != BMF_OK) return 0;
    HBITMAP h = BitmapFromImage(fi.hasColor ? fi.color : fi.bitmap);
    if (!h && result) *result = BMF_ERROR_MEMORY;
    return h;
}

HPOINTER PointerFromFileData(const uint8_t *data, size_t size, LONG *result) {
    pmbmp::FileImage fi;
    pmbmp::Display disp{DisplayWidth(), DisplayHeight(), 16777216};
    LONG rc = pmbmp::Parse(data, size, disp, fi);
    if (result) *result = rc;
    if (rc != BMF_OK) return 0;
    return PointerFromFile(fi, result);
}

static bool ReadWholeFile(const char *path, std::vector<uint8_t> &out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
        if (out.size() > (256u << 20)) break;
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

}  // namespace pmgpi

using namespace pmgpi;

extern "C" {

HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2 *hdr, ULONG fl, const BYTE *init,
                        const BITMAPINFO2 *info) {
    Guard g(GpiLock());
    (void)hps;
    InfoView hv = ViewInfo(hdr);
    if (!hv.ok) return 0;
    std::vector<uint32_t> pal;
    InfoView iv = ViewInfo(info);
    if (iv.ok && iv.bitCount == hv.bitCount) pal = TableOf(iv);
    HBITMAP h = NewBitmap(hv.cx, hv.cy, hv.bitCount, pal);
    if (!h) return 0;
    if (fl & CBM_INIT) {
        if (!init || !iv.ok || iv.compression != BCA_UNCOMP ||
            !(iv.bitCount == 1 || iv.bitCount == 4 || iv.bitCount == 8 || iv.bitCount == 24)) {
            BitmapTable().Remove(h);
            return 0;
        }
        DecodeRows(*GetBitmap(h), 0, hv.cy, init, iv.bitCount, TableOf(iv), hv.cx);
    }
    return h;
}

BOOL GpiDeleteBitmap(HBITMAP hbm) {
    Guard g(GpiLock());
    Bitmap *bm = GetBitmap(hbm);
    if (!bm || (bm->selectedIn && GetPS(bm->selectedIn))) return FALSE;
    BitmapTable().Remove(hbm);
    return TRUE;
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 p) {
    Guard g(GpiLock());
    Bitmap *bm = GetBitmap(hbm);
    if (!bm || !p) return FALSE;
    ULONG cbFix = p->cbFix;
    if (cbFix == 12) {
        auto *v1 = reinterpret_cast<PBITMAPINFOHEADER>(p);
        v1->cx = USHORT(bm->cx), v1->cy = USHORT(bm->cy), v1->cPlanes = 1, v1->cBitCount = bm->bitCount;
        return TRUE;
    }
    if (cbFix < 16 || cbFix > sizeof(BITMAPINFOHEADER2)) return FALSE;
    BITMAPINFOHEADER2 h{};
    h.cbFix = cbFix;
    h.cx = ULONG(bm->cx);
    h.cy = ULONG(bm->cy);
    h.cPlanes = 1;
    h.cBitCount = bm->bitCount;
    memcpy(p, &h, cbFix);
    return TRUE;
}

BOOL GpiQueryBitmapParameters(HBITMAP hbm, PBITMAPINFOHEADER p) {
    Guard g(GpiLock());
    Bitmap *bm = GetBitmap(hbm);
    if (!bm || !p) return FALSE;
    p->cbFix = 12;
    p->cx = USHORT(bm->cx);
    p->cy = USHORT(bm->cy);
    p->cPlanes = 1;
    p->cBitCount = bm->bitCount;
    return TRUE;
}

LONG GpiQueryBitmapBits(HPS hps, LONG start, LONG scans, PBYTE buf, PBITMAPINFO2 pbmi) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    Bitmap *bm = ps ? GetBitmap(ps->bitmap) : nullptr;
    InfoView iv = ViewInfo(pbmi);
    if (!bm || !iv.ok || start < 0 || scans < 0) return GPI_ALTERROR;
    USHORT bits = iv.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return GPI_ALTERROR;
    cairo_surface_flush(bm->surface);
    std::vector<uint32_t> pal;
    if (bits <= 8) {
        pal = QueryPalette(*bm, bits);
        BYTE *t = reinterpret_cast<BYTE *>(pbmi) + iv.cbFix;
        for (size_t i = 0; i < pal.size(); i++) {
            BYTE *e = t + i * iv.entry;
            e[0] = BYTE(pal[i]), e[1] = BYTE(pal[i] >> 8), e[2] = BYTE(pal[i] >> 16);
            if (iv.entry == 4) e[3] = 0;
        }
    }
    LONG n = std::max<LONG>(0, std::min(scans, bm->cy - start));
    if (!buf) return n;
    size_t rb = pmbmp::RowBytes(bm->cx, bits);
    for (LONG i = 0; i < n; i++) {
        BYTE *o = buf + size_t(i) * rb;
        memset(o, 0, rb);
        uint32_t *r = Row(*bm, start + i);
        for (LONG x = 0; x < bm->cx; x++) {
            uint32_t c = r[x] & 0xFFFFFF;
            if (bits == 24) {
                o[x * 3] = BYTE(c), o[x * 3 + 1] = BYTE(c >> 8), o[x * 3 + 2] = BYTE(c >> 16);
                continue;
            }
            uint32_t v = uint32_t(pmbmp::NearestIndex(pal, c));
            if (bits == 1) o[x >> 3] |= BYTE((v & 1) << (7 - (x & 7)));
            else if (bits == 4) o[x >> 1] |= BYTE((v & 15) << ((x & 1) ? 0 : 4));
            else o[x] = BYTE(v);
        }
    }
    return n;
}

LONG GpiSetBitmapBits(HPS hps, LONG start, LONG scans, const BYTE *buf, const BITMAPINFO2 *pbmi) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    Bitmap *bm = ps ? GetBitmap(ps->bitmap) : nullptr;
    InfoView iv = ViewInfo(pbmi);
    if (!bm || !iv.ok || !buf || start < 0 || scans < 0 || iv.compression != BCA_UNCOMP) return GPI_ALTERROR;
    USHORT bits = iv.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return GPI_ALTERROR;
    LONG n = std::max<LONG>(0, std::min(scans, bm->cy - start));
    auto pal = TableOf(iv);
    DecodeRows(*bm, start, n, buf, bits, pal, bm->cx);
    if (bits == bm->bitCount && bits <= 8) bm->palette = pal;
    return n;
}

LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG count, const POINTL *aptl, LONG rop, ULONG) {
    Guard g(GpiLock());
    PS *t = GetPS(hpsTarget);
    if (!t || !aptl || count < 2 || count > 4 || rop < 0 || rop > 255) return GPI_ERROR;
    RECTL tr = Normalized(aptl[0], aptl[1], 0);
    SourceImage src;
    bool useSrc = RopUsesSource(rop);
    if (useSrc) {
        PS *s = GetPS(hpsSource);
        if (!s || count < 3) return GPI_ERROR;
        RECTL sr = count == 4 ? Normalized(aptl[2], aptl[3], 0)
                              : RECTL{aptl[2].x, aptl[2].y, aptl[2].x + (tr.xRight - tr.xLeft),
                                      aptl[2].y + (tr.yTop - tr.yBottom)};
        if (!SourceFromPS(*s, sr, src)) return GPI_OK;
    }
    Blit(*t, tr, useSrc ? &src : nullptr, rop, BlitColors{});
    return GPI_OK;
}

LONG GpiWCBitBlt(HPS hpsTarget, HBITMAP hbm, LONG count, const POINTL *aptl, LONG rop, ULONG) {
    Guard g(GpiLock());
    PS *t = GetPS(hpsTarget);
    Bitmap *bm = GetBitmap(hbm);
    if (!t || !bm || !aptl || count < 3 || count > 4 || rop < 0 || rop > 255) return GPI_ERROR;
    RECTL tr = Normalized(aptl[0], aptl[1], 1);  // target corners are both included
    RECTL sr = count == 4 ? Normalized(aptl[2], aptl[3], 0)
                          : RECTL{aptl[2].x, aptl[2].y, aptl[2].x + (tr.xRight - tr.xLeft),
                                  aptl[2].y + (tr.yTop - tr.yBottom)};
    SourceImage src;
    if (!SourceFromBitmap(*bm, sr, src)) return GPI_OK;
    Blit(*t, tr, &src, rop, BlitColors{});
    return GPI_OK;
}

BOOL WinDrawBitmap(HPS hps, HBITMAP hbm, const RECTL *prclSrc, const POINTL *pptlDst, LONG clrFore,
                   LONG clrBack, ULONG fl) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    Bitmap *bm = GetBitmap(hbm);
    if (!ps || !bm || !pptlDst) return FALSE;
    RECTL sr = prclSrc ? *prclSrc : RECTL{0, 0, bm->cx, bm->cy};
    RECTL tr;
    if (fl & DBM_STRETCH) tr = *reinterpret_cast<const RECTL *>(pptlDst);
    else tr = {pptlDst->x, pptlDst->y, pptlDst->x + (sr.xRight - sr.xLeft), pptlDst->y + (sr.yTop - sr.yBottom)};
    SourceImage src;
    if (!SourceFromBitmap(*bm, sr, src)) return TRUE;
    BlitColors bc;
    if (bm->bitCount == 1) {
        if (fl & DBM_IMAGEATTRS) clrFore = ps->a.color, clrBack = ps->a.backColor;
        if (!ValidColor(*ps, clrFore) || !ValidColor(*ps, clrBack)) return FALSE;
        bc.mapMono = true;
        bc.fore = ResolveColor(*ps, clrFore, true);
        bc.back = ResolveColor(*ps, clrBack, false);
    }
    bc.halftoneOnly = (fl & DBM_HALFTONE) != 0;
    Blit(*ps, tr, &src, (fl & DBM_INVERT) ? ROP_NOTSRCCOPY : ROP_SRCCOPY, bc);
    return TRUE;
}

// ---- Pointers ---------------------------------------------------------------------------

static HBITMAP CopyBitmap(HBITMAP h) {
    Bitmap *bm = GetBitmap(h);
    if (!bm) return 0;
    HBITMAP c = NewBitmap(bm->cx, bm->cy, bm->bitCount, bm->palette);
    Bitmap *cb = GetBitmap(c);
    if (!cb) return 0;
    cairo_surface_flush(bm->surface);
    cairo_surface_flush(cb->surface);
    for (LONG y = 0; y < bm->cy; y++) memcpy(Row(*cb, y), Row(*bm, y), size_t(bm->cx) * 4);
    cairo_surface_mark_dirty(cb->surface);
    return c;
}

HPOINTER WinCreatePointerIndirect(HWND, const POINTERINFO *pi) {
    Guard g(GpiLock());
    if (!pi) return 0;
    Bitmap *mask = GetBitmap(pi->hbmPointer);
    if (!mask || mask->cy < 2 || mask->cy % 2) return 0;
    if (pi->hbmColor) {
        Bitmap *col = GetBitmap(pi->hbmColor);
        if (!col || col->cx != mask->cx || col->cy * 2 != mask->cy) return 0;
    }
    auto p = std::make_unique<Pointer>();
    p->fPointer = pi->fPointer;
    p->xHot = pi->xHotspot;
    p->yHot = pi->yHotspot;
    p->hbmMask = CopyBitmap(pi->hbmPointer);
    p->hbmColor = pi->hbmColor ? CopyBitmap(pi->hbmColor) : 0;
    return PointerTable().Add(std::move(p));
}

BOOL WinQueryPointerInfo(HPOINTER hptr, PPOINTERINFO pi) {
    Guard g(GpiLock());
    Pointer *p = PointerTable().Get(hptr);
    if (!p || !pi) return FALSE;
    *pi = POINTERINFO{p->fPointer, p->xHot, p->yHot, p->hbmMask, p->hbmColor, 0, 0};
    return TRUE;
}

BOOL WinDestroyPointer(HPOINTER hptr) {
    Guard g(GpiLock());
    Pointer *p = PointerTable().Get(hptr);
    if (!p) return FALSE;
    BitmapTable().Remove(p->hbmMask);
    if (p->hbmColor) BitmapTable().Remove(p->hbmColor);
    PointerTable().Remove(hptr);
    return TRUE;
}

BOOL WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG fs) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    Pointer *p = PointerTable().Get(hptr);
    if (!ps || !p) return FALSE;
    DrawPointerImage(*ps, *p, x, y, fs);
    return TRUE;
}

// ---- Bitmap files -----------------------------------------------------------------------

HBITMAP PmReadBitmapFile(HPS, PCSZ path, PLONG plResult) {
    std::vector<uint8_t> data;
    if (!path || !ReadWholeFile(path, data)) {
        if (plResult) *plResult = BMF_ERROR_OPEN;
        return 0;
    }
    Guard g(GpiLock());
    return BitmapFromFileData(data.data(), data.size(), plResult);
}

HPOINTER PmReadPointerFile(PCSZ path, PLONG plResult) {
    std::vector<uint8_t> data;
    if (!path || !ReadWholeFile(path, data)) {
        if (plResult) *plResult = BMF_ERROR_OPEN;
        return 0;
    }
    Guard g(GpiLock());
    return PointerFromFileData(data.data(), data.size(), plResult);
}

LONG PmWriteBitmapFile(HBITMAP hbm, PCSZ path, ULONG version) {
    std::vector<uint8_t> bytes;
    {
        Guard g(GpiLock());
        Bitmap *bm = GetBitmap(hbm);
        if (!bm || !path || (version != 1 && version != 2)) return BMF_ERROR_HEADER;
        if (version == 1 && (bm->cx > 0xFFFF || bm->cy > 0xFFFF)) return BMF_ERROR_HEADER;
        cairo_surface_flush(bm->surface);
        pmbmp::Image img;
        img.cx = bm->cx;
        img.cy = bm->cy;
        img.bitCount = bm->bitCount;
        img.palette = bm->bitCount <= 8 ? QueryPalette(*bm, bm->bitCount) : std::vector<uint32_t>{};
        img.pixels.resize(size_t(bm->cx) * bm->cy);
        for (LONG y = 0; y < bm->cy; y++) {
            uint32_t *r = Row(*bm, y);
            for (LONG x = 0; x < bm->cx; x++) img.pixels[size_t(y) * bm->cx + x] = r[x] & 0xFFFFFF;
        }
        bytes = pmbmp::WriteBitmap(img, int(version));
    }
    FILE *f = fopen(path, "wb");
    if (!f) return BMF_ERROR_OPEN;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok &= fclose(f) == 0;
    return ok ? BMF_OK : BMF_ERROR_OPEN;
}

}  // extern "C"

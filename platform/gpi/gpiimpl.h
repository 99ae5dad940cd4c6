// GPI's internal state: generation-counted handle tables for presentation spaces, device
// contexts, bitmaps, regions and pointers, the PS record with its attributes, and the raster
// helpers every drawing call shares. One lock (GpiLock) guards all of it.
#ifndef PLATFORM_GPI_GPIIMPL_H
#define PLATFORM_GPI_GPIIMPL_H

#include <pm/gpi.h>

#include <cairo.h>
#include <hb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gpiint.h"

namespace pmprint {
struct PrinterDC;
}

namespace pmgpi {

std::recursive_mutex &GpiLock();
using Guard = std::lock_guard<std::recursive_mutex>;

// ---- Handles: tag (4 bits) | generation (12 bits) | slot (16 bits); 0 is never valid. -------

enum HandleTag : ULONG { TagPS = 1, TagDC = 2, TagBitmap = 3, TagRegion = 4, TagPointer = 5 };

template <class T, HandleTag Tag>
class HandleTable {
public:
    HandleTable() { slots_.emplace_back(); }  // slot 0 is never used
    ULONG Add(std::unique_ptr<T> obj) {
        size_t i = 1;
        while (i < slots_.size() && slots_[i].obj) i++;
        if (i >= 0xFFFF) return 0;
        if (i == slots_.size()) slots_.emplace_back();
        Slot &s = slots_[i];
        s.gen = (s.gen + 1) & 0xFFF;
        if (s.gen == 0) s.gen = 1;
        s.obj = std::move(obj);
        return (ULONG(Tag) << 28) | (ULONG(s.gen) << 16) | ULONG(i);
    }
    T *Get(ULONG h) const {
        if ((h >> 28) != ULONG(Tag)) return nullptr;
        size_t i = h & 0xFFFF;
        ULONG gen = (h >> 16) & 0xFFF;
        if (i == 0 || i >= slots_.size() || slots_[i].gen != gen) return nullptr;
        return slots_[i].obj.get();
    }
    std::unique_ptr<T> Remove(ULONG h) {
        if (!Get(h)) return nullptr;
        return std::move(slots_[h & 0xFFFF].obj);
    }
    template <class F>
    void ForEach(F f) {
        for (size_t i = 1; i < slots_.size(); i++)
            if (slots_[i].obj) f(ULONG((ULONG(Tag) << 28) | (ULONG(slots_[i].gen) << 16) | i), *slots_[i].obj);
    }

private:
    struct Slot {
        ULONG gen = 0;
        std::unique_ptr<T> obj;
    };
    std::vector<Slot> slots_;
};

// ---- Objects ----------------------------------------------------------------------------

struct Bitmap {
    cairo_surface_t *surface = nullptr;  // ARGB32, opaque
    LONG cx = 0, cy = 0;
    USHORT bitCount = 24;                 // the format it was made in (1, 4, 8, 24)
    std::vector<uint32_t> palette;        // 0xRRGGBB entries for bit counts up to 8
    HPS selectedIn = 0;
    ~Bitmap();
};

struct Region {
    cairo_region_t *rgn = nullptr;  // window coordinates, y up (rectangle y = bottom)
    Region();
    explicit Region(cairo_region_t *r) : rgn(r) {}
    ~Region();
};

struct Pointer {
    BOOL fPointer = TRUE;
    LONG xHot = 0, yHot = 0;
    HBITMAP hbmMask = 0;  // 1 bpp, twice the height: XOR mask in the lower half, AND in the upper
    HBITMAP hbmColor = 0; // 0 for monochrome
};

struct Font;

// A logical font of a PS (GpiCreateLogFont): resolved to a Font when text is drawn, since the
// character box sizes outline fonts at that time.
struct LogFont {
    std::string face;
    bool bold = false, italic = false, underscore = false, strikeout = false;
    bool outline = false;  // sized by the character box
    double pixelSize = 0;  // for the others
    USHORT codePage = 0;
    bool matched = true;
};

struct DC {
    LONG type = OD_MEMORY;
    bool screen = false;  // the shared screen DC (window PSs)
    HPS ps = 0;           // associated PS
    pmprint::PrinterDC *printer = nullptr;  // a queued printer DC (platform/print)
};


struct Attrs {
    LONG color = CLR_DEFAULT;
    LONG backColor = CLR_DEFAULT;
    LONG mix = FM_DEFAULT;
    LONG backMix = BM_DEFAULT;
    LONG pattern = PATSYM_DEFAULT;
    LONG lineType = LINETYPE_DEFAULT;
    LONG lineWidth = LINEWIDTH_NORMAL;
    LONG lcid = LCID_DEFAULT;
    SIZEF charBox{0, 0};   // 0: the default font's size
    USHORT codePage = 0;   // 0: the process code page
    POINTL pos{0, 0};
};

struct Figure {
    std::vector<POINTL> pts;
};

struct PS {
    HDC hdc = 0;
    bool isWindow = false;
    PSTarget target{};
    bool hasTarget = false;
    // Window PSs hold a reference to the window's pixels: resizing the window replaces its
    // surface, and a PS got before that must still draw into live memory (the old surface).
    cairo_surface_t *heldSurface = nullptr;
    HBITMAP bitmap = 0;
    ULONG options = PU_PELS;

    Attrs a;
    std::vector<Attrs> saved;

    // Colour: lcMode LCOLF_DEFAULT / LCOLF_INDRGB (a loaded table) / LCOLF_RGB.
    LONG lcMode = LCOLF_DEFAULT;
    std::map<LONG, uint32_t> table;  // index -> 0xRRGGBB for non-default entries

    std::map<LONG, LogFont> fonts;
    std::shared_ptr<Font> defaultFont;

    HRGN clipRegion = 0;
    cairo_region_t *clipPath = nullptr;     // window coordinates
    cairo_region_t *effClip = nullptr;      // cached effective clip, window coordinates
    std::vector<cairo_rectangle_int_t> clipRects;

    // Areas and paths.
    bool inArea = false, inPath = false;
    ULONG areaOpts = 0;
    std::vector<Figure> figures;   // figures of the area or path being recorded
    std::vector<Figure> path;      // the finished path
    bool pathReady = false;

    // Line continuation: the pel the previous line ended on, and the figure's first pel.
    bool lineJoin = false;
    POINTL lastPel{0, 0};
    bool figStartDrawn = false;
    POINTL figStart{0, 0};
    LONG styleStep = 0;

    ~PS();
};

HandleTable<PS, TagPS> &PSTable();
HandleTable<DC, TagDC> &DCTable();
HandleTable<Bitmap, TagBitmap> &BitmapTable();
HandleTable<Region, TagRegion> &RegionTable();
HandleTable<Pointer, TagPointer> &PointerTable();

PS *GetPS(HPS hps);
Bitmap *GetBitmap(HBITMAP hbm);
// The printer of the DC a PS is associated with; null for other PSs.
pmprint::PrinterDC *PrinterOf(const PS &ps);

// ---- Colour -------------------------------------------------------------------------------

// 0xRRGGBB of a colour value in the PS (index or RGB mode); fg selects what CLR_DEFAULT means.
uint32_t ResolveColor(const PS &ps, LONG color, bool fg);
bool ValidColor(const PS &ps, LONG color);
uint32_t DefaultIndexColor(LONG index);  // the default table; 0xFFFFFFFF when not in it
void ResetClipCache(PS &ps);

// ---- Raster -------------------------------------------------------------------------------

// The pixels a PS draws on, and the transformation from window to device coordinates.
// A window's surface on a display of more than 96 dpi holds scale x scale device pels for every
// pel of the window: what GPI draws pel by pel fills the whole block, text and stretched bitmaps
// are drawn at the device's resolution. Bitmaps and printer pages have a scale of 1.
struct Canvas {
    uint32_t *data = nullptr;
    int stride = 0;  // in device pels
    int width = 0, height = 0;  // of the surface, in pels
    LONG scale = 1;             // device pels per pel, each way
    LONG flip = 0;              // the height y is flipped against (the PSTarget's)
    cairo_surface_t *surface = nullptr;
    LONG ox = 0, oy = 0;  // window origin in surface coordinates (y up)
    uint32_t *Pel(LONG x, LONG y) const {  // window coordinates, no checks; the block's top left
        return data + size_t(flip - 1 - (oy + y)) * scale * stride + (ox + x) * scale;
    }
    // Calls f on every device pel of the block p (from Pel) is the top left of.
    template <class F> void ForBlock(uint32_t *p, F &&f) const {
        for (LONG r = 0; r < scale; r++)
            for (LONG k = 0; k < scale; k++) f(p[size_t(r) * stride + k]);
    }
};

// Flushes cairo and gives the canvas; false when the PS has nothing to draw on.
bool BeginCanvas(PS &ps, Canvas &c);
void EndCanvas(Canvas &c);
cairo_surface_t *PSSurface(const PS &ps, LONG *height, POINTL *origin);

// A set of horizontal spans in window coordinates; x1 inclusive.
struct Span {
    LONG y, x0, x1;
};

struct PaintStyle {
    uint32_t fg = 0, bg = 0xFFFFFF;
    LONG mix = FM_OVERPAINT, backMix = BM_LEAVEALONE;
    const uint8_t *pattern = nullptr;  // 8 rows of 8 bits; null: solid
};

uint32_t ApplyMix(LONG mix, uint32_t dst, uint32_t src);
const uint8_t *PatternBits(LONG pattern);  // null for solid
PaintStyle AreaPaint(const PS &ps);
PaintStyle LinePaint(const PS &ps);
// Paints spans through the PS's clip.
void PaintSpans(PS &ps, const std::vector<Span> &spans, const PaintStyle &paint);
// Spans of a polygon set (alternate or winding) including its boundary pels.
std::vector<Span> FigureSpans(const std::vector<Figure> &figs, bool winding);
// Pels of a line (both ends), in order.
void LinePels(POINTL a, POINTL b, std::vector<POINTL> &out);
// Spans of a (rounded) box, filled or outline only.
std::vector<Span> BoxSpans(POINTL a, POINTL b, LONG hround, LONG vround, bool outline);
// Region from spans; spans from a region.
cairo_region_t *RegionFromSpans(const std::vector<Span> &spans);
std::vector<Span> SpansFromRegion(const cairo_region_t *rgn);

// ---- Fonts ----------------------------------------------------------------------------

struct Font {
    std::string pmFace;      // the name asked for ("Helv")
    std::string family;      // the fontconfig family it resolved to
    double pixelSize = 0;
    bool bold = false, italic = false, underscore = false, strikeout = false, outline = false;
    bool matched = true;     // the face asked for exists (else a default face stands in)
    cairo_font_face_t *face = nullptr;
    cairo_scaled_font_t *scaled = nullptr;
    LONG ascent = 0, descent = 0, maxAdvance = 0, aveWidth = 0, xHeight = 0;
    LONG ulPos = 1, ulSize = 1;
    // Per code page: glyph and advance of every byte.
    struct Glyphs {
        USHORT cp = 0;
        unsigned long index[256];
        LONG advance[256];
    };
    std::vector<std::unique_ptr<Glyphs>> glyphs;
    // Code page 1208: the glyph of each character met so far, in this font or, where it has
    // none, in the face fontconfig offers for that character (the fallbacks, kept by file).
    struct Wide {
        unsigned long index = 0;
        LONG advance = 0;
        cairo_scaled_font_t *scaled = nullptr;
    };
    std::unordered_map<uint32_t, Wide> wide;
    std::map<std::string, cairo_scaled_font_t *> fallbacks;
    // The shaper's view of this font and of its fallbacks, made when text first needs shaping.
    std::map<cairo_scaled_font_t *, hb_font_t *> shapers;
    ~Font();
};

// A font for a face, size (pixels, em) and style; cached for the life of the process.
std::shared_ptr<Font> OpenFont(const std::string &pmFace, double pixelSize, bool bold, bool italic,
                               bool underscore = false, bool strikeout = false);
std::shared_ptr<Font> DefaultFont();
std::shared_ptr<Font> FontFromNameSize(const FontNameSize &fns);
// The font a PS draws text in now, and the code page of its text bytes.
std::shared_ptr<Font> CurrentFont(PS &ps);
USHORT TextCp(const PS &ps);
const Font::Glyphs &GlyphsFor(Font &f, USHORT cp);
// What drawing a text takes, one entry per byte: the glyph of the character that starts at the
// byte (in code page 1208 a character of several bytes has its glyph on its first byte; its
// other bytes are blank and advance nothing). Blank entries (spaces) draw no glyph. start marks
// the first byte of a character (of a cluster, in shaped text); on it, LayOutText sets x, where
// the character is drawn from the text's start, and rtl for a character of a right-to-left run.
struct CharGlyph {
    unsigned long index = 0;
    LONG advance = 0;
    cairo_scaled_font_t *scaled = nullptr;
    bool blank = true;
    bool start = false;
    bool rtl = false;
    LONG x = 0;
};
void TextGlyphs(Font &f, USHORT cp, const unsigned char *s, LONG n, std::vector<CharGlyph> &out);
// The glyph of a character in code page 1208: in the font, else in the face fontconfig offers.
const Font::Wide &WideGlyph(Font &f, uint32_t u);
void ReleaseShapers(Font &f);

// A text laid out for drawing. chars: per byte in the text's order, what it advances (a cluster's
// whole width on its first byte). glyphs: what is drawn, in the order seen, at x from the text's
// start and y below the baseline. Text that holds no character that needs shaping or a
// right-to-left order is drawn one character after another, each with its own glyph; text that
// does is shaped by cluster and put in visual order (TextLayout.shaped).
struct PlacedGlyph {
    unsigned long index = 0;
    double x = 0, y = 0;
    cairo_scaled_font_t *scaled = nullptr;
};
struct TextLayout {
    std::vector<CharGlyph> chars;
    std::vector<PlacedGlyph> glyphs;
    LONG width = 0;
    bool shaped = false;
};
void LayOutText(Font &f, USHORT cp, const unsigned char *s, LONG n, TextLayout &out);
LONG DisplayDpi();
LONG DisplayWidth();
LONG DisplayHeight();
void FillMetrics(const Font &f, USHORT cp, FONTMETRICS &fm);
// Unicode code point of a byte in a code page.
uint32_t CodePointOf(USHORT cp, unsigned char byte);

// Draws bytes at (x, baseline) in window coordinates with the PS's font and colours; returns the
// advance. Underscore and strikeout of the font are drawn too.
LONG DrawTextRun(PS &ps, Font &f, LONG x, LONG y, const unsigned char *s, LONG n, uint32_t fg,
                 uint32_t bg, LONG mix, LONG backMix, bool halftone, LONG mnemonicAt);
LONG TextWidth(PS &ps, Font &f, const unsigned char *s, LONG n);

// ---- Bitmaps -------------------------------------------------------------------------------

// Creates a bitmap object from decoded ARGB rows (top row first in the surface).
HBITMAP NewBitmap(LONG cx, LONG cy, USHORT bitCount, const std::vector<uint32_t> &palette);
// Decodes packed rows (bottom row first, 32-bit padded) of bitCount bits into the bitmap's rows
// [start, start + n). palette holds 0xRRGGBB.
void DecodeRows(Bitmap &bm, LONG start, LONG n, const BYTE *bits, USHORT bitCount,
                const std::vector<uint32_t> &palette, LONG srcWidth);
LONG RowBytes(LONG cx, USHORT bitCount);
// Bitmaps and pointers from the bytes of an OS/2 bitmap file (resources, files); *result gets
// BMF_OK or the reason for refusing.
HBITMAP BitmapFromFileData(const uint8_t *data, size_t size, LONG *result);
HPOINTER PointerFromFileData(const uint8_t *data, size_t size, LONG *result);

}  // namespace pmgpi

#endif

// Presentation spaces and device contexts: creation for windows (the window system's contract)
// and memory devices, bitmap selection, attribute save and restore, colour tables and the
// system colours, mixes, patterns, line attributes, and the clip and region calls.
#include "gpiimpl.h"
#include "../print/printint.h"

#include <algorithm>
#include <climits>

namespace pmgpi {

// Built on first use, so code that runs during static initialisation can take it too. It is
// recursive: a thread that already holds it may call another entry point that takes it without
// blocking itself.
std::recursive_mutex &GpiLock() {
    static std::recursive_mutex m;
    return m;
}

// The tables are function statics like the lock, one for each kind of object, and HPS, HBITMAP,
// HRGN and the like are keys into them. Objects point at each other by handle, not by address, so
// a link to something already removed shows up as a failed Get.
HandleTable<PS, TagPS> &PSTable() {
    static HandleTable<PS, TagPS> t;
    return t;
}
HandleTable<DC, TagDC> &DCTable() {
    static HandleTable<DC, TagDC> t;
    return t;
}
HandleTable<Bitmap, TagBitmap> &BitmapTable() {
    static HandleTable<Bitmap, TagBitmap> t;
    return t;
}
HandleTable<Region, TagRegion> &RegionTable() {
    static HandleTable<Region, TagRegion> t;
    return t;
}
HandleTable<Pointer, TagPointer> &PointerTable() {
    static HandleTable<Pointer, TagPointer> t;
    return t;
}

// The pointer is borrowed from the table and ends when the handle is removed, so hold GpiLock from
// the lookup until the last use.
PS *GetPS(HPS hps) { return PSTable().Get(hps); }
Bitmap *GetBitmap(HBITMAP hbm) { return BitmapTable().Get(hbm); }
// Null for a PS without a device and for one whose DC handle no longer resolves, as well as for a
// DC that has no printer.
pmprint::PrinterDC *PrinterOf(const PS &ps) {
    DC *dc = ps.hdc ? DCTable().Get(ps.hdc) : nullptr;
    return dc ? dc->printer : nullptr;
}

Bitmap::~Bitmap() {
    if (surface) cairo_surface_destroy(surface);
}
// A Region has a cairo region from the start, here an empty one. GpiCreateRegion hands over a
// region it built instead, and the destructor frees whichever is held at the end.
Region::Region() : rgn(cairo_region_create()) {}
Region::~Region() {
    if (rgn) cairo_region_destroy(rgn);
}
// heldSurface is the reference CreateWindowPS took, so a window's pixels outlive the window
// system's own reference while the PS exists. The surface of a selected bitmap is merely borrowed
// and is not released here.
PS::~PS() {
    if (heldSurface) cairo_surface_destroy(heldSurface);
    if (clipPath) cairo_region_destroy(clipPath);
    if (effClip) cairo_region_destroy(effClip);
}

// ---- Display ------------------------------------------------------------------------------

namespace {
// g_scale and g_dpi belong together after SetDisplayResolution: device pels per pel, and the dpi
// that remains for fonts once that scale is taken out.
LONG g_dispW = 1024, g_dispH = 768, g_dpi = 96, g_scale = 1;

// One DC stands for the screen and all window PSs share it. It is made at the first request, and
// made anew if its handle should no longer resolve. Both callers hold GpiLock, which protects the
// static handle.
HDC ScreenDC() {
    static HDC hdc = 0;
    if (!DCTable().Get(hdc)) {
        auto dc = std::make_unique<DC>();
        dc->type = OD_DIRECT;
        dc->screen = true;
        hdc = DCTable().Add(std::move(dc));
    }
    return hdc;
}
}  // namespace

// A value of zero or less leaves that setting as it was, so a caller can change one of the three
// alone.
void SetDisplayInfo(LONG width, LONG height, LONG dpi) {
    Guard g(GpiLock());
    if (width > 0) g_dispW = width;
    if (height > 0) g_dispH = height;
    if (dpi > 0) g_dpi = dpi;
}
LONG DisplayDpi() { return g_dpi; }

// The remaining dpi is rounded to the nearest whole number by adding half the scale first. 240 dpi
// gives scale 2 and (240 + 1) / 2 = 120; 290 dpi gives scale 3 and (290 + 1) / 3 = 97, where plain
// division would give 96. A dpi of zero or less counts as 96.
void ScaleForResolution(LONG dpi, LONG *scale, LONG *fontDpi) {
    if (dpi <= 0) dpi = 96;
    LONG s = std::max<LONG>(1, dpi / 96);
    if (scale) *scale = s;
    if (fontDpi) *fontDpi = (dpi + s / 2) / s;
}

// Both values change under one hold of the lock, so a thread that reads them under the lock can't
// pair the new scale with the old font dpi.
void SetDisplayResolution(LONG dpi) {
    LONG s = 1, font = 96;
    ScaleForResolution(dpi, &s, &font);
    Guard g(GpiLock());
    g_scale = s;
    g_dpi = font;
}
LONG DisplayScale() {
    Guard g(GpiLock());
    return g_scale;
}
// Reads the horizontal scale alone and rounds it to a whole number, at least 1. A null surface
// gives 1, and so does an image whose device scale was never set.
LONG SurfaceScale(cairo_surface_t *s) {
    double sx = 1, sy = 1;
    if (s) cairo_surface_get_device_scale(s, &sx, &sy);
    return std::max<LONG>(1, LONG(sx + 0.5));
}
LONG DisplayWidth() { return g_dispW; }
LONG DisplayHeight() { return g_dispH; }

// ---- System colours -------------------------------------------------------------------------

namespace {
// A plain grey desktop look: pale grey dialogs and buttons, dark blue active titles.
uint32_t g_sysColors[SYSCLR_CSYSCOLORS] = {
    /* -50 SHADOWHILITEBGND */ 0x808080, /* -49 SHADOWHILITEFGND */ 0xFFFFFF,
    /* -48 SHADOWTEXT */ 0x808080,       /* -47 ENTRYFIELD */ 0xFFFFFF,
    /* -46 MENUDISABLEDTEXT */ 0x808080, /* -45 MENUHILITE */ 0xFFFFFF,
    /* -44 MENUHILITEBGND */ 0x000080,   /* -43 PAGEBACKGROUND */ 0xFFFFFF,
    /* -42 FIELDBACKGROUND */ 0xFFFFFF,  /* -41 BUTTONLIGHT */ 0xFFFFFF,
    /* -40 BUTTONMIDDLE */ 0xCCCCCC,     /* -39 BUTTONDARK */ 0x808080,
    /* -38 BUTTONDEFAULT */ 0x000000,    /* -37 TITLEBOTTOM */ 0x808080,
    /* -36 SHADOW */ 0x808080,           /* -35 ICONTEXT */ 0xFFFFFF,
    /* -34 DIALOGBACKGROUND */ 0xCCCCCC, /* -33 HILITEFOREGROUND */ 0xFFFFFF,
    /* -32 HILITEBACKGROUND */ 0x000080, /* -31 INACTIVETITLETEXTBGND */ 0xCCCCCC,
    /* -30 ACTIVETITLETEXTBGND */ 0x000080, /* -29 INACTIVETITLETEXT */ 0x808080,
    /* -28 ACTIVETITLETEXT */ 0xFFFFFF,  /* -27 OUTPUTTEXT */ 0x000000,
    /* -26 WINDOWSTATICTEXT */ 0x000080, /* -25 SCROLLBAR */ 0xDDDDDD,
    /* -24 BACKGROUND */ 0x408080,       /* -23 ACTIVETITLE */ 0x000080,
    /* -22 INACTIVETITLE */ 0xCCCCCC,    /* -21 MENU */ 0xCCCCCC,
    /* -20 WINDOW */ 0xFFFFFF,           /* -19 WINDOWFRAME */ 0x000000,
    /* -18 MENUTEXT */ 0x000000,         /* -17 WINDOWTEXT */ 0x000000,
    /* -16 TITLETEXT */ 0xFFFFFF,        /* -15 ACTIVEBORDER */ 0xCCCCCC,
    /* -14 INACTIVEBORDER */ 0xCCCCCC,   /* -13 APPWORKSPACE */ 0xFFFFE0,
    /* -12 HELPBACKGROUND */ 0xFFFFFF,   /* -11 HELPTEXT */ 0x000080,
    /* -10 HELPHILITE */ 0x008080,
};
// The accepted range is also the bounds check for g_sysColors: the callers subtract
// SYSCLR_SHADOWHILITEBGND, so -50 reads element 0 and -10 reads element 40.
bool IsSysColor(LONG c) { return c >= SYSCLR_SHADOWHILITEBGND && c <= SYSCLR_HELPHILITE; }
}  // namespace

// The error value -1 can't be mistaken for a colour, since the table holds nothing above 0xFFFFFF.
LONG QuerySysColorRGB(LONG sysclr) {
    Guard g(GpiLock());
    if (!IsSysColor(sysclr)) return -1;
    return LONG(g_sysColors[sysclr - SYSCLR_SHADOWHILITEBGND]);
}

// A PS stores the SYSCLR_* index rather than its RGB value, so a change here shows in whatever is
// resolved afterwards, while pixels already drawn keep their colour.
BOOL SetSysColorRGB(LONG sysclr, LONG rgb) {
    Guard g(GpiLock());
    if (!IsSysColor(sysclr) || rgb < 0 || rgb > 0xFFFFFF) return FALSE;
    g_sysColors[sysclr - SYSCLR_SHADOWHILITEBGND] = uint32_t(rgb);
    return TRUE;
}

// ---- Colour -------------------------------------------------------------------------------

uint32_t DefaultIndexColor(LONG index) {
    static const uint32_t table[16] = {
        0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
        0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC,
    };
    // Indices 0 to 15 have a colour without any table loaded: 0 is white, 1 is blue (0x0000FF), 7
    // is black.
    if (index >= 0 && index < 16) return table[index];
    // All bits set means no such index. It lies outside the 24-bit colours, so it can't clash with
    // a real one; callers must test for it before using the result as a colour.
    return 0xFFFFFFFFu;
}

// These values mean the same in index mode and RGB mode and never go through the PS's own table,
// apart from CLR_DEFAULT, which ResolveColor may turn into a table index.
static bool SpecialColor(LONG c) {
    return c == CLR_DEFAULT || c == CLR_WHITE || c == CLR_BLACK || c == CLR_TRUE || c == CLR_FALSE ||
           IsSysColor(c);
}

// The special values come first because the RGB range check would refuse the negative ones. In RGB
// mode a number is the colour itself; otherwise it must be a loaded entry or one of the 16
// defaults, so 20 is refused until a table defines it.
bool ValidColor(const PS &ps, LONG c) {
    if (SpecialColor(c)) return true;
    if (ps.lcMode == LCOLF_RGB) return c >= 0 && c <= 0xFFFFFF;
    if (ps.table.count(c)) return true;
    return DefaultIndexColor(c) != 0xFFFFFFFFu;
}

// Turns a colour attribute into 0xRRGGBB at the time of use. fg matters just for CLR_DEFAULT,
// which is one colour for foregrounds and the opposite one for backgrounds. Call it under GpiLock,
// since it reads the shared system colours.
uint32_t ResolveColor(const PS &ps, LONG c, bool fg) {
    switch (c) {
    case CLR_WHITE:
    case CLR_TRUE:
        return 0xFFFFFF;
    case CLR_BLACK:
    case CLR_FALSE:
        return 0x000000;
    case CLR_DEFAULT:
        if (ps.lcMode == LCOLF_RGB) return fg ? 0x000000 : 0xFFFFFF;
        // Goes one level deep: both replacements are ordinary indices. They pass through ps.table,
        // so a program that loads its own entry for CLR_NEUTRAL or CLR_BACKGROUND changes the
        // default colours as well.
        return ResolveColor(ps, fg ? CLR_NEUTRAL : CLR_BACKGROUND, fg);
    default:
        break;
    }
    if (IsSysColor(c)) return g_sysColors[c - SYSCLR_SHADOWHILITEBGND];
    // A colour set in index mode is read as RGB once the mode has changed: index 7, black before,
    // is now 0x000007.
    if (ps.lcMode == LCOLF_RGB) return uint32_t(c) & 0xFFFFFF;
    auto it = ps.table.find(c);
    if (it != ps.table.end()) return it->second;
    uint32_t d = DefaultIndexColor(c);
    // An index can be valid when it is set and lose its table entry later, because clearing the
    // table leaves the PS's attributes alone. Such a colour draws black.
    return d == 0xFFFFFFFFu ? 0x000000 : d;
}

}  // namespace pmgpi

using namespace pmgpi;

extern "C" {

// Loads or resets the PS's colour table. Both indexed formats end in mode LCOLF_INDRGB, since the
// table is kept as index and colour pairs whichever way it was passed. The values are checked in a
// pass of their own before the first is stored, so a bad one can't leave half a list in the table.
BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                            const LONG *alTable) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || lCount < 0 || (lCount > 0 && !alTable)) return FALSE;
    if (flOptions & LCOL_RESET) {
        ps->table.clear();
        ps->lcMode = LCOLF_DEFAULT;
    }
    switch (lFormat) {
    case LCOLF_DEFAULT:
        if (!(flOptions & LCOL_RESET)) {
            ps->table.clear();
            ps->lcMode = LCOLF_DEFAULT;
        }
        return TRUE;
    case LCOLF_RGB:
        ps->table.clear();
        ps->lcMode = LCOLF_RGB;
        return TRUE;
    case LCOLF_CONSECRGB:
        if (lStart < 0) return FALSE;
        for (LONG i = 0; i < lCount; i++)
            if (alTable[i] < 0 || alTable[i] > 0xFFFFFF) return FALSE;
        if (ps->lcMode == LCOLF_RGB) ps->table.clear();
        // Entries are added to those already loaded and replace equal indices: lStart 16 with two
        // colours sets 16 and 17 and leaves an earlier entry 20 in place.
        for (LONG i = 0; i < lCount; i++) ps->table[lStart + i] = uint32_t(alTable[i]);
        ps->lcMode = LCOLF_INDRGB;
        return TRUE;
    case LCOLF_INDRGB:
        // The array holds index, colour, index, colour, and lCount counts its elements, not the
        // pairs: {20, 0xFF0000, 21, 0x00FF00} has lCount 4 and sets two entries. An odd count
        // would leave an index without a colour.
        if (lCount % 2) return FALSE;
        for (LONG i = 0; i < lCount; i += 2)
            if (alTable[i] < 0 || alTable[i + 1] < 0 || alTable[i + 1] > 0xFFFFFF) return FALSE;
        if (ps->lcMode == LCOLF_RGB) ps->table.clear();
        for (LONG i = 0; i < lCount; i += 2) ps->table[alTable[i]] = uint32_t(alTable[i + 1]);
        ps->lcMode = LCOLF_INDRGB;
        return TRUE;
    default:
        return FALSE;
    }
}

// Finds the index whose colour is nearest to rgb. In RGB mode a colour is its own index and no
// search is needed.
LONG GpiQueryColorIndex(HPS hps, ULONG, LONG rgb) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || rgb < 0 || rgb > 0xFFFFFF) return GPI_ALTERROR;
    if (ps->lcMode == LCOLF_RGB) return rgb;
    // The squared distance over red, green and blue, at most 3 * 255 * 255 = 195075, which fits a
    // 32-bit long.
    auto dist = [](uint32_t a, uint32_t b) {
        long dr = long((a >> 16) & 255) - long((b >> 16) & 255);
        long dg = long((a >> 8) & 255) - long((b >> 8) & 255);
        long db = long(a & 255) - long(b & 255);
        return dr * dr + dg * dg + db * db;
    };
    LONG best = -1;
    long bestD = LONG_MAX;
    auto consider = [&](LONG idx, uint32_t c) {
        long d = dist(c, uint32_t(rgb));
        // The strict comparison keeps the first of equally near colours. Loaded entries are
        // considered before the defaults, so they win a tie.
        if (d < bestD) bestD = d, best = idx;
    };
    for (auto &[idx, c] : ps->table) consider(idx, c);
    // A default whose index has been loaded is hidden by the loaded colour and must not be
    // offered. With no table, 0x0000F0 gives index 1: its distance to 0x0000FF is 15 * 15 = 225,
    // against 12544 to 0x000080.
    for (LONG i = 0; i < 16; i++)
        if (!ps->table.count(i)) consider(i, DefaultIndexColor(i));
    return best;
}

// CLR_DEFAULT is answered as a foreground colour here, since the call has no way to say which of
// the two is meant.
LONG GpiQueryRGBColor(HPS hps, ULONG, LONG lColor) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !ValidColor(*ps, lColor)) return GPI_ALTERROR;
    return LONG(ResolveColor(*ps, lColor, true));
}

BOOL GpiQueryColorData(HPS hps, LONG lCount, PLONG alArray) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || lCount < 0 || (lCount > 0 && !alArray)) return FALSE;
    // The highest index is at least 15, for the built-in colours; a loaded entry 20 raises it to
    // 20. The table is ordered by index, so its last entry has the highest.
    LONG hi = 15;
    if (!ps->table.empty()) hi = std::max(hi, ps->table.rbegin()->first);
    LONG vals[4] = {ps->lcMode, 0, ps->lcMode == LCOLF_RGB ? 0xFFFFFF : hi, 0};
    // There are four values to give; further elements the caller asked for are set to 0 rather
    // than left as they were.
    for (LONG i = 0; i < lCount; i++) alArray[i] = i < 4 ? vals[i] : 0;
    return TRUE;
}

LONG GpiQueryLogColorTable(HPS hps, ULONG, LONG lStart, LONG lCount, PLONG alArray) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || lStart < 0 || lCount < 0 || (lCount > 0 && !alArray)) return GPI_ALTERROR;
    if (ps->lcMode == LCOLF_RGB) return 0;
    LONG n = 0;
    for (LONG i = 0; i < lCount; i++) {
        LONG idx = lStart + i;
        // Stops at the first index without a colour, so the count returned tells how much of the
        // array was filled: start 14 and count 5 with no table loaded gives 2, for 14 and 15. The
        // rest of the array is not written.
        if (!ps->table.count(idx) && DefaultIndexColor(idx) == 0xFFFFFFFFu) break;
        alArray[i] = LONG(ResolveColor(*ps, idx, true));
        n++;
    }
    return n;
}

BOOL GpiSetColor(HPS hps, LONG c) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !ValidColor(*ps, c)) return FALSE;
    // The value is kept as passed and resolved at drawing time, so a later change of the colour
    // table also changes what this attribute draws.
    ps->a.color = c;
    return TRUE;
}
LONG GpiQueryColor(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    return ps ? ps->a.color : CLR_ERROR;
}
BOOL GpiSetBackColor(HPS hps, LONG c) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !ValidColor(*ps, c)) return FALSE;
    ps->a.backColor = c;
    return TRUE;
}
LONG GpiQueryBackColor(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    return ps ? ps->a.backColor : CLR_ERROR;
}

BOOL GpiSetMix(HPS hps, LONG m) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // 3 lies between FM_DEFAULT and FM_ONE but is no accepted mix, so the range check alone would
    // let it through.
    if (!ps || m < FM_DEFAULT || m > FM_ONE || m == 3) return FALSE;
    ps->a.mix = m;
    return TRUE;
}
LONG GpiQueryMix(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    return ps ? ps->a.mix : FM_ERROR;
}
BOOL GpiSetBackMix(HPS hps, LONG m) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // Backgrounds accept these five mixes alone, so they are listed one by one instead of
    // borrowing the range of GpiSetMix.
    if (!ps || !(m == BM_DEFAULT || m == BM_OR || m == BM_OVERPAINT || m == BM_XOR || m == BM_LEAVEALONE))
        return FALSE;
    ps->a.backMix = m;
    return TRUE;
}
LONG GpiQueryBackMix(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    return ps ? ps->a.backMix : BM_ERROR;
}

BOOL GpiSetPattern(HPS hps, LONG p) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // PATSYM_BLANK lies apart from the run of the other pattern symbols and needs a test of its
    // own.
    if (!ps || !((p >= PATSYM_DEFAULT && p <= PATSYM_DIAGHATCH) || p == PATSYM_BLANK)) return FALSE;
    ps->a.pattern = p;
    return TRUE;
}
LONG GpiQueryPattern(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    return ps ? ps->a.pattern : PATSYM_ERROR;
}

BOOL GpiSetLineType(HPS hps, LONG t) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || t < LINETYPE_DEFAULT || t > LINETYPE_ALTERNATE) return FALSE;
    ps->a.lineType = t;
    return TRUE;
}
LONG GpiQueryLineType(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    return ps ? ps->a.lineType : LINETYPE_ERROR;
}
BOOL GpiSetLineWidth(HPS hps, FIXED w) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || w < 0) return FALSE;
    // The default is replaced when it is set, so whoever reads the attribute never meets
    // LINEWIDTH_DEFAULT from this call.
    ps->a.lineWidth = w == LINEWIDTH_DEFAULT ? LINEWIDTH_NORMAL : w;
    return TRUE;
}

// ---- Device contexts and presentation spaces ---------------------------------------------

HDC DevOpenDC(HAB, LONG lType, PCSZ, LONG lCount, PDEVOPENDATA pdopData, HDC) {
    if (lType != OD_MEMORY && lType != OD_INFO && lType != OD_QUEUED) return 0;
    // A printer asks its spooler about the destination: not while holding GPI's lock.
    pmprint::PrinterDC *printer = nullptr;
    if (lType == OD_QUEUED && !(printer = pmprint::OpenPrinter(lCount, pdopData))) return 0;
    Guard g(GpiLock());
    auto dc = std::make_unique<DC>();
    dc->type = lType;
    dc->printer = printer;
    HDC h = DCTable().Add(std::move(dc));
    // A handle of 0 means the DC was not stored. The caller then has nothing to pass to
    // DevCloseDC, so the printer opened above has to be closed here.
    if (!h) pmprint::ClosePrinter(printer);
    return h;
}

// The result works the other way round from most calls: 0 is success, and a handle that could not
// be closed is returned unchanged. The screen DC is refused because all window PSs depend on it.
HDC DevCloseDC(HDC hdc) {
    Guard g(GpiLock());
    DC *dc = DCTable().Get(hdc);
    if (!dc || dc->screen) return hdc;
    // The PS survives its device. Its link is cut here, leaving it without a DC until GpiAssociate
    // gives it another.
    if (PS *ps = GetPS(dc->ps)) ps->hdc = 0;
    pmprint::ClosePrinter(dc->printer);
    dc->printer = nullptr;
    DCTable().Remove(hdc);
    return 0;
}

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray) {
    Guard g(GpiLock());
    DC *dc = DCTable().Get(hdc);
    if (!dc || lStart < 0 || lCount < 0 || (lCount > 0 && !alArray)) return FALSE;
    if (dc->printer) {
        for (LONG i = 0; i < lCount; i++) alArray[i] = pmprint::PrinterCaps(*dc->printer, lStart + i);
        return TRUE;
    }
    LONG w = g_dispW, h = g_dispH;
    // A memory DC is as large as the bitmap selected into its PS, and 1 by 1 when there is no PS
    // or no bitmap, so the size can change between two queries.
    if (!dc->screen) {
        PS *ps = GetPS(dc->ps);
        Bitmap *bm = ps ? GetBitmap(ps->bitmap) : nullptr;
        w = bm ? bm->cx : 1;
        h = bm ? bm->cy : 1;
    }
    // An inch is 0.0254 m, so pels per metre are dpi * 10000 / 254: 96 dpi gives 3779, rounded
    // down.
    LONG pelsPerMetre = LONG(g_dpi * 10000L / 254);
    for (LONG i = 0; i < lCount; i++) {
        LONG v = 0;
        // Element i answers capability lStart + i. Those without a case read as 0, so a caller may
        // ask for a range that runs past the known ones.
        switch (lStart + i) {
        case CAPS_FAMILY: v = dc->screen ? 5 : 8; break;
        case CAPS_TECHNOLOGY: v = CAPS_TECH_RASTER_DISPLAY; break;
        case CAPS_HEIGHT: v = h; break;
        case CAPS_WIDTH: v = w; break;
        case CAPS_VERTICAL_RESOLUTION:
        case CAPS_HORIZONTAL_RESOLUTION: v = pelsPerMetre; break;
        case CAPS_COLORS: v = 16777216; break;
        case CAPS_COLOR_PLANES: v = 1; break;
        case CAPS_COLOR_BITCOUNT: v = 24; break;
        case CAPS_COLOR_TABLE_SUPPORT: v = 1; break;
        case CAPS_MOUSE_BUTTONS: v = 3; break;
        case CAPS_PHYS_COLORS: v = 16777216; break;
        case CAPS_COLOR_INDEX: v = 255; break;
        case CAPS_HORIZONTAL_FONT_RES:
        case CAPS_VERTICAL_FONT_RES: v = g_dpi; break;
        case CAPS_CHAR_HEIGHT: v = 16; break;
        case CAPS_CHAR_WIDTH: v = 8; break;
        default: v = 0; break;
        }
        alArray[i] = v;
    }
    return TRUE;
}

HPS GpiCreatePS(HAB, HDC hdc, PSIZEL, ULONG flOptions) {
    Guard g(GpiLock());
    DC *dc = nullptr;
    if (hdc) {
        dc = DCTable().Get(hdc);
        // A DC serves one PS at a time. Looking the handle up instead of testing it for 0 keeps a
        // DC usable when the PS it names is already gone.
        if (!dc || (dc->ps && GetPS(dc->ps))) return 0;
    }
    auto ps = std::make_unique<PS>();
    // Without GPIA_ASSOC the DC is checked but not linked, and the PS has no device until
    // GpiAssociate is called.
    ps->hdc = (flOptions & GPIA_ASSOC) ? hdc : 0;
    ps->options = flOptions;
    // Replaced just below for a printer DC, even one that is not associated. There 10 points come
    // to 10 * 254 / 72, about 35.3 pels, because an inch has 254 pels of 0.1 mm.
    ps->defaultFont = DefaultFont();
    // A printer's pel is 0.1 mm: its default font is the desktop's 10 points at that size.
    if (dc && dc->printer) ps->defaultFont = OpenFont("System Proportional", 10 * 254.0 / 72.0, false, false);
    HPS h = PSTable().Add(std::move(ps));
    // The back link is made once the PS has a handle. The DC and the PS name each other, and the
    // calls that close or destroy one clear the link in the other.
    if (h && dc && (flOptions & GPIA_ASSOC)) dc->ps = h;
    return h;
}

BOOL GpiAssociate(HPS hps, HDC hdc) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // A window's PS stays with the shared screen DC and can't be moved to another device.
    if (!ps || ps->isWindow) return FALSE;
    if (hdc == 0) {
        if (DC *old = DCTable().Get(ps->hdc)) old->ps = 0;
        ps->hdc = 0;
        return TRUE;
    }
    DC *dc = DCTable().Get(hdc);
    if (!dc || (dc->ps && GetPS(dc->ps))) return FALSE;
    dc->ps = hps;
    ps->hdc = hdc;
    return TRUE;
}

// Undoes both sides of the selection: the bitmap is free for another PS, and this PS has no
// surface to draw on. The cached clip goes too, since it was cut to the bitmap's size. Harmless
// when no bitmap is selected or when it has been deleted.
static void DeselectBitmap(PS &ps) {
    if (Bitmap *bm = GetBitmap(ps.bitmap)) bm->selectedIn = 0;
    ps.bitmap = 0;
    ps.hasTarget = false;
    ResetClipCache(ps);
}

// Window PSs are refused here and end through DestroyPS. The bitmap, the DC and the clip region
// are dealt with first, while ps is still valid; removing the PS comes last.
BOOL GpiDestroyPS(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || ps->isWindow) return FALSE;
    DeselectBitmap(*ps);
    if (DC *dc = DCTable().Get(ps->hdc)) dc->ps = 0;
    if (ps->clipRegion) RegionTable().Remove(ps->clipRegion);
    PSTable().Remove(hps);
    return TRUE;
}

HDC GpiQueryDevice(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // A bad handle gives all bits set, because 0 is a proper answer: a PS with no device
    // associated.
    if (!ps) return HDC(0xFFFFFFFFu);
    return ps->isWindow ? ScreenDC() : ps->hdc;
}

BOOL GpiQueryPS(HPS hps, PSIZEL psizl) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return 0;
    if (psizl) {
        Bitmap *bm = GetBitmap(ps->bitmap);
        // A memory PS is as large as its bitmap. For a window the size is the right and top edge
        // of its clip, which SetPSClip can narrow.
        psizl->cx = bm ? bm->cx : (ps->isWindow ? ps->target.clip.xRight : 0);
        psizl->cy = bm ? bm->cy : (ps->isWindow ? ps->target.clip.yTop : 0);
    }
    // The result carries the creation options, not just TRUE. When they were 0 it answers PU_PELS,
    // so that a valid PS does not look like a failure.
    return ps->options ? ps->options : PU_PELS;
}

HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || ps->isWindow) return HBM_ERROR;
    DC *dc = DCTable().Get(ps->hdc);
    if (!dc || dc->type != OD_MEMORY) return HBM_ERROR;
    Bitmap *bm = nullptr;
    if (hbm) {
        bm = GetBitmap(hbm);
        // A bitmap can be selected into one live PS at a time. Selecting it again into the same PS
        // is allowed, and so is taking it from a PS that no longer exists.
        if (!bm || (bm->selectedIn && bm->selectedIn != hps && GetPS(bm->selectedIn))) return HBM_ERROR;
    }
    // Read before DeselectBitmap clears the field. A bitmap deleted in the meantime is reported as
    // 0 rather than as a dead handle.
    HBITMAP old = GetBitmap(ps->bitmap) ? ps->bitmap : 0;
    DeselectBitmap(*ps);
    if (bm) {
        bm->selectedIn = hps;
        ps->bitmap = hbm;
        ps->hasTarget = true;
        // The PS borrows the bitmap's surface without a reference of its own; PSSurface checks the
        // bitmap handle before handing the pointer out. With origin 0 and the height set to cy, PS
        // coordinates are bitmap coordinates.
        ps->target.surface = bm->surface;
        ps->target.surfaceHeight = bm->cy;
        ps->target.origin = {0, 0};
        ps->target.clip = {0, 0, bm->cx, bm->cy};
        ps->target.hwnd = 0;
    }
    ResetClipCache(*ps);
    return old;
}

LONG GpiSavePS(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return 0;
    // Saves the attributes in ps->a and nothing else: colour table, clip region, default font and
    // bitmap are not part of it. The new depth serves as the id, so the first save is 1.
    ps->saved.push_back(ps->a);
    return LONG(ps->saved.size());
}

BOOL GpiRestorePS(HPS hps, LONG id) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || ps->saved.empty()) return FALSE;
    LONG n = LONG(ps->saved.size());
    // With three saves, -1 becomes 3 and -2 becomes 2; 0 and anything beyond the depth fail the
    // next check.
    LONG target = id < 0 ? n + id + 1 : id;  // -1 is the last save
    if (target < 1 || target > n) return FALSE;
    ps->a = ps->saved[target - 1];
    // The restored save is dropped along with those made after it: restoring 2 out of 3 leaves
    // one, and the next save gets id 2 again.
    ps->saved.resize(target - 1);
    return TRUE;
}

// Resets attributes and colour table whatever option is passed. Saved attributes, clip region,
// default font and a selected bitmap stay.
BOOL GpiResetPS(HPS hps, ULONG) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return FALSE;
    ps->a = Attrs{};
    ps->lcMode = LCOLF_DEFAULT;
    ps->table.clear();
    return TRUE;
}

}  // extern "C"

// ---- The window system's contract ------------------------------------------------------------

namespace pmgpi {

HPS CreateWindowPS(const PSTarget &target) {
    Guard g(GpiLock());
    auto ps = std::make_unique<PS>();
    ps->isWindow = true;
    ps->target = target;
    ps->hasTarget = target.surface != nullptr;
    // The reference keeps the pixels valid until the PS's destructor releases it, even if the
    // window system replaces its surface meanwhile. A target without a surface still makes a valid
    // PS, which has nothing to draw on.
    if (target.surface) ps->heldSurface = cairo_surface_reference(target.surface);
    // The link goes one way: the screen DC does not record the PS, so there can be many window PSs
    // at once.
    ps->hdc = ScreenDC();
    ps->defaultFont = DefaultFont();
    return PSTable().Add(std::move(ps));
}

// The counterpart of GpiDestroyPS for window PSs; a memory PS or a bad handle is ignored. The clip
// region belongs to the PS and is removed with it.
void DestroyPS(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !ps->isWindow) return;
    if (ps->clipRegion) RegionTable().Remove(ps->clipRegion);
    PSTable().Remove(hps);
}

void SetPSClip(HPS hps, const RECTL &clip) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return;
    // The clip can shrink but not grow: 0 to 100 narrowed by 50 to 200 becomes 50 to 100.
    // Rectangles that don't meet leave the right edge below the left, or the top below the bottom,
    // which BuildClip takes as empty.
    RECTL &c = ps->target.clip;
    c.xLeft = std::max(c.xLeft, clip.xLeft);
    c.yBottom = std::max(c.yBottom, clip.yBottom);
    c.xRight = std::min(c.xRight, clip.xRight);
    c.yTop = std::min(c.yTop, clip.yTop);
    ResetClipCache(*ps);
}

HWND QueryPSWindow(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    return ps && ps->isWindow ? ps->target.hwnd : 0;
}

BOOL SetPSFont(HPS hps, const char *text) {
    FontNameSize fns;
    if (!ParseFontNameSize(text, &fns)) return FALSE;
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return FALSE;
    auto f = FontFromNameSize(fns);
    if (!f) return FALSE;
    ps->defaultFont = f;
    return TRUE;
}

// ---- Canvas and clip -------------------------------------------------------------------

cairo_surface_t *PSSurface(const PS &ps, LONG *height, POINTL *origin) {
    if (!ps.hasTarget || !ps.target.surface) return nullptr;
    // A memory PS doesn't own its surface, so the pointer in target is stale once the bitmap has
    // been deleted. The handle lookup catches that before the pointer is used.
    if (!ps.isWindow && !GetBitmap(ps.bitmap)) return nullptr;
    if (height) *height = ps.target.surfaceHeight;
    if (origin) *origin = ps.target.origin;
    return ps.target.surface;
}

// Call this after changing anything BuildClip combines: the target, the clip region's handle or
// contents, or the clip path. The next BuildClip then computes the clip again; without it, drawing
// would go on with the old one.
void ResetClipCache(PS &ps) {
    if (ps.effClip) cairo_region_destroy(ps.effClip);
    ps.effClip = nullptr;
    ps.clipRects.clear();
}

// Computes the area drawing may touch, in window coordinates: the surface, cut by the target's
// clip, the clip region and the clip path. It is built on demand, and a non-null effClip means it
// is up to date.
static void BuildClip(PS &ps) {
    if (ps.effClip) return;
    LONG flip = 0;
    POINTL o{0, 0};
    cairo_surface_t *s = PSSurface(ps, &flip, &o);
    if (!s) {
        // An empty region, not null: callers use effClip without a check, and nothing passes an
        // empty clip.
        ps.effClip = cairo_region_create();
        return;
    }
    LONG k = SurfaceScale(s);
    // cairo reports device pels while all clip arithmetic is in pels: an image of 1600 by 1200 at
    // scale 2 counts as 800 by 600.
    int w = cairo_image_surface_get_width(s) / k, h = cairo_image_surface_get_height(s) / k;
    // The surface in window coordinates.
    LONG sx0 = -o.x, sx1 = w - o.x, sy0 = flip - h - o.y, sy1 = flip - o.y;
    const RECTL &c = ps.target.clip;
    // For a surface of 800 by 600 and a window at origin (100, 50), the surface runs from -100 to
    // 700 and from -50 to 550 in window coordinates. A clip of 0, 0, 300, 200 lies inside it and
    // stays whole.
    LONG x0 = std::max(sx0, c.xLeft), x1 = std::min(sx1, c.xRight);
    LONG y0 = std::max(sy0, c.yBottom), y1 = std::min(sy1, c.yTop);
    // When the surface and the clip don't overlap, the differences are negative; held at 0 they
    // give an empty region.
    cairo_rectangle_int_t r{int(x0), int(y0), int(std::max<LONG>(0, x1 - x0)), int(std::max<LONG>(0, y1 - y0))};
    ps.effClip = cairo_region_create_rectangle(&r);
    // A handle of 0 or one that no longer resolves adds no restriction.
    if (Region *rg = RegionTable().Get(ps.clipRegion)) cairo_region_intersect(ps.effClip, rg->rgn);
    if (ps.clipPath) cairo_region_intersect(ps.effClip, ps.clipPath);
    int n = cairo_region_num_rectangles(ps.effClip);
    // A plain copy of the region's rectangles, kept next to effClip so that they can be walked
    // without asking cairo for each one.
    ps.clipRects.resize(n);
    for (int i = 0; i < n; i++) cairo_region_get_rectangle(ps.effClip, i, &ps.clipRects[i]);
}

// Opens the PS's surface for direct access to its pixels. After a true result, pair it with
// EndCanvas once the pixels are written; false means there is no surface or not one of ARGB32.
bool BeginCanvas(PS &ps, Canvas &c) {
    LONG flip = 0;
    POINTL o{0, 0};
    cairo_surface_t *s = PSSurface(ps, &flip, &o);
    if (!s || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) return false;
    BuildClip(ps);
    // cairo may hold drawing back; the flush brings it into the image before the pixels are read
    // or changed directly.
    cairo_surface_flush(s);
    c.surface = s;
    c.data = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(s));
    // The stride is turned from bytes into 32-bit pixels to suit data. It still counts device
    // pels, while width and height below are divided by the scale.
    c.stride = cairo_image_surface_get_stride(s) / 4;
    c.scale = SurfaceScale(s);
    c.width = cairo_image_surface_get_width(s) / c.scale;
    c.height = cairo_image_surface_get_height(s) / c.scale;
    c.flip = flip;
    c.ox = o.x;
    c.oy = o.y;
    return c.data != nullptr;
}

void EndCanvas(Canvas &c) {
    // Tells cairo that the pixels changed behind its back, so that it doesn't go on using
    // something it had cached from them.
    if (c.surface) cairo_surface_mark_dirty(c.surface);
}

}  // namespace pmgpi

// ---- Regions and clipping --------------------------------------------------------------------

extern "C" {

// Returns the union of the rectangles, which the caller owns; overlaps count once. Right and top
// edges are excluded: {10, 10, 30, 20} becomes 20 wide and 10 high. The y values stay as they are,
// so the region's y runs upwards as in PM.
static cairo_region_t *RegionOfRects(LONG n, const RECTL *rc) {
    cairo_region_t *r = cairo_region_create();
    for (LONG i = 0; i < n; i++) {
        // Empty and inverted rectangles add nothing; an inverted one would otherwise reach cairo
        // with a negative size.
        if (rc[i].xRight <= rc[i].xLeft || rc[i].yTop <= rc[i].yBottom) continue;
        cairo_rectangle_int_t ri{int(rc[i].xLeft), int(rc[i].yBottom), int(rc[i].xRight - rc[i].xLeft),
                                 int(rc[i].yTop - rc[i].yBottom)};
        cairo_region_union_rectangle(r, &ri);
    }
    return r;
}

HRGN GpiCreateRegion(HPS, LONG lCount, const RECTL *arcl) {
    Guard g(GpiLock());
    if (lCount < 0 || (lCount > 0 && !arcl)) return HRGN_ERROR;
    // The Region takes over the cairo region and frees it in its destructor. A count of 0 makes an
    // empty region, which is a valid one.
    auto r = std::make_unique<Region>(RegionOfRects(lCount, arcl));
    HRGN h = RegionTable().Add(std::move(r));
    return h ? h : HRGN_ERROR;
}

BOOL GpiDestroyRegion(HPS, HRGN hrgn) {
    Guard g(GpiLock());
    if (!RegionTable().Get(hrgn)) return FALSE;
    // A region in use as a clip region belongs to its PS.
    bool inUse = false;
    // The region doesn't know who clips with it, so all PSs are searched.
    PSTable().ForEach([&](ULONG, PS &ps) { inUse |= ps.clipRegion == hrgn; });
    if (inUse) return FALSE;
    RegionTable().Remove(hrgn);
    return TRUE;
}

BOOL GpiSetRegion(HPS, HRGN hrgn, LONG lCount, const RECTL *arcl) {
    Guard g(GpiLock());
    Region *r = RegionTable().Get(hrgn);
    if (!r || lCount < 0 || (lCount > 0 && !arcl)) return FALSE;
    cairo_region_destroy(r->rgn);
    r->rgn = RegionOfRects(lCount, arcl);
    return TRUE;
}

static LONG Complexity(const cairo_region_t *r) {
    int n = cairo_region_num_rectangles(r);
    return n == 0 ? RGN_NULL : n == 1 ? RGN_RECT : RGN_COMPLEX;
}

// Returns the complexity of the result. With CRGN_COPY the second source is ignored and its handle
// may be bad.
LONG GpiCombineRegion(HPS, HRGN hrgnDest, HRGN hrgnSrc1, HRGN hrgnSrc2, LONG lMode) {
    Guard g(GpiLock());
    Region *d = RegionTable().Get(hrgnDest), *a = RegionTable().Get(hrgnSrc1);
    Region *b = RegionTable().Get(hrgnSrc2);
    if (!d || !a || (lMode != CRGN_COPY && !b)) return RGN_ERROR;
    // The work is done on a copy, so the destination may also be one of the sources, and an
    // unknown mode leaves it unchanged.
    cairo_region_t *res = cairo_region_copy(a->rgn);
    switch (lMode) {
    case CRGN_COPY: break;
    case CRGN_OR: cairo_region_union(res, b->rgn); break;
    case CRGN_AND: cairo_region_intersect(res, b->rgn); break;
    case CRGN_DIFF: cairo_region_subtract(res, b->rgn); break;
    case CRGN_XOR: cairo_region_xor(res, b->rgn); break;
    default: cairo_region_destroy(res); return RGN_ERROR;
    }
    cairo_region_destroy(d->rgn);
    d->rgn = res;
    // A PS that clips with the destination may have cached a clip made from its old contents.
    PSTable().ForEach([&](ULONG, PS &ps) {
        if (ps.clipRegion == hrgnDest) ResetClipCache(ps);
    });
    return Complexity(res);
}

BOOL GpiOffsetRegion(HPS, HRGN hrgn, const POINTL *p) {
    Guard g(GpiLock());
    Region *r = RegionTable().Get(hrgn);
    if (!r || !p) return FALSE;
    cairo_region_translate(r->rgn, int(p->x), int(p->y));
    return TRUE;
}

LONG GpiQueryRegionBox(HPS, HRGN hrgn, PRECTL prcl) {
    Guard g(GpiLock());
    Region *r = RegionTable().Get(hrgn);
    if (!r || !prcl) return RGN_ERROR;
    cairo_rectangle_int_t e;
    // The extents of an empty region are all 0, so the box is too, and the result RGN_NULL tells
    // it apart from a real one.
    cairo_region_get_extents(r->rgn, &e);
    *prcl = {e.x, e.y, e.x + e.width, e.y + e.height};
    return Complexity(r->rgn);
}

LONG GpiPtInRegion(HPS, HRGN hrgn, const POINTL *p) {
    Guard g(GpiLock());
    Region *r = RegionTable().Get(hrgn);
    if (!r || !p) return PRGN_ERROR;
    return cairo_region_contains_point(r->rgn, int(p->x), int(p->y)) ? PRGN_INSIDE : PRGN_OUTSIDE;
}

LONG GpiPaintRegion(HPS hps, HRGN hrgn) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    Region *r = RegionTable().Get(hrgn);
    if (!ps || !r) return GPI_ERROR;
    PaintSpans(*ps, SpansFromRegion(r->rgn), AreaPaint(*ps));
    return GPI_OK;
}

// The region passes to the PS: from here on GpiDestroyRegion refuses it, and it is removed with
// the PS. The region it replaces goes back to the caller through phrgnOld, or is removed when
// phrgnOld is null.
LONG GpiSetClipRegion(HPS hps, HRGN hrgn, HRGN *phrgnOld) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || (hrgn && !RegionTable().Get(hrgn))) return RGN_ERROR;
    if (hrgn) {
        bool inUse = false;
        // One region can't serve two PSs, since each would remove it as its own. Setting the
        // region this PS already has is allowed.
        PSTable().ForEach([&](ULONG h, PS &o) { inUse |= (h != hps && o.clipRegion == hrgn); });
        if (inUse) return RGN_ERROR;
    }
    HRGN old = RegionTable().Get(ps->clipRegion) ? ps->clipRegion : 0;
    if (phrgnOld) *phrgnOld = old;
    else if (old && old != hrgn) RegionTable().Remove(old);
    ps->clipRegion = hrgn;
    ResetClipCache(*ps);
    if (!hrgn) return RGN_RECT;
    return Complexity(RegionTable().Get(hrgn)->rgn);
}

HRGN GpiQueryClipRegion(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return HRGN_ERROR;
    return RegionTable().Get(ps->clipRegion) ? ps->clipRegion : 0;
}

LONG GpiQueryClipBox(HPS hps, PRECTL prcl) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !prcl) return RGN_ERROR;
    // The box covers the clip in force, with the surface's edges, the target's clip and the clip
    // path, not just the region from GpiSetClipRegion.
    BuildClip(*ps);
    cairo_rectangle_int_t e;
    cairo_region_get_extents(ps->effClip, &e);
    *prcl = {e.x, e.y, e.x + e.width, e.y + e.height};
    return Complexity(ps->effClip);
}

// Narrowing the clip makes (or changes) the PS's own clip region.
static LONG ChangeClip(HPS hps, const RECTL *prcl, bool intersect) {
    PS *ps = GetPS(hps);
    if (!ps || !prcl) return RGN_ERROR;
    Region *r = RegionTable().Get(ps->clipRegion);
    if (!r) {
        // Without a clip region the change starts from the clip in force, copied into a region
        // that the PS then owns like one passed to GpiSetClipRegion. Call this with GpiLock held.
        BuildClip(*ps);
        auto nr = std::make_unique<Region>(cairo_region_copy(ps->effClip));
        ps->clipRegion = RegionTable().Add(std::move(nr));
        r = RegionTable().Get(ps->clipRegion);
        if (!r) return RGN_ERROR;
    }
    cairo_region_t *rc = RegionOfRects(1, prcl);
    if (intersect) cairo_region_intersect(r->rgn, rc);
    else cairo_region_subtract(r->rgn, rc);
    cairo_region_destroy(rc);
    // The reset has to come first, since BuildClip returns at once while a cached clip exists.
    // Cutting 0, 0, 50, 50 out of a clip of 0, 0, 100, 100 leaves an L of two rectangles, so the
    // answer is RGN_COMPLEX.
    ResetClipCache(*ps);
    BuildClip(*ps);
    return Complexity(ps->effClip);
}

LONG GpiIntersectClipRectangle(HPS hps, const RECTL *prcl) {
    Guard g(GpiLock());
    return ChangeClip(hps, prcl, true);
}

LONG GpiExcludeClipRectangle(HPS hps, const RECTL *prcl) {
    Guard g(GpiLock());
    return ChangeClip(hps, prcl, false);
}

BOOL GpiErase(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return FALSE;
    // Erasing fills the whole clip in force, so it stays inside an update rectangle set with
    // SetPSClip. The paint is a fresh PaintStyle rather than the PS's area paint from AreaPaint,
    // which GpiPaintRegion uses.
    BuildClip(*ps);
    PaintStyle paint;
    paint.fg = ResolveColor(*ps, CLR_BACKGROUND, false);
    PaintSpans(*ps, SpansFromRegion(ps->effClip), paint);
    return TRUE;
}

}  // extern "C"

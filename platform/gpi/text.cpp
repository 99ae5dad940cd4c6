// Text output: GpiCharString(At), GpiQueryTextBox and WinDrawText. Bytes are mapped through the
// PS's code page to glyphs of its font; glyphs are drawn by cairo (anti-aliased) when the mix
// is overpaint, otherwise through a coverage mask so that every GPI mix works on text as well.
#include "gpiimpl.h"
#include "../print/printint.h"

#include <algorithm>
#include <cstring>

namespace pmgpi {

// Measures by running the same LayOutText that DrawTextRun runs, so the width agrees with how far
// drawing the same bytes moves the current position. GpiQueryTextBox takes its width from here;
// WinDrawText keeps a layout of its own, because breaking a line needs the advance of each byte.
LONG TextWidth(PS &ps, Font &f, const unsigned char *s, LONG n) {
    TextLayout layout;
    LayOutText(f, TextCp(ps), s, n, layout);
    return layout.width;
}

// cairo_show_glyphs for each stretch of glyphs of one font (a fallback face draws some).
static void ShowGlyphs(cairo_t *cr, const std::vector<cairo_glyph_t> &glyphs,
                       const std::vector<cairo_scaled_font_t *> &fonts) {
    // The two vectors run in parallel, one font for each glyph. Fonts A A B A give three calls,
    // not two: only neighbours are joined, which keeps the drawing order.
    for (size_t i = 0; i < glyphs.size();) {
        size_t j = i;
        while (j < glyphs.size() && fonts[j] == fonts[i]) j++;
        cairo_set_scaled_font(cr, fonts[i]);
        cairo_show_glyphs(cr, glyphs.data() + i, int(j - i));
        i = j;
    }
}

// Text on a printer page: glyphs into the PDF (so the text stays text), with the font's
// underscore and strikeout as thin rectangles.
static void DrawPrinterText(pmprint::PrinterDC &printer, Font &f, LONG x, LONG y, const TextLayout &layout,
                            uint32_t fg) {
    // Without a page context nothing is drawn, but DrawTextRun still returns the width, so the
    // current position moves on as usual.
    double ox = 0, flip = 0;
    cairo_t *cr = pmprint::PageContext(printer, &ox, &flip);
    if (!cr) return;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_scaled_font_t *> fonts;
    for (const PlacedGlyph &g : layout.glyphs) {
        // The GPI's y grows upward and cairo's downward, so y is subtracted from flip; g.y already
        // points down and is added.
        glyphs.push_back({g.index, ox + x + g.x, flip - y + g.y});
        fonts.push_back(g.scaled);
    }
    // The page context outlives this call, so the colour and font set here are undone by the
    // restore at the end.
    cairo_save(cr);
    cairo_set_source_rgb(cr, ((fg >> 16) & 255) / 255.0, ((fg >> 8) & 255) / 255.0, (fg & 255) / 255.0);
    // The context is scaled to points: cairo sizes the face anew for that matrix.
    if (!glyphs.empty()) ShowGlyphs(cr, glyphs, fonts);
    double w = layout.width;
    if (f.underscore) cairo_rectangle(cr, ox + x, flip - (y - f.ulPos), w, f.ulSize);
    if (f.strikeout) cairo_rectangle(cr, ox + x, flip - (y + std::max<LONG>(1, f.xHeight / 2)), w, f.ulSize);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Limits drawing to the union of the PS's clip rectangles. Each is turned over to cairo's downward
// y, starting from its top edge, r.y + r.height. With no rectangles the path is empty and cairo
// then clips everything away.
static void ClipCairo(cairo_t *cr, const PS &ps, const Canvas &c) {
    for (const auto &r : ps.clipRects)
        cairo_rectangle(cr, c.ox + r.x, c.flip - (c.oy + r.y + r.height), r.width, r.height);
    cairo_clip(cr);
}

// Draws n bytes with the baseline at y, in the order background, glyphs, lines, so that later
// parts lie over earlier ones. The layout's width is returned even when there is no canvas to
// paint on. mnemonicAt is a byte index into s, or -1 for no mark.
LONG DrawTextRun(PS &ps, Font &f, LONG x, LONG y, const unsigned char *s, LONG n, uint32_t fg,
                 uint32_t bg, LONG mix, LONG backMix, bool halftone, LONG mnemonicAt) {
    if (n <= 0) return 0;
    TextLayout layout;
    LayOutText(f, TextCp(ps), s, n, layout);
    const std::vector<CharGlyph> &gl = layout.chars;
    // xs[i] is the sum of the advances before byte i. The extra entry at n lets a mnemonic on the
    // last character find its right edge.
    std::vector<LONG> xs(size_t(n) + 1);
    xs[0] = 0;
    for (LONG i = 0; i < n; i++) xs[i + 1] = xs[i] + gl[size_t(i)].advance;
    LONG width = layout.width;

    if (pmprint::PrinterDC *printer = PrinterOf(ps)) {
        DrawPrinterText(*printer, f, x, y, layout, fg);
        return width;
    }

    Canvas c;
    if (!BeginCanvas(ps, c)) return width;
    EndCanvas(c);

    // The box is the full height of the font, not that of the glyphs. Span ends are inclusive: x
    // 10 and width 30 fill columns 10 to 39.
    if (backMix != FM_LEAVEALONE && width > 0) {
        std::vector<Span> box;
        for (LONG row = y - f.descent; row < y + f.ascent; row++) box.push_back({row, x, x + width - 1});
        PaintStyle bs;
        bs.fg = bg;
        bs.mix = backMix;
        PaintSpans(ps, box, bs);
    }

    // These places are still relative to the start of the text; each branch below shifts them into
    // its own surface.
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_scaled_font_t *> fonts;
    glyphs.reserve(layout.glyphs.size());
    for (const PlacedGlyph &g : layout.glyphs) {
        glyphs.push_back({g.index, g.x, g.y});
        fonts.push_back(g.scaled);
    }

    if (!glyphs.empty() && mix == FM_OVERPAINT && !halftone) {
        cairo_t *cr = cairo_create(c.surface);
        ClipCairo(cr, ps, c);
        for (auto &g : glyphs) g.x += c.ox + x, g.y += double(c.flip - (c.oy + y));
        cairo_set_source_rgb(cr, ((fg >> 16) & 255) / 255.0, ((fg >> 8) & 255) / 255.0, (fg & 255) / 255.0);
        ShowGlyphs(cr, glyphs, fonts);
        cairo_destroy(cr);
    } else if (!glyphs.empty()) {
        // Coverage mask, then the mix on every pel at least half covered.
        LONG pad = f.maxAdvance;
        // The padding of one maximum advance on both sides keeps glyphs that reach outside their
        // advance inside the mask. Ascent 12 and descent 3 give 17 rows with the baseline 13 down,
        // which leaves a spare row at the top and at the bottom.
        LONG mw = width + 2 * pad, mh = f.ascent + f.descent + 2;
        cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, int(mw), int(mh));
        cairo_t *cr = cairo_create(mask);
        for (auto &g : glyphs) g.x += pad, g.y += double(f.ascent + 1);
        ShowGlyphs(cr, glyphs, fonts);
        cairo_destroy(cr);
        cairo_surface_flush(mask);
        const unsigned char *md = cairo_image_surface_get_data(mask);
        int ms = cairo_image_surface_get_stride(mask);
        std::vector<Span> spans;
        for (LONG r = 0; r < mh; r++) {
            LONG wy = y + f.ascent + 1 - 1 - r;  // mask row r covers window row wy
            LONG run = -1;
            // The loop goes one column past the mask, where on is false, so that a run touching
            // the right edge is closed too.
            for (LONG col = 0; col <= mw; col++) {
                bool on = col < mw && md[r * ms + col] >= 128;
                if (on && run < 0) run = col;
                if (!on && run >= 0) {
                    spans.push_back({wy, x - pad + run, x - pad + col - 1});
                    run = -1;
                }
            }
        }
        cairo_surface_destroy(mask);
        // Mask rows go from the top down, so wy falls as r grows; sorting puts the spans in rising
        // y, then x.
        std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
            return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
        });
        PaintStyle ts;
        ts.fg = fg;
        ts.mix = mix;
        ts.pattern = halftone ? PatternBits(PATSYM_HALFTONE) : nullptr;
        PaintSpans(ps, spans, ts);
    }

    // Underscore, strikeout and the mnemonic's underline.
    std::vector<Span> lines;
    // Text of no width gives xb = xa - 1, which is dropped here rather than stored as a backward
    // span.
    auto hline = [&](LONG row, LONG xa, LONG xb) {
        if (xb >= xa) lines.push_back({row, xa, xb});
    };
    for (LONG k = 0; k < f.ulSize; k++) {
        if (f.underscore) hline(y - f.ulPos - k, x, x + width - 1);
        if (f.strikeout) hline(y + std::max<LONG>(1, f.xHeight / 2) + k, x, x + width - 1);
        if (mnemonicAt >= 0 && mnemonicAt < n && !f.underscore) {
            LONG end = mnemonicAt + 1;
            while (end < n && gl[size_t(end)].advance == 0 && gl[size_t(end)].blank) end++;
            // A character's advance sits on its first byte, so the mark is as wide as the
            // character: at offset 20 with advance 12 it covers x + 20 to x + 31.
            hline(y - f.ulPos - k, x + xs[mnemonicAt], x + xs[end] - 1);
        }
    }
    if (!lines.empty()) {
        std::sort(lines.begin(), lines.end(), [](const Span &a, const Span &b) {
            return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
        });
        PaintStyle ls;
        ls.fg = fg;
        ls.mix = mix;
        ls.pattern = halftone ? PatternBits(PATSYM_HALFTONE) : nullptr;
        PaintSpans(ps, lines, ls);
    }
    return width;
}

static LONG MixOfPS(LONG m) { return m == FM_DEFAULT ? FM_OVERPAINT : m; }
// DrawTextRun takes FM_ values for the background as well. A background mix not listed here, the
// default one included, leaves what is behind the text untouched.
static LONG BackMixOfPS(LONG m) {
    switch (m) {
    case BM_OR: return FM_OR;
    case BM_OVERPAINT: return FM_OVERPAINT;
    case BM_XOR: return FM_XOR;
    default: return FM_LEAVEALONE;
    }
}

}  // namespace pmgpi

using namespace pmgpi;

extern "C" {

// The position moves to pt before the early return, so an empty string, or text inside an area or
// path, still sets it but adds no width. A failed argument check changes nothing.
LONG GpiCharStringAt(HPS hps, const POINTL *pt, LONG n, PCCH s) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !pt || n < 0 || (n > 0 && !s)) return GPI_ERROR;
    ps->a.pos = *pt;
    ps->lineJoin = false;
    if (n == 0 || ps->inArea || ps->inPath) return GPI_OK;
    auto f = CurrentFont(*ps);
    LONG w = DrawTextRun(*ps, *f, pt->x, pt->y, reinterpret_cast<const unsigned char *>(s), n,
                         ResolveColor(*ps, ps->a.color, true), ResolveColor(*ps, ps->a.backColor, false),
                         MixOfPS(ps->a.mix), BackMixOfPS(ps->a.backMix), false, -1);
    ps->a.pos.x = pt->x + w;
    return GPI_OK;
}

// Continues from the current position, so successive calls join up. The lock is held while
// GpiCharStringAt takes it again, so it must let the same thread enter twice.
LONG GpiCharString(HPS hps, LONG n, PCCH s) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return GPI_ERROR;
    POINTL p = ps->a.pos;
    return GpiCharStringAt(hps, &p, n, s);
}

BOOL GpiQueryTextBox(HPS hps, LONG n, PCCH s, LONG count, PPOINTL aptl) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || n < 0 || (n > 0 && !s) || count < 0 || count > TXTBOX_COUNT || (count > 0 && !aptl))
        return FALSE;
    auto f = CurrentFont(*ps);
    LONG w = TextWidth(*ps, *f, reinterpret_cast<const unsigned char *>(s), n);
    // Relative to the start of the baseline: top left, bottom left, top right, bottom right, then
    // where the next text would start. A smaller count gets only the first of these.
    const POINTL box[TXTBOX_COUNT] = {{0, f->ascent}, {0, -f->descent}, {w, f->ascent}, {w, -f->descent}, {w, 0}};
    for (LONG i = 0; i < count; i++) aptl[i] = box[i];
    return TRUE;
}

// Draws one line and returns how many bytes of text it used up, so a caller can go on from there
// for the next line; 0 means failure or no text.
LONG WinDrawText(HPS hps, LONG cch, PCCH text, PRECTL prcl, LONG clrFore, LONG clrBack, ULONG fl) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !prcl || (!text && cch != 0)) return 0;
    if (cch < 0) cch = text ? LONG(strlen(text)) : 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    if (fl & DT_TEXTATTRS) clrFore = ps->a.color, clrBack = ps->a.backColor;
    if (!ValidColor(*ps, clrFore) || !ValidColor(*ps, clrBack)) return 0;
    auto f = CurrentFont(*ps);
    if ((fl & (DT_UNDERSCORE | DT_STRIKEOUT)) && !(f->underscore && f->strikeout))
        f = OpenFont(f->pmFace, f->pixelSize, f->bold, f->italic, f->underscore || (fl & DT_UNDERSCORE),
                     f->strikeout || (fl & DT_STRIKEOUT));
    // The first line: up to CR or LF; the count includes the line end.
    LONG lineLen = 0;
    while (lineLen < cch && t[lineLen] != '\r' && t[lineLen] != '\n') lineLen++;
    // CR LF counts as one line end: for "ab\r\ncd" lineLen is 2 and after is 4.
    LONG after = lineLen;
    if (after < cch && t[after] == '\r') after++;
    if (after < cch && t[after] == '\n') after++;

    // The text shown: mnemonic marks removed, remembering which shown byte comes from which.
    std::vector<unsigned char> shown;
    std::vector<LONG> srcIndex;
    LONG mnemonic = -1;
    for (LONG i = 0; i < lineLen; i++) {
        // Only the first mark is taken out, and not one at the very end of the line, where no
        // character follows. "~File" shows "File" with mnemonic 0 and srcIndex 1, 2, 3, 4.
        if ((fl & DT_MNEMONIC) && t[i] == '~' && mnemonic < 0 && i + 1 < lineLen) {
            mnemonic = LONG(shown.size());
            continue;
        }
        shown.push_back(t[i]);
        srcIndex.push_back(i);
    }
    LONG n = LONG(shown.size());
    TextLayout layout;
    LayOutText(*f, TextCp(*ps), shown.data(), n, layout);
    const std::vector<CharGlyph> &gl = layout.chars;
    LONG avail = prcl->xRight - prcl->xLeft;
    LONG drawN = n, counted = after;
    if (fl & DT_WORDBREAK) {
        // lastFit is the last byte of the last word that fits. With "one two", 10 pels a byte and
        // 50 available, it is 2 when the sixth byte brings w to 60; "one" is drawn and 4 returned,
        // so the next call starts at "two".
        LONG w = 0, lastFit = -1;
        bool all = true;
        for (LONG i = 0; i < n; i++) {
            w += gl[size_t(i)].advance;
            bool wordEnd = (i + 1 == n) || (shown[i + 1] == ' ' && shown[i] != ' ');
            if (w > avail) {
                all = false;
                break;
            }
            if (wordEnd) lastFit = i;
        }
        if (!all) {
            if (lastFit < 0) {  // not even one word fits: show the first word anyway
                lastFit = 0;
                while (lastFit + 1 < n && shown[lastFit + 1] != ' ') lastFit++;
            }
            drawN = lastFit + 1;
            LONG next = drawN;
            while (next < n && shown[next] == ' ') next++;
            // Spaces at the break are used up but not drawn. If nothing else remains, the line end
            // is used up as well, so no empty line follows.
            counted = next < n ? srcIndex[next] : after;
            while (drawN > 0 && shown[drawN - 1] == ' ') drawN--;
        }
    }
    LONG width = 0;
    for (LONG i = 0; i < drawN; i++) width += gl[size_t(i)].advance;

    LONG x = prcl->xLeft;
    // Text wider than the rectangle makes this difference negative and sticks out on both sides.
    if (fl & DT_CENTER) x = prcl->xLeft + (avail - width) / 2;
    else if (fl & DT_RIGHT) x = prcl->xRight - width;
    // With yBottom 0, yTop 20, ascent 12 and descent 3, the baseline is 5 when centred, 3 at the
    // bottom and 8 at the top.
    LONG h = prcl->yTop - prcl->yBottom, th = f->ascent + f->descent, base;
    if (fl & DT_VCENTER) base = prcl->yBottom + (h - th) / 2 + f->descent;
    else if (fl & DT_BOTTOM) base = prcl->yBottom + f->descent;
    else base = prcl->yTop - f->ascent;

    // Measuring ends here, before the erasing, so it changes the caller's rectangle but paints
    // nothing.
    if (fl & DT_QUERYEXTENT) {
        *prcl = {x, base - f->descent, x + width, base + f->ascent};
        return counted;
    }
    // Erases the caller's whole rectangle, not just the text's box; the xRight column and the yTop
    // row are left out.
    if (fl & DT_ERASERECT) {
        PaintStyle es;
        es.fg = ResolveColor(*ps, clrBack, false);
        std::vector<Span> spans;
        for (LONG y = prcl->yBottom; y < prcl->yTop; y++)
            if (prcl->xRight > prcl->xLeft) spans.push_back({y, prcl->xLeft, prcl->xRight - 1});
        PaintSpans(*ps, spans, es);
    }
    // The background was dealt with above, so the text itself leaves it alone. A mnemonic beyond
    // the break is not on this line and is passed as -1.
    DrawTextRun(*ps, *f, x, base, shown.data(), drawN, ResolveColor(*ps, clrFore, true), 0,
                FM_OVERPAINT, FM_LEAVEALONE, (fl & DT_HALFTONE) != 0, mnemonic < drawN ? mnemonic : -1);
    return counted;
}

}  // extern "C"

// Laying text out for drawing and measuring. Most text (Latin, Greek, Cyrillic, CJK, single
// emoji) is drawn one character after another with each character's own glyph and advance
// (TextGlyphs). Text in UTF-8 that holds a character which needs more (the joining and complex
// scripts, combining marks, joiners, variation selectors, emoji modifiers, regional indicators,
// right-to-left letters) is put in visual order by the Unicode bidirectional algorithm (FriBidi,
// the base direction from the first strong character), and each stretch of it that needs
// shaping is shaped by HarfBuzz in its face; the stretches of plain left-to-right text in it keep
// their own glyphs. A cluster (what the shaper draws as one: a letter with its marks, a conjunct,
// an emoji sequence) advances by its whole width on its first byte, so that measuring by bytes
// agrees with what is drawn.
#include "gpiimpl.h"
#include "../kernel/codepage.h"
#include "../win/nls.h"

#include <cairo-ft.h>
#include <fribidi.h>
#include <hb-ft.h>

#include <algorithm>
#include <cmath>

namespace pmgpi {

namespace {

// Characters that a drawing of one glyph after another gets wrong.
bool NeedsShaping(uint32_t u) {
    if (u < 0x0300) return false;
    if (u <= 0x036F) return true;                   // combining diacritical marks
    if (u >= 0x0590 && u <= 0x08FF) return true;    // Hebrew, Arabic, Syriac, Thaana, N'Ko...
    if (u >= 0x0900 && u <= 0x109F) return true;    // Indic, Thai, Lao, Tibetan, Myanmar
    if (u >= 0x1780 && u <= 0x18AF) return true;    // Khmer, Mongolian
    if (u >= 0x1A00 && u <= 0x1CFF) return true;    // Buginese to Vedic extensions
    if (u >= 0x1DC0 && u <= 0x1DFF) return true;    // more combining marks
    if (u >= 0x200C && u <= 0x200F) return true;    // joiners, direction marks
    if (u >= 0x202A && u <= 0x202E) return true;    // embeddings, overrides
    if (u >= 0x2066 && u <= 0x2069) return true;    // isolates
    if (u >= 0x20D0 && u <= 0x20FF) return true;    // combining marks for symbols, keycap
    if (u >= 0xA800 && u <= 0xABFF) return true;    // Syloti Nagri to Meetei Mayek
    if (u >= 0xFB1D && u <= 0xFDFF) return true;    // Hebrew and Arabic presentation forms
    if (u >= 0xFE00 && u <= 0xFE0F) return true;    // variation selectors
    if (u >= 0xFE20 && u <= 0xFE2F) return true;    // combining half marks
    if (u >= 0xFE70 && u <= 0xFEFF) return true;    // Arabic presentation forms B
    if (u >= 0x10800 && u <= 0x10FFF) return true;  // right-to-left historic scripts
    if (u >= 0x11000 && u <= 0x11FFF) return true;  // Brahmi and the other historic Indic
    if (u >= 0x1E800 && u <= 0x1EFFF) return true;  // Adlam, Arabic mathematical letters
    if (u >= 0x1F1E6 && u <= 0x1F1FF) return true;  // regional indicators
    if (u >= 0x1F3FB && u <= 0x1F3FF) return true;  // emoji modifiers
    if (u >= 0xE0000 && u <= 0xE01EF) return true;  // tags, variation selectors
    return false;
}

// The shaper's font for a cairo font (the primary face or a fallback), at the font's size in
// 1/64 pel.
hb_font_t *ShaperFor(Font &f, cairo_scaled_font_t *scaled) {
    auto it = f.shapers.find(scaled);
    if (it != f.shapers.end()) return it->second;
    hb_font_t *font = nullptr;
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled)) {
        hb_face_t *face = hb_ft_face_create_referenced(ft);
        font = hb_font_create(face);
        hb_face_destroy(face);
        cairo_ft_scaled_font_unlock_face(scaled);
        const int scale = int(std::lround(f.pixelSize * 64));
        hb_font_set_scale(font, scale, scale);
    }
    f.shapers[scaled] = font;
    return font;
}

struct Piece {
    LONG from = 0, to = 0;  // bytes
    FriBidiLevel level = 0;
    cairo_scaled_font_t *scaled = nullptr;
    bool shape = false;
};

// Shapes one piece and places its glyphs from x; returns its width. Each cluster's width goes on
// its first byte.
// unit: the first byte of the cluster (as the cursor steps) that holds each byte.
LONG ShapePiece(Font &f, const unsigned char *s, LONG n, const std::vector<LONG> &unit, const Piece &p, LONG x,
                TextLayout &out) {
    hb_font_t *font = ShaperFor(f, p.scaled);
    if (!font) return 0;
    hb_buffer_t *buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, reinterpret_cast<const char *>(s), int(n), unsigned(p.from), int(p.to - p.from));
    hb_buffer_set_direction(buf, (p.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);
    // The shaper reads the face's tables through FreeType, which cairo shares.
    cairo_ft_scaled_font_lock_face(p.scaled);
    hb_shape(font, buf, nullptr, 0);
    cairo_ft_scaled_font_unlock_face(p.scaled);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
    for (LONG b = p.from; b < p.to; b++) out.chars[size_t(b)] = CharGlyph{};
    // Glyphs come in visual order; a cluster's glyphs are next to one another. Its width is
    // that between its rounded edges, so that the widths add up to the piece's. The shaper may
    // keep a mark apart from its letter: it counts in the letter's cluster.
    double pen = 0;
    for (unsigned g = 0; g < count;) {
        const LONG cluster = unit[info[g].cluster];
        const LONG left = LONG(std::lround(pen / 64));
        for (; g < count && unit[info[g].cluster] == cluster; g++) {
            out.glyphs.push_back({info[g].codepoint, x + (pen + pos[g].x_offset) / 64.0, -pos[g].y_offset / 64.0,
                                  p.scaled});
            pen += pos[g].x_advance;
        }
        CharGlyph &c = out.chars[size_t(cluster)];
        if (!c.start || (p.level & 1)) c.x = x + left;  // its leftmost part
        c.advance += LONG(std::lround(pen / 64)) - left;
        c.start = true;
        c.blank = false;
        c.rtl = (p.level & 1) != 0;
    }
    hb_buffer_destroy(buf);
    return LONG(std::lround(pen / 64));
}

}  // namespace

void ReleaseShapers(Font &f) {
    for (auto &s : f.shapers)
        if (s.second) hb_font_destroy(s.second);
    f.shapers.clear();
}

void LayOutText(Font &f, USHORT cp, const unsigned char *s, LONG n, TextLayout &out) {
    TextGlyphs(f, cp, s, n, out.chars);
    out.glyphs.clear();
    out.width = 0;
    out.shaped = false;
    // The characters, when the text is UTF-8 and one of them needs shaping.
    std::vector<uint32_t> codes;
    std::vector<LONG> at;
    if (cp == CP_UTF8) {
        for (LONG i = 0; i < n;) {
            if (s[i] < 0x80) {
                codes.push_back(s[i]);
                at.push_back(i++);
                continue;
            }
            size_t size = 1;
            uint32_t u = pmcp::DecodeUtf8(s + i, size_t(n - i), &size);
            out.shaped = out.shaped || NeedsShaping(u);
            codes.push_back(u);
            at.push_back(i);
            i += LONG(size);
        }
    }
    if (!out.shaped) {
        for (CharGlyph &g : out.chars) {
            if (!g.blank) out.glyphs.push_back({g.index, double(out.width), 0.0, g.scaled});
            g.x = out.width;
            out.width += g.advance;
        }
        return;
    }

    // Embedding levels, from the first strong character.
    const auto m = FriBidiStrIndex(codes.size());
    std::vector<FriBidiCharType> types(codes.size());
    std::vector<FriBidiBracketType> brackets(codes.size());
    std::vector<FriBidiLevel> levels(codes.size(), 0);
    fribidi_get_bidi_types(codes.data(), m, types.data());
    fribidi_get_bracket_types(codes.data(), m, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), m, &base, levels.data()))
        std::fill(levels.begin(), levels.end(), 0);

    // Pieces of one level and one face, by clusters (a cluster is drawn in the face of its first
    // character); plain left-to-right pieces keep the glyphs of one character after another.
    std::vector<Piece> pieces;
    std::vector<LONG> unit(size_t(n), 0);
    const std::string_view text(reinterpret_cast<const char *>(s), size_t(n));
    for (size_t k = 0; k < codes.size();) {
        const LONG from = at[k];
        const LONG to = LONG(pmnls::NextCluster(CP_UTF8, text, size_t(from)));
        std::fill(unit.begin() + from, unit.begin() + to, from);
        size_t end = k;
        bool shape = false;
        for (; end < codes.size() && at[end] < to; end++) shape = shape || NeedsShaping(codes[end]);
        Piece p{from, to, levels[k], codes[k] < 0x80 ? f.scaled : WideGlyph(f, codes[k]).scaled,
                shape || (levels[k] & 1) != 0};
        Piece *last = pieces.empty() ? nullptr : &pieces.back();
        if (last && last->level == p.level && last->scaled == p.scaled && last->shape == p.shape) last->to = p.to;
        else pieces.push_back(p);
        k = end;
    }

    // Visual order: from the highest level down to the lowest odd one, every stretch of pieces at
    // that level or above is reversed.
    std::vector<size_t> order(pieces.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    FriBidiLevel high = 0, lowOdd = 255;
    for (const Piece &p : pieces) {
        high = std::max(high, p.level);
        if (p.level & 1) lowOdd = std::min(lowOdd, p.level);
    }
    for (int level = high; level >= int(lowOdd) && level > 0; level--) {
        for (size_t i = 0; i < order.size();) {
            if (pieces[order[i]].level < level) {
                i++;
                continue;
            }
            size_t j = i;
            while (j < order.size() && pieces[order[j]].level >= level) j++;
            std::reverse(order.begin() + long(i), order.begin() + long(j));
            i = j;
        }
    }

    std::vector<CharGlyph> plain = out.chars;
    for (size_t i : order) {
        const Piece &p = pieces[i];
        if (p.shape) {
            out.width += ShapePiece(f, s, n, unit, p, out.width, out);
            continue;
        }
        for (LONG b = p.from; b < p.to; b++) {
            const CharGlyph &g = plain[size_t(b)];
            if (!g.blank) out.glyphs.push_back({g.index, double(out.width), 0.0, g.scaled});
            out.chars[size_t(b)].x = out.width;
            out.width += g.advance;
        }
    }
}

std::vector<LONG> CaretPositions(HPS hps, std::string_view s) {
    std::vector<LONG> at(s.size() + 1, 0);
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return at;
    TextLayout layout;
    LayOutText(*CurrentFont(*ps), TextCp(*ps), reinterpret_cast<const unsigned char *>(s.data()), LONG(s.size()),
               layout);
    // Before a character: its left edge, or its right edge where it runs right to left; the
    // further bytes of a character have the place of the one that follows it.
    at[s.size()] = layout.width;
    const CharGlyph *last = nullptr;
    for (size_t i = 0; i < s.size(); i++) {
        const CharGlyph &c = layout.chars[i];
        if (!c.start) continue;
        at[i] = c.rtl ? c.x + c.advance : c.x;
        last = &c;
    }
    if (last) at[s.size()] = last->rtl ? last->x : last->x + last->advance;
    for (size_t i = s.size(); i-- > 0;)
        if (!layout.chars[i].start) at[i] = at[i + 1];
    return at;
}

}  // namespace pmgpi

// Fonts for GPI: PM face names mapped to installed families through fontconfig, rendered by
// FreeType through cairo; logical fonts (FATTRS), font metrics, the font list, presentation-
// parameter font strings ("10.Helv.Underscore"), and the code-page tables that turn text bytes
// into the characters drawn.
#include "gpiimpl.h"
#include "../kernel/codepage.h"
#include "../win/nls.h"

#include <pm/kernel.h>

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <thread>

namespace pmgpi {

// ---- Code pages ----------------------------------------------------------------------------

// Latin-1 when the code page is unknown; '?' for a byte without a character.
uint32_t CodePointOf(USHORT cp, unsigned char byte) {
    // Known is asked first because CharOf's replacement mark alone could not tell an unknown page
    // from a byte that a known page leaves undefined: the first gives the byte itself, the second
    // '?'.
    if (!pmcp::Known(cp)) return byte;
    uint32_t c = pmcp::CharOf(cp, byte);
    return c == pmcp::kReplacementChar ? '?' : c;
}

static USHORT ProcessCp() { return USHORT(pmcp::ProcessCodePage()); }

static void AppendUtf8(std::string &s, uint32_t c) { pmcp::AppendUtf8(s, c); }

// ---- Warm-up ------------------------------------------------------------------------------

// Reading fontconfig's configuration (some fifty XML files) and its caches costs a start tens of
// milliseconds of processor time. StartFontWarmUp has a thread do it while the desktop opens; every
// use of fontconfig here first waits for that thread, so that the configuration is read once.
namespace {
// Held while the warm-up thread is created and while it is joined, so that both see a consistent
// g_warmThread.
std::mutex g_warmLock;
std::thread *g_warmThread = nullptr;  // never destroyed: a run may end before anything waits for it
// Read without the lock, so that once the thread has been joined each later wait costs a single
// load.
std::atomic<bool> g_warmPending{false};
}  // namespace

void StartFontWarmUp() {
    std::lock_guard lk(g_warmLock);
    // The pointer stays set after the join, so a second call starts nothing, whether the first
    // thread still runs or not.
    if (g_warmThread) return;
    g_warmThread = new std::thread([] { FcInit(); });
    // Set only when g_warmThread holds the thread, and still under the lock: whoever sees true
    // finds a thread to join.
    g_warmPending = true;
}

static void WaitForFontWarmUp() {
    if (!g_warmPending) return;
    std::lock_guard lk(g_warmLock);
    // Two callers may both pass the test above. The one that gets the lock second finds the thread
    // already joined, and joining again would throw.
    if (g_warmThread->joinable()) g_warmThread->join();
    g_warmPending = false;
}

// ---- Faces --------------------------------------------------------------------------------

// The face fontconfig matches for a family at a pixel size and style: a scalable one, or, with
// withChar, one that has that character. nullptr when nothing matches.
static FcPattern *MatchFace(const std::string &family, double px, bool bold, bool italic, uint32_t withChar) {
    // The caller owns the pattern returned and has to destroy it. fontconfig gives its closest
    // face, so the family may differ from the one asked for, and the face may lack withChar:
    // OpenFont and FallbackFor check this themselves.
    WaitForFontWarmUp();
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddDouble(pat, FC_PIXEL_SIZE, px);
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (withChar) {
        FcCharSet *want = FcCharSetCreate();
        FcCharSetAddChar(want, withChar);
        FcPatternAddCharSet(pat, FC_CHARSET, want);
        // The pattern keeps its own reference to the set, so ours is given up here.
        FcCharSetDestroy(want);
    } else {
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    }
    // FcFontMatch expects a pattern that has been through both substitutions: first the configured
    // aliases, which resolve names such as "sans-serif", then the defaults for whatever is still
    // unset.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern *match = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    return match;
}

namespace {
std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which bytes above 0x7F would be
    // where char is signed.
    for (char &c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The family fontconfig is asked for; generic names for PM's own faces.
std::string FamilyFor(const std::string &pmFace) {
    // The lower-case copy serves only the comparisons. A face without a generic name goes to
    // fontconfig in its own spelling, and OpenFont compares this result with the face to see
    // whether a mapping took place.
    std::string f = Lower(pmFace);
    if (f == "helv" || f == "helvetica" || f == "system proportional" || f == "warpsans" ||
        f == "swiss" || f == "system" || f == "system proportional non-iso" || f.empty())
        return "sans-serif";
    if (f == "tms rmn" || f == "times new roman" || f == "times" || f == "roman")
        return "serif";
    if (f == "courier" || f == "system vio" || f == "system monospaced" || f == "courier new")
        return "monospace";
    return pmFace;
}

// "Helvetica Bold Italic" -> "Helvetica" with bold and italic set.
std::string StripStyleWords(std::string face, bool &bold, bool &italic) {
    // Takes words off the end until one is no style word, so a style word in the middle of a name
    // stays. The flags are only ever set, never cleared: a caller's bold survives a plain name. A
    // name of one word is kept even when that word is "Bold".
    for (;;) {
        size_t sp = face.find_last_of(' ');
        if (sp == std::string::npos) break;
        std::string w = Lower(face.substr(sp + 1));
        if (w == "bold") bold = true;
        else if (w == "italic" || w == "oblique") italic = true;
        else break;
        face.resize(sp);
    }
    return face;
}

// What makes two requests the same font. The underscore and strikeout flags do not change the
// glyphs but are stored in the Font, so they need entries of their own.
struct FontKey {
    std::string face;
    long size64;
    int flags;
    bool operator<(const FontKey &o) const {
        return std::tie(face, size64, flags) < std::tie(o.face, o.size64, o.flags);
    }
};

// Holds a shared reference to each font opened, so a font survives until the cache is cleared and
// its other holders let go. OpenFont takes no lock around it; the API functions here hold GpiLock.
std::map<FontKey, std::shared_ptr<Font>> &FontCache() {
    static std::map<FontKey, std::shared_ptr<Font>> c;
    return c;
}

// Filled once by Faces. A position in it plus one is the lMatch value programs hand back, so the
// order must not change while they run.
std::vector<std::string> &FaceList() {
    static std::vector<std::string> faces;
    return faces;
}
}  // namespace

Font::~Font() {
    // The shapers go first, while the scaled fonts still exist. The font owns its fallback fonts;
    // the pointers in its Wide entries only borrow them or the main font.
    ReleaseShapers(*this);
    for (auto &fb : fallbacks) cairo_scaled_font_destroy(fb.second);
    if (scaled) cairo_scaled_font_destroy(scaled);
    if (face) cairo_font_face_destroy(face);
}

// Needs f.scaled and f.pixelSize, so OpenFont calls it after both are set and before the font is
// cached.
static void MeasureFont(Font &f) {
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(f.scaled, &fe);
    // Rounds up so that no part of a glyph is cut off, with a small tolerance for floating-point
    // noise: 12.004 gives 12, 12.3 gives 13.
    f.ascent = LONG(std::ceil(fe.ascent - 0.01));
    f.descent = LONG(std::ceil(fe.descent - 0.01));
    f.maxAdvance = LONG(std::ceil(fe.max_x_advance - 0.01));
    // The average is taken over 27 characters, the lower-case letters and the space, each measured
    // alone and so without kerning.
    const char *sample = "abcdefghijklmnopqrstuvwxyz ";
    double total = 0;
    for (const char *p = sample; *p; p++) {
        char s[2] = {*p, 0};
        cairo_text_extents_t te;
        cairo_scaled_font_text_extents(f.scaled, s, &te);
        total += te.x_advance;
    }
    f.aveWidth = LONG(std::lround(total / strlen(sample)));
    cairo_text_extents_t xe;
    cairo_scaled_font_text_extents(f.scaled, "x", &xe);
    f.xHeight = LONG(std::lround(xe.height));
    // The face must be unlocked again before the block ends. If it cannot be locked, the underline
    // keeps the values the Font was created with.
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(f.scaled)) {
        // A face that is not scalable may have no em size; the test avoids dividing by zero.
        if (ft->units_per_EM > 0) {
            double k = f.pixelSize / ft->units_per_EM;
            // FreeType counts upwards from the baseline, so an underline has a negative position
            // and the sign is turned. With 1000 units per em, 20 pixels and a position of -100, k
            // is 0.02 and the result 2.
            f.ulPos = std::max<LONG>(1, LONG(std::lround(-ft->underline_position * k)));
            f.ulSize = std::max<LONG>(1, LONG(std::lround(ft->underline_thickness * k)));
        }
        cairo_ft_scaled_font_unlock_face(f.scaled);
    }
    // Keeps the underline within the descent, yet at least one pixel below the baseline: with a
    // descent of 4 and a thickness of 2, the position is at most 3.
    f.ulPos = std::min(f.ulPos, std::max<LONG>(1, f.descent - f.ulSize + 1));
}

std::shared_ptr<Font> OpenFont(const std::string &pmFaceIn, double px, bool bold, bool italic,
                               bool underscore, bool strikeout) {
    // Done before the key is built, so that "Helv Bold" and "Helv" with the bold flag share one
    // cached font.
    std::string pmFace = StripStyleWords(pmFaceIn, bold, italic);
    // Written as a negated comparison so that a NaN is caught too and becomes 0.5.
    if (!(px > 0.5)) px = 0.5;
    if (px > 2000) px = 2000;
    // Sizes are told apart in 64ths of a pixel: 13.3 becomes 851, and a request that rounds to the
    // same number gets the same font. Bold with underscore gives flags 5.
    FontKey key{Lower(pmFace), std::lround(px * 64),
                (bold ? 1 : 0) | (italic ? 2 : 0) | (underscore ? 4 : 0) | (strikeout ? 8 : 0)};
    auto &cache = FontCache();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;

    std::string family = FamilyFor(pmFace);
    FcPattern *match = MatchFace(family, px, bold, italic, 0);
    // A failure is not cached, so the next request asks fontconfig again.
    if (!match) return nullptr;

    auto f = std::make_shared<Font>();
    f->pmFace = pmFace.empty() ? "System Proportional" : pmFace;
    // fam points into match, so the name is copied into the Font before match is destroyed.
    FcChar8 *fam = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
        f->family = reinterpret_cast<const char *>(fam);
    // A face mapped to a generic name counts as matched whatever family was found: "Helv" asks for
    // "sans-serif", which differs from the face. Any other face must come back under its own name,
    // case aside. GpiCreateLogFont reports this to the program.
    f->matched = family != pmFace || strcasecmp(f->family.c_str(), pmFace.c_str()) == 0;
    f->pixelSize = px;
    f->bold = bold;
    f->italic = italic;
    f->underscore = underscore;
    f->strikeout = strikeout;
    f->face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    cairo_matrix_t fm, ctm;
    // The size is in the font matrix and the device matrix is the identity, so extents come out
    // directly in pixels.
    cairo_matrix_init_scale(&fm, px, px);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t *opt = cairo_font_options_create();
    cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_SLIGHT);
    // Rounds the metrics to whole device pixels, which suits the whole-number advances kept here.
    cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_ON);
    f->scaled = cairo_scaled_font_create(f->face, &fm, &ctm, opt);
    cairo_font_options_destroy(opt);
    // The half-built Font is dropped here, and its destructor releases the face and the scaled
    // font.
    if (cairo_scaled_font_status(f->scaled) != CAIRO_STATUS_SUCCESS) return nullptr;
    MeasureFont(*f);
    cache[key] = f;
    return f;
}

LONG DisplayDpi();

// A point is 1/72 inch: at 96 dpi, 10 points are 13.33 pixels.
static double PointsToPixels(double pt) { return pt * DisplayDpi() / 72.0; }

std::shared_ptr<Font> DefaultFont() { return OpenFont("System Proportional", PointsToPixels(10), false, false); }

std::shared_ptr<Font> FontFromNameSize(const FontNameSize &fns) {
    return OpenFont(fns.face, PointsToPixels(fns.points), (fns.selection & FATTR_SEL_BOLD) != 0,
                    (fns.selection & FATTR_SEL_ITALIC) != 0, (fns.selection & FATTR_SEL_UNDERSCORE) != 0,
                    (fns.selection & FATTR_SEL_STRIKEOUT) != 0);
}

std::shared_ptr<Font> CurrentFont(PS &ps) {
    // An lcid of 0 stands for no logical font and skips the search; the PS's default font then
    // serves, or the process-wide one if the PS has none.
    auto it = ps.a.lcid ? ps.fonts.find(ps.a.lcid) : ps.fonts.end();
    if (it == ps.fonts.end()) return ps.defaultFont ? ps.defaultFont : DefaultFont();
    const LogFont &lf = it->second;
    double px = lf.pixelSize;
    // On a printer every face is scaled to the character box, as outline fonts are.
    if (lf.outline || PrinterOf(ps)) {
        // The character box is 16.16 fixed point: a cy of 1310720 is 20 pixels. A cy of 0 or less
        // means no box was set, and the default font's size is used.
        px = ps.a.charBox.cy > 0 ? ps.a.charBox.cy / 65536.0
                                 : (ps.defaultFont ? ps.defaultFont->pixelSize : PointsToPixels(10));
    }
    auto f = OpenFont(lf.face, px, lf.bold, lf.italic, lf.underscore, lf.strikeout);
    // A logical font that cannot be opened at this size falls back to the default font rather than
    // failing the drawing call.
    return f ? f : DefaultFont();
}

// The code page of the text bytes: the logical font's, else the PS's (GpiSetCp), else the
// process's. A font's code page is that of a single-byte program (the settings keep 850 in their
// fonts): in a UTF-8 process the text is UTF-8 whichever font draws it.
USHORT TextCp(const PS &ps) {
    USHORT process = ProcessCp();
    auto it = ps.a.lcid ? ps.fonts.find(ps.a.lcid) : ps.fonts.end();
    // Only the font's page is passed over in a UTF-8 process. A page set on the PS still counts:
    // with 850 in the font and 1004 in the PS, a UTF-8 process gets 1004, an 850 process gets 850.
    if (it != ps.fonts.end() && it->second.codePage && !pmcp::IsUtf8(process)) return it->second.codePage;
    if (ps.a.codePage) return ps.a.codePage;
    return process;
}

const Font::Glyphs &GlyphsFor(Font &f, USHORT cp) {
    // One table of 256 glyphs per code page, built on first use. Each is allocated on its own, so
    // a reference returned earlier stays valid when the vector grows.
    for (auto &g : f.glyphs)
        if (g->cp == cp) return *g;
    auto g = std::make_unique<Font::Glyphs>();
    g->cp = cp;
    for (int i = 0; i < 256; i++) {
        uint32_t c = CodePointOf(cp, static_cast<unsigned char>(i));
        // Control characters are drawn and measured as spaces.
        if (c < 0x20 || c == 0x7F) c = ' ';
        std::string u;
        AppendUtf8(u, c);
        cairo_glyph_t *gl = nullptr;
        int n = 0;
        // Defaults for a byte cairo cannot convert: glyph 0 and no width.
        g->index[i] = 0;
        g->advance[i] = 0;
        if (cairo_scaled_font_text_to_glyphs(f.scaled, 0, 0, u.c_str(), int(u.size()), &gl, &n, nullptr,
                                             nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            n >= 1) {
            // Only the first glyph counts, as one byte stands for one character here.
            g->index[i] = gl[0].index;
            cairo_text_extents_t te;
            cairo_scaled_font_glyph_extents(f.scaled, gl, 1, &te);
            g->advance[i] = LONG(std::lround(te.x_advance));
        }
        // cairo allocated the array because gl was passed as null, so it is freed here, also when
        // the conversion gave no glyph.
        if (gl) cairo_glyph_free(gl);
    }
    f.glyphs.push_back(std::move(g));
    return *f.glyphs.back();
}

namespace {

// A face fontconfig offers for a character this font lacks, at the font's size and style.
cairo_scaled_font_t *FallbackFor(Font &f, uint32_t u) {
    // The font returned belongs to f.fallbacks and must not be destroyed by the caller. A null
    // result means that no face offered has the character or that it could not be opened.
    FcPattern *match = MatchFace(f.family, f.pixelSize, f.bold, f.italic, u);
    if (!match) return nullptr;
    FcCharSet *has = nullptr;
    FcChar8 *file = nullptr;
    // fontconfig returns its nearest face even when that lacks the character, so the face's own
    // character set decides.
    if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, u) ||
        FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) {
        FcPatternDestroy(match);
        return nullptr;
    }
    // Keyed by font file, so characters found in the same file share one scaled font. The path is
    // copied because it belongs to match, destroyed below.
    std::string key = reinterpret_cast<const char *>(file);
    auto it = f.fallbacks.find(key);
    if (it != f.fallbacks.end()) {
        FcPatternDestroy(match);
        return it->second;
    }
    cairo_font_face_t *face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    cairo_matrix_t fm, ctm;
    cairo_matrix_init_scale(&fm, f.pixelSize, f.pixelSize);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t *opt = cairo_font_options_create();
    // Takes over the main font's antialiasing and hinting, so that substituted characters look
    // like the text around them.
    cairo_scaled_font_get_font_options(f.scaled, opt);
    cairo_scaled_font_t *scaled = cairo_scaled_font_create(face, &fm, &ctm, opt);
    cairo_font_options_destroy(opt);
    cairo_font_face_destroy(face);  // the scaled font keeps its face
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        return nullptr;
    }
    f.fallbacks[key] = scaled;
    return scaled;
}

unsigned long GlyphIndex(cairo_scaled_font_t *scaled, uint32_t u) {
    FT_Face face = cairo_ft_scaled_font_lock_face(scaled);
    // 0 serves both for a face that cannot be locked and for a character without a glyph;
    // WideGlyph treats them alike.
    if (!face) return 0;
    unsigned long index = FT_Get_Char_Index(face, u);
    cairo_ft_scaled_font_unlock_face(scaled);
    return index;
}

}  // namespace

const Font::Wide &WideGlyph(Font &f, uint32_t u) {
    // Each character is looked up once per font. A character that no face has is remembered as
    // well, which spares repeating the costly fontconfig search.
    auto it = f.wide.find(u);
    if (it != f.wide.end()) return it->second;
    Font::Wide w;
    w.scaled = f.scaled;
    w.index = GlyphIndex(f.scaled, u);
    if (w.index == 0) {
        if (cairo_scaled_font_t *fb = FallbackFor(f, u)) {
            // The fallback is taken only if FreeType also finds the glyph in it. Otherwise the
            // entry keeps the main font and index 0, the missing-glyph shape.
            if (unsigned long i = GlyphIndex(fb, u)) {
                w.scaled = fb;
                w.index = i;
            }
        }
    }
    cairo_glyph_t g{w.index, 0, 0};
    cairo_text_extents_t te;
    // Measured in the font that supplies the glyph, since an index has a meaning only within its
    // own face.
    cairo_scaled_font_glyph_extents(w.scaled, &g, 1, &te);
    w.advance = LONG(std::lround(te.x_advance));
    return f.wide.emplace(u, w).first->second;
}

void TextGlyphs(Font &f, USHORT cp, const unsigned char *s, LONG n, std::vector<CharGlyph> &out) {
    // One entry per byte, not per character. In UTF-8 a character's glyph sits at its first byte
    // and the bytes after it keep the empty default: for 61 C3 A9, entry 0 is the "a", entry 1 the
    // accented letter and entry 2 stays empty.
    out.assign(size_t(std::max<LONG>(n, 0)), CharGlyph{});
    if (cp != CP_UTF8) {
        const auto &gl = GlyphsFor(f, cp);
        for (LONG i = 0; i < n; i++)
            out[size_t(i)] = {gl.index[s[i]], gl.advance[s[i]], f.scaled, CodePointOf(cp, s[i]) == ' ', true};
        return;
    }
    const auto &ascii = GlyphsFor(f, 819);  // ASCII bytes as in any page
    for (LONG i = 0; i < n;) {
        if (s[i] < 0x80) {
            // Control bytes are flagged as spaces because GlyphsFor gave them the space's glyph.
            out[size_t(i)] = {ascii.index[s[i]], ascii.advance[s[i]], f.scaled, s[i] == ' ' || s[i] < 0x20 || s[i] == 0x7F,
                              true};
            i++;
            continue;
        }
        size_t size = 1;
        // The decoder is told how many bytes remain, for a sequence cut off by the end of the
        // text, and reports how many it used, which moves the loop on.
        uint32_t u = pmcp::DecodeUtf8(s + i, size_t(n - i), &size);  // U+FFFD for invalid bytes
        const Font::Wide &w = WideGlyph(f, u);
        out[size_t(i)] = {w.index, w.advance, w.scaled, false, true};
        i += LONG(size);
    }
}

void FillMetrics(const Font &f, USHORT cp, FONTMETRICS &fm) {
    // Fields not set below read as 0.
    memset(&fm, 0, sizeof fm);
    snprintf(fm.szFamilyname, FACESIZE, "%s", f.family.c_str());
    snprintf(fm.szFacename, FACESIZE, "%s", f.pmFace.c_str());
    fm.usCodePage = cp;
    fm.lEmHeight = LONG(std::lround(f.pixelSize));
    fm.lXHeight = f.xHeight;
    fm.lMaxAscender = f.ascent;
    fm.lMaxDescender = f.descent;
    fm.lLowerCaseAscent = f.ascent;
    fm.lLowerCaseDescent = f.descent;
    fm.lMaxBaselineExt = f.ascent + f.descent;
    // The part of the line height beyond the em: ascent 15 and descent 4 with an em of 16 give 3.
    // Never negative, even where the em is the taller.
    fm.lInternalLeading = std::max<LONG>(0, fm.lMaxBaselineExt - fm.lEmHeight);
    fm.lExternalLeading = 0;
    fm.lAveCharWidth = f.aveWidth;
    fm.lMaxCharInc = f.maxAdvance;
    fm.lEmInc = fm.lEmHeight;
    fm.usWeightClass = f.bold ? 7 : 5;
    fm.usWidthClass = 5;
    fm.sXDeviceRes = fm.sYDeviceRes = SHORT(DisplayDpi());
    fm.sFirstChar = 1;
    fm.sLastChar = 254;
    // The default and break characters are given as offsets from sFirstChar, which is 1: 62 stands
    // for '?', code 63.
    fm.sDefaultChar = '?' - 1;
    fm.sBreakChar = ' ' - 1;
    // In tenths of a point: 16 pixels at 96 dpi are 12 points, stored as 120.
    fm.sNominalPointSize = SHORT(std::lround(f.pixelSize * 72.0 / DisplayDpi() * 10));
    fm.sMinimumPointSize = 10;
    fm.sMaximumPointSize = 10000;
    fm.fsDefn = FM_DEFN_OUTLINE;
    fm.fsSelection = USHORT((f.italic ? FM_SEL_ITALIC : 0) | (f.underscore ? FM_SEL_UNDERSCORE : 0) |
                            (f.strikeout ? FM_SEL_STRIKEOUT : 0) | (f.bold ? FM_SEL_BOLD : 0));
    fm.lUnderscoreSize = f.ulSize;
    fm.lUnderscorePosition = f.ulPos;
    fm.lStrikeoutSize = f.ulSize;
    fm.lStrikeoutPosition = std::max<LONG>(1, f.xHeight / 2);
    fm.lSubscriptXSize = fm.lSuperscriptXSize = f.aveWidth;
    fm.lSubscriptYSize = fm.lSuperscriptYSize = fm.lEmHeight * 2 / 3;
    fm.lSubscriptYOffset = f.descent;
    fm.lSuperscriptYOffset = f.ascent / 2;
    fm.lMatch = 0;
    // Fixed pitch is judged by the matched family's name, not by measuring glyphs.
    if (f.family.find("Mono") != std::string::npos || Lower(f.family).find("mono") != std::string::npos)
        fm.fsType |= FM_TYPE_FIXED;
}

// ---- Font strings -----------------------------------------------------------------------

BOOL ParseFontNameSize(const char *text, FontNameSize *out) {
    if (!text || !out) return FALSE;
    const char *p = text;
    LONG pts = 0;
    // The text must be a size, a dot, a face and then any style words, each behind a dot. *out is
    // written only once the whole string has been accepted, so a failure leaves it as it was.
    if (!isdigit(static_cast<unsigned char>(*p))) return FALSE;
    while (isdigit(static_cast<unsigned char>(*p))) {
        pts = pts * 10 + (*p - '0');
        // Tested at each digit, so a long run of digits cannot overflow pts. 1000 is accepted,
        // 1001 is not.
        if (pts > 1000) return FALSE;
        p++;
    }
    if (*p != '.' || pts <= 0) return FALSE;
    p++;
    std::vector<std::string> parts;
    std::string cur;
    for (; *p; p++) {
        if (*p == '.') parts.push_back(cur), cur.clear();
        else cur += *p;
    }
    // The last part has no dot behind it. This also ensures that parts[0] exists: "10." yields one
    // empty part, refused below.
    parts.push_back(cur);
    if (parts[0].empty() || parts[0].size() >= FACESIZE) return FALSE;
    USHORT sel = 0;
    // Style words may come in any order and case, but an unknown one refuses the whole string. So
    // does a dot at the end, which leaves an empty word.
    for (size_t i = 1; i < parts.size(); i++) {
        std::string w = Lower(parts[i]);
        if (w == "bold") sel |= FATTR_SEL_BOLD;
        else if (w == "italic") sel |= FATTR_SEL_ITALIC;
        else if (w == "underscore") sel |= FATTR_SEL_UNDERSCORE;
        else if (w == "strikeout") sel |= FATTR_SEL_STRIKEOUT;
        else if (w == "outline") sel |= FATTR_SEL_OUTLINE;
        else return FALSE;
    }
    out->points = pts;
    snprintf(out->face, sizeof out->face, "%s", parts[0].c_str());
    out->selection = sel;
    return TRUE;
}

BOOL QueryFontNameSizeMetrics(const char *text, LONG *maxBaselineExt, LONG *aveCharWidth) {
    FontNameSize fns;
    // Parsed before the lock is taken, as this touches no shared state. Either result pointer may
    // be null.
    if (!ParseFontNameSize(text, &fns)) return FALSE;
    Guard g(GpiLock());
    auto f = FontFromNameSize(fns);
    if (!f) return FALSE;
    if (maxBaselineExt) *maxBaselineExt = f->ascent + f->descent;
    if (aveCharWidth) *aveCharWidth = f->aveWidth;
    return TRUE;
}

void ReleaseStaticCaches() {
    {
        Guard g(GpiLock());
        // The fonts held by presentation spaces and by the cache are let go first, because cairo
        // and fontconfig may reset their static data only when their objects are gone. The inner
        // block releases GpiLock before those calls.
        PSTable().ForEach([](ULONG, PS &ps) { ps.defaultFont.reset(); });
        FontCache().clear();
    }
    cairo_debug_reset_static_data();
    // The warm-up thread may still be inside FcInit, which must not overlap with FcFini.
    WaitForFontWarmUp();
    FcFini();
}

static const std::vector<std::string> &Faces() {
    auto &faces = FaceList();
    if (!faces.empty()) return faces;
    // PM's own names come first, so their match numbers 1 to 8 are the same on every system;
    // installed families follow from 9 on, in sorted order.
    faces = {"Helv", "Helvetica", "Tms Rmn", "Times New Roman", "Courier", "System Proportional",
             "System VIO", "System Monospaced"};
    WaitForFontWarmUp();
    FcPattern *pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *fs = FcFontList(nullptr, pat, os);
    std::vector<std::string> installed;
    if (fs) {
        for (int i = 0; i < fs->nfont; i++) {
            FcChar8 *fam = nullptr;
            if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch && fam) {
                std::string s = reinterpret_cast<const char *>(fam);
                // A longer name would be cut in szFacename and could not be found again by it.
                if (s.size() < FACESIZE) installed.push_back(s);
            }
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    // unique removes only neighbouring duplicates, so the list is sorted first. fontconfig lists a
    // family once for each of its differing entries.
    std::sort(installed.begin(), installed.end());
    installed.erase(std::unique(installed.begin(), installed.end()), installed.end());
    for (auto &s : installed)
        if (std::find(faces.begin(), faces.end(), s) == faces.end()) faces.push_back(s);
    return faces;
}

}  // namespace pmgpi

using namespace pmgpi;

extern "C" {

LONG GpiCreateLogFont(HPS hps, const STR8 *, LONG lcid, const FATTRS *fat) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // An lcid already in use is refused, not replaced: GpiDeleteSetId has to free it first.
    if (!ps || !fat || lcid < 1 || lcid > 254 || ps->fonts.count(lcid)) return GPI_ERROR;
    // One byte longer than the field, which need not end in a zero when the name fills it.
    char face[FACESIZE + 1];
    memcpy(face, fat->szFacename, FACESIZE);
    face[FACESIZE] = 0;
    LogFont lf;
    lf.face = face;
    const auto &faces = Faces();
    // A match number from GpiQueryFonts takes precedence over the name; one outside the list is
    // ignored and the name stands.
    if (fat->lMatch > 0 && size_t(fat->lMatch) <= faces.size()) lf.face = faces[fat->lMatch - 1];
    lf.bold = (fat->fsSelection & FATTR_SEL_BOLD) != 0;
    lf.italic = (fat->fsSelection & FATTR_SEL_ITALIC) != 0;
    lf.underscore = (fat->fsSelection & FATTR_SEL_UNDERSCORE) != 0;
    lf.strikeout = (fat->fsSelection & FATTR_SEL_STRIKEOUT) != 0;
    lf.outline = (fat->fsFontUse & FATTR_FONTUSE_OUTLINE) != 0;
    lf.codePage = fat->usCodePage;
    double px = ps->defaultFont ? ps->defaultFont->pixelSize : 13.0;
    // Only for fonts of a fixed size: CurrentFont takes an outline font's size from the character
    // box.
    if (!lf.outline && fat->lMaxBaselineExt > 0) {
        // Pick the size whose ascender plus descender is the height asked for.
        LONG want = std::min<LONG>(fat->lMaxBaselineExt, 2000);
        // The face is measured at 100 pixels and scaled down in proportion: if ascent and descent
        // add up to 117 there, a height of 16 gives 13.68 pixels.
        auto ref = OpenFont(lf.face, 100, lf.bold, lf.italic);
        if (ref && ref->ascent + ref->descent > 0) px = want * 100.0 / (ref->ascent + ref->descent);
        // Ascent and descent are each rounded up, so the estimate can come out too tall. It is
        // lowered by quarter pixels, at most eight times and so by at most 2 pixels, until the
        // height fits.
        for (int i = 0; i < 8; i++) {
            auto f = OpenFont(lf.face, px, lf.bold, lf.italic);
            if (!f || f->ascent + f->descent <= want) break;
            px -= 0.25;
        }
    }
    lf.pixelSize = px;
    // Makes sure the face opens at the final size before anything is stored, so a failure leaves
    // lcid free.
    auto f = OpenFont(lf.face, px, lf.bold, lf.italic);
    if (!f) return GPI_ERROR;
    lf.matched = f->matched;
    ps->fonts[lcid] = lf;
    // FONT_DEFAULT is a success too: the logical font exists but draws with a substitute family.
    return lf.matched ? FONT_MATCH : FONT_DEFAULT;
}

BOOL GpiDeleteSetId(HPS hps, LONG lcid) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !ps->fonts.count(lcid)) return FALSE;
    if (ps->a.lcid == lcid) return FALSE;  // still selected
    ps->fonts.erase(lcid);
    return TRUE;
}

BOOL GpiSetCharSet(HPS hps, LONG lcid) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || (lcid != LCID_DEFAULT && !ps->fonts.count(lcid))) return FALSE;
    ps->a.lcid = lcid;
    return TRUE;
}

LONG GpiQueryCharSet(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    return ps ? ps->a.lcid : LCID_ERROR;
}

BOOL GpiSetCharBox(HPS hps, const SIZEF *box) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !box) return FALSE;
    // Stored as given. A cy of 0 or less acts as no box at all, here and in CurrentFont.
    ps->a.charBox = *box;
    return TRUE;
}

BOOL GpiQueryCharBox(HPS hps, PSIZEF box) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !box) return FALSE;
    if (ps->a.charBox.cy > 0) {
        *box = ps->a.charBox;
    } else {
        auto f = CurrentFont(*ps);
        // Without a box, the current font's size is reported as a square in 16.16 fixed point:
        // 13.5 pixels are 884736.
        FIXED v = FIXED(std::lround(f->pixelSize * 65536));
        *box = {v, v};
    }
    return TRUE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG len, PFONTMETRICS pfm) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps || !pfm || len <= 0) return FALSE;
    auto f = CurrentFont(*ps);
    FONTMETRICS fm;
    FillMetrics(*f, TextCp(*ps), fm);
    // A program may pass a shorter structure and gets just its first len bytes; with a longer one,
    // the rest is left untouched.
    memcpy(pfm, &fm, std::min<size_t>(size_t(len), sizeof fm));
    return TRUE;
}

LONG GpiQueryFonts(HPS hps, ULONG, PCSZ pszFace, PLONG plReq, LONG len, PFONTMETRICS afm) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // With *plReq at 0 no buffer is needed, and the call just returns how many faces there are.
    if (!ps || !plReq || *plReq < 0 || (*plReq > 0 && (!afm || len <= 0))) return GPI_ALTERROR;
    const auto &faces = Faces();
    std::vector<size_t> hits;
    for (size_t i = 0; i < faces.size(); i++)
        if (!pszFace || !*pszFace || strcasecmp(faces[i].c_str(), pszFace) == 0) hits.push_back(i);
    LONG want = *plReq, copied = 0;
    for (size_t k = 0; k < hits.size() && copied < want; k++) {
        auto f = OpenFont(faces[hits[k]], PointsToPixels(12), false, false);
        // A face that does not open takes no slot in the buffer, but still counts in the number
        // returned.
        if (!f) continue;
        FONTMETRICS fm;
        FillMetrics(*f, 850, fm);
        snprintf(fm.szFacename, FACESIZE, "%s", faces[hits[k]].c_str());
        // The position in the whole face list, not among the hits, since GpiCreateLogFont uses it
        // as an index into that list.
        fm.lMatch = LONG(hits[k] + 1);
        fm.sNominalPointSize = 120;
        // Entries lie len bytes apart, the caller's structure size, which may differ from ours.
        memcpy(reinterpret_cast<BYTE *>(afm) + size_t(copied) * size_t(len), &fm,
               std::min<size_t>(size_t(len), sizeof fm));
        copied++;
    }
    *plReq = copied;
    // The number of faces not returned: 30 hits with room for 10 give 20.
    return LONG(hits.size()) - copied;
}

BOOL GpiSetCp(HPS hps, USHORT cp) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    if (!ps) return FALSE;
    // 0 takes the setting back: TextCp then goes on to the process's page.
    ps->a.codePage = cp;
    return TRUE;
}

USHORT GpiQueryCp(HPS hps) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    return ps ? TextCp(*ps) : 0;
}

BOOL GpiQueryWidthTable(HPS hps, LONG first, LONG count, PLONG data) {
    Guard g(GpiLock());
    PS *ps = GetPS(hps);
    // The range must end within the 256 byte values: first 32 with count 224 is just allowed.
    if (!ps || first < 0 || count < 0 || first + count > 256 || (count > 0 && !data)) return FALSE;
    auto f = CurrentFont(*ps);
    const USHORT cp = TextCp(*ps);
    // In UTF-8 this table serves only the bytes below 0x80.
    const auto &gl = GlyphsFor(*f, cp == CP_UTF8 ? 819 : cp);
    for (LONG i = 0; i < count; i++) {
        // C2 to F4 are the bytes that can begin a longer UTF-8 sequence: C3 A9 yields the average
        // width, then 0. C0, C1 and F5 upwards occur in no valid text and also get 0.
        LONG b = first + i;
        // In UTF-8 a byte above 0x7F is part of a character: a sequence's first byte stands for
        // an average character and the bytes that follow it for nothing (measure the text with
        // GpiQueryTextBox for its true width).
        if (cp == CP_UTF8 && b >= 0x80) data[i] = b >= 0xC2 && b <= 0xF4 ? f->aveWidth : 0;
        else data[i] = gl.advance[b];
    }
    return TRUE;
}

}  // extern "C"

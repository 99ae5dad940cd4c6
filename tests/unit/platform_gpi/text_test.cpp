// Fonts and text: font strings, face mapping and metrics, text boxes, code-page bytes drawn as
// the right characters, logical fonts, the font list, and WinDrawText's flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../../../platform/gpi/gpiint.h"
#include "gpitest.h"

using gpitest::MemPS;

namespace {

// Exercises font selection, text measuring and text drawing on small bitmaps that start out white,
// so a pel that differs from kWhite is taken as ink. A test that measures or draws builds its own
// MemPS, and font, code page, colour and mix are state of that PS, set before the calls that
// depend on them. Expected positions mostly come from GpiQueryTextBox or the font metrics on the
// same PS rather than from fixed pel counts, because glyph sizes depend on the installed fonts.
// Where the right glyph matters, two bitmaps drawn by different routes are compared whole.
const uint32_t kWhite = 0xFFFFFF;

// Table-driven: accepted strings have a non-zero point size, a face that may contain spaces, and
// attribute words that combine into one selection mask. Rejected are a missing or zero size, an
// empty face, an unknown attribute and the empty string.
TEST(GpiFontString, ParsesSizeFaceAndAttributes) {
    struct Case {
        const char *text;
        bool ok;
        LONG points;
        const char *face;
        USHORT sel;
    } cases[] = {
        {"8.Helv", true, 8, "Helv", 0},
        {"10.Helv.Underscore", true, 10, "Helv", FATTR_SEL_UNDERSCORE},
        {"10.System Proportional", true, 10, "System Proportional", 0},
        {"12.Tms Rmn.Bold.Italic", true, 12, "Tms Rmn", FATTR_SEL_BOLD | FATTR_SEL_ITALIC},
        {"9.Courier.Strikeout.Outline", true, 9, "Courier", FATTR_SEL_STRIKEOUT | FATTR_SEL_OUTLINE},
        {"Helv", false, 0, "", 0},
        {"0.Helv", false, 0, "", 0},
        {"8.", false, 0, "", 0},
        {"8.Helv.Sparkly", false, 0, "", 0},
        {"", false, 0, "", 0},
    };
    for (const Case &c : cases) {
        pmgpi::FontNameSize f{};
        EXPECT_EQ(pmgpi::ParseFontNameSize(c.text, &f), BOOL(c.ok)) << c.text;
        // For a rejected string only the return value is checked, so the zeros and empty faces in
        // those table rows are placeholders and say nothing about what the parser leaves in f.
        if (!c.ok) continue;
        EXPECT_EQ(f.points, c.points) << c.text;
        EXPECT_STREQ(f.face, c.face) << c.text;
        EXPECT_EQ(f.selection, c.sel) << c.text;
    }
}

TEST(GpiFonts, PmFacesMapToInstalledFamiliesAndSizesScale) {
    MemPS m(10, 10);
    ASSERT_TRUE(pmgpi::SetPSFont(m.hps(), "8.Helv"));
    FONTMETRICS small, big, mono;
    ASSERT_TRUE(GpiQueryFontMetrics(m.hps(), sizeof small, &small));
    EXPECT_STREQ(small.szFacename, "Helv");
    EXPECT_GT(strlen(small.szFamilyname), 0u);
    // The nominal size is in tenths of a point: 8 points give 80.
    EXPECT_EQ(small.sNominalPointSize, 80);
    EXPECT_EQ(small.lMaxBaselineExt, small.lMaxAscender + small.lMaxDescender);
    ASSERT_TRUE(pmgpi::SetPSFont(m.hps(), "10.Helv"));
    GpiQueryFontMetrics(m.hps(), sizeof big, &big);
    EXPECT_GT(big.lMaxBaselineExt, small.lMaxBaselineExt);
    // Equality is allowed here because average widths are whole pels and two close sizes can round
    // to the same one, while the line height must really grow.
    EXPECT_GE(big.lAveCharWidth, small.lAveCharWidth);
    ASSERT_TRUE(pmgpi::SetPSFont(m.hps(), "10.Courier"));
    GpiQueryFontMetrics(m.hps(), sizeof mono, &mono);
    // A different family name shows that Courier reached a face of its own instead of falling back
    // on the one used for Helv.
    EXPECT_STRNE(mono.szFamilyname, big.szFamilyname);
    LONG w[2];
    GpiQueryWidthTable(m.hps(), 'i', 1, &w[0]);
    GpiQueryWidthTable(m.hps(), 'W', 1, &w[1]);
    EXPECT_EQ(w[0], w[1]);  // monospace
    EXPECT_FALSE(pmgpi::SetPSFont(m.hps(), "Helv"));
}

// The box is relative to the start point on the baseline, with y up, so its top is positive, its
// bottom negative, and the concatenation point, where the next string would start, stays at y = 0.
TEST(GpiText, TextBoxGrowsWithTheStringAndMatchesTheWidthTable) {
    MemPS m(10, 10);
    pmgpi::SetPSFont(m.hps(), "8.Helv");
    POINTL a[TXTBOX_COUNT], b[TXTBOX_COUNT];
    ASSERT_TRUE(GpiQueryTextBox(m.hps(), 2, "ab", TXTBOX_COUNT, a));
    ASSERT_TRUE(GpiQueryTextBox(m.hps(), 6, "abcdef", TXTBOX_COUNT, b));
    EXPECT_GT(b[TXTBOX_TOPRIGHT].x, a[TXTBOX_TOPRIGHT].x);
    EXPECT_GT(a[TXTBOX_TOPLEFT].y, 0);
    EXPECT_LT(a[TXTBOX_BOTTOMLEFT].y, 0);
    EXPECT_EQ(a[TXTBOX_CONCAT].y, 0);
    LONG widths[6];
    // Asks for six widths starting at 'a', that is 'a' to 'f', the same letters as the measured
    // string. The sum equals the advance only as long as no kerning or per-string rounding enters
    // the measuring.
    GpiQueryWidthTable(m.hps(), 'a', 6, widths);
    LONG sum = 0;
    for (LONG v : widths) sum += v;
    EXPECT_EQ(b[TXTBOX_CONCAT].x, sum);
}

TEST(GpiText, CharStringAtDrawsAndAdvancesTheCurrentPosition) {
    MemPS m(80, 20);
    pmgpi::SetPSFont(m.hps(), "10.Helv");
    GpiSetColor(m.hps(), CLR_BLACK);
    POINTL at{2, 5};
    ASSERT_EQ(GpiCharStringAt(m.hps(), &at, 3, "Hey"), GPI_OK);
    POINTL box[TXTBOX_COUNT];
    GpiQueryTextBox(m.hps(), 3, "Hey", TXTBOX_COUNT, box);
    POINTL cur;
    GpiQueryCurrentPosition(m.hps(), &cur);
    // The advance is added to the start: the string began at x = 2, so the position ends at 2 plus
    // the concatenation x, still on the baseline y = 5.
    EXPECT_EQ(cur.x, 2 + box[TXTBOX_CONCAT].x);
    EXPECT_EQ(cur.y, 5);
    EXPECT_GT(m.CountNot(kWhite), 10);
    // Nothing below the descender or right of the box.
    for (LONG y = 0; y < 5 + box[TXTBOX_BOTTOMLEFT].y; y++)
        for (LONG x = 0; x < 80; x++) EXPECT_EQ(m.Pel(x, y), kWhite);
}

TEST(GpiText, UnderscoreFontDrawsALineBelowTheBaseline) {
    MemPS plain(60, 30), under(60, 30);
    pmgpi::SetPSFont(plain.hps(), "10.Helv");
    pmgpi::SetPSFont(under.hps(), "10.Helv.Underscore");
    FONTMETRICS fm;
    GpiQueryFontMetrics(under.hps(), sizeof fm, &fm);
    POINTL at{4, 12};
    GpiCharStringAt(plain.hps(), &at, 4, "xxxx");
    GpiCharStringAt(under.hps(), &at, 4, "xxxx");
    // The underscore position is a distance below the baseline and y runs upwards, so it is
    // subtracted from the baseline at y = 12.
    LONG row = 12 - fm.lUnderscorePosition;
    int darkUnder = 0, darkPlain = 0;
    // Looks at the 16 columns 4 to 19, from the start of the text on. Four x's must be at least 16
    // pels wide in this font for the line to cover them all, which gives the exact count of 16
    // below.
    for (LONG x = 4; x < 20; x++) {
        darkUnder += under.Pel(x, row) != kWhite;
        darkPlain += plain.Pel(x, row) != kWhite;
    }
    EXPECT_EQ(darkPlain, 0);
    EXPECT_EQ(darkUnder, 16);
}

// The same character reached through two code pages must give identical pictures. The plain u is
// the control: without it, a diaeresis dropped in both drawings would go unnoticed.
TEST(GpiText, CodePage850BytesAreDrawnAsTheirCharacters) {
    MemPS cp850(30, 30), latin1(30, 30), plainU(30, 30);
    for (MemPS *m : {&cp850, &latin1, &plainU}) pmgpi::SetPSFont(m->hps(), "12.Helv");
    GpiSetCp(cp850.hps(), 850);
    GpiSetCp(latin1.hps(), 819);
    EXPECT_EQ(GpiQueryCp(cp850.hps()), 850);
    POINTL at{5, 8};
    GpiCharStringAt(cp850.hps(), &at, 1, "\x81");   // u with diaeresis in code page 850
    GpiCharStringAt(latin1.hps(), &at, 1, "\xFC");  // the same character in ISO 8859-1
    GpiCharStringAt(plainU.hps(), &at, 1, "u");
    EXPECT_GT(cp850.CountNot(kWhite), 0);
    EXPECT_EQ(cp850.Pels(), latin1.Pels());
    EXPECT_NE(cp850.Pels(), plainU.Pels());
}

TEST(GpiText, Utf8TextIsDrawnAsItsCharactersAndInvalidBytesAsReplacements) {
    MemPS utf8(40, 30), both(40, 30), bad(40, 30), replacement(40, 30);
    for (MemPS *m : {&utf8, &both, &bad, &replacement}) pmgpi::SetPSFont(m->hps(), "12.Helv");
    // The PS named both is left out because it gets single-byte code pages further down.
    for (MemPS *m : {&utf8, &bad, &replacement}) GpiSetCp(m->hps(), 1208);
    POINTL at{3, 8};
    GpiCharStringAt(utf8.hps(), &at, 4, "\xC3\xBC\xD0\x96");  // u with diaeresis, Cyrillic Zhe
    // The same two characters from single-byte code pages, one after the other.
    GpiSetCp(both.hps(), 850);
    GpiCharStringAt(both.hps(), &at, 1, "\x81");
    GpiSetCp(both.hps(), 866);
    // GpiCharString takes no point: it goes on at the current position the previous call left, so
    // the second character lands where the UTF-8 string puts it. The code page has to change
    // between the two calls, not before the first.
    GpiCharString(both.hps(), 1, "\x86");
    EXPECT_GT(utf8.CountNot(kWhite), 0);
    EXPECT_EQ(utf8.Pels(), both.Pels());
    // Two characters of four bytes: each character's width on its first byte.
    POINTL box[TXTBOX_COUNT], pos[5];
    GpiQueryTextBox(utf8.hps(), 4, "\xC3\xBC\xD0\x96", TXTBOX_COUNT, box);
    POINTL start{0, 0};
    // Fills five positions for four bytes, the start point and the position after each byte. Both
    // characters take two bytes, so the position moves at entries 1 and 3 and stands still at 2
    // and 4.
    ASSERT_TRUE(GpiQueryCharStringPosAt(utf8.hps(), &start, 0, 4, "\xC3\xBC\xD0\x96", nullptr, pos));
    EXPECT_GT(pos[1].x, 0);
    EXPECT_EQ(pos[2].x, pos[1].x);
    EXPECT_GT(pos[3].x, pos[2].x);
    EXPECT_EQ(pos[4].x, pos[3].x);
    EXPECT_EQ(pos[4].x, box[TXTBOX_CONCAT].x);
    // A byte that is no UTF-8 draws as U+FFFD (and takes its width): no layout breaks.
    POINTL at2{3, 8};
    GpiCharStringAt(bad.hps(), &at2, 1, "\xFF");
    GpiCharStringAt(replacement.hps(), &at2, 3, "\xEF\xBF\xBD");
    // One invalid byte must match the three-byte encoding of U+FFFD pel for pel, so the comparison
    // rests on the characters drawn and not on the byte counts.
    EXPECT_EQ(bad.Pels(), replacement.Pels());
}

// Emoji the text font lacks come from the emoji face fontconfig falls back on, in their own
// colours, and take their width: a party popper, a thumbs up and a birthday cake drawn in black.
TEST(GpiText, EmojiAreDrawnInTheirColoursByTheEmojiFace) {
    for (const char *emoji : {"\xF0\x9F\x8E\x89", "\xF0\x9F\x91\x8D", "\xF0\x9F\x8E\x82"}) {
        MemPS m(40, 30);
        pmgpi::SetPSFont(m.hps(), "12.Helv");
        GpiSetCp(m.hps(), 1208);
        GpiSetColor(m.hps(), CLR_BLACK);
        const LONG n = LONG(std::strlen(emoji));
        POINTL box[TXTBOX_COUNT];
        GpiQueryTextBox(m.hps(), n, emoji, TXTBOX_COUNT, box);
        EXPECT_GE(box[TXTBOX_CONCAT].x, 12) << emoji;
        POINTL at{3, 8};
        GpiCharStringAt(m.hps(), &at, n, emoji);
        int coloured = 0;
        for (uint32_t p : m.Pels()) {
            const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
            // Black text blended evenly into white gives greys, whose channels are equal and whose
            // spread is 0, while a yellow such as 0xFFCC00 has a spread of 255. The threshold of
            // 96 counts clearly coloured pels only.
            if (std::max({r, g, b}) - std::min({r, g, b}) > 96) ++coloured;
        }
        EXPECT_GT(coloured, 20) << emoji;
    }
}

// White combined by exclusive-or with the white bitmap gives black (0xFFFFFF ^ 0xFFFFFF = 0), so
// the first pass is visible. Repeating it from the same explicit point restores every pel, edges
// of the glyphs included.
TEST(GpiText, XorTextDrawnTwiceLeavesNothing) {
    MemPS m(60, 20);
    pmgpi::SetPSFont(m.hps(), "10.Helv");
    GpiSetColor(m.hps(), CLR_WHITE);
    GpiSetMix(m.hps(), FM_XOR);
    POINTL at{2, 6};
    GpiCharStringAt(m.hps(), &at, 5, "Hello");
    EXPECT_GT(m.CountNot(kWhite), 0);
    GpiCharStringAt(m.hps(), &at, 5, "Hello");
    EXPECT_EQ(m.CountNot(kWhite), 0);
}

TEST(GpiLogFonts, CreatedFontsSelectByIdAndFollowTheirHeight) {
    MemPS m(10, 10);
    FATTRS fat{};
    fat.usRecordLength = sizeof fat;
    strcpy(fat.szFacename, "Helv");
    // For this non-outline font the height is a limit on the whole line, ascender plus descender,
    // and the result may fall a little short of it: 17 to 20 is accepted below.
    fat.lMaxBaselineExt = 20;
    fat.fsSelection = FATTR_SEL_UNDERSCORE;
    fat.usCodePage = 850;
    fat.fsFontUse = FATTR_FONTUSE_NOMIX;
    EXPECT_EQ(GpiCreateLogFont(m.hps(), nullptr, 1, &fat), FONT_MATCH);
    EXPECT_EQ(GpiCreateLogFont(m.hps(), nullptr, 1, &fat), GPI_ERROR);  // id in use
    ASSERT_TRUE(GpiSetCharSet(m.hps(), 1));
    FONTMETRICS fm;
    GpiQueryFontMetrics(m.hps(), sizeof fm, &fm);
    EXPECT_LE(fm.lMaxBaselineExt, 20);
    EXPECT_GE(fm.lMaxBaselineExt, 17);
    EXPECT_TRUE(fm.fsSelection & FM_SEL_UNDERSCORE);
    EXPECT_FALSE(GpiDeleteSetId(m.hps(), 1));  // still selected
    // Selecting the default set releases id 1. The deletion succeeds only after this, and the id
    // can then no longer be selected.
    GpiSetCharSet(m.hps(), LCID_DEFAULT);
    EXPECT_TRUE(GpiDeleteSetId(m.hps(), 1));
    EXPECT_FALSE(GpiSetCharSet(m.hps(), 1));

    // An outline font takes its size from the character box.
    fat.fsFontUse = FATTR_FONTUSE_OUTLINE;
    // Deliberately far from the 40-pel character box set below: an em height of 40 shows that the
    // box decides the size and this field does not.
    fat.lMaxBaselineExt = 8;
    ASSERT_EQ(GpiCreateLogFont(m.hps(), nullptr, 2, &fat), FONT_MATCH);
    GpiSetCharSet(m.hps(), 2);
    // Character box sizes are 16.16 fixed-point numbers, so MAKEFIXED(40, 0) is 40.0 pels.
    SIZEF box{MAKEFIXED(40, 0), MAKEFIXED(40, 0)};
    GpiSetCharBox(m.hps(), &box);
    GpiQueryFontMetrics(m.hps(), sizeof fm, &fm);
    EXPECT_EQ(fm.lEmHeight, 40);

    // The other attributes stay as they were. An unknown face is no error: the font is still
    // created, and FONT_DEFAULT reports that a substitute is used.
    strcpy(fat.szFacename, "No Such Face At All");
    EXPECT_EQ(GpiCreateLogFont(m.hps(), nullptr, 3, &fat), FONT_DEFAULT);
}

TEST(GpiLogFonts, FontListOffersOutlineFontsByFace) {
    MemPS m(10, 10);
    LONG count = 0;
    // With a count of 0 nothing is copied and the return value is the number of fonts not
    // returned, here all of them. The second call has room for the whole list and therefore
    // returns 0.
    LONG total = GpiQueryFonts(m.hps(), QF_PUBLIC, "Helv", &count, sizeof(FONTMETRICS), nullptr);
    ASSERT_GE(total, 1);
    std::vector<FONTMETRICS> fms(static_cast<size_t>(total));
    count = total;
    EXPECT_EQ(GpiQueryFonts(m.hps(), QF_PUBLIC, "Helv", &count, sizeof(FONTMETRICS), fms.data()), 0);
    EXPECT_EQ(count, total);
    EXPECT_STREQ(fms[0].szFacename, "Helv");
    EXPECT_TRUE(fms[0].fsDefn & FM_DEFN_OUTLINE);
    EXPECT_GT(fms[0].lMatch, 0);
    // The match number selects the face.
    FATTRS fat{};
    fat.usRecordLength = sizeof fat;
    // The face name stays empty, so the match number taken from the list is all that identifies
    // the font.
    fat.lMatch = fms[0].lMatch;
    fat.fsFontUse = FATTR_FONTUSE_OUTLINE;
    EXPECT_EQ(GpiCreateLogFont(m.hps(), nullptr, 1, &fat), FONT_MATCH);
    HDC hdc = GpiQueryDevice(m.hps());
    LONG res[2];
    // Reads two consecutive capabilities, the horizontal and then the vertical font resolution,
    // both 96 per inch.
    ASSERT_TRUE(DevQueryCaps(hdc, CAPS_HORIZONTAL_FONT_RES, 2, res));
    EXPECT_EQ(res[0], 96);
    EXPECT_EQ(res[1], 96);
}

TEST(GpiDrawText, QueryExtentPlacesTheTextByTheAlignmentFlags) {
    MemPS m(10, 10);
    pmgpi::SetPSFont(m.hps(), "8.Helv");
    POINTL box[TXTBOX_COUNT];
    GpiQueryTextBox(m.hps(), 4, "Text", TXTBOX_COUNT, box);
    // The height is the distance from the descender line to the ascender line, since the bottom
    // corner has a negative y.
    LONG w = box[TXTBOX_CONCAT].x, h = box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y;
    struct Case {
        ULONG fl;
        LONG left, bottom;
    } cases[] = {
        {DT_LEFT | DT_TOP, 10, 110 - h},
        {DT_RIGHT | DT_BOTTOM, 210 - w, 10},
        {DT_CENTER | DT_VCENTER, 10 + (200 - w) / 2, 10 + (100 - h) / 2},
    };
    // The rectangle is 200 wide and 100 high with its corner at (10, 10). For a text 20 wide,
    // centring gives left = 10 + (200 - 20) / 2 = 100 and right = 120.
    for (const Case &c : cases) {
        // Made afresh for each case because DT_QUERYEXTENT overwrites the rectangle with the
        // extent of the text.
        RECTL r{10, 10, 210, 110};
        EXPECT_EQ(WinDrawText(m.hps(), -1, "Text", &r, 0, 0, c.fl | DT_QUERYEXTENT), 4);
        EXPECT_EQ(r.xLeft, c.left) << c.fl;
        EXPECT_EQ(r.xRight, c.left + w) << c.fl;
        EXPECT_EQ(r.yBottom, c.bottom) << c.fl;
        EXPECT_EQ(r.yTop, c.bottom + h) << c.fl;
    }
    // Asking for the extent must leave the bitmap untouched.
    EXPECT_EQ(m.CountNot(kWhite), 0);
}

TEST(GpiDrawText, WordBreakCountsTheWordsThatFitAndLineEndsStopTheLine) {
    MemPS m(10, 10);
    pmgpi::SetPSFont(m.hps(), "8.Helv");
    POINTL box[TXTBOX_COUNT];
    // The width has room for the first letter of "three" but not for the word, so the break must
    // fall back to the last space. The result 8 counts "one two " with its trailing space.
    GpiQueryTextBox(m.hps(), 9, "one two t", TXTBOX_COUNT, box);
    RECTL r{0, 0, box[TXTBOX_CONCAT].x, 20};
    EXPECT_EQ(WinDrawText(m.hps(), -1, "one two three", &r, CLR_BLACK, CLR_WHITE, DT_WORDBREAK | DT_QUERYEXTENT), 8);
    RECTL wide{0, 0, 500, 20};
    EXPECT_EQ(WinDrawText(m.hps(), -1, "one two three", &wide, CLR_BLACK, CLR_WHITE, DT_WORDBREAK), 13);
    RECTL r2{0, 0, 500, 20};
    // The count includes the line end: 8 characters of "line one" plus CR and LF make 10, so a
    // caller can add it to its offset to reach the next line.
    EXPECT_EQ(WinDrawText(m.hps(), -1, "line one\r\nline two", &r2, CLR_BLACK, CLR_WHITE, DT_QUERYEXTENT), 10);
    RECTL narrow{0, 0, 3, 20};  // not even one word fits: the first word is still shown
    // The 5 covers "word" and the space after it. Returning 0 here would keep a caller that loops
    // over the lines from ever advancing.
    EXPECT_EQ(WinDrawText(m.hps(), -1, "word rest", &narrow, CLR_BLACK, CLR_WHITE, DT_WORDBREAK | DT_QUERYEXTENT), 5);
}

TEST(GpiDrawText, MnemonicIsUnderlinedAndTheTildeNotShown) {
    MemPS a(80, 24), b(80, 24);
    for (MemPS *m : {&a, &b}) pmgpi::SetPSFont(m->hps(), "10.Helv");
    RECTL r{0, 0, 80, 24};
    WinDrawText(a.hps(), -1, "~File", &r, CLR_BLACK, CLR_WHITE, DT_MNEMONIC | DT_VCENTER);
    r = {0, 0, 80, 24};
    WinDrawText(b.hps(), -1, "File", &r, CLR_BLACK, CLR_WHITE, DT_VCENTER);
    auto pa = a.Pels(), pb = b.Pels();
    int diff = 0;
    for (size_t i = 0; i < pa.size(); i++) diff += pa[i] != pb[i];
    EXPECT_GT(diff, 0);  // the underline under F
    // The upper bound catches a tilde drawn as a character: it would push "File" to the right and
    // change many more pels than a short underline does.
    EXPECT_LT(diff, 20);
    RECTL q{0, 0, 80, 24};
    WinDrawText(a.hps(), -1, "~File", &q, 0, 0, DT_MNEMONIC | DT_QUERYEXTENT);
    RECTL q2{0, 0, 80, 24};
    WinDrawText(a.hps(), -1, "File", &q2, 0, 0, DT_QUERYEXTENT);
    // Measuring must skip the tilde as drawing does, so both right edges agree.
    EXPECT_EQ(q.xRight, q2.xRight);
}

TEST(GpiDrawText, EraseRectFillsTheRectangleWithTheBackground) {
    MemPS m(40, 20);
    RECTL r{5, 5, 35, 15};
    // The empty string shows that the erasing does not depend on there being text to draw.
    WinDrawText(m.hps(), -1, "", &r, CLR_BLACK, CLR_RED, DT_ERASERECT);
    // The right and top edges are exclusive: (35 - 5) * (15 - 5) = 300 pels are filled, and the
    // pel at (35, 15) keeps its white.
    EXPECT_EQ(m.CountNot(kWhite), 300);
    EXPECT_EQ(m.Pel(5, 5), 0xFF0000u);
    EXPECT_EQ(m.Pel(35, 15), kWhite);
}

}  // namespace

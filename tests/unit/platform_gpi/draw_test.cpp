// Drawing into a memory presentation space: colours in index and RGB mode, lines and their
// ends, boxes (also rounded), areas, patterns, exclusive-or drawings, clipping, and handles
// that have gone stale.
#include <gtest/gtest.h>

#include <cairo.h>

#include "../../../platform/gpi/gpiint.h"
#include "gpitest.h"

using gpitest::MemPS;

namespace {

// Colours are 0xRRGGBB with a zero top byte, the form in which MemPS hands back pels, so they
// compare directly.
const uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;

POINTL P(LONG x, LONG y) { return POINTL{x, y}; }

// Needs no table set-up, because the MemPS constructor ends with the default colour table in
// force. The checks then load entries step by step, and later ones build on earlier ones.
TEST(GpiColour, IndexModeUsesTheDefaultTableAndLoadedEntries) {
    MemPS m(4, 4);
    EXPECT_EQ(GpiQueryRGBColor(m.hps(), 0, CLR_RED), LONG(kRed));
    EXPECT_EQ(GpiQueryRGBColor(m.hps(), 0, CLR_BACKGROUND), LONG(kWhite));
    EXPECT_EQ(GpiQueryRGBColor(m.hps(), 0, CLR_NEUTRAL), LONG(kBlack));
    EXPECT_EQ(GpiQueryRGBColor(m.hps(), 0, CLR_PALEGRAY), 0xCCCCCC);
    EXPECT_EQ(GpiQueryRGBColor(m.hps(), 0, SYSCLR_BUTTONDARK), 0x808080);
    EXPECT_FALSE(GpiSetColor(m.hps(), 16));  // not in the default table

    // The array holds pairs of index and colour, and the count passed below is the number of
    // LONGs: 4 values make 2 entries, index 0 and index 16.
    LONG table[] = {0, 0x123456, 16, 0x00FF80};
    ASSERT_TRUE(GpiCreateLogColorTable(m.hps(), 0, LCOLF_INDRGB, 0, 4, table));
    EXPECT_EQ(GpiQueryRGBColor(m.hps(), 0, 0), 0x123456);
    EXPECT_EQ(GpiQueryRGBColor(m.hps(), 0, 16), 0x00FF80);
    EXPECT_TRUE(GpiSetColor(m.hps(), 16));
    EXPECT_EQ(GpiQueryColorIndex(m.hps(), 0, 0x00FF80), 16);
    // 0xFE0101 is in no entry. It differs from red by 1 in each channel, so the nearest match has
    // to be CLR_RED.
    EXPECT_EQ(GpiQueryColorIndex(m.hps(), 0, 0xFE0101), CLR_RED);  // nearest

    LONG data[4];
    ASSERT_TRUE(GpiQueryColorData(m.hps(), 4, data));
    EXPECT_EQ(data[QCD_LCT_HIINDEX], 16);
    LONG rgb = 0xABCDEF;
    // In consecutive mode the array holds colours only and the start index says where they go: 16
    // + 1 = 17, just above the highest index loaded so far.
    ASSERT_TRUE(GpiCreateLogColorTable(m.hps(), 0, LCOLF_CONSECRGB, data[QCD_LCT_HIINDEX] + 1, 1, &rgb));
    EXPECT_EQ(GpiQueryRGBColor(m.hps(), 0, 17), 0xABCDEF);
}

TEST(GpiColour, RgbModeTakesColoursAsTheyAre) {
    MemPS m(4, 4);
    // RGB mode has to be set after MemPS is constructed, since its Fill resets the table to the
    // default one.
    ASSERT_TRUE(GpiCreateLogColorTable(m.hps(), 0, LCOLF_RGB, 0, 0, nullptr));
    EXPECT_TRUE(GpiSetColor(m.hps(), 0x336699));
    EXPECT_EQ(GpiQueryColorIndex(m.hps(), 0, 0x336699), 0x336699);
    POINTL p = P(1, 2);
    ASSERT_EQ(GpiSetPel(m.hps(), &p), GPI_OK);
    EXPECT_EQ(m.Pel(1, 2), 0x336699u);
    EXPECT_EQ(GpiQueryPel(m.hps(), &p), 0x336699);
    EXPECT_TRUE(GpiSetColor(m.hps(), CLR_WHITE));  // the special values stay valid
    // 0x1000000 is one more than 0xFFFFFF, the largest value that fits in 24 bits.
    EXPECT_FALSE(GpiSetColor(m.hps(), 0x1000000));
}

// From x = 2 to x = 12 with both ends painted gives 12 - 2 + 1 = 11 pels. The loop checks row 3,
// and the count over the whole bitmap catches stray pels in other rows.
TEST(GpiLines, LineIncludesBothEndsAndNothingElse) {
    MemPS m(20, 10);
    GpiSetColor(m.hps(), CLR_BLACK);
    POINTL a = P(2, 3), b = P(12, 3);
    GpiMove(m.hps(), &a);
    GpiLine(m.hps(), &b);
    for (LONG x = 0; x < 20; x++) EXPECT_EQ(m.Pel(x, 3), (x >= 2 && x <= 12) ? kBlack : kWhite) << x;
    EXPECT_EQ(m.CountNot(kWhite), 11);
    POINTL cur;
    GpiQueryCurrentPosition(m.hps(), &cur);
    EXPECT_EQ(cur.x, 12);
    EXPECT_EQ(cur.y, 3);
}

// The pattern starts with a painted pel at the start of the line, so from x = 0 the even columns
// are black and the odd ones stay white.
TEST(GpiLines, AlternateLineTypeDrawsEveryOtherPel) {
    MemPS m(20, 4);
    GpiSetColor(m.hps(), CLR_BLACK);
    GpiSetLineType(m.hps(), LINETYPE_ALTERNATE);
    POINTL a = P(0, 1), b = P(9, 1);
    GpiMove(m.hps(), &a);
    GpiLine(m.hps(), &b);
    for (LONG x = 0; x < 10; x++) EXPECT_EQ(m.Pel(x, 1), x % 2 == 0 ? kBlack : kWhite) << x;
}

// White xor white gives black, so a pel touched once shows up and a pel touched twice is white
// again. A corner drawn by both of its lines would therefore disappear, which is why connected
// lines must not repeat the shared pel. The last point equals the start, so the figure also has to
// close without touching (2, 2) a second time.
TEST(GpiLines, XorFigureOfConnectedLinesClosesCleanlyAndVanishesWhenRepeated) {
    MemPS m(20, 20);
    GpiSetColor(m.hps(), CLR_WHITE);
    GpiSetMix(m.hps(), FM_XOR);
    POINTL pts[] = {P(15, 2), P(15, 15), P(2, 15), P(2, 2)};
    POINTL start = P(2, 2);
    GpiMove(m.hps(), &start);
    GpiPolyLine(m.hps(), 4, pts);
    // Every pel of the outline inverted exactly once: 4 sides of 14 pels, corners shared.
    EXPECT_EQ(m.CountNot(kWhite), 4 * 13);
    EXPECT_EQ(m.Pel(2, 2), kBlack);
    EXPECT_EQ(m.Pel(15, 15), kBlack);
    GpiMove(m.hps(), &start);
    GpiPolyLine(m.hps(), 4, pts);
    EXPECT_EQ(m.CountNot(kWhite), 0);
}

// The current position gives one corner and the point passed to GpiBox the opposite one. With both
// included, x runs from 3 to 8 (6 pels) and y from 4 to 10 (7 pels), 42 in all.
TEST(GpiBoxes, FilledBoxIncludesBothCorners) {
    MemPS m(20, 20);
    GpiSetColor(m.hps(), CLR_BLUE);
    POINTL a = P(3, 4), b = P(8, 10);
    GpiMove(m.hps(), &a);
    ASSERT_EQ(GpiBox(m.hps(), DRO_FILL, &b, 0, 0), GPI_OK);
    EXPECT_EQ(m.CountNot(kWhite), 6 * 7);
    EXPECT_EQ(m.Pel(3, 4), kBlue);
    EXPECT_EQ(m.Pel(8, 10), kBlue);
    EXPECT_EQ(m.Pel(9, 10), kWhite);
    POINTL cur;
    GpiQueryCurrentPosition(m.hps(), &cur);
    EXPECT_EQ(cur.x, 3);  // a box leaves the current position where it was
}

// Each side runs from 2 to 11, which is 10 pels. Counting each shared corner once leaves 4 * 9 =
// 36.
TEST(GpiBoxes, OutlineLeavesTheInsideAlone) {
    MemPS m(20, 20);
    GpiSetColor(m.hps(), CLR_BLACK);
    POINTL a = P(2, 2), b = P(11, 11);
    GpiMove(m.hps(), &a);
    GpiBox(m.hps(), DRO_OUTLINE, &b, 0, 0);
    EXPECT_EQ(m.CountNot(kWhite), 4 * 9);
    EXPECT_EQ(m.Pel(6, 6), kWhite);
}

// The two 12s passed to GpiBox round the corners, so the extreme corners (5, 5) and (34, 34) fall
// outside the curve. Points near the middle of the left and top edges lie on the straight parts,
// and (20, 20) shows that the inside is filled too.
TEST(GpiBoxes, RoundedCornersStayUnpaintedWhileEdgeMiddlesArePainted) {
    MemPS m(40, 40);
    GpiSetColor(m.hps(), CLR_BLACK);
    POINTL a = P(5, 5), b = P(34, 34);
    GpiMove(m.hps(), &a);
    GpiBox(m.hps(), DRO_OUTLINEFILL, &b, 12, 12);
    EXPECT_EQ(m.Pel(5, 5), kWhite);
    EXPECT_EQ(m.Pel(34, 34), kWhite);
    EXPECT_EQ(m.Pel(5, 20), kBlack);
    EXPECT_EQ(m.Pel(20, 34), kBlack);
    EXPECT_EQ(m.Pel(20, 20), kBlack);
}

// Uses a background that is neither black nor white: 0x336699 xor 0xFFFFFF gives 0xCC9966, and a
// second xor gives 0x336699 back. This holds only if both passes touch the same pels with full
// colour, so square and rounded corners are both tried, with and without filling.
TEST(GpiBoxes, XorBoxDrawnTwiceLeavesNoTrace) {
    MemPS m(30, 30);
    m.Fill(0x336699);
    GpiSetColor(m.hps(), CLR_WHITE);
    GpiSetMix(m.hps(), FM_XOR);
    POINTL a = P(4, 4), b = P(25, 20);
    for (LONG control : {DRO_OUTLINE, DRO_OUTLINEFILL}) {
        for (int round : {0, 8}) {
            GpiMove(m.hps(), &a);
            GpiBox(m.hps(), control, &b, round, round);
            // Without this check, a box that draws nothing at all would also pass the test for
            // leaving no trace.
            EXPECT_GT(m.CountNot(0x336699), 0);
            GpiMove(m.hps(), &a);
            GpiBox(m.hps(), control, &b, round, round);
            EXPECT_EQ(m.CountNot(0x336699), 0) << control << " " << round;
        }
    }
}

// The box covers the whole 16 x 16 bitmap, 256 pels, of which a halftone paints half, 128. The
// count alone would accept any half, so the loops also require each pel to differ from its right
// and upper neighbours.
TEST(GpiAreas, HalftoneAlternatesAndKeepsTheBackgroundWithLeaveAlone) {
    MemPS m(16, 16);
    GpiSetColor(m.hps(), CLR_BLACK);
    GpiSetPattern(m.hps(), PATSYM_HALFTONE);
    POINTL a = P(0, 0), b = P(15, 15);
    GpiMove(m.hps(), &a);
    GpiBox(m.hps(), DRO_FILL, &b, 0, 0);
    EXPECT_EQ(m.CountNot(kWhite), 128);
    // Both loops stop at 14 because the body also reads x + 1 and y + 1.
    for (LONG y = 0; y < 15; y++)
        for (LONG x = 0; x < 15; x++) {
            EXPECT_NE(m.Pel(x, y), m.Pel(x + 1, y));
            EXPECT_NE(m.Pel(x, y), m.Pel(x, y + 1));
        }
    // With an overpaint background mix the 0 pels take the background colour.
    GpiSetBackColor(m.hps(), CLR_RED);
    GpiSetBackMix(m.hps(), BM_OVERPAINT);
    GpiMove(m.hps(), &a);
    GpiBox(m.hps(), DRO_FILL, &b, 0, 0);
    // Pattern pels are black and the others now red, so no white is left: all 256 count.
    EXPECT_EQ(m.CountNot(kWhite), 256);
}

// Only two sides are drawn; ending the area closes the figure from (0, 10) back to (0, 0). The
// slanted side is x + y = 10, so (3, 3) with sum 6 is inside and (7, 7) with sum 14 is outside.
// The corners must be painted even though BA_NOBOUNDARY is given.
TEST(GpiAreas, TriangleAreaIsFilledWithItsBoundary) {
    MemPS m(20, 20);
    GpiSetColor(m.hps(), CLR_BLACK);
    ASSERT_TRUE(GpiBeginArea(m.hps(), BA_NOBOUNDARY));
    POINTL s = P(0, 0), pts[] = {P(10, 0), P(0, 10)};
    GpiMove(m.hps(), &s);
    GpiPolyLine(m.hps(), 2, pts);
    ASSERT_EQ(GpiEndArea(m.hps()), GPI_OK);
    EXPECT_EQ(m.Pel(0, 0), kBlack);
    EXPECT_EQ(m.Pel(10, 0), kBlack);
    EXPECT_EQ(m.Pel(0, 10), kBlack);
    EXPECT_EQ(m.Pel(3, 3), kBlack);
    EXPECT_EQ(m.Pel(7, 7), kWhite);
    EXPECT_EQ(m.Pel(11, 0), kWhite);
}

// The squares overlap from 8 to 20, so (14, 14) is in both, (4, 4) only in the first and (24, 24)
// only in the second. Alternate mode counts boundary crossings and leaves the doubly enclosed part
// empty; winding mode fills it, as both boxes run in the same direction.
TEST(GpiAreas, AlternateModeLeavesTheOverlapOfTwoFiguresEmpty) {
    MemPS m(30, 30);
    GpiSetColor(m.hps(), CLR_BLACK);
    for (ULONG mode : {BA_ALTERNATE, BA_WINDING}) {
        // Clears the result of the previous mode, which could otherwise make the checks pass or
        // fail wrongly.
        m.Fill(kWhite);
        GpiBeginArea(m.hps(), mode);
        POINTL a = P(2, 2), b = P(20, 20), c = P(8, 8), d = P(26, 26);
        GpiMove(m.hps(), &a);
        GpiBox(m.hps(), DRO_OUTLINE, &b, 0, 0);
        GpiMove(m.hps(), &c);
        GpiBox(m.hps(), DRO_OUTLINE, &d, 0, 0);
        GpiEndArea(m.hps());
        EXPECT_EQ(m.Pel(14, 14), mode == BA_WINDING ? kBlack : kWhite);
        EXPECT_EQ(m.Pel(4, 4), kBlack);
        EXPECT_EQ(m.Pel(24, 24), kBlack);
    }
}

// The fill asks for the whole bitmap, so the clip alone decides what is painted: x and y from 5 to
// 9, 5 * 5 = 25 pels.
TEST(GpiClip, IntersectedClipRectangleStopsDrawingOutsideIt) {
    MemPS m(20, 20);
    RECTL clip{5, 5, 10, 10};  // right and top excluded
    GpiIntersectClipRectangle(m.hps(), &clip);
    RECTL all{0, 0, 20, 20};
    WinFillRect(m.hps(), &all, CLR_RED);
    EXPECT_EQ(m.CountNot(kWhite), 25);
    EXPECT_EQ(m.Pel(5, 5), kRed);
    EXPECT_EQ(m.Pel(9, 9), kRed);
    EXPECT_EQ(m.Pel(10, 9), kWhite);
    RECTL box;
    EXPECT_EQ(GpiQueryClipBox(m.hps(), &box), RGN_RECT);
    EXPECT_EQ(box.xRight, 10);
}

TEST(GpiClip, ClipRegionOfTwoRectanglesAndItsRemoval) {
    MemPS m(20, 20);
    RECTL rc[2] = {{0, 0, 2, 2}, {10, 10, 12, 12}};
    HRGN rgn = GpiCreateRegion(m.hps(), 2, rc);
    ASSERT_NE(rgn, HRGN_ERROR);
    // Starts at a nonzero value so that the check for 0 below proves the call wrote the previous
    // region.
    HRGN old = 1;
    EXPECT_EQ(GpiSetClipRegion(m.hps(), rgn, &old), RGN_COMPLEX);
    EXPECT_EQ(old, HRGN(0));
    EXPECT_FALSE(GpiDestroyRegion(m.hps(), rgn));  // the PS owns it while it clips
    RECTL all{0, 0, 20, 20};
    WinFillRect(m.hps(), &all, CLR_BLACK);
    // Two rectangles of 2 x 2 pels give 8.
    EXPECT_EQ(m.CountNot(kWhite), 8);
    // Selecting region 0 removes the clipping and hands the old region back through the last
    // argument. Only after this can the region be destroyed.
    EXPECT_EQ(GpiSetClipRegion(m.hps(), 0, &old), RGN_RECT);
    EXPECT_EQ(old, rgn);
    EXPECT_TRUE(GpiDestroyRegion(m.hps(), rgn));
    WinFillRect(m.hps(), &all, CLR_BLACK);
    EXPECT_EQ(m.CountNot(kWhite), 400);
}

TEST(GpiRegions, CombineAndPathRegionsWork) {
    MemPS m(20, 20);
    RECTL r1{0, 0, 10, 10}, r2{5, 5, 15, 15};
    HRGN a = GpiCreateRegion(m.hps(), 1, &r1), b = GpiCreateRegion(m.hps(), 1, &r2);
    HRGN d = GpiCreateRegion(m.hps(), 0, nullptr);
    // Taking the shared corner from 5 to 10 out of the first square leaves an L shape, which no
    // single rectangle can describe, hence RGN_COMPLEX. (2, 2) is only in the first square, while
    // (7, 7) is in both and so is removed.
    EXPECT_EQ(GpiCombineRegion(m.hps(), d, a, b, CRGN_DIFF), RGN_COMPLEX);
    POINTL in = P(2, 2), out = P(7, 7);
    EXPECT_EQ(GpiPtInRegion(m.hps(), d, &in), PRGN_INSIDE);
    EXPECT_EQ(GpiPtInRegion(m.hps(), d, &out), PRGN_OUTSIDE);
    // The same destination region is used again and its old contents are replaced. The overlap is
    // one rectangle from 5 to 10 in both directions.
    EXPECT_EQ(GpiCombineRegion(m.hps(), d, a, b, CRGN_AND), RGN_RECT);
    RECTL box;
    GpiQueryRegionBox(m.hps(), d, &box);
    EXPECT_EQ(box.xLeft, 5);
    EXPECT_EQ(box.yTop, 10);

    // A triangle path turned into a region, then painted.
    ASSERT_TRUE(GpiBeginPath(m.hps(), 1));
    POINTL s = P(0, 0), pts[] = {P(12, 0), P(0, 12)};
    GpiMove(m.hps(), &s);
    GpiPolyLine(m.hps(), 2, pts);
    GpiCloseFigure(m.hps());
    ASSERT_TRUE(GpiEndPath(m.hps()));
    HRGN tri = GpiPathToRegion(m.hps(), 1, FPATH_ALTERNATE);
    ASSERT_NE(tri, HRGN_ERROR);
    GpiSetColor(m.hps(), CLR_BLACK);
    GpiPaintRegion(m.hps(), tri);
    // The slanted side is x + y = 12: (1, 1) lies below it, (10, 10) well beyond.
    EXPECT_EQ(m.Pel(1, 1), kBlack);
    EXPECT_EQ(m.Pel(10, 10), kWhite);
    for (HRGN h : {a, b, d, tri}) EXPECT_TRUE(GpiDestroyRegion(m.hps(), h));
}

TEST(GpiWindowHelpers, BorderFillAndInvert) {
    MemPS m(20, 20);
    // Right and top are excluded, so the last pel inside is (11, 9) and (12, 9) must stay
    // untouched.
    RECTL r{2, 2, 12, 10};
    ASSERT_TRUE(WinDrawBorder(m.hps(), &r, 1, 1, CLR_BLACK, CLR_RED, DB_INTERIOR));
    EXPECT_EQ(m.Pel(2, 2), kBlack);
    EXPECT_EQ(m.Pel(11, 9), kBlack);
    EXPECT_EQ(m.Pel(12, 9), kWhite);
    EXPECT_EQ(m.Pel(5, 5), kRed);
    m.Fill(kWhite);
    ASSERT_TRUE(WinDrawBorder(m.hps(), &r, 2, 2, SYSCLR_BUTTONDARK, SYSCLR_BUTTONLIGHT, DB_RAISED));
    // y grows upwards, so row 9 is the top of the rectangle and row 2 the bottom.
    EXPECT_EQ(m.Pel(2, 9), 0xFFFFFFu);  // top-left light
    EXPECT_EQ(m.Pel(11, 2), 0x808080u); // bottom-right dark
    RECTL inv{0, 0, 4, 4};
    WinInvertRect(m.hps(), &inv);
    EXPECT_EQ(m.Pel(0, 0), kBlack);
    // (2, 2) belongs to the dark bottom edge of the raised border, so inverting turns 0x808080
    // into 0x7F7F7F.
    EXPECT_EQ(m.Pel(2, 2), 0x7F7F7Fu);
}

// The inner block ends the life of the MemPS, and with it the PS and the bitmap, while the handle
// values live on in the outer variables. Each later call on them must report failure through its
// own error value, FALSE or GPI_ERROR.
TEST(GpiHandles, StaleAndForeignHandlesFailWithoutHarm) {
    HPS stale;
    HBITMAP hbm;
    {
        MemPS m(4, 4);
        stale = m.hps();
        hbm = m.bitmap();
        EXPECT_FALSE(GpiDeleteBitmap(hbm));  // still selected
    }
    EXPECT_FALSE(GpiSetColor(stale, CLR_RED));
    POINTL p = P(1, 1);
    EXPECT_EQ(GpiLine(stale, &p), GPI_ERROR);
    EXPECT_EQ(GpiCharStringAt(stale, &p, 1, "x"), GPI_ERROR);
    EXPECT_FALSE(GpiDeleteBitmap(hbm));
    EXPECT_FALSE(GpiDestroyPS(stale));
    EXPECT_FALSE(GpiDeleteBitmap(stale));   // a PS handle is no bitmap
    EXPECT_FALSE(GpiSetColor(0, CLR_RED));
    MemPS fresh(4, 4);  // may reuse the slot: the old handle stays dead
    EXPECT_FALSE(GpiSetColor(stale, CLR_RED));
    EXPECT_TRUE(GpiSetColor(fresh.hps(), CLR_RED));
}

// Restoring with -1 goes back to the most recent save and uses it up, so the second restore has
// nothing left to return to and fails.
TEST(GpiState, SaveAndRestoreBringBackAttributes) {
    MemPS m(4, 4);
    GpiSetColor(m.hps(), CLR_RED);
    LONG id = GpiSavePS(m.hps());
    EXPECT_EQ(id, 1);
    GpiSetColor(m.hps(), CLR_BLUE);
    GpiSetMix(m.hps(), FM_XOR);
    ASSERT_TRUE(GpiRestorePS(m.hps(), -1));
    EXPECT_EQ(GpiQueryColor(m.hps()), CLR_RED);
    EXPECT_EQ(GpiQueryMix(m.hps()), FM_DEFAULT);
    EXPECT_FALSE(GpiRestorePS(m.hps(), -1));
}

}  // namespace

namespace {

TEST(GpiScroll, SurfaceScrollMovesPixelsInsideTheRectangleOnly) {
    // A 6 x 6 surface with one red pel at (1, 1) and one outside the scrolled rectangle.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 6);
    // The PS is made directly on a cairo surface here, without MemPS, because ScrollSurface works
    // on the surface itself.
    pmgpi::PSTarget t{s, 6, {0, 0}, {0, 0, 6, 6}, 0};
    HPS hps = pmgpi::CreateWindowPS(t);
    RECTL all{0, 0, 6, 6};
    WinFillRect(hps, &all, CLR_WHITE);
    GpiSetColor(hps, CLR_RED);
    POINTL a{1, 1}, b{5, 5};
    GpiSetPel(hps, &a);
    GpiSetPel(hps, &b);
    RECTL r{0, 0, 4, 4};
    // Moves the contents by 2 to the right and 1 up, so the red pel at (1, 1) is copied to (3, 2).
    ASSERT_TRUE(pmgpi::ScrollSurface(s, 6, r, 2, 1));
    EXPECT_EQ(GpiQueryPel(hps, &a), CLR_RED);  // uncovered: keeps its old pel
    POINTL moved{3, 2};
    EXPECT_EQ(GpiQueryPel(hps, &moved), CLR_RED);
    EXPECT_EQ(GpiQueryPel(hps, &b), CLR_RED);  // outside the rectangle
    // (5, 3) is (3, 2) moved by the same step again. It must stay background, both because a pel
    // moves once per scroll and because it lies outside the rectangle.
    POINTL gone{5, 3};
    EXPECT_EQ(GpiQueryPel(hps, &gone), CLR_BACKGROUND);
    // The PS draws on the surface, so it goes first and the surface after it.
    pmgpi::DestroyPS(hps);
    cairo_surface_destroy(s);
}

}  // namespace

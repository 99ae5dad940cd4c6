// Bitmaps: scan lines in and out with colour tables (the recolouring round trip), blits with
// stretching and raster operations, one-bit bitmaps in WinDrawBitmap, pointers, and OS/2 bitmap
// files: both header versions, bitmap arrays, and malformed files refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "../../../platform/gpi/bmpfile.h"
#include "../../../platform/gpi/gpiimpl.h"
#include "gpitest.h"

using gpitest::MemPS;

namespace {

// Colours are written 0xRRGGBB throughout, while colour tables in memory and in files store blue
// first.
const uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000;

// A bitmap made from rows of palette indices (top row first, as written in the test).
HBITMAP MakeIndexed(const std::vector<std::string> &rows, const std::vector<uint32_t> &pal, USHORT bits) {
    // The width is taken from the first row, so there must be at least one row and the others must
    // be as long.
    LONG cy = LONG(rows.size()), cx = LONG(rows[0].size());
    size_t rb = pmbmp::RowBytes(cx, bits);
    std::vector<BYTE> data(rb * size_t(cy), 0);
    for (LONG y = 0; y < cy; y++) {
        const std::string &r = rows[size_t(cy - 1 - y)];
        for (LONG x = 0; x < cx; x++) {
            // One decimal digit per pel, so only indices 0 to 9 can be written this way.
            int v = r[size_t(x)] - '0';
            BYTE *o = &data[size_t(y) * rb];
            // The leftmost pel goes into the highest bits of its byte. At 4 bits "3012" is packed
            // as 0x30 0x12, and at 1 bit x = 0 lands in bit 7. The OR relies on the buffer
            // starting as zeros.
            if (bits == 1) o[x >> 3] |= BYTE(v << (7 - (x & 7)));
            else if (bits == 4) o[x >> 1] |= BYTE(v << ((x & 1) ? 0 : 4));
            else o[x] = BYTE(v);
        }
    }
    // A 64-byte header with 4 bytes for each colour behind it; cbFix has to give the same 64,
    // because it tells GPI where the table begins.
    std::vector<BYTE> info(64 + pal.size() * 4, 0);
    auto *bmi = reinterpret_cast<PBITMAPINFO2>(info.data());
    bmi->cbFix = 64;
    bmi->cx = ULONG(cx);
    bmi->cy = ULONG(cy);
    bmi->cPlanes = 1;
    bmi->cBitCount = bits;
    bmi->cclrUsed = ULONG(pal.size());  // the table holds only these entries
    for (size_t i = 0; i < pal.size(); i++) {
        BYTE *e = info.data() + 64 + i * 4;
        // The entry order is blue, green, red; the fourth byte stays 0.
        e[0] = BYTE(pal[i]), e[1] = BYTE(pal[i] >> 8), e[2] = BYTE(pal[i] >> 16);
    }
    // The buffers end with this function while the bitmap lives on, so the pels must be taken over
    // during the call. The caller owns the handle and deletes it.
    return GpiCreateBitmap(0, reinterpret_cast<PBITMAPINFOHEADER2>(bmi), CBM_INIT, data.data(), bmi);
}

TEST(GpiBitmaps, CreateWithBitsThenReadThemBackWithTheColourTable) {
    HBITMAP h = MakeIndexed({"0120", "3012"}, {0x000000, 0xCCCCCC, 0xFF0000, 0x0000FF}, 4);
    ASSERT_NE(h, HBITMAP(0));
    BITMAPINFOHEADER2 hdr{};
    // A cbFix of 16 asks for the short header only: width, height, planes and bit count.
    hdr.cbFix = 16;
    ASSERT_TRUE(GpiQueryBitmapInfoHeader(h, &hdr));
    EXPECT_EQ(hdr.cx, 4u);
    EXPECT_EQ(hdr.cy, 2u);
    EXPECT_EQ(hdr.cBitCount, 4);
    LONG cx, cy;
    auto px = gpitest::BitmapPels(h, &cx, &cy);
    // Pels come back bottom row first and 4 to a row, so px[4 + 1] is the second pel of the upper
    // row "0120", which has index 1.
    EXPECT_EQ(px[0], 0x0000FFu);  // bottom-left: row "3012"
    EXPECT_EQ(px[4 + 1], 0xCCCCCCu);

    // Recolouring as the toolbar does it: read bits and table, change an entry, write back.
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    HPS hps = GpiCreatePS(0, hdc, &sz, PU_PELS | GPIA_ASSOC);
    // The result is the bitmap held before, and a new space has none.
    ASSERT_EQ(GpiSetBitmap(hps, h), HBITMAP(0));
    // The query fills in the colour table too, so there must be room for all 16 entries of a 4-bit
    // bitmap, although only 4 were given at creation.
    std::vector<BYTE> info(16 + 16 * 4, 0);
    auto *bmi = reinterpret_cast<PBITMAPINFO2>(info.data());
    bmi->cbFix = 16;
    bmi->cPlanes = 1;
    bmi->cBitCount = 4;
    // A row of 4 pels at 4 bits takes 2 bytes and is padded to 4, so two rows need 8.
    std::vector<BYTE> bits(8, 0);
    ASSERT_EQ(GpiQueryBitmapBits(hps, 0, 2, bits.data(), bmi), 2);
    RGB2 *tab = reinterpret_cast<RGB2 *>(info.data() + 16);
    EXPECT_EQ(tab[1].bRed, 0xCC);
    EXPECT_EQ(bits[0], 0x30);  // the bitmap's own table: indices unchanged
    // The fields run blue, green, red, so this makes entry 1 pure green. The bits are left alone:
    // writing them back with the changed table recolours just the pels of index 1, and the red pel
    // of index 2 stays as it was.
    tab[1] = RGB2{0x00, 0xFF, 0x00, 0};
    ASSERT_EQ(GpiSetBitmapBits(hps, 0, 2, bits.data(), bmi), 2);
    // Takes the bitmap out of the space. While a space holds it, no other can select it and it
    // can't be deleted.
    GpiSetBitmap(hps, 0);
    px = gpitest::BitmapPels(h, &cx, &cy);
    EXPECT_EQ(px[4 + 1], 0x00FF00u);
    EXPECT_EQ(px[4 + 2], 0xFF0000u);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
    EXPECT_TRUE(GpiDeleteBitmap(h));
}

TEST(GpiBitmaps, OnlyOnePresentationSpaceHoldsABitmap) {
    MemPS a(4, 4);
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    HPS other = GpiCreatePS(0, hdc, &sz, PU_PELS | GPIA_ASSOC);
    // The bitmap is still selected in a's space, so a second space is refused. The next check
    // refuses a handle that names no bitmap.
    EXPECT_EQ(GpiSetBitmap(other, a.bitmap()), HBM_ERROR);
    EXPECT_EQ(GpiSetBitmap(other, 0xDEAD), HBM_ERROR);
    GpiDestroyPS(other);
    DevCloseDC(hdc);
}

TEST(GpiBlits, StretchedSourceCopyDoublesEveryPel) {
    HBITMAP h = MakeIndexed({"01", "10"}, {0x000000, 0xFFFFFF}, 1);
    MemPS m(8, 8);
    // The target runs from 2 to 5 with both ends counted, so it is 4 pels wide for 2 source pels
    // and each becomes a 2 x 2 block.
    POINTL pts[4] = {{2, 2}, {5, 5}, {0, 0}, {2, 2}};  // target corners included, source 2x2
    ASSERT_EQ(GpiWCBitBlt(m.hps(), h, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    EXPECT_EQ(m.Pel(2, 2), kWhite);  // source bottom-left is 1 (white)
    EXPECT_EQ(m.Pel(3, 3), kWhite);
    EXPECT_EQ(m.Pel(4, 2), kBlack);
    EXPECT_EQ(m.Pel(5, 3), kBlack);
    EXPECT_EQ(m.Pel(2, 4), kBlack);
    EXPECT_EQ(m.Pel(5, 5), kWhite);
    // Two of the four source pels are black, and each covers 4 target pels.
    EXPECT_EQ(m.CountNot(kWhite), 8);
    GpiDeleteBitmap(h);
}

TEST(GpiBlits, MaskThenImageComposeATransparentIcon) {
    // Mask white where the background shows (AND keeps it), black where the image goes.
    HBITMAP mask = MakeIndexed({"10", "01"}, {0x000000, 0xFFFFFF}, 1);
    HBITMAP img = MakeIndexed({"02", "10"}, {0x000000, 0xFF0000, 0x0000FF}, 4);
    MemPS m(4, 4);
    m.Fill(0x00FF00);
    // Three points give no source size, so nothing is stretched. GpiWCBitBlt counts both target
    // corners, which makes this 2 x 2.
    POINTL pts[3] = {{0, 0}, {1, 1}, {0, 0}};
    // The AND must come first. It blackens the pels where the image goes, and the OR then adds the
    // image there; in the other order the AND would wipe the image out. At (0,0) green AND black
    // is black, and black OR red is red. At (1,0) green AND white stays green, and OR with the
    // image's black changes nothing.
    GpiWCBitBlt(m.hps(), mask, 3, pts, ROP_SRCAND, 0);
    GpiWCBitBlt(m.hps(), img, 3, pts, ROP_SRCPAINT, 0);
    EXPECT_EQ(m.Pel(0, 0), kRed);       // image pel "1"
    EXPECT_EQ(m.Pel(1, 0), 0x00FF00u);  // background through the mask
    EXPECT_EQ(m.Pel(0, 1), 0x00FF00u);
    EXPECT_EQ(m.Pel(1, 1), 0x0000FFu);
    GpiDeleteBitmap(mask);
    GpiDeleteBitmap(img);
}

TEST(GpiBlits, PatternAndDestinationOperationsNeedNoSource) {
    MemPS m(8, 8);
    POINTL pts[2] = {{0, 0}, {4, 4}};  // upper-right excluded
    ASSERT_EQ(GpiBitBlt(m.hps(), 0, 2, pts, ROP_DSTINVERT, 0), GPI_OK);
    // GpiBitBlt leaves out the upper and right edges, so the corners 0 and 4 cover 4 x 4 = 16
    // pels. GpiWCBitBlt would cover 5 x 5 with the same points.
    EXPECT_EQ(m.CountNot(kWhite), 16);
    GpiBitBlt(m.hps(), 0, 2, pts, ROP_DSTINVERT, 0);
    EXPECT_EQ(m.CountNot(kWhite), 0);
    GpiSetColor(m.hps(), CLR_BLACK);
    GpiSetPattern(m.hps(), PATSYM_HALFTONE);
    GpiBitBlt(m.hps(), 0, 2, pts, ROP_PATCOPY, 0);
    // The halftone sets every second pel in the foreground colour, so 8 of the 16 turn black; the
    // others take the white background.
    EXPECT_EQ(m.CountNot(kWhite), 8);
    EXPECT_EQ(GpiBitBlt(m.hps(), 0, 2, pts, ROP_SRCCOPY, 0), GPI_ERROR);  // a source is needed
}

TEST(GpiBlits, CopyBetweenPresentationSpaces) {
    MemPS src(4, 4), dst(8, 8);
    RECTL r{0, 0, 2, 2};
    WinFillRect(src.hps(), &r, CLR_RED);
    // The target rectangle is 4 x 4, and with three points the source area has the same size. It
    // holds the 2 x 2 red square in its lower left corner, so red arrives at 4 to 5 and the other
    // copied pels are white.
    POINTL pts[3] = {{4, 4}, {8, 8}, {0, 0}};
    ASSERT_EQ(GpiBitBlt(dst.hps(), src.hps(), 3, pts, ROP_SRCCOPY, 0), GPI_OK);
    EXPECT_EQ(dst.Pel(4, 4), kRed);
    EXPECT_EQ(dst.Pel(5, 5), kRed);
    EXPECT_EQ(dst.Pel(6, 6), kWhite);
    EXPECT_EQ(dst.CountNot(kWhite), 4);
}

TEST(GpiBlits, DrawBitmapPaintsOneBitBitmapsInTheGivenColours) {
    HBITMAP h = MakeIndexed({"10", "01"}, {0x000000, 0xFFFFFF}, 1);
    MemPS m(6, 6);
    POINTL at{1, 1};
    ASSERT_TRUE(WinDrawBitmap(m.hps(), h, nullptr, &at, CLR_RED, CLR_BLUE, DBM_NORMAL));
    EXPECT_EQ(m.Pel(1, 1), 0x0000FFu);  // 0 pel: background colour
    EXPECT_EQ(m.Pel(2, 1), kRed);
    EXPECT_EQ(m.Pel(1, 2), kRed);
    RECTL stretch{0, 0, 6, 6};
    // With DBM_STRETCH the point argument is read as a whole rectangle, hence the cast. Each
    // source pel becomes 3 x 3, so the colour changes between x = 2 and x = 3. The colours of the
    // call are used again, not those of the bitmap's table.
    ASSERT_TRUE(WinDrawBitmap(m.hps(), h, nullptr, reinterpret_cast<PPOINTL>(&stretch), CLR_BLACK,
                              CLR_WHITE, DBM_STRETCH));
    EXPECT_EQ(m.Pel(0, 0), kWhite);
    EXPECT_EQ(m.Pel(5, 0), kBlack);
    EXPECT_EQ(m.Pel(2, 2), kWhite);
    EXPECT_EQ(m.Pel(3, 2), kBlack);
    GpiDeleteBitmap(h);
}

TEST(GpiPointers, PointerMasksLeaveTransparentPelsAlone) {
    // 2 x 2 pointer: mask bitmap 2 x 4, XOR rows at the bottom, AND rows on top.
    HBITMAP mask = MakeIndexed({"11", "00", "01", "01"}, {0x000000, 0xFFFFFF}, 1);
    POINTERINFO pi{TRUE, 0, 0, mask, 0, 0, 0};
    HPOINTER ptr = WinCreatePointerIndirect(1, &pi);
    ASSERT_NE(ptr, HPOINTER(0));
    GpiDeleteBitmap(mask);  // the pointer keeps its own copy
    MemPS m(4, 4);
    m.Fill(0x00FF00);
    ASSERT_TRUE(WinDrawPointer(m.hps(), 1, 1, ptr, DP_NORMAL));
    EXPECT_EQ(m.Pel(1, 1), kBlack);     // AND 0, XOR 0
    EXPECT_EQ(m.Pel(2, 1), kWhite);     // AND 0, XOR 1
    EXPECT_EQ(m.Pel(1, 2), 0x00FF00u);  // AND 1, XOR 0: transparent
    EXPECT_EQ(m.Pel(2, 2), 0xFF00FFu);  // AND 1, XOR 1: inverted
    EXPECT_TRUE(WinDestroyPointer(ptr));
    // The handle is dead after the first call, so a second destroy is refused.
    EXPECT_FALSE(WinDestroyPointer(ptr));
}

// ---- Bitmap files ---------------------------------------------------------------------

pmbmp::Image Checker(LONG cx, LONG cy, USHORT bits, const std::vector<uint32_t> &pal) {
    // The pixels hold colours, not palette indices, so a test can compare them directly with what
    // the parser returns.
    pmbmp::Image img;
    img.cx = cx;
    img.cy = cy;
    img.bitCount = bits;
    img.palette = pal;
    // With a palette the colour follows x + y, which makes diagonal stripes. Without one it is
    // computed from the position: x = 2, y = 1 gives 2 * 37 + 91 = 165. Rows or columns that were
    // swapped or shifted would show up in the comparison.
    for (LONG y = 0; y < cy; y++)
        for (LONG x = 0; x < cx; x++)
            img.pixels.push_back(pal.empty() ? uint32_t((x * 37 + y * 91) & 0xFFFFFF) : pal[size_t(x + y) % pal.size()]);
    return img;
}

TEST(BitmapFiles, RoundTripForBothHeaderVersionsAndEveryDepth) {
    const std::vector<uint32_t> pal2{0x000000, 0xFFFFFF};
    const std::vector<uint32_t> pal16{0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
                                      0xCCCCCC, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    std::vector<uint32_t> pal256;
    for (uint32_t i = 0; i < 256; i++) pal256.push_back(i * 0x010101);
    struct Case {
        USHORT bits;
        const std::vector<uint32_t> *pal;
    } cases[] = {{1, &pal2}, {4, &pal16}, {8, &pal256}, {24, nullptr}};
    for (int version : {1, 2}) {
        for (const Case &c : cases) {
            // A width of 13 fills no row exactly at any of these depths. Rows take 2, 7, 13 and 39
            // bytes and are padded to 4, 8, 16 and 40, so wrong padding shears the image and is
            // noticed.
            auto img = Checker(13, 7, c.bits, c.pal ? *c.pal : std::vector<uint32_t>{});
            auto bytes = pmbmp::WriteBitmap(img, version);
            pmbmp::FileImage fi;
            ASSERT_EQ(pmbmp::Parse(bytes.data(), bytes.size(), pmbmp::Display{}, fi), BMF_OK) << c.bits;
            EXPECT_EQ(fi.type, "BM");
            EXPECT_EQ(fi.version, version);
            EXPECT_EQ(fi.bitmap.bitCount, c.bits);
            EXPECT_EQ(fi.bitmap.pixels, img.pixels) << version << " " << c.bits;
        }
    }
}

TEST(BitmapFiles, VersionTwoHeaderFieldsSitAtTheirOffsets) {
    pmbmp::Image img;
    img.cx = 20;
    img.cy = 3;
    img.bitCount = 4;
    img.palette = {0, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
                   0xC9C9C9, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    img.pixels.assign(60, 0);
    // The file header is 14 bytes and the bitmap header 64, so the colour table starts at 78.
    // Sixteen entries of 4 bytes bring the bits to 142. The size field at offset 2 holds the 78
    // bytes of headers, not the length of the file, which is 178.
    auto b = pmbmp::WriteBitmap(img, 2);
    auto u16 = [&](size_t o) { return unsigned(b[o] | b[o + 1] << 8); };
    // The top byte is made unsigned before the shift, since a value of 0x80 or more would overflow
    // a signed int.
    auto u32 = [&](size_t o) { return unsigned(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | unsigned(b[o + 3]) << 24); };
    EXPECT_EQ(u16(0), 0x4D42u);
    EXPECT_EQ(u32(2), 78u);
    EXPECT_EQ(u32(10), 142u);
    EXPECT_EQ(u32(14), 64u);
    EXPECT_EQ(u32(18), 20u);
    EXPECT_EQ(u32(22), 3u);
    EXPECT_EQ(u16(26), 1u);
    EXPECT_EQ(u16(28), 4u);
    // The fields behind the bit count, from compression onwards, are all written as zero.
    for (size_t o = 30; o < 78; o++) EXPECT_EQ(b[o], 0) << o;
    EXPECT_EQ(b[78 + 8 * 4], 0xC9);  // entry 8: blue, green, red, 0
    EXPECT_EQ(b[78 + 8 * 4 + 3], 0);
    EXPECT_EQ(b.size(), 142u + 3 * 12);  // rows of (20 x 4 + 31) / 32 x 4 bytes
}

TEST(BitmapFiles, ArrayPicksTheVersionForTheDisplay) {
    auto small = pmbmp::WriteBitmap(Checker(8, 8, 4, {0, 0xFF0000}), 2);
    auto large = pmbmp::WriteBitmap(Checker(16, 16, 4, {0, 0x00FF00}), 2);
    auto arr = pmbmp::WriteArray({{640, 480, small}, {1024, 768, large}});
    pmbmp::FileImage fi;
    // The same bytes are parsed twice, and only the display passed in decides which entry is
    // returned.
    ASSERT_EQ(pmbmp::Parse(arr.data(), arr.size(), pmbmp::Display{1024, 768, 16}, fi), BMF_OK);
    EXPECT_EQ(fi.bitmap.cx, 16);
    ASSERT_EQ(pmbmp::Parse(arr.data(), arr.size(), pmbmp::Display{640, 480, 16}, fi), BMF_OK);
    EXPECT_EQ(fi.bitmap.cx, 8);
}

TEST(BitmapFiles, ColourIconKeepsMasksAndImage) {
    // The mask is twice as high as the colour image because it stacks the AND and XOR halves.
    pmbmp::Image mask = Checker(4, 8, 1, {0, 0xFFFFFF});
    pmbmp::Image color = Checker(4, 4, 4, {0x123456, 0xFF0000});
    // The last two arguments are the hot spot, x = 1 and y = 2. They differ so that a swap would
    // be seen.
    auto bytes = pmbmp::WritePointer("CI", mask, &color, 2, 1, 2);
    pmbmp::FileImage fi;
    ASSERT_EQ(pmbmp::Parse(bytes.data(), bytes.size(), pmbmp::Display{}, fi), BMF_OK);
    EXPECT_EQ(fi.type, "CI");
    EXPECT_TRUE(fi.hasColor);
    EXPECT_EQ(fi.xHot, 1);
    EXPECT_EQ(fi.yHot, 2);
    EXPECT_EQ(fi.bitmap.pixels, mask.pixels);
    EXPECT_EQ(fi.color.pixels, color.pixels);
    // Inside an array as well.
    auto arr = pmbmp::WriteArray({{0, 0, bytes}});
    ASSERT_EQ(pmbmp::Parse(arr.data(), arr.size(), pmbmp::Display{}, fi), BMF_OK);
    EXPECT_EQ(fi.color.pixels, color.pixels);
}

TEST(BitmapFiles, MalformedFilesAreRefusedWithAReason) {
    // The file is 14 + 64 + 256 * 4 = 1102 bytes up to its bits and 1166 in all. A cut at 30
    // therefore falls in the header, one at 200 in the colour table, and one a byte before the end
    // in the bits.
    auto good = pmbmp::WriteBitmap(Checker(8, 8, 8, std::vector<uint32_t>(256, 0x808080)), 2);
    // Each entry is a 14-byte array header followed by its file. The second header thus starts at
    // good.size() + 14 and the third at twice that, and the offset of the next entry is 6 bytes
    // into a header.
    auto arr = pmbmp::WriteArray({{0, 0, good}, {0, 0, good}});
    auto arr3 = pmbmp::WriteArray({{0, 0, good}, {0, 0, good}, {0, 0, good}});
    // Takes the bytes by value and returns the changed copy, so good and the arrays stay intact
    // for the other cases. The value is written low byte first. A write of 4 bytes at offset 26
    // covers two fields: 0x00030001 keeps the planes at 1 and sets the bit count to 3.
    auto set32 = [](std::vector<uint8_t> v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; i++) v[at + size_t(i)] = uint8_t(x >> (8 * i));
        return v;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        LONG result;
    } cases[] = {
        {"empty", {}, BMF_ERROR_TRUNCATED},
        {"unknown type", set32(good, 0, 0x5858), BMF_ERROR_TYPE},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 30), BMF_ERROR_TRUNCATED},
        {"cut in the colour table", std::vector<uint8_t>(good.begin(), good.begin() + 200), BMF_ERROR_TRUNCATED},
        {"cut in the bits", std::vector<uint8_t>(good.begin(), good.end() - 1), BMF_ERROR_TRUNCATED},
        {"bits offset beyond the end", set32(good, 10, 0x7FFFFFF0), BMF_ERROR_TRUNCATED},
        {"header size 40", set32(good, 14, 8), BMF_ERROR_HEADER},
        {"zero width", set32(good, 18, 0), BMF_ERROR_HEADER},
        {"huge height", set32(good, 22, 0x10000000), BMF_ERROR_HEADER},
        {"bit count 3", set32(good, 26, 0x00030001), BMF_ERROR_HEADER},
        {"compressed", set32(good, 30, BCA_RLE8), BMF_ERROR_UNSUPPORTED},
        {"array entry pointing at itself", set32(arr, good.size() + 14 + 6, uint32_t(good.size() + 14)),
         BMF_ERROR_LOOP},
        {"array entry pointing back", set32(arr3, 2 * (good.size() + 14) + 6, uint32_t(good.size() + 14)),
         BMF_ERROR_LOOP},
    };
    for (const Case &c : cases) {
        pmbmp::FileImage fi;
        EXPECT_EQ(pmbmp::Parse(c.bytes.data(), c.bytes.size(), pmbmp::Display{}, fi), c.result) << c.what;
    }
}

TEST(BitmapFiles, FileCallsReadWriteAndRefuse) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("gpi_bmp_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    HBITMAP h = MakeIndexed({"0120", "3012"}, {0x000000, 0xCCCCCC, 0xFF0000, 0x0000FF}, 4);
    std::string p1 = (dir / "v1.bmp").string(), p2 = (dir / "v2.bmp").string();
    ASSERT_EQ(PmWriteBitmapFile(h, p1.c_str(), 1), BMF_OK);
    ASSERT_EQ(PmWriteBitmapFile(h, p2.c_str(), 2), BMF_OK);
    // rc starts at a value that is not a success code, so a read that forgot to set it would be
    // noticed.
    LONG cx, cy, rc = -1;
    auto want = gpitest::BitmapPels(h, &cx, &cy);
    for (const std::string &p : {p1, p2}) {
        HBITMAP r = PmReadBitmapFile(0, p.c_str(), &rc);
        ASSERT_NE(r, HBITMAP(0)) << p;
        EXPECT_EQ(rc, BMF_OK);
        EXPECT_EQ(gpitest::BitmapPels(r, &cx, &cy), want);
        GpiDeleteBitmap(r);
    }
    EXPECT_EQ(PmReadBitmapFile(0, (dir / "missing.bmp").string().c_str(), &rc), HBITMAP(0));
    EXPECT_EQ(rc, BMF_ERROR_OPEN);
    // The type "BM" is valid, but six bytes can't hold a header, so the error is truncation and
    // not an unknown type.
    std::ofstream((dir / "junk.bmp").string()) << "BMjunk";
    EXPECT_EQ(PmReadBitmapFile(0, (dir / "junk.bmp").string().c_str(), &rc), HBITMAP(0));
    EXPECT_EQ(rc, BMF_ERROR_TRUNCATED);
    HPOINTER ptr = PmReadPointerFile(p2.c_str(), &rc);  // a plain bitmap becomes an opaque icon
    ASSERT_NE(ptr, HPOINTER(0));
    MemPS m(6, 4);
    WinDrawPointer(m.hps(), 0, 0, ptr, DP_NORMAL);
    // The bottom row is "3012", and index 3 is blue.
    EXPECT_EQ(m.Pel(0, 0), 0x0000FFu);
    WinDestroyPointer(ptr);
    GpiDeleteBitmap(h);
    std::filesystem::remove_all(dir);
}

// Bitmaps alive in GPI's table.
size_t LiveBitmaps() {
    // The table is shared, so the lock is held for the whole walk. Other tests in the process may
    // have bitmaps in the table as well, so callers compare counts before and after rather than
    // expect zero.
    pmgpi::Guard g(pmgpi::GpiLock());
    size_t n = 0;
    pmgpi::BitmapTable().ForEach([&](ULONG, pmgpi::Bitmap &) { ++n; });
    return n;
}

// A plain bitmap read as a pointer becomes an opaque icon with a mask pair twice its height. One
// too tall for that is refused, and nothing made on the way (its colour image) is kept; one that
// fits keeps exactly its mask and colour bitmaps until the pointer goes.
TEST(BitmapFiles, PointerFromATooTallBitmapIsRefusedWithoutKeepingAnything) {
    auto dir = std::filesystem::temp_directory_path() / ("gpi_ptr_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        LONG cy;
        LONG result;
        size_t bitmapsWhileAlive;
    } cases[] = {{9000, BMF_ERROR_HEADER, 0}, {8000, BMF_OK, 2}};
    for (const Case &c : cases) {
        std::string path = (dir / ("tall" + std::to_string(c.cy) + ".bmp")).string();
        // One pel of 24 bits is padded to a 4-byte row, so even 9000 rows make a small file.
        auto bytes = pmbmp::WriteBitmap(Checker(1, c.cy, 24, {}), 2);
        // The unnamed stream closes at the end of the statement, so the file is complete before it
        // is read.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        // Taken just before the read, so the difference counts only what the read leaves behind.
        size_t before = LiveBitmaps();
        LONG rc = -1;
        HPOINTER ptr = PmReadPointerFile(path.c_str(), &rc);
        EXPECT_EQ(rc, c.result) << c.cy;
        EXPECT_EQ(ptr != 0, c.result == BMF_OK) << c.cy;
        EXPECT_EQ(LiveBitmaps(), before + c.bitmapsWhileAlive) << c.cy;
        // A pointer that was made owns its mask and colour bitmaps, and the count must be back at
        // its start once it is destroyed.
        if (ptr) WinDestroyPointer(ptr);
        EXPECT_EQ(LiveBitmaps(), before) << c.cy;
    }
    std::filesystem::remove_all(dir);
}

// Files of up to 8 bits carry a colour table of 2^bits entries; true colour carries none.
TEST(BitmapFiles, OnlyIndexedDepthsCarryAColourTable) {
    struct Case {
        int bits;
        size_t entries;
    } cases[] = {{1, 2}, {4, 16}, {8, 256}, {24, 0}};
    for (const Case &c : cases) {
        // The palette has just two colours at every indexed depth, so at 4 and 8 bits the table
        // must be filled up by PaletteFor.
        pmbmp::Image img = Checker(3, 2, USHORT(c.bits), c.bits <= 8 ? std::vector<uint32_t>{0x112233, 0x445566} : std::vector<uint32_t>{});
        auto pal = pmbmp::PaletteFor(img, c.bits);
        EXPECT_EQ(pal.size(), c.entries) << c.bits;
        if (c.entries) {
            EXPECT_EQ(pal[1], 0x445566u) << c.bits;
            // Added entries are black, so the last one is 0 at 4 and 8 bits. At 1 bit there is
            // nothing to add, and the last entry is the second colour itself.
            EXPECT_EQ(pal.back(), c.entries > 2 ? 0u : 0x445566u) << c.bits;
        }
    }
    // A true-colour file is its headers and its rows, nothing between.
    auto one = pmbmp::WriteBitmap(Checker(1, 1, 24, {}), 2);
    // The headers take 14 + 64 bytes, and the single pel's 3 bytes are padded to 4.
    EXPECT_EQ(one.size(), 78u + 4u);
}

}  // namespace

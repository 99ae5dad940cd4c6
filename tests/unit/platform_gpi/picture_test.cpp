// Reference pictures of GPI drawing on a memory PS: text in "8.Helv" and "10.Helv.Underscore",
// lines and line types, a rounded box, a halftone area, an exclusive-or rectangle drawn twice
// (gone), a bitmap from the library's resources and one from an OS/2 bitmap file. The PNGs
// are kept in tests/fixtures/platform_gpi and compared with a tolerance.
#include <gtest/gtest.h>

#include "../../../platform/gpi/gpiint.h"
#include "gpitest.h"
#include "support/pictures.h"

using gpitest::MemPS;

namespace {

void Text(HPS hps, const char *font, LONG x, LONG y, const char *s) {
    pmgpi::SetPSFont(hps, font);
    POINTL at{x, y};
    GpiCharStringAt(hps, &at, LONG(strlen(s)), s);
}

TEST(GpiPictures, DrawingPrimitivesLookRight) {
    MemPS m(320, 200);
    HPS hps = m.hps();
    RECTL all{0, 0, 320, 200};
    WinFillRect(hps, &all, SYSCLR_DIALOGBACKGROUND);
    WinDrawBorder(hps, &all, 1, 1, SYSCLR_BUTTONDARK, SYSCLR_BUTTONLIGHT, DB_RAISED);

    GpiSetColor(hps, CLR_BLACK);
    Text(hps, "8.Helv", 10, 180, "8.Helv: The quick brown fox");
    GpiSetColor(hps, CLR_DARKBLUE);
    // The process code page, UTF-8: the same picture as the code page 850 bytes 81 E1 gave.
    Text(hps, "10.Helv.Underscore", 10, 160, "10.Helv.Underscore: Grüße");

    // Lines: solid, dotted, alternate, and a diagonal.
    GpiSetColor(hps, CLR_BLACK);
    LONG types[] = {LINETYPE_SOLID, LINETYPE_DOT, LINETYPE_ALTERNATE, LINETYPE_SHORTDASH};
    for (int i = 0; i < 4; i++) {
        GpiSetLineType(hps, types[i]);
        POINTL a{10, 140 - 6 * i}, b{150, 140 - 6 * i};
        GpiMove(hps, &a);
        GpiLine(hps, &b);
    }
    GpiSetLineType(hps, LINETYPE_SOLID);
    GpiSetColor(hps, CLR_RED);
    POINTL d1{160, 120}, d2{200, 145};
    GpiMove(hps, &d1);
    GpiLine(hps, &d2);

    // A rounded box, filled and outlined.
    GpiSetColor(hps, CLR_YELLOW);
    POINTL r1{210, 110}, r2{300, 150};
    GpiMove(hps, &r1);
    GpiBox(hps, DRO_FILL, &r2, 16, 16);
    GpiSetColor(hps, CLR_BLACK);
    GpiMove(hps, &r1);
    GpiBox(hps, DRO_OUTLINE, &r2, 16, 16);

    // A halftone area (a triangle) over white.
    RECTL white{10, 20, 110, 100};
    WinFillRect(hps, &white, CLR_WHITE);
    GpiSetColor(hps, CLR_DARKGREEN);
    GpiSetPattern(hps, PATSYM_HALFTONE);
    GpiBeginArea(hps, BA_BOUNDARY);
    POINTL t0{15, 25}, t[] = {{105, 25}, {60, 95}};
    GpiMove(hps, &t0);
    GpiPolyLine(hps, 2, t);
    GpiEndArea(hps);
    GpiSetPattern(hps, PATSYM_SOLID);

    // An exclusive-or rectangle drawn twice leaves nothing behind.
    GpiSetColor(hps, CLR_WHITE);
    GpiSetMix(hps, FM_XOR);
    POINTL x1{20, 30}, x2{100, 60};
    auto before = m.Pels();
    for (int i = 0; i < 2; i++) {
        GpiMove(hps, &x1);
        GpiBox(hps, DRO_OUTLINEFILL, &x2, 0, 0);
    }
    GpiSetMix(hps, FM_OVERPAINT);
    EXPECT_EQ(m.Pels(), before);

    // The program's bitmap from the compiled-in resources, and a bitmap file, stretched.
    HBITMAP res = GpiLoadBitmap(hps, 0, 1, 0, 0);
    ASSERT_NE(res, HBITMAP(0));
    POINTL at{130, 40};
    WinDrawBitmap(hps, res, nullptr, &at, 0, 0, DBM_NORMAL);
    RECTL big{170, 20, 234, 84};
    WinDrawBitmap(hps, res, nullptr, reinterpret_cast<PPOINTL>(&big), 0, 0, DBM_STRETCH);
    GpiDeleteBitmap(res);
    LONG rc = -1;
    HBITMAP file = PmReadBitmapFile(hps, (FixturesDir("tools_rc") + "/check.bmp").c_str(), &rc);
    ASSERT_NE(file, HBITMAP(0)) << rc;
    POINTL pts[4] = {{250, 30}, {297, 77}, {0, 0}, {8, 8}};
    GpiWCBitBlt(hps, file, 4, pts, ROP_SRCCOPY, BBO_IGNORE);
    GpiDeleteBitmap(file);

    // Text inside a rectangle with WinDrawText.
    pmgpi::SetPSFont(hps, "8.Helv");
    RECTL label{130, 88, 310, 104};
    WinDrawText(hps, -1, "~Centred label", &label, CLR_BLACK, CLR_PALEGRAY,
                DT_CENTER | DT_VCENTER | DT_MNEMONIC | DT_ERASERECT);

    EXPECT_TRUE(gpitest::MatchesReference(m, "primitives"));
}

}  // namespace

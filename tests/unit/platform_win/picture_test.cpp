// Pictures of real windows: a standard frame with a menu bar whose client draws text in
// "8.Helv" (its presentation-parameter font) and "10.Helv.Underscore", lines, a rounded box, a
// halftone area, an exclusive-or rectangle drawn twice (gone), a bitmap from the library's
// resources and one from an OS/2 bitmap file; and a message box over it. The PNGs are kept in
// tests/fixtures/platform_win and compared with a tolerance; QUILLET_UPDATE_PICTURES=1 rewrites them.
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <pm/gpi.h>
#include <pm/res.h>

#include "../../../platform/gpi/gpiint.h"
#include "resid.h"
#include "support/pictures.h"
#include "support/winfixture.h"

namespace {

// A menu bar template (the RT_MENU layout of res.h): ~File ~Edit ~View ~Help.
std::vector<BYTE> MenuBarTemplate() {
    const char *items[] = {"~File", "~Edit", "~View", "~Help"};
    std::vector<BYTE> t(sizeof(MTHEADER));
    USHORT id = 100;
    for (const char *s : items) {
        MTITEM it{MIS_TEXT, 0, id++, (USHORT)std::strlen(s)};
        const BYTE *p = (const BYTE *)&it;
        t.insert(t.end(), p, p + sizeof it);
        t.insert(t.end(), s, s + std::strlen(s) + 1);
        if (t.size() % 2) t.push_back(0);
    }
    MTHEADER h{(ULONG)t.size(), 1, 850, 0, 4};
    std::memcpy(t.data(), &h, sizeof h);
    return t;
}

int g_xorTimes = 2;
std::string g_fixtureBitmap;

void Say(HPS hps, LONG x, LONG y, const char *s) {
    POINTL p{x, y};
    GpiCharStringAt(hps, &p, (LONG)std::strlen(s), s);
}

// What is drawn pel by pel below a client's top: lines of four types, a diagonal, a rounded box,
// a halftone triangle, and a tracking rectangle in exclusive-or mode drawn xorTimes over a
// yellow patch.
void DrawShapes(HPS hps, LONG top, int xorTimes) {
    // Lines: solid, dotted, short dashes, dash-dot; then a diagonal.
    GpiSetColor(hps, CLR_BLACK);
    const LONG types[] = {LINETYPE_SOLID, LINETYPE_DOT, LINETYPE_SHORTDASH, LINETYPE_DASHDOT};
    for (int i = 0; i < 4; ++i) {
        GpiSetLineType(hps, types[i]);
        POINTL a{12, top - 62 - 8 * i}, b{200, top - 62 - 8 * i};
        GpiMove(hps, &a);
        GpiLine(hps, &b);
    }
    GpiSetLineType(hps, LINETYPE_SOLID);
    GpiSetColor(hps, CLR_RED);
    POINTL d1{210, top - 90}, d2{260, top - 58};
    GpiMove(hps, &d1);
    GpiLine(hps, &d2);

    // A rounded box, filled, then outlined.
    POINTL b1{280, top - 100}, b2{440, top - 56};
    GpiSetColor(hps, CLR_PALEGRAY);
    GpiMove(hps, &b1);
    GpiBox(hps, DRO_FILL, &b2, 20, 20);
    GpiSetColor(hps, CLR_DARKGRAY);
    GpiMove(hps, &b1);
    GpiBox(hps, DRO_OUTLINE, &b2, 20, 20);

    // A halftone area: a triangle filled with the halftone pattern.
    GpiSetColor(hps, CLR_DARKGREEN);
    GpiSetPattern(hps, PATSYM_HALFTONE);
    GpiBeginArea(hps, BA_BOUNDARY);
    POINTL t0{12, 20}, t[] = {{132, 20}, {72, 120}};
    GpiMove(hps, &t0);
    GpiPolyLine(hps, 2, t);
    GpiEndArea(hps);
    GpiSetPattern(hps, PATSYM_SOLID);

    // A tracking rectangle in exclusive-or mode over a coloured patch (drawn twice, it is gone).
    RECTL patch{150, 20, 250, 80};
    WinFillRect(hps, &patch, CLR_YELLOW);
    GpiSetColor(hps, CLR_WHITE);
    GpiSetMix(hps, FM_XOR);
    for (int i = 0; i < xorTimes; ++i) {
        POINTL x1{160, 30}, x2{240, 70};
        GpiMove(hps, &x1);
        GpiBox(hps, DRO_OUTLINEFILL, &x2, 0, 0);
    }
    GpiSetMix(hps, FM_OVERPAINT);
}

MRESULT PictureClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, SYSCLR_WINDOW);
    LONG top = r.yTop;

    // Text: the window's own font ("8.Helv", a presentation parameter), then an underscored one.
    GpiSetColor(hps, CLR_BLACK);
    Say(hps, 12, top - 20, "8.Helv: Subject: Re: The quick brown fox (12 lines)");
    pmgpi::SetPSFont(hps, "10.Helv.Underscore");
    GpiSetColor(hps, CLR_DARKBLUE);
    // UTF-8, the process code page: the picture the code page 850 bytes gave before.
    Say(hps, 12, top - 42, "10.Helv.Underscore: Grüße aus Zürich");
    pmgpi::SetPSFont(hps, "8.Helv");

    DrawShapes(hps, top, g_xorTimes);
    GpiSetColor(hps, CLR_BLACK);
    Say(hps, 300, top - 82, "A rounded box");

    // The library's bitmap from its resources, as it is and stretched, and an OS/2 bitmap file.
    HBITMAP res = GpiLoadBitmap(hps, 0, IDB_QUILLET, 0, 0);
    POINTL at{270, 30};
    WinDrawBitmap(hps, res, nullptr, &at, 0, 0, DBM_NORMAL);
    RECTL big{310, 16, 374, 80};
    WinDrawBitmap(hps, res, nullptr, (PPOINTL)&big, 0, 0, DBM_STRETCH);
    GpiDeleteBitmap(res);
    LONG rc = 0;
    HBITMAP file = PmReadBitmapFile(hps, g_fixtureBitmap.c_str(), &rc);
    RECTL fileAt{390, 24, 438, 72};
    WinDrawBitmap(hps, file, nullptr, (PPOINTL)&fileAt, 0, 0, DBM_STRETCH);
    GpiDeleteBitmap(file);
    WinEndPaint(hps);
    return nullptr;
}

class Pictures : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        g_fixtureBitmap = FixturesDir("tools_rc") + "/check.bmp";
        g_xorTimes = 2;
        WinRegisterClass(hab_, "PictureClient", PictureClientProc, CS_SIZEREDRAW, 0);
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "PictureClient", "Quillet/2 - alt.test", 0, 0, 1, &client_);
        ASSERT_TRUE(frame_);
        std::vector<BYTE> menu = MenuBarTemplate();
        menu_ = WinCreateMenu(frame_, menu.data());
        const char font[] = "8.Helv";
        WinSetPresParam(client_, PP_FONTNAMESIZE, sizeof font, (PVOID)font);
        WinSetWindowPos(frame_, HWND_TOP, 40, 200, 480, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
        PumpPending();
    }
    void TearDown() override {
        WinDestroyWindow(frame_);
        WinTest::TearDown();
    }
    HWND frame_ = 0, client_ = 0, menu_ = 0;
};

TEST_F(Pictures, AFrameWithAMenuBarAndAClientThatDrawsLooksRight) {
    ASSERT_TRUE(menu_) << "no menu bar";
    EXPECT_EQ(WinWindowFromID(frame_, FID_MENU), menu_);
    // The exclusive-or rectangle drawn twice left the yellow patch as it was; once, it shows.
    std::string out = PicturesDir() + "/xor_once.png";
    g_xorTimes = 1;
    WinInvalidateRect(client_, nullptr, FALSE);
    ASSERT_TRUE(WinWriteWindowPNG(client_, out.c_str()));
    EXPECT_NE(PngPel(out, 200, 50), 0xFFFF00u);
    g_xorTimes = 2;
    WinInvalidateRect(client_, nullptr, FALSE);
    ASSERT_TRUE(WinWriteWindowPNG(client_, out.c_str()));
    EXPECT_EQ(PngPel(out, 200, 50), 0xFFFF00u);
    EXPECT_EQ(PngPel(out, 160, 30), 0xFFFF00u);
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "frame"));
}

struct BoxShot {
    HWND frame;
    bool taken = false;
    ::testing::AssertionResult match = ::testing::AssertionFailure();
};

void ShootBox(HWND hwndBox, PVOID user) {
    auto *s = (BoxShot *)user;
    s->match = MatchesReferenceWindow(hwndBox, "msgbox");
    s->taken = true;
}

TEST_F(Pictures, AMessageBoxOverTheFrameLooksRight) {
    Watchdog dog(20, "message box picture");
    BoxShot shot{frame_};
    SCRIPTACTION yes{SCRIPT_PRESS, MBID_YES, nullptr};
    WinScriptDialog(0, "Unsubscribe", 1, &yes, ShootBox, &shot, 1);
    ULONG r = WinMessageBox(HWND_DESKTOP, frame_,
                            "Unsubscribe from alt.test and delete its 1,234 articles?",
                            "Unsubscribe", 0, MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
    EXPECT_EQ(r, (ULONG)MBID_YES);
    ASSERT_TRUE(shot.taken);
    EXPECT_TRUE(shot.match);
}

// ---- A display of 192 dpi ---------------------------------------------------------------

// The pels of a PNG, row 0 at the top; empty when it cannot be read.
std::vector<uint32_t> PngPels(const std::string &png, int &w, int &h) {
    std::vector<uint32_t> out;
    cairo_surface_t *s = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        w = cairo_image_surface_get_width(s);
        h = cairo_image_surface_get_height(s);
        for (int y = 0; y < h; ++y) {
            auto *row = (const uint32_t *)(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
            for (int x = 0; x < w; ++x) out.push_back(row[x] & 0xFFFFFF);
        }
    }
    cairo_surface_destroy(s);
    return out;
}

// What is drawn pel by pel (no text, no stretching): fills, lines of each type, a diagonal, a
// rounded box, a halftone area, an exclusive-or box, a bitmap at its own size, a pointer's image,
// a part of the window copied onto another, and then the whole client scrolled up by 7.
MRESULT BlocksClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, SYSCLR_WINDOW);
    DrawShapes(hps, r.yTop, 1);
    HBITMAP res = GpiLoadBitmap(hps, 0, IDB_QUILLET, 0, 0);
    POINTL at{270, 30};
    WinDrawBitmap(hps, res, nullptr, &at, 0, 0, DBM_NORMAL);
    GpiDeleteBitmap(res);
    HPOINTER ptr = WinLoadPointer(HWND_DESKTOP, 0, IDP_DRAG_BOOK);
    WinDrawPointer(hps, 320, 20, ptr, DP_NORMAL);
    WinDestroyPointer(ptr);
    POINTL copy[3] = {{380, 20}, {470, 90}, {150, 20}};
    GpiBitBlt(hps, hps, 3, copy, ROP_SRCCOPY, BBO_IGNORE);
    WinEndPaint(hps);
    return nullptr;
}

// At 192 dpi every pel of the 96-dpi picture is a block of two by two pels, also where pels are
// mixed with what is there (exclusive or, halftone), copied within the window or scrolled.
TEST_F(Pictures, At192DpiWhatIsDrawnPelByPelIsEveryPelAsABlockOfFour) {
    WinSubclassWindow(client_, BlocksClientProc);
    auto shoot = [&](const std::string &name) {
        std::string out = PicturesDir() + "/" + name;
        WinInvalidateRect(frame_, nullptr, TRUE);
        WinUpdateWindow(frame_);
        WinScrollWindow(client_, 0, 7, nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN);
        EXPECT_TRUE(WinWriteWindowPNG(client_, out.c_str()));
        return out;
    };
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    std::vector<uint32_t> at96 = PngPels(shoot("blocks_96dpi.png"), w1, h1);
    std::vector<uint32_t> at192;
    {
        ScopedDesktopResolution dpi(192);
        ASSERT_TRUE(dpi.ok);
        at192 = PngPels(shoot("blocks_192dpi.png"), w2, h2);
    }
    ASSERT_FALSE(at96.empty());
    ASSERT_EQ(w2, 2 * w1);
    ASSERT_EQ(h2, 2 * h1);
    int wrong = 0;
    for (int y = 0; y < h2; ++y)
        for (int x = 0; x < w2; ++x)
            if (at192[size_t(y) * w2 + x] != at96[size_t(y / 2) * w1 + x / 2] && wrong++ < 5)
                ADD_FAILURE() << "pel " << x << "," << y << " of the 192-dpi picture is not its 96-dpi pel";
    EXPECT_EQ(wrong, 0);
}

// At 192 dpi the frame is twice as large; its text is drawn at the display's resolution, not as
// the 96-dpi text's pels doubled, and a stretched bitmap is sampled at it as well.
TEST_F(Pictures, At192DpiTheFrameIsTwiceAsLargeWithTextAtTheDisplaysResolution) {
    std::string at96 = PicturesDir() + "/frame_96dpi.png";
    ASSERT_TRUE(WinWriteWindowPNG(frame_, at96.c_str()));
    ScopedDesktopResolution dpi(192);
    ASSERT_TRUE(dpi.ok);
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "frame_192dpi"));
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    std::vector<uint32_t> small = PngPels(at96, w1, h1);
    std::vector<uint32_t> large = PngPels(PicturesDir() + "/frame_192dpi.png", w2, h2);
    ASSERT_EQ(w2, 2 * w1);
    ASSERT_EQ(h2, 2 * h1);
    // The exclusive-or rectangle drawn twice is gone here too.
    SWP client;
    WinQueryWindowPos(client_, &client);
    EXPECT_EQ(PngPel(PicturesDir() + "/frame_192dpi.png", 2 * (client.x + 200), 2 * (client.y + 50)), 0xFFFF00u);
    // Blocks of four pels that are not one colour: text and stretched bitmaps have detail finer
    // than a 96-dpi pel. In the first text line (a band of the client's top) there are many.
    auto mixedBlocks = [&](int y0, int y1, int x0, int x1) {
        int n = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) {
                uint32_t a = large[size_t(y) * w2 + x];
                n += large[size_t(y) * w2 + x + 1] != a || large[size_t(y + 1) * w2 + x] != a ||
                     large[size_t(y + 1) * w2 + x + 1] != a;
            }
        return n;
    };
    int textTop = 2 * (h1 - (client.y + client.cy)), textLeft = 2 * (client.x + 12);
    EXPECT_GT(mixedBlocks(textTop, textTop + 2 * 22, textLeft, textLeft + 2 * 200), 200);
    // The library's bitmap stretched to 14 x 14 pels (28 x 28 of the display) is sampled at the
    // display's resolution.
    HPS hps = WinGetPS(client_);
    HBITMAP res = GpiLoadBitmap(hps, 0, IDB_QUILLET, 0, 0);
    RECTL at{450, 20, 464, 34};
    WinDrawBitmap(hps, res, nullptr, (PPOINTL)&at, 0, 0, DBM_STRETCH);
    GpiDeleteBitmap(res);
    WinReleasePS(hps);
    std::string drawn = PicturesDir() + "/frame_192dpi_stretched.png";
    ASSERT_TRUE(WinWriteWindowPNG(frame_, drawn.c_str()));
    large = PngPels(drawn, w2, h2);
    int bmTop = 2 * (h1 - (client.y + 34)), bmLeft = 2 * (client.x + 450);
    EXPECT_GT(mixedBlocks(bmTop, bmTop + 2 * 14, bmLeft, bmLeft + 2 * 14), 10);
}

}  // namespace

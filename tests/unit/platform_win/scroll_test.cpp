// Scrolling a window moves its pixels and repaints only the strip the move uncovers: the result
// is the same picture as a full repaint of the scrolled content.
#include <gtest/gtest.h>
#include <pm/gpi.h>
#include <pm/win.h>

#include "../../../platform/gpi/gpiint.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

LONG g_offset = 0;   // content scrolled by this many pixels
RECTL g_lastPaint;
int g_paints = 0;

// Horizontal bands of colour that depend on the content position, so that any pixel out of
// place shows.
MRESULT BandsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        RECTL update;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
        g_lastPaint = update;
        ++g_paints;
        GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
        RECTL rect;
        WinQueryWindowRect(hwnd, &rect);
        for (LONG y = rect.yBottom; y < rect.yTop; ++y) {
            LONG content = y - g_offset;
            LONG band = ((content % 24) + 24) % 24;
            RECTL line{rect.xLeft, y, rect.xRight, y + 1};
            WinFillRect(hps, &line, (band * 0x0A0B0C) & 0xFFFFFF);
        }
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::string Bytes(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ScrollWindow, MovedPixelsAndTheRepaintedStripMakeTheWholePicture) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "Bands", BandsProc, CS_SIZEREDRAW, 0);
    ULONG flags = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Bands", "Scroll", 0, 0, 0, &client);
    WinSetWindowPos(frame, HWND_TOP, 10, 10, 200, 150, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinUpdateWindow(frame);
    auto dir = std::filesystem::temp_directory_path() / ("quillet-scroll-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    for (LONG dy : {10L, -7L}) {
        g_offset += dy;
        g_paints = 0;
        RECTL uncovered;
        EXPECT_EQ(WinScrollWindow(client, 0, dy, nullptr, nullptr, 0, &uncovered, SW_INVALIDATERGN), RGN_RECT);
        WinUpdateWindow(client);
        EXPECT_EQ(g_paints, 1);
        EXPECT_EQ(g_lastPaint.yTop - g_lastPaint.yBottom, dy > 0 ? dy : -dy); // only the strip
        EXPECT_EQ(uncovered.yTop - uncovered.yBottom, dy > 0 ? dy : -dy);
        ASSERT_TRUE(WinWriteWindowPNG(client, (dir / "scrolled.png").c_str()));
        WinInvalidateRect(client, nullptr, TRUE);
        WinUpdateWindow(client);
        ASSERT_TRUE(WinWriteWindowPNG(client, (dir / "full.png").c_str()));
        EXPECT_EQ(Bytes(dir / "scrolled.png"), Bytes(dir / "full.png")) << "dy " << dy;
    }
    EXPECT_EQ(WinScrollWindow(0xdead, 0, 5, nullptr, nullptr, 0, nullptr, SW_INVALIDATERGN), RGN_ERROR);
    std::filesystem::remove_all(dir);
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

} // namespace

namespace {

// Up to 191 dpi point sizes turn into more pels; from 192 dpi on every pel is a block of pels of
// the display (two by two at 192) and point sizes take what remains of the resolution. Either way
// text on the display is the taller the higher the resolution.
TEST(DesktopResolution, FontsGrowWithTheDotsPerInch) {
    struct Case {
        LONG dpi, scale, fontRes;
    } cases[] = {{96, 1, 96}, {120, 1, 120}, {144, 1, 144}, {191, 1, 191}, {192, 2, 96}, {240, 2, 120}, {288, 3, 96}};
    auto heightAt = [](LONG dpi, LONG &fontRes) {
        EXPECT_TRUE(WinSetDesktopResolution(dpi));
        HPS hps = WinGetPS(HWND_DESKTOP);
        FONTMETRICS fm{};
        GpiQueryFontMetrics(hps, sizeof fm, &fm);
        DevQueryCaps(GpiQueryDevice(hps), CAPS_VERTICAL_FONT_RES, 1, &fontRes);
        WinReleasePS(hps);
        return fm.lMaxBaselineExt;
    };
    LONG res = 0;
    const LONG normal = heightAt(96, res);
    for (const Case &c : cases) {
        LONG pels = heightAt(c.dpi, res);
        EXPECT_EQ(res, c.fontRes) << c.dpi;
        EXPECT_EQ(pmgpi::DisplayScale(), c.scale) << c.dpi;
        // On the display: pels times the scale, about dpi / 96 times the text at 96 dpi.
        double onDisplay = double(pels * c.scale), want = double(normal) * c.dpi / 96;
        EXPECT_GT(onDisplay, want * 0.85) << c.dpi;
        EXPECT_LT(onDisplay, want * 1.15) << c.dpi;
    }
    EXPECT_FALSE(WinSetDesktopResolution(7));
    heightAt(96, res);
}

} // namespace

// Benchmark: painting 1,000 lines of text through GPI, into a window's presentation space (the
// window system's contract on an ARGB surface, as WinBeginPaint gives it) and into a memory PS,
// with GpiCharStringAt and with WinDrawText; and lines that need shaping (Hebrew and Arabic
// words, an emoji with a skin tone) in UTF-8.
#include <pm/gpi.h>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstring>

#include "../platform/gpi/gpiint.h"

namespace {

const int kLines = 1000;

const char kPlainLine[] = "%4d  Re: Quillet/2 article subject line with some words in it";
const char kShapedLine[] = "%4d  Re: \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d and "
                           "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85 "
                           "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd in a subject line";

void PaintLines(HPS hps, LONG height, bool drawText, const char *format = kPlainLine) {
    char line[160];
    FONTMETRICS fm;
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    LONG step = fm.lMaxBaselineExt;
    for (int i = 0; i < kLines; i++) {
        int n = snprintf(line, sizeof line, format, i);
        LONG y = height - step - (i * step) % (height - step);
        if (drawText) {
            RECTL r{4, y - fm.lMaxDescender, 636, y + fm.lMaxAscender};
            WinDrawText(hps, n, line, &r, CLR_BLACK, CLR_WHITE, DT_LEFT | DT_VCENTER);
        } else {
            POINTL at{4, y};
            GpiCharStringAt(hps, &at, n, line);
        }
    }
}

// Lines painted into a window's PS; format: the line (the process code page is UTF-8).
void PaintIntoWindowPS(benchmark::State &state, bool drawText, const char *format) {
    const LONG w = 640, h = 480;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    for (auto _ : state) {
        pmgpi::PSTarget t{s, h, {0, 0}, {0, 0, w, h}, 0};
        HPS hps = pmgpi::CreateWindowPS(t);
        pmgpi::SetPSFont(hps, "8.Helv");
        RECTL all{0, 0, w, h};
        WinFillRect(hps, &all, CLR_WHITE);
        PaintLines(hps, h, drawText, format);
        pmgpi::DestroyPS(hps);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    cairo_surface_destroy(s);
}

void BM_TextLinesWindowPS(benchmark::State &state) { PaintIntoWindowPS(state, state.range(0) != 0, kPlainLine); }
BENCHMARK(BM_TextLinesWindowPS)->Arg(0)->Arg(1)->ArgName("WinDrawText")->Unit(benchmark::kMillisecond);

void BM_ShapedTextLinesWindowPS(benchmark::State &state) { PaintIntoWindowPS(state, true, kShapedLine); }
BENCHMARK(BM_ShapedTextLinesWindowPS)->Unit(benchmark::kMillisecond);

void BM_TextLinesMemoryPS(benchmark::State &state) {
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{640, 480};
    HPS hps = GpiCreatePS(0, hdc, &sz, PU_PELS | GPIA_ASSOC);
    BITMAPINFOHEADER2 bh{};
    bh.cbFix = 16;
    bh.cx = 640;
    bh.cy = 480;
    bh.cPlanes = 1;
    bh.cBitCount = 24;
    HBITMAP hbm = GpiCreateBitmap(hps, &bh, 0, nullptr, nullptr);
    GpiSetBitmap(hps, hbm);
    pmgpi::SetPSFont(hps, "10.Helv");
    for (auto _ : state) {
        GpiErase(hps);
        PaintLines(hps, 480, false);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    GpiSetBitmap(hps, 0);
    GpiDeleteBitmap(hbm);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
}
BENCHMARK(BM_TextLinesMemoryPS)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Cost of painting 1,000 lines of text into a window: a client whose WM_PAINT draws every line
// (GpiCharStringAt, or WinDrawText per line) is invalidated and updated; the window is tall
// enough that no line is clipped away. A third case draws the same 1,000 lines into a window of
// ordinary size, where most of them fall outside and are clipped.
#include <benchmark/benchmark.h>
#include <pm/gpi.h>
#include <pm/win.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLines = 1000;
constexpr int kLineHeight = 16;
int g_mode = 0;  // 0: GpiCharStringAt, 1: WinDrawText

char g_text[kLines][96];

MRESULT PaintProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, CLR_WHITE);
    GpiSetColor(hps, CLR_BLACK);
    for (int i = 0; i < kLines; ++i) {
        LONG y = r.yTop - (i + 1) * kLineHeight;
        if (g_mode == 0) {
            POINTL p{4, y + 4};
            GpiCharStringAt(hps, &p, (LONG)std::strlen(g_text[i]), g_text[i]);
        } else {
            RECTL line{4, y, r.xRight - 4, y + kLineHeight};
            WinDrawText(hps, -1, g_text[i], &line, CLR_BLACK, 0, DT_LEFT | DT_VCENTER);
        }
    }
    WinEndPaint(hps);
    return nullptr;
}

struct Setup {
    HAB hab;
    HMQ hmq;
    Setup() {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "BenchPaint", PaintProc, 0, 0);
        for (int i = 0; i < kLines; ++i)
            std::snprintf(g_text[i], sizeof g_text[i], "%4d  Re: Header line of ordinary length  \x82t\x82 news  <%d@example.org>",
                          i + 1, 1000 + i);
    }
};
Setup &S() {
    static Setup s;
    return s;
}

void Run(benchmark::State &state, int mode, LONG cy) {
    S();
    g_mode = mode;
    HWND hwnd = WinCreateWindow(HWND_DESKTOP, "BenchPaint", "", WS_VISIBLE, 0, 0, 800, cy, 0, HWND_TOP, 1, nullptr,
                                nullptr);
    WinUpdateWindow(hwnd);
    for (auto _ : state) {
        WinInvalidateRect(hwnd, nullptr, FALSE);
        WinUpdateWindow(hwnd);
    }
    state.counters["lines/s"] = benchmark::Counter((double)kLines * state.iterations(), benchmark::Counter::kIsRate);
    WinDestroyWindow(hwnd);
}

void BM_Paint1000LinesCharStringAt(benchmark::State &state) { Run(state, 0, kLines * kLineHeight + 8); }
BENCHMARK(BM_Paint1000LinesCharStringAt)->Unit(benchmark::kMillisecond);

void BM_Paint1000LinesDrawText(benchmark::State &state) { Run(state, 1, kLines * kLineHeight + 8); }
BENCHMARK(BM_Paint1000LinesDrawText)->Unit(benchmark::kMillisecond);

void BM_Paint1000LinesMostlyClipped(benchmark::State &state) { Run(state, 0, 600); }
BENCHMARK(BM_Paint1000LinesMostlyClipped)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The desktop's colour palettes: two small windows of colour swatches that WinQueryObject and
// WinOpenObject know by their object ids. A swatch dragged with button 1 and released over any
// window of the process sets that window's background colour, or its foreground colour when Ctrl
// is held at the drop, as the desktop does for every window.
#include <pm/gpi.h>
#include <pm/win.h>

#include <cstring>
#include <initializer_list>

#include "../win/winint.h"

namespace {

constexpr HOBJECT kSolid = 1, kMixed = 2;
constexpr LONG kSwatch = 24, kGap = 4;

struct Palette {
    const char *id;
    const char *title;
    int columns, rows;
    ULONG colours[48];
    HWND frame, client;
};

Palette g_palettes[2] = {
    {"<WP_LORESCLRPAL>", "Solid Color Palette", 4, 4,
     {0xFFFFFF, 0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x808080, 0x000080, 0x800000,
      0x800080, 0x008000, 0x008080, 0x808000, 0xC0C0C0},
     0, 0},
    {"<WP_HIRESCLRPAL>", "Mixed Color Palette", 8, 6, {}, 0, 0},
};

void BuildMixed() {
    Palette &p = g_palettes[1];
    if (p.colours[47]) return;
    // Eight hues in six lightness steps, from pale to deep.
    static const ULONG hues[8] = {0xFF0000, 0xFF8000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0x8000FF, 0x808080};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            ULONG h = hues[c], out = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                LONG v = (LONG)((h >> shift) & 0xFF);
                LONG level = r < 3 ? v + (255 - v) * (3 - r) / 4 : v * (8 - r) / 5;
                out |= (ULONG)(level & 0xFF) << shift;
            }
            p.colours[r * 8 + c] = out;
        }
}

Palette *PaletteOf(HOBJECT h) { return h == kSolid ? &g_palettes[0] : h == kMixed ? &g_palettes[1] : nullptr; }

Palette *PaletteOfClient(HWND client) {
    for (Palette &p : g_palettes)
        if (p.client == client) return &p;
    return nullptr;
}

// The swatch under a client point, -1 when none. Rows count from the top.
int SwatchAt(const Palette &p, HWND client, LONG x, LONG y) {
    RECTL rc;
    WinQueryWindowRect(client, &rc);
    LONG col = (x - kGap) / (kSwatch + kGap), rowFromTop = (rc.yTop - kGap - y) / (kSwatch + kGap);
    if (x < kGap || y > rc.yTop - kGap || col >= p.columns || rowFromTop >= p.rows) return -1;
    return (int)(rowFromTop * p.columns + col);
}

ULONG g_dragColour = 0;
bool g_dragging = false;

MRESULT PaletteProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Palette *p = PaletteOfClient(hwnd);
    switch (msg) {
    case WM_PAINT: {
        RECTL rc;
        HPS hps = WinBeginPaint(hwnd, 0, &rc);
        WinQueryWindowRect(hwnd, &rc);
        WinFillRect(hps, &rc, SYSCLR_DIALOGBACKGROUND);
        if (p) {
            GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
            for (int i = 0; i < p->columns * p->rows; ++i) {
                LONG x = kGap + (i % p->columns) * (kSwatch + kGap);
                LONG top = rc.yTop - kGap - (i / p->columns) * (kSwatch + kGap);
                RECTL sw{x, top - kSwatch, x + kSwatch, top};
                WinFillRect(hps, &sw, (LONG)p->colours[i]);
                WinDrawBorder(hps, &sw, 1, 1, 0, 0, DB_STANDARD);
            }
        }
        WinEndPaint(hps);
        return 0;
    }
    case WM_BUTTON1DOWN:
        if (p) {
            int i = SwatchAt(*p, hwnd, (SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1));
            if (i >= 0) {
                g_dragColour = p->colours[i];
                g_dragging = true;
                WinSetCapture(HWND_DESKTOP, hwnd);
            }
        }
        return (MRESULT)1;
    case WM_BUTTON1UP:
        if (g_dragging) {
            g_dragging = false;
            WinSetCapture(HWND_DESKTOP, NULLHANDLE);
            POINTL pt{(SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1)};
            WinMapWindowPoints(hwnd, HWND_DESKTOP, &pt, 1);
            HWND target = WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE);
            if (target && target != hwnd) {
                ULONG id = (SHORT2FROMMP(mp2) & KC_CTRL) ? PP_FOREGROUNDCOLOR : PP_BACKGROUNDCOLOR;
                ULONG rgb = g_dragColour;
                WinSetPresParam(target, id, sizeof rgb, &rgb);
                WinInvalidateRect(target, nullptr, TRUE);
            }
        }
        return (MRESULT)1;
    case WM_CLOSE:
        if (p) {
            HWND frame = p->frame;
            p->frame = p->client = 0;
            WinDestroyWindow(frame);
        }
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

extern "C" HOBJECT WinQueryObject(PCSZ id) {
    for (HOBJECT h : {kSolid, kMixed})
        if (id && !std::strcmp(id, PaletteOf(h)->id)) return h;
    pmwin::SetLastError(PMERR_OBJECT_NOT_FOUND);
    return 0;
}

extern "C" BOOL WinOpenObject(HOBJECT h, ULONG, BOOL) {
    Palette *p = PaletteOf(h);
    if (!p) {
        pmwin::SetLastError(PMERR_OBJECT_NOT_FOUND);
        return FALSE;
    }
    BuildMixed();
    if (p->frame && WinIsWindow(0, p->frame)) {
        WinSetWindowPos(p->frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
        return TRUE;
    }
    static bool registered = false;
    if (!registered) registered = WinRegisterClass(0, "QuilletColorPalette", PaletteProc, CS_SIZEREDRAW, 0);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "QuilletColorPalette", p->title, 0, NULLHANDLE, 0, &client);
    if (!frame) return FALSE;
    p->frame = frame;
    p->client = client;
    // Wide enough for the title, the swatches from the left.
    LONG width = kGap + p->columns * (kSwatch + kGap);
    RECTL rc{0, 0, width < 190 ? 190 : width, kGap + p->rows * (kSwatch + kGap)};
    WinCalcFrameRect(frame, &rc, FALSE);
    WinSetWindowPos(frame, HWND_TOP, 40, 40, rc.xRight - rc.xLeft, rc.yTop - rc.yBottom,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE);
    return TRUE;
}

extern "C" HWND PmQueryPaletteWindow(HOBJECT h) {
    Palette *p = PaletteOf(h);
    return p && p->frame && WinIsWindow(0, p->frame) ? p->frame : NULLHANDLE;
}

extern "C" ULONG PmPaletteColorAt(HOBJECT h, LONG x, LONG y) {
    Palette *p = PaletteOf(h);
    if (!p || !p->client) return 0xFFFFFFFF;
    int i = SwatchAt(*p, p->client, x, y);
    return i < 0 ? 0xFFFFFFFF : p->colours[i];
}

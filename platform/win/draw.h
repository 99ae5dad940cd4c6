// The few drawing helpers the window system's own windows (frames, frame controls, dialogs and
// the basic controls) use, on top of GPI's window drawing calls.
#ifndef PLATFORM_WIN_DRAW_H
#define PLATFORM_WIN_DRAW_H

#include <pm/gpi.h>
#include <pm/win.h>

#include <cstring>


namespace pmdraw {

// The sunken border an entry field with ES_MARGIN draws above and below its text (pels). A
// dialog places such a field so that its text, not its border, is where the template says.
constexpr LONG kEntryMarginCy = 2;

inline void Fill(HPS hps, RECTL r, LONG clr) {
    WinFillRect(hps, &r, clr);
}

// Text in a rectangle with DT_ flags; returns the number of characters drawn.
inline LONG Text(HPS hps, RECTL r, const char *s, LONG fg, LONG bg, ULONG fl) {
    if (!s) return 0;
    return WinDrawText(hps, (LONG)std::strlen(s), s, &r, fg, bg, fl);
}

// Width and height of a text in the PS's font (a fixed estimate without a PS).
inline void Extent(HPS hps, const char *s, LONG &cx, LONG &cy) {
    LONG n = s ? (LONG)std::strlen(s) : 0;
    if (hps) {
        RECTL r{0, 0, 10000, 1000};
        WinDrawText(hps, n, s ? s : "", &r, 0, 0, DT_QUERYEXTENT | DT_LEFT | DT_BOTTOM);
        cx = r.xRight - r.xLeft;
        cy = r.yTop - r.yBottom;
        return;
    }
    cx = n * 6;
    cy = 14;
}

inline void Line(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1, LONG clr) {
    GpiSetColor(hps, clr);
    POINTL a{x0, y0}, b{x1, y1};
    GpiMove(hps, &a);
    GpiLine(hps, &b);
}

// A 3-D edge: light on top and left, dark on bottom and right (inclusive pixel rectangle).
inline void Edge(HPS hps, RECTL r, LONG light, LONG dark) {
    Line(hps, r.xLeft, r.yBottom, r.xLeft, r.yTop - 1, light);
    Line(hps, r.xLeft, r.yTop - 1, r.xRight - 1, r.yTop - 1, light);
    Line(hps, r.xRight - 1, r.yTop - 1, r.xRight - 1, r.yBottom, dark);
    Line(hps, r.xRight - 1, r.yBottom, r.xLeft, r.yBottom, dark);
}

inline void Frame(HPS hps, RECTL r, LONG clr) { Edge(hps, r, clr, clr); }

}  // namespace pmdraw

#endif

// Helpers every standard control uses: owner notification, texts, colours and fonts from
// presentation parameters, the plain 3-D strokes of the PM look, and clipboard text.
#include <cstdlib>
#include <cstring>

#include <pm/kernel.h>

#include "../gpi/gpiint.h"
#include "ctlint.h"

namespace pmctl {

// Sends rather than posts, so the owner has handled the notification before this returns, and the
// owner's answer comes back as the result. A control without an owner gets a null result and
// nothing is sent.
MRESULT Notify(HWND hwnd, USHORT code, MPARAM mp2) {
    HWND owner = WinQueryWindow(hwnd, QW_OWNER);
    if (!owner) return nullptr;
    return WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(IdOf(hwnd), code), mp2);
}

std::string TextOf(HWND hwnd) {
    LONG n = WinQueryWindowTextLength(hwnd);
    // One byte more than the reported length, because the query also writes a terminator. The
    // later resize to strlen drops it, and also covers a text that came back shorter than the
    // length announced.
    std::string s((size_t)n + 1, '\0');
    WinQueryWindowText(hwnd, n + 1, s.data());
    s.resize(std::strlen(s.c_str()));
    return s;
}

namespace {

// RGB of PM's sixteen standard colour indices.
LONG StandardColor(LONG idx) {
    // Indexed directly by the colour number: 0 is white, 2 is red (0xFF0000), 7 is black. The
    // result -1 for an unknown index cannot be mistaken for a colour, since every RGB value here
    // is zero or more.
    static const LONG rgb[16] = {0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
                                 0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xCCCCCC};
    if (idx == CLR_WHITE) return 0xFFFFFF;
    if (idx == CLR_BLACK) return 0x000000;
    if (idx >= 0 && idx < 16) return rgb[idx];
    return -1;
}

}  // namespace

LONG PresColor(HWND hwnd, ULONG ppRgb, ULONG ppIndex, LONG sysclr) {
    LONG v = 0;
    ULONG found = 0;
    // One query asks for both forms of the colour, and found tells which one v holds. A parameter
    // of another size is ignored and the system colour is used.
    if (WinQueryPresParam(hwnd, ppRgb, ppIndex, &found, sizeof v, &v, 0) == sizeof v) {
        if (found == ppRgb) return v & 0xFFFFFF;
        // System colour indices are negative and pass through unchanged; only the remaining values
        // are looked up in the table.
        if (v < 0 && v >= SYSCLR_SHADOWHILITEBGND) return v;
        LONG rgb = StandardColor(v);
        if (rgb >= 0) return rgb;
    }
    return sysclr;
}

void PreparePS(HWND hwnd, HPS hps) {
    if (!hps) return;
    // Must precede any drawing with these helpers, because they pass RGB values that a PS in index
    // mode would read as colour indices.
    GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr);
    char font[64] = {0};
    ULONG found = 0;
    // The query may fill at most 63 of the 64 zeroed bytes, so the name stays terminated. Without
    // a font parameter the PS keeps the font it has.
    if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof font - 1, font, 0) > 0) pmgpi::SetPSFont(hps, font);
}

HPS BeginPaint(HWND hwnd, RECTL &r) {
    // The result can be null; r is filled even then. The caller tests the handle and ends the
    // painting with WinEndPaint.
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    WinQueryWindowRect(hwnd, &r);
    PreparePS(hwnd, hps);
    return hps;
}

void Fill(HPS hps, const RECTL &r, LONG clr) {
    // Empty and inverted rectangles draw nothing, so callers can inset a very small control
    // without checking its size first.
    if (r.xRight <= r.xLeft || r.yTop <= r.yBottom) return;
    WinFillRect(hps, &r, clr);
}

void HLine(HPS hps, LONG x0, LONG x1, LONG y, LONG clr) {
    if (x1 < x0) return;
    // The added 1 turns the inclusive end into PM's exclusive right side: x0 = 2 and x1 = 5 give a
    // rectangle from 2 to 6, four pixels wide.
    Fill(hps, RECTL{x0, y, x1 + 1, y + 1}, clr);
}

void VLine(HPS hps, LONG x, LONG y0, LONG y1, LONG clr) {
    if (y1 < y0) return;
    Fill(hps, RECTL{x, y0, x + 1, y1 + 1}, clr);
}

void Frame(HPS hps, const RECTL &r, LONG clr) {
    HLine(hps, r.xLeft, r.xRight - 1, r.yTop - 1, clr);
    HLine(hps, r.xLeft, r.xRight - 1, r.yBottom, clr);
    VLine(hps, r.xLeft, r.yBottom, r.yTop - 1, clr);
    VLine(hps, r.xRight - 1, r.yBottom, r.yTop - 1, clr);
}

void Edge(HPS hps, const RECTL &r, bool raised) {
    LONG tl = raised ? SYSCLR_BUTTONLIGHT : SYSCLR_BUTTONDARK;
    LONG br = raised ? SYSCLR_BUTTONDARK : SYSCLR_BUTTONLIGHT;
    // The two strokes in tl own the top-left, top-right and bottom-left corners. The br strokes
    // therefore start one pixel in and stop one pixel lower: in a 10 by 10 rectangle at the origin
    // the bottom runs from x 1 to 9 and the right side from y 0 to 8.
    HLine(hps, r.xLeft, r.xRight - 1, r.yTop - 1, tl);
    VLine(hps, r.xLeft, r.yBottom, r.yTop - 1, tl);
    HLine(hps, r.xLeft + 1, r.xRight - 1, r.yBottom, br);
    VLine(hps, r.xRight - 1, r.yBottom, r.yTop - 2, br);
}

void Well(HPS hps, const RECTL &r) {
    Edge(hps, r, false);
    // The second ring lies directly inside the first and shares its corners in the same way, so
    // content has to be inset by two pixels to stay clear of the well.
    RECTL in = Inset(r, 1);
    HLine(hps, in.xLeft, in.xRight - 1, in.yTop - 1, 0x404040);
    VLine(hps, in.xLeft, in.yBottom, in.yTop - 1, 0x404040);
    HLine(hps, in.xLeft + 1, in.xRight - 1, in.yBottom, SYSCLR_BUTTONMIDDLE);
    VLine(hps, in.xRight - 1, in.yBottom, in.yTop - 2, SYSCLR_BUTTONMIDDLE);
}

void ButtonFace(HPS hps, const RECTL &r, bool pressed, LONG face) {
    // The face comes first, since it covers the whole rectangle and would wipe out the bevel.
    Fill(hps, r, face);
    if (pressed) {
        Edge(hps, r, false);
        Edge(hps, Inset(r, 1), false);
    } else {
        Edge(hps, r, true);
        // Only the dark sides get a second pixel when raised; the light sides stay one pixel
        // thick. A pressed button has both rings sunken all round.
        RECTL in = Inset(r, 1);
        HLine(hps, in.xLeft + 1, in.xRight - 1, in.yBottom, SYSCLR_BUTTONDARK);
        VLine(hps, in.xRight - 1, in.yBottom, in.yTop - 2, SYSCLR_BUTTONDARK);
    }
}

void FocusRect(HPS hps, const RECTL &r) {
    // Paints every second pixel, so a side 5 wide gets dots at offsets 0, 2 and 4. The dots are
    // plain black, so drawing them again does not remove them; the control has to repaint what
    // lies below.
    for (LONG x = r.xLeft; x < r.xRight; x += 2) {
        Fill(hps, RECTL{x, r.yTop - 1, x + 1, r.yTop}, 0x000000);
        Fill(hps, RECTL{x, r.yBottom, x + 1, r.yBottom + 1}, 0x000000);
    }
    for (LONG y = r.yBottom; y < r.yTop; y += 2) {
        Fill(hps, RECTL{r.xLeft, y, r.xLeft + 1, y + 1}, 0x000000);
        Fill(hps, RECTL{r.xRight - 1, y, r.xRight, y + 1}, 0x000000);
    }
}

LONG Text(HPS hps, const RECTL &r, const std::string &s, LONG fg, ULONG fl) {
    if (s.empty()) return 0;
    // WinDrawText takes a writable rectangle, so it works on a copy. DT_ERASERECT is masked out
    // because the callers have already painted the background.
    RECTL rr = r;
    return WinDrawText(hps, (LONG)s.size(), s.data(), &rr, fg, 0, fl & ~DT_ERASERECT);
}

void TextExtent(HPS hps, const std::string &s, LONG &cx, LONG &cy, ULONG fl) {
    if (!hps) {
        // Without a PS there is no font to measure, so the size is estimated at 6 pixels a byte
        // and 14 high.
        cx = (LONG)s.size() * 6;
        cy = 14;
        return;
    }
    RECTL r{0, 0, 0x7fff, 0x7fff};
    // An empty text is measured as one blank, which gives a real line height; its width is then
    // reported as 0. DT_QUERYEXTENT only computes the rectangle and draws nothing.
    WinDrawText(hps, s.empty() ? 1 : (LONG)s.size(), s.empty() ? " " : s.data(), &r, 0, 0,
                DT_QUERYEXTENT | DT_LEFT | DT_BOTTOM | (fl & DT_MNEMONIC));
    cx = s.empty() ? 0 : r.xRight - r.xLeft;
    cy = r.yTop - r.yBottom;
}

LONG LineHeight(HWND hwnd) {
    HPS hps = WinGetPS(hwnd);
    if (!hps) return 14;
    // The window's font must be selected before its metrics are read, or the height would be that
    // of the default font. 14 remains the answer when no metrics can be had.
    PreparePS(hwnd, hps);
    FONTMETRICS fm;
    LONG h = 14;
    if (GpiQueryFontMetrics(hps, sizeof fm, &fm) && fm.lMaxBaselineExt > 0) h = fm.lMaxBaselineExt;
    WinReleasePS(hps);
    return h;
}

void DrawArrow(HPS hps, const RECTL &r, Arrow dir, LONG clr) {
    LONG w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
    // Grows with the shorter side but never falls below two rows. In a 16 by 16 rectangle size is
    // 5 and the centre is (8, 8): an up arrow has its one-pixel tip at y 10 and its nine-pixel
    // base at y 6, since y grows upwards.
    LONG size = std::max<LONG>(2, std::min(w, h) / 4 + 1);
    LONG cx = r.xLeft + w / 2, cy = r.yBottom + h / 2;
    for (LONG i = 0; i < size; ++i) {
        switch (dir) {
        case Arrow::Up: HLine(hps, cx - i, cx + i, cy + size / 2 - i, clr); break;
        case Arrow::Down: HLine(hps, cx - i, cx + i, cy - size / 2 + i, clr); break;
        case Arrow::Left: VLine(hps, cx - size / 2 + i, cy - i, cy + i, clr); break;
        case Arrow::Right: VLine(hps, cx + size / 2 - i, cy - i, cy + i, clr); break;
        }
    }
}

void CheckMark(HPS hps, const RECTL &r, LONG clr) {
    LONG x = (r.xLeft + r.xRight) / 2 - 4, y = (r.yBottom + r.yTop) / 2 - 3;
    // The short stroke falls over three columns and the long one rises over the next six, each
    // column two pixels high. The mark is 9 by 8 pixels whatever the size of r.
    for (LONG i = 0; i < 3; ++i) Fill(hps, RECTL{x + i, y + 2 - i, x + i + 1, y + 2 - i + 2}, clr);
    for (LONG i = 0; i < 6; ++i) Fill(hps, RECTL{x + 3 + i, y + 1 + i, x + 4 + i, y + 3 + i}, clr);
}

ULONG ResourceIdFromText(const std::string &text) {
    if (text.size() < 2 || text[0] != '#') return 0;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str() + 1, &end, 10);
    // The digits must run to the end of the text and give 1 to 65535: "#123" yields 123, while
    // "#12a", "#0" and "#70000" yield 0.
    if (!end || *end || v == 0 || v > 0xffff) return 0;
    return (ULONG)v;
}

bool ClipboardSetText(HWND hwnd, const std::string &text) {
    HAB hab = WinQueryAnchorBlock(hwnd);
    if (!WinOpenClipbrd(hab)) return false;
    PVOID mem = nullptr;
    bool ok = false;
    if (DosAllocMem(&mem, (ULONG)text.size() + 1, PAG_COMMIT | PAG_READ | PAG_WRITE) == NO_ERROR && mem) {
        std::memcpy(mem, text.c_str(), text.size() + 1);
        // The old contents are dropped only once the new block exists, so a failed allocation
        // leaves the clipboard as it was.
        WinEmptyClipbrd(hab);
        ok = WinSetClipbrdData(hab, (ULONG_PTR)mem, CF_TEXT, CFI_POINTER) != 0;
        // After a successful set the block belongs to the clipboard and must not be freed here;
        // only a refused block is still ours.
        if (!ok) DosFreeMem(mem);
    }
    WinCloseClipbrd(hab);
    return ok;
}

bool ClipboardGetText(HWND hwnd, std::string &text) {
    HAB hab = WinQueryAnchorBlock(hwnd);
    if (!WinOpenClipbrd(hab)) return false;
    ULONG_PTR p = WinQueryClipbrdData(hab, CF_TEXT);
    // The text is copied while the clipboard is open, because the pointer belongs to the clipboard
    // and may not be used after closing. On failure the caller's string is unchanged.
    if (p) text = (const char *)p;
    WinCloseClipbrd(hab);
    return p != 0;
}

}  // namespace pmctl

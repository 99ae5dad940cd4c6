// Painting the viewer: the colour table from the settings, the border, the runs of the lines
// that meet the update rectangle (the selection in its own colours), the caret and its blink.
// Painting starts at the top line and stops below the window, so a page costs the same in a
// short and in a long article.
#include <string.h>

#include "dblock/storebytes.h"
#include "emls/emls.h"
#include "profile/settings.h"

namespace {

// Draws the visible part of the article in one walk over the run table, with a single pen that
// moves along the baseline. PaintEmls loads the colours and fonts and steps through the runs,
// DrawRun cuts a run at the edges of the selection, and DrawEmlsText puts out the bytes between
// the escapes. The cleared rest of a line begins where the pen stops, so drawing must leave it at
// the true end. The caret's place is kept in info->caret, which EmlsBlinkCaret later inverts
// without walking the runs again.
constexpr LONG kUnderscoredFont = 1;
constexpr LONG kItalicFont = 2;
constexpr LONG kDrawChunk = 4096;

// Each item fills two neighbouring entries, text colour first, counted from EMLS_CLR_TEXT: item 8,
// third in the list, lands on EMLS_CLR_TEXT + 4 and + 5. The order of the list therefore has to
// match the numbering of the EMLS_CLR_ constants.
void SetColourTable(HPS hps) {
    static const int items[6] = {0, 7, 8, 9, 10, 11};
    LONG table[12];
    for (int i = 0; i < 6; ++i) {
        table[2 * i] = (LONG)(Globals.editorForeColours[items[i]] & 0xFFFFFF);
        table[2 * i + 1] = (LONG)(Globals.editorBackColours[items[i]] & 0xFFFFFF);
    }
    GpiCreateLogColorTable(hps, 0, LCOLF_CONSECRGB, EMLS_CLR_TEXT, 12, table);
}

void MakeFont(HPS hps, const EmlsInfo *info, LONG lcid, USHORT selection) {
    FATTRS fat{};
    fat.usRecordLength = sizeof fat;
    fat.fsSelection = selection;
    CopyText(fat.szFacename, sizeof fat.szFacename, info->metrics.szFacename);
    fat.lAveCharWidth = info->metrics.lAveCharWidth;
    fat.lMaxBaselineExt = info->lineHeight;
    fat.usCodePage = 850;
    // Scalable, at the size of the presentation font: the runs' widths come from its table.
    fat.fsFontUse = FATTR_FONTUSE_NOMIX | FATTR_FONTUSE_OUTLINE;
    GpiCreateLogFont(hps, nullptr, lcid, &fat);
}

// An empty or reversed rectangle is left out, so callers may pass a pen that already stands beyond
// the right edge. The colour is an index into the table of SetColourTable, which must be loaded
// first.
void Fill(HPS hps, LONG l, LONG b, LONG r, LONG t) {
    if (r <= l || t <= b) return;
    RECTL rc{l, b, r, t};
    WinFillRect(hps, &rc, EMLS_CLR_TEXTBG);
}

LONG WidthOf(const EmlsInfo *info, ULONG from, ULONG to) {
    LONG w = 0;
    for (ULONG i = from; i < to && i < info->textLength;) {
        unsigned char c = (unsigned char)info->text[i];
        if (c == 0) {
            i += EMLS_ESCAPE_SIZE;
            continue;
        }
        LONG size = 1, cw = EmlsCharAdvance(info, i, &size);
        if (c != '\r' && c != '\n') w += cw;
        i += (ULONG)size;
    }
    return w;
}

// Drawn with XOR, so a second call at the same point restores the pixels; painting and blinking
// must therefore use the same point and height.
void DrawCaretLine(HPS hps, POINTL top, LONG lineHeight) {
    GpiSetMix(hps, FM_XOR);
    GpiSetColor(hps, CLR_WHITE);
    GpiMove(hps, &top);
    POINTL bottom{top.x, top.y - (lineHeight - 1) + 1};
    GpiLine(hps, &bottom);
    GpiSetMix(hps, FM_OVERPAINT);
}

void DrawRun(HWND, HPS hps, EmlsInfo *info, const EmlsRun &run, POINTL *pen) {
    LONG lcid = (run.style & EMLS_STYLE_UNDERSCORE) ? kUnderscoredFont : (run.style & EMLS_STYLE_ITALIC) ? kItalicFont
                                                                                                          : LCID_DEFAULT;
    GpiSetCharSet(hps, lcid);
    LONG startX = pen->x;
    if (run.length > 0) {
        ULONG off = run.offset, end = run.offset + (ULONG)run.length;
        LONG lo = -1, hi = -1;
        // Both ends of the selection are offsets of characters that belong to it, in either order,
        // and equal ends mean none. EmlsCharEnd moves the upper one to the last byte of its
        // character.
        if (info->selAnchor >= 0 && info->selEnd >= 0 && info->selAnchor != info->selEnd) {
            lo = info->selAnchor < info->selEnd ? info->selAnchor : info->selEnd;
            hi = EmlsCharEnd(info, info->selAnchor < info->selEnd ? info->selEnd : info->selAnchor);
        }
        auto part = [&](ULONG from, ULONG to, bool selected) {
            if (to <= from) return;
            GpiSetColor(hps, selected ? EMLS_CLR_SEL : run.fore);
            GpiSetBackColor(hps, selected ? EMLS_CLR_SELBG : run.back);
            DrawEmlsText(hps, info, from, (LONG)(to - from), pen);
        };
        if (lo < 0) {
            part(off, end, false);
        } else {
            // From here b is exclusive. A run of bytes 10 to 19 with 12 to 14 selected gives a =
            // 12 and b = 15, hence the parts 10-11, 12-14 and 15-19; for a run wholly outside the
            // selection the clamps leave two parts empty, and part drops them.
            ULONG a = (ULONG)lo, b = (ULONG)hi + 1;
            part(off, a < end ? (a > off ? a : off) : end, false);
            part(a > off ? a : off, b < end ? b : end, true);
            part(b > off ? b : off, end, false);
        }
    } else if (run.kind == 0) {
        pen->x += 1;
    }
    bool holdsCursor = info->cursorOffset >= (LONG)run.offset &&
                       (info->cursorOffset < (LONG)run.offset + run.length ||
                        (run.length == 0 && info->cursorOffset == (LONG)run.offset));
    // Comes after the text because the XOR has to act on the finished pixels; startX is needed
    // since drawing has moved the pen.
    if (holdsCursor && info->focused) {
        POINTL top{startX + WidthOf(info, run.offset, (ULONG)info->cursorOffset),
                   pen->y + info->metrics.lMaxAscender - 1};
        DrawCaretLine(hps, top, info->lineHeight);
        info->caret = top;
    }
}

}  // namespace

void DrawEmlsText(HPS hps, const EmlsInfo *info, ULONG offset, LONG length, POINTL *pen) {
    char chunk[kDrawChunk];
    LONG n = 0, w = 0;
    POINTL at = *pen;
    /* The pen moves by what was really drawn: in UTF-8 the width table holds only estimates for
     * the bytes of a character, and the band after a line's last run is cleared from the pen on. */
    auto flush = [&] {
        POINTL drawnTo{at.x + w, at.y};
        if (n > 0 && GpiCharStringAt(hps, &at, n, chunk) == GPI_OK) GpiQueryCurrentPosition(hps, &drawnTo);
        at.x = drawnTo.x;
        n = 0;
        w = 0;
    };
    ULONG end = offset + (ULONG)length;
    if (end > info->textLength) end = info->textLength;
    for (ULONG i = offset; i < end; ++i) {
        unsigned char c = (unsigned char)info->text[i];
        if (c == 0) {
            i += EMLS_ESCAPE_SIZE - 1;
            continue;
        }
        if (c == '\r' || c == '\n') continue;
        if (n == kDrawChunk) flush();
        chunk[n++] = (char)c;
        w += info->charWidths[c];
    }
    flush();
    pen->x = at.x;
}

void PaintEmls(HWND hwnd, HPS hps, const RECTL *update) {
    EmlsInfo *info = (EmlsInfo *)WinQueryWindowPtr(hwnd, 0);
    if (!info || !hps) return;
    RECTL win;
    WinQueryWindowRect(hwnd, &win);
    RECTL view = win;
    view.xRight -= EmlsScrollBarWidth();
    RECTL text;
    EmlsTextArea(hwnd, &text);
    SetColourTable(hps);
    Fill(hps, view.xLeft, view.yBottom, view.xRight, view.yBottom + 3);
    Fill(hps, view.xLeft, view.yTop - 3, view.xRight, view.yTop);
    Fill(hps, view.xLeft, view.yBottom, view.xLeft + 3, view.yTop);
    Fill(hps, view.xRight - 3, view.yBottom, view.xRight, view.yTop);
    GpiIntersectClipRectangle(hps, &text);
    MakeFont(hps, info, kUnderscoredFont, FATTR_SEL_UNDERSCORE);
    MakeFont(hps, info, kItalicFont, FATTR_SEL_ITALIC);

    const LONG asc = info->metrics.lMaxAscender, desc = info->metrics.lMaxDescender;
    POINTL pen{text.xLeft, text.yTop - asc};
    GpiSetBackMix(hps, BM_OVERPAINT);
    // A negative x means that no caret is on show, and EmlsBlinkCaret then does nothing; DrawRun
    // sets the point when it draws the run with the cursor in a focused window.
    info->caret.x = info->caret.y = -1;
    LONG lastBandBottom = text.yTop;
    for (LONG i = EmlsLineFirstRun(info, info->topLine); i < info->runCount; ++i) {
        const EmlsRun &run = info->runs[i];
        LONG bandBottom = pen.y - desc, bandTop = pen.y + asc;
        if (bandTop >= update->yBottom && bandBottom <= update->yTop) DrawRun(hwnd, hps, info, run, &pen);
        else pen.x += run.width;
        // Kind 0 marks the last run of a line: the rest of the band is cleared and the pen goes
        // back to the left, one line lower (y grows upwards).
        if (run.kind == 0) {
            Fill(hps, pen.x, bandBottom, text.xRight, bandTop);
            lastBandBottom = bandBottom;
            pen.x = text.xLeft;
            pen.y -= info->lineHeight;
            if (pen.y < win.yBottom - info->lineHeight) break;
        }
    }
    // With no lines at all lastBandBottom is still the top of the text area, so the whole area is
    // cleared.
    Fill(hps, text.xLeft, text.yBottom, text.xRight, lastBandBottom);
    // A font that is still selected cannot be deleted, so the default goes in first.
    GpiSetCharSet(hps, LCID_DEFAULT);
    GpiDeleteSetId(hps, kUnderscoredFont);
    GpiDeleteSetId(hps, kItalicFont);
}

void EmlsBlinkCaret(HWND hwnd) {
    EmlsInfo *info = (EmlsInfo *)WinQueryWindowPtr(hwnd, 0);
    if (!info || !info->focused || info->caret.x < 0) return;
    HPS hps = WinGetPS(hwnd);
    if (!hps) return;
    RECTL clip;
    WinQueryWindowRect(hwnd, &clip);
    clip.xLeft += 3;
    clip.yBottom += 3;
    clip.xRight -= 3;
    clip.yTop -= 3;
    GpiIntersectClipRectangle(hps, &clip);
    DrawCaretLine(hps, info->caret, info->lineHeight);
    WinReleasePS(hps);
}

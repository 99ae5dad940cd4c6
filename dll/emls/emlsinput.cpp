// The viewer's cursor, selection, keyboard and mouse, scrolling, search and clipboard. Every
// walk over the text steps over a colour escape as one unit; offsets handed out never point
// inside one.
#include <stdlib.h>
#include <string.h>

#include <pm/kernel.h>
#include <pm/codepage.h>

#include "emls/emls.h"
#include "profile/settings.h"

namespace {

// Input turns key and mouse events into byte offsets in the marked-up text, then moves the cursor,
// the selection and the top line to match. The state is shared in one EmlsInfo per window:
// cursorOffset, cursorLine and cursorRun describe the same place and must be set together, while
// selAnchor and selEnd are inclusive offsets, with -1 for none. Offsets become lines and runs
// through the layout's tables, so a layout must have run before. Presentation Manager's y grows
// upward, so lines further down have smaller y. Changes invalidate parts of the window, and
// painting happens later.
EmlsInfo *Info(HWND hwnd) { return (EmlsInfo *)WinQueryWindowPtr(hwnd, 0); }

LONG WindowHeight(HWND hwnd) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    return r.yTop - r.yBottom;
}

unsigned char At(const EmlsInfo *info, LONG i) { return (unsigned char)info->text[i]; }

// The last byte of the text that is no escape byte and no CR (0 for an empty text).
LONG LastByte(const EmlsInfo *info) {
    // Walks backwards, which works on escapes because their last byte is 0 as well as their first.
    // A text of nothing but escapes and CRs also gives 0.
    LONG i = (LONG)info->textLength - 1;
    while (i >= 0) {
        unsigned char c = At(info, i);
        if (c == 0) i -= EMLS_ESCAPE_SIZE;
        else if (c == '\r') --i;
        else return i;
    }
    return 0;
}

// Offset p moved onto a byte that is no escape (and, skipping CRs, no CR), forward.
LONG SkipForward(const EmlsInfo *info, LONG p) {
    while (p < (LONG)info->textLength) {
        unsigned char c = At(info, p);
        if (c == 0) p += EMLS_ESCAPE_SIZE;
        else if (c == '\r') ++p;
        else break;
    }
    return p;
}

// The bytes of the cluster at p: a character (several bytes in code page 1208, 1 in a single-byte
// page) with the marks, joiners and modifiers drawn with it.
LONG CharSize(const EmlsInfo *info, LONG p) {
    ULONG n = WinQueryClusterSize(0, info->text + p, (ULONG)(info->textLength - (ULONG)p));
    return n ? (LONG)n : 1;
}

// The cursor steps by whole clusters: the next cluster's first byte after the one at p.
LONG NextByte(const EmlsInfo *info, LONG p) {
    // The cluster's size is added before escapes and CRs are passed over, so a colour change
    // between two letters costs no extra cursor step. The result is -1 when nothing but escapes
    // and CRs follows.
    LONG q = SkipForward(info, p + CharSize(info, p));
    return q < (LONG)info->textLength ? q : -1;
}

// The first byte of the cluster before p.
LONG PrevByte(const EmlsInfo *info, LONG p) {
    LONG q = p - 1;
    while (q >= 0) {
        unsigned char c = At(info, q);
        if (c == 0) q -= EMLS_ESCAPE_SIZE;  // the last byte of an escape
        else if (c == '\r') --q;
        else return (LONG)(WinPrevCluster(0, 0, 0, info->text, info->text + q + 1) - info->text);
    }
    return -1;
}

LONG LineOfRun(const EmlsInfo *info, LONG run) {
    LONG lo = 0, hi = info->lineCount - 1, found = 0;
    while (lo <= hi) {
        LONG mid = (lo + hi) / 2;
        if ((LONG)info->lineTable[mid] <= run) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

LONG RunOfOffset(const EmlsInfo *info, LONG line, LONG offset) {
    LONG first = EmlsLineFirstRun(info, line), end = EmlsLineEndRun(info, line);
    for (LONG r = first; r < end; ++r)
        if (offset < (LONG)info->runs[r].offset + info->runs[r].length) return r;
    // An offset past the line's last run counts as part of that run. A line without runs gives its
    // first run index, which can equal runCount, so check it before using it as an index.
    return end > first ? end - 1 : first;
}

// The line's first text byte and its last (its LF when it has one).
LONG LineStart(const EmlsInfo *info, LONG line) {
    LONG r = EmlsLineFirstRun(info, line);
    return r < info->runCount ? SkipForward(info, (LONG)info->runs[r].offset) : 0;
}
LONG LineLast(const EmlsInfo *info, LONG line) {
    LONG r = EmlsLineEndRun(info, line) - 1;
    if (r < 0 || r >= info->runCount) return 0;
    const EmlsRun &run = info->runs[r];
    LONG end = (LONG)run.offset + run.length;
    // The run's end is one past its last byte, so stepping back from it lands on the LF or on the
    // last cluster's first byte.
    LONG p = PrevByte(info, end);
    return p >= 0 ? p : LineStart(info, line);
}

// Uses cursorRun and topLine as they are at the time of the call. To erase an old caret, call it
// before either one changes.
void InvalidateCaretBand(HWND hwnd, EmlsInfo *info) {
    RECTL band;
    if (EmlsCaretRect(hwnd, info->cursorRun, &band)) WinInvalidateRect(hwnd, &band, FALSE);
}

// Puts the cursor on an offset of a known line and brings that line into view.
void PlaceCursor(HWND hwnd, EmlsInfo *info, LONG offset, LONG line) {
    info->cursorOffset = offset;
    info->cursorLine = line;
    info->cursorRun = RunOfOffset(info, line, offset);
    LONG fit = EmlsLinesThatFit(hwnd, info);
    if (line < info->topLine) EmlsScrollToLine(hwnd, line, TRUE);
    else if (fit > 0 && line > info->topLine + fit - 1) EmlsScrollToLine(hwnd, line - fit + 1, TRUE);
}

// Counts clusters, not bytes or pixels, so an accented letter or an emoji sequence is one column
// and escapes are none.
LONG Column(const EmlsInfo *info) {
    LONG col = 0;
    for (LONG p = LineStart(info, info->cursorLine); p >= 0 && p < info->cursorOffset; p = NextByte(info, p)) ++col;
    return col;
}

LONG OffsetInLine(const EmlsInfo *info, LONG line, LONG column) {
    LONG p = LineStart(info, line);
    for (LONG i = 0; i < column; ++i) {
        // An LF ends the walk: going from column 20 to a line of five letters and an LF lands on
        // the LF.
        if (p >= (LONG)info->textLength || At(info, p) == '\n') break;
        LONG q = NextByte(info, p);
        if (q < 0) break;
        p = q;
    }
    return p;
}

// Orders the two ends and turns them into an inclusive byte range. A backward selection from 9 to
// 4 gives lo 4 and hi 9. It returns 0 and leaves nothing usable in lo and hi when either end is
// unset or the text is empty.
LONG Selectable(const EmlsInfo *info, LONG a, LONG b, LONG *lo, LONG *hi) {
    if (a < 0 || b < 0) return 0;
    *lo = a < b ? a : b;
    *hi = a < b ? b : a;
    if (*hi >= (LONG)info->textLength) *hi = (LONG)info->textLength - 1;
    // The stored end is usually a cluster's first byte. Without this step a copy would cut a
    // multi-byte character after that byte.
    if (*hi >= 0) *hi = EmlsCharEnd(info, *hi);
    return *hi >= *lo;
}

// The line band of a line below the top line, in window coordinates.
void LineBand(HWND hwnd, const EmlsInfo *info, LONG line, RECTL *band) {
    RECTL text;
    EmlsTextArea(hwnd, &text);
    // Lines below the top one subtract their distance. With yTop 400, ascender 12, descender 4 and
    // line height 16, the line two below the top has its baseline at 400 - 12 - 32 = 356 and its
    // band from 352 to 368.
    LONG baseline = text.yTop - info->metrics.lMaxAscender - (line - info->topLine) * info->lineHeight;
    band->xLeft = 0;
    band->xRight = text.xRight;
    band->yBottom = baseline - info->metrics.lMaxDescender;
    band->yTop = baseline + info->metrics.lMaxAscender;
}

// Takes the lines in either order and invalidates one rectangle from the upper line's top to the
// lower line's bottom, a pixel wider at both edges.
void InvalidateLines(HWND hwnd, const EmlsInfo *info, LONG a, LONG b) {
    if (a > b) {
        LONG t = a;
        a = b;
        b = t;
    }
    RECTL top, bottom;
    LineBand(hwnd, info, a, &top);
    LineBand(hwnd, info, b, &bottom);
    RECTL r{0, bottom.yBottom - 1, top.xRight, top.yTop + 1};
    if (r.yBottom < 0) r.yBottom = 0;
    WinInvalidateRect(hwnd, &r, FALSE);
}


}  // namespace

// Gives the last byte of the cluster that starts at p: a two-byte letter at 5 gives 6. An offset
// outside the text or on an escape comes back unchanged.
LONG EmlsCharEnd(const EmlsInfo *info, LONG p) {
    if (p < 0 || p >= (LONG)info->textLength || At(info, p) == 0) return p;
    return p + CharSize(info, p) - 1;
}

// Returns 1 and fills rect when the run's line may be in the window, else 0 with rect unset.
LONG EmlsCaretRect(HWND hwnd, LONG run, RECTL *rect) {
    EmlsInfo *info = Info(hwnd);
    if (!info || run < EmlsLineFirstRun(info, info->topLine)) return 0;
    LONG line = LineOfRun(info, run);
    // The division rounds down and the test is "greater than", so a line partly visible at the
    // bottom still counts. The height check comes first to keep the division from dividing by
    // zero.
    if (info->lineHeight <= 0 || line - info->topLine > WindowHeight(hwnd) / info->lineHeight) return 0;
    LineBand(hwnd, info, line, rect);
    rect->yTop += 1;
    rect->yBottom -= 1;
    if (rect->yBottom < 0) rect->yBottom = 0;
    return 1;
}

// Accepts whatever offset it is given and makes it a valid one: too large becomes the last text
// byte, negative becomes 0, and one on an escape or a CR moves forward to text. The selection is
// left alone, which the search and the word selection rely on.
void EmlsSetCursor(HWND hwnd, LONG p) {
    EmlsInfo *info = Info(hwnd);
    if (!info) return;
    if (info->textLength == 0) p = 0;
    else if (p >= (LONG)info->textLength) p = LastByte(info);
    if (p < 0) p = 0;
    if (info->textLength > 0) {
        LONG q = SkipForward(info, p);
        // When only escapes and CRs follow, there is nothing to move forward to, so the cursor
        // goes back to the last text byte.
        p = q < (LONG)info->textLength ? q : LastByte(info);
    }
    // The band is invalidated twice on purpose: here for the line the cursor leaves, and after
    // PlaceCursor for the line it reaches.
    InvalidateCaretBand(hwnd, info);
    PlaceCursor(hwnd, info, p, EmlsLineOfOffset(info, p));
    InvalidateCaretBand(hwnd, info);
}

// Stores both ends unchecked, so callers may pass them in either order or as -1. Selectable sorts
// and clamps them when they are used, and the cursor does not move.
void EmlsSetSelection(HWND hwnd, LONG anchor, LONG end) {
    EmlsInfo *info = Info(hwnd);
    if (!info) return;
    info->selAnchor = anchor;
    info->selEnd = end;
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

void EmlsSelectAll(HWND hwnd) {
    EmlsInfo *info = Info(hwnd);
    if (!info) return;
    // The end of -1 for an empty text marks the selection as unset, so copying then does nothing.
    EmlsSetSelection(hwnd, 0, info->textLength ? LastByte(info) : -1);
}

// Moves the top line down by at most the given lines and returns 1 if it moved at all. Pixels
// already drawn are shifted, and only the strip uncovered at the bottom has to be painted anew.
LONG EmlsScrollDown(HWND hwnd, LONG lines, BOOL notify) {
    EmlsInfo *info = Info(hwnd);
    if (!info) return 0;
    LONG fit = EmlsLinesThatFit(hwnd, info), m = 0;
    // Stops once the last line is at the bottom: with 100 lines and 30 fitting, the top line goes
    // no further than 70. When all lines fit, the limit is 0 or less and nothing moves.
    while (m < lines && info->topLine < info->lineCount - fit) {
        ++info->topLine;
        ++m;
    }
    if (m == 0) return 0;
    RECTL area;
    WinQueryWindowRect(hwnd, &area);
    area.xRight -= EmlsScrollBarWidth();
    area.xLeft += 3;
    area.yBottom += 3;
    area.xRight -= 3;
    area.yTop -= 3;
    // A positive dy moves the contents up. The rectangle is the same as EmlsTextArea's and must
    // stay so, or the margin and the scroll bar's strip would be dragged along.
    WinScrollWindow(hwnd, 0, m * info->lineHeight, &area, &area, NULLHANDLE, nullptr, SW_INVALIDATERGN);
    // The stored caret position travels with the shifted pixels, except when its y is negative.
    if (info->caret.y >= 0) info->caret.y += m * info->lineHeight;
    if (notify && info->scrollBar) WinSendMsg(info->scrollBar, SBM_SETPOS, MPFROMSHORT(info->topLine), 0);
    return 1;
}

LONG EmlsScrollUp(HWND hwnd, LONG lines, BOOL notify) {
    EmlsInfo *info = Info(hwnd);
    if (!info) return 0;
    LONG m = 0;
    while (m < lines && info->topLine > 0) {
        --info->topLine;
        ++m;
    }
    if (m == 0) return 0;
    RECTL area;
    WinQueryWindowRect(hwnd, &area);
    area.xRight -= EmlsScrollBarWidth();
    area.xLeft += 3;
    area.yBottom += 3;
    area.xRight -= 3;
    area.yTop -= 3;
    WinScrollWindow(hwnd, 0, -m * info->lineHeight, &area, &area, NULLHANDLE, nullptr, SW_INVALIDATERGN);
    if (info->caret.y >= 0) info->caret.y -= m * info->lineHeight;
    if (notify && info->scrollBar) WinSendMsg(info->scrollBar, SBM_SETPOS, MPFROMSHORT(info->topLine), 0);
    return 1;
}

// The single entry for an absolute position; the line is clamped first and then turned into a
// relative scroll.
void EmlsScrollToLine(HWND hwnd, LONG line, BOOL notify) {
    EmlsInfo *info = Info(hwnd);
    if (!info) return;
    LONG fit = EmlsLinesThatFit(hwnd, info);
    if (line > info->lineCount - fit) line = info->lineCount - fit;
    // This must follow the upper clamp: with 5 lines and 20 fitting, that clamp gives -15, which
    // is brought back to 0 here.
    if (line < 0) line = 0;
    if (line > info->topLine) EmlsScrollDown(hwnd, line - info->topLine, notify);
    else if (line < info->topLine) EmlsScrollUp(hwnd, info->topLine - line, notify);
}

// Moves only the cursor fields, to the start of the line reached; the column is not kept. Nothing
// is scrolled or invalidated, so that is left to the caller.
void EmlsCursorDownLines(HWND hwnd, LONG lines) {
    EmlsInfo *info = Info(hwnd);
    if (!info) return;
    for (LONG i = 0; i < lines && info->cursorLine + 1 < info->lineCount; ++i) {
        ++info->cursorLine;
        info->cursorRun = EmlsLineFirstRun(info, info->cursorLine);
        info->cursorOffset = LineStart(info, info->cursorLine);
    }
}

void EmlsCursorUpLines(HWND hwnd, LONG lines) {
    EmlsInfo *info = Info(hwnd);
    if (!info) return;
    for (LONG i = 0; i < lines && info->cursorLine > 0; ++i) {
        --info->cursorLine;
        info->cursorRun = EmlsLineFirstRun(info, info->cursorLine);
        info->cursorOffset = LineStart(info, info->cursorLine);
    }
}

// Finds the line from y, then adds up cluster widths along it until the cell under x is reached.
// The result is a cluster's first byte, or -1 for a point more than a line height below the
// window. The widths come from EmlsCharAdvance, as in the layout, so hits agree with where lines
// break.
LONG EmlsHitTest(HWND hwnd, EmlsInfo *info, POINTL pt, LONG *bandTop) {
    RECTL win, text;
    WinQueryWindowRect(hwnd, &win);
    EmlsTextArea(hwnd, &text);
    if (info->lineHeight <= 0 || pt.y < win.yBottom - info->lineHeight) return -1;
    LONG line = info->topLine;
    LONG lineTop = text.yTop - info->metrics.lMaxAscender + info->metrics.lMaxAscender;  // band top of top line
    if (pt.y <= text.yTop) {
        // With yTop 400 and line height 16, a y of 365 is 35 pixels down, so k is 2. A point above
        // the text area skips this block and counts as the top line, and one below the last line
        // counts as the last.
        LONG k = (text.yTop - pt.y) / info->lineHeight;
        line = info->topLine + k;
        if (line > info->lineCount - 1) line = info->lineCount - 1;
        if (line < info->topLine) line = info->topLine;
    }
    lineTop = text.yTop - (line - info->topLine) * info->lineHeight;
    if (bandTop) *bandTop = lineTop;
    LONG x = text.xLeft;
    LONG last = -1;
    for (LONG r = EmlsLineFirstRun(info, line); r < EmlsLineEndRun(info, line); ++r) {
        const EmlsRun &run = info->runs[r];
        for (LONG i = (LONG)run.offset; i < (LONG)run.offset + run.length; ++i) {
            unsigned char c = At(info, i);
            if (c == 0) {
                // One less than the escape's size, because the loop adds the last byte itself.
                i += EMLS_ESCAPE_SIZE - 1;
                continue;
            }
            if (c == '\r') continue;
            // A cluster is one cell, as wide as drawing makes it.
            LONG size = 1, w = EmlsCharAdvance(info, (ULONG)i, &size);
            // The LF has no width, so a click beyond the text does not fall in its cell but
            // reaches the return after the loops, which gives the LF as the last offset seen.
            if (c == '\n') w = 0;
            // A point left of the text belongs to the first cell, hence the test on last. The
            // right edge is included: with cells of 8 pixels from x 3, a point at 11 still hits
            // the first one.
            if (pt.x <= x + w && (pt.x >= x || last < 0)) return i;
            x += w;
            last = i;
            i += size - 1;
        }
    }
    return last >= 0 ? last : LineStart(info, line);
}

// A word here is what lies between spaces and LFs, so punctuation belongs to it. A hit on a space
// or an LF leaves the selection as it was.
void EmlsSelectWord(HWND hwnd, POINTL pt) {
    EmlsInfo *info = Info(hwnd);
    if (!info || info->textLength == 0) return;
    LONG hit = EmlsHitTest(hwnd, info, pt, nullptr);
    if (hit < 0) return;
    auto inWord = [&](LONG i) { unsigned char c = At(info, i); return c != ' ' && c != '\n'; };
    if (!inWord(hit)) return;
    LONG first = hit, last = hit;
    // PrevByte and NextByte pass over escapes, so a word whose colour changes in the middle is
    // selected whole.
    for (LONG p = PrevByte(info, first); p >= 0 && inWord(p); p = PrevByte(info, p)) first = p;
    for (LONG p = NextByte(info, last); p >= 0 && inWord(p); p = NextByte(info, p)) last = p;
    info->selAnchor = first;
    info->selEnd = last;
    LONG after = NextByte(info, last);
    EmlsSetCursor(hwnd, after >= 0 ? after : last);
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Works out a target offset and line for the key, then updates the selection and the cursor in one
// place for all movement keys. The message goes on to WinDefWindowProc in every case, handled or
// not.
MRESULT EmlsChar(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    EmlsInfo *info = Info(hwnd);
    USHORT fs = CHARMSG_FS(mp1);
    if (!info || (fs & KC_KEYUP)) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    bool ctrl = (fs & KC_CTRL) != 0, shift = (fs & KC_SHIFT) != 0;
    USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
    USHORT ch = (fs & KC_CHAR) ? SHORT1FROMMP(mp2) : 0;
    // The second test accepts the slash from the low byte of mp2 even when KC_CHAR is not set, as
    // can happen while Ctrl is held down.
    if (ctrl && (ch == '/' || (!vk && (SHORT1FROMMP(mp2) & 0xff) == '/'))) {
        EmlsSelectAll(hwnd);
        return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    }
    if (ctrl && vk == VK_INSERT) {
        EmlsCopyToClipboard(hwnd);
        return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    }
    // The movement code below needs at least one byte of text.
    if (!vk || info->textLength == 0) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);

    LONG cur = info->cursorOffset, line = info->cursorLine;
    LONG target = cur, targetLine = line;
    bool longMove = false, known = true, wholeRepaint = false;
    switch (vk) {
    case VK_LEFT:
        if (ctrl) {
            LONG p = PrevByte(info, cur);
            while (p >= 0) {  // back to a byte other than a space that follows a space
                LONG q = PrevByte(info, p);
                // A word start is a non-space after a space or at the beginning of the text. In
                // "one two" with the cursor on the t, the walk goes back to offset 0. An LF does
                // not count as a space here, unlike in EmlsSelectWord.
                if (At(info, p) != ' ' && (q < 0 || At(info, q) == ' ')) break;
                p = q;
            }
            // With nothing but spaces before the cursor the walk ends at -1, and the cursor stays
            // where it is.
            target = p >= 0 ? p : cur;
            longMove = true;
        } else {
            LONG p = PrevByte(info, cur);
            target = p >= 0 ? p : cur;
        }
        break;
    case VK_RIGHT:
        if (ctrl) {
            LONG p = NextByte(info, cur);
            while (p >= 0) {
                LONG q = PrevByte(info, p);
                // Going right, the start of a word needs a space before it: in "one two" the
                // cursor moves from 0 to 4. Without a further word it stays.
                if (At(info, p) != ' ' && q >= 0 && At(info, q) == ' ') break;
                p = NextByte(info, p);
            }
            target = p >= 0 ? p : cur;
            longMove = true;
        } else {
            LONG p = NextByte(info, cur);
            target = p >= 0 ? p : cur;
        }
        break;
    case VK_UP:
    case VK_DOWN:
    case VK_PAGEUP:
    case VK_PAGEDOWN: {
        LONG n = 1;
        if (vk == VK_PAGEUP || vk == VK_PAGEDOWN) {
            // A page is the number of whole lines in the window less one descender: a height of
            // 500, a descender of 4 and a line height of 16 give 31.
            n = info->lineHeight > 0 ? (WindowHeight(hwnd) - info->metrics.lMaxDescender) / info->lineHeight : 1;
            longMove = true;
        }
        // The column is taken afresh from the cursor at each key. Passing through a short line
        // therefore shortens it for the lines after.
        LONG col = Column(info);
        targetLine = (vk == VK_UP || vk == VK_PAGEUP) ? line - n : line + n;
        if (targetLine < 0) targetLine = 0;
        if (targetLine > info->lineCount - 1) targetLine = info->lineCount - 1;
        target = OffsetInLine(info, targetLine, col);
        break;
    }
    case VK_HOME:
        if (ctrl) {
            target = SkipForward(info, 0);
            targetLine = 0;
            longMove = wholeRepaint = true;
        } else {
            target = LineStart(info, line);
        }
        break;
    case VK_END:
        if (ctrl) {
            target = LastByte(info);
            targetLine = info->lineCount - 1;
            longMove = true;
        } else {
            target = LineLast(info, line);
        }
        break;
    default: known = false; break;
    }
    if (!known) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    // A step left or right may cross a line end, so its line has to be looked up. The other keys
    // have set targetLine themselves.
    if (vk == VK_LEFT || vk == VK_RIGHT) targetLine = EmlsLineOfOffset(info, target);

    if (shift) {
        // Both ends of a selection are inclusive, but the cursor stands before its cluster. In
        // "abcd" with the cursor on c, Shift+Left must select b, so the anchor is 1; Shift+Right
        // must select c, so the anchor is 2.
        if (info->selAnchor < 0) info->selAnchor = vk == VK_LEFT && cur > 0 ? PrevByte(info, cur) : cur;
        // PrevByte gives -1 when only escapes or CRs come before the cursor, and a negative anchor
        // would mean no selection.
        if (info->selAnchor < 0) info->selAnchor = 0;
    } else if (info->selAnchor >= 0 || info->selEnd >= 0) {
        info->selAnchor = info->selEnd = -1;
        wholeRepaint = true;
    }
    InvalidateCaretBand(hwnd, info);
    PlaceCursor(hwnd, info, target, targetLine);
    if (shift) {
        LONG end = target;
        if (vk == VK_RIGHT) {
            LONG p = PrevByte(info, target);
            // Going right, the cursor is already past the last selected cluster, so the end is one
            // cluster back. At the end of the text the cursor cannot move, and the target itself
            // is taken so that the last cluster gets selected too.
            end = p >= 0 && target != cur ? p : target;
        }
        info->selEnd = end;
        wholeRepaint = true;
    }
    if (longMove || wholeRepaint) WinInvalidateRect(hwnd, nullptr, FALSE);
    else InvalidateCaretBand(hwnd, info);
    return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
}

// A press sets the anchor and captures the mouse, moves extend the end, and the release stops
// both. While the pointer is outside the window, EmlsAutoScrollTick extends the selection instead.
MRESULT EmlsMouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    EmlsInfo *info = Info(hwnd);
    // The casts to SHORT keep the sign: during capture the pointer may be left of or below the
    // window, where coordinates are negative.
    POINTL pt{(SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1)};
    RECTL win;
    WinQueryWindowRect(hwnd, &win);
    switch (msg) {
    case WM_BUTTON1DOWN: {
        WinSetFocus(HWND_DESKTOP, hwnd);
        // autoScroll is 1 while the timer runs and -1 when it does not. The flag has to change
        // together with each start or stop.
        if (info->autoScroll == 1) WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, EMLS_TIMER_AUTOSCROLL);
        info->autoScroll = -1;
        LONG band = 0;
        LONG hit = EmlsHitTest(hwnd, info, pt, &band);
        if (hit < 0) hit = 0;
        // A press starts a new selection: the old one's end goes with it.
        info->selAnchor = hit;
        info->selEnd = -1;
        InvalidateCaretBand(hwnd, info);
        info->cursorOffset = hit;
        info->cursorLine = EmlsLineOfOffset(info, hit);
        info->cursorRun = RunOfOffset(info, info->cursorLine, hit);
        info->lastPointer = pt;
        info->selBandY = band;
        info->mouseSelecting = 1;
        // With the capture, moves and the release reach this window even when they happen outside
        // it.
        WinSetCapture(HWND_DESKTOP, hwnd);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    }
    case WM_MOUSEMOVE: {
        if (!info->mouseSelecting) {
            bool link = EmlsLinkRunAt(hwnd, info, pt) >= 0 && EmlsLinkPointer();
            WinSetPointer(HWND_DESKTOP, link ? EmlsLinkPointer() : WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE));
            return (MRESULT)TRUE;
        }
        info->lastPointer = pt;
        RECTL text;
        EmlsTextArea(hwnd, &text);
        // Beyond the window's upper or lower edge the timer does the scrolling and selecting, so
        // this branch only records the pointer and makes sure the timer runs.
        if (pt.y >= win.yTop || pt.y < win.yBottom) {
            if (info->autoScroll != 1) {
                WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, EMLS_TIMER_AUTOSCROLL, 10);
                info->autoScroll = 1;
            }
            return (MRESULT)TRUE;
        }
        if ((pt.y > text.yTop || pt.y < text.yBottom) && info->autoScroll != 1) {
            WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, EMLS_TIMER_AUTOSCROLL, 75);
            info->autoScroll = 1;
        }
        POINTL clamped = pt;
        // Clamping lets a drag into the left margin or just above the text count as the first cell
        // or the top line.
        if (clamped.x < text.xLeft) clamped.x = text.xLeft;
        if (clamped.y > text.yTop) clamped.y = text.yTop;
        LONG band = 0;
        LONG hit = EmlsHitTest(hwnd, info, clamped, &band);
        if (hit < 0) return (MRESULT)TRUE;
        // On the first move after a press selEnd is still -1, and the cursor's line stands in for
        // the old end.
        LONG oldLine = info->selEnd >= 0 ? EmlsLineOfOffset(info, info->selEnd) : info->cursorLine;
        LONG newLine = EmlsLineOfOffset(info, hit);
        info->selEnd = hit;
        info->selBandY = band;
        // Dragging forward puts the cursor behind the last selected cluster, dragging backward
        // puts it on the first. In single-byte text with anchor 4, a hit at 8 gives cursor 9 and a
        // hit at 2 gives cursor 2.
        LONG cursor = info->selAnchor < hit ? NextByte(info, hit) : hit;
        if (cursor < 0) cursor = hit;
        info->cursorOffset = cursor;
        info->cursorLine = EmlsLineOfOffset(info, cursor);
        info->cursorRun = RunOfOffset(info, info->cursorLine, cursor);
        LONG anchorLine = EmlsLineOfOffset(info, info->selAnchor);
        InvalidateLines(hwnd, info, oldLine < anchorLine ? oldLine : anchorLine, newLine);
        InvalidateLines(hwnd, info, oldLine, newLine);
        return (MRESULT)TRUE;
    }
    case WM_BUTTON1UP:
        if (info->mouseSelecting) {
            info->mouseSelecting = 0;
            if (info->autoScroll == 1) WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, EMLS_TIMER_AUTOSCROLL);
            info->autoScroll = -1;
            WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        }
        return (MRESULT)TRUE;
    case WM_BUTTON1CLICK:
        if (!Globals.doubleClickUrls) {
            LONG run = EmlsLinkRunAt(hwnd, info, pt);
            if (run >= 0) EmlsOpenLink(hwnd, info, run);
        }
        return (MRESULT)TRUE;
    case WM_BUTTON1DBLCLK: {
        // With doubleClickUrls set, a double click on a link opens it and one elsewhere selects a
        // word. Otherwise links open on the single click, and a double click selects the word.
        LONG run = Globals.doubleClickUrls ? EmlsLinkRunAt(hwnd, info, pt) : -1;
        if (run >= 0) EmlsOpenLink(hwnd, info, run);
        else EmlsSelectWord(hwnd, pt);
        return (MRESULT)TRUE;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Scrolls one line per timer tick while a drag is outside the window, and moves the selection's
// end to the line that comes into view. Without a drag it only shuts the timer down.
void EmlsAutoScrollTick(HWND hwnd) {
    EmlsInfo *info = Info(hwnd);
    if (!info || !info->mouseSelecting) {
        if (info && info->autoScroll == 1) WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, EMLS_TIMER_AUTOSCROLL);
        if (info) info->autoScroll = -1;
        return;
    }
    RECTL win;
    WinQueryWindowRect(hwnd, &win);
    LONG end;
    if (info->lastPointer.y < win.yBottom) {
        EmlsScrollDown(hwnd, 1, TRUE);
        // This is the line just below those that fit. The clamp matters at the end of the text,
        // where nothing scrolls any more but the selection must still reach the last line.
        LONG line = info->topLine + EmlsLinesThatFit(hwnd, info);
        if (line > info->lineCount - 1) line = info->lineCount - 1;
        LONG r = EmlsLineFirstRun(info, line);
        if (r >= info->runCount) return;
        end = (LONG)info->runs[r].offset + info->runs[r].length;
        LONG p = PrevByte(info, end);
        // If stepping back would leave the run, its first text byte is used, so the end never
        // slips back to an earlier run.
        end = p >= (LONG)info->runs[r].offset ? p : SkipForward(info, (LONG)info->runs[r].offset);
    } else if (info->lastPointer.y >= win.yTop) {
        EmlsScrollUp(hwnd, 1, TRUE);
        end = LineStart(info, info->topLine);
    } else {
        // Once the pointer is back inside the window, mouse moves extend the selection by
        // themselves again.
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, EMLS_TIMER_AUTOSCROLL);
        info->autoScroll = -1;
        return;
    }
    if (end >= (LONG)info->textLength) end = LastByte(info);
    info->selEnd = end;
    LONG cursor = info->selAnchor < end ? NextByte(info, end) : end;
    if (cursor < 0) cursor = end;
    info->cursorOffset = cursor;
    info->cursorLine = EmlsLineOfOffset(info, cursor);
    info->cursorRun = RunOfOffset(info, info->cursorLine, cursor);
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

namespace {

// One character for the search: the byte itself when exact (multi-byte characters compare
// byte for byte through their first byte and length), else its folded value.
ULONG Unit(const char *p, ULONG n, bool exact, ULONG *size) {
    if (!exact) return WinFoldChar(0, p, n, size);
    *size = WinQueryCharSize(0, p, n);
    // A size of 0 would keep the callers' loops on the same byte for ever.
    if (*size == 0) *size = 1;
    ULONG v = 0;
    // Packs the bytes with the first one highest: 0xC3 0xA9 becomes 0xC3A9. Four bytes fill a
    // 32-bit ULONG.
    for (ULONG k = 0; k < *size; ++k) v = (v << 8) | (unsigned char)p[k];
    return v;
}

}  // namespace

// Compares character by character from each possible start and returns 1 at the first match, else
// 0 with cursor and selection untouched. The match is reported through the selection; nothing is
// written back to the search data.
ULONG EmlsSearch(HWND hwnd, ULONG options, MLE_SEARCHDATA *search) {
    EmlsInfo *info = Info(hwnd);
    if (!info || !search || !search->pchFind) return 0;
    bool exact = (options & MLFSEARCH_CASESENSITIVE) != 0;
    // The find text as characters: their bytes' values when exact, else folded (so that a
    // letter matches in either case, accented, Greek and Cyrillic letters too).
    ULONG find[512];
    // The limit of 511 bytes keeps the characters within find, as each takes at least one byte. A
    // longer find text is cut there.
    const ULONG bytes = (ULONG)strnlen(search->pchFind, 511);
    size_t m = 0;
    for (ULONG i = 0; i < bytes;) {
        ULONG size = 1;
        find[m++] = Unit(search->pchFind + i, bytes - i, exact, &size);
        i += size;
    }
    if (m == 0) return 0;
    // A negative iptStart continues from the cursor; any other value starts at the beginning of
    // the text, whatever the number.
    LONG start = search->iptStart < 0 ? info->cursorOffset : 0;
    const LONG n = (LONG)info->textLength;
    // A match may begin at any character, also one inside a cluster (a person of a family).
    for (LONG i = start < 0 ? 0 : start; i < n; i += (LONG)WinQueryCharSize(0, info->text + i, (ULONG)(n - i))) {
        if (At(info, i) == 0) {
            // Stops on the escape's last byte, and the loop header then steps over that one.
            i += EMLS_ESCAPE_SIZE - 1;
            continue;
        }
        LONG p = i, last = i;
        size_t k = 0;
        while (k < m && p < n) {
            unsigned char c = At(info, p);
            if (c == 0) {
                // Escapes inside a candidate are passed over without using up a find character, so
                // a word that changes colour halfway still matches.
                p += EMLS_ESCAPE_SIZE;
                continue;
            }
            ULONG size = 1;
            if (Unit(info->text + p, (ULONG)(n - p), exact, &size) != find[k]) break;
            last = p + (LONG)size - 1;  // the last byte of the character
            ++k;
            p += (LONG)size;
        }
        if (k == m) {
            info->selAnchor = i;
            info->selEnd = last;
            LONG after = NextByte(info, last);
            // The cursor goes behind the match, so that a repeated search from the cursor finds
            // the next one.
            EmlsSetCursor(hwnd, after >= 0 ? after : last);
            WinInvalidateRect(hwnd, nullptr, FALSE);
            return 1;
        }
    }
    return 0;
}

// Copies the selection as plain text, without escapes and with line ends as stored. The size
// includes the closing zero, and the result is the number of bytes before it.
LONG EmlsCopySelection(HWND hwnd, PCHAR buffer, LONG size) {
    EmlsInfo *info = Info(hwnd);
    if (!buffer || size <= 0) return 0;
    // Set before the checks, so that the caller gets an empty string even when nothing is
    // selected.
    buffer[0] = 0;
    LONG lo, hi;
    if (!info || !Selectable(info, info->selAnchor, info->selEnd, &lo, &hi)) return 0;
    LONG n = 0;
    for (LONG i = lo; i <= hi && n < size - 1;) {
        unsigned char c = At(info, i);
        if (c == 0) {
            i += EMLS_ESCAPE_SIZE;
            continue;
        }
        // Whole characters only: one that does not fit ends the copy.
        LONG k = CharSize(info, i);
        // With a size of 5, "ab" followed by a three-byte character would need 5 bytes plus the
        // zero, so only "ab" is copied.
        if (n + k > size - 1) break;
        memcpy(buffer + n, info->text + i, (size_t)k);
        n += k;
        i += k;
    }
    buffer[n] = 0;
    return n;
}

// Goes over the selection twice, first to count and then to fill. Both loops must treat escapes
// and LFs alike, or the block would be too small for what is written.
void EmlsCopyToClipboard(HWND hwnd) {
    EmlsInfo *info = Info(hwnd);
    LONG lo, hi;
    if (!info || !Selectable(info, info->selAnchor, info->selEnd, &lo, &hi)) return;
    HAB hab = WinQueryAnchorBlock(hwnd);
    if (!WinOpenClipbrd(hab)) return;
    ULONG need = 1;
    for (LONG i = lo; i <= hi; ++i) {
        unsigned char c = At(info, i);
        if (c == 0) {
            i += EMLS_ESCAPE_SIZE - 1;
            continue;
        }
        // An LF is written as CR and LF: "a", LF, "b" needs 1 + 2 + 1 bytes and one for the
        // closing zero, 5 in all.
        need += c == '\n' ? 2 : 1;
    }
    PVOID mem = nullptr;
    if (DosAllocMem(&mem, need, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR || !mem) {
        WinCloseClipbrd(hab);
        return;
    }
    char *out = (char *)mem;
    for (LONG i = lo; i <= hi; ++i) {
        unsigned char c = At(info, i);
        if (c == 0) {
            i += EMLS_ESCAPE_SIZE - 1;
            continue;
        }
        if (c == '\n') *out++ = '\r';
        *out++ = (char)c;
    }
    *out = 0;
    // The old contents are dropped only now that the new block is ready, so a failed allocation
    // leaves the clipboard as it was.
    WinEmptyClipbrd(hab);
    // The block is not freed here after the hand-over, since memory given to the clipboard belongs
    // to it.
    WinSetClipbrdData(hab, (ULONG_PTR)mem, CF_TEXT, CFI_POINTER);
    WinCloseClipbrd(hab);
}

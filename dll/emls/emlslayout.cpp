// The viewer's layout pass: breaks the marked-up text into runs of one colour and into lines by
// pixel width (widths from the character-width table, and in UTF-8 the measured advances of the
// characters beyond ASCII and of the clusters as drawn in their line, so that lines break where
// drawing ends them), keeps the top line on the same text and sets the scroll bar. Also the
// geometry helpers shared by painting and input.
#include <stdint.h>
#include <string.h>

#include <unordered_map>
#include <vector>

#include <pm/kernel.h>
#include <pm/codepage.h>

#include "emls/emls.h"

namespace {

// Measured advances: those of the Basic Multilingual Plane by their value (-1: not measured),
// the others by a map. Where the text's drawing gives a cluster another width than its character
// measured alone (a cluster of several characters: an emoji sequence, a conjunct, a letter with
// its marks; a joined Arabic form), the cluster's advance and bytes by its offset in the text.
struct Advances {
    struct Drawn {
        LONG advance;
        LONG size;
    };
    std::vector<LONG> bmp = std::vector<LONG>(0x10000, -1);
    std::unordered_map<ULONG, LONG> beyond;
    std::unordered_map<ULONG, Drawn> drawn;
    LONG Find(ULONG code) const {
        if (code < 0x10000) return bmp[code];
        auto it = beyond.find(code);
        return it != beyond.end() ? it->second : -1;
    }
    void Set(ULONG code, LONG advance) {
        if (code < 0x10000) bmp[code] = advance;
        else beyond[code] = advance;
    }
};

const char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD, which a byte that is no character shows

// The character at p (n bytes left): its Unicode value and bytes, in UTF-8 only.
ULONG WideCharacter(const unsigned char *p, ULONG n, ULONG *size) {
    *size = 1;
    return WinQueryCharCode(CP_UTF8, (const CHAR *)p, n, size);
}

LONG Advance(const EmlsInfo *info, const unsigned char *p, ULONG n, LONG *size) {
    *size = 1;
    const Advances *known = (const Advances *)info->wideAdvances;
    if (p[0] < 0x80 || !known) return info->charWidths[p[0]];
    ULONG bytes = 1;
    const LONG advance = known->Find(WideCharacter(p, n, &bytes));
    if (advance < 0) return info->charWidths[p[0]];
    *size = (LONG)(bytes ? bytes : 1);
    return advance;
}

// The clusters of the text's stretches between escapes and line ends that hold a byte beyond
// ASCII, measured as drawn in their stretch: those that differ from their first character alone
// are kept by their offset.
void MeasureDrawnClusters(HPS hps, const EmlsInfo *info, Advances &known) {
    const unsigned char *t = (const unsigned char *)info->text;
    const ULONG n = info->textLength;
    std::vector<POINTL> at;
    auto measure = [&](ULONG from, ULONG to) {
        const LONG count = (LONG)(to - from);
        at.assign((size_t)count + 1, POINTL{0, 0});
        POINTL origin{0, 0};
        if (!GpiQueryCharStringPosAt(hps, &origin, 0, count, (PCCH)(t + from), nullptr, at.data())) return;
        for (ULONG i = from; i < to;) {
            ULONG size = WinQueryClusterSize(CP_UTF8, (const CHAR *)t + i, to - i);
            if (size == 0) size = 1;
            const LONG advance = at[i + size - from].x - at[i - from].x;
            LONG alone = 0;
            const LONG width = Advance(info, t + i, to - i, &alone);
            if ((ULONG)alone != size || width != advance) known.drawn[i] = {advance, (LONG)size};
            i += size;
        }
    };
    ULONG from = 0;
    bool wide = false;
    for (ULONG i = 0; i <= n; ++i) {
        const unsigned char c = i < n ? t[i] : '\n';
        if (c == 0 || c == '\r' || c == '\n') {
            if (wide) measure(from, i);
            if (c == 0) i += EMLS_ESCAPE_SIZE - 1;
            from = i + 1;
            wide = false;
        } else if (c >= 0x80) {
            wide = true;
        }
    }
}

// In UTF-8, measures every character beyond ASCII that the text holds and the table does not,
// and the clusters whose drawing differs from that.
void MeasureWideCharacters(HWND hwnd, EmlsInfo *info) {
    ULONG cp = 0, got = 0;
    DosQueryCp(sizeof cp, &cp, &got);
    if (cp != CP_UTF8) {
        FreeEmlsAdvances(info);
        return;
    }
    const unsigned char *t = (const unsigned char *)info->text;
    const ULONG n = info->textLength;
    HPS hps = 0;
    // Escapes are passed over, and ASCII eight bytes at a time while no escape begins among them.
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (ULONG i = 0, size = 1; i < n; i += size) {
        size = 1;
        if (t[i] == 0) {
            size = EMLS_ESCAPE_SIZE;
            continue;
        }
        if (t[i] < 0x80) {
            uint64_t eight;
            if (i + 8 <= n && (memcpy(&eight, t + i, 8), ((eight | ((eight - ones) & ~eight)) & highs) == 0))
                size = 8;
            continue;
        }
        if (!info->wideAdvances) info->wideAdvances = new Advances;
        Advances &known = *(Advances *)info->wideAdvances;
        const ULONG code = WideCharacter(t + i, n - i, &size);
        if (size == 0) size = 1;
        if (known.Find(code) >= 0) continue;
        if (!hps && !(hps = WinGetPS(hwnd))) return;
        POINTL box[TXTBOX_COUNT] = {};
        const bool invalid = size == 1;
        if (GpiQueryTextBox(hps, invalid ? 3 : (LONG)size, invalid ? kReplacement : (PCCH)(t + i), TXTBOX_COUNT, box))
            known.Set(code, box[TXTBOX_CONCAT].x);
    }
    if (info->wideAdvances) {
        Advances &known = *(Advances *)info->wideAdvances;
        known.drawn.clear();
        if (hps || (hps = WinGetPS(hwnd))) MeasureDrawnClusters(hps, info, known);
    }
    if (hps) WinReleasePS(hps);
}

}  // namespace

LONG EmlsCharAdvance(const EmlsInfo *info, ULONG i, LONG *size) {
    const Advances *known = (const Advances *)info->wideAdvances;
    if (known && !known->drawn.empty()) {
        auto it = known->drawn.find(i);
        if (it != known->drawn.end()) {
            *size = it->second.size;
            return it->second.advance;
        }
    }
    return Advance(info, (const unsigned char *)info->text + i, info->textLength - i, size);
}

void FreeEmlsAdvances(EmlsInfo *info) {
    delete (Advances *)info->wideAdvances;
    info->wideAdvances = nullptr;
}

LONG EmlsScrollBarWidth(void) { return WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL); }

void EmlsTextArea(HWND hwnd, RECTL *area) {
    WinQueryWindowRect(hwnd, area);
    area->xRight -= EmlsScrollBarWidth();
    area->xLeft += 3;
    area->yBottom += 3;
    area->xRight -= 3;
    area->yTop -= 3;
}

LONG EmlsLinesThatFit(HWND hwnd, const EmlsInfo *info) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG h = r.yTop - r.yBottom;
    return info->lineHeight > 0 ? (h - 3) / info->lineHeight : 1;
}

LONG EmlsLineFirstRun(const EmlsInfo *info, LONG line) {
    if (line < 0 || line >= info->lineCount) return info->runCount;
    return (LONG)info->lineTable[line];
}

LONG EmlsLineEndRun(const EmlsInfo *info, LONG line) {
    if (line + 1 < info->lineCount) return (LONG)info->lineTable[line + 1];
    return info->runCount;
}

LONG EmlsLineOfOffset(const EmlsInfo *info, LONG offset) {
    // Binary search over the lines' first runs (their offsets grow with the line).
    LONG lo = 0, hi = info->lineCount - 1, found = 0;
    while (lo <= hi) {
        LONG mid = (lo + hi) / 2;
        LONG run = (LONG)info->lineTable[mid];
        if (run < info->runCount && (LONG)info->runs[run].offset <= offset) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

LONG MeasureEmlsText(const EmlsInfo *info, const char *text) {
    LONG w = 0;
    const unsigned char *p = (const unsigned char *)text;
    for (ULONG n = (ULONG)strlen(text), i = 0; i < n;) {
        LONG size = 1;
        if (p[i] != '\r' && p[i] != '\n') w += Advance(info, p + i, n - i, &size);
        i += (ULONG)size;
    }
    return w;
}

LONG MeasureEmlsRun(const EmlsInfo *info, const EmlsRun *run) {
    LONG w = 0;
    const unsigned char *p = (const unsigned char *)info->text;
    const ULONG end = run->offset + (ULONG)run->length;
    for (ULONG i = run->offset; i < end && i < info->textLength;) {
        unsigned char c = p[i];
        if (c == 0) {
            i += EMLS_ESCAPE_SIZE;
            continue;
        }
        LONG size = 1;
        if (c != '\r' && c != '\n') w += EmlsCharAdvance(info, i, &size);
        i += (ULONG)size;
    }
    return w;
}

// One run into the tables. A stretch longer than a run may hold is split into several runs of
// the same colours; only the last one keeps the kind asked for.
void AddEmlsRun(EmlsInfo *info, UCHAR kind, UCHAR fore, UCHAR back, UCHAR style, LONG length, ULONG offset) {
    if (length < 0) length = 0;
    do {
        LONG piece = length > EMLS_MAX_RUN_BYTES ? EMLS_MAX_RUN_BYTES : length;
        UCHAR pieceKind = piece < length ? 1 : kind;
        if (info->runCount >= EMLS_MAX_RUNS || info->lineCount >= EMLS_MAX_LINES) return;
        if (piece == 0 && pieceKind != 0) return;
        if (info->lineStartPending == 0) {
            info->lineTable[info->lineCount++] = (ULONG)info->runCount;
            info->lineStartPending = -1;
        }
        EmlsRun *run = &info->runs[info->runCount++];
        run->kind = pieceKind;
        run->style = style;
        run->fore = fore;
        run->back = back;
        run->length = (SHORT)piece;
        run->offset = offset;
        LONG w = MeasureEmlsRun(info, run);
        run->width = (SHORT)(w > 32767 ? 32767 : w);
        if (pieceKind == 0) info->lineStartPending = 0;
        offset += (ULONG)piece;
        length -= piece;
    } while (length > 0);
}

void QueryEmlsCharWidths(HWND hwnd) {
    EmlsInfo *info = (EmlsInfo *)WinQueryWindowPtr(hwnd, 0);
    if (!info) return;
    HPS hps = WinGetPS(hwnd);
    if (!hps) return;
    LONG widths[255] = {0};
    GpiQueryWidthTable(hps, 0, 255, widths);
    for (int i = 0; i < 255; ++i) info->charWidths[i] = widths[i];
    info->charWidths[255] = 0;
    GpiQueryFontMetrics(hps, sizeof info->metrics, &info->metrics);
    WinReleasePS(hps);
    FreeEmlsAdvances(info);  // measured in the font before
}

void LayoutEmlsLines(HWND hwnd) {
    EmlsInfo *info = (EmlsInfo *)WinQueryWindowPtr(hwnd, 0);
    if (!info) return;
    MeasureWideCharacters(hwnd, info);
    RECTL rect;
    WinQueryWindowRect(hwnd, &rect);
    const LONG W = rect.xRight - rect.xLeft - EmlsScrollBarWidth() - 3;

    LONG topRun = info->topLine < info->lineCount ? (LONG)info->lineTable[info->topLine] : 0;
    ULONG topOffset = topRun < info->runCount ? info->runs[topRun].offset : (ULONG)topRun;
    info->runCount = 0;
    info->lineCount = 0;
    info->lineStartPending = 0;
    UCHAR fore = EMLS_CLR_TEXT, back = EMLS_CLR_TEXTBG, style = 0;
    const LONG s = info->charWidths[' '];
    const unsigned char *t = (const unsigned char *)info->text;
    const ULONG n = info->textLength;

    ULONG runStart = 0, wordStart = 0;
    LONG f = 0, w = 0;
    bool boundary = false, topFound = false;
    LONG newTop = 0;
    auto add = [&](UCHAR kind, ULONG from, ULONG to) {
        AddEmlsRun(info, kind, fore, back, style, to > from ? (LONG)(to - from) : 0, from);
    };
    for (ULONG i = 0; i < n; ++i) {
        unsigned char c = t[i];
        if (!topFound && i >= topOffset) {
            newTop = info->lineCount;
            topFound = true;
        }
        if (c == '\r') continue;
        if (c == 0 && i + EMLS_ESCAPE_SIZE <= n) {
            // A word that began its line stays there however wide: breaking before it would
            // leave an empty line.
            if (f > 0 && f + w > W - 20) {
                add(0, runStart, wordStart);
                runStart = wordStart;
                f = 0;
            }
            f += w;
            add(1, runStart, i);
            fore = t[i + 1];
            back = t[i + 2];
            style = t[i + 3];
            i += EMLS_ESCAPE_SIZE - 1;
            runStart = wordStart = i + 1;
            w = 0;
            continue;
        }
        if (c == '\n') {
            if (f > 0 && f + w > W - 20) {
                add(0, runStart, wordStart);
                runStart = wordStart;
            }
            add(0, runStart, i + 1);
            runStart = wordStart = i + 1;
            f = w = 0;
            continue;
        }
        if (c == ' ') {
            f += w;
            if (f > W - 10) {
                add(0, runStart, wordStart);
                runStart = wordStart;
                f = s + w;
            } else {
                f += s;
            }
            wordStart = i + 1;
            w = 0;
            boundary = true;
            continue;
        }
        LONG size = 1, cw = EmlsCharAdvance(info, i, &size);
        if (w + cw < W - 10) {
            w += cw;
            i += (ULONG)size - 1;
            continue;
        }
        // A word wider than the line: it is broken here and goes on on the next line.
        if (boundary) {
            add(0, runStart, wordStart);
            runStart = wordStart;
        }
        add(0, runStart, i);
        runStart = wordStart = i;
        f = 0;
        w = cw;
        boundary = false;
        i += (ULONG)size - 1;
    }
    if (f > 0 && f + w > W - 20) {
        add(0, runStart, wordStart);
        runStart = wordStart;
    }
    add(0, runStart, n);
    if (info->lineCount == 0) {
        info->lineTable[0] = 0;
        info->lineCount = 1;
    }
    info->topLine = topFound ? newTop : 0;
    if (info->topLine >= info->lineCount) info->topLine = info->lineCount - 1;
    if (info->topLine < 0) info->topLine = 0;

    LONG fit = EmlsLinesThatFit(hwnd, info);
    if (info->scrollBar) {
        LONG last = info->lineCount - fit;
        if (last < 0) last = 0;
        WinSendMsg(info->scrollBar, SBM_SETSCROLLBAR, MPFROMSHORT(info->topLine), MPFROM2SHORT(0, last));
        WinSendMsg(info->scrollBar, SBM_SETTHUMBSIZE, MPFROM2SHORT(fit, info->lineCount), 0);
    }
}

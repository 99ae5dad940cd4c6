// The tree's fonts: the window font named by its font presentation parameter, the underlined
// font (logical font 1) rows with TIF_UNDERLINE use, the colour table every presentation space
// the tree paints in gets, and the character widths that measure texts on any thread.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "treeview/treeint.h"

namespace {

// Turns a font name such as "10.Helv.Bold" into logical fonts and a colour table in a presentation
// space, and measures text from stored widths so that measuring needs no such space. TreePreparePS
// sets a space up and TreeReleasePSFonts removes its fonts; TreeMeasureFont runs both around its
// queries and stores the results in TreeInfo. The width functions then read that copy, and
// TreeCellText finds the characters a cell shows.
constexpr LONG kWindowFont = 2;     // logical font id of the window font
constexpr LONG kUnderlinedFont = 1; // and of the underlined font

// "<points>.<face>[.<attribute>]": the point size and the face; attributes are ignored here
// except Bold and Italic.
bool ParseFont(const char *text, LONG *points, char *face, size_t faceSize, USHORT *selection) {
    char *end = nullptr;
    long pt = strtol(text, &end, 10);
    // Every rejection comes before the first write to an output, so both callers preset their
    // defaults and ignore the result.
    if (pt <= 0 || !end || *end != '.') return false;
    const char *f = end + 1;
    const char *dot = strchr(f, '.');
    size_t n = dot ? (size_t)(dot - f) : strlen(f);
    if (n == 0 || n >= faceSize) return false;
    memcpy(face, f, n);
    face[n] = 0;
    *selection = 0;
    // Starts at the dot after the face: "10.Helv.Bold.Italic" sets both bits, and without a second
    // dot the loop does not run.
    for (const char *a = dot; a; a = strchr(a + 1, '.')) {
        if (!strncmp(a + 1, "Bold", 4)) *selection |= FATTR_SEL_BOLD;
        if (!strncmp(a + 1, "Italic", 6)) *selection |= FATTR_SEL_ITALIC;
    }
    *points = (LONG)pt;
    return true;
}

void MakeFont(HPS hps, LONG lcid, const char *face, USHORT selection, LONG points) {
    FATTRS fat{};
    fat.usRecordLength = sizeof fat;
    fat.fsSelection = selection;
    snprintf(fat.szFacename, sizeof fat.szFacename, "%s", face);
    fat.usCodePage = 850;
    fat.fsFontUse = FATTR_FONTUSE_OUTLINE | FATTR_FONTUSE_NOMIX;
    GpiDeleteSetId(hps, lcid);
    GpiCreateLogFont(hps, nullptr, lcid, &fat);
    LONG dpi = 96;
    HDC hdc = GpiQueryDevice(hps);
    if (hdc) {
        LONG caps = 0;
        if (DevQueryCaps(hdc, CAPS_VERTICAL_FONT_RES, 1, &caps) && caps > 0) dpi = caps;
    }
    SIZEF box;
    // An outline font takes its size from the character box, in 16.16 fixed point: 8 points at 96
    // dpi is 10.67, stored as 699050.
    box.cx = box.cy = (FIXED)((double)points * dpi / 72.0 * 65536.0);
    GpiSetCharBox(hps, &box);
}

}  // namespace

void TreeSelectFont(HPS hps, const char *fontNameSize, LONG lcid) {
    LONG points = 8;
    char face[FACESIZE] = "Helv";
    USHORT selection = 0;
    ParseFont(fontNameSize ? fontNameSize : "", &points, face, sizeof face, &selection);
    MakeFont(hps, lcid, face, selection, points);
    GpiSetCharSet(hps, lcid);
}

void TreePreparePS(TreeInfo *info, HPS hps) {
    LONG points = 8;
    char face[FACESIZE] = "Helv";
    USHORT selection = 0;
    ParseFont(info->fontName, &points, face, sizeof face, &selection);
    // Both fonts get the same point size, so the character box left by the second call also fits
    // rows drawn in the underlined font.
    MakeFont(hps, kUnderlinedFont, face, (USHORT)(selection | FATTR_SEL_UNDERSCORE), points);
    MakeFont(hps, kWindowFont, face, selection, points);
    GpiSetCharSet(hps, kWindowFont);

    LONG table[2 * (TREE_COLOUR_PAIRS + 2)];
    LONG n = 0;
    for (LONG i = 0; i < info->colourCount && i < TREE_COLOUR_PAIRS; ++i) {
        if (info->colours[i].index < 0 || info->colours[i].rgb > 0xFFFFFF) continue;
        table[n++] = info->colours[i].index;
        table[n++] = (LONG)info->colours[i].rgb;
    }
    table[n++] = 0;
    table[n++] = (LONG)(info->backColor & 0xFFFFFF);
    table[n++] = 16;
    table[n++] = (LONG)(info->lineColor & 0xFFFFFF);
    GpiCreateLogColorTable(hps, 0, LCOLF_INDRGB, 0, n, table);
}

void TreeReleasePSFonts(HPS hps) {
    // A character set that is still selected can't be deleted, so the default goes in first.
    GpiSetCharSet(hps, LCID_DEFAULT);
    GpiDeleteSetId(hps, kUnderlinedFont);
    GpiDeleteSetId(hps, kWindowFont);
}

void TreeMeasureFont(TreeInfo *info) {
    HPS hps = WinGetPS(info->hwnd);
    if (!hps) return;
    TreePreparePS(info, hps);
    // Measured aside and stored under the write lock: workers scroll and measure with them.
    FONTMETRICS fm;
    bool haveMetrics = GpiQueryFontMetrics(hps, sizeof fm, &fm);
    LONG widths[TREE_CHAR_WIDTHS];
    bool haveWidths = GpiQueryWidthTable(hps, 0, TREE_CHAR_WIDTHS, widths);
    TreeReleasePSFonts(hps);
    WinReleasePS(hps);
    TreeWriteLock lock(info);
    if (haveMetrics) {
        fm.lMaxBaselineExt = fm.lMaxAscender + fm.lMaxDescender;
        info->fm = fm;
        // Rows are laid out by stepping this far, so it never drops below 1; ascender 12 and
        // descender 4 give 16.
        info->rowHeight = fm.lMaxBaselineExt > 0 ? fm.lMaxBaselineExt : 1;
    }
    if (haveWidths) memcpy(info->charWidths, widths, sizeof widths);
}

extern "C" void QueryTreeCharWidths(HWND hwndTree, PLONG table) {
    if (!table) return;
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info) return;
    TreeReadLock lock(info);
    // The caller's table must hold TREE_CHAR_WIDTHS entries; with this copy it can call
    // TreeTextWidth without the lock.
    memcpy(table, info->charWidths, sizeof info->charWidths);
}

extern "C" LONG TreeTextWidth(const LONG *table, const char *text) {
    LONG width = 0;
    if (!table || !text) return 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
        width += *p < TREE_CHAR_WIDTHS ? table[*p] : table['x'];
    return width;
}

// Takes a byte count because TreeCellText can return text with no terminator at its length. Bytes
// outside the table count as the average width here, but as the width of x in TreeTextWidth.
LONG TreeMeasureText(const TreeInfo *info, const char *text, LONG length) {
    LONG width = 0;
    for (LONG i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        width += c < TREE_CHAR_WIDTHS ? info->charWidths[c] : info->fm.lAveCharWidth;
    }
    return width;
}

// Returns a pointer into the cell or to the string the cell addresses, not a copy, so it lasts
// only as long as that data.
const char *TreeCellText(const TreeInfo *, const TreeColumn *column, const BYTE *cell, LONG *length,
                         bool substring) {
    const char *text = "";
    LONG len = 0;
    USHORT dl = column->dataLength;
    if (column->kind == TCK_STRING || (column->kind == TCK_TEXT && (column->flags & TCF_POINTER))) {
        if (dl >= TREE_ADDRESS_SIZE) {
            const char *p = TreeRowGetAddress(cell);
            if (p) text = p;
        }
        len = (LONG)strlen(text);
    } else if (column->kind == TCK_TEXT) {
        LONG room = (LONG)dl - TreeTextTrailer(column->flags);
        text = (const char *)cell;
        // Looks at one byte more than the room to detect overlong text: with room 19, a result of
        // 20 means no terminator was found, and the text is cut to at most 19 bytes.
        len = room > 0 ? (LONG)strnlen(text, (size_t)room + 1) : 0;
        if (len > room) len = (LONG)WinCharBoundary(0, text, (ULONG)room);  // whole characters
    }
    if (substring && column->kind == TCK_TEXT && (column->flags & TCF_SUBSTRING) && !(column->flags & TCF_ICON) &&
        dl >= TREE_SUBSTART_FROM_END) {
        LONG start = cell[dl - TREE_SUBSTART_FROM_END];
        LONG end = cell[dl - TREE_SUBEND_FROM_END];
        // Both offsets are clamped to the text and the end is exclusive: 12 bytes with start 4 and
        // end 200 give 8 bytes from offset 4, and an end before the start gives length 0.
        if (start > len) start = len;
        if (end > len) end = len;
        if (end < start) end = start;
        text += start;
        len = end - start;
    }
    *length = len;
    return text;
}

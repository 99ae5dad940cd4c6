/* Page layout of printed text: the queued device context and its presentation space in 0.1 mm
 * with 10 mm margins inside the printable area, the print font, lines broken at their last
 * blank that fits (or inside a word that fits no line), page ranges and page ejects, and labels
 * with their values indented behind them. */
#include "print/print.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "log/log.h"
#include "profile/settings.h"
#include "resid.h"

extern "C" {

HDC OpenPrinterDC(HAB hab, const char *docName, ULONG queue)
{
    PPRQINFO3 q = PrintQueueAt(queue);
    if (!q) return 0;
    CHAR driver[256];
    snprintf(driver, sizeof driver, "%s", q->pszDriverName ? q->pszDriverName : "");
    // The queue names its driver as driver and device joined by a dot, and only the part before
    // the dot is wanted: "DRV.Model" becomes "DRV".
    if (char *dot = strchr(driver, '.')) *dot = 0;
    DEVOPENSTRUC dop;
    memset(&dop, 0, sizeof dop);
    dop.pszLogAddress = q->pszName;
    dop.pszDriverName = driver;
    dop.pdriv = q->pDriverData;
    dop.pszDataType = (PSZ) "PM_Q_STD";
    dop.pszComment = (PSZ)docName;
    dop.pszQueueProcName = q->pszPrProc;
    // Nine is the number of fields in the structure; the last three stay null from the memset.
    return DevOpenDC(hab, OD_QUEUED, "*", 9, reinterpret_cast<PDEVOPENDATA>(&dop), 0);
}

HPS CreatePrinterPS(HAB hab, HDC hdc, PRECTL page)
{
    // With a count of zero the call only returns the number of forms, which sizes the array for
    // the second call.
    LONG count = DevQueryHardcopyCaps(hdc, 0, 0, nullptr);
    if (count <= 0) {
        LogOut(2, "(PRINT) The printer has no form");
        return 0;
    }
    std::vector<HCINFO> forms(static_cast<size_t>(count));
    LONG got = DevQueryHardcopyCaps(hdc, 0, count, forms.data());
    if (got <= 0) return 0;
    // The first form is the fallback when none is marked as current.
    const HCINFO *cur = &forms[0];
    for (LONG i = 0; i < got; i++)
        if (forms[size_t(i)].flAttributes & HCAPS_CURRENT) cur = &forms[size_t(i)];
    // Form sizes are in millimetres, hence the factor 10, and positions count from the clip edge.
    // For a form 210 wide with clips at 5 and 205, xLeft is 0 + 100 = 100 and xRight is 2050 - 50
    // - 100 = 1900, a line width of 180 mm.
    page->xLeft = std::max<LONG>(0, -10 * cur->xLeftClip) + 100;
    page->yBottom = std::max<LONG>(0, -10 * cur->yBottomClip) + 100;
    page->xRight = std::min<LONG>(10 * cur->xRightClip, 10 * cur->cx) - 10 * cur->xLeftClip - 100;
    page->yTop = std::min<LONG>(10 * cur->yTopClip, 10 * cur->cy) - 10 * cur->yBottomClip - 100;
    SIZEL size = {0, 0};
    return GpiCreatePS(hab, hdc, &size, PU_LOMETRIC | GPIA_ASSOC);
}

LONG PrinterStartDoc(HDC hdc, const char *docName)
{
    return DevEscape(hdc, DEVESC_STARTDOC, LONG(strlen(docName)), (PBYTE)docName, nullptr, nullptr);
}

LONG PrinterEndDoc(HDC hdc)
{
    USHORT jobId = 0;
    LONG out = sizeof jobId;
    return DevEscape(hdc, DEVESC_ENDDOC, 0, nullptr, &out, (PBYTE)&jobId);
}

LONG PrinterNewFrame(HDC hdc) { return DevEscape(hdc, DEVESC_NEWFRAME, 0, nullptr, nullptr, nullptr); }

void SetupPrintFont(HPS hps, const RECTL *page, FONTMETRICS *fm, POINTL *pos)
{
    GpiCreateLogFont(hps, nullptr, 1, &Globals.printFont);
    GpiSetCharSet(hps, 1);
    // The point size is a 16.16 fixed number, of which only the whole points count. One point is
    // taken as 3.6 units of 0.1 mm, so 12 points give 43.2, cut to 43.
    FIXED side = MAKEFIXED(LONG((Globals.printPointSize >> 16) * 3.6), 0);
    SIZEF box = {side, side};
    GpiSetCharBox(hps, &box);
    // Queried after the character box is set, since the metrics depend on it.
    GpiQueryFontMetrics(hps, sizeof *fm, fm);
    pos->x = page->xLeft;
    pos->y = page->yTop - fm->lMaxBaselineExt;
}

LONG QueryTextWidth(HPS hps, const char *text)
{
    POINTL box[TXTBOX_COUNT];
    if (!GpiQueryTextBox(hps, LONG(strlen(text)), text, TXTBOX_COUNT, box)) return 0;
    // The two right corners differ when the text box is slanted, so the larger one counts.
    return std::max(box[TXTBOX_TOPRIGHT].x, box[TXTBOX_BOTTOMRIGHT].x);
}

// Returns how many characters were placed. Fewer than count means the page is full, and the caller
// changes the page and passes the rest.
LONG PrintWrapped(HPS hps, POINTL *pos, LONG count, const char *text, const RECTL *rect, LONG drawing)
{
    LONG done = 0;
    // One more than the 512 characters of a piece, because the position after the last character
    // is returned too.
    POINTL at[513];
    while (done < count) {
        const char *piece = text + done;
        LONG n = std::min<LONG>(512, count - done);
        DisplayOut("Number of chars: %d\n", (int)n);
        POINTL box[TXTBOX_COUNT];
        GpiQueryTextBox(hps, n, piece, TXTBOX_COUNT, box);
        pos->y -= box[TXTBOX_TOPLEFT].y;
        // Tests the descent before drawing, so no line is cut at the bottom. The lowered position
        // doesn't matter then, as PrintNextPage sets it anew.
        if (pos->y + box[TXTBOX_BOTTOMLEFT].y < rect->yBottom) return done;
        GpiQueryCharStringPosAt(hps, pos, 0, n, piece, nullptr, at);
        LONG k = 0;
        while (k < n && at[k + 1].x < rect->xRight) k++;
        LONG len = n;
        // k is the first character that doesn't fit. If "hello world" has room for 8 characters,
        // the search goes back to the blank at 5 and len is 6, so "world" starts the next line.
        // Blanks at the break stay on the upper line.
        if (k < n) {
            LONG e = k;
            if (piece[e] == ' ')
                while (e < n && piece[e] == ' ') e++;
            LONG b = e - 1;
            while (b >= 1 && piece[b] != ' ') b--;
            len = b >= 1 ? b + 1 : k;
            /* A width that fits no character at all: the word is broken after its first
             * character, so that every line makes progress. */
            if (len == 0) len = 1;
        }
        // Skipped pages go through the same measuring and breaking, which keeps the page numbers
        // right for a range.
        if (drawing) GpiCharStringAt(hps, pos, len, piece);
        done += len;
        pos->y += box[TXTBOX_BOTTOMLEFT].y;
    }
    return done;
}

void PrintNextPage(HDC hdc, const RECTL *rect, POINTL *pos, const PrintOptions *options, PrintPageState *st,
                   const FONTMETRICS *fm)
{
    pos->x = rect->xLeft;
    pos->y = rect->yTop - fm->lMaxBaselineExt;
    st->page++;
    CHAR text[32];
    if (options && options->pagesOnly) {
        // Past the range nothing is ejected; ending the document completes the last page.
        if (st->page > LONG(options->toPage)) {
            st->stop = 1;
            return;
        }
        if (st->page >= LONG(options->fromPage)) {
            st->shown = st->page;
            st->drawing = 1;
            snprintf(text, sizeof text, "Page %d", (int)st->shown);
            SetPrintStatus(DID_PRINTSTATUS_STATUS, text);
        }
        // The first page of the range needs no eject, as nothing was drawn before it. For pages 3
        // to 4, entering 3 ejects nothing, entering 4 ejects once and entering 5 stops.
        if (st->page > LONG(options->fromPage)) PrinterNewFrame(hdc);
        return;
    }
    PrinterNewFrame(hdc);
    st->drawing = 1;
    st->shown = st->page;
    snprintf(text, sizeof text, "Page %d", (int)st->shown);
    SetPrintStatus(DID_PRINTSTATUS_STATUS, text);
}

void PrintLine(HPS hps, HDC hdc, const char *line, LONG length, const RECTL *rect, POINTL *pos, PrintPageState *st,
               const FONTMETRICS *fm, const PrintOptions *options)
{
    if (st->stop) return;
    // Empty text has no box to measure, so the font's line height is used.
    if (length == 0) {
        pos->y -= fm->lMaxBaselineExt;
        if (pos->y < rect->yBottom) PrintNextPage(hdc, rect, pos, options, st, fm);
        return;
    }
    LONG done = 0;
    // Taking nothing is normal once, when the current page is already full; only after a page
    // change does it mean that no page will do.
    bool freshPage = false;
    while (done < length && !st->stop) {
        LONG n = PrintWrapped(hps, pos, length - done, line + done, rect, st->drawing);
        done += n;
        if (done >= length) break;
        /* A page that takes nothing (a font taller than the page) would never end. */
        if (n == 0 && freshPage) {
            LogOut(2, "(PRINT) The print font does not fit the page");
            st->stop = 1;
            break;
        }
        PrintNextPage(hdc, rect, pos, options, st, fm);
        freshPage = true;
    }
}

void PrintLabelledText(HPS hps, HDC hdc, const char *label, const char *text, const RECTL *rect, POINTL *pos,
                       PrintPageState *st, const FONTMETRICS *fm, const PrintOptions *options)
{
    POINTL keep = *pos;
    if (*label && !st->stop) PrintLine(hps, hdc, label, LONG(strlen(label)), rect, pos, st, fm, options);
    /* The value starts on the label's line; a label without a value keeps its line. */
    if (!*text) {
        pos->x = rect->xLeft;
        return;
    }
    *pos = keep;
    // The value gets a left margin behind the label, so wrapped lines, further items and lines
    // after a page change all align there.
    RECTL indented = *rect;
    indented.xLeft += QueryTextWidth(hps, label);
    pos->x = indented.xLeft;
    const char *p = text;
    while (*p && !st->stop) {
        const char *lf = strchr(p, '\n');
        LONG len = lf ? LONG(lf - p) : LONG(strlen(p));
        PrintLine(hps, hdc, p, len, &indented, pos, st, fm, options);
        p += len;
        // Steps over the line feed, so one at the very end adds no blank line, while two in a row
        // print one.
        if (*p == '\n') p++;
    }
    pos->x = rect->xLeft;
}

}  // extern "C"

/* The EMLS text viewer ("Quillet/2 EMLS Class"): a read-only scrolling window that shows an
 * article body with quotation lines, links and addresses coloured, answers the part of the
 * multi-line edit control's messages that the text operations use, and adds its own messages.
 * The instance record, its text model (marked-up text with 5-byte colour escapes) and the
 * functions shared by the viewer's source files. */
#ifndef QUILLET_EMLS_H
#define QUILLET_EMLS_H

#include <pm/gpi.h>
#include <pm/mle.h>
#include <pm/win.h>

#include "resid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EMLS_CLASS "Quillet/2 EMLS Class"

#define EMLSM_FORMAT (WM_USER + 2000)
#define EMLSM_SCROLLTOOFFSET (WM_USER + 2001)
#define EMLSM_SKIPHEADERS (WM_USER + 2002)
#define EMLSM_CLEAR (WM_USER + 2003)
#define EMLSM_PAGEDOWN (WM_USER + 2005)
#define EMLSM_QUERYSELTEXT (WM_USER + 2006)
#define EMLSM_ROT13 (WM_USER + 2007)
#define EMLSM_SETQUOTEDSTRINGS (WM_USER + 2008)
#define EMLSM_PAGEUP (WM_USER + 2009)

#define EMLS_MAX_LINES 15000
#define EMLS_MAX_RUNS 15000
#define EMLS_TEXT_SIZE 2000000   /* the text buffer's first size; it grows for longer texts */
#define EMLS_MAX_RUN_BYTES 4095  /* a longer stretch of one colour is split over several runs */
#define EMLS_SELTEXT_SIZE 36863  /* what MLM_QUERYSELTEXT takes its buffer to hold */
#define EMLS_ESCAPE_SIZE 5

/* Colour indices of the viewer's logical colour table (foreground, background pairs). */
#define EMLS_CLR_TEXT 19
#define EMLS_CLR_TEXTBG 20
#define EMLS_CLR_QUOTE 21
#define EMLS_CLR_QUOTEBG 22
#define EMLS_CLR_URL 23
#define EMLS_CLR_URLBG 24
#define EMLS_CLR_MAIL 25
#define EMLS_CLR_MAILBG 26
#define EMLS_CLR_STRING 27
#define EMLS_CLR_STRINGBG 28
#define EMLS_CLR_SEL 29
#define EMLS_CLR_SELBG 30

/* Style byte of an escape. */
#define EMLS_STYLE_SET 0x80
#define EMLS_STYLE_UNDERSCORE 0x01
#define EMLS_STYLE_LINK 0x02
#define EMLS_STYLE_ITALIC 0x04

#define EMLS_TIMER_AUTOSCROLL 1
#define EMLS_TIMER_CARET 2


#pragma pack(push, 1)
typedef struct _EmlsRun {
    UCHAR kind;   /* 0: last run of its line; 1: more follow on the line */
    UCHAR style;
    UCHAR fore;
    UCHAR back;
    SHORT length;
    SHORT width;
    ULONG offset;
} EmlsRun;
#pragma pack(pop)

typedef struct _EmlsInfo {
    LONG topLine;
    ULONG *lineTable;
    LONG lineCount;
    LONG lineStartPending;
    LONG selAnchor;
    LONG selEnd;
    LONG mouseSelecting;
    POINTL lastPointer;
    EmlsRun *runs;
    LONG runCount;
    FONTMETRICS metrics;
    LONG lineHeight;
    PCHAR text;
    ULONG textLength;
    ULONG textCapacity; /* bytes allocated for text (the buffer grows as imports need) */
    LONG charWidths[256];
    LONG autoScroll;
    LONG selBandY;
    LONG cursorOffset;
    LONG cursorRun;
    LONG cursorLine;
    POINTL caret;
    PVOID importBuffer;
    HWND scrollBar;
    LONG focused;
    LONG textColour;
    LONG backColour;
    LONG quotedStrings;
    /* Ours: where the pointer was at the last auto-scroll decision (above, below or inside). */
    LONG autoScrollDirection;
    /* Ours: in UTF-8, the advances of the characters beyond ASCII and of the clusters drawn
     * otherwise, measured in the viewer's font by the layout (see EmlsCharAdvance). */
    PVOID wideAdvances;
} EmlsInfo;

static_assert(sizeof(EmlsRun) == 12, "EmlsRun is 12 bytes");

/* Exported: registers the class, loads the link pointer and returns its handle. */
HPOINTER InitEMLS(HAB hab);
MRESULT EmlsWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The letter rotation of ROT13; every other byte is returned unchanged. */
CHAR Rot13Char(CHAR c);

/* Markup and layout. */
void MarkupEmlsText(EmlsInfo *info, PCHAR *text, ULONG *length, ULONG *capacity);
void LayoutEmlsLines(HWND hwnd);
void AddEmlsRun(EmlsInfo *info, UCHAR kind, UCHAR fore, UCHAR back, UCHAR style, LONG length, ULONG offset);
LONG MeasureEmlsRun(const EmlsInfo *info, const EmlsRun *run);
LONG MeasureEmlsText(const EmlsInfo *info, const char *text);
/* The advance of the cluster at text offset i (below textLength) as drawing moves the pen, and
 * its bytes in *size: a byte of the width table, or in UTF-8 a character of several bytes (or a
 * byte that is none, drawn as U+FFFD) by its measured advance, or a cluster that its line draws
 * otherwise (several characters drawn as one, a joined form) by its advance there. */
LONG EmlsCharAdvance(const EmlsInfo *info, ULONG i, LONG *size);
void FreeEmlsAdvances(EmlsInfo *info);
void QueryEmlsCharWidths(HWND hwnd);

/* Painting. */
void PaintEmls(HWND hwnd, HPS hps, const RECTL *update);
void DrawEmlsText(HPS hps, const EmlsInfo *info, ULONG offset, LONG length, POINTL *pen);
void EmlsBlinkCaret(HWND hwnd);
HPOINTER EmlsLinkPointer(void);

/* Cursor, selection, scrolling, search and clipboard. */
void EmlsSetCursor(HWND hwnd, LONG offset);
void EmlsSetSelection(HWND hwnd, LONG anchor, LONG end);
void EmlsSelectAll(HWND hwnd);
void EmlsSelectWord(HWND hwnd, POINTL pt);
LONG EmlsHitTest(HWND hwnd, EmlsInfo *info, POINTL pt, LONG *bandTop);
/* The last byte of the character at offset p (p itself in a single-byte code page): the
 * selection's upper end, which is inclusive, reaches over the whole character. */
LONG EmlsCharEnd(const EmlsInfo *info, LONG p);
LONG EmlsScrollDown(HWND hwnd, LONG lines, BOOL notify);
LONG EmlsScrollUp(HWND hwnd, LONG lines, BOOL notify);
void EmlsScrollToLine(HWND hwnd, LONG line, BOOL notify);
LONG EmlsCaretRect(HWND hwnd, LONG run, RECTL *rect);
void EmlsCursorUpLines(HWND hwnd, LONG lines);
void EmlsCursorDownLines(HWND hwnd, LONG lines);
ULONG EmlsSearch(HWND hwnd, ULONG options, MLE_SEARCHDATA *search);
LONG EmlsCopySelection(HWND hwnd, PCHAR buffer, LONG size);
void EmlsCopyToClipboard(HWND hwnd);
MRESULT EmlsChar(HWND hwnd, MPARAM mp1, MPARAM mp2);
MRESULT EmlsMouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void EmlsAutoScrollTick(HWND hwnd);
/* The run with the link bit under the point, or -1 (none while a mouse selection runs). */
LONG EmlsLinkRunAt(HWND hwnd, EmlsInfo *info, POINTL pt);
/* Opens the link of a run: an address in a post window, anything else in the browser. */
void EmlsOpenLink(HWND hwnd, EmlsInfo *info, LONG run);

/* Geometry shared by the source files. */
LONG EmlsScrollBarWidth(void);
void EmlsTextArea(HWND hwnd, RECTL *area);
LONG EmlsLinesThatFit(HWND hwnd, const EmlsInfo *info); /* (height - 3) / line height */
/* The line of an offset: the last line whose first run starts at or before it. */
LONG EmlsLineOfOffset(const EmlsInfo *info, LONG offset);
/* Runs of a line: [first, end). */
LONG EmlsLineFirstRun(const EmlsInfo *info, LONG line);
LONG EmlsLineEndRun(const EmlsInfo *info, LONG line);

#ifdef __cplusplus
}
#endif

#endif

#ifdef __cplusplus
#include <string>
/* The markup pass on plain bytes: what MarkupEmlsText writes back over the viewer's text. */
std::string MarkupEmlsBytes(const char *text, size_t length, bool quotedStrings);
#endif

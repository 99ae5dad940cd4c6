// The viewer's window: class registration, the instance record's life, the multi-line edit
// messages it answers, its own messages (format, scroll to an offset, skip headers, clear,
// paging, ROT13) and the opening of links.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pm/dlg.h>

#include "browser/browser.h"
#include "dynalloc/dynalloc.h"
#include "emls/emls.h"
#include "emls/mailhooks.h"
#include "emls/newslink.h"
#include "log/log.h"
#include "profile/settings.h"

namespace {

// Turns window messages into work on one EmlsInfo per window: Create allocates the record and
// stores it in the window's extra bytes, EmlsWndProc fetches it for later messages, and Destroy
// detaches and frees it. Text comes in by setting the import buffer, importing pieces and then
// sending EMLSM_FORMAT, which marks it up and lays it out; until then the runs do not describe the
// new text. Runs and lines are offsets into the text, so a change to it is followed by a new
// layout before the repaint.
HPOINTER g_linkPointer = NULLHANDLE;
constexpr USHORT kScrollBarId = 1;

EmlsInfo *Info(HWND hwnd) { return (EmlsInfo *)WinQueryWindowPtr(hwnd, 0); }

LONG WindowHeight(HWND hwnd) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    return r.yTop - r.yBottom;
}

void SetScrollBar(EmlsInfo *info, LONG pos, LONG last, LONG visible, LONG total) {
    if (!info->scrollBar) return;
    WinSendMsg(info->scrollBar, SBM_SETSCROLLBAR, MPFROMSHORT(pos), MPFROM2SHORT(0, last < 0 ? 0 : last));
    WinSendMsg(info->scrollBar, SBM_SETTHUMBSIZE, MPFROM2SHORT(visible, total), 0);
}

// Makes the line holding the offset the top line and puts the cursor there; the last lines
// may stand at the top with empty space below them.
void ScrollToOffset(HWND hwnd, EmlsInfo *info, LONG offset) {
    LONG line = EmlsLineOfOffset(info, offset);
    info->topLine = line;
    info->cursorLine = line;
    info->cursorRun = EmlsLineFirstRun(info, line);
    info->cursorOffset = offset;
    LONG fit = info->lineHeight > 0 ? WindowHeight(hwnd) / info->lineHeight : 1;
    if (info->lineCount - line < fit) SetScrollBar(info, line, line, fit, line + fit);
    if (info->scrollBar) WinSendMsg(info->scrollBar, SBM_SETPOS, MPFROMSHORT(line), 0);
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Finds the blank line that ends the headers and goes past it and the blank lines that follow. In
// "A: b\n \nHi" the LF at offset 6 closes a line of one space, so 7 is recorded and the H stops
// the scan. A blank first line does not count, as lineBlank starts false, and without a blank line
// the view stays where it is.
void SkipHeaders(HWND hwnd, EmlsInfo *info) {
    const unsigned char *t = (const unsigned char *)info->text;
    LONG recorded = -1;
    bool lineBlank = false;  // only spaces since the last LF
    for (ULONG i = 0; i < info->textLength; ++i) {
        unsigned char c = t[i];
        if (c == 0) {
            i += EMLS_ESCAPE_SIZE - 1;
            lineBlank = false;
            continue;
        }
        if (c == '\n') {
            if (lineBlank) recorded = (LONG)i + 1;
            lineBlank = true;
            continue;
        }
        if (c == ' ') continue;
        if (recorded >= 0) break;
        lineBlank = false;
    }
    if (recorded >= 0) ScrollToOffset(hwnd, info, recorded);
}

// The descent is taken off first, so a line that fits only without it is not counted: a height of
// 322 with a descent of 4 and lines of 16 gives 19, not 20.
LONG PageLines(HWND hwnd, const EmlsInfo *info) {
    if (info->lineHeight <= 0) return 1;
    return (WindowHeight(hwnd) - info->metrics.lMaxDescender) / info->lineHeight;
}

void Clear(HWND hwnd, EmlsInfo *info) {
    info->topLine = 0;
    info->textLength = 0;
    info->runCount = 0;
    info->lineCount = 0;
    info->cursorOffset = 0;
    info->cursorLine = 0;
    info->cursorRun = 0;
    info->lineTable[0] = 0;
    info->selAnchor = info->selEnd = -1;
    info->mouseSelecting = 0;
    LayoutEmlsLines(hwnd);
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Copies count bytes of the import buffer to the text at *offset; NUL bytes, which would read
// as colour escapes, become spaces. The text grows when it must; without memory the import
// takes what fits and answers how much that was.
ULONG Import(EmlsInfo *info, ULONG *offset, ULONG count) {
    if (!info->importBuffer || !offset) return 0;
    ULONG at = *offset;
    if (at > info->textLength) at = info->textLength;
    // One byte stays spare. Importing 500 bytes at offset 1000 needs 1501 and asks for 1876, a
    // quarter more, so that a series of small imports does not reallocate each time.
    ULONG need = at + count + 1;
    if (need > info->textCapacity) {
        ULONG want = need + need / 4;
        PCHAR bigger = (PCHAR)realloc(info->text, want);
        if (bigger) {
            info->text = bigger;
            info->textCapacity = want;
        } else {
            count = info->textCapacity - 1 > at ? info->textCapacity - 1 - at : 0;
            LogOut(LOG_ERROR, "[EMLS] No memory for a text of %lu bytes", (unsigned long)need);
        }
    }
    const char *src = (const char *)info->importBuffer;
    for (ULONG i = 0; i < count; ++i) info->text[at + i] = src[i] ? src[i] : ' ';
    if (at + count > info->textLength) info->textLength = at + count;
    *offset = at + count;
    return count;
}

// Works on the selection, or on the whole text when there is none. Letters are replaced one for
// one, so the length, the offsets and the selection stay as they are and a second call brings the
// text back; the widths do change, which is why the lines are laid out anew.
void Rot13(HWND hwnd, EmlsInfo *info) {
    ULONG from = 0, to = info->textLength;  // [from, to)
    if (info->selAnchor >= 0 && info->selEnd >= 0 && info->selAnchor != info->selEnd) {
        LONG lo = info->selAnchor < info->selEnd ? info->selAnchor : info->selEnd;
        LONG hi = EmlsCharEnd(info, info->selAnchor < info->selEnd ? info->selEnd : info->selAnchor);
        from = (ULONG)lo;
        to = (ULONG)hi + 1 > info->textLength ? info->textLength : (ULONG)hi + 1;
    }
    for (ULONG i = from; i < to; ++i) info->text[i] = Rot13Char(info->text[i]);
    LayoutEmlsLines(hwnd);
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Answering 1 to WM_CREATE makes the window creation fail, so either the whole record exists or no
// window does.
MRESULT Create(HWND hwnd) {
    EmlsInfo *info = (EmlsInfo *)calloc(1, sizeof(EmlsInfo));
    if (!info) return (MRESULT)1;
    info->lineTable = (ULONG *)calloc(EMLS_MAX_LINES, sizeof(ULONG));
    info->runs = (EmlsRun *)calloc(EMLS_MAX_RUNS, sizeof(EmlsRun));
    info->text = (PCHAR)malloc(EMLS_TEXT_SIZE);
    if (!info->lineTable || !info->runs || !info->text) {
        free(info->lineTable);
        free(info->runs);
        free(info->text);
        free(info);
        return (MRESULT)1;
    }
    info->textCapacity = EMLS_TEXT_SIZE;
    info->selAnchor = info->selEnd = -1;
    info->backColour = 0xFFFFFF;
    info->autoScroll = -1;
    info->caret.x = info->caret.y = -1;
    // Stored before the calls below that get only the window handle and have to reach the record
    // through it; QueryEmlsCharWidths must in turn come before the line height is taken from the
    // metrics.
    WinSetWindowPtr(hwnd, 0, info);
    info->scrollBar = WinCreateWindow(hwnd, WC_SCROLLBAR, "", SBS_VERT, 0, 0, 0, 0, hwnd, HWND_TOP, kScrollBarId,
                                      nullptr, nullptr);
    QueryEmlsCharWidths(hwnd);
    info->lineHeight = info->metrics.lMaxBaselineExt > 0 ? info->metrics.lMaxBaselineExt : 16;
    WinPostMsg(hwnd, WM_SIZE, 0, 0);
    LONG rate = WinQuerySysValue(HWND_DESKTOP, SV_CURSORRATE);
    WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, EMLS_TIMER_CARET, (ULONG)(rate > 0 ? rate : 500));
    return 0;
}

// The window loses its pointer first, so a message that arrives during or after the release finds
// no record and goes to the default procedure. FreeEmlsAdvances needs the record, hence its place
// before the last MEMFREE.
void Destroy(HWND hwnd, EmlsInfo *info) {
    WinSetWindowPtr(hwnd, 0, nullptr);
    FreeEmlsAdvances(info);
    MEMFREE(info->lineTable);
    MEMFREE(info->runs);
    MEMFREE(info->text);
    MEMFREE(info);
}

void Size(HWND hwnd, EmlsInfo *info) {
    LayoutEmlsLines(hwnd);
    LONG fit = info->lineHeight > 0 ? WindowHeight(hwnd) / info->lineHeight : 1;
    if (info->lineCount - info->topLine < fit) {
        info->topLine = info->lineCount - fit;
        if (info->topLine < 0) info->topLine = 0;
    }
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG sb = EmlsScrollBarWidth();
    if (info->scrollBar) {
        WinSetWindowPos(info->scrollBar, HWND_TOP, r.xRight - sb, 0, sb, r.yTop - r.yBottom,
                        SWP_MOVE | SWP_SIZE | SWP_SHOW);
        WinSendMsg(info->scrollBar, SBM_SETPOS, MPFROMSHORT(info->topLine), 0);
    }
}

void VScroll(HWND hwnd, EmlsInfo *info, MPARAM mp2) {
    USHORT cmd = SHORT2FROMMP(mp2);
    LONG pageLines = info->lineHeight > 0 ? WindowHeight(hwnd) / info->lineHeight : 1;
    switch (cmd) {
    case SB_LINEUP: EmlsScrollUp(hwnd, 1, TRUE); break;
    case SB_LINEDOWN: EmlsScrollDown(hwnd, 1, TRUE); break;
    case SB_PAGEUP: EmlsScrollUp(hwnd, pageLines, TRUE); break;
    case SB_PAGEDOWN: EmlsScrollDown(hwnd, pageLines, TRUE); break;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION: EmlsScrollToLine(hwnd, (SHORT)SHORT1FROMMP(mp2), FALSE); break;
    default: break;
    }
}

}  // namespace

extern "C" CHAR Rot13Char(CHAR ch) {
    unsigned char c = (unsigned char)ch;
    if (c >= 'a' && c <= 'z') return (CHAR)('a' + (c - 'a' + 13) % 26);
    if (c >= 'A' && c <= 'Z') return (CHAR)('A' + (c - 'A' + 13) % 26);
    return ch;
}

// Must run before the first viewer is created. The 4 extra bytes hold the record's pointer, which
// Info reads at offset 0; the mouse pointer is loaded once, and later calls return the same one.
extern "C" HPOINTER InitEMLS(HAB hab) {
    WinRegisterClass(hab, EMLS_CLASS, EmlsWndProc, CS_SIZEREDRAW, 4);
    if (!g_linkPointer) g_linkPointer = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDP_EMLS_LINK);
    return g_linkPointer;
}

HPOINTER EmlsLinkPointer(void) { return g_linkPointer; }

// Follows the layout from the top line, adding run widths until a line's last run, and returns the
// index of the link run whose band holds the point. The answer is -1 when there is none, when the
// point lies outside the window and while the mouse is selecting.
LONG EmlsLinkRunAt(HWND hwnd, EmlsInfo *info, POINTL pt) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    if (pt.x < r.xLeft || pt.x >= r.xRight || pt.y < r.yBottom || pt.y >= r.yTop) return -1;
    if (info->mouseSelecting) return -1;
    LONG bandTop = r.yTop - info->metrics.lMaxDescender;
    LONG x = 0;
    for (LONG i = EmlsLineFirstRun(info, info->topLine); i < info->runCount; ++i) {
        const EmlsRun &run = info->runs[i];
        if (bandTop < r.yBottom) break;
        if ((run.style & EMLS_STYLE_LINK) && pt.y <= bandTop && pt.y > bandTop - info->lineHeight && pt.x >= x &&
            pt.x <= x + run.width)
            return i;
        x += run.width;
        if (run.kind == 0) {
            x = 0;
            bandTop -= info->lineHeight;
        }
    }
    return -1;
}

void EmlsOpenLink(HWND hwnd, EmlsInfo *info, LONG runIndex) {
    const EmlsRun &run = info->runs[runIndex];
    // The end is looked for in the text and may lie beyond the run; for a marked-up link it is
    // normally the NUL of the escape that restores the colours.
    ULONG end = run.offset;
    while (end < info->textLength) {
        char c = info->text[end];
        if (c == ' ' || c == '\r' || c == '\n' || c == 0) break;
        ++end;
    }
    ULONG length = end - run.offset;
    // The markup wrote what the link is: a link with a scheme is underscored, an address not.
    bool mail = !(run.style & EMLS_STYLE_UNDERSCORE);
    ULONG limit = mail ? 254 : MAX_URL_LENGTH;
    if (length == 0) return;
    // Refused rather than cut, since a shortened link would name another target; for links with a
    // scheme the limit also leaves room for the closing NUL in link.
    if (length > limit) {
        LogOut(LOG_WARNING, "[EMLS] A link of %lu characters is too long to open", (unsigned long)length);
        return;
    }
    char link[MAX_URL_LENGTH + 1];
    memcpy(link, info->text + run.offset, length);
    link[length] = 0;
    if (!mail && IsNewsArticleLink(link)) {
        OpenNewsLinkArticle(WinQueryWindow(hwnd, QW_PARENT), link);
    } else if (mail) {
        char title[MAX_URL_LENGTH + 16];
        snprintf(title, sizeof title, "Post to %s\n", link);
        OpenMailLinkPost(WinQueryWindow(hwnd, QW_PARENT), link, title);
    } else {
        OpenUrl(link);
    }
}

MRESULT EmlsWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CREATE) return Create(hwnd);
    EmlsInfo *info = Info(hwnd);
    // Messages can arrive before WM_CREATE has stored the record and after Destroy has cleared it.
    if (!info) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_DESTROY:
        Destroy(hwnd, info);
        return 0;
    case WM_SIZE:
        Size(hwnd, info);
        return 0;
    case WM_PAINT: {
        RECTL update;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
        PaintEmls(hwnd, hps, &update);
        WinEndPaint(hps);
        return 0;
    }
    case WM_PRESPARAMCHANGED:
        QueryEmlsCharWidths(hwnd);
        info->lineHeight = info->metrics.lMaxAscender + info->metrics.lMaxDescender;
        if (info->lineHeight <= 0) info->lineHeight = 16;
        LayoutEmlsLines(hwnd);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETFOCUS: {
        info->focused = SHORT1FROMMP(mp2) ? 1 : 0;
        RECTL band;
        // The caret is drawn only with the focus, so repainting its band adds or removes it.
        if (EmlsCaretRect(hwnd, info->cursorRun, &band)) WinInvalidateRect(hwnd, &band, FALSE);
        return 0;
    }
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == EMLS_TIMER_CARET) EmlsBlinkCaret(hwnd);
        else if (SHORT1FROMMP(mp1) == EMLS_TIMER_AUTOSCROLL) EmlsAutoScrollTick(hwnd);
        return 0;
    case WM_VSCROLL:
        VScroll(hwnd, info, mp2);
        return 0;
    case WM_CHAR:
        return EmlsChar(hwnd, mp1, mp2);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE:
    case WM_BUTTON1CLICK:
    case WM_BUTTON1DBLCLK:
        return EmlsMouse(hwnd, msg, mp1, mp2);

    case MLM_SETIMPORTEXPORT:
        info->importBuffer = PVOIDFROMMP(mp1);
        return 0;
    case MLM_IMPORT:
        return MRFROMLONG(Import(info, (ULONG *)PVOIDFROMMP(mp1), LONGFROMMP(mp2)));
    case MLM_QUERYSEL:
        if (SHORT1FROMMP(mp1) == MLFQS_ANCHORSEL) return MRFROMLONG(info->selAnchor);
        if (SHORT1FROMMP(mp1) == MLFQS_CURSORSEL) return MRFROMLONG(info->selEnd);
        return 0;
    case MLM_QUERYSELTEXT:
        // The message carries no size, so the caller's buffer must hold EMLS_SELTEXT_SIZE bytes.
        return MRFROMLONG(EmlsCopySelection(hwnd, (PCHAR)PVOIDFROMMP(mp1), EMLS_SELTEXT_SIZE));
    case MLM_SETTEXTCOLOR:
        info->textColour = LONGFROMMP(mp1);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case MLM_SETBACKCOLOR:
        info->backColour = LONGFROMMP(mp1);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case MLM_COPY:
        EmlsCopyToClipboard(hwnd);
        return 0;
    case MLM_ENABLEREFRESH:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case MLM_SEARCH:
        return MRFROMLONG(EmlsSearch(hwnd, LONGFROMMP(mp1), (MLE_SEARCHDATA *)PVOIDFROMMP(mp2)));

    case EMLSM_FORMAT:
        // Passed by address because the markup may move and grow the buffer. It is meant for raw
        // text: a second pass would find the links again and wrap them in further escapes.
        MarkupEmlsText(info, &info->text, &info->textLength, &info->textCapacity);
        LayoutEmlsLines(hwnd);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case EMLSM_SCROLLTOOFFSET:
        ScrollToOffset(hwnd, info, LONGFROMMP(mp1));
        return 0;
    case EMLSM_SKIPHEADERS:
        SkipHeaders(hwnd, info);
        return 0;
    case EMLSM_CLEAR:
        Clear(hwnd, info);
        return 0;
    case EMLSM_PAGEDOWN: {
        LONG h = WindowHeight(hwnd);
        if (info->lineHeight <= 0 || info->topLine >= info->lineCount - h / info->lineHeight) return MRFROMLONG(1);
        EmlsCursorDownLines(hwnd, PageLines(hwnd, info));
        ScrollToOffset(hwnd, info, info->cursorOffset);
        return 0;
    }
    case EMLSM_PAGEUP:
        if (info->topLine == 0) return MRFROMLONG(1);
        EmlsCursorUpLines(hwnd, PageLines(hwnd, info));
        ScrollToOffset(hwnd, info, info->cursorOffset);
        return 0;
    case EMLSM_QUERYSELTEXT:
        EmlsCopySelection(hwnd, (PCHAR)PVOIDFROMMP(mp1), LONGFROMMP(mp2));
        return 0;
    case EMLSM_ROT13:
        Rot13(hwnd, info);
        return 0;
    case EMLSM_SETQUOTEDSTRINGS:
        // Takes effect with the next EMLSM_FORMAT; text already marked up keeps its colours.
        info->quotedStrings = SHORT1FROMMP(mp1) ? 1 : 0;
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

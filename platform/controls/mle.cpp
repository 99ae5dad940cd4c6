// The multi-line edit control (WC_MLE): the MLM_* messages, keyboard editing and mouse
// selection, the clipboard, one level of undo, word wrap, colours and font, and its vertical
// scroll bar (child id 20). The text is bytes in the process code page with LF line ends.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/kernel.h>
#include <pm/mle.h>

#include "../win/draw.h"
#include "../win/nls.h"
#include "mleint.h"

// Scroll-bar messages and commands (the scroll bar control's own numbers).
#ifndef SBM_SETSCROLLBAR
#define SBM_SETSCROLLBAR 0x01a0
#define SBM_SETPOS 0x01a1
#define SBM_SETTHUMBSIZE 0x01a6
#endif
#ifndef SB_LINEUP
#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7
#endif
#ifndef SBS_VERT
#define SBS_VERT 0x0001
#endif

namespace pmctl {

namespace {

// Stands for "no limit" in Mle::limit. MLM_SETTEXTLIMIT folds any negative value into it, so the
// other code needs a single comparison, and MLM_QUERYTEXTLIMIT hands it back as -1.
constexpr LONG kNoLimit = -1;
constexpr LONG kPad = 2;  // pixels between the border and the text

// UNDO_TYPING lets the next typed character share the snapshot already taken, while UNDO_EDIT
// makes the next change take a new one. The value also goes to callers in the low word of
// MLM_QUERYUNDO's result.
enum UndoKind : USHORT { UNDO_NONE = 0, UNDO_TYPING = 1, UNDO_EDIT = 2 };

// The state of one control window. WM_CREATE allocates it and stores it in the window's data, and
// WM_DESTROY deletes it. Positions are byte offsets into text; lines and widths are derived data,
// rebuilt on demand when their valid flags are false.
struct Mle {
    HWND hwnd = 0;
    std::string text;
    // The selection is the half-open range between the two, and either may be the larger: dragging
    // to the left puts cursor below anchor. Equal values mean that nothing is selected. Code that
    // needs an ordered range goes through SelMin and SelMax.
    LONG anchor = 0, cursor = 0;
    // topLine is an index into lines and counts display lines, so with wrap on it changes meaning
    // when the width changes. xOffset is in pixels and stays 0 while wrap is on.
    LONG topLine = 0, xOffset = 0;
    bool wrap = false, readOnly = false, changed = false, ignoreTab = false, noUndo = false;
    LONG limit = kNoLimit;
    // Import and export.
    char *ieBuf = nullptr;
    // The size of ieBuf in bytes. The buffer belongs to the program that passed it with
    // MLM_SETIMPORTEXPORT; the control keeps the bare pointer and does not free it, so it must
    // stay valid through the imports and exports.
    ULONG ieSize = 0;
    ULONG format = MLFIE_CFTEXT;
    // What ImportTranslate left open at the end of one MLM_IMPORT, to be handed to the next. It is
    // used again just when that import starts at pendingAt, the offset where the last one stopped.
    bool pendingCR = false;
    LONG pendingAt = -1;
    // Look.
    LONG textColor = SYSCLR_WINDOWTEXT, backColor = SYSCLR_WINDOW;
    bool hasFont = false;
    FATTRS font{};
    LONG tabStop = 0;  // 0: eight average characters
    // A count, not a flag, so that MLM_DISABLEREFRESH can be nested. While it is above zero,
    // Redraw and UpdateScrollBar return at once, and the MLM_ENABLEREFRESH that brings it to zero
    // does the work they skipped.
    int refreshOff = 0;
    // Layout.
    bool metricsValid = false, layoutValid = false;
    CharWidths widths;
    LONG lineHeight = 14, descender = 3, aveChar = 6;
    // The start offset of each display line in ascending order. It begins with one line at 0,
    // because the code uses size() - 1 as an index and as the upper bound of clamps.
    std::vector<LONG> lines{0};
    // Undo: the state before the last change (swapped on undo, so undo twice is redo).
    USHORT undoKind = UNDO_NONE;
    // A full copy of the text, not a list of changes, so a snapshot costs as much memory as the
    // text itself.
    std::string undoText;
    LONG undoAnchor = 0, undoCursor = 0;
    // -1 means that no run is open. Cursor moves, deletions and undo set it to -1, which makes the
    // next typed character take a fresh snapshot.
    LONG typingEnd = -1;  // where the current run of typed characters ends
    // Mouse.
    bool selecting = false;
    // A pixel column measured from the line's start, without the horizontal scroll offset. -1
    // means not set: the next vertical move then takes it from the cursor.
    LONG goalX = -1;  // the column kept when moving up and down
};

// Gives null before WM_CREATE has stored the pointer and after WM_DESTROY has cleared it; MleProc
// tests for that before it uses the result.
Mle *Get(HWND hwnd) { return (Mle *)WinQueryWindowPtr(hwnd, 0); }

LONG TextLen(const Mle *m) { return (LONG)m->text.size(); }
// The offsets of the clusters after and before p (a character may be several bytes, a cluster
// several characters).
LONG NextPos(const Mle *m, LONG p) { return (LONG)pmnls::NextCluster(pmnls::ProcessCp(), m->text, (size_t)p); }
LONG PrevPos(const Mle *m, LONG p) { return (LONG)pmnls::PrevCluster(pmnls::ProcessCp(), m->text, (size_t)p); }
// p moved back to the start of the character that holds it.
LONG CharPos(const Mle *m, LONG p) { return (LONG)pmnls::CharStart(pmnls::ProcessCp(), m->text, (size_t)p); }
// The text length itself is a valid result: it is the cursor position behind the last character,
// so code that reads text at the offset has to check for it.
LONG Clamp(const Mle *m, LONG ipt) { return std::clamp<LONG>(ipt, 0, TextLen(m)); }
LONG SelMin(const Mle *m) { return std::min(m->anchor, m->cursor); }
LONG SelMax(const Mle *m) { return std::max(m->anchor, m->cursor); }

// The message is sent, not posted, so the owner's handler runs before this returns and may call
// back into the control. State that such a handler could query has to be up to date before the
// call.
void Notify(Mle *m, USHORT code) {
    HWND owner = WinQueryWindow(m->hwnd, QW_OWNER);
    if (owner)
        WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(WinQueryWindowUShort(m->hwnd, QWS_ID), code),
                   (MPARAM)(uintptr_t)m->hwnd);
}

// The PS gets the control's font (the FATTRS of MLM_SETFONT, else the window's font).
void SelectFont(Mle *m, HPS hps) {
    // Without a font of its own the control leaves the PS as it came. UnselectFont makes the same
    // test, so hasFont must not change between the two calls.
    if (!m->hasFont) return;
    if (GpiCreateLogFont(hps, nullptr, 1, &m->font) != GPI_ERROR) GpiSetCharSet(hps, 1);
}
void UnselectFont(Mle *m, HPS hps) {
    if (!m->hasFont) return;
    // Back to the default set first: a logical font cannot be deleted while it is the current one
    // of the PS.
    GpiSetCharSet(hps, 0);
    GpiDeleteSetId(hps, 1);
}

// Measures the font on first use and again after metricsValid was cleared. When no PS is to be had
// it returns with the flag still false, so the defaults in Mle serve for now and the next call
// tries again.
void EnsureMetrics(Mle *m) {
    if (m->metricsValid) return;
    HPS hps = WinGetPS(m->hwnd);
    if (!hps) return;
    SelectFont(m, hps);
    FONTMETRICS fm{};
    if (GpiQueryFontMetrics(hps, sizeof fm, &fm)) {
        // Kept at 1 or more because line counts and hit tests divide by the line height.
        m->lineHeight = std::max<LONG>(1, fm.lMaxBaselineExt + fm.lExternalLeading);
        m->descender = fm.lMaxDescender;
        m->aveChar = std::max<LONG>(1, fm.lAveCharWidth);
    }
    // One width for each byte value. If the query fails, the average width stands in for all 256,
    // so that layout and hit testing still work with a rough measure.
    if (!GpiQueryWidthTable(hps, 0, 256, m->widths.table))
        for (LONG &w : m->widths.table) w = m->aveChar;
    // Characters of several bytes are measured in the control's font when first met.
    m->widths.cp = pmnls::ProcessCp();
    // The cached widths were measured in the previous font and would give wrong line breaks and
    // cursor positions if they stayed.
    m->widths.cache.clear();
    m->widths.clusters.clear();
    // The callback keeps the bare Mle pointer, so it must not outlive the control. It opens a PS
    // of its own because it may run long after the one used here was released. TXTBOX_CONCAT is
    // the point where following text would start, which makes it the advance width and not the
    // width of the ink.
    m->widths.measure = [m](std::string_view ch) {
        LONG w = m->aveChar;
        if (HPS ps = WinGetPS(m->hwnd)) {
            SelectFont(m, ps);
            POINTL box[TXTBOX_COUNT];
            if (GpiQueryTextBox(ps, (LONG)ch.size(), const_cast<PCH>(ch.data()), TXTBOX_COUNT, box))
                w = box[TXTBOX_CONCAT].x;
            UnselectFont(m, ps);
            WinReleasePS(ps);
        }
        return w;
    };
    UnselectFont(m, hps);
    WinReleasePS(hps);
    m->metricsValid = true;
    // The line breaks came from the old widths. EnsureLayout calls this function before it tests
    // layoutValid, so a new font leads to a new layout in the same call.
    m->layoutValid = false;
}

// The tab width in pixels. With tabStop 0 and an average character of 6 pixels it is 48.
LONG TabPx(const Mle *m) { return m->tabStop > 0 ? m->tabStop : 8 * m->aveChar; }

bool HasVScroll(const Mle *m) { return WinWindowFromID(m->hwnd, MLE_VSCROLL_ID) != 0; }
bool HasHScroll(const Mle *m) { return WinWindowFromID(m->hwnd, MLE_HSCROLL_ID) != 0; }
LONG Border(const Mle *m) { return (WinQueryWindowULong(m->hwnd, QWL_STYLE) & MLS_BORDER) ? 2 : 0; }

// The rectangle the text is drawn in, window coordinates.
RECTL TextRect(const Mle *m) {
    RECTL r;
    WinQueryWindowRect(m->hwnd, &r);
    // Insets the window by border and padding: with MLS_BORDER that is 2 + 2 = 4 pixels at the
    // sides and 2 + 1 = 3 at top and bottom. The origin is the bottom left corner, so a horizontal
    // scroll bar raises yBottom.
    LONG b = Border(m);
    r.xLeft += b + kPad;
    r.yBottom += b + 1;
    r.xRight -= b + kPad;
    r.yTop -= b + 1;
    if (HasVScroll(m)) r.xRight -= WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
    if (HasHScroll(m)) r.yBottom += WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
    // A window smaller than its borders and bars gives an empty rectangle instead of a negative
    // width or height, which layout and line counts could not use.
    if (r.xRight < r.xLeft) r.xRight = r.xLeft;
    if (r.yTop < r.yBottom) r.yTop = r.yBottom;
    return r;
}

// Counts whole lines: a height of 100 with lines of 14 gives 7, and the 2 pixels left over are not
// counted. The minimum of 1 keeps paging and ShowCursor working in a tiny window.
LONG VisibleLines(Mle *m) {
    RECTL r = TextRect(m);
    return std::max<LONG>(1, (r.yTop - r.yBottom) / std::max<LONG>(1, m->lineHeight));
}

// Brings lines up to date after a change of text, width, font, tab stop or wrap mode. Those
// changes just clear layoutValid, so several in a row cost one layout.
void EnsureLayout(Mle *m) {
    EnsureMetrics(m);
    if (m->layoutValid) return;
    RECTL r = TextRect(m);
    LayoutLines(m->text, m->widths, TabPx(m), r.xRight - r.xLeft, m->wrap, m->lines);
    m->layoutValid = true;
    // The new layout may have fewer lines than before, for example after a large deletion, and
    // topLine would then point past the end.
    m->topLine = std::clamp<LONG>(m->topLine, 0, (LONG)m->lines.size() - 1);
}

LONG LineOf(Mle *m, LONG ipt) {
    EnsureLayout(m);
    auto it = std::upper_bound(m->lines.begin(), m->lines.end(), ipt);
    return (LONG)(it - m->lines.begin()) - 1;
}
// An index out of range gives the first or the last line. It reads lines as they are, so the
// layout has to be current.
LONG LineStart(Mle *m, LONG line) { return m->lines[(size_t)std::clamp<LONG>(line, 0, (LONG)m->lines.size() - 1)]; }
// End of the line's visible text (before its LF; a wrapped line ends where the next begins).
LONG LineEnd(Mle *m, LONG line) {
    if (line + 1 >= (LONG)m->lines.size()) return TextLen(m);
    LONG e = m->lines[(size_t)line + 1];
    if (e > 0 && m->text[(size_t)e - 1] == '\n') --e;
    return e;
}

// Width in pixels of the widest line (for the horizontal scroll bar).
LONG WidestLine(Mle *m) {
    // Measures the whole text, line by line, so its cost grows with the text. UpdateScrollBar pays
    // it when there is a horizontal bar and wrap is off.
    LONG w = 0;
    for (size_t i = 0; i < m->lines.size(); ++i)
        w = std::max(w, RunWidth(m->text, m->lines[i], LineEnd(m, (LONG)i), m->widths, TabPx(m)));
    return w;
}

void UpdateScrollBar(Mle *m) {
    if (m->refreshOff) return;
    EnsureLayout(m);
    if (HWND hs = WinWindowFromID(m->hwnd, MLE_HSCROLL_ID)) {
        RECTL r = TextRect(m);
        LONG view = std::max<LONG>(1, r.xRight - r.xLeft), widest = m->wrap ? 0 : WidestLine(m);
        // The last offset that still fills the view: a widest line of 500 pixels in a view of 300
        // gives positions 0 to 200. With wrap on, widest is 0 and so is the range.
        LONG last = std::max<LONG>(0, widest - view);
        // Position and range travel in 16-bit halves of the message parameters, hence the cap at
        // 32767, here and for the vertical bar.
        WinSendMsg(hs, SBM_SETSCROLLBAR, MPFROMSHORT(std::min<LONG>(m->xOffset, 32767)), MPFROM2SHORT(0, std::min<LONG>(last, 32767)));
        WinSendMsg(hs, SBM_SETTHUMBSIZE, MPFROM2SHORT(std::min<LONG>(view, 32767), std::min<LONG>(std::max(widest, view), 32767)), nullptr);
    }
    HWND sb = WinWindowFromID(m->hwnd, MLE_VSCROLL_ID);
    if (!sb) return;
    LONG total = (LONG)m->lines.size(), vis = VisibleLines(m);
    // The range goes to the last line and not to the last full page, to match SetTop, which lets
    // the last line stand at the top of the view.
    LONG last = std::max<LONG>(0, total - 1);
    WinSendMsg(sb, SBM_SETSCROLLBAR, MPFROMSHORT(std::min<LONG>(m->topLine, 32767)),
               MPFROM2SHORT(0, std::min<LONG>(last, 32767)));
    WinSendMsg(sb, SBM_SETTHUMBSIZE, MPFROM2SHORT(std::min<LONG>(vis, 32767), std::min<LONG>(total, 32767)), nullptr);
}

void Redraw(Mle *m) {
    if (m->refreshOff) return;
    // FALSE leaves the child windows out, so the scroll bars are not repainted with each
    // keystroke.
    WinInvalidateRect(m->hwnd, nullptr, FALSE);
}

void SetTop(Mle *m, LONG line) {
    EnsureLayout(m);
    line = std::clamp<LONG>(line, 0, (LONG)m->lines.size() - 1);
    // No move means no repaint and no MLN_VSCROLL, so the owner is not told of scrolling when the
    // view already stands at either end.
    if (line == m->topLine) return;
    m->topLine = line;
    Redraw(m);
    UpdateScrollBar(m);
    Notify(m, MLN_VSCROLL);
}

// Scrolls so that the cursor is visible, vertically and (without wrap) horizontally.
void ShowCursor(Mle *m) {
    EnsureLayout(m);
    LONG line = LineOf(m, m->cursor), vis = VisibleLines(m);
    if (line < m->topLine)
        SetTop(m, line);
    else if (line >= m->topLine + vis)
        SetTop(m, line - vis + 1);
    if (!m->wrap) {
        RECTL r = TextRect(m);
        LONG w = r.xRight - r.xLeft;
        LONG x = RunWidth(m->text, LineStart(m, line), m->cursor, m->widths, TabPx(m));
        LONG old = m->xOffset;
        // Jumps a quarter of the view further than needed, so that typing at the edge does not
        // scroll at each character. In a view of 400 pixels at offset 0, a cursor at x = 500 gives
        // 500 - 400 + 100 = 200 and appears 300 pixels from the left.
        if (x < m->xOffset) m->xOffset = std::max<LONG>(0, x - w / 4);
        else if (x > m->xOffset + w - 2) m->xOffset = x - w + w / 4;
        if (old != m->xOffset) {
            Redraw(m);
            UpdateScrollBar(m);
            Notify(m, MLN_HSCROLL);
        }
    } else {
        m->xOffset = 0;
    }
}

void SetSel(Mle *m, LONG anchor, LONG cursor, bool show = true) {
    // Offsets from callers may be out of range or inside a character of several bytes; both ends
    // are limited to the text and moved back to a character's start before they are stored.
    anchor = CharPos(m, Clamp(m, anchor));
    cursor = CharPos(m, Clamp(m, cursor));
    if (anchor != m->anchor || cursor != m->cursor) {
        m->anchor = anchor;
        m->cursor = cursor;
        Redraw(m);
    }
    // Done even when neither end has changed, because Replace may already have moved both to where
    // the caller wants them, with the cursor now out of view.
    if (show) ShowCursor(m);
}

// Has to run before the text or the selection changes, since it copies both as they stand. With
// MLS_DISABLEUNDO it leaves undoKind at UNDO_NONE, which makes Undo refuse.
void SaveUndo(Mle *m, UndoKind kind) {
    if (m->noUndo) return;
    m->undoKind = kind;
    m->undoText = m->text;
    m->undoAnchor = m->anchor;
    m->undoCursor = m->cursor;
}

// Replaces text[from, from + count) by s, with the limit checked. Returns the bytes inserted
// (s may be cut to fit the limit; the owner hears MLN_OVERFLOW then).
LONG Replace(Mle *m, LONG from, LONG count, const std::string &s, bool notify = true) {
    // The start is limited first, because the largest valid count depends on it. Replace does not
    // look at readOnly and takes no snapshot; both are left to its callers.
    from = Clamp(m, from);
    count = std::clamp<LONG>(count, 0, TextLen(m) - from);
    std::string ins = s;
    if (m->limit != kNoLimit) {
        // The room counts the bytes about to be removed as free: with a limit of 10, a text of 8
        // and a count of 3, it is 10 - 5 = 5, and a longer insertion is cut.
        LONG room = m->limit - (TextLen(m) - count);
        if (room < (LONG)ins.size()) {
            Notify(m, MLN_OVERFLOW);
            // The cut goes through pmnls::Boundary with the code page, so it may end up shorter
            // than the room. A negative room is raised to 0 first, as it would turn into a huge
            // size_t.
            ins.resize(pmnls::Boundary(pmnls::ProcessCp(), ins, (size_t)std::max<LONG>(0, room)));
        }
    }
    // Nothing removed and nothing inserted: the changed flag stays as it was and no MLN_CHANGE is
    // sent.
    if (count == 0 && ins.empty()) return 0;
    m->text.replace((size_t)from, (size_t)count, ins);
    m->layoutValid = false;
    m->changed = true;
    // Keeps anchor and cursor on the same text. With 3 bytes at 5 replaced by 4, offset 10 becomes
    // 11, offset 6 inside the old text becomes 9, and 5 stays. For a pure insertion (count 0) an
    // offset equal to from moves behind the new text.
    auto shift = [&](LONG &p) {
        if (p >= from + count) p += (LONG)ins.size() - count;
        else if (p > from) p = from + (LONG)ins.size();
    };
    shift(m->anchor);
    shift(m->cursor);
    Redraw(m);
    UpdateScrollBar(m);
    // Sent last, when the text, offsets and scroll bars agree, as the owner may query the control
    // from its handler. Replacing all matches passes notify = false and sends a single message at
    // the end.
    if (notify) Notify(m, MLN_CHANGE);
    return (LONG)ins.size();
}

// Typing and pasting: the selection is replaced and the cursor goes behind the new text.
bool InsertAtSelection(Mle *m, const std::string &s, bool typing) {
    // The check for editing on the user's behalf. Messages such as MLM_INSERT and MLM_IMPORT call
    // Replace directly and so do not pass through here.
    if (m->readOnly) {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        return false;
    }
    LONG a = SelMin(m), b = SelMax(m);
    // A typed character joins the run when nothing is selected and the cursor stands where the
    // last one ended. Typing "abc" at 0 takes one snapshot at "a"; "b" arrives at typingEnd 1 and
    // "c" at 2, so one undo removes all three.
    bool continueRun = typing && a == b && m->undoKind == UNDO_TYPING && m->typingEnd == a;
    if (!continueRun) SaveUndo(m, typing ? UNDO_TYPING : UNDO_EDIT);
    LONG n = Replace(m, a, b - a, s);
    m->typingEnd = typing ? a + n : -1;
    // Both ends go behind the new text, computed from a and the bytes that really went in, since
    // the limit may have cut s.
    SetSel(m, a + n, a + n);
    m->goalX = -1;
    // False tells the caller that the limit cut the text, even though a part of it may have been
    // inserted.
    return n == (LONG)s.size();
}

void DeleteRange(Mle *m, LONG from, LONG to) {
    if (m->readOnly) {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        return;
    }
    // An empty range returns before SaveUndo, so the undo state of the last real change is kept.
    if (to <= from) return;
    SaveUndo(m, UNDO_EDIT);
    m->typingEnd = -1;
    Replace(m, from, to - from, std::string());
    SetSel(m, from, from);
    m->goalX = -1;
}

std::string Selected(const Mle *m) { return m->text.substr((size_t)SelMin(m), (size_t)(SelMax(m) - SelMin(m))); }

bool CopyToClipboard(Mle *m) {
    if (SelMin(m) == SelMax(m)) return false;
    std::string s = Selected(m);
    std::string out;
    // Lines end in LF inside the control and in CR LF on the clipboard, so "a\nb" goes out as 4
    // bytes.
    for (char c : s) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    HAB hab = WinQueryAnchorBlock(m->hwnd);
    if (!WinOpenClipbrd(hab)) {
        Notify(m, MLN_CLPBDFAIL);
        return false;
    }
    PVOID mem = nullptr;
    bool ok = false;
    // One byte more than the text, for the terminating zero that CF_TEXT data needs.
    if (DosAllocMem(&mem, (ULONG)out.size() + 1, PAG_COMMIT | PAG_READ | PAG_WRITE) == NO_ERROR && mem) {
        std::memcpy(mem, out.c_str(), out.size() + 1);
        // The old contents are dropped after the allocation has succeeded, so running out of
        // memory leaves the clipboard as it was.
        WinEmptyClipbrd(hab);
        ok = WinSetClipbrdData(hab, (ULONG_PTR)mem, CF_TEXT, CFI_POINTER);
    }
    WinCloseClipbrd(hab);
    if (!ok) Notify(m, MLN_CLPBDFAIL);
    return ok;
}

bool Paste(Mle *m) {
    HAB hab = WinQueryAnchorBlock(m->hwnd);
    if (!WinOpenClipbrd(hab)) {
        Notify(m, MLN_CLPBDFAIL);
        return false;
    }
    // The pointer belongs to the clipboard and is good until WinCloseClipbrd, so the text is
    // translated into a string of our own before the close.
    const char *p = (const char *)WinQueryClipbrdData(hab, CF_TEXT);
    std::string s;
    if (p) {
        bool pend = false;
        s = ImportTranslate(p, std::strlen(p), MLFIE_CFTEXT, pend);
    }
    WinCloseClipbrd(hab);
    // With no text on the clipboard the selection is left alone; going on would replace it by
    // nothing.
    if (s.empty()) return false;
    return InsertAtSelection(m, s, false);
}

bool Undo(Mle *m) {
    if (m->undoKind == UNDO_NONE || m->readOnly) return false;
    // Swapping instead of copying keeps the present state as the new undo state, so a second call
    // brings it back. undoKind stays set for the same reason.
    std::swap(m->text, m->undoText);
    std::swap(m->anchor, m->undoAnchor);
    std::swap(m->cursor, m->undoCursor);
    m->anchor = Clamp(m, m->anchor);
    m->cursor = Clamp(m, m->cursor);
    // Text typed after an undo must start a new run, or it would be added to the swapped-in
    // snapshot's change without one of its own.
    m->typingEnd = -1;
    m->layoutValid = false;
    m->changed = true;
    Redraw(m);
    UpdateScrollBar(m);
    ShowCursor(m);
    Notify(m, MLN_CHANGE);
    return true;
}

// The character offset at a point of the window.
LONG HitTest(Mle *m, LONG x, LONG y) {
    EnsureLayout(m);
    RECTL r = TextRect(m);
    // Rows are counted down from the top edge while y grows upward: with yTop 100 and lines of 14,
    // y = 85 gives (100 - 1 - 85) / 14 = 1, the second visible line.
    LONG line = m->topLine + (r.yTop - 1 - y) / std::max<LONG>(1, m->lineHeight);
    // Division rounds toward zero, so a point just above the text would still give the top line.
    // Choosing the line before it makes a drag past the top edge scroll up.
    if (y > r.yTop) line = m->topLine - 1;
    line = std::clamp<LONG>(line, 0, (LONG)m->lines.size() - 1);
    LONG from = LineStart(m, line), to = LineEnd(m, line);
    // px is measured from the line's start, with the scrolled-out part added, so that it compares
    // with the sum of the character widths in cx.
    LONG px = x - r.xLeft + m->xOffset, cx = 0, tab = TabPx(m);
    for (LONG i = from; i < to; i = NextPos(m, i)) {
        // The start column cx is passed along because the width of a tab depends on where it
        // begins.
        LONG w = RunWidth(m->text, i, NextPos(m, i), m->widths, tab, cx);
        // The left half of a character selects the offset before it, the right half the one after.
        // For one 10 pixels wide starting at 20, px = 24 stays before it and 25 moves on.
        if (px < cx + w / 2) return i;
        cx += w;
    }
    return to;
}

// The offset in line `line` nearest to pixel column x.
LONG AtColumn(Mle *m, LONG line, LONG x) {
    // The same walk as in HitTest, but for a known line and an unscrolled column. A line shorter
    // than x gives its end, and the caller's goalX survives for the next longer line.
    LONG from = LineStart(m, line), to = LineEnd(m, line), cx = 0, tab = TabPx(m);
    for (LONG i = from; i < to; i = NextPos(m, i)) {
        LONG w = RunWidth(m->text, i, NextPos(m, i), m->widths, tab, cx);
        if (x < cx + w / 2) return i;
        cx += w;
    }
    return to;
}

// The reverse of AtColumn: the pixel distance of an offset from the start of its display line.
LONG ColumnOf(Mle *m, LONG ipt) {
    LONG line = LineOf(m, ipt);
    return RunWidth(m->text, LineStart(m, line), ipt, m->widths, TabPx(m));
}

// Blanks, control characters and the listed punctuation separate words. Callers cast to unsigned
// char so that bytes from 0x80 up count as word characters; as negative values they would fail the
// first test.
bool IsWordChar(unsigned char c) { return c > ' ' && !std::strchr(".,;:!?\"'()[]{}<>", c); }

// Skips separators first, then the word before them: in "foo, bar", offset 8 goes to 5, and 5 goes
// to 0. At the start of the text it stays at 0.
LONG WordLeft(const Mle *m, LONG p) {
    while (p > 0 && !IsWordChar((unsigned char)m->text[(size_t)p - 1])) --p;
    while (p > 0 && IsWordChar((unsigned char)m->text[(size_t)p - 1])) --p;
    return p;
}
// Skips the rest of the word and then the separators, to land on the next word's start: in "foo,
// bar", offset 0 goes to 5.
LONG WordRight(const Mle *m, LONG p) {
    LONG n = TextLen(m);
    while (p < n && IsWordChar((unsigned char)m->text[(size_t)p])) ++p;
    while (p < n && !IsWordChar((unsigned char)m->text[(size_t)p])) ++p;
    return p;
}

// Moves the cursor (extending the selection with Shift).
void MoveTo(Mle *m, LONG ipt, bool extend, bool keepGoal = false) {
    // Vertical moves pass keepGoal so that the column survives a series of them; any other move
    // forgets it.
    if (!keepGoal) m->goalX = -1;
    m->typingEnd = -1;
    SetSel(m, extend ? m->anchor : ipt, ipt);
}

// True means that the key was used up. On false MleProc passes the message to WinDefWindowProc,
// which is how Esc, Backtab and Tab combinations leave the control.
bool HandleKey(Mle *m, USHORT fs, MPARAM mp2) {
    USHORT ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
    bool shift = fs & KC_SHIFT, ctrl = fs & KC_CTRL, alt = fs & KC_ALT;
    EnsureLayout(m);
    if (fs & KC_VIRTUALKEY) {
        LONG line = LineOf(m, m->cursor);
        auto vertical = [&](LONG delta) {
            if (m->goalX < 0) m->goalX = ColumnOf(m, m->cursor);
            LONG target = std::clamp<LONG>(line + delta, 0, (LONG)m->lines.size() - 1);
            MoveTo(m, AtColumn(m, target, m->goalX), shift, true);
        };
        switch (vk) {
        case VK_LEFT:
            // Without Shift a selection collapses to its left edge, and the cursor does not move
            // on by a character; VK_RIGHT does the same with the right edge.
            if (!shift && SelMin(m) != SelMax(m)) MoveTo(m, SelMin(m), false);
            else MoveTo(m, ctrl ? WordLeft(m, m->cursor) : PrevPos(m, m->cursor), shift);
            return true;
        case VK_RIGHT:
            if (!shift && SelMin(m) != SelMax(m)) MoveTo(m, SelMax(m), false);
            else MoveTo(m, ctrl ? WordRight(m, m->cursor) : NextPos(m, m->cursor), shift);
            return true;
        case VK_UP:
            // Ctrl scrolls the view and leaves the cursor where it is, even if it goes out of
            // sight.
            if (ctrl) SetTop(m, m->topLine - 1);
            else vertical(-1);
            return true;
        case VK_DOWN:
            if (ctrl) SetTop(m, m->topLine + 1);
            else vertical(1);
            return true;
        case VK_HOME: MoveTo(m, ctrl ? 0 : LineStart(m, line), shift); return true;
        case VK_END: MoveTo(m, ctrl ? TextLen(m) : LineEnd(m, line), shift); return true;
        case VK_PAGEUP:
        case VK_PAGEDOWN: {
            // One line less than the view, so that a line of the old page stays visible: 10
            // visible lines turn by 9.
            LONG page = std::max<LONG>(1, VisibleLines(m) - 1);
            LONG d = vk == VK_PAGEUP ? -page : page;
            // The view turns a page; the cursor keeps its place in the view (or goes to the top
            // line when it was out of view).
            LONG vis = VisibleLines(m), last = (LONG)m->lines.size() - 1;
            SetTop(m, m->topLine + d);
            LONG target = std::clamp<LONG>(line + d, 0, last);
            if (target < m->topLine || target >= m->topLine + vis) target = m->topLine;
            if (m->goalX < 0) m->goalX = ColumnOf(m, m->cursor);
            MoveTo(m, AtColumn(m, target, m->goalX), shift, true);
            return true;
        }
        case VK_BACKSPACE:
            if (alt) {
                Undo(m);
                return true;
            }
            if (SelMin(m) != SelMax(m)) DeleteRange(m, SelMin(m), SelMax(m));
            else if (m->cursor > 0) DeleteRange(m, ctrl ? WordLeft(m, m->cursor) : PrevPos(m, m->cursor), m->cursor);
            return true;
        case VK_DELETE:
            if (shift) {
                // The text is deleted once the copy has succeeded; if the clipboard fails, it
                // stays.
                if (CopyToClipboard(m)) DeleteRange(m, SelMin(m), SelMax(m));
                return true;
            }
            if (SelMin(m) != SelMax(m)) DeleteRange(m, SelMin(m), SelMax(m));
            else if (m->cursor < TextLen(m)) DeleteRange(m, m->cursor, ctrl ? WordRight(m, m->cursor) : NextPos(m, m->cursor));
            return true;
        case VK_INSERT:
            if (ctrl) CopyToClipboard(m);
            else if (shift) Paste(m);
            return true;
        case VK_NEWLINE:
        case VK_ENTER:
            if (ctrl || alt) return false;
            // Sent as typing, so that a line break does not end the run and one undo takes back
            // text typed across several lines.
            InsertAtSelection(m, "\n", true);
            return true;
        case VK_TAB:
            // With MLS_IGNORETAB, or with a modifier, the key is left to the default processing
            // instead of being inserted.
            if (m->ignoreTab || ctrl || alt || shift) return false;
            InsertAtSelection(m, "\t", true);
            return true;
        case VK_BACKTAB:
        case VK_ESC:
            return false;
        default:
            // Leaves the switch without returning: a key may carry both a virtual key code and a
            // character, and the character is handled below.
            break;
        }
    }
    if (!(fs & KC_CHAR) || alt) return false;
    if (ctrl) {
        // Setting bit 0x20 folds capitals to small letters, 'C' (0x43) to 'c' (0x63), so Caps Lock
        // makes no difference.
        switch (ch | 0x20) {
        case 'c': CopyToClipboard(m); return true;
        case 'x':
            // Read-only is tested before the copy, so a refused cut leaves the clipboard's
            // contents alone.
            if (!m->readOnly && CopyToClipboard(m)) DeleteRange(m, SelMin(m), SelMax(m));
            return true;
        case 'v': Paste(m); return true;
        case 'z': Undo(m); return true;
        case 'a':
            // SetSel is called directly here and not through MoveTo, so the goal column has to be
            // reset by hand.
            m->goalX = -1;
            SetSel(m, 0, TextLen(m));
            return true;
        }
        return false;
    }
    // The character's bytes, whole (several in code page 1208).
    char bytes[4];
    ULONG n = WinCharMsgBytes(mp2, bytes);
    // Control codes and DEL that arrive as characters are not text; Enter and Tab were dealt with
    // above as virtual keys.
    if (n == 0 || (n == 1 && ((unsigned char)bytes[0] < 0x20 || bytes[0] == 0x7f))) return false;
    InsertAtSelection(m, std::string(bytes, n), true);
    return true;
}

void Paint(Mle *m) {
    HPS hps = WinBeginPaint(m->hwnd, 0, nullptr);
    if (!hps) return;
    EnsureLayout(m);
    RECTL all;
    WinQueryWindowRect(m->hwnd, &all);
    ULONG style = WinQueryWindowULong(m->hwnd, QWL_STYLE);
    bool disabled = style & WS_DISABLED;
    // Everything but the scroll bar child, which paints itself.
    RECTL fill = all;
    if (HasVScroll(m)) fill.xRight -= Border(m) + WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
    if (HasHScroll(m)) fill.yBottom += Border(m) + WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
    pmdraw::Fill(hps, fill, m->backColor);
    if (HasVScroll(m) && HasHScroll(m)) {
        // The corner between the two scroll bars.
        LONG b = Border(m);
        pmdraw::Fill(hps, RECTL{fill.xRight, all.yBottom + b, all.xRight - b, fill.yBottom}, SYSCLR_DIALOGBACKGROUND);
    }
    LONG b = Border(m);
    if (b) {
        pmdraw::Edge(hps, all, SYSCLR_BUTTONDARK, SYSCLR_BUTTONLIGHT);
        pmdraw::Edge(hps, RECTL{all.xLeft + 1, all.yBottom + 1, all.xRight - 1, all.yTop - 1}, SYSCLR_WINDOWFRAME,
                     SYSCLR_BUTTONMIDDLE);
    }
    RECTL r = TextRect(m);
    SelectFont(m, hps);
    RECTL clip{r.xLeft, r.yBottom, r.xRight, r.yTop};
    LONG saved = GpiSavePS(hps);
    // Confines drawing to the text area; without it, lines scrolled sideways and the partly
    // visible last line would run over the border and the scroll bars.
    GpiIntersectClipRectangle(hps, &clip);
    // One more than the whole lines, for the line that shows in part at the bottom.
    LONG vis = VisibleLines(m) + 1, tab = TabPx(m);
    LONG smin = SelMin(m), smax = SelMax(m);
    bool focus = WinQueryFocus(HWND_DESKTOP) == m->hwnd;
    LONG fg = disabled ? SYSCLR_MENUDISABLEDTEXT : m->textColor;
    // Text is drawn without a background of its own, so that the highlight filled in before it
    // shows through.
    GpiSetBackMix(hps, BM_LEAVEALONE);
    for (LONG i = 0; i < vis; ++i) {
        LONG line = m->topLine + i;
        if (line >= (LONG)m->lines.size()) break;
        LONG from = LineStart(m, line), to = LineEnd(m, line);
        // With r.yTop 100, lines of 14 and a descender of 3, the first line covers 86 to 100 and
        // its baseline is at 89.
        LONG yTop = r.yTop - i * m->lineHeight, yBase = yTop - m->lineHeight + m->descender;
        // x is where the line starts, left of the view when scrolled. col is the distance drawn so
        // far and goes into RunWidth, so that tab stops count from the line's start and not from
        // the run's.
        LONG x = r.xLeft - m->xOffset, col = 0;
        // Runs of equal selection state, split at tabs and CRs (drawn as space).
        LONG k = from;
        // With "ab\tcd" and bytes 1 to 3 selected, the runs are "a", "b", the tab, "c" and "d".
        // The scan stops on a tab or CR at once, so the step to k + 1 is what keeps the loop
        // moving.
        while (k < to) {
            bool sel = k >= smin && k < smax;
            LONG e = k;
            while (e < to && ((e >= smin && e < smax) == sel) && m->text[(size_t)e] != '\t' && m->text[(size_t)e] != '\r') ++e;
            if (e == k) e = k + 1;  // a single tab or CR
            LONG w = RunWidth(m->text, k, e, m->widths, tab, col);
            // The highlight goes down before the characters. For a tab or CR it is all that is
            // drawn.
            if (sel) pmdraw::Fill(hps, RECTL{x + col, yTop - m->lineHeight, x + col + w, yTop}, SYSCLR_HILITEBACKGROUND);
            char c0 = m->text[(size_t)k];
            if (c0 != '\t' && c0 != '\r') {
                GpiSetColor(hps, sel ? SYSCLR_HILITEFOREGROUND : fg);
                POINTL at{x + col, yBase};
                GpiCharStringAt(hps, &at, e - k, m->text.data() + k);
            }
            col += w;
            k = e;
        }
        // A selected line end shows as a small block.
        if (to < TextLen(m) && to >= smin && to < smax && m->text[(size_t)to] == '\n')
            pmdraw::Fill(hps, RECTL{x + col, yTop - m->lineHeight, x + col + m->aveChar / 2, yTop}, SYSCLR_HILITEBACKGROUND);
        // At a wrap point the cursor's offset is both the end of one line and the start of the
        // next. LineOf picks the later one, so the caret is not drawn twice.
        if (focus && m->cursor >= from && m->cursor <= to && LineOf(m, m->cursor) == line) {
            LONG cx = x + RunWidth(m->text, from, m->cursor, m->widths, tab);
            pmdraw::Fill(hps, RECTL{cx, yTop - m->lineHeight, cx + 1, yTop}, fg);
        }
    }
    UnselectFont(m, hps);
    GpiRestorePS(hps, saved);
    WinEndPaint(hps);
}

void PlaceScrollBar(Mle *m) {
    RECTL r;
    WinQueryWindowRect(m->hwnd, &r);
    LONG b = Border(m), w = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL), h = WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
    HWND vs = WinWindowFromID(m->hwnd, MLE_VSCROLL_ID), hs = WinWindowFromID(m->hwnd, MLE_HSCROLL_ID);
    // Each bar gives up the other's thickness, which leaves free the corner that Paint fills. In a
    // window of 200 by 100 without a border and with bars of 16, the vertical bar is 84 high and
    // the horizontal one 184 wide.
    LONG bottom = hs ? h : 0, right = vs ? w : 0;
    if (vs)
        WinSetWindowPos(vs, 0, r.xRight - b - w, r.yBottom + b + bottom, w,
                        std::max<LONG>(0, r.yTop - r.yBottom - 2 * b - bottom), SWP_MOVE | SWP_SIZE | SWP_SHOW);
    if (hs)
        WinSetWindowPos(hs, 0, r.xLeft + b, r.yBottom + b, std::max<LONG>(0, r.xRight - r.xLeft - 2 * b - right), h,
                        SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

void SetXOffset(Mle *m, LONG x) {
    RECTL r = TextRect(m);
    LONG last = std::max<LONG>(0, WidestLine(m) - (r.xRight - r.xLeft));
    // Limits the offset to the range that UpdateScrollBar gives the bar; wrapped text has nothing
    // to scroll to, so it stays at 0.
    x = m->wrap ? 0 : std::clamp<LONG>(x, 0, last);
    if (x == m->xOffset) return;
    m->xOffset = x;
    Redraw(m);
    UpdateScrollBar(m);
    Notify(m, MLN_HSCROLL);
}

MRESULT Search(Mle *m, ULONG fl, PMLE_SEARCHDATA sd) {
    if (!sd || !sd->pchFind) return (MRESULT)FALSE;
    // A length of 0 or less means that the string ends at its zero byte. The replacement string is
    // read by the same rule.
    std::string find = sd->cchFind > 0 ? std::string(sd->pchFind, (size_t)sd->cchFind) : std::string(sd->pchFind);
    std::string repl;
    if (sd->pchReplace) repl = sd->cchReplace > 0 ? std::string(sd->pchReplace, (size_t)sd->cchReplace) : std::string(sd->pchReplace);
    bool cs = fl & MLFSEARCH_CASESENSITIVE;
    // A negative start means the cursor, and a stop of 0 or less means the end of the text.
    LONG start = sd->iptStart < 0 ? m->cursor : Clamp(m, sd->iptStart);
    LONG stop = sd->iptStop <= 0 ? TextLen(m) : Clamp(m, sd->iptStop);
    if (fl & MLFSEARCH_CHANGEALL) {
        // Replacing needs a replacement pointer; an empty string is accepted and deletes the
        // matches.
        if (m->readOnly || !sd->pchReplace) return (MRESULT)FALSE;
        bool any = false;
        // One snapshot before the loop, so that a single undo takes back all the replacements.
        SaveUndo(m, UNDO_EDIT);
        for (LONG at = FindText(m->text, find, start, stop, cs); at >= 0; at = FindText(m->text, find, start, stop, cs)) {
            Replace(m, at, (LONG)find.size(), repl, false);
            // The end of the search range moves with the text: replacing "ab" by "xyz" takes a
            // stop of 10 to 11.
            stop += (LONG)repl.size() - (LONG)find.size();
            // Goes on behind the replacement, so that replacing "a" by "aa" does not find its own
            // output again and run on without end.
            start = at + (LONG)repl.size();
            sd->iptStart = at;
            any = true;
        }
        if (any) {
            Notify(m, MLN_CHANGE);
            sd->cchFound = (USHORT)repl.size();
        }
        return (MRESULT)(uintptr_t)any;
    }
    LONG at = FindText(m->text, find, start, stop, cs);
    if (at < 0) return (MRESULT)FALSE;
    sd->iptStart = at;
    sd->cchFound = (USHORT)find.size();
    // The cursor ends up behind the match, so a following search with a negative start goes on
    // from there.
    if (fl & MLFSEARCH_SELECTMATCH) SetSel(m, at, at + (LONG)find.size());
    return (MRESULT)TRUE;
}

MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Mle *m = Get(hwnd);
    // Messages can arrive before WM_CREATE and after WM_DESTROY, when there is no state to work
    // on; they get the default processing.
    if (!m && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CREATE: {
        m = new Mle;
        m->hwnd = hwnd;
        // Stored before the scroll bars are created, so that messages sent to this window
        // meanwhile already find the state.
        WinSetWindowPtr(hwnd, 0, m);
        ULONG st = WinQueryWindowULong(hwnd, QWL_STYLE);
        m->wrap = st & MLS_WORDWRAP;
        m->readOnly = st & MLS_READONLY;
        m->ignoreTab = st & MLS_IGNORETAB;
        m->noUndo = st & MLS_DISABLEUNDO;
        PCREATESTRUCT cs = (PCREATESTRUCT)mp2;
        if (cs && cs->pszText && *cs->pszText) {
            bool pend = false;
            // Set directly and not through Replace, so the initial text sends no notification,
            // leaves changed false and gives nothing to undo.
            m->text = ImportTranslate(cs->pszText, std::strlen(cs->pszText), MLFIE_CFTEXT, pend);
        }
        // The bars are created with no size; PlaceScrollBar puts them in place on WM_SIZE. Whether
        // a bar exists is later found by its child id, not by the style.
        if (st & MLS_VSCROLL)
            WinCreateWindow(hwnd, WC_SCROLLBAR, "", SBS_VERT | WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_TOP, MLE_VSCROLL_ID,
                            nullptr, nullptr);
        if (st & MLS_HSCROLL)
            WinCreateWindow(hwnd, WC_SCROLLBAR, "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_TOP, MLE_HSCROLL_ID, nullptr,
                            nullptr);
        return nullptr;
    }
    case WM_DESTROY:
        // Cleared before the delete, so that a late message takes the default path instead of
        // reaching freed memory.
        WinSetWindowPtr(hwnd, 0, nullptr);
        delete m;
        return nullptr;
    case WM_SIZE:
        // Wrapped lines depend on the window's width. The flag is cleared first, because
        // UpdateScrollBar builds the layout that it reports.
        m->layoutValid = false;
        PlaceScrollBar(m);
        UpdateScrollBar(m);
        Redraw(m);
        return nullptr;
    case WM_PRESPARAMCHANGED:
        // The font may have changed. EnsureMetrics will measure again and drop the layout as well.
        m->metricsValid = false;
        Redraw(m);
        UpdateScrollBar(m);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT:
        Paint(m);
        return nullptr;
    case WM_QUERYDLGCODE:
        return (MRESULT)(uintptr_t)(DLGC_MLE | DLGC_ENTRYFIELD);
    case WM_SETFOCUS:
        Notify(m, SHORT1FROMMP(mp2) ? MLN_SETFOCUS : MLN_KILLFOCUS);
        // The caret is drawn by Paint when the window has the focus, so gaining or losing it needs
        // a repaint.
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_ENABLE:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_SETWINDOWPARAMS: {
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        if (!wp || !(wp->fsStatus & WPM_TEXT)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
        bool pend = false;
        // A null text pointer counts as an empty text and clears the control.
        std::string s = wp->pszText ? ImportTranslate(wp->pszText, wp->cchText, MLFIE_CFTEXT, pend) : std::string();
        SaveUndo(m, UNDO_EDIT);
        Replace(m, 0, TextLen(m), s);
        m->topLine = 0;
        m->xOffset = 0;
        SetSel(m, 0, 0);
        return (MRESULT)TRUE;
    }
    case WM_QUERYWINDOWPARAMS: {
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        if (!wp) return (MRESULT)FALSE;
        if ((wp->fsStatus & WPM_TEXT) && wp->pszText && wp->cchText > 0) {
            // cchText is the size of the caller's buffer, and one byte is kept for the zero: with
            // 10, at most 9 bytes of text are copied. The count copied goes back in cchText.
            size_t n = pmnls::Boundary(pmnls::ProcessCp(), m->text, wp->cchText - 1);
            std::memcpy(wp->pszText, m->text.data(), n);
            wp->pszText[n] = 0;
            wp->cchText = (ULONG)n;
        }
        // Comes after the copy and overwrites its count, so a caller that asks for both gets the
        // full length.
        if (wp->fsStatus & WPM_CCHTEXT) wp->cchText = (ULONG)m->text.size();
        if (wp->fsStatus & WPM_CBPRESPARAMS) wp->cbPresParams = 0;
        if (wp->fsStatus & WPM_CBCTLDATA) wp->cbCtlData = 0;
        return (MRESULT)TRUE;
    }
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        if (fs & KC_KEYUP) return WinDefWindowProc(hwnd, msg, mp1, mp2);
        if (HandleKey(m, fs, mp2)) return (MRESULT)TRUE;
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_BUTTON1DOWN: {
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        if (WinQueryFocus(HWND_DESKTOP) != hwnd) WinSetFocus(HWND_DESKTOP, hwnd);
        LONG p = HitTest(m, MOUSEMSG_X(mp1), MOUSEMSG_Y(mp1));
        MoveTo(m, p, (SHORT2FROMMP(mp2) & KC_SHIFT) != 0);
        m->selecting = true;
        // The capture keeps mouse moves coming while the pointer is outside the window. HitTest
        // then gives lines beyond the view, and SetSel scrolls to them.
        WinSetCapture(HWND_DESKTOP, hwnd);
        return (MRESULT)TRUE;
    }
    case WM_MOUSEMOVE:
        if (m->selecting) {
            LONG p = HitTest(m, MOUSEMSG_X(mp1), MOUSEMSG_Y(mp1));
            // The anchor stays where the button went down. Moves within the same character are
            // skipped, which saves the repaints.
            if (p != m->cursor) SetSel(m, m->anchor, p);
            return (MRESULT)TRUE;
        }
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE));
        return (MRESULT)TRUE;
    case WM_BUTTON1UP:
        if (m->selecting) {
            m->selecting = false;
            WinSetCapture(HWND_DESKTOP, 0);
        }
        return (MRESULT)TRUE;
    case WM_BUTTON1DBLCLK: {
        LONG p = HitTest(m, MOUSEMSG_X(mp1), MOUSEMSG_Y(mp1));
        // Grows from the clicked offset in both directions: in "foo bar", a click at 5 selects 4
        // to 7. Between two separators nothing grows, and the selection is empty.
        LONG a = p, e = p;
        while (a > 0 && IsWordChar((unsigned char)m->text[(size_t)a - 1])) --a;
        while (e < TextLen(m) && IsWordChar((unsigned char)m->text[(size_t)e])) ++e;
        SetSel(m, a, e);
        return (MRESULT)TRUE;
    }
    case WM_HSCROLL: {
        RECTL r = TextRect(m);
        // Three quarters of the view, so that some of the old text stays visible, and at least one
        // average character in a very narrow window.
        LONG page = std::max<LONG>(m->aveChar, (r.xRight - r.xLeft) * 3 / 4);
        switch (SHORT2FROMMP(mp2)) {
        case SB_LINEUP: SetXOffset(m, m->xOffset - m->aveChar * 2); break;
        case SB_LINEDOWN: SetXOffset(m, m->xOffset + m->aveChar * 2); break;
        case SB_PAGEUP: SetXOffset(m, m->xOffset - page); break;
        case SB_PAGEDOWN: SetXOffset(m, m->xOffset + page); break;
        case SB_SLIDERPOSITION:
        case SB_SLIDERTRACK: SetXOffset(m, (SHORT)SHORT1FROMMP(mp2)); break;
        }
        return nullptr;
    }
    case WM_VSCROLL: {
        LONG vis = VisibleLines(m);
        switch (SHORT2FROMMP(mp2)) {
        case SB_LINEUP: SetTop(m, m->topLine - 1); break;
        case SB_LINEDOWN: SetTop(m, m->topLine + 1); break;
        // Pages by one line less than the view, as the Page Up and Page Down keys do.
        case SB_PAGEUP: SetTop(m, m->topLine - std::max<LONG>(1, vis - 1)); break;
        case SB_PAGEDOWN: SetTop(m, m->topLine + std::max<LONG>(1, vis - 1)); break;
        case SB_SLIDERPOSITION:
        case SB_SLIDERTRACK: SetTop(m, (SHORT)SHORT1FROMMP(mp2)); break;
        }
        return nullptr;
    }

    // ---- MLM_* ----
    case MLM_SETTEXTLIMIT: {
        LONG lim = LONGFROMMP(mp1);
        if (lim >= 0 && lim < TextLen(m)) return (MRESULT)FALSE;  // the text would not fit
        m->limit = lim < 0 ? kNoLimit : lim;
        return (MRESULT)TRUE;
    }
    case MLM_QUERYTEXTLIMIT: return MRFROMLONG(m->limit);
    case MLM_SETWRAP: {
        bool old = m->wrap;
        // Line breaks differ between the two modes, so the layout is dropped, and the sideways
        // offset goes back to 0 because wrapped text does not use one.
        m->wrap = mp1 != nullptr;
        m->layoutValid = false;
        m->xOffset = 0;
        Redraw(m);
        UpdateScrollBar(m);
        return (MRESULT)(uintptr_t)old;
    }
    case MLM_QUERYWRAP: return (MRESULT)(uintptr_t)m->wrap;
    case MLM_SETTABSTOP: m->tabStop = std::max<LONG>(0, LONGFROMMP(mp1)); m->layoutValid = false; Redraw(m); return (MRESULT)TRUE;
    // Gives the width in effect, in pixels, and so not 0 when the default is in use.
    case MLM_QUERYTABSTOP: return MRFROMLONG(TabPx(m));
    case MLM_SETREADONLY: {
        bool old = m->readOnly;
        m->readOnly = mp1 != nullptr;
        // Keeps the window's style bit in step with the flag, since the style was read just once,
        // at creation.
        WinSetWindowBits(hwnd, QWL_STYLE, m->readOnly ? MLS_READONLY : 0, MLS_READONLY);
        return (MRESULT)(uintptr_t)old;
    }
    case MLM_QUERYREADONLY: return (MRESULT)(uintptr_t)m->readOnly;
    case MLM_QUERYCHANGED: return (MRESULT)(uintptr_t)m->changed;
    case MLM_SETCHANGED: {
        bool old = m->changed;
        m->changed = mp1 != nullptr;
        return (MRESULT)(uintptr_t)old;
    }
    case MLM_QUERYLINECOUNT: EnsureLayout(m); return MRFROMLONG((LONG)m->lines.size());
    case MLM_CHARFROMLINE: {
        EnsureLayout(m);
        LONG line = LONGFROMMP(mp1);
        // A negative line number means the line that holds the cursor.
        if (line < 0) line = LineOf(m, m->cursor);
        if (line >= (LONG)m->lines.size()) return MRFROMLONG(-1);
        return MRFROMLONG(LineStart(m, line));
    }
    case MLM_LINEFROMCHAR: {
        LONG p = LONGFROMMP(mp1);
        return MRFROMLONG(LineOf(m, p < 0 ? m->cursor : Clamp(m, p)));
    }
    case MLM_QUERYLINELENGTH: {
        LONG p = LONGFROMMP(mp1);
        LONG line = LineOf(m, p < 0 ? m->cursor : Clamp(m, p));
        // Counts up to the next line's start and so includes the LF, unlike LineEnd: the first
        // line of "abc\nde" has length 4.
        LONG next = line + 1 < (LONG)m->lines.size() ? LineStart(m, line + 1) : TextLen(m);
        return MRFROMLONG(next - LineStart(m, line));
    }
    case MLM_QUERYTEXTLENGTH: return MRFROMLONG(TextLen(m));
    case MLM_QUERYFORMATTEXTLENGTH: {
        LONG from = Clamp(m, LONGFROMMP(mp1)), n = std::clamp<LONG>(LONGFROMMP(mp2), 0, TextLen(m) - from);
        LONG len = n;
        // In the other formats each LF is counted as two bytes, CR LF: "a\nb" has 3 bytes and
        // gives 4.
        if (m->format != MLFIE_NOTRANS)
            len += (LONG)std::count(m->text.begin() + from, m->text.begin() + from + n, '\n');
        return MRFROMLONG(len);
    }
    case MLM_FORMAT:
        if (ULONGFROMMP(mp1) > MLFIE_WINFMT) return (MRESULT)FALSE;
        m->format = ULONGFROMMP(mp1);
        return (MRESULT)TRUE;
    case MLM_SETIMPORTEXPORT:
        m->ieBuf = (char *)mp1;
        m->ieSize = ULONGFROMMP(mp2);
        if (!m->ieBuf) m->ieSize = 0;
        return (MRESULT)TRUE;
    case MLM_QUERYIMPORTEXPORT:
        if (mp1) *(PVOID *)mp1 = m->ieBuf;
        return MRFROMLONG((LONG)m->ieSize);
    case MLM_IMPORT: {
        PIPT pipt = (PIPT)mp1;
        ULONG n = std::min<ULONG>(ULONGFROMMP(mp2), m->ieSize);
        if (!pipt || !m->ieBuf) return MRFROMLONG(0);
        LONG at = *pipt < 0 ? m->cursor : Clamp(m, *pipt);
        // The open state of the last import counts if this one continues at the same offset; an
        // import elsewhere starts afresh.
        bool pend = m->pendingCR && m->pendingAt == at;
        std::string s = ImportTranslate(m->ieBuf, n, m->format, pend);
        SaveUndo(m, UNDO_EDIT);
        m->typingEnd = -1;
        LONG got = Replace(m, at, 0, s);
        // If the limit cut the chunk, its end is not in the text, and the state that belongs to
        // that end is dropped.
        m->pendingCR = pend && got == (LONG)s.size();
        // The same offset is returned through pipt, so a caller that feeds chunks in a loop passes
        // it back unchanged and continues behind the last one.
        m->pendingAt = at + got;
        *pipt = at + got;
        return MRFROMLONG(got);
    }
    case MLM_EXPORT: {
        PIPT pipt = (PIPT)mp1;
        PULONG pcount = (PULONG)mp2;
        if (!pipt || !pcount || !m->ieBuf) return MRFROMLONG(0);
        // A negative offset means the start of the text here, while MLM_IMPORT takes it as the
        // cursor.
        LONG at = *pipt < 0 ? 0 : *pipt;
        if (at >= TextLen(m)) return MRFROMLONG(0);
        size_t n = ExportTranslate(m->text, at, *pcount, m->ieBuf, m->ieSize, m->format);
        *pipt = at;
        return MRFROMLONG((LONG)n);
    }
    case MLM_DELETE: {
        LONG from = Clamp(m, LONGFROMMP(mp1)), n = std::clamp<LONG>(LONGFROMMP(mp2), 0, TextLen(m) - from);
        if (n == 0) return MRFROMLONG(0);
        SaveUndo(m, UNDO_EDIT);
        m->typingEnd = -1;
        Replace(m, from, n, std::string());
        // Replace has already adjusted anchor and cursor, so a selection outside the deleted range
        // survives; the view just has to follow.
        ShowCursor(m);
        return MRFROMLONG(n);
    }
    case MLM_INSERT: {
        const char *s = (const char *)mp1;
        if (!s) return MRFROMLONG(0);
        bool pend = false;
        std::string t = ImportTranslate(s, std::strlen(s), MLFIE_CFTEXT, pend);
        LONG a = SelMin(m), b = SelMax(m);
        SaveUndo(m, UNDO_EDIT);
        m->typingEnd = -1;
        LONG n = Replace(m, a, b - a, t);
        SetSel(m, a + n, a + n);
        return MRFROMLONG(n);
    }
    case MLM_SETSEL: {
        LONG a = LONGFROMMP(mp1), c = LONGFROMMP(mp2);
        m->goalX = -1;
        m->typingEnd = -1;
        // A negative value keeps that end of the selection where it is.
        SetSel(m, a < 0 ? m->anchor : a, c < 0 ? m->cursor : c);
        return (MRESULT)TRUE;
    }
    case MLM_QUERYSEL:
        switch (SHORT1FROMMP(mp1)) {
        case MLFQS_MINMAXSEL: return MRFROMLONG(MAKEULONG(SelMin(m), SelMax(m)));
        case MLFQS_MINSEL: return MRFROMLONG(SelMin(m));
        case MLFQS_MAXSEL: return MRFROMLONG(SelMax(m));
        case MLFQS_ANCHORSEL: return MRFROMLONG(m->anchor);
        case MLFQS_CURSORSEL: return MRFROMLONG(m->cursor);
        }
        return MRFROMLONG(0);
    case MLM_QUERYSELTEXT: {
        std::string s = Selected(m);
        // With a null buffer the caller just learns the length. A real buffer must hold that many
        // bytes plus one for the zero.
        if (mp1) {
            std::memcpy(mp1, s.data(), s.size());
            ((char *)mp1)[s.size()] = 0;
        }
        return MRFROMLONG((LONG)s.size());
    }
    case MLM_QUERYUNDO:
        // The low word is the undo kind and the high word is 1; a result of 0 means that there is
        // nothing to undo.
        return MRFROMLONG(m->undoKind == UNDO_NONE ? 0 : MAKEULONG(m->undoKind, 1));
    case MLM_UNDO: return (MRESULT)(uintptr_t)Undo(m);
    case MLM_RESETUNDO:
        m->undoKind = UNDO_NONE;
        m->undoText.clear();
        return (MRESULT)TRUE;
    case MLM_SETFONT: {
        PFATTRS f = (PFATTRS)mp1;
        if (!f) return (MRESULT)FALSE;
        // The structure is copied, so the caller's may go away after the call. Clearing
        // metricsValid then leads to new widths and a new layout.
        m->font = *f;
        m->hasFont = true;
        m->metricsValid = false;
        Redraw(m);
        UpdateScrollBar(m);
        return (MRESULT)TRUE;
    }
    case MLM_QUERYFONT:
        if (!mp1) return (MRESULT)FALSE;
        if (m->hasFont) {
            *(PFATTRS)mp1 = m->font;
        } else {
            // No font was set by message, so a description is put together from the metrics of the
            // font that the window's PS has. If they cannot be read, just the record length is
            // filled in.
            FATTRS f{};
            f.usRecordLength = sizeof f;
            HPS hps = WinGetPS(hwnd);
            FONTMETRICS fm{};
            if (hps && GpiQueryFontMetrics(hps, sizeof fm, &fm)) {
                std::memcpy(f.szFacename, fm.szFacename, FACESIZE);
                f.lMaxBaselineExt = fm.lMaxBaselineExt;
                f.lAveCharWidth = fm.lAveCharWidth;
                f.usCodePage = fm.usCodePage;
            }
            if (hps) WinReleasePS(hps);
            *(PFATTRS)mp1 = f;
        }
        return (MRESULT)TRUE;
    case MLM_SETTEXTCOLOR: {
        LONG old = m->textColor;
        m->textColor = LONGFROMMP(mp1);
        Redraw(m);
        return MRFROMLONG(old);
    }
    case MLM_QUERYTEXTCOLOR: return MRFROMLONG(m->textColor);
    case MLM_SETBACKCOLOR: {
        LONG old = m->backColor;
        m->backColor = LONGFROMMP(mp1);
        Redraw(m);
        return MRFROMLONG(old);
    }
    case MLM_QUERYBACKCOLOR: return MRFROMLONG(m->backColor);
    case MLM_QUERYFIRSTCHAR: EnsureLayout(m); return MRFROMLONG(LineStart(m, m->topLine));
    case MLM_SETFIRSTCHAR: {
        LONG p = LONGFROMMP(mp1);
        if (p < 0) return (MRESULT)FALSE;  // a missing body start, for instance: nothing moves
        SetTop(m, LineOf(m, Clamp(m, p)));
        return (MRESULT)TRUE;
    }
    case MLM_CUT:
        if (m->readOnly || !CopyToClipboard(m)) return MRFROMLONG(0);
        {
            // Taken before the deletion, which collapses the selection and would make the result
            // 0.
            LONG n = SelMax(m) - SelMin(m);
            DeleteRange(m, SelMin(m), SelMax(m));
            return MRFROMLONG(n);
        }
    case MLM_COPY: return MRFROMLONG(CopyToClipboard(m) ? SelMax(m) - SelMin(m) : 0);
    case MLM_PASTE: return (MRESULT)(uintptr_t)Paste(m);
    case MLM_CLEAR: {
        LONG n = SelMax(m) - SelMin(m);
        if (m->readOnly || n == 0) return MRFROMLONG(0);
        DeleteRange(m, SelMin(m), SelMax(m));
        return MRFROMLONG(n);
    }
    case MLM_DISABLEREFRESH:
        m->refreshOff++;
        return (MRESULT)TRUE;
    case MLM_ENABLEREFRESH:
        // An enable without a matching disable must not take the count below zero, as any nonzero
        // value stops repainting.
        if (m->refreshOff > 0) m->refreshOff--;
        if (!m->refreshOff) {
            // Redraw and UpdateScrollBar did nothing in the meantime, so layout, scroll bars and
            // window are all brought up to date here.
            m->layoutValid = false;
            EnsureLayout(m);
            UpdateScrollBar(m);
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
        return (MRESULT)TRUE;
    case MLM_SEARCH: return Search(m, ULONGFROMMP(mp1), (PMLE_SEARCHDATA)mp2);
    case MLM_SETFORMATRECT:
    case MLM_QUERYFORMATRECT: {
        if (msg == MLM_QUERYFORMATRECT && mp1) *(PRECTL)mp1 = TextRect(m);
        return (MRESULT)TRUE;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// The extra window data reserved here holds the Mle pointer that Get reads at offset 0.
// CS_SIZEREDRAW has the whole window repainted when its size changes.
void RegisterMleClass() { WinRegisterClass(0, WC_MLE, MleProc, CS_SIZEREDRAW, 4); }

}  // namespace pmctl

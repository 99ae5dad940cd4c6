// The entry field (WC_ENTRYFIELD): one line of text with a limit, a selection and a cursor,
// insert and overwrite modes, read-only and unreadable (password) fields, a margin, scrolling
// that keeps the cursor in sight, the EM_* messages with their EN_* notifications, mouse
// selection and the CUA clipboard keys (Shift+Del cut, Ctrl+Ins copy, Shift+Ins paste).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../gpi/gpiint.h"
#include "../win/nls.h"
#include "ctlint.h"

#include "../win/draw.h"

namespace pmctl {

namespace {

// The state of one field, created in WM_CREATE, reached through the instance word and deleted in
// WM_DESTROY. All positions and the limit are byte offsets into text, not character counts. Edits
// go through ReplaceSelection and then Changed, cursor moves through MoveCursor; both end in
// KeepCursorVisible and a repaint, and Paint draws everything from these members. anchor, cursor
// and first must never exceed the length of text, since they index the width table directly.
struct Entry {
    std::string text;
    USHORT limit = 32;
    size_t anchor = 0, cursor = 0;  // the selection runs between them; the cursor is at `cursor`
    size_t first = 0;               // first character shown
    bool changed = false;
    bool insert = true;
    bool selecting = false;         // button 1 held
};

size_t SelMin(const Entry *e) { return std::min(e->anchor, e->cursor); }
// Offsets step by whole clusters: characters (several bytes each in code page 1208) with the marks,
// joiners and modifiers drawn with them.
size_t Next(const Entry *e, size_t i) { return pmnls::NextCluster(pmnls::ProcessCp(), e->text, i); }
size_t Prev(const Entry *e, size_t i) { return pmnls::PrevCluster(pmnls::ProcessCp(), e->text, i); }
// The clamp comes first, so an offset past the end, such as 65535 in EM_SETSEL, becomes the end of
// the text.
size_t Snap(const Entry *e, size_t i) { return pmnls::CharStart(pmnls::ProcessCp(), e->text, std::min(i, e->text.size())); }
// A text cut to at most n bytes without splitting a character.
void CutTo(std::string &t, size_t n) { t.resize(pmnls::Boundary(pmnls::ProcessCp(), t, n)); }
size_t SelMax(const Entry *e) { return std::max(e->anchor, e->cursor); }

// The text of [from, to) as drawn: an unreadable field shows one '*' per character.
std::string Shown(HWND hwnd, const Entry *e, size_t from, size_t to) {
    // Limiting from before to keeps the bounds of std::clamp in order, which it requires.
    from = std::min(from, e->text.size());
    to = std::clamp(to, from, e->text.size());
    if (!(StyleOf(hwnd) & ES_UNREADABLE)) return e->text.substr(from, to - from);
    std::string s;
    for (size_t i = from; i < to; i = Next(e, i)) s += '*';
    return s;
}

// Painting, scrolling and hit testing all take their area from here, so that a click lands on the
// character drawn there. With ES_MARGIN the sides leave 4 pixels, which clears the two-pixel well.
RECTL TextArea(HWND hwnd) {
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG in = (StyleOf(hwnd) & ES_MARGIN) ? 4 : 2;
    LONG margin = (StyleOf(hwnd) & ES_MARGIN) ? pmdraw::kEntryMarginCy : 0;
    return RECTL{r.xLeft + in, r.yBottom + margin, r.xRight - in, r.yTop - margin};
}

// Pixel widths of every prefix of the text as shown, in the window's font, by the text's
// offsets; an offset inside a character has the width before that character.
std::vector<LONG> PrefixWidths(HWND hwnd, const Entry *e) {
    const std::string &t = e->text;
    bool stars = StyleOf(hwnd) & ES_UNREADABLE;
    // One entry more than there are bytes: w[0] is 0 and the last entry is the width of the whole
    // text, so the end of the text is a valid index.
    std::vector<LONG> w(t.size() + 1, 0);
    HPS hps = WinGetPS(hwnd);
    if (hps) PreparePS(hwnd, hps);
    size_t chars = 0;
    for (size_t i = 0; i < t.size();) {
        size_t next = Next(e, i);
        ++chars;
        LONG cx = (LONG)chars * 6, cy;
        // Each prefix is measured as a whole from offset 0, not summed from single characters, so
        // it matches the text drawn in one piece. The cost grows with the square of the length,
        // which suits the short texts of a field.
        if (hps) TextExtent(hps, stars ? std::string(chars, '*') : t.substr(0, next), cx, cy);
        // For a two-byte character at offset 3, w[4] repeats w[3] and w[5] gets the new width.
        for (size_t k = i + 1; k < next; ++k) w[k] = w[i];
        w[next] = cx;
        i = next;
    }
    if (hps) WinReleasePS(hps);
    return w;
}

// Scrolls so that the cursor can be seen; EN_SCROLL when the first character changed.
void KeepCursorVisible(HWND hwnd, Entry *e) {
    size_t before = e->first;
    RECTL a = TextArea(hwnd);
    // Two pixels are kept back for the caret, which is that wide in overwrite mode. The minimum of
    // 1 keeps the width positive in a field too narrow for text.
    LONG width = std::max<LONG>(a.xRight - a.xLeft - 2, 1);
    // A cursor left of the view pulls the view back to it; one right of the view makes the loop
    // below drop characters from the left. With 6-pixel characters, a width of 50 and the cursor
    // at 80, five characters go, leaving 50. The loop stops at the cursor at the latest.
    if (e->cursor < e->first) e->first = e->cursor;
    std::vector<LONG> w = PrefixWidths(hwnd, e);
    while (e->first < e->cursor && w[e->cursor] - w[e->first] > width) e->first = Next(e, e->first);
    if (e->first > e->text.size()) e->first = e->text.size();
    if (e->first != before) Notify(hwnd, EN_SCROLL);
}

// The notification comes last, because the owner handles it at once and may query the field, which
// must already hold its new text, cursor and scroll position. The changed flag stays set until
// EM_QUERYCHANGED reads it.
void Changed(HWND hwnd, Entry *e) {
    e->changed = true;
    KeepCursorVisible(hwnd, e);
    WinInvalidateRect(hwnd, nullptr, FALSE);
    Notify(hwnd, EN_CHANGE);
}

bool ReadOnly(HWND hwnd) { return StyleOf(hwnd) & ES_READONLY; }

// Replaces the selection with s (cut to the limit); false when nothing could go in.
bool ReplaceSelection(HWND hwnd, Entry *e, std::string s) {
    size_t a = SelMin(e), b = SelMax(e);
    // Room is counted as if the selection were already gone: limit 32, 30 bytes of text and 5
    // selected leave 7. The comparison before the subtraction matters because the values are
    // unsigned and EM_SETTEXTLIMIT can put the limit below the present length.
    size_t room = e->limit > e->text.size() - (b - a) ? e->limit - (e->text.size() - (b - a)) : 0;
    if (s.size() > room) {
        // The owner hears of the overflow even when part of the text still fits and is inserted.
        Notify(hwnd, EN_OVERFLOW);
        if (room == 0 && !s.empty()) {
            WinAlarm(HWND_DESKTOP, WA_WARNING);
            return false;
        }
        CutTo(s, room);
        // Cutting at a character boundary can leave nothing, for example a two-byte character with
        // one byte of room. That counts as a refusal, so the selection is not deleted for it.
        if (s.empty()) {
            WinAlarm(HWND_DESKTOP, WA_WARNING);
            return false;
        }
    }
    e->text.replace(a, b - a, s);
    // Both ends move behind the inserted text, which leaves no selection.
    e->cursor = e->anchor = a + s.size();
    Changed(hwnd, e);
    return true;
}

// Takes any offset, since Snap brings it into the text. With extend the anchor stays and the
// selection grows or shrinks; without it the selection collapses at the new place.
void MoveCursor(HWND hwnd, Entry *e, size_t to, bool extend) {
    to = Snap(e, to);
    e->cursor = to;
    if (!extend) e->anchor = to;
    KeepCursorVisible(hwnd, e);
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Skips the blanks before i and then the word before them: from the end of "one two  " it goes
// from 9 over 7 to 4. Comparing single bytes works in code page 1208 too, as no multi-byte
// character contains a blank's byte.
size_t WordLeft(const std::string &t, size_t i) {
    while (i > 0 && t[i - 1] == ' ') --i;
    while (i > 0 && t[i - 1] != ' ') --i;
    return i;
}
// Skips the rest of the word and then the blanks, so it stops at the start of the next word: from
// 0 in "one two" it goes to 4.
size_t WordRight(const std::string &t, size_t i) {
    while (i < t.size() && t[i] != ' ') ++i;
    while (i < t.size() && t[i] == ' ') ++i;
    return i;
}

void Copy(HWND hwnd, Entry *e) {
    // With nothing selected the clipboard keeps its contents, and the text of an unreadable field
    // never goes there.
    if (SelMin(e) == SelMax(e) || (StyleOf(hwnd) & ES_UNREADABLE)) return;
    ClipboardSetText(hwnd, e->text.substr(SelMin(e), SelMax(e) - SelMin(e)));
}

void Clear(HWND hwnd, Entry *e) {
    // The read-only test here is what turns a cut in a read-only field into a plain copy.
    if (ReadOnly(hwnd) || SelMin(e) == SelMax(e)) return;
    ReplaceSelection(hwnd, e, "");
}

void Paste(HWND hwnd, Entry *e) {
    if (ReadOnly(hwnd)) return;
    std::string t;
    // If the clipboard has no text the selection stays as it is.
    if (!ClipboardGetText(hwnd, t)) return;
    // One line: a pasted line break ends the text.
    size_t nl = t.find_first_of("\r\n");
    if (nl != std::string::npos) t.resize(nl);
    ReplaceSelection(hwnd, e, t);
}

size_t IndexAt(HWND hwnd, Entry *e, LONG x) {
    RECTL a = TextArea(hwnd);
    // Stars are all alike and drawn in order, so an unreadable field goes straight to the prefix
    // widths.
    if (!(StyleOf(hwnd) & ES_UNREADABLE) && e->first < e->text.size()) {
        // Where right-to-left text is drawn in another order than it is kept: the cluster edge
        // nearest the point, where the caret would be drawn.
        HPS hps = WinGetPS(hwnd);
        if (hps) {
            PreparePS(hwnd, hps);
            // The positions are measured from the first shown character, so every index into them
            // has e->first subtracted.
            std::vector<LONG> at = pmgpi::CaretPositions(hps, std::string_view(e->text).substr(e->first));
            WinReleasePS(hps);
            size_t best = e->first;
            bool reordered = false;
            for (size_t i = e->first, prev = i;; prev = i, i = Next(e, i)) {
                // In left-to-right text the edges never move back; one that lies left of its
                // predecessor shows that part of the text is drawn in another order. Only then is
                // the nearest edge the answer.
                reordered = reordered || at[i - e->first] < at[prev - e->first];
                if (std::abs(a.xLeft + at[i - e->first] - x) < std::abs(a.xLeft + at[best - e->first] - x)) best = i;
                // The test stands after the comparison so that the end of the text is a candidate
                // too.
                if (i >= e->text.size()) break;
            }
            if (reordered) return best;
        }
    }
    std::vector<LONG> w = PrefixWidths(hwnd, e);
    LONG base = w[e->first];
    // Turns the window position into the scale of the prefix widths, which count from the start of
    // the text and not from the first shown character. With widths 0, 6, 12 and a point 4 pixels
    // in, the first middle, 3, is passed and the second, 9, is not, so the result is offset 1.
    // Points left of the view give the first shown character, points beyond the text its end.
    LONG rel = x - a.xLeft + base;
    for (size_t i = e->first; i < e->text.size(); i = Next(e, i))
        if (rel < (w[i] + w[Next(e, i)]) / 2) return i;
    return e->text.size();
}

void AutoTab(HWND hwnd, Entry *e) {
    // The limit is compared in bytes. Only a successfully typed character leads here, so a paste
    // that fills the field does not move the focus.
    if (!(StyleOf(hwnd) & ES_AUTOTAB) || e->text.size() < e->limit) return;
    HWND dlg = WinQueryWindow(hwnd, QW_PARENT);
    HWND next = WinEnumDlgItem(dlg, hwnd, EDI_NEXTTABITEM);
    // The enumeration can come round to this same field when there is no other tab stop; the focus
    // then stays.
    if (next && next != hwnd) WinSetFocus(HWND_DESKTOP, next);
}

// Returns TRUE for keys the field uses up and hands the rest to the default procedure, so that the
// dialog can act on them.
MRESULT Char(HWND hwnd, Entry *e, MPARAM mp1, MPARAM mp2) {
    char bytes[4];
    ULONG nBytes = WinCharMsgBytes(mp2, bytes);
    USHORT fs = SHORT1FROMMP(mp1);
    if (fs & KC_KEYUP) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    // Zero unless the message carries a virtual key, so the switch below never mistakes other data
    // for one.
    USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
    USHORT ch = SHORT1FROMMP(mp2);
    bool shift = fs & KC_SHIFT, ctrl = fs & KC_CTRL, alt = fs & KC_ALT;
    bool ro = ReadOnly(hwnd);
    if (vk && !alt) {
        switch (vk) {
        case VK_LEFT:
            // The step starts at the cursor even when a selection exists; without Shift the
            // selection then collapses there.
            MoveCursor(hwnd, e, ctrl ? WordLeft(e->text, e->cursor) : Prev(e, e->cursor), shift);
            return (MRESULT)TRUE;
        case VK_RIGHT:
            MoveCursor(hwnd, e, ctrl ? WordRight(e->text, e->cursor) : Next(e, e->cursor), shift);
            return (MRESULT)TRUE;
        case VK_HOME: MoveCursor(hwnd, e, 0, shift); return (MRESULT)TRUE;
        case VK_END: MoveCursor(hwnd, e, e->text.size(), shift); return (MRESULT)TRUE;
        case VK_BACKSPACE:
            if (ro) return (MRESULT)TRUE;
            if (SelMin(e) == SelMax(e)) {
                if (!e->cursor) return (MRESULT)TRUE;
                // With nothing selected, the character before the cursor is selected first, so
                // that one call deletes either it or an existing selection. Delete does the same
                // with the character after the cursor.
                e->anchor = Prev(e, e->cursor);
            }
            ReplaceSelection(hwnd, e, "");
            return (MRESULT)TRUE;
        case VK_DELETE:
            // Tested before the read-only check, because copying is still allowed in a read-only
            // field; Clear makes its own check.
            if (shift) {  // CUA cut
                Copy(hwnd, e);
                Clear(hwnd, e);
                return (MRESULT)TRUE;
            }
            if (ro) return (MRESULT)TRUE;
            if (SelMin(e) == SelMax(e)) {
                if (e->cursor >= e->text.size()) return (MRESULT)TRUE;
                e->anchor = Next(e, e->cursor);
            }
            ReplaceSelection(hwnd, e, "");
            return (MRESULT)TRUE;
        case VK_INSERT:
            if (ctrl) Copy(hwnd, e);
            else if (shift) Paste(hwnd, e);
            else {
                e->insert = !e->insert;
                Notify(hwnd, EN_INSERTMODETOGGLE);
                WinInvalidateRect(hwnd, nullptr, FALSE);
            }
            return (MRESULT)TRUE;
        default:
            break;
        }
        // These keys belong to the dialog even when they carry a character. Other virtual keys
        // that carry one go on and are typed like any letter.
        if (!(fs & KC_CHAR) || vk == VK_ENTER || vk == VK_NEWLINE || vk == VK_TAB || vk == VK_BACKTAB || vk == VK_ESC)
            return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    }
    // Single bytes below 0x20 are control characters and are not inserted; a character of several
    // bytes is exempt from that test.
    if (!(fs & KC_CHAR) || ctrl || alt || nBytes == 0 || (nBytes == 1 && ch < 0x20))
        return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    if (ro) {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        return (MRESULT)TRUE;
    }
    // Overwriting is done by selecting the character under the cursor, which the new one then
    // replaces. At the end of the text there is nothing to select and the character is appended.
    if (!e->insert && SelMin(e) == SelMax(e) && e->cursor < e->text.size()) e->anchor = Next(e, e->cursor);
    // The character goes in whole or not at all.
    if (ReplaceSelection(hwnd, e, std::string(bytes, nBytes))) AutoTab(hwnd, e);
    return (MRESULT)TRUE;
}

void Paint(HWND hwnd) {
    RECTL r;
    HPS hps = BeginPaint(hwnd, r);
    // Without a PS there is nothing to draw on and no painting to end. A missing instance is
    // different: the background is still drawn and WinEndPaint still runs.
    if (!hps) return;
    Entry *e = Instance<Entry>(hwnd);
    ULONG st = StyleOf(hwnd);
    LONG bg = PresColor(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, SYSCLR_ENTRYFIELD);
    LONG fg = (st & WS_DISABLED)
                  ? PresColor(hwnd, PP_DISABLEDFOREGROUNDCOLOR, PP_DISABLEDFOREGROUNDCOLORINDEX, SYSCLR_MENUDISABLEDTEXT)
                  : PresColor(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, SYSCLR_WINDOWTEXT);
    Fill(hps, r, bg);
    if (st & ES_MARGIN) Well(hps, r);
    if (e) {
        RECTL a = TextArea(hwnd);
        const size_t len = e->text.size();
        std::vector<LONG> w = PrefixWidths(hwnd, e);
        // The width of what is scrolled off to the left. Subtracting it from any prefix width
        // gives a distance from x0, for text, selection and caret alike.
        LONG base = w[std::min(e->first, len)];
        LONG textCx = w.back() - base;
        LONG x0 = a.xLeft;
        // Alignment applies only while the text fits; otherwise it starts at the left and scrolls.
        // The 1 leaves a column for the caret: with the right side at 100 and 30 pixels of text,
        // x0 is 69 and the caret after the last character stands at 99.
        if ((st & ES_RIGHT) && textCx < a.xRight - a.xLeft) x0 = a.xRight - textCx - 1;
        else if ((st & ES_CENTER) && textCx < a.xRight - a.xLeft) x0 = a.xLeft + (a.xRight - a.xLeft - textCx) / 2;
        // Set only after the background and the well, which reach outside the text area and would
        // be cut off.
        GpiIntersectClipRectangle(hps, &a);
        // The letters, from the descender of g, p and q to the top of the capitals (the line
        // without its internal leading), are centred in the text area; in a field lower than
        // that they stand on its bottom, so that the leading is what is cut, never a descender.
        const LONG lineCy = LineHeight(hwnd);
        LONG glyphCy = lineCy;
        FONTMETRICS fm;
        if (GpiQueryFontMetrics(hps, sizeof fm, &fm) && fm.lMaxBaselineExt > 0)
            glyphCy = fm.lMaxAscender - fm.lInternalLeading + fm.lMaxDescender;
        const bool tall = lineCy > a.yTop - a.yBottom;
        const ULONG vAlign = tall ? DT_BOTTOM : DT_VCENTER;
        // The right side lies far beyond the field because the clip rectangle does the cutting. In
        // a low field with an area 14 high and letters 12 high, the text is raised by 1 pixel;
        // letters higher than the area start at its bottom.
        RECTL tr{x0, a.yBottom + std::max<LONG>(0, (a.yTop - a.yBottom - glyphCy) / 2), a.xRight + 1000, a.yTop};
        if (!tall) tr.yBottom = a.yBottom;
        Text(hps, tr, Shown(hwnd, e, e->first, len), fg, DT_LEFT | vAlign);
        bool focus = HasFocus(hwnd);
        // A selection that begins left of the view is drawn from the first shown character; one
        // wholly scrolled off leaves s1 at or below s0 and is skipped.
        size_t s0 = std::max(SelMin(e), e->first), s1 = SelMax(e);
        if (s1 > s0) {
            LONG xa = x0 + w[s0] - base, xb = x0 + w[s1] - base;
            RECTL sr{xa, a.yBottom + 1, xb, a.yTop - 1};
            LONG hb = focus ? SYSCLR_HILITEBACKGROUND : SYSCLR_BUTTONMIDDLE;
            Fill(hps, sr, hb);
            // The selected part is drawn again over the text already there, with the same bottom
            // and alignment, so its letters stand on the same line. Without focus the bar is grey
            // and the text keeps its normal colour.
            Text(hps, RECTL{xa, tr.yBottom, a.xRight + 1000, a.yTop}, Shown(hwnd, e, s0, s1),
                 focus ? SYSCLR_HILITEFOREGROUND : fg, DT_LEFT | vAlign);
        }
        if (focus) {
            // The caret stands where its character is drawn (right-to-left text is drawn in
            // another order than the prefix widths measure it).
            const size_t from = std::min(e->first, len);
            LONG cx = x0 + w[std::min(e->cursor, len)] - base;
            // EM_SETFIRSTCHAR can scroll the cursor off to the left. The test keeps the unsigned
            // subtraction from wrapping; the position from the prefix widths then lies left of the
            // clip and no caret shows.
            if (!(st & ES_UNREADABLE) && e->cursor >= from)
                cx = x0 + pmgpi::CaretPositions(hps, std::string_view(e->text).substr(from))[std::min(e->cursor, len) - from];
            // Never higher than the area less one pixel at top and bottom. In a low field it
            // stands near the bottom like the letters, else it is centred.
            LONG cursorCy = std::min<LONG>(a.yTop - a.yBottom - 2, lineCy);
            LONG cy0 = tall ? a.yBottom + 1 : (a.yBottom + a.yTop - cursorCy) / 2;
            if (e->insert) Fill(hps, RECTL{cx, cy0, cx + 1, cy0 + cursorCy}, SYSCLR_WINDOWTEXT);
            else Fill(hps, RECTL{cx, cy0, cx + 2, cy0 + cursorCy}, SYSCLR_WINDOWTEXT);
        }
    }
    WinEndPaint(hps);
}

MRESULT EntryProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Null before WM_CREATE has stored the instance and again after WM_DESTROY, so the cases that
    // use it test it first.
    Entry *e = Instance<Entry>(hwnd);
    switch (msg) {
    case WM_CREATE: {
        e = new Entry;
        WinSetWindowPtr(hwnd, kInstanceWord, e);
        PCREATESTRUCT cs = (PCREATESTRUCT)mp2;
        if (cs && cs->pszText) e->text = cs->pszText;
        if (mp1) {
            ENTRYFDATA cd{};
            // The control data begins with its own length in a USHORT. Only that many bytes are
            // copied, so a shorter structure leaves the remaining members zero and a longer one is
            // cut.
            std::memcpy(&cd, mp1, std::min<size_t>(sizeof cd, *(const USHORT *)mp1));
            // Zero means no limit was given, and the default of 32 stays.
            if (cd.cchEditLimit) e->limit = cd.cchEditLimit;
            e->anchor = std::min<size_t>(cd.ichMinSel, e->text.size());
            e->cursor = std::min<size_t>(cd.ichMaxSel, e->text.size());
        }
        if (e->text.size() > e->limit) CutTo(e->text, e->limit);
        // Repeated after the cut, because the offsets above were held only to the uncut text.
        e->anchor = Snap(e, e->anchor);
        e->cursor = Snap(e, e->cursor);
        return nullptr;
    }
    case WM_DESTROY:
        // Cleared before the delete, so that a later message finds null and not a freed instance.
        WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
        delete e;
        return nullptr;
    case WM_QUERYDLGCODE:
        return (MRESULT)DLGC_ENTRYFIELD;
    case WM_SETWINDOWPARAMS: {
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        if (!e || !wp || !(wp->fsStatus & WPM_TEXT)) break;
        std::string t(wp->pszText ? wp->pszText : "", wp->pszText ? std::min<size_t>(wp->cchText, std::strlen(wp->pszText)) : 0);
        if (t.size() > e->limit) CutTo(t, e->limit);  // text past the limit is cut, as typing would be
        e->text = t;
        // The old offsets may lie beyond the new text, so all three go back to the start before
        // Changed measures anything.
        e->first = 0;
        e->anchor = 0;
        e->cursor = 0;
        Changed(hwnd, e);
        return (MRESULT)TRUE;
    }
    case WM_QUERYWINDOWPARAMS: {
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        if (!e || !wp) break;
        if ((wp->fsStatus & WPM_TEXT) && wp->pszText && wp->cchText > 0) {
            // cchText is the size of the buffer with its terminator: 10 allows 9 bytes of text,
            // fewer if the ninth would split a character.
            size_t n = pmnls::Boundary(pmnls::ProcessCp(), e->text, wp->cchText - 1);
            std::memcpy(wp->pszText, e->text.data(), n);
            wp->pszText[n] = 0;
            wp->cchText = (ULONG)n;
        }
        // Comes after the copy, so when both are asked for the caller gets the full length and not
        // the number of bytes copied.
        if (wp->fsStatus & WPM_CCHTEXT) wp->cchText = (ULONG)e->text.size();
        if (wp->fsStatus & WPM_CBCTLDATA) wp->cbCtlData = 0;
        if (wp->fsStatus & WPM_CBPRESPARAMS) wp->cbPresParams = 0;
        return (MRESULT)TRUE;
    }
    case EM_SETTEXTLIMIT:
        if (!e) return (MRESULT)FALSE;
        // Text already longer than the new limit stays; it only leaves no room for more.
        e->limit = SHORT1FROMMP(mp1);
        return (MRESULT)TRUE;
    case EM_QUERYCHANGED: {
        bool c = e && e->changed;
        // Reading the flag resets it, so each query tells of changes since the last one.
        if (e) e->changed = false;
        return (MRESULT)(uintptr_t)(c ? TRUE : FALSE);
    }
    case EM_QUERYSEL:
        if (!e) return nullptr;
        // The lower offset goes into the low word and the upper into the high word, whichever end
        // the cursor is at.
        return MRFROMLONG(MAKEULONG(SelMin(e), SelMax(e)));
    case EM_SETSEL:
        if (!e) return (MRESULT)FALSE;
        e->anchor = Snap(e, SHORT1FROMMP(mp1));
        e->cursor = Snap(e, SHORT2FROMMP(mp1));
        KeepCursorVisible(hwnd, e);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)TRUE;
    case EM_CUT:
        if (!e) return (MRESULT)FALSE;
        // Must come before Clear, which removes the text to be copied.
        Copy(hwnd, e);
        Clear(hwnd, e);
        return (MRESULT)TRUE;
    case EM_COPY:
        if (e) Copy(hwnd, e);
        return (MRESULT)TRUE;
    case EM_CLEAR:
        if (e) Clear(hwnd, e);
        return (MRESULT)TRUE;
    case EM_PASTE:
        if (e) Paste(hwnd, e);
        return (MRESULT)TRUE;
    case EM_QUERYFIRSTCHAR:
        return MRFROMLONG(e ? (LONG)e->first : 0);
    case EM_SETFIRSTCHAR:
        if (!e) return (MRESULT)FALSE;
        // The cursor is not moved and may go out of sight; the next cursor move or edit scrolls
        // back to it.
        e->first = Snap(e, SHORT1FROMMP(mp1));
        WinInvalidateRect(hwnd, nullptr, FALSE);
        Notify(hwnd, EN_SCROLL);
        return (MRESULT)TRUE;
    case EM_QUERYREADONLY:
        return (MRESULT)(uintptr_t)(ReadOnly(hwnd) ? TRUE : FALSE);
    case EM_SETREADONLY: {
        bool old = ReadOnly(hwnd);
        // The style bit is the only record of the read-only state, and ReadOnly looks at it on
        // every call. The previous state is read beforehand because it is the result.
        WinSetWindowBits(hwnd, QWL_STYLE, SHORT1FROMMP(mp1) ? ES_READONLY : 0, ES_READONLY);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)(uintptr_t)(old ? TRUE : FALSE);
    }
    case EM_SETINSERTMODE: {
        if (!e) return nullptr;
        bool old = e->insert;
        e->insert = SHORT1FROMMP(mp1) != 0;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)(uintptr_t)(old ? TRUE : FALSE);
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
        WinDefWindowProc(hwnd, msg, mp1, mp2);
        if (!e || !WinIsWindowEnabled(hwnd)) return (MRESULT)TRUE;
        // Done before the cursor is placed, so that the focus handling cannot undo the position or
        // selection this click sets.
        if (!HasFocus(hwnd)) WinSetFocus(HWND_DESKTOP, hwnd);
        if (msg == WM_BUTTON1DBLCLK) {
            size_t i = IndexAt(hwnd, e, MouseX(mp1));
            // Starting one past the clicked character keeps a click on a word's first letter
            // within that word: in "one two" a click at 4 searches from 5 and stops at 4, while
            // starting at 4 would go back to 0.
            e->anchor = WordLeft(e->text, std::min(i + 1, e->text.size()));
            if (e->anchor > i) e->anchor = i;
            size_t end = i;
            while (end < e->text.size() && e->text[end] != ' ') ++end;
            // Extending keeps the anchor at the start of the word, so the word becomes the
            // selection.
            MoveCursor(hwnd, e, end, true);
            return (MRESULT)TRUE;
        }
        MoveCursor(hwnd, e, IndexAt(hwnd, e, MouseX(mp1)), (SHORT2FROMMP(mp2) & KC_SHIFT) != 0);
        // The capture brings mouse moves from outside the window too. Dragging starts only if it
        // was granted, and button up ends both.
        if (WinSetCapture(HWND_DESKTOP, hwnd)) e->selecting = true;
        return (MRESULT)TRUE;
    case WM_MOUSEMOVE:
        if (e && e->selecting) {
            MoveCursor(hwnd, e, IndexAt(hwnd, e, MouseX(mp1)), true);
            return (MRESULT)TRUE;
        }
        // The text pointer is set only while no window holds the capture, so another window's drag
        // keeps its own pointer.
        if (!WinQueryCapture(HWND_DESKTOP)) {
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE));
            return (MRESULT)TRUE;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
        if (e && e->selecting) {
            e->selecting = false;
            WinSetCapture(HWND_DESKTOP, 0);
        }
        return (MRESULT)TRUE;
    case WM_SETFOCUS:
        if (e && SHORT1FROMMP(mp2)) {
            // Coming in by keyboard selects everything, as a person expects in a dialog.
            if (!e->selecting && !(WinGetKeyState(HWND_DESKTOP, VK_BUTTON1) & 0x8000)) {
                // Skipped while button 1 is down, because the click that brought the focus sets
                // its own cursor position.
                e->anchor = 0;
                e->cursor = e->text.size();
            }
        }
        Notify(hwnd, SHORT1FROMMP(mp2) ? EN_SETFOCUS : EN_KILLFOCUS);
        // The caret and the colour of the selection depend on the focus, so gaining and losing it
        // both need a repaint.
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    case WM_CHAR:
        if (!e) break;
        return Char(hwnd, e, mp1, mp2);
    case WM_ENABLE:
    case WM_PRESPARAMCHANGED:
    case WM_SIZE:
        // Colours, font and text area are worked out afresh in every Paint, so these changes need
        // no more than a repaint.
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT:
        Paint(hwnd);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// The way to the window procedure from outside this source, since EntryProc itself sits in the
// unnamed namespace.
PFNWP EntryFieldWindowProc() { return EntryProc; }

}  // namespace pmctl

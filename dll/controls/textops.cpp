// The editor operations shared by the viewer and the multi-line edit control: appending and
// importing text, loading and saving files, paging, the Find dialog and repeated searches, the
// URL in the selection, clearing, selecting, copying, and scrolling a reply past its quote.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pm/dlg.h>
#include <pm/kernel.h>

#include "controls/textops.h"
#include "dynalloc/dynalloc.h"
#include "emls/emls.h"
#include "msgbox/msgbox.h"
#include "resid.h"

namespace {

// The search data in this object points back at its own text, so the object must keep its address
// between searches, as this static one does. It starts out zeroed, and the empty text makes the
// first search open the dialog even when a repeat is asked for.
EditorFindState g_find;

MRESULT Send(HWND hwnd, ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) { return WinSendMsg(hwnd, msg, mp1, mp2); }

// Transfer buffers are committed memory, returned to the system after each call.
PCHAR Buffer(ULONG size) { return (PCHAR)AllocCommitted(size); }
void Release(PCHAR buffer) { DosFreeMem(buffer); }

// Only key presses are sent, no releases. The result is the answer to the last one, or 0 for a
// null window or a count of zero.
MRESULT SendPageKeys(HWND window, ULONG count, USHORT vk) {
    MRESULT r = 0;
    if (!window) return 0;
    for (ULONG i = 0; i < count; ++i)
        r = Send(window, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0x61), MPFROM2SHORT(vk, vk));
    return r;
}

// The test for zero comes first because strchr also finds the terminating zero of its string,
// which would make a zero byte count as a quote mark. IsUrlEnd needs the same guard.
bool IsQuoteMark(unsigned char c) { return c && strchr(":&+|>*", c); }
bool IsUrlEnd(char c) { return c && strchr(".>)}]", c); }

}  // namespace

EditorFindState *QueryEditorFindState(void) { return &g_find; }

ULONG TextLength(const char *text) { return text ? (ULONG)strlen(text) : 0; }

// The other operations branch on this answer. A null window or a failed class query gives FALSE,
// which sends the caller down the path for the standard edit control.
BOOL IsEmlsWindow(HWND hwnd) {
    char cls[256] = "";
    if (!hwnd || WinQueryClassName(hwnd, sizeof cls, cls) <= 0) return FALSE;
    return strcmp(cls, EMLS_CLASS) == 0;
}

// The result is 1 on every path, also for a null argument or when no buffer could be had, so it
// does not tell whether the text arrived.
ULONG AppendEditorText(const char *text, HWND window) {
    if (!window || !text) return 1;
    ULONG length = TextLength(text);
    // The viewer is handed the caller's own pointer, while the edit control gets a copy in
    // committed memory. The sends are synchronous, so the text only has to stay valid during this
    // call.
    if (IsEmlsWindow(window)) {
        // An insertion point past the end appends at the end of the viewer's text.
        ULONG end = 0xFFFFFFFFUL;
        Send(window, MLM_SETIMPORTEXPORT, MPFROMP(text), MPFROMLONG(length));
        Send(window, MLM_IMPORT, MPFROMP(&end), MPFROMLONG(length));
        Send(window, EMLSM_FORMAT);
        return 1;
    }
    PCHAR buffer = Buffer(length + 1);
    if (!buffer) return 1;
    memcpy(buffer, text, length + 1);
    // The cursor is read before the import, which may move it, so that it can be placed behind the
    // new text afterwards: a cursor at 10 and a text of 5 bytes give 15.
    LONG cursor = LONGFROMMR(Send(window, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL)));
    Send(window, MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(length));
    // Without translation a line end is a single line feed, so byte counts agree with the
    // control's offsets. The format stays set in the control, hence the switch back to CFTEXT
    // after the import.
    Send(window, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
    IPT ipt = -1;
    Send(window, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(length));
    Send(window, MLM_FORMAT, MPFROMSHORT(MLFIE_CFTEXT));
    Send(window, MLM_SETSEL, MPFROMLONG(cursor + (LONG)length), MPFROMLONG(cursor + (LONG)length));
    Release(buffer);
    return 1;
}

// The data needs no terminating zero. The control moves the caller's insertion point past the
// imported text, so further calls with the same variable continue where the last one ended. If the
// buffer cannot be had, the insertion point stays as it was.
void ImportEditorText(HWND window, const char *data, ULONG count, PIPT insertionPoint) {
    if (!window || !data || !insertionPoint) return;
    // The extra byte keeps the request above zero when count is 0.
    PCHAR buffer = Buffer(count + 1);
    if (!buffer) return;
    memcpy(buffer, data, count);
    Send(window, MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(count));
    Send(window, MLM_IMPORT, MPFROMP(insertionPoint), MPFROMLONG(count));
    Release(buffer);
}

void LoadEditorFile(HWND window, const char *path) {
    FILE *f = path ? fopen(path, "rb") : nullptr;
    // The file is opened before the editor is cleared, so a path that cannot be opened leaves the
    // present text alone.
    if (!f) {
        ShowErrorBox("Unable open \"%s\"", path ? path : "");
        return;
    }
    ClearEditor(window);
    PCHAR buffer = Buffer(TEXTOPS_TRANSFER_SIZE);
    if (!buffer) {
        fclose(f);
        return;
    }
    Send(window, MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(TEXTOPS_TRANSFER_SIZE));
    Send(window, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
    IPT ipt = 0;
    size_t n;
    // Each import advances ipt, so the blocks follow one another. The end is judged by the bytes
    // read and not by those kept, so a block made only of carriage returns does not stop the
    // loading.
    while ((n = fread(buffer, 1, TEXTOPS_TRANSFER_SIZE, f)) > 0) {
        size_t kept = 0;
        // Carriage returns are squeezed out in place, which works because kept never passes i. The
        // 4 bytes "a\r\nb" become the 3 bytes "a\nb".
        for (size_t i = 0; i < n; ++i)
            if (buffer[i] != '\r') buffer[kept++] = buffer[i];
        if (kept) Send(window, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG((LONG)kept));
    }
    Release(buffer);
    fclose(f);
}

void SaveEditorFile(HWND window, const char *path) {
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f) {
        ShowOwnedBox(window, "Quillet/2 was unable to save the post to the file specified", "Cannot save",
                     MB_OK | MB_WARNING);
        return;
    }
    PCHAR buffer = Buffer(TEXTOPS_TRANSFER_SIZE);
    if (buffer) {
        Send(window, MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(TEXTOPS_TRANSFER_SIZE));
        IPT ipt = 0;
        // The control moves ipt past what it exported, so each turn fetches the next piece. The
        // count is set afresh every time because the control gets it by pointer and may change it.
        // An answer of 0 or less ends the loop, and so does a short write.
        for (;;) {
            // Never more than the buffer holds.
            ULONG ask = TEXTOPS_TRANSFER_SIZE;
            LONG got = LONGFROMMR(Send(window, MLM_EXPORT, MPFROMP(&ipt), MPFROMP(&ask)));
            if (got <= 0) break;
            if (got > TEXTOPS_TRANSFER_SIZE) got = TEXTOPS_TRANSFER_SIZE;
            if (fwrite(buffer, 1, (size_t)got, f) != (size_t)got) break;
        }
        Release(buffer);
    }
    fclose(f);
}

MRESULT SendPageUpKeys(HWND window, ULONG count) { return SendPageKeys(window, count, VK_PAGEUP); }
MRESULT SendPageDownKeys(HWND window, ULONG count) { return SendPageKeys(window, count, VK_PAGEDOWN); }

// A repeat with a stored text searches from the cursor (start -1). Otherwise the dialog asks for
// the text and the search starts at offset 0. The result is 1 in every case, also after a cancel
// or a failed search; only the message box reports that nothing was found.
ULONG FindEditorText(HWND owner, HWND editor, BOOL again) {
    LONG start = -1;
    if (g_find.text[0] == 0 || !again) {
        if (WinDlgBox(HWND_DESKTOP, owner, EditorFindDlgProc, NULLHANDLE, DLG_EDITORFIND, g_find.text) != DID_OK)
            return 1;
        start = 0;
    }
    MLE_SEARCHDATA &s = g_find.search;
    memset(&s, 0, sizeof s);
    s.cb = sizeof s;
    s.pchFind = g_find.text;
    s.iptStart = start;
    // A negative stop means the search runs to the end of the text.
    s.iptStop = -1;
    ULONG found;
    if (g_find.matchCase) {
        // This search does not ask the control to select the match, so the selection is set here
        // from the offset that the search wrote into iptStart: "cat" found at 40 selects 40 to 43.
        // The viewer is not sent that selection.
        found = LONGFROMMR(Send(editor, MLM_SEARCH, MPFROMLONG(MLFSEARCH_CASESENSITIVE), MPFROMP(&s)));
        if (found && !IsEmlsWindow(editor))
            Send(editor, MLM_SETSEL, MPFROMLONG(s.iptStart), MPFROMLONG(s.iptStart + (LONG)strlen(g_find.text)));
    } else {
        found = LONGFROMMR(Send(editor, MLM_SEARCH, MPFROMLONG(MLFSEARCH_SELECTMATCH), MPFROMP(&s)));
    }
    if (!found)
        ShowOwnedBox(owner, "The text specified in the Find: field was not found", "Quillet/2 Error",
                     MB_OK | MB_WARNING);
    return 1;
}

MRESULT EditorFindDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        // The limit of 255 characters leaves one byte of the text field for the terminating zero.
        WinSendDlgItemMsg(hwnd, DID_FIND_TEXT, EM_SETTEXTLIMIT, MPFROMSHORT(TEXTOPS_FIND_SIZE - 1), 0);
        WinSetDlgItemText(hwnd, DID_FIND_TEXT, g_find.text);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_FIND_TEXT));
        // TRUE tells the system that the focus has been set here, so it does not move it to
        // another control.
        return (MRESULT)TRUE;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            // The shared state is written only on OK, so a cancelled dialog keeps the previous
            // search text. Cancel dismisses with 0, which FindEditorText takes as the sign to
            // stop.
            WinQueryDlgItemText(hwnd, DID_FIND_TEXT, TEXTOPS_FIND_SIZE, g_find.text);
            g_find.matchCase = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, DID_FIND_MATCHCASE, BM_QUERYCHECK, 0, 0)) ? 1 : 0;
            WinDismissDlg(hwnd, DID_OK);
            return 0;
        }
        case DID_CANCEL: WinDismissDlg(hwnd, 0); return 0;
        case DID_HELPBUTTON: DisplayHelp(HLP_PANEL_EDITORFIND); return 0;
        // Other commands are swallowed here, because the default dialog procedure would close the
        // dialog on them.
        default: return 0;
        }
    case WM_HELP:
        DisplayHelp(HLP_PANEL_EDITORFIND);
        return 0;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Returns 1 when the selection looks like a URL and leaves the trimmed text in the buffer. On 0
// the buffer may still hold the rejected text, so callers must go by the result.
ULONG GetSelectedUrl(HWND editor, PCHAR buffer) {
    if (!buffer) return 0;
    memset(buffer, 0, TEXTOPS_URL_SIZE);
    if (IsEmlsWindow(editor)) {
        Send(editor, EMLSM_QUERYSELTEXT, MPFROMP(buffer), MPFROMLONG(TEXTOPS_URL_SIZE));
    } else {
        LONG start = LONGFROMMR(Send(editor, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINSEL)));
        LONG end = LONGFROMMR(Send(editor, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MAXSEL)));
        if (start == end) return 0;
        // The selection runs from its first byte up to (not including) its end; one byte of the
        // buffer stays for the terminating zero.
        ULONG count = (ULONG)(end - start);
        if (count > TEXTOPS_URL_SIZE - 1) count = TEXTOPS_URL_SIZE - 1;
        char exported[TEXTOPS_URL_SIZE];
        Send(editor, MLM_SETIMPORTEXPORT, MPFROMP(exported), MPFROMLONG(sizeof exported));
        Send(editor, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
        IPT ipt = start;
        LONG got = LONGFROMMR(Send(editor, MLM_EXPORT, MPFROMP(&ipt), MPFROMP(&count)));
        Send(editor, MLM_FORMAT, MPFROMSHORT(MLFIE_CFTEXT));
        if (got < 0) got = 0;
        if (got > TEXTOPS_URL_SIZE - 1) got = TEXTOPS_URL_SIZE - 1;
        memcpy(buffer, exported, (size_t)got);
        buffer[got] = 0;
    }
    // The viewer was offered the full 255 bytes, so the last one is forced to zero before strlen
    // runs.
    buffer[TEXTOPS_URL_SIZE - 1] = 0;
    size_t n = strlen(buffer);
    if (n == 0) return 0;
    if (buffer[n - 1] == '\r') buffer[--n] = 0;
    if (n > 0 && buffer[n - 1] == '\n') buffer[--n] = 0;
    // Five characters with "://" or a dot are enough: "a.org" passes, "a.de" is too short.
    if (n < 5 || (!strstr(buffer, "://") && !strchr(buffer, '.'))) return 0;
    if (IsUrlEnd(buffer[n - 1])) buffer[--n] = 0;
    if (n >= 2 && IsUrlEnd(buffer[n - 2])) {
        n -= 2;
        buffer[n] = 0;
    }
    if (buffer[0] && strchr("<({[", buffer[0])) buffer[0] = ' ';
    return 1;
}

MRESULT EnableEditorRefresh(HWND window) {
    if (!window) return 0;
    WinEnableWindowUpdate(window, TRUE);
    return Send(window, MLM_ENABLEREFRESH);
}

// Painting is stopped both for the window and inside the control. EnableEditorRefresh undoes both,
// so each call needs its counterpart or the window stays frozen.
MRESULT DisableEditorRefresh(HWND window) {
    if (!window) return 0;
    WinEnableWindowUpdate(window, FALSE);
    return Send(window, MLM_DISABLEREFRESH);
}

MRESULT ClearEditor(HWND window) {
    if (!window) return 0;
    if (IsEmlsWindow(window)) return Send(window, EMLSM_CLEAR);
    LONG length = LONGFROMMR(Send(window, MLM_QUERYTEXTLENGTH));
    // An empty control is left as it is, its changed flag included.
    if (length == 0) return 0;
    DisableEditorRefresh(window);
    MRESULT r = Send(window, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(length));
    // The deletion itself marks the text as changed, so the flag is reset after it.
    Send(window, MLM_SETCHANGED, MPFROMSHORT(FALSE));
    EnableEditorRefresh(window);
    return r;
}

ULONG SelectAllEditorText(HWND window) {
    if (!window) return 1;
    if (IsEmlsWindow(window)) {
        EmlsSelectAll(window);
    } else {
        LONG length = LONGFROMMR(Send(window, MLM_QUERYTEXTLENGTH));
        Send(window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(length));
    }
    return 1;
}

ULONG CopyEditorSelection(HWND window) {
    if (window) Send(window, MLM_COPY);
    return 1;
}

ULONG UndoEditorChange(HWND window) {
    if (window) Send(window, MLM_UNDO);
    return 1;
}

// Looks for the first line of new text behind a quote and scrolls there; without such a line
// nothing moves. With startsWithBody set, "Al wrote:\n> hi\n\nYes" sees the quote at offset 10 and
// stops at the "Y", offset 16. Without it, everything up to the first blank line is skipped as a
// heading.
void ScrollPastQuotedText(HWND window, BOOL startsWithBody) {
    if (!window) return;
    const ULONG kMax = 63999;
    PCHAR text = Buffer(kMax + 1);
    if (!text) return;
    ULONG n = 0;
    if (IsEmlsWindow(window)) {
        const EmlsInfo *info = (const EmlsInfo *)WinQueryWindowPtr(window, 0);
        if (info) {
            n = info->textLength < kMax ? info->textLength : kMax;
            memcpy(text, info->text, n);
        }
    } else {
        // The edit control is read in one export, so only its first 32767 bytes are examined.
        Send(window, MLM_SETIMPORTEXPORT, MPFROMP(text), MPFROMLONG(TEXTOPS_TRANSFER_SIZE));
        Send(window, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS));
        IPT ipt = 0;
        ULONG ask = TEXTOPS_TRANSFER_SIZE;
        LONG got = LONGFROMMR(Send(window, MLM_EXPORT, MPFROMP(&ipt), MPFROMP(&ask)));
        Send(window, MLM_FORMAT, MPFROMSHORT(MLFIE_CFTEXT));
        n = got > 0 ? (ULONG)got : 0;
    }
    bool body = startsWithBody, quoteSeen = false, lineStart = false;
    LONG lineEnds = 0, nonSpace = 0, target = -1;
    for (ULONG i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        // In the viewer's text a zero byte opens an escape of fixed size. The loop's own increment
        // supplies the last step, so the whole escape is passed over and none of its bytes are
        // taken for text.
        if (c == 0) {
            i += EMLS_ESCAPE_SIZE - 1;
            continue;
        }
        if (c == '\n' || c == '\r') {
            // Counting comes before the blank-line test, so the blank line that ends the heading
            // is not counted as part of the body.
            if (body) ++lineEnds;
            if (nonSpace == 0) body = true;
            lineStart = true;
            nonSpace = 0;
            continue;
        }
        // A quote has to begin before the fourth line end of the body, otherwise the search is
        // given up.
        if (lineEnds > 3 && !quoteSeen) break;
        if (body && lineStart && quoteSeen && c != ' ' && !IsQuoteMark(c)) {
            target = (LONG)i;
            break;
        }
        if (body && lineStart && IsQuoteMark(c)) quoteSeen = true;
        // Leading spaces leave lineStart set, so an indented quote mark still counts as the start
        // of its line.
        if (c != ' ') {
            lineStart = false;
            ++nonSpace;
        }
    }
    if (target >= 0) {
        // Both kinds of window get all three messages. The offset counts the bytes of the text as
        // it was read, escapes included.
        Send(window, MLM_SETFIRSTCHAR, MPFROMLONG(target));
        Send(window, MLM_SETSEL, MPFROMLONG(target), MPFROMLONG(target));
        Send(window, EMLSM_SCROLLTOOFFSET, MPFROMLONG(target));
    }
    Release(text);
}

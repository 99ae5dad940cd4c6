// The heading pages: extra header lines added to every post, the global list (stored in
// GLOBAL.FLT after the global filters) and a group's own. Lines must read "Name: value"; the
// lists are changed under the lock that guards them.
#include "notebook/notebook.h"
#include "notebook/pagekit.h"
#include "notebook/pages.h"

#include <pm/dlg.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "log/log.h"
#include "msgbox/msgbox.h"

namespace {

// Runs two kinds of notebook page: the editable list of extra header lines, and the confirmation
// check boxes. HeadingPageCommon serves the heading pages through a host table that says where the
// lines come from and where they go. The list box holds the working copy, and nothing reaches the
// filter lists until WM_STOREPAGE gathers its items and calls the host's store.
// ConfirmationsPageProc is independent of this and ties its boxes directly to bits in Globals.
enum : USHORT { kList = 3241, kField = 3242, kAdd = 3243, kDelete = 3244, kChange = 3245 };

// Allocated in WM_INITDLG, kept in the page's QWL_USER word and freed in WM_DESTROY. The host is
// only pointed to, so its table must outlive the page.
struct HeadingPageState {
    const HeadingPageHost *host;
    void *hostData;
};

HeadingPageState *State(HWND page) { return (HeadingPageState *)WinQueryWindowPtr(page, QWL_USER); }

}  // namespace

// A header name, a colon and a blank: "X-No-Archive: yes". The name must not be empty.
extern "C" ULONG ValidateHeaderLine(HWND owner, const char *text) {
    // The first blank decides: it must follow a colon that has at least one character before it.
    // "X: y" has its blank at 2 and passes; ": y" has it at 1 and fails; "My Name: x" fails
    // because its first blank follows a letter. A line with no blank also fails.
    bool valid = false;
    for (size_t i = 0; text[i]; ++i) {
        if (text[i] == ' ') {
            valid = i > 1 && text[i - 1] == ':';
            break;
        }
        // A colon with no blank after it ends the scan at once. Without this, "A:b: c" would pass
        // on its second colon.
        if (text[i] == ':' && text[i + 1] != ' ') break;
    }
    if (!valid)
        ShowOwnedBox(owner, "Error:  The format of the header must be \"Header: Parameter\"", "Error",
                      MB_OK | MB_ERROR | MB_MOVEABLE);
    return valid ? 1 : 0;
}

void CopyHeadingsInto(FilterLists *lists, char *const *lines, LONG count) {
    // The count goes to zero along with the heap, because the entries of extraHeaders point to
    // records in it. The lines passed in must therefore lie outside this heap.
    lists->extraHeaderCount = 0;
    DynHeapClear(&lists->extraHeaderHeap);
    for (LONG i = 0; i < count && i < MAX_EXTRA_HEADERS; ++i) {
        char *rec = (char *)DynHeapAllocBlank(&lists->extraHeaderHeap);
        if (!rec) break;
        // The record is zeroed and one byte held back, so a line that is too long is cut and still
        // ends in 0.
        std::memset(rec, 0, EXTRA_HEADER_SIZE);
        std::strncpy(rec, lines[i], EXTRA_HEADER_SIZE - 1);
        lists->extraHeaders[lists->extraHeaderCount++] = rec;
    }
    if (count > MAX_EXTRA_HEADERS)
        LogOut(LOG_ERROR, "[NOTEBOOK] %d heading lines; only %d are kept", (int)count, MAX_EXTRA_HEADERS);
}

void *HeadingPageHostData(HWND page) {
    HeadingPageState *st = State(page);
    return st ? st->hostData : nullptr;
}

MRESULT HeadingPageCommon(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, const HeadingPageHost *host) {
    switch (msg) {
    case WM_INITDLG: {
        // The state is set first, so the host's source and created functions can already call
        // HeadingPageHostData. mp2 is the creation parameter given to WinLoadDlg.
        WinSetWindowPtr(hwnd, QWL_USER, new HeadingPageState{host, mp2});
        if (FilterLists *src = host->source(hwnd))
            for (LONG i = 0; i < src->extraHeaderCount; ++i)
                WinSendDlgItemMsg(hwnd, kList, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(src->extraHeaders[i]));
        WinSendDlgItemMsg(hwnd, kField, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
        SubclassEnterKey(hwnd, kField);
        if (host->created) host->created(hwnd);
        return 0;
    }
    case WM_DESTROY:
        delete State(hwnd);
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        break;
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kList) {
            LONG sel = ListSelection(hwnd, kList);
            if (sel >= 0) {
                char text[EXTRA_HEADER_SIZE];
                ListItemText(hwnd, kList, sel, text, sizeof text);
                WinSetDlgItemText(hwnd, kField, text);
            }
            return 0;
        }
        break;
    case WM_FIELDENTER:
        // Enter changes the selected line, or adds a new one when none is selected. Posting the
        // button's command keeps the checks in one place.
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(ListSelection(hwnd, kList) >= 0 ? kChange : kAdd), 0);
        return 0;
    case WM_COMMAND: {
        LONG sel = ListSelection(hwnd, kList);
        char text[EXTRA_HEADER_SIZE];
        QueryText(hwnd, kField, text, sizeof text);
        switch (SHORT1FROMMP(mp1)) {
        case kAdd: {
            if (!ValidateHeaderLine(hwnd, text)) return 0;
            LONG count = LONGFROMMR(WinSendDlgItemMsg(hwnd, kList, LM_QUERYITEMCOUNT, 0, 0));
            if (count >= MAX_EXTRA_HEADERS) {
                ShowOwnedBox(hwnd, "The list of headings is full.", "Error", MB_OK | MB_ERROR | MB_MOVEABLE);
                return 0;
            }
            WinSendDlgItemMsg(hwnd, kList, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(text));
            WinSetDlgItemText(hwnd, kField, "");
            return 0;
        }
        case kDelete:
            if (sel < 0) return 0;
            WinSendDlgItemMsg(hwnd, kList, LM_DELETEITEM, MPFROMLONG(sel), 0);
            WinSetDlgItemText(hwnd, kField, "");
            return 0;
        case kChange:
            if (sel < 0 || !ValidateHeaderLine(hwnd, text)) return 0;
            WinSendDlgItemMsg(hwnd, kList, LM_SETITEMTEXT, MPFROMLONG(sel), MPFROMP(text));
            WinSetDlgItemText(hwnd, kField, "");
            return 0;
        }
        // Unknown commands stop here too, since WinDefDlgProc would answer WM_COMMAND by
        // dismissing the page.
        return 0;
    }
    case WM_STOREPAGE: {
        LONG count = LONGFROMMR(WinSendDlgItemMsg(hwnd, kList, LM_QUERYITEMCOUNT, 0, 0));
        // Sized in full before any pointer is taken. Growing the vector could move the strings,
        // and short ones may keep their characters inside the string object, so earlier entries in
        // ptrs would dangle.
        std::vector<std::string> lines((size_t)(count > 0 ? count : 0));
        std::vector<char *> ptrs;
        for (LONG i = 0; i < count; ++i) {
            char text[EXTRA_HEADER_SIZE];
            ListItemText(hwnd, kList, i, text, sizeof text);
            lines[(size_t)i] = text;
            ptrs.push_back(lines[(size_t)i].data());
        }
        host->store(hwnd, ptrs.data(), (LONG)ptrs.size());
        return 0;
    }
    }
    return PageDefault(hwnd, msg, mp1, mp2, host->group ? 12590 : 12220, 0);
}

namespace {

FilterLists *GlobalSource(HWND) { return GlobalFilters.extraHeaders ? &GlobalFilters : nullptr; }

ULONG GlobalStore(HWND page, char *const *lines, LONG count) {
    if (!GlobalFilters.extraHeaders) return 0;
    // A busy lock leaves the old lines untouched. The user is told here because WM_STOREPAGE
    // ignores the result.
    if (!LockGlobalFilters(nullptr)) {
        LogOut(LOG_ERROR, "[NOTEBOOK] The global filters are busy; the headings were not stored");
        ShowOwnedBox(page, "The global filters are in use; the headings were not stored.", "Attention",
                      MB_OK | MB_WARNING | MB_MOVEABLE);
        return 0;
    }
    CopyHeadingsInto(&GlobalFilters, lines, count);
    UnlockGlobalFilters();
    // Writes the filters the Filters page stored just before, and these lines.
    if (!SaveGlobalFilters()) LogOut(LOG_ERROR, "[NOTEBOOK] " GLOBAL_FILTER_FILE " could not be written");
    // Also 1 when the file could not be written: the lines are already in memory by then.
    return 1;
}

const HeadingPageHost kGlobalHost = {0, GlobalSource, GlobalStore, nullptr};

}  // namespace

extern "C" MRESULT HeadingsPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return HeadingPageCommon(hwnd, msg, mp1, mp2, &kGlobalHost);
}

// ---- Confirmations ---------------------------------------------------------------------------

namespace {
struct ConfirmBox {
    USHORT id;
    UCHAR byte, bit;
};
// The ids do not run in step with the bits, so each box names its own: id 103, for example, is bit
// 0x01 of byte 1. Loading and storing walk this same table, which keeps them in agreement.
const ConfirmBox kConfirmBoxes[16] = {
    {3261, 0, 0x01}, {3262, 0, 0x02}, {3263, 0, 0x04}, {3264, 0, 0x08}, {3265, 0, 0x10}, {3266, 0, 0x20},
    {3267, 0, 0x40}, {102, 0, 0x80},  {103, 1, 0x01},  {101, 1, 0x02},  {104, 1, 0x04},  {106, 1, 0x08},
    {105, 1, 0x10},  {107, 1, 0x20},  {109, 1, 0x40},  {108, 1, 0x80}};
}  // namespace

extern "C" MRESULT ConfirmationsPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        for (const ConfirmBox &b : kConfirmBoxes) SetCheck(hwnd, b.id, (Globals.confirmations[b.byte] & b.bit) != 0);
        return 0;
    case WM_STOREPAGE:
        // The whole word is rebuilt from the boxes: bytes A and B, and 0 in the two above them.
        std::memset(Globals.confirmations, 0, sizeof Globals.confirmations);
        for (const ConfirmBox &b : kConfirmBoxes)
            if (IsChecked(hwnd, b.id)) Globals.confirmations[b.byte] |= b.bit;
        return 0;
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12230, 0);
}

// "Modify Number of Headers": all the headers the server offers, or the newest so many.
#include "nntp/maxheaders.h"

#include <pm/dlg.h>

#include <cstdio>

#include "dblock/storehooks.h"
#include "hdl/hdl.h"
#include "msgbox/msgbox.h"
#include "resid.h"

namespace {

// "Retrieve max." checked, "Retrieve all headers" not.
void ChooseMax(HWND hwnd) {
    WinSendDlgItemMsg(hwnd, DID_MAXHDR_ALL, BM_SETCHECK, MPFROMSHORT(0), 0);
    WinSendDlgItemMsg(hwnd, DID_MAXHDR_MAX, BM_SETCHECK, MPFROMSHORT(1), 0);
}

// The "all" button wins and gives the offered count, or 0 without creation data; otherwise the
// spin button's number is the answer.
LONG Result(HWND hwnd) {
    auto *d = static_cast<const MaxHeadersData *>(WinQueryWindowPtr(hwnd, QWL_USER));
    if (SHORT1FROMMR(WinSendDlgItemMsg(hwnd, DID_MAXHDR_ALL, BM_QUERYCHECK, 0, 0))) return d ? d->available : 0;
    LONG value = 0;
    // A buffer length of 0 in mp2 asks for the number itself, written into the LONG, instead of
    // its text.
    WinSendDlgItemMsg(hwnd, DID_MAXHDR_SPIN, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
    return value;
}

} // namespace

extern "C" MRESULT MaxHeadersDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        auto *d = static_cast<const MaxHeadersData *>(PVOIDFROMMP(mp2));
        // Result reads this pointer later. It points at a local of AskMaxHeaders, which stays
        // valid because WinDlgBox returns only after the dialog is dismissed.
        WinSetWindowPtr(hwnd, QWL_USER, (PVOID)d);
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        if (owner && owner != HWND_DESKTOP) CenterWindow(hwnd, owner, 0);
        // Keeps the range from turning upside down: with 0 available the limits become 1 to 1.
        LONG available = d && d->available > 0 ? d->available : 1;
        // The upper limit goes first, and the limits precede the value, which is checked against
        // them.
        WinSendDlgItemMsg(hwnd, DID_MAXHDR_SPIN, SPBM_SETLIMITS, MPFROMLONG(available), MPFROMLONG(1));
        WinSendDlgItemMsg(hwnd, DID_MAXHDR_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(d ? d->askAbove : 1), 0);
        char text[80];
        std::snprintf(text, sizeof text, "There are a maximum of %d headers available", (int)available);
        WinSetDlgItemText(hwnd, DID_MAXHDR_AVAILABLE, text);
        const char *key = d && d->groupKey ? d->groupKey : "";
        // The key's first character is not shown: "Xcomp.test" appears as "comp.test". An empty
        // key is tested first, as key + 1 would point past its terminator.
        WinSetDlgItemText(hwnd, DID_MAXHDR_GROUP, key[0] ? key + 1 : "");
        ChooseMax(hwnd);
        return 0;
    }
    case WM_CONTROL:
        // Touching the number means: retrieve that many.
        if (SHORT1FROMMP(mp1) == DID_MAXHDR_SPIN) ChooseMax(hwnd);
        return 0;
    case WM_COMMAND:
        // Escape counts as closing the window: the dialog always answers a number.
        if (SHORT1FROMMP(mp1) == DID_OK || SHORT1FROMMP(mp1) == DID_CANCEL) {
            // Result must run before the dismissal, while the controls can still be asked.
            WinDismissDlg(hwnd, (ULONG)Result(hwnd));
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_MAXHDR_HELP) return 0;
        // Other commands stop here, since WinDefDlgProc would dismiss the dialog on a WM_COMMAND.
        return 0;
    case WM_CLOSE:
        WinDismissDlg(hwnd, (ULONG)Result(hwnd));
        return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

LONG AskMaxHeaders(LONG available, LONG askAbove, const char *key) {
    MaxHeadersData data{available, askAbove, key};
    HWND owner = key ? FindArticleWindow(key) : NULLHANDLE;
    if (!owner) owner = hdlQueryClient();
    // The dismissal's ULONG comes back here and is cast to LONG again.
    return (LONG)WinDlgBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, MaxHeadersDlgProc, NULLHANDLE, DLG_MAXHEADERS,
                           &data);
}

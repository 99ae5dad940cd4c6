/* The printer selection dialog ("Printing Options", 22) of every window's Print Setup command,
 * the post window's print dialog ("Print Post", 25), and the post window's Print command that
 * runs it and queues the job. */
#include "print/print.h"

#include <pm/dlg.h>
#include <pm/stddlg.h>

#include <cstdio>

#include <cstdlib>
#include <cstring>

#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "print/printhooks.h"
#include "profile/settings.h"
#include "resid.h"

extern "C" {

// Collects the user's choice of print queue, font and pages, and turns a post window's Print
// command into a job. PrintPostWindow allocates the PrintOptions, PrintDlgProc fills them when
// Print is accepted, and QueuePrintJob takes them over. The chosen queue and the print font are
// shared settings changed as soon as their own dialogs are confirmed, so they stay changed even if
// the print dialog is then cancelled.
MRESULT PrinterSetupDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        NeedPrintQueues();
        HWND list = WinWindowFromID(hwnd, DID_PRINTERSETUP_LIST);
        // Entries go in at the end in queue order, so a list position serves directly as the queue
        // index for the selection, SetChosenPrintQueue and PrintQueueAt.
        for (ULONG i = 0; i < PrintQueueCount(); i++)
            WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(PrintQueueAt(i)->pszComment));
        if (ChosenPrintQueue() >= 0)
            WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(ChosenPrintQueue()), MPFROMLONG(TRUE));
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return (MRESULT)FALSE;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            LONG sel = LONGFROMMR(
                WinSendDlgItemMsg(hwnd, DID_PRINTERSETUP_LIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            // With nothing selected the earlier choice stays.
            if (sel != LIT_NONE) SetChosenPrintQueue(sel);
            break;
        }
        case DID_PRINTERSETUP_JOBPROPS: {
            LONG sel = LONGFROMMR(
                WinSendDlgItemMsg(hwnd, DID_PRINTERSETUP_LIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            PPRQINFO3 q = sel == LIT_NONE ? nullptr : PrintQueueAt(ULONG(sel));
            // Returning here, rather than leaving the switch, keeps the dialog open.
            if (!q) return 0;
            /* The driver name is "DRIVER.Device". */
            CHAR driver[256], device[256] = "";
            snprintf(driver, sizeof driver, "%s", q->pszDriverName ? q->pszDriverName : "");
            // "PSCRIPT.Generic" becomes driver "PSCRIPT" and device "Generic"; a name without a
            // dot leaves the device empty.
            if (char *dot = strchr(driver, '.')) {
                snprintf(device, sizeof device, "%s", dot + 1);
                *dot = 0;
            }
            // The job properties are edited in the queue entry's own driver data, so they belong
            // to that entry of the loaded list and not to a single job.
            DevPostDeviceModes(WinQueryAnchorBlock(hwnd), q->pDriverData, driver, device, q->pszPrinters,
                               DPDM_POSTJOBPROP);
            return 0;
        }
        }
        // OK, Cancel and other commands go on to WinDefDlgProc, which dismisses the dialog with
        // the command's id.
        break;
    case WM_HELP:
        DisplayHelp(10560);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void ShowPrinterSetup(HWND owner)
{
    WinDlgBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, PrinterSetupDlgProc, NULLHANDLE, DLG_PRINTERSETUP, nullptr);
}

// Comparing with 1 gives a plain 0 or 1; the third state of a button, 2, counts as not checked.
static ULONG Checked(HWND hwnd, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, 0, 0)) == 1;
}

static void EnableSpins(HWND hwnd, BOOL on)
{
    WinEnableWindow(WinWindowFromID(hwnd, DID_PRINTPOST_FROM), on);
    WinEnableWindow(WinWindowFromID(hwnd, DID_PRINTPOST_TO), on);
}

// The dialog starts from the current print font and works on copies in fd and family, so leaving
// it without OK changes nothing.
void ChoosePrintFont(HWND hwnd, ULONG sampleId)
{
    CHAR family[32] = "";
    FONTDLG fd;
    memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.pszTitle = (PSZ) "Print Font";
    fd.pszFamilyname = family;
    fd.usFamilyBufLen = sizeof family;
    snprintf(family, sizeof family, "%s", Globals.printFont.szFacename);
    // The setting already holds a 16.16 fixed-point value, 655360 for 10 points, so it is cast
    // both ways and not converted.
    fd.fxPointSize = FIXED(Globals.printPointSize);
    fd.fl = FNTS_CENTER | FNTS_HELPBUTTON | FNTS_INITFROMFATTRS;
    fd.fAttrs = Globals.printFont;
    fd.clrFore = CLR_BLACK;
    fd.clrBack = CLR_WHITE;
    WinFontDlg(HWND_DESKTOP, hwnd, &fd);
    if (fd.lReturn != DID_OK) return;
    Globals.printPointSize = ULONG(fd.fxPointSize);
    Globals.printFont = fd.fAttrs;
    WinInvalidateRect(WinWindowFromID(hwnd, sampleId), nullptr, FALSE);
}

MRESULT PrintDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The pointer is still null for messages that come before WM_INITDLG stores it.
    PrintOptions *opts = static_cast<PrintOptions *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, QWL_USER, mp2);
        // SPBM_SETLIMITS takes the upper limit first, then the lower.
        WinSendDlgItemMsg(hwnd, DID_PRINTPOST_FROM, SPBM_SETLIMITS, MPFROMLONG(99), MPFROMLONG(1));
        WinSendDlgItemMsg(hwnd, DID_PRINTPOST_TO, SPBM_SETLIMITS, MPFROMLONG(99), MPFROMLONG(1));
        WinSendDlgItemMsg(hwnd, DID_PRINTPOST_FROM, SPBM_SETCURRENTVALUE, MPFROMLONG(1), 0);
        WinSendDlgItemMsg(hwnd, DID_PRINTPOST_TO, SPBM_SETCURRENTVALUE, MPFROMLONG(99), 0);
        WinSendDlgItemMsg(hwnd, DID_PRINTPOST_HEADER, BM_SETCHECK, MPFROMSHORT(1), 0);
        EnableSpins(hwnd, FALSE);
        WinSubclassWindow(WinWindowFromID(hwnd, DID_PRINTPOST_SAMPLE), FontSampleWndProc);
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return (MRESULT)FALSE;
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == DID_PRINTPOST_PAGES)
            EnableSpins(hwnd, Checked(hwnd, DID_PRINTPOST_PAGES));
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_PRINTPOST_PRINT: {
            ULONG pages = Checked(hwnd, DID_PRINTPOST_PAGES);
            LONG from = SpinQueryValue(hwnd, DID_PRINTPOST_FROM), to = SpinQueryValue(hwnd, DID_PRINTPOST_TO);
            // The order matters only when a page range is asked for: 5 to 3 is refused and the
            // dialog stays open, while 4 to 4 prints one page.
            if (pages && to < from) {
                ShowOwnedBox(hwnd, "Error: Print pages FROM is greater than print pages TO", "Can't print",
                             MB_OK | MB_WARNING | MB_MOVEABLE);
                return 0;
            }
            // Without a creation parameter the dialog still works, but its choices are dropped.
            if (opts) {
                opts->pagesOnly = pages;
                opts->fromPage = ULONG(from);
                opts->toPage = ULONG(to);
                opts->headers = Checked(hwnd, DID_PRINTPOST_HEADER);
            }
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        case DID_PRINTPOST_FONT:
            ChoosePrintFont(hwnd, DID_PRINTPOST_SAMPLE);
            return 0;
        case DID_PRINTPOST_SETUP:
            ShowPrinterSetup(hwnd);
            return 0;
        case DID_CANCEL:
            WinDismissDlg(hwnd, 0);
            return 0;
        }
        return 0;
    case WM_HELP:
        DisplayHelp(10585);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

ULONG PrintPostWindow(HWND client)
{
    // The options are on the heap because the job outlives this call.
    PrintOptions *opts = static_cast<PrintOptions *>(calloc(1, sizeof(PrintOptions)));
    if (!opts) return 0;
    // Cancel and a dialog that could not be created both end here, before any flag or job has been
    // touched.
    if (WinDlgBox(HWND_DESKTOP, client, PrintDlgProc, NULLHANDLE, DLG_PRINTPOST, opts) != 1) {
        free(opts);
        return 0;
    }
    /* The flag goes down before the job is queued: the print thread sets it back when done. */
    SetPostNotPrinting(client, 0);
    // Once the job is accepted, opts belongs to the print thread and must not be used here again.
    // A refused job leaves it with this function, which raises the flag again, since no print
    // thread will do so, and frees the options.
    if (!QueuePrintJob(PRINTJOB_POST, ULONG(client), opts, nullptr)) {
        SetPostNotPrinting(client, 1);
        free(opts);
        return 0;
    }
    return 1;
}

}  // extern "C"

/* Printing articles from a group window: the "Print Articles" dialog (page range, the header
 * lines to print, the print font and the printer), one print job per chosen article for the
 * print server, and the font sample that both print dialogs show. */
#include "artwnd/artwnd.h"

#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/stddlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "artwnd/artcmds.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "print/print.h"
#include "print/printhooks.h"
#include "profile/settings.h"

namespace {

// Gathers the article numbers chosen in a group window's tree, lets a modal dialog fill one set of
// options, and queues a job per number. The options live on the stack of PrintGroupArticles and
// reach the dialog through its window word, so they stay valid just while WinDlgBox runs. The
// dialog writes them only when Print is accepted, and its result of 1 is what lets queuing begin.
// The font sample takes its font and size from Globals at every paint, apart from those options.
struct HeaderBox {
    ULONG id;
    ULONG bit;
};
const HeaderBox kHeaderBoxes[] = {{DID_PRINTART_SUBJECT, APL_SUBJECT},       {DID_PRINTART_DATE, APL_DATE},
                                  {DID_PRINTART_FROM, APL_FROM},             {DID_PRINTART_NEWSREADER, APL_NEWSREADER},
                                  {DID_PRINTART_NEWSGROUPS, APL_NEWSGROUPS}, {DID_PRINTART_MESSAGEID, APL_MESSAGEID},
                                  {DID_PRINTART_REFERENCES, APL_REFERENCES}, {DID_PRINTART_OTHER, APL_OTHER}};

// Only a check state of 1 counts, so the indeterminate state 2 of a three-state button reads as
// off and the result is strictly 0 or 1.
ULONG Checked(HWND hwnd, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, nullptr, nullptr)) == 1;
}

void EnableSpins(HWND hwnd, BOOL on)
{
    WinEnableWindow(WinWindowFromID(hwnd, DID_PRINTART_FROMPAGE), on);
    WinEnableWindow(WinWindowFromID(hwnd, DID_PRINTART_TOPAGE), on);
}

} // namespace

extern "C" {

// Handles painting alone. Every other message goes to the procedure registered for WC_STATIC,
// looked up on each call, so the subclassing needs no saved pointer to the previous procedure.
MRESULT FontSampleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
        // Replaces the update rectangle from WinBeginPaint with the whole window; otherwise a
        // partial repaint would centre the text in the exposed strip.
        WinQueryWindowRect(hwnd, &r);
        const HAB hab = WinQueryAnchorBlock(hwnd);
        // Works on a copy, so setting the record length leaves the shared font settings alone.
        FATTRS fat = Globals.printFont;
        fat.usRecordLength = sizeof fat;
        const bool font = GpiCreateLogFont(hps, nullptr, 1, &fat) != GPI_ERROR;
        if (!font)
            LogOut(LOG_ERROR, "[ARTWND] GpiCreateLogFont=%x on line %d", (unsigned)WinGetLastError(hab), __LINE__);
        else
            GpiSetCharSet(hps, 1);
        // The 96 dpi values remain in force when the presentation space has no device context. The
        // query fills both entries, horizontal then vertical resolution.
        LONG res[2] = {96, 96};
        if (HDC hdc = GpiQueryDevice(hps))
            DevQueryCaps(hdc, CAPS_HORIZONTAL_FONT_RES, 2, res);
        SIZEF box;
        // Points become pels at 72 points to the inch. The character box is 16.16 fixed point and
        // nothing is shifted here, so the size must already be in that form: 10 points is 655360,
        // and at 96 dpi this gives 873813, about 13.33 pels. The product is 64-bit because at 600
        // dpi it would pass 32 bits above roughly 54 points.
        box.cx = (FIXED)((long long)Globals.printPointSize * res[0] / 72);
        box.cy = (FIXED)((long long)Globals.printPointSize * res[1] / 72);
        GpiSetCharBox(hps, &box);
        if (!WinDrawText(hps, -1, "Sample", &r, CLR_BLACK, CLR_WHITE, DT_CENTER | DT_VCENTER | DT_ERASERECT))
            LogOut(LOG_ERROR, "[ARTWND] WinDrawText=%x on line %d", (unsigned)WinGetLastError(hab), __LINE__);
        // A font identifier cannot be deleted while it is the current set, so the default set 0 is
        // selected first.
        if (font) {
            GpiSetCharSet(hps, 0);
            GpiDeleteSetId(hps, 1);
        }
        WinEndPaint(hps);
        return 0;
    }
    CLASSINFO ci;
    if (WinQueryClassInfo(WinQueryAnchorBlock(hwnd), WC_STATIC, &ci) && ci.pfnWindowProc)
        return ci.pfnWindowProc(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void FocusArticleTree(HWND groupClient)
{
    if (ArticleWndData *w = ArticleWndRecord(groupClient))
        if (w->hwndTree)
            WinSetFocus(HWND_DESKTOP, w->hwndTree);
}

MRESULT PrintArticlesDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG has stored the pointer, and also if the dialog was started without
    // options; the Print branch therefore tests it.
    PrintOptions *opts = (PrintOptions *)WinQueryWindowPtr(hwnd, QWL_USER);
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, QWL_USER, mp2);
        // SPBM_SETLIMITS takes the upper limit first, then the lower.
        WinSendDlgItemMsg(hwnd, DID_PRINTART_FROMPAGE, SPBM_SETLIMITS, MPFROMLONG(99), MPFROMLONG(1));
        WinSendDlgItemMsg(hwnd, DID_PRINTART_TOPAGE, SPBM_SETLIMITS, MPFROMLONG(99), MPFROMLONG(1));
        WinSendDlgItemMsg(hwnd, DID_PRINTART_FROMPAGE, SPBM_SETCURRENTVALUE, MPFROMLONG(1), nullptr);
        WinSendDlgItemMsg(hwnd, DID_PRINTART_TOPAGE, SPBM_SETCURRENTVALUE, MPFROMLONG(99), nullptr);
        EnableSpins(hwnd, FALSE);
        for (ULONG id : {DID_PRINTART_SUBJECT, DID_PRINTART_DATE, DID_PRINTART_NEWSGROUPS, DID_PRINTART_FROM})
            WinSendDlgItemMsg(hwnd, id, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        WinSubclassWindow(WinWindowFromID(hwnd, DID_PRINTART_SAMPLE), FontSampleWndProc);
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return (MRESULT)FALSE;
    case WM_CONTROL:
        // Rereads the button on any notification from it, so the spin buttons follow its actual
        // state.
        if (SHORT1FROMMP(mp1) == DID_PRINTART_PAGES)
            EnableSpins(hwnd, Checked(hwnd, DID_PRINTART_PAGES));
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_PRINTART_PRINT: {
            const ULONG pages = Checked(hwnd, DID_PRINTART_PAGES);
            const LONG from = SpinQueryValue(hwnd, DID_PRINTART_FROMPAGE);
            const LONG to = SpinQueryValue(hwnd, DID_PRINTART_TOPAGE);
            // The order matters only for a page range: 7 to 3 is refused and the dialog stays
            // open, 5 to 5 prints one page.
            if (pages && to < from) {
                ShowOwnedBox(hwnd, "Error: Print pages FROM is greater than print pages TO", "Can't print",
                             MB_OK | MB_WARNING | MB_MOVEABLE);
                return 0;
            }
            if (opts) {
                opts->pagesOnly = pages;
                opts->fromPage = (ULONG)from;
                opts->toPage = (ULONG)to;
                opts->headers = 0;
                for (const HeaderBox &b : kHeaderBoxes)
                    if (Checked(hwnd, b.id))
                        opts->headers |= b.bit;
            }
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        case DID_PRINTART_FONT:
            ChoosePrintFont(hwnd, DID_PRINTART_SAMPLE);
            return 0;
        case DID_PRINTART_SETUP:
            ShowPrinterSetup(hwnd);
            return 0;
        case DID_CANCEL:
            WinDismissDlg(hwnd, 0);
            return 0;
        }
        // Unknown commands stop here, because WinDefDlgProc would dismiss the dialog on any
        // WM_COMMAND.
        return 0;
    case WM_HELP:
        DisplayHelp(10570);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Returns 1 when at least one job was queued, even if a later one failed: a failure at the third
// of five articles leaves two queued and still gives 1.
ULONG PrintGroupArticles(HWND groupClient)
{
    ArticleWndData *w = ArticleWndRecord(groupClient);
    TreeInfo *info = w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
    if (!info)
        return 0;
    std::vector<ULONG> numbers;
    // A context row takes precedence over the selection and is used whatever its state; selected
    // rows count only in state 1. Numbers are copied before the dialog runs, so no row pointer is
    // needed afterwards.
    if (info->context)
        numbers.push_back((ULONG)info->context->user1);
    else
        for (LONG i = 0; i < info->selectionCount; ++i)
            if (info->selection[i]->state == 1)
                numbers.push_back((ULONG)info->selection[i]->user1);
    PrintOptions options;
    std::memset(&options, 0, sizeof options);
    if (WinDlgBox(HWND_DESKTOP, groupClient, PrintArticlesDlgProc, NULLHANDLE, DLG_PRINTARTICLES, &options) != 1)
        return 0;
    /* Every job owns its own copies: the print thread frees them once it has printed the job. */
    ULONG queued = 0;
    for (ULONG number : numbers) {
        char *key = (char *)std::calloc(1, 255);
        PrintOptions *copy = (PrintOptions *)std::malloc(sizeof(PrintOptions));
        if (!key || !copy) {
            std::free(key);
            std::free(copy);
            break;
        }
        std::snprintf(key, 255, "%.254s", w->key);
        *copy = options;
        // A refused job leaves both blocks owned here, so they are freed before the loop stops;
        // earlier jobs stay queued.
        if (!QueuePrintJob(PRINTJOB_ARTICLE, number, key, copy)) {
            std::free(key);
            std::free(copy);
            break;
        }
        ++queued;
    }
    return queued != 0;
}

}

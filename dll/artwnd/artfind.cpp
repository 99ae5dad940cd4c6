/* "Find an article" in a group window: the modeless find dialog, kept for the life of the
 * window, and the search over the header tree's rows (collapsed threads included) by the new and
 * retrieved flags, the number of lines, and wildcard patterns on the subject, composer and date
 * columns. "Find next" repeats the last search from the row after the selection. */
#include "artwnd/artwnd.h"

#include <pm/dlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "artwnd/artcmds.h"
#include "artwnd/filterexpr.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "msgbox/msgbox.h"

// Both are posted rather than sent, so the focus moves only after the message being handled has
// finished and the control is enabled.
#define WM_FINDFOCUS (WM_USER + 1200)
#define WM_FINDFOCUSTO (WM_USER + 503)

namespace {

/* Check box and the control it switches on. */
struct Switch {
    ULONG box;
    ULONG control;
};
// WM_INITDLG pairs this table by index with its array of saved switches, so both must keep the
// same order.
const Switch kSwitches[] = {{DID_FINDART_MINON, DID_FINDART_MIN},
                            {DID_FINDART_MAXON, DID_FINDART_MAX},
                            {DID_FINDART_SUBJECTON, DID_FINDART_SUBJECT},
                            {DID_FINDART_COMPOSERON, DID_FINDART_COMPOSER},
                            {DID_FINDART_DATEON, DID_FINDART_DATE}};

ULONG Checked(HWND dlg, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, nullptr, nullptr)) == 1;
}

void Check(HWND dlg, ULONG id, ULONG on)
{
    WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), nullptr);
}

// Values are read even where their switch is off; SearchArticles looks at the switch before it
// uses them.
void ReadControls(HWND dlg, FindCriteria *c, ULONG next)
{
    std::memset(c, 0, sizeof *c);
    c->newOnly = Checked(dlg, DID_FINDART_NEW);
    c->retrievedOnly = Checked(dlg, DID_FINDART_RETRIEVED);
    c->minLinesOn = Checked(dlg, DID_FINDART_MINON);
    c->minLines = (ULONG)SpinQueryValue(dlg, DID_FINDART_MIN);
    c->maxLinesOn = Checked(dlg, DID_FINDART_MAXON);
    c->maxLines = (ULONG)SpinQueryValue(dlg, DID_FINDART_MAX);
    c->subjectOn = Checked(dlg, DID_FINDART_SUBJECTON);
    WinQueryDlgItemText(dlg, DID_FINDART_SUBJECT, 256, c->subject);
    c->composerOn = Checked(dlg, DID_FINDART_COMPOSERON);
    WinQueryDlgItemText(dlg, DID_FINDART_COMPOSER, 256, c->composer);
    c->dateOn = Checked(dlg, DID_FINDART_DATEON);
    WinQueryDlgItemText(dlg, DID_FINDART_DATE, 256, c->date);
    c->next = next;
}

/* The text as typed when it holds a '*', else anywhere in the column (escaped, so that its
 * characters stand for themselves). */
std::string Pattern(const char *text)
{
    if (std::strchr(text, '*'))
        return text;
    // The texts hold at most 255 characters, so 600 bytes leave room for one escape character
    // before each, 511 with the closing zero. "lamp" becomes "*lamp*" and an empty text "**".
    char escaped[600];
    if (EscapeFilterValue(escaped, sizeof escaped, text) < 0)
        escaped[0] = 0;
    return std::string("*") + escaped + "*";
}

/* A lines text that does not begin with a number counts as the largest count. */
ULONG LinesOf(const char *text)
{
    // Without a leading digit the row passes every lower limit and fails an upper one such as 100.
    if (!text || *text < '0' || *text > '9')
        return 0xFFFFFFFFu;
    // The sum is checked after every digit, so n is at most 4294967295 before it is multiplied and
    // the 64-bit value cannot overflow. "120 lines" gives 120.
    unsigned long long n = 0;
    for (const char *p = text; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (ULONG)(*p - '0');
        if (n > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    return (ULONG)n;
}

} // namespace

extern "C" {

// Selects the first row that meets every switched-on criterion and returns 1. Otherwise it tells
// the user, in a box owned by owner, and returns 0; a missing record, tree or criteria gives 0
// without a box.
ULONG SearchArticles(HWND hwnd, HWND owner, FindCriteria *c)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    TreeInfo *info = w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
    if (!info || !c)
        return 0;
    const std::string subject = Pattern(c->subject), composer = Pattern(c->composer), date = Pattern(c->date);
    // Find next starts after the first selected row, or at the top when nothing is selected. The
    // walk ends with the last row and does not wrap round, so rows above the start are not
    // visited.
    TreeItem *start = c->next && info->selectionCount ? NextRowInTreeOrder(info->selection[0]) : info->head;
    for (TreeItem *r = start; r; r = NextRowInTreeOrder(r)) {
        if (r->state != 1 || !r->data)
            continue;
        const ArticleRowData *d = (const ArticleRowData *)r->data;
        const ULONG lines = LinesOf(d->lines);
        // Any one failed test skips the row, and a test counts only with its switch on. With 10 to
        // 100 lines asked, a row of 10 passes and one of 101 does not.
        if ((c->newOnly && !(r->user2 & ROWF_NEW)) || (c->retrievedOnly && !(r->user2 & ROWF_BODY)) ||
            (c->minLinesOn && lines < c->minLines) || (c->maxLinesOn && lines > c->maxLines) ||
            (c->subjectOn && !WildcardMatch(d->subject, subject.c_str(), 0)) ||
            (c->composerOn && !WildcardMatch(d->composer, composer.c_str(), 0)) ||
            (c->dateOn && !WildcardMatch(d->date, date.c_str(), 0)))
            continue;
        SelectArticleNode(w->hwndTree, r);
        return 1;
    }
    ShowOwnedBox(owner, "An article matching the specified criteria could not be found.", "Could not find article",
                 MB_OK | MB_ERROR | MB_MOVEABLE);
    return 0;
}

void FindNextArticle(HWND hwnd)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    if (!w)
        return;
    // Only next is changed, so the other criteria stay as the dialog last stored them in the
    // window record. The dialog need not be open; the box for a failed search then belongs to the
    // group window.
    w->find.next = 1;
    SearchArticles(hwnd, hwnd, &w->find);
}

void OpenFindArticleDialog(HWND hwnd)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    if (!w)
        return;
    // A handle whose window no longer exists is dropped, so that a new dialog is loaded instead of
    // showing a dead one.
    if (!w->hwndFind || !WinIsWindow(WinQueryAnchorBlock(hwnd), w->hwndFind))
        w->hwndFind = NULLHANDLE;
    // The result is not needed: WM_INITDLG stores the handle in w->hwndFind before WinLoadDlg
    // returns.
    if (!w->hwndFind)
        WinLoadDlg(HWND_DESKTOP, hwnd, FindArticleDlgProc, NULLHANDLE, DLG_FINDARTICLE, w);
    if (w->hwndFind) {
        WinShowWindow(w->hwndFind, TRUE);
        WinSetActiveWindow(HWND_DESKTOP, w->hwndFind);
    }
}

MRESULT FindArticleDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ArticleWndData *w = (ArticleWndData *)WinQueryWindowPtr(hwnd, QWL_USER);
    switch (msg) {
    case WM_INITDLG: {
        w = (ArticleWndData *)mp2;
        WinSetWindowPtr(hwnd, QWL_USER, w);
        if (!w)
            return (MRESULT)FALSE;
        w->hwndFind = hwnd;
        const FindCriteria &c = w->find;
        // The limits come first so that the values set further down are measured against 0 to
        // 65535.
        for (ULONG id : {DID_FINDART_MIN, DID_FINDART_MAX})
            WinSendDlgItemMsg(hwnd, id, SPBM_SETLIMITS, MPFROMLONG(65535), MPFROMLONG(0));
        const ULONG on[] = {c.minLinesOn, c.maxLinesOn, c.subjectOn, c.composerOn, c.dateOn};
        for (size_t i = 0; i < 5; ++i) {
            Check(hwnd, kSwitches[i].box, on[i]);
            WinEnableWindow(WinWindowFromID(hwnd, kSwitches[i].control), on[i] ? TRUE : FALSE);
        }
        Check(hwnd, DID_FINDART_NEW, c.newOnly);
        Check(hwnd, DID_FINDART_RETRIEVED, c.retrievedOnly);
        WinSetDlgItemText(hwnd, DID_FINDART_SUBJECT, c.subject);
        WinSetDlgItemText(hwnd, DID_FINDART_COMPOSER, c.composer);
        WinSetDlgItemText(hwnd, DID_FINDART_DATE, c.date);
        WinSendDlgItemMsg(hwnd, DID_FINDART_MIN, SPBM_SETCURRENTVALUE, MPFROMLONG(c.minLines), nullptr);
        WinSendDlgItemMsg(hwnd, DID_FINDART_MAX, SPBM_SETCURRENTVALUE, MPFROMLONG(c.maxLines), nullptr);
        // Subject is ticked whatever the saved criteria say, to match the focus that goes to its
        // field.
        Check(hwnd, DID_FINDART_SUBJECTON, 1);
        WinEnableWindow(WinWindowFromID(hwnd, DID_FINDART_SUBJECT), TRUE);
        WinPostMsg(hwnd, WM_FINDFOCUS, nullptr, nullptr);
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return (MRESULT)TRUE;
    }
    case WM_FINDFOCUS:
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_FINDART_SUBJECT));
        return 0;
    case WM_FINDFOCUSTO:
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, SHORT1FROMMP(mp1)));
        return 0;
    case WM_CONTROL:
        for (const Switch &s : kSwitches)
            if (SHORT1FROMMP(mp1) == s.box) {
                const ULONG on = Checked(hwnd, s.box);
                WinEnableWindow(WinWindowFromID(hwnd, s.control), on ? TRUE : FALSE);
                if (on)
                    WinPostMsg(hwnd, WM_FINDFOCUSTO, MPFROMSHORT(s.control), nullptr);
                return 0;
            }
        break;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_FINDART_FIND:
        case DID_FINDART_NEXT:
            /* The dialog stays this window's find dialog while it is open. */
            if (w) {
                ReadControls(hwnd, &w->find, SHORT1FROMMP(mp1) == DID_FINDART_NEXT);
                SearchArticles(w->hwndClient, hwnd, &w->find);
            }
            return 0;
        // Hides the dialog and stores its criteria, with next off. Since the window stays alive,
        // opening it again shows the same controls.
        case DID_CANCEL:
            if (w)
                ReadControls(hwnd, &w->find, 0);
            WinShowWindow(hwnd, FALSE);
            if (w && w->hwndClient)
                WinSetActiveWindow(HWND_DESKTOP, w->hwndFrame);
            return 0;
        }
        // Other commands end here; WinDefDlgProc would dismiss the dialog for them.
        return 0;
    case WM_CLOSE:
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), nullptr);
        return 0;
    // The test keeps an old dialog from wiping the handle of a newer one.
    case WM_DESTROY:
        if (w && w->hwndFind == hwnd)
            w->hwndFind = NULLHANDLE;
        break;
    case WM_HELP:
        DisplayHelp(10540);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

}

/* Real post windows filled for the printing tests. */
#include "support/printpost.h"

#include <pm/mle.h>

#include <cstdio>
#include <cstring>

#include "controls/statpanel.h"

// Opens real post windows empty and then fills their controls directly through PostWindowData.
// InitPrintPostWindows comes first, then OpenPrintPost; PostNotPrinting reads the flag while the
// window lives, and ClosePrintPost ends it.
void InitPrintPostWindows(HAB hab)
{
    InitControls(hab);
    InitPostWindow(hab);
}

static void Fill(HWND list, const std::vector<std::string> &items)
{
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    for (const auto &s : items) WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(s.c_str()));
}

HWND OpenPrintPost(const std::string &subject, const std::vector<std::string> &recipients,
                   const std::vector<std::string> &newsgroups, const std::string &body)
{
    PostWindowParams p;
    memset(&p, 0, sizeof p);
    p.quoteArticle = -1;
    char title[] = "Post";
    HWND client = CreatePostWindow(&p, title, "");
    PostWindowData *w = QueryPostWindowData(client);
    // Without window data nothing can be filled, so the caller gets the client as it is, possibly
    // 0.
    if (!w) return client;
    Fill(w->newsgroupList, newsgroups);
    Fill(w->emailList, recipients);
    WinSetWindowText(w->subjectEntry, subject.c_str());
    WinSetWindowText(w->body, "");
    IPT at = 0;
    WinSendMsg(w->body, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
    // The import needs a writable buffer that lives until MLM_IMPORT has returned.
    std::string copy = body;
    WinSendMsg(w->body, MLM_SETIMPORTEXPORT, MPFROMP(copy.data()), MPFROMLONG(copy.size()));
    WinSendMsg(w->body, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(copy.size()));
    snprintf(w->dateText, sizeof w->dateText, "%s", "Thu, 17 Dec 2026 08:00:00 GMT");
    return client;
}

void ClosePrintPost(HWND client)
{
    // A window already gone is left alone; otherwise the frame is destroyed, which takes the
    // client with it.
    if (client && WinIsWindow(0, client)) WinDestroyWindow(WinQueryWindow(client, QW_PARENT));
}

ULONG PostNotPrinting(HWND client)
{
    PostWindowData *w = QueryPostWindowData(client);
    // 0xFFFFFFFF tells a missing window from a flag value. The atomic load allows for a flag set
    // on another thread.
    return w ? __atomic_load_n(&w->notPrinting, __ATOMIC_ACQUIRE) : 0xFFFFFFFF;
}

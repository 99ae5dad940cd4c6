/* Recording fakes of the post window's and the group window's functions that printing calls
 * (strong definitions over the library's weak stand-ins), and a stand-in post window. */
#include "support/print_fakes.h"

#include <pm/dlg.h>
#include <pm/mle.h>

#include <cstring>

#include "print/printhooks.h"

// Answers the calls printing makes with canned or recorded values held in two function-local
// statics. NotPrintingCalls and FakePostDate hand out references to them, so a test reads the
// calls or changes the date in place. Both outlive a single test, and the date is empty until
// ResetPrintFakes fills it, so the reset belongs before each case. MakeFakePostWindow touches
// neither: it only builds a tree of controls, which the caller must destroy.
std::vector<std::pair<HWND, ULONG>> &NotPrintingCalls()
{
    static std::vector<std::pair<HWND, ULONG>> calls;
    return calls;
}

std::string &FakePostDate()
{
    static std::string date;
    return date;
}

void ResetPrintFakes()
{
    NotPrintingCalls().clear();
    FakePostDate() = "Thu, 17 Dec 2026 08:00:00 GMT";
}

extern "C" ULONG QueryPostPrintDate(HWND, CHAR *out, ULONG size)
{
    // A date longer than the buffer is cut to size - 1 characters and still terminated; the result
    // is 1 even then.
    snprintf(out, size, "%s", FakePostDate().c_str());
    return 1;
}

extern "C" ULONG SetPostNotPrinting(HWND client, ULONG value)
{
    NotPrintingCalls().push_back({client, value});
    return 1;
}

extern "C" void FocusArticleTree(HWND) {}

HWND MakeFakePostWindow(const std::string &subject, const std::vector<std::string> &recipients,
                        const std::vector<std::string> &newsgroups, const std::string &body)
{
    ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
    HWND client = 0;
    WinRegisterClass(0, "QuilletFakePost", WinDefWindowProc, 0, sizeof(void *));
    WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "QuilletFakePost", "Post", 0, 0, 1, &client);
    HWND entry = WinCreateWindow(client, WC_ENTRYFIELD, subject.c_str(), WS_VISIBLE, 0, 0, 200, 20, client,
                                 HWND_TOP, 107, nullptr, nullptr);
    // An entry field starts with a limit of 32 characters, so the text given at creation may have
    // been cut. The limit is raised first and the whole subject set again.
    WinSendMsg(entry, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
    WinSetWindowText(entry, subject.c_str());
    HWND groups = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE, 0, 20, 200, 60, client, HWND_TOP, 103,
                                  nullptr, nullptr);
    for (const auto &g : newsgroups) WinSendMsg(groups, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(g.c_str()));
    /* The e-mail list sits inside a group box, as in the post window. */
    HWND box = WinCreateWindow(client, WC_STATIC, "", WS_VISIBLE | SS_GROUPBOX, 200, 0, 200, 80, client, HWND_TOP,
                               104, nullptr, nullptr);
    // The parent is the group box but the owner is the client: looking for 105 among the client's
    // direct children does not find this list, the search has to go through 104.
    HWND mails = WinCreateWindow(box, WC_LISTBOX, "", WS_VISIBLE, 4, 4, 190, 70, client, HWND_TOP, 105, nullptr,
                                 nullptr);
    for (const auto &r : recipients) WinSendMsg(mails, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(r.c_str()));
    HWND mle = WinCreateWindow(client, WC_MLE, "", WS_VISIBLE, 0, 80, 400, 200, client, HWND_TOP, 110, nullptr,
                               nullptr);
    WinSendMsg(mle, MLM_SETTEXTLIMIT, MPFROMLONG(-1), 0);
    // The MLE wants a writable transfer buffer, hence the copy. The closing null is counted in the
    // buffer's size but not in the import: for "abc" the buffer is 4 bytes and 3 are imported.
    std::vector<char> buf(body.begin(), body.end());
    buf.push_back(0);
    IPT at = 0;
    // The format is set before the import because it decides how line ends are read; with
    // MLFIE_NOTRANS a bare line feed ends a line.
    WinSendMsg(mle, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(buf.data()), MPFROMLONG(buf.size()));
    WinSendMsg(mle, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(body.size()));
    return client;
}

// Scenario "answering": from the first group's window a follow-up to the last article of the
// thread is written and sent by news, a reply to Bob's article by mail, and the article about
// bicycles printed.
#include <atomic>
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <pm/win.h>

#include "artwnd/artwnd.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "pcsmgr/pcsmgr.h"
#include "postwnd/postwin.h"
#include "profile/settings.h"
#include "resid.h"
#include "treeview/treeview.h"

#include "drive.h"

namespace drive {
namespace {

// The article row of a group window whose subject column starts with subject (0 when none).
ULONG NumberBySubject(HWND client, const char *composer, const char *subject) {
    std::string key;
    OnMain([&] {
        if (ArticleWndData *w = ArticleWndRecord(client)) key = w->key;
    });
    std::vector<ArticleRow> rows = ArticleRows(client);
    GroupHeaderData *d = nullptr;
    if (key.empty() || LockHeaderDataWait(&d, key.c_str(), __LINE__, __FILE__) != 1) return 0;
    ULONG number = 0;
    for (const ArticleRow &r : rows) {
        ArticleHeader *h = FindHeaderByNumber(d, r.number);
        if (h && std::strncmp(HeaderSubject(h), subject, std::strlen(subject)) == 0 &&
            std::strstr(HeaderComposer(h), composer))
            number = r.number;
    }
    UnlockHeaderData(d, __LINE__, __FILE__);
    return number;
}

void ChooseArticle(HWND client, ULONG number) {
    OnMain([&] {
        ArticleWndData *w = ArticleWndRecord(client);
        for (TreeItem *r : Rows(w->hwndTree))
            if ((ULONG)r->user1 == number) SelectOnlyTreeItem(w->hwndTree, r, (LONG)QueryTreeItemRow(w->hwndTree, r));
    });
}

HWND NewPostWindow(const std::vector<HWND> &before) {
    HWND found = 0;
    OnMain([&] {
        for (HWND c : OpenPostWindows)
            if (c && std::find(before.begin(), before.end(), c) == before.end()) found = c;
    });
    return found;
}

std::vector<HWND> PostWindows() {
    std::vector<HWND> out;
    OnMain([&] {
        for (HWND c : OpenPostWindows)
            if (c) out.push_back(c);
    });
    return out;
}

// Answers the chosen article with command (a follow-up, a mail reply): the post window opens,
// the user types text below the quote and sends it; the task queue takes it to the server.
bool Answer(HWND client, USHORT command, const std::string &text, const std::string &what) {
    std::vector<HWND> before = PostWindows();
    WinPostMsg(client, WM_COMMAND, MPFROMSHORT(command), MPFROM2SHORT(CMDSRC_MENU, 0));
    HWND post = 0;
    if (!WaitFor([&] { return (post = NewPostWindow(before)) != 0; }, "the post window of the " + what + " opened"))
        return false;
    OnMain([&] {
        PostWindowData *w = QueryPostWindowData(post);
        WinSetFocus(HWND_DESKTOP, w->body);
        Key(w->body, VK_END, 0);
        for (char c : text) Key(w->body, c == '\n' ? VK_NEWLINE : 0, c == '\n' ? '\r' : (UCHAR)c);
    });
    WinPostMsg(post, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
    return WaitFor([&] { return !WinIsWindow(0, post); }, "the " + what + " was sent from its window") &&
           WaitFor(QueueIdle, "the " + what + " left the queue");
}

void Answering() {
    const std::vector<std::string> groups = Split(Env("QUILLET_DRIVE_GROUPS"), ',');
    if (!Check(groups.size() == 3, "three groups")) return;
    if (!WaitFor([&] { return FindSubsRow(SubsRows(), groups[0]) != nullptr; }, "the subscriptions are back")) return;
    HWND client = OpenGroupWindow(groups[0]);
    if (!client) return;
    if (!WaitFor([&] { return ArticleRows(client).size() >= 4; }, "the threads are shown")) return;

    // A follow-up to Ann's last article of the thread.
    ULONG last = NumberBySubject(client, "ann@", "Re: Trains on time");
    if (!Check(last != 0, "Ann's reply was found")) return;
    ChooseArticle(client, last);
    if (!Answer(client, 18079, "\nSystem test follow-up.\n", "follow-up")) return;

    // A reply by mail to Bob.
    ULONG bob = NumberBySubject(client, "bob@", "Re: Trains on time");
    if (!Check(bob != 0, "Bob's article was found")) return;
    ChooseArticle(client, bob);
    if (!Answer(client, 18083, "\nSystem test mail.\n", "mail reply")) return;

    // The article about bicycles printed with the Print Articles dialog.
    ULONG bikes = NumberBySubject(client, "cy@", "Bicycles");
    if (!Check(bikes != 0, "the bicycles article was found")) return;
    ChooseArticle(client, bikes);
    static std::atomic<bool> printAsked{false}; // answered on the main thread
    WinScriptDialog(DLG_PRINTARTICLES, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID) {
                        printAsked = true;
                        WinPostMsg(WinWindowFromID(dlg, DID_PRINTART_PRINT), BM_CLICK, MPFROMSHORT(TRUE), nullptr);
                    },
                    nullptr, 1);
    WinPostMsg(client, WM_COMMAND, MPFROMSHORT(109), MPFROM2SHORT(CMDSRC_MENU, 0));
    WaitFor([] { return printAsked.load(); }, "the Print Articles dialog was answered");
    // The job is done when the printer has written its PDF, named after the article.
    const std::string pdfDir = Env("QUILLET_TEST_PDF_DIR");
    WaitFor(
        [&] {
            DIR *dir = opendir(pdfDir.c_str());
            bool found = false;
            while (dir && !found)
                if (dirent *e = readdir(dir)) {
                    std::string name = e->d_name;
                    found = name.rfind("Bicycles", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".pdf";
                } else {
                    break;
                }
            if (dir) closedir(dir);
            return found;
        },
        "the printer wrote the article's PDF");
}

}  // namespace

void RegisterAnswerScenarios() { AddScenario("answering", {nullptr, Answering}); }

}  // namespace drive

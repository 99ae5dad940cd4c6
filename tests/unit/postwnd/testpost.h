/* A real post window for the send tests: created headless through CreatePostWindow, its record
 * given to the tests as `fields`; the lists, subject and body the test sets are put into the
 * window's controls before a send. Also a record of what reached the post queue. */
#ifndef QUILLET_TESTS_TESTPOST_H
#define QUILLET_TESTS_TESTPOST_H

#include <string>
#include <vector>

#include <string.h>
#include <time.h>

#include <pm/win.h>

#include "controls/statpanel.h"
#include "postwnd/postwin.h"
#include "support/wait.h"

class TestPost {
public:
    std::vector<std::string> newsgroups, recipients;
    std::string subject, body;
    HWND client = 0;
    PostWindowData *record = nullptr;
    PostWindowData *fields = nullptr; /* the window's record */

    /* Opens the window (the window system must be up); key is the message's group. */
    void Open(const char *key = "")
    {
        PostWindowParams p;
        memset(&p, 0, sizeof p);
        p.quoteArticle = -1;
        snprintf(p.groupKey, sizeof p.groupKey, "%s", key);
        char title[] = "Post";
        client = CreatePostWindow(&p, title, key);
        record = fields = QueryPostWindowData(client);
    }
    ~TestPost() { Close(); }
    void Close()
    {
        if (client && WinIsWindow(0, client))
            WinDestroyWindow(WinQueryWindow(client, QW_PARENT));
        client = 0;
    }
    /* Puts the test's lists, subject and body into the window's controls. */
    void Apply()
    {
        Fill(record->newsgroupList, newsgroups);
        Fill(record->emailList, recipients);
        WinSetWindowText(record->newsgroupEntry, "");
        WinSetWindowText(record->emailEntry, "");
        WinSetWindowText(record->subjectEntry, subject.c_str());
        WinSetWindowText(record->body, "");
        IPT at = 0;
        WinSendMsg(record->body, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
        std::string copy = body;
        WinSendMsg(record->body, MLM_SETIMPORTEXPORT, MPFROMP(copy.data()), MPFROMLONG(copy.size()));
        WinSendMsg(record->body, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(copy.size()));
    }
    /* 1 when the send told the window to close (WM_SHUDOWN waiting), else 0. */
    int Finished()
    {
        QMSG q;
        return WinPeekMsg(0, &q, client, WM_SHUDOWN, WM_SHUDOWN, PM_NOREMOVE) ? 1 : 0;
    }
    void DiscardClose()
    {
        QMSG q;
        while (WinPeekMsg(0, &q, client, WM_SHUDOWN, WM_SHUDOWN, PM_REMOVE)) {
        }
    }
    /* Runs the message loop until the window has closed after a threaded send. */
    bool WaitClosed()
    {
        return WaitUntil([&] {
            QMSG q;
            while (WinPeekMsg(0, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(0, &q);
            return !WinIsWindow(0, client);
        });
    }
    std::string StatusText()
    {
        BoxPanelInfo *info = static_cast<BoxPanelInfo *>(WinQueryWindowPtr(record->status, 0));
        return info ? info->message : "";
    }

private:
    static void Fill(HWND list, const std::vector<std::string> &items)
    {
        WinSendMsg(list, LM_DELETEALL, 0, 0);
        for (const std::string &s : items)
            WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(s.c_str()));
    }
};

/* One entry of the post queue as the send left it. */
struct QueuedPost {
    LONG slot;
    std::string file, subject, sender, attachment;
    struct tm date;
    LONG lines, kind;
    std::vector<std::string> list;
    std::string groupKey;
};
/* The entries in use, in slot order. */
std::vector<QueuedPost> QueuedPosts();

#endif

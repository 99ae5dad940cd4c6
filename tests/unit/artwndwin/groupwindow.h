// The group window's tests: a fresh store in its own directory with a small threaded group, the
// window classes the group window needs, and helpers that open a group window, pump the message
// loop until something observable holds, select rows and read the viewer.
#ifndef TESTS_UNIT_ARTWNDWIN_GROUPWINDOW_H
#define TESTS_UNIT_ARTWNDWIN_GROUPWINDOW_H

#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/mle.h>
#include <pm/win.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "artwnd/artwnd.h"
#include "controls/statpanel.h"
#include "controls/textops.h"
#include "dblock/bodies.h"
#include "dblock/subs.h"
#include "emls/emls.h"
#include "fieldbar/fieldbar.h"
#include "hdl/ctlhelp.h"
#include "support/groupwindow.h"
#include "support/storefixture.h"
#include "support/wait.h"
#include "support/winfixture.h"
#include "treeview/treeview.h"

namespace gw {

// One header for MakeGroup to add. Only the first four members have to be given. parent holds the
// id of the article answered and is "" for the start of a thread. number also pairs the header
// with its body and sets the minute of its date.
struct Article {
    ULONG number;
    const char *subject;
    const char *id;
    const char *parent;
    ULONG flags = 0;
    const char *composer = "Ann Smith <ann@example.com>";
    LONG lines = 10;
};

// Base of the fixtures here: the test's own thread is the window thread, so nothing posted to a
// window happens until the test pumps. Helpers that wait do so through PumpUntil for that reason.
// An ASSERT inside a void helper ends only that helper, so tests check returned handles and
// pointers themselves.
class GroupWindowTest : public StoreTest {
  protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        // Without a queue no window can work; a fatal failure here makes gtest skip the test's
        // body, though TearDown still runs.
        ASSERT_NE(hmq_, 0u);
        WinScriptReset();
        InitializeTreeView(hab_);
        InitFieldBar(hab_);
        InitControls(hab_);
        InitEMLS(hab_);
        InitArticleWnd(hab_);
        // Globals belongs to the process and outlives a test, so the values these tests depend on
        // are set anew each time.
        Globals.singleWindow = 0;
        std::memset(Globals.confirmations, 0, sizeof Globals.confirmations);
        Globals.autoHeaders = 3;
        key_ = Key(1, "alt.test");
    }
    void TearDown() override
    {
        // The windows go first, while the queue still exists to deliver their WM_CLOSE; then the
        // article threads are waited for before the controls they may use are taken down. The
        // queue goes before the anchor block it was made from.
        CloseAll();
        WaitArticleThreads();
        DeInitArtWnd();
        DeInitControls();
        DeInitTreeView();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        StoreTest::TearDown();
    }

    // Runs the loop until pred() holds (true) or seconds pass (false).
    bool PumpUntil(const std::function<bool()> &pred, double seconds = 20.0)
    {
        return WaitUntil(
            [&] {
                // The queue is emptied before each question, so pred sees the effect of messages
                // the other threads have posted so far.
                Pump();
                return pred();
            },
            seconds);
    }
    void Pump()
    {
        QMSG q;
        // Takes what is queued, including messages posted while dispatching, and returns once the
        // queue is empty; it never blocks as WinGetMsg would.
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }

    // Adds the headers to the group (and bodies for those given one), unlocked afterwards.
    void MakeGroup(const std::string &key, const std::vector<Article> &articles,
                   const std::vector<std::pair<ULONG, std::string>> &bodies = {})
    {
        GroupHeaderData *d = Lock(key);
        ASSERT_NE(d, nullptr);
        // The UseDefaults switches are turned off so that the group's own values below count,
        // whatever the program's settings are.
        d->info.purgeUseDefaults = 0;
        d->info.purgeBodyGone = 0;
        d->info.purgeHeaderGone = 0;
        d->info.settingsUseDefaults = 0;
        d->info.optionsUseDefaults = 0;
        d->info.useViewer = 1;
        d->info.showHeader = 0;
        d->info.colourQuotes = 1;
        d->info.headerRetrieval = 3;
        d->info.viewClick = 0;
        d->info.retrieveClick = 0;
        d->info.jumpToUnread = 0;
        d->info.miscUseDefaults = 0;
        d->info.expandOnOpen = 1;
        d->info.sortUseDefaults = 0;
        std::memset(d->info.sortDirection, SORT_UNUSED, sizeof d->info.sortDirection);
        // Only the number key gets a direction below, so rows sort by article number and the
        // remaining entries just fill the slots. The memset has to come before that one
        // assignment, or it would wipe it out.
        const UCHAR order[SORT_KEY_SLOTS] = {SORT_KEY_NUMBER, 0, 1, 2, 3, 4, 5, 6, 0, 0};
        std::memcpy(d->info.sortOrder, order, sizeof order);
        d->info.sortDirection[SORT_KEY_NUMBER] = SORT_ASCENDING;
        for (int i = 0; i < 6; ++i)
            d->info.columnsShown[i] = 1;
        d->info.composerFormat = COMPOSER_NAME;
        for (const Article &a : articles) {
            ArticleHeaderValues v{};
            v.number = a.number;
            v.idxOffset = (ULONG)-1;
            v.flags = a.flags;
            v.xrfOffset = -1;
            v.subject = a.subject;
            v.composer = a.composer;
            v.msgIdLocal = a.id;
            v.messageId = "";
            v.parentLocal = a.parent;
            v.lines = a.lines;
            v.date.year = 126;
            v.date.mon = 11;
            v.date.mday = 17;
            v.date.hour = 9;
            // Dates rise with the article numbers: article 6 is dated 9:06. Numbers above 59 would
            // no longer give a valid minute.
            v.date.min = (LONG)a.number;
            ArticleHeader *h = AddGroupHeader(d, &v);
            ASSERT_NE(h, nullptr);
            for (const auto &b : bodies)
                if (b.first == a.number)
                    StoreBody(d, h, b.second);
        }
        // Counted only now, because StoreBody still changes flags in the loop above, and before
        // the lock is given up.
        UpdateGroupCounts(d);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    // Locks a group that the window's threads may hold for a moment, keeping the loop running.
    GroupHeaderData *LockPumping(const std::string &key)
    {
        GroupHeaderData *d = nullptr;
        // Between attempts the loop runs, since a thread holding the group may itself be waiting
        // for this thread to handle a message. After a timeout the test has failed and d may be
        // null, so callers check it; on success they must unlock it.
        EXPECT_TRUE(PumpUntil([&] { return LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) == 1; }));
        return d;
    }
    // The caller holds the group's lock. AddBody reads from a stream, so the text takes a detour
    // through a temporary file.
    static void StoreBody(GroupHeaderData *d, ArticleHeader *h, const std::string &body)
    {
        FILE *src = tmpfile();
        std::fwrite(body.data(), 1, body.size(), src);
        // Writing left the position at the end; AddBody has to read from the start.
        rewind(src);
        BodyEntryHeader e{h->number, (ULONG)body.size(), 0, 0};
        ASSERT_EQ(AddBody(d, src, &e), 1);
        std::fclose(src);
        // The entry's offset is known only after AddBody. The record is written last so that it
        // carries both the offset and the flag.
        h->datOffset = e.offset;
        h->flags |= HF_BODY;
        WriteHeaderRecord(d, h);
    }
    static void Subscribe(const std::vector<std::pair<UCHAR, const char *>> &groups)
    {
        SubsTree *t = nullptr;
        ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
        for (auto &g : groups)
            AddSubsNode(t, nullptr, g.second, g.first, NODE_GROUP);
        UnlockSubsData(t);
    }
    // Three threads: 1 answered by 2 answered by 3, 4 answered by 5, and 6 alone. Tests lean on
    // the differences: 1 is read and has a body, 2 is unread and has one, 3 was never retrieved
    // and 6 is unavailable. Once 2 is read, row 1 shows "(2/1)": two replies, one of them unread.
    void MakeSmallGroup(const std::string &key)
    {
        MakeGroup(key,
                  {
                      {1, "Linux 6.20 released", "a", "", HF_READ | HF_BODY, "Linus <linus@example.org>", 25},
                      {2, "Re: Linux 6.20 released", "b", "a", HF_NEW | HF_BODY, "Ann Smith <ann@example.com>", 12},
                      {3, "Re: Linux 6.20 released", "c", "b", 0, "Bob <bob@example.net>", 8},
                      {4, "Weekend hiking trip", "d", "", HF_READ, "Dora <dora@example.com>", 17},
                      {5, "Re: Weekend hiking trip", "e", "d", 0, "Eve <eve@example.com>", 5},
                      {6, "Need help with my printer", "f", "", HF_UNAVAILABLE, "Finn <finn@example.com>", 30},
                  },
                  {{1, "From: Linus <linus@example.org>\nSubject: Linux 6.20 released\nMessage-ID: <a@example.org>\n\n"
                       "The new kernel is out.\nSee https://kernel.example.org/6.20 for the notes.\n"},
                   {2, "From: Ann Smith <ann@example.com>\nSubject: Re: Linux 6.20 released\n"
                       "Message-ID: <b@example.com>\n\n"
                       "Linus wrote:\n> The new kernel is out.\n> See https://kernel.example.org/6.20\n\n"
                       "Thanks, the \"quick boot\" change works well here.\nDetails at https://ann.example.com/notes\n"}});
    }

    // Opens the group's window and waits until its tree shows rows rows.
    HWND Open(const std::string &key, ULONG rows)
    {
        GroupHeaderData *d = Lock(key);
        EXPECT_NE(d, nullptr);
        if (!d)
            return NULLHANDLE;
        EXPECT_EQ(OpenArticleWindow(key.c_str(), d), 1u);
        // Released before pumping, so that the threads filling the window can get the group.
        UnlockHeaderData(d, __LINE__, __FILE__);
        HWND client = NULLHANDLE;
        EXPECT_TRUE(PumpUntil([&] {
            client = FindArticleWindow(key.c_str());
            // The count alone could be right while a job is still at work, so the threads must
            // have ended too. The window is looked up afresh on every try.
            return client && RowCount(client) == rows && WaitIdle();
        })) << "rows shown: " << (client ? RowCount(client) : 0);
        return client;
    }
    // Doesn't wait itself; it answers at once and serves as a condition for PumpUntil.
    static bool WaitIdle() { return RunningArticleThreads() == 0; }
    static ArticleWndData *Rec(HWND client) { return ArticleWndRecord(client); }
    static TreeInfo *Tree(HWND client)
    {
        ArticleWndData *w = Rec(client);
        return w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
    }
    static ULONG RowCount(HWND client)
    {
        TreeInfo *t = Tree(client);
        ULONG n = 0;
        if (!t)
            return 0;
        LockTreeRead(t); // an article job may be building the rows
        // Only rows in state 1 count, so the number can be smaller than that of all items in the
        // tree.
        for (TreeItem *r = t->head; r; r = NextRowInTreeOrder(r))
            n += r->state == 1;
        UnlockTreeRead(t);
        return n;
    }
    // The pointer is good only until the tree is rebuilt, for instance by a new sort order; look
    // the row up again afterwards.
    static TreeItem *Row(HWND client, ULONG number) { return FindRowByWalk(Rec(client)->hwndTree, number); }
    void Select(HWND client, ULONG number)
    {
        TreeItem *r = Row(client, number);
        ASSERT_NE(r, nullptr);
        SelectArticleNode(Rec(client)->hwndTree, r);
        Pump();
    }
    // Selects the row and shows its article (what a double click does).
    void Show(HWND client, ULONG number)
    {
        Select(client, number);
        // Returns before the body is there, as another thread fetches it; follow with ViewerShows.
        ShowSelectedArticle(client);
    }
    // The viewer's text without the text viewer's colour escapes (a 0 byte and four more).
    static std::string ViewerText(HWND client)
    {
        HWND v = Rec(client)->hwndViewer;
        std::string out;
        if (Rec(client)->viewerKind) {
            EmlsInfo *info = (EmlsInfo *)WinQueryWindowPtr(v, 0);
            // Polling may come before the viewer has any text; that reads as empty, not as an
            // error.
            if (!info || !info->text)
                return out;
            for (ULONG i = 0; i < info->textLength; ++i) {
                if (info->text[i] == 0) {
                    // The loop's own step adds the last one: with escapes of five bytes, a 0 at
                    // index 10 moves i to 14 and the next character read is at 15.
                    i += EMLS_ESCAPE_SIZE - 1;
                    continue;
                }
                out += info->text[i];
            }
            return out;
        }
        LONG n = LONGFROMMR(WinSendMsg(v, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
        std::string text((size_t)n + 1, '\0');
        if (n > 0) {
            IPT ipt = 0;
            ULONG count = (ULONG)n;
            // The MLE exports into a buffer it has been told of beforehand, so this message must
            // precede MLM_EXPORT. The extra byte leaves room for the terminating 0.
            WinSendMsg(v, MLM_SETIMPORTEXPORT, MPFROMP(&text[0]), MPFROMLONG(n + 1));
            WinSendMsg(v, MLM_EXPORT, MPFROMP(&ipt), MPFROMP(&count));
        }
        // Cuts the buffer at its first 0 byte; with n = 0 it holds just that byte and the result
        // is empty.
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    // The viewer holds part, whether or not the body thread is still busy (a pass that waits).
    bool ViewerHolds(HWND client, const std::string &part, double seconds = 20.0)
    {
        return PumpUntil([&] { return ViewerText(client).find(part) != std::string::npos; }, seconds);
    }
    // The viewer shows part and the body thread is done with it (nothing left to paint or change).
    bool ViewerShows(HWND client, const std::string &part, double seconds = 20.0)
    {
        // Both must hold in the same pass: text found while the body thread is still busy doesn't
        // count and is looked for again.
        return PumpUntil([&] { return ViewerText(client).find(part) != std::string::npos && BodyThreadSettled(client); },
                         seconds);
    }
    void CloseAll()
    {
        for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i)
            if (ArticleWndData *w = ArticleWndSlot(i))
                WinPostMsg(w->hwndClient, WM_CLOSE, nullptr, nullptr);
        PumpUntil([] {
            for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i)
                if (ArticleWndSlot(i))
                    return false;
            return true;
        });
    }
    static ULONG OpenWindows()
    {
        ULONG n = 0;
        for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i)
            n += ArticleWndSlot(i) != nullptr;
        return n;
    }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    std::string key_;
};

} // namespace gw

#endif

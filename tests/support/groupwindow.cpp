#include "support/groupwindow.h"

#include <cstring>
#include <map>

#include <pm/kernel.h>
#include "artwnd/artjob.h"
#include "artwnd/artwnd.h"
#include "controls/statpanel.h"
#include "dblock/lockdata.h"
#include "emls/emls.h"
#include "fieldbar/fieldbar.h"
#include "support/wait.h"
#include "treeview/treeview.h"

namespace {

std::mutex g_windowsLock;
std::map<HWND, RealGroupWindow *> g_windows;
/* Window classes and pictures are set up by the first window of a test and released by the last. */
int g_users = 0;
/* The tree control was set up by us (not by the test's own fixture). */
bool g_ownTreeView = false;
/* Likewise the group window's classes and pictures. */
bool g_ownArticleWnd = false;

} // namespace

RealGroupWindow::RealGroupWindow(const std::string &key) : key_(key)
{
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0); /* 0: the test's fixture made one already */
    if (g_users++ == 0) {
        g_ownTreeView = TreeObjectWindow == NULLHANDLE;
        if (g_ownTreeView) {
            InitializeTreeView(hab_);
            InitFieldBar(hab_);
        }
        InitControls(hab_);
        InitEMLS(hab_);
        g_ownArticleWnd = ArticleIcons()->body[0] == NULLHANDLE;
        if (g_ownArticleWnd)
            InitArticleWnd(hab_);
    }
    GroupHeaderData *d = nullptr;
    if (!PumpUntil([&] { return LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) == 1; }))
        return;
    ULONG opened = OpenArticleWindow(key.c_str(), d);
    UnlockHeaderData(d, __LINE__, __FILE__);
    if (opened != 1)
        return;
    /* Open means settled: the first job has built the tree, and the article that the tree build
     * selected has been shown and, when it was unread with a stored body, marked read by the job
     * the body display thread starts. Until then the window still has work of its own in flight
     * that would land on whatever a test does next (the row turns read, the status line gets the
     * task status at that job's end). A selection posted just before the last job ended is
     * dispatched and looked at again. */
    auto settled = [&] {
        HWND client = FindArticleWindow(key.c_str());
        return client && OpeningShown(client) && RunningArticleThreads() == 0;
    };
    for (int round = 0; round < 3; ++round) {
        if (!PumpUntil(settled))
            break;
        Pump();
        if (settled())
            break;
    }
    client_ = FindArticleWindow(key.c_str());
}

bool BodyThreadSettled(HWND client)
{
    ArticleWndData *w = ArticleWndRecord(client);
    ULONG posts = 0;
    return w && __atomic_load_n(&w->bodyIdle, __ATOMIC_SEQ_CST) &&
           DosQueryEventSem(w->bodyEvent, &posts) == NO_ERROR && posts == 0;
}

bool RealGroupWindow::OpeningShown(HWND client)
{
    ArticleWndData *w = ArticleWndRecord(client);
    if (!w)
        return true;
    TreeItem *row = __atomic_load_n(&w->currentRow, __ATOMIC_ACQUIRE); // the article job sets it too
    /* The body display thread leaves these alone (no pane, no article row). */
    if (w->bodyPane == PANE_HIDDEN || !row || row->state != 1)
        return true;
    if (__atomic_load_n(&w->lastShownRow, __ATOMIC_ACQUIRE) != row)
        return false;
    /* The thread names the row before it shows it: shown is when its pass has ended. */
    if (!BodyThreadSettled(client))
        return false;
    /* Checked before the running jobs: the mark job is registered before the row can turn read. */
    return (row->user2 & (ROWF_BODY | ROWF_READ)) != ROWF_BODY;
}

RealGroupWindow::~RealGroupWindow()
{
    Close();
    WaitArticleThreads();
    if (--g_users == 0) {
        if (g_ownArticleWnd)
            DeInitArtWnd();
        DeInitControls();
        if (g_ownTreeView)
            DeInitTreeView();
    }
    if (hmq_)
        WinDestroyMsgQueue(hmq_);
}

bool RealGroupWindow::IsOpen() const { return client_ && FindArticleWindow(key_.c_str()) == client_; }

void RealGroupWindow::Pump()
{
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab_, &q);
}

bool RealGroupWindow::PumpUntil(const std::function<bool()> &pred, double seconds)
{
    return WaitUntil(
        [&] {
            Pump();
            return pred();
        },
        seconds);
}

void RealGroupWindow::Close()
{
    if (IsOpen())
        WinPostMsg(client_, WM_CLOSE, nullptr, nullptr);
    /* Also when the store or a job began the close: its last job talks to the window until the
     * window is destroyed. */
    if (client_)
        PumpUntil([&] { return !WinIsWindow(0, client_) && RunningArticleThreads() == 0; }, 60.0);
    std::lock_guard<std::mutex> g(g_windowsLock);
    g_windows.erase(client_);
}

void RealGroupWindow::RecordMessages(ULONG msgFirst, ULONG msgLast)
{
    first_ = msgFirst;
    last_ = msgLast;
    std::lock_guard<std::mutex> g(g_windowsLock);
    if (!client_ || g_windows.count(client_))
        return;
    g_windows[client_] = this;
    oldProc_ = WinSubclassWindow(client_, ClientHook);
}

std::vector<GroupWindowNote> RealGroupWindow::Notes()
{
    std::lock_guard<std::mutex> g(lock_);
    return notes_;
}

void RealGroupWindow::ClearNotes()
{
    std::lock_guard<std::mutex> g(lock_);
    notes_.clear();
}

MRESULT RealGroupWindow::ClientHook(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    RealGroupWindow *self = nullptr;
    {
        std::lock_guard<std::mutex> g(g_windowsLock);
        auto it = g_windows.find(hwnd);
        if (it != g_windows.end())
            self = it->second;
    }
    if (!self)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (msg >= self->first_ && msg <= self->last_) {
        std::lock_guard<std::mutex> g(self->lock_);
        self->notes_.push_back({msg, (ULONG)LONGFROMMP(mp1), (ULONG)LONGFROMMP(mp2)});
    }
    return self->oldProc_(hwnd, msg, mp1, mp2);
}

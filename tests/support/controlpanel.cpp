/*
 * Runs a real control panel on the test's own thread and reads its windows back. The constructor
 * sets up the window classes and opens the panel, and the destructor takes them down in reverse
 * dependence: workers, windows, shared state, classes. Nothing is dispatched unless a method
 * pumps, so each wait goes through PumpUntil. The readers look into the window data behind the
 * global CtrlPanel handles and change nothing.
 */
#include "support/controlpanel.h"

#include <cstring>

#include "controls/statpanel.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "fieldbar/fieldbar.h"
#include "hdl/hdl.h"
#include "profile/settings.h"
#include "support/wait.h"
#include "tabctl/tabctl.h"
#include "treeview/treeview.h"

namespace {

/* The first row from first up to end (not included) for which found(row) holds; the rows of
 * closed branches are kept apart from the shown ones (from firstChild to the end marker
 * lastChild) and are searched too. End markers are no rows. */
TreeItem *FindRow(TreeItem *first, TreeItem *end, const std::function<bool(TreeItem *)> &found)
{
    for (TreeItem *r = first; r && r != end; r = r->next) {
        // Only entries in state 1 are rows; the row data is not looked at for others.
        if (r->state != 1)
            continue;
        if (found(r))
            return r;
        // The children of an open branch already follow it in the next chain, so only a closed one
        // needs the recursion. Its chain ends at lastChild, while the top-level search passes a
        // null end and stops when the chain runs out.
        if ((r->flags & TIF_PARENT) && r->firstChild && !(r->flags & TIF_EXPANDED))
            if (TreeItem *hit = FindRow(r->firstChild, r->lastChild, found))
                return hit;
    }
    return nullptr;
}

TreeItem *FindRow(HWND tree, const std::function<bool(TreeItem *)> &found)
{
    // A missing window or one without tree data counts as a tree without rows.
    auto *info = tree ? (TreeInfo *)WinQueryWindowPtr(tree, 0) : nullptr;
    return info ? FindRow(info->head, nullptr, found) : nullptr;
}

} // namespace

RealControlPanel::RealControlPanel()
{
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0); /* 0: the test's fixture made one already */
    // A fixture may have set up the tree control before; only the one who did may release it, so
    // the destructor needs this remembered.
    ownTreeView_ = TreeObjectWindow == NULLHANDLE;
    if (ownTreeView_) {
        InitializeTreeView(hab_);
        InitFieldBar(hab_);
    }
    InitControls(hab_);
    InitTabControl(hab_);
    /* Never the first start's welcome dialog: it would wait for a user. */
    Globals.firstRun = 0;
    // On failure client_ stays 0, which is how a test learns that nothing opened.
    if (CreateGroupWindow(hab_) == 0 || !CtrlPanel.client)
        return;
    client_ = CtrlPanel.client;
    WaitWorkers();
}

RealControlPanel::~RealControlPanel()
{
    /* The workers send to the panel's windows: they end first. */
    WaitWorkers();
    if (CtrlPanel.frame)
        WinDestroyWindow(CtrlPanel.frame);
    // Messages still queued are dispatched here, before the panel's state and the control classes
    // go.
    Pump();
    ResetControlPanel();
    hdlSetFrame(0);
    hdlSetClient(0);
    hdlSetMenu(0);
    DeInitControls();
    if (ownTreeView_)
        DeInitTreeView();
    if (hmq_)
        WinDestroyMsgQueue(hmq_);
}

void RealControlPanel::Pump()
{
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab_, &q);
}

bool RealControlPanel::PumpUntil(const std::function<bool()> &pred, double seconds)
{
    // Messages are dispatched before each look at pred, because a worker that sends to a window of
    // this thread is blocked until the thread pumps.
    return WaitUntil(
        [&] {
            Pump();
            return pred();
        },
        seconds);
}

bool RealControlPanel::WaitWorkers(double seconds)
{
    return PumpUntil([] { return GroupDataWorkersRunning() == 0; }, seconds);
}

bool RealControlPanel::BuildSubscriptions()
{
    // Earlier workers end first, so the build does not overlap them; a thread id of 0 means that
    // no worker was started.
    if (!WaitWorkers() || !ThreadProcessGroupData(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_BUILD_SUBS))
        return false;
    return WaitWorkers();
}

TreeItem *RealControlPanel::SubsRow(const std::string &key)
{
    return FindRow(CtrlPanel.subsTree, [&](TreeItem *r) {
        // Rows below SUBS_ROW_GROUP and the special row are passed over before SubsRowKey is asked
        // for a key.
        if (r->user1 < SUBS_ROW_GROUP || r->user1 == SUBS_ROW_SPECIAL || !r->data)
            return false;
        const char *k = SubsRowKey(r);
        return k && key == k;
    });
}

std::string RealControlPanel::SubsTotal(const std::string &key)
{
    TreeItem *r = SubsRow(key);
    return r ? std::string(reinterpret_cast<const SubsRowData *>(r->data)->total) : "?";
}

std::string RealControlPanel::SubsUnread(const std::string &key)
{
    TreeItem *r = SubsRow(key);
    return r ? std::string(reinterpret_cast<const SubsRowData *>(r->data)->unread) : "?";
}

void RealControlPanel::Command(USHORT id)
{
    // The send returns only after the handler has run, so workers it started are already counted
    // when the wait begins. A wait that times out is not reported.
    WinSendMsg(client_, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
    WaitWorkers();
}

bool RealControlPanel::ListShows(ULONG view, const std::string &name)
{
    // Any other view id gives no tree, and the answer is then false.
    HWND tree = view == 12007 ? hdlQueryAllTree() : view == 12006 ? hdlQueryNewTree() : NULLHANDLE;
    return FindRow(tree, [&](TreeItem *r) {
        if (r->user1 < SUBS_ROW_GROUP || !r->data)
            return false;
        const auto *d = reinterpret_cast<const ListRowData *>(r->data);
        return d->entry && name == d->entry->name;
    }) != nullptr;
}

int RealControlPanel::CachedTaskState(const std::string &key)
{
    for (const GroupTaskStateEntry &e : GroupTaskStates)
        if (e.inUse && key == e.key)
            return e.state;
    return -1;
}

std::string RealControlPanel::StatusText()
{
    auto *info = CtrlPanel.status ? (BoxPanelInfo *)WinQueryWindowPtr(CtrlPanel.status, 0) : nullptr;
    return info ? std::string(info->message) : std::string();
}

std::string RealControlPanel::TabTitle(ULONG view)
{
    auto *tabs = CtrlPanel.tabs ? (TabInfo *)WinQueryWindowPtr(CtrlPanel.tabs, 0) : nullptr;
    if (tabs)
        for (LONG i = 0; i < tabs->count; ++i)
            if (tabs->ids[i] == (LONG)view)
                return tabs->titles[i];
    return "";
}

int RealControlPanel::ServerShownOnline(LONG server)
{
    auto *info = CtrlPanel.servers ? (TreeInfo *)WinQueryWindowPtr(CtrlPanel.servers, 0) : nullptr;
    if (!info)
        return -1;
    for (TreeItem *row = info->head; row; row = row->next) {
        // In this tree user1 holds the server number that the caller asks for.
        if (row->state != 1 || !row->data || (LONG)row->user1 != server)
            continue;
        /* A Servers pane row: the name (80 bytes), then its picture. */
        ULONG icon = 0;
        // Copied out bytewise, so the offset into the row's data needs no alignment.
        std::memcpy(&icon, row->data + 80, sizeof icon);
        // Any picture other than serverBitmaps[0] counts as offline.
        return icon == CtrlPanel.serverBitmaps[0] ? 1 : 0;
    }
    return -1;
}

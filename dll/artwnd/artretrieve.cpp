/* The group window's retrieval commands: queueing article bodies on a server (asking the user
 * for the server in the "Download body" dialog where the group has none of its own), retrieving
 * the chosen rows or their threads, and dropping stored bodies. */
#include "artwnd/artwnd.h"

#include <pm/dlg.h>

#include <cstdio>
#include <cstring>

#include "artwnd/artreq.h"
#include "artwnd/multipart.h"
#include "dblock/headers.h"
#include "dynalloc/dynalloc.h"
#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "mime/codecgroup.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "profile/settings.h"
#include "resid.h"
#include "treeview/treerowdata.h"

namespace {

struct DownloadChoice {
    LONG *choice;
    ArticleWndData *window;
};

TreeInfo *TreeOf(const ArticleWndData *w)
{
    return w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
}

bool LockGroup(ArticleWndData *w, GroupHeaderData **data, const char *title)
{
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(data, 1, w->key, &busy, __LINE__, __FILE__) == 1)
        return true;
    return busy && LockedWait(w->key, title, busy) && *data;
}

TreeItem *ThreadTop(TreeItem *row)
{
    TreeItem *r = row;
    while (r && r->level > 1)
        r = r->prev;
    return r ? r : row;
}

/* Asks for the server of a local group's article; -1 when none was chosen. */
LONG AskServer(HWND owner, ArticleWndData *w)
{
    LONG choice = -1;
    DownloadChoice param{&choice, w};
    struct {
        USHORT size;
        DownloadChoice *p;
    } __attribute__((packed)) create{8, &param};
    WinDlgBox(HWND_DESKTOP, owner, DownloadBodyDlgProc, 0, DLG_DOWNLOAD_BODY, &create);
    return choice;
}

} // namespace

extern "C" {

MRESULT DownloadBodyDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        struct Create {
            USHORT size;
            DownloadChoice *p;
        } __attribute__((packed));
        const Create *c = (const Create *)mp2;
        DownloadChoice *p = c ? c->p : nullptr;
        if (!p || (p->window && p->window->hwndServerDialog)) {
            /* One per window: this one answers at once, and nothing it is sent later counts. */
            WinSetWindowPtr(hwnd, QWL_USER, nullptr);
            WinDismissDlg(hwnd, 0);
            return 0;
        }
        WinSetWindowPtr(hwnd, QWL_USER, p);
        if (p->window)
            p->window->hwndServerDialog = hwnd;
        HWND box = WinWindowFromID(hwnd, DID_DOWNLOAD_SERVERS);
        for (LONG s = 0; s < 14; ++s)
            if (Servers[s].flags & SERVER_DEFINED)
                ListInsertWithHandle(box, Servers[s].name, (ULONG_PTR)s);
        WinSendMsg(box, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return 0;
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            DownloadChoice *p = (DownloadChoice *)WinQueryWindowPtr(hwnd, QWL_USER);
            HWND box = WinWindowFromID(hwnd, DID_DOWNLOAD_SERVERS);
            const LONG sel = LONGFROMMR(WinSendMsg(box, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), nullptr));
            if (p && sel >= 0)
                *p->choice = (LONG)(uintptr_t)WinSendMsg(box, LM_QUERYITEMHANDLE, MPFROMLONG(sel), nullptr);
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        break;
    case WM_HELP:
        DisplayHelp(10626);
        return 0;
    case WM_DESTROY: {
        DownloadChoice *p = (DownloadChoice *)WinQueryWindowPtr(hwnd, QWL_USER);
        if (p && p->window && p->window->hwndServerDialog == hwnd)
            p->window->hwndServerDialog = NULLHANDLE;
        break;
    }
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

LONG ChooseDownloadServer(HWND groupWindow)
{
    ArticleWndData *w = ArticleWndRecord(groupWindow);
    return AskServer(groupWindow, w);
}

ULONG QueueArticleRetrieval(HWND owner, GroupHeaderData *data, ULONG number, LONG server, const char *dropTarget)
{
    return QueueArticleRetrievalChoice(owner, data, number, &server, dropTarget);
}

ULONG QueueArticleRetrievalChoice(HWND owner, GroupHeaderData *data, ULONG number, LONG *choice,
                                  const char *dropTarget)
{
    if (!data || !choice)
        return 0;
    RetrievalBatch batch(owner, data, dropTarget);
    batch.choice = *choice;
    const ULONG queued = batch.Add(number);
    *choice = batch.choice;
    return queued;
}

}

RetrievalBatch::RetrievalBatch(HWND owner, GroupHeaderData *data, const char *dropTarget)
    : owner_(owner), data_(data), dropTarget_(dropTarget ? dropTarget : "")
{
    CodecSettings cs;
    QueryCodecSettings(data->key, &cs);
    decodes_ = !cs.noDecode;
}

bool RetrievalBatch::Queued(LONG server, ULONG number)
{
    /* One look at the task manager per server for the whole batch, kept up to date as the batch
     * queues: asking it for every row is quadratic in the rows and the tasks. */
    auto at = queued_.find(server);
    if (at == queued_.end())
        at = queued_.emplace(server, QueuedArticleNumbers(data_->key, server)).first;
    return at->second.count(number) != 0;
}

bool RetrievalBatch::PartOfSet(const ArticleHeader *h) const
{
    ULONG part = 0, total = 0;
    LONG first = 0, last = 0;
    /* A counter at the very start (as in "(3/7) name") is not a multi-part post's. */
    return ParsePartOfTotal(HeaderSubject(h), &part, &total, &first, &last) && total > 1 && first != 1 && last != 1;
}

ArticleHeader *RetrievalBatch::Find(ULONG number)
{
    /* A few rows are looked up in the header array; for many, a table is made once. */
    if (++lookUps_ <= 8)
        return FindHeaderByNumber(data_, number);
    if (byNumber_.empty())
        for (ULONG i = 0; i < data_->info.headerCount; ++i)
            byNumber_.emplace(data_->headers[i]->number, data_->headers[i]);
    auto at = byNumber_.find(number);
    return at == byNumber_.end() ? nullptr : at->second;
}

ULONG RetrievalBatch::Add(ULONG number)
{
    ArticleHeader *h = Find(number);
    if (!h)
        return 0;
    const ULONG local = IsLocalGroup(data_->key);
    if (choice == -2 && local && !(h->flags & (HF_BODY | HF_DELETED))) {
        LONG s = 0;
        for (; s < MAX_SERVERS; ++s)
            if ((Servers[s].flags & SERVER_DEFINED) && QueryArticleQueueState(data_->key, s, number))
                break;
        if (s == MAX_SERVERS)
            choice = AskServer(owner_, ArticleWndRecord(owner_));
    }
    if (local && choice < 0)
        return 0;
    const bool chosen = choice >= 0;
    const LONG server = chosen ? choice : data_->info.server;
    if (Queued(server, number) || (h->flags & (HF_BODY | HF_DELETED)) || ((h->flags & HF_UNAVAILABLE) && !chosen))
        return 0;
    /* A part of a multi-part post is retrieved with its whole set, decoded in one request: on
     * its own its attachment would be decoded into a file cut short at the part's end. */
    if (decodes_ && !chosen && dropTarget_.empty() && PartOfSet(h)) {
        sets_.push_back(number);
        return 1;
    }
    ArticleRequest req;
    std::memset(&req, 0, sizeof req);
    if (!InitArticleRequest(&req, data_->key, dropTarget_.c_str(), 0, chosen ? 1 : 0))
        return 0;
    ULONG length = 0;
    BYTE *locations = BuildHeaderLocations(data_, h, &length);
    req.parts = (ArticleRequestPart *)DynAlloc(sizeof(ArticleRequestPart));
    if (!req.parts || !locations) {
        if (locations)
            DynAllocFree(locations);
        if (req.parts)
            DynAllocFree(req.parts);
        LogOut(LOG_ERROR, "[ARTWND] Out of memory queueing article %lu", (unsigned long)number);
        return 0;
    }
    SetArticleRequestPart(&req.parts[0], number, locations, length, (ULONG)h->lines, HeaderSubject(h), 0);
    req.partCount = 1;
    req.totalLines = (ULONG)h->lines;
    if (!ProcessMgrAddCommand(CMD_RETRIEVE, server, &req, sizeof req, PMA_NO_REDRAW | PMA_NO_TASK_STATE)) {
        LogOut(LOG_ERROR, "[ARTWND] The retrieval of article %lu of [%s] was not queued", (unsigned long)number,
               data_->key + 1);
        return 0;
    }
    queued_[server].insert(number);
    servers_.insert(server);
    return 1;
}

RetrievalBatch::~RetrievalBatch()
{
    /* The sets are decoded by one decode job, which runs once the caller has released the
     * group; the Queue Manager and the status line are brought up to date once. */
    if (!sets_.empty())
        StartDecodeJob(data_->key, (LONG)sets_.size(), sets_.data());
    if (!servers_.empty())
        QueryGroupTaskState(data_->key);
    servers_.insert(data_->info.server);
    for (LONG server : servers_)
        RedrawQueueTree(server);
    if (owner_)
        UpdateGroupTaskStatus(owner_, -1);
}

extern "C" {

void RetrieveRows(HWND hwndClient, bool contextFirst)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = TreeOf(w);
    if (!info)
        return;
    GroupHeaderData *data = nullptr;
    if (!LockGroup(w, &data, "Retrieve Article"))
        return;
    {
        RetrievalBatch batch(hwndClient, data, nullptr);
        if (contextFirst && info->context)
            batch.Add((ULONG)info->context->user1);
        else
            for (LONG i = 0; i < info->selectionCount; ++i)
                batch.Add((ULONG)info->selection[i]->user1);
    }
    UnlockHeaderData(data, __LINE__, __FILE__);
    QueryGroupTaskState(w->key);
    UpdateGroupTaskStatus(hwndClient, -1);
}

void RetrieveSelected(HWND hwndClient)
{
    RetrieveRows(hwndClient, false);
}

void RetrieveThread(HWND hwndClient)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    TreeInfo *info = TreeOf(w);
    if (!info)
        return;
    GroupHeaderData *data = nullptr;
    if (!LockGroup(w, &data, "Retrieve Thread"))
        return;
    {
        RetrievalBatch batch(hwndClient, data, nullptr);
        auto thread = [&](TreeItem *row) {
            TreeItem *top = ThreadTop(row);
            for (TreeItem *r = top; r; r = NextRowInTreeOrder(r)) {
                if (r != top && r->state == 1 && r->level <= 1)
                    break;
                if (r->state == 1 && !(r->user2 & ROWF_BODY))
                    batch.Add((ULONG)r->user1);
            }
        };
        if (info->context)
            thread(info->context);
        else
            for (LONG i = 0; i < info->selectionCount; ++i)
                thread(info->selection[i]);
    }
    UnlockHeaderData(data, __LINE__, __FILE__);
    QueryGroupTaskState(w->key);
    UpdateTreeScrollBars(w->hwndTree);
}

ULONG DeleteArticleBody(HWND hwndClient, TreeItem *row)
{
    ArticleWndData *w = ArticleWndRecord(hwndClient);
    if (!w || !row)
        return 0;
    GroupHeaderData *data = nullptr;
    if (!LockGroup(w, &data, "Delete Article"))
        return 0;
    ArticleHeader *h = FindHeaderByNumber(data, (ULONG)row->user1);
    bool dropped = false;
    if (h && !(h->flags & HF_KEPT)) {
        if (h->flags & HF_BODY) {
            h->flags &= ~HF_BODY;
            WriteHeaderRecord(data, h);
            if (row->data)
                TreeRowPutBitmapPair(((ArticleRowData *)row->data)->flags, 0, 0, 0);
            RepaintTreeItem(w->hwndTree, row, 0);
            dropped = true;
        }
        h->flags &= ~HF_DOWNLOADED;
        row->user2 = (TREEVALUE)h->flags;
    }
    UnlockHeaderData(data, __LINE__, __FILE__);
    /* The viewer must not keep showing a body that is no longer stored: the body thread shows
     * the row again, now with the text for an article whose body has not been retrieved. */
    if (dropped && row == __atomic_load_n(&w->currentRow, __ATOMIC_ACQUIRE)) {
        w->reshow = 1;
        DosPostEventSem(w->bodyEvent);
    }
    return 1;
}

}

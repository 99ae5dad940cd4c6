/* Recording fakes of the control panel's other halves and of the connection starters. */
#include "support/ctrlpan_cpc_fakes.h"

#include "ctrlpan/cpc_needs.h"
#include "dblock/subs.h"
#include "treeview/treeview.h"

CpcFakes &CpcFake()
{
    static CpcFakes fakes;
    return fakes;
}

void ResetCpcFakes()
{
    CpcFakes &f = CpcFake();
    std::lock_guard<std::mutex> g(f.lock);
    f.workerFlags.clear();
    f.viewsShown.clear();
    f.connections.clear();
    f.mailConnections = 0;
    f.currentView = 0;
    f.userGroups.clear();
    f.userGroupAnswer = 1;
    f.manualSubscribes.clear();
    f.contextDrops = 0;
    f.sortedBooks.clear();
    f.scanState = 3;
}

namespace {

void View(ULONG id)
{
    std::lock_guard<std::mutex> g(CpcFake().lock);
    CpcFake().viewsShown.push_back(id);
}

} // namespace

extern "C" {

void ShowSubscriptionsView(void) { View(12005); }
void ShowNewGroupsView(void) { View(12006); }
void ShowAllGroupsView(void) { View(12007); }
void ShowQueueView(void) { View(12012); }
void ShowConnectionsView(void) { View(16016); }

/* The context row, else the selection; with subtrees, the group rows below each chosen row. */
ULONG CollectSelectedTreeItems(HWND tree, TreeItem **rows, ULONG max, ULONG withSubtrees)
{
    auto *info = tree ? static_cast<TreeInfo *>(WinQueryWindowPtr(tree, 0)) : nullptr;
    if (!info)
        return 0;
    std::vector<TreeItem *> chosen;
    if (info->context)
        chosen.push_back(info->context);
    else
        for (LONG i = 0; i < info->selectionCount; ++i)
            chosen.push_back(info->selection[i]);
    ULONG n = 0;
    auto add = [&](TreeItem *r) {
        for (ULONG i = 0; i < n; ++i)
            if (rows[i] == r)
                return;
        if (n < max)
            rows[n++] = r;
    };
    for (TreeItem *r : chosen) {
        if (!withSubtrees) {
            add(r);
            continue;
        }
        if (r->user1 > 1)
            add(r);
        for (TreeItem *p = r->next; p && p->level > r->level; p = p->next)
            if (p->state && p->user1 > 1)
                add(p);
    }
    return n;
}

void DropContextRows(void) { CpcFake().contextDrops++; }
void SelectServerRow(LONG) {}

TID ThreadProcessGroupData(struct _GroupList *, struct _SubsTree *, LONG, ULONG flags)
{
    std::lock_guard<std::mutex> g(CpcFake().lock);
    CpcFake().workerFlags.push_back(flags);
    return 1;
}

void SubscribeSelected(void) {}
void UnsubscribeSelected(void) {}

ULONG ManualSubscribe(UCHAR book)
{
    CpcFake().manualSubscribes.push_back(book);
    return 1;
}

ULONG AddSubscriptionNoTask(char *name, UCHAR book, const char *alias)
{
    CpcFake().userGroups.push_back({name ? name : "", book, alias ? alias : ""});
    return CpcFake().userGroupAnswer;
}

void SortSubscriptionList(SubsNode *book) { CpcFake().sortedBooks.push_back(book ? book->name : ""); }

GroupTaskStateEntry GroupTaskStates[TASK_STATE_SLOTS];

ULONG ScanGroupTaskState(const char *) { return CpcFake().scanState; }
BOOL WaitGroupDataThreads(ULONG) { return TRUE; }

ULONG QueryControlPanelView(void) { return CpcFake().currentView; }

ULONG StartServerConnection(LONG server, struct _TreeItem **, LONG, LONG kind)
{
    std::lock_guard<std::mutex> g(CpcFake().lock);
    CpcFake().connections.emplace_back(server, kind);
    return 1;
}

ULONG StartSmtpConnection(void)
{
    std::lock_guard<std::mutex> g(CpcFake().lock);
    CpcFake().mailConnections++;
    return 1;
}

}

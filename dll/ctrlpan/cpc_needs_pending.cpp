/* Stand-ins for the other halves of the control panel until they are linked in: each logs one
 * line saying so and fails. */
#include "ctrlpan/cpc_needs.h"

#include "log/log.h"
#include "log/pending.h"

#define NOT_BUILT(name) LogOut(LOG_DEBUG1, "[CTRLPAN] %s: not built yet", name)

extern "C" {

QUILLET_PENDING void ShowSubscriptionsView(void) { NOT_BUILT("ShowSubscriptionsView"); }
QUILLET_PENDING void ShowNewGroupsView(void) { NOT_BUILT("ShowNewGroupsView"); }
QUILLET_PENDING void ShowAllGroupsView(void) { NOT_BUILT("ShowAllGroupsView"); }
QUILLET_PENDING void ShowQueueView(void) { NOT_BUILT("ShowQueueView"); }
QUILLET_PENDING void ShowConnectionsView(void) { NOT_BUILT("ShowConnectionsView"); }

QUILLET_PENDING ULONG CollectSelectedTreeItems(HWND, struct _TreeItem **, ULONG)
{
    NOT_BUILT("CollectSelectedTreeItems");
    return 0;
}

QUILLET_PENDING TID ThreadProcessGroupData(struct _GroupList *, struct _SubsTree *, LONG, ULONG)
{
    NOT_BUILT("ThreadProcessGroupData");
    return 0;
}

QUILLET_PENDING void SubscribeSelected(void) { NOT_BUILT("SubscribeSelected"); }
QUILLET_PENDING void UnsubscribeSelected(void) { NOT_BUILT("UnsubscribeSelected"); }

QUILLET_PENDING MRESULT ManualSubscribeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        NOT_BUILT("ManualSubscribeDlgProc");
        WinDismissDlg(hwnd, 0);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

QUILLET_PENDING ULONG AddSubscriptionNoTask(const char *, UCHAR, const char *)
{
    NOT_BUILT("AddSubscriptionNoTask");
    return 0;
}

QUILLET_PENDING void SortSubscriptionList(struct _SubsNode *) { NOT_BUILT("SortSubscriptionList"); }

QUILLET_PENDING GroupTaskStateEntry *QueryGroupTaskStateCache(ULONG *count)
{
    if (count)
        *count = 0;
    return nullptr;
}

QUILLET_PENDING BOOL WaitGroupDataThreads(ULONG) { return TRUE; }

QUILLET_PENDING ULONG ScanGroupTaskState(const char *)
{
    NOT_BUILT("ScanGroupTaskState");
    return 3;
}

}

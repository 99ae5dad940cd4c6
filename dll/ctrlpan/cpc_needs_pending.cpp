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

QUILLET_PENDING ULONG CollectSelectedTreeItems(HWND, struct _TreeItem **, ULONG, ULONG)
{
    NOT_BUILT("CollectSelectedTreeItems");
    return 0;
}

QUILLET_PENDING void DropContextRows(void) { NOT_BUILT("DropContextRows"); }
QUILLET_PENDING void SelectServerRow(LONG) { NOT_BUILT("SelectServerRow"); }

QUILLET_PENDING TID ThreadProcessGroupData(struct _GroupList *, struct _SubsTree *, LONG, ULONG)
{
    NOT_BUILT("ThreadProcessGroupData");
    return 0;
}

QUILLET_PENDING void SubscribeSelected(void) { NOT_BUILT("SubscribeSelected"); }
QUILLET_PENDING void UnsubscribeSelected(void) { NOT_BUILT("UnsubscribeSelected"); }

QUILLET_PENDING ULONG ManualSubscribe(UCHAR)
{
    NOT_BUILT("ManualSubscribe");
    return 0;
}

QUILLET_PENDING ULONG AddSubscriptionNoTask(char *, UCHAR, const char *)
{
    NOT_BUILT("AddSubscriptionNoTask");
    return 0;
}

QUILLET_PENDING void SortSubscriptionList(struct _SubsNode *) { NOT_BUILT("SortSubscriptionList"); }

/* Empty until the group data worker is linked in: no group shows an activity icon. */
QUILLET_PENDING GroupTaskStateEntry GroupTaskStates[TASK_STATE_SLOTS];

QUILLET_PENDING BOOL WaitGroupDataThreads(ULONG) { return TRUE; }

QUILLET_PENDING ULONG ScanGroupTaskState(const char *)
{
    NOT_BUILT("ScanGroupTaskState");
    return 3;
}

}

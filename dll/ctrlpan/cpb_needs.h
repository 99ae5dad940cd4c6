/* What the subscription, tree and group data code calls in the rest of the control panel (the
 * window, its views and its dialogs). Until those land, cpb_needs_pending.cpp stands in for them
 * with weak definitions that log once and fail. */
#ifndef QUILLET_CTRLPAN_CPB_NEEDS_H
#define QUILLET_CTRLPAN_CPB_NEEDS_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The tab command of the view in the main pane (12005 Subscriptions, 12006 New Groups, 12007 All
 * Groups, 12012 Queue, 16016 Connections); 0 before the first view is shown. */
ULONG QueryControlPanelView(void);
/* Records the server a group list (12006 or 12007) is being built for. */
void RecordGroupListServer(ULONG view, LONG server);
/* The columns of a new Subscriptions tree and of a new group list (sent with apply). */
void SetupSubscriptionColumns(HWND tree);
void SetupGroupListColumns(HWND tree);
/* Root and every book, indented by depth, item handles the book ids. */
void FillBookComboBox(HWND combo);
/* The task-state icons of the cached groups, with the cache's mutex held. */
void UpdateGroupTaskIcons(ULONG phase);

#ifdef __cplusplus
}
#endif

#endif

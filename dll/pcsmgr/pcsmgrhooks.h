/* What the task manager calls in its neighbours: the network clients (opening connections),
 * the control panel (status line, group data thread, status bar) and the group window
 * (notifications, the server choice of a download). */
#ifndef QUILLET_PCSMGRHOOKS_H
#define QUILLET_PCSMGRHOOKS_H

#include <pm/os2def.h>
#include <stddef.h>

struct _TreeItem;
struct _GroupList;
struct _SubsTree;

extern "C" {

/* Network clients: open a news connection of the kind to the server (ownList: rows of the
 * tasks it must serve, count entries, malloc'd and taken over; null for the server's queue) or the mail
 * connection. Non-zero when a connection is being opened. */
ULONG StartServerConnection(LONG server, struct _TreeItem **ownList, LONG count, LONG kind);
ULONG StartSmtpConnection(void);

/* Control panel. */
void SetControlPanelStatus(const char *text);
/* Asks the group data worker for work (no lists handed over: 0x10000 connect, 0x20000
 * disconnect, for the server or -1). Its thread id, 0 when it could not start. */
TID ThreadProcessGroupData(struct _GroupList *groupList, struct _SubsTree *subsTree, LONG server, ULONG flags);
/* Swaps the online and offline pictures of the Servers pane's rows to the servers' states. */
void RefreshServersPane(void);
/* The tab strip's server menu (menu 27000); 0 when there is none. */
HWND QueryServerSelectMenu(void);
/* 1 once the exit has been confirmed and the shutdown runs: no connection may start then. */
ULONG ShutdownStarted(void);
/* 1 while the group data thread owns the control panel's status line. */
ULONG ControlPanelStatusBusy(void);
/* The server said it has no such group: 1 when the group's store holds nothing from that server
 * (a subscription that was never served), which ForgetMissingSubscription then takes out of the
 * subscriptions on the main thread. */
int SubscriptionNeverServed(const char *key, LONG server);
void ForgetMissingSubscription(const char *key, LONG server);

/* Group window: tells every window of the group about an article of a location list. */
void NotifyGroupWindows(const char *key, LONG server, const BYTE *list, ULONG length, ULONG msg);
/* Runs the "Download body" dialog for the group's window; the chosen news server, or -1. */
LONG ChooseDownloadServer(HWND groupWindow);
/* A group window's group key (size bytes), the server of its group and its current article
 * (-1 when none); 0 when the window is not a group window. */
ULONG QueryGroupWindowTaskInfo(HWND client, char *key, size_t size, LONG *server, LONG *current);

}

#endif

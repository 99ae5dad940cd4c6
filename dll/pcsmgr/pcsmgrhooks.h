/* What the task manager calls in its neighbours: the network clients (opening connections),
 * the control panel (status line, group data thread, status bar) and the group window
 * (notifications, the server choice of a download). Until they exist, pcsmgrhooks_pending.cpp
 * stands in with weak definitions that log and fail. */
#ifndef QUILLET_PCSMGRHOOKS_H
#define QUILLET_PCSMGRHOOKS_H

#include <pm/os2def.h>

struct _TreeItem;

extern "C" {

/* Network clients: open a news connection of the kind to the server (ownList: rows of the
 * tasks it must serve, count entries, malloc'd and taken over; null for the server's queue) or the mail
 * connection. Non-zero when a connection is being opened. */
ULONG StartServerConnection(LONG server, struct _TreeItem **ownList, LONG count, LONG kind);
ULONG StartSmtpConnection(void);

/* Control panel. */
void SetControlPanelStatus(const char *text);
/* Asks the group data thread for work: 0x10000 connect, 0x20000 disconnect (server or -1). */
void ThreadProcessGroupData(ULONG request, LONG server);
void InvalidateStatusPanels(void);
/* The group's task state (1 queued, 2 active, 3 none) and a refresh of its icon. */
ULONG QueryGroupTaskState(const char *key);

/* Group window: tells every window of the group about an article of a location list. */
void NotifyGroupWindows(const char *key, LONG server, const BYTE *list, ULONG length, ULONG msg);
/* Runs the "Download body" dialog for the group's window; the chosen news server, or -1. */
LONG ChooseDownloadServer(HWND groupWindow);

}

#endif

/* The program-wide command handler: every window hands it the menu and toolbar commands it does
 * not handle itself (leaving the program, help, the settings notebook, the printer, the group
 * lists, the control panel's views, online and offline, new connections, new mail). */
#ifndef QUILLET_MENUHDLR_H
#define QUILLET_MENUHDLR_H

#include <pm/win.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the command for the window that received it (it owns the dialogs opened here); unknown
 * ids do nothing. Always 0. */
MRESULT HandleMenuCommand(HWND hwnd, ULONG command);

/* The group-list requests of the current server: queue NEWGROUPS (231) or LIST (215) unless a
 * group-list task of the server is already queued or running (the server error box then). 1
 * when queued. */
ULONG QueueGetNewGroups(LONG server);
ULONG QueueGetAllGroups(LONG server);

/* "Find next": searches the current view again with the last pattern, after the selection. */
ULONG FindNextGroup(void);

/* The Help menu's maker items: the support mail address and the web page, kept in QUILLET.INI
 * (keys below, empty by default). A value that is not a plain address or an http(s) URL is
 * taken as empty. */
#define INI_KEY_SUPPORT_ADDRESS "SUPPORT_ADDRESS"
#define INI_KEY_SUPPORT_PAGE "SUPPORT_PAGE"
void QuerySupportAddress(char *out, size_t size);
void QuerySupportPage(char *out, size_t size);
/* Greys items 808 and 809 of a menu (submenus searched) while their setting is empty. */
void UpdateSupportMenuItems(HWND menu);

/* Builds the text of a new-mail window's title for the support address ("Post to %s\n"). */
#define SUPPORT_NAME "Quillet/2 support"

#ifdef __cplusplus
}
#endif

#endif

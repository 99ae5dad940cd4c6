/* Window-handle cells: program-wide windows reached from everywhere through one cell each.
 * Plain words written by the main thread (and the DDE exchange) and read from any thread. */
#ifndef QUILLET_HDL_H
#define QUILLET_HDL_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

ULONG hdlSetFrame(HWND hwnd);
HWND hdlQueryFrame(void);
/* Refuses 0: returns 0 and keeps the previous handle. */
ULONG hdlSetClient(HWND hwnd);
HWND hdlQueryClient(void);
ULONG hdlSetMenu(HWND hwnd);
HWND hdlQueryMenu(void);
ULONG hdlSetToolbar(HWND hwnd);
HWND hdlQueryToolbar(void);
ULONG hdlSetStatus(HWND hwnd);
HWND hdlQueryStatus(void);
ULONG hdlSetPcsMgr(HWND hwnd);
HWND hdlQueryPcsMgr(void);
ULONG hdlSetThreadBox(HWND hwnd);
HWND hdlQueryThreadBox(void);
/* The help instance: two setters and two getters of one cell. */
HWND hdlStoreHelp(HWND hwnd);
ULONG hdlSetHelp(HWND hwnd);
HWND hdlQueryHelp(void);
HWND hdlQueryHelpInstance(void);
ULONG hdlSetSubsTree(HWND hwnd);
HWND hdlQuerySubsTree(void);
ULONG hdlSetAllTree(HWND hwnd);
HWND hdlQueryAllTree(void);
ULONG hdlSetNewTree(HWND hwnd);
HWND hdlQueryNewTree(void);
ULONG hdlSetPanelToolbar(HWND hwnd);
HWND hdlQueryPanelToolbar(void);
HWND hdlSetAddressBook(HWND hwnd);
HWND hdlQueryAddressBook(void);
HWND hdlSetDdeWindow(HWND hwnd);
HWND hdlQueryDdeWindow(void);

#ifdef __cplusplus
}
#endif

#endif

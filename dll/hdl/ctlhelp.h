/* Thin helpers over menus, list boxes and spin buttons, so that every window builds and queries
 * them the same way. Items are addressed by id; "with submenus" searches descend into them. */
#ifndef QUILLET_CTLHELP_H
#define QUILLET_CTLHELP_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

HWND CtlMenuCreatePopup(HWND parent, ULONG id);
HWND CtlMenuInsertSubmenu(HWND menu, ULONG id, PCSZ text);
LONG CtlMenuInsertItem(HWND menu, ULONG id, PCSZ text);
LONG CtlMenuInsertSeparator(HWND menu);
ULONG CtlMenuQueryItemChecked(HWND menu, ULONG id);
BOOL CtlMenuCheckItem(HWND menu, ULONG id);
BOOL CtlMenuUncheckItem(HWND menu, ULONG id);
BOOL CtlMenuEnableItem(HWND menu, ULONG id, ULONG enable);
BOOL CtlMenuCascadeSubmenu(HWND menu, ULONG id, ULONG defaultId);

LONG MenuUncheckAll(HWND menu);
BOOL MenuHasItem(HWND menu, ULONG id);
LONG ListInsertWithHandle(HWND list, PCSZ text, ULONG_PTR handle);
ULONG ListSelectByHandle(HWND list, ULONG_PTR handle);
LONG SpinQueryValue(HWND dialog, ULONG spinId);
LONG SpinQueryUpper(HWND dialog, ULONG spinId);

#ifdef __cplusplus
}
#endif

#endif

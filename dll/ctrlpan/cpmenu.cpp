/* The control panel's menus: loading the context menus of its trees and tab strip, registering
 * those that list the servers, and setting check marks and enabled states of items, searched in
 * submenus too. The menus and keys themselves are resources (res/ctrlpan.rc). */
#include "ctrlpan/ctrlpan.h"

#include "pcsmgr/pcsmgr.h"

extern "C" void LoadControlPanelMenus(HWND client)
{
    CtrlPanel.groupMenu = WinLoadMenu(client, NULLHANDLE, MENU_CP_GROUP);
    CtrlPanel.groupListMenu = WinLoadMenu(client, NULLHANDLE, MENU_CP_GROUPLIST);
    CtrlPanel.bookMenu = WinLoadMenu(client, NULLHANDLE, MENU_CP_BOOK);
    CtrlPanel.serverMenu = WinLoadMenu(client, NULLHANDLE, MENU_CP_SERVERSELECT);
    CtrlPanel.serversMenu = WinLoadMenu(client, NULLHANDLE, MENU_CP_SERVERS);
    FillServerSelectMenu(CtrlPanel.serverMenu);
    if (CtrlPanel.serversMenu)
        RegisterServerMenu(CtrlPanel.serversMenu);
}

extern "C" void SetPanelMenuCheck(HWND menu, USHORT id, BOOL checked)
{
    if (menu)
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_CHECKED, checked ? MIA_CHECKED : 0));
}

extern "C" void SetPanelMenuEnabled(HWND menu, USHORT id, BOOL enabled)
{
    if (menu)
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
}

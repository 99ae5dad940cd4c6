/* The menus that list the servers: Go Online, Go Offline and the four New Connection submenus
 * of every registered menu, the Queue Manager's Transfer post submenu and the tab strip's server
 * menu, rebuilt from the server table whenever servers or their online states change. */
#include "pcsmgr/pcsmgrint.h"

#include <cstdio>
#include <cstring>

#include "hdl/ctlhelp.h"
#include "hdl/hdl.h"
#include "pcsmgr/pcsmgrhooks.h"
#include "resid.h"

#define MENU_REGISTRY_SIZE 255

namespace {
// A free entry is recognised by inUse, not by a null menu handle.
struct MenuEntry {
    ULONG inUse;
    HWND menu;
};
MenuEntry Registry[MENU_REGISTRY_SIZE];

// Searches nested submenus too, because of the TRUE in the query. Returns 0 for a null menu or an
// unknown id, so callers test the result before filling it.
HWND SubmenuOf(HWND menu, ULONG id)
{
    MENUITEM item;
    std::memset(&item, 0, sizeof item);
    if (!menu || !WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&item)))
        return 0;
    return item.hwndSubMenu;
}

void Append(HWND menu, ULONG id, const char *text)
{
    MENUITEM item;
    std::memset(&item, 0, sizeof item);
    item.iPosition = MIT_END;
    item.afStyle = MIS_TEXT;
    item.id = (USHORT)id;
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&item), MPFROMP(text));
}

/* Removes the items from position first on. */
void TrimMenu(HWND menu, LONG first)
{
    LONG count = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    // Goes from the end so that deletions don't shift the positions still to be visited: with 5
    // items and first 2, positions 4, 3 and 2 go.
    for (LONG pos = count - 1; pos >= first; --pos) {
        SHORT id = (SHORT)SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMLONG(pos), 0));
        if (id == MIT_ERROR)
            break;
        WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), 0);
    }
}

// The tilde makes the first digit the mnemonic, so entry 10 shares the 1 with entry 1. The name is
// cut at 254 characters to fit the callers' 300-byte buffers.
void ServerText(char *out, size_t size, int number, LONG server, const char *suffix)
{
    if (server == MAIL_SERVER_SLOT)
        snprintf(out, size, "~%d. Mail Server%s", number, suffix);
    else
        snprintf(out, size, "~%d. %.254s%s", number, Servers[server].name, suffix);
}
}  // namespace

void ResetServerMenuRegistry() { std::memset(Registry, 0, sizeof Registry); }

extern "C" void ClearMenu(HWND menu)
{
    LONG count = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG i = 0; i < count; ++i) {
        // Position 0 is asked for each time, because the remaining items move up after a deletion.
        SHORT id = (SHORT)SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMLONG(0), 0));
        if (id == MIT_ERROR)
            break;
        WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), 0);
    }
}

extern "C" void ClearSubmenu(HWND menu, ULONG itemId)
{
    if (HWND sub = SubmenuOf(menu, itemId))
        ClearMenu(sub);
}

extern "C" void FillNewConnectionMenus(HWND menu)
{
    // The two tables run in parallel: parents[i] is the item that opens a submenu, firsts[i] the
    // command id of server 0 in it.
    static const ULONG parents[4] = {16005, 16006, 16007, 16008};
    static const ULONG firsts[4] = {18581, 18601, 18621, 18641};
    HWND subs[4];
    for (int i = 0; i < 4; ++i) {
        subs[i] = SubmenuOf(menu, parents[i]);
        if (subs[i])
            ClearMenu(subs[i]);
    }
    int number = 0;
    char text[300];
    for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s) {
        if (!ServerDefined(s))
            continue;
        // The number shown counts defined servers only, while the id follows the table index. With
        // servers 0 and 2 defined, the first submenu gets 1 with id 18581 and 2 with id 18583.
        ServerText(text, sizeof text, ++number, s, "");
        for (int i = 0; i < 4; ++i)
            if (subs[i])
                Append(subs[i], firsts[i] + s, text);
    }
    ServerText(text, sizeof text, ++number, MAIL_SERVER_SLOT, "");
    // Only the third submenu offers the mail server, under a fixed id outside the firsts pattern.
    if (subs[2])
        Append(subs[2], 18635, text);
    bool mail = CurrentServer == MAIL_SERVER_SLOT;
    // Picks the default entry of each cascade. Server 3 gives 18584, 18604, 18624 and 18644; with
    // the mail server current, the third takes 18635 and the others fall back to server 0.
    LONG current = mail || CurrentServer >= MAIL_SERVER_SLOT ? 0 : (LONG)CurrentServer;
    CtlMenuCascadeSubmenu(menu, 16005, 18581 + current);
    CtlMenuCascadeSubmenu(menu, 16006, 18601 + current);
    CtlMenuCascadeSubmenu(menu, 16007, mail ? 18635 : 18621 + current);
    CtlMenuCascadeSubmenu(menu, 16008, 18641 + current);
}

extern "C" void FillOnlineOfflineMenus(HWND menu)
{
    HWND online = SubmenuOf(menu, 19006);
    HWND offline = SubmenuOf(menu, 19005);
    if (!online || !offline)
        return;
    // The first two items of each submenu are kept; only the server entries after them are
    // rebuilt.
    TrimMenu(online, 2);
    TrimMenu(offline, 2);
    int number = 0;
    char text[300];
    for (LONG s = 0; s < TASK_SERVERS; ++s) {
        if (!ServerDefined(s))
            continue;
        // The tab puts the state into the menu's second column.
        ServerText(text, sizeof text, ++number, s, QueryServerOnline(s) ? " \tOnline" : " \tOffline");
        Append(online, 18541 + s, text);
        Append(offline, 18561 + s, text);
    }
    CtlMenuCascadeSubmenu(menu, 19006, 18539);
    CtlMenuCascadeSubmenu(menu, 19005, 18540);
    FillNewConnectionMenus(menu);
}

extern "C" void FillTransferPostMenu(HWND menu)
{
    HWND sub = SubmenuOf(menu, IDM_TRANSFER_POST);
    if (!sub)
        return;
    ClearMenu(sub);
    int number = 0;
    char text[300];
    for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s)
        if (ServerDefined(s)) {
            ServerText(text, sizeof text, ++number, s, "");
            // The id carries the table index, so the chosen server is the id less
            // IDM_TRANSFER_FIRST.
            Append(sub, IDM_TRANSFER_FIRST + s, text);
        }
}

extern "C" void FillServerSelectMenu(HWND menu)
{
    if (!menu)
        return;
    ClearMenu(menu);
    int number = 0;
    char text[300];
    for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s)
        if (ServerDefined(s)) {
            ServerText(text, sizeof text, ++number, s, "");
            Append(menu, 27002 + s, text);
        }
    ServerText(text, sizeof text, ++number, MAIL_SERVER_SLOT, "");
    Append(menu, 27016, text);
}

// Takes the first free entry and fills the menu at once. Returns 0 when the registry is full, and
// the menu is then left unfilled.
extern "C" ULONG RegisterServerMenu(HWND menu)
{
    for (auto &e : Registry)
        if (!e.inUse) {
            e.inUse = 1;
            e.menu = menu;
            FillOnlineOfflineMenus(menu);
            return 1;
        }
    return 0;
}

extern "C" void UnregisterServerMenu(HWND menu)
{
    // Runs through the whole table, so a menu registered twice loses both entries.
    for (auto &e : Registry)
        if (e.inUse && e.menu == menu)
            e = MenuEntry{};
}

extern "C" void RefreshServerMenus(void)
{
    for (auto &e : Registry)
        if (e.inUse)
            FillOnlineOfflineMenus(e.menu);
    RefreshServersPane();
}

// Does more than RefreshServerMenus: it also rebuilds the menus that show only server names, which
// a mere change of online state does not affect.
void RefillAllServerMenus()
{
    for (auto &e : Registry)
        if (e.inUse)
            FillOnlineOfflineMenus(e.menu);
    if (PcsState.queueMenu)
        FillTransferPostMenu(PcsState.queueMenu);
    FillServerSelectMenu(QueryServerSelectMenu());
}

void CreatePopupMenus()
{
    HWND owner = hdlQueryClient();
    if (!owner)
        return;
    // Each menu is loaded once and its handle kept. One that failed to load stays null and is
    // tried again on the next call.
    if (!PcsState.queueMenu)
        PcsState.queueMenu = WinLoadMenu(owner, NULLHANDLE, MENU_QUEUE_MANAGER);
    if (!PcsState.connMenu)
        PcsState.connMenu = WinLoadMenu(owner, NULLHANDLE, MENU_CONNECTIONS_MANAGER);
}

// The control panel's menus and keys: the menu bar and the context menus hold their commands,
// the server menus list the configured servers, the accelerator table answers its keys (a key
// written in one case only in that case), and going online or offline reaches the commands from
// the menus, the keys and the toolbar.
#include "cpwindow.h"

#include <pm/prf.h>
#include <pm/win.h>

#include "menuhdlr/menuhdlr.h"
#include "support/ctlinput.h"
#include "support/ctrlpan_cpc_fakes.h"
#include "support/helpmenu.h"
#include "support/helpshown.h"
#include "support/menukeys.h"

#include <map>
#include "tbmenus/tbmenus.h"

namespace cp {
namespace {

HWND Submenu(HWND menu, USHORT id)
{
    MENUITEM mi{};
    if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), &mi))
        return 0;
    return mi.hwndSubMenu;
}

std::string ItemText(HWND menu, USHORT id)
{
    char text[200] = "";
    WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), text);
    return text;
}

bool HasItem(HWND menu, USHORT id) { return WinSendMsg(menu, MM_ISITEMVALID, MPFROM2SHORT(id, TRUE), 0) != 0; }

TEST_F(PanelTest, MenuBarHoldsItsMenusWithTheirCaptions)
{
    HWND bar = CtrlPanel.menu;
    for (USHORT sub : {100, 12003, 12014, 12015, 800, 26000})
        EXPECT_NE(Submenu(bar, sub), 0u) << sub;
    struct Item {
        USHORT id;
        const char *text;
    } items[] = {
        {16126, "S~ave Queue\tCtrl+Alt+Q"}, {24004, "~Email a message...\tAlt+E"}, {111, "E~xit\tAlt+F4"},
        {12008, "~Subscribe\tCtrl+B"}, {12023, "S~ort book\tCtrl+Shift+S"}, {12007, "~All groups\tCtrl+Alt+A"},
        {16016, "~Connections Manager\tCtrl+C"}, {12019, "Show ~Toolbar"}, {12011, "Find ~next\tN"},
        {805, "~Product information..."}, {26001, "Log ~header access"},
        {26004, "Create ~report of all delta allocated objects..."},
    };
    for (const Item &i : items)
        EXPECT_EQ(ItemText(bar, i.id), i.text) << i.id;
}

TEST_F(PanelTest, ContextMenusHoldTheirCommands)
{
    struct Menu {
        HWND menu;
        std::vector<USHORT> ids;
    } menus[] = {
        {CtrlPanel.groupMenu,
         {12018, 18763, 12009, 12021, 16020, 13003, 13002, 13001, 21001, 21002, 18006, 18010, 12020, 12023}},
        {CtrlPanel.groupListMenu, {12008, 12018, 207, 12011}},
        {CtrlPanel.bookMenu,
         {12021, 21102, 21103, 12018, 16020, 13003, 13002, 13001, 21001, 21002, 18006, 18010, 12020, 12023}},
        {CtrlPanel.serversMenu, {19006, 19005, 18539, 18540, 16004, 16005, 16006, 16007, 16008}},
    };
    for (const Menu &m : menus) {
        ASSERT_NE(m.menu, 0u);
        for (USHORT id : m.ids)
            EXPECT_TRUE(HasItem(m.menu, id)) << id;
    }
    EXPECT_EQ(ItemText(CtrlPanel.bookMenu, 16020), "~Catch up book\tD");
    EXPECT_EQ(ItemText(CtrlPanel.groupMenu, 16020), "~Catch up group\tD");
    // The tab strip's server menu: the news servers, then the mail server.
    HWND select = CtrlPanel.serverMenu;
    EXPECT_TRUE(HasItem(select, 27002));
    EXPECT_TRUE(HasItem(select, 27004));
    EXPECT_FALSE(HasItem(select, 27003));
    EXPECT_TRUE(HasItem(select, 27016));
}

TEST_F(PanelTest, ServerMenusListTheConfiguredServersForOnlineOfflineAndConnections)
{
    for (HWND menu : {CtrlPanel.menu, CtrlPanel.serversMenu}) {
        for (USHORT id : {18541, 18543, 18561, 18563, 18581, 18583, 18601, 18621, 18635, 18641})
            EXPECT_TRUE(HasItem(menu, id)) << id;
        for (USHORT id : {18542, 18562, 18582})
            EXPECT_FALSE(HasItem(menu, id)) << id;
        EXPECT_NE(ItemText(menu, 18543).find("News Three"), std::string::npos);
    }
}

TEST_F(PanelTest, AcceleratorsAnswerTheirKeysAndKeysOfOneCaseOnlyThatCase)
{
    HACCEL accel = WinQueryAccelTable(hab_, CtrlPanel.frame);
    ASSERT_NE(accel, 0u);
    struct Case {
        USHORT fs;
        USHORT ch;
        LONG command; /* -1: no command */
    } cases[] = {
        {0, 'n', 12011}, {0, 'N', -1}, {0, 'd', 16020}, {0, 'D', -1}, {0, 'c', 16021}, {0, 's', 18021},
        {0, 'f', 207}, {0, 'F', 207}, {0, 'u', 12009}, {0, 'U', 12009}, {KC_SHIFT, 'C', 18763},
        {KC_CTRL, 'r', 12001}, {KC_CTRL, 'b', 12008}, {KC_CTRL, 's', 401}, {KC_CTRL | KC_SHIFT, 'S', 12023},
        {KC_CTRL | KC_ALT, 's', 12005}, {KC_CTRL | KC_ALT, 'n', 12006}, {KC_CTRL | KC_ALT, 'a', 12007},
        {KC_CTRL, 'q', 12012}, {KC_CTRL, 'c', 16016}, {KC_CTRL | KC_ALT, 'q', 16126}, {KC_ALT, 'o', 18539},
        {KC_ALT, 'q', 18540}, {KC_ALT, 't', 16765}, {KC_ALT, '+', 16009}, {KC_CTRL | KC_ALT, '-', 16013},
        {KC_ALT, 's', 12020}, {KC_CTRL | KC_ALT, 'd', 21102}, {KC_ALT, 'e', 24004},
    };
    for (const Case &c : cases) {
        QMSG q{};
        q.hwnd = CtrlPanel.client;
        q.msg = WM_CHAR;
        q.mp1 = MPFROMSH2CH(KC_CHAR | c.fs, 1, 0);
        q.mp2 = MPFROM2SHORT(c.ch, 0);
        BOOL hit = WinTranslateAccel(hab_, CtrlPanel.frame, accel, &q);
        if (c.command < 0) {
            EXPECT_FALSE(hit) << (char)c.ch << " " << c.fs;
        } else {
            EXPECT_TRUE(hit && q.msg == WM_COMMAND && SHORT1FROMMP(q.mp1) == c.command)
                << (char)c.ch << " " << c.fs << " gave " << SHORT1FROMMP(q.mp1);
        }
    }
}

// Every key a menu of the control panel shows (the menu bar, the context menus, the queue and
// connection managers' menus) gives that item's command, pressed as the desktop delivers it to
// the focus window, and Help -> Keys names it with the menu's words. A submenu's key gives the
// command the submenu stands for (all servers, a connection to the current server).
TEST_F(PanelTest, EveryKeyAMenuShowsGivesItsCommandAndKeysHelpNamesIt)
{
    const std::map<USHORT, USHORT> standsFor = {{19006, 18539}, {19005, 18540}, {16005, 16765},
                                                {16006, 16766}, {16007, 16767}, {16008, 16764}};
    HWND queueMenu = WinLoadMenu(HWND_OBJECT, NULLHANDLE, MENU_QUEUE_MANAGER);
    HWND connMenu = WinLoadMenu(HWND_OBJECT, NULLHANDLE, MENU_CONNECTIONS_MANAGER);
    std::vector<MenuKey> keys;
    for (HWND m : {CtrlPanel.menu, CtrlPanel.groupMenu, CtrlPanel.groupListMenu, CtrlPanel.bookMenu,
                   CtrlPanel.serversMenu, queueMenu, connMenu}) {
        std::vector<MenuKey> more = MenuKeys(m);
        keys.insert(keys.end(), more.begin(), more.end());
    }
    WinDestroyWindow(queueMenu);
    WinDestroyWindow(connMenu);
    ASSERT_GT(keys.size(), 45u);

    ASSERT_EQ(StartProgramHelp(hab_), 1u);
    WinSendMsg(CtrlPanel.client, WM_COMMAND, MPFROMSHORT(IDM_HELP_KEYS), MPFROM2SHORT(CMDSRC_MENU, 0));
    Pump();
    const std::string help = ShownHelpText();
    EndProgramHelp();

    WinSetFocus(HWND_DESKTOP, CtrlPanel.subsTree ? CtrlPanel.subsTree : CtrlPanel.client);
    for (const MenuKey &k : keys) {
        if (IsServerMenuItem(k))
            continue;
        EXPECT_TRUE(HelpNamesKey(help, k)) << "Keys help does not name " << k.key << " " << k.caption;
        if (k.key == "Alt+F4")
            continue;  // the frame's own key: closes the window
        USHORT fs = 0, ch = 0, vk = 0;
        ASSERT_TRUE(KeyOfText(k.key, &fs, &ch, &vk)) << k.key;
        const USHORT want = standsFor.count(k.id) ? standsFor.at(k.id) : k.id;
        const USHORT got = AcceleratorCommand(CtrlPanel.frame, CtrlPanel.client, fs, ch, vk);
        EXPECT_EQ(got, want) << k.key << " (" << k.caption << ")";
        if (got != want)
            continue;
        CommandWatch watch(CtrlPanel.client);
        WinInjectKey(fs, 0, ch, vk);
        Pump();
        EXPECT_EQ(watch.commands, std::vector<USHORT>{want}) << k.key << " pressed";
    }
}

TEST_F(PanelTest, GoingOnlineAndOfflineReachesTheCommandsFromMenuKeysAndToolbar)
{
    // The menus: the items of the servers (server 2 online, server 0 offline).
    ASSERT_EQ(ServerOnline[0], 1u);
    ASSERT_EQ(ServerOnline[2], 0u);
    WinPostMsg(CtrlPanel.client, WM_COMMAND, MPFROMSHORT(18543), MPFROM2SHORT(CMDSRC_MENU, 0));
    WinPostMsg(CtrlPanel.client, WM_COMMAND, MPFROMSHORT(18561), MPFROM2SHORT(CMDSRC_MENU, 0));
    Pump();
    WaitWorkers();
    EXPECT_EQ(ServerOnline[2], 1u);
    EXPECT_EQ(ServerOnline[0], 0u);
    // The toolbar's Online and Offline buttons take every server online, then offline.
    HWND tb = CtrlPanel.toolbar;
    LONG count = LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMCOUNT, 0, 0));
    std::vector<std::string> actions;
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(tb, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        MENUITEM mi{};
        if (!WinSendMsg(tb, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi) || (mi.afStyle & TBMIS_SPACER))
            continue;
        const TBMItem *item = reinterpret_cast<const TBMItem *>(mi.hItem);
        if (!item || !item->action)
            continue;
        const bool online = std::strcmp(item->action, "Cmd: GoOnline") == 0;
        if (!online && std::strcmp(item->action, "Cmd: GoOffline") != 0)
            continue;
        actions.push_back(item->action);
        WinSendMsg(tb, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
        Pump();
        WaitWorkers();
        EXPECT_EQ(ServerOnline[0], online ? 1u : 0u) << item->action;
        EXPECT_EQ(ServerOnline[2], online ? 1u : 0u) << item->action;
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"Cmd: GoOnline", "Cmd: GoOffline"}));
}

TEST_F(PanelTest, HelpMenuOffersTheMakerItemsOnlyWhileTheirSettingsAreSet)
{
    Watchdog dog(30, "the Help menu");
    HelpMenuWatch help(CtrlPanel.client);
    for (const SupportMenuCase &c : kSupportMenuCases) {
        ASSERT_TRUE(WriteSupportSettings(c.address, c.page));
        // Alt+H opens the Help pull-down of the menu bar, as the user does.
        const int before = help.opened;
        WinSetFocus(HWND_DESKTOP, CtrlPanel.client);
        InjectKey(0, 'h', KC_ALT);
        ASSERT_TRUE(PumpUntil([&] { return help.opened > before; })) << c.address << " " << c.page;
        EXPECT_EQ(help.mail, c.mail) << c.address;
        EXPECT_EQ(help.web, c.web) << c.page;
        Pump();
    }
}

}  // namespace
}  // namespace cp

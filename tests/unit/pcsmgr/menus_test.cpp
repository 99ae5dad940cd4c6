/* The server menus: their texts and ids, the registry of menus, and their refill when a server
 * goes offline. */
#include "viewtest.h"

namespace {
struct Item {
    std::string text;
    int id;
    bool operator==(const Item &o) const { return text == o.text && id == o.id; }
};
std::ostream &operator<<(std::ostream &os, const Item &i) { return os << "{" << i.text << ", " << i.id << "}"; }

std::vector<Item> Items(HWND menu)
{
    std::vector<Item> out;
    LONG count = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        SHORT id = (SHORT)SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMLONG(pos), 0));
        char text[200] = "";
        WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), MPFROMP(text));
        out.push_back({text, id});
    }
    return out;
}
HWND Sub(HWND menu, ULONG id)
{
    MENUITEM item{};
    WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&item));
    return item.hwndSubMenu;
}
}  // namespace

class MenuTest : public ViewTest {
public:
    /* A window menu with Go Online, Go Offline and the four New Connection submenus, as in its
     * template. */
    HWND MakeMenu()
    {
        HWND menu = CtlMenuCreatePopup(client_, 900);
        HWND online = CtlMenuInsertSubmenu(menu, 19006, "Go ~Online");
        CtlMenuInsertItem(online, 18539, "~All Servers");
        CtlMenuInsertSeparator(online);
        HWND offline = CtlMenuInsertSubmenu(menu, 19005, "Go O~ffline");
        CtlMenuInsertItem(offline, 18540, "~All Servers");
        CtlMenuInsertSeparator(offline);
        for (ULONG id : {16005, 16006, 16007, 16008})
            CtlMenuInsertSubmenu(menu, id, "connection");
        return menu;
    }
    void SetUp() override
    {
        ViewTest::SetUp();
        std::memset(Servers, 0, sizeof Servers);
        for (LONG s : {0, 2, 14})
            Servers[s].flags = SERVER_DEFINED;
        std::strcpy(Servers[0].name, "First");
        std::strcpy(Servers[2].name, "Third");
        ServerOnline[0] = 1;
        ServerOnline[2] = 0;
        ServerOnline[14] = 0;
        CurrentServer = 2;
    }
};

TEST_F(MenuTest, GoOnlineAndOfflineListTheDefinedServersWithTheirStates)
{
    /* The control panel's Servers pane follows the states like the menus. */
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    EXPECT_EQ(RealControlPanel::ServerShownOnline(0), 1);
    HWND menu = MakeMenu();
    ASSERT_EQ(RegisterServerMenu(menu), 1u);
    std::vector<Item> online = {{"~All Servers", 18539}, {"", Items(Sub(menu, 19006))[1].id},
                                {"~1. First \tOnline", 18541}, {"~2. Third \tOffline", 18543},
                                {"~3. Mail Server \tOffline", 18555}};
    EXPECT_EQ(Items(Sub(menu, 19006)), online);
    auto offline = Items(Sub(menu, 19005));
    ASSERT_EQ(offline.size(), 5u);
    EXPECT_EQ(offline[2], (Item{"~1. First \tOnline", 18561}));
    EXPECT_EQ(offline[4], (Item{"~3. Mail Server \tOffline", 18575}));
    /* New connections: news servers in each, the mail server last in Post only. */
    EXPECT_EQ(Items(Sub(menu, 16005)), (std::vector<Item>{{"~1. First", 18581}, {"~2. Third", 18583}}));
    EXPECT_EQ(Items(Sub(menu, 16008)), (std::vector<Item>{{"~1. First", 18641}, {"~2. Third", 18643}}));
    EXPECT_EQ(Items(Sub(menu, 16007)),
              (std::vector<Item>{{"~1. First", 18621}, {"~2. Third", 18623}, {"~3. Mail Server", 18635}}));
    /* The current server's item is each New Connection submenu's default. */
    EXPECT_EQ(LONGFROMMR(WinSendMsg(Sub(menu, 16006), MM_QUERYDEFAULTITEMID, 0, 0)), 18603);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(Sub(menu, 19006), MM_QUERYDEFAULTITEMID, 0, 0)), 18539);

    /* A server that goes offline by a failure reads Offline in every registered menu. */
    HWND second = MakeMenu();
    ASSERT_EQ(RegisterServerMenu(second), 1u);
    EXPECT_EQ(SetServerOffline(0), 1u);
    ClearServerErrorLatch();
    for (HWND m : {menu, second})
        EXPECT_EQ(Items(Sub(m, 19006))[2], (Item{"~1. First \tOffline", 18541}));
    EXPECT_EQ(RealControlPanel::ServerShownOnline(0), 0);
    /* Unregistered, a menu is left as it is. */
    UnregisterServerMenu(second);
    ServerOnline[0] = 1;
    RefreshServerMenus();
    EXPECT_EQ(Items(Sub(menu, 19006))[2], (Item{"~1. First \tOnline", 18541}));
    EXPECT_EQ(Items(Sub(second, 19006))[2], (Item{"~1. First \tOffline", 18541}));
}

TEST_F(MenuTest, TheRegistryHoldsTwoHundredFiftyFiveMenus)
{
    HWND menu = MakeMenu();
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(RegisterServerMenu(menu), 1u) << i;
    HWND last = MakeMenu();
    EXPECT_EQ(RegisterServerMenu(last), 0u);
    EXPECT_EQ(Items(Sub(last, 19006)).size(), 2u); /* as in its template */
    UnregisterServerMenu(menu);
    EXPECT_EQ(RegisterServerMenu(last), 1u);
}

TEST_F(MenuTest, TransferPostAndTheServerSelectMenuListTheNewsServers)
{
    CreateServerWindows(); /* the trees of server 2, the popup menus refilled */
    HWND queue = State()->queueMenu;
    ASSERT_NE(queue, 0u);
    EXPECT_EQ(Items(Sub(queue, IDM_TRANSFER_POST)),
              (std::vector<Item>{{"~1. First", 16025}, {"~2. Third", 16027}}));
    /* The popup menus' own items, from the resources. */
    auto top = Items(queue);
    ASSERT_EQ(top.size(), 9u);
    EXPECT_EQ(top[0], (Item{"~Move", IDM_MOVE}));
    EXPECT_EQ(top[4], (Item{"~Execute now\tE", IDM_EXECUTE_NOW}));
    EXPECT_EQ(top[8], (Item{"Kill ~All Tasks\tCtrl+K", IDM_KILL_ALL_TASKS}));
    EXPECT_EQ(Items(Sub(queue, IDM_MOVE))[4], (Item{"Move to ~bottom\tCtrl+Alt+Minus", IDM_MOVE_BOTTOM}));
    auto conn = Items(State()->connMenu);
    ASSERT_EQ(conn.size(), 6u);
    EXPECT_EQ(conn[3], (Item{"New ~miscellaneous connection\tAlt+M", IDM_NEW_MISC_CONN}));
    EXPECT_EQ(conn[5], (Item{"Terminate Connection", IDM_TERMINATE_CONN}));

    HWND select = CtlMenuCreatePopup(client_, 27000);
    CtlMenuInsertItem(select, 27099, "stale");
    FillServerSelectMenu(select);
    EXPECT_EQ(Items(select),
              (std::vector<Item>{{"~1. First", 27002}, {"~2. Third", 27004}, {"~3. Mail Server", 27016}}));
}

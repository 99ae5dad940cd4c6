// Menus and columns: the Stop and Execute now items of queued rows, the body-dependent items,
// the composer heading of the sent group, the sort mark and the kept mark of a row, and the Help
// pull-down's maker items, which follow their settings.
#include "groupwindow.h"

#include "hdl/ctlhelp.h"
#include "support/ctlinput.h"
#include "support/helpmenu.h"
#include "support/helpshown.h"
#include "support/menukeys.h"

#include <map>
#include <thread>
#include <set>
#include "treeview/treerowdata.h"

using namespace gw;

namespace {

class Menus : public GroupWindowTest {
  protected:
    /* The small group's window sorted by its settings' order alone, every direction unused. */
    HWND OpenSortedBy(const UCHAR (&order)[SORT_KEY_SLOTS])
    {
        MakeSmallGroup(key_);
        HWND client = Open(key_, 6);
        if (ArticleWndData *w = client ? Rec(client) : nullptr) {
            w->tree.sortKeys.count = 0;
            w->settings.sortUseDefaults = 0;
            std::memcpy(w->settings.sortOrder, order, sizeof order);
            std::memset(w->settings.sortDirection, SORT_UNUSED, sizeof w->settings.sortDirection);
        }
        return client;
    }
    static HWND ArticleSubmenu(HWND client)
    {
        MENUITEM mi{};
        HWND bar = WinWindowFromID(Rec(client)->hwndFrame, FID_MENU);
        WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(18036, TRUE), MPFROMP(&mi));
        return mi.hwndSubMenu;
    }
};

// Every key a menu of the group window shows (the menu bar, the header list's and the viewer's
// pop-up menus, with the items added for a queued row) gives that item's command, pressed as the
// desktop delivers it to the header list, and Help -> Keys names it with the menu's words. The
// keys of the header list and the viewer themselves are left to them by the accelerator table;
// Enter and Ctrl+Enter reach their commands through the window's keys.
TEST_F(Menus, EveryKeyAMenuShowsGivesItsCommandAndKeysHelpNamesIt)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    Select(client, 3);
    WinSendMsg(client, WM_ARTICLEQUEUED, MPFROMLONG(3), nullptr);
    UpdateArticleMenus(client);
    const std::map<USHORT, USHORT> standsFor = {{19006, 18539}, {19005, 18540}, {16005, 16765},
                                                {16006, 16766}, {16007, 16767}, {16008, 16764}};
    const std::map<std::string, LONG> windowKeys = {{"Enter", 18000}, {"Ctrl+Enter", 18088}, {"Up", -1},
                                                    {"Down", -1},     {"Plus", -1},           {"Minus", -1},
                                                    {"Ctrl+*", -1},   {"Ctrl-Minus", -1},     {"Ctrl+/", -1},
                                                    {"Ctrl+Ins", -1}};
    std::vector<MenuKey> keys;
    for (HWND m : {WinWindowFromID(w->hwndFrame, FID_MENU), w->hwndTreeMenu, w->hwndViewerMenu}) {
        std::vector<MenuKey> more = MenuKeys(m);
        keys.insert(keys.end(), more.begin(), more.end());
    }
    ASSERT_GT(keys.size(), 100u);
    std::set<std::string> keyTexts;
    for (const MenuKey &k : keys)
        keyTexts.insert(k.key);
    EXPECT_TRUE(keyTexts.count("Ctrl+K") && keyTexts.count("N")) << "the queued row's items are there";

    ASSERT_EQ(StartProgramHelp(hab_), 1u);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_HELP_KEYS), MPFROM2SHORT(CMDSRC_MENU, 0));
    Pump();
    const std::string help = ShownHelpText();
    EndProgramHelp();

    WinSetFocus(HWND_DESKTOP, w->hwndTree);
    for (const MenuKey &k : keys) {
        if (IsServerMenuItem(k))
            continue;
        EXPECT_TRUE(HelpNamesKey(help, k)) << "Keys help does not name " << k.key << " " << k.caption;
        USHORT fs = 0, ch = 0, vk = 0;
        ASSERT_TRUE(KeyOfText(k.key, &fs, &ch, &vk)) << k.key;
        const USHORT got = AcceleratorCommand(w->hwndFrame, w->hwndTree, fs, ch, vk);
        auto own = windowKeys.find(k.key);
        LONG want = standsFor.count(k.id) ? standsFor.at(k.id) : k.id;
        if (own != windowKeys.end()) {
            EXPECT_EQ(got, 0) << k.key << " is the header list's or the viewer's own key";
            want = own->second;
            if (want < 0)
                continue;
        } else {
            EXPECT_EQ(got, want) << k.key << " (" << k.caption << ")";
            if (got != want)
                continue;
        }
        CommandWatch watch(client);
        WinInjectKey(fs, 0, ch, vk);
        Pump();
        EXPECT_EQ(watch.commands, std::vector<USHORT>{(USHORT)want}) << k.key << " pressed";
    }
}

TEST_F(Menus, QueuedRowsGetStopAndExecuteNowOnce)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    const ArticleIconSet *icons = ArticleIcons();
    ASSERT_NE(icons->queued[0], 0u) << "the queued picture is loaded";
    Select(client, 3);
    WinSendMsg(client, WM_ARTICLEQUEUED, MPFROMLONG(3), nullptr);
    UpdateArticleMenus(client);
    UpdateArticleMenus(client);
    EXPECT_TRUE(MenuHasItem(w->hwndTreeMenu, 18021));
    EXPECT_TRUE(MenuHasItem(w->hwndTreeMenu, 18096));
    EXPECT_TRUE(MenuHasItem(ArticleSubmenu(client), 18096));
    EXPECT_FALSE(MenuHasItem(ArticleSubmenu(client), 18021));
    LONG count = LONGFROMMR(WinSendMsg(w->hwndTreeMenu, MM_QUERYITEMCOUNT, nullptr, nullptr));
    UpdateArticleMenus(client);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w->hwndTreeMenu, MM_QUERYITEMCOUNT, nullptr, nullptr)), count);
    // Being fetched: Stop only.
    WinSendMsg(client, WM_RETRIEVALSTARTED, MPFROMLONG(3), nullptr);
    UpdateArticleMenus(client);
    EXPECT_TRUE(MenuHasItem(w->hwndTreeMenu, 18021));
    EXPECT_FALSE(MenuHasItem(w->hwndTreeMenu, 18096));
    // Nothing queued or running: both gone.
    WinSendMsg(client, WM_RETRIEVALDONE, MPFROMLONG(3), nullptr);
    UpdateArticleMenus(client);
    EXPECT_FALSE(MenuHasItem(w->hwndTreeMenu, 18021));
    EXPECT_FALSE(MenuHasItem(w->hwndTreeMenu, 18096));
}

TEST_F(Menus, SaveAndCopyNeedAStoredBody)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    HWND bar = WinWindowFromID(Rec(client)->hwndFrame, FID_MENU);
    auto enabled = [&](ULONG id) {
        return !(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED))) &
                 MIA_DISABLED);
    };
    Select(client, 1);
    UpdateBodyMenuItems(client);
    EXPECT_TRUE(enabled(18012));
    Select(client, 3);
    UpdateBodyMenuItems(client);
    EXPECT_FALSE(enabled(18012));
    EXPECT_FALSE(enabled(109));
    // Without a search host "Explore Thread" is greyed.
    EXPECT_TRUE(SHORT1FROMMR(WinSendMsg(Rec(client)->hwndViewerMenu, MM_QUERYITEMATTR, MPFROM2SHORT(16771, TRUE),
                                        MPFROMSHORT(MIA_DISABLED))) &
                MIA_DISABLED);
}

TEST_F(Menus, TheSentGroupIsHeadedToAndAServerGroupKeepsComposer)
{
    const std::string sent = std::string(1, (char)255) + "Sent Messages";
    MakeGroup(sent, {{1, "To a friend", "s", ""}});
    MakeSmallGroup(key_);
    HWND server = Open(key_, 6);
    HWND local = Open(sent, 1);
    ASSERT_TRUE(server && local);
    EXPECT_STREQ(Tree(local)->columns[4].title, "To");
    Rec(server)->settings.options |= GOF_COMPOSER_SHOWS_TO;
    SetArticleComposerHeading(server, Rec(server)->hwndTree);
    EXPECT_STREQ(Tree(server)->columns[4].title, "Composer");
}

TEST_F(Menus, TheSortMarkFollowsTheFirstKeyInUse)
{
    // All of the first seven keys unused: the eighth is marked.
    const UCHAR order[SORT_KEY_SLOTS] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 0};
    HWND client = OpenSortedBy(order);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    TreeInfo *t = Tree(client);
    w->settings.sortDirection[7] = SORT_DESCENDING;
    ShowSortMark(client);
    EXPECT_TRUE(t->columns[3].flags & TCF_SORTDOWN);
    w->settings.sortDirection[5] = SORT_ASCENDING;
    ShowSortMark(client);
    EXPECT_TRUE(t->columns[5].flags & TCF_SORTUP);
    EXPECT_FALSE(t->columns[3].flags & (TCF_SORTUP | TCF_SORTDOWN));
    // A damaged key id in the settings is passed over, not used as an index.
    w->settings.sortOrder[0] = 200;
    ShowSortMark(client);
}

/* An article job shows the sort mark while the window's thread sets the tree's columns again (the
 * field bar fits them): the mark is set on whole columns and the count read under the tree's lock. */
TEST_F(Menus, TheSortMarkFromAJobWhileTheColumnsAreSetAgainLandsOnItsColumn)
{
    const UCHAR order[SORT_KEY_SLOTS] = {SORT_KEY_DATE, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    HWND client = OpenSortedBy(order);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    TreeInfo *t = Tree(client);
    w->settings.sortDirection[SORT_KEY_DATE] = SORT_ASCENDING;
    TreeColumn cols[ARTICLE_TREE_COLUMNS];
    LockTreeRead(t);
    std::memcpy(cols, t->columns, sizeof cols);
    UnlockTreeRead(t);
    TreeColumnSet set{cols, ARTICLE_TREE_COLUMNS};
    std::thread job([&] {
        for (int i = 0; i < 200; ++i)
            ShowSortMark(client);
    });
    for (int i = 0; i < 200; ++i)
        SetTreeColumns(w->hwndTree, &set);
    job.join();
    ShowSortMark(client);
    EXPECT_TRUE(t->columns[5].flags & TCF_SORTUP);
}

TEST_F(Menus, ToggleLockKeepsAndReleasesTheArticle)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18091), nullptr);
    EXPECT_TRUE(Row(client, 2)->user2 & ROWF_KEPT);
    const ArticleRowData *d = (const ArticleRowData *)Row(client, 2)->data;
    EXPECT_EQ(TreeRowGetHandle(d->flags + 2 * TREE_BITMAP_PAIR_SIZE), ArticleIcons()->kept[0]);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18091), nullptr);
    EXPECT_FALSE(Row(client, 2)->user2 & ROWF_KEPT);
    GroupInfo info;
    GroupHeaderData *g = LockPumping(key_);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(FindHeaderByNumber(g, 2)->flags & HF_KEPT);
    UnlockHeaderData(g, __LINE__, __FILE__);
    (void)info;
}

TEST_F(Menus, HelpMenuOffersTheMakerItemsOnlyWhileTheirSettingsAreSet)
{
    Watchdog dog(60, "the group window's Help menu");
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    HelpMenuWatch help(client);
    for (const SupportMenuCase &c : kSupportMenuCases) {
        ASSERT_TRUE(WriteSupportSettings(c.address, c.page));
        // Alt+H shows the headers here, so the user enters the menu bar with F10 and picks Help by
        // its letter, typed at once: the letter goes to the menu bar F10 entered, not to the
        // window's own "h".
        const int before = help.opened;
        WinSetFocus(HWND_DESKTOP, Rec(client)->hwndTree);
        InjectKey(VK_F10);
        InjectKey(0, 'h');
        ASSERT_TRUE(PumpUntil([&] { return help.opened > before; })) << c.address << " " << c.page;
        EXPECT_EQ(help.mail, c.mail) << c.address;
        EXPECT_EQ(help.web, c.web) << c.page;
        Pump();
    }
}

} // namespace

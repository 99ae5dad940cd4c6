// The control panel's tests: a fresh data directory with the settings' defaults, two configured
// news servers (slots 0 and 2, the first online) and the mail server, the classes the window
// needs, and the real control panel made by CreateGroupWindow at a fixed place and size.
#ifndef TESTS_UNIT_CTRLPAN_CPWINDOW_H
#define TESTS_UNIT_CTRLPAN_CPWINDOW_H

#include <gtest/gtest.h>
#include <pm/win.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/statpanel.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "dblock/groupindex.h"
#include "dblock/grouplist.h"
#include "dblock/headers.h"
#include "dblock/subs.h"
#include "dblock/lockdata.h"
#include "dynalloc/dynalloc.h"
#include "testpool.h"
#include "fieldbar/fieldbar.h"
#include "hdl/hdl.h"
#include "nntp/tcpip.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "support/ctrlpan_cpc_fakes.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "support/winfixture.h"
#include "tabctl/tabctl.h"
#include "treeview/treeview.h"

namespace cp {

class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureCtrlpanPool();
        dir_ = std::make_unique<ScopedTempDir>();
        /* A first start in an empty directory: the defaults, and the settings ready to save. */
        RestoreProgramSettings();
        std::memset(&WinSettings, 0, sizeof WinSettings);
        std::strcpy(Globals.articlesDir, "ARTICLES");
        std::strcpy(Globals.headersDir, "HEADERS");
        std::strcpy(Globals.postQueueDir, "POSTQ");
        std::strcpy(Globals.decodeDir, "DECODED");
        CreateStoreDirectories();
        Globals.firstRun = 0;
        Globals.serversPaneWidth = 160;
        std::memset(Globals.confirmations, 0, sizeof Globals.confirmations);
        std::memset(Servers, 0, sizeof Servers);
        DefineServer(0, "News One");
        DefineServer(2, "News Three");
        std::strcpy(Servers[MAIL_SERVER_SLOT].name, "Mail Server");
        std::memset(ServerOnline, 0, sizeof ServerOnline);
        ServerOnline[0] = 1;
        CurrentServer = 0;
        /* A placement inside the default desktop: the pictures have one size. */
        WinSettings.panelPlacement = {0, 520, 760, 120, 100, {}};
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_NE(hmq_, 0u);
        WinScriptReset();
        InitDBLock();
        InitializeTreeView(hab_);
        InitFieldBar(hab_);
        InitControls(hab_);
        InitTabControl(hab_);
        InitTCPIP();
        InitPcsMgr();
        ResetCpcFakes();
        BeforeCreate();
        ASSERT_NE(CreateGroupWindow(hab_), 0u);
        ASSERT_NE(CtrlPanel.client, 0u);
        Pump();
    }
    void TearDown() override
    {
        /* The group data workers the window asked for send to its windows: let them end first. */
        EXPECT_TRUE(PumpUntil([] { return GroupDataWorkersRunning() == 0; }, 60));
        if (CtrlPanel.frame)
            WinDestroyWindow(CtrlPanel.frame);
        ProcessMgrDestroy();
        ResetControlPanel();
        hdlSetFrame(0);
        DeInitControls();
        DeInitTreeView();
        DeInitDBLock();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        dir_.reset();
    }
    /* Settings a test wants before the window is made. */
    virtual void BeforeCreate() {}

    static void DefineServer(LONG slot, const char *name)
    {
        Servers[slot].flags = SERVER_DEFINED;
        std::strcpy(Servers[slot].name, name);
        std::strcpy(Servers[slot].host, "news.example.org");
    }
    void Pump()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    bool PumpUntil(const std::function<bool()> &pred, double seconds = 10.0)
    {
        return WaitUntil(
            [&] {
                Pump();
                return pred();
            },
            seconds);
    }
    static TreeInfo *Info(HWND tree) { return tree ? (TreeInfo *)WinQueryWindowPtr(tree, 0) : nullptr; }
    /* The shown rows of a tree: their first user values. */
    static std::vector<LONG> RowValues(HWND tree)
    {
        std::vector<LONG> out;
        if (TreeInfo *info = Info(tree))
            for (TreeItem *row = info->head; row; row = row->next)
                if (row->state == 1)
                    out.push_back((LONG)row->user1);
        return out;
    }
    static TreeItem *RowOf(HWND tree, LONG value)
    {
        if (TreeInfo *info = Info(tree))
            for (TreeItem *row = info->head; row; row = row->next)
                if (row->state == 1 && row->user1 == value)
                    return row;
        return nullptr;
    }
    /* The first subscribed group's row of the Subscriptions tree (first user value 2 or more). */
    static TreeItem *FirstGroupRow(HWND tree)
    {
        if (TreeInfo *info = Info(tree))
            for (TreeItem *row = info->head; row; row = row->next)
                if (row->state == 1 && row->user1 >= 2 && row->user1 != SUBS_ROW_SPECIAL)
                    return row;
        return nullptr;
    }
    static std::string ServerRowText(TreeItem *row) { return row && row->data ? (const char *)row->data : ""; }
    /* Every group data worker asked for so far has ended (the trees are filled). */
    void WaitWorkers() { EXPECT_TRUE(PumpUntil([] { return GroupDataWorkersRunning() == 0; }, 60)); }
    /* A command as the menus send it; the views it shows are filled when it returns. */
    void Command(USHORT id)
    {
        WinSendMsg(CtrlPanel.client, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
        Pump();
        WaitWorkers();
    }
    /* What the views show: the servers' group list, a book and four subscriptions with counts
     * ("\x01alt.test" the first group row), through the real store and subscribing. */
    void SeedStore()
    {
        WaitWorkers();
        GroupList *list = nullptr;
        ASSERT_TRUE(LockGroupsData(&list, nullptr));
        struct Listed {
            const char *name;
            ULONG carried, fresh;
        };
        for (Listed g : {Listed{"alt.test", 0x5, 0}, Listed{"comp.lang.c", 0x5, 0x1}, Listed{"comp.os.linux.misc", 0x1, 0},
                         Listed{"comp.os.os2.apps", 0x1, 0x1}, Listed{"news.announce.newgroups", 0x5, 0},
                         Listed{"rec.outdoors.hiking", 0x4, 0x4}})
            ASSERT_NE(AddGroupListEntry(list, g.name, g.fresh, g.carried), nullptr);
        UnlockGroupsData(list);
        SubsTree *tree = nullptr;
        ASSERT_TRUE(LockSubsData(&tree, nullptr));
        ASSERT_NE(AddSubsNode(tree, FindBook(tree, ROOT_BOOK_ID), "Reading", 3, NODE_BOOK), nullptr);
        UnlockSubsData(tree);
        struct Subscribed {
            const char *name;
            LONG server;
            UCHAR book;
            LONG unread;
            ULONG total;
        };
        for (Subscribed g : {Subscribed{"alt.test", 0, ROOT_BOOK_ID, 0, 0}, Subscribed{"comp.os.linux.misc", 0, ROOT_BOOK_ID, 97, 840},
                             Subscribed{"rec.outdoors.hiking", 2, ROOT_BOOK_ID, 0, 56}, Subscribed{"comp.lang.c", 2, 3, 5, 42}}) {
            char name[256];
            std::strcpy(name, g.name);
            ASSERT_EQ(SubscribeGroup(name, g.book, "", g.server, SUBSCRIBE_NONE), 1u) << g.name;
            WaitWorkers();
            /* Counts without headers: only for groups that no test opens. */
            if (!g.total)
                continue;
            GroupHeaderData *d = nullptr;
            HMTX busy = 0;
            std::string key = std::string(1, '\x01') + g.name;
            ASSERT_TRUE(LockHeaderData(&d, 1, key.c_str(), &busy, __LINE__, __FILE__));
            d->info.unreadCount = g.unread;
            d->info.headerCount = g.total;
            UnlockHeaderData(d, __LINE__, __FILE__);
        }
        /* The book open, and the rows take the counts. */
        ASSERT_TRUE(LockSubsData(&tree, nullptr));
        FindBook(tree, 3)->expanded = 2;
        UnlockSubsData(tree);
        ThreadProcessGroupData(nullptr, nullptr, 0, 0x50);
        WaitWorkers();
        /* A rebuild keeps the rows' own open state: open the book's row as the user does. */
        if (TreeInfo *info = Info(CtrlPanel.subsTree))
            for (TreeItem *row = info->head; row; row = row->next)
                if (row->state == 1 && row->user1 == 0 && row->user2 == 3 && !(row->flags & TIF_EXPANDED))
                    ExpandTreeItem(CtrlPanel.subsTree, info, row, 0);
        Pump();
    }
    /* Makes a server current the way the user does: its row in the Servers pane. */
    void ChooseServer(LONG slot)
    {
        TreeItem *row = RowOf(CtrlPanel.servers, slot);
        ASSERT_NE(row, nullptr);
        SelectOnlyTreeItem(CtrlPanel.servers, row, (LONG)QueryTreeItemRow(CtrlPanel.servers, row));
        SetTreeCursor(CtrlPanel.servers, row, (LONG)QueryTreeItemRow(CtrlPanel.servers, row));
        WinSendMsg(CtrlPanel.client, CTN_SELECT, MPFROMLONG(0), MPFROMLONG(CtrlPanel.servers));
        Pump();
    }
    RECTL ClientRect()
    {
        RECTL r;
        WinQueryWindowRect(CtrlPanel.client, &r);
        return r;
    }
    static SWP PosOf(HWND hwnd)
    {
        SWP swp{};
        WinQueryWindowPos(hwnd, &swp);
        return swp;
    }

    std::unique_ptr<ScopedTempDir> dir_;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

}  // namespace cp

#endif

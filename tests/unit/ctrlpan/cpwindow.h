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
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dynalloc/dynalloc.h"
#include "fieldbar/fieldbar.h"
#include "hdl/hdl.h"
#include "nntp/tcpip.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "support/ctrlpan_cpa_fakes.h"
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
        static bool pool = false;
        if (!pool) {
            InitDynAlloc();
            pool = true;
        }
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
        ResetCpaFakes();
        BeforeCreate();
        ASSERT_NE(CreateGroupWindow(hab_), 0u);
        ASSERT_NE(CtrlPanel.client, 0u);
        Pump();
    }
    void TearDown() override
    {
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
    static std::string ServerRowText(TreeItem *row) { return row && row->data ? (const char *)row->data : ""; }
    /* A command as the menus send it. */
    void Command(USHORT id)
    {
        WinSendMsg(CtrlPanel.client, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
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

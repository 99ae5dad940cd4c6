/* Fixture of the task manager's windows: a frame standing in for the control panel (its client
 * is the trees' parent and owner), the tree control, and helpers that read the trees' rows. */
#ifndef TESTS_UNIT_PCSMGR_VIEWTEST_H
#define TESTS_UNIT_PCSMGR_VIEWTEST_H

#include "pcsmgrtest.h"

#include "artwnd/artwnd.h"
#include "fieldbar/fieldbar.h"
#include "hdl/ctlhelp.h"
#include "hdl/hdl.h"
#include "treeview/treeview.h"

#include "../../../dll/pcsmgr/pcsmgrint.h"

struct ShownRow {
    std::string description, status;
    int level;
    USHORT flags;
    bool operator==(const ShownRow &o) const { return description == o.description && status == o.status; }
};

class ViewTest : public PcsTest {
public:
    void SetUp() override
    {
        PcsTest::SetUp();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_NE(hmq_, 0u);
        InitializeTreeView(hab_);
        InitFieldBar(hab_);
        InitArticleWnd(hab_); /* the status pictures of the Active column */
        WinRegisterClass(hab_, "PanelStandIn", WinDefWindowProc, CS_SIZEREDRAW, 4);
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "PanelStandIn", "Queue", 0, 0, 1, &client_);
        ASSERT_NE(frame_, 0u);
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, 640, 420, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        hdlSetFrame(frame_);
        hdlSetClient(client_);
        std::strcpy(Servers[0].name, "News One");
        std::strcpy(Servers[3].name, "News Four");
        /* Made again, now with the control panel's windows there. */
        ProcessMgrDestroy();
        InitPcsMgr();
        ProcessMgrCreate();
    }
    void TearDown() override
    {
        EndConnections();
        ProcessMgrDestroy();
        hdlSetClient(0);
        hdlSetFrame(0);
        if (frame_)
            WinDestroyWindow(frame_);
        DeInitArtWnd();
        DeInitTreeView();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        PcsTest::TearDown();
    }
    static TreeInfo *Info(HWND tree) { return (TreeInfo *)WinQueryWindowPtr(tree, 0); }
    /* The rows of a server's Queue Manager as shown (display chain). */
    static std::vector<ShownRow> QueueRows(LONG server)
    {
        std::vector<ShownRow> out;
        for (TreeItem *p = Info(QueueTree(server))->head; p; p = p->next)
            if (p->state == 1) {
                auto *d = reinterpret_cast<const QueueRowData *>(p->data);
                out.push_back({d->description, d->status, p->level, p->flags});
            }
        return out;
    }
    static std::vector<std::string> Descriptions(LONG server)
    {
        std::vector<std::string> out;
        for (auto &r : QueueRows(server))
            out.push_back(r.description);
        return out;
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0, client_ = 0;
};

#endif

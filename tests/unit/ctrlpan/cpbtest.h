/* Fixture of the subscription, tree and group data tests: a fresh store in a temporary working
 * directory, the real task manager with news servers 0 and 1 defined and offline, a frame
 * standing in for the control panel (its client owns the views and has the status line, child 3),
 * and helpers that run the group data worker to its end while this thread's messages flow. */
#ifndef TESTS_UNIT_CTRLPAN_CPBTEST_H
#define TESTS_UNIT_CTRLPAN_CPBTEST_H

#include <gtest/gtest.h>

#include <pm/kernel.h>
#include <pm/win.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "controls/statpanel.h"
#include "artwnd/artjob.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "dblock/groupindex.h"
#include "dblock/grouplist.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dblock/storefiles.h"
#include "dblock/subs.h"
#include "dynalloc/dynalloc.h"
#include "testpool.h"
#include "fieldbar/fieldbar.h"
#include "hdl/hdl.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "support/wait.h"
#include "treeview/treeview.h"

inline std::vector<std::string> &CpbBoxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}
inline ULONG &CpbBoxAnswer()
{
    static ULONG answer = MBID_OK;
    return answer;
}
inline ULONG CpbRecordBox(PCSZ text, PCSZ title, ULONG)
{
    CpbBoxes().push_back(std::string(title ? title : "") + ": " + (text ? text : ""));
    return CpbBoxAnswer();
}

class CpbTest : public ::testing::Test {
  public:
    void SetUp() override
    {
        EnsureCtrlpanPool();
        char tmpl[] = "/tmp/quillet-cpb-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        BuildDefaultGlobalSettings(&Globals);
        std::strcpy(Globals.articlesDir, "ARTICLES");
        std::strcpy(Globals.headersDir, "HEADERS");
        std::strcpy(Globals.postQueueDir, "POSTQ");
        std::strcpy(Globals.decodeDir, "DECODED");
        CreateStoreDirectories();
        CpbBoxes().clear();
        CpbBoxAnswer() = MBID_OK;
        SetBoxHook(CpbRecordBox);
        ResetControlPanel();
        InitDBLock();
        std::memset(Servers, 0, sizeof Servers);
        for (LONG s : {0, 1, MAIL_SERVER_SLOT})
            Servers[s].flags = SERVER_DEFINED;
        std::strcpy(Servers[0].name, "News One");
        std::strcpy(Servers[1].name, "News Two");
        std::memset(ServerOnline, 0, sizeof ServerOnline);
        CurrentServer = 0;
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_NE(hmq_, 0u);
        InitializeTreeView(hab_);
        InitFieldBar(hab_);
        InitControls(hab_);
        WinRegisterClass(hab_, "PanelStandIn", WinDefWindowProc, CS_SIZEREDRAW, 4);
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "PanelStandIn", "Control panel", 0, 0, 1, &client_);
        ASSERT_NE(frame_, 0u);
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, 640, 420, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        hdlSetFrame(frame_);
        hdlSetClient(client_);
        /* The views take their column widths from the control panel's client. */
        CtrlPanel.client = client_;
        status_ = WinCreateWindow(client_, BOX_CLASS, "", WS_VISIBLE, 0, 0, 600, 24, client_, HWND_BOTTOM, 3,
                                  nullptr, nullptr);
        InitPcsMgr();
        ProcessMgrCreate();
    }
    void TearDown() override
    {
        WaitWorkers();
        /* The article jobs the merges started run for real: they end before the store goes. */
        EXPECT_TRUE(PumpUntil([] { return RunningArticleThreads() == 0; }));
        WaitArticleThreads();
        ResetControlPanel();
        for (HWND t : {hdlQuerySubsTree(), hdlQueryAllTree(), hdlQueryNewTree()})
            if (t)
                WinDestroyWindow(t);
        hdlSetSubsTree(0);
        hdlSetAllTree(0);
        hdlSetNewTree(0);
        ProcessMgrDestroy();
        hdlSetClient(0);
        hdlSetFrame(0);
        WinDestroyWindow(frame_);
        DeInitTreeView();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        DeInitDBLock();
        SetBoxHook(nullptr);
        ASSERT_EQ(chdir(oldCwd_), 0);
        std::filesystem::remove_all(dir_);
    }

    void Pump()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    bool PumpUntil(const std::function<bool()> &pred, double seconds = 20)
    {
        return WaitUntil(
            [&] {
                Pump();
                return pred();
            },
            seconds);
    }
    /* Makes the view of the command id (12005, 12006, 12007) the control panel's current one, as
     * showing it does. */
    static void ShowInPanel(ULONG id)
    {
        CtrlPanel.subsTree = hdlQuerySubsTree();
        CtrlPanel.allTree = hdlQueryAllTree();
        CtrlPanel.newTree = hdlQueryNewTree();
        CtrlPanel.currentView = id == VIEW_SUBSCRIPTIONS ? CtrlPanel.subsTree
                                : id == VIEW_ALLGROUPS   ? CtrlPanel.allTree
                                : id == VIEW_NEWGROUPS   ? CtrlPanel.newTree
                                                         : NULLHANDLE;
    }
    /* Runs one request of the group data worker to its end. */
    void RunWorker(GroupList *list, SubsTree *tree, LONG server, ULONG flags)
    {
        TID tid = ThreadProcessGroupData(list, tree, server, flags);
        ASSERT_NE(tid, 0u);
        workers_.push_back(tid);
        WaitWorkers();
    }
    /* Every worker started by the test, or by the code under test through a request it made,
     * has ended: both whole-file locks are free again. */
    void WaitWorkers()
    {
        for (TID tid : workers_)
            EXPECT_TRUE(PumpUntil([&] {
                TID t = tid;
                return DosWaitThread(&t, DCWW_NOWAIT) != 294;
            }));
        workers_.clear();
        EXPECT_TRUE(PumpUntil([] {
            SubsTree *t = nullptr;
            GroupList *l = nullptr;
            if (!LockSubsData(&t, nullptr))
                return false;
            bool free = LockGroupsData(&l, nullptr) != 0;
            if (free)
                UnlockGroupsData(l);
            UnlockSubsData(t);
            return free && GroupDataWorkersRunning() == 0;
        }));
    }
    static std::string Key(unsigned char id, const char *name) { return std::string(1, (char)id) + name; }
    static TreeInfo *Info(HWND tree) { return (TreeInfo *)WinQueryWindowPtr(tree, 0); }
    /* The rows of the Subscriptions tree in whole-tree order: level, display text, user values. */
    struct Row {
        int level;
        std::string text;
        std::string key;
        long user1;
        long user2;
        std::string total, unread;
    };
    static std::vector<Row> SubsRows()
    {
        std::vector<Row> out;
        TreeInfo *info = Info(hdlQuerySubsTree());
        if (!info)
            return out;
        /* A worker may be filling the tree meanwhile. */
        LockTreeRead(info);
        for (TreeItem *r = info->head; r;) {
            if (r->state == 1) {
                auto *d = reinterpret_cast<const SubsRowData *>(r->data);
                out.push_back({r->level, SubsRowText(r), SubsRowKey(r), (long)r->user1, (long)r->user2, d->total,
                               d->unread});
            }
            r = ((r->flags & TIF_PARENT) && r->firstChild && !(r->flags & TIF_EXPANDED)) ? r->firstChild : r->next;
        }
        UnlockTreeRead(info);
        return out;
    }
    static std::vector<std::string> SubsTexts()
    {
        std::vector<std::string> out;
        for (const Row &r : SubsRows())
            out.push_back(std::string(r.level > 1 ? size_t(r.level - 1) * 2 : 0, ' ') + r.text);
        return out;
    }
    /* A list's rows as shown text (the part of the entry's name), indented by level. */
    static std::vector<std::string> ListTexts(HWND tree)
    {
        std::vector<std::string> out;
        TreeInfo *info = Info(tree);
        if (!info)
            return out;
        LockTreeRead(info);
        for (TreeItem *r = info->head; r;) {
            if (r->state == 1) {
                auto *d = reinterpret_cast<const ListRowData *>(r->data);
                std::string name(d->entry->name + d->start, d->entry->name + d->end);
                out.push_back(std::string(r->level > 1 ? size_t(r->level - 1) * 2 : 0, ' ') + name + (d->newBitmap ? " *" : ""));
            }
            r = ((r->flags & TIF_PARENT) && r->firstChild && !(r->flags & TIF_EXPANDED)) ? r->firstChild : r->next;
        }
        UnlockTreeRead(info);
        return out;
    }
    /* Subscribes a group through the real path (no task) and waits for the worker. */
    void Subscribe(const char *name, LONG server, UCHAR book = ROOT_BOOK_ID, const char *alias = "")
    {
        char buffer[256];
        std::strcpy(buffer, name);
        ASSERT_EQ(SubscribeGroup(buffer, book, alias, server, SUBSCRIBE_NONE), 1u) << name;
        WaitWorkers();
    }
    UCHAR AddBookNode(const char *name, UCHAR id, UCHAR parent = ROOT_BOOK_ID)
    {
        SubsTree *t = nullptr;
        EXPECT_TRUE(LockSubsData(&t, nullptr));
        SubsNode *p = FindBook(t, parent);
        EXPECT_NE(AddSubsNode(t, p, name, id, NODE_BOOK), nullptr);
        UnlockSubsData(t);
        return id;
    }
    /* From now on the stand-in client hands the messages of the groups a server lacks (the
     * posted request and its retry timer) to the control panel's own window procedure. */
    void RouteMissingGroupMessages()
    {
        static PFNWP standIn = nullptr;
        standIn = WinSubclassWindow(client_, [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
            if (msg == WM_FORGETGROUPS || (msg == WM_TIMER && SHORT1FROMMP(mp1) == CP_TIMER_FORGET))
                return ControlPanelWndProc(hwnd, msg, mp1, mp2);
            return standIn(hwnd, msg, mp1, mp2);
        });
    }
    /* Sets a group's counts and state bits as its headers would. */
    static void SetGroupState(const std::string &key, LONG unread, ULONG total, ULONG bits)
    {
        GroupHeaderData *d = nullptr;
        HMTX busy = 0;
        ASSERT_TRUE(LockHeaderData(&d, 1, key.c_str(), &busy, __LINE__, __FILE__));
        d->info.unreadCount = unread;
        d->info.headerCount = total;
        d->info.options = (d->info.options & ~GOF_RECOUNT_BITS) | bits;
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0, client_ = 0, status_ = 0;
    std::vector<TID> workers_;
    std::string dir_;
    char oldCwd_[4096] = {};
};

#endif

/* Fixture of the control panel's command, dialog and shutdown tests: a fresh working directory
 * with the store in it, a message queue for the test thread, the default settings, the real task
 * manager, the real control panel's functions (only the connection starters are wrapped:
 * tests/support/ctrlpan_cpc_fakes), and the message boxes recorded and answered from a list
 * instead of shown. */
#ifndef TESTS_UNIT_CTRLPAN_CPCFIXTURE_H
#define TESTS_UNIT_CTRLPAN_CPCFIXTURE_H

#include <gtest/gtest.h>

#include "support/ctrlpan_cpc_fakes.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "support/winfixture.h"

#include "ctrlpan/cpcmd.h"
#include "ctrlpan/subs.h"
#include "testpool.h"
#include "dblock/groupindex.h"
#include "dblock/storefiles.h"
#include "dblock/subs.h"
#include "dynalloc/dynalloc.h"
#include "hdl/hdl.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "resid.h"
#include "treeview/treeview.h"

#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

struct RecordedBox {
    std::string text;
    std::string title;
    ULONG style;
};

inline std::vector<RecordedBox> &CpcBoxes()
{
    static std::vector<RecordedBox> boxes;
    return boxes;
}

/* The answers the next boxes give, first first; MBID_YES once they run out. */
inline std::deque<ULONG> &CpcBoxAnswers()
{
    static std::deque<ULONG> answers;
    return answers;
}

inline ULONG CpcRecordBox(PCSZ text, PCSZ title, ULONG style)
{
    CpcBoxes().push_back({text ? text : "", title ? title : "", style});
    if (CpcBoxAnswers().empty())
        return MBID_YES;
    ULONG a = CpcBoxAnswers().front();
    CpcBoxAnswers().pop_front();
    return a;
}

class CpcTest : public WinTest {
protected:
    void SetUp() override
    {
        EnsureCtrlpanPool();
        WinTest::SetUp();
        dir_ = std::make_unique<ScopedTempDir>();
        BuildDefaultGlobalSettings(&Globals);
        std::strcpy(Globals.articlesDir, "ARTICLES");
        std::strcpy(Globals.headersDir, "HEADERS");
        std::strcpy(Globals.postQueueDir, "POSTQ");
        std::strcpy(Globals.decodeDir, "DECODED");
        CreateStoreDirectories();
        std::memset(Servers, 0, sizeof Servers);
        for (LONG s : {0, 3, MAIL_SERVER_SLOT})
            Servers[s].flags = SERVER_DEFINED;
        std::memset(ServerOnline, 0, sizeof ServerOnline);
        CurrentServer = 0;
        CpcBoxes().clear();
        CpcBoxAnswers().clear();
        SetBoxHook(CpcRecordBox);
        ResetCpcFakes();
        InitDBLock();
        InitPcsMgr();
        ProcessMgrCreate();
        InitializeTreeView(hab_);
    }
    void TearDown() override
    {
        /* The group data workers the code asked for run for real: let them end first. */
        EXPECT_TRUE(WaitUntil(
            [this] {
                QMSG q;
                while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
                    WinDispatchMsg(hab_, &q);
                return GroupDataWorkersRunning() == 0;
            },
            60));
        /* ... and their threads joined, so none is still ending while the program exits. */
        EXPECT_TRUE(WaitGroupDataThreads(0));
        ProcessMgrDestroy();
        DeInitDBLock();
        SetBoxHook(nullptr);
        hdlSetSubsTree(NULLHANDLE);
        dir_.reset();
        WinTest::TearDown();
    }

    /* Waits, pumping, until the group data workers the commands asked for (they take the
     * subscription tree too) have ended. */
    void WaitForWorkers()
    {
        EXPECT_TRUE(WaitUntil(
            [this] {
                QMSG q;
                while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
                    WinDispatchMsg(hab_, &q);
                return GroupDataWorkersRunning() == 0;
            },
            60));
    }
    /* SUBS.DAT as the group data worker saved it ("" while there is none). */
    static std::string SavedSubs()
    {
        std::ifstream in(SUBS_FILE, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    /* Runs f with the subscription tree locked. */
    template <typename F> void WithSubs(F f)
    {
        /* A group data worker a command started may hold the tree for a moment. */
        SubsTree *t = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            QMSG q;
            while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab_, &q);
            return LockSubsData(&t, nullptr) == 1;
        }, 60));
        f(t);
        UnlockSubsData(t);
    }

    std::unique_ptr<ScopedTempDir> dir_;
};

/* A Subscriptions tree window as the control panel fills it: rows whose data holds, from offset
 * 16, the display text and then the hidden text (a book's id byte and name, a group's key). */
class SubsTreeWindow {
public:
    SubsTreeWindow()
    {
        TreeCreateData create{};
        create.storage = TREE_HEAP;
        create.capacity = 16;
        tree = WinCreateWindow(HWND_DESKTOP, TREE_CLASS, "", WS_VISIBLE, 0, 0, 300, 120, NULLHANDLE, HWND_TOP, 7,
                               &create, nullptr);
        hdlSetSubsTree(tree);
    }
    ~SubsTreeWindow()
    {
        hdlSetSubsTree(NULLHANDLE);
        WinDestroyWindow(tree);
    }
    TreeItem *Add(const char *shown, const std::string &hidden, TREEVALUE user1, TREEVALUE user2)
    {
        std::vector<char> data(TREE_DEFAULT_DATA_SIZE, 0);
        std::strcpy(data.data() + 16, shown);
        std::memcpy(data.data() + 16 + std::strlen(shown) + 1, hidden.data(), hidden.size());
        return AddTreeItem(data.data(), user1, user2, tree);
    }
    TreeInfo *Info() const { return static_cast<TreeInfo *>(WinQueryWindowPtr(tree, 0)); }
    HWND tree = NULLHANDLE;
};

#endif

// The control panel's group trees against the private INN: the group list fetched through the
// queue fills the All Groups and New Groups views, a group subscribed from the list gets its
// headers through the queue, and its row in the Subscriptions tree counts them as they come.
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>

#include <pm/dlg.h>

#include "../../unit/ctrlpan/cpbtest.h"
#include "net/netenv.h"
#include "nntp/netline.h"
#include "dblock/storefiles.h"
#include "support/slots.h"

namespace {

class InnTrees : public CpbTest {
  protected:
    void SetUp() override
    {
        REQUIRE_NET_SERVERS(env_);
        CpbTest::SetUp();
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT"));
        for (LONG k = 0; k < TASK_KINDS; ++k)
            Servers[0].maxConnections[k] = 1;
        ServerOnline[0] = 1;
        /* The last check for new groups a day ago. */
        time_t then = std::time(nullptr) - 86400;
        struct tm t;
        gmtime_r(&then, &t);
        Servers[0].lastNewGroups = StoredTime{t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, 0, 0, 0};
        Globals.allNoBranches = 1;
        Globals.newNoBranches = 1;
        prefix_ = "quillet.p" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
    }
    void TearDown() override
    {
        if (dir_.empty())
            return;
        KillAllConnections();
        EXPECT_TRUE(PumpUntil([&] { return OpenConnections() == 0 && ConnectionThreadsRunning() == 0; }, kServerSeconds));
        CpbTest::TearDown();
    }
    void Post(const std::string &group, int count)
    {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", Servers[0].port, 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
            std::string article = "From: Tester <t@quillet.test>\r\nNewsgroups: " + group + "\r\nSubject: tree " +
                                  std::to_string(i) + "\r\n\r\nbody\r\n.\r\n";
            ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        }
        NetChannelClose(&ch);
    }
    static bool Lists(HWND tree, const std::string &text)
    {
        for (const std::string &t : ListTexts(tree))
            if (t == text)
                return true;
        return false;
    }
    static std::string TotalOf(const std::string &key)
    {
        for (const Row &r : SubsRows())
            if (r.key == key)
                return r.total;
        return "-";
    }
    std::map<std::string, std::string> env_;
    std::string prefix_;
};

}  // namespace

TEST_F(InnTrees, TheGroupListFillsTheViewsAndASubscribedGroupsCountsFollowItsHeaders)
{
    const std::string alpha = prefix_ + ".alpha", beta = prefix_ + ".beta";
    ASSERT_TRUE(NewTestGroup(env_, alpha));
    ASSERT_TRUE(NewTestGroup(env_, beta));
    Post(alpha, 3);

    HWND subs = CreateSubscriptionsView();
    HWND all = CreateAllGroupsView();
    HWND fresh = CreateNewGroupsView();
    ShowInPanel(12007);
    WaitWorkers();
    EXPECT_FALSE(Lists(all, alpha));

    /* The whole list, then the new groups, through the queue: the views follow the merges. */
    ASSERT_EQ(ProcessMgrAddCommand(CMD_GROUP_LIST, 0, nullptr, 0, 0), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Lists(all, alpha) && Lists(all, beta); }, 120));
    /* A group made since: the only one the New Groups view shows, with its mark. */
    const std::string gamma = prefix_ + ".gamma";
    ASSERT_TRUE(NewTestGroup(env_, gamma));
    WaitWorkers();
    ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_GROUPS, 0, nullptr, 0, 0), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Lists(fresh, gamma + " *"); }, 120))
        << ListTexts(fresh).size() << " rows, workers " << GroupDataWorkersRunning() << ", boxes " << CpbBoxes().size()
        << (CpbBoxes().empty() ? "" : CpbBoxes().front());
    EXPECT_FALSE(Lists(fresh, alpha + " *"));
    EXPECT_TRUE(Lists(all, gamma + " *"));
    WaitWorkers();

    /* Subscribing the selected row from the list, all headers asked for. */
    TreeInfo *info = Info(all);
    TreeItem *row = nullptr;
    WaitWorkers();
    for (TreeItem *r = info->head; r; r = r->next)
        if (r->state == 1) {
            auto *d = reinterpret_cast<const ListRowData *>(r->data);
            if (alpha == d->entry->name)
                row = r;
        }
    ASSERT_NE(row, nullptr);
    SelectOnlyTreeItem(all, row, (LONG)QueryTreeItemRow(all, row));
    SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptReset();
    WinScriptDialog(DLG_SUBSCRIBE, nullptr, 1, ok, nullptr, nullptr, 1);
    SubscribeSelected();
    const std::string key = Key(1, alpha.c_str());
    ASSERT_TRUE(PumpUntil([&] { return TotalOf(key) == "3"; }, 120)) << TotalOf(key);

    /* New headers for every subscribed group: the row counts the new articles too. */
    Post(alpha, 2);
    RunWorker(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_NEW_HEADERS);
    ASSERT_TRUE(PumpUntil([&] { return TotalOf(key) == "5"; }, 120)) << TotalOf(key);
    EXPECT_NE(subs, 0u);
    EXPECT_TRUE(CpbBoxes().empty()) << CpbBoxes().front();
}

namespace {

std::string g_serverError;

}  // namespace

// A name typed into "Manually Subscribe" that the server does not carry: the server's "no such
// group" is shown, saying that the subscription goes, and the group is no longer subscribed (no
// node, no row, no store files). A group the server has stays subscribed.
TEST_F(InnTrees, AGroupTheServerLacksSubscribedByHandIsToldAndNotKept)
{
    const std::string real = prefix_ + ".real", missing = prefix_ + ".nosuchgroup";
    ASSERT_TRUE(NewTestGroup(env_, real));
    Post(real, 1);
    RouteMissingGroupMessages();
    HWND subs = CreateSubscriptionsView();
    ASSERT_NE(subs, 0u);
    ShowInPanel(VIEW_SUBSCRIPTIONS);
    WaitWorkers();

    WinScriptReset();
    g_serverError.clear();
    static const SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, [](HWND dlg, PVOID) {
        char group[300], text[600];
        WinQueryDlgItemText(dlg, DID_SERVERERR_GROUP, sizeof group, group);
        WinQueryDlgItemText(dlg, DID_SERVERERR_TEXT, sizeof text, text);
        g_serverError = std::string(group) + ": " + text;
    }, nullptr, 0);
    for (const std::string &name : {real, missing}) {
        const SCRIPTACTION typed[] = {{SCRIPT_SETTEXT, DID_MANUAL_GROUP, name.c_str()}, {SCRIPT_PRESS, DID_OK, nullptr}};
        WinScriptDialog(DLG_MANUAL_SUBSCRIBE, nullptr, 2, typed, nullptr, nullptr, 1);
        ASSERT_EQ(ManualSubscribe(ROOT_BOOK_ID), 1u) << name;
        WaitWorkers();
    }
    const std::string realKey = Key(1, real.c_str()), missingKey = Key(1, missing.c_str());
    ASSERT_TRUE(PumpUntil([&] { return TotalOf(realKey) == "1"; }, 120)) << TotalOf(realKey);
    ASSERT_TRUE(PumpUntil([&] { return !g_serverError.empty() && TotalOf(missingKey) == "-"; }, 120))
        << g_serverError << ", row total " << TotalOf(missingKey);
    WaitWorkers();
    EXPECT_EQ(g_serverError, missing +
                                 ": The group specified does not exist on the server.  It has been removed from your "
                                 "subscriptions.");
    /* Not in the tree, not in SUBS.DAT as read again, no store files; the real group is. */
    SubsTree *tree = nullptr;
    ASSERT_TRUE(LockSubsData(&tree, nullptr));
    std::vector<std::string> names;
    for (LONG i = 0; i < tree->count; ++i)
        if (tree->nodes[i]->type == NODE_GROUP)
            names.push_back(tree->nodes[i]->name);
    UnlockSubsData(tree);
    EXPECT_EQ(names, std::vector<std::string>{real});
    std::ifstream file(SUBS_FILE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find(real), std::string::npos);
    EXPECT_EQ(bytes.find(missing), std::string::npos) << "SUBS.DAT still names it";
    char path[512];
    EXPECT_EQ(GroupFilePath(missingKey.c_str(), GROUP_FILE_IDX, path, sizeof path), 0) << "its store entry stays";
    EXPECT_NE(GroupFilePath(realKey.c_str(), GROUP_FILE_IDX, path, sizeof path), 0);
    EXPECT_TRUE(CpbBoxes().empty()) << CpbBoxes().front();
}

/* Subscribing and unsubscribing: the id of each subscription of a name, names in lower case,
 * refusals, the book a group goes into, and the group's files and tasks when unsubscribing. */
#include "cpbtest.h"

#include "pcsmgr/pcsmgrhooks.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

std::vector<std::string> GroupNodes()
{
    std::vector<std::string> out;
    SubsTree *t = nullptr;
    EXPECT_TRUE(LockSubsData(&t, nullptr));
    for (LONG i = 0; i < t->count; ++i)
        if (t->nodes[i]->type == NODE_GROUP)
            out.push_back(std::to_string(t->nodes[i]->id) + " " + t->nodes[i]->name + " in " +
                          std::to_string(t->nodes[i]->parent ? t->nodes[i]->parent->id : 0));
    UnlockSubsData(t);
    return out;
}

// Gives the server slot recorded in the group's own data, not in the tree node. The query's result
// is not looked at, so the key must belong to an existing subscription.
LONG ServerOf(const std::string &key)
{
    GroupInfo info;
    QueryGroupInfo(key.c_str(), &info);
    return info.server;
}

}  // namespace

class SubsTest : public CpbTest {};

TEST_F(SubsTest, EachSubscriptionOfANameGetsTheLowestFreeIdAndOneServerOnce)
{
    Subscribe("comp.lang.c", 0);
    Subscribe("comp.lang.c", 1);
    EXPECT_EQ(GroupNodes(), (std::vector<std::string>{"1 comp.lang.c in 255", "2 comp.lang.c in 255"}));
    EXPECT_EQ(ServerOf(Key(1, "comp.lang.c")), 0);
    EXPECT_EQ(ServerOf(Key(2, "comp.lang.c")), 1);

    /* Unsubscribing the first frees its id for the next subscription. */
    HWND view = CreateSubscriptionsView();
    ShowInPanel(12005);
    ASSERT_NE(view, 0u);
    WaitWorkers();
    // UnsubscribeSelected takes its group from the selected row, so the view has to exist and its
    // build has to be finished before the row can be looked up and selected.
    TreeItem *first = FindGroupEntry(Key(1, "comp.lang.c").c_str())->item;
    SelectOnlyTreeItem(view, first, (LONG)QueryTreeItemRow(view, first));
    // No keeps the group's files and tasks; the subscription itself goes either way, which is what
    // frees id 1.
    CpbBoxAnswer() = MBID_NO;
    UnsubscribeSelected();
    WaitWorkers();
    Servers[2].flags = SERVER_DEFINED;
    Subscribe("comp.lang.c", 2);
    // The order is by age, not by id: the surviving subscription 2 has moved to the front, and the
    // new one is appended behind it with the freed id 1.
    EXPECT_EQ(GroupNodes(), (std::vector<std::string>{"2 comp.lang.c in 255", "1 comp.lang.c in 255"}));
    EXPECT_EQ(ServerOf(Key(1, "comp.lang.c")), 2);
}

TEST_F(SubsTest, NamesAreStoredInLowerCaseAndASecondSubscriptionOnAServerIsRefused)
{
    Subscribe("Comp.Lang.C", 0);
    EXPECT_EQ(GroupNodes(), (std::vector<std::string>{"1 comp.lang.c in 255"}));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path("SUBS.DAT")));

    /* Dialog 27 refuses the same name on the same server before anything is locked. */
    SCRIPTACTION acts[] = {{SCRIPT_SETTEXT, DID_MANUAL_GROUP, "COMP.lang.c"}, {SCRIPT_PRESS, DID_OK, nullptr},
                           {SCRIPT_PRESS, DID_CANCEL, nullptr}};
    // The refused OK leaves the dialog open, so the script needs the final Cancel to end it; that
    // Cancel is also why ManualSubscribe returns 0.
    WinScriptReset();
    WinScriptDialog(DLG_MANUAL_SUBSCRIBE, nullptr, 3, acts, nullptr, nullptr, 1);
    EXPECT_EQ(ManualSubscribe(ROOT_BOOK_ID), 0u);
    ASSERT_EQ(CpbBoxes().size(), 1u);
    EXPECT_EQ(CpbBoxes()[0], "Cannot subscribe: You may not subscribe to the same group more than once on the same server");
    EXPECT_EQ(GroupNodes().size(), 1u);
}

TEST_F(SubsTest, TheManualDialogRefusesBlanksAndClosesOnAnEmptyName)
{
    SCRIPTACTION blank[] = {{SCRIPT_SETTEXT, DID_MANUAL_GROUP, "alt test"}, {SCRIPT_PRESS, DID_OK, nullptr},
                            {SCRIPT_PRESS, DID_CANCEL, nullptr}};
    WinScriptReset();
    WinScriptDialog(DLG_MANUAL_SUBSCRIBE, nullptr, 3, blank, nullptr, nullptr, 1);
    EXPECT_EQ(ManualSubscribe(ROOT_BOOK_ID), 0u);
    ASSERT_EQ(CpbBoxes().size(), 1u);
    EXPECT_EQ(CpbBoxes()[0], "Cannot create group: The group name must not contain any spaces");

    SCRIPTACTION empty[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptReset();
    WinScriptDialog(DLG_MANUAL_SUBSCRIBE, nullptr, 1, empty, nullptr, nullptr, 1);
    // A result of 1 means only that the dialog was closed with OK. With an empty name it is
    // returned although no group was added, so the node list has to be checked separately.
    EXPECT_EQ(ManualSubscribe(ROOT_BOOK_ID), 1u);
    EXPECT_TRUE(GroupNodes().empty());

    /* A name with an alias into a book, with all headers asked for: one task on the server. */
    AddBookNode("Work", 7);
    Servers[1].flags = SERVER_DEFINED;
    // The dialog has no server in its script: the group goes to the current server, which is why
    // both the group's data and the task queue are checked at slot 1.
    CurrentServer = 1;
    SCRIPTACTION good[] = {{SCRIPT_SETTEXT, DID_MANUAL_GROUP, "Alt.Test"},
                           {SCRIPT_SETTEXT, DID_MANUAL_ALIAS, "Testing"},
                           {SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptReset();
    WinScriptDialog(DLG_MANUAL_SUBSCRIBE, nullptr, 3, good, nullptr, nullptr, 1);
    EXPECT_EQ(ManualSubscribe(7), 1u);
    WaitWorkers();
    EXPECT_EQ(GroupNodes(), (std::vector<std::string>{"1 alt.test in 7"}));
    GroupInfo info;
    QueryGroupInfo(Key(1, "alt.test").c_str(), &info);
    EXPECT_STREQ(info.alias, "Testing");
    EXPECT_EQ(info.server, 1);
    // The script leaves the dialog's header choices alone, so the task for all headers comes from
    // its initial setting. The task's parameter is the group's key, the id byte followed by the
    // lower-case name.
    TaskRecord *t = QueryProcessManagerState()->head[1][KIND_ARTICLE];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->command, CMD_ALL_HEADERS);
    EXPECT_STREQ(static_cast<const char *>(t->param), Key(1, "alt.test").c_str());
}

TEST_F(SubsTest, ABookThatDoesNotExistPutsTheGroupUnderRoot)
{
    // No book with id 42 has been added, so the group falls back to the root book, 255, instead of
    // being refused.
    Subscribe("alt.test", 0, 42);
    EXPECT_EQ(GroupNodes(), (std::vector<std::string>{"1 alt.test in 255"}));
}

TEST_F(SubsTest, ANameWhoseIdsAreAllUsedIsRefusedAndAddsNothing)
{
    SubsTree *t = nullptr;
    ASSERT_TRUE(LockSubsData(&t, nullptr));
    // The nodes are added directly, which skips the id search and the check for one subscription
    // per server. Ids 1 to 254 are then all taken; 255 is the root book's id and is not available
    // to a group.
    for (int id = 1; id <= 254; ++id)
        ASSERT_NE(AddSubsNode(t, nullptr, "alt.full", (UCHAR)id, NODE_GROUP), nullptr);
    char name[] = "alt.full";
    // Unlike SubscribeGroup, AddSubscription works on a tree the caller has already locked, so it
    // can be called while this test holds it.
    EXPECT_EQ(AddSubscription(t, name, ROOT_BOOK_ID, "", 0, SUBSCRIBE_NONE), 0u);
    // The 254 groups and the one node the tree began with make 255; a higher count would mean that
    // the refused name had still left a node.
    EXPECT_EQ(t->count, 255);
    UnlockSubsData(t);
    ASSERT_EQ(CpbBoxes().size(), 1u);
    EXPECT_NE(CpbBoxes()[0].find("Error: Out of unique ID's for group \"alt.full\""), std::string::npos);
}

TEST_F(SubsTest, ANameLongerThanANodeHoldsIsRefused)
{
    // The name has 94 characters, more than the 79 a node can hold. It is refused with a box and
    // not cut, as a shortened name would be another group.
    std::string longName = "alt." + std::string(90, 'x');
    char buffer[256];
    std::strcpy(buffer, longName.c_str());
    EXPECT_EQ(SubscribeGroup(buffer, ROOT_BOOK_ID, "", 0, SUBSCRIBE_NONE), 0u);
    EXPECT_TRUE(GroupNodes().empty());
    EXPECT_EQ(CpbBoxes().size(), 1u);
}

TEST_F(SubsTest, ABusyTreeIsReportedAndNothingChanges)
{
    SubsTree *t = nullptr;
    ASSERT_TRUE(LockSubsData(&t, nullptr));
    char name[] = "alt.test";
    // The test's own thread holds the tree, so a call that waited for the lock would never return.
    // Both calls give up at once with 0, and each shows its own box.
    EXPECT_EQ(SubscribeGroup(name, ROOT_BOOK_ID, "", 0, SUBSCRIBE_NONE), 0u);
    char local[] = "my.notes";
    EXPECT_EQ(AddSubscriptionNoTask(local, ROOT_BOOK_ID, ""), 0u);
    UnlockSubsData(t);
    ASSERT_EQ(CpbBoxes().size(), 2u);
    EXPECT_EQ(CpbBoxes()[0], "Group Data Locked: The groups data is locked.  Please wait until the data is unlocked.");
    EXPECT_TRUE(GroupNodes().empty());
}

TEST_F(SubsTest, ALocalGroupIsAUserGroupWithoutATask)
{
    char name[] = "My.Notes";
    ASSERT_EQ(AddSubscriptionNoTask(name, ROOT_BOOK_ID, "Notes"), 1u);
    WaitWorkers();
    EXPECT_EQ(IsUserGroup(Key(1, "my.notes").c_str()), 1u);
    for (LONG k = 0; k < TASK_KINDS; ++k)
        EXPECT_EQ(QueryProcessManagerState()->head[0][k], nullptr);
    /* Subscribing a server group of the same name later makes an ordinary subscription. */
    Subscribe("my.notes", 1);
    // The new subscription gets id 2 because ids are shared by all subscriptions of a name, local
    // or not. Being a user group belongs to the single subscription, so 1 my.notes stays local
    // beside it.
    EXPECT_EQ(IsUserGroup(Key(2, "my.notes").c_str()), 0u);
}

TEST_F(SubsTest, UnsubscribingKeepsOrRemovesTheGroupsFilesAsAnswered)
{
    Subscribe("alt.keep", 0);
    Subscribe("alt.drop", 0);
    std::string keepIdx, dropIdx;
    {
        // The paths are fetched while both groups are subscribed, because the lookup goes by group
        // key and can fail once the group has been removed.
        char path[STORE_PATH_MAX];
        ASSERT_TRUE(GroupFilePath(Key(1, "alt.keep").c_str(), GROUP_FILE_IDX, path, sizeof path));
        keepIdx = path;
        ASSERT_TRUE(GroupFilePath(Key(1, "alt.drop").c_str(), GROUP_FILE_IDX, path, sizeof path));
        dropIdx = path;
    }
    ASSERT_TRUE(std::filesystem::exists(keepIdx));
    ASSERT_TRUE(std::filesystem::exists(dropIdx));
    HWND view = CreateSubscriptionsView();
    ShowInPanel(12005);
    WaitWorkers();

    for (auto [name, answer] : {std::pair{"alt.keep", MBID_NO}, std::pair{"alt.drop", MBID_YES}}) {
        // The row is looked up afresh on each pass, as the previous unsubscription has changed the
        // tree.
        TreeItem *row = FindGroupEntry(Key(1, name).c_str())->item;
        SelectOnlyTreeItem(view, row, (LONG)QueryTreeItemRow(view, row));
        CpbBoxes().clear();
        CpbBoxAnswer() = answer;
        UnsubscribeSelected();
        WaitWorkers();
        ASSERT_EQ(CpbBoxes().size(), 1u);
        EXPECT_EQ(CpbBoxes()[0],
                  "Remove group data?: Do you want to remove all tasks and data files associated with this group?");
    }
    EXPECT_TRUE(GroupNodes().empty());
    EXPECT_TRUE(std::filesystem::exists(keepIdx));
    EXPECT_FALSE(std::filesystem::exists(dropIdx));
    /* The special groups are not unsubscribed. */
    TreeItem *saved = FindGroupEntry(Key(255, SAVED_MESSAGES).c_str())->item;
    SelectOnlyTreeItem(view, saved, (LONG)QueryTreeItemRow(view, saved));
    CpbBoxes().clear();
    UnsubscribeSelected();
    // No box at all shows that the special row is passed over before the question about its data
    // is asked.
    EXPECT_TRUE(CpbBoxes().empty());
}

TEST_F(SubsTest, AGroupBusyWhoseWaitIsCancelledLeavesNoHalfMadeSubscription)
{
    /* Another thread holds the group that the subscription would make. */
    const std::string key = Key(1, "alt.busy");
    // The phase passes control between the threads: 0 is the start, 1 means the holder has locked
    // the group, 2 tells it to let go. Waiting for 1 makes sure that the subscription meets a
    // locked group.
    std::atomic<int> phase{0};
    std::thread holder([&] {
        GroupHeaderData *d = nullptr;
        HMTX busy = 0;
        ASSERT_TRUE(LockHeaderData(&d, 1, key.c_str(), &busy, __LINE__, __FILE__));
        phase = 1;
        while (phase != 2)
            std::this_thread::yield();
        UnlockHeaderData(d, __LINE__, __FILE__);
    });
    ASSERT_TRUE(WaitUntil([&] { return phase == 1; }));
    SCRIPTACTION cancel[] = {{SCRIPT_PRESS, DID_CANCEL, nullptr}};
    WinScriptReset();
    WinScriptDialog(DLG_HEADERLOCKED, nullptr, 1, cancel, nullptr, nullptr, 1);
    char name[] = "alt.busy";
    // The tree is free here and only the group's data is locked, so the call gets as far as the
    // waiting dialog, whose scripted Cancel makes it return 0.
    EXPECT_EQ(SubscribeGroup(name, ROOT_BOOK_ID, "", 0, SUBSCRIBE_ALL_HEADERS), 0u);
    // This has to come before the join, since the holder loops until it sees 2.
    phase = 2;
    holder.join();
    EXPECT_TRUE(GroupNodes().empty());
    for (LONG k = 0; k < TASK_KINDS; ++k)
        EXPECT_EQ(QueryProcessManagerState()->head[0][k], nullptr);
    /* The tree was released: the next subscription goes ahead, with the same id. */
    Subscribe("alt.busy", 0);
    // Id 1 would have been taken, and this would read 2, if the cancelled attempt had left its
    // node behind.
    EXPECT_EQ(GroupNodes(), (std::vector<std::string>{"1 alt.busy in 255"}));
}

// The server says "no such group": only a subscription that never had anything from that server
// (no headers, the server's numbers never given) is taken out, with its files; one that was
// served keeps its subscription, as does another server's. A busy subscription tree only delays it.
TEST_F(SubsTest, ASubscriptionTheServerNeverServedIsRemovedOnItsNoSuchGroup)
{
    RouteMissingGroupMessages();
    Subscribe("fresh.group", 0);
    Subscribe("served.empty", 0);
    Subscribe("served.full", 0);
    Subscribe("other.server", 1);
    GroupHeaderData *d = nullptr;
    HMTX busy = 0;
    // A group can be empty and still count as served: having numbers from the server is enough,
    // even with no headers stored.
    ASSERT_TRUE(LockHeaderData(&d, 1, Key(1, "served.empty").c_str(), &busy, __LINE__, __FILE__));
    d->info.high = 0; /* an empty group: "211 0 1 0" */
    d->info.low = 1;
    UnlockHeaderData(d, __LINE__, __FILE__);
    SetGroupState(Key(1, "served.full"), 2, 3, 0);
    const struct {
        const char *name;
        LONG server;
        int neverServed;
    } cases[] = {{"fresh.group", 0, 1}, {"served.empty", 0, 0}, {"served.full", 0, 0}, {"other.server", 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SubscriptionNeverServed(Key(1, c.name).c_str(), c.server), c.neverServed) << c.name;

    /* All four reported while the worker holds the tree: removed once it is free, the served ones kept. */
    SubsTree *held = nullptr;
    ASSERT_TRUE(LockSubsData(&held, nullptr));
    for (const auto &c : cases)
        ForgetMissingSubscription(Key(1, c.name).c_str(), c.server);
    Pump();
    LONG groups = 0;
    // Counted through the tree already held, because GroupNodes would try to lock it a second
    // time. All four are still there, so the reports have changed nothing yet.
    for (LONG i = 0; i < held->count; ++i)
        groups += held->nodes[i]->type == NODE_GROUP;
    EXPECT_EQ(groups, 4);
    UnlockSubsData(held);
    ASSERT_TRUE(PumpUntil([] {
        SubsTree *t = nullptr;
        // A failed lock only means that someone else has the tree at this moment, so the condition
        // reports false and is tried again after more pumping.
        if (!LockSubsData(&t, nullptr))
            return false;
        LONG n = 0;
        for (LONG i = 0; i < t->count; ++i)
            n += t->nodes[i]->type == NODE_GROUP;
        UnlockSubsData(t);
        return n == 3;
    }));
    WaitWorkers();
    EXPECT_EQ(GroupNodes(),
              (std::vector<std::string>{"1 served.empty in 255", "1 served.full in 255", "1 other.server in 255"}));
    char path[512];
    // The lookup finds no index file for the removed group, while the served one still has its
    // own.
    EXPECT_EQ(GroupFilePath(Key(1, "fresh.group").c_str(), GROUP_FILE_IDX, path, sizeof path), 0);
    EXPECT_NE(GroupFilePath(Key(1, "served.empty").c_str(), GROUP_FILE_IDX, path, sizeof path), 0);
    // The busy tree was met without a message box, unlike a subscription the user asks for, which
    // reports the lock.
    EXPECT_TRUE(CpbBoxes().empty()) << CpbBoxes().front();
}

/* Drag and drop in the control panel: moving nodes of the subscription list, what may be dropped
 * on the Subscriptions tree, and a group dropped into a book. */
#include "cpcfixture.h"

#include "dblock/lockdata.h"

namespace {

class CpcDrag : public CpcTest {
protected:
    void SetUp() override
    {
        CpcTest::SetUp();
        WithSubs([](SubsTree *t) {
            SubsNode *a = AddSubsNode(t, nullptr, "A", 1, NODE_BOOK);
            AddSubsNode(t, a, "B", 2, NODE_BOOK);
            AddSubsNode(t, nullptr, "C", 3, NODE_BOOK);
            AddSubsNode(t, nullptr, "comp.os.linux", 1, NODE_GROUP);
        });
        view_ = std::make_unique<SubsTreeWindow>();
        heading_ = view_->Add("Subscribed Groups", "", 0, 0);
        a_ = view_->Add("A", std::string("\x01") + "A", 0, 1);
        BeginTreeChildren(view_->tree);
        b_ = view_->Add("B", std::string("\x02") + "B", 0, 2);
        EndTreeChildren(view_->tree);
        c_ = view_->Add("C", std::string("\x03") + "C", 0, 3);
        group_ = view_->Add("comp.os.linux", std::string("\x01") + "comp.os.linux", 2, 0);
        special_ = view_->Add("Special Groups", "", 0x7fffffff, 0);
        saved_ = view_->Add("Saved Messages", std::string("\xff") + "Saved Messages", 0x7fffffff, 0);
    }
    void TearDown() override
    {
        view_.reset();
        CpcTest::TearDown();
    }
    static LONG Index(SubsTree *t, const char *name)
    {
        for (LONG i = 0; i < t->count; ++i)
            if (std::strcmp(t->nodes[i]->name, name) == 0)
                return i;
        return -1;
    }
    static TreeDragEntry Entry(const char *kind, TreeItem *row)
    {
        TreeDragEntry e{};
        std::snprintf(e.kind, sizeof e.kind, "%s", kind);
        e.item = row;
        return e;
    }
    bool Allowed(TreeDragEntry e, TreeItem *parent, TreeItem *onto)
    {
        TreeDragEntry *list[] = {&e};
        TreeDragOverInfo info{list, parent, onto, 1};
        return ControlPanelDragOver(NULLHANDLE, view_->tree, &info) != 0;
    }
    std::unique_ptr<SubsTreeWindow> view_;
    TreeItem *heading_ = nullptr, *a_ = nullptr, *b_ = nullptr, *c_ = nullptr, *group_ = nullptr,
             *special_ = nullptr, *saved_ = nullptr;
};

TEST_F(CpcDrag, MoveListNodePlacesAfterATargetOrFirstInsideABook)
{
    WithSubs([](SubsTree *t) {
        const LONG a = Index(t, "A"), b = Index(t, "B"), c = Index(t, "C"), g = Index(t, "comp.os.linux");
        EXPECT_EQ(MoveListNode(t, g, a, MOVE_FIRST_CHILD), 1u);
        EXPECT_EQ(t->nodes[a]->firstChild, t->nodes[g]);
        EXPECT_EQ(t->nodes[g]->next, t->nodes[b]);
        EXPECT_EQ(t->nodes[b]->previous, t->nodes[g]);
        EXPECT_EQ(MoveListNode(t, g, c, MOVE_AFTER), 1u);
        EXPECT_EQ(t->nodes[c]->next, t->nodes[g]);
        EXPECT_EQ(t->nodes[0]->lastChild, t->nodes[g]);
        EXPECT_EQ(t->nodes[a]->firstChild, t->nodes[b]);
        /* A book never goes inside itself; equal indexes do nothing. */
        EXPECT_EQ(MoveListNode(t, a, b, MOVE_FIRST_CHILD), 0u);
        EXPECT_EQ(MoveListNode(t, a, a, MOVE_AFTER), 0u);
        EXPECT_EQ(t->nodes[b]->parent, t->nodes[a]);
    });
}

TEST_F(CpcDrag, WhatTheSubscriptionsTreeTakes)
{
    const struct {
        const char *kind;
        TreeItem **row, **parent, **onto;
        bool allowed;
    } cases[] = {
        {"Book", &a_, &b_, nullptr, false},      /* into its own sub-book */
        {"Book", &c_, &a_, nullptr, true},       /* into a sibling book */
        {"Group", &group_, &a_, &b_, true},      /* after a row inside a book */
        {"Group", &group_, &group_, nullptr, false}, /* a group is no book */
        {"Group", &group_, nullptr, &special_, false},
        {"Server", &group_, &a_, nullptr, true}, /* onto a book with an id */
        {"Server", &group_, &heading_, nullptr, false},
        {"Server", &group_, &a_, &b_, false},    /* onto a row, not into one */
        {"Process", &group_, &a_, nullptr, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Allowed(Entry(c.kind, *c.row), c.parent ? *c.parent : nullptr, c.onto ? *c.onto : nullptr),
                  c.allowed)
            << c.kind << " " << (c.parent && *c.parent ? (const char *)(*c.parent)->data + 16 : "-");
    EXPECT_FALSE(Allowed(Entry("Book", c_), nullptr, nullptr));
}

// Articles dragged from a group window go into Saved Messages or a group of the user's own, never
// into Sent Messages, a server's group or the group they come from.
TEST_F(CpcDrag, ArticlesAreTakenBySavedMessagesAndUserGroups)
{
    TreeItem *sent = view_->Add("Sent Messages", std::string("\xff") + "Sent Messages", 0x7fffffff, 0);
    TreeItem *own = view_->Add("my.notes", std::string("\x01") + "my.notes", 2, 0);
    ASSERT_EQ(SetUserGroup((std::string("\x01") + "my.notes").c_str(), 1), 1u);
    struct Render {
        LONG number;
        CHAR key[80];
    } from{7, "\x01" "comp.os.linux"}, ownSource{7, "\x01" "my.notes"};
    const struct {
        TreeItem **parent;
        const Render *source;
        bool allowed;
    } cases[] = {
        {&saved_, &from, true},  {&own, &from, true},       {&sent, &from, false},
        {&group_, &from, false}, {&own, &ownSource, false}, {&special_, &from, false},
    };
    for (const auto &c : cases) {
        TreeDragEntry e = Entry("Article", nullptr);
        e.value1 = (ULONG_PTR)c.source;
        EXPECT_EQ(Allowed(e, *c.parent, nullptr), c.allowed) << (const char *)(*c.parent)->data + 16;
    }
}

TEST_F(CpcDrag, AGroupDroppedIntoABookMovesThereAndTheListIsSaved)
{
    TreeDragEntry e = Entry("Group", group_);
    TreeDragEntry *list[] = {&e};
    TreeDropInfo drop{list, 1, c_, nullptr};
    ControlPanelDrop(NULLHANDLE, view_->tree, &drop);
    WithSubs([](SubsTree *t) {
        EXPECT_EQ(t->nodes[Index(t, "C")]->firstChild, t->nodes[Index(t, "comp.os.linux")]);
    });
    /* Saved with the group inside the book. */
    WaitForWorkers();
    const std::string saved = SavedSubs();
    const size_t book = saved.find("Book \"C\""), group = saved.find("\n    comp.os.linux 1\r\n");
    ASSERT_NE(book, std::string::npos) << saved;
    ASSERT_NE(group, std::string::npos) << saved;
    EXPECT_LT(book, group) << saved;
}

/* Dropping a server on a group: the group takes it, unless the same group is subscribed on that
 * server already (once per server). */
TEST_F(CpcDrag, AServerDroppedOnAGroupKeepsTheRuleOfOneSubscriptionPerServer)
{
    WithSubs([](SubsTree *t) { AddSubsNode(t, nullptr, "comp.os.linux", 2, NODE_GROUP); });
    auto setServer = [](const std::string &key, LONG server) {
        GroupHeaderData *d = nullptr;
        ASSERT_EQ(LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__), 1u);
        d->info.server = server;
        UnlockHeaderData(d, __LINE__, __FILE__);
    };
    const std::string first = std::string("\x01") + "comp.os.linux", second = std::string("\x02") + "comp.os.linux";
    setServer(first, 0);
    setServer(second, 3);
    TreeItem serverRow{};
    serverRow.state = 1;
    auto drop = [&](LONG server) {
        serverRow.user1 = serverRow.user2 = server;
        TreeDragEntry e = Entry("Server", &serverRow);
        TreeDragEntry *list[] = {&e};
        TreeDropInfo info{list, 1, group_, nullptr};
        ControlPanelDrop(NULLHANDLE, view_->tree, &info);
    };
    auto serverOf = [](const std::string &key) {
        GroupInfo gi{};
        QueryGroupInfo(key.c_str(), &gi);
        return gi.server;
    };
    drop(3);
    EXPECT_EQ(serverOf(first), 0);
    ASSERT_EQ(CpcBoxes().size(), 1u);
    EXPECT_EQ(CpcBoxes()[0].text, "This group is already subscribed on that server.");
    drop(5);
    EXPECT_EQ(serverOf(first), 5);
}

} // namespace

namespace {

/* A group of the All Groups list (a row whose data points at its list entry), as the list's tree
 * makes it. */
TreeItem *ListRow(HWND tree, const GroupListEntry *entry)
{
    ListRowData d;
    std::memset(&d, 0, sizeof d);
    d.entry = entry;
    d.end = (UCHAR)std::strlen(entry->name);
    std::vector<char> data(TREE_DEFAULT_DATA_SIZE, 0);
    std::memcpy(data.data(), &d, sizeof d);
    return AddTreeItem(data.data(), 2, 0, tree);
}

/* Groups dragged from the All Groups list (through the Subscriptions tab) are taken by a book of
 * the Subscriptions tree, as its own groups are, and dropped into a book are subscribed there on
 * the current server, saved with the book; a group already subscribed on that server is refused
 * with its box. */
TEST_F(CpcDrag, GroupsOfTheGroupListDroppedIntoABookAreSubscribedThere)
{
    TreeCreateData create{};
    create.storage = TREE_HEAP;
    create.capacity = 8;
    HWND list = WinCreateWindow(HWND_DESKTOP, TREE_CLASS, "", WS_VISIBLE, 0, 0, 300, 120, NULLHANDLE, HWND_TOP, 8,
                                &create, nullptr);
    ASSERT_NE(list, NULLHANDLE);
    GroupListEntry entries[2] = {};
    std::strcpy(entries[0].name, "comp.lang.c");
    std::strcpy(entries[1].name, "comp.os.linux");
    TreeItem *lang = ListRow(list, &entries[0]), *linux = ListRow(list, &entries[1]);

    const struct {
        TreeItem **parent, **onto;
        bool allowed;
    } cases[] = {
        {&c_, nullptr, true},  {&a_, &b_, true},           {&heading_, nullptr, false},
        {&group_, nullptr, false}, {nullptr, &special_, false}, {&saved_, nullptr, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Allowed(Entry("Listed Group", lang), c.parent ? *c.parent : nullptr, c.onto ? *c.onto : nullptr),
                  c.allowed)
            << (c.parent && *c.parent ? (const char *)(*c.parent)->data + 16 : "-");

    TreeDragEntry e1 = Entry("Listed Group", lang), e2 = Entry("Listed Group", linux);
    TreeDragEntry *dropped[] = {&e1, &e2};
    TreeDropInfo drop{dropped, 2, c_, nullptr};
    ControlPanelDrop(NULLHANDLE, view_->tree, &drop);
    WaitForWorkers();
    WithSubs([](SubsTree *t) {
        const LONG book = Index(t, "C"), lang = Index(t, "comp.lang.c");
        ASSERT_GE(lang, 0) << "comp.lang.c was not subscribed";
        EXPECT_EQ(t->nodes[lang]->type, NODE_GROUP);
        EXPECT_EQ(t->nodes[lang]->parent, t->nodes[book]);
    });
    const std::string saved = SavedSubs();
    const size_t book = saved.find("Book \"C\""), group = saved.find("comp.lang.c");
    ASSERT_NE(group, std::string::npos) << saved;
    EXPECT_LT(book, group) << saved;
    /* comp.os.linux was subscribed on server 0 already: refused, once. */
    ASSERT_EQ(CpcBoxes().size(), 1u);
    EXPECT_EQ(CpcBoxes()[0].title, "Cannot subscribe");
    WinDestroyWindow(list);
}

}  // namespace

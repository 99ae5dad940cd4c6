/* The Subscriptions tree and the group lists: the rows a build makes (hierarchy, books, server
 * names, aliases, local groups, counts and colours), what a rebuild keeps, the live update of a
 * group's row and its books, and the picture of the tree. */
#include "cpbtest.h"

#include <pm/dlg.h>

#include "ctrlpan/cpcmd.h"
#include "hdl/ctlhelp.h"
#include "support/pictures.h"

namespace {

void AddListEntry(GroupList *list, const char *name, ULONG carried, ULONG isNew)
{
    ASSERT_NE(AddGroupListEntry(list, name, isNew, carried), nullptr);
}

}  // namespace

class TreeTest : public CpbTest {
  public:
    HWND ShowSubs()
    {
        HWND view = CreateSubscriptionsView();
        ShowInPanel(12005);
        EXPECT_NE(view, 0u);
        WaitWorkers();
        return view;
    }
    void Rebuild()
    {
        RunWorker(nullptr, nullptr, 0, GDR_LOCK_SUBS | GDR_BUILD_SUBS);
    }
};

TEST_F(TreeTest, WithTheDefaultsTheTreeIsFlatWithServerNamesAndTheSpecialGroups)
{
    Subscribe("comp.os.linux", 0);
    Subscribe("alt.test", 1, ROOT_BOOK_ID, "Testing");
    char local[] = "my.notes";
    ASSERT_EQ(AddSubscriptionNoTask(local, ROOT_BOOK_ID, ""), 1u);
    WaitWorkers();
    ShowSubs();
    EXPECT_EQ(SubsTexts(), (std::vector<std::string>{"Subscribed Groups", "comp.os.linux (News One)",
                                                      "Testing (News Two)", "my.notes", "", "Special Groups",
                                                      "Saved Messages", "Sent Messages"}));
    std::vector<Row> rows = SubsRows();
    EXPECT_EQ(rows[1].key, Key(1, "comp.os.linux"));
    EXPECT_GE(rows[1].user1, 2);
    EXPECT_EQ(rows[0].user1, 0);
    EXPECT_EQ(rows[4].user1, SUBS_ROW_SPECIAL);
    EXPECT_EQ(rows[6].key, Key(255, SAVED_MESSAGES));
    EXPECT_EQ(rows[1].total, "0");
    EXPECT_EQ(rows[0].total, "");
    /* Every group row, the special ones too, can be found by its key. */
    for (const char *name : {"comp.os.linux", "alt.test", "my.notes"})
        EXPECT_NE(FindGroupEntry(Key(1, name).c_str()), nullptr) << name;
    EXPECT_NE(FindGroupEntry(Key(255, SENT_MESSAGES).c_str()), nullptr);
    EXPECT_EQ(FindGroupEntry(Key(2, "comp.os.linux").c_str()), nullptr);
}

/* A server without a display name adds nothing after the group's name or alias (it added empty
 * parentheses; the group window's title, made the same way, is checked by the INN charset test). */
TEST_F(TreeTest, AServerWithoutANameAddsNoEmptyParentheses)
{
    Servers[1].name[0] = 0;
    Subscribe("comp.os.linux", 0);
    Subscribe("alt.test", 1, ROOT_BOOK_ID, "Testing");
    Subscribe("alt.other", 1);
    WaitWorkers();
    ShowSubs();
    EXPECT_EQ(SubsTexts(), (std::vector<std::string>{"Subscribed Groups", "comp.os.linux (News One)", "Testing",
                                                      "alt.other", "", "Special Groups", "Saved Messages",
                                                      "Sent Messages"}));
}

TEST_F(TreeTest, GroupNamesShareTheirBranchRowsByDepth)
{
    Globals.subsNoBranches = 0;
    struct Case {
        USHORT depth;
        std::vector<std::string> rows;
    } cases[] = {
        {1, {"Subscribed Groups", "comp", "  lang.c (News One)", "  os.linux (News One)", "alt", "  test (News One)"}},
        {2, {"Subscribed Groups", "comp", "  lang", "    c (News One)", "  os", "    linux (News One)", "alt",
             "  test (News One)"}},
    };
    Subscribe("comp.lang.c", 0);
    Subscribe("comp.os.linux", 0);
    Subscribe("alt.test", 0);
    ShowSubs();
    for (const Case &c : cases) {
        Globals.subsBranches = c.depth;
        Rebuild();
        /* With branches the books' children are sorted, so alt comes first. */
        std::vector<std::string> got = SubsTexts();
        got.resize(got.size() - 4);
        std::vector<std::string> want = c.rows;
        std::vector<std::string> sorted(want.begin() + 1, want.end());
        EXPECT_EQ(got.size(), want.size()) << "depth " << c.depth;
        EXPECT_EQ(got[0], "Subscribed Groups");
        EXPECT_EQ(got[1], "alt") << "depth " << c.depth;
        EXPECT_TRUE(std::find(got.begin(), got.end(), want[1]) != got.end());
        for (const std::string &r : sorted)
            EXPECT_TRUE(std::find(got.begin(), got.end(), r) != got.end()) << r << " depth " << c.depth;
    }
    /* The branch rows' hidden text names the branch with ".*". */
    bool found = false;
    for (const Row &r : SubsRows())
        if (r.text == "comp")
            found = r.key == Key(1, "comp.*");
    EXPECT_TRUE(found);
}

TEST_F(TreeTest, BooksHoldTheirGroupsAndSumTheirStates)
{
    UCHAR outer = AddBookNode("Reading", 3);
    Subscribe("alt.quiet", 0, outer);
    UCHAR inner = AddBookNode("Deep", 4, outer);
    Subscribe("alt.busy", 0, inner);
    SetGroupState(Key(1, "alt.busy"), 5, 12, GOF_HAS_NEW | GOF_HAS_OWN_REPLY);
    HWND view = ShowSubs();
    std::vector<std::string> texts = SubsTexts();
    EXPECT_EQ(texts[1], "Reading");
    EXPECT_EQ(texts[2], "  alt.quiet (News One)");
    EXPECT_EQ(texts[3], "  Deep");
    EXPECT_EQ(texts[4], "    alt.busy (News One)");
    std::vector<Row> rows = SubsRows();
    EXPECT_EQ(rows[1].user2, outer);
    EXPECT_EQ(rows[4].unread, "5");
    EXPECT_EQ(rows[4].total, "12");
    EXPECT_EQ(rows[4].user2, 2);
    /* The book several levels up shows the mark and the colours of the group's state. */
    TreeInfo *info = Info(view);
    TreeItem *book = info->head->next;
    ASSERT_EQ(std::string(SubsRowText(book)), "Reading");
    auto *d = reinterpret_cast<SubsRowData *>(book->data);
    EXPECT_NE(d->newBitmap, 0u);
    EXPECT_EQ(d->nameColour, 21);

    /* The state goes away: the row and both books follow without a rebuild. */
    GroupHeaderData *gd = nullptr;
    HMTX busy = 0;
    ASSERT_TRUE(LockHeaderData(&gd, 1, Key(1, "alt.busy").c_str(), &busy, __LINE__, __FILE__));
    gd->info.options &= ~GOF_RECOUNT_BITS;
    gd->info.unreadCount = 0;
    UnlockHeaderData(gd, __LINE__, __FILE__);
    ASSERT_TRUE(LockHeaderData(&gd, 1, Key(1, "alt.busy").c_str(), &busy, __LINE__, __FILE__));
    UpdateGroupDisplay(nullptr, gd);
    UnlockHeaderData(gd, __LINE__, __FILE__);
    EXPECT_EQ(d->newBitmap, 0u);
    EXPECT_EQ(d->nameColour, 17);
    EXPECT_EQ(SubsRows()[4].unread, "0");
}

TEST_F(TreeTest, ARebuildKeepsExpandedBooksAndTheSelection)
{
    UCHAR book = AddBookNode("Reading", 3);
    Subscribe("alt.one", 0, book);
    Subscribe("alt.two", 0);
    HWND view = ShowSubs();
    TreeInfo *info = Info(view);
    TreeItem *bookRow = info->head->next;
    ASSERT_TRUE(bookRow->flags & TIF_PARENT);
    ExpandTreeItem(view, info, bookRow, 0);
    TreeItem *two = FindGroupEntry(Key(1, "alt.two").c_str())->item;
    SelectOnlyTreeItem(view, two, (LONG)QueryTreeItemRow(view, two));
    Rebuild();
    bookRow = info->head->next;
    EXPECT_TRUE(bookRow->flags & TIF_EXPANDED);
    two = FindGroupEntry(Key(1, "alt.two").c_str())->item;
    EXPECT_TRUE(two->flags & TIF_SELECTED);
    EXPECT_EQ(info->selectionCount, 1);

    /* The book's state is written back into its node before SUBS.DAT is saved. */
    SubsTree *t = nullptr;
    ASSERT_TRUE(LockSubsData(&t, nullptr));
    EXPECT_EQ(FindBook(t, book)->expanded, 2);
    UnlockSubsData(t);
}

TEST_F(TreeTest, TheGroupListsShowTheCurrentServersGroupsAndItsNewOnes)
{
    GroupList *list = nullptr;
    ASSERT_TRUE(LockGroupsData(&list, nullptr));
    AddListEntry(list, "alt.test", 0x1, 0x0);
    AddListEntry(list, "comp.lang.c", 0x3, 0x1);
    AddListEntry(list, "comp.os.linux", 0x1, 0x0);
    AddListEntry(list, "misc.only.two", 0x2, 0x2);
    UnlockGroupsData(list);
    Globals.allBranches = 1;
    Globals.allNoBranches = 0;
    Globals.newNoBranches = 1;
    HWND all = CreateAllGroupsView();
    HWND fresh = CreateNewGroupsView();
    ShowInPanel(12007);
    WaitWorkers();
    EXPECT_EQ(ListTexts(all),
              (std::vector<std::string>{"alt", "  test", "comp", "  lang.c *", "  os.linux"}));
    EXPECT_EQ(ListTexts(fresh), (std::vector<std::string>{"comp.lang.c *"}));
    /* Server 1 through the worker (the list is locked by it). */
    CurrentServer = 1;
    RunWorker(nullptr, nullptr, 0, GDR_LOCK_GROUPS | GDR_BUILD_ALL | GDR_BUILD_NEW);
    EXPECT_EQ(ListTexts(all), (std::vector<std::string>{"comp", "  lang.c", "misc", "  only.two *"}));
    EXPECT_EQ(ListTexts(fresh), (std::vector<std::string>{"misc.only.two *"}));
    EXPECT_EQ(CtrlPanel.newListServer, 1);
}

// A group that is also the branch of the groups after it ("control" and "control.cancel") is one
// row, holding the others below it.
TEST_F(TreeTest, AGroupThatIsAlsoABranchIsShownOnce)
{
    GroupList *list = nullptr;
    ASSERT_TRUE(LockGroupsData(&list, nullptr));
    AddListEntry(list, "alt.test", 0x1, 0x0);
    AddListEntry(list, "control", 0x1, 0x0);
    AddListEntry(list, "control.cancel", 0x1, 0x0);
    AddListEntry(list, "control.newgroup", 0x1, 0x0);
    AddListEntry(list, "junk", 0x1, 0x0);
    UnlockGroupsData(list);
    Globals.allBranches = 1;
    Globals.allNoBranches = 0;
    HWND all = CreateAllGroupsView();
    ShowInPanel(12007);
    WaitWorkers();
    EXPECT_EQ(ListTexts(all),
              (std::vector<std::string>{"alt", "  test", "control", "  cancel", "  newgroup", "junk"}));
}

TEST_F(TreeTest, SubscribingFromAListUsesTheDialogsChoices)
{
    GroupList *list = nullptr;
    ASSERT_TRUE(LockGroupsData(&list, nullptr));
    AddListEntry(list, "alt.one", 0x1, 0);
    AddListEntry(list, "alt.two", 0x1, 0);
    AddListEntry(list, "comp.lang.c", 0x1, 0);
    UnlockGroupsData(list);
    Globals.allBranches = 1;
    Globals.allNoBranches = 0;
    UCHAR book = AddBookNode("Reading", 3);
    HWND all = CreateAllGroupsView();
    ShowInPanel(12007);
    WaitWorkers();
    /* The "alt" branch row: both of its groups, after the whole-tree question. */
    TreeInfo *info = Info(all);
    TreeItem *alt = info->head;
    SelectOnlyTreeItem(all, alt, 0);
    CpbBoxAnswer() = MBID_YES;
    std::vector<std::string> listed;
    auto check = [](HWND dlg, PVOID user) {
        auto *out = static_cast<std::vector<std::string> *>(user);
        HWND groups = WinWindowFromID(dlg, DID_SUBSCRIBE_GROUPS);
        LONG n = LONGFROMMR(WinSendMsg(groups, LM_QUERYITEMCOUNT, nullptr, nullptr));
        for (LONG i = 0; i < n; ++i) {
            char text[100] = "";
            WinSendMsg(groups, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
            out->push_back(text);
        }
        ListSelectByHandle(WinWindowFromID(dlg, DID_SUBSCRIBE_BOOK), 3);
        WinSendDlgItemMsg(dlg, DID_SUBSCRIBE_NONE, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        WinSendDlgItemMsg(dlg, DID_SUBSCRIBE_HEADERS, BM_SETCHECK, MPFROMSHORT(0), nullptr);
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
    };
    WinScriptReset();
    WinScriptDialog(DLG_SUBSCRIBE, nullptr, 0, nullptr, check, &listed, 1);
    SubscribeSelected();
    WaitWorkers();
    EXPECT_EQ(listed, (std::vector<std::string>{"alt.one", "alt.two"}));
    ASSERT_EQ(CpbBoxes().size(), 1u);
    EXPECT_EQ(CpbBoxes()[0], "Subscribe to the entire tree?: Are you sure you would like to subscribe to the entire "
                             "tree(s) you selected? (2 items)");
    SubsTree *t = nullptr;
    ASSERT_TRUE(LockSubsData(&t, nullptr));
    SubsNode *b = FindBook(t, book);
    ASSERT_NE(b->firstChild, nullptr);
    EXPECT_STREQ(b->firstChild->name, "alt.one");
    EXPECT_STREQ(b->lastChild->name, "alt.two");
    UnlockSubsData(t);
    for (LONG k = 0; k < TASK_KINDS; ++k)
        EXPECT_EQ(QueryProcessManagerState()->head[0][k], nullptr);

    /* The same groups again on the same server: refused one by one. */
    CpbBoxes().clear();
    WinScriptReset();
    SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptDialog(DLG_SUBSCRIBE, nullptr, 1, ok, nullptr, nullptr, 1);
    SubscribeSelected();
    WaitWorkers();
    ASSERT_EQ(CpbBoxes().size(), 3u);
    EXPECT_EQ(CpbBoxes()[1],
              "Cannot subscribe: You may not subscribe to the group \"alt.one\" more than once on the same server");
}

TEST_F(TreeTest, PictureOfTheSubscriptionTreeWithABookAndCounts)
{
    UCHAR book = AddBookNode("Reading", 3);
    Subscribe("comp.lang.c", 0, book);
    Subscribe("alt.test", 1, book, "Testing");
    Subscribe("comp.os.linux", 0);
    char local[] = "my.notes";
    ASSERT_EQ(AddSubscriptionNoTask(local, ROOT_BOOK_ID, ""), 1u);
    WaitWorkers();
    SetGroupState(Key(1, "comp.lang.c"), 3, 42, GOF_HAS_NEW);
    SetGroupState(Key(1, "alt.test"), 7, 19, GOF_HAS_HIGHLIGHTED);
    SetGroupState(Key(1, "comp.os.linux"), 0, 128, 0);
    SubsTree *t = nullptr;
    ASSERT_TRUE(LockSubsData(&t, nullptr));
    FindBook(t, book)->expanded = 2;
    UnlockSubsData(t);
    HWND view = ShowSubs();
    WinShowWindow(status_, FALSE);
    /* In the control panel's main pane, as the window places it. */
    PositionMainView(view);
    RecountTreeRows(view, 0);
    Pump();
    WinUpdateWindow(frame_);
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "subscriptions_tree", 0.02));
}

namespace {

std::string Repeat(const char *text, int n)
{
    std::string out;
    while (n-- > 0)
        out += text;
    return out;
}

}  // namespace

/* Names and aliases longer than their fields are cut between characters, never inside one: a
 * subscription's alias (80 bytes), a renamed book (79), a row's shown text beside a long key
 * (78), and the name a refusal box quotes (200). */
TEST_F(TreeTest, LongNamesAndAliasesAreCutBetweenCharacters)
{
    const std::string zhe = "\xd0\x96"; /* Ж, two bytes: after an odd start every cut is inside one */
    Subscribe("alt.test", 0, ROOT_BOOK_ID, ("x" + Repeat(zhe.c_str(), 60)).c_str());
    GroupInfo info;
    ASSERT_TRUE(QueryGroupInfo(Key(1, "alt.test").c_str(), &info));
    EXPECT_EQ(std::string(info.alias), "x" + Repeat(zhe.c_str(), 39));

    /* The longest name a node holds leaves 78 bytes of the row for the alias and the server. */
    const std::string longName = "alt." + std::string(75, 'n');
    Subscribe(longName.c_str(), 0, ROOT_BOOK_ID, ("x" + Repeat(zhe.c_str(), 39)).c_str());

    UCHAR book = AddBookNode("Work", 7);
    ASSERT_EQ(RenameBook(book, ("xy" + Repeat(zhe.c_str(), 50)).c_str()), 1u);
    WaitWorkers();

    ShowSubs();
    std::vector<std::string> texts = SubsTexts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[1], "x" + Repeat(zhe.c_str(), 39) + " (News One)");
    EXPECT_EQ(texts[2], "x" + Repeat(zhe.c_str(), 38));
    EXPECT_EQ(texts[3], "xy" + Repeat(zhe.c_str(), 38));
    SubsTree *t = nullptr;
    ASSERT_TRUE(LockSubsData(&t, nullptr));
    EXPECT_EQ(std::string(FindBook(t, book)->name), "xy" + Repeat(zhe.c_str(), 38));
    UnlockSubsData(t);

    CpbBoxes().clear();
    char tooLong[512];
    std::snprintf(tooLong, sizeof tooLong, "alt.x%s", Repeat(zhe.c_str(), 120).c_str());
    EXPECT_EQ(SubscribeGroup(tooLong, ROOT_BOOK_ID, "", 0, SUBSCRIBE_NONE), 0u);
    ASSERT_EQ(CpbBoxes().size(), 1u);
    EXPECT_NE(CpbBoxes()[0].find("\"alt.x" + Repeat(zhe.c_str(), 97) + "\" is longer"), std::string::npos)
        << CpbBoxes()[0];
}

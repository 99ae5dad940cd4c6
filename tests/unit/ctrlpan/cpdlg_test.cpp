/* The book, user-group and find dialogs: book ids chosen lowest first, the parent and the root,
 * renaming a book that has gone, the user group's identifier check, the find pattern, the book
 * combo box, a search in the Subscriptions tree, and pictures of the four dialogs. */
#include "cpcfixture.h"

#include "ctrlpan/ctrlpan.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "support/pictures.h"

#include <string>

namespace {

// Runs the dialogs and the functions behind them without a user. WinScriptDialog is given a
// callback or a list of actions before the dialog opens; the callback fills in fields, presses
// buttons and at the end posts the command that closes the dialog, since WinDlgBox does not return
// before that. Results are then read from the subscriptions tree, the saved list and the recorded
// message boxes. Saves and rebuilds run on workers that hold the same tree, so tests wait for them
// before they compare what was saved. Two later fixtures build tree windows by hand for the
// searches.
class CpcDialogs : public CpcTest {
protected:
    // Adds a book straight to the data, without the save and rebuild that AddBook asks for. The
    // caller picks the id; without a parent the book goes to the top level.
    static SubsNode *Book(SubsTree *t, const char *name, UCHAR id, SubsNode *parent = nullptr)
    {
        return AddSubsNode(t, parent, name, id, NODE_BOOK);
    }
    /* Runs a dialog with the scripted user and keeps its picture when a name is given. */
    struct Shot {
        std::string path;
        std::vector<SCRIPTACTION> actions;
    };
};

TEST_F(CpcDialogs, NewBookIdsAreTheLowestFreeOnes)
{
    WithSubs([](SubsTree *t) {
        EXPECT_EQ(FreeBookId(t), 1);
        // Takes every id but the last. 254 is the highest a book can get, as 255 stands for the
        // root, and once it is used up the answer is 0 for none free.
        for (int id = 1; id <= 253; ++id)
            ASSERT_NE(Book(t, ("b" + std::to_string(id)).c_str(), (UCHAR)id), nullptr);
        EXPECT_EQ(FreeBookId(t), 254);
        ASSERT_NE(Book(t, "last", 254), nullptr);
        EXPECT_EQ(FreeBookId(t), 0);
    });
    /* A deleted book's id is used again, lowest first. */
    DeleteBook(7, MBID_NO);
    // Now 3 and 7 are both free; the next id must be 3 although 7 was freed first.
    DeleteBook(3, MBID_NO);
    WithSubs([](SubsTree *t) { EXPECT_EQ(FreeBookId(t), 3); });
}

TEST_F(CpcDialogs, AddBookGoesUnderItsParentOrTheRootAndAsksForASaveAndRebuild)
{
    WithSubs([](SubsTree *t) { Book(t, "Computers", 1); });
    // The return value is the new book's id, the lowest free one: book 1 exists, so the three
    // calls give 2, 3 and 4.
    EXPECT_EQ(AddBook("Linux", 1), 2);
    EXPECT_EQ(AddBook("Elsewhere", 99), 3); /* no such parent: the root */
    EXPECT_EQ(AddBook("Top", ROOT_BOOK_ID), 4);
    WaitForWorkers(); /* each addition asked for a save and a rebuild, which hold the tree */
    WithSubs([](SubsTree *t) {
        SubsNode *linux = FindBook(t, 2);
        // An ASSERT inside a lambda leaves only the lambda. It keeps the lines below from using a
        // null node, but the test itself goes on after WithSubs.
        ASSERT_NE(linux, nullptr);
        EXPECT_STREQ(linux->name, "Linux");
        EXPECT_EQ(linux->parent, FindBook(t, 1));
        EXPECT_EQ(linux->expanded, 0);
        EXPECT_EQ(FindBook(t, 3)->parent, t->nodes[0]);
        // Elsewhere went under the root just before Top, so this also shows that a new book is put
        // at the end of its parent's children.
        EXPECT_EQ(t->nodes[0]->lastChild, FindBook(t, 4));
    });
    /* Saved. */
    const std::string saved = SavedSubs();
    for (const char *name : {"Linux", "Elsewhere", "Top"})
        EXPECT_NE(saved.find(name), std::string::npos) << name;
}

TEST_F(CpcDialogs, AddBookDialogWithoutAParentChoiceAddsUnderTheRoot)
{
    WithSubs([](SubsTree *t) { Book(t, "Computers", 1); });
    // Has to be set up before WinDlgBox, which runs the dialog to its end before it returns.
    WinScriptDialog(DLG_ADDBOOK, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID) {
                        WinSetDlgItemText(dlg, DID_BOOK_NAME, "Unsorted");
                        // Takes away the choice in the parent list. The dialog is opened with book
                        // 1 as its parent, so a book that ends up under the root shows that the
                        // list decides and not the parameter.
                        WinSendDlgItemMsg(dlg, DID_BOOK_PARENT, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), 0);
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    nullptr, 1);
    UCHAR parent = 1;
    BookDlgParam p = {8, &parent};
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, AddBookDlgProc, NULLHANDLE, DLG_ADDBOOK, &p), (ULONG)DID_OK);
    WithSubs([](SubsTree *t) {
        ASSERT_NE(FindBook(t, 2), nullptr);
        EXPECT_STREQ(FindBook(t, 2)->name, "Unsorted");
        EXPECT_EQ(FindBook(t, 2)->parent, t->nodes[0]);
    });
}

TEST_F(CpcDialogs, AddBookRefusesAnEmptyNameAndStaysOpen)
{
    struct Seen {
        bool visible = false;
        size_t boxes = 0;
    } seen;
    // The callback has no captures, so what it sees goes back through the user pointer; seen lives
    // until WinDlgBox has returned.
    WinScriptDialog(DLG_ADDBOOK, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        auto *s = static_cast<Seen *>(user);
                        // Sent, not posted: OK has been dealt with in full when the call returns,
                        // so the next two lines see its effect. The Cancel below is posted, to be
                        // handled after the callback is done.
                        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                        s->visible = WinIsWindowVisible(dlg);
                        s->boxes = CpcBoxes().size();
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                    },
                    &seen, 1);
    UCHAR parent = ROOT_BOOK_ID;
    BookDlgParam p = {8, &parent};
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, AddBookDlgProc, NULLHANDLE, DLG_ADDBOOK, &p), (ULONG)DID_CANCEL);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.boxes, 1u);
    // A save asked for by mistake would come from a worker, so it must have had its chance before
    // the list is found empty.
    WaitForWorkers();
    EXPECT_EQ(SavedSubs(), ""); /* nothing to save */
}

TEST_F(CpcDialogs, RenamingABookThatWasDeletedMeanwhileChangesNothing)
{
    WithSubs([](SubsTree *t) { Book(t, "Old", 5); });
    EXPECT_EQ(RenameBook(5, "New"), 1u);
    WithSubs([](SubsTree *t) { EXPECT_STREQ(FindBook(t, 5)->name, "New"); });
    DeleteBook(5, MBID_NO);
    // Lets the save for the deletion finish, so that before holds the list without the book.
    // Otherwise that late save could look like a change made by the second rename.
    WaitForWorkers();
    const std::string before = SavedSubs();
    // The result is 1 for a renamed book and 0 when no book has the id any more.
    EXPECT_EQ(RenameBook(5, "Again"), 0u);
    WaitForWorkers();
    EXPECT_EQ(SavedSubs(), before);
    WithSubs([](SubsTree *t) { EXPECT_EQ(FindBook(t, 5), nullptr); });
}

TEST_F(CpcDialogs, RenameDialogShowsTheNameAndStoresTheNewOne)
{
    WithSubs([](SubsTree *t) { Book(t, "Misc", 9); });
    std::string shown;
    WinScriptDialog(DLG_RENAMEBOOK, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        char text[100] = "";
                        // The field is read before it is overwritten, as this is the only moment
                        // when the name put in by the dialog can be seen.
                        WinQueryDlgItemText(dlg, DID_BOOK_NAME, sizeof text, text);
                        *static_cast<std::string *>(user) = text;
                        WinSetDlgItemText(dlg, DID_BOOK_NAME, "Miscellany");
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    &shown, 1);
    UCHAR book = 9;
    BookDlgParam p = {8, &book};
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RenameBookDlgProc, NULLHANDLE, DLG_RENAMEBOOK, &p);
    EXPECT_EQ(shown, "Misc");
    WithSubs([](SubsTree *t) { EXPECT_STREQ(FindBook(t, 9)->name, "Miscellany"); });
}

TEST_F(CpcDialogs, UserGroupIdentifierWithABlankIsRefusedAndTheDialogStays)
{
    WithSubs([](SubsTree *t) { Book(t, "Local", 2); });
    struct Seen {
        bool visible = false;
        size_t asked = 0;
    } seen;
    WinScriptDialog(DLG_USERGROUP, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        auto *s = static_cast<Seen *>(user);
                        WinSetDlgItemText(dlg, DID_BOOK_NAME, "my notes");
                        // Sent, so that the refusal is over before the window and the tree are
                        // looked at.
                        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                        s->visible = WinIsWindowVisible(dlg);
                        SubsTree *t = nullptr;
                        if (LockSubsData(&t, nullptr) == 1) {
                            // Slots of the node table can be null, so each one is tested before
                            // its type is read.
                            for (LONG i = 0; i < t->count; ++i)
                                if (t->nodes[i] && t->nodes[i]->type == NODE_GROUP)
                                    s->asked++;
                            // Must come before the second OK: the dialog needs the subscriptions
                            // itself to make the group, and the next test shows that it fails
                            // while they are held.
                            UnlockSubsData(t);
                        }
                        /* A blank in the alias is fine. */
                        WinSetDlgItemText(dlg, DID_BOOK_NAME, "notes");
                        WinSetDlgItemText(dlg, DID_UG_ALIAS, "My notes");
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    &seen, 1);
    UCHAR book = 2;
    BookDlgParam p = {8, &book};
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, CreateUserGroupDlgProc, NULLHANDLE, DLG_USERGROUP, &p),
              (ULONG)DID_OK);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.asked, 0u);
    // One box for two presses of OK: the blank in the identifier raised it, the blank in the alias
    // did not.
    ASSERT_EQ(CpcBoxes().size(), 1u);
    EXPECT_EQ(CpcBoxes()[0].title, "Cannot create group");
    EXPECT_EQ(CpcBoxes()[0].text, "The group identifer must not contain any spaces.  Please put the name with "
                                  "spaces into the alias field.");
    /* The user group made in its book, with its alias. */
    std::string key;
    WithSubs([&](SubsTree *t) {
        for (LONG i = 0; i < t->count; ++i)
            if (SubsNode *n = t->nodes[i]; n && n->type == NODE_GROUP) {
                EXPECT_STREQ(n->name, "notes");
                EXPECT_EQ(n->parent, FindBook(t, 2));
                // The key for the header data is the node's id byte followed by its name. It is
                // copied into a string so that it can be used once the tree is unlocked again.
                key = std::string(1, (char)n->id) + n->name;
            }
    });
    // With no group in the tree the loop above would have checked nothing, and the key would still
    // be empty.
    ASSERT_FALSE(key.empty());
    GroupHeaderData *d = nullptr;
    // The alias is kept in the group's header data and not in its tree node, so it takes a second
    // lock, with 1 for success. It is taken after WithSubs has finished, so this test never holds
    // both.
    ASSERT_EQ(LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__), 1u);
    EXPECT_STREQ(d->info.alias, "My notes");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(CpcDialogs, UserGroupThatCannotBeMadeKeepsTheDialogOpenAndAnEmptyOneClosesIt)
{
    struct Seen {
        bool visible = false;
    } seen;
    WinScriptDialog(DLG_USERGROUP, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID user) {
                        /* The subscriptions are held elsewhere: the group cannot be made. */
                        SubsTree *held = nullptr;
                        // Held across the first OK, which is therefore sent and not posted: it has
                        // to run while the lock is still taken.
                        EXPECT_EQ(LockSubsData(&held, nullptr), 1u);
                        WinSetDlgItemText(dlg, DID_BOOK_NAME, "taken");
                        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                        static_cast<Seen *>(user)->visible = WinIsWindowVisible(dlg);
                        UnlockSubsData(held);
                        // The lock is free again by now, so what the second OK does depends on the
                        // empty name alone.
                        WinSetDlgItemText(dlg, DID_BOOK_NAME, "");
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                    },
                    &seen, 1);
    UCHAR book = ROOT_BOOK_ID;
    BookDlgParam p = {8, &book};
    // The result is DID_OK although no group was made: an empty name simply ends this dialog,
    // while the dialog for a new book refuses one.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, CreateUserGroupDlgProc, NULLHANDLE, DLG_USERGROUP, &p),
              (ULONG)DID_OK);
    EXPECT_TRUE(seen.visible);
    /* Asked once: the locked data was reported; the empty name closed the dialog unasked. */
    ASSERT_EQ(CpcBoxes().size(), 1u);
    EXPECT_EQ(CpcBoxes()[0].title, "Group Data Locked");
    WithSubs([](SubsTree *t) {
        for (LONG i = 0; i < t->count; ++i)
            EXPECT_FALSE(t->nodes[i] && t->nodes[i]->type == NODE_GROUP) << t->nodes[i]->name;
    });
}

TEST_F(CpcDialogs, FindPatternsGetStarsWhereTheyAreMissing)
{
    // A star is added only at an end that has none: "*os2" gets one behind it, "comp.*" one in
    // front, and "*a*" stays as it is. Empty text has a star at neither end and gets both.
    const struct {
        const char *typed, *pattern;
    } cases[] = {{"os2", "*os2*"}, {"*os2", "*os2*"}, {"comp.*", "*comp.*"}, {"*a*", "*a*"}, {"", "**"}};
    for (const auto &c : cases) {
        char out[140];
        BuildFindPattern(c.typed, out, sizeof out);
        EXPECT_STREQ(out, c.pattern) << c.typed;
    }
}

TEST_F(CpcDialogs, BookComboListsTheRootAndTheBooksIndentedByDepth)
{
    WithSubs([](SubsTree *t) {
        SubsNode *a = Book(t, "A", 1);
        // A group between the books, which must not turn up in the list: five entries are the root
        // and four books.
        AddSubsNode(t, a, "comp.os.linux", 1, NODE_GROUP);
        SubsNode *b = Book(t, "B", 2, a);
        Book(t, "C", 3, b);
        Book(t, "D", 4);
    });
    // A plain list box is enough, since it takes the same LM_ messages for its items as a combo
    // box does.
    HWND combo = WinCreateWindow(HWND_DESKTOP, WC_LISTBOX, "", 0, 0, 0, 100, 100, NULLHANDLE, HWND_TOP, 1, nullptr,
                                 nullptr);
    FillBookComboBox(combo);
    // Each level adds four blanks, so C, three levels below the root, has twelve. D comes after
    // everything inside A, which makes the order that of a walk through the tree. The item handle
    // carries the book's id, with 255 for the root.
    const struct {
        const char *text;
        ULONG handle;
    } want[] = {{"Root", 255}, {"    A", 1}, {"        B", 2}, {"            C", 3}, {"    D", 4}};
    ASSERT_EQ(SHORT1FROMMR(WinSendMsg(combo, LM_QUERYITEMCOUNT, 0, 0)), 5);
    for (SHORT i = 0; i < 5; ++i) {
        char text[64] = "";
        WinSendMsg(combo, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
        EXPECT_STREQ(text, want[i].text);
        EXPECT_EQ((ULONG)LONGFROMMR(WinSendMsg(combo, LM_QUERYITEMHANDLE, MPFROMSHORT(i), 0)), want[i].handle);
    }
    WinDestroyWindow(combo);
}

/* Pictures of the four dialogs as they open (the user group over a tree with two books). */
TEST_F(CpcDialogs, EveryControlOfTheDialogsLiesBelowTheTitleBar)
{
    /* The templates place their controls from the bottom: a dialog too low for its top row
     * hides that row under its title bar (the Manually Subscribe dialog's Group field was cut). */
    const ULONG dialogs[] = {DLG_SUBSCRIBE, DLG_MANUAL_SUBSCRIBE, DLG_ADDBOOK, DLG_RENAMEBOOK, DLG_USERGROUP,
                             DLG_FINDGROUP,  DLG_WELCOME,          DLG_ABOUT};
    for (ULONG id : dialogs) {
        // Loaded with the default procedure, so the dialogs' own code does not run and only the
        // layout of the template is measured.
        HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, NULLHANDLE, id, nullptr);
        ASSERT_NE(dlg, NULLHANDLE) << id;
        SWP title;
        ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(dlg, FID_TITLEBAR), &title)) << id;
        // Goes through the direct children of the dialog, which include the parts of its frame as
        // well as the controls from the template.
        HENUM e = WinBeginEnumWindows(dlg);
        int controls = 0;
        for (HWND c; (c = WinGetNextWindow(e)) != NULLHANDLE;) {
            USHORT cid = WinQueryWindowUShort(c, QWS_ID);
            if (cid >= FID_SYSMENU && cid <= FID_CLIENT)
                continue; /* the frame's own */
            SWP s;
            WinQueryWindowPos(c, &s);
            // Positions count upwards from the bottom, so y + cy is a control's top edge. With the
            // title bar at 112, a control at 100 that is 12 high just touches it and passes; one
            // that is 13 high would reach under it.
            EXPECT_LE(s.y + s.cy, title.y) << "dialog " << id << ", control " << cid;
            ++controls;
        }
        WinEndEnumWindows(e);
        // A dialog in which no control was found would otherwise pass without a single comparison.
        EXPECT_GT(controls, 0) << id;
        WinDestroyWindow(dlg);
    }
}

TEST_F(CpcDialogs, Pictures)
{
    WithSubs([](SubsTree *t) {
        SubsNode *a = Book(t, "Computers", 1);
        Book(t, "Linux", 2, a);
    });
    // A null text leaves the field as the dialog filled it in, so the rename picture shows the
    // name of the book it was opened for.
    const struct {
        ULONG dialog;
        PFNWP proc;
        const char *name;
        const char *text;
    } dialogs[] = {{DLG_ADDBOOK, AddBookDlgProc, "add-book", "Unix"},
                   {DLG_RENAMEBOOK, RenameBookDlgProc, "rename-book", nullptr},
                   {DLG_USERGROUP, CreateUserGroupDlgProc, "user-group", "mynotes"},
                   {DLG_FINDGROUP, FindGroupDlgProc, "find-group", "os2"}};
    for (const auto &d : dialogs) {
        std::string path = PicturesDir() + "/" + d.name + ".png";
        // Carries everything the callback needs, as it cannot capture. One is made for each dialog
        // and lives until WinDlgBox returns. The find dialog has a different text field from the
        // other three, so the field's id goes along too.
        struct Ctx {
            std::string path;
            const char *text;
            ULONG field;
        } ctx{path, d.text, d.dialog == DLG_FINDGROUP ? (ULONG)DID_FINDGRP_TEXT : (ULONG)DID_BOOK_NAME};
        WinScriptDialog(d.dialog, nullptr, 0, nullptr,
                        [](HWND dlg, PVOID user) {
                            auto *c = static_cast<Ctx *>(user);
                            if (c->text)
                                WinSetDlgItemText(dlg, c->field, c->text);
                            // Taken after the text is set and while the dialog is still open; the
                            // Cancel that closes it is only posted afterwards.
                            WinWriteWindowPNG(dlg, c->path.c_str());
                            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                        },
                        &ctx, 1);
        // Linux, inside Computers. For a new book or user group it is the parent offered, for the
        // rename the book itself.
        UCHAR book = 2;
        BookDlgParam p = {8, &book};
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, d.proc, NULLHANDLE, d.dialog, d.dialog == DLG_FINDGROUP ? nullptr : &p);
        EXPECT_TRUE(MatchesReferencePicture(path, d.name)) << d.name;
    }
}

} // namespace

namespace {

/* A Subscriptions tree as the control panel builds it: a heading that cannot be selected, a
 * collapsed book with two groups, and a group at the top level. */
class CpcFind : public CpcTest {
protected:
    // Builds the rows in the order a search meets them: heading, Computers, comp.os.os2.misc,
    // comp.os.linux, alt.os2. Two of them contain os2, one inside the book and one after it, with
    // a row between that does not match.
    void SetUp() override
    {
        CpcTest::SetUp();
        TreeCreateData create{};
        create.storage = TREE_HEAP;
        create.capacity = 16;
        tree_ = WinCreateWindow(HWND_DESKTOP, TREE_CLASS, "", WS_VISIBLE, 0, 0, 300, 120, NULLHANDLE, HWND_TOP, 7,
                                &create, nullptr);
        ASSERT_NE(tree_, NULLHANDLE);
        // The tree is made known in two places, through hdlSetSubsTree and as the panel's current
        // view. FindGroupInTree is given no window, and a later test shows that it depends on the
        // current view.
        hdlSetSubsTree(tree_);
        /* The control panel shows it as its Subscriptions view. */
        CtrlPanel.subsTree = CtrlPanel.currentView = tree_;
        heading_ = Add("Subscribed Groups", "", 0, 0);
        heading_->flags |= TIF_NOSELECT;
        book_ = Add("Computers", "\x01" "Computers", 0, 1);
        // Rows added up to EndTreeChildren go below the row added last, here Computers. alt.os2
        // follows after that and is back at the top level.
        BeginTreeChildren(tree_);
        os2_ = Add("comp.os.os2.misc", "\x01" "comp.os.os2.misc", 2, 0);
        linux_ = Add("comp.os.linux", "\x01" "comp.os.linux", 3, 0);
        EndTreeChildren(tree_);
        alt_ = Add("alt.os2", "\x02" "alt.os2", 4, 0);
        RecountTreeRows(tree_, 0);
    }
    void TearDown() override
    {
        // The panel forgets the tree before the window goes, so no handle to a destroyed window is
        // left in it.
        ResetControlPanel();
        WinDestroyWindow(tree_);
        CpcTest::TearDown();
    }
    // Adds a row with its two texts one after the other, the first at byte 16 and the second just
    // behind its terminating zero. For alt.os2, 7 characters long, the hidden text starts at 16 +
    // 7 + 1 = 24. Nothing checks the length: both texts plus 18 bytes must fit into
    // TREE_DEFAULT_DATA_SIZE.
    TreeItem *Add(const char *shown, const char *hidden, TREEVALUE user1, TREEVALUE user2)
    {
        std::vector<char> data(TREE_DEFAULT_DATA_SIZE, 0);
        std::strcpy(data.data() + 16, shown);
        std::strcpy(data.data() + 16 + std::strlen(shown) + 1, hidden);
        return AddTreeItem(data.data(), user1, user2, tree_);
    }
    TreeInfo *Info() { return static_cast<TreeInfo *>(WinQueryWindowPtr(tree_, 0)); }
    // Null when nothing is selected and also when several rows are, so a search that added to the
    // selection instead of replacing it would fail the tests.
    TreeItem *Selected() { return Info()->selectionCount == 1 ? Info()->selection[0] : nullptr; }

    HWND tree_ = NULLHANDLE;
    TreeItem *heading_ = nullptr, *book_ = nullptr, *os2_ = nullptr, *linux_ = nullptr, *alt_ = nullptr;
};

TEST_F(CpcFind, AMatchInACollapsedBookIsRevealedAndFindNextGoesOn)
{
    // The book must start out closed, or finding it open later would prove nothing.
    ASSERT_FALSE(book_->flags & TIF_EXPANDED);
    // With 1 the search starts at the top, with 0 it goes on behind the selected row.
    EXPECT_EQ(FindGroupInTree("*os2*", 1), 1u);
    EXPECT_EQ(Selected(), os2_);
    EXPECT_TRUE(book_->flags & TIF_EXPANDED);
    EXPECT_EQ(Info()->cursor, os2_);
    /* "Find next" continues after the selected row. */
    EXPECT_EQ(FindGroupInTree("*os2*", 0), 1u);
    // From comp.os.os2.misc the search passes comp.os.linux, leaves the book and reaches the top
    // level.
    EXPECT_EQ(Selected(), alt_);
    EXPECT_TRUE(CpcBoxes().empty());
    /* Nothing further: the not-found box, the selection stays. */
    EXPECT_EQ(FindGroupInTree("*os2*", 0), 0u);
    // It does not start again at the top either, where comp.os.os2.misc would have matched.
    EXPECT_EQ(Selected(), alt_);
    ASSERT_EQ(CpcBoxes().size(), 1u);
    EXPECT_EQ(CpcBoxes()[0].text, "Quillet/2 was unable to find the group requested.");
    EXPECT_EQ(CpcBoxes()[0].title, "Unable to find group");
}

TEST_F(CpcFind, RowsThatCannotBeSelectedAreNeverFound)
{
    /* The heading's hidden text is empty; a book is found by its name. */
    EXPECT_EQ(FindGroupInTree("*Subscribed*", 1), 0u);
    EXPECT_EQ(FindGroupInTree("*Comp*", 1), 1u);
    EXPECT_EQ(Selected(), book_);
}

TEST_F(CpcFind, TheFindDialogRemembersThePatternForFindNext)
{
    // Two actions, type the text and press Find, take the place of a callback; pressing Find also
    // ends the dialog.
    const SCRIPTACTION find[] = {{SCRIPT_SETTEXT, DID_FINDGRP_TEXT, "linux"}, {SCRIPT_PRESS, DID_FINDGRP_FIND, nullptr}};
    WinScriptDialog(DLG_FINDGROUP, nullptr, 2, find, nullptr, nullptr, 1);
    OpenFindGroupDialog();
    // The pattern is kept with the stars already added, ready to be handed to the next search.
    EXPECT_STREQ(LastFindPattern(), "*linux*");
    EXPECT_EQ(Selected(), linux_);
}

TEST_F(CpcFind, OtherViewsAreNotSearched)
{
    CtrlPanel.currentView = HWND_DESKTOP; /* a view that is none of the three group trees */
    // The pattern matches any text, so finding nothing can only be due to the view.
    EXPECT_EQ(FindGroupInTree("*", 1), 0u);
    EXPECT_EQ(Info()->selectionCount, 0);
}

/* The All Groups list with branches, as the control panel builds it: a hierarchy row stands for
 * the first group below it and carries that group's entry. control and demo are collapsed. */
class CpcFindInList : public CpcTest {
protected:
    void SetUp() override
    {
        CpcTest::SetUp();
        TreeCreateData create{};
        create.storage = TREE_HEAP;
        create.capacity = 16;
        tree_ = WinCreateWindow(HWND_DESKTOP, TREE_CLASS, "", WS_VISIBLE, 0, 0, 300, 120, NULLHANDLE, HWND_TOP, 8,
                                &create, nullptr);
        ASSERT_NE(tree_, NULLHANDLE);
        hdlSetAllTree(tree_);
        /* The control panel shows it as its All Groups view. */
        CtrlPanel.allTree = CtrlPanel.currentView = tree_;
        const char *names[] = {"control.cancel", "control.newgroup", "demo.binaries", "demo.general", "demo.test"};
        for (size_t i = 0; i < 5; ++i) {
            // Cleared first, so the fields not set below are zero in every entry.
            std::memset(&entries_[i], 0, sizeof entries_[i]);
            std::strcpy(entries_[i].name, names[i]);
            entries_[i].carriedMask = 1;
        }
        // start and end mark the part of the entry's name that belongs to the row, end not
        // included. For control.cancel the branch has 0 to 7, "control", and the leaf below it 8
        // to 14, "cancel".
        control_ = Add(0, 0, 7, false);
        BeginTreeChildren(tree_);
        rows_[0] = Add(0, 8, 14, true);
        rows_[1] = Add(1, 8, 16, true);
        EndTreeChildren(tree_);
        // Carries the entry of demo.binaries, just as rows_[2] does. A search for that group
        // therefore meets the hierarchy row first and has to pass it by.
        demo_ = Add(2, 0, 4, false);
        BeginTreeChildren(tree_);
        for (int i = 2; i < 5; ++i)
            rows_[i] = Add(i, 5, (UCHAR)std::strlen(names[i]), true);
        EndTreeChildren(tree_);
        RecountTreeRows(tree_, 0);
    }
    void TearDown() override
    {
        hdlSetAllTree(NULLHANDLE);
        CtrlPanel.allTree = CtrlPanel.currentView = NULLHANDLE;
        WinDestroyWindow(tree_);
        CpcTest::TearDown();
    }
    // A leaf is told from a branch by the first user value: its entry number plus 2, or
    // LIST_ROW_BRANCH. The row data lies at the very start of the item's data, without the 16
    // bytes in front that the other fixture leaves.
    TreeItem *Add(int entry, UCHAR start, UCHAR end, bool leaf)
    {
        ListRowData d;
        std::memset(&d, 0, sizeof d);
        d.entry = &entries_[entry];
        d.start = start;
        d.end = end;
        std::vector<char> data(TREE_DEFAULT_DATA_SIZE, 0);
        std::memcpy(data.data(), &d, sizeof d);
        return AddTreeItem(data.data(), leaf ? entry + 2 : LIST_ROW_BRANCH, 0, tree_);
    }
    TreeInfo *Info() { return static_cast<TreeInfo *>(WinQueryWindowPtr(tree_, 0)); }
    TreeItem *Selected() { return Info()->selectionCount == 1 ? Info()->selection[0] : nullptr; }

    HWND tree_ = NULLHANDLE;
    // The rows hold pointers into this array, so it has to stay in place for as long as the tree
    // exists.
    GroupListEntry entries_[5];
    TreeItem *control_ = nullptr, *demo_ = nullptr, *rows_[5] = {};
};

/* A search finds the group's own row, not the hierarchy row its group opened, and opens only
 * the hierarchy above the row it finds. */
TEST_F(CpcFindInList, TheGroupsOwnRowIsFoundAndOnlyItsHierarchyOpened)
{
    // "demo" becomes "*demo*", which the names of all three groups below would match too, but the
    // hierarchy row comes first and is itself the answer, so nothing is opened. control.newgroup
    // lies above the row found in the case before it, which works because each search starts at
    // the top.
    const struct {
        const char *typed;
        int row; /* index into rows_; -1: the demo row itself */
        bool controlOpen, demoOpen;
    } cases[] = {
        {"demo.binaries", 2, false, true},
        {"demo.general", 3, false, true},
        {"control.newgroup", 1, true, false},
        {"demo", -1, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Closes what the case before has opened; otherwise a leftover open branch would be taken
        // for the work of this search.
        for (TreeItem *branch : {control_, demo_})
            if (branch->flags & TIF_EXPANDED)
                CollapseTreeItem(tree_, Info(), branch, 0);
        char pattern[140];
        BuildFindPattern(c.typed, pattern, sizeof pattern);
        ASSERT_EQ(FindGroupInTree(pattern, 1), 1u);
        EXPECT_EQ(Selected(), c.row < 0 ? demo_ : rows_[c.row]);
        EXPECT_EQ((control_->flags & TIF_EXPANDED) != 0, c.controlOpen);
        EXPECT_EQ((demo_->flags & TIF_EXPANDED) != 0, c.demoOpen);
    }
    EXPECT_TRUE(CpcBoxes().empty());
}

} // namespace

#include "support/helpshown.h"

namespace {

TEST_F(CpcDialogs, EachDialogShowsItsHelpPanel)
{
    ASSERT_EQ(StartProgramHelp(hab_), 1u);
    const struct {
        ULONG dialog;
        PFNWP proc;
        unsigned panel;
    } dialogs[] = {{DLG_ADDBOOK, AddBookDlgProc, HLP_PANEL_ADDBOOK},
                   {DLG_USERGROUP, CreateUserGroupDlgProc, HLP_PANEL_USERGROUP},
                   {DLG_FINDGROUP, FindGroupDlgProc, HLP_PANEL_FINDGROUP},
                   {DLG_WELCOME, WelcomeDlgProc, HLP_PANEL_WELCOME},
                   {DLG_SUBSCRIBE, SubscribeDlgProc, HLP_PANEL_SUBSCRIBE},
                   {DLG_MANUAL_SUBSCRIBE, ManualSubscribeDlgProc, 10510}};
    for (const auto &d : dialogs) {
        // Forgets the panel of the dialog before, so that only a panel shown from here on can
        // count.
        ClearShownHelp();
        // Static because neither the callback nor the condition inside it can capture; it is set
        // anew for each dialog.
        static unsigned want;
        want = d.panel;
        WinScriptDialog(d.dialog, nullptr, 0, nullptr,
                        [](HWND dlg, PVOID) {
                            /* The Help button where the dialog has one, as the user presses it
                             * (the button posts its request to the dialog). */
                            HWND button = WinWindowFromID(dlg, DID_HELPBUTTON);
                            if (button)
                                WinSendMsg(button, BM_CLICK, 0, 0);
                            else
                                WinSendMsg(dlg, WM_HELP, 0, 0);
                            // The dialog's own message loop stands still while this callback runs,
                            // so the request posted by the button would never arrive. The
                            // condition therefore empties the queue and dispatches what it finds
                            // each time it is tried.
                            EXPECT_TRUE(WaitUntil([] {
                                QMSG q;
                                while (WinPeekMsg(0, &q, 0, 0, 0, PM_REMOVE))
                                    WinDispatchMsg(0, &q);
                                return ShowsHelpPanel(want);
                            })) << want << ": " << ShownHelpText();
                            // Posted only after the wait: any earlier, and the loop above would
                            // dispatch it too and close the dialog before its help was seen.
                            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                        },
                        nullptr, 1);
        UCHAR book = ROOT_BOOK_ID;
        BookDlgParam p = {8, &book};
        WelcomeData w{};
        const bool none = d.dialog == DLG_FINDGROUP || d.dialog == DLG_SUBSCRIBE || d.dialog == DLG_MANUAL_SUBSCRIBE;
        // The parameter must fit the procedure that reads it: WelcomeData for the welcome dialog,
        // nothing for the find and the two subscribe dialogs, and the book for the others.
        void *param = d.dialog == DLG_WELCOME ? (void *)&w : none ? nullptr : (void *)&p;
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, d.proc, NULLHANDLE, d.dialog, param);
    }
    EndProgramHelp();
}

} // namespace

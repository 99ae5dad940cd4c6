/* GROUPS.DAT, SUBS.DAT and the filter files. */
#include "support/storefixture.h"

#include <cstdio>

#include "dblock/filters.h"
#include "dblock/grouplist.h"
#include "dblock/subs.h"

#include <pm/gpi.h>

#include "artwnd/artwnd.h"
#include "ctrlpan/ctrlpan.h"
#include "ctrlpan/subs.h"
#include "support/controlpanel.h"
#include "support/groupwindow.h"
#include "treeview/treeview.h"

// Tests that put list, subscription and filter data through its load, edit and save calls on real
// files, then compare the bytes on disk, the linked nodes in memory and the message boxes recorded
// on the way. A typical test writes a file, takes the lock, which loads the data, checks the
// result, saves and reads the file back. A load that stopped early or was cut short makes the
// later save return 0, so the old file survives. GroupsData, Subscriptions and GlobalFilters are
// shared globals, so a test prepares its file before the first lock. The later tests carry the
// same data into tree rows, group index files, status pictures and server settings.
TEST_F(StoreTest, GroupListSavesOnlyCarriedGroupsWithTheirOffsetsAndTitlesTheTab)
{
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    GroupList *l = nullptr;
    ASSERT_EQ(LockGroupsData(&l, nullptr), 1u);
    // The last argument decides whether an entry is saved: "a.gone" and "a.lost" have 0 there and
    // are dropped, the latter in spite of its 4. The title counts the saved entries whose third
    // argument is 0, here "a.two" and "a.three".
    AddGroupListEntry(l, "a.one", 1, 1);
    AddGroupListEntry(l, "a.gone", 0, 0);
    AddGroupListEntry(l, "a.two", 0, 2);
    AddGroupListEntry(l, "a.lost", 4, 0);
    AddGroupListEntry(l, "a.three", 0, 1);
    ASSERT_EQ(SaveGroupsFile(l, GROUP_LIST_FILE), 1);
    EXPECT_EQ(RealControlPanel::TabTitle(12006), "New Groups (2)");
    UnlockGroupsData(l);
    auto b = ReadBytes(GROUP_LIST_FILE);
    // A 4-byte count is followed by 92-byte records: the name at 0, the record's own file offset
    // at 80, then the two numbers at 84 and 88. The three records so start at 4, 4 + 92 = 96 and
    // 96 + 92 = 188.
    ASSERT_EQ(b.size(), 4u + 3 * 92);
    EXPECT_EQ(U32(b, 0), 3u);
    EXPECT_EQ(Text(b, 4), "a.one");
    EXPECT_EQ(U32(b, 4 + 80), 4u);
    EXPECT_EQ(U32(b, 96 + 80), 96u);
    EXPECT_EQ(U32(b, 188 + 80), 188u);
    EXPECT_EQ(Text(b, 188), "a.three");
    EXPECT_EQ(U32(b, 4 + 84), 1u);
    EXPECT_EQ(U32(b, 96 + 88), 2u);

    GroupList fresh{};
    fresh.entries = static_cast<GroupListEntry **>(calloc(8, sizeof(GroupListEntry *)));
    DynHeapInitFixed(&fresh.heap, GROUP_LIST_ENTRY_SIZE);
    // The same numbers as "a.three", but in a list that holds nothing else the title gets no
    // count.
    AddGroupListEntry(&fresh, "b.x", 0, 1);
    ASSERT_EQ(SaveGroupsFile(&fresh, GROUP_LIST_FILE), 1);
    EXPECT_EQ(RealControlPanel::TabTitle(12006), "New Groups");
    DynHeapDestroy(&fresh.heap);
    free(fresh.entries);
}

TEST_F(StoreTest, DamagedGroupListIsNotWrittenOver)
{
    // The count promises 5 records, but after it come only 102 bytes: one whole record and 10
    // bytes of a second. Just the whole one is loaded.
    std::vector<unsigned char> damaged = {5, 0, 0, 0};
    damaged.resize(4 + 92 + 10, 'g');
    WriteBytes(GROUP_LIST_FILE, damaged);
    GroupList *l = nullptr;
    ASSERT_EQ(LockGroupsData(&l, nullptr), 1u);
    EXPECT_EQ(l->count, 1);
    // Writing the one loaded entry would lose what is left of the rest, so the save returns 0 and
    // the file must stay the same byte for byte.
    EXPECT_EQ(SaveGroupsFile(l, GROUP_LIST_FILE), 0);
    UnlockGroupsData(l);
    EXPECT_EQ(ReadBytes(GROUP_LIST_FILE), damaged);
}

TEST_F(StoreTest, GroupListThatVanishedAfterItsCountWasReadLoadsEmpty)
{
    std::vector<unsigned char> three = {3, 0, 0, 0};
    three.resize(4 + 3 * 92, 'g');
    WriteBytes(GROUP_LIST_FILE, three);
    // This sets only the count from the file's header, ahead of the entries. When the file is then
    // gone, the lock has to put the 3 back to 0, or the count would cover entries that were never
    // read.
    ASSERT_EQ(ReadGroupsFileCount(&GroupsData, GROUP_LIST_FILE), 1);
    EXPECT_EQ(GroupsData.count, 3);
    ASSERT_EQ(std::remove(GROUP_LIST_FILE), 0);

    GroupList *l = nullptr;
    ASSERT_EQ(LockGroupsData(&l, nullptr), 1u);
    EXPECT_EQ(l->count, 0);
    UpdateNewGroupsTabText(l);
    // With the count back at 0 the new entry takes index 0.
    ASSERT_NE(AddGroupListEntry(l, "a.one", 0, 1), nullptr);
    EXPECT_STREQ(l->entries[0]->name, "a.one");
    UnlockGroupsData(l);
}

// The line ends, the four-space indent and the order are exactly those the save writes, since the
// test compares the saved file with this text as a whole. The book line gives the name, the id and
// Y for expanded.
static const char kFiveLines[] = "Book \"News\" 1 Y\r\n"
                                 "    {\r\n"
                                 "    comp.lang.c 2\r\n"
                                 "    }\r\n"
                                 "alt.test 1\r\n";

TEST_F(StoreTest, SubscriptionFileLoadsIntoBooksAndSavesTheSameLines)
{
    // The - 1 leaves the string's closing NUL out of the file.
    WriteBytes(SUBS_FILE, std::vector<unsigned char>(kFiveLines, kFiveLines + sizeof kFiveLines - 1));
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    // The root counts as a node: root, "News", "comp.lang.c" and "alt.test" make 4.
    ASSERT_EQ(t->count, 4);
    SubsNode *root = t->nodes[0];
    ASSERT_NE(root->firstChild, nullptr);
    SubsNode *news = root->firstChild;
    EXPECT_STREQ(news->name, "News");
    EXPECT_EQ(news->type, NODE_BOOK);
    EXPECT_EQ(news->expanded, 1);
    ASSERT_NE(news->firstChild, nullptr);
    EXPECT_STREQ(news->firstChild->name, "comp.lang.c");
    EXPECT_EQ(news->firstChild->id, 2);
    EXPECT_EQ(news->firstChild->parent, news);
    EXPECT_STREQ(news->next->name, "alt.test");
    // The closing brace ends the book, so "alt.test" is a sibling of "News" and the root's last
    // child, not a second group in the book.
    EXPECT_EQ(root->lastChild, news->next);
    ASSERT_EQ(SaveSubsFile(t, SUBS_FILE), 1);
    UnlockSubsData(t);
    auto b = ReadBytes(SUBS_FILE);
    EXPECT_EQ(std::string(b.begin(), b.end()), kFiveLines);
}

// Any group name reads back as itself: one that the file would take for a book declaration or a
// brace (any case) is written escaped, and ordinary names as they are.
TEST_F(StoreTest, GroupsNamedLikeKeywordsOrBracesReadBackAsThemselves)
{
    const char *names[] = {"book", "BOOK", "Book", "{", "}", "\\odd", "books", "comp.lang.c"};
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    SubsNode *book = AddSubsNode(t, t->nodes[0], "News", 1, NODE_BOOK);
    ASSERT_NE(book, nullptr);
    // The ids run from 1 in the order of the names, which gives "books" 7 and "comp.lang.c" 8 in
    // the lines looked for below. Different ids also keep the three spellings of "book" from being
    // duplicates, as names are compared without regard to case.
    UCHAR id = 1;
    for (const char *name : names)
        ASSERT_NE(AddSubsNode(t, book, name, id++, NODE_GROUP), nullptr) << name;
    // A group behind the book shows that the real closing brace still ends it, and that the group
    // named "}" does not end it early.
    ASSERT_NE(AddSubsNode(t, t->nodes[0], "after", 1, NODE_GROUP), nullptr);
    ASSERT_EQ(SaveSubsFile(t, SUBS_FILE), 1);
    auto b = ReadBytes(SUBS_FILE);
    std::string text(b.begin(), b.end());
    EXPECT_NE(text.find("\r\n    comp.lang.c 8\r\n"), std::string::npos) << text; /* ordinary names unchanged */
    EXPECT_NE(text.find("\r\n    books 7\r\n"), std::string::npos) << text;
    RecordedBoxes().clear();
    // Loading replaces the tree's contents: the count is again 11, for the root, the book, its
    // eight groups and "after".
    ASSERT_EQ(LoadSubsFile(t, SUBS_FILE), 1);
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes().front();
    ASSERT_EQ(t->count, 11);
    SubsNode *loaded = t->nodes[0]->firstChild;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->type, NODE_BOOK);
    id = 1;
    SubsNode *g = loaded->firstChild;
    for (const char *name : names) {
        ASSERT_NE(g, nullptr) << name;
        EXPECT_STREQ(g->name, name);
        EXPECT_EQ(g->type, NODE_GROUP) << name;
        EXPECT_EQ(g->id, id++) << name;
        EXPECT_EQ(g->parent, loaded) << name;
        g = g->next;
    }
    ASSERT_NE(loaded->next, nullptr);
    EXPECT_STREQ(loaded->next->name, "after");
    EXPECT_EQ(loaded->next->parent, t->nodes[0]);
    UnlockSubsData(t);
}

TEST_F(StoreTest, SubscriptionFileErrorsStopTheLoadAndWarningsDoNot)
{
    struct Case {
        std::string file;
        std::string box;
        LONG nodes; /* root included */
    } cases[] = {
        {"Book \"B\" 255 N\r\n", "On line 1: Error expecting valid book ID ( >= 1 && <= 254)", 1},
        {"Book \"A\" 7 N\r\n{\r\n}\r\nBook \"B\" 7 N\r\nx.y 1\r\n",
         "On line 4: Book declaration error (duplicate ID 7)", 2},
        {"Book B 1 N\r\n", "On line 1: Error expecting opening \" in book name", 1},
        {"Book\r\n", "On line 1: Error expecting book name", 1},
        {"a.b\r\nc.d 1\r\n", "[ERROR] On line 1: Missing group ID", 1},
        {"a.b 0\r\n", "[ERROR] On line 1: Invalid group ID (Must be >= 1 and <= 254)", 1},
        {"a.b 1\r\nA.B 1\r\n", "[ERROR] On line 2: Duplicate group ID 1 (original is a.b)", 2},
        {"}\r\na.b 1\r\n", "[WARNING] On line 1: Ignored } (Book not declared)", 2},
        {"{\r\na.b 1\r\n", "[WARNING] On line 1: Ignored { (Book not declared)", 2},
        {"a.b word\r\na.b 2\r\n", "", 3},
    };
    // Each load starts again from a bare root, so the counts do not add up from case to case. The
    // last case's tree is left in place for the check after the loop.
    for (const Case &c : cases) {
        RecordedBoxes().clear();
        WriteBytes("case.dat", std::vector<unsigned char>(c.file.begin(), c.file.end()));
        SubsTree *t = &Subscriptions;
        LoadSubsFile(t, "case.dat");
        EXPECT_EQ(t->count, c.nodes) << c.file;
        if (c.box.empty())
            EXPECT_TRUE(RecordedBoxes().empty()) << c.file;
        else
            EXPECT_EQ(RecordedBoxes().size() ? RecordedBoxes()[0] : "", c.box) << c.file;
    }
    /* A group id that is a word reads as 1. */
    EXPECT_EQ(Subscriptions.nodes[1]->id, 1);
}

// A duplicate is the same name, whatever its case, with the same id, wherever in the tree the
// first one is. The 2,500 names repeated at the top pass because their id is 2, while the last
// line clashes with a group inside book 1.
TEST_F(StoreTest, LargeSubscriptionFileLoadsWholeAndStillFindsADuplicateAtItsEnd)
{
    /* 5,000 groups, as a real file can hold: 50 books of 50 groups with the id 1, the same names
     * again at the top with the id 2, then the first group once more in capitals. */
    std::string text;
    for (int b = 1; b <= 50; b++) {
        text += "Book \"Book " + std::to_string(b) + "\" " + std::to_string(b) + " N\r\n    {\r\n";
        for (int g = 0; g < 50; g++)
            text += "    group" + std::to_string(b) + ".n" + std::to_string(g) + " 1\r\n";
        text += "    }\r\n";
    }
    for (int b = 1; b <= 50; b++)
        for (int g = 0; g < 50; g++)
            text += "group" + std::to_string(b) + ".n" + std::to_string(g) + " 2\r\n";
    text += "GROUP1.N0 1\r\n";
    WriteBytes("big.dat", std::vector<unsigned char>(text.begin(), text.end()));
    SubsTree *t = &Subscriptions;
    RecordedBoxes().clear();
    EXPECT_EQ(LoadSubsFile(t, "big.dat"), 0);
    EXPECT_EQ(t->count, 1 + 50 + 5000);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "[ERROR] On line " + std::to_string(50 * 53 + 2500 + 1) +
                                      ": Duplicate group ID 1 (original is group1.n0)");
    SubsNode *root = t->nodes[0];
    ASSERT_NE(root->lastChild, nullptr);
    EXPECT_STREQ(root->lastChild->name, "group50.n49");
    EXPECT_EQ(root->lastChild->id, 2);
    // The top groups come after the books among the root's children, so walking back from the last
    // child meets book 50 first.
    SubsNode *book50 = root->lastChild;
    while (book50 && book50->type != NODE_BOOK)
        book50 = book50->previous;
    ASSERT_NE(book50, nullptr);
    EXPECT_EQ(book50->id, 50);
    ASSERT_NE(book50->lastChild, nullptr);
    EXPECT_STREQ(book50->lastChild->name, "group50.n49");
}

TEST_F(StoreTest, SubscriptionFileIsNotOverwrittenAfterAFailedLoad)
{
    std::string text = std::string("a.b 1\r\nBook \"Bad\" 0 N\r\nc.d 1\r\ne.f 2\r\n");
    WriteBytes(SUBS_FILE, std::vector<unsigned char>(text.begin(), text.end()));
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    EXPECT_EQ(t->count, 2);
    EXPECT_EQ(SaveSubsFile(t, SUBS_FILE), 0);
    UnlockSubsData(t);
    auto b = ReadBytes(SUBS_FILE);
    EXPECT_EQ(std::string(b.begin(), b.end()), text);
}

TEST_F(StoreTest, BookNamesWithAQuoteAreRefusedAndNamesAreCut)
{
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    // The file puts book names between quotes, so a quote inside one could not be read back. The
    // add returns null and leaves no node.
    EXPECT_EQ(AddSubsNode(t, nullptr, "My \"best\" book", 1, NODE_BOOK), nullptr);
    SubsNode *g = AddSubsNode(t, nullptr, std::string(120, 'g').c_str(), 1, NODE_GROUP);
    ASSERT_NE(g, nullptr);
    // 79 characters and the closing NUL fill 80 bytes.
    EXPECT_EQ(std::strlen(g->name), 79u);
    ASSERT_EQ(SaveSubsFile(t, SUBS_FILE), 1);
    ASSERT_EQ(LoadSubsFile(t, SUBS_FILE), 1);
    // The root and the cut group: the shortened name goes through the file without an error.
    EXPECT_EQ(t->count, 2);
    UnlockSubsData(t);
}

TEST_F(StoreTest, SelectedBookIsTheNearestBookAboveTheRow)
{
    EXPECT_EQ(QuerySelectedBookId(), ROOT_BOOK_ID); /* no view */
    /* Book 4 holding a group, book 5 inside it holding another; then a top group. */
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    SubsNode *b4 = AddSubsNode(t, nullptr, "Four", 4, NODE_BOOK);
    ASSERT_NE(AddSubsNode(t, b4, "a.in.four", 1, NODE_GROUP), nullptr);
    SubsNode *b5 = AddSubsNode(t, b4, "Five", 5, NODE_BOOK);
    ASSERT_NE(AddSubsNode(t, b5, "a.in.five", 1, NODE_GROUP), nullptr);
    ASSERT_NE(AddSubsNode(t, nullptr, "a.on.top", 1, NODE_GROUP), nullptr);
    b4->expanded = b5->expanded = 2;
    ASSERT_EQ(SaveSubsFile(t, SUBS_FILE), 1);
    UnlockSubsData(t);

    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    HWND view = CtrlPanel.subsTree;
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(panel.BuildSubscriptions());
    TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(view, 0);
    ASSERT_NE(info, nullptr);
    /* The real rows: a book's by its id, a group's by its key. */
    auto bookRow = [&](LONG id) -> TreeItem * {
        for (TreeItem *r = info->head; r; r = r->next)
            if (r->state == 1 && r->user1 == 0 && r->user2 == id)
                return r;
        return nullptr;
    };
    auto groupRow = [&](const char *name) { return RealControlPanel::SubsRow(Key(1, name)); };
    // r->next is read only after the expand, so rows placed behind an opened book are visited in
    // the same pass. That lets book 5, inside book 4, be opened too.
    for (TreeItem *r = info->head; r; r = r->next)
        if (r->state == 1 && r->user1 == 0 && r->user2 > 0 && !(r->flags & TIF_EXPANDED))
            ExpandTreeItem(view, info, r, 0);
    panel.Pump();
    SetTreeCursor(view, nullptr, -1);
    EXPECT_EQ(QuerySelectedBookId(), ROOT_BOOK_ID); /* no selection */
    // The rows are looked up here, after the books were opened, so that the nested ones can be
    // found. A group gives the book that holds it, a book row gives itself, and a group outside
    // every book gives ROOT_BOOK_ID.
    struct Case {
        TreeItem *selected;
        UCHAR book;
    } cases[] = {{bookRow(4), 4}, {groupRow("a.in.four"), 4}, {bookRow(5), 5}, {groupRow("a.in.five"), 5},
                 {groupRow("a.on.top"), ROOT_BOOK_ID}};
    for (const Case &c : cases) {
        // The cast prints the id as a number, as a UCHAR would be streamed as a character.
        ASSERT_NE(c.selected, nullptr) << (int)c.book;
        SetTreeCursor(view, c.selected, (LONG)QueryTreeItemRow(view, c.selected));
        EXPECT_EQ(QuerySelectedBookId(), c.book) << (int)c.book;
    }
}

TEST_F(StoreTest, DeleteBookDeletesGroupDataOnlyOnYes)
{
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    SubsNode *b1 = AddSubsNode(t, nullptr, "Keep data", 1, NODE_BOOK);
    AddSubsNode(t, b1, "a.kept", 1, NODE_GROUP);
    SubsNode *b2 = AddSubsNode(t, nullptr, "Drop data", 2, NODE_BOOK);
    AddSubsNode(t, b2, "a.dropped", 1, NODE_GROUP);
    UnlockSubsData(t);
    // These calls create the index files. Without them the check that the dropped file is gone
    // would pass for nothing.
    RequestGroupIndex(Key(1, "a.kept").c_str(), nullptr, 1);
    RequestGroupIndex(Key(1, "a.dropped").c_str(), nullptr, 1);
    std::string kept = GroupFile(Key(1, "a.kept"), GROUP_FILE_IDX);
    std::string dropped = GroupFile(Key(1, "a.dropped"), GROUP_FILE_IDX);

    // The answer decides only about the group's files. The book and its groups leave the tree
    // either way, which is why just the root remains at the end.
    DeleteBook(1, MBID_NO);
    EXPECT_TRUE(std::filesystem::exists(kept));
    DeleteBook(2, MBID_YES);
    EXPECT_FALSE(std::filesystem::exists(dropped));
    EXPECT_EQ(t->count, 1);
    EXPECT_EQ(t->nodes[0]->firstChild, nullptr);
    EXPECT_EQ(t->nodes[0]->lastChild, nullptr);
}

// A filter is a duplicate only if expression, second text and action all match. The second
// "S(spam)" is refused, while another action or another second text makes a new filter, so three
// of the five calls add one.
TEST_F(StoreTest, FiltersAreAddedOnceAndEmptyExpressionsNever)
{
    GroupHeaderData *d = Lock(Key(1, "alt.filters"));
    EXPECT_NE(AddGroupFilter(d, "S(spam)", "", FA_HIDE), nullptr);
    EXPECT_EQ(AddGroupFilter(d, "S(spam)", "", FA_HIDE), nullptr);
    EXPECT_NE(AddGroupFilter(d, "S(spam)", "", FA_DELETE), nullptr);
    EXPECT_NE(AddGroupFilter(d, "S(spam)", SAVED_MESSAGES, FA_HIDE), nullptr);
    EXPECT_EQ(AddGroupFilter(d, "", "", FA_HIDE), nullptr);
    EXPECT_EQ(d->filterCount, 3);
    AddExtraHeaderLine(d, "X-Face: none");
    ASSERT_EQ(SaveGroupFilters(d), 1);
    auto b = ReadBytes(GroupFile(d->key, GROUP_FILE_FLT));
    // The count and three 340-byte filters are followed by a second count and the extra header
    // lines of 255 bytes each: 4 + 1020 + 4 + 255 = 1283 bytes. In a filter the second text is at
    // 255 and the action at 336.
    ASSERT_EQ(b.size(), 4u + 3 * 340 + 4 + 255);
    EXPECT_EQ(U32(b, 0), 3u);
    EXPECT_EQ(Text(b, 4), "S(spam)");
    EXPECT_EQ(U32(b, 4 + 336), (unsigned)FA_HIDE);
    EXPECT_EQ(Text(b, 4 + 2 * 340 + 255), SAVED_MESSAGES);
    EXPECT_EQ(U32(b, 4 + 3 * 340), 1u);
    EXPECT_EQ(Text(b, 8 + 3 * 340), "X-Face: none");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

TEST_F(StoreTest, FilterFileWithTooManyFiltersLoads9999AndIsKept)
{
    // The header claims 12000 filters, stored low byte first, and the file has room for 10000, one
    // more than is loaded.
    std::vector<unsigned char> b(4 + 9999 * 340 + 340, 0);
    unsigned n = 12000;
    b[0] = (unsigned char)n;
    b[1] = (unsigned char)(n >> 8);
    // Gives each record a one-letter expression, so that none of them is empty.
    for (size_t i = 0; i < 10000; i++)
        b[4 + i * 340] = 'a' + (i % 26);
    WriteBytes(GLOBAL_FILTER_FILE, b);
    LoadGlobalFilters();
    EXPECT_EQ(GlobalFilters.filterCount, 9999);
    AddGlobalFilter("new one", "", FA_KEEP);
    // The list in memory is short of what the file holds, so the save is refused even though a
    // filter was added.
    EXPECT_EQ(SaveGlobalFilters(), 0);
    EXPECT_EQ(ReadBytes(GLOBAL_FILTER_FILE), b);
}

namespace {

/* The pels of a 20 x 12 status picture, 24 bits each. */
std::vector<BYTE> StatusPels(HBITMAP hbm)
{
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    HPS hps = GpiCreatePS(0, hdc, &sz, PU_PELS | GPIA_ASSOC);
    GpiSetBitmap(hps, hbm);
    // The query takes a header with its colour table behind it, so the struct reserves room for
    // one, though 24-bit pels do not use it.
    struct {
        BITMAPINFOHEADER2 h;
        RGB2 t[256];
    } info{};
    info.h.cbFix = sizeof(BITMAPINFOHEADER2);
    info.h.cx = 20;
    info.h.cy = 12;
    info.h.cPlanes = 1;
    info.h.cBitCount = 24;
    // 20 pels of 3 bytes make 60 bytes a row, already a multiple of 4, so the rows have no
    // padding: 12 * 60 = 720 bytes.
    std::vector<BYTE> bits(12 * 60);
    GpiQueryBitmapBits(hps, 0, 12, bits.data(), (PBITMAPINFO2)&info);
    // The bitmap must be out of the presentation space before it can be deleted or selected into
    // another one. The space goes next, and the device context it is tied to last.
    GpiSetBitmap(hps, 0);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
    return bits;
}

/* The pels of one of the library's status pictures, loaded as the group window loads them. */
std::vector<BYTE> LibraryPels(ULONG id)
{
    HPS hps = WinGetPS(TreeObjectWindow);
    // This bitmap is a copy of its own, deleted below once its pels are taken. The presentation
    // space is needed only for loading it.
    HBITMAP hbm = GpiLoadBitmap(hps, 0, id, 20, 12);
    WinReleasePS(hps);
    auto bits = StatusPels(hbm);
    GpiDeleteBitmap(hbm);
    return bits;
}

} // namespace

TEST_F(StoreTest, TheAlternateFilterSwitchesTheAnimationBothWays)
{
    std::string key = Key(1, "alt.anim");
    GroupHeaderData *d = Lock(key);
    UnlockHeaderData(d, __LINE__, __FILE__);
    RealGroupWindow window(key);
    ASSERT_TRUE(window.IsOpen());
    const auto normal = LibraryPels(24006), alternate = LibraryPels(20147);
    // If the two pictures were equal, the checks below could not tell which set is shown.
    ASSERT_NE(normal, alternate);
    EXPECT_EQ(StatusPels(ArticleIcons()->running[0]), normal);
    AddGlobalFilter("Animate:SPINNER", "", FA_HIGHLIGHT);
    // The setting is checked after the save, with the filter's word in capitals.
    ASSERT_EQ(SaveGlobalFilters(), 1);
    EXPECT_EQ(AlternateAnimation, 1u);
    /* The group windows show the other set from now on. */
    EXPECT_EQ(StatusPels(ArticleIcons()->running[0]), alternate);
    // The list is emptied under its lock, which is given back before the save. Saving the empty
    // list brings the normal picture back.
    WaitGlobalFilters();
    ClearFilterLists(&GlobalFilters);
    UnlockGlobalFilters();
    ASSERT_EQ(SaveGlobalFilters(), 1);
    EXPECT_EQ(AlternateAnimation, 0u);
    EXPECT_EQ(StatusPels(ArticleIcons()->running[0]), normal);
    // An empty filter list makes a valid file: it loads with 1 and gives no filters.
    ASSERT_EQ(LoadGlobalFilters(), 1);
    EXPECT_EQ(GlobalFilters.filterCount, 0);
}

// The change reaches into nested books: "a.inner" sits in book 2 inside book 1 and moves with it.
// "my.own" is in that same inner book but is marked as a user group, so it keeps server 0, as does
// "a.stays" in a book outside.
TEST_F(StoreTest, ChangeBookServerMovesTheBooksGroupsButNotUserGroups)
{
    SubsTree *t = nullptr;
    ASSERT_EQ(LockSubsData(&t, nullptr), 1u);
    SubsNode *book = AddSubsNode(t, nullptr, "Moved", 1, NODE_BOOK);
    AddSubsNode(t, book, "a.moved", 1, NODE_GROUP);
    SubsNode *inner = AddSubsNode(t, book, "Inner", 2, NODE_BOOK);
    AddSubsNode(t, inner, "a.inner", 1, NODE_GROUP);
    AddSubsNode(t, inner, "my.own", 1, NODE_GROUP);
    SubsNode *other = AddSubsNode(t, nullptr, "Other", 3, NODE_BOOK);
    AddSubsNode(t, other, "a.stays", 1, NODE_GROUP);
    UnlockSubsData(t);
    for (const char *name : {"a.moved", "a.inner", "my.own", "a.stays"})
        RequestGroupIndex(Key(1, name).c_str(), nullptr, 1);
    SetUserGroup(Key(1, "my.own").c_str(), 1);

    ChangeBookServer(1, 3);
    struct Case {
        const char *name;
        ULONG server;
    } cases[] = {{"a.moved", 3}, {"a.inner", 3}, {"my.own", 0}, {"a.stays", 0}};
    for (const Case &c : cases) {
        GroupInfo info;
        // The group is still found under the key made with 1 after its server became 3, so moving
        // a group does not change its key.
        QueryGroupInfo(Key(1, c.name).c_str(), &info);
        EXPECT_EQ((ULONG)info.server, c.server) << c.name;
    }
    ChangeBookServer(77, 5); /* no such book: nothing happens */
}

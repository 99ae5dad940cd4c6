// The rules of the program pages beyond copying a control: tab order and label length, the
// group-list rebuild requests, directories made when missing, list values that are not offered,
// the sort order, and the folder names of the posting page.
#include "nbtest.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "dblock/grouplist.h"
#include "dblock/subs.h"
#include "support/controlpanel.h"

namespace {

// Page 46 moves the selected tab down. The labels swap and the commands must go with them, or a
// tab would carry one name and open another list: after the move 12007 stands first with "All
// Groups" and 12005 second with "Subscriptions".
TEST_F(NotebookTest, MovingATabDownSwapsLabelsAndCommandsAndLongLabelsAreCut) {
    std::strcpy(Globals.tabNames[4], "Connections!!!");  // 14 characters: kept whole
    RunNotebook(
        [](HWND) {
            HWND page = Page(46);
            SelectItem(page, 105, 0);
            Command(page, 104);
            // The text goes straight into the list's third item, so the limit has to be applied on
            // the way to the settings. Fourteen characters survive, which leaves "A much longer "
            // with its trailing space.
            WinSendDlgItemMsg(page, 105, LM_SETITEMTEXT, MPFROMLONG(2), MPFROMP("A much longer label"));
        },
        DID_OK);
    EXPECT_STREQ(Globals.tabNames[0], "All Groups");
    EXPECT_EQ(Globals.tabCommands[0], 12007u);
    EXPECT_STREQ(Globals.tabNames[1], "Subscriptions");
    EXPECT_EQ(Globals.tabCommands[1], 12005u);
    EXPECT_STREQ(Globals.tabNames[2], "A much longer ");
    EXPECT_STREQ(Globals.tabNames[4], "Connections!!!");
}

// A rebuild can't be seen directly, so the test adds a group to the data behind the trees and
// looks whether it turns up. If it shows, that tree was built again; if not, the notebook asked
// for nothing.
TEST_F(NotebookTest, DisableTakesEffectAtOnceAndStoringAsksForTheChangedTreesOnly) {
    // The control panel with its All Groups and Subscriptions trees built.
    Globals.firstRun = 0;
    RealControlPanel panel;
    ASSERT_NE(panel.client(), 0u);
    panel.Command(12007);
    panel.Command(12005);
    // A group the store gained since: a tree shows it only once it is built again.
    int added = 0;
    // Each call makes a new name, so a rebuild caused by one case can't make the group of a later
    // case visible. The checks inside are EXPECT because ASSERT can't be used in a function that
    // returns a value.
    auto gainGroup = [&] {
        std::string name = "gained.group" + std::to_string(++added);
        GroupList *list = nullptr;
        // The lock may not be free at the first try, so it is asked for again until it returns 1.
        EXPECT_TRUE(panel.PumpUntil([&] { return LockGroupsData(&list, nullptr) == 1; }));
        EXPECT_NE(AddGroupListEntry(list, name.c_str(), 0, 0x7fff), nullptr);
        // The group list is released before the subscriptions are locked, so the two locks are
        // never held together here.
        UnlockGroupsData(list);
        SubsTree *tree = nullptr;
        EXPECT_TRUE(panel.PumpUntil([&] { return LockSubsData(&tree, nullptr) == 1; }));
        EXPECT_NE(AddSubsNode(tree, nullptr, name.c_str(), 1, NODE_GROUP), nullptr);
        UnlockSubsData(tree);
        return name;
    };
    // Rows of the subscriptions tree are looked up by the group name with a byte of value 1 in
    // front; null means the tree has no such row.
    auto subscribed = [](const std::string &name) { return RealControlPanel::SubsRow(std::string(1, '\x01') + name) != nullptr; };

    std::string name = gainGroup();
    RunNotebook([](HWND) { WinSendDlgItemMsg(Page(1100), 110, BM_CLICK, 0, 0); }, DID_CANCEL);
    EXPECT_EQ(Globals.newNoBranches, 1u) << "the box stores when clicked, even when the notebook is cancelled";
    // Waiting for the workers first makes the absence below mean that no rebuild happened, not
    // that one is still running.
    EXPECT_TRUE(panel.WaitWorkers());
    EXPECT_FALSE(RealControlPanel::ListShows(12007, name));
    EXPECT_FALSE(subscribed(name));

    // The cases run in order on the same settings, so each starts from what the one before stored.
    // In the third, spin 104 already holds 3 and counts as unchanged, which is why only the
    // subscriptions are built again.
    struct Case {
        std::function<void(HWND)> act;
        bool allBuilt, subsBuilt;
    } cases[] = {
        {[](HWND) {}, false, false},
        {[](HWND) { Spin(Page(1100), 104, 3); }, true, false},
        {[](HWND) { Check(Page(1100), 116, 0); }, false, true},
    };
    for (const Case &c : cases) {
        name = gainGroup();
        RunNotebook(c.act, DID_OK);
        EXPECT_TRUE(panel.WaitWorkers());
        EXPECT_EQ(RealControlPanel::ListShows(12007, name), c.allBuilt) << name;
        EXPECT_EQ(subscribed(name), c.subsBuilt) << name;
    }
}

// Both levels of the path are missing at the start, so making only the last directory would not be
// enough.
TEST_F(NotebookTest, DirectoriesThatDoNotExistAreMadeOnOk) {
    RunNotebook([](HWND) { WinSetDlgItemText(Page(1), 103, "NEWART/deeper"); }, DID_OK);
    EXPECT_STREQ(Globals.articlesDir, "NEWART/deeper");
    EXPECT_TRUE(std::filesystem::is_directory("NEWART/deeper"));
}

// Nothing is touched on the pages: opening the notebook and pressing OK is enough to replace the
// first two values, while the third survives.
TEST_F(NotebookTest, StoredValuesThatAreNotOfferedShowTheFallback) {
    Globals.editorSessionType = 99;  // from an older record
    Globals.codePage = 1234;
    Globals.idlePriority = 7;
    RunNotebook(
        [](HWND) {
            LONG sel = LONGFROMMR(WinSendDlgItemMsg(Page(15000), 105, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            EXPECT_EQ(sel, 0) << "the first session type (its own window) is shown";
            sel = LONGFROMMR(WinSendDlgItemMsg(Page(38), 107, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            EXPECT_EQ(sel, LIT_NONE);
        },
        DID_OK);
    // The stored type is not the list index: the item at index 0 stands for the value 3.
    EXPECT_EQ(Globals.editorSessionType, 3u);
    EXPECT_EQ(Globals.codePage, 0u) << "no selection stores the current code page";
    EXPECT_EQ(Globals.idlePriority, 7) << "neither priority checked: the byte is kept";
}

// Every text of every page, its tab and its status line means something here: no program,
// file type or session kind of another system is named.
TEST_F(NotebookTest, NoPageNamesAProgramOrSessionOfAnotherSystem) {
    static std::vector<std::string> texts;
    texts.clear();
    RunNotebook(
        [](HWND) {
            for (const auto &row : ProgramPageTable) {
                // A row may have no status or tab text, and a std::string can't be made from a
                // null pointer.
                texts.push_back(row.status ? row.status : "");
                texts.push_back(row.tab ? row.tab : "");
                char text[1024];
                WinQueryWindowText(row.page, sizeof text, text);
                texts.push_back(text);
                HENUM e = WinBeginEnumWindows(row.page);
                for (HWND child; (child = WinGetNextWindow(e)) != NULLHANDLE;) {
                    WinQueryWindowText(child, sizeof text, text);
                    texts.push_back(text);
                    // Every child is asked for its item count, whether it is a list or not; the
                    // loop below runs only for those that report items, and reads at most 500 of
                    // each.
                    LONG n = LONGFROMMR(WinSendMsg(child, LM_QUERYITEMCOUNT, 0, 0));
                    for (LONG i = 0; i < n && i < 500; ++i) {
                        WinSendMsg(child, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
                        texts.push_back(text);
                    }
                }
                WinEndEnumWindows(e);
            }
        },
        DID_CANCEL);
    // Without this the word checks would also pass if no text had been collected.
    ASSERT_GT(texts.size(), 100u);
    for (std::string t : texts) {
        for (char &c : t) c = (char)std::tolower((unsigned char)c);
        for (const char *word : {"netscape", "os/2", "wordsentry", "winos2", ".dct", ".exe", "dos window", "dos full"})
            EXPECT_EQ(t.find(word), std::string::npos) << "\"" << t << "\" names " << word;
    }
}

// The spelling page lists the system's Hunspell dictionaries and shows one of them in place of
// a dictionary of the old format; the editor's session types are a window or a terminal, and an
// older text-mode type shows as the terminal.
TEST_F(NotebookTest, SpellingAndEditorPagesOfferWhatExistsHere) {
    std::vector<std::string> found;
    std::error_code ec;
    // With the error code passed, a directory that can't be opened gives an empty result instead
    // of an exception. A dictionary counts only when its .dic has an .aff beside it, and is kept
    // as the path without extension: en_US.dic and en_US.aff give one entry ending in en_US.
    for (const auto &e : std::filesystem::directory_iterator(SPELLING_DICTIONARY_DIR, ec))
        if (e.path().extension() == ".dic" && std::filesystem::exists(std::filesystem::path(e.path()).replace_extension(".aff")))
            found.push_back((e.path().parent_path() / e.path().stem()).string());
    // Directory order is unspecified, so the names are sorted; the comparison below therefore also
    // requires the page to list them in this order.
    std::sort(found.begin(), found.end());
    SetField(Globals.dictionaryPath, "./WRDSNTRY.DCT");
    Globals.editorSessionType = 1;  // a full-screen text session of an older record
    static std::vector<std::string> listed, editorItems;
    static std::string shown, session;
    listed.clear();
    editorItems.clear();
    RunNotebook(
        [](HWND) {
            char text[512];
            HWND box = WinWindowFromID(Page(47), 103);
            WinQueryWindowText(box, sizeof text, text);
            shown = text;
            LONG n = LONGFROMMR(WinSendMsg(box, LM_QUERYITEMCOUNT, 0, 0));
            for (LONG i = 0; i < n; ++i) {
                WinSendMsg(box, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
                listed.push_back(text);
            }
            HWND types = WinWindowFromID(Page(15000), 105);
            n = LONGFROMMR(WinSendMsg(types, LM_QUERYITEMCOUNT, 0, 0));
            for (LONG i = 0; i < n; ++i) {
                WinSendMsg(types, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
                editorItems.push_back(text);
            }
            LONG sel = LONGFROMMR(WinSendMsg(types, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            WinSendMsg(types, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, sizeof text), MPFROMP(text));
            session = text;
        },
        DID_OK);
    EXPECT_EQ(listed, found);
    // Searching backwards from position 0 can match only at the start, so this tests that the path
    // begins with the dictionary directory.
    EXPECT_EQ(shown.rfind(SPELLING_DICTIONARY_DIR "/", 0), 0u) << shown;
    EXPECT_STREQ(Globals.dictionaryPath, shown.c_str()) << "OK stores the dictionary shown";
    EXPECT_EQ(editorItems, (std::vector<std::string>{"In its own window", "In a terminal"}));
    EXPECT_EQ(session, "In a terminal");
    EXPECT_EQ(Globals.editorSessionType, (ULONG)EDITOR_SESSION_TERMINAL);
}

TEST_F(NotebookTest, SortKeysMoveWithTheirDirections) {
    RunNotebook(
        [](HWND) {
            HWND page = Page(17);
            SelectItem(page, 103, 0);  // Date
            // BM_SETCHECK only changes the box; the Click that follows sends the notification a
            // user's click would. Both come before the move, while Date is the selected key.
            WinSendDlgItemMsg(page, 105, BM_SETCHECK, MPFROMSHORT(1), 0);
            Click(page, 105);  // descending
            Command(page, 107);  // down: Subject, Date, ...
        },
        DID_OK);
    const UCHAR expected[8] = {3, 5, 4, 6, 1, 0, 2, 7};
    EXPECT_EQ(std::vector<UCHAR>(Globals.sortOrder, Globals.sortOrder + 8), std::vector<UCHAR>(expected, expected + 8));
    // Directions are indexed by key, not by position: Date is key 5 and now stands at position 1,
    // yet its flag is still at index 5.
    EXPECT_EQ(Globals.sortDirections[5], 1);
}

TEST_F(NotebookTest, UncheckingKeepTheMostRecentGreysTheSpinAndKeepsTheCount) {
    Globals.keepRecent = 1;
    Globals.keepRecentCount = 1234;
    RunNotebook(
        [](HWND) {
            HWND page = Page(3020);
            EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(page, 3028)));
            // Unlike BM_SETCHECK, BM_CLICK acts as a real click: it turns the box from 1 to 0 and
            // notifies the page, so the spin button is greyed at once.
            WinSendDlgItemMsg(page, 3027, BM_CLICK, 0, 0);
            EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(page, 3028)));
        },
        DID_OK);
    EXPECT_EQ(Globals.keepRecent, 0u);
    EXPECT_EQ(Globals.keepRecentCount, 1234u);
}

// The second name has a space but no alias in parentheses, so cutting at the first space would
// wrongly store "Sent".
TEST_F(NotebookTest, AFolderShownWithItsAliasIsStoredAsTheBareGroupName) {
    struct Case {
        const char *item;
        const char *stored;
    } cases[] = {{"my.group (Mine)", "my.group"}, {"Sent Messages", "Sent Messages"}};
    for (const Case &c : cases) {
        RunNotebook(
            [&](HWND) {
                HWND page = Page(5);
                // The insert returns the index at which the item landed, which is then the one
                // selected. It is repeated in each run because the pages are built anew with every
                // notebook.
                LONG i = LONGFROMMR(WinSendDlgItemMsg(page, 114, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(c.item)));
                SelectItem(page, 114, i);
            },
            DID_OK);
        EXPECT_STREQ(Globals.copySentTo, c.stored);
    }
}

}  // namespace

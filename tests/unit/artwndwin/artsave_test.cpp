// Writing stored articles out of the window: the safe file name of a dragged article, writing and
// appending the stored text, and reading a header line of a stored article.
#include "groupwindow.h"
#include "support/tempdir.h"

#include <pm/drg.h>
#include <pm/stddlg.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace gw;

namespace {

struct NameCase {
    const char *subject;
    const char *expected;
};

TEST(SafeArticleFileName, NamesStayInsideTheTargetDirectory)
{
    const NameCase cases[] = {
        {"Weekend hiking trip", "Weekend hiking trip"},
        {"../../etc/passwd", "__._etc_passwd"},
        {"..", "article"},
        {"a/b\\c", "a_b_c"},
        {"tab\there\nand\x01" "ctl", "tab_here_and_ctl"},
        {".hidden", "hidden"},
        {"what? *now* <x> | \"y\":", "what_ _now_ _x_ _ _y__"},
        {"", "article"},
    };
    for (const NameCase &c : cases) {
        char out[256];
        SafeArticleFileName(c.subject, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.subject;
        EXPECT_EQ(std::strstr(out, ".."), nullptr) << c.subject;
        EXPECT_EQ(std::strchr(out, '/'), nullptr) << c.subject;
    }
    char tiny[4];
    SafeArticleFileName("abcdef", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "abc");
}

class Saving : public GroupWindowTest {};

TEST_F(Saving, WriteAndAppendTheStoredText)
{
    MakeSmallGroup(key_);
    const std::string file = dir_ + "/saved.txt";
    GroupHeaderData *d = Lock(key_);
    ASSERT_EQ(WriteArticleBody(d, 1, file.c_str(), 0), 1u); // unlocks
    d = Lock(key_);
    ASSERT_EQ(WriteArticleBody(d, 2, file.c_str(), 1), 1u);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("The new kernel is out."), std::string::npos);
    EXPECT_LT(text.str().find("Subject: Linux 6.20 released"), text.str().find("Subject: Re: Linux 6.20 released"));
    // No body stored: nothing written, the group unlocked all the same.
    d = Lock(key_);
    EXPECT_EQ(WriteArticleBody(d, 3, (dir_ + "/none.txt").c_str(), 0), 0u);
    d = Lock(key_);
    ASSERT_NE(d, nullptr);
    char id[256] = "unchanged";
    GetBodyHeaderLine(d, 3, "Message-ID: ", id, sizeof id); // no body stored
    EXPECT_STREQ(id, "unchanged");
    GetBodyHeaderLine(d, 2, "Message-ID: ", id, sizeof id);
    EXPECT_STREQ(id, "<b@example.com>");
    GetBodyHeaderLine(d, 2, "Thanks", id, sizeof id); // body lines are not headers
    EXPECT_STREQ(id, "<b@example.com>");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

// A full disk while an article is saved over a file, or appended to one, leaves the file as it
// was: replaced, the new text is written beside it and takes its name only when whole; appended,
// the part written is cut off again. (The file size limit stands for the full disk: the kernel
// takes the first bytes of a write and refuses the rest.)
TEST_F(Saving, AFullDiskLeavesTheFileAnArticleIsSavedToAsItWas)
{
    MakeSmallGroup(key_);
    const std::string file = dir_ + "/saved.txt", old = "what the user had before\n";
    const auto tempFiles = [&] {
        size_t n = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir_))
            n += e.path().extension() == ".TMP" ? 1 : 0;
        return n;
    };
    for (ULONG append : {0u, 1u}) {
        WriteFileBytes(file, old);
        GroupHeaderData *d = Lock(key_);
        ULONG written = 1;
        {
            ScopedFileSizeLimit full(old.size() + 10);
            ASSERT_TRUE(full.Set());
            written = WriteArticleBody(d, 1, file.c_str(), append); // unlocks
        }
        EXPECT_EQ(written, 0u) << append;
        EXPECT_EQ(ReadFileBytes(file), old) << append;
        EXPECT_EQ(tempFiles(), 0u) << append;
    }
    // With room, both write the whole article, the replaced file keeping its permissions.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    GroupHeaderData *d = Lock(key_);
    ASSERT_EQ(WriteArticleBody(d, 1, file.c_str(), 0), 1u);
    d = Lock(key_);
    ASSERT_EQ(WriteArticleBody(d, 2, file.c_str(), 1), 1u);
    const std::string text = ReadFileBytes(file);
    EXPECT_EQ(text.find(old), std::string::npos);
    EXPECT_LT(text.find("Subject: Linux 6.20 released"), text.find("Subject: Re: Linux 6.20 released"));
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(tempFiles(), 0u);
}

} // namespace

namespace {

class SavingCommands : public GroupWindowTest {
  protected:
    void MakeBodies()
    {
        MakeGroup(key_, {{1, "First", "a", ""}, {2, "Second", "b", ""}, {3, "Third", "c", ""}, {4, "None", "d", ""}},
                  {{1, "From: a@example.com\r\nSubject: First\r\n\r\nOne.\r\n"},
                   {2, "From: b@example.com\r\nSubject: Second\r\n\r\nTwo.\r\n"},
                   {3, "From: c@example.com\r\nSubject: Third\r\n\r\nThree.\r\n"}});
    }
    static std::string ReadText(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // What the file dialog showed when it came up last: its folder, the name offered, the files.
    struct Shown {
        std::string folder, name;
        std::vector<std::string> files;
    };
    static Shown &LastShown()
    {
        static Shown shown;
        return shown;
    }
    // The file dialog answers with this path (empty: Cancel) and counts how often it came up.
    static void AnswerFileDialog(const std::string &path)
    {
        static std::string answer;
        answer = path;
        Asked() = 0;
        WinScriptDialog(DID_FILE_DIALOG, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
            Asked()++;
            Shown &seen = LastShown();
            char text[CCHMAXPATH] = "";
            seen = {};
            WinQueryDlgItemText(dlg, DID_DRIVE_TXT, sizeof text, text);
            seen.folder = text;
            WinQueryDlgItemText(dlg, DID_FILENAME_ED, sizeof text, text);
            seen.name = text;
            HWND files = WinWindowFromID(dlg, DID_FILES_LB);
            const LONG n = LONGFROMMR(WinSendMsg(files, LM_QUERYITEMCOUNT, nullptr, nullptr));
            for (LONG i = 0; i < n; ++i) {
                WinSendMsg(files, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
                seen.files.push_back(text);
            }
            if (answer.empty()) {
                WinPostMsg(WinWindowFromID(dlg, DID_CANCEL_PB), BM_CLICK, nullptr, nullptr);
                return;
            }
            WinSetDlgItemText(dlg, DID_FILENAME_ED, answer.c_str());
            WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK_PB), nullptr);
        }, nullptr, 0);
    }
    static int &Asked()
    {
        static int n = 0;
        return n;
    }
};

TEST_F(SavingCommands, SeveralArticlesGoToOneFileChosenOnceWithBareLineFeeds)
{
    MakeBodies();
    HWND client = Open(key_, 4);
    ASSERT_NE(client, NULLHANDLE);
    const std::string file = dir_ + "/three.txt";
    AnswerFileDialog(file);
    Select(client, 4); // no body: skipped, and it does not use up the question
    for (ULONG n : {1, 2, 3})
        AddTreeSelection(Rec(client)->hwndTree, Row(client, n), 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18012), nullptr);
    EXPECT_EQ(Asked(), 1);
    const std::string text = ReadText(file);
    EXPECT_EQ(text, "From: a@example.com\nSubject: First\n\nOne.\n"
                    "From: b@example.com\nSubject: Second\n\nTwo.\n"
                    "From: c@example.com\nSubject: Third\n\nThree.\n");
    EXPECT_STREQ(LastArticleFilePath(), file.c_str());

    // Append adds to the file the dialog offers.
    Select(client, 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18087), nullptr);
    EXPECT_EQ(ReadText(file).size(), text.size() + std::string("From: b@example.com\nSubject: Second\n\nTwo.\n").size());
}

TEST_F(SavingCommands, ACancelledFileDialogWritesNothingAnywhere)
{
    MakeBodies();
    HWND client = Open(key_, 4);
    ASSERT_NE(client, NULLHANDLE);
    const std::string earlier = dir_ + "/earlier.txt";
    AnswerFileDialog(earlier);
    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18012), nullptr);
    const std::string before = ReadText(earlier);
    ASSERT_FALSE(before.empty());

    AnswerFileDialog("");
    Select(client, 2);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 3), 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18012), nullptr);
    EXPECT_EQ(Asked(), 1);
    EXPECT_EQ(ReadText(earlier), before) << "the other articles are not appended to an earlier file";
    TreeItem *row = Row(client, 2);
    EXPECT_EQ(SaveArticleToFile(client, row, 0, nullptr), 0u) << "a cancelled dialog is no success";
}

} // namespace

TEST_F(SavingCommands, TheSaveDialogOffersTheSubjectInTheHomeOrTheLastFolderNeverTheDataDirectory)
{
    MakeBodies();
    HWND client = Open(key_, 4);
    ASSERT_NE(client, NULLHANDLE);
    const std::string home = dir_ + "/home";
    std::filesystem::create_directories(home);
    const char *oldHome = std::getenv("HOME");
    const std::string keepHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    char offered[CCHMAXPATH];
    struct Case {
        const char *subject;
        const char *name;
    } cases[] = {{"Holiday: photos/1", "Holiday_ photos_1.txt"}, {"../../etc/passwd", "__._etc_passwd.txt"},
                 {"", "article.txt"}};
    // Nothing written yet in this run: the user's home.
    ASSERT_STREQ(LastArticleFilePath(), "");
    for (const Case &c : cases) {
        SuggestArticleFilePath(c.subject, offered, sizeof offered);
        EXPECT_EQ(std::string(offered), home + "/" + c.name) << c.subject;
    }
    // Once an article was written somewhere, that folder.
    std::filesystem::create_directories(dir_ + "/kept");
    ASSERT_EQ(SaveArticleToFile(client, Row(client, 1), 0, (dir_ + "/kept/first.txt").c_str()), 1u);
    for (const Case &c : cases) {
        SuggestArticleFilePath(c.subject, offered, sizeof offered);
        EXPECT_EQ(std::string(offered), dir_ + "/kept/" + c.name) << c.subject;
    }
    // The dialog shows the name of the article being saved.
    static std::string shown;
    WinScriptDialog(DID_FILE_DIALOG, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        char text[CCHMAXPATH] = "";
        WinQueryDlgItemText(dlg, DID_FILENAME_ED, sizeof text, text);
        shown = text;
        WinPostMsg(WinWindowFromID(dlg, DID_CANCEL_PB), BM_CLICK, nullptr, nullptr);
    }, nullptr, 0);
    Select(client, 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18012), nullptr);
    EXPECT_EQ(shown, "Second.txt");
    if (oldHome)
        setenv("HOME", keepHome.c_str(), 1);
    else
        unsetenv("HOME");
}

/* An article an earlier version stored keeps no copy as received: Save to file writes the stored
 * text and says, once for the command, that it was saved as stored; an article the reader left
 * as it came is saved without a word. */
TEST_F(SavingCommands, AnArticleStoredByAnEarlierVersionIsSavedAsStoredAndTheUserIsTold)
{
    const std::string stored = "From: a@example.com\nSubject: First\n\nThe tiles follow.\n"
                               "-------Begin Encoded File-------\nEncoded filename: tiles.bin\n"
                               "Decoded path: file:///tmp/DECODED/tiles.bin\nEncoding type: UUEncode\n"
                               "File size: 0KB\n--------End Encoded File--------\n\n";
    MakeGroup(key_, {{1, "First", "a", ""}, {2, "Second", "b", ""}}, {{1, stored}, {2, "Subject: Second\n\nTwo.\n"}});
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    const std::string file = dir_ + "/old.txt";
    RecordedBoxes().clear();
    AnswerFileDialog(file);
    Select(client, 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18012), nullptr);
    EXPECT_EQ(ReadText(file), "Subject: Second\n\nTwo.\n");
    EXPECT_TRUE(RecordedBoxes().empty());
    AnswerFileDialog(file);
    Select(client, 1);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 2), 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18012), nullptr);
    EXPECT_EQ(ReadText(file), stored + "Subject: Second\n\nTwo.\n");
    ASSERT_EQ(RecordedBoxes().size(), 1u) << "one word for the command";
    EXPECT_NE(RecordedBoxes()[0].find("This article was stored before Quillet/2 kept articles as they were received"),
              std::string::npos)
        << RecordedBoxes()[0];
}

namespace {

/* A folder window of the desktop beside the group window, as a file manager shows one: it takes
 * text files, and asks the source for every item dropped on it as a file of the item's own name
 * in its folder. */
std::string g_folder;
std::vector<std::string> g_written; /* the names the source wrote */

MRESULT FolderWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == DM_DRAGOVER) {
        PDRAGITEM it = DrgQueryDragitemPtr((PDRAGINFO)mp1, 0);
        return MRFROM2SHORT(it && DrgVerifyRMF(it, DRM_OS2FILE, DRF_TEXT) ? DOR_DROP : DOR_NEVERDROP, DO_COPY);
    }
    if (msg != DM_DROP)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    auto *di = (PDRAGINFO)mp1;
    for (ULONG i = 0; i < DrgQueryDragitemCount(di); ++i) {
        PDRAGITEM it = DrgQueryDragitemPtr(di, i);
        char name[CCHMAXPATH] = "";
        DrgQueryStrName(it->hstrTargetName, sizeof name, name);
        PDRAGTRANSFER x = DrgAllocDragtransfer(1);
        x->hwndClient = hwnd;
        x->pditem = it;
        x->hstrSelectedRMF = DrgAddStrHandle("<DRM_OS2FILE,DRF_TEXT>");
        x->hstrRenderToName = DrgAddStrHandle((g_folder + "/" + name).c_str());
        x->usOperation = DO_COPY;
        DrgSendTransferMsg(it->hwndItem, DM_RENDER, x, nullptr);
        if (x->fsReply & DMFL_NATIVERENDER)
            g_written.push_back(name);
        DrgDeleteStrHandle(x->hstrSelectedRMF);
        DrgDeleteStrHandle(x->hstrRenderToName);
        DrgFreeDragtransfer(x);
    }
    return nullptr;
}

/* The user's hand once the drag has begun: the button goes up over the folder window. */
POINTL g_dropAt;
MRESULT DropperProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_USER)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    WinInjectMouse(WM_MOUSEMOVE, g_dropAt.x, g_dropAt.y, 0);
    WinInjectMouse(WM_BUTTON2UP, g_dropAt.x, g_dropAt.y, 0);
    return nullptr;
}

} // namespace

/* Articles dragged from the group window onto a folder of the desktop are written as Save to file
 * writes them; when any was stored by an earlier version (no copy as received), the drag says so
 * once, as the save command does; a drag of articles the reader left as they came says nothing. */
TEST_F(SavingCommands, ArticlesDraggedToAFolderOfTheDesktopAreWrittenAndAnOlderArticleIsToldOnce)
{
    const std::string block = "-------Begin Encoded File-------\nEncoded filename: tiles.bin\n"
                              "Decoded path: file:///tmp/DECODED/tiles.bin\nEncoding type: UUEncode\n"
                              "File size: 0KB\n--------End Encoded File--------\n\n";
    const std::string first = "Subject: First\n\nThe tiles follow.\n" + block;
    const std::string third = "Subject: Third\n\nMore tiles.\n" + block;
    MakeGroup(key_, {{1, "First", "a", ""}, {2, "Second", "b", ""}, {3, "Third", "c", ""}},
              {{1, first}, {2, "Subject: Second\n\nTwo.\n"}, {3, third}});
    HWND client = Open(key_, 3);
    ASSERT_NE(client, NULLHANDLE);
    HWND tree = Rec(client)->hwndTree;
    g_folder = dir_ + "/folder";
    std::filesystem::create_directories(g_folder);
    WinRegisterClass(hab_, "FolderWindow", FolderWindowProc, 0, 0);
    WinRegisterClass(hab_, "Dropper", DropperProc, 0, 0);
    SWP frame;
    WinQueryWindowPos(WinQueryWindow(client, QW_PARENT), &frame);
    HWND folder = WinCreateWindow(HWND_DESKTOP, "FolderWindow", "", WS_VISIBLE, frame.x + frame.cx + 10, frame.y, 100,
                                  100, 0, HWND_TOP, 7, nullptr, nullptr);
    HWND dropper = WinCreateWindow(HWND_OBJECT, "Dropper", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    g_dropAt = {frame.x + frame.cx + 60, frame.y + 50};

    /* The user drags the chosen rows with button 2 from the first one's line. */
    auto drag = [&](std::vector<ULONG> numbers) {
        Watchdog dog(20, "the drag to the folder");
        g_written.clear();
        RecordedBoxes().clear();
        Select(client, numbers[0]);
        for (size_t i = 1; i < numbers.size(); ++i)
            AddTreeSelection(tree, Row(client, numbers[i]), 2);
        TreeInfo *info = Tree(client);
        LONG line = 0;
        for (TreeItem *r = info->top; r && r != Row(client, numbers[0]); r = r->next)
            ++line;
        POINTL at{40, info->cy - info->rowHeight * line - info->rowHeight / 2};
        POINTL onDesktop = at;
        WinMapWindowPoints(tree, HWND_DESKTOP, &onDesktop, 1);
        WinSetPointerPos(HWND_DESKTOP, onDesktop.x, onDesktop.y);
        WinPostMsg(dropper, WM_USER, nullptr, nullptr);
        WinSendMsg(tree, WM_BEGINDRAG, MPFROM2SHORT(at.x, at.y), nullptr);
        Pump();
    };

    drag({2});
    EXPECT_EQ(g_written, std::vector<std::string>{"Second"});
    EXPECT_EQ(ReadText(g_folder + "/Second"), "Subject: Second\n\nTwo.\n");
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes()[0];

    drag({1, 2, 3});
    EXPECT_EQ(g_written, (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(ReadText(g_folder + "/First"), first);
    EXPECT_EQ(ReadText(g_folder + "/Third"), third);
    ASSERT_EQ(RecordedBoxes().size(), 1u) << "one word for the drag";
    EXPECT_NE(RecordedBoxes()[0].find("2 of these articles were stored before Quillet/2 kept articles as they were "
                                      "received"),
              std::string::npos)
        << RecordedBoxes()[0];
    WinDestroyWindow(dropper);
    WinDestroyWindow(folder);
}

/* The save dialog itself opens in the user's home, listing the home's files and never the data
 * directory's, with the subject as the name; after a save, in the folder saved to. */
TEST_F(SavingCommands, TheSaveDialogOpensInTheHomeThenInTheLastFolderUsed)
{
    MakeBodies();
    HWND client = Open(key_, 4);
    ASSERT_NE(client, NULLHANDLE);
    const std::string home = dir_ + "/home", kept = dir_ + "/kept";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(kept);
    std::ofstream(home + "/notes.txt") << "mine";
    std::ofstream(kept + "/older.txt") << "older";
    std::ofstream(dir_ + "/QUILLET.INI") << "settings"; // the data directory is the working one
    const char *oldHome = std::getenv("HOME");
    const std::string keepHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    AnswerFileDialog(kept + "/first.txt");
    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18012), nullptr);
    EXPECT_EQ(LastShown().folder, std::filesystem::canonical(home).string());
    EXPECT_EQ(LastShown().name, "First.txt");
    EXPECT_EQ(LastShown().files, (std::vector<std::string>{"notes.txt"}));
    EXPECT_EQ(ReadText(kept + "/first.txt"), "From: a@example.com\nSubject: First\n\nOne.\n");

    AnswerFileDialog("");
    Select(client, 3);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18012), nullptr);
    EXPECT_EQ(LastShown().folder, std::filesystem::canonical(kept).string());
    EXPECT_EQ(LastShown().name, "Third.txt");
    EXPECT_EQ(LastShown().files, (std::vector<std::string>{"first.txt", "older.txt"}));
    if (oldHome)
        setenv("HOME", keepHome.c_str(), 1);
    else
        unsetenv("HOME");
}

// The command handler: marking by selector, refused group tasks in local groups, the confirmation
// of "mark all", the character set and code page maps, and "Explore Thread" with its URL.
#include "groupwindow.h"

#include <pm/prf.h>

#include "artwnd/artjob.h"
#include "browser/browser.h"
#include "profile/settings.h"
#include "support/pictures.h"

using namespace gw;

namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class Commands : public GroupWindowTest {};

TEST(MenuMaps, CharsetsAndCodePagesBothWays)
{
    // The menu ids do not run in step with the character sets: 9 is 18108, 10 is 18599 and 11 is
    // 18517. The maps therefore cannot be replaced by adding an offset.
    EXPECT_EQ(CharsetFromMenuId(18122), 0);
    EXPECT_EQ(CharsetFromMenuId(18108), 9);
    EXPECT_EQ(CharsetFromMenuId(18517), 11);
    // 18516 is the default item. It stands for no particular character set, so it maps to -1,
    // while a set without an item maps back to it. The round trip does not hold for this id.
    EXPECT_EQ(CharsetFromMenuId(18516), -1);
    EXPECT_EQ(MenuIdFromCharset(10), 18599u) << "iso-8859-10";
    EXPECT_EQ(CharsetFromMenuId(18599), 10);
    EXPECT_EQ(MenuIdFromCharset(27), 18516u) << "no item: the default";
    EXPECT_EQ(MenuIdFromCharset(11), 18517u);
    EXPECT_EQ(CodePageFromMenuId(18111), 850);
    // 18121 plays the same part for code pages: -1 in one direction, the fallback in the other.
    EXPECT_EQ(CodePageFromMenuId(18121), -1);
    EXPECT_EQ(MenuIdFromCodePage(869), 18120u);
    EXPECT_EQ(MenuIdFromCodePage(437), 18110u);
    EXPECT_EQ(MenuIdFromCodePage(1252), 18607u);
    EXPECT_EQ(MenuIdFromCodePage(1208), 18614u);
    EXPECT_EQ(MenuIdFromCodePage(1200), 18121u) << "no item: the default";
    EXPECT_EQ(CharsetFromMenuId(18584), 12) << "UTF-8";
    EXPECT_EQ(CharsetFromMenuId(18598), 26) << "KOI8-U";
}

TEST_F(Commands, MarkThreadReadListsEachArticleOnce)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 2);
    // Articles 2 and 3 belong to one thread, so the command reaches that thread from two chosen
    // rows.
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 3), 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(16769), nullptr); // mark thread read
    // The marking runs on an article thread and the rows change afterwards, so messages are pumped
    // until the thread has ended and both rows show the flag. Checking article 5 any earlier would
    // prove nothing, as the job might not have got to it.
    ASSERT_TRUE(PumpUntil([&] {
        return RunningArticleThreads() == 0 && (Row(client, 3)->user2 & ROWF_READ) && (Row(client, 2)->user2 & ROWF_READ);
    }));
    EXPECT_FALSE(Row(client, 5)->user2 & ROWF_READ) << "another thread";
}

TEST_F(Commands, MarkAllAnsweredNoMarksNothing)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    // With this bit set the command asks first; with the value 0 further down it starts the job
    // without a question.
    Globals.confirmations[1] = 0x04;
    BoxAnswer() = MBID_NO;
    // Reset after the window is open, so that jobs counted earlier do not enter the checks.
    StoreFake.jobCount = 0;
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18006), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Are you sure you want to mark all articles in this group as read?");
    EXPECT_EQ(StoreFake.jobCount, 0u);
    Globals.confirmations[1] = 0;
    // The scripted answer is still No, so the job counted next can start only because no question
    // stops it.
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18006), nullptr);
    EXPECT_EQ(StoreFake.jobCount, 1u);
}

TEST_F(Commands, GroupTasksAreRefusedInLocalGroups)
{
    const std::string saved = std::string(1, (char)255) + "Saved Messages";
    MakeGroup(saved, {{1, "Kept mail", "k", ""}});
    HWND client = Open(saved, 1);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    // The check compares with the count before the command, so it does not rely on an empty queue.
    const size_t before = QueuedTasks(server, 2).size();
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13001), nullptr); // reload all headers
    EXPECT_EQ(QueuedTasks(server, 2).size(), before);
    EXPECT_EQ(RecordedBoxes().size(), 1u);
}

// The group commands queue a task that owns its group key (it frees it when it ends).
TEST_F(Commands, GroupTasksQueueATaskWithTheGroupsKey)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13002), nullptr); // retrieve new headers
    const TaskRecord *task = nullptr;
    // The kind under which the task is filed does not matter here, so every queue is searched; the
    // outer loop ends once a task is found.
    for (LONG k = 0; k < TASK_KINDS && !task; ++k)
        for (TaskRecord *t : QueuedTasks(server, k))
            if (t->command == CMD_NEW_HEADERS)
                task = t;
    ASSERT_NE(task, nullptr);
    // For this command the parameter is the group key as a C string, unlike a retrieval, whose
    // parameter is an ArticleRequest.
    EXPECT_EQ(std::string(static_cast<const char *>(task->param)), key_);
}

TEST_F(Commands, RetrieveQueuesOneTaskPerArticle)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    // Counts tasks of every kind and command, so an unwanted task of another sort would show up as
    // well.
    auto queued = [&] {
        size_t n = 0;
        for (LONG k = 0; k < TASK_KINDS; ++k)
            n += QueuedTasks(server, k).size();
        return n;
    };
    const size_t before = queued();
    Select(client, 3);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18000), nullptr);
    EXPECT_EQ(queued(), before + 1);
    // Already queued: no second task; stored or gone articles queue nothing.
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18000), nullptr);
    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18000), nullptr);
    Select(client, 6);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18000), nullptr);
    // Article 3 was asked for twice, 1 is stored and 6 is gone: four commands have added one task
    // in total.
    EXPECT_EQ(queued(), before + 1);
}

TEST(ExploreThread, MessageIdsArePercentEncoded)
{
    // Letters, digits and the marks - . _ ~ stay as they are; the other bytes tested become a
    // percent sign and two upper-case hex digits.
    EXPECT_EQ(PercentEncode("abc.DEF-1_2~3"), "abc.DEF-1_2~3");
    EXPECT_EQ(PercentEncode("a b@c/d?e&f"), "a%20b%40c%2Fd%3Fe%26f");
    // The byte E9 is negative where char is signed, so it has to be widened as an unsigned value
    // to give two digits. The line feed shows that a value below 16 keeps its leading zero.
    EXPECT_EQ(PercentEncode(std::string("\xe9\n")), "%E9%0A");
}

TEST_F(Commands, TheSearchHostMustBeAHostName)
{
    char host[256];
    QuerySearchHost(host, sizeof host);
    // No SEARCH_HOST entry has been written yet, and the buffer must still come back as a valid
    // empty string.
    EXPECT_STREQ(host, "");
    HINI ini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    ASSERT_NE(ini, NULLHANDLE);
    PrfWriteProfileString(ini, INI_APP, "SEARCH_HOST", "search.example.org");
    PrfCloseProfile(ini);
    QuerySearchHost(host, sizeof host);
    EXPECT_STREQ(host, "search.example.org");
    ini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    // Placed in a URL, this value would bring its own path and query along with the host, so it
    // does not count as a host name.
    PrfWriteProfileString(ini, INI_APP, "SEARCH_HOST", "evil.example.org/x?y=");
    PrfCloseProfile(ini);
    QuerySearchHost(host, sizeof host);
    // The buffer held the accepted name from the query before, so the empty result shows that a
    // refusal clears it too.
    EXPECT_STREQ(host, "");
}

} // namespace

namespace {

// Filled in by the dialog script through its user pointer. Despite its name, picture receives the
// prompt text of the dialog.
struct Picked {
    std::string picture;
    bool shown = false;
};

// Retrieving in a local group asks once for the server; the user's choice gets the task.
TEST_F(Commands, ALocalGroupAsksForTheServerOnce)
{
    // Servers 0 and 3 are named, leaving a gap, so that a position in the dialog's list differs
    // from a server number: entry 1 is server 3.
    std::snprintf(Servers[0].name, sizeof Servers[0].name, "news.example.org");
    std::snprintf(Servers[3].name, sizeof Servers[3].name, "backup.example.net");
    const std::string saved = std::string(1, (char)255) + "Saved Messages";
    MakeGroup(saved, {{1, "Kept one", "k1", ""}, {2, "Kept two", "k2", ""}});
    HWND client = Open(saved, 2);
    ASSERT_NE(client, NULLHANDLE);
    Picked picked;
    // The lambda captures nothing so that it can serve as a plain callback; what it learns goes
    // out through the user pointer.
    auto choose = [](HWND dlg, PVOID user) {
        auto *p = (Picked *)user;
        p->shown = true;
        char text[256] = "";
        WinQueryDlgItemText(dlg, DID_DOWNLOAD_TEXT, sizeof text, text);
        p->picture = text;
        EXPECT_TRUE(MatchesReferenceWindow(dlg, "download_body"));
        WinSendDlgItemMsg(dlg, DID_DOWNLOAD_SERVERS, LM_SELECTITEM, MPFROMLONG(1), MPFROMLONG(TRUE));
        // Posted, not sent, so the dialog handles OK after this callback has returned.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
    };
    // The script must be in place before the command is sent, because the dialog runs inside that
    // WinSendMsg call.
    WinScriptDialog(DLG_DOWNLOAD_BODY, nullptr, 0, nullptr, choose, &picked, 1);
    Select(client, 1);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 2), 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18000), nullptr);
    EXPECT_TRUE(picked.shown);
    EXPECT_EQ(picked.picture, "Please choose a server to retrieve the selected message(s) from:");
    size_t onChosen = 0, onOther = 0;
    for (LONG k = 0; k < TASK_KINDS; ++k) {
        onChosen += QueuedTasks(3, k).size();
        onOther += QueuedTasks(0, k).size();
    }
    EXPECT_EQ(onChosen, 2u) << "both rows go to the chosen server after one question";
    EXPECT_EQ(onOther, 0u);
    // The window record must not keep the handle of the closed dialog, as it tells whether a
    // choice is still open.
    EXPECT_EQ(Rec(client)->hwndServerDialog, NULLHANDLE);
}

TEST_F(Commands, CancellingTheServerChoiceQueuesNothing)
{
    const std::string saved = std::string(1, (char)255) + "Saved Messages";
    MakeGroup(saved, {{1, "Kept one", "k1", ""}});
    HWND client = Open(saved, 1);
    ASSERT_NE(client, NULLHANDLE);
    SCRIPTACTION cancel[] = {{SCRIPT_PRESS, DID_CANCEL, nullptr}};
    WinScriptDialog(DLG_DOWNLOAD_BODY, nullptr, 1, cancel, nullptr, nullptr, 1);
    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18000), nullptr);
    size_t queued = 0;
    // Both servers used in the test above are checked, over every kind of task, so a task that
    // slipped through to either would be counted.
    for (LONG s : {0, 3})
        for (LONG k = 0; k < TASK_KINDS; ++k)
            queued += QueuedTasks(s, k).size();
    EXPECT_EQ(queued, 0u);
}

} // namespace

// The command handler: marking by selector, refused group tasks in local groups, the confirmation
// of "mark all", the character set and code page maps, and "Explore Thread" with its URL.
#include "groupwindow.h"

#include <pm/prf.h>

#include "artwnd/artjob.h"
#include "browser/browser.h"
#include "profile/settings.h"

using namespace gw;

namespace {

class Commands : public GroupWindowTest {};

TEST(MenuMaps, CharsetsAndCodePagesBothWays)
{
    EXPECT_EQ(CharsetFromMenuId(18122), 0);
    EXPECT_EQ(CharsetFromMenuId(18108), 9);
    EXPECT_EQ(CharsetFromMenuId(18517), 11);
    EXPECT_EQ(CharsetFromMenuId(18516), -1);
    EXPECT_EQ(MenuIdFromCharset(10), 18516u) << "iso-8859-10 has no item";
    EXPECT_EQ(MenuIdFromCharset(11), 18517u);
    EXPECT_EQ(CodePageFromMenuId(18111), 850);
    EXPECT_EQ(CodePageFromMenuId(18121), -1);
    EXPECT_EQ(MenuIdFromCodePage(869), 18120u);
    EXPECT_EQ(MenuIdFromCodePage(1252), 18121u);
}

TEST_F(Commands, MarkThreadReadListsEachArticleOnce)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 2);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 3), 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(16769), nullptr); // mark thread read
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
    Globals.confirmations[1] = 0x04;
    BoxAnswer() = MBID_NO;
    StoreFake.jobCount = 0;
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18006), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Are you sure you want to mark all articles in this group as read?");
    EXPECT_EQ(StoreFake.jobCount, 0u);
    Globals.confirmations[1] = 0;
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
    const size_t before = QueuedTasks(server, 2).size();
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13001), nullptr); // reload all headers
    EXPECT_EQ(QueuedTasks(server, 2).size(), before);
    EXPECT_EQ(RecordedBoxes().size(), 1u);
}

TEST_F(Commands, RetrieveQueuesOneTaskPerArticle)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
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
    EXPECT_EQ(queued(), before + 1);
}

TEST(ExploreThread, MessageIdsArePercentEncoded)
{
    EXPECT_EQ(PercentEncode("abc.DEF-1_2~3"), "abc.DEF-1_2~3");
    EXPECT_EQ(PercentEncode("a b@c/d?e&f"), "a%20b%40c%2Fd%3Fe%26f");
    EXPECT_EQ(PercentEncode(std::string("\xe9\n")), "%E9%0A");
}

TEST_F(Commands, TheSearchHostMustBeAHostName)
{
    char host[256];
    QuerySearchHost(host, sizeof host);
    EXPECT_STREQ(host, "");
    HINI ini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    ASSERT_NE(ini, NULLHANDLE);
    PrfWriteProfileString(ini, INI_APP, "SEARCH_HOST", "search.example.org");
    PrfCloseProfile(ini);
    QuerySearchHost(host, sizeof host);
    EXPECT_STREQ(host, "search.example.org");
    ini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    PrfWriteProfileString(ini, INI_APP, "SEARCH_HOST", "evil.example.org/x?y=");
    PrfCloseProfile(ini);
    QuerySearchHost(host, sizeof host);
    EXPECT_STREQ(host, "");
}

} // namespace

// The body display thread: a stored body shown with or without its header lines, the placeholder
// texts, marking an unread article read once, re-showing after a change, and the split of decoded
// text into headers and body. One reference picture: the window with a reply in the viewer.
#include "groupwindow.h"

#include "artwnd/artjob.h"
#include "support/pictures.h"

using namespace gw;

namespace {

struct SplitCase {
    const char *text;
    ULONG headerLength;
    ULONG bodyStart;
};

TEST(SplitArticleText, HeadersEndAtTheFirstEmptyLine)
{
    const SplitCase cases[] = {
        {"A: 1\nB: 2\n\nbody\n", 11, 11},
        {"A: 1\n\n\n\nbody\n", 6, 8},   // the body starts at its first character that is not a line feed
        {"\nbody\n", 1, 1},            // an empty line at the very start
        {"A: 1\nB: 2\n", 10, 10},      // no empty line: all of it counts as headers
        {"no line feed", 0, 0},
    };
    for (const SplitCase &c : cases) {
        ULONG h = 99, b = 99;
        SplitArticleText(c.text, (ULONG)std::strlen(c.text), &h, &b);
        EXPECT_EQ(h, c.headerLength) << c.text;
        EXPECT_EQ(b, c.bodyStart) << c.text;
    }
}

class BodyThread : public GroupWindowTest {
  protected:
    /* The window at 760 x 520 with a reply (quotes and links) in its viewer, as a picture. */
    void ReplyPicture(const std::string &name)
    {
        MakeSmallGroup(key_);
        HWND client = Open(key_, 6);
        ASSERT_NE(client, NULLHANDLE);
        WinSetWindowPos(Rec(client)->hwndFrame, HWND_TOP, 20, 20, 760, 520, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        Pump();
        Show(client, 2);
        ASSERT_TRUE(ViewerShows(client, "quick boot"));
        PumpUntil([] { return RunningArticleThreads() == 0; });
        Pump();
        EXPECT_TRUE(MatchesReferenceWindow(Rec(client)->hwndFrame, name));
    }
    // The bodies the window's body thread has shown (it counts them on its own thread).
    static ULONG Shows(HWND client) { return __atomic_load_n(&Rec(client)->bodyShows, __ATOMIC_ACQUIRE); }
};

TEST_F(BodyThread, StoredBodyIsShownWithoutHeadersAndTheBarNamesTheArticle)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 1);
    ASSERT_TRUE(ViewerShows(client, "The new kernel is out."));
    const std::string text = ViewerText(client);
    EXPECT_EQ(text.find("Message-ID:"), std::string::npos) << text;
    EXPECT_EQ(Rec(client)->placeholder, (ULONG)PLACEHOLDER_NONE);
}

TEST_F(BodyThread, ShowHeadersPutsTheHeaderLinesAbove)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(22006), nullptr); // Show headers
    EXPECT_EQ(Rec(client)->showHeaders, 1u);
    Show(client, 1);
    ASSERT_TRUE(ViewerShows(client, "The new kernel is out."));
    const std::string text = ViewerText(client);
    EXPECT_LT(text.find("Message-ID: <a@example.org>"), text.find("The new kernel is out.")) << text;
}

TEST_F(BodyThread, PlaceholdersForMissingAndVanishedBodies)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 3);
    EXPECT_TRUE(ViewerShows(client, "Article body has not been retrieved.\nPress [ENTER] to retrieve now."));
    EXPECT_EQ(Rec(client)->placeholder, (ULONG)PLACEHOLDER_NOT_RETRIEVED);
    Show(client, 6);
    EXPECT_TRUE(ViewerShows(client, "Article is no longer available"));
    EXPECT_EQ(Rec(client)->placeholder, (ULONG)PLACEHOLDER_GONE);
}

TEST_F(BodyThread, AnUnreadArticleIsMarkedReadOnceAndItsRowFollows)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    StoreFake.jobCount = 0;
    Show(client, 2);
    ASSERT_TRUE(ViewerShows(client, "quick boot"));
    EXPECT_TRUE(PumpUntil([&] { return (Row(client, 2)->user2 & ROWF_READ) && RunningArticleThreads() == 0; }));
    EXPECT_EQ(StoreFake.jobCount, 1u);
    EXPECT_EQ(StoreFake.lastJobFlags, (ULONG)AJ_MARK);
    // The thread's root counts one unread article less.
    EXPECT_STREQ(((ArticleRowData *)Row(client, 1)->data)->counts, "(2/1)");
    // Showing it again neither re-reads it nor marks it again.
    const ULONG shows = Shows(client);
    Show(client, 2);
    PumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(Shows(client), shows);
    EXPECT_EQ(StoreFake.jobCount, 1u);
}

TEST_F(BodyThread, ACharsetChangeShowsTheSameArticleAgain)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 1);
    ASSERT_TRUE(PumpUntil([&] { return Shows(client) == 1; }));
    const ULONG shows = Shows(client);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18101), nullptr); // ISO-8859-2
    EXPECT_EQ(Rec(client)->charsetOverride, 2);
    EXPECT_TRUE(PumpUntil([&] { return Shows(client) == shows + 1; }));
    EXPECT_TRUE(CtlMenuQueryItemChecked(Rec(client)->hwndViewerMenu, 18101));
    EXPECT_FALSE(CtlMenuQueryItemChecked(Rec(client)->hwndViewerMenu, 18516));
}

// Delete Selected Bodies (Alt+Del) on the article in the viewer: the viewer no longer shows the
// body that is gone but what it shows for an article whose body was never retrieved. Another
// article's body going leaves the viewer as it is.
TEST_F(BodyThread, ADeletedBodyIsNoLongerShown)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 1);
    ASSERT_TRUE(ViewerShows(client, "The new kernel is out."));
    const ULONG shows = Shows(client);
    Select(client, 2); // chosen, not shown
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18022), nullptr);
    ASSERT_FALSE(Row(client, 2)->user2 & ROWF_BODY);
    EXPECT_TRUE(PumpUntil([&] { return BodyThreadSettled(client); }));
    EXPECT_EQ(Shows(client), shows);
    EXPECT_NE(ViewerText(client).find("The new kernel is out."), std::string::npos);
    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18022), nullptr);
    ASSERT_FALSE(Row(client, 1)->user2 & ROWF_BODY);
    EXPECT_TRUE(ViewerShows(client, "Article body has not been retrieved.\nPress [ENTER] to retrieve now."));
    EXPECT_EQ(ViewerText(client).find("The new kernel is out."), std::string::npos) << ViewerText(client);
    EXPECT_EQ(Rec(client)->placeholder, (ULONG)PLACEHOLDER_NOT_RETRIEVED);
}

TEST_F(BodyThread, WithTheBodyPaneHiddenNothingIsShownUntilItIsRestored)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    WinSendMsg(client, ABN_MAXIMIZE, MPFROMHWND(Rec(client)->hwndTreeBar), nullptr);
    Pump();
    Show(client, 1);
    EXPECT_TRUE(PumpUntil([&] { return BodyThreadSettled(client); }));
    EXPECT_EQ(Shows(client), 0u);
    WinSendMsg(client, ABN_RESTORE, MPFROMHWND(Rec(client)->hwndTreeBar), nullptr);
    EXPECT_TRUE(ViewerShows(client, "The new kernel is out."));
}

TEST_F(BodyThread, AReplyWithQuotesAndLinksInTheViewer)
{
    ReplyPicture("group_window_reply");
}

/* On a display of 192 dpi: the same window twice as large, its text at the display's resolution. */
TEST_F(BodyThread, AReplyWithQuotesAndLinksInTheViewerOn192Dpi)
{
    ScopedDesktopResolution dpi(192);
    ASSERT_TRUE(dpi.ok);
    ReplyPicture("group_window_reply_192dpi");
    int cx = 0, cy = 0;
    ASSERT_TRUE(PngSize(PicturesDir() + "/group_window_reply_192dpi.png", cx, cy));
    EXPECT_EQ(cx, 2 * 760);
    EXPECT_EQ(cy, 2 * 520);
}

} // namespace

TEST_F(BodyThread, ARebuiltTreeLeavesTheWindowOnlyRowsOfTheNewTree)
{
    // The rows of the old tree are freed (pooled) with it: the window's shown and current rows are
    // found again among the new rows, never kept as the old pointers.
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 2);
    ASSERT_TRUE(ViewerShows(client, "Linus wrote:"));
    const ULONG shows = Shows(client);
    for (const char *sort : {"-A", "+A", "-S", "+D"}) {
        ASSERT_EQ(ChangeArticleSort(client, sort), 1u) << sort;
        ASSERT_TRUE(PumpUntil(WaitIdle)) << sort;
        TreeItem *row = Row(client, 2);
        ASSERT_NE(row, nullptr) << sort;
        EXPECT_EQ(__atomic_load_n(&Rec(client)->currentRow, __ATOMIC_ACQUIRE), row) << sort;
        EXPECT_EQ(__atomic_load_n(&Rec(client)->lastShownRow, __ATOMIC_ACQUIRE), row) << sort;
    }
    // The article on screen is not read again for its new row.
    ShowSelectedArticle(client);
    EXPECT_TRUE(PumpUntil([&] { return BodyThreadSettled(client); }));
    EXPECT_EQ(Shows(client), shows);
    // An article that is no longer shown after the rebuild leaves no row behind.
    GroupHeaderData *d = LockPumping(key_);
    ASSERT_NE(d, nullptr);
    FindHeaderByNumber(d, 2)->flags |= HF_DELETED;
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_EQ(ChangeArticleSort(client, "+A"), 1u);
    ASSERT_TRUE(PumpUntil(WaitIdle));
    EXPECT_EQ(__atomic_load_n(&Rec(client)->currentRow, __ATOMIC_ACQUIRE), nullptr);
    EXPECT_EQ(__atomic_load_n(&Rec(client)->lastShownRow, __ATOMIC_ACQUIRE), nullptr);
}

TEST_F(BodyThread, AClosedWindowsHotFilterLockLastsUntilTheGroupsJobsAreDone)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    const HMTX hot = Rec(client)->hotFilters.mutex;
    // A refilter job of the group waits for the group, which the test holds.
    GroupHeaderData *d = LockPumping(key_);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(StartArticleThread(0, AJ_REFILTER, key_.c_str(), nullptr), 0u);
    WinDestroyWindow(Rec(client)->hwndFrame);
    Pump();
    EXPECT_EQ(DosRequestMutexSem(hot, SEM_IMMEDIATE_RETURN), (APIRET)NO_ERROR) << "still open for the job";
    DosReleaseMutexSem(hot);
    UnlockHeaderData(d, __LINE__, __FILE__);
    // The job's thread counts as ended before it closes what waited for it: wait for the close
    // itself, asking without taking the lock (a request could make the close fail as busy).
    ASSERT_TRUE(PumpUntil(WaitIdle));
    EXPECT_TRUE(PumpUntil([&] {
        PID pid = 0;
        TID tid = 0;
        ULONG count = 0;
        return DosQueryMutexSem(hot, &pid, &tid, &count) != NO_ERROR;
    })) << "closed once the job ended";
}

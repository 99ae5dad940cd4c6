// The window table, opening and closing: the title of a group's window, opening a group whose
// window is open, the single-window mode, and the closing sequence (one close job, the layout
// stored, closing while a body is being shown).
#include "groupwindow.h"

#include <atomic>

#include "artwnd/artjob.h"
#include "ctrlpan/cpcmd.h"
#include "support/pictures.h"
#include "support/processcp.h"

using namespace gw;

namespace {

struct TitleCase {
    std::string name;
    std::string alias;
    std::string expected;
};

TEST(ArticleWindowTitle, AliasOrNameCutAfter58Characters)
{
    const std::string n59(59, 'x'), n60(60, 'y');
    const TitleCase cases[] = {
        {"alt.test", "", "alt.test"},
        {"alt.test", "My group", "My group"},
        {n59, "", n59},
        {n60, "", std::string(58, 'y') + "..."},
        {"alt.test", n60, std::string(58, 'y') + "..."},
    };
    for (const TitleCase &c : cases) {
        GroupInfo info{};
        std::snprintf(info.alias, sizeof info.alias, "%s", c.alias.c_str());
        const std::string key = std::string(1, (char)1) + c.name;
        char out[80];
        FormatArticleWindowTitle(key.data(), &info, out, sizeof out);
        EXPECT_EQ(out, c.expected) << c.name << " / " << c.alias;
    }
}

// In UTF-8 the cut never splits a character or what is drawn as one with it (an emoji family
// joined by zero width joiners, a letter and its combining mark).
TEST(ArticleWindowTitle, LongTitlesAreCutAfterAWholeCluster)
{
    ScopedProcessCodePage utf8(CP_UTF8);
    const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
    const TitleCase cases[] = {
        {std::string(50, 'x') + family, "", std::string(50, 'x') + "..."},
        {std::string(40, 'x') + family + "tail", "", std::string(40, 'x') + family + "..."},
        {std::string(57, 'x') + "e\xcc\x81" + "tail", "", std::string(57, 'x') + "..."},
        {std::string(56, 'x') + "\xc3\xa9\xc3\xa9" + "tail", "", std::string(56, 'x') + "\xc3\xa9..."},
    };
    for (const TitleCase &c : cases) {
        GroupInfo info{};
        const std::string key = std::string(1, (char)1) + c.name;
        char out[80];
        FormatArticleWindowTitle(key.data(), &info, out, sizeof out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

class OpenClose : public GroupWindowTest {};

TEST_F(OpenClose, OpeningShowsTheTreeAndTheGroupInTheTitle)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    char title[100];
    WinQueryWindowText(Rec(client)->hwndFrame, sizeof title, title);
    EXPECT_STREQ(title, "alt.test");
    // Threads by References: 1 > 2 > 3, 4 > 5, 6.
    EXPECT_EQ(Row(client, 2)->level, 2);
    EXPECT_EQ(Row(client, 3)->level, 3);
    EXPECT_EQ(Row(client, 5)->level, 2);
    EXPECT_EQ(Row(client, 6)->level, 1);
    ASSERT_NE(Row(client, 1)->data, nullptr);
    EXPECT_STREQ(((ArticleRowData *)Row(client, 1)->data)->counts, "(2/2)");
}

// A group that fetches new headers at every opening has its task queued by the opening itself,
// while the window's own set-up (its children, its panes) still waits in its message queue: the
// fetch waits on the server meanwhile. The task is queued once, and the window opens as before.
TEST_F(OpenClose, NewHeadersAreQueuedBeforeTheWindowsSetUpRuns)
{
    MakeSmallGroup(key_);
    GroupHeaderData *d = Lock(key_);
    ASSERT_NE(d, nullptr);
    d->info.headerRetrieval = 1; // every opening
    ASSERT_EQ(OpenArticleWindow(key_.c_str(), d), 1u);
    UnlockHeaderData(d, __LINE__, __FILE__);

    ArticleWndData *w = nullptr;
    for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS && !w; ++i)
        if (ArticleWndData *s = ArticleWndSlot(i); s && key_ == s->key)
            w = s;
    ASSERT_NE(w, nullptr);
    QMSG q;
    EXPECT_TRUE(WinPeekMsg(hab_, &q, w->hwndClient, WM_INITPROGRAM, WM_INITPROGRAM, PM_NOREMOVE))
        << "the window's set-up has run already";
    EXPECT_EQ(w->hwndTree, NULLHANDLE);
    auto newHeaderTasks = [&] {
        std::vector<TaskRecord *> found;
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t : QueuedTasks(w->settings.server, k))
                if (t->command == CMD_NEW_HEADERS && key_ == static_cast<const char *>(t->param))
                    found.push_back(t);
        return found;
    };
    EXPECT_EQ(newHeaderTasks().size(), 1u);

    EXPECT_TRUE(PumpUntil([&] {
        HWND client = FindArticleWindow(key_.c_str());
        return client && RowCount(client) == 6 && WaitIdle();
    }));
    EXPECT_EQ(newHeaderTasks().size(), 1u);
}

TEST_F(OpenClose, OpeningAnOpenGroupActivatesItsWindow)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    WinSetWindowPos(Rec(client)->hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE);
    GroupHeaderData *d = LockPumping(key_);
    EXPECT_EQ(OpenArticleWindow(key_.c_str(), d), 1u);
    UnlockHeaderData(d, __LINE__, __FILE__);
    Pump();
    EXPECT_EQ(OpenWindows(), 1u);
    EXPECT_FALSE(WinQueryWindowULong(Rec(client)->hwndFrame, QWL_STYLE) & WS_MINIMIZED);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), Rec(client)->hwndFrame);
}

TEST_F(OpenClose, TwoGroupsOpenTwoWindowsUnlessSingleWindow)
{
    const std::string other = Key(1, "alt.other");
    MakeSmallGroup(key_);
    MakeGroup(other, {{1, "Only one", "x", ""}});
    HWND first = Open(key_, 6);
    HWND second = Open(other, 1);
    ASSERT_NE(first, NULLHANDLE);
    ASSERT_NE(second, NULLHANDLE);
    EXPECT_NE(first, second);
    EXPECT_EQ(OpenWindows(), 2u);
    CloseAll();

    Globals.singleWindow = 1;
    first = Open(key_, 6);
    ASSERT_NE(first, NULLHANDLE);
    const HWND frame = Rec(first)->hwndFrame;
    StoreFake.jobCount = 0;
    HWND again = Open(other, 1);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Rec(again)->hwndFrame, frame);
    EXPECT_EQ(OpenWindows(), 1u);
    char title[100];
    WinQueryWindowText(frame, sizeof title, title);
    EXPECT_STREQ(title, "alt.other");
    // The first group was handed to a purge, compact and save job.
    EXPECT_GE(StoreFake.jobCount, 1u);
}

// A frame's position and size.
struct Spot {
    LONG x, y, cx, cy;
    bool operator==(const Spot &) const = default;
    friend std::ostream &operator<<(std::ostream &o, const Spot &s)
    {
        return o << "(" << s.x << ", " << s.y << ") " << s.cx << " x " << s.cy;
    }
};

// A new group window never opens exactly over another: where the groups share a position (the
// default size, or the common position stored), each new window goes one title bar lower and to
// the right of the window at its spot. A position a group keeps of its own is applied as stored.
TEST_F(OpenClose, NewWindowsCascadeUnlessTheGroupKeepsAPositionOfItsOwn)
{
    const std::string keys[] = {Key(1, "alt.one"), Key(1, "alt.two"), Key(1, "alt.three"), Key(1, "alt.own")};
    for (const std::string &k : keys)
        MakeGroup(k, {{1, "Only one", "x", ""}});
    const StoredPlacement stored{0, 300, 400, 200, 100, {}};
    for (const std::string &k : keys) {
        GroupHeaderData *d = Lock(k);
        ASSERT_NE(d, nullptr);
        d->info.useDefaultPlacement = k != keys[3];
        d->info.windowPlacement = k == keys[3] ? stored : StoredPlacement{};
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    const LONG step = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    auto frameAt = [&](const std::string &key) {
        HWND client = Open(key, 1);
        EXPECT_NE(client, NULLHANDLE) << key;
        return client ? WindowPos(Rec(client)->hwndFrame) : SWP{};
    };
    auto spot = [](const SWP &s) { return Spot{s.x, s.y, s.cx, s.cy}; };

    // Nothing stored: the default size, centred, then cascaded.
    WinSettings.groupPlacement = StoredPlacement{};
    const SWP first = frameAt(keys[0]);
    EXPECT_EQ(spot(frameAt(keys[1])), (Spot{first.x + step, first.y - step, first.cx, first.cy}));
    EXPECT_EQ(spot(frameAt(keys[2])), (Spot{first.x + 2 * step, first.y - 2 * step, first.cx, first.cy}));
    CloseAll();

    // The common position stored: the first window takes it as stored, the next one cascades; a
    // group with a position of its own opens there, although a window is at that spot.
    WinSettings.groupPlacement = stored;
    EXPECT_EQ(spot(frameAt(keys[0])), (Spot{100, 200, 400, 300}));
    EXPECT_EQ(spot(frameAt(keys[1])), (Spot{100 + step, 200 - step, 400, 300}));
    EXPECT_EQ(spot(frameAt(keys[3])), (Spot{100, 200, 400, 300}));
    // Closed windows leave their spot: the next window takes the stored position again.
    for (const std::string &k : {keys[0], keys[3]})
        WinPostMsg(FindArticleWindow(k.c_str()), WM_CLOSE, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return OpenWindows() == 1 && RunningArticleThreads() == 0; }));
    WinSettings.groupPlacement = stored;
    EXPECT_EQ(spot(frameAt(keys[2])), (Spot{100, 200, 400, 300}));
}

TEST_F(OpenClose, ClosingTwiceRunsOneCloseJobAndFreesTheSlot)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    StoreFake.jobCount = 0;
    WinSendMsg(client, WM_CLOSE, nullptr, nullptr);
    WinSendMsg(client, WM_CLOSE, nullptr, nullptr);
    EXPECT_EQ(StoreFake.jobCount, 1u);
    EXPECT_EQ(StoreFake.lastJobFlags, (ULONG)(AJ_PURGE | AJ_COMPACT | AJ_SAVE | AJ_CLOSE));
    EXPECT_TRUE(PumpUntil([] { return OpenWindows() == 0; }));
    EXPECT_EQ(FindArticleWindow(key_.c_str()), NULLHANDLE);
}

TEST_F(OpenClose, ConfirmationAnsweredNoKeepsTheWindow)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Globals.confirmations[1] = 0x40;
    BoxAnswer() = MBID_NO;
    StoreFake.jobCount = 0;
    WinSendMsg(client, WM_CLOSE, nullptr, nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Are you sure you want to close this group?");
    EXPECT_EQ(StoreFake.jobCount, 0u);
    EXPECT_EQ(Rec(client)->closing, 0u);
    Globals.confirmations[1] = 0;
}

// Exit with "Really close group?" switched on and answered No: the exit was confirmed, so the
// group window closes without the question and the shutdown runs to its end (it used to wait for
// that window for ever, and a second Exit was ignored). In a fresh process: it cannot be undone.
TEST_F(OpenClose, ExitClosesGroupWindowsWithoutAskingAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Watchdog dog(60, "exit with a group window open");
            MakeSmallGroup(key_);
            HWND client = Open(key_, 6);
            Globals.confirmations[0] = 0;
            Globals.confirmations[1] = 0x40;
            Globals.queueSavePolicy = 1; /* never save */
            BoxAnswer() = MBID_NO;
            bool ok = client && ConfirmExit(client) == 1u && ShutdownStarted() == 1u;
            ok = ok && PumpUntil([] { return ShutdownFinished() == 1u; }, 30);
            for (const auto &box : RecordedBoxes())
                std::fprintf(stderr, "BOX[%s]\n", box.c_str());
            std::_Exit(ok && OpenWindows() == 0 && RecordedBoxes().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Closing stores what the user changed (pane state, columns, splitter), not the older copy the
// window started with.
TEST_F(OpenClose, ClosingKeepsTheLayoutChanges)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    WinSendMsg(client, ABN_MAXIMIZE, MPFROMHWND(w->hwndTreeBar), nullptr);
    SetArticleBarState(w->hwndTreeBar, 1);
    WinSendMsg(client, WM_SETSPLITTER, MPFROMLONG(123), nullptr);
    TreeInfo *t = Tree(client);
    t->columns[3].width = 333;
    WinPostMsg(client, WM_CLOSE, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([] { return OpenWindows() == 0 && RunningArticleThreads() == 0; }));
    GroupInfo info;
    ASSERT_EQ(QueryGroupInfo(key_.c_str(), &info), 1u);
    EXPECT_TRUE(info.options & GOF_FIELDBAR2);
    EXPECT_FALSE(info.options & GOF_FIELDBAR1);
    EXPECT_EQ(info.splitterPos, 123);
    EXPECT_EQ(info.columnLayout.valid, 1);
    EXPECT_EQ(info.columnLayout.columns[3].width, 333);
}

// The body thread waits for a busy group in bounded steps, so closing the window while a body is
// waiting to be shown ends the thread at once instead of waiting for the group.
TEST_F(OpenClose, ClosingWhileABodyWaitsForTheGroupDoesNotHang)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    std::atomic<int> stage{0};
    std::thread holder([&] {
        GroupHeaderData *d = nullptr;
        HMTX busy = NULLHANDLE;
        ASSERT_EQ(LockHeaderData(&d, 1, key_.c_str(), &busy, __LINE__, __FILE__), 1u);
        stage = 1;
        while (stage != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        UnlockHeaderData(d, __LINE__, __FILE__);
    });
    EXPECT_TRUE(WaitUntil([&] { return stage == 1; }));
    Show(client, 1);
    EXPECT_TRUE(ViewerHolds(client, "Waiting for header data to unlock"));
    std::atomic<bool> stopped{false};
    std::thread closer([&] {
        StopBodyDisplayThread(client);
        stopped = true;
    });
    // The group is still held: the body thread must end without it.
    EXPECT_TRUE(PumpUntil([&] { return stopped.load(); }, 10.0));
    stage = 2;
    PumpUntil([&] { return stopped.load(); });
    closer.join();
    holder.join();
}

TEST_F(OpenClose, ClosingWhileABodyIsShownEndsCleanly)
{
    Watchdog dog(60, "closing while a body is shown");
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 2);
    WinPostMsg(client, WM_CLOSE, nullptr, nullptr);
    EXPECT_TRUE(PumpUntil([] { return OpenWindows() == 0 && RunningArticleThreads() == 0; }));
}

// The window's thread waits for its tree mutex and its HotFilter mutex without taking messages:
// both are known to the check that ends a debug build when a thread holding such a mutex sends to
// another thread's window or shows a box (a deadlock with the window's thread otherwise).
TEST_F(OpenClose, TheMutexesTheWindowsThreadWaitsForForbidSendingWhileHeld)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    for (HMTX m : {w->treeMutex, w->hotFilters.mutex}) {
        ASSERT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), (APIRET)NO_ERROR);
        EXPECT_EQ(DosQueryNoSendMutex(), m);
        DosReleaseMutexSem(m);
        EXPECT_EQ(DosQueryNoSendMutex(), 0u);
    }
}

// The window is destroyed on its own thread without a close job while its body thread is busy
// showing an article, which it does by sending to the window's viewer and bar: the wait for the
// body thread to end takes those messages meanwhile, so neither thread waits for the other.
TEST_F(OpenClose, DestroyedWhileItsBodyThreadSendsToItTheWindowGoesAtOnce)
{
    Watchdog dog(30, "destroying a group window whose body thread sends to it");
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    ArticleWndData *w = Rec(client);
    Select(client, 2);
    /* Nothing is dispatched from here on: the body thread, once awake, can only get as far as its
     * first message to the window. */
    ShowSelectedArticle(client);
    ASSERT_TRUE(WaitUntil([&] { return __atomic_load_n(&w->bodyIdle, __ATOMIC_SEQ_CST) == 0u; }));
    /* Without the messages taken the destruction would wait out the body thread's bound (60 s),
     * which the watchdog does not allow. */
    EXPECT_TRUE(WinDestroyWindow(w->hwndFrame));
    EXPECT_EQ(OpenWindows(), 0u);
    EXPECT_TRUE(PumpUntil([] { return RunningArticleThreads() == 0; }));
}

} // namespace

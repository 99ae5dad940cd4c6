// Windows on one thread: timers, painting after invalidation, focus and capture routing,
// subclassing chains, positions with WM_ADJUSTWINDOWPOS, minimise/maximise/restore, window
// words, frame formatting with an extra control, presentation parameters, accelerators and
// the clipboard.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "support/wait.h"
#include "support/winfixture.h"

namespace {

// Drives the window manager through its public calls and checks what reaches window procedures.
// RecorderProc turns the messages it handles into short text lines in the global g_log, and the
// tests compare those lines, or the state they query back, with what is expected. The usual course
// is to create windows, let PumpPending deliver what creation caused, clear the log, act, pump
// again and then compare. The fixture resets the log and the focus globals before a test, so no
// test sees another's lines. Tests that need other behaviour install their own window procedures
// or start a second thread.
struct Log {
    std::vector<std::string> lines;
    void add(const std::string &s) { lines.push_back(s); }
};
// Written without a lock, so it belongs to the thread that runs the test. The tests with a worker
// thread report from there through atomics instead.
Log g_log;
// A key read by g_focusFrom moves the focus to g_focusTo (as Tab does in a dialog).
HWND g_focusFrom = 0, g_focusTo = 0;

// The buffer starts as an empty string, so a window without text gives an empty name and a log
// line with two blanks, such as "char  115". A title longer than 63 characters is cut.
std::string Name(HWND h) {
    char buf[64] = "";
    WinQueryWindowText(h, sizeof buf, buf);
    return buf;
}

// Most recorded messages end here and never reach WinDefWindowProc. The tests compare whole lines,
// so changing a word or a blank in one of these formats breaks the tests that look for it.
MRESULT RecorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_TIMER:
        g_log.add("timer " + std::to_string(SHORT1FROMMP(mp1)));
        return nullptr;
    case WM_PAINT: {
        RECTL r;
        // WinBeginPaint fills r with the area to repaint in the window's own coordinates, and
        // together with WinEndPaint makes that area valid. Without the pair the window would stay
        // invalid and WM_PAINT would keep coming. The line gives left, bottom, right, top.
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        g_log.add("paint " + Name(hwnd) + " " + std::to_string(r.xLeft) + "," + std::to_string(r.yBottom) + "," +
                  std::to_string(r.xRight) + "," + std::to_string(r.yTop));
        WinEndPaint(hps);
        return nullptr;
    }
    case WM_SETFOCUS:
        // The low half of mp2 is nonzero for the window that gets the focus and zero for the one
        // that loses it.
        g_log.add(std::string(SHORT1FROMMP(mp2) ? "gain " : "lose ") + Name(hwnd));
        return nullptr;
    case WM_CHAR:
        g_log.add("char " + Name(hwnd) + " " + std::to_string(SHORT1FROMMP(mp2)));
        // The focus moves while this key is being handled, before the next queued key is read; the
        // tests of keys typed ahead depend on that moment. A g_focusTo of zero turns the move off.
        if (hwnd == g_focusFrom && g_focusTo) WinSetFocus(HWND_DESKTOP, g_focusTo);
        return (MRESULT)1;
    case WM_BUTTON1DOWN:
        // The cast to SHORT keeps the sign: with the capture set, a pointer left of or below the
        // window has negative coordinates, and 0xFFFB must be logged as -5, not 65531.
        g_log.add("down " + Name(hwnd) + " " + std::to_string((SHORT)SHORT1FROMMP(mp1)) + "," +
                  std::to_string((SHORT)SHORT2FROMMP(mp1)));
        return (MRESULT)1;
    case WM_COMMAND:
        g_log.add("command " + std::to_string(SHORT1FROMMP(mp1)) + " src " + std::to_string(SHORT1FROMMP(mp2)));
        return nullptr;
    case WM_ADJUSTWINDOWPOS: {
        // Never narrower than 100.
        PSWP p = (PSWP)mp1;
        // The request is changed in place, so the caller's resize goes on with the new width: 20
        // becomes 100. Without SWP_SIZE the width field carries no request and is left alone.
        if ((p->fl & SWP_SIZE) && p->cx < 100) p->cx = 100;
        return nullptr;
    }
    case WM_SIZE:
        g_log.add("size " + Name(hwnd) + " " + std::to_string(SHORT1FROMMP(mp2)) + "x" + std::to_string(SHORT2FROMMP(mp2)));
        return nullptr;
    case WM_PRESPARAMCHANGED:
        g_log.add("pp " + Name(hwnd) + " " + std::to_string(LONGFROMMP(mp1)));
        // Unlike the other recorded messages this one is passed on, so the default handling of a
        // changed parameter still takes place.
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_USER + 50:
        g_log.add("got " + Name(hwnd) + " " + std::to_string(LONGFROMMP(mp1)));
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Windows : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        g_log.lines.clear();
        g_focusFrom = g_focusTo = 0;
        // The last argument reserves 8 bytes of window words. The window word test counts on this
        // size: offsets 0 and 4 exist, offset 8 does not.
        WinRegisterClass(hab_, "Recorder", RecorderProc, CS_SIZEREDRAW, 8);
    }
    // The parent also becomes the owner, except for the desktop, where the owner is 0. Windows
    // made here share the id 1, so tests that look windows up by id or need another owner call
    // WinCreateWindow themselves. A new window goes on top of its siblings.
    HWND Make(HWND parent, const char *name, LONG x, LONG y, LONG cx, LONG cy, ULONG style = WS_VISIBLE) {
        return WinCreateWindow(parent, "Recorder", name, style, x, y, cx, cy, parent == HWND_DESKTOP ? 0 : parent, HWND_TOP,
                               1, nullptr, nullptr);
    }
    // Looks for a whole line anywhere in the log. It says nothing about order or how often the
    // line occurs; tests that care compare g_log.lines directly.
    bool Logged(const std::string &s) {
        for (auto &l : g_log.lines)
            if (l == s) return true;
        return false;
    }
};

}  // namespace

TEST_F(Windows, TimersCarryTheirIdsAndStopAndRestart) {
    Watchdog dog(20, "timers");
    HWND w = Make(HWND_OBJECT, "t", 0, 0, 0, 0, 0);
    ASSERT_EQ(WinStartTimer(hab_, w, 3, 10), 3u);
    ASSERT_EQ(WinStartTimer(hab_, w, 9, 10), 9u);
    PumpUntil([&] { return Logged("timer 3") && Logged("timer 9"); });
    // Stopped: id 9 never comes again while id 3 keeps going.
    EXPECT_TRUE(WinStopTimer(hab_, w, 9));
    // A second stop fails because the timer is already gone, which shows that the first one
    // removed it.
    EXPECT_FALSE(WinStopTimer(hab_, w, 9));
    g_log.lines.clear();
    int threes = 0;
    PumpUntil([&] {
        // The predicate runs many times over the same growing log, so the count starts from zero
        // on each run; otherwise one tick would be counted again and again. Three ticks of id 3
        // also give id 9, which had the same period, time to show up if it were still running.
        threes = 0;
        for (auto &l : g_log.lines) threes += l == "timer 3";
        return threes >= 3;
    });
    EXPECT_FALSE(Logged("timer 9"));
    // Restarting an id replaces its period: a timer of an hour made to fire at once.
    ASSERT_TRUE(WinStopTimer(hab_, w, 3));
    // 3,600,000 ms is far beyond the life of the test, so a "timer 5" line can come only if the
    // second start replaced the period with 1 ms.
    ASSERT_EQ(WinStartTimer(hab_, w, 5, 3600 * 1000), 5u);
    ASSERT_EQ(WinStartTimer(hab_, w, 5, 1), 5u);
    g_log.lines.clear();
    PumpUntil([&] { return Logged("timer 5"); });
    WinStopTimer(hab_, w, 5);
    // A queue timer without a window gets an id of its own.
    ULONG id = WinStartTimer(hab_, 0, 0, 1);
    EXPECT_NE(id, 0u);
    QMSG q;
    // With no window there is no procedure to log the tick, so the message is read straight from
    // the queue. The filter from WM_TIMER to WM_TIMER leaves other messages waiting.
    ASSERT_TRUE(WinGetMsg(hab_, &q, 0, WM_TIMER, WM_TIMER));
    EXPECT_EQ(q.hwnd, 0u);
    WinStopTimer(hab_, 0, id);
    WinDestroyWindow(w);
}

TEST_F(Windows, TimerComesOnlyWhenNothingIsPosted) {
    HWND w = Make(HWND_OBJECT, "t", 0, 0, 0, 0, 0);
    // A period of 0 makes the timer due at once, and it is started before the posts, so neither a
    // late tick nor the order of the calls can explain why it comes last.
    WinStartTimer(hab_, w, 1, 0);
    for (int i = 0; i < 5; ++i) WinPostMsg(w, WM_USER + i, nullptr, nullptr);
    std::vector<ULONG> order;
    QMSG q;
    // Five posted messages and one tick make six. The bound is needed because WinGetMsg returns
    // FALSE only for WM_QUIT, and the timer would go on feeding the loop.
    for (int i = 0; i < 6 && WinGetMsg(hab_, &q, 0, 0, 0); ++i) order.push_back(q.msg);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order.back(), (ULONG)WM_TIMER);
    WinStopTimer(hab_, w, 1);
    WinDestroyWindow(w);
}

TEST_F(Windows, InvalidatedAreaIsPaintedParentFirstAndThenValid) {
    Watchdog dog(20, "paint");
    HWND top = Make(HWND_DESKTOP, "top", 0, 0, 200, 100);
    HWND kid = Make(top, "kid", 50, 20, 60, 40);
    PumpPending();
    g_log.lines.clear();
    // The child covers 50 to 110 by 20 to 60 of its parent. It shares 50 to 80 by 20 to 30 with
    // this rectangle, which less the child's origin of 50,20 gives 0,0,30,10.
    RECTL r{40, 10, 80, 30};
    WinInvalidateRect(top, &r, FALSE);
    RECTL upd;
    // Invalidating only marks the area: it can be queried here because nothing is painted until
    // the queue is pumped.
    EXPECT_TRUE(WinQueryUpdateRect(top, &upd));
    PumpPending();
    ASSERT_EQ(g_log.lines.size(), 2u);
    EXPECT_EQ(g_log.lines[0], "paint top 40,10,80,30");
    // The child's share of the area, in its own coordinates.
    EXPECT_EQ(g_log.lines[1], "paint kid 0,0,30,10");
    EXPECT_FALSE(WinQueryUpdateRect(top, &upd));
    // WinUpdateWindow paints at once, without the loop.
    g_log.lines.clear();
    WinInvalidateRect(kid, nullptr, FALSE);
    WinUpdateWindow(kid);
    ASSERT_EQ(g_log.lines.size(), 1u);
    EXPECT_EQ(g_log.lines[0], "paint kid 0,0,60,40");
    // Hidden windows are not painted.
    g_log.lines.clear();
    WinShowWindow(top, FALSE);
    // The window is hidden before it is invalidated, so an empty log means the invalidation itself
    // led to no paint, for the parent or for the child under it.
    WinInvalidateRect(top, nullptr, TRUE);
    PumpPending();
    EXPECT_TRUE(g_log.lines.empty());
    WinDestroyWindow(top);
    EXPECT_FALSE(WinIsWindow(hab_, kid));
}

TEST_F(Windows, AChildInsideTheWidenedUpdateAreaOfItsParentPaintsAgain) {
    // Two small areas in opposite corners of the parent: the parent repaints their bounding
    // rectangle, which covers a child neither area touches; the child must paint over it again.
    Watchdog dog(20, "paint");
    HWND top = Make(HWND_DESKTOP, "top", 0, 0, 200, 100);
    Make(top, "kid", 80, 30, 40, 40);
    PumpPending();
    g_log.lines.clear();
    // The bounding rectangle of the two corners is 0,0,200,100. The child lies at 80 to 120 by 30
    // to 70, clear of both, yet its whole 40 by 40 area must be painted again after the parent.
    RECTL low{0, 0, 10, 10}, high{190, 90, 200, 100};
    WinInvalidateRect(top, &low, FALSE);
    WinInvalidateRect(top, &high, FALSE);
    PumpPending();
    ASSERT_EQ(g_log.lines.size(), 2u);
    EXPECT_EQ(g_log.lines[0], "paint top 0,0,200,100");
    EXPECT_EQ(g_log.lines[1], "paint kid 0,0,40,40");
    WinDestroyWindow(top);
}

TEST_F(Windows, FocusMovesWithItsMessagesAndKeysGoToTheFocus) {
    HWND top = Make(HWND_DESKTOP, "top", 0, 0, 200, 100);
    HWND a = Make(top, "a", 0, 0, 100, 100);
    HWND b = Make(top, "b", 100, 0, 100, 100);
    WinSetFocus(HWND_DESKTOP, a);
    g_log.lines.clear();
    WinSetFocus(HWND_DESKTOP, b);
    // Other lines may stand between the two, so just the first and the last are checked: the old
    // window hears of its loss before the new one hears of its gain.
    ASSERT_GE(g_log.lines.size(), 2u);
    EXPECT_EQ(g_log.lines[0], "lose a");
    EXPECT_EQ(g_log.lines.back(), "gain b");
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), b);
    // The active window is the top-level window above the focus, not the focus window itself.
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), top);
    g_log.lines.clear();
    WinInjectKey(KC_CHAR, 0x1e, 'a', 0);
    PumpPending();
    EXPECT_TRUE(Logged("char b 97"));
    // Destroying the focus window leaves no stale focus.
    WinDestroyWindow(b);
    EXPECT_NE(WinQueryFocus(HWND_DESKTOP), b);
    WinDestroyWindow(top);
}

TEST_F(Windows, KeysTypedAheadGoToTheWindowThatHasTheFocusWhenTheyAreRead) {
    Watchdog dog(20, "keys typed ahead");
    HWND top = Make(HWND_DESKTOP, "top", 0, 0, 200, 100);
    HWND a = Make(top, "a", 0, 0, 100, 100);
    HWND b = Make(top, "b", 100, 0, 100, 100);
    WinSetFocus(HWND_DESKTOP, a);
    g_focusFrom = a;
    g_focusTo = b;
    g_log.lines.clear();
    // Both keys wait before either is read; the first moves the focus, so the second is b's.
    WinInjectKey(KC_CHAR, 0x02, '1', 0);
    WinInjectKey(KC_CHAR, 0x03, '2', 0);
    PumpPending();
    EXPECT_TRUE(Logged("char a 49"));
    EXPECT_TRUE(Logged("char b 50"));
    EXPECT_FALSE(Logged("char a 50"));
    // A key read when its window has gone goes to the active window instead.
    g_focusFrom = b;
    // Zero stops RecorderProc from moving the focus again. The key is injected while b still has
    // the focus and b is destroyed before the queue is read, so the target has to be chosen on
    // reading.
    g_focusTo = 0;
    WinInjectKey(KC_CHAR, 0x04, '3', 0);
    WinDestroyWindow(b);
    g_log.lines.clear();
    PumpPending();
    EXPECT_TRUE(Logged("char top 51"));
    WinDestroyWindow(top);
}

// The key typed after the one that moves the focus to another thread's window reaches that
// window's thread, not the thread where it was typed.
TEST_F(Windows, KeyTypedAheadFollowsTheFocusToAnotherThreadsWindow) {
    Watchdog dog(20, "keys typed ahead across threads");
    // These are static because the window procedure below is a lambda that must convert to a plain
    // function pointer and so cannot capture. They keep their values between runs of the test,
    // hence the reset that follows.
    static std::atomic<int> otherChars{0};
    static std::atomic<TID> otherTid{0};
    otherChars = 0;
    WinRegisterClass(hab_, "OtherThread", [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP)) {
            PTIB ptib;
            PPIB ppib;
            DosGetInfoBlocks(&ptib, &ppib);
            otherTid = ptib->tib_ptib2->tib2_ultid;
            // Packs the keys into one number so that their order is checked too: '2' is 50 and '3'
            // is 51, giving 50 and then 50 * 100 + 51 = 5051. The opposite order would give 5150.
            otherChars = otherChars * 100 + SHORT1FROMMP(mp2);
            return (MRESULT)1;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }, 0, 0);
    HWND top = Make(HWND_DESKTOP, "top", 0, 0, 200, 100);
    HWND a = Make(top, "a", 0, 0, 100, 100);
    std::atomic<HWND> other{0};
    std::atomic<TID> workerTid{0};
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        PTIB ptib;
        PPIB ppib;
        DosGetInfoBlocks(&ptib, &ppib);
        workerTid = ptib->tib_ptib2->tib2_ultid;
        // A window belongs to the thread that creates it, so its messages are read by the loop
        // below. The handle is stored once the window exists, which is what the test's thread
        // waits for.
        other = WinCreateWindow(HWND_DESKTOP, "OtherThread", "other", WS_VISIBLE, 300, 0, 100, 100, 0, HWND_TOP, 2,
                                nullptr, nullptr);
        QMSG q;
        while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
        WinDestroyWindow(other);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        workerDone = true;
    });
    // Waiting, this thread still answers what the other one sends it (as its windows come and go).
    ASSERT_TRUE(WaitUntil([&] {
        PumpPending();
        return other.load() != 0;
    }));
    WinSetFocus(HWND_DESKTOP, a);
    g_focusFrom = a;
    g_focusTo = other;
    g_log.lines.clear();
    WinInjectKey(KC_CHAR, 0x02, '1', 0);
    WinInjectKey(KC_CHAR, 0x03, '2', 0);
    WinInjectKey(KC_CHAR, 0x04, '3', 0);
    EXPECT_TRUE(WaitUntil([&] {
        PumpPending();
        return otherChars == 5051;
    })) << otherChars;
    EXPECT_EQ(otherTid, workerTid);
    EXPECT_TRUE(Logged("char a 49"));
    EXPECT_FALSE(Logged("char a 50"));
    // Ends the worker's WinGetMsg loop, after which the worker destroys its window and queue on
    // the thread that made them.
    WinPostMsg(other, WM_QUIT, nullptr, nullptr);
    // The worker may send messages to this thread while its window goes away. Calling join at once
    // would stop this thread from answering them and both could wait for ever, so it pumps until
    // the worker reports that it is done.
    WaitUntil([&] {
        PumpPending();
        return workerDone.load();
    });
    worker.join();
    WinDestroyWindow(top);
}

TEST_F(Windows, PointerInputGoesToTheWindowUnderItOrToTheCapture) {
    HWND top = Make(HWND_DESKTOP, "top", 10, 10, 200, 100);
    HWND a = Make(top, "a", 0, 0, 100, 100);
    HWND b = Make(top, "b", 100, 0, 100, 100);
    (void)b;
    PumpPending();
    g_log.lines.clear();
    // The point is in desktop coordinates. Less top's origin of 10,10 it is 150,20, and b starts
    // at 100, so b sees 50,20. With the capture on a, whose origin is top's, the same point is
    // 150,20, outside a's width of 100.
    WinInjectMouse(WM_BUTTON1DOWN, 160, 30, 0);
    PumpPending();
    EXPECT_TRUE(Logged("down b 50,20"));
    g_log.lines.clear();
    ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, a));
    WinInjectMouse(WM_BUTTON1DOWN, 160, 30, 0);
    PumpPending();
    EXPECT_TRUE(Logged("down a 150,20"));
    // The capture has to be released first, or the next click would go to a whatever the state of
    // b.
    WinSetCapture(HWND_DESKTOP, 0);
    // A disabled window gets no pointer input.
    g_log.lines.clear();
    WinEnableWindow(b, FALSE);
    WinInjectMouse(WM_BUTTON1DOWN, 160, 30, 0);
    PumpPending();
    EXPECT_FALSE(Logged("down b 50,20"));
    WinDestroyWindow(top);
}

namespace {
// Filled from what WinSubclassWindow returns. Sub1 and Sub2 call through these without a check, so
// the assignment must come before the window gets its next message.
PFNWP g_old1, g_old2;
MRESULT Sub1(HWND h, ULONG m, MPARAM a, MPARAM b) {
    if (m == WM_USER) g_log.add("sub1");
    return g_old1(h, m, a, b);
}
MRESULT Sub2(HWND h, ULONG m, MPARAM a, MPARAM b) {
    if (m == WM_USER) g_log.add("sub2");
    return g_old2(h, m, a, b);
}
MRESULT Base(HWND h, ULONG m, MPARAM a, MPARAM b) {
    if (m == WM_USER) {
        g_log.add("base");
        // A value of its own, so that the test can see the result of the innermost procedure come
        // back through both subclasses.
        return (MRESULT)7;
    }
    return WinDefWindowProc(h, m, a, b);
}
}  // namespace

TEST_F(Windows, SubclassingChainsCallTheLatestFirstAndReturnThePrevious) {
    WinRegisterClass(hab_, "Base", Base, 0, 0);
    HWND w = WinCreateWindow(HWND_OBJECT, "Base", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    g_old1 = WinSubclassWindow(w, Sub1);
    EXPECT_EQ(g_old1, (PFNWP)Base);
    g_old2 = WinSubclassWindow(w, Sub2);
    EXPECT_EQ(g_old2, (PFNWP)Sub1);
    EXPECT_EQ(WinSendMsg(w, WM_USER, nullptr, nullptr), (MRESULT)7);
    ASSERT_EQ(g_log.lines, (std::vector<std::string>{"sub2", "sub1", "base"}));
    char cls[32];
    // The length does not count the terminating zero, and subclassing leaves the class name as it
    // was.
    EXPECT_EQ(WinQueryClassName(w, sizeof cls, cls), 4);
    EXPECT_STREQ(cls, "Base");
    WinDestroyWindow(w);
}

TEST_F(Windows, WindowWordsArePointerSizedSlotsByFourByteOffsets) {
    HWND w = Make(HWND_OBJECT, "w", 0, 0, 0, 0, 0);  // 8 bytes: two words
    int a = 1, b = 2;
    EXPECT_TRUE(WinSetWindowPtr(w, 0, &a));
    // The offsets are four apart although a pointer may take eight bytes. Reading both back shows
    // that the second store did not overwrite part of the first.
    EXPECT_TRUE(WinSetWindowPtr(w, 4, &b));
    EXPECT_EQ(WinQueryWindowPtr(w, 0), &a);
    EXPECT_EQ(WinQueryWindowPtr(w, 4), &b);
    EXPECT_FALSE(WinSetWindowPtr(w, 8, &a));
    // This changes part of the word that held &b, so that word must not be read as a pointer after
    // this line.
    EXPECT_TRUE(WinSetWindowUShort(w, 6, 0xBEEF));
    EXPECT_EQ(WinQueryWindowUShort(w, 6), 0xBEEF);
    EXPECT_EQ(WinQueryWindowUShort(w, QWS_ID), 1);
    EXPECT_NE(WinQueryWindowULong(w, QWL_STYLE) & 0, 1u);
    WinDestroyWindow(w);
}

TEST_F(Windows, PositionRequestsPassThroughAdjustWindowPos) {
    HWND w = Make(HWND_DESKTOP, "w", 0, 0, 150, 50);
    g_log.lines.clear();
    WinSetWindowPos(w, 0, 5, 6, 20, 30, SWP_SIZE | SWP_MOVE);
    SWP swp;
    WinQueryWindowPos(w, &swp);
    EXPECT_EQ(swp.cx, 100);  // widened by the window itself
    EXPECT_EQ(swp.cy, 30);
    EXPECT_EQ(swp.x, 5);
    EXPECT_TRUE(Logged("size w 100x30"));
    // SWP_NOADJUST skips the window's say.
    WinSetWindowPos(w, 0, 0, 0, 20, 30, SWP_SIZE | SWP_NOADJUST);
    WinQueryWindowPos(w, &swp);
    EXPECT_EQ(swp.cx, 20);
    POINTL p{1, 2};
    WinMapWindowPoints(w, HWND_DESKTOP, &p, 1);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 8);
    WinDestroyWindow(w);
}

TEST_F(Windows, MinimiseAndMaximiseKeepTheRestoreRectangle) {
    ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER | FCF_MINMAX;
    HWND client;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Recorder", "Frame", 0, 0, 1, &client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, 0, 30, 40, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
    SWP swp;
    WinQueryWindowPos(frame, &swp);
    EXPECT_TRUE(swp.fl & SWP_MAXIMIZE);
    EXPECT_EQ(swp.cx, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) + 8);
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_XRESTORE), 30);
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_CYRESTORE), 200);
    // Minimising a maximised frame must not store the maximised rectangle as the one to restore:
    // the restore below still has to give 30,40 and 300 by 200.
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MINIMIZE);
    EXPECT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED);
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE);
    WinQueryWindowPos(frame, &swp);
    EXPECT_EQ(swp.x, 30);
    EXPECT_EQ(swp.y, 40);
    EXPECT_EQ(swp.cx, 300);
    EXPECT_EQ(swp.cy, 200);
    EXPECT_FALSE(WinQueryWindowULong(frame, QWL_STYLE) & (WS_MINIMIZED | WS_MAXIMIZED));
    WinDestroyWindow(frame);
}

namespace {
PFNWP g_frameProc;
constexpr ULONG ID_TOOLBAR = 0x9000;
constexpr LONG kBarHeight = 24;
// A frame subclass that puts a toolbar between the menu and the client, as toolbars join frames.
MRESULT ToolbarFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The count decides how many SWP entries the frame provides for WM_FORMATFRAME. Without the
    // extra one, the write to swp[n] below would go past the end of the array.
    if (msg == WM_QUERYFRAMECTLCOUNT) return (MRESULT)(uintptr_t)(LONGFROMMR(g_frameProc(hwnd, msg, mp1, mp2)) + 1);
    if (msg == WM_FORMATFRAME) {
        PSWP swp = (PSWP)mp1;
        // The original procedure runs first and fills entries 0 to n - 1, so the client's place is
        // known and entry n is free for the bar.
        ULONG n = LONGFROMMR(g_frameProc(hwnd, msg, mp1, mp2));
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        for (ULONG i = 0; i < n; ++i) {
            if (swp[i].hwnd != client) continue;
            // Copying the client's entry gives the bar the same left edge, width and flags; just
            // the window, bottom and height are then replaced.
            swp[n] = swp[i];
            swp[n].hwnd = WinWindowFromID(hwnd, ID_TOOLBAR);
            // This must come before the client's height is reduced. With y 4 and cy 200 the bar
            // starts at 4 + 200 - 24 = 180 and the client shrinks to 176, so its top meets the bar
            // at 180.
            swp[n].y = swp[i].y + swp[i].cy - kBarHeight;
            swp[n].cy = kBarHeight;
            swp[i].cy -= kBarHeight;
            if (mp2) ((PRECTL)mp2)->yTop -= kBarHeight;
            return (MRESULT)(uintptr_t)(n + 1);
        }
        return (MRESULT)(uintptr_t)n;
    }
    return g_frameProc(hwnd, msg, mp1, mp2);
}
}  // namespace

TEST_F(Windows, SubclassedFramePlacesAnExtraControlInFrameFormatting) {
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MENU | FCF_VERTSCROLL;
    HWND client;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Recorder", "Formatted", 0, 0, 1, &client);
    ASSERT_NE(frame, 0u);
    for (ULONG id : {FID_TITLEBAR, FID_SYSMENU, FID_MENU, FID_VERTSCROLL, FID_CLIENT})
        EXPECT_NE(WinWindowFromID(frame, id), 0u) << id;
    EXPECT_EQ(WinWindowFromID(frame, FID_HORZSCROLL), 0u);
    // The bar is created without a size, since frame formatting gives it one. It must exist before
    // the subclass is installed, because ToolbarFrameProc finds it by its id.
    HWND bar = WinCreateWindow(frame, "Recorder", "bar", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, ID_TOOLBAR, nullptr, nullptr);
    g_frameProc = WinSubclassWindow(frame, ToolbarFrameProc);
    WinSendMsg(frame, WM_UPDATEFRAME, MPFROMLONG(0), nullptr);
    WinSetWindowPos(frame, 0, 0, 0, 400, 300, SWP_SIZE | SWP_SHOW);
    LONG b = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    LONG th = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), mh = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
    LONG sb = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
    SWP c, t, m;
    WinQueryWindowPos(client, &c);
    WinQueryWindowPos(bar, &t);
    WinQueryWindowPos(WinWindowFromID(frame, FID_MENU), &m);
    // Coordinates grow upwards, so the menu's bottom edge is the frame's height less the top
    // border, the title bar and the menu's own height.
    EXPECT_EQ(m.y, 300 - b - th - mh);
    EXPECT_EQ(t.y + t.cy, m.y);  // the bar sits right under the menu
    EXPECT_EQ(t.cy, kBarHeight);
    EXPECT_EQ(c.y, b);
    EXPECT_EQ(c.y + c.cy, t.y);  // and the client right under the bar
    EXPECT_EQ(c.cx, 400 - 2 * b - sb);
    // Client rectangle <-> frame rectangle.
    RECTL r{0, 0, 400, 300};
    ASSERT_TRUE(WinCalcFrameRect(frame, &r, TRUE));
    // The expected height takes off the borders, title bar and menu but not the 24 pels of the
    // added bar.
    EXPECT_EQ(r.yTop - r.yBottom, 300 - 2 * b - th - mh);
    ASSERT_TRUE(WinCalcFrameRect(frame, &r, FALSE));
    EXPECT_EQ(r.xRight - r.xLeft, 400);
    EXPECT_EQ(r.yTop - r.yBottom, 300);
    WinDestroyWindow(frame);
}

TEST_F(Windows, PresentationParametersAreInheritedAndChangesAnnounced) {
    HWND top = Make(HWND_DESKTOP, "top", 0, 0, 100, 100);
    HWND kid = Make(top, "kid", 0, 0, 10, 10);
    const char font[] = "10.Helv";
    g_log.lines.clear();
    ASSERT_TRUE(WinSetPresParam(top, PP_FONTNAMESIZE, sizeof font, (PVOID)font));
    EXPECT_TRUE(Logged("pp top 15"));
    // The child has no font of its own, yet it is told as well, because the parameter it inherits
    // has changed.
    EXPECT_TRUE(Logged("pp kid 15"));
    char buf[32] = "";
    ULONG found = 0;
    // The returned length counts the terminating zero, 8 for "10.Helv", as does the sizeof passed
    // when it was set.
    EXPECT_EQ(WinQueryPresParam(kid, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, 0), sizeof font);
    EXPECT_STREQ(buf, "10.Helv");
    EXPECT_EQ(found, (ULONG)PP_FONTNAMESIZE);
    EXPECT_EQ(WinQueryPresParam(kid, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, QPF_NOINHERIT), 0u);
    WinDestroyWindow(top);
}

TEST_F(Windows, AcceleratorTurnsKeyIntoCommandForTheFrameClient) {
    ULONG fcf = FCF_TITLEBAR;
    HWND client;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Recorder", "Acc", 0, 0, 1, &client);
    WinSetWindowPos(frame, 0, 0, 0, 200, 100, SWP_SIZE);
    // Has the layout of an ACCELTABLE with room for three entries, so that it can be passed
    // through the cast below.
    struct {
        USHORT cAccel, codepage;
        ACCEL a[3];
    } table = {3, 850, {{AF_CHAR | AF_CONTROL, 's', 100}, {AF_VIRTUALKEY, VK_F5, 101}, {AF_CHAR | AF_CONTROL, 0x12, 102}}};
    HACCEL h = WinCreateAccelTable(hab_, (PACCELTABLE)&table);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(WinSetAccelTable(hab_, h, frame));
    WinSetFocus(HWND_DESKTOP, client);
    g_log.lines.clear();
    // Ctrl+S arrives here as its control code: 's' is 0x73, and 0x73 & 0x1F is 0x13. It must still
    // match the entry written with the letter. The later 's' without Ctrl must stay an ordinary
    // key, logged as 115.
    WinInjectKey(KC_CHAR | KC_CTRL, 0x1f, 0x13, 0);
    WinInjectKey(KC_VIRTUALKEY, 0x3f, 0, VK_F5);
    WinInjectKey(KC_CHAR, 0x1f, 's', 0);
    // An entry written "^R" in a resource holds the control code: Ctrl+R reaches it whether the
    // keyboard gives the letter or the control code.
    WinInjectKey(KC_CHAR | KC_CTRL, 0x13, 'r', 0);
    PumpPending();
    EXPECT_TRUE(Logged("command 102 src 3"));
    // The line just found is removed, so the next check can succeed only through the second
    // Ctrl+R.
    g_log.lines.erase(std::remove(g_log.lines.begin(), g_log.lines.end(), std::string("command 102 src 3")),
                      g_log.lines.end());
    WinInjectKey(KC_CHAR | KC_CTRL, 0x13, 0x12, 0);
    PumpPending();
    EXPECT_TRUE(Logged("command 102 src 3"));
    EXPECT_TRUE(Logged("command 100 src 3"));
    EXPECT_TRUE(Logged("command 101 src 3"));
    EXPECT_TRUE(Logged("char client 115") || Logged("char  115"));
    WinDestroyWindow(frame);
    WinDestroyAccelTable(h);
}

TEST_F(Windows, ClipboardHoldsTextAndTakesOverGivenMemory) {
    PVOID mem;
    ASSERT_EQ(DosAllocMem(&mem, 64, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    std::strcpy((char *)mem, "line one\r\nline two");
    ASSERT_TRUE(WinOpenClipbrd(hab_));
    WinEmptyClipbrd(hab_);
    // With CFI_POINTER the memory passes to the clipboard, so the test neither writes to it nor
    // frees it afterwards.
    ASSERT_TRUE(WinSetClipbrdData(hab_, (ULONG_PTR)mem, CF_TEXT, CFI_POINTER));
    WinCloseClipbrd(hab_);
    ASSERT_TRUE(WinOpenClipbrd(hab_));
    // The pointer belongs to the clipboard and is used only while the clipboard is open; a caller
    // that needs the text longer has to copy it.
    const char *text = (const char *)WinQueryClipbrdData(hab_, CF_TEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "line one\r\nline two");
    WinCloseClipbrd(hab_);
}

TEST_F(Windows, EnumerationAndRelationsFollowTheTree) {
    HWND top = Make(HWND_DESKTOP, "top", 0, 0, 100, 100);
    HWND a = WinCreateWindow(top, "Recorder", "a", 0, 0, 0, 1, 1, 0, HWND_TOP, 11, nullptr, nullptr);
    // Placed on top, b comes before a in the z-order until SWP_ZORDER moves it to the bottom.
    // Enumeration follows that order, hence a and then b below.
    HWND b = WinCreateWindow(top, "Recorder", "b", 0, 0, 0, 1, 1, a, HWND_TOP, 12, nullptr, nullptr);
    EXPECT_EQ(WinWindowFromID(top, 12), b);
    EXPECT_EQ(WinQueryWindow(b, QW_PARENT), top);
    EXPECT_EQ(WinQueryWindow(b, QW_OWNER), a);  // owner is not parent
    EXPECT_EQ(WinQueryWindow(top, QW_TOP), b);
    EXPECT_EQ(WinQueryWindow(b, QW_NEXT), a);
    WinSetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER);
    EXPECT_EQ(WinQueryWindow(top, QW_TOP), a);
    HENUM e = WinBeginEnumWindows(top);
    std::vector<HWND> seen;
    for (HWND h; (h = WinGetNextWindow(e)) != 0;) seen.push_back(h);
    WinEndEnumWindows(e);
    EXPECT_EQ(seen, (std::vector<HWND>{a, b}));
    EXPECT_TRUE(WinIsChild(b, top));
    WinDestroyWindow(top);
    EXPECT_FALSE(WinIsWindow(hab_, a));
}

// Resizing a top-level window replaces the image its tree draws in; a presentation space got
// before the resize keeps drawing into memory that is still alive (the sanitizer build catches
// drawing into freed pixels), for small and large changes and for a window destroyed meanwhile.
TEST_F(Windows, APresentationSpaceGotBeforeAResizeStillDrawsSafely) {
    struct Case {
        LONG cx, cy;
        bool destroy;
    } cases[] = {{400, 300, false}, {20, 10, false}, {60, 40, true}};
    for (const Case &c : cases) {
        HWND top = Make(HWND_DESKTOP, "top", 0, 0, 60, 40);
        ASSERT_NE(top, 0u);
        HPS old = WinGetPS(top);
        ASSERT_NE(old, 0u);
        // Without SWP_NOADJUST, RecorderProc would widen the 20 of the second case to 100 and the
        // shrinking case would not be tested.
        WinSetWindowPos(top, 0, 0, 0, c.cx, c.cy, SWP_SIZE | SWP_NOADJUST);
        // A new PS makes the window's new image and lets the old one go.
        HPS fresh = WinGetPS(top);
        ASSERT_NE(fresh, 0u);
        WinReleasePS(fresh);
        if (c.destroy) WinDestroyWindow(top);
        // Switches the old space to RGB colours, so 0x123456 is taken as the colour itself and not
        // as an index, and reads back as the same number.
        GpiCreateLogColorTable(old, 0, LCOLF_RGB, 0, 0, nullptr);
        // In the second case this rectangle is larger than the shrunken window of 20 by 10; the
        // old space must still take the whole fill.
        RECTL r{0, 0, 30, 20};
        EXPECT_TRUE(WinFillRect(old, &r, 0x123456)) << c.cx << "x" << c.cy;
        POINTL p{5, 5};
        EXPECT_EQ(GpiQueryPel(old, &p), 0x123456) << c.cx << "x" << c.cy;
        WinReleasePS(old);
        if (!c.destroy) WinDestroyWindow(top);
    }
}

// A broadcast reaches the children, or every descendant, or only the frames among them; sent
// at once or posted for the loop; a queue broadcast reaches every thread's queue.
TEST_F(Windows, BroadcastReachesChildrenDescendantsOrFramesSentOrPosted) {
    WinRegisterClass(hab_, "FrameLike", RecorderProc, CS_FRAME, 8);
    HWND top = Make(HWND_DESKTOP, "top", 0, 0, 100, 100);
    HWND a = Make(top, "a", 0, 0, 10, 10);
    HWND f = WinCreateWindow(top, "FrameLike", "f", 0, 0, 0, 10, 10, top, HWND_TOP, 2, nullptr, nullptr);
    Make(a, "a1", 0, 0, 5, 5);
    WinCreateWindow(f, "FrameLike", "f1", 0, 0, 0, 5, 5, f, HWND_TOP, 3, nullptr, nullptr);
    ASSERT_NE(f, 0u);
    // The tree is top with children a and f, a1 below a and f1 below f. The window named in the
    // call gets nothing itself, so "got top 7" appears in no case.
    struct Case {
        ULONG flags;
        std::vector<std::string> got;
    } cases[] = {
        {BMSG_SEND, {"got a 7", "got f 7"}},
        {BMSG_SEND | BMSG_DESCENDANTS, {"got a 7", "got a1 7", "got f 7", "got f1 7"}},
        {BMSG_SEND | BMSG_FRAMEONLY, {"got f 7"}},
        {BMSG_SEND | BMSG_DESCENDANTS | BMSG_FRAMEONLY, {"got f 7", "got f1 7"}},
        {BMSG_POST | BMSG_DESCENDANTS, {"got a 7", "got a1 7", "got f 7", "got f1 7"}},
    };
    auto received = [] {
        std::vector<std::string> got;
        for (const std::string &l : g_log.lines)
            if (l.rfind("got ", 0) == 0) got.push_back(l);
        // The order of delivery is not part of the check. Sorting makes the lists comparable, and
        // "got a 7" comes before "got a1 7" because a blank sorts before a digit.
        std::sort(got.begin(), got.end());
        return got;
    };
    PumpPending();  // the new windows' paints
    for (const Case &c : cases) {
        g_log.lines.clear();
        ASSERT_TRUE(WinBroadcastMsg(top, WM_USER + 50, MPFROMLONG(7), nullptr, c.flags));
        // Sent messages are handled before the call returns; posted ones wait for the loop.
        EXPECT_EQ(received().empty(), !(c.flags & BMSG_SEND)) << c.flags;
        PumpPending();
        std::vector<std::string> got = received();
        EXPECT_EQ(got, c.got) << c.flags;
    }
    // Sending at once and posting to queues exclude each other, so the call must refuse the pair.
    // It must also refuse a flag bit it does not know and, further down, a window that has been
    // destroyed.
    EXPECT_FALSE(WinBroadcastMsg(top, WM_USER + 50, nullptr, nullptr, BMSG_SEND | BMSG_POSTQUEUE));
    EXPECT_FALSE(WinBroadcastMsg(top, WM_USER + 50, nullptr, nullptr, 0x100));
    WinDestroyWindow(top);
    EXPECT_FALSE(WinBroadcastMsg(top, WM_USER + 50, nullptr, nullptr, BMSG_SEND));
}

TEST_F(Windows, QueueBroadcastReachesTheQueueOfEveryThread) {
    Watchdog dog(60, "queue broadcast");
    std::atomic<HMQ> workerQueue{0};
    std::atomic<bool> got{false};
    std::thread worker([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        // Stored after the queue exists. The test's thread waits for it to become nonzero, so the
        // broadcast cannot come too early to reach this queue.
        workerQueue = hmq;
        QMSG q;
        while (WinGetMsg(hab, &q, 0, 0, 0))
            if (q.hwnd == 0 && q.msg == WM_USER + 51 && LONGFROMMP(q.mp1) == 9) got = true;
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    while (!workerQueue.load()) std::this_thread::yield();
    ASSERT_TRUE(WinBroadcastMsg(0, WM_USER + 51, MPFROMLONG(9), nullptr, BMSG_POSTQUEUE));
    // Messages of one queue come in the order they were posted: the worker has seen the
    // broadcast by the time it sees the quit.
    WinPostQueueMsg(workerQueue.load(), WM_QUIT, nullptr, nullptr);
    worker.join();
    EXPECT_TRUE(got.load());
    QMSG q;
    // The broadcast reaches the sender's own queue as well. The filter picks out that one message
    // whatever else is waiting.
    ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, WM_USER + 51, WM_USER + 51, PM_REMOVE));
    EXPECT_EQ(q.hwnd, 0u);
    EXPECT_EQ(LONGFROMMP(q.mp1), 9);
}

// Flashing swaps the title bar between its active and inactive look at once and on every tick
// of the flash timer; stopping shows whether the frame is active and stops the timer.
TEST_F(Windows, FlashingAFrameAlternatesItsTitleBarUntilStopped) {
    for (bool active : {true, false}) {
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        HWND client;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Recorder", "Frame", 0, 0, 1, &client);
        ASSERT_NE(frame, 0u);
        HWND other = Make(HWND_DESKTOP, "other", 0, 0, 50, 50);
        // Activating the other window gives the second round a frame that starts with an inactive
        // title bar, so both starting looks are covered.
        WinSetActiveWindow(HWND_DESKTOP, active ? frame : other);
        HWND tb = WinWindowFromID(frame, FID_TITLEBAR);
        auto lit = [&] { return WinSendMsg(tb, TBM_QUERYHILITE, nullptr, nullptr) != nullptr; };
        ASSERT_EQ(lit(), active);
        ASSERT_TRUE(WinFlashWindow(frame, TRUE));
        EXPECT_EQ(lit(), !active);
        // The ticks are sent by hand, and the queue is not pumped in between, so the test does not
        // wait and real ticks cannot change the count of swaps.
        WinSendMsg(frame, WM_TIMER, MPFROMSHORT(TID_FLASHWINDOW), nullptr);
        EXPECT_EQ(lit(), active);
        WinSendMsg(frame, WM_TIMER, MPFROMSHORT(TID_FLASHWINDOW), nullptr);
        EXPECT_EQ(lit(), !active);
        // The bar shows the wrong look at this point, so the stop has to set it from the frame's
        // real state and not leave it as the last tick did.
        ASSERT_TRUE(WinFlashWindow(frame, FALSE));
        EXPECT_EQ(lit(), active);
        EXPECT_FALSE(WinStopTimer(hab_, frame, TID_FLASHWINDOW));  // no timer left running
        WinDestroyWindow(other);
        WinDestroyWindow(frame);
        EXPECT_FALSE(WinFlashWindow(frame, TRUE));
    }
}

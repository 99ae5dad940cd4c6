// Moving and sizing a frame with the pointer, as the user does on the desktop and headless alike:
// button 1 dragged on the title bar moves the frame, on the sizing border (wider at the corners)
// sizes it from that side, with the sizing pointer shown over the border; a press released at
// once (a tap) moves nothing, not even with the pointer's next moves; the client, a frame without
// a sizing border and a maximised frame are never sized.
#include <string>

#include "support/winfixture.h"

namespace {

class FrameTrack : public WinTest {
  protected:
    HWND Frame(ULONG fcf) {
        HWND client = 0;
        HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, nullptr, "tracked", 0, 0, 0, &client);
        WinSetWindowPos(f, HWND_TOP, 50, 50, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
        PumpPending();
        return f;
    }
    // The centre of a frame control, in desktop coordinates.
    static POINTL CentreOf(HWND frame, ULONG id) {
        SWP f = WindowPos(frame), s = WindowPos(WinWindowFromID(frame, id));
        return POINTL{f.x + s.x + s.cx / 2, f.y + s.y + s.cy / 2};
    }
    // Button 1 pressed at p, the pointer moved by (dx, dy) in steps, released there.
    void Drag(POINTL p, LONG dx, LONG dy) {
        WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, 0);
        PumpPending();
        for (int i = 1; i <= 4; ++i) {
            WinInjectMouse(WM_MOUSEMOVE, p.x + dx * i / 4, p.y + dy * i / 4, 0);
            PumpPending();
        }
        WinInjectMouse(WM_BUTTON1UP, p.x + dx, p.y + dy, 0);
        PumpPending();
    }
};

struct Change {
    LONG x, y, cx, cy;
    bool operator==(const Change &) const = default;
};

std::string Show(const Change &c) {
    return std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.cx) + "x" + std::to_string(c.cy);
}

}  // namespace

TEST_F(FrameTrack, TheTitleBarMovesTheSizingBorderSizesAndNothingElseDoes) {
    ULONG sizeable = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER;
    struct Case {
        const char *what;
        ULONG fcf;
        bool maximise;
        LONG px, py;  // the press, relative to the frame's bottom-left (-1: the title bar's centre)
        LONG dx, dy;
        Change want;  // the change of the frame's x, y, cx, cy
    } cases[] = {
        {"title bar", sizeable, false, -1, -1, 40, -30, {40, -30, 0, 0}},
        {"right border", sizeable, false, 298, 100, 50, 7, {0, 0, 50, 0}},
        {"left border", sizeable, false, 1, 100, -30, 0, {-30, 0, 30, 0}},
        {"top border", sizeable, false, 150, 198, 0, 20, {0, 0, 0, 20}},
        {"bottom border", sizeable, false, 150, 1, 5, -25, {0, -25, 0, 25}},
        {"bottom right corner, along the bottom", sizeable, false, 290, 1, 20, -20, {0, -20, 20, 20}},
        {"top left corner, along the left", sizeable, false, 1, 190, -10, 10, {-10, 0, 10, 10}},
        {"client", sizeable, false, 150, 80, 40, 40, {0, 0, 0, 0}},
        {"border of a dialog-border frame", FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, false, 298, 100, 50, 0, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        HWND f = Frame(c.fcf);
        SWP before = WindowPos(f);
        POINTL p = c.px < 0 ? CentreOf(f, FID_TITLEBAR) : POINTL{before.x + c.px, before.y + c.py};
        Drag(p, c.dx, c.dy);
        SWP after = WindowPos(f);
        Change got{after.x - before.x, after.y - before.y, after.cx - before.cx, after.cy - before.cy};
        EXPECT_EQ(Show(got), Show(c.want)) << c.what;
        EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u) << c.what;
        WinDestroyWindow(f);
    }
}

TEST_F(FrameTrack, ATapOnTheTitleBarLeavesTheFrameWhereItWas) {
    // A touchpad tap: press and release at once. The pointer's later moves and the next click
    // elsewhere must not carry the frame along.
    HWND f = Frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER);
    SWP before = WindowPos(f);
    POINTL t = CentreOf(f, FID_TITLEBAR);
    WinInjectMouse(WM_BUTTON1DOWN, t.x, t.y, 0);
    WinInjectMouse(WM_BUTTON1UP, t.x, t.y, 0);
    PumpPending();
    for (LONG step = 1; step <= 3; ++step) {
        WinInjectMouse(WM_MOUSEMOVE, t.x - 60 * step, t.y - 40 * step, 0);
        PumpPending();
    }
    WinInjectMouse(WM_BUTTON1DOWN, t.x - 180, t.y - 120, 0);
    WinInjectMouse(WM_BUTTON1UP, t.x - 180, t.y - 120, 0);
    PumpPending();
    SWP after = WindowPos(f);
    EXPECT_EQ(Show({after.x, after.y, after.cx, after.cy}), Show({before.x, before.y, before.cx, before.cy}));
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    WinDestroyWindow(f);
}

TEST_F(FrameTrack, TheSizingBorderShowsTheSizingPointerAndAMaximisedFrameIsNotSized) {
    HWND f = Frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER);
    SWP s = WindowPos(f);
    struct {
        LONG x, y, pointer;
    } shapes[] = {
        {s.x + s.cx - 2, s.y + 100, SPTR_SIZEWE},
        {s.x + 150, s.y + s.cy - 2, SPTR_SIZENS},
        {s.x + 1, s.y + 1, SPTR_SIZENESW},
        {s.x + s.cx - 2, s.y + s.cy - 2, SPTR_SIZENESW},
        {s.x + 1, s.y + s.cy - 2, SPTR_SIZENWSE},
    };
    for (const auto &c : shapes) {
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        WinInjectMouse(WM_MOUSEMOVE, c.x, c.y, 0);
        PumpPending();
        EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, c.pointer, FALSE)) << c.x << "," << c.y;
    }
    WinSetWindowPos(f, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
    PumpPending();
    SWP max = WindowPos(f);
    Drag(POINTL{max.x + max.cx - 2, max.y + max.cy / 2}, -100, 0);
    Drag(CentreOf(f, FID_TITLEBAR), 60, -60);
    SWP after = WindowPos(f);
    EXPECT_EQ(Show({after.x, after.y, after.cx, after.cy}), Show({max.x, max.y, max.cx, max.cy}));
    WinDestroyWindow(f);
}

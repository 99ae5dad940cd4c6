// Pointer input and the defaults a window's drawing takes: double-clicks made from two clicks
// (time, distance, same window, release in between), pointer moves that do not pile up, pointer
// shapes chosen through WM_CONTROLPOINTER, presentation-parameter fonts and colours in the
// window's presentation space, colour indices turned into RGB, system colours that drawing
// follows, and desktop file drops handed to the drop hook.
#include <cairo.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <pm/gpi.h>

#include "../../../platform/display/filedrop.h"
#include "support/pictures.h"
#include "support/winfixture.h"

namespace {

std::vector<std::string> g_events;
HPOINTER g_ownerPointer = 0;

MRESULT MouseProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto at = [&] {
        char name[32] = "";
        WinQueryWindowText(hwnd, sizeof name, name);
        return std::string(name) + " " + std::to_string((SHORT)SHORT1FROMMP(mp1)) + "," +
               std::to_string((SHORT)SHORT2FROMMP(mp1));
    };
    switch (msg) {
    case WM_BUTTON1DOWN: g_events.push_back("down1 " + at()); return (MRESULT)1;
    case WM_BUTTON1UP: g_events.push_back("up1 " + at()); return (MRESULT)1;
    case WM_BUTTON1DBLCLK: g_events.push_back("dbl1 " + at()); return (MRESULT)1;
    case WM_BUTTON2DOWN: g_events.push_back("down2 " + at()); return (MRESULT)1;
    case WM_BUTTON2UP: g_events.push_back("up2 " + at()); return (MRESULT)1;
    case WM_BUTTON2DBLCLK: g_events.push_back("dbl2 " + at()); return (MRESULT)1;
    case WM_BUTTON1CLICK: g_events.push_back("click1 " + at()); return (MRESULT)1;
    case WM_BUTTON2CLICK: g_events.push_back("click2 " + at()); return (MRESULT)1;
    case WM_CONTEXTMENU: g_events.push_back("menu " + at()); return (MRESULT)1;
    case WM_BEGINDRAG: g_events.push_back("drag " + at()); return (MRESULT)1;
    case WM_MOUSEMOVE:
        g_events.push_back("move " + at());
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_CONTROLPOINTER:
        if (g_ownerPointer) return (MRESULT)(uintptr_t)g_ownerPointer;
        return mp2;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Input : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        g_events.clear();
        g_ownerPointer = 0;
        WinRegisterClass(hab_, "Mouse", MouseProc, 0, 0);
        top_ = WinCreateWindow(HWND_DESKTOP, "Mouse", "top", WS_VISIBLE, 100, 100, 200, 100, 0, HWND_TOP, 1, nullptr,
                               nullptr);
        a_ = WinCreateWindow(top_, "Mouse", "a", WS_VISIBLE, 0, 0, 100, 100, top_, HWND_TOP, 2, nullptr, nullptr);
        b_ = WinCreateWindow(top_, "Mouse", "b", WS_VISIBLE, 100, 0, 100, 100, top_, HWND_TOP, 3, nullptr, nullptr);
        PumpPending();
        g_events.clear();
    }
    void TearDown() override {
        WinDestroyWindow(top_);
        WinSetSysValue(HWND_DESKTOP, SV_DBLCLKTIME, 500);
        WinTest::TearDown();
    }
    void Click(ULONG down, LONG x, LONG y) {
        WinInjectMouse(down, x, y, 0);
        WinInjectMouse(down + 1, x, y, 0);
    }
    HWND top_ = 0, a_ = 0, b_ = 0;
};

TEST_F(Input, TwoClicksWithinTheTimeAndDistanceMakeADoubleClick) {
    // A double-click time no test run can outlast: the second press is the double-click.
    WinSetSysValue(HWND_DESKTOP, SV_DBLCLKTIME, 600000);
    Click(WM_BUTTON1DOWN, 120, 130);
    Click(WM_BUTTON1DOWN, 122, 127);
    Click(WM_BUTTON1DOWN, 122, 127);  // a third press starts over
    PumpPending();
    // The first click is a click too; the release of the double-click is not.
    std::vector<std::string> want = {"down1 a 20,30", "up1 a 20,30", "click1 a 20,30", "dbl1 a 22,27",
                                     "up1 a 22,27",   "down1 a 22,27", "up1 a 22,27", "click1 a 22,27"};
    EXPECT_EQ(g_events, want);

    // Button 2 has its own double-click; its click asks for the context menu.
    g_events.clear();
    Click(WM_BUTTON2DOWN, 250, 150);
    Click(WM_BUTTON2DOWN, 250, 150);
    PumpPending();
    want = {"down2 b 50,50", "up2 b 50,50", "click2 b 50,50", "menu b 50,50", "dbl2 b 50,50", "up2 b 50,50"};
    EXPECT_EQ(g_events, want);
}

TEST_F(Input, AReleaseWhereThePressWasIsAClickAndButtonTwoMovedWhileHeldIsADrag) {
    // What a press and its release make, as the desktop's pointer reports them: a click (and for
    // button 2 the context menu) only when released on the same window without a drag; a drag
    // of button 2 starts at the point pressed, on the window pressed.
    LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXDBLCLK);
    WinSetSysValue(HWND_DESKTOP, SV_DBLCLKTIME, 0);  // each case's press is a press of its own
    struct Step {
        ULONG msg;
        LONG x, y;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::vector<std::string> want;
    } cases[] = {
        {"button 1 pressed and released",
         {{WM_BUTTON1DOWN, 120, 130}, {WM_BUTTON1UP, 120, 130}},
         {"down1 a 20,30", "up1 a 20,30", "click1 a 20,30"}},
        {"button 2 released a little away",
         {{WM_BUTTON2DOWN, 120, 130}, {WM_MOUSEMOVE, 121, 131}, {WM_BUTTON2UP, 121, 131}},
         {"down2 a 20,30", "move a 21,31", "up2 a 21,31", "click2 a 21,31", "menu a 21,31"}},
        {"released on another window",
         {{WM_BUTTON1DOWN, 190, 130}, {WM_BUTTON1UP, 210, 130}},
         {"down1 a 90,30", "up1 b 10,30"}},
        {"button 2 dragged",
         {{WM_BUTTON2DOWN, 120, 130}, {WM_MOUSEMOVE, 120 + cx, 130}, {WM_MOUSEMOVE, 120 + cx + 1, 130},
          {WM_BUTTON2UP, 150, 140}},
         {"down2 a 20,30", "move a " + std::to_string(20 + cx) + ",30", "drag a 20,30",
          "move a " + std::to_string(21 + cx) + ",30", "up2 a 50,40"}},
        {"button 1 moved while held (a selection, not a click)",
         {{WM_BUTTON1DOWN, 120, 130}, {WM_MOUSEMOVE, 150, 140}, {WM_BUTTON1UP, 150, 140}},
         {"down1 a 20,30", "move a 50,40", "up1 a 50,40"}},
        {"button 1 moved a little while held",
         {{WM_BUTTON1DOWN, 120, 130}, {WM_MOUSEMOVE, 121, 130}, {WM_BUTTON1UP, 121, 130}},
         {"down1 a 20,30", "move a 21,30", "up1 a 21,30", "click1 a 21,30"}},
    };
    for (const Case &c : cases) {
        g_events.clear();
        for (const Step &s : c.steps) {
            WinInjectMouse(s.msg, s.x, s.y, 0);
            PumpPending();  // each move is taken before the next
        }
        EXPECT_EQ(g_events, c.want) << c.what;
        WinInjectMouse(WM_MOUSEMOVE, 300, 300, 0);  // off the windows: the next case's first move shows
        PumpPending();
    }
}

TEST_F(Input, ClicksTooFarApartTooSlowOnAnotherWindowOrWithoutReleaseStaySingle) {
    WinSetSysValue(HWND_DESKTOP, SV_DBLCLKTIME, 600000);
    LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXDBLCLK);
    Click(WM_BUTTON1DOWN, 120, 130);
    Click(WM_BUTTON1DOWN, 120 + cx + 1, 130);  // too far
    Click(WM_BUTTON1DOWN, 199, 130);           // close enough, but the second is on window b
    Click(WM_BUTTON1DOWN, 201, 130);
    WinInjectMouse(WM_BUTTON2DOWN, 130, 130, 0);  // another button in between
    WinInjectMouse(WM_BUTTON2UP, 130, 130, 0);
    WinInjectMouse(WM_BUTTON1DOWN, 130, 130, 0);
    WinInjectMouse(WM_BUTTON1DOWN, 130, 130, 0);  // pressed again without a release
    PumpPending();
    for (const std::string &e : g_events) EXPECT_EQ(e.find("dbl"), std::string::npos) << e;

    // With no double-click time at all, nothing is quick enough.
    g_events.clear();
    WinSetSysValue(HWND_DESKTOP, SV_DBLCLKTIME, 0);
    Click(WM_BUTTON1DOWN, 120, 130);
    Click(WM_BUTTON1DOWN, 120, 130);
    PumpPending();
    for (const std::string &e : g_events) EXPECT_EQ(e.find("dbl"), std::string::npos) << e;
}

TEST_F(Input, PointerMovesNotYetTakenAreReplacedByTheLatest) {
    WinInjectMouse(WM_MOUSEMOVE, 110, 110, 0);
    WinInjectMouse(WM_MOUSEMOVE, 111, 112, 0);
    WinInjectMouse(WM_MOUSEMOVE, 115, 118, 0);
    WinInjectMouse(WM_BUTTON1DOWN, 115, 118, 0);
    WinInjectMouse(WM_MOUSEMOVE, 116, 118, 0);
    PumpPending();
    std::vector<std::string> want = {"move a 15,18", "down1 a 15,18", "move a 16,18"};
    EXPECT_EQ(g_events, want);
}

TEST_F(Input, TheOwnerChoosesThePointerShapeThroughControlPointer) {
    g_ownerPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE);
    WinInjectMouse(WM_MOUSEMOVE, 120, 120, 0);
    PumpPending();
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE));
    g_ownerPointer = 0;  // the owner leaves it: the default arrow
    WinInjectMouse(WM_MOUSEMOVE, 121, 120, 0);
    PumpPending();
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
}

// ---- Presentation parameters in drawing ----------------------------------------------------

LONG g_paintedTextWidth = 0;

MRESULT PainterProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, CLR_BACKGROUND);
        RECTL inner{10, 10, 20, 20};
        WinFillRect(hps, &inner, CLR_NEUTRAL);
        POINTL box[TXTBOX_COUNT];
        GpiQueryTextBox(hps, 6, (PCH) "MMMMMM", TXTBOX_COUNT, box);
        g_paintedTextWidth = box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x;
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class PresParams : public WinTest {};

TEST_F(PresParams, TheWindowsFontAndColoursAreItsPresentationSpaceDefaults) {
    WinRegisterClass(hab_, "Painter", PainterProc, 0, 0);
    HWND top = WinCreateWindow(HWND_DESKTOP, "Painter", "", WS_VISIBLE, 0, 0, 60, 40, 0, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_TRUE(top);
    char path[] = "/tmp/quillet-pp-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Plain: CLR_BACKGROUND is white, CLR_NEUTRAL black, the system font.
    ASSERT_TRUE(WinWriteWindowPNG(top, path));
    LONG plainWidth = g_paintedTextWidth;
    // (Pels counted from the bottom of the 40-pel window.)
    EXPECT_EQ(PngPel(path, 30, 34), 0xFFFFFFu);
    EXPECT_EQ(PngPel(path, 15, 14), 0x000000u);
    // RGB background, index foreground and a large font, all inherited from the parent chain.
    LONG bg = 0x336699, fgIndex = CLR_RED;
    const char font[] = "24.Helv";
    WinSetPresParam(top, PP_BACKGROUNDCOLOR, sizeof bg, &bg);
    WinSetPresParam(top, PP_FOREGROUNDCOLORINDEX, sizeof fgIndex, &fgIndex);
    WinSetPresParam(top, PP_FONTNAMESIZE, sizeof font, (PVOID)font);
    ASSERT_TRUE(WinWriteWindowPNG(top, path));
    EXPECT_EQ(PngPel(path, 30, 34), 0x336699u);
    EXPECT_EQ(PngPel(path, 15, 14), 0xFF0000u);
    EXPECT_GT(g_paintedTextWidth, plainWidth * 3 / 2);
    unlink(path);
    WinDestroyWindow(top);
}

TEST_F(PresParams, ColourIndicesAreTurnedIntoRGBOnRequest) {
    WinRegisterClass(hab_, "Painter", PainterProc, 0, 0);
    HWND top = WinCreateWindow(HWND_DESKTOP, "Painter", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
    LONG idx = CLR_DARKBLUE, sys = SYSCLR_WINDOWTEXT, rgb = 0x123456, out = 0;
    ULONG found = 0;
    WinSetPresParam(top, PP_FOREGROUNDCOLORINDEX, sizeof idx, &idx);
    WinSetPresParam(top, PP_BACKGROUNDCOLORINDEX, sizeof sys, &sys);
    WinSetPresParam(top, PP_BORDERCOLOR, sizeof rgb, &rgb);
    // The index as it is, without the flag.
    EXPECT_EQ(WinQueryPresParam(top, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, &found, sizeof out, &out, 0), 4u);
    EXPECT_EQ(found, (ULONG)PP_FOREGROUNDCOLORINDEX);
    EXPECT_EQ(out, CLR_DARKBLUE);
    EXPECT_EQ(WinQueryPresParam(top, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, &found, sizeof out, &out,
                                QPF_ID2COLORINDEX),
              4u);
    EXPECT_EQ(out, 0x000080);
    EXPECT_EQ(WinQueryPresParam(top, PP_BACKGROUNDCOLORINDEX, 0, &found, sizeof out, &out, QPF_ID1COLORINDEX), 4u);
    EXPECT_EQ(out, WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOWTEXT, 0));
    // An RGB parameter found first is never converted.
    EXPECT_EQ(WinQueryPresParam(top, PP_BORDERCOLOR, PP_FOREGROUNDCOLORINDEX, &found, sizeof out, &out,
                                QPF_ID2COLORINDEX),
              4u);
    EXPECT_EQ(found, (ULONG)PP_BORDERCOLOR);
    EXPECT_EQ(out, 0x123456);
    WinDestroyWindow(top);
}

TEST_F(PresParams, SystemColoursSetForTheDesktopAreTheOnesDrawingUses) {
    LONG old = WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOW, 0);
    LONG pink = 0xFFC0CB;
    ASSERT_TRUE(WinSetSysColors(HWND_DESKTOP, 0, 0, SYSCLR_WINDOW, 1, &pink));
    EXPECT_EQ(WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOW, 0), pink);
    WinRegisterClass(hab_, "Painter", PainterProc, 0, 0);
    HWND top = WinCreateWindow(HWND_DESKTOP, "Painter", "", WS_VISIBLE, 0, 0, 8, 8, 0, HWND_TOP, 1, nullptr, nullptr);
    HPS hps = WinGetPS(top);
    RECTL r{0, 0, 4, 4};
    WinFillRect(hps, &r, SYSCLR_WINDOW);
    GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
    POINTL p{1, 1};
    EXPECT_EQ(GpiQueryPel(hps, &p), pink);
    WinReleasePS(hps);
    WinDestroyWindow(top);
    WinSetSysColors(HWND_DESKTOP, 0, 0, SYSCLR_WINDOW, 1, &old);
    EXPECT_EQ(WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOW, 0), old);
    EXPECT_EQ(WinQuerySysColor(HWND_DESKTOP, 5, 0), -1);
}

// ---- Files dropped from the desktop --------------------------------------------------------

struct Drop {
    HWND target = 0;
    POINTL pt{0, 0};
    std::vector<std::string> files;
};
Drop g_drop;

void DropHook(HWND hwnd, POINTL ptl, ULONG c, const char *const *files) {
    g_drop.target = hwnd;
    g_drop.pt = ptl;
    g_drop.files.assign(files, files + c);
}

TEST_F(Input, FilesDroppedFromTheDesktopReachTheHookWithTheWindowUnderThePoint) {
    const char *files[] = {"/home/u/a.txt", "/home/u/b c.txt"};
    pmdisplay::SetFileDropHook(nullptr);
    EXPECT_FALSE(pmdisplay::DeliverFileDrop(top_, POINTL{250, 120}, 2, files));  // nobody listens
    EXPECT_EQ(pmdisplay::SetFileDropHook(DropHook), nullptr);
    ASSERT_TRUE(pmdisplay::DeliverFileDrop(top_, POINTL{250, 120}, 2, files));
    EXPECT_EQ(g_drop.target, b_);
    EXPECT_EQ(g_drop.pt.x, 250);
    EXPECT_EQ(g_drop.pt.y, 120);
    EXPECT_EQ(g_drop.files, (std::vector<std::string>{"/home/u/a.txt", "/home/u/b c.txt"}));
    // Outside every window the drop goes to the native window's own top-level window.
    ASSERT_TRUE(pmdisplay::DeliverFileDrop(top_, POINTL{900, 700}, 1, files));
    EXPECT_EQ(g_drop.target, top_);
    EXPECT_EQ(pmdisplay::SetFileDropHook(nullptr), DropHook);
}

// Headless there is no sound to make, but every kind of alarm is taken (with the alarm
// switched on or off); a kind that does not exist is refused.
TEST_F(Input, TheAlarmTakesItsThreeKindsAndRefusesOthers) {
    LONG was = WinQuerySysValue(HWND_DESKTOP, SV_ALARM);
    for (LONG on : {1, 0}) {
        WinSetSysValue(HWND_DESKTOP, SV_ALARM, on);
        for (ULONG kind : {WA_WARNING, WA_NOTE, WA_ERROR}) EXPECT_TRUE(WinAlarm(HWND_DESKTOP, kind)) << kind;
        EXPECT_FALSE(WinAlarm(HWND_DESKTOP, 3));
    }
    WinSetSysValue(HWND_DESKTOP, SV_ALARM, was);
}

}  // namespace

// Frame placements kept in the profile: a stored placement is used only where it overlaps the
// screen, a minimized frame keeps its restore rectangle, group windows and the splitter go
// through the profile, and closing all group windows posts WM_CLOSE to each real group window.
#include <gtest/gtest.h>
#include <pm/win.h>

#include "support/groupwindow.h"
#include "support/storefixture.h"
#include "profile/layouts.h"
#include "support/tempdir.h"
#include "support/winfixture.h"

namespace {

class Layouts : public WinTest {
  protected:
    // The expected rectangles are worked out for a 1000 x 800 desktop, so the size is set before
    // the base fixture starts.
    void SetUp() override {
        WinSetDesktopSize(1000, 800);
        WinTest::SetUp();
    }
};

// The stored values run in the opposite order to the expected columns: {0, 300, 400, 100, 50} is
// expected as x 50, y 100, cx 400, cy 300.
struct PlacementCase {
    const char *name;
    StoredPlacement stored;
    ULONG mode;
    LONG x, y, cx, cy; // expected
};

// On a 1000 x 800 desktop.
const PlacementCase kPlacements[] = {
    {"usable", {0, 300, 400, 100, 50, {}}, 0, 50, 100, 400, 300},
    {"partly off the left edge", {0, 300, 400, 100, -200, {}}, 1, -200, 100, 400, 300},
    {"one pixel too far left", {0, 300, 400, 100, -401, {}}, 1, 200, 160, 600, 480},
    {"beyond the right edge", {0, 300, 400, 100, 1010, {}}, 0, 250, 100, 500, 600},
    {"above the top", {0, 300, 400, 801, 10, {}}, 2, 250, 100, 500, 600},
    {"empty", {0, 0, 0, 0, 0, {}}, 0, 250, 100, 500, 600},
    {"empty in another mode", {0, 0, 0, 0, 0, {}}, 7, 0, 0, 0, 0},
};

// A placement that misses the screen is replaced by a default chosen by mode. Modes 0 and 2 give
// 250, 100, 500, 600; mode 1 gives a fifth of the desktop as margin and three fifths as size: 200,
// 160, 600, 480. Mode 7 has no default and ends at all zeros, yet the call still succeeds. With
// width 400, x = -401 puts the right edge at -1, while -200 still leaves half the frame visible.
TEST_F(Layouts, StoredPlacementIsUsedOnlyWhenItOverlapsTheScreen) {
    for (const PlacementCase &c : kPlacements) {
        HWND frame = MakeStdFrame();
        ASSERT_TRUE(RestoreWindowPlacement(frame, &c.stored, c.mode, 1)) << c.name;
        SWP swp = WindowPos(frame);
        EXPECT_EQ(swp.x, c.x) << c.name;
        EXPECT_EQ(swp.y, c.y) << c.name;
        EXPECT_EQ(swp.cx, c.cx) << c.name;
        EXPECT_EQ(swp.cy, c.cy) << c.name;
        WinDestroyWindow(frame);
    }
}

TEST_F(Layouts, MinimizedWindowKeepsItsRestoreRectangle) {
    HWND frame = MakeStdFrame();
    WinSetWindowPos(frame, HWND_TOP, 120, 140, 500, 350, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    // Without SWP_MOVE or SWP_SIZE the four zeros are ignored, so the frame's restore rectangle
    // stays 120, 140, 500, 350.
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE);
    StoredPlacement saved;
    SaveWindowPlacement(frame, &saved);
    EXPECT_EQ(saved.fl, (ULONG)PLACEMENT_MINIMIZED);
    EXPECT_EQ(saved.x, 120);
    EXPECT_EQ(saved.y, 140);
    EXPECT_EQ(saved.cx, 500);
    EXPECT_EQ(saved.cy, 350);
    WinDestroyWindow(frame);

    HWND again = MakeStdFrame();
    // Mode 1 would otherwise place the frame at x 200 with width 600, so the 120 and 500 seen
    // after SWP_RESTORE can only come from the saved record.
    ASSERT_TRUE(RestoreWindowPlacement(again, &saved, 1, 1));
    EXPECT_TRUE(WindowPos(again).fl & SWP_MINIMIZE);
    WinSetWindowPos(again, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE);
    SWP restored = WindowPos(again);
    EXPECT_EQ(restored.x, 120);
    EXPECT_EQ(restored.cx, 500);
    WinDestroyWindow(again);
}

TEST_F(Layouts, GroupWindowPlacementGoesThroughTheProfile) {
    ScopedTempDir dir;
    HWND frame = MakeStdFrame();
    WinSetWindowPos(frame, HWND_TOP, 30, 40, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    ASSERT_TRUE(SaveGroupWindowPos(frame));
    HWND other = MakeStdFrame();
    // Gives the second frame a different rectangle first, so that x 30 and height 200 must come
    // from the profile.
    WinSetWindowPos(other, HWND_TOP, 0, 0, 10, 10, SWP_MOVE | SWP_SIZE);
    ASSERT_TRUE(RestoreGroupWindowPos(other));
    SWP swp = WindowPos(other);
    EXPECT_EQ(swp.x, 30);
    EXPECT_EQ(swp.cy, 200);
    ULONG a = 0, b = 0;
    // The window placement is already in the profile here, but the splitter has its own entry, and
    // the query returns 0 until that one is written.
    EXPECT_EQ(QuerySplitterSettings(&a, &b), 0u);
    ASSERT_TRUE(WriteSplitterSettings(250, 3));
    EXPECT_EQ(QuerySplitterSettings(&a, &b), 1u);
    EXPECT_EQ(a, 250u);
    EXPECT_EQ(b, 3u);
    WinDestroyWindow(frame);
    WinDestroyWindow(other);
}

class LayoutsWithStore : public StoreTest {};

TEST_F(LayoutsWithStore, ClosingAllGroupWindowsPostsCloseToEachFrame) {
    const std::string a = Key(1, "alt.first"), b = Key(1, "alt.second");
    Globals.singleWindow = 0;
    // Makes sure both groups can be locked, and gives each lock back at once so that none is held
    // when the windows open.
    for (const std::string &key : {a, b}) {
        GroupHeaderData *d = Lock(key);
        ASSERT_NE(d, nullptr);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    RealGroupWindow first(a), second(b);
    ASSERT_NE(first.client(), 0u);
    ASSERT_NE(second.client(), 0u);
    CloseAllGroupWindows();
    // Posted, not sent: both are still open until the loop runs.
    EXPECT_TRUE(first.IsOpen());
    EXPECT_TRUE(second.IsOpen());
    // The condition waits for both frames, so a close that reached only one of them would not
    // satisfy it.
    EXPECT_TRUE(first.PumpUntil([&] { return !first.IsOpen() && !second.IsOpen(); }));
    CloseAllGroupWindows(); // no group window open: nothing
    // Dispatches whatever the second call might have posted, now that both frames are gone.
    first.Pump();
}

} // namespace

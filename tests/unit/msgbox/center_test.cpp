// Centring a window on another keeps it on the screen.
#include <gtest/gtest.h>
#include <pm/win.h>

#include "msgbox/msgbox.h"
#include "support/winfixture.h"

namespace {

// Places a 300 by 200 box over a reference window on a 1000 by 800 desktop and reads its position
// back. The first reference hangs over the edge, so the centre must be pulled in. The second
// leaves room, so the exact centre is kept.
class Centring : public WinTest {
  protected:
    void SetUp() override {
        WinSetDesktopSize(1000, 800);
        WinTest::SetUp();
    }
};

TEST_F(Centring, CenteredWindowStaysOnTheScreen) {
    HWND reference = MakeStdFrame();
    WinSetWindowPos(reference, HWND_TOP, 700, 500, 600, 500, SWP_MOVE | SWP_SIZE | SWP_SHOW); // partly off
    HWND box = MakeStdFrame();
    WinSetWindowPos(box, HWND_TOP, 0, 0, 300, 200, SWP_MOVE | SWP_SIZE);
    ASSERT_TRUE(CenterWindow(box, reference, 1));
    SWP swp = WindowPos(box);
    EXPECT_EQ(swp.x, 700);  // 700 + (600 - 300) / 2 = 850 would cross the right edge
    // The centre, 500 + (500 - 200) / 2 = 650, exceeds 800 - 200 = 600, the highest y that fits.
    EXPECT_EQ(swp.y, 600);
    EXPECT_TRUE(swp.fl & SWP_SHOW);

    WinSetWindowPos(reference, HWND_TOP, 100, 100, 600, 500, SWP_MOVE | SWP_SIZE);
    ASSERT_TRUE(CenterWindow(box, reference, 0));
    swp = WindowPos(box);
    EXPECT_EQ(swp.x, 250);
    EXPECT_EQ(swp.y, 250);
    EXPECT_FALSE(CenterWindow(box, 0xdead, 0));
    WinDestroyWindow(box);
    WinDestroyWindow(reference);
}

}  // namespace

// The control panel on a real display (an Xvfb server will do): skipped unless QUILLET_SDL_TEST=1
// and $DISPLAY is set. Run it alone, since the first window of a test program decides between
// the desktop and the headless backend:
//   QUILLET_SDL_TEST=1 xvfb-run -a build/dev/tests/unit_ctrlpan --gtest_filter='ControlPanelLive.*'
// QUILLET_SDL_HOLD=<seconds> keeps the window up afterwards, for a look or a screenshot.
#include "cpwindow.h"

#if __has_include(<SDL.h>)

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace cp {
namespace {

bool LiveAsked()
{
    const char *on = std::getenv("QUILLET_SDL_TEST");
    const char *display = std::getenv("DISPLAY");
    return on && std::strcmp(on, "1") == 0 && display && *display;
}

class ControlPanelLive : public PanelTest {
  protected:
    ControlPanelLive()
    {
        // The test command runs every test headless; a live run asked for by hand is not.
        if (LiveAsked()) {
            unsetenv("QUILLET_HEADLESS");
            setenv("SDL_AUDIODRIVER", "dummy", 0);
        }
    }
    void SetUp() override
    {
        if (!LiveAsked())
            GTEST_SKIP() << "no live desktop asked for";
        PanelTest::SetUp();
    }
    void TearDown() override
    {
        if (!LiveAsked())
            return;
        PanelTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
};

SDL_Window *NativeTitled(const char *title)
{
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window *w = SDL_GetWindowFromID(id);
        if (w && std::strcmp(SDL_GetWindowTitle(w), title) == 0)
            return w;
    }
    return nullptr;
}

TEST_F(ControlPanelLive, OpensOnTheDesktopWithItsViews)
{
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the desktop backend did not start";
    SDL_Window *native = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (native = NativeTitled("Quillet/2 - Control panel")) != nullptr; }));
    int w = 0, h = 0;
    SDL_GetWindowSize(native, &w, &h);
    EXPECT_EQ(w, 760);
    EXPECT_EQ(h, 520);
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN);
    // The views change on the desktop as they do headless.
    Command(VIEW_QUEUE);
    EXPECT_EQ(CtrlPanel.currentView, CurrentQueueTree());
    Command(VIEW_SUBSCRIPTIONS);
    EXPECT_EQ(CtrlPanel.currentView, CtrlPanel.subsTree);
    if (const char *hold = std::getenv("QUILLET_SDL_HOLD"))
        PumpUntil([] { return false; }, std::atof(hold));
}

}  // namespace
}  // namespace cp

#endif

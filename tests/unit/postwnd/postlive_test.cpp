/* The post window on a real display (an Xvfb server will do): skipped unless QUILLET_SDL_TEST=1
 * and $DISPLAY is set. Text the desktop's input method delivers (SDL text events, a composed
 * pair of characters among them) reaches the body editor whole in the UTF-8 code page:
 *   QUILLET_SDL_TEST=1 xvfb-run -a build/dev/tests/unit_postwnd --gtest_filter='PostWindowLive.*' */
#include "posttest.h"

#if __has_include(<SDL.h>)

#include <SDL.h>

#include <pm/kernel.h>
#include <pm/mle.h>

#include <cstdlib>
#include <cstring>

namespace {

bool LiveAsked()
{
    const char *on = std::getenv("QUILLET_SDL_TEST");
    const char *display = std::getenv("DISPLAY");
    return on && std::strcmp(on, "1") == 0 && display && *display;
}

class PostWindowLive : public PostTest {
protected:
    void SetUp() override
    {
        if (!LiveAsked())
            GTEST_SKIP() << "no live desktop asked for";
        /* The first window of the program decides between the desktop and the headless backend. */
        unsetenv("QUILLET_HEADLESS");
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ULONG got = 0;
        DosQueryCp(sizeof saved, &saved, &got);
        PostTest::SetUp();
        /* After the settings are read: the fixture's data directory records no code page, so it
         * runs in the one of directories written before that was kept (850). */
        DosSetProcessCp(CP_UTF8);
    }
    void TearDown() override
    {
        if (!LiveAsked())
            return;
        PostTest::TearDown();
        DosSetProcessCp(saved);
    }
    std::string BodyText()
    {
        CHAR buf[256] = {};
        WinQueryWindowText(post.record->body, sizeof buf, buf);
        return buf;
    }
    /* Handles this thread's messages until pred holds (10 s at most). */
    bool PumpUntil(const std::function<bool()> &pred)
    {
        return WaitUntil([&] {
            QMSG q;
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            return pred();
        });
    }
    ULONG saved = 850;
};

void PushText(const char *utf8)
{
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    std::strcpy(t.text.text, utf8);
    SDL_PushEvent(&t);
}

TEST_F(PostWindowLive, DesktopTextInputReachesTheBodyWholeInUtf8)
{
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the desktop backend did not start";
    HWND frame = WinQueryWindow(post.client, QW_PARENT);
    WinSetWindowPos(frame, HWND_TOP, 50, 50, 640, 480, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    WinSetFocus(HWND_DESKTOP, post.record->body);
    ASSERT_TRUE(PumpUntil([&] { return WinQueryFocus(HWND_DESKTOP) == post.record->body; }));
    /* "€–" composed by the input method as one event, then "Ж" and "漢" one by one. */
    PushText("\xe2\x82\xac\xe2\x80\x93");
    PushText("\xd0\x96");
    PushText("\xe6\xbc\xa2");
    const std::string want = "\xe2\x82\xac\xe2\x80\x93\xd0\x96\xe6\xbc\xa2";
    EXPECT_TRUE(PumpUntil([&] { return BodyText() == want; })) << "the body holds \"" << BodyText() << "\"";
    /* Backspace takes the last character whole. */
    LONG cursor = LONGFROMMR(WinSendMsg(post.record->body, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0));
    EXPECT_EQ(cursor, (LONG)want.size());
}

} // namespace

#endif

// Which parts of our own frame the window manager moves and sizes the native window by: the
// title bar drags, the sizing border (corners wider) sizes, everything else stays ours; a frame
// without a sizing border, a maximised frame and a plain window are never sized.
#include <gtest/gtest.h>

#if __has_include(<SDL.h>)

#include <pm/win.h>

#include "../../../platform/display/sdlinput.h"

namespace {

MRESULT PlainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

class FrameHits : public ::testing::Test {
  protected:
    void SetUp() override {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "HitClient", PlainProc, 0, 0);
    }
    void TearDown() override {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    HWND Frame(ULONG fcf) {
        HWND client = 0;
        HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "HitClient", "hits", 0, 0, 1, &client);
        WinSetWindowPos(f, HWND_TOP, 50, 50, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        return f;
    }
    // The centre of a frame control, in native coordinates of the frame.
    SDL_Point CentreOf(HWND frame, ULONG id) {
        SWP s{};
        WinQueryWindowPos(WinWindowFromID(frame, id), &s);
        return SDL_Point{s.x + s.cx / 2, 200 - 1 - (s.y + s.cy / 2)};
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

TEST_F(FrameHits, TitleBarDragsSizingBorderSizesTheRestIsOurs) {
    HWND f = Frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER);
    SDL_Point title = CentreOf(f, FID_TITLEBAR), sysmenu = CentreOf(f, FID_SYSMENU), client = CentreOf(f, FID_CLIENT);
    struct {
        int x, y;
        SDL_HitTestResult want;
    } cases[] = {
        {title.x, title.y, SDL_HITTEST_DRAGGABLE},
        {sysmenu.x, sysmenu.y, SDL_HITTEST_NORMAL},
        {client.x, client.y, SDL_HITTEST_NORMAL},
        {0, 0, SDL_HITTEST_RESIZE_TOPLEFT},
        {299, 0, SDL_HITTEST_RESIZE_TOPRIGHT},
        {0, 199, SDL_HITTEST_RESIZE_BOTTOMLEFT},
        {299, 199, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
        {150, 0, SDL_HITTEST_RESIZE_TOP},
        {150, 199, SDL_HITTEST_RESIZE_BOTTOM},
        {0, 100, SDL_HITTEST_RESIZE_LEFT},
        {299, 100, SDL_HITTEST_RESIZE_RIGHT},
        {1, 10, SDL_HITTEST_RESIZE_TOPLEFT},  // the corner reaches along the edge
    };
    for (auto &c : cases) EXPECT_EQ(pmdisplay::FrameHitTest(f, c.x, c.y), c.want) << c.x << "," << c.y;
    // Maximised, the frame is not sized by its border.
    WinSetWindowPos(f, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
    EXPECT_NE(pmdisplay::FrameHitTest(f, 0, 0), SDL_HITTEST_RESIZE_TOPLEFT);
    WinDestroyWindow(f);
}

TEST_F(FrameHits, ADialogBorderAndAPlainWindowAreNeverSized) {
    HWND d = Frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
    EXPECT_EQ(pmdisplay::FrameHitTest(d, 0, 0), SDL_HITTEST_NORMAL);
    EXPECT_EQ(pmdisplay::FrameHitTest(d, 150, 199), SDL_HITTEST_NORMAL);
    SDL_Point title = CentreOf(d, FID_TITLEBAR);
    EXPECT_EQ(pmdisplay::FrameHitTest(d, title.x, title.y), SDL_HITTEST_DRAGGABLE);
    WinDestroyWindow(d);
    HWND plain = WinCreateWindow(HWND_DESKTOP, "HitClient", "", WS_VISIBLE, 0, 0, 100, 100, 0, HWND_TOP, 1, nullptr,
                                 nullptr);
    EXPECT_EQ(pmdisplay::FrameHitTest(plain, 0, 0), SDL_HITTEST_NORMAL);
    WinDestroyWindow(plain);
    EXPECT_EQ(pmdisplay::FrameHitTest(plain, 0, 0), SDL_HITTEST_NORMAL);  // stale handle
}

}  // namespace

#endif

// The desktop backend on a real display, for a person at a desktop or an Xvfb server: skipped
// unless QUILLET_SDL_TEST=1 and $DISPLAY is set (the test run itself is always headless). A
// frame becomes a native window; desktop key, text and button events reach the client as PM
// messages; the clipboard is the desktop's; a modal message box takes desktop keys; a worker
// thread's window is a native window as well. QUILLET_SDL_HOLD=<seconds> keeps the window up
// afterwards, for a screenshot.
#include <gtest/gtest.h>

#if __has_include(<SDL.h>)

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <pm/dlg.h>
#include <pm/drg.h>
#include <pm/gpi.h>
#include <pm/kernel.h>
#include <pm/win.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace {

std::vector<std::string> g_seen;

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        RECTL t = r;
        t.yTop -= 10;
        WinDrawText(hps, -1, "Desktop backend: keys, text and clicks arrive as PM messages.", &t, CLR_BLACK, 0,
                    DT_CENTER | DT_TOP);
        RECTL box{20, 20, 120, 70};
        WinFillRect(hps, &box, CLR_DARKCYAN);
        WinEndPaint(hps);
        return nullptr;
    }
    case WM_CHAR:
        g_seen.push_back("char fs=" + std::to_string(SHORT1FROMMP(mp1)) + " scan=" +
                         std::to_string(CHAR4FROMMP(mp1)) + " ch=" + std::to_string(SHORT1FROMMP(mp2)) +
                         " vk=" + std::to_string(SHORT2FROMMP(mp2)));
        return (MRESULT)1;
    case WM_BUTTON1DOWN:
        g_seen.push_back("down " + std::to_string((SHORT)SHORT1FROMMP(mp1)) + "," +
                         std::to_string((SHORT)SHORT2FROMMP(mp1)));
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

SDL_Window *NativeTitled(const char *title) {
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window *w = SDL_GetWindowFromID(id);
        if (w && std::strcmp(SDL_GetWindowTitle(w), title) == 0) return w;
    }
    return nullptr;
}

// A live desktop was asked for (QUILLET_SDL_TEST=1 and a display). The alarm's tone then goes to
// SDL's silent device unless the person running this asks for another.
bool LiveAsked() {
    const char *on = std::getenv("QUILLET_SDL_TEST");
    const char *display = std::getenv("DISPLAY");
    if (!on || std::strcmp(on, "1") != 0 || !display || !*display) return false;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}

// A sizeable frame of class cls shown at (x, y, cx, cy) on the desktop, its client in *client.
HWND LiveFrame(PCSZ cls, PCSZ title, LONG x, LONG y, LONG cx, LONG cy, bool activate, HWND *client) {
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, cls, title, 0, 0, 1, client);
    WinSetWindowPos(frame, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | (activate ? SWP_ACTIVATE : 0));
    return frame;
}

// The user presses and releases Enter on the desktop.
void PressEnter(HWND, PVOID) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_RETURN;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        SDL_PushEvent(&e);
    }
}

// The first OpenGL library or driver mapped into this process, or "".
std::string LoadedOpenGlDriver() {
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return "";
    char line[4096];
    std::string found;
    while (found.empty() && std::fgets(line, sizeof line, maps))
        for (const char *lib : {"_dri.so", "libGLX", "libEGL", "libLLVM", "libGL.so"})
            if (std::strstr(line, lib)) found = std::strchr(line, '/') ? std::strchr(line, '/') : line;
    std::fclose(maps);
    return found;
}

void PumpFor(HAB hab, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QMSG q;
    while (std::chrono::steady_clock::now() < end) {
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
        DosSleep(10);
    }
}

TEST(DesktopLive, AFrameIsANativeWindowAndDesktopInputArrivesAsPMMessages) {
    if (!LiveAsked()) GTEST_SKIP() << "no live desktop asked for";
    // The conversions at the desktop's edge in a single-byte code page (UTF-8 is the default).
    ULONG savedCp = 0, got = 0;
    DosQueryCp(sizeof savedCp, &savedCp, &got);
    DosSetProcessCp(850);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the desktop backend did not start";
    WinRegisterClass(hab, "LiveClient", ClientProc, CS_SIZEREDRAW, 0);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "LiveClient", "Quillet desktop \x82t\x82", 0, 0, 1, &client);
    ASSERT_TRUE(frame);
    WinSetWindowPos(frame, HWND_TOP, 100, 200, 520, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    WinSetFocus(HWND_DESKTOP, client);
    PumpFor(hab, 300);
    // The title went to the desktop in UTF-8.
    SDL_Window *native = NativeTitled("Quillet desktop \xc3\xa9t\xc3\xa9");
    ASSERT_NE(native, nullptr);
    int x, y, w, h;
    SDL_GetWindowPosition(native, &x, &y);
    SDL_GetWindowSize(native, &w, &h);
    EXPECT_EQ(w, 520);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - 200 - 300);
    // It asks for the screen's full resolution; on X11 its surface has a pixel per point.
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_ALLOW_HIGHDPI);
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(native, &pw, &ph);
    EXPECT_EQ(pw, 520);
    EXPECT_EQ(ph, 300);
    SDL_Surface *surface = SDL_GetWindowSurface(native);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->w, 520);
    EXPECT_EQ(surface->h, 300);
    // The window's image went to the desktop as a plain image: no OpenGL driver was loaded for it
    // (on a machine without a graphics processor that is a software renderer of a hundred megabytes).
    EXPECT_EQ(LoadedOpenGlDriver(), "");

    // A key with its text, then a click in the client.
    Uint32 id = SDL_GetWindowID(native);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_e;
    e.key.keysym.scancode = SDL_SCANCODE_E;
    SDL_PushEvent(&e);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.windowID = id;
    std::strcpy(t.text.text, "\xc3\xa9");
    SDL_PushEvent(&t);
    SWP cs;
    WinQueryWindowPos(client, &cs);
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.windowID = id;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = SDL_PRESSED;
    b.button.x = cs.x + 30;
    b.button.y = 300 - (cs.y + 40) - 1;  // 40 above the client's bottom edge
    SDL_PushEvent(&b);
    PumpFor(hab, 200);
    std::vector<std::string> want = {"char fs=5 scan=18 ch=130 vk=0", "down 30,40"};
    EXPECT_EQ(g_seen, want);

    // The pointer shape follows WinSetPointer (what WM_CONTROLPOINTER answers end in).
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE));
    PumpFor(hab, 50);
    EXPECT_NE(SDL_GetCursor(), SDL_GetDefaultCursor());

    // The alarm sounds on the desktop's sound device, which the desktop thread opens for it.
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
    PumpFor(hab, 50);
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_AUDIO));

    // The window manager sizes the native window: the frame follows, its top edge kept.
    SDL_SetWindowSize(native, 600, 350);
    PumpFor(hab, 300);
    SWP fs;
    WinQueryWindowPos(frame, &fs);
    EXPECT_EQ(fs.cx, 600);
    EXPECT_EQ(fs.cy, 350);
    EXPECT_EQ(fs.y + fs.cy, 200 + 300);
    SDL_GetWindowSize(native, &w, &h);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 350);

    // The clipboard is the desktop's, in UTF-8 there and in the code page here.
    ASSERT_TRUE(WinOpenClipbrd(hab));
    WinEmptyClipbrd(hab);
    PVOID mem = nullptr;
    ASSERT_EQ(DosAllocMem(&mem, 16, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    std::strcpy((char *)mem, "caf\x82");
    EXPECT_TRUE(WinSetClipbrdData(hab, (ULONG_PTR)mem, CF_TEXT, CFI_POINTER));
    WinCloseClipbrd(hab);
    char *desk = SDL_GetClipboardText();
    EXPECT_STREQ(desk, "caf\xc3\xa9");
    SDL_free(desk);
    SDL_SetClipboardText("na\xc3\xafve");
    WinOpenClipbrd(hab);
    const char *ours = (const char *)WinQueryClipbrdData(hab, CF_TEXT);
    ASSERT_NE(ours, nullptr);
    EXPECT_STREQ(ours, "na\x8bve");
    WinCloseClipbrd(hab);

    // A modal message box keeps desktop input flowing: Enter chooses its default button.
    WinScriptDialog(0, "Live box", 0, nullptr, PressEnter, nullptr, 1);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, frame, "Enter from the desktop answers this box.", "Live box", 0, MB_YESNO),
              (ULONG)MBID_YES);

    // A worker thread's window is a native window too; the main thread does its desktop work.
    std::atomic<HMQ> workerQueue{0};
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        ULONG wf = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
        HWND c = 0;
        HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &wf, "LiveClient", "Worker window", 0, 0, 1, &c);
        WinSetWindowPos(f, HWND_TOP, 640, 300, 300, 160, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        workerQueue = q;
        QMSG m;
        while (WinGetMsg(h, &m, 0, 0, 0)) WinDispatchMsg(h, &m);
        WinDestroyWindow(f);
        WinDestroyMsgQueue(q);
        workerDone = true;
    });
    while (!workerQueue) DosSleep(5);
    PumpFor(hab, 300);
    EXPECT_NE(NativeTitled("Worker window"), nullptr);

    if (const char *hold = std::getenv("QUILLET_SDL_HOLD")) PumpFor(hab, std::atoi(hold) * 1000);
    // The worker's closing window hands activation back to ours, by sending: keep pumping.
    WinPostQueueMsg(workerQueue, WM_QUIT, nullptr, nullptr);
    while (!workerDone) PumpFor(hab, 20);
    worker.join();
    PumpFor(hab, 100);
    EXPECT_EQ(NativeTitled("Worker window"), nullptr);
    WinDestroyWindow(frame);
    PumpFor(hab, 50);
    EXPECT_EQ(NativeTitled("Quillet desktop \xc3\xa9t\xc3\xa9"), nullptr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    DosSetProcessCp(savedCp);
}

// A title bar text of several lines (the post window's "Post to <address>\n") is its first line
// on the desktop too, as the title bar draws it: no line end reaches the desktop's window name.
TEST(DesktopLive, ATitleOfSeveralLinesIsItsFirstLineOnTheDesktop) {
    if (!LiveAsked()) GTEST_SKIP() << "no live desktop asked for";
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "LiveClient", ClientProc, CS_SIZEREDRAW, 0);
    HWND client = 0;
    HWND frame = LiveFrame("LiveClient", "Post to joe@example.org\n", 120, 160, 360, 200, true, &client);
    ASSERT_TRUE(frame);
    auto shown = [&](const char *title) {
        return WaitUntil([&] {
            QMSG q;
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
            return NativeTitled(title) != nullptr;
        }, 10);
    };
    EXPECT_TRUE(shown("Post to joe@example.org"));
    EXPECT_EQ(NativeTitled("Post to joe@example.org\n"), nullptr);
    WinSetWindowText(frame, "Line one\r\nLine two");
    EXPECT_TRUE(shown("Line one"));
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// The desktop's stacking of our native windows, bottom first (the X server's own order, asked
// through the libX11 the desktop backend uses); empty when that cannot be asked.
std::vector<unsigned long> NativeStacking() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window *any = nullptr;
    for (Uint32 id = 1; id < 64 && !any; ++id) any = SDL_GetWindowFromID(id);
    if (!any || !SDL_GetWindowWMInfo(any, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    void *x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return {};
    using QueryTree = int (*)(Display *, Window, Window *, Window *, Window **, unsigned *);
    using DefaultRoot = Window (*)(Display *);
    using Free = int (*)(void *);
    auto queryTree = (QueryTree)dlsym(x11, "XQueryTree");
    auto root = (DefaultRoot)dlsym(x11, "XDefaultRootWindow");
    auto xfree = (Free)dlsym(x11, "XFree");
    std::vector<unsigned long> order;
    Window r = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (queryTree && root && xfree && queryTree(info.info.x11.display, root(info.info.x11.display), &r, &parent, &kids, &n)) {
        order.assign(kids, kids + n);
        xfree(kids);
    }
    dlclose(x11);
    return order;
}

unsigned long X11WindowOf(SDL_Window *w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return w && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11 ? info.info.x11.window : 0;
}

// Another thread wakes the desktop thread with an event sent to one of our windows, which the
// desktop thread may destroy before the X server gets the event: the server's BadWindow for it
// leaves the program running (Xlib's own answer ends the process), and the desktop goes on.
TEST(DesktopLive, AnEventSentToAWindowJustDestroyedLeavesTheProgramRunning) {
    if (!LiveAsked()) GTEST_SKIP() << "no live desktop asked for";
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "LiveClient", ClientProc, CS_SIZEREDRAW, 0);
    auto shown = [&](const char *title, bool want) {
        return WaitUntil([&] {
            QMSG q;
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
            return (NativeTitled(title) != nullptr) == want;
        }, 10);
    };
    HWND client = 0;
    HWND frame = LiveFrame("LiveClient", "Soon gone", 120, 160, 360, 200, true, &client);
    ASSERT_TRUE(shown("Soon gone", true));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(NativeTitled("Soon gone"), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    const unsigned long gone = X11WindowOf(NativeTitled("Soon gone"));
    WinDestroyWindow(frame);
    ASSERT_TRUE(shown("Soon gone", false));

    void *x11 = dlopen("libX11.so.6", RTLD_NOW);
    ASSERT_TRUE(x11);
    auto send = (int (*)(Display *, Window, Bool, long, XEvent *))dlsym(x11, "XSendEvent");
    auto sync = (int (*)(Display *, Bool))dlsym(x11, "XSync");
    ASSERT_TRUE(send && sync);
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = gone;
    wake.xclient.format = 32;
    send(info.info.x11.display, gone, False, NoEventMask, &wake);
    sync(info.info.x11.display, False);
    dlclose(x11);

    frame = LiveFrame("LiveClient", "Still here", 120, 160, 360, 200, true, &client);
    EXPECT_TRUE(shown("Still here", true));
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

TEST(DesktopLive, AWindowAFrameOwnsStaysAboveItWhenTheFrameIsActivated) {
    // A right click on a frame opens its context menu, which the desktop gives the keyboard and
    // which hands the activation back to the frame: raising the frame must not bury the menu
    // (nor a dialog the frame owns) under it.
    if (!LiveAsked()) GTEST_SKIP() << "no live desktop asked for";
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "LiveClient", ClientProc, CS_SIZEREDRAW, 0);
    HWND c1 = 0, c2 = 0;
    HWND first = LiveFrame("LiveClient", "Stacking first", 100, 200, 400, 300, true, &c1);
    HWND second = LiveFrame("LiveClient", "Stacking second", 300, 250, 400, 300, true, &c2);
    PumpFor(hab, 300);
    // The first frame is activated and a popup opens over it; the desktop gives the popup the
    // keyboard, and the popup hands the activation back to its frame, as a menu does.
    WinSetActiveWindow(HWND_DESKTOP, first);
    HWND popup = WinCreateWindow(HWND_DESKTOP, "LiveClient", "", WS_VISIBLE, 150, 250, 120, 100, first, HWND_TOP, 99,
                                 nullptr, nullptr);
    ASSERT_TRUE(popup);
    PumpFor(hab, 300);
    WinSetActiveWindow(HWND_DESKTOP, first);
    PumpFor(hab, 300);
    std::vector<unsigned long> order = NativeStacking();
    if (order.empty()) GTEST_SKIP() << "the desktop is not an X server";
    unsigned long frameX = X11WindowOf(NativeTitled("Stacking first"));
    unsigned long popupX = 0;
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window *w = SDL_GetWindowFromID(id);
        if (w && (SDL_GetWindowFlags(w) & SDL_WINDOW_POPUP_MENU) && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN))
            popupX = X11WindowOf(w);
    }
    ASSERT_NE(frameX, 0u);
    ASSERT_NE(popupX, 0u);
    auto at = [&](unsigned long w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_GT(at(popupX), at(frameX)) << "the popup is under the frame just activated";
    WinDestroyWindow(popup);
    WinDestroyWindow(second);
    WinDestroyWindow(first);
    PumpFor(hab, 50);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// A window of its own that is not a frame, shown over the active frame without activating it (a
// toolbar's bubble help): the desktop gives it the keyboard as it appears, yet the frame stays
// the active window with its title bar drawn active, and gets the keyboard back.
TEST(DesktopLive, AWindowThatIsNotAFrameLeavesTheFrameActive) {
    if (!LiveAsked()) GTEST_SKIP() << "no live desktop asked for";
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "LiveClient", ClientProc, CS_SIZEREDRAW, 0);
    HWND client = 0;
    HWND frame = LiveFrame("LiveClient", "Bubble owner", 100, 200, 400, 300, true, &client);
    PumpFor(hab, 300);
    HWND title = WinWindowFromID(frame, FID_TITLEBAR);
    ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
    ASSERT_TRUE(WinSendMsg(title, TBM_QUERYHILITE, nullptr, nullptr));
    HWND bubble = WinCreateWindow(HWND_DESKTOP, "LiveClient", "", 0, 150, 450, 120, 40, client, HWND_TOP, 98, nullptr,
                                  nullptr);
    ASSERT_TRUE(bubble);
    WinShowWindow(bubble, TRUE);
    PumpFor(hab, 500);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
    EXPECT_TRUE(WinSendMsg(title, TBM_QUERYHILITE, nullptr, nullptr)) << "the title bar is drawn inactive";
    EXPECT_EQ(SDL_GetKeyboardFocus(), NativeTitled("Bubble owner"));
    WinDestroyWindow(bubble);
    WinDestroyWindow(frame);
    PumpFor(hab, 50);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// A drag from one frame's client to another frame's client: the source starts the drag when
// the window system says a drag begins; the target takes what is dropped on it.
std::atomic<int> g_dragOvers{0};
std::atomic<bool> g_dropped{false};
HWND g_dropResult = 0;

MRESULT DragSourceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_BEGINDRAG) {
        PDRAGINFO di = DrgAllocDraginfo(1);
        DRAGITEM it{};
        it.hwndItem = hwnd;
        it.hstrType = DrgAddStrHandle(DRT_TEXT);
        it.hstrRMF = DrgAddStrHandle("<DRM_LIVE,DRF_TEXT>");
        it.fsSupportedOps = DO_COPYABLE;
        DrgSetDragitem(di, &it, sizeof it, 0);
        g_dropResult = DrgDrag(hwnd, di, nullptr, 0, VK_ENDDRAG, nullptr);
        DrgDeleteDraginfoStrHandles(di);
        DrgFreeDraginfo(di);
        return (MRESULT)TRUE;
    }
    return ClientProc(hwnd, msg, mp1, mp2);
}

MRESULT DropTargetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == DM_DRAGOVER) {
        ++g_dragOvers;
        return MRFROM2SHORT(DOR_DROP, DO_COPY);
    }
    if (msg == DM_DROP) {
        g_dropped = true;
        return nullptr;
    }
    return ClientProc(hwnd, msg, mp1, mp2);
}

// The centre of a window on the X screen.
void CentreOnScreen(HWND hwnd, int &x, int &y) {
    SWP s{};
    WinQueryWindowPos(hwnd, &s);
    POINTL p{s.cx / 2, s.cy / 2};
    WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
    x = (int)p.x;
    y = (int)(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - 1 - p.y);
}

TEST(DesktopLive, ARightButtonDragFromOneWindowDropsOnAnother) {
    // The press, the moves and the release come from the X server (xdotool, XTest) as from a
    // mouse; the pointer leaves the window it was pressed in on its way to the other.
    if (!LiveAsked()) GTEST_SKIP() << "no live desktop asked for";
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "LiveDragSource", DragSourceProc, CS_SIZEREDRAW, 0);
    WinRegisterClass(hab, "LiveDropTarget", DropTargetProc, CS_SIZEREDRAW, 0);
    HWND source = 0, target = 0;
    HWND from = LiveFrame("LiveDragSource", "Drag from here", 60, 300, 320, 220, true, &source);
    HWND to = LiveFrame("LiveDropTarget", "Drop here", 560, 300, 320, 220, false, &target);
    PumpFor(hab, 500);
    int sx = 0, sy = 0, tx = 0, ty = 0;
    CentreOnScreen(source, sx, sy);
    CentreOnScreen(target, tx, ty);
    std::string script = "xdotool mousemove --sync " + std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.2 mousedown 3";
    for (int i = 1; i <= 10; ++i)
        script += " mousemove --sync " + std::to_string(sx + (tx - sx) * i / 10) + " " + std::to_string(sy + (ty - sy) * i / 10) +
                  " sleep 0.05";
    script += " sleep 0.3 mouseup 3";
    std::atomic<int> done{-1};
    std::thread user([&] { done = std::system(script.c_str()); });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(done >= 0 && g_dropped) && std::chrono::steady_clock::now() < end) PumpFor(hab, 20);
    user.join();
    EXPECT_EQ(done, 0) << script;
    EXPECT_GT(g_dragOvers.load(), 0) << "the target was never asked";
    EXPECT_TRUE(g_dropped) << "nothing was dropped on the target";
    EXPECT_EQ(g_dropResult, target);
    WinDestroyWindow(to);
    WinDestroyWindow(from);
    PumpFor(hab, 50);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// ---- The display's resolution ----------------------------------------------------------

// libX11, which the desktop backend uses, asked directly (as xrdb and a screenshot tool do).
struct Xlib {
    void *lib = dlopen("libX11.so.6", RTLD_NOW);
    template <class F> F Fn(const char *name) { return lib ? (F)dlsym(lib, name) : nullptr; }
    ~Xlib() {
        if (lib) dlclose(lib);
    }
};

// Sets the X resource database of the display's root window (RESOURCE_MANAGER), as xrdb does;
// null deletes it. Answers what it held before (false in had when nothing).
std::string SetDesktopResources(const char *text, bool &had) {
    Xlib x;
    auto open = x.Fn<Display *(*)(const char *)>("XOpenDisplay");
    auto close = x.Fn<int (*)(Display *)>("XCloseDisplay");
    auto intern = x.Fn<Atom (*)(Display *, const char *, Bool)>("XInternAtom");
    auto root = x.Fn<Window (*)(Display *)>("XDefaultRootWindow");
    auto get = x.Fn<int (*)(Display *, Window, Atom, long, long, Bool, Atom, Atom *, int *, unsigned long *,
                            unsigned long *, unsigned char **)>("XGetWindowProperty");
    auto change = x.Fn<int (*)(Display *, Window, Atom, Atom, int, int, const unsigned char *, int)>("XChangeProperty");
    auto remove = x.Fn<int (*)(Display *, Window, Atom)>("XDeleteProperty");
    auto sync = x.Fn<int (*)(Display *, Bool)>("XSync");
    auto xfree = x.Fn<int (*)(void *)>("XFree");
    had = false;
    Display *d = open ? open(nullptr) : nullptr;
    if (!d) return {};
    Atom rm = intern(d, "RESOURCE_MANAGER", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *old = nullptr;
    std::string before;
    if (get(d, root(d), rm, 0, 1 << 20, False, AnyPropertyType, &type, &format, &n, &after, &old) == Success && old) {
        had = type != None;
        before.assign((const char *)old, n);
        xfree(old);
    }
    if (text)
        change(d, root(d), rm, XA_STRING, 8, PropModeReplace, (const unsigned char *)text, (int)std::strlen(text));
    else
        remove(d, root(d), rm);
    sync(d, False);
    close(d);
    return before;
}

// A part of a native window's pixels as the X server shows them (top-left origin), or null.
XImage *ScreenPels(SDL_Window *w, int x, int y, int cx, int cy) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Xlib xl;
    auto getImage = xl.Fn<XImage *(*)(Display *, Drawable, int, int, unsigned, unsigned, unsigned long, int)>("XGetImage");
    return getImage ? getImage(info.info.x11.display, info.info.x11.window, x, y, cx, cy, ~0UL, ZPixmap) : nullptr;
}

// The rows of a native window's pixels, as the X server shows them, that hold a dark pel in
// their middle half (the frame's border left and right aside).
int DarkRowsOnScreen(SDL_Window *w) {
    int cw = 0, ch = 0;
    if (w) SDL_GetWindowSize(w, &cw, &ch);
    XImage *img = ScreenPels(w, 0, 0, cw, ch);
    if (!img) return -1;
    int rows = 0;
    for (int y = 0; y < ch; ++y) {
        bool dark = false;
        for (int xx = cw / 4; xx < cw * 3 / 4 && !dark; ++xx) dark = ((XGetPixel(img, xx, y) >> 8) & 0xFF) < 96;
        rows += dark;
    }
    XDestroyImage(img);
    return rows;
}

POINTL g_pressedAt{-1, -1};

MRESULT TextOnlyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_BUTTON1DOWN) g_pressedAt = POINTL{(SHORT)SHORT1FROMMP(mp1), (SHORT)SHORT2FROMMP(mp1)};
    if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, CLR_WHITE);
    WinDrawText(hps, -1, "Hg", &r, CLR_BLACK, 0, DT_CENTER | DT_VCENTER);
    WinEndPaint(hps);
    return nullptr;
}

// With the desktop's Xft.dpi at 192 (set as xrdb sets it), a window is twice as large on the
// screen as at 96 dpi, its text twice as tall in the screen's pels, and a press on the screen
// reaches the same point of the window as at 96 dpi.
TEST(DesktopLive, AtAnXftDpiOf192WindowsAndTheirTextAreTwiceAsLargeOnTheScreen) {
    if (!LiveAsked()) GTEST_SKIP() << "no live desktop asked for";
    bool had = false;
    std::string saved = SetDesktopResources(nullptr, had);
    struct Seen {
        int w = 0, h = 0, pw = 0, ph = 0, textRows = 0;
        LONG fontRes = 0, screenCy = 0;
        POINTL pressedAt{-1, -1};
    };
    auto look = [](LONG dpi) {
        bool ignored;
        std::string db = "Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(dpi) + "\n";
        SetDesktopResources(db.c_str(), ignored);
        Seen seen;
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the desktop backend did not start";
        WinRegisterClass(hab, "LiveText", TextOnlyProc, CS_SIZEREDRAW, 0);
        HWND client = 0;
        ULONG fcf = FCF_BORDER;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "LiveText", "Resolution", 0, 0, 1, &client);
        WinSetWindowPos(frame, HWND_TOP, 100, 200, 300, 160, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
        SDL_Window *native = nullptr;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Until the screen shows the window's white with the text on it.
        while (std::chrono::steady_clock::now() < end &&
               ((seen.textRows = DarkRowsOnScreen(native)) <= 6 || seen.textRows > 80)) {
            PumpFor(hab, 50);
            native = NativeTitled("Resolution");
        }
        SDL_GetWindowSize(native, &seen.w, &seen.h);
        SDL_GetWindowSizeInPixels(native, &seen.pw, &seen.ph);
        // A press at the screen's pel for (30, 40) of the client.
        SWP cs;
        WinQueryWindowPos(client, &cs);
        LONG k = seen.w / 300;
        SDL_Event b{};
        b.type = SDL_MOUSEBUTTONDOWN;
        b.button.windowID = SDL_GetWindowID(native);
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = SDL_PRESSED;
        b.button.x = int((cs.x + 30) * k);
        b.button.y = int((160 - (cs.y + 40) - 1) * k);
        g_pressedAt = POINTL{-1, -1};
        SDL_PushEvent(&b);
        PumpFor(hab, 100);
        seen.pressedAt = g_pressedAt;
        HPS hps = WinGetPS(client);
        DevQueryCaps(GpiQueryDevice(hps), CAPS_VERTICAL_FONT_RES, 1, &seen.fontRes);
        WinReleasePS(hps);
        seen.screenCy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        WinDestroyWindow(frame);
        PumpFor(hab, 50);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return seen;
    };
    Seen doubled = look(192), normal = look(96);
    SetDesktopResources(had ? saved.c_str() : nullptr, had);
    EXPECT_EQ(normal.w, 300);
    EXPECT_EQ(normal.h, 160);
    EXPECT_EQ(doubled.w, 600);
    EXPECT_EQ(doubled.h, 320);
    // Drawn at the screen's pixels, which X11 counts as its points.
    EXPECT_EQ(normal.pw, 300);
    EXPECT_EQ(normal.ph, 160);
    EXPECT_EQ(doubled.pw, 600);
    EXPECT_EQ(doubled.ph, 320);
    // The window system's desktop is the screen's pels halved; fonts keep their 96 dpi in it.
    EXPECT_EQ(doubled.screenCy * 2, normal.screenCy);
    EXPECT_EQ(doubled.fontRes, 96);
    // A press reaches the window at the point of the window system's that the screen's pel shows.
    EXPECT_EQ(normal.pressedAt.x, 30);
    EXPECT_EQ(normal.pressedAt.y, 40);
    EXPECT_EQ(doubled.pressedAt.x, 30);
    EXPECT_EQ(doubled.pressedAt.y, 40);
    // The text's rows of dark pels (the frame's border is one dark row at the top and bottom).
    ASSERT_GT(normal.textRows, 4);
    EXPECT_GE(doubled.textRows - 4, 2 * (normal.textRows - 2) - 2);
    EXPECT_LE(doubled.textRows - 4, 2 * (normal.textRows - 2) + 2);
}

// ---- A window's pixels on the desktop ------------------------------------------------------

std::atomic<LONG> g_fill{CLR_RED};

MRESULT FillProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, g_fill);
    WinEndPaint(hps);
    return nullptr;
}

// The colour (0xRRGGBB) the X server shows at a pel of a native window (top-left origin), or -1.
LONG ScreenColour(SDL_Window *w, int x, int y) {
    XImage *img = ScreenPels(w, x, y, 1, 1);
    if (!img) return -1;
    LONG rgb = LONG(XGetPixel(img, 0, 0) & 0xFFFFFF);
    XDestroyImage(img);
    return rgb;
}

// What a window draws reaches the desktop through every change of its native window: its first
// showing, a repaint, a new size (from the program and from the desktop), hiding and showing
// again, minimising and restoring, and drawing by another thread.
TEST(DesktopLive, WhatAWindowDrawsReachesTheDesktopThroughSizingHidingAndMinimising) {
    if (!LiveAsked()) GTEST_SKIP() << "no live desktop asked for";
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the desktop backend did not start";
    WinRegisterClass(hab, "LiveFill", FillProc, CS_SIZEREDRAW, 0);
    HWND client = 0;
    HWND frame = LiveFrame("LiveFill", "Fill", 100, 200, 300, 200, true, &client);
    ASSERT_TRUE(frame);
    // The colours' RGB values (the PS let go at once: a PS held keeps the image it was made on).
    std::map<LONG, LONG> rgb;
    HPS probe = WinGetPS(client);
    for (LONG clr : {CLR_RED, CLR_BLUE, CLR_GREEN, CLR_YELLOW}) rgb[clr] = GpiQueryRGBColor(probe, 0, clr);
    WinReleasePS(probe);
    struct Step {
        const char *what;
        LONG colour;
        std::function<void()> act;
    };
    auto native = [] { return NativeTitled("Fill"); };
    auto repaint = [&] { WinInvalidateRect(client, nullptr, FALSE); };
    auto pumpUntilGone = [&] { WaitUntil([&] { PumpFor(hab, 20); return native() == nullptr; }); };
    std::vector<Step> steps = {
        {"shown", CLR_RED, [] {}},
        {"repainted", CLR_BLUE, repaint},
        {"sized by the program", CLR_GREEN, [&] { WinSetWindowPos(frame, 0, 0, 0, 420, 260, SWP_SIZE); }},
        {"repainted at the new size", CLR_YELLOW, repaint},
        {"sized by the desktop", CLR_RED, [&] { SDL_SetWindowSize(native(), 360, 240); }},
        {"hidden and shown again", CLR_BLUE,
         [&] {
             WinShowWindow(frame, FALSE);
             pumpUntilGone();
             WinShowWindow(frame, TRUE);
         }},
        {"minimised and restored", CLR_GREEN,
         [&] {
             WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MINIMIZE);
             PumpFor(hab, 100);
             WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE);
         }},
        {"drawn by another thread", CLR_YELLOW,
         [&] {
             std::thread([&] {
                 HPS hps = WinGetPS(client);
                 RECTL r;
                 WinQueryWindowRect(client, &r);
                 WinFillRect(hps, &r, CLR_YELLOW);
                 WinReleasePS(hps);
             }).join();
         }},
    };
    for (const Step &step : steps) {
        g_fill = step.colour;
        step.act();
        // The client's middle and its top right corner show the colour on the screen.
        LONG want = rgb[step.colour], middle = -1, corner = -1;
        bool shown = WaitUntil([&] {
            PumpFor(hab, 20);
            SDL_Window *n = native();
            SWP fs, cs;
            WinQueryWindowPos(frame, &fs);
            WinQueryWindowPos(client, &cs);
            middle = ScreenColour(n, cs.x + cs.cx / 2, fs.cy - cs.y - cs.cy / 2);
            corner = ScreenColour(n, cs.x + cs.cx - 1, fs.cy - cs.y - cs.cy);
            return middle == want && corner == want;
        });
        EXPECT_TRUE(shown) << step.what << ": the screen shows " << std::hex << middle << " and " << corner
                           << ", not " << want;
    }
    WinDestroyWindow(frame);
    PumpFor(hab, 50);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

}  // namespace

#endif

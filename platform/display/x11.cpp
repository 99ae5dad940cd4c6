// What the desktop backend asks of the X server itself. The server going away: Xlib's own answer
// is to end the process on the spot, from inside whatever call noticed it (nothing saved, and the
// exit handlers then wait forever on the dead connection); here the connection is only marked
// lost, and the backend stops talking to it and ends the session as a hang-up does (sdl.cpp).
// A request about a window that is already gone: Xlib's own answer is again to end the process.
// One such request is harmless and expected: another thread's wake-up of the desktop thread is
// sent (on SDL's request connection) to one of our windows, which the desktop thread may destroy
// before the server gets the wake-up; it is ignored, every other error is handled as before.
// Where the pointer is on the screen: SDL keeps a copy that only some input refreshes. The
// desktop's resources (Xft.dpi, the resolution it wants programs to draw at).
#if defined(QUILLET_HAVE_SDL2) && defined(QUILLET_HAVE_X11)

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xproto.h>

#include <atomic>

#include "x11.h"

namespace pmdisplay {

namespace {

std::atomic<bool> g_lost{false};
std::atomic<bool> g_watching{false};
Display *g_display = nullptr;  // desktop thread

int OnIOError(Display *) {
    g_lost = true;
    return 0;
}

void OnIOErrorExit(Display *, void *) { g_lost = true; }

XErrorHandler g_otherErrors = nullptr;  // the handler before ours (SDL's, then Xlib's)

int OnError(Display *d, XErrorEvent *e) {
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    return g_otherErrors ? g_otherErrors(d, e) : 0;
}

}  // namespace

void WatchDisplay(SDL_Window *win) {
    if (g_watching) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
    XSetIOErrorHandler(OnIOError);
    if (XErrorHandler before = XSetErrorHandler(OnError); before != OnError) g_otherErrors = before;
    XSetIOErrorExitHandler(info.info.x11.display, OnIOErrorExit, nullptr);
    g_display = info.info.x11.display;
    g_watching = true;
}

void ForgetDisplay() {
    g_display = nullptr;
    g_watching = false;
}

bool DisplayLost() { return g_lost; }

namespace {

// The pointer's place on the screen and the buttons' and keys' state (XQueryPointer's mask).
bool QueryPointer(int &x, int &y, unsigned &mask) {
    if (!g_display || g_lost) return false;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    return XQueryPointer(g_display, DefaultRootWindow(g_display), &root, &child, &x, &y, &wx, &wy, &mask);
}

}  // namespace

bool PointerOnDisplay(int &x, int &y) {
    unsigned mask = 0;
    return QueryPointer(x, y, mask);
}

bool ButtonsUpOnDisplay() {
    int x = 0, y = 0;
    unsigned mask = 0;
    return QueryPointer(x, y, mask) && !(mask & (Button1Mask | Button2Mask | Button3Mask));
}

bool DisplayResources(std::string &text) {
    // A connection of its own, for the moment it takes: the database is read when it opens.
    Display *d = XOpenDisplay(nullptr);
    if (!d) return false;
    const char *db = XResourceManagerString(d);
    bool found = db != nullptr;
    if (found) text = db;
    XCloseDisplay(d);
    return found;
}

}  // namespace pmdisplay

#elif defined(QUILLET_HAVE_SDL2)

#include "x11.h"

namespace pmdisplay {
void WatchDisplay(SDL_Window *) {}
void ForgetDisplay() {}
bool DisplayLost() { return false; }
bool PointerOnDisplay(int &, int &) { return false; }
bool ButtonsUpOnDisplay() { return false; }
bool DisplayResources(std::string &) { return false; }
}  // namespace pmdisplay

#endif

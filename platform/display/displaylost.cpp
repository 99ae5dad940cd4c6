// The X server going away under the desktop backend. Xlib's own answer is to end the process on
// the spot, from inside whatever call noticed it: nothing saved, and the exit handlers then wait
// forever on the dead connection. Here the connection is only marked lost; the backend stops
// talking to it and ends the session as a hang-up does (see sdl.cpp).
#if defined(QUILLET_HAVE_SDL2) && defined(QUILLET_HAVE_X11)

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>

#include "displaylost.h"

namespace pmdisplay {

namespace {

std::atomic<bool> g_lost{false};
std::atomic<bool> g_watching{false};

int OnIOError(Display *) {
    g_lost = true;
    return 0;
}

void OnIOErrorExit(Display *, void *) { g_lost = true; }

}  // namespace

void WatchDisplay(SDL_Window *win) {
    if (g_watching) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
    XSetIOErrorHandler(OnIOError);
    XSetIOErrorExitHandler(info.info.x11.display, OnIOErrorExit, nullptr);
    g_watching = true;
}

bool DisplayLost() { return g_lost; }

}  // namespace pmdisplay

#elif defined(QUILLET_HAVE_SDL2)

#include "displaylost.h"

namespace pmdisplay {
void WatchDisplay(SDL_Window *) {}
bool DisplayLost() { return false; }
}  // namespace pmdisplay

#endif

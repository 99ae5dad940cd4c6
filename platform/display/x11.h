// What the desktop backend asks of the X server itself: whether the connection has gone (the
// server ended or was killed), and where the pointer is on the screen.
#ifndef PLATFORM_DISPLAY_X11_H
#define PLATFORM_DISPLAY_X11_H

#include <SDL.h>

#include <string>

namespace pmdisplay {

// Watches the display connection of a native window (once; later calls do nothing).
void WatchDisplay(SDL_Window *win);
// The desktop closes its display connection: nothing more is asked of it.
void ForgetDisplay();
// True once the connection was found broken; nothing more may be asked of it.
bool DisplayLost();
// The pointer's place on the screen (top-left origin), asked of the server now; false when that
// cannot be asked (no X server, or not yet a window to watch).
bool PointerOnDisplay(int &x, int &y);
// True when the server says no button (left, middle, right) is down now; false when none has
// been let go of or that cannot be asked.
bool ButtonsUpOnDisplay();
// The X resource database's text as the desktop set it (the root window's RESOURCE_MANAGER, where
// "Xft.dpi" says the display's resolution); false when there is none or no X server.
bool DisplayResources(std::string &text);

}  // namespace pmdisplay

#endif

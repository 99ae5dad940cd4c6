// Whether the desktop's display connection has gone (the X server ended or was killed).
#ifndef PLATFORM_DISPLAY_DISPLAYLOST_H
#define PLATFORM_DISPLAY_DISPLAYLOST_H

#include <SDL.h>

namespace pmdisplay {

// Watches the display connection of a native window (once; later calls do nothing).
void WatchDisplay(SDL_Window *win);
// True once the connection was found broken; nothing more may be asked of it.
bool DisplayLost();

}  // namespace pmdisplay

#endif

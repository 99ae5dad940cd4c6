/* What the group window calls in its neighbour the control panel: its focus and the shutdown
 * thread's window-closed event. */
#ifndef QUILLET_ARTWND_WNDPEERS_H
#define QUILLET_ARTWND_WNDPEERS_H

#include <pm/os2def.h>

extern "C" {

/* Control panel: gives the focus to its current view; 0 when there is no control panel. */
ULONG FocusControlPanelView(void);
/* Control panel: posts the shutdown thread's window-closed event when the thread waits; 0 when
 * there is none. */
ULONG PostGroupWindowClosed(void);
/* Control panel: 1 once the desktop session's end is closing the program; nothing may ask then. */
ULONG SessionEnding(void);
/* Control panel: 1 once the exit has been confirmed and the shutdown runs; the windows close
 * without asking again. */
ULONG ShutdownStarted(void);
/* Control panel: the program-wide command handler (exit, help, settings, views, online and
 * offline, connections) for the commands a group window does not handle itself; 0 when it did
 * nothing. */
MRESULT HandleMenuCommand(HWND hwnd, ULONG command);

}

#endif

/* What the control panel's window and views call in the control panel's other sources (the
 * commands, drag and drop, the shutdown and first run, the activity icons); the trees and the
 * group data worker are in subs.h. Until those are built, cpa_needs_pending.cpp stands in with
 * weak definitions that log once and fail; the callers act on the failure. */
#ifndef QUILLET_CPA_NEEDS_H
#define QUILLET_CPA_NEEDS_H

#include <pm/kernel.h>
#include <pm/win.h>

#include "ctrlpan/subs.h"

#ifdef __cplusplus
extern "C" {
#endif


/* The control panel's commands (WM_COMMAND and WM_TOOLBARCOMMAND): 1 when handled, including
 * the step after every command; 0 when the commands are not there. */
ULONG ControlPanelCommand(HWND client, USHORT id);
/* Drag and drop among the control panel's trees (CTN_BEGINDRAG, CTN_DRAGOVER, CTN_DROP). */
MRESULT ControlPanelDragMsg(HWND client, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The exit confirmation on WM_CLOSE: 1 when it took the request (whatever the user answered),
 * 0 when the shutdown sequence is not there. */
ULONG ConfirmExit(HWND client);
/* The first-run Welcome dialog: runs it and stores what it collected (and asks for the list of
 * all groups when the user wanted it); 1 when it ran, 0 when it is not there. */
ULONG RunWelcomeDialog(HWND client);
/* The text panel class "Fake Fieldbar Class" (registered with the control panel's classes). */
MRESULT FakeFieldbarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* The group activity pictures of the task-state cache, run under the cache's mutex by the
 * 500 ms timer. */
void UpdateGroupTaskIcons(void);

#ifdef __cplusplus
}
#endif

#endif

/* The program's three toolbars: creation from TOOLBAR.INI or from the default menu resources,
 * storing them again, and reloading the group windows' global toolbar. */
#ifndef QUILLET_TBPROGRAM_H
#define QUILLET_TBPROGRAM_H

#include <pm/win.h>

#include "tbactions.h"

#define TOOLBAR_INI "TOOLBAR.INI"
#define TOOLBAR_INI_APP "QUILLET_100"
/* The style of a toolbar made from its default menu. */
#define TOOLBAR_DEFAULT_STYLE 0xA2000018u

namespace tbar {

HWND CreateControlPanelToolbar(HWND frame, HWND owner, HWND menuBar, BOOL attach);
/* groupKeyText: the group's key as text (its id byte, then the group name). */
HWND CreateGroupWindowToolbar(HWND frame, HWND owner, HWND menuBar, const char *groupKeyText, BOOL attach);
HWND CreatePostWindowToolbar(HWND frame, HWND owner, HWND menuBar, BOOL attach);

/* Stores a toolbar's buttons and style. FALSE (and nothing written, an error logged) when its
 * buttons cannot be written out or TOOLBAR.INI cannot be opened or written. Exported under its
 * own name (C linkage) for programs that drive the library. */
extern "C" BOOL SaveToolbarSettings(HWND toolbar, const char *recordKey, const char *templateKey);
/* Saves a group window's toolbar under the keys the single-window setting picks. */
BOOL SaveGroupWindowToolbar(HWND toolbar, const char *groupKeyText);
/* Replaces a group window toolbar's buttons with the stored global toolbar's. */
void ReloadGlobalToolbar(HWND toolbar);

}  // namespace tbar

#endif

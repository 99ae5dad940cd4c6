/* Window layouts kept in QUILLET.INI beside the settings records: placements of frames with a
 * sane fallback, and the group window's splitter and placement defaults. */
#ifndef QUILLET_LAYOUTS_H
#define QUILLET_LAYOUTS_H

#include <pm/win.h>

#include "profile/settings.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INI_KEY_SPLITTER "QUILLET_GLOBALSPLITTER"
#define INI_KEY_FIELDS "GLOBAL_FIELDSETTINGS"
#define INI_KEY_GROUPWINDOW "GLOBAL_WINDOWSETTINGS"

/* Modes of the default size: 0 and 2 half the screen wide and three quarters high (the control
 * panel), 1 three fifths of each (group windows). */
#define PLACEMENT_MODE_PANEL 0
#define PLACEMENT_MODE_GROUP 1
BOOL RestoreWindowPlacement(HWND frame, const StoredPlacement *placement, ULONG mode, ULONG show);
/* The position and size RestoreWindowPlacement gives: the stored placement when it is usable
 * (TRUE), else the mode's default size centred on the screen (FALSE). */
BOOL ChooseWindowPlacement(const StoredPlacement *placement, ULONG mode, StoredPlacement *chosen);
StoredPlacement *SaveWindowPlacement(HWND frame, StoredPlacement *placement);

ULONG QuerySplitterSettings(ULONG *first, ULONG *second);
BOOL WriteSplitterSettings(ULONG first, ULONG second);
BOOL RestoreGroupWindowPos(HWND frame);
/* The group window's header-tree column layout ("GLOBAL_FIELDSETTINGS"). */
BOOL RestoreFieldSettings(HWND tree);
BOOL SaveFieldSettings(HWND tree);
/* Posts WM_CLOSE to the frame of every open group window. */
void CloseAllGroupWindows(void);
BOOL SaveGroupWindowPos(HWND frame);

#ifdef __cplusplus
}
#endif

#endif

/* The page procedures of the program notebook, in the order of its page table, and the shared
 * state of the server section. */
#ifndef QUILLET_NB_PAGES_H
#define QUILLET_NB_PAGES_H

#include <pm/win.h>

#include "profile/settings.h"

extern "C" {
MRESULT ServersPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT ConnectionsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT MailPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT QueuePageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupListsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT HelpersPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT ExternalEditorPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT SpellCheckerPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupDefaultsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupOptionsDefaultsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT UserDefaultsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT PostingDefaultsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT PurgingDefaultsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT MiscDefaultsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT SortingDefaultsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT CodepageDefaultsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT OtherDefaultsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT DirectoriesPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT ControlPanelColorsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT HeaderColorsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EditorColorsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT FontsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT ConfirmationsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT TabsPageProc(HWND, ULONG, MPARAM, MPARAM);

/* Pushes the colours and fonts of GlobalSettings to the open windows. */
void ApplySettingsToWindows(void);
}

/* The server section's working copy of the server table (taken when the Servers page is made). */
extern ServerRecord ServerWorkingCopy[MAX_SERVERS];
/* The Connections page's window, through which the Servers page keeps its list in step. */
extern HWND ConnectionsPageWindow;

#endif

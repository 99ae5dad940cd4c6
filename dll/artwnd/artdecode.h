/* The group window's decode, filter-by and group settings commands and their dialogs. */
#ifndef QUILLET_ARTWND_ARTDECODE_H
#define QUILLET_ARTWND_ARTDECODE_H

#include <pm/os2def.h>
#include <pm/win.h>

struct _TreeItem;

extern "C" {

/* Manual Decode (18020): one chosen article is decoded at once, several are ordered by the user
 * in the modeless "Manual Decode" dialog first. */
void ManualDecodeCommand(HWND hwndClient);
/* Loads the "Manual Decode" dialog over the rows' articles (ascending by number); the dialog,
 * or 0 when it could not be made. */
HWND OpenManualDecodeDialog(HWND hwndClient, struct _TreeItem *const *rows, ULONG count);
MRESULT ManualDecodeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Execute now (18096): one more miscellaneous connection to the group's server that works the
 * queued tasks holding the articles first (a plain one when none is queued). 1 when the
 * connection was started. */
ULONG ExecuteArticleTasksNow(const char *key, const ULONG *numbers, ULONG count);
void ExecuteNowCommand(HWND hwndClient);
/* Shows a folder in the desktop's file manager; 1 when the opener was started. */
ULONG _decopen(const char *path);
/* Open decode folder (18501): the group's decode folder, made when missing. */
ULONG OpenDecodeFolder(HWND hwndClient);

/* Filter by (18049 to 18054): a filter from the chosen articles' composers or threads, added to
 * the group's (odd ids) or the global filters; the number of filters added. */
ULONG FilterArticle(HWND hwndClient, ULONG command, const char *param);
/* The "Filter Type" dialog; creation data: pointer to {char *text, char *target} (256 characters
 * each). Result: the actions chosen, 0 for none, (ULONG)-1 after Cancel. */
MRESULT FilterTypeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Group settings (18043): the group notebook over the window's settings; 1 after OK. */
ULONG OpenGroupWindowSettings(HWND hwndClient);

}

#endif

/* The group settings notebook: eleven pages over one group window's settings (its GroupInfo
 * copy, filters and headings), opened by the group window. */
#ifndef QUILLET_GNOTEBOOK_H
#define QUILLET_GNOTEBOOK_H

#include <pm/os2def.h>
#include <pm/win.h>

#include "notebook/grouptarget.h"
#include "notebook/notebook.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GROUP_PAGES 11
extern SettingsPageRow GroupPageTable[GROUP_PAGES];

MRESULT GroupSettingsNotebookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Runs the group notebook modally over the group window: 1 after OK, 0 after Cancel. The target
 * stays valid while it runs. */
ULONG OpenGroupSettingsNotebook(HWND owner, GroupNotebookTarget *target);
/* The apply step: stores every page, then starts the article job the changes need. The job's
 * flags (0 when none could be started). */
ULONG ApplyGroupSettings(GroupNotebookTarget *target);

MRESULT GroupOptionsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupSettingsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupUserPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupPostingPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupPurgingPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupMiscPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupSortingPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupFiltersPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupHeadingsPageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupCodepagePageProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT GroupOtherPageProc(HWND, ULONG, MPARAM, MPARAM);

#ifdef __cplusplus
}
#endif

#endif

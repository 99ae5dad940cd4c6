/* The twin pages: each group default page of the program notebook and its group page are one
 * description, filled from GlobalSettings or from the group window's GroupInfo copy. */
#ifndef QUILLET_TWINPAGES_H
#define QUILLET_TWINPAGES_H

#include <pm/win.h>

#include "notebook/grouptarget.h"
#include "notebook/pagekit.h"

enum TwinKind { TWIN_SETTINGS, TWIN_OPTIONS, TWIN_USER, TWIN_POSTING, TWIN_PURGING, TWIN_MISC, TWIN_SORTING,
                TWIN_CODEPAGE, TWIN_OTHER };

/* The page procedure body of a twin page; target is null for the program page. */
MRESULT TwinPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, TwinKind kind, int group);

#endif

/* What the settings notebooks call in windows that other parts of the program own: the group
 * windows (quote menus, composer heading, their trees
 * and viewers). Until those exist, nbhooks_pending.cpp stands
 * in for them with weak definitions that log and fail; the notebooks act on the failure. */
#ifndef QUILLET_NBHOOKS_H
#define QUILLET_NBHOOKS_H

#include <pm/os2def.h>

/* The control panel's servers pane, tab strip and view (QueryServersPane, BuildServersTree, ...). */
#include "ctrlpan/ctrlpan.h"

extern "C" {

/* Group windows: the quote submenus' defaults of every open window (1 when done). */
ULONG SetAllQuoteSubmenuDefaults(void);
ULONG SetQuoteSubmenuDefaults(HWND client);
ULONG SetArticleComposerHeading(HWND client, HWND tree);

/* The parts of one open group window that take colours and fonts. */
typedef struct _GroupWindowParts {
    HWND client;
    HWND tree;
    HWND viewer;
} GroupWindowParts;
/* The open group windows (at most max); their count, 0 when there are none or no table. */
ULONG QueryGroupWindowParts(GroupWindowParts *parts, ULONG max);


}

#endif

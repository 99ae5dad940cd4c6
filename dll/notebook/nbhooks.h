/* What the settings notebooks call in windows that other parts of the program own: the control
 * panel (servers pane, tab strip) and the group windows (quote menus, composer heading, their trees
 * and viewers). */
#ifndef QUILLET_NBHOOKS_H
#define QUILLET_NBHOOKS_H

#include <pm/os2def.h>

/* The control panel's servers pane, tab strip and view (QueryServersPane, BuildServersTree, ...). */
#include "ctrlpan/ctrlpan.h"

extern "C" {

/* Group windows (built in artwnd): the quote submenus' defaults of every open window or of one,
 * and the Composer column's heading of a window's tree. */
void SetAllQuoteSubmenuDefaults(void);
void SetQuoteSubmenuDefaults(HWND client);
/* Every open group window shows its article again (after a change of the code page settings). */
void ReshowAllArticles(void);
void SetArticleComposerHeading(HWND client, HWND tree);

/* The parts of one open group window that take colours and fonts. */
typedef struct _GroupWindowParts {
    HWND client;
    HWND tree;
    HWND viewer;
} GroupWindowParts;
/* The open group windows (at most max), in slot order; their count, 0 when none is open. */
ULONG QueryGroupWindowParts(GroupWindowParts *parts, ULONG max);


}

#endif

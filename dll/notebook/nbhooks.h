/* What the settings notebooks call in windows that other parts of the program own: the control
 * panel (servers pane, tab strip) and the group windows (quote menus, composer heading, their trees
 * and viewers). The group window's part is built in artwnd; until the control panel's part exists,
 * nbhooks_pending.cpp stands in for it with weak definitions that log and fail; the notebooks act
 * on the failure. */
#ifndef QUILLET_NBHOOKS_H
#define QUILLET_NBHOOKS_H

#include <pm/os2def.h>

extern "C" {

/* Group windows (built in artwnd): the quote submenus' defaults of every open window or of one,
 * and the Composer column's heading of a window's tree. */
void SetAllQuoteSubmenuDefaults(void);
void SetQuoteSubmenuDefaults(HWND client);
void SetArticleComposerHeading(HWND client, HWND tree);

/* The parts of one open group window that take colours and fonts. */
typedef struct _GroupWindowParts {
    HWND client;
    HWND tree;
    HWND viewer;
} GroupWindowParts;
/* The open group windows (at most max), in slot order; their count, 0 when none is open. */
ULONG QueryGroupWindowParts(GroupWindowParts *parts, ULONG max);

/* Control panel. */
/* The servers pane's mode (0 and 2 list servers), -1 when there is no pane. */
LONG QueryServersPaneMode(void);
HWND QueryServersPane(void);
ULONG BuildServersTree(LONG mode, ULONG force);
/* The tab strip, 0 when there is none; the tab command of the view shown. */
HWND QueryControlPanelTabs(void);
ULONG QueryControlPanelView(void);

}

#endif

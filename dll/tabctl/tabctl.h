/* The tab strip ("Custom Tab Class"): one row of trapezoid tabs with scroll arrows, drawn in
 * "8.Helv"; it tells its owner which tab the user picked. */
#ifndef QUILLET_TABCTL_H
#define QUILLET_TABCTL_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAB_CLASS "Custom Tab Class"

#define TABM_ADDTAB (WM_USER + 600)
#define TABN_SELECT (WM_USER + 601)
#define TABM_QUERYSELECTION (WM_USER + 602)
#define TABM_SELECT (WM_USER + 603)
#define TABM_SETTITLE (WM_USER + 604)
#define TABM_DELETEALL (WM_USER + 605)
#define TABN_CONTEXTMENU (WM_USER + 606)

#define TAB_MAX_TABS 20
#define TAB_TITLE_SIZE 60
#define TAB_ARROW_LEFT 0x1
#define TAB_ARROW_RIGHT 0x2
#define TAB_ARROWS_NONE 4

typedef struct _TabInfo {
    CHAR titles[TAB_MAX_TABS][TAB_TITLE_SIZE];
    LONG widths[TAB_MAX_TABS]; /* title width + 12 */
    LONG ids[TAB_MAX_TABS];
    LONG count;
    LONG selected;
    LONG arrows;
    LONG firstX;
    LONG firstVisible;
    LONG dragX; /* where a drag rests over a tab, -1 none: the tab turns to its page after a moment */
} TabInfo;

/* The timer that turns to the tab a drag rests over, and how long it rests first. */
#define TAB_DRAG_TIMER 0x7ff0
#define TAB_DRAG_REST_MS 500

/* Exported: registers the class. */
ULONG InitTabControl(HAB hab);
MRESULT TabWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#ifdef __cplusplus
}
#endif

#endif

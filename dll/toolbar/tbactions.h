/* The program's toolbars: their action tables, the notification handlers of the three windows
 * that own them, the bubble parameter of a button, and the command hand-over through
 * WM_TOOLBARCOMMAND. */
#ifndef QUILLET_TBACTIONS_H
#define QUILLET_TBACTIONS_H

#include <string>
#include <vector>

#include <pm/win.h>

#include "tbmenus/tbmenus.h"

/* Sent to a window once per action of a chosen button: mp1 the command id, mp2 the button's
 * parameters text for group windows (valid while the message is handled) and 0 otherwise. */
#define WM_TOOLBARCOMMAND (WM_USER + 21)

/* The toolbars' window ids, which are also the ids of their default menu resources. */
#define ID_CONTROLPANEL_TOOLBAR 12000
#define ID_GROUP_TOOLBAR 13000
#define ID_POST_TOOLBAR 20000

namespace tbar {

struct ToolbarActionRow {
    ULONG command;  /* the low 16 bits; a row whose low 16 bits are 0 ends the table */
    ULONG toggle;
    ULONG attribute;
    const char *action;
    const char *description;
};

extern const ToolbarActionRow kControlPanelActions[];
extern const ToolbarActionRow kGroupActions[];
extern const ToolbarActionRow kPostActions[];

/* Index of the first row whose action equals the text ignoring case, or -1 (also for none). */
int FindAction(const ToolbarActionRow *table, const char *action);
int FindControlPanelAction(const char *action);
int FindGroupAction(const char *action);
int FindPostAction(const char *action);

/* Removes leading and trailing blanks (the space character only) in place. */
void TrimBlanks(char *text);
/* The pieces of an action text: split at ";", empty pieces dropped, each trimmed. */
std::vector<std::string> SplitActions(const char *action);
/* True when the parameters hold a bubble text (B='...' or BUBBLE='...'), copied to out. */
bool ParseBubbleParameter(const char *parameters, std::string &out);
/* The bubble text of a group window's button, or false when it has none. */
bool GroupBubbleText(const TBMItem &item, std::string &out);

/* The window's answer to its toolbar's WM_CONTROL notification. The control panel's is exported
 * under its own name (C linkage). */
extern "C" MRESULT ProcessTbMenuControlMsg(HWND hwnd, MPARAM mp1, MPARAM mp2);
MRESULT ProcessGroupToolbarMsg(HWND hwnd, MPARAM mp1, MPARAM mp2);
MRESULT ProcessPostToolbarMsg(HWND hwnd, MPARAM mp1, MPARAM mp2);

}  // namespace tbar

#endif

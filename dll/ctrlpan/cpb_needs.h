/* What the subscription, tree and group data code calls in the rest of the control panel (the
 * window, its views and its dialogs). Until those land, cpb_needs_pending.cpp stands in for them
 * with weak definitions that log once and fail. */
#ifndef QUILLET_CTRLPAN_CPB_NEEDS_H
#define QUILLET_CTRLPAN_CPB_NEEDS_H

#include <pm/win.h>

#include "ctrlpan/ctrlpan.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Root and every book, indented by depth, item handles the book ids. */
void FillBookComboBox(HWND combo);
/* The task-state icons of the cached groups, with the cache's mutex held. */
void UpdateGroupTaskIcons(void);

#ifdef __cplusplus
}
#endif

#endif

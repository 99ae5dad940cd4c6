/* What the tree control calls in its neighbour, the group window: SelectArticleNode, to which
 * the Left and Right keys hand the row they chose. */
#ifndef QUILLET_TREEHOOKS_H
#define QUILLET_TREEHOOKS_H

#include <pm/os2def.h>

#include "treeview/treeview.h"

extern "C" {

/* Expands the row's collapsed parents, makes it the only selected row and the cursor, shows it
 * and repaints. Non-zero when done; 0 when nothing was done (the caller falls back). */
ULONG SelectArticleNode(HWND hwndTree, TreeItem *item);

}

#endif

/* What the group notebook edits: the group window's copy of its GroupInfo, its key and windows,
 * and the three change flags that decide the apply step's article job. The group window fills
 * it and keeps it alive while the notebook runs. */
#ifndef QUILLET_GROUPTARGET_H
#define QUILLET_GROUPTARGET_H

#include <pm/os2def.h>

#include "dblock/groupinfo.h"

typedef struct _GroupNotebookTarget {
    HWND client;
    HWND frame;
    HWND tree;
    CHAR key[256];
    GroupInfo *info;
    ULONG *optionsChanged;
    ULONG *sortingChanged;
    ULONG *filtersChanged;
} GroupNotebookTarget;

#endif

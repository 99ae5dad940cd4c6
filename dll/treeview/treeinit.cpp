// Start and end of the tree control: the invisible object window through whose presentation
// space the program's bitmaps are loaded, the tree's class, and the program-wide bitmaps and
// drag pointers from the library's resources (res/tree.rc).
#include <pm/dlg.h>

#include <initializer_list>

#include "fieldbar/fieldbar.h"
#include "treeview/treeint.h"

HWND TreeObjectWindow = NULLHANDLE;
HBITMAP TreeBitmapCollapsed = NULLHANDLE;
HBITMAP TreeBitmapExpanded = NULLHANDLE;
HBITMAP TreeBitmapSortUp = NULLHANDLE;
HBITMAP TreeBitmapSortDown = NULLHANDLE;
HPOINTER TreeDragPointers[IDP_TREE_DRAG_COUNT] = {};

// A missing resource leaves the handle 0: nothing is drawn for it.
static HBITMAP LoadTreeBitmap(HPS hps, ULONG id, LONG size) { return GpiLoadBitmap(hps, NULLHANDLE, id, size, size); }

extern "C" ULONG InitializeTreeView(HAB hab) {
    TreeObjectWindow = WinCreateWindow(HWND_OBJECT, WC_STATIC, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0, nullptr,
                                       nullptr);
    WinRegisterClass(hab, TREE_CLASS, TreeWndProc, 0, 4);
    HPS hps = WinGetPS(TreeObjectWindow);
    TreeBitmapCollapsed = LoadTreeBitmap(hps, IDB_TREE_COLLAPSED, 12);
    TreeBitmapExpanded = LoadTreeBitmap(hps, IDB_TREE_EXPANDED, 12);
    TreeBitmapSortUp = LoadTreeBitmap(hps, IDB_SORT_UP, 10);
    TreeBitmapSortDown = LoadTreeBitmap(hps, IDB_SORT_DOWN, 10);
    for (int i = 0; i < IDP_TREE_DRAG_COUNT; ++i)
        TreeDragPointers[i] = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDP_TREE_DRAG_FIRST + i);
    if (hps) WinReleasePS(hps);
    return 1;
}

extern "C" void DeInitTreeView(void) {
    for (HBITMAP *hbm : {&TreeBitmapCollapsed, &TreeBitmapExpanded, &TreeBitmapSortUp, &TreeBitmapSortDown}) {
        if (*hbm) GpiDeleteBitmap(*hbm);
        *hbm = NULLHANDLE;
    }
    if (FieldBarSizePointer) WinDestroyPointer(FieldBarSizePointer);
    FieldBarSizePointer = NULLHANDLE;
    for (HPOINTER &p : TreeDragPointers) {
        if (p) WinDestroyPointer(p);
        p = NULLHANDLE;
    }
    if (TreeObjectWindow) WinDestroyWindow(TreeObjectWindow);
    TreeObjectWindow = NULLHANDLE;
}

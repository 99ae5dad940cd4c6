/* The multi-column tree control "Custom Tree Class": the records its owners fill and read
 * directly (TreeItem, TreeInfo, TreeCreateData, the drag records), its messages and
 * notifications, and the functions owners call to build, change, select and scroll a tree. */
#ifndef QUILLET_TREEVIEW_H
#define QUILLET_TREEVIEW_H

#include <pm/gpi.h>
#include <pm/win.h>

#include "dynalloc/dynalloc.h"
#include "resid.h"
#include "treeview/treecolumns.h"
#include "treeview/treerowdata.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TREE_CLASS "Custom Tree Class"
#define FIELDBAR_CLASS "Field Bar Class"

/* Window style: a drag takes only the row under the pointer. */
#define CTS_SINGLEDRAG 0x0001UL

/* ---- Messages to a tree --------------------------------------------------------------- */
#define CTM_SETCOLUMNS (WM_USER + 3)
#define CTM_CLEAR (WM_USER + 4)
#define CTM_QUERYSELECTION (WM_USER + 5)
#define CTM_SETTREELINES (WM_USER + 6)
#define CTM_ENABLEDISPLAY (WM_USER + 11)
#define CTM_SETFLAT (WM_USER + 12)
#define CTM_SETKEEPEMPHASIS (WM_USER + 14)
#define CTM_SETBACKCOLOR (WM_USER + 16)
#define CTM_SETLINECOLOR (WM_USER + 18)

/* ---- Notifications to the tree's owner ------------------------------------------------- */
#define CTN_OPEN (WM_USER + 7)
#define CTN_CONTEXTMENU (WM_USER + 8)
#define CTN_DELETING (WM_USER + 9)
#define CTN_SELECT (WM_USER + 10)
#define CTN_FOCUS (WM_USER + 15)
#define CTN_BEGINDRAG (WM_USER + 20)
#define CTN_DRAGOVER (WM_USER + 121)
#define CTN_DROP (WM_USER + 122)
#define CTN_RENDERFILE (WM_USER + 2100)

/* ---- Item flags ------------------------------------------------------------------------ */
#define TIF_PARENT 0x0001
#define TIF_EXPANDED 0x0002
#define TIF_SELECTED 0x0004
#define TIF_CURSOR 0x0008
#define TIF_NOSELECT 0x0010
#define TIF_UNDERLINE 0x0020
#define TIF_VALID 0x0040
#define TIF_DROPLEFT 0x0080
#define TIF_DROPRIGHT 0x0100
#define TIF_DROPTOP 0x0200
#define TIF_DROPBOTTOM 0x0400
#define TIF_DROPBOX 0x0780

/* TreeInfo options. */
#define TIO_TREELINES 0x0001
#define TIO_FLAT 0x0002
#define TIO_KEEPEMPHASIS 0x0004

/* Storage modes of TreeCreateData. */
#define TREE_POOLED 0
#define TREE_HEAP 1

#define TREE_PARENT_STACK 512
#define TREE_LINE_LEVELS 40
#define TREE_MAX_LEVEL 255
#define TREE_COLOUR_PAIRS 16
#define TREE_CHAR_WIDTHS 255
#define TREE_SCROLL_UNIT_ROWS 32000
#define TREE_FIELDBAR_HEIGHT 20
#define TREE_DEFAULT_DATA_SIZE 1024

/* Resources the tree and the field bar use (module "quillet", ids in resid.h): the expand boxes
 * IDB_TREE_COLLAPSED and IDB_TREE_EXPANDED, the sort marks IDB_SORT_UP and IDB_SORT_DOWN, the
 * seven drag pointers IDP_DRAG_BOOK (the first) to IDP_DRAG_TASK and IDP_COLUMN_SIZE. */
#define IDP_TREE_DRAG_FIRST IDP_DRAG_BOOK
#define IDP_TREE_DRAG_COUNT 7

/* An owner's value given to AddTreeItem: an article number, a task, or the address of the
 * owner's own record, so it is pointer-sized. */
typedef intptr_t TREEVALUE;

/* One row, end marker or tail item. Owners read it and change its flags and values. */
typedef struct _TreeItem {
    UCHAR state; /* 1 row, 0 end marker or tail item */
    UCHAR level;
    USHORT flags; /* TIF_* */
    ULONG lineBits; /* bit j: the line of the ancestor on level j+1 continues through this row */
    TREEVALUE user1;
    TREEVALUE user2;
    struct _TreeItem *next;
    struct _TreeItem *prev;
    struct _TreeItem *firstChild;
    struct _TreeItem *lastChild; /* the child range's end marker */
    PBYTE data;
} TreeItem;

/* mp1 of CTM_SETCOLUMNS. */
typedef struct _TreeColumnSet {
    TreeColumn *columns;
    ULONG count; /* at most TREE_MAX_COLUMNS */
} TreeColumnSet;

typedef struct _TreeColourPair {
    LONG index; /* logical colour index named by TCF_COLOURED columns (17 and up) */
    ULONG rgb;
} TreeColourPair;

/* Control data of WinCreateWindow. */
typedef struct _TreeCreateData {
    LONG storage;  /* TREE_POOLED (0) or any other value for heap storage */
    LONG capacity; /* selection capacity to start with; the selection grows beyond it */
    ULONG reserved;
    TreeColourPair colours[TREE_COLOUR_PAIRS];
    LONG colourCount;
} TreeCreateData;

/* ---- Drag records ------------------------------------------------------------------------ */

/* mp1 of CTN_BEGINDRAG: the rows a drag would take. */
typedef struct _TreeItemList {
    TreeItem **items;
    ULONG count;
} TreeItemList;

/* One dragged row, built by the owner. */
typedef struct _TreeDragEntry {
    ULONG_PTR value1; /* the owner's; the control never reads them */
    ULONG_PTR value2;
    HPOINTER image;
    TreeItem *item;
    CHAR kind[80];      /* "Group", "Book", "Article", ...; a renderable row's source name */
    CHAR fileName[256]; /* the file name offered to a file target */
    ULONG renderable;   /* nonzero: the row can be rendered as a text file */
} TreeDragEntry;

/* Argument of DragTreeItems. */
typedef struct _TreeDragList {
    TreeDragEntry *entries;
    ULONG count;
} TreeDragList;

/* mp2 of CTN_DRAGOVER. */
typedef struct _TreeDragOverInfo {
    TreeDragEntry **entries;
    TreeItem *parent;
    TreeItem *onto; /* the insertion row, or none for a drop onto the parent */
    ULONG count;
} TreeDragOverInfo;

/* mp2 of CTN_DROP. */
typedef struct _TreeDropInfo {
    TreeDragEntry **entries;
    ULONG count;
    TreeItem *parent;
    TreeItem *onto;
} TreeDropInfo;

/* ---- The instance record (window word 0) -------------------------------------------------- */

/* Pooled storage: items and data records are carved one after another, without a header each,
 * from pages of the memory pool the tree holds. Nothing is freed alone; a clear keeps the pages
 * for the next rows, the window's end gives them back to the pool. */
typedef struct _TreeBlock TreeBlock;
typedef struct _TreeStore {
    TreeBlock *blocks;  /* the first; each leads to the next */
    TreeBlock *current; /* the block being carved */
    ULONG used;         /* bytes of current handed out */
    ULONG held;         /* bytes of every page */
} TreeStore;

typedef struct _TreeInfo {
    LONG displayEnabled;
    LONG indent; /* pixels per level */
    ULONG options; /* TIO_* */
    LONG tracking; /* a plain left-button press is held */
    UCHAR depth; /* level of the next added row */
    LONG lineTable[TREE_LINE_LEVELS];
    ULONG style;
    TreeItem *top;  /* read by owners */
    TreeItem *tail;
    TreeItem *head; /* read by owners */
    TreeItem *parentStack[TREE_PARENT_STACK];
    TreeItem **selection; /* read by owners; the first entry is the anchor */
    TreeItem *context;    /* read by owners */
    TreeItem *cursor;     /* read, and at times set, by owners */
    TreeItem *dropParent;
    LONG selectionCount; /* read by owners */
    LONG anchorRow;
    LONG cursorRow;
    ULONG rowCount;
    ULONG topRow;
    ULONG rowsPerUnit;
    /* TreeLock */
    HMTX lockMutex;
    HMTX writeMutex; /* held by the writer while it holds the write lock (no sending meanwhile) */
    LONG readers;
    ULONG writer;
    LONG writeDepth;
    ULONG notifyOnRelease; /* TryLockTreeRead: posted to the owner when the writer lets go */
    HWND hwndVScroll;
    HWND hwndFieldBar; /* read by owners */
    LONG columnsApplied;
    TreeColumn columns[TREE_MAX_COLUMNS];
    LONG columnCount;
    ULONG dataSize;
    ULONG storage;
    TreeStore store;   /* pooled storage */
    LONG dataTemplate; /* pooled storage: the data records' layout is built */
    LONG pooledStrings; /* ... with this many string columns */
    USHORT pooledInline[TREE_MAX_COLUMNS]; /* inline lengths the layout was built with */
    FONTMETRICS fm; /* lMaxBaselineExt = lMaxAscender + lMaxDescender: the row height */
    LONG rowHeight;
    POINTL lastPointer;
    LONG autoScrollInterval; /* ms, -1 none */
    ULONG backColor;
    ULONG lineColor;
    LONG charWidths[TREE_CHAR_WIDTHS];
    TreeItem **dragged;
    TreeItem *emphasised;
    TreeItem *insertRow;
    ULONG draggedCount;
    TreeColourPair colours[TREE_COLOUR_PAIRS];
    LONG colourCount;
    /* Our own bookkeeping. */
    HWND hwnd;
    LONG cx; /* window size, kept on WM_SIZE so that any thread can compute the page */
    LONG cy;
    ULONG selectionCapacity;
    ULONG draggedCapacity;
    ULONG depthOverflow; /* BeginTreeChildren calls refused past TREE_MAX_LEVEL */
    const TreeDragList *dragList; /* the entries of the drag this tree runs, while it runs */
    CHAR fontName[FACESIZE + 8];
} TreeInfo;

/* ---- Exported functions --------------------------------------------------------------------- */

ULONG InitializeTreeView(HAB hab);
void DeInitTreeView(void);
TreeItem *AddTreeItem(const void *data, TREEVALUE user1, TREEVALUE user2, HWND hwndTree);
TreeInfo *CloseTreeView(HWND hwndTree);

/* The invisible object window through whose presentation space bitmaps are loaded. */
extern HWND TreeObjectWindow;
/* Program-wide handles loaded by InitializeTreeView and InitFieldBar. */
extern HBITMAP TreeBitmapCollapsed;
extern HBITMAP TreeBitmapExpanded;
extern HBITMAP TreeBitmapSortUp;
extern HBITMAP TreeBitmapSortDown;
extern HPOINTER TreeDragPointers[IDP_TREE_DRAG_COUNT];

/* ---- Building and structure ------------------------------------------------------------------ */

void BeginTreeChildren(HWND hwndTree);
void EndTreeChildren(HWND hwndTree);
/* AddTreeItem, BeginTreeChildren and EndTreeChildren for a caller that already holds the tree's
 * write lock (LockTreeWrite), so that a run of rows is added under one lock. The holder must not
 * wait for the main thread (send it a message) until it has released the lock. */
TreeItem *AddTreeItemLocked(TreeInfo *info, const void *data, TREEVALUE user1, TREEVALUE user2);
void BeginTreeChildrenLocked(TreeInfo *info);
void EndTreeChildrenLocked(TreeInfo *info);
void DeleteTreeItem(HWND hwndTree, TreeItem *item, ULONG recount);
void MoveTreeItem(HWND hwndTree, TreeItem *item, TreeItem *target, ULONG repaint);
void SwapTreeItems(HWND hwndTree, TreeItem *a, TreeItem *b);
void ExpandTreeItem(HWND hwndTree, TreeInfo *info, TreeItem *parent, ULONG flags);
/* ExpandTreeItem of each of count parents in turn, under one write lock. */
void ExpandTreeItems(HWND hwndTree, TreeInfo *info, TreeItem *const *parents, ULONG count, ULONG flags);
void CollapseTreeItem(HWND hwndTree, TreeInfo *info, TreeItem *parent, ULONG flags);
void ExpandTreeSubtree(HWND hwndTree, TreeItem *item);
/* Expands every collapsed parent of the tree, outermost first, in one walk whatever the cursor's
   and top row's places (flag 2: do not invalidate), and updates the scroll bars. */
void ExpandAllTreeItems(HWND hwndTree, ULONG flags);
void CollapseTreeSubtree(HWND hwndTree, TreeItem *item);
void RevealTreeItem(HWND hwndTree, TreeItem *item);
void RecountTreeRows(HWND hwndTree, ULONG flags);
ULONG QueryTreeItemRow(HWND hwndTree, TreeItem *item);
TreeItem *FindTreeParentItem(TreeItem *item);
TreeItem *FindTreeNextSibling(TreeItem *item);
TreeItem *TreeSubtreeLast(TreeItem *item);
TreeItem *TreeItemAfterSubtree(TreeItem *item);

/* ---- Columns ------------------------------------------------------------------------------ */

void SetTreeColumns(HWND hwndTree, const TreeColumnSet *set);
void QueryTreeColumns(HWND hwndTree, TreeColumnLayout *layout);
void SetTreeColumnWidths(HWND hwndTree, const TreeColumnLayout *layout);

/* ---- Lock ------------------------------------------------------------------------------------ */

ULONG LockTreeRead(TreeInfo *info);
ULONG UnlockTreeRead(TreeInfo *info);
ULONG LockTreeWrite(TreeInfo *info);
ULONG UnlockTreeWrite(TreeInfo *info);
/* The read lock without waiting (for the window's thread while a worker may hold the write lock
 * for a long run of rows): 1 when taken, 0 when another thread holds the write lock. Then, if msg
 * is not 0, that writer posts msg (mp1 1, mp2 the tree) to the tree's owner once it lets go, so
 * that the reader can try again. */
ULONG TryLockTreeRead(TreeInfo *info, ULONG msg);

/* ---- Painting ------------------------------------------------------------------------------ */

ULONG RepaintTreeItem(HWND hwndTree, TreeItem *item, ULONG flags);
void InvalidateTreeCell(HWND hwndTree, TreeItem *item, LONG column);
void QueryTreeItemRect(HWND hwndTree, PRECTL rect, TreeItem *item, ULONG flags);
void QueryTreeCharWidths(HWND hwndTree, PLONG table);
LONG TreeTextWidth(const LONG *table, const char *text);

/* ---- Selection, input and scrolling ------------------------------------------------------- */

void SelectOnlyTreeItem(HWND hwndTree, TreeItem *item, LONG row);
void AddTreeSelection(HWND hwndTree, TreeItem *item, LONG row);
void RemoveTreeSelection(HWND hwndTree, TreeItem *item);
void ExtendTreeSelection(HWND hwndTree, TreeItem *item, LONG row);
void ClearTreeSelection(HWND hwndTree);
void SelectAllTreeItems(HWND hwndTree);
void SetTreeCursor(HWND hwndTree, TreeItem *item, LONG row);
TreeItem *HitTestTreeItem(HWND hwndTree, LONG x, LONG y, ULONG expand);
TreeItem *HitTestTreeDropRow(HWND hwndTree, LONG y);
TreeItem *HitTestTreeRow(HWND hwndTree, LONG x, LONG y);
void TreeMouseSelect(HWND hwndTree, ULONG keyFlags, LONG x, LONG y, ULONG autoScroll);
void MoveTreeCursorDown(HWND hwndTree, ULONG rows, ULONG keyFlags);
void MoveTreeCursorUp(HWND hwndTree, ULONG rows, ULONG keyFlags);
void ScrollTreeToRow(HWND hwndTree, LONG row);
void ScrollTreeUp(HWND hwndTree, LONG rows);
void ScrollTreeDown(HWND hwndTree, LONG rows);
void EnsureTreeRowVisible(HWND hwndTree, LONG row);
void ClampTreeTopRow(HWND hwndTree);
void SetTreeColumnOffset(HWND hwndTree, ULONG scrollId, LONG offset);
void ScrollTreeColumn(HWND hwndTree, LONG column, LONG dx);
void MeasureTreeColumns(HWND hwndTree);
void UpdateTreeScrollBars(HWND hwndTree);

/* ---- Drag and drop ------------------------------------------------------------------------- */

void DragTreeItems(HWND hwndTree, const TreeDragList *list);

MRESULT TreeWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#ifdef __cplusplus
}
#endif

#endif

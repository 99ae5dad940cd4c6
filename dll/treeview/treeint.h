/* What the tree control's own files share: fetching a window's TreeInfo with the error line,
 * scoped lock holders, row geometry, notifications, and the internal forms of operations that
 * run while a lock is already held. Not for owners. */
#ifndef QUILLET_TREEINT_H
#define QUILLET_TREEINT_H

#include <pm/dlg.h>

#include "treeview/treeview.h"

/* The TreeInfo of a tree window; logs the error line and gives null without one. */
TreeInfo *TreeInfoFrom(HWND hwnd, int line, const char *file);
#define TREEINFO(hwnd) TreeInfoFrom((hwnd), __LINE__, __FILE__)

ULONG TreeThreadId(void);

/* Holds a tree's read or write lock for a scope. */
class TreeReadLock {
  public:
    explicit TreeReadLock(TreeInfo *info) : info_(info) { LockTreeRead(info_); }
    ~TreeReadLock() { UnlockTreeRead(info_); }
    TreeReadLock(const TreeReadLock &) = delete;
    TreeReadLock &operator=(const TreeReadLock &) = delete;

  private:
    TreeInfo *info_;
};

class TreeWriteLock {
  public:
    explicit TreeWriteLock(TreeInfo *info) : info_(info) { LockTreeWrite(info_); }
    ~TreeWriteLock() { UnlockTreeWrite(info_); }
    TreeWriteLock(const TreeWriteLock &) = delete;
    TreeWriteLock &operator=(const TreeWriteLock &) = delete;

  private:
    TreeInfo *info_;
};

/* ---- Geometry ------------------------------------------------------------------------------ */

/* Baseline of the window's first row. */
inline LONG TreeFirstBaseline(const TreeInfo *info)
{
    return info->cy - info->rowHeight + info->fm.lMaxDescender;
}
/* Rows that fit in the window. */
inline LONG TreePageRows(const TreeInfo *info)
{
    return info->rowHeight > 0 ? info->cy / info->rowHeight : 0;
}
inline LONG TreeColumnLeft(const TreeInfo *info, int column)
{
    LONG left = 0;
    for (int i = 0; i < column; i++)
        left += info->columns[i].width;
    return left;
}
/* A row counts in the display: state 1. */
inline bool TreeIsRow(const TreeItem *item)
{
    return item && item->state == 1;
}
inline bool TreeIsSelectable(const TreeItem *item)
{
    return TreeIsRow(item) && !(item->flags & TIF_NOSELECT);
}

/* ---- Notifications ------------------------------------------------------------------------- */

void TreeNotify(TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT TreeNotifySend(TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- Internal forms (the caller holds the named lock) ---------------------------------------- */

/* Write lock held. */
TreeItem *AllocTreeItem(TreeInfo *info);
PBYTE CopyTreeItemData(TreeInfo *info, const void *data);
void CreateTreeDataPool(TreeInfo *info);
void ClearTreeLocked(TreeInfo *info);
void FreeTreeItems(TreeInfo *info);
/* Frees the blocks of pooled storage (the window's end). */
void ReleaseTreeStore(TreeInfo *info);
void ExpandTreeItemLocked(TreeInfo *info, TreeItem *parent, ULONG flags);
void CollapseTreeItemLocked(TreeInfo *info, TreeItem *parent, ULONG flags);
void ExpandTreeSubtreeLocked(TreeInfo *info, TreeItem *item);
void CollapseTreeSubtreeLocked(TreeInfo *info, TreeItem *item);
void ExpandAllTreeItemsLocked(TreeInfo *info, ULONG flags);
void CollapseAllTreeItemsLocked(TreeInfo *info);
void SelectOnlyTreeItemLocked(TreeInfo *info, TreeItem *item, LONG row);
void AddTreeSelectionLocked(TreeInfo *info, TreeItem *item, LONG row);
void RemoveTreeSelectionLocked(TreeInfo *info, TreeItem *item);
void ExtendTreeSelectionLocked(TreeInfo *info, TreeItem *item, LONG row);
void ClearTreeSelectionLocked(TreeInfo *info);
void SelectAllTreeItemsLocked(TreeInfo *info);
void SetTreeCursorLocked(TreeInfo *info, TreeItem *item, LONG row);
void MoveTreeCursorTo(TreeInfo *info, TreeItem *item, LONG row);
void RecountTreeRowsLocked(TreeInfo *info, ULONG flags);
void TreeMouseSelectLocked(TreeInfo *info, ULONG keyFlags, LONG x, LONG y, ULONG autoScroll);
void MoveTreeCursorLocked(TreeInfo *info, ULONG rows, ULONG keyFlags, bool down);

/* Read lock held (or the write lock). */
LONG QueryTreeItemRowLocked(TreeInfo *info, TreeItem *item);
void RepaintTreeItemLocked(TreeInfo *info, TreeItem *item, ULONG flags);
void ScrollTreeToRowLocked(TreeInfo *info, LONG row);
void ScrollTreeUpLocked(TreeInfo *info, LONG rows);
void ScrollTreeDownLocked(TreeInfo *info, LONG rows);
void EnsureTreeRowVisibleLocked(TreeInfo *info, LONG row);
void ClampTreeTopRowLocked(TreeInfo *info);
void MeasureTreeColumnsLocked(TreeInfo *info);
void UpdateTreeScrollBarsLocked(TreeInfo *info);
TreeItem *HitTestTreeItemLocked(TreeInfo *info, LONG x, LONG y, ULONG expand, bool *onBox);
TreeItem *HitTestTreeDropRowLocked(TreeInfo *info, LONG y);
TreeItem *HitTestTreeRowLocked(TreeInfo *info, LONG y);
void SetTreeLinesLocked(TreeInfo *info);

/* Painting (the write lock taken inside: drawing widens the columns' widest extents). */
void PaintTree(HPS hps, HWND hwnd, const RECTL *update);
void PaintTreeRow(HPS hps, TreeInfo *info, POINTL *position, TreeItem *item, const RECTL *update);
/* Prepares a presentation space the tree paints in: window font, underlined font id 1,
 * colour table. */
void TreePreparePS(TreeInfo *info, HPS hps);
/* Paints one row whose baseline is known into a presentation space the caller got (and
 * releases), with the tree's fonts and colours. */
void PaintRowInPS(TreeInfo *info, HPS hps, TreeItem *item, LONG baseline);
void TreeReleasePSFonts(HPS hps);
/* Creates logical font lcid from a font string ("8.Helv") and selects it. */
void TreeSelectFont(HPS hps, const char *fontNameSize, LONG lcid);
/* The TreeInfo of a tree window without the error line (the field bar asks in passing). */
TreeInfo *TreeInfoQuiet(HWND hwnd);
/* Reads the window font's metrics and character widths into the TreeInfo. */
void TreeMeasureFont(TreeInfo *info);
/* The text a text or string column shows for a row (cell = the column's data in the row) and
 * its length; with substring, only the part TCF_SUBSTRING names. Never null. */
const char *TreeCellText(const TreeInfo *info, const TreeColumn *column, const BYTE *cell, LONG *length,
                         bool substring);
/* The pixel width of a text in the window font (the character width table). */
LONG TreeMeasureText(const TreeInfo *info, const char *text, LONG length);

/* Window-procedure parts. */
MRESULT TreeCreate(HWND hwnd, const TreeCreateData *create, PCREATESTRUCT cs);
void TreeDestroy(HWND hwnd);
MRESULT TreeInputMsg(HWND hwnd, TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2, bool *handled);
MRESULT TreeDragMsg(HWND hwnd, TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2, bool *handled);
void TreeScrollMsg(HWND hwnd, TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Selection array helpers: grow to hold one more entry; false when memory is out. */
bool TreeSelectionReserve(TreeInfo *info, ULONG count);

#endif

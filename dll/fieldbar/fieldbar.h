/* The field bar "Field Bar Class": the strip of column headers every tree creates above itself.
 * It shows the tree's column titles and sort marks, lets the user size columns, reports clicks
 * on sortable headers, and fits the columns' widths to the tree's width. */
#ifndef QUILLET_FIELDBAR_H
#define QUILLET_FIELDBAR_H

#include <pm/gpi.h>
#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FBM_SETTREE (WM_USER + 10)
#define FBN_COLUMNSIZED (WM_USER + 19)
#define FBN_HEADERCLICK (WM_USER + 9000)

/* The instance record in window word 0. */
typedef struct _FieldBarInfo {
    HWND hwndTree;    /* 0 until FBM_SETTREE */
    LONG dragColumn;  /* the column whose right separator is dragged, -1 none */
    LONG dragLineX;   /* where the sizing line is drawn in the tree, -1 none yet */
} FieldBarInfo;

/* Registers "Field Bar Class" and loads the column-sizing pointer; returns it. */
HPOINTER InitFieldBar(HAB hab);
extern HPOINTER FieldBarSizePointer;

ULONG FitFieldBarColumns(HWND hwndFieldBar);
void SetFieldBarFont(HWND hwndFieldBar);
MRESULT FieldBarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void FieldBarButton(HWND hwnd, LONG x, FieldBarInfo *info, BOOL down);
void FieldBarMouseMove(HWND hwnd, LONG x, FieldBarInfo *info);
void PaintFieldBar(HWND hwnd, HPS hps, const RECTL *update, FieldBarInfo *info);

#ifdef __cplusplus
}
#endif

#endif

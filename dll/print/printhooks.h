/* What printing needs of the post window (dll/postwnd/postprint.cpp) and of the group window
 * and its font sample (dll/artwnd/artprint.cpp). */
#ifndef QUILLET_PRINT_PRINTHOOKS_H
#define QUILLET_PRINT_PRINTHOOKS_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The post window's record: its Date text (the creation time as text); 1 when given. */
ULONG QueryPostPrintDate(HWND client, CHAR *out, ULONG size);
/* The post window's not-printing flag (1 normally, 0 while a print job of it waits or runs); 1
 * when set. */
ULONG SetPostNotPrinting(HWND client, ULONG value);
/* Gives the header tree of a group window (its client) the focus. */
void FocusArticleTree(HWND groupClient);
/* The subclass procedure that draws a font sample in the print font. */
MRESULT FontSampleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#ifdef __cplusplus
}
#endif

#endif

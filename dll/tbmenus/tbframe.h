/* Toolbars attached to a side of a frame window (or of a dialog): the frame counts them among
 * its frame controls and places them while formatting. */
#ifndef QUILLET_TBFRAME_H
#define QUILLET_TBFRAME_H

#include <pm/win.h>

#include "tbmenus.h"

#define TBM_SIDE_TOP 1
#define TBM_SIDE_LEFT 2
#define TBM_SIDE_RIGHT 4
#define TBM_SIDE_BOTTOM 8

#ifdef __cplusplus
extern "C" {
#endif

MRESULT TBMUtilsAddToFrame(HWND frame, HWND toolbar, USHORT side);
MRESULT TBMUtilsRemoveFromFrame(HWND frame, HWND toolbar);
void TBMUtilsAdjustDlgSize(HWND dialog, LONG dx, LONG dy, USHORT side);
BOOL TBMUtilsSetMinDlgSize(HWND dialog);
/* Frees the strings TBMM_GETINFO put into a TBMInfo, and clears them. */
void TBMUtilsFreeTBMInfoStrings(TBMInfo *info);

#ifdef __cplusplus
}
#endif

#endif

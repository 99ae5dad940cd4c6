// Frame placements as QUILLET.INI keeps them, restored with a fallback to a centred default
// size when the stored one is empty or off the screen, and the group window's splitter and
// placement defaults. The profile is opened and closed around every access.
#include "profile/layouts.h"

#include <pm/prf.h>

#include <cstring>

#include "dblock/storehooks.h"
#include "treeview/treecolumns.h"
#include "treeview/treeview.h"

// Carries window geometry between live frames and the profile. SaveWindowPlacement reduces a frame
// to its restore rectangle plus a minimised or maximised bit; on the way back
// RestoreWindowPlacement takes a rectangle from ChooseWindowPlacement, which only computes, and
// then moves the frame. The splitter pair and the tree's column layout are stored under the same
// application name as fixed-size blocks and accepted only at their exact length.
// CloseAllGroupWindows touches no profile and just posts messages.
extern "C" BOOL ChooseWindowPlacement(const StoredPlacement *placement, ULONG mode, StoredPlacement *chosen) {
    LONG screenCx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG screenCy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG titleCy = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    const StoredPlacement &p = *placement;
    // A stored placement must lie within a window's size of the screen and overlap it, so that a
    // window never comes back where nobody can reach it.
    bool usable = p.cx > 0 && p.cy > 0 && -p.cx <= p.x && p.x <= screenCx + p.cx && -titleCy <= p.y &&
                  p.y <= screenCy + p.cy && p.x < screenCx && p.x + p.cx > 0 && p.y < screenCy && p.y + p.cy > 0;
    if (usable) {
        *chosen = p;
        return TRUE;
    }
    // Clearing the whole record also clears fl, so a default placement carries no minimised or
    // maximised state. A mode above 2 leaves the rectangle all zero.
    std::memset(chosen, 0, sizeof *chosen);
    if (mode == 0 || mode == 2) {
        chosen->cx = screenCx / 2;
        chosen->cy = screenCy * 3 / 4;
    } else if (mode == 1) {
        chosen->cx = screenCx * 3 / 5;
        chosen->cy = screenCy * 3 / 5;
    }
    // On a 1920 by 1080 screen mode 1 gives 1152 by 648 at (384, 216); modes 0 and 2 give 960 by
    // 810 at (480, 135).
    if (mode <= 2) {
        chosen->x = (screenCx - chosen->cx) / 2;
        chosen->y = (screenCy - chosen->cy) / 2;
    }
    return FALSE;
}

// Only a show value of 1 makes the frame visible; any other leaves its visibility alone.
extern "C" BOOL RestoreWindowPlacement(HWND frame, const StoredPlacement *placement, ULONG mode, ULONG show) {
    ULONG showFlag = show == 1 ? SWP_SHOW : 0;
    StoredPlacement p;
    if (ChooseWindowPlacement(placement, mode, &p)) {
        BOOL ok = WinSetWindowPos(frame, HWND_TOP, p.x, p.y, p.cx, p.cy,
                                  SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_ACTIVATE | showFlag);
        // Minimised or maximised on top of the restore rectangle just set.
        ULONG state = p.fl & (SWP_MINIMIZE | SWP_MAXIMIZE);
        // Without SWP_MOVE and SWP_SIZE the zero coordinates are ignored, so the rectangle set
        // above stays as the one to restore to.
        if (ok && state) ok = WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, state | showFlag);
        return ok;
    }
    return WinSetWindowPos(frame, HWND_TOP, p.x, p.y, p.cx, p.cy, SWP_MOVE | SWP_SIZE | SWP_ACTIVATE | showFlag);
}

extern "C" StoredPlacement *SaveWindowPlacement(HWND frame, StoredPlacement *placement) {
    SWP swp;
    // If the query fills nothing in, the zero width and height make ChooseWindowPlacement fall
    // back to the default size.
    std::memset(&swp, 0, sizeof swp);
    WinQueryWindowPos(frame, &swp);
    // In these states the SWP describes the icon or the full-screen frame, so the normal rectangle
    // is taken from the window words instead. They are read as unsigned 16-bit values; the SHORT
    // cast brings back negatives, so 0xFFF6 becomes -10.
    if (swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) {
        swp.x = (SHORT)WinQueryWindowUShort(frame, QWS_XRESTORE);
        swp.y = (SHORT)WinQueryWindowUShort(frame, QWS_YRESTORE);
        swp.cx = (SHORT)WinQueryWindowUShort(frame, QWS_CXRESTORE);
        swp.cy = (SHORT)WinQueryWindowUShort(frame, QWS_CYRESTORE);
    }
    placement->fl = swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE);
    placement->cy = swp.cy;
    placement->cx = swp.cx;
    placement->y = swp.y;
    placement->x = swp.x;
    placement->reserved[0] = swp.hwndInsertBehind;
    placement->reserved[1] = swp.hwnd;
    placement->reserved[2] = swp.ulReserved1;
    placement->reserved[3] = swp.ulReserved2;
    return placement;
}

// Returns 1 with both values set, or 0 with the caller's variables untouched, so defaults placed
// in them beforehand survive.
extern "C" ULONG QuerySplitterSettings(ULONG *first, ULONG *second) {
    HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (!hini) return 0;
    ULONG values[2];
    ULONG len = sizeof values;
    BOOL ok = PrfQueryProfileData(hini, INI_APP, INI_KEY_SPLITTER, values, &len) && len == sizeof values;
    PrfCloseProfile(hini);
    if (!ok) return 0;
    *first = values[0];
    *second = values[1];
    return 1;
}

extern "C" BOOL WriteSplitterSettings(ULONG first, ULONG second) {
    HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (!hini) return FALSE;
    // The array order is the stored format: QuerySplitterSettings reads index 0 back as first.
    const ULONG values[2] = {first, second};
    PrfWriteProfileData(hini, INI_APP, INI_KEY_SPLITTER, values, sizeof values);
    return PrfCloseProfile(hini);
}

// TRUE says the profile was opened and closed, not that a placement was found.
extern "C" BOOL RestoreGroupWindowPos(HWND frame) {
    HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (!hini) return FALSE;
    StoredPlacement placement;
    // A record shorter than the structure leaves the remaining fields zero rather than undefined.
    std::memset(&placement, 0, sizeof placement);
    ULONG len = sizeof placement;
    // A key that cannot be read leaves the window as it is.
    if (PrfQueryProfileData(hini, INI_APP, INI_KEY_GROUPWINDOW, &placement, &len))
        RestoreWindowPlacement(frame, &placement, PLACEMENT_MODE_GROUP, 1);
    return PrfCloseProfile(hini);
}

extern "C" BOOL SaveGroupWindowPos(HWND frame) {
    HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (!hini) return FALSE;
    StoredPlacement placement;
    SaveWindowPlacement(frame, &placement);
    BOOL written = PrfWriteProfileData(hini, INI_APP, INI_KEY_GROUPWINDOW, &placement, sizeof placement);
    // Closed in its own statement, so a failed write cannot skip the close through
    // short-circuiting.
    BOOL closed = PrfCloseProfile(hini);
    return written && closed;
}

extern "C" BOOL RestoreFieldSettings(HWND tree) {
    HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (!hini) return FALSE;
    BYTE stored[TREE_LAYOUT_STORED_SIZE];
    ULONG len = sizeof stored;
    // Only a whole layout is applied; a key that cannot be read leaves the tree's own.
    if (PrfQueryProfileData(hini, INI_APP, INI_KEY_FIELDS, stored, &len) && len == sizeof stored) {
        TreeColumnLayout layout;
        // The profile holds a byte form of fixed size, not the structure itself; SaveFieldSettings
        // makes the opposite conversion, and the two must change together.
        TreeColumnLayoutFromBytes(stored, &layout);
        SetTreeColumnWidths(tree, &layout);
    }
    return PrfCloseProfile(hini);
}

extern "C" BOOL SaveFieldSettings(HWND tree) {
    HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (!hini) return FALSE;
    TreeColumnLayout layout;
    // Fields the query leaves unset are then saved as zero, not as stray stack contents.
    std::memset(&layout, 0, sizeof layout);
    QueryTreeColumns(tree, &layout);
    BYTE stored[TREE_LAYOUT_STORED_SIZE];
    TreeColumnLayoutToBytes(&layout, stored);
    BOOL written = PrfWriteProfileData(hini, INI_APP, INI_KEY_FIELDS, stored, sizeof stored);
    BOOL closed = PrfCloseProfile(hini);
    return written && closed;
}

extern "C" void CloseAllGroupWindows(void) {
    HWND frames[255];
    // The limit passed must match the array's size, since the loop trusts the returned count.
    ULONG count = QueryArticleWindowFrames(frames, 255);
    // A frame may have gone since the list was taken, hence the check. Posting returns at once, so
    // the windows close later, as their queue is served.
    for (ULONG i = 0; i < count; ++i)
        if (WinIsWindow(NULLHANDLE, frames[i])) WinPostMsg(frames[i], WM_CLOSE, 0, 0);
}

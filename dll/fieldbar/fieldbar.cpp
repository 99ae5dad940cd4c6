// The field bar's window: its class, the fit of the column widths to the tree's width, the
// sizing of a column by dragging the separator at its right edge, and the clicks on sortable
// headers that it reports to the tree's owner. It keeps no columns of its own: it reads and
// changes the column records inside the tree's TreeInfo.
#include "fieldbar/fieldbar.h"

#include <stdlib.h>
#include <string.h>

#include "treeview/treeint.h"

// Runs the header strip as a small state machine over one record per window, kept in window word 0
// from WM_CREATE to WM_DESTROY. A button press starts either a sizing drag, held in dragColumn, or
// a header click, held as TCF_PRESSED in the tree's own column; the release completes whichever
// was started. A drag changes wantedWidth, and the fit then derives the drawn width from it, so a
// column squeezed by a narrow tree gets its size back when the tree widens. Column access goes
// through the tree's read or write lock.
HPOINTER FieldBarSizePointer = NULLHANDLE;

static const char kBarFont[] = "8.Helv";

extern "C" HPOINTER InitFieldBar(HAB hab) {
    // The last argument reserves the 4 bytes of window storage in which BarInfo finds the record
    // pointer.
    WinRegisterClass(hab, FIELDBAR_CLASS, FieldBarWndProc, CS_SIZEREDRAW, 4);
    FieldBarSizePointer = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDP_COLUMN_SIZE);
    return FieldBarSizePointer;
}

extern "C" void SetFieldBarFont(HWND hwndFieldBar) {
    WinSetPresParam(hwndFieldBar, PP_FONTNAMESIZE, sizeof kBarFont, (PVOID)kBarFont);
}

static FieldBarInfo *BarInfo(HWND hwnd) { return (FieldBarInfo *)WinQueryWindowPtr(hwnd, 0); }

// Works left to right from wantedWidth. With a tree 300 wide and wanted widths 100, 150 and 100,
// the third would end at 350, so it gets 300 - 250 - 1 = 49 and any later column gets 0. Returns 0
// when there is no tree yet to fit to.
extern "C" ULONG FitFieldBarColumns(HWND hwndFieldBar) {
    FieldBarInfo *bar = hwndFieldBar ? BarInfo(hwndFieldBar) : nullptr;
    if (!bar || !bar->hwndTree) return 0;
    TreeInfo *info = TreeInfoQuiet(bar->hwndTree);
    if (!info) return 0;
    TreeColumn columns[TREE_MAX_COLUMNS];
    LONG count, right;
    {
        // The columns are copied so that the lock is already released when WinSendMsg below runs
        // the tree's window procedure.
        TreeReadLock lock(info);
        count = info->columnCount;
        memcpy(columns, info->columns, sizeof columns);
        right = info->cx;
    }
    LONG sum = 0;
    bool fitted = true;
    for (LONG i = 0; i < count; ++i) {
        TreeColumn &c = columns[i];
        c.width = (c.flags & TCF_HIDDEN) ? 0 : c.wantedWidth;
        if (c.width < 0) c.width = 0;
        if (fitted && sum + c.width > right) {
            LONG rest = right - sum - 1;
            c.width = (SHORT)(rest > 0 ? rest : 0);
            fitted = false;
        } else if (!fitted) {
            c.width = 0;
        }
        sum += c.width;
    }
    // With room left over, the last column that is not hidden is stretched to the edge: wanted
    // widths 100 and 150 in a tree 300 wide become 100 and 199.
    if (fitted) {
        for (LONG i = count - 1; i >= 0; --i) {
            if (columns[i].flags & TCF_HIDDEN) continue;
            LONG before = 0;
            for (LONG j = 0; j < i; ++j) before += columns[j].width;
            LONG width = right - before - 1;
            columns[i].width = (SHORT)(width > 0 ? width : 0);
            break;
        }
    }
    TreeColumnSet set{columns, (ULONG)count};
    // Must be sent, not posted: the set points at the array on this stack, which is gone once the
    // function returns.
    WinSendMsg(bar->hwndTree, CTM_SETCOLUMNS, MPFROMP(&set), MPFROMSHORT(0));
    WinInvalidateRect(bar->hwndTree, nullptr, FALSE);
    WinInvalidateRect(hwndFieldBar, nullptr, FALSE);
    return 1;
}

// The left and right edges of a column's header.
static void HeaderEdges(const TreeInfo *info, LONG column, LONG *left, LONG *right) {
    *left = TreeColumnLeft(info, column);
    *right = *left + info->columns[column].width;
}

static void InvalidateHeader(HWND hwnd, LONG left, LONG right) {
    // The right edge of a rectangle is exclusive in Presentation Manager, so the extra 1 takes in
    // the separator's own pixel.
    RECTL r{left, 0, right + 1, TREE_FIELDBAR_HEIGHT};
    WinInvalidateRect(hwnd, &r, FALSE);
}

// Draws (or, drawn again, erases) the sizing line in the tree.
static void DrawSizingLine(HWND tree, LONG x, LONG top) {
    HPS hps = WinGetPS(tree);
    if (!hps) return;
    // XOR mixing makes a second pass over the same line restore the pixels, so erasing needs the
    // same x and height as drawing.
    GpiSetMix(hps, FM_XOR);
    GpiSetLineType(hps, LINETYPE_ALTERNATE);
    GpiSetColor(hps, CLR_WHITE);
    POINTL a{x, 0}, b{x, top};
    GpiMove(hps, &a);
    GpiLine(hps, &b);
    WinReleasePS(hps);
}

extern "C" void FieldBarButton(HWND hwnd, LONG x, FieldBarInfo *bar, BOOL down) {
    TreeInfo *info = TreeInfoQuiet(bar->hwndTree);
    if (!info) return;
    if (down) {
        TreeWriteLock lock(info);
        for (LONG i = 0; i < info->columnCount; ++i) {
            TreeColumn &c = info->columns[i];
            LONG left, right;
            HeaderEdges(info, i, &left, &right);
            if (c.width <= 0) continue;  // hidden or pushed off: never hit
            // The separator is tested before the header, and reaches one pixel to each side: with
            // right at 100, x from 99 to 101 starts sizing, even on a sortable column.
            if ((c.flags & TCF_SIZABLE) && !(c.flags & TCF_HIDDEN) && right - 2 < x && x < right + 2) {
                WinSetPointer(HWND_DESKTOP, FieldBarSizePointer);
                bar->dragColumn = i;
                bar->dragLineX = -1;
                return;
            }
            if (left < x && x < right && (c.flags & TCF_SORTABLE)) {
                c.flags |= TCF_PRESSED;
                InvalidateHeader(hwnd, left, right);
                return;
            }
        }
        return;
    }
    // No drag is under way, so this release ends a header click. The pressed flag picks the
    // column, not x, and the owner gets its index by a post, which does not wait while the lock is
    // held.
    if (bar->dragColumn < 0) {
        TreeWriteLock lock(info);
        HWND owner = WinQueryWindow(bar->hwndTree, QW_OWNER);
        for (LONG i = 0; i < info->columnCount; ++i) {
            TreeColumn &c = info->columns[i];
            if (!(c.flags & TCF_PRESSED)) continue;
            WinPostMsg(owner, FBN_HEADERCLICK, MPFROMLONG(i), nullptr);
            c.flags &= ~TCF_PRESSED;
            LONG left, right;
            HeaderEdges(info, i, &left, &right);
            InvalidateHeader(hwnd, left, right);
        }
        return;
    }
    LONG column = bar->dragColumn;
    LONG lineX = bar->dragLineX;
    // The drag state is cleared before the early return, so a press without movement also leaves
    // the bar idle.
    bar->dragColumn = -1;
    bar->dragLineX = -1;
    if (lineX < 0) return;  // pressed on the separator, released without moving
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    {
        TreeWriteLock lock(info);
        // The count is checked again because the columns may have changed during the drag. A line
        // at 200 for a column starting at 120 gives a wanted width of 80.
        if (column < info->columnCount) info->columns[column].wantedWidth = (SHORT)(lineX - TreeColumnLeft(info, column));
    }
    // Runs after the block above has released its write lock, since the fit takes the lock itself
    // and reads the new wantedWidth.
    FitFieldBarColumns(hwnd);
    WinPostMsg(WinQueryWindow(hwnd, QW_PARENT), FBN_COLUMNSIZED, MPFROMLONG(bar->hwndTree), nullptr);
    // The last sizing line was not erased by a second XOR pass; repainting the tree clears it.
    WinInvalidateRect(bar->hwndTree, nullptr, FALSE);
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

extern "C" void FieldBarMouseMove(HWND, LONG x, FieldBarInfo *bar) {
    TreeInfo *info = TreeInfoQuiet(bar->hwndTree);
    if (!info) return;
    if (bar->dragColumn < 0) {
        bool onSeparator = false;
        {
            TreeReadLock lock(info);
            for (LONG i = 0; i < info->columnCount; ++i) {
                const TreeColumn &c = info->columns[i];
                LONG left, right;
                HeaderEdges(info, i, &left, &right);
                if (c.width > 0 && (c.flags & TCF_SIZABLE) && !(c.flags & TCF_HIDDEN) && right - 2 < x && x < right + 2)
                    onSeparator = true;
            }
        }
        WinSetPointer(HWND_DESKTOP,
                      onSeparator ? FieldBarSizePointer : WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        return;
    }
    LONG minimum, maximum, top;
    {
        TreeReadLock lock(info);
        minimum = TreeColumnLeft(info, bar->dragColumn) + 5;
        maximum = info->cx - 5;
        top = info->cy;
    }
    // The mouse is captured during a drag, so x can lie outside the bar. The line is kept at least
    // 5 pixels right of the column's start and 5 short of the tree's edge.
    if (x < minimum) x = minimum;
    if (x > maximum) x = maximum;
    WinSetPointer(HWND_DESKTOP, FieldBarSizePointer);
    if (x == bar->dragLineX) return;
    if (bar->dragLineX >= 0) DrawSizingLine(bar->hwndTree, bar->dragLineX, top);
    DrawSizingLine(bar->hwndTree, x, top);
    bar->dragLineX = x;
}

extern "C" MRESULT FieldBarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    FieldBarInfo *bar = BarInfo(hwnd);
    switch (msg) {
    case WM_CREATE: {
        FieldBarInfo *created = (FieldBarInfo *)calloc(1, sizeof(FieldBarInfo));
        if (!created) return (MRESULT)TRUE;
        // The zero from calloc would mean that column 0 is being dragged.
        created->dragColumn = -1;
        WinSetWindowPtr(hwnd, 0, created);
        SetFieldBarFont(hwnd);
        return nullptr;
    }
    case WM_DESTROY:
        WinSetWindowPtr(hwnd, 0, nullptr);
        free(bar);
        return nullptr;
    case FBM_SETTREE:
        if (bar) bar->hwndTree = (HWND)ULONGFROMMP(mp1);
        return nullptr;
    case WM_SIZE:
        // A size message that comes before FBM_SETTREE changes nothing, as the fit returns early
        // without a tree.
        if (bar) FitFieldBarColumns(hwnd);
        return nullptr;
    case WM_PAINT: {
        RECTL update;
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
        if (hps) {
            if (bar) PaintFieldBar(hwnd, hps, &update, bar);
            WinEndPaint(hps);
        }
        return nullptr;
    }
    case WM_ERASEBACKGROUND: return (MRESULT)TRUE;
    case WM_MOUSEMOVE:
        if (bar) FieldBarMouseMove(hwnd, MOUSEMSG_X(mp1), bar);
        return (MRESULT)TRUE;
    case WM_BUTTON1DOWN:
    // The second press of a quick pair arrives as a double click, so it is handled as an ordinary
    // press.
    case WM_BUTTON1DBLCLK:
        if (!bar) break;
        // Capture brings the release here even when the pointer has left the bar; without it a
        // drag could stay open.
        WinSetCapture(HWND_DESKTOP, hwnd);
        FieldBarButton(hwnd, MOUSEMSG_X(mp1), bar, TRUE);
        if (bar->hwndTree) WinSetFocus(HWND_DESKTOP, bar->hwndTree);
        return (MRESULT)TRUE;
    case WM_BUTTON1UP:
        if (!bar) break;
        WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        FieldBarButton(hwnd, MOUSEMSG_X(mp1), bar, FALSE);
        return (MRESULT)TRUE;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

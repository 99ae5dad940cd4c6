// Painting the field bar: each column's header as a raised (or, held down, sunken) button with
// its title and, for sorted columns, the upward or downward sort mark.
#include "fieldbar/fieldbar.h"

#include "treeview/treeint.h"

namespace {

// Walks the tree's columns from left to right under its read lock and paints each one that has a
// width and touches the update rectangle. Per column the order is fill, title, frame, bevel, sort
// mark: the title erases its own background, so the lines have to come after it. One region,
// created at the first clip, serves the titles and marks and is destroyed at the end.
void Line(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1, LONG colour) {
    GpiSetColor(hps, colour);
    POINTL a{x0, y0}, b{x1, y1};
    GpiMove(hps, &a);
    GpiLine(hps, &b);
}

// Clips to a rectangle (right and top exclusive) until the next call; 0 removes the clip.
void ClipTo(HPS hps, HRGN *region, const RECTL *r) {
    HRGN old = 0;
    if (!r) {
        GpiSetClipRegion(hps, 0, &old);
        return;
    }
    // Changing the region works because the callers remove the clip after each use: GPI refuses to
    // alter a region that is selected as the clip region.
    if (!*region) *region = GpiCreateRegion(hps, 1, r);
    else GpiSetRegion(hps, *region, 1, r);
    GpiSetClipRegion(hps, *region, &old);
}

}  // namespace

extern "C" void PaintFieldBar(HWND hwnd, HPS hps, const RECTL *update, FieldBarInfo *bar) {
    TreeInfo *info = TreeInfoQuiet(bar->hwndTree);
    if (!info) return;
    RECTL size;
    WinQueryWindowRect(hwnd, &size);
    const LONG H = size.yTop;
    TreeSelectFont(hps, "8.Helv", 1);
    HRGN region = 0;
    TreeReadLock lock(info);
    LONG left = 0;
    for (LONG i = 0; i < info->columnCount; ++i) {
        const TreeColumn &c = info->columns[i];
        LONG right = left + c.width;
        LONG colLeft = left;
        left = right;
        // The frame is also drawn on x = right, so a column ending exactly at xLeft still counts.
        // left has already moved on, which keeps the columns after a skipped one in place.
        if (c.width <= 0 || right < update->xLeft || colLeft > update->xRight) continue;
        bool pressed = (c.flags & TCF_PRESSED) != 0;
        bool sorted = (c.flags & (TCF_SORTUP | TCF_SORTDOWN)) != 0;

        RECTL header{colLeft, 0, right + 1, H};
        WinFillRect(hps, &header, CLR_PALEGRAY);

        RECTL title = pressed ? RECTL{colLeft + 6, -1, right + 1, H - 1} : RECTL{colLeft + 5, 0, right, H};
        // Keeps the title off the mark: with colLeft 0 and width 100 the title ends at 84 and the
        // mark starts at 86, or 85 and 87 when pressed. At width 20 the range becomes 5 to 4 and
        // the text is skipped.
        if (sorted) title.xRight = pressed ? right - 15 : right - 16;
        RECTL clip{title.xLeft, 0, right, H};
        ClipTo(hps, &region, &clip);
        if (title.xRight > title.xLeft)
            WinDrawText(hps, -1, c.title, &title, CLR_BLACK, CLR_PALEGRAY, DT_LEFT | DT_VCENTER | DT_ERASERECT);
        ClipTo(hps, &region, nullptr);

        GpiSetLineType(hps, LINETYPE_SOLID);
        GpiSetColor(hps, CLR_BLACK);
        POINTL a{colLeft, 0}, b{right, H - 1};
        GpiMove(hps, &a);
        GpiBox(hps, DRO_OUTLINE, &b, 0, 0);
        LONG light = pressed ? CLR_DARKGRAY : CLR_WHITE;
        LONG dark = pressed ? CLR_WHITE : CLR_DARKGRAY;
        Line(hps, colLeft + 1, 1, colLeft + 1, H - 2, light);
        Line(hps, colLeft + 1, H - 2, right - 1, H - 2, light);
        Line(hps, colLeft + 1, 1, right - 1, 1, dark);
        Line(hps, right - 1, 1, right - 1, H - 2, dark);

        if (sorted) {
            RECTL markClip{colLeft + 2, 0, right, H};
            ClipTo(hps, &region, &markClip);
            HBITMAP mark = (c.flags & TCF_SORTUP) ? TreeBitmapSortUp : TreeBitmapSortDown;
            POINTL at = pressed ? POINTL{right - 13, H / 2 - 6} : POINTL{right - 14, H / 2 - 5};
            WinDrawBitmap(hps, mark, nullptr, &at, CLR_BLUE, CLR_PALEGRAY, DBM_NORMAL);
            ClipTo(hps, &region, nullptr);
        }
    }
    if (region) GpiDestroyRegion(hps, region);
    // Font id 1 must be deselected before it can be deleted.
    GpiSetCharSet(hps, LCID_DEFAULT);
    GpiDeleteSetId(hps, 1);
}

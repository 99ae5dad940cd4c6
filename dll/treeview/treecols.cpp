// Applying column descriptors to a tree (CTM_SETCOLUMNS), with the per-column horizontal scroll
// bars below it, and saving and restoring column layouts (TreeColumnLayout) for the settings.
#include "fieldbar/fieldbar.h"
#include "treeview/treeint.h"

// Copies an owner's column descriptors into the tree under its write lock and gives each column
// flagged TCF_HSCROLL a scroll bar window. PlaceColumnBar creates a missing bar and otherwise
// moves and resizes it; a bar is a child of the tree's parent, owned by the tree, with the column
// number plus one as its id. Saved layouts pass through QueryTreeColumns, which copies the whole
// column array, and SetTreeColumnWidths, which takes back only the wanted widths.
static void PlaceColumnBar(TreeInfo *info, LONG column, const SWP &tree, LONG y, bool create) {
    TreeColumn &c = info->columns[column];
    LONG x = tree.x + TreeColumnLeft(info, column);
    LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
    if (create || !c.hwndScroll) {
        HWND parent = WinQueryWindow(info->hwnd, QW_PARENT);
        c.hwndScroll = WinCreateWindow(parent, WC_SCROLLBAR, "", WS_VISIBLE | SBS_HORZ, x, y, c.width, cy, info->hwnd,
                                       HWND_TOP, (ULONG)column + 1, nullptr, nullptr);
        c.widestExtent = 0;
        c.widestRow = nullptr;
    } else {
        WinSetWindowPos(c.hwndScroll, NULLHANDLE, x, y, c.width, cy, SWP_MOVE | SWP_SIZE);
    }
}

extern "C" void SetTreeColumns(HWND hwndTree, const TreeColumnSet *set) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || !set || (!set->columns && set->count)) return;
    SWP tree{};
    WinQueryWindowPos(hwndTree, &tree);
    TreeWriteLock lock(info);
    LONG count = set->count > TREE_MAX_COLUMNS ? TREE_MAX_COLUMNS : (LONG)set->count;
    info->columnCount = count;
    for (LONG i = 0; i < count; ++i) {
        TreeColumn &c = info->columns[i];
        // The assignment below overwrites the whole descriptor, including the four fields the
        // control owns, so they are saved here and put back; otherwise the bar's handle could be
        // lost and a second bar created.
        HWND bar = c.hwndScroll;
        LONG widest = c.widestExtent, offset = c.scrollOffset;
        TreeItem *row = c.widestRow;
        c = set->columns[i];
        c.hwndScroll = bar;
        c.widestExtent = widest;
        c.scrollOffset = offset;
        c.widestRow = row;
        // Pooled rows keep the layout their template was built with: a string column holds the
        // address of its pooled text, whatever length the owner gives it again.
        if (info->dataTemplate && c.kind == TCK_STRING) {
            c.inlineLength = info->pooledInline[i];
            c.dataLength = TreeStringColumnLength(c.flags);
        }
    }
    bool first = !info->columnsApplied;
    for (LONG i = 0; i < count; ++i) {
        if (!(info->columns[i].flags & TCF_HSCROLL)) continue;
        if (first)
            PlaceColumnBar(info, i, tree, tree.y - 16, true);
        else
            PlaceColumnBar(info, i, tree, tree.y - WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL), false);
    }
    // Summed only after the first loop has replaced the lengths of pooled string columns, so the
    // total follows the layout those rows were built with.
    ULONG size = 0;
    for (LONG i = 0; i < count; ++i) size += info->columns[i].dataLength;
    info->dataSize = size;
    info->columnsApplied = 1;
    UpdateTreeScrollBarsLocked(info);
}

extern "C" void QueryTreeColumns(HWND hwndTree, TreeColumnLayout *layout) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || !layout) return;
    TreeReadLock lock(info);
    for (int i = 0; i < TREE_MAX_COLUMNS; ++i) layout->columns[i] = info->columns[i];
    layout->valid = 1;
}

extern "C" void SetTreeColumnWidths(HWND hwndTree, const TreeColumnLayout *layout) {
    TreeInfo *info = TREEINFO(hwndTree);
    if (!info || !layout || layout->valid != 1) return;
    HWND bar;
    {
        TreeWriteLock lock(info);
        for (int i = 0; i < TREE_MAX_COLUMNS; ++i) info->columns[i].wantedWidth = layout->columns[i].wantedWidth;
        // Fetched under the lock, whose scope ends before FitFieldBarColumns runs, so that call
        // can take the tree's lock itself.
        bar = info->hwndFieldBar;
    }
    FitFieldBarColumns(bar);
}

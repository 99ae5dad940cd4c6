// The window of "Custom Tree Class": creation with its companions (vertical scroll bar and
// field bar), size, show, presentation parameters, painting, the CTM_ messages and the
// destruction that frees every item. Input is treeinput.cpp, drag and drop treedrag.cpp.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pm/kernel.h>

#include "fieldbar/fieldbar.h"
#include "log/log.h"
#include "treeview/treeint.h"

// Keeps the tree's state in a TreeInfo hung on window word 0 and turns window messages into work
// on it. TreeWndProc builds the state on WM_CREATE, fetches it for later messages and picks a
// handler; what it does not handle itself goes to TreeInputMsg, then TreeDragMsg, then the default
// procedure. State shared with other threads is changed under the write lock, while calls that
// move companion windows are made outside it. The scroll bar and field bar are siblings of the
// tree, so moving, sizing and showing them is done by hand here.
TreeInfo *TreeInfoQuiet(HWND hwnd) {
    TreeInfo *info = hwnd ? (TreeInfo *)WinQueryWindowPtr(hwnd, 0) : nullptr;
    char cls[32] = "";
    // Word 0 of a window of another class holds something else, so the pointer counts only once
    // the class name matches.
    if (info && (WinQueryClassName(hwnd, sizeof cls, cls) <= 0 || strcmp(cls, TREE_CLASS) != 0)) info = nullptr;
    return info;
}

// Same lookup as TreeInfoQuiet, but a failure is logged with the caller's place. It still returns
// null then, so callers must test the result.
TreeInfo *TreeInfoFrom(HWND hwnd, int line, const char *file) {
    TreeInfo *info = TreeInfoQuiet(hwnd);
    if (!info) {
        // Only the part after the last slash is logged: "dll/treeview/a.cpp" gives "a.cpp", and a
        // name without a slash is kept whole.
        const char *slash = strrchr(file, '/');
        LogOut(LOG_ERROR, "[TREEVIEW] TreeInfo=NULL, hwndTree=%d on line %d of %s", (int)hwnd, line,
               slash ? slash + 1 : file);
    }
    return info;
}

// Posts and returns at once, so anything mp1 or mp2 points to must outlive the call until the
// owner takes the message.
void TreeNotify(TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WinPostMsg(WinQueryWindow(info->hwnd, QW_OWNER), msg, mp1, mp2);
}

// Waits for the owner's answer, so the owner's code runs before this returns.
MRESULT TreeNotifySend(TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(WinQueryWindow(info->hwnd, QW_OWNER), msg, mp1, mp2);
}

MRESULT TreeCreate(HWND hwnd, const TreeCreateData *create, PCREATESTRUCT cs) {
    TreeInfo *info = (TreeInfo *)calloc(1, sizeof(TreeInfo));
    if (!info) return (MRESULT)TRUE;  // refuse the window
    info->hwnd = hwnd;
    // Pooled storage needs creation data whose storage is exactly 0; no creation data, or another
    // value, means heap.
    info->storage = create && create->storage == 0 ? TREE_POOLED : TREE_HEAP;
    info->dataSize = TREE_DEFAULT_DATA_SIZE;
    // The list starts with one item that is head, top and tail together, so these pointers are not
    // null after creation.
    info->head = info->top = info->tail = AllocTreeItem(info);
    info->depth = 1;
    info->indent = 20;
    info->displayEnabled = 1;
    info->backColor = 0xFFFFFF;
    info->lineColor = 0x1C3A6E;  // also the fill of selected rows: white text reads 11:1 on it
    info->autoScrollInterval = -1;
    info->rowsPerUnit = 1;
    // A missing, zero or negative capacity becomes 256; the selection and the drag array both
    // start from this number.
    LONG capacity = create && create->capacity > 0 ? create->capacity : 256;
    TreeSelectionReserve(info, (ULONG)capacity);
    info->draggedCapacity = (ULONG)capacity;
    info->dragged = (TreeItem **)calloc((size_t)capacity, sizeof(TreeItem *));
    info->style = cs ? cs->flStyle : 0;
    info->cx = cs ? cs->cx : 0;
    info->cy = cs ? cs->cy : 0;
    DosCreateMutexSem(nullptr, &info->lockMutex, 0, FALSE);
    // Readers wait for the writer without taking messages: a writer that sent to another thread
    // could wait for a reader that waits for it. The debug build's check sees this mutex.
    DosCreateMutexSem(nullptr, &info->writeMutex, 0, FALSE);
    DosSetMutexSemNoSend(info->writeMutex, TRUE);
    if (create) {
        // Clamped to 0..TREE_COLOUR_PAIRS so that the memcpy below stays inside info->colours; a
        // count of -1 copies nothing.
        LONG n = create->colourCount < 0 ? 0 : create->colourCount > TREE_COLOUR_PAIRS ? TREE_COLOUR_PAIRS
                                                                                      : create->colourCount;
        memcpy(info->colours, create->colours, n * sizeof info->colours[0]);
        info->colourCount = n;
    }
    strcpy(info->fontName, "8.Helv");
    // Must come before the calls below: until the word is set, TreeWndProc passes messages to the
    // default procedure, and setting the font at the end sends WM_PRESPARAMCHANGED back to this
    // window.
    WinSetWindowPtr(hwnd, 0, info);
    TreeMeasureFont(info);

    HWND parent = cs ? cs->hwndParent : WinQueryWindow(hwnd, QW_PARENT);
    LONG x = cs ? cs->x : 0, y = cs ? cs->y : 0;
    // The parent is the tree's own parent, but the owner is the tree, so the bar's scroll messages
    // come to TreeWndProc.
    info->hwndVScroll = WinCreateWindow(parent, WC_SCROLLBAR, "", WS_VISIBLE | SBS_VERT, x + info->cx, y,
                                        WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL), info->cy, hwnd, HWND_TOP, 0,
                                        nullptr, nullptr);
    info->hwndFieldBar = WinCreateWindow(parent, FIELDBAR_CLASS, "", WS_VISIBLE, x, y + info->cy, info->cx,
                                         TREE_FIELDBAR_HEIGHT, hwnd, HWND_TOP, 0, nullptr, nullptr);
    WinSendMsg(info->hwndFieldBar, FBM_SETTREE, MPFROMLONG(hwnd), nullptr);
    // The length counts the closing zero: 6 characters plus 1 is 7.
    WinSetPresParam(hwnd, PP_FONTNAMESIZE, (ULONG)strlen("8.Helv") + 1, (PVOID) "8.Helv");
    return nullptr;
}

void TreeDestroy(HWND hwnd) {
    TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(hwnd, 0);
    if (!info) return;
    // Other threads find no TreeInfo from now on; those inside an operation finish first.
    WinSetWindowPtr(hwnd, 0, nullptr);
    LockTreeWrite(info);
    FreeTreeItems(info);
    ReleaseTreeStore(info);
    UnlockTreeWrite(info);
    // The semaphores are closed after the unlock that still uses them, and info goes last because
    // the lines before read its fields.
    DosCloseMutexSem(info->lockMutex);
    DosCloseMutexSem(info->writeMutex);
    free(info->selection);
    free(info->dragged);
    free(info);
}

static void TreeSize(HWND hwnd, TreeInfo *info, LONG cx, LONG cy) {
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    {
        // The inner block drops the lock before the companions are moved, as WinSetWindowPos sends
        // messages; it is taken again below for the scroll position.
        TreeWriteLock lock(info);
        info->cx = cx;
        info->cy = cy;
    }
    // The origin is bottom left. A tree at (10, 20) sized 300 by 200 puts the scroll bar at (310,
    // 20) and the field bar on top at (10, 220).
    WinSetWindowPos(info->hwndVScroll, NULLHANDLE, swp.x + cx, swp.y, WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL), cy,
                    SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(info->hwndFieldBar, NULLHANDLE, swp.x, swp.y + cy, cx, TREE_FIELDBAR_HEIGHT, SWP_MOVE | SWP_SIZE);
    WinPostMsg(info->hwndFieldBar, WM_SIZE, MPFROM2SHORT(cx, TREE_FIELDBAR_HEIGHT),
               MPFROM2SHORT(cx, TREE_FIELDBAR_HEIGHT));
    TreeWriteLock lock(info);
    ClampTreeTopRowLocked(info);
    WinInvalidateRect(hwnd, nullptr, FALSE);
    UpdateTreeScrollBarsLocked(info);
}

static void TreePaintMsg(HWND hwnd, TreeInfo *info) {
    RECTL update;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
    if (!hps) return;
    TreePreparePS(info, hps);
    PaintTree(hps, hwnd, &update);
    GpiSetColor(hps, CLR_BLACK);
    GpiSetLineType(hps, LINETYPE_SOLID);
    // Drawn after the rows so they cannot cover it: a left and a bottom edge. For 300 by 200 the
    // lines end at (0, 199) and (299, 0). GpiLine moves the current position, hence the second
    // GpiMove to the origin.
    POINTL origin{0, 0}, up{0, info->cy - 1}, across{info->cx - 1, 0};
    GpiMove(hps, &origin);
    GpiLine(hps, &up);
    GpiMove(hps, &origin);
    GpiLine(hps, &across);
    TreeReleasePSFonts(hps);
    WinEndPaint(hps);
}

static void TreePresParamChanged(HWND hwnd, TreeInfo *info, ULONG id) {
    if (id == PP_FONTNAMESIZE) {
        char name[sizeof info->fontName] = "";
        ULONG found = 0;
        // The query gets one byte less than the zeroed buffer, so the name stays terminated even
        // when it fills the space.
        if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof name - 1, name, 0) > 0) {
            TreeWriteLock lock(info);
            snprintf(info->fontName, sizeof info->fontName, "%s", name);
        }
        // Runs with no lock held, and also when the query found nothing; the font name already
        // stored is then measured again.
        TreeMeasureFont(info);
        TreeWriteLock lock(info);
        MeasureTreeColumnsLocked(info);
        WinInvalidateRect(hwnd, nullptr, FALSE);
    } else if (id == PP_BACKGROUNDCOLOR) {
        ULONG rgb = 0, found = 0;
        // QPF_NOINHERIT limits this to a colour set on the tree itself; one inherited from an
        // owner leaves backColor alone.
        if (WinQueryPresParam(hwnd, PP_BACKGROUNDCOLOR, 0, &found, sizeof rgb, &rgb, QPF_NOINHERIT) > 0) {
            TreeWriteLock lock(info);
            info->backColor = rgb & 0xFFFFFF;
            WinInvalidateRect(hwnd, nullptr, FALSE);
        }
    }
}

static MRESULT TreeControlMsg(HWND hwnd, TreeInfo *info, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case CTM_SETCOLUMNS: {
        // With a nonzero low half of mp2, mp1 is not read and the existing columns are only
        // measured again.
        if (SHORT1FROMMP(mp2) == 0) {
            SetTreeColumns(hwnd, (const TreeColumnSet *)mp1);
            TreeWriteLock lock(info);
            // The pool is created only while no data template exists, so later column changes do
            // not make a second one. This lock ends with the block, before the next one is taken.
            if (info->storage == TREE_POOLED && !info->dataTemplate) CreateTreeDataPool(info);
        }
        TreeWriteLock lock(info);
        MeasureTreeColumnsLocked(info);
        return nullptr;
    }
    case CTM_CLEAR: {
        TreeWriteLock lock(info);
        ClearTreeLocked(info);
        return nullptr;
    }
    case CTM_QUERYSELECTION: {
        TreeReadLock lock(info);
        LONG index = LONGFROMMP(mp1);
        // An index out of range returns 0 and leaves *mp2 untouched. An item whose user1 is 0
        // returns the same, so only the pointer tells them apart.
        if (index < 0 || index >= info->selectionCount) return nullptr;
        TreeItem *item = info->selection[index];
        if (mp2) *(TreeItem **)mp2 = item;
        // Only the low 16 bits survive: a user1 of 0x12345 comes back as 0x2345.
        return MRFROMSHORT((USHORT)item->user1);
    }
    case CTM_SETTREELINES: {
        TreeWriteLock lock(info);
        SetTreeLinesLocked(info);
        return nullptr;
    }
    case CTM_ENABLEDISPLAY: {
        TreeWriteLock lock(info);
        info->displayEnabled = SHORT1FROMMP(mp1) ? 1 : 0;
        MeasureTreeColumnsLocked(info);
        if (!info->displayEnabled) UpdateTreeScrollBarsLocked(info);
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    }
    case CTM_SETFLAT: {
        TreeWriteLock lock(info);
        info->options |= TIO_FLAT;
        return nullptr;
    }
    case CTM_SETKEEPEMPHASIS: {
        TreeWriteLock lock(info);
        // The sense is inverted: 1 clears the flag, and any other value, 0 included, sets it.
        if (LONGFROMMP(mp1) == 1) info->options &= ~TIO_KEEPEMPHASIS;
        else info->options |= TIO_KEEPEMPHASIS;
        return nullptr;
    }
    case CTM_SETBACKCOLOR: {
        TreeWriteLock lock(info);
        // Nothing is invalidated here, unlike the presentation parameter path, so the colour shows
        // at the next repaint.
        info->backColor = ULONGFROMMP(mp1) & 0xFFFFFF;
        return nullptr;
    }
    case CTM_SETLINECOLOR: {
        TreeWriteLock lock(info);
        info->lineColor = ULONGFROMMP(mp1) & 0xFFFFFF;
        return nullptr;
    }
    }
    return nullptr;
}

extern "C" MRESULT TreeWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CREATE) return TreeCreate(hwnd, (const TreeCreateData *)mp1, (PCREATESTRUCT)mp2);
    TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(hwnd, 0);
    if (!info) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_DESTROY: TreeDestroy(hwnd); return nullptr;
    // The casts to SHORT keep the sign of the two halves of the new size.
    case WM_SIZE: TreeSize(hwnd, info, (SHORT)SHORT1FROMMP(mp2), (SHORT)SHORT2FROMMP(mp2)); return nullptr;
    case WM_SHOW: {
        BOOL show = SHORT1FROMMP(mp1) != 0;
        // Siblings are not hidden along with the tree, so they follow its state here, as do the
        // column scroll bars that exist.
        WinShowWindow(info->hwndVScroll, show);
        WinShowWindow(info->hwndFieldBar, show);
        for (LONG i = 0; i < info->columnCount; ++i)
            if (info->columns[i].hwndScroll) WinShowWindow(info->columns[i].hwndScroll, show);
        return nullptr;
    }
    case WM_PRESPARAMCHANGED: TreePresParamChanged(hwnd, info, LONGFROMMP(mp1)); return nullptr;
    case WM_PAINT: TreePaintMsg(hwnd, info); return nullptr;
    case WM_VSCROLL:
    case WM_HSCROLL: TreeScrollMsg(hwnd, info, msg, mp1, mp2); return nullptr;
    case CTM_SETCOLUMNS:
    case CTM_CLEAR:
    case CTM_QUERYSELECTION:
    case CTM_SETTREELINES:
    case CTM_ENABLEDISPLAY:
    case CTM_SETFLAT:
    case CTM_SETKEEPEMPHASIS:
    case CTM_SETBACKCOLOR:
    case CTM_SETLINECOLOR: return TreeControlMsg(hwnd, info, msg, mp1, mp2);
    }
    // A handled message may well return null, so the flag, not the result, decides whether the
    // next handler is asked.
    bool handled = false;
    MRESULT r = TreeInputMsg(hwnd, info, msg, mp1, mp2, &handled);
    if (handled) return r;
    r = TreeDragMsg(hwnd, info, msg, mp1, mp2, &handled);
    if (handled) return r;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

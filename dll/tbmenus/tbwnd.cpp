// The "TbMenu" window: creation and destruction, its private messages, the menu messages it
// passes to its item menu, choosing a button, and the creation functions.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <pm/drg.h>
#include <pm/res.h>

#include "dynalloc/dynalloc.h"
#include "log/log.h"
#include "tbint.h"
#include "tbthreads.h"

namespace tbm {

namespace {

// Runs the toolbar window, a shell around an inner menu window that holds the buttons. Create
// builds one ToolbarInstance, converts the menu's items into button records and subclasses the
// menu; ToolbarProc then answers settings messages from that instance, passes item messages to the
// inner menu and lays out again after changes. A chosen button either starts a program or is
// reported to the owner through Notify. Replacing the buttons builds and converts a complete new
// menu before swapping it in. The creation functions differ in where the menu comes from and meet
// in CreateToolbarWindow.
constexpr LONG kInstanceWord = 4;

// Null becomes an empty string, and anything beyond max bytes is cut off without a report.
std::string Bounded(const char *s, size_t max) {
    std::string v = s ? s : "";
    if (v.size() > max) v.resize(max);
    return v;
}

char *DupOrNone(const std::string &s) { return s.empty() ? nullptr : TbMenuStrdup(s.c_str()); }

// Fills a copy of a button for the owner: fresh strings, the chosen id.
TBMItem ChosenCopy(const TBMItem &src, USHORT id) {
    // The plain copy brings over the fields that are not strings. Each string pointer is then
    // replaced, so the copy shares no string with the button.
    TBMItem c = src;
    c.bitmapName = TbMenuStrdup(src.bitmapName);
    c.title = TbMenuStrdup(src.title);
    c.action = TbMenuStrdup(src.action);
    c.parameters = TbMenuStrdup(src.parameters);
    c.data = TbMenuStrdup(src.data);
    c.id = id;
    return c;
}

void FreeStrings(TBMItem &c) {
    for (char *s : {c.bitmapName, c.title, c.action, c.parameters, c.data})
        if (s) MEMFREE(s);
}

// Handles a click on a button. Items without a button record end here, after menu mode has been
// closed.
void ChooseItem(ToolbarInstance *inst, USHORT id) {
    MENUITEM mi{};
    if (!WinSendMsg(inst->itemMenu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), &mi)) return;
    // Menu mode ends before the action is carried out, except for items marked MIA_NODISMISS,
    // which leave the menu open.
    if (!(mi.afAttribute & MIA_NODISMISS)) WinSendMsg(inst->itemMenu, MM_ENDMENUMODE, MPFROMSHORT(TRUE), 0);
    const TBMItem *item = (mi.afStyle & MIS_OWNERDRAW) ? reinterpret_cast<const TBMItem *>(mi.hItem) : nullptr;
    if (!item) return;
    // Only the first 14 characters are compared, so any action beginning with "ExecuteProgram"
    // matches. With TBF_NOEXECUTE such a button goes to the owner like the others.
    if (!(inst->style & TBF_NOEXECUTE) && item->action && std::strncmp(item->action, "ExecuteProgram", 14) == 0) {
        // The parameters run as a program of their own; the owner is not told.
        tbm::StartExecuteProgram(item->parameters);
        return;
    }
    // The owner gets a copy, so it may change or delete the button while handling the message. The
    // strings are freed when Notify returns, so the owner must duplicate whatever it wants to
    // keep.
    TBMItem copy = ChosenCopy(*item, id);
    Notify(inst, TBMN_ITEMCHOSEN, &copy);
    FreeStrings(copy);
}

// The four strings are fresh allocations that pass to the caller, with null standing for an empty
// one. The structure is overwritten as a whole, so nothing the caller put in it survives.
MRESULT FillInfo(ToolbarInstance *inst, TBMInfo *info) {
    if (!info) return (MRESULT)FALSE;
    std::memset(info, 0, sizeof *info);
    info->cb = sizeof(TBMInfo);
    info->hmodBitmaps = inst->hmodBitmaps;
    info->columns = inst->columns;
    info->rows = inst->rows;
    info->bitmapPath = DupOrNone(inst->bitmapPath);
    info->defaultBitmap = DupOrNone(inst->defaultBitmap);
    info->style = inst->style;
    info->cellWidth = inst->cellWidth;
    info->cellHeight = inst->cellHeight;
    info->keyColor = inst->keyColor;
    info->backgroundColor = inst->backgroundColor;
    info->itemBackgroundColor = inst->itemBackgroundColor;
    info->font = DupOrNone(inst->font);
    info->bubbleDelay = inst->bubbleDelay;
    info->bubbleReadTime = inst->bubbleReadTime;
    info->hmodResources = inst->hmodResources;
    return (MRESULT)TRUE;
}

bool IsOwnerDrawnItem(ToolbarInstance *inst, USHORT id, MENUITEM &mi) {
    return WinSendMsg(inst->itemMenu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), &mi) && (mi.afStyle & MIS_OWNERDRAW);
}

MRESULT Create(HWND hwnd, ToolbarCreateData *cd) {
    // Returning 0 from WM_CREATE lets creation go on, so unusable data leaves a window without an
    // instance. ToolbarProc and CreateToolbarWindow both test for that. Only a failed allocation
    // returns TRUE, which stops the creation.
    if (!cd || !WinIsWindow(0, cd->hwndItemMenu)) return 0;
    auto *inst = new (std::nothrow) ToolbarInstance();
    if (!inst) return (MRESULT)TRUE;
    inst->cb = sizeof *inst;
    inst->toolbar = hwnd;
    inst->owner = WinQueryWindow(hwnd, QW_OWNER);
    inst->id = (USHORT)WinQueryWindowUShort(hwnd, QWS_ID);
    inst->bitmapPath = Bounded(cd->bitmapPath, kPathField);
    inst->defaultBitmap = Bounded(cd->defaultBitmap, kPathField);
    inst->rows = cd->rows;
    inst->columns = cd->columns;
    inst->style = cd->style;
    inst->cellWidth = cd->cellWidth;
    inst->cellHeight = cd->cellHeight;
    inst->keyColor = cd->keyColor;
    // Keeps the 24 bits of red, green and blue and drops whatever the top byte holds.
    inst->backgroundColor = cd->backgroundColor & 0xFFFFFF;
    inst->itemBackgroundColor = cd->itemBackgroundColor & 0xFFFFFF;
    inst->font = cd->font && *cd->font ? cd->font : "8.Helv";
    inst->hmodResources = cd->hmodResources ? cd->hmodResources : PmQueryResourceModule("quillet");
    inst->hmodBitmaps = cd->hmodBitmaps;
    inst->bubbleDelay = cd->bubbleDelay;
    inst->bubbleReadTime = cd->bubbleReadTime;
    // Stored before the menu is touched, so that messages arriving during the rest of the setup
    // already find the instance.
    WinSetWindowPtr(hwnd, kInstanceWord, inst);
    HWND menu = cd->hwndItemMenu;
    inst->itemMenu = menu;
    // While the menu is owned by HWND_OBJECT, the messages it sends its owner do not reach this
    // toolbar. The toolbar becomes the owner only after the items have been converted.
    WinSetOwner(menu, HWND_OBJECT);
    WinSetPresParam(menu, PP_FONTNAMESIZE, (ULONG)inst->font.size() + 1, (PVOID)inst->font.c_str());
    ULONG bg = inst->itemBackgroundColor;
    WinSetPresParam(menu, PP_MENUBACKGROUNDCOLOR, sizeof bg, &bg);
    ConvertMenuItems(menu, inst, cd->textForm);
    WinSetOwner(menu, hwnd);
    // The previous procedure is kept because Destroy needs it to undo the subclassing.
    inst->menuProc = WinSubclassWindow(menu, ToolbarMenuProc);
    return 0;
}

void Destroy(HWND hwnd, ToolbarInstance *inst) {
    if (!inst) return;
    if (inst->itemMenu) {
        // The menu gets its own procedure back first, so messages sent during the following steps
        // no longer run ToolbarMenuProc on an instance that is being taken apart.
        WinSubclassWindow(inst->itemMenu, inst->menuProc);
        FreeMenuItems(inst, inst->itemMenu);
        UnhookSubmenus(inst, inst->itemMenu);
        // Clears the menu's pointer to the instance, which is deleted below, so InstanceOf cannot
        // return freed memory for this window.
        WinSetWindowPtr(inst->itemMenu, QWL_USER, nullptr);
    }
    if (inst->contextMenu) WinDestroyWindow(inst->contextMenu);
    if (inst->bubble) WinDestroyWindow(inst->bubble);
    if (inst->helpInstance) WinDestroyHelpInstance(inst->helpInstance);
    // Cleared before the delete, so a late message to the toolbar finds null and takes the path
    // without an instance.
    WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
    delete inst;
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The client window keeps the instance in QWL_USER. Until it is set, ci is null and everything
    // except painting goes to the default procedure.
    auto *ci = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, QWL_USER));
    if (ci && msg == WM_COMMAND) {
        ContextCommand(ci, SHORT1FROMMP(mp1));
        return (MRESULT)TRUE;
    }
    if (ci && msg == WM_MENUEND) {
        if (ci->bubble) WinSendMsg(ci->bubble, TBMBBL_RELEASE, 0, 0);
        return 0;
    }
    if (ci && msg == WM_CONTEXTMENU) {
        ShowToolbarContextMenu(ci, ci->itemMenu, mp1 != 0);
        return (MRESULT)TRUE;
    }
    if (ci && msg == DM_DRAGOVER) return DragOverToolbar(ci, hwnd, static_cast<PDRAGINFO>(mp1));
    if (ci && msg == DM_DROP) {
        DropOnToolbar(hwnd, static_cast<PDRAGINFO>(mp1));
        return 0;
    }
    if (ci && msg == WM_PRESPARAMCHANGED &&
        (LONGFROMMP(mp1) == PP_BACKGROUNDCOLOR || LONGFROMMP(mp1) == PP_FONTNAMESIZE)) {
        ClientPresParamChanged(ci, hwnd, LONGFROMMP(mp1));
        return 0;
    }
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        // Switches the presentation space to RGB values, because backgroundColor is stored as RGB
        // and not as a colour index.
        GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
        auto *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, QWL_USER));
        WinFillRect(hps, &r, inst ? (LONG)inst->backgroundColor : SYSCLR_MENU);
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT ToolbarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace

ToolbarInstance *InstanceOf(HWND hwnd) {
    char cls[16] = "";
    WinQueryClassName(hwnd, sizeof cls, cls);
    // Only the toolbar window itself keeps the pointer in its own window word. The windows inside
    // it hold the same pointer in QWL_USER, so the function works for both kinds.
    if (std::strcmp(cls, "TbMenu") == 0) return static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, kInstanceWord));
    return static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, QWL_USER));
}

void Notify(ToolbarInstance *inst, USHORT code, MPARAM mp2) {
    if (!inst || !inst->owner) return;
    // The first parameter packs the toolbar's id and the code. The message is sent, so a pointer
    // in mp2 needs to stay valid only for the duration of this call.
    WinSendMsg(inst->owner, WM_CONTROL, MPFROM2SHORT(inst->id, code), mp2);
}

bool RegisterToolbarClasses(HAB hab) {
    return WinRegisterClass(hab, "TbMenu", ToolbarProc, CS_SIZEREDRAW, 8) &&
           WinRegisterClass(hab, "Hide", ClientProc, CS_SIZEREDRAW, 4);
}

namespace {

MRESULT ToolbarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Handled before the instance is looked up, since Create is what makes the instance.
    if (msg == WM_CREATE) return Create(hwnd, static_cast<ToolbarCreateData *>(mp1));
    auto *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, kInstanceWord));
    if (msg == WM_DESTROY) {
        Destroy(hwnd, inst);
        return 0;
    }
    if (msg == TBMM_GETREVISION) return MRFROMLONG(kRevision);
    if (!inst) {
        // Without an instance the toolbar's private messages answer 0 and do not reach the default
        // procedure. The test relies on their numbers running from TBMM_ENDACTIONLIST to
        // TBMM_HOLDLAYOUT.
        if (msg >= TBMM_ENDACTIONLIST && msg <= TBMM_HOLDLAYOUT) return 0;
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    switch (msg) {
    case TBMM_ENDACTIONLIST:
        if (inst->actionPage) WinPostMsg(inst->actionPage, TBMM_ENDACTIONLIST, 0, 0);
        return 0;
    case TBMM_ADDACTIONENTRY:
        // Both lists of the action page grow together, so that an action's position finds its description.
        if (inst->actionPage && mp1) {
            WinSendDlgItemMsg(inst->actionPage, 3117, LM_INSERTITEM, MPFROMSHORT(LIT_END), mp1);
            WinSendDlgItemMsg(inst->actionPage, 3158, LM_INSERTITEM, MPFROMSHORT(LIT_END), mp2 ? mp2 : (MPARAM) "");
        }
        return 0;
    case TBMM_ADDMENUCMDS:
        AddMenuCommands(inst, LONGFROMMP(mp1), static_cast<const TBMMenuCmd *>(mp2));
        return 0;
    case TBMM_REMOVEMENUCMDS:
        RemoveMenuCommands(inst, LONGFROMMP(mp1), static_cast<const ULONG *>(mp2));
        return 0;
    case WM_CONTEXTMENU:
        ShowToolbarContextMenu(inst, inst->itemMenu, mp1 != 0);
        return (MRESULT)TRUE;
    case TBMM_GETEXTENT: {
        auto *w = static_cast<LONG *>(mp1);
        auto *h = static_cast<LONG *>(mp2);
        if (!w || !h) return (MRESULT)FALSE;
        ULONG ws = WindowStyleOf(inst);
        LONG count = LONGFROMMR(WinSendMsg(inst->itemMenu, MM_QUERYITEMCOUNT, 0, 0));
        if (ws & TBS_MATRIX) {
            // At least one column, so the row count below cannot divide by zero. With 7 buttons, 3
            // columns and a largest button of 20 by 16, there are (7 + 2) / 3 = 3 rows, giving 3 *
            // 20 + 4 = 64 by 3 * 16 + 4 = 52.
            LONG cols = inst->columns ? inst->columns : 1;
            *w = std::min<LONG>(count, inst->columns) * inst->widest + 4;
            *h = ((count + cols - 1) / cols) * inst->tallest + 4;
        } else if (ws & TBS_VERTICAL) {
            *w = inst->widest + 4;
            *h = inst->totalHeight + 4;
        } else {
            *w = inst->totalWidth + 4;
            *h = inst->tallest + 4;
        }
        return (MRESULT)TRUE;
    }
    case TBMM_GETCOLORS:
        if (!mp1 || !mp2) return (MRESULT)FALSE;
        *static_cast<ULONG *>(mp1) = inst->backgroundColor;
        *static_cast<ULONG *>(mp2) = inst->itemBackgroundColor;
        return (MRESULT)TRUE;
    case TBMM_GETFONTNAME: {
        ULONG size = LONGFROMMP(mp2);
        // The name is copied whole or not at all, and size must include the terminator: "8.Helv"
        // has 6 characters and needs a size of 7.
        if (!mp1 || inst->font.size() >= size) return (MRESULT)FALSE;
        std::memcpy(mp1, inst->font.c_str(), inst->font.size() + 1);
        return (MRESULT)TRUE;
    }
    case TBMM_GETSTYLEBITS:
        if (!mp1) return (MRESULT)FALSE;
        *static_cast<ULONG *>(mp1) = inst->style;
        return (MRESULT)TRUE;
    case TBMM_GETCELLSIZE:
        if (!mp1 || !mp2) return (MRESULT)FALSE;
        *static_cast<LONG *>(mp1) = inst->cellWidth;
        *static_cast<LONG *>(mp2) = inst->cellHeight;
        return (MRESULT)TRUE;
    case TBMM_APPLYSTYLE:
        // This test and the next compare the old style with the new one, so inst->style may be
        // overwritten only after both.
        if ((inst->style & TBF_BUBBLEHELP) && !(LONGFROMMP(mp1) & TBF_BUBBLEHELP) && inst->bubble) {
            WinDestroyWindow(inst->bubble);
            inst->bubble = 0;
            inst->hoveredItem = 0;
        }
        if (!(inst->style & TBF_BUBBLEHELP) && (LONGFROMMP(mp1) & TBF_BUBBLEHELP) && !inst->bubble) {
            // Set ahead of time so that CreateBubbleWindow already sees the toolbar with bubble
            // help on. The complete new style follows below.
            inst->style |= TBF_BUBBLEHELP;
            CreateBubbleWindow(inst);
        }
        inst->style = LONGFROMMP(mp1);
        // Both cell sides travel in one parameter, width in the low half and height in the high
        // half. Nothing is laid out here; that takes a separate TBMM_RELAYOUT.
        inst->cellWidth = SHORT1FROMMP(mp2);
        inst->cellHeight = SHORT2FROMMP(mp2);
        return (MRESULT)TRUE;
    case TBMM_APPLYCOLORS: {
        inst->backgroundColor = LONGFROMMP(mp1) & 0xFFFFFF;
        inst->itemBackgroundColor = LONGFROMMP(mp2) & 0xFFFFFF;
        ULONG bg = inst->itemBackgroundColor;
        WinSetPresParam(inst->itemMenu, PP_MENUBACKGROUNDCOLOR, sizeof bg, &bg);
        return (MRESULT)TRUE;
    }
    case TBMM_GETINFO:
        return FillInfo(inst, static_cast<TBMInfo *>(mp1));
    case TBMM_RELAYOUT:
        RelayoutToolbar(inst, true);
        return (MRESULT)TRUE;
    case TBMM_APPLYFONT: {
        const char *font = static_cast<const char *>(mp1);
        if (!font || !*font) return (MRESULT)FALSE;
        // The font is remembered only once the menu has accepted it, so inst->font does not name a
        // font that was refused.
        if (!WinSetPresParam(inst->itemMenu, PP_FONTNAMESIZE, (ULONG)std::strlen(font) + 1, (PVOID)font))
            return (MRESULT)FALSE;
        inst->font = font;
        return (MRESULT)TRUE;
    }
    case TBMM_SETBUBBLETIMING:
        inst->bubbleDelay = LONGFROMMP(mp1);
        inst->bubbleReadTime = LONGFROMMP(mp2);
        return 0;
    case TBMM_OWNERACTIVATED:
        inst->ownerActive = SHORT1FROMMP(mp1) != 0;
        if (inst->ownerActive) {
            // When the owner becomes active, a mouse move is sent for the pointer's present place,
            // mapped into the menu's coordinates. A button under a resting pointer is thus noticed
            // without the user moving the mouse.
            if ((inst->style & TBF_BUBBLEHELP) && inst->itemMenu) {
                POINTL pt;
                WinQueryPointerPos(HWND_DESKTOP, &pt);
                WinMapWindowPoints(HWND_DESKTOP, inst->itemMenu, &pt, 1);
                WinSendMsg(inst->itemMenu, WM_MOUSEMOVE, MPFROM2SHORT((SHORT)pt.x, (SHORT)pt.y), 0);
            }
        } else {
            // When the owner loses activation, an open menu is closed and the hovered button is
            // forgotten, along with the item the bubble shows.
            if (inst->menuModeItem) WinSendMsg(inst->itemMenu, MM_ENDMENUMODE, MPFROMSHORT(TRUE), 0);
            if (inst->style & TBF_BUBBLEHELP) {
                inst->hoveredItem = 0;
                if (inst->bubble) WinSendMsg(inst->bubble, TBMBBL_SETITEM, MPFROM2SHORT(0, 1), 0);
            }
        }
        return 0;
    case TBMM_GETITEMRECT: {
        auto *r = static_cast<PRECTL>(mp2);
        if (!r) return (MRESULT)FALSE;
        HWND from = inst->itemMenu;
        // FALSE keeps the search to the toolbar's own level, so that a hit is known to be relative
        // to the item menu. Which window answered decides how the rectangle is mapped below.
        if (!WinSendMsg(from, MM_QUERYITEMRECT, MPFROM2SHORT(SHORT1FROMMP(mp1), FALSE), r)) {
            // Not a button of the toolbar itself: try the submenu open in menu mode.
            MENUITEM open{};
            if (!inst->menuModeItem ||
                !WinSendMsg(inst->itemMenu, MM_QUERYITEM, MPFROM2SHORT(inst->menuModeItem, FALSE), &open) ||
                !open.hwndSubMenu)
                return (MRESULT)FALSE;
            from = open.hwndSubMenu;
            if (!WinSendMsg(from, MM_QUERYITEMRECT, MPFROM2SHORT(SHORT1FROMMP(mp1), FALSE), r)) return (MRESULT)FALSE;
        }
        // A rectangle is two points in memory, so mapping two points moves both corners from the
        // menu that answered to the toolbar's coordinates.
        WinMapWindowPoints(from, hwnd, reinterpret_cast<PPOINTL>(r), 2);
        return (MRESULT)TRUE;
    }
    case TBMM_HOLDLAYOUT:
        inst->layoutHeld = SHORT1FROMMP(mp1) != 0;
        return 0;

    case MM_INSERTITEM:
    case MM_SETITEM: {
        // The menu is changed first, then the layout, and the owner is told last, so it finds the
        // new item already in place.
        MRESULT r = WinSendMsg(inst->itemMenu, msg, mp1, mp2);
        RelayoutToolbar(inst, false);
        // MM_INSERTITEM carries the item in the first parameter, MM_SETITEM in the second.
        auto *mi = static_cast<PMENUITEM>(msg == MM_INSERTITEM ? mp1 : mp2);
        USHORT id = mi ? mi->id : 0;
        // A successful insertion returns the item's position, which is turned into an id here.
        // After MIT_ERROR the id from the caller's item is reported as it stands.
        if (msg == MM_INSERTITEM && LONGFROMMR(r) != MIT_ERROR) {
            // The item menu may have given the item a fresh id: report the one it has now.
            USHORT at = SHORT1FROMMR(WinSendMsg(inst->itemMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT((SHORT)LONGFROMMR(r)), 0));
            id = at;
        }
        Notify(inst, msg == MM_INSERTITEM ? TBMN_ITEMINSERTED : TBMN_ITEMREPLACED, MPFROMSHORT(id));
        return r;
    }
    case MM_DELETEITEM:
    case MM_REMOVEITEM:
    case MM_SETITEMHANDLE: {
        USHORT id = SHORT1FROMMP(mp1);
        MENUITEM mi{};
        // Only items on the toolbar's own level get the notification and new layout. For an id not
        // found there, the message is just passed on.
        bool own = WinSendMsg(inst->itemMenu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi) != 0;
        if (!own) return WinSendMsg(inst->itemMenu, msg, mp1, mp2);
        if (msg == MM_DELETEITEM) {
            // Deleting discards the item for good, so the button records below it and its own are
            // freed first. MM_REMOVEITEM only takes the item out, and its record is left alone.
            if (mi.hwndSubMenu) FreeMenuItems(inst, mi.hwndSubMenu);
            if ((mi.afStyle & MIS_OWNERDRAW) && mi.hItem) {
                TbMenuFreeItem(reinterpret_cast<TBMItem *>(mi.hItem));
                // Sent straight to the inner menu, so it brings no notification. It clears the
                // pointer to the freed record before the owner is told and the item is deleted.
                WinSendMsg(inst->itemMenu, MM_SETITEMHANDLE, MPFROMSHORT(id), 0);
            }
        }
        // The owner hears of this while the item is still in the menu, the reverse of an
        // insertion. For a deletion the button record is already gone by then.
        Notify(inst, msg == MM_SETITEMHANDLE ? TBMN_ITEMREPLACED : TBMN_ITEMREMOVED, MPFROMSHORT(id));
        MRESULT r = WinSendMsg(inst->itemMenu, msg, mp1, mp2);
        RelayoutToolbar(inst, false);
        return r;
    }
    case MM_QUERYITEMTEXTLENGTH: {
        MENUITEM mi{};
        // Only owner-drawn items are answered from their record, with the title as their text.
        // Other items fall through to the default procedure.
        if (!IsOwnerDrawnItem(inst, SHORT1FROMMP(mp1), mi)) break;
        const TBMItem *item = reinterpret_cast<const TBMItem *>(mi.hItem);
        return MRFROMLONG(item && item->title ? (LONG)std::strlen(item->title) : 0);
    }
    case MM_QUERYITEMTEXT: {
        MENUITEM mi{};
        if (!IsOwnerDrawnItem(inst, SHORT1FROMMP(mp1), mi)) break;
        const TBMItem *item = reinterpret_cast<const TBMItem *>(mi.hItem);
        LONG size = SHORT2FROMMP(mp1);
        char *buf = static_cast<char *>(mp2);
        if (size <= 0 || !buf || !item || !item->title) return 0;
        // One byte is reserved for the terminator: "Print" with a size of 5 yields "Prin" and a
        // result of 4. The result does not count the terminator.
        LONG n = std::min<LONG>((LONG)std::strlen(item->title), size - 1);
        std::memcpy(buf, item->title, (size_t)n);
        buf[n] = '\0';
        return MRFROMLONG(n);
    }
    case MM_SETITEMTEXT: {
        MENUITEM mi{};
        USHORT id = SHORT1FROMMP(mp1);
        if (!IsOwnerDrawnItem(inst, id, mi)) break;
        auto *item = reinterpret_cast<TBMItem *>(mi.hItem);
        if (!item) return (MRESULT)FALSE;
        // The new title is duplicated before the old one is freed, so the caller may pass a
        // pointer to the present title.
        char *title = TbMenuStrdup(static_cast<const char *>(mp2));
        if (item->title) MEMFREE(item->title);
        item->title = title;
        Notify(inst, TBMN_TEXTEDITED, MPFROMSHORT(id));
        RelayoutToolbar(inst, true);
        return (MRESULT)TRUE;
    }
    case MM_STARTMENUMODE:
        // Posted, so the sender gets its answer at once and menu mode starts when the queue
        // reaches the message.
        WinPostMsg(inst->itemMenu, msg, mp1, mp2);
        return 0;
    case MM_QUERYITEM:
    case MM_QUERYITEMCOUNT:
    case MM_ENDMENUMODE:
    case MM_SELECTITEM:
    case MM_QUERYSELITEMID:
    case MM_ITEMPOSITIONFROMID:
    case MM_ITEMIDFROMPOSITION:
    case MM_QUERYITEMATTR:
    case MM_SETITEMATTR:
    case MM_ISITEMVALID:
    case MM_QUERYITEMRECT:
        // These are forwarded unchanged: the toolbar adds no notification and no new layout.
        return WinSendMsg(inst->itemMenu, msg, mp1, mp2);

    case WM_MEASUREITEM:
        return MeasureOwnerItem(inst, static_cast<POWNERITEM>(mp2)->hwnd, static_cast<POWNERITEM>(mp2));
    case WM_DRAWITEM:
        return DrawOwnerItem(inst, static_cast<POWNERITEM>(mp2)->hwnd, static_cast<POWNERITEM>(mp2));
    case WM_SIZE:
        // A width or height of zero, or a negative one, is ignored, so the inner windows keep
        // their last usable placement.
        if (SHORT1FROMMP(mp2) > 0 && SHORT2FROMMP(mp2) > 0) PlaceToolbarScroller(inst, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        return 0;
    case WM_SHOW:
        // The inner windows follow the toolbar, so that none of them stays visible on its own.
        for (HWND w : {inst->scrollBar, inst->client, inst->itemMenu})
            if (w) WinShowWindow(w, SHORT1FROMMP(mp1) != 0);
        return 0;
    case WM_ADJUSTWINDOWPOS: {
        auto *swp = static_cast<PSWP>(mp1);
        if (!swp) return 0;
        if (swp->fl & (SWP_SIZE | SWP_MOVE)) {
            // The inner windows are placed for the new size at once, before the toolbar is drawn.
            SWP now{};
            WinQueryWindowPos(hwnd, &now);
            // A move without SWP_SIZE carries no usable size, so the present one is taken from the
            // window.
            LONG cx = (swp->fl & SWP_SIZE) ? swp->cx : now.cx, cy = (swp->fl & SWP_SIZE) ? swp->cy : now.cy;
            WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT((SHORT)now.cx, (SHORT)now.cy), MPFROM2SHORT((SHORT)cx, (SHORT)cy));
        }
        if (swp->fl & SWP_ACTIVATE) {
            swp->fl &= ~(ULONG)SWP_ACTIVATE;
            WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE);
        }
        return 0;
    }
    case WM_PRESPARAMCHANGED:
        // The background colour and the font belong to the buttons; others are inherited as usual.
        if (LONGFROMMP(mp1) != PP_BACKGROUNDCOLOR && LONGFROMMP(mp1) != PP_FONTNAMESIZE) break;
        PropagatePresParam(inst, hwnd, LONGFROMMP(mp1));
        return 0;
    case WM_UPDATEFRAME:
        // The flag is cleared before the layout runs, so a frame update arriving during it does
        // not start the same work again.
        if ((LONGFROMMP(mp1) & FCF_MENU) && inst->layoutPending) {
            inst->layoutPending = false;
            RelayoutToolbar(inst, false);
            return (MRESULT)TRUE;
        }
        return (MRESULT)FALSE;
    case kUnhandledToolbarMsg:
        break;
    case WM_VSCROLL:
    case WM_HSCROLL:
        ScrollToolbar(inst, msg == WM_VSCROLL, SHORT2FROMMP(mp2));
        return 0;
    case WM_COMMAND:
        // Only commands that come from a menu choose a button. Commands from any other source are
        // swallowed here.
        if (SHORT1FROMMP(mp2) == CMDSRC_MENU) ChooseItem(inst, SHORT1FROMMP(mp1));
        return 0;
    case WM_HELP:
        // Help goes on to the owner with the toolbar's id beside the item's, so the owner can tell
        // which toolbar asked.
        WinPostMsg(inst->owner, WM_HELP, MPFROM2SHORT(SHORT1FROMMP(mp1), inst->id),
                   MPFROM2SHORT(0xD7C2, SHORT2FROMMP(mp2)));
        return 0;
    case WM_INITMENU:
        // Remembers the item in menu mode until WM_MENUEND. TBMM_GETITEMRECT uses it to find the
        // open submenu, and losing activation uses it to decide whether a menu must be closed.
        inst->menuModeItem = SHORT1FROMMP(mp1);
        WinPostMsg(inst->owner, msg, mp1, mp2);
        return 0;
    case WM_MENUEND:
        // The second parameter is replaced by the toolbar's handle, so the owner sees the window
        // it knows and not the inner menu.
        WinPostMsg(inst->owner, msg, mp1, (MPARAM)(ULONG_PTR)hwnd);
        inst->menuModeItem = 0;
        return 0;
    case WM_TRANSLATEACCEL:
        return (MRESULT)FALSE;
    default:
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// Templates of a live toolbar.

bool BuildTemplateBuffer(HWND toolbar, std::vector<BYTE> &out) {
    out.clear();
    ToolbarInstance *inst = InstanceOf(toolbar);
    if (!inst || !inst->itemMenu) return false;
    Template t;
    // TemplateFromMenu writes button texts with FormatItemText, so the stated format has to be the
    // delimited one for ParseItemText to read them back.
    t.format = kTextFormDelimited;
    t.menu = TemplateFromMenu(inst->itemMenu);
    return SerializeTemplate(t, out);
}

bool ReplaceItemsFromTemplate(HWND toolbar, const void *bytes, size_t size, std::string *why) {
    ToolbarInstance *inst = InstanceOf(toolbar);
    if (!inst || !inst->itemMenu) {
        if (why) *why = "the toolbar is not ready";
        return false;
    }
    Template t;
    // Parsing and building the new menu both finish before the live one is touched. A failure up
    // to that point leaves the toolbar with its old buttons.
    if (!ParseTemplate(bytes, size, t, why)) return false;
    HWND menu = CreateMenuFromTemplate(t.menu, toolbar, inst->id);
    if (!menu) {
        if (why) *why = "the toolbar's menu could not be made";
        return false;
    }
    inst->mnemonics.clear();
    // The texts become button records while the new menu is still apart from the toolbar, read in
    // the form the template states. Only then is it swapped in.
    ConvertMenuItems(menu, inst, t.format);
    SwapToolbarMenu(inst, menu);
    return true;
}

bool LoadDefaultItems(HWND toolbar) {
    ToolbarInstance *inst = InstanceOf(toolbar);
    if (!inst) return false;
    HMODULE mod = 0;
    // The owner is asked step by step: first for the module, then for a menu id in it, and for a
    // template buffer only if it gives no id.
    Notify(inst, TBMN_GETDEFAULTMODULE, &mod);
    USHORT idMenu = 0;
    HWND menu = 0;
    ULONG form = kTextFormDelimited;
    if (WinSendMsg(inst->owner, WM_CONTROL, MPFROM2SHORT(inst->id, TBMN_GETDEFAULTID), &idMenu)) {
        menu = WinLoadMenu(HWND_OBJECT, mod, idMenu);
    } else {
        BYTE *buffer = nullptr;
        if (WinSendMsg(inst->owner, WM_CONTROL, MPFROM2SHORT(inst->id, TBMN_GETDEFAULTBUFFER), &buffer) && buffer) {
            // The owner's buffer carries no size: read the stated length, then check the rest.
            uint32_t sig, len;
            // The signature is at offset 0 and the top menu's length at offset 8, after the
            // format. They are copied out because the buffer need not be aligned for 32-bit reads.
            std::memcpy(&sig, buffer, 4);
            std::memcpy(&len, buffer + 8, 4);
            Template t;
            // The length is limited before 8 is added, so the sum cannot wrap. A menu stating 19
            // bytes is parsed as a template of 27.
            if (sig != TBM_TEMPLATE_SIGNATURE || len > kMaxMenuTemplate || !ParseTemplate(buffer, 8 + len, t)) {
                MEMFREE(buffer);
                return false;
            }
            // The buffer passes from the owner to this function, which frees it on both paths. The
            // parsed tree holds its own copies of the texts.
            MEMFREE(buffer);
            form = t.format;
            menu = CreateMenuFromTemplate(t.menu, toolbar, inst->id);
        }
    }
    // Without a new menu the toolbar keeps its present buttons, and the result is still true.
    if (menu) {
        inst->mnemonics.clear();
        ConvertMenuItems(menu, inst, form);
        SwapToolbarMenu(inst, menu);
    }
    return true;
}

bool WriteTemplateFile(HWND toolbar, const char *fileName) {
    std::vector<BYTE> bytes;
    if (!BuildTemplateBuffer(toolbar, bytes)) return false;
    return WriteBytesFile(fileName, bytes);
}

}  // namespace tbm

using namespace tbm;

extern "C" HWND CreateToolbarWindow(HAB hab, HWND parent, HWND owner, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                                    HWND behind, USHORT id, ToolbarCreateData *data) {
    if (!RegisterToolbarClasses(hab)) return 0;
    // Created hidden even when WS_VISIBLE is asked for; it is shown at the end, when layout,
    // bubble and context menu are in place.
    HWND hwnd = WinCreateWindow(parent, "TbMenu", "", style & ~WS_VISIBLE, x, y, cx, cy, owner, behind, id, data, nullptr);
    if (!hwnd) return 0;
    ToolbarInstance *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, 4));
    if (inst) {
        // The corners are left, bottom, right, top, so x = 10 with cx = 200 gives a right edge of
        // 210.
        RECTL rc{x, y, x + cx, y + cy};
        BuildToolbarLayout(inst, rc, style);
        if (inst->style & TBF_BUBBLEHELP) CreateBubbleWindow(inst);
        inst->contextMenu = LoadContextMenu(inst);
        HWND active = WinQueryActiveWindow(HWND_DESKTOP);
        // The starting state, before any TBMM_OWNERACTIVATED arrives: active when the active
        // window is the parent or lies inside it.
        inst->ownerActive = active && (active == parent || WinIsChild(parent, active));
    }
    if (style & WS_VISIBLE) WinShowWindow(hwnd, TRUE);
    return hwnd;
}

namespace {
// Borrows the strings of info without copying them, which is enough because Create copies them
// while the window is being made. Without info the fields stay zero, and Create then picks its own
// font and resource module.
ToolbarCreateData DataFrom(const TBMInfo *info, HWND menu, ULONG form) {
    ToolbarCreateData cd{};
    cd.cb = sizeof cd;
    cd.hwndItemMenu = menu;
    cd.textForm = form;
    if (!info) return cd;
    cd.hmodBitmaps = info->hmodBitmaps;
    cd.columns = info->columns;
    cd.rows = info->rows;
    cd.bitmapPath = info->bitmapPath;
    cd.defaultBitmap = info->defaultBitmap;
    cd.style = info->style;
    cd.cellWidth = info->cellWidth;
    cd.cellHeight = info->cellHeight;
    cd.keyColor = info->keyColor;
    cd.backgroundColor = info->backgroundColor;
    cd.itemBackgroundColor = info->itemBackgroundColor;
    cd.font = info->font;
    cd.bubbleDelay = info->bubbleDelay;
    cd.bubbleReadTime = info->bubbleReadTime;
    cd.hmodResources = info->hmodResources;
    return cd;
}
}  // namespace

extern "C" HWND TbMenuCreateFromResource(HAB hab, HWND parent, HWND owner, ULONG style, LONG x, LONG y, LONG cx,
                                         LONG cy, HWND behind, USHORT id, HMODULE hmod, ULONG idMenu,
                                         const TBMInfo *info, HWND *phwndMenu) {
    HWND menu = WinLoadMenu(HWND_OBJECT, hmod, idMenu);
    if (!menu) return 0;
    WinSetWindowUShort(menu, QWS_ID, id);
    // The caller may use this handle only if a toolbar is returned, since the menu is destroyed
    // when the creation fails.
    if (phwndMenu) *phwndMenu = menu;
    ToolbarCreateData cd = DataFrom(info, menu, kTextFormDelimited);
    HWND tb = CreateToolbarWindow(hab, parent, owner, style, x, y, cx, cy, behind, id, &cd);
    // The menu was loaded here, so it is cleaned up here when no toolbar takes it over.
    if (!tb) WinDestroyWindow(menu);
    return tb;
}

extern "C" HWND CreateToolbarFromTemplate(HAB hab, HWND parent, HWND owner, ULONG style, LONG x, LONG y, LONG cx,
                                          LONG cy, HWND behind, USHORT id, const void *buffer, ULONG size,
                                          const TBMInfo *info, HWND *phwndMenu) {
    Template t;
    std::string why;
    // A template that fails to parse makes no window at all. The reason goes to the log, and the
    // caller sees only 0.
    if (!ParseTemplate(buffer, size, t, &why)) {
        LogOut(LOG_ERROR, "[TBMENU] Toolbar %u not made from its stored buttons: %s", id, why.c_str());
        return 0;
    }
    HWND menu = CreateMenuFromTemplate(t.menu, HWND_OBJECT, id);
    if (!menu) return 0;
    if (phwndMenu) *phwndMenu = menu;
    // The text form comes from the template itself, unlike the two other creation functions, which
    // assume the delimited form.
    ToolbarCreateData cd = DataFrom(info, menu, t.format);
    HWND tb = CreateToolbarWindow(hab, parent, owner, style, x, y, cx, cy, behind, id, &cd);
    if (!tb) WinDestroyWindow(menu);
    return tb;
}

extern "C" HWND CreateToolbarFromMenu(HAB hab, HWND parent, HWND owner, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                                      HWND behind, USHORT id, HWND hwndMenu, const TBMInfo *info) {
    if (!hwndMenu) return 0;
    ToolbarCreateData cd = DataFrom(info, hwndMenu, kTextFormDelimited);
    // The menu belongs to the caller, so on failure it is left alone and not destroyed as in the
    // functions above.
    return CreateToolbarWindow(hab, parent, owner, style, x, y, cx, cy, behind, id, &cd);
}

namespace {
// The id of the next item after `after` (depth first, submenus included) whose action is
// `action`, or 0xFFFF.
USHORT FindActionItem(HWND menu, const char *action, USHORT after, bool &passed) {
    LONG count = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        MENUITEM mi{};
        if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) continue;
        const TBMItem *item = (mi.afStyle & MIS_OWNERDRAW) ? reinterpret_cast<const TBMItem *>(mi.hItem) : nullptr;
        // Tested before passed is updated, so the item `after` itself is not returned again.
        // passed is shared by reference, so once the item is met in a submenu, the search goes on
        // through the levels above.
        if (passed && item && item->action && std::strcmp(item->action, action) == 0) return id;
        if (!passed && id == after) passed = true;
        if (mi.hwndSubMenu) {
            USHORT found = FindActionItem(mi.hwndSubMenu, action, after, passed);
            if (found != 0xFFFF) return found;
        }
    }
    return 0xFFFF;
}
}  // namespace

extern "C" void TbMenuSetActionAttr(HWND toolbar, const char *action, USHORT mask, USHORT value) {
    ToolbarInstance *inst = InstanceOf(toolbar);
    if (!inst || !inst->itemMenu || !action) return;
    // Starting with passed set makes the first search accept any item from the beginning.
    bool passed = true;
    USHORT id = FindActionItem(inst->itemMenu, action, 0, passed);
    while (id != 0xFFFF) {
        WinSendMsg(toolbar, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(mask, value));
        // Each further search starts at the top again and skips everything up to the last id
        // found. If ids 5 and 9 share the action, the searches return 5, then 9, then 0xFFFF,
        // which ends the loop.
        passed = false;
        id = FindActionItem(inst->itemMenu, action, id, passed);
    }
}

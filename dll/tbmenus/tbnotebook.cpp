// The item notebook "Customization": edits the button under the context menu or creates a new
// one, on three pages (Position when creating, General: title and bitmap, Action: action and
// parameters).
#include <cstdlib>
#include <cstring>
#include <string>

#include <pm/gpi.h>
#include <pm/notebook.h>

#include "dynalloc/dynalloc.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "tbint.h"
#include "tbthreads.h"

namespace tbm {

namespace {

// Position page.
enum : USHORT { kEnd = 3123, kAfter = 3124, kBefore = 3125, kRegular = 3159, kStatic = 3122, kSpacer = 3160,
                kPosUndo = 3120, kPosHelp = 3121 };
// General page.
enum : USHORT { kTitle = 3113, kPreview = 3110, kNoBitmap = 3180, kBitmapName = 3112, kGenUndo = 3108,
                kGenHelp = 3133 };
// Action page.
enum : USHORT { kLoading = 3179, kAction = 3117, kDescriptions = 3158, kParameters = 3118, kDescription = 3157,
                kActUndo = 3115, kActHelp = 3116 };
constexpr ULONG kPositionHelp = 16275, kActionHelp = 16280, kGeneralHelp = 16285;
// The entry fields get the first two as limits, and the texts are cut to them again when read.
// kTextBuffer includes the closing zero, so 255 characters fit.
constexpr size_t kActionMax = 255, kParametersMax = 102, kTextBuffer = 256;

// Null until WM_INITDLG has stored the pointer, so the page procedures check it for messages that
// come earlier.
ToolbarInstance *PageInstance(HWND page) { return static_cast<ToolbarInstance *>(WinQueryWindowPtr(page, QWL_USER)); }

std::string ItemText(HWND dlg, USHORT id) {
    char buf[kTextBuffer] = "";
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}

bool Checked(HWND dlg, USHORT id) { return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0)) != 0; }

// The copy is made before the old block is freed, so text may point into the field itself. Null
// clears the field. TbMenuStrdup is used because the control releases these strings later.
void Replace(char *&field, const char *text) {
    char *copy = text ? TbMenuStrdup(text) : nullptr;
    if (field) MEMFREE(field);
    field = copy;
}

// The context item's record (submenus included), with its menu item.
TBMItem *ContextRecord(ToolbarInstance *inst, MENUITEM &mi) {
    mi = MENUITEM{};
    if (!inst->contextItem) return nullptr;
    // TRUE searches the submenus too. The item stays in mi, so the caller can send it back with
    // MM_SETITEM after editing the record in place.
    if (!WinSendMsg(inst->itemMenu, MM_QUERYITEM, MPFROM2SHORT(inst->contextItem, TRUE), &mi)) return nullptr;
    return (mi.afStyle & MIS_OWNERDRAW) ? reinterpret_cast<TBMItem *>(mi.hItem) : nullptr;
}


// Undoes what TBID_EDIT in GeneralPageDlgProc does when it disables the four buttons. The caller
// decides about the edit button, which depends on there being a bitmap.
void EnableBitmapButtons(HWND page, bool editToo) {
    for (USHORT id : {(USHORT)TBID_BUILTIN, (USHORT)TBID_LOADFILE, (USHORT)TBID_CREATE})
        WinEnableWindow(WinWindowFromID(page, id), TRUE);
    WinEnableWindow(WinWindowFromID(page, TBID_EDIT), editToo);
}

PFNWP g_previewProc = nullptr;

// The preview rectangle: its frame, then the edited bitmap, centred where it is smaller.
MRESULT PreviewProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The former procedure paints first and thereby completes the paint cycle; the bitmap is then
    // laid over its result in a separate presentation space.
    MRESULT r = g_previewProc(hwnd, msg, mp1, mp2);
    if (msg != WM_PAINT) return r;
    ToolbarInstance *inst = PageInstance(WinQueryWindow(hwnd, QW_PARENT));
    if (!inst || !inst->editedBitmap) return r;
    BITMAPINFOHEADER2 bih{};
    bih.cbFix = sizeof bih;
    if (!GpiQueryBitmapInfoHeader(inst->editedBitmap, &bih)) return r;
    RECTL rc;
    WinQueryWindowRect(hwnd, &rc);
    LONG w = rc.xRight - rc.xLeft - 2, h = rc.yTop - rc.yBottom - 2;
    // The 1 steps over the frame. In a preview 100 wide, w is 98 and a bitmap of 32 starts at 1 +
    // 33 = 34; one wider than w starts at 1 and is cut off at the right.
    POINTL pt{1 + ((LONG)bih.cx < w ? (w - (LONG)bih.cx) / 2 : 0), 1 + ((LONG)bih.cy < h ? (h - (LONG)bih.cy) / 2 : 0)};
    HPS hps = WinGetPS(hwnd);
    WinDrawBitmap(hps, inst->editedBitmap, nullptr, &pt, 0, 0, DBM_NORMAL);
    WinReleasePS(hps);
    return r;
}

// OK and Cancel on a page concern the whole dialog, which is the notebook's parent. The message is
// posted, so the page's procedure has returned before the dialog acts on it and destroys the page.
void ForwardToNotebook(HWND page, ToolbarInstance *inst, MPARAM mp1, MPARAM mp2) {
    if (inst && inst->editorNotebook)
        WinPostMsg(WinQueryWindow(inst->editorNotebook, QW_PARENT), WM_COMMAND, mp1, mp2);
    (void)page;
}

// The window is loaded first, so a failure leaves no empty page in the notebook. inst reaches the
// page as mp2 of WM_INITDLG, which runs inside WinLoadDlg: the page registers itself in inst and
// fills itself before this returns.
HWND AddPage(HWND book, ToolbarInstance *inst, ULONG id, PFNWP proc, const char *tab) {
    HWND page = WinLoadDlg(book, book, proc, inst->hmodResources, id, inst);
    if (!page) {
        LogOut(LOG_ERROR, "[TBMENU] The page %lu of the item notebook cannot be loaded", (unsigned long)id);
        return 0;
    }
    ULONG pageId = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
    WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(pageId), (MPARAM)tab);
    WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(pageId), (MPARAM)(ULONG_PTR)page);
    return page;
}

// The notebook takes the size that holds a page of 203 by 136 dialog units, and the dialog
// grows or shrinks with it.
void SizeAroundPages(HWND dlg, HWND book) {
    POINTL page{203, 136};
    if (!WinMapDlgPoints(dlg, &page, 1, TRUE)) return;
    RECTL r{0, 0, page.x, page.y};
    // FALSE reverses the calculation: from the page's rectangle to that of the notebook around it.
    if (!WinSendMsg(book, BKM_CALCPAGERECT, &r, (MPARAM)FALSE)) return;
    SWP nb{}, frame{};
    WinQueryWindowPos(book, &nb);
    WinQueryWindowPos(dlg, &frame);
    LONG cx = r.xRight - r.xLeft, cy = r.yTop - r.yBottom;
    WinSetWindowPos(book, 0, 0, 0, cx, cy, SWP_SIZE);
    // nb holds the notebook's size from before the change. If its width grows from 300 to 340, the
    // dialog gains 40 and the space around the notebook stays the same.
    WinSetWindowPos(dlg, 0, 0, 0, frame.cx + cx - nb.cx, frame.cy + cy - nb.cy, SWP_SIZE);
}

}  // namespace

// The edited bitmap is either the button's own handle, lent by FillGeneralPage, or one obtained
// since. Comparing it with the record tells them apart, and the button's own is spared. When
// creating there is no record to compare with, so whatever is held is deleted. editedBitmapOwned
// plays no part in this; it ends up as TBMI_FROMFILE in the record.
void DropEditedBitmap(ToolbarInstance *inst) {
    MENUITEM mi;
    const TBMItem *item = inst->editorMode == 0 ? ContextRecord(inst, mi) : nullptr;
    if (inst->editedBitmap && !(item && item->hbm == inst->editedBitmap)) GpiDeleteBitmap(inst->editedBitmap);
    inst->editedBitmap = 0;
    inst->editedBitmapOwned = false;
}

// The preview paints inst->editedBitmap, so that has to be changed before this is called.
void SetBitmapPreviewName(HWND page, const char *text) {
    WinInvalidateRect(WinWindowFromID(page, kPreview), nullptr, FALSE);
    WinSetDlgItemText(page, kBitmapName, text ? text : "");
}

// Without a context item there is nothing to insert before or after, so those two choices are
// hidden. CreateItemFromDialog reads the buttons set here.
void ResetPositionPage(HWND page, ToolbarInstance *inst) {
    WinSendDlgItemMsg(page, kEnd, BM_SETCHECK, MPFROMSHORT(1), 0);
    WinSendDlgItemMsg(page, kRegular, BM_SETCHECK, MPFROMSHORT(1), 0);
    for (USHORT id : {kAfter, kBefore, kStatic, kSpacer}) WinSendDlgItemMsg(page, id, BM_SETCHECK, MPFROMSHORT(0), 0);
    WinShowWindow(WinWindowFromID(page, kAfter), inst->contextItem != 0);
    WinShowWindow(WinWindowFromID(page, kBefore), inst->contextItem != 0);
}

// Serves both the start of the page and Undo. Dropping the edited bitmap first frees a picture
// chosen since; the button's own survives and is lent to the page again without a copy. When
// creating, title and picture start empty.
void FillGeneralPage(HWND page, ToolbarInstance *inst) {
    DropEditedBitmap(inst);
    MENUITEM mi;
    const TBMItem *item = inst->editorMode == 0 ? ContextRecord(inst, mi) : nullptr;
    WinSetDlgItemText(page, kTitle, item && item->title ? item->title : "");
    if (item && item->hbm) {
        inst->editedBitmap = item->hbm;
        inst->editedBitmapOwned = (item->flags & TBMI_FROMFILE) != 0;
        SetBitmapPreviewName(page, item->bitmapName);
    } else {
        SetBitmapPreviewName(page, "");
    }
    EnableBitmapButtons(page, inst->editedBitmap != 0);
}

// Empties the lists, shows the loading text and asks the owner for its actions. The button's own
// action and parameters are not put in until TBMM_ENDACTIONLIST reaches ActionPageDlgProc, because
// the action has to be looked up in the finished list.
void FillActionPage(HWND page, ToolbarInstance *inst) {
    WinSetDlgItemText(page, kAction, "");
    WinSetDlgItemText(page, kParameters, "");
    WinSetDlgItemText(page, kDescription, "");
    WinSendDlgItemMsg(page, kAction, LM_DELETEALL, 0, 0);
    WinSendDlgItemMsg(page, kDescriptions, LM_DELETEALL, 0, 0);
    WinShowWindow(WinWindowFromID(page, kLoading), TRUE);
    if (!(inst->style & TBF_NOEXECUTE))
        WinSendMsg(inst->toolbar, TBMM_ADDACTIONENTRY, (MPARAM) "ExecuteProgram",
                   (MPARAM)LoadResString(0, inst->hmodResources, kStrExecuteProgram, 0));
    Notify(inst, TBMN_GETACTIONLIST, (MPARAM)(ULONG_PTR)inst->toolbar);
}

void ApplyGeneralPage(ToolbarInstance *inst) {
    HWND page = inst->generalPage;
    MENUITEM mi;
    TBMItem *item = ContextRecord(inst, mi);
    if (!item || !page) return;
    std::string title = ItemText(page, kTitle), name = ItemText(page, kBitmapName);
    if (!title.empty()) {
        if (!item->title || title != item->title) Notify(inst, TBMN_TEXTEDITED, MPFROMSHORT(item->id));
        // The mnemonic is removed while the old title still exists, since Replace frees it; the
        // new one is entered afterwards.
        RemoveMnemonic(inst, item->title, item->id);
        Replace(item->title, title.c_str());
        EnterMnemonic(inst, item->title, item->id);
    } else {
        RemoveMnemonic(inst, item->title, item->id);
        Replace(item->title, nullptr);
    }
    Replace(item->bitmapName, name.empty() ? nullptr : name.c_str());
    // An empty name means a button without a picture, even if a bitmap is still held for editing.
    HBITMAP hbm = name.empty() ? 0 : inst->editedBitmap;
    if (item->hbm != inst->editedBitmap) Notify(inst, TBMN_BITMAPEDITED, MPFROMSHORT(item->id));
    if (item->hbm != hbm) {
        // The button's former picture is no longer shown anywhere.
        if (item->hbm) GpiDeleteBitmap(item->hbm);
        // Strips the resource id from the high 16 bits, as it belonged to the former picture.
        item->flags &= TBMI_FROMFILE;
    }
    // Has to come before item->hbm is changed. If the edited bitmap is the button's own, it has
    // just been deleted above; DropEditedBitmap still finds the same handle in the record and so
    // does not delete it twice.
    if (!hbm) DropEditedBitmap(inst);
    item->hbm = hbm;
    item->flags = (item->flags & ~(ULONG)TBMI_FROMFILE) | (hbm && inst->editedBitmapOwned ? TBMI_FROMFILE : 0);
    inst->editedBitmap = 0;  // the button has it now
    // mi was read before the edits, but its hItem points to the same record and so carries them.
    WinSendMsg(inst->toolbar, MM_SETITEM, MPFROM2SHORT(0, TRUE), &mi);
}

void ApplyActionPage(ToolbarInstance *inst) {
    HWND page = inst->actionPage;
    MENUITEM mi;
    TBMItem *item = ContextRecord(inst, mi);
    if (!item || !page) return;
    std::string action = ItemText(page, kAction).substr(0, kActionMax);
    std::string parameters = ItemText(page, kParameters).substr(0, kParametersMax);
    // Compared now, because Replace frees the old string.
    bool changed = !item->action || action != item->action;
    Replace(item->action, action.c_str());
    Replace(item->parameters, parameters.c_str());
    WinSendMsg(inst->toolbar, MM_SETITEM, MPFROM2SHORT(0, TRUE), &mi);
    if (changed) Notify(inst, TBMN_ACTIONEDITED, MPFROMSHORT(item->id));
}

// Gathers the pages into a new record and inserts it. Returns 1 when the toolbar has taken the
// record and 0 when no button was created; the dialog then stays open with its input.
ULONG CreateItemFromDialog(HWND notebookDlg) {
    auto *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(notebookDlg, QWL_USER));
    if (!inst || !inst->positionPage || !inst->generalPage) return 0;
    HWND pos = inst->positionPage, gen = inst->generalPage;
    USHORT style = MIS_OWNERDRAW;
    if (Checked(pos, kStatic)) style = MIS_STATIC | MIS_OWNERDRAW;
    if (Checked(pos, kSpacer)) style = TBMIS_SPACER | MIS_OWNERDRAW;
    SHORT at = MIT_END;
    if (inst->contextItem && (Checked(pos, kAfter) || Checked(pos, kBefore))) {
        // FALSE leaves out submenus, so a context item inside one gives MIT_NONE and the button
        // goes to the end. With the item at position 2, after means 3 and before means 2.
        SHORT p = SHORT1FROMMR(WinSendMsg(inst->itemMenu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(inst->contextItem, FALSE), 0));
        if (p != MIT_NONE) at = (SHORT)(Checked(pos, kAfter) ? p + 1 : p);
    }
    inst->lowestId = inst->highestId = 0;
    USHORT id = NextFreeItemId(inst->itemMenu, 0xFFFF, inst);
    if (id && id + 1 < kIdLimit) ++id;

    auto *rec = static_cast<TBMItem *>(TbMenuAlloc(sizeof(TBMItem)));
    if (!rec) return 0;
    // Fields not filled below stay null or 0, which stands for none.
    std::memset(rec, 0, sizeof *rec);
    std::string title = ItemText(gen, kTitle), name = ItemText(gen, kBitmapName);
    if (!title.empty()) rec->title = TbMenuStrdup(title.c_str());
    if (!name.empty()) {
        rec->bitmapName = TbMenuStrdup(name.c_str());
        rec->hbm = inst->editedBitmap;
        rec->flags = inst->editedBitmapOwned ? TBMI_FROMFILE : 0;
    }
    // A spacer carries no action, whatever the action page holds.
    if (!(style & TBMIS_SPACER) && inst->actionPage) {
        std::string action = ItemText(inst->actionPage, kAction).substr(0, kActionMax);
        std::string parameters = ItemText(inst->actionPage, kParameters).substr(0, kParametersMax);
        if (!action.empty()) rec->action = TbMenuStrdup(action.c_str());
        if (!parameters.empty()) rec->parameters = TbMenuStrdup(parameters.c_str());
    }
    // A button needs something to show: a picture that has a name, or a title. A spacer needs
    // neither.
    bool usable = (rec->hbm && rec->bitmapName) || rec->title || (style & TBMIS_SPACER);
    if (usable) {
        MENUITEM mi{};
        mi.iPosition = at;
        mi.afStyle = style;
        mi.id = id;
        mi.hItem = (ULONG_PTR)rec;
        if (LONGFROMMR(WinSendMsg(inst->toolbar, MM_INSERTITEM, &mi, nullptr)) != MIT_ERROR) {
            // Otherwise DropEditedBitmap would delete the picture of the new button when the
            // dialog closes.
            if (rec->hbm) inst->editedBitmap = 0;  // the new button has it now
            EnterMnemonic(inst, rec->title, rec->id);  // under the id the toolbar gave it
            return 1;
        }
        LogOut(LOG_ERROR, "[TBMENU] The new button cannot be inserted into the toolbar");
    } else {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                      LoadResString(0, inst->hmodResources, kStrItemRefused, 0),
                      LoadResString(0, inst->hmodResources, kStrError, 1), 0,
                      MB_OK | MB_CRITICAL);
    }
    // TbMenuFreeItem releases the bitmap too, while the page goes on showing it.
    rec->hbm = 0;  // still the page's
    TbMenuFreeItem(rec);
    return 0;
}

MRESULT PositionPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    ToolbarInstance *inst = PageInstance(hwnd);
    switch (msg) {
    case WM_INITDLG:
        inst = static_cast<ToolbarInstance *>(mp2);
        WinSetWindowPtr(hwnd, QWL_USER, inst);
        inst->positionPage = hwnd;
        ResetPositionPage(hwnd, inst);
        return (MRESULT)TRUE;
    case TBMP_SETFOCUS:
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kEnd));
        return 0;
    // No command goes on to WinDefDlgProc, which answers WM_COMMAND by dismissing the dialog, here
    // a single page.
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kPosUndo: if (inst) ResetPositionPage(hwnd, inst); return 0;
        case kPosHelp: DisplayHelp(kPositionHelp); return 0;
        case DID_OK:
        case DID_CANCEL: ForwardToNotebook(hwnd, inst, mp1, mp2); return 0;
        default: return 0;
        }
    // Clears the handle, so that the notebook neither reads nor destroys a window that is gone.
    // The other two pages do the same.
    case WM_DESTROY:
        if (inst) inst->positionPage = 0;
        break;
    default:
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT GeneralPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    ToolbarInstance *inst = PageInstance(hwnd);
    switch (msg) {
    case WM_INITDLG: {
        inst = static_cast<ToolbarInstance *>(mp2);
        WinSetWindowPtr(hwnd, QWL_USER, inst);
        inst->generalPage = hwnd;
        WinSendDlgItemMsg(hwnd, kTitle, EM_SETTEXTLIMIT, MPFROMSHORT(kTextBuffer - 1), 0);
        PFNWP old = WinSubclassWindow(WinWindowFromID(hwnd, kPreview), PreviewProc);
        // If the control were already subclassed, storing PreviewProc here would make it call
        // itself without end.
        if (old && old != PreviewProc) g_previewProc = old;
        FillGeneralPage(hwnd, inst);
        return (MRESULT)TRUE;
    }
    case TBMP_SETFOCUS:
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kTitle));
        return 0;
    // The new picture is read before the old one is dropped, so an unreadable file leaves the
    // edited bitmap and its name as they were.
    case TBMP_BITMAPFILEREADY: {
        const char *file = static_cast<const char *>(mp1);
        if (inst && file) {
            HPS hps = WinGetPS(HWND_DESKTOP);
            LONG result = 0;
            HBITMAP hbm = PmReadBitmapFile(hps, file, &result);
            WinReleasePS(hps);
            if (hbm) {
                DropEditedBitmap(inst);
                inst->editedBitmap = hbm;
                inst->editedBitmapOwned = true;
                SetBitmapPreviewName(hwnd, file);
            } else {
                LogOut(LOG_WARNING, "[TBMENU] The bitmap file %s cannot be read", file);
            }
        }
        EnableBitmapButtons(hwnd, true);
        return 0;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kNoBitmap:
            if (inst) DropEditedBitmap(inst);
            EnableBitmapButtons(hwnd, false);
            SetBitmapPreviewName(hwnd, "");
            return 0;
        case TBID_EDIT: {
            std::string name = ItemText(hwnd, kBitmapName);
            for (USHORT id : {(USHORT)TBID_BUILTIN, (USHORT)TBID_LOADFILE, (USHORT)TBID_CREATE, (USHORT)TBID_EDIT})
                WinEnableWindow(WinWindowFromID(hwnd, id), FALSE);
            // Once the editor has started, the buttons stay disabled until TBMP_BITMAPFILEREADY
            // enables them, so the picture is not exchanged in the meantime. If it does not start,
            // they come back at once.
            if (!StartIconEdit(hwnd, name.c_str())) EnableBitmapButtons(hwnd, inst && inst->editedBitmap);
            return 0;
        }
        case TBID_BUILTIN:
            if (inst) ChooseBuiltinBitmap(hwnd, inst);
            return 0;
        case TBID_LOADFILE:
            if (inst) {
                MENUITEM mi;
                const TBMItem *item = inst->editorMode == 0 ? ContextRecord(inst, mi) : nullptr;
                LoadBitmapFile(hwnd, inst, item ? item->bitmapName : nullptr);
            }
            return 0;
        case TBID_CREATE:
            if (inst) RunCreateBitmapDlg(hwnd, inst);
            return 0;
        case kGenUndo: if (inst) FillGeneralPage(hwnd, inst); return 0;
        case kGenHelp: DisplayHelp(kGeneralHelp); return 0;
        case DID_OK:
        case DID_CANCEL: ForwardToNotebook(hwnd, inst, mp1, mp2); return 0;
        default: return 0;
        }
    case WM_DESTROY:
        if (inst) inst->generalPage = 0;
        break;
    default:
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT ActionPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    ToolbarInstance *inst = PageInstance(hwnd);
    switch (msg) {
    case WM_INITDLG:
        inst = static_cast<ToolbarInstance *>(mp2);
        WinSetWindowPtr(hwnd, QWL_USER, inst);
        inst->actionPage = hwnd;
        WinSendDlgItemMsg(hwnd, kAction, EM_SETTEXTLIMIT, MPFROMSHORT(kActionMax), 0);
        WinSendDlgItemMsg(hwnd, kParameters, EM_SETTEXTLIMIT, MPFROMSHORT(kParametersMax), 0);
        FillActionPage(hwnd, inst);
        return (MRESULT)TRUE;
    case TBMP_SETFOCUS:
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kAction));
        return 0;
    case TBMM_ENDACTIONLIST: {
        WinShowWindow(WinWindowFromID(hwnd, kLoading), FALSE);
        MENUITEM mi;
        const TBMItem *item = inst && inst->editorMode == 0 ? ContextRecord(inst, mi) : nullptr;
        if (!item) return 0;
        if (!item->action) {
            WinSetDlgItemText(hwnd, kParameters, "");
            return 0;
        }
        WinSetDlgItemText(hwnd, kParameters, item->parameters ? item->parameters : "");
        LONG at = LONGFROMMR(WinSendDlgItemMsg(hwnd, kAction, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST),
                                               (MPARAM)item->action));
        // The list does not contain the button's action, so it is appended to both lists. kAction
        // and kDescriptions are matched by index, and an entry in one alone would shift the later
        // ones.
        if (at == LIT_NONE || at < 0) {
            at = LONGFROMMR(WinSendDlgItemMsg(hwnd, kAction, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM)item->action));
            WinSendDlgItemMsg(hwnd, kDescriptions, LM_INSERTITEM, MPFROMSHORT(LIT_END), (MPARAM) "");
            WinSetDlgItemText(hwnd, kDescription, "");
        }
        WinSendDlgItemMsg(hwnd, kAction, LM_SELECTITEM, MPFROMSHORT((SHORT)at), MPFROMSHORT(TRUE));
        WinSetDlgItemText(hwnd, kAction, item->action);
        return 0;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kAction && SHORT2FROMMP(mp1) == CBN_LBSELECT) {
            // The index of the action serves to fetch its text from the parallel list
            // kDescriptions; with nothing selected the description is emptied.
            LONG at = LONGFROMMR(WinSendDlgItemMsg(hwnd, kAction, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            char text[kTextBuffer] = "";
            if (at != LIT_NONE)
                WinSendDlgItemMsg(hwnd, kDescriptions, LM_QUERYITEMTEXT, MPFROM2SHORT((SHORT)at, sizeof text), text);
            WinSetDlgItemText(hwnd, kDescription, text);
        }
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kActUndo: if (inst) FillActionPage(hwnd, inst); return 0;
        case kActHelp: DisplayHelp(kActionHelp); return 0;
        case DID_OK:
        case DID_CANCEL: ForwardToNotebook(hwnd, inst, mp1, mp2); return 0;
        default: return 0;
        }
    case WM_DESTROY:
        if (inst) inst->actionPage = 0;
        break;
    default:
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT ItemNotebookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        inst = static_cast<ToolbarInstance *>(mp2);
        WinSetWindowPtr(hwnd, QWL_USER, inst);
        HWND book = WinWindowFromID(hwnd, kNotebookControl);
        inst->editorNotebook = book;
        for (ULONG region : {BKA_BACKGROUNDPAGECOLORINDEX, BKA_BACKGROUNDMAJORCOLORINDEX, BKA_BACKGROUNDMINORCOLORINDEX})
            WinSendMsg(book, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(SYSCLR_DIALOGBACKGROUND), MPFROMLONG(region));
        WinSendMsg(book, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(SYSCLR_WINDOWSTATICTEXT), MPFROMLONG(BKA_FOREGROUNDMAJORCOLORINDEX));
        WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(90, 30), MPFROMSHORT(BKA_MAJORTAB));
        WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(0, 0), MPFROMSHORT(BKA_MINORTAB));
        // Copies: the pages load texts of their own into the same buffers while they are made.
        const std::string tabPosition = LoadResString(0, inst->hmodResources, kStrPosition, 0);
        const std::string tabGeneral = LoadResString(0, inst->hmodResources, kStrGeneral, 1);
        const std::string tabAction = LoadResString(0, inst->hmodResources, kStrAction, 2);
        HWND first = 0;
        bool loaded = true;
        // The pages form a chain: the position page is loaded in create mode alone, and a further
        // page is tried only if the one before succeeded. action is therefore 0 after a failure at
        // any step.
        if (inst->editorMode == 1) loaded = (first = AddPage(book, inst, kPositionPageId, PositionPageDlgProc, tabPosition.c_str())) != 0;
        HWND general = loaded ? AddPage(book, inst, kGeneralPageId, GeneralPageDlgProc, tabGeneral.c_str()) : 0;
        HWND action = general ? AddPage(book, inst, kActionPageId, ActionPageDlgProc, tabAction.c_str()) : 0;
        if (!action) {
            // Pages loaded up to this point are destroyed in WM_DESTROY.
            WinDismissDlg(hwnd, 2);
            return (MRESULT)TRUE;
        }
        if (!first) first = general;
        SizeAroundPages(hwnd, book);
        // Centred after SizeAroundPages, since the position depends on the final size.
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        // Posted, so that the focus moves once the dialog has finished starting.
        WinPostMsg(first, TBMP_SETFOCUS, 0, 0);
        return (MRESULT)TRUE;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kNotebookControl && SHORT2FROMMP(mp1) == BKN_PAGESELECTED && mp2) {
            auto *n = static_cast<PPAGESELECTNOTIFY>(mp2);
            HWND page = (HWND)(ULONG_PTR)WinSendMsg(n->hwndBook, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(n->ulPageIdNew), 0);
            if (page && (LONG)(ULONG_PTR)page != BOOKERR_INVALID_PARAMETERS) WinPostMsg(page, TBMP_SETFOCUS, 0, 0);
        }
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            if (!inst) return 0;
            // Editing closes the dialog in either case, whereas creating keeps it open when
            // CreateItemFromDialog returns 0.
            if (inst->editorMode == 0) {
                ApplyGeneralPage(inst);
                ApplyActionPage(inst);
                WinDismissDlg(hwnd, 1);
            } else if (CreateItemFromDialog(hwnd)) {
                WinDismissDlg(hwnd, 1);
            }
            return 0;
        case DID_CANCEL:
            WinDismissDlg(hwnd, 2);
            return 0;
        default:
            return 0;
        }
    case WM_DESTROY:
        if (inst) {
            // After a successful OK there is usually nothing left to delete; after Cancel a
            // picture that was chosen but not used is freed here. contextItem still has to name
            // the edited button, or its own bitmap would not be recognised and spared.
            DropEditedBitmap(inst);
            // A page zeroes its handle in its own WM_DESTROY, so the loop goes by address and
            // tests the current value.
            for (HWND *page : {&inst->positionPage, &inst->generalPage, &inst->actionPage})
                if (*page) WinDestroyWindow(*page);
            inst->editorNotebook = 0;
        }
        break;
    default:
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Mode 0 edits the context item and 1 creates a button. It is stored first because WM_INITDLG,
// which runs inside WinDlgBox, chooses the pages by it. The result is 1 for applied, 2 for
// cancelled or a page that could not be loaded, and DID_ERROR if the dialog itself failed to load.
ULONG RunItemNotebook(ToolbarInstance *inst, USHORT mode) {
    inst->editorMode = mode;
    inst->dialogOwner = inst->toolbar;
    ULONG rc = WinDlgBox(HWND_DESKTOP, inst->toolbar, ItemNotebookDlgProc, inst->hmodResources, kNotebookDialogId, inst);
    inst->dialogOwner = 0;
    if (rc == (ULONG)DID_ERROR) LogOut(LOG_ERROR, "[TBMENU] The item notebook cannot be loaded");
    return rc;
}

}  // namespace tbm

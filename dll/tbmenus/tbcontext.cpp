// The toolbar's context menu: popping it (the built-in one or the owner's), its commands, the
// owner's extra entries, and importing and exporting "*.bar" files.
#include <cstring>
#include <string>

#include "dynalloc/dynalloc.h"
#include "log/log.h"
#include "profile/filedlg.h"
#include "tbint.h"

namespace tbm {

namespace {

// Pairs a style flag with the menu entry that it removes.
struct StyleEntry {
    ULONG flag;
    USHORT id;
};
const StyleEntry kStyleEntries[] = {
    {TBF_NOCMSEPARATOR, kCmdSeparator}, {TBF_NOCMSTYLE, kCmdStyle},   {TBF_NOCMIMPORT, kCmdImport},
    {TBF_NOCMEXPORT, kCmdExport},       {TBF_NOCMDEFAULT, kCmdDefault}, {TBF_NOCMEDIT, kCmdEdit},
    {TBF_NOCMCREATE, kCmdCreate},       {TBF_NOCMDELETE, kCmdDelete},
};

// The second parameter is a mask and a value: only the disabled bit is touched, and a value of 0
// enables the entry.
void Enable(HWND menu, USHORT id, bool on) {
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
}

// The directory part of a path, with its final separator.
std::string DirectoryOf(const char *path) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Shows the file dialog for loading or saving and returns false when it is cancelled or cannot be
// shown; chosen is set only on success.
bool AskFile(ToolbarInstance *inst, bool open, std::string &chosen) {
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | (open ? FDS_OPEN_DIALOG : FDS_SAVEAS_DIALOG);
    fd.pszTitle = const_cast<PSZ>(open ? "Load toolbar..." : "Save toolbar as...");
    std::string start = inst->lastToolbarDir + "*.bar";
    std::strncpy(fd.szFullFile, start.c_str(), sizeof fd.szFullFile - 1);
    // dialogOwner is set just for the time the dialog is up and is cleared before the result is
    // examined, so no way out leaves it behind.
    inst->dialogOwner = inst->toolbar;
    HWND dlg = InvokeFileDlg(HWND_DESKTOP, inst->owner, &fd);
    inst->dialogOwner = 0;
    if (!dlg || fd.lReturn != DID_OK) return false;
    chosen = fd.szFullFile;
    // "/bars/my.bar" leaves "/bars/" for the next dialog.
    inst->lastToolbarDir = DirectoryOf(fd.szFullFile).substr(0, kDirField);
    return true;
}

// A cancelled dialog ends silently. A failed read and a rejected template share one message, with
// the reason filled in by the branch that failed.
void Import(ToolbarInstance *inst) {
    std::string file;
    if (!AskFile(inst, true, file)) return;
    std::vector<BYTE> bytes;
    std::string why;
    if (!ReadTemplateFile(file.c_str(), bytes))
        why = "the file cannot be read";
    else if (ReplaceItemsFromTemplate(inst->toolbar, bytes.data(), bytes.size(), &why))
        return;
    std::string text = "The toolbar file " + file + " cannot be loaded: " + why + ".\n\nThe toolbar is unchanged.";
    LogOut(LOG_ERROR, "[TBMENU] %s", text.c_str());
    WinMessageBox(HWND_DESKTOP, inst->owner, text.c_str(), "Toolbar", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}

void Export(ToolbarInstance *inst) {
    std::string file;
    if (!AskFile(inst, false, file)) return;
    if (WriteTemplateFile(inst->toolbar, file.c_str())) return;
    std::string text = "The toolbar cannot be written to " + file + ".";
    LogOut(LOG_ERROR, "[TBMENU] %s", text.c_str());
    WinMessageBox(HWND_DESKTOP, inst->owner, text.c_str(), "Toolbar", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}

}  // namespace

// Loads the built-in menu and deletes the entries that the toolbar's style forbids. This follows
// the style as it is at the time of loading. Returns 0 when the menu cannot be loaded.
HWND LoadContextMenu(ToolbarInstance *inst) {
    HWND menu = WinLoadMenu(HWND_OBJECT, inst->hmodResources, kContextMenuId);
    if (!menu) return 0;
    for (const StyleEntry &e : kStyleEntries)
        if (inst->style & e.flag) WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(e.id, TRUE), 0);
    return menu;
}

// Finds the button the menu is for, offers the owner the chance to supply its own menu, and pops
// up one or the other. The choice and the button are kept in the instance, because the command
// arrives later in ContextCommand.
void ShowToolbarContextMenu(ToolbarInstance *inst, HWND menuWnd, bool atPointer) {
    if (inst->style & TBF_NOCONTEXTMENU) return;
    // Deleting from the item menu goes through the toolbar, while deleting from a submenu goes to
    // the submenu itself.
    inst->contextTarget = menuWnd == inst->itemMenu ? inst->toolbar : menuWnd;
    POINTL pt{0, 0};
    if (atPointer) {
        WinQueryPointerPos(HWND_DESKTOP, &pt);
        WinMapWindowPoints(HWND_DESKTOP, menuWnd, &pt, 1);
    } else {
        // Called from the keyboard there is no useful pointer position, so the middle of the
        // selected item stands in. Without a rectangle the point stays at 0, 0.
        USHORT sel = SHORT1FROMMR(WinSendMsg(menuWnd, MM_QUERYSELITEMID, MPFROM2SHORT(0, FALSE), 0));
        RECTL r{};
        if (WinSendMsg(menuWnd, MM_QUERYITEMRECT, MPFROM2SHORT(sel, FALSE), &r))
            pt = POINTL{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
    }
    inst->contextItem = ItemAtPoint(menuWnd, pt.x, pt.y);
    MENUITEM mi{};
    if (inst->contextItem) WinSendMsg(menuWnd, MM_QUERYITEM, MPFROM2SHORT(inst->contextItem, FALSE), &mi);
    // The owner receives the item under the point, or an all-zero item when there is none.
    HWND popup = (HWND)(ULONG_PTR)WinSendMsg(inst->owner, WM_CONTROL, MPFROM2SHORT(inst->id, TBMN_GETCONTEXTMENU), &mi);
    inst->ownerContextMenu = popup;
    if (!popup) {
        popup = inst->contextMenu;
        if (!popup) return;
        bool spacer = mi.afStyle & TBMIS_SPACER;
        // A spacer can be deleted but has nothing to edit; with no button under the point, both
        // entries are disabled.
        Enable(popup, kCmdEdit, inst->contextItem && !spacer);
        Enable(popup, kCmdDelete, inst->contextItem != 0);
    }
    if (inst->bubble) WinSendMsg(inst->bubble, TBMBBL_PRESS, 0, 0);
    // The point was in the menu's coordinates for the item search; the popup is placed on the
    // desktop.
    WinMapWindowPoints(menuWnd, HWND_DESKTOP, &pt, 1);
    WinPopupMenu(HWND_DESKTOP, inst->client, popup, pt.x, pt.y, 0,
                 PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD);
}

// Carries out a command from the menu that was shown last. When that menu was the owner's, its ids
// may overlap the built-in ones, so each command goes to the owner before the switch can interpret
// it.
void ContextCommand(ToolbarInstance *inst, USHORT cmd) {
    if (inst->ownerContextMenu) {
        Notify(inst, TBMN_MENUCMD, MPFROM2SHORT(cmd, inst->contextItem));
        return;
    }
    switch (cmd) {
    case kCmdStyle:
        RunToolbarStyleDlg(inst);
        return;
    case kCmdEdit:
        if (inst->contextItem) RunItemNotebook(inst, 0);
        return;
    case kCmdCreate:
        RunItemNotebook(inst, 1);
        return;
    case kCmdDelete:
        if (inst->contextItem)
            WinSendMsg(inst->contextTarget ? inst->contextTarget : inst->toolbar, MM_DELETEITEM,
                       MPFROM2SHORT(inst->contextItem, TRUE), 0);
        return;
    case kCmdDefault:
        LoadDefaultItems(inst->toolbar);
        return;
    case kCmdImport:
        Import(inst);
        return;
    case kCmdExport:
        Export(inst);
        return;
    default:
        // A command not listed here, such as one added by AddMenuCommands, belongs to the owner.
        // dialogOwner names the owner while it handles the command.
        inst->dialogOwner = inst->owner;
        Notify(inst, TBMN_MENUCMD, MPFROM2SHORT(cmd, inst->contextItem));
        inst->dialogOwner = 0;
        return;
    }
}

// Appends the owner's entries to the end of the built-in menu. ContextCommand passes their ids on
// only when they differ from the built-in ones, so a clash would run the built-in command.
void AddMenuCommands(ToolbarInstance *inst, ULONG count, const TBMMenuCmd *cmds) {
    if (!inst->contextMenu || !cmds) return;
    for (ULONG i = 0; i < count; ++i) {
        MENUITEM mi{};
        mi.iPosition = MIT_END;
        mi.afStyle = MIS_TEXT;
        mi.id = (USHORT)cmds[i].id;
        WinSendMsg(inst->contextMenu, MM_INSERTITEM, &mi, (MPARAM)cmds[i].text);
    }
}

// Takes entries out by id, the counterpart of AddMenuCommands.
void RemoveMenuCommands(ToolbarInstance *inst, ULONG count, const ULONG *ids) {
    if (!inst->contextMenu || !ids) return;
    for (ULONG i = 0; i < count; ++i) WinSendMsg(inst->contextMenu, MM_DELETEITEM, MPFROM2SHORT((USHORT)ids[i], TRUE), 0);
}

}  // namespace tbm

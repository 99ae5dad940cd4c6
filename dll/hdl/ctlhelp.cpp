// The menu, list box and spin button helpers: single window-system calls, or a loop over item
// positions; none keeps state.
#include "hdl/ctlhelp.h"

#include <pm/dlg.h>

#include <cstring>

namespace {

// Turns each helper into messages to the control, which holds all the state. Menu changes go
// through SetAttr and InsertItem; lookups made with IdWithSubmenus also find items in nested
// menus, while MenuUncheckAll and MenuHasItem pass FALSE and stay on the given level. Results come
// from the control's reply, so a failed message shows up as FALSE, a negative index or an
// unchanged 0, depending on the helper.
MPARAM IdWithSubmenus(ULONG id) { return MPFROM2SHORT(id, TRUE); }

// mask picks the attribute bits to change and value gives their new state: MIA_CHECKED with 0
// removes the check mark and leaves a disabled item disabled.
BOOL SetAttr(HWND menu, ULONG id, USHORT mask, USHORT value) {
    return (BOOL)(uintptr_t)WinSendMsg(menu, MM_SETITEMATTR, IdWithSubmenus(id), MPFROM2SHORT(mask, value));
}

LONG InsertItem(HWND menu, ULONG id, USHORT style, HWND submenu, PCSZ text) {
    MENUITEM item;
    // Zeroing leaves the attributes clear, so a new item starts enabled and unchecked.
    std::memset(&item, 0, sizeof item);
    item.iPosition = MIT_END;
    item.afStyle = style;
    item.id = (USHORT)id;
    item.hwndSubMenu = submenu;
    return LONGFROMMR(WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&item), MPFROMP(text)));
}

} // namespace

extern "C" HWND CtlMenuCreatePopup(HWND parent, ULONG id) {
    return WinCreateWindow(parent, WC_MENU, "", 0, 0, 0, 0, 0, parent, HWND_TOP, id, nullptr, nullptr);
}

extern "C" HWND CtlMenuInsertSubmenu(HWND menu, ULONG id, PCSZ text) {
    // The submenu window has to exist first, since the item stores its handle. That handle is
    // returned, not the position of the item.
    HWND submenu = WinCreateWindow(menu, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, menu, HWND_TOP, id, nullptr, nullptr);
    InsertItem(menu, id, MIS_TEXT | MIS_SUBMENU, submenu, text);
    return submenu;
}

extern "C" LONG CtlMenuInsertItem(HWND menu, ULONG id, PCSZ text) { return InsertItem(menu, id, MIS_TEXT, 0, text); }

// Separators made here share id 0, so a single one cannot be addressed by id.
extern "C" LONG CtlMenuInsertSeparator(HWND menu) { return InsertItem(menu, 0, MIS_SEPARATOR, 0, nullptr); }

extern "C" ULONG CtlMenuQueryItemChecked(HWND menu, ULONG id) {
    USHORT attr = SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, IdWithSubmenus(id), MPFROMSHORT(MIA_CHECKED)));
    return (attr & MIA_CHECKED) ? 1 : 0;
}

extern "C" BOOL CtlMenuCheckItem(HWND menu, ULONG id) { return SetAttr(menu, id, MIA_CHECKED, MIA_CHECKED); }

extern "C" BOOL CtlMenuUncheckItem(HWND menu, ULONG id) { return SetAttr(menu, id, MIA_CHECKED, 0); }

extern "C" BOOL CtlMenuEnableItem(HWND menu, ULONG id, ULONG enable) {
    // The attribute means disabled, so the sense of enable is reversed.
    return SetAttr(menu, id, MIA_DISABLED, enable ? 0 : MIA_DISABLED);
}

extern "C" BOOL CtlMenuCascadeSubmenu(HWND menu, ULONG id, ULONG defaultId) {
    MENUITEM item;
    // item is filled only by a successful query, so hwndSubMenu may be read only after that test.
    if (!WinSendMsg(menu, MM_QUERYITEM, IdWithSubmenus(id), MPFROMP(&item)) || !item.hwndSubMenu) return FALSE;
    HWND submenu = item.hwndSubMenu;
    WinSetWindowBits(submenu, QWL_STYLE, MS_CONDITIONALCASCADE, MS_CONDITIONALCASCADE);
    LONG current = LONGFROMMR(WinSendMsg(submenu, MM_QUERYDEFAULTITEMID, 0, 0));
    // The default item of a conditional cascade carries a check mark; the old one's is removed
    // before the new default is set. A negative or zero id means there is nothing to uncheck.
    if (current > 0) SetAttr(submenu, (ULONG)current, MIA_CHECKED, 0);
    return (BOOL)(uintptr_t)WinSendMsg(submenu, MM_SETDEFAULTITEMID, MPFROMLONG(defaultId), 0);
}

extern "C" LONG MenuUncheckAll(HWND menu) {
    LONG count = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        // The cast restores the sign: an error arrives as 0xFFFF, which would be 65535 without it
        // and never equal MIT_ERROR (-1). Items handled before such an error stay unchecked.
        LONG id = (SHORT)SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMLONG(pos), 0));
        if (id == MIT_ERROR) return -1;
        USHORT attr = SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, FALSE), MPFROMSHORT(MIA_CHECKED)));
        if (attr & MIA_CHECKED) WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, FALSE), MPFROM2SHORT(MIA_CHECKED, 0));
    }
    return 0;
}

extern "C" BOOL MenuHasItem(HWND menu, ULONG id) {
    MENUITEM item;
    return (BOOL)(uintptr_t)WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&item));
}

extern "C" LONG ListInsertWithHandle(HWND list, PCSZ text, ULONG_PTR handle) {
    LONG index = LONGFROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(text)));
    // A negative index is an insertion error, and there is then no item to attach the handle to.
    if (index >= 0) WinSendMsg(list, LM_SETITEMHANDLE, MPFROMLONG(index), (MPARAM)handle);
    return index;
}

// The first item with the handle wins. If none has it, the selection is left as it was.
extern "C" ULONG ListSelectByHandle(HWND list, ULONG_PTR handle) {
    LONG count = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0));
    for (LONG i = 0; i < count; ++i) {
        if ((ULONG_PTR)WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMLONG(i), 0) == handle) {
            WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(i), MPFROMLONG(TRUE));
            return 1;
        }
    }
    return 0;
}

extern "C" LONG SpinQueryValue(HWND dialog, ULONG spinId) {
    LONG value = 0;
    // A buffer size of 0 asks for the value as a LONG instead of text; SPBQ_ALWAYSUPDATE makes the
    // control take over what has been typed. Without an answer the result is 0.
    WinSendDlgItemMsg(dialog, spinId, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
    return value;
}

extern "C" LONG SpinQueryUpper(HWND dialog, ULONG spinId) {
    LONG upper = 0, lower = 0;
    WinSendDlgItemMsg(dialog, spinId, SPBM_QUERYLIMITS, MPFROMP(&upper), MPFROMP(&lower));
    return upper;
}

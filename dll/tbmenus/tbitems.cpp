// The buttons of a toolbar: converting menu items into buttons, unique ids, loading their
// bitmaps, freeing them, swapping the item menu, and the item menu's subclass.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "dynalloc/dynalloc.h"
#include "log/log.h"
#include "tbint.h"

namespace tbm {

namespace {

// Reads an item's text with two queries: the length first, then the text into a buffer with one
// byte more for the terminator, cut afterwards to what was really copied. An item without text, or
// a failed query, gives an empty string.
std::string ItemText(HWND menu, USHORT id) {
    LONG len = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMTEXTLENGTH, MPFROMSHORT(id), 0));
    if (len <= 0) return {};
    std::string text((size_t)len + 1, '\0');
    LONG got = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, len + 1), text.data()));
    text.resize(got > 0 ? (size_t)got : 0);
    return text;
}

// Gathers the ids of a menu and of its submenus into `ids` and, on the way, widens the
// lowestId/highestId range of `inst` when one is given. The recursion ends past the depth limit,
// so ids nested deeper than that are not in the set.
void CollectIds(HWND menu, std::set<USHORT> &ids, ToolbarInstance *inst, int depth) {
    if (depth > kMaxTemplateDepth + 1) return;
    LONG count = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        ids.insert(id);
        if (inst && id) {
            if (!inst->lowestId || id < inst->lowestId) inst->lowestId = id;
            // Ids from kIdLimit up are collected but do not raise highestId; NextFreeItemId adds 1
            // to highestId, and this keeps that sum from wrapping round to 0.
            if (id < kIdLimit && id > inst->highestId) inst->highestId = id;
        }
        MENUITEM mi{};
        if (WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi) && mi.hwndSubMenu)
            CollectIds(mi.hwndSubMenu, ids, inst, depth + 1);
    }
}

// Loads a bitmap from a name that is either a resource number or a file name, and records its
// source in `flags`. On failure it returns 0 and leaves `flags` as they were, so LoadItemBitmap
// can try another name with the same value.
HBITMAP LoadNamed(ToolbarInstance *inst, const char *name, ULONG &flags) {
    if (!name || !*name) return 0;
    HPS hps = WinGetPS(HWND_DESKTOP);
    HBITMAP hbm = 0;
    long id = 0;
    if (ParseBitmapNumber(name, &id)) {
        // A name that reads as a number is not tried as a file, even when the number is out of
        // range or the resource is missing.
        if (id > 0 && id < 0x10000) {
            hbm = GpiLoadBitmap(hps, inst->hmodBitmaps, (ULONG)id, 0, 0);
            // The resource id goes into the upper half of the flags and the lower half is kept: id
            // 300 (0x12C) gives 0x012C0000 plus the old low word.
            if (hbm) flags = (flags & 0xFFFF) | ((ULONG)id << 16);
        }
    } else {
        LONG result = 0;
        hbm = PmReadBitmapFile(hps, name, &result);
        // The name is tried as it stands first; only a relative one is then looked for in the
        // directories of bitmapPath. These are separated by blanks, so a directory with a blank in
        // its name would be split in two. The first directory with a readable file wins.
        if (!hbm && name[0] != '/') {
            std::string path = inst->bitmapPath;
            size_t pos = 0;
            while (!hbm && pos < path.size()) {
                size_t end = path.find(' ', pos);
                if (end == std::string::npos) end = path.size();
                std::string dir = path.substr(pos, end - pos);
                pos = end + 1;
                if (dir.empty()) continue;
                std::string full = dir + "/" + name;
                hbm = PmReadBitmapFile(hps, full.c_str(), &result);
            }
        }
        if (hbm) flags |= TBMI_FROMFILE;
    }
    WinReleasePS(hps);
    return hbm;
}

// Makes the key colour (or, with TBF_RECOLOR, the colour of the first pel) of a bitmap the
// item background colour.
void Recolour(ToolbarInstance *inst, HBITMAP hbm) {
    if (!(inst->style & (TBF_KEYCOLOR | TBF_RECOLOR)) || !hbm) return;
    BITMAPINFOHEADER2 bih{};
    bih.cbFix = sizeof bih;
    // The bounds keep the pel buffer below within reason: 4096 x 4096 pels at 3 bytes make 48 MB.
    // A larger or empty bitmap stays as it is.
    if (!GpiQueryBitmapInfoHeader(hbm, &bih) || bih.cx == 0 || bih.cy == 0 || bih.cx > 4096 || bih.cy > 4096) return;
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    HPS hps = GpiCreatePS(0, hdc, &sz, PU_PELS | GPIA_ASSOC);
    if (!hps) {
        DevCloseDC(hdc);
        return;
    }
    GpiSetBitmap(hps, hbm);
    struct Info {
        BITMAPINFOHEADER2 h;
        RGB2 table[256];
    } info{};
    info.h.cbFix = sizeof(BITMAPINFOHEADER2);
    info.h.cx = bih.cx;
    info.h.cy = bih.cy;
    info.h.cPlanes = 1;
    // The bits are fetched as 24 bits per pel whatever the bitmap's own depth, so each pel is
    // three bytes, blue first, and compares directly with a 0xRRGGBB colour.
    info.h.cBitCount = 24;
    // Scan lines are padded to a multiple of 4 bytes: 5 pels take 15 bytes and a row of 16. The
    // loop must step by this width, not by cx * 3.
    size_t row = ((size_t)bih.cx * 3 + 3) & ~(size_t)3;
    std::vector<BYTE> bits(row * bih.cy);
    if (GpiQueryBitmapBits(hps, 0, (LONG)bih.cy, bits.data(), (PBITMAPINFO2)&info) > 0) {
        ULONG key = inst->keyColor & 0xFFFFFF;
        // With both styles set the fixed key colour wins; the first pel counts only under
        // TBF_RECOLOR alone. PM stores the bottom line first, so that pel is the lower left one.
        if (!(inst->style & TBF_KEYCOLOR)) key = (ULONG)bits[0] | (ULONG)bits[1] << 8 | (ULONG)bits[2] << 16;
        ULONG to = inst->itemBackgroundColor & 0xFFFFFF;
        for (ULONG y = 0; y < bih.cy; ++y)
            for (ULONG x = 0; x < bih.cx; ++x) {
                BYTE *p = &bits[y * row + x * 3];
                ULONG c = (ULONG)p[0] | (ULONG)p[1] << 8 | (ULONG)p[2] << 16;
                if (c == key) {
                    p[0] = (BYTE)to;
                    p[1] = (BYTE)(to >> 8);
                    p[2] = (BYTE)(to >> 16);
                }
            }
        GpiSetBitmapBits(hps, 0, (LONG)bih.cy, bits.data(), (PBITMAPINFO2)&info);
    }
    // The bitmap must be deselected before the presentation space goes: a bitmap can be selected
    // into only one device context at a time, and the button needs it for painting.
    GpiSetBitmap(hps, 0);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
}

}  // namespace

// Returns `wanted` when no item has it; 0 and 0xFFFF ask for a fresh id. Next choice is one above
// the highest id seen: with 1, 2 and 7 in use that is 8. When highestId is 0xFFEF the sum reaches
// kIdLimit and is refused, and the search from 1 finds 3 in the same example. 0 means that no id
// is left.
USHORT NextFreeItemId(HWND hwndMenu, USHORT wanted, ToolbarInstance *inst) {
    std::set<USHORT> ids;
    CollectIds(hwndMenu, ids, inst, 0);
    // The menu may be a submenu or one not yet attached to the toolbar, so the item menu's ids are
    // counted too; an id has to be unique across the whole toolbar.
    if (inst && inst->itemMenu && inst->itemMenu != hwndMenu) CollectIds(inst->itemMenu, ids, inst, 0);
    if (wanted != 0xFFFF && wanted != 0 && !ids.count(wanted)) return wanted;
    USHORT next = inst ? (USHORT)(inst->highestId + 1) : 1;
    if (next > 0 && next < kIdLimit && !ids.count(next)) return next;
    // The ids above the highest are used up: take the lowest id that no item has.
    for (ULONG id = 1; id < kIdLimit; ++id)
        if (!ids.count((USHORT)id)) return (USHORT)id;
    return 0;
}

bool ParseBitmapNumber(const char *text, long *value) {
    if (!text) return false;
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return false; // empty or blank: a file name
    bool negative = *p == '-';
    if (negative) ++p;
    long n = 0;
    // The value stops growing once it reaches 0x10000, which avoids overflow on long digit
    // strings: "99999999" ends as 99999, still a number but one that LoadNamed refuses.
    for (; std::isdigit((unsigned char)*p); ++p)
        if (n < 0x10000) n = n * 10 + (*p - '0'); // far above any resource id: no more growth
    while (*p == ' ' || *p == '\t') ++p;
    // Any other character left over makes the text a file name: "12.bmp" stops at the dot and is
    // no number.
    if (*p) return false;
    if (value) *value = negative ? -n : n;
    return true;
}

// Gives a button its bitmap by trying the item's own name, then the toolbar's default name, then
// the built-in default resource. A record that already holds a bitmap is left alone, so calling
// this again is harmless, but a changed bitmapName takes effect only after hbm has been released
// and cleared.
void LoadItemBitmap(ToolbarInstance *inst, TBMItem *item) {
    if (!inst || !item || item->hbm) return;
    // The resource id in the upper half and the from-file mark describe the previous bitmap; both
    // are dropped here and set again by whichever LoadNamed call succeeds. With the built-in
    // default they stay clear.
    ULONG flags = item->flags & ~TBMI_FROMFILE & 0xFFFF;
    HBITMAP hbm = LoadNamed(inst, item->bitmapName, flags);
    if (!hbm && !inst->defaultBitmap.empty()) hbm = LoadNamed(inst, inst->defaultBitmap.c_str(), flags);
    if (!hbm) {
        HPS hps = WinGetPS(HWND_DESKTOP);
        hbm = GpiLoadBitmap(hps, inst->hmodResources, kDefaultBitmapId, 0, 0);
        WinReleasePS(hps);
    }
    Recolour(inst, hbm);
    item->hbm = hbm;
    item->flags = flags;
}

// Turns the items of a menu, submenus included, into owner-drawn buttons whose hItem points to a
// TBMItem parsed from the item text in the given form. Items that already carry a record keep it.
// The records belong to the menu from then on and are released by FreeMenuItems.
void ConvertMenuItems(HWND hwndMenu, ToolbarInstance *inst, ULONG form) {
    LONG count = LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMCOUNT, 0, 0));
    WinSetWindowPtr(hwndMenu, QWL_USER, inst);
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(hwndMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        bool later = false;
        // Looks for the same id further on in the menu. Items are addressed by id, so with
        // duplicates a query reaches only the first of them.
        for (LONG p2 = pos + 1; p2 < count && !later; ++p2)
            later = SHORT1FROMMR(WinSendMsg(hwndMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(p2), 0)) == id;
        MENUITEM mi{};
        if (!WinSendMsg(hwndMenu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) continue;
        std::string text = ItemText(hwndMenu, id);
        // All but the last of several equal ids get a fresh one: with 5, 5, 5 the first two are
        // renumbered and the third keeps 5. The item is taken out and put back at its old position
        // under the new id; MM_REMOVEITEM, unlike MM_DELETEITEM, leaves its submenu alive for
        // that.
        if (later) {
            USHORT fresh = NextFreeItemId(hwndMenu, 0xFFFF, inst);
            WinSendMsg(hwndMenu, MM_REMOVEITEM, MPFROM2SHORT(id, FALSE), 0);
            mi.iPosition = (SHORT)pos;
            mi.id = fresh;
            WinSendMsg(hwndMenu, MM_INSERTITEM, &mi, (MPARAM)text.c_str());
            id = fresh;
            if (inst && fresh > inst->highestId && fresh < kIdLimit) inst->highestId = fresh;
        }
        // Submenus come before the test for finished buttons below, so the items under an already
        // converted button are converted as well.
        if (mi.hwndSubMenu) {
            ConvertMenuItems(mi.hwndSubMenu, inst, form);
            WinSetOwner(mi.hwndSubMenu, hwndMenu);
            SubclassSubmenu(inst, mi.hwndSubMenu);
        }
        bool spacer = mi.afStyle & TBMIS_SPACER;
        if ((mi.afStyle & MIS_OWNERDRAW) && mi.hItem) continue;  // already a button
        // The text now lives in the record, so the text, break and bitmap styles have to go; what
        // remains is an item that the toolbar measures and draws itself.
        mi.afStyle = (USHORT)((mi.afStyle | MIS_OWNERDRAW) & ~(MIS_TEXT | MIS_BREAK | MIS_BITMAP));
        // A spacer gets an empty, zeroed record: its text is not parsed, and it takes no bitmap
        // and no mnemonic.
        TBMItem *item = spacer ? static_cast<TBMItem *>(std::calloc(1, sizeof(TBMItem)))
                               : ParseItemText(text.c_str(), form);
        if (item && !spacer) LoadItemBitmap(inst, item);
        if (item) item->id = id;
        if (item && !spacer) EnterMnemonic(inst, item->title, id);
        mi.id = id;
        mi.hItem = (ULONG_PTR)item;
        WinSendMsg(hwndMenu, MM_SETITEM, MPFROM2SHORT(0, FALSE), &mi);
    }
}

// Sends the owner one notification per item, with the items of a submenu before the item that
// opens it.
void NotifyEachItem(ToolbarInstance *inst, HWND hwndMenu, USHORT code) {
    LONG count = LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(hwndMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        MENUITEM mi{};
        if (WinSendMsg(hwndMenu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi) && mi.hwndSubMenu)
            NotifyEachItem(inst, mi.hwndSubMenu, code);
        Notify(inst, code, MPFROMSHORT(id));
    }
}

// Releases the records of all buttons in a menu and its submenus, but leaves the items themselves
// in place. The owner is notified of each item before its record is freed.
void FreeMenuItems(ToolbarInstance *inst, HWND hwndMenu) {
    LONG count = LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(hwndMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        Notify(inst, TBMN_ITEMREMOVED, MPFROMSHORT(id));
        MENUITEM mi{};
        if (!WinSendMsg(hwndMenu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) continue;
        if (mi.hwndSubMenu) FreeMenuItems(inst, mi.hwndSubMenu);
        if ((mi.afStyle & MIS_OWNERDRAW) && mi.hItem) {
            TbMenuFreeItem(reinterpret_cast<TBMItem *>(mi.hItem));
            // The handle is cleared at once so that the menu keeps no pointer to freed memory. In
            // a submenu a plain WinSendMsg would pass ToolbarSubmenuProc and report the item as
            // replaced as well.
            SendBelowSubclass(inst, hwndMenu, MM_SETITEMHANDLE, MPFROMSHORT(id), 0);
        }
    }
}

namespace {

// The character after the first "~" of a title, or 0.
char MnemonicOf(const char *title) {
    // A "~" at the very end of the title yields the terminating 0, which callers treat as no
    // mnemonic.
    const char *t = title ? std::strchr(title, '~') : nullptr;
    return t ? t[1] : 0;
}

bool SameKey(USHORT key, char ch) {
    return std::toupper((unsigned char)key) == std::toupper((unsigned char)ch);
}

}  // namespace

// Keeps one entry per character, upper and lower case being the same key. The latest title wins:
// after "~Open" for item 3, "C~opy" for item 7 moves the key to 7. Because the search comes first,
// an existing entry can still be replaced when the table is full.
bool EnterMnemonic(ToolbarInstance *inst, const char *title, USHORT id) {
    char ch = MnemonicOf(title);
    if (!inst || !ch) return false;
    for (ACCEL &a : inst->mnemonics)
        if (SameKey(a.key, ch)) {
            a.cmd = id;
            a.key = (USHORT)(unsigned char)ch;
            return true;
        }
    if (inst->mnemonics.size() >= kMnemonicLimit) {
        LogOut(LOG_INFO, "[TBMENU] The mnemonic table is full; \"%c\" is not entered", ch);
        return false;
    }
    inst->mnemonics.push_back(ACCEL{(USHORT)(KC_CHAR | KC_ALT), (USHORT)(unsigned char)ch, id});
    return true;
}

// Both key and item have to match: if another button has taken over the character since, its entry
// must survive the removal of this one.
void RemoveMnemonic(ToolbarInstance *inst, const char *title, USHORT id) {
    char ch = MnemonicOf(title);
    if (!inst || !ch) return;
    std::erase_if(inst->mnemonics, [&](const ACCEL &a) { return SameKey(a.key, ch) && a.cmd == id; });
}

USHORT MnemonicItem(const ToolbarInstance *inst, char ch) {
    if (!inst || !ch) return 0;
    for (const ACCEL &a : inst->mnemonics)
        if (SameKey(a.key, ch)) return a.cmd;
    return 0;
}

// Has to run before SubclassSubmenu or ConvertMenuItems touches the submenu: both overwrite its
// QWL_USER, the only way here to find the toolbar it came from and the procedure kept there.
void AdoptSubmenuProc(ToolbarInstance *inst, HWND hwndSub) {
    if (!inst || !hwndSub || inst->submenuProc) return;
    if ((PFNWP)WinQueryWindowPtr(hwndSub, QWP_PFNWP) != ToolbarSubmenuProc) return;
    // A submenu that comes from another toolbar: its former procedure is the one that toolbar kept.
    auto *prev = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwndSub, QWL_USER));
    if (prev && prev != inst) inst->submenuProc = prev->submenuProc;
}

// Attaches a submenu to the toolbar. One submenuProc serves all submenus of the toolbar, so the
// first former procedure is kept and later ones are taken to be the same.
void SubclassSubmenu(ToolbarInstance *inst, HWND hwndSub) {
    if (!inst || !hwndSub) return;
    // The instance is stored before the procedure is exchanged, because ToolbarSubmenuProc finds
    // everything through QWL_USER and without it falls back to the default window procedure.
    WinSetWindowPtr(hwndSub, QWL_USER, inst);
    // Subclassing twice would return ToolbarSubmenuProc as its own former procedure, and every
    // message passed on would then recurse without end.
    if ((PFNWP)WinQueryWindowPtr(hwndSub, QWP_PFNWP) == ToolbarSubmenuProc) return;
    PFNWP former = WinSubclassWindow(hwndSub, ToolbarSubmenuProc);
    if (!inst->submenuProc) inst->submenuProc = former;
}

// Works from the innermost submenus outwards, undoing what SubclassSubmenu did to each.
void UnhookSubmenus(ToolbarInstance *inst, HWND hwndMenu) {
    LONG count = LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(hwndMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        MENUITEM mi{};
        if (!WinSendMsg(hwndMenu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi) || !mi.hwndSubMenu) continue;
        UnhookSubmenus(inst, mi.hwndSubMenu);
        // The procedure is restored before QWL_USER is cleared: a submenu still running
        // ToolbarSubmenuProc without an instance would get only default window handling and no
        // longer act as a menu.
        if (inst->submenuProc && (PFNWP)WinQueryWindowPtr(mi.hwndSubMenu, QWP_PFNWP) == ToolbarSubmenuProc)
            WinSubclassWindow(mi.hwndSubMenu, inst->submenuProc);
        WinSetWindowPtr(mi.hwndSubMenu, QWL_USER, nullptr);
    }
}

MRESULT SendBelowSubclass(ToolbarInstance *inst, HWND hwndMenu, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (inst && inst->submenuProc && (PFNWP)WinQueryWindowPtr(hwndMenu, QWP_PFNWP) == ToolbarSubmenuProc)
        return inst->submenuProc(hwndMenu, msg, mp1, mp2);
    return WinSendMsg(hwndMenu, msg, mp1, mp2);
}

namespace {

// Shift+F10 opens the context menu, F1 asks the owner for help on the selected button; character
// keys stay untranslated so that menu mnemonics do not choose buttons.
MRESULT TranslateMenuKey(ToolbarInstance *inst, HWND hwnd, PQMSG qmsg, PFNWP old, MPARAM mp2) {
    if (!qmsg || qmsg->msg != WM_CHAR) return old(hwnd, WM_TRANSLATEACCEL, qmsg, mp2);
    USHORT fs = SHORT1FROMMP(qmsg->mp1);
    // Key repeats go to the menu untouched, so holding the key down neither opens the context menu
    // nor asks for help again.
    if (fs & KC_PREVDOWN) return old(hwnd, WM_TRANSLATEACCEL, qmsg, mp2);
    USHORT vk = CHARMSG_VKEY(qmsg->mp2);
    if ((fs & KC_VIRTUALKEY) && vk == VK_F10 && (fs & KC_SHIFT) && !(fs & KC_LONEKEY)) {
        // A zero mp1 tells the WM_CONTEXTMENU handler that the request came from the keyboard, so
        // the menu is not placed at the pointer.
        WinSendMsg(hwnd, WM_CONTEXTMENU, 0, 0);
        return 0;
    }
    if ((fs & KC_VIRTUALKEY) && vk == VK_F1) {
        USHORT sel = SHORT1FROMMR(WinSendMsg(hwnd, MM_QUERYSELITEMID, MPFROM2SHORT(0, FALSE), 0));
        RECTL r{};
        USHORT id = 0;
        // The item is found through the centre of the selected item's rectangle; without a
        // selection the id stays 0 and the owner is still asked for help.
        if (sel != (USHORT)MIT_NONE && WinSendMsg(hwnd, MM_QUERYITEMRECT, MPFROM2SHORT(sel, FALSE), &r))
            id = ItemAtPoint(hwnd, (r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2);
        WinSendMsg(inst->owner, WM_HELP, MPFROM2SHORT(id, inst->id), MPFROMLONG(0xD7C2));
        return 0;
    }
    if (fs & KC_CHAR) return 0;
    return old(hwnd, WM_TRANSLATEACCEL, qmsg, mp2);
}

}  // namespace

// Procedure of all submenus of a toolbar. It keeps ids unique, loads bitmaps and tells the owner
// about changed items; messages it does not finish go on to HandleToolbarDragMsg together with the
// former procedure.
MRESULT ToolbarSubmenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, QWL_USER));
    PFNWP old = inst && inst->submenuProc ? inst->submenuProc : WinDefWindowProc;
    if (!inst) return old(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_ADJUSTWINDOWPOS: {
        auto *swp = static_cast<PSWP>(mp1);
        // Moves a pull-down only while it is still hidden, that is, as it is about to open; later
        // moves of a visible one are left alone.
        if (swp && (swp->fl & SWP_MOVE) && !WinIsWindowVisible(hwnd) && inst->menuModeItem && inst->itemMenu) {
            RECTL r{};
            if (WinSendMsg(inst->itemMenu, MM_QUERYITEMRECT, MPFROM2SHORT(inst->menuModeItem, FALSE), &r)) {
                ULONG layout = WindowStyleOf(inst) & (TBS_VERTICAL | TBS_MATRIX);
                if (layout == TBS_VERTICAL) {
                    // For a vertical toolbar the pull-down goes one item width to the right and
                    // one item height up, since y grows upwards in PM. An item rectangle 40 wide
                    // and 24 high adds 40 to x and 24 to y. A matrix toolbar shifts only to the
                    // right.
                    swp->x += r.xRight - r.xLeft;
                    swp->y += r.yTop - r.yBottom;
                } else if (layout & TBS_MATRIX) {
                    swp->x += r.xRight - r.xLeft;
                }
            }
        }
        break;
    }
    case WM_SYSCOLORCHANGE:
        return 0;
    case WM_PRESPARAMCHANGED: {
        // A colour or font dropped on a submenu belongs to the whole toolbar: hand it to the item menu.
        ULONG id = LONGFROMMP(mp1);
        if (id == PP_BACKGROUNDCOLOR) PropagatePresParam(inst, hwnd, id);
        if ((id == PP_MENUBACKGROUNDCOLOR || id == PP_FONTNAMESIZE) && inst->itemMenu) {
            char value[128];
            // Only a value set on this very submenu counts. Without QPF_NOINHERIT an inherited one
            // would be found too and copied to the item menu as if it had been dropped here.
            ULONG n = WinQueryPresParam(hwnd, id, 0, nullptr, sizeof value, value, QPF_NOINHERIT);
            if (n) {
                WinSetPresParam(inst->itemMenu, id, n, value);
                WinRemovePresParam(hwnd, id);
            }
        }
        MRESULT r = old(hwnd, msg, mp1, mp2);
        WinSendMsg(hwnd, MM_ENDMENUMODE, MPFROMSHORT(TRUE), 0);
        return r;
    }
    case MM_INSERTITEM:
    case MM_SETITEM: {
        auto *given = static_cast<PMENUITEM>(msg == MM_INSERTITEM ? mp1 : mp2);
        if (!given) break;
        // Changes are made on a copy, so the caller's MENUITEM keeps its own id and styles; the id
        // really used comes with the notification.
        MENUITEM mi = *given;
        if (msg == MM_INSERTITEM) {
            mi.id = NextFreeItemId(hwnd, given->id, inst);
            if (mi.id > inst->highestId && mi.id < kIdLimit) inst->highestId = mi.id;
        }
        mi.afStyle &= (USHORT)~MIS_BREAK;
        auto *item = (mi.afStyle & MIS_OWNERDRAW) ? reinterpret_cast<TBMItem *>(mi.hItem) : nullptr;
        if (item) {
            item->id = mi.id;
            if (!(mi.afStyle & TBMIS_SPACER)) LoadItemBitmap(inst, item);
        }
        if (mi.hwndSubMenu) {
            AdoptSubmenuProc(inst, mi.hwndSubMenu);
            WinSetOwner(mi.hwndSubMenu, hwnd);
            SubclassSubmenu(inst, mi.hwndSubMenu);
        }
        MRESULT r = msg == MM_INSERTITEM ? old(hwnd, msg, &mi, mp2) : old(hwnd, msg, mp1, &mi);
        // A refused insertion is not announced to the owner.
        if (msg == MM_INSERTITEM && LONGFROMMR(r) == MIT_ERROR) return r;
        Notify(inst, msg == MM_INSERTITEM ? TBMN_ITEMINSERTED : TBMN_ITEMREPLACED, MPFROMSHORT(mi.id));
        return r;
    }
    case MM_DELETEITEM: {
        USHORT id = SHORT1FROMMP(mp1);
        MENUITEM mi{};
        if (inst->itemMenu && WinSendMsg(inst->itemMenu, MM_QUERYITEM, MPFROM2SHORT(id, SHORT2FROMMP(mp1)), &mi)) {
            if (mi.hwndSubMenu) FreeMenuItems(inst, mi.hwndSubMenu);
            if ((mi.afStyle & MIS_OWNERDRAW) && mi.hItem) {
                TbMenuFreeItem(reinterpret_cast<TBMItem *>(mi.hItem));
                WinSendMsg(inst->itemMenu, MM_SETITEMHANDLE, MPFROMSHORT(id), 0);
            }
        }
        MRESULT r = old(hwnd, msg, mp1, mp2);
        Notify(inst, TBMN_ITEMREMOVED, MPFROMSHORT(id));
        return r;
    }
    case MM_REMOVEITEM:
    case MM_SETITEMHANDLE: {
        // The owner is notified only after the menu has carried out the change. Removing an item
        // does not free its record here: as with the menu message itself, the item may be inserted
        // again elsewhere.
        MRESULT r = old(hwnd, msg, mp1, mp2);
        Notify(inst, msg == MM_REMOVEITEM ? TBMN_ITEMREMOVED : TBMN_ITEMREPLACED, MPFROMSHORT(SHORT1FROMMP(mp1)));
        return r;
    }
    case WM_CONTEXTMENU:
        ShowToolbarContextMenu(inst, hwnd, mp1 != 0);
        return (MRESULT)TRUE;
    default:
        break;
    }
    return HandleToolbarDragMsg(inst, hwnd, msg, mp1, mp2, old);
}

bool IsToolbarItemMenu(HWND hwnd) { return WinQueryWindowPtr(hwnd, QWL_USER) != nullptr; }

// Procedure of the item menu, the top level of buttons. Inserted items become buttons here,
// drawing and command messages go to the toolbar window, and mouse messages drive the bubble help.
// Unfinished messages end in HandleToolbarDragMsg, as in ToolbarSubmenuProc.
MRESULT ToolbarMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(hwnd, QWL_USER));
    PFNWP old = inst && inst->menuProc ? inst->menuProc : WinDefWindowProc;
    if (!inst) return old(hwnd, msg, mp1, mp2);
    switch (msg) {
    case MM_INSERTITEM: {
        auto *given = static_cast<PMENUITEM>(mp1);
        if (!given) break;
        MENUITEM mi = *given;
        mi.id = NextFreeItemId(hwnd, given->id, inst);
        if (mi.id >= inst->highestId && mi.id < kIdLimit) inst->highestId = mi.id;
        TBMItem *item = (mi.afStyle & MIS_OWNERDRAW) ? reinterpret_cast<TBMItem *>(mi.hItem) : nullptr;
        // An item inserted without a record is built from the text in mp2, in the delimited form;
        // a caller that passes an owner-drawn item with a record has it used as it is.
        if (!item) {
            item = (mi.afStyle & TBMIS_SPACER) ? static_cast<TBMItem *>(std::calloc(1, sizeof(TBMItem)))
                                               : ParseItemText((const char *)mp2, kTextFormDelimited);
            mi.afStyle = (USHORT)((mi.afStyle | MIS_OWNERDRAW) & ~(MIS_TEXT | MIS_BREAK | MIS_BITMAP));
        }
        if (item) {
            item->id = mi.id;
            if (!(mi.afStyle & TBMIS_SPACER)) {
                LoadItemBitmap(inst, item);
                // Only a record built here enters its mnemonic; one handed in by the caller does
                // not change the table.
                if (item != reinterpret_cast<TBMItem *>(given->hItem)) EnterMnemonic(inst, item->title, mi.id);
            }
        }
        mi.hItem = (ULONG_PTR)item;
        if (mi.hwndSubMenu) {
            // Adoption comes first because ConvertMenuItems replaces the submenu's QWL_USER, after
            // which the previous toolbar could not be found.
            AdoptSubmenuProc(inst, mi.hwndSubMenu);
            ConvertMenuItems(mi.hwndSubMenu, inst, kTextFormDelimited);
            WinSetOwner(mi.hwndSubMenu, hwnd);
            SubclassSubmenu(inst, mi.hwndSubMenu);
        }
        if (mi.afStyle & MIS_SUBMENU) mi.afAttribute |= MIA_NODISMISS;
        return old(hwnd, msg, &mi, mp2);
    }
    case MM_SETITEM: {
        auto *given = static_cast<PMENUITEM>(mp2);
        if (!given) break;
        MENUITEM mi = *given;
        mi.afStyle &= (USHORT)~MIS_BREAK;
        if (mi.afStyle & MIS_SUBMENU) mi.afAttribute |= MIA_NODISMISS;
        auto *item = (mi.afStyle & MIS_OWNERDRAW) ? reinterpret_cast<TBMItem *>(mi.hItem) : nullptr;
        if (item) {
            item->id = mi.id;
            if (!(mi.afStyle & TBMIS_SPACER)) LoadItemBitmap(inst, item);
        }
        if (mi.hwndSubMenu) {
            AdoptSubmenuProc(inst, mi.hwndSubMenu);
            WinSetOwner(mi.hwndSubMenu, hwnd);
            SubclassSubmenu(inst, mi.hwndSubMenu);
        }
        return old(hwnd, msg, mp1, &mi);
    }
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
    case WM_COMMAND:
    case WM_HELP:
        // Submenus tell the item menu; the toolbar answers for all of them.
        return WinSendMsg(inst->toolbar, msg, mp1, mp2);
    case WM_TRANSLATEACCEL:
        return TranslateMenuKey(inst, hwnd, static_cast<PQMSG>(mp1), old, mp2);
    case WM_BUTTON2DBLCLK:
    case WM_SYSCOLORCHANGE:
        return 0;
    case WM_PRESPARAMCHANGED:
        ItemMenuPresParamChanged(inst, hwnd, LONGFROMMP(mp1));
        break;
    case WM_CONTEXTMENU:
        ShowToolbarContextMenu(inst, hwnd, mp1 != 0);
        return (MRESULT)TRUE;
    case WM_BUTTON2DOWN:
        if (inst->bubble) WinSendMsg(inst->bubble, TBMBBL_PRESS, 0, 0);
        return 0;
    case WM_MOUSEMOVE:
    case WM_TIMER:
    case WM_BUTTON1DOWN:
        if (TrackHover(inst, hwnd, msg, mp1)) return 0;
        break;
    case WM_BUTTON1UP:
    case WM_BUTTON2UP: {
        // The menu finishes the click first. The posted mouse move then repeats the position of
        // the button message, so hover tracking resumes even if the pointer stays still.
        MRESULT r = old(hwnd, msg, mp1, mp2);
        if ((inst->style & TBF_BUBBLEHELP) && inst->bubble) {
            WinSendMsg(inst->bubble, TBMBBL_RELEASE, 0, 0);
            WinPostMsg(hwnd, WM_MOUSEMOVE, mp1, mp2);
        }
        return r;
    }
    default:
        break;
    }
    return HandleToolbarDragMsg(inst, hwnd, msg, mp1, mp2, old);
}

// Replaces the item menu and destroys the old one with its records. The new menu's items are not
// converted here, so ConvertMenuItems has to have run on it if they are to be buttons.
void SwapToolbarMenu(ToolbarInstance *inst, HWND hwndNewMenu) {
    HWND old = inst->itemMenu;
    if (old) {
        FreeMenuItems(inst, old);
        UnhookSubmenus(inst, old);
        // The old menu gets its former procedure back before it is destroyed, so its last messages
        // no longer run through ToolbarMenuProc.
        WinSubclassWindow(old, inst->menuProc);
        WinDestroyWindow(old);
    }
    inst->itemMenu = hwndNewMenu;
    WinSetParent(hwndNewMenu, inst->client ? inst->client : inst->toolbar, FALSE);
    WinSetOwner(hwndNewMenu, inst->toolbar);
    WinSetWindowBits(hwndNewMenu, QWL_STYLE, MS_ACTIONBAR | MS_TITLEBUTTON, MS_ACTIONBAR | MS_TITLEBUTTON);
    WinSetWindowPtr(hwndNewMenu, QWL_USER, inst);
    const char *font = inst->font.empty() ? "8.Helv" : inst->font.c_str();
    // Font and colour are set before subclassing; afterwards each change would reach
    // ItemMenuPresParamChanged as if the user had dropped it on the menu. The length includes the
    // terminating 0.
    WinSetPresParam(hwndNewMenu, PP_FONTNAMESIZE, (ULONG)std::strlen(font) + 1, (PVOID)font);
    ULONG bg = inst->itemBackgroundColor;
    WinSetPresParam(hwndNewMenu, PP_MENUBACKGROUNDCOLOR, sizeof bg, &bg);
    inst->menuProc = WinSubclassWindow(hwndNewMenu, ToolbarMenuProc);
    WinShowWindow(hwndNewMenu, TRUE);
    // The owner hears of the new buttons only when itemMenu and menuProc are in place, so a query
    // made in reply meets a working menu. The layout follows last.
    NotifyEachItem(inst, hwndNewMenu, TBMN_ITEMINSERTED);
    RelayoutToolbar(inst, true);
}

}  // namespace tbm

// Menus from binary menu templates (the RT_MENU layout in res.h): WinLoadMenu from a module's
// resources, WinCreateMenu from memory, and a template given as a menu window's control data.
// Every size and offset is checked against the block before it is used.
#include <cstring>

#include <pm/res.h>

#include "menuint.h"

namespace pmctl {

namespace {

// Turns a packed menu block into live menu windows. A block is a header followed by items, each a
// fixed record, its zero-terminated text and padding to an even offset; a submenu item is followed
// at once by a nested block, which is filled by recursion into a new window before the item is
// inserted. The byte count handed back lets the outer level step over the nested block. The two
// exported calls share one path that creates the window and destroys it again if filling fails,
// while FillFromTemplate fills a window that already exists.
bool FillBlock(HWND hwndMenu, const BYTE *p, ULONG cbAvail, HMODULE hmod, int depth, ULONG &used) {
    if (depth > 16 || cbAvail < sizeof(MTHEADER)) return false;
    MTHEADER h;
    std::memcpy(&h, p, sizeof h);
    if (h.cb < sizeof(MTHEADER) || h.cb > cbAvail) return false;
    // Only the low 16 style bits are replaced, so the general window style in the upper half
    // survives; zero leaves the style alone.
    if (h.flStyle) WinSetWindowBits(hwndMenu, QWL_STYLE, h.flStyle, 0xffff);
    ULONG off = sizeof(MTHEADER);
    for (USHORT i = 0; i < h.cItems; ++i) {
        if (off + sizeof(MTITEM) > h.cb) return false;
        MTITEM it;
        std::memcpy(&it, p + off, sizeof it);
        off += sizeof(MTITEM);
        if (off + it.cchText + 1 > h.cb) return false;
        std::string text((const char *)p + off, it.cchText);
        off += it.cchText + 1;
        // Offsets count from the start of this block: text of 4 characters at 20 ends at 25, so
        // the next record starts at 26.
        if (off & 1) off++;
        MENUITEM mi{};
        mi.iPosition = MIT_END;
        mi.afStyle = it.afStyle;
        mi.afAttribute = it.afAttribute;
        mi.id = it.id;
        if (it.afStyle & MIS_SUBMENU) {
            HWND sub = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, hwndMenu, HWND_TOP, it.id, nullptr, nullptr);
            if (!sub) return false;
            ULONG subUsed = 0;
            // The padding step can carry off one past h.cb, and the unsigned h.cb - off would then
            // wrap to a huge size, so that case is refused first.
            if (off > h.cb || !FillBlock(sub, p + off, h.cb - off, hmod, depth + 1, subUsed)) {
                WinDestroyWindow(sub);
                return false;
            }
            off += subUsed;
            mi.hwndSubMenu = sub;
        }
        if (it.afStyle & MIS_BITMAP) {
            ULONG id = ResourceIdFromText(text);
            if (id) {
                HPS hps = WinGetPS(HWND_DESKTOP);
                mi.hItem = GpiLoadBitmap(hps, hmod, id, 0, 0);
                WinReleasePS(hps);
            }
        }
        if (LONGFROMMR(WinSendMsg(hwndMenu, MM_INSERTITEM, &mi, (MPARAM)text.c_str())) == MIT_ERROR) return false;
    }
    // Reports the declared size rather than off, so spare bytes after the last item are skipped
    // too.
    used = h.cb;
    return true;
}

}  // namespace

bool FillFromTemplate(HWND hwndMenu, const BYTE *p, ULONG cbMax) {
    if (!p) return false;
    ULONG used = 0;
    ULONG cb;
    std::memcpy(&cb, p, 4);
    return FillBlock(hwndMenu, p, std::min(cb, cbMax), 0, 0, used);
}

namespace {

bool IsFrame(HWND hwnd) {
    char cls[16];
    return WinQueryClassName(hwnd, sizeof cls, cls) && std::strcmp(cls, "#1") == 0;
}

// Makes the menu window for a template: a frame's menu bar, or a menu bar child of hwndParent.
HWND MakeMenu(HWND hwndParent, const BYTE *p, ULONG cb, HMODULE hmod, ULONG id) {
    if (!hwndParent) hwndParent = HWND_OBJECT;
    bool frame = IsFrame(hwndParent);
    if (frame) {
        // The new bar takes the FID_MENU id, so the bar that holds it now has to go first.
        if (HWND old = WinWindowFromID(hwndParent, FID_MENU)) WinDestroyWindow(old);
        id = FID_MENU;
    }
    HWND owner = (hwndParent == HWND_OBJECT || hwndParent == HWND_DESKTOP) ? 0 : hwndParent;
    HWND menu = WinCreateWindow(hwndParent, WC_MENU, "", (frame ? WS_VISIBLE : 0) | MS_ACTIONBAR, 0, 0, 0, 0, owner,
                                HWND_TOP, id, nullptr, nullptr);
    if (!menu) return 0;
    ULONG used = 0;
    if (!FillBlock(menu, p, cb, hmod, 0, used)) {
        WinDestroyWindow(menu);
        return 0;
    }
    // The template's own style may have replaced the low style word in FillBlock, so the bar style
    // is set again.
    WinSetWindowBits(menu, QWL_STYLE, MS_ACTIONBAR, MS_ACTIONBAR);
    if (frame) WinSendMsg(hwndParent, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), nullptr);
    return menu;
}

}  // namespace

}  // namespace pmctl

using namespace pmctl;

extern "C" {

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu) {
    PVOID p = nullptr;
    ULONG cb = 0;
    if (DosGetResource(hmod, RT_MENU, idMenu, &p) != NO_ERROR || !p ||
        DosQueryResourceSize(hmod, RT_MENU, idMenu, &cb) != NO_ERROR)
        return 0;
    return MakeMenu(hwndFrame, (const BYTE *)p, cb, hmod, idMenu);
}

HWND WinCreateMenu(HWND hwndParent, PVOID lpmt) {
    if (!lpmt) return 0;
    ULONG cb;
    std::memcpy(&cb, lpmt, 4);
    return MakeMenu(hwndParent, (const BYTE *)lpmt, cb, 0, 0);
}

}  // extern "C"

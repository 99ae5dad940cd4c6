// Colours and fonts dropped on a toolbar: the toolbar and its client hand them to the item menu,
// whose menu background colour becomes the buttons' background (their pictures are loaded again
// so that recolouring follows it) and whose font the toolbar keeps; the owner is told and the
// toolbar is laid out again when the menu next asks its owner to update the frame.
#include <cstring>

#include "log/log.h"
#include "tbint.h"

namespace tbm {

namespace {

constexpr ULONG kFontMax = 128;

bool QueryColour(HWND hwnd, ULONG id, ULONG &rgb) {
    ULONG found = 0, value = 0;
    if (WinQueryPresParam(hwnd, id, 0, &found, sizeof value, &value, QPF_NOINHERIT) != sizeof value) return false;
    rgb = value & 0xFFFFFF;
    return true;
}

bool QueryFont(HWND hwnd, std::string &font) {
    char buf[kFontMax] = "";
    ULONG found = 0;
    ULONG n = WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof buf - 1, buf, QPF_NOINHERIT);
    if (n == 0) return false;
    buf[n < sizeof buf ? n : sizeof buf - 1] = '\0';
    font = buf;
    return !font.empty();
}

}  // namespace

void ReloadItemBitmaps(ToolbarInstance *inst, HWND hwndMenu) {
    if (!inst || !hwndMenu) return;
    LONG count = LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(hwndMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        MENUITEM mi{};
        if (!WinSendMsg(hwndMenu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) continue;
        auto *item = (mi.afStyle & MIS_OWNERDRAW) ? reinterpret_cast<TBMItem *>(mi.hItem) : nullptr;
        if (item && !(mi.afStyle & TBMIS_SPACER)) {
            if (item->hbm) GpiDeleteBitmap(item->hbm);
            item->hbm = 0;
            LoadItemBitmap(inst, item);
        }
        if (mi.hwndSubMenu) ReloadItemBitmaps(inst, mi.hwndSubMenu);
    }
}

void PropagatePresParam(ToolbarInstance *inst, HWND from, ULONG id) {
    if (!inst || !inst->itemMenu) return;
    if (id == PP_BACKGROUNDCOLOR) {
        ULONG rgb;
        if (!QueryColour(from, id, rgb)) return;  // a removal: nothing of ours to pass on
        WinRemovePresParam(from, id);
        WinSetPresParam(inst->itemMenu, PP_MENUBACKGROUNDCOLOR, sizeof rgb, &rgb);
    } else if (id == PP_FONTNAMESIZE) {
        std::string font;
        if (!QueryFont(from, font)) return;
        WinRemovePresParam(from, id);
        WinSetPresParam(inst->itemMenu, PP_FONTNAMESIZE, (ULONG)font.size() + 1, (PVOID)font.c_str());
        if ((inst->style & TBF_BUBBLEHELP) && inst->bubble)
            WinSetPresParam(inst->bubble, PP_FONTNAMESIZE, (ULONG)font.size() + 1, (PVOID)font.c_str());
    }
}

void ItemMenuPresParamChanged(ToolbarInstance *inst, HWND menu, ULONG id) {
    if (!inst) return;
    if (id == PP_MENUBACKGROUNDCOLOR) {
        ULONG rgb;
        // Our display shows every RGB value as it is, so each value is already the nearest colour.
        if (!QueryColour(menu, id, rgb)) return;
        inst->itemBackgroundColor = rgb;
        ReloadItemBitmaps(inst, menu);
        Notify(inst, TBMN_COLORCHANGED, 0);
        inst->layoutPending = true;
        WinInvalidateRect(menu, nullptr, TRUE);
    } else if (id == PP_FONTNAMESIZE) {
        std::string font;
        if (!QueryFont(menu, font)) {
            if (inst->bubble) WinRemovePresParam(inst->bubble, PP_FONTNAMESIZE);
            return;
        }
        // Setting the font again on a re-layout is no change.
        if (font == inst->font) return;
        inst->font = font;
        Notify(inst, TBMN_FONTCHANGED, 0);
        if (inst->bubble) WinSetPresParam(inst->bubble, PP_FONTNAMESIZE, (ULONG)font.size() + 1, (PVOID)font.c_str());
        inst->layoutPending = true;
    }
}

void ClientPresParamChanged(ToolbarInstance *inst, HWND client, ULONG id) {
    if (!inst) return;
    if (id != PP_BACKGROUNDCOLOR) {
        PropagatePresParam(inst, client, id);
        return;
    }
    ULONG rgb;
    if (!QueryColour(client, id, rgb)) return;
    inst->backgroundColor = rgb;
    RelayoutToolbar(inst, false);
    WinInvalidateRect(client, nullptr, TRUE);
    Notify(inst, TBMN_COLORCHANGED, 0);
}

}  // namespace tbm

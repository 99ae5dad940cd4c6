// Dialog templates made in code, in the binary layout the resource compiler writes: the dialog
// frame first, its items after it, texts and frame-creation data at the end.
#ifndef TESTS_SUPPORT_DLGTEMPLATE_H
#define TESTS_SUPPORT_DLGTEMPLATE_H

#include <pm/dlg.h>
#include <pm/win.h>

#include <cstring>
#include <vector>

// Predefined class numbers of the template's class field.
constexpr USHORT kDlgFrame = 1, kDlgButton = 3, kDlgStatic = 5, kDlgEntry = 6;

struct DlgItemDef {
    USHORT cls;  // predefined class number
    const char *text;
    ULONG style;
    SHORT x, y, cx, cy;  // dialog units
    USHORT id;
};

// The template of a dialog with these items; fcf are the frame-creation flags of the dialog
// frame (0: no frame controls).
inline std::vector<BYTE> DialogTemplate(const DlgItemDef &dlg, const std::vector<DlgItemDef> &items, ULONG fcf) {
    size_t n = 1 + items.size();
    size_t itemsAt = 14, dataAt = itemsAt + n * sizeof(DLGTITEM);
    std::vector<BYTE> out(dataAt);
    std::vector<BYTE> data;
    auto addData = [&](const void *p, size_t len) {
        USHORT off = (USHORT)(dataAt + data.size());
        const BYTE *b = (const BYTE *)p;
        data.insert(data.end(), b, b + len);
        return off;
    };
    auto put = [&](size_t idx, const DlgItemDef &d, USHORT children, USHORT ctl) {
        DLGTITEM it{};
        it.cChildren = children;
        it.offClassName = d.cls;
        it.cchText = (USHORT)std::strlen(d.text);
        it.offText = addData(d.text, it.cchText + 1);
        it.flStyle = d.style;
        it.x = d.x;
        it.y = d.y;
        it.cx = d.cx;
        it.cy = d.cy;
        it.id = d.id;
        it.offPresParams = 0xFFFF;
        it.offCtlData = ctl;
        std::memcpy(out.data() + itemsAt + idx * sizeof(DLGTITEM), &it, sizeof it);
    };
    USHORT ctl = 0xFFFF;
    if (fcf) {
        FRAMECDATA fcd{sizeof(FRAMECDATA), fcf, 0, 0};
        ctl = addData(&fcd, sizeof fcd);
    }
    put(0, dlg, (USHORT)items.size(), ctl);
    for (size_t i = 0; i < items.size(); ++i) put(i + 1, items[i], 0, 0xFFFF);
    out.insert(out.end(), data.begin(), data.end());
    USHORT hdr[7] = {(USHORT)out.size(), 0, 850, 14, 1, 0xFFFF, 0};
    std::memcpy(out.data(), hdr, sizeof hdr);
    return out;
}

#endif

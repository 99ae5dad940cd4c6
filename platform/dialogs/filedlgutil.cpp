// Helpers of our file and font dialogs: binary templates built in memory, name conversion
// between the disk (UTF-8) and the process code page, and centring a dialog.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <pm/kernel.h>

#include "filedlgint.h"
#include "../kernel/codepage.h"

namespace pmstd {

// The result is a 14-byte header, a table of items with the dialog itself as entry 0, then a pool
// of strings and control data. Offsets are 16-bit and count from the start of the template, so the
// whole must stay below 65536 bytes.
std::vector<BYTE> TemplateBuilder::Build(const Item &dlg, const std::vector<Item> &items, ULONG fcf) const {
    size_t n = 1 + items.size();
    size_t itemsAt = 14, dataAt = itemsAt + n * sizeof(DLGTITEM);
    std::vector<BYTE> out(dataAt);
    std::vector<BYTE> data;
    auto addData = [&](const void *p, size_t len) {
        // Taken before the append, so it names the first byte of the new block.
        USHORT off = (USHORT)(dataAt + data.size());
        const BYTE *b = (const BYTE *)p;
        data.insert(data.end(), b, b + len);
        if (data.size() % 2) data.push_back(0);  // items stay on 2-byte boundaries
        return off;
    };
    auto put = [&](size_t idx, const Item &d, USHORT children, USHORT ctl) {
        DLGTITEM it{};
        it.cChildren = children;
        it.offClassName = d.cls;
        it.cchText = (USHORT)d.text.size();
        // cchText leaves out the terminating zero but the pool stores it: "Font" counts 4, takes 5
        // bytes and is padded to 6. An empty text takes no pool space and has offset 0.
        it.offText = d.text.empty() ? 0 : addData(d.text.c_str(), d.text.size() + 1);
        it.flStyle = d.style;
        it.x = d.x;
        it.y = d.y;
        it.cx = d.cx;
        it.cy = d.cy;
        it.id = d.id;
        it.offPresParams = DLGT_NOITEM;
        it.offCtlData = ctl;
        std::memcpy(out.data() + itemsAt + idx * sizeof(DLGTITEM), &it, sizeof it);
    };
    FRAMECDATA fcd{sizeof(FRAMECDATA), fcf, 0, 0};
    USHORT ctl = addData(&fcd, sizeof fcd);
    put(0, dlg, (USHORT)items.size(), ctl);
    for (size_t i = 0; i < items.size(); ++i) put(i + 1, items[i], 0, DLGT_NOITEM);
    out.insert(out.end(), data.begin(), data.end());
    // Written last because the first word is the final size. The seven words fill exactly the 14
    // bytes that itemsAt reserves.
    USHORT hdr[7] = {(USHORT)out.size(), 0, 850, 14, 1, DLGT_NOITEM, 0};
    std::memcpy(out.data(), hdr, sizeof hdr);
    return out;
}

namespace {

std::string Convert(const std::string &in, const char *to, const char *from) {
    if (in.empty()) return in;
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return in;
    // Four output bytes per input byte plus 8, so 10 bytes get a buffer of 48. If that were too
    // small, iconv would fail and the input would be returned.
    std::string out(in.size() * 4 + 8, '\0');
    char *pin = const_cast<char *>(in.data()), *pout = out.data();
    size_t nin = in.size(), nout = out.size();
    size_t r = iconv(cd, &pin, &nin, &pout, &nout);
    iconv_close(cd);
    if (r == (size_t)-1 || nin != 0) return in;  // not representable: unchanged
    out.resize(out.size() - nout);
    return out;
}

std::string CodePageName() { return pmcp::IconvName(pmcp::ProcessCodePage()); }

}  // namespace

// In UTF-8 (code page 1208) a name is shown as it is on disk.
std::string ToCodePage(const std::string &utf8) {
    return pmcp::IsUtf8(pmcp::ProcessCodePage()) ? utf8 : Convert(utf8, CodePageName().c_str(), "UTF-8");
}
std::string FromCodePage(const std::string &cp) {
    return pmcp::IsUtf8(pmcp::ProcessCodePage()) ? cp : Convert(cp, "UTF-8", CodePageName().c_str());
}

void CenterOver(HWND hwnd, HWND over) {
    SWP me, ref;
    if (!WinQueryWindowPos(hwnd, &me)) return;
    LONG dcx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), dcy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG x = (dcx - me.cx) / 2, y = (dcy - me.cy) / 2;
    if (over && WinQueryWindowPos(over, &ref) && ref.cx > 0) {
        // A window's position is relative to its parent, so it is mapped to desktop coordinates
        // before use.
        POINTL p{ref.x, ref.y};
        WinMapWindowPoints(WinQueryWindow(over, QW_PARENT), HWND_DESKTOP, &p, 1);
        x = p.x + (ref.cx - me.cx) / 2;
        y = p.y + (ref.cy - me.cy) / 2;
    }
    // The lower bound is applied last: a dialog 1000 wide on a screen of 800 gives -200, then 0,
    // so its left edge stays visible.
    x = std::max<LONG>(0, std::min(x, dcx - me.cx));
    y = std::max<LONG>(0, std::min(y, dcy - me.cy));
    WinSetWindowPos(hwnd, 0, x, y, 0, 0, SWP_MOVE);
}

}  // namespace pmstd

// Toolbar templates: parsing with every length checked, writing, the menu windows they come
// from and go to, and the "*.bar" files that hold them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tbtemplate.h"

namespace tbm {

namespace {

// Moves toolbar buttons between three shapes: a packed little-endian byte string, a TemplateMenu
// tree and a live menu window, and carries the bytes to and from files. Parsing and writing both
// recurse one menu level at a time, and the length a level states covers its header, its items and
// the submenus nested inside it. Saving goes from window to tree to bytes, and loading goes the
// other way. CreateMenuFromTemplate accepts only the tree, so stored bytes have to pass ParseMenu
// before they can become a window.
constexpr size_t kHead = 10;      // length, code page, version, count
constexpr size_t kItemHead = 6;   // style, attributes, id
constexpr size_t kMaxFile = 1u << 20;

uint16_t Get16(const BYTE *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t Get32(const BYTE *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
void Put16(std::vector<BYTE> &v, uint16_t x) {
    v.push_back((BYTE)x);
    v.push_back((BYTE)(x >> 8));
}
void Put32At(std::vector<BYTE> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = (BYTE)(x >> (8 * i));
}

bool HasData(USHORT style) { return style & (MIS_TEXT | MIS_BITMAP); }

bool Fail(std::string *why, const char *text) {
    if (why) *why = text;
    return false;
}

// One menu level at p with avail bytes up to the end of the enclosing level.
bool ParseMenu(const BYTE *p, size_t avail, int depth, TemplateMenu &out, size_t &used, std::string *why) {
    // The top menu is depth 0, so 16 levels of submenus below it pass and a 17th is refused. This
    // bounds the recursion, whatever the data says.
    if (depth > kMaxTemplateDepth) return Fail(why, "the menus are nested too deeply");
    if (avail < kHead) return Fail(why, "a menu is cut short");
    size_t len = Get32(p);
    if (len < kHead || len > kMaxMenuTemplate) return Fail(why, "a menu states an impossible length");
    // For a submenu, avail is what is left of its parent, so it cannot reach past the parent even
    // when the buffer goes on. From here on len is the bound, not avail.
    if (len > avail) return Fail(why, "a menu is longer than the data that holds it");
    out.codepage = Get16(p + 4);
    out.version = Get16(p + 6);
    size_t count = Get16(p + 8);
    size_t off = kHead;
    out.items.clear();
    for (size_t i = 0; i < count; ++i) {
        // off never exceeds len, because each step below advances only over bytes already found
        // inside the level. The unsigned subtraction therefore cannot wrap.
        if (len - off < kItemHead) return Fail(why, "an item lies beyond the end of its menu");
        TemplateItem item;
        item.style = Get16(p + off);
        item.attributes = Get16(p + off + 2);
        item.id = Get16(p + off + 4);
        off += kItemHead;
        if (HasData(item.style)) {
            // The search for the terminator stops at the end of this level, so a text cannot
            // borrow a zero byte from data that follows it.
            const void *nul = std::memchr(p + off, 0, len - off);
            if (!nul) return Fail(why, "an item text has no end");
            size_t n = (const BYTE *)nul - (p + off);
            item.text.assign((const char *)p + off, n);
            off += n + 1;
        }
        if (item.style & MIS_SUBMENU) {
            item.sub.emplace_back();
            size_t subUsed = 0;
            if (!ParseMenu(p + off, len - off, depth + 1, item.sub.back(), subUsed, why)) return false;
            off += subUsed;
        }
        out.items.push_back(std::move(item));
    }
    // Leftover bytes are refused as well as missing ones. One text item "Hi" takes 10 + 6 + 3 = 19
    // bytes: a stated 20 fails here, a stated 18 fails earlier because the text has no end.
    if (off != len) return Fail(why, "a menu's length does not match its items");
    used = len;
    return true;
}

bool WriteMenu(const TemplateMenu &menu, std::vector<BYTE> &out) {
    size_t start = out.size();
    // Leaves four bytes for the length, which is known only after all items and submenus are
    // written. Put32At fills them in at the end.
    out.resize(start + 4);
    Put16(out, menu.codepage);
    Put16(out, menu.version);
    if (menu.items.size() > 0xFFFF) return false;
    Put16(out, (uint16_t)menu.items.size());
    for (const TemplateItem &item : menu.items) {
        Put16(out, item.style);
        Put16(out, item.attributes);
        Put16(out, item.id);
        if (HasData(item.style)) {
            out.insert(out.end(), item.text.begin(), item.text.end());
            out.push_back(0);
        }
        if (item.style & MIS_SUBMENU) {
            // The parser expects a nested level after every MIS_SUBMENU item, so an item without
            // one still gets an empty 10-byte menu.
            static const TemplateMenu kEmpty;
            if (!WriteMenu(item.sub.empty() ? kEmpty : item.sub.front(), out)) return false;
        }
    }
    size_t len = out.size() - start;
    if (len > kMaxMenuTemplate) return false;
    Put32At(out, start, (uint32_t)len);
    return true;
}

}  // namespace

bool ParseTemplate(const void *bytes, size_t size, Template &out, std::string *why) {
    const BYTE *p = static_cast<const BYTE *>(bytes);
    // Signature, format and an empty menu make 18 bytes, the least that can be valid. Bytes after
    // the top menu are tolerated, since the used count is not compared with size.
    if (!p || size < 8 + kHead) return Fail(why, "the toolbar data is too short");
    if (Get32(p) != TBM_TEMPLATE_SIGNATURE) return Fail(why, "the data is not a toolbar");
    out.format = Get32(p + 4);
    size_t used = 0;
    return ParseMenu(p + 8, size - 8, 0, out.menu, used, why);
}

// Adds up the same pieces WriteMenu emits, so the two must change together. It applies no limit: a
// result above kMaxMenuTemplate means that WriteMenu would fail.
size_t MeasureTemplateMenu(const TemplateMenu &menu) {
    size_t n = kHead;
    for (const TemplateItem &item : menu.items) {
        n += kItemHead;
        if (HasData(item.style)) n += item.text.size() + 1;
        if (item.style & MIS_SUBMENU) n += item.sub.empty() ? kHead : MeasureTemplateMenu(item.sub.front());
    }
    return n;
}

bool SerializeTemplate(const Template &t, std::vector<BYTE> &out) {
    out.assign(8, 0);
    Put32At(out, 0, TBM_TEMPLATE_SIGNATURE);
    Put32At(out, 4, t.format);
    if (!WriteMenu(t.menu, out)) {
        out.clear();
        return false;
    }
    return true;
}

TemplateMenu TemplateFromMenu(HWND hwndMenu) {
    TemplateMenu menu;
    LONG count = LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG pos = 0; pos < count; ++pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(hwndMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), 0));
        MENUITEM mi{};
        if (!WinSendMsg(hwndMenu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) continue;
        TemplateItem item;
        item.style = mi.afStyle & ~MIS_OWNERDRAW;
        // The handle of an owner-drawn item is a pointer to a record in memory, which means
        // nothing in a file. The item becomes a text item, and its record is flattened by
        // FormatItemText below.
        if (mi.afStyle & MIS_OWNERDRAW) item.style |= MIS_TEXT;
        item.attributes = mi.afAttribute & ~(MIA_CHECKED | MIA_DISABLED | MIA_HILITED);
        item.id = mi.id;
        if (mi.afStyle & MIS_OWNERDRAW) {
            static const TBMItem kBlank{};
            const TBMItem *rec = mi.hItem ? reinterpret_cast<const TBMItem *>(mi.hItem) : &kBlank;
            item.text = FormatItemText(*rec);
        } else if (HasData(mi.afStyle)) {
            LONG len = LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMTEXTLENGTH, MPFROMSHORT(id), 0));
            if (len > 0) {
                // One extra byte leaves room for the terminator; the string is then cut to the
                // count the menu reports as copied.
                std::string text((size_t)len + 1, '\0');
                LONG got = LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, len + 1), text.data()));
                text.resize(got > 0 ? (size_t)got : 0);
                item.text = text;
            }
        }
        if (item.style & MIS_SUBMENU) {
            item.sub.push_back(mi.hwndSubMenu ? TemplateFromMenu(mi.hwndSubMenu) : TemplateMenu{});
        }
        menu.items.push_back(std::move(item));
    }
    return menu;
}

size_t MeasureMenuTemplate(HWND hwndMenu) { return MeasureTemplateMenu(TemplateFromMenu(hwndMenu)); }

bool SerializeMenuTemplate(HWND hwndMenu, std::vector<BYTE> &out) {
    out.clear();
    return WriteMenu(TemplateFromMenu(hwndMenu), out);
}

HWND CreateMenuFromTemplate(const TemplateMenu &menu, HWND hwndOwner, USHORT id) {
    HWND hwnd = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, hwndOwner, HWND_TOP, id, nullptr, nullptr);
    if (!hwnd) return 0;
    for (const TemplateItem &item : menu.items) {
        MENUITEM mi{};
        mi.iPosition = MIT_END;
        mi.afStyle = item.style;
        mi.afAttribute = item.attributes;
        mi.id = item.id;
        if ((item.style & MIS_SUBMENU) && !item.sub.empty()) {
            // The submenu window must exist before its item is inserted, because the item carries
            // its handle. A failure at any depth returns 0 and each caller destroys its own level.
            mi.hwndSubMenu = CreateMenuFromTemplate(item.sub.front(), hwnd, item.id);
            if (!mi.hwndSubMenu) {
                WinDestroyWindow(hwnd);
                return 0;
            }
        }
        const char *text = HasData(item.style) ? item.text.c_str() : nullptr;
        if (LONGFROMMR(WinSendMsg(hwnd, MM_INSERTITEM, &mi, (MPARAM)text)) == MIT_ERROR) {
            // The failed insertion did not attach the submenu to an item, so it is destroyed
            // explicitly.
            if (mi.hwndSubMenu) WinDestroyWindow(mi.hwndSubMenu);
            WinDestroyWindow(hwnd);
            return 0;
        }
    }
    return hwnd;
}

bool ReadTemplateFile(const char *fileName, std::vector<BYTE> &out) {
    out.clear();
    if (!fileName) return false;
    FILE *f = std::fopen(fileName, "rb");
    if (!f) return false;
    BYTE buf[4096];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before appending, so out never grows beyond kMaxFile, which is 1048576 bytes.
        if (out.size() + n > kMaxFile) {
            ok = false;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    if (!ok) out.clear();
    return ok;
}

bool WriteBytesFile(const char *fileName, const std::vector<BYTE> &bytes) {
    if (!fileName || !*fileName) return false;
    // The temporary file sits beside the target, so the rename stays within one directory and the
    // old file remains whole until it is replaced.
    std::string tmp = std::string(fileName) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the data, so the loop continues from done. An interrupted
        // call is simply repeated.
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += (size_t)w;
    }
    // The data is flushed to disk before the rename, so the final name is not given to contents
    // that are still unwritten.
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), fileName) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace tbm

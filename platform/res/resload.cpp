// Compiled resources at run time: the table of registered modules (the library's own module
// "quillet" registers itself from the code tools/rc generates), look-up by type and id, resource
// files written by tools/rc, and the loading calls for strings, bitmaps and pointers.
#include <pm/gpi.h>
#include <pm/res.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../gpi/gpiimpl.h"

namespace {

// The pb pointers in entries lead into owned when the module came from a file, so the two must be
// replaced together. For a module registered from code owned is null and the bytes belong to the
// caller.
struct Module {
    std::string name;
    std::vector<RESENTRY> entries;
    std::shared_ptr<std::vector<BYTE>> owned;  // bytes of a loaded resource file
};

// Guards the module table. As a function-local static it is constructed on first use, so a
// registration made during static initialization finds it ready.
std::mutex &Lock() {
    static std::mutex m;
    return m;
}

// Module handles are 0x5000 + index; they never change once given.
const HMODULE kFirstModule = 0x5000;

// A module's index is its handle minus 0x5000, so elements are only appended, never removed or
// reordered.
std::vector<std::unique_ptr<Module>> &Modules() {
    static std::vector<std::unique_ptr<Module>> m;
    return m;
}

std::string Lower(const char *s) {
    std::string r = s ? s : "";
    for (char &c : r) c = char(tolower(static_cast<unsigned char>(c)));
    return r;
}

// The caller holds Lock() and passes a name already lowered, since names are compared exactly. A
// known name gets new contents under its old handle; a new one takes the next index, so the third
// module becomes 0x5002.
HMODULE Register(const std::string &name, std::vector<RESENTRY> entries, std::shared_ptr<std::vector<BYTE>> owned) {
    auto &mods = Modules();
    for (size_t i = 0; i < mods.size(); i++) {
        if (mods[i]->name == name) {
            mods[i]->entries = std::move(entries);
            mods[i]->owned = std::move(owned);
            return HMODULE(kFirstModule + i);
        }
    }
    auto m = std::make_unique<Module>();
    m->name = name;
    m->entries = std::move(entries);
    m->owned = std::move(owned);
    mods.push_back(std::move(m));
    return HMODULE(kFirstModule + mods.size() - 1);
}

// A handle outside the table, 0 included, falls back to the library's own module. With two
// modules, 0x5001 gives index 1 while 0x5002 falls back. Null comes back only when "quillet" is
// not registered either.
Module *Find(HMODULE hmod) {
    auto &mods = Modules();
    if (hmod >= kFirstModule && hmod - kFirstModule < mods.size()) return mods[hmod - kFirstModule].get();
    for (auto &m : mods)
        if (m->name == "quillet") return m.get();
    return nullptr;
}

// Call with Lock() held and keep it while using the result, which points into the module's
// entries. The first match wins if a type and id occur twice, and rc is set on every path.
const RESENTRY *Lookup(HMODULE hmod, ULONG type, ULONG id, APIRET *rc) {
    Module *m = Find(hmod);
    if (!m) {
        *rc = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    for (const RESENTRY &e : m->entries)
        if (e.type == type && e.id == id) {
            *rc = NO_ERROR;
            return &e;
        }
    *rc = ERROR_RESOURCE_NOT_FOUND;
    return nullptr;
}

}  // namespace

extern "C" {

// The entry table is copied but the bytes its pb pointers lead to are not, so they must outlive
// the registration. A count of 0 registers an empty module.
HMODULE PmRegisterResources(PCSZ module, const RESENTRY *entries, ULONG count) {
    if (!module || (count && !entries)) return 0;
    std::lock_guard<std::mutex> g(Lock());
    return Register(Lower(module), std::vector<RESENTRY>(entries, entries + count), nullptr);
}

HMODULE PmQueryResourceModule(PCSZ module) {
    std::lock_guard<std::mutex> g(Lock());
    std::string name = Lower(module);
    auto &mods = Modules();
    for (size_t i = 0; i < mods.size(); i++)
        if (mods[i]->name == name) return HMODULE(kFirstModule + i);
    return 0;
}

// The file is parsed before the lock is taken, and any failure returns 0 with the module table
// unchanged.
HMODULE PmLoadResourceFile(PCSZ path, PCSZ module) {
    if (!path || !module) return 0;
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    auto data = std::make_shared<std::vector<BYTE>>();
    BYTE buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
    fclose(f);
    const std::vector<BYTE> &d = *data;
    auto u16 = [&](size_t o) { return ULONG(d[o] | d[o + 1] << 8); };
    auto u32 = [&](size_t o) { return ULONG(d[o]) | ULONG(d[o + 1]) << 8 | ULONG(d[o + 2]) << 16 | ULONG(d[o + 3]) << 24; };
    if (d.size() < 8 || memcmp(d.data(), "QRES", 4) != 0) return 0;
    ULONG count = u32(4);
    std::vector<RESENTRY> entries;
    size_t at = 8;
    for (ULONG i = 0; i < count; i++) {
        // at never exceeds d.size(), so this subtraction cannot wrap around.
        if (d.size() - at < 8) return 0;
        RESENTRY e;
        e.type = USHORT(u16(at));
        e.id = USHORT(u16(at + 2));
        e.cb = u32(at + 4);
        at += 8;
        if (e.cb > d.size() - at) return 0;
        // Points into data, which must not grow from here on; Register keeps it alive through
        // owned.
        e.pb = d.data() + at;
        entries.push_back(e);
        // Entry data is padded to four bytes: a cb of 5 advances by 8.
        at += (e.cb + 3) / 4 * 4;
        // The last entry may lack its padding. In a 21-byte file with one 5-byte entry, at would
        // become 24 and is brought back to 21.
        if (at > d.size()) at = d.size();
    }
    std::lock_guard<std::mutex> g(Lock());
    return Register(Lower(module), std::move(entries), data);
}

// Hands out a pointer to the module's own bytes, not a copy, which is why DosFreeResource has
// nothing to release.
APIRET DosGetResource(HMODULE hmod, ULONG type, ULONG id, PVOID *ppb) {
    if (!ppb) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(Lock());
    APIRET rc;
    const RESENTRY *e = Lookup(hmod, type, id, &rc);
    *ppb = e ? const_cast<BYTE *>(e->pb) : nullptr;
    return rc;
}

APIRET DosQueryResourceSize(HMODULE hmod, ULONG type, ULONG id, PULONG size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(Lock());
    APIRET rc;
    const RESENTRY *e = Lookup(hmod, type, id, &rc);
    *size = e ? e->cb : 0;
    return rc;
}

APIRET DosFreeResource(PVOID pb) { return pb ? NO_ERROR : ERROR_INVALID_PARAMETER; }

LONG WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ buf) {
    // Emptied first, so that each later failure leaves an empty string.
    if (cchMax > 0 && buf) buf[0] = 0;
    PVOID p = nullptr;
    ULONG cb = 0;
    if (DosGetResource(hmod, RT_STRING, id, &p) != NO_ERROR || DosQueryResourceSize(hmod, RT_STRING, id, &cb) != NO_ERROR)
        return 0;
    if (cchMax <= 0 || !buf) return 0;
    const char *s = static_cast<const char *>(p);
    // The resource need not end in a zero; the count stops at cb.
    LONG len = LONG(strnlen(s, cb));
    // Leaves room for the zero: "Hello" with cchMax 4 gives "Hel" and returns 3.
    if (len > cchMax - 1) len = cchMax - 1;
    memcpy(buf, s, size_t(len));
    buf[len] = 0;
    return len;
}

HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG id) {
    PVOID p = nullptr;
    ULONG cb = 0;
    if (DosGetResource(hmod, RT_POINTER, id, &p) != NO_ERROR || DosQueryResourceSize(hmod, RT_POINTER, id, &cb) != NO_ERROR)
        return 0;
    // The resource calls above have already released the module lock, so the two locks are not
    // held together here.
    pmgpi::Guard g(pmgpi::GpiLock());
    LONG rc;
    return pmgpi::PointerFromFileData(static_cast<const uint8_t *>(p), cb, &rc);
}

HBITMAP GpiLoadBitmap(HPS hps, HMODULE hmod, ULONG id, LONG cx, LONG cy) {
    PVOID p = nullptr;
    ULONG cb = 0;
    if (DosGetResource(hmod, RT_BITMAP, id, &p) != NO_ERROR || DosQueryResourceSize(hmod, RT_BITMAP, id, &cb) != NO_ERROR)
        return 0;
    if (cx < 0 || cy < 0) return 0;
    pmgpi::Guard g(pmgpi::GpiLock());
    LONG rc;
    HBITMAP h = pmgpi::BitmapFromFileData(static_cast<const uint8_t *>(p), cb, &rc);
    if (!h || (cx == 0 && cy == 0)) return h;
    // Stretched to the size asked for: blit into a new bitmap of that size.
    pmgpi::Bitmap *src = pmgpi::GetBitmap(h);
    // A zero size keeps that dimension and does not scale in proportion: a 32x32 bitmap asked for
    // as 64 by 0 becomes 64x32.
    LONG w = cx ? cx : src->cx, hh = cy ? cy : src->cy;
    HBITMAP out = pmgpi::NewBitmap(w, hh, src->bitCount, src->palette);
    HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{w, hh};
    HPS mps = GpiCreatePS(0, hdc, &sz, PU_PELS | GPIA_ASSOC);
    if (out && GpiSetBitmap(mps, out) != HBM_ERROR) {
        // The target's far corner is inclusive and the source's exclusive: 32x32 stretched to
        // 64x64 uses 63,63 and 32,32.
        POINTL pts[4] = {{0, 0}, {w - 1, hh - 1}, {0, 0}, {src->cx, src->cy}};
        GpiWCBitBlt(mps, h, 4, pts, ROP_SRCCOPY, BBO_IGNORE);
        // Deselects the new bitmap before its presentation space goes, leaving it free for the
        // caller to select elsewhere.
        GpiSetBitmap(mps, 0);
    }
    GpiDestroyPS(mps);
    DevCloseDC(hdc);
    GpiDeleteBitmap(h);
    (void)hps;
    return out;
}

}  // extern "C"

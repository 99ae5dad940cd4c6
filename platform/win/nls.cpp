// Characters of a code page: stepping, cutting, decoding and case folding of text that is bytes
// in the process code page, whether that is a single-byte page (850, 1252...) or UTF-8 (1208).
// The controls, the drawing and the library use these so that nothing splits a character.
#include "nls.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <pm/kernel.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace pmnls {

ULONG ProcessCp() {
    ULONG cps[4] = {0}, got = 0;
    if (DosQueryCp(sizeof cps, cps, &got) == NO_ERROR && cps[0] > 0 && cps[0] < 65536) return cps[0];
    return 850;
}

std::string CharsetName(ULONG cp) {
    switch (cp) {
    case CP_UTF8: return "UTF-8";
    case 819: return "ISO-8859-1";
    case 912: return "ISO-8859-2";
    case 813: return "ISO-8859-7";
    case 915: return "ISO-8859-5";
    case 878: return "KOI8-R";
    case 1004: return "CP1252";
    default: break;
    }
    if (cp >= 1250 && cp <= 1258) return "CP" + std::to_string(cp);
    return "IBM" + std::to_string(cp);
}

namespace {

struct Table {
    uint32_t code[256];
    unsigned char upper[256];  // the byte of each byte's upper-case character
};

std::unique_ptr<Table> BuildTable(ULONG cp) {
    auto t = std::make_unique<Table>();
    for (int i = 0; i < 256; ++i) t->code[i] = i < 0x80 ? (uint32_t)i : 0xFFFD;
    iconv_t cd = iconv_open("UTF-32LE", CharsetName(cp).c_str());
    if (cd == (iconv_t)-1) return t;
    for (int i = 0x80; i < 256; ++i) {
        char in = (char)i;
        uint32_t u = 0;
        char *pin = &in, *pout = (char *)&u;
        size_t nin = 1, nout = 4;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &pin, &nin, &pout, &nout) != (size_t)-1 && nout == 0) t->code[i] = u;
    }
    iconv_close(cd);
    return t;
}

void FillUpper(Table &t) {
    for (int i = 0; i < 256; ++i) {
        t.upper[i] = (unsigned char)i;
        uint32_t up = FoldValue(t.code[i]);
        if (up == t.code[i]) continue;
        for (int j = 0; j < 256; ++j)
            if (t.code[j] == up) {
                t.upper[i] = (unsigned char)j;
                break;
            }
    }
}

const Table &TableOf(ULONG cp) {
    // The last table asked for on this thread; the shared cache otherwise.
    thread_local ULONG lastCp = 0;
    thread_local const Table *last = nullptr;
    if (last && lastCp == cp) return *last;
    static std::mutex m;
    static auto *tables = new std::map<ULONG, std::unique_ptr<Table>>;
    std::lock_guard lk(m);
    auto &slot = (*tables)[cp];
    if (!slot) {
        slot = BuildTable(cp);
        FillUpper(*slot);
    }
    lastCp = cp;
    last = slot.get();
    return *last;
}

locale_t Utf8Locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    return loc;
}

}  // namespace

const uint32_t *ByteTable(ULONG cp) { return TableOf(cp).code; }

size_t Utf8Size(const unsigned char *p, size_t n) {
    size_t size = 1;
    Utf8Decode(p, n, &size);
    return size;
}

uint32_t Utf8Decode(const unsigned char *p, size_t n, size_t *size) {
    *size = 1;
    if (n == 0) return 0;
    unsigned char b = p[0];
    if (b < 0x80) return b;
    size_t len;
    uint32_t u, min;
    if (b >= 0xC2 && b <= 0xDF) len = 2, u = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, u = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, u = b & 0x07, min = 0x10000;
    else return 0xFFFD;
    if (n < len) return 0xFFFD;
    for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0xFFFD;
        u = (u << 6) | (p[k] & 0x3F);
    }
    if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0xFFFD;
    *size = len;
    return u;
}

void Utf8Append(std::string &out, uint32_t u) {
    if (u < 0x80) {
        out += (char)u;
    } else if (u < 0x800) {
        out += (char)(0xC0 | (u >> 6));
        out += (char)(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += (char)(0xE0 | (u >> 12));
        out += (char)(0x80 | ((u >> 6) & 0x3F));
        out += (char)(0x80 | (u & 0x3F));
    } else {
        out += (char)(0xF0 | (u >> 18));
        out += (char)(0x80 | ((u >> 12) & 0x3F));
        out += (char)(0x80 | ((u >> 6) & 0x3F));
        out += (char)(0x80 | (u & 0x3F));
    }
}

size_t CharSize(ULONG cp, std::string_view s, size_t i) {
    if (i >= s.size()) return 0;
    if (cp != CP_UTF8) return 1;
    return Utf8Size((const unsigned char *)s.data() + i, s.size() - i);
}

size_t NextChar(ULONG cp, std::string_view s, size_t i) {
    if (i >= s.size()) return s.size();
    return i + CharSize(cp, s, i);
}

size_t CharStart(ULONG cp, std::string_view s, size_t i) {
    if (i >= s.size()) return s.size();
    if (cp != CP_UTF8) return i;
    // A continuation byte belongs to the sequence up to three bytes before it, when that
    // sequence is valid and reaches over it.
    for (size_t back = 1; back <= 3 && back <= i; ++back) {
        unsigned char b = (unsigned char)s[i - back];
        if ((b & 0xC0) != 0x80) {
            size_t n = Utf8Size((const unsigned char *)s.data() + i - back, s.size() - (i - back));
            return n > back ? i - back : i;
        }
    }
    return i;
}

size_t PrevChar(ULONG cp, std::string_view s, size_t i) {
    if (i == 0) return 0;
    if (i > s.size()) i = s.size();
    return CharStart(cp, s, i - 1);
}

size_t Boundary(ULONG cp, std::string_view s, size_t max) {
    if (s.size() <= max) return s.size();
    return CharStart(cp, s, max);
}

uint32_t CodeAt(ULONG cp, std::string_view s, size_t i, size_t *size) {
    size_t dummy;
    if (!size) size = &dummy;
    if (i >= s.size()) {
        *size = 0;
        return 0;
    }
    if (cp == CP_UTF8) return Utf8Decode((const unsigned char *)s.data() + i, s.size() - i, size);
    *size = 1;
    return ByteTable(cp)[(unsigned char)s[i]];
}

uint32_t FoldValue(uint32_t u) {
    if (u < 0x80) return (u >= 'a' && u <= 'z') ? u - 32 : u;
    if (locale_t loc = Utf8Locale()) {
        uint32_t up = (uint32_t)towupper_l((wint_t)u, loc);
        if (up != u) return up;
    }
    // Without the C library's tables: Latin-1, Greek (final sigma too) and Cyrillic.
    if ((u >= 0xE0 && u <= 0xFE && u != 0xF7) || (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2) ||
        (u >= 0x430 && u <= 0x44F))
        return u - 32;
    if (u == 0x3C2) return 0x3A3;
    if (u >= 0x450 && u <= 0x45F) return u - 80;
    return u;
}

}  // namespace pmnls

using namespace pmnls;

extern "C" ULONG WinUpperChar(HAB, ULONG idcp, ULONG, ULONG c) {
    ULONG cp = Resolve(idcp);
    if (cp == CP_UTF8 || c > 255) return c < 0x80 ? FoldValue(c) : (c > 0x10FFFF ? c : FoldValue(c));
    // A single-byte page: the byte of the upper-case character, when the page has one.
    return TableOf(cp).upper[c];
}

extern "C" PSZ WinNextChar(HAB, ULONG idcp, ULONG, PCSZ psz) {
    if (!psz || !*psz) return const_cast<PSZ>(psz);
    size_t n = strnlen(psz, 4);
    return const_cast<PSZ>(psz + CharSize(Resolve(idcp), std::string_view(psz, n), 0));
}

extern "C" PSZ WinPrevChar(HAB, ULONG idcp, ULONG, PCSZ pszStart, PCSZ psz) {
    if (!pszStart || !psz || psz <= pszStart) return const_cast<PSZ>(pszStart);
    std::string_view s(pszStart, (size_t)(psz - pszStart));
    return const_cast<PSZ>(pszStart + PrevChar(Resolve(idcp), s, s.size()));
}

extern "C" ULONG WinQueryCharSize(ULONG idcp, const CHAR *pch, ULONG cb) {
    if (!pch) return 0;
    return (ULONG)CharSize(Resolve(idcp), std::string_view(pch, cb), 0);
}

extern "C" ULONG WinQueryCharCode(ULONG idcp, const CHAR *pch, ULONG cb, PULONG pcb) {
    size_t size = 0;
    uint32_t u = pch ? CodeAt(Resolve(idcp), std::string_view(pch, cb), 0, &size) : 0;
    if (pcb) *pcb = (ULONG)size;
    return u;
}

extern "C" ULONG WinFoldChar(ULONG idcp, const CHAR *pch, ULONG cb, PULONG pcb) {
    return FoldValue(WinQueryCharCode(idcp, pch, cb, pcb));
}

extern "C" ULONG WinCharBoundary(ULONG idcp, PCSZ psz, ULONG cbMax) {
    if (!psz) return 0;
    size_t n = strnlen(psz, (size_t)cbMax + 4);
    return (ULONG)Boundary(Resolve(idcp), std::string_view(psz, n), cbMax);
}

extern "C" ULONG WinCharCount(ULONG idcp, const CHAR *pch, ULONG cb) {
    if (!pch) return 0;
    ULONG cp = Resolve(idcp);
    if (cp != CP_UTF8) return cb;
    std::string_view s(pch, cb);
    ULONG n = 0;
    for (size_t i = 0; i < s.size(); i = NextChar(cp, s, i)) ++n;
    return n;
}

extern "C" LONG WinCompareNoCase(ULONG idcp, PCSZ a, PCSZ b) {
    if (!a) a = "";
    if (!b) b = "";
    ULONG cp = Resolve(idcp);
    std::string_view x(a), y(b);
    size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        size_t ni, nj;
        uint32_t u = FoldValue(CodeAt(cp, x, i, &ni)), v = FoldValue(CodeAt(cp, y, j, &nj));
        if (u != v) return u < v ? -1 : 1;
        i += ni;
        j += nj;
    }
    if (i < x.size()) return 1;
    if (j < y.size()) return -1;
    return 0;
}

extern "C" ULONG WinCharMsgBytes(MPARAM mp2, PCHAR pch) {
    uint64_t v = (uint64_t)(uintptr_t)mp2;
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 32), (unsigned char)(v >> 40)};
    ULONG n = 0;
    while (n < 4 && b[n]) {
        if (pch) pch[n] = (CHAR)b[n];
        ++n;
    }
    return n;
}

extern "C" MPARAM WinCharMsgParam(const CHAR *pch, ULONG cb, USHORT vk) {
    unsigned char b[4] = {0, 0, 0, 0};
    for (ULONG i = 0; i < cb && i < 4; ++i) b[i] = (unsigned char)pch[i];
    uint64_t v = (uint64_t)b[0] | ((uint64_t)b[1] << 8) | ((uint64_t)vk << 16) | ((uint64_t)b[2] << 32) |
                 ((uint64_t)b[3] << 40);
    return (MPARAM)(uintptr_t)v;
}

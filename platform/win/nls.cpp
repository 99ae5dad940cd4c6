// Characters of a code page: stepping, cutting and case folding of text that is bytes in the
// process code page, whether that is a single-byte page (850, 1252...) or UTF-8 (1208). The
// controls, the drawing and the library use these so that nothing splits a character; the
// characters of a byte or a sequence come from the kernel's code page layer.
#include "nls.h"

#include <locale.h>
#include <wctype.h>

#include <pm/kernel.h>
#include <pm/codepage.h>

#include <hb.h>

#include <algorithm>
#include <cstring>

namespace pmnls {

namespace {

// The byte of each byte's upper-case character in a single-byte code page.
struct UpperTable {
    unsigned char upper[256];
};

void BuildUpper(UpperTable &t, ULONG cp) {
    for (int i = 0; i < 256; ++i) {
        t.upper[i] = (unsigned char)i;
        const uint32_t code = pmcp::CharOf(cp, (unsigned char)i);
        const uint32_t up = FoldValue(code);
        if (up == code) continue;
        for (int j = 0; j < 256; ++j)
            if (pmcp::CharOf(cp, (unsigned char)j) == up) {
                t.upper[i] = (unsigned char)j;
                break;
            }
    }
}

const UpperTable &UpperOf(ULONG cp) { return pmcp::TableOf<UpperTable, BuildUpper>(cp); }

locale_t Utf8Locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    return loc;
}

// Bytes of the UTF-8 character at p (1 for a byte that starts no valid sequence); n > 0.
size_t Utf8Size(const unsigned char *p, size_t n) {
    size_t size = 1;
    pmcp::DecodeUtf8(p, n, &size);
    return size;
}

}  // namespace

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
    if (cp == CP_UTF8) return pmcp::DecodeUtf8((const unsigned char *)s.data() + i, s.size() - i, size);
    *size = 1;
    return pmcp::CharOf(cp, (unsigned char)s[i]);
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

uint32_t FoldAt(ULONG cp, std::string_view s, size_t i, size_t *size) {
    size_t dummy;
    if (!size) size = &dummy;
    const uint32_t u = CodeAt(cp, s, i, size);
    // A character U+FFFD takes three bytes of UTF-8; one byte read as U+FFFD is no character.
    if (u == pmcp::kReplacementChar && *size == 1) return kNoCharacterBase + (unsigned char)s[i];
    return FoldValue(u);
}

// ---- Clusters -------------------------------------------------------------------------------

namespace {

bool IsRegionalIndicator(uint32_t u) { return u >= 0x1F1E6 && u <= 0x1F1FF; }

// A character drawn with the one before it, whatever that is (Unicode's grapheme extenders and
// spacing marks, approximately).
bool Extends(uint32_t u) {
    if (u == 0x200C || u == 0x200D) return true;                                       // ZWNJ, ZWJ
    if ((u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xE0100 && u <= 0xE01EF)) return true;  // selectors
    if (u >= 0x1F3FB && u <= 0x1F3FF) return true;                                     // skin tones
    if (u >= 0xE0020 && u <= 0xE007F) return true;                                     // tags
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), u)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
    }
}

bool IsLetter(uint32_t u) {
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), u) ==
           HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER;
}

bool IsVirama(uint32_t u) {
    return hb_unicode_combining_class(hb_unicode_funcs_get_default(), u) == HB_UNICODE_COMBINING_CLASS_VIRAMA;
}

}  // namespace

bool JoinsCluster(uint32_t a, uint32_t b, int riBefore) {
    if (a == '\r' || a == '\n' || b == '\r' || b == '\n') return false;
    if (Extends(b)) return true;
    if (a == 0x200D) return true;  // the character a joiner joins
    if (IsRegionalIndicator(a) && IsRegionalIndicator(b)) return riBefore % 2 == 1;
    return IsVirama(a) && IsLetter(b);  // a conjunct
}

size_t NextCluster(ULONG cp, std::string_view s, size_t i) {
    if (cp != CP_UTF8) return NextChar(cp, s, i);
    i = CharStart(cp, s, i);
    if (i >= s.size()) return s.size();
    uint32_t a = CodeAt(cp, s, i);
    int ri = IsRegionalIndicator(a) ? 1 : 0;
    size_t j = NextChar(cp, s, i);
    while (j < s.size()) {
        uint32_t b = CodeAt(cp, s, j);
        if (!JoinsCluster(a, b, ri)) break;
        ri = IsRegionalIndicator(b) ? ri + 1 : 0;
        a = b;
        j = NextChar(cp, s, j);
    }
    return j;
}

size_t PrevCluster(ULONG cp, std::string_view s, size_t i) {
    if (cp != CP_UTF8) return PrevChar(cp, s, i);
    // Clusters are found forwards from a character that surely starts one: the text's start, or
    // one that joins no character before it whatever the regional indicators before.
    i = std::min(i, s.size());
    size_t from = PrevChar(cp, s, i);
    while (from > 0) {
        size_t before = PrevChar(cp, s, from);
        uint32_t a = CodeAt(cp, s, before), b = CodeAt(cp, s, from);
        if (!JoinsCluster(a, b, 1) && !JoinsCluster(a, b, 2)) break;
        from = before;
    }
    size_t prev = from;
    for (size_t j = from; j < i; j = NextCluster(cp, s, j)) prev = j;
    return prev;
}

}  // namespace pmnls

using namespace pmnls;

extern "C" ULONG WinUpperChar(HAB, ULONG idcp, ULONG, ULONG c) {
    ULONG cp = Resolve(idcp);
    if (cp == CP_UTF8 || c > 255) return c < 0x80 ? FoldValue(c) : (c > 0x10FFFF ? c : FoldValue(c));
    // A single-byte page: the byte of the upper-case character, when the page has one.
    return UpperOf(cp).upper[c];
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

extern "C" ULONG WinQueryClusterSize(ULONG idcp, const CHAR *pch, ULONG cb) {
    if (!pch) return 0;
    return (ULONG)NextCluster(Resolve(idcp), std::string_view(pch, cb), 0);
}

extern "C" PSZ WinPrevCluster(HAB, ULONG idcp, ULONG, PCSZ pszStart, PCSZ psz) {
    if (!pszStart || !psz || psz <= pszStart) return const_cast<PSZ>(pszStart);
    std::string_view s(pszStart, (size_t)(psz - pszStart));
    return const_cast<PSZ>(pszStart + PrevCluster(Resolve(idcp), s, s.size()));
}

extern "C" ULONG WinQueryCharCode(ULONG idcp, const CHAR *pch, ULONG cb, PULONG pcb) {
    size_t size = 0;
    uint32_t u = pch ? CodeAt(Resolve(idcp), std::string_view(pch, cb), 0, &size) : 0;
    if (pcb) *pcb = (ULONG)size;
    return u;
}

extern "C" ULONG WinFoldChar(ULONG idcp, const CHAR *pch, ULONG cb, PULONG pcb) {
    size_t size = 0;
    uint32_t u = pch ? FoldAt(Resolve(idcp), std::string_view(pch, cb), 0, &size) : 0;
    if (pcb) *pcb = (ULONG)size;
    return u;
}

extern "C" ULONG WinCharBoundary(ULONG idcp, PCSZ psz, ULONG cbMax) {
    if (!psz) return 0;
    size_t n = strnlen(psz, (size_t)cbMax + 4);
    return (ULONG)Boundary(Resolve(idcp), std::string_view(psz, n), cbMax);
}

extern "C" ULONG WinClusterBoundary(ULONG idcp, PCSZ psz, ULONG cbMax) {
    if (!psz) return 0;
    std::string_view s(psz);
    if (s.size() <= cbMax) return (ULONG)s.size();
    // The cluster that holds the last byte that fits: taken when it ends there, else left out.
    const ULONG cp = Resolve(idcp);
    const size_t last = PrevCluster(cp, s, cbMax);
    const size_t end = NextCluster(cp, s, last);
    return (ULONG)(end <= cbMax ? end : last);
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
        uint32_t u = FoldAt(cp, x, i, &ni), v = FoldAt(cp, y, j, &nj);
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

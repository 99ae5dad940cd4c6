// The process code page at the platform's edges: drawing, keyboard, clipboard, file names and
// the desktop's titles are UTF-8, the program's text is bytes in the process code page. Code
// page 1208 is UTF-8 itself (the default); single-byte code pages convert through iconv.
#ifndef QUILLET_PLATFORM_KERNEL_CODEPAGE_H
#define QUILLET_PLATFORM_KERNEL_CODEPAGE_H

#include <pm/os2def.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pmcp {

constexpr ULONG kUtf8CodePage = 1208;
constexpr uint32_t kReplacementChar = 0xFFFD;

// The process code page (DosQueryCp).
ULONG ProcessCodePage();
inline bool IsUtf8(ULONG cp) { return cp == kUtf8CodePage; }
// iconv's name for a code page ("UTF-8" for 1208, "IBM850" for 850, "CP1252" for 1252...).
std::string IconvName(ULONG cp);

// One character of UTF-8 text at s (n bytes left, n > 0): its code point and, in len, its
// length. A byte that starts no valid sequence (stray continuation, overlong form, surrogate,
// a sequence cut short) is one character U+FFFD of length 1.
uint32_t DecodeUtf8(const unsigned char *s, size_t n, size_t *len);
void AppendUtf8(std::string &out, uint32_t c);
// The text with every invalid byte replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// Whether the code page is one the system can translate.
bool Known(ULONG cp);
// The character of a byte in a single-byte code page (U+FFFD where the byte has none), and the
// byte of a character (-1 where the code page has none).
uint32_t CharOf(ULONG cp, unsigned char byte);
int ByteOf(ULONG cp, uint32_t c);
// Text in code page cp to UTF-8 and back. A byte without a character becomes U+FFFD; a
// character the code page lacks becomes '?' (never dropped).
std::string ToUtf8(std::string_view bytes, ULONG cp);
std::string FromUtf8(std::string_view utf8, ULONG cp);

// The Table of code page cp, made by Build the first time any thread asks for it and kept for
// the rest of the run (it never moves or changes). Text is read a character at a time, so the
// last table a thread asked for is at hand without the lock. One cache for each kind of table.
template <typename Table, void (*Build)(Table &, ULONG)>
const Table &TableOf(ULONG cp) {
    thread_local ULONG lastCp = 0;
    thread_local const Table *last = nullptr;
    if (last && lastCp == cp) return *last;
    static std::mutex m;
    static auto *tables = new std::map<ULONG, Table>;
    std::lock_guard lk(m);
    auto [it, made] = tables->try_emplace(cp);
    if (made) Build(it->second, cp);
    last = &it->second;
    lastCp = cp;
    return *last;
}

}  // namespace pmcp

#endif

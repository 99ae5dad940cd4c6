// Inside the platform: the characters of a code page for the controls, drawing and input. A
// single-byte code page is a table of 256 Unicode values; code page 1208 is UTF-8.
#ifndef PLATFORM_WIN_NLS_H
#define PLATFORM_WIN_NLS_H

#include <pm/win.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pmnls {

// The process code page (DosQueryCp), 850 when it cannot be read; idcp 0 stands for it.
ULONG ProcessCp();
inline ULONG Resolve(ULONG idcp) { return idcp ? idcp : ProcessCp(); }
// iconv's name of a code page.
std::string CharsetName(ULONG cp);
// The Unicode values of the 256 bytes of a single-byte code page (U+FFFD for a byte without a
// character; bytes below 0x20 and 0x7F are controls in every code page). Built once per page.
const uint32_t *ByteTable(ULONG cp);

// Bytes of the UTF-8 character at p (1 for a byte that starts no valid sequence); n > 0.
size_t Utf8Size(const unsigned char *p, size_t n);
// The Unicode value of the UTF-8 character at p, its size in *size (U+FFFD when invalid).
uint32_t Utf8Decode(const unsigned char *p, size_t n, size_t *size);
void Utf8Append(std::string &out, uint32_t u);

// Bytes of the character at offset i of s in code page cp (0 at the end).
size_t CharSize(ULONG cp, std::string_view s, size_t i);
// The offsets of the characters around i: the next start after i, the start before i.
size_t NextChar(ULONG cp, std::string_view s, size_t i);
size_t PrevChar(ULONG cp, std::string_view s, size_t i);
// i moved back to the start of the character that holds it.
size_t CharStart(ULONG cp, std::string_view s, size_t i);
// The longest start of s of at most max bytes that ends on a character boundary.
size_t Boundary(ULONG cp, std::string_view s, size_t max);
// Unicode value of the character at i.
uint32_t CodeAt(ULONG cp, std::string_view s, size_t i, size_t *size = nullptr);
// A Unicode value in upper case, for comparisons that ignore case.
uint32_t FoldValue(uint32_t u);

}  // namespace pmnls

#endif

// Inside the platform: stepping, cutting and case folding of text in a code page for the
// controls, drawing and input. A character is one byte in a single-byte code page and one UTF-8
// sequence in code page 1208; what a byte or a sequence is (the code page's characters, UTF-8
// decoding, the process code page) the kernel's code page layer says (kernel/codepage.h).
#ifndef PLATFORM_WIN_NLS_H
#define PLATFORM_WIN_NLS_H

#include <pm/win.h>

#include "../kernel/codepage.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pmnls {

// The process code page; idcp 0 stands for it.
inline ULONG ProcessCp() { return pmcp::ProcessCodePage(); }
inline ULONG Resolve(ULONG idcp) { return idcp ? idcp : ProcessCp(); }

// Bytes of the character at offset i of s in code page cp (0 at the end).
size_t CharSize(ULONG cp, std::string_view s, size_t i);
// The offsets of the characters around i: the next start after i, the start before i.
size_t NextChar(ULONG cp, std::string_view s, size_t i);
size_t PrevChar(ULONG cp, std::string_view s, size_t i);
// i moved back to the start of the character that holds it.
size_t CharStart(ULONG cp, std::string_view s, size_t i);
// The longest start of s of at most max bytes that ends on a character boundary.
size_t Boundary(ULONG cp, std::string_view s, size_t max);
// Clusters: a character with what is drawn together with it (combining marks, the joiners and
// the characters they join, variation selectors, emoji modifiers and tags, a pair of regional
// indicators, an Indic consonant joined to the one before by a virama). The cursor, delete and
// backspace move over whole clusters; in a single-byte code page a cluster is one character.
size_t NextCluster(ULONG cp, std::string_view s, size_t i);
size_t PrevCluster(ULONG cp, std::string_view s, size_t i);
// Whether the character b belongs to the cluster of the character a before it; riBefore counts
// the regional indicators in a row up to and including a.
bool JoinsCluster(uint32_t a, uint32_t b, int riBefore);
// Unicode value of the character at i.
uint32_t CodeAt(ULONG cp, std::string_view s, size_t i, size_t *size = nullptr);
// A Unicode value in upper case, for comparisons that ignore case.
uint32_t FoldValue(uint32_t u);
// The value a byte that is no character (one that starts no UTF-8 sequence, or that the
// single-byte code page gives no character) compares as: its own value past every character, so
// that such bytes compare by their value and never equal a character or one another.
constexpr uint32_t kNoCharacterBase = 0x110000;
// The character at i folded for comparisons that ignore case (FoldValue of its Unicode value), or
// for a byte that is no character kNoCharacterBase plus the byte.
uint32_t FoldAt(ULONG cp, std::string_view s, size_t i, size_t *size);

}  // namespace pmnls

#endif

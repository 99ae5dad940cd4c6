/* Little-endian field access for the store's file records. Every stored record is built and
 * read through these, field by field at its offset, so that the files stay byte-exact whatever
 * the in-memory layout of the records is. */
#ifndef QUILLET_STOREBYTES_H
#define QUILLET_STOREBYTES_H

#include <pm/os2def.h>
#include <pm/win.h>
#include <string.h>

static inline void PutU32(BYTE *rec, size_t off, ULONG v)
{
    rec[off] = (BYTE)v;
    rec[off + 1] = (BYTE)(v >> 8);
    rec[off + 2] = (BYTE)(v >> 16);
    rec[off + 3] = (BYTE)(v >> 24);
}
static inline void PutI32(BYTE *rec, size_t off, LONG v) { PutU32(rec, off, (ULONG)v); }
static inline void PutU16(BYTE *rec, size_t off, USHORT v)
{
    rec[off] = (BYTE)v;
    rec[off + 1] = (BYTE)(v >> 8);
}
static inline ULONG GetU32(const BYTE *rec, size_t off)
{
    return (ULONG)rec[off] | ((ULONG)rec[off + 1] << 8) | ((ULONG)rec[off + 2] << 16) |
           ((ULONG)rec[off + 3] << 24);
}
static inline LONG GetI32(const BYTE *rec, size_t off) { return (LONG)GetU32(rec, off); }
static inline USHORT GetU16(const BYTE *rec, size_t off)
{
    return (USHORT)(rec[off] | (rec[off + 1] << 8));
}

/* How many bytes of text fit a field of size bytes with its NUL: whole characters of the
 * process code page. Only a text longer than the room has a character to keep whole (asking for
 * the code page reads the environment). */
static inline size_t TextThatFits(const char *text, size_t size)
{
    size_t n = text ? strnlen(text, size) : 0;
    if (n > size - 1)
        n = WinCharBoundary(0, text, (ULONG)(size - 1));
    return n;
}

/* A text field of `size` bytes: at most size-1 bytes of whole characters, NUL, the rest zero. */
static inline void PutText(BYTE *rec, size_t off, size_t size, const char *text)
{
    size_t n = TextThatFits(text, size);
    if (n)
        memcpy(rec + off, text, n);
    memset(rec + off + n, 0, size - n);
}
/* Reads a text field into out (outSize bytes); the result is always NUL-terminated, also when
 * the field in the file has no NUL. */
static inline void GetText(const BYTE *rec, size_t off, size_t size, char *out, size_t outSize)
{
    size_t n = strnlen((const char *)rec + off, size);
    if (n > outSize - 1)
        n = outSize - 1;
    memcpy(out, rec + off, n);
    out[n] = 0;
}

/* Bounded copy of a NUL-terminated text; always terminates, and never splits a character of the
 * process code page (a text cut short ends before the character that does not fit). Returns
 * the length copied. */
static inline size_t CopyText(char *out, size_t outSize, const char *text)
{
    size_t n = TextThatFits(text, outSize);
    if (n)
        memcpy(out, text, n);
    out[n] = 0;
    return n;
}

#endif

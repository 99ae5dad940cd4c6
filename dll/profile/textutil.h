/* Small text and file-name helpers shared by the store, the codec and the network clients:
 * unique numbered file names in a store directory, field splitting of protocol and file lines,
 * and removal of line ends. */
#ifndef QUILLET_TEXTUTIL_H
#define QUILLET_TEXTUTIL_H

#include <pm/os2def.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates (exclusively, empty) the first free file "%08x.%s" counting from start in the
 * directory and writes its name, without the directory, to out (size bytes; the extension is
 * cut to 16 characters). Returns the name's length plus one; 0 when no file could be created
 * or the name does not fit in size (out then holds the last name tried, cut to size). */
LONG MakeUniqueFileName(CHAR *out, size_t size, ULONG start, const char *directory, const char *extension);

/* Copies field `index` (from 0) of source, split at delimiter, into out (size bytes, always
 * terminated; a longer field is cut). With collapse 1 runs of delimiters count as one. Returns
 * the offset in source just behind the field, or -1 when the text has fewer fields. */
LONG GetField(const char *source, CHAR *out, size_t size, LONG index, char delimiter, int collapse);

/* Removes every CR and LF in place. */
void RemoveCrLf(CHAR *text);

#ifdef __cplusplus
}
#endif

#endif

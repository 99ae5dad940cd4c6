/* File-name helpers of the decoded files: the safe leaf name an article's attachment name is
 * reduced to before it touches the decode directory, the 8.3-style alternative names used to
 * avoid overwriting, and the full form of a path. */
#ifndef QUILLET_MIME_FILENAMES_H
#define QUILLET_MIME_FILENAMES_H

#include <pm/os2def.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reduces a path to its last component (after any '/', '\\' or drive colon) in place and
 * makes it safe as a leaf: control characters become '_', and "." or ".." become empty. */
void BaseFileName(CHAR *name);
/* The next alternative of a file name: NAME.EXT -> NAM~1.EXT -> NAM~2.EXT ..., the base cut so
 * that base and counter fit in 8 characters, the extension cut to a dot and three more. */
void NextAlternateName(CHAR *name, size_t size);
/* The longest name (bytes) of a directory that holds only short names (8 + dot + 3). */
#define SHORT_NAME_MAX 13
/* The next alternative of a file name in a directory whose names hold at most maxName bytes
 * (negative: no known limit): NAME.EXT -> NAME~1.EXT -> NAME~2.EXT ..., the name kept whole
 * and cut only where the directory cannot hold it; a directory of short names only gets the
 * short form of NextAlternateName. */
void NextAlternateNameWithin(CHAR *name, size_t size, long maxName);
/* Cuts text after at most n characters (none when n < 0) and appends suffix, within size. */
void TruncateAppend(CHAR *text, const char *suffix, LONG n, size_t size);
/* Replaces the path by its absolute form; unchanged when that fails. */
void MakeFullPath(CHAR *path, size_t size);

#ifdef __cplusplus
}
#endif

#endif

/* Store directories, start-up housekeeping and the small path and text helpers that the store,
 * the codec and the network clients share. */
#ifndef QUILLET_STOREDIRS_H
#define QUILLET_STOREDIRS_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Directory separator of store paths. The helpers keep their historical names. */
#define PATH_SEP '/'

/* Makes sure the directory exists (creating it). When it cannot be created the path is
 * replaced by "." (the working directory) in place, after a box; returns 0 or the error. */
int EnsureDirectory(char *path, const char *file, int line);
/* EnsureDirectory on the articles, headers, decode and post-queue directories, for this run.
 * A directory that could not be created is used as "." for this run only: the setting in
 * GlobalSettings is kept as the user gave it. */
void CreateStoreDirectories(void);
/* The directory to use for a store directory setting this run ("." after a failed mkdir). */
const char *StoreDirectory(const char *setting);
/* Deletes the normal files of the directory whose names match the pattern ("*" and "?").
 * 1 when the search ran to its end, 0 when nothing was found or the path was too long. */
int DeleteMatchingFiles(const char *pattern, const char *directory);
void FixIdPrefix(char *text);
char *MakeRandomId(char *buffer, int n);

/* Appends the separator to a non-empty path unless it ends with one; returns 0. */
int AddBackslash(char *path);
/* Same with the size of the buffer: does nothing when the separator would not fit. */
int AddBackslashN(char *path, size_t size);

#ifdef __cplusplus
}
#endif

#endif

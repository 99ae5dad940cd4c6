/* The store's file plumbing: where a group's four files lie, the one routine through which they
 * are opened (with its retries), clamped seeks, exclusively created "%08x.TMP" files, and the
 * atomic replacement of a whole file (temporary file, then rename over the old one). */
#ifndef QUILLET_STOREFILES_H
#define QUILLET_STOREFILES_H

#include <pm/os2def.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STORE_PATH_MAX 1024

#define GROUP_FILE_IDX 0
#define GROUP_FILE_DAT 1
#define GROUP_FILE_FLT 2
#define GROUP_FILE_XRF 3

struct _GroupHeaderData;

/* dir + separator (unless dir ends with one) + name into out; 0 when it does not fit. */
int StoreJoinPath(char *out, size_t size, const char *dir, const char *name);
/* The path of one of the group's files (needs its index entry; creates none). 0 when the key has
 * no entry, the type is not 0..3 or the path does not fit. */
int GroupFilePath(const char *key, int type, char *out, size_t size);

/* 1 when name is a file name as the store makes them: a plain leaf "%08x.<ext>" (eight hex
 * digits, a dot, the extension, letters in either case). File names read from the store's own
 * files (HEADERS.IDX, POST.DAT) are checked with it before any is opened: a damaged record must
 * never lead the store to a file outside its directories. */
int IsStoreFileName(const char *name, const char *ext);

FILE *OpenHeaderData(struct _GroupHeaderData *data, const char *mode, int type);
/* The same for a group known by key only. */
FILE *OpenGroupFile(const char *key, const char *mode, int type);

int SeekClamped(FILE *stream, LONG offset, int origin);
/* Size of an open stream, or -1. */
long StreamSize(FILE *stream);

/* Creates, exclusively, the first free file "%08x.<ext>" in dir from seed on (4095 tries) and
 * opens it with "w+b". Its name goes to nameOut (may be null), its full path to pathOut. None
 * when every name is taken or the directory is not writable; errno tells why. */
FILE *CreateUniqueStoreFile(ULONG seed, const char *dir, const char *ext, char *nameOut,
                            size_t nameSize, char *pathOut, size_t pathSize);

/* Makes what was written to a stream durable (flush and fsync); 1 when it is. Every sync of the
 * store goes through these two, data before the file or record that points at it. */
int StoreSyncFile(FILE *stream, const char *path);
/* Makes the entries of the directory that holds path durable: after a rename into it. */
int StoreSyncDirectoryOf(const char *path);

/* Whole-file replacement: everything is written to a temporary file in the target's directory,
 * which then takes the target's name in one rename. The old file stays whole until then. */
typedef struct _StoreWriter {
    FILE *fp;
    int failed;
    int error; /* the errno of the first failure, 0 while none */
    char path[STORE_PATH_MAX];
    char tmp[STORE_PATH_MAX];
} StoreWriter;
int StoreWriteBegin(StoreWriter *w, const char *path);
/* The same with the temporary file "%08x.TMP" made from seed on in dir. */
int StoreWriteBeginIn(StoreWriter *w, const char *path, const char *dir, ULONG seed);
int StoreWrite(StoreWriter *w, const void *data, size_t size);
/* Seek inside the temporary file (for counts patched after the records). */
int StoreWriteSeek(StoreWriter *w, long offset);
/* Flushes, syncs, renames and syncs the directory; 1 when the target now holds the new bytes. On any failure the
 * temporary file is removed and the target left as it was. */
int StoreWriteCommit(StoreWriter *w);
void StoreWriteAbort(StoreWriter *w);
/* The two halves of StoreWriteCommit, for files that must change together: every replacement
 * is finished (flushed, synced, closed) before the first is renamed, so that the renames follow
 * one another at once. Finish removes the temporary file when it fails; Rename does so too. */
int StoreWriteFinish(StoreWriter *w);
int StoreWriteRename(StoreWriter *w);

/* Replaces two files that must change together: first (the body or cross-reference file) and
 * second (the header file that holds offsets into it), both finished with StoreWriteFinish. Each
 * replacement first takes the name "<target>.NEW", the first's before the second's; once the
 * header file's ".NEW" exists the change is decided, and each ".NEW" then takes its target's name.
 * A crash in between is finished at the group's next load by FinishGroupFilePair. Returns 1 when
 * both targets hold the new bytes, 2 when the change is decided but a ".NEW" is still waiting
 * (finished at the next load), 0 when both targets stay old (the temporary files are removed). */
int StoreWritePairRename(StoreWriter *first, StoreWriter *second);
/* Finishes or undoes a pair replacement cut short: with the header file's ".NEW" present, the
 * other files' ".NEW" and then the header file's take their targets' names; without it, the
 * other ".NEW" files are removed. Run before a group's files are read. */
void FinishGroupFilePair(const char *key);

/* Test seams. The pause between open retries (ms, 1000 by default); a fault injector that makes
 * an open fail with the errno it returns (0: open normally); and a hook run between writing a
 * replacement and renaming it: a non-zero return stops there, as a crash would, leaving the
 * temporary file behind and the target untouched. */
extern ULONG StoreOpenRetryDelay;
typedef int (*StoreOpenFaultFn)(const char *path, const char *mode);
extern StoreOpenFaultFn StoreOpenFault;
typedef int (*StoreBeforeRenameFn)(const char *tmp, const char *path);
extern StoreBeforeRenameFn StoreBeforeRename;
/* A fault injector for the writes of a replacement: called before each write into the temporary
 * file of the target path with the bytes already written; a non-zero return (an errno, such as
 * ENOSPC for a full disk) makes that write fail with it. */
typedef int (*StoreWriteFaultFn)(const char *path, long written);
extern StoreWriteFaultFn StoreWriteFault;
/* Called before each sync with the path of the file, or of the directory (directory 1). */
typedef void (*StoreSyncHookFn)(const char *path, int directory);
extern StoreSyncHookFn StoreSyncHook;

#ifdef __cplusplus
}
#endif

#endif

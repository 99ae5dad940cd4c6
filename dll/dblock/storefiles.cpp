/* Opening a group's files, clamped seeks, exclusive temporary files and atomic whole-file
 * replacement. Every file of a group is opened here; every whole file the store rewrites goes
 * through a StoreWriter so that an interrupted save never leaves a torn file. */
#include "dblock/storefiles.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

#include <pm/kernel.h>

#include <cctype>
#include <initializer_list>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns a group's key into file paths, opens those files with retries, and replaces whole files
// through a temporary file. A StoreWriter goes through begin, write, finish and rename: finish
// makes the temporary file durable, rename puts it in the old file's place, and a failure in
// between leaves the old file untouched. Two files that must change together take an extra step
// under ".NEW" names, which FinishGroupFilePair completes or drops after an interruption. The hook
// pointers let a caller inject errors or stop before a rename.
ULONG StoreOpenRetryDelay = 1000;
// Returns an error number to be treated as a failed open, or 0 to let the real open go ahead.
StoreOpenFaultFn StoreOpenFault = nullptr;
// A nonzero result stops before the rename and leaves the files as a crash would, so the callers
// skip their usual cleanup.
StoreBeforeRenameFn StoreBeforeRename = nullptr;
// Gets the final path and the current position in the temporary file; a nonzero result is taken as
// the write's error.
StoreWriteFaultFn StoreWriteFault = nullptr;
StoreSyncHookFn StoreSyncHook = nullptr;

static const int kOpenTries = 10;

extern "C" int StoreJoinPath(char *out, size_t size, const char *dir, const char *name)
{
    size_t d = std::strlen(dir);
    bool sep = d > 0 && dir[d - 1] != PATH_SEP;
    // Counts the NUL: "/a" and "b" need 2 + 1 + 1 + 1 = 5 bytes. A path that does not fit is
    // refused and never cut short, since a shortened one could name another file.
    size_t need = d + (sep ? 1 : 0) + std::strlen(name) + 1;
    if (need > size) {
        LogOut(LOG_ERROR, "[DBLOCK] Path too long: %s%c%s", dir, PATH_SEP, name);
        if (size)
            out[0] = 0;
        return 0;
    }
    std::memcpy(out, dir, d);
    size_t n = d;
    if (sep)
        out[n++] = PATH_SEP;
    std::strcpy(out + n, name);
    return 1;
}

extern "C" int IsStoreFileName(const char *name, const char *ext)
{
    if (!name || !ext)
        return 0;
    // A NUL is no hex digit, so a short name ends the loop before anything past its end is read.
    // "0000002a.raw" passes for "RAW"; "2a.RAW" does not.
    for (int i = 0; i < 8; i++)
        if (!std::isxdigit((unsigned char)name[i]))
            return 0;
    return name[8] == '.' && name[9] && strcasecmp(name + 9, ext) == 0;
}

// Indexed by the GROUP_FILE_ constants, so the order here must follow their values.
static const char *const GroupFileExtensions[] = {"IDX", "DAT", "FLT", "XRF"};

extern "C" int GroupFilePath(const char *key, int type, char *out, size_t size)
{
    GroupIndexEntry *e = nullptr;
    // Every failure leaves an empty path, even if the caller overlooks the result.
    out[0] = 0;
    if (type < GROUP_FILE_IDX || type > GROUP_FILE_XRF)
        return 0;
    if (!RequestGroupIndex(key, &e, 0) || !e)
        return 0;
    const char *dir = StoreDirectory(type == GROUP_FILE_DAT ? Globals.articlesDir : Globals.headersDir);
    char name[22];
    // The terminator is added here, so the name fields of the index entry need not contain one.
    switch (type) {
    case GROUP_FILE_IDX: std::memcpy(name, e->idxName, 20); name[20] = 0; break;
    case GROUP_FILE_DAT: std::memcpy(name, e->datName, 20); name[20] = 0; break;
    case GROUP_FILE_FLT: std::memcpy(name, e->fltName, 20); name[20] = 0; break;
    default: std::memcpy(name, e->xrfName, 21); name[21] = 0; break;
    }
    if (!name[0])
        return 0;
    // The name must be eight hex digits, a dot and the extension of its type. It can therefore
    // hold no separator, and a damaged index cannot lead out of the store's directory.
    if (!IsStoreFileName(name, GroupFileExtensions[type])) {
        LogOut(LOG_ERROR, "[DBLOCK] " GROUP_INDEX_FILE " is damaged: group %s names the file \"%s\", which the "
                          "store never makes; it is not opened",
               GroupKeyName(key), name);
        return 0;
    }
    return StoreJoinPath(out, size, dir, name);
}

static FILE *OpenWithRetries(const char *path, const char *mode)
{
    int err = 0;
    // Sleeps after each failure, the last included: with a delay of 1000 milliseconds, ten
    // failures take about ten seconds before the error box appears. The calling thread is held up
    // for that time.
    for (int attempt = 0; attempt < kOpenTries; attempt++) {
        FILE *fp = nullptr;
        err = StoreOpenFault ? StoreOpenFault(path, mode) : 0;
        if (!err) {
            fp = std::fopen(path, mode);
            if (fp)
                return fp;
            err = errno;
        }
        LogOut(LOG_ERROR, "[DBLOCK] Error opening \"%s\" for %s (%d) retry %d", path, mode, err, attempt);
        DosSleep(StoreOpenRetryDelay);
    }
    LogOut(LOG_ERROR, "[DBLOCK] Error opening \"%s\" for %s (%d)", path, mode, err);
    ShowErrorBox("Error opening \"%s\" for mode \"%s\" (%d)", path, mode, err);
    return nullptr;
}

extern "C" FILE *OpenGroupFile(const char *key, const char *mode, int type)
{
    GroupIndexEntry *e = nullptr;
    if (!RequestGroupIndex(key, &e, 1))
        return nullptr;
    if (type < GROUP_FILE_IDX || type > GROUP_FILE_XRF) {
        LogOut(LOG_ERROR, "[DBLOCK] OpenHeaderData type=%d", type);
        return nullptr;
    }
    char path[STORE_PATH_MAX];
    if (!GroupFilePath(key, type, path, sizeof path))
        return nullptr;
    struct stat st;
    // Modes such as "rb" and "r+b" do not create a file, so a missing one is made first. Append
    // mode is used because it would not empty a file that appeared in the meantime.
    if (stat(path, &st) != 0) {
        /* A group whose files were deleted gets empty ones again. */
        FILE *fp = std::fopen(path, "a+b");
        if (fp)
            std::fclose(fp);
    }
    return OpenWithRetries(path, mode);
}

extern "C" FILE *OpenHeaderData(GroupHeaderData *data, const char *mode, int type)
{
    return data ? OpenGroupFile(data->key, mode, type) : nullptr;
}

// Restores the position, so it can be called in the middle of reading. Gives -1 when the position
// or the end cannot be found.
extern "C" long StreamSize(FILE *fp)
{
    long here = std::ftell(fp);
    if (here < 0 || std::fseek(fp, 0, SEEK_END) != 0)
        return -1;
    long size = std::ftell(fp);
    std::fseek(fp, here, SEEK_SET);
    return size;
}

extern "C" int SeekClamped(FILE *fp, LONG offset, int origin)
{
    long here = std::ftell(fp);
    if (here < 0 || std::fseek(fp, 0, SEEK_END) != 0)
        return -1;
    long long size = std::ftell(fp);
    // Origin 1 counts from the current position, 2 from the end, anything else from the start. In
    // a file of 100 bytes, +80 from position 40 gives 120 and lands at 100; -150 from the end
    // gives -50 and lands at 0.
    long long target = offset;
    if (origin == 1)
        target += here;
    else if (origin == 2)
        target += size;
    if (target > size)
        target = size;
    if (target < 0)
        target = 0;
    return std::fseek(fp, (long)target, SEEK_SET);
}

extern "C" FILE *CreateUniqueStoreFile(ULONG seed, const char *dir, const char *ext, char *nameOut,
                                       size_t nameSize, char *pathOut, size_t pathSize)
{
    char name[32];
    // Seed 255 tries "000000ff", then "00000100" and so on. Only a name already taken leads to
    // another try; other errors end the search at once.
    for (ULONG i = 0; i < UNIQUE_NAME_TRIES; i++) {
        std::snprintf(name, sizeof name, "%08x.%s", (unsigned)(seed + i), ext);
        if (!StoreJoinPath(pathOut, pathSize, dir, name))
            return nullptr;
        // O_EXCL makes the test for existence and the creation one step, so two callers can never
        // get the same file.
        int fd = open(pathOut, O_RDWR | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            FILE *fp = fdopen(fd, "w+b");
            if (!fp) {
                // close and unlink may change errno, and the caller reports the error of fdopen.
                int err = errno;
                close(fd);
                unlink(pathOut);
                errno = err;
                return nullptr;
            }
            if (nameOut)
                std::snprintf(nameOut, nameSize, "%s", name);
            return fp;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

/* ---- Syncing ----------------------------------------------------------------------------- */

/* The directory part of path ("/" for a file at the root, "." for a bare name). */
static void DirectoryOf(const char *path, char *dir, size_t size)
{
    std::snprintf(dir, size, "%s", path);
    char *slash = std::strrchr(dir, PATH_SEP);
    if (slash == dir)
        slash[1] = 0;
    else if (slash)
        *slash = 0;
    else
        std::snprintf(dir, size, ".");
}

// The flush hands the buffered bytes to the system and fsync brings them to the disk; without the
// first, fsync would miss what is still in the stream.
extern "C" int StoreSyncFile(FILE *fp, const char *path)
{
    if (!fp || std::fflush(fp) != 0)
        return 0;
    if (StoreSyncHook)
        StoreSyncHook(path ? path : "", 0);
    return fsync(fileno(fp)) == 0;
}

// A new or renamed entry is durable only once its directory is synced; syncing the file itself
// does not cover its name.
extern "C" int StoreSyncDirectoryOf(const char *path)
{
    char dir[STORE_PATH_MAX];
    DirectoryOf(path, dir, sizeof dir);
    if (StoreSyncHook)
        StoreSyncHook(dir, 1);
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return 0;
    int ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

/* ---- Whole-file replacement ------------------------------------------------------------- */

static ULONG PathSeed(const char *path)
{
    // Hashes the path, so that writers for different files normally start at different temporary
    // names and seldom need a second try.
    ULONG h = 2166136261u;
    for (const unsigned char *p = (const unsigned char *)path; *p; p++)
        h = (h ^ *p) * 16777619u;
    return h;
}

// The directory must be on the same file system as the path, because the later rename cannot cross
// from one to another.
extern "C" int StoreWriteBeginIn(StoreWriter *w, const char *path, const char *dir, ULONG seed)
{
    w->fp = nullptr;
    w->failed = 0;
    w->error = 0;
    w->tmp[0] = 0;
    if (std::snprintf(w->path, sizeof w->path, "%s", path) >= (int)sizeof w->path)
        return 0;
    w->fp = CreateUniqueStoreFile(seed, dir, "TMP", nullptr, 0, w->tmp, sizeof w->tmp);
    if (!w->fp) {
        int err = errno;
        LogOut(LOG_ERROR, "[DBLOCK] Cannot create a temporary file for %s (%d)", path, err);
        w->failed = 1;
        w->error = err;
        errno = err;
        return 0;
    }
    return 1;
}

extern "C" int StoreWriteBegin(StoreWriter *w, const char *path)
{
    char dir[STORE_PATH_MAX];
    DirectoryOf(path, dir, sizeof dir);
    return StoreWriteBeginIn(w, path, dir, PathSeed(path));
}

// Keeps the first error, which is the cause of those after it. An unknown error of 0 becomes EIO,
// so a failed writer always has one to report.
static void WriterFailed(StoreWriter *w, int err)
{
    w->failed = 1;
    if (!w->error)
        w->error = err ? err : EIO;
}

extern "C" int StoreWrite(StoreWriter *w, const void *data, size_t size)
{
    // A failure sticks: later writes and seeks do nothing, so a caller may write a whole file and
    // look at the result of StoreWriteFinish alone.
    if (!w->fp || w->failed)
        return 0;
    if (int err = StoreWriteFault ? StoreWriteFault(w->path, std::ftell(w->fp)) : 0) {
        WriterFailed(w, err);
        return 0;
    }
    if (size && std::fwrite(data, 1, size, w->fp) != size) {
        WriterFailed(w, errno);
        return 0;
    }
    return 1;
}

extern "C" int StoreWriteSeek(StoreWriter *w, long offset)
{
    if (!w->fp || w->failed)
        return 0;
    if (std::fseek(w->fp, offset, SEEK_SET) != 0) {
        WriterFailed(w, errno);
        return 0;
    }
    return 1;
}

// Can be repeated, and does nothing to a writer whose temporary file has already been renamed,
// since its name is then empty.
extern "C" void StoreWriteAbort(StoreWriter *w)
{
    if (w->fp) {
        std::fclose(w->fp);
        w->fp = nullptr;
    }
    if (w->tmp[0])
        unlink(w->tmp);
    w->tmp[0] = 0;
}

extern "C" int StoreWriteFinish(StoreWriter *w)
{
    if (!w->fp)
        return 0;
    bool ok = !w->failed;
    // The content must be on the disk before the rename. Otherwise a crash could leave the new
    // name with incomplete data in place of the old file.
    if (ok && !StoreSyncFile(w->fp, w->tmp)) {
        WriterFailed(w, errno);
        ok = false;
    }
    // The stream is closed in every case, but a close error is recorded only if nothing failed
    // earlier.
    if (std::fclose(w->fp) != 0 && ok) {
        WriterFailed(w, errno);
        ok = false;
    }
    w->fp = nullptr;
    if (!ok) {
        LogOut(LOG_ERROR, "[DBLOCK] Error writing %s (%d); the old file is kept", w->path, w->error);
        StoreWriteAbort(w);
        return 0;
    }
    return 1;
}

extern "C" int StoreWriteRename(StoreWriter *w)
{
    if (!w->tmp[0])
        return 0;
    if (StoreBeforeRename && StoreBeforeRename(w->tmp, w->path)) {
        w->tmp[0] = 0; /* as after a crash: the temporary file stays for the start-up sweep */
        return 0;
    }
    // On one file system rename swaps the name in a single step, so a reader finds either the old
    // file or the new one.
    if (std::rename(w->tmp, w->path) != 0) {
        WriterFailed(w, errno);
        LogOut(LOG_ERROR, "[DBLOCK] Error replacing %s (%d); the old file is kept", w->path, w->error);
        StoreWriteAbort(w);
        return 0;
    }
    w->tmp[0] = 0;
    StoreSyncDirectoryOf(w->path);
    return 1;
}

// For a single file. A pair needs StoreWriteFinish on both writers and then StoreWritePairRename.
extern "C" int StoreWriteCommit(StoreWriter *w)
{
    return StoreWriteFinish(w) && StoreWriteRename(w);
}

/* ---- Replacing a pair of files ---------------------------------------------------------- */

static int PendingName(const char *path, char *out, size_t size)
{
    return std::snprintf(out, size, "%s.NEW", path) < (int)size;
}

/* One rename of a pair replacement; the test hook may stop it as a crash would. */
static int PairStep(const char *from, const char *to, bool *stopped)
{
    if (StoreBeforeRename && StoreBeforeRename(from, to)) {
        *stopped = true;
        return 0;
    }
    if (std::rename(from, to) != 0) {
        LogOut(LOG_ERROR, "[DBLOCK] Error renaming %s to %s (%d)", from, to, errno);
        return 0;
    }
    return 1;
}

// Both writers must have been finished. The second is the header file, since its ".NEW" is what
// FinishGroupFilePair takes as the decision. Gives 1 when both files are replaced, 0 when the
// replacement was not decided, and 2 when it is decided but a rename is still due.
extern "C" int StoreWritePairRename(StoreWriter *first, StoreWriter *second)
{
    char firstNew[STORE_PATH_MAX + 8], secondNew[STORE_PATH_MAX + 8];
    if (!first->tmp[0] || !second->tmp[0] || !PendingName(first->path, firstNew, sizeof firstNew) ||
        !PendingName(second->path, secondNew, sizeof secondNew)) {
        StoreWriteAbort(first);
        StoreWriteAbort(second);
        return 0;
    }
    bool stopped = false;
    if (!PairStep(first->tmp, firstNew, &stopped)) {
        if (stopped) {
            first->tmp[0] = second->tmp[0] = 0; /* as after a crash */
            return 0;
        }
        StoreWriteAbort(first);
        StoreWriteAbort(second);
        return 0;
    }
    first->tmp[0] = 0;
    if (!PairStep(second->tmp, secondNew, &stopped)) {
        second->tmp[0] = 0;
        if (stopped)
            return 0;
        // Without the second ".NEW" nothing is decided, so the first must not stay; its writer no
        // longer knows the file, as its temporary name was emptied after the rename.
        unlink(firstNew);
        StoreWriteAbort(second);
        return 0;
    }
    second->tmp[0] = 0;
    /* Decided once the header file's ".NEW" is durable: from here on the next load finishes what
     * is not done now. */
    StoreSyncDirectoryOf(firstNew);
    // The first file's pending name is synced before the second's, so the decision is not made
    // durable ahead of the data it refers to.
    StoreSyncDirectoryOf(secondNew);
    // The second file goes last: as long as its ".NEW" exists, a later load knows that the first
    // may still be waiting.
    if (!PairStep(firstNew, first->path, &stopped) || !PairStep(secondNew, second->path, &stopped)) {
        if (!stopped)
            LogOut(LOG_ERROR, "[DBLOCK] %s and %s are finished at the group's next load", first->path, second->path);
        return 2;
    }
    StoreSyncDirectoryOf(first->path);
    StoreSyncDirectoryOf(second->path);
    return 1;
}

// Must run before the group's files are read, or a new body file could be used with old headers.
// Does nothing when no ".NEW" files are left.
extern "C" void FinishGroupFilePair(const char *key)
{
    char idx[STORE_PATH_MAX], idxNew[STORE_PATH_MAX + 8];
    if (!GroupFilePath(key, GROUP_FILE_IDX, idx, sizeof idx) || !PendingName(idx, idxNew, sizeof idxNew))
        return;
    // Looked up once, before any rename, because the header file's pending name decides about all
    // the others.
    bool decided = access(idxNew, F_OK) == 0;
    // A type without a pending file is passed over: it was either replaced before the interruption
    // or not part of the pair.
    for (int type : {GROUP_FILE_DAT, GROUP_FILE_XRF}) {
        char path[STORE_PATH_MAX], pending[STORE_PATH_MAX + 8];
        if (!GroupFilePath(key, type, path, sizeof path) || !PendingName(path, pending, sizeof pending) ||
            access(pending, F_OK) != 0)
            continue;
        if (!decided) {
            LogOut(LOG_WARNING, "[DBLOCK] Dropping %s: its header file was not replaced", pending);
            unlink(pending);
        } else if (std::rename(pending, path) != 0) {
            LogOut(LOG_ERROR, "[DBLOCK] Cannot finish %s (%d)", pending, errno);
            return; /* the header file's replacement waits with it */
        }
    }
    if (decided) {
        LogOut(LOG_WARNING, "[DBLOCK] Finishing the replacement of %s cut short", idx);
        // Done last. If the run ends before this, the pending header file is still there and the
        // next call carries on from the same decision.
        if (std::rename(idxNew, idx) != 0)
            LogOut(LOG_ERROR, "[DBLOCK] Cannot finish %s (%d)", idxNew, errno);
    }
}

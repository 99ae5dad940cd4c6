/* Decoded files and the encoded-file block: where an attachment's bytes go (the group's decode
 * directory, a safe leaf name, renamed in the 8.3 style when the group asks for it, a numbered
 * fallback name), ending an attachment with the block that replaces it in the text, and the
 * continuation block of an attachment that goes on in the next article. */
#include "mime/decodedfile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>

#include "log/log.h"
#include "mime/charset.h"
#include "mime/codecgroup.h"
#include "mime/decoders.h"
#include "mime/filenames.h"
#include "profile/storedirs.h"
#include "profile/textutil.h"

/* Creates or truncates the file; never follows a symbolic link at the leaf. */
/* mode: O_TRUNC (a file of that name is replaced) or O_EXCL (it must be new). */
static FILE *OpenForWriting(const char *path, int mode = O_TRUNC)
{
    int fd = open(path, O_WRONLY | O_CREAT | mode | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        return nullptr;
    }
    /* decoded files are written a line (45 to 57 bytes) at a time: give them a large buffer */
    setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
}

static int PathExists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

/* Joins directory (with a separator added when missing) and name into out; 0 when too long. */
static int JoinPath(CHAR *out, size_t size, const char *dir, const char *name)
{
    size_t d = strlen(dir);
    size_t sep = (d == 0 || dir[d - 1] == PATH_SEP) ? 0 : 1;
    size_t n = strlen(name);
    if (d + sep + n + 1 > size)
        return 0;
    memcpy(out, dir, d);
    if (sep)
        out[d] = PATH_SEP;
    memcpy(out + d + sep, name, n + 1);
    return 1;
}

/* The form of a temporary decoded file's name: eight lower-case hexadecimal digits and ".TMP". */
#define TEMPORARY_NAME_FORMAT "%08x.TMP"
static bool IsTemporaryName(const char *name)
{
    for (int i = 0; i < 8; i++)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return strcmp(name + 8, ".TMP") == 0;
}

/* The time this run began: a temporary file older than it was left by an earlier run. */
static const time_t RunStart = time(nullptr);

/* A new file "%08x.TMP" in dir, made with O_EXCL so that it is never one that exists; its path
 * goes to out. nullptr when none could be made. It is locked while it is open, so that another
 * run sweeping the directory leaves it alone. */
static FILE *OpenTemporary(const char *dir, CHAR *out, size_t outSize)
{
    SweepDecodedTemporaries(dir);
    const ULONG seed = (ULONG)getpid() * 2654435761u ^ (ULONG)time(nullptr);
    for (ULONG i = 0; i < 64; i++) {
        CHAR name[32];
        snprintf(name, sizeof name, TEMPORARY_NAME_FORMAT, (unsigned)(seed + i * 7919u));
        if (!JoinPath(out, outSize, dir, name))
            return nullptr;
        if (FILE *f = OpenForWriting(out, O_EXCL)) {
            flock(fileno(f), LOCK_EX | LOCK_NB);
            return f;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

int SweepDecodedTemporaries(const char *dir)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    const std::string where = dir && dir[0] ? dir : ".";
    {
        /* Once per directory, known by its full path (a relative one depends on the folder the
         * program is in). */
        char *full = realpath(where.c_str(), nullptr);
        const std::string known = full ? full : where;
        free(full);
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(known).second)
            return 0;
    }
    DIR *d = opendir(where.c_str());
    if (!d)
        return 0;
    int removed = 0;
    while (struct dirent *e = readdir(d)) {
        if (!IsTemporaryName(e->d_name))
            continue;
        CHAR path[MIME_VALUE_SIZE];
        struct stat st;
        if (!JoinPath(path, sizeof path, where.c_str(), e->d_name) || lstat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_mtime >= RunStart)
            continue;
        /* A file some program still writes is locked by it. */
        int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path) == 0) {
            LogOut(LOG_INFO, "[MIME] Removed %s, a decoded file a run left unfinished", path);
            removed++;
        }
        close(fd);
    }
    closedir(d);
    return removed;
}

/* Makes the file of a chosen path: creates it for writing, or moves the complete temporary file
 * there. replace: the path may be replaced (a name made free for it). */
struct DecodedFileMaker {
    int (*make)(DecodedFileMaker *self, const char *full, int replace);
    FILE *opened;
    const char *temporary;
    int renameDuplicates;
};

/* The place of a decoded file: the path given, or, when it is taken (renaming on) or cannot be
 * made, its alternatives, and at last a numbered name; path then names the file made. */
static int PlaceDecodedFile(MimeState *state, CHAR *path, DecodedFileMaker *maker)
{
    CHAR dir[MIME_VALUE_SIZE] = "";
    CHAR name[MIME_VALUE_SIZE];
    const char *slash = strrchr(path, PATH_SEP);
    if (slash) {
        size_t n = (size_t)(slash - path) + 1;
        memcpy(dir, path, n);
        dir[n] = 0;
        snprintf(name, sizeof name, "%s", slash + 1);
    } else {
        snprintf(name, sizeof name, "%s", path);
    }
    BaseFileName(name);

    CodecSettings cs;
    QueryCodecSettings(state->groupKey, &cs);
    maker->renameDuplicates = cs.renameDuplicates;
    /* Alternative names keep the long name where the directory can hold it. */
    const long maxName = pathconf(dir[0] ? dir : ".", _PC_NAME_MAX);
    CHAR full[MIME_VALUE_SIZE];
    int failures = 0;
    int renames = 0;
    for (;;) {
        if (!JoinPath(full, sizeof full, dir, name)) {
            if (++failures >= MIME_MAX_OPEN_FAILURES)
                break;
            name[0] = 0;
            NextAlternateNameWithin(name, sizeof name, maxName);
            continue;
        }
        LogOut(LOG_DEBUG1, "[MIME] Decoded file name %s, path %s", name, full);
        if (cs.renameDuplicates && PathExists(full) && renames < MIME_MAX_RENAMES) {
            renames++;
            NextAlternateNameWithin(name, sizeof name, maxName);
            continue;
        }
        if (maker->make(maker, full, 0)) {
            snprintf(path, MIME_VALUE_SIZE, "%s", full);
            return 1;
        }
        if (++failures >= MIME_MAX_OPEN_FAILURES)
            break;
        NextAlternateNameWithin(name, sizeof name, maxName);
    }
    if (!MakeUniqueFileName(name, sizeof name, 0, dir, "ATT"))
        return 0;
    if (!JoinPath(full, sizeof full, dir, name))
        return 0;
    snprintf(path, MIME_VALUE_SIZE, "%s", full);
    return maker->make(maker, full, 1);
}

static int MakeForWriting(DecodedFileMaker *self, const char *full, int)
{
    self->opened = OpenForWriting(full);
    return self->opened != nullptr;
}

/* Gives the complete temporary file its name: never over another file while renaming is on
 * (a hard link fails on a name that exists), else over it as a new file would. */
static int MoveIntoPlace(DecodedFileMaker *self, const char *full, int replace)
{
    if (!replace && self->renameDuplicates) {
        if (link(self->temporary, full) == 0) {
            unlink(self->temporary);
            return 1;
        }
        if (errno == EEXIST || PathExists(full))
            return 0;
        /* a file system without hard links: the name was free a moment ago */
    }
    return rename(self->temporary, full) == 0;
}

FILE *OpenDecodedFile(MimeState *state, CHAR *path)
{
    DecodedFileMaker maker{MakeForWriting, nullptr, nullptr, 0};
    if (!PlaceDecodedFile(state, path, &maker))
        return nullptr;
    return maker.opened;
}

void MimeBeginDecodedFile(MimeState *state)
{
    state->decodedFile = MIME_NOT_DECODED;
    if (!state->owner)
        return;
    CodecSettings cs;
    QueryCodecSettings(state->groupKey, &cs);
    if (cs.noDecode && !MimeOwnerDecodeRequested(state->owner))
        return;
    CHAR dir[sizeof cs.decodeDir];
    memcpy(dir, cs.decodeDir, sizeof dir);
    EnsureDirectory(dir, __FILE__, __LINE__);
    BaseFileName(state->attachmentName);
    CHAR path[MIME_VALUE_SIZE];
    if (!JoinPath(path, sizeof path, dir, state->attachmentName)) {
        /* A name that does not fit is cut: its alternatives are short. */
        JoinPath(path, sizeof path, dir, "");
    }
    /* The bytes go to a temporary file beside it until the attachment is complete. */
    CHAR temporary[MIME_VALUE_SIZE];
    FILE *f = OpenTemporary(dir, temporary, sizeof temporary);
    if (!f) {
        LogOut(LOG_ERROR, "[MIME] Cannot create a decoded file for \"%s\" in \"%s\"", state->attachmentName, dir);
        return;
    }
    snprintf(state->decodedPath, sizeof state->decodedPath, "%s", temporary);
    snprintf(state->decodedTarget, sizeof state->decodedTarget, "%s", path);
    state->decodedFile = f;
}

/* Closes a complete decoded file and gives it its place; 0 when it could not be written whole
 * (it is removed) or placed (it keeps its temporary name, which decodedPath names). */
static int CompleteDecodedFile(MimeState *state)
{
    int written = fflush(state->decodedFile) == 0 && !ferror(state->decodedFile);
    if (fclose(state->decodedFile) != 0)
        written = 0;
    state->decodedFile = NULL;
    if (!written) {
        LogOut(LOG_ERROR, "[MIME] Error writing %s: %s", state->decodedPath, strerror(errno));
        unlink(state->decodedPath);
        return 0;
    }
    if (!state->decodedTarget[0])
        return 1;
    CHAR path[MIME_VALUE_SIZE];
    snprintf(path, sizeof path, "%s", state->decodedTarget);
    DecodedFileMaker maker{MoveIntoPlace, nullptr, state->decodedPath, 0};
    if (!PlaceDecodedFile(state, path, &maker)) {
        LogOut(LOG_ERROR, "[MIME] The decoded file %s could not be named %s", state->decodedPath,
               state->decodedTarget);
        return 1;
    }
    snprintf(state->decodedPath, sizeof state->decodedPath, "%s", path);
    return 1;
}

void MimeDiscardDecodedFile(MimeState *state)
{
    if (MIME_HAS_FILE(state)) {
        fclose(state->decodedFile);
        if (state->decodedTarget[0])
            unlink(state->decodedPath);
    }
    state->decodedFile = NULL;
    state->decodedTarget[0] = 0;
}

/* Lines 1 to 4 of the block. */
static void WriteBlockHead(MimeState *state, int decoded)
{
    MimeOut(state, "%s\n", MIME_BLOCK_BEGIN);
    MimeOut(state, "Encoded filename: %s\n", state->attachmentName);
    if (decoded) {
        CHAR full[MIME_VALUE_SIZE];
        snprintf(full, sizeof full, "%s", state->decodedPath);
        MakeFullPath(full, sizeof full);
        if (state->decodedTarget[0]) {
            /* Still being written beside its place: the name it is to get, in the same folder. */
            const char *leaf = strrchr(state->decodedTarget, PATH_SEP);
            leaf = leaf ? leaf + 1 : state->decodedTarget;
            char *slash = strrchr(full, PATH_SEP);
            size_t at = slash ? (size_t)(slash - full) + 1 : 0;
            snprintf(full + at, sizeof full - at, "%s", leaf);
        }
        /* A URL path: the absolute path follows the three slashes without its own. */
        MimeOut(state, "Decoded path: file:///%s\n", full[0] == '/' ? full + 1 : full);
    } else {
        MimeOut(state, "Decoded path: Not decoded\n");
    }
    if (state->uudecoding) {
        MimeOut(state, "Encoding type: UUEncode\n");
    } else {
        LONG e = state->transferEncoding;
        if (e < 0 || e >= ENCODING_COUNT)
            e = ENCODING_7BIT;
        MimeOut(state, "Encoding type: %s\n", EncodingBlockNames[e]);
    }
}

void MimeFinishAttachment(MimeState *state)
{
    if (state->transferEncoding == ENCODING_BASE64) {
        CHAR bytes[4];
        LONG n = 0;
        Base64DecodeFlush(state, bytes, &n);
        /* The group's bytes are taken once. */
        state->base64Bits = 24;
        state->base64Group = 0;
        if (MIME_HAS_FILE(state)) {
            fwrite(bytes, 1, (size_t)n, state->decodedFile);
        } else if (state->decodedFile == NULL) {
            if (state->attachmentName[0]) {
                if (state->owner) {
                    MimeBeginDecodedFile(state);
                    if (MIME_HAS_FILE(state))
                        fwrite(bytes, 1, (size_t)n, state->decodedFile);
                } else {
                    state->decodedFile = MIME_NOT_DECODED;
                }
            } else if (n > 0) {
                if (state->owner) {
                    MimeOutBytes(state, bytes, (size_t)n);
                    MimeOut(state, "\n");
                } else {
                    state->decodedFile = MIME_NOT_DECODED;
                }
            }
        }
    }
    if (state->decodedFile != NULL) {
        int decoded = MIME_HAS_FILE(state);
        long size = 0;
        if (decoded) {
            fflush(state->decodedFile);
            size = ftell(state->decodedFile);
            decoded = CompleteDecodedFile(state);
        }
        state->decodedTarget[0] = 0;
        WriteBlockHead(state, decoded);
        if (decoded)
            MimeOut(state, "File size: %ldKB\n", size < 0 ? 0L : size / 1024);
        MimeOut(state, "--------End Encoded File--------\n\n");
        MimeOwnerAttachmentWritten(state->owner);
    }
    state->decodedFile = NULL;
    state->uudecoding = 0;
    state->continued = 0;
    state->attachmentName[0] = 0;
}

void MimeContinuedAttachment(MimeState *state)
{
    WriteBlockHead(state, MIME_HAS_FILE(state));
    MimeOut(state, "--Continued in next attachment--\n\n");
    MimeOwnerAttachmentWritten(state->owner);
}

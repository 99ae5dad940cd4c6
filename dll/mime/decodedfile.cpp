/* Decoded files and the encoded-file block: where an attachment's bytes go (the group's decode
 * directory, a safe leaf name, renamed in the 8.3 style when the group asks for it, a numbered
 * fallback name), ending an attachment with the block that replaces it in the text, and the
 * continuation block of an attachment that goes on in the next article. */
#include "mime/decodedfile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/log.h"
#include "mime/charset.h"
#include "mime/codecgroup.h"
#include "mime/decoders.h"
#include "mime/filenames.h"
#include "profile/storedirs.h"
#include "profile/textutil.h"

/* Creates or truncates the file; never follows a symbolic link at the leaf. */
static FILE *OpenForWriting(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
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

FILE *OpenDecodedFile(MimeState *state, CHAR *path)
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
    CHAR full[MIME_VALUE_SIZE];
    int failures = 0;
    int renames = 0;
    for (;;) {
        if (!JoinPath(full, sizeof full, dir, name)) {
            if (++failures >= MIME_MAX_OPEN_FAILURES)
                break;
            name[0] = 0;
            NextAlternateName(name, sizeof name);
            continue;
        }
        LogOut(LOG_DEBUG1, "[MIME] Decoded file name %s, path %s", name, full);
        if (cs.renameDuplicates && PathExists(full) && renames < MIME_MAX_RENAMES) {
            renames++;
            NextAlternateName(name, sizeof name);
            continue;
        }
        FILE *f = OpenForWriting(full);
        if (f) {
            snprintf(path, MIME_VALUE_SIZE, "%s", full);
            return f;
        }
        if (++failures >= MIME_MAX_OPEN_FAILURES)
            break;
        NextAlternateName(name, sizeof name);
    }
    if (!MakeUniqueFileName(name, sizeof name, 0, dir, "ATT"))
        return nullptr;
    if (!JoinPath(full, sizeof full, dir, name))
        return nullptr;
    snprintf(path, MIME_VALUE_SIZE, "%s", full);
    return OpenForWriting(full);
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
    FILE *f = OpenDecodedFile(state, path);
    if (!f) {
        LogOut(LOG_ERROR, "[MIME] Cannot create a decoded file for \"%s\" in \"%s\"", state->attachmentName, dir);
        return;
    }
    snprintf(state->decodedPath, sizeof state->decodedPath, "%s", path);
    state->decodedFile = f;
}

/* Lines 1 to 4 of the block. */
static void WriteBlockHead(MimeState *state, int decoded)
{
    MimeOut(state, "-------Begin Encoded File-------\n");
    MimeOut(state, "Encoded filename: %s\n", state->attachmentName);
    if (decoded) {
        CHAR full[MIME_VALUE_SIZE];
        snprintf(full, sizeof full, "%s", state->decodedPath);
        MakeFullPath(full, sizeof full);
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
            if (fclose(state->decodedFile) != 0)
                LogOut(LOG_ERROR, "[MIME] Error writing %s: %s", state->decodedPath, strerror(errno));
            state->decodedFile = NULL;
        }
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

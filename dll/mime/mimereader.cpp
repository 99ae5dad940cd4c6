/* The MIME reader proper: recognises the MIME header lines of an article and of its parts
 * (joining a line held because it ends with ";"), keeps the stack of multipart boundaries,
 * and routes body lines through the content decoders into decoded files or the text output. */
#include "mime/mime.h"

#include <string.h>
#include <strings.h>

#include "log/log.h"
#include "mime/charset.h"
#include "mime/decodedfile.h"
#include "mime/decoders.h"
#include "profile/textutil.h"

static const char *const MimeHeaders[] = {"MIME-Version: ", "Content-Type: ", "Content-Disposition: ",
                                          "Content-Transfer-Encoding: "};
enum { HDR_NONE = -1, HDR_VERSION, HDR_TYPE, HDR_DISPOSITION, HDR_ENCODING };

void MimeInit(MimeState *state, void *owner, const char *groupKey)
{
    memset(state, 0, sizeof *state);
    state->inHeaders = 1;
    state->transferEncoding = ENCODING_7BIT;
    state->decodedFile = NULL;
    state->attachmentMode = 1;
    state->owner = owner;
    state->forcedCharset = -1;
    state->forcedCodePage = -1;
    state->base64Bits = 24;
    snprintf(state->groupKey, sizeof state->groupKey, "%s", groupKey ? groupKey : "");
    state->charsetTable = MimeSelectBodyCharset("", state);
}

void MimeSetMemoryOutput(MimeState *state, CHAR *buf, LONG size)
{
    state->memoryOutput = 1;
    state->outputBuffer = buf;
    state->outputSize = size;
    state->outputLength = 0;
    state->outputTruncated = 0;
    if (buf && size > 0)
        buf[0] = 0;
}

static int WhichMimeHeader(const char *line)
{
    /* most body lines fail on their first two characters */
    char c0 = (char)(*line | 0x20);
    char c1 = line[0] ? (char)(line[1] | 0x20) : 0;
    if (!((c0 == 'c' && c1 == 'o') || (c0 == 'm' && c1 == 'i')))
        return HDR_NONE;
    for (int i = 0; i < 4; i++)
        if (strncasecmp(line, MimeHeaders[i], strlen(MimeHeaders[i])) == 0)
            return i;
    return HDR_NONE;
}

static int EndsWithSemicolon(const char *line)
{
    size_t n = strlen(line);
    while (n > 0 && line[n - 1] == ' ')
        n--;
    return n > 0 && line[n - 1] == ';';
}

static void PushBoundary(MimeState *state, const char *value)
{
    if (state->boundaryCount >= MIME_MAX_BOUNDARIES) {
        LogOut(LOG_WARNING, "[MIME] More than %d nested boundaries in group %s; \"%s\" ignored",
               MIME_MAX_BOUNDARIES, state->groupKey, value);
        return;
    }
    snprintf(state->boundaries[state->boundaryCount], MIME_VALUE_SIZE, "%s", value);
    state->boundaryCount++;
}

/* The attachment's name from a parameter of a part header: "name=" or "filename=" as it
 * stands, or as encoded words ("=?UTF-8?B?...?=", as mail programs write names beyond ASCII);
 * then "name*=" or "filename*=" in a charset (RFC 2231: charset'language'%-escaped bytes), which
 * wins. The name is read into the program's text. */
static void ReadAttachmentName(MimeState *state, const char *line, const char *plain, const char *extended)
{
    CHAR value[MIME_VALUE_SIZE];
    if (GetHeaderParam(line, plain, value, sizeof value)) {
        if (strstr(value, "=?"))
            DecodeEncodedWords(value, sizeof value, state->groupKey);
        snprintf(state->attachmentName, sizeof state->attachmentName, "%s", value);
    }
    if (!GetHeaderParam(line, extended, value, sizeof value))
        return;
    const char *quote = strchr(value, '\'');
    const char *text = quote ? strchr(quote + 1, '\'') : nullptr;
    if (!text)
        return;
    /* charset'language'bytes read as one Q-encoded word: %XX is =XX there. */
    CHAR word[MIME_VALUE_SIZE];
    size_t n = (size_t)snprintf(word, sizeof word, "=?%.*s?Q?", (int)(quote - value), value);
    for (const char *p = text + 1; *p && n + 4 < sizeof word; p++) {
        if (*p == '%')
            word[n++] = '=';
        else if (*p == '_' || *p == '=' || *p == '?' || (UCHAR)*p <= ' ')
            n += (size_t)snprintf(word + n, sizeof word - n, "=%02X", (UCHAR)*p);
        else
            word[n++] = *p;
    }
    if (n + 3 > sizeof word)
        return;
    memcpy(word + n, "?=", 3);
    DecodeEncodedWords(word, sizeof word, state->groupKey);
    if (word[0])
        snprintf(state->attachmentName, sizeof state->attachmentName, "%s", word);
}

static void HandleMimeHeader(MimeState *state, int which, const char *line)
{
    CHAR value[MIME_VALUE_SIZE];
    switch (which) {
    case HDR_TYPE:
        if (state->attachmentMode == 1)
            ReadAttachmentName(state, line, "name=", "name*=");
        if (MIME_READS_TEXT(state) && GetHeaderParam(line, "charset=", value, sizeof value))
            state->charsetTable = MimeSelectBodyCharset(value, state);
        if (GetHeaderParam(line, "boundary=", value, sizeof value))
            PushBoundary(state, value);
        break;
    case HDR_DISPOSITION:
        if (state->attachmentMode == 1)
            ReadAttachmentName(state, line, "filename=", "filename*=");
        break;
    case HDR_ENCODING:
        if (GetHeaderParam(line, "FIRST", value, sizeof value)) {
            /* The value ends at blanks too ("base64 " is base64). */
            value[strcspn(value, " \t")] = 0;
            if (strcasecmp(value, "base64") == 0) {
                if (state->attachmentMode == 1) {
                    state->transferEncoding = ENCODING_BASE64;
                    state->base64Bits = 24;
                    state->base64Group = 0;
                }
            } else if (strcasecmp(value, "7bit") == 0) {
                state->transferEncoding = ENCODING_7BIT;
            } else if (strcasecmp(value, "8bit") == 0) {
                state->transferEncoding = ENCODING_8BIT;
            } else if (strcasecmp(value, "binary") == 0) {
                state->transferEncoding = ENCODING_BINARY;
            } else if (strcasecmp(value, "quoted-printable") == 0) {
                state->transferEncoding = ENCODING_QP;
            }
        }
        break;
    default:
        break;
    }
}

void MimeProcessLine(MimeState *state, CHAR *line)
{
    RemoveCrLf(line);
    line[MIME_LINE_SIZE - 1] = 0;

    if (state->heldLine[0]) {
        /* held text, one blank, the line: at most MIME_LINE_SIZE - 1 characters in all */
        CHAR joined[MIME_LINE_SIZE];
        size_t h = strnlen(state->heldLine, MIME_LINE_SIZE - 2);
        memcpy(joined, state->heldLine, h);
        joined[h] = ' ';
        size_t rest = strnlen(line, MIME_LINE_SIZE - 2 - h);
        memcpy(joined + h + 1, line, rest);
        joined[h + 1 + rest] = 0;
        memcpy(line, joined, h + rest + 2);
        state->heldLine[0] = 0;
    }

    int recognise = (state->inHeaders || state->boundaryCount == 0) && !state->continued;
    int which = recognise ? WhichMimeHeader(line) : HDR_NONE;
    if (which != HDR_NONE && EndsWithSemicolon(line)) {
        snprintf(state->heldLine, sizeof state->heldLine, "%s", line);
        return;
    }

    if (which != HDR_NONE) {
        if (state->decodedFile != NULL)
            MimeFinishAttachment(state);
        HandleMimeHeader(state, which, line);
        state->inHeaders = 1;
        state->inBody = 0;
        if (!state->showPartHeaders && state->pastArticleHeader)
            return;
    } else if (state->boundaryCount > 0 && line[0] == '-' && line[1] == '-') {
        const char *b = state->boundaries[state->boundaryCount - 1];
        size_t bl = strlen(b);
        if (bl > 0 && strncmp(line + 2, b, bl) == 0) {
            MimeFinishAttachment(state);
            state->inHeaders = 1;
            state->inBody = 0;
            /* A part without a Content-Transfer-Encoding line is 7bit: the encoding of the
             * part before does not carry over (nor into the text after the last part). */
            state->transferEncoding = ENCODING_7BIT;
            state->base64Bits = 24;
            state->base64Group = 0;
            size_t n = strlen(line);
            if (n >= 4 && line[n - 1] == '-' && line[n - 2] == '-')
                state->boundaryCount--;
            if (!state->showPartHeaders)
                return;
        }
    }

    if (line[0] == 0 && state->inHeaders && !state->showPartHeaders && state->pastArticleHeader == 1) {
        state->inBody = 1;
        state->inHeaders--;
        return;
    }

    if (state->inBody && state->pastArticleHeader) {
        MimeDecodeBodyLine(state, line);
    } else {
        MimeFlushPendingText(state);
        if (MIME_READS_TEXT(state) && !state->pastArticleHeader)
            MimeOutHeaderLine(state, line);
        else
            MimeOut(state, "%s\n", line);
    }

    if (line[0] == 0) {
        if (state->inHeaders) {
            state->inHeaders--;
            state->inBody = 1;
        }
        state->pastArticleHeader = 1;
    }
}

/* "begin <octal mode> <name>": the start of a uuencoded block; fills the name. */
static int IsUuBegin(const char *text, CHAR *name, size_t size)
{
    if (strncmp(text, "begin ", 6) != 0)
        return 0;
    const char *p = text + 6;
    size_t digits = strspn(p, "01234567");
    if (digits == 0 || (p[digits] != ' ' && p[digits] != '\t' && p[digits] != 0 && p[digits] != '\n' &&
                        p[digits] != '\r'))
        return 0;
    p += digits;
    while (*p == ' ' || *p == '\t')
        p++;
    snprintf(name, size, "%s", p);
    RemoveCrLf(name);
    return 1;
}

void MimeDecodeBodyLine(MimeState *state, CHAR *line)
{
    CHAR bytes[MIME_LINE_SIZE + 8];
    static_assert(sizeof bytes >= BASE64_CHUNK_MAX(MIME_LINE_SIZE - 1) + 1, "room for a base64 line");
    if (state->decodedFile == NULL && !state->uudecoding &&
        (state->attachmentName[0] || state->transferEncoding == ENCODING_BASE64) &&
        strcmp(line, MIME_BLOCK_BEGIN) == 0) {
        /* The stored text of a retrieved article: its attachment was decoded into a file when
         * it was retrieved, and the block naming that file stands where the data was. The block
         * is text; reading it as the attachment would say "Not decoded". */
        state->attachmentName[0] = 0;
        state->transferEncoding = ENCODING_7BIT;
        MimeOut(state, "%s\n", line);
        return;
    }
    LONG n = 0;
    if (state->uudecoding) {
        /* the uuencoded line replaces whatever the transfer encoding would give */
        UudecodeLine(state, line, bytes, &n);
    } else {
        switch (state->transferEncoding) {
        case ENCODING_BASE64:
            Base64DecodeChunk(state, line, bytes, &n);
            break;
        case ENCODING_QP:
            QpDecodeLine(state, line, bytes, &n);
            break;
        default: {
            size_t len = strlen(line);
            memcpy(bytes, line, len);
            bytes[len] = '\n';
            n = (LONG)len + 1;
            break;
        }
        }
    }

    if (MIME_HAS_FILE(state)) {
        /* a MimeState belongs to one thread: the stream needs no locking */
        if (n > 0 && fwrite_unlocked(bytes, 1, (size_t)n, state->decodedFile) != (size_t)n)
            LogOut(LOG_ERROR, "[MIME] Error writing %s", state->decodedPath);
        return;
    }
    if (state->decodedFile == MIME_NOT_DECODED)
        return;

    if (state->attachmentName[0] || state->transferEncoding == ENCODING_BASE64 || state->uudecoding) {
        MimeBeginDecodedFile(state);
        if (MIME_HAS_FILE(state) && n > 0)
            fwrite(bytes, 1, (size_t)n, state->decodedFile);
        return;
    }

    bytes[n] = 0;
    CHAR name[MIME_VALUE_SIZE];
    if (IsUuBegin(bytes, name, sizeof name)) {
        snprintf(state->attachmentName, sizeof state->attachmentName, "%s", name);
        state->uudecoding = 1;
        return;
    }
    if (MIME_READS_TEXT(state) && state->charsetTable) {
        TranslateBytes(state->charsetTable, bytes, (size_t)n);
    } else if (MIME_READS_TEXT(state)) {
        MimeOutText(state, bytes, (size_t)n);
        return;
    }
    MimeOutBytes(state, bytes, (size_t)n);
}

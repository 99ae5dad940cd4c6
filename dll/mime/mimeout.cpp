/* The MIME reader's output (a text file, or the caller's memory buffer bounded by its size)
 * and the small header helpers: header parameter values and case-blind search. */
#include "mime/mime.h"

#include <ctype.h>
#include <stdarg.h>
#include <string.h>
#include <strings.h>

#include "log/log.h"
#include "mime/decoders.h"

#include <string>

// Decoded text leaves through one function, which sends bytes to the output file or to the bounded
// memory buffer and records in sawEightBit that a byte of 128 or more went by. The formatted, text
// and header-line writers prepare their bytes first and then hand them to it. Text conversion
// keeps state between calls: the tail that one MimeOutText call holds in pending goes in front of
// the next piece, so MimeFlushPendingText must run before output that bypasses MimeOutText, or the
// held bytes come out late. The header helpers at the end use no reader state.
void MimeOutBytes(MimeState *state, const char *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if ((UCHAR)bytes[i] >= 128) {
            state->sawEightBit = 1;
            break;
        }
    if (!state->memoryOutput) {
        if (state->outputFile && n)
            fwrite(bytes, 1, n, state->outputFile);
        return;
    }
    if (!state->outputBuffer || state->outputSize <= 0)
        return;
    // One byte stays reserved for the NUL: with outputSize 10 and 7 characters stored, room is 2.
    LONG room = state->outputSize - 1 - state->outputLength;
    if (room < 0)
        room = 0;
    size_t take = n;
    if (take > (size_t)room) {
        take = (size_t)room;
        if (!state->outputTruncated)
            LogOut(LOG_WARNING, "[MIME] Text output full at %d bytes; the rest is not shown", (int)state->outputSize);
        state->outputTruncated = 1;
    }
    memcpy(state->outputBuffer + state->outputLength, bytes, take);
    state->outputLength += (LONG)take;
    state->outputBuffer[state->outputLength] = 0;
}

int MimeOut(MimeState *state, const char *format, ...)
{
    char text[MIME_OUT_MAX + 1];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return 0;
    // vsnprintf returns the length the whole text would have had, which can exceed what text
    // holds.
    if (n > MIME_OUT_MAX)
        n = MIME_OUT_MAX;
    MimeOutBytes(state, text, (size_t)n);
    return n;
}

void MimeOutText(MimeState *state, const char *bytes, size_t n)
{
    std::string text(state->pending, (size_t)state->pendingLength);
    text.append(bytes, n);
    state->pendingLength = 0;
    const TextReading *r = &state->reading;
    size_t complete = text.size();
    // Only UTF-8 input is held back. With a table set, the bytes are converted at once.
    if (!r->table && (IS_UTF8_CODEPAGE(r->from) || (r->from == 0 && IS_UTF8_CODEPAGE(r->to)))) {
        complete = Utf8CompleteLength(text.data(), text.size());
        state->pendingLength = (LONG)(text.size() - complete);
        memcpy(state->pending, text.data() + complete, (size_t)state->pendingLength);
    }
    // ReadTextInto is given no output size, so these three bytes per input byte are its only room.
    std::string out(complete * 3 + 1, '\0');
    size_t length = ReadTextInto(r, text.data(), complete, out.data());
    MimeOutBytes(state, out.data(), length);
}

void MimeFlushPendingText(MimeState *state)
{
    if (state->pendingLength == 0)
        return;
    std::string held(state->pending, (size_t)state->pendingLength);
    state->pendingLength = 0;
    std::string out(held.size() * 3 + 1, '\0');
    size_t length = ReadTextInto(&state->reading, held.data(), held.size(), out.data());
    MimeOutBytes(state, out.data(), length);
}

void MimeOutHeaderLine(MimeState *state, const char *line)
{
    size_t n = strlen(line);
    std::string text(n * 3 + 2, '\0');
    memcpy(text.data(), line, n + 1);
    LONG length = DecodeEncodedWords(text.data(), text.size() - 1, state->groupKey);
    // The returned length counts the NUL: 6 for "Hello" gives used 5, and the newline replaces the
    // NUL. Zero or less writes an empty line.
    size_t used = length > 0 ? (size_t)length - 1 : 0;
    text[used] = '\n';
    MimeOutBytes(state, text.data(), used + 1);
}

const char *FindNoCase(const char *text, const char *pattern)
{
    size_t m = strlen(pattern);
    if (m == 0)
        return text;
    for (const char *p = text; *p; p++)
        if (strncasecmp(p, pattern, m) == 0)
            return p;
    return nullptr;
}

static void CopyValue(const char *from, const char *to, CHAR *out, size_t size)
{
    size_t n = (size_t)(to - from);
    // size must be at least 1 here, since size - 1 would wrap at 0; GetHeaderParam checks that
    // first.
    if (n >= size)
        n = size - 1;
    memcpy(out, from, n);
    out[n] = 0;
}

int GetHeaderParam(const char *line, const char *key, CHAR *out, size_t size)
{
    if (size == 0)
        return 0;
    out[0] = 0;
    const char *colon = strchr(line, ':');
    if (strcmp(key, "FIRST") == 0) {
        if (!colon)
            return 0;
        const char *p = colon + 1;
        while (*p == ' ' || *p == '\t')
            p++;
        const char *e = p;
        while (*e && *e != ';')
            e++;
        CopyValue(p, e, out, size);
        return 1;
    }
    // Searching from the first semicolon keeps the first value out of the match: in "Content-Type:
    // text/plain; charset=utf-8", FIRST gives "text/plain" and "charset=" gives "utf-8".
    const char *params = colon ? strchr(colon, ';') : strchr(line, ';');
    if (!params)
        return 0;
    const char *p = FindNoCase(params, key);
    if (!p)
        return 0;
    p += strlen(key);
    if (*p == '"') {
        /* a quoted string: a backslash takes the character after it as it stands */
        size_t n = 0;
        for (p++; *p && *p != '"'; p++) {
            // Testing p[1] stops a backslash at the end of the line from carrying p past the NUL.
            if (*p == '\\' && p[1])
                p++;
            if (n + 1 < size)
                out[n++] = *p;
        }
        out[n] = 0;
        return 1;
    }
    const char *e = p;
    while (*e && *e != ' ' && *e != '\t' && *e != ';')
        e++;
    CopyValue(p, e, out, size);
    return 1;
}

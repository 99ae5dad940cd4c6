/* Quoted-printable decoding: body lines (a line feed after each line unless it ends with the
 * soft break "=") and whole texts (encoded header words). A malformed escape drops the "="
 * and keeps the characters after it. */
#include "mime/decoders.h"

#include <string.h>

static int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Decodes len bytes of text into out (room for len bytes); returns the count. */
static LONG QpDecode(const char *text, size_t len, CHAR *out)
{
    LONG n = 0;
    for (size_t i = 0; i < len; i++) {
        if (text[i] != '=') {
            out[n++] = text[i];
            continue;
        }
        if (i + 2 < len) {
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out[n++] = (CHAR)(hi * 16 + lo);
                i += 2;
            }
        }
        /* otherwise the "=" is dropped and what follows is taken as it is */
    }
    return n;
}

void QpDecodeLine(MimeState *state, const char *line, CHAR *out, LONG *length)
{
    (void)state;
    size_t len = strlen(line);
    int soft = len > 0 && line[len - 1] == '=';
    LONG n = QpDecode(line, soft ? len - 1 : len, out);
    if (!soft)
        out[n++] = '\n';
    *length = n;
}

LONG QpDecodeString(const char *text, CHAR *out, size_t size)
{
    if (size == 0)
        return 0;
    size_t len = strnlen(text, size - 1);
    LONG n = QpDecode(text, len, out);
    out[n] = 0;
    return n;
}

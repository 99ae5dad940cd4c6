/* Uuencode decoding of one line. Characters missing from a short line count as zero (the
 * line is never read past its end); "end" finishes the attachment. */
#include "mime/decoders.h"

#include <string.h>

void UudecodeLine(MimeState *state, const char *line, CHAR *out, LONG *length)
{
    *length = 0;
    if (strncmp(line, "end", 3) == 0) {
        MimeFinishAttachment(state);
        return;
    }
    size_t len = strlen(line);
    if (len == 0)
        return;
    LONG want = (line[0] - 32) & 63;
    LONG n = 0;
    size_t pos = 1;
    auto value = [&](size_t i) -> int { return i < len ? ((line[i] - 32) & 63) : 0; };
    /* whole groups inside the line first, then the last group with its bounds checked */
    while (want >= 3 && pos + 3 < len) {
        int a = (line[pos] - 32) & 63, b = (line[pos + 1] - 32) & 63;
        int c = (line[pos + 2] - 32) & 63, d = (line[pos + 3] - 32) & 63;
        out[n] = (CHAR)((a << 2) | (b >> 4));
        out[n + 1] = (CHAR)((b << 4) | (c >> 2));
        out[n + 2] = (CHAR)((c << 6) | d);
        n += 3;
        want -= 3;
        pos += 4;
    }
    while (want > 0) {
        int a = value(pos), b = value(pos + 1), c = value(pos + 2), d = value(pos + 3);
        out[n++] = (CHAR)(((a << 2) | (b >> 4)) & 255);
        if (want >= 2)
            out[n++] = (CHAR)(((b << 4) | (c >> 2)) & 255);
        if (want >= 3)
            out[n++] = (CHAR)(((c << 6) | d) & 255);
        want -= 3;
        pos += 4;
    }
    *length = n;
}

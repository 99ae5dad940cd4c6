/* Uuencode and base64 writers for attached files, the exact part planner that runs the same
 * writers without output, and the part subject template. */
#include "mime/attachenc.h"

#include <ctype.h>
#include <string.h>

// Encodes attached files as uuencode or base64 lines and works out how many parts they need. Both
// writers pull bytes through ReadBytes and hand finished lines to PutLine, which counts them even
// when there is no output file. PlanAttachmentParts relies on this, running the writers on a bare
// size so that its count follows the real splitting. The source, and for base64 the writer, must
// be kept from one part to the next, since they hold the position reached.
static const char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static size_t ReadBytes(AttachSource *s, UCHAR *buf, size_t want)
{
    // Planning: buf is left untouched, as the line count depends on the number of bytes and not on
    // their values.
    if (!s->file) {
        size_t n = s->remaining < want ? (size_t)s->remaining : want;
        s->remaining -= n;
        return n;
    }
    size_t n = fread(buf, 1, want, s->file);
    // The writers take 0 bytes as the end of the data, so readError is what tells a failed read
    // from a finished file.
    if (n < want && ferror(s->file))
        s->readError = 1;
    return n;
}

static void PutLine(FILE *out, const char *text, size_t n, LONG *lineCount)
{
    if (out) {
        fwrite(text, 1, n, out);
        fwrite("\r\n", 1, 2, out);
    }
    (*lineCount)++;
}

// Takes 0 to 63. Zero becomes a grave accent instead of a blank, which could be lost at a line's
// end; a full line's length 45 gives 'M'.
static char UuChar(int v) { return v == 0 ? '`' : (char)(32 + v); }

int WriteUuData(AttachSource *source, FILE *out, LONG *lineCount, LONG limit)
{
    UCHAR buf[ATTACH_BYTES_PER_LINE + 2];
    char line[2 + ATTACH_BYTES_PER_LINE / 3 * 4 + 4];
    // Checked before the end is known: if the last data line fills the part, 0 is returned and the
    // next part holds just the closing line.
    while (limit <= 0 || *lineCount < limit) {
        size_t n = ReadBytes(source, buf, ATTACH_BYTES_PER_LINE);
        if (n == 0) {
            PutLine(out, "`", 1, lineCount);
            return 1;
        }
        // buf has two spare bytes for this. A lone 'A' becomes "!00``", the length character
        // giving the true size.
        buf[n] = buf[n + 1] = 0; /* padding of a short last group */
        size_t k = 0;
        line[k++] = UuChar((int)n);
        for (size_t i = 0; i < n; i += 3) {
            int b0 = buf[i], b1 = buf[i + 1], b2 = buf[i + 2];
            line[k++] = UuChar(b0 >> 2);
            line[k++] = UuChar(((b0 << 4) & 0x30) | (b1 >> 4));
            line[k++] = UuChar(((b1 << 2) & 0x3C) | (b2 >> 6));
            line[k++] = UuChar(b2 & 0x3F);
        }
        PutLine(out, line, k, lineCount);
    }
    return 0;
}

static void EncodeGroup(Base64Writer *w)
{
    UCHAR *g = w->group;
    w->line[w->lineLen++] = Base64Alphabet[g[0] >> 2];
    w->line[w->lineLen++] = Base64Alphabet[((g[0] & 3) << 4) | (g[1] >> 4)];
    // Expects unused group bytes to be zero, hence the clearing below. A lone 'A' gives "QQ==".
    w->line[w->lineLen++] = w->groupLen > 1 ? Base64Alphabet[((g[1] & 15) << 2) | (g[2] >> 6)] : '=';
    w->line[w->lineLen++] = w->groupLen > 2 ? Base64Alphabet[g[2] & 63] : '=';
    w->groupLen = 0;
    g[0] = g[1] = g[2] = 0;
}

int WriteBase64Data(AttachSource *source, Base64Writer *w, FILE *out, LONG *lineCount, LONG limit)
{
    UCHAR buf[4096];
    for (;;) {
        if (limit > 0 && *lineCount >= limit)
            return 0;
        /* Read no further than the end of the current line, so that the line limit is
         * checked after every line exactly as after every byte. */
        size_t want = (size_t)((60 - w->lineLen) / 4 * 3 - w->groupLen);
        if (want == 0 || want > sizeof buf)
            want = 3;
        size_t n = ReadBytes(source, buf, want);
        if (n == 0)
            break;
        for (size_t i = 0; i < n; i++) {
            w->group[w->groupLen++] = buf[i];
            if (w->groupLen == 3) {
                EncodeGroup(w);
                if (w->lineLen == 60) {
                    PutLine(out, w->line, 60, lineCount);
                    w->lineLen = 0;
                }
            }
        }
    }
    if (w->groupLen)
        EncodeGroup(w);
    if (w->lineLen) {
        PutLine(out, w->line, (size_t)w->lineLen, lineCount);
        w->lineLen = 0;
    }
    return 1;
}

LONG PlanAttachmentParts(unsigned long long fileSize, int encoding, LONG firstPartLines, LONG maxLines)
{
    AttachSource src = {nullptr, fileSize, 0};
    Base64Writer w;
    memset(&w, 0, sizeof w);
    LONG parts = 0;
    for (;;) {
        parts++;
        // Starts at 1 for the empty line, so a maxLines of 1 would never let a part take data and
        // the loop would not end.
        LONG lc = 1 + (parts == 1 ? firstPartLines : 0);
        int done = encoding == ATTACH_BASE64 ? WriteBase64Data(&src, &w, nullptr, &lc, maxLines)
                                             : WriteUuData(&src, nullptr, &lc, maxLines);
        if (done)
            return parts;
    }
}

void ExpandSubjectTemplate(CHAR *out, size_t size, const char *tmpl, const char *subject, const char *fileName,
                           LONG part, LONG total)
{
    if (size == 0)
        return;
    // snprintf returns the full length even when it cuts, so n is clamped before it serves as an
    // offset. A '%' in the subject is copied as it is.
    size_t n = (size_t)snprintf(out, size, "%s", subject);
    auto put = [&](const char *text) {
        if (n >= size - 1)
            return;
        n += (size_t)snprintf(out + n, size - n, "%s", text);
        if (n > size - 1)
            n = size - 1;
    };
    if (n > size - 1)
        n = size - 1;
    // With subject "Pics", template " %f (%c/%t)", file a.jpg and part 1 of 3, the result is "Pics
    // a.jpg (1/3)".
    for (const char *p = tmpl; *p; p++) {
        char one[2] = {*p, 0};
        if (*p != '%') {
            put(one);
            continue;
        }
        p++;
        if (!*p)
            break;
        char num[16];
        switch (tolower((UCHAR)*p)) {
        case 'f':
            put(fileName);
            break;
        case 'c':
            snprintf(num, sizeof num, "%d", (int)part);
            put(num);
            break;
        case 't':
            snprintf(num, sizeof num, "%d", (int)total);
            put(num);
            break;
        default:
            one[0] = *p;
            put(one);
            break;
        }
    }
}

/* Base64 decoding: a body line at a time, carrying the unfinished 24-bit group in the
 * MimeState from line to line, and whole texts (encoded header words). */
#include "mime/decoders.h"

#include <mutex>

UCHAR Base64Reverse[256];

static void FillBase64Table()
{
    for (int i = 0; i < 256; i++)
        Base64Reverse[i] = 255;
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; i++)
        Base64Reverse[(UCHAR)alphabet[i]] = (UCHAR)i;
}

void InitBase64Table(void)
{
    static std::once_flag once;
    std::call_once(once, FillBase64Table);
}

/* Feeds characters into a group; writes every complete group's three bytes. Runs of four
 * alphabet characters at a group boundary take the fast path. */
static LONG DecodeInto(const char *text, LONG *bits, ULONG *group, CHAR *out)
{
    InitBase64Table();
    LONG n = 0;
    LONG b = *bits;
    ULONG g = *group;
    const UCHAR *p = (const UCHAR *)text;
    for (;;) {
        if (b == 24) {
            for (;;) {
                UCHAR v0 = Base64Reverse[p[0]];
                if (v0 == 255)
                    break;
                UCHAR v1 = Base64Reverse[p[1]];
                if (v1 == 255)
                    break;
                UCHAR v2 = Base64Reverse[p[2]];
                if (v2 == 255)
                    break;
                UCHAR v3 = Base64Reverse[p[3]];
                if (v3 == 255)
                    break;
                ULONG w = ((ULONG)v0 << 18) | ((ULONG)v1 << 12) | ((ULONG)v2 << 6) | v3;
                out[n] = (CHAR)(w >> 16);
                out[n + 1] = (CHAR)(w >> 8);
                out[n + 2] = (CHAR)w;
                n += 3;
                p += 4;
            }
        }
        UCHAR c = *p;
        if (c == 0 || c == '=')
            break;
        p++;
        UCHAR v = Base64Reverse[c];
        if (v == 255)
            continue;
        b -= 6;
        g |= (ULONG)v << b;
        if (b == 0) {
            out[n++] = (CHAR)(g >> 16);
            out[n++] = (CHAR)(g >> 8);
            out[n++] = (CHAR)g;
            b = 24;
            g = 0;
        }
    }
    *bits = b;
    *group = g;
    return n;
}

static LONG FlushGroup(LONG bits, ULONG group, CHAR *out)
{
    LONG n = 0;
    if (bits <= 6) { /* 18 or 24 bits collected */
        out[n++] = (CHAR)(group >> 16);
        out[n++] = (CHAR)(group >> 8);
    } else if (bits <= 12) {
        out[n++] = (CHAR)(group >> 16);
    }
    return n;
}

void Base64DecodeChunk(MimeState *state, const char *line, CHAR *out, LONG *length)
{
    if (state->base64Bits <= 0 || state->base64Bits > 24 || state->base64Bits % 6 != 0) {
        state->base64Bits = 24;
        state->base64Group = 0;
    }
    *length = DecodeInto(line, &state->base64Bits, &state->base64Group, out);
}

void Base64DecodeFlush(MimeState *state, CHAR *out, LONG *length)
{
    *length = FlushGroup(state->base64Bits, state->base64Group, out);
}

LONG Base64DecodeString(const char *text, CHAR *out, size_t size)
{
    LONG bits = 24;
    ULONG group = 0;
    LONG n = 0;
    /* Decode in slices so that the caller's size bound holds whatever the text's length. */
    CHAR chunk[4];
    CHAR one[2] = {0, 0};
    for (const char *p = text; *p && *p != '='; p++) {
        one[0] = *p;
        LONG got = DecodeInto(one, &bits, &group, chunk);
        for (LONG i = 0; i < got && (size_t)n + 1 < size; i++)
            out[n++] = chunk[i];
    }
    LONG got = FlushGroup(bits, group, chunk);
    for (LONG i = 0; i < got && (size_t)n + 1 < size; i++)
        out[n++] = chunk[i];
    if (size)
        out[n] = 0;
    return n;
}

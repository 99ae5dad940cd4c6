/* Quoted-printable encoding of body text and the encoding of header texts (From, Subject) as
 * one RFC 2047 encoded word spanning the words that hold 8-bit characters. */
#include "mime/encoders.h"

#include <string.h>
#include <string>

#include "log/log.h"
#include "mime/charset.h"
#include "mime/codecgroup.h"

static const char Hex[] = "0123456789ABCDEF";

LONG QpEncode(const char *source, CHAR *out, LONG length)
{
    LONG n = 0;
    for (LONG i = 0; i < length; i++) {
        UCHAR c = (UCHAR)source[i];
        if (c >= 128 || c == '=') {
            out[n++] = '=';
            out[n++] = Hex[c >> 4];
            out[n++] = Hex[c & 15];
        } else {
            out[n++] = (CHAR)c;
        }
    }
    out[n] = 0;
    return n;
}

/* Q encoding of an encoded word. Beside 8-bit bytes and "=", "?", "_", the characters that
 * would end or break the word inside an address phrase are escaped too. */
static void QEncodeInto(std::string &out, const char *text, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        UCHAR c = (UCHAR)text[i];
        if (c == ' ') {
            out += '_';
        } else if (c >= 128 || c < 32 || c == 127 || strchr("=?_\"(),.:;<>@[\\]\t", c)) {
            out += '=';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += (char)c;
        }
    }
}

static int IsSpace(char c) { return c == ' ' || c == '\t'; }

void EncodeHeaderText(const char *groupKey, CHAR *text, size_t size)
{
    if (!text || size == 0)
        return;
    text[size - 1] = 0;
    CodecSettings cs;
    QueryCodecSettings(groupKey, &cs);
    LONG codePage = cs.codePage == 0 ? CurrentCodePage() : cs.codePage;
    size_t len = strlen(text);
    TranslateBytes(FindCharsetTable(cs.postCharset, codePage), text, len);
    if (cs.postEncoding != 4)
        return;

    long first = -1, last = -1;
    for (size_t i = 0; i < len; i++)
        if ((UCHAR)text[i] >= 128) {
            if (first < 0)
                first = (long)i;
            last = (long)i;
        }
    if (first < 0)
        return;
    /* An encoded word must stand between blanks: take in the whole words around the 8-bit
     * characters. */
    while (first > 0 && !IsSpace(text[first - 1]))
        first--;
    while ((size_t)last + 1 < len && !IsSpace(text[last + 1]))
        last++;

    UCHAR charset = cs.postCharset < CHARSET_COUNT ? cs.postCharset : CHARSET_US_ASCII;
    std::string out(text, (size_t)first);
    out += "=?";
    out += CharsetNames[charset];
    out += "?q?";
    QEncodeInto(out, text + first, (size_t)(last - first + 1));
    out += "?=";
    out += (text + last + 1);
    if (out.size() >= size) {
        LogOut(LOG_WARNING, "[MIME] Encoded header text cut to %d characters", (int)size - 1);
        out.resize(size - 1);
    }
    memcpy(text, out.c_str(), out.size() + 1);
}

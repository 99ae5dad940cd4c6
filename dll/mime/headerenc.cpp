/* Quoted-printable encoding of body text and the encoding of header texts (From, Subject) as
 * RFC 2047 encoded words spanning the words that hold 8-bit characters, kept within their
 * phrase or comment. */
#include "mime/encoders.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>

#include "log/log.h"
#include "mime/charset.h"
#include "mime/codecgroup.h"
#include "mime/encoders.h"
#include "mime/postcharset.h"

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
static size_t QLength(UCHAR c)
{
    if (c >= 128 || c < 32 || c == 127)
        return 3;
    return strchr("=?_\"(),.:;<>@[\\]\t", c) ? 3 : 1;
}

static void QEncodeInto(std::string &out, const char *text, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        UCHAR c = (UCHAR)text[i];
        if (c == ' ') {
            out += '_';
        } else if (QLength(c) == 3) {
            out += '=';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += (char)c;
        }
    }
}

/* An encoded word is at most this long, its charset, markers and text included. */
static const size_t MaxEncodedWord = 75;

static const char Base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static void BEncodeInto(std::string &out, const char *text, size_t n)
{
    for (size_t i = 0; i < n; i += 3) {
        unsigned v = (UCHAR)text[i] << 16;
        if (i + 1 < n)
            v |= (UCHAR)text[i + 1] << 8;
        if (i + 2 < n)
            v |= (UCHAR)text[i + 2];
        out += Base64Chars[(v >> 18) & 63];
        out += Base64Chars[(v >> 12) & 63];
        out += i + 1 < n ? Base64Chars[(v >> 6) & 63] : '=';
        out += i + 2 < n ? Base64Chars[v & 63] : '=';
    }
}

/* Writes n bytes as one or more encoded words separated by blanks. A word that would grow
 * past its limit ends after the last blank it holds (or, in a run without blanks, where the
 * limit falls), never inside a UTF-8 character; readers drop the blank between two encoded
 * words, so the text's own blanks stay inside the words. UTF-8 text that is shorter in the
 * B encoding (other scripts) goes in B. */
static void AppendEncodedWords(std::string &out, const char *charset, const char *text, size_t n)
{
    const bool utf8 = strcasecmp(charset, "utf-8") == 0;
    size_t qTotal = 0;
    for (size_t i = 0; i < n; i++)
        qTotal += QLength((UCHAR)text[i]);
    const bool base64 = utf8 && qTotal > (n + 2) / 3 * 4;
    const size_t overhead = strlen(charset) + 7; /* "=?" "?q?" "?=" */
    const size_t room = MaxEncodedWord > overhead + 4 ? MaxEncodedWord - overhead : 4;
    auto further = [&](size_t k) { return utf8 && k < n && ((UCHAR)text[k] & 0xC0) == 0x80; };
    size_t i = 0;
    while (i < n) {
        size_t j = i, afterBlank = i;
        if (base64) {
            j = std::min(n, i + room / 4 * 3);
        } else {
            size_t used = 0;
            while (j < n && used + QLength((UCHAR)text[j]) <= room) {
                used += QLength((UCHAR)text[j]);
                if (text[j] == ' ')
                    afterBlank = j + 1;
                j++;
            }
        }
        if (j < n && !base64 && afterBlank > i)
            j = afterBlank;
        while (j > i && j < n && further(j))
            j--;
        if (j == i) { /* no room for one character: a word of its own */
            j = i + 1;
            while (further(j))
                j++;
        }
        if (i > 0)
            out += ' ';
        out += "=?";
        out += charset;
        out += base64 ? "?b?" : "?q?";
        if (base64)
            BEncodeInto(out, text + i, j - i);
        else
            QEncodeInto(out, text + i, j - i);
        out += "?=";
        i = j;
    }
}

static int IsEightBit(char c) { return (UCHAR)c >= 128; }

/* Encodes the 8-bit words of a run of phrase or comment text (no structure characters in it):
 * the span from the first to the last word that holds an 8-bit byte. In an address header a
 * word with an "@" is a bare address ("jürgen@example.org (Jürgen)"): it is copied as it stands,
 * as an address in angle brackets is, since an encoded word is never an address. */
static void AppendRun(std::string &out, const char *charset, const char *text, size_t n, bool addresses)
{
    if (addresses) {
        size_t start = 0;
        for (size_t i = 0; i < n;) {
            size_t from = i;
            while (from < n && (text[from] == ' ' || text[from] == '\t'))
                from++;
            size_t to = from;
            while (to < n && text[to] != ' ' && text[to] != '\t')
                to++;
            if (to > from && memchr(text + from, '@', to - from)) {
                AppendRun(out, charset, text + start, from - start, false);
                out.append(text + from, to - from);
                start = to;
            }
            i = to;
        }
        AppendRun(out, charset, text + start, n - start, false);
        return;
    }
    size_t first = n, last = 0;
    for (size_t i = 0; i < n; i++)
        if (IsEightBit(text[i])) {
            if (first == n)
                first = i;
            last = i;
        }
    if (first == n) {
        out.append(text, n);
        return;
    }
    while (first > 0 && text[first - 1] != ' ' && text[first - 1] != '\t')
        first--;
    while (last + 1 < n && text[last + 1] != ' ' && text[last + 1] != '\t')
        last++;
    out.append(text, first);
    AppendEncodedWords(out, charset, text + first, last - first + 1);
    out.append(text + last + 1, n - last - 1);
}

/* The encoded form of a header of addresses: the words with 8-bit bytes become encoded words, but
 * an encoded word never reaches across a blank, a parenthesis, an angle bracket or a double quote,
 * and never into an address. A quoted string with 8-bit bytes becomes encoded words in place of
 * the quoted string (an encoded word inside quotes is not one). */
static std::string EncodeAddresses(const char *charset, const char *text, size_t len)
{
    std::string out;
    size_t i = 0;
    while (i < len) {
        char c = text[i];
        if (c == '<') { /* an address, copied as it stands */
            const char *close = (const char *)memchr(text + i, '>', len - i);
            size_t end = close ? (size_t)(close - text) + 1 : len;
            out.append(text + i, end - i);
            i = end;
        } else if (c == '"') {
            size_t end = i + 1;
            std::string inner;
            while (end < len && text[end] != '"') {
                if (text[end] == '\\' && end + 1 < len)
                    end++;
                inner += text[end++];
            }
            bool closed = end < len;
            if (std::any_of(inner.begin(), inner.end(), IsEightBit)) {
                AppendEncodedWords(out, charset, inner.data(), inner.size());
            } else {
                out.append(text + i, (closed ? end + 1 : end) - i);
            }
            i = closed ? end + 1 : end;
        } else if (c == '(' || c == ')' || c == '>') {
            out += c;
            i++;
        } else {
            size_t end = i;
            while (end < len && !strchr("()<>\"", text[end]))
                end++;
            AppendRun(out, charset, text + i, end - i, true);
            i = end;
        }
    }
    return out;
}

static void EncodeHeader(const char *groupKey, CHAR *text, size_t size, bool addresses)
{
    if (!text || size == 0)
        return;
    text[size - 1] = 0;
    size_t len = strlen(text);
    if (std::none_of(text, text + len, IsEightBit))
        return;
    /* 8-bit text never goes into a header as it stands: encoded words in the charset that
     * holds it, whatever the body's transfer encoding. */
    CodecSettings cs;
    QueryCodecSettings(groupKey, &cs);
    UCHAR charset = ChoosePostingCharset(groupKey, text, len);
    std::string translated = TranslateForPosting(text, len, PostingCodePage(cs.codePage), charset);
    /* A text of its own (Subject, Organization) is unstructured: its quotes, parentheses and
     * angle brackets are characters like any other and go inside the encoded words. */
    std::string out;
    if (addresses)
        out = EncodeAddresses(CharsetLabel(charset), translated.data(), translated.size());
    else
        AppendRun(out, CharsetLabel(charset), translated.data(), translated.size(), false);
    if (out.size() >= size) {
        LogOut(LOG_WARNING, "[MIME] Encoded header text cut to %d characters", (int)size - 1);
        out.resize(size - 1);
    }
    memcpy(text, out.c_str(), out.size() + 1);
}

void EncodeHeaderText(const char *groupKey, CHAR *text, size_t size) { EncodeHeader(groupKey, text, size, false); }

void EncodeAddressHeaderText(const char *groupKey, CHAR *text, size_t size) { EncodeHeader(groupKey, text, size, true); }

void EncodeAttachmentName(const char *groupKey, const char *name, CHAR *quoted, CHAR *extended)
{
    std::string plain, words, escaped;
    const size_t len = strlen(name);
    extended[0] = 0;
    if (std::none_of(name, name + len, IsEightBit)) {
        for (size_t i = 0; i < len; i++) {
            if (name[i] == '"' || name[i] == '\\')
                plain += '\\';
            plain += (name[i] == '\r' || name[i] == '\n') ? ' ' : name[i];
        }
        snprintf(quoted, ATTACH_NAME_SIZE, "%s", plain.c_str());
        return;
    }
    CodecSettings cs;
    QueryCodecSettings(groupKey, &cs);
    const UCHAR charset = ChoosePostingCharset(groupKey, name, len);
    const std::string translated = TranslateForPosting(name, len, PostingCodePage(cs.codePage), charset);
    /* The Q encoding escapes '"' and '\\': the words stand in the quoted string as they are. */
    AppendEncodedWords(words, CharsetLabel(charset), translated.data(), translated.size());
    escaped = std::string(CharsetLabel(charset)) + "''";
    for (UCHAR c : translated) {
        /* RFC 2231 attribute characters stand for themselves; every other byte is %XX */
        if (c > ' ' && c < 127 && !strchr("*'%()<>@,;:\\\"/[]?=", c)) {
            escaped += (char)c;
        } else {
            escaped += '%';
            escaped += Hex[c >> 4];
            escaped += Hex[c & 15];
        }
    }
    if (words.size() >= ATTACH_NAME_SIZE || escaped.size() >= ATTACH_NAME_SIZE)
        LogOut(LOG_WARNING, "[MIME] Encoded attachment name cut to %d characters", ATTACH_NAME_SIZE - 1);
    snprintf(quoted, ATTACH_NAME_SIZE, "%s", words.c_str());
    snprintf(extended, ATTACH_NAME_SIZE, "%s", escaped.c_str());
}

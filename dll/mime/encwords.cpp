/* Decoding of encoded words (=?charset?Q|B?text?=) in header texts such as Subject and From:
 * each word is replaced by its bytes, translated into the viewing code page of the group. Blanks
 * between two encoded words are dropped; all other text is copied as it stands. */
#include "mime/decoders.h"

#include <string.h>
#include <string>

#include "mime/charset.h"

/* Parses one encoded word at text (which starts with "=?"). On success fills the parts and
 * returns the position after its "?="; null when it is not a complete word. */
static const char *ParseWord(const char *text, std::string &charset, char &encoding, std::string &data)
{
    const char *p = text + 2;
    const char *q = strchr(p, '?');
    if (!q)
        return nullptr;
    charset.assign(p, q);
    p = q + 1;
    q = strchr(p, '?');
    if (!q)
        return nullptr;
    if (q - p != 1 || (*p != 'Q' && *p != 'q' && *p != 'B' && *p != 'b'))
        return nullptr;
    encoding = (char)(*p | 0x20);
    p = q + 1;
    q = strstr(p, "?=");
    if (!q)
        return nullptr;
    data.assign(p, q);
    return q + 2;
}

LONG DecodeEncodedWords(CHAR *text, size_t size, const char *groupKey)
{
    if (!text || size == 0)
        return 0;
    text[size - 1] = 0;
    std::string result;
    std::string charset, data;
    const char *p = text;
    size_t afterWord = std::string::npos; /* where the last encoded word's bytes end */
    while (*p) {
        char encoding = 0;
        const char *end = nullptr;
        if (p[0] == '=' && p[1] == '?')
            end = ParseWord(p, charset, encoding, data);
        if (!end) {
            if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
                afterWord = std::string::npos;
            result += *p++;
            continue;
        }
        std::string decoded(data.size() + 4, '\0');
        LONG n;
        if (encoding == 'q') {
            for (char &c : data)
                if (c == '_')
                    c = ' ';
            n = QpDecodeString(data.c_str(), decoded.data(), decoded.size());
        } else {
            n = Base64DecodeString(data.c_str(), decoded.data(), decoded.size());
        }
        decoded.resize((size_t)n);
        /* Blanks between two encoded words only separate them (RFC 2047, 6.2). */
        if (afterWord != std::string::npos)
            result.resize(afterWord);
        const UCHAR *table = MimeSelectHeaderCharset(charset.c_str(), groupKey);
        TranslateBytes(table, decoded.data(), decoded.size());
        result += decoded;
        afterWord = result.size();
        p = end;
    }
    size_t n = result.size() < size - 1 ? result.size() : size - 1;
    memcpy(text, result.data(), n);
    text[n] = 0;
    return (LONG)n + 1;
}

/* Decoding of encoded words (=?charset?Q|B?text?=) in header texts such as Subject and From:
 * each word is replaced by its bytes, translated into the viewing code page of the group. Blanks
 * between two encoded words are dropped; all other text is copied as it stands. */
#include "mime/decoders.h"

#include <string.h>
#include <strings.h>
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

/* Text read in a charset (empty: undeclared) into the group's code page. */
static void AppendRead(std::string &result, const char *charset, const std::string &bytes, const char *groupKey)
{
    if (bytes.empty())
        return;
    TextReading r;
    ChooseTextReading(charset, groupKey, -1, -1, &r);
    std::string out(bytes.size() * 3 + 1, '\0');
    size_t n = ReadTextInto(&r, bytes.data(), bytes.size(), out.data());
    result.append(out.data(), n);
}

LONG DecodeEncodedWords(CHAR *text, size_t size, const char *groupKey)
{
    if (!text || size == 0)
        return 0;
    text[size - 1] = 0;
    std::string result;
    std::string charset, data;
    /* The plain text not yet read, and the bytes of a run of encoded words in one charset (a
     * character may be split between two words of a run). */
    std::string plain, run, runCharset;
    const char *p = text;
    std::string blanks; /* blanks after an encoded word: dropped when another word follows */
    auto flushRun = [&]() {
        AppendRead(result, runCharset.c_str(), run, groupKey);
        run.clear();
    };
    auto flushPlain = [&]() {
        AppendRead(result, "", plain, groupKey);
        plain.clear();
    };
    bool afterWord = false;
    while (*p) {
        char encoding = 0;
        const char *end = nullptr;
        if (p[0] == '=' && p[1] == '?')
            end = ParseWord(p, charset, encoding, data);
        if (!end) {
            if (afterWord && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) {
                blanks += *p++;
                continue;
            }
            if (afterWord) {
                flushRun();
                plain += blanks;
                blanks.clear();
                afterWord = false;
            }
            plain += *p++;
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
        blanks.clear();
        flushPlain();
        /* RFC 2231 allows a language after the charset: "utf-8*en" */
        std::string cs = charset.substr(0, charset.find('*'));
        if (afterWord && strcasecmp(cs.c_str(), runCharset.c_str()) != 0)
            flushRun();
        runCharset = cs;
        run += decoded;
        afterWord = true;
        p = end;
    }
    flushRun();
    plain += blanks;
    flushPlain();
    size_t n = CutAtCharacter(result.data(), result.size(), size - 1, CurrentCodePage());
    memcpy(text, result.data(), n);
    text[n] = 0;
    return (LONG)n + 1;
}

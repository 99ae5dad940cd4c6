/* The body of an outgoing message: the typed text read in pieces, wrapped at the group's
 * column (quoted lines are never broken at a blank), given CR LF line ends, translated into
 * the posting charset and, when chosen, quoted-printable encoded. */
#include "mime/encoders.h"

#include <string.h>
#include <string>
#include <vector>

#include "mime/charset.h"
#include "mime/codecgroup.h"
#include "mime/postcharset.h"

namespace {

struct BodyWriter {
    FILE *file;
    LONG codePage; /* of the typed text */
    UCHAR charset;
    int qp;
    LONG *lineCount;
    int ok = 1;
    std::vector<CHAR> encoded;
    std::string held; /* a UTF-8 character the end of a piece cut, for the next text */

    void Write(std::string &typed, bool last = false)
    {
        if (!held.empty()) {
            typed.insert(0, held);
            held.clear();
        }
        if (IS_UTF8_CODEPAGE(codePage) && !last) {
            size_t complete = Utf8CompleteLength(typed.data(), typed.size());
            held = typed.substr(complete);
            typed.resize(complete);
        }
        std::string text = TranslateForPosting(typed.data(), typed.size(), codePage, charset);
        const char *data = text.data();
        size_t n = text.size();
        if (qp) {
            encoded.resize(text.size() * 3 + 1);
            n = (size_t)QpEncode(text.data(), encoded.data(), (LONG)text.size());
            data = encoded.data();
        }
        if (n && fwrite(data, 1, n, file) != n)
            ok = 0;
    }
};

} // namespace

static int StartsWith(const std::string &line, const char *prefix)
{
    return line.compare(0, strlen(prefix), prefix) == 0 && line.size() >= strlen(prefix);
}

int WriteMessageBody(BodyReadFn read, void *context, FILE *file, LONG *lineCount, const char *groupKey,
                     LONG codePage, UCHAR charset, UCHAR encoding)
{
    CodecSettings cs;
    QueryCodecSettings(groupKey, &cs);
    BodyWriter w{file, PostingCodePage(codePage), charset, encoding == 4, lineCount, 1, {}, {}};
    /* In UTF-8 the column counts characters: the further bytes of a character never start a
     * line nor count. */
    const bool utf8 = IS_UTF8_CODEPAGE(w.codePage);
    auto further = [utf8](char c) { return utf8 && ((UCHAR)c & 0xC0) == 0x80; };
    long chars = 0; /* characters in the current line */
    const LONG width = cs.wrapColumn > 0 ? cs.wrapColumn : 80;
    const char *quote = cs.quotePrefix;

    std::vector<CHAR> piece(BODY_PIECE_SIZE + 1);
    ULONG offset = 0;
    std::string line;
    long lastBlank = -1; /* position after the line's last noted blank */
    auto emit = [&](bool crlf) {
        if (crlf)
            line += "\r\n";
        w.Write(line);
        (*lineCount)++;
        line.clear();
        lastBlank = -1;
        chars = 0;
    };
    auto charsIn = [&](const std::string &text) {
        long n = 0;
        for (char c : text)
            n += further(c) ? 0 : 1;
        return n;
    };

    for (;;) {
        ULONG got = read(context, offset, piece.data(), BODY_PIECE_SIZE);
        if (got == 0)
            break;
        offset += got;
        if (!cs.autoWrap) {
            std::string text;
            text.reserve(got + got / 8);
            for (ULONG i = 0; i < got; i++) {
                if (piece[i] == '\n') {
                    (*lineCount)++;
                    text += "\r\n";
                } else {
                    text += piece[i];
                }
            }
            w.Write(text);
            continue;
        }
        for (ULONG i = 0; i < got; i++) {
            char c = piece[i];
            long d = chars;
            if (further(c)) {
                line += c;
                continue;
            }
            chars++;
            if (c == '\n') {
                emit(true);
            } else if (c == ' ') {
                if (d < width || StartsWith(line, quote)) {
                    line += c;
                    lastBlank = (long)line.size();
                } else {
                    emit(true);
                }
            } else if (d < width) {
                line += c;
            } else if (lastBlank >= 0) {
                if (StartsWith(line, quote)) {
                    line += c;
                } else {
                    std::string rest = line.substr((size_t)lastBlank);
                    line.resize((size_t)lastBlank);
                    emit(true);
                    line = rest;
                    line += c;
                    chars = charsIn(line);
                }
            } else {
                emit(true);
                line += c;
                chars = 1;
            }
        }
        /* The piece's unfinished line goes out as it is; it only counts when it holds text. */
        if (!line.empty()) {
            w.Write(line);
            (*lineCount)++;
            line.clear();
            lastBlank = -1;
            chars = 0;
        }
    }
    if (!w.held.empty()) { /* a character cut short at the very end */
        std::string rest;
        w.Write(rest, true);
    }
    return w.ok;
}

LONG CountBodyLines(BodyReadFn read, void *context)
{
    std::vector<CHAR> piece(BODY_PIECE_SIZE + 1);
    ULONG offset = 0;
    LONG lines = 0;
    for (;;) {
        ULONG got = read(context, offset, piece.data(), BODY_PIECE_SIZE);
        if (got == 0)
            break;
        offset += got;
        for (ULONG i = 0; i < got; i++)
            if (piece[i] == '\n')
                lines++;
    }
    return lines;
}

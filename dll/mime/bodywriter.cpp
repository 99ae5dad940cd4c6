/* The body of an outgoing message: the typed text read in pieces, wrapped at the group's
 * column (quoted lines are never broken at a blank), given CR LF line ends, translated into
 * the posting charset and, when chosen, quoted-printable encoded. */
#include "mime/encoders.h"

#include <string.h>
#include <string>
#include <vector>

#include "mime/charset.h"
#include "mime/codecgroup.h"

namespace {

struct BodyWriter {
    FILE *file;
    const UCHAR *table;
    int qp;
    LONG *lineCount;
    int ok = 1;
    std::vector<CHAR> encoded;

    void Write(std::string &text)
    {
        TranslateBytes(table, text.data(), text.size());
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
    BodyWriter w{file, FindCharsetTable(charset, codePage == 0 ? CurrentCodePage() : codePage), encoding == 4,
                 lineCount, 1, {}};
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
            long d = (long)line.size();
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
                }
            } else {
                emit(true);
                line += c;
            }
        }
        /* The piece's unfinished line goes out as it is; it only counts when it holds text. */
        if (!line.empty()) {
            w.Write(line);
            (*lineCount)++;
            line.clear();
            lastBlank = -1;
        }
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

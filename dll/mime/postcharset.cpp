/* The charset outgoing text is labelled with and translated into: the smallest that truly holds
 * its bytes (us-ascii, the posting charset of the settings, or utf-8), and the translation of
 * typed text into it (a built-in table where the code page has one, else the system's code page
 * translation). */
#include "mime/postcharset.h"

#include <pm/codepage.h>

#include <string.h>

#include <algorithm>
#include <string>

#include "mime/codecgroup.h"
#include "mime/encoders.h"

LONG PostingCodePage(LONG codePageSetting)
{
    LONG process = CurrentCodePage();
    if (IS_UTF8_CODEPAGE(process) || codePageSetting == 0)
        return process;
    return codePageSetting;
}

static bool SevenBit(const char *text, size_t n)
{
    return std::none_of(text, text + n, [](char c) { return (UCHAR)c >= 128; });
}

/* The table translating code page `from` into a charset, when both are the tables' own. */
static const UCHAR *PostingTable(LONG charset, LONG from)
{
    if (charset < 1 || charset > CHARSET_KOI8_R || IS_UTF8_CODEPAGE(from))
        return nullptr;
    for (LONG cp : BuiltinCodePages)
        if (cp == from)
            return FindCharsetTable(charset, from);
    return from == 866 && charset == CHARSET_KOI8_R ? FindCharsetTable(charset, from) : nullptr;
}

std::string TranslateForPosting(const char *text, size_t n, LONG from, UCHAR charset)
{
    std::string out(text, n);
    if (charset == CHARSET_US_ASCII || SevenBit(text, n))
        return out;
    if (const UCHAR *table = PostingTable(charset, from)) {
        TranslateBytes(table, out.data(), out.size());
        return out;
    }
    LONG to = CodePageOfCharset(charset);
    if (to == from && !IS_UTF8_CODEPAGE(to))
        return out;
    std::string result;
    size_t start = 0;
    for (size_t i = 0; i <= n; i++) {
        if (i < n && text[i] != 0)
            continue;
        std::string piece(text + start, i - start), converted(piece.size() * 4 + 1, '\0');
        if (WinCpTranslateString(0, (ULONG)from, piece.c_str(), (ULONG)to, (ULONG)converted.size(), converted.data()))
            result += converted.c_str();
        else
            result += piece;
        if (i < n)
            result += '\0';
        start = i + 1;
    }
    return result;
}

/* Whether every character of text (in code page from) has a counterpart in the charset. */
static bool Holds(UCHAR charset, const char *text, size_t n, LONG from)
{
    if (charset == CHARSET_UTF_8)
        return true;
    LONG to = CodePageOfCharset(charset);
    if (to == 0 || charset == CHARSET_US_ASCII)
        return false;
    std::string src(text, strnlen(text, n));
    std::string there(src.size() * 4 + 1, '\0'), back(src.size() * 4 + 1, '\0');
    if (!WinCpTranslateString(0, (ULONG)from, src.c_str(), (ULONG)to, (ULONG)there.size(), there.data()))
        return false;
    if (!WinCpTranslateString(0, (ULONG)to, there.c_str(), (ULONG)from, (ULONG)back.size(), back.data()))
        return false;
    return src == back.c_str();
}

UCHAR ChoosePostingCharset(const char *groupKey, const char *text, size_t n)
{
    CodecSettings cs;
    QueryCodecSettings(groupKey, &cs);
    /* every charset of the settings holds 7-bit text */
    if (SevenBit(text, n))
        return cs.postCharset < CHARSET_ALL_COUNT ? cs.postCharset : CHARSET_US_ASCII;
    if (cs.postCharset != CHARSET_US_ASCII && cs.postCharset < CHARSET_ALL_COUNT &&
        Holds(cs.postCharset, text, n, PostingCodePage(cs.codePage)))
        return cs.postCharset;
    return CHARSET_UTF_8;
}

UCHAR ChooseBodyCharset(const char *groupKey, BodyReadFn read, void *context)
{
    std::string text;
    std::string piece(BODY_PIECE_SIZE + 1, '\0');
    ULONG offset = 0;
    for (ULONG got; (got = read(context, offset, piece.data(), BODY_PIECE_SIZE)) != 0; offset += got)
        text.append(piece.data(), got);
    return ChoosePostingCharset(groupKey, text.data(), text.size());
}

/* Outgoing text: quoted-printable, header texts as encoded words, and the body writer's
 * wrapping (with and without the quote prefix), line ends, translation and encoding. */
#include "codectest.h"

#include <string.h>

#include <algorithm>

#include "mime/charset.h"
#include "mime/decoders.h"
#include "mime/encoders.h"

using codectest::CodecTest;

class EncoderTest : public CodecTest {
protected:
    /* Runs the body writer over a text and returns the bytes written and the lines counted. */
    std::string Body(const std::string &text, LONG *lines, UCHAR charset = 1, UCHAR encoding = 1,
                     ULONG piece = BODY_PIECE_SIZE)
    {
        return codectest::WriteBodyOf(text, lines, 850, charset, encoding, piece);
    }
};

TEST_F(EncoderTest, QpEncodeEscapesEightBitBytesAndEqualsOnly)
{
    const char src[] = "a=b \xe9\r\n\t ";
    CHAR out[64];
    LONG n = QpEncode(src, out, (LONG)strlen(src));
    EXPECT_EQ(std::string(out, (size_t)n), "a=3Db =E9\r\n\t ");
}

TEST_F(EncoderTest, HeaderTextsBecomeOneEncodedWordOnlyWithQuotedPrintable)
{
    Globals.codePage = 850;
    Globals.postCharset = 1;
    struct Case {
        UCHAR encoding;
        const char *typed; /* code page 850 */
        const char *written;
    } cases[] = {
        {4, "plain text", "plain text"},
        {4, "M\x81ller", "=?iso-8859-1?q?M=FCller?="},
        {4, "Gr\x81\xe1" "e aus K\x94ln!", "=?iso-8859-1?q?Gr=FC=DFe_aus_K=F6ln!?="},
        /* a word glued to the 8-bit characters is taken in whole */
        {4, "Re: caf\x82s und mehr", "Re: =?iso-8859-1?q?caf=E9s?= und mehr"},
        {4, "J\x81rgen <j@x.de>", "=?iso-8859-1?q?J=FCrgen?= <j@x.de>"},
        {4, "a=b \x81?_", "a=b =?iso-8859-1?q?=FC=3F=5F?="},
        /* 8bit bodies too: a header never carries raw 8-bit bytes */
        {1, "M\x81ller", "=?iso-8859-1?q?M=FCller?="},
    };
    for (const Case &c : cases) {
        Globals.postEncoding = c.encoding;
        CHAR text[1024];
        snprintf(text, sizeof text, "%s", c.typed);
        EncodeHeaderText("group", text, sizeof text);
        EXPECT_EQ(std::string(text), c.written) << c.typed;
    }
}

/* The encoded words of a header text: each at most 75 characters, and the rest of the text
 * plain ASCII. */
static std::vector<std::string> EncodedWordsOf(const std::string &text, std::string *rest)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = text.find("=?", i);
        size_t charsetEnd = start == std::string::npos ? start : text.find('?', start + 2);
        size_t dataStart = charsetEnd == std::string::npos ? charsetEnd : charsetEnd + 3;
        size_t end = dataStart == std::string::npos ? dataStart : text.find("?=", dataStart);
        if (end == std::string::npos) {
            *rest += text.substr(i);
            break;
        }
        *rest += text.substr(i, start - i);
        words.push_back(text.substr(start, end + 2 - start));
        i = end + 2;
    }
    return words;
}

TEST_F(EncoderTest, EncodedHeaderWordsKeepAddressesAndCommentsAndReadBack)
{
    Globals.codePage = 850;
    Globals.postCharset = 1;
    Globals.postEncoding = 4;
    const std::string longSubject = "Re: Gr\x81\xe1" "e aus M\x81nchen, K\x94ln und D\x81sseldorf an alle "
                                    "Freunde der sch\x94nen \x8e" "pfel und B\x84ume";
    struct Case {
        std::string typed;   /* code page 850 */
        std::string written; /* empty: not checked byte by byte */
        std::string readBack;
    } cases[] = {
        {"me@x.org (J\x94rg M\x81ller)", "me@x.org (=?iso-8859-1?q?J=F6rg_M=FCller?=)", ""},
        {"J\x94rg M\x81ller <me@x.org>", "=?iso-8859-1?q?J=F6rg_M=FCller?= <me@x.org>", ""},
        {"J\x94rg<a@b>", "=?iso-8859-1?q?J=F6rg?=<a@b>", ""},
        {"Dr. J\x94rg (K\x94ln) <a@b.de>", "Dr. =?iso-8859-1?q?J=F6rg?= (=?iso-8859-1?q?K=F6ln?=) <a@b.de>", ""},
        {"me@x.org", "me@x.org", ""},
        /* never into an address, even one with an 8-bit byte (translated only) */
        {"J\x94rg <j\x94rg@x.org>", "=?iso-8859-1?q?J=F6rg?= <j\xf6rg@x.org>", "J\x94rg <j\xf6rg@x.org>"},
        /* a quoted phrase with 8-bit letters becomes encoded words in place of the quotes */
        {"\"M\x81ller, J\x94rg\" <a@b>", "=?iso-8859-1?q?M=FCller=2C_J=F6rg?= <a@b>", "M\x81ller, J\x94rg <a@b>"},
        {"\"Plain, Name\" <a@b>", "\"Plain, Name\" <a@b>", ""},
        {longSubject, "", ""},
        {std::string(40, '\x81'), "", ""}, /* no blank to split at */
        {"Re: " + std::string(30, '\x94') + " " + std::string(30, '\x81') + " (was: x)", "", ""},
    };
    for (const Case &c : cases) {
        CHAR text[1024];
        snprintf(text, sizeof text, "%s", c.typed.c_str());
        EncodeAddressHeaderText("group", text, sizeof text);
        std::string written = text;
        if (!c.written.empty()) {
            EXPECT_EQ(written, c.written) << c.typed;
        }
        std::string rest;
        for (const std::string &word : EncodedWordsOf(written, &rest)) {
            EXPECT_LE(word.size(), 75u) << word;
            EXPECT_EQ(word.find_first_of(" <>()\""), std::string::npos) << word;
        }
        /* outside the encoded words only an address may hold 8-bit bytes */
        for (size_t open = rest.find('<'); open != std::string::npos; open = rest.find('<'))
            rest.erase(open, rest.find('>', open) - open + 1);
        EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](char ch) { return (unsigned char)ch < 128; }))
            << written;
        DecodeEncodedWords(text, sizeof text, "group");
        EXPECT_EQ(std::string(text), c.readBack.empty() ? c.typed : c.readBack) << written;
    }
}

TEST_F(EncoderTest, AnEncodedHeaderTextIsCutToItsBuffer)
{
    Globals.postCharset = 1;
    Globals.postEncoding = 4;
    CHAR text[32];
    memset(text, '\x81', 30);
    text[30] = 0;
    EncodeHeaderText("group", text, sizeof text);
    EXPECT_EQ(strlen(text), 31u);
    EXPECT_EQ(std::string(text, 17), "=?iso-8859-1?q?=F");
}

TEST_F(EncoderTest, WrappingFollowsTheColumnAndTheQuotePrefix)
{
    struct Case {
        LONG width;
        const char *quote;
        std::string typed;
        std::string written;
        LONG lines;
    } cases[] = {
        /* broken at the last blank before the column; the first line keeps its blank */
        {20, "> ", "aaaa bbbb cccc dddd eeee\n", "aaaa bbbb cccc dddd \r\neeee\r\n", 2},
        /* a quoted line is written whole */
        {20, "> ", "> aaaa bbbb cccc dddd eeee\n", "> aaaa bbbb cccc dddd eeee\r\n", 1},
        /* a word longer than the column is cut at it */
        {20, "> ", std::string(30, 'x') + "\n", std::string(20, 'x') + "\r\n" + std::string(10, 'x') + "\r\n", 2},
        /* an empty prefix makes every line quoted: cut only where there is no blank */
        {20, "", "aaaa bbbb cccc dddd eeee\n", "aaaa bbbb cccc dddd eeee\r\n", 1},
        {20, "", std::string(25, 'y') + "\n", std::string(20, 'y') + "\r\n" + std::string(5, 'y') + "\r\n", 2},
        /* a blank at the column ends the line and is dropped */
        {5, "> ", "abcde fg\n", "abcde\r\nfg\r\n", 2},
        /* the last line without a line feed */
        {20, "> ", "one\ntwo", "one\r\ntwo", 2},
        {20, "> ", "", "", 0},
    };
    for (const Case &c : cases) {
        Globals.wrapColumn = (ULONG)c.width;
        Globals.autoWrap = 1;
        snprintf(Globals.quotePrefix, sizeof Globals.quotePrefix, "%s", c.quote);
        LONG lines;
        EXPECT_EQ(Body(c.typed, &lines), c.written) << c.typed;
        EXPECT_EQ(lines, c.lines) << c.typed;
    }
}

TEST_F(EncoderTest, BodyWithoutWrappingGetsCrLfAndCountsLineFeeds)
{
    Globals.autoWrap = 0;
    LONG lines;
    std::string typed = std::string(200, 'z') + "\nshort\n\nend";
    EXPECT_EQ(Body(typed, &lines), std::string(200, 'z') + "\r\nshort\r\n\r\nend");
    EXPECT_EQ(lines, 3);
}

TEST_F(EncoderTest, BodyIsTranslatedAndQuotedPrintableWhenChosen)
{
    Globals.autoWrap = 1;
    Globals.wrapColumn = 70;
    LONG lines;
    /* code page 850 -> iso-8859-1, then quoted-printable */
    EXPECT_EQ(Body("caf\x82 = 1\n", &lines, 1, 4), "caf=E9 =3D 1\r\n");
    EXPECT_EQ(Body("caf\x82\n", &lines, 1, 1), "caf\xe9\r\n");
    Globals.autoWrap = 0;
    EXPECT_EQ(Body("caf\x82 = 1\n", &lines, 1, 4), "caf=E9 =3D 1\r\n");
}

TEST_F(EncoderTest, CountBodyLinesCountsLineFeedsAcrossPieces)
{
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "line of text number " + std::to_string(i) + "\n";
    auto read = [](void *ctx, ULONG offset, CHAR *buf, ULONG size) -> ULONG {
        std::string *t = static_cast<std::string *>(ctx);
        if (offset >= t->size())
            return 0;
        ULONG n = (ULONG)std::min<size_t>(size, t->size() - offset);
        memcpy(buf, t->data() + offset, n);
        return n;
    };
    EXPECT_EQ(CountBodyLines(read, &text), 5000);
}

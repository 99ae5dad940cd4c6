/* Text in every language in a UTF-8 process: received articles and header words in any charset
 * the tables name (and UTF-8) read into UTF-8, invalid bytes as U+FFFD; outgoing text labelled
 * with the charset that truly holds it, header texts as encoded words within their length. */
#include "codectest.h"

#include <iconv.h>
#include <string.h>

#include <algorithm>

#include "mime/charset.h"
#include "mime/decoders.h"
#include "mime/encoders.h"

using codectest::CodecTest;

namespace {

const char kGreeting[] = "Grüße aus Köln, naïve café – 5 €";

class Utf8CodecTest : public CodecTest {
protected:
    void SetUp() override
    {
        CodecTest::SetUp();
        DosSetProcessCp(1208);
        Globals.codePage = 0;
    }

    /* An article through the reader in text mode, as the display reads it. */
    std::string Show(const std::string &article, SHORT forcedCharset = -1)
    {
        MimeState s;
        std::vector<CHAR> out(1 << 16);
        MimeInit(&s, nullptr, "group");
        MimeSetMemoryOutput(&s, out.data(), (LONG)out.size());
        s.showPartHeaders = 0;
        s.attachmentMode = 0;
        s.forcedCharset = forcedCharset;
        s.charsetTable = MimeSelectBodyCharset("", &s);
        codectest::FeedArticle(&s, article);
        std::string text(out.data(), (size_t)s.outputLength);
        size_t body = text.find("\n\n");
        return body == std::string::npos ? text : text.substr(body + 2);
    }

    static std::string Article(const char *type, const char *encoding, const std::string &body)
    {
        std::string a = "Subject: test\nMIME-Version: 1.0\n";
        if (type)
            a += std::string("Content-Type: ") + type + "\n";
        if (encoding)
            a += std::string("Content-Transfer-Encoding: ") + encoding + "\n";
        return a + "\n" + body;
    }

    /* The body writer over a text read in pieces of the given size (small ones cut characters). */
    std::string Body(const std::string &text, UCHAR charset, UCHAR encoding, ULONG piece = 7)
    {
        LONG lines = 0;
        return codectest::WriteBodyOf(text, &lines, 0, charset, encoding, piece);
    }
};

TEST_F(Utf8CodecTest, BodiesInEveryCharsetReadIntoUtf8)
{
    struct Case {
        const char *type, *encoding;
        std::string body, shown;
    } cases[] = {
        {"text/plain; charset=utf-8", "8bit", "Grüße Καλημέρα Привет 漢字 😀\n", "Grüße Καλημέρα Привет 漢字 😀\n"},
        {"text/plain; charset=\"UTF-8\"", "quoted-printable", "Gr=C3=BC=C3=9Fe =E6=BC=A2=\n=E5=AD=97\n", "Grüße 漢字\n"},
        /* a soft line break inside a character */
        {"text/plain; charset=utf-8", "quoted-printable", "K=C3=\n=B6ln =F0=9F=98=\n=80\n", "Köln 😀\n"},
        {"text/plain; charset=iso-8859-1", "8bit", "Gr\xfc\xdf" "e aus K\xf6ln\n", "Grüße aus Köln\n"},
        {"text/plain; charset=iso-8859-1", "quoted-printable", "Gr=FC=DFe aus K=F6ln\n", "Grüße aus Köln\n"},
        {"text/plain; charset=windows-1252", "8bit", "caf\xe9 \x96 5 \x80\n", "café – 5 €\n"},
        {"text/plain; charset=koi8-r", "8bit", "\xf0\xd2\xc9\xd7\xc5\xd4\n", "Привет\n"},
        {"text/plain; charset=iso-8859-15", "8bit", "5 \xa4\n", "5 €\n"},
        {"text/plain; charset=iso-8859-7", "8bit", "\xca\xe1\xeb\xe7\n", "Καλη\n"},
        {"text/plain; charset=koi8-u", "8bit", "\xa4\n", "є\n"},
        {"text/plain; charset=iso-8859-10", "8bit", "\xb1\xbf\xe6\n", "ąŋæ\n"},
        {"text/plain; charset=ibm850", "8bit", "caf\x82\n", "café\n"},
        /* bytes that are no UTF-8 show as U+FFFD and keep the line */
        {"text/plain; charset=utf-8", "8bit", "a\xff" "b\xc3\n", "a\xef\xbf\xbd" "b\xef\xbf\xbd\n"},
        /* undeclared 8-bit text without a viewing default: taken as UTF-8 */
        {nullptr, nullptr, "naïve\n", "naïve\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Show(Article(c.type, c.encoding, c.body)), c.shown) << (c.type ? c.type : "none") << " " << c.body;
}

/* Every charset a label names (ISO-8859-1 to -16, windows-1250 to -1258, KOI8-R and -U) and the
 * IBM code pages: a body declared in it, holding every byte above 127 the charset gives a
 * character, reads into UTF-8 as iconv reads each byte (Hebrew and Vietnamese letters too, which
 * iconv holds back for a combining mark that may follow). */
TEST_F(Utf8CodecTest, EveryCharsetReadsIntoUtf8AsIconvReadsIt)
{
    std::vector<LONG> charsets;
    for (LONG id = CHARSET_ISO_8859_1; id < CHARSET_ALL_COUNT; id++)
        if (id != CHARSET_UTF_8)
            charsets.push_back(id);
    for (LONG cp : {437, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869})
        charsets.push_back(cp);
    for (LONG id : charsets) {
        const std::string label = CharsetLabel(id);
        iconv_t cd = iconv_open("UTF-8", label.c_str());
        ASSERT_NE(cd, (iconv_t)-1) << label;
        std::string bytes, expected;
        for (int b = 128; b < 256; b++) {
            char in[1] = {(char)b}, out[8];
            char *src = in, *dst = out;
            size_t left = 1, room = sizeof out;
            /* each byte alone (windows-1258 would join a letter and a combining mark) */
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &src, &left, &dst, &room) == (size_t)-1 || iconv(cd, nullptr, nullptr, &dst, &room) == (size_t)-1 ||
                room == sizeof out)
                continue; /* no character there */
            bytes += (char)b;
            expected.append(out, sizeof out - room);
        }
        iconv_close(cd);
        ASSERT_GE(bytes.size(), 64u) << label;
        EXPECT_EQ(Show(Article(("text/plain; charset=" + label).c_str(), "8bit", bytes + "\n")), expected + "\n")
            << label;
    }
}

TEST_F(Utf8CodecTest, TheViewingDefaultReadsUndeclaredTextAndTheMenuOverridesAll)
{
    Globals.viewCharset = 1;
    EXPECT_EQ(Show(Article(nullptr, nullptr, "K\xf6ln\n")), "Köln\n");
    EXPECT_EQ(Show(Article("text/plain; charset=us-ascii", nullptr, "K\xf6ln\n")), "Köln\n");
    /* a declared charset stands */
    EXPECT_EQ(Show(Article("text/plain; charset=utf-8", nullptr, "Köln\n")), "Köln\n");

    TextReading r;
    ChooseTextReading("utf-8", "group", CHARSET_KOI8_R, -1, &r);
    EXPECT_EQ(r.from, 878);
    EXPECT_EQ(r.to, CODEPAGE_UTF8);
    ChooseTextReading("", "group", -1, 850, &r); /* the code page menu: the text is in 850 */
    EXPECT_EQ(r.from, 850);
}

TEST_F(Utf8CodecTest, HeaderWordsAndRawHeaderTextReadIntoUtf8)
{
    struct Case {
        const char *text, *decoded;
    } cases[] = {
        {"=?UTF-8?B?R3LDvMOfZQ==?=", "Grüße"},
        /* one character split over two words of a run */
        {"=?utf-8?q?=E6=BC?= =?utf-8?q?=A2?=", "漢"},
        {"=?windows-1252?Q?caf=E9_=96_=80?=", "café – €"},
        {"=?koi8-r?b?8NLJ18XU?= world", "Привет world"},
        {"=?iso-8859-1?q?K=F6ln?= und =?utf-8?q?K=C3=B6ln?=", "Köln und Köln"},
        {"Re: Grüße", "Re: Grüße"},
        /* undeclared text that is no UTF-8, with neither viewing default nor code page set */
        {"Re: Gr\xfc\xdf" "e", "Re: Grüße"},
    };
    for (const Case &c : cases) {
        CHAR text[256];
        snprintf(text, sizeof text, "%s", c.text);
        DecodeEncodedWords(text, sizeof text, "group");
        EXPECT_EQ(std::string(text), c.decoded) << c.text;
    }
    Globals.viewCharset = 1; /* undeclared 8-bit header text in the viewing default */
    CHAR raw[64] = "Re: Gr\xfc\xdf" "e";
    DecodeEncodedWords(raw, sizeof raw, "group");
    EXPECT_EQ(std::string(raw), "Re: Grüße");
}

/* Undeclared header text (raw 8-bit bytes, and words labelled us-ascii or with a name no charset
 * has) that is no UTF-8 reads in the viewing default, or when that is UTF-8 or none in the code
 * page setting when it is a single-byte one, else in windows-1252: it never becomes U+FFFD, so
 * that two subjects differing in such bytes stay two readable subjects. UTF-8 stays UTF-8, and
 * what declares a charset reads in it. */
TEST_F(Utf8CodecTest, UndeclaredHeaderTextThatIsNoUtf8ReadsInASingleByteDefault)
{
    struct Case {
        UCHAR view;
        ULONG codePage;
        const char *text, *decoded;
    } cases[] = {
        {CHARSET_US_ASCII, 0, "Gr\xfc\xdf" "e", "Grüße"},
        {CHARSET_US_ASCII, 0, "Gr\xf6\xdf" "e", "Größe"},
        {CHARSET_US_ASCII, 0, "caf\xe9 \x96 5 \x80", "café – 5 €"},
        {CHARSET_UTF_8, 0, "Gr\xfc\xdf" "e", "Grüße"},
        {CHARSET_UTF_8, CODEPAGE_UTF8, "Gr\xfc\xdf" "e", "Grüße"},
        {CHARSET_US_ASCII, 850, "caf\x82 K\x94ln", "café Köln"},
        {CHARSET_UTF_8, 1251, "\xcf\xf0\xe8\xe2\xe5\xf2", "Привет"},
        {CHARSET_KOI8_R, 850, "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет"},
        {CHARSET_ISO_8859_1, 0, "K\xf6ln", "Köln"},
        /* valid UTF-8 stays UTF-8, whatever the viewing default */
        {CHARSET_US_ASCII, 0, "Grüße 漢字", "Grüße 漢字"},
        {CHARSET_ISO_8859_1, 0, "Grüße", "Grüße"},
        {CHARSET_KOI8_R, 850, "Привет", "Привет"},
        /* words that declare no charset of their own */
        {CHARSET_US_ASCII, 0, "=?us-ascii?q?Gr=FC=DFe?=", "Grüße"},
        {CHARSET_US_ASCII, 0, "=?unknown-8bit?q?Gr=F6=DFe?= und Gr\xfc\xdf" "e", "Größe und Grüße"},
        /* a word that declares UTF-8 and breaks it keeps U+FFFD */
        {CHARSET_US_ASCII, 0, "=?utf-8?q?a=FCb?=", "a\xef\xbf\xbd" "b"},
        {CHARSET_ISO_8859_1, 0, "=?utf-8?q?a=FCb?=", "a\xef\xbf\xbd" "b"},
    };
    for (const Case &c : cases) {
        Globals.viewCharset = c.view;
        Globals.codePage = c.codePage;
        CHAR text[256];
        snprintf(text, sizeof text, "%s", c.text);
        DecodeEncodedWords(text, sizeof text, "group");
        EXPECT_EQ(std::string(text), c.decoded) << c.text << " (viewing " << (int)c.view << ", code page "
                                                << c.codePage << ")";
    }
}

/* Bodies follow the rule of header text: undeclared text (also text labelled us-ascii or with a
 * name no charset has) that is valid UTF-8 stays UTF-8, line by line; other text reads in the
 * viewing default, or, when that is UTF-8 or none, in the code page setting when single-byte,
 * else in windows-1252. A declared UTF-8 and the charset menu's UTF-8 keep U+FFFD. */
TEST_F(Utf8CodecTest, UndeclaredBodyTextThatIsNoUtf8ReadsInASingleByteDefault)
{
    struct Case {
        UCHAR view;
        ULONG codePage;
        const char *type, *encoding;
        std::string body, shown;
        SHORT forced;
    } cases[] = {
        {CHARSET_US_ASCII, 0, nullptr, nullptr, "Gr\xfc\xdf" "e aus K\xf6ln\n", "Grüße aus Köln\n", -1},
        {CHARSET_US_ASCII, 0, "text/plain; charset=us-ascii", "8bit", "Gr\xfc\xdf" "e\n", "Grüße\n", -1},
        {CHARSET_US_ASCII, 0, "text/plain; charset=x-unknown", "8bit", "Gr\xf6\xdf" "e\n", "Größe\n", -1},
        {CHARSET_US_ASCII, 0, nullptr, nullptr, "caf\xe9 \x96 5 \x80\n", "café – 5 €\n", -1},
        /* a soft line break after a byte that would begin a UTF-8 character, and inside one */
        {CHARSET_US_ASCII, 0, "text/plain; charset=us-ascii", "quoted-printable", "caf=E9=\n au lait\n",
         "café au lait\n", -1},
        {CHARSET_US_ASCII, 0, "text/plain", "quoted-printable", "K=C3=\n=B6ln\n", "Köln\n", -1},
        {CHARSET_UTF_8, 0, nullptr, nullptr, "K\xf6ln\n", "Köln\n", -1},
        {CHARSET_UTF_8, 850, nullptr, nullptr, "caf\x82 K\x94ln\n", "café Köln\n", -1},
        {CHARSET_US_ASCII, 1251, nullptr, nullptr, "\xcf\xf0\xe8\xe2\xe5\xf2\n", "Привет\n", -1},
        {CHARSET_US_ASCII, CODEPAGE_UTF8, nullptr, nullptr, "K\xf6ln\n", "Köln\n", -1},
        {CHARSET_KOI8_R, 850, nullptr, nullptr, "\xf0\xd2\xc9\xd7\xc5\xd4\n", "Привет\n", -1},
        /* valid UTF-8 stays UTF-8, whatever the viewing default; each line on its own */
        {CHARSET_US_ASCII, 0, nullptr, nullptr, "Grüße 漢字 😀\n", "Grüße 漢字 😀\n", -1},
        {CHARSET_ISO_8859_1, 0, nullptr, nullptr, "Grüße\nK\xf6ln\n", "Grüße\nKöln\n", -1},
        /* UTF-8 declared, or chosen in the charset menu, keeps U+FFFD */
        {CHARSET_US_ASCII, 0, "text/plain; charset=utf-8", "8bit", "a\xfc" "b\n", "a\xef\xbf\xbd" "b\n", -1},
        {CHARSET_US_ASCII, 0, nullptr, nullptr, "a\xfc" "b\n", "a\xef\xbf\xbd" "b\n", CHARSET_UTF_8},
    };
    for (const Case &c : cases) {
        Globals.viewCharset = c.view;
        Globals.codePage = c.codePage;
        EXPECT_EQ(Show(Article(c.type, c.encoding, c.body), c.forced), c.shown)
            << c.body << " (" << (c.type ? c.type : "undeclared") << ", viewing " << (int)c.view << ", code page "
            << c.codePage << ")";
    }
}

/* In a single-byte process the tables and their rules stand: undeclared text without a viewing
 * default is the code page's own. */
TEST_F(Utf8CodecTest, UndeclaredHeaderTextInASingleByteProcessIsTheCodePagesOwn)
{
    DosSetProcessCp(850);
    Globals.viewCharset = CHARSET_US_ASCII;
    CHAR text[64] = "caf\x82 K\x94ln";
    DecodeEncodedWords(text, sizeof text, "group");
    EXPECT_EQ(std::string(text), "caf\x82 K\x94ln");
    Globals.viewCharset = CHARSET_ISO_8859_1;
    snprintf(text, sizeof text, "%s", "K\xf6ln");
    DecodeEncodedWords(text, sizeof text, "group");
    EXPECT_EQ(std::string(text), "K\x94ln");
    DosSetProcessCp(1208);
}

TEST_F(Utf8CodecTest, DecodedHeaderTextIsCutAtACharacter)
{
    Globals.viewCharset = 1;
    CHAR text[6] = "\xe4\xe4\xe4\xe4"; /* four Latin-1 letters: eight bytes in UTF-8 */
    DecodeEncodedWords(text, sizeof text, "group");
    EXPECT_EQ(std::string(text), "ää"); /* five bytes of room: two whole characters */
}

TEST_F(Utf8CodecTest, OutgoingTextIsLabelledWithTheCharsetThatHoldsIt)
{
    struct Case {
        UCHAR setting;
        std::string text;
        UCHAR chosen;
    } cases[] = {
        {CHARSET_ISO_8859_1, "plain text", CHARSET_ISO_8859_1},
        {CHARSET_US_ASCII, "plain text", CHARSET_US_ASCII},
        {CHARSET_ISO_8859_1, "Grüße aus Köln", CHARSET_ISO_8859_1},
        {CHARSET_ISO_8859_1, kGreeting, CHARSET_UTF_8}, /* – and € are not Latin-1 */
        {CHARSET_ISO_8859_13 + 2, kGreeting, CHARSET_UTF_8}, /* iso-8859-15 has € but no – */
        {CHARSET_WINDOWS_1250 + 2, kGreeting, CHARSET_WINDOWS_1250 + 2},
        {CHARSET_US_ASCII, "Grüße", CHARSET_UTF_8},
        {CHARSET_KOI8_R, "Привет", CHARSET_KOI8_R},
        {CHARSET_KOI8_R, "Привет 漢", CHARSET_UTF_8},
    };
    for (const Case &c : cases) {
        Globals.postCharset = c.setting;
        EXPECT_EQ(ChoosePostingCharset("group", c.text.data(), c.text.size()), c.chosen) << c.text;
    }
}

TEST_F(Utf8CodecTest, BodiesGoOutInTheChosenCharsetAndEncoding)
{
    EXPECT_EQ(Body(std::string(kGreeting) + "\n", CHARSET_UTF_8, ENCODING_8BIT), std::string(kGreeting) + "\r\n");
    EXPECT_EQ(Body(std::string(kGreeting) + "\n", CHARSET_WINDOWS_1250 + 2, ENCODING_8BIT),
              "Gr\xfc\xdf" "e aus K\xf6ln, na\xefve caf\xe9 \x96 5 \x80\r\n");
    EXPECT_EQ(Body("Grüße\n", CHARSET_ISO_8859_1, ENCODING_QP), "Gr=FC=DFe\r\n");
    EXPECT_EQ(Body("漢字\n", CHARSET_UTF_8, ENCODING_QP), "=E6=BC=A2=E5=AD=97\r\n");
    EXPECT_EQ(Body("Привет\n", CHARSET_KOI8_R, ENCODING_8BIT), "\xf0\xd2\xc9\xd7\xc5\xd4\r\n");
}

TEST_F(Utf8CodecTest, WrappingCountsCharactersNotBytes)
{
    Globals.autoWrap = 1;
    Globals.wrapColumn = 20;
    std::string word;
    for (int i = 0; i < 30; i++)
        word += "ä";
    std::string first, second;
    for (int i = 0; i < 20; i++)
        first += "ä";
    for (int i = 0; i < 10; i++)
        second += "ä";
    EXPECT_EQ(Body(word + "\n", CHARSET_UTF_8, ENCODING_8BIT, BODY_PIECE_SIZE), first + "\r\n" + second + "\r\n");
    EXPECT_EQ(Body("Жжжж жжжж жжжж жжжж жжжж\n", CHARSET_UTF_8, ENCODING_8BIT, BODY_PIECE_SIZE),
              "Жжжж жжжж жжжж жжжж \r\nжжжж\r\n");
}

/* The encoded words of a header text, each checked for its length and decoded back. */
static std::string DecodeBack(const std::string &encoded)
{
    std::vector<CHAR> text(encoded.size() * 2 + 16);
    snprintf(text.data(), text.size(), "%s", encoded.c_str());
    DecodeEncodedWords(text.data(), text.size(), "group");
    return text.data();
}

TEST_F(Utf8CodecTest, HeaderTextsBecomeEncodedWordsInTheCharsetThatHoldsThem)
{
    Globals.postEncoding = ENCODING_8BIT; /* headers are encoded whatever the body's encoding */
    struct Case {
        UCHAR setting;
        const char *typed, *sent;
    } cases[] = {
        {CHARSET_ISO_8859_1, "Grüße aus Köln", "=?iso-8859-1?q?Gr=FC=DFe_aus_K=F6ln?="},
        {CHARSET_ISO_8859_1, "Jürgen Müller <jm@example.org>", "=?iso-8859-1?q?J=FCrgen_M=FCller?= <jm@example.org>"},
        {CHARSET_ISO_8859_1, "5 €", "5 =?utf-8?b?4oKs?="},
        {CHARSET_US_ASCII, "Иван Петров <ivan@example.org>", "=?utf-8?b?0JjQstCw0L0g0J/QtdGC0YDQvtCy?= <ivan@example.org>"},
        {CHARSET_ISO_8859_1, "plain", "plain"},
    };
    for (const Case &c : cases) {
        Globals.postCharset = c.setting;
        CHAR text[1024];
        snprintf(text, sizeof text, "%s", c.typed);
        EncodeHeaderText("group", text, sizeof text);
        EXPECT_EQ(std::string(text), c.sent) << c.typed;
        EXPECT_EQ(DecodeBack(text), c.typed);
    }
}

/* In a header of addresses (From, Reply-To, To, Cc) an address beyond ASCII, bare or in angle
 * brackets, stays as it is (it was made an encoded word, "=?utf-8?q?j=C3=BCrgen=40example=2Eorg?=",
 * which no program reads as an address); names and comments around it are encoded. Texts that are
 * no addresses (a subject) still have every 8-bit word encoded. */
TEST_F(Utf8CodecTest, AddressesInAnAddressHeaderAreNeverEncodedWords)
{
    Globals.postEncoding = ENCODING_8BIT;
    Globals.postCharset = CHARSET_US_ASCII;
    struct Case {
        bool addresses;
        const char *typed, *sent;
    } cases[] = {
        {true, "jürgen@example.org (Jürgen Müller)", "jürgen@example.org (=?utf-8?b?SsO8cmdlbiBNw7xsbGVy?=)"},
        {true, "jörg@example.net", "jörg@example.net"},
        {true, "Jörg <jörg@example.net>", "=?utf-8?b?SsO2cmc=?= <jörg@example.net>"},
        {true, "Иван Петров <ivan@example.org>", "=?utf-8?b?0JjQstCw0L0g0J/QtdGC0YDQvtCy?= <ivan@example.org>"},
        {true, "plain@example.org", "plain@example.org"},
        {false, "Mail an jürgen@example.org", "Mail an =?utf-8?q?j=C3=BCrgen=40example=2Eorg?="},
    };
    for (const Case &c : cases) {
        CHAR text[1024];
        snprintf(text, sizeof text, "%s", c.typed);
        if (c.addresses)
            EncodeAddressHeaderText("group", text, sizeof text);
        else
            EncodeHeaderText("group", text, sizeof text);
        EXPECT_EQ(std::string(text), c.sent) << c.typed;
    }
}

/* A subject is text of its own: quotes, parentheses and angle brackets among its words beyond
 * ASCII go into the encoded words and come back (a quoted word lost its quotes, and the blank
 * after it, as if it were a name in an address). */
TEST_F(Utf8CodecTest, QuotesAndParenthesesInASubjectComeBack)
{
    Globals.postEncoding = ENCODING_8BIT;
    Globals.postCharset = CHARSET_ISO_8859_1;
    for (const char *typed : {"Отчёт – 5 € \"итог\" 漢字 😀.pdf", "Re: \"Grüße\" aus Köln", "Frage (Köln) <neu> \"x\"",
                              "\"Zitat\" (ohne) Umlaut <a@b>", "(Grüße)", "a \"ü\" b"}) {
        CHAR text[1024];
        snprintf(text, sizeof text, "%s", typed);
        EncodeHeaderText("group", text, sizeof text);
        const std::string sent = text;
        EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](char c) { return (UCHAR)c < 128; })) << sent;
        EXPECT_EQ(DecodeBack(text), typed) << sent;
    }
}

TEST_F(Utf8CodecTest, ALongSubjectInMixedScriptsGoesAsShortWordsThatDecodeBack)
{
    Globals.postCharset = CHARSET_ISO_8859_1;
    const char *pieces[] = {"Grüße ", "Καλημέρα ", "Привет ", "漢字かな ", "😀 ", "naïve "};
    std::string typed;
    size_t chars = 0;
    for (int i = 0; chars < 200; i++) {
        std::string p = pieces[i % 6];
        for (size_t k = 0, len; k < p.size() && chars < 200; k += len, chars++) {
            UCHAR b = (UCHAR)p[k];
            len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            typed += p.substr(k, len);
        }
    }
    std::vector<CHAR> text(4096);
    snprintf(text.data(), text.size(), "%s", typed.c_str());
    EncodeHeaderText("group", text.data(), text.size());
    std::string sent = text.data();
    for (size_t at = sent.find("=?"); at != std::string::npos; at = sent.find("=?", at + 2)) {
        size_t end = sent.find("?=", sent.find('?', sent.find('?', at + 2) + 1) + 1);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end + 2 - at, 75u) << sent.substr(at, end + 2 - at);
        at = end;
    }
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](char c) { return (UCHAR)c < 128; }));
    EXPECT_EQ(DecodeBack(sent), typed);
}

} // namespace

/* The content decoders (base64, quoted-printable, uuencode lines) and the encoded words of
 * header texts. */
#include "codectest.h"

#include <string.h>

#include <random>

#include "mime/charset.h"
#include "mime/decoders.h"

using codectest::CodecTest;

class DecoderTest : public CodecTest {
protected:
    MimeState s;
    void SetUp() override
    {
        CodecTest::SetUp();
        MimeInit(&s, nullptr, "group");
    }
};

static std::string Bytes(const CHAR *p, LONG n) { return std::string(p, (size_t)n); }

TEST_F(DecoderTest, Base64LinesCarryTheirGroupAndFlushAtTheEnd)
{
    struct Case {
        std::vector<const char *> lines;
        std::string chunks; /* bytes of the lines */
        std::string flushed;
    } cases[] = {
        {{"QUJD"}, "ABC", ""},
        {{"QUI="}, "", "AB"},
        {{"QQ=="}, "", "A"},
        {{"QU", "JD"}, "ABC", ""},              /* a group across two lines */
        {{"QUJD=RUZH"}, "ABC", ""},             /* after "=" the line is ignored */
        {{"Q U\tJ*D"}, "ABC", ""},              /* characters outside the alphabet are skipped */
        {{"QUJDRA"}, "ABC", "D"},               /* 12 bits: one byte */
        {{"QUJDREU"}, "ABC", "DE"},             /* 18 bits: two bytes */
        {{"QUJDR"}, "ABC", ""},                 /* 6 bits: nothing */
        {{""}, "", ""},
    };
    for (const Case &c : cases) {
        MimeInit(&s, nullptr, "group");
        std::string got;
        for (const char *line : c.lines) {
            CHAR out[64];
            LONG n = -1;
            Base64DecodeChunk(&s, line, out, &n);
            got += Bytes(out, n);
        }
        EXPECT_EQ(got, c.chunks) << c.lines[0];
        CHAR out[8];
        LONG n = -1;
        Base64DecodeFlush(&s, out, &n);
        EXPECT_EQ(Bytes(out, n), c.flushed) << c.lines[0];
    }
}

TEST_F(DecoderTest, Base64LineWithACarriedGroupStaysWithinItsBound)
{
    /* Three characters carried from the line before and a line of one character give a whole
     * group of three bytes; out is exactly the promised size, so an overrun shows under ASan. */
    std::vector<CHAR> first(BASE64_CHUNK_MAX(3));
    LONG n = -1;
    Base64DecodeChunk(&s, "AAA", first.data(), &n);
    EXPECT_EQ(n, 0);
    std::vector<CHAR> out(BASE64_CHUNK_MAX(1));
    Base64DecodeChunk(&s, "A", out.data(), &n);
    EXPECT_EQ(Bytes(out.data(), n), std::string(3, '\0'));
}

TEST_F(DecoderTest, Base64StringDecodesUpToTheFirstEqualsSign)
{
    CHAR out[32];
    EXPECT_EQ(Base64DecodeString("SGVsbG8=", out, sizeof out), 5);
    EXPECT_STREQ(out, "Hello");
    EXPECT_EQ(Base64DecodeString("SGVsbG8", out, sizeof out), 5);
    /* the output bound holds */
    CHAR small[4];
    EXPECT_EQ(Base64DecodeString("SGVsbG8gd29ybGQ=", small, sizeof small), 3);
    EXPECT_STREQ(small, "Hel");
}

TEST_F(DecoderTest, QuotedPrintableLines)
{
    struct Case {
        const char *line;
        std::string bytes;
    } cases[] = {
        {"plain", "plain\n"},
        {"a=3Db", "a=b\n"},
        {"=e9t=E9", "\xe9t\xe9\n"},
        {"soft break=", "soft break"},     /* joins with the next line */
        {"a=4", "a4\n"},                   /* too short for an escape: "=" dropped */
        {"a=G1b", "aG1b\n"},               /* not hexadecimal: "=" dropped */
        {"", "\n"},
        {"=", ""},
        {"trailing  ", "trailing  \n"},
    };
    for (const Case &c : cases) {
        CHAR out[64];
        LONG n = -1;
        QpDecodeLine(&s, c.line, out, &n);
        EXPECT_EQ(Bytes(out, n), c.bytes) << c.line;
    }
}

TEST_F(DecoderTest, UudecodeLines)
{
    struct Case {
        const char *line;
        std::string bytes;
    } cases[] = {
        {"#86)C", "abc"},
        {"", ""},
        {"`", ""},                 /* zero length */
        {"!80``", "a"},            /* one byte of a padded group */
        {"\"86(`", "ab"},
        {"#86", std::string("a`\0", 3)}, /* short line: the missing characters count as zero */
        {"&86)C9&5F", "abcdef"},
    };
    for (const Case &c : cases) {
        CHAR out[64];
        LONG n = -1;
        UudecodeLine(&s, c.line, out, &n);
        EXPECT_EQ(Bytes(out, n), c.bytes) << c.line;
    }
}

TEST_F(DecoderTest, UudecodeLinesOfAnyLengthAndCharactersFollowTheGroupRule)
{
    /* Every character counts by (c - 32) & 63, also outside the usual range; the count
     * character asks for up to 63 bytes whatever the line holds. */
    std::mt19937 gen(5);
    for (int round = 0; round < 400; round++) {
        size_t len = 1 + gen() % 90;
        std::string line(len, ' ');
        for (size_t i = 0; i < len; i++)
            line[i] = (char)(round % 2 ? 32 + gen() % 65 : 1 + gen() % 255);
        if (line.compare(0, 3, "end") == 0)
            continue;
        int want = (line[0] - 32) & 63;
        auto v = [&](size_t i) { return i < len ? ((line[i] - 32) & 63) : 0; };
        std::string expected;
        for (size_t pos = 1; (int)expected.size() < want; pos += 4) {
            int a = v(pos), b = v(pos + 1), c = v(pos + 2), d = v(pos + 3);
            expected += (char)((a << 2) | (b >> 4));
            if ((int)expected.size() < want)
                expected += (char)((b << 4) | (c >> 2));
            if ((int)expected.size() < want)
                expected += (char)((c << 6) | d);
        }
        CHAR out[64];
        LONG n = -1;
        UudecodeLine(&s, line.c_str(), out, &n);
        ASSERT_EQ(Bytes(out, n), expected) << line;
    }
}

TEST_F(DecoderTest, UudecodeEndLineFinishesTheAttachment)
{
    CHAR buf[256];
    MimeSetMemoryOutput(&s, buf, sizeof buf);
    s.uudecoding = 1;
    s.decodedFile = MIME_NOT_DECODED;
    snprintf(s.attachmentName, sizeof s.attachmentName, "x.bin");
    CHAR out[64];
    LONG n = -1;
    UudecodeLine(&s, "end", out, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.uudecoding, 0);
    EXPECT_EQ(s.decodedFile, nullptr);
    EXPECT_NE(strstr(buf, "Encoded filename: x.bin\n"), nullptr);
}

TEST_F(DecoderTest, EncodedWordsDecodeAsTheyStand)
{
    /* A charset without a table leaves the decoded bytes as they are. */
    struct Case {
        const char *text;
        std::string decoded;
    } cases[] = {
        {"=?x-unknown?Q?Gr=FC=DFe_aus?=", "Gr\xfc\xdf" "e aus"},
        {"=?x-unknown?q?a=5Fb?=", "a_b"},
        {"=?x-unknown?B?YV9i?=", "a_b"},                       /* B keeps underscores */
        {"=?x-unknown?X?abc?=", "=?x-unknown?X?abc?="},        /* unknown encoding */
        {"Re: =?x-unknown?Q?abc", "Re: =?x-unknown?Q?abc"},    /* unfinished word */
        {"a =?x?Q?b?= c =?x?B?ZA==?= e", "a b c d e"},         /* text between copied */
        {"=?x?Q?a?= =?x?Q?b?=", "ab"},                         /* blanks between two words dropped */
        {"=?x?Q?a_?=\t =?x?B?Yg==?= c", "a b c"},
        {"=?x?Q?a?= (=?x?Q?b?=) =?x?Q?c?=", "a (b) c"},          /* but not around other text */
        {"no words", "no words"},
        {"=", "="},
        {"=?", "=?"},
    };
    for (const Case &c : cases) {
        CHAR text[256];
        snprintf(text, sizeof text, "%s", c.text);
        LONG r = DecodeEncodedWords(text, sizeof text, "group");
        EXPECT_EQ(std::string(text), c.decoded) << c.text;
        EXPECT_EQ(r, (LONG)strlen(text) + 1);
    }
}

TEST_F(DecoderTest, EncodedWordsTranslateIntoTheViewingCodePage)
{
    Globals.codePage = 850;
    CHAR text[256] = "Subject =?ISO-8859-1?Q?Gr=FC=DFe?=";
    DecodeEncodedWords(text, sizeof text, "group");
    EXPECT_EQ(std::string(text), "Subject Gr\x81\xe1" "e"); /* ü and ß in code page 850 */
}

TEST_F(DecoderTest, EncodedWordsNeverReadPastTheBuffer)
{
    CHAR text[10];
    memset(text, 'x', sizeof text); /* no terminator within the buffer */
    EXPECT_EQ(DecodeEncodedWords(text, sizeof text, "group"), 10);
    EXPECT_EQ(std::string(text), "xxxxxxxxx");
}

/* Charset tables: the look-up by pair, the choice of the reading table from the declared
 * charset and the settings, and every built-in table checked against iconv. */
#include "codectest.h"

#include <iconv.h>
#include <string.h>

#include <pm/kernel.h>

#include "mime/charset.h"

using codectest::CodecTest;

class CharsetTest : public CodecTest {};

TEST_F(CharsetTest, FindsBothDirectionsOfIso88591And850)
{
    const UCHAR *reading = FindCharsetTable(850, 1);
    const UCHAR *posting = FindCharsetTable(1, 850);
    ASSERT_NE(reading, nullptr);
    ASSERT_NE(posting, nullptr);
    EXPECT_EQ(reading[0xE9], 0x82); /* é */
    EXPECT_EQ(posting[0x82], 0xE9);
    EXPECT_EQ(reading['A'], 'A');
}

TEST_F(CharsetTest, PairLookupFollowsTheNormalisationRules)
{
    struct Case {
        LONG to, from;
        const UCHAR *expected;
    } cases[] = {
        {437, 437, nullptr},                            /* two code pages */
        {850, 0, nullptr},                              /* us-ascii */
        {850, 10, nullptr},                             /* iso-8859-10 has no table */
        {850, 11, BuiltinKoi8rTables[0]},               /* KOI8-R reads into 866 */
        {437, 11, BuiltinKoi8rTables[0]},               /* whatever code page is asked */
        {11, 850, BuiltinKoi8rTables[1]},               /* and posts from 866 */
        {866, 1, FindCharsetTable(850, 1)},             /* 866 with ISO: taken as 850 */
        {1234, 2, FindCharsetTable(850, 2)},            /* unknown code page: 850 */
        {852, 2, BuiltinReadingTables[1 * 11 + 2]},     /* iso-8859-2 to 852 */
        {2, 852, BuiltinPostingTables[1 * 11 + 2]},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindCharsetTable(c.to, c.from), c.expected) << c.to << " <- " << c.from;
}

TEST_F(CharsetTest, LowBytesMapToThemselvesInEveryTable)
{
    for (int t = 0; t < 99; t++)
        for (int b = 0; b < 127; b++) {
            ASSERT_EQ(BuiltinReadingTables[t][b], b);
            ASSERT_EQ(BuiltinPostingTables[t][b], b);
        }
}

/* The character of byte b in charset cs through iconv, as UCS-4; false when it has none. */
static bool ToUcs(const char *cs, UCHAR b, uint32_t *out)
{
    iconv_t cd = iconv_open("UCS-4LE", cs);
    if (cd == (iconv_t)-1)
        return false;
    char in[1] = {(char)b};
    char buf[8];
    char *ip = in, *op = buf;
    size_t il = 1, ol = sizeof buf;
    bool ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && ol == 4;
    iconv_close(cd);
    if (ok)
        memcpy(out, buf, 4);
    return ok;
}

static bool FromUcs(const char *cs, uint32_t ch, UCHAR *out)
{
    iconv_t cd = iconv_open(cs, "UCS-4LE");
    if (cd == (iconv_t)-1)
        return false;
    char in[4];
    memcpy(in, &ch, 4);
    char buf[8];
    char *ip = in, *op = buf;
    size_t il = 4, ol = sizeof buf;
    bool ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && ol == sizeof buf - 1;
    iconv_close(cd);
    if (ok)
        *out = (UCHAR)buf[0];
    return ok;
}

static void CheckTable(const UCHAR *table, const char *from, const char *to)
{
    for (int b = 127; b < 256; b++) {
        uint32_t ch;
        UCHAR expected;
        if (ToUcs(from, (UCHAR)b, &ch) && FromUcs(to, ch, &expected)) {
            ASSERT_EQ(table[b], expected) << from << " -> " << to << " byte " << b;
        } else {
            /* no counterpart: a substitute, "?" or a bare ASCII letter */
            ASSERT_TRUE(table[b] == '?' || (table[b] < 127 && isalpha(table[b])))
                << from << " -> " << to << " byte " << b << " gave " << (int)table[b];
        }
    }
}

TEST_F(CharsetTest, EveryBuiltinTableAgreesWithIconv)
{
    for (int cs = 1; cs <= 9; cs++)
        for (int i = 0; i < CODEPAGE_COUNT; i++) {
            char iso[16], ibm[16];
            snprintf(iso, sizeof iso, "ISO-8859-%d", cs);
            snprintf(ibm, sizeof ibm, "IBM%d", (int)BuiltinCodePages[i]);
            CheckTable(FindCharsetTable(BuiltinCodePages[i], cs), iso, ibm);
            CheckTable(FindCharsetTable(cs, BuiltinCodePages[i]), ibm, iso);
        }
    CheckTable(BuiltinKoi8rTables[0], "KOI8-R", "IBM866");
    CheckTable(BuiltinKoi8rTables[1], "IBM866", "KOI8-R");
}

TEST_F(CharsetTest, BodyTableFollowsDeclaredCharsetUnlessTheViewingDefaultOverrides)
{
    MimeState s;
    MimeInit(&s, nullptr, "group");
    EXPECT_EQ(s.charsetTable, nullptr); /* nothing declared, no viewing default */
    EXPECT_EQ(MimeSelectBodyCharset("ISO-8859-2", &s), FindCharsetTable(850, 2));
    EXPECT_EQ(MimeSelectBodyCharset("us-ascii", &s), nullptr);
    EXPECT_EQ(MimeSelectBodyCharset("koi-8r", &s), BuiltinKoi8rTables[0]);

    Globals.viewCharset = 1;
    EXPECT_EQ(MimeSelectBodyCharset("ISO-8859-2", &s), FindCharsetTable(850, 1));
    EXPECT_EQ(MimeSelectBodyCharset("", &s), FindCharsetTable(850, 1));

    s.forcedCharset = 5;
    s.forcedCodePage = 437;
    EXPECT_EQ(MimeSelectBodyCharset("ISO-8859-2", &s), FindCharsetTable(437, 5));
    EXPECT_EQ(MimeSelectHeaderCharset("ISO-8859-2", "group"), FindCharsetTable(850, 1));
}

TEST_F(CharsetTest, CodePageZeroMeansTheProcessCodePage)
{
    Globals.codePage = 0;
    DosSetProcessCp(852);
    EXPECT_EQ(MimeSelectHeaderCharset("iso-8859-2", "g"), FindCharsetTable(852, 2));
    DosSetProcessCp(850);
}

static int GroupWith852(const char *, CodecGroupFields *f)
{
    f->codepageUseDefaults = 0;
    f->codepage = 852;
    f->viewCharset = 0;
    return 1;
}

TEST_F(CharsetTest, GroupCodePageSettingsApplyWhenTheGroupDoesNotUseDefaults)
{
    SetCodecGroupLookup(GroupWith852);
    EXPECT_EQ(MimeSelectHeaderCharset("iso-8859-2", "g"), FindCharsetTable(852, 2));
}

/* Text in a charset the built-in tables do not hold is translated into the code page shown,
 * as its characters (those the code page lacks as '?'): ISO-8859-10 as much as the others. */
TEST_F(CharsetTest, CharsetsBeyondTheTablesReadIntoTheCodePage)
{
    struct Case {
        const char *charset;
        std::string text, shown;
    } cases[] = {
        {"iso-8859-10", "\xe6\xf8 \xbf\xb1", "\x91\x9b ??"},   /* æ ø ŋ ą */
        {"ISO-8859-10", "K\xf6ln", "K\x94ln"},
        {"iso-8859-15", "\xe9 \xa4", "\x82 ?"},                /* é € */
        {"windows-1252", "caf\xe9 \x96", "caf\x82 ?"},         /* café – */
    };
    for (const Case &c : cases) {
        TextReading r;
        ChooseTextReading(c.charset, "group", -1, -1, &r);
        std::vector<CHAR> out(c.text.size() * 3 + 1);
        size_t n = ReadTextInto(&r, c.text.data(), c.text.size(), out.data());
        EXPECT_EQ(std::string(out.data(), n), c.shown) << c.charset;
    }
}

// Text between code pages (WinCpTranslateString): UTF-8 (1208) and the single-byte code pages,
// bytes without a character as U+FFFD, characters a code page lacks as '?', never dropped, and
// a text cut only at a character boundary.
#include <gtest/gtest.h>

#include <pm/kernel.h>
#include <pm/codepage.h>

#include <string>

namespace {

std::string Translate(ULONG from, const std::string &text, ULONG to, ULONG room = 256, BOOL *ok = nullptr) {
    std::string out(room, '\x7f');
    BOOL r = WinCpTranslateString(0, from, text.c_str(), to, room, out.data());
    if (ok) *ok = r;
    return out.c_str();
}

TEST(CodePageTranslation, ConvertsBetweenUtf8AndSingleByteCodePages) {
    struct Case {
        ULONG from;
        std::string text;
        ULONG to;
        std::string want;
    } cases[] = {
        {850, "Gr\x81\xe1" "e", 1208, "Grüße"},
        {1208, "Grüße", 850, "Gr\x81\xe1" "e"},
        {1208, "café – 5 €", 1252, "caf\xe9 \x96 5 \x80"},
        {1252, "caf\xe9 \x96 5 \x80", 1208, "café – 5 €"},
        {878, "\xf0\xd2\xc9\xd7\xc5\xd4", 1208, "Привет"},
        {1208, "Привет", 866, "\x8f\xe0\xa8\xa2\xa5\xe2"},
        {923, "\xa4", 1208, "€"},
        {919, "\xb1\xbf\xe6", 1208, "ąŋæ"},                         // ISO-8859-10
        {1208, "ąŋæ", 919, "\xb1\xbf\xe6"},
        {1255, "\xf9\xec\xe5\xed", 1208, "שלום"},                    // letters that may take a mark
        {1208, "שלום", 1255, "\xf9\xec\xe5\xed"},
        {1258, "\xc3\xdd\xf5 \xd2", 1208, "ĂƯơ \xcc\x89"},                  // and a mark alone
        {1208, "ĂƯơ", 1258, "\xc3\xdd\xf5"},
        {1208, "– €", 819, "? ?"},                              // Latin-1 has neither: '?', not dropped
        {1208, "a\xff" "b\xc3", 1208, "a\xef\xbf\xbd" "b\xef\xbf\xbd"},  // invalid bytes: U+FFFD
        {1208, "\xed\xa0\x80", 1208, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate is no character
        {1208, "漢😀", 1208, "漢😀"},
    };
    for (const Case &c : cases) EXPECT_EQ(Translate(c.from, c.text, c.to), c.want) << c.from << " -> " << c.to;
}

TEST(CodePageTranslation, CutsOnlyAtACharacterAndSaysSo) {
    BOOL ok = TRUE;
    EXPECT_EQ(Translate(1208, "ab漢字", 1208, 6, &ok), "ab漢");  // room for 5 bytes and the NUL
    EXPECT_FALSE(ok);
    EXPECT_EQ(Translate(1208, "ab漢字", 1208, 9, &ok), "ab漢字");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(WinCpTranslateString(0, 1208, "x", 99999, 8, std::string(8, 0).data()));
}

TEST(CodePageTranslation, ZeroMeansTheProcessCodePage) {
    ASSERT_EQ(DosSetProcessCp(1252), NO_ERROR);
    EXPECT_EQ(Translate(0, "\x80", 1208), "€");
    ASSERT_EQ(DosSetProcessCp(1208), NO_ERROR);
    EXPECT_EQ(Translate(850, "\x81", 0), "ü");
}

}  // namespace

// Font presentation parameters built from the font settings.
#include <gtest/gtest.h>

#include <cstring>

#include "profile/fonthelp.h"

namespace {

// Checks how a font setting becomes a "size.face.attributes" string and how a face and size become
// a font attribute record. Both write into fixed-size fields, so overlong and unterminated names
// are tried as well.
TEST(FontPresParam, AttributesFollowTheFaceInAFixedOrder) {
    struct Case {
        ULONG size;
        const char *face;
        ULONG attributes;
        const char *expected;
    } cases[] = {
        {10, "Helv", 0x02, "10.Helv.Underscore"},
        {10, "Helv", 0x02 | 0x08 | 0x10, "10.Helv.Outline.Strikeout.Underscore"},
        {8, "System VIO", 0, "8.System VIO"},
        {12, "Tms Rmn", 0x10, "12.Tms Rmn.Strikeout"},
    };
    for (const Case &c : cases) {
        FontSetting font{};
        font.pointSize = c.size;
        std::strcpy(font.face, c.face);
        // The names come out in a fixed order that is not the order of the bits: 0x02 gives
        // Underscore, which stands last after Outline (0x08) and Strikeout (0x10).
        font.attributes = c.attributes;
        char text[64];
        BuildFontPresParam(&font, text, sizeof text);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(FontPresParam, AFaceFillingItsFieldIsNeverReadPast) {
    FontSetting font{};
    font.pointSize = 9;
    std::memset(font.face, 'F', sizeof font.face); // no terminating zero
    font.style[0] = 'X';
    char text[160];
    ULONG len = BuildFontPresParam(&font, text, sizeof text);
    // Two characters for "9." plus the whole face field, and nothing from beyond it.
    EXPECT_EQ(len, 2 + sizeof font.face);
    char small[8];
    // Eight bytes hold seven characters and the zero; the result is the length written, not the
    // length needed.
    EXPECT_EQ(BuildFontPresParam(&font, small, sizeof small), 7u);
    EXPECT_STREQ(small, "9.FFFFF");
}

TEST(FontAttrs, HelvAtEightPointsAsksForTheOutlineFace) {
    FATTRS attrs;
    BuildFontAttrs("Helv", 8, &attrs);
    EXPECT_EQ(attrs.usRecordLength, 56);
    EXPECT_STREQ(attrs.szFacename, "Helv");
    EXPECT_EQ(attrs.fsFontUse, FATTR_FONTUSE_OUTLINE);
    EXPECT_EQ(attrs.usCodePage, 850);
    BuildFontAttrs("A face name far longer than the thirty-two bytes of the field", 8, &attrs);
    EXPECT_EQ(std::strlen(attrs.szFacename), (size_t)FACESIZE - 1);
}

} // namespace

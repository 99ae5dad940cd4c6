// Font presentation parameters built from the font settings; the editor's colours and font set
// from the settings.
#include <gtest/gtest.h>
#include <pm/gpi.h>
#include <pm/mle.h>
#include <pm/win.h>

#include <cstring>

#include "profile/fonthelp.h"
#include "support/winfixture.h"

namespace {

// The last mask shows that the words don't follow the bits. In the other rows 0x02 alone gives
// Underscore and 0x10 alone gives Strikeout, so 0x08 is Outline; together they come out as
// Outline, Strikeout, Underscore. A mask of 0 adds no trailing dot.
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
    // Makes the style non-empty, so a copy that ran on from the unterminated face into it would
    // return more than 2 + sizeof font.face. The 2 stands for "9.".
    font.style[0] = 'X';
    char text[160];
    ULONG len = BuildFontPresParam(&font, text, sizeof text);
    EXPECT_EQ(len, 2 + sizeof font.face);
    char small[8];
    // The return value is the length of what was written, without the zero: 8 bytes hold "9.",
    // five letters and the terminator, so 7.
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
    // The same structure is filled a second time with a name that must be cut to FACESIZE - 1
    // characters, leaving room for the zero.
    BuildFontAttrs("A face name far longer than the thirty-two bytes of the field", 8, &attrs);
    EXPECT_EQ(std::strlen(attrs.szFacename), (size_t)FACESIZE - 1);
}

class EditorSettings : public WinTest {};

TEST_F(EditorSettings, EditorColoursAndFontComeFromTheSettings) {
    HWND frame = MakeStdFrame();
    HWND mle = WinCreateWindow(frame, WC_MLE, "", WS_VISIBLE, 0, 0, 200, 100, frame, HWND_TOP, 10, nullptr, nullptr);
    ASSERT_NE(mle, NULLHANDLE);
    SetEditorColors(mle, 0xFF0000, 0xFFFFFF);
    HPS hps = WinGetPS(mle);
    // The colours are set as RGB values but the control answers with colour indexes, so both
    // expected values are translated through the control's own presentation space first.
    LONG red = GpiQueryColorIndex(hps, 0, 0xFF0000);
    LONG white = GpiQueryColorIndex(hps, 0, 0xFFFFFF);
    WinReleasePS(hps);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTCOLOR, 0, 0)), red);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYBACKCOLOR, 0, 0)), white);

    FontSetting font{};
    std::strcpy(font.face, "Courier");
    font.pointSize = 10;
    // SetEditorFont receives a single setting, so its fattrs are built beforehand from the same
    // face and size as the fields above.
    BuildFontAttrs("Courier", 10, &font.fattrs);
    SetEditorFont(mle, &font);
    FATTRS got{};
    WinSendMsg(mle, MLM_QUERYFONT, MPFROMP(&got), 0);
    EXPECT_STREQ(got.szFacename, "Courier");
    WinDestroyWindow(frame);
}

} // namespace

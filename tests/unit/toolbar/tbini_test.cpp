// The stored style record: its 128 bytes laid out exactly, read back, and bounded fonts.
#include <gtest/gtest.h>

#include <cstring>

#include "toolbar/tbini.h"

namespace {

// The numbers are stored as four bytes each, lowest byte first, so the style 0xA2000018 becomes 18
// 00 00 A2. The font fills bytes 20 to 51, padded with zeros, which puts templateSize at 52, the
// bubble delay at 56 (1000 is E8 03) and the read time at 60.
TEST(ToolbarIniData, PacksEveryFieldAtItsOffset) {
    tbar::ToolbarIniData d;
    d.style = 0xA2000018;
    d.cellWidth = 0x11223344;
    d.cellHeight = 5;
    d.backgroundColor = 0xCCCCCC;
    d.itemBackgroundColor = 0x00AABBCC;
    d.font = "8.Helv";
    d.templateSize = 0x1234;
    d.bubbleDelay = 1000;
    d.bubbleReadTime = 3500;
    auto b = tbar::PackToolbarIniData(d);
    const BYTE expect[64] = {0x18, 0x00, 0x00, 0xA2, 0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 0xCC, 0xCC, 0xCC, 0,
                             0xCC, 0xBB, 0xAA, 0, '8', '.', 'H', 'e', 'l', 'v', 0, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0x34, 0x12, 0, 0, 0xE8, 0x03, 0, 0, 0xAC, 0x0D, 0, 0};
    EXPECT_EQ(std::memcmp(b.data(), expect, 64), 0);
    for (size_t i = 64; i < 128; ++i) EXPECT_EQ(b[i], 0) << i;

    tbar::ToolbarIniData back;
    ASSERT_TRUE(tbar::UnpackToolbarIniData(b.data(), b.size(), back));
    EXPECT_EQ(back.style, d.style);
    EXPECT_EQ(back.cellWidth, d.cellWidth);
    EXPECT_EQ(back.font, "8.Helv");
    EXPECT_EQ(back.templateSize, 0x1234u);
    EXPECT_EQ(back.bubbleReadTime, 3500u);
    // Packing again also covers the fields not compared one by one, such as the colours and the
    // bubble delay.
    EXPECT_EQ(tbar::PackToolbarIniData(back), b);
}

// The font field has 32 bytes including the terminator, so 31 characters are the longest name that
// survives.
TEST(ToolbarIniData, FontsAreBoundedBothWays) {
    tbar::ToolbarIniData d;
    d.font = std::string(31, 'f');
    auto b = tbar::PackToolbarIniData(d);
    tbar::ToolbarIniData back;
    ASSERT_TRUE(tbar::UnpackToolbarIniData(b.data(), b.size(), back));
    EXPECT_EQ(back.font, d.font);

    d.font = std::string(32, 'f');  // would lose its terminator: stored as none
    b = tbar::PackToolbarIniData(d);
    ASSERT_TRUE(tbar::UnpackToolbarIniData(b.data(), b.size(), back));
    EXPECT_EQ(back.font, "");
    // Byte 52 is the first one after the font field and belongs to templateSize, so an overrun
    // would show here.
    EXPECT_EQ(b[52], 0);

    std::memset(&b[20], 'x', 32);  // a damaged record with no terminator in the field
    // The record as a whole is still accepted; only the font is given up.
    ASSERT_TRUE(tbar::UnpackToolbarIniData(b.data(), b.size(), back));
    EXPECT_EQ(back.font, "");
}

TEST(ToolbarIniData, OnlyWholeRecordsAreRead) {
    // One byte longer than a record, so the call with 129 stays within real memory.
    BYTE b[129] = {};
    tbar::ToolbarIniData out;
    EXPECT_FALSE(tbar::UnpackToolbarIniData(b, 127, out));
    EXPECT_FALSE(tbar::UnpackToolbarIniData(b, 129, out));
    EXPECT_FALSE(tbar::UnpackToolbarIniData(nullptr, 128, out));
    EXPECT_TRUE(tbar::UnpackToolbarIniData(b, 128, out));
}

}  // namespace

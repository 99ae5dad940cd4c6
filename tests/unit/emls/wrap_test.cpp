// Lines of text beyond ASCII in UTF-8 (Cyrillic words, Chinese without blanks) break where their
// drawn width reaches the window's edge, and a click finds the character drawn under it: the
// layout and the hit test measure a character as drawing advances over it.
#include "emlstest.h"

#include <string>

#include "support/processcp.h"

using namespace emlstest;

namespace {

const char kParagraph[] =
    "Привет всем участникам этой группы, сегодня мы обсуждаем длинные строки текста. "
    "中文段落没有空格所以每一行都要按照宽度来断开这一段文字很长很长很长很长很长很长很长很长很长很长很长"
    "很长很长很长很长很长很长很长很长很长 Конец.\n";

class Utf8Wrap : public EmlsTest {
  protected:
    void SetUp() override {
        EmlsTest::SetUp();
        RECTL client;
        WinQueryWindowRect(client_, &client);
        CreateViewer(client.xRight, client.yTop);
        Load(kParagraph);
        EmlsTextArea(viewer_, &area_);
    }
    // A line's shown bytes: its runs without escapes and line ends; where it begins.
    std::string LineText(LONG line, LONG *start = nullptr) {
        EmlsInfo *info = Info();
        std::string out;
        if (start) *start = (LONG)info->runs[EmlsLineFirstRun(info, line)].offset;
        for (LONG r = EmlsLineFirstRun(info, line); r < EmlsLineEndRun(info, line); ++r)
            for (LONG i = (LONG)info->runs[r].offset; i < (LONG)info->runs[r].offset + info->runs[r].length; ++i) {
                const char c = info->text[i];
                if (c == 0) i += EMLS_ESCAPE_SIZE - 1;
                else if (c != '\n' && c != '\r') out += c;
            }
        return out;
    }
    // The width drawing gives the text in the viewer's font.
    LONG Drawn(const std::string &text) {
        HPS hps = WinGetPS(viewer_);
        POINTL box[TXTBOX_COUNT] = {};
        GpiQueryTextBox(hps, (LONG)text.size(), text.data(), TXTBOX_COUNT, box);
        WinReleasePS(hps);
        return box[TXTBOX_CONCAT].x;
    }

    ScopedProcessCodePage utf8_{CP_UTF8};
    RECTL area_{};
};

TEST_F(Utf8Wrap, EveryLineEndsWithinTheWindowAndTheLongOnesNearItsEdge) {
    const LONG width = area_.xRight - area_.xLeft;
    LONG longLines = 0;
    ASSERT_GT(Info()->lineCount, 2);
    for (LONG line = 0; line < Info()->lineCount; ++line) {
        const LONG drawn = Drawn(LineText(line));
        EXPECT_LE(drawn, width) << "line " << line << ": " << LineText(line);
        if (drawn > width * 3 / 4) ++longLines;
    }
    EXPECT_GE(longLines, 2) << "the paragraph was broken into short lines";
}

TEST_F(Utf8Wrap, AClickFindsTheCharacterDrawnUnderIt) {
    // The line that holds the Chinese text: a click on the middle of its n-th character.
    LONG line = 0, start = 0;
    while (line < Info()->lineCount && LineText(line).find("没有") == std::string::npos) ++line;
    ASSERT_LT(line, Info()->lineCount);
    const std::string text = LineText(line, &start);
    const LONG y = area_.yTop - (line - Info()->topLine) * Info()->lineHeight - Info()->lineHeight / 2;
    for (size_t at = text.find("没有"); at < text.size(); at += 3 * 7) {
        const std::string before = text.substr(0, at), with = text.substr(0, at + 3);
        const LONG x = area_.xLeft + (Drawn(before) + Drawn(with)) / 2;
        EXPECT_EQ(EmlsHitTest(viewer_, Info(), POINTL{x, y}, nullptr), start + (LONG)at) << "byte " << at;
    }
}

TEST_F(Utf8Wrap, PictureOfAWrappedCyrillicAndChineseParagraph) {
    Pump();
    EXPECT_TRUE(MatchesReference(frame_, "wrapped_cyrillic_chinese", 0.0025));
}

}  // namespace

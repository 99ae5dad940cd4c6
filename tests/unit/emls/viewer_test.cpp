// The viewer driven by its messages: import and format, scrolling to an offset, skipping the
// headers, paging, ROT13, the selection queries, clearing, and the limits of the text buffer,
// the line and run tables and the run length.
#include "emlstest.h"

#include <cstring>

using namespace emlstest;

namespace {

// Sends messages to a viewer window and then reads the result from its EmlsInfo, where the text
// buffer, the runs and the line table build on each other. The buffer holds the text with its
// 5-byte escapes, a run names a stretch of it by offset and length, and the line table gives the
// first run of a line. The helpers here turn both forms into plain strings, so the bytes laid out
// can be compared with the bytes stored. An import changes only the buffer; the runs follow once
// EMLSM_FORMAT has been sent.
class Viewer : public EmlsTest {
  protected:
    std::string Lines(int n, const char *word = "line") {
        std::string s;
        for (int i = 0; i < n; ++i) s += std::string(word) + " " + std::to_string(i) + "\n";
        return s;
    }
    // The text the runs cover, in order, without escapes: the layout never loses a byte.
    std::string RunText() {
        EmlsInfo *info = Info();
        std::string out;
        for (LONG r = 0; r < info->runCount; ++r)
            for (LONG i = 0; i < info->runs[r].length; ++i) out += info->text[info->runs[r].offset + i];
        return out;
    }
    // An escape is a zero byte and four more: the loop adds four and its own step the fifth. This
    // relies on zero bytes of imported text having become blanks, so that a zero can only open an
    // escape.
    std::string WithoutEscapes(const std::string &s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == 0) {
                i += 4;
                continue;
            }
            out += s[i];
        }
        return out;
    }
    LONG ScrollLast() {
        // The answer packs the first position in the low word and the last in the high word.
        ULONG range = (ULONG)LONGFROMMR(WinSendMsg(Info()->scrollBar, SBM_QUERYRANGE, 0, 0));
        return (SHORT)(range >> 16);
    }
};

TEST_F(Viewer, ImportWithoutFormatKeepsTheOldLayoutUntilFormatted) {
    Load("old text\n");
    std::string shown = RunText();
    // Importing at the current length appends, so the bytes the old runs point to stay where they
    // are.
    ULONG offset = Info()->textLength;
    const char more[] = "new words\n";
    WinSendMsg(viewer_, MLM_SETIMPORTEXPORT, MPFROMP(more), MPFROMLONG(sizeof more - 1));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_IMPORT, MPFROMP(&offset), MPFROMLONG(sizeof more - 1))),
              (LONG)sizeof more - 1);
    EXPECT_EQ(RunText(), shown);
    WinSendMsg(viewer_, EMLSM_FORMAT, 0, 0);
    EXPECT_NE(RunText().find("new words"), std::string::npos);
    EXPECT_NE(RunText().find("old text"), std::string::npos);
}

TEST_F(Viewer, EveryByteOfTheTextIsInARunAndLongWordsAreBroken) {
    std::string word(300, 'w');
    Load("short line\n" + word + " tail\n> quote http://x.y/z mail a@b.c\n");
    EXPECT_EQ(RunText(), WithoutEscapes(Text()));
    EXPECT_GT(Info()->lineCount, 4);  // the long word took more than one line
    RECTL text;
    EmlsTextArea(viewer_, &text);
    // A run may be up to 3 wider than the text area before this fails.
    for (LONG r = 0; r < Info()->runCount; ++r) EXPECT_LE(Info()->runs[r].width, text.xRight - text.xLeft + 3);
}

// A word wider than the line, broken, whose rest ends at a colour change: the rest stays on its
// line (no empty line before the colour), so every line holds text, each line's first offset
// leads back to that line, and paging up from the end reaches the first line.
TEST_F(Viewer, AColourChangeAfterABrokenWordMakesNoEmptyLine) {
    RECTL area;
    EmlsTextArea(viewer_, &area);
    const LONG perLine = (area.xRight - area.xLeft) / Info()->charWidths[(unsigned char)'x'];
    // The link's colour change comes straight after the x's. With 80 to a line, n goes from 80 to
    // 163, so the rest of the broken word takes each length from nothing to a full line and
    // slightly more.
    for (LONG n = perLine; n < 2 * perLine + 4; ++n) {
        Load(std::string((size_t)n, 'x') + "http://a.b/ tail\n" + Lines(60));
        EmlsInfo *info = Info();
        for (LONG line = 0; line + 1 < info->lineCount; ++line) {
            LONG bytes = 0;
            for (LONG r = EmlsLineFirstRun(info, line); r < EmlsLineEndRun(info, line); ++r) bytes += info->runs[r].length;
            ASSERT_GT(bytes, 0) << "line " << line << " is empty with a word of " << n;
            // Offset and line must lead back to each other; if two lines began at the same offset,
            // one of them would fail here.
            EXPECT_EQ(EmlsLineOfOffset(info, (LONG)info->runs[EmlsLineFirstRun(info, line)].offset), line);
        }
        int pages = 0;
        while (LONGFROMMR(WinSendMsg(viewer_, EMLSM_PAGEDOWN, 0, 0)) == 0 && pages < 100) ++pages;
        ASSERT_GT(info->topLine, 0);
        for (LONG back = 0; info->topLine > 0 && back < 100; ++back) {
            LONG before = info->topLine;
            WinSendMsg(viewer_, EMLSM_PAGEUP, 0, 0);
            // An assertion that ends the test, since a page up that does not move would repeat the
            // same failure on each pass.
            ASSERT_LT(info->topLine, before) << "paging up stuck at line " << before << " with a word of " << n;
        }
        EXPECT_EQ(info->topLine, 0);
    }
}

TEST_F(Viewer, PagingAnswersOneAtEitherEnd) {
    // Both lines fit in the window, so neither direction has anywhere to go.
    Load("a\nb\n");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, EMLSM_PAGEDOWN, 0, 0)), 1);
    EXPECT_EQ(Info()->topLine, 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, EMLSM_PAGEUP, 0, 0)), 1);

    Load(Lines(100));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, EMLSM_PAGEDOWN, 0, 0)), 0);
    EXPECT_GT(Info()->topLine, 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, EMLSM_PAGEUP, 0, 0)), 0);
    EXPECT_EQ(Info()->topLine, 0);
}

TEST_F(Viewer, SkipHeadersScrollsToTheFirstBodyLine) {
    Load("Subject: x\n\n\nBody line\nmore\n");
    WinSendMsg(viewer_, EMLSM_SKIPHEADERS, 0, 0);
    EmlsInfo *info = Info();
    LONG run = EmlsLineFirstRun(info, info->topLine);
    EXPECT_EQ(std::string(info->text + info->runs[run].offset, 9), "Body line");

    // Without an empty line there is no end of the headers to find, and the view stays at the top.
    Load("no empty line here\nat all\n");
    WinSendMsg(viewer_, EMLSM_SKIPHEADERS, 0, 0);
    EXPECT_EQ(Info()->topLine, 0);
}

TEST_F(Viewer, ScrollingToTheLastLinePutsItOnTopAndExtendsTheScrollRange) {
    Load(Lines(40));
    EmlsInfo *info = Info();
    // The final space stands after the last line break and makes a line of its own: 40 lines of
    // text give 41, and the last index is 40.
    LONG lastLine = info->lineCount - 1;
    LONG offset = (LONG)info->runs[info->lineTable[lastLine]].offset;
    WinSendMsg(viewer_, EMLSM_SCROLLTOOFFSET, MPFROMLONG(offset), 0);
    EXPECT_EQ(info->topLine, lastLine);
    EXPECT_EQ(info->cursorOffset, offset);
    EXPECT_EQ(ScrollLast(), lastLine);
}

TEST_F(Viewer, Rot13TwiceRestoresAndEqualEndsRotateEverything) {
    Load("Hello, World! http://abc.de/\n");
    std::string before = Text();
    WinSendMsg(viewer_, EMLSM_ROT13, 0, 0);
    EXPECT_EQ(WithoutEscapes(Text()).substr(0, 13), "Uryyb, Jbeyq!");
    WinSendMsg(viewer_, EMLSM_ROT13, 0, 0);
    // Compared with the escapes included, so the rotation has to leave those bytes as they were
    // too.
    EXPECT_EQ(Text(), before);

    EmlsSetSelection(viewer_, 2, 2);
    WinSendMsg(viewer_, EMLSM_ROT13, 0, 0);
    EXPECT_EQ(WithoutEscapes(Text()).substr(0, 5), "Uryyb");
    // Both ends belong to the selection: offsets 0 and 1 turn "Ur" back into "He", while "yyb"
    // stays rotated.
    EmlsSetSelection(viewer_, 0, 1);
    WinSendMsg(viewer_, EMLSM_ROT13, 0, 0);
    EXPECT_EQ(WithoutEscapes(Text()).substr(0, 5), "Heyyb");
}

TEST_F(Viewer, SelectionQueriesAnswerTheEndsAndCopyWithoutEscapes) {
    Load("mail a@b.c now\n");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_QUERYSEL, MPFROMSHORT(MLFQS_ANCHORSEL), 0)), -1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0)), -1);
    // Anchor behind cursor, as in a selection made backwards; the queries answer the ends as they
    // were set, not sorted.
    EmlsSetSelection(viewer_, (LONG)Info()->textLength - 1, 0);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_QUERYSEL, MPFROMSHORT(MLFQS_ANCHORSEL), 0)),
              (LONG)Info()->textLength - 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0)), 0);
    char small[8];
    WinSendMsg(viewer_, EMLSM_QUERYSELTEXT, MPFROMP(small), MPFROMLONG(sizeof small));
    // Eight bytes hold seven characters and the closing zero, and the escape before the address
    // uses up none of them.
    EXPECT_STREQ(small, "mail a@");
    // This message carries no buffer size, so the buffer must have the full EMLS_SELTEXT_SIZE. The
    // count answered leaves out both the escapes and the closing zero.
    std::vector<char> big(EMLS_SELTEXT_SIZE);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_QUERYSELTEXT, MPFROMP(big.data()), 0)), 16);
    EXPECT_STREQ(big.data(), "mail a@b.c now\n ");
}

TEST_F(Viewer, ClearLeavesOneEmptyLine) {
    Load(Lines(30));
    EmlsSetSelection(viewer_, 1, 5);
    WinSendMsg(viewer_, EMLSM_CLEAR, 0, 0);
    EXPECT_EQ(Info()->textLength, 0u);
    EXPECT_EQ(Info()->lineCount, 1);
    EXPECT_EQ(Info()->topLine, 0);
    EXPECT_EQ(Info()->selAnchor, -1);
}

TEST_F(Viewer, LongTextsShowTheirFirst15000LinesAndTheScrollBarEndsThere) {
    Load(Lines(20000, "x"));
    EXPECT_EQ(Info()->lineCount, EMLS_MAX_LINES);
    // The last scroll position still fills the window: with 40 lines visible it is 40 less than
    // the line limit.
    EXPECT_EQ(ScrollLast(), EMLS_MAX_LINES - FitLines());
}

TEST_F(Viewer, ImportsPastTheFirstBufferSizeKeepTheWholeTextAndNulBytesBecomeBlanks) {
    std::string text(EMLS_TEXT_SIZE + 500000, 'a');
    for (size_t i = 70; i < text.size(); i += 71) text[i] = '\n';
    text[5] = '\0';
    WinSendMsg(viewer_, EMLSM_CLEAR, 0, 0);
    // Set once and passed by address to each import, which moves it on, so the next piece lands
    // right behind the last.
    ULONG offset = 0;
    for (size_t at = 0; at < text.size(); at += 32767) {
        size_t n = std::min<size_t>(32767, text.size() - at);
        WinSendMsg(viewer_, MLM_SETIMPORTEXPORT, MPFROMP(text.data() + at), 0);
        EXPECT_EQ(LONGFROMMR(WinSendMsg(viewer_, MLM_IMPORT, MPFROMP(&offset), MPFROMLONG((LONG)n))), (LONG)n);
    }
    EXPECT_EQ(Info()->textLength, text.size());
    EXPECT_EQ(Info()->text[5], ' ');
    EXPECT_EQ(std::memcmp(Info()->text + text.size() - 30, text.data() + text.size() - 30, 30), 0);
    WinSendMsg(viewer_, EMLSM_FORMAT, 0, 0);
    // Nothing in this text is marked up, so formatting adds no escapes.
    EXPECT_EQ(Info()->textLength, text.size() + 1);  // the final space
}

TEST_F(Viewer, RunsNeverHoldMoreThan4095Bytes) {
    Load("x\n");
    // A font whose characters take no room: one line holds everything.
    EmlsInfo *info = Info();
    std::string line(10000, 'z');
    Load(line + "\n");
    // Done after loading, which lays the text out itself; only the direct layout call below is
    // meant to see the zero widths.
    std::memset(info->charWidths, 0, sizeof info->charWidths);
    LayoutEmlsLines(viewer_);
    EXPECT_EQ(info->lineCount, 2);
    // With 4095 bytes at most, the 10000 characters need at least three runs, such as 4095, 4095
    // and 1810.
    for (LONG r = 0; r < info->runCount; ++r) EXPECT_LE(info->runs[r].length, EMLS_MAX_RUN_BYTES);
    EXPECT_EQ(RunText(), line + "\n ");
}

TEST_F(Viewer, PagingThroughAMegabyteArticleReachesItsEnd) {
    std::string text;
    while (text.size() < 1000000) text += "A line of an article that goes on for a while, " + std::to_string(text.size()) + "\n";
    Load(text);
    int pages = 0;
    while (LONGFROMMR(WinSendMsg(viewer_, EMLSM_PAGEDOWN, 0, 0)) == 0 && pages < 100000) ++pages;
    EXPECT_GT(pages, 100);
    EXPECT_GE(Info()->topLine, Info()->lineCount - FitLines() - 1);
    // The way up may take up to ten pages more than the way down; the count also ends the loop if
    // the top is never reported.
    while (LONGFROMMR(WinSendMsg(viewer_, EMLSM_PAGEUP, 0, 0)) == 0 && pages-- > -10) {
    }
    EXPECT_EQ(Info()->topLine, 0);
}

}  // namespace

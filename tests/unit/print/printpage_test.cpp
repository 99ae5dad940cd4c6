/* Page layout: the page rectangle inside the printable area, where a line is broken, and that a
 * width fitting no character still makes progress. */
#include "printfixture.h"

#include <pm/spl.h>

#include <string>

namespace {

class PageTest : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        hdc_ = OpenPrinterDC(hab_, "Quillet/2 Post", 0);
        ASSERT_NE(hdc_, 0u);
        hps_ = CreatePrinterPS(hab_, hdc_, &page_);
        ASSERT_NE(hps_, 0u);
        ASSERT_EQ(PrinterStartDoc(hdc_, "layout"), DEV_OK);
        SetupPrintFont(hps_, &page_, &fm_, &pos_);
    }
    void TearDown() override
    {
        PrinterEndDoc(hdc_);
        GpiDestroyPS(hps_);
        DevCloseDC(hdc_);
        PrintTest::TearDown();
    }
    /* A rectangle from the current position that holds exactly one line of text and is as wide
     * as `fits` (plus one unit, so that its last character ends inside). */
    RECTL OneLine(const std::string &text, const std::string &fits)
    {
        POINTL box[TXTBOX_COUNT];
        GpiQueryTextBox(hps_, LONG(text.size()), text.c_str(), TXTBOX_COUNT, box);
        RECTL r = page_;
        r.xRight = pos_.x + (fits.empty() ? 0 : QueryTextWidth(hps_, fits.c_str()) + 1);
        r.yBottom = pos_.y - box[TXTBOX_TOPLEFT].y + box[TXTBOX_BOTTOMLEFT].y;
        return r;
    }
    HDC hdc_ = 0;
    HPS hps_ = 0;
    RECTL page_{};
    FONTMETRICS fm_{};
    POINTL pos_{};
};

TEST_F(PageTest, PageRectangleKeepsTenMillimetresInsideThePrintableArea)
{
    /* The PDF queue's A4 form has no unprintable border: 210 x 297 mm. */
    EXPECT_EQ(page_.xLeft, 100);
    EXPECT_EQ(page_.yBottom, 100);
    EXPECT_EQ(page_.xRight, 2000);
    EXPECT_EQ(page_.yTop, 2870);
    EXPECT_EQ(pos_.x, 100);
    EXPECT_EQ(pos_.y, 2870 - fm_.lMaxBaselineExt);
    /* 10 points of print font: a character box of 36 units (3.6 mm). */
    EXPECT_GT(fm_.lMaxBaselineExt, 36);
    EXPECT_LT(fm_.lMaxBaselineExt, 60);
}

TEST_F(PageTest, LinesBreakAfterTheLastBlankThatFitsOrInsideAWordThatFitsNoLine)
{
    const std::string longWord(700, 'x');
    struct Case {
        const char *what;
        std::string text, fits;
        LONG printed;
    } cases[] = {
        {"break after the blank before the word that does not fit", "aaaa bbbb cccc", "aaaa bbbb c", 10},
        {"blanks at the break stay on the first line", "aaaa bbbb   cccc", "aaaa bbbb", 12},
        {"a word longer than the line is cut at the margin", longWord, std::string(100, 'x'), 100},
        {"a width that fits no character still prints one", "word", "", 1},
        {"a blank in first place is no place to break", " abcdefgh", " abc", 4},
        {"a line that fits is printed whole", "short line", "short line", 10},
    };
    for (const Case &c : cases) {
        POINTL start = pos_;
        RECTL r = OneLine(c.text, c.fits);
        EXPECT_EQ(PrintWrapped(hps_, &pos_, LONG(c.text.size()), c.text.c_str(), &r, 0), c.printed) << c.what;
        pos_ = start;
    }
}

TEST_F(PageTest, AWidthThatFitsNoCharacterStillEndsTheLine)
{
    Watchdog dog(20, "printing into a rectangle narrower than a character");
    RECTL narrow = page_;
    narrow.xRight = narrow.xLeft;
    PrintPageState st{1, 1, 1, 0};
    LONG before = pos_.y;
    PrintLine(hps_, hdc_, "abc", 3, &narrow, &pos_, &st, &fm_, nullptr);
    /* One character a line: three lines down, still on the first page. */
    EXPECT_EQ(st.page, 1);
    EXPECT_GE(before - pos_.y, 3 * (fm_.lMaxAscender + fm_.lMaxDescender) - 3);
    EXPECT_LT(before - pos_.y, 4 * (fm_.lMaxAscender + fm_.lMaxDescender));
}

TEST_F(PageTest, APageRangeLaysOutTheFirstPagesAndStopsAfterTheLast)
{
    PrintOptions range{1, 2, 3, 0};
    PrintPageState st{1, 2, 0, 0};  /* as a job starts with pages 2 to 3 */
    PrintNextPage(hdc_, &page_, &pos_, &range, &st, &fm_);
    EXPECT_EQ(st.page, 2);
    EXPECT_EQ(st.drawing, 1);
    EXPECT_EQ(st.shown, 2);
    EXPECT_EQ(st.stop, 0);
    PrintNextPage(hdc_, &page_, &pos_, &range, &st, &fm_);
    EXPECT_EQ(st.shown, 3);
    EXPECT_EQ(st.stop, 0);
    PrintNextPage(hdc_, &page_, &pos_, &range, &st, &fm_);
    EXPECT_EQ(st.stop, 1);
    EXPECT_EQ(st.shown, 3);
}

}  // namespace

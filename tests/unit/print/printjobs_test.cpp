/* The two print jobs end to end on our "Save as PDF" queue, read back with poppler: a post's
 * header block and body, a page range, an article's selected header lines and its decoded body
 * across the read chunks, and a picture of an article's first page. */
#include "printfixture.h"

#include "print/printhooks.h"

#include "support/pictures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string NumberedLines(int count, const char *format = "Line %03d of the text")
{
    std::string out;
    char buf[128];
    for (int i = 1; i <= count; i++) {
        snprintf(buf, sizeof buf, format, i);
        out += buf;
        out += '\n';
    }
    return out;
}

// Compares whole extracted lines, so a longer line that merely contains the text does not count.
bool Has(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class JobsTest : public PrintTest {
protected:
    void TearDown() override
    {
        // The windows go first, because the base TearDown destroys the message queue and ends the
        // window session they were created under.
        for (HWND c : posts_) ClosePrintPost(c);
        PrintTest::TearDown();
    }
    // Keeps the handle in posts_ so that TearDown closes the window even when an ASSERT leaves the
    // test early.
    HWND Post(const std::string &subject, const std::vector<std::string> &to, const std::vector<std::string> &groups,
              const std::string &body)
    {
        HWND c = OpenPrintPost(subject, to, groups, body);
        posts_.push_back(c);
        return c;
    }
    /* Prints as the print thread does, with options the job owns; the window is marked as
     * printing, as its Print command does. */
    void PrintPostJob(HWND client, PrintOptions o)
    {
        SetPostNotPrinting(client, 0);
        auto *opts = static_cast<PrintOptions *>(malloc(sizeof o));
        *opts = o;
        // A post job carries the window handle as its value and the options in its first pointer.
        // It runs on the test thread, so the saved file can be read as soon as RunPrintJob
        // returns.
        PrintJob job{PRINTJOB_POST, ULONG(client), opts, nullptr};
        RunPrintJob(hab_, &job);
    }
    void PrintArticleJob(const std::string &key, ULONG number, PrintOptions o)
    {
        auto *opts = static_cast<PrintOptions *>(malloc(sizeof o));
        *opts = o;
        // An article job uses both pointers, the group key first and the options second. The key
        // is a heap copy, since the caller's string stays with the test; neither block is freed
        // here.
        PrintJob job{PRINTJOB_ARTICLE, number, strdup(key.c_str()), opts};
        RunPrintJob(hab_, &job);
    }
    std::vector<HWND> posts_;
};

TEST_F(JobsTest, PostHeaderBlockListsEachRecipientOnItsOwnLineThenTheBody)
{
    HWND c = Post("Three recipients", {"one@example.com", "two@example.com", "three@example.com"},
                  {"alt.test"}, "Body line one\n\tTabbed\n");
    // A first field of 0 prints the whole post, while 1 limits it to the pages named by the next
    // two fields, as {1, 2, 3, 0} does in the page range test. For a post the last field switches
    // the header block on or off.
    PrintPostJob(c, {0, 1, 99, 1});
    std::string pdf = SavedPdf("Three recipients");
    ASSERT_FALSE(pdf.empty());
    auto lines = PdfLines(pdf);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "EMail-To: one@example.com");
    EXPECT_EQ(lines[1], "two@example.com");
    EXPECT_EQ(lines[2], "three@example.com");
    EXPECT_EQ(lines[3], "Newsgroups: alt.test");
    EXPECT_EQ(lines[4], "Date: Thu, 17 Dec 2026 08:00:00 GMT");
    EXPECT_EQ(lines[5], "Subject: Three recipients");
    EXPECT_EQ(lines[6], "Body line one");
    EXPECT_EQ(lines[7], "Tabbed");
    /* The window may be closed again once its job has been printed. */
    EXPECT_EQ(PostNotPrinting(c), 1u);
    PdfInfo info = ReadPdfInfo(pdf);
    EXPECT_EQ(info.pages, 1);
    // A4 in points: 210 mm / 25.4 * 72 is 595.3 and 297 mm gives 841.9, hence the tolerance of
    // one.
    EXPECT_NEAR(info.width, 595, 1);
    EXPECT_NEAR(info.height, 842, 1);
}

/* A document the printer does not take (here the PDF queue's folder is gone) is not passed over
 * in silence: the user is told which document was not printed, and where. */
TEST_F(JobsTest, ADocumentThePrinterRefusesIsReportedToTheUser)
{
    // The literals are split before the "e" because a hex escape takes every hex digit that
    // follows; unsplit, the "e" would become part of the escape.
    HWND c = Post("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", {}, {"alt.test"}, "Body\n");
    // SetUp created the folder, so it is removed only now, just before the job needs it.
    std::filesystem::remove_all(pdfDir_);
    PrintPostJob(c, {0, 1, 99, 1});
    EXPECT_FALSE(std::filesystem::exists(pdfDir_));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    const std::string box = RecordedBoxes()[0];
    EXPECT_NE(box.find("\"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\" was not printed"), std::string::npos) << box;
    EXPECT_NE(box.find("Save as PDF"), std::string::npos) << box;
    // A failed job has to release the window as well, or it would stay marked as printing.
    EXPECT_EQ(PostNotPrinting(c), 1u);
}

TEST_F(JobsTest, PostWithoutRecipientsOrHeaderPrintsNoHeaderLines)
{
    HWND c = Post("No recipients", {}, {"alt.test"}, "Only the body\n");
    PrintPostJob(c, {0, 1, 99, 1});
    auto lines = PdfLines(SavedPdf("No recipients"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Newsgroups: alt.test");
    // Without recipients the label itself must be missing, not just the address after it.
    for (const auto &l : lines) EXPECT_EQ(l.find("EMail-To:"), std::string::npos);

    HWND d = Post("Without header", {"one@example.com"}, {"alt.test"}, "Only the body\n");
    // With the header field 0, the recipient and the newsgroup given to the window must both stay
    // off the page.
    PrintPostJob(d, {0, 1, 99, 0});
    auto bare = PdfLines(SavedPdf("Without header"));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0], "Only the body");
}

TEST_F(JobsTest, PagesTwoToThreeArePrintedAsThePagesOfTheWholePost)
{
    std::string body = NumberedLines(300);
    HWND whole = Post("Whole post", {}, {}, body);
    PrintPostJob(whole, {0, 1, 99, 0});
    HWND part = Post("Pages two to three", {}, {}, body);
    PrintPostJob(part, {1, 2, 3, 0});
    std::string all = SavedPdf("Whole post"), range = SavedPdf("Pages two to three");
    // Four pages are the least that prove the range: page 1 is skipped, page 3 is full, and
    // something remains after it that must not be printed.
    ASSERT_GE(ReadPdfInfo(all).pages, 4);
    ASSERT_EQ(ReadPdfInfo(range).pages, 2);
    // Pages of the saved range count from 1 again, so its page 1 is compared with page 2 of the
    // whole post. Equal text shows that skipped pages are still laid out.
    EXPECT_EQ(PdfText(range, 1, 1), PdfText(all, 2, 2));
    EXPECT_EQ(PdfText(range, 2, 2), PdfText(all, 3, 3));
}

TEST_F(JobsTest, PostBodyLongerThanOneExportPrintsEveryLineAndTheLastWithoutLineFeed)
{
    std::string body = NumberedLines(1400, "Body line %04d runs across the export chunks of the editor");
    // Each line is 58 characters and a line feed, so 1400 lines make 82,600 bytes, above the
    // 73,726 demanded here.
    ASSERT_GT(body.size(), 2u * 36863u);
    // Text after the final line feed would be lost if lines were printed only on meeting one.
    body += "The last line has no line feed";
    HWND c = Post("Long post", {}, {}, body);
    PrintPostJob(c, {0, 1, 99, 0});
    auto lines = PdfLines(SavedPdf("Long post"));
    ASSERT_EQ(lines.size(), 1401u);
    char want[96];
    for (int i = 1; i <= 1400; i++) {
        snprintf(want, sizeof want, "Body line %04d runs across the export chunks of the editor", i);
        // ASSERT ends the loop at the first wrong line; one lost line would otherwise shift and
        // fail all those after it.
        ASSERT_EQ(lines[size_t(i - 1)], want);
    }
    EXPECT_EQ(lines.back(), "The last line has no line feed");
}

TEST_F(JobsTest, ArticleHeaderLinesFollowTheSelectionBits)
{
    std::string key = Key(1, "alt.print");
    GroupHeaderData *d = Lock(key);
    StoreArticle(d, 7, "Selected lines",
                 "From: Someone <someone@example.com>\n"
                 "Newsgroups: alt.print\n"
                 "Subject: Selected lines\n"
                 "Date: Thu, 17 Dec 2026 07:00:00 GMT\n"
                 "Message-ID: <1@example.com>\n"
                 "X-Other: something else\n"
                 "\n"
                 "The body.\n");
    UnlockHeaderData(d, __LINE__, __FILE__);

    struct Case {
        ULONG bits;
        std::vector<std::string> expected;
    } cases[] = {
        {APL_SUBJECT | APL_FROM, {"From: Someone <someone@example.com>", "Subject: Selected lines", "The body."}},
        {0, {"The body."}},
        {APL_OTHER | APL_MESSAGEID, {"Message-ID: <1@example.com>", "X-Other: something else", "The body."}},
    };
    for (const Case &c : cases) {
        // All cases save under the same subject, so the folder is emptied to keep an earlier
        // case's document from being read as this one's.
        std::filesystem::remove_all(pdfDir_);
        std::filesystem::create_directories(pdfDir_);
        PrintArticleJob(key, 7, {0, 1, 99, c.bits});
        EXPECT_EQ(PdfLines(SavedPdf("Selected lines")), c.expected) << "bits " << c.bits;
    }
}

TEST_F(JobsTest, ArticleBodyLongerThanOneReadPrintsEveryLine)
{
    std::string key = Key(1, "alt.long");
    GroupHeaderData *d = Lock(key);
    std::string body = NumberedLines(1500, "Line %04d straddles the reads of the body file");
    // 1500 lines of 47 bytes, line feed included, make 70,500 bytes against the 65,536 demanded.
    ASSERT_GT(body.size(), 2u * 32768u);
    StoreArticle(d, 3, "Long article", "Subject: Long article\n\n" + body);
    UnlockHeaderData(d, __LINE__, __FILE__);
    PrintArticleJob(key, 3, {0, 1, 99, APL_SUBJECT});
    auto lines = PdfLines(SavedPdf("Long article"));
    ASSERT_EQ(lines.size(), 1501u);
    char want[80];
    for (int i = 1; i <= 1500; i++) {
        snprintf(want, sizeof want, "Line %04d straddles the reads of the body file", i);
        // The selected Subject line takes index 0, so text line i is found at index i, unlike in
        // the post test without a header.
        ASSERT_EQ(lines[size_t(i)], want);
    }
}

TEST_F(JobsTest, ArticleOfThreePagesWholeAndPagesTwoToThree)
{
    std::string key = Key(1, "alt.three");
    GroupHeaderData *d = Lock(key);
    std::string article = "From: Printer Test <printer@example.com>\n"
                          "Subject: Three pages\n"
                          "Date: Thu, 17 Dec 2026 07:00:00 GMT\n"
                          "\n" +
                          NumberedLines(150, "Line %03d: the quick brown fox jumps over the lazy dog");
    StoreArticle(d, 11, "Three pages", article);
    UnlockHeaderData(d, __LINE__, __FILE__);

    PrintArticleJob(key, 11, {0, 1, 99, APL_SUBJECT | APL_FROM | APL_DATE});
    std::string pdf = SavedPdf("Three pages");
    ASSERT_FALSE(pdf.empty());
    PdfInfo info = ReadPdfInfo(pdf);
    EXPECT_EQ(info.pages, 3);
    EXPECT_NEAR(info.width, 595, 1);
    EXPECT_NEAR(info.height, 842, 1);
    EXPECT_EQ(info.title, "Three pages");
    auto first = PdfLines(pdf, 1, 1);
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(first[0], "From: Printer Test <printer@example.com>");
    EXPECT_EQ(first[1], "Subject: Three pages");
    EXPECT_EQ(first[2], "Date: Thu, 17 Dec 2026 07:00:00 GMT");
    EXPECT_EQ(first[3], "Line 001: the quick brown fox jumps over the lazy dog");
    EXPECT_TRUE(Has(PdfLines(pdf, 3, 3), "Line 150: the quick brown fox jumps over the lazy dog"));

    std::string png = PicturesDir() + "/article-page1.png";
    // The text checks cannot see fonts or positions; the picture of page 1 covers those.
    ASSERT_TRUE(PdfPagePicture(pdf, 1, 40, png));
    EXPECT_TRUE(MatchesReferencePicture(png, "article-page1"));

    // The second job saves under the same name. With the old file gone, SavedPdf can only find the
    // new one.
    std::filesystem::remove(pdf);
    PrintArticleJob(key, 11, {1, 2, 3, APL_SUBJECT | APL_FROM | APL_DATE});
    std::string range = SavedPdf("Three pages");
    ASSERT_FALSE(range.empty());
    EXPECT_EQ(ReadPdfInfo(range).pages, 2);
    auto second = PdfLines(range, 1, 1);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second[0].find("Line 0"), std::string::npos);
    EXPECT_FALSE(Has(PdfLines(range), "Subject: Three pages"));
    EXPECT_TRUE(Has(PdfLines(range, 2, 2), "Line 150: the quick brown fox jumps over the lazy dog"));
}

TEST_F(JobsTest, AnArticleNoLongerInTheGroupPrintsNothing)
{
    std::string key = Key(1, "alt.gone");
    GroupHeaderData *d = Lock(key);
    StoreArticle(d, 1, "Present", "Subject: Present\n\nText\n");
    UnlockHeaderData(d, __LINE__, __FILE__);
    // The group holds only article 1, so the lookup of 99 fails although the group itself exists.
    PrintArticleJob(key, 99, {0, 1, 99, 0xFF});
    EXPECT_TRUE(std::filesystem::is_empty(pdfDir_));
    /* The group is unlocked again. */
    GroupHeaderData *again = nullptr;
    ASSERT_EQ(LockHeaderData(&again, 1, key.c_str(), nullptr, __LINE__, __FILE__), 1u);
    UnlockHeaderData(again, __LINE__, __FILE__);
}

}  // namespace

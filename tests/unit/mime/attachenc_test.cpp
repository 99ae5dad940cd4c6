/* Encoders of attached files: exact uuencode and base64 lines, stopping at a part's line limit
 * and going on in the next, the exact part planner, and the subject template. */
#include "codectest.h"

#include <string.h>

#include "mime/attachenc.h"

using codectest::CodecTest;

class AttachEncTest : public CodecTest {};

static std::string UuAll(const std::string &data, LONG *lines)
{
    codectest::WriteFile("in.bin", data);
    FILE *in = fopen("in.bin", "rb");
    FILE *out = fopen("out.txt", "wb");
    AttachSource src = {in, data.size(), 0};
    *lines = 0;
    EXPECT_EQ(WriteUuData(&src, out, lines, 0), 1);
    fclose(in);
    fclose(out);
    return codectest::ReadFile("out.txt");
}

TEST_F(AttachEncTest, UuencodeLinesAreExact)
{
    LONG lines;
    EXPECT_EQ(UuAll("abc", &lines), "#86)C\r\n`\r\n");
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(UuAll("", &lines), "`\r\n");
    EXPECT_EQ(UuAll(std::string("\0", 1), &lines), "!````\r\n`\r\n"); /* zero values as grave accents */
    EXPECT_EQ(UuAll("ab", &lines), "\"86(`\r\n`\r\n");
    std::string full = UuAll(std::string(45, 'a'), &lines);
    EXPECT_EQ(full.substr(0, 1), "M");
    EXPECT_EQ(full.size(), 1 + 60 + 2 + 3u);
}

TEST_F(AttachEncTest, Base64LinesAreSixtyCharactersWithPadding)
{
    struct Case {
        std::string data, written;
    } cases[] = {
        {"", ""},
        {"a", "YQ==\r\n"},
        {"ab", "YWI=\r\n"},
        {"abc", "YWJj\r\n"}, /* a multiple of 3: no "=" */
        {std::string(45, 'a'), std::string("YWFh").append("YWFh").append("YWFh").append("YWFh").append("YWFh")
                                   .append("YWFh").append("YWFh").append("YWFh").append("YWFh").append("YWFh")
                                   .append("YWFh").append("YWFh").append("YWFh").append("YWFh").append("YWFh") +
                                   "\r\n"},
    };
    for (const Case &c : cases) {
        codectest::WriteFile("in.bin", c.data);
        FILE *in = fopen("in.bin", "rb");
        FILE *out = fopen("out.txt", "wb");
        AttachSource src = {in, c.data.size(), 0};
        Base64Writer w;
        memset(&w, 0, sizeof w);
        LONG lines = 0;
        EXPECT_EQ(WriteBase64Data(&src, &w, out, &lines, 0), 1);
        fclose(in);
        fclose(out);
        EXPECT_EQ(codectest::ReadFile("out.txt"), c.written) << c.data.size();
    }
}

TEST_F(AttachEncTest, WritersStopAtTheLimitAndContinueWhereTheyStopped)
{
    std::string data;
    for (int i = 0; i < 1000; i++)
        data += (char)(i * 31 + 7);
    codectest::WriteFile("in.bin", data);
    for (int enc : {ATTACH_UUENCODE, ATTACH_BASE64}) {
        FILE *in = fopen("in.bin", "rb");
        AttachSource src = {in, data.size(), 0};
        Base64Writer w;
        memset(&w, 0, sizeof w);
        std::string whole;
        int parts = 0, done = 0;
        while (!done) {
            FILE *out = fopen("out.txt", "wb");
            LONG lines = 1;
            done = enc == ATTACH_BASE64 ? WriteBase64Data(&src, &w, out, &lines, 5) : WriteUuData(&src, out, &lines, 5);
            fclose(out);
            EXPECT_LE(lines, 5 + (done ? 1 : 0));
            whole += codectest::ReadFile("out.txt");
            parts++;
        }
        fclose(in);
        /* the parts joined are the whole encoding */
        FILE *in2 = fopen("in.bin", "rb");
        AttachSource src2 = {in2, data.size(), 0};
        Base64Writer w2;
        memset(&w2, 0, sizeof w2);
        FILE *out = fopen("all.txt", "wb");
        LONG lines = 0;
        if (enc == ATTACH_BASE64)
            WriteBase64Data(&src2, &w2, out, &lines, 0);
        else
            WriteUuData(&src2, out, &lines, 0);
        fclose(out);
        fclose(in2);
        EXPECT_EQ(whole, codectest::ReadFile("all.txt"));
        EXPECT_EQ(parts, PlanAttachmentParts(data.size(), enc, 0, 5));
    }
}

TEST_F(AttachEncTest, PlannerCountsEveryLineOfEveryPart)
{
    struct Case {
        unsigned long long size;
        int encoding;
        LONG firstLines, maxLines, parts;
    } cases[] = {
        /* uuencode, 100000 bytes, 900 lines, typed text of 10 lines: 2223 data lines, the
         * begin line, the text with its two blank lines, the grave-accent line */
        {100000, ATTACH_UUENCODE, 1 + 10 + 2, 900, 3},
        {0, ATTACH_UUENCODE, 1, 900, 1},
        {45 * 897, ATTACH_UUENCODE, 1, 900, 1},   /* 1 + 1 + 897 data lines + grave = 900 */
        {45 * 898, ATTACH_UUENCODE, 1, 900, 2},   /* the grave-accent line goes to part 2 */
        {0, ATTACH_BASE64, 4, 900, 1},
        {45 * 894, ATTACH_BASE64, 4, 900, 1},     /* 1 + 4 + 894 = 899: the end is seen in part 1 */
        {45 * 894 + 1, ATTACH_BASE64, 4, 900, 1}, /* its last short line is the 900th */
        {45 * 895, ATTACH_BASE64, 4, 900, 2},     /* the limit comes first: the closing lines in part 2 */
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlanAttachmentParts(c.size, c.encoding, c.firstLines, c.maxLines), c.parts)
            << c.size << " " << c.encoding;
}

TEST_F(AttachEncTest, SubjectTemplateCodes)
{
    struct Case {
        const char *tmpl, *expected;
    } cases[] = {
        {" - %f [%c/%t]", "Pics - cat.jpg [2/7]"},
        {" %F %C %T", "Pics cat.jpg 2 7"},
        {" 100%%", "Pics 100%"},
        {" %x%", "Pics x"}, /* unknown code stands for itself, a final "%" is dropped */
        {"", "Pics"},
    };
    for (const Case &c : cases) {
        CHAR out[255];
        ExpandSubjectTemplate(out, sizeof out, c.tmpl, "Pics", "cat.jpg", 2, 7);
        EXPECT_STREQ(out, c.expected) << c.tmpl;
    }
    CHAR small[12];
    ExpandSubjectTemplate(small, sizeof small, " - %f [%c/%t]", "Pics", "a-very-long-name.jpg", 1, 1);
    EXPECT_STREQ(small, "Pics - a-ve");
}

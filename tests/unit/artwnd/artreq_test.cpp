// The article request record: its stored bytes at their offsets, the packed location lists and
// the bounds of the fields filled from article and user data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "artwnd/artreq.h"

namespace {

// Reads four bytes lowest first, so 04 03 02 01 gives 0x01020304. The top byte is cast to unsigned
// because shifting a value of 128 or more by 24 would not fit an int.
unsigned U32(const BYTE *b) { return b[0] | b[1] << 8 | b[2] << 16 | (unsigned)b[3] << 24; }

TEST(ArticleRequest, StoredBytesPutEveryFieldAtItsOffset)
{
    ArticleRequest req;
    // The literal is split after the escape because a hex escape takes every hex digit that
    // follows, and the "a" of "alt" is one.
    ASSERT_EQ(InitArticleRequest(&req, "\x02" "alt.binaries.test", "\x01" "saved.group", 1, 1), 1);
    req.partCount = 3;
    req.totalLines = 0x01020304;
    ArticleRequestPart dummy{};
    req.parts = &dummy;  // never stored
    BYTE b[ARTICLE_REQUEST_SIZE];
    // The non-zero fill exposes bytes the writer skips: the zero checks below pass only if those
    // zeros were really written.
    std::memset(b, 0xAA, sizeof b);
    ArticleRequestToBytes(&req, b);
    // These bytes stay zero although req.parts points at dummy, so no address gets into the stored
    // form.
    EXPECT_EQ(U32(b), 0u);
    EXPECT_EQ(U32(b + 4), 3u);
    EXPECT_EQ(U32(b + 8), 0x01020304u);
    EXPECT_EQ(std::string((const char *)b + 12), "\x02" "alt.binaries.test");
    // One prefix byte and 17 letters make 18, so this is the byte right after the text.
    EXPECT_EQ(b[12 + 18], 0);  // the key field is zero-filled
    // Last byte of the key field, which runs from 12 to 266, 255 bytes in all.
    EXPECT_EQ(b[266], 0);
    EXPECT_EQ(std::string((const char *)b + 267), "\x01" "saved.group");
    EXPECT_EQ(b[346], 0);
    EXPECT_EQ(b[347], 1);
    EXPECT_EQ(U32(b + 348), 1u);

    ArticleRequest back;
    ArticleRequestFromBytes(b, &back);
    EXPECT_EQ(back.parts, nullptr);
    EXPECT_EQ(back.partCount, 3);
    EXPECT_EQ(back.totalLines, 0x01020304u);
    EXPECT_STREQ(back.groupKey, req.groupKey);
    EXPECT_STREQ(back.dropTarget, req.dropTarget);
    EXPECT_EQ(back.decode, 1);
    EXPECT_EQ(back.serverChosen, 1);
}

TEST(ArticleRequest, UnterminatedStoredFieldsAreCut)
{
    BYTE b[ARTICLE_REQUEST_SIZE];
    // With no zero byte anywhere, strlen stays inside the fields only if the reader ends each text
    // itself.
    std::memset(b, 'x', sizeof b);
    ArticleRequest back;
    ArticleRequestFromBytes(b, &back);
    EXPECT_EQ(std::strlen(back.groupKey), (size_t)REQUEST_GROUPKEY_SIZE - 1);
    EXPECT_EQ(std::strlen(back.dropTarget), (size_t)REQUEST_DROPTARGET_SIZE - 1);
}

TEST(ArticleRequest, KeysThatDoNotFitAreRefused)
{
    ArticleRequest req;
    // One prefix byte plus 254 letters is 255 characters, which leaves no room for the terminator.
    // Cut to 254 it just fits.
    const std::string longKey = "\x01" + std::string(254, 'k');
    EXPECT_EQ(InitArticleRequest(&req, longKey.c_str(), "", 0, 0), 0);
    EXPECT_EQ(InitArticleRequest(&req, longKey.substr(0, 254).c_str(), "", 0, 0), 1);
    // Same boundary for the 80-byte target: 80 characters are refused, 79 are taken.
    const std::string longTarget = "\x01" + std::string(79, 't');
    EXPECT_EQ(InitArticleRequest(&req, "\x01" "a", longTarget.c_str(), 0, 0), 0);
    EXPECT_EQ(InitArticleRequest(&req, "\x01" "a", longTarget.substr(0, 79).c_str(), 0, 0), 1);
}

TEST(ArticleRequestPart, DescriptionAndStoredBytes)
{
    ArticleRequestPart p;
    const std::string subject(300, 's');
    SetArticleRequestPart(&p, 4711, nullptr, 17, 250, subject.c_str(), 1);
    // The last argument picks the wording, and only the first 200 bytes of the 300-byte subject
    // are kept.
    EXPECT_EQ(std::string(p.description), "Decoding article " + std::string(200, 's'));
    SetArticleRequestPart(&p, 4711, nullptr, 17, 250, "Pics [1/2]", 0);
    EXPECT_STREQ(p.description, "Retrieving article Pics [1/2]");
    BYTE b[ARTICLE_REQUEST_PART_SIZE];
    std::memset(b, 0xAA, sizeof b);
    ArticleRequestPartToBytes(&p, b);
    EXPECT_EQ(U32(b), 4711u);
    EXPECT_EQ(U32(b + 4), 0u);
    EXPECT_EQ(U32(b + 8), 17u);
    EXPECT_EQ(U32(b + 12), 250u);
    EXPECT_STREQ((const char *)b + 16, "Retrieving article Pics [1/2]");
    EXPECT_EQ(U32(b + 272), 0u);
    ArticleRequestPart back;
    ArticleRequestPartFromBytes(b, &back);
    EXPECT_EQ(back.number, 4711u);
    EXPECT_EQ(back.lines, 250u);
    EXPECT_STREQ(back.description, p.description);
}

// The Queue Manager shows a long UTF-8 subject cut before the character that does not fit.
TEST(ArticleRequestPart, ALongSubjectIsCutBetweenCharacters)
{
    ArticleRequestPart p;
    // The single leading byte puts the two-byte letters off step with the 200-byte limit: 1 + 99 *
    // 2 = 199, and the next letter would end at 201, so it is dropped whole.
    std::string subject = "x";
    for (int i = 0; i < 150; ++i)
        subject += "\xd0\x96";  // Ж
    SetArticleRequestPart(&p, 1, nullptr, 0, 10, subject.c_str(), 0);
    EXPECT_EQ(std::string(p.description), "Retrieving article " + subject.substr(0, 199));
}

TEST(ArticleLocations, PackAndWalk)
{
    const ULONG numbers[] = {10, 20, 30};
    const std::string longName(120, 'g');
    const char *names[] = {"alt.test", longName.c_str(), "misc.test"};
    BYTE list[512];
    const ULONG len = PackArticleLocations(list, sizeof list, numbers, names, 3);
    // Each entry is a four-byte number, the name and its terminator. The 120-letter name is cut to
    // 79, and one zero byte ends the list: 13 + 84 + 14 + 1 = 112.
    EXPECT_EQ(len, (4 + 9) + (4 + 80) + (4 + 10) + 1u);
    EXPECT_EQ(list[len - 1], 0);
    // The walk keeps its position here, so it must be zero before the first call and again before
    // a new walk.
    ULONG at = 0, n;
    const char *name;
    ASSERT_TRUE(NextArticleLocation(list, len, &at, &n, &name));
    EXPECT_EQ(n, 10u);
    EXPECT_STREQ(name, "alt.test");
    ASSERT_TRUE(NextArticleLocation(list, len, &at, &n, &name));
    EXPECT_EQ(std::strlen(name), (size_t)LOCATION_NAME_MAX);
    ASSERT_TRUE(NextArticleLocation(list, len, &at, &n, &name));
    EXPECT_EQ(n, 30u);
    EXPECT_FALSE(NextArticleLocation(list, len, &at, &n, &name));
    // A list cut in the middle of a name ends the walk instead of reading past it.
    at = 0;
    // The first entry takes 13 of the 20 bytes. The seven left hold the second number and three
    // letters of its name, with no terminator.
    ASSERT_TRUE(NextArticleLocation(list, 20, &at, &n, &name));
    EXPECT_FALSE(NextArticleLocation(list, 20, &at, &n, &name));
    // Too small a buffer packs nothing.
    EXPECT_EQ(PackArticleLocations(list, 12, numbers, names, 1), 0u);
}

TEST(ArticleLocations, AtMostTenEntries)
{
    ULONG numbers[12];
    const char *names[12];
    for (int i = 0; i < 12; ++i) {
        numbers[i] = (ULONG)i;
        names[i] = "g";
    }
    BYTE list[256];
    const ULONG len = PackArticleLocations(list, sizeof list, numbers, names, 12);
    // All twelve entries would need 73 bytes and fit the buffer, so it is the entry limit that
    // stops the packing at ten.
    EXPECT_EQ(len, 10 * 6 + 1u);
}

}  // namespace

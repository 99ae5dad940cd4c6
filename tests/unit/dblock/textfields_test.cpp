// Fixed-size text fields filled from article and user text never split a character: in code
// page 1208 (UTF-8) a text too long for its field ends before the character that would not fit
// whole, for the header record's subject and composer, the filter record's texts, the
// subscription tree's names and the bounded copy every other field goes through.
#include <gtest/gtest.h>

#include <pm/kernel.h>
#include <pm/win.h>

#include <cstring>
#include <string>

#include "dblock/filters.h"
#include "dblock/headers.h"
#include "dblock/storebytes.h"
#include "dblock/subs.h"
#include "support/storefixture.h"

namespace {

class Utf8Fields : public StoreTest {
  public:
    void SetUp() override
    {
        ULONG got = 0;
        DosQueryCp(sizeof saved_, &saved_, &got);
        DosSetProcessCp(CP_UTF8);
        StoreTest::SetUp();
    }
    void TearDown() override
    {
        StoreTest::TearDown();
        DosSetProcessCp(saved_);
    }

  private:
    ULONG saved_ = 850;
};

std::string Repeat(const char *s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Whole characters only: the bytes are valid UTF-8 up to the end.
bool WholeCharacters(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        ULONG n = 0;
        if (WinQueryCharCode(CP_UTF8, s.data() + i, (ULONG)(s.size() - i), &n) == 0xFFFD)
            return false;
        i += n;
    }
    return true;
}

TEST_F(Utf8Fields, TheBoundedCopyEndsBeforeACharacterThatDoesNotFit)
{
    struct Case {
        const char *character;
        size_t field; // bytes, with the NUL
        size_t kept;  // bytes of text kept
    } cases[] = {
        {"\xc3\xa9", 6, 4},          // é é | é: 5 bytes of room, two whole
        {"\xc3\xa9", 7, 6},
        {"\xe2\x82\xac", 6, 3},      // € | €: 5 bytes of room, one whole
        {"\xe2\x82\xac", 7, 6},
        {"\xf0\x9f\x98\x80", 8, 4},  // 😀 | 😀: 7 bytes of room
        {"\xf0\x9f\x98\x80", 9, 8},
        {"a", 6, 5},
    };
    for (const Case &c : cases) {
        const std::string text = Repeat(c.character, 10);
        char out[16];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(CopyText(out, c.field, text.c_str()), c.kept) << c.character << " into " << c.field;
        EXPECT_EQ(std::string(out), text.substr(0, c.kept));
        BYTE rec[20];
        std::memset(rec, 'x', sizeof rec);
        PutText(rec, 2, c.field, text.c_str());
        EXPECT_EQ(std::string((const char *)rec + 2), text.substr(0, c.kept));
        for (size_t k = c.kept; k < c.field; ++k)
            EXPECT_EQ(rec[2 + k], 0) << "the rest of the field is zero";
    }
}

TEST_F(Utf8Fields, HeaderFilterAndSubscriptionFieldsCutAtACharacterBoundary)
{
    // A subject of euro signs (3 bytes) in 255 bytes, a composer of Ж (2 bytes) in 50.
    const std::string subject = "x" + Repeat("\xe2\x82\xac", 100), composer = "y" + Repeat("\xd0\x96", 40);
    ArticleHeaderValues v{};
    v.subject = subject.c_str();
    v.composer = composer.c_str();
    BYTE rec[HEADER_RECORD_SIZE] = {};
    HeaderToRecord(LoneHeader(v).get(), rec);
    const std::string storedSubject((const char *)rec + 12, strnlen((const char *)rec + 12, HDR_SUBJECT_SIZE));
    const std::string storedComposer((const char *)rec + 267, strnlen((const char *)rec + 267, HDR_COMPOSER_SIZE));
    EXPECT_EQ(storedSubject, subject.substr(0, 1 + 3 * 84));
    EXPECT_EQ(storedComposer, composer.substr(0, 1 + 2 * 24));

    // A filter's expression and target of emoji (4 bytes).
    FilterLists &lists = GlobalFilters;
    const std::string expression = "subject=\"" + Repeat("\xf0\x9f\x98\x80", 80) + "\"";
    const std::string target = "t" + Repeat("\xf0\x9f\x98\x80", 30);
    FilterRecord *f = AddFilterToList(&lists, expression.c_str(), target.c_str(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(WholeCharacters(f->expression));
    EXPECT_EQ(std::string(f->target), target.substr(0, 1 + 4 * 19));
    EXPECT_GT(std::strlen(f->expression), sizeof f->expression - 5);

    ClearFilterLists(&lists);

    // A book's name in the subscription tree.
    ASSERT_TRUE(InitSubsTree());
    const std::string book = Repeat("\xce\xa3", 200);
    SubsNode *n = AddSubsNode(&Subscriptions, nullptr, book.c_str(), 5, NODE_BOOK);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(WholeCharacters(n->name));
    EXPECT_EQ(std::strlen(n->name) % 2, 0u);
    EXPECT_GT(std::strlen(n->name), sizeof n->name - 3);
    DeInitSubsTree();
}

} // namespace

// Writing stored articles out of the window: the safe file name of a dragged article, writing and
// appending the stored text, and reading a header line of a stored article.
#include "groupwindow.h"

#include <fstream>
#include <sstream>

using namespace gw;

namespace {

struct NameCase {
    const char *subject;
    const char *expected;
};

TEST(SafeArticleFileName, NamesStayInsideTheTargetDirectory)
{
    const NameCase cases[] = {
        {"Weekend hiking trip", "Weekend hiking trip"},
        {"../../etc/passwd", "__._etc_passwd"},
        {"..", "article"},
        {"a/b\\c", "a_b_c"},
        {"tab\there\nand\x01" "ctl", "tab_here_and_ctl"},
        {".hidden", "hidden"},
        {"what? *now* <x> | \"y\":", "what_ _now_ _x_ _ _y__"},
        {"", "article"},
    };
    for (const NameCase &c : cases) {
        char out[256];
        SafeArticleFileName(c.subject, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.subject;
        EXPECT_EQ(std::strstr(out, ".."), nullptr) << c.subject;
        EXPECT_EQ(std::strchr(out, '/'), nullptr) << c.subject;
    }
    char tiny[4];
    SafeArticleFileName("abcdef", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "abc");
}

class Saving : public GroupWindowTest {};

TEST_F(Saving, WriteAndAppendTheStoredText)
{
    MakeSmallGroup(key_);
    const std::string file = dir_ + "/saved.txt";
    GroupHeaderData *d = Lock(key_);
    ASSERT_EQ(WriteArticleBody(d, 1, file.c_str(), 0), 1u); // unlocks
    d = Lock(key_);
    ASSERT_EQ(WriteArticleBody(d, 2, file.c_str(), 1), 1u);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("The new kernel is out."), std::string::npos);
    EXPECT_LT(text.str().find("Subject: Linux 6.20 released"), text.str().find("Subject: Re: Linux 6.20 released"));
    // No body stored: nothing written, the group unlocked all the same.
    d = Lock(key_);
    EXPECT_EQ(WriteArticleBody(d, 3, (dir_ + "/none.txt").c_str(), 0), 0u);
    d = Lock(key_);
    ASSERT_NE(d, nullptr);
    char id[256] = "unchanged";
    GetBodyHeaderLine(d, 3, "Message-ID: ", id, sizeof id); // no body stored
    EXPECT_STREQ(id, "unchanged");
    GetBodyHeaderLine(d, 2, "Message-ID: ", id, sizeof id);
    EXPECT_STREQ(id, "<b@example.com>");
    GetBodyHeaderLine(d, 2, "Thanks", id, sizeof id); // body lines are not headers
    EXPECT_STREQ(id, "<b@example.com>");
    UnlockHeaderData(d, __LINE__, __FILE__);
}

} // namespace

// The markup pass as a table of inputs and the exact bytes it writes: quotation lines, links of
// each scheme, addresses, double-quoted strings, tabs, CRs, empty lines and the final space,
// and text that only looks like a link. Every output must be well formed: a zero byte always
// opens a whole 5-byte escape.
#include "emlstest.h"

using emlstest::Esc;

namespace {

const std::string Q = Esc(21, 22, 0x80);    // quotation line
const std::string L = Esc(23, 24, 0x83);    // link with a scheme
const std::string M = Esc(25, 26, 0x82);    // address
const std::string S = Esc(27, 28, 0x80);    // double-quoted string
const std::string R = Esc(19, 20, 0x80);    // back to ordinary text

std::string Markup(const std::string &in, bool strings = false) {
    return MarkupEmlsBytes(in.data(), in.size(), strings);
}

// Printable form for failure messages.
std::string Show(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0 && i + 4 < s.size()) {
            char e[32];
            snprintf(e, sizeof e, "<%d/%d/%02x>", (unsigned char)s[i + 1], (unsigned char)s[i + 2],
                     (unsigned char)s[i + 3]);
            out += e;
            i += 4;
        } else if (s[i] == '\n') {
            out += "\\n";
        } else {
            out += s[i];
        }
    }
    return out;
}

::testing::AssertionResult WellFormed(const std::string &s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 0) continue;
        if (i + 4 >= s.size() || s[i + 4] != 0 || s[i + 1] < 19 || s[i + 1] > 28 || !((unsigned char)s[i + 3] & 0x80))
            return ::testing::AssertionFailure() << "broken escape at " << i << " in " << Show(s);
        i += 4;
    }
    return ::testing::AssertionSuccess();
}

struct Case {
    const char *name;
    std::string in;
    std::string out;
    bool strings = false;
};

TEST(EmlsMarkup, WritesTheEscapesOfEveryKindOfText) {
    const Case cases[] = {
        {"plain text ends with a space", "Hello\n", "Hello\n "},
        {"quotation line", "> quoted\nplain\n", Q + "> quoted" + R + "\nplain\n "},
        {"quotation after blanks", "  >> a\n", Q + "  >> a" + R + "\n "},
        {"star, plus and colon quote", "*a\n+b\n:c\n", Q + "*a" + R + "\n" + Q + "+b" + R + "\n" + Q + ":c" + R + "\n "},
        {"quote mark after text starts nothing", "a > b\n", "a > b\n "},
        {"http link without its full stop", "see http://example.org/x. now",
         "see " + L + "http://example.org/x" + R + ". now "},
        {"upper-case scheme", "HTTP://A.B/", L + "HTTP://A.B/" + R + " "},
        {"file link", "file://c:/x y", L + "file://c:/x" + R + " y "},
        {"ftp link keeps its user name", "ftp://user@host/pub", L + "ftp://user@host/pub" + R + " "},
        {"scheme without slashes", "http:example.org", "http:example.org "},
        {"address in running text", "mail joe.b@example.com, thanks",
         "mail " + M + "joe.b@example.com" + R + ", thanks "},
        {"at sign between blanks", "a @ b", "a @ b "},
        {"dollar before the at sign", "x$@y", "x$@y "},
        {"tab is eight blanks", "a\tb", "a        b "},
        {"CR LF and an empty line", "x\r\n\r\ny", "x\n \ny "},
        {"address inside a quotation line", "> a@b.c\n", Q + "> " + M + "a@b.c" + Esc(21, 22, 0x80) + R + "\n "},
        {"double-quoted string", "say \"hi\" now", "say " + S + "\"hi\"" + R + " now ", true},
        {"unmatched quote runs on over lines", "\"a\n> b", S + "\"a\n> b ", true},
        {"strings off: quotes are text", "\"a\"", "\"a\" "},
    };
    for (const Case &c : cases) {
        std::string got = Markup(c.in, c.strings);
        EXPECT_EQ(Show(got), Show(c.out)) << c.name;
        EXPECT_EQ(got, c.out) << c.name;
        EXPECT_TRUE(WellFormed(got)) << c.name;
    }
}

// Where the markup takes output back over an escape it wrote just before (an at sign straight
// after a link, a scheme straight after an address) the escape goes back whole.
TEST(EmlsMarkup, TakingBackOutputNeverCutsAnEscape) {
    const Case cases[] = {
        {"user name in an http link", "http://user@host x", L + "http://user" + R + "@host x "},
        {"scheme after an address", "a@b.http://x y", M + "a@b." + L + "http://x" + R + " y "},
        {"dollar inside a link", "http://a$b@c", L + "http://" + M + "a$b@c" + R + " "},
    };
    for (const Case &c : cases) {
        std::string got = Markup(c.in);
        EXPECT_EQ(Show(got), Show(c.out)) << c.name;
        EXPECT_TRUE(WellFormed(got)) << c.name;
    }
    for (const char *nasty : {"x@y@z", "@@@", "a@http://b@c.d", "ftp://a@b.http://c", "> \"x@y\" http://z@w"}) {
        EXPECT_TRUE(WellFormed(Markup(nasty, true))) << nasty;
    }
}

// Which text becomes a link of which kind: web links of every scheme, news links to an article,
// mail addresses with and without "mailto:", and the lines of a uuencoded part, whose bytes are
// never taken for anything.
TEST(EmlsMarkup, LinkRulesOfEachScheme) {
    // 45 bytes and 4 bytes uuencoded; "B@E" would be an address in text, the short line has lost
    // its trailing blanks.
    const std::string uuLine = "M!#Y,HJ:G(^>/]>BZPB@<1!C[@'VMN;W.G>VN50Y+@'%$.5[2&3*(-FB%(B@E";
    const std::string uuShort = "$0&(N8P";
    const Case cases[] = {
        {"http", "see http://example.org/a. x", "see " + L + "http://example.org/a" + R + ". x "},
        {"https", "see https://example.org/a?b=c. x", "see " + L + "https://example.org/a?b=c" + R + ". x "},
        {"upper-case https", "HTTPS://A.B/", L + "HTTPS://A.B/" + R + " "},
        {"parentheses of a path", "https://en.wikipedia.org/wiki/Bracket_(disambiguation) x",
         L + "https://en.wikipedia.org/wiki/Bracket_(disambiguation)" + R + " x "},
        {"query with parentheses, sub-delimiters and a fragment", "https://example.org/s?q=a+b&x=(1);y=2,3*#f end",
         L + "https://example.org/s?q=a+b&x=(1);y=2,3*#f" + R + " end "},
        {"link inside parentheses", "(see https://example.org/p?id=7) after",
         "(see " + L + "https://example.org/p?id=7" + R + ") after "},
        {"link inside brackets", "[http://example.org/a[1]]", "[" + L + "http://example.org/a[1]" + R + "] "},
        {"link before a comma and a semicolon", "at http://a.b/c, http://a.b/d; then",
         "at " + L + "http://a.b/c" + R + ", " + L + "http://a.b/d" + R + "; then "},
        {"link in quotes of a sentence", "'https://a.b/it's'", "'" + L + "https://a.b/it's" + R + "' "},
        {"https without slashes", "https:example.org", "https:example.org "},
        {"news link to an article", "see news:<abc.123@host.example> x", "see " + L + "news:<abc.123@host.example>" + R + " x "},
        {"news link without brackets", "see news:abc$1@host.example. x", "see " + L + "news:abc$1@host.example" + R + ". x "},
        {"upper-case news link", "NEWS:<a@b>", L + "NEWS:<a@b>" + R + " "},
        {"news link to a group stays text", "news:comp.lang.c", "news:comp.lang.c "},
        {"unclosed news link is no news link", "news:<a@b", "news:<" + M + "a@b" + R + " "},
        {"mailto address", "mailto:joe@example.com now", "mailto:" + M + "joe@example.com" + R + " now "},
        {"plain address", "joe@example.com", M + "joe@example.com" + R + " "},
        {"uuencoded line", "begin 644 a.txt\n" + uuLine + "\n" + uuShort + "\n`\nend\n",
         "begin 644 a.txt\n" + uuLine + "\n" + uuShort + "\n`\nend\n "},
        {"uuencoded line of a later part", uuLine + "\r\n" + uuLine + "\r\n", uuLine + "\n" + uuLine + "\n "},
        {"text after a uuencoded line", uuLine + "\nmail a@b.c\n", uuLine + "\nmail " + M + "a@b.c" + R + "\n "},
        {"a line of the wrong length is text", "M@a.b\n", M + "M@a.b" + R + "\n "},
    };
    for (const Case &c : cases) {
        std::string got = Markup(c.in, c.strings);
        EXPECT_EQ(Show(got), Show(c.out)) << c.name;
        EXPECT_TRUE(WellFormed(got)) << c.name;
    }
}

TEST(EmlsMarkup, MarkingUpAgainKeepsEarlierColours) {
    std::string once = Markup("> q\nsee http://a.b/ ok\n");
    std::string twice = MarkupEmlsBytes(once.data(), once.size(), false);
    EXPECT_TRUE(WellFormed(twice));
    EXPECT_EQ(twice.rfind(Q + "> q", 0), 0u) << Show(twice);
    EXPECT_NE(twice.find(L + "http://a.b/"), std::string::npos) << Show(twice);
    EXPECT_EQ(twice.back(), ' ');
    EXPECT_EQ(twice.substr(twice.size() - 2), "  ");  // one more final space
}

}  // namespace

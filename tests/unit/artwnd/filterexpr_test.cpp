// The filter expression language: wildcard patterns, every term and operator, the scanning and
// escaping helpers, and each syntax error with the place where the scan found it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <pm/kernel.h>
#include <pm/win.h>

#include "artwnd/artreq.h"
#include "artwnd/filterexpr.h"
#include "support/storefixture.h"
#include "artwnd/wndhooks.h"
#include "msgbox/msgbox.h"
#include "support/artwnd_fakes.h"

namespace {

struct Header {
    std::string subject = "Hello world", composer = "Ann <ann@example.com>";
    ULONG flags = 0, xrefs = 0, number = 7;
    LONG lines = 100;
    std::unique_ptr<LoneHeader> h;
    const ArticleHeader *get()
    {
        ArticleHeaderValues v{};
        v.subject = subject.c_str();
        v.composer = composer.c_str();
        v.flags = flags;
        v.lines = lines;
        v.xrefCount = xrefs;
        v.number = number;
        h = std::make_unique<LoneHeader>(v);
        return h->get();
    }
};

const std::string kKey = std::string("\x03") + "comp.os.linux";

LONG Eval(const std::string &expr, Header &hd, FilterExprError *err = nullptr)
{
    GroupInfo info{};
    return EvaluateFilterExprEx(expr.c_str(), &info, hd.get(), kKey.c_str(), 0, err);
}

struct WildCase {
    const char *text, *pattern;
    ULONG cs;
    ULONG want;
};

TEST(WildcardMatch, PatternsTable)
{
    const WildCase cases[] = {
        {"Linux rocks", "*linux*", 0, 1},
        {"Linux rocks", "*linux*", 1, 0},
        {"linux rocks", "*linux*", 1, 1},
        {"ab", "abc", 0, 1},           // the text ends early
        {"abcd", "abc", 0, 0},         // the pattern ends early
        {"xxab", "*ab", 0, 1},
        {"abx", "*ab", 0, 0},          // an asterisk's run at the end is anchored
        {"abab", "*ab", 0, 1},
        {"", "anything", 0, 1},        // an empty text matches every pattern
        {"", "", 0, 1},
        {"a", "", 0, 0},               // an empty pattern matches only an empty text
        {"a*b", "a\\*b", 0, 1},
        {"axb", "a\\*b", 0, 0},
        {"a?b", "a\\?b", 0, 1},
        {"axb", "a\\?b", 0, 0},
        {"a\\b", "a\\\\b", 0, 1},
        {"axb", "a?b", 0, 1},
        {"anything", "*", 0, 1},
        {"a", "*b", 0, 0},             // the run after an asterisk must be found
        {"ab", "a*c", 0, 0},
        {"a", "a*c", 0, 1},            // the text ended before the asterisk
        // A partial match is retried at every start position.
        {"aaaab", "*aaab", 0, 1},
        {"xaaaab", "*aaab*", 0, 1},
        {"abababc", "*ababc", 0, 1},
        {"aabaabaaab", "*aaab", 0, 1},
        {"aabaab", "*aaab", 0, 0},
        // Doubled asterisks are one; an asterisk before a question mark is one or more characters.
        {"hello", "**", 0, 1},
        {"hello", "h**o", 0, 1},
        {"hello", "*?", 0, 1},
        {"h", "*?", 0, 1},
        {"hello", "*?lo", 0, 1},
        {"lo", "*?lo", 0, 0},
        {"hello", "*??llo", 0, 1},
        {"hello", "h*?", 0, 1},
        // The run of a later asterisk is searched after the earlier one's.
        {"one two three", "*two*three", 0, 1},
        {"one three two", "*two*three", 0, 1},  // the text ended before the second asterisk
        {"one three two x", "*two*three", 0, 0},
        {"xabyab", "*ab*cd", 0, 1},   // the second "ab" ends the text at the next asterisk
        {"xabyabz", "*ab*cd", 0, 0},
        {"xyzabc", "*b*", 0, 1},
        {"Re: Hello (was: hi)", "*\\(was:*", 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.cs), c.want)
            << "text \"" << c.text << "\" pattern \"" << c.pattern << "\" cs " << c.cs;
}

// The matching rules written out directly (and slowly): an empty rest of the text matches; a
// used-up pattern needs a used-up text; an asterisk (doubled ones are one; "*?" is one character
// and then an asterisk) needs the literal run after it somewhere in the rest of the text, at its
// very end when the run ends the pattern.
bool Reference(const std::string &t, size_t s, const std::string &p, size_t i)
{
    if (s == t.size())
        return true;
    if (i == p.size())
        return false;
    if (p[i] == '*') {
        while (i < p.size() && (p[i] == '*' || p[i] == '?')) {
            if (p[i] == '?') {
                if (s == t.size())
                    return true;
                ++s;
            }
            ++i;
        }
        if (s == t.size())
            return true;
        if (i == p.size())
            return true;
        std::string run;
        size_t j = i;
        while (j < p.size() && p[j] != '*' && p[j] != '?') {
            if (p[j] == '\\' && j + 1 < p.size())
                ++j;
            run += p[j++];
        }
        for (size_t at = s; at + run.size() <= t.size(); ++at) {
            if (t.compare(at, run.size(), run) != 0)
                continue;
            if (j == p.size() ? at + run.size() == t.size() : Reference(t, at + run.size(), p, j))
                return true;
        }
        return false;
    }
    if (p[i] == '?')
        return Reference(t, s + 1, p, i + 1);
    if (p[i] == '\\' && i + 1 < p.size())
        ++i;
    return p[i] == t[s] && Reference(t, s + 1, p, i + 1);
}

std::vector<std::string> Words(const std::string &alphabet, size_t maxLength)
{
    std::vector<std::string> out{""};
    for (size_t from = 0; from < out.size(); ++from)
        if (out[from].size() < maxLength)
            for (char c : alphabet)
                out.push_back(out[from] + c);
    return out;
}

TEST(WildcardMatch, AgreesWithTheRulesOnEverySmallCase)
{
    const auto patterns = Words("ab*?", 5), texts = Words("ab", 6);
    long checked = 0;
    for (const std::string &p : patterns)
        for (const std::string &t : texts) {
            const bool want = t.empty() || Reference(t, 0, p, 0);
            ASSERT_EQ(WildcardMatch(t.c_str(), p.c_str(), 1), want ? 1u : 0u)
                << "text \"" << t << "\" pattern \"" << p << "\"";
            ++checked;
        }
    // Without regard to case: the same rules on upper-cased texts and patterns.
    auto upper = [](std::string v) {
        for (char &c : v)
            c = (char)toupper((unsigned char)c);
        return v;
    };
    for (const std::string &p : Words("aB*?", 4))
        for (const std::string &t : Words("Ab", 5)) {
            const bool want = t.empty() || Reference(upper(t), 0, upper(p), 0);
            ASSERT_EQ(WildcardMatch(t.c_str(), p.c_str(), 0), want ? 1u : 0u)
                << "text \"" << t << "\" pattern \"" << p << "\" without case";
        }
    // Patterns too long for one machine word, with the same tails.
    const std::string head(70, 'a');
    for (const std::string &p : Words("ab*?", 4))
        for (const std::string &t : Words("ab", 5)) {
            const std::string pattern = head + "?*" + p, text = head + "x" + t;
            const bool want = Reference(text, 0, pattern, 0);
            ASSERT_EQ(WildcardMatch(text.c_str(), pattern.c_str(), 1), want ? 1u : 0u)
                << "long text, tail \"" << t << "\" pattern tail \"" << p << "\"";
        }
}

TEST(WildcardMatch, RunsAreFoundAtEveryPlaceOfALongText)
{
    for (int at = 0; at < 50; ++at) {
        const std::string text = std::string((size_t)at, 'x') + "AbC" + std::string((size_t)(at % 7), 'y');
        EXPECT_EQ(WildcardMatch(text.c_str(), "*abc*", 0), 1u) << at;
        EXPECT_EQ(WildcardMatch(text.c_str(), "*abc*", 1), 0u) << at;
        EXPECT_EQ(WildcardMatch(text.c_str(), "*AbC*", 1), 1u) << at;
        EXPECT_EQ(WildcardMatch(text.c_str(), "*abd*", 0), 0u) << at;
        // Without a "y" the text ends right after "bc", at the last asterisk: still a match.
        EXPECT_EQ(WildcardMatch(text.c_str(), "*x*bc*y", 0), at > 0 ? 1u : 0u) << at;
        EXPECT_EQ(WildcardMatch((text + "z").c_str(), "*x*bc*y*", 0), at > 0 && at % 7 ? 1u : 0u) << at;
        const std::string ending = std::string((size_t)at, 'x') + "abc";
        EXPECT_EQ(WildcardMatch(ending.c_str(), "*ABC", 0), 1u) << at;
        EXPECT_EQ(WildcardMatch((ending + "d").c_str(), "*ABC", 0), 0u) << at;
    }
}

TEST(WildcardMatch, LongRunsOfStarsStayBounded)
{
    std::string text(249, 'a');
    text += 'c';
    std::string pattern;
    for (int i = 0; i < 60; ++i)
        pattern += "*a";
    pattern += "*b";
    EXPECT_EQ(WildcardMatch(text.c_str(), pattern.c_str(), 0), 0u);
    text.back() = 'b';
    EXPECT_EQ(WildcardMatch(text.c_str(), pattern.c_str(), 0), 1u);
}

struct ExprCase {
    const char *expr;
    LONG want;
};

// Case folding of letters outside ASCII, in UTF-8 and in single-byte code pages: a filter
// without capitals in its keyword, and the find commands, match Ä/ä, Σ/σ/ς and Ж/ж alike.
struct FoldCase {
    ULONG cp;
    const char *text, *pattern;
    ULONG cs;
    ULONG want;
};

class ProcessCodePage
{
  public:
    explicit ProcessCodePage(ULONG cp)
    {
        ULONG got = 0;
        DosQueryCp(sizeof saved_, &saved_, &got);
        DosSetProcessCp(cp);
    }
    ~ProcessCodePage() { DosSetProcessCp(saved_); }

  private:
    ULONG saved_ = 850;
};

TEST(WildcardMatch, FoldsLatinGreekAndCyrillicLettersInEveryCodePage)
{
    const FoldCase cases[] = {
        // UTF-8: Äpfel, ΣΟΦΟΣ, ЖУК
        {CP_UTF8, "\xc3\x84pfel", "\xc3\xa4pfel", 0, 1},
        {CP_UTF8, "\xc3\x84pfel", "\xc3\xa4pfel", 1, 0},
        {CP_UTF8, "x \xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3", "*\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82", 0, 1},
        {CP_UTF8, "\xd0\x96\xd0\xa3\xd0\x9a and more", "*\xd0\xb6\xd1\x83\xd0\xba*", 0, 1},
        {CP_UTF8, "\xd0\x96\xd0\xa3\xd0\x9a", "\xd0\xb6\xd1\x83\xd0\xba", 1, 0},
        // '?' takes one character, whatever its bytes; a run after '*' must end the text.
        {CP_UTF8, "a\xe2\x82\xac" "b", "a?b", 0, 1},
        {CP_UTF8, "a\xf0\x9f\x98\x80" "b", "a?b", 1, 1},
        {CP_UTF8, "\xd0\xb6\xd1\x83\xd0\xba x", "*\xd0\xa3\xd0\x9a", 0, 0},
        // A byte that is no character matches only itself, with or without case.
        {CP_UTF8, "Gr\xe4\xdf" "e", "Gr\xfc*", 1, 0},
        {CP_UTF8, "Gr\xe4\xdf" "e", "Gr\xfc*", 0, 0},
        {CP_UTF8, "Gr\xfc\xdf" "e", "Gr\xfc*", 1, 1},
        {CP_UTF8, "gr\xfc\xdf" "e", "GR\xfc?E", 0, 1},
        {CP_UTF8, "a\xef\xbf\xbd", "a\xfc", 1, 0},
        // Code page 850: Ä 0x8E, ä 0x84
        {850, "\x8Epfel", "\x84pfel", 0, 1},
        {850, "\x8Epfel", "\x84pfel", 1, 0},
        {850, "gr\x84" "ne \x8Epfel", "*\x84PFEL", 0, 1},
        // Windows-1253: Σ 0xD3, σ 0xF3, ς 0xF2
        {1253, "\xd3\xcf\xd6\xcf\xd3", "\xf3\xef\xf6\xef\xf2", 0, 1},
        {1253, "x \xd3\xcf\xd6\xcf\xd3", "*\xf2", 0, 1},
        // Windows-1251: Ж 0xC6, ж 0xE6
        {1251, "\xc6\xd3\xca", "\xe6\xf3\xea", 0, 1},
        {1251, "\xc6\xd3\xca", "\xe6\xf3\xea", 1, 0},
    };
    for (const FoldCase &c : cases) {
        ProcessCodePage page(c.cp);
        EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.cs), c.want)
            << "code page " << c.cp << ": \"" << c.text << "\" against \"" << c.pattern << "\"";
    }
    // The filter language folds as well (its lower-case keyword asks for it).
    ProcessCodePage page(CP_UTF8);
    Header hd;
    hd.subject = "Re: \xd0\x96\xd0\xa3\xd0\x9a \xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3";
    EXPECT_EQ(Eval("subject=\"*\xd0\xb6\xd1\x83\xd0\xba*\"", hd), 1);
    EXPECT_EQ(Eval("SUBJECT=\"*\xd0\xb6\xd1\x83\xd0\xba*\"", hd), 0);
    EXPECT_EQ(Eval("subject=\"*\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82\"", hd), 1);
}

TEST(FilterExpr, TermsAndOperatorsTable)
{
    Header hd;  // "Hello world", Ann, 100 lines, no flags, no xrefs
    hd.flags = HF_READ | HF_BODY;
    hd.xrefs = 3;
    const ExprCase cases[] = {
        {"", 0},
        {"subject=\"*hello*\"", 1},
        {"SUBJECT=\"*hello*\"", 0},
        {"SUBJECT=\"*Hello*\"", 1},
        {"Subject=\"*HELLO*\"", 1},
        {"composer=\"ann*\"", 1},
        {"COMPOSER=\"ann*\"", 0},
        {"group=\"comp.os.*\"", 1},
        {"GROUP=\"COMP.*\"", 0},
        {"group=\"alt.*\"", 0},
        // flags
        {"flags=\"RB\"", 1},
        {"flags=\"rb\"", 1},
        {"flags=\"RBN\"", 0},
        {"flags=\"\"", 1},
        {"flags=\"xyz\"", 1},
        {"flags=\"H\"", 0},
        // lines and xrefs
        {"lines=\"<=100\"", 1},
        {"lines=\"<100\"", 0},
        {"lines=\"100\"", 1},
        {"lines=\"=100\"", 1},
        {"lines=\">99\"", 1},
        {"lines=\">=101\"", 0},
        {"xrefs=\"3\"", 1},
        {"xrefs=\">2\"", 1},
        {"xrefs=\"<3\"", 0},
        // two terms in a row are ANDed
        {"subject=\"*hello*\" composer=\"bob*\"", 0},
        {"subject=\"*hello*\" composer=\"ann*\"", 1},
        {"subject=\"x\" or composer=\"ann*\"", 1},
        {"subject=\"x\" xor composer=\"ann*\"", 1},
        {"subject=\"*\" xor composer=\"ann*\"", 0},
        // strictly left to right: (a or b) and c
        {"subject=\"*\" or subject=\"x\" and subject=\"y\"", 0},
        {"subject=\"x\" and subject=\"y\" or subject=\"*\"", 1},
        // not inverts only the next term
        {"not subject=\"x\" and composer=\"ann*\"", 1},
        {"not subject=\"*\" or composer=\"ann*\"", 1},
        {"not subject=\"*\" and composer=\"ann*\"", 0},
        {"NOT subject=\"x\"", 1},
        // an expression beginning with and is always false
        {"and subject=\"*\"", 0},
        // parentheses
        {"(subject=\"x\" or subject=\"*hello*\") and flags=\"R\"", 1},
        {"(subject=\"x\" or subject=\"*hello*\") and flags=\"N\"", 0},
        {"((subject=\"*hello*\")) or subject=\"b\"", 1},
        {"not (subject=\"x\" or subject=\"y\")", 1},
        {"subject=\"x\" or (composer=\"ann*\" and lines=\"100\")", 1},
        // "not(" without a blank: the group is not negated, the not goes to the next term
        {"not(subject=\"*hello*\") and composer=\"ann*\"", 0},
        {"not(subject=\"*hello*\") and composer=\"bob*\"", 1},
        // a blank after a trailing operator is accepted
        {"subject=\"*hello*\" and ", 1},
        // escapes inside a value
        {"subject=\"Hello\\ world\"", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Eval(c.expr, hd), c.want) << c.expr;
}

TEST(FilterExpr, EscapedValuesMatchLiterally)
{
    Header hd;
    hd.subject = "Price: 5* (\"cheap\") ok?";
    char escaped[FILTER_TOKEN_SIZE];
    ASSERT_GT(EscapeFilterValue(escaped, sizeof escaped, hd.subject.c_str()), 0);
    EXPECT_STREQ(escaped, "Price: 5\\* \\(\\\"cheap\\\"\\) ok\\?");
    EXPECT_EQ(Eval(std::string("subject=\"") + escaped + "\"", hd), 1);
    hd.subject = "Price: 5x (\"cheap\") ok!";
    EXPECT_EQ(Eval(std::string("subject=\"") + escaped + "\"", hd), 0);
}

TEST_F(StoreTest, QueuedFlagAsksTheTaskManager)
{
    /* A retrieval of article 7 of the group waits on server 0. */
    ArticleRequest req;
    ASSERT_EQ(InitArticleRequest(&req, kKey.c_str(), "", 0, 1), 1);
    req.parts = static_cast<ArticleRequestPart *>(DynAlloc(sizeof(ArticleRequestPart)));
    req.partCount = 1;
    BYTE *list = static_cast<BYTE *>(DynAlloc(64));
    const ULONG numbers[] = {7};
    const char *names[] = {"comp.os.linux"};
    ULONG length = PackArticleLocations(list, 64, numbers, names, 1);
    SetArticleRequestPart(&req.parts[0], 7, list, length, 10, "seven", 0);
    ASSERT_EQ(ProcessMgrAddCommand(501, 0, &req, sizeof req, 0), 1u);
    Header hd;
    EXPECT_EQ(Eval("flags=\"q\"", hd), 1);
    hd.number = 8;
    EXPECT_EQ(Eval("flags=\"Q\"", hd), 0);
}

TEST(FilterExpr, LineCountsCompareUnsigned)
{
    Header hd;
    hd.lines = -5;  // a damaged count reads as a huge number
    EXPECT_EQ(Eval("lines=\">1000\"", hd), 1);
    hd.lines = 0;
    EXPECT_EQ(Eval("lines=\"<=\"", hd), 1);  // no number reads as 0
}

struct ErrorCase {
    const char *expr;
    const char *text;
    LONG position;
};

std::vector<std::string> g_boxes;
ULONG Record(PCSZ text, PCSZ, ULONG)
{
    g_boxes.push_back(text);
    return MBID_OK;
}

TEST(FilterExpr, SyntaxErrorsTable)
{
    const ErrorCase cases[] = {
        {"subjet=\"a\"", "Syntax error: Unknown command subjet", 0},
        {"subject=\"a\" andd subject=\"b\"", "Syntax error: Unknown command andd", 12},
        {"subject =\"a\"", "Syntax error: Missing \" after =", 8},
        {"subject=a", "Syntax error: Missing \" after =", 8},
        {"subject=\"abc", "Syntax error: Missing \" pair", 8},
        {"lines=\"<x\"", "Syntax error: Expecting = after <", 7},
        {"xrefs=\">x\"", "Syntax error: Expecting = after >", 7},
        {"lines=\"> 99\"", "Syntax error: Expecting = after >", 7},
        {"lines=\"x5\"", "Syntax error: Expecting >, < or = after LINES operation", 7},
        {"xrefs=\"-1\"", "Syntax error: Expecting >, < or = after XREFS operation", 7},
        {"lines=\"<=-1\"", "Syntax error: Bad number of lines", 7},
        {"xrefs=\">=-1\"", "Syntax error: Bad number of Xref's", 7},
        {"(subject=\"a\" or subject=\"b\"", "Syntax error: Missing )", 0},
        {"flags=\"R\" and (subject=\"a\" or (x", "Syntax error: Missing )", 14},
        {"subject=\"a\" and", "Error: Unrecognized command \"and\"", 12},
        {"subject", "Error: Unrecognized command \"subject\"", 0},
        {"subject=\"a\" or (subject=\"b\" bogus=\"c\")", "Syntax error: Unknown command bogus", 28},
        {"subject=\"a\") or x", "Syntax error: Unknown command )", 11},
    };
    for (const auto &c : cases) {
        Header hd;
        FilterExprError err{};
        EXPECT_EQ(Eval(c.expr, hd, &err), FILTER_SYNTAX_ERROR) << c.expr;
        EXPECT_STREQ(err.text, c.text) << c.expr;
        EXPECT_EQ(err.position, c.position) << c.expr;
    }
}

TEST(FilterExpr, ReportShowsExactlyTheFirstErrorInABox)
{
    g_boxes.clear();
    SetBoxHook(Record);
    Header hd;
    GroupInfo info{};
    EXPECT_EQ(EvaluateFilterExpr("(bogus=\"x\") and junk", &info, hd.get(), kKey.c_str(), 1),
              FILTER_SYNTAX_ERROR);
    EXPECT_EQ(EvaluateFilterExpr("subject=\"a\" and", &info, hd.get(), kKey.c_str(), 0),
              FILTER_SYNTAX_ERROR);
    SetBoxHook(nullptr);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "Syntax error: Unknown command bogus");
}

TEST(FilterExpr, AnExpressionEditedInPlaceIsReadAgain)
{
    Header hd;
    GroupInfo info{};
    char expr[FILTER_EXPR_MAX] = "subject=\"*hello*\"";
    EXPECT_EQ(EvaluateFilterExpr(expr, &info, hd.get(), kKey.c_str(), 0), 1);
    std::strcpy(expr, "subject=\"*bye*\"");
    EXPECT_EQ(EvaluateFilterExpr(expr, &info, hd.get(), kKey.c_str(), 0), 0);
    std::strcpy(expr, "subject=\"*bye*\" junk");
    g_boxes.clear();
    SetBoxHook(Record);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(EvaluateFilterExpr(expr, &info, hd.get(), kKey.c_str(), 1), FILTER_SYNTAX_ERROR);
    SetBoxHook(nullptr);
    EXPECT_EQ(g_boxes.size(), 2u);  // every checking call reports
    // Many different expressions in turn still evaluate each as written.
    for (int n = 0; n < 100; ++n) {
        std::snprintf(expr, sizeof expr, "lines=\"%d\"", n);
        EXPECT_EQ(EvaluateFilterExpr(expr, &info, hd.get(), kKey.c_str(), 0), n == 100 ? 1 : 0);
    }
    EXPECT_EQ(EvaluateFilterExpr("lines=\"100\"", &info, hd.get(), kKey.c_str(), 0), 1);
}

TEST(FilterExpr, OverlongExpressionIsRefused)
{
    Header hd;
    std::string expr = "subject=\"" + std::string(250, 'a') + "\"";
    FilterExprError err{};
    EXPECT_EQ(Eval(expr, hd, &err), FILTER_SYNTAX_ERROR);
    EXPECT_STREQ(err.text, "Syntax error: Expression longer than 254 characters");
}

TEST(ScanHelpers, QuotedAndParenthesisedTexts)
{
    char out[32];
    EXPECT_EQ(ScanQuoted("ab\\\"c\"rest", out, sizeof out, '"'), 5);
    EXPECT_STREQ(out, "ab\\\"c");
    EXPECT_EQ(ScanQuoted("no end", out, sizeof out, '"'), -1);
    EXPECT_EQ(ScanQuoted("0123456789\"", out, 5, '"'), -1);  // would not fit
    EXPECT_EQ(ScanParenGroup("(a (b) \\) c) d", out, sizeof out), 11);
    EXPECT_STREQ(out, "a (b) \\) c)");
    EXPECT_EQ(ScanParenGroup("(a (b c", out, sizeof out), -1);
    EXPECT_EQ(ScanParenGroup("(0123456789)", out, 5), -1);
}

TEST(ScanHelpers, EscapeRefusesWhatDoesNotFit)
{
    char out[8];
    EXPECT_EQ(EscapeFilterValue(out, sizeof out, "a*b"), 4);
    EXPECT_STREQ(out, "a\\*b");
    EXPECT_EQ(EscapeFilterValue(out, sizeof out, "******"), -1);
    EXPECT_STREQ(out, "");
}

}  // namespace

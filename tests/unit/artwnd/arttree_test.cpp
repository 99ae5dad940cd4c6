// The article tree: threading by References and by subject (with reference cycles), thread
// counts, the sort keys and their parameter, the row texts, and the header tree built in a real
// tree control for a small threaded group (one reference picture).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <pm/codepage.h>

#include "artwndtest.h"
#include "dynalloc/dynalloc.h"
#include "support/pictures.h"
#include "support/processcp.h"

using namespace artwndtest;

namespace {

TEST_F(ArtTree, ReferencesChainsWithMissingParents)
{
    AddAll({
        {1, "Linux", "a", "", 1},
        {2, "Re: Linux", "b", "a", 2},
        {3, "Re: Linux", "c", "b", 3},
        {4, "Other", "d", "zz", 1},        // parent not stored: stays at the top
        {5, "Re: Linux", "e", "yy", 4},    // parent not stored: joins "Linux" by subject
        {6, "Re: Other", "f", "D", 2},     // references compare without regard to case
        {7, "Third", "long.Message.id", "", 5},
        {8, "Another", "h", "LONG.MESSAGE.ID", 6},  // longer than the words they are folded in
    });
    EXPECT_EQ(Build(ByNumber()), "1(2(3) 5) 4(6) 7(8)");
    EXPECT_TRUE(Node(4)->parentSearched);
    EXPECT_FALSE(Node(2)->parentSearched);
}

TEST_F(ArtTree, SubjectThreadingTakesEveryReForm)
{
    AddAll({
        {1, "Linux", "a", "", 3},
        {2, "Re: Linux", "b", "", 5},
        {3, "Re:  linux", "c", "", 1},     // the earliest: the thread's top row
        {4, "RE:Linux", "d", "", 4},
        {5, "re:LINUX", "e", "", 2},
        {6, "Re Linux", "f", "", 6},       // no colon: another subject
        {7, "Re: Re: Linux", "g", "", 7},  // only one "Re:" is taken off
        {8, "Fwd: Linux", "h", "", 8},
    });
    EXPECT_EQ(Build(ByNumber()), "3(5 1 4 2) 6 7 8");
}

TEST_F(ArtTree, ArticleWithoutParentReferenceHeadsItsSubject)
{
    AddAll({
        {1, "Re: Linux", "a", "x", 1},
        {2, "Linux", "b", "", 2},
        {3, "Re: Linux", "c", "y", 3},
    });
    EXPECT_EQ(Build(ByNumber()), "2(1 3)");
}

// The numbers of the group's headers in their array's order.
std::vector<ULONG> Numbers(const GroupHeaderData *d)
{
    std::vector<ULONG> out;
    for (ULONG i = 0; i < d->info.headerCount; ++i)
        out.push_back(d->headers[i]->number);
    return out;
}

// The same in the order a stable sort by CompareThreadSubjects gives them.
std::vector<ULONG> InStableSubjectOrder(const GroupHeaderData *d)
{
    std::vector<ArticleHeader *> sorted(d->headers, d->headers + d->info.headerCount);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](ArticleHeader *a, ArticleHeader *b) { return CompareThreadSubjects(&a, &b) < 0; });
    std::vector<ULONG> out;
    for (const ArticleHeader *h : sorted)
        out.push_back(h->number);
    return out;
}

TEST_F(ArtTree, PresortGivesTheSubjectComparisonsOrder)
{
    // Subjects equal in their first 16 bytes but for case, subjects ending at and around the
    // 16th byte, bytes above 127, and dates that fit no packed key.
    AddAll({
        {1, "Re: A long subject line, part B", "a", "x", 3},
        {2, "a LONG subject line, part a", "b", "", 2},
        {3, "A long subject line, Part A", "c", "y", 1},
        {4, "Sixteen bytes!!!", "d", "", 4},
        {5, "sixteen BYTES!!!", "e", "z", 2},
        {6, "Sixteen bytes!!", "f", "", 5},
        {7, "Sixteen bytes!!!x", "g", "", 6},
        {8, "re: sixteen bytes!!!", "h", "", 1},
        {9, "", "i", "", 7},
        {10, "Re:", "j", "", 8},
        {11, "\xe9t\xe9", "k", "", 9},
        {12, "\xc9T\xc9", "l", "", 3},
        {13, "A long subject line, part A", "m", "", 9},
        {14, "A long subject line, part A2", "n", "", 1},  // begins with 13's subject
        {15, "A long SUBJECT line, part", "o", "", 2},     // 13's subject begins with it
        // UTF-8 subjects equal but for the case of their letters past the 16th byte
        {16, "Ärger über den Zugverkehr", "p", "", 4},
        {17, "re: ärger ÜBER DEN zugverkehr", "q", "", 2},
        {18, "Ärger über den Zugverkehr!", "r", "", 3},
        {19, "Привет всем участникам", "s", "", 5},
        {20, "ПРИВЕТ ВСЕМ УЧАСТНИКАМ", "t", "", 1},
    }, [](size_t i, StoredTime &date) {
        if (i == 3)
            date.year = -1;  // 4: the earliest, outside any packed key
        if (i == 4)
            date.mday = 300; // 5: the latest of its subject
    });
    const std::vector<ULONG> expected = InStableSubjectOrder(d_);
    Build(ByNumber());
    EXPECT_EQ(Numbers(d_), expected);
    // Equal subjects join the first of them; a longer or shorter one does not.
    EXPECT_EQ(Node(8)->parent, Node(4));
    EXPECT_EQ(Node(5)->parent, Node(4));
    EXPECT_EQ(Node(6)->parent, nullptr);
    EXPECT_EQ(Node(7)->parent, nullptr);
    EXPECT_EQ(Node(13)->parent, Node(2));
    EXPECT_EQ(Node(3)->parent, Node(2)); // its parent is not stored: it joins by subject
    EXPECT_EQ(Node(1)->parent, nullptr);
    EXPECT_EQ(Node(14)->parent, nullptr);
    EXPECT_EQ(Node(15)->parent, nullptr);
    EXPECT_EQ(Node(16)->parent, Node(17));
    EXPECT_EQ(Node(18)->parent, nullptr);
    EXPECT_EQ(Node(19)->parent, Node(20));
}

TEST_F(ArtTree, PresortOfManyDistinctSubjectsKeepsTheirOrderAndJoinsEqualOnes)
{
    // More distinct subjects than the presort's first table holds: each twice, in two cases.
    const int subjects = 1500;
    std::vector<std::string> texts, ids;
    for (int i = 0; i < subjects; ++i) {
        texts.push_back("Subject Number " + std::to_string((i * 7919) % subjects));
        texts.push_back("re: SUBJECT number " + std::to_string((i * 7919) % subjects));
        ids.push_back("a" + std::to_string(i));
        ids.push_back("b" + std::to_string(i));
    }
    std::vector<H> hs;
    for (int i = 0; i < 2 * subjects; ++i)
        hs.push_back({(ULONG)(i + 1), texts[i].c_str(), ids[i].c_str(), "", 1 + i % 2});
    AddAll(hs);
    const std::vector<ULONG> expected = InStableSubjectOrder(d_);
    Build(ByNumber());
    EXPECT_EQ(Numbers(d_), expected);
    for (int i = 0; i < subjects; ++i)
        ASSERT_EQ(Node((ULONG)(2 * i + 2))->parent, Node((ULONG)(2 * i + 1))) << i;
}

TEST_F(ArtTree, PresortOfALargeGroupGivesTheSubjectComparisonsOrderAndKeepsTiesInPlace)
{
    // 800 headers: subjects in several spellings of a few topics, replies whose parents are
    // stored and replies whose parents are not, Message-IDs given twice, and only four distinct
    // dates, so that many headers compare equal; the presort sorts them as a stable sort by
    // CompareThreadSubjects does, equal ones in the order the group had them.
    const char *const spellings[] = {"Printer driver", "Re: printer DRIVER", "re:Printer driver", "Kernel 6.1",
                                     "RE: kernel 6.1", "Weekend trip", "Re:  weekend trip", "Questions"};
    std::vector<std::string> ids, parents;
    for (int i = 0; i < 800; ++i) {
        ids.push_back(i % 97 == 5 ? "twice" : "id" + std::to_string(i));
        parents.push_back(i % 3 == 0 ? "" : i % 3 == 1 ? "id" + std::to_string(i / 2) : "missing" + std::to_string(i));
    }
    std::vector<H> hs;
    for (int i = 0; i < 800; ++i)
        hs.push_back({(ULONG)(1000 - i), spellings[(i * 5) % 8], ids[i].c_str(), parents[i].c_str(), 1 + i % 4});
    AddAll(hs, [](size_t, StoredTime &date) { date.min = 0; }); // ties: only the day tells the dates apart
    const std::vector<ULONG> expected = InStableSubjectOrder(d_);
    Build(ByNumber());
    EXPECT_EQ(Numbers(d_), expected);
    // Each reply whose parent is stored hangs below it (the references go back to earlier
    // articles only, so no loop forms); the others are at the top or joined by subject.
    const std::set<std::string> stored(ids.begin(), ids.end());
    for (ULONG i = 0; i < threads_.count; ++i) {
        const ThreadNode *n = &threads_.nodes[i];
        const std::string parent = HeaderParentLocal(n->header);
        if (stored.count(parent)) {
            ASSERT_NE(n->parent, nullptr) << n->header->number;
            EXPECT_EQ(std::string(HeaderMsgIdLocal(n->parent->header)), parent) << n->header->number;
        }
    }
}

// The tree is the same whatever the keys of the headers' texts say, as long as equal texts have
// equal keys: when every key is the same (only the texts tell the subjects and ids apart), when
// the headers carry no keys (the texts are read instead), and when some do and some do not.
TEST_F(ArtTree, TheTreeIsTheSameWhenTheKeysCollideOrAreLeftToTheTexts)
{
    const char *const subjects[] = {"Linux", "Re: linux", "RE:LINUX", "Other", "Re: Other",
                                    "Caf\xc3\xa9", "Re: CAF\xc3\x89", "", "Re:",
                                    "Third one that runs past sixteen bytes", "re: third ONE that runs past sixteen bytes",
                                    "Third one that runs past sixteen bytez"};
    std::vector<std::string> ids, parents;
    for (int i = 0; i < 90; ++i) {
        // Ids given twice in two cases, references in other cases, to missing and later articles.
        ids.push_back(i % 11 == 4 ? "" : std::string(i % 3 ? "id" : "ID") + std::to_string(i / 2));
        parents.push_back(i % 4 == 0   ? ""
                          : i % 4 == 1 ? "Id" + std::to_string((i * 5) % 40)
                          : i % 4 == 2 ? "missing." + std::to_string(i % 7)
                                       : "iD" + std::to_string(i / 2 + 1));
    }
    std::vector<H> hs;
    for (int i = 0; i < 90; ++i)
        hs.push_back({(ULONG)(200 - i), subjects[(i * 7) % 12], ids[i].c_str(), parents[i].c_str(), 1 + i % 3});
    AddAll(hs, [](size_t i, StoredTime &date) { date.min = (LONG)(i % 5); });
    const std::vector<ArticleHeader *> original(d_->headers, d_->headers + d_->info.headerCount);
    auto build = [&](const SortContext &ctx) {
        std::copy(original.begin(), original.end(), d_->headers);
        for (ULONG i = 0; i < d_->info.headerCount; ++i)
            DynHeapSetOwner(d_->headers[i], (void **)&d_->headers[i]);
        std::string out = Build(ctx) + " |";
        for (ULONG n : Numbers(d_))
            out += " " + std::to_string(n);
        return out;
    };
    SortContext bySubject = ByNumber();
    bySubject.order[0] = SORT_KEY_SUBJECT;
    bySubject.direction[SORT_KEY_SUBJECT] = SORT_ASCENDING;
    bySubject.order[1] = SORT_KEY_NUMBER;
    const std::string expected[2] = {build(ByNumber()), build(bySubject)};
    EXPECT_NE(expected[0].find('('), std::string::npos) << "threads formed";

    const ULONG kAlike = 0x5555u;
    struct Rewrite {
        const char *name;
        std::function<ULONG(ULONG key, size_t index)> key;
    } rewrites[] = {
        {"every key alike",
         [=](ULONG k, size_t) { return k == HEADER_KEY_EMPTY || k == HEADER_KEY_UNKNOWN ? k : kAlike; }},
        {"no keys", [](ULONG, size_t) { return HEADER_KEY_UNKNOWN; }},
        {"no keys on every other header", [](ULONG k, size_t i) { return i % 2 ? HEADER_KEY_UNKNOWN : k; }},
    };
    for (const Rewrite &r : rewrites) {
        SCOPED_TRACE(r.name);
        for (size_t i = 0; i < original.size(); ++i) {
            ArticleHeader *h = original[i];
            ArticleHeaderValues values;
            HeaderValuesOf(h, &values);
            const LoneHeader made(values); /* with the keys the store makes */
            h->subjectKey = r.key(made.get()->subjectKey, i);
            h->idKey = r.key(made.get()->idKey, i);
            h->parentKey = r.key(made.get()->parentKey, i);
        }
        EXPECT_EQ(build(ByNumber()), expected[0]);
        EXPECT_EQ(build(bySubject), expected[1]);
    }
}

// A text written in UTF-8 here, in code page cp.
std::string InCodePage(ULONG cp, const char *utf8)
{
    char out[256];
    EXPECT_TRUE(WinCpTranslateString(0, CP_UTF8, utf8, cp, sizeof out, out)) << utf8;
    return out;
}

struct FoldCase {
    const char *name;
    ULONG cp;
    const char *subject, *other;  // one subject, the other in other cases
    const char *first, *second;   // their bytes in the code page order them the other way round
};

const FoldCase kFoldCases[] = {
    {"Utf8Latin", CP_UTF8, "Ärger über Öl", "Re: äRGER ÜBER öl", "äa", "Äb"},
    {"Utf8Cyrillic", CP_UTF8, "Привет всем", "Re: ПРИВЕТ Всем", "жа", "Жб"},
    {"Utf8Greek", CP_UTF8, "Γειας σας", "re: ΓΕΙΑΣ ΣΑΣ", "σα", "Σβ"},
    {"Cp850Latin", 850, "Ärger über Öl", "Re: äRGER ÜBER öl", "Äa", "äb"},
    {"Cp866Cyrillic", 866, "Привет всем", "Re: ПРИВЕТ Всем", "жа", "Жб"},
    {"Cp1253Greek", 1253, "Γειας σας", "Re: ΓΕΙΑΣ ΣΑΣ", "σα", "Σβ"},
};

class CaseFolding : public ArtTree, public ::testing::WithParamInterface<FoldCase> {};

// Subjects that differ only in the case of their letters (Latin, Cyrillic, Greek with its final
// sigma) are one subject: they thread together; and subjects and composers sort by their
// letters whatever their case, in UTF-8 and in single-byte code pages.
TEST_P(CaseFolding, SubjectsAndComposersCompareByLettersWhateverTheirCase)
{
    const FoldCase &c = GetParam();
    ScopedProcessCodePage cp(c.cp);
    const std::string subject = InCodePage(c.cp, c.subject), other = InCodePage(c.cp, c.other),
                      first = InCodePage(c.cp, c.first), second = InCodePage(c.cp, c.second);
    const std::string firstFrom = first + " <f@example.com>", secondFrom = second + " <s@example.com>";
    AddAll({
        {1, subject.c_str(), "a", "", 1},
        {2, other.c_str(), "b", "", 2},
        {3, first.c_str(), "c", "", 3, 0, 10, firstFrom.c_str()},
        {4, second.c_str(), "d", "", 4, 0, 10, secondFrom.c_str()},
    });
    EXPECT_EQ(Build(ByNumber()), "1(2) 3 4");
    EXPECT_LT(CompareThreadSubjects(&Node(3)->header, &Node(4)->header), 0);
    for (int key : {SORT_KEY_SUBJECT, SORT_KEY_COMPOSER}) {
        SortContext ctx = ByNumber(1);
        ctx.order[0] = (UCHAR)key;
        ctx.order[1] = SORT_KEY_NUMBER;
        ctx.direction[key] = SORT_ASCENDING;
        const std::string shape = Build(ctx);
        EXPECT_LT(shape.find('3'), shape.find('4')) << "key " << key << ": " << shape;
        if (key == SORT_KEY_SUBJECT) {
            EXPECT_NE(shape.find("1 2"), std::string::npos) << shape;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CaseFolding, ::testing::ValuesIn(kFoldCases),
                         [](const ::testing::TestParamInfo<FoldCase> &i) { return std::string(i.param.name); });

// Raw 8-bit subjects that are no UTF-8 (shown with U+FFFD in place of their bytes) thread
// together only when their bytes are the same, and sort by those bytes.
TEST_F(ArtTree, SubjectsDifferingOnlyInBytesThatAreNoUtf8AreDifferentSubjects)
{
    ScopedProcessCodePage cp(CP_UTF8);
    AddAll({
        {1, "Gr\xfc\xdf" "e", "a", "", 1},
        {2, "Re: Gr\xe4\xdf" "e", "b", "", 2},
        {3, "Re: gr\xfc\xdf" "E", "c", "", 3},
        {4, "Gr\xef\xbf\xbd\xef\xbf\xbd" "e", "d", "", 4},  // the characters U+FFFD themselves
    });
    EXPECT_EQ(Build(ByNumber()), "1(3) 2 4");
    EXPECT_LT(CompareThreadSubjects(&Node(2)->header, &Node(1)->header), 0);
    EXPECT_LT(CompareThreadSubjects(&Node(4)->header, &Node(2)->header), 0);
    SortContext ctx = ByNumber();
    ctx.order[0] = SORT_KEY_SUBJECT;
    ctx.order[1] = SORT_KEY_NUMBER;
    ctx.direction[SORT_KEY_SUBJECT] = SORT_ASCENDING;
    EXPECT_EQ(Build(ctx), "4 2 1(3)");
}

struct CycleCase {
    const char *name;
    std::vector<H> headers;
    const char *shape;
};

TEST_F(ArtTree, ReferenceCyclesLeaveATreeWithEveryArticleOnce)
{
    const CycleCase cases[] = {
        {"self-reply", {{1, "X", "a", "a", 1}}, "1"},
        {"two articles answering each other", {{1, "X", "a", "b", 1}, {2, "Y", "b", "a", 2}}, "2(1)"},
        {"a loop of three",
         {{1, "X", "a", "c", 1}, {2, "Y", "b", "a", 2}, {3, "Z", "c", "b", 3}},
         "3(1(2))"},
        {"a loop below a real root",
         {{1, "Root", "r", "", 1}, {2, "X", "a", "b", 2}, {3, "Y", "b", "a", 3}, {4, "Z", "c", "r", 4}},
         "1(4) 3(2)"},
    };
    for (const CycleCase &c : cases) {
        SCOPED_TRACE(c.name);
        TruncateGroupHeaders(d_, 0);
        AddAll(c.headers);
        EXPECT_EQ(Build(ByNumber()), c.shape);
    }
}

TEST_F(ArtTree, ThreadCountsPerNode)
{
    AddAll({
        {1, "Linux", "a", "", 1, HF_READ},
        {2, "Re: Linux", "b", "a", 2},
        {3, "Re: Linux", "c", "b", 3, HF_READ},
        {4, "Re: Linux", "d", "a", 4},
        {5, "Other", "e", "", 1},
    });
    ASSERT_EQ(Build(ByNumber()), "1(2(3) 4) 5");
    struct {
        ULONG number, rows, unread;
    } want[] = {{1, 3, 2}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
    for (const auto &w : want) {
        ULONG rows = 99, unread = 99;
        CountThreadNodes(Node(w.number), &rows, &unread);
        EXPECT_EQ(rows, w.rows) << w.number;
        EXPECT_EQ(unread, w.unread) << w.number;
    }
}

TEST_F(ArtTree, WithoutThreadingEveryHeaderIsATopRow)
{
    AddAll({
        {3, "Re: Linux", "c", "b", 3},
        {1, "Linux", "a", "", 1},
        {2, "Re: Linux", "b", "a", 2},
    });
    EXPECT_EQ(Build(ByNumber(1)), "1 2 3");
}

TEST_F(ArtTree, HiddenDeletedAndGoneArticlesAreLeftOut)
{
    AddAll({
        {1, "a", "a", "", 1, HF_HIDDEN},
        {2, "b", "b", "", 1, HF_DELETED},
        {3, "c", "c", "", 1, HF_UNAVAILABLE | HF_BODY},
        {4, "d", "d", "", 1, HF_UNAVAILABLE},
        {5, "e", "e", "", 1},
    });
    d_->info.purgeBodyGone = 1;
    EXPECT_EQ(Build(ByNumber()), "4 5");
    d_->info.purgeBodyGone = 0;
    d_->info.purgeHeaderGone = 1;
    EXPECT_EQ(Build(ByNumber()), "3 5");
    EXPECT_EQ(Build(ByNumber(), 1), "3 4 5");  // a local group shows articles gone from the server
}

struct ParamCase {
    const char *param;
    int ok;
    char bad;
    std::vector<int> keys;
    std::vector<int> directions;  // of those keys
};

TEST(SortParameter, KeysDirectionsAndErrors)
{
    const ParamCase cases[] = {
        {"-D", 1, 0, {SORT_KEY_DATE}, {SORT_DESCENDING}},
        {"+R-D", 1, 0, {SORT_KEY_UNREAD, SORT_KEY_DATE}, {SORT_ASCENDING, SORT_DESCENDING}},
        {"nrlscdta", 1, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"L-s+C", 1, 0, {SORT_KEY_LINES, SORT_KEY_SUBJECT, SORT_KEY_COMPOSER}, {0, 1, 0}},
        {"DX", 0, 'X', {SORT_KEY_DATE}, {SORT_ASCENDING}},
        {"D S", 0, ' ', {SORT_KEY_DATE}, {SORT_ASCENDING}},
        {"NRLSCDTAX", 1, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}},  // a 9th letter and on: ignored
        {"", 1, 0, {}, {}},
    };
    for (const ParamCase &c : cases) {
        WindowSortKeys keys;
        char bad = 0;
        EXPECT_EQ(ParseSortParameter(c.param, &keys, &bad), c.ok) << c.param;
        EXPECT_EQ(bad, c.bad) << c.param;
        ASSERT_EQ(keys.count, (LONG)c.keys.size()) << c.param;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(keys.keys[i], c.keys[i]) << c.param;
            EXPECT_EQ(keys.direction[c.keys[i]], c.directions[i]) << c.param;
        }
    }
    char text[64];
    FormatSortError(text, sizeof text, 'X');
    EXPECT_STREQ(text, "Error: Unknown sort type 'X'");
}

TEST(SortParameter, WindowKeysReplaceTheFirstPositions)
{
    GroupInfo info{};
    info.sortUseDefaults = 0;
    const UCHAR order[SORT_KEY_SLOTS] = {3, 5, 7, 0, 1, 2, 4, 6, 0, 0};
    std::memcpy(info.sortOrder, order, sizeof order);
    std::memset(info.sortDirection, SORT_ASCENDING, sizeof info.sortDirection);
    WindowSortKeys keys;
    ASSERT_EQ(ParseSortParameter("-A", &keys, nullptr), 1);
    SortContext ctx;
    FillSortContext(&ctx, &info, &keys);
    EXPECT_EQ(ctx.order[0], SORT_KEY_NUMBER);
    EXPECT_EQ(ctx.order[1], SORT_KEY_DATE);
    EXPECT_EQ(ctx.direction[SORT_KEY_NUMBER], SORT_DESCENDING);
    EXPECT_EQ(ctx.direction[SORT_KEY_SUBJECT], SORT_ASCENDING);
}

TEST_F(ArtTree, EverySortKeyBothWays)
{
    AddAll({
        {1, "beta", "a", "", 2, HF_READ | HF_BODY, 30, "Zed <z@example.com>"},
        {2, "Re: alpha", "b", "", 3, HF_NEW, 10, "adam <a@example.com>"},
        {3, "Gamma", "c", "", 1, HF_READ, 20, "Mary <m@example.com>"},
    });
    struct {
        const char *param, *shape;
    } cases[] = {
        {"N", "1 3 2"}, {"-N", "2 1 3"}, {"R", "1 3 2"}, {"-R", "2 1 3"},
        {"L", "2 3 1"}, {"-L", "1 3 2"}, {"S", "2 1 3"}, {"-S", "3 1 2"},
        {"C", "2 3 1"}, {"-C", "1 3 2"}, {"D", "3 1 2"}, {"-D", "2 1 3"},
        {"T", "2 3 1"}, {"-T", "1 2 3"}, {"A", "1 2 3"}, {"-A", "3 2 1"},
    };
    for (const auto &c : cases) {
        WindowSortKeys keys;
        ASSERT_EQ(ParseSortParameter(c.param, &keys, nullptr), 1);
        SortContext ctx = ByNumber();
        std::memset(ctx.order, 0xFF, sizeof ctx.order);
        std::memset(ctx.direction, SORT_UNUSED, sizeof ctx.direction);
        for (LONG i = 0; i < keys.count; ++i) {
            ctx.order[i] = keys.keys[i];
            ctx.direction[keys.keys[i]] = keys.direction[keys.keys[i]];
        }
        EXPECT_EQ(Build(ctx), c.shape) << c.param;
        // The exported comparator agrees with the order of the build.
        EXPECT_LE(CompareBySortKeys(&ctx, threads_.first, threads_.first->next), 0) << c.param;
    }
}

TEST_F(ArtTree, UnreadThreadsLastNewestFirstWithinEach)
{
    AddAll({
        {1, "a", "a", "", 1, HF_READ},
        {2, "b", "b", "", 2},
        {3, "c", "c", "", 3, HF_READ},
        {4, "d", "d", "", 4},
        {5, "Re: a", "e", "a", 5},  // makes thread 1 unread
    });
    WindowSortKeys keys;
    ASSERT_EQ(ParseSortParameter("+R-D", &keys, nullptr), 1);
    SortContext ctx = ByNumber();
    std::memset(ctx.order, 0xFF, sizeof ctx.order);
    std::memset(ctx.direction, SORT_UNUSED, sizeof ctx.direction);
    ctx.order[0] = keys.keys[0];
    ctx.order[1] = keys.keys[1];
    std::memcpy(ctx.direction, keys.direction, sizeof ctx.direction);
    EXPECT_EQ(Build(ctx), "3 4 2 1(5)");
}

TEST(ArticleTexts, ComposerFormats)
{
    struct {
        const char *from;
        LONG format;
        const char *want;
    } cases[] = {
        {"Ann Smith <ann@example.com>", COMPOSER_NAME, "Ann Smith"},
        {"ann@example.com (Ann Smith)", COMPOSER_NAME, "Ann Smith"},
        {"\"Ann Smith\" <ann@example.com>", COMPOSER_NAME, "Ann Smith"},
        {"ann@example.com", COMPOSER_NAME, "ann@example.com"},
        {"()", COMPOSER_NAME, "()"},
        {"Ann Smith <ann@example.com>", COMPOSER_ADDRESS, "ann@example.com"},
        {"ann@example.com (Ann Smith)", COMPOSER_ADDRESS, "ann@example.com"},
        {"Ann <ann@example.com", COMPOSER_ADDRESS, "Ann <ann@example.com"},  // never closed
        {"Ann Smith <ann@example.com>", COMPOSER_WHOLE, "Ann Smith <ann@example.com>"},
    };
    for (const auto &c : cases) {
        char text[HDR_COMPOSER_SIZE + 8];
        std::snprintf(text, sizeof text, "%s", c.from);
        ExtractComposerName(text, c.format);
        EXPECT_STREQ(text, c.want) << c.from << " format " << c.format;
    }
}

TEST(ArticleTexts, DatesAndReStripping)
{
    StoredTime t{};
    t.mday = 5;
    t.mon = 2;
    t.hour = 9;
    t.min = 7;
    char out[32];
    EXPECT_STREQ(FormatHeaderDate(&t, out, sizeof out), " 5 Mar 09:07");
    t.mday = 28;
    t.hour = 23;
    t.min = 59;
    EXPECT_STREQ(FormatHeaderDate(&t, out, sizeof out), "28 Mar 23:59");
    t.mday = 123; // wider than its two places
    t.hour = -1;
    EXPECT_STREQ(FormatHeaderDate(&t, out, sizeof out), "123 Mar -1:59");
    EXPECT_STREQ(FormatHeaderDate(&t, out, 6), "123 M"); // cut to the room given
    t.mday = 5;
    t.hour = 9;
    EXPECT_STREQ(FormatHeaderDate(&t, out, 8), " 5 Mar ");
    t.mon = 12;
    EXPECT_STREQ(FormatHeaderDate(&t, out, sizeof out), "BAD DATE");
    t.mon = -1;
    EXPECT_STREQ(FormatHeaderDate(&t, out, sizeof out), "BAD DATE");

    struct {
        const char *subject, *shown;
    } cases[] = {
        {"Re:Hello", "Hello"}, {"Re: Hello", "Hello"}, {"RE:  Hello", "Hello"},
        {"Hello", "Hello"}, {"Re", "Re"}, {"Re:", ""}, {"Reply: x", "Reply: x"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(SubjectWithoutRe(c.subject), c.shown) << c.subject;
}

TEST(ArticleTexts, RowRecordColoursAndBitmaps)
{
    ArticleHeaderValues v{};
    v.subject = "Re:Hello";
    v.composer = "Ann <ann@example.com>";
    v.lines = 42;
    v.date.mday = 1;
    v.date.mon = 0;
    LoneHeader lone(v);
    ArticleHeader &h = *lone.get();
    SortContext ctx{};
    ctx.stripRe = 1;
    ctx.composerFormat = COMPOSER_NAME;
    ArticleTreeBitmaps bm{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    struct {
        ULONG flags;
        int subjectPair;
        ULONG status, right;
    } cases[] = {
        {0, ROW_COLOURS_UNREAD, 0, 0},
        {HF_READ | HF_HIGHLIGHTED, ROW_COLOURS_READ, 0, 0},
        {HF_HIGHLIGHTED | HF_OWN_REPLY, ROW_COLOURS_HIGHLIGHTED, 0, 0},
        {HF_OWN_REPLY | HF_BODY, ROW_COLOURS_OWN_REPLY, 1, 0},
        {HF_BODY | HF_UNAVAILABLE | HF_NEW, ROW_COLOURS_UNREAD, 3, 5},
        {HF_NEW | HF_KEPT, ROW_COLOURS_UNREAD, 0, 7},
    };
    ArticleRowTexts texts{};
    for (const auto &c : cases) {
        h.flags = c.flags;
        ArticleRowData row;
        FillArticleRow(&row, &h, &ctx, &bm, &texts);
        EXPECT_STREQ(row.subject, "Hello");
        EXPECT_STREQ(row.composer, "Ann");
        EXPECT_STREQ(row.lines, "42");
        EXPECT_STREQ(row.date, " 1 Jan 00:00");
        EXPECT_STREQ(row.counts, "");
        EXPECT_EQ(row.subjectColours[0], c.subjectPair) << c.flags;
        EXPECT_EQ(row.subjectColours[1], c.subjectPair + 1) << c.flags;
        EXPECT_EQ(row.composerColours[0], ROW_COLOURS_OTHER);
        EXPECT_EQ(TreeRowGetHandle(row.flags), c.status) << c.flags;
        EXPECT_EQ(TreeRowGetHandle(row.flags + 2 * TREE_BITMAP_PAIR_SIZE), c.right) << c.flags;
    }
    ctx.stripRe = 0;
    ArticleRowData row;
    FillArticleRow(&row, &h, &ctx, &bm, &texts);
    EXPECT_STREQ(row.subject, "Re:Hello");
    FreeArticleRowTexts(&texts);
}

TEST_F(ArtTreeWindow, BuildsThreadedRowsWithCountsAndLocations)
{
    AddSmallGroup();
    CreateArticleTree(d_, client_);
    // Threads collapsed: only the top rows are in the display chain.
    EXPECT_EQ(Shown(), "1:1 5:1 7:1 9:1");
    ASSERT_EQ(W().locationCount, 8u);  // the hidden article has no row
    EXPECT_EQ(RowOf(8), nullptr);
    for (ULONG i = 0; i < W().locationCount; ++i)
        EXPECT_EQ(d_->headers[W().locations[i].index]->number, W().locations[i].number);
    EXPECT_STREQ(Data(1)->counts, "(3/2)");
    EXPECT_STREQ(Data(2)->counts, "(1/0)");
    EXPECT_STREQ(Data(3)->counts, "");
    EXPECT_STREQ(Data(5)->counts, "(1/1)");
    EXPECT_STREQ(Data(7)->counts, "");
    EXPECT_STREQ(Data(9)->subject, "Compiler flags");
    EXPECT_STREQ(Data(3)->composer, "Bob");
    // Ancestors of a new article carry the thread-has-new bitmap.
    EXPECT_EQ(TreeRowGetHandle(Data(1)->flags + TREE_BITMAP_PAIR_SIZE), W().bitmaps.threadNew[0]);
    EXPECT_EQ(TreeRowGetHandle(Data(2)->flags + TREE_BITMAP_PAIR_SIZE), 0u);
    EXPECT_EQ(TreeRowGetHandle(Data(5)->flags + TREE_BITMAP_PAIR_SIZE), W().bitmaps.threadNew[0]);
    ASSERT_NE(W().bitmaps.threadNew[0], 0u);
    EXPECT_EQ(RowOf(2)->user2, (TREEVALUE)HF_NEW);
    EXPECT_EQ(StatusLine(), "Creating the article tree... (100%)");
}

TEST_F(ArtTreeWindow, RebuildKeepsExpandedAndSelectedRows)
{
    AddSmallGroup();
    CreateArticleTree(d_, client_);
    ExpandTreeSubtree(tree_, RowOf(1));
    SelectOnlyTreeItem(tree_, RowOf(4), (LONG)QueryTreeItemRow(tree_, RowOf(4)));
    ASSERT_EQ(Shown(), "1:1 2:2 3:3 4:2 5:1 7:1 9:1");
    // A new reply arrives; the rebuild shows the same rows open and selected.
    AddAll({{10, "Re: Weekend hiking trip", "j", "e", 6, HF_NEW, 9, "Hal <hal@example.com>"}});
    CreateArticleTree(d_, client_);
    EXPECT_EQ(Shown(), "1:1 2:2 3:3 4:2 5:1 7:1 9:1");
    ASSERT_EQ(Info()->selectionCount, 1);
    EXPECT_EQ(Info()->selection[0]->user1, 4);
    EXPECT_STREQ(Data(5)->counts, "(2/2)");
}

TEST(ArticleTexts, RowTextsAreCutAsTheColumnsAlwaysCutThem)
{
    // Subjects and composers past the columns' sizes, one ending in a two-byte character that
    // would straddle the cut.
    const std::string longSubject(300, 's');
    const std::string straddling = std::string(ROW_SUBJECT_SIZE - 2, 'a') + "\xc3\xa9";
    const std::string longComposer = std::string(280, 'c') + " <c@example.com>";
    const struct {
        std::string subject, composer;
        LONG format;
        size_t subjectShown, composerShown;
    } cases[] = {
        {longSubject, "Ann <ann@example.com>", COMPOSER_NAME, ROW_SUBJECT_SIZE - 1, 3},
        {straddling, longComposer, COMPOSER_WHOLE, ROW_SUBJECT_SIZE - 2, ROW_COMPOSER_SIZE - 1},
    };
    ArticleRowTexts texts{};
    for (const auto &c : cases) {
        ArticleHeaderValues v{};
        v.subject = c.subject.c_str();
        v.composer = c.composer.c_str();
        LoneHeader lone(v);
        ArticleHeader &h = *lone.get();
        SortContext ctx{};
        ctx.composerFormat = c.format;
        ArticleTreeBitmaps bm{};
        ArticleRowData row;
        FillArticleRow(&row, &h, &ctx, &bm, &texts);
        EXPECT_EQ(std::string(row.subject), c.subject.substr(0, c.subjectShown));
        EXPECT_EQ(std::strlen(row.composer), c.composerShown);
    }
    FreeArticleRowTexts(&texts);
}

TEST_F(ArtTreeWindow, RowsKeepTheirTextsOutsideTheirRecords)
{
    // 2,000 headers with long subjects, each of its own: the rows' records and items stay
    // small, whatever room a subject or composer may take.
    std::vector<std::string> subjects, ids;
    std::vector<H> hs;
    for (ULONG i = 0; i < 2000; ++i) {
        subjects.push_back("A subject of an ordinary length for a group, number " + std::to_string(i));
        ids.push_back("id" + std::to_string(i));
    }
    for (ULONG i = 0; i < 2000; ++i)
        hs.push_back(H{i + 1, subjects[i].c_str(), ids[i].c_str(), "", 1 + (int)(i % 28)});
    AddAll(hs);
    ULONG total = 0, before = 0, after = 0, freeBytes = 0;
    DynAllocQueryStats(&total, &before, &freeBytes);
    CreateArticleTree(d_, client_);
    DynAllocQueryStats(&total, &after, &freeBytes);
    ASSERT_EQ(W().locationCount, 2000u);
    EXPECT_LT((after - before) / 2000.0, 300.0);
    EXPECT_EQ(std::string(Data(1234)->subject), subjects[1233]);
    EXPECT_STREQ(Data(1234)->composer, "Ann");
}

TEST_F(ArtTreeWindow, TheStoredColumnLayoutKeepsEveryTextInline)
{
    // What the group's header file keeps of the columns is what it has always kept: the
    // subject and composer as 255-byte texts with their colour pair, by value.
    GroupInfo info{};
    StoreArticleWindowLayout(ArticleWndRecord(client_), &info);
    ASSERT_EQ(info.columnLayout.valid, 1);
    const USHORT kept = TCF_COLOURED | TCF_POINTER | TCF_TREE | TCF_INDENT;
    const struct {
        int column;
        USHORT dataLength, flags;
    } stored[] = {{1, 17, TCF_COLOURED},
                  {2, 16, TCF_COLOURED},
                  {3, 257, TCF_COLOURED | TCF_TREE | TCF_INDENT},
                  {4, 257, TCF_COLOURED},
                  {5, 42, TCF_COLOURED}};
    for (const auto &c : stored) {
        const TreeColumn &col = info.columnLayout.columns[c.column];
        EXPECT_EQ(col.kind, TCK_TEXT) << c.column;
        EXPECT_EQ(col.dataLength, c.dataLength) << c.column;
        EXPECT_EQ(col.flags & kept, c.flags) << c.column;
    }
}

TEST_F(ArtTreeWindow, ChangeSortKeepsTheKeysReadBeforeABadLetter)
{
    ResetStoreFakes();
    EXPECT_EQ(ChangeArticleSort(client_, "-D"), 1u);
    EXPECT_EQ(StoreFake.lastJobFlags, 0x04u);
    EXPECT_EQ(std::string(StoreFake.lastJobKey), key_);
    EXPECT_EQ(ChangeArticleSort(client_, "+LX"), 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Error: Unknown sort type 'X'");
    EXPECT_EQ(StoreFake.jobCount, 1u);
    ASSERT_EQ(W().sortKeys.count, 1);
    EXPECT_EQ(W().sortKeys.keys[0], SORT_KEY_LINES);
}

TEST_F(ArtTreeWindow, ReferenceChainsDeeperThanTheTreeLevelsStayWhole)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 700; ++i)
        ids.push_back("id" + std::to_string(i));
    std::vector<H> chain;
    for (int i = 0; i < 700; ++i)
        chain.push_back(H{(ULONG)i + 1, i ? "Re: deep" : "deep", ids[i].c_str(), i ? ids[i - 1].c_str() : "",
                          1 + i % 28});
    AddAll(chain);
    CreateArticleTree(d_, client_);
    EXPECT_EQ(W().locationCount, 700u);
    EXPECT_STREQ(Data(1)->counts, "(699/699)");
    // The rows below the tree's last level hang side by side under the last parent, and are
    // counted as the tree holds them.
    EXPECT_STREQ(Data(254)->counts, "(446/446)");
    EXPECT_STREQ(Data(255)->counts, "");
    ExpandTreeSubtree(tree_, RowOf(1));
    EXPECT_EQ(Info()->rowCount, 700u);
}

TEST_F(ArtTreeWindow, EmptyGroupClearsTheTree)
{
    AddSmallGroup();
    CreateArticleTree(d_, client_);
    ASSERT_NE(Shown(), "");
    TruncateGroupHeaders(d_, 0);
    CreateArticleTree(d_, client_);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(W().locationCount, 0u);  // no location points at a row that is gone
    // A group whose every article is hidden is cleared the same way.
    AddAll({{20, "gone", "g", "", 1, HF_HIDDEN}});
    CreateArticleTree(d_, client_);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(W().locationCount, 0u);
}

TEST_F(ArtTreeWindow, PictureOfASmallThreadedGroup)
{
    AddSmallGroup();
    CreateArticleTree(d_, client_);
    ExpandTreeSubtree(tree_, RowOf(1));
    SelectOnlyTreeItem(tree_, RowOf(7), (LONG)QueryTreeItemRow(tree_, RowOf(7)));
    WinSendMsg(tree_, CTM_SETTREELINES, nullptr, nullptr);
    WinInvalidateRect(client_, nullptr, TRUE);
    Pump();
    EXPECT_TRUE(MatchesReferenceWindow(frame_, "article_tree", 0.02));
}

}  // namespace

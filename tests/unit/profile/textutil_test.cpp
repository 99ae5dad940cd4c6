// Field splitting, line-end removal and unique file names in a store directory.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "profile/settings.h"
#include "profile/textutil.h"
#include "support/tempdir.h"

namespace {

// The end is an offset into the source where the field stopped, or -1 when there is no such field;
// it is not the length of the field.
struct FieldCase {
    const char *source;
    LONG index;
    char delimiter;
    int collapse;
    const char *field;
    LONG end;
};

// With collapsing, a run of delimiters counts as one and leading ones are skipped, so field 1 of
// "a,,b" is "b", ending at 4. Without it, field 1 is the empty text between the commas, ending at
// 2. A line end is dropped from the field but counted in the end: "211 12\r\n" gives "12" and 8.
// An empty source still has a field 0.
TEST(GetFieldTable, FieldsRunsAndEnds) {
    const FieldCase cases[] = {
        {"a,,b", 1, ',', 1, "b", 4},
        {"a,,b", 1, ',', 0, "", 2},
        {"a,,b", 2, ',', 0, "b", 4},
        {"a,b", 3, ',', 0, "", -1},
        {"  211 1234 3000 3999 alt.test", 0, ' ', 1, "211", 5},
        {"  211 1234 3000 3999 alt.test", 4, ' ', 1, "alt.test", 29},
        {"211 12\r\n", 1, ' ', 1, "12", 8},
        {"one\ttwo", 1, '\t', 0, "two", 7},
        {"", 0, ',', 0, "", 0},
    };
    for (const FieldCase &c : cases) {
        // Filled beforehand so that a field reported as absent must also clear the output.
        char out[32] = "junk";
        EXPECT_EQ(GetField(c.source, out, sizeof out, c.index, c.delimiter, c.collapse), c.end) << c.source << " " << c.index;
        EXPECT_STREQ(out, c.field) << c.source << " " << c.index;
    }
}

TEST(GetFieldTable, ALongFieldIsCutToTheDestination) {
    std::string source = "x," + std::string(100, 'y') + ",z";
    char out[8];
    // The end belongs to the whole field, 2 + 100 = 102, though only seven characters fit, so a
    // caller can go on reading after it.
    EXPECT_EQ(GetField(source.c_str(), out, sizeof out, 1, ',', 0), 102);
    EXPECT_STREQ(out, "yyyyyyy");
}

TEST(RemoveCrLfTable, LineEndsGoEverywhere) {
    char text[] = "a\r\nb\rc\nd";
    RemoveCrLf(text);
    EXPECT_STREQ(text, "abcd");
}

class UniqueNames : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fills the whole record, so it has to come before the directory names are set.
        BuildDefaultGlobalSettings(&Globals);
        std::strcpy(Globals.postQueueDir, "POSTQ");
        std::strcpy(Globals.articlesDir, "ARTICLES");
        std::strcpy(Globals.headersDir, "HEADERS");
        std::strcpy(Globals.decodeDir, "DECODED");
    }
    ScopedTempDir dir;
};

TEST_F(UniqueNames, TakenNameIsSkipped) {
    std::filesystem::create_directory("POSTQ");
    // The lower-case name also blocks the upper-case 0000001F.PQ that number 0x1F would produce,
    // so the next number, 0x20, is used.
    WriteFileBytes("POSTQ/0000001f.PQ", "x");
    char name[32];
    // The result counts the zero: 11 characters + 1 = 12, which leaves 0 free to mean failure.
    EXPECT_EQ(MakeUniqueFileName(name, sizeof name, 0x1F, "POSTQ", "PQ"), (LONG)std::strlen("00000020.PQ") + 1);
    EXPECT_STREQ(name, "00000020.PQ");
    EXPECT_TRUE(std::filesystem::exists("POSTQ/00000020.PQ")); // made, so nobody else takes it
}

TEST_F(UniqueNames, NameThatDoesNotFitTheOutputIsCutAndNoFileIsMade) {
    std::filesystem::create_directory("POSTQ");
    struct Case {
        size_t size;
        const char *ext;
        LONG result;
        const char *out;
    } cases[] = {
        {12, "PQ", 12, "00000000.PQ"},     /* exactly room for the name and its zero */
        {11, "PQ", 0, "00000000.P"},       /* one byte short */
        {9, "ATTACH", 0, "00000000"},
        {1, "PQ", 0, ""},
    };
    for (const Case &c : cases) {
        char out[40];
        // The filler after the given size is a guard: out[c.size] must still be 'z' afterwards.
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(MakeUniqueFileName(out, c.size, 0, "POSTQ", c.ext), c.result) << c.size;
        EXPECT_STREQ(out, c.out) << c.size;
        EXPECT_EQ(out[c.size], 'z') << "written past the output: " << c.size;
        size_t files = (size_t)std::distance(std::filesystem::directory_iterator("POSTQ"),
                                             std::filesystem::directory_iterator());
        EXPECT_EQ(files, c.result ? 1u : 0u) << c.size;
        // Empties the directory, because a file made by one row would take the name 00000000 from
        // the next.
        std::filesystem::remove_all("POSTQ");
        std::filesystem::create_directory("POSTQ");
    }
}

TEST_F(UniqueNames, TwoThreadsNeverGetTheSameName) {
    const int perThread = 200;
    std::vector<std::string> a, b;
    auto make = [&](std::vector<std::string> &names) {
        for (int i = 0; i < perThread; ++i) {
            char name[32];
            // Both threads ask from number 0 and so compete for the same names. Each writes to its
            // own vector, which needs no lock; the vectors are read only after both joins.
            if (MakeUniqueFileName(name, sizeof name, 0, "POSTQ", "PQ")) names.push_back(name);
        }
    };
    std::thread t1(make, std::ref(a)), t2(make, std::ref(b));
    t1.join();
    t2.join();
    std::set<std::string> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    // All 400 calls must succeed; the set then drops duplicates, so an equal size means that no
    // name was given out twice.
    EXPECT_EQ(a.size() + b.size(), (size_t)(2 * perThread));
    EXPECT_EQ(all.size(), a.size() + b.size());
}

} // namespace

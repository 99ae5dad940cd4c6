// Profiles: values round-trip through the file, queries copy as PM's do, the file is the
// owner's alone, damage is reported and left alone, and an interrupted write never leaves a
// torn file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <pm/prf.h>

#include "../../../platform/profile/prf_internal.h"

namespace {

// Binary mode keeps the bytes exactly as they are on disk. A file that cannot be opened gives an
// empty string, the same as an empty file, so callers that care about the difference use Exists.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are in the file before the caller's next step.
void WriteAll(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
mode_t ModeOf(const std::string &path) {
    // Zeroed first, so a failed stat gives mode 0, which matches none of the modes the tests
    // expect. The mask drops the file type and keeps the permission bits.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer and not a literal.
        // Each test gets a directory of its own, and the profile in it does not exist until a test
        // writes it.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qprf-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        path_ = dir_ + "/QUILLET.INI";
    }
    void TearDown() override {
        // Disarms a simulated crash that a test set but did not use up; otherwise it could strike
        // the first write of a later test in the same process.
        pmprf::SimulateCrashBeforeRename(std::nullopt);
        std::filesystem::remove_all(dir_);
    }
    HINI Open() {
        HINI h = PrfOpenProfile(NULLHANDLE, path_.c_str());
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a handle. A test therefore runs on with NULLHANDLE
        // after a failed open.
        EXPECT_NE(h, NULLHANDLE) << "error " << PrfQueryLastError();
        return h;
    }
    // Asks for the size first and then reads exactly that many bytes, so zero bytes inside a value
    // survive. "<missing>" keeps an absent key apart from a stored empty value, which gives "". A
    // null key lists the application's key names, and a null application lists the applications.
    std::string Value(HINI h, const char *app, const char *key) {
        ULONG size = 0;
        if (!PrfQueryProfileSize(h, app, key, &size)) return "<missing>";
        std::string v(size, '\0');
        // In and out: the room in the buffer before the call, the number of bytes copied after it.
        ULONG len = size;
        EXPECT_TRUE(PrfQueryProfileData(h, app, key, v.data(), &len));
        EXPECT_EQ(len, size);
        return v;
    }
    // data() of an empty string is not null, so Put with "" stores an empty value. Deleting takes
    // a null pointer, which is why the deletion tests call PrfWriteProfileData directly.
    bool Put(HINI h, const char *app, const char *key, const std::string &v) {
        return PrfWriteProfileData(h, app, key, v.data(), static_cast<ULONG>(v.size()));
    }

    std::string dir_, path_;
};

TEST_F(Profile, ValuesSurviveCloseAndReopen) {
    // The length is given because the literal holds zero bytes and would otherwise end at the
    // first one: five bytes, 00 01 00 FF 00.
    const std::string binary("\0\x01\0\xff\0", 5);
    HINI h = Open();
    ASSERT_TRUE(Put(h, "Quillet", "Globals", "global settings"));
    ASSERT_TRUE(Put(h, "Quillet", "Binary", binary));
    ASSERT_TRUE(Put(h, "Servers", "news.example", ""));
    ASSERT_TRUE(Put(h, "Quillet", "Globals", "changed"));  // replaced, not added
    ASSERT_TRUE(PrfCloseProfile(h));

    h = Open();
    EXPECT_EQ(Value(h, "Quillet", "Globals"), "changed");
    EXPECT_EQ(Value(h, "Quillet", "Binary"), binary);
    EXPECT_EQ(Value(h, "Servers", "news.example"), "");
    // A list is each name with its zero, then one more zero at the end: 8 for "Quillet", 8 for
    // "Servers" and 1 make 17.
    EXPECT_EQ(Value(h, nullptr, nullptr), std::string("Quillet\0Servers\0\0", 17));
    // 8 + 7 + 1 = 16. Globals still comes first although it was written again after Binary, so
    // replacing a value keeps the key's place.
    EXPECT_EQ(Value(h, "Quillet", nullptr), std::string("Globals\0Binary\0\0", 16));
    PrfCloseProfile(h);
}

// One query: the value stored, the room the caller claims to have, and what the buffer and the
// length must be afterwards. The type holds for values both shorter and longer than that room.
struct PrefixCase {
    const char *what;
    std::string stored;
    ULONG bufLen;
    std::string expectBuf;  // the whole 8-byte buffer afterwards (it starts as "########")
    ULONG expectLen;
};

class ProfileQueryData : public Profile, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(ProfileQueryData, CopiesAtMostTheBufferAndSaysHowMuch) {
    const PrefixCase &c = GetParam();
    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileData(h, "A", "K", c.stored.data(), static_cast<ULONG>(c.stored.size())));
    char buf[8];
    // A known filler shows which bytes the call left alone, so both a write past the claimed room
    // and an added terminating zero would be seen.
    std::memset(buf, '#', sizeof buf);
    ULONG len = c.bufLen;
    // A value that does not fit still counts as success. With ten bytes stored and room for 4, the
    // call returns true, copies "abcd" without a zero and sets the length to 4.
    EXPECT_TRUE(PrfQueryProfileData(h, "A", "K", buf, &len));
    EXPECT_EQ(len, c.expectLen);
    EXPECT_EQ(std::string(buf, sizeof buf), c.expectBuf);
    PrfCloseProfile(h);
}

// The last argument turns each case's name into the test's name, so the names must be unique and
// hold no spaces or punctuation. "ZeroBytesInside" gives explicit lengths, 3 stored and 8
// expected, because its strings contain a zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileQueryData,
    ::testing::Values(PrefixCase{"ShorterValueFillsAPrefix", "abc", 8, "abc#####", 3},
                      PrefixCase{"LongerValueIsCut", "abcdefghij", 4, "abcd####", 4},
                      PrefixCase{"ExactFit", "abcdefgh", 8, "abcdefgh", 8},
                      PrefixCase{"EmptyValue", "", 8, "########", 0},
                      PrefixCase{"ZeroBytesInside", std::string("a\0b", 3), 8, std::string("a\0b#####", 8), 3}),
    [](const ::testing::TestParamInfo<PrefixCase> &info) { return info.param.what; });

TEST_F(Profile, MissingApplicationOrKeyIsNotFound) {
    HINI h = Open();
    ASSERT_TRUE(Put(h, "App", "Key", "v"));
    char buf[4];
    // The cast gives the third pair the same type as the other two, which the braced list needs.
    // That pair asks for the key list of an unknown application: it is not found, whereas the
    // application list of an empty profile succeeds and is empty.
    for (auto [app, key] : {std::pair{"App", "Other"}, std::pair{"Other", "Key"}, std::pair{"Other", (const char *)nullptr}}) {
        SCOPED_TRACE(std::string(app) + "/" + (key ? key : "(null)"));
        // Set again on each round, because the query may change it.
        ULONG len = sizeof buf;
        EXPECT_FALSE(PrfQueryProfileData(h, app, key, buf, &len));
        EXPECT_EQ(PrfQueryLastError(), static_cast<ULONG>(PRFERR_NOT_FOUND));
        ULONG size = 0;
        EXPECT_FALSE(PrfQueryProfileSize(h, app, key, &size));
    }
    PrfCloseProfile(h);
}

// A has two keys and B repeats the name k1, so each deletion has a neighbour it must spare: first
// the other key of the same application, then the same key name in another application.
TEST_F(Profile, NullDataDeletesTheKeyAndNullKeyTheApplication) {
    HINI h = Open();
    ASSERT_TRUE(Put(h, "A", "k1", "1"));
    ASSERT_TRUE(Put(h, "A", "k2", "2"));
    ASSERT_TRUE(Put(h, "B", "k1", "3"));
    ASSERT_TRUE(PrfWriteProfileData(h, "A", "k1", nullptr, 0));
    EXPECT_EQ(Value(h, "A", "k1"), "<missing>");
    EXPECT_EQ(Value(h, "A", "k2"), "2");
    ASSERT_TRUE(PrfWriteProfileData(h, "A", nullptr, nullptr, 0));
    EXPECT_EQ(Value(h, "A", "k2"), "<missing>");
    EXPECT_EQ(Value(h, "B", "k1"), "3");
    ASSERT_TRUE(PrfWriteProfileData(h, "B", "k1", nullptr, 0));  // last key: the application goes too
    // The application list is now wholly empty, without even the closing zero that a list with
    // names ends in.
    EXPECT_EQ(Value(h, nullptr, nullptr), "");
    EXPECT_TRUE(PrfWriteProfileData(h, "Gone", "k", nullptr, 0));  // nothing to delete is fine
    EXPECT_FALSE(PrfWriteProfileData(h, "A", nullptr, "x", 1));    // data needs a key
    EXPECT_EQ(PrfQueryLastError(), static_cast<ULONG>(PRFERR_INVALID_PARM));
    PrfCloseProfile(h);
    // Opened again to show that the deletions reached the file and not just the contents in
    // memory.
    h = Open();
    EXPECT_EQ(Value(h, nullptr, nullptr), "");
    PrfCloseProfile(h);
}

TEST_F(Profile, StringsAndNumbersReadAsPmReadsThem) {
    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileString(h, "App", "Name", "Quillet"));
    ULONG size = 0;
    ASSERT_TRUE(PrfQueryProfileSize(h, "App", "Name", &size));
    EXPECT_EQ(size, 8u);  // stored with its zero

    char buf[16];
    // The result counts the terminating zero: seven letters and the zero make 8.
    EXPECT_EQ(PrfQueryProfileString(h, "App", "Name", "dflt", buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "Quillet");
    // Unlike the raw data query, the string query ends a cut value with a zero. Room for 4 gives
    // "Qui" and the zero, and the result is 4.
    EXPECT_EQ(PrfQueryProfileString(h, "App", "Name", "dflt", buf, 4), 4u);
    EXPECT_STREQ(buf, "Qui");
    // The default is copied and counted like a stored string, "dflt" and its zero making 5.
    // Without a default, as in the next query, the result is 0.
    EXPECT_EQ(PrfQueryProfileString(h, "App", "None", "dflt", buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(PrfQueryProfileString(h, "App", "None", nullptr, buf, sizeof buf), 0u);

    // Leading blanks are skipped, a sign is taken and reading stops at the first character that is
    // not a digit, so "15 apples" is 15. Text without a number is 0 and not the default 99; the
    // default stands in only when the key is missing.
    struct {
        const char *stored;
        LONG expect;
    } ints[] = {{"42", 42}, {"-7", -7}, {" 12", 12}, {"15 apples", 15}, {"abc", 0}, {"", 0}};
    for (const auto &c : ints) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(PrfWriteProfileString(h, "App", "Int", c.stored));
        EXPECT_EQ(PrfQueryProfileInt(h, "App", "Int", 99), c.expect);
    }
    EXPECT_EQ(PrfQueryProfileInt(h, "App", "Missing", 99), 99);
    // A null string deletes the key, as null data does in PrfWriteProfileData.
    ASSERT_TRUE(PrfWriteProfileString(h, "App", "Name", nullptr));
    EXPECT_EQ(Value(h, "App", "Name"), "<missing>");
    PrfCloseProfile(h);
}

TEST_F(Profile, MissingFileOpensEmptyAndIsCreatedOnTheFirstWrite) {
    HINI h = Open();
    // Opening alone must not create the file. The write below does so at once, before the handle
    // is closed.
    EXPECT_FALSE(Exists(path_));
    EXPECT_EQ(Value(h, nullptr, nullptr), "");
    ASSERT_TRUE(Put(h, "A", "K", "v"));
    EXPECT_TRUE(Exists(path_));
    PrfCloseProfile(h);
}

TEST_F(Profile, FileIsReadableOnlyByItsOwner) {
    // With no umask in the way, the 0600 below can come only from the profile code and not from
    // the settings of whoever runs the test.
    mode_t old = umask(0);
    HINI h = Open();
    ASSERT_TRUE(Put(h, "A", "K", "password"));
    EXPECT_EQ(ModeOf(path_), 0600u);
    PrfCloseProfile(h);
    chmod(path_.c_str(), 0644);  // widened by somebody: the next write narrows it again
    h = Open();
    ASSERT_TRUE(Put(h, "A", "K", "password2"));
    EXPECT_EQ(ModeOf(path_), 0600u);
    PrfCloseProfile(h);
    // The umask belongs to the whole process, so it is put back for the tests that follow.
    umask(old);
}

TEST_F(Profile, HandlesToOneFileShareItsContents) {
    HINI a = Open();
    // The directory has to exist, or the path through "sub/.." would not resolve.
    std::filesystem::create_directory(dir_ + "/sub");
    std::string other = dir_ + "/sub/../QUILLET.INI";  // the same file, spelt differently
    HINI b = PrfOpenProfile(NULLHANDLE, other.c_str());
    ASSERT_NE(b, NULLHANDLE);
    // Two handles on one set of contents: the write through a is seen through b without opening
    // again, and closing a leaves b usable.
    EXPECT_NE(a, b);
    ASSERT_TRUE(Put(a, "A", "K", "through a"));
    EXPECT_EQ(Value(b, "A", "K"), "through a");
    ASSERT_TRUE(PrfCloseProfile(a));
    ASSERT_TRUE(Put(b, "A", "K", "through b"));
    // A closed handle stays refused, for closing and for queries, even while the other handle
    // keeps the same file open.
    EXPECT_FALSE(PrfCloseProfile(a));
    EXPECT_EQ(PrfQueryLastError(), static_cast<ULONG>(PRFERR_INVALID_HANDLE));
    ULONG len = 0;
    EXPECT_FALSE(PrfQueryProfileSize(a, "A", "K", &len));
    ASSERT_TRUE(PrfCloseProfile(b));
    HINI c = Open();
    EXPECT_EQ(Value(c, "A", "K"), "through b");
    PrfCloseProfile(c);
}

// A missing file opens as an empty profile, but a missing directory is an error already at the
// open, before anything is written.
TEST_F(Profile, OpeningInAMissingDirectoryFails) {
    EXPECT_EQ(PrfOpenProfile(NULLHANDLE, (dir_ + "/none/X.INI").c_str()), NULLHANDLE);
    EXPECT_EQ(PrfQueryLastError(), static_cast<ULONG>(PRFERR_OPEN_FAILED));
    EXPECT_EQ(PrfOpenProfile(NULLHANDLE, nullptr), NULLHANDLE);
    EXPECT_EQ(PrfQueryLastError(), static_cast<ULONG>(PRFERR_INVALID_PARM));
}

// The file's bytes, checked against the documented layout.
TEST_F(Profile, FileLayoutIsTheDocumentedOne) {
    EXPECT_EQ(pmprf::Crc32("123456789", 9), 0xCBF43926u);  // the standard check value
    HINI h = Open();
    ASSERT_TRUE(PrfWriteProfileData(h, "Ap", "K", "\x01\x00\x02", 3));
    PrfCloseProfile(h);
    // Magic, version 1, two zero bytes and the entry count 1; then the entry's application length
    // 2, key length 1 and data length 3, followed by the three texts. Numbers are stored low byte
    // first. The literals are split so that a hex escape cannot swallow a letter after it, as \x00
    // would the A of "Ap". The length, 26 in all, is given because of the zeros.
    std::string expect("QPRF"
                       "\x01\x00" "\x00\x00"
                       "\x01\x00\x00\x00"
                       "\x02\x00" "\x01\x00" "\x03\x00\x00\x00"
                       "Ap" "K" "\x01\x00\x02",
                       4 + 2 + 2 + 4 + 8 + 2 + 1 + 3);
    // The checksum covers everything before it and is appended low byte first, which makes the
    // file 30 bytes.
    uint32_t crc = pmprf::Crc32(expect.data(), expect.size());
    for (int i = 0; i < 4; ++i) expect += static_cast<char>((crc >> (8 * i)) & 0xFF);
    EXPECT_EQ(ReadAll(path_), expect);
}

// One way to spoil a good file: apply takes its bytes and returns the damaged ones. It is a plain
// function pointer, so the lambdas given for it cannot capture anything.
struct Damage {
    const char *what;
    std::string (*apply)(std::string);
};

class ProfileDamagedFile : public Profile, public ::testing::WithParamInterface<Damage> {};

TEST_P(ProfileDamagedFile, IsReportedAndLeftUntouched) {
    HINI h = Open();
    ASSERT_TRUE(Put(h, "App", "Key", "a value long enough to cut"));
    // The second entry makes the true count 2, which the cases that alter the count rely on: 3 is
    // too high and 1 too low.
    ASSERT_TRUE(Put(h, "App", "Key2", "more"));
    PrfCloseProfile(h);
    const std::string damaged = GetParam().apply(ReadAll(path_));
    WriteAll(path_, damaged);
    // A write through the profile code would narrow the mode to 0600, so a mode still at 0644
    // after the failed open shows that the file was not written again, even with the same bytes.
    chmod(path_.c_str(), 0644);

    EXPECT_EQ(PrfOpenProfile(NULLHANDLE, path_.c_str()), NULLHANDLE);
    EXPECT_EQ(PrfQueryLastError(), static_cast<ULONG>(PRFERR_DAMAGED));
    EXPECT_EQ(ReadAll(path_), damaged);
    EXPECT_EQ(ModeOf(path_), 0644u);
}

// Rewrites the entry count and fixes the checksum, so only the structure is wrong.
std::string WithCount(std::string f, uint32_t count) {
    // Takes off the old checksum, the last four bytes, so that the new one covers the header and
    // entries alone.
    f.resize(f.size() - 4);
    // The count sits at offset 8, after the magic (4), the version (2) and two more bytes. A count
    // of 3 becomes 03 00 00 00.
    for (int i = 0; i < 4; ++i) f[8 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    uint32_t crc = pmprf::Crc32(f.data(), f.size());
    for (int i = 0; i < 4; ++i) f += static_cast<char>((crc >> (8 * i)) & 0xFF);
    return f;
}

// An existing file of no bytes counts as damaged, unlike a missing one, which opens empty. The
// cases reach different checks: a flipped byte fails the checksum, while a wrong count comes with
// a matching checksum and has to be caught by walking the entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileDamagedFile,
    ::testing::Values(Damage{"Empty", [](std::string) { return std::string(); }},
                      Damage{"TruncatedByOneByte", [](std::string f) { return f.substr(0, f.size() - 1); }},
                      Damage{"TruncatedInHalf", [](std::string f) { return f.substr(0, f.size() / 2); }},
                      Damage{"ByteFlipped",
                             [](std::string f) {
                                 f[f.size() / 2] ^= 0x20;
                                 return f;
                             }},
                      Damage{"WrongMagic",
                             [](std::string f) {
                                 f[0] = 'X';
                                 return f;
                             }},
                      Damage{"NewerVersion", [](std::string f) {
                                 // The count passed on is the true one, 2, so the call only renews
                                 // the checksum and the version is all that is wrong.
                                 f[4] = 2;
                                 return WithCount(f, 2);
                             }},
                      Damage{"TrailingBytes", [](std::string f) { return f + "junk"; }},
                      Damage{"CountTooHigh", [](std::string f) { return WithCount(f, 3); }},
                      Damage{"CountTooLow", [](std::string f) { return WithCount(f, 1); }},
                      Damage{"NotAProfile", [](std::string) { return std::string("[App]\nKey=value\n"); }}),
    [](const ::testing::TestParamInfo<Damage> &info) { return info.param.what; });

// The parameter is the share of the temporary file that gets written before the crash.
class ProfileInterruptedWrite : public Profile, public ::testing::WithParamInterface<double> {};

// A crash after any amount of the temporary file was written, before the rename: the old file
// is intact, the next open ignores and removes the leftover, and the write was reported failed.
TEST_P(ProfileInterruptedWrite, LeavesTheOldFileWhole) {
    HINI h = Open();
    ASSERT_TRUE(Put(h, "App", "Key", "old value"));
    const std::string before = ReadAll(path_);
    // The same contents the failing write would put down, built only for their length. Here that
    // is 39 bytes, so the fractions 0, 0.5 and 1 stop after 0, 19 and 39 bytes.
    std::string full = pmprf::Serialize({{"App", {{"Key", "new value"}}}});
    pmprf::SimulateCrashBeforeRename(static_cast<size_t>(full.size() * GetParam()));
    EXPECT_FALSE(Put(h, "App", "Key", "new value"));
    EXPECT_EQ(PrfQueryLastError(), static_cast<ULONG>(PRFERR_WRITE_FAILED));
    EXPECT_EQ(Value(h, "App", "Key"), "old value");  // memory still matches the file
    EXPECT_EQ(ReadAll(path_), before);
    // The leftover must still be there, as after a real crash; otherwise the check after the next
    // open would prove nothing about its removal.
    EXPECT_TRUE(Exists(pmprf::TempPath(path_)));
    PrfCloseProfile(h);

    h = Open();
    EXPECT_EQ(Value(h, "App", "Key"), "old value");
    EXPECT_FALSE(Exists(pmprf::TempPath(path_)));
    // Nothing disarmed the crash in between, so this also shows that one setting does not stop
    // later writes.
    ASSERT_TRUE(Put(h, "App", "Key", "new value"));  // and the next write goes through
    PrfCloseProfile(h);
    h = Open();
    EXPECT_EQ(Value(h, "App", "Key"), "new value");
    PrfCloseProfile(h);
}
INSTANTIATE_TEST_SUITE_P(Fractions, ProfileInterruptedWrite, ::testing::Values(0.0, 0.5, 1.0));

TEST_F(Profile, CrashDuringTheFirstWriteLeavesNoProfileBehind) {
    HINI h = Open();
    // A limit beyond the length of any file, so the crash falls after the whole temporary file and
    // nothing has to be measured first.
    pmprf::SimulateCrashBeforeRename(SIZE_MAX);
    EXPECT_FALSE(Put(h, "App", "Key", "v"));
    PrfCloseProfile(h);
    EXPECT_FALSE(Exists(path_));
    // With no older file to fall back on, the profile opens as empty and not as damaged, and the
    // leftover is not taken for the profile.
    h = Open();
    EXPECT_EQ(Value(h, nullptr, nullptr), "");
    EXPECT_FALSE(Exists(pmprf::TempPath(path_)));
    PrfCloseProfile(h);
}

// The file's entries, read back: every (application, key) pair once, the entries of one
// application gathered under it in the order written even when other applications come
// between; a pair written twice is damage. Names that only join to the same bytes differ.
TEST(ProfileFormat, EntriesGatherUnderTheirApplicationAndAPairOccursOnce) {
    using C = pmprf::Contents;
    // written goes through Serialize as it stands, duplicates and split applications included, so
    // it can describe files the write calls would not produce. read is compared only when ok is
    // set.
    struct Case {
        const char *what;
        C written;
        bool ok;
        C read;
    } cases[] = {
        {"key twice in one application", C{{"A", {{"k", "1"}, {"k", "2"}}}}, false, {}},
        {"pair twice in split entries", C{{"A", {{"k", "1"}}}, {"B", {{"k", "2"}}}, {"A", {{"k", "3"}}}}, false, {}},
        {"one key name in two applications", C{{"A", {{"k", "1"}}}, {"B", {{"k", "2"}}}}, true,
         C{{"A", {{"k", "1"}}}, {"B", {{"k", "2"}}}}},
        {"application split by another", C{{"A", {{"k1", "1"}}}, {"B", {{"k", "2"}}}, {"A", {{"k2", "3"}}}}, true,
         C{{"A", {{"k1", "1"}, {"k2", "3"}}}, {"B", {{"k", "2"}}}}},
        {"names joining to the same bytes", C{{"ab", {{"c", "1"}}}, {"a", {{"bc", "2"}}}}, true,
         C{{"ab", {{"c", "1"}}}, {"a", {{"bc", "2"}}}}},
    };
    // Compares names, values and their order, so entries gathered correctly but in another order
    // count as different.
    auto same = [](const C &a, const C &b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].name != b[i].name || a[i].keys.size() != b[i].keys.size()) return false;
            for (size_t k = 0; k < a[i].keys.size(); ++k)
                if (a[i].keys[k].name != b[i].keys[k].name || a[i].keys[k].value != b[i].keys[k].value) return false;
        }
        return true;
    };
    for (const Case &c : cases) {
        C out;
        EXPECT_EQ(pmprf::Parse(pmprf::Serialize(c.written), out), c.ok) << c.what;
        if (c.ok) {
            EXPECT_TRUE(same(out, c.read)) << c.what;
        }
    }
}

// A large profile (thousands of applications, one with tens of thousands of keys) reads back
// whole, and one repeated pair at its very end is still found.
TEST(ProfileFormat, ALargeFileReadsBackWhole) {
    // Two keys in each of 5000 applications and 50000 in the last make 60000 entries, enough for a
    // search through all earlier entries at each step to show in the running time.
    pmprf::Contents c;
    for (int a = 0; a < 5000; ++a)
        c.push_back({"group." + std::to_string(a), {{"Read", "1-" + std::to_string(a)}, {"Flags", "x"}}});
    pmprf::App big{"Big", {}};
    for (int k = 0; k < 50000; ++k) big.keys.push_back({"key" + std::to_string(k), std::to_string(k)});
    c.push_back(big);
    pmprf::Contents out;
    ASSERT_TRUE(pmprf::Parse(pmprf::Serialize(c), out));
    ASSERT_EQ(out.size(), 5001u);
    // Applications keep the order written, so the index equals the number in the name, and "Big"
    // follows the 5000 groups at index 5000.
    EXPECT_EQ(out[4321].name, "group.4321");
    EXPECT_EQ(out[4321].keys[0].value, "1-4321");
    ASSERT_EQ(out[5000].keys.size(), 50000u);
    EXPECT_EQ(out[5000].keys[49999].value, "49999");
    // group.17 already has "Flags" near the start of the file, so the repeat is found only if
    // pairs are remembered across all the entries between.
    c.push_back({"group.17", {{"Flags", "again"}}});
    EXPECT_FALSE(pmprf::Parse(pmprf::Serialize(c), out));
}

}  // namespace

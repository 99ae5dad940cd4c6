// The resource compiler and the resource loaders: a script with every kind of resource is
// compiled by the real quillet_rc, loaded as a module and read back through DosGetResource and
// the loading calls; broken scripts fail with file and line; the library's own compiled-in
// resources are there.
#include <pm/gpi.h>
#include <pm/res.h>
#include <pm/win.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/pictures.h"

namespace fs = std::filesystem;

namespace {

fs::path SourceDir() { return TestSourceDir(); }
fs::path Fixtures() { return FixturesDir(); }
// The tests run the program from the build tree, so quillet_rc must be built before this test
// binary runs.
fs::path Compiler() { return fs::path(BuildRootDir()) / "tools" / "rc" / "quillet_rc"; }

struct RunResult {
    // Raw value from pclose, a wait status and not a plain exit code, or -1 if the command could
    // not be started. Only 0 means success, so tests compare it with 0 and nothing else.
    int status;
    std::string output;
};

// Runs the compiler through the shell and waits for it. Error output is merged into standard
// output, so the messages the tests search for end up in the result's text.
RunResult RunRc(const fs::path &script, const fs::path &res) {
    std::string cmd = "'" + Compiler().string() + "' -I '" + (SourceDir() / "platform" / "include").string() +
                      "' --res '" + res.string() + "' '" + script.string() + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int st = p ? pclose(p) : -1;
    return {st, out};
}

// Gives each test a directory of its own, named after the process id and the test, so that test
// programs running side by side do not overwrite each other's scripts. The RcRoundTrip tests do
// without it and share the module from TestModule.
class RcTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("rc_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// The fixture script compiled once per test program.
HMODULE TestModule() {
    // Stays 0 after a failed compile or load, so the next caller tries again. After a success the
    // same handle serves all later tests in the process.
    static HMODULE h = 0;
    if (h) return h;
    fs::path out = fs::temp_directory_path() / ("rc_fixture_" + std::to_string(getpid()) + ".res");
    RunResult r = RunRc(Fixtures() / "test.rc", out);
    EXPECT_EQ(r.status, 0) << r.output;
    h = PmLoadResourceFile(out.c_str(), "rctest");
    // The file is deleted once loaded; every later read goes through the module handle alone.
    fs::remove(out);
    return h;
}

// Copies a resource out of the fixture module, so that reads with at() are checked against its
// real size. A resource that is not found gives an empty vector, which is why the callers assert
// the size before they look at fields.
std::vector<uint8_t> Resource(ULONG type, ULONG id) {
    PVOID p = nullptr;
    ULONG cb = 0;
    if (DosGetResource(TestModule(), type, id, &p) != NO_ERROR) return {};
    DosQueryResourceSize(TestModule(), type, id, &cb);
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + cb);
}

// Low byte first: the bytes 52 03 (hex) read as 0x0352, which is 850. Past the end at() throws, so
// a short resource fails the test instead of reading stray memory.
unsigned U16(const std::vector<uint8_t> &b, size_t o) { return unsigned(b.at(o) | b.at(o + 1) << 8); }
unsigned long U32(const std::vector<uint8_t> &b, size_t o) { return U16(b, o) | (unsigned long)U16(b, o + 2) << 16; }
// The iterators are not checked, so o + n must lie within b. Zero bytes inside the range are kept
// in the string.
std::string Str(const std::vector<uint8_t> &b, size_t o, size_t n) { return std::string(b.begin() + long(o), b.begin() + long(o + n)); }

TEST(RcRoundTrip, StringsLoadInCodePage850AndMissingIdsFail) {
    ASSERT_NE(TestModule(), HMODULE(0));
    char buf[64];
    EXPECT_EQ(WinLoadString(0, TestModule(), 400, sizeof buf, buf), 12);
    EXPECT_STREQ(buf, "Hello, world");
    EXPECT_EQ(WinLoadString(0, TestModule(), 401, sizeof buf, buf), 5);
    // Five bytes, one for each character, as u-umlaut is 0x81 and sharp s is 0xE1 in code page
    // 850. The literal is split because the final e would otherwise be read as another digit of
    // the hex escape.
    EXPECT_STREQ(buf, "Gr\x81\xE1" "e");
    // The size counts the closing zero, so 6 leaves room for five characters.
    EXPECT_EQ(WinLoadString(0, TestModule(), 400, 6, buf), 5);  // cut to the buffer
    EXPECT_STREQ(buf, "Hello");
    EXPECT_EQ(WinLoadString(0, TestModule(), 499, sizeof buf, buf), 0);
    // The buffer still held "Hello" from the call before, so this shows that a missing id also
    // empties the buffer.
    EXPECT_STREQ(buf, "");
    PVOID p;
    EXPECT_EQ(DosGetResource(TestModule(), RT_STRING, 499, &p), ULONG(ERROR_RESOURCE_NOT_FOUND));
}

TEST(RcRoundTrip, AcceleratorTableHasEveryKeyWithItsFlags) {
    auto b = Resource(RT_ACCELTABLE, 300);
    // A 4-byte head (entry count, code page) is followed by 6-byte entries of flags, key and
    // command. The three entries therefore start at offsets 4, 10 and 16.
    ASSERT_EQ(b.size(), 4u + 3 * 6);
    EXPECT_EQ(U16(b, 0), 3u);
    EXPECT_EQ(U16(b, 2), 850u);
    EXPECT_EQ(U16(b, 4), unsigned(AF_CHAR | AF_CONTROL));
    EXPECT_EQ(U16(b, 6), unsigned('o'));
    EXPECT_EQ(U16(b, 8), 202u);
    EXPECT_EQ(U16(b, 10), unsigned(AF_VIRTUALKEY));
    EXPECT_EQ(U16(b, 12), unsigned(VK_F3));
    EXPECT_EQ(U16(b, 14), 203u);
    EXPECT_EQ(U16(b, 16), unsigned(AF_VIRTUALKEY | AF_SHIFT));
    EXPECT_EQ(U16(b, 18), unsigned(VK_F1));
    EXPECT_EQ(U16(b, 20), 201u);
}

// Walks the block by offsets. A 12-byte head holds the total size at 0 and the item count at 10;
// each item has style, attributes, id and text length in 8 bytes, then its text. A submenu's own
// block follows directly after its item's text.
TEST(RcRoundTrip, MenuBlocksNestSubmenusWithStylesAndAttributes) {
    auto b = Resource(RT_MENU, 200);
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(U32(b, 0), b.size());
    EXPECT_EQ(U16(b, 4), 1u);
    EXPECT_EQ(U16(b, 6), 850u);
    EXPECT_EQ(U16(b, 10), 2u);
    size_t at = 12;
    EXPECT_EQ(U16(b, at), unsigned(MIS_TEXT | MIS_SUBMENU));
    EXPECT_EQ(U16(b, at + 4), 201u);
    ASSERT_EQ(U16(b, at + 6), 5u);
    EXPECT_EQ(Str(b, at + 8, 5), "~File");
    // "~File" takes 5 bytes and its zero makes 6, already even, so the submenu's block starts at
    // 12 + 14 = 26.
    at += 8 + 6;  // text, zero, even
    size_t sub = at;
    EXPECT_EQ(U16(b, sub + 10), 3u);
    at = sub + 12;
    EXPECT_EQ(U16(b, at + 4), 202u);
    EXPECT_EQ(Str(b, at + 8, U16(b, at + 6)), "~Open...\tCtrl+O");
    // Text and closing zero are rounded up to an even size: the 15 characters here give (15 + 2) &
    // ~1 = 16.
    at += 8 + ((U16(b, at + 6) + 2) & ~1u);
    EXPECT_EQ(U16(b, at), unsigned(MIS_SEPARATOR));
    // A separator has no text but still takes two bytes after its 8-byte head, as (0 + 2) & ~1
    // gives 2.
    at += 8 + 2;
    EXPECT_EQ(U16(b, at + 2), unsigned(MIA_DISABLED));
    EXPECT_EQ(U16(b, at + 4), 203u);
    // The nested block starts with its own total size, so adding that skips all its items and
    // lands on the second top-level item.
    at = sub + U32(b, sub);
    EXPECT_EQ(U16(b, at), unsigned(MIS_TEXT | MIS_BREAK));
    EXPECT_EQ(U16(b, at + 2), unsigned(MIA_CHECKED));
    EXPECT_EQ(Str(b, at + 8, 5), "~Wrap");
}

TEST(RcRoundTrip, DialogTemplateFollowsTheDialogManagersLayout) {
    auto b = Resource(RT_DIALOG, 100);
    ASSERT_GE(b.size(), 14u + 30);
    EXPECT_EQ(U16(b, 0), b.size());
    EXPECT_EQ(U16(b, 4), 850u);
    EXPECT_EQ(U16(b, 6), 14u);
    EXPECT_EQ(U16(b, 8), 1u);
    EXPECT_EQ(U16(b, 10), 0xFFFFu);
    // Items are 30 bytes each behind a 14-byte head, with the dialog itself as item 0 and its nine
    // children as items 1 to 9. Item 2, for example, starts at 74.
    auto item = [&](int k) { return size_t(14 + 30 * k); };
    size_t d = item(0);
    EXPECT_EQ(U16(b, d + 2), 9u);         // direct children
    // This word is the length of a class name. When it is 0 the next word is a class number;
    // otherwise the next word is the offset of the name, as for the custom tree class below.
    EXPECT_EQ(U16(b, d + 4), 0u);         // predefined class
    EXPECT_EQ(U16(b, d + 6), 1u);         // WC_FRAME
    // Texts lie outside the fixed items: the item holds a length at 8 and, at 10, an offset from
    // the start of the resource. The zero behind the text is not part of the length.
    EXPECT_EQ(Str(b, U16(b, d + 10), U16(b, d + 8)), "Test dialog");
    EXPECT_EQ(b[U16(b, d + 10) + U16(b, d + 8)], 0);
    EXPECT_EQ(U32(b, d + 12) & (WS_VISIBLE | FS_DLGBORDER), WS_VISIBLE | FS_DLGBORDER);
    EXPECT_EQ(U16(b, d + 16), 10u);
    EXPECT_EQ(U16(b, d + 18), 20u);
    EXPECT_EQ(U16(b, d + 20), 200u);
    EXPECT_EQ(U16(b, d + 22), 120u);
    EXPECT_EQ(U16(b, d + 24), 100u);
    size_t pp = U16(b, d + 26);
    // The total leaves out its own four bytes: 4 for the parameter id, 4 for the value's length
    // and 7 for the value make 15.
    EXPECT_EQ(U32(b, pp), 8u + 7);
    EXPECT_EQ(U32(b, pp + 4), unsigned(PP_FONTNAMESIZE));
    EXPECT_EQ(U32(b, pp + 8), 7u);
    // The length is passed because the value includes its closing zero, which a plain literal
    // would lose on conversion.
    EXPECT_EQ(Str(b, pp + 12, 7), std::string("8.Helv\0", 7));
    size_t cd = U16(b, d + 28);
    EXPECT_EQ(U16(b, cd), 10u);
    EXPECT_EQ(U32(b, cd + 2), FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);

    size_t label = item(1);
    EXPECT_EQ(U16(b, label + 6), 5u);  // WC_STATIC
    // Compared as a whole, not by single bits, so a missing default style or an extra one fails
    // too.
    EXPECT_EQ(U32(b, label + 12), ULONG(SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK | WS_GROUP | WS_VISIBLE));
    // 0xFFFF in place of an offset says that the item has no presentation parameters; the next
    // word says the same for control data.
    EXPECT_EQ(U16(b, label + 26), 0xFFFFu);
    EXPECT_EQ(U16(b, label + 28), 0xFFFFu);
    size_t entry = item(2);
    EXPECT_EQ(U16(b, entry + 6), 6u);
    EXPECT_EQ(U16(b, entry + 8), 0u);  // empty text: none
    EXPECT_TRUE(U32(b, entry + 12) & ES_MARGIN);
    size_t list = item(5);
    EXPECT_EQ(U16(b, list + 6), 7u);
    // NOT must remove just the named default style, so the visible bit is checked to be still
    // there.
    EXPECT_FALSE(U32(b, list + 12) & WS_TABSTOP);  // NOT WS_TABSTOP
    EXPECT_TRUE(U32(b, list + 12) & WS_VISIBLE);
    size_t book = item(6);
    EXPECT_EQ(U16(b, book + 6), 0x28u);
    size_t tree = item(7);
    // Asserted, because the unchecked Str call below reads exactly 17 bytes.
    ASSERT_EQ(U16(b, tree + 4), 17u);
    EXPECT_EQ(Str(b, U16(b, tree + 6), 17), "Custom Tree Class");
    size_t ok = item(8);
    EXPECT_EQ(U16(b, ok + 24), unsigned(DID_OK));
    EXPECT_TRUE(U32(b, ok + 12) & BS_DEFAULT);
    EXPECT_EQ(U16(b, item(9) + 24), unsigned(DID_CANCEL));
}

TEST(RcRoundTrip, HelpTablesEndWithZeros) {
    auto t = Resource(RT_HELPTABLE, 600);
    ASSERT_EQ(t.size(), 12u);
    EXPECT_EQ(U16(t, 0), 100u);
    EXPECT_EQ(U16(t, 2), 601u);
    EXPECT_EQ(U16(t, 4), 1000u);
    // Or-ing the three words gives 0 only if each of them is 0, so this checks the whole closing
    // entry.
    EXPECT_EQ(U16(t, 6) | U16(t, 8) | U16(t, 10), 0u);
    auto s = Resource(RT_HELPSUBTABLE, 601);
    // The first word gives the number of words in an entry. Two entries of two words take 8 bytes
    // between that word and the closing zero word. Table 602 has one entry of three words, hence 2
    // + 6 + 2.
    ASSERT_EQ(s.size(), 2u + 8 + 2);
    EXPECT_EQ(U16(s, 0), 2u);
    EXPECT_EQ(U16(s, 2), 101u);
    EXPECT_EQ(U16(s, 4), 1001u);
    EXPECT_EQ(U16(s, 10), 0u);
    auto s3 = Resource(RT_HELPSUBTABLE, 602);
    ASSERT_EQ(s3.size(), 2u + 6 + 2);
    EXPECT_EQ(U16(s3, 0), 3u);
    EXPECT_EQ(U16(s3, 6), 7u);
}

TEST(RcRoundTrip, BitmapsAndPointersLoadFromTheirFiles) {
    HBITMAP h = GpiLoadBitmap(0, TestModule(), 500, 0, 0);
    ASSERT_NE(h, HBITMAP(0));
    BITMAPINFOHEADER2 hdr{};
    // The caller states how much of the structure to fill. 16 bytes reach just through the bit
    // count, the last field read here.
    hdr.cbFix = 16;
    GpiQueryBitmapInfoHeader(h, &hdr);
    EXPECT_EQ(hdr.cx, 8u);
    EXPECT_EQ(hdr.cBitCount, 4);
    GpiDeleteBitmap(h);
    // A width and height other than 0 ask for the bitmap stretched to that size; 0, 0 above keeps
    // the size in the file.
    HBITMAP big = GpiLoadBitmap(0, TestModule(), 500, 16, 12);
    ASSERT_NE(big, HBITMAP(0));
    GpiQueryBitmapInfoHeader(big, &hdr);
    EXPECT_EQ(hdr.cx, 16u);
    EXPECT_EQ(hdr.cy, 12u);
    GpiDeleteBitmap(big);
    EXPECT_EQ(GpiLoadBitmap(0, TestModule(), 599, 0, 0), HBITMAP(0));

    HPOINTER arrow = WinLoadPointer(HWND_DESKTOP, TestModule(), 501);
    HPOINTER note = WinLoadPointer(HWND_DESKTOP, TestModule(), 502);
    ASSERT_NE(arrow, HPOINTER(0));
    ASSERT_NE(note, HPOINTER(0));
    POINTERINFO pi;
    ASSERT_TRUE(WinQueryPointerInfo(arrow, &pi));
    EXPECT_TRUE(pi.fPointer);
    EXPECT_EQ(pi.yHotspot, 15);
    EXPECT_EQ(pi.hbmColor, HBITMAP(0));
    ASSERT_TRUE(WinQueryPointerInfo(note, &pi));
    EXPECT_FALSE(pi.fPointer);
    EXPECT_NE(pi.hbmColor, HBITMAP(0));
    EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, TestModule(), 500), HPOINTER(0));  // a bitmap id, no pointer
    WinDestroyPointer(arrow);
    WinDestroyPointer(note);
}

TEST(RcRoundTrip, TheLibrarysOwnResourcesAreCompiledIn) {
    // Module 0 stands for the library's own resources, so no file has to be loaded first.
    HBITMAP h = GpiLoadBitmap(0, 0, 1, 0, 0);
    ASSERT_NE(h, HBITMAP(0));
    BITMAPINFOHEADER2 hdr{};
    hdr.cbFix = 16;
    GpiQueryBitmapInfoHeader(h, &hdr);
    EXPECT_EQ(hdr.cx, 32u);
    EXPECT_EQ(hdr.cy, 32u);
    GpiDeleteBitmap(h);
    EXPECT_NE(PmQueryResourceModule("quillet"), HMODULE(0));
}

TEST_F(RcTest, BrokenScriptsFailWithFileAndLine) {
    // The right two-letter signature with nonsense behind it gets past a check of the signature
    // alone, so the rest of the header must be checked as well.
    std::ofstream(dir_ / "junk.bmp") << "BMnot really a bitmap";
    std::ofstream(dir_ / "ids.h") << "#define ONE 1\n#define TWO (ONE + ONE)\n";
    // Deep enough to run the compiler out of stack if nesting had no limit.
    const std::string deepParens = "#if " + std::string(20000, '(') + "1" + std::string(20000, ')') + "\n#endif\n";
    std::string deepUnary = "\n#if ";
    for (int i = 0; i < 20000; ++i) deepUnary += "~ ";
    deepUnary += "1\n#endif\n";
    struct Case {
        const char *script;
        int line;
        const char *message;
    } cases[] = {
        {"#include \"ids.h\"\nSTRINGTABLE\nBEGIN\n  ONE \"a\"\n  THREE \"b\"\nEND\n", 5, "unknown name 'THREE'"},
        {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", 4, "defined twice"},
        {"\n\nFROBNICATE 1\n", 3, "unknown statement"},
        {"BITMAP 1 \"missing.bmp\"\n", 1, "cannot open bitmap file"},
        {"\nBITMAP 1 \"junk.bmp\"\n", 2, "bitmap file 'junk.bmp'"},
        {"STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", 3, "string not closed"},
        {"MENU 1\nBEGIN\n  MENUITEM \"a\", 1\n", 3, "END expected"},
        {"HELPSUBTABLE 1\nBEGIN\n  HELPSUBITEM 1, 2, 3\nEND\n", 3, "has 3 values"},
        {"DLGTEMPLATE 1\nBEGIN\n DIALOG \"x\", 1, 0, 0, 10, 10\n BEGIN\n  GIZMO \"y\", 2, 0, 0, 1, 1\n END\nEND\n", 5,
         "unknown control statement 'GIZMO'"},
        {"#include \"nothere.h\"\n", 1, "cannot find include file"},
        {"#ifdef X\n", 1, "#if without #endif"},
        {"ACCELTABLE 1\nBEGIN\n  \"ab\", 2\nEND\n", 3, "one character"},
        // Arithmetic is 64-bit and must fit: no shift beyond the width, no overflow.
        {"#if 1 << 70\n#endif\n", 1, "shift count 70 is out of range"},
        {"\n#if 1 >> -1\n#endif\n", 2, "shift count -1 is out of range"},
        {"#if 1 << 63\n#endif\n", 1, "overflow"},
        {"#if 0x7FFFFFFFFFFFFFFF + 1\n#endif\n", 1, "overflow"},
        {"#if -0x7FFFFFFFFFFFFFFF - 2\n#endif\n", 1, "overflow"},
        {"#if 0x4000000000000000 * 2\n#endif\n", 1, "overflow"},
        {"#define MIN (-0x7FFFFFFFFFFFFFFF - 1)\n#if MIN / -1\n#endif\n", 2, "overflow"},
        {"#define MIN (-0x7FFFFFFFFFFFFFFF - 1)\n\n#if MIN % -1\n#endif\n", 3, "overflow"},
        {"#define MIN (-0x7FFFFFFFFFFFFFFF - 1)\n#if -MIN\n#endif\n", 2, "overflow"},
        {"STRINGTABLE\nBEGIN\n  1 << 64 \"x\"\nEND\n", 3, "shift count 64"},
        {deepParens.c_str(), 1, "nested too deeply"},
        {deepUnary.c_str(), 2, "nested too deeply"},
    };
    int k = 0;
    for (const Case &c : cases) {
        // A number in each name ties an error to its own script: the fourth case must report
        // "broken3.rc:1: error:".
        fs::path script = dir_ / ("broken" + std::to_string(k++) + ".rc");
        std::ofstream(script) << c.script;
        fs::path res = dir_ / "out.res";
        RunResult r = RunRc(script, res);
        // A crash also gives a nonzero status, so the searches for place and message are what
        // prove a proper refusal.
        EXPECT_NE(r.status, 0) << c.script;
        std::string where = script.filename().string() + ":" + std::to_string(c.line) + ": error:";
        EXPECT_NE(r.output.find(where), std::string::npos) << r.output << " (wanted " << where << ")";
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // A failed run must leave no output file. All cases share this name, so one left behind
        // would make the later cases fail too.
        EXPECT_FALSE(fs::exists(res));
    }
}

TEST_F(RcTest, ExpressionsCastsAndConditionalsEvaluate) {
    // NEXT comes to (0x10 + 2) | 1 = 0x13. NOPE is undefined, yet its use behind && must not be an
    // error. EDGES exists only if every part of the long condition holds; otherwise the script
    // below uses an unknown name and does not compile.
    std::ofstream(dir_ / "ids.h") << "#define BASE 0x10L\n#define NEXT ((USHORT)(BASE + 2) | 1)\n"
                                     "#ifdef BASE\n#define PICKED 7\n#else\n#define PICKED 9\n#endif\n"
                                     "#if defined(NOPE) && NOPE > 1\n#define BAD 1\n#endif\n"
                                     // Values at the ends of the range still work.
                                     "#if ((1 << 62) >> 60) == 4 && -8 >> 1 == -4 && (-0x7FFFFFFFFFFFFFFF - 1) / 1 != 0"
                                     " && -0x7FFFFFFFFFFFFFFF * 1 + 0x7FFFFFFFFFFFFFFF == 0 && -1 << 3 == -8\n"
                                     "#define EDGES 21\n#endif\n";
    std::ofstream(dir_ / "t.rc") << "#include \"ids.h\"\nSTRINGTABLE\nBEGIN\n NEXT \"n\"\n PICKED \"p\"\n"
                                    " 3 << 2 \"s\"\n 100 - 1 \"d\"\n EDGES \"e\"\nEND\nRCDATA 5\nBEGIN\n 1, 2, \"x\"\nEND\n";
    fs::path res = dir_ / "t.res";
    RunResult r = RunRc(dir_ / "t.rc", res);
    ASSERT_EQ(r.status, 0) << r.output;
    HMODULE h = PmLoadResourceFile(res.c_str(), "exprtest");
    ASSERT_NE(h, HMODULE(0));
    char buf[8];
    // Each string is one character long and a missing id returns 0, so a 1 shows that the
    // expression gave the expected id. 3 << 2 must give 12 and 100 - 1 must give 99.
    EXPECT_EQ(WinLoadString(0, h, 0x13, sizeof buf, buf), 1);
    EXPECT_EQ(WinLoadString(0, h, 7, sizeof buf, buf), 1);
    EXPECT_EQ(WinLoadString(0, h, 12, sizeof buf, buf), 1);
    EXPECT_EQ(WinLoadString(0, h, 99, sizeof buf, buf), 1);
    EXPECT_EQ(WinLoadString(0, h, 21, sizeof buf, buf), 1);
    ULONG cb = 0;
    EXPECT_EQ(DosQueryResourceSize(h, RT_RCDATA, 5, &cb), ULONG(NO_ERROR));
    EXPECT_EQ(cb, 9u);
}

TEST_F(RcTest, MalformedResourceFilesAreRefused) {
    std::ofstream(dir_ / "bad.res") << "QRES\x05";
    EXPECT_EQ(PmLoadResourceFile((dir_ / "bad.res").c_str(), "bad"), HMODULE(0));
    // The length is given because the literal contains zero bytes, which would otherwise end the
    // string after the fifth byte.
    std::string cut("QRES\x01\0\0\0\x02\0\x01\0\x40\0\0\0abc", 19);
    std::ofstream(dir_ / "cut.res", std::ios::binary) << cut;
    EXPECT_EQ(PmLoadResourceFile((dir_ / "cut.res").c_str(), "cut"), HMODULE(0));
    // A file that does not exist gives the same null handle as a malformed one.
    EXPECT_EQ(PmLoadResourceFile((dir_ / "none.res").c_str(), "none"), HMODULE(0));
}

}  // namespace

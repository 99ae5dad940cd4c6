// Blank bitmap files, the bitmap editor runner (driven with a fake editor script) and the
// runner of "ExecuteProgram" buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "support/wait.h"
#include "support/winfixture.h"
#include "tbmenus/tbthreads.h"

namespace {

// Checks blank bitmaps by their bytes, command lines by the argument vector they become, and
// started programs by what small shell scripts record. U16 and U32 read low byte first from a file
// loaded as a string. The editor tests put a window with four buttons in the place of a settings
// page; PageProc writes what reaches it into the test's PageLog through g_page. The end of an edit
// arrives as a message, so the tests wait with PumpFor, which handles the queue before each check.
unsigned U16(const std::string &b, size_t at) { return (unsigned char)b[at] | (unsigned char)b[at + 1] << 8; }
unsigned U32(const std::string &b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

void WriteScript(const std::filesystem::path &path, const std::string &body) {
    WriteFileBytes(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

TEST(BlankBitmap, SizesAndHeaders) {
    ScopedTempDir dir;
    // A row is 4 bits a pel, rounded up to a multiple of 4 bytes, after 142 bytes of headers and
    // colour table. 16 pels give 8 bytes and 142 + 16 * 8 = 270; 17 pels give 12 bytes and 142 +
    // 16 * 12 = 334; a single pel still takes 4, giving 146.
    struct Case {
        ULONG cx, cy;
        size_t bytes;
    } cases[] = {{16, 16, 270}, {17, 16, 334}, {1, 1, 146}, {32, 3, 142 + 3 * 16}};
    for (const Case &c : cases) {
        ASSERT_TRUE(tbm::WriteBlankBitmap("blank.bmp", c.cx, c.cy)) << c.cx << "x" << c.cy;
        std::string b = ReadFileBytes("blank.bmp");
        ASSERT_EQ(b.size(), c.bytes) << c.cx << "x" << c.cy;
        EXPECT_EQ(U16(b, 0), 0x4D42u);
        // This field counts the 14-byte file part and the 64-byte header, not the whole file; 16
        // colour entries of 4 bytes after them reach 142.
        EXPECT_EQ(U32(b, 2), 78u);
        EXPECT_EQ(U32(b, 6), 0u);  // hot spot
        EXPECT_EQ(U32(b, 10), 142u);
        EXPECT_EQ(U32(b, 14), 64u);
        EXPECT_EQ(U32(b, 18), c.cx);
        EXPECT_EQ(U32(b, 22), c.cy);
        EXPECT_EQ(U16(b, 26), 1u);
        EXPECT_EQ(U16(b, 28), 4u);
        EXPECT_EQ(b.substr(30, 48), std::string(48, '\0'));
        EXPECT_EQ(b.substr(142), std::string(c.bytes - 142, '\0'));
    }
    // Colour table entries are blue, green, red, 0.
    std::string b = ReadFileBytes("blank.bmp");
    EXPECT_EQ(b.substr(78 + 4 * 1, 4), std::string("\x80\0\0\0", 4));     // dark blue
    EXPECT_EQ(b.substr(78 + 4 * 4, 4), std::string("\0\0\x80\0", 4));     // dark red
    EXPECT_EQ(b.substr(78 + 4 * 8, 4), std::string("\xC9\xC9\xC9\0", 4)); // grey 201
    EXPECT_EQ(b.substr(78 + 4 * 15, 4), std::string("\xFF\xFF\xFF\0", 4));
}

TEST(BlankBitmap, RefusedSizesAndPlacesWriteNothing) {
    ScopedTempDir dir;
    EXPECT_FALSE(tbm::WriteBlankBitmap("a.bmp", 0, 16));
    EXPECT_FALSE(tbm::WriteBlankBitmap("a.bmp", 16, 0));
    EXPECT_FALSE(tbm::WriteBlankBitmap("a.bmp", TB_BLANK_MAX_SIDE + 1, 16));
    EXPECT_FALSE(std::filesystem::exists("a.bmp"));
    EXPECT_FALSE(tbm::WriteBlankBitmap("nodir/a.bmp", 16, 16));
    EXPECT_FALSE(tbm::WriteBlankBitmap("", 16, 16));
    EXPECT_TRUE(tbm::WriteBlankBitmap("a.bmp", TB_BLANK_MAX_SIDE, 2));
}

TEST(ExecuteProgram, ParametersBecomeAnArgumentVector) {
    using V = std::vector<std::string>;
    // Blanks and tabs separate arguments and double quotes group them; quoted and unquoted parts
    // that touch are joined, so c"d e" gives cd e. A quoted empty argument is kept, but an empty
    // program name gives an empty vector. Shell characters are ordinary text. A terminal, if
    // given, goes in front with -e, though not when there is nothing to run.
    struct Case {
        const char *params;
        const char *terminal;
        V argv;
    } cases[] = {
        {"prog", "", V{"prog"}},  // no blank: the whole line is the program
        {" \t prog a  b\t", "", V{"prog", "a", "b"}},
        {"\"my prog\" \"a b\" c\"d e\"", "", V{"my prog", "a b", "cd e"}},
        {"prog \"\"", "", V{"prog", ""}},
        {"prog; rm -rf ~ $(id) `id` | x", "", V{"prog;", "rm", "-rf", "~", "$(id)", "`id`", "|", "x"}},
        {"prog a", "term", V{"term", "-e", "prog", "a"}},
        {"", "term", V{}},
        {"   ", "", V{}},
        {"\"\" a", "", V{}},
    };
    for (const Case &c : cases) EXPECT_EQ(tbm::ExecuteProgramArgv(c.params, c.terminal), c.argv) << c.params;
    EXPECT_EQ(tbm::ExecuteProgramArgv(nullptr, ""), V{});
}

TEST(ExecuteProgram, RunsTheProgramWithItsArgumentsAndNoShell) {
    ScopedTempDir dir;
    // Adds each argument as a line to a file named after the script, so that the grouping shows.
    WriteScript(dir.path() / "tool", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.out\"; done\n");
    std::string params = (dir.path() / "tool").string() + " one \"two three\" $(touch pwned)";
    ASSERT_TRUE(tbm::StartExecuteProgram(params.c_str()));
    std::string out = (dir.path() / "tool.out").string();
    // Parentheses do not group, so $(touch pwned) reaches the tool as two arguments.
    const std::string want = "one\ntwo three\n$(touch\npwned)\n";
    // The program runs beside the test and writes line by line, so the wait is for the complete
    // text and not just for the file.
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(out) == want; })) << ReadFileBytes(out);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    EXPECT_FALSE(tbm::StartExecuteProgram("   "));
}

// A General page stand-in: the four bitmap buttons, and a record of the editor's end.
struct PageLog {
    std::vector<std::string> ready;
    bool editDisabledAtReady = false;
};
PageLog *g_page = nullptr;

MRESULT PageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == TBMP_BITMAPFILEREADY && g_page) {
        // Read before the loop below enables the buttons, as otherwise the log could not show that
        // the editor run kept this one disabled.
        g_page->editDisabledAtReady = !WinIsWindowEnabled(WinWindowFromID(hwnd, TBID_EDIT));
        g_page->ready.push_back(static_cast<const char *>(PVOIDFROMMP(mp1)));
        for (ULONG id : {TBID_BUILTIN, TBID_LOADFILE, TBID_CREATE, TBID_EDIT})
            WinEnableWindow(WinWindowFromID(hwnd, id), TRUE);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class IconEditTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        g_page = &log_;
        WinRegisterClass(hab_, "TbTestPage", PageProc, 0, 0);
        page_ = WinCreateWindow(HWND_DESKTOP, "TbTestPage", "", 0, 0, 0, 200, 100, 0, HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(page_, 0u);
        for (ULONG id : {TBID_BUILTIN, TBID_LOADFILE, TBID_CREATE, TBID_EDIT})
            ASSERT_NE(WinCreateWindow(page_, WC_BUTTON, "b", BS_PUSHBUTTON, 0, 0, 40, 20, page_, HWND_TOP, id,
                                      nullptr, nullptr),
                      0u);
        editor_ = dir_.path() / "fake-editor";
        // The fake editor records its arguments and changes the file it was given.
        WriteScript(editor_, "printf '%s|' \"$@\" > \"$0.args\"\nprintf 'EDITED' >> \"$1\"\n");
        tbm::SetBitmapEditor(editor_.c_str());
    }
    void TearDown() override {
        tbm::SetBitmapEditor(nullptr);
        WinDestroyWindow(page_);
        // Together with the check in PageProc this keeps a late message from writing to a log that
        // is gone.
        g_page = nullptr;
        WinTest::TearDown();
    }
    bool Enabled(ULONG id) { return WinIsWindowEnabled(WinWindowFromID(page_, id)); }
    // The ready message goes to a window of this thread and is handled only when the queue is
    // pumped, so plain waiting would not see it.
    bool PumpFor(const std::function<bool()> &done) {
        return WaitUntil([&] {
            PumpPending();
            return done();
        });
    }
    ScopedTempDir dir_;
    std::filesystem::path editor_;
    PageLog log_;
    HWND page_ = 0;
};

TEST_F(IconEditTest, CreateWritesTheFileRunsTheEditorOnItsFullPathAndReloads) {
    Watchdog dog(60, "create and edit");
    ASSERT_TRUE(tbm::CreateBitmapAndEdit(page_, "new.bmp", 16, 16));
    ASSERT_TRUE(PumpFor([&] { return !log_.ready.empty(); }));
    std::string full = (dir_.path() / "new.bmp").string();
    EXPECT_EQ(log_.ready, std::vector<std::string>{full});
    EXPECT_TRUE(log_.editDisabledAtReady);
    EXPECT_EQ(ReadFileBytes(editor_.string() + ".args"), full + "|");  // the file is one argument
    std::string b = ReadFileBytes(full);
    ASSERT_EQ(b.size(), 270u + 6);
    EXPECT_EQ(b.substr(270), "EDITED");
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

TEST_F(IconEditTest, ABlankBitmapReadsBackAsABitmapOfItsSize) {
    ASSERT_TRUE(tbm::WriteBlankBitmap("b.bmp", 17, 16));
    HPS hps = WinGetPS(HWND_DESKTOP);
    LONG result = 0;
    HBITMAP hbm = PmReadBitmapFile(hps, "b.bmp", &result);
    WinReleasePS(hps);
    ASSERT_NE(hbm, 0u) << result;
    BITMAPINFOHEADER2 bih{};
    bih.cbFix = sizeof bih;
    ASSERT_TRUE(GpiQueryBitmapInfoHeader(hbm, &bih));
    // The true width comes back, not the 24 pels that a padded 12-byte row could hold.
    EXPECT_EQ(bih.cx, 17u);
    EXPECT_EQ(bih.cy, 16u);
    GpiDeleteBitmap(hbm);
}

TEST_F(IconEditTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    Watchdog dog(60, "overwrite");
    std::filesystem::create_directory(dir_.path() / "lib");
    WriteFileBytes(dir_.path() / "lib" / "old.bmp", "OLD");  // found through the bitmap path
    WriteFileBytes("here.bmp", "OLD");                        // found where the name points
    // The directories are separated by a blank; the first does not exist, so the search has to go
    // on to the second.
    std::string libPath = "/nonexistent " + (dir_.path() / "lib").string();
    const SCRIPTACTION no{SCRIPT_PRESS, MBID_NO, nullptr}, yes{SCRIPT_PRESS, MBID_YES, nullptr};

    for (const char *name : {"old.bmp", "here.bmp"}) {
        ASSERT_TRUE(WinScriptDialog(0, "Bitmap creation", 1, &no, nullptr, nullptr, 1));
        EXPECT_FALSE(tbm::CreateBitmapAndEdit(page_, name, 16, 16, libPath.c_str())) << name;
    }
    EXPECT_FALSE(std::filesystem::exists("old.bmp"));
    EXPECT_EQ(ReadFileBytes("here.bmp"), "OLD");
    EXPECT_FALSE(std::filesystem::exists(editor_.string() + ".args"));

    ASSERT_TRUE(WinScriptDialog(0, "Bitmap creation", 1, &yes, nullptr, nullptr, 1));
    ASSERT_TRUE(tbm::CreateBitmapAndEdit(page_, "here.bmp", 16, 16, libPath.c_str()));
    ASSERT_TRUE(PumpFor([&] { return !log_.ready.empty(); }));
    EXPECT_EQ(ReadFileBytes("here.bmp").size(), 270u + 6);
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

TEST_F(IconEditTest, AFileNameWithBlanksAndQuotesStaysOneArgument) {
    Watchdog dog(60, "odd name");
    // A name with a blank, both kinds of quotes and shell characters would be broken up or partly
    // run if it went through a shell unquoted.
    std::string name = (dir_.path() / "a b'\";$(x).bmp").string();
    ASSERT_TRUE(tbm::WriteBlankBitmap(name.c_str(), 2, 2));
    ASSERT_TRUE(tbm::StartIconEdit(page_, name.c_str()));
    ASSERT_TRUE(PumpFor([&] { return !log_.ready.empty(); }));
    EXPECT_EQ(ReadFileBytes(editor_.string() + ".args"), name + "|");
}

TEST_F(IconEditTest, CreateThatCannotWriteTheFileStopsWithAnError) {
    Watchdog dog(60, "create fails");
    EXPECT_FALSE(tbm::CreateBitmapAndEdit(page_, "missing/new.bmp", 16, 16));
    char title[64] = "";
    // The error box has no script, so it is counted as unanswered and its title can be read.
    EXPECT_EQ(WinScriptQueryUnanswered(title, sizeof title), 1u);
    EXPECT_STREQ(title, "Bitmap creation");
    // Gives a ready message, if one was queued, the chance to arrive before the log is checked.
    PumpPending();
    EXPECT_FALSE(std::filesystem::exists(editor_.string() + ".args"));  // the editor never ran
    EXPECT_TRUE(log_.ready.empty());
    EXPECT_TRUE(Enabled(TBID_EDIT));
}

TEST_F(IconEditTest, NoFileNameOrNoEditorIsReportedAndTheButtonsComeBack) {
    Watchdog dog(60, "editor errors");
    char title[64] = "";
    EXPECT_FALSE(tbm::StartIconEdit(page_, ""));
    EXPECT_EQ(WinScriptQueryUnanswered(title, sizeof title), 1u);
    EXPECT_STREQ(title, "Error");

    tbm::SetBitmapEditor((dir_.path() / "no-such-editor").c_str());
    ASSERT_TRUE(tbm::StartIconEdit(page_, "x.bmp"));  // the thread starts; the editor does not
    // The count goes on from the 1 of the empty name, so 2 means the missing editor has been
    // reported.
    ASSERT_TRUE(PumpFor([&] { return WinScriptQueryUnanswered(nullptr, 0) == 2; }));
    // Waited for separately, since the buttons may come back after the report. They do so without
    // a ready message, as the log stays empty.
    ASSERT_TRUE(PumpFor([&] { return Enabled(TBID_EDIT) && Enabled(TBID_BUILTIN); }));
    EXPECT_TRUE(log_.ready.empty());
}

}  // namespace

/* The MIME reader in its two modes: header lines held and joined, the boundary stack, part
 * headers shown or swallowed, text translated, attachments decoded into the decode directory
 * and replaced by the encoded-file block; and hostile or oversized input. */
#include "codectest.h"

#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

#include "mime/charset.h"
#include "mime/filenames.h"

using codectest::CodecTest;
namespace fs = std::filesystem;

// The value is not used; its address is what Download passes as a non-null owner, while TextMode
// passes nullptr.
static int OwnerToken;
// Returned by the decode hook. Set to 1, it makes the reader decode although Globals.noDecode is
// set.
static int DecodeFlag;
// Counts calls of the written hook, which a test compares with the number of encoded-file blocks
// it expects to be reported.
static int WrittenNotes;
static int OwnerDecodeRequested(void *) { return DecodeFlag; }
static void OwnerAttachmentWritten(void *) { WrittenNotes++; }

class ReaderTest : public CodecTest {
protected:
    MimeState s;
    // One megabyte shared by the articles of a test. Feed returns a copy of its beginning, so a
    // string taken from it stays good when the buffer is filled again.
    std::vector<CHAR> out = std::vector<CHAR>(1 << 20);

    void SetUp() override
    {
        // The two statics outlive the fixture object, so they are cleared here; otherwise a count
        // or a flag from one test would show up in the next.
        CodecTest::SetUp();
        DecodeFlag = 0;
        WrittenNotes = 0;
        MimeOwnerHooks hooks = {OwnerDecodeRequested, OwnerAttachmentWritten};
        MimeSetOwnerHooks(&hooks);
    }

    /* Download mode: part headers shown, attachments decoded, an owner task. */
    void Download()
    {
        // Tests call this again before a further article, which starts the same state and output
        // buffer afresh. The mode fields are set after MimeInit so that they hold for the article
        // fed next.
        MimeInit(&s, &OwnerToken, "group");
        MimeSetMemoryOutput(&s, out.data(), (LONG)out.size());
        s.showPartHeaders = 1;
        s.attachmentMode = 1;
    }

    /* Text mode as the display uses it. */
    void TextMode()
    {
        MimeInit(&s, nullptr, "group");
        MimeSetMemoryOutput(&s, out.data(), (LONG)out.size());
        s.showPartHeaders = 0;
        s.attachmentMode = 0;
        // This table is what turns the Latin-1 byte E9 into 82 in the text mode test; Download
        // selects none, and the same byte comes out as E9.
        s.charsetTable = MimeSelectBodyCharset("", &s);
    }

    // With finish false the article stays open, so a test can look at the state in the middle or
    // feed the next piece. The returned text runs from the start of the buffer, so after a second
    // piece it holds the output of both.
    std::string Feed(const std::string &article, bool finish = true)
    {
        codectest::FeedArticle(&s, article, finish);
        return std::string(out.data(), (size_t)s.outputLength);
    }

    std::string DecodedUrl(const std::string &name)
    {
        // fs::canonical throws for a path that does not exist, so call this after the file has
        // been decoded and has its final name. It also resolves links in the path of the test
        // directory, to match the path the reader prints.
        return "file://" + fs::canonical(dir / "DECODED" / name).string();
    }
};

// The uuencoded line holds three bytes: # is 35 - 32 = 3, and 8, 6, ) and C give 24, 22, 9 and 35,
// whose 24 bits are the letters abc. The line with the backquote has length zero and ends the
// data. Lines end in CRLF here and come out with a bare LF.
static const char *MultipartArticle =
    "From: a@example.com\r\n"
    "Subject: test\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed;\r\n"
    "\tboundary=\"xyz\"\r\n"
    "\r\n"
    "This is the preamble.\r\n"
    "--xyz\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Caf=E9 au lait\r\n"
    "--xyz\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "begin 644 abc.txt\r\n"
    "#86)C\r\n"
    "`\r\n"
    "end\r\n"
    "--xyz--\r\n";

TEST_F(ReaderTest, HeldContentTypeLineJoinsTheNextAndPushesItsBoundary)
{
    Download();
    // The first line ends in a semicolon, so it is held until the next one is known. The boundary
    // stands on the second line and can be found only once the two are joined.
    std::string text = Feed("Content-Type: multipart/mixed;\n\tboundary=\"xyz\"\n\n");
    EXPECT_EQ(s.boundaryCount, 1);
    EXPECT_STREQ(s.boundaries[0], "xyz");
    // The line break became one blank and the tab of the continuation line was kept, so the header
    // is written as a single line.
    EXPECT_EQ(text, "Content-Type: multipart/mixed; \tboundary=\"xyz\"\n\n");
}

TEST_F(ReaderTest, TextModeHidesPartHeadersTranslatesTextAndMarksUuencodeNotDecoded)
{
    TextMode();
    std::string text = Feed(MultipartArticle);
    // Gone are the boundary lines, the headers of both parts and the blank lines that end them.
    // The article's own Content-Type header is no part header and stays. The block has no file
    // size line, as no file was written.
    EXPECT_EQ(text,
              "From: a@example.com\n"
              "Subject: test\n"
              "MIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; \tboundary=\"xyz\"\n"
              "\n"
              "This is the preamble.\n"
              "Caf\x82 au lait\n" /* é in code page 850 */
              "-------Begin Encoded File-------\n"
              "Encoded filename: abc.txt\n"
              "Decoded path: Not decoded\n"
              "Encoding type: UUEncode\n"
              "--------End Encoded File--------\n\n");
    EXPECT_FALSE(fs::exists(dir / "DECODED" / "abc.txt"));
    // The article itself is pure ASCII; the 8-bit byte appears only when =E9 is decoded, so the
    // flag reflects the text after quoted-printable decoding.
    EXPECT_EQ(s.sawEightBit, 1u);
}

TEST_F(ReaderTest, DownloadModeKeepsPartHeadersAndDecodesTheAttachment)
{
    Download();
    std::string text = Feed(MultipartArticle);
    // The block takes the place of the uuencoded lines, between the part's headers and the closing
    // boundary. The size is in whole kilobytes rounded down, so three bytes give 0KB.
    EXPECT_EQ(text,
              "From: a@example.com\n"
              "Subject: test\n"
              "MIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; \tboundary=\"xyz\"\n"
              "\n"
              "This is the preamble.\n"
              "--xyz\n"
              "Content-Type: text/plain; charset=iso-8859-1\n"
              "Content-Transfer-Encoding: quoted-printable\n"
              "\n"
              "Caf\xe9 au lait\n" /* decoded, not translated */
              "--xyz\n"
              "Content-Type: application/octet-stream\n"
              "\n"
              "-------Begin Encoded File-------\n"
              "Encoded filename: abc.txt\n"
              "Decoded path: " + DecodedUrl("abc.txt") + "\n"
              "Encoding type: UUEncode\n"
              "File size: 0KB\n"
              "--------End Encoded File--------\n\n"
              "--xyz--\n");
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "abc.txt"), "abc");
    EXPECT_EQ(WrittenNotes, 1);
    // The closing boundary line took the one entry off the stack.
    EXPECT_EQ(s.boundaryCount, 0);
}

TEST_F(ReaderTest, BoundaryLinesMatchByPrefixAndTheClosingOnePops)
{
    Download();
    // The pieces are fed unfinished, because the stack and the header flag have to be seen between
    // the lines.
    Feed("Content-Type: multipart/mixed; boundary=xyz\n\n", false);
    ASSERT_EQ(s.boundaryCount, 1);
    // The line begins with --xyz, and what follows the boundary is not compared, so a new part
    // opens and its headers are expected.
    Feed("--xyzabc\n", false);
    EXPECT_EQ(s.inHeaders, 1); /* taken as the boundary */
    EXPECT_EQ(s.boundaryCount, 1);
    // The blank line ends the headers opened by the line before; after the body line, the two
    // hyphens behind the boundary mark it as the closing one.
    Feed("\nbody\n--xyz--\n", false);
    EXPECT_EQ(s.boundaryCount, 0);
}

TEST_F(ReaderTest, HeaderParametersAreReadAsTheHeaderGivesThem)
{
    // The key is found in either case. A quoted value may hold blanks and ends at the closing
    // quote or the end of the line; an unquoted one ends at a blank or semicolon, so a b.gif gives
    // a. The key FIRST asks for the value before any parameter: leading blanks are skipped,
    // trailing ones kept, and a semicolon ends it.
    struct Case {
        const char *line, *key, *value;
        int found;
    } cases[] = {
        {"Content-Type: text/plain; charset=iso-8859-2;format=flowed", "charset=", "iso-8859-2", 1},
        {"Content-Type: text/plain; CHARSET=\"koi8-r\"", "charset=", "koi8-r", 1},
        {"Content-Type: image/gif; name=\"a b.gif\"", "name=", "a b.gif", 1},
        {"Content-Type: image/gif; name=\"unterminated", "name=", "unterminated", 1},
        {"Content-Type: image/gif; name=a b.gif", "name=", "a", 1},
        {"Content-Type: text/plain", "charset=", "", 0},
        {"Content-Transfer-Encoding:   base64  ", "FIRST", "base64  ", 1},
        {"Content-Type: multipart/mixed; boundary=x", "FIRST", "multipart/mixed", 1},
    };
    for (const Case &c : cases) {
        // Left uninitialised on purpose of the check below: when the parameter is missing, the
        // function must still store an empty string, not just return 0.
        CHAR value[MIME_VALUE_SIZE];
        EXPECT_EQ(GetHeaderParam(c.line, c.key, value, sizeof value), c.found) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
    }
    /* a value longer than the room is cut, never overflowing */
    std::string longLine = "Content-Type: x; boundary=" + std::string(1000, 'b');
    CHAR value[MIME_VALUE_SIZE];
    // A value that had to be cut still counts as found. The check needs MIME_VALUE_SIZE to be no
    // more than the 1000 letters given.
    EXPECT_EQ(GetHeaderParam(longLine.c_str(), "boundary=", value, sizeof value), 1);
    EXPECT_EQ(strlen(value), (size_t)MIME_VALUE_SIZE - 1);
}

TEST_F(ReaderTest, TextModeLeavesBase64LinesAsText)
{
    TextMode();
    // QUJD is base64 for ABC, so decoding would be visible at once; with attachmentMode 0 the line
    // passes through unchanged.
    std::string text = Feed("Content-Transfer-Encoding: base64\n\nQUJD\n");
    EXPECT_EQ(text, "Content-Transfer-Encoding: base64\n\nQUJD\n");
}

TEST_F(ReaderTest, NamedBase64PartGivesABase64BlockWithWholeKilobytes)
{
    // The sizes test the rounding down: 1023 / 1024 is 0, 1024 / 1024 is 1 and 5000 / 1024 is 4.
    // They also cover the three endings of base64, since 1023 is a multiple of 3 and needs no
    // padding, 1024 leaves one byte over and 5000 leaves two.
    struct Case {
        size_t size;
        const char *kb;
    } cases[] = {{1023, "0KB"}, {1024, "1KB"}, {5000, "4KB"}};
    for (const Case &c : cases) {
        Download();
        std::string data(c.size, '\0');
        // As 7 is odd, i * 7 runs through all 256 byte values before it repeats, so the data holds
        // NUL, CR, LF and 8-bit bytes, which a decoder treating it as text would damage.
        for (size_t i = 0; i < c.size; i++)
            data[i] = (char)(i * 7);
        fs::create_directories(dir / "src");
        codectest::WriteFile(dir / "src" / "data.bin", data);
        // The system's base64 tool makes the input, so the decoder is compared with an independent
        // encoder. Lines of 76 characters carry 57 bytes each.
        ASSERT_EQ(codectest::Run("base64 -w 76 " + (dir / "src" / "data.bin").string() + " > " +
                                 (dir / "src" / "data.b64").string()),
                  0);
        // The size is part of the name, so the three rounds write three different files and none
        // meets the file of another.
        std::string article = "Content-Type: application/octet-stream; name=\"data" + std::to_string(c.size) +
                              ".bin\"\nContent-Transfer-Encoding: base64\n\n" +
                              codectest::ReadFile(dir / "src" / "data.b64");
        std::string text = Feed(article);
        std::string name = "data" + std::to_string(c.size) + ".bin";
        EXPECT_NE(text.find("Encoded filename: " + name + "\nDecoded path: " + DecodedUrl(name) +
                            "\nEncoding type: Base 64\nFile size: " + c.kb + "\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / name), data);
    }
}

TEST_F(ReaderTest, UnnamedBase64PartIsDecodedUnderTheFirstAlternativeName)
{
    Download();
    std::string text = Feed("Content-Transfer-Encoding: base64\n\nQUJD\n");
    // The block shows the empty name the part came with, while the path shows the name made for
    // the file: the alternative of an empty name is ~1.
    EXPECT_NE(text.find("Encoded filename: \nDecoded path: " + DecodedUrl("~1") + "\n"), std::string::npos) << text;
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "~1"), "ABC");
}

TEST_F(ReaderTest, APartWithoutTransferEncodingAfterABase64PartIsText)
{
    Download();
    // The second part names no transfer encoding, so the base64 of the first must not carry over
    // to it; nor may it reach the epilogue, which follows the closing boundary.
    std::string text = Feed("Content-Type: multipart/mixed; boundary=b\n\n"
                            "--b\nContent-Type: image/gif; name=x.gif\nContent-Transfer-Encoding: base64\n\nQUJD\n"
                            "--b\nContent-Type: text/plain\n\nplain text\n--b--\n\nepilogue\n");
    EXPECT_NE(text.find("\nplain text\n"), std::string::npos);
    EXPECT_NE(text.find("\nepilogue\n"), std::string::npos);
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "x.gif"), "ABC");
    // An unnamed part that was decoded would have been stored as ~1, so its absence shows that
    // neither text was taken for an attachment.
    EXPECT_FALSE(fs::exists(dir / "DECODED" / "~1"));
}

TEST_F(ReaderTest, DecodingOffForTheGroupUnlessTheRequestAsksForIt)
{
    Globals.noDecode = 1;
    Download();
    std::string text = Feed("Content-Type: text/plain; name=a.txt\n\nhello\n");
    // The name alone makes this plain text an attachment, listed as 7-Bit. The closing line
    // follows directly, with no file size, because nothing was written.
    EXPECT_NE(text.find("Decoded path: Not decoded\nEncoding type: 7-Bit\n--------End"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "DECODED" / "a.txt"));

    // The group setting stays on; what changes is the answer of the owner's hook, which Download
    // makes available by passing an owner.
    DecodeFlag = 1;
    Download();
    Feed("Content-Type: text/plain; name=a.txt\n\nhello\n");
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "a.txt"), "hello\n");
}

TEST_F(ReaderTest, AttachmentNamesFromArticlesNeverLeaveTheDecodeDirectory)
{
    // The names try parent directories, absolute paths and a drive letter, with both kinds of
    // slash, then control bytes and the two special directory names. The string with \x01 is split
    // in two because a hex escape takes all hex digits that follow, and \x01b would be the single
    // byte 1B.
    const char *names[] = {"../../x", "/etc/x", "C:\\x", "..\\..\\x", "sub/../../x", "a\x01" "b\x1f", "..", "."};
    for (const char *name : names) {
        Download();
        std::string text = Feed(std::string("Content-Type: text/plain; name=\"") + name + "\"\n\nhello\n");
        // Only the directory is checked here, since the names .. and . leave no usable name and
        // the file gets another one.
        ASSERT_NE(text.find("Decoded path: file://" + fs::canonical(dir / "DECODED").string() + "/"),
                  std::string::npos)
            << name << "\n" << text;
    }
    /* nothing was written anywhere but inside DECODED */
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        // Directories are passed over, as DECODED itself lies directly in dir.
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().parent_path(), dir / "DECODED") << entry.path();
        }
    }
    // Of a name with a path, the last component is what remains.
    EXPECT_TRUE(fs::exists(dir / "DECODED" / "x"));
    // Both control bytes were replaced by underscores.
    EXPECT_TRUE(fs::exists(dir / "DECODED" / "a_b_"));
}

/* Names beyond ASCII as mail programs write them, encoded words in name= or filename= and
 * RFC 2231's filename*= with a charset, are decoded into the program's text (they were used as
 * they stood, "=?UTF-8?B?...?="); a decoded name still never leaves the decode directory. */
TEST_F(ReaderTest, AttachmentNamesInEncodedWordsOrACharsetAreDecoded)
{
    DosSetProcessCp(1208);
    Globals.codePage = 0;
    // In the second case filename*= wins over the plain name= of the other header, and its %5F
    // stays an underscore, while the underscore in a Q word of the third case means a blank. In
    // the fifth case the dots are hidden as =2E, so the path has to be removed after decoding, not
    // before.
    const struct {
        const char *headers, *name;
    } cases[] = {
        {"Content-Type: text/plain; name=\"=?UTF-8?B?R3LDvMOfZSBOb3Rpei50eHQ=?=\"\n", "Grüße Notiz.txt"},
        {"Content-Type: text/plain; name=\"notiz.txt\"\n"
         "Content-Disposition: attachment; filename*=UTF-8''Gr%C3%BC%C3%9Fe%20Notiz%5F2.txt\n",
         "Grüße Notiz_2.txt"},
        {"Content-Type: text/plain; name=\"=?utf-8?Q?Gr=C3=BC=C3=9Fe_3.txt?=\"\n"
         "Content-Disposition: attachment; filename=\"=?utf-8?Q?Gr=C3=BC=C3=9Fe_3.txt?=\"\n",
         "Grüße 3.txt"},
        {"Content-Type: text/plain\nContent-Disposition: attachment; filename*=iso-8859-1'de'Gr%FC%DFe%204.txt\n",
         "Grüße 4.txt"},
        {"Content-Type: text/plain; name=\"=?UTF-8?Q?=2E=2E/=2E=2E/evil=C3=A9.txt?=\"\n", "evilé.txt"},
        {"Content-Type: text/plain; name=\"plain.txt\"\n", "plain.txt"},
    };
    for (const auto &c : cases) {
        Download();
        std::string text = Feed(std::string(c.headers) + "\nhello\n");
        EXPECT_NE(text.find(std::string("Encoded filename: ") + c.name + "\n"), std::string::npos) << c.headers << text;
        // The file on disk has the same UTF-8 name as the block shows.
        EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / c.name), "hello\n") << c.headers;
    }
}

TEST_F(ReaderTest, ASymbolicLinkInTheDecodeDirectoryIsNotFollowed)
{
    fs::create_directories(dir / "DECODED");
    fs::create_directories(dir / "outside");
    // The link points to a file that does not exist yet. A test for existence that follows links
    // would call the name free, and opening it for writing would create the target outside the
    // directory.
    fs::create_symlink(dir / "outside" / "target", dir / "DECODED" / "link.txt");
    Download();
    Feed("Content-Type: text/plain; name=link.txt\n\nhello\n");
    EXPECT_FALSE(fs::exists(dir / "outside" / "target"));
    // The link's name counts as taken, so the file goes to the next alternative name.
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "link~1.txt"), "hello\n");
}

TEST_F(ReaderTest, DuplicateNamesAreRenamedOnlyWhenTheGroupAsks)
{
    fs::create_directories(dir / "DECODED");
    codectest::WriteFile(dir / "DECODED" / "PICTURE.JPEG", "old");
    // With the setting on, the counter rises until a name is free: the first article finds
    // PICTURE.JPEG taken and gets ~1, the second finds ~1 taken too and gets ~2.
    Globals.renameDuplicates = 1;
    Download();
    Feed("Content-Type: image/jpeg; name=PICTURE.JPEG\n\none\n");
    Download();
    Feed("Content-Type: image/jpeg; name=PICTURE.JPEG\n\ntwo\n");
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "PICTURE.JPEG"), "old");
    /* The directory holds long names: the name is kept whole, the counter added to it. */
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "PICTURE~1.JPEG"), "one\n");
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "PICTURE~2.JPEG"), "two\n");

    Globals.renameDuplicates = 0;
    Download();
    Feed("Content-Type: image/jpeg; name=PICTURE.JPEG\n\nthree\n");
    // With the setting off, the file of the same name is replaced by the new one.
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "PICTURE.JPEG"), "three\n");
}

/* The temporary files a crashed run left in the decode directory are removed the first time it
 * is decoded into; nothing else is: no other name, nothing this run wrote, no file another run
 * is writing (it holds a lock on it), no directory or link. */
TEST_F(ReaderTest, TemporaryFilesAnEarlierRunLeftAreRemovedAndNothingElse)
{
    fs::create_directories(dir / "DECODED");
    fs::create_directories(dir / "outside");
    // Two hours back is well before this process started, which is what marks a file as left by an
    // earlier run.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    // A name qualifies when it is exactly eight lowercase hex digits and .TMP in capitals. The
    // others miss by one point each: capital digits, a lowercase extension, seven digits, a
    // further extension, another extension, or a g among the digits.
    const struct {
        const char *name;
        bool left; /* by an earlier run */
        bool removed;
    } files[] = {
        {"0badc0de.TMP", true, true},      {"1badc0de.TMP", false, false}, /* written by this run */
        {"0BADC0DE.TMP", true, false},     {"0badc0de.tmp", true, false},  {"keep.TMP", true, false},
        {"badc0de.TMP", true, false},      {"0badc0de.TMP.jpg", true, false}, {"0badc0de.ATT", true, false},
        {"0badc0dg.TMP", true, false},
    };
    for (const auto &f : files) {
        codectest::WriteFile(dir / "DECODED" / f.name, "x");
        // The time is set after the file is written, because writing sets it to the present.
        if (f.left)
            fs::last_write_time(dir / "DECODED" / f.name, old);
    }
    codectest::WriteFile(dir / "DECODED" / "0badc0d1.TMP", "being written");
    fs::last_write_time(dir / "DECODED" / "0badc0d1.TMP", old);
    // Opening for reading leaves the old time as it is, so the lock is the one thing that protects
    // this file.
    int busy = open((dir / "DECODED" / "0badc0d1.TMP").c_str(), O_RDONLY);
    ASSERT_GE(busy, 0);
    // A flock lock belongs to the open file, not to the process, so a second open in this same
    // process conflicts with it just as one from another run would.
    ASSERT_EQ(flock(busy, LOCK_EX), 0);
    fs::create_directories(dir / "DECODED" / "0badc0d2.TMP");
    codectest::WriteFile(dir / "outside" / "target", "kept");
    fs::create_symlink(dir / "outside" / "target", dir / "DECODED" / "0badc0d3.TMP");

    Download();
    // The removal happens when an attachment is decoded, so an ordinary one is fed to start it.
    Feed("Content-Type: text/plain; name=hello.txt\n\nhello\n");
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "hello.txt"), "hello\n");
    for (const auto &f : files)
        EXPECT_EQ(fs::exists(dir / "DECODED" / f.name), !f.removed) << f.name;
    EXPECT_TRUE(fs::exists(dir / "DECODED" / "0badc0d1.TMP"));
    EXPECT_TRUE(fs::is_directory(dir / "DECODED" / "0badc0d2.TMP"));
    EXPECT_TRUE(fs::is_symlink(dir / "DECODED" / "0badc0d3.TMP"));
    EXPECT_EQ(codectest::ReadFile(dir / "outside" / "target"), "kept");
    // Closing gives up the lock, so it has to come after the decoding.
    close(busy);
}

TEST(DecodedFileNames, AnAlternativeKeepsTheLongNameAndIsShortOnlyWhereTheDirectoryIsShort)
{
    // One hundred letters in 200 bytes, to show that a cut made in bytes does not fall inside a
    // character.
    const std::string u100 = [] {
        std::string u;
        for (int i = 0; i < 100; i++)
            u += "\xc3\xbc"; /* two bytes each in UTF-8 */
        return u;
    }();
    // A cut makes room for the counter and the extension: 252 letters and .png are 256 bytes, so
    // 249 stay and ~1.png fills the 255. Of the two-byte letters, a limit of 20 less 6 leaves 14
    // bytes, or seven letters; a limit of 19 leaves 13, and the half letter is dropped, giving 12.
    // A tilde without a number counts as the first, so name~ is followed by name~2.
    struct Case {
        std::string name;
        // The longest name the directory takes, in bytes. At 12 the result is eight characters, a
        // dot and three, as in PICTUR~1.JPE; with -1 the name is not shortened.
        long maxName;
        std::string next;
    } cases[] = {
        {"demo-picture.png", 255, "demo-picture~1.png"},
        {"demo-picture~1.png", 255, "demo-picture~2.png"},
        {"demo-picture~9.png", 255, "demo-picture~10.png"},
        {"archive.tar.gz", 255, "archive.tar~1.gz"},
        {"name~", 255, "name~2"},
        {".hidden", 255, ".hidden~1"},
        {"", 255, "~1"},
        {"PICTURE.JPEG", -1, "PICTURE~1.JPEG"},
        {std::string(252, 'a') + ".png", 255, std::string(249, 'a') + "~1.png"},
        {u100 + ".txt", 20, u100.substr(0, 14) + "~1.txt"},
        {u100 + ".txt", 19, u100.substr(0, 12) + "~1.txt"},
        /* An extension longer than the directory holds is cut too. */
        {"x." + std::string(300, 'e'), 255, "~1." + std::string(252, 'e')},
        /* A directory of short names only: the 8.3 form. */
        {"PICTURE.JPEG", 12, "PICTUR~1.JPE"},
        {"demo-picture.png", 12, "demo-p~1.png"},
    };
    for (const Case &c : cases) {
        std::vector<CHAR> name(1024);
        // The function changes the name in place, so it works on a copy with room for the longest
        // case and its counter.
        snprintf(name.data(), name.size(), "%s", c.name.c_str());
        NextAlternateNameWithin(name.data(), name.size(), c.maxName);
        EXPECT_EQ(std::string(name.data()), c.next) << c.name << " within " << c.maxName;
        if (c.maxName > 0) {
            EXPECT_LE(strlen(name.data()), (size_t)c.maxName) << c.name;
        }
    }
}

TEST_F(ReaderTest, AnEleventhNestedBoundaryIsRefusedCleanly)
{
    Download();
    std::string article;
    // Twelve Content-Type lines in one header each bring a boundary, b0 to b11, two more than the
    // stack takes.
    for (int i = 0; i < 12; i++)
        article += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n";
    Feed(article + "\n", false);
    EXPECT_EQ(s.boundaryCount, MIME_MAX_BOUNDARIES);
    // The tenth boundary is still on top, so b10 and b11 were dropped without overwriting an
    // entry.
    EXPECT_STREQ(s.boundaries[MIME_MAX_BOUNDARIES - 1], "b9");
}

TEST_F(ReaderTest, OverlongLinesAndJoinsStayWithinTheLineBuffer)
{
    Download();
    // The semicolon at the end causes the join. The two lines have 4034 and 3010 characters, so
    // together they exceed the line buffer.
    std::string held = "Content-Type: multipart/mixed; x=" + std::string(4000, 'a') + ";";
    std::string next = "\tboundary=" + std::string(3000, 'b');
    std::string text = Feed(held + "\n" + next + "\n\n");
    size_t firstLine = text.find('\n');
    // The joined line is cut to the buffer size less one, which leaves room for the terminating
    // null.
    EXPECT_EQ(firstLine, (size_t)MIME_LINE_SIZE - 1);
    // The held line was used up by the join and would otherwise be joined again to a later header.
    EXPECT_EQ(s.heldLine[0], 0);
}

TEST_F(ReaderTest, MemoryOutputStopsAtItsSizeAndSaysSo)
{
    TextMode();
    CHAR small[16];
    // This takes the place of the large buffer TextMode had set. Feed still builds its result from
    // that one, so the test ignores the result and looks at small itself.
    MimeSetMemoryOutput(&s, small, sizeof small);
    Feed("a line of more than sixteen bytes\n");
    // Fifteen characters fit, as the sixteenth byte is the terminating null that the string built
    // from small relies on.
    EXPECT_EQ(s.outputLength, 15);
    EXPECT_EQ(s.outputTruncated, 1);
    EXPECT_EQ(std::string(small), "a line of more ");
}

TEST_F(ReaderTest, ContinuedAttachmentWritesTheContinuationBlockAndKeepsTheFileOpen)
{
    Download();
    // The data has no end line and the article is left unfinished, so the decoder still has its
    // file open.
    Feed("Subject: part 1\n\nbegin 644 big.bin\n#86)C\n", false);
    ASSERT_TRUE(MIME_HAS_FILE(&s));
    MimeContinuedAttachment(&s);
    // Copied now, before the second article adds its own output to the same buffer.
    std::string text(out.data(), (size_t)s.outputLength);
    /* Until it is complete the file is written under a temporary name beside its place. */
    EXPECT_FALSE(std::filesystem::exists(dir / "DECODED" / "big.bin"));
    // The second article has a header of its own, which must be read as one, but its data goes on
    // without a begin line. The state is therefore kept and not initialised again, which would
    // lose the open file.
    s.continued = 1;
    s.pastArticleHeader = 0;
    Feed("Subject: part 2\n\n#86)C\n`\nend\n");
    EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / "big.bin"), "abcabc");
    // The block names the final path although the file did not have it yet when the block was
    // written. DecodedUrl can resolve it here because the second article completed the file.
    EXPECT_NE(text.find("-------Begin Encoded File-------\nEncoded filename: big.bin\nDecoded path: " +
                        DecodedUrl("big.bin") + "\nEncoding type: UUEncode\n--Continued in next attachment--\n\n"),
              std::string::npos)
        << text;
    // The owner was told once for the part with the continuation block and once for the completed
    // file.
    EXPECT_EQ(WrittenNotes, 2);
}

TEST_F(ReaderTest, DownloadWritesToTheArticleFile)
{
    Download();
    // Download has set up memory output; clearing the flag sends the text to outputFile instead,
    // so Feed's result means nothing here.
    s.memoryOutput = 0;
    s.outputFile = fopen("article.tmp", "wb");
    Feed("Subject: x\n\nbody\n");
    // Closing writes out what stdio still buffers, without which the comparison could see an
    // incomplete file.
    fclose(s.outputFile);
    EXPECT_EQ(codectest::ReadFile("article.tmp"), "Subject: x\n\nbody\n");
}

TEST_F(ReaderTest, TheStoredTextOfARetrievedAttachmentShowsThePathItWasDecodedTo)
{
    /* What a retrieval stores for a MIME article with a base64 attachment: the text with the
     * block that names the decoded file in place of the data. Shown, it names that file. */
    const std::string article = "From: c@example.com\nSubject: Two attachments\nMIME-Version: 1.0\n"
                                "Content-Type: multipart/mixed; boundary=\"b1\"\n\nThis is MIME.\n\n--b1\n"
                                "Content-Type: text/plain; charset=us-ascii\n\nTwo files.\n--b1\n"
                                "Content-Type: image/png; name=\"ring.png\"\n"
                                "Content-Disposition: attachment; filename=\"ring.png\"\n"
                                "Content-Transfer-Encoding: base64\n\nQUJD\n--b1--\n";
    Download();
    // The stored text still carries the header that announces base64, but the block now stands
    // where the data was. It is a copy, so the same buffer can take the second pass.
    const std::string stored = Feed(article);
    ASSERT_NE(stored.find("Decoded path: " + DecodedUrl("ring.png")), std::string::npos) << stored;
    /* As the body display reads it: no owner, attachments recognised, part headers hidden. */
    MimeInit(&s, nullptr, "group");
    MimeSetMemoryOutput(&s, out.data(), (LONG)out.size());
    // The reader has to recognise its own block and pass it on, rather than take it for base64
    // data or report the attachment as a new one that was not decoded.
    const std::string shown = Feed(stored);
    EXPECT_NE(shown.find("Decoded path: " + DecodedUrl("ring.png")), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Not decoded"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Two files."), std::string::npos) << shown;
}

/* Cross-checks against independent tools: our uuencode and base64 output decodes with
 * sharutils' uudecode and coreutils' base64, their output decodes with our reader, and real
 * MIME messages give the same attachments as Python's email package. */
#include "codectest.h"

#include <algorithm>
#include <map>
#include <random>
#include <string.h>

#include "mime/attachenc.h"

using codectest::CodecTest;
namespace fs = std::filesystem;

// Seeded pseudo-random bytes go through an encoder on one side and a decoder on the other, and the
// result must equal the input byte for byte. The writer tests produce a file, close it and hand it
// to a shell command. The reader tests work the other way: tools build an article, Download feeds
// it line by line to the MIME reader, and the decoded files are picked up from DECODED under the
// test directory. The last test compares whole sets of attachments, by name and bytes. Commands
// use relative paths, so the working directory has to be the test directory.
static int OwnerToken;

class CrossCheckTest : public CodecTest {
protected:
    // The same size and seed give the same bytes on every run, because the output of mt19937 is
    // fixed by the standard, so a failing size can be repeated. Size 0 gives an empty string.
    std::string Random(size_t size, unsigned seed)
    {
        std::mt19937 gen(seed);
        std::string data(size, '\0');
        for (char &c : data)
            c = (char)(gen() & 0xFF);
        return data;
    }

    /* Runs the reader in download mode over a file; returns the text output. */
    std::string Download(const fs::path &article)
    {
        MimeState s;
        MimeInit(&s, &OwnerToken, "group");
        // Four MiB of text output, held on the heap because that much could overflow the stack.
        std::vector<CHAR> out(1 << 22);
        MimeSetMemoryOutput(&s, out.data(), (LONG)out.size());
        s.showPartHeaders = 1;
        FILE *f = fopen(article.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        CHAR line[MIME_LINE_SIZE];
        // EXPECT_NE records a failure but does not return, so a null file has to be tested here
        // and again before fclose.
        while (f && fgets(line, sizeof line, f))
            MimeProcessLine(&s, line);
        if (f)
            fclose(f);
        // The input can end while an attachment is still open, as the base64 article does with no
        // closing boundary, so this must follow the last line.
        MimeFinishAttachment(&s);
        return std::string(out.data(), (size_t)s.outputLength);
    }

    void RequireTools(std::initializer_list<const char *> tools)
    {
        for (const char *t : tools)
            if (!codectest::HaveTool(t))
                GTEST_SKIP() << t << " is not installed (scripts/install-deps installs it)";
    }
};

TEST_F(CrossCheckTest, OurUuencodeDecodesWithUudecode)
{
    RequireTools({"uudecode"});
    // A full uuencoded line holds 45 bytes, so 44, 45 and 46 lie around a line end, and 1 to 3
    // cover each fill of the three-byte group. 65537 bytes make 1456 full lines and one of 17.
    for (size_t size : {0ul, 1ul, 2ul, 3ul, 44ul, 45ul, 46ul, 1000ul, 65537ul}) {
        std::string data = Random(size, (unsigned)size);
        codectest::WriteFile("in.bin", data);
        FILE *in = fopen("in.bin", "rb");
        FILE *out = fopen("ours.uu", "wb");
        // The test writes the begin and end lines itself, around what WriteUuData puts out.
        fputs("begin 644 decoded.bin\r\n", out);
        AttachSource src = {in, size, 0};
        LONG lines = 0;
        ASSERT_EQ(WriteUuData(&src, out, &lines, 0), 1);
        fputs("end\r\n", out);
        // Closing flushes the buffered output; uudecode could otherwise see a truncated file.
        fclose(out);
        fclose(in);
        ASSERT_EQ(codectest::Run("uudecode -o decoded.bin ours.uu"), 0) << size;
        EXPECT_EQ(codectest::ReadFile("decoded.bin"), data) << size;
    }
}

TEST_F(CrossCheckTest, OurBase64DecodesWithCoreutils)
{
    RequireTools({"base64"});
    for (size_t size : {0ul, 1ul, 2ul, 3ul, 44ul, 45ul, 46ul, 1000ul, 65537ul}) {
        std::string data = Random(size, (unsigned)size + 7);
        codectest::WriteFile("in.bin", data);
        FILE *in = fopen("in.bin", "rb");
        FILE *out = fopen("ours.b64", "wb");
        AttachSource src = {in, size, 0};
        Base64Writer w;
        // The writer starts from an all-zero state in each round, so nothing carries over from the
        // size before.
        memset(&w, 0, sizeof w);
        LONG lines = 0;
        ASSERT_EQ(WriteBase64Data(&src, &w, out, &lines, 0), 1);
        fclose(out);
        fclose(in);
        // The carriage returns go first because base64 -d accepts line feeds but rejects other
        // characters outside its alphabet. The status checked is that of base64, the last command
        // of the pipe.
        ASSERT_EQ(codectest::Run("tr -d '\\r' < ours.b64 | base64 -d > decoded.bin"), 0) << size;
        EXPECT_EQ(codectest::ReadFile("decoded.bin"), data) << size;
    }
}

TEST_F(CrossCheckTest, UuencodeAndBase64FromTheToolsDecodeWithOurReader)
{
    RequireTools({"uuencode", "base64"});
    for (size_t size : {0ul, 1ul, 45ul, 1000ul, 100000ul}) {
        std::string data = Random(size, (unsigned)size + 11);
        codectest::WriteFile("in.bin", data);
        // The size is part of the name, so a file left by an earlier round cannot pass for this
        // one's result.
        std::string uuName = "uu" + std::to_string(size) + ".bin";
        ASSERT_EQ(codectest::Run("{ printf 'Subject: uu\\n\\nSome text first.\\n'; uuencode in.bin " + uuName +
                                 "; } > uu.txt"),
                  0);
        Download("uu.txt");
        EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / uuName), data) << size;

        std::string b64Name = "b64" + std::to_string(size) + ".bin";
        // Here the name comes from the Content-Type parameter, whereas the uuencoded article
        // carries it in its begin line.
        ASSERT_EQ(codectest::Run("{ printf 'Subject: b\\nContent-Type: application/octet-stream; name=\"" + b64Name +
                                 "\"\\nContent-Transfer-Encoding: base64\\n\\n'; base64 in.bin; } > b64.txt"),
                  0);
        Download("b64.txt");
        EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / b64Name), data) << size;
    }
}

/* The attachments Python's email package finds: every non-multipart part that has a file name
 * or is base64-encoded, with its decoded bytes. */
static const char *PythonAttachments = R"PY(
import email, email.policy, os, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.compat32)
n = 0
for part in msg.walk():
    if part.is_multipart():
        continue
    name = part.get_filename() or ''
    if not name and part.get('Content-Transfer-Encoding', '').lower().strip() != 'base64':
        continue
    n += 1
    open(os.path.join(sys.argv[2], '%d' % n), 'wb').write(part.get_payload(decode=True) or b'')
    open(os.path.join(sys.argv[2], '%d.name' % n), 'w').write(name)
)PY";

TEST_F(CrossCheckTest, RealMessagesGiveTheSameAttachmentsAsPythonsEmailPackage)
{
    RequireTools({"/usr/bin/python3"});
    if (codectest::Run("/usr/bin/python3 -c 'import email' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3's email package is not installed";
    codectest::WriteFile("attachments.py", PythonAttachments);
    for (const char *name : {"msg_07.txt", "msg_13.txt", "msg_22.txt", "msg_26.txt"}) {
        fs::path fixture = codectest::FixtureDir() / name;
        // Both directories are emptied for each message, since everything found in them is
        // compared and leftovers would count as attachments.
        fs::remove_all(dir / "DECODED");
        fs::remove_all(dir / "py");
        fs::create_directories(dir / "py");
        ASSERT_EQ(codectest::Run("/usr/bin/python3 attachments.py " + fixture.string() + " py"), 0) << name;
        std::map<std::string, std::string> expected; /* name -> bytes */
        // The script numbers its files from 1 without gaps, so the first missing number ends the
        // list. Parts that share a name leave one entry, with the bytes of the last.
        for (int i = 1; fs::exists(dir / "py" / std::to_string(i)); i++)
            expected[codectest::ReadFile(dir / "py" / (std::to_string(i) + ".name"))] =
                codectest::ReadFile(dir / "py" / std::to_string(i));
        // Without this, two empty maps would compare equal and the message would prove nothing.
        ASSERT_FALSE(expected.empty()) << name;

        Download(fixture);
        std::map<std::string, std::string> ours;
        // Iterating over a directory that does not exist throws; with this test a missing one
        // leaves the map empty and the comparison reports it.
        if (fs::exists(dir / "DECODED"))
            for (const auto &entry : fs::directory_iterator(dir / "DECODED"))
                ours[entry.path().filename().string()] = codectest::ReadFile(entry.path());
        EXPECT_EQ(ours, expected) << name;
    }
}

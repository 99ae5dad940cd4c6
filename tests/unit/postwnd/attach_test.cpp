/* Messages of attached files: one message or numbered parts per file, part 0, uuencode and
 * base64 bodies, the subject template, and part totals that match the parts written. */
#include "posttest.h"

#include <regex>

#include "mime/attachenc.h"

namespace fs = std::filesystem;

// Each test fills in the window's fields, sends, and then compares the queue entries and the
// message files behind them with exact text. Attach writes a file of known bytes and appends its
// path to the attachment list, Send from the base fixture builds and queues the messages, and Body
// and CountLines take a stored message apart again. SetUp gives one newsgroup and a subject, so a
// test that adds a recipient gets a mail and a news message of the same file. Tests that send more
// than once must empty the queue between sends, because they look entries up by position.
class AttachTest : public PostTest {
protected:
    void SetUp() override
    {
        // The base goes first because it opens the window that post.fields points into.
        PostTest::SetUp();
        CommandLineFlags = CMDFLAG_NO_MESSAGE_ID;
        Globals.postCharset = 1;
        Globals.postEncoding = 1;
        Globals.wrapColumn = 70;
        snprintf(post.fields->from, sizeof post.fields->from, "%s", "a@example.com");
        // The key is a byte of value 1 followed by the group name. The literal is split in two
        // because the a of alt is a hex digit, and "\x01a" would be read as the single byte 0x1a.
        snprintf(post.fields->groupKey, sizeof post.fields->groupKey, "%s", "\x01" "alt.binaries.test");
        post.newsgroups = {"alt.binaries.test"};
        post.subject = "Pictures";
    }
    void TearDown() override
    {
        // The flags are global and would otherwise carry over into the next test.
        CommandLineFlags = 0;
        PostTest::TearDown();
    }
    // Creates files/name with size bytes, adds it to the attachments and returns the bytes for
    // comparison. Calls add up: a test that wants a single file again must first set count to 0.
    std::string Attach(const std::string &name, size_t size)
    {
        std::string data(size, '\0');
        // The multiplier scatters the byte values over the whole range, so lines of the encoding
        // differ from each other, while the same size gives the same bytes on each run.
        for (size_t i = 0; i < size; i++)
            data[i] = (char)((i * 2654435761u) >> 13);
        fs::create_directories(dir / "files");
        codectest::WriteFile(dir / "files" / name, data);
        AttachmentOptions &o = post.fields->attachments;
        snprintf(o.paths[o.count++], ATTACH_PATH_SIZE, "%s", (dir / "files" / name).c_str());
        return data;
    }
    // Gives what follows the first empty line. The message must have one, since the position is
    // not checked.
    static std::string Body(const std::string &m) { return m.substr(m.find("\r\n\r\n") + 4); }
    // Counts CRLF pairs, so text after the last pair does not count as a line.
    static LONG CountLines(const std::string &body)
    {
        LONG n = 0;
        // Stepping over the two bytes just found keeps the search from finding the same pair
        // again.
        for (size_t p = 0; (p = body.find("\r\n", p)) != std::string::npos; p += 2)
            n++;
        return n;
    }
};

TEST_F(AttachTest, OneFileWithoutSplittingIsOneMessagePerPass)
{
    Attach("file.bin", 100000);
    post.recipients = {"b@example.net"};
    post.body = "See the file.\n";
    Send();
    // The file is sent once for the mail recipient and once for the newsgroup; the mail comes
    // first, with kind 1.
    ASSERT_EQ(Queued.size(), 2u);
    for (const QueuedPost &q : Queued) {
        EXPECT_EQ(q.subject, "Pictures - file.bin [1/1]");
        EXPECT_EQ(q.attachment, (dir / "files" / "file.bin").string());
    }
    EXPECT_EQ(Queued[0].kind, 1);
    std::string body = Body(Message(1));
    // The typed text, two empty lines and then the begin line. The first data line starts with M
    // because a full uuencoded line holds 45 bytes and the length is written as the character 45 +
    // 32 = 77.
    EXPECT_EQ(body.rfind("See the file.\r\n\r\n\r\nbegin 666 file.bin\r\nM", 0), 0u);
    EXPECT_EQ(body.substr(body.size() - 8), "`\r\nend\r\n");
    // The queue's line figure is one more than the CRLF pairs of the body.
    EXPECT_EQ(Queued[1].lines, 1 + CountLines(body));
}

TEST_F(AttachTest, SplitPartsCarryTrueNumbersAndStayWithinTheLimit)
{
    // 100000 bytes give 2222 full lines of 45 bytes and one of 10, so 2223 data lines. With the
    // text and the frame lines that is more than two parts of 900 lines and less than three.
    Attach("big.bin", 100000);
    AttachmentOptions &o = post.fields->attachments;
    o.split = 1;
    o.maxLines = 900;
    // With CRLF the text takes 9 * 3 + 4 = 31 bytes and the two empty lines after it 4, so the
    // begin line is expected at offset 35 of the joined parts.
    post.body = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
    Send();
    ASSERT_EQ(Queued.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < Queued.size(); i++) {
        EXPECT_EQ(Queued[i].subject, "Pictures - big.bin [" + std::to_string(i + 1) + "/3]");
        std::string body = Body(Message(i));
        EXPECT_EQ(Queued[i].lines, 1 + CountLines(body));
        EXPECT_LE(Queued[i].lines, 900 + 1); /* the end line may follow the last data line */
        joined += body;
    }
    /* the parts joined in order hold the complete encoding */
    EXPECT_EQ(joined.find("begin 666 big.bin\r\n"), 9 * 3 + 4 + 4u);
    EXPECT_EQ(joined.substr(joined.size() - 8), "`\r\nend\r\n");
}

TEST_F(AttachTest, PartTotalsMatchThePartsWrittenForManySizes)
{
    for (int enc : {ATTACH_UUENCODE, ATTACH_BASE64})
        for (size_t size : {0ul, 1ul, 44ul, 45ul, 4000ul, 4455ul, 4500ul, 9000ul, 12345ul}) {
            ResetQueue();
            AttachmentOptions &o = post.fields->attachments;
            // Attach appends, so without this the files of earlier rounds would be sent again and
            // their parts counted in the total.
            o.count = 0;
            o.encoding = enc;
            o.split = 1;
            o.maxLines = 50;
            o.bodyWithAttachments = 1;
            // The second line has 77 characters and wrapColumn is 70, so the total has to be
            // reckoned from the text as wrapped, not as typed.
            post.body = "some text\nwrapped at seventy characters, this line is long enough to be broken into two\n";
            Attach("f" + std::to_string(size) + ".bin", size);
            Send();
            // With an empty queue the loop below would check nothing and pass.
            ASSERT_FALSE(Queued.empty());
            std::string total = std::to_string(Queued.size());
            for (size_t i = 0; i < Queued.size(); i++)
                EXPECT_NE(Queued[i].subject.find("[" + std::to_string(i + 1) + "/" + total + "]"), std::string::npos)
                    << enc << " " << size << " " << Queued[i].subject;
        }
}

TEST_F(AttachTest, Base64WithPartZeroSendsTheTextAloneThenMultipartParts)
{
    Attach("my picture.jpg", 3000);
    AttachmentOptions &o = post.fields->attachments;
    o.encoding = ATTACH_BASE64;
    o.bodyAsPart0 = 1;
    o.bodyWithAttachments = 0;
    post.recipients = {"b@example.net"};
    // Without the newsgroup there is a single pass, so the two entries are the text and the file
    // of the same mail.
    post.newsgroups.clear();
    post.body = "Hello.\n";
    Send();
    ASSERT_EQ(Queued.size(), 2u);
    // Part 0 is not counted in the total: one file part gives [0/1] here and [1/1] for the file.
    EXPECT_EQ(Queued[0].subject, "Pictures - my picture.jpg [0/1]");
    EXPECT_EQ(Queued[0].attachment, "");
    std::string part0 = Message(0);
    EXPECT_NE(part0.find("Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"), std::string::npos);
    EXPECT_EQ(Body(part0), "Hello.\r\n");
    std::string part1 = Message(1);
    EXPECT_NE(part1.find("Content-Type: multipart/mixed; boundary=\"" MIME_BOUNDARY "\"\r\n"), std::string::npos);
    std::string head = "--" MIME_BOUNDARY "\r\n"
                       "Content-Type: application/octet-stream; name=\"my picture.jpg\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n";
    std::string tail = "\r\n\r\n--" MIME_BOUNDARY "--\r\n";
    std::string body1 = Body(part1);
    EXPECT_EQ(body1.substr(0, head.size()), head);
    EXPECT_EQ(body1.substr(body1.size() - tail.size()), tail);
    /* every part of a mail is dated in Universal Time */
    for (size_t i = 0; i < 2; i++)
        EXPECT_TRUE(std::regex_search(Message(i), std::regex("\r\nDate: [^\r]* GMT\r\n"))) << Message(i);
}

TEST_F(AttachTest, Base64TypedTextGoesInItsOwnPartBeforeTheFile)
{
    std::string data = Attach("a.bin", 10);
    codectest::WriteFile("a.bin", data);
    // The expected text comes from the base64 program, not from the encoder under test. Ten bytes
    // become 16 characters on one line, so just the final newline has to be turned into CRLF.
    ASSERT_EQ(codectest::Run("base64 a.bin > a.b64"), 0);
    std::string encoded = codectest::ReadFile("a.b64");
    encoded.replace(encoded.size() - 1, 1, "\r\n");
    post.fields->attachments.encoding = ATTACH_BASE64;
    post.body = "Text.\n";
    Send();
    ASSERT_EQ(Queued.size(), 1u);
    EXPECT_EQ(Body(Message(0)), "--" MIME_BOUNDARY "\r\n"
                                "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                                "Content-Transfer-Encoding: 8bit\r\n\r\n"
                                "Text.\r\n\r\n\r\n"
                                "--" MIME_BOUNDARY "\r\n"
                                "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" +
                                    encoded +
                                    "\r\n\r\n--" MIME_BOUNDARY "--\r\n");
}

TEST_F(AttachTest, EmptyFilesGiveTheirFramesWithoutData)
{
    Attach("empty.bin", 0);
    post.body = "";
    post.fields->attachments.bodyWithAttachments = 0;
    Send();
    // A file of no bytes has no data lines, but the zero-length line "`" and the end line still
    // close it.
    EXPECT_EQ(Body(Message(0)), "begin 666 empty.bin\r\n`\r\nend\r\n");
    // The attachment stays in the list for the second send; the first message has to go, or
    // Message(0) would read it again.
    ResetQueue();
    post.fields->attachments.encoding = ATTACH_BASE64;
    Send();
    EXPECT_EQ(Body(Message(0)), "--" MIME_BOUNDARY "\r\n"
                                "Content-Type: application/octet-stream; name=\"empty.bin\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n"
                                "\r\n\r\n--" MIME_BOUNDARY "--\r\n");
}

TEST_F(AttachTest, AnUnreadableFileIsReportedAndNothingIsQueuedForIt)
{
    AttachmentOptions &o = post.fields->attachments;
    // The path is entered directly because Attach would create the file.
    snprintf(o.paths[o.count++], ATTACH_PATH_SIZE, "%s", (dir / "missing.bin").c_str());
    Send();
    EXPECT_TRUE(Queued.empty());
    EXPECT_EQ(post.Finished(), 0);
    ASSERT_FALSE(Boxes.empty());
    EXPECT_NE(Boxes[0].find("missing.bin\" cannot be read"), std::string::npos) << Boxes[0];
}

/* A file name beyond ASCII goes into the part's header as encoded words in name= and as RFC
 * 2231's filename*= in the charset that holds it, every header byte 7-bit (it went as raw 8-bit
 * bytes); an ASCII name stays as it was, with no disposition line. The program's own reader
 * saves the attachment under the name as typed. */
TEST_F(AttachTest, ANameBeyondAsciiIsWrittenEncodedAndReadBackWhole)
{
    DosSetProcessCp(1208);
    Globals.codePage = 0;
    // type is what must follow "application/octet-stream; " and disposition what must start the
    // second header line; an empty disposition means the line must be absent. In Latin-1 ü, ß and
    // ö are FC, DF and F6, while the Cyrillic О of the second name starts as D0 9E in UTF-8.
    const struct {
        std::string name, type, disposition;
    } cases[] = {
        {"Grüße aus Köln.txt", "name=\"=?iso-8859-1?q?Gr=FC=DFe_aus_K=F6ln=2Etxt?=\"",
         "Content-Disposition: attachment; filename*=iso-8859-1''Gr%FC%DFe%20aus%20K%F6ln.txt\r\n"},
        /* no Latin-1 for these: UTF-8 */
        {"Отчёт – 5 € \"итог\" 漢字 😀.pdf", "name=\"=?utf-8?b?", "Content-Disposition: attachment; filename*=utf-8''%D0%9E"},
        {"a \"quoted\" name.txt", "name=\"a \\\"quoted\\\" name.txt\"\r\nContent-Transfer-Encoding: base64", ""},
    };
    for (const auto &c : cases) {
        ResetQueue();
        post.fields->attachments.count = 0;
        post.fields->attachments.encoding = ATTACH_BASE64;
        post.body = "Text.\n";
        const std::string data = Attach(c.name, 100);
        Send();
        ASSERT_EQ(Queued.size(), 1u) << c.name;
        const std::string message = Message(0);
        const size_t part = message.find("Content-Type: application/octet-stream; ");
        ASSERT_NE(part, std::string::npos) << message;
        // Takes the headers of the file's part alone, up to the empty line before its data.
        const std::string head = message.substr(part, message.find("\r\n\r\n", part) - part);
        EXPECT_EQ(head.find(c.type), std::string("Content-Type: application/octet-stream; ").size()) << head;
        if (c.disposition.empty())
            EXPECT_EQ(head.find("Content-Disposition"), std::string::npos) << head;
        else
            EXPECT_EQ(head.find(c.disposition), head.find("\r\n") + 2) << head;
        // Where char is signed, a byte above 127 is negative and would pass the comparison without
        // the cast.
        EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char ch) { return (unsigned char)ch < 128; })) << head;
        EXPECT_EQ(Queued[0].lines, 1 + CountLines(Body(message)));

        const std::string shown = codectest::DecodeStoredMessage(message, post.fields->groupKey);
        EXPECT_EQ(codectest::ReadFile(dir / "DECODED" / c.name), data) << c.name << "\n" << shown;
    }
}

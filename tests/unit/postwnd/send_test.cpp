/* Outgoing messages: the exact bytes of a news file and a mail file, the order of the passes,
 * the subject and sender rules, Message-IDs, and what reaches the post queue. */
#include "postwnd/recipients.h"
#include "posttest.h"

#include <regex>
#include <set>
#include <thread>

#include "msgbox/msgbox.h"
#include "postwnd/msgid.h"
#include "mime/msgdate.h"
#include "postwnd/postsend.h"

// Fills a post window's record and lists, sends, and compares the queued message files and queue
// entries with exact expected text. Sender details and other header values are written straight
// into post.fields, while lists, subject and body are set on post and reach the window's controls
// at the send. Send() then leaves its results in Queued, with Message(i) giving the text of entry
// i. Settings in Globals, the environment and the command-line flags are shared with the code
// under test, so the fixture sets them before each test. The last tests bypass Send() to run the
// threaded send and the Message-ID functions directly.
static LONG TwoExtraLines(const char *, LONG includeGlobal, CHAR lines[][EXTRA_HEADER_SIZE], LONG max)
{
    LONG n = 0;
    // Each write checks n against max first, so with room for one line and includeGlobal set only
    // X-Global is returned, and the count never exceeds max.
    if (includeGlobal && n < max)
        snprintf(lines[n++], EXTRA_HEADER_SIZE, "X-Global: yes");
    if (n < max)
        snprintf(lines[n++], EXTRA_HEADER_SIZE, "X-Group: comp.test");
    return n;
}

class SendTest : public PostTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first because the lines below write through post.fields,
        // which points at the window's record.
        PostTest::SetUp();
        CommandLineFlags = 0;
        // Fixes the host part of generated Message-IDs, so expected headers can spell out
        // news.example.org on whatever machine runs the test.
        setenv("QLHOSTNAME", "news.example.org", 1);
        Globals.postCharset = 1;
        Globals.postEncoding = 1;
        Globals.wrapColumn = 70;
        Globals.autoWrap = 1;
        snprintf(Globals.emailAddress, sizeof Globals.emailAddress, "%s", "a@example.com");
        snprintf(post.fields->from, sizeof post.fields->from, "%s", "A User <a@example.com>");
        snprintf(post.fields->organization, sizeof post.fields->organization, "%s", "Example Org");
        // The literal is split after \x01 because a hex escape takes every hex digit that follows:
        // unsplit, the c of comp would become part of the escape.
        snprintf(post.fields->groupKey, sizeof post.fields->groupKey, "%s", "\x01" "comp.test");
        post.subject = "Hello there";
        post.body = "First line.\nSecond line.\n";
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a host name left here would carry over
        // into later tests.
        unsetenv("QLHOSTNAME");
        CommandLineFlags = 0;
        PostTest::TearDown();
    }
};

// Masks only a random part of exactly twelve characters from the accepted set, which has no A or
// a. An identifier of another length or with another character stays as it is, and the comparison
// with the expected text then fails.
static std::string WithoutRandomId(const std::string &text)
{
    return std::regex_replace(text, std::regex("-ql2-[0-9B-Zb-z]{12}@"), "-ql2-RANDOM@");
}

TEST_F(SendTest, NewsFileHasItsHeadersInOrderAndTheBody)
{
    post.newsgroups = {"comp.test", "alt.test"};
    snprintf(post.fields->references, sizeof post.fields->references, "%s", "<r1@example.net>");
    snprintf(post.fields->distribution, sizeof post.fields->distribution, "%s", "local");
    // The extra lines come last in the header, in the order the look-up returns them: the global
    // one, then the group's.
    SetExtraHeaderLookup(TwoExtraLines);
    Send();
    ASSERT_EQ(Queued.size(), 1u);
    // The whole file is compared, so a header that is added, lost or moved fails the test. The
    // body's \n line ends are expected as \r\n, and no Reply-To appears because that field was
    // left empty.
    EXPECT_EQ(WithoutRandomId(Message(0)),
              "From: A User <a@example.com>\r\n"
              "Organization: Example Org\r\n"
              "Distribution: local\r\n"
              "Message-ID: <TESTPREFIX12-ql2-RANDOM@news.example.org>\r\n"
              "Newsgroups: comp.test,alt.test\r\n"
              "Subject: Hello there\r\n"
              "References: <r1@example.net>\r\n"
              "X-Newsreader: Quillet/2 Version 1.50 ia093a\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "X-Global: yes\r\n"
              "X-Group: comp.test\r\n"
              "\r\n"
              "First line.\r\n"
              "Second line.\r\n");
    const QueuedPost &q = Queued[0];
    EXPECT_EQ(q.file, "00000000.PQ");
    EXPECT_EQ(q.kind, 0);
    EXPECT_EQ(q.subject, "Hello there");
    EXPECT_EQ(q.sender, "a@example.com");
    // The expected count is 3 although the body has two lines of text, each ended by a newline.
    EXPECT_EQ(q.lines, 3);
    // The queue holds the groups as separate strings, while the Newsgroups header joins them with
    // a comma.
    EXPECT_EQ(q.list, (std::vector<std::string>{"comp.test", "alt.test"}));
    EXPECT_EQ(q.attachment, "");
    EXPECT_EQ(post.Finished(), 1);
    EXPECT_EQ(post.StatusText(), "Creating message body...");
}

TEST_F(SendTest, MailFileHasItsHeadersInOrderWithADateThatCarriesAZone)
{
    post.recipients = {"b@example.net", "c@example.net"};
    snprintf(post.fields->replyTo, sizeof post.fields->replyTo, "%s", "reply@example.com");
    Send();
    ASSERT_EQ(Queued.size(), 1u);
    // The send stamps the current time, so the date cannot be written into the expected text. It
    // is read back from the record, checked for its form, and then used in the comparison.
    std::string date = post.fields->dateText;
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}")))
        << date;
    EXPECT_EQ(Message(0), "To: b@example.net,c@example.net\r\n"
                          "From: A User <a@example.com>\r\n"
                          "Reply-To: reply@example.com\r\n"
                          "Organization: Example Org\r\n"
                          "Date: " + date + "\r\n"
                          "Subject: Hello there\r\n"
                          "X-Mailer: Quillet/2 Version 1.50 ia093a\r\n"
                          "MIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n"
                          "\r\n"
                          "First line.\r\n"
                          "Second line.\r\n");
    EXPECT_EQ(Queued[0].kind, 1);
    /* the queue gets the Date as Universal Time */
    struct tm parsed;
    ParseDateHeader(date.c_str(), &parsed);
    // Both times are reduced to one number of seconds, so a header date with a zone of +0200 must
    // be queued two hours earlier than its printed clock time.
    EXPECT_EQ(UtcSeconds(&Queued[0].date), UtcSeconds(&parsed));
}

/* "Cc:" and "Bcc:" entries of the e-mail list: copies are named on a Cc line, blind copies on
 * no line at all, and the mail server is given every address bare, blind copies included. */
TEST_F(SendTest, CopiesAreNamedOnTheirOwnLineAndBlindCopiesOnlyInTheEnvelope)
{
    // The prefixes vary in letter case and in the blanks after the colon. The last two entries
    // have a prefix but no address and must add nothing, so seven entries give five envelope
    // addresses.
    post.recipients = {"b@example.net", "Cc: Carol <c@example.net>", "bcc:   d@example.net", "e@example.net",
                       "CC:f@example.net", "Cc: ", "Bcc:"};
    Send();
    ASSERT_EQ(Queued.size(), 1u);
    std::string text = Message(0);
    // Cuts at the blank line but keeps the last header's line end, so the searches below see the
    // header and not the body.
    std::string header = text.substr(0, text.find("\r\n\r\n") + 2);
    // Everything before From: is compared, which proves there are only these two recipient lines
    // and that entries of one kind are gathered although they alternate in the list.
    EXPECT_EQ(header.substr(0, header.find("From: ")), "To: b@example.net,e@example.net\r\n"
                                                       "Cc: Carol <c@example.net>,f@example.net\r\n");
    EXPECT_EQ(header.find("d@example.net"), std::string::npos) << header;
    EXPECT_EQ(header.find("Bcc"), std::string::npos) << header;
    // The envelope keeps the order of the list instead of grouping by kind: d, a blind copy,
    // stands between c and e.
    EXPECT_EQ(Queued[0].list, (std::vector<std::string>{"b@example.net", "c@example.net", "d@example.net",
                                                        "e@example.net", "f@example.net"}));
}

TEST_F(SendTest, AMailToBlindCopiesOnlyIsAddressedToUndisclosedRecipients)
{
    post.recipients = {"Bcc: d@example.net", "Bcc: Eve <e@example.net>"};
    Send();
    ASSERT_EQ(Queued.size(), 1u);
    std::string text = Message(0);
    EXPECT_EQ(text.substr(0, text.find("From: ")), "To: undisclosed-recipients:;\r\n");
    // Both blind addresses are at example.net and the sender is at example.com, so one search over
    // the whole message shows that neither address leaked.
    EXPECT_EQ(text.find("example.net"), std::string::npos) << text;
    EXPECT_EQ(Queued[0].list, (std::vector<std::string>{"d@example.net", "e@example.net"}));
}

TEST(Recipients, KindsAddressesAndHeaderLookups)
{
    // Each row gives an entry, its kind, the text left after the prefix, and the bare address.
    // Ccx@y has no colon and so stays a To entry, and Bob <b@x still yields b@x without its
    // closing bracket. The blank after Ann <a@x> is kept in the address text but not in the
    // envelope.
    struct {
        const char *entry;
        int kind;
        const char *address;
        const char *envelope;
    } cases[] = {
        {"a@x", RECIPIENT_TO, "a@x", "a@x"},
        {"Ann <a@x>", RECIPIENT_TO, "Ann <a@x>", "a@x"},
        {"cc:a@x", RECIPIENT_CC, "a@x", "a@x"},
        {"  Cc:  Ann <a@x> ", RECIPIENT_CC, "Ann <a@x> ", "a@x"},
        {"BCC: a@x", RECIPIENT_BCC, "a@x", "a@x"},
        {"Ccx@y", RECIPIENT_TO, "Ccx@y", "Ccx@y"},
        {"Bob <b@x", RECIPIENT_TO, "Bob <b@x", "b@x"},
        {"", RECIPIENT_TO, "", ""},
    };
    for (const auto &c : cases) {
        // Starts as null so that a call which fails to set the pointer is caught by the string
        // comparison, even for the empty entry.
        const char *address = nullptr;
        EXPECT_EQ(RecipientKind(c.entry, &address), c.kind) << c.entry;
        EXPECT_STREQ(address, c.address) << c.entry;
        CHAR out[64];
        EnvelopeAddress(c.entry, out, sizeof out);
        EXPECT_STREQ(out, c.envelope) << c.entry;
    }
    // A match ignores letter case, leading blanks and a display name: C@X in brackets is found as
    // c@x.
    EXPECT_TRUE(HeaderNamesAddress(" b@x,Carol <C@X>", "c@x"));
    EXPECT_TRUE(HeaderNamesAddress("b@x", "b@x"));
    // The whole address has to match, since b@x is also the tail of bb@x.
    EXPECT_FALSE(HeaderNamesAddress("bb@x", "b@x"));
    EXPECT_FALSE(HeaderNamesAddress("undisclosed-recipients:;", "b@x"));
    EXPECT_FALSE(HeaderNamesAddress("", ""));
}

TEST_F(SendTest, MailGoesFirstThenNewsWithTheSameDateAndNoSubjectReplaced)
{
    post.recipients = {"b@example.net"};
    post.newsgroups = {"comp.test"};
    post.subject = "";
    Send();
    ASSERT_EQ(Queued.size(), 2u);
    EXPECT_EQ(Queued[0].kind, 1);
    EXPECT_EQ(Queued[1].kind, 0);
    // The placeholder goes into the queue entry as well as the Subject header, in both passes.
    EXPECT_EQ(Queued[0].subject, "(No subject)");
    EXPECT_EQ(Queued[1].subject, "(No subject)");
    // One date serves both passes, so the mail and the post of one send cannot differ by a second.
    EXPECT_EQ(UtcSeconds(&Queued[0].date), UtcSeconds(&Queued[1].date));
    EXPECT_NE(Message(0).find("\r\nSubject: (No subject)\r\n"), std::string::npos);
    EXPECT_NE(Message(1).find("\r\nSubject: (No subject)\r\n"), std::string::npos);
    EXPECT_EQ(Message(1).find("\r\nDate: "), std::string::npos); /* the news server dates a post */
}

TEST_F(SendTest, EmptyListsSkipTheirPassesAndTheWindowIsStillTold)
{
    Send();
    EXPECT_TRUE(Queued.empty());
    // With both lists empty nothing is queued, yet the send counts as a success and the close
    // message is waiting.
    EXPECT_EQ(post.Finished(), 1);
}

TEST_F(SendTest, NoMessageIdWithTheCommandLineSwitch)
{
    CommandLineFlags = CMDFLAG_NO_MESSAGE_ID;
    post.newsgroups = {"comp.test"};
    Send();
    EXPECT_EQ(Message(0).find("Message-ID"), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a prefix test. It shows that
    // Newsgroups follows Organization directly when the Message-ID line is left out.
    EXPECT_EQ(Message(0).rfind("From: A User <a@example.com>\r\nOrganization: Example Org\r\nNewsgroups: ", 0), 0u);
}

TEST_F(SendTest, NoSpamFromReplacesFromAndItsReplyToInNews)
{
    post.newsgroups = {"comp.test"};
    snprintf(post.fields->noSpamFrom, sizeof post.fields->noSpamFrom, "%s", "nospam@example.com");
    snprintf(post.fields->replyTo, sizeof post.fields->replyTo, "%s", "reply@example.com");
    Send();
    std::string m = Message(0);
    EXPECT_EQ(m.rfind("From: nospam@example.com\r\nOrganization: ", 0), 0u);
    // The ordinary replyTo is filled in, but a news post with a noSpamFrom must not reveal it.
    // Without a noSpamReplyTo the header is dropped altogether.
    EXPECT_EQ(m.find("Reply-To"), std::string::npos);
    snprintf(post.fields->noSpamReplyTo, sizeof post.fields->noSpamReplyTo, "%s", "nr@example.com");
    Send();
    // The same window has sent a second time, so the new message is entry 1 and the first one is
    // still entry 0.
    EXPECT_NE(Message(1).find("\r\nReply-To: nr@example.com\r\n"), std::string::npos);
}

TEST_F(SendTest, FromIsEncodedPerMessageAndTheWindowKeepsWhatWasTyped)
{
    // Value 4 selects quoted-printable, where the fixture's value 1 gives 8bit.
    Globals.postEncoding = 4;
    snprintf(post.fields->from, sizeof post.fields->from, "%s", "J\x81rgen <j@example.com>");
    post.recipients = {"b@example.net"};
    post.newsgroups = {"comp.test"};
    // The bytes are in the window's code page: 0x81 is ü and goes out as =FC, 0xE1 is ß and goes
    // out as =DF. The equals sign itself must become =3D. The literal is split because the
    // following e is a hex digit.
    post.body = "Gr\x81\xe1" "e = hi\n";
    Send();
    ASSERT_EQ(Queued.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        std::string m = Message(i);
        EXPECT_NE(m.find("From: =?iso-8859-1?q?J=FCrgen?= <j@example.com>\r\n"), std::string::npos) << m;
        EXPECT_NE(m.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
        EXPECT_NE(m.find("\r\n\r\nGr=FC=DFe =3D hi\r\n"), std::string::npos) << m;
    }
    // Encoding must work on a copy. If the first pass changed the record, the second would encode
    // text that is already encoded.
    EXPECT_STREQ(post.fields->from, "J\x81rgen <j@example.com>");
}

/* A subject in several scripts goes out as encoded words, and the queue, which the Queue tab, the
 * status line, the sent-posts group and a re-edit show, keeps it as it was typed. */
TEST_F(SendTest, TheQueueKeepsTheSubjectAsTypedWhileTheHeaderCarriesEncodedWords)
{
    // The subject below is UTF-8 text, so the process code page has to be UTF-8 for its bytes to
    // be read as those characters.
    DosSetProcessCp(CP_UTF8);
    Globals.codePage = 0;
    const char *typed = "Grüße – Привет 漢字 € und ein langer Betreff mit Umlauten äöü und noch mehr Text";
    post.subject = typed;
    post.recipients = {"b@example.net"};
    post.newsgroups = {"comp.test"};
    Send();
    ASSERT_EQ(Queued.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(Queued[i].subject, typed);
        std::string m = Message(i);
        // The fixture's charset is iso-8859-1, which has no Cyrillic or Chinese characters, so the
        // subject has to go out as utf-8 instead.
        EXPECT_NE(m.find("\r\nSubject: =?utf-8?"), std::string::npos) << m;
    }
}

TEST_F(SendTest, HeaderValuesNeverSpanLines)
{
    post.newsgroups = {"comp.test"};
    snprintf(post.fields->organization, sizeof post.fields->organization, "%s", "Org\r\nBcc: evil@example.com");
    Send();
    // Carriage return and line feed each become one blank, hence the two blanks before Bcc:. The
    // text stays inside the Organization value and cannot start a header of its own.
    EXPECT_NE(Message(0).find("\r\nOrganization: Org  Bcc: evil@example.com\r\n"), std::string::npos);
}

TEST_F(SendTest, AFailedQueueLeavesTheWindowOpenAndTellsTheUser)
{
    for (int i = 0; i < 21; i++) /* more newsgroups than the queue takes */
        post.newsgroups.push_back("group" + std::to_string(i));
    Send();
    EXPECT_TRUE(Queued.empty());
    // No close message may be waiting, since closing the window would take the user's unsent text
    // with it.
    EXPECT_EQ(post.Finished(), 0);
    ASSERT_EQ(Boxes.size(), 2u); /* the queue's reason, then the send's */
    EXPECT_TRUE(std::filesystem::exists(dir / "POSTQ" / "00000000.PQ")); /* nothing lost */
}

TEST_F(SendTest, ASendAfterAPartialFailureQueuesOnlyTheHalfThatFailed)
{
    struct Case {
        bool mailFails;
    } cases[] = {{false}, {true}};
    // The first round lets the news half fail and the second the mail half, so both orders of
    // success and failure are covered.
    for (const Case &c : cases) {
        ResetQueue();
        Boxes.clear();
        // Each round has to begin with no half marked as queued, because the record is the same
        // one the previous round used.
        post.record->passesQueued = 0;
        // The previous round ended with a close message, and Finished() only looks without
        // removing it. Left waiting, it would make this round's failed send look finished.
        post.DiscardClose();
        std::vector<std::string> tooMany;
        for (int i = 0; i < 21; i++) /* more than the queue takes: that half fails */
            tooMany.push_back("x" + std::to_string(i) + "@example.net");
        post.recipients = c.mailFails ? tooMany : std::vector<std::string>{"b@example.net"};
        post.newsgroups = c.mailFails ? std::vector<std::string>{"comp.test"} : tooMany;
        Send();
        ASSERT_EQ(Queued.size(), 1u) << c.mailFails;
        // The half that succeeded is the opposite of the one that failed: a post, kind 0, when
        // mail fails, and a mail, kind 1, otherwise.
        EXPECT_EQ(Queued[0].kind, c.mailFails ? 0 : 1);
        EXPECT_EQ(post.Finished(), 0);
        /* The user mends the failed half and sends again: only that half is queued. */
        (c.mailFails ? post.recipients : post.newsgroups).resize(20);
        Send();
        ASSERT_EQ(Queued.size(), 2u) << c.mailFails;
        // Mail is 1 and news is 0, so the sum is 1 only for one of each. Two mails would give 2
        // and two posts 0.
        EXPECT_EQ(Queued[0].kind + Queued[1].kind, 1) << "one mail and one post";
        EXPECT_EQ(post.Finished(), 1);
    }
}

TEST_F(SendTest, SendPostRunsOnItsOwnThreadAndEndsTheQueuedVersionOfAReEditedPost)
{
    post.newsgroups = {"comp.test"};
    Send(); /* the queued post, slot 0, with its task in the task manager */
    ASSERT_EQ(Queued.size(), 1u);
    ProcessManagerState *state = QueryProcessManagerState();
    ConnectionSlot *running = nullptr;
    // Looked up before the second send to prove that there is a task to end; otherwise the checks
    // below could pass without anything having been killed.
    TaskRecord *old = FindPostTask(state, 0, &running);
    ASSERT_NE(old, nullptr);
    const std::string oldFile = Queued[0].file;
    post.DiscardClose(); /* the first send's close notice: this window goes on with a second send */
    // The old version is recognised by its slot together with its subject, so both fields must
    // describe the queued post.
    post.fields->queueSlot = 0;
    snprintf(post.fields->initialSubject, sizeof post.fields->initialSubject, "%s", "Hello there");
    // SendPost is called directly here, so the lists, subject and body must first be put into the
    // window's controls.
    post.Apply();
    ASSERT_NE(SendPost(post.record), (TID)-1);
    ASSERT_TRUE(post.WaitClosed());
    /* The old version's task was killed, which deleted its message file and its entry: only the
     * new version is queued, with one task. */
    auto now = QueuedPosts();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(CountServerTasks(0, KIND_POST), 1u);
    // The new version may reuse the file name that the old one freed. Only when the names differ
    // does the old file have to be gone.
    if (now[0].file != oldFile) {
        EXPECT_FALSE(std::filesystem::exists(dir / "POSTQ" / oldFile));
    }

    TestPost other;
    other.Open();
    memcpy(&other.fields->groupKey, &post.fields->groupKey, sizeof other.fields->groupKey);
    other.newsgroups = {"comp.test"};
    // The slot is a valid one in use, so only the differing subject keeps the queued post from
    // being ended.
    other.fields->queueSlot = now[0].slot;
    snprintf(other.fields->initialSubject, sizeof other.fields->initialSubject, "%s", "Another subject");
    other.Apply();
    ASSERT_NE(SendPost(other.record), (TID)-1);
    ASSERT_TRUE(other.WaitClosed());
    /* The slot holds a post of another subject: nothing is ended. */
    EXPECT_EQ(QueuedPosts().size(), 2u);
    EXPECT_EQ(CountServerTasks(0, KIND_POST), 2u);
}

TEST_F(SendTest, MessageIdsHaveTheirFormAndNeverRepeat)
{
    CHAR id[256];
    MakeMessageId(id, sizeof id);
    EXPECT_TRUE(std::regex_match(std::string(id), std::regex("TESTPREFIX12-ql2-[0-9B-Zb-z]{12}@news\\.example\\.org")))
        << id;
    std::set<std::string> ids;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; i++) {
                CHAR one[256];
                MakeMessageId(one, sizeof one);
                // The lock covers the set alone. MakeMessageId runs outside it, so the four
                // threads really call it at the same time.
                std::lock_guard<std::mutex> g(m);
                ids.insert(one);
            }
        });
    for (auto &t : threads)
        t.join();
    // A set drops duplicates, so 4 threads with 500 identifiers each give 2000 entries only when
    // no two are equal.
    EXPECT_EQ(ids.size(), 2000u);
}

TEST_F(SendTest, MessageIdHostComesFromQlhostnameWhenItIsSetAndSound)
{
    CHAR host[256];
    setenv("QLHOSTNAME", "my.host.example", 1);
    GetMessageIdHost(host, sizeof host);
    EXPECT_STREQ(host, "my.host.example");
    // An empty value and one with a blank, a bracket and a line break are both refused. Such
    // characters would break the Message-ID header the host is placed in.
    for (const char *bad : {"", "bad host>\r\nX: y"}) {
        setenv("QLHOSTNAME", bad, 1);
        GetMessageIdHost(host, sizeof host);
        EXPECT_STRNE(host, bad);
        // The pattern needs at least one character, so the replacement host can be neither empty
        // nor contain anything but letters, digits, dots and hyphens.
        EXPECT_TRUE(std::regex_match(std::string(host), std::regex("[A-Za-z0-9.-]+"))) << host;
    }
}

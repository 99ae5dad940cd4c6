/* The post queue: POST.DAT entries, the task parameter records, reloading, the limits, and the
 * filing of sent posts. */
#include "support/storefixture.h"

#include "dblock/bodies.h"
#include "dblock/subs.h"

namespace {
// Queues one post with fixed sender, subject, time and a passed line count of 12, so a test varies
// only the file, kind, names and group key. The result is the slot index the post landed in, or -1
// when it was refused.
LONG Queue(const char *file, LONG kind, std::vector<std::string> names, const std::string &key)
{
    // Each name gets its own 255-byte row. The rows lie back to back in the vector, which is what
    // lets the cast below hand them over as a plain C array of char[255].
    std::vector<std::array<char, 255>> list(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        // strncpy writes no terminator when the source fills its limit, so the row is zeroed first
        // and byte 254 stays 0 whatever the name's length.
        list[i].fill(0);
        std::strncpy(list[i].data(), names[i].c_str(), 254);
    }
    // Only the sixth value, 124, is checked later: with four-byte fields it lies 5 * 4 = 20 bytes
    // into the stored time.
    StoredTime when{1, 2, 3, 4, 5, 124, 0, 0, 0};
    return EnqueuePost(file, "Subject here", "me@example.org", &when, 12, kind, key.c_str(),
                       reinterpret_cast<const char(*)[255]>(list.data()), (LONG)list.size(), "");
}
}  // namespace

TEST_F(StoreTest, QueuedPostsAreSavedWholeAndHandedToTheTaskManager)
{
    std::string key = Key(1, "comp.test");
    GroupHeaderData *d = Lock(key);
    // The server is taken from the group's header, not passed to the queue: this 3 must come back
    // as the server of the task and in the stored entry.
    d->info.server = 3;
    UnlockHeaderData(d, __LINE__, __FILE__);
    ASSERT_EQ(Queue("00000001.PQ", POST_KIND_NEWS, {"comp.test", "alt.test"}, key), 0);
    auto posts = QueuedTasks(3, KIND_POST);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]->command, 600);
    EXPECT_EQ(posts[0]->paramSize, POST_TASK_SIZE);
    const BYTE *p = static_cast<const BYTE *>(posts[0]->param);
    EXPECT_EQ(Text(std::vector<unsigned char>(p, p + 516), 0), "00000001.PQ");
    // The first post still holds slot 0, so the mail gets slot 1.
    ASSERT_EQ(Queue("00000002.PQ", POST_KIND_MAIL, {"you@example.org"}, key), 1);
    auto mails = QueuedTasks(MAIL_SERVER_SLOT, KIND_MAIL);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]->command, 16003);
    const BYTE *m = static_cast<const BYTE *>(mails[0]->param);
    std::vector<unsigned char> mail(m, m + MAIL_TASK_SIZE);
    EXPECT_EQ(Text(mail, 510), "me@example.org");
    EXPECT_EQ(U32(mail, 768), 1u);
    EXPECT_EQ(Text(mail, 772), "you@example.org");
    // The recipient count follows a fixed table of twenty names of 80 bytes: 772 + 20 * 80 = 2372.
    EXPECT_EQ(U32(mail, 2372), 1u);

    auto b = ReadBytes(POST_QUEUE_FILE);
    // The file is a four-byte count followed by whole entries, and only slots in use are written,
    // not the full table.
    ASSERT_EQ(b.size(), 4u + 2 * POST_ENTRY_SIZE);
    EXPECT_EQ(U32(b, 0), 2u);
    size_t e = 4;
    EXPECT_EQ(U32(b, e + 0), 1u);
    // Kind 0 is news; a mail entry has 1 here.
    EXPECT_EQ(U32(b, e + 4), 0u);
    EXPECT_EQ(U32(b, e + 8), 3u);
    EXPECT_EQ(Text(b, e + 12), "Subject here");
    EXPECT_EQ(Text(b, e + 267), "00000001.PQ");
    EXPECT_EQ(Text(b, e + 777), "comp.test");
    // Names are stored 80 bytes apart, so the second one is at 777 + 80 = 857.
    EXPECT_EQ(Text(b, e + 857), "alt.test");
    EXPECT_EQ(Text(b, e + 2632), key);
    EXPECT_EQ(U32(b, e + 2888), 2u);
    EXPECT_EQ(U32(b, e + 2892 + 20), 124u);
    // No message file was written under POSTQ in this test, so there are no lines to count and the
    // entry keeps the 12 that was passed.
    EXPECT_EQ(U32(b, e + 2928), 12u);

    /* Next run: both are submitted again into the first two slots. */
    ResetPostQueue();
    // The task manager is rebuilt along with the queue. Otherwise the tasks of the first run would
    // still be counted and the sizes below could not show that loading submitted each post once.
    ProcessMgrDestroy();
    InitPcsMgr();
    ProcessMgrCreate();
    // The result 1 means the file was loaded; it is not the number of posts, of which there are
    // two here.
    ASSERT_EQ(LoadPostQueue(), 1u);
    EXPECT_EQ(QueuedTasks(3, KIND_POST).size(), 1u);
    EXPECT_EQ(QueuedTasks(MAIL_SERVER_SLOT, KIND_MAIL).size(), 1u);
    EXPECT_EQ(QueryPostQueueEntry(0)->inUse, 1);
    EXPECT_STREQ(QueryPostQueueEntry(1)->file, "00000002.PQ");
    EXPECT_EQ(QueryPostQueueEntry(2)->inUse, 0);
}

TEST_F(StoreTest, StoredEntryWithTooManyRecipientsIsSubmittedWithTwenty)
{
    // Builds POST.DAT by hand, because the queue itself refuses more than twenty names and could
    // not produce this entry. All numbers are little-endian, so setting the low byte is enough.
    std::vector<unsigned char> b(4 + POST_ENTRY_SIZE, 0);
    b[0] = 1;
    b[4] = 1;     /* in use */
    b[4 + 4] = 1; /* mail */
    b[4 + 2888] = 25;
    // The entry needs a plain message file name, or loading would drop it before the recipient
    // count mattered. The zeroed buffer supplies the terminator.
    std::memcpy(&b[4 + 267], "00000001.PQ", 11);
    WriteBytes(POST_QUEUE_FILE, b);
    ASSERT_EQ(LoadPostQueue(), 1u);
    auto mails = QueuedTasks(MAIL_SERVER_SLOT, KIND_MAIL);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(U32(std::vector<unsigned char>(static_cast<const BYTE *>(mails[0]->param),
                                             static_cast<const BYTE *>(mails[0]->param) + MAIL_TASK_SIZE),
                  2372),
              20u);
}

TEST_F(StoreTest, QueueRefusesTooManyRecipientsAndAFullTable)
{
    // Twenty-one is one more than the twenty rows a task has room for.
    std::vector<std::string> many(21, "x@y");
    EXPECT_EQ(Queue("a.PQ", POST_KIND_MAIL, many, Key(1, "g")), -1);
    // A refusal is told to the user in one box.
    EXPECT_EQ(RecordedBoxes().size(), 1u);
    // Starting at index 0 also shows that the refused post took no slot.
    for (int i = 0; i < POST_QUEUE_SLOTS; i++)
        ASSERT_EQ(Queue("b.PQ", POST_KIND_NEWS, {"g"}, Key(1, "g")), i);
    EXPECT_EQ(Queue("c.PQ", POST_KIND_NEWS, {"g"}, Key(1, "g")), -1);
    // The boxes add up over the test: two in total means one per refusal and none for the posts
    // that were accepted.
    EXPECT_EQ(RecordedBoxes().size(), 2u);
}

TEST_F(StoreTest, FindHeaderValueStopsAtTheEndOfTheHeaderBlock)
{
    // The field is written as "message-id" and searched as "Message-ID", so the match must ignore
    // case. "X-Y" stands after the empty line, in the body, where it must not be found.
    WriteBytes("m", {'S', 'u', 'b', 'j', 'e', 'c', 't', ':', ' ', 'x', '\r', '\n', 'm', 'e', 's', 's', 'a', 'g',
                     'e', '-', 'i', 'd', ':', ' ', '<', 'a', '@', 'b', '>', '\r', '\n', '\r', '\n', 'X', '-', 'Y',
                     ':', ' ', 'z', '\r', '\n'});
    char out[8] = "none";
    EXPECT_EQ(FindHeaderValue("m", "Message-ID: ", out, sizeof out), 1);
    EXPECT_STREQ(out, "<a@b>");
    // Puts a known text back, so that the failed search below can show it leaves the output alone.
    std::strcpy(out, "none");
    EXPECT_EQ(FindHeaderValue("m", "X-Y: ", out, sizeof out), 0);
    EXPECT_STREQ(out, "none");
    // A size of 2 is the tightest fit: one character for "x" and one for the terminator.
    EXPECT_EQ(FindHeaderValue("m", "Subject: ", out, 2), 1);
    EXPECT_STREQ(out, "x");
}

TEST_F(StoreTest, SentPostIsFiledIntoSentMessagesWhenItsGroupNamesAServerGroup)
{
    std::string key = Key(1, "comp.test");
    GroupHeaderData *d = Lock(key);
    // With the defaults switched off, the group's own sentGroup is the setting consulted. As it
    // names a server group, the post must fall back to the local Sent Messages group.
    d->info.postingUseDefaults = 0;
    std::strcpy(d->info.sentGroup, "comp.test"); /* a server group: not a target */
    UnlockHeaderData(d, __LINE__, __FILE__);
    std::string text = "Newsgroups: comp.test\r\nMessage-ID: <x1@host>\r\n\r\nbody\r\n";
    WriteBytes("POSTQ/00000001.PQ", std::vector<unsigned char>(text.begin(), text.end()));
    ASSERT_EQ(Queue("00000001.PQ", POST_KIND_NEWS, {"comp.test"}, key), 0);
    StoreSentPost(nullptr, 0);
    std::string sent = Key(LOCAL_GROUP_ID, SENT_MESSAGES);
    GroupHeaderData *s = Lock(sent);
    ASSERT_EQ(s->info.headerCount, 1u);
    ArticleHeader *h = s->headers[0];
    EXPECT_STREQ(HeaderMsgIdLocal(h), "<x1@host>");
    // The text has no From line; the composer of a filed post shows the newsgroup it went to.
    EXPECT_STREQ(HeaderComposer(h), "comp.test");
    EXPECT_EQ(h->flags, (ULONG)(HF_BODY | HF_READ));
    auto dat = ReadBytes(GroupFile(sent, GROUP_FILE_DAT));
    // In the DAT file 16 bytes precede the article, and the message text follows them unchanged.
    EXPECT_EQ(std::string(dat.begin() + 16, dat.end()), text);
    UnlockHeaderData(s, __LINE__, __FILE__);
    // Filing ends the post's life in the queue: its message file is deleted, its slot freed, and
    // POST.DAT rewritten with a count of 0.
    EXPECT_FALSE(std::filesystem::exists("POSTQ/00000001.PQ"));
    EXPECT_EQ(QueryPostQueueEntry(0)->inUse, 0);
    EXPECT_EQ(U32(ReadBytes(POST_QUEUE_FILE), 0), 0u);
}

TEST_F(StoreTest, SentPostWithoutMessageIdGetsItsOwnAndDistinctNumbers)
{
    std::string key = Key(1, "comp.test");
    // Both rounds use the same file name and expect slot 0, which works only if filing released
    // the slot of the round before.
    for (int i = 0; i < 2; i++) {
        WriteBytes("POSTQ/0000000a.PQ", {'a', '\r', '\n'});
        ASSERT_EQ(Queue("0000000a.PQ", POST_KIND_NEWS, {"comp.test"}, key), 0);
        StoreSentPost(nullptr, 0);
    }
    GroupHeaderData *s = Lock(Key(LOCAL_GROUP_ID, SENT_MESSAGES));
    ASSERT_EQ(s->info.headerCount, 2u);
    EXPECT_NE(s->headers[0]->number, s->headers[1]->number);
    char expected[32];
    // The made-up id is derived from the article number, so number 5 would give "QL2Sent.5".
    // Distinct numbers therefore give distinct ids.
    std::snprintf(expected, sizeof expected, "QL2Sent.%d", (int)s->headers[0]->number);
    EXPECT_STREQ(HeaderMsgIdLocal(s->headers[0]), expected);
    UnlockHeaderData(s, __LINE__, __FILE__);
}

TEST_F(StoreTest, PostQueueEntryNamingAFileOutsideThePostDirectoryIsNeitherReadNorDeleted)
{
    // Covers one and two steps up, a bare name without any directory part, and a path that begins
    // like a proper message file name before it climbs out.
    const char *names[] = {"../victim.txt", "../../victim.txt", "victim.txt", "00000001.PQ/../../victim.txt"};
    std::string victim = "victim.txt"; /* in the working directory, beside POSTQ */
    for (const char *name : names) {
        // Written anew for each name, so that a loss under one name cannot affect the check of the
        // next.
        WriteBytes(victim, {'k', 'e', 'e', 'p'});
        /* Loading: the entry is reported as damage and dropped, nothing is submitted. */
        std::vector<unsigned char> b(4 + POST_ENTRY_SIZE, 0);
        b[0] = 1;
        b[4] = 1;
        std::memcpy(&b[4 + 267], name, std::strlen(name));
        WriteBytes(POST_QUEUE_FILE, b);
        // Slots, fakes and boxes are cleared in each round, since the counts below are meant for
        // one name only.
        ResetPostQueue();
        ResetStoreFakes();
        RecordedBoxes().clear();
        // A dropped entry does not make loading fail: the result is still 1, and the damage shows
        // only in the box and the empty slot.
        ASSERT_EQ(LoadPostQueue(), 1u) << name;
        EXPECT_EQ(CountServerTasks(0, KIND_POST), 0u) << name;
        EXPECT_EQ(QueryPostQueueEntry(0)->inUse, 0) << name;
        EXPECT_EQ(RecordedBoxes().size(), 1u) << name;
        /* Filing: an entry that names such a file files nothing and deletes nothing. */
        ResetPostQueue();
        // The slot is filled directly, because loading has just been shown to drop such a name and
        // would never leave it here for filing.
        PostQueueEntry *e = QueryPostQueueEntry(0);
        e->inUse = 1;
        std::strcpy(e->file, name);
        std::strcpy(e->key, Key(1, "comp.test").c_str());
        StoreSentPost(nullptr, 0);
        EXPECT_EQ(e->inUse, 0) << name;
        // Comparing the bytes catches a changed file as well as a deleted one.
        EXPECT_EQ(ReadBytes(victim), (std::vector<unsigned char>{'k', 'e', 'e', 'p'})) << name;
        GroupHeaderData *s = Lock(Key(LOCAL_GROUP_ID, SENT_MESSAGES));
        EXPECT_EQ(s->info.headerCount, 0u) << name;
        UnlockHeaderData(s, __LINE__, __FILE__);
    }
}

TEST_F(StoreTest, PostTheTaskManagerRefusesIsReportedAndKeptForTheNextStart)
{
    /* No news server and no mail server: the task manager refuses both. */
    std::memset(Servers, 0, sizeof Servers);
    // The result is still the slot index: it says that the post is queued, not that the task
    // manager took it.
    ASSERT_EQ(Queue("00000001.PQ", POST_KIND_NEWS, {"comp.test"}, Key(1, "comp.test")), 0);
    EXPECT_EQ(CountServerTasks(0, KIND_POST), 0u);
    EXPECT_EQ(QueryPostQueueEntry(0)->inUse, 1);
    EXPECT_EQ(RecordedBoxes().size(), 1u);
    auto b = ReadBytes(POST_QUEUE_FILE);
    // U32 reads four bytes, so the size is asserted before the count is looked at.
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(U32(b, 0), 1u);

    /* The mail is refused with the reason (no mail server), then the queue's own box. */
    RecordedBoxes().clear();
    ASSERT_EQ(Queue("00000002.PQ", POST_KIND_MAIL, {"you@example.org"}, Key(1, "comp.test")), 1);
    ASSERT_EQ(RecordedBoxes().size(), 2u);
    EXPECT_NE(RecordedBoxes()[0].find("No mail server is defined"), std::string::npos);

    /* At the next start the refusal is told once for all refused posts, and they stay queued. */
    ResetPostQueue();
    RecordedBoxes().clear();
    ASSERT_EQ(LoadPostQueue(), 1u);
    EXPECT_EQ(QueryPostQueueEntry(0)->inUse, 1);
    EXPECT_EQ(QueryPostQueueEntry(1)->inUse, 1);
    /* The mail's own reason, and the queue's one box for both. */
    EXPECT_EQ(RecordedBoxes().size(), 2u);
    // Loading must not write refused posts out of the file, or they would be lost at the start
    // after this one.
    EXPECT_EQ(U32(ReadBytes(POST_QUEUE_FILE), 0), 2u);
}

TEST_F(StoreTest, AnEmptiedPostQueueFileKeepsItsMessageFilesAndSaysSo)
{
    std::string key = Key(1, "comp.test");
    // The message files have to exist on disk here, because the notice below counts files in the
    // directory, not entries.
    for (const char *file : {"00000001.PQ", "00000002.PQ"}) {
        WriteBytes(std::string("POSTQ/") + file, {'S', ':', ' ', 'x', '\r', '\n', '\r', '\n'});
        ASSERT_GE(Queue(file, POST_KIND_NEWS, {"comp.test"}, key), 0);
    }
    // The file is left with no bytes at all, not even a count of 0, so nothing in it names the two
    // messages any more.
    WriteBytes(POST_QUEUE_FILE, {}); /* emptied */
    ResetPostQueue();
    RecordedBoxes().clear();
    LoadPostQueue();
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("2 message file(s)"), std::string::npos) << RecordedBoxes()[0];
    EXPECT_TRUE(std::filesystem::exists("POSTQ/00000001.PQ"));
    EXPECT_TRUE(std::filesystem::exists("POSTQ/00000002.PQ"));

    /* A queue that names its files says nothing. */
    ResetPostQueue();
    // Queueing both again writes a POST.DAT that names both files, so the next load finds none
    // left over.
    ASSERT_GE(Queue("00000001.PQ", POST_KIND_NEWS, {"comp.test"}, key), 0);
    ASSERT_GE(Queue("00000002.PQ", POST_KIND_NEWS, {"comp.test"}, key), 0);
    ResetPostQueue();
    RecordedBoxes().clear();
    LoadPostQueue();
    // The streamed box is evaluated only when the check fails, and then the list has at least one
    // element.
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes()[0];
}

// The queue keeps the lines a message file has when it is queued (one for the header block, one
// per line of its text): a file found with fewer before it is sent is cut short, whether it lost
// half its text or only its last line, in a short text or in a long one. A part of a split
// attachment before its last has no closing boundary: its line count says it is whole.
TEST_F(StoreTest, AQueuedPostWhoseTextIsCutShortIsFoundByItsLineCount)
{
    // The header block counts as one line however many fields it has, so with the 40 lines of text
    // the short message has 41.
    std::string head = "From: me@example.org\r\nNewsgroups: comp.test\r\nSubject: lines\r\n\r\n", text, longText;
    for (int i = 1; i <= 40; i++)
        text += "Line " + std::to_string(i) + " of the text\r\n";
    for (int i = 1; i <= 5000; i++) /* far more than one piece of the body writer */
        longText += "Line " + std::to_string(i) + " of a long text\r\n";
    // Opens its boundary but never closes it, as an early part does. Without a known line count
    // the missing end makes it unsendable; with a matching count it may go.
    std::string part = "From: me@example.org\r\nNewsgroups: comp.test\r\nSubject: pic [1/2]\r\n"
                       "Content-Type: multipart/mixed; boundary=\"QL2-b\"\r\n\r\n--QL2-b\r\n"
                       "Content-Type: application/octet-stream; name=\"pic\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n";
    for (int i = 0; i < 40; i++)
        part += std::string(60, 'A' + i % 26) + "\r\n";
    const std::string whole = head + text, longWhole = head + longText;
    // "queued" is the file when its lines are counted and "found" the file when it is checked. A
    // last line without its end still counts: whole plus "Signature" has 42 lines, and finding 41
    // is a loss.
    struct Case {
        const char *name;
        std::string queued, found;
        bool known, sendable;
    } cases[] = {
        {"whole", whole, whole, true, true},
        {"whole, its last line without its end", whole.substr(0, whole.size() - 2), whole.substr(0, whole.size() - 2),
         true, true},
        {"its last line lost", whole, whole.substr(0, whole.rfind("Line 40")), true, false},
        {"the last line of a long text lost", longWhole, longWhole.substr(0, longWhole.rfind("Line 5000")), true, false},
        {"the last line without its end lost", whole + "Signature", whole, true, false},
        {"cut in half", whole, whole.substr(0, whole.size() / 2), true, false},
        {"cut after its header", whole, head, true, false},
        {"cut in half, its line count not known", whole, whole.substr(0, whole.size() / 2), false, true},
        {"a part of a split attachment before its last", part, part, true, true},
        {"that part without its last line", part, part.substr(0, part.rfind(std::string(60, 'N'))), true, false},
        {"that part, its line count not known", part, part, false, false},
    };
    for (const Case &c : cases) {
        WriteBytes("POSTQ/0000000a.PQ", std::vector<unsigned char>(c.queued.begin(), c.queued.end()));
        // A count of 0 stands for "not known". The check then has only the message's structure to
        // go by, so a simple post cut in half passes.
        const LONG lines = c.known ? CountQueuedMessageLines("POSTQ/0000000a.PQ") : 0;
        WriteBytes("POSTQ/0000000a.PQ", std::vector<unsigned char>(c.found.begin(), c.found.end()));
        char problem[128] = "";
        EXPECT_EQ(CheckQueuedMessageLines("POSTQ/0000000a.PQ", lines, problem, sizeof problem), c.sendable ? 1 : 0)
            << c.name << ": " << problem;
    }
}

// The queue entry keeps the lines its file has, not the count its writer passed (a writer can be
// a line off: a typed text without its last line end followed by an attachment's lines).
TEST_F(StoreTest, AQueuedMessageKeepsTheLinesItsFileHas)
{
    // One line for the header block and six for the body: "one", "two", the empty line, "begin",
    // the backquote and "end", which counts although no line end follows it.
    const std::string bytes = "From: me@example.org\r\nSubject: s\r\n\r\none\r\ntwo\r\n\r\nbegin 666 f\r\n`\r\nend";
    WriteBytes("POSTQ/00000001.PQ", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    ASSERT_EQ(Queue("00000001.PQ", POST_KIND_NEWS, {"comp.test"}, Key(1, "comp.test")), 0);
    // The helper passed 12; the 7 counted in the file replaces it, both in the slot and in
    // POST.DAT.
    EXPECT_EQ(QueryPostQueueEntry(0)->lines, 1 + 6);
    EXPECT_EQ(U32(ReadBytes(POST_QUEUE_FILE), 4 + 2928), 7u);
    char problem[128] = "";
    EXPECT_EQ(CheckQueuedMessageLines("POSTQ/00000001.PQ", QueryPostQueueEntry(0)->lines, problem, sizeof problem), 1)
        << problem;
}

TEST_F(StoreTest, QueuedMessageFilesAreCheckedBeforeSending)
{
    std::string whole = "From: me@example.org\r\nNewsgroups: comp.test\r\nSubject: a subject\r\n"
                        "Message-ID: <a@b>\r\n\r\nbody\r\n";
    // The boundary stands on a folded continuation line, so the check must join header lines to
    // find it. Half of the 558 bytes ends inside the run of 'A': the header and both opening
    // boundaries are intact, and only the closing one is missing.
    std::string parts = "From: me@example.org\r\nContent-Type: multipart/mixed;\r\n boundary=\"QL2-b\"\r\n\r\n"
                        "--QL2-b\r\n\r\ntext\r\n--QL2-b\r\nContent-Type: application/octet-stream\r\n\r\n" +
                        std::string(400, 'A') + "\r\n\r\n--QL2-b--\r\n";
    std::string noise;
    // A fixed seed gives the same bytes in each run with the same C library, so a failure can be
    // repeated.
    srand(7);
    for (int i = 0; i < 600; i++)
        noise += (char)(rand() & 0xFF);
    // Half of the 92-byte whole post is 46 bytes, which ends after the "S" of Subject, before any
    // empty line. In the control byte case the literal is split, because "\x01b" would be read as
    // one longer hex escape.
    struct Case {
        const char *name;
        std::string bytes;
        bool sendable;
    } cases[] = {
        {"a whole post", whole, true},
        {"a whole post of several parts", parts, true},
        {"a post whose body has no line end", whole.substr(0, whole.size() - 2), true},
        {"600 random bytes", noise, false},
        {"cut in half inside its header", whole.substr(0, whole.size() / 2), false},
        {"a post of several parts cut in half", parts.substr(0, parts.size() / 2), false},
        {"empty", "", false},
        {"a body without a header", "\r\nbody\r\n", false},
        {"a header line with a control byte", "Subject: a\x01" "b\r\n\r\nbody\r\n", false},
    };
    // No line count is given here: each file is judged by its own content alone, and the problem
    // text is printed only if the verdict differs.
    for (const Case &c : cases) {
        WriteBytes("POSTQ/00000009.PQ", std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        char problem[128] = "";
        EXPECT_EQ(CheckQueuedMessage("POSTQ/00000009.PQ", problem, sizeof problem), c.sendable ? 1 : 0)
            << c.name << ": " << problem;
    }
}

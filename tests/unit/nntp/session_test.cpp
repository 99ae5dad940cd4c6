// The news dialogue against the fake server with a real store: the header tasks' GROUP, XOVER
// and XHDR, a connection dropped in the middle, a server that asks for a login after every
// command, one that only answers 503, and the header count rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dblock/groupinfo.h"
#include "dblock/headers.h"
#include "dblock/storebytes.h"
#include "dblock/xref.h"
#include "resid.h"
#include <pm/dlg.h>
#include <pm/win.h>
#include "net/fakeserver.h"
#include "log/log.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "support/storefixture.h"
#include "support/wait.h"
#include "support/slots.h"
#include "support/winfixture.h"

namespace {

// Waits while another thread (the merge's follow-up article job) holds the group.
GroupHeaderData *LockWait(const std::string &key) {
    // The group comes back locked, and the caller must release it with UnlockHeaderData. EXPECT is
    // used because gtest's ASSERT macros cannot be used in a function that returns a value.
    GroupHeaderData *d = nullptr;
    EXPECT_EQ(LockHeaderDataWait(&d, key.c_str(), __LINE__, __FILE__), 1u);
    return d;
}

// One call of HeaderRange. In limits the first number is the count above which the user is asked
// and the second the most to fetch; 0 switches either off. first and last are both included, so 1
// to 101 is 101 numbers.
struct RangeCase {
    const char *name;
    BOOL newOnly;
    long long highMark, first, last;
    HeaderLimits limits;
    LONG asked; // what the ask dialog answers (-1: it must not be asked)
    long long expectedFirst;
};

TEST(HeaderCount, RangesFollowTheLimits) {
    // A cut range starts at last - n + 1: 102 - 100 + 1 = 3 for a maximum of 100, and 101 - 50 + 1
    // = 52 for an answer of 50. The maximum lets one number more through (1-101 stays whole),
    // while the question already comes at 101. The cap on one retrieval leaves 150002 to 200000,
    // which is 49,999 numbers. With nothing new, the start ends up above last, and past 2^31-1
    // that takes more than 32 bits.
    const RangeCase cases[] = {
        {"no limits", FALSE, 0, 1, 500, {0, 0}, -1, 1},
        {"at most 100, 101 numbers: all", FALSE, 0, 1, 101, {0, 100}, -1, 1},
        {"at most 100, 102 numbers: the last 100", FALSE, 0, 1, 102, {0, 100}, -1, 3},
        {"ask above 100, 101 numbers: asked", FALSE, 0, 1, 101, {100, 0}, 50, 52},
        {"new headers: 101 new numbers are asked about, first included", TRUE, 100, 1, 201, {100, 0}, 101, 101},
        {"new headers: nothing new", TRUE, 200, 150, 200, {0, 0}, -1, 201},
        {"new headers, first above the high mark stays", TRUE, 10, 50, 60, {0, 0}, -1, 50},
        {"new headers above the highest number: past it, nothing to fetch", TRUE, 2147483647, 2147483645, 2147483647,
         {0, 0}, -1, 2147483648LL},
        {"all of 0 to 2^31-1, at most 100", FALSE, 0, 0, 2147483647, {0, 100}, -1, 2147483548},
        {"all of 0 to 2^31-1, asked above 100", FALSE, 0, 0, 2147483647, {100, 0}, 10, 2147483638},
        {"no limits, 200,000 numbers: only the newest a retrieval keeps", FALSE, 0, 1, 200000, {0, 0}, -1, 150002},
        {"200,000 new numbers: only the newest a retrieval keeps", TRUE, 0, 1, 200000, {0, 0}, -1, 150002},
        {"at most 60,000 of 200,000: still only what a retrieval keeps", FALSE, 0, 1, 200000, {0, 60000}, -1, 150002},
        {"asked, answered with more than a retrieval keeps", FALSE, 0, 1, 200000, {100, 0}, 100000, 150002},
    };
    for (const RangeCase &c : cases) {
        NntpSession s;
        // Statics, because the lambda below captures nothing and can still reach them. They live
        // across the loop, so both are set again for each case.
        static LONG answer;
        static bool asked;
        answer = c.asked;
        asked = false;
        s.askHeaders = [](LONG, LONG, const char *) {
            asked = true;
            return answer;
        };
        long long first = c.first;
        HeaderRange(c.newOnly, c.highMark, c.limits, &s, &first, c.last);
        EXPECT_EQ(first, c.expectedFirst) << c.name;
        // A case with asked at -1 fails if the question is put at all, even when the resulting
        // range is right.
        EXPECT_EQ(asked, c.asked >= 0) << c.name;
    }
}

TEST(GroupReply, OnlyArticleNumbersAreTaken) {
    // The three numbers must each lie in 0 to 2^31-1 and be followed by a space or the end of the
    // line, so "3x" is refused. The group name may be missing, and a last number below the first
    // is accepted as it stands (5 10 3).
    struct Case {
        const char *line;
        bool ok;
        long long count, first, last;
    } cases[] = {
        {"211 3 1 3 fake.group", true, 3, 1, 3},
        {"211 0 0 0 g", true, 0, 0, 0},
        {"211 1 2147483647 2147483647 g", true, 1, 2147483647, 2147483647},
        {"211 5 10 3", true, 5, 10, 3},
        {"211 1 -2147483648 2147483647 g", false, 0, 0, 0},
        {"211 1 1 2147483648 g", false, 0, 0, 0},
        {"211 99999999999999999999 1 3 g", false, 0, 0, 0},
        {"211 3 1", false, 0, 0, 0},
        {"211 3 1 3x g", false, 0, 0, 0},
        {"211 x 1 3 g", false, 0, 0, 0},
        {"211", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // The outputs start at -1, a value no accepted reply can give, so an output left unwritten
        // shows up. For a refused line only the return value is checked.
        long long count = -1, first = -1, last = -1;
        EXPECT_EQ(ParseGroupReply(c.line, &count, &first, &last), c.ok ? TRUE : FALSE) << c.line;
        if (c.ok) {
            EXPECT_EQ(count, c.count) << c.line;
            EXPECT_EQ(first, c.first) << c.line;
            EXPECT_EQ(last, c.last) << c.line;
        }
    }
}

// Fixture for one session at a time against a scripted server, with the group store underneath. A
// test usually builds a FakeServer script, calls Run, looks at the session flags and the store,
// and closes the session itself.
class Session : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        BuildDefaultServers(Servers);
        // The login that the session sends when a server answers 480. A test that wants no login
        // clears the user name.
        std::strcpy(Servers[0].user, "me");
        std::strcpy(Servers[0].password, "pw");
    }
    void TearDown() override {
        StoreTest::TearDown();
    }
    const std::string key = Key(1, "fake.group");
    // Takes the group's lock just for the read, so it can be polled while a connection's thread is
    // still storing headers. The tests call it while they do not hold the lock themselves.
    ULONG HeaderCount() {
        GroupHeaderData *d = LockWait(key);
        ULONG n = d->info.headerCount;
        UnlockHeaderData(d, __LINE__, __FILE__);
        return n;
    }
    // A session connected to the server, its greeting read.
    static void Connect(NntpSession &s, const FakeServer &server, ULONG timeoutSeconds = 20) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on with an unconnected session and reports further failures.
        ASSERT_TRUE(NntpSessionInit(&s, 0));
        s.net.timeoutSeconds = timeoutSeconds;
        ASSERT_TRUE(NetConnect(&s.net, "127.0.0.1", (USHORT)server.Port(), 10));
        char greeting[NET_LINE_MAX + 1];
        // The greeting has to be taken off the connection first, or the task would read it as the
        // reply to its first command.
        ASSERT_TRUE(ReadServerLine(&s.net, greeting));
    }
    // Runs one task against a server script; the session is left for inspection.
    void Run(NntpSession &s, const FakeServer &server, LONG command) {
        Connect(s, server);
        ASSERT_TRUE(NntpStartTask(&s, command, key.c_str()));
        // The return value is dropped here; callers judge the outcome by done, failed and
        // reconnect. They must also call NntpSessionClose.
        NntpRunTask(&s);
    }
    // A message file in the post queue, as a start loads it (with the lines it has); its slot.
    static LONG QueuePostFile(const char *file, const std::string &bytes, const char *subject) {
        // The temporary stream is destroyed at the end of this statement, which writes the file
        // out before its lines are counted below.
        std::ofstream(std::string("POSTQ/") + file, std::ios::binary | std::ios::trunc) << bytes;
        PostQueueEntry e{};
        std::strcpy(e.file, file);
        std::strcpy(e.subject, subject);
        std::strcpy(e.recipients[0], "fake.group");
        e.count = 1;
        // The count belongs to the file as it is now. If the file is later overwritten with a
        // shorter text, the entry still holds the old number, which is how a lost last line can be
        // noticed.
        e.lines = CountQueuedMessageLines((std::string("POSTQ/") + file).c_str());
        return AddLoadedPost(&e, nullptr);
    }
    // The post task's record of a queued file.
    struct PostRecord {
        // Layout: the file name at 0, the subject at 255 and the queue slot as a 32-bit number at
        // 512, 516 bytes in all. The zeroed array ends both strings. A slot of -1 stands for a
        // post without a queue entry.
        BYTE bytes[516] = {};
        PostRecord(const char *file, const char *subject, LONG slot) {
            std::strcpy((char *)bytes, file);
            std::strcpy((char *)bytes + 255, subject);
            PutI32(bytes, 512, slot);
        }
    };
};

// One XOVER line, its fields parted by tabs: number, subject, author, date, message id, references
// (empty here), bytes, lines and Xref. Without xref the last field is there but empty, which makes
// the task ask for it with XHDR.
std::string Overview(int n, bool xref) {
    return std::to_string(n) + "\tSubject " + std::to_string(n) + "\tA <a@b>\tThu, 17 Dec 2026 04:54:21 +0000\t<m" +
           std::to_string(n) + "@h>\t\t100\t3\t" + (xref ? "Xref: srv fake.group:" + std::to_string(n) : "") + "\r\n";
}

TEST_F(Session, OverviewWithoutXrefIsFollowedByXhdr) {
    std::string over = "224 follows\r\n" + Overview(1, false) + Overview(2, false) + Overview(3, false) + ".\r\n";
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP fake.group"}, {FakeStep::Send, "211 3 1 3 fake.group\r\n"},
                       {FakeStep::Expect, "XOVER 1-3"}, {FakeStep::Send, over},
                       {FakeStep::Expect, "XHDR XRef 1-3"},
                       {FakeStep::Send, "221 follows\r\n1 srv fake.group:1 other.group:5\r\n2 (none)\r\n.\r\n"},
                       {FakeStep::Silence, ""}});
    NntpSession s;
    Run(s, server, CMD_ALL_HEADERS);
    EXPECT_TRUE(s.done);
    EXPECT_TRUE(server.Mismatches().empty());
    // Headers without cross-reference data are stored all the same, so the count is three although
    // only article 1 got an Xref.
    EXPECT_EQ(HeaderCount(), 3u);
    GroupHeaderData *d = LockWait(key);
    char xref[XREF_TEXT_MAX + 1];
    ReadXrefEntry(d, 1, xref, sizeof xref);
    // The server's name at the front of the XHDR value, srv, is not part of the stored text.
    EXPECT_STREQ(xref, "fake.group:1 other.group:5");
    EXPECT_EQ(d->info.high, 3);
    UnlockHeaderData(d, __LINE__, __FILE__);
    NntpSessionClose(&s);
}

TEST_F(Session, OverviewWithXrefSendsNoXhdr) {
    // AnswerEvery replies to whatever comes after the script, so an unwanted XHDR would not hang
    // the test but would appear as a third line in server.Lines().
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP"}, {FakeStep::Send, "211 2 7 8 fake.group\r\n"},
                       {FakeStep::Expect, "XOVER 7-8"},
                       {FakeStep::Send, "224 follows\r\n" + Overview(7, true) + Overview(8, true) + ".\r\n"},
                       {FakeStep::AnswerEvery, "500 unexpected\r\n"}});
    NntpSession s;
    Run(s, server, CMD_ALL_HEADERS);
    EXPECT_TRUE(s.done);
    EXPECT_EQ(HeaderCount(), 2u);
    EXPECT_EQ(server.Lines().size(), 2u); // GROUP and XOVER only
    NntpSessionClose(&s);
}

// A group with more articles than one retrieval keeps: XOVER names only the newest numbers, and
// the older ones count as passed over, so the next new-headers task starts above the last.
TEST_F(Session, AGroupPastTheFetchLimitIsAskedOnlyForItsNewestNumbers) {
    // Lowers the global fetch limit to 3 and puts it back in the destructor, so later tests get
    // the normal limit even when this one leaves early through an ASSERT.
    struct Limit {
        Limit() { FetchHeaderLimit = 3; }
        ~Limit() { FetchHeaderLimit = FETCH_MAX_HEADERS; }
    } limit;
    // The two cases run in this order on one store. The first keeps 10 - 3 + 1 = 8 to 10 and sets
    // last to 10. The second then has 11 to 20 as new numbers, keeps 18 to 20, and the group holds
    // 3 + 3 = 6 headers.
    const struct {
        LONG command;
        const char *reply, *xover;
        int newest;
        ULONG stored;
        LONG last;
    } cases[] = {
        {CMD_ALL_HEADERS, "211 10 1 10 fake.group\r\n", "XOVER 8-10", 10, 3, 10},
        {CMD_NEW_HEADERS, "211 20 1 20 fake.group\r\n", "XOVER 18-20", 20, 6, 20},
    };
    for (const auto &c : cases) {
        FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                           {FakeStep::Expect, "GROUP fake.group"}, {FakeStep::Send, c.reply},
                           {FakeStep::Expect, c.xover},
                           {FakeStep::Send, "224 follows\r\n" + Overview(c.newest - 2, true) +
                                                Overview(c.newest - 1, true) + Overview(c.newest, true) + ".\r\n"},
                           {FakeStep::AnswerEvery, "500 unexpected\r\n"}});
        NntpSession s;
        Run(s, server, c.command);
        EXPECT_TRUE(s.done) << c.xover;
        EXPECT_TRUE(server.Mismatches().empty()) << c.xover << " expected, the server got " << server.Lines().at(1);
        GroupHeaderData *d = LockWait(key);
        EXPECT_EQ(d->info.headerCount, c.stored) << c.xover;
        EXPECT_EQ(d->info.last, c.last) << c.xover;
        UnlockHeaderData(d, __LINE__, __FILE__);
        NntpSessionClose(&s);
    }
}

TEST_F(Session, AnOverlongOverviewLineGivesOneHeaderAndNoGarbage) {
    // The end of this line looks like the start of another overview line, "7" followed by text. If
    // the rest of an over-long line were read as a line of its own, it could turn into a false
    // header.
    std::string longLine = "2\t" + std::string(4500, 'S') + "\tF\tD\t<m2@h>\t\t1\t1\t7\tnot a number\r\n";
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP"}, {FakeStep::Send, "211 3 1 3 fake.group\r\n"},
                       {FakeStep::Expect, "XOVER 1-3"},
                       {FakeStep::Send, "224 follows\r\n" + Overview(1, true) + longLine + Overview(3, true) + ".\r\n"},
                       {FakeStep::Silence, ""}});
    NntpSession s;
    Run(s, server, CMD_ALL_HEADERS);
    EXPECT_TRUE(s.done);
    GroupHeaderData *d = LockWait(key);
    std::vector<ULONG> numbers;
    for (ULONG i = 0; i < d->info.headerCount; ++i) numbers.push_back(d->headers[i]->number);
    EXPECT_EQ(numbers, (std::vector<ULONG>{1, 2, 3}));
    // The subject of 4500 characters is stored cut to 200, while the article itself is kept.
    EXPECT_EQ(std::strlen(HeaderSubject(d->headers[1])), 200u);
    UnlockHeaderData(d, __LINE__, __FILE__);
    NntpSessionClose(&s);
}

TEST_F(Session, AConnectionDroppedMidOverviewMergesNothing) {
    GroupHeaderData *d = LockWait(key);
    // The server's article 1 has the subject "Subject 1", so this different subject shows whether
    // anything from the broken overview reached the store.
    Add(d, 1, 0, "stored");
    UnlockHeaderData(d, __LINE__, __FILE__);
    // The connection closes after one whole line and a piece of the second, without the closing
    // dot. The whole line must be dropped too, since the overview as such is incomplete.
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP"}, {FakeStep::Send, "211 3 1 3 fake.group\r\n"},
                       {FakeStep::Expect, "XOVER"}, {FakeStep::Send, "224 follows\r\n" + Overview(1, true) + "2\tSubj"},
                       {FakeStep::Close, ""}});
    NntpSession s;
    Run(s, server, CMD_ALL_HEADERS);
    EXPECT_FALSE(s.done);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.net.failure, (ULONG)NET_FAIL_CLOSED);
    d = LockWait(key);
    ASSERT_EQ(d->info.headerCount, 1u); // the store is as it was
    EXPECT_STREQ(HeaderSubject(d->headers[0]), "stored");
    UnlockHeaderData(d, __LINE__, __FILE__);
    NntpSessionClose(&s);
}

TEST_F(Session, AnOverlongLineIsLoggedOnceHoweverManyPiecesItComesIn) {
    ASSERT_EQ(OpenLogSem(), (APIRET)NO_ERROR);
    // Both lines are far longer than one read can return. The second consists of a number and
    // carriage returns, which checks that a long run of line-end characters is also treated as one
    // line.
    const std::string longLine = "2\tSubject " + std::string(200000, 's') + "\tA <a@b>\t\t<m2@h>\t\t1\t1\t\r\n";
    const std::string crs = "3" + std::string(200000, '\r') + "\r\n";
    FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::Expect, "GROUP fake.group"},
                       {FakeStep::Send, "211 3 1 3 fake.group\r\n"}, {FakeStep::Expect, "XOVER 1-3"},
                       {FakeStep::Send, "224 overview\r\n" + Overview(1, true) + longLine + crs + ".\r\n"},
                       {FakeStep::Silence, ""}});
    NntpSession s;
    Run(s, server, CMD_ALL_HEADERS);
    NntpSessionClose(&s);
    // The log is closed before the file is read below.
    CloseLogSem();
    std::string log;
    {
        std::ifstream in("QUILLET.LOG", std::ios::binary);
        log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t warnings = 0;
    for (size_t at = log.find("over-long line"); at != std::string::npos; at = log.find("over-long line", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2u) << "one for each over-long line";
    // With lines of 200,000 characters, a small log shows that their text was not copied into it
    // and that the pieces did not each add an entry.
    EXPECT_LT(log.size(), 4096u);
}

TEST_F(Session, ALoginAskedForAgainAfterItWasGivenEndsTheTask) {
    // The first 480 is answered with the stored user and password, and after 281 the GROUP command
    // is sent again. The next 480 must end the task, as logging in and repeating would otherwise
    // go on without end.
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP"}, {FakeStep::Send, "480 login\r\n"},
                       {FakeStep::Expect, "AUTHINFO USER me"}, {FakeStep::Send, "381 more\r\n"},
                       {FakeStep::Expect, "AUTHINFO PASS pw"}, {FakeStep::Send, "281 ok\r\n"},
                       {FakeStep::AnswerEvery, "480 login\r\n"}});
    NntpSession s;
    Run(s, server, CMD_ALL_HEADERS);
    EXPECT_TRUE(s.failed);
    EXPECT_TRUE(NetAborted(&s.net));
    EXPECT_TRUE(server.Mismatches().empty());
    // GROUP, the login, GROUP once more; then the connection ends.
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"GROUP fake.group", "AUTHINFO USER me", "AUTHINFO PASS pw",
                                                        "GROUP fake.group"}));
    NntpSessionClose(&s);
}

TEST_F(Session, ServerTimeoutsStopRenewingTheConnection) {
    FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::AnswerEvery, "503 timeout\r\n"}});
    std::vector<bool> reconnects;
    // Each pass uses a new session that gets a 503 for its first command. The count of these must
    // therefore be kept per server, outside the session, for the limit to be reached.
    for (int i = 0; i < NNTP_503_LIMIT + 1; ++i) {
        NntpSession s;
        Run(s, server, CMD_ALL_HEADERS);
        EXPECT_TRUE(s.failed);
        reconnects.push_back(s.reconnect);
        NntpSessionClose(&s);
    }
    std::vector<bool> expected(NNTP_503_LIMIT + 1, true);
    // The session that reaches the limit is already told not to reconnect. Its index is one below
    // the limit because the vector starts at 0.
    for (size_t i = NNTP_503_LIMIT - 1; i < expected.size(); ++i) expected[i] = false;
    EXPECT_EQ(reconnects, expected);
    EXPECT_FALSE(NntpMayReconnect(0));
}

TEST_F(Session, APostGoesWithItsDotsDoubledAndEndsOnce) {
    // A line with a single dot would end the post early on the wire, so lines that start with a
    // dot are sent with a second one.
    std::ofstream("POSTQ/00000003.PQ", std::ios::binary) << "Subject: s\r\n\r\n.\r\n.x\r\nlast\r\n";
    BYTE post[516] = {};
    std::strcpy((char *)post, "00000003.PQ");
    std::strcpy((char *)post + 255, "s");
    // No queue slot: the file is posted directly, without an entry whose line count could be
    // compared.
    PutI32(post, 512, -1);
    FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::Expect, "POST"}, {FakeStep::Send, "340 go\r\n"},
                       {FakeStep::ReadData, ""}, {FakeStep::Send, "240 ok\r\n"}, {FakeStep::Silence, ""}});
    NntpSession s;
    ASSERT_TRUE(NntpSessionInit(&s, 0));
    ASSERT_TRUE(NetConnect(&s.net, "127.0.0.1", (USHORT)server.Port(), 10));
    char greeting[NET_LINE_MAX + 1];
    ASSERT_TRUE(ReadServerLine(&s.net, greeting));
    ASSERT_TRUE(NntpStartTask(&s, CMD_POST, "", post, sizeof post));
    EXPECT_TRUE(NntpRunTask(&s));
    // An empty line goes out before the final dot, and that dot is sent once.
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"POST", "Subject: s", "", "..", "..x", "last", "", "."}));
    // The size is that of the file, without the added dots: 12 + 2 + 3 + 4 + 6 = 27 bytes with the
    // line ends.
    EXPECT_EQ(s.postSize, 27);
    EXPECT_EQ(s.postSent, -1);
    NntpSessionClose(&s);
}

// Random bytes, a file cut short in its header, and one that lost its last line since it was
// queued (its queue entry counted the lines it had).
TEST_F(Session, ADamagedQueuedPostIsNeitherSentNorTakenOutOfTheQueue) {
    std::string noise;
    // The bytes look random but are the same in each run. The step is odd, so 256 in a row take
    // every byte value once, zero and line ends included.
    for (int i = 0; i < 600; i++) noise += (char)((i * 7919 + 13) & 0xFF);
    const std::string whole = "From: me@example.org\r\nNewsgroups: fake.group\r\nSubject: s\r\n\r\nbody\r\nlast\r\n";
    // Half of the text is 36 bytes, which ends inside the Newsgroups line. The third case is a
    // well-formed message that lacks its last line, so nothing in the file gives it away; only the
    // line count in the queue entry does, and that case alone needs a slot.
    const struct {
        std::string bytes;
        bool queued;
    } cases[] = {{noise, false}, {whole.substr(0, whole.size() / 2), false}, {whole.substr(0, whole.rfind("last")), true}};
    for (const auto &c : cases) {
        LONG slot = -1;
        if (c.queued) {
            slot = QueuePostFile("00000004.PQ", whole, "a damaged one");
            ASSERT_GE(slot, 0);
        }
        // The damage is done after queueing, so the entry still describes the whole file.
        std::ofstream("POSTQ/00000004.PQ", std::ios::binary | std::ios::trunc) << c.bytes;
        PostRecord post("00000004.PQ", "a damaged one", slot);
        FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::Silence, ""}});
        NntpSession s;
        Connect(s, server, 5);
        RecordedBoxes().clear();
        ASSERT_TRUE(NntpStartTask(&s, CMD_POST, "", post.bytes, sizeof post.bytes));
        EXPECT_TRUE(NntpRunTask(&s)); // the task ends: it is not retried in this run
        NntpSessionClose(&s);
        // Not even POST may be sent: the file has to be checked before the server is told that an
        // article is coming.
        EXPECT_TRUE(server.Lines().empty()) << server.Lines()[0];
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        EXPECT_NE(RecordedBoxes()[0].find("a damaged one"), std::string::npos) << RecordedBoxes()[0];
        EXPECT_TRUE(std::filesystem::exists("POSTQ/00000004.PQ"));
    }
}

TEST_F(Session, ACancelWithALineBreakInAFieldSendsNothingOfIt) {
    // The record holds its text fields 255 bytes apart, and the zeroed array ends each of them.
    BYTE cancel[CANCEL_RECORD_SIZE] = {};
    std::strcpy((char *)cancel, "subject");
    std::strcpy((char *)cancel + 255, "me@x");
    // Sent as it stands, the line break would end the message id's header line and add a
    // Newsgroups line that the cancel was not meant to have.
    std::strcpy((char *)cancel + 510, "<id@x>\r\nNewsgroups: other");
    std::strcpy((char *)cancel + 765, "alt.test");
    FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::Expect, "POST"}, {FakeStep::Send, "340 go\r\n"},
                       {FakeStep::Silence, ""}});
    NntpSession s;
    ASSERT_TRUE(NntpSessionInit(&s, 0));
    ASSERT_TRUE(NetConnect(&s.net, "127.0.0.1", (USHORT)server.Port(), 10));
    char greeting[NET_LINE_MAX + 1];
    ASSERT_TRUE(ReadServerLine(&s.net, greeting));
    ASSERT_TRUE(NntpStartTask(&s, CMD_CANCEL, "", cancel, sizeof cancel));
    // The server has already answered 340 and waits for a text by now. The task fails instead of
    // sending part of one, so POST stays the one line the server received.
    EXPECT_FALSE(NntpRunTask(&s));
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(server.Lines(), std::vector<std::string>{"POST"});
    NntpSessionClose(&s);
}

// A GROUP reply whose numbers are not article numbers is a server error: a box with the line,
// no XOVER, and the store as it was; a group whose stored last number is the highest there is
// asks for nothing more.
TEST_F(Session, AGroupReplyOutOfRangeIsAServerErrorAndChangesNothing) {
    // The error dialog opens on this thread, which needs a message queue for it.
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    // Static, so that the script callback, a lambda without captures, can add to it.
    static std::vector<std::string> boxes;
    boxes.clear();
    static const SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, [](HWND dlg, PVOID) {
        char buf[600];
        WinQueryDlgItemText(dlg, DID_SERVERERR_TEXT, sizeof buf, buf);
        boxes.push_back(buf);
    }, nullptr, 0);
    // 4294967297 is 2^32 + 1 and would shrink to a believable 1 in 32 bits. In the last case the
    // store is already at 2^31-1, so the next number wanted, 2147483648, lies above the server's
    // last and there is nothing to ask for.
    struct Case {
        LONG command;
        LONG storedLast;
        const char *reply;
        bool error;
    } cases[] = {
        {CMD_NEW_HEADERS, 5, "211 1 -2147483648 2147483647 fake.group", true},
        {CMD_ALL_HEADERS, 5, "211 3 1 4294967297 fake.group", true},
        {CMD_CATCH_UP, 5, "211 1 -5 3 fake.group", true},
        {CMD_NEW_HEADERS, 2147483647, "211 3 2147483645 2147483647 fake.group", false},
    };
    for (const Case &c : cases) {
        boxes.clear();
        GroupHeaderData *d = LockWait(key);
        // The header is added on the first pass only. Later passes must find it unchanged, which
        // is why the count below stays at 1 throughout.
        if (!d->info.headerCount) Add(d, 1, 0, "stored");
        d->info.last = c.storedLast;
        UnlockHeaderData(d, __LINE__, __FILE__);
        FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::Expect, "GROUP"},
                           {FakeStep::Send, std::string(c.reply) + "\r\n"}, {FakeStep::AnswerEvery, "500 no\r\n"}});
        NntpSession s;
        Run(s, server, c.command);
        // A refused reply still finishes the task: the user has been told in the box, and the task
        // is not left to be tried again.
        EXPECT_TRUE(s.done) << c.reply;
        EXPECT_EQ(server.Lines().size(), 1u) << "GROUP only: " << c.reply;
        if (c.error) {
            ASSERT_EQ(boxes.size(), 1u) << c.reply;
            EXPECT_EQ(boxes[0], "The news server reported error \"" + std::string(c.reply) + "\".");
        } else {
            EXPECT_TRUE(boxes.empty()) << c.reply;
        }
        d = LockWait(key);
        EXPECT_EQ(d->info.headerCount, 1u) << c.reply;
        EXPECT_EQ(d->info.last, c.storedLast) << c.reply;
        // Catching up would mark the header as read, so the flag shows whether CMD_CATCH_UP acted
        // on the bad numbers.
        EXPECT_FALSE(d->headers[0]->flags & HF_READ) << "not caught up: " << c.reply;
        UnlockHeaderData(d, __LINE__, __FILE__);
        NntpSessionClose(&s);
    }
    WinScriptReset();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// A news server's reader process that has served a connection for a while may show a group new
// to it as empty, or not at all, while a new connection sees its articles. A header task whose
// GROUP reply on such an old connection shows less than the program knows (a higher number stored
// or reported before, or an empty group never served yet), or says 411, goes to a new connection:
// nothing asked for, nothing stored, no box. A new connection trusts the same reply; an old one
// trusts a reply that shows all it knows.
TEST_F(Session, AHeaderTaskOnAnOldConnectionThatSeesLessOfTheGroupGoesToANewConnection) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    static int boxes;
    static const SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, [](HWND, PVOID) { ++boxes; }, nullptr, 0);
    // The cases run once on an old and once on a new connection. handedOver applies to the old
    // one; next is what a connection that trusts the reply sends after GROUP, and it stays empty
    // when the group is shown empty or missing.
    struct Case {
        const char *name;
        LONG knownLast; // -1: the group was never served
        const char *reply;
        bool handedOver; // on the old connection
        const char *next;  // what the new connection sends after GROUP ("" nothing)
    } cases[] = {
        {"a group never served, shown empty", -1, "211 0 1 0 fake.group", true, ""},
        {"a group never served, shown missing", -1, "411 no such group", true, ""},
        {"a group known up to 10, shown up to 5", 10, "211 5 1 5 fake.group", true, "XOVER 1-5"},
        {"a group known up to 10, shown missing", 10, "411 no such group", true, ""},
        {"a group known up to 10, shown up to 12", 10, "211 12 1 12 fake.group", false, "XOVER 1-12"},
        {"a group never served, shown with articles", -1, "211 2 1 2 fake.group", false, "XOVER 1-2"},
    };
    const std::string other = Key(1, "other.group");
    for (const Case &c : cases)
        for (bool old : {true, false}) {
            std::string what = std::string(c.name) + (old ? ", on an old connection" : ", on a new connection");
            GroupHeaderData *d = LockWait(key);
            // The marks are written afresh for each pass, as the pass before may have moved them.
            // A group that was never served has -1 for both high and low, which sets it apart from
            // one that was served and found empty.
            d->info.server = 0;
            d->info.last = c.knownLast < 0 ? 0 : c.knownLast;
            d->info.high = c.knownLast;
            d->info.low = c.knownLast < 0 ? -1 : 1;
            UnlockHeaderData(d, __LINE__, __FILE__);
            std::vector<FakeStep> steps = {{FakeStep::Send, "200 hi\r\n"}};
            // The connection becomes an old one by finishing a task on another group first. That
            // group is empty, so its task ends after GROUP with no XOVER.
            if (old)
                steps.insert(steps.end(), {{FakeStep::Expect, "GROUP other.group"},
                                           {FakeStep::Send, "211 0 1 0 other.group\r\n"}});
            // One script serves all outcomes. The steps from XOVER on are reached only if the task
            // trusts the GROUP reply; their empty lists add no headers to the store.
            steps.insert(steps.end(), {{FakeStep::Expect, "GROUP fake.group"},
                                       {FakeStep::Send, std::string(c.reply) + "\r\n"},
                                       {FakeStep::Expect, "XOVER"}, {FakeStep::Send, "224 overview follows\r\n.\r\n"},
                                       {FakeStep::Expect, "XHDR"}, {FakeStep::Send, "221 xref follows\r\n.\r\n"},
                                       {FakeStep::AnswerEvery, "500 unexpected\r\n"}});
            FakeServer server(steps);
            NntpSession s;
            ASSERT_TRUE(NntpSessionInit(&s, 0));
            s.net.timeoutSeconds = 20;
            ASSERT_TRUE(NetConnect(&s.net, "127.0.0.1", (USHORT)server.Port(), 10));
            char greeting[NET_LINE_MAX + 1];
            ASSERT_TRUE(ReadServerLine(&s.net, greeting));
            if (old) {
                ASSERT_TRUE(NntpStartTask(&s, CMD_ALL_HEADERS, other.c_str()));
                ASSERT_TRUE(NntpRunTask(&s)) << what;
            }
            // Reset after the first task, so that only boxes from the task under test are counted.
            boxes = 0;
            ASSERT_TRUE(NntpStartTask(&s, CMD_ALL_HEADERS, key.c_str()));
            NntpRunTask(&s);
            const std::vector<std::string> lines = server.Lines();
            // Searches from the end for the last GROUP fake.group. base() of a reverse iterator
            // points one element further on, so it gives the line sent after that GROUP, or end()
            // if nothing followed.
            const auto group = std::find(lines.rbegin(), lines.rend(), "GROUP fake.group").base();
            const std::string after = group != lines.end() ? *group : ""; // the line after GROUP
            if (old && c.handedOver) {
                EXPECT_TRUE(s.failed && s.reconnect) << what;
                EXPECT_EQ(after, "") << what;
                EXPECT_EQ(boxes, 0) << what;
            } else {
                EXPECT_TRUE(s.done) << what << ": " << s.errorLine;
                EXPECT_EQ(after, c.next) << what;
                // On a connection that trusts the reply, 411 is shown to the user as an error; the
                // other replies bring no box.
                EXPECT_EQ(boxes, std::string(c.reply).rfind("411", 0) == 0 ? 1 : 0) << what;
            }
            NntpSessionClose(&s);
        }
    WinScriptReset();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// The same through the task manager: the connection that served a task is shown the group, new
// to the program, as empty and hands the new-headers task back; a new connection stores its
// headers.
TEST_F(Session, AHeaderTaskHandedBackByAnOldConnectionIsStoredThroughANewOne) {
    const std::string other = Key(1, "other.group");
    // The two scripts are for the first and the second connection. The first would answer 500 to
    // anything sent after the empty fake.group, so the headers can only come from the second.
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP other.group"}, {FakeStep::Send, "211 0 1 0 other.group\r\n"},
                       {FakeStep::Expect, "GROUP fake.group"}, {FakeStep::Send, "211 0 1 0 fake.group\r\n"},
                       {FakeStep::AnswerEvery, "500 unexpected\r\n"}},
                      {{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP fake.group"}, {FakeStep::Send, "211 2 1 2 fake.group\r\n"},
                       {FakeStep::Expect, "XOVER 1-2"},
                       {FakeStep::Send, "224 follows\r\n" + Overview(1, true) + Overview(2, true) + ".\r\n"},
                       {FakeStep::Silence, ""}});
    Servers[0].flags |= SERVER_DEFINED;
    std::strcpy(Servers[0].host, "127.0.0.1");
    Servers[0].port = (USHORT)server.Port();
    Servers[0].user[0] = '\0'; // no login
    // With one connection allowed for each kind of task, the second command has to wait for the
    // connection that served the first, which makes that connection an old one.
    for (LONG k = 0; k < TASK_KINDS; ++k) Servers[0].maxConnections[k] = 1;
    UnlockHeaderData(LockWait(key), __LINE__, __FILE__); // subscribed, never served
    ServerOnline[0] = 1;
    // The order matters: other.group has to be served first. The length passed includes the
    // terminating zero.
    for (const std::string &k : {other, key})
        ASSERT_EQ(ProcessMgrAddCommand(CMD_NEW_HEADERS, 0, strdup(k.c_str()), (ULONG)k.size() + 1, 0), 1u);
    // The work is done on the manager's threads, so the result is polled for with a time limit.
    EXPECT_TRUE(WaitUntil([&] { return HeaderCount() == 2u; }, 30));
    EXPECT_EQ(server.Connections(), 2);
    // The server is taken offline before its connections are ended, and the test then waits for
    // their threads, which would otherwise still be using the store while the fixture takes it
    // down.
    ServerOnline[0] = 0;
    KillAllConnections();
    EXPECT_TRUE(WaitUntil([] { return ConnectionThreadsRunning() == 0; }, 30));
}

// Copied out of the dialog by the script callback, since the window is gone when the task returns.
struct SeenError {
    std::string second, message;
};
SeenError g_error;

// For a session test that needs windows but no group store. The servers are set up after the base
// SetUp, and leftover scripts are cleared before the base TearDown.
class SessionBoxes : public WinTest {
  protected:
    void SetUp() override {
        WinSetDesktopSize(1000, 800);
        WinTest::SetUp();
        BuildDefaultServers(Servers);
    }
    void TearDown() override {
        WinScriptReset();
        WinTest::TearDown();
    }
};

TEST_F(SessionBoxes, APostingErrorOnATaskWithoutAPostIsLabelledNA) {
    const SCRIPTACTION ok[] = {{SCRIPT_PRESS, DID_OK, nullptr}};
    ASSERT_TRUE(WinScriptDialog(DLG_SERVERERROR, nullptr, 1, ok, [](HWND dlg, PVOID) {
        char buf[600];
        WinQueryDlgItemText(dlg, DID_SERVERERR_GROUP, sizeof buf, buf);
        g_error.second = buf;
        WinQueryDlgItemText(dlg, DID_SERVERERR_TEXT, sizeof buf, buf);
        g_error.message = buf;
    }, nullptr, 1));
    // 441 is a posting error, but the task here is a group list, which has neither a subject nor a
    // group to name in the dialog.
    FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::Expect, "LIST"},
                       {FakeStep::Send, "441 posting failed\r\n"}, {FakeStep::Silence, ""}});
    NntpSession s;
    ASSERT_TRUE(NntpSessionInit(&s, 0));
    ASSERT_TRUE(NetConnect(&s.net, "127.0.0.1", (USHORT)server.Port(), 10));
    char greeting[NET_LINE_MAX + 1];
    ASSERT_TRUE(ReadServerLine(&s.net, greeting));
    ASSERT_TRUE(NntpStartTask(&s, CMD_GROUP_LIST, ""));
    NntpRunTask(&s);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(g_error.second, "N/A");
    // The session passes on the reply without its number, so "441 posting failed" appears as
    // "posting failed".
    EXPECT_EQ(g_error.message, "The newsserver reported the post failed (posting failed).");
    WinScriptReset();
    NntpSessionClose(&s);
}

// A reply that begins an answer or asks for more, sent to a command it does not answer, is a
// server error that ends the task with nothing stored: a server answering every command as GROUP
// is answered had XOVER asked again for ever, and an overview sent for GROUP was stored.
TEST_F(Session, AReplyToAnotherCommandIsAServerErrorAndNothingIsStored) {
    // Stops a run in which the task goes on asking for ever, which would otherwise hang the test
    // program.
    Watchdog dog(60, "a server that answers with the wrong replies");
    const std::string over = "224 follows\r\n" + Overview(1, true) + Overview(2, true) + ".\r\n";
    // sent lists the commands the server may receive before the task gives up, and error is the
    // start line of the wrong reply as the session must keep it. For 224 and 220 the lines that
    // follow look like valid headers, so storing them would show in the count.
    const struct {
        LONG command;
        std::vector<FakeStep> script;
        std::vector<std::string> sent;
        const char *error;
    } cases[] = {
        {CMD_ALL_HEADERS, {{FakeStep::AnswerEvery, "211 3 1 3 fake.group\r\n"}}, {"GROUP fake.group", "XOVER 1-3"},
         "211 3 1 3 fake.group"},
        {CMD_NEW_HEADERS, {{FakeStep::AnswerEvery, "211 3 1 3 fake.group\r\n"}}, {"GROUP fake.group", "XOVER 1-3"},
         "211 3 1 3 fake.group"},
        {CMD_ALL_HEADERS, {{FakeStep::Expect, "GROUP"}, {FakeStep::Send, over}, {FakeStep::Silence, ""}},
         {"GROUP fake.group"}, "224 follows"},
        {CMD_ALL_HEADERS,
         {{FakeStep::Expect, "GROUP"}, {FakeStep::Send, "211 3 1 3 fake.group\r\n"}, {FakeStep::Expect, "XOVER"},
          {FakeStep::Send, "220 1 <m1@h>\r\n" + Overview(1, true) + ".\r\n"}, {FakeStep::Silence, ""}},
         {"GROUP fake.group", "XOVER 1-3"}, "220 1 <m1@h>"},
        {CMD_NEW_HEADERS, {{FakeStep::Expect, "GROUP"}, {FakeStep::Send, "340 send it\r\n"}, {FakeStep::Silence, ""}},
         {"GROUP fake.group"}, "340 send it"},
    };
    for (const auto &c : cases) {
        std::vector<FakeStep> script{{FakeStep::Send, "200 hi\r\n"}};
        script.insert(script.end(), c.script.begin(), c.script.end());
        FakeServer server(script);
        NntpSession s;
        Run(s, server, c.command);
        EXPECT_TRUE(s.failed) << c.error;
        EXPECT_EQ(server.Lines(), c.sent) << c.error;
        EXPECT_STREQ(s.errorLine, c.error);
        // The cases share one store, so a header stored by an earlier case would also fail the
        // later ones.
        EXPECT_EQ(HeaderCount(), 0u) << c.error;
        NntpSessionClose(&s);
    }
}

// Overview lines are taken only for the numbers asked for, each once and in order: a line with
// no article number (missing, negative, letters, past 2^31-1), one outside the range or one not
// above the line before is left out, with one line in the log. The others, however damaged their
// other fields (missing, a date that does not parse, letters for lines), are stored.
TEST_F(Session, OverviewLinesThatAreNoArticleAskedForAreLeftOut) {
    ASSERT_EQ(OpenLogSem(), (APIRET)NO_ERROR);
    // 4294967298 is 2^32 + 2: cut to 32 bits it would be 2, a number that was asked for and lies
    // above the line before. It has to be refused before it is narrowed.
    const std::string stray[] = {
        "-5\tnegative\tA <a@b>\tThu, 17 Dec 2026 04:54:21 +0000\t<n@h>\t\t1\t1\tXref: s fake.group:1\r\n",
        "abc\tletters\tA\tD\t<l@h>\r\n",
        "\tno number\tA\tD\t<e@h>\r\n",
        "4294967298\twraps to 2\tA\tD\t<w@h>\r\n",
        "2147483648\tpast the largest\tA\tD\t<p@h>\r\n",
        "9\tnot asked for\tA\tD\t<f@h>\r\n",
        "1\tagain\tA\tD\t<r@h>\r\n",
    };
    std::string over = "224 follows\r\n" + Overview(1, true);
    for (const std::string &line : stray) over += line;
    // Article 3 has a bad date and letters for its sizes, yet its number is good, so it is kept.
    // It has no Xref, which is why the script expects an XHDR afterwards.
    over += "3\tthree\tA <a@b>\tnot a date\t<m3@h>\t\tx\ty\r\n2\r\n.\r\n"; // 2 after 3: out of order
    FakeServer server({{FakeStep::Send, "200 hi\r\n"},
                       {FakeStep::Expect, "GROUP"}, {FakeStep::Send, "211 3 1 3 fake.group\r\n"},
                       {FakeStep::Expect, "XOVER 1-3"}, {FakeStep::Send, over},
                       {FakeStep::Expect, "XHDR XRef 1-3"}, {FakeStep::Send, "221 follows\r\n.\r\n"},
                       {FakeStep::AnswerEvery, "500 no\r\n"}});
    NntpSession s;
    Run(s, server, CMD_ALL_HEADERS);
    EXPECT_TRUE(s.done);
    NntpSessionClose(&s);
    GroupHeaderData *d = LockWait(key);
    std::vector<std::pair<ULONG, std::string>> stored;
    for (ULONG i = 0; i < d->info.headerCount; ++i)
        stored.push_back({d->headers[i]->number, HeaderSubject(d->headers[i])});
    EXPECT_EQ(stored, (std::vector<std::pair<ULONG, std::string>>{{1, "Subject 1"}, {3, "three"}}));
    EXPECT_EQ(d->info.high, 3);
    UnlockHeaderData(d, __LINE__, __FILE__);
    CloseLogSem();
    std::ifstream in("QUILLET.LOG", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t told = 0;
    for (size_t at = log.find("left out ["); at != std::string::npos; at = log.find("left out [", at + 1)) ++told;
    // Eight lines are left out, the seven strays and the late 2, but the log gets one entry, which
    // quotes the first of them, the line numbered -5.
    EXPECT_EQ(told, 1u) << log;
    EXPECT_NE(log.find("was left out [-5]"), std::string::npos) << log;
}

} // namespace

// A header file found cut short when the new-headers task's merge first loads the group (the
// program's start fetches new headers before any window opens it): the mark the damage put back
// stays, so that the next new headers fetch what was lost; the merge had put the server's last
// number back, and the lost headers were never fetched again.
TEST_F(Session, HeadersLostToADamagedFileFoundByTheMergeAreFetchedByTheNextNewHeaders) {
    GroupHeaderData *d = LockWait(key);
    // Articles 1 to 4 are stored and saved with the marks at 4, as after a complete retrieval.
    for (ULONG n = 1; n <= 4; ++n) Add(d, n, 0);
    d->info.server = 0;
    d->info.last = d->info.high = 4;
    d->info.low = 1;
    ASSERT_EQ(SaveGroupHeaders(d), 1);
    UnlockHeaderData(d, __LINE__, __FILE__);
    // Leaves the group's information and one header record in the index file, so articles 2 to 4
    // are lost while the file still begins correctly.
    std::filesystem::resize_file(GroupFile(key, GROUP_FILE_IDX), GROUPINFO_SIZE + HEADER_RECORD_SIZE);
    // Closing and reopening the store drops the headers held in memory, so the damaged file is
    // what gets read next.
    DeInitDBLock();
    InitDBLock();
    LoadHeadersIndex();
    {
        FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::Expect, "GROUP fake.group"},
                           {FakeStep::Send, "211 4 1 4 fake.group\r\n"}, {FakeStep::AnswerEvery, "500 no\r\n"}});
        NntpSession s;
        // The stored mark is still 4 and the server's last number is 4 as well, so this run asks
        // for no overview. Its merge is what loads the file and finds the damage.
        Run(s, server, CMD_NEW_HEADERS);
        EXPECT_TRUE(s.done) << s.errorLine;
        NntpSessionClose(&s);
    }
    EXPECT_EQ(HeaderCount(), 1u);
    GroupInfo info{};
    ASSERT_TRUE(QueryGroupInfo(key.c_str(), &info));
    // The mark has gone back to the last header that survived. A mark of 4 here would make the
    // next run start at 5 and pass over the lost articles.
    EXPECT_EQ(info.last, 1);
    // With the mark at 1, the next run must ask for 2-4, and the three headers it gets bring the
    // count from 1 back to 4.
    FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::Expect, "GROUP fake.group"},
                       {FakeStep::Send, "211 4 1 4 fake.group\r\n"}, {FakeStep::Expect, "XOVER 2-4"},
                       {FakeStep::Send, "224 follows\r\n" + Overview(2, true) + Overview(3, true) + Overview(4, true) +
                                            ".\r\n"},
                       {FakeStep::AnswerEvery, "500 no\r\n"}});
    NntpSession s;
    Run(s, server, CMD_NEW_HEADERS);
    EXPECT_TRUE(s.done) << s.errorLine;
    EXPECT_TRUE(server.Mismatches().empty()) << server.Lines().back();
    NntpSessionClose(&s);
    EXPECT_EQ(HeaderCount(), 4u);
    ASSERT_TRUE(QueryGroupInfo(key.c_str(), &info));
    EXPECT_EQ(info.last, 4);
}

// A server that answers POST with 240 before it asked for the text: the post was never sent, so
// it stays in the queue (it was filed as sent, and so lost) and the task ends as a server error.
TEST_F(Session, APostAcceptedBeforeItsTextWasSentStaysQueued) {
    const LONG slot = QueuePostFile(
        "00000005.PQ", "From: me@example.org\r\nNewsgroups: fake.group\r\nSubject: s\r\n\r\nbody\r\n", "never sent");
    ASSERT_GE(slot, 0);
    PostRecord post("00000005.PQ", "never sent", slot);
    // 240 reports a finished post, but here it comes where 340, the request for the text, is due.
    FakeServer server({{FakeStep::Send, "200 hi\r\n"}, {FakeStep::Expect, "POST"}, {FakeStep::Send, "240 posted\r\n"},
                       {FakeStep::Silence, ""}});
    NntpSession s;
    Connect(s, server);
    ASSERT_TRUE(NntpStartTask(&s, CMD_POST, "", post.bytes, sizeof post.bytes));
    // False, unlike for a damaged file, where the task ends with true: here the fault lies in the
    // server's reply and the post itself is still good to send.
    EXPECT_FALSE(NntpRunTask(&s));
    EXPECT_TRUE(s.failed);
    NntpSessionClose(&s);
    EXPECT_EQ(server.Lines(), std::vector<std::string>{"POST"});
    // Both halves of the queue are checked, the entry in memory and the file on disk, since a post
    // that lost either one could not be sent later.
    const PostQueueEntry *queued = QueryPostQueueEntry(slot);
    ASSERT_NE(queued, nullptr);
    EXPECT_TRUE(queued->inUse) << "the post left the queue";
    EXPECT_TRUE(std::filesystem::exists("POSTQ/00000005.PQ"));
}

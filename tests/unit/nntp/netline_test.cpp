// The line channel against the scriptable fake server: line splitting with its limits, a server
// that closes, goes silent or floods, refused connects, commands that would carry a line break,
// and the login exchange.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <pm/sock.h>

#include <string>
#include <thread>
#include <vector>

#include "net/fakeserver.h"
#include "support/fullserver.h"
#include "nntp/netline.h"
#include "support/wait.h"

namespace {

// Owns one channel for the length of a test: the constructor sets it up, the destructor closes it.
// Tests change fields such as the time-out or the flags between construction and the connect.
struct Channel {
    NetChannel ch;
    // EXPECT and not ASSERT, since a fatal assertion returns from its function and gtest does not
    // allow that in a constructor.
    explicit Channel(ULONG server = 0) { EXPECT_TRUE(NetChannelInit(&ch, server)); }
    ~Channel() { NetChannelClose(&ch); }
    bool Connect(const FakeServer &server) { return NetConnect(&ch, "127.0.0.1", (USHORT)server.Port(), 10); }
    // Every line until the channel stops.
    std::vector<std::string> ReadAll() {
        std::vector<std::string> lines;
        // One byte more than the longest line, for the closing zero.
        char line[NET_LINE_MAX + 1];
        while (ReadServerLine(&ch, line)) lines.push_back(line);
        EXPECT_STREQ(line, ""); // a stopped channel never leaves a partial line behind
        return lines;
    }
};

// The count includes the "." and ".." entries and the descriptor that opendir itself holds, so a
// single count means little. Only the difference between two calls tells whether something stayed
// open.
int OpenDescriptors() {
    int count = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++count;
        closedir(d);
    }
    return count;
}

struct LinesCase {
    const char *name;
    std::string sent;
    std::vector<std::string> expected;
};

TEST(NetLine, LinesAreSplitAtCrLfWithinTheirLimits) {
    // A line ends at a line feed that follows a carriage return; other carriage returns vanish and
    // a bare line feed is text. So "a\rb\r\r\n\r\n" gives "ab" and an empty line. In the long case
    // 4000 x fill the first line, the Y that does not fit is left out, and "1234" comes as a line
    // of its own before "end".
    const LinesCase cases[] = {
        {"plain", "200 hello\r\n211 5 1 5 a.b\r\n", {"200 hello", "211 5 1 5 a.b"}},
        {"bare line feeds stay inside", "one\ntwo\r\nthree\r\n", {"one\ntwo", "three"}},
        {"carriage returns are dropped", "a\rb\r\r\n\r\n", {"ab", ""}},
        {"4005 characters: 4000, one lost, the rest next", std::string(4000, 'x') + "Y1234\r\nend\r\n",
         {std::string(4000, 'x'), "1234", "end"}},
        {"a partial line at the close is not returned", "done\r\npartial", {"done"}},
    };
    for (const LinesCase &c : cases) {
        FakeServer server({{FakeStep::Send, c.sent}, {FakeStep::Close, ""}});
        Channel channel;
        ASSERT_TRUE(channel.Connect(server)) << c.name;
        EXPECT_EQ(channel.ReadAll(), c.expected) << c.name;
        EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_CLOSED) << c.name;
        // A close by the server sets both flags, lost and abort. The mask keeps other flags of the
        // channel out of the comparison.
        EXPECT_EQ(channel.ch.ownFlags & (NETF_ABORT | NETF_LOST), (ULONG)(NETF_ABORT | NETF_LOST)) << c.name;
    }
}

TEST(NetLine, TheRestOfACutLineIsMarked) {
    // 4003 characters make two lines: 4000 with lineCut set, then, after the one left out, the
    // last two with continued set. "next" must have neither mark, so both are cleared again for a
    // fresh line.
    FakeServer server({{FakeStep::Send, std::string(4003, 'x') + "\r\nnext\r\n"}, {FakeStep::Close, ""}});
    Channel channel;
    ASSERT_TRUE(channel.Connect(server));
    char line[NET_LINE_MAX + 1];
    std::vector<std::pair<BOOL, BOOL>> marks; // (cut, continued) of each line
    while (ReadServerLine(&channel.ch, line)) marks.push_back({channel.ch.lineCut, channel.ch.continued});
    EXPECT_EQ(marks, (std::vector<std::pair<BOOL, BOOL>>{{TRUE, FALSE}, {FALSE, TRUE}, {FALSE, FALSE}}));
}

// A line longer than the reader's lines comes as pieces; with the character left out at each cut
// they make the line as it was sent (a received copy of an article is written so).
TEST(NetLine, ACutLineIsWholeFromItsPiecesAndTheCharactersLeftOutAtTheCuts) {
    // The letters repeat after 23, which does not divide the 4001 characters a cut uses up. A
    // piece that is lost, doubled or joined at the wrong place therefore shows as a break in the
    // pattern.
    auto pattern = [](size_t n, char first) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += char(first + i % 23);
        return s;
    };
    // The lengths lie around the cuts. 4000 fits exactly and is not cut. 4001 gives a full piece,
    // its left-out character and then an empty piece that ends the line. 8001 is 4000, one left
    // out and 4000 again, so its second piece is full but not cut. 10000 is cut twice and ends
    // with 1998. The fifth has a bare line feed behind its cut, which must stay in the text.
    const std::vector<std::string> sent = {
        pattern(10000, 'a'), pattern(4001, 'A'), pattern(4000, 'b'), pattern(8001, 'B'),
        pattern(5000, 'c') + "\n" + pattern(200, 'C'), "next",
    };
    std::string stream;
    for (const std::string &l : sent) stream += l + "\r\n";
    FakeServer server({{FakeStep::Send, stream}, {FakeStep::Close, ""}});
    Channel channel;
    ASSERT_TRUE(channel.Connect(server));
    char line[NET_LINE_MAX + 1];
    std::vector<std::string> joined;
    std::string whole;
    while (ReadServerLine(&channel.ch, line)) {
        whole += line;
        // A cut piece keeps the line open, so its left-out character is added and nothing is
        // stored yet. cutByte is never negative here; the value -1 is kept for pieces without a
        // cut, which end the line.
        if (channel.ch.lineCut) {
            ASSERT_GE(channel.ch.cutByte, 0);
            whole += char(channel.ch.cutByte);
            continue;
        }
        EXPECT_EQ(channel.ch.cutByte, -1);
        joined.push_back(whole);
        whole.clear();
    }
    EXPECT_EQ(joined, sent);
}

TEST(NetLine, AFloodOfCarriageReturnsNeverFillsTheBuffer) {
    // Far more than the buffer holds, without one line feed: the reader must keep consuming.
    std::string flood(3 * NET_BUFFER_SIZE, '\r');
    FakeServer server({{FakeStep::Send, flood + "\r\n205 after the flood\r\n"}, {FakeStep::Close, ""}});
    Channel channel;
    ASSERT_TRUE(channel.Connect(server));
    std::vector<std::string> lines = channel.ReadAll();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "205 after the flood");
    // How many empty lines the flood turns into is left open. What counts is that none of them
    // carries text and that the line behind the flood arrives whole.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], "");
    EXPECT_EQ(channel.ch.overflows, 0u);
    EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_CLOSED);
}

TEST(NetLine, ASilentServerTimesOut) {
    FakeServer server({{FakeStep::Send, "200 hello\r\n"}, {FakeStep::Silence, ""}});
    Channel channel;
    // Set before the connect and kept at one second, so that the silent server costs the test
    // little time. The greeting must still be returned before the time-out ends the channel.
    channel.ch.timeoutSeconds = 1;
    ASSERT_TRUE(channel.Connect(server));
    EXPECT_EQ(channel.ReadAll(), std::vector<std::string>{"200 hello"});
    EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_TIMEOUT);
    EXPECT_TRUE(NetAborted(&channel.ch));
}

TEST(NetLine, AnAbortFromAnotherThreadEndsAWaitingRead) {
    FakeServer server({{FakeStep::Silence, ""}});
    Channel channel;
    channel.ch.timeoutSeconds = 0; // wait for ever: only the abort ends it
    ASSERT_TRUE(channel.Connect(server));
    // Atomic because the reader thread writes it while this thread polls it.
    std::atomic<bool> returned{false};
    std::thread reader([&] {
        char line[NET_LINE_MAX + 1];
        EXPECT_FALSE(ReadServerLine(&channel.ch, line));
        returned = true;
    });
    // The flag may be set before the reader has begun to wait or while it waits. The read has to
    // end in both cases, so no pause is needed to get the order right.
    NetSetFlags(&channel.ch, NETF_ABORT);
    // Waits before the join, because with a read that never ends the join would hang without a
    // word; this way the failure is reported first.
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
    reader.join();
    EXPECT_EQ(channel.ch.failure, (ULONG)NET_OK); // ended from outside, not by the server
}

TEST(NetLine, AConnectEndedByItsOwnerIsNoServerFailure) {
    FullServer server; // the connect would wait
    ASSERT_NE(server.Port(), 0);
    Channel channel;
    // Set before the connect starts. NetConnect must notice it and answer with NET_FAIL_ENDED
    // instead of a connect failure or a time-out, and must leave no socket behind.
    channel.ch.ownFlags = NETF_ABORT; // the owner ended the connection (offline, closing)
    EXPECT_FALSE(NetConnect(&channel.ch, "127.0.0.1", server.Port(), 5));
    EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_ENDED);
    EXPECT_EQ(channel.ch.socket, -1);
}

TEST(NetLine, AFailedConnectClosesItsSocketAndSaysWhy) {
    int port;
    { // a port that nothing listens on any more
        // The fake server lives only in this block. Its port was free a moment ago and has no
        // listener after the block, so a connect to it is refused at once.
        FakeServer gone({});
        port = gone.Port();
    }
    Channel channel;
    // Counted after the channel is set up, so what the set-up itself opens is not taken for a
    // leak. One descriptor lost per attempt would make the later count 20 higher.
    int before = OpenDescriptors();
    for (int i = 0; i < 20; ++i) {
        channel.ch.ownFlags = 0; // each attempt as a new connection
        EXPECT_FALSE(NetConnect(&channel.ch, "127.0.0.1", (USHORT)port, 5));
        EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_CONNECT);
        EXPECT_EQ(channel.ch.failureErrno, SOCECONNREFUSED);
        EXPECT_EQ(channel.ch.socket, -1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // A new connection too: the last failure's abort flag would end a look-up that takes a while.
    channel.ch.ownFlags = 0;
    // The top-level domain "invalid" is reserved and never resolves, so this fails in the look-up
    // and reaches no server.
    EXPECT_FALSE(NetConnect(&channel.ch, "no-such-host.invalid", 119, 5));
    EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_LOOKUP);
}

TEST(NetLine, OnlyNamesAreLookedUp) {
    // One server serves both rounds, and each connection gets the greeting from the start of the
    // script.
    FakeServer server({{FakeStep::Send, "200 hello\r\n"}, {FakeStep::Close, ""}});
    for (const char *host : {"127.0.0.1", "localhost"}) {
        Channel channel;
        std::vector<ULONG> states;
        channel.ch.owner = &states;
        // The callback is a plain function pointer, so the lambda may capture nothing. It finds
        // the vector through the channel's owner field, which has to be set before the connect.
        channel.ch.progress = [](NetChannel *ch, ULONG state, const char *) {
            ((std::vector<ULONG> *)ch->owner)->push_back(state);
        };
        ASSERT_TRUE(NetConnect(&channel.ch, host, (USHORT)server.Port(), 10)) << host;
        EXPECT_EQ(channel.ReadAll(), std::vector<std::string>{"200 hello"}) << host;
        // Only a name is looked up.
        std::vector<ULONG> expected = {NETSTATE_CONNECTING};
        // The look-up is reported before the connecting state, hence the insertion at the front.
        if (std::string(host) == "localhost") expected.insert(expected.begin(), NETSTATE_LOOKUP);
        EXPECT_EQ(states, expected) << host;
    }
}

TEST(NetLine, AnIPv6AddressConnects) {
    int listener = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    if (bind(listener, (sockaddr *)&addr, sizeof addr) != 0) {
        close(listener);
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    }
    // From here the system completes connects on its own and queues them. That is why one thread
    // can connect first and accept afterwards.
    ASSERT_EQ(listen(listener, 1), 0);
    // The address was bound with port 0, which lets the system choose a free one; getsockname
    // tells which, for the connect below.
    socklen_t len = sizeof addr;
    getsockname(listener, (sockaddr *)&addr, &len);
    Channel channel;
    EXPECT_TRUE(NetConnect(&channel.ch, "::1", ntohs(addr.sin6_port), 10));
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(send(peer, "200 six\r\n", 9, 0), 9);
    // Closing the peer ends ReadAll below; the greeting already sent is still delivered first.
    close(peer);
    close(listener);
    EXPECT_EQ(channel.ReadAll(), std::vector<std::string>{"200 six"});
}

TEST(NetLine, CommandsWithALineBreakInAValueAreRefusedUnsent) {
    FakeServer server({{FakeStep::Expect, "GROUP"}, {FakeStep::Expect, "ARTICLE"}, {FakeStep::Close, ""}});
    // Each refused line stops its channel: nothing was sent, so no answer can come and a read
    // returns at once instead of waiting for the server's time-out.
    auto refused = [&](auto send) {
        Channel channel;
        ASSERT_TRUE(channel.Connect(server));
        // A refusal does three things: the send returns false, the failure is noted and the
        // channel is aborted. The read after it must leave that failure as it is and not replace
        // it with a time-out or a close.
        EXPECT_FALSE(send(&channel.ch));
        EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_REFUSED);
        EXPECT_TRUE(NetAborted(&channel.ch));
        char line[NET_LINE_MAX + 1];
        EXPECT_FALSE(ReadServerLine(&channel.ch, line));
        EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_REFUSED);
        EXPECT_STREQ(channel.ch.lastCommand, "");
    };
    // Put into the format, this value would end the GROUP command early and make QUIT a second
    // command. The next value does the same with a bare line feed, and the third line is refused
    // because it has no line end of its own.
    refused([](NetChannel *ch) { return SendServerCommand(ch, TRUE, "GROUP %s\r\n", "alt.test\r\nQUIT"); });
    refused([](NetChannel *ch) { return SendServerCommand(ch, TRUE, "ARTICLE %s\r\n", "<a@b>\nPOST"); });
    refused([](NetChannel *ch) { return SendServerCommand(ch, TRUE, "no line end"); });
    Channel channel;
    ASSERT_TRUE(channel.Connect(server));
    EXPECT_TRUE(SendServerCommand(&channel.ch, TRUE, "GROUP %s\r\n", "alt.test"));
    // The id has 2004 characters. The whole command goes to the server, while lastCommand keeps
    // only its first NET_COMMAND_MAX - 1 characters.
    std::string longId = "<" + std::string(2000, 'm') + "@x>";
    EXPECT_TRUE(SendServerCommand(&channel.ch, TRUE, "ARTICLE %s\r\n", longId.c_str()));
    EXPECT_EQ(std::string(channel.ch.lastCommand), ("ARTICLE " + longId).substr(0, NET_COMMAND_MAX - 1));
    // The server notes its lines independently of this thread, so the test waits for both before
    // it compares them.
    EXPECT_TRUE(WaitUntil([&] { return server.Lines().size() == 2; }));
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"GROUP alt.test", "ARTICLE " + longId}));
    EXPECT_TRUE(NetSafeValue("alt.test", 8));
    // The length is passed in, so the zero byte after "alt" counts as part of the value. A check
    // that stopped at the zero would see only three harmless letters.
    EXPECT_FALSE(NetSafeValue("alt\0test", 8));
}

// The minimum rate of a reply, with a clock that the reader's own calls drive: each call is one
// second, and the "server" (the other end of a socket pair) writes bytesPerSecond with it, so a
// reader sees exactly that rate without any real waiting.
struct RateCase {
    const char *name;
    ULONG bytesPerSecond;
    BOOL lineArrives;
};

// The state is static because NetClock is a plain function pointer and cannot carry an object. The
// clock and the limits are globals, so SetUp saves them and TearDown puts them back for the tests
// that follow.
class NetLineRate : public ::testing::TestWithParam<RateCase> {
  protected:
    static inline int peer_ = -1;
    static inline time_t now_ = 0;
    static inline ULONG perSecond_ = 0, written_ = 0, total_ = 0;
    static time_t Clock() {
        ++now_;
        std::string chunk;
        // Builds the next part of one long line from the position reached so far. The last two of
        // the total_ bytes are the carriage return and the line feed, all before them are x. Once
        // everything is written the chunk stays empty and only the time goes on.
        for (ULONG i = written_; i < total_ && chunk.size() < perSecond_; ++i)
            chunk += i + 2 < total_ ? 'x' : (i + 2 == total_ ? '\r' : '\n');
        if (!chunk.empty()) {
            ssize_t n = write(peer_, chunk.data(), chunk.size());
            EXPECT_GT(n, 0);
            // Moves on by what the socket really took, so a short write leaves no gap in the line.
            written_ += n > 0 ? (ULONG)n : 0;
        }
        return now_;
    }
    void SetUp() override { saved_ = NetClock; saved2_ = NetLimits; }
    void TearDown() override {
        NetClock = saved_;
        NetLimits = saved2_;
        if (peer_ >= 0) close(peer_);
        peer_ = -1;
    }
    time_t (*saved_)(void) = nullptr;
    NetLimitsRecord saved2_{};
};

TEST_P(NetLineRate, AReplyBelowTheMinimumRateTimesOutASteadyOneIsNeverCut) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    peer_ = fds[1];
    // A window of 60 seconds needs 1024 bytes, and three windows in a row below that end the read.
    NetLimits = {180, 60, 1024, 3}; // under 1 KB a minute for three minutes in a row
    now_ = 1000000;
    perSecond_ = GetParam().bytesPerSecond;
    written_ = 0;
    total_ = 3900; // one line of 3,898 characters: more than half an hour at 1 byte a second
    // The clock is replaced before NetTaskStarted is called, so that a time noted there would come
    // from the same clock as the later ones.
    NetClock = Clock;
    Channel channel;
    channel.ch.socket = fds[0];
    NetTaskStarted(&channel.ch);
    char line[NET_LINE_MAX + 1];
    const BOOL got = ReadServerLine(&channel.ch, line);
    EXPECT_EQ(got, GetParam().lineArrives);
    if (got) {
        EXPECT_EQ(std::string(line), std::string(3898, 'x'));
    } else {
        EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_TIMEOUT);
        // Three slow windows: cut after three to four minutes, long before the line's end.
        EXPECT_LE(now_ - 1000000, 4 * 60 + 2);
        // Three windows of 60 seconds must have passed, so a cut before 180 seconds would have
        // judged on too few. The upper bound of 242 leaves room for one more window and two calls
        // of the clock.
        EXPECT_GE(now_ - 1000000, 3 * 60);
    }
}

// The two middle rates lie on either side of the limit: 16 bytes a second make 960 in a window,
// too few, and 18 make 1080, enough. The fast one delivers all 3900 bytes with a single call of
// the clock.
INSTANTIATE_TEST_SUITE_P(
    Drip, NetLineRate,
    ::testing::Values(RateCase{"OneBytePerSecond", 1, FALSE}, RateCase{"SixteenBytesPerSecond", 16, FALSE},
                      RateCase{"EighteenBytesPerSecond", 18, TRUE}, RateCase{"Fast", 4000, TRUE}),
    [](const ::testing::TestParamInfo<RateCase> &info) { return std::string(info.param.name); });

// The lines in sent are compared exactly, so a command too many fails a case just as a missing one
// does.
struct AuthCase {
    const char *name;
    std::vector<FakeStep> script;
    const char *user, *password;
    BOOL result;
    std::vector<std::string> sent;
};

TEST(NetLine, LoginSucceedsOnlyOn281) {
    // 381 asks for the password and 281 accepts. A 281 to the user name alone ends the login
    // without a PASS command. With an empty password a 381 cannot be answered, so the login fails
    // and sends nothing more; with an empty user name nothing is sent at all. The scripts end in
    // silence, not in a close, so a failure comes from the answer and not from a lost connection.
    const AuthCase cases[] = {
        {"user and password", {{FakeStep::Expect, "AUTHINFO USER"}, {FakeStep::Send, "381 more\r\n"},
          {FakeStep::Expect, "AUTHINFO PASS"}, {FakeStep::Send, "281 ok\r\n"}, {FakeStep::Silence, ""}},
         "me", "secret", TRUE, {"AUTHINFO USER me", "AUTHINFO PASS secret"}},
        {"user name alone", {{FakeStep::Expect, "AUTHINFO USER"}, {FakeStep::Send, "281 ok\r\n"}, {FakeStep::Silence, ""}},
         "me", "", TRUE, {"AUTHINFO USER me"}},
        {"wrong password 481", {{FakeStep::Expect, "AUTHINFO USER"}, {FakeStep::Send, "381 more\r\n"},
          {FakeStep::Expect, "AUTHINFO PASS"}, {FakeStep::Send, "481 no\r\n"}, {FakeStep::Silence, ""}},
         "me", "bad", FALSE, {"AUTHINFO USER me", "AUTHINFO PASS bad"}},
        {"refused 482", {{FakeStep::Expect, "AUTHINFO USER"}, {FakeStep::Send, "381 more\r\n"},
          {FakeStep::Expect, "AUTHINFO PASS"}, {FakeStep::Send, "482 out of sequence\r\n"}, {FakeStep::Silence, ""}},
         "me", "bad", FALSE, {"AUTHINFO USER me", "AUTHINFO PASS bad"}},
        {"user refused", {{FakeStep::Expect, "AUTHINFO USER"}, {FakeStep::Send, "502 go away\r\n"}, {FakeStep::Silence, ""}},
         "me", "x", FALSE, {"AUTHINFO USER me"}},
        {"password needed but none set", {{FakeStep::Expect, "AUTHINFO USER"}, {FakeStep::Send, "381 more\r\n"},
          {FakeStep::Silence, ""}}, "me", "", FALSE, {"AUTHINFO USER me"}},
        {"no user name set", {{FakeStep::Silence, ""}}, "", "x", FALSE, {}},
    };
    for (const AuthCase &c : cases) {
        FakeServer server(c.script);
        Channel channel;
        ASSERT_TRUE(channel.Connect(server)) << c.name;
        EXPECT_EQ(NntpAuthenticate(&channel.ch, c.user, c.password), c.result) << c.name;
        // A failed login also ends the channel, so no further command can go out on it; a
        // successful one leaves it usable.
        EXPECT_EQ(NetAborted(&channel.ch), !c.result) << c.name;
        if (!c.result) {
            EXPECT_EQ(channel.ch.failure, (ULONG)NET_FAIL_AUTH) << c.name;
        }
        // Waits for at least the expected number of lines; the exact comparison after it catches a
        // surplus one.
        EXPECT_TRUE(WaitUntil([&] { return server.Lines().size() >= c.sent.size(); })) << c.name;
        EXPECT_EQ(server.Lines(), c.sent) << c.name;
    }
}

} // namespace

// The news client against the private INN on loopback: greeting, login right and wrong, and
// several connections of one server at once.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/netenv.h"
#include "nntp/netline.h"

namespace {

// Exercises the client's line layer over real sockets: a test connects, reads the greeting, sends
// commands and compares the three-digit status that opens a reply. The fixture supplies ports and
// login by key, and Conn ties one channel to one line buffer and closes the channel at scope end.
// Replies must be read in command order, or an earlier answer is taken for a later one.
class NntpServer : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_NET_SERVERS(env_); }
    USHORT Port(const char *key) { return (USHORT)std::stoi(env_.at(key)); }
    std::map<std::string, std::string> env_;
};

struct Conn {
    NetChannel ch;
    char line[NET_LINE_MAX + 1] = "";
    Conn() { NetChannelInit(&ch, 0); }
    ~Conn() { NetChannelClose(&ch); }
    // On failure the text starts with "(st", which matches no status code, so a dropped connection
    // fails the comparison instead of passing on an old line.
    std::string Read() { return ReadServerLine(&ch, line) ? line : std::string("(stopped)"); }
};

TEST_F(NntpServer, LoginThroughCkpasswdRightAndWrong) {
    const std::string user = env_.at("QUILLET_TEST_NNTP_USER"), password = env_.at("QUILLET_TEST_NNTP_PASSWORD");
    {
        Conn c;
        ASSERT_TRUE(NetConnect(&c.ch, "127.0.0.1", Port("QUILLET_TEST_NNTP_AUTH_PORT"), 10));
        EXPECT_EQ(c.Read().substr(0, 3), "200");
        EXPECT_TRUE(NntpAuthenticate(&c.ch, user.c_str(), password.c_str()));
        ASSERT_TRUE(SendServerCommand(&c.ch, TRUE, "GROUP %s\r\n", "control"));
        EXPECT_EQ(c.Read().substr(0, 3), "211");
    }
    {
        Conn c;
        ASSERT_TRUE(NetConnect(&c.ch, "127.0.0.1", Port("QUILLET_TEST_NNTP_AUTH_PORT"), 10));
        EXPECT_EQ(c.Read().substr(0, 3), "200");
        // Appending a letter gives a wrong password whatever the right one is.
        EXPECT_FALSE(NntpAuthenticate(&c.ch, user.c_str(), (password + "x").c_str()));
        EXPECT_EQ(c.ch.failure, (ULONG)NET_FAIL_AUTH);
        EXPECT_TRUE(NetAborted(&c.ch));
    }
}

TEST_F(NntpServer, SeveralConnectionsOfOneServerAndTwoServersAtOnce) {
    // Sized once: a Conn copied on growth would share its channel, and both destructors would
    // close it.
    std::vector<Conn> conns(4);
    const char *ports[] = {"QUILLET_TEST_NNTP_PORT", "QUILLET_TEST_NNTP_PORT", "QUILLET_TEST_NNTP_PORT",
                           "QUILLET_TEST_NNTP_SECOND_PORT"};
    for (size_t i = 0; i < conns.size(); ++i) {
        ASSERT_TRUE(NetConnect(&conns[i].ch, "localhost", Port(ports[i]), 10)) << i;
        EXPECT_EQ(conns[i].Read().substr(0, 3), "200") << i;
    }
    // All four commands go out before a reply is read, so the connections have answers pending
    // together.
    for (auto &c : conns) ASSERT_TRUE(SendServerCommand(&c.ch, TRUE, "GROUP %s\r\n", "junk"));
    for (auto &c : conns) EXPECT_EQ(c.Read().substr(0, 3), "211");
}

} // namespace

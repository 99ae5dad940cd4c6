// The fixture of the news dialogue's tests against the private INN: a real store in a temporary
// directory, server 0 defined, group names of the test's own, and articles posted over a plain
// connection.
#ifndef TESTS_NET_INNSESSION_H
#define TESTS_NET_INNSESSION_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "dblock/storebytes.h"
#include "net/netenv.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "support/storefixture.h"


// Waits while another thread (the merge's follow-up article job) holds the group.
inline GroupHeaderData *LockWait(const std::string &key) {
    GroupHeaderData *d = nullptr;
    EXPECT_EQ(LockHeaderDataWait(&d, key.c_str(), __LINE__, __FILE__), 1u);
    return d;
}

class InnSession : public StoreTest {
  protected:
    void SetUp() override {
        REQUIRE_NET_SERVERS(env_);
        StoreTest::SetUp();
        BuildDefaultServers(Servers);
        Servers[0].flags |= SERVER_DEFINED;
        prefix_ = "quillet.t" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
    }
    void TearDown() override {
        if (!dir_.empty()) StoreTest::TearDown();
    }
    USHORT Port() { return (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT")); }
    bool Open(NntpSession &s) {
        if (!NntpSessionInit(&s, 0) || !NetConnect(&s.net, "127.0.0.1", Port(), 10)) return false;
        char greeting[NET_LINE_MAX + 1];
        return ReadServerLine(&s.net, greeting) && std::strncmp(greeting, "200", 3) == 0;
    }
    // Posts count articles to group (every tenth also to also), over one connection.
    void Post(const std::string &group, const std::string &also, int count) {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", Port(), 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        std::string article;
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
            article = "From: Tester <t@quillet.test>\r\nNewsgroups: " + group + (i % 10 == 0 ? "," + also : "") +
                      "\r\nSubject: article " + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i) + "\r\n.\r\n";
            ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
            ASSERT_TRUE(ReadServerLine(&ch, line));
            ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        }
        NetChannelClose(&ch);
    }
    std::map<std::string, std::string> env_;
    std::string prefix_;
};

#endif

// The mail client against the private SMTP server: a mail to three recipients arrives byte for
// byte as the message file holds it, with its envelope.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "net/netenv.h"
#include "smtp/smtp.h"
#include "support/storefixture.h"

namespace {

// Drives one mail through the client by hand and checks what the server stored. The test writes a
// message file into POSTQ, describes it in a queue entry, and packs that entry into the task
// parameters the session runs. The session steps go in order: init, connect, hello, start mail,
// run, close.
std::string ReadAll(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MailServer : public StoreTest {
  protected:
    void SetUp() override {
        REQUIRE_NET_SERVERS(env_);
        StoreTest::SetUp();
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at the server check; dir_ is then still empty and
        // there is no store to take down.
        if (!dir_.empty()) StoreTest::TearDown();
    }
    std::map<std::string, std::string> env_;
};

TEST_F(MailServer, AMailToThreeRecipientsArrivesByteForByte) {
    const std::string subject = "three recipients " + std::to_string(getpid()) + "." + std::to_string(time(nullptr));
    // In SMTP a lone "." ends the data, so it must travel as ".." and arrive as "." again.
    const std::string text = "From: me@quillet.test\r\nTo: a@x.test, b@x.test, c@x.test\r\nSubject: " + subject +
                             "\r\n\r\nFirst line\r\n.a line with a dot\r\n.\r\n..two dots\r\nlast\r\n";
    // The temporary stream closes at the semicolon, so the file is complete before the session
    // starts.
    std::ofstream("POSTQ/00000007.PQ", std::ios::binary) << text;
    PostQueueEntry e{};
    std::strcpy(e.file, "00000007.PQ");
    std::strcpy(e.sender, "me@quillet.test");
    std::strcpy(e.recipients[0], "a@x.test");
    std::strcpy(e.recipients[1], "b@x.test");
    std::strcpy(e.recipients[2], "c@x.test");
    e.count = 3;
    std::vector<BYTE> param(MAIL_TASK_SIZE);
    BuildMailTaskParams(&e, -1, param.data());

    SmtpSession s;
    ASSERT_TRUE(SmtpSessionInit(&s));
    ASSERT_TRUE(NetConnect(&s.net, "127.0.0.1", (USHORT)std::stoi(env_.at("QUILLET_TEST_SMTP_PORT")), 10));
    ASSERT_TRUE(SmtpHello(&s));
    ASSERT_TRUE(SmtpStartMail(&s, param.data()));
    ASSERT_TRUE(SmtpRunTask(&s)) << s.errorCode << " " << s.errorText;
    SmtpSessionClose(&s);

    // Find this test's mail among the server's.
    const std::filesystem::path maildir = env_.at("QUILLET_TEST_MAILDIR");
    std::string found, envelope;
    // Scanned once without waiting: the mail must be stored by the time the task succeeds.
    for (const auto &f : std::filesystem::directory_iterator(maildir / "new")) {
        std::string content = ReadAll(f.path());
        if (content.find(subject) != std::string::npos) {
            found = content;
            envelope = ReadAll(maildir / "envelopes" / f.path().filename());
        }
    }
    EXPECT_EQ(found, text);
    EXPECT_EQ(envelope, "me@quillet.test\na@x.test\nb@x.test\nc@x.test\n");
}

} // namespace

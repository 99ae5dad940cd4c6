// A mail through the post queue and the task manager against the private SMTP server: queuing it
// opens the mail connection, the mail arrives byte for byte, the post queue lets it go, and the
// connection waits idle until it is killed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "net/netenv.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "smtp/smtpconn.h"
#include "support/storefixture.h"
#include "support/wait.h"
#include "support/slots.h"

namespace {

std::string ReadAll(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MailConnection : public StoreTest {
  protected:
    void SetUp() override {
        REQUIRE_NET_SERVERS(env_);
        StoreTest::SetUp();
        std::strcpy(Globals.mailHost, "127.0.0.1");
        Globals.mailPort = (USHORT)std::stoi(env_.at("QUILLET_TEST_SMTP_PORT"));
        Servers[MAIL_SERVER_SLOT].flags = SERVER_DEFINED;
        Servers[MAIL_SERVER_SLOT].maxConnections[KIND_MAIL] = 1;
        ServerOnline[MAIL_SERVER_SLOT] = 1;
    }
    void TearDown() override {
        if (dir_.empty()) return;
        KillAllConnections();
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
        StoreTest::TearDown();
    }
    std::string FindMail(const std::string &subject) {
        const std::filesystem::path maildir = env_.at("QUILLET_TEST_MAILDIR");
        std::error_code ec;
        for (const auto &f : std::filesystem::directory_iterator(maildir / "new", ec)) {
            std::string content = ReadAll(f.path());
            if (content.find(subject) != std::string::npos) return content;
        }
        return "";
    }
    std::map<std::string, std::string> env_;
};

TEST_F(MailConnection, AQueuedMailArrivesAndTheConnectionWaitsIdle) {
    const std::string subject = "queued mail " + std::to_string(getpid()) + "." + std::to_string(time(nullptr));
    const std::string text = "From: me@quillet.test\r\nTo: a@x.test, b@x.test\r\nSubject: " + subject +
                             "\r\n\r\nFirst line\r\n.a line with a dot\r\nlast\r\n";
    std::ofstream("POSTQ/00000011.PQ", std::ios::binary) << text;
    const char recipients[2][255] = {"a@x.test", "b@x.test"};
    LONG slot = EnqueuePost("00000011.PQ", subject.c_str(), "me@quillet.test", nullptr, 3, POST_KIND_MAIL, "",
                            recipients, 2, "");
    ASSERT_GE(slot, 0);

    ASSERT_TRUE(WaitUntil([&] { return FindMail(subject) == text; }, kServerSeconds)) << FindMail(subject);
    ProcessManagerState *state = QueryProcessManagerState();
    // Handed back: the post queue let it go, no task is left, and the connection stays, idle.
    ASSERT_TRUE(WaitUntil([&] {
        bool idle = UnderTaskManager([&] { // the slots' tasks change under it
            for (auto &s : state->slots)
                if (SlotInUse(&s) && s.server == MAIL_SERVER_SLOT)
                    return (FlagBits(&s.flags) & CONN_READY) && !s.current;
            return false;
        });
        HMTX queue = PostQueueMutex(); // the connection files the mail under it
        ULONG got = queue ? MUTEX_REQUEST(queue) : 0;
        const bool filed = QueryPostQueueEntry(slot)->inUse == 0;
        if (got)
            MUTEX_RELEASE(queue);
        return idle && filed;
    }, kServerSeconds));
    EXPECT_EQ(state->head[MAIL_SERVER_SLOT][KIND_MAIL], nullptr);
    EXPECT_EQ(OpenConnections(), 1);
    EXPECT_TRUE(RecordedBoxes().empty());
}

// A sender address beyond ASCII, which a server without SMTPUTF8 refuses: the box says what the
// server said, and the mail stays queued.
TEST_F(MailConnection, ASenderTheServerRefusesIsToldWithTheServersReply) {
    const std::string subject = "refused sender " + std::to_string(getpid()) + "." + std::to_string(time(nullptr));
    const std::string text = "From: j\xc3\xbcrgen@quillet.test\r\nTo: a@x.test\r\nSubject: " + subject + "\r\n\r\nText\r\n";
    std::ofstream("POSTQ/00000012.PQ", std::ios::binary) << text;
    const char recipients[1][255] = {"a@x.test"};
    LONG slot = EnqueuePost("00000012.PQ", subject.c_str(), "j\xc3\xbcrgen@quillet.test", nullptr, 3, POST_KIND_MAIL,
                            "", recipients, 1, "");
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(WaitUntil([&] { return !RecordedBoxes().empty() && OpenConnections() == 0; }, kServerSeconds));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Error: The mail server reported error number 500 (Error: strict ASCII mode).");
    EXPECT_EQ(QueryPostQueueEntry(slot)->inUse, 1) << "the mail stays queued";
    EXPECT_EQ(FindMail(subject), "");
}

} // namespace

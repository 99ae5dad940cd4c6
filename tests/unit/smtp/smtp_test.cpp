// The mail dialogue against the fake server: replies of several lines, a refused recipient, a
// refused HELO, the dot rule and the end of data, a mail without recipients.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/fakeserver.h"
#include "nntp/servererror.h"
#include "smtp/smtp.h"
#include "smtp/smtpconn.h"
#include "support/fullserver.h"
#include "support/slots.h"
#include "support/storefixture.h"
#include "support/wait.h"

namespace {

std::atomic<time_t> ClockOffset{0};

class Smtp : public StoreTest {
  protected:
    // A message file in the post directory and the mail task's record for it.
    std::vector<BYTE> Mail(const std::string &text, std::vector<std::string> to, const char *sender = "me@quillet.test") {
        std::ofstream(std::string("POSTQ/0000002a.PQ"), std::ios::binary) << text;
        PostQueueEntry e{};
        std::strcpy(e.file, "0000002a.PQ");
        std::strcpy(e.sender, sender);
        for (size_t i = 0; i < to.size(); ++i) std::strcpy(e.recipients[i], to[i].c_str());
        e.count = (LONG)to.size();
        std::vector<BYTE> param(MAIL_TASK_SIZE);
        BuildMailTaskParams(&e, -1, param.data());
        return param;
    }
    bool Open(SmtpSession &s, const FakeServer &server) {
        return SmtpSessionInit(&s) && NetConnect(&s.net, "127.0.0.1", (USHORT)server.Port(), 10);
    }
    // The mail of the task record is refused before MAIL FROM: nothing but HELO reaches the
    // server, one box names it (boxPart), the task ends and its file stays.
    void ExpectRefused(const std::vector<BYTE> &param, const char *boxPart, const char *file) {
        FakeServer server({{FakeStep::Send, "220 ready\r\n"}, {FakeStep::Expect, "HELO"}, {FakeStep::Send, "250 hi\r\n"},
                           {FakeStep::AnswerEvery, "250 ok\r\n"}});
        SmtpSession s;
        ASSERT_TRUE(Open(s, server));
        ASSERT_TRUE(SmtpHello(&s));
        RecordedBoxes().clear();
        EXPECT_TRUE(SmtpStartMail(&s, param.data()));
        EXPECT_TRUE(SmtpRunTask(&s)); // the task ends: it is not retried in this run
        EXPECT_TRUE(s.refused);
        SmtpSessionClose(&s);
        EXPECT_EQ(server.Lines().size(), 1u) << server.Lines().back(); // HELO only
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        EXPECT_NE(RecordedBoxes()[0].find(boxPart), std::string::npos) << RecordedBoxes()[0];
        EXPECT_TRUE(std::filesystem::exists(std::string("POSTQ/") + file));
    }
};

TEST_F(Smtp, AMailToThreeRecipientsThroughRepliesOfSeveralLines) {
    auto param = Mail("Subject: x\r\n\r\n.starts with a dot\r\n.\r\nlast\r\n", {"a@x", "b@x", "c@x"});
    FakeServer server({{FakeStep::Send, "220-welcome\r\n220-more\r\n220 ready\r\n"},
                       {FakeStep::Expect, "HELO "}, {FakeStep::Send, "250-hello\r\n250-SIZE 1000\r\n250 HELP\r\n"},
                       {FakeStep::Expect, "MAIL FROM:<me@quillet.test>"}, {FakeStep::Send, "250-sender\r\n250 ok\r\n"},
                       {FakeStep::Expect, "RCPT TO:<a@x>"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Expect, "RCPT TO:<b@x>"}, {FakeStep::Send, "251 will forward\r\n"},
                       {FakeStep::Expect, "RCPT TO:<c@x>"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Expect, "DATA"}, {FakeStep::Send, "354 go\r\n"},
                       {FakeStep::ReadData, ""}, {FakeStep::Send, "250 queued\r\n"}, {FakeStep::Silence, ""}});
    SmtpSession s;
    ASSERT_TRUE(Open(s, server));
    ASSERT_TRUE(SmtpHello(&s));
    ASSERT_TRUE(SmtpStartMail(&s, param.data()));
    EXPECT_TRUE(SmtpRunTask(&s));
    EXPECT_TRUE(server.Mismatches().empty());
    std::vector<std::string> lines = server.Lines();
    std::vector<std::string> body(lines.begin() + 6, lines.end());
    EXPECT_EQ(body, (std::vector<std::string>{"Subject: x", "", "..starts with a dot", "..", "last", "."}));
    EXPECT_TRUE(RecordedBoxes().empty());
    SmtpSessionClose(&s);
}

// The mail task's progress record and the connection's state follow the dialogue, as the task
// manager's texts read them: commands (size -1, the slot in the MAIL and RCPT states), then the
// file's size, and the bytes sent back at -1 while the answer is awaited.
TEST_F(Smtp, TheMailsProgressRecordAndTheSlotStateFollowTheDialogue) {
    std::string text = "Subject: x\r\n\r\n" + std::string(3000, 'a') + "\r\n";
    auto param = Mail(text, {"a@x", "b@x"});
    FakeServer server({{FakeStep::Send, "220 ready\r\n"}, {FakeStep::Expect, "HELO"}, {FakeStep::Send, "250 hi\r\n"},
                       {FakeStep::Expect, "MAIL"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Expect, "RCPT TO:<a@x>"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Expect, "RCPT TO:<b@x>"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Expect, "DATA"}, {FakeStep::Send, "354 go\r\n"},
                       {FakeStep::ReadData, ""}, {FakeStep::Silence, ""}});
    SmtpSession s;
    ASSERT_TRUE(Open(s, server));
    ConnectionSlot slot{};
    MailProgress progress{nullptr, 7, 0, 0};
    s.connection = &slot;
    s.progress = &progress;
    ASSERT_TRUE(SmtpHello(&s));
    ASSERT_TRUE(SmtpStartMail(&s, param.data()));
    EXPECT_EQ(slot.state, CSTATE_MAIL);
    EXPECT_EQ(progress.size, -1);
    EXPECT_EQ(progress.reserved, 0);
    char line[NET_LINE_MAX + 1];
    ASSERT_TRUE(ReadServerLine(&s.net, line));
    HandleSmtpLine(&s, line); // 250 to MAIL FROM: the first RCPT TO
    EXPECT_EQ(slot.state, CSTATE_RCPT);
    EXPECT_EQ(progress.reserved, 1);
    while (s.state != SS_SENT && !s.failed) {
        ASSERT_TRUE(ReadServerLine(&s.net, line));
        HandleSmtpLine(&s, line);
    }
    EXPECT_EQ(slot.state, SS_SENT);
    EXPECT_EQ(progress.reserved, 2);
    EXPECT_EQ(progress.size, (LONG)text.size());
    EXPECT_EQ(progress.sent, -1);
    SmtpSessionClose(&s);
}

TEST_F(Smtp, ARefusedRecipientShowsOneBoxAndKeepsTheMail) {
    auto param = Mail("Subject: x\r\n\r\nbody\r\n", {"a@x", "nobody@x"});
    FakeServer server({{FakeStep::Send, "220 ready\r\n"}, {FakeStep::Expect, "HELO"}, {FakeStep::Send, "250 hi\r\n"},
                       {FakeStep::Expect, "MAIL"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Expect, "RCPT TO:<a@x>"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Expect, "RCPT TO:<nobody@x>"},
                       {FakeStep::Send, "550-No such user here\r\n550 really none\r\n"}, {FakeStep::Silence, ""}});
    SmtpSession s;
    ASSERT_TRUE(Open(s, server));
    ASSERT_TRUE(SmtpHello(&s));
    ASSERT_TRUE(SmtpStartMail(&s, param.data()));
    EXPECT_FALSE(SmtpRunTask(&s));
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.errorCode, 550);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "Error: The mail server reported error number 550 (No such user here really none).");
    EXPECT_TRUE(std::filesystem::exists("POSTQ/0000002a.PQ")); // still queued
    SmtpSessionClose(&s);
}

// A sender the server refuses (an address beyond ASCII, which a server without SMTPUTF8 cannot
// take): the box gives the texts of every line of the reply, also when its final line has none,
// and the mail stays queued.
TEST_F(Smtp, ARefusedSenderShowsTheServersWholeReply) {
    const struct {
        const char *reply, *box;
    } cases[] = {
        {"553 5.6.7 Must declare SMTPUTF8 to send unicode address\r\n",
         "Error: The mail server reported error number 553 (5.6.7 Must declare SMTPUTF8 to send unicode address)."},
        {"553-5.1.7 The sender address is not a valid\r\n553-5.1.7 RFC 5321 address.\r\n553 5.1.7 See the help pages\r\n",
         "Error: The mail server reported error number 553 (5.1.7 The sender address is not a valid 5.1.7 RFC 5321 "
         "address. 5.1.7 See the help pages)."},
        {"500-Error: strict ASCII mode\r\n500\r\n", "Error: The mail server reported error number 500 (Error: strict ASCII mode)."},
    };
    for (const auto &c : cases) {
        RecordedBoxes().clear();
        auto param = Mail("Subject: x\r\n\r\nbody\r\n", {"a@x"}, "j\xc3\xbcrgen@quillet.test");
        FakeServer server({{FakeStep::Send, "220-welcome\r\n220 ready\r\n"}, {FakeStep::Expect, "HELO"},
                           {FakeStep::Send, "250-hi\r\n250 HELP\r\n"}, {FakeStep::Expect, "MAIL FROM:<j"},
                           {FakeStep::Send, c.reply}, {FakeStep::Silence, ""}});
        SmtpSession s;
        ASSERT_TRUE(Open(s, server));
        ASSERT_TRUE(SmtpHello(&s));
        ASSERT_TRUE(SmtpStartMail(&s, param.data()));
        EXPECT_FALSE(SmtpRunTask(&s));
        EXPECT_EQ(s.errorCode, std::atoi(c.reply));
        ASSERT_EQ(RecordedBoxes().size(), 1u) << c.reply;
        EXPECT_EQ(RecordedBoxes()[0], c.box);
        EXPECT_TRUE(std::filesystem::exists("POSTQ/0000002a.PQ")); // still queued
        SmtpSessionClose(&s);
    }
}

// A greeting other than 220, or a refused HELO, ends the connection before any mail is named:
// the mail server goes offline with the error box, and the mail stays queued.
TEST_F(Smtp, ARefusedGreetingOrHeloFailsTheConnectionAtOnceWithABox) {
    struct Case {
        std::vector<FakeStep> script;
        bool atGreeting;
        int code;
        const char *box;
    } cases[] = {
        {{{FakeStep::Send, "554 go away\r\n"}, {FakeStep::AnswerEvery, "250 ok\r\n"}}, true, 554,
         "Error: The mail server reported error number 554 (go away)."},
        {{{FakeStep::Send, "421-busy\r\n421 try later\r\n"}, {FakeStep::AnswerEvery, "250 ok\r\n"}}, true, 421,
         "Error: The mail server reported error number 421 (busy try later)."},
        {{{FakeStep::Send, "220 ready\r\n"}, {FakeStep::Expect, "HELO"}, {FakeStep::Send, "554 not you\r\n"},
          {FakeStep::Silence, ""}},
         false, 554, "Error: The mail server reported error number 554 (not you)."},
    };
    for (const Case &c : cases) {
        RecordedBoxes().clear();
        ServerOnline[MAIL_SERVER_SLOT] = 1;
        FakeServer server(c.script);
        SmtpSession s;
        ASSERT_TRUE(Open(s, server));
        s.net.timeoutSeconds = 0; // only the reply may end it, not a time-out
        EXPECT_FALSE(SmtpHello(&s));
        EXPECT_TRUE(s.failed);
        EXPECT_EQ(s.errorCode, c.code);
        EXPECT_TRUE(NetAborted(&s.net));
        ASSERT_EQ(RecordedBoxes().size(), 1u) << c.box;
        EXPECT_EQ(RecordedBoxes()[0], c.box);
        EXPECT_EQ(ServerOnline[MAIL_SERVER_SLOT], 0u);
        SmtpSessionClose(&s);
        std::vector<std::string> sent = server.Lines();
        EXPECT_EQ(sent.size(), c.atGreeting ? 0u : 1u) << "nothing after the refusal: " << c.box;
    }
}

// A recipient holding a line break cannot go into RCPT TO: the mail's task ends at once with a box
// saying why (not after the server's time-out, and not back to its queue to fail again), and the
// mail keeps its file.
TEST_F(Smtp, ARecipientWithALineBreakEndsTheMailsTaskAtOnceWithABox) {
    FakeServer server({{FakeStep::Send, "220 ready\r\n"}, {FakeStep::Expect, "HELO"}, {FakeStep::Send, "250 hi\r\n"},
                       {FakeStep::Expect, "MAIL FROM:<me@quillet.test>"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Silence, ""}});
    std::strcpy(Globals.mailHost, "127.0.0.1");
    Globals.mailPort = (USHORT)server.Port();
    Servers[MAIL_SERVER_SLOT].flags |= SERVER_DEFINED;
    Servers[MAIL_SERVER_SLOT].maxConnections[KIND_MAIL] = 1;
    ServerOnline[MAIL_SERVER_SLOT] = 1;
    auto param = Mail("To: a@x\r\nSubject: s\r\n\r\nbody\r\n", {"a@x>\r\nRCPT TO:<b@x"});
    std::strcpy((char *)param.data() + 255, "a mail to a bad address");
    ASSERT_NE(ProcessMgrAddCommand(CMD_MAIL, MAIL_SERVER_SLOT, param.data(), MAIL_TASK_SIZE, 0), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !RecordedBoxes().empty() && CountServerTasks(MAIL_SERVER_SLOT, KIND_MAIL) == 0; },
                          30));
    ServerOnline[MAIL_SERVER_SLOT] = 0;
    KillAllConnections();
    EXPECT_TRUE(WaitUntil([] { return ConnectionThreadsRunning() == 0; }, 30));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("holds a line break"), std::string::npos) << RecordedBoxes()[0];
    EXPECT_NE(RecordedBoxes()[0].find("a mail to a bad address"), std::string::npos) << RecordedBoxes()[0];
    ASSERT_EQ(server.Lines().size(), 2u); // HELO and MAIL FROM: no RCPT TO went out
    EXPECT_EQ(server.Lines()[1], "MAIL FROM:<me@quillet.test>");
    EXPECT_TRUE(std::filesystem::exists("POSTQ/0000002a.PQ"));
}

// Offline while the mail connection is still connecting: it ends without an error box.
TEST_F(Smtp, AConnectionEndedWhileConnectingReportsNoError) {
    FullServer server;
    ASSERT_NE(server.Port(), 0);
    std::strcpy(Globals.mailHost, "127.0.0.1");
    Globals.mailPort = server.Port();
    ServerOnline[MAIL_SERVER_SLOT] = 1;
    ASSERT_NE(StartSmtpConnection(), 0u);
    ConnectionSlot *slot = SlotInUse();
    ASSERT_NE(slot, nullptr);
    ServerOnline[MAIL_SERVER_SLOT] = 0;
    KillConnection(slot);
    ASSERT_TRUE(WaitUntil([] { return ConnectionThreadsRunning() == 0; }, 30));
    EXPECT_EQ(SlotInUse(), nullptr);
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes().front();
    EXPECT_EQ(SetServerOffline(MAIL_SERVER_SLOT), 1u) << "the error latch was left alone";
    ClearServerErrorLatch();
}

TEST_F(Smtp, AFileWithoutAFinalLineEndAndAMailWithoutRecipients) {
    auto param = Mail("Subject: x\r\n\r\nno line end", {"a@x"});
    FakeServer server({{FakeStep::Send, "220 ready\r\n"}, {FakeStep::Expect, "HELO"}, {FakeStep::Send, "250 hi\r\n"},
                       {FakeStep::Expect, "MAIL"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Expect, "RCPT"}, {FakeStep::Send, "250 ok\r\n"},
                       {FakeStep::Expect, "DATA"}, {FakeStep::Send, "354 go\r\n"},
                       {FakeStep::ReadData, ""}, {FakeStep::Send, "250 queued\r\n"}, {FakeStep::Silence, ""}});
    SmtpSession s;
    ASSERT_TRUE(Open(s, server));
    ASSERT_TRUE(SmtpHello(&s));
    ASSERT_TRUE(SmtpStartMail(&s, param.data()));
    EXPECT_TRUE(SmtpRunTask(&s));
    EXPECT_EQ(server.Lines().back(), ".");
    EXPECT_EQ(server.Lines()[server.Lines().size() - 2], "no line end");
    auto none = Mail("Subject: x\r\n\r\nbody\r\n", {});
    EXPECT_FALSE(SmtpStartMail(&s, none.data()));
    SmtpSessionClose(&s);
}

// A queued mail whose message file is damaged (random bytes, or cut short inside its header) is
// checked as a queued post is: nothing of it reaches the server, the user is told which mail it
// is, and its file stays in the queue.
TEST_F(Smtp, ADamagedQueuedMailIsNeitherSentNorTakenOutOfTheQueue) {
    std::string noise;
    for (int i = 0; i < 600; i++) noise += (char)((i * 7919 + 13) & 0xFF);
    const std::string whole = "To: a@x\r\nFrom: me@quillet.test\r\nSubject: s\r\n\r\nbody\r\n";
    for (const std::string &bytes : {noise, whole.substr(0, whole.size() / 2)}) {
        auto param = Mail(bytes, {"a@x"});
        std::strcpy((char *)param.data() + 255, "a damaged mail");
        ExpectRefused(param, "a damaged mail", "0000002a.PQ");
    }
}

// A queued mail of one part cut short in its text, by half or by its last line only: the line
// count its queue entry keeps (the lines the file had when it was queued) gives it away.
TEST_F(Smtp, AQueuedMailWhoseTextIsCutShortIsNotSent) {
    std::string mail = "To: a@x\r\nFrom: me@quillet.test\r\nSubject: s\r\n\r\n";
    for (int i = 1; i <= 40; i++) mail += "Line " + std::to_string(i) + "\r\n";
    for (const std::string &cut : {mail.substr(0, mail.size() / 2), mail.substr(0, mail.rfind("Line 40"))}) {
        std::ofstream("POSTQ/0000002b.PQ", std::ios::binary) << mail;
        PostQueueEntry e{};
        e.kind = POST_KIND_MAIL;
        std::strcpy(e.file, "0000002b.PQ");
        std::strcpy(e.subject, "a mail cut short");
        std::strcpy(e.sender, "me@quillet.test");
        std::strcpy(e.recipients[0], "a@x");
        e.count = 1;
        e.lines = CountQueuedMessageLines("POSTQ/0000002b.PQ");
        ASSERT_EQ(e.lines, 41);
        std::ofstream("POSTQ/0000002b.PQ", std::ios::binary | std::ios::trunc) << cut;
        const LONG slot = AddLoadedPost(&e, nullptr);
        ASSERT_GE(slot, 0);
        std::vector<BYTE> param(MAIL_TASK_SIZE);
        BuildMailTaskParams(&e, slot, param.data());
        ExpectRefused(param, "cut short", "0000002b.PQ");
    }
}

// A mail server that drops the connection (at once, after its greeting, in the middle of a mail)
// or never greets: the mail server goes offline and the user is asked whether to reconnect, and
// the mail waits in its queue. Neither a silent end, which would leave the mail queued with no
// connection to serve it, nor success.
TEST_F(Smtp, AMailServerThatDropsOrNeverAnswersIsTakenOfflineWithTheQuestion) {
    struct Case {
        const char *name;
        std::vector<FakeStep> script;
        bool silent; // the server says nothing: the wait for it runs out
    } cases[] = {
        {"closes at once", {{FakeStep::Close, ""}}, false},
        {"never greets", {{FakeStep::Silence, ""}}, true},
        {"closes before HELO's reply", {{FakeStep::Send, "220 ready\r\n"}, {FakeStep::Expect, "HELO"}, {FakeStep::Close, ""}},
         false},
        {"closes in the middle of the mail",
         {{FakeStep::Send, "220 ready\r\n"}, {FakeStep::Expect, "HELO"}, {FakeStep::Send, "250 hi\r\n"},
          {FakeStep::Expect, "MAIL"}, {FakeStep::Close, ""}},
         false},
    };
    const auto savedClock = NetClock;
    NetClock = [] { return std::time(nullptr) + ClockOffset.load(); };
    auto param = Mail("To: a@x\r\nSubject: s\r\n\r\nbody\r\n", {"a@x"});
    // Set once: a case's connection thread answers its box after the case has seen the box.
    BoxAnswer() = MBID_NO;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClockOffset = 0;
        FakeServer server(c.script);
        std::strcpy(Globals.mailHost, "127.0.0.1");
        Globals.mailPort = (USHORT)server.Port();
        Servers[MAIL_SERVER_SLOT].flags |= SERVER_DEFINED;
        Servers[MAIL_SERVER_SLOT].maxConnections[KIND_MAIL] = 1;
        ServerOnline[MAIL_SERVER_SLOT] = 1;
        ServerConnectionServed(MAIL_SERVER_SLOT);
        RecordedBoxes().clear();
        ProcessMgrAddCommand(CMD_MAIL, MAIL_SERVER_SLOT, param.data(), MAIL_TASK_SIZE, 0);
        if (c.silent) {
            ASSERT_TRUE(WaitUntil([&] {
                ConnectionSlot *slot = SlotInUse();
                return server.Connections() == 1 && slot && SlotState(slot) == CSTATE_GREETING;
            }, 30));
            ClockOffset = 600; // far past the time the server has to greet
        }
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0 && !RecordedBoxes().empty(); }, 30));
        EXPECT_EQ(QueryServerOnline(MAIL_SERVER_SLOT), 0u);
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        EXPECT_NE(RecordedBoxes()[0].find("Server connection lost.  Would you like to attempt to re-establish"),
                  std::string::npos)
            << RecordedBoxes()[0];
        TaskRecord *queued = UnderTaskManager([] { return QueryProcessManagerState()->head[MAIL_SERVER_SLOT][KIND_MAIL]; });
        ASSERT_NE(queued, nullptr);
        EXPECT_EQ(queued->command, CMD_MAIL);
        EXPECT_FALSE(queued->flags & (TASK_TAKEN | TASK_STOPPED));
        EXPECT_TRUE(std::filesystem::exists("POSTQ/0000002a.PQ"));
        UnderTaskManager([&] { // the next case queues its own
            FreeTaskResources(queued);
            RemoveTask(QueryProcessManagerState(), queued);
            return 0;
        });
    }
    NetClock = savedClock;
}

} // namespace

// A news post composed in a real post window, with two attached files split into parts, queued
// by Send and posted through the task manager to the private INN: every part arrives with the
// bytes the message files held.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>
#include <map>
#include <sstream>
#include <string>

#include "artwnd/artwnd.h"
#include "artwnd/arttree.h"
#include "controls/statpanel.h"
#include "ctrlpan/subs.h"
#include "dblock/headers.h"
#include "hdl/hdl.h"
#include "controls/textops.h"
#include "mime/attachenc.h"
#include "mime/charset.h"
#include "net/netenv.h"
#include "net/pythondecode.h"
#include "nntp/connection.h"
#include "nntp/netline.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "postwnd/postwin.h"
#include "smtp/smtpconn.h"
#include "support/controlpanel.h"
#include "support/groupwindow.h"
#include "support/storefixture.h"
#include "support/wait.h"
#include "treeview/treeview.h"
#include "unit/mime/codectest.h"
#include "resid.h"
#include "support/slots.h"

#include <pm/codepage.h>
#include <pm/kernel.h>
#include <pm/prf.h>

namespace {

std::string ReadAll(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PostWindowSend : public StoreTest {
  protected:
    void SetUp() override {
        REQUIRE_NET_SERVERS(env_);
        StoreTest::SetUp();
        Servers[0].flags = SERVER_DEFINED;
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT"));
        Servers[0].maxConnections[KIND_POST] = 1;
        ServerOnline[0] = 0;
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinScriptReset();
        InitControls(hab_);
        InitPostWindow(hab_);
        group_ = "quillet.p" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
        ASSERT_TRUE(NewTestGroup(env_, group_));
    }
    void TearDown() override {
        if (dir_.empty()) return;
        KillAllConnections();
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        StoreTest::TearDown();
    }
    void Pump() {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
    }
    // The article as the server gives it: its text after the status line, dots unstuffed.
    std::string FetchArticle(const std::string &messageId) {
        NetChannel ch;
        EXPECT_TRUE(NetChannelInit(&ch, 0));
        EXPECT_TRUE(NetConnect(&ch, "127.0.0.1", Servers[0].port, 10));
        char line[NET_LINE_MAX + 1];
        EXPECT_TRUE(ReadServerLine(&ch, line));
        std::string out;
        EXPECT_TRUE(SendServerCommand(&ch, FALSE, "ARTICLE %s\r\n", messageId.c_str()));
        EXPECT_TRUE(ReadServerLine(&ch, line));
        if (std::string(line).substr(0, 3) == "220") {
            while (ReadServerLine(&ch, line)) {
                std::string l = line;
                while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
                if (l == ".") break;
                if (l.size() > 1 && l[0] == '.') l.erase(0, 1);
                out += l + "\r\n";
            }
        }
        NetChannelClose(&ch);
        return out;
    }
    static std::string HeaderValue(const std::string &message, const std::string &name) {
        size_t p = message.find("\r\n" + name + ": ");
        if (p == std::string::npos) return "";
        p += name.size() + 4;
        return message.substr(p, message.find("\r\n", p) - p);
    }
    static std::string BodyOf(const std::string &message) {
        size_t p = message.find("\r\n\r\n");
        return p == std::string::npos ? "" : message.substr(p + 4);
    }
    std::vector<std::string> SendTwoSplitAttachments(LONG encoding);
    std::map<std::string, std::string> env_;
    std::string group_;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

// Composes a post with two attached files split into parts of 40 lines in the encoding, sends it
// while offline, and posts the queued parts: the message files, each of which arrives as written.
std::vector<std::string> PostWindowSend::SendTwoSplitAttachments(LONG encoding) {
    std::filesystem::create_directories("files");
    std::string a, b;
    for (int i = 0; i < 6000; i++) a += (char)((i * 7919) % 256);
    for (int i = 0; i < 300; i++) b += "line " + std::to_string(i) + " of the notes\n";
    std::ofstream("files/a.bin", std::ios::binary) << a;
    std::ofstream("files/notes.txt", std::ios::binary) << b;

    PostWindowParams p;
    std::memset(&p, 0, sizeof p);
    p.quoteArticle = -1;
    std::strcpy(p.from, "Tester <t@quillet.test>");
    std::snprintf(p.subject, sizeof p.subject, "Two files %s", group_.c_str());
    p.newsgroups = (CHAR(*)[POST_LIST_ITEM])calloc(1, POST_LIST_ITEM);
    std::snprintf(p.newsgroups[0], POST_LIST_ITEM, "%s", group_.c_str());
    p.newsgroupCount = 1;
    char title[] = "Post";
    HWND client = CreatePostWindow(&p, title, "");
    PostWindowData *w = QueryPostWindowData(client);
    EXPECT_NE(w, nullptr);
    if (!w) return {};
    IPT at = 0;
    ImportEditorText(w->body, "See the two files.\n", 19, &at);
    WinSendMsg(w->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    EXPECT_EQ(AddAttachment(client, (std::filesystem::current_path() / "files/a.bin").c_str()), 1);
    EXPECT_EQ(AddAttachment(client, (std::filesystem::current_path() / "files/notes.txt").c_str()), 1);
    w->attachments.encoding = encoding;
    w->attachments.split = 1;
    w->attachments.maxLines = 40;

    // Queued while the server is offline, so that the message files can be read before they go.
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
    EXPECT_TRUE(WaitUntil([&] {
        Pump();
        return !WinIsWindow(hab_, client);
    }, kServerSeconds));
    EXPECT_TRUE(RecordedBoxes().empty());
    std::vector<std::string> files;
    for (LONG slot = 0; slot < POST_QUEUE_SLOTS; slot++) {
        const PostQueueEntry *e = QueryPostQueueEntry(slot);
        if (e && e->inUse) files.push_back(ReadAll(std::filesystem::path("POSTQ") / e->file));
    }

    ServerOnline[0] = 1;
    EXPECT_TRUE(StartServerConnection(0, nullptr, 0, KIND_POST));
    EXPECT_TRUE(WaitUntil([&] { return CountServerTasks(0, KIND_POST) == 0; }, kServerSeconds));
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes().front();
    for (const std::string &file : files) {
        std::string id = HeaderValue("\r\n" + file, "Message-ID");
        EXPECT_FALSE(id.empty());
        std::string served = FetchArticle(id);
        EXPECT_FALSE(served.empty()) << id;
        // The news client ends the article with an empty line before the "." (the file ends its
        // last line): that line is the only difference.
        EXPECT_EQ(BodyOf(served), BodyOf(file) + "\r\n") << id;
        EXPECT_EQ(HeaderValue("\r\n" + served, "Subject"), HeaderValue("\r\n" + file, "Subject"));
    }
    return files;
}

TEST_F(PostWindowSend, TwoAttachmentsSplitIntoPartsArriveAtTheServerAsWritten) {
    std::vector<std::string> files = SendTwoSplitAttachments(ATTACH_UUENCODE);
    // 40-line parts of 45 bytes a line: 6000 bytes in 4 parts, the 6390 bytes of notes in 4.
    ASSERT_EQ(files.size(), 8u);
    EXPECT_NE(files[0].find("begin 666 a.bin\r\n"), std::string::npos);
    EXPECT_EQ(HeaderValue("\r\n" + files[0], "Subject"), "Two files " + group_ + " - a.bin [1/4]");
}

// In base64 every part is a message of several parts, and only the last of an attachment holds
// the closing boundary: the parts before it are whole by their line counts and go out too.
TEST_F(PostWindowSend, TwoAttachmentsSplitIntoBase64PartsAllArriveAtTheServer) {
    std::vector<std::string> files = SendTwoSplitAttachments(ATTACH_BASE64);
    ASSERT_GE(files.size(), 8u);
    EXPECT_NE(files[0].find("Content-Transfer-Encoding: base64\r\n"), std::string::npos);
    EXPECT_EQ(files[0].find("--\r\n", files[0].size() - 8), std::string::npos) << "no closing boundary in part 1";
}

// A queued post edited again and sent anew reaches the server once, with its new text: the first
// version leaves the queue and never arrives.
TEST_F(PostWindowSend, AReEditedPostReachesTheServerOnceWithItsNewText) {
    PostWindowParams p;
    std::memset(&p, 0, sizeof p);
    p.quoteArticle = -1;
    std::strcpy(p.from, "Tester <t@quillet.test>");
    std::snprintf(p.subject, sizeof p.subject, "Edited %s", group_.c_str());
    p.newsgroups = (CHAR(*)[POST_LIST_ITEM])calloc(1, POST_LIST_ITEM);
    std::snprintf(p.newsgroups[0], POST_LIST_ITEM, "%s", group_.c_str());
    p.newsgroupCount = 1;
    char title[] = "Post";
    HWND client = CreatePostWindow(&p, title, "");
    PostWindowData *w = QueryPostWindowData(client);
    ASSERT_NE(w, nullptr);
    IPT at = 0;
    ImportEditorText(w->body, "First version.\n", 15, &at);
    WinSendMsg(w->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
    ASSERT_TRUE(WaitUntil([&] {
        Pump();
        return !WinIsWindow(hab_, client);
    }, kServerSeconds));
    auto queued = [] {
        std::vector<std::pair<LONG, std::string>> out;
        for (LONG slot = 0; slot < POST_QUEUE_SLOTS; slot++) {
            const PostQueueEntry *e = QueryPostQueueEntry(slot);
            if (e && e->inUse) out.push_back({slot, ReadAll(std::filesystem::path("POSTQ") / e->file)});
        }
        return out;
    };
    auto first = queued();
    ASSERT_EQ(first.size(), 1u);

    ASSERT_EQ(EditQueuedPost((ULONG)first[0].first), 1u);
    HWND again = 0;
    for (HWND h : OpenPostWindows)
        if (h) again = h;
    ASSERT_NE(again, 0u);
    PostWindowData *w2 = QueryPostWindowData(again);
    ASSERT_NE(w2, nullptr);
    CHAR group[256];
    WinQueryWindowText(w2->newsgroupEntry, sizeof group, group);
    EXPECT_EQ(std::string(group), group_);
    WinSetWindowText(w2->body, "");
    at = 0;
    ImportEditorText(w2->body, "Second version.\n", 16, &at);
    WinSendMsg(w2->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    WinSendMsg(again, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
    ASSERT_TRUE(WaitUntil([&] {
        Pump();
        return !WinIsWindow(hab_, again);
    }, kServerSeconds));
    auto second = queued();
    ASSERT_EQ(second.size(), 1u) << "the first version has left the queue";
    EXPECT_NE(second[0].second.find("\r\n\r\nSecond version.\r\n"), std::string::npos) << second[0].second;

    ServerOnline[0] = 1;
    ASSERT_TRUE(StartServerConnection(0, nullptr, 0, KIND_POST));
    ASSERT_TRUE(WaitUntil([&] { return CountServerTasks(0, KIND_POST) == 0 && queued().empty(); }, kServerSeconds));
    std::string newId = HeaderValue("\r\n" + second[0].second, "Message-ID");
    std::string oldId = HeaderValue("\r\n" + first[0].second, "Message-ID");
    ASSERT_FALSE(newId.empty());
    ASSERT_NE(newId, oldId);
    std::string served = FetchArticle(newId);
    EXPECT_EQ(BodyOf(served), "Second version.\r\n\r\n");
    EXPECT_EQ(HeaderValue("\r\n" + served, "Subject"), "Edited " + group_);
    EXPECT_TRUE(FetchArticle(oldId).empty()) << "the first version never went out";
    EXPECT_TRUE(RecordedBoxes().empty());
}

} // namespace

namespace {

class PostWindowMail : public PostWindowSend {
  protected:
    void SetUp() override {
        PostWindowSend::SetUp();
        if (dir_.empty()) return;
        std::strcpy(Globals.mailHost, "127.0.0.1");
        Globals.mailPort = (USHORT)std::stoi(env_.at("QUILLET_TEST_SMTP_PORT"));
        Servers[MAIL_SERVER_SLOT].flags = SERVER_DEFINED;
        Servers[MAIL_SERVER_SLOT].maxConnections[KIND_MAIL] = 1;
        ServerOnline[MAIL_SERVER_SLOT] = 0;
    }
};

// The window's recipients, the one in the entry field not yet added, and the sender's own
// Reply-To (mail to self, the blind copy) each get the mail.
TEST_F(PostWindowMail, AMailReachesEveryRecipientAndTheSendersCopy) {
    Globals.mailToSelf = 1;
    std::strcpy(Globals.emailAddress, "t@quillet.test");
    PostWindowParams p;
    std::memset(&p, 0, sizeof p);
    p.quoteArticle = -1;
    std::strcpy(p.from, "Tester <t@quillet.test>");
    std::strcpy(p.replyTo, "self@quillet.test");
    std::snprintf(p.subject, sizeof p.subject, "Mail %s", group_.c_str());
    p.recipients = (CHAR(*)[POST_LIST_ITEM])calloc(2, POST_LIST_ITEM);
    std::strcpy(p.recipients[0], "a@x.test");
    std::strcpy(p.recipients[1], "b@x.test");
    p.recipientCount = 2;
    char title[] = "Mail";
    HWND client = CreatePostWindow(&p, title, "");
    PostWindowData *w = QueryPostWindowData(client);
    ASSERT_NE(w, nullptr);
    // The first recipient waits in the entry field, as the window shows it; Send adds it last.
    IPT at = 0;
    ImportEditorText(w->body, "Hello all.\n", 11, &at);
    WinSendMsg(w->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
    ASSERT_TRUE(WaitUntil([&] {
        Pump();
        return !WinIsWindow(hab_, client);
    }, kServerSeconds));
    std::string file;
    for (LONG slot = 0; slot < POST_QUEUE_SLOTS; slot++) {
        const PostQueueEntry *e = QueryPostQueueEntry(slot);
        if (e && e->inUse) file = ReadAll(std::filesystem::path("POSTQ") / e->file);
    }
    ASSERT_FALSE(file.empty());

    ServerOnline[MAIL_SERVER_SLOT] = 1;
    ASSERT_TRUE(StartSmtpConnection());
    const std::filesystem::path maildir = env_.at("QUILLET_TEST_MAILDIR");
    std::string found, envelope;
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ec;
        for (const auto &f : std::filesystem::directory_iterator(maildir / "new", ec)) {
            std::string content = ReadAll(f.path());
            if (content.find("Subject: Mail " + group_ + "\r\n") != std::string::npos) {
                found = content;
                envelope = ReadAll(maildir / "envelopes" / f.path().filename());
                return !envelope.empty();
            }
        }
        return false;
    }, kServerSeconds));
    EXPECT_EQ(found, file);
    EXPECT_EQ(envelope, "t@quillet.test\nself@quillet.test\nb@x.test\na@x.test\n");
    // The connection files the sent mail after the server took it, reading the settings: they
    // are put back once it has handed the task back.
    EXPECT_TRUE(WaitUntil([] { return TaskManagerIdle(MAIL_SERVER_SLOT); }, kServerSeconds));
    Globals.mailToSelf = 0;
}

// A mail with a copy and a blind copy reaches all three at the server; the blind copy is in the
// envelope alone, never in the headers the recipients read.
TEST_F(PostWindowMail, CopiesAndBlindCopiesReachTheServerAndTheBlindOneIsNamedNowhere) {
    PostWindowParams p;
    std::memset(&p, 0, sizeof p);
    p.quoteArticle = -1;
    std::strcpy(Globals.emailAddress, "t@quillet.test");
    std::strcpy(p.from, "Tester <t@quillet.test>");
    std::snprintf(p.subject, sizeof p.subject, "Copies %s", group_.c_str());
    p.recipients = (CHAR(*)[POST_LIST_ITEM])calloc(3, POST_LIST_ITEM);
    std::strcpy(p.recipients[0], "To Person <to@x.test>");
    std::strcpy(p.recipients[1], "Cc: cc@x.test");
    std::strcpy(p.recipients[2], "Bcc: Hidden <bcc@x.test>");
    p.recipientCount = 3;
    char title[] = "Copies";
    HWND client = CreatePostWindow(&p, title, "");
    PostWindowData *w = QueryPostWindowData(client);
    ASSERT_NE(w, nullptr);
    IPT at = 0;
    ImportEditorText(w->body, "For three.\n", 11, &at);
    WinSendMsg(w->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
    ASSERT_TRUE(WaitUntil([&] {
        Pump();
        return !WinIsWindow(hab_, client);
    }, kServerSeconds));

    ServerOnline[MAIL_SERVER_SLOT] = 1;
    ASSERT_TRUE(StartSmtpConnection());
    const std::filesystem::path maildir = env_.at("QUILLET_TEST_MAILDIR");
    std::string found, envelope;
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ec;
        for (const auto &f : std::filesystem::directory_iterator(maildir / "new", ec)) {
            std::string content = ReadAll(f.path());
            if (content.find("Subject: Copies " + group_ + "\r\n") != std::string::npos) {
                found = content;
                envelope = ReadAll(maildir / "envelopes" / f.path().filename());
                return !envelope.empty();
            }
        }
        return false;
    }, kServerSeconds));
    /* The first recipient waits in the entry field and is added last by Send. */
    EXPECT_EQ(envelope, "t@quillet.test\ncc@x.test\nbcc@x.test\nto@x.test\n");
    std::string header = found.substr(0, found.find("\r\n\r\n"));
    EXPECT_NE(header.find("To: To Person <to@x.test>\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("Cc: cc@x.test\r\n"), std::string::npos) << header;
    EXPECT_EQ(found.find("bcc@x.test"), std::string::npos) << found;
    EXPECT_EQ(found.find("Hidden"), std::string::npos) << found;
}

} // namespace

namespace {

// A post the server refuses (a group it does not carry) stays in the queue, and the user is told
// once.
TEST_F(PostWindowSend, ARefusedPostStaysQueuedAndIsReportedOnce) {
    PostWindowParams p;
    std::memset(&p, 0, sizeof p);
    p.quoteArticle = -1;
    std::strcpy(p.from, "Tester <t@quillet.test>");
    std::strcpy(p.subject, "Refused");
    p.newsgroups = (CHAR(*)[POST_LIST_ITEM])calloc(1, POST_LIST_ITEM);
    std::snprintf(p.newsgroups[0], POST_LIST_ITEM, "%s.nosuchgroup", group_.c_str());
    p.newsgroupCount = 1;
    char title[] = "Post";
    HWND client = CreatePostWindow(&p, title, "");
    PostWindowData *w = QueryPostWindowData(client);
    ASSERT_NE(w, nullptr);
    IPT at = 0;
    ImportEditorText(w->body, "Text.\n", 6, &at);
    WinSendMsg(w->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
    static std::atomic<int> errors;
    errors = 0;
    SCRIPTACTION ok = {SCRIPT_PRESS, DID_OK, nullptr};
    WinScriptDialog(DLG_SERVERERROR, nullptr, 1, &ok, [](HWND, PVOID) { errors++; }, nullptr, 0);
    ServerOnline[0] = 1;
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
    ASSERT_TRUE(WaitUntil([&] {
        Pump();
        return !WinIsWindow(hab_, client) && errors > 0;
    }, kServerSeconds));
    ProcessManagerState *state = QueryProcessManagerState();
    // The task has ended on the refusal; the post waits in the queue for the user.
    ASSERT_TRUE(WaitUntil([&] {
        PcsLock lock; // the slots' tasks change under it
        for (auto &s : state->slots)
            if (SlotInUse(&s) && s.server == 0 && s.current) return false;
        return true;
    }, kServerSeconds));
    LONG queued = 0;
    for (LONG slot = 0; slot < POST_QUEUE_SLOTS; slot++) {
        const PostQueueEntry *e = QueryPostQueueEntry(slot);
        if (e && e->inUse) queued++;
    }
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

} // namespace

// Text in every language sent from the post window: what Python's email package reads back from
// the server's article and from the Maildir is what was typed, character for character, and the
// charset label holds the bytes.
namespace {

const char kGreeting[] = "Grüße aus Köln, naïve café – 5 €";

// The message files the post queue holds now.
std::vector<std::string> QueuedFiles() {
    std::vector<std::string> files;
    for (LONG slot = 0; slot < POST_QUEUE_SLOTS; slot++) {
        const PostQueueEntry *e = QueryPostQueueEntry(slot);
        if (e && e->inUse) files.push_back(ReadAll(std::filesystem::path("POSTQ") / e->file));
    }
    return files;
}

class PostWindowCharsets : public PostWindowMail {
  protected:
    // Composes and sends (queued while offline) a message typed in the post window, with a file
    // attached in base64 when attachment names one.
    void Compose(const std::string &subject, const std::string &body, bool mail, const char *to = nullptr,
                 const std::filesystem::path &attachment = {}) {
        PostWindowParams p;
        std::memset(&p, 0, sizeof p);
        p.quoteArticle = -1;
        std::strcpy(p.from, "Jürgen Müller <t@quillet.test>");
        if (mail) {
            p.recipients = (CHAR(*)[POST_LIST_ITEM])calloc(1, POST_LIST_ITEM);
            std::snprintf(p.recipients[0], POST_LIST_ITEM, "%s", to);
            p.recipientCount = 1;
        } else {
            p.newsgroups = (CHAR(*)[POST_LIST_ITEM])calloc(1, POST_LIST_ITEM);
            std::snprintf(p.newsgroups[0], POST_LIST_ITEM, "%s", group_.c_str());
            p.newsgroupCount = 1;
        }
        char title[] = "Post";
        HWND client = CreatePostWindow(&p, title, "");
        PostWindowData *w = QueryPostWindowData(client);
        ASSERT_NE(w, nullptr);
        WinSetWindowText(w->subjectEntry, subject.c_str());
        IPT at = 0;
        ImportEditorText(w->body, body.c_str(), (ULONG)body.size(), &at);
        WinSendMsg(w->body, MLM_SETCHANGED, MPFROMLONG(TRUE), 0);
        if (!attachment.empty()) {
            ASSERT_EQ(AddAttachment(client, attachment.c_str()), 1);
            w->attachments.encoding = ATTACH_BASE64;
        }
        WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
        ASSERT_TRUE(WaitUntil([&] {
            Pump();
            return !WinIsWindow(hab_, client);
        }, kServerSeconds));
    }
    // Posts what the queue holds and returns each article as the server gives it.
    std::vector<std::string> PostAndFetch() {
        std::vector<std::string> files = QueuedFiles(), served;
        ServerOnline[0] = 1;
        EXPECT_TRUE(StartServerConnection(0, nullptr, 0, KIND_POST));
        EXPECT_TRUE(WaitUntil([&] { return CountServerTasks(0, KIND_POST) == 0; }, kServerSeconds));
        // Offline again with no connection left: the connection may still be filing the post it
        // sent, and an idle one would take the next message composed before the test reads it.
        ServerOnline[0] = 0;
        KillAllConnections();
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
        for (const std::string &file : files) served.push_back(FetchArticle(HeaderValue("\r\n" + file, "Message-ID")));
        return served;
    }
};

TEST_F(PostWindowCharsets, ArticlesInEveryScriptReachTheServerLabelledAndDecodable) {
    struct Case {
        UCHAR postCharset, encoding;
        std::string subject, body, label;
    } cases[] = {
        {1, ENCODING_QP, kGreeting, std::string(kGreeting) + "\nΚαλημέρα κόσμε\nПривет, мир\n漢字 😀\n", "utf-8"},
        {1, ENCODING_8BIT, "Grüße aus Köln", "Grüße aus Köln, naïve café\n", "iso-8859-1"},
        {CHARSET_WINDOWS_1250 + 2, ENCODING_8BIT, kGreeting, std::string(kGreeting) + "\n", "windows-1252"},
        {CHARSET_KOI8_R, ENCODING_8BIT, "Привет, мир", "Привет, мир\n", "koi8-r"},
        {0, ENCODING_8BIT, "plain", "plain text\n", "us-ascii"},
    };
    for (const Case &c : cases) {
        Globals.postCharset = c.postCharset;
        Globals.postEncoding = c.encoding;
        Compose(c.subject, c.body, false);
        std::vector<std::string> served = PostAndFetch();
        ASSERT_EQ(served.size(), 1u) << c.subject;
        ASSERT_FALSE(served[0].empty());
        std::vector<std::string> d = PythonDecoded(served[0]);
        ASSERT_EQ(d.size(), 5u) << served[0];
        EXPECT_EQ(d[0], c.subject) << served[0];
        EXPECT_EQ(d[1], "Jürgen Müller <t@quillet.test>");
        EXPECT_EQ(d[3], c.body + "\n") << served[0]; // the server's empty last line
        EXPECT_EQ(d[4], c.label);
        // Nothing of the header block is 8-bit.
        std::string head = served[0].substr(0, served[0].find("\r\n\r\n"));
        EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char ch) { return (unsigned char)ch < 128; })) << head;
    }
}

TEST_F(PostWindowCharsets, ASubjectOf200CharactersInMixedScriptsDecodesBackExactly) {
    const char *pieces[] = {"Grüße ", "Καλημέρα ", "Привет ", "漢字かな ", "😀 ", "naïve "};
    std::string typed;
    size_t chars = 0;
    for (int i = 0; chars < 200; i++) {
        std::string piece = pieces[i % 6];
        for (size_t k = 0, len; k < piece.size() && chars < 200; k += len, chars++) {
            unsigned char b = (unsigned char)piece[k];
            len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            typed += piece.substr(k, len);
        }
    }
    Compose(typed, "body\n", false);
    std::vector<std::string> served = PostAndFetch();
    ASSERT_EQ(served.size(), 1u);
    std::vector<std::string> d = PythonDecoded(served[0]);
    ASSERT_EQ(d.size(), 5u) << served[0];
    EXPECT_EQ(d[0], typed) << served[0];
}

TEST_F(PostWindowCharsets, AMailInCyrillicArrivesInTheMaildirDecodable) {
    Globals.postCharset = 1;
    const std::string subject = "Привет из Кёльна " + group_;
    const std::string body = "Здравствуйте, Иван!\nКак дела?\n";
    Compose(subject, body, true, "Иван Петров <ivan@x.test>");
    ServerOnline[MAIL_SERVER_SLOT] = 1;
    ASSERT_TRUE(StartSmtpConnection());
    const std::filesystem::path maildir = env_.at("QUILLET_TEST_MAILDIR");
    std::vector<std::string> d;
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ec;
        for (const auto &f : std::filesystem::directory_iterator(maildir / "new", ec)) {
            std::string raw = ReadAll(f.path());
            if (raw.find("<ivan@x.test>") == std::string::npos) continue;
            std::vector<std::string> got = PythonDecoded(raw);
            if (got.size() == 5 && got[0] == subject) {
                d = got;
                return true;
            }
        }
        return false;
    }, kServerSeconds));
    EXPECT_EQ(d[2], "Иван Петров <ivan@x.test>");
    EXPECT_EQ(d[3], body);
    EXPECT_EQ(d[4], "utf-8"); // Latin-1 holds no Cyrillic
}

// A mail with files attached whose names are beyond ASCII (Latin-1 holds the first, only UTF-8 the
// second) arrives in the Maildir with every header byte 7-bit: Python's email package reads each
// name and file back exactly, and so does the program's own reader, which saves each file under
// its name.
TEST_F(PostWindowCharsets, AttachedFileNamesBeyondAsciiArriveWhole) {
    Globals.postCharset = 1;
    std::filesystem::create_directories("files");
    const std::string names[] = {"Grüße aus Köln.txt", "Отчёт – 5 € \"итог\" 漢字 😀.pdf"};
    std::map<std::string, std::string> sent;
    for (const std::string &name : names) {
        std::string data;
        for (int i = 0; i < 500; i++) data += (char)((i * 7919 + (int)name.size()) % 256);
        std::ofstream(std::filesystem::path("files") / name, std::ios::binary) << data;
        const std::string subject = "Files " + group_ + " " + std::to_string(sent.size());
        Compose(subject, "See the file.\n", true, "Ann <ann@x.test>", std::filesystem::current_path() / "files" / name);
        sent[subject] = name;
    }
    ServerOnline[MAIL_SERVER_SLOT] = 1;
    ASSERT_TRUE(StartSmtpConnection());
    const std::filesystem::path maildir = env_.at("QUILLET_TEST_MAILDIR");
    std::map<std::string, std::string> arrived; // the whole message by its subject as typed
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ec;
        for (const auto &f : std::filesystem::directory_iterator(maildir / "new", ec)) {
            const std::string raw = ReadAll(f.path());
            for (const auto &[subject, name] : sent)
                if (raw.find("Subject: " + subject + " ") != std::string::npos) arrived[subject] = raw;
        }
        return arrived.size() == sent.size();
    }, kServerSeconds));
    for (const auto &[subject, raw] : arrived) {
        const std::string &name = sent[subject];
        const std::string data = ReadAll(std::filesystem::path("files") / name);
        const size_t part = raw.find("Content-Type: application/octet-stream");
        ASSERT_NE(part, std::string::npos) << raw;
        const std::string head = raw.substr(part, raw.find("\r\n\r\n", part) - part);
        EXPECT_NE(head.find("filename*="), std::string::npos) << head;
        EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char ch) { return (unsigned char)ch < 128; })) << head;
        const PythonAttached python = PythonAttachments(raw);
        EXPECT_EQ(python.subject, subject + " - " + name + " [1/1]") << raw; // the file's name in the subject
        ASSERT_EQ(python.files.size(), 1u) << raw;
        EXPECT_EQ(python.files[0].first, name) << raw;
        EXPECT_EQ(python.files[0].second, data);

        std::filesystem::remove_all("DECODED");
        const std::string shown = codectest::DecodeStoredMessage(raw, "");
        EXPECT_EQ(ReadAll(std::filesystem::path("DECODED") / name), data) << shown;
    }
}

// A data directory written by the single-byte program (tests/fixtures/net/olddir): settings
// without a record of their code page, a book and a group's description and headers in code page
// 850, and two queued posts, one of them the code page's bytes under the label us-ascii. Opened as
// the program opens it, it runs in code page 850: the Subscriptions tree and the group window
// show every name and subject as written, and both posts reach the server labelled with the
// charset that holds them.
class OldDataDirectory : public PostWindowSend {
  protected:
    void TearDown() override {
        DosSetProcessCp(1208);
        PostWindowSend::TearDown();
    }
    static std::string Fixture(const std::string &name) {
        return ReadAll(std::filesystem::path(QUILLET_SOURCE_DIR) / "tests/fixtures/net/olddir" / name);
    }
    static std::string Filled(std::string text, const std::string &from, const std::string &to) {
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
        return text;
    }
    // Text of the process code page (850 here) as UTF-8, as the desktop shows it.
    static std::string Shown(const char *text) {
        ULONG cp = 0, got = 0;
        DosQueryCp(sizeof cp, &cp, &got);
        std::string out(std::strlen(text) * 4 + 1, '\0');
        EXPECT_TRUE(WinCpTranslateString(0, cp, text, 1208, (ULONG)out.size(), out.data()));
        return out.c_str();
    }
    // The queue entry POST.DAT keeps for a queued news post, as the single-byte program wrote it.
    std::string PostEntry(const std::string &file, const std::string &subject) {
        std::string e(POST_ENTRY_SIZE, '\0');
        auto put32 = [&](size_t at, int32_t v) { std::memcpy(&e[at], &v, 4); };
        auto text = [&](size_t at, const std::string &t) { std::memcpy(&e[at], t.data(), t.size()); };
        put32(0, 1);     // in use
        put32(4, 0);     // news
        put32(8, 0);     // server 0
        text(12, subject);
        text(267, file);
        text(522, "jm@quillet.test");
        text(777, group_);
        text(2632, Key(1, group_.c_str()));
        put32(2888, 1);
        put32(2928, 2);
        return e;
    }
    // Writes the old directory into the working directory (the store closed meanwhile).
    void WriteOldDirectory(const std::string &id) {
        const std::string key = Key(1, group_.c_str());
        GroupHeaderData *d = Lock(key);
        ASSERT_NE(d, nullptr);
        std::istringstream headers(Fixture("headers.txt"));
        for (std::string line; std::getline(headers, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<std::string> f;
            for (size_t start = 0, tab;; start = tab + 1) {
                tab = line.find('\t', start);
                f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
                if (tab == std::string::npos) break;
            }
            if (f[0] == "alias") {
                std::snprintf(d->info.alias, sizeof d->info.alias, "%s", f[1].c_str());
                continue;
            }
            ArticleHeaderValues v{};
            v.number = (ULONG)std::stoul(f[0]);
            v.idxOffset = (ULONG)-1;
            v.xrfOffset = -1;
            v.subject = f[1].c_str();
            v.composer = f[2].c_str();
            v.msgIdLocal = f[0].c_str();
            v.messageId = "";
            v.parentLocal = "";
            v.lines = 3;
            ASSERT_NE(AddGroupHeader(d, &v), nullptr);
        }
        ASSERT_EQ(SaveGroupHeaders(d), 1u);
        UnlockHeaderData(d, __LINE__, __FILE__);
        DeInitDBLock();
        std::ofstream("SUBS.DAT", std::ios::binary) << Filled(Fixture("SUBS.DAT"), "@GROUP@", group_);
        std::string queue(4, '\0');
        const int32_t count = 2;
        std::memcpy(queue.data(), &count, 4);
        for (const char *file : {"00000001.PQ", "00000002.PQ"}) {
            std::ofstream(std::filesystem::path("POSTQ") / file, std::ios::binary)
                << Filled(Filled(Fixture(file), "@GROUP@", group_), "@ID@", id);
            queue += PostEntry(file, file);
        }
        std::ofstream("POST.DAT", std::ios::binary) << queue;
        // The settings as the program kept them before it recorded their code page.
        HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
        ASSERT_NE(hini, NULLHANDLE);
        EXPECT_TRUE(PrfWriteProfileData(hini, INI_APP, INI_KEY_GLOBALS, &Globals, sizeof Globals));
        EXPECT_TRUE(PrfWriteProfileData(hini, INI_APP, INI_KEY_SERVERS, Servers, sizeof Servers));
        PrfCloseProfile(hini);
    }
};

TEST_F(OldDataDirectory, OpensWithEveryNameAndSubjectAndSendsItsQueuedPostsLabelled) {
    const std::string id = "old" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr));
    WriteOldDirectory(id);
    // Started as the program starts.
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    ULONG cp = 0, got = 0;
    DosQueryCp(sizeof cp, &cp, &got);
    ASSERT_EQ(cp, 850u);
    InitDBLock();
    ASSERT_EQ(LoadHeadersIndex(), 0u);
    ServerOnline[0] = 0;
    {
        RealControlPanel panel;
        ASSERT_NE(panel.client(), NULLHANDLE);
        ASSERT_TRUE(panel.BuildSubscriptions());
        std::vector<std::string> rows;
        TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(hdlQuerySubsTree(), 0);
        ASSERT_NE(info, nullptr);
        for (TreeItem *r = info->head; r; r = r->next)
            if (r->state == 1 && r->data) rows.push_back(Shown(SubsRowText(r)));
        auto shows = [&](const std::string &text) {  // a row that begins with the text
            return std::any_of(rows.begin(), rows.end(), [&](const std::string &r) { return r.rfind(text, 0) == 0; });
        };
        EXPECT_TRUE(shows("Bücher für Jürgen")) << rows.size();
        EXPECT_TRUE(shows("Straßenbahn-Fahrpläne")) << rows.size();  // the group's description

        RealGroupWindow window(Key(1, group_.c_str()));
        ASSERT_NE(window.client(), NULLHANDLE);
        for (const auto &[number, subject, composer] :
             {std::tuple<ULONG, const char *, const char *>{1, "Grüße aus Köln", "Jürgen Müller <jm@example.com>"},
              {2, "Re: Grüße aus Köln", "Françoise Dupré <fd@example.com>"}}) {
            TreeItem *row = FindRowByWalk(ArticleWndRecord(window.client())->hwndTree, number);
            ASSERT_NE(row, nullptr) << number;
            const auto *data = reinterpret_cast<const ArticleRowData *>(row->data);
            EXPECT_NE(Shown(data->subject).find(subject), std::string::npos) << Shown(data->subject);
            EXPECT_EQ(Shown(data->composer), composer);
        }
        window.Close();

        // The two queued posts go out.
        ASSERT_EQ(CountServerTasks(0, KIND_POST), 2u);
        ServerOnline[0] = 1;
        ASSERT_TRUE(StartServerConnection(0, nullptr, 0, KIND_POST));
        EXPECT_TRUE(panel.PumpUntil([&] { return CountServerTasks(0, KIND_POST) == 0; }, kServerSeconds));
    }
    struct Sent {
        const char *n, *subject, *body, *label;
    } sent[] = {{"1", "Größe der Straßenbahn", "Grüße aus Köln!\nDie Straßenbahn fährt um 5 Uhr.\n\n", "utf-8"},
                {"2", "Très bien", "Ça va très bien, merci.\n\n", "iso-8859-1"}};
    for (const Sent &s : sent) {
        const std::string article = FetchArticle("<" + id + "-" + s.n + "@quillet.test>");
        ASSERT_FALSE(article.empty()) << s.n;
        std::vector<std::string> d = PythonDecoded(article);
        ASSERT_EQ(d.size(), 5u) << article;
        EXPECT_EQ(d[0], s.subject) << article;
        EXPECT_EQ(d[1], "Jürgen Müller <jm@quillet.test>") << article;
        EXPECT_EQ(d[3], s.body) << article;
        EXPECT_EQ(d[4], s.label) << article;
        const std::string head = article.substr(0, article.find("\r\n\r\n"));
        EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char ch) { return (unsigned char)ch < 128; })) << head;
    }
}

} // namespace

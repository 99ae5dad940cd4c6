// The group window's answering and cancelling against the private INN and SMTP server: an
// article posted to INN is stored in the group as the server gave it, answered from the group
// window through a real post window and the task manager, and read back from the servers; one's
// own article is cancelled on the server, another's is refused.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "artwnd/arttree.h"
#include "mime/charset.h"
#include "net/netenv.h"
#include "net/pythondecode.h"
#include "nntp/connection.h"
#include "nntp/netline.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "postwnd/postwin.h"
#include "smtp/smtpconn.h"
#include "support/ctlinput.h"
#include "support/pictures.h"
#include "unit/artwndwin/groupwindow.h"
#include "support/slots.h"

#include <pm/kernel.h>
#include <pm/mle.h>

namespace {

std::string ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string HeaderValue(const std::string &message, const std::string &name)
{
    const std::string text = "\r\n" + message;
    size_t p = text.find("\r\n" + name + ": ");
    if (p == std::string::npos)
        return "";
    p += name.size() + 4;
    return text.substr(p, text.find("\r\n", p) - p);
}

class GroupWindowNet : public gw::GroupWindowTest {
  protected:
    void SetUp() override
    {
        REQUIRE_NET_SERVERS(env_);
        GroupWindowTest::SetUp();
        InitPostWindow(hab_);
        Servers[0].flags = SERVER_DEFINED;
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT"));
        Servers[0].maxConnections[KIND_POST] = 1;
        ServerOnline[0] = 0;
        std::strcpy(Globals.mailHost, "127.0.0.1");
        Globals.mailPort = (USHORT)std::stoi(env_.at("QUILLET_TEST_SMTP_PORT"));
        Servers[MAIL_SERVER_SLOT].flags = SERVER_DEFINED;
        Servers[MAIL_SERVER_SLOT].maxConnections[KIND_MAIL] = 1;
        ServerOnline[MAIL_SERVER_SLOT] = 0;
        std::strcpy(Globals.emailAddress, "t@quillet.test");
        std::strcpy(Globals.realName, "Tester");
        Globals.noSpamAddress[0] = 0;
        Globals.replyTo[0] = 0;
        Globals.mailToSelf = 0;
        Globals.editorEnabled = 0;
        Globals.appendSignature = 1;
        Globals.useSignatureFile = 0;
        std::strcpy(Globals.signature, "-- \nTester's signature");
        group_ = "quillet.w" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
        ASSERT_TRUE(NewTestGroup(env_, group_));
        key_ = Key(1, group_.c_str());
    }
    void TearDown() override
    {
        if (dir_.empty())
            return;
        for (HWND &client : OpenPostWindows)
            if (client && WinIsWindow(hab_, client))
                WinDestroyWindow(WinQueryWindow(client, QW_PARENT));
        KillAllConnections();
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
        GroupWindowTest::TearDown();
    }
    NetChannel Connect()
    {
        NetChannel ch;
        EXPECT_TRUE(NetChannelInit(&ch, 0));
        EXPECT_TRUE(NetConnect(&ch, "127.0.0.1", Servers[0].port, 10));
        char line[NET_LINE_MAX + 1];
        EXPECT_TRUE(ReadServerLine(&ch, line));
        return ch;
    }
    // Posts an article over a plain connection (with the header lines extra, each ended by CR LF,
    // after its own); its Message-ID.
    std::string PostToServer(const std::string &from, const std::string &subject, const std::string &body,
                             const std::string &extra = "")
    {
        static int posted = 0;
        const std::string id = "<w" + std::to_string(++posted) + "." + std::to_string(getpid()) + "." +
                               std::to_string(std::time(nullptr)) + "@quillet.test>";
        NetChannel ch = Connect();
        char line[NET_LINE_MAX + 1];
        EXPECT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
        EXPECT_TRUE(ReadServerLine(&ch, line));
        const std::string article = "From: " + from + "\r\nNewsgroups: " + group_ + "\r\nSubject: " + subject +
                                    "\r\nMessage-ID: " + id + "\r\n" + extra + "\r\n" + body + "\r\n.\r\n";
        EXPECT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
        EXPECT_TRUE(ReadServerLine(&ch, line));
        EXPECT_EQ(std::string(line).substr(0, 3), "240") << line;
        NetChannelClose(&ch);
        return id;
    }
    // Offers an article to the server as a peer would (IHAVE on the feed port, which takes what
    // POST refuses, such as raw 8-bit header lines); the header lines, each ended by CR LF, go
    // after Path and before Newsgroups, Date and Message-ID. True when the server took it.
    bool FeedToServer(const std::string &headers, const std::string &body)
    {
        static int fed = 0;
        NetChannel ch;
        if (!NetChannelInit(&ch, 0))
            return false;
        if (!NetConnect(&ch, "127.0.0.1", (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_FEED_PORT")), 10)) {
            NetChannelClose(&ch);
            return false;
        }
        char line[NET_LINE_MAX + 1] = "";
        const std::string id = "<l" + std::to_string(++fed) + "." + std::to_string(getpid()) + "." +
                               std::to_string(std::time(nullptr)) + "@quillet.test>";
        bool taken = ReadServerLine(&ch, line) && SendServerCommand(&ch, FALSE, "IHAVE %s\r\n", id.c_str()) &&
                     ReadServerLine(&ch, line) && std::string(line).substr(0, 3) == "335";
        if (taken) {
            const std::string article = "Path: feed.quillet.test!not-for-mail\r\n" + headers + "Newsgroups: " +
                                        group_ + "\r\nDate: Fri, 18 Dec 2026 09:00:00 +0000\r\nMessage-ID: " + id +
                                        "\r\n\r\n" + body + "\r\n.\r\n";
            taken = NetSendBytes(&ch, article.data(), article.size()) && ReadServerLine(&ch, line) &&
                    std::string(line).substr(0, 3) == "235";
        }
        EXPECT_TRUE(taken) << line;
        NetChannelClose(&ch);
        return taken;
    }
    // The article as the server gives it (CRLF lines, dots unstuffed); empty when it has none.
    std::string FetchArticle(const std::string &messageId)
    {
        NetChannel ch = Connect();
        char line[NET_LINE_MAX + 1];
        std::string out;
        EXPECT_TRUE(SendServerCommand(&ch, FALSE, "ARTICLE %s\r\n", messageId.c_str()));
        EXPECT_TRUE(ReadServerLine(&ch, line));
        if (std::string(line).substr(0, 3) == "220") {
            while (ReadServerLine(&ch, line)) {
                std::string l = line;
                while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
                    l.pop_back();
                if (l == ".")
                    break;
                if (l.size() > 1 && l[0] == '.')
                    l.erase(0, 1);
                out += l + "\r\n";
            }
        }
        NetChannelClose(&ch);
        return out;
    }
    // Stores the served article as article number of the group, as a retrieval would.
    void StoreServed(ULONG number, const std::string &served)
    {
        GroupHeaderData *d = Lock(key_);
        ASSERT_NE(d, nullptr);
        d->info.userUseDefaults = 1;
        d->info.postingUseDefaults = 1;
        d->info.purgeUseDefaults = 0;
        d->info.purgeBodyGone = 0;
        d->info.purgeHeaderGone = 0;
        d->info.headerRetrieval = 3;
        d->info.expandOnOpen = 1;
        d->info.useViewer = 1;
        d->info.viewClick = 0;
        d->info.retrieveClick = 0;
        const std::string from = HeaderValue(served, "From"), subject = HeaderValue(served, "Subject"),
                          id = HeaderValue(served, "Message-ID");
        ArticleHeaderValues v{};
        v.number = number;
        v.idxOffset = (ULONG)-1;
        v.xrfOffset = -1;
        v.subject = subject.c_str();
        v.composer = from.c_str();
        v.msgIdLocal = id.c_str();
        v.messageId = id.c_str();
        v.parentLocal = "";
        v.lines = 1;
        v.date.year = 126;
        v.date.mon = 11;
        v.date.mday = 17;
        ArticleHeader *h = AddGroupHeader(d, &v);
        ASSERT_NE(h, nullptr);
        StoreBody(d, h, served);
        UpdateGroupCounts(d);
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    // Gets the group's new headers through the window's command; true once the tree shows rows
    // articles and the window's jobs are done.
    bool GetNewHeaders(HWND client, ULONG rows)
    {
        ServerOnline[0] = 1;
        WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13002), nullptr); // get new headers
        if (QueryProcessManagerState()->openConnections == 0 && !StartServerConnection(0, nullptr, 0, KIND_ARTICLE))
            return false;
        return PumpUntil([&] { return RowCount(client) == rows && WaitIdle(); }, kServerSeconds);
    }
    PostWindowData *NewPost()
    {
        for (HWND client : OpenPostWindows)
            if (client)
                return QueryPostWindowData(client);
        return nullptr;
    }
    // Sends the post window's message; the queued message files, oldest first.
    std::vector<std::string> Send(PostWindowData *w)
    {
        HWND client = w->client;
        WinSendMsg(w->body, MLM_SETCHANGED, MPFROMLONG(TRUE), nullptr);
        WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_POST_SEND), MPFROM2SHORT(CMDSRC_MENU, 0));
        EXPECT_TRUE(PumpUntil([&] { return !WinIsWindow(hab_, client); }, kServerSeconds));
        std::vector<std::string> files;
        for (LONG slot = 0; slot < POST_QUEUE_SLOTS; slot++) {
            const PostQueueEntry *e = QueryPostQueueEntry(slot);
            if (e && e->inUse)
                files.push_back(ReadAll(std::filesystem::path("POSTQ") / e->file));
        }
        return files;
    }
    // Sends the post window's news message through the server; the article as the server gives it.
    std::string SendAndFetch(PostWindowData *w)
    {
        std::vector<std::string> files = Send(w);
        EXPECT_EQ(files.size(), 1u);
        if (files.size() != 1)
            return "";
        RunNewsTasks();
        const std::string reply = FetchArticle(HeaderValue(files[0], "Message-ID"));
        EXPECT_FALSE(reply.empty()) << files[0];
        return reply;
    }
    void RunNewsTasks()
    {
        ServerOnline[0] = 1;
        ASSERT_TRUE(StartServerConnection(0, nullptr, 0, KIND_POST));
        ASSERT_TRUE(PumpUntil([&] { return CountServerTasks(0, KIND_POST) == 0; }, kServerSeconds));
    }
    // The message the SMTP server stored whose Subject is subject; empty when none came.
    std::string Delivered(const std::string &subject)
    {
        const std::filesystem::path maildir = env_.at("QUILLET_TEST_MAILDIR");
        std::string found;
        PumpUntil([&] {
            std::error_code ec;
            for (const auto &f : std::filesystem::directory_iterator(maildir / "new", ec)) {
                std::string content = ReadAll(f.path());
                if (content.find("Subject: " + subject + "\r\n") != std::string::npos &&
                    !ReadAll(maildir / "envelopes" / f.path().filename()).empty()) {
                    found = content + "\nENVELOPE\n" + ReadAll(maildir / "envelopes" / f.path().filename());
                    return true;
                }
            }
            return false;
        }, kServerSeconds);
        return found;
    }
    std::map<std::string, std::string> env_;
    std::string group_;
};

TEST_F(GroupWindowNet, AFollowupIsPostedWithTheRightReferencesAndQuote)
{
    const std::string original = PostToServer("Ann <ann@quillet.test>", "Question about kernels", "Which one?");
    const std::string served = FetchArticle(original);
    ASSERT_FALSE(served.empty());
    StoreServed(1, served);
    HWND client = Open(key_, 1);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18079), nullptr);
    PostWindowData *w = NewPost();
    ASSERT_NE(w, nullptr);
    const std::string reply = SendAndFetch(w);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(HeaderValue(reply, "References"), original);
    EXPECT_EQ(HeaderValue(reply, "Subject"), "Re: Question about kernels");
    EXPECT_EQ(HeaderValue(reply, "Newsgroups"), group_);
    EXPECT_EQ(HeaderValue(reply, "From"), "t@quillet.test (Tester)");
    EXPECT_NE(reply.find("\r\n> Which one?\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Tester's signature"), std::string::npos) << reply;
}

// The whole way of text in other scripts: an article in UTF-8 (Cyrillic, an emoji and Latin-1
// accents in its Subject, its From name and its text) fetched from INN through the window's
// commands, shown, answered with a quoting follow-up to which the user types more text in
// another script, sent, and read back from INN by Python's email package: what was shown, quoted
// and typed comes back character for character, labelled utf-8 (the settings' ISO-8859-1 holds
// no Cyrillic), with every header line 7-bit and its texts in encoded words.
TEST_F(GroupWindowNet, AUtf8ArticleIsFetchedShownAndAnsweredWithTypedTextThatComesBackWhole)
{
    DosSetProcessCp(1208);
    Globals.codePage = 0;
    Globals.postCharset = CHARSET_ISO_8859_1;
    Globals.postEncoding = ENCODING_QP;
    const std::string subject = "Привет 😀 Grüße aus Köln", name = "Иван Müller 😀",
                      text = "Здравствуйте! Grüße aus Köln, café 😀\nВторая строка – naïve.";
    const std::string original = PostToServer(
        "=?UTF-8?B?0JjQstCw0L0gTcO8bGxlciDwn5iA?= <ivan@quillet.test>",
        "=?UTF-8?B?0J/RgNC40LLQtdGCIPCfmIAgR3LDvMOfZSBhdXMgS8O2bG4=?=",
        "Здравствуйте! Grüße aus Köln, café 😀\r\nВторая строка – naïve.",
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n");
    MakeGroup(key_, {});
    HWND client = Open(key_, 0);
    ASSERT_NE(client, NULLHANDLE);
    ASSERT_TRUE(GetNewHeaders(client, 1));
    const ULONG number = (ULONG)Tree(client)->head->user1;
    const auto *row = reinterpret_cast<const ArticleRowData *>(Row(client, number)->data);
    EXPECT_EQ(std::string(row->subject), subject);
    EXPECT_EQ(std::string(row->composer), name);
    Select(client, number);
    RetrieveSelected(client); // what Enter does
    ASSERT_TRUE(PumpUntil([&] { return CountServerTasks(0, KIND_ARTICLE) == 0 && WaitIdle(); }, kServerSeconds));
    Show(client, number);
    ASSERT_TRUE(ViewerShows(client, "Вторая строка – naïve.", kServerSeconds)) << ViewerText(client);
    EXPECT_NE(ViewerText(client).find("Здравствуйте! Grüße aus Köln, café 😀"), std::string::npos);

    // Offline again: the follow-up is read from the queue before a post connection sends it (online,
    // the program may send it at once and take it out of the queue first).
    SetServerOnline(0, 0);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18079), nullptr); // follow-up, quoting
    PostWindowData *w = NewPost();
    ASSERT_NE(w, nullptr);
    const std::string typed = "Ответ: ça marche 👍 – спасибо!";
    const LONG end = (LONG)(LONGFROMMR(WinSendMsg(w->body, MLM_QUERYTEXTLENGTH, nullptr, nullptr)));
    WinSendMsg(w->body, MLM_SETSEL, MPFROMLONG(end), MPFROMLONG(end));
    ctlinput::Type(w->body, "\n" + typed + "\n");
    const std::string reply = SendAndFetch(w);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(HeaderValue(reply, "References"), original);
    const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char c) { return (unsigned char)c < 128; })) << head;
    const std::string encodedSubject = HeaderValue(reply, "Subject");
    EXPECT_NE(encodedSubject.find("=?utf-8?"), std::string::npos) << head;
    for (size_t at = 0; (at = head.find("=?", at)) != std::string::npos;) { // every encoded word
        const size_t close = head.find("?=", head.find('?', head.find('?', at + 2) + 1) + 1);
        ASSERT_NE(close, std::string::npos) << head;
        EXPECT_LE(close + 2 - at, 75u) << head.substr(at, close + 2 - at);
        at = close + 2;
    }
    const std::vector<std::string> d = PythonDecoded(reply);
    ASSERT_EQ(d.size(), 5u) << reply;
    EXPECT_EQ(d[0], "Re: " + subject) << reply;
    EXPECT_EQ(d[4], "utf-8");
    EXPECT_NE(d[3].find("> Здравствуйте! Grüße aus Köln, café 😀\n> Вторая строка – naïve.\n"), std::string::npos)
        << d[3];
    EXPECT_NE(d[3].find(name), std::string::npos) << d[3]; // the attribution names the author
    EXPECT_NE(d[3].find("\n" + typed + "\n"), std::string::npos) << d[3];
}

// Subjects and names in undeclared ISO-8859-1 (raw 8-bit header bytes, as older newsreaders write
// them; INN takes them from a peer, not by POST) fetched from INN with no viewing default: the tree
// shows them in their characters, and "Grüße" and "Größe" are two threads, the reply by subject
// alone joining its own.
TEST_F(GroupWindowNet, UndeclaredLatin1SubjectsAreShownInTheirCharactersAndThreadApart)
{
    DosSetProcessCp(1208);
    Globals.codePage = 0;
    Globals.viewCharset = CHARSET_US_ASCII;
    const struct {
        const char *from, *subject, *shownFrom, *shown;
    } posted[] = {
        {"J\xfcrgen <j@quillet.test>", "Gr\xfc\xdf" "e", "Jürgen", "Grüße"},
        {"J\xfcrgen <j@quillet.test>", "Gr\xf6\xdf" "e", "Jürgen", "Größe"},
        {"M\xfcller <m@quillet.test>", "Re: Gr\xfc\xdf" "e", "Müller", "Re: Grüße"},
    };
    for (const auto &p : posted)
        ASSERT_TRUE(FeedToServer(std::string("From: ") + p.from + "\r\nSubject: " + p.subject + "\r\n", "text"));
    MakeGroup(key_, {});
    HWND client = Open(key_, 0);
    ASSERT_NE(client, NULLHANDLE);
    ASSERT_TRUE(GetNewHeaders(client, 3));
    std::map<std::string, TreeItem *> rowOf;
    for (TreeItem *r = Tree(client)->head; r; r = NextRowInTreeOrder(r))
        if (r->state == 1)
            rowOf[reinterpret_cast<const ArticleRowData *>(r->data)->subject] = r;
    for (const auto &p : posted) {
        ASSERT_EQ(rowOf.count(p.shown), 1u) << p.shown;
        EXPECT_EQ(std::string(reinterpret_cast<const ArticleRowData *>(rowOf[p.shown]->data)->composer),
                  p.shownFrom);
    }
    EXPECT_EQ(rowOf["Grüße"]->level, 1);
    EXPECT_EQ(rowOf["Größe"]->level, 1);
    EXPECT_EQ(rowOf["Re: Grüße"]->level, 2);
    EXPECT_EQ(NextRowInTreeOrder(rowOf["Grüße"]), rowOf["Re: Grüße"]) << "the reply sits under its own subject";
}

// Bodies that declare no charset (or declare us-ascii and hold 8-bit bytes), fetched from INN with
// no viewing default: text that is valid UTF-8 is shown as UTF-8, and ISO-8859-1 text, which is
// not, in its characters rather than as U+FFFD.
TEST_F(GroupWindowNet, UndeclaredBodiesAreShownInTheirCharactersWhetherLatin1OrUtf8)
{
    DosSetProcessCp(1208);
    Globals.codePage = 0;
    Globals.viewCharset = CHARSET_US_ASCII;
    const struct {
        const char *subject, *headers, *body, *shown;
    } posted[] = {
        {"Latin-1", "", "Gr\xfc\xdf" "e aus K\xf6ln\r\nna\xefve caf\xe9", "Grüße aus Köln\nnaïve café"},
        {"UTF-8", "", "Grüße aus Köln – 漢字 😀", "Grüße aus Köln – 漢字 😀"},
        {"Labelled us-ascii",
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 8bit\r\n",
         "Gr\xfc\xdf" "e aus K\xf6ln", "Grüße aus Köln"},
    };
    for (const auto &p : posted)
        ASSERT_TRUE(FeedToServer(std::string("From: Ann <ann@quillet.test>\r\nSubject: ") + p.subject + "\r\n" +
                                     p.headers,
                                 p.body));
    MakeGroup(key_, {});
    HWND client = Open(key_, 0);
    ASSERT_NE(client, NULLHANDLE);
    ASSERT_TRUE(GetNewHeaders(client, 3));
    std::map<std::string, ULONG> numberOf;
    for (TreeItem *r = Tree(client)->head; r; r = NextRowInTreeOrder(r))
        if (r->state == 1)
            numberOf[reinterpret_cast<const ArticleRowData *>(r->data)->subject] = (ULONG)r->user1;
    for (const auto &p : posted) {
        ASSERT_EQ(numberOf.count(p.subject), 1u) << p.subject;
        Select(client, numberOf[p.subject]);
        RetrieveSelected(client);
        ASSERT_TRUE(PumpUntil([&] { return CountServerTasks(0, KIND_ARTICLE) == 0 && WaitIdle(); }, kServerSeconds));
        Show(client, numberOf[p.subject]);
        EXPECT_TRUE(ViewerShows(client, p.shown, kServerSeconds)) << p.subject << ": " << ViewerText(client);
    }
}

// Text in a charset as bytes (iconv); empty when the charset cannot hold it.
std::string InCharset(const std::string &utf8, const char *charset)
{
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == (iconv_t)-1)
        return "";
    std::string in = utf8, out(utf8.size() * 4 + 4, '\0');
    char *src = in.data(), *dst = out.data();
    size_t left = in.size(), room = out.size();
    const size_t done = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    return done == (size_t)-1 ? "" : out.substr(0, out.size() - room);
}

// A header text as one Q encoded word in a charset.
std::string EncodedWord(const std::string &utf8, const char *charset)
{
    std::string word = std::string("=?") + charset + "?Q?";
    char hex[4];
    for (unsigned char b : InCharset(utf8, charset)) {
        if (b == ' ') {
            word += '_';
        } else if (b >= 128 || b == '=' || b == '?' || b == '_' || b < 32) {
            std::snprintf(hex, sizeof hex, "=%02X", b);
            word += hex;
        } else {
            word += (char)b;
        }
    }
    return word + "?=";
}

// Articles in UTF-8 (Latin accents, Greek, Cyrillic, CJK, an emoji), ISO-8859-1 in 8bit and in
// quoted-printable, windows-1252 with its quotes, dash and euro sign, and KOI8-R, posted to INN by
// a plain client with subjects and names in encoded words of their charset: fetched through the
// group window's commands, each is shown as its characters in the tree and the viewer (a picture
// of the window for each), quoted in a follow-up with more text typed in another script, sent,
// and read back from INN by Python's email package: what was shown and typed comes back character
// for character.
TEST_F(GroupWindowNet, ArticlesInEveryCharsetAreShownQuotedAndComeBackWholeFromTheServer)
{
    DosSetProcessCp(1208);
    setenv("TZ", "UTC0", 1);
    tzset();
    Globals.codePage = 0;
    Globals.viewCharset = CHARSET_US_ASCII;
    Globals.postCharset = CHARSET_ISO_8859_1;
    Globals.postEncoding = ENCODING_QP;
    Globals.appendSignature = 0;
    std::snprintf(Globals.replyIntro, sizeof Globals.replyIntro, "%s", "%c wrote:");
    std::snprintf(Globals.quotePrefix, sizeof Globals.quotePrefix, "%s", "> ");
    const struct Case {
        const char *name, *charset, *encoding;
        std::string subject, author, body; // as the user reads them; body lines end in LF
        std::string qpBody;                // the body as quoted-printable, when the case is that
    } cases[] = {
        {"utf8", "UTF-8", "8bit", "Καλημέρα, Привет, 漢字 😀", "Jürgen Müller",
         "Grüße aus Köln, naïve café – 5 €\nΚαλημέρα κόσμε\nПривет, мир\n漢字のテスト 😀\n", ""},
        {"latin1_8bit", "ISO-8859-1", "8bit", "Grüße aus Köln", "Jürgen Müller",
         "Grüße aus Köln, naïve café\nÀ bientôt, señor Ærøskøbing\n", ""},
        {"latin1_qp", "ISO-8859-1", "quoted-printable", "Straße und Größe", "Renée Côté",
         "Straße und Größe, à bientôt\n", "Stra=DFe und Gr=F6=DFe, =E0 bient=F4t\r\n"},
        {"windows1252", "windows-1252", "8bit", "Café – 5 €", "François",
         "„Anführung“ – café 5 € ‰\n", ""},
        {"koi8r", "KOI8-R", "8bit", "Привет, мир", "Иван Петров", "Съешь же ещё этих мягких французских булок\n", ""},
    };
    const size_t count = sizeof cases / sizeof cases[0];
    std::vector<std::string> ids;
    for (size_t i = 0; i < count; ++i) {
        const Case &c = cases[i];
        std::string body = c.qpBody;
        if (body.empty()) {
            body = InCharset(c.body, c.charset);
            ASSERT_FALSE(body.empty()) << c.name;
            for (size_t at = 0; (at = body.find('\n', at)) != std::string::npos; at += 2)
                body.replace(at, 1, "\r\n");
        }
        body.resize(body.size() - 2); // PostToServer ends the last line
        ids.push_back(PostToServer(
            EncodedWord(c.author, c.charset) + " <a" + std::to_string(i) + "@quillet.test>", EncodedWord(c.subject, c.charset),
            body,
            "Date: Thu, 17 Dec 2026 09:0" + std::to_string(i + 1) + ":00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" +
                c.charset + "\r\nContent-Transfer-Encoding: " + c.encoding + "\r\n"));
    }
    ASSERT_FALSE(HasFailure()) << "the server took every article";
    MakeGroup(key_, {});
    {
        GroupHeaderData *d = Lock(key_); // a title of the same pels in every run
        ASSERT_NE(d, nullptr);
        std::snprintf(d->info.alias, sizeof d->info.alias, "%s", "Charsets");
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    HWND client = Open(key_, 0);
    ASSERT_NE(client, NULLHANDLE);
    WinSetWindowPos(Rec(client)->hwndFrame, HWND_TOP, 20, 20, 760, 520, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    ASSERT_TRUE(GetNewHeaders(client, count));
    // Every body fetched, as Enter on each row does.
    std::map<std::string, ULONG> numberOf;
    for (TreeItem *r = Tree(client)->head; r; r = NextRowInTreeOrder(r))
        if (r->state == 1)
            numberOf[reinterpret_cast<const ArticleRowData *>(r->data)->subject] = (ULONG)r->user1;
    for (const Case &c : cases) {
        ASSERT_EQ(numberOf.count(c.subject), 1u) << c.name << ": the tree shows the subject";
        const ULONG number = numberOf[c.subject];
        EXPECT_EQ(std::string(reinterpret_cast<const ArticleRowData *>(Row(client, number)->data)->composer), c.author)
            << c.name;
        Select(client, number);
        RetrieveSelected(client);
        ASSERT_TRUE(PumpUntil([&] { return CountServerTasks(0, KIND_ARTICLE) == 0 && WaitIdle(); }, kServerSeconds));
    }
    KillAllConnections();
    ASSERT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
    const std::string typed = "Ответ: ça marche 👍 – 谢谢!";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ULONG number = numberOf[c.subject];
        SetServerOnline(0, 0); // the follow-up waits in the queue until the test sends it
        Select(client, number);
        Show(client, number);
        // The whole body: two of the articles begin with the same line, so a wait for the first line
        // alone could still see the article shown before.
        ASSERT_TRUE(ViewerShows(client, c.body.substr(0, c.body.size() - 1), kServerSeconds)) << ViewerText(client);
        PumpUntil([] { return RunningArticleThreads() == 0; });
        Pump();
        CHAR title[300] = "";
        WinQueryWindowText(Rec(client)->hwndFrame, sizeof title, title);
        EXPECT_STREQ(title, "Charsets") << "the alias, and nothing for a server without a name";
        EXPECT_TRUE(MatchesReferenceWindow(Rec(client)->hwndFrame, std::string("inn_charset_") + c.name));

        WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18079), nullptr); // follow-up, quoting
        PostWindowData *w = NewPost();
        ASSERT_NE(w, nullptr);
        const LONG end = (LONG)(LONGFROMMR(WinSendMsg(w->body, MLM_QUERYTEXTLENGTH, nullptr, nullptr)));
        WinSendMsg(w->body, MLM_SETSEL, MPFROMLONG(end), MPFROMLONG(end));
        ctlinput::Type(w->body, "\n" + typed + "\n");
        const std::string reply = SendAndFetch(w);
        // No connection left to take the next follow-up out of the queue before the test reads it.
        KillAllConnections();
        ASSERT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
        ASSERT_FALSE(reply.empty());
        const std::vector<std::string> d = PythonDecoded(reply);
        ASSERT_EQ(d.size(), 5u) << reply;
        EXPECT_EQ(d[0], "Re: " + c.subject) << reply;
        std::string quoted = c.author + " <a" + std::to_string(&c - cases) + "@quillet.test> wrote:\n\n";
        for (size_t at = 0, nl; (nl = c.body.find('\n', at)) != std::string::npos; at = nl + 1)
            quoted += "> " + c.body.substr(at, nl - at) + "\n";
        EXPECT_NE(d[3].find(quoted), std::string::npos) << d[3];
        EXPECT_NE(d[3].find("\n" + typed + "\n"), std::string::npos) << d[3];
        EXPECT_EQ(d[4], "utf-8") << "ISO-8859-1 holds none of the Cyrillic typed";
    }
}

TEST_F(GroupWindowNet, AMailReplyAndAForwardArriveAtTheMailServer)
{
    const std::string original = PostToServer("Bob <bob@quillet.test>", "Mail me " + group_, "Reply by mail.");
    const std::string served = FetchArticle(original);
    ASSERT_FALSE(served.empty());
    StoreServed(1, served);
    HWND client = Open(key_, 1);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18083), nullptr);
    PostWindowData *w = NewPost();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Send(w).size(), 1u);

    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18078), nullptr);
    w = NewPost();
    ASSERT_NE(w, nullptr);
    WinSetWindowText(w->emailEntry, "carol@quillet.test");
    ASSERT_EQ(Send(w).size(), 2u);

    ServerOnline[MAIL_SERVER_SLOT] = 1;
    ASSERT_TRUE(StartSmtpConnection());
    const std::string reply = Delivered("Re: Mail me " + group_);
    ASSERT_FALSE(reply.empty());
    EXPECT_NE(reply.find("\r\n> Reply by mail.\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("ENVELOPE\nt@quillet.test\nbob@quillet.test\n"), std::string::npos) << reply;
    const std::string forward = Delivered("Fwd: Mail me " + group_);
    ASSERT_FALSE(forward.empty());
    EXPECT_NE(forward.find("Reply by mail."), std::string::npos) << forward;
    EXPECT_NE(forward.find("carol@quillet.test"), std::string::npos) << forward;
}

TEST_F(GroupWindowNet, OwnArticlesAreCancelledOnTheServerAndOthersRefused)
{
    const std::string mine = PostToServer("t@quillet.test (Tester)", "Mine to cancel", "Oops.");
    const std::string theirs = PostToServer("Dora <dora@quillet.test>", "Not mine", "Keep me.");
    StoreServed(1, FetchArticle(mine));
    StoreServed(2, FetchArticle(theirs));
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18511), nullptr);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "You cannot cancel posts that are not yours");
    EXPECT_EQ(CountServerTasks(0, KIND_POST), 0u);

    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18511), nullptr);
    EXPECT_EQ(CountServerTasks(0, KIND_POST), 1u);
    RunNewsTasks();
    EXPECT_TRUE(PumpUntil([&] { return FetchArticle(mine).empty(); }, kServerSeconds)) << "INN still has the article";
    EXPECT_FALSE(FetchArticle(theirs).empty());
}

} // namespace

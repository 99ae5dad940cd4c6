// "Save to file" writes an article as the server sent it, whatever the reader made of it on the
// way in. Articles posted to the private INN over a plain connection (a plain article, a MIME
// message with a base64 attachment, a uuencoded part, a quoted-printable body with a folded MIME
// header line) are retrieved by the group window through the task manager and saved: each file
// holds the article as a plain client reads it from INN, line for line with bare line feeds.
// The MIME message's pane names the file its attachment was decoded to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dblock/received.h"
#include "net/binarytext.h"
#include "net/netenv.h"
#include "nntp/connection.h"
#include "nntp/netline.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "unit/artwndwin/groupwindow.h"
#include "support/slots.h"

namespace {

class SaveAsReceived : public gw::GroupWindowTest {
  protected:
    void SetUp() override
    {
        REQUIRE_NET_SERVERS(env_);
        GroupWindowTest::SetUp();
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_PORT"));
        Servers[0].flags |= SERVER_DEFINED;
        for (LONG k = 0; k < TASK_KINDS; ++k)
            Servers[0].maxConnections[k] = 1;
        group_ = "quillet.s" + std::to_string(getpid()) + "." + std::to_string(std::time(nullptr) % 100000);
        key_ = Key(1, group_.c_str());
        ASSERT_TRUE(NewTestGroup(env_, group_));
    }
    void TearDown() override
    {
        if (dir_.empty())
            return;
        KillAllConnections();
        EXPECT_TRUE(PumpUntil([&] { return OpenConnections() == 0 && ConnectionThreadsRunning() == 0; }, kServerSeconds));
        GroupWindowTest::TearDown();
    }
    bool Connect(NetChannel &ch)
    {
        char line[NET_LINE_MAX + 1];
        return NetChannelInit(&ch, 0) && NetConnect(&ch, "127.0.0.1", Servers[0].port, 10) &&
               ReadServerLine(&ch, line) && line[0] == '2';
    }
    // Posts the article (headers and body with CR LF line ends, dots already doubled).
    void Post(const std::string &article)
    {
        NetChannel ch;
        ASSERT_TRUE(Connect(ch));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
        ASSERT_TRUE(ReadServerLine(&ch, line));
        ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
        const std::string text = article + ".\r\n";
        ASSERT_TRUE(NetSendBytes(&ch, text.data(), text.size()));
        ASSERT_TRUE(ReadServerLine(&ch, line));
        ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        NetChannelClose(&ch);
    }
    // The article as a plain client reads it from the server: the bytes of its ARTICLE reply up
    // to the dot line, each line (however long) with its dots undone and a line feed.
    std::string AsServed(ULONG number)
    {
        std::string text;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(Servers[0].port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{(time_t)kServerSeconds, 0};
        if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
            connect(fd, (const sockaddr *)&at, sizeof at) != 0) {
            if (fd >= 0)
                close(fd);
            return text;
        }
        std::string in, line;
        auto readLine = [&] {
            size_t end;
            while ((end = in.find("\r\n")) == std::string::npos) {
                char block[65536];
                const ssize_t n = recv(fd, block, sizeof block, 0);
                if (n <= 0)
                    return false;
                in.append(block, (size_t)n);
            }
            line = in.substr(0, end);
            in.erase(0, end + 2);
            return true;
        };
        auto command = [&](const std::string &c) {
            return send(fd, c.data(), c.size(), MSG_NOSIGNAL) == (ssize_t)c.size() && readLine();
        };
        if (readLine() && command("GROUP " + group_ + "\r\n") && command("ARTICLE " + std::to_string(number) + "\r\n") &&
            line.compare(0, 3, "220") == 0)
            while (readLine() && line != ".")
                text += (line[0] == '.' ? line.substr(1) : line) + "\n";
        close(fd);
        return text;
    }
    // The headers of the group into the store, until count are there (the server files posts
    // in the background).
    bool FetchHeaders(ULONG count)
    {
        return WaitUntil(
            [&] {
                NntpSession s;
                if (!NntpSessionInit(&s, 0) || !NetConnect(&s.net, "127.0.0.1", Servers[0].port, 10))
                    return false;
                char greeting[NET_LINE_MAX + 1];
                bool ran = ReadServerLine(&s.net, greeting) && NntpStartTask(&s, CMD_ALL_HEADERS, key_.c_str()) &&
                           NntpRunTask(&s);
                NntpSessionClose(&s);
                GroupHeaderData *d = nullptr;
                if (!ran || LockHeaderDataWait(&d, key_.c_str(), __LINE__, __FILE__) != 1)
                    return false;
                const ULONG n = d->info.headerCount;
                UnlockHeaderData(d, __LINE__, __FILE__);
                return n == count;
            },
            kServerSeconds);
    }
    ULONG NumberOf(const std::string &subject)
    {
        GroupHeaderData *d = LockPumping(key_);
        ULONG number = 0;
        for (ULONG i = 0; d && i < d->info.headerCount; ++i)
            if (subject == HeaderSubject(d->headers[i]))
                number = d->headers[i]->number;
        if (d)
            UnlockHeaderData(d, __LINE__, __FILE__);
        return number;
    }
    bool HasBody(ULONG number)
    {
        GroupHeaderData *d = nullptr;
        if (LockHeaderData(&d, 1, key_.c_str(), nullptr, __LINE__, __FILE__) != 1)
            return false;
        const ArticleHeader *h = FindHeaderByNumber(d, number);
        const bool body = h && (h->flags & HF_BODY);
        UnlockHeaderData(d, __LINE__, __FILE__);
        return body;
    }
    static std::string ReadText(const std::string &path)
    {
        const std::vector<unsigned char> b = ReadBytes(path);
        return std::string(b.begin(), b.end());
    }
    std::map<std::string, std::string> env_;
    std::string group_;
};

TEST_F(SaveAsReceived, EveryKindOfArticleIsSavedAsTheServerSentIt)
{
    const std::string head = "From: Tester <t@quillet.test>\r\nNewsgroups: " + group_ + "\r\n";
    const std::vector<unsigned char> picture = Pattern(5000, 3);
    struct Case {
        const char *subject;
        std::string rest; // the headers after Subject, the empty line and the body
    } cases[] = {
        {"plain words", "\r\nA plain article.\r\n..a line that begins with a dot\r\n\r\nand trailing blanks   \r\n"},
        {"holiday picture",
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\nThis is MIME.\r\n--b1\r\n"
         "Content-Type: text/plain\r\n\r\nThe picture.\r\n--b1\r\nContent-Type: application/octet-stream; "
         "name=\"holiday.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"holiday.bin\"\r\n\r\n" +
             Base64Lines(picture) + "--b1--\r\n"},
        {"tiles uuencoded", "\r\nThe tiles follow.\r\nbegin 644 tiles.bin\r\n#86)C\r\n`\r\nend\r\nThat was all.\r\n"},
        {"cafe menu",
         "MIME-Version: 1.0\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\nCaf=E9 au lait, cr=E8me br=FBl=E9e and a soft=\r\n"
         " break.\r\n=3D=3D end =3D=3D\r\n"},
    };
    for (const Case &c : cases)
        Post(head + "Subject: " + c.subject + "\r\n" + c.rest);
    ASSERT_TRUE(FetchHeaders(4));
    MakeGroup(key_, {}); // the window's settings of the tests
    HWND client = Open(key_, 4);
    ASSERT_NE(client, NULLHANDLE);

    // All four retrieved at once, as the window's Retrieve command does.
    ServerOnline[0] = 1;
    std::vector<ULONG> numbers;
    for (const Case &c : cases)
        numbers.push_back(NumberOf(c.subject));
    Select(client, numbers[0]);
    for (ULONG n : numbers)
        AddTreeSelection(Rec(client)->hwndTree, Row(client, n), 2);
    RetrieveSelected(client);
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (ULONG n : numbers)
                if (!HasBody(n))
                    return false;
            return true;
        },
        kServerSeconds));

    // Only the articles the reader changed keep a received copy beside their stored text.
    char folder[STORE_PATH_MAX];
    ASSERT_TRUE(ReceivedFolderPath(key_.c_str(), folder, sizeof folder));
    std::set<std::string> copies;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        copies.insert(e.path().filename().string());
    EXPECT_EQ(copies, (std::set<std::string>{std::to_string(numbers[1]), std::to_string(numbers[2]),
                                             std::to_string(numbers[3])}));

    for (size_t i = 0; i < numbers.size(); ++i) {
        const std::string served = AsServed(numbers[i]);
        ASSERT_NE(served.find(std::string("Subject: ") + cases[i].subject + "\n"), std::string::npos) << served;
        const std::string file = dir_ + "/saved-" + std::to_string(i) + ".txt";
        EXPECT_EQ(SaveArticleToFile(client, Row(client, numbers[i]), 0, file.c_str()), 1u);
        EXPECT_EQ(ReadText(file), served) << cases[i].subject;
    }
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes().front();

    // The MIME message's pane names where its attachment went, and the file holds its bytes.
    Show(client, numbers[1]);
    EXPECT_TRUE(ViewerHolds(client, "Decoded path: file://" + dir_ + "/DECODED/holiday.bin\n")) << ViewerText(client);
    EXPECT_EQ(ReadBytes(dir_ + "/DECODED/holiday.bin"), picture);
}

// An article with lines longer than the connection reads as one line (10,000 characters, and one
// that begins with a dot) is kept as received whole: Save to file writes it as the server sent it.
TEST_F(SaveAsReceived, AnArticleWithLinesLongerThanTheConnectionReadsIsSavedWhole)
{
    std::string longLine, dotted = "..";
    for (int i = 0; i < 10000; ++i)
        longLine += i % 61 == 60 ? ' ' : char('a' + i % 26);
    for (int i = 0; i < 6000; ++i)
        dotted += char('A' + i % 26);
    Post("From: Tester <t@quillet.test>\r\nNewsgroups: " + group_ + "\r\nSubject: one long line\r\n\r\nBefore.\r\n" +
         longLine + "\r\n" + dotted + "\r\nAfter.\r\n");
    ASSERT_TRUE(FetchHeaders(1));
    MakeGroup(key_, {});
    HWND client = Open(key_, 1);
    ASSERT_NE(client, NULLHANDLE);
    ServerOnline[0] = 1;
    const ULONG number = NumberOf("one long line");
    Select(client, number);
    RetrieveSelected(client);
    ASSERT_TRUE(PumpUntil([&] { return HasBody(number); }, kServerSeconds));

    const std::string served = AsServed(number);
    ASSERT_NE(served.find("\n" + longLine + "\n" + dotted.substr(1) + "\nAfter.\n"), std::string::npos)
        << "the server did not keep the lines";
    const std::string file = dir_ + "/long.txt";
    EXPECT_EQ(SaveArticleToFile(client, Row(client, number), 0, file.c_str()), 1u);
    const std::string saved = ReadText(file);
    EXPECT_EQ(saved.size(), served.size());
    EXPECT_TRUE(saved == served) << "the saved article differs from the server's";
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes().front();
}

} // namespace

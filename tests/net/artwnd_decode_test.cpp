// Decoding from the group window's commands against the private INN: a binary posted in three
// uuencoded parts and a MIME message with a base64 attachment are retrieved through the task
// manager and decoded byte for byte into the decode folder; an attachment named to climb out of
// that folder stays inside it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "artwnd/artjob.h"
#include "artwnd/artwnd.h"
#include "artwnd/multipart.h"
#include "net/binarytext.h"
#include "net/innsession.h"
#include "nntp/connection.h"
#include "support/wait.h"
#include "support/slots.h"

namespace {

// uuencoded lines (45 bytes each, "`" for zero) without begin and end.
std::vector<std::string> UuLines(const std::vector<unsigned char> &data)
{
    auto enc = [](unsigned v) { return (char)(v ? (v & 0x3f) + 0x20 : '`'); };
    std::vector<std::string> lines;
    for (size_t at = 0; at < data.size(); at += 45) {
        const size_t n = std::min<size_t>(45, data.size() - at);
        std::string line(1, enc((unsigned)n));
        for (size_t i = 0; i < n; i += 3) {
            unsigned char b[3] = {data[at + i], i + 1 < n ? data[at + i + 1] : (unsigned char)0,
                                  i + 2 < n ? data[at + i + 2] : (unsigned char)0};
            line += enc(b[0] >> 2);
            line += enc(((b[0] << 4) | (b[1] >> 4)) & 0x3f);
            line += enc(((b[1] << 2) | (b[2] >> 6)) & 0x3f);
            line += enc(b[2] & 0x3f);
        }
        lines.push_back(line);
    }
    return lines;
}

class InnDecode : public InnSession {
  protected:
    void SetUp() override {
        InnSession::SetUp();
        if (dir_.empty()) return;
        std::strcpy(Servers[0].host, "127.0.0.1");
        Servers[0].port = Port();
        for (LONG k = 0; k < TASK_KINDS; ++k) Servers[0].maxConnections[k] = 1;
        group_ = prefix_ + ".binaries";
        key_ = Key(1, group_.c_str());
        ASSERT_TRUE(NewTestGroup(env_, group_));
    }
    void TearDown() override {
        if (dir_.empty()) return;
        KillAllConnections();
        EXPECT_TRUE(WaitUntil([&] { return OpenConnections() == 0; }, kServerSeconds));
        InnSession::TearDown();
    }
    void PostArticle(const std::string &subject, const std::string &extraHeaders, const std::string &body) {
        PostTo(group_, subject, extraHeaders, body);
    }
    void PostTo(const std::string &group, const std::string &subject, const std::string &extraHeaders,
                const std::string &body) {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", Port(), 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n"));
        ASSERT_TRUE(ReadServerLine(&ch, line));
        ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
        std::string article = "From: Tester <t@quillet.test>\r\nNewsgroups: " + group + "\r\nSubject: " + subject +
                              "\r\n" + extraHeaders + "\r\n" + body + ".\r\n";
        ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()));
        ASSERT_TRUE(ReadServerLine(&ch, line));
        ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        NetChannelClose(&ch);
    }
    void FetchHeaders() { FetchHeadersOf(key_); }
    void FetchHeadersOf(const std::string &key) {
        NntpSession s;
        ASSERT_TRUE(Open(s));
        ASSERT_TRUE(NntpStartTask(&s, CMD_ALL_HEADERS, key.c_str()));
        ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;
        NntpSessionClose(&s);
    }
    std::string Decoded(const std::string &name) { return dir_ + "/DECODED/" + name; }
    bool HasBytes(const std::string &path, const std::vector<unsigned char> &bytes) {
        return std::filesystem::exists(path) && ReadBytes(path) == bytes;
    }
    std::string group_, key_;
};

TEST_F(InnDecode, AThreePartUuencodedBinaryAndABase64AttachmentDecodeByteForByte) {
    // Articles 1 to 3: the parts, posted out of order; 4: the MIME message; 5: the hostile name.
    const std::vector<unsigned char> binary = Pattern(10000, 7);
    const std::vector<std::string> lines = UuLines(binary);
    const size_t third = (lines.size() + 2) / 3;
    std::string parts[3];
    for (size_t i = 0; i < lines.size(); ++i) parts[std::min<size_t>(i / third, 2)] += lines[i] + "\r\n";
    parts[0] = "begin 644 tiles.bin\r\n" + parts[0];
    parts[2] += "`\r\nend\r\n";
    PostArticle("tiles.bin (2/3)", "", parts[1]);
    PostArticle("tiles.bin (1/3)", "", parts[0]);
    PostArticle("tiles.bin (3/3)", "", parts[2]);

    const std::vector<unsigned char> picture = Pattern(6000, 11);
    const std::string mime = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n";
    PostArticle("holiday picture", mime,
                "--b1\r\nContent-Type: text/plain\r\n\r\nThe picture.\r\n--b1\r\nContent-Type: "
                "application/octet-stream; name=\"holiday.jpg\"\r\nContent-Transfer-Encoding: base64\r\n"
                "Content-Disposition: attachment; filename=\"holiday.jpg\"\r\n\r\n" +
                    Base64Lines(picture) + "--b1--\r\n");
    const std::vector<unsigned char> hostile = Pattern(300, 13);
    PostArticle("climbing out", mime,
                "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                "Content-Disposition: attachment; filename=\"../../../escaped.bin\"\r\n\r\n" +
                    Base64Lines(hostile) + "--b1--\r\n");
    FetchHeaders();
    ServerOnline[0] = 1;

    // "Decode selected articles" on one part decodes its whole set; on the MIME messages each.
    ASSERT_EQ(DecodeArticle(key_.c_str(), 2), 1u);
    ASSERT_EQ(DecodeArticle(key_.c_str(), 4), 1u);
    ASSERT_EQ(DecodeArticle(key_.c_str(), 5), 1u);
    EXPECT_TRUE(WaitUntil([&] { return HasBytes(Decoded("tiles.bin"), binary); }, kServerSeconds)) << "the three parts";
    EXPECT_TRUE(WaitUntil([&] { return HasBytes(Decoded("holiday.jpg"), picture); }, kServerSeconds)) << "the attachment";
    EXPECT_TRUE(WaitUntil([&] { return HasBytes(Decoded("escaped.bin"), hostile); }, kServerSeconds)) << "kept inside";
    // Nothing was written beside the decode folder or above the store.
    for (const std::string &outside : {dir_ + "/escaped.bin", dir_ + "/../escaped.bin", dir_ + "/../../escaped.bin"})
        EXPECT_FALSE(std::filesystem::exists(outside)) << outside;
    for (auto &e : std::filesystem::directory_iterator(dir_ + "/DECODED"))
        EXPECT_TRUE(e.path().filename() == "tiles.bin" || e.path().filename() == "holiday.jpg" ||
                    e.path().filename() == "escaped.bin")
            << e.path();
}

// A picture posted as the demo posts it: uuencoded in three parts, the begin line in the first and
// the end in the last. Retrieving any one part (Enter), or the three chosen together, decodes the
// whole picture once, byte for byte; with a part missing nothing is written.
TEST_F(InnDecode, RetrievingAnyPartOfAThreePartPictureDecodesTheWholePictureOnce) {
    const std::vector<unsigned char> picture = Pattern(10983, 17);
    const std::vector<std::string> lines = UuLines(picture);
    struct Case {
        const char *name;
        std::vector<ULONG> chosen; // part numbers retrieved
        std::vector<int> posted;   // part numbers on the server
    } cases[] = {
        {"first.png", {1}, {1, 2, 3}}, {"second.png", {2}, {1, 2, 3}}, {"third.png", {3}, {1, 2, 3}},
        {"all.png", {1, 2, 3}, {1, 2, 3}}, {"gap.png", {1}, {1, 3}},
    };
    ServerOnline[0] = 1;
    for (const Case &c : cases) {
        const std::string group = prefix_ + ".set." + std::string(c.name).substr(0, std::strlen(c.name) - 4);
        ASSERT_TRUE(NewTestGroup(env_, group));
        const std::string key = Key(1, group.c_str());
        std::vector<std::string> body(3);
        body[0] = std::string("begin 644 ") + c.name + "\r\n";
        const size_t per = (lines.size() + 2 + 2) / 3;
        std::vector<std::string> all = lines;
        all.push_back("`");
        all.push_back("end");
        for (size_t i = 0; i < all.size(); ++i) body[std::min<size_t>(i / per, 2)] += all[i] + "\r\n";
        std::map<int, ULONG> numberOf;
        for (int part : c.posted)
            PostTo(group, std::string(c.name) + " (" + std::to_string(part) + "/3)", "", body[part - 1]);
        // The server files posts in the background: fetch until every part is there.
        EXPECT_TRUE(WaitUntil(
            [&] {
                FetchHeadersOf(key);
                GroupHeaderData *g = LockWait(key);
                const ULONG n = g ? g->info.headerCount : 0;
                if (g) UnlockHeaderData(g, __LINE__, __FILE__);
                return n == c.posted.size();
            },
            kServerSeconds))
            << c.name;
        GroupHeaderData *d = LockWait(key);
        ASSERT_NE(d, nullptr);
        for (ULONG i = 0; i < d->info.headerCount; ++i) {
            ULONG part = 0, total = 0;
            LONG first = 0, last = 0;
            if (ParsePartOfTotal(HeaderSubject(d->headers[i]), &part, &total, &first, &last))
                numberOf[(int)part] = d->headers[i]->number;
        }
        {
            RetrievalBatch batch(NULLHANDLE, d, nullptr);
            for (ULONG part : c.chosen) batch.Add(numberOf.at((int)part));
        }
        UnlockHeaderData(d, __LINE__, __FILE__);
        if (c.posted.size() == 3) {
            EXPECT_TRUE(WaitUntil([&] { return HasBytes(Decoded(c.name), picture); }, kServerSeconds)) << c.name;
        } else {
            EXPECT_TRUE(WaitUntil([] { return RunningArticleThreads() == 0; }, kServerSeconds));
            EXPECT_EQ(CountServerTasks(0, KIND_BINARY) + CountServerTasks(0, KIND_ARTICLE), 0u) << c.name;
        }
        EXPECT_TRUE(WaitUntil([&] { return CountServerTasks(0, KIND_BINARY) == 0; }, kServerSeconds)) << c.name;
        // One file for the picture: no second copy under another name, no part written alone.
        const std::string stem = std::string(c.name).substr(0, std::strlen(c.name) - 4);
        size_t files = 0;
        if (std::filesystem::exists(dir_ + "/DECODED"))
            for (auto &e : std::filesystem::directory_iterator(dir_ + "/DECODED"))
                files += e.path().filename().string().rfind(stem, 0) == 0 ? 1 : 0;
        EXPECT_EQ(files, c.posted.size() == 3 ? 1u : 0u) << c.name;
    }
}

} // namespace

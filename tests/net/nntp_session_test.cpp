// Header, LIST and NEWGROUPS tasks against the private INN, merged into a real store in a
// temporary directory: a group of 5,000 articles with cross-posts, the whole group list, and a
// group made after the last check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <ctime>
#include <map>
#include <string>

#include "dblock/grouplist.h"
#include "dblock/storebytes.h"
#include "net/netenv.h"
#include "nntp/grouplist.h"
#include "nntp/overview.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "support/storefixture.h"
#include "support/wait.h"

#include "net/innsession.h"

namespace {

TEST_F(InnSession, AGroupOf5000ArticlesWithCrossPostsIsMerged) {
    const std::string group = prefix_ + ".big", other = prefix_ + ".other";
    ASSERT_TRUE(NewTestGroup(env_, group));
    ASSERT_TRUE(NewTestGroup(env_, other));
    Post(group, other, 5000);
    const std::string key = Key(1, group.c_str());
    NntpSession s;
    ASSERT_TRUE(Open(s));
    ASSERT_TRUE(NntpStartTask(&s, CMD_ALL_HEADERS, key.c_str()));
    ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;
    GroupHeaderData *d = LockWait(key);
    ASSERT_EQ(d->info.headerCount, 5000u);
    ULONG crossPosted = 0;
    for (ULONG i = 0; i < d->info.headerCount; ++i) {
        const ArticleHeader *h = d->headers[i];
        if (h->xrefCount == 2) ++crossPosted;
        if (h->number == 10) {
            EXPECT_STREQ(HeaderSubject(h), "article 10");
            EXPECT_STREQ(HeaderComposer(h), "Tester <t@quillet.test>");
            EXPECT_EQ(h->xrefCount, 2u);
        }
    }
    EXPECT_EQ(crossPosted, 500u);
    EXPECT_EQ(d->info.high, 5000);
    EXPECT_EQ(d->info.low, 1);
    UnlockHeaderData(d, __LINE__, __FILE__);
    // New headers after five more: exactly those, the first of them included.
    Post(group, other, 5);
    ASSERT_TRUE(NntpStartTask(&s, CMD_NEW_HEADERS, key.c_str()));
    ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;
    d = LockWait(key);
    EXPECT_EQ(d->info.headerCount, 5005u);
    ULONG fresh = 0;
    for (ULONG i = 0; i < d->info.headerCount; ++i)
        if (d->headers[i]->flags & HF_NEW) {
            ++fresh;
            EXPECT_GT(d->headers[i]->number, 5000u);
        }
    EXPECT_EQ(fresh, 5u);
    UnlockHeaderData(d, __LINE__, __FILE__);
    NntpSessionClose(&s);
}

// The news server's reader process of a connection that has served tasks may not see a group
// created after it began (INN's shows the second such group it is asked about as empty) while a
// new connection sees its articles. The header task of such a group, subscribed and never served
// yet, goes from the old connection to a new one, which stores the articles' headers; nothing is
// removed or told.
TEST_F(InnSession, TheHeadersOfAGroupCreatedAfterAConnectionBeganComeThroughANewConnection) {
    const std::string early = prefix_ + ".early";
    ASSERT_TRUE(NewTestGroup(env_, early));
    Post(early, early, 1);
    NntpSession old;
    ASSERT_TRUE(Open(old));
    ASSERT_TRUE(NntpStartTask(&old, CMD_ALL_HEADERS, Key(1, early.c_str()).c_str()));
    ASSERT_TRUE(NntpRunTask(&old)) << old.errorLine;
    RecordedBoxes().clear();
    int handedOver = 0;
    for (int k = 0; k < 2; ++k) {
        const std::string later = prefix_ + ".later" + std::to_string(k), key = Key(1, later.c_str());
        ASSERT_TRUE(NewTestGroup(env_, later));
        Post(later, later, 2);
        UnlockHeaderData(LockWait(key), __LINE__, __FILE__); // subscribed: its store made, nothing served
        ASSERT_TRUE(NntpStartTask(&old, CMD_NEW_HEADERS, key.c_str()));
        if (NntpRunTask(&old)) { // the old connection saw the group as it is
            GroupHeaderData *d = LockWait(key);
            EXPECT_EQ(d->info.headerCount, 2u) << later;
            UnlockHeaderData(d, __LINE__, __FILE__);
            continue;
        }
        EXPECT_TRUE(old.failed && old.reconnect) << later << ": " << old.errorLine;
        GroupHeaderData *d = LockWait(key);
        EXPECT_EQ(d->info.headerCount, 0u);
        UnlockHeaderData(d, __LINE__, __FILE__);
        NntpSession fresh;
        ASSERT_TRUE(Open(fresh));
        ASSERT_TRUE(NntpStartTask(&fresh, CMD_NEW_HEADERS, key.c_str()));
        ASSERT_TRUE(NntpRunTask(&fresh)) << fresh.errorLine;
        NntpSessionClose(&fresh);
        d = LockWait(key);
        EXPECT_EQ(d->info.headerCount, 2u) << later;
        UnlockHeaderData(d, __LINE__, __FILE__);
        ++handedOver;
    }
    NntpSessionClose(&old);
    EXPECT_GE(handedOver, 1) << "the old connection saw every new group: the server's fault was not met";
    EXPECT_TRUE(RecordedBoxes().empty()) << RecordedBoxes().front();
}

TEST_F(InnSession, ListAndNewGroupsFillTheGroupList) {
    const std::string early = prefix_ + ".early", later = prefix_ + ".later";
    ASSERT_TRUE(NewTestGroup(env_, early));
    NntpSession s;
    ASSERT_TRUE(Open(s));
    ASSERT_TRUE(NntpStartTask(&s, CMD_GROUP_LIST, ""));
    ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;
    auto find = [](const std::string &name) -> GroupListEntry {
        GroupList *list = nullptr;
        HEV ev = 0;
        EXPECT_EQ(LockGroupsData(&list, &ev), 1u);
        GroupListEntry found{};
        for (LONG i = 0; i < list->count; ++i)
            if (name == list->entries[i]->name) found = *list->entries[i];
        UnlockGroupsData(list);
        return found;
    };
    GroupListEntry e = find(early);
    EXPECT_EQ(e.carriedMask, 1u);
    EXPECT_EQ(e.newMask, 0u);
    EXPECT_GT(std::filesystem::file_size(GROUP_LIST_FILE), 0u);
    // NEWGROUPS since a minute before the group was made finds it, new on this server.
    GetCurrentUtcTime(&Servers[0].lastNewGroups);
    StoredTime before = Servers[0].lastNewGroups;
    Servers[0].lastNewGroups.min -= 1;
    if (Servers[0].lastNewGroups.min < 0) Servers[0].lastNewGroups = StoredTime{0, 0, 0, 1, 0, 100, 0, 0, 0};
    ASSERT_TRUE(NewTestGroup(env_, later));
    ASSERT_TRUE(NntpStartTask(&s, CMD_NEW_GROUPS, ""));
    ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;
    e = find(later);
    EXPECT_EQ(e.carriedMask, 1u);
    EXPECT_EQ(e.newMask, 1u);
    EXPECT_EQ(find(early).newMask, 0u); // already carried: not new
    EXPECT_GE(Servers[0].lastNewGroups.hour * 3600 + Servers[0].lastNewGroups.min * 60 + Servers[0].lastNewGroups.sec,
              before.hour * 3600 + before.min * 60 + before.sec);
    NntpSessionClose(&s);
}

// The article's text as INN gives it back for ARTICLE.
std::vector<std::string> FetchArticle(NetChannel *ch, const std::string &id) {
    std::vector<std::string> lines;
    char line[NET_LINE_MAX + 1];
    if (!SendServerCommand(ch, FALSE, "ARTICLE %s\r\n", id.c_str()) || !ReadServerLine(ch, line)) return lines;
    lines.push_back(line);
    if (std::strncmp(line, "220", 3) != 0) return lines;
    while (ReadServerLine(ch, line) && std::strcmp(line, ".") != 0) lines.push_back(line);
    return lines;
}

TEST_F(InnSession, APostIsReadBackAndItsCancelIsCarriedOut) {
    const std::string group = prefix_ + ".post";
    ASSERT_TRUE(NewTestGroup(env_, group));
    const std::string id = "<post." + prefix_ + "@quillet.test>";
    std::ofstream("POSTQ/00000001.PQ", std::ios::binary)
        << "From: Poster <poster@quillet.test>\r\nNewsgroups: " << group << "\r\nSubject: a post\r\nMessage-ID: " << id
        << "\r\n\r\nfirst\r\n.\r\n.dotted\r\nlast\r\n";
    BYTE post[516] = {};
    std::strcpy((char *)post, "00000001.PQ");
    std::strcpy((char *)post + 255, "a post");
    PutI32(post, 512, -1);
    // Posting and cancelling through the reader that asks for a login: INN carries out a cancel
    // of an authenticated poster.
    std::strcpy(Servers[0].user, env_.at("QUILLET_TEST_NNTP_USER").c_str());
    std::strcpy(Servers[0].password, env_.at("QUILLET_TEST_NNTP_PASSWORD").c_str());
    NntpSession s;
    ASSERT_TRUE(NntpSessionInit(&s, 0));
    ASSERT_TRUE(NetConnect(&s.net, "127.0.0.1", (USHORT)std::stoi(env_.at("QUILLET_TEST_NNTP_AUTH_PORT")), 10));
    char greeting[NET_LINE_MAX + 1];
    ASSERT_TRUE(ReadServerLine(&s.net, greeting));
    ASSERT_TRUE(NntpStartTask(&s, CMD_POST, "", post, sizeof post));
    ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;

    NetChannel reader;
    ASSERT_TRUE(NetChannelInit(&reader, 0));
    ASSERT_TRUE(NetConnect(&reader, "127.0.0.1", Port(), 10));
    ASSERT_TRUE(ReadServerLine(&reader, greeting));
    std::vector<std::string> article = FetchArticle(&reader, id);
    ASSERT_FALSE(article.empty());
    ASSERT_EQ(article[0].substr(0, 3), "220") << article[0];
    auto blank = std::find(article.begin(), article.end(), std::string());
    ASSERT_NE(blank, article.end());
    // Dots were doubled on the way in (and are again on the way out, as ARTICLE sends them); the
    // file's final line end gives one empty line before the end.
    EXPECT_EQ(std::vector<std::string>(blank + 1, article.end()),
              (std::vector<std::string>{"first", "..", "..dotted", "last", ""}));

    BYTE cancel[CANCEL_RECORD_SIZE] = {};
    std::strcpy((char *)cancel, "a post");
    std::strcpy((char *)cancel + 255, "Poster <poster@quillet.test>");
    std::strcpy((char *)cancel + 510, id.c_str());
    std::strcpy((char *)cancel + 765, group.c_str());
    ASSERT_TRUE(NntpStartTask(&s, CMD_CANCEL, "", cancel, sizeof cancel));
    ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;
    bool gone = WaitUntil([&] {
        std::vector<std::string> again = FetchArticle(&reader, id);
        return !again.empty() && again[0].substr(0, 3) == "430";
    }, 20);
    EXPECT_TRUE(gone) << "INN did not carry out the cancel";
    NetChannelClose(&reader);
    NntpSessionClose(&s);
}

// The limits lowered from 49,999 and 50,000 through the merge's test seams.
struct LoweredHeaderLimits {
    LoweredHeaderLimits(LONG fetch, ULONG group) {
        FetchHeaderLimit = fetch;
        MergeHeaderLimit = group;
    }
    ~LoweredHeaderLimits() {
        FetchHeaderLimit = FETCH_MAX_HEADERS;
        MergeHeaderLimit = MAX_GROUP_HEADERS;
    }
};

TEST_F(InnSession, HeadersPastTheLimitsGiveWayToTheNewestAndAFullGroupIsToldOnce) {
    const std::string group = prefix_ + ".many", other = prefix_ + ".many.other";
    ASSERT_TRUE(NewTestGroup(env_, group));
    ASSERT_TRUE(NewTestGroup(env_, other));
    LoweredHeaderLimits limits(10, 14);
    const std::string key = Key(1, group.c_str());
    auto fetch = [&](LONG command) {
        NntpSession s;
        ASSERT_TRUE(Open(s));
        ASSERT_TRUE(NntpStartTask(&s, command, key.c_str()));
        ASSERT_TRUE(NntpRunTask(&s)) << s.errorLine;
        NntpSessionClose(&s);
    };
    auto numbers = [&](LONG *last) {
        GroupHeaderData *d = LockWait(key);
        std::vector<ULONG> n;
        for (ULONG i = 0; i < d->info.headerCount; ++i) n.push_back(d->headers[i]->number);
        *last = d->info.last;
        UnlockHeaderData(d, __LINE__, __FILE__);
        std::sort(n.begin(), n.end());
        return n;
    };
    auto range = [](ULONG from, ULONG to) {
        std::vector<ULONG> n;
        for (ULONG i = from; i <= to; ++i) n.push_back(i);
        return n;
    };
    Post(group, other, 30);
    fetch(CMD_ALL_HEADERS);
    LONG last = 0;
    EXPECT_EQ(numbers(&last), range(21, 30)) << "a fetch of 30 keeps its newest 10";
    EXPECT_EQ(last, 30); // the older 20 were given up on purpose
    EXPECT_TRUE(RecordedBoxes().empty());

    Post(group, other, 6);
    fetch(CMD_NEW_HEADERS);
    EXPECT_EQ(numbers(&last), range(23, 36)) << "a full group keeps its newest 14";
    EXPECT_EQ(last, 36);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("oldest 2"), std::string::npos) << RecordedBoxes()[0];

    Post(group, other, 3);
    fetch(CMD_NEW_HEADERS);
    EXPECT_EQ(numbers(&last), range(26, 39));
    EXPECT_EQ(RecordedBoxes().size(), 1u) << "told once";
}

// New headers are merged into the group in pieces while INN still sends the later ones; the
// group ends as one merge at the end leaves a twin group fetched the same way.
TEST_F(InnSession, NewHeadersMergedWhileTheyArriveAreStoredAsOneMergeStoresThem) {
    const std::string group = prefix_ + ".pieces", other = prefix_ + ".pieces.other";
    ASSERT_TRUE(NewTestGroup(env_, group));
    ASSERT_TRUE(NewTestGroup(env_, other));
    Post(group, other, 30);
    const std::string arriving = Key(1, group.c_str()), whole = Key(2, group.c_str());
    auto fetch = [&](const std::string &key, ULONG piece) {
        MergePieceHeaders = piece;
        NntpSession s;
        EXPECT_TRUE(Open(s));
        EXPECT_TRUE(NntpStartTask(&s, CMD_NEW_HEADERS, key.c_str()));
        EXPECT_TRUE(NntpRunTask(&s)) << s.errorLine;
        const size_t merged = s.headers ? s.headers->merged : 0;
        NntpSessionClose(&s);
        MergePieceHeaders = 2048;
        return merged;
    };
    EXPECT_EQ(fetch(arriving, 4), 28u) << "all but the last two in pieces of four";
    EXPECT_EQ(fetch(whole, 1000), 0u);
    const GroupImage a = ImageOf(arriving), w = ImageOf(whole);
    ASSERT_EQ(a.headers.size(), 30u);
    EXPECT_EQ(a.headers, w.headers);
    EXPECT_EQ(a.records, w.records);
    EXPECT_EQ(a.xrf, w.xrf);
    EXPECT_FALSE(a.xrf.empty()) << "every tenth article is cross-posted";
}

TEST_F(InnSession, AReSentPostTheServerAlreadyHoldsIsFiledAsSentWithOneNote) {
    const std::string group = prefix_ + ".resent";
    ASSERT_TRUE(NewTestGroup(env_, group));
    const std::string id = "<resent." + prefix_ + "@quillet.test>";
    const std::string article = "From: Poster <poster@quillet.test>\r\nNewsgroups: " + group +
                                "\r\nSubject: posted once\r\nMessage-ID: " + id + "\r\n\r\nbody\r\n";
    std::ofstream("POSTQ/00000005.PQ", std::ios::binary) << article;
    const char list[1][255] = {};
    std::strncpy(const_cast<char *>(list[0]), group.c_str(), 254);
    LONG slot = EnqueuePost("00000005.PQ", "posted once", "poster@quillet.test", nullptr, 1, POST_KIND_NEWS,
                            Key(1, group.c_str()).c_str(), list, 1, "");
    ASSERT_GE(slot, 0);
    // The server took the post, but the connection went before its 240 arrived.
    {
        NetChannel ch;
        ASSERT_TRUE(NetChannelInit(&ch, 0));
        ASSERT_TRUE(NetConnect(&ch, "127.0.0.1", Port(), 10));
        char line[NET_LINE_MAX + 1];
        ASSERT_TRUE(ReadServerLine(&ch, line));
        ASSERT_TRUE(SendServerCommand(&ch, FALSE, "POST\r\n") && ReadServerLine(&ch, line));
        ASSERT_EQ(std::string(line).substr(0, 3), "340") << line;
        ASSERT_TRUE(NetSendBytes(&ch, article.data(), article.size()) && NetSendBytes(&ch, ".\r\n", 3));
        ASSERT_TRUE(ReadServerLine(&ch, line));
        ASSERT_EQ(std::string(line).substr(0, 3), "240") << line;
        NetChannelClose(&ch);
    }
    // The next start sends it again: the server refuses it as a duplicate.
    BYTE post[516] = {};
    std::strcpy((char *)post, "00000005.PQ");
    std::strcpy((char *)post + 255, "posted once");
    PutI32(post, 512, slot);
    NntpSession s;
    ASSERT_TRUE(Open(s));
    RecordedBoxes().clear();
    ASSERT_TRUE(NntpStartTask(&s, CMD_POST, "", post, sizeof post));
    EXPECT_TRUE(NntpRunTask(&s)) << s.errorLine;
    NntpSessionClose(&s);
    EXPECT_EQ(QueryPostQueueEntry(slot)->inUse, 0);
    EXPECT_FALSE(std::filesystem::exists("POSTQ/00000005.PQ"));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_NE(RecordedBoxes()[0].find("filed as sent"), std::string::npos) << RecordedBoxes()[0];
    const std::string sent = Key(LOCAL_GROUP_ID, SENT_MESSAGES);
    GroupHeaderData *d = LockWait(sent);
    bool filed = false;
    for (ULONG i = 0; i < d->info.headerCount; ++i)
        filed = filed || std::string(HeaderMsgIdLocal(d->headers[i])) == id;
    UnlockHeaderData(d, __LINE__, __FILE__);
    EXPECT_TRUE(filed) << "not in Sent Messages";
}

} // namespace

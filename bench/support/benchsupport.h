/* What the benchmarks share: a news store in a temporary working directory, a generated feed of
 * headers (threads of replies, "Re:" subjects in several spellings, parents that were never
 * stored, some cross-posts), the private INN of tests/net/servers with a group of posted
 * articles, the plain XOVER client that the news dialogue is measured against, and the process's
 * resident memory. Header-only: every benchmark program includes what it uses. */
#ifndef QUILLET_BENCH_SUPPORT_H
#define QUILLET_BENCH_SUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dynalloc/dynalloc.h"
#include "msgbox/msgbox.h"
#include "nntp/netline.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

namespace bench {

/* ---- The store ---------------------------------------------------------------------------- */

/* Makes a fresh store in a new temporary directory, makes it the working directory and sets up
 * the store's tables (boxes answer OK without showing). The directory's path. */
inline std::string EnterTempStore()
{
    static bool pool = false;
    if (!pool) {
        InitDynAlloc();
        pool = true;
    }
    SetBoxHook([](PCSZ, PCSZ, ULONG) -> ULONG { return 1; });
    char tmpl[] = "/tmp/quillet-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0)
        std::abort();
    BuildDefaultGlobalSettings(&Globals);
    std::strcpy(Globals.articlesDir, "ARTICLES");
    std::strcpy(Globals.headersDir, "HEADERS");
    std::strcpy(Globals.postQueueDir, "POSTQ");
    std::strcpy(Globals.decodeDir, "DECODED");
    CreateStoreDirectories();
    InitDBLock();
    BuildDefaultServers(Servers);
    return tmpl;
}

/* Runs make in a child process, so that this one's memory holds nothing of what it made, then
 * takes up the store the child left on disk (its groups are in the headers index). True when
 * the child made it. */
inline bool MakeInChild(const std::function<bool()> &make)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(make() ? 0 : 1);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    DeInitDBLock();
    InitDBLock();
    LoadHeadersIndex();
    return true;
}

/* A group's own settings for the window benchmarks: nothing is ever purged, the threads with
 * unread articles are expanded on opening, and the window does not jump to the first unread. */
inline void KeepEveryHeader(GroupInfo *info)
{
    info->purgeUseDefaults = 0;
    info->purgeBodyGone = 0;
    info->purgeBodyAgeOn = 0;
    info->purgeHeaderGone = 0;
    info->purgeHeaderAgeOn = 0;
    info->purgeRead = 0;
    info->miscUseDefaults = 0;
    info->expandOnOpen = 1;
    info->jumpToUnread = 0;
}

/* A group's key: its book id and its name. */
inline std::string GroupKey(unsigned char book, const std::string &name) { return std::string(1, (char)book) + name; }

/* ---- A generated feed of headers -------------------------------------------------------------- */

struct FeedHeader {
    std::string subject, composer, id, parent;
    StoredTime date;
    LONG lines;
    ULONG flags, xrefs, number;
};

/* count headers numbered from firstNumber: threads of up to 15 replies to random earlier articles
 * of the thread, one parent in 20 never stored, 10% cross-posted, in a shuffled order. The same
 * seed gives the same feed. */
inline std::vector<FeedHeader> MakeFeed(ULONG count, ULONG firstNumber = 100000, unsigned seed = 12345)
{
    static const char *const words[] = {"linux", "kernel", "printer", "driver", "release", "question",
                                        "help", "compiler", "flags", "weekend", "hiking", "trip",
                                        "camera", "lens", "review", "Python", "OS/2", "network"};
    static const char *const names[] = {"Ann Smith <ann@example.com>", "bob@example.net (Bob Jones)",
                                        "\"Cy Young\" <cy@example.org>", "dora@example.com",
                                        "Eve <eve@example.org>", "Finn Mac <finn@example.ie>"};
    std::mt19937 rng(seed);
    std::vector<FeedHeader> feed;
    feed.reserve(count);
    ULONG thread = 0;
    while (feed.size() < count) {
        const size_t first = feed.size();
        const int replies = (int)(rng() % 15);
        char root[128];
        std::snprintf(root, sizeof root, "%s %s %s (%u)", words[rng() % 18], words[rng() % 18],
                      words[rng() % 18], (unsigned)thread);
        for (int r = 0; r <= replies && feed.size() < count; ++r) {
            FeedHeader h;
            const size_t i = feed.size();
            h.number = firstNumber + (ULONG)i;
            char id[48];
            std::snprintf(id, sizeof id, "%08x.%u", (unsigned)(i * 2654435761u), (unsigned)i);
            h.id = id;
            if (r == 0) {
                h.subject = root;
            } else {
                static const char *const prefixes[] = {"Re: ", "Re:", "RE: ", "re:  "};
                h.subject = std::string(prefixes[rng() % 4]) + root;
                h.parent = (rng() % 20 == 0) ? "never.stored" : feed[first + rng() % (i - first)].id;
            }
            h.composer = names[rng() % 6];
            h.date = StoredTime{(LONG)(rng() % 60), (LONG)(rng() % 60), (LONG)(rng() % 24),
                                (LONG)(1 + rng() % 28), (LONG)(rng() % 12), 124, 0, 0, 0};
            h.lines = (LONG)(rng() % 400);
            h.flags = (rng() % 3 ? HF_READ : HF_NEW) | (rng() % 5 == 0 ? HF_BODY : 0);
            h.xrefs = rng() % 10 == 0 ? 2 + rng() % 3 : 1;
            feed.push_back(h);
        }
        ++thread;
    }
    std::shuffle(feed.begin(), feed.end(), rng);
    return feed;
}

/* Adds one feed header to a locked group (a new header, not yet in the IDX file). */
inline ArticleHeader *AddFeedHeader(GroupHeaderData *group, const FeedHeader &f)
{
    ArticleHeaderValues v{};
    v.number = f.number;
    v.idxOffset = (ULONG)-1;
    v.flags = f.flags;
    v.xrfOffset = -1;
    v.date = f.date;
    v.lines = f.lines;
    v.xrefCount = f.xrefs;
    v.subject = f.subject.c_str();
    v.composer = f.composer.c_str();
    v.msgIdLocal = f.id.c_str();
    v.messageId = "";
    v.parentLocal = f.parent.c_str();
    return AddGroupHeader(group, &v);
}

/* Fills the group with the feed of count headers, none with a stored body, counts and saves it.
 * True when saved. */
inline bool SaveFeedGroup(GroupHeaderData *group, ULONG count)
{
    for (const FeedHeader &f : MakeFeed(count)) {
        FeedHeader g = f;
        g.flags &= ~(ULONG)HF_BODY;
        AddFeedHeader(group, g);
    }
    UpdateGroupCounts(group);
    return SaveGroupHeaders(group) != 0;
}

/* ---- The private INN ---------------------------------------------------------------------------- */

/* The servers' environment written by "tests/net/servers start DIR", DIR being
 * QUILLET_TEST_SERVERS; empty when that is not set or not started. */
inline std::map<std::string, std::string> TestServers()
{
    std::map<std::string, std::string> env;
    const char *dir = std::getenv("QUILLET_TEST_SERVERS");
    if (!dir)
        return env;
    std::ifstream in(std::string(dir) + "/env");
    std::string line;
    while (std::getline(in, line))
        if (line.find('=') != std::string::npos)
            env[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return env;
}

/* The news port, or 0 with a message on stderr when the servers are not there. */
inline USHORT NewsPort(const std::map<std::string, std::string> &env)
{
    if (env.count("QUILLET_TEST_NNTP_PORT") == 0) {
        std::fprintf(stderr, "Start the servers (tests/net/servers start DIR) and set QUILLET_TEST_SERVERS=DIR.\n");
        return 0;
    }
    return (USHORT)std::stoi(env.at("QUILLET_TEST_NNTP_PORT"));
}

/* Creates the group in INN (when it is not there) and posts articles until it holds count, each
 * a reply to the one before (by a Message-ID that INN never sees, so every one is a thread's
 * root here). The first run of a benchmark posts them (about a minute for 50,000). */
inline bool PrepareNewsGroup(const std::map<std::string, std::string> &env, USHORT port, const char *group, int count)
{
    std::string cmd = env.at("QUILLET_TEST_NEWS_SCRIPT") + " newgroup " + env.at("QUILLET_TEST_NEWS_DIR") + " " +
                      group + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return false;
    NetChannel ch;
    NetChannelInit(&ch, 0);
    char line[NET_LINE_MAX + 1];
    if (!NetConnect(&ch, "127.0.0.1", port, 10) || !ReadServerLine(&ch, line))
        return false;
    SendServerCommand(&ch, FALSE, "GROUP %s\r\n", group);
    ReadServerLine(&ch, line);
    int have = 0;
    std::sscanf(line, "211 %d", &have);
    for (int i = have + 1; i <= count; ++i) {
        SendServerCommand(&ch, FALSE, "POST\r\n");
        ReadServerLine(&ch, line);
        std::string a = "From: Bench Poster <bench@quillet.test>\r\nNewsgroups: " + std::string(group) +
                        "\r\nSubject: Benchmark article number " + std::to_string(i) +
                        (i > 1 ? "\r\nReferences: <parent." + std::to_string(i - 1) + "@quillet.test>" : "") +
                        "\r\n\r\nbody\r\n.\r\n";
        NetSendBytes(&ch, a.data(), a.size());
        if (!ReadServerLine(&ch, line) || std::strncmp(line, "240", 3) != 0)
            return false;
    }
    NetChannelClose(&ch);
    return true;
}

/* The anchor of the news dialogue: a plain client that connects, selects the group and reads
 * the XOVER answer for 1-count into buffer, and does nothing else with it. False when the server
 * cannot be reached. */
inline bool PlainXover(USHORT port, const char *group, int count, std::string &buffer)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        return false;
    }
    buffer.clear();
    char block[65536];
    /* Each search starts just before the bytes this recv added (an end marker may straddle two
       reads), so the buffer is scanned once in all, as a careful client would. */
    auto readUntil = [&](const char *end) {
        const size_t overlap = std::strlen(end) - 1;
        for (;;) {
            const size_t from = buffer.size() > overlap ? buffer.size() - overlap : 0;
            ssize_t n = recv(fd, block, sizeof block, 0);
            if (n <= 0)
                return;
            buffer.append(block, (size_t)n);
            if (buffer.find(end, from) != std::string::npos)
                return;
        }
    };
    readUntil("\r\n");
    buffer.clear();
    std::string cmd = "GROUP " + std::string(group) + "\r\n";
    send(fd, cmd.data(), cmd.size(), 0);
    readUntil("\r\n");
    cmd = "XOVER 1-" + std::to_string(count) + "\r\n";
    send(fd, cmd.data(), cmd.size(), 0);
    buffer.clear();
    readUntil("\r\n.\r\n");
    close(fd);
    return true;
}

/* ---- Memory ------------------------------------------------------------------------------------ */

/* A field of /proc/self/status in kB (VmRSS, VmHWM, ...); 0 when missing. */
inline long ProcStatusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return 0;
}
inline long ResidentKb() { return ProcStatusKb("VmRSS"); }
inline long PeakResidentKb() { return ProcStatusKb("VmHWM"); }
/* Sets the peak resident size back to the present one (Linux 4.0 and later). */
inline bool ResetPeakResident()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return (bool)out;
}

} // namespace bench

#endif

/* Posting 1,000 articles to the private INN: through the news dialogue (a post task per article,
 * its message file sent from the post directory), through the task queue (1,000 queued post
 * tasks served by one post connection of the task manager), against a plain client posting the
 * same texts from memory, which is about INN's own acceptance rate. Start the servers first:
 *   tests/net/servers start /tmp/quillet-servers
 *   QUILLET_TEST_SERVERS=/tmp/quillet-servers build/release/bench/nntp_post \
 *     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true */
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dblock/groupindex.h"
#include "dblock/storebytes.h"
#include "dynalloc/dynalloc.h"
#include "msgbox/msgbox.h"
#include "nntp/connection.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

namespace {

// Used both as the loop bound of each benchmark and in SetItemsProcessed, so the reported rate is
// articles per second and stays right when the number changes.
const int kArticles = 1000;
const char *kGroup = "quillet.bench.post";
USHORT g_port;
// Shared by the three benchmarks and raised before each batch, so no two batches of one process
// carry the same subjects; the first batch is run 1.
int g_run = 0;

// Lines end in CRLF and the empty line parts headers from body. The last line starts with a dot on
// purpose: it has to be doubled on the wire. The text returned here is not yet doubled.
std::string Article(const char *who, int run, int i) {
    return std::string("From: ") + who + " <bench@quillet.test>\r\nNewsgroups: " + kGroup + "\r\nSubject: " + who +
           " run " + std::to_string(run) + " article " + std::to_string(i) +
           "\r\n\r\nA short body of a benchmark article.\r\n.A line with a dot.\r\n";
}

// Files and parameter blocks are made with the clock stopped; the timed part is connecting,
// reading the greeting, running the post tasks one after another on a single session, and closing
// it.
void BM_QuilletPostTasks(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        ++g_run;
        std::vector<std::vector<BYTE>> params;
        for (int i = 0; i < kArticles; ++i) {
            // Eight hex digits keep the names distinct: article 999 becomes 000003e7.PQ. Each
            // batch uses the same names, and opening the stream truncates a file that is still
            // there.
            char name[32];
            std::snprintf(name, sizeof name, "%08x.PQ", i);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before a task can read it. The path is relative to the directory main
            // changed into.
            std::ofstream(std::string("POSTQ/") + name, std::ios::binary) << Article("Quillet", g_run, i);
            // The block starts zeroed, with the file name at offset 0 and a 32-bit -1 at offset
            // 512, its last four bytes (512 + 4 = 516).
            std::vector<BYTE> p(516);
            std::strcpy((char *)p.data(), name);
            PutI32(p.data(), 512, -1);
            params.push_back(p);
        }
        state.ResumeTiming();
        NntpSession s;
        NntpSessionInit(&s, 0);
        char line[NET_LINE_MAX + 1];
        // The greeting has to be consumed here, or the first task would take it for the answer to
        // its own command.
        if (!NetConnect(&s.net, "127.0.0.1", g_port, 10) || !ReadServerLine(&s.net, line)) {
            state.SkipWithError("no server");
            break;
        }
        for (int i = 0; i < kArticles; ++i) {
            NntpStartTask(&s, CMD_POST, "", params[(size_t)i].data(), 516);
            if (!NntpRunTask(&s)) {
                state.SkipWithError("a post failed");
                // Leaves the article loop only, so the session is still closed below.
                break;
            }
        }
        NntpSessionClose(&s);
    }
    state.SetItemsProcessed(state.iterations() * kArticles);
}

// Waits (polling every millisecond) until pred holds; false after a minute.
template <class Pred> bool WaitFor(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before the deadline, so one that already holds returns without
    // sleeping. The polling step can add about a millisecond to a timed wait.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The queue is filled with the clock stopped and the server offline; the timed part runs from
// opening the post connection until the last task has ended.
void BM_QueuedPostTasks(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        ++g_run;
        InitPcsMgr();
        ProcessMgrCreate();
        ProcessManagerState *pm = QueryProcessManagerState();
        ServerOnline[0] = 0; // queued first, served once the connection opens
        for (int i = 0; i < kArticles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%08x.PQ", i);
            std::ofstream(std::string("POSTQ/") + name, std::ios::binary) << Article("Queued", g_run, i);
            std::vector<BYTE> p(516);
            std::strcpy((char *)p.data(), name);
            PutI32(p.data(), 512, -1);
            ProcessMgrAddCommand(CMD_POST, 0, p.data(), 516, PMA_NO_REDRAW);
        }
        state.ResumeTiming();
        ServerOnline[0] = 1;
        StartServerConnection(0, nullptr, 0, KIND_POST);
        // An empty queue is not enough: a connection in use may still be connecting or hold its
        // current task.
        bool served = WaitFor([&] {
            if (pm->head[0][KIND_POST]) return false;
            for (auto &slot : pm->slots)
                if ((slot.flags & CONN_IN_USE) && (slot.current || (slot.flags & CONN_CONNECTING))) return false;
            return true;
        });
        state.PauseTiming();
        for (auto &slot : pm->slots)
            if (slot.flags & CONN_IN_USE) KillConnection(&slot);
        // Connections must be gone before the manager is destroyed, hence this wait of up to a
        // minute.
        WaitFor([&] { return pm->openConnections == 0; });
        ProcessMgrDestroy();
        // The library expects a running timer when an iteration ends, so timing resumes even
        // though only the error check follows.
        state.ResumeTiming();
        if (!served) {
            state.SkipWithError("the queue was not served");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kArticles);
}

void BM_PlainClientPosts(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        ++g_run;
        std::vector<std::string> texts;
        for (int i = 0; i < kArticles; ++i) {
            std::string a = Article("Plain", g_run, i);
            std::string stuffed;
            // True at the start of each line, where a dot must be doubled: ".A line" is sent as
            // "..A line".
            bool start = true;
            for (char c : a) {
                if (start && c == '.') stuffed += '.';
                stuffed += c;
                start = c == '\n';
            }
            texts.push_back(stuffed + "\r\n.\r\n");
        }
        state.ResumeTiming();
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(g_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
            state.SkipWithError("no server");
            close(fd);
            break;
        }
        char buf[4096];
        auto reply = [&] { // one reply line (INN answers one line at a time here)
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            return n > 0;
        };
        // Takes the greeting; without it every later read would be one reply behind.
        reply();
        for (const std::string &t : texts) {
            send(fd, "POST\r\n", 6, 0);
            // The text may follow only after the server has answered POST, so each article costs
            // two round trips.
            reply();
            send(fd, t.data(), t.size(), 0);
            reply();
        }
        close(fd);
    }
    state.SetItemsProcessed(state.iterations() * kArticles);
}

// One iteration is one whole batch. Real time is used because much of the work is waiting for the
// server, which processor time would not show.
BENCHMARK(BM_QuilletPostTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_QueuedPostTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlainClientPosts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    const char *dir = std::getenv("QUILLET_TEST_SERVERS");
    std::map<std::string, std::string> env;
    if (dir) {
        std::ifstream in(std::string(dir) + "/env");
        std::string line;
        // Splits at the first equals sign, so a value may contain more of them; lines without one
        // are skipped.
        while (std::getline(in, line))
            if (line.find('=') != std::string::npos) env[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    if (env.count("QUILLET_TEST_NNTP_PORT") == 0) {
        std::fprintf(stderr, "Set QUILLET_TEST_SERVERS to the directory of tests/net/servers start.\n");
        return 2;
    }
    g_port = (USHORT)std::stoi(env.at("QUILLET_TEST_NNTP_PORT"));
    std::string cmd = env.at("QUILLET_TEST_NEWS_SCRIPT") + " newgroup " + env.at("QUILLET_TEST_NEWS_DIR") + " " + kGroup +
                      " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return 1;
    InitDynAlloc();
    SetBoxHook([](PCSZ, PCSZ, ULONG) -> ULONG { return 1; });
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/quillet-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;
    BuildDefaultGlobalSettings(&Globals);
    // The names are set after the defaults, which would overwrite them, and before the directories
    // are created from them.
    std::strcpy(Globals.postQueueDir, "POSTQ");
    std::strcpy(Globals.articlesDir, "ARTICLES");
    std::strcpy(Globals.headersDir, "HEADERS");
    std::strcpy(Globals.decodeDir, "DECODED");
    CreateStoreDirectories();
    InitDBLock();
    BuildDefaultServers(Servers);
    Servers[0].flags |= SERVER_DEFINED;
    std::strcpy(Servers[0].host, "127.0.0.1");
    Servers[0].port = g_port;
    // One post connection, so the queued run uses as many connections as the other two benchmarks.
    Servers[0].maxConnections[KIND_POST] = 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

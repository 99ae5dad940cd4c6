/* Posting 1,000 articles to the private INN: through the news dialogue (a post task per article,
 * its message file sent from the post directory), against a plain client posting the same texts
 * from memory, which is about INN's own acceptance rate. Start the servers first:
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
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dblock/groupindex.h"
#include "dblock/storebytes.h"
#include "dynalloc/dynalloc.h"
#include "msgbox/msgbox.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

namespace {

const int kArticles = 1000;
const char *kGroup = "quillet.bench.post";
USHORT g_port;
int g_run = 0;

std::string Article(const char *who, int run, int i) {
    return std::string("From: ") + who + " <bench@quillet.test>\r\nNewsgroups: " + kGroup + "\r\nSubject: " + who +
           " run " + std::to_string(run) + " article " + std::to_string(i) +
           "\r\n\r\nA short body of a benchmark article.\r\n.A line with a dot.\r\n";
}

void BM_QuilletPostTasks(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        ++g_run;
        std::vector<std::vector<BYTE>> params;
        for (int i = 0; i < kArticles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%08x.PQ", i);
            std::ofstream(std::string("POSTQ/") + name, std::ios::binary) << Article("Quillet", g_run, i);
            std::vector<BYTE> p(516);
            std::strcpy((char *)p.data(), name);
            PutI32(p.data(), 512, -1);
            params.push_back(p);
        }
        state.ResumeTiming();
        NntpSession s;
        NntpSessionInit(&s, 0);
        char line[NET_LINE_MAX + 1];
        if (!NetConnect(&s.net, "127.0.0.1", g_port, 10) || !ReadServerLine(&s.net, line)) {
            state.SkipWithError("no server");
            break;
        }
        for (int i = 0; i < kArticles; ++i) {
            NntpStartTask(&s, CMD_POST, "", params[(size_t)i].data(), 516);
            if (!NntpRunTask(&s)) {
                state.SkipWithError("a post failed");
                break;
            }
        }
        NntpSessionClose(&s);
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
        reply();
        for (const std::string &t : texts) {
            send(fd, "POST\r\n", 6, 0);
            reply();
            send(fd, t.data(), t.size(), 0);
            reply();
        }
        close(fd);
    }
    state.SetItemsProcessed(state.iterations() * kArticles);
}

BENCHMARK(BM_QuilletPostTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlainClientPosts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    const char *dir = std::getenv("QUILLET_TEST_SERVERS");
    std::map<std::string, std::string> env;
    if (dir) {
        std::ifstream in(std::string(dir) + "/env");
        std::string line;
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
    char tmpl[] = "/tmp/quillet-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;
    BuildDefaultGlobalSettings(&Globals);
    std::strcpy(Globals.postQueueDir, "POSTQ");
    std::strcpy(Globals.articlesDir, "ARTICLES");
    std::strcpy(Globals.headersDir, "HEADERS");
    std::strcpy(Globals.decodeDir, "DECODED");
    CreateStoreDirectories();
    InitDBLock();
    BuildDefaultServers(Servers);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

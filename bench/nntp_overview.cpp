/* Fetching, parsing and merging the overview of a group of 50,000 articles from the private INN
 * on loopback (GROUP, XOVER, merge into a store in a temporary directory), against a plain client
 * that reads the same XOVER answer into memory and does nothing else with it. Also the memory the
 * header work area takes per header. Start the servers first and name their directory:
 *   tests/net/servers start /tmp/quillet-servers
 *   QUILLET_TEST_SERVERS=/tmp/quillet-servers build/release/bench/nntp_overview \
 *     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
 * The first run posts the 50,000 articles (about a minute). */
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

#include "artwnd/artjob.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dynalloc/dynalloc.h"
#include "msgbox/msgbox.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

namespace {

const int kArticles = 50000;
const char *kGroup = "quillet.bench.overview";

std::map<std::string, std::string> Env() {
    std::map<std::string, std::string> env;
    const char *dir = std::getenv("QUILLET_TEST_SERVERS");
    if (!dir) return env;
    std::ifstream in(std::string(dir) + "/env");
    std::string line;
    while (std::getline(in, line))
        if (line.find('=') != std::string::npos) env[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return env;
}

USHORT g_port;

// The group with its articles, posted once.
bool PrepareGroup(const std::map<std::string, std::string> &env) {
    std::string cmd = env.at("QUILLET_TEST_NEWS_SCRIPT") + " newgroup " + env.at("QUILLET_TEST_NEWS_DIR") + " " + kGroup +
                      " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    NetChannel ch;
    NetChannelInit(&ch, 0);
    char line[NET_LINE_MAX + 1];
    if (!NetConnect(&ch, "127.0.0.1", g_port, 10) || !ReadServerLine(&ch, line)) return false;
    SendServerCommand(&ch, FALSE, "GROUP %s\r\n", kGroup);
    ReadServerLine(&ch, line);
    int have = 0;
    std::sscanf(line, "211 %d", &have);
    for (int i = have + 1; i <= kArticles; ++i) {
        SendServerCommand(&ch, FALSE, "POST\r\n");
        ReadServerLine(&ch, line);
        std::string a = "From: Bench Poster <bench@quillet.test>\r\nNewsgroups: " + std::string(kGroup) +
                        "\r\nSubject: Benchmark article number " + std::to_string(i) +
                        (i > 1 ? "\r\nReferences: <parent." + std::to_string(i - 1) + "@quillet.test>" : "") +
                        "\r\n\r\nbody\r\n.\r\n";
        NetSendBytes(&ch, a.data(), a.size());
        if (!ReadServerLine(&ch, line) || std::strncmp(line, "240", 3) != 0) return false;
    }
    NetChannelClose(&ch);
    return true;
}

void SetUpStore() {
    InitDynAlloc();
    SetBoxHook([](PCSZ, PCSZ, ULONG) -> ULONG { return 1; });
    char tmpl[] = "/tmp/quillet-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
    BuildDefaultGlobalSettings(&Globals);
    std::strcpy(Globals.articlesDir, "ARTICLES");
    std::strcpy(Globals.headersDir, "HEADERS");
    std::strcpy(Globals.postQueueDir, "POSTQ");
    std::strcpy(Globals.decodeDir, "DECODED");
    CreateStoreDirectories();
    InitDBLock();
    BuildDefaultServers(Servers);
}

void BM_QuilletFetchParseMerge(benchmark::State &state) {
    std::string key = std::string(1, '\x01') + kGroup;
    double bytesPerHeader = 0;
    for (auto _ : state) {
        NntpSession s;
        NntpSessionInit(&s, 0);
        char line[NET_LINE_MAX + 1];
        if (!NetConnect(&s.net, "127.0.0.1", g_port, 10) || !ReadServerLine(&s.net, line)) {
            state.SkipWithError("no server");
            break;
        }
        NntpStartTask(&s, CMD_ALL_HEADERS, key.c_str());
        // Keep the work area for the count of its memory: the task is run by hand.
        while (!s.done && !s.failed && ReadServerLine(&s.net, line)) HandleServerLine(&s, line);
        state.PauseTiming();
        if (!s.done) state.SkipWithError("task failed");
        bytesPerHeader = (double)(s.headers->texts.capacity() + s.headers->headers.capacity() * sizeof(FetchedHeader)) /
                         (double)s.headers->headers.size();
        NntpSessionClose(&s);
        WaitArticleThreads(); // the merge's follow-up job is not part of the fetch
        state.ResumeTiming();
    }
    state.counters["work_area_bytes_per_header"] = bytesPerHeader;
    state.SetItemsProcessed(state.iterations() * kArticles);
}

void BM_PlainClientReadsXover(benchmark::State &state) {
    std::string buffer;
    for (auto _ : state) {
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
        buffer.clear();
        char block[65536];
        auto readUntil = [&](const char *end) {
            size_t from = buffer.size();
            for (;;) {
                ssize_t n = recv(fd, block, sizeof block, 0);
                if (n <= 0) return;
                buffer.append(block, (size_t)n);
                if (buffer.find(end, from > 8 ? from - 8 : 0) != std::string::npos) return;
            }
        };
        readUntil("\r\n");
        buffer.clear();
        std::string cmd = "GROUP " + std::string(kGroup) + "\r\n";
        send(fd, cmd.data(), cmd.size(), 0);
        readUntil("\r\n");
        cmd = "XOVER 1-" + std::to_string(kArticles) + "\r\n";
        send(fd, cmd.data(), cmd.size(), 0);
        buffer.clear();
        readUntil("\r\n.\r\n");
        benchmark::DoNotOptimize(buffer.data());
        close(fd);
    }
    state.counters["xover_bytes"] = (double)buffer.size();
    state.SetItemsProcessed(state.iterations() * kArticles);
}

BENCHMARK(BM_QuilletFetchParseMerge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainClientReadsXover)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    auto env = Env();
    if (env.count("QUILLET_TEST_NNTP_PORT") == 0) {
        std::fprintf(stderr, "Set QUILLET_TEST_SERVERS to the directory of tests/net/servers start.\n");
        return 2;
    }
    g_port = (USHORT)std::stoi(env.at("QUILLET_TEST_NNTP_PORT"));
    if (!PrepareGroup(env)) {
        std::fprintf(stderr, "Could not prepare the group %s.\n", kGroup);
        return 1;
    }
    SetUpStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

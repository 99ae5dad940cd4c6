/* The helper of bench/road_vs_readers.sh (not a Google Benchmark program): what the script needs
 * done with the program's own code or the benchmarks' shared support.
 *
 *   road_setup post GROUP COUNT     the group in the private INN, holding COUNT articles
 *   road_setup home DIR GROUP       a fresh data directory as a user leaves it after the welcome:
 *                                   news server 0 is the private INN, online at start; new headers
 *                                   are fetched when a group's window opens, without asking and
 *                                   without a limit; GROUP is subscribed in a book
 *   road_setup plain GROUP COUNT    the anchor: the plain client reads XOVER 1-COUNT of GROUP into
 *                                   memory once (connect, GROUP, XOVER, nothing else); prints the
 *                                   bytes it read
 *
 * The private INN is the one named by QUILLET_TEST_SERVERS (tests/net/servers start DIR). */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dblock/subs.h"
#include "support/benchsupport.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: road_setup post GROUP COUNT | home DIR GROUP | plain GROUP COUNT\n");
    return 2;
}

int Home(const char *dir, const char *group, USHORT port)
{
    InitDynAlloc();
    SetBoxHook([](PCSZ, PCSZ, ULONG) -> ULONG { return 1; });
    if (chdir(dir) != 0) {
        std::perror(dir);
        return 1;
    }
    if (!RestoreProgramSettings())
        return 1;
    ServerRecord &news = Servers[0];
    news.flags |= SERVER_DEFINED;
    std::snprintf(news.name, sizeof news.name, "Private INN");
    std::snprintf(news.alias, sizeof news.alias, "Private INN");
    std::snprintf(news.host, sizeof news.host, "127.0.0.1");
    news.port = port;
    news.onlineAtStart = 1;
    news.newGroupsAtStart = 0;
    Globals.firstRun = 0;
    Globals.autoHeaders = 1; /* new headers whenever a group's window opens */
    Globals.promptOverOn = 0;
    Globals.limitOn = 0;
    Globals.queueSavePolicy = 0;
    Globals.queueLoadPolicy = 0;
    Globals.confirmations[0] &= (UCHAR) ~(CONFIRM0_SHUTDOWN | CONFIRM0_CLOSE_UNSENT);
    if (!SaveProgramSettings())
        return 1;
    std::strcpy(Globals.articlesDir, "ARTICLES");
    std::strcpy(Globals.headersDir, "HEADERS");
    std::strcpy(Globals.postQueueDir, "POSTQ");
    std::strcpy(Globals.decodeDir, "DECODED");
    CreateStoreDirectories();
    if (!InitDBLock())
        return 1;
    SubsTree *tree = nullptr;
    HEV ev = NULLHANDLE;
    if (!LockSubsData(&tree, &ev))
        return 1;
    SubsNode *book = AddSubsNode(tree, tree->nodes[0], "Road", 1, NODE_BOOK);
    bool ok = book && AddSubsNode(tree, book, group, 1, NODE_GROUP) && SaveSubsFile(tree, SUBS_FILE);
    UnlockSubsData(tree);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return Usage();
    const std::string what = argv[1];
    const std::map<std::string, std::string> env = bench::TestServers();
    const USHORT port = bench::NewsPort(env);
    if (!port)
        return 1;
    if (what == "post")
        return bench::PrepareNewsGroup(env, port, argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (what == "home")
        return Home(argv[2], argv[3], port);
    if (what == "plain") {
        std::string buffer;
        if (!bench::PlainXover(port, argv[2], std::atoi(argv[3]), buffer))
            return 1;
        std::printf("%zu\n", buffer.size());
        return 0;
    }
    return Usage();
}

// Fuzz target: the news server's replies as the news dialogue reads them off the connection:
// status lines, answers of several lines with their dot rule, overview and Xref lines merged into
// a group of the store, LIST and NEWGROUPS answers merged into the group list, the login asked
// for in the middle. The first byte picks the task, the rest is what the server sends after it.
#include <cstring>

#include "artwnd/artjob.h"
#include "dblock/headers.h"
#include "netfeed.h"
#include "nntp/session.h"
#include "pcsmgr/pcsmgr.h"
#include "storesetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const LONG commands[] = {CMD_ALL_HEADERS, CMD_NEW_HEADERS, CMD_GROUP_LIST, CMD_NEW_GROUPS, CMD_CANCEL};
    if (size < 1 || size > 1000000)
        return 0;
    fuzz::Store store;
    std::memset(Servers, 0, sizeof Servers);
    Servers[0].flags = SERVER_DEFINED;
    std::strcpy(Servers[0].user, "me");
    std::strcpy(Servers[0].password, "pw");
    std::memset(ServerOnline, 0, sizeof ServerOnline);
    InitPcsMgr();
    ProcessMgrCreate();
    // The group holds three headers already, the middle one kept, for the merges to meet.
    GroupHeaderData *group = nullptr;
    if (LockHeaderData(&group, 1, "\x01" "fuzz.group", nullptr, __LINE__, __FILE__) == 1) {
        for (ULONG n = 1; n <= 3; ++n) {
            ArticleHeaderValues v{};
            v.number = n;
            v.idxOffset = (ULONG)-1;
            v.flags = n == 2 ? HF_KEPT : 0;
            v.xrfOffset = -1;
            v.subject = "stored";
            v.composer = "c";
            v.msgIdLocal = n == 2 ? "m2@h" : "old";
            v.messageId = "";
            v.parentLocal = "";
            AddGroupHeader(group, &v);
        }
        group->info.low = 1;
        group->info.last = group->info.high = 3;
        UnlockHeaderData(group, __LINE__, __FILE__);
    }
    {
        LONG command = commands[data[0] % (sizeof commands / sizeof commands[0])];
        fuzz::ServerFeed feed(data + 1, size - 1);
        NntpSession s;
        if (!NntpSessionInit(&s, 0))
            std::abort();
        s.net.socket = feed.Client();
        s.net.timeoutSeconds = 5;
        BYTE cancel[CANCEL_RECORD_SIZE] = {};
        std::strcpy((char *)cancel, "an old post");
        std::strcpy((char *)cancel + 255, "me@quillet.test");
        std::strcpy((char *)cancel + 510, "<old@quillet.test>");
        std::strcpy((char *)cancel + 765, "fuzz.group");
        if (NntpStartTask(&s, command, "\x01" "fuzz.group", cancel, sizeof cancel))
            NntpRunTask(&s);
        NntpSessionClose(&s);
    }
    WaitArticleThreads();
    ProcessMgrDestroy();
    return 0;
}

// The store driver of the crash test: in a data directory, again and again, it does what the
// program does with its store: new headers for a few groups from a news server through the task
// queue and a real connection, purging, compacting, and saving every store file. It prints a line
// as each stage starts (and one per group when a save is complete), so that a test can kill it at
// chosen moments.
//   storedriver DATADIR PORT CYCLES GROUP...    (CYCLES 0: until killed)
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "artwnd/artjob.h"
#include "dblock/groupindex.h"
#include "dblock/grouplist.h"
#include "dblock/lockdata.h"
#include "dblock/subs.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "support/slots.h"
#include "support/storecheck.h"
#include "support/wait.h"

namespace {

void Say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string &why)
{
    Say("failed %s", why.c_str());
    std::_Exit(1);
}

// The queues of server 0 are empty and no connection is working on a task.
bool Idle()
{
    return TaskManagerIdle(0);
}

ULONG HeaderCount(const std::string &key)
{
    GroupHeaderData *d = nullptr;
    if (LockHeaderDataWait(&d, key.c_str(), __LINE__, __FILE__) != 1)
        return 0;
    ULONG n = d->info.headerCount;
    UnlockHeaderData(d, __LINE__, __FILE__);
    return n;
}

void RunJobs(const std::vector<std::string> &keys, ULONG flags)
{
    for (const std::string &key : keys)
        if (!StartArticleThread(0, flags, key.c_str(), nullptr))
            Fail("no article job for " + key);
    WaitArticleThreads();
}

// The groups subscribed in a book of their own (once), as the subscribing commands leave them.
void Subscribe(const std::vector<std::string> &names)
{
    SubsTree *tree = nullptr;
    HEV ev = NULLHANDLE;
    if (!LockSubsData(&tree, &ev))
        Fail("the subscriptions are locked");
    SubsNode *book = FindBook(tree, 1);
    if (!book)
        book = AddSubsNode(tree, tree->nodes[0], "Crash", 1, NODE_BOOK);
    if (book && !book->firstChild)
        for (const std::string &name : names)
            AddSubsNode(tree, book, name.c_str(), 1, NODE_GROUP);
    UnlockSubsData(tree);
}

// A mail waiting for the (offline) mail server, so that POST.DAT and OFFLINE.DAT have content.
void QueueMail()
{
    for (LONG s = 0; s < POST_QUEUE_SLOTS; ++s) {
        PostQueueEntry *e = QueryPostQueueEntry(s);
        if (e && e->inUse)
            return;
    }
    const char *file = "00000001.PQ"; /* queued by its name in the post directory */
    std::string path = std::string(StoreDirectory(Globals.postQueueDir)) + "/" + file;
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        Fail("no message file");
    std::fputs("From: Driver <d@quillet.test>\r\nTo: r@quillet.test\r\nSubject: waiting\r\n\r\nbody\r\n", fp);
    std::fclose(fp);
    const char to[1][255] = {"r@quillet.test"};
    StoredTime date{};
    LONG slot = EnqueuePost(file, "waiting", "d@quillet.test", &date, 1, POST_KIND_MAIL, "", to, 1, "");
    if (slot < 0)
        Fail("the mail was not queued");
    SubmitPost(QueryPostQueueEntry(slot), slot);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: storedriver DATADIR PORT CYCLES GROUP...\n");
        return 2;
    }
    const std::string dataDir = argv[1];
    const int port = std::atoi(argv[2]), cycles = std::atoi(argv[3]);
    std::vector<std::string> names, keys;
    for (int i = 4; i < argc; ++i) {
        names.push_back(argv[i]);
        char key[INDEX_KEY_SIZE];
        MakeGroupKey(key, sizeof key, 1, argv[i]);
        keys.push_back(key);
    }
    if (!OpenStoreAt(dataDir, (unsigned short)port))
        Fail("the store did not open");
    // Keep the newest headers only, so that every purge drops some and every fetch brings them back.
    Globals.keepRecent = 1;
    Globals.keepRecentCount = 500;
    Subscribe(names);
    QueueMail();
    // Whatever the last run left in the queue (loaded from OFFLINE.DAT) runs first.
    if (!WaitUntil(Idle, kServerSeconds))
        Fail("the loaded tasks did not finish");
    Say("started");

    for (int cycle = 1; cycles == 0 || cycle <= cycles; ++cycle) {
        Say("stage fetch %d", cycle);
        if (cycle == 1 && !ProcessMgrAddCommand(CMD_GROUP_LIST, 0, nullptr, 0, 0))
            Fail("the group list task was refused");
        for (const std::string &key : keys) {
            // A header task for the offline server too: it stays queued, for OFFLINE.DAT.
            if (!TaskExists(CMD_NEW_HEADERS, 3, key.c_str()))
                ProcessMgrAddCommand(CMD_NEW_HEADERS, 3, strdup(key.c_str()), (ULONG)key.size() + 1, 0);
            if (!ProcessMgrAddCommand(CMD_ALL_HEADERS, 0, strdup(key.c_str()), (ULONG)key.size() + 1, 0))
                Fail("the header task for " + key + " was refused");
        }
        if (!WaitUntil(Idle, kServerSeconds))
            Fail("the header tasks did not finish");
        WaitArticleThreads();
        for (size_t g = 0; g < keys.size(); ++g)
            Say("fetched %s %lu", names[g].c_str(), (unsigned long)HeaderCount(keys[g]));

        Say("stage purge %d", cycle);
        RunJobs(keys, AJ_PURGE);

        Say("stage compact %d", cycle);
        RunJobs(keys, AJ_COMPACT);

        Say("stage save %d", cycle);
        RunJobs(keys, AJ_SAVE);
        SubsTree *tree = nullptr;
        HEV ev = NULLHANDLE;
        if (!LockSubsData(&tree, &ev))
            Fail("the subscriptions are locked");
        int ok = SaveSubsFile(tree, SUBS_FILE);
        UnlockSubsData(tree);
        GroupList *list = nullptr;
        if (!LockGroupsData(&list, &ev))
            Fail("the group list is locked");
        ok &= SaveGroupsFile(list, GROUP_LIST_FILE);
        UnlockGroupsData(list);
        ok &= SaveHeadersIndex() != 0;
        ok &= ProcessMgrSave(0) == MBID_YES;
        SavePostQueue();
        if (!ok)
            Fail("a store file was not saved");
        for (size_t g = 0; g < keys.size(); ++g)
            Say("saved %s %lu", names[g].c_str(), (unsigned long)HeaderCount(keys[g]));
    }
    Say("done");
    CloseStore();
    return 0;
}

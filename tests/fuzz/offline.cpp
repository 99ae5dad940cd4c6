// Fuzz target: the saved task queue (OFFLINE.DAT) loaded into the task manager at start-up: the
// check of the whole file, then every record queued. Whatever loads must save, load and save
// again to the same bytes.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "pcsmgr/pcsmgr.h"
#include "storesetup.h"

namespace {

std::vector<char> SaveQueue()
{
    ProcessMgrSave(0);
    std::ifstream in(OFFLINE_FILE, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Restart()
{
    ProcessMgrDestroy();
    InitPcsMgr();
    ProcessMgrCreate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Store store;
    std::memset(Servers, 0, sizeof Servers);
    for (LONG s : {0, 3, MAIL_SERVER_SLOT})
        Servers[s].flags = SERVER_DEFINED;
    std::memset(ServerOnline, 0, sizeof ServerOnline);
    Globals.queueSavePolicy = 0;
    Globals.queueLoadPolicy = 0;
    InitPcsMgr();
    ProcessMgrCreate();
    fuzz::WriteFile(OFFLINE_FILE, data, size);
    if (ProcessMgrLoad() > 0) {
        std::vector<char> first = SaveQueue();
        Restart();
        ProcessMgrLoad();
        if (SaveQueue() != first)
            __builtin_trap();
    }
    ProcessMgrDestroy();
    return 0;
}

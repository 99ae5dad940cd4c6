// Network start-up: the shared locks (post queue, subscription tree; the offline latch keeps its
// own inside the task manager) and the decoding tables the received articles need. Sockets need
// no library start on this system; SIGPIPE never comes since every send says MSG_NOSIGNAL.
#include "nntp/tcpip.h"

#include <mutex>

#include "dynalloc/mutex.h"
#include "log/log.h"
#include "mime/charset.h"
#include "mime/decoders.h"
#include "postq/postqueue.h"

#include <pm/kernel.h>

namespace {

HMTX SubsMutex = NULLHANDLE;
std::once_flag SubsOnce;

} // namespace

extern "C" HMTX SubscriptionTreeMutex(void)
{
    std::call_once(SubsOnce, [] {
        if (DosCreateMutexSem(nullptr, &SubsMutex, 0, FALSE) != NO_ERROR) {
            LogOut(LOG_ERROR, "(NNTP) The subscription tree's lock could not be made.");
            SubsMutex = NULLHANDLE;
        }
    });
    return SubsMutex;
}

extern "C" void InitTCPIP(void)
{
    InitBase64Table();
    RegisterCharsetTables();
    PostQueueMutex();
    SubscriptionTreeMutex();
    LogOut(LOG_DEBUG1, "(NNTP) Network start-up done.");
}

extern "C" void DeInitTCPIP(void)
{
    // The locks stay until the process ends: worker threads may still be finishing.
    LogOut(LOG_DEBUG1, "(NNTP) Network shut down.");
}

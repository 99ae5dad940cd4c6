// Stand-ins for the task manager's offline latch until it lands: a server is never taken offline
// here, so no box is shown for it.
#include "log/log.h"
#include "log/pending.h"
#include "pcsmgr/pcsmgr.h"

extern "C" QUILLET_PENDING ULONG SetServerOffline(LONG server) {
    LogOut(LOG_WARNING, "(NNTP) Server %d cannot go offline: the task manager is not built yet.", (int)server);
    return 0;
}

extern "C" QUILLET_PENDING void ClearServerErrorLatch(void) {}

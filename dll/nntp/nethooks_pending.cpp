// Stand-ins for the task manager's server state until it lands: a server is never taken offline
// here, so no box is shown for it.
#include "log/log.h"
#include "log/pending.h"
#include "nntp/nethooks.h"

extern "C" QUILLET_PENDING BOOL SetServerOffline(ULONG server) {
    LogOut(LOG_WARNING, "(NNTP) Server %u cannot go offline: the task manager is not built yet.", (unsigned)server);
    return 0;
}

extern "C" QUILLET_PENDING void ClearServerErrorLatch(void) {}

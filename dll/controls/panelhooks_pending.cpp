/* Stand-ins for the task manager's functions that the status panels call, until it is linked
 * in: no connections are counted, and the indicator's clicks are logged and do nothing. */
#include "controls/panelhooks.h"

#include "log/log.h"
#include "log/pending.h"

extern "C" {

QUILLET_PENDING LONG QueryConnectionsInUse(void) {
    static bool told = false;
    if (!told) LogOut(LOG_INFO, "[STATUS] The task manager is not built yet: no connections are counted");
    told = true;
    return 0;
}

QUILLET_PENDING ULONG TerminateConnections(LONG server, LONG) {
    LogOut(LOG_ERROR, "[STATUS] The task manager is not built yet: connections of server %d not ended", (int)server);
    return 0;
}

QUILLET_PENDING ULONG GoOnline(LONG server) {
    LogOut(LOG_ERROR, "[STATUS] The task manager is not built yet: server %d not brought online", (int)server);
    return 0;
}

}  // extern "C"

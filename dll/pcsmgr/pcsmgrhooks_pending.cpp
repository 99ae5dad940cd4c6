/* The product's stand-ins for the task manager's neighbours that are not built yet (the control
 * panel and the group window). Each is weak, so the real function replaces
 * it at link time; each logs once that its neighbour is missing and fails. Delete a stand-in
 * here when its real function lands. */
#include "pcsmgr/pcsmgrhooks.h"

#include "log/log.h"
#include "log/pending.h"

#include <atomic>

namespace {
void NotBuilt(std::atomic<bool> &logged, const char *function, const char *neighbour)
{
    if (!logged.exchange(true))
        LogOut(LOG_WARNING, "[PCSMGR] %s: the %s is not built yet", function, neighbour);
}
}  // namespace

#define PENDING(function, neighbour)                                                                    \
    do {                                                                                                \
        static std::atomic<bool> logged{false};                                                         \
        NotBuilt(logged, function, neighbour);                                                          \
    } while (0)

extern "C" {

}

}  // extern "C"

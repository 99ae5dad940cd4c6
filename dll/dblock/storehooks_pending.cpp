/* The product's stand-ins for the store's neighbours that are not built yet (the group window,
 * the control panel, the settings notebook, the article thread and the task manager). Each is
 * weak, so the real function replaces it at link time; each logs once that its neighbour is
 * missing and answers with failure or "nothing there", and the store's callers act on that.
 * Delete a stand-in here when its real function lands. */
#include "dblock/storehooks.h"

#include "log/log.h"
#include "log/pending.h"

#include <atomic>

namespace {
/* One log line per stand-in and run: callers such as FindArticleWindow run on every lock wait. */
void NotBuilt(std::atomic<bool> &logged, const char *function, const char *neighbour)
{
    if (!logged.exchange(true))
        LogOut(LOG_WARNING, "[DBLOCK] %s: the %s is not built yet", function, neighbour);
}
}  // namespace

#define PENDING(function, neighbour)                                                                    \
    do {                                                                                                \
        static std::atomic<bool> logged{false};                                                         \
        NotBuilt(logged, function, neighbour);                                                          \
    } while (0)

extern "C" {

QUILLET_PENDING void UpdateGroupDisplay(void *, struct _GroupHeaderData *)
{
    PENDING("UpdateGroupDisplay", "control panel");
}

QUILLET_PENDING int SaveBookExpandState(struct _SubsTree *)
{
    PENDING("SaveBookExpandState", "control panel");
    return 0;
}

QUILLET_PENDING void SetNewGroupsTabTitle(const char *)
{
    PENDING("SetNewGroupsTabTitle", "control panel");
}

QUILLET_PENDING void *SubsTreeSelectedRow(void)
{
    PENDING("SubsTreeSelectedRow", "Subscriptions view");
    return nullptr;
}

QUILLET_PENDING void *SubsTreeRowPrevious(void *)
{
    PENDING("SubsTreeRowPrevious", "Subscriptions view");
    return nullptr;
}

QUILLET_PENDING int SubsTreeRowInfo(void *, SubsRowInfo *)
{
    PENDING("SubsTreeRowInfo", "Subscriptions view");
    return 0;
}

}  // extern "C"

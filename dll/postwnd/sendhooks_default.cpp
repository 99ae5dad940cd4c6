/* Stand-ins for the task manager's functions until it is linked in: they log and do nothing,
 * so a re-edited post's old version is not ended (and the user can remove it from the queue).
 * They are weak, so the real functions replace them; delete each one here when it exists. */
#include "postwnd/sendhooks.h"

#include "log/log.h"

extern "C" {

__attribute__((weak)) struct _ProcessManagerState *QueryProcessManagerState(void) { return nullptr; }

__attribute__((weak)) struct _TaskRecord *FindPostTask(struct _ProcessManagerState *, LONG postSlot,
                                                       struct _ConnectionSlot **slotOut)
{
    if (slotOut)
        *slotOut = nullptr;
    LogOut(LOG_ERROR, "[POSTWND] No task manager: the pending send of queued post %d was not found", (int)postSlot);
    return nullptr;
}

__attribute__((weak)) void KillTask(struct _ProcessManagerState *, struct _TaskRecord *, struct _ConnectionSlot *) {}

} // extern "C"

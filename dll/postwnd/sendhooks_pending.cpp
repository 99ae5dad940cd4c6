/* Stand-ins for the task manager's functions until it is linked in: they log that it is not
 * built yet and fail, so a re-edited post's old version is not ended (and the user can remove it
 * from the queue). They are weak, so the real functions replace them; delete each one here when
 * it exists. */
#include "postwnd/sendhooks.h"

#include "log/log.h"
#include "log/pending.h"

extern "C" {

QUILLET_PENDING struct _ProcessManagerState *QueryProcessManagerState(void)
{
    LogOut(LOG_WARNING, "[POSTWND] QueryProcessManagerState: the task manager is not built yet");
    return nullptr;
}

QUILLET_PENDING struct _TaskRecord *FindPostTask(struct _ProcessManagerState *, LONG postSlot,
                                                 struct _ConnectionSlot **slotOut)
{
    if (slotOut)
        *slotOut = nullptr;
    LogOut(LOG_ERROR, "[POSTWND] FindPostTask: the task manager is not built yet; the pending send of queued "
                      "post %d was not found",
           (int)postSlot);
    return nullptr;
}

QUILLET_PENDING void KillTask(struct _ProcessManagerState *, struct _TaskRecord *, struct _ConnectionSlot *)
{
    LogOut(LOG_ERROR, "[POSTWND] KillTask: the task manager is not built yet; no task was ended");
}

}  // extern "C"

/* Stand-ins for the post queue and the task manager until they are linked in: each logs and
 * fails cleanly (nothing is queued, the message file stays in the post directory). They are
 * weak, so the real functions replace them; delete each one here when its real one exists. */
#include "postwnd/sendhooks.h"

#include "log/log.h"

extern "C" {

__attribute__((weak)) int EnqueuePost(const char *file, const char *subject, const char *, const struct tm *,
                                      LONG, LONG kind, OutgoingMessage *, const char *)
{
    LogOut(LOG_ERROR, "[POSTWND] No post queue: %s \"%s\" (%s) was not queued", kind ? "mail" : "post",
           subject ? subject : "", file ? file : "");
    return 0;
}

__attribute__((weak)) int QueryPostQueueSlot(LONG, CHAR *subjectOut, size_t size)
{
    if (subjectOut && size)
        subjectOut[0] = 0;
    return 0;
}

__attribute__((weak)) struct _ProcessManagerState *QueryProcessManagerState(void) { return nullptr; }

__attribute__((weak)) struct _TaskRecord *FindPostTask(struct _ProcessManagerState *, LONG,
                                                       struct _ConnectionSlot **slotOut)
{
    if (slotOut)
        *slotOut = nullptr;
    return nullptr;
}

__attribute__((weak)) void KillTask(struct _ProcessManagerState *, struct _TaskRecord *task, struct _ConnectionSlot *)
{
    if (task)
        LogOut(LOG_ERROR, "[POSTWND] No task manager: the pending send was not ended");
}

} // extern "C"

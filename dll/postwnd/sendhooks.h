/* The store and the task manager as the send thread sees them: filing a finished message in
 * the post queue (which hands it to the task manager), and finding and ending the pending send
 * of a queued post that is being edited again. Until those subsystems are linked in, default
 * versions (sendhooks_default.cpp) log and fail cleanly. */
#ifndef QUILLET_POSTWND_SENDHOOKS_H
#define QUILLET_POSTWND_SENDHOOKS_H

#include <pm/os2def.h>
#include <time.h>

#include "postwnd/outmsg.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _ProcessManagerState;
struct _TaskRecord;
struct _ConnectionSlot;

/* Enters a written message file in the post queue and submits it; kind 1 mail, 0 news; the
 * date is the message's broken-down Universal Time. 1 when queued, 0 when not. */
int EnqueuePost(const char *file, const char *subject, const char *sender, const struct tm *date, LONG lines,
                LONG kind, OutgoingMessage *message, const char *attachment);
/* 1 when the post-queue slot is in use; its subject goes to subjectOut (size bytes). */
int QueryPostQueueSlot(LONG slot, CHAR *subjectOut, size_t size);
/* The task manager's state record (null when there is none). */
struct _ProcessManagerState *QueryProcessManagerState(void);
/* The queued or running 600/16003 task of a post-queue slot; slotOut gets its connection. */
struct _TaskRecord *FindPostTask(struct _ProcessManagerState *state, LONG postSlot,
                                 struct _ConnectionSlot **slotOut);
void KillTask(struct _ProcessManagerState *state, struct _TaskRecord *task, struct _ConnectionSlot *slot);

#ifdef __cplusplus
}
#endif

#endif

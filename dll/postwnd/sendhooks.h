/* The store and the task manager as the send thread sees them: filing a finished message in
 * the post queue (QueueMessage, over the post queue's EnqueuePost), and finding and ending the
 * pending send of a queued post that is being edited again. The task manager's functions are
 * declared here as the send thread calls them. */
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

/* The task manager's state record (null when there is none). */
struct _ProcessManagerState *QueryProcessManagerState(void);
/* The queued or running 600/16003 task of a post-queue slot; slotOut gets its connection. */
struct _TaskRecord *FindPostTask(struct _ProcessManagerState *state, LONG postSlot,
                                 struct _ConnectionSlot **slotOut);
void KillTask(struct _ProcessManagerState *state, struct _TaskRecord *task, struct _ConnectionSlot *slot);

/* Enters a written message file in the post queue with the message's group and list (its
 * recipients for mail, its newsgroups for news); date is the message's Universal Time. 1 when
 * queued; 0 when the queue refused it (the user has been told, the file stays). */
int QueueMessage(OutgoingMessage *message, const char *subject, const char *sender, const struct tm *date,
                 LONG lines, int isMail, const char *attachment);
/* 1 when the post-queue slot is in use; its subject goes to subjectOut (size bytes). */
int QueryPostQueueSlot(LONG slot, CHAR *subjectOut, size_t size);

#ifdef __cplusplus
}
#endif

#endif

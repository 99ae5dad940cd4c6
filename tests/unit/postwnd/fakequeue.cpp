/* The tests' post queue and task manager: records what the send thread hands over. */
#include "fakepost.h"

#include "postwnd/sendhooks.h"

std::vector<QueuedPost> Queued;
int QueueRefuses;
LONG FakeSlotInUse = -1;
std::string FakeSlotSubject;
int FakeKilled;
static int FakeTask;

extern "C" int EnqueuePost(const char *file, const char *subject, const char *sender, const struct tm *date,
                           LONG lines, LONG kind, OutgoingMessage *message, const char *attachment)
{
    if (QueueRefuses)
        return 0;
    QueuedPost q;
    q.file = file;
    q.subject = subject;
    q.sender = sender;
    q.attachment = attachment;
    q.date = *date;
    q.lines = lines;
    q.kind = kind;
    q.groupKey = message->groupKey;
    LONG n = kind ? message->recipientCount : message->newsgroupCount;
    for (LONG i = 0; i < n; i++)
        q.list.push_back(kind ? message->recipients[i] : message->newsgroups[i]);
    Queued.push_back(q);
    return 1;
}

extern "C" int QueryPostQueueSlot(LONG slot, CHAR *subjectOut, size_t size)
{
    if (slot != FakeSlotInUse)
        return 0;
    snprintf(subjectOut, size, "%s", FakeSlotSubject.c_str());
    return 1;
}

extern "C" struct _TaskRecord *FindPostTask(struct _ProcessManagerState *, LONG postSlot,
                                            struct _ConnectionSlot **slotOut)
{
    *slotOut = nullptr;
    return postSlot == FakeSlotInUse ? reinterpret_cast<struct _TaskRecord *>(&FakeTask) : nullptr;
}

extern "C" void KillTask(struct _ProcessManagerState *, struct _TaskRecord *task, struct _ConnectionSlot *)
{
    if (task == reinterpret_cast<struct _TaskRecord *>(&FakeTask))
        FakeKilled++;
}

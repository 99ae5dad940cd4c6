/* The send tests' view of the post queue (the real one, read back slot by slot) and a task
 * manager that records which queued post's task was ended. */
#include "fakepost.h"

#include "postq/postqueue.h"
#include "postwnd/sendhooks.h"

int FakeKilled;
static int FakeTask;
static LONG FakeTaskSlot = -1;

void SetFakePostTask(LONG slot)
{
    FakeTaskSlot = slot;
    FakeKilled = 0;
}

std::vector<QueuedPost> QueuedPosts()
{
    std::vector<QueuedPost> out;
    for (LONG slot = 0; slot < POST_QUEUE_SLOTS; slot++) {
        const PostQueueEntry *e = QueryPostQueueEntry(slot);
        if (!e || !e->inUse)
            continue;
        QueuedPost q;
        q.slot = slot;
        q.file = e->file;
        q.subject = e->subject;
        q.sender = e->sender;
        q.attachment = e->attachment;
        memset(&q.date, 0, sizeof q.date);
        q.date.tm_sec = e->date.sec;
        q.date.tm_min = e->date.min;
        q.date.tm_hour = e->date.hour;
        q.date.tm_mday = e->date.mday;
        q.date.tm_mon = e->date.mon;
        q.date.tm_year = e->date.year;
        q.date.tm_wday = e->date.wday;
        q.date.tm_yday = e->date.yday;
        q.lines = e->lines;
        q.kind = e->kind;
        q.groupKey = e->key;
        for (LONG i = 0; i < e->count && i < POST_RECIPIENTS; i++)
            q.list.push_back(e->recipients[i]);
        out.push_back(q);
    }
    return out;
}

extern "C" struct _TaskRecord *FindPostTask(struct _ProcessManagerState *, LONG postSlot,
                                            struct _ConnectionSlot **slotOut)
{
    *slotOut = nullptr;
    return postSlot == FakeTaskSlot ? reinterpret_cast<struct _TaskRecord *>(&FakeTask) : nullptr;
}

extern "C" void KillTask(struct _ProcessManagerState *, struct _TaskRecord *task, struct _ConnectionSlot *)
{
    if (task == reinterpret_cast<struct _TaskRecord *>(&FakeTask))
        FakeKilled++;
}

/* The send tests' view of the post queue (the real one, read back slot by slot). */
#include "testpost.h"

#include "postq/postqueue.h"

// Copies the entries in use into records that own their strings, so a test can keep them after the
// queue is reset; since free slots are skipped, an index in the result need not equal the slot.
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
        // Members that are not copied below, such as tm_isdst, get a defined value.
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
        // Stops at POST_RECIPIENTS even if the entry's count is larger.
        for (LONG i = 0; i < e->count && i < POST_RECIPIENTS; i++)
            q.list.push_back(e->recipients[i]);
        out.push_back(q);
    }
    return out;
}

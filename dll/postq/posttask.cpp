/* The parameter records of the post (600, 516 bytes) and mail (16003, 2376 bytes) tasks that
 * hand a queued message to the task manager. */
#include "postq/postqueue.h"
#include "dblock/storebytes.h"

#include <cstring>

extern "C" void BuildPostTaskParams(const PostQueueEntry *e, LONG slot, BYTE *out)
{
    std::memset(out, 0, POST_TASK_SIZE);
    PutText(out, 0, 255, e->file);
    PutText(out, 255, 255, e->subject);
    PutI32(out, 512, slot);
}

extern "C" void BuildMailTaskParams(const PostQueueEntry *e, LONG slot, BYTE *out)
{
    std::memset(out, 0, MAIL_TASK_SIZE);
    PutText(out, 0, 255, e->file);
    PutText(out, 255, 255, e->subject);
    PutText(out, 510, 255, e->sender);
    PutI32(out, 768, slot);
    LONG count = e->count < 0 ? 0 : e->count > POST_RECIPIENTS ? POST_RECIPIENTS : e->count;
    for (LONG i = 0; i < POST_RECIPIENTS; i++)
        PutText(out, 772 + (size_t)i * POST_RECIPIENT_SIZE, POST_RECIPIENT_SIZE, i < count ? e->recipients[i] : "");
    PutI32(out, 2372, count);
}

/* The send thread's hand-over to the post queue: a finished message file with its subject,
 * sender, date, line count, group and list, and the look-up of a queued post's subject. */
#include "postwnd/sendhooks.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#include "dynalloc/mutex.h"
#include "mime/decoders.h"
#include "postq/postqueue.h"
#include "postwnd/recipients.h"

int QueueMessage(OutgoingMessage *m, const char *subject, const char *sender, const struct tm *date, LONG lines,
                 int isMail, const char *attachment)
{
    StoredTime when;
    when.sec = date->tm_sec;
    when.min = date->tm_min;
    when.hour = date->tm_hour;
    when.mday = date->tm_mday;
    when.mon = date->tm_mon;
    when.year = date->tm_year;
    when.wday = date->tm_wday;
    when.yday = date->tm_yday;
    when.isdst = date->tm_isdst;
    const char(*list)[255] = isMail ? m->recipients : m->newsgroups;
    LONG count = isMail ? m->recipientCount : m->newsgroupCount;
    /* The mail server is given the bare address of every recipient, blind copies included. */
    std::unique_ptr<CHAR[][MESSAGE_LIST_ITEM]> envelope;
    if (isMail && count > 0) {
        envelope.reset(new CHAR[count][MESSAGE_LIST_ITEM]);
        LONG kept = 0;
        for (LONG i = 0; i < count; i++) {
            EnvelopeAddress(m->recipients[i], envelope[kept], MESSAGE_LIST_ITEM);
            if (envelope[kept][0]) /* "Cc:" alone names nobody */
                kept++;
        }
        list = envelope.get();
        count = kept;
    }
    /* The queue shows, files into the sent-posts group and reopens the subject as the user reads
     * it: the header's encoded words go back into the program's text (the message file keeps the
     * header as it is sent). */
    CHAR shown[ENCODED_HEADER_SIZE];
    snprintf(shown, sizeof shown, "%s", subject ? subject : "");
    DecodeEncodedWords(shown, sizeof shown, m->groupKey);
    return EnqueuePost(m->fileName, shown, sender, &when, lines, isMail ? POST_KIND_MAIL : POST_KIND_NEWS,
                       m->groupKey, list, count, attachment) >= 0;
}

int QueryPostQueueSlot(LONG slot, CHAR *subjectOut, size_t size)
{
    if (size)
        subjectOut[0] = 0;
    HMTX mutex = PostQueueMutex();
    ULONG owned = MutexRequest(mutex, __FILE__, __LINE__);
    const PostQueueEntry *e = QueryPostQueueEntry(slot);
    int inUse = e && e->inUse;
    if (inUse && size) {
        size_t n = strnlen(e->subject, sizeof e->subject);
        if (n >= size)
            n = size - 1;
        memcpy(subjectOut, e->subject, n);
        subjectOut[n] = 0;
    }
    if (owned)
        MutexRelease(mutex, __FILE__, __LINE__);
    return inUse;
}

/* One message of a pass without attachments, and the filling of an outgoing message from the
 * post window that every message (plain or a part of an attachment) starts with. */
#include "postwnd/postsend.h"

#include <stdlib.h>
#include <string.h>

#include "log/log.h"
#include "mime/codecgroup.h"
#include "mime/encoders.h"
#include "mime/msgdate.h"
#include "postwnd/sendhooks.h"

// Fills an outgoing message from the post window, writes its headers and queues it. A caller
// zeroes the record once, then for each message calls BeginMessagePart, writes the body into the
// open file, closes it and queues it, with ReleaseOutgoingMessage at the very end. The two address
// arrays are kept from one part to the next, while the texts and lists are filled in again.
// BuildPlainMessage runs this whole sequence for a single message.
static LONG CopyList(PostWindowData *post, ULONG listId, CHAR (*items)[MESSAGE_LIST_ITEM])
{
    LONG n = PostListCount(post, listId);
    if (n < 0)
        n = 0;
    if (n > MAX_MESSAGE_LIST) {
        LogOut(LOG_WARNING, "[POSTWND] %d entries in list %u; only the first %d are used", (int)n, (unsigned)listId,
               MAX_MESSAGE_LIST);
        n = MAX_MESSAGE_LIST;
    }
    for (LONG i = 0; i < n; i++) {
        // Emptied first, so that an entry the call leaves unfilled reads as an empty text.
        items[i][0] = 0;
        PostListItem(post, listId, i, items[i], MESSAGE_LIST_ITEM);
        items[i][MESSAGE_LIST_ITEM - 1] = 0;
    }
    return n;
}

// The subject passed in must not be m->subject: it is copied over subjectText, which the header
// writers encode in place, so each part passes its text afresh.
int FillOutgoingMessage(PostWindowData *post, OutgoingMessage *m, const char *subject, int isMail)
{
    PostWindowData *w = post;
    if (!m->newsgroups)
        m->newsgroups = (CHAR(*)[MESSAGE_LIST_ITEM])calloc(MAX_MESSAGE_LIST, MESSAGE_LIST_ITEM);
    if (!m->recipients)
        m->recipients = (CHAR(*)[MESSAGE_LIST_ITEM])calloc(MAX_MESSAGE_LIST, MESSAGE_LIST_ITEM);
    // An array that was allocated stays in the record, so the caller has to release the record
    // after a failure too.
    if (!m->newsgroups || !m->recipients) {
        LogOut(LOG_ERROR, "[POSTWND] Out of memory building a message");
        return 0;
    }
    m->from = w->from;
    m->noSpamFrom = w->noSpamFrom;
    m->replyTo = w->replyTo;
    m->noSpamReplyTo = w->noSpamReplyTo;
    m->followupTo = w->followupTo;
    m->expires = w->expires;
    m->distribution = w->distribution;
    m->dateText = w->dateText;
    m->organization = w->organization;
    m->references = w->references;
    // Points into the record itself, so a byte copy of the record would still refer to the first
    // one's subject.
    m->subject = m->subjectText;
    snprintf(m->groupKey, sizeof m->groupKey, "%s", w->groupKey);

    CodecSettings cs;
    QueryCodecSettings(m->groupKey, &cs);
    m->codePage = cs.codePage;
    m->encoding = cs.postEncoding;
    /* labelled with the charset that truly holds the typed text */
    m->charset = ChooseBodyCharset(m->groupKey, ReadPostBody, post);

    if (isMail) {
        m->recipientCount = CopyList(post, POSTLIST_RECIPIENTS, m->recipients);
    } else {
        m->newsgroupCount = CopyList(post, POSTLIST_NEWSGROUPS, m->newsgroups);
    }
    /* The typed subject; the encoded text gets the rest of the room. */
    snprintf(m->subjectText, POST_SUBJECT_SIZE, "%s", subject);
    if (!m->subjectText[0])
        snprintf(m->subjectText, sizeof m->subjectText, "%s", "(No subject)");
    return 1;
}

void ReleaseOutgoingMessage(OutgoingMessage *m)
{
    if (m->file)
        fclose(m->file);
    m->file = nullptr;
    free(m->newsgroups);
    free(m->recipients);
    m->newsgroups = nullptr;
    m->recipients = nullptr;
}

int BeginMessagePart(PostWindowData *post, OutgoingMessage *m, const char *subject, LONG *lineCount, int isMail)
{
    if (!FillOutgoingMessage(post, m, subject, isMail))
        return 0;
    int ok = isMail ? WriteMailHeaders(m) : WriteNewsHeaders(m);
    // This empty line ends the headers. The line count starts at 1 here, and header lines are not
    // part of it.
    if (m->file)
        fputs("\r\n", m->file);
    *lineCount = 1;
    return ok && m->file && !ferror(m->file);
}

int BuildPlainMessage(PostWindowData *post, int isMail)
{
    ULONG listId = isMail ? POSTLIST_RECIPIENTS : POSTLIST_NEWSGROUPS;
    // An empty list is no failure: nothing is written or queued and the result is 1.
    if (PostListCount(post, listId) <= 0)
        return 1;
    PostWindowData *w = post;
    CodecSettings cs;
    QueryCodecSettings(w->groupKey, &cs);

    OutgoingMessage m;
    memset(&m, 0, sizeof m);
    CHAR subject[POST_SUBJECT_SIZE];
    subject[0] = 0;
    PostQuerySubject(post, subject, sizeof subject);

    PostSetStatus(post, "Creating message headers...");
    LONG lines = 0;
    int ok = BeginMessagePart(post, &m, subject, &lines, isMail);
    if (ok) {
        PostSetStatus(post, "Creating message body...");
        ok = WriteMessageBody(ReadPostBody, post, m.file, &lines, m.groupKey, m.codePage, m.charset, m.encoding);
    }
    // Closed before queueing, because buffered data can still fail to be written at fclose. m.file
    // is null when no message file could be opened.
    if (m.file && !CloseMessageFile(&m))
        ok = 0;
    if (ok) {
        struct tm date;
        ParseDateHeader(w->dateText, &date);
        ok = QueueMessage(&m, m.subject, cs.senderAddress, &date, lines, isMail, "");
    }
    if (!ok)
        LogOut(LOG_ERROR, "[POSTWND] The %s \"%s\" was not queued (message file %s)", isMail ? "mail" : "post",
               m.subject, m.fileName[0] ? m.fileName : "none");
    ReleaseOutgoingMessage(&m);
    return ok;
}

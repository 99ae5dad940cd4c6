/* What the send thread reads of a post window while it builds the messages: the fields of the
 * window's record, its newsgroup and recipient lists, the subject field and the body editor's
 * text, its status panel, and the notice that the send has ended. The post window implements
 * it over its controls; tests use a fake. */
#ifndef QUILLET_POSTWND_POSTSOURCE_H
#define QUILLET_POSTWND_POSTSOURCE_H

#include <pm/os2def.h>

#include "postwnd/attachopts.h"

/* Control ids of the two list boxes in the post window's client. */
#define POSTLIST_NEWSGROUPS 103
#define POSTLIST_RECIPIENTS 105

/* The fields of the post window's record that the message builders read (the Date text is
 * written by the send thread and rewritten per part by the attachment builder). */
struct PostWindowFields {
    CHAR references[2049];
    CHAR from[256];
    CHAR replyTo[256];
    CHAR noSpamFrom[256];
    CHAR noSpamReplyTo[256];
    CHAR followupTo[256];
    CHAR expires[256];
    CHAR distribution[256];
    CHAR organization[256];
    CHAR dateText[256];
    CHAR initialSubject[256]; /* the subject the window was created with */
    LONG queueSlot;           /* the post-queue slot being edited again, -1 when none */
    CHAR groupKey[256];
    AttachmentOptions attachments;
};

class PostSource {
public:
    virtual ~PostSource() = default;
    virtual PostWindowFields *Fields() = 0;
    /* The number of items of a list box (POSTLIST_*), and one item's text (up to size - 1). */
    virtual LONG ListCount(ULONG listId) = 0;
    virtual void ListItem(ULONG listId, LONG index, CHAR *out, ULONG size) = 0;
    virtual void QuerySubject(CHAR *out, ULONG size) = 0;
    /* The body editor's text from offset, line ends as single line feeds; 0 at the end. */
    virtual ULONG ReadBody(ULONG offset, CHAR *buf, ULONG size) = 0;
    virtual void SetStatus(const char *text) = 0;
    /* The send has ended: with allQueued every message was written and queued and the window
     * closes (WM_SHUDOWN); otherwise the user has been told and the window stays open. */
    virtual void SendFinished(int allQueued) = 0;
};

/* The body reader of the message writers over a post source. */
ULONG ReadPostBody(void *post, ULONG offset, CHAR *buf, ULONG size);

#endif

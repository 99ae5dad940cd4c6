/* Turning a post window's contents into finished messages: one message file per message in
 * the post directory, each handed to the post queue. The mail pass runs first, the news pass
 * second; a message with attachments becomes one or more messages per attached file. The
 * whole build runs on a thread of its own per Send. */
#ifndef QUILLET_POSTWND_POSTSEND_H
#define QUILLET_POSTWND_POSTSEND_H

#include <pm/kernel.h>

#include "postwnd/outmsg.h"
#include "postwnd/postsource.h"

/* Starts the send thread for the window (after ending the pending send of the queued post it
 * edits again, when that post is still queued with the window's original subject). The source
 * must stay valid until SendFinished has been called. Returns the thread id or (TID)-1. */
TID SendPost(PostSource *post);
/* The send itself: Date text, the mail and news passes, then SendFinished. */
void BuildAndQueuePost(PostSource *post);

/* The plain message of one pass; 1 when built or skipped (empty list), 0 on failure. */
int BuildPlainMessage(PostSource *post, int isMail);
/* Fills the message from the window with the given subject, writes the header block and the
 * empty line, and sets the line count to 1. 0 when the file could not be written. The
 * message's lists are allocated here when it has none. */
int BeginMessagePart(PostSource *post, OutgoingMessage *message, const char *subject, LONG *lineCount,
                     int isMail);
/* Fills the message's pointers, code-page settings, list and subject from the window. */
int FillOutgoingMessage(PostSource *post, OutgoingMessage *message, const char *subject, int isMail);
void ReleaseOutgoingMessage(OutgoingMessage *message);

/* Create the message file (its name in fileName, open in file) and write the header block. */
int WriteMailHeaders(OutgoingMessage *message);
int WriteNewsHeaders(OutgoingMessage *message);
/* Closes the message file; 0 when a write failed. */
int CloseMessageFile(OutgoingMessage *message);

/* Attachments: every attached file of the window for one pass; one attached file. */
int BuildAttachmentMessages(PostSource *post, int isMail);
int BuildAttachmentParts(PostSource *post, const char *path, int isMail, LONG encoding);

#endif

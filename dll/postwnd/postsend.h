/* Turning a post window's contents into finished messages: one message file per message in
 * the post directory, each handed to the post queue. The mail pass runs first, the news pass
 * second; a message with attachments becomes one or more messages per attached file. The
 * whole build runs on a thread of its own per Send. */
#ifndef QUILLET_POSTWND_POSTSEND_H
#define QUILLET_POSTWND_POSTSEND_H

#include <pm/kernel.h>

#include "postwnd/outmsg.h"
#include "postwnd/postwin.h"

/* Starts the send thread for the window (after ending the pending send of the queued post it
 * edits again, when that post is still queued with the window's original subject). The source
 * must stay valid until SendFinished has been called. Returns the thread id or (TID)-1. */
TID SendPost(PostWindowData *post);
/* The send itself: Date text, the mail and news passes, then SendFinished. */
void BuildAndQueuePost(PostWindowData *post);

/* What the send thread reads of the window, through its controls (safe from any thread: the
 * window system carries the sends to the window's own thread). */
LONG PostListCount(PostWindowData *post, ULONG listId);
void PostListItem(PostWindowData *post, ULONG listId, LONG index, CHAR *out, ULONG size);
void PostQuerySubject(PostWindowData *post, CHAR *out, ULONG size);
/* The body's text from offset, line ends as single line feeds; 0 at the end. */
ULONG ReadPostBody(void *post, ULONG offset, CHAR *buf, ULONG size);
void PostSetStatus(PostWindowData *post, const char *text);
/* The send has ended: with allQueued every message was written and queued and the window
 * closes (WM_SHUDOWN); otherwise the user has been told and the window stays open for another
 * try (its queuing flag is cleared). */
void PostSendFinished(PostWindowData *post, int allQueued);

/* The plain message of one pass; 1 when built or skipped (empty list), 0 on failure. */
int BuildPlainMessage(PostWindowData *post, int isMail);
/* Fills the message from the window with the given subject, writes the header block and the
 * empty line, and sets the line count to 1. 0 when the file could not be written. The
 * message's lists are allocated here when it has none. */
int BeginMessagePart(PostWindowData *post, OutgoingMessage *message, const char *subject, LONG *lineCount,
                     int isMail);
/* Fills the message's pointers, code-page settings, list and subject from the window. */
int FillOutgoingMessage(PostWindowData *post, OutgoingMessage *message, const char *subject, int isMail);
void ReleaseOutgoingMessage(OutgoingMessage *message);

/* Create the message file (its name in fileName, open in file) and write the header block. */
int WriteMailHeaders(OutgoingMessage *message);
int WriteNewsHeaders(OutgoingMessage *message);
/* Closes the message file; 0 when a write failed. */
int CloseMessageFile(OutgoingMessage *message);

/* Attachments: every attached file of the window for one pass; one attached file. */
int BuildAttachmentMessages(PostWindowData *post, int isMail);
int BuildAttachmentParts(PostWindowData *post, const char *path, int isMail, LONG encoding);

#endif

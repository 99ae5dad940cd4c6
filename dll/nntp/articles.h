/* The body tasks of the news dialogue: the retrieval of chosen articles (each received through the
 * MIME reader into a temporary file of the articles directory and stored when its "." arrives),
 * the retrieval of all bodies of a group (queued as one retrieval per article) and the catch-up of
 * a group. */
#ifndef QUILLET_NNTPARTICLES_H
#define QUILLET_NNTPARTICLES_H

#include <pm/os2def.h>

#include "artwnd/artreq.h"
#include "dblock/received.h"
#include "dblock/storefiles.h"
#include "mime/mime.h"
#include "pcsmgr/pcsmgr.h"

struct NntpSession;

/* The work area of a retrieval. The head is what the task manager reads (progress counters) and
 * calls (finish, release); received counts the body lines of the current article, totalReceived
 * those of all, item is the index of the article being received. The MIME reader's owner is this
 * record. */
struct ArticleFetch {
    TaskWork work;
    MimeState mime;
    ReceivedCopy received; // the current article as received, beside the reader's text
    char tempPath[STORE_PATH_MAX];
    char tempName[256];
    LONG inBody;
    LONG attachmentWritten;
    const ArticleRequest *request;
    LONG server;
};

/* Installs the MIME reader's questions to its owner (once per program). */
void InstallMimeOwnerHooks(void);

/* Starts a retrieval: its work area and the first command. 0 when nothing was sent (the task is
 * then done or failed as the session says). */
BOOL ArticleStartTask(NntpSession *s, const ArticleRequest *request);
/* Reply 211 of a retrieval: the current article is asked for, or, when the reply of a connection
 * that served tasks before ends below an article of the request, the task fails so as to be run
 * again on a new connection. */
void ArticleOnGroupReply(NntpSession *s, const char *line);
void ArticleDataLine(NntpSession *s, const char *line);
/* The rest of an article's line longer than the connection's lines: it goes into the article's
 * received copy only (the reader's text keeps the line's start). */
void ArticleDataRest(NntpSession *s, const char *rest);
void ArticleEndOfData(NntpSession *s);
/* Reply 423 or 430: the current article is marked as no longer on the server; the task ends. */
void ArticleUnavailable(NntpSession *s);
/* Releases a work area the session still owns (no task took it over). */
void FreeArticleFetch(ArticleFetch *fetch);

/* All bodies of a group: one retrieval queued per stored header without a body that is neither
 * unavailable, hidden nor already on its way (queued for this group, or for another group whose
 * retrieval stores its cross-posted copy here). The number of retrievals queued. */
ULONG QueueAllBodies(const char *key);
/* Catch-up after the GROUP reply: every stored header read and no longer new, the group's numbers
 * those of the server (its first and last). 1 when the group was changed. */
ULONG CatchUpGroup(const char *key, LONG serverFirst, LONG last);

#endif

/* The outgoing post queue: 255 entries mirrored in POST.DAT, each handed to the task manager as
 * a post (600) or mail (16003) task, and the filing of a sent message into its sent-posts group.
 * The post-queue mutex guards the table and every write of POST.DAT. */
#ifndef QUILLET_POSTQUEUE_H
#define QUILLET_POSTQUEUE_H

#include <pm/os2def.h>
#include <stddef.h>
#include "profile/settings.h"

#define POST_QUEUE_FILE "POST.DAT"
#define POST_QUEUE_SLOTS 255
#define POST_ENTRY_SIZE 2932
#define POST_RECIPIENTS 20
#define POST_RECIPIENT_SIZE 80
#define POST_KIND_NEWS 0
#define POST_KIND_MAIL 1
#define POST_TASK_SIZE 516
#define MAIL_TASK_SIZE 2376
/* Message files in the post directory are named "%08x.PQ". */
#define POST_FILE_EXT "PQ"

#pragma pack(push, 1)
typedef struct _PostQueueEntry {
    LONG inUse;
    LONG kind;
    LONG server;
    CHAR subject[255];
    CHAR file[255];
    CHAR sender[255];
    CHAR recipients[POST_RECIPIENTS][POST_RECIPIENT_SIZE];
    CHAR attachment[255];
    CHAR key[256];
    LONG count;
    StoredTime date;
    LONG lines;
} PostQueueEntry;
#pragma pack(pop)
static_assert(sizeof(PostQueueEntry) == POST_ENTRY_SIZE);
static_assert(offsetof(PostQueueEntry, subject) == 12);
static_assert(offsetof(PostQueueEntry, file) == 267);
static_assert(offsetof(PostQueueEntry, sender) == 522);
static_assert(offsetof(PostQueueEntry, recipients) == 777);
static_assert(offsetof(PostQueueEntry, attachment) == 2377);
static_assert(offsetof(PostQueueEntry, key) == 2632);
static_assert(offsetof(PostQueueEntry, count) == 2888);
static_assert(offsetof(PostQueueEntry, date) == 2892);
static_assert(offsetof(PostQueueEntry, lines) == 2928);

extern "C" {

/* The post-queue mutex, made on first use; InitTCPIP takes it through here as well. */
HMTX PostQueueMutex(void);
/* The entry of a slot (in use or not), null for a slot outside the table. */
PostQueueEntry *QueryPostQueueEntry(LONG slot);

/* Queues a completed message file: list holds its newsgroups (news) or recipients (mail), each
 * up to 254 characters. Returns the slot, or -1 when the queue is full or the list holds more
 * than 20 names (the user is told; the file stays where it is). */
LONG EnqueuePost(const char *file, const char *subject, const char *sender, const StoredTime *date, LONG lines,
                 LONG kind, const char *key, const char (*list)[255], LONG listCount, const char *attachment);
ULONG SavePostQueue(void);
/* Hands one entry to the task manager: 1 when it took the task; 0 when it refused it (logged;
 * the entry stays queued, and so in POST.DAT, for the next start). */
ULONG SubmitPost(const PostQueueEntry *entry, LONG slot);
/* Puts an entry read from POST.DAT into the first free slot and submits it; the slot, or -1 when
 * the table is full. submitted (may be null) tells whether the task manager took it. */
LONG AddLoadedPost(const PostQueueEntry *entry, ULONG *submitted);
ULONG LoadPostQueue(void);
void StoreSentPost(void *connection, LONG slot);
/* Copies into out (size bytes) the rest of the first header line of the message file that starts
 * with prefix (ignoring case); out is left alone when there is none before the empty line. */
int FindHeaderValue(const char *path, const char *prefix, char *out, size_t size);

/* Checks a queued message file before it is sent: its header block is whole (header fields up to
 * an empty line) and, for a message of several parts, its closing boundary is there. 1 when it
 * may go; 0 with what is wrong in problem (size bytes) for a damaged file. */
int CheckQueuedMessage(const char *path, char *problem, size_t size);
/* The same, with the line count the queue keeps for it (lines; 0 when not known): a text with
 * fewer lines than were counted when it was queued is cut short (so is a part of a split
 * attachment, which has no closing boundary of its own). */
int CheckQueuedMessageLines(const char *path, LONG lines, char *problem, size_t size);
/* The lines of a message file as the queue keeps them: one for its header block and one for each
 * line of its text (a last line without its end included); 0 when the file cannot be read or its
 * header block is not whole. */
LONG CountQueuedMessageLines(const char *path);
/* A queued message file (its name in the post directory) that CheckQueuedMessage finds damaged
 * is never offered to a server: the damage is logged (under the connection's tag, "(NNTP)" or
 * "(SMTP)") and shown in a box that names the message by its subject; 1 then. 0 when the file may
 * go, or cannot be opened (the sending reports a missing file itself). slot: the message's post
 * queue entry, whose line count is checked too (-1: none). */
int RefuseDamagedQueuedMessage(const char *file, const char *subject, LONG slot, const char *tag);

/* The task parameter records (516 and 2376 bytes). */
void BuildPostTaskParams(const PostQueueEntry *entry, LONG slot, BYTE *out);
void BuildMailTaskParams(const PostQueueEntry *entry, LONG slot, BYTE *out);

/* Empties the table (start of a run, and between tests). */
void ResetPostQueue(void);

}

#endif

/* Articles as they were received. A group's body file holds what the reader made of an article:
 * attachments replaced by the block that names their decoded files, quoted-printable text decoded,
 * folded MIME header lines joined. Where that differs from what the server sent, the article as
 * received is kept beside the body file, so that saving it writes what arrived.
 *
 * Each such article is one file in the group's folder of received copies, the folder named as the
 * group's body file with the extension "RAW" instead of "DAT" (in the articles directory), the file
 * named by the article number in decimal. A copy is written under "<number>.tmp" and renamed, so
 * that it is whole or absent; the body files, header files and the group index keep their layouts.
 * A copy holds a 16-byte head, little-endian:
 *   0  "QRCV"
 *   4  length of the stored body it belongs to
 *   8  check (32-bit FNV-1a) of that stored body
 *  12  length of the article that follows
 * then the article as received: each line as the server sent it (transparency dots removed;
 * whole, also where it is longer than the lines the connection reads), ended by a line feed. A copy whose head does not match the article's stored body (an older
 * program stored another article under the number) is not used. All functions but the first
 * four run with the group locked. */
#ifndef QUILLET_RECEIVED_H
#define QUILLET_RECEIVED_H

#include <pm/os2def.h>
#include <stdio.h>

#include "dblock/storefiles.h"

#define RECEIVED_HEAD_SIZE 16
#define RECEIVED_FOLDER_EXT "RAW"

struct _GroupHeaderData;
struct _ArticleHeader;

#ifdef __cplusplus
extern "C" {
#endif

/* The received copy of one article being retrieved: a temporary file "%08x.TMP" of the articles
 * directory (swept at start when a run ends without storing it). */
typedef struct _ReceivedCopy {
    FILE *fp;
    int failed;
    char path[STORE_PATH_MAX]; /* empty while there is none */
} ReceivedCopy;

/* Starts the copy (seed: the article number); 0 when no file could be made (the article is then
 * stored without one). */
int ReceivedCopyBegin(ReceivedCopy *copy, ULONG seed);
/* Adds one received line (without its line end). */
void ReceivedCopyLine(ReceivedCopy *copy, const char *line);
/* Adds a piece of a received line longer than the connection's lines: its text, then the byte
 * the connection left out after it (none when below 0). The line goes on with the next piece and
 * ends with the next ReceivedCopyLine. */
void ReceivedCopyPiece(ReceivedCopy *copy, const char *piece, int leftOut);
/* Holds the copy against what the reader wrote (the article's temporary text file, closed): when
 * they differ the copy gets its head, is made durable and kept (1); when they are the same, or
 * the copy is incomplete, it is removed and its path emptied (0). */
int ReceivedCopyFinish(ReceivedCopy *copy, const char *storedPath);
/* Closes and removes the copy. */
void ReceivedCopyDiscard(ReceivedCopy *copy);

/* The folder of the group's received copies (needs the group's index entry); 0 when none. */
int ReceivedFolderPath(const char *key, char *out, size_t size);
/* Makes the finished copy at path the received copy of article number in the group (the file is
 * linked, or copied, in; path stays). 1 when kept; on failure the article has none. */
int KeepReceivedCopy(const char *key, ULONG number, const char *path);
/* The article has no received copy (any earlier one is removed). */
void DropReceivedCopy(const char *key, ULONG number);
/* The copy of an article copied into another group goes with it under its new number; an
 * article without one leaves the target number without one. */
void CopyReceivedCopy(const char *fromKey, ULONG fromNumber, const char *toKey, ULONG toNumber);
/* Opens the received copy of a header with a stored body when there is one that belongs to that
 * body; the stream stands at the article's first byte, *length is its size. None otherwise. */
FILE *OpenReceivedCopy(struct _GroupHeaderData *data, const struct _ArticleHeader *header, ULONG *length);
/* Removes the copies of articles that have no stored body in the group (purged, deleted, bodies
 * dropped, or left by a run that ended while storing) and any temporary copy; the folder goes
 * when it is empty. Run by the compaction and when a group is loaded whole. */
void SweepReceivedCopies(struct _GroupHeaderData *data);
/* Removes the folder with every copy in it (the group's files are deleted). */
void RemoveReceivedFolder(const char *folder);
/* At start-up: removes every folder of received copies in the articles directory whose body file
 * is gone (an older program deleted the group's files and knew nothing of the folder). One
 * listing of the directory; the group index is not needed. */
void SweepOrphanedReceivedFolders(const char *articlesDir);

#ifdef __cplusplus
}
#endif

#endif

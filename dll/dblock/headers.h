/* Article headers: the in-memory ArticleHeader (a record of the group's header heap), the
 * 556-byte header record of the IDX file, HeaderFlags, and the operations on a group's header
 * file. Every operation but the record conversions runs with the group locked. */
#ifndef QUILLET_HEADERS_H
#define QUILLET_HEADERS_H

#include <pm/os2def.h>
#include "profile/settings.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HEADER_RECORD_SIZE 556
#define MAX_GROUP_HEADERS 50000
#define HEADER_BATCH 50

/* HeaderFlags */
#define HF_BODY 0x0001
#define HF_NEW 0x0002
#define HF_READ 0x0004
#define HF_UNAVAILABLE 0x0008
#define HF_DOWNLOADED 0x0010
#define HF_HIDDEN 0x0020
#define HF_HIGHLIGHTED 0x0040
#define HF_DELETED 0x0080
#define HF_KEPT 0x0200
#define HF_OWN_REPLY 0x0400
#define HF_KEPT_CARRIED 0x0800
#define HF_DECODED 0x1000

/* Field widths of the header record; texts are cut to width - 1 when written. */
#define HDR_SUBJECT_SIZE 255
#define HDR_COMPOSER_SIZE 50
#define HDR_MSGIDLOCAL_SIZE 50
#define HDR_MESSAGEID_SIZE 90
#define HDR_PARENTLOCAL_SIZE 50

/* One header in memory: a 64-byte fixed part and five string slots (record of the header heap,
 * whose owner back-pointer is the headers array slot that points to it). */
typedef struct _ArticleHeader {
    ULONG number;
    ULONG idxOffset;
    ULONG flags;
    LONG xrfOffset;
    StoredTime date;
    LONG lines;
    ULONG datOffset;
    ULONG xrefCount;
    char *subject;
    char *composer;
    char *msgIdLocal;
    char *messageId;
    char *parentLocal;
} ArticleHeader;

/* The values of a header, for building one (texts may be any length: the store cuts them). */
typedef struct _ArticleHeaderValues {
    ULONG number;
    ULONG idxOffset;
    ULONG flags;
    LONG xrfOffset;
    StoredTime date;
    LONG lines;
    ULONG datOffset;
    ULONG xrefCount;
    const char *subject;
    const char *composer;
    const char *msgIdLocal;
    const char *messageId;
    const char *parentLocal;
} ArticleHeaderValues;

struct _GroupHeaderData;
struct _StoreWriter;

/* Builds the 556-byte record of a header. */
void HeaderToRecord(const ArticleHeader *h, BYTE *rec);
/* Appends a header with the given values to the group (headers array and heap). Returns the new
 * header, or null when the group already holds MAX_GROUP_HEADERS (logged). */
ArticleHeader *AddGroupHeader(struct _GroupHeaderData *data, const ArticleHeaderValues *v);
/* Values of an existing header (texts point into it). */
void HeaderValuesOf(const ArticleHeader *h, ArticleHeaderValues *v);
/* Releases headers[i] for every i with drop(header) true and closes the gaps, keeping every
 * record's back-pointer on its slot. Returns the number dropped. */
ULONG DropGroupHeaders(struct _GroupHeaderData *data, int (*drop)(const ArticleHeader *, void *),
                       void *ctx);
/* Releases the headers from index `from` to the end. */
void TruncateGroupHeaders(struct _GroupHeaderData *data, ULONG from);
/* The header with the number (the first in the array's order), or null. A group searched
 * again and again between changes of its headers is searched through an index by number. */
ArticleHeader *FindHeaderByNumber(struct _GroupHeaderData *data, ULONG number);
/* Drops the index by number: its headers were added or removed (the store's own functions call
 * it; a new order of the same headers needs no call). */
void ForgetHeaderNumbers(struct _GroupHeaderData *data);
/* Releases the index (the group's data is freed). */
void FreeHeaderNumbers(struct _GroupHeaderData *data);

void RecountGroup(struct _GroupHeaderData *data);
int LoadGroupHeaders(struct _GroupHeaderData *data);
int SaveGroupHeaders(struct _GroupHeaderData *data);
/* SaveGroupHeaders up to the rename: the replacement is written and synced in writer, which the
 * caller renames (then GroupHeadersReplaced) or drops (StoreWriteAbort). 0 when it could not be
 * written (nothing is left behind then; a failed write is reported once). The headers in memory
 * keep the offsets of the file in place. */
int WriteGroupHeaders(struct _GroupHeaderData *data, struct _StoreWriter *writer);
/* After the header file written by WriteGroupHeaders has taken its place (a pair replacement):
 * every header takes the offset of its record in it. */
void GroupHeadersReplaced(struct _GroupHeaderData *data);
/* SaveGroupHeaders in two halves, so that the header file is written and synced while the caller
 * goes on with the group held: StartGroupHeadersSave numbers the records and writes the
 * replacement on a thread of its own, in the order the headers array has now. Until
 * EndGroupHeadersSave the caller may reorder the array but must not change, add or drop a header
 * nor write the group's header file. EndGroupHeadersSave waits for the file and renames it;
 * 1 when the header file holds the new records. A null save (no memory) is a plain save there. */
typedef struct _GroupHeadersSave GroupHeadersSave;
GroupHeadersSave *StartGroupHeadersSave(struct _GroupHeaderData *data);
int EndGroupHeadersSave(struct _GroupHeaderData *data, GroupHeadersSave *save);
int UpdateGroupCounts(struct _GroupHeaderData *data);
int AppendHeaderRecord(struct _GroupHeaderData *data, ArticleHeader *header);
int WriteHeaderRecord(struct _GroupHeaderData *data, ArticleHeader *header);
void SortHeaderItems(ArticleHeader **array, ULONG count, size_t elementSize,
                     int (*comparison)(const void *, const void *));
/* qsort comparison of two ArticleHeader* slots by ascending number (unsigned). */
int CompareHeaderNumbers(const void *a, const void *b);

#ifdef __cplusplus
}
#endif

#endif

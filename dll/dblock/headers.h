/* Article headers: the in-memory ArticleHeader (a record of the group's header heap), the
 * 556-byte header record of the IDX file, HeaderFlags, and the operations on a group's header
 * file. Every operation but the record conversions runs with the group locked. */
#ifndef QUILLET_HEADERS_H
#define QUILLET_HEADERS_H

#include <pm/os2def.h>
#include <stddef.h>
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

/* One header in memory, a record of the group's header heap (whose owner back-pointer is the
 * headers array slot that points to it): a 56-byte fixed part, then the five texts, each ended by
 * a NUL, one behind the other in the same record. The texts and the date are read through the
 * functions below (HeaderSubject, ..., HeaderDate); a header is built from its values by
 * AddGroupHeader (in a group) or BuildArticleHeader (anywhere else). */
typedef struct _ArticleHeader {
    ULONG number;
    ULONG idxOffset;
    ULONG flags;
    LONG xrfOffset;
    LONG lines;
    ULONG datOffset;
    /* The date packed into 54 bits (HEADER_DATE_WIDE: it did not fit, and lies as a StoredTime
     * right behind the fixed part). */
    ULONG dateBits[2];
    USHORT xrefCount;
    /* Where subject, composer, msgIdLocal, messageId and parentLocal start, counted from the
     * header's first byte; 0: the text is empty (a header zeroed outside the heap). */
    USHORT textAt[5];
    /* What the article tree sorts and threads by, made with the texts (HeaderTextKey): the
     * subject after a leading "Re:", msgIdLocal and parentLocal. */
    ULONG subjectKey;
    ULONG idKey;
    ULONG parentKey;
} ArticleHeader;

/* A key of a text: an odd hash of its bytes with the case of ASCII letters ignored (texts that
 * are equal but for that case have equal keys; equal keys say nothing without the texts);
 * HEADER_KEY_EMPTY for an empty text; HEADER_KEY_UNKNOWN where the reader works it out from the
 * text itself: a header zeroed outside the store, or a subject that is not plain ASCII (whose
 * folding follows the process code page). */
#define HEADER_KEY_UNKNOWN 0u
#define HEADER_KEY_EMPTY 2u

#define HEADER_TEXT_SUBJECT 0
#define HEADER_TEXT_COMPOSER 1
#define HEADER_TEXT_MSGIDLOCAL 2
#define HEADER_TEXT_MESSAGEID 3
#define HEADER_TEXT_PARENTLOCAL 4
/* dateBits[1]: the date did not fit into the packed bits. */
#define HEADER_DATE_WIDE 0x80000000u

static inline const char *HeaderText(const ArticleHeader *h, int which)
{
    return h->textAt[which] ? (const char *)h + h->textAt[which] : "";
}
static inline const char *HeaderSubject(const ArticleHeader *h) { return HeaderText(h, HEADER_TEXT_SUBJECT); }
static inline const char *HeaderComposer(const ArticleHeader *h) { return HeaderText(h, HEADER_TEXT_COMPOSER); }
static inline const char *HeaderMsgIdLocal(const ArticleHeader *h) { return HeaderText(h, HEADER_TEXT_MSGIDLOCAL); }
static inline const char *HeaderMessageId(const ArticleHeader *h) { return HeaderText(h, HEADER_TEXT_MESSAGEID); }
static inline const char *HeaderParentLocal(const ArticleHeader *h) { return HeaderText(h, HEADER_TEXT_PARENTLOCAL); }

/* The packed date: sec, min (6 bits each), hour, mday (5), mon (4), wday (3), yday (9) and isdst
 * (2, signed) in dateBits[0]; year (14, signed) in dateBits[1]. All zero is the zero date. */
static inline LONG HeaderDateSigned(ULONG bits, int width)
{
    return (LONG)(bits << (32 - width)) >> (32 - width);
}
static inline StoredTime HeaderDate(const ArticleHeader *h)
{
    StoredTime t;
    if (h->dateBits[1] & HEADER_DATE_WIDE) {
        __builtin_memcpy(&t, h + 1, sizeof t);
        return t;
    }
    const ULONG a = h->dateBits[0];
    t.sec = (LONG)(a & 63);
    t.min = (LONG)((a >> 6) & 63);
    t.hour = (LONG)((a >> 12) & 31);
    t.mday = (LONG)((a >> 17) & 31);
    t.mon = (LONG)((a >> 22) & 15);
    t.wday = (LONG)((a >> 26) & 7);
    t.isdst = HeaderDateSigned(a >> 29, 2);
    t.yday = (LONG)((h->dateBits[1] >> 14) & 511);
    t.year = HeaderDateSigned(h->dateBits[1], 14);
    return t;
}

/* The key of the length bytes of text (HEADER_KEY_EMPTY when length is 0). *ascii (may be null)
 * tells whether every byte is below 0x80. */
ULONG HeaderTextKey(const char *text, size_t length, int *ascii);
/* The subject after one leading "Re:" (any case) and the blanks after it. */
const char *SubjectWithoutRe(const char *subject);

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

/* The bytes a header built from the values takes (texts cut as AddGroupHeader cuts them), and
 * the header built in them (buffer aligned to 4 bytes): a header outside any group. */
ULONG ArticleHeaderSize(const ArticleHeaderValues *v);
ArticleHeader *BuildArticleHeader(void *buffer, const ArticleHeaderValues *v);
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

#include <cstdint>
#include <vector>

/* A header of its own outside any group, built from values (its texts copied). */
class LoneHeader {
  public:
    explicit LoneHeader(const ArticleHeaderValues &v) : bytes_((ArticleHeaderSize(&v) + 7) / 8)
    {
        BuildArticleHeader(bytes_.data(), &v);
    }
    ArticleHeader *get() { return reinterpret_cast<ArticleHeader *>(bytes_.data()); }
    const ArticleHeader *get() const { return reinterpret_cast<const ArticleHeader *>(bytes_.data()); }

  private:
    std::vector<uint64_t> bytes_;
};
#endif

#endif

/* A group's cross-reference file (XRF): per article a 12-byte head (marker 0xAA, number, text
 * length) and its Xref list text. Read by number, shortened where a group name is absurdly long,
 * and compacted to the records of the current headers. All with the group locked. */
#ifndef QUILLET_XREF_H
#define QUILLET_XREF_H

#include <pm/os2def.h>
#include <stddef.h>

#define XREF_HEAD_SIZE 12
#define XREF_MARKER 0xAA
#define XREF_TEXT_MAX 2000
#define XREF_LENGTH_LIMIT 4000
#define XREF_NAME_MAX 250

typedef struct _XrefRecord {
    UCHAR marker;
    ULONG number;
    USHORT length;
} XrefRecord;

struct _GroupHeaderData;
struct _ArticleHeader;

extern "C" {

void XrefHeadToBytes(const XrefRecord *r, BYTE *out);
void XrefHeadFromBytes(const BYTE *in, XrefRecord *r);
/* Copies the Xref text of article `number` into out (outSize >= XREF_TEXT_MAX + 1), NUL-ended;
 * empty when it has none. */
void ReadXrefEntry(struct _GroupHeaderData *data, ULONG number, char *out, size_t outSize);
/* The same for a header already found (no look-up by number). */
void ReadHeaderXref(struct _GroupHeaderData *data, const struct _ArticleHeader *header, char *out, size_t outSize);
/* Cuts every group name of an Xref text to 250 characters, keeping its ":number". */
ULONG ShortenXrefTokens(char *text, ULONG length);
void CompactXrefs(struct _GroupHeaderData *data);

}

#endif

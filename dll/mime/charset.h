/* Charsets, transfer encodings and the byte translation tables between the ISO 8859 charsets
 * (and KOI8-R) of articles and the IBM PC code pages the user types and reads in. Text is
 * translated byte for byte: received text into the viewing code page, typed text into the
 * posting charset. */
#ifndef QUILLET_MIME_CHARSET_H
#define QUILLET_MIME_CHARSET_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CharsetId: a charset number and its MIME name. */
#define CHARSET_US_ASCII 0
#define CHARSET_ISO_8859_1 1
#define CHARSET_ISO_8859_9 9
#define CHARSET_ISO_8859_10 10
#define CHARSET_KOI8_R 11
#define CHARSET_COUNT 12
extern const char CharsetNames[CHARSET_COUNT][20];

/* TransferEncodingId: header names and the names shown in the encoded-file block (whose
 * sixth row, "UUEncode", is written by the block writer itself). */
#define ENCODING_7BIT 0
#define ENCODING_8BIT 1
#define ENCODING_BINARY 2
#define ENCODING_BASE64 3
#define ENCODING_QP 4
#define ENCODING_COUNT 5
extern const char EncodingNames[ENCODING_COUNT][20];
extern const char EncodingBlockNames[ENCODING_COUNT + 1][255];

/* The IBM code pages with built-in tables (866 only pairs with KOI8-R). */
#define CODEPAGE_COUNT 11
extern const LONG BuiltinCodePages[CODEPAGE_COUNT];
#define DEFAULT_CODEPAGE 850

/* One registered table: translating byte b means replacing it by table[b]. */
typedef struct _CharsetTableEntry {
    const UCHAR *table;
    LONG to;   /* a CharsetId or a code page number */
    LONG from; /* the same */
} CharsetTableEntry;
#define MAX_CHARSET_TABLES 255

/* The generated tables (charsettab.cpp): reading tables charset 1..9 x code pages in the
 * order of BuiltinCodePages, posting tables in the same order, then KOI8-R to 866 and back. */
extern const UCHAR BuiltinReadingTables[99][256];
extern const UCHAR BuiltinPostingTables[99][256];
extern const UCHAR BuiltinKoi8rTables[2][256];

ULONG RegisterCharsetTable(const UCHAR *table, LONG to, LONG from);
/* Registers the 200 built-in tables; later calls do nothing. */
void RegisterCharsetTables(void);
/* The table translating text in `from` into `to`, or null (leave the text as it is). */
const UCHAR *FindCharsetTable(LONG to, LONG from);

/* The process code page (the kernel layer's setting); a setting of 0 means this. */
LONG CurrentCodePage(void);
/* CharsetId of a declared charset name ("iso-8859-1".."iso-8859-9", "koi8-r", "koi-8r"),
 * or -1 for any other name. */
LONG CharsetIdFromName(const char *name);

struct _MimeState;
const UCHAR *MimeSelectHeaderCharset(const char *charsetName, const char *groupKey);
const UCHAR *MimeSelectBodyCharset(const char *charsetName, struct _MimeState *state);

/* Translates n bytes in place through the table (nothing when the table is null). */
void TranslateBytes(const UCHAR *table, char *text, size_t n);

#ifdef __cplusplus
}
#endif

#endif

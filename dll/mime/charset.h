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

/* ---- Charsets beyond the tables ----------------------------------------------------------
 * Text in UTF-8, in a charset without a built-in table, or read into a process code page that
 * has none (1208, UTF-8, the default) goes through the system's code page translation
 * (WinCpTranslateString). Charsets are then named by the code page that holds them. The
 * CharsetIds above 11 are our additions; settings may hold them. */
#define CHARSET_UTF_8 12
#define CHARSET_ISO_8859_13 13 /* 13 to 16: iso-8859-13 to iso-8859-16 */
#define CHARSET_WINDOWS_1250 17 /* 17 to 25: windows-1250 to windows-1258 */
#define CHARSET_KOI8_U 26
#define CHARSET_ALL_COUNT 27
#define CODEPAGE_UTF8 1208
#define CODEPAGE_US_ASCII 367

/* The MIME name of a CharsetId (0 to CHARSET_ALL_COUNT - 1) or of a code page number ("ibm850");
 * "us-ascii" for anything else. */
const char *CharsetLabel(LONG charset);
/* A declared charset name: its CharsetId, an IBM code page number ("ibm850", "cp866"), or -1. */
LONG CharsetFromName(const char *name);
/* The code page holding a CharsetId or code page number; 0 when unknown. */
LONG CodePageOfCharset(LONG charset);
/* Whether a code page is UTF-8. */
#define IS_UTF8_CODEPAGE(cp) ((cp) == CODEPAGE_UTF8)

/* How received text reaches the code page it is shown in: through a built-in table, or from
 * code page `from` into code page `to`; with neither the bytes stay as they are (made valid
 * when `to` is UTF-8: a byte that is no character becomes U+FFFD). `otherwise`, when not 0, is
 * the single-byte code page that text which is no valid UTF-8 is read in instead of `from`
 * (UTF-8 then): so undeclared 8-bit text never becomes U+FFFD while a single-byte reading
 * exists. */
typedef struct _TextReading {
    const UCHAR *table;
    LONG from;
    LONG to;
    LONG otherwise;
} TextReading;
/* The reading of text declared as charsetName (empty: undeclared) in a group, bodies and header
 * text alike (an encoded word's charset; raw 8-bit Subject, From and other header lines are
 * undeclared); forcedCharset and forcedCodePage -1 for none (the group window's menus). With a
 * single-byte process code page the tables and their rules stand (a viewing default replaces
 * the declared charset). In UTF-8 a forced code page is the one the text is in, and undeclared
 * text (also text labelled us-ascii or with a name no charset has) that is valid UTF-8 stays
 * UTF-8; other undeclared text reads in the viewing default, or, when that is UTF-8 or none, in
 * the code page setting when it is a single-byte one, else in windows-1252 (`otherwise`). Valid
 * UTF-8 is told apart for each piece ReadTextInto reads (a header text, a body line). */
void ChooseTextReading(const char *charsetName, const char *groupKey, LONG forcedCharset, LONG forcedCodePage,
                       TextReading *out);
/* Reads n bytes: writes at most 3n + 1 bytes (the text and a NUL) to out; returns the length. */
size_t ReadTextInto(const TextReading *reading, const char *bytes, size_t n, CHAR *out);
/* The length of a leading part of n bytes of UTF-8 that ends on a character boundary; a
 * character cut short at the end is left out (for carrying it to the text that follows). */
size_t Utf8CompleteLength(const char *text, size_t n);
/* The longest leading part of text (n bytes) of at most max bytes that does not cut a UTF-8
 * character, when code page cp is UTF-8; max itself otherwise. */
size_t CutAtCharacter(const char *text, size_t n, size_t max, LONG cp);

#ifdef __cplusplus
}
#endif

#endif

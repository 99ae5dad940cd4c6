/* The MIME reader: every received article passes through it line by line, on download (parts
 * decoded into files of the decode directory, an encoded-file block left in their place) and
 * whenever stored text is shown, printed, quoted or re-edited (text mode: translated into the
 * viewing code page, part headers and boundaries hidden, nothing written to files). */
#ifndef QUILLET_MIME_MIME_H
#define QUILLET_MIME_MIME_H

#include <pm/os2def.h>
#include <stdio.h>

#include "mime/charset.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MIME_MAX_BOUNDARIES 10
#define MIME_VALUE_SIZE 255     /* boundaries, names, paths: 254 characters and the NUL */
#define MIME_LINE_SIZE 4096     /* a line given to the reader: 4095 characters and the NUL */
/* The first line of the encoded-file block that stands in the text for an attachment. */
#define MIME_BLOCK_BEGIN "-------Begin Encoded File-------"
#define MIME_OUT_MAX 4096       /* one MimeOut call writes at most this many bytes */

/* decodedFile: an open file, none, or the mark of an attachment that is not decoded (its
 * lines are swallowed until it ends). */
#define MIME_NOT_DECODED ((FILE *)(uintptr_t)1)
#define MIME_HAS_FILE(s) ((s)->decodedFile != NULL && (s)->decodedFile != MIME_NOT_DECODED)

typedef struct _MimeState {
    LONG inHeaders;
    LONG inBody;
    LONG pastArticleHeader;
    LONG continued;
    LONG boundaryCount;
    CHAR boundaries[MIME_MAX_BOUNDARIES][MIME_VALUE_SIZE];
    CHAR attachmentName[MIME_VALUE_SIZE];
    CHAR decodedPath[MIME_VALUE_SIZE];
    void *owner; /* the task the reader works for; null for text-mode callers */
    LONG transferEncoding;
    FILE *decodedFile;
    LONG memoryOutput;
    FILE *outputFile;
    CHAR *outputBuffer;
    LONG outputLength;
    LONG base64Bits;
    ULONG base64Group;
    LONG uudecoding;
    const UCHAR *charsetTable;
    LONG showPartHeaders;
    LONG attachmentMode;
    CHAR groupKey[256];
    CHAR heldLine[MIME_LINE_SIZE + 1];
    SHORT forcedCharset;
    SHORT forcedCodePage;
    ULONG sawEightBit;
    /* Our additions. The memory output's capacity (text beyond it is dropped and
     * outputTruncated set); 0 means the caller gave none and memory output writes nothing. */
    LONG outputSize;
    LONG outputTruncated;
    /* Kept for the windows, which set them after MimeInit; the reader does not read them. */
    ULONG groupOptions;
    LONG counters[2];
    /* How text mode reads the current part's text (chosen with charsetTable), and the bytes of
     * a UTF-8 character that a soft line break cut, held for the text that follows. */
    TextReading reading;
    CHAR pending[4];
    LONG pendingLength;
    /* While a decoded file is open, decodedPath is the temporary file it is written to in the
     * decode directory and decodedTarget the path it is given when the attachment is complete
     * (a file that never completes is removed, never left under its real name). */
    CHAR decodedTarget[MIME_VALUE_SIZE];
} MimeState;

/* Whether the reader writes text for people (display, quoting, printing, re-editing): text mode,
 * or memory output without an owning task. Such text is read into the code page shown. */
#define MIME_READS_TEXT(s) ((s)->attachmentMode == 0 || (!(s)->owner && (s)->memoryOutput))

void MimeInit(MimeState *state, void *owner, const char *groupKey);
/* Sets text-mode memory output into buf (size bytes, kept NUL-terminated). */
void MimeSetMemoryOutput(MimeState *state, CHAR *buf, LONG size);
/* Processes one line; the buffer is changed in place and must hold MIME_LINE_SIZE bytes. */
void MimeProcessLine(MimeState *state, CHAR *line);
void MimeDecodeBodyLine(MimeState *state, CHAR *line);
int MimeOut(MimeState *state, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Writes n bytes as they are (text that may hold NUL bytes). */
void MimeOutBytes(MimeState *state, const char *bytes, size_t n);
/* Writes text of the current part read into the code page shown (state->reading); a UTF-8
 * character cut at the end is held until the next text (or MimeFlushPendingText). */
void MimeOutText(MimeState *state, const char *bytes, size_t n);
void MimeFlushPendingText(MimeState *state);
/* Writes one of the article's own header lines in text mode: encoded words decoded, other
 * 8-bit text read in the group's charset for undeclared text. */
void MimeOutHeaderLine(MimeState *state, const char *line);

/* Reads a header value: key "FIRST" the first value, else a parameter such as "name=".
 * out has room for size bytes; 1 when found. */
int GetHeaderParam(const char *line, const char *key, CHAR *out, size_t size);
const char *FindNoCase(const char *text, const char *pattern);

/* Decoded files and the encoded-file block (decodedfile.cpp). */
void MimeFinishAttachment(MimeState *state);
void MimeContinuedAttachment(MimeState *state);
FILE *OpenDecodedFile(MimeState *state, CHAR *path /* MIME_VALUE_SIZE */);
/* Ends an attachment that did not complete (a failed or ended retrieval): its file is closed
 * and removed; no block is written. */
void MimeDiscardDecodedFile(MimeState *state);
/* Removes the temporary files of decoded attachments that a run ended before completing (a
 * crash, a kill) from a decode directory: only names of their own form ("%08x.TMP"), only files
 * older than this run that no program is writing. Done at start for the decode directory and
 * once per run for every other directory decoded into. Returns the number removed. */
int SweepDecodedTemporaries(const char *dir);

/* What the reader asks of the task that owns it: whether its request carries the decode flag
 * (decode even when decoding is off for the group), and the note that an attachment of the
 * current article was written. The task manager installs these; by default a task carries no
 * decode flag and the note goes nowhere. */
typedef struct _MimeOwnerHooks {
    int (*decodeRequested)(void *owner);
    void (*attachmentWritten)(void *owner);
} MimeOwnerHooks;
void MimeSetOwnerHooks(const MimeOwnerHooks *hooks);
/* The owner of a decode of stored articles (no task): decoding is asked for, nothing is noted. */
extern const char MimeStoredDecodeOwner;
#define MIME_STORED_DECODE_OWNER ((void *)&MimeStoredDecodeOwner)
int MimeOwnerDecodeRequested(void *owner);
void MimeOwnerAttachmentWritten(void *owner);

#ifdef __cplusplus
}
#endif

#endif

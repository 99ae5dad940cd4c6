/* Encoding of outgoing text: the body as typed (wrapped at the group's column without breaking
 * quoted lines, CR LF line ends, translated into the posting charset, quoted-printable when
 * chosen) and the From and Subject texts (translated, and carried as one encoded word when they
 * hold 8-bit characters and quoted-printable is chosen). */
#ifndef QUILLET_MIME_ENCODERS_H
#define QUILLET_MIME_ENCODERS_H

#include <pm/os2def.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the quoted-printable form of length bytes: bytes of 128 or above and "=" become
 * "=XX"; everything else, line ends included, is copied. out needs 3 * length + 1 bytes.
 * Returns the output length. */
LONG QpEncode(const char *source, CHAR *out, LONG length);

/* Translates (and where needed encodes) an unstructured header text (Subject, Organization) in
 * place: the span from its first to its last word with 8-bit characters becomes encoded words,
 * quotes and parentheses in it included. The buffer holds size bytes; an encoded text that would
 * not fit is cut (and logged). */
void EncodeHeaderText(const char *groupKey, CHAR *text, size_t size);
/* The same for a header of addresses (From, Reply-To, To, Cc): an address, bare or in angle
 * brackets, is never made an encoded word, only the names and comments around it. */
void EncodeAddressHeaderText(const char *groupKey, CHAR *text, size_t size);

/* The name of an attached file in its part's header. `quoted` gets the value of name="...": an
 * ASCII name as it stands, '"' and '\\' escaped and line ends made blanks; a name beyond ASCII as
 * encoded words in the charset that holds it (mail readers decode them there). `extended` gets,
 * for a name beyond ASCII, the value of filename*= (RFC 2231: charset''bytes, %-escaped), and
 * stays empty for an ASCII name. Each buffer holds ATTACH_NAME_SIZE bytes. */
#define ATTACH_NAME_SIZE 2048
void EncodeAttachmentName(const char *groupKey, const char *name, CHAR *quoted, CHAR *extended);

/* Reads the typed text from offset into buf (at most size bytes, line ends as single line
 * feeds); returns the number of bytes, 0 at the end. */
typedef ULONG (*BodyReadFn)(void *context, ULONG offset, CHAR *buf, ULONG size);
#define BODY_PIECE_SIZE 32767

/* Appends the whole typed text to the open message file and adds its lines to *lineCount.
 * Wrapping comes from the group's settings; translation and encoding from the arguments
 * (codePage 0: the process code page). Returns 0 when the file could not be written. */
int WriteMessageBody(BodyReadFn read, void *context, FILE *file, LONG *lineCount, const char *groupKey,
                     LONG codePage, UCHAR charset, UCHAR encoding);
/* The number of line feeds in the typed text. */
LONG CountBodyLines(BodyReadFn read, void *context);

/* The charset an outgoing text goes out in: the group's posting charset when it holds every
 * character of the text (us-ascii, the setting "None", only when every byte is 7-bit), else
 * utf-8: no character is ever dropped or replaced. */
UCHAR ChoosePostingCharset(const char *groupKey, const char *text, size_t n);
/* The same for the whole typed body. */
UCHAR ChooseBodyCharset(const char *groupKey, BodyReadFn read, void *context);
/* The code page typed text is in: the process code page when it is UTF-8, else the group's
 * code page setting (0: the process code page). */
LONG PostingCodePage(LONG codePageSetting);

/* A queued message file written by the single-byte program (8-bit text of the process code page
 * labelled "us-ascii", or not labelled, and raw 8-bit header texts) rewritten as the message
 * writer writes one: the text translated into the charset that holds it and labelled so, header
 * texts as encoded words. 1 when the file was rewritten; 0 when it needed nothing (or could not
 * be rewritten: logged). */
int MendQueuedMessageCharset(const char *path, const char *groupKey);

#ifdef __cplusplus
}
#endif

#endif

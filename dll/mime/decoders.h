/* Content decoders of the MIME reader (base64, quoted-printable, uuencode, one line at a time
 * with what a line leaves unfinished kept in the MimeState) and the string decoders used for
 * encoded words in header texts. Every output buffer is given with its size. */
#ifndef QUILLET_MIME_DECODERS_H
#define QUILLET_MIME_DECODERS_H

#include "mime/mime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The base64 reverse table: value 0..63 of an alphabet character, 255 for any other byte. */
extern UCHAR Base64Reverse[256];
void InitBase64Table(void);

/* Bytes a base64 line of n characters can give: up to three characters of an unfinished group
 * come from the line before, so even a one-character line can complete a group of three bytes.
 * out must hold BASE64_CHUNK_MAX(strlen(line)) bytes. */
#define BASE64_CHUNK_MAX(n) ((n) + 2)
void Base64DecodeChunk(MimeState *state, const char *line, CHAR *out, LONG *length);
/* Gives at most 2 bytes. */
void Base64DecodeFlush(MimeState *state, CHAR *out, LONG *length);
LONG Base64DecodeString(const char *text, CHAR *out, size_t size);
void QpDecodeLine(MimeState *state, const char *line, CHAR *out, LONG *length);
LONG QpDecodeString(const char *text, CHAR *out, size_t size);
/* Gives at most 63 bytes. */
void UudecodeLine(MimeState *state, const char *line, CHAR *out, LONG *length);
/* Replaces the encoded words of a header text in place (the text's buffer holds size bytes);
 * returns the new length plus one. */
LONG DecodeEncodedWords(CHAR *text, size_t size, const char *groupKey);

#ifdef __cplusplus
}
#endif

#endif

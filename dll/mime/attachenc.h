/* Encoders of attached files for outgoing messages (uuencode and base64, CR LF lines, a line
 * count kept as they write, stopping at a part's line limit and going on in the next part),
 * the planning of the number of parts, and the subject template of the parts. */
#ifndef QUILLET_MIME_ATTACHENC_H
#define QUILLET_MIME_ATTACHENC_H

#include <pm/os2def.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ATTACH_UUENCODE 1
#define ATTACH_BASE64 2
#define ATTACH_BYTES_PER_LINE 45
#define MIME_BOUNDARY "___===Quillet.MIME.Boundary.F9A8G2A3P92E===___"

/* Where the bytes come from: an open file, or (file null) a size only, for planning. */
typedef struct _AttachSource {
    FILE *file;
    unsigned long long remaining;
    int readError;
} AttachSource;

/* Base64 characters encoded but not yet written as a full line of 60. */
typedef struct _Base64Writer {
    UCHAR group[3];
    int groupLen;
    CHAR line[64];
    int lineLen;
} Base64Writer;

/* Writes data lines to out (null: count only) until the source is used up or, with a
 * non-zero limit, until *lineCount reaches it. Returns 1 when the data is complete: uuencode
 * has then written its grave-accent line, base64 its last characters with padding. */
int WriteUuData(AttachSource *source, FILE *out, LONG *lineCount, LONG limit);
int WriteBase64Data(AttachSource *source, Base64Writer *writer, FILE *out, LONG *lineCount, LONG limit);

/* The number of parts an attachment is split into, counted exactly as the builder writes
 * them: lines of part 1 before the data (firstPartLines, after the header block's empty
 * line), the data, and the closing lines. */
LONG PlanAttachmentParts(unsigned long long fileSize, int encoding, LONG firstPartLines, LONG maxLines);

/* out = subject followed by the template with %f (file name), %c (part), %t (total) and %%
 * replaced; any other character after "%" stands for itself; a final "%" is dropped. */
void ExpandSubjectTemplate(CHAR *out, size_t size, const char *tmpl, const char *subject, const char *fileName,
                           LONG part, LONG total);

#ifdef __cplusplus
}
#endif

#endif

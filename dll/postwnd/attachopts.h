/* A post window's attachments and their options (kept in the window's record and edited by
 * its "Post Attachments" dialog): up to 50 files, uuencode or base64, optional part 0 with the
 * typed text, splitting into parts of at most maxLines lines, and the parts' subject template. */
#ifndef QUILLET_POSTWND_ATTACHOPTS_H
#define QUILLET_POSTWND_ATTACHOPTS_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_ATTACHMENTS 50
#define ATTACH_PATH_SIZE 255

typedef struct _AttachmentOptions {
    CHAR (*paths)[ATTACH_PATH_SIZE]; /* MAX_ATTACHMENTS entries, allocated by InitAttachmentOptions */
    LONG count;
    LONG encoding; /* 1 uuencode, 2 base64 (MIME) */
    LONG bodyAsPart0;
    LONG bodyWithAttachments;
    LONG split;
    LONG maxLines;
    CHAR subjectTemplate[255];
} AttachmentOptions;

/* Sets the initial values; the paths are allocated here and freed by the post window (MEMFREE).
 * Returns 0 when the allocation failed (paths is then null and count 0). */
int InitAttachmentOptions(AttachmentOptions *options);

#ifdef __cplusplus
}
#endif

#endif

/* The initial attachment options of a new post window. */
#include "postwnd/attachopts.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Zeroes the whole record, then sets the non-zero defaults: uuencode, typed text sent along, no
// splitting. A failed allocation leaves these set and returns 0.
int InitAttachmentOptions(AttachmentOptions *o)
{
    memset(o, 0, sizeof *o);
    o->paths = (CHAR(*)[ATTACH_PATH_SIZE])calloc(MAX_ATTACHMENTS, ATTACH_PATH_SIZE);
    o->count = 0;
    o->encoding = 1;
    o->bodyAsPart0 = 0;
    o->bodyWithAttachments = 1;
    o->split = 0;
    o->maxLines = 900;
    snprintf(o->subjectTemplate, sizeof o->subjectTemplate, "%s", " - %f [%c/%t]");
    return o->paths != nullptr;
}

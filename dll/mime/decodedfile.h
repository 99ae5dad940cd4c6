/* Internal to the MIME reader: deciding where an attachment's decoded file goes and opening
 * it (or setting the not-decoded mark). */
#ifndef QUILLET_MIME_DECODEDFILE_H
#define QUILLET_MIME_DECODEDFILE_H

#include "mime/mime.h"

/* Starts the current attachment's decoded file: with an owner and decoding allowed, the file
 * is opened in the group's decode directory under the attachment's safe leaf name; otherwise
 * decodedFile becomes the not-decoded mark. */
void MimeBeginDecodedFile(MimeState *state);

/* The attachment number of alternative names tried when renaming before giving up on
 * renames and taking a numbered name. */
#define MIME_MAX_RENAMES 1000
#define MIME_MAX_OPEN_FAILURES 6

#endif

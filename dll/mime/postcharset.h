/* The translation of typed text (in the posting code page) into the charset it goes out in. */
#ifndef QUILLET_MIME_POSTCHARSET_H
#define QUILLET_MIME_POSTCHARSET_H

#include <string>

#include "mime/charset.h"

/* n bytes of text in code page `from` translated into the charset (unchanged for us-ascii and
 * 7-bit text). */
std::string TranslateForPosting(const char *text, size_t n, LONG from, UCHAR charset);

#endif

/* Mail recipients as the post window's e-mail list holds them: a plain entry is a To recipient,
 * an entry that starts with "Cc:" or "Bcc:" (any case, blanks after the colon allowed) is a
 * copy or a blind copy. The headers name To and Cc recipients; every recipient, blind copies
 * too, goes into the envelope the mail server is given. */
#ifndef QUILLET_POSTWND_RECIPIENTS_H
#define QUILLET_POSTWND_RECIPIENTS_H

#include <pm/os2def.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECIPIENT_TO 0
#define RECIPIENT_CC 1
#define RECIPIENT_BCC 2

/* The kind of a list entry; *address (when given) points at its text after the prefix and the
 * blanks that follow it. */
int RecipientKind(const char *entry, const char **address);
/* The bare address of an entry for the envelope: without its prefix, the part between '<' and
 * '>' when it has one ("Name <a@b>"), without surrounding blanks. */
void EnvelopeAddress(const char *entry, CHAR *out, size_t size);
/* 1 when a To or Cc header value (addresses separated by commas) names the address, compared
 * without regard to case. */
int HeaderNamesAddress(const char *headerValue, const char *address);

#ifdef __cplusplus
}
#endif

#endif

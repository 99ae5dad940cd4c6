/* Message-IDs of outgoing news posts: "<prefix>-ql2-<12 random characters>@<host>". The random
 * part comes from one thread-safe source that needs no seeding, so that two sends in the same
 * second (or on two threads) never share an ID. */
#ifndef QUILLET_POSTWND_MSGID_H
#define QUILLET_POSTWND_MSGID_H

#include <pm/os2def.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MESSAGE_ID_RANDOM_CHARS 12
#define MESSAGE_ID_FALLBACK_HOST "localhost.invalid"

/* Writes a new Message-ID (without angle brackets). */
void MakeMessageId(CHAR *out, size_t size);
/* The host part: QLHOSTNAME when set and not empty, else the host's canonical name, else the
 * fallback; a name with characters that do not belong in a Message-ID is not used. */
void GetMessageIdHost(CHAR *out, size_t size);
/* n characters of the alphabet 0-9, B-Z, b-z (never "A" or "a"), terminated. */
void MakeMessageIdRandom(CHAR *out, int n);

#ifdef __cplusplus
}
#endif

#endif

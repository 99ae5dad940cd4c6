/* Dates of messages: reading a Date text (article headers and overview lines) into a broken-
 * down Universal Time with plain arithmetic (no local-time round trip), and writing the Date
 * texts of outgoing messages. */
#ifndef QUILLET_MIME_MSGDATE_H
#define QUILLET_MIME_MSGDATE_H

#include <pm/os2def.h>
#include <stddef.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char WeekdayNames[7][4];
extern const char MonthNames[12][4];

/* "[Wdy,] DD Mon YYYY HH:MM[:SS] [zone]". Without a zone the fields are returned as written
 * (weekday, day of year and daylight flag 0); with one, the time is moved to Universal Time and
 * every field is filled. An unknown month gives tm_mon 12 and no zone arithmetic. */
void ParseDateHeader(const char *text, struct tm *out);
/* "Wdy, DD Mon YYYY HH:MM:SS GMT" of a broken-down Universal Time. */
void FormatGmtDate(CHAR *out, size_t size, const struct tm *when);
/* The Date text of a send: the local time with its numeric zone,
 * "Wdy, DD Mon YYYY HH:MM:SS +hhmm". */
void FormatSendDate(CHAR *out, size_t size, time_t now);
/* Seconds since 1970 of a broken-down Universal Time (fields may be out of range). */
long long UtcSeconds(const struct tm *when);

#ifdef __cplusplus
}
#endif

#endif

/* The current time as a stored broken-down UTC time (new-groups checks, new server records). */
#ifndef QUILLET_UTCTIME_H
#define QUILLET_UTCTIME_H

#include "profile/settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Leaves the destination unchanged when the conversion fails. */
void GetCurrentUtcTime(StoredTime *destination);

#ifdef __cplusplus
}
#endif

#endif

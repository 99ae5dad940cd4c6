// The current time, broken down in UTC into the nine 32-bit fields the settings store.
#include "nntp/utctime.h"

#include <ctime>

extern "C" void GetCurrentUtcTime(StoredTime *destination) {
    time_t now = time(nullptr);
    struct tm utc;
    if (!gmtime_r(&now, &utc)) return;
    destination->sec = utc.tm_sec;
    destination->min = utc.tm_min;
    destination->hour = utc.tm_hour;
    destination->mday = utc.tm_mday;
    destination->mon = utc.tm_mon;
    destination->year = utc.tm_year;
    destination->wday = utc.tm_wday;
    destination->yday = utc.tm_yday;
    destination->isdst = utc.tm_isdst;
}

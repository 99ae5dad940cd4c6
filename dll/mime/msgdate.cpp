/* Message dates. The Date header parser works in plain Universal Time arithmetic so that the
 * local zone and its summer time never shift a date; the writers give the outgoing texts. */
#include "mime/msgdate.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

// A received date text is split into fields, stored in a struct tm and, when a zone field follows
// the time, moved to Universal Time by way of seconds since 1970. UtcSeconds and BreakDown are the
// two directions of that conversion, both counting in 400-year cycles of 146097 days. Month 12
// marks a month that was not recognised and keeps the zone step from running. The writers share
// the English name tables with the parser, and only FormatSendDate consults the local zone.
const char WeekdayNames[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char MonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/* Days since 1970-01-01 of a proleptic Gregorian date (month 1..12). */
static long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February count as the end of the year before, which puts the leap day last.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    // Days since 1 March: for 1 April, (153 * 1 + 2) / 5 + 1 - 1 is 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era 4 gives 584388 and doe is 135080; together they make 719468, so the
    // result is 0.
    return era * 146097 + (long long)doe - 719468;
}

long long UtcSeconds(const struct tm *t)
{
    long long year = 1900LL + t->tm_year;
    long long mon = t->tm_mon;
    year += mon / 12;
    mon %= 12;
    // The remainder keeps the sign of tm_mon, so month -1 becomes December of the year before.
    if (mon < 0) {
        mon += 12;
        year--;
    }
    long long days = DaysFromCivil(year, (unsigned)mon + 1, 1) + t->tm_mday - 1;
    return days * 86400 + t->tm_hour * 3600LL + t->tm_min * 60LL + t->tm_sec;
}

static void BreakDown(long long secs, struct tm *out)
{
    long long days = secs / 86400;
    long long rem = secs % 86400;
    // Division rounds toward zero; -1 second must become day -1 with 86399 seconds, not day 0.
    if (rem < 0) {
        rem += 86400;
        days--;
    }
    memset(out, 0, sizeof *out);
    out->tm_hour = (int)(rem / 3600);
    out->tm_min = (int)(rem % 3600 / 60);
    out->tm_sec = (int)(rem % 60);
    // Adding 11 keeps the sum positive for days before 1970; day 0 gives 11 % 7 = 4, Thursday.
    out->tm_wday = (int)(((days % 7) + 11) % 7); /* 1970-01-01 was a Thursday */
    /* civil_from_days */
    long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    out->tm_year = (int)(y - 1900);
    out->tm_mon = (int)m - 1;
    out->tm_mday = (int)d;
    out->tm_yday = (int)(days - DaysFromCivil(y, 1, 1));
}

/* Splits at blanks and tabs into at most max fields of up to 63 characters. */
static int SplitFields(const char *text, char fields[][64], int max)
{
    int n = 0;
    const char *p = text;
    while (*p && n < max) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        size_t len = strcspn(p, " \t");
        size_t keep = len < 63 ? len : 63;
        memcpy(fields[n], p, keep);
        fields[n][keep] = 0;
        n++;
        // The whole field is skipped even when only 63 characters were kept, so its rest never
        // becomes another field.
        p += len;
    }
    return n;
}

void ParseDateHeader(const char *text, struct tm *out)
{
    // Null or blank text leaves every member zero, including tm_mday, which is no valid day.
    memset(out, 0, sizeof *out);
    if (!text)
        return;
    char fields[8][64];
    int n = SplitFields(text, fields, 8);
    if (n == 0)
        return;
    int day = 0;
    char *comma = strchr(fields[0], ',');
    if (comma) {
        // "Tue, 3 Mar" has the weekday as a field of its own, so the day number is in the next
        // one.
        if (comma[1] == 0) {
            day = 1;
        } else {
            /* "Tue,3 Mar 1998 ...": the date starts after the comma. */
            memmove(fields[0], comma + 1, strlen(comma + 1) + 1);
        }
    }
    if (day >= n)
        return;
    out->tm_mday = atoi(fields[day]);

    out->tm_mon = 12;
    if (day + 1 < n)
        for (int m = 0; m < 12; m++)
            if (strncasecmp(fields[day + 1], MonthNames[m], 3) == 0 && strlen(fields[day + 1]) >= 3) {
                out->tm_mon = m;
                break;
            }

    if (day + 2 < n) {
        // "98" stays 98, "05" becomes 105, "1998" becomes 98, and a three-digit "104" is kept as
        // years since 1900.
        const char *y = fields[day + 2];
        int year = atoi(y);
        size_t digits = strspn(y, "0123456789");
        if (year > 1997)
            out->tm_year = year - 1900;
        else if (year < 200)
            /* Two-digit years below 50 are this century's (RFC 5322). */
            out->tm_year = (digits == 2 && year < 50) ? year + 100 : year;
        else
            out->tm_year = 0;
    }

    if (day + 3 < n) {
        int h = 0, m = 0, s = 0;
        // Parts that are absent keep their 0, so "12:30" gives second 0.
        sscanf(fields[day + 3], "%d:%d:%d", &h, &m, &s);
        out->tm_hour = h;
        out->tm_min = m;
        out->tm_sec = s;
    }

    // UtcSeconds would carry month 12 into January of the next year, and the mark would be lost.
    if (day + 4 < n && out->tm_mon != 12) {
        const char *z = fields[day + 4];
        long offset = 0;
        int sign = 0;
        if (*z == '+' || *z == '-')
            sign = *z++;
        if (strlen(z) == 4 && strspn(z, "0123456789") == 4) {
            int hh = (z[0] - '0') * 10 + (z[1] - '0');
            int mm = (z[2] - '0') * 10 + (z[3] - '0');
            offset = hh * 3600L + mm * 60L;
            // Zones east of Greenwich are ahead, so 10:00 +0100 subtracts 3600 seconds and gives
            // 09:00.
            if (sign != '-')
                offset = -offset;
        }
        // This runs even with offset 0, as for "GMT", because it also fills tm_wday and tm_yday.
        BreakDown(UtcSeconds(out) + offset, out);
    }
}

void FormatGmtDate(CHAR *out, size_t size, const struct tm *t)
{
    // Out-of-range values fall back to the first name, so month 12 prints as "Jan" instead of
    // reading past the table.
    int wday = t->tm_wday >= 0 && t->tm_wday < 7 ? t->tm_wday : 0;
    int mon = t->tm_mon >= 0 && t->tm_mon < 12 ? t->tm_mon : 0;
    snprintf(out, size, "%s, %02d %s %02d %02d:%02d:%02d GMT", WeekdayNames[wday], t->tm_mday, MonthNames[mon],
             t->tm_year + 1900, t->tm_hour, t->tm_min, t->tm_sec);
}

void FormatSendDate(CHAR *out, size_t size, time_t now)
{
    struct tm t;
    localtime_r(&now, &t);
    long off = t.tm_gmtoff / 60;
    // The sign is taken before off is made positive: -210 minutes prints as -0330.
    char sign = off < 0 ? '-' : '+';
    if (off < 0)
        off = -off;
    snprintf(out, size, "%s, %02d %s %02d %02d:%02d:%02d %c%02ld%02ld", WeekdayNames[t.tm_wday % 7], t.tm_mday,
             MonthNames[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, sign, off / 60, off % 60);
}

/* Date texts: the Date header parser (zones, two-digit years, missing weekday, bad month) and
 * the Date writers of outgoing messages. */
#include "codectest.h"

#include <string.h>

#include "mime/msgdate.h"

struct DateCase {
    const char *text;
    int year, mon, mday, hour, min, sec, wday, yday;
};

TEST(ParseDateHeader, ReadsDatesAsTheTableSays)
{
    const DateCase cases[] = {
        /* zone: moved to Universal Time, every field filled */
        {"Tue, 3 Mar 1998 10:20:30 +0100", 98, 2, 3, 9, 20, 30, 2, 61},
        {"Tue, 3 Mar 1998 10:20:30 -0530", 98, 2, 3, 15, 50, 30, 2, 61},
        {"Tue, 3 Mar 1998 10:20:30 0100", 98, 2, 3, 9, 20, 30, 2, 61},
        {"Sat, 31 Dec 2022 23:30:00 -0100", 123, 0, 1, 0, 30, 0, 0, 0},   /* over the year end */
        {"Wed, 1 Mar 2000 00:10:00 +0100", 100, 1, 29, 23, 10, 0, 2, 59},  /* back into a leap day */
        {"Sun, 29 Mar 2020 02:30:00 GMT", 120, 2, 29, 2, 30, 0, 0, 88},    /* alphabetic: only normalised */
        {"Sun, 29 Mar 2020 02:30:00 +01", 120, 2, 29, 2, 30, 0, 0, 88},    /* not four digits: offset 0 */
        /* no zone: the fields as written */
        {"3 Mar 98 10:20:30", 98, 2, 3, 10, 20, 30, 0, 0},
        {"Tue, 3 Mar 1998 10:20:30", 98, 2, 3, 10, 20, 30, 0, 0},
        {"Tue,3 Mar 1998 10:20:30", 98, 2, 3, 10, 20, 30, 0, 0},          /* comma inside the field */
        {"3 mar 1996 10:20:30", 0, 2, 3, 10, 20, 30, 0, 0},                /* 200..1997 leaves 0 */
        {"3 Mar 1997 10:20", 0, 2, 3, 10, 20, 0, 0, 0},
        {"3 Mar 03 10:20:30", 103, 2, 3, 10, 20, 30, 0, 0},                /* two digits below 50 */
        {"3 Mar 99 10:20:30", 99, 2, 3, 10, 20, 30, 0, 0},
        {"3 Mar 123 10:20:30", 123, 2, 3, 10, 20, 30, 0, 0},               /* below 200 unchanged */
        {"3 Foo 2001 10:20:30 +0100", 101, 12, 3, 10, 20, 30, 0, 0},       /* bad month: 12, no zone step */
        {"", 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const DateCase &c : cases) {
        struct tm t;
        memset(&t, 0x55, sizeof t);
        ParseDateHeader(c.text, &t);
        EXPECT_EQ(t.tm_year, c.year) << c.text;
        EXPECT_EQ(t.tm_mon, c.mon) << c.text;
        EXPECT_EQ(t.tm_mday, c.mday) << c.text;
        EXPECT_EQ(t.tm_hour, c.hour) << c.text;
        EXPECT_EQ(t.tm_min, c.min) << c.text;
        EXPECT_EQ(t.tm_sec, c.sec) << c.text;
        EXPECT_EQ(t.tm_wday, c.wday) << c.text;
        EXPECT_EQ(t.tm_yday, c.yday) << c.text;
        EXPECT_EQ(t.tm_isdst, 0) << c.text;
    }
}

TEST(ParseDateHeader, SummerTimeOfTheLocalZoneNeverShiftsADate)
{
    const char *oldTz = getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    struct tm t;
    ParseDateHeader("Sun, 29 Mar 2020 02:30:00 +0000", &t); /* a local time that does not exist */
    EXPECT_EQ(t.tm_hour, 2);
    EXPECT_EQ(t.tm_min, 30);
    ParseDateHeader("Sun, 25 Oct 2020 02:30:00 +0200", &t);
    EXPECT_EQ(t.tm_hour, 0);
    EXPECT_EQ(t.tm_mday, 25);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(FormatGmtDate, WritesTheGmtForm)
{
    struct tm t;
    ParseDateHeader("Tue, 3 Mar 1998 10:20:30 +0100", &t);
    CHAR out[64];
    FormatGmtDate(out, sizeof out, &t);
    EXPECT_STREQ(out, "Tue, 03 Mar 1998 09:20:30 GMT");
    t.tm_mon = 12; /* an unknown month never reads outside the table */
    FormatGmtDate(out, sizeof out, &t);
    EXPECT_STREQ(out, "Tue, 03 Jan 1998 09:20:30 GMT");
}

TEST(FormatSendDate, WritesLocalTimeWithItsZoneAndParsesBackToTheSameInstant)
{
    const char *oldTz = getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    CHAR out[64];
    FormatSendDate(out, sizeof out, (time_t)889000000); /* 1998-03-04 08:26:40 UTC */
    EXPECT_STREQ(out, "Wed, 04 Mar 1998 03:26:40 -0500");
    struct tm t;
    ParseDateHeader(out, &t);
    EXPECT_EQ(UtcSeconds(&t), 889000000LL);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

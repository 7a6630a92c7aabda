// HTTP date parser: tried layouts with sscanf, names by bisection.
#include "web/http_date.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
struct NameNum {
    const char* name;
    int num;
};

// Listed in calendar order, which the bisection in lookup cannot use until Sorter has sorted both
// tables by name.
NameNum s_wdays[] = {{"sun", 0}, {"sunday", 0}, {"mon", 1}, {"monday", 1}, {"tue", 2},
                     {"tuesday", 2}, {"wed", 3}, {"wednesday", 3}, {"thu", 4}, {"thursday", 4},
                     {"fri", 5}, {"friday", 5}, {"sat", 6}, {"saturday", 6}};
NameNum s_months[] = {{"jan", 0}, {"january", 0}, {"feb", 1}, {"february", 1}, {"mar", 2},
                      {"march", 2}, {"apr", 3}, {"april", 3}, {"may", 4}, {"jun", 5},
                      {"june", 5}, {"jul", 6}, {"july", 6}, {"aug", 7}, {"august", 7},
                      {"sep", 8}, {"september", 8}, {"oct", 9}, {"october", 9}, {"nov", 10},
                      {"november", 10}, {"dec", 11}, {"december", 11}};

// Must order names just as the strcmp in lookup does, or the bisection would miss entries.
int cmp_name(const void* a, const void* b) {
    return strcmp(((const NameNum*)a)->name, ((const NameNum*)b)->name);
}

// Sorted on first use; the tables are small and constant afterwards.
struct Sorter {
    Sorter() {
        qsort(s_wdays, sizeof(s_wdays) / sizeof(s_wdays[0]), sizeof(NameNum), cmp_name);
        qsort(s_months, sizeof(s_months) / sizeof(s_months[0]), sizeof(NameNum), cmp_name);
    }
};

// Bisection over the lower-cased name, so case does not matter. With 14 weekday names, "Mon" is
// compared with "sunday", "monday" and "friday" before it meets "mon" and gives 1. Without a match
// the result is 0 and *out is left alone.
int lookup(const char* str, NameNum* tab, size_t n, int* out) {
    // A function-local static is constructed once, on the first call, even when several threads
    // arrive together, so the tables are sorted before any search reads them.
    static Sorter sorted;
    (void)sorted;
    char low[401];
    size_t i = 0;
    // Stops at 400 characters, the same width the sscanf layouts allow for a name; a longer string
    // is cut.
    for (; str[i] && i < sizeof(low) - 1; ++i) low[i] = (char)tolower((unsigned char)str[i]);
    low[i] = '\0';
    size_t lo = 0, hi = n;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = strcmp(low, tab[mid].name);
        if (c == 0) {
            *out = tab[mid].num;
            return 1;
        }
        if (c < 0) hi = mid; else lo = mid + 1;
    }
    return 0;
}

// Clears the end marker before a layout is tried; adds nothing to the count.
int scan_reset(int* end) {
    *end = -1;
    return 0;
}

// 2000 is a leap year, 1900 is not.
bool is_leap(int year) { return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0); }

// Leap years from year 1 up to and including year (Gregorian rules).
long long leaps_through(long long year) { return year / 4 - year / 100 + year / 400; }

// Days before the first of each month in a common year; the leap day is added separately from
// March on.
constexpr int kMonthDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
}  // namespace

// Accepts the short and the full name, and numbers the days from 0 for Sunday.
int http_wday_lookup(const char* str, int* wday) {
    return lookup(str, s_wdays, sizeof(s_wdays) / sizeof(s_wdays[0]), wday);
}

// Months count from 0 for January, as kMonthDays expects.
int http_month_lookup(const char* str, int* mon) {
    return lookup(str, s_months, sizeof(s_months) / sizeof(s_months[0]), mon);
}

// Tries seven layouts in turn, then checks ranges and counts the seconds since 1970 by hand, with
// no use of the local time zone. A weekday must be a known name but is not compared with the date.
time_t http_date_parse(const char* str) {
    char wday[401], mon[401];
    int day = 0, year = 0, hh = 0, mm = 0, ss = 0, mnum = 0, wnum = 0;
    const char* cp = str;
    while (*cp == ' ' || *cp == '\t') ++cp;
    bool ok = false;
    int end = -1;  // set only when the closing "GMT" was read
    // The date comes first in two layouts, the time in two, and the weekday in three, the last of
    // which puts the year at the end. A layout counts only if all its fields convert and its names
    // are known, so a mismatch falls through to the next.
    if (scan_reset(&end) + sscanf(cp, "%d-%400[a-zA-Z]-%d %d:%d:%d GMT%n", &day, mon, &year, &hh, &mm, &ss, &end) == 6 && end > 0 &&
        http_month_lookup(mon, &mnum)) ok = true;
    else if (scan_reset(&end) + sscanf(cp, "%d %400[a-zA-Z] %d %d:%d:%d GMT%n", &day, mon, &year, &hh, &mm, &ss, &end) == 6 && end > 0 &&
             http_month_lookup(mon, &mnum)) ok = true;
    else if (scan_reset(&end) + sscanf(cp, "%d:%d:%d GMT %d-%400[a-zA-Z]-%d", &hh, &mm, &ss, &day, mon, &year) == 6 &&
             http_month_lookup(mon, &mnum)) ok = true;
    else if (scan_reset(&end) + sscanf(cp, "%d:%d:%d GMT %d %400[a-zA-Z] %d", &hh, &mm, &ss, &day, mon, &year) == 6 &&
             http_month_lookup(mon, &mnum)) ok = true;
    else if (scan_reset(&end) + sscanf(cp, "%400[a-zA-Z], %d-%400[a-zA-Z]-%d %d:%d:%d GMT%n", wday, &day, mon, &year, &hh, &mm, &ss, &end) == 7 && end > 0 &&
             http_wday_lookup(wday, &wnum) && http_month_lookup(mon, &mnum)) ok = true;
    else if (scan_reset(&end) + sscanf(cp, "%400[a-zA-Z], %d %400[a-zA-Z] %d %d:%d:%d GMT%n", wday, &day, mon, &year, &hh, &mm, &ss, &end) == 7 && end > 0 &&
             http_wday_lookup(wday, &wnum) && http_month_lookup(mon, &mnum)) ok = true;
    else if (scan_reset(&end) + sscanf(cp, "%400[a-zA-Z] %400[a-zA-Z] %d %d:%d:%d GMT %d", wday, mon, &day, &hh, &mm, &ss, &year) == 7 &&
             http_wday_lookup(wday, &wnum) && http_month_lookup(mon, &mnum)) ok = true;
    if (!ok) return (time_t)-1;
    // Out-of-range fields are refused rather than wrapped into another date.
    if (year < 0 || year > 100000 || day < 1 || day > 31 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 ||
        ss > 61)
        return (time_t)-1;
    // From here year counts from 1900: 1994 and 94 both give 94, while 25 gives 125, that is 2025.
    // A four-digit 1950 becomes 50 and is not moved on by a century, because the second test is
    // skipped.
    if (year > 1900) year -= 1900;
    else if (year < 70) year += 100;
    // Leap days of the whole years 1970 .. year-1, then this year's own.
    long long days = (long long)(year - 70) * 365 + leaps_through(year + 1899) - leaps_through(1969) +
                     kMonthDays[mnum] + ((mnum >= 2 && is_leap(year + 1900)) ? 1 : 0) + day - 1;
    // For "Sun, 06 Nov 1994 08:49:37 GMT" the days are 24 * 365 + 6 leap days + 304 + 5 = 9075,
    // and the result is 784111777. The sum is done in 64 bits so that it cannot overflow before
    // the check below. A second of 60 runs into the next minute.
    long long s64Secs = days * 86400LL + hh * 3600LL + mm * 60LL + ss;
    // A 32-bit time_t (the target's) cannot hold every date: refused, not wrapped.
    if ((long long)(time_t)s64Secs != s64Secs) return (time_t)-1;
    return (time_t)s64Secs;
}

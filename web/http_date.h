// HTTP dates of request headers (RFC 1123, RFC 850 and asctime forms).
#ifndef RX_WEB_HTTP_DATE_H
#define RX_WEB_HTTP_DATE_H

#include <ctime>

// Seconds since 1970-01-01 00:00 UTC, or -1 when the text fits no layout.
time_t http_date_parse(const char* str);
// 1 and the weekday (0-6) / month (0-11) number for a known name, else 0.
int http_wday_lookup(const char* str, int* wday);
int http_month_lookup(const char* str, int* mon);

#endif  // RX_WEB_HTTP_DATE_H

// The web server's log line: syslog priorities 2 (critical) to 7 (debug).
#ifndef RX_WEB_WLOG_H
#define RX_WEB_WLOG_H

#include <syslog.h>

#define WLOG(prio, ...) syslog((prio), __VA_ARGS__)

#endif  // RX_WEB_WLOG_H

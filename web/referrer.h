// The referrer check: files whose names match the server's URL pattern are
// served only to requests that a local page referred.
#ifndef RX_WEB_REFERRER_H
#define RX_WEB_REFERRER_H

struct httpd_conn;

// 1 allowed, 0 refused (403 queued). Without a URL pattern every request is
// allowed. A referring host is local when it matches the local pattern, or,
// without one, the virtual host's name or the server's host name (with
// neither, any host is). A request without a referrer host is allowed unless
// empty referrers are refused; a request not allowed so far is still allowed
// when its name does not match the URL pattern.
int referrer_check(httpd_conn* hc);

#endif  // RX_WEB_REFERRER_H

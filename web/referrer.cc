// The referrer check (see referrer.h).
#include "web/referrer.h"

#include <cctype>
#include <cstring>
#include <string>

#include "web/httpd.h"
#include "web/pattern_match.h"
#include "web/wlog.h"

// Takes the lower-cased host out of the referrer, matches it against the local pattern or a host
// name in its place, and lets the URL pattern decide whether a failed match is refused.
int referrer_check(httpd_conn* hc) {
    const httpd_server* hs = hc->hs;
    if (hs->url_pattern.empty()) return 1;
    const char* ref = hc->referrer.c_str();
    const char* cp = strstr(ref, "//");
    std::string refhost;
    bool allowed;
    if (!cp) {
        allowed = !hs->no_empty_referrers;
    } else {
        for (cp += 2; *cp && *cp != '/' && *cp != ':'; ++cp) refhost.push_back((char)tolower((unsigned char)*cp));
        std::string local = hs->local_pattern;
        if (local.empty()) local = hc->hostname && hc->hostname[0] ? hc->hostname : hs->server_hostname;
        allowed = local.empty() || pattern_match(local.c_str(), refhost.c_str());
    }
    // With allowed false, a name outside the URL pattern still passes; one inside it is logged and
    // refused.
    if (allowed || !pattern_match(hs->url_pattern.c_str(), hc->origfilename.c_str())) return 1;
    WLOG(LOG_INFO, "%.80s non-local referrer \"%.80s%.80s\" \"%.80s\"", httpd_ntoa(hc), refhost.c_str(),
         hc->encodedurl.c_str(), ref);
    httpd_send_err(hc, 403, "Forbidden", "", "You must supply a local referrer to get URL '%.80s' from this server.\n",
                   hc->encodedurl.c_str());
    return 0;
}

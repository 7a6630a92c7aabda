// The referrer check on hand-made requests.
#include <gtest/gtest.h>

#include <string>

#include "web/httpd.h"
#include "web/referrer.h"

namespace {

// Calls referrer_check directly on requests built by hand, with no socket and no running server.
// Each row of kCases gives the patterns, the host names, the referrer and the file name, together
// with the verdict expected. The loop builds a fresh server and connection for each row, so
// nothing carries over from one to the next. An allowed request must leave the response empty; a
// refused one must carry status 403 and a text quoting the URL.
struct Case {
    const char* what;
    const char* url_pattern;
    const char* local_pattern;
    int no_empty;
    const char* server_host;
    const char* vhost_name;  // nullptr: no virtual host
    const char* referrer;
    const char* name;
    int allowed;
};

const Case kCases[] = {
    {"no URL pattern, no check", "", "", 1, "box", nullptr, "http://evil/", "a.jpg", 1},
    {"referred by the server's host", "**.jpg", "", 0, "box", nullptr, "http://box/page", "a.jpg", 1},
    {"referred from elsewhere", "**.jpg", "", 0, "box", nullptr, "http://evil.com/page", "a.jpg", 0},
    {"host lower-cased, port dropped", "**.jpg", "", 0, "box", nullptr, "https://BOX:8080/p", "a.jpg", 1},
    {"name outside the URL pattern", "**.jpg", "", 0, "box", nullptr, "http://evil.com/", "a.txt", 1},
    {"no referrer", "**.jpg", "", 0, "box", nullptr, "", "a.jpg", 1},
    {"no referrer, empty ones refused", "**.jpg", "", 1, "box", nullptr, "", "a.jpg", 0},
    {"referrer without a host part", "**.jpg", "", 1, "box", nullptr, "page.html", "a.jpg", 0},
    {"empty referring host", "**.jpg", "", 0, "box", nullptr, "http:///x", "a.jpg", 0},
    {"local pattern", "**.jpg", "*.lan", 0, "box", nullptr, "http://pc.lan/", "a.jpg", 1},
    {"local pattern, other host", "**.jpg", "*.lan", 0, "box", nullptr, "http://pc.lan.evil/", "a.jpg", 0},
    {"virtual host's name before the server's", "**.jpg", "", 0, "box", "one.test", "http://one.test/", "a.jpg", 1},
    {"server name with a virtual host", "**.jpg", "", 0, "box", "one.test", "http://box/", "a.jpg", 0},
    {"no names at all", "**.jpg", "", 0, "", nullptr, "http://anyone/", "a.jpg", 1},
};

TEST(Referrer, Table) {
    for (const Case& c : kCases) {
        httpd_server hs{};
        // No directory is open here; 0 would be a valid descriptor.
        hs.root_fd = -1;
        hs.charset = "UTF-8";
        hs.max_age = -1;
        hs.url_pattern = c.url_pattern;
        hs.local_pattern = c.local_pattern;
        hs.no_empty_referrers = c.no_empty;
        hs.server_hostname = c.server_host;
        httpd_conn hc{};
        hc.hs = &hs;
        hc.conn_fd = -1;
        hc.method = METHOD_GET;
        hc.mime_flag = 1;
        hc.protocol = "HTTP/1.0";
        // The same for all rows, also where origfilename is a.txt. That row is allowed from
        // evil.com although this URL ends in .jpg, so the pattern has to be matched against the
        // file name.
        hc.encodedurl = "/a.jpg";
        hc.useragent = "";
        hc.referrer = c.referrer;
        hc.origfilename = c.name;
        // Takes the place of the server's name when set: with one.test here, a referrer from box
        // is refused.
        hc.hostname = c.vhost_name;
        EXPECT_EQ(referrer_check(&hc), c.allowed) << c.what;
        if (c.allowed) {
            EXPECT_TRUE(hc.response.empty()) << c.what;
        } else {
            EXPECT_EQ(hc.status, 403) << c.what;
            EXPECT_NE(hc.response.find("You must supply a local referrer to get URL '/a.jpg'"), std::string::npos)
                << c.what;
        }
    }
}

}  // namespace

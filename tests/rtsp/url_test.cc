// URL record, percent-coding and the bounded string helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/str_util.h"
#include "url.h"

namespace {

struct UrlCase {
    const char* text;
    const char* scheme;  // nullptr: none
    const char* host;
    int port;
    const char* path;
};

TEST(Url, SplitsSchemeHostPortPath) {
    const UrlCase cases[] = {
        {"rtsp://192.168.10.20:554/live/stream1", "rtsp", "192.168.10.20", 554, "/live/stream1"},
        {"rtsp://tx", "rtsp", "tx", 0, "/"},
        {"tx:8554/x", nullptr, "tx", 8554, "/x"},
        {"/only/path", nullptr, "", 0, "/only/path"},
        {"rtsp:///nohost", "rtsp", "", 0, "/nohost"},
        {"justhost", nullptr, "justhost", 0, "/"},
        {"rtsp://h:99999999999999999999/p", "rtsp", "h", 0, "/p"},  // an overflowing port is no port
        {"", nullptr, "", 0, "/"},
        // the user part before '@' is not the host
        {"rtsp://user:pass@10.0.0.2:8554/live/a", "rtsp", "10.0.0.2", 8554, "/live/a"},
        {"rtsp://user@tx/live", "rtsp", "tx", 0, "/live"},
        {"rtsp://u:p@ss@tx", "rtsp", "tx", 0, "/"},
        {"rtsp://tx/a@b", "rtsp", "tx", 0, "/a@b"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.text);
        URL_S* u = url_parse(c.text);
        ASSERT_NE(u, nullptr);
        if (c.scheme == nullptr) EXPECT_EQ(url_getscheme(u), nullptr);
        else EXPECT_STREQ(url_getscheme(u), c.scheme);
        EXPECT_STREQ(url_gethost(u), c.host);
        EXPECT_EQ(url_getport(u), c.port);
        EXPECT_STREQ(url_getpath(u), c.path);
        url_free(u);
    }
    EXPECT_EQ(url_getport(nullptr), -1);
    EXPECT_EQ(url_gethost(nullptr), nullptr);
    url_free(nullptr);
}

TEST(Url, QueryParametersAreDecodedAndCapped) {
    URL_S* u = url_parse("rtsp://h/p?a=1&b=%41+c&&=x&d");
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(url_getpath(u), "/p");
    ASSERT_EQ(url_getparam_count(u), 2);
    const char *n = nullptr, *v = nullptr;
    ASSERT_EQ(url_getparam(u, 0, &n, &v), 0);
    EXPECT_STREQ(n, "a");
    EXPECT_STREQ(v, "1");
    ASSERT_EQ(url_getparam(u, 1, &n, nullptr), 0);
    ASSERT_EQ(url_getparam(u, 1, nullptr, &v), 0);
    EXPECT_STREQ(n, "b");
    EXPECT_STREQ(v, "A c");
    EXPECT_EQ(url_getparam(u, 2, &n, &v), -1);
    EXPECT_EQ(url_getparam(u, -1, &n, &v), -1);
    char buf[64];
    ASSERT_EQ(url_geturlpath(u, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/p?a=1&b=A+c");
    EXPECT_EQ(url_geturlpath(u, buf, 8), -1);  // does not fit: refused, not cut
    url_free(u);

    std::string many = "rtsp://h/p?";
    for (int i = 0; i < 130; ++i) many += "k" + std::to_string(i) + "=v&";
    u = url_parse(many.c_str());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(url_getparam_count(u), URL_PARAM_MAX);
    ASSERT_EQ(url_getparam(u, 127, &n, &v), 0);
    EXPECT_STREQ(n, "k127");
    url_free(u);
}

TEST(Url, GeturlRebuildsTheText) {
    URL_S* u = url_parse("rtsp://cam:8554/live?x=a b");
    ASSERT_NE(u, nullptr);
    char buf[128];
    EXPECT_EQ(url_geturl(u, buf, sizeof(buf)), (int)strlen("rtsp://cam:8554"));
    EXPECT_STREQ(buf, "rtsp://cam:8554/live?x=a+b");
    int need = url_geturl(u, buf, 10);
    EXPECT_GT(need, 10);  // the estimate, nothing written
    EXPECT_EQ(url_geturl(u, nullptr, 10), -1);
    url_free(u);
}

TEST(Url, PercentCoding) {
    char out[32];
    EXPECT_EQ(url_encode("a b/", -1, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "a+b%2F");
    EXPECT_EQ(url_encode("-._~Az9", -1, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "-._~Az9");
    EXPECT_EQ(url_encode("ab/", -1, out, 4), -1);  // the escape does not fit
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(url_encode("abcd", -1, out, 4), -1);  // a plain character does not fit: cut is a failure
    EXPECT_STREQ(out, "abc");

    EXPECT_EQ(url_decode("%41%6a+x", -1, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "Aj x");
    EXPECT_EQ(url_decode("ab%4", -1, out, sizeof(out)), -1);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(url_decode("ab%4g", -1, out, sizeof(out)), -1);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(url_decode("%41%42", 4, out, sizeof(out)), -1);  // escape cut by the length
    EXPECT_STREQ(out, "A");
}

TEST(Url, SettersReplaceFields) {
    URL_S* u = url_parse("rtsp://a/b");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(url_sethost(u, "c"), 0);
    EXPECT_EQ(url_setport(u, 10), 0);
    EXPECT_EQ(url_setpath(u, "/d"), 0);
    EXPECT_EQ(url_setscheme(u, "rtspu"), 0);
    EXPECT_EQ(url_addparam(u, "k", "v/"), 0);
    char buf[64];
    url_geturl(u, buf, sizeof(buf));
    EXPECT_STREQ(buf, "rtspu://c:10/d?k=v%2F");
    url_free(u);
}

TEST(StrUtil, BoundedCopyAppendDuplicate) {
    char b[6];
    EXPECT_EQ(rxstr::strlcpy(b, "hello world", sizeof(b)), 11u);
    EXPECT_STREQ(b, "hello");
    EXPECT_EQ(rxstr::strlcpy(b, "hi", sizeof(b)), 2u);
    EXPECT_EQ(rxstr::strlcat(b, "abcdef", sizeof(b)), 8u);
    EXPECT_STREQ(b, "hiabc");
    EXPECT_EQ(rxstr::strlcat(b, "x", sizeof(b)), 6u);  // full: nothing appended
    EXPECT_STREQ(b, "hiabc");
    char* d = rxstr::strndup("abcdef", 3);
    EXPECT_STREQ(d, "abc");
    free(d);
    d = rxstr::strndup("ab", 10);
    EXPECT_STREQ(d, "ab");
    free(d);
}

}  // namespace

// WWW-Authenticate reading and the Authorization value, Digest checked
// against Python's hashlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "rtsp_client_auth.h"
#include "rtsp_parser.h"

namespace {

// Checks client authentication from both ends: challenges read out of a parsed 401 reply into an
// RTSP_CLIENT_AUTH_S, and the Authorization value composed from such a struct. Reply turns header
// text into a parser that has taken in a whole message, and its caller must destroy it. The
// Authorization tests fill the struct by hand, so they do not depend on how challenges are read.
// Digest values are compared with a hash worked out in a separate process, which needs
// /usr/bin/python3 and a shell.
RTSP_PARSER_S* Reply(const std::string& headers) {
    RTSP_PARSER_S* p = rtsp_parser_create(RTSP_PARSER_RESPONSE);
    // Each header passed in must bring its own CRLF; the last "\r\n" is the blank line that closes
    // the header block.
    std::string text = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n" + headers + "\r\n";
    int32_t n = (int32_t)text.size();
    // EXPECT rather than ASSERT: a fatal assertion returns void and does not compile in a function
    // that returns a pointer.
    EXPECT_EQ(rtsp_parser_input(p, text.data(), &n), RTSP_PARSER_DONE);
    return p;
}

TEST(WwwAuthenticate, SchemeTokens) {
    const std::string longRealm(200, 'r');
    const struct {
        std::string headers;
        // Rows with rc -1 expect scheme 0 and empty strings: a refused challenge leaves nothing
        // behind, not even the realm "r" that stood beside a nonce too long to store.
        int rc, scheme;
        const char* realm;
        const char* nonce;
    } cases[] = {
        {"WWW-Authenticate: Basic realm=\"GStreamer RTSP Server\"\r\n", 0, RTSP_AUTH_BASIC, "", ""},
        {"WWW-Authenticate: bAsIc REALM\r\n", 0, RTSP_AUTH_BASIC, "", ""},
        {"WWW-Authenticate: Digest realm=\"GStreamer RTSP Server\", nonce=\"9270fa926bed76cb\"\r\n", 0,
         RTSP_AUTH_DIGEST, "GStreamer RTSP Server", "9270fa926bed76cb"},
        // "Basic" inside a Digest realm is not a Basic challenge.
        {"WWW-Authenticate: Digest realm=\"Basic area\", nonce=\"abc\"\r\n", 0, RTSP_AUTH_DIGEST, "Basic area",
         "abc"},
        // Both offered (two headers, or one list): Digest is preferred.
        {"WWW-Authenticate: Basic realm=\"b\"\r\nWWW-Authenticate: Digest realm=\"d\", nonce=\"n1\"\r\n", 0,
         RTSP_AUTH_DIGEST, "d", "n1"},
        {"WWW-Authenticate: Basic realm=\"b\", Digest nonce=n2, realm=d2, algorithm=MD5\r\n", 0, RTSP_AUTH_DIGEST,
         "d2", "n2"},
        // A quoted value without its closing quote ends at the end of the text.
        {"WWW-Authenticate: Digest nonce=\"n3\", realm=\"open\r\n", 0, RTSP_AUTH_DIGEST, "open", "n3"},
        // A realm that does not fit is not cut: that Digest challenge is not taken.
        {"WWW-Authenticate: Digest realm=\"" + longRealm + "\", nonce=\"n\"\r\nWWW-Authenticate: Basic\r\n", 0,
         RTSP_AUTH_BASIC, "", ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"" + longRealm + "\"\r\n", -1, 0, "", ""},
        {"WWW-Authenticate: Bearer realm=\"Basic\"\r\n", -1, 0, "", ""},
        {"Server: Basic Digest\r\n", -1, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        RTSP_PARSER_S* p = Reply(c.headers);
        RTSP_CLIENT_AUTH_S a;
        // Needed for the refused rows, which expect zero and "" in fields the call may never
        // write.
        memset(&a, 0, sizeof(a));
        EXPECT_EQ(rtsp_client_www_authenticate(&a, p), c.rc);
        EXPECT_EQ(a.u8Scheme, c.scheme);
        EXPECT_EQ(a.u8Authenticate, c.rc == 0 ? 1 : 0);
        // Basic rows expect "" even where the header names a realm, since a Basic value is built
        // from user and password alone.
        EXPECT_STREQ(a.azRealm, c.realm);
        EXPECT_STREQ(a.azNonce, c.nonce);
        rtsp_parser_destroy(p);
    }
}

TEST(Authorization, Basic) {
    RTSP_CLIENT_AUTH_S a;
    memset(&a, 0, sizeof(a));
    a.u8Scheme = RTSP_AUTH_BASIC;
    char v[RTSP_AUTH_VALUE_MAX];
    ASSERT_EQ(rtsp_client_authorization(&a, "DESCRIBE", "rtsp://h/x", v, sizeof(v)), 0);
    EXPECT_STREQ(v, "Basic Og==");  // empty user and password: base64 of ":"
    strcpy(a.azUser, "Aladdin");
    strcpy(a.azPassword, "open sesame");
    ASSERT_EQ(rtsp_client_authorization(&a, "DESCRIBE", "rtsp://h/x", v, sizeof(v)), 0);
    EXPECT_STREQ(v, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // The whole value takes 35 bytes: 6 for "Basic ", 28 for the base64 of the 19 bytes
    // "Aladdin:open sesame", and the terminator.
    EXPECT_EQ(rtsp_client_authorization(&a, "DESCRIBE", "rtsp://h/x", v, 12), -1);  // never truncated
    a.u8Scheme = 0;
    EXPECT_EQ(rtsp_client_authorization(&a, "DESCRIBE", "rtsp://h/x", v, sizeof(v)), -1);
}

// The Digest response as Python's hashlib computes it (RFC 2617, no qop).
std::string PythonDigest(const std::string& user, const std::string& realm, const std::string& pass,
                         const std::string& method, const std::string& uri, const std::string& nonce) {
    // With a[] as user, realm, pass, method, uri, nonce this prints
    // md5(md5(user:realm:pass):nonce:md5(method:uri)). The script sits in single quotes for the
    // shell, so it uses double quotes only.
    std::string cmd =
        "/usr/bin/python3 -c 'import hashlib,sys; h=lambda s: hashlib.md5(s.encode()).hexdigest(); "
        "a=sys.argv[1:]; print(h(\"%s:%s:%s\" % (h(\"%s:%s:%s\" % (a[0], a[1], a[2])), a[5], "
        "h(\"%s:%s\" % (a[3], a[4])))))'";
    // The order here fixes the argv indexes in the script. The quotes keep empty values as
    // arguments, which the all-empty row needs; a value must not contain a single quote itself.
    for (const std::string* s : {&user, &realm, &pass, &method, &uri, &nonce}) cmd += " '" + *s + "'";
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return "";
    char buf[64] = {0};
    if (fgets(buf, sizeof(buf), f) == nullptr) buf[0] = '\0';
    pclose(f);
    std::string out(buf);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(Authorization, DigestMatchesAnIndependentComputation) {
    const struct {
        // pass comes before realm here, while PythonDigest takes realm second, so pass these by
        // name and not by position.
        std::string user, pass, realm, nonce, method, uri;
    } cases[] = {
        {"user", "secret", "GStreamer RTSP Server", "9270fa926bed76cb", "DESCRIBE", "rtsp://127.0.0.1:8554/live/test"},
        {"Mufasa", "Circle Of Life", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "DESCRIBE",
         "rtsp://10.0.0.2:554/live/main"},
        {"", "", "", "", "DESCRIBE", "rtsp://h/"},
        {std::string(127, 'u'), std::string(127, 'p'), std::string(127, 'r'), std::string(127, 'n'), "DESCRIBE",
         "rtsp://h/" + std::string(246, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + "@" + c.realm);
        RTSP_CLIENT_AUTH_S a;
        memset(&a, 0, sizeof(a));
        a.u8Scheme = RTSP_AUTH_DIGEST;
        a.u8Authenticate = 1;
        strcpy(a.azUser, c.user.c_str());
        strcpy(a.azPassword, c.pass.c_str());
        strcpy(a.azRealm, c.realm.c_str());
        strcpy(a.azNonce, c.nonce.c_str());
        char v[RTSP_AUTH_VALUE_MAX];
        // The last row gives the longest value: three fields of 127, a URI of 9 + 246 = 255, 32
        // hex digits and 59 characters of fixed text, 727 in all plus the terminator.
        ASSERT_EQ(rtsp_client_authorization(&a, c.method.c_str(), c.uri.c_str(), v, sizeof(v)), 0);
        const std::string want = PythonDigest(c.user, c.realm, c.pass, c.method, c.uri, c.nonce);
        // PythonDigest returns "" when Python cannot be run, so this stops the test there instead
        // of reporting a wrong digest.
        ASSERT_EQ(want.size(), 32u);
        EXPECT_EQ(std::string(v), "Digest username=\"" + c.user + "\", realm=\"" + c.realm + "\", nonce=\"" +
                                      c.nonce + "\", uri=\"" + c.uri + "\", response=\"" + want + "\"");
    }
}

TEST(Authorization, DigestRefusesUnquotableFields) {
    RTSP_CLIENT_AUTH_S a;
    memset(&a, 0, sizeof(a));
    a.u8Scheme = RTSP_AUTH_DIGEST;
    // Fields go between double quotes, so a quote inside one would end it early; realm and URI are
    // each tried with one.
    strcpy(a.azRealm, "a\"b");
    char v[RTSP_AUTH_VALUE_MAX];
    EXPECT_EQ(rtsp_client_authorization(&a, "DESCRIBE", "rtsp://h/", v, sizeof(v)), -1);
    strcpy(a.azRealm, "ok");
    EXPECT_EQ(rtsp_client_authorization(&a, "DESCRIBE", "rtsp://h/\"", v, sizeof(v)), -1);
    // The user and nonce are still empty here, so the two refusals above came from the quote and
    // not from missing fields.
    EXPECT_EQ(rtsp_client_authorization(&a, "DESCRIBE", "rtsp://h/", v, sizeof(v)), 0);
}

}  // namespace

// The request composer refuses anything that could break out of its line.
#include <gtest/gtest.h>

#include <string>

#include "rtsp_request.h"

namespace {

// The composer writes the request line itself and formats the rest like printf, so the format has
// to bring its own line ends and the closing empty line.
TEST(RequestComposer, WritesRequestLineAndHeaders) {
    char buf[256];
    int n = rtsp_request_compose(buf, sizeof(buf), "DESCRIBE", "rtsp://h:554/live/a",
                                 "CSeq: %u\r\nUser-Agent: %s\r\nAccept: application/sdp\r\n\r\n", 1u, "RTSP Lib");
    const std::string want =
        "DESCRIBE rtsp://h:554/live/a RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: RTSP Lib\r\nAccept: application/sdp\r\n\r\n";
    EXPECT_EQ(std::string(buf), want);
    // The result is the length without the terminating NUL.
    EXPECT_EQ(n, (int)want.size());
}

TEST(RequestComposer, RefusesControlCharactersAndCuts) {
    // A blank in the method or URI would add a word to the request line. The Session rows come in
    // through the argument: the CRLFs of the format must pass while those of a value must not.
    const struct {
        const char* method;
        const char* uri;
        const char* arg;  // goes into a header value
    } cases[] = {
        {"SETUP", "rtsp://h/a\r\nX-Evil: 1", "s"},
        {"SETUP", "rtsp://h/a\nb", "s"},
        {"SETUP", "rtsp://h/a b", "s"},
        {"SETUP", "rtsp://h/a\tb", "s"},
        {"SETUP", "rtsp://h/a\x7f", "s"},
        {"SETUP", "rtsp://h/\x01", "s"},
        {"SETUP", "", "s"},
        {"SET UP", "rtsp://h/a", "s"},
        {"SETUP\r\n", "rtsp://h/a", "s"},
        {"PLAY", "rtsp://h/a", "abc\r\n\r\nGET /"},   // or ends the head early
        {"PLAY", "rtsp://h/a", "abc\ndef"},           // a bare LF
        {"PLAY", "rtsp://h/a", "abc\rdef"},           // a bare CR
        {"PLAY", "rtsp://h/a", "a\x1b[0m"},           // another control character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.uri + " " + c.arg);
        char buf[256];
        EXPECT_EQ(rtsp_request_compose(buf, sizeof(buf), c.method, c.uri, "CSeq: 2\r\nSession: %s\r\n\r\n", c.arg),
                  -1);
        // After a refusal the buffer holds an empty text, not a half-written request.
        EXPECT_STREQ(buf, "");
    }
    // The request needs 58 bytes and a NUL. Its first two lines take 35 and fit into 40, so space
    // runs out within the Session line.
    char small[40];
    EXPECT_EQ(rtsp_request_compose(small, sizeof(small), "PLAY", "rtsp://h/a", "CSeq: 2\r\nSession: %s\r\n\r\n",
                                   "0123456789"),
              -1);  // would be cut: refused
    EXPECT_EQ(rtsp_request_uri_ok("rtsp://h/ok?x=1"), 1);
    // A null URI is answered with 0, not read.
    EXPECT_EQ(rtsp_request_uri_ok(nullptr), 0);
}

}  // namespace

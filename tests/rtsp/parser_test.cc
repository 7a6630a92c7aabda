// Incremental reply parser: pieces, bodies, chunks, line ends and caps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rtsp_parser.h"

namespace {

// Feeds text in pieces of `step` bytes; returns the last result and the
// number of results that asked for more.
int Feed(RTSP_PARSER_S* p, const std::string& text, size_t step, int* mores = nullptr) {
    // Empty text makes no call and so returns MORE.
    int rc = RTSP_PARSER_MORE;
    if (mores != nullptr) *mores = 0;
    for (size_t i = 0; i < text.size(); i += step) {
        // n goes in as the bytes offered and comes back as the bytes taken. The last piece may be
        // short: 10 bytes in steps of 4 go in as 4, 4 and 2.
        int32_t piece = (int32_t)std::min(step, text.size() - i), n = piece;
        rc = rtsp_parser_input(p, text.data() + i, &n);
        if (rc == RTSP_PARSER_MORE) {
            // MORE promises that the whole piece was taken, which is why the loop can move on by
            // step without offering any byte twice.
            EXPECT_EQ(n, piece);
        }
        if (rc == RTSP_PARSER_MORE && mores != nullptr) ++*mores;
        // DONE and ERROR both end the feeding, so a test that sees DONE here does not show whether
        // pieces were left over.
        if (rc != RTSP_PARSER_MORE) break;
    }
    return rc;
}

// Owns one reply parser for a scope: a failed ASSERT returns from the test, and the parser is
// still destroyed.
struct Parser {
    RTSP_PARSER_S* p = rtsp_parser_create(RTSP_PARSER_RESPONSE);
    ~Parser() { rtsp_parser_destroy(p); }
};

TEST(ReplyParser, CompleteInEveryPieceSize) {
    const std::string reply =
        "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n";
    // Step 1 cuts inside every CRLF, name and number, while 1000 hands over the whole reply at
    // once; the parsed result must not depend on it.
    for (size_t step : {1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(step);
        Parser t;
        int mores = 0;
        EXPECT_EQ(Feed(t.p, reply, step, &mores), RTSP_PARSER_DONE);
        // Every piece but the last asks for more. The reply has 83 bytes, so step 7 gives (83 + 6)
        // / 7 = 12 pieces and 11 answers of MORE, and step 1000 gives one piece and none.
        EXPECT_EQ(mores, (int)((reply.size() + step - 1) / step) - 1);
        EXPECT_EQ(rtsp_parser_status_code(t.p), 200);
        EXPECT_STREQ(rtsp_parser_reason(t.p), "OK");
        // Lookup ignores case whichever side has the capitals: the reply says CSeq and
        // Content-Type.
        EXPECT_STREQ(rtsp_parser_header(t.p, "cseq"), "3");
        EXPECT_STREQ(rtsp_parser_header(t.p, "CONTENT-TYPE"), "application/sdp");
        EXPECT_STREQ(rtsp_parser_body(t.p), "v=0\r\n");
        // The line end inside the body counts: "v=0" and CRLF make 5.
        EXPECT_EQ(rtsp_parser_body_length(t.p), 5);
    }
}

TEST(ReplyParser, BareLineFeedKeepsTheLastCharacter) {
    // Content-Length 837 ended by LF alone must read 837, not 83.
    std::string body(837, 'x');
    const std::string reply = "RTSP/1.0 200 OK\nCSeq: 2\nContent-Length: 837\n\n" + body;
    Parser t;
    ASSERT_EQ(Feed(t.p, reply, 100), RTSP_PARSER_DONE);
    // Taking two characters off each line regardless of its ending would leave "O" here and
    // nothing of the CSeq value, so these checks catch the same mistake outside Content-Length.
    EXPECT_STREQ(rtsp_parser_reason(t.p), "OK");
    EXPECT_STREQ(rtsp_parser_header(t.p, "CSeq"), "2");
    EXPECT_STREQ(rtsp_parser_header(t.p, "Content-Length"), "837");
    EXPECT_EQ(rtsp_parser_body_length(t.p), 837);
    EXPECT_EQ(std::string(rtsp_parser_body(t.p)), body);
}

TEST(ReplyParser, HeaderLookupsAndFlags) {
    Parser t;
    // Puts the awkward forms into one reply: blanks before a name, before its colon and behind the
    // reason, a capital in "Close", and Session sent twice.
    const std::string reply =
        "RTSP/1.0 454 Session Not Found  \r\n  Session : abc;timeout=60\r\nConnection: Close\r\n"
        "Location: rtsp://x/\r\nSet-Cookie: c=1\r\nContent-Encoding: gzip\r\nSession: second\r\n\r\n";
    ASSERT_EQ(Feed(t.p, reply, 5), RTSP_PARSER_DONE);
    EXPECT_EQ(rtsp_parser_status_code(t.p), 454);
    EXPECT_STREQ(rtsp_parser_reason(t.p), "Session Not Found");
    EXPECT_STREQ(rtsp_parser_header(t.p, "session"), "abc;timeout=60");  // the first match wins
    EXPECT_EQ(rtsp_parser_header(t.p, "Missing"), nullptr);
    EXPECT_EQ(rtsp_parser_connection_close(t.p), 1);
    EXPECT_STREQ(rtsp_parser_location(t.p), "rtsp://x/");
    EXPECT_STREQ(rtsp_parser_set_cookie(t.p), "c=1");
    EXPECT_STREQ(rtsp_parser_content_encoding(t.p), "gzip");
    EXPECT_EQ(rtsp_parser_transfer_encoding(t.p), nullptr);
    // Both Session headers are stored and counted, although lookup by name gives only the first.
    EXPECT_EQ(rtsp_parser_header_count(t.p), 6);
    const char *n = nullptr, *v = nullptr;
    // Indexes start at 0 and follow the order of arrival, so 5 is the second Session, reachable
    // only this way.
    EXPECT_EQ(rtsp_parser_header_by_index(t.p, 5, &n, &v), 0);
    EXPECT_STREQ(n, "Session");
    EXPECT_STREQ(v, "second");
    // An index equal to the count is already out of range, and this accessor reports it with 22,
    // not with -1 as the cap setter does.
    EXPECT_EQ(rtsp_parser_header_by_index(t.p, 6, &n, &v), 22);
    EXPECT_STREQ(rtsp_parser_body(t.p), "");  // no Content-Length: complete at the empty line
    // minor starts at 9 because the version's minor number is 0: a value never written would
    // otherwise pass.
    int32_t major = 0, minor = 9;
    rtsp_parser_version(t.p, &major, &minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
}

TEST(ReplyParser, ChunkedBody) {
    // Sizes are hexadecimal, so "A" announces 10 bytes. In the second row the extension behind ';'
    // and the trailer are dropped, and chunks of 5 and 3 bytes join to "hello, x". "20000" means
    // 131072 bytes and is refused at the size line, before any data. Nine digits alone are no
    // fault: "000000005" is 5, while nine F's would not fit 32 bits.
    const struct {
        const char* chunks;
        const char* body;  // nullptr: malformed
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"5;ext=1\r\nhello\r\n3\r\n, x\r\n0\r\nTrailer: t\r\n\r\n", "hello, x"},
        {"A\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
        {"000000005\r\nhello\n0\n\n", "hello"},  // leading zeros, bare LF
        {"5\r\nhelloXX0\r\n\r\n", nullptr},     // data not followed by CRLF
        {"zz\r\n", nullptr},                    // not a size
        {"FFFFFFFFF\r\n", nullptr},             // over the cap
        {"20000\r\n", nullptr},                 // over the cap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunks);
        // The head takes 47 bytes, so a step of 64 brings the head and up to 17 bytes of chunks in
        // one call, while step 1 splits sizes and line ends.
        for (size_t step : {1u, 64u}) {
            Parser t;
            std::string reply = std::string("RTSP/1.0 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n") + c.chunks;
            int rc = Feed(t.p, reply, step);
            if (c.body == nullptr) {
                EXPECT_EQ(rc, RTSP_PARSER_ERROR);
                continue;
            }
            ASSERT_EQ(rc, RTSP_PARSER_DONE);
            EXPECT_STREQ(rtsp_parser_body(t.p), c.body);
            EXPECT_EQ(rtsp_parser_body_length(t.p), (int)strlen(c.body));
            // The reply says "Chunked"; comparing without case leaves open which spelling the
            // accessor returns.
            EXPECT_STRCASEEQ(rtsp_parser_transfer_encoding(t.p), "chunked");
        }
    }
}

TEST(ReplyParser, MalformedReplies) {
    // The last entry, twenty nines, is beyond even an unsigned 64-bit number, so a length that
    // wrapped around must not pass for a small one.
    const char* cases[] = {
        "HTTP/1.0 200 OK\r\n\r\n",                          // not RTSP
        "RTSP/1.0 20 OK\r\n\r\n",                           // two digits
        "RTSP/1.0 2x0 OK\r\n\r\n",                          // a letter in the code
        "RTSP/1.0 200 OK\r\nCSeq:\r\n\r\n",                 // empty value
        "RTSP/1.0 200 OK\r\nCSeq:   \r\n\r\n",              // only blanks
        "RTSP/1.0 200 OK\r\nNoColon\r\n\r\n",               // no ':'
        "RTSP/1.0 200 OK\r\nBad Name: x\r\n\r\n",           // text between name and ':'
        "RTSP/1.0 200 OK\r\n: x\r\n\r\n",                   // no name
        "RTSP/1.0 200 OK\r\nContent-Length: 12a\r\n\r\n",   // not digits only
        "RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n",    // sign
        "RTSP/1.0 200 OK\r\nContent-Length: 65537\r\n\r\n", // over the cap
        "RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        Parser t;
        // The whole text goes in at once and the answer must be ERROR; MORE would mean that the
        // parser is still waiting on a line it can already reject.
        EXPECT_EQ(Feed(t.p, c, 1000), RTSP_PARSER_ERROR);
    }
    // A NUL byte in a head line would cut the texts handed out.
    for (const std::string& c : {std::string("RTSP/1.0 200 OK\r\nSession: ab\0cd\r\n\r\n", 35),
                                std::string("RTSP/1.0 200 O\0K\r\n\r\n", 20)}) {
        Parser t;
        // The explicit lengths 35 and 20 carry the text past the NUL; built from the bare literal,
        // the string would end there and the parser would just ask for more.
        EXPECT_EQ(Feed(t.p, c, 1000), RTSP_PARSER_ERROR);
    }
}

TEST(ReplyParser, CapsTheCollectedText) {
    Parser t;
    // The header line never ends, so the parser has to give up at the cap instead of collecting
    // until a line end comes.
    std::string head = "RTSP/1.0 200 OK\r\nX: ";
    head += std::string(RTSP_PARSER_MAX, 'a');
    EXPECT_EQ(Feed(t.p, head, 4096), RTSP_PARSER_ERROR);

    // A body of exactly the cap minus the head still fits.
    Parser u;
    std::string h2 = "RTSP/1.0 200 OK\r\nContent-Length: 65000\r\n\r\n";
    // The head of 42 bytes and the body make 65042 bytes, which arrive in 45 pieces of up to 1453.
    EXPECT_EQ(Feed(u.p, h2 + std::string(65000, 'b'), 1453), RTSP_PARSER_DONE);
}

// The cap is a module-wide setting, taken by each parser at its reset.
TEST(ReplyParser, CapIsASetting) {
    EXPECT_EQ(rtsp_parser_get_max_size(), RTSP_PARSER_MAX);
    // One step outside either limit is refused with -1, and the setting in force stays as it was.
    EXPECT_EQ(rtsp_parser_set_max_size(RTSP_PARSER_MAX_LOWEST - 1), -1);
    EXPECT_EQ(rtsp_parser_set_max_size(RTSP_PARSER_MAX_HIGHEST + 1), -1);
    EXPECT_EQ(rtsp_parser_get_max_size(), RTSP_PARSER_MAX);
    auto reply = [](size_t body) {
        return "RTSP/1.0 200 OK\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n" + std::string(body, 'b');
    };
    // The head counts against the cap. A body of 4000 has a 41-byte head, 4041 in all, and fits
    // 4096; a body of 4096 comes to 4137 and does not. The last row sets the default again and
    // shows that the million bytes accepted before are no longer possible.
    const struct {
        uint32_t max;
        size_t body;
        int32_t rc;
    } cases[] = {
        {4096, 4000, RTSP_PARSER_DONE},
        {4096, 4096, RTSP_PARSER_ERROR},  // the head counts too
        {1u << 20, 1000000, RTSP_PARSER_DONE},
        {RTSP_PARSER_MAX, 70000, RTSP_PARSER_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Has to come before the parser is created, since a parser keeps the cap it took at its
        // reset.
        ASSERT_EQ(rtsp_parser_set_max_size(c.max), 0);
        EXPECT_EQ(rtsp_parser_get_max_size(), c.max);
        Parser t;
        EXPECT_EQ(Feed(t.p, reply(c.body), 1453), c.rc);
        if (c.rc == RTSP_PARSER_DONE) {
            EXPECT_EQ(rtsp_parser_body_length(t.p), (int32_t)c.body);
        }
    }
    // The setting outlives this test, and others in the same process count on the default.
    ASSERT_EQ(rtsp_parser_set_max_size(RTSP_PARSER_MAX), 0);
}

TEST(ReplyParser, InterleavedFrameIsSkippedAndResetWorks) {
    Parser t;
    // '$', channel 1, a two-byte length of 3 with the high byte first, and the data: 7 bytes. The
    // size is passed because the frame holds a NUL, and the literal is split because "\x03abc"
    // would read a, b and c as further hex digits.
    std::string frame("$\x01\x00\x03" "abc", 7);
    // The cut falls behind the 'a', so the parser must remember across calls how much of the frame
    // is left. A skipped frame is no message and gives MORE.
    EXPECT_EQ(Feed(t.p, frame.substr(0, 5), 5), RTSP_PARSER_MORE);
    EXPECT_EQ(Feed(t.p, frame.substr(5), 5), RTSP_PARSER_MORE);
    EXPECT_EQ(Feed(t.p, "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n", 3), RTSP_PARSER_DONE);
    EXPECT_STREQ(rtsp_parser_header(t.p, "CSeq"), "9");
    rtsp_parser_reset(t.p);
    EXPECT_EQ(rtsp_parser_header(t.p, "CSeq"), nullptr);
    // Without a parsed reply the flag reads -1, distinct from the 1 of a closing one.
    EXPECT_EQ(rtsp_parser_connection_close(t.p), -1);
    EXPECT_EQ(Feed(t.p, "RTSP/1.0 401 Unauthorized\r\n\r\n", 100), RTSP_PARSER_DONE);
    EXPECT_EQ(rtsp_parser_status_code(t.p), 401);
}

// One read may carry interleaved frames and the reply behind them (RTP still
// queued when the reply to PAUSE or TEARDOWN comes): the reply is not lost.
TEST(ReplyParser, ReplyBehindInterleavedFramesInOneRead) {
    // Frames of 7 and 5 bytes put the reply at offset 12. Step 6 cuts before the first frame's
    // last byte and then exactly at the reply; step 9 cuts inside the second frame's header and
    // later brings frame and reply bytes in one piece.
    const std::string frames = std::string("$\x00\x00\x03" "abc", 7) + std::string("$\x01\x00\x01" "z", 5);
    const std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 7\r\nContent-Length: 2\r\n\r\nok";
    for (size_t step : {1u, 6u, 9u, 1000u}) {
        SCOPED_TRACE(step);
        Parser t;
        ASSERT_EQ(Feed(t.p, frames + reply, step), RTSP_PARSER_DONE);
        EXPECT_STREQ(rtsp_parser_header(t.p, "CSeq"), "7");
        EXPECT_STREQ(rtsp_parser_body(t.p), "ok");
    }
    // A frame cut behind its header still waits for its last bytes.
    Parser u;
    // The header announces 5 data bytes, 9 with itself, and 6 have come; "cde" completes the frame
    // and the reply follows directly.
    EXPECT_EQ(Feed(u.p, std::string("$\x00\x00\x05" "ab", 6), 100), RTSP_PARSER_MORE);
    EXPECT_EQ(Feed(u.p, "cde" + reply, 100), RTSP_PARSER_DONE);
    EXPECT_STREQ(rtsp_parser_header(u.p, "CSeq"), "7");
}

// What follows a complete message in the same read stays the caller's: the
// parser says how much it took, and refuses input until it is reset.
TEST(ReplyParser, TakesOnlyItsMessage) {
    const std::string frame("$\0\0\4abcd", 8);
    struct Case {
        const char* name;
        std::string reply;
        const char* body;
    } cases[] = {
        {"no Content-Length", "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n", ""},
        {"Content-Length", "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 3\r\n\r\nv=0", "v=0"},
        {"bare LF", "RTSP/1.0 200 OK\nCSeq: 4\n\n", ""},
        {"chunked", "RTSP/1.0 200 OK\r\nCSeq: 4\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tries every cut of the reply into two reads, the last one giving the whole reply to the
        // first call.
        for (size_t split = 1; split <= c.reply.size(); ++split) {
            Parser t;
            std::string all = c.reply + frame + "RTSP/1.0 200 OK\r\nCSeq: 5\r\n\r\n";
            int32_t n = (int32_t)split;
            int rc = rtsp_parser_input(t.p, all.data(), &n);
            // The first read holds nothing but reply bytes, so all of it must be taken whatever
            // the result.
            ASSERT_EQ(n, (int32_t)split);
            size_t used = split;
            // The second read runs on through the frame and the next reply, so n must come back
            // smaller than offered. In the first case the reply has 28 bytes: cut at 10, the call
            // is offered 54 and takes 18.
            if (rc == RTSP_PARSER_MORE) {
                n = (int32_t)(all.size() - split);
                rc = rtsp_parser_input(t.p, all.data() + split, &n);
                used += (size_t)n;
            }
            ASSERT_EQ(rc, RTSP_PARSER_DONE) << split;
            EXPECT_EQ(used, c.reply.size()) << split;
            EXPECT_EQ(all[used], '$');
            EXPECT_STREQ(rtsp_parser_body(t.p), c.body);
            EXPECT_EQ(rtsp_parser_body_length(t.p), (int)strlen(c.body));
            // Done: more input is refused and the last reply is not handed out again as new.
            n = (int32_t)(all.size() - used);
            EXPECT_EQ(rtsp_parser_input(t.p, all.data() + used, &n), RTSP_PARSER_ERROR);
            // A refused call takes nothing and leaves the finished reply readable until the reset.
            EXPECT_EQ(n, 0);
            EXPECT_STREQ(rtsp_parser_header(t.p, "CSeq"), "4");
            rtsp_parser_reset(t.p);
            // The same bytes are offered once more: now the 8-byte frame is skipped and the reply
            // with CSeq 5 is found.
            n = (int32_t)(all.size() - used);
            EXPECT_EQ(rtsp_parser_input(t.p, all.data() + used, &n), RTSP_PARSER_DONE);
            EXPECT_STREQ(rtsp_parser_header(t.p, "CSeq"), "5");
        }
    }
}

TEST(RequestParser, MethodAndUri) {
    RTSP_PARSER_S* p = rtsp_parser_create(RTSP_PARSER_REQUEST);
    ASSERT_EQ(Feed(p, "OPTIONS rtsp://h/x RTSP/1.0\r\nCSeq: 1\r\n\r\n", 4), RTSP_PARSER_DONE);
    EXPECT_STREQ(rtsp_parser_method(p), "OPTIONS");
    EXPECT_STREQ(rtsp_parser_uri(p), "rtsp://h/x");
    rtsp_parser_reset(p);
    // The method and URI are the accepted ones; a version that is not RTSP is enough to refuse the
    // line.
    EXPECT_EQ(Feed(p, "OPTIONS rtsp://h/x HTTP/1.1\r\n\r\n", 100), RTSP_PARSER_ERROR);
    rtsp_parser_destroy(p);
}

}  // namespace

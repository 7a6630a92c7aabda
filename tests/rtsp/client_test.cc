// The RTSP client context over a scripted send handler: request texts,
// CSeq, sessions, authentication retries and the reply codes of each step.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/str_util.h"
#include "rtsp_client.h"

namespace {

// Drives the RTSP client without a network: a Rig hands the client its handler table, answers each
// request from a queue of canned replies and records what the client sent and reported. Send calls
// the completion callback before it returns, so open, play and close have finished their exchanges
// when they return, and the tests then inspect the records directly. Replies must be queued before
// the call that uses them, in the order the client will ask. The two SDP texts differ in
// session-level control, which decides whether one PLAY may cover both media.
const char kSdpAggregate[] =
    "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=x\r\nt=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA==\r\na=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
    "a=fmtp:97 streamtype=5;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3\r\na=control:stream=1\r\n";
// Without a session-level control: no aggregate control.
const char kSdpPlain[] =
    "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=x\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n"
    "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:a\r\n";

std::string Describe200(const char* sdp) {
    return "RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Type: application/sdp\r\nContent-Base: rtsp://10.0.0.1/live/a/\r\n"
           "Content-Length: " + std::to_string(strlen(sdp)) + "\r\n\r\n" + sdp;
}
// The session text may carry parameters, as in "abc;timeout=60". The ports are the same for each
// media, so a second SETUP is answered with client_port 30000 though it asked for 30002.
std::string SetupReply(int code, const char* session) {
    return "RTSP/1.0 " + std::to_string(code) + " X\r\nCSeq: 0\r\nSession: " + session +
           "\r\nTransport: RTP/AVP;unicast;client_port=30000-30001;server_port=5000-5001\r\n\r\n";
}
// CSeq is 0 in every canned reply while requests count from 1, so these tests rely on the client
// not matching the two. Each extra header must end in its own CRLF.
std::string Reply(int code, const std::string& headers = "") {
    return "RTSP/1.0 " + std::to_string(code) + " X\r\nCSeq: 0\r\n" + headers + "\r\n";
}
const std::string k401Basic = Reply(401, "WWW-Authenticate: Basic realm=\"r\"\r\n");
const std::string k401Digest = Reply(401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"abc\"\r\n");

// The scripted server: each request takes the next reply ("" is a transport failure).
struct Rig {
    std::deque<std::string> replies;
    std::vector<std::string> requests;
    std::vector<int> errors;
    std::vector<std::string> calls;
    std::vector<RTSP_CLIENT_SETUP_S> setups;
    // Copied as text during OnSetup, so the tests need not rely on how long the fmtp pointer
    // inside a setup entry stays valid.
    std::vector<std::string> fmtps;
    RTSP_CLIENT_S* c = nullptr;
    uint32_t kind = 1;  // what getport chooses: 1 UDP, 2 TCP

    static int32_t Send(void* t, const char*, const char* req, int32_t len, void* ctx, RTSP_CLIENT_REPLY_FN fn) {
        Rig* r = static_cast<Rig*>(t);
        // Recorded before the outcome is known, so requests that meet a transport failure count
        // too.
        r->requests.push_back(std::string(req, (size_t)len));
        // An exhausted script also acts as a transport failure, which ends a client that sends
        // more than expected. A scripted "" is removed first, so the replies after it stay in
        // step.
        if (r->replies.empty() || r->replies.front().empty()) {
            if (!r->replies.empty()) r->replies.pop_front();
            return fn(ctx, -1, nullptr);
        }
        std::string text = r->replies.front();
        // Taken off the queue before fn runs, so that a request sent from inside the callback gets
        // the next reply and not this one again.
        r->replies.pop_front();
        RTSP_PARSER_S* p = rtsp_parser_create(RTSP_PARSER_RESPONSE);
        int32_t n = (int32_t)text.size();
        EXPECT_EQ(RTSP_PARSER_DONE, rtsp_parser_input(p, text.data(), &n)) << text;
        int32_t rc = fn(ctx, 0, p);
        // The parsed reply lives only for the length of the callback; the client has to copy
        // whatever it keeps.
        rtsp_parser_destroy(p);
        return rc;
    }
    static Rig* Of(void* o) { return static_cast<Rig*>(o); }
    static int32_t GetPort(void* o, int32_t media, RTSP_CLIENT_PORT_S* p) {
        p->kind = Of(o)->kind;
        // media counts from 1: media 1 gets ports 30000-30001 and channels 0-1, media 2 gets
        // 30002-30003 and 2-3. Both pairs are filled in whichever transport kind is chosen.
        p->port[0] = 30000 + 2 * (uint32_t)(media - 1);
        p->port[1] = p->port[0] + 1;
        p->interleaved[0] = 2 * (uint32_t)(media - 1);
        p->interleaved[1] = p->interleaved[0] + 1;
        return 0;
    }
    static int32_t OnSetup(void* o, const RTSP_CLIENT_SETUP_S* s, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            Of(o)->setups.push_back(s[i]);
            // A std::string must not be built from a null pointer, so a missing fmtp is stored as
            // "(null)", which tests can compare.
            Of(o)->fmtps.push_back(s[i].fmtp ? s[i].fmtp : "(null)");
        }
        return 0;
    }
    static int32_t OnAuth(void*, char u[128], char p[128]) {
        rxstr::strlcpy(u, "user", 128);
        rxstr::strlcpy(p, "secret", 128);
        return 0;
    }
    static int32_t OnTeardown(void* o) {
        Of(o)->calls.push_back("teardown");
        return 0;
    }
    static int32_t OnPlay(void* o, const uint64_t* s, const uint64_t* e, const double* sc, const RTSP_RTP_INFO_S* info,
                          int32_t n) {
        // Null pointers are spelled out to keep "no start given" apart from a start of 0. For
        // scale only its presence is noted; the numbers after info= are the RTP sequence numbers.
        std::string d = "play";
        d += s ? " start=" + std::to_string(*s) : " start=null";
        d += e ? " end=" + std::to_string(*e) : " end=null";
        d += sc ? " scale" : " scale=null";
        d += " info=" + std::to_string(n);
        for (int32_t i = 0; i < n; ++i) d += " " + std::to_string(info[i].seq);
        Of(o)->calls.push_back(d);
        return 0;
    }
    static int32_t OnError(void* o, int32_t code) {
        Of(o)->errors.push_back(code);
        return 0;
    }
    Rig() {
        // Filled by position, so the order must follow the struct's fields. Being static, the
        // table outlives each client that was given it.
        static const RTSP_CLIENT_HANDLER_S ops = {Send, GetPort, OnSetup, OnAuth, OnTeardown, OnPlay, nullptr, OnError};
        // The rig is passed for both user pointers, which is why Send and the other handlers can
        // each cast theirs back to Rig.
        c = rtsp_client_create(&ops, this, this);
    }
    // The destructor body runs before the members go, so handlers called during the destroy still
    // find the vectors alive.
    ~Rig() { rtsp_client_destroy(c); }
    std::string Line(size_t i, const char* name) const {  // value of a header line of request i
        const std::string& r = requests.at(i);
        // The leading CRLF ties the match to the start of a header line, so a name inside a value
        // or in the request line is not taken. The 4 added below covers that CRLF and the ": ".
        size_t at = r.find(std::string("\r\n") + name + ": ");
        if (at == std::string::npos) return "(none)";
        at += strlen(name) + 4;
        return r.substr(at, r.find("\r\n", at) - at);
    }
    std::string Start(size_t i) const { return requests.at(i).substr(0, requests.at(i).find("\r\n")); }
};

TEST(RtspClient, WholeSequence) {
    Rig r;
    // One reply for each request: DESCRIBE, two SETUPs, PLAY and TEARDOWN. The repeated play and
    // close have none queued, so a request from either would show up in the count of 5.
    r.replies = {Describe200(kSdpAggregate), SetupReply(200, "abc;timeout=60"), SetupReply(200, "abc"),
                 Reply(200, "Range: npt=0-\r\nRTP-Info: url=rtsp://10.0.0.1/live/a/stream=0;seq=7;rtptime=1,"
                            "url=rtsp://10.0.0.1/live/a/stream=1;seq=9;rtptime=2\r\n"),
                 Reply(200)};
    ASSERT_EQ(0, rtsp_client_open(r.c, "rtsp://10.0.0.1/live/a"));
    ASSERT_EQ(0, rtsp_client_play(r.c, nullptr, nullptr));
    EXPECT_EQ(0, rtsp_client_play(r.c, nullptr, nullptr));  // playing already: nothing sent
    ASSERT_EQ(0, rtsp_client_close(r.c));
    EXPECT_EQ(0, rtsp_client_close(r.c));  // torn down: nothing sent
    ASSERT_EQ(5u, r.requests.size());
    EXPECT_EQ("DESCRIBE rtsp://10.0.0.1/live/a RTSP/1.0", r.Start(0));
    EXPECT_EQ("application/sdp", r.Line(0, "Accept"));
    EXPECT_EQ("RTSP Lib", r.Line(0, "User-Agent"));
    EXPECT_EQ("SETUP rtsp://10.0.0.1/live/a/stream=0 RTSP/1.0", r.Start(1));
    EXPECT_EQ("(none)", r.Line(1, "Session"));
    EXPECT_EQ("RTP/AVP;unicast;client_port=30000-30001", r.Line(1, "Transport"));
    EXPECT_EQ("SETUP rtsp://10.0.0.1/live/a/stream=1 RTSP/1.0", r.Start(2));
    EXPECT_EQ("abc", r.Line(2, "Session"));  // without its parameters
    EXPECT_EQ("RTP/AVP;unicast;client_port=30002-30003", r.Line(2, "Transport"));
    // "control:*" stands for the Content-Base itself, hence the trailing slash that the DESCRIBE
    // URL lacks.
    EXPECT_EQ("PLAY rtsp://10.0.0.1/live/a/ RTSP/1.0", r.Start(3));
    EXPECT_EQ("npt=0.000-", r.Line(3, "Range"));
    EXPECT_EQ("TEARDOWN rtsp://10.0.0.1/live/a/ RTSP/1.0", r.Start(4));
    EXPECT_EQ("abc", r.Line(4, "Session"));
    for (size_t i = 0; i < r.requests.size(); ++i) {
        EXPECT_EQ(std::to_string(i + 1), r.Line(i, "CSeq"));
        EXPECT_EQ("(none)", r.Line(i, "Authorization"));
    }
    ASSERT_EQ(2u, r.setups.size());
    EXPECT_EQ(1u, r.setups[0].kind);
    EXPECT_EQ(96u, r.setups[0].payload);
    EXPECT_EQ(90000u, r.setups[0].rate);
    EXPECT_EQ("Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA==", r.fmtps[0]);
    EXPECT_EQ(5000u, r.setups[0].server_port[0]);
    EXPECT_EQ(30000u, r.setups[0].client_port[0]);
    EXPECT_EQ(2u, r.setups[1].kind);
    EXPECT_EQ(97u, r.setups[1].payload);
    EXPECT_EQ(44100u, r.setups[1].rate);
    EXPECT_EQ(2u, r.setups[1].channels);
    EXPECT_EQ(13, r.setups[1].aac_size_length);
    // For AAC the fmtp line arrives as parsed numbers, such as the 13 above from sizelength, and
    // not as text.
    EXPECT_EQ("(null)", r.fmtps[1]);
    // "Range: npt=0-" gives a start of 0 and an open end; 7 and 9 are the seq values from
    // RTP-Info.
    EXPECT_EQ((std::vector<std::string>{"play start=0 end=null scale=null info=2 7 9", "teardown"}), r.calls);
    EXPECT_TRUE(r.errors.empty());
}

// After a challenge every request carries Authorization for its own method
// and URI; a server that keeps refusing gets the request at most 3 more times.
TEST(RtspClient, AuthenticationRetriesAreBounded) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        int open;
        // DESCRIBE requests including repeats. The endless 401 row gives 1 + 3 = 4 and leaves two
        // of its six replies unused; a challenged SETUP adds none.
        size_t describes;
        std::vector<int> errors;
    } cases[] = {
        {"basic once", {k401Basic, Describe200(kSdpPlain), SetupReply(200, "s"), SetupReply(200, "s")}, 0, 2, {}},
        {"digest once, SETUP challenged too",
         {k401Digest, Describe200(kSdpPlain), k401Digest, SetupReply(200, "s"), SetupReply(200, "s")}, 0, 2, {}},
        {"endless 401", {k401Basic, k401Basic, k401Basic, k401Basic, k401Basic, k401Basic}, -1, 4, {4}},
        {"401 without a challenge", {Reply(401)}, -1, 1, {4}},
        {"transport failure", {""}, -1, 1, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.replies.assign(c.replies.begin(), c.replies.end());
        // Only zero or nonzero matters, so every failure code is folded to -1 before comparing.
        EXPECT_EQ(c.open, rtsp_client_open(r.c, "rtsp://10.0.0.1/live/a") == 0 ? 0 : -1);
        size_t describes = 0;
        for (size_t i = 0; i < r.requests.size(); ++i) {
            EXPECT_EQ(std::to_string(i + 1), r.Line(i, "CSeq"));
            if (r.Start(i).rfind("DESCRIBE", 0) == 0) ++describes;
            std::string auth = r.Line(i, "Authorization");
            if (i == 0) {
                EXPECT_EQ("(none)", auth);
            } else if (auth.rfind("Digest ", 0) == 0) {
                std::string method = r.Start(i).substr(0, r.Start(i).find(' '));
                std::string uri = r.Start(i).substr(method.size() + 1, r.Start(i).rfind(' ') - method.size() - 1);
                EXPECT_NE(std::string::npos, auth.find("uri=\"" + uri + "\"")) << auth;
            } else if (c.open == 0) {
                // A request without the header reads "(none)" and lands here as well, so in a row
                // that opens, dropping Authorization after the first request fails.
                EXPECT_EQ("Basic dXNlcjpzZWNyZXQ=", auth);  // user:secret
            }
        }
        EXPECT_EQ(c.describes, describes);
        EXPECT_EQ(c.errors, r.errors);
    }
}

TEST(RtspClient, ReplyCodesOfEachStep) {
    struct Case {
        const char* name;
        const char* sdp;
        std::vector<std::string> replies;
        int open, play;
        // A reported error does not always mean a failed call: with differing sessions 5 is
        // reported, yet open and play both return 0.
        std::vector<int> errors;
        // Shows where the client stops. A refused first SETUP ends at 2, so the second media is
        // not tried; 459 without aggregate control makes 6: DESCRIBE, two SETUPs, the refused PLAY
        // and one PLAY for each media.
        size_t requests;
    } cases[] = {
        {"SETUP refused with session and transport", kSdpPlain, {Describe200(kSdpPlain), SetupReply(454, "s")}, -1, -1, {5}, 2},
        {"SETUP without Session", kSdpPlain, {Describe200(kSdpPlain), Reply(200, "Transport: RTP/AVP;unicast\r\n")}, -1,
         -1, {5}, 2},
        {"second session differs: reported, goes on", kSdpPlain,
         {Describe200(kSdpPlain), SetupReply(200, "one"), SetupReply(200, "two"), Reply(200)}, 0, 0, {5}, 4},
        {"459 without aggregate control: each media", kSdpPlain,
         {Describe200(kSdpPlain), SetupReply(200, "s"), SetupReply(200, "s"), Reply(459), Reply(200), Reply(200)}, 0, 0, {}, 6},
        {"459 with aggregate control", kSdpAggregate,
         {Describe200(kSdpAggregate), SetupReply(200, "s"), SetupReply(200, "s"), Reply(459)}, 0, -1, {6}, 4},
        {"PLAY refused", kSdpPlain, {Describe200(kSdpPlain), SetupReply(200, "s"), SetupReply(200, "s"), Reply(500)}, 0, -1, {6}, 4},
        {"DESCRIBE of another type", kSdpPlain,
         {Reply(200, "Content-Type: text/plain\r\nContent-Length: 3\r\n") + "v=0"}, -1, -1, {4}, 1},
        {"no playable media", kSdpPlain,
         {Describe200("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=x\r\nt=0 0\r\nm=video 0 RTP/AVP 26\r\n")}, -1, -1, {4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.replies.assign(c.replies.begin(), c.replies.end());
        int open = rtsp_client_open(r.c, "rtsp://10.0.0.1/live/a") == 0 ? 0 : -1;
        EXPECT_EQ(c.open, open);
        // Where open is expected to fail, the row's play value is only a filler and is not
        // compared.
        if (open == 0) {
            EXPECT_EQ(c.play, rtsp_client_play(r.c, nullptr, nullptr) == 0 ? 0 : -1);
        }
        EXPECT_EQ(c.errors, r.errors);
        EXPECT_EQ(c.requests, r.requests.size());
    }
    // The per-media PLAYs go to each media with its own session.
    Rig r;
    r.replies = {Describe200(kSdpPlain), SetupReply(200, "s"), SetupReply(200, "s"), Reply(459), Reply(200), Reply(200)};
    ASSERT_EQ(0, rtsp_client_open(r.c, "rtsp://10.0.0.1/live/a"));
    ASSERT_EQ(0, rtsp_client_play(r.c, nullptr, nullptr));
    // Request 3 is the PLAY answered with 459, so the per-media ones are 4 and 5, with controls
    // "v" and "a" resolved against Content-Base.
    EXPECT_EQ("PLAY rtsp://10.0.0.1/live/a/v RTSP/1.0", r.Start(4));
    EXPECT_EQ("PLAY rtsp://10.0.0.1/live/a/a RTSP/1.0", r.Start(5));
    // Two PLAYs succeeded but the handler is told once. Their replies carry no Range, so start is
    // null here and not 0.
    EXPECT_EQ((std::vector<std::string>{"play start=null end=null scale=null info=0"}), r.calls);
}

// A Digest request with full-size fields is composed whole.
TEST(RtspClient, FullSizeDigestFits) {
    Rig r;
    std::string realm(120, 'r'), nonce(120, 'n');
    // The second reply is a transport failure, which ends the exchange right after the
    // authenticated DESCRIBE; that request is all this test needs, so open is expected to fail.
    r.replies = {Reply(401, "WWW-Authenticate: Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\"\r\n"), ""};
    // 16 + 230 = 246 characters, and a Digest request carries them twice: in the request line and
    // in the uri field.
    std::string url = "rtsp://10.0.0.1/" + std::string(230, 'p');
    EXPECT_NE(0, rtsp_client_open(r.c, url.c_str()));
    ASSERT_EQ(2u, r.requests.size());
    EXPECT_NE(std::string::npos, r.Line(1, "Authorization").find("nonce=\"" + nonce + "\""));
    // Accept must still be there beside the long Authorization, which shows that the large value
    // did not push out another header.
    EXPECT_EQ("application/sdp", r.Line(1, "Accept"));
}

}  // namespace

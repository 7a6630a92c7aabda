// Checks of captured RTSP replies (see fixture.h).
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "tests/support/test_util.h"
#include "rtsp_client_auth.h"
#include "rtsp_client_sdp.h"
#include "rtsp_header.h"
#include "rtsp_parser.h"

namespace {

// Returns the names without ".reply", such as "01-DESCRIBE", from which CheckCapture builds both
// file names. A directory that cannot be opened gives an empty list, which CheckCapture turns into
// a failure.
std::vector<std::string> Exchanges(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 6 && n.compare(n.size() - 6, 6, ".reply") == 0) names.push_back(n.substr(0, n.size() - 6));
    }
    closedir(d);
    // readdir promises no order. The two-digit prefix makes the sorted order the order of the
    // exchange, on which the CSeq and SETUP counts rely.
    std::sort(names.begin(), names.end());
    return names;
}

// Parses a whole reply fed in pieces the size of the transport's reads.
RTSP_PARSER_S* ParseReply(const std::string& text, size_t step) {
    // The caller owns the returned parser and must destroy it. It is returned even when the reply
    // did not complete, because EXPECT_EQ records the failure without leaving the function. An
    // empty text never enters the loop, so rc stays RTSP_PARSER_MORE and the check fails.
    RTSP_PARSER_S* p = rtsp_parser_create(RTSP_PARSER_RESPONSE);
    int rc = RTSP_PARSER_MORE;
    for (size_t i = 0; i < text.size() && rc == RTSP_PARSER_MORE; i += step) {
        int32_t n = (int32_t)std::min(step, text.size() - i);
        rc = rtsp_parser_input(p, text.data() + i, &n);
    }
    EXPECT_EQ(rc, RTSP_PARSER_DONE);
    return p;
}

std::string RequestUri(const std::string& request) {
    size_t a = request.find(' ') + 1;
    return request.substr(a, request.find(' ', a) - a);
}

// The name goes into the pattern as it is, so it must hold no regex characters, and its case must
// match. The value runs up to the line's CR; a missing header gives an empty string, not a
// failure.
std::string HeaderOf(const std::string& request, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(request, m, std::regex("(^|\r\n)" + name + ": ([^\r]*)\r\n"))) return "";
    return m[2];
}

// A failed ASSERT leaves only this function, so CheckCapture still goes on to destroy the parser,
// which stays its own.
void CheckDescribe(const Scenario& s, RTSP_PARSER_S* p, const std::string& request) {
    const char* base = rtsp_parser_header(p, "Content-Base");
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(rtsp_parser_header(p, "Content-Type"), "application/sdp");
    SDP_S* sdp = sdp_parse(rtsp_parser_body(p));
    ASSERT_NE(sdp, nullptr);
    RTSP_CLIENT_MEDIA_SET_S set;
    memset(&set, 0, sizeof(set));
    const std::string uri = RequestUri(request);
    ASSERT_EQ(rtsp_client_sdp(&set, sdp, uri.c_str(), base, rtsp_parser_header(p, "Content-Location")), 0);
    // The checks below read the media set after the SDP is gone, so the set must not point into
    // it.
    sdp_destroy(sdp);
    EXPECT_EQ(set.aggregate, 1);  // a=control:*
    EXPECT_STREQ(set.aggregate_uri, base);
    ASSERT_EQ(set.media_count, 2);
    const RTSP_PAYLOAD_S& v = set.media[0].payloads[0];
    const RTSP_PAYLOAD_S& a = set.media[1].payloads[0];
    EXPECT_STREQ(v.encoding, s.video);
    EXPECT_EQ(v.payload, s.videoCode);
    EXPECT_EQ(v.rate, 90000u);
    EXPECT_EQ(rtsp_client_payload_code(v.encoding, nullptr), s.videoCode);
    EXPECT_STREQ(a.encoding, s.audio);
    EXPECT_EQ(a.payload, s.audioCode);
    EXPECT_EQ(a.rate, s.audioRate);
    EXPECT_EQ(rtsp_client_payload_code(a.encoding, nullptr), s.audioCode);
    // The media URI is the base with the control name appended directly, so the base must already
    // end in its separator.
    EXPECT_EQ(std::string(set.media[0].uri), std::string(base) + "stream=0");
    EXPECT_EQ(std::string(set.media[1].uri), std::string(base) + "stream=1");
    // In base64 a leading "Z" means a first byte of 0x64 to 0x67, which covers the usual SPS byte
    // 0x67. "aM" means 0x68, the usual PPS byte, followed by a byte from 0xC0 to 0xCF.
    if (s.videoCode == 96) {
        // sprop-parameter-sets: SPS and PPS in base64, split by a comma.
        EXPECT_TRUE(std::regex_match(std::string(v.fmtp), std::regex("Z[A-Za-z0-9+/=]+,aM[A-Za-z0-9+/=]+")))
            << v.fmtp;
    } else {
        EXPECT_STREQ(v.fmtp, "");
    }
}

// The index counts the SETUP exchanges from 0 and predicts the numbers the server hands out: ports
// 5000-5001 or channels 0-1 for the first, 5002-5003 or 2-3 for the second.
void CheckSetup(const Scenario& s, RTSP_PARSER_S* p, const std::string& request, int index) {
    const char* session = rtsp_parser_header(p, "Session");
    ASSERT_NE(session, nullptr);
    // A ';' would mean that parameters such as a timeout are still attached to the session id.
    EXPECT_EQ(strchr(session, ';'), nullptr);
    const char* value = rtsp_parser_header(p, "Transport");
    ASSERT_NE(value, nullptr);
    RTSP_TRANSPORT_S t;
    ASSERT_EQ(rtsp_header_transport(value, &t), 0) << value;
    EXPECT_EQ(t.transport, s.transport);
    EXPECT_EQ(t.multicast, (uint32_t)s.multicast);
    EXPECT_EQ(t.mode, RTSP_TRANSPORT_PLAY);
    // Multicast is tested first because its scenario also has the UDP transport and would
    // otherwise be checked for client ports it does not have.
    if (s.multicast) {
        EXPECT_STREQ(t.destination, "224.3.0.1");
        EXPECT_EQ(t.rtp.ttl, 1);
        EXPECT_EQ(t.server_port[0], 5000 + 2 * index);
        EXPECT_EQ(t.server_port[1], 5001 + 2 * index);
    } else if (s.transport == RTSP_TRANSPORT_RTP_TCP) {
        EXPECT_EQ(t.interleaved[0], 2 * index);
        EXPECT_EQ(t.interleaved[1], 2 * index + 1);
        EXPECT_NE(t.ssrc, 0u);
    } else {
        // What the request asked for and what the server chose (read by a regex).
        std::smatch m;
        // The match results point into the searched string, so it has to be a named string that
        // outlives them.
        std::string req = request;
        ASSERT_TRUE(std::regex_search(req, m, std::regex("client_port=(\\d+)-(\\d+)")));
        EXPECT_EQ(t.rtp.client.port[0], std::stoi(m[1]));
        EXPECT_EQ(t.rtp.client.port[1], std::stoi(m[2]));
        std::string val = value;
        ASSERT_TRUE(std::regex_search(val, m, std::regex("server_port=(\\d+)-(\\d+);ssrc=([0-9A-F]{8})")));
        EXPECT_EQ(t.server_port[0], std::stoi(m[1]));
        EXPECT_EQ(t.server_port[1], std::stoi(m[2]));
        EXPECT_EQ(t.ssrc, (uint32_t)std::stoul(m[3], nullptr, 16));
    }
}

// Expects a live stream, "npt=now-", and one RTP-Info entry for each of the two media, in stream
// order.
void CheckPlay(RTSP_PARSER_S* p) {
    RTSP_RANGE_S r;
    ASSERT_EQ(rtsp_header_range(rtsp_parser_header(p, "Range"), &r), 0);
    EXPECT_EQ(r.type, RTSP_RANGE_NPT);
    EXPECT_EQ(r.from_value, RTSP_RANGE_TIME_NOW);
    EXPECT_EQ(r.to_value, RTSP_RANGE_TIME_NONE);
    const std::string info = rtsp_parser_header(p, "RTP-Info");
    std::regex entry("url=([^;,]+);seq=(\\d+);rtptime=(\\d+)");
    int n = 0;
    // Each pass handles one comma-separated entry. After the last one pos becomes npos and ends
    // the loop, but n is still raised, so it ends as the number of entries.
    for (size_t pos = 0; pos != std::string::npos; ++n) {
        size_t comma = info.find(',', pos);
        std::string one = info.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        RTSP_RTP_INFO_S e;
        // The parser gets the rest of the header, later entries included, and must stop at the
        // comma by itself; the regex sees only the entry cut out above.
        ASSERT_EQ(rtsp_header_rtp_info(info.c_str() + pos, &e), 0);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(one, m, entry)) << one;
        EXPECT_EQ(std::string(e.url), m[1].str());
        EXPECT_EQ(e.seq, std::stoull(m[2]));
        EXPECT_EQ(e.rtptime, std::stoull(m[3]));
        // "stream=" and one digit are 8 characters, so the tail of the URL shows which medium the
        // entry belongs to.
        EXPECT_EQ(std::string(e.url).substr(std::string(e.url).size() - 8), "stream=" + std::to_string(n));
        pos = comma == std::string::npos ? comma : comma + 1;
    }
    EXPECT_EQ(n, 2);
}

}  // namespace

void CheckCapture(const std::string& dir, const Scenario& s) {
    SCOPED_TRACE(dir);
    const std::vector<std::string> ex = Exchanges(dir);
    ASSERT_GE(ex.size(), 5u);
    int setups = 0, cseq = 0;
    for (const std::string& name : ex) {
        SCOPED_TRACE(name);
        const std::string reply = rxtest::ReadFile(dir + "/" + name + ".reply");
        const std::string request = rxtest::ReadFile(dir + "/" + name + ".request");
        // The one-byte pass cuts the reply at each possible place, so it must give the same
        // records as the pass with large pieces.
        for (size_t step : {1453u, 1u}) {
            RTSP_PARSER_S* p = ParseReply(reply, step);
            const char* seq = rtsp_parser_header(p, "CSeq");
            ASSERT_NE(seq, nullptr);
            EXPECT_EQ(atoi(seq), cseq + 1);
            // Drops the number and the dash: "03-SETUP" becomes "SETUP".
            const std::string method = name.substr(3);
            // A refusal is accepted only as the first exchange of a scenario with authentication;
            // its CSeq counts like any other.
            if (rtsp_parser_status_code(p) == 401) {
                EXPECT_EQ(name, "01-DESCRIBE");
                EXPECT_NE(s.auth, 0);
            } else {
                EXPECT_EQ(rtsp_parser_status_code(p), 200);
                if (method == "DESCRIBE") CheckDescribe(s, p, request);
                if (method == "SETUP") CheckSetup(s, p, request, setups);
                if (method == "PLAY") CheckPlay(p);
                if (method == "TEARDOWN") {
                    EXPECT_EQ(rtsp_parser_connection_close(p), 1);
                }
            }
            rtsp_parser_destroy(p);
        }
        // Both counters move on after the two passes, not inside them, so the second pass expects
        // the same CSeq, ports and channels as the first.
        if (name.substr(3) == "SETUP") ++setups;
        ++cseq;
    }
    EXPECT_EQ(setups, 2);
}

void CheckAuthorization(const std::string& dir, const Scenario& s, const char* user, const char* password) {
    SCOPED_TRACE(dir);
    RTSP_PARSER_S* challenge = ParseReply(rxtest::ReadFile(dir + "/01-DESCRIBE.reply"), 1453);
    RTSP_CLIENT_AUTH_S a;
    memset(&a, 0, sizeof(a));
    ASSERT_EQ(rtsp_client_www_authenticate(&a, challenge), 0);
    EXPECT_EQ(a.u8Scheme, s.auth);
    // The challenge is destroyed before the Authorization value is built, so the auth record must
    // hold its own copy of what it needs from it.
    rtsp_parser_destroy(challenge);
    strcpy(a.azUser, user);
    strcpy(a.azPassword, password);
    const std::string request = rxtest::ReadFile(dir + "/02-DESCRIBE.request");
    char value[RTSP_AUTH_VALUE_MAX];
    // A Digest response is hashed over the method and the URI, so both must be those of the
    // captured request. The exact comparison below also requires that the value contains nothing
    // chosen at random.
    ASSERT_EQ(rtsp_client_authorization(&a, "DESCRIBE", RequestUri(request).c_str(), value, sizeof(value)), 0);
    EXPECT_EQ(std::string(value), HeaderOf(request, "Authorization"));
    RTSP_PARSER_S* ok = ParseReply(rxtest::ReadFile(dir + "/02-DESCRIBE.reply"), 1453);
    EXPECT_EQ(rtsp_parser_status_code(ok), 200);
    rtsp_parser_destroy(ok);
}


// Test helpers: replies captured from an RTSP server (the committed ones
// under tests/rtsp/fixtures, or a fresh capture) and the checks that they
// parse to the records the client needs.
#ifndef RX_TESTS_RTSP_FIXTURE_H
#define RX_TESTS_RTSP_FIXTURE_H

#include <cstdint>
#include <string>

inline constexpr const char* kFixtureDir = RX_SOURCE_DIR "/tests/rtsp/fixtures";

// One captured exchange: what the server serves and how it was asked.
struct Scenario {
    const char* dir;    // folder name under the fixtures
    const char* video;  // encoding of media 0
    int videoCode;
    const char* audio;  // encoding of media 1
    int audioCode;
    uint32_t audioRate;
    uint32_t transport;  // RTSP_TRANSPORT_RTP_UDP / _TCP
    int multicast;
    int auth;  // 0, RTSP_AUTH_BASIC, RTSP_AUTH_DIGEST
};

// Every NN-METHOD.reply (and .request) in dir: each reply parses, fed in
// 1453-byte and 1-byte pieces, to the expected SDP media, Transport,
// RTP-Info and Range records.
void CheckCapture(const std::string& dir, const Scenario& s);
// The Authorization value built from the captured 401 challenge equals the
// one the capture tool sent and the server accepted.
void CheckAuthorization(const std::string& dir, const Scenario& s, const char* user, const char* password);

#endif  // RX_TESTS_RTSP_FIXTURE_H

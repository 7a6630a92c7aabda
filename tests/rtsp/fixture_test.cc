// Replies and descriptions captured from GStreamer's RTSP server (see
// fixtures/capture.sh) parse to the records the client needs.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "rtsp_client_auth.h"
#include "rtsp_header.h"

namespace {

const Scenario kScenarios[] = {
    {"h264_aac_udp", "H264", 96, "MPEG4-GENERIC", 97, 48000, RTSP_TRANSPORT_RTP_UDP, 0, 0},
    {"h265_pcma_udp", "H265", 98, "PCMA", 8, 8000, RTSP_TRANSPORT_RTP_UDP, 0, 0},
    {"h264_aac_multicast", "H264", 96, "MPEG4-GENERIC", 97, 48000, RTSP_TRANSPORT_RTP_UDP, 1, 0},
    {"h264_pcmu_tcp", "H264", 96, "PCMU", 0, 8000, RTSP_TRANSPORT_RTP_TCP, 0, 0},
    {"h264_aac_basic", "H264", 96, "MPEG4-GENERIC", 97, 48000, RTSP_TRANSPORT_RTP_UDP, 0, RTSP_AUTH_BASIC},
    {"h265_pcma_digest", "H265", 98, "PCMA", 8, 8000, RTSP_TRANSPORT_RTP_UDP, 0, RTSP_AUTH_DIGEST},
};

TEST(CapturedReplies, ParseToTheExpectedRecords) {
    for (const Scenario& s : kScenarios) CheckCapture(std::string(kFixtureDir) + "/" + s.dir, s);
}

// The server accepted the Authorization the capture tool sent (its reply is
// 200); the value built from the captured challenge must be the same.
TEST(CapturedReplies, AuthorizationMatchesWhatTheServerAccepted) {
    for (const Scenario& s : kScenarios)
        if (s.auth != 0) CheckAuthorization(std::string(kFixtureDir) + "/" + s.dir, s, "user", "secret");
}

}  // namespace

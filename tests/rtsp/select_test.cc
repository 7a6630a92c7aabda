// Media selection, control URLs and the rtpmap/fmtp parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rtsp_client_sdp.h"

namespace {

struct Selected {
    RTSP_CLIENT_MEDIA_SET_S set;
    int rc = -1;
    Selected(const std::string& sdp, const char* request, const char* base = nullptr, const char* location = nullptr) {
        memset(&set, 0, sizeof(set));
        SDP_S* s = sdp_parse(sdp.c_str());
        EXPECT_NE(s, nullptr);
        if (s != nullptr) rc = rtsp_client_sdp(&set, s, request, base, location);
        sdp_destroy(s);
    }
};

const char kHead[] = "v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=x\r\nt=0 0\r\n";

TEST(MediaSelection, VideoFirstWhateverTheOrder) {
    const std::string video = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n";
    const std::string audio = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\na=control:a\r\n";
    for (const std::string& body : {video + audio, audio + video}) {
        Selected t(kHead + body, "rtsp://h/live");
        ASSERT_EQ(t.rc, 0);
        ASSERT_EQ(t.set.media_count, 2);
        EXPECT_STREQ(t.set.media[0].payloads[0].encoding, "H264");
        EXPECT_STREQ(t.set.media[0].uri, "rtsp://h/live/v");
        EXPECT_STREQ(t.set.media[1].payloads[0].encoding, "MPEG4-GENERIC");
        EXPECT_EQ(t.set.media[1].payloads[0].rate, 48000u);
        EXPECT_STREQ(t.set.media[1].uri, "rtsp://h/live/a");
        EXPECT_EQ(t.set.aggregate, 0);
        EXPECT_STREQ(t.set.aggregate_uri, "rtsp://h/live");
    }
}

// The AAC layout and channel count reach the media record; without them
// the AAC-hbr layout and one channel stand.
TEST(MediaSelection, AacLayoutAndChannels) {
    struct Case {
        const char* attrs;
        uint32_t channels;
        int32_t size, index, delta;
    } cases[] = {
        {"a=rtpmap:97 MPEG4-GENERIC/44100/2\r\na=fmtp:97 streamtype=5;mode=AAC-hbr;sizelength=13;indexlength=3;"
         "indexdeltalength=3;config=1210\r\n",
         2, 13, 3, 3},
        {"a=rtpmap:97 MPEG4-GENERIC/16000/1\r\na=fmtp:97 sizeLength=6;indexLength=2;indexDeltaLength=2\r\n", 1, 6, 2,
         2},
        {"a=rtpmap:97 MPEG4-GENERIC/48000\r\n", 1, 13, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        Selected t(std::string(kHead) + "m=audio 0 RTP/AVP 97\r\n" + c.attrs, "rtsp://h/x");
        ASSERT_EQ(t.set.media_count, 1);
        const RTSP_PAYLOAD_S& e = t.set.media[0].payloads[0];
        EXPECT_EQ(e.channels, c.channels);
        EXPECT_EQ(e.aac_size_length, c.size);
        EXPECT_EQ(e.aac_index_length, c.index);
        EXPECT_EQ(e.aac_index_delta_length, c.delta);
    }
}

TEST(MediaSelection, OnlyPlayableMediaStay) {
    Selected jpeg(std::string(kHead) + "m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\n"
                  "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n", "rtsp://h/x");
    ASSERT_EQ(jpeg.set.media_count, 1);
    EXPECT_STREQ(jpeg.set.media[0].payloads[0].encoding, "PCMA");

    Selected none(std::string(kHead) + "m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\n", "rtsp://h/x");
    EXPECT_EQ(none.rc, 0);
    EXPECT_EQ(none.set.media_count, 0);

    // Static payload types without an rtpmap.
    Selected statics(std::string(kHead) + "m=audio 0 RTP/AVP 0\r\nm=audio 0 RTP/AVP 8\r\n", "rtsp://h/x");
    ASSERT_EQ(statics.set.media_count, 1);
    EXPECT_STREQ(statics.set.media[0].payloads[0].encoding, "PCMA");  // the last audio candidate
    EXPECT_EQ(statics.set.media[0].payloads[0].rate, 8000u);

    // An rtpmap value beyond 31 characters is not read.
    Selected longMap(std::string(kHead) + "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/8000/" + std::string(20, '1') +
                     "\r\n", "rtsp://h/x");
    EXPECT_EQ(longMap.set.media_count, 0);

    // Only the first three formats get entries.
    Selected four(std::string(kHead) + "m=video 0 RTP/AVP 96 97 98 99\r\na=rtpmap:99 H264/90000\r\n", "rtsp://h/x");
    EXPECT_EQ(four.set.media_count, 0);

    // More than five media: the selection still finds the last candidates.
    std::string many = kHead;
    for (int i = 0; i < 7; ++i) many += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v" +
                                        std::to_string(i) + "\r\n";
    Selected seven(many, "rtsp://h/x");
    ASSERT_EQ(seven.set.media_count, 1);
    EXPECT_STREQ(seven.set.media[0].uri, "rtsp://h/x/v6");
}

TEST(MediaSelection, ControlUrls) {
    const std::string media = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n";
    const struct {
        const char* session;  // session-level control line ("" for none)
        const char* mediaCtl;
        const char* request;
        const char* base;
        const char* location;
        const char* aggregate;
        const char* uri;
        int aggregateFlag;
    } cases[] = {
        {"a=control:*\r\n", "stream=0", "rtsp://h/live", "rtsp://h/live/", nullptr, "rtsp://h/live/",
         "rtsp://h/live/stream=0", 1},
        {"", "track1", "rtsp://h/live", nullptr, nullptr, "rtsp://h/live", "rtsp://h/live/track1", 0},
        {"", "/track1", "rtsp://h/live", "rtsp://h/base/", nullptr, "rtsp://h/base/", "rtsp://h/base/track1", 0},
        {"", "rtsp://other/abs", "rtsp://h/live", "rtsp://h/base/", nullptr, "rtsp://h/base/", "rtsp://other/abs", 0},
        {"a=control:rtsp://agg/x\r\n", "t", "rtsp://h/live", "rtsp://h/base/", nullptr, "rtsp://agg/x",
         "rtsp://agg/x/t", 1},
        {"a=control:sub\r\n", "t", "rtsp://h/live", nullptr, "rtsp://h/loc", "rtsp://h/loc/sub", "rtsp://h/loc/sub/t",
         1},
        {"", nullptr, "rtsp://h/live", "", "", "rtsp://h/live", "rtsp://h/live", 0},
        {"a=control:\r\n", "*", "rtsp://h/live", nullptr, nullptr, "rtsp://h/live", "rtsp://h/live", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.session) + " | " + (c.mediaCtl ? c.mediaCtl : "(none)"));
        std::string sdp = std::string(kHead) + c.session + media;
        if (c.mediaCtl != nullptr) sdp += std::string("a=control:") + c.mediaCtl + "\r\n";
        Selected t(sdp, c.request, c.base, c.location);
        ASSERT_EQ(t.set.media_count, 1);
        EXPECT_STREQ(t.set.aggregate_uri, c.aggregate);
        EXPECT_STREQ(t.set.media[0].uri, c.uri);
        EXPECT_EQ(t.set.aggregate, c.aggregateFlag);
    }
    // A join beyond 255 characters takes the next base as it is.
    std::string longBase = "rtsp://h/" + std::string(250, 'b');
    Selected t(std::string(kHead) + "a=control:relative\r\n" + media, "rtsp://h/req", longBase.c_str());
    EXPECT_STREQ(t.set.aggregate_uri, "rtsp://h/req");
}

TEST(MediaSelection, H264ParameterSetsAreKept) {
    const std::string base = std::string(kHead) + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    Selected ok(base + "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LA,aM48;profile-level-id=42c015\r\n",
                "rtsp://h/x");
    ASSERT_EQ(ok.set.media_count, 1);
    EXPECT_STREQ(ok.set.media[0].payloads[0].fmtp, "Z0LA,aM48");
    // A profile-level-id of five characters refuses the line: no sprop text.
    Selected bad(base + "a=fmtp:96 sprop-parameter-sets=Z0LA,aM48;profile-level-id=42c01\r\n", "rtsp://h/x");
    ASSERT_EQ(bad.set.media_count, 1);
    EXPECT_STREQ(bad.set.media[0].payloads[0].fmtp, "");
}

TEST(SdpAttributes, Rtpmap) {
    int32_t pt = -1, rate = -1;
    char enc[32], params[32];
    ASSERT_EQ(sdp_a_rtpmap("97 MPEG4-GENERIC/48000/2", &pt, enc, &rate, params), 0);
    EXPECT_EQ(pt, 97);
    EXPECT_STREQ(enc, "MPEG4-GENERIC");
    EXPECT_EQ(rate, 48000);
    EXPECT_STREQ(params, "2");
    ASSERT_EQ(sdp_a_rtpmap("8 PCMA/8000", nullptr, enc, nullptr, params), 0);
    EXPECT_STREQ(params, "");
    EXPECT_EQ(sdp_a_rtpmap("96H264/90000", &pt, enc, &rate, params), -1);  // no space
    EXPECT_EQ(sdp_a_rtpmap("96 H264", &pt, enc, &rate, params), -1);       // no '/'
    EXPECT_EQ(sdp_a_rtpmap("x H264/9", &pt, enc, &rate, params), -1);
    EXPECT_EQ(sdp_a_rtpmap(("96 " + std::string(40, 'E') + "/1").c_str(), &pt, enc, &rate, params), -1);
}

TEST(SdpAttributes, FmtpH264AndMpeg4) {
    SDP_H264_FMTP_S h;
    int32_t pt = 0;
    ASSERT_EQ(sdp_a_fmtp_h264("96 packetization-mode=1; PROFILE-LEVEL-ID=42c015;max-br=900;profile=3;", &pt, &h), 0);
    EXPECT_EQ(pt, 96);
    EXPECT_EQ(h.flags, (uint32_t)(SDP_H264_PROFILE_LEVEL_ID | SDP_H264_PACKETIZATION_MODE | (1u << 7)));
    EXPECT_EQ(h.packetization_mode, 1);
    EXPECT_EQ(h.max_br, 900);
    EXPECT_STREQ(h.profile_level_id, "42c015");
    EXPECT_EQ(sdp_a_fmtp_h264("96 profile-level-id=42c01", &pt, &h), -1);
    EXPECT_EQ(sdp_a_fmtp_h264("96 novalue", &pt, &h), -1);
    EXPECT_EQ(sdp_a_fmtp_h264("96packetization-mode=1", &pt, &h), -1);
    EXPECT_EQ(sdp_a_fmtp_h264(("96 sprop-parameter-sets=" + std::string(512, 'A')).c_str(), &pt, &h), -1);
    EXPECT_EQ(sdp_a_fmtp_h264(("96 sprop-level-parameter-sets=" + std::string(128, 'A')).c_str(), &pt, &h), -1);
    EXPECT_EQ(sdp_a_fmtp_h264("96 max-mbps=99999999999", &pt, &h), -1);

    SDP_MPEG4_FMTP_S m;
    ASSERT_EQ(sdp_a_fmtp_mpeg4("97 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=119056e500;"
                               "sizelength=13;indexlength=3;indexdeltalength=3",
                               &pt, &m),
              0);
    EXPECT_EQ(pt, 97);
    EXPECT_EQ(m.streamType, 5);
    EXPECT_STREQ(m.profile_level_id, "2");
    EXPECT_EQ(m.mode, SDP_MPEG4_MODE_AAC_HBR);
    EXPECT_STREQ(m.config, "119056e500");
    EXPECT_EQ(m.sizeLength, 13);
    EXPECT_EQ(m.indexDeltaLength, 3);
    EXPECT_EQ(m.flags, (1u << 5) | (1u << 6) | (1u << 7));
    EXPECT_EQ(sdp_a_fmtp_mpeg4("97 profile-level-id=1234567", &pt, &m), -1);
}

TEST(ControlUrl, AbsoluteAndJoin) {
    EXPECT_EQ(rtsp_url_is_absolute("rtsp://h/x"), 1);
    EXPECT_EQ(rtsp_url_is_absolute("h:1"), 1);
    EXPECT_EQ(rtsp_url_is_absolute("stream=0"), 0);
    EXPECT_EQ(rtsp_url_is_absolute("a/b:c"), 0);
    EXPECT_EQ(rtsp_url_is_absolute(""), 0);
    char out[RTSP_URI_SIZE];
    const struct {
        const char *base, *rel, *joined;
    } cases[] = {{"rtsp://h/a/", "/b", "rtsp://h/a/b"},
                 {"rtsp://h/a", "b", "rtsp://h/a/b"},
                 {"rtsp://h/a/", "b", "rtsp://h/a/b"},
                 {"rtsp://h/a", "/b", "rtsp://h/a/b"}};
    for (const auto& c : cases) {
        ASSERT_NE(rtsp_url_join(out, c.base, c.rel), nullptr);
        EXPECT_STREQ(out, c.joined);
    }
    std::string b(200, 'b'), r(55, 'r');
    EXPECT_EQ(rtsp_url_join(out, b.c_str(), r.c_str()), nullptr);  // 256 characters
    EXPECT_NE(rtsp_url_join(out, b.c_str(), r.substr(1).c_str()), nullptr);
}

TEST(PayloadCodes, Table) {
    const struct {
        const char* name;
        int code;
        uint32_t kind;
    } cases[] = {{"H264", 96, 1}, {"h265", 98, 1},    {"PCMU", 0, 2},           {"pcma", 8, 2},
                 {"G726-32", 23, 2}, {"WAV", 108, 2}, {"mpeg4-generic", 97, 2}, {"JPEG", -1, 0}};
    for (const auto& c : cases) {
        uint32_t kind = 0;
        EXPECT_EQ(rtsp_client_payload_code(c.name, &kind), c.code) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

}  // namespace

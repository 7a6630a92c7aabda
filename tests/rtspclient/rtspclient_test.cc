// The stream client layer's handlers: frames and codes handed to the
// application, parameter sets, the ADTS index, states and setup checks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#include "rtspclient/rtspclient_app.h"

namespace {

struct Seen {
    uint32_t len, key, payload, nal, codec;
    uint64_t ts;
    std::string data;
};
std::vector<Seen> g_video, g_audio;
std::vector<int32_t> g_states;

int32_t Info(const RTSP_CLIENT_CALLBACK_S*, RTSP_CLIENT_STREAM_INFO_S*) { return 0; }
int32_t Video(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S* f) {
    g_video.push_back({f->u32Len, f->u32CodecOrKey, f->u32Payload, f->u32NalType, 0, f->u64TimeStamp,
                       std::string((const char*)f->pu8Data, f->u32Len)});
    return 0;
}
int32_t Audio(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S* f) {
    g_audio.push_back({f->u32Len, 0, f->u32Payload, f->u32NalType, f->u32CodecOrKey, f->u64TimeStamp,
                       std::string((const char*)f->pu8Data, f->u32Len)});
    return 0;
}
int32_t State(const RTSP_CLIENT_CALLBACK_S*, int32_t s) {
    g_states.push_back(s);
    return 0;
}

struct App {
    RTSP_CLIENT_APP_S a{};
    App(uint32_t transport = LIVE_TRANSPORT_TCP) {
        g_video.clear();
        g_audio.clear();
        g_states.clear();
        a.u32ParamPending = 1;
        a.u32Transport = transport;
        a.stCallback.onStreamInfo = Info;
        a.stCallback.onVideo = Video;
        a.stCallback.onAudio = Audio;
        a.stCallback.onState = State;
        a.pstSelf = &a;
        a.s32RtspSock = -1;
        for (int32_t& fd : a.as32Sock) fd = -1;
        for (auto& p : a.as32PairSock) p[0] = p[1] = -1;
    }
    ~App() {
        if (a.pSink != nullptr) a.pstSinkOps->destroy(a.pSink);
    }
    void Frame(uint32_t payload, uint8_t nal, uint64_t ts = 40) {
        uint8_t buf[6] = {0, 0, 0, 1, nal, 0x55};
        RTSPCLIENT_OnVideoFrame(&a, payload, nal, buf, sizeof(buf), ts);
    }
};

std::string B64(const std::string& bytes) {
    std::string out(BASE64_ENCODED_LEN((uint32_t)bytes.size()), '\0');
    base64_encode(&out[0], (const uint8_t*)bytes.data(), (uint32_t)bytes.size());
    return out;
}

TEST(StreamClient, H264TypesAndKeyFrames) {
    struct Case {
        uint8_t type;
        uint32_t nal, key;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {3, 9, 0}, {4, 9, 0}, {5, 5, 1}, {6, 6, 0},
                 {7, 7, 0}, {8, 8, 0}, {9, 9, 0}, {12, 9, 0}, {24, 9, 0}, {31, 9, 0}};
    for (const Case& c : cases) {
        App t;
        t.a.u32ParamPending = 0;
        t.Frame(96, (uint8_t)(0x60 | c.type));
        ASSERT_EQ(1u, g_video.size()) << (int)c.type;
        EXPECT_EQ(c.nal, g_video[0].nal) << (int)c.type;
        EXPECT_EQ(c.key, g_video[0].key) << (int)c.type;
        EXPECT_EQ(96u, g_video[0].payload);
    }
}

TEST(StreamClient, H265TypesNeverKey) {
    struct Case {
        uint8_t type;
        uint32_t nal;
    } cases[] = {{1, 1}, {2, 2}, {19, 19}, {20, 40}, {21, 40}, {32, 32}, {33, 33}, {34, 34}, {35, 40}, {39, 39}, {0, 40}};
    for (const Case& c : cases) {
        App t;
        t.Frame(98, (uint8_t)(c.type << 1));
        ASSERT_EQ(1u, g_video.size());
        EXPECT_EQ(c.nal, g_video[0].nal) << (int)c.type;
        EXPECT_EQ(0u, g_video[0].key);
        EXPECT_EQ(98u, g_video[0].payload);
    }
    App t;
    EXPECT_EQ(-1, RTSPCLIENT_OnVideoFrame(&t.a, 97, 0x65, "x", 1, 0));
    EXPECT_TRUE(g_video.empty());
}

// A picture of several NAL units is handed on whole, in one frame, with the
// NAL type and key flag of its first slice (parameter sets and SEI in front).
TEST(StreamClient, PictureTakesItsFirstSliceType) {
    const std::string start("\0\0\0\1", 4);
    struct Case {
        const char* name;
        uint32_t payload;
        std::vector<std::string> units;
        uint32_t nal, key;
    } cases[] = {
        {"H.264 SPS, PPS, SEI, two IDR slices", 96,
         {"\x67\x42\x01", "\x68\xce\x01", "\x06\x05\x01", "\x65\x88\x01", "\x65\x88\x02"}, 5, 1},
        {"H.264 SEI, two P slices", 96, {"\x06\x05\x01", "\x41\x9a\x01", "\x41\x9a\x02"}, 1, 0},
        {"H.264 P slice first", 96, {"\x41\x9a\x01", "\x41\x9a\x02"}, 1, 0},
        {"H.264 parameter sets only", 96, {"\x67\x42\x01", "\x68\xce\x01"}, 7, 0},
        {"H.265 VPS, SPS, PPS, IDR slice", 98,
         {std::string("\x40\x01\x0c", 3), std::string("\x42\x01\x01", 3), std::string("\x44\x01\xc1", 3),
          std::string("\x26\x01\xaf", 3)},
         19, 0},
        {"H.265 prefix SEI, trailing slice", 98, {std::string("\x4e\x01\x05", 3), std::string("\x02\x01\xd0", 3)},
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App t;
        t.a.u32ParamPending = 0;
        std::string au;
        for (const std::string& u : c.units) au += start + u;
        ASSERT_EQ(0, RTSPCLIENT_OnVideoFrame(&t.a, c.payload, (uint8_t)c.units[0][0], au.data(), (uint32_t)au.size(),
                                             40));
        ASSERT_EQ(1u, g_video.size());
        EXPECT_EQ(au, g_video[0].data);
        EXPECT_EQ(c.nal, g_video[0].nal);
        EXPECT_EQ(c.key, g_video[0].key);
        EXPECT_EQ(40u, g_video[0].ts);
    }
}

RTSP_CLIENT_SETUP_S VideoSetup(const char* sprop) {
    RTSP_CLIENT_SETUP_S s{};
    s.kind = 1;
    s.payload = 96;
    s.rate = 90000;
    s.transport = 2;
    s.interleaved[0] = 0;
    s.interleaved[1] = 1;
    s.fmtp = sprop;
    s.rtp_type = 96;
    return s;
}

// The parameter sets of the SDP go in front of the first key frame only, at
// its time; each set is placed by its NAL type whatever the order or count.
TEST(StreamClient, ParameterSetsBeforeTheFirstKeyFrame) {
    const std::string sps = "\x67\x42\x00\x29\xe2\x90", pps = "\x68\xce\x3c\x80", sei = std::string("\x06\x05\x01", 3);
    struct Case {
        const char* name;
        std::string sprop;
        std::string sps, pps;
    } cases[] = {
        {"SPS,PPS", B64(sps) + "," + B64(pps), sps, pps},
        {"PPS,SPS", B64(pps) + "," + B64(sps), sps, pps},
        {"three sets", B64(sps) + "," + B64(sei) + "," + B64(pps), sps, pps},
        {"no comma: nothing stored", B64(sps), "", ""},
        {"SPS too long: dropped", B64(std::string("\x67") + std::string(600, 'x')) + "," + B64(pps), "", pps},
    };
    const std::string start("\0\0\0\1", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App t;
        RTSP_CLIENT_SETUP_S s = VideoSetup(c.sprop.c_str());
        ASSERT_EQ(0, RTSPCLIENT_OnSetup(&t.a, &s, 1));
        t.Frame(96, 0x41, 10);  // not a key frame: no sets
        t.Frame(96, 0x65, 77);
        t.Frame(96, 0x65, 80);
        ASSERT_EQ(5u, g_video.size());
        EXPECT_EQ(1u, g_video[0].nal);
        EXPECT_EQ(7u, g_video[1].nal);
        EXPECT_EQ(c.sps.empty() ? "" : start + c.sps, g_video[1].data);
        EXPECT_EQ(8u, g_video[2].nal);
        EXPECT_EQ(c.pps.empty() ? "" : start + c.pps, g_video[2].data);
        EXPECT_EQ(77u, g_video[1].ts);
        EXPECT_EQ(77u, g_video[2].ts);
        EXPECT_EQ(0u, g_video[1].key);
        EXPECT_EQ(5u, g_video[3].nal);
        EXPECT_EQ(5u, g_video[4].nal);  // once only
        EXPECT_EQ(96u, t.a.stInfo.au32Word[RTSPCLIENT_INFO_VIDEO_PAYLOAD]);
        EXPECT_EQ(1920u, t.a.stInfo.au32Word[RTSPCLIENT_INFO_VIDEO_WIDTH]);
    }
}

TEST(StreamClient, AudioCodesAndAdtsIndex) {
    struct Case {
        uint32_t payload, codec;
    } codes[] = {{0, 0}, {8, 8}, {23, 97}, {108, 108}, {97, 105}};
    for (const Case& c : codes) {
        App t;
        t.a.u32AudioRate = 48000;
        uint8_t f[9] = {0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x3F, 0xFC, 1, 2};
        RTSPCLIENT_OnAudioFrame(&t.a, c.payload, f, sizeof(f), 5);
        ASSERT_EQ(1u, g_audio.size());
        EXPECT_EQ(c.codec, g_audio[0].codec);
        EXPECT_EQ(9u, g_audio[0].len);
        EXPECT_EQ(5u, g_audio[0].ts);
    }
    App none;
    uint8_t f[2] = {1, 2};
    RTSPCLIENT_OnAudioFrame(&none.a, 11, f, 2, 0);
    EXPECT_TRUE(g_audio.empty());

    struct Rate {
        uint32_t rate;
        uint8_t index;
    } rates[] = {{96000, 0}, {88200, 1}, {64000, 2}, {48000, 3}, {44100, 4}, {32000, 5}, {24000, 6},
                 {22050, 7}, {16000, 8}, {12000, 9}, {11025, 10}, {8000, 11}, {7350, 12}, {12345, 3}};
    for (const Rate& r : rates) {
        App t;
        t.a.u32AudioRate = r.rate;
        uint8_t h[7] = {0xFF, 0xF1, 0xFF, 0x80, 0x01, 0x3F, 0xFC};  // every other bit of byte 2 set
        RTSPCLIENT_OnAudioFrame(&t.a, 97, h, sizeof(h), 0);
        ASSERT_EQ(1u, g_audio.size());
        uint8_t b2 = (uint8_t)g_audio[0].data[2];
        EXPECT_EQ(r.index, (b2 >> 2) & 0xF) << r.rate;
        EXPECT_EQ(0xC3, b2 & 0xC3) << r.rate;
    }
}

TEST(StreamClient, SinkStatesAndErrors) {
    App t;
    RTSPCLIENT_OnSinkState(&t.a, RTP_SINK_STATE_ERROR);
    RTSPCLIENT_OnSinkState(&t.a, RTP_SINK_STATE_TIMEOUT);
    RTSPCLIENT_OnSinkState(&t.a, 7);
    RTSPCLIENT_OnError(&t.a, 3);
    RTSPCLIENT_OnError(&t.a, 4);
    RTSPCLIENT_OnError(&t.a, 8);
    EXPECT_EQ((std::vector<int32_t>{2, 3, 1, 1}), g_states);
}

// The UDP sink receives on the client ports the SETUP reply names: the pair
// of the port choice when the server kept it, fresh sockets on the ports it
// named instead.
TEST(StreamClient, UdpSocketsOnTheRepliedClientPorts) {
    auto port = [](int fd) {
        struct sockaddr_in a;
        socklen_t n = sizeof(a);
        return getsockname(fd, (struct sockaddr*)&a, &n) == 0 ? (uint32_t)ntohs(a.sin_port) : 0u;
    };
    auto freePort = [&port]() {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        struct sockaddr_in a{};
        a.sin_family = AF_INET;
        bind(fd, (struct sockaddr*)&a, sizeof(a));
        uint32_t p = port(fd);
        close(fd);
        return p;
    };
    for (bool bKept : {true, false}) {
        SCOPED_TRACE(bKept ? "ports kept" : "other ports");
        App t(LIVE_TRANSPORT_UDP);
        RTSP_CLIENT_PORT_S chosen;
        ASSERT_EQ(0, RTSPCLIENT_OnGetPort(&t.a, 1, &chosen));
        int32_t s32Pair = t.a.as32PairSock[0][0];
        RTSP_CLIENT_SETUP_S s = VideoSetup(nullptr);
        s.transport = 1;
        s.client_port[0] = bKept ? chosen.port[0] : freePort();
        s.client_port[1] = bKept ? chosen.port[1] : freePort();
        strcpy(s.source, "127.0.0.1");
        ASSERT_EQ(0, RTSPCLIENT_OnSetup(&t.a, &s, 1));
        EXPECT_EQ(s.client_port[0], port(t.a.as32Sock[0]));
        EXPECT_EQ(s.client_port[1], port(t.a.as32Sock[1]));
        if (bKept) {
            EXPECT_EQ(s32Pair, t.a.as32Sock[0]);
        }
        EXPECT_EQ(-1, t.a.as32PairSock[0][0]);
        RTSPCLIENT_OnTeardown(&t.a);  // the sink and every socket go
    }
}

TEST(StreamClient, SetupChecks) {
    struct Case {
        const char* name;
        uint32_t transport;
        uint32_t kind, multicast;
        uint32_t payload;
        int32_t count;
    } cases[] = {
        {"more than two", LIVE_TRANSPORT_TCP, 2, 0, 96, 3},
        {"transport 4", 4, 2, 0, 96, 1},
        {"UDP record for TCP", LIVE_TRANSPORT_TCP, 1, 0, 96, 1},
        {"unicast record for multicast", LIVE_TRANSPORT_MULTICAST, 1, 0, 96, 1},
        {"video payload", LIVE_TRANSPORT_TCP, 2, 0, 97, 1},
        {"no records", LIVE_TRANSPORT_TCP, 2, 0, 96, 0},
    };
    for (const Case& c : cases) {
        App t(c.transport);
        RTSP_CLIENT_SETUP_S s[3] = {VideoSetup(nullptr), VideoSetup(nullptr), VideoSetup(nullptr)};
        for (auto& r : s) {
            r.transport = c.kind;
            r.multicast = c.multicast;
            r.payload = c.payload;
        }
        EXPECT_EQ(-1, RTSPCLIENT_OnSetup(&t.a, s, c.count)) << c.name;
        EXPECT_EQ(nullptr, t.a.pSink) << c.name;
    }
    App t(4);
    RTSP_CLIENT_PORT_S port;
    EXPECT_EQ(-1, RTSPCLIENT_OnGetPort(&t.a, 1, &port));
    App tcp(LIVE_TRANSPORT_TCP);
    ASSERT_EQ(0, RTSPCLIENT_OnGetPort(&tcp.a, 2, &port));
    EXPECT_EQ(2u, port.kind);
    EXPECT_EQ(2u, port.interleaved[0]);
    EXPECT_EQ(3u, port.interleaved[1]);
}

}  // namespace

// A password in the URL's user part never reaches the log.
TEST(StreamClient, FailedConnectLogsTheUrlWithoutItsUserPart) {
    RTSP_CLIENT_CALLBACK_S stCb{};
    stCb.onStreamInfo = [](const RTSP_CLIENT_CALLBACK_S*, RTSP_CLIENT_STREAM_INFO_S*) -> int32_t { return 0; };
    RTSP_CLIENT_APP_S* pstApp = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_NE(RTSPCLIENT_LiveStreamStart(&pstApp, "rtsp://user:secret@127.0.0.1:1/live/x", 1, 1500, &stCb), 0);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    EXPECT_NE(out.find("connect url(rtsp://***@127.0.0.1:1/live/x) err!"), std::string::npos) << out;
}

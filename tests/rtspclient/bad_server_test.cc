// The stream client against a server of our own that answers in awkward
// ways: each start ends as it should, within its bound, and the stop returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rtspclient/rtspclient.h"
#include "tests/rtspclient/peer_util.h"

namespace {

std::atomic<int> g_slices{0};  // H.264 slices (types 1 and 5) handed over
int32_t Info(const RTSP_CLIENT_CALLBACK_S*, RTSP_CLIENT_STREAM_INFO_S*) { return 0; }
int32_t Video(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S* f) {
    if (f->u32NalType == 1 || f->u32NalType == 5) g_slices.fetch_add(1);
    return 0;
}

int Lines(const std::string& log, const std::string& prefix) {
    std::ifstream in(log);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

TEST(BadServer, EachCaseEndsAsItShould) {
    struct Case {
        const char* mode;
        uint32_t transport;
        int start;       // 0 or -1
        int maxMs;       // the start returns within
        int describes;   // DESCRIBEs the server saw
        int slices;      // slices handed over within a second (-1: not checked)
    } cases[] = {
        {"plain", LIVE_TRANSPORT_TCP, 0, 2000, 1, -1},
        {"plain", LIVE_TRANSPORT_UDP, 0, 2000, 1, -1},
        {"bare-lf", LIVE_TRANSPORT_TCP, 0, 2000, 1, -1},
        {"chunked", LIVE_TRANSPORT_TCP, 0, 2000, 1, -1},
        {"459", LIVE_TRANSPORT_TCP, 0, 2000, 1, -1},
        {"459-agg", LIVE_TRANSPORT_TCP, -1, 2000, 1, -1},
        {"endless-401", LIVE_TRANSPORT_TCP, -1, 3000, 4, -1},
        {"frames", LIVE_TRANSPORT_TCP, 0, 2000, 1, 5},
        {"split", LIVE_TRANSPORT_TCP, 0, 8000, 1, -1},
        {"stall", LIVE_TRANSPORT_TCP, -1, 6000, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.transport == LIVE_TRANSPORT_TCP ? " tcp" : " udp"));
        char log[] = "/tmp/stream-bad-XXXXXX";
        int fd = mkstemp(log);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            PeerServer srv("rtsp_bad_server.py", {"--mode", c.mode, "--log", log}, false);
            ASSERT_GT(srv.port, 0);
            RTSP_CLIENT_CALLBACK_S cb = {};
            cb.onStreamInfo = Info;
            cb.onVideo = Video;
            g_slices.store(0);
            RTSP_CLIENT_APP_S* app = nullptr;
            auto t0 = std::chrono::steady_clock::now();
            int rc = RTSPCLIENT_LiveStreamStart(&app, srv.Url().c_str(), c.transport, 1500, &cb);
            long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                          .count();
            EXPECT_EQ(c.start, rc == 0 ? 0 : -1);
            EXPECT_LT(ms, c.maxMs);
            if (rc == 0) {
                for (int i = 0; c.slices > 0 && i < 100 && g_slices.load() < c.slices; ++i) usleep(10000);
                if (c.slices >= 0) {
                    EXPECT_EQ(c.slices, g_slices.load());
                }
                t0 = std::chrono::steady_clock::now();
                EXPECT_EQ(0, RTSPCLIENT_LiveStreamStop(app));
                EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
                EXPECT_EQ(1, Lines(log, "TEARDOWN"));
            }
            EXPECT_EQ(c.describes, Lines(log, "DESCRIBE"));
            if (std::string(c.mode) == "459") {
                EXPECT_EQ(1, Lines(log, "PLAY " + srv.Url() + "/track1"));
            }
        }
        unlink(log);
    }
}

}  // namespace

// Many start/stop cycles of the stream client against GStreamer's RTSP
// server on loopback leave the process's descriptors and threads as they were.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "rtspclient/rtspclient.h"
#include "tests/rtspclient/peer_util.h"

namespace {

int Count(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr) return -1;
    int n = 0;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

std::atomic<int> g_frames{0};
int32_t Info(const RTSP_CLIENT_CALLBACK_S*, RTSP_CLIENT_STREAM_INFO_S*) { return 0; }
int32_t Frame(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S*) {
    g_frames.fetch_add(1);
    return 0;
}

void Cycles(uint32_t transport, const std::vector<std::string>& serverArgs) {
    PeerServer srv("rtsp_server.py", serverArgs);
    ASSERT_GT(srv.port, 0) << "rtsp_server.py did not start";
    std::string url = srv.Url();
    RTSP_CLIENT_CALLBACK_S cb = {};
    cb.onStreamInfo = Info;
    cb.onVideo = Frame;
    cb.onAudio = Frame;
    // One cycle first: what the libraries keep for good (resolver, pools) is there before counting.
    RTSP_CLIENT_APP_S* app = nullptr;
    ASSERT_EQ(0, RTSPCLIENT_LiveStreamStart(&app, url.c_str(), transport, 1500, &cb));
    ASSERT_EQ(0, RTSPCLIENT_LiveStreamStop(app));
    int fds = Count("/proc/self/fd"), threads = Count("/proc/self/task");
    g_frames.store(0);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(0, RTSPCLIENT_LiveStreamStart(&app, url.c_str(), transport, 1500, &cb)) << "cycle " << i;
        ASSERT_EQ(0, RTSPCLIENT_LiveStreamStop(app)) << "cycle " << i;
    }
    EXPECT_EQ(fds, Count("/proc/self/fd"));
    EXPECT_EQ(threads, Count("/proc/self/task"));
    // And a stream still plays after them.
    ASSERT_EQ(0, RTSPCLIENT_LiveStreamStart(&app, url.c_str(), transport, 1500, &cb));
    int before = g_frames.load();
    for (int i = 0; i < 300 && g_frames.load() < before + 10; ++i) usleep(10000);
    EXPECT_GE(g_frames.load(), before + 10);
    ASSERT_EQ(0, RTSPCLIENT_LiveStreamStop(app));
}

TEST(StreamCycles, UdpKeepsDescriptorsAndThreadsFlat) { Cycles(LIVE_TRANSPORT_UDP, {}); }
TEST(StreamCycles, TcpKeepsDescriptorsAndThreadsFlat) { Cycles(LIVE_TRANSPORT_TCP, {"--tcp"}); }

}  // namespace

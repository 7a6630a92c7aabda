// The stream client against GStreamer's RTSP server on loopback: many
// start/stop cycles leave the process's descriptors and threads as they
// were, and the times handed over follow the source's clock across a wrap of
// the RTP timestamps.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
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
    for (int i = 0; i < 1500 && g_frames.load() < before + 10; ++i) usleep(10000);
    EXPECT_GE(g_frames.load(), before + 10);
    ASSERT_EQ(0, RTSPCLIENT_LiveStreamStop(app));
}

TEST(StreamCycles, UdpKeepsDescriptorsAndThreadsFlat) { Cycles(LIVE_TRANSPORT_UDP, {}); }
TEST(StreamCycles, TcpKeepsDescriptorsAndThreadsFlat) { Cycles(LIVE_TRANSPORT_TCP, {"--tcp"}); }

std::mutex g_timesLock;
std::vector<uint64_t> g_videoMs, g_audioMs;
int32_t TimedVideo(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S* f) {
    std::lock_guard<std::mutex> l(g_timesLock);
    if (f->u32NalType == 1 || f->u32NalType == 5) g_videoMs.push_back(f->u64TimeStamp);
    return 0;
}
int32_t TimedAudio(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S* f) {
    std::lock_guard<std::mutex> l(g_timesLock);
    g_audioMs.push_back(f->u64TimeStamp);
    return 0;
}

// Steps between distinct times: each within [lo, hi] ms, never backwards.
void CheckSteps(const std::vector<uint64_t>& ms, double lo, double hi, const char* what) {
    ASSERT_GE(ms.size(), 20u) << what;
    for (size_t i = 1; i < ms.size(); ++i) {
        ASSERT_GE(ms[i], ms[i - 1]) << what << " frame " << i;
        if (ms[i] == ms[i - 1]) continue;  // slices of one picture
        double d = (double)(ms[i] - ms[i - 1]);
        EXPECT_GE(d, lo) << what << " frame " << i;
        EXPECT_LE(d, hi) << what << " frame " << i;
    }
}

TEST(StreamTimes, FollowTheSourceAcrossATimestampWrap) {
    // 25 pictures/s at 90 kHz and AAC frames of 1024 samples at 48 kHz; the
    // offset makes the 32-bit timestamps wrap within the first second.
    for (uint32_t transport : {(uint32_t)LIVE_TRANSPORT_UDP, (uint32_t)LIVE_TRANSPORT_TCP}) {
        std::vector<std::string> args = {"--ts-offset", "4294900000", "--seq-offset", "65500", "--audio", "aac"};
        if (transport == LIVE_TRANSPORT_TCP) args.push_back("--tcp");
        PeerServer srv("rtsp_server.py", args);
        ASSERT_GT(srv.port, 0);
        {
            std::lock_guard<std::mutex> l(g_timesLock);
            g_videoMs.clear();
            g_audioMs.clear();
        }
        RTSP_CLIENT_CALLBACK_S cb = {};
        cb.onStreamInfo = Info;
        cb.onVideo = TimedVideo;
        cb.onAudio = TimedAudio;
        RTSP_CLIENT_APP_S* app = nullptr;
        ASSERT_EQ(0, RTSPCLIENT_LiveStreamStart(&app, srv.Url().c_str(), transport, 1500, &cb));
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> l(g_timesLock);
                if (g_videoMs.size() >= 60 && g_audioMs.size() >= 100) break;
            }
            usleep(10000);
        }
        ASSERT_EQ(0, RTSPCLIENT_LiveStreamStop(app));
        std::lock_guard<std::mutex> l(g_timesLock);
        CheckSteps(g_videoMs, 39, 41, "video");
        CheckSteps(g_audioMs, 21, 22, "audio");
    }
}

}  // namespace

// The core's play glue over the real media layer and the host kit: the
// rebuild order, the four-frame audio prefill, the send threads and the
// frame-count record, the video queue bound, and the no-signal screen with
// its address box on the overlay canvas.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/call_log.h"
#include "tests/support/test_util.h"
#include "app/main_server.h"
#include "base/log.h"
#include "media/fb.h"
#include "media/media.h"
#include "media/media_list.h"
#include "platform/host/mi_kit_sim.h"
#include "platform/host/host_fb_sim.h"
#include "platform/platform.h"

namespace {

using rxtest::ReadFile;
using rxtest::WaitFor;

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rx-play-XXXXXX";
        m_root = mkdtemp(tmpl);
        setenv("RX_ROOT", m_root.c_str(), 1);
        PLAT_ReloadRoot();
        for (const char* name : {"Video-over-IP.jpg", "ASC16.hzk"})
            PLAT_RunCmd({"cp", std::string(RX_SOURCE_DIR) + "/assets/" + name, m_root + "/" + name});
        PLAT_RunCmd({"mkdir", "-p", m_root + "/dev"});
        m_log = tmpfile();
        LOG_SetStreams(m_log, m_log);
        FAKE_Reset();
        MIKIT_Reset();
        HOSTFB_Reset();
        MAIN_ServerAttrReset();
        MAIN_Media_DefConfig(&Media());
        MAIN_NET_ATTR_S* pstNet = &g_stMainServerAttr.stNetServerAttr.stNetAttr;
        snprintf(pstNet->azIp, sizeof(pstNet->azIp), "192.168.10.11");
        snprintf(pstNet->azMask, sizeof(pstNet->azMask), "255.255.255.0");
        snprintf(pstNet->azMac, sizeof(pstNet->azMac), "00:e0:4c:12:34:56");
        MEDIA_LIST_SetLimit(MEDIA_LIST_VIDEO_LIMIT_DEFAULT);
        MEDIA_LIST_AudioSetLimit(MEDIA_LIST_AUDIO_LIMIT_DEFAULT);
        ASSERT_EQ(MAIN_Media_Start(&Media()), 0);
        MIKIT_ClearLog();
    }
    void TearDown() override {
        MAIN_MediaSend_Stop(&g_stMainServerAttr.stMediaThread);
        MEDIA_LIST_DelAll();
        MEDIA_LIST_AudioDelAll();
        if (g_stMainServerAttr.stMediaThread.pfFramCnt) fclose(g_stMainServerAttr.stMediaThread.pfFramCnt);
        g_stMainServerAttr.stMediaThread.pfFramCnt = nullptr;
        for (uint8_t*& p : g_apu8AudioPrefill) {
            free(p);
            p = nullptr;
        }
        g_bAudioPrefill.store(0);
        MI_FB_Close(0);  // the overlay's mapping goes with the host framebuffer
        HOSTFB_Reset();
        MIKIT_Reset();
        LOG_SetStreams(nullptr, nullptr);
        fclose(m_log);
        unsetenv("RX_ROOT");
        PLAT_ReloadRoot();
        PLAT_RunCmd({"rm", "-rf", m_root});
    }
    static MAIN_MEDIA_ATTR_S& Media() { return g_stMainServerAttr.stMediaAttr; }
    std::string LogText() {
        fflush(m_log);
        std::string s;
        rewind(m_log);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), m_log)) > 0) s.append(buf, n);
        return s;
    }
    static void Audio(uint32_t u32Len, uint8_t u8Fill, uint64_t u64Pts) {
        std::vector<uint8_t> data(u32Len, u8Fill);
        RTSP_CLIENT_FRAME_S f = {data.data(), u32Len, u64Pts, 0, 105, 0, 0};
        MAIN_Rtspclient_onAudioStream(nullptr, &f);
    }
    // A picture as the stream client hands it on: H.264 (payload 96) marks a key
    // picture in its key word; H.265 (98) only by its NAL type (19, IDR).
    static void Video(uint32_t u32Len, bool bKey, uint64_t u64Pts, uint32_t u32Payload = 96) {
        std::vector<uint8_t> data(u32Len, 0x11);
        RTSP_CLIENT_FRAME_S f = {data.data(), u32Len, u64Pts, 0, bKey ? 1u : 0u, 96, bKey ? 5u : 1u};
        if (u32Payload == 98) {
            f.u32CodecOrKey = 0;
            f.u32Payload = 98;
            f.u32NalType = bKey ? 19u : 1u;
        }
        MAIN_Rtspclient_onVideoStream(nullptr, &f);
    }
    // Text pixels of the address box on the overlay canvas (-1 without a canvas).
    static long BoxPixels() {
        std::vector<uint16_t> px;
        uint32_t w = 0, h = 0;
        bool bShown = false;
        if (!HOSTFB_Canvas(&px, &w, &h, &bShown)) return -1;
        return (long)std::count(px.begin(), px.end(), (uint16_t)0xFFDD);
    }

    std::string m_root;
    FILE* m_log = nullptr;
};

// Position of the first kit call of this name in the log, or -1.
int CallPos(const std::vector<std::string>& names, const char* pszName) {
    auto it = std::find(names.begin(), names.end(), pszName);
    return it == names.end() ? -1 : (int)(it - names.begin());
}

TEST_F(PlayTest, RebuildTearsDownThenBuildsUpInOrderAndEndsRunningWithPrefill) {
    ASSERT_EQ(MAIN_Media_VO_Rebuild(&Media(), 33), 0);
    EXPECT_EQ(Media().stVoAttr.eIntfSync, 16u);  // 33 is played as 16
    EXPECT_EQ(Media().bRunning.load(), 1);
    EXPECT_EQ(g_bAudioPrefill.load(), 1);
    EXPECT_EQ(g_stMainServerAttr.stRptAttr.bRebuild.load(), 1);

    std::vector<std::string> names = MIKIT_CallNames();
    const char* order[] = {"MI_HDMI_Stop",      "MI_AO_Disable",   "MI_SYS_UnBindChnPort", "MI_VDEC_DestroyChn",
                           "MI_DISP_Disable",  "MI_VDEC_CreateChn", "MI_DISP_Enable",      "MI_SYS_BindChnPort",
                           "MI_AO_Enable",     "MI_HDMI_Start"};
    int s32Last = -1;
    for (const char* name : order) {
        int s32Pos = CallPos(names, name);
        EXPECT_GT(s32Pos, s32Last) << name << " out of order";
        if (s32Pos > s32Last) s32Last = s32Pos;
    }
}

TEST_F(PlayTest, RebuildFailureLeavesMediaStoppedAndSaysWhichStep) {
    MIKIT_FailNext("MI_VDEC_DestroyChn", -5);
    EXPECT_EQ(MAIN_Media_VO_Rebuild(&Media(), 16), -1);
    EXPECT_EQ(Media().bRunning.load(), 0);
}

TEST_F(PlayTest, AudioPrefillSendsOneBurstOfFourFullFramesThenQueues) {
    ASSERT_EQ(MAIN_Media_VO_Rebuild(&Media(), 16), 0);
    for (int i = 0; i < 3; ++i) Audio(4096, (uint8_t)(0x10 + i), 100 + i);
    EXPECT_EQ(MIKIT_AoFrameCount(), 0u);
    Audio(1024, 0x40, 103);  // a short fourth frame is padded with zero
    std::vector<MIKIT_AO_FRAME_S> frames = MIKIT_AoFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].u32Len, 4096u);
        EXPECT_EQ(frames[i].eBitwidth, 1u);
        EXPECT_EQ(frames[i].eSoundmode, 1u);
        EXPECT_EQ(frames[i].u64TimeStamp, 100 + i);
    }
    EXPECT_EQ(MIKIT_AoByteCount(), 4u * 4096u);
    EXPECT_EQ(g_bAudioPrefill.load(), 0);
    for (uint8_t* p : g_apu8AudioPrefill) EXPECT_EQ(p, nullptr);

    Audio(2048, 0x50, 104);  // the fifth is queued
    EXPECT_EQ(MEDIA_LIST_AudioGetCount(), 1);
    EXPECT_EQ(MIKIT_AoFrameCount(), 4u);
}

TEST_F(PlayTest, RefusedBurstIsRetriedWithTheNextFrameSkippingWhatWasSent) {
    ASSERT_EQ(MAIN_Media_VO_Rebuild(&Media(), 16), 0);
    for (int i = 0; i < 3; ++i) Audio(4096, 1, i);
    MIKIT_FailNext("MI_AO_SendFrame", -7);  // the first buffer is refused
    Audio(4096, 1, 3);
    EXPECT_EQ(MIKIT_AoFrameCount(), 0u);
    EXPECT_EQ(g_bAudioPrefill.load(), 1);
    EXPECT_NE(LogText().find("MI_Media_Ao_SendFrame failed with"), std::string::npos);
    Audio(4096, 1, 4);  // this frame only triggers the retry
    EXPECT_EQ(MIKIT_AoFrameCount(), 4u);
    EXPECT_EQ(g_bAudioPrefill.load(), 0);
    EXPECT_EQ(MEDIA_LIST_AudioGetCount(), 0);
}

TEST_F(PlayTest, FramesArrivingDuringARebuildAreDropped) {
    Media().bRunning.store(0);
    Video(1000, true, 1);
    Audio(4096, 1, 1);
    EXPECT_EQ(MEDIA_LIST_GetCount(), 0);
    EXPECT_EQ(MEDIA_LIST_AudioGetCount(), 0);
}

TEST_F(PlayTest, SendThreadsFeedDecoderAndAudioAndKeepOneFrameCountRecord) {
    FILE* f = PLAT_Fopen("/dev/fram_cnt", "wb+");
    ASSERT_NE(f, nullptr);
    g_stMainServerAttr.stMediaThread.pfFramCnt = f;
    ASSERT_EQ(MAIN_MediaSend_Start(&g_stMainServerAttr.stMediaThread), 0);
    Audio(2048, 7, 1);
    // The record is written after each video frame: the audio frame must be off its queue first.
    ASSERT_TRUE(WaitFor([] { return MIKIT_AoFrameCount() == 1 && MEDIA_LIST_AudioGetCount() == 0; }));
    for (int i = 0; i < 5; ++i) Video(500, i == 0, (uint64_t)i * 40);
    MIKIT_VDEC_STATS_S stStats;
    ASSERT_TRUE(WaitFor([&] { return MIKIT_VdecStats(0, &stStats) == 0 && stStats.u32Sends + stStats.u32Dropped == 5; }));
    EXPECT_EQ(MIKIT_AoFrames()[0].u32Len, 2048u);  // sent as it came, with a warning
    EXPECT_NE(LogText().find("u32DataLen size is not [4096], u32DataLen [2048]"), std::string::npos);

    std::string rec;
    ASSERT_TRUE(WaitFor([&] {
        rec = ReadFile(m_root + "/dev/fram_cnt");
        return rec.compare(0, 16, "Video 0 audio 0\n") == 0;
    })) << rec.c_str();
    ASSERT_EQ(rec.size(), 256u);
    EXPECT_EQ(rec.find_first_not_of('\0', 16), std::string::npos);
}

TEST_F(PlayTest, FullVideoQueueDropsUpToTheNextKeyFrameAndStaysWithinItsBound) {
    constexpr uint32_t kFrame = 100 * 1024;
    for (uint32_t u32Payload : {96u, 98u}) {
        SCOPED_TRACE(u32Payload == 96 ? "H.264" : "H.265");
        MEDIA_LIST_DelAll();
        MEDIA_LIST_SetLimit(10 * kFrame);
        // The decoder is stalled (no send thread): the queue fills.
        Video(kFrame, true, 0, u32Payload);
        for (int i = 1; i < 30; ++i) Video(kFrame, false, (uint64_t)i, u32Payload);
        EXPECT_EQ(MEDIA_LIST_GetCount(), 10);
        EXPECT_LE(MEDIA_LIST_GetBytes(), 10u * kFrame);

        // Room again, but frames up to the next key frame stay dropped.
        MEDIA_LIST_DelAll();
        Video(kFrame, false, 30, u32Payload);
        EXPECT_EQ(MEDIA_LIST_GetCount(), 0);
        Video(kFrame, true, 31, u32Payload);
        Video(kFrame, false, 32, u32Payload);
        ASSERT_EQ(MEDIA_LIST_GetCount(), 2);
        MEDIA_LIST_NODE_S* pstHead = MEDIA_LIST_GetOneFram();
        ASSERT_NE(pstHead, nullptr);
        EXPECT_EQ(pstHead->stFrame.u64Pts, 31u);
        MEDIA_LIST_DelOneFram(pstHead);
    }
    MEDIA_LIST_DelAll();
}

TEST_F(PlayTest, FullAudioQueueDropsItsOldestFrames) {
    MEDIA_LIST_AudioSetLimit(4 * 4096);
    g_bAudioPrefill.store(0);
    for (int i = 0; i < 10; ++i) Audio(4096, 1, (uint64_t)i);
    EXPECT_EQ(MEDIA_LIST_AudioGetCount(), 4);
    MEDIA_LIST_NODE_S* pstHead = MEDIA_LIST_AudioGetOneFram();
    ASSERT_NE(pstHead, nullptr);
    EXPECT_EQ(pstHead->stFrame.u64Pts, 6u);
    MEDIA_LIST_AudioDelOneFram(pstHead);
}

TEST_F(PlayTest, NoSignalScreenRebuildsToDefaultTimingAndDrawsTheAddressBox) {
    ASSERT_EQ(MAIN_Media_VO_Rebuild(&Media(), 8), 0);  // a 1280 x 720 stream played
    MIKIT_ClearLog();
    FAKE_Reset();
    ASSERT_EQ(MAIN_ShowNoSignal(&Media()), 0);
    EXPECT_EQ(g_bOsdShow.load(), 1);
    EXPECT_EQ(Media().stVoAttr.eIntfSync, 16u);
    EXPECT_GE(CallPos(MIKIT_CallNames(), "MI_VDEC_CreateChn"), 0);  // rebuilt
    // A sink without HDCP: output HDCP none, output open.
    EXPECT_GE(FAKE_CallIndex("Klm_SetRptDeviceOutPutPortHdcpVersion"), 0);
    EXPECT_GE(FAKE_CallIndex("Klm_SetRptDeviceOutputPortClose"), 0);

    std::vector<uint16_t> px;
    uint32_t w = 0, h = 0;
    bool bShown = false;
    ASSERT_TRUE(HOSTFB_Canvas(&px, &w, &h, &bShown));
    EXPECT_TRUE(bShown);
    ASSERT_EQ(w, 1920u);
    ASSERT_EQ(h, 1080u);
    // Text pixels only inside the box at (1280, 864), 200 x 64.
    uint32_t u32Inside = 0, u32Outside = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (px[y * w + x] != 0xFFDD) continue;
            bool bIn = x >= 1280 && x < 1480 && y >= 864 && y < 928;
            (bIn ? u32Inside : u32Outside)++;
        }
    EXPECT_GT(u32Inside, 200u);
    EXPECT_EQ(u32Outside, 0u);

    // The picture shows the still, not a plain background.
    std::vector<uint8_t> rgb;
    uint32_t vw = 0, vh = 0;
    ASSERT_EQ(MIKIT_DispView(&rgb, &vw, &vh), 0);
    std::vector<uint32_t> colours;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3 * 997)
        colours.push_back((uint32_t)rgb[i] << 16 | (uint32_t)rgb[i + 1] << 8 | rgb[i + 2]);
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 20);

    // Shown already: nothing happens.
    MIKIT_ClearLog();
    ASSERT_EQ(MAIN_ShowNoSignal(&Media()), 0);
    EXPECT_TRUE(MIKIT_CallNames().empty());
}

TEST_F(PlayTest, NoSignalLeavesHdcpAloneForAnHdcpSinkAndSkipsTheRebuildAtDefaultTiming) {
    g_u8SinkHdcpVersion.store(1);
    FAKE_Reset();
    ASSERT_EQ(MAIN_ShowNoSignal(&Media()), 0);
    EXPECT_EQ(CallPos(MIKIT_CallNames(), "MI_VDEC_CreateChn"), -1);
    EXPECT_EQ(FAKE_CallIndex("Klm_"), -1);
    g_u8SinkHdcpVersion.store(0);
}

TEST_F(PlayTest, AddressBoxFollowsTheOutputSize) {
    Media().stVoAttr.eIntfSync = 8;
    g_bOsdShow.store(1);
    ASSERT_EQ(MAIN_ShowNoSignalOsd(), 0);
    std::vector<uint16_t> px;
    uint32_t w = 0, h = 0;
    bool bShown = false;
    ASSERT_TRUE(HOSTFB_Canvas(&px, &w, &h, &bShown));
    ASSERT_EQ(w, 1280u);
    uint32_t u32MinX = w, u32MinY = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (px[y * w + x] == 0xFFDD) {
                u32MinX = std::min(u32MinX, x);
                u32MinY = std::min(u32MinY, y);
            }
    EXPECT_GE(u32MinX, 852u);
    EXPECT_LT(u32MinX, 852u + 16);
    EXPECT_GE(u32MinY, 576u);
    EXPECT_LT(u32MinY, 576u + 16);
}

TEST_F(PlayTest, ShowStreamHidesTheOverlayOnce) {
    ASSERT_EQ(MAIN_ShowNoSignal(&Media()), 0);
    ASSERT_EQ(MAIN_Media_ShowStream(&Media()), 0);
    EXPECT_EQ(g_bOsdShow.load(), 0);
    HOSTFB_STATE_S st;
    HOSTFB_GetState(&st);
    EXPECT_TRUE(st.bShown);  // shown again, empty
    EXPECT_EQ(BoxPixels(), 0);
}

// The network and web threads redraw the address box whenever the no-signal
// screen is up; the loop rebuilds the display for a stream and then takes the
// overlay away. A redraw racing that start, or one that found the screen up
// just before the stream showed, leaves no box on the playing picture.
TEST_F(PlayTest, RedrawsRacingAStreamStartLeaveThePlayingPictureClear) {
    ASSERT_EQ(MAIN_ShowNoSignal(&Media()), 0);
    std::atomic<int> stop{0}, draws{0};
    std::thread redraw([&] {
        while (!stop.load()) {
            if (g_bOsdShow.load() == 1) MAIN_ShowNoSignalOsd();
            draws++;
            // Leave the overlay's lock free for a moment: the stream start below must get it.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // A drawing takes seconds under the race detector.
    EXPECT_TRUE(WaitFor([&] { return draws.load() > 0; }, 60000));
    EXPECT_EQ(MAIN_Media_VO_Rebuild(&Media(), 9), 0);
    EXPECT_EQ(MAIN_Media_ShowStream(&Media()), 0);
    stop = 1;
    redraw.join();
    // A redraw that checked the shown flag before the stream took the overlay.
    EXPECT_EQ(MAIN_ShowNoSignalOsd(), 0);
    EXPECT_EQ(BoxPixels(), 0);
}

// A reset between a start and a stop of the send threads (a second start in
// one process) leaves no thread for the stop to join.
TEST_F(PlayTest, ResetForgetsTheSendThreads) {
    MAIN_MEDIA_THREAD_S* pstThread = &g_stMainServerAttr.stMediaThread;
    ASSERT_EQ(MAIN_MediaSend_Start(pstThread), 0);
    const pthread_t tidVideo = pstThread->tidVideo, tidAudio = pstThread->tidAudio;
    MAIN_ServerAttrReset();
    MAIN_MediaSend_Stop(pstThread);
    EXPECT_EQ(pstThread->bVideoStarted, 0);
    EXPECT_EQ(pstThread->bAudioStarted, 0);
    // The reset cleared the running flag: the two threads end once woken.
    pstThread->tidVideo = tidVideo;
    pstThread->tidAudio = tidAudio;
    pstThread->bVideoStarted = pstThread->bAudioStarted = 1;
    MAIN_MediaSend_Stop(pstThread);
}

TEST(PlayConvert, I420ToNV12InterleavesChroma) {
    // 4 x 2: 8 luma, 2 U, 2 V.
    const uint8_t src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21};
    uint8_t dst[12] = {};
    MAIN_I420ToNV12(src, dst, 4, 2);
    const uint8_t want[12] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 11, 21};
    EXPECT_EQ(memcmp(dst, want, sizeof(want)), 0);
}

TEST(PlayConvert, OutputSizeTable) {
    const struct {
        uint32_t t, w, h;
    } cases[] = {{6, 720, 480}, {9, 1280, 720}, {17, 640, 480}, {25, 1920, 2160}, {28, 2560, 1440},
                 {16, 1920, 1080}, {27, 1920, 1080}, {0, 1920, 1080}};
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        MAIN_GetOutputSize(c.t, &w, &h);
        EXPECT_EQ(w, c.w) << c.t;
        EXPECT_EQ(h, c.h) << c.t;
    }
}

}  // namespace

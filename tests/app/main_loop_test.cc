// Receiver loop scenarios against the stand-ins: the road to PLAY, the
// failure paths, timing indexes, the HDCP rules against the exact repeater
// call log, hot-plug in each state, stream loss during the rebuild and
// states outside the machine.
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/call_log.h"
#include "app/main_server.h"
#include "hdmi/fake/rpt_fake.h"
#include "media/fake/media_fake.h"
#include "net/fake/net_fake.h"
#include "rtspclient/fake/rtspclient_fake.h"
#include "tests/app/main_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class MainLoopTest : public MainFixture {
protected:
    void SetUp() override {
        MainFixture::SetUp();
        PrepareLoop();
    }
    int32_t State() { return g_stMainServerAttr.enState.load(); }
};

TEST_F(MainLoopTest, RoadFromIdleToPlay) {
    DEVSEARCH_RESPONSE_S r = Reply(1, 9, 0, "10.0.0.5", "main");
    FAKE_DevsearchSetDefaultReply(&r);

    EXPECT_EQ(Pass(), MAIN_STATE_DISCOVER);
    EXPECT_EQ(Pass(), MAIN_STATE_GETATTR);
    EXPECT_EQ(g_stMainServerAttr.bDiscoverValid.load(), 1);
    g_stMainServerAttr.stMediaAttr.bRunning.store(1);
    EXPECT_EQ(Pass(), MAIN_STATE_CONNECT);
    // No frame is queued from here until the rebuild for the stream's timing.
    EXPECT_EQ(g_stMainServerAttr.stMediaAttr.bRunning.load(), 0);
    EXPECT_EQ(g_stMainServerAttr.stStreamAttr.enIntfSync, 9u);
    EXPECT_EQ(g_stMainServerAttr.stStreamAttr.s32Online, 1);
    EXPECT_EQ(Pass(), MAIN_STATE_PLAY);
    EXPECT_EQ(Pass(), MAIN_STATE_PLAY);

    EXPECT_STREQ(g_stMainServerAttr.stNetServerAttr.stRtspclientAttr.azUrl, "rtsp://10.0.0.5:554/live/main");
    EXPECT_EQ(g_stMainServerAttr.stNetServerAttr.stRtspclientAttr.bRunning, 1);
    Lines want = {"devsearch_client_discover(2000)", "RTSPCLIENT_LiveStreamStart(rtsp://10.0.0.5:554/live/main,3,1500)",
                  "Klm_SetRptDeviceOutputPortClose(4,0)", "MAIN_Media_VO_Rebuild(9)", "MAIN_Media_ShowStream()",
                  "sleep(100)"};
    Lines got;
    for (const std::string& s : FAKE_CallLog())
        if (s.rfind("WdtKeepAlive", 0) != 0) got.push_back(s);
    EXPECT_EQ(got, want);
    EXPECT_EQ(FAKE_CallCount("WdtKeepAlive("), 5);
    EXPECT_NE(LogText().find("URL:[rtsp://10.0.0.5:554/live/main]"), std::string::npos);
    EXPECT_NE(LogText().find("=======HDCP Open"), std::string::npos);
    for (const char* pszMove : {"enState 1 -> 2 (IDLE -> DISCOVER)\n", "enState 2 -> 3 (DISCOVER -> GETATTR)\n",
                                "enState 3 -> 4 (GETATTR -> CONNECT)\n", "enState 4 -> 5 (CONNECT -> PLAY)\n"})
        EXPECT_NE(LogText().find(pszMove), std::string::npos) << pszMove << LogText();
}

// Paths that do not reach PLAY: where the loop ends up, what it waited and
// what it must not have touched.
TEST_F(MainLoopTest, PathsThatDoNotReachPlay) {
    struct Case {
        const char* name;
        int bNetReady;
        int bReply;
        int32_t s32Enable;
        int bStartFails;
        int passes;
        int32_t s32State;
        std::vector<uint32_t> sleeps;
        int32_t bDiscoverValid;
        const char* absent;  // a call that must not have been made
    };
    const Case cases[] = {
        {"network not ready", 0, 1, 1, 0, 3, MAIN_STATE_IDLE, {10, 10, 10}, 0, "devsearch_client_discover("},
        {"discovery fails", 1, 0, 1, 0, 3, MAIN_STATE_DISCOVER, {1000, 1000}, 0, "RTSPCLIENT_LiveStreamStart("},
        {"source offline", 1, 1, 0, 0, 3, MAIN_STATE_DISCOVER, {1000}, 1, "RTSPCLIENT_LiveStreamStart("},
        {"stream start fails", 1, 1, 1, 1, 4, MAIN_STATE_DISCOVER, {2000}, 0, "MAIN_Media_VO_Rebuild("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareLoop();
        FAKE_NetReset();
        g_bNetReady.store(c.bNetReady);
        DEVSEARCH_RESPONSE_S r = Reply(c.s32Enable, 16, 0);
        if (c.bReply) FAKE_DevsearchSetDefaultReply(&r);
        if (c.bStartFails) FAKE_SetResult("RTSPCLIENT_LiveStreamStart", -1);
        for (int i = 0; i < c.passes; ++i) Pass();
        EXPECT_EQ(State(), c.s32State);
        EXPECT_EQ(m_sleeps, c.sleeps);
        EXPECT_EQ(g_stMainServerAttr.bDiscoverValid.load(), c.bDiscoverValid);
        EXPECT_EQ(FAKE_CallIndex(c.absent), -1);
        // None of these paths touches the repeater's output.
        EXPECT_TRUE(FAKE_CallLog("Klm_").empty());
    }
}

// The reply went invalid (stream loss, transport change) before its
// attributes were read: back to IDLE at once, nothing started or touched.
TEST_F(MainLoopTest, AttributesWithoutAValidReplyGoBackToIdle) {
    g_stMainServerAttr.stDevsearchResponse = Reply(1, 16, 1);
    g_stMainServerAttr.bDiscoverValid.store(0);
    g_stMainServerAttr.enState.store(MAIN_STATE_GETATTR);
    EXPECT_EQ(Pass(), MAIN_STATE_IDLE);
    EXPECT_TRUE(m_sleeps.empty());
    EXPECT_EQ(g_stMainServerAttr.stStreamAttr.u32HdcpMode, 0u);
    EXPECT_TRUE(FAKE_CallLog("Klm_").empty());
}

TEST_F(MainLoopTest, TimingIndexesOutsideTheKeptSetBecome16) {
    const struct {
        uint32_t in;
        uint32_t out;
    } cases[] = {{13, 16}, {14, 16}, {17, 16}, {18, 16}, {25, 16}, {27, 16}, {28, 16}, {0, 16}, {5, 16},
                 {33, 16}, {65535, 16}, {6, 6}, {12, 12}, {15, 15}, {19, 19}, {24, 24}, {26, 26}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        PrepareLoop();
        FAKE_NetReset();
        DEVSEARCH_RESPONSE_S r = Reply(1, c.in, 0);
        FAKE_DevsearchSetDefaultReply(&r);
        for (int i = 0; i < 4; ++i) Pass();
        EXPECT_EQ(State(), MAIN_STATE_PLAY);
        EXPECT_GE(FAKE_CallIndex(("MAIN_Media_VO_Rebuild(" + std::to_string(c.out) + ")").c_str()), 0);
    }
}

// The source's HDCP mode changes 0 -> 1 -> 1 -> 2 -> 0 between streams; the
// sink reports its HDCP version through the repeater callback during the
// first discovery. Each cycle runs IDLE .. PLAY and ends with a stream loss.
TEST_F(MainLoopTest, HdcpRulesAgainstTheRepeaterCallLog) {
    const char* V0 = "Klm_SetRptDeviceOutPutPortHdcpVersion(4,0)";
    const char* V3 = "Klm_SetRptDeviceOutPutPortHdcpVersion(4,3)";
    const char* V5 = "Klm_SetRptDeviceOutPutPortHdcpVersion(4,5)";
    const char* E0 = "Klm_SetRptDeviceForceVideoHdcpEncrypt(0,0)";
    const char* E1 = "Klm_SetRptDeviceForceVideoHdcpEncrypt(0,1)";
    const char* E2 = "Klm_SetRptDeviceForceVideoHdcpEncrypt(0,2)";
    const char* OPEN = "Klm_SetRptDeviceOutputPortClose(4,0)";
    const char* CLOSE = "Klm_SetRptDeviceOutputPortClose(4,1)";
    const uint32_t modes[] = {0, 1, 1, 2, 0};
    const struct {
        uint8_t u8Sink;
        std::vector<Lines> perCycle;
    } sinks[] = {
        {0,
         {{V0, OPEN},
          {E1, V3, CLOSE},
          {V0, OPEN, V3, CLOSE},
          {V0, OPEN, V3, E2, V5, V3, CLOSE},
          {V0, OPEN, V5, V3, E0, V0}}},
        {1, {{OPEN}, {E1, V3}, {}, {E2, V5, V3}, {E0, V0}}},
    };
    for (const auto& sink : sinks) {
        SCOPED_TRACE("sink HDCP " + std::to_string(sink.u8Sink));
        PrepareLoop();
        FAKE_NetReset();
        bool bRaised = false;
        std::function<void(const std::string&)> onCall = [&](const std::string& name) {
            if (name == "devsearch_client_discover" && !bRaised) {
                bRaised = true;
                ASSERT_EQ(State(), MAIN_STATE_DISCOVER);
                FAKE_RptRaiseOutputHdcpVersion(4, sink.u8Sink);
            }
        };
        FAKE_SetCallHook(
            [](const std::string& name, const std::string&, void* p) {
                (*static_cast<std::function<void(const std::string&)>*>(p))(name);
            },
            &onCall);
        for (size_t k = 0; k < 5; ++k) {
            SCOPED_TRACE("cycle " + std::to_string(k) + " mode " + std::to_string(modes[k]));
            DEVSEARCH_RESPONSE_S r = Reply(1, 16, modes[k]);
            FAKE_DevsearchPushReply(0, &r);
            size_t from = FAKE_CallLog().size();
            for (int i = 0; i < 4; ++i) Pass();
            ASSERT_EQ(State(), MAIN_STATE_PLAY);
            EXPECT_EQ(CallsSince(from, "Klm_"), sink.perCycle[k]);
            EXPECT_EQ(g_u8LastSrcHdcpMode.load(), modes[k]);
            FAKE_RtspRaiseState(2);
            ASSERT_EQ(State(), MAIN_STATE_IDLE);
        }
        FAKE_SetCallHook(nullptr, nullptr);
        // A protected source on a sink without HDCP: the stream plays with the output closed.
        EXPECT_EQ(LogText().find("=======HDCP Close\n") != std::string::npos, sink.u8Sink == 0);
        // The rpt2k1 refuses HDCP 2.2: each refusal asks for 1.4 and says so.
        const std::string log = LogText();
        size_t u32Refused = 0;
        for (size_t at = log.find("hdcp 2.2 refused"); at != std::string::npos; at = log.find("hdcp 2.2 refused", at + 1))
            ++u32Refused;
        EXPECT_EQ(u32Refused, sink.u8Sink == 0 ? 2u : 1u);
        // An open or close request is never sent twice in a row.
        Lines oc = FAKE_CallLog("Klm_SetRptDeviceOutputPortClose(");
        for (size_t i = 1; i < oc.size(); ++i) EXPECT_NE(oc[i], oc[i - 1]) << "request " << i;
    }
}

// The version callback while playing only records the sink's capability.
TEST_F(MainLoopTest, SinkWithoutHdcpWhilePlayingOnlyRecordsIt) {
    g_stMainServerAttr.enState.store(MAIN_STATE_PLAY);
    g_u8SinkHdcpVersion.store(1);
    FAKE_RptRaiseOutputHdcpVersion(4, 0);
    EXPECT_EQ(g_u8SinkHdcpVersion.load(), 0);
    EXPECT_TRUE(FAKE_CallLog("Klm_").empty());
    FAKE_RptRaiseOutputHdcpVersion(5, 2);  // not the HDMI output
    EXPECT_EQ(g_u8SinkHdcpVersion.load(), 0);
}

TEST_F(MainLoopTest, HotplugInEachState) {
    struct Case {
        const char* name;
        int32_t s32From;
        int bReply;
        uint32_t u32Mode;  // source HDCP mode of the reply (the stored one is 0)
        int32_t s32To;
        int32_t bFlagAfter;
        Lines klm;
        uint8_t u8Sink = 0;  // the sink's HDCP version
    };
    const Case cases[] = {
        {"idle leaves it to discovery", MAIN_STATE_IDLE, 1, 0, MAIN_STATE_DISCOVER, 1, {}},
        {"discover, no reply", MAIN_STATE_DISCOVER, 0, 0, MAIN_STATE_IDLE, 0,
         {"Klm_SetRptDeviceOutPutPortHdcpVersion(4,0)", "Klm_SetRptDeviceOutputPortClose(4,0)"}},
        {"discover, reply", MAIN_STATE_DISCOVER, 1, 0, MAIN_STATE_GETATTR, 0,
         {"Klm_SetRptDeviceOutPutPortHdcpVersion(4,0)", "Klm_SetRptDeviceOutputPortClose(4,0)"}},
        {"discover, sink with HDCP", MAIN_STATE_DISCOVER, 0, 0, MAIN_STATE_IDLE, 0, {}, 1},
        {"getattr, mode unchanged", MAIN_STATE_GETATTR, 1, 0, MAIN_STATE_CONNECT, 1, {}},
        {"getattr, mode changed", MAIN_STATE_GETATTR, 1, 1, MAIN_STATE_CONNECT, 0,
         {"Klm_SetRptDeviceForceVideoHdcpEncrypt(0,1)", "Klm_SetRptDeviceOutPutPortHdcpVersion(4,3)"}},
        {"connect ignores it", MAIN_STATE_CONNECT, 1, 0, MAIN_STATE_PLAY, 1, {"Klm_SetRptDeviceOutputPortClose(4,0)"}},
        {"play goes idle", MAIN_STATE_PLAY, 1, 0, MAIN_STATE_IDLE, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareLoop();
        FAKE_NetReset();
        DEVSEARCH_RESPONSE_S r = Reply(1, 16, c.u32Mode);
        if (c.bReply) FAKE_DevsearchSetDefaultReply(&r);
        g_stMainServerAttr.stDevsearchResponse = r;
        g_stMainServerAttr.bDiscoverValid.store(1);
        g_stMainServerAttr.enState.store(c.s32From);
        g_u8SinkHdcpVersion.store(c.u8Sink);
        FAKE_MediaSetHotplug(1);
        EXPECT_EQ(Pass(), c.s32To);
        EXPECT_EQ(Media_Hdmi_GetHotplug(), c.bFlagAfter);
        EXPECT_EQ(FAKE_CallLog("Klm_"), c.klm);
    }
}

TEST_F(MainLoopTest, HotplugWhilePlayingStopsTheStreamAndShowsNoSignal) {
    DEVSEARCH_RESPONSE_S r = Reply(1, 9, 0);
    FAKE_DevsearchPushReply(0, &r);
    for (int i = 0; i < 5; ++i) Pass();
    ASSERT_EQ(State(), MAIN_STATE_PLAY);
    ASSERT_EQ(g_bOsdShow.load(), 0);
    FAKE_MediaSetHotplug(1);
    EXPECT_EQ(Pass(), MAIN_STATE_IDLE);
    size_t from = FAKE_CallLog().size();
    EXPECT_EQ(Pass(), MAIN_STATE_DISCOVER);
    EXPECT_EQ(CallsSince(from, "RTSPCLIENT_"), Lines{"RTSPCLIENT_LiveStreamStop()"});
    // The no-signal screen comes back at the default timing.
    EXPECT_EQ(CallsSince(from, "MAIN_"), (Lines{"MAIN_ShowNoSignal()", "MAIN_Media_VO_Rebuild(16)"}));
    EXPECT_EQ(g_bOsdShow.load(), 1);
    EXPECT_EQ(g_stMainServerAttr.stNetServerAttr.stRtspclientAttr.bRunning, 0);
}

TEST_F(MainLoopTest, FailedStreamStopIsOnlyReported) {
    DEVSEARCH_RESPONSE_S r = Reply(1, 16, 0);
    FAKE_DevsearchPushReply(0, &r);
    for (int i = 0; i < 4; ++i) Pass();
    ASSERT_EQ(State(), MAIN_STATE_PLAY);
    FAKE_SetResult("RTSPCLIENT_LiveStreamStop", -1);
    g_stMainServerAttr.enState.store(MAIN_STATE_IDLE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Pass(), MAIN_STATE_DISCOVER);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MAIN_Rtspclient_Stop err!\n"), std::string::npos);
    EXPECT_NE(out.find("RTSPCLIENT_LiveStreamStop err!\n"), std::string::npos);
}

// A stream whose stop fails is never followed by a second stream over it:
// the next start waits until the stop has gone through.
TEST_F(MainLoopTest, NoStartOverAStreamThatWouldNotStop) {
    const struct {
        const char* name;
        int failedStops;  // -1: every stop fails
        int passes;
        int starts;       // starts after the first
    } cases[] = {{"two stops fail", 2, 12, 1}, {"every stop fails", -1, 30, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareLoop();
        FAKE_NetReset();
        FAKE_RtspReset();
        DEVSEARCH_RESPONSE_S r = Reply(1, 16, 0);
        FAKE_DevsearchSetDefaultReply(&r);
        for (int i = 0; i < 4; ++i) Pass();
        ASSERT_EQ(State(), MAIN_STATE_PLAY);
        ASSERT_EQ(FAKE_RtspLive(), 1);
        if (c.failedStops < 0) FAKE_SetResult("RTSPCLIENT_LiveStreamStop", -1);
        for (int i = 0; i < c.failedStops; ++i) FAKE_PushResult("RTSPCLIENT_LiveStreamStop", -1);
        size_t from = FAKE_CallLog().size();
        g_stMainServerAttr.enState.store(MAIN_STATE_IDLE);  // the stream is lost
        int mostLive = 0;
        testing::internal::CaptureStdout();
        for (int i = 0; i < c.passes; ++i) {
            Pass();
            mostLive = std::max(mostLive, FAKE_RtspLive());
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(mostLive, 1);
        Lines calls = CallsSince(from, "RTSPCLIENT_LiveStreamStart");
        EXPECT_EQ((int)calls.size(), c.starts);
        EXPECT_EQ(FAKE_RtspLive(), 1);
        EXPECT_EQ(g_stMainServerAttr.stNetServerAttr.stRtspclientAttr.bRunning, 1);
        if (c.starts > 0) {
            EXPECT_EQ(State(), MAIN_STATE_PLAY);
            // The stop that went through came right before the start.
            Lines rtsp = CallsSince(from, "RTSPCLIENT_");
            ASSERT_GE(rtsp.size(), 2u);
            EXPECT_EQ(rtsp[rtsp.size() - 2], "RTSPCLIENT_LiveStreamStop()");
            EXPECT_EQ((int)rtsp.size(), c.failedStops + 2);
        }
        FAKE_SetResult("RTSPCLIENT_LiveStreamStop", 0);
    }
}

// A stream state raised while the display is rebuilt: loss states win over
// the loop's own move to PLAY; an RTSP error state changes nothing.
TEST_F(MainLoopTest, StreamStateDuringRebuild) {
    const struct {
        int32_t s32StreamState;
        int32_t s32After;
        int32_t bDiscoverValid;
    } cases[] = {{1, MAIN_STATE_PLAY, 1}, {2, MAIN_STATE_IDLE, 0}, {3, MAIN_STATE_IDLE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s32StreamState);
        PrepareLoop();
        FAKE_NetReset();
        DEVSEARCH_RESPONSE_S r = Reply(1, 16, 0);
        FAKE_DevsearchPushReply(0, &r);
        int32_t s32Raise = c.s32StreamState;
        FAKE_SetCallHook(
            [](const std::string& name, const std::string&, void* p) {
                if (name == "MAIN_Media_VO_Rebuild") FAKE_RtspRaiseState(*static_cast<int32_t*>(p));
            },
            &s32Raise);
        for (int i = 0; i < 4; ++i) Pass();
        FAKE_SetCallHook(nullptr, nullptr);
        EXPECT_EQ(State(), c.s32After);
        EXPECT_EQ(g_stMainServerAttr.bDiscoverValid.load(), c.bDiscoverValid);
        if (c.s32After == MAIN_STATE_IDLE) {
            // The next pass stops the dead stream.
            Pass();
            EXPECT_EQ(FAKE_CallCount("RTSPCLIENT_LiveStreamStop("), 1);
            EXPECT_EQ(State(), MAIN_STATE_DISCOVER);
        }
    }
}

// A new DHCP address while the query runs sends the loop to IDLE; the reply
// found meanwhile must not move it on.
TEST_F(MainLoopTest, IdleWrittenDuringDiscoveryWins) {
    DEVSEARCH_RESPONSE_S r = Reply(1, 16, 0);
    FAKE_DevsearchPushReply(0, &r);
    EXPECT_EQ(Pass(), MAIN_STATE_DISCOVER);
    FAKE_SetCallHook(
        [](const std::string& name, const std::string&, void*) {
            if (name == "devsearch_client_discover") {
                g_stMainServerAttr.enState.store(MAIN_STATE_IDLE);
                g_bNetReady.store(0);
            }
        },
        nullptr);
    EXPECT_EQ(Pass(), MAIN_STATE_IDLE);
    FAKE_SetCallHook(nullptr, nullptr);
    EXPECT_NE(LogText().find("(DISCOVER -> GETATTR) skipped, now 1 (IDLE)\n"), std::string::npos) << LogText();
    EXPECT_EQ(Pass(), MAIN_STATE_IDLE);
    EXPECT_EQ(m_sleeps, std::vector<uint32_t>{10});
}

// The DHCP client's peer check and the IR forwarding read the transmitter's
// address on their own threads while the loop rediscovers and rewrites the
// reply. Each reader gets one of the addresses whole; under ThreadSanitizer
// a read of the record while the loop rewrites it fails the test.
TEST_F(MainLoopTest, TransmitterAddressIsReadWholeWhileTheLoopRediscovers) {
    ASSERT_EQ(MAIN_Dhcpclient_Start(&g_stMainServerAttr.stNetServerAttr.stDhcpclientAttr), 0);
    const std::set<std::string> known = {"10.0.0.5", "192.168.100.200"};
    constexpr int kReplies = 400;
    for (int i = 0; i < kReplies; ++i) {
        // Offline replies: the loop goes back to discovery after each one.
        DEVSEARCH_RESPONSE_S r = Reply(0, 16, 0, i % 2 ? "10.0.0.5" : "192.168.100.200");
        FAKE_DevsearchPushReply(0, &r);
    }
    std::atomic<int> stop{0}, asked{0};
    std::set<std::string> seen;
    std::thread peer([&] {
        char azIp[32];
        while (!stop.load()) {
            if (FAKE_DhcpAskPeer(azIp) == 1) seen.insert(azIp);
            asked++;
        }
    });
    std::thread ir([&] {
        static const uint8_t kFrame[12] = {0x00, 0x00, 0xFF, 0xFF, 0x0C, 0x00, 1, 2, 3, 4, 5, 6};
        while (!stop.load()) MAIN_HttpClinet_IrData(kFrame, sizeof(kFrame));
    });
    while (asked.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 2 * kReplies; ++i) Pass();
    stop = 1;
    peer.join();
    ir.join();
    EXPECT_FALSE(seen.empty());
    for (const std::string& s : seen) EXPECT_EQ(known.count(s), 1u) << s;
    for (const std::string& c : FAKE_CallLog("devsearch_client_senddata("))
        EXPECT_TRUE(c.find("(10.0.0.5,") != std::string::npos || c.find("(192.168.100.200,") != std::string::npos) << c;
}

TEST_F(MainLoopTest, StatesOutsideTheMachineReturnToIdle) {
    for (int32_t s32State : {0, 7, -1, 6, 1000}) {
        SCOPED_TRACE(s32State);
        PrepareLoop();
        g_stMainServerAttr.enState.store(s32State);
        EXPECT_EQ(Pass(), MAIN_STATE_IDLE);
        EXPECT_TRUE(m_sleeps.empty());
        EXPECT_EQ(Pass(), MAIN_STATE_DISCOVER);
        const std::string strMove = "enState " + std::to_string(s32State) + " -> 1 (? -> IDLE)\n";
        EXPECT_NE(LogText().find(strMove), std::string::npos) << LogText();
    }
}

TEST_F(MainLoopTest, StreamAttributesFromTheReply) {
    MAIN_STREAM_ATTR_S* pstStream = &g_stMainServerAttr.stStreamAttr;
    EXPECT_EQ(MAIN_Devsearchserver_GetStreamAttr(pstStream), -1);  // no valid reply

    g_stMainServerAttr.bDiscoverValid.store(1);
    g_stMainServerAttr.stDevsearchResponse = Reply(1, 16, 2);
    g_stMainServerAttr.stDevsearchResponse.ASyn = 7;
    ASSERT_EQ(MAIN_Devsearchserver_GetStreamAttr(pstStream), 0);
    EXPECT_EQ(pstStream->enIntfSync, 16u);
    EXPECT_EQ(pstStream->u32HdcpMode, 2u);
    EXPECT_EQ(pstStream->bChanged, 1);
    EXPECT_EQ(pstStream->s32ASyn, 7);

    // Offline: the mode stays, nothing counts as changed.
    g_stMainServerAttr.stDevsearchResponse = Reply(0, 9, 1);
    ASSERT_EQ(MAIN_Devsearchserver_GetStreamAttr(pstStream), 0);
    EXPECT_EQ(pstStream->s32Online, 0);
    EXPECT_EQ(pstStream->u32HdcpMode, 2u);
    EXPECT_EQ(pstStream->bChanged, 0);
    EXPECT_EQ(pstStream->enIntfSync, 9u);

    // Same mode again: no change.
    g_stMainServerAttr.stDevsearchResponse = Reply(1, 16, 2);
    ASSERT_EQ(MAIN_Devsearchserver_GetStreamAttr(pstStream), 0);
    EXPECT_EQ(pstStream->bChanged, 0);
}

// The repeater callbacks that feed the loop and the chip poll thread.
TEST_F(MainLoopTest, RepeaterCallbacksFeedTheLoopAndThePollFlags) {
    MAIN_RPT_ATTR_S* pstRpt = &g_stMainServerAttr.stRptAttr;
    RPT_VIDEO_INFO_S stInfo{};
    stInfo.au8Status[0] = 2;  // the sink's HDCP version byte
    FAKE_RptSetVideoInfo(&stInfo);
    testing::internal::CaptureStdout();
    FAKE_RptRaiseOutputEvent(4, 2);
    EXPECT_EQ(g_u8SinkHdcpVersion.load(), 2);

    pstRpt->bRebuild.store(1);
    FAKE_RptRaiseInputEvent(0, 0);  // connected: prints only
    EXPECT_EQ(pstRpt->bRebuild.load(), 1);
    FAKE_RptRaiseInputEvent(0, 2);  // stable video
    EXPECT_EQ(pstRpt->bRebuild.load(), 0);

    pstRpt->bService.store(1);
    FAKE_RptRaiseOutputWithHdcp(4);
    EXPECT_EQ(pstRpt->bService.load(), 0);
    pstRpt->bService.store(1);
    FAKE_RptRaiseOutputWithOutHdcp(4);
    EXPECT_EQ(pstRpt->bService.load(), 0);

    uint8_t au8Edid[256] = {0};
    FAKE_RptRaiseOutputEdid(0, au8Edid);  // not the HDMI output: nothing
    FAKE_RptRaiseOutputEdid(4, au8Edid);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(FAKE_CallLog("Klm_SetRptDeviceInputPortEdidDataUpdate("),
              Lines{"Klm_SetRptDeviceInputPortEdidDataUpdate(0)"});
    EXPECT_NE(out.find(" hdcp 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" input 0 conn \n"), std::string::npos) << out;
    // The callbacks never touch the output themselves while a sink has HDCP.
    EXPECT_TRUE(FAKE_CallLog("Klm_SetRptDeviceOutput").empty());
}

// The receiver links the stand-ins and runs for days: the chip poll thread
// alone records some sixty calls a second. The recorder keeps the newest
// lines within a bound instead of growing for ever.
TEST(CallRecorder, KeepsTheNewestLinesWithinABound) {
    FAKE_Reset();
    const int kCalls = 600000;
    for (int i = 0; i < kCalls; ++i) FAKE_Call("Klm_DeviceEnableRunning", "%d", i);
    Lines log = FAKE_CallLog();
    EXPECT_LT(log.size(), 300000u);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Klm_DeviceEnableRunning(" + std::to_string(kCalls - 1) + ")");
    // What is kept is the newest run, in order.
    size_t first = (size_t)kCalls - log.size();
    EXPECT_EQ(log.front(), "Klm_DeviceEnableRunning(" + std::to_string(first) + ")");
    FAKE_Reset();
}

}  // namespace

// A stream loss reported late, after the loop has left the stream's states,
// leaves the state the loop is in.
TEST_F(MainLoopTest, LateStreamLossKeepsTheStateTheLoopMovedOnTo) {
    const struct {
        int32_t s32Before;
        int32_t s32After;
    } cases[] = {{MAIN_STATE_PLAY, MAIN_STATE_IDLE},       {MAIN_STATE_CONNECT, MAIN_STATE_IDLE},
                 {MAIN_STATE_DISCOVER, MAIN_STATE_DISCOVER}, {MAIN_STATE_GETATTR, MAIN_STATE_GETATTR},
                 {MAIN_STATE_IDLE, MAIN_STATE_IDLE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s32Before);
        g_stMainServerAttr.enState.store(c.s32Before);
        g_stMainServerAttr.bDiscoverValid.store(1);
        g_stMainServerAttr.stMediaAttr.bRunning.store(1);
        MAIN_Rtspclient_onState(nullptr, RTSPCLIENT_STATE_RECV_TIMEOUT);
        EXPECT_EQ(State(), c.s32After);
        bool bLost = c.s32After != c.s32Before;
        EXPECT_EQ(g_stMainServerAttr.bDiscoverValid.load(), bLost ? 0 : 1);
        EXPECT_EQ(g_stMainServerAttr.stMediaAttr.bRunning.load(), bLost ? 0 : 1);
    }
}

namespace {

// Output hot-plug reads of the chip poll thread, in order: a level, -1 for a
// failed read (which writes 1 into the byte), -2 for a read that succeeds
// without writing the byte. Before read n, aActions[n] runs; after the last
// read the thread is told to stop.
struct HpdScript {
    std::vector<int> vReads;
    std::map<size_t, std::function<void()>> mActions;
    size_t u32Next = 0;
};
HpdScript* g_pstHpdScript = nullptr;

int32_t ScriptedHpd(RPT_DEVICE_NODE_S*, uint16_t u16Port, uint8_t* pu8Hpd) {
    HpdScript& s = *g_pstHpdScript;
    auto it = s.mActions.find(s.u32Next);
    if (it != s.mActions.end()) it->second();
    if (s.u32Next >= s.vReads.size()) {
        g_stMainServerAttr.stRptAttr.bRunning.store(0);
        FAKE_Call("hpd", "%d", -1);
        *pu8Hpd = 1;
        return -1;
    }
    int v = s.vReads[s.u32Next++];
    FAKE_Call("hpd", "%d", v);
    EXPECT_EQ(u16Port, 4);
    EXPECT_EQ(*pu8Hpd, 0) << "the byte starts at 0 for every read";
    if (v == -2) return 0;
    if (v == -1) {
        *pu8Hpd = 1;
        return -1;
    }
    *pu8Hpd = (uint8_t)v;
    return 0;
}

// The poll thread's calls as "R<read> S(leep) P(ass)".
std::string PollTrace(size_t u32From) {
    std::string out;
    Lines log = FAKE_CallLog();
    for (size_t i = u32From; i < log.size(); ++i) {
        const std::string& l = log[i];
        if (l.rfind("hpd(", 0) == 0) out += "R" + l.substr(4, l.size() - 5) + " ";
        else if (l == "sleep(50)") out += "S ";
        else if (l == "Klm_DeviceEnableRunning()") out += "P ";
        else if (l.rfind("Klm_GetRptDevice", 0) == 0) continue;  // a callback's video info read
        else out += "[" + l + "] ";
    }
    return out;
}

}  // namespace

// The chip poll thread over a scripted output hot-plug line: unplugged at
// start, plugged while a rebuild and then the service flag drive passes, a
// failed read, unplugged, plugged again until the output settles.
TEST_F(MainLoopTest, PollThreadPassesFollowTheOutputHotplug) {
    MAIN_RPT_ATTR_S* pstRpt = &g_stMainServerAttr.stRptAttr;
    pstRpt->pstRptHandle = FAKE_RptHandle();
    ASSERT_NE(pstRpt->pstRptHandle, nullptr);
    const std::string Unplugged = "R0 S R0 S R0 S R0 S R0 S R0 S S ";
    HpdScript script;
    script.vReads = {0, 0, 0, 0, 0, 0,  // poll 1
                     0, 0, 0, 0, 0, 0,  // poll 2
                     1, 1, 1, 1, 1,     // polls 3-7
                     -1,                // poll 8: failed read keeps the level
                     -2, 0, -1, 0, 0, 0,  // poll 9: falling edge
                     0, 0, 0, 0, 0, 0,  // poll 10
                     1, 1};             // polls 11-12
    script.mActions[14] = [] { FAKE_RptRaiseInputEvent(0, 2); };  // stable input before poll 5
    script.mActions[16] = [] { FAKE_RptRaiseOutputWithOutHdcp(4); };  // settled before poll 7
    script.mActions[31] = [] { FAKE_RptRaiseOutputWithHdcp(4); };     // settled before poll 12
    g_pstHpdScript = &script;
    MAIN_RptSetHpdReader(ScriptedHpd);
    // As MAIN_RptRun leaves the flags; the body runs on this thread.
    pstRpt->bRunning.store(1);
    pstRpt->bService.store(1);
    pstRpt->bRebuild.store(1);
    size_t from = FAKE_CallLog().size();
    testing::internal::CaptureStdout();
    RptRunThreadBody(pstRpt);
    std::string out = testing::internal::GetCapturedStdout() + LogText();
    MAIN_RptSetHpdReader(nullptr);
    g_pstHpdScript = nullptr;

    std::string want = Unplugged + Unplugged +
                       "R1 P P S " + "R1 P P S " +  // rising edge: rebuild and service, two passes a poll
                       "R1 P S " + "R1 P S " +      // stable input: the service pass only
                       "R1 S " +                    // the output settled: no pass
                       "R-1 S " +                   // failed read: still plugged
                       "R-2 S R0 S R-1 S R0 S R0 S R0 P S S " +  // falling edge: one pass
                       Unplugged +                  // unplugged: no pass
                       "R1 P S " + "R1 S " +        // re-plug: service until settled
                       "R-1 S ";                    // stop
    EXPECT_EQ(PollTrace(from), want);
    size_t u32Detect = 0;
    for (size_t at = out.find("Detect TxA disconnect"); at != std::string::npos;
         at = out.find("Detect TxA disconnect", at + 1))
        ++u32Detect;
    EXPECT_EQ(u32Detect, 1u) << out;
    EXPECT_EQ(pstRpt->bService.load(), 0);
    EXPECT_EQ(pstRpt->bRebuild.load(), 0);
}

// Without a handle the thread only says so, once per poll.
TEST_F(MainLoopTest, PollThreadWithoutHandleRunsNoPass) {
    MAIN_RPT_ATTR_S* pstRpt = &g_stMainServerAttr.stRptAttr;
    pstRpt->pstRptHandle = nullptr;
    pstRpt->bRunning.store(1);
    int polls = 0;
    m_onSleep = [&](uint32_t) {
        if (++polls == 3) pstRpt->bRunning.store(0);
    };
    size_t from = FAKE_CallLog().size();
    RptRunThreadBody(pstRpt);
    m_onSleep = nullptr;
    EXPECT_EQ(PollTrace(from), "S S S ");
    EXPECT_NE(LogText().find("rpt1001 is not init\n"), std::string::npos);
}

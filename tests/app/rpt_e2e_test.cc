// The repeater glue end to end on the host board: the real repeater stack and
// chip drivers over the chip model, the kit's HDMI output on the chip's input
// and the display model on its output. The chip poll thread's body runs on
// the test thread over the stepped clock; the receiver loop's other
// neighbours are the core's stand-ins.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_server.h"
#include "base/log.h"
#include "hdmi/rpt_manager.h"
#include "net/fake/net_fake.h"
#include "platform/host/chip_model.h"
#include "platform/host/hdmi_link.h"
#include "platform/host/mi_kit_sim.h"
#include "platform/platform.h"
#include "rtspclient/fake/rtspclient_fake.h"
#include "tests/support/call_log.h"
#include "tests/support/test_util.h"

// Passes of the repeater layer, counted between the glue and the layer
// (the test links with --wrap for the layer's pass).
std::function<void()> g_fnOnPass;
extern "C" int32_t __real__Z23Klm_DeviceEnableRunningP17RPT_DEVICE_NODE_S(RPT_DEVICE_NODE_S* pstHandle);
extern "C" int32_t __wrap__Z23Klm_DeviceEnableRunningP17RPT_DEVICE_NODE_S(RPT_DEVICE_NODE_S* pstHandle) {
    int32_t s32Ret = __real__Z23Klm_DeviceEnableRunningP17RPT_DEVICE_NODE_S(pstHandle);
    if (g_fnOnPass) g_fnOnPass();
    return s32Ret;
}

namespace {

constexpr uint16_t kInHpaReg = 0x00BB;

class RptEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        FAKE_Reset();
        FAKE_NetReset();
        FAKE_RtspReset();
        char tmpl[] = "/tmp/rptglue_e2e.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        setenv("RX_ROOT", m_root.c_str(), 1);
        PLAT_ReloadRoot();
        ASSERT_EQ(mkdir((m_root + "/sim").c_str(), 0755), 0);
        LOG_SetStreams(stdout, stdout);  // in order with the callbacks' own lines
        PLAT_ClockUseFake(OnSleep, this);
        MIKIT_Reset();
        HLINK_Uninstall();
        HLINK_Install();
        Klm_TestReset();
    }
    void TearDown() override {
        g_fnOnPass = nullptr;
        MAIN_RptSetHpdReader(nullptr);
        MIKIT_Reset();
        HLINK_Uninstall();
        Klm_TestReset();
        PLAT_ClockUseReal();
        LOG_SetStreams(nullptr, nullptr);
        std::string cmd = "rm -rf '" + m_root + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << m_root;
        unsetenv("RX_ROOT");
        PLAT_ReloadRoot();
    }
    static void OnSleep(uint32_t, void* pUser) {
        RptEndToEnd* self = static_cast<RptEndToEnd*>(pUser);
        if (self->m_onSleep) self->m_onSleep();
    }
    void Display(bool bPlugged) {
        FILE* f = fopen((m_root + "/sim/hdmi-sink").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(bPlugged ? "1" : "0", f);
        fclose(f);
    }
    // The kit's HDMI output running 1920x1080 at 60 Hz.
    static void KitOutputRuns() {
        ASSERT_EQ(MI_SYS_Init(), 0);
        MI_HDMI_INIT_PARAM_S stInit{};
        ASSERT_EQ(MI_HDMI_Init(&stInit), 0);
        ASSERT_EQ(MI_HDMI_Open(0), 0);
        MI_HDMI_ATTR_S stAttr{};
        stAttr.stVideoAttr.bEnableVideo = 1;
        stAttr.stVideoAttr.eTimingType = 9;
        ASSERT_EQ(MI_HDMI_SetAttr(0, &stAttr), 0);
        ASSERT_EQ(MI_HDMI_Start(0), 0);
    }
    // The kit's sink hot-plug after its thread's next poll.
    static bool KitSinkConnected() {
        uint32_t u32Kit = MIKIT_HdmiPollPasses();
        PLAT_ClockAdvance(600);
        EXPECT_TRUE(rxtest::WaitFor([&] { return MIKIT_HdmiPollPasses() != u32Kit; }));
        MI_HDMI_SINK_INFO_S stSink{};
        return MI_HDMI_GetSinkInfo(0, &stSink) == 0 && stSink.bConnected != 0;
    }
    // Run the chip poll thread's body until pfnStop says so after a poll.
    // The sleep hook it installs is left in *pfnHook.
    void Poll(std::function<void()>* pfnHook, const std::function<bool()>& fnStop) {
        MAIN_RPT_ATTR_S* pstRpt = &g_stMainServerAttr.stRptAttr;
        *pfnHook = [&] {
            if (fnStop()) pstRpt->bRunning.store(0);
        };
        m_onSleep = *pfnHook;
        pstRpt->bRunning.store(1);
        RptRunThreadBody(pstRpt);
        m_onSleep = nullptr;
    }

    std::string m_root;
    std::function<void()> m_onSleep;
};

// Text positions of the needles in order; "" when one is missing or out of order.
std::string InOrder(const std::string& s, const std::vector<std::string>& vNeedles) {
    size_t at = 0;
    for (const std::string& n : vNeedles) {
        size_t f = s.find(n, at);
        if (f == std::string::npos) return "missing or out of order: \"" + n + "\"";
        at = f + n.size();
    }
    return "";
}

size_t Count(const std::string& s, const std::string& n) {
    size_t c = 0;
    for (size_t at = s.find(n); at != std::string::npos; at = s.find(n, at + 1)) ++c;
    return c;
}

// The display: with HDCP it reports version 2 while the receiver discovers
// and a protected source plays to it; without, the version-0 report opens
// the output without HDCP, and the loop closes it for a protected source.
struct DisplayCase {
    const char* pszName;
    int32_t bHdcp;
    uint8_t u8SinkVersion;
    const char* pszConnect;  // the loop's choice for a protected source
    uint8_t u8ManualOff;     // output 4 closed by the core
};

class RptEndToEndDisplay : public RptEndToEnd, public ::testing::WithParamInterface<DisplayCase> {};

// The receiver loop from discovery to play on a transmitter whose source has
// HDCP 2.2 (the core's stand-ins answer discovery and the stream start).
void LoopToPlayWithProtectedSource() {
    MAIN_SERVER_ATTR_S* pstAttr = &g_stMainServerAttr;
    DEVSEARCH_RESPONSE_S r{};
    snprintf(r.Product, sizeof(r.Product), "KLM-T3900");
    snprintf(r.Type, sizeof(r.Type), "TX");
    snprintf(r.Ip, sizeof(r.Ip), "10.0.0.5");
    snprintf(r.Stream, sizeof(r.Stream), "main");
    r.Enable = 1;
    r.VSyn = (2u << 16) | 16u;
    FAKE_DevsearchPushReply(0, &r);
    for (int i = 0; i < 3 && pstAttr->enState.load() != MAIN_STATE_PLAY; ++i) MAIN_Loop(1);
    EXPECT_EQ(pstAttr->enState.load(), MAIN_STATE_PLAY);
}

TEST_P(RptEndToEndDisplay, PlugToSettledOutputLoopThenUnplug) {
    const DisplayCase& c = GetParam();
    HLINK_SetDisplayHdcp(c.bHdcp);
    MAIN_ServerAttrReset();
    MAIN_SERVER_ATTR_S* pstAttr = &g_stMainServerAttr;
    MAIN_RPT_ATTR_S* pstRpt = &pstAttr->stRptAttr;
    MAIN_Media_DefConfig(&pstAttr->stMediaAttr);
    MAIN_Netserver_DefConifg(&pstAttr->stNetServerAttr);
    ASSERT_EQ(MAIN_Devsearchserver_Start(&pstAttr->stNetServerAttr.stDevsearchAttr), 0);
    g_bNetReady.store(1);
    pstAttr->enState.store(MAIN_STATE_DISCOVER);
    KitOutputRuns();
    testing::internal::CaptureStdout();
    pstRpt->pstRptHandle = MAIN_RptInit(pstRpt);
    ASSERT_NE(pstRpt->pstRptHandle, nullptr);
    RPT_DEVICE_NODE_S* h = pstRpt->pstRptHandle;
    // The input's hot-plug is down until the lock delay passed: so is the kit's sink.
    EXPECT_FALSE(KitSinkConnected());
    // As MAIN_RptRun leaves them.
    pstRpt->bService.store(1);
    pstRpt->bRebuild.store(1);

    // Passes until the output settled; where the input's hot-plug rose.
    int passes = 0, hpaAt = -1;
    g_fnOnPass = [&] {
        ++passes;
        if (hpaAt < 0 && (HCHIP_Peek(0, kInHpaReg) & 1) != 0) hpaAt = passes;
    };
    // Poll until the output settled (three polls without a pass), then
    // unplug the display and poll four more times.
    int polls = 0, quietPolls = 0, lastPasses = 0, unplugAt = -1, afterUnplug = 0;
    bool bKitConnected = false;
    uint8_t u8SinkVersion = 0xFF, u8ManualOffBefore = 0xFF;
    std::function<void()> fnHook;
    Poll(&fnHook, [&] {
        if (++polls > 400) return true;
        if (unplugAt >= 0) return ++afterUnplug >= 4;
        quietPolls = passes == lastPasses && pstRpt->bService.load() == 0 ? quietPolls + 1 : 0;
        lastPasses = passes;
        if (quietPolls < 3) return false;
        bKitConnected = KitSinkConnected();
        u8SinkVersion = g_u8SinkHdcpVersion.load();
        u8ManualOffBefore = Klm_GetDevicePort(pstRpt->pstRptHandle->pstRptDeviceAttr, 4)->content.tx->TmdsManualOff;
        m_onSleep = nullptr;  // the loop's own sleeps
        LoopToPlayWithProtectedSource();
        m_onSleep = fnHook;
        unplugAt = passes;
        printf("--- unplug ---\n");
        fflush(stdout);
        Display(false);
        return false;
    });
    std::string all = testing::internal::GetCapturedStdout();
    ASSERT_LT(polls, 400) << all.substr(all.size() > 4000 ? all.size() - 4000 : 0);
    ASSERT_GE(unplugAt, 0);
    size_t cut = all.find("--- unplug ---");
    std::string out = all.substr(0, cut), after = all.substr(cut);

    // The display's EDID went through the core's callback into EDID RAM 0.
    const uint8_t* ram = HCHIP_EdidRam(0, 0);
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(0, memcmp(ram, HLINK_DisplayEdid(), 8));
    EXPECT_NE(std::string::npos, std::string(reinterpret_cast<const char*>(ram), 128).find("RX DISPLAY"));
    EXPECT_NE(0, memcmp(ram, g_au8RptDefaultInputEdid, 128)) << "still the default input EDID";
    // The input's hot-plug rose only after the lock delay.
    EXPECT_GT(hpaAt, 30);
    // The notifications reached the core's callbacks in order, and the flags
    // they clear stopped the passes.
    EXPECT_EQ("", InOrder(out, {" output 4 conn ", " input 0 conn ", "u8HdcpVersion[", " output 4 connect ", " hdcp ",
                                "hdcp stop\n"}))
        << out;
    EXPECT_NE(std::string::npos, out.find(" input 5v 1\n")) << "the input's stable-video event";
    EXPECT_EQ(pstRpt->bRebuild.load(), 0);
    AvPort* out4 = Klm_GetDevicePort(h->pstRptDeviceAttr, 4);
    ASSERT_NE(out4, nullptr);
    // The kit's sink followed the chip's input: hot-plug and EDID.
    EXPECT_TRUE(bKitConnected);
    MI_HDMI_EDID_S stEdid{};
    ASSERT_EQ(MI_HDMI_ForceGetEdid(0, &stEdid), 0);
    EXPECT_EQ(stEdid.bEdidValid, 1);
    EXPECT_EQ(0, memcmp(stEdid.au8Edid, ram, 256));

    // The sink's HDCP version as reported; the loop's reaction to it. The
    // rpt2k1 refuses HDCP 2.2 for the protected source: the output asks for 1.4.
    EXPECT_EQ(u8SinkVersion, c.u8SinkVersion);
    EXPECT_EQ(u8ManualOffBefore, 0) << "the output is open before any stream";
    EXPECT_NE(std::string::npos, out.find(c.pszConnect)) << out;
    EXPECT_EQ(out4->content.tx->TmdsManualOff, c.u8ManualOff);
    EXPECT_EQ(out4->content.txhdcp->ReqVersion, 3);
    EXPECT_NE(std::string::npos, out.find("hdcp 2.2 refused by the chip, hdcp 1.4 instead")) << out;
    EXPECT_EQ(out.find("g_stMainServerAttr.enState <= MAIN_STATE_DISCOVER \n") != std::string::npos,
              c.u8SinkVersion == 0);

    // Unplugged: exactly one pass and one "Detect TxA disconnect".
    EXPECT_EQ(passes - unplugAt, 1);
    EXPECT_EQ(Count(after, "Detect TxA disconnect"), 1u) << after;
    EXPECT_EQ(HLINK_DisplayPlugged(), 0);
}

INSTANTIATE_TEST_SUITE_P(Displays, RptEndToEndDisplay,
                         ::testing::Values(DisplayCase{"WithHdcp", 1, 2, "=======HDCP Open\n", 0},
                                           DisplayCase{"WithoutHdcp", 0, 0, "=======HDCP Close\n", 1}),
                         [](const ::testing::TestParamInfo<DisplayCase>& i) { return std::string(i.param.pszName); });

}  // namespace

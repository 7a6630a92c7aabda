// The repeater layer on the real drivers against the chip model: the
// application's start-up calls, then device passes until output 4 runs.
#include <cstring>

#include "hdmi/av_machines.h"
#include "hdmi/rpt_manager.h"
#include "platform/platform.h"
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

int32_t NoEvent(RPT_DEVICE_NODE_S*, uint16_t, uint32_t) { return 0; }
int32_t NoPortEvent(RPT_DEVICE_NODE_S*, uint16_t) { return 0; }
void NoSleep(uint32_t, void*) {}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        HCHIP_Reset();
        for (size_t i = 0; i < g_u32RptAckLatchCount; ++i) {
            const RPT_ACK_LATCH_S& l = g_astRptAckLatches[i];
            HCHIP_AddLatch(0, static_cast<uint16_t>(l.u8Page << 8 | l.u8Reg), l.u8StatusMask, l.u8AckMask);
        }
        DrvResetEdidCounters();
        Klm_TestReset();
        AvPrintCapture(true);
        PLAT_ClockUseFake(NoSleep, nullptr);
    }
    void TearDown() override {
        Klm_TestReset();
        AvPrintCapture(false);
        PLAT_ClockUseReal();
    }
    // The chip after its reset: calibration answers, a locked source on
    // input 0 and a display with an EDID on output 4.
    static void ModelChip() {
        HCHIP_Script(0, 0x029C, {0x20}, true);
        HCHIP_Script(0, 0x0291, {140}, true);
        HCHIP_SetSource(0, 0, 0x20, HCHIP_SOURCE_S{true, true, true, 148, 5000, 40, true});
        HCHIP_SINK_S* s = HCHIP_Sink(0, 0);
        std::memcpy(s->au8Edid, g_au8RptDefaultInputEdid, 256);
        s->bHasEdid = true;
        s->au8Hdcp[0x50] = 0x04;
        HCHIP_PlugSink(0, 0, true);
        HCHIP_Poke(0, 0x028C, 0x81);  // Tx clock lock, divisor 1
        HCHIP_Poke(0, 0x029B, 0x08);
        const uint32_t count = 740u << 8 | 0x10;  // 148 MHz
        HCHIP_Poke(0, 0x0290, static_cast<uint8_t>(count >> 16));
        HCHIP_Poke(0, 0x0291 + 0, 0);  // scripted for calibration; the count's middle byte below
        HCHIP_Poke(0, 0x0292, static_cast<uint8_t>(count));
        HCHIP_Poke(0, 0x028E, 0x01);
    }
};

// What the application's callbacks were told about output 4.
struct Told {
    int s32Edids = 0;
    int s32HdcpVersions = 0;
    uint32_t u32HdcpVersion = 0xFF;
    uint8_t au8Edid[256] = {0};
};
Told g_told;

int32_t OnHdcpVersion(RPT_DEVICE_NODE_S*, uint16_t, uint32_t u32Version) {
    ++g_told.s32HdcpVersions;
    g_told.u32HdcpVersion = u32Version;
    return 0;
}
int32_t OnEdid(RPT_DEVICE_NODE_S*, uint16_t, uint8_t* pu8Edid) {
    ++g_told.s32Edids;
    std::memcpy(g_told.au8Edid, pu8Edid, sizeof g_told.au8Edid);
    return 0;
}

// The application's start-up calls over the model chip; the handle.
RPT_DEVICE_NODE_S* StartLikeTheApplication() {
    static RPT_FUN_HANDLER_S table{};
    table.pfnInputPortEvent = NoEvent;
    table.pfnInputPortHdcpEvent = NoEvent;
    table.pfnOutputPortEvent = NoEvent;
    table.pfnOutputPortHdcpVersionEvent = OnHdcpVersion;
    table.pfnOutputPortWithHdcpEvent = NoPortEvent;
    table.pfnOutputPortWithOutHdcpEvent = NoPortEvent;
    table.pfnOutputPortEdidEvent = OnEdid;
    table.pfnOutputPortEdidErrorEvent = NoPortEvent;
    table.pfnOutputPort6GMuteEvent = NoPortEvent;
    table.pfnI2cRead = HCHIP_ReadFn(0);
    table.pfnI2cWrite = HCHIP_WriteFn(0);
    g_told = Told{};
    EXPECT_EQ(0, Klm_InitRptDevice(1));
    RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(0, &table);
    EXPECT_NE(nullptr, h);
    if (h == nullptr) return nullptr;
    EXPECT_EQ(0, Klm_EnableDevicePort(h, DEVICE_PORT_TYPE_HDMI_IN, 0));
    EXPECT_EQ(0, Klm_EnableDevicePort(h, DEVICE_PORT_TYPE_HDMI_OUT, 4));
    EXPECT_EQ(0, Klm_EnableDevice(h));
    // After calibration the count register reads the clock again.
    HCHIP_Script(0, 0x0291, {}, false);
    HCHIP_Poke(0, 0x0291, static_cast<uint8_t>((740u << 8 | 0x10) >> 8));
    EXPECT_EQ(0, Klm_BindDviceSrcPortToDesPort(h, 0, h, 4, 2));
    EXPECT_EQ(0, Klm_SetRptDeviceInputPortEdid(h, 0, g_au8RptDefaultInputEdid));
    EXPECT_EQ(0, Klm_SetRptDeviceForceVideoHdcpEncrypt(h, 0, 0));
    return h;
}

// Device passes until output 4 is stable (at most 200); the passes run.
int RunUntilStable(RPT_DEVICE_NODE_S* h) {
    AvPort* out = Klm_GetDevicePort(h->pstRptDeviceAttr, 4);
    int passes = 0;
    for (; passes < 200 && *out->PlugTxState != AvPlugTxStable; ++passes) EXPECT_EQ(0, Klm_DeviceEnableRunning(h));
    return passes;
}

TEST_F(EndToEnd, InputZeroToOutputFourReachesStableWithTmdsOn) {
    ModelChip();
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication();
    ASSERT_NE(nullptr, h);
    AvPort* out = Klm_GetDevicePort(h->pstRptDeviceAttr, 4);
    AvPort* in = Klm_GetDevicePort(h->pstRptDeviceAttr, 0);
    ASSERT_NE(nullptr, out);
    int passes = RunUntilStable(h);
    std::string log = AvPrintTake();
    ASSERT_EQ(AvPlugTxStable, *out->PlugTxState) << "after " << passes << " passes\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    EXPECT_EQ(1, in->content.rx->VideoStable);
    EXPECT_EQ(1, out->content.tx->TmdsOn);
    EXPECT_EQ(0xFF, HCHIP_Peek(0, 0x60F2));
    EXPECT_EQ(5u, out->content.tx->EdidState);
    // Passes: 31 of lock delay before the input is powered up (limit 30),
    // 8 more to a stable input (clock seen, fast run, evaluation, three
    // settle passes, done, stable), then the input's read-timing, info-update
    // and stable states, and the output's transmit-video and stable states.
    EXPECT_EQ(48, passes);
    EXPECT_NE(std::string::npos, log.find("Port 4: Tx Pixel Frequency = 148"));
    EXPECT_NE(std::string::npos, log.find("Port 4: Tx is HDCP 2.2 Capable"));
}

TEST_F(EndToEnd, OneUnansweredReadCostsOnlyThatRead) {
    ModelChip();
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication();
    ASSERT_NE(nullptr, h);
    AvPort* out = Klm_GetDevicePort(h->pstRptDeviceAttr, 4);
    RunUntilStable(h);
    ASSERT_EQ(AvPlugTxStable, *out->PlugTxState);
    ASSERT_EQ(1, g_told.s32Edids);
    const uint32_t u32Version = g_told.u32HdcpVersion;
    ASSERT_NE(0u, u32Version);
    // The chip misses one read of the hot-plug poll, then answers again.
    HCHIP_FailNext(0, 1);
    uint8_t u8Hpd = 0;
    Klm_GetDeviceOutputPortHpdStatus(h, 4, &u8Hpd);
    // The display is plugged again: its EDID and HDCP version are read anew.
    HCHIP_PlugSink(0, 0, false);
    for (int i = 0; i < 5; ++i) Klm_DeviceEnableRunning(h);
    HCHIP_PlugSink(0, 0, true);
    AvPrintTake();
    RunUntilStable(h);
    std::string log = AvPrintTake();
    ASSERT_EQ(AvPlugTxStable, *out->PlugTxState) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    EXPECT_EQ(std::string::npos, log.find("Read Edid Failure"));
    EXPECT_EQ(5u, out->content.tx->EdidState);
    EXPECT_EQ(0, std::memcmp(g_au8RptDefaultInputEdid, out->content.tx->SinkEdid, 256));
    EXPECT_EQ(u32Version, g_told.u32HdcpVersion);
    EXPECT_EQ(2, g_told.s32HdcpVersions);
}

}  // namespace

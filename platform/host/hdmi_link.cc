// The host's HDMI wiring (see hdmi_link.h): the I2C bus node of the repeater
// chip model, the display model on its output and the kit's source on its
// input.
#include "platform/host/hdmi_link.h"

#include <errno.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/host/chip_model.h"
#include "platform/host/host_dev.h"
#include "platform/host/mi_kit_sim.h"
#include "platform/platform.h"

namespace {

constexpr int kDev = 0;       // the one chip on bus 0
constexpr int kOut = 0;       // output 4 is the chip's first Tx
constexpr int kIn = 0;        // input 0
constexpr uint8_t kRxCorePage = 0x20;
constexpr uint64_t kRefreshMs = 50;
constexpr uint16_t kHpaReg = 0x00BB;  // input hot-plug assert bits, bit n for input n

// The chip's write-1-to-clear latches of page 0x03 (hot-plug drops, Rx and
// Tx interrupt summaries): page, register, status bits, acknowledge bits.
constexpr uint8_t kLatches[][4] = {
    {0x03, 0x91, 0x10, 0x40}, {0x03, 0x95, 0x10, 0x40}, {0x03, 0x99, 0x10, 0x40}, {0x03, 0x9D, 0x10, 0x40},
    {0x03, 0xE0, 0x10, 0x40}, {0x03, 0xE1, 0x01, 0x04}, {0x03, 0xE1, 0x10, 0x40}, {0x03, 0xF0, 0x10, 0x40},
    {0x03, 0xF1, 0x01, 0x04}, {0x03, 0xF1, 0x10, 0x40},
};

// Pixel clock (MHz) of the kit's HDMI timing codes (9: 1920x1080 at 60 Hz);
// other codes drive the same clock here.
struct TimingClock {
    uint32_t u32Code;
    uint16_t u16MHz;
};
constexpr TimingClock kTimingClocks[] = {{9, 148}};
constexpr uint16_t kDefaultMHz = 148;

struct Link {
    bool bInstalled = false;
    bool bPowered = false;       // model brought to its power-on state
    int32_t bPlugged = -1;       // display plug state applied to the chip, -1 none yet
    bool bSourceOn = false;      // the kit's output as applied to input 0
    bool bSourceSeen = false;    // the kit's output has run once: the board's +5V is up
    uint16_t u16SourceMHz = 0;
    bool bRefreshed = false;
    bool bDisplayHdcp = true;
    uint64_t u64LastRefreshMs = 0;
    std::map<int, uint8_t> mSlaves;  // descriptor -> 8-bit slave address
};
std::mutex g_mutex;
uint8_t g_au8DisplayEdid[256];
// Built on first use: the wiring may be installed from a static initializer.
Link& TheLink() {
    static Link s_link;
    return s_link;
}

void Checksum(uint8_t* pu8Block) {
    uint8_t u8Sum = 0;
    for (int i = 0; i < 127; ++i) u8Sum = static_cast<uint8_t>(u8Sum + pu8Block[i]);
    pu8Block[127] = static_cast<uint8_t>(0x100 - u8Sum);
}

// A 1920x1080p60 HDMI display: base block with one detailed timing and its
// name, a CTA extension with VIC 16, basic audio and the HDMI vendor block
// (physical address 1.0.0.0).
void BuildDisplayEdid(uint8_t* e) {
    memset(e, 0, 256);
    static const uint8_t kHead[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x4A, 0x44,  // "RXD"
                                    0x02, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x10, 0x23, 0x01, 0x03,
                                    0x80, 0x3C, 0x22, 0x78, 0x0A};
    memcpy(e, kHead, sizeof(kHead));
    static const uint8_t kDtd1080p60[] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                          0x2C, 0x45, 0x00, 0x56, 0x50, 0x21, 0x00, 0x00, 0x1E};
    memcpy(e + 54, kDtd1080p60, sizeof(kDtd1080p60));
    static const char kName[] = "RX DISPLAY\n  ";
    e[72 + 3] = 0xFC;
    memcpy(e + 72 + 5, kName, 13);
    for (int d = 90; d < 126; d += 18) e[d + 3] = 0x10;  // dummy descriptors
    e[126] = 1;
    Checksum(e);
    uint8_t* x = e + 128;
    static const uint8_t kCta[] = {0x02, 0x03, 0x00, 0x40,  // basic audio, offset patched below
                                   0x41, 0x10,              // video: VIC 16
                                   0x23, 0x09, 0x07, 0x07,  // audio: LPCM 2 ch 32-48 kHz
                                   0x65, 0x03, 0x0C, 0x00, 0x10, 0x00};  // HDMI, 1.0.0.0
    memcpy(x, kCta, sizeof(kCta));
    x[2] = sizeof(kCta);
    Checksum(x);
}

void PowerOn() {
    HCHIP_Reset();
    for (const auto& l : kLatches)
        HCHIP_AddLatch(kDev, static_cast<uint16_t>(l[0] << 8 | l[1]), l[2], l[3]);
    // Clock calibration: the reference settles and the first count is in range.
    HCHIP_Script(kDev, 0x029C, {0x20}, true);
    HCHIP_Script(kDev, 0x0291, {140}, false);
    HCHIP_SINK_S* s = HCHIP_Sink(kDev, kOut);
    memcpy(s->au8Edid, g_au8DisplayEdid, sizeof(g_au8DisplayEdid));
    s->bHasEdid = true;
}

void ApplyDisplayHdcp(bool bHdcp) {
    HCHIP_SINK_S* s = HCHIP_Sink(kDev, kOut);
    memset(s->au8Hdcp, 0, sizeof(s->au8Hdcp));
    if (!bHdcp) return;
    static const uint8_t kBksv[5] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F};  // twenty ones
    memcpy(s->au8Hdcp, kBksv, sizeof(kBksv));
    s->au8Hdcp[0x50] = 0x04;  // HDCP 2.2 capable
}

uint16_t ClockOf(uint32_t u32Code) {
    for (const TimingClock& t : kTimingClocks)
        if (t.u32Code == u32Code) return t.u16MHz;
    return kDefaultMHz;
}

// Input 0 and the Tx clock counters as the kit's output drives them
// (count >> 8 is five times the clock in MHz, divisor 1).
// +5V is the board's supply pin: once the kit's output has run it stays up,
// so a display rebuild (output stopped and started again) is a loss of TMDS
// lock on the chip's input, not a disconnect.
void ApplySource(bool bOn, bool bPresent, uint16_t u16MHz) {
    HCHIP_SetSource(kDev, kIn, kRxCorePage,
                    HCHIP_SOURCE_S{bPresent, bOn, true, bOn ? u16MHz : uint16_t(0), 5000, 40, true});
    const uint32_t u32Count = bOn ? (5u * u16MHz) << 8 | 0x10 : 0;
    HCHIP_Poke(kDev, 0x028C, bOn ? 0x81 : 0x00);
    HCHIP_Poke(kDev, 0x029B, bOn ? 0x08 : 0x00);
    HCHIP_Poke(kDev, 0x0290, static_cast<uint8_t>(u32Count >> 16));
    HCHIP_Poke(kDev, 0x0291, static_cast<uint8_t>(u32Count >> 8));
    HCHIP_Poke(kDev, 0x0292, static_cast<uint8_t>(u32Count));
    HCHIP_Poke(kDev, 0x028E, 0x01);
}

// "0" in the sink file unplugs the display; anything else (or no file) plugs it.
int32_t DisplayFilePlugged() {
    FILE* f = PLAT_Fopen("/sim/hdmi-sink", "r");
    if (f == nullptr) return 1;
    int ch = fgetc(f);
    fclose(f);
    return ch == '0' ? 0 : 1;
}

void Refresh(bool bForce) {
    MI_HDMI_ATTR_S stAttr{};
    int32_t bStarted = 0;
    bool bAttr = MIKIT_HdmiState(&stAttr, &bStarted, nullptr) == 0;
    int32_t bPlugged = DisplayFilePlugged();
    std::lock_guard<std::mutex> lock(g_mutex);
    uint64_t u64Now = PLAT_NowMs();
    if (!bForce && TheLink().bRefreshed && u64Now - TheLink().u64LastRefreshMs < kRefreshMs) return;
    TheLink().bRefreshed = true;
    TheLink().u64LastRefreshMs = u64Now;
    if (!TheLink().bPowered) {
        PowerOn();
        ApplyDisplayHdcp(TheLink().bDisplayHdcp);
        TheLink().bPowered = true;
    }
    if (bPlugged != TheLink().bPlugged) {
        HCHIP_PlugSink(kDev, kOut, bPlugged != 0);
        TheLink().bPlugged = bPlugged;
    }
    bool bOn = bStarted != 0;
    uint16_t u16MHz = ClockOf(bAttr ? stAttr.stVideoAttr.eTimingType : 0);
    if (bOn != TheLink().bSourceOn || (bOn && u16MHz != TheLink().u16SourceMHz)) {
        TheLink().bSourceSeen = TheLink().bSourceSeen || bOn;
        ApplySource(bOn, TheLink().bSourceSeen, u16MHz);
        TheLink().bSourceOn = bOn;
        TheLink().u16SourceMHz = u16MHz;
    }
}

// ---- the bus node ----

int BusIoctl(int s32Fd, unsigned long u32Req, void* pArg, void*) {
    if (u32Req == I2C_SLAVE) {
        std::lock_guard<std::mutex> lock(g_mutex);
        TheLink().mSlaves[s32Fd] = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(pArg) << 1);
        return 0;
    }
    if (u32Req != I2C_RDWR || pArg == nullptr) {
        errno = ENOTTY;
        return -1;
    }
    // A register read: the address bytes written, then one byte read.
    auto* d = static_cast<struct i2c_rdwr_ioctl_data*>(pArg);
    if (d->nmsgs != 2 || (d->msgs[0].flags & I2C_M_RD) || !(d->msgs[1].flags & I2C_M_RD) || d->msgs[0].len < 1 ||
        d->msgs[0].len > 2 || d->msgs[1].len != 1) {
        errno = EINVAL;
        return -1;
    }
    Refresh(false);
    const uint8_t* a = d->msgs[0].buf;
    uint16_t u16Width = d->msgs[0].len == 2 ? 1 : 0;
    uint16_t u16Reg = d->msgs[0].len == 2 ? static_cast<uint16_t>(a[0] << 8 | a[1]) : a[0];
    if (HCHIP_ReadFn(kDev)(static_cast<uint8_t>(d->msgs[0].addr << 1), u16Reg, d->msgs[1].buf, 1, u16Width) != 0) {
        errno = EREMOTEIO;
        return -1;
    }
    return 2;
}

// A register write: the address bytes and the value.
ssize_t BusWrite(int s32Fd, const void* pData, size_t u32Len, void*) {
    uint8_t u8Slave;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = TheLink().mSlaves.find(s32Fd);
        if (it == TheLink().mSlaves.end() || u32Len < 2 || u32Len > 3) {
            errno = EINVAL;
            return -1;
        }
        u8Slave = it->second;
    }
    Refresh(false);
    const uint8_t* b = static_cast<const uint8_t*>(pData);
    uint16_t u16Width = u32Len == 3 ? 1 : 0;
    uint16_t u16Reg = u32Len == 3 ? static_cast<uint16_t>(b[0] << 8 | b[1]) : b[0];
    uint8_t u8Val = b[u32Len - 1];
    if (HCHIP_WriteFn(kDev)(u8Slave, u16Reg, &u8Val, 1, u16Width) != 0) {
        errno = EREMOTEIO;
        return -1;
    }
    return static_cast<ssize_t>(u32Len);
}

void BusClose(int s32Fd, void*) {
    std::lock_guard<std::mutex> lock(g_mutex);
    TheLink().mSlaves.erase(s32Fd);
}

// ---- the kit's peer: the chip's input 0 ----

int32_t PeerHotplug(void*) { return (HCHIP_Peek(kDev, kHpaReg) >> kIn) & 1; }

int32_t PeerEdid(uint8_t* pu8Edid, uint32_t u32Len, int32_t* pbValid, void*) {
    const uint8_t* r = HCHIP_EdidRam(kDev, 0);
    if (r == nullptr || u32Len < 256) return -1;
    memcpy(pu8Edid, r, 256);
    static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    *pbValid = memcmp(r, kHeader, sizeof(kHeader)) == 0;
    return 0;
}

}  // namespace

void HLINK_Install(void) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (TheLink().bInstalled) return;
        BuildDisplayEdid(g_au8DisplayEdid);
        TheLink() = Link();
        TheLink().bInstalled = true;
    }
    const HOST_DEV_NODE_S stNode = {BusIoctl, BusWrite, BusClose, nullptr};
    HOST_DevRegisterNode("/dev/i2c-0", &stNode);
    const MIKIT_HDMI_PEER_S stPeer = {PeerHotplug, PeerEdid, nullptr};
    MIKIT_HdmiSetPeer(&stPeer);
}

void HLINK_Uninstall(void) {
    HOST_DevRegisterNode("/dev/i2c-0", nullptr);
    MIKIT_HdmiSetPeer(nullptr);
    std::lock_guard<std::mutex> lock(g_mutex);
    TheLink() = Link();
}

const uint8_t* HLINK_DisplayEdid(void) { return g_au8DisplayEdid; }

int32_t HLINK_DisplayPlugged(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return TheLink().bPlugged;
}

void HLINK_Refresh(void) { Refresh(true); }

void HLINK_SetDisplayHdcp(int32_t bHdcp) {
    std::lock_guard<std::mutex> lock(g_mutex);
    TheLink().bDisplayHdcp = bHdcp != 0;
    if (TheLink().bPowered) ApplyDisplayHdcp(bHdcp != 0);
}

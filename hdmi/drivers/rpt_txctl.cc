// Output control of the repeater drivers: the Tx HDCP mode bits, the Tx
// reset, the port reset, route programming between two ports of one chip,
// disconnect, the per-pass Tx HDCP routine, the Tx packet enables and the
// sink capability bits.
#include "hdmi/drivers/rpt_chip.h"

namespace {

// Bounds the walk over the port list in DetachPartner, so a ring in the links cannot trap it.
constexpr int kMaxPortWalk = 25;
constexpr uint8_t kNoCore = 0xFF;
constexpr uint8_t kSlaveScdc = 0xA8;
constexpr uint8_t kScdcTmdsConfig = 0x20;

// rpt2k1 route codes: the video source of Tx core 0 (and of destination
// 32), the source of the processor faces, and the audio sources.
constexpr uint8_t kVideoFromInput0 = 0, kVideoFromProcessor = 2, kVideoFromPort28 = 4;
constexpr uint8_t kFaceFromInput0 = 0, kFaceFromPort28 = 3;
constexpr uint8_t kAudioNone = 0, kAudioFromInput = 1, kAudioFromArc = 4, kAudioFromInput10 = 5;

// Tx core registers {register, value} a Tx reset sets back, in this order.
constexpr uint8_t kTxCoreDefaults[][2] = {
    {0x53, 0x04}, {0x23, 0x80}, {0x20, 0x00}, {0x21, 0x00}, {0x00, 0x00}, {0x50, 0x00}, {0x51, 0x00}, {0x2B, 0x00},
    {0x1A, 0xB0},
};

// Remembers the last reported HDCP 2.2 running state in a spare byte, so DrvTxHdcpRoutine logs
// changes only.
inline uint8_t& Hdcp2Running(AvTxHdcpContent* th) { return th->u8Spare0; }

// Enable bit (Tx core field, bit) and staged bit of each packet flag.
struct PacketBits {
    uint16_t u16Flag;
    RPT_FIELD_E enEnable;
    uint8_t u8Bit;
    // Zero means the packet has no staged bit, so a staging request for it changes nothing.
    uint16_t u16Staged;
};
constexpr RPT_FIELD_E kPktA = RPT_F_TX_PKT_ENABLE_A, kPktB = RPT_F_TX_PKT_ENABLE_B;
// Flags 0x0010 and 0x0020 share one enable bit but have separate staged bits, so disabling either
// one at once disables both. Flags 0x0400 and 0x8000 have no row and are ignored.
constexpr PacketBits kPackets[] = {
    {0x0001, kPktA, 1, 0x002}, {0x0002, kPktA, 3, 0x008}, {0x0004, kPktB, 3, 0x020}, {0x0008, kPktA, 2, 0x004},
    {0x0010, kPktB, 4, 0x040}, {0x0020, kPktB, 4, 0x080}, {0x0040, kPktB, 5, 0x100}, {0x0080, kPktB, 2, 0x200},
    {0x0100, kPktA, 4, 0x010}, {0x0200, kPktA, 0, 0x001}, {0x0800, kPktB, 1, 0x000}, {0x1000, kPktB, 0, 0x000},
    {0x2000, kPktB, 6, 0x400}, {0x4000, kPktB, 7, 0x800},
};

// One output's bit (mask, bit) of a chip control field that holds a bit per
// output.
uint8_t RdPortBit(uint32_t w, RPT_FIELD_E f, uint8_t m, uint8_t b) { return DrvRdBits(w, RptField(f).u8Reg, m, b); }
void WrPortBit(uint32_t w, RPT_FIELD_E f, uint8_t m, uint8_t b, uint8_t v) { DrvWrBits(w, RptField(f).u8Reg, m, b, v); }

// The HDCP 1.4 and 2.2 engines of an output on or off.
void HdcpEngines(uint32_t main, uint32_t h2, uint8_t on) {
    DrvWrField(main, RPT_F_TX_HDCP_ENGINE, on);
    DrvWrField(h2, RPT_F_TX_HDCP2_ENGINE, on);
}

// Mute the content of an output (black screen and audio) to the value.
void MuteContent(AvPort* p, uint8_t u8Mute) {
    // Only the content records change here. For the running outputs it handles, MirrorMutes
    // carries the values into the core registers on a later pass.
    if (p->content.video != nullptr) p->content.video->Mute.BlkMute = u8Mute;
    if (p->content.audio != nullptr) p->content.audio->AudioBlkMute = u8Mute;
}

// Clear a video processor port's links from every port of the device.
void DetachPartner(AvPort* p, uint16_t u16Partner) {
    AvPort* partner = nullptr;
    for (AvPort* q = p->device->port; q != nullptr && q->device == p->device; q = q->next)
        if (q->index == u16Partner) partner = q;
    if (partner == nullptr) return;
    int n = 0;
    for (AvPort* q = p->device->port; q != nullptr && q->device == p->device && n < kMaxPortWalk; q = q->next, ++n) {
        if (q->vUpstream == partner) q->vUpstream = nullptr;
        if (q->vDownstream == partner) q->vDownstream = nullptr;
        // Splices the partner out of its sibling list. This needs the partner's own vNext intact,
        // which is why its links are cleared only after the loop.
        if (q->vNext == partner) q->vNext = partner->vNext;
    }
    partner->vUpstream = partner->vNext = partner->vDownstream = nullptr;
}

void ClearTimingCopy(AvPort* p) {
    // Only scaler and colour ports carry these driver bytes. They are zeroed on a new route so
    // that nothing kept from the old source is used with the new one.
    if (p->type == DEVICE_PORT_TYPE_VIDEO_SCALER && p->content.scaler != nullptr) {
        for (uint8_t& b : p->content.scaler->au8Drv) b = 0;
    } else if (p->type == DEVICE_PORT_TYPE_VIDEO_COLOR && p->content.color != nullptr) {
        for (uint8_t& b : p->content.color->au8Drv) b = 0;
    }
}

}  // namespace

AvRet DrvTxSelectHdcpMode(const RPT_CHIP_S& c, AvPort* p, uint32_t u32Version, uint8_t u8Force) {
    uint32_t main = DrvTxMainPage(c, p);
    if (main == 0) return AvOk;
    // Versions 3 to 6 set the enable bit, and 5 and 6 also the 2.2 bit: 4 gives on without 2.2, 5
    // gives both, 2 gives neither.
    uint8_t en = u32Version >= 3 && u32Version <= 6 ? 1 : 0;
    uint8_t h22 = u32Version == 5 || u32Version == 6 ? 1 : 0;
    // A port that is no Tx of this chip gets -1. The mask and bit number then fall back to 0,
    // which avoids a negative shift, and the mode bits are neither read nor written.
    int bit = DrvIsTx(c, p) ? p->index - 4 : -1;
    uint32_t ctl = DrvFieldWord(c, p, RPT_F_TX_HDCP_MODE_LATCH);
    uint8_t m = bit >= 0 ? static_cast<uint8_t>(1u << bit) : 0;
    uint8_t b = static_cast<uint8_t>(bit >= 0 ? bit : 0);
    uint8_t cur22 = bit >= 0 ? RdPortBit(ctl, RPT_F_TX_HDCP_MODE_22, m, b) : 0;
    uint8_t curEn = bit >= 0 ? RdPortBit(ctl, RPT_F_TX_HDCP_MODE_ON, m, b) : 0;
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    // An unchanged mode skips the engine stop and the hot-plug toggle, so repeated calls do not
    // disturb a working link. Force 1 goes through regardless.
    if (cur22 != h22 || curEn != en || u8Force == 1) {
        HdcpEngines(main, h2, 0);
        if (bit >= 0) {
            // The latch is down while both mode bits change and is raised last, so a half-written
            // pair does not take effect.
            WrPortBit(ctl, RPT_F_TX_HDCP_MODE_LATCH, m, b, 0);
            WrPortBit(ctl, RPT_F_TX_HDCP_MODE_22, m, b, h22);
            WrPortBit(ctl, RPT_F_TX_HDCP_MODE_ON, m, b, en);
            WrPortBit(ctl, RPT_F_TX_HDCP_MODE_LATCH, m, b, 1);
        }
        DrvTxToggleHpd(c, p);
    }
    uint8_t fin = 1;
    // Without HDCP the content is unmuted and TMDS turned on, and both engines stay off. Every
    // other version ends with the engines on, even if no mode bit changed.
    if (u32Version == 0) {
        MuteContent(p, 0);
        DrvTxSetTmds(c, p, 1);
        fin = 0;
    }
    HdcpEngines(main, h2, fin);
    return AvOk;
}

// The HDCP/TMDS half of the Tx reset.
static void ResetHdcpTmds(const RPT_CHIP_S& c, AvPort* p) {
    AvUapiTxDisableHdcpCipher(p);
    DrvTxSelectHdcpMode(c, p, p->content.txhdcp != nullptr ? p->content.txhdcp->HdcpMode : 0, 0);
    // Must follow the mode selection, because version 0 turns TMDS on in there and the reset has
    // to end with the output off.
    DrvTxSetTmds(c, p, 0);
    AvUapiTxSetSinkCapability(p);
}

AvRet DrvTxResetHdcpTmds(const RPT_CHIP_S& c, AvPort* p) {
    ResetHdcpTmds(c, p);
    return AvOk;
}

AvRet DrvTxReset(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t main = DrvTxMainPage(c, p);
    if (main == 0 || p->content.tx == nullptr) return AvOk;
    ResetHdcpTmds(c, p);
    // Decides whether the core registers may go back to defaults. A core that other outputs still
    // use has to be left alone: RPT_KIND_2K1 requires that no output on core 0 is past pass 5,
    // RPT_KIND_2K6 that this output is alone on its source (-1).
    bool defaults;
    switch (c.enKind) {
        case RPT_KIND_2K1: defaults = p->core[0] == 0 && DrvCountTxPortsSameSource(c, p) == 0; break;
        case RPT_KIND_2K6: defaults = DrvCountTxPortsSameSource(c, p) == -1; break;
        default: defaults = true; break;
    }
    uint32_t core = DrvTxCorePage(c, p);
    if (defaults && core != 0) {
        AvUapiTxSetHdmiMode(p);
        for (const auto& r : kTxCoreDefaults) DrvWrByte(core, r[0], r[1]);
        // Drops packets staged for the old stream, which could otherwise be enabled on the new
        // one.
        if (c.bTxResetStagedPkts) {
            uint32_t pk = DrvTxPacketPage(c, p);
            DrvWrField(pk, RPT_F_TX_PKT_STAGED, 0);
            DrvWrField(pk, RPT_F_TX_PKT_STAGED_LO, 0);
        }
    }
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    DrvWrField(h2, RPT_F_TX_HDCP2_OPTION, 1);
    DrvWrField(main, RPT_F_TX_SINK_CAPS, 0);
    DrvWrField(main, RPT_F_TX_RUN_CTRL, 0);
    DrvWrField(h2, RPT_F_TX_HDCP2_SETUP, 1);
    DrvWrField(h2, RPT_F_HDCP_TX2_HOLD, 1);
    if (c.bTxResetHdcp2Timer) {
        // The timer takes the high byte first: 330 is 0x014A, so 0x01 and then 0x4A are written.
        static const uint8_t k330[2] = {330 >> 8, 330 & 0xFF};
        AvRegWriteBlock(h2, RptField(RPT_F_HDCP_TX2_TIMER).u8Reg, 2, k330);
    }
    AvUapiTxClearRxIdReady(p);
    if (p->content.cec != nullptr && p->content.cec->Enable) {
        AvUapiCecSetEnable(p);
        AvUapiCecSetLogAddr(p);
    }
    if (p->content.video != nullptr) {
        p->content.video->ColorSpace = AV_COLOR_RGB;  // RGB until the next AVI InfoFrame says otherwise
        p->content.video->InColorCode = 0x80;
        p->content.video->OutColorCode = 0x80;
        p->content.video->PacketFlags = 0;
    }
    if (p->content.audio != nullptr) {
        p->content.audio->PacketFlags = 0;
        p->content.audio->AudioSetting = 0;
    }
    AvTxContent* tx = p->content.tx;
    // A sink that is still plugged in is told to leave scrambling, with one rewrite if the
    // read-back is not 0. Clearing ScdcOn lets the next OutputSetup write the setting again if the
    // clock calls for it.
    if (c.bTxScdcTracked && tx->ScdcOn && tx->HpdState != AV_TX_HPD_NO_SINK) {
        tx->ScdcOn = 0;
        DrvTxDdcAccess(c, p, 1, kSlaveScdc, kScdcTmdsConfig, 0);
        if (DrvTxDdcAccess(c, p, 0, kSlaveScdc, kScdcTmdsConfig, 0) != 0)
            DrvTxDdcAccess(c, p, 1, kSlaveScdc, kScdcTmdsConfig, 0);
    }
    return AvOk;
}

AvRet DrvResetPort(const RPT_CHIP_S& c, AvPort* p) {
    // Chips that sort ports by type accept only the plain HDMI types here; the others also take
    // the variants without HDCP or CEC.
    bool rx = p->type == DEVICE_PORT_TYPE_HDMI_IN || (p->type == DEVICE_PORT_TYPE_RX_NO_HDCP && !c.bPortsByType);
    bool tx = (p->type == DEVICE_PORT_TYPE_HDMI_OUT || (p->type == DEVICE_PORT_TYPE_TX_NO_CEC && !c.bPortsByType)) &&
              DrvIsTx(c, p);
    if (rx) {
        AvDebugPrint("--------------Rx %d Reset Port------------", p->index + 1);
        DrvRxDisableHpa(c, p);
        DrvRxRestartEq(c, p);
    } else if (tx) {
        DrvTxReset(c, p);
        DrvTxEnableCore(c, p);
        uint32_t main = DrvTxMainPage(c, p);
        DrvWrField(main, RPT_F_TX_EDID_CONTROL, 0x00);
        // The nonzero segment value also makes EdidWatch wait instead of counting a failed read at
        // once.
        DrvWrField(main, RPT_F_TX_EDID_SEGMENTS, 0x0F);
    }
    return AvOk;
}

AvRet DrvDisconnectPort(const RPT_CHIP_S& c, AvPort* p) {
    bool out = c.bPortsByType ? p->type == DEVICE_PORT_TYPE_HDMI_OUT : DrvIsTx(c, p);
    bool in = c.bPortsByType ? p->type == DEVICE_PORT_TYPE_HDMI_IN : p->index < 4;
    if (out) {
        // Some chips only shut down HDCP and TMDS here, which leaves core registers, packet flags
        // and CEC as they were.
        if (c.bTxDisconnectHdcpOnly) ResetHdcpTmds(c, p);
        else DrvTxReset(c, p);
    } else if (in) {
        DrvRxDisableHpa(c, p);
        if (p->content.rx != nullptr) {
            // Both fields go back to their start, so a later connection does not inherit the old
            // hot-plug state or lock delay.
            p->content.rx->RxHpdState = AV_RX_HPD_LOW;
            p->content.rx->LockDelay = 0;
        }
    } else {
        return AvOk;
    }
    // Has to come last: DrvTxReset looks at core[0] to decide about the core defaults. Ports that
    // are neither input nor output returned above and keep their core.
    p->core[0] = kNoCore;
    return AvOk;
}

AvRet DrvConnectPort(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t mode) {
    if (c.enKind != RPT_KIND_2K1) return DrvConnectPortOther(c, from, to, mode);
    uint16_t d = to->index, s = from->index;
    bool out = to->type == DEVICE_PORT_TYPE_HDMI_OUT;
    // Ports 20 and 24 exclude each other: connecting one clears the other's links throughout the
    // device.
    if ((!out || mode == 1) && (d == 20 || d == 24)) {
        DetachPartner(to, d == 20 ? 24 : 20);
    } else if (out && to->content.tx != nullptr && (mode == 0 || mode == 2)) {
        // An output still in set-up starts over from pass 0. One that finished gets RELOCK
        // instead, a state HotPlugSample does not overwrite.
        if (to->content.tx->PassCount < 6) to->content.tx->PassCount = 0;
        else to->content.tx->HpdState = AV_TX_HPD_RELOCK;
        // An output without a core was already reset when it was disconnected, so this is skipped.
        // The test must come before core[0] is assigned below.
        if (to->core[0] != kNoCore) DrvTxReset(c, to);
    }
    if (d == 4 || d == 5) {
        // Must precede the packet calls, because DrvTxSetPacketEnable ignores an output without a
        // core.
        to->core[0] = 0;
        AvDebugPrint("Port(%d) HdmiCore: %d", d, 0);
        // Mode 1 switches audio only: the two flags in 0x1800 are turned off and the video state
        // stays. The other modes clear all packets, and TxLocked too, so the next lock counts as a
        // new one.
        if (mode == 1) {
            if (to->content.audio != nullptr) to->content.audio->PacketFlags = 0;
            AvUapiTxSetPacketEnable(to, 0x1800, 0);
        } else {
            if (to->content.tx != nullptr) to->content.tx->TxLocked = 0;
            if (to->content.video != nullptr) to->content.video->PacketFlags = 0;
            if (to->content.audio != nullptr) to->content.audio->PacketFlags = 0;
            AvUapiTxSetPacketEnable(to, 0xFFFF, 0);
        }
    }
    uint32_t ctl = DrvFieldWord(c, to, RPT_F_TX_AUDIO_SOURCE), route = DrvFieldWord(c, to, RPT_F_ROUTE_TX4_VIDEO);
    if (d == 4 || d == 5) {
        DrvWrField(route, d == 4 ? RPT_F_TX_ROUTE_CORE_4 : RPT_F_TX_ROUTE_CORE_5, 0);
        if (s == 0) DrvWrField(route, RPT_F_ROUTE_TX4_VIDEO, kVideoFromInput0);
        else if (s == 20 || s == 24) DrvWrField(route, RPT_F_ROUTE_TX4_VIDEO, kVideoFromProcessor);
        else if (s == 28) DrvWrField(route, RPT_F_ROUTE_TX4_VIDEO, kVideoFromPort28);
        if (s == 0) {
            // Mode 0 from input 0 changes the video route and leaves the audio source as it was.
            if (mode == 1 || mode == 2) DrvWrField(ctl, RPT_F_TX_AUDIO_SOURCE, kAudioFromInput);
        } else if (s == 10) {
            DrvWrField(ctl, RPT_F_ROUTE_AUD8_OUT, 0xFF);
            DrvWrField(ctl, RPT_F_TX_AUDIO_OUT_SOURCE, kAudioNone);
            DrvWrField(ctl, RPT_F_TX_AUDIO_SOURCE, kAudioFromInput10);
        } else if (DrvRdField(ctl, RPT_F_TX_AUDIO_SOURCE) != kAudioFromInput10) {
            // Reached only if the audio does not come from input 10. A separately chosen audio
            // source thus survives a change of video source.
            DrvWrField(ctl, RPT_F_TX_AUDIO_SOURCE, kAudioFromInput);
        }
    } else if (d == 8) {
        DrvWrField(ctl, RPT_F_ROUTE_AUD8_OUT, 0xFF);
        uint8_t code = kAudioNone;
        if (s == 0) code = kAudioFromInput;
        else if (s == 4 || s == 5) {
            // Sources 4 and 5 are themselves outputs, so their audio comes back over the return
            // channel, which has to be switched on at that port first. Any source not listed
            // leaves the code at none.
            AvUapiTxSetArc(from, 1);
            code = kAudioFromArc;
        }
        DrvWrField(ctl, RPT_F_TX_AUDIO_OUT_SOURCE, code);
    } else if (d == 10) {
        DrvWrField(ctl, RPT_F_ROUTE_AUD8_OUT, 0xFF);
    } else if (d == 20 || d == 24) {
        if (s == 0) DrvWrField(route, RPT_F_ROUTE_PROC0_SOURCE, kFaceFromInput0);
        else if (s == 28) DrvWrField(route, RPT_F_ROUTE_PROC0_SOURCE, kFaceFromPort28);
    } else if (d == 32) {
        if (s == 0) DrvWrField(route, RPT_F_TX_ROUTE_32_SOURCE, kVideoFromInput0);
        else if (s == 20 || s == 24) DrvWrField(route, RPT_F_TX_ROUTE_32_SOURCE, kVideoFromProcessor);
        else if (s == 28) DrvWrField(route, RPT_F_TX_ROUTE_32_SOURCE, kVideoFromPort28);
    }
    ClearTimingCopy(to);
    // The port connected last becomes the active face, matching the detach of its counterpart
    // above.
    if ((d == 20 || d == 24) && to->device->extension != nullptr)
        static_cast<RPT_CHIP_PRIVATE_S*>(to->device->extension)->apstActiveFace[0] = to;
    return AvOk;
}

// Each pass applies a pending version change, reads the cipher and authentication state of both
// HDCP generations, folds it into error flags, and lets the selected version decide on muting,
// closing the output or dropping the cipher.
AvRet DrvTxHdcpRoutine(const RPT_CHIP_S& c, AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvTxHdcpContent* th = p->content.txhdcp;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || th == nullptr || main == 0) return AvOk;
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    uint8_t k = static_cast<uint8_t>(p->index - 4);
    bool k2k1 = c.enKind == RPT_KIND_2K1, k2k2 = c.enKind == RPT_KIND_2K2;
    bool laterChips = c.enKind == RPT_KIND_2K2 || c.enKind == RPT_KIND_2K8;
    // A version change takes two passes: the engines stop in the first and the new mode is forced
    // in the second. This comes before the early return, so it also works on an output not yet
    // probed.
    if (th->VersionChanged == 1) {
        HdcpEngines(main, h2, 0);
        th->VersionChanged = 2;
    } else if (th->VersionChanged == 2) {
        DrvTxSelectHdcpMode(c, p, th->HdcpMode, 1);
        th->VersionChanged = 0;
    }
    if (!th->Probed && !th->Hdcp2p2Capable) return AvOk;
    uint8_t c14 = DrvRdField(main, RPT_F_HDCP_TX_CIPHER);
    uint8_t c22 = DrvRdField(h2, RPT_F_HDCP_TX2_CIPHER);
    th->Encrypting = (c14 || c22) ? 1 : 0;
    uint8_t state = DrvRdField(main, RPT_F_TX_DDC_STATE);
    uint8_t err14 = DrvRdField(main, RPT_F_TX_HDCP_ERROR);
    th->BksvReady = DrvRdField(main, RPT_F_HDCP_TX_BKSV_READY);
    // AuthDone still holds the previous pass's value, so the message appears once per completed
    // authentication.
    if (state == RPT_TX_AUTH_14_DONE && !th->AuthDone) {
        AvDebugPrint("Port Tx %d: Tx is Running HDCP 1.4", k);
        if (k2k1) th->CipherRunning = 1;
    }
    uint8_t e0 = DrvRdField(h2, RPT_F_TX_HDCP2_ERROR_A), e1 = DrvRdField(h2, RPT_F_TX_HDCP2_ERROR_B);
    uint8_t st22 = DrvRdField(h2, RPT_F_TX_HDCP2_STATUS);
    bool ddcErr = false;
    if (!k2k2 && st22 == 0 && DrvRdField(h2, RPT_F_TX_HDCP2_DDC_STATE) == RPT_TX_HDCP2_DDC_ERROR) {
        AvDebugPrint("Port%d: Unexpected DDC Error", p->index);
        ddcErr = true;
    }
    uint32_t ver = th->HdcpMode;
    bool v56 = ver == 5 || ver == 6;
    bool running22 = st22 == RPT_TX_HDCP2_RUNNING;
    bool special = state == RPT_TX_AUTH_22 || (laterChips && v56);
    // An active 2.2 cipher with status 2 counts as an error by itself in the special states.
    // Otherwise either error field or the DDC error is enough.
    uint8_t err22 = (special && c22 && st22 == 2) ? 1 : ((e0 || e1 || ddcErr) ? 1 : 0);
    if (running22 != (Hdcp2Running(th) == 1)) {
        Hdcp2Running(th) = running22 ? 1 : 0;
        AvDebugPrint("Port Tx %d: Tx is %s HDCP 2.2", k, Hdcp2Running(th) ? "Running" : "Stopping");
    }
    // These chips work the capability out afresh each pass and may withdraw it. The others only
    // ever set it here.
    if (laterChips) {
        uint8_t cap = (state == RPT_TX_AUTH_22 || v56) ? 1 : 0;
        if (cap != th->Hdcp2p2Capable)
            AvDebugPrint("Port Tx %d: Tx is HDCP 2.2 %s", k, cap ? "Capable" : "Incapable");
        th->Hdcp2p2Capable = cap;
        th->AuthDone = state == RPT_TX_AUTH_22 ? (running22 ? 1 : 0) : (state == RPT_TX_AUTH_14_DONE ? 1 : 0);
    } else if (state == RPT_TX_AUTH_22) {
        th->Hdcp2p2Capable = 1;
        th->AuthDone = running22 ? 1 : 0;
    } else {
        th->AuthDone = state == RPT_TX_AUTH_14_DONE ? 1 : 0;
    }
    if (err14 || err22) {
        // Stops at 255, since wrapping to 0 would make a failing link look fresh to the tests on
        // the count.
        if (th->ErrCount < 255) ++th->ErrCount;
        AvUapiTxClearHdcpError(p);
        if ((tx->HpdState == AV_TX_HPD_NO_SINK && th->Encrypting) || tx->TxLocked == 0) AvUapiTxDisableHdcpCipher(p);
    } else if (!k2k2 && p->content.video != nullptr && p->content.video->Mute.BlkMute == 1) {
        if (state == 3 || state == 5) err14 = 1;
        if (state == RPT_TX_AUTH_22) err22 = (st22 & 0x81) == 0 ? 1 : 0;
    }
    bool count4 = th->ErrCount > 4;
    // Closes the output by chip: never on RPT_KIND_2K2, after more than four errors or a cleared
    // flag on RPT_KIND_2K6, and on RPT_KIND_2K1 the error count matters only without a core.
    auto stop = [&](bool flag) {
        bool off;
        switch (c.enKind) {
            case RPT_KIND_2K1: off = (count4 && p->core[0] == kNoCore) || !flag; break;
            case RPT_KIND_2K6: off = count4 || !flag; break;
            case RPT_KIND_2K2: off = false; break;
            default: off = !flag; break;
        }
        if (off) DrvTxSetTmds(c, p, 0);
    };
    bool anyErr = err14 || err22;
    switch (ver) {
        case 0:
            if (c14 || c22) AvUapiTxDisableHdcpCipher(p);
            break;
        case 1:
            MuteContent(p, anyErr ? 1 : 0);
            stop(th->Probed != 0);
            break;
        case 2:
            // The second error drops from 2.2 to 1.4 by forcing mode 4. At any other count this
            // version is handled like 4 and 6.
            if (th->ErrCount == 2 && anyErr) {
                DrvTxSelectHdcpMode(c, p, 4, 1);
                AvDebugPrint("Port Tx %d: Tx HDCP 2.2 DownGrade to 1.4", k);
                break;
            }
            [[fallthrough]];
        case 4:
        case 6:
            if (count4 && (c14 || c22)) {
                AvUapiTxDisableHdcpCipher(p);
                // Holds the count just above the limit of 4, so the next pass still sees it
                // exceeded and stops a cipher that came back.
                th->ErrCount = 5;
            }
            break;
        case 3:
            // Version 3 goes by 1.4 errors alone and version 5 by 2.2 errors alone. The mute lifts
            // as soon as the flag is 0.
            MuteContent(p, err14);
            stop(th->Probed != 0);
            break;
        case 5:
            MuteContent(p, err22);
            stop(th->Hdcp2p2Capable != 0);
            break;
        default: break;
    }
    return AvOk;
}

AvRet DrvTxSetPacketEnable(const RPT_CHIP_S& c, AvPort* p, uint16_t mask, uint8_t mode) {
    if (p->core[0] == kNoCore) return AvOk;
    uint32_t core = DrvTxCorePage(c, p), pk = DrvTxPacketPage(c, p);
    if (core == 0 || pk == 0) return AvOk;
    const RPT_FIELD_S& hi = RptField(RPT_F_TX_PKT_STAGED);
    uint8_t b[2] = {0, 0};
    AvRegReadBlock(pk, hi.u8Reg, 2, b);
    // The staged word spans two registers, high byte first, with only the field's bits of the high
    // byte valid. Staging mask 0x4001 on an empty word gives 0x802, written back as 0x08 and 0x02.
    uint16_t staged = static_cast<uint16_t>((b[0] & hi.u8Mask) << 8 | b[1]);
    for (const PacketBits& k : kPackets) {
        if (!(mask & k.u16Flag)) continue;
        if (mode == 2) {
            staged = static_cast<uint16_t>(staged | k.u16Staged);
            continue;
        }
        // An immediate change also cancels a staged one for the same packet, so the older request
        // cannot take effect later. Mode 1 enables; any mode other than 1 or 2 disables.
        staged = static_cast<uint16_t>(staged & ~k.u16Staged);
        WrPortBit(core, k.enEnable, static_cast<uint8_t>(1u << k.u8Bit), k.u8Bit, mode == 1 ? 1 : 0);
    }
    DrvWrField(pk, RPT_F_TX_PKT_STAGED, static_cast<uint8_t>(staged >> 8));
    DrvWrField(pk, RPT_F_TX_PKT_STAGED_LO, static_cast<uint8_t>(staged & 0xFF));
    return AvOk;
}

AvRet DrvTxSetSinkCapability(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t main = DrvTxMainPage(c, p);
    if (main == 0 || p->content.tx == nullptr) return AvOk;
    DrvWrField(main, RPT_F_TX_SINK_CAP_SEL0, 0);
    // Only bit 0 of SinkCaps reaches the chip, the same bit OutputSetup tests before its SCDC
    // writes. After EdidWatch gives up, all bits are set and this writes 1.
    DrvWrField(main, RPT_F_TX_SINK_SCDC, p->content.tx->SinkCaps & 1);
    DrvWrField(main, RPT_F_TX_SINK_CAP_SEL1, 1);
    DrvWrField(main, RPT_F_TX_SINK_CAP1, 0);
    return AvOk;
}

// Route programming of the two-core chips: rpt2k6 (inputs on fixed cores,
// outputs paired onto the cores by the adaptive-bind value), rpt2k2 (one
// input mux) and rpt2k8 (two input muxes shared by outputs 4 and 5).
#include "hdmi/drivers/rpt_chip.h"

namespace {

// Limits both passes of DetachFace, so a port list that loops back on itself cannot hang them. A
// port beyond the 25th is neither found nor cleaned.
constexpr int kMaxPortWalk = 25;

// Hands back the device's extension unchecked, so callers test it for null before use.
RPT_CHIP_PRIVATE_S* Priv(AvPort* p) { return static_cast<RPT_CHIP_PRIVATE_S*>(p->device->extension); }

bool IsFace(uint16_t i) { return i == 20 || i == 24 || i == 21 || i == 25; }
// Meaningful only for a face index: the last branch returns 21 for 25 but also for other numbers,
// so callers must establish that the port is a face first.
uint16_t Partner(uint16_t i) { return i == 20 ? 24 : i == 24 ? 20 : i == 21 ? 25 : 21; }

// The other face of a video processor loses every video link of the device.
void DetachFace(AvPort* to) {
    // Two passes are needed because ports that point to the partner may stand before it in the
    // list: the first finds it, the second drops the links.
    AvPort* partner = nullptr;
    int n = 0;
    // The walk also ends at the first port of another device, so a device's ports must follow one
    // another in the list.
    for (AvPort* q = to->device->port; q != nullptr && q->device == to->device && n < kMaxPortWalk; q = q->next, ++n)
        if (q->index == Partner(to->index)) partner = q;
    if (partner == nullptr) return;
    n = 0;
    for (AvPort* q = to->device->port; q != nullptr && q->device == to->device && n < kMaxPortWalk; q = q->next, ++n) {
        if (q->vUpstream == partner) q->vUpstream = nullptr;
        if (q->vDownstream == partner) q->vDownstream = nullptr;
        // A chain that runs through the partner is closed over it. That needs the partner's own
        // vNext, which is why its links are cleared only after the loop.
        if (q->vNext == partner) q->vNext = partner->vNext;
    }
    partner->vUpstream = partner->vNext = partner->vDownstream = nullptr;
}

// A Tx destination of a video route: restart its pass count, or mark its
// hot-plug for a re-read once it ran.
void StepRule(AvPort* to) {
    if (to->content.tx == nullptr) return;
    // For example, a count of 5 goes back to 0, while a count of 6 or more stays and only the
    // hot-plug state changes.
    if (to->content.tx->PassCount < 6) to->content.tx->PassCount = 0;
    else to->content.tx->HpdState = AV_TX_HPD_RELOCK;
}

// Mode 1 is the audio-only case: video flags and TxLocked survive, so a running picture is not
// disturbed by an audio route. Other modes drop the lock and both flag words and disable the
// packets named by the caller's mask.
void PacketsOff(AvPort* to, uint8_t mode, uint16_t u16All) {
    if (mode == 1) {
        if (to->content.audio != nullptr) to->content.audio->PacketFlags = 0;
        AvUapiTxSetPacketEnable(to, 0x1800, 0);
        return;
    }
    if (to->content.tx != nullptr) to->content.tx->TxLocked = 0;
    if (to->content.video != nullptr) to->content.video->PacketFlags = 0;
    if (to->content.audio != nullptr) to->content.audio->PacketFlags = 0;
    AvUapiTxSetPacketEnable(to, u16All, 0);
}

// Ports of other types, or without the content, pass through unchanged, so the route functions can
// call it for whatever destination they have.
void ClearCopies(AvPort* to) {
    if (to->type == DEVICE_PORT_TYPE_VIDEO_SCALER && to->content.scaler != nullptr)
        for (uint8_t& b : to->content.scaler->au8Drv) b = 0;
    if (to->type == DEVICE_PORT_TYPE_VIDEO_COLOR && to->content.color != nullptr)
        for (uint8_t& b : to->content.color->au8Drv) b = 0;
}

// The audio source code of an input on its Rx core (none without a core).
uint8_t InputAudioCode(const AvPort* from) {
    // Relies on the core 1 code being the one right after RPT_AUDIO_SRC_CORE0. The core must be
    // assigned before the call: an input whose core is still 0xFF gets RPT_AUDIO_SRC_NONE.
    return (from->index < 4 && from->core[0] < 2) ? static_cast<uint8_t>(RPT_AUDIO_SRC_CORE0 + from->core[0])
                                                  : RPT_AUDIO_SRC_NONE;
}

// Audio output codes of destinations 8-11 on the two-core chips.
void AudioOutputs(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t inCode) {
    uint16_t s = from->index, d = to->index;
    // Destinations 10 and 11 have no source to select here; routing to them just switches off
    // audio output 8 or 9.
    if (d == 10) DrvWr(c, to, RPT_F_ROUTE_AUD8_OUT, RPT_AUDIO_OUT_OFF);
    if (d == 11) DrvWr(c, to, RPT_F_ROUTE_AUD9_OUT, RPT_AUDIO_OUT_OFF);
    if (d != 8 && d != 9) return;
    uint8_t code = RPT_AUDIO_SRC_NONE;
    if (s < 4) code = inCode;
    else if (s == 4 || s == 5) {
        // Taking audio back from output 4 or 5 needs its return channel enabled, so that comes
        // before the source code is selected.
        AvUapiTxSetArc(from, 1);
        code = s == 4 ? RPT_AUDIO_SRC_TX4 : RPT_AUDIO_SRC_TX5;
    } else if (s == 6) code = RPT_AUDIO_SRC_TX6;
    else if (s == 7) code = RPT_AUDIO_SRC_TX7;
    else if (d == 8 && s == 11) code = RPT_AUDIO_SRC_IN11;
    else if (d == 9 && s == 10) code = RPT_AUDIO_SRC_IN10;
    // The output goes off before its source changes and is still off on return. A source without a
    // code, such as 20, is written as RPT_AUDIO_SRC_NONE, so the previous selection does not
    // linger.
    if (d == 8) {
        DrvWr(c, to, RPT_F_ROUTE_AUD8_OUT, RPT_AUDIO_OUT_OFF);
        DrvWr(c, to, RPT_F_ROUTE_AUD8_SOURCE, code);
    } else {
        DrvWr(c, to, RPT_F_ROUTE_AUD9_OUT, RPT_AUDIO_OUT_OFF);
        DrvWr(c, to, RPT_F_ROUTE_AUD9_SOURCE, code);
    }
}

AvRet Route2k6(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t mode) {
    uint16_t s = from->index, d = to->index;
    RPT_CHIP_PRIVATE_S* priv = Priv(to);
    // True only for an HDMI output in mode 0 or 2. Mode 1 therefore skips the disconnect, HDCP and
    // TMDS steps below.
    bool tx = to->type == DEVICE_PORT_TYPE_HDMI_OUT && (mode == 0 || mode == 2);
    if (!tx && IsFace(d)) DetachFace(to);
    if (tx) {
        StepRule(to);
        // An output already fed by this source, for video or audio, keeps its connection; only a
        // real change of source disconnects it first.
        if (to->vUpstream != from && to->aUpstream != from) DrvDisconnectPort(c, to);
        AvUapiTxDisableHdcpCipher(to);
        DrvTxSelectHdcpMode(c, to, to->content.txhdcp != nullptr ? to->content.txhdcp->HdcpMode : 0, 0);
        DrvTxResetHdcpTmds(c, to);
        AvUapiTxSetSinkCapability(to);
    }
    // Inputs 0 and 1 sit on the core of the same number. It has to be stored before InputAudioCode
    // reads it further down.
    if (s < 2 && from->type == DEVICE_PORT_TYPE_HDMI_IN) from->core[0] = static_cast<uint8_t>(s);
    uint8_t bind = priv != nullptr ? priv->u8AdaptiveBind : 0;
    if (d >= 4 && d <= 7 && bind <= 5) {
        // Each table byte holds one bit per output, bit 0 for output 4 up to bit 3 for output 7. A
        // byte of binary 0100 would put output 6 on core 1 and the other three on core 0. A bind
        // value above 5 leaves the core as it was.
        to->core[0] = (RPT_CORE1_OUTPUTS_BY_BIND[bind] >> (d - 4)) & 1;
        if (to->content.video != nullptr && from->content.video != nullptr)
            AvCopyVideoTiming(to->content.video, from->content.video);
    }
    if (to->type == DEVICE_PORT_TYPE_HDMI_OUT) PacketsOff(to, mode, 0xFFFF);
    // An output whose core is still unassigned has no video select to write and is skipped.
    if (d >= 4 && d <= 7 && to->core[0] < 2) {
        uint8_t code = s == 0 ? RPT_VIDEO_SRC_CORE0
                       : s == 1 ? RPT_VIDEO_SRC_CORE1
                       : (s == 20 || s == 24) ? RPT_VIDEO_SRC_PROC0
                       : (s == 21 || s == 25) ? RPT_VIDEO_SRC_PROC1
                       : s == 28 ? RPT_VIDEO_SRC_PORT28 : RPT_VIDEO_SRC_NONE;
        // The field follows the output's core, not its index: output 6 on core 0 writes the TX4
        // select. Outputs bound to one core thus share a source, and the last one routed decides
        // it.
        DrvWr(c, to, to->core[0] == 0 ? RPT_F_ROUTE_TX4_VIDEO : RPT_F_ROUTE_TX5_VIDEO, code);
    }
    AudioOutputs(c, from, to, InputAudioCode(from));
    if (d == 20 || d == 24) {
        // The mux takes the low three bits of the source index: input 1 gives 1 and port 28 gives
        // 4.
        DrvWr(c, to, RPT_F_ROUTE_MUX_A, static_cast<uint8_t>(s & 7));
        if (s < 2) DrvWr(c, to, RPT_F_ROUTE_PROC0_SOURCE_B0, 0);
    } else if (d == 21 || d == 25) {
        DrvWr(c, to, RPT_F_ROUTE_MUX_B, static_cast<uint8_t>(s & 7));
        if (s < 2) DrvWr(c, to, RPT_F_ROUTE_PROC1_SOURCE_B0, 0);
    }
    if (priv != nullptr && from->type == DEVICE_PORT_TYPE_HDMI_IN && s < 2) priv->apstRxCoreOwner[s] = from;
    ClearCopies(to);
    if (priv != nullptr && IsFace(d)) priv->apstActiveFace[RptProcOfFace(d)] = to;
    return AvOk;
}

AvRet Route2k2(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t) {
    uint16_t s = from->index, d = to->index;
    RPT_CHIP_PRIVATE_S* priv = Priv(to);
    // The audio link must already be in place when this runs, because the function only reads it
    // and never sets it.
    bool audioToo = to->aUpstream == from;
    if (d == 4 || d == 5) {
        StepRule(to);
        // With a single Rx core, only owner slot 0 is used. A different input that holds the core
        // is disconnected before the new one takes it, so the owner may be updated only at the
        // end.
        AvPort* old = priv != nullptr ? priv->apstRxCoreOwner[0] : nullptr;
        if (old != nullptr && old != from && from->type == DEVICE_PORT_TYPE_HDMI_IN) DrvDisconnectPort(c, old);
        DrvTxReset(c, to);
        if (from->type == DEVICE_PORT_TYPE_HDMI_IN) from->core[0] = 0;
        if (to->content.tx != nullptr) to->content.tx->TxLocked = 0;
        if (to->content.video != nullptr) to->content.video->PacketFlags = 0;
        if (to->content.audio != nullptr) to->content.audio->PacketFlags = 0;
        // Bits 0, 7, 11 and 12 are clear in this mask, so it does not include the 0x1800 packets
        // that PacketsOff disables in mode 1.
        AvUapiTxSetPacketEnable(to, 0xE77E, 0);
        RPT_FIELD_E video = d == 4 ? RPT_F_ROUTE_TX4_VIDEO : RPT_F_ROUTE_TX5_VIDEO;
        RPT_FIELD_E audio = d == 4 ? RPT_F_ROUTE_TX4_AUDIO : RPT_F_ROUTE_TX5_AUDIO;
        // Inputs need the mux and the core select together. The other sources touch one select
        // each: 10 and 11 only audio, 20, 24 and 28 only video.
        if (s <= 1) {
            DrvWr(c, to, RPT_F_ROUTE_MUX_A, static_cast<uint8_t>(s));
            DrvWr(c, to, video, RPT_VIDEO_SRC_CORE0);
            if (audioToo) DrvWr(c, to, audio, RPT_AUDIO_SRC_CORE0);
        } else if (s == 10 || s == 11) {
            DrvWr(c, to, audio, s == 10 ? RPT_AUDIO_SRC_IN10 : RPT_AUDIO_SRC_IN11);
        } else if (s == 20 || s == 24) {
            DrvWr(c, to, video, RPT_VIDEO_SRC_PROC0);
        } else if (s == 28) {
            DrvWr(c, to, video, RPT_VIDEO_SRC_PORT28);
        }
    } else if (d == 20 || d == 24) {
        DetachFace(to);
        // Sources other than these leave the processor's select as it was.
        if (s <= 1) DrvWr(c, to, RPT_F_ROUTE_PROC0_SOURCE, RPT_PROC_SRC_INPUT);
        else if (s == 16) DrvWr(c, to, RPT_F_ROUTE_PROC0_SOURCE, RPT_PROC_SRC_PORT16);
        else if (s == 28) DrvWr(c, to, RPT_F_ROUTE_PROC0_SOURCE, RPT_PROC_SRC_PORT28);
    } else if (d == 8) {
        DrvWr(c, to, RPT_F_ROUTE_AUD8_OUT, RPT_AUDIO_OUT_OFF);
        DrvWr(c, to, RPT_F_ROUTE_AUD8_SOURCE,
              s <= 1 ? RPT_AUDIO_SRC_CORE0 : s == 4 ? RPT_AUDIO_SRC_TX4 : s == 5 ? RPT_AUDIO_SRC_TX5 : RPT_AUDIO_SRC_NONE);
    } else if (d == 10) {
        DrvWr(c, to, RPT_F_ROUTE_AUD8_OUT, RPT_AUDIO_OUT_OFF);
    }
    if (priv != nullptr && s < 4 && from->type == DEVICE_PORT_TYPE_HDMI_IN) priv->apstRxCoreOwner[0] = from;
    if (priv != nullptr && (d == 20 || d == 24)) priv->apstActiveFace[RptProcOfFace(d)] = to;
    ClearCopies(to);
    return AvOk;
}

AvRet Route2k8(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t mode) {
    uint16_t s = from->index, d = to->index;
    RPT_CHIP_PRIVATE_S* priv = Priv(to);
    bool tx = to->type == DEVICE_PORT_TYPE_HDMI_OUT && (mode == 0 || mode == 2);
    if ((!tx || mode == 1) && IsFace(d)) DetachFace(to);
    if (tx) {
        StepRule(to);
        if (to->vUpstream != from && to->aUpstream != from) DrvDisconnectPort(c, to);
        if (to->core[0] != 0xFF) DrvTxReset(c, to);
    }
    // The present routing is read back from the chip, not from the port structures, and the new
    // one is worked out from it before a mux or video select is written.
    uint8_t muxA = DrvRd(c, to, RPT_F_ROUTE_MUX_A), muxB = DrvRd(c, to, RPT_F_ROUTE_MUX_B);
    uint8_t s4 = DrvRd(c, to, RPT_F_ROUTE_TX4_VIDEO), s5 = DrvRd(c, to, RPT_F_ROUTE_TX5_VIDEO);
    // Only the low bit of each select counts. Selects 0 and 1 for outputs 4 and 5 give state 0, 1
    // and 0 give state 1, both 0 give state 2, both 1 give state 3.
    uint8_t st = (!(s4 & 1) && (s5 & 1)) ? 0 : ((s4 & 1) && !(s5 & 1)) ? 1 : (!(s4 & 1) && !(s5 & 1)) ? 2 : 3;
    if (s <= 3 && (d == 4 || d == 5)) {
        uint8_t in = static_cast<uint8_t>(s);
        bool to4 = d == 4;
        // Two outputs share two muxes, and a change for one must not disturb the other. Each
        // branch moves only the routed output, so the other keeps its core and input.
        switch (st) {
            case 2:
                // Both outputs run from mux A, so B is idle. With A on 0, routing input 2 to
                // output 4 loads B with 2 and moves output 4 to core 1, giving state 1. An input
                // equal to A needs no change.
                if (in != muxA) muxB = in, st = to4 ? 1 : 0;
                break;
            case 3:
                if (in != muxB) muxA = in, st = to4 ? 0 : 1;
                break;
            case 0:
                if (to4) {
                    // The wanted input is already on the other output's mux, so both share that
                    // core and mux A is parked. The formula gives 4 to 7, which matches none of
                    // inputs 0 to 3: B at 1 parks A at 6, B at 3 parks it at 4.
                    if (in == muxB) muxA = static_cast<uint8_t>(((muxB + 1) | 4) & 7), st = 3;
                    else if (in != muxA) muxA = in;
                } else {
                    if (in == muxA) muxB = static_cast<uint8_t>(((muxA + 1) | 4) & 7), st = 2;
                    else if (in != muxB) muxB = in;
                }
                break;
            default:
                if (to4) {
                    if (in == muxA) muxB = static_cast<uint8_t>(((muxA + 1) | 4) & 7), st = 2;
                    else if (in != muxB) muxB = in;
                } else {
                    if (in == muxB) muxA = static_cast<uint8_t>(((muxB + 1) | 4) & 7), st = 3;
                    else if (in != muxA) muxA = in;
                }
                break;
        }
    }
    // Selects as core numbers for the state: 0 (4 on 0, 5 on 1), 1 crossed, 2 both 0, 3 both 1.
    static constexpr uint8_t kS4[4] = {0, 1, 0, 1}, kS5[4] = {1, 0, 0, 1};
    s4 = kS4[st];
    s5 = kS5[st];
    int n = 0;
    // Only the first four ports of the device are visited, so the inputs must lead the list for
    // their cores to be updated.
    for (AvPort* q = to->device->port; q != nullptr && q->device == to->device && n < 4; q = q->next, ++n) {
        if (q->type != DEVICE_PORT_TYPE_HDMI_IN || q->index > 3) continue;
        uint8_t core = 0xFF;
        // In state 3 mux A is idle, and in state 2 mux B is, so a leftover value there must not
        // give an input a core. Inputs on neither mux get 0xFF.
        if (q->index == muxA && st != 3) core = 0;
        else if (q->index == muxB && st != 2) core = 1;
        q->core[0] = core;
        if (priv != nullptr && core < 2) priv->apstRxCoreOwner[core] = q;
    }
    if (priv != nullptr && st == 2) priv->apstRxCoreOwner[1] = nullptr;
    if (priv != nullptr && st == 3) priv->apstRxCoreOwner[0] = nullptr;
    // The output's own core is fixed by its index, whichever Rx core feeds it; the feeding core is
    // in s4 and s5.
    if (d == 4) to->core[0] = 0;
    if (d == 5) to->core[0] = 1;
    if (d == 20 || d == 24) DrvWr(c, to, RPT_F_ROUTE_PROC0_SOURCE_B0, 0);
    if (d == 21 || d == 25) DrvWr(c, to, RPT_F_ROUTE_PROC1_SOURCE_B0, 0);
    if (priv != nullptr && IsFace(d)) priv->apstActiveFace[RptProcOfFace(d)] = to;
    ClearCopies(to);
    if (to->type == DEVICE_PORT_TYPE_HDMI_OUT) PacketsOff(to, mode, 0xFFFF);
    // Both muxes are set after the packets went off and before the output's video select, so the
    // select does not point at a core still on its old input.
    DrvWr(c, to, RPT_F_ROUTE_MUX_A, muxA);
    DrvWr(c, to, RPT_F_ROUTE_MUX_B, muxB);
    if (d == 4 || d == 5) {
        // Must agree with kS4 and kS5: output 4 is on core 1 in states 1 and 3, output 5 in states
        // 0 and 3.
        bool onCore1 = d == 4 ? (st == 1 || st == 3) : (st == 0 || st == 3);
        uint8_t code = onCore1 ? RPT_AUDIO_SRC_CORE1 : RPT_AUDIO_SRC_CORE0;
        if (s == 10) {
            // Audio 10 uses output 8's side and audio 11 output 9's, so that output is turned off
            // and its source cleared before the port serves as an input.
            DrvWr(c, to, RPT_F_ROUTE_AUD8_OUT, RPT_AUDIO_OUT_OFF);
            DrvWr(c, to, RPT_F_ROUTE_AUD8_SOURCE, RPT_AUDIO_SRC_NONE);
            code = RPT_AUDIO_SRC_IN10;
        } else if (s == 11) {
            DrvWr(c, to, RPT_F_ROUTE_AUD9_OUT, RPT_AUDIO_OUT_OFF);
            DrvWr(c, to, RPT_F_ROUTE_AUD9_SOURCE, RPT_AUDIO_SRC_NONE);
            code = RPT_AUDIO_SRC_IN11;
        }
        if (to->aUpstream == from) DrvWr(c, to, d == 4 ? RPT_F_ROUTE_TX4_AUDIO : RPT_F_ROUTE_TX5_AUDIO, code);
        uint8_t proc = onCore1 ? RPT_VIDEO_SRC_PROC1 : RPT_VIDEO_SRC_PROC0;
        bool face = IsFace(s);
        // Writing the routed output's select is enough, since no state change above moves the
        // other output.
        if (d == 4) DrvWr(c, to, RPT_F_ROUTE_TX4_VIDEO, face ? proc : s4);
        else DrvWr(c, to, RPT_F_ROUTE_TX5_VIDEO, face ? proc : s5);
    }
    // Runs after the loop that hands out Rx cores, because InputAudioCode reads the new core.
    // Sources 6 and 7 are left out here.
    if (d >= 8 && d <= 11 && s != 6 && s != 7) AudioOutputs(c, from, to, InputAudioCode(from));
    if (to->type == DEVICE_PORT_TYPE_HDMI_OUT) AvUapiTxSetHdmiMode(to);
    return AvOk;
}

}  // namespace

// Picks the route function by chip kind; other kinds return AvOk with nothing written. The
// source's device is not checked, and the upstream links that the route functions compare are
// expected to be set by the caller.
AvRet DrvConnectPortOther(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t mode) {
    if (from == nullptr || to == nullptr || to->device == nullptr) return AvInvalidParameter;
    switch (c.enKind) {
        case RPT_KIND_2K6: return Route2k6(c, from, to, mode);
        case RPT_KIND_2K2: return Route2k2(c, from, to, mode);
        case RPT_KIND_2K8: return Route2k8(c, from, to, mode);
        default: return AvOk;
    }
}

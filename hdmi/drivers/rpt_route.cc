// Route programming of the two-core chips: rpt2k6 (inputs on fixed cores,
// outputs paired onto the cores by the adaptive-bind value), rpt2k2 (one
// input mux) and rpt2k8 (two input muxes shared by outputs 4 and 5).
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr int kMaxPortWalk = 25;

RPT_CHIP_PRIVATE_S* Priv(AvPort* p) { return static_cast<RPT_CHIP_PRIVATE_S*>(p->device->extension); }

bool IsFace(uint16_t i) { return i == 20 || i == 24 || i == 21 || i == 25; }
uint16_t Partner(uint16_t i) { return i == 20 ? 24 : i == 24 ? 20 : i == 21 ? 25 : 21; }

// The other face of a video processor loses every video link of the device.
void DetachFace(AvPort* to) {
    AvPort* partner = nullptr;
    int n = 0;
    for (AvPort* q = to->device->port; q != nullptr && q->device == to->device && n < kMaxPortWalk; q = q->next, ++n)
        if (q->index == Partner(to->index)) partner = q;
    if (partner == nullptr) return;
    n = 0;
    for (AvPort* q = to->device->port; q != nullptr && q->device == to->device && n < kMaxPortWalk; q = q->next, ++n) {
        if (q->vUpstream == partner) q->vUpstream = nullptr;
        if (q->vDownstream == partner) q->vDownstream = nullptr;
        if (q->vNext == partner) q->vNext = partner->vNext;
    }
    partner->vUpstream = partner->vNext = partner->vDownstream = nullptr;
}

// A Tx destination of a video route: restart its pass count, or mark its
// hot-plug for a re-read once it ran.
void StepRule(AvPort* to) {
    if (to->content.tx == nullptr) return;
    if (to->content.tx->PassCount < 6) to->content.tx->PassCount = 0;
    else to->content.tx->HpdState = AV_TX_HPD_RELOCK;
}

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

void ClearCopies(AvPort* to) {
    if (to->type == 8 && to->content.scaler != nullptr)
        for (uint8_t& b : to->content.scaler->au8Drv) b = 0;
    if (to->type == 9 && to->content.color != nullptr)
        for (uint8_t& b : to->content.color->au8Drv) b = 0;
}

// Audio output codes of destinations 8-11 on the two-core chips.
void AudioOutputs(AvPort* from, AvPort* to, uint8_t inCode) {
    uint32_t ctl = DrvPortWord(to, 0x00);
    uint16_t s = from->index, d = to->index;
    if (d == 10) DrvWrByte(ctl, 0x9D, 0xFF);
    if (d == 11) DrvWrByte(ctl, 0x9E, 0xFF);
    if (d != 8 && d != 9) return;
    uint8_t code = 0;
    if (s < 4) code = inCode;
    else if (s == 4 || s == 5) {
        AvUapiTxSetArc(from, 1);
        code = s == 4 ? 3 : 4;
    } else if (s == 6) code = 7;
    else if (s == 7) code = 8;
    else if (d == 8 && s == 11) code = 6;
    else if (d == 9 && s == 10) code = 5;
    if (d == 8) {
        DrvWrByte(ctl, 0x9D, 0xFF);
        DrvWrBits(ctl, 0x0A, 0xF0, 4, code);
    } else {
        DrvWrByte(ctl, 0x9E, 0xFF);
        DrvWrBits(ctl, 0x0A, 0x0F, 0, code);
    }
}

AvRet Route2k6(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t mode) {
    uint16_t s = from->index, d = to->index;
    RPT_CHIP_PRIVATE_S* priv = Priv(to);
    bool tx = to->type == 5 && (mode == 0 || mode == 2);
    if (!tx && IsFace(d)) DetachFace(to);
    if (tx) {
        StepRule(to);
        if (to->vUpstream != from && to->aUpstream != from) DrvDisconnectPort(c, to);
        AvUapiTxDisableHdcpCipher(to);
        DrvTxSelectHdcpMode(c, to, to->content.txhdcp != nullptr ? to->content.txhdcp->HdcpMode : 0, 0);
        DrvTxResetHdcpTmds(c, to);
        AvUapiTxSetSinkCapability(to);
    }
    if (s < 2 && from->type == 0) from->core[0] = static_cast<uint8_t>(s);
    uint8_t bind = priv != nullptr ? priv->u8AdaptiveBind : 0;
    static constexpr uint8_t kCore1[6] = {0x0C, 0x0A, 0x06, 0x09, 0x05, 0x03};  // bits: outputs 4-7
    if (d >= 4 && d <= 7 && bind <= 5) {
        to->core[0] = (kCore1[bind] >> (d - 4)) & 1;
        if (to->content.video != nullptr && from->content.video != nullptr)
            AvCopyVideoTiming(to->content.video, from->content.video);
    }
    if (to->type == 5) PacketsOff(to, mode, 0xFFFF);
    if (d >= 4 && d <= 7 && to->core[0] < 2) {
        uint8_t code = s == 0 ? 0 : s == 1 ? 1 : (s == 20 || s == 24) ? 2 : (s == 21 || s == 25) ? 3 : s == 28 ? 4 : 7;
        uint32_t route = DrvPortWord(to, 0x01);
        if (to->core[0] == 0) DrvWrBits(route, 0x05, 0x07, 0, code);
        else DrvWrBits(route, 0x05, 0x38, 3, code);
    }
    uint8_t inCode = (s < 4 && from->core[0] < 2) ? static_cast<uint8_t>(from->core[0] + 1) : 0;
    AudioOutputs(from, to, inCode);
    uint32_t ctl = DrvPortWord(to, 0x00), route = DrvPortWord(to, 0x01);
    if (d == 20 || d == 24) {
        DrvWrBits(ctl, 0x01, 0x70, 4, static_cast<uint8_t>(s & 7));
        if (s < 2) DrvWrBits(route, 0x04, 0x01, 0, 0);
    } else if (d == 21 || d == 25) {
        DrvWrBits(ctl, 0x01, 0x07, 0, static_cast<uint8_t>(s & 7));
        if (s < 2) DrvWrBits(route, 0x04, 0x10, 4, 0);
    }
    if (priv != nullptr && from->type == 0 && s < 2) priv->apstRxCoreOwner[s] = from;
    ClearCopies(to);
    if (priv != nullptr && IsFace(d)) priv->apstActiveFace[RptProcOfFace(d)] = to;
    return AvOk;
}

AvRet Route2k2(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t) {
    uint16_t s = from->index, d = to->index;
    RPT_CHIP_PRIVATE_S* priv = Priv(to);
    uint32_t ctl = DrvPortWord(to, 0x00), route = DrvPortWord(to, 0x01);
    bool audioToo = to->aUpstream == from;
    if (d == 4 || d == 5) {
        StepRule(to);
        AvPort* old = priv != nullptr ? priv->apstRxCoreOwner[0] : nullptr;
        if (old != nullptr && old != from && from->type == 0) DrvDisconnectPort(c, old);
        DrvTxReset(c, to);
        if (from->type == 0) from->core[0] = 0;
        if (to->content.tx != nullptr) to->content.tx->TxLocked = 0;
        if (to->content.video != nullptr) to->content.video->PacketFlags = 0;
        if (to->content.audio != nullptr) to->content.audio->PacketFlags = 0;
        AvUapiTxSetPacketEnable(to, 0xE77E, 0);
        uint8_t selMask = d == 4 ? 0x07 : 0x38, selShift = d == 4 ? 0 : 3;
        uint8_t audMask = d == 4 ? 0xF0 : 0x0F, audShift = d == 4 ? 4 : 0;
        if (s <= 1) {
            DrvWrBits(ctl, 0x01, 0x70, 4, static_cast<uint8_t>(s));
            DrvWrBits(route, 0x05, selMask, selShift, 0);
            if (audioToo) DrvWrBits(ctl, 0x08, audMask, audShift, 1);
        } else if (s == 10 || s == 11) {
            DrvWrBits(ctl, 0x08, audMask, audShift, s == 10 ? 5 : 6);
        } else if (s == 20 || s == 24) {
            DrvWrBits(route, 0x05, selMask, selShift, 2);
        } else if (s == 28) {
            DrvWrBits(route, 0x05, selMask, selShift, 4);
        }
    } else if (d == 20 || d == 24) {
        DetachFace(to);
        uint8_t v = s <= 1 ? 0 : s == 16 ? 2 : s == 28 ? 3 : 0xFF;
        if (v != 0xFF) DrvWrBits(route, 0x04, 0x03, 0, v);
    } else if (d == 8) {
        DrvWrByte(ctl, 0x9D, 0xFF);
        DrvWrBits(ctl, 0x0A, 0xF0, 4, s <= 1 ? 1 : s == 4 ? 3 : s == 5 ? 4 : 0);
    } else if (d == 10) {
        DrvWrByte(ctl, 0x9D, 0xFF);
    }
    if (priv != nullptr && s < 4 && from->type == 0) priv->apstRxCoreOwner[0] = from;
    if (priv != nullptr && (d == 20 || d == 24)) priv->apstActiveFace[RptProcOfFace(d)] = to;
    ClearCopies(to);
    return AvOk;
}

AvRet Route2k8(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t mode) {
    uint16_t s = from->index, d = to->index;
    RPT_CHIP_PRIVATE_S* priv = Priv(to);
    bool tx = to->type == 5 && (mode == 0 || mode == 2);
    if ((!tx || mode == 1) && IsFace(d)) DetachFace(to);
    if (tx) {
        StepRule(to);
        if (to->vUpstream != from && to->aUpstream != from) DrvDisconnectPort(c, to);
        if (to->core[0] != 0xFF) DrvTxReset(c, to);
    }
    uint32_t ctl = DrvPortWord(to, 0x00), route = DrvPortWord(to, 0x01);
    uint8_t muxA = DrvRdBits(ctl, 0x01, 0x70, 4), muxB = DrvRdBits(ctl, 0x01, 0x07, 0);
    uint8_t s4 = DrvRdBits(route, 0x05, 0x07, 0), s5 = DrvRdBits(route, 0x05, 0x38, 3);
    uint8_t st = (!(s4 & 1) && (s5 & 1)) ? 0 : ((s4 & 1) && !(s5 & 1)) ? 1 : (!(s4 & 1) && !(s5 & 1)) ? 2 : 3;
    if (s <= 3 && (d == 4 || d == 5)) {
        uint8_t in = static_cast<uint8_t>(s);
        bool to4 = d == 4;
        switch (st) {
            case 2:
                if (in != muxA) muxB = in, st = to4 ? 1 : 0;
                break;
            case 3:
                if (in != muxB) muxA = in, st = to4 ? 0 : 1;
                break;
            case 0:
                if (to4) {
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
    for (AvPort* q = to->device->port; q != nullptr && q->device == to->device && n < 4; q = q->next, ++n) {
        if (q->type != 0 || q->index > 3) continue;
        uint8_t core = 0xFF;
        if (q->index == muxA && st != 3) core = 0;
        else if (q->index == muxB && st != 2) core = 1;
        q->core[0] = core;
        if (priv != nullptr && core < 2) priv->apstRxCoreOwner[core] = q;
    }
    if (priv != nullptr && st == 2) priv->apstRxCoreOwner[1] = nullptr;
    if (priv != nullptr && st == 3) priv->apstRxCoreOwner[0] = nullptr;
    if (d == 4) to->core[0] = 0;
    if (d == 5) to->core[0] = 1;
    if (d == 20 || d == 24) DrvWrBits(route, 0x04, 0x01, 0, 0);
    if (d == 21 || d == 25) DrvWrBits(route, 0x04, 0x10, 4, 0);
    if (priv != nullptr && IsFace(d)) priv->apstActiveFace[RptProcOfFace(d)] = to;
    ClearCopies(to);
    if (to->type == 5) PacketsOff(to, mode, 0xFFFF);
    DrvWrBits(ctl, 0x01, 0x70, 4, muxA);
    DrvWrBits(ctl, 0x01, 0x07, 0, muxB);
    if (d == 4 || d == 5) {
        bool onCore1 = d == 4 ? (st == 1 || st == 3) : (st == 0 || st == 3);
        uint8_t code = onCore1 ? 2 : 1;
        if (s == 10) {
            DrvWrByte(ctl, 0x9D, 0xFF);
            DrvWrBits(ctl, 0x0A, 0xF0, 4, 0);
            code = 5;
        } else if (s == 11) {
            DrvWrByte(ctl, 0x9E, 0xFF);
            DrvWrBits(ctl, 0x0A, 0x0F, 0, 0);
            code = 6;
        }
        if (to->aUpstream == from) DrvWrBits(ctl, 0x08, d == 4 ? 0xF0 : 0x0F, d == 4 ? 4 : 0, code);
        bool face = IsFace(s);
        if (d == 4) DrvWrBits(route, 0x05, 0x07, 0, face ? (onCore1 ? 3 : 2) : s4);
        else DrvWrBits(route, 0x05, 0x38, 3, face ? (onCore1 ? 3 : 2) : s5);
    }
    uint8_t inCode = (s < 4 && from->core[0] < 2) ? static_cast<uint8_t>(from->core[0] + 1) : 0;
    if (d >= 8 && d <= 11 && s != 6 && s != 7) AudioOutputs(from, to, inCode);
    if (to->type == 5) AvUapiTxSetHdmiMode(to);
    return AvOk;
}

}  // namespace

AvRet DrvConnectPortOther(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t mode) {
    if (from == nullptr || to == nullptr || to->device == nullptr) return AvInvalidParameter;
    switch (c.enKind) {
        case RPT_KIND_2K6: return Route2k6(c, from, to, mode);
        case RPT_KIND_2K2: return Route2k2(c, from, to, mode);
        case RPT_KIND_2K8: return Route2k8(c, from, to, mode);
        default: return AvOk;
    }
}

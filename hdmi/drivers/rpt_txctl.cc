// Output control of the repeater drivers: the Tx HDCP mode bits, the Tx
// reset, the port reset, route programming between two ports of one chip,
// disconnect, the per-pass Tx HDCP routine, the Tx packet enables and the
// sink capability bits.
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr int kMaxPortWalk = 25;

inline uint8_t& Hdcp2Running(AvTxHdcpContent* th) { return th->u8Spare0; }


// Enable bit (Tx core page register, bit) and staged bit of each packet flag.
struct PacketBits {
    uint16_t u16Flag;
    uint8_t u8Reg, u8Bit;
    uint16_t u16Staged;
};
constexpr PacketBits kPackets[] = {
    {0x0001, 0x50, 1, 0x002}, {0x0002, 0x50, 3, 0x008}, {0x0004, 0x51, 3, 0x020}, {0x0008, 0x50, 2, 0x004},
    {0x0010, 0x51, 4, 0x040}, {0x0020, 0x51, 4, 0x080}, {0x0040, 0x51, 5, 0x100}, {0x0080, 0x51, 2, 0x200},
    {0x0100, 0x50, 4, 0x010}, {0x0200, 0x50, 0, 0x001}, {0x0800, 0x51, 1, 0x000}, {0x1000, 0x51, 0, 0x000},
    {0x2000, 0x51, 6, 0x400}, {0x4000, 0x51, 7, 0x800},
};

// Mute the content of an output (black screen and audio) to the value.
void MuteContent(AvPort* p, uint8_t u8Mute) {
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
        if (q->vNext == partner) q->vNext = partner->vNext;
    }
    partner->vUpstream = partner->vNext = partner->vDownstream = nullptr;
}

void ClearTimingCopy(AvPort* p) {
    if (p->type == 8 && p->content.scaler != nullptr) {
        for (uint8_t& b : p->content.scaler->au8Drv) b = 0;
    } else if (p->type == 9 && p->content.color != nullptr) {
        for (uint8_t& b : p->content.color->au8Drv) b = 0;
    }
}

}  // namespace

AvRet DrvTxSelectHdcpMode(const RPT_CHIP_S& c, AvPort* p, uint32_t u32Version, uint8_t u8Force) {
    uint32_t main = DrvTxMainPage(c, p);
    if (main == 0) return AvOk;
    uint8_t en = u32Version >= 3 && u32Version <= 6 ? 1 : 0;
    uint8_t h22 = u32Version == 5 || u32Version == 6 ? 1 : 0;
    int bit = DrvIsTx(c, p) ? p->index - 4 : -1;
    uint32_t ctl = DrvPortWord(p, 0x00);
    uint8_t m = bit >= 0 ? static_cast<uint8_t>(1u << bit) : 0;
    uint8_t b = static_cast<uint8_t>(bit >= 0 ? bit : 0);
    uint8_t cur22 = bit >= 0 ? DrvRdBits(ctl, 0x95, m, b) : 0;
    uint8_t curEn = bit >= 0 ? DrvRdBits(ctl, 0x94, m, b) : 0;
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    if (cur22 != h22 || curEn != en || u8Force == 1) {
        DrvWrBits(main, 0xB0, 0x10, 4, 0);
        DrvWrBits(h2, 0x0B, 0x02, 1, 0);
        if (bit >= 0) {
            DrvWrBits(ctl, 0x93, m, b, 0);
            DrvWrBits(ctl, 0x95, m, b, h22);
            DrvWrBits(ctl, 0x94, m, b, en);
            DrvWrBits(ctl, 0x93, m, b, 1);
        }
        DrvTxToggleHpd(c, p);
    }
    uint8_t fin = 1;
    if (u32Version == 0) {
        MuteContent(p, 0);
        DrvTxSetTmds(c, p, 1);
        fin = 0;
    }
    DrvWrBits(main, 0xB0, 0x10, 4, fin);
    DrvWrBits(h2, 0x0B, 0x02, 1, fin);
    return AvOk;
}

// The HDCP/TMDS half of the Tx reset.
static void ResetHdcpTmds(const RPT_CHIP_S& c, AvPort* p) {
    AvUapiTxDisableHdcpCipher(p);
    DrvTxSelectHdcpMode(c, p, p->content.txhdcp != nullptr ? p->content.txhdcp->HdcpMode : 0, 0);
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
    bool defaults;
    switch (c.enKind) {
        case RPT_KIND_2K1: defaults = p->core[0] == 0 && DrvCountTxPortsSameSource(c, p) == 0; break;
        case RPT_KIND_2K6: defaults = DrvCountTxPortsSameSource(c, p) == -1; break;
        default: defaults = true; break;
    }
    uint32_t core = DrvTxCorePage(c, p);
    if (defaults && core != 0) {
        AvUapiTxSetHdmiMode(p);
        DrvWrByte(core, 0x53, 0x04);
        DrvWrByte(core, 0x23, 0x80);
        for (uint8_t r : {0x20, 0x21, 0x00, 0x50, 0x51, 0x2B}) DrvWrByte(core, r, 0x00);
        DrvWrByte(core, 0x1A, 0xB0);
        if (c.enKind != RPT_KIND_2K2) {
            uint32_t pk = DrvTxPacketPage(c, p);
            DrvWrBits(pk, 0xFB, 0x7F, 0, 0);
            DrvWrByte(pk, 0xFC, 0);
        }
    }
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    DrvWrBits(h2, 0x0B, 0x40, 6, 1);
    DrvWrByte(main, 0x02, 0);
    DrvWrByte(main, 0x03, 0);
    DrvWrBits(h2, 0x08, 0x01, 0, 1);
    DrvWrBits(h2, 0x28, 0x01, 0, 1);
    if (c.enKind != RPT_KIND_2K2) {
        static const uint8_t k330[2] = {330 >> 8, 330 & 0xFF};
        AvRegWriteBlock(h2, 0x06, 2, k330);
    }
    AvUapiTxClearRxIdReady(p);
    if (p->content.cec != nullptr && p->content.cec->Enable) {
        AvUapiCecSetEnable(p);
        AvUapiCecSetLogAddr(p);
    }
    if (p->content.video != nullptr) {
        p->content.video->ColorSpace = 0;  // RGB until the next AVI InfoFrame says otherwise
        p->content.video->InColorCode = 0x80;
        p->content.video->OutColorCode = 0x80;
        p->content.video->PacketFlags = 0;
    }
    if (p->content.audio != nullptr) {
        p->content.audio->PacketFlags = 0;
        p->content.audio->AudioSetting = 0;
    }
    AvTxContent* tx = p->content.tx;
    if (c.enKind == RPT_KIND_2K8 && tx->ScdcOn && tx->HpdState != AV_TX_HPD_NO_SINK) {
        tx->ScdcOn = 0;
        DrvTxDdcAccess(c, p, 1, 0xA8, 0x20, 0);
        if (DrvTxDdcAccess(c, p, 0, 0xA8, 0x20, 0) != 0) DrvTxDdcAccess(c, p, 1, 0xA8, 0x20, 0);
    }
    return AvOk;
}

AvRet DrvResetPort(const RPT_CHIP_S& c, AvPort* p) {
    bool rx = p->type == 0 || (p->type == 1 && c.enKind != RPT_KIND_2K1);
    bool tx = (p->type == 5 || (p->type == 6 && c.enKind != RPT_KIND_2K1)) && DrvIsTx(c, p);
    if (rx) {
        AvDebugPrint("--------------Rx %d Reset Port------------", p->index + 1);
        DrvRxDisableHpa(c, p);
        DrvRxRestartEq(c, p);
    } else if (tx) {
        DrvTxReset(c, p);
        DrvTxEnableCore(c, p);
        uint32_t main = DrvTxMainPage(c, p);
        DrvWrByte(main, 0xC4, 0x00);
        DrvWrField(main, RPT_F_TX_EDID_SEGMENTS, 0x0F);
    }
    return AvOk;
}

AvRet DrvDisconnectPort(const RPT_CHIP_S& c, AvPort* p) {
    bool out = c.enKind == RPT_KIND_2K1 ? p->type == 5 : DrvIsTx(c, p);
    bool in = c.enKind == RPT_KIND_2K1 ? p->type == 0 : p->index < 4;
    if (out) {
        if (c.enKind == RPT_KIND_2K6 || c.enKind == RPT_KIND_2K8) ResetHdcpTmds(c, p);
        else DrvTxReset(c, p);
    } else if (in) {
        DrvRxDisableHpa(c, p);
        if (p->content.rx != nullptr) {
            p->content.rx->RxHpdState = AV_RX_HPD_LOW;
            p->content.rx->LockDelay = 0;
        }
    } else {
        return AvOk;
    }
    p->core[0] = 0xFF;
    return AvOk;
}

AvRet DrvConnectPort(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t mode) {
    if (c.enKind != RPT_KIND_2K1) return DrvConnectPortOther(c, from, to, mode);
    uint16_t d = to->index, s = from->index;
    if ((to->type != 5 || mode == 1) && (d == 20 || d == 24)) {
        DetachPartner(to, d == 20 ? 24 : 20);
    } else if (to->type == 5 && to->content.tx != nullptr && (mode == 0 || mode == 2)) {
        if (to->content.tx->PassCount < 6) to->content.tx->PassCount = 0;
        else to->content.tx->HpdState = AV_TX_HPD_RELOCK;
        if (to->core[0] != 0xFF) DrvTxReset(c, to);
    }
    if (d == 4 || d == 5) {
        to->core[0] = 0;
        AvDebugPrint("Port(%d) HdmiCore: %d", d, 0);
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
    uint32_t ctl = DrvPortWord(to, 0x00), route = DrvPortWord(to, 0x01);
    if (d == 4 || d == 5) {
        DrvWrBits(route, 0x09, d == 4 ? 0x03 : 0x30, d == 4 ? 0 : 4, 0);
        if (s == 0) DrvWrBits(route, 0x05, 0x07, 0, 0);
        else if (s == 20 || s == 24) DrvWrBits(route, 0x05, 0x07, 0, 2);
        else if (s == 28) DrvWrBits(route, 0x05, 0x07, 0, 4);
        if (s == 0) {
            if (mode == 1 || mode == 2) DrvWrBits(ctl, 0x08, 0x70, 4, 1);
        } else if (s == 10) {
            DrvWrByte(ctl, 0x9D, 0xFF);
            DrvWrBits(ctl, 0x0A, 0x70, 4, 0);
            DrvWrBits(ctl, 0x08, 0x70, 4, 5);
        } else if (DrvRdBits(ctl, 0x08, 0x70, 4) != 5) {
            DrvWrBits(ctl, 0x08, 0x70, 4, 1);
        }
    } else if (d == 8) {
        DrvWrByte(ctl, 0x9D, 0xFF);
        uint8_t code = 0;
        if (s == 0) code = 1;
        else if (s == 4 || s == 5) {
            AvUapiTxSetArc(from, 1);
            code = 4;
        }
        DrvWrBits(ctl, 0x0A, 0x70, 4, code);
    } else if (d == 10) {
        DrvWrByte(ctl, 0x9D, 0xFF);
    } else if (d == 20 || d == 24) {
        if (s == 0) DrvWrBits(route, 0x04, 0x03, 0, 0);
        else if (s == 28) DrvWrBits(route, 0x04, 0x03, 0, 3);
    } else if (d == 32) {
        if (s == 0) DrvWrBits(route, 0x04, 0x70, 4, 0);
        else if (s == 20 || s == 24) DrvWrBits(route, 0x04, 0x70, 4, 2);
        else if (s == 28) DrvWrBits(route, 0x04, 0x70, 4, 4);
    }
    ClearTimingCopy(to);
    if ((d == 20 || d == 24) && to->device->extension != nullptr)
        static_cast<RPT_CHIP_PRIVATE_S*>(to->device->extension)->apstActiveFace[0] = to;
    return AvOk;
}

AvRet DrvTxHdcpRoutine(const RPT_CHIP_S& c, AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvTxHdcpContent* th = p->content.txhdcp;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || th == nullptr || main == 0) return AvOk;
    uint32_t h2 = DrvTxHdcp2Page(c, p);
    uint8_t k = static_cast<uint8_t>(p->index - 4);
    bool k2k1 = c.enKind == RPT_KIND_2K1, k2k2 = c.enKind == RPT_KIND_2K2;
    bool laterChips = c.enKind == RPT_KIND_2K2 || c.enKind == RPT_KIND_2K8;
    if (th->VersionChanged == 1) {
        DrvWrBits(main, 0xB0, 0x10, 4, 0);
        DrvWrBits(h2, 0x0B, 0x02, 1, 0);
        th->VersionChanged = 2;
    } else if (th->VersionChanged == 2) {
        DrvTxSelectHdcpMode(c, p, th->HdcpMode, 1);
        th->VersionChanged = 0;
    }
    if (!th->Probed && !th->Hdcp2p2Capable) return AvOk;
    uint8_t c14 = DrvRdBits(main, 0xB0, 0x80, 7);
    uint8_t c22 = DrvRdBits(h2, 0x00, 0x01, 0);
    th->Encrypting = (c14 || c22) ? 1 : 0;
    uint8_t state = DrvRdBits(main, 0xC8, 0x0F, 0);
    uint8_t err14 = DrvRdBits(main, 0xC5, 0x80, 7);
    th->BksvReady = DrvRdBits(main, 0xC7, 0x80, 7);
    if (state == 4 && !th->AuthDone) {
        AvDebugPrint("Port Tx %d: Tx is Running HDCP 1.4", k);
        if (k2k1) th->CipherRunning = 1;
    }
    uint8_t e0 = DrvRdByte(h2, 0x0D), e1 = DrvRdByte(h2, 0x0E), st22 = DrvRdByte(h2, 0x14);
    bool ddcErr = false;
    if (!k2k2 && st22 == 0 && DrvRdByte(h2, 0x13) == 0x20) {
        AvDebugPrint("Port%d: Unexpected DDC Error", p->index);
        ddcErr = true;
    }
    uint32_t ver = th->HdcpMode;
    bool v56 = ver == 5 || ver == 6;
    bool special = state == 6 || (laterChips && v56);
    uint8_t err22 = (special && c22 && st22 == 2) ? 1 : ((e0 || e1 || ddcErr) ? 1 : 0);
    if ((st22 == 0x80) != (Hdcp2Running(th) == 1)) {
        Hdcp2Running(th) = st22 == 0x80 ? 1 : 0;
        AvDebugPrint("Port Tx %d: Tx is %s HDCP 2.2", k, Hdcp2Running(th) ? "Running" : "Stopping");
    }
    if (laterChips) {
        uint8_t cap = (state == 6 || v56) ? 1 : 0;
        if (cap != th->Hdcp2p2Capable)
            AvDebugPrint("Port Tx %d: Tx is HDCP 2.2 %s", k, cap ? "Capable" : "Incapable");
        th->Hdcp2p2Capable = cap;
        th->AuthDone = state == 6 ? (st22 == 0x80 ? 1 : 0) : (state == 4 ? 1 : 0);
    } else if (state == 6) {
        th->Hdcp2p2Capable = 1;
        th->AuthDone = st22 == 0x80 ? 1 : 0;
    } else {
        th->AuthDone = state == 4 ? 1 : 0;
    }
    if (err14 || err22) {
        if (th->ErrCount < 255) ++th->ErrCount;
        AvUapiTxClearHdcpError(p);
        if ((tx->HpdState == AV_TX_HPD_NO_SINK && th->Encrypting) || tx->TxLocked == 0) AvUapiTxDisableHdcpCipher(p);
    } else if (!k2k2 && p->content.video != nullptr && p->content.video->Mute.BlkMute == 1) {
        if (state == 3 || state == 5) err14 = 1;
        if (state == 6) err22 = (st22 & 0x81) == 0 ? 1 : 0;
    }
    bool count4 = th->ErrCount > 4;
    auto stop = [&](bool flag) {
        bool off;
        switch (c.enKind) {
            case RPT_KIND_2K1: off = (count4 && p->core[0] == 0xFF) || !flag; break;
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
                th->ErrCount = 5;
            }
            break;
        case 3:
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
    if (p->core[0] == 0xFF) return AvOk;
    uint32_t core = DrvTxCorePage(c, p), pk = DrvTxPacketPage(c, p);
    if (core == 0 || pk == 0) return AvOk;
    uint8_t b[2] = {0, 0};
    AvRegReadBlock(pk, 0xFB, 2, b);
    uint16_t staged = static_cast<uint16_t>((b[0] & 0x7F) << 8 | b[1]);
    for (const PacketBits& k : kPackets) {
        if (!(mask & k.u16Flag)) continue;
        if (mode == 2) {
            staged = static_cast<uint16_t>(staged | k.u16Staged);
            continue;
        }
        staged = static_cast<uint16_t>(staged & ~k.u16Staged);
        DrvWrBits(core, k.u8Reg, static_cast<uint8_t>(1u << k.u8Bit), k.u8Bit, mode == 1 ? 1 : 0);
    }
    DrvWrBits(pk, 0xFB, 0x7F, 0, static_cast<uint8_t>(staged >> 8));
    DrvWrByte(pk, 0xFC, static_cast<uint8_t>(staged & 0xFF));
    return AvOk;
}

AvRet DrvTxSetSinkCapability(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t main = DrvTxMainPage(c, p);
    if (main == 0 || p->content.tx == nullptr) return AvOk;
    DrvWrBits(main, 0x01, 0x01, 0, 0);
    DrvWrBits(main, 0x02, 0x01, 0, p->content.tx->SinkCaps & 1);
    DrvWrBits(main, 0x01, 0x02, 1, 1);
    DrvWrBits(main, 0x02, 0x02, 1, 0);
    return AvOk;
}

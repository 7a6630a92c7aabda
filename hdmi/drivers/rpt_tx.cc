// Tx side of the repeater drivers used by the per-pass Tx routine: the Tx
// routine itself (hot-plug sampling, lock, pixel clock, scrambling, the
// one-time output set-up, EDID retries), the TMDS switch, the running-Tx
// count, the HDMI mode bits, the DDC error test, the PLL reset and
// frequency check and the clock-measure range switch.
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kPageClk = 0x02;
constexpr int kMaxPortWalk = 25;       // ports a device can carry
constexpr uint16_t kScrMHz = 340;      // above: TMDS clock ratio 1/40 and scrambling
constexpr uint8_t kEdidRetryLimit = 200;
constexpr uint8_t kSlaveScdc = 0xA8;

uint8_t TxIdx(const AvPort* p) { return static_cast<uint8_t>(p->index - 4); }

// Clock page and register offset of an output on the chips that choose them
// by port (outputs 4, 5 on page 0x02, 6, 7 on page 0x04; odd outputs +0x30).
uint32_t ClkWord(const RPT_CHIP_S& c, const AvPort* p) {
    return DrvPortWord(p, TxIdx(p) >= 2 ? c.u8TxClockPageHi : kPageClk);
}

uint8_t ClkOff(const RPT_CHIP_S& c, const AvPort* p) {
    return (!c.bFixedCorePages && (TxIdx(p) & 1)) ? 0x30 : 0x00;
}

uint32_t Read18(uint32_t w, uint8_t reg) {
    uint8_t b[3] = {0, 0, 0};
    AvRegReadBlock(w, reg, 3, b);
    return static_cast<uint32_t>(b[0] & 0x03) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
}

uint16_t Sat16(uint32_t v) { return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v); }

// Pixel clock in MHz from the output's clock counters.
uint32_t MeasurePixelClock(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = ClkWord(c, p);
    uint8_t o = ClkOff(c, p);
    uint32_t cnt = Read18(w, static_cast<uint8_t>(0x90 + o));
    if (DrvClockMeasureAdjust(c, p, cnt) == 1) cnt = Read18(w, static_cast<uint8_t>(0x90 + o));
    uint32_t div = DrvRdBits(w, static_cast<uint8_t>(0x8C + o), 0x1F, 0);
    uint8_t m[2] = {0, 0};
    AvRegReadBlock(w, static_cast<uint8_t>(0x8D + o), 2, m);
    uint32_t mul = static_cast<uint32_t>(m[0] & 0x07) << 8 | m[1];
    uint8_t s;
    if (c.enKind == RPT_KIND_2K1)
        s = TxIdx(p) == 0 ? DrvRdBits(w, 0xEC, 0x70, 4) : TxIdx(p) == 1 ? DrvRdBits(w, 0xEC, 0x07, 0) : 0;
    else
        s = DrvRdBits(w, static_cast<uint8_t>(0x8F + o), 0x07, 0);
    uint32_t f = div == 0 ? 0 : (cnt >> 8) / div;
    f *= mul;
    return f / (5u << s);
}

// The SCDC TMDS configuration of an rpt2k8 sink: offset 0x20 written, read
// back and rewritten once on mismatch.
void Scdc2k8(const RPT_CHIP_S& c, AvPort* p, uint8_t u8Want) {
    DrvTxDdcAccess(c, p, 1, kSlaveScdc, 0x20, u8Want);
    if (DrvTxDdcAccess(c, p, 0, kSlaveScdc, 0x20, 0) != u8Want) DrvTxDdcAccess(c, p, 1, kSlaveScdc, 0x20, u8Want);
}

void HotPlugSample(const RPT_CHIP_S& c, AvPort* p, uint32_t main) {
    AvTxContent* tx = p->content.tx;
    if (tx->HpdState == AV_TX_HPD_RELOCK || tx->HpdState == AV_TX_HPD_HOLD) return;
    uint32_t prev = tx->HpdState;
    uint8_t k = TxIdx(p);
    uint8_t h = DrvRdField(main, RPT_F_TX_HPD_LEVEL);
    if (c.enKind == RPT_KIND_2K8 && h == 0) tx->ScdcOn = 0;
    if (DrvTxTakeHpdDrop(c, p)) h = 0;
    uint32_t ctl = DrvPortWord(p, 0x00);
    uint8_t bit = static_cast<uint8_t>(1u << k);
    if (c.enKind == RPT_KIND_2K2) {
        DrvWrBitsOnChange(ctl, 0x90, bit, k, h);
    } else if (h == 1 && prev == 0) {
        DrvWrBits(ctl, 0x90, bit, k, 0);
        h = DrvRdField(main, RPT_F_TX_HPD_SENSE);
        DrvWrBits(ctl, 0x90, bit, k, 1);
    }
    if (c.enKind == RPT_KIND_2K6 || c.enKind == RPT_KIND_2K8) {
        if (prev == 0 && h == 0) {
            DrvWrBits(main, 0xEF, 0x03, 0, 3);
            DrvWrBits(main, 0xEF, 0x80, 7, 0);
        } else if (prev == 1 && h == 1 && DrvRdBits(main, 0xEF, 0x03, 0) == 3) {
            DrvWrBits(main, 0xEF, 0x03, 0, 0);
        }
    }
    tx->HpdState = h;
}

// Lock of the output's video this pass (step 2 of the routine).
uint8_t LockTest(const RPT_CHIP_S& c, AvPort* p, AvPort* u) {
    AvTxContent* tx = p->content.tx;
    if (tx->HpdState == AV_TX_HPD_NO_SINK || u == nullptr) return 0;
    uint8_t v;
    if (c.enKind == RPT_KIND_2K1 && p->core[0] == 0xFF) {
        v = 1;
    } else if (c.enKind == RPT_KIND_2K1 && p->core[0] != 0) {
        return 0;
    } else {
        uint32_t w = ClkWord(c, p);
        uint8_t o = ClkOff(c, p);
        if (tx->PassCount <= 5) {
            v = DrvRdBits(w, static_cast<uint8_t>(0x8C + o), 0x80, 7);
            if (v == 0 && u->content.rx != nullptr && u->content.rx->TmdsLocked == 1) DrvCheckPllFrequency(c, p);
        } else {
            v = DrvRdBits(w, static_cast<uint8_t>(0x9B + o), 0x08, 3);
            if (v == 0) DrvTxPllReset(c, p);
        }
    }
    return (v == 1 && u->content.rx != nullptr && u->content.rx->PlugStable == 1) ? 1 : 0;
}

void Scramble(const RPT_CHIP_S& c, AvPort* p, uint32_t main, uint8_t scr) {
    if (c.enKind == RPT_KIND_2K1) {
        if (DrvRdBits(main, 0xF1, 0x20, 5) != scr) {
            DrvWrBits(main, 0xF1, 0x10, 4, 1);
            DrvWrBits(main, 0xF1, 0x20, 5, scr);
        }
        if (DrvRdBits(main, 0xF1, 0x80, 7) != scr) {
            DrvWrBits(main, 0xF1, 0x80, 7, scr);
            DrvWrBits(main, 0xF1, 0x40, 6, 1);
        }
    } else {
        uint8_t k = TxIdx(p);
        uint32_t w = DrvPortWord(p, kPageClk);
        if (DrvRdBits(w, 0x02, static_cast<uint8_t>(1u << k), k) != scr) {
            DrvWrBits(w, 0x02, static_cast<uint8_t>(1u << k), k, scr);
            if (c.enKind == RPT_KIND_2K2) DrvWrByte(main, 0xD4, scr ? 0x54 : 0x50);
        }
    }
    if (DrvRdBits(main, 0x03, 0x01, 0) == 0) DrvWrBits(main, 0x03, 0x01, 0, 1);
}

uint8_t SetupD4(const RPT_CHIP_S& c, const AvPort* p, uint16_t f) {
    bool hi = f > kScrMHz;
    switch (c.enKind) {
        case RPT_KIND_2K6: return TxIdx(p) < 2 ? 0x30 : hi ? 0x97 : 0x50;
        case RPT_KIND_2K2: return !hi ? 0x50 : TxIdx(p) == 0 ? 0x10 : 0x54;
        case RPT_KIND_2K8: return TxIdx(p) == 0 ? 0x74 : 0x14;
        default: return hi ? 0x54 : 0x50;
    }
}

// The one-time output set-up of pass 5.
void OutputSetup(const RPT_CHIP_S& c, AvPort* p, uint32_t main, uint8_t scr) {
    AvTxContent* tx = p->content.tx;
    uint16_t f = p->content.video->PixelFreq;
    AvDebugPrint("Port %d: Tx Pixel Frequency = %d", p->index, f);
    tx->PassCount = 6;
    tx->SetupDone = 1;
    DrvWrByte(main, 0xD4, SetupD4(c, p, f));
    DrvPulse(DrvTxHdcp2Page(c, p), 0x28, 0);
    DrvWrBits(main, 0x02, 0x01, 0, 0);
    if (tx->SinkCaps & 1) {
        DrvTxSetTmds(c, p, 0);
        if (c.enKind == RPT_KIND_2K8) {
            if (tx->ScdcOn != scr) {
                Scdc2k8(c, p, scr ? 3 : 0);
                tx->ScdcOn = scr;
            }
        } else {
            DrvTxDdcAccess(c, p, 1, kSlaveScdc, 0x01, 0x01);
            DrvTxDdcAccess(c, p, 1, kSlaveScdc, 0x20, scr ? 3 : 0);
        }
        DrvTxSetTmds(c, p, 1);
    } else if (DrvRdBits(main, 0xF2, 0x80, 7) == 0) {
        DrvTxSetTmds(c, p, 1);
    }
    DrvTxPllReset(c, p);
}

// Black and audio mute mirrored into the Tx core page while running.
void MirrorMutes(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t core = DrvTxCorePage(c, p);
    if (core == 0) return;
    AvTxContent* tx = p->content.tx;
    AvVideoContent* v = p->content.video;
    AvAudioContent* a = p->content.audio;
    uint8_t w = 1;
    if (a != nullptr && a->AudioBlkMute != 1) {
        bool audioOnlyUp = p->aUpstream != nullptr && p->aUpstream->type == 4;
        if (audioOnlyUp || a->AudioType == 2 || a->AudioType == 4 || (a->PacketFlags & 0x400)) w = 0;
    }
    if (c.enKind == RPT_KIND_2K6) {
        if (!tx->HdmiSink) return;
        if (a != nullptr && a->AudioCount < 30) {
            ++a->AudioCount;
            w = 1;
        }
        bool shared = DrvCountTxPortsSameSource(c, p) != 0;
        if (DrvRdBits(core, 0x4E, 0x08, 3) != v->Mute.BlkMute && (shared || v->Mute.BlkMute == 0))
            DrvWrBits(core, 0x4E, 0x08, 3, v->Mute.BlkMute);
        if (DrvRdBits(core, 0x1A, 0x20, 5) != w && (shared || w == 0)) DrvWrBits(core, 0x1A, 0x20, 5, w);
        return;
    }
    DrvWrBitsOnChange(core, 0x4E, 0x08, 3, v->Mute.BlkMute);
    DrvWrBitsOnChange(core, 0x1A, 0x20, 5, w);
}

void EdidWatch(const RPT_CHIP_S& c, AvPort* p, uint32_t main) {
    AvTxContent* tx = p->content.tx;
    uint8_t e = DrvRdField(main, RPT_F_TX_EDID_DONE);
    if (tx->EdidGiveUp) {
        tx->EdidState = AV_TX_EDID_PARSED;
        return;
    }
    if (e == 1) {
        if (tx->EdidState == AV_TX_EDID_NONE) tx->EdidState = AV_TX_EDID_AT_SINK;
        return;
    }
    if (tx->HpdState != AV_TX_HPD_SINK || tx->EdidState != AV_TX_EDID_NONE) return;
    if (DrvTxCheckDdcError(c, p) == 1) {
        AvDebugPrint("Port %d: DDC Fail, Abort", p->index);
        tx->EdidRetry = 0;
        if (c.enKind == RPT_KIND_2K2) tx->EdidState = AV_TX_EDID_READ_FAILED;
        else DrvTxToggleHpd(c, p);
    }
    if (DrvRdField(main, RPT_F_TX_EDID_SEGMENTS) != 0) return;
    AvDebugPrint("Port %d: Edid Fail, Retry", p->index);
    DrvWrBits(main, 0x97, 0x80, 7, 1);
    DrvTxToggleHpd(c, p);
    if (tx->EdidRetry < 255) ++tx->EdidRetry;
    if (tx->EdidRetry > kEdidRetryLimit) {
        tx->EdidRetry = 0;
        if (c.enKind == RPT_KIND_2K6) {
            tx->EdidState = AV_TX_EDID_READ_FAILED;
            return;
        }
        tx->EdidState = AV_TX_EDID_PARSED;
        tx->EdidGiveUp = 1;
        tx->SinkCaps = 0xFFFFFFFFu;
        tx->HdmiSink = 1;
        return;
    }
    if (c.enKind == RPT_KIND_2K6) return;
    DrvTxToggleHpd(c, p);
    if (c.enKind == RPT_KIND_2K2) AvDebugPrint("Port %d: Read Edid Fail, Retry", p->index);
}

}  // namespace

AvPort* DrvFindUpstreamRx(AvPort* p) {
    AvPort* u = p->vUpstream;
    for (int i = 0; u != nullptr && i < kMaxPortWalk; ++i, u = u->vUpstream)
        if (u->type == 0) return u;
    return nullptr;
}

int32_t DrvCountTxPortsSameSource(const RPT_CHIP_S& c, AvPort* p) {
    AvPort* q = p->device != nullptr ? p->device->port : nullptr;
    if (c.enKind == RPT_KIND_2K6) {
        if (p->type != 5 || q == nullptr) return -1;
        AvPort* mine = DrvFindUpstreamRx(p);
        int n = 0;
        for (int i = 0; q != nullptr && q->device == p->device && i < kMaxPortWalk; ++i, q = q->next)
            if (q->index >= 4 && q->index <= 7 && DrvFindUpstreamRx(q) == mine) ++n;
        return n < 2 ? -1 : 0;
    }
    int n = 0;
    for (int i = 0; q != nullptr && q->device == p->device && i < kMaxPortWalk; ++i, q = q->next)
        if (q->type == 5 && q->core[0] == 0 && q->content.tx != nullptr && q->content.tx->PassCount > 5) ++n;
    return n;
}

int32_t DrvTxSetTmds(const RPT_CHIP_S& c, AvPort* p, uint8_t u8On) {
    AvTxContent* tx = p->content.tx;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || main == 0) return 0;
    AvPort* u = c.bTmdsMaxRes && tx->MaxResEnable == 1 ? DrvFindUpstreamRx(p) : nullptr;
    if (u != nullptr && u->content.video != nullptr) {
        const AvVideoContent* v = u->content.video;
        if (v->timing.HActive > tx->MaxHActive || v->timing.VActive > tx->MaxVActive || v->timing.FrameRate > tx->MaxFrameRate + 1) {
            AvDebugPrint("Port %d: Set TMDS to Disable...", p->index);
            u8On = 0;
        }
    }
    uint8_t en = 0x70;
    if (tx->TmdsManualOff) {
        AvUapiTxDisableHdcpCipher(p);
        u8On = 0;
    } else if (u8On) {
        en = p->type == 5 ? 0xFF : 0x70;
    } else {
        AvUapiTxDisableHdcpCipher(p);
    }
    tx->TmdsOn = u8On ? 1 : 0;
    for (uint8_t b = 4; b <= 7; ++b) DrvWrBits(main, 0xD1, static_cast<uint8_t>(1u << b), b, tx->TmdsOn);
    DrvWrByte(main, 0xF2, en);
    AvDebugPrint("Port %d: Set TMDS to %d...", p->index, tx->TmdsOn);
    return 0;
}

int32_t DrvTxMuteTmds(const RPT_CHIP_S& c, AvPort* p, uint8_t u8Close) {
    DrvTxSetTmds(c, p, u8Close ? 0 : 1);
    AvDebugPrint("AvUapiTxMuteTmds");
    return 0;
}

int32_t DrvFindTxPorts(const RPT_CHIP_S&, AvPort* p, AvPort* apstOut[4]) {
    for (int i = 0; i < 4; ++i) apstOut[i] = nullptr;
    AvPort* up = p->vUpstream;
    if (up == nullptr) return 0;
    int n = 0;
    for (AvPort* q = up->vDownstream; q != nullptr && n < kMaxPortWalk; q = q->vNext, ++n) {
        if (q->index < 4 || q->index > 7) {
            AvDebugPrint("Find TxPort Error!!!");
            continue;
        }
        if (q->type == 5 && q->core[0] == p->core[0] && q->vUpstream == up) apstOut[q->index - 4] = q;
    }
    int last = -1, differ = 0;
    for (int i = 0; i < 4; ++i) {
        AvPort* q = apstOut[i];
        if (q == nullptr || q->content.tx == nullptr || q->content.tx->EdidState != AV_TX_EDID_PARSED) continue;
        int f = q->content.tx->HdmiSink ? 1 : 0;
        if (last >= 0 && f != last) differ = 1;
        last = f;
    }
    return differ;
}

int32_t DrvTxSetHdmiMode(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t core = DrvTxCorePage(c, p);
    if (core == 0 || p->content.tx == nullptr) return 0;
    uint8_t bit6;
    if (c.enKind == RPT_KIND_2K1) {
        int n = 0;
        AvPort* q = p->device != nullptr ? p->device->port : nullptr;
        for (int i = 0; q != nullptr && q->device == p->device && i < kMaxPortWalk; ++i, q = q->next)
            if (q->type == 5 && q->core[0] == 0 && q->content.tx != nullptr &&
                q->content.tx->EdidState == AV_TX_EDID_PARSED && q->content.tx->HdmiSink == 0)
                ++n;
        bit6 = n == 0 ? 1 : 0;
    } else if (c.enKind == RPT_KIND_2K6) {
        AvPort* tx[4];
        bit6 = DrvFindTxPorts(c, p, tx) == 1 ? 1 : p->content.tx->HdmiSink;
    } else {
        bit6 = p->content.tx->HdmiSink == 1 ? 1 : 0;
    }
    DrvWrBits(core, 0xA5, 0x80, 7, 1);
    DrvWrBits(core, 0xA5, 0x40, 6, bit6);
    return 0;
}

int32_t DrvTxCheckDdcError(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t main = DrvTxMainPage(c, p);
    if (main == 0) return 0;
    DrvWrBits(main, 0xAA, 0x01, 0, 0);
    DrvWrBits(main, 0xAA, 0x01, 0, 1);
    uint8_t b[2] = {0, 0};
    AvRegReadBlock(main, 0xAB, 2, b);
    uint16_t field = static_cast<uint16_t>((b[0] & 0x07) << 8 | b[1]);
    if (DrvRdBits(main, 0xC5, 0x08, 3) == 1) {
        DrvWrBits(main, 0x97, 0x80, 7, 1);
        return 1;
    }
    return field == 240 ? 1 : 0;
}

void DrvTxPllReset(const RPT_CHIP_S& c, AvPort* p) {
    uint8_t k = TxIdx(p);
    if (c.enKind == RPT_KIND_2K1) {
        if (DrvCountTxPortsSameSource(c, p) == 2 && p->index == 4) return;
        DrvPulse(DrvPortWord(p, kPageClk), 0x86, 0);
        return;
    }
    if (k >= c.u8TxPorts) return;
    DrvPulse(DrvPortWord(p, k < 2 ? kPageClk : 0x04), (k & 1) ? 0xB6 : 0x86, 0);
}

void DrvCheckPllFrequency(const RPT_CHIP_S& c, AvPort* p) {
    struct PllRegs {
        uint8_t u8Page, u8A, u8B, u8Pll;
    };
    static constexpr PllRegs kByPort[8] = {
        {0x02, 0x33, 0x36, 0x62}, {0x02, 0x63, 0x66, 0x92}, {0x04, 0x33, 0x36, 0xB2}, {0x04, 0x63, 0x66, 0xE2},
        {0x02, 0x93, 0x96, 0x52}, {0x02, 0xC3, 0xC6, 0x82}, {0x04, 0x93, 0x96, 0xA2}, {0x04, 0xC3, 0xC6, 0xD2},
    };
    uint16_t i = p->index;
    if (i > 7) return;
    if (c.enKind == RPT_KIND_2K1) {
        if (i != 0 && i != 4 && i != 5) return;
        if (i == 5) i = 4;
    }
    const PllRegs& r = kByPort[i];
    uint32_t w = DrvPortWord(p, r.u8Page);
    uint32_t a = Read18(w, r.u8A), b = Read18(w, r.u8B);
    uint32_t d = a > b ? a - b : b - a;
    if (d > 10) DrvPulse(DrvPortWord(p, 0x05), r.u8Pll, 6);
}

int32_t DrvClockMeasureAdjust(const RPT_CHIP_S&, AvPort* p, uint32_t u32Count) {
    uint8_t lo = static_cast<uint8_t>(u32Count & 0xFF);
    if (lo != 0x00 && lo != 0xFF) return 0;
    uint32_t w = DrvPortWord(p, kPageClk);
    DrvWrByte(w, 0x01, DrvRdByte(w, 0x01) != 0 ? 0x00 : 0x0F);
    return 1;
}

int32_t DrvTxRoutine(const RPT_CHIP_S& c, AvPort* p) {
    AvTxContent* tx = p->content.tx;
    AvVideoContent* video = p->content.video;
    uint32_t main = DrvTxMainPage(c, p);
    if (tx == nullptr || video == nullptr || main == 0) return 0;
    AvPort* u = DrvFindUpstreamRx(p);
    bool core0 = c.enKind != RPT_KIND_2K1 || p->core[0] == 0;

    HotPlugSample(c, p, main);
    uint8_t locked = LockTest(c, p, u);
    if (locked && c.enKind != RPT_KIND_2K1 && c.enKind != RPT_KIND_2K2 && DrvRdByte(main, 0xDE) == 3) {
        DrvPulse(main, 0xDE, 7);
        if (DrvRdByte(main, 0xDE) == 3) DrvTxResetSequence(c, p);
    }
    uint8_t scr = 0;
    if (!locked) {
        if (tx->TxLocked == 1) {
            if (c.enKind == RPT_KIND_2K8) AvUapiResetPort(p);
            DrvTxSetTmds(c, p, 0);
            AvDebugPrint("Port %d: PllUnlock", p->index);
            if (c.enKind == RPT_KIND_2K8 && tx->ScdcOn && tx->HpdState != AV_TX_HPD_NO_SINK) {
                tx->ScdcOn = 0;
                DrvTxDdcAccess(c, p, 1, kSlaveScdc, 0x20, 0);
                (void)DrvTxDdcAccess(c, p, 0, kSlaveScdc, 0x20, 0);
            }
        }
    } else {
        uint32_t f;
        if (c.enKind == RPT_KIND_2K1 && p->core[0] == 0xFF)
            f = (u->content.video != nullptr) ? u->content.video->TmdsClock : 0;
        else
            f = MeasurePixelClock(c, p);
        uint16_t f16 = Sat16(f);
        if (tx->PassCount > 5) locked = f16 == video->PixelFreq ? 1 : 0;
        video->PixelFreq = f16;
        scr = f16 > kScrMHz ? 1 : 0;
        Scramble(c, p, main, scr);
    }
    if (tx->PassCount == 1) {
        DrvTxResetSequence(c, p);
        AvUapiTxSetHdmiMode(p);
    }
    if (tx->PassCount == 5) OutputSetup(c, p, main, scr);
    if (tx->TxLocked == 0 && locked == 1 && c.enKind != RPT_KIND_2K2) DrvPulse(main, 0xF4, 4, false);
    tx->TxLocked = locked;

    AvAudioContent* audio = p->content.audio;
    if (!locked) {
        video->PacketFlags = 0;
        if (audio != nullptr) audio->PacketFlags = 0;
    } else {
        video->PixelRepeatOut = video->PixelRepeat = (video->PixelFreq >= 1 && video->PixelFreq <= 14) ? 1 : 0;
        bool hdmiIn = u != nullptr && u->type == 0;
        if (core0 && c.enKind == RPT_KIND_2K1 && tx->PassCount == 0 && hdmiIn &&
            DrvCountTxPortsSameSource(c, p) == 1) {
            video->PacketFlags = u->content.video != nullptr ? u->content.video->PacketFlags : 0;
            if (audio != nullptr && u->content.audio != nullptr) audio->PacketFlags = u->content.audio->PacketFlags;
        }
        if (core0 && tx->PassCount == 1 && hdmiIn && u->content.rx->PlugStable == 1 && u->content.rx->HdmiMode == 0 &&
            tx->HdmiSink == 1 && !(video->PacketFlags & 1)) {
            uint8_t avi[31] = {0};
            avi[1] = 2;
            avi[2] = 13;
            DrvTxWriteAviInfoFrame(c, p, avi, 1);
        }
        if (core0 && tx->PassCount > 4 && (c.enKind != RPT_KIND_2K1 || DrvCountTxPortsSameSource(c, p) != 2))
            MirrorMutes(c, p);
    }
    EdidWatch(c, p, main);
    return 0;
}

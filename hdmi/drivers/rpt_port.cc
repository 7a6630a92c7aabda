// Port module of the repeater drivers: input hot-plug and DDC/EDID access,
// input reset and power, +5V, the output hot-plug toggle, the equaliser
// preparation, single-byte DDC transfers of an output, and the port hooks
// (Tx port set-up, Tx core enable, Tx hot-plug read, DVI colour conversion,
// Tx reset pulses).
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kPageCtl = 0x00, kPageClk = 0x02;


uint8_t Has5v(const AvPort* p) { return p->content.rx != nullptr && p->content.rx->Input5v != 0; }

uint32_t Policy(const AvPort* p) { return p->content.rxhdcp != nullptr ? p->content.rxhdcp->HdcpMode : 0; }

// The HDCP enable bit of the input's core in page 0x00 register 0xBE, or -1.
int HdcpEnableBit(const RPT_CHIP_S& c, const AvPort* p) {
    return p->core[0] < c.u8RxStatusCores ? p->core[0] : -1;
}

// The pulses that tell the input's core its hot-plug went away.
void PulseCoreOnDrop(const RPT_CHIP_S& c, AvPort* p) {
    if (Has5v(p)) DrvPulse(DrvRxCorePageAt(c, p, 0), 0xBE, 4);
    else DrvPulse(DrvRxCorePageAt(c, p, 1), 0x1C, 0);
}

// The hot-plug registers after a change to u8New: assert and mirror
// (0xBB / 0xB2, in that order on a raise, reversed on a drop) and the two
// companion fields 0xB5 / 0xB6 (the new bits, or 3 / 0 on chips that write
// a fixed value).
void WriteHpa(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8New, bool bRaise) {
    uint32_t w = DrvPortWord(p, kPageCtl);
    uint8_t comp = c.bHpaCompanionBits ? u8New : bRaise ? 3 : 0;
    DrvWrBits(w, bRaise ? 0xBB : 0xB2, c.u8HpaMask, 0, u8New);
    DrvWrBits(w, bRaise ? 0xB2 : 0xBB, c.u8HpaMask, 0, u8New);
    DrvWrBits(w, 0xB5, c.u8HpaMask, 0, comp);
    DrvWrBits(w, 0xB6, c.u8HpaMask, 0, comp);
    AvDebugPrint("Port %d: %s Rx Hpa %d...", p->index, bRaise ? "Enable" : "Disable", u8New);
}

}  // namespace

int32_t DrvRxDisableHpa(const RPT_CHIP_S& c, AvPort* p) {
    if (!DrvIsRx(c, p)) return 0;
    uint32_t w = DrvPortWord(p, kPageCtl);
    uint8_t bit = static_cast<uint8_t>(1u << p->index);
    if (c.enKind == RPT_KIND_2K8 && p->core[0] < 2 && !Has5v(p)) DrvPulse(DrvRxCorePageAt(c, p, 1), 0x1C, 0);
    uint8_t old = DrvRdBits(w, c.u8HpaOldReg, c.u8HpaMask, 0);
    DrvWrBits(DrvPortWord(p, 0x26), 0x74, bit, p->index, 0);
    switch (c.enKind) {
        case RPT_KIND_2K1:
            if (p->core[0] == 0) DrvPulse(DrvRxCorePageAt(c, p, 0), 0xBE, 4);
            break;
        case RPT_KIND_2K6:
            if (p->core[0] < 2) PulseCoreOnDrop(c, p);
            break;
        case RPT_KIND_2K2:
            if (p->core[0] == 0 && !Has5v(p)) DrvPulse(DrvRxCorePageAt(c, p, 1), 0x1C, 0);
            break;
        case RPT_KIND_2K8:
            break;
    }
    int hb = HdcpEnableBit(c, p);
    if (hb >= 0 && Policy(p) == 0) DrvWrBits(w, 0xBE, static_cast<uint8_t>(1u << hb), static_cast<uint8_t>(hb), 0);
    uint8_t nv = static_cast<uint8_t>(old & ~bit);
    if (nv == old) return 0;
    if (c.enKind == RPT_KIND_2K8 && p->core[0] < 2) PulseCoreOnDrop(c, p);
    WriteHpa(c, p, nv, false);
    return 0;
}

int32_t DrvRxEnableHpa(const RPT_CHIP_S& c, AvPort* p) {
    if (!DrvIsRx(c, p)) return 0;
    uint32_t w = DrvPortWord(p, kPageCtl);
    uint8_t bit = static_cast<uint8_t>(1u << p->index);
    uint8_t old = DrvRdBits(w, c.u8HpaOldReg, c.u8HpaMask, 0);
    DrvWrBits(DrvPortWord(p, 0x26), 0x74, bit, p->index, 1);
    int hb = HdcpEnableBit(c, p);
    if (hb >= 0 && Policy(p) != 0) DrvWrBits(w, 0xBE, static_cast<uint8_t>(1u << hb), static_cast<uint8_t>(hb), 1);
    uint8_t nv = static_cast<uint8_t>(old | bit);
    if (nv == old) return 0;
    WriteHpa(c, p, nv, true);
    return 0;
}

int32_t DrvRxReset(const RPT_CHIP_S& c, AvPort* p) {
    if (c.enKind == RPT_KIND_2K1) {
        p->core[0] = 0;
        DrvWrBits(DrvPortWord(p, kPageCtl), 0x01, 0x70, 4, 0);
    } else if (c.enKind == RPT_KIND_2K6 && p->index < 2) {
        p->core[0] = static_cast<uint8_t>(p->index);
    }
    if (p->index < 4) DrvRxDisableHpa(c, p);
    return 0;
}

int32_t DrvRxPowerDown(const RPT_CHIP_S& c, AvPort* p) {
    DrvRxDisableHpa(c, p);
    AvDebugPrint("--------------Rx %d Power Down-----------", p->index + 1);
    return 0;
}

int32_t DrvRxPowerUp(const RPT_CHIP_S& c, AvPort* p) {
    DrvRxEnableHpa(c, p);
    AvDebugPrint("---------------Rx %d Power Up------------", p->index + 1);
    return 0;
}

int32_t DrvRxRead5v(const RPT_CHIP_S& c, AvPort* p) {
    if (p->content.rx == nullptr) return 0;
    uint8_t v = 0;
    if (DrvIsRx(c, p)) v = DrvRd(c, p, RPT_F_RX_5V, static_cast<uint8_t>(RPT_RX_5V_STEP * p->index));
    p->content.rx->Input5v = v;
    return 0;
}

int32_t DrvRxGet5vStatus(const RPT_CHIP_S& c, AvPort* p) { return DrvRxRead5v(c, p); }

int32_t DrvTxToggleHpd(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = DrvTxMainPage(c, p);
    if (w == 0) return 0;
    AvDebugPrint("Port %d: Toggle Tx HPD...", p->index);
    DrvWrField(w, RPT_F_TX_HPD_OVERRIDE, 3);
    DrvWrField(w, RPT_F_TX_HPD_TOGGLE, 0);
    DrvWrField(w, RPT_F_TX_HPD_TOGGLE, 1);
    DrvWrField(w, RPT_F_TX_HPD_OVERRIDE, 0);
    return 0;
}

int32_t DrvRxEqPrepare(const RPT_CHIP_S& c, AvPort* p) {
    if (!DrvIsRx(c, p)) return 0;
    uint8_t page = p->index >= 2 ? c.u8RxClockPageHi : kPageClk;
    (void)DrvRdBits(DrvPortWord(p, page), (p->index & 1) ? 0x5F : 0x2F, 0x07, 0);
    DrvWrByte(DrvRxPhyPage(c, p, 0), 0x03, 3);
    return 0;
}

uint8_t DrvTxDdcAccess(const RPT_CHIP_S& c, AvPort* p, uint8_t u8Write, uint8_t u8Slave, uint8_t u8Offset,
                       uint8_t u8Data) {
    uint32_t w = DrvTxMainPage(c, p);
    if (w == 0) return 255;
    DrvWrField(w, RPT_F_DDC_SLAVE, u8Write ? static_cast<uint8_t>(u8Slave & 0xFE) : static_cast<uint8_t>(u8Slave | 1));
    DrvWrField(w, RPT_F_DDC_OFFSET, u8Offset);
    if (u8Write) DrvWrField(w, RPT_F_DDC_WR_DATA, u8Data);
    DrvWrField(w, RPT_F_DDC_START, 1);
    // A bus that stops answering ends the poll; its fill byte is no done bit.
    bool done = false;
    for (uint16_t i = 0; i < c.u16DdcPolls && !done && !DrvBusDead(p->device); ++i)
        done = DrvRdField(w, RPT_F_DDC_DONE) == 1 && !DrvBusDead(p->device);
    if (u8Write || !done) return 255;
    return DrvRdField(w, RPT_F_DDC_RD_DATA);
}

// ---------------------------------------------------------------------------
// Port hooks.

int32_t DrvTxPortInit(const RPT_CHIP_S& c, AvPort* p) {
    if (p->content.cec != nullptr)
        p->content.cec->InputCount = static_cast<uint8_t>((p->content.cec->InputCount & 0xF0) | c.u8InputCode);
    if (c.bTxCoreByPort && (p->index == 4 || p->index == 5)) p->core[0] = static_cast<uint8_t>(p->index - 4);
    return 0;
}

int32_t DrvTxEnableCore(const RPT_CHIP_S& c, AvPort* p) {
    if (!DrvIsTx(c, p)) return c.bTxEnableRefuses ? -1 : 0;
    uint8_t bit = static_cast<uint8_t>(p->index);  // bit 4 + (port - 4)
    DrvWrBits(DrvPortWord(p, kPageCtl), 0x02, static_cast<uint8_t>(1u << bit), bit, 0);
    return 0;
}

bool DrvTxTakeHpdDrop(const RPT_CHIP_S& c, AvPort* p) {
    uint8_t step = static_cast<uint8_t>(RPT_TX_HPD_DROP_STEP * (p->index - 4));
    if (DrvRd(c, p, RPT_F_TX_HPD_DROP, step) != 1) return false;
    DrvWr(c, p, RPT_F_TX_HPD_DROP_ACK, 1, step);
    return true;
}

int32_t DrvTxGetHpdStatus(const RPT_CHIP_S& c, AvPort* p, uint8_t* pu8Hpd) {
    if (c.enKind != RPT_KIND_2K1 || !DrvIsTx(c, p)) return 0;
    uint8_t h = DrvRd(c, p, RPT_F_TX_HPD_LEVEL);
    uint8_t k = static_cast<uint8_t>(p->index - 4);
    if (DrvTxTakeHpdDrop(c, p)) h = 0;
    DrvWrBitsOnChange(DrvPortWord(p, kPageCtl), 0x90, static_cast<uint8_t>(1u << k), k, h);
    if (pu8Hpd != nullptr) *pu8Hpd = h;
    return 0;
}

int32_t DrvTxSetCsc(const RPT_CHIP_S& c, AvPort* p) {
    if (p->content.tx == nullptr || p->content.video == nullptr) return 0;
    if (c.enKind == RPT_KIND_2K1 && p->core[0] != 0) return 0;
    uint32_t w = DrvTxCorePage(c, p);
    if (w == 0) return 0;
    const AvTxContent* tx = p->content.tx;
    const AvVideoContent* v = p->content.video;
    bool need = false;
    if (!tx->HdmiSink) {
        DrvWrBitsOnChange(w, 0x20, 0x08, 3, v->ColorSpace != 0 ? 1 : 0);
        if (DrvRdBits(w, 0x21, 0xC0, 6) != 0) DrvWrBits(w, 0x21, 0xC0, 6, 0);
        need = v->ColorSpace == 1 || v->ColorSpace == 2;
        DrvWrBitsOnChange(w, 0x2B, 0x80, 7, need ? 1 : 0);
    }
    if (need) {
        const uint8_t* t = c.pau8Csc[(v->InColorCode == 0x42 || v->InColorCode == 0x47) ? 1 : 0];
        if (DrvRdByte(w, 0x2D) != t[1]) {
            AvRegWriteBlock(w, 0x2C, 24, t);
            DrvWrBits(w, 0x2B, 0x60, 5, static_cast<uint8_t>((t[0] & 0x60) >> 5));
        }
    }
    if (!tx->HdmiSink || v->TmdsClock > 450) DrvWrBitsOnChange(w, 0x53, 0x0F, 0, 4);
    return 0;
}

int32_t DrvTxResetSequence(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t core = DrvTxCorePage(c, p);
    bool pulseCore = true;
    if (c.enKind == RPT_KIND_2K1) {
        pulseCore = DrvCountTxPortsSameSource(c, p) == 0;
    } else if (c.enKind == RPT_KIND_2K6 && p->content.tx != nullptr) {
        if (p->index >= 4 && p->index <= 7) DrvPulse(DrvPortWord(p, kPageCtl), 0xF7, static_cast<uint8_t>(p->index - 4));
        AvPort* tx[4];
        DrvFindTxPorts(c, p, tx);
        uint8_t highest = 0;
        for (AvPort* q : tx)
            if (q != nullptr && q->content.tx != nullptr && q->content.tx->PassCount > highest)
                highest = q->content.tx->PassCount;
        pulseCore = p->content.tx->PassCount == highest && highest <= 4;
    }
    if (core != 0 && pulseCore) {
        DrvPulse(core, 0xA6, 5);
        DrvPulse(core, 0x4F, 0);
    }
    DrvPulse(DrvTxMainPage(c, p), 0xF4, 4, false);
    return 0;
}

int32_t DrvPortSpareHook(const RPT_CHIP_S&, AvPort*) { return 0; }
int32_t DrvRxSetFreerun(const RPT_CHIP_S&, AvPort*, uint8_t) { return 0; }

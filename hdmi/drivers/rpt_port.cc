// Port module of the repeater drivers: input hot-plug and DDC/EDID access,
// input reset and power, +5V, the output hot-plug toggle, the equaliser
// preparation, single-byte DDC transfers of an output, and the port hooks
// (Tx port set-up, Tx core enable, Tx hot-plug read, DVI colour conversion,
// Tx reset pulses).
#include "hdmi/drivers/rpt_chip.h"

namespace {

// Colour codes of BT.709 video (plain and xvYCC), which take the second DVI
// conversion table.
constexpr uint32_t kCode709 = 0x42, kCodeXvYcc709 = 0x47;
constexpr uint8_t kCscBytes = 24;
// TMDS clock above which an HDMI sink gets the DVI sink's clock mode.
constexpr uint16_t kFastTmdsMHz = 450;

uint8_t Has5v(const AvPort* p) { return p->content.rx != nullptr && p->content.rx->Input5v != 0; }

uint32_t Policy(const AvPort* p) {
    return p->content.rxhdcp != nullptr ? p->content.rxhdcp->HdcpMode : AV_RX_HDCP_POLICY_UNSET;
}

// Rx cores of the two-core chips; an input on one of them.
constexpr uint8_t kRxCores = g_astRptPageKinds[RPT_PAGE_RX_CORE].u8Count;
bool OnRxCore(const AvPort* p) { return p->core[0] < kRxCores; }

// The HDCP enable bit of the input's core (PORT_RX_HDCP_ENABLE), or -1.
int HdcpEnableBit(const RPT_CHIP_S& c, const AvPort* p) {
    return p->core[0] < c.u8RxStatusCores ? p->core[0] : -1;
}

// The pulses that tell the input's core its hot-plug went away.
void PulseCoreOnDrop(const RPT_CHIP_S& c, AvPort* p) {
    DrvPortPulse(c, p, Has5v(p) ? RPT_F_PORT_RX_UNPLUG_PULSE : RPT_F_PORT_RX_UNPLUG_PULSE_HDCP2);
}

// The input hot-plug fields, kept to the chip's hot-plug width.
uint8_t RdHpa(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField) {
    const RPT_FIELD_S& f = RptField(enField);
    return DrvRdBits(DrvFieldWord(c, p, enField), f.u8Reg, static_cast<uint8_t>(f.u8Mask & c.u8HpaMask), f.u8Shift);
}

void WrHpa(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint8_t u8Val) {
    const RPT_FIELD_S& f = RptField(enField);
    DrvWrBits(DrvFieldWord(c, p, enField), f.u8Reg, static_cast<uint8_t>(f.u8Mask & c.u8HpaMask), f.u8Shift, u8Val);
}

// The hot-plug registers after a change to u8New: assert and mirror (in
// that order on a raise, reversed on a drop) and the two companion fields
// (the new bits, or 3 / 0 on chips that write a fixed value).
void WriteHpa(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8New, bool bRaise) {
    uint8_t comp = c.bHpaCompanionBits ? u8New : bRaise ? 3 : 0;
    WrHpa(c, p, bRaise ? RPT_F_PORT_HPA_ASSERT : RPT_F_PORT_HPA_MIRROR, u8New);
    WrHpa(c, p, bRaise ? RPT_F_PORT_HPA_MIRROR : RPT_F_PORT_HPA_ASSERT, u8New);
    WrHpa(c, p, RPT_F_PORT_HPA_COMPANION_1, comp);
    WrHpa(c, p, RPT_F_PORT_HPA_COMPANION_2, comp);
    AvDebugPrint("Port %d: %s Rx Hpa %d...", p->index, bRaise ? "Enable" : "Disable", u8New);
}

}  // namespace

int32_t DrvRxDisableHpa(const RPT_CHIP_S& c, AvPort* p) {
    if (!DrvIsRx(c, p)) return 0;
    uint8_t bit = static_cast<uint8_t>(1u << p->index);
    if (c.enKind == RPT_KIND_2K8 && OnRxCore(p) && !Has5v(p)) DrvPortPulse(c, p, RPT_F_PORT_RX_UNPLUG_PULSE_HDCP2);
    uint8_t old = RdHpa(c, p, c.enHpaOld);
    DrvWrBit(c, p, RPT_F_EDID_DDC_ENABLE, static_cast<uint8_t>(p->index), 0);
    switch (c.enKind) {
        case RPT_KIND_2K1:
            if (p->core[0] == 0) DrvPortPulse(c, p, RPT_F_PORT_RX_UNPLUG_PULSE);
            break;
        case RPT_KIND_2K6:
            if (OnRxCore(p)) PulseCoreOnDrop(c, p);
            break;
        case RPT_KIND_2K2:
            if (p->core[0] == 0 && !Has5v(p)) DrvPortPulse(c, p, RPT_F_PORT_RX_UNPLUG_PULSE_HDCP2);
            break;
        case RPT_KIND_2K8:
            break;
    }
    int hb = HdcpEnableBit(c, p);
    if (hb >= 0 && Policy(p) == AV_RX_HDCP_POLICY_UNSET)
        DrvWrBit(c, p, RPT_F_PORT_RX_HDCP_ENABLE, static_cast<uint8_t>(hb), 0);
    uint8_t nv = static_cast<uint8_t>(old & ~bit);
    if (nv == old) return 0;
    if (c.enKind == RPT_KIND_2K8 && OnRxCore(p)) PulseCoreOnDrop(c, p);
    WriteHpa(c, p, nv, false);
    return 0;
}

int32_t DrvRxEnableHpa(const RPT_CHIP_S& c, AvPort* p) {
    if (!DrvIsRx(c, p)) return 0;
    uint8_t bit = static_cast<uint8_t>(1u << p->index);
    uint8_t old = RdHpa(c, p, c.enHpaOld);
    DrvWrBit(c, p, RPT_F_EDID_DDC_ENABLE, static_cast<uint8_t>(p->index), 1);
    int hb = HdcpEnableBit(c, p);
    if (hb >= 0 && Policy(p) != AV_RX_HDCP_POLICY_UNSET)
        DrvWrBit(c, p, RPT_F_PORT_RX_HDCP_ENABLE, static_cast<uint8_t>(hb), 1);
    uint8_t nv = static_cast<uint8_t>(old | bit);
    if (nv == old) return 0;
    WriteHpa(c, p, nv, true);
    return 0;
}

int32_t DrvRxReset(const RPT_CHIP_S& c, AvPort* p) {
    if (c.bRxResetToCore0) {
        p->core[0] = 0;
        DrvWr(c, p, RPT_F_ROUTE_MUX_A, 0);
    } else if (c.bRxResetOwnCore && p->index < kRxCores) {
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
    (void)DrvRd(c, p, RPT_F_RX_TMDS_COUNT_SHIFT, (p->index & 1) ? RPT_RX_CLOCK_ODD_STEP : 0);
    DrvWr(c, p, RPT_F_PORT_RX_PHY_EQ_SETUP, 3);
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
    DrvWrBit(c, p, RPT_F_PORT_TX_RESET, static_cast<uint8_t>(p->index - 4), 0);
    return 0;
}

bool DrvTxTakeHpdDrop(const RPT_CHIP_S& c, AvPort* p) {
    uint8_t step = static_cast<uint8_t>(RPT_TX_HPD_DROP_STEP * (p->index - 4));
    if (DrvRd(c, p, RPT_F_TX_HPD_DROP, step) != 1) return false;
    DrvWr(c, p, RPT_F_TX_HPD_DROP_ACK, 1, step);
    return true;
}

int32_t DrvTxGetHpdStatus(const RPT_CHIP_S& c, AvPort* p, uint8_t* pu8Hpd) {
    if (!c.bTxHpdStatusRead || !DrvIsTx(c, p)) return 0;
    uint8_t h = DrvRd(c, p, RPT_F_TX_HPD_LEVEL);
    if (DrvTxTakeHpdDrop(c, p)) h = 0;
    DrvWrBit(c, p, RPT_F_TX_HPD_MIRROR, static_cast<uint8_t>(p->index - 4), h, true);
    if (pu8Hpd != nullptr) *pu8Hpd = h;
    return 0;
}

int32_t DrvTxSetCsc(const RPT_CHIP_S& c, AvPort* p) {
    if (p->content.tx == nullptr || p->content.video == nullptr) return 0;
    // A fixed Tx core page serves every port: only the port on core 0 converts.
    if (c.bFixedCorePages && p->core[0] != 0) return 0;
    uint32_t w = DrvTxCorePage(c, p);
    if (w == 0) return 0;
    const AvTxContent* tx = p->content.tx;
    const AvVideoContent* v = p->content.video;
    bool need = false;
    if (!tx->HdmiSink) {
        DrvWrFieldOnChange(w, RPT_F_CSC_YCBCR_IN, v->ColorSpace != AV_COLOR_RGB ? 1 : 0);
        if (DrvRdField(w, RPT_F_CSC_OUT_FORMAT) != 0) DrvWrField(w, RPT_F_CSC_OUT_FORMAT, 0);
        need = v->ColorSpace == AV_COLOR_YCBCR_422 || v->ColorSpace == AV_COLOR_YCBCR_444;  // YCbCr 4:2:2 or 4:4:4
        DrvWrFieldOnChange(w, RPT_F_CSC_ENABLE, need ? 1 : 0);
    }
    if (need) {
        const uint8_t* t = c.pau8Csc[(v->InColorCode == kCode709 || v->InColorCode == kCodeXvYcc709) ? 1 : 0];
        // The table in place is known by its second byte.
        if (DrvRdField(w, RPT_F_CSC_COEFFS, 1) != t[1]) {
            AvRegWriteBlock(w, RptField(RPT_F_CSC_COEFFS).u8Reg, kCscBytes, t);
            const RPT_FIELD_S& mode = RptField(RPT_F_PORT_CSC_MODE);
            DrvWrField(w, RPT_F_PORT_CSC_MODE, static_cast<uint8_t>((t[0] & mode.u8Mask) >> mode.u8Shift));
        }
    }
    if (!tx->HdmiSink || v->TmdsClock > kFastTmdsMHz) DrvWrFieldOnChange(w, RPT_F_PKT_TX_GCP_COLOR_DEPTH, 4);
    return 0;
}

int32_t DrvTxResetSequence(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t core = DrvTxCorePage(c, p);
    bool pulseCore = true;
    if (c.enKind == RPT_KIND_2K1) {
        pulseCore = DrvCountTxPortsSameSource(c, p) == 0;
    } else if (c.enKind == RPT_KIND_2K6 && p->content.tx != nullptr) {
        if (p->index >= 4 && p->index <= 7) {
            uint32_t w = DrvFieldWord(c, p, RPT_F_PORT_TX_RESET_PULSE);
            uint8_t k = static_cast<uint8_t>(p->index - 4);
            DrvWrFieldBit(w, RPT_F_PORT_TX_RESET_PULSE, k, 1);
            DrvWrFieldBit(w, RPT_F_PORT_TX_RESET_PULSE, k, 0);
        }
        AvPort* tx[4];
        DrvFindTxPorts(c, p, tx);
        uint8_t highest = 0;
        for (AvPort* q : tx)
            if (q != nullptr && q->content.tx != nullptr && q->content.tx->PassCount > highest)
                highest = q->content.tx->PassCount;
        pulseCore = p->content.tx->PassCount == highest && highest <= 4;
    }
    if (core != 0 && pulseCore) {
        DrvPortPulse(c, p, RPT_F_PORT_TX_CORE_RESET);
        DrvPortPulse(c, p, RPT_F_AUD_TX_ACR_RESET);
    }
    DrvPortPulse(c, p, RPT_F_TX_RESTART, false);
    return 0;
}

int32_t DrvPortSpareHook(const RPT_CHIP_S&, AvPort*) { return 0; }
int32_t DrvRxSetFreerun(const RPT_CHIP_S&, AvPort*, uint8_t) { return 0; }

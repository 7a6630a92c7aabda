// Chip initialisation of the repeater drivers: soft reset, the init register
// table, the Tx page set-up, the clock calibration and the Rx PHY table.
#include <cstring>

#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kPhyRows[RPT_PHY_ROWS - 1][2] = {
    {0x58, 0x01}, {0x13, 0x01}, {0x19, 0x03}, {0x5A, 0x07}, {0x60, 0x00}, {0x61, 0x01},
    {0x04, 0x28}, {0x03, 0x03}, {0x09, 0x1B}, {0x0A, 0x8F}, {0x0B, 0x87}, {0x0C, 0x01},
    {0x0D, 0x83}, {0x0E, 0x01}, {0x0F, 0x80}, {0x70, 0x11}, {0x3F, 0x22}, {0x01, 0x00},
};
constexpr uint8_t kPhyLastReg = 0x73;

constexpr uint8_t kInitEndPage = 0xFF;           // page byte of the init table's end row
constexpr int kSoftResetHold = 100;              // writes of the released reset bit
constexpr uint16_t kCalWaitLimit = 0x5FFF;       // wait for a finished measurement
constexpr uint16_t kCalIterLimit = 0x5000;       // calibration iterations
constexpr int kCalDiscards = 15;                 // status reads discarded before the wait
constexpr uint8_t kCalSelectRun = 4;             // calibration select while calibrating
constexpr uint8_t kCalLow = 129, kCalSpan = 20;  // results 129..149 are accepted

// Slot n of page 0x15: RPT_F_DEV_SLOT_DATA / _CTL 5n registers on; slot 27
// is the last whose registers fit the page. The control byte takes the
// value shifted up by two, and its load bit is pulsed.
constexpr uint8_t kSlotStep = RPT_DEV_SLOT_STEP, kSlotLast = RPT_DEV_SLOTS - 1;
constexpr uint8_t kSlotValueShift = 2, kSlotLoad = 0x02;

// Chip-private state per chip type and device index, linked to the device.
RPT_CHIP_PRIVATE_S g_astPriv[4][4];

// The word of a fixed field's page on the device.
uint32_t FixedWord(const AvDevice* d, RPT_FIELD_E enField) { return DrvWord(d, RptField(enField).u8Page); }

uint8_t RdFixed(const AvDevice* d, RPT_FIELD_E enField) { return DrvRdField(FixedWord(d, enField), enField); }

void WrFixed(const AvDevice* d, RPT_FIELD_E enField, uint8_t u8Val) {
    DrvWrField(FixedWord(d, enField), enField, u8Val);
}

void WriteTxSetup(const RPT_CHIP_S& c, AvDevice* d) {
    for (uint8_t k = 0; k < c.u8TxPorts; ++k) {
        uint32_t w = DrvWord(d, g_astRptPageKinds[RPT_PAGE_TX_MAIN].au8Pages[k]);
        for (uint8_t r = 0; r < c.u8TxSetupRows; ++r) DrvWrByte(w, c.pau8TxSetup[r][0], c.pau8TxSetup[r][1]);
    }
}

void WritePhy(const RPT_CHIP_S& c, AvDevice* d) {
    for (uint8_t k = 0; k < c.u8PhyPageCount; ++k) {
        uint32_t w = DrvWord(d, c.pu8PhyPages[k]);
        for (const auto& row : kPhyRows) DrvWrByte(w, row[0], row[1]);
        DrvWrByte(w, kPhyLastReg, c.u8PhyLastValue);
    }
}

}  // namespace

void DrvClockCalibrate(const RPT_CHIP_S& c, AvDevice* d) {
    (void)c;
    uint8_t saved = RdFixed(d, RPT_F_ROUTE_TX4_VIDEO);
    WrFixed(d, RPT_F_ROUTE_TX4_VIDEO, kCalSelectRun);
    uint16_t i = 0;
    bool accepted = false;
    do {
        uint8_t last = 0;
        for (int k = 0; k < kCalDiscards; ++k) last = RdFixed(d, RPT_F_CLK_CAL_STATUS);
        while (last != RPT_CLK_CAL_READY && !DrvBusDead(d)) {
            ++i;
            last = RdFixed(d, RPT_F_CLK_CAL_STATUS);
            if (i > kCalWaitLimit) break;
        }
        uint8_t v = RdFixed(d, RPT_F_CLK_CAL_RESULT);
        accepted = static_cast<uint8_t>(v - kCalLow) <= kCalSpan;
        if (!accepted) {
            WrFixed(d, RPT_F_CLK_CAL_TRIM_CTL, 0xCC);
            WrFixed(d, RPT_F_CLK_CAL_TRIM, 0x01);
            WrFixed(d, RPT_F_CLK_CAL_TRIM_CTL, 0x0C);
        }
        ++i;
    } while (!accepted && i < kCalIterLimit && !DrvBusDead(d));
    WrFixed(d, RPT_F_ROUTE_TX4_VIDEO, saved);
}

int32_t DrvDeviceInit(const RPT_CHIP_S& c, AvDevice* d) {
    d->BusError = d->BusErrorSeen = 0;
    WrFixed(d, RPT_F_DEV_SOFT_RESET, 0);
    WrFixed(d, RPT_F_DEV_SOFT_RESET, 1);
    for (int k = 0; k < kSoftResetHold; ++k) WrFixed(d, RPT_F_DEV_SOFT_RESET, 0);
    AvDebugPrint("%s - setting i2c addresses.", c.pszName);
    for (size_t r = 0; r < c.u32InitRows && c.pau8Init[r][0] != kInitEndPage; ++r)
        DrvWrByte(DrvWord(d, c.pau8Init[r][0]), c.pau8Init[r][1], c.pau8Init[r][2]);
    if (!c.bTxSetupAfterPhy) WriteTxSetup(c, d);
    DrvClockCalibrate(c, d);
    WritePhy(c, d);
    if (c.bTxSetupAfterPhy) WriteTxSetup(c, d);
    RPT_CHIP_PRIVATE_S* priv = &g_astPriv[c.enKind][d->index & 3];
    std::memset(priv, 0, sizeof *priv);
    d->extension = priv;
    // A chip that missed any access of its set-up is not taken as running.
    return d->BusErrorSeen != 0 ? -1 : 0;
}

int32_t Rpt2k1WriteSlot(AvDevice* d, uint8_t u8Slot, const uint8_t* pu8Data, uint8_t u8Value) {
    if (u8Slot > kSlotLast || pu8Data == nullptr) return AvInvalidParameter;
    uint32_t w = FixedWord(d, RPT_F_DEV_SLOT_CTL);
    uint8_t step = static_cast<uint8_t>(kSlotStep * u8Slot);
    uint8_t v = static_cast<uint8_t>(u8Value << kSlotValueShift);
    DrvWrField(w, RPT_F_DEV_SLOT_CTL, v, step);
    AvRegWriteBlock(w, static_cast<uint8_t>(RptField(RPT_F_DEV_SLOT_DATA).u8Reg + step), 4, pu8Data);
    DrvWrField(w, RPT_F_DEV_SLOT_CTL, static_cast<uint8_t>(v | kSlotLoad), step);
    DrvWrField(w, RPT_F_DEV_SLOT_CTL, v, step);
    return AvOk;
}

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

constexpr int kSoftResetHold = 100;       // writes of the released reset bit
constexpr uint16_t kCalWaitLimit = 0x5FFF;  // wait for 02:9C = 0x20
constexpr uint16_t kCalIterLimit = 0x5000;  // calibration iterations

// Chip-private state per chip type and device index, linked to the device.
RPT_CHIP_PRIVATE_S g_astPriv[4][4];

void WriteTxSetup(const RPT_CHIP_S& c, AvDevice* d) {
    for (uint8_t k = 0; k < c.u8TxPorts; ++k) {
        uint32_t w = DrvWord(d, static_cast<uint8_t>(0x60 + 0x10 * k));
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
    uint32_t w1 = DrvWord(d, 0x01), w2 = DrvWord(d, 0x02);
    uint8_t saved = DrvRdBits(w1, 0x05, 0x07, 0);
    DrvWrBits(w1, 0x05, 0x07, 0, 4);
    uint16_t i = 0;
    bool accepted = false;
    do {
        uint8_t last = 0;
        for (int k = 0; k < 15; ++k) last = DrvRdByte(w2, 0x9C);
        while (last != 0x20 && !DrvBusDead(d)) {
            ++i;
            last = DrvRdByte(w2, 0x9C);
            if (i > kCalWaitLimit) break;
        }
        uint8_t v = DrvRdByte(w2, 0x91);
        accepted = static_cast<uint8_t>(v - 129) <= 20;
        if (!accepted) {
            DrvWrByte(w1, 0xC5, 0xCC);
            DrvWrByte(w1, 0xC6, 0x01);
            DrvWrByte(w1, 0xC5, 0x0C);
        }
        ++i;
    } while (!accepted && i < kCalIterLimit && !DrvBusDead(d));
    DrvWrBits(w1, 0x05, 0x07, 0, saved);
}

int32_t DrvDeviceInit(const RPT_CHIP_S& c, AvDevice* d) {
    d->BusError = d->BusErrorSeen = 0;
    uint32_t w0 = DrvWord(d, 0x00);
    DrvWrBits(w0, 0xFF, 0x80, 7, 0);
    DrvWrBits(w0, 0xFF, 0x80, 7, 1);
    for (int k = 0; k < kSoftResetHold; ++k) DrvWrBits(w0, 0xFF, 0x80, 7, 0);
    AvDebugPrint("%s - setting i2c addresses.", c.pszName);
    for (size_t r = 0; r < c.u32InitRows && c.pau8Init[r][0] != 0xFF; ++r)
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
    constexpr uint8_t kSlotPage = 0x15, kSlotBase = 0x72, kSlotLast = 27;
    if (u8Slot > kSlotLast || pu8Data == nullptr) return AvInvalidParameter;
    uint32_t w = DrvWord(d, kSlotPage);
    uint8_t reg = static_cast<uint8_t>(kSlotBase + 5 * u8Slot), ctl = static_cast<uint8_t>(reg + 4);
    uint8_t v = static_cast<uint8_t>(u8Value << 2);
    DrvWrByte(w, ctl, v);
    AvRegWriteBlock(w, reg, 4, pu8Data);
    DrvWrByte(w, ctl, static_cast<uint8_t>(v | 2));
    DrvWrByte(w, ctl, v);
    return AvOk;
}

// EDID module of the repeater drivers: the input EDID RAM behind its page
// 0x10 window, the physical address of each input, the EDID enable on an
// input's DDC bus, and the sink EDID read through an output's DDC master.
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint16_t kEdidPolls = 3000;
constexpr uint16_t kReReadToggle = 5;  // DDC failures of a chip type that toggle the sink's hot-plug
constexpr uint16_t kRamHalf = 256;     // bytes of the EDID RAM window

// Re-read failure counter per chip type.
uint16_t g_au16ReReadFail[4];

// The EDID RAM (0 or 1) serving an input, -1 for a port without one.
int RamOf(const RPT_CHIP_S& c, const AvPort* p) {
    switch (c.enEdidRam) {
        case RPT_EDID_RAM_BY_PORT: return p->index < RPT_EDID_RAMS ? p->index : -1;
        case RPT_EDID_RAM_BY_CORE: return p->core[0] < RPT_EDID_RAMS ? p->core[0] : -1;
        case RPT_EDID_RAM_SHARED: break;
    }
    return p->index < c.u8RxPorts ? 0 : -1;
}

void SelectRam(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8Ram, uint8_t u8Half) {
    uint32_t w = DrvFieldWord(c, p, RPT_F_EDID_RAM_SELECT);
    DrvWrField(w, RPT_F_EDID_RAM_SELECT, u8Ram);
    DrvWrField(w, RPT_F_EDID_RAM_HALF, u8Half);
}

// Into the selected half of the EDID RAM, from byte u8Offset of it on.
void WriteRam(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8Offset, uint32_t u32Len, const uint8_t* pu8Data) {
    uint8_t reg = static_cast<uint8_t>(RptField(RPT_F_EDID_RAM).u8Reg + u8Offset);
    AvRegWriteBlock(DrvFieldWord(c, p, RPT_F_EDID_RAM), reg, u32Len, pu8Data);
}

// Input n's (1..) own copy of its physical address, big-endian.
void WriteInputSpa(const RPT_CHIP_S& c, const AvPort* p, uint16_t u16Val) {
    uint8_t b[2] = {static_cast<uint8_t>(u16Val >> 8), static_cast<uint8_t>(u16Val & 0xFF)};
    uint8_t reg = static_cast<uint8_t>(RptField(RPT_F_EDID_INPUT_SPA).u8Reg + RPT_EDID_INPUT_SPA_STEP * (p->index - 1));
    AvRegWriteBlock(DrvFieldWord(c, p, RPT_F_EDID_INPUT_SPA), reg, 2, b);
}

// Bit n of a field with one bit per input.
void WriteInputBit(uint32_t u32Word, RPT_FIELD_E enField, uint8_t n, uint8_t u8Val) {
    DrvWrBits(u32Word, RptField(enField).u8Reg, static_cast<uint8_t>(1u << n), n, u8Val);
}

// The address with its lowest non-zero nibble replaced by u8Nibble.
uint16_t WithNibble(uint16_t a, int s32Shift, uint8_t u8Nibble) {
    return static_cast<uint16_t>((a & ~(0xFu << s32Shift)) | (static_cast<unsigned>(u8Nibble) << s32Shift));
}

bool BlockSumGood(const uint8_t* b) {
    uint8_t sum = 0;
    for (int i = 0; i < 128; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    return sum == 0;
}

}  // namespace

AvRet DrvRxWriteEdid(const RPT_CHIP_S& c, AvPort* p, uint8_t* buf, uint16_t len) {
    if (buf == nullptr || (len != kRamHalf && len != 2 * kRamHalf)) return AvInvalidParameter;
    int ram = RamOf(c, p);
    if (ram < 0) return AvNotAvailable;
    if (ram == 1 && len > kRamHalf) return AvInvalidParameter;
    AvDebugPrint("Rx%d Writes EDID RAM%d, [255]=0x%x .", p->index + 1, ram + 1, buf[255]);
    SelectRam(c, p, static_cast<uint8_t>(ram), 0);
    WriteRam(c, p, 0, kRamHalf, buf);
    if (len > kRamHalf) {
        SelectRam(c, p, static_cast<uint8_t>(ram), 1);
        WriteRam(c, p, 0, kRamHalf, buf + kRamHalf);
    }
    return AvOk;
}

AvRet DrvRxWriteEdidSpa(const RPT_CHIP_S& c, AvPort* p, uint8_t offset, uint8_t* addr) {
    if (addr == nullptr) return AvInvalidParameter;
    if (offset == 0xFF) return AvInvalidParameter;  // the address would spill out of the RAM page
    // The RAM whose copy of the address is placed; a chip with one RAM
    // places it for every port.
    int ram = c.enEdidRam == RPT_EDID_RAM_SHARED ? 0 : RamOf(c, p);
    if (ram < 0) return AvOk;
    DrvWr(c, p, ram == 0 ? RPT_F_EDID_RAM1_SPA_OFFSET : RPT_F_EDID_RAM2_SPA_OFFSET, offset);
    // Inputs 1.. with registers of their own; without any, every input's
    // address goes into the RAM.
    bool ownRegs = p->index >= 1 && p->index <= c.u8EdidSpaInputs;
    bool ramWrite = c.u8EdidSpaInputs == 0 || p->index == 0;
    uint16_t a = static_cast<uint16_t>(addr[0] << 8 | addr[1]);
    if (offset < 128) {
        SelectRam(c, p, static_cast<uint8_t>(ram), 0);
        if (ramWrite) WriteRam(c, p, offset, 2, addr);
        else if (ownRegs) WriteInputSpa(c, p, a);
        return AvOk;
    }
    int shift = -1;
    for (int s = 0; s < 16; s += 4)
        if ((a >> s) & 0xF) {
            shift = s;
            break;
        }
    if (shift < 0) return AvError;
    uint16_t r = WithNibble(a, shift, c.u8EdidSpaRamNibble);
    addr[0] = static_cast<uint8_t>(r >> 8);
    addr[1] = static_cast<uint8_t>(r & 0xFF);
    SelectRam(c, p, static_cast<uint8_t>(ram), 0);
    WriteRam(c, p, offset, 2, addr);
    if (ownRegs) WriteInputSpa(c, p, WithNibble(a, shift, static_cast<uint8_t>(c.u8EdidSpaInputNibble + p->index - 1)));
    return AvOk;
}

AvRet DrvRxEnableEdid(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = DrvFieldWord(c, p, RPT_F_EDID_ENABLE);
    uint8_t n = static_cast<uint8_t>(p->index);
    int ram = RamOf(c, p);
    // A port without a RAM is refused where the RAM goes by port or core;
    // the ports beyond the inputs are left alone.
    if (c.enEdidRam != RPT_EDID_RAM_SHARED && ram < 0) return AvInvalidParameter;
    if (n >= c.u8RxPorts) return AvOk;
    WriteInputBit(w, RPT_F_EDID_INPUT_RAM, n, static_cast<uint8_t>(ram));
    DrvWrField(w, RPT_F_EDID_ENABLE, 1);
    WriteInputBit(w, RPT_F_EDID_DDC_ENABLE, n, 1);
    return AvOk;
}

AvRet DrvTxReadEdid(const RPT_CHIP_S& c, AvPort* p, uint8_t* buf, uint16_t len) {
    uint32_t main = DrvTxMainPage(c, p);
    if (buf == nullptr || main == 0 || p->content.tx == nullptr) return AvError;
    if (len > 256) len = 256;
    bool complete = false;
    for (uint16_t i = 0; i < kEdidPolls && !DrvBusDead(p->device); ++i) {
        if (DrvRdField(main, RPT_F_TX_EDID_DONE) == 1 && !DrvBusDead(p->device)) {
            complete = true;
            break;
        }
        if (DrvRdField(main, RPT_F_TX_DDC_STATE) == RPT_EDID_DDC_ERROR && DrvTxCheckDdcError(c, p) == 1) {
            AvDebugPrint("Port%d: ReRead Edid Failure", p->index);
            uint16_t& n = g_au16ReReadFail[c.enKind];
            if (++n >= kReReadToggle) {
                DrvTxToggleHpd(c, p);
                n = 0;
            }
            break;
        }
    }
    // Every access below stays within the caller's length: block 0 needs
    // 128 bytes, the extension block the full 256.
    bool good = false;
    if (complete) {
        AvRegReadBlock(DrvFieldWord(c, p, RPT_F_TX_DDC_BUFFER), RptField(RPT_F_TX_DDC_BUFFER).u8Reg, len, buf);
        bool block0 = len >= 128 && BlockSumGood(buf);
        if (block0 && c.bEdidClearNoExtension && buf[126] == 0)
            for (uint16_t i = 128; i < len; ++i) buf[i] = 0;
        good = block0 && (buf[126] != 1 || (len == 256 && BlockSumGood(buf + 128)));
    }
    if (good) {
        if (p->content.tx->EdidState == AV_TX_EDID_PARSED) return AvInvalidParameter;
        if (c.bEdidMarksProbed) {
            if (p->content.txhdcp != nullptr) p->content.txhdcp->Probed = 1;
        } else {
            AvUapiTxProbeHdcpVersion(p);
        }
        p->content.tx->EdidState = AV_TX_EDID_PARSED;
        return AvOk;
    }
    AvDebugPrint("Port%d: Read Edid Failure", p->index);
    for (uint16_t i = 0; i < len; ++i) buf[i] = 0;
    DrvWrField(main, RPT_F_TX_EDID_SEGMENTS, 0x0F);
    DrvWrField(main, RPT_F_TX_EDID_RESTART, 0);
    DrvWrField(main, RPT_F_TX_EDID_RESTART, 1);
    return AvError;
}

// Tests: the re-read failure counters back to 0.
void DrvResetEdidCounters(void) {
    for (uint16_t& n : g_au16ReReadFail) n = 0;
}

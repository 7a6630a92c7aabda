// EDID module of the repeater drivers: the input EDID RAM behind its page
// 0x10 window, the physical address of each input, the EDID enable on an
// input's DDC bus, and the sink EDID read through an output's DDC master.
#include "hdmi/drivers/rpt_chip.h"

namespace {

constexpr uint8_t kPageSel = 0x26, kPageRam = 0x10;
constexpr uint16_t kEdidPolls = 3000;
constexpr uint16_t kReReadToggle = 5;  // DDC failures of a chip type that toggle the sink's hot-plug

// Re-read failure counter per chip type.
uint16_t g_au16ReReadFail[4];

// The EDID RAM (0 or 1) serving an input, -1 for a port without one.
int RamOf(const RPT_CHIP_S& c, const AvPort* p) {
    switch (c.enKind) {
        case RPT_KIND_2K6: return p->index < 2 ? p->index : -1;
        case RPT_KIND_2K8: return p->core[0] < 2 ? p->core[0] : -1;
        default: return p->index < c.u8RxPorts ? 0 : -1;
    }
}

void SelectRam(const AvPort* p, uint8_t u8Ram, uint8_t u8Half) {
    uint32_t w = DrvPortWord(p, kPageSel);
    DrvWrField(w, RPT_F_EDID_RAM_SELECT, u8Ram);
    DrvWrField(w, RPT_F_EDID_RAM_HALF, u8Half);
}

void WriteBe16(const AvPort* p, uint8_t u8Reg, uint16_t u16Val) {
    uint8_t b[2] = {static_cast<uint8_t>(u16Val >> 8), static_cast<uint8_t>(u16Val & 0xFF)};
    AvRegWriteBlock(DrvPortWord(p, kPageSel), u8Reg, 2, b);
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
    if (buf == nullptr || (len != 256 && len != 512)) return AvInvalidParameter;
    int ram = RamOf(c, p);
    if (ram < 0) return AvNotAvailable;
    if (ram == 1 && len > 256) return AvInvalidParameter;
    uint8_t n = c.enKind == RPT_KIND_2K6 ? static_cast<uint8_t>(ram + 1) : static_cast<uint8_t>(p->index + 1);
    AvDebugPrint("Rx%d Writes EDID RAM%d, [255]=0x%x .", n, ram + 1, buf[255]);
    SelectRam(p, static_cast<uint8_t>(ram), 0);
    uint32_t w = DrvPortWord(p, kPageRam);
    AvRegWriteBlock(w, 0x00, 256, buf);
    if (len > 256) {
        SelectRam(p, static_cast<uint8_t>(ram), 1);
        AvRegWriteBlock(w, 0x00, 256, buf + 256);
    }
    return AvOk;
}

AvRet DrvRxWriteEdidSpa(const RPT_CHIP_S& c, AvPort* p, uint8_t offset, uint8_t* addr) {
    if (addr == nullptr) return AvInvalidParameter;
    if (offset == 0xFF) return AvInvalidParameter;  // the address would spill out of the RAM page
    uint8_t loc;
    switch (c.enKind) {
        case RPT_KIND_2K6:
            if (p->index > 1) return AvOk;
            loc = p->index == 0 ? 0x71 : 0x7F;
            break;
        case RPT_KIND_2K8:
            if (p->core[0] > 1) return AvOk;
            loc = p->core[0] == 0 ? 0x71 : 0x7F;
            break;
        default: loc = 0x71; break;
    }
    uint32_t sel = DrvPortWord(p, kPageSel);
    DrvWrByte(sel, loc, offset);
    uint8_t ram = c.enKind == RPT_KIND_2K6 ? static_cast<uint8_t>(p->index)
                  : c.enKind == RPT_KIND_2K8 ? p->core[0] : 0;
    // Extra registers of the inputs beyond the first: 0x52, 0x54, 0x56.
    uint8_t extraReg = p->index >= 1 && p->index <= 3 ? static_cast<uint8_t>(0x52 + 2 * (p->index - 1)) : 0;
    bool ramWrite = c.enKind == RPT_KIND_2K1 || p->index == 0;
    uint16_t a = static_cast<uint16_t>(addr[0] << 8 | addr[1]);
    if (offset < 128) {
        SelectRam(p, ram, 0);
        if (ramWrite) AvRegWriteBlock(DrvPortWord(p, kPageRam), offset, 2, addr);
        else if (extraReg != 0 && (c.enKind == RPT_KIND_2K8 || p->index == 1)) WriteBe16(p, extraReg, a);
        return AvOk;
    }
    int shift = -1;
    for (int s = 0; s < 16; s += 4)
        if ((a >> s) & 0xF) {
            shift = s;
            break;
        }
    if (shift < 0) return AvError;
    uint8_t ramNibble = c.enKind == RPT_KIND_2K6 ? 1 : 0;
    uint16_t r = WithNibble(a, shift, ramNibble);
    addr[0] = static_cast<uint8_t>(r >> 8);
    addr[1] = static_cast<uint8_t>(r & 0xFF);
    SelectRam(p, ram, 0);
    AvRegWriteBlock(DrvPortWord(p, kPageRam), offset, 2, addr);
    if (c.enKind == RPT_KIND_2K6 && p->index == 1) WriteBe16(p, 0x52, WithNibble(a, shift, 2));
    if (c.enKind == RPT_KIND_2K2 && p->index == 1) WriteBe16(p, 0x52, WithNibble(a, shift, 0));
    if (c.enKind == RPT_KIND_2K8 && extraReg != 0)
        WriteBe16(p, extraReg, WithNibble(a, shift, static_cast<uint8_t>(p->index - 1)));
    return AvOk;
}

AvRet DrvRxEnableEdid(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = DrvPortWord(p, kPageSel);
    uint8_t n = static_cast<uint8_t>(p->index);
    uint8_t ram = 0;
    switch (c.enKind) {
        case RPT_KIND_2K1:
            if (n != 0) return AvOk;
            break;
        case RPT_KIND_2K6:
            if (n > 1) return AvInvalidParameter;
            ram = n;
            break;
        case RPT_KIND_2K2:
            if (n > 1) return AvOk;
            break;
        case RPT_KIND_2K8:
            if (p->core[0] > 1) return AvInvalidParameter;
            if (n > 3) return AvOk;
            ram = p->core[0];
            break;
    }
    uint8_t bit = static_cast<uint8_t>(1u << n);
    DrvWrBits(w, 0x7D, bit, n, ram);
    DrvWrBits(w, 0x77, 0x04, 2, 1);
    DrvWrBits(w, 0x74, bit, n, 1);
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
        if (DrvRdBits(main, 0xC8, 0x0F, 0) == 1 && DrvTxCheckDdcError(c, p) == 1) {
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
        AvRegReadBlock(DrvTxDdcPage(c, p), 0x00, len, buf);
        bool block0 = len >= 128 && BlockSumGood(buf);
        if (block0 && c.enKind == RPT_KIND_2K2 && buf[126] == 0)
            for (uint16_t i = 128; i < len; ++i) buf[i] = 0;
        good = block0 && (buf[126] != 1 || (len == 256 && BlockSumGood(buf + 128)));
    }
    if (good) {
        if (p->content.tx->EdidState == AV_TX_EDID_PARSED) return AvInvalidParameter;
        if (c.enKind == RPT_KIND_2K2) {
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

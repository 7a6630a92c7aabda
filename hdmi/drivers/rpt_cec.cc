// CEC module of the repeater drivers: the CEC controller of an output (one
// transmit buffer, three receive buffers, logical and physical address,
// transmit-result flags on page 0x03) and the output's audio return channel.
#include <cstring>

#include "hdmi/drivers/rpt_chip.h"

namespace {

// Receive buffers: 17 bytes each, the last holding the length.
constexpr uint8_t kRxBase[3] = {0x15, 0x27, 0x38};

// Register of the transmit-result flags on page 0x03 (done in it, bit 4;
// retry and failed in the next one, bits 0 and 4), 0 when the port has none.
uint8_t FlagReg(const RPT_CHIP_S& c, const AvPort* p) {
    if (!c.bCecFlagsPerPort) return 0xE0;
    if (p->index == 4) return 0xE0;
    if (p->index == 5) return 0xF0;
    return 0;
}

bool IsHdmiOut(const AvPort* p) { return p->type == 5; }

}  // namespace

int32_t DrvCecSetEnable(const RPT_CHIP_S& c, AvPort* p) {
    AvCecContent* cec = p->content.cec;
    uint32_t w = DrvCecPage(c, p);
    if (cec == nullptr || w == 0) return 0;
    DrvWrBits(w, 0x4E, 0x03, 0, cec->Enable);
    if (cec->Enable == 1) {
        DrvWrBits(w, 0x12, 0x70, 4, 3);
        DrvWrBits(w, 0x4A, 0x08, 3, 1);
    }
    return 0;
}

int32_t DrvCecSetPhysAddr(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = DrvCecPage(c, p);
    if (p->content.tx == nullptr || w == 0) return 0;
    uint16_t pa = p->content.tx->CecPhyAddr;
    uint8_t b[2] = {static_cast<uint8_t>(pa >> 8), static_cast<uint8_t>(pa & 0xFF)};
    AvRegWriteBlock(w, 0x80, 2, b);
    return 0;
}

int32_t DrvCecSetLogAddr(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = DrvCecPage(c, p);
    if (p->content.cec == nullptr || w == 0) return 0;
    DrvWrBits(w, 0x4C, 0x0F, 0, p->content.cec->LogicAddr & 0x0F);
    DrvWrBits(w, 0x4B, 0x10, 4, 1);
    return 0;
}

int32_t DrvCecReceive(const RPT_CHIP_S& c, AvPort* p) {
    AvCecContent* cec = p->content.cec;
    uint32_t w = DrvCecPage(c, p);
    if (cec == nullptr || w == 0) return -3;
    uint8_t ready = DrvRdBits(w, 0x49, 0x07, 0);
    if (ready == 0) {
        cec->RxReceived = 0;
        return -3;
    }
    cec->RxReceived = 1;
    uint8_t ord = DrvRdByte(w, 0x26);
    uint8_t o[3] = {static_cast<uint8_t>(ord & 3), static_cast<uint8_t>((ord >> 2) & 3),
                    static_cast<uint8_t>((ord >> 4) & 3)};
    int n = (o[0] != 0 && (o[1] == 0 || o[0] <= o[1])) ? 0 : 1;
    if (o[n] == 0 || (o[2] != 0 && o[2] < o[n])) n = 2;
    AvRegReadBlock(w, kRxBase[n], 17, cec->RxContent);
    cec->RxLen = cec->RxContent[16] & 0x1F;
    if (cec->RxLen > 16) cec->RxLen = 16;
    uint8_t bit = static_cast<uint8_t>(n);
    DrvPulse(w, 0x4A, bit);
    return 0;
}

int32_t DrvCecSend(const RPT_CHIP_S& c, AvPort* p) {
    AvCecContent* cec = p->content.cec;
    uint32_t w = DrvCecPage(c, p);
    if (cec == nullptr || w == 0) return 0;
    if (DrvRdBits(w, 0x11, 0x01, 0) == 1) DrvWrBits(w, 0x11, 0x01, 0, 0);
    if (cec->TxLen > 16) return -2;
    uint8_t fr = FlagReg(c, p);
    if (IsHdmiOut(p) && fr != 0) {
        uint32_t f = DrvPortWord(p, 0x03);
        DrvWrBits(f, fr, 0x40, 6, 1);
        DrvWrBits(f, static_cast<uint8_t>(fr + 1), 0x04, 2, 1);
        DrvWrBits(f, static_cast<uint8_t>(fr + 1), 0x40, 6, 1);
    }
    if (cec->TxLen > 0) AvRegWriteBlock(w, 0x00, cec->TxLen, cec->TxContent);
    DrvWrBits(w, 0x10, 0x1F, 0, cec->TxLen);
    DrvWrBits(w, 0x11, 0x01, 0, 1);
    AvDebugPrint("CEC: %x Opcode %x Message %x Sent!!!!!", cec->TxContent[0], cec->TxContent[1], cec->TxContent[2]);
    cec->TxSendFlag = 2;
    return 0;
}

int32_t DrvCecGetTxStatus(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = DrvCecPage(c, p);
    if (p->content.cec == nullptr || w == 0) return 0;
    p->content.cec->TxStatus[0] = DrvRdBits(w, 0x14, 0x0F, 0);
    return 0;
}

int32_t DrvCecCheckTxResult(const RPT_CHIP_S& c, AvPort* p) {
    AvCecContent* cec = p->content.cec;
    uint32_t w = DrvCecPage(c, p);
    if (cec == nullptr || w == 0) return 0;
    uint8_t fr = FlagReg(c, p);
    if (IsHdmiOut(p) && fr != 0) {
        uint32_t f = DrvPortWord(p, 0x03);
        cec->TxDone = DrvRdBits(f, fr, 0x10, 4);
        cec->TxRetry = DrvRdBits(f, static_cast<uint8_t>(fr + 1), 0x01, 0);
        cec->TxFailed = DrvRdBits(f, static_cast<uint8_t>(fr + 1), 0x10, 4);
    }
    cec->TxStatus[1] = DrvRdBits(w, 0x14, 0xF0, 4);
    cec->TxStatus[0] = DrvRdBits(w, 0x14, 0x0F, 0);
    if (cec->TxSendFlag != 2) return 0;
    if (cec->TxDone) cec->TxSendFlag = 18;
    else if (cec->TxFailed) cec->TxSendFlag = 34;
    else if (cec->TxRetry) AvUapiCecSend(p);
    return 0;
}

int32_t DrvCecSpareHook(const RPT_CHIP_S&, AvPort*) { return 0; }

int32_t DrvTxSetArc(const RPT_CHIP_S& c, AvPort* p, uint8_t u8On) {
    int bit = -1;
    if (c.enKind == RPT_KIND_2K1) bit = IsHdmiOut(p) ? 1 : -1;
    else if (p->index == 4 || p->index == 5) bit = p->index - 4;
    if (bit < 0) return 0;
    DrvWrBits(DrvPortWord(p, 0x00), 0x8F, static_cast<uint8_t>(1u << bit), static_cast<uint8_t>(bit), u8On ? 0 : 1);
    return 0;
}

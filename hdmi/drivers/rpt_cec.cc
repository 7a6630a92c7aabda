// CEC module of the repeater drivers: the CEC controller of an output (one
// transmit buffer, three receive buffers, logical and physical address,
// transmit-result flags on page 0x03) and the output's audio return channel.
#include <cstring>

#include "hdmi/drivers/rpt_chip.h"

namespace {

// Step from output 4's transmit-result flags to the port's, -1 when the
// port has none.
int FlagStep(const RPT_CHIP_S& c, const AvPort* p) {
    // A step of 0 is valid and means output 4's own flags, which all outputs share on such a chip.
    // Callers therefore test for a step of at least 0.
    if (!c.bCecFlagsPerPort) return 0;
    if (p->index == 4) return 0;
    if (p->index == 5) return RPT_CEC_FLAGS_STEP;
    return -1;
}

bool IsHdmiOut(const AvPort* p) { return p->type == DEVICE_PORT_TYPE_HDMI_OUT; }

// Length bits of a receive buffer's last byte.
constexpr uint8_t kRxLenMask = 0x1F;
// The ARC bit every HDMI output switches on a chip with one shared bit.
constexpr uint8_t kArcSharedBit = 1;

}  // namespace

int32_t DrvCecSetEnable(const RPT_CHIP_S& c, AvPort* p) {
    AvCecContent* cec = p->content.cec;
    uint32_t w = DrvCecPage(c, p);
    if (cec == nullptr || w == 0) return 0;
    DrvWrField(w, RPT_F_CEC_ENABLE, cec->Enable);
    // The receiver is set up when enabling; any other value writes the enable field and nothing
    // more.
    if (cec->Enable == 1) {
        DrvWrField(w, RPT_F_CEC_SETUP, 3);
        DrvWrField(w, RPT_F_CEC_RX_ENABLE, 1);
    }
    return 0;
}

int32_t DrvCecSetPhysAddr(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = DrvCecPage(c, p);
    if (p->content.tx == nullptr || w == 0) return 0;
    uint16_t pa = p->content.tx->CecPhyAddr;
    uint8_t b[2] = {static_cast<uint8_t>(pa >> 8), static_cast<uint8_t>(pa & 0xFF)};
    AvRegWriteBlock(w, RptField(RPT_F_CEC_PHYS_ADDR).u8Reg, 2, b);
    return 0;
}

int32_t DrvCecSetLogAddr(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = DrvCecPage(c, p);
    if (p->content.cec == nullptr || w == 0) return 0;
    // The address is written before its enable bit, so the controller does not start answering on
    // an old one.
    DrvWrField(w, RPT_F_CEC_LOG_ADDR, p->content.cec->LogicAddr);
    DrvWrField(w, RPT_F_CEC_LOG_ADDR_ENABLE, 1);
    return 0;
}

int32_t DrvCecReceive(const RPT_CHIP_S& c, AvPort* p) {
    AvCecContent* cec = p->content.cec;
    uint32_t w = DrvCecPage(c, p);
    if (cec == nullptr || w == 0) return -3;
    uint8_t ready = DrvRdField(w, RPT_F_CEC_RX_READY);
    if (ready == 0) {
        cec->RxReceived = 0;
        return -3;
    }
    cec->RxReceived = 1;
    uint8_t ord = DrvRdField(w, RPT_F_CEC_RX_ORDER);
    // Each two-bit field gives a buffer's place in the queue, 0 meaning empty, and the lowest
    // non-zero place is read first. For 0x18 the places are 0, 2 and 1: buffer 1 beats the empty
    // buffer 0, then buffer 2 beats buffer 1.
    uint8_t o[3] = {static_cast<uint8_t>(ord & 3), static_cast<uint8_t>((ord >> 2) & 3),
                    static_cast<uint8_t>((ord >> 4) & 3)};
    int n = (o[0] != 0 && (o[1] == 0 || o[0] <= o[1])) ? 0 : 1;
    if (o[n] == 0 || (o[2] != 0 && o[2] < o[n])) n = 2;
    // One read takes the message and the length byte behind it, so RxContent must have room for
    // RPT_CEC_RX_LEN_OFFSET + 1 bytes.
    AvRegReadBlock(w, RPT_CEC_RX_BUFFERS[n], RPT_CEC_RX_LEN_OFFSET + 1, cec->RxContent);
    cec->RxLen = cec->RxContent[RPT_CEC_RX_LEN_OFFSET] & kRxLenMask;
    // The length field can read up to 31, but a CEC message has at most 16 bytes.
    if (cec->RxLen > 16) cec->RxLen = 16;
    // The buffer is released after the copy; released earlier, it could be refilled while being
    // read.
    DrvPulse(w, RptField(RPT_F_CEC_RX_RELEASE).u8Reg, static_cast<uint8_t>(n));
    return 0;
}

int32_t DrvCecSend(const RPT_CHIP_S& c, AvPort* p) {
    AvCecContent* cec = p->content.cec;
    uint32_t w = DrvCecPage(c, p);
    if (cec == nullptr || w == 0) return 0;
    // A start bit still set is dropped first, so that writing 1 below is a fresh start. This
    // happens even when the length is then refused with -2.
    if (DrvRdField(w, RPT_F_CEC_TX_START) == 1) DrvWrField(w, RPT_F_CEC_TX_START, 0);
    if (cec->TxLen > 16) return -2;
    int fs = FlagStep(c, p);
    if (IsHdmiOut(p) && fs >= 0) {
        uint8_t s = static_cast<uint8_t>(fs);
        // Results of the previous message are acknowledged before the start; otherwise
        // DrvCecCheckTxResult could take them for this one.
        DrvWr(c, p, RPT_F_CEC_TX_DONE_ACK, 1, s);
        DrvWr(c, p, RPT_F_CEC_TX_RETRY_ACK, 1, s);
        DrvWr(c, p, RPT_F_CEC_TX_FAILED_ACK, 1, s);
    }
    if (cec->TxLen > 0) AvRegWriteBlock(w, RptField(RPT_F_CEC_TX_BUFFER).u8Reg, cec->TxLen, cec->TxContent);
    DrvWrField(w, RPT_F_CEC_TX_LEN, cec->TxLen);
    DrvWrField(w, RPT_F_CEC_TX_START, 1);
    AvDebugPrint("CEC: %x Opcode %x Message %x Sent!!!!!", cec->TxContent[0], cec->TxContent[1], cec->TxContent[2]);
    // Arms DrvCecCheckTxResult, which judges the result flags in this state alone.
    cec->TxSendFlag = AV_CEC_SEND_IN_FLIGHT;
    return 0;
}

int32_t DrvCecGetTxStatus(const RPT_CHIP_S& c, AvPort* p) {
    uint32_t w = DrvCecPage(c, p);
    if (p->content.cec == nullptr || w == 0) return 0;
    p->content.cec->TxStatus[0] = DrvRdField(w, RPT_F_CEC_TX_STATUS_LO);
    return 0;
}

int32_t DrvCecCheckTxResult(const RPT_CHIP_S& c, AvPort* p) {
    AvCecContent* cec = p->content.cec;
    uint32_t w = DrvCecPage(c, p);
    if (cec == nullptr || w == 0) return 0;
    int fs = FlagStep(c, p);
    if (IsHdmiOut(p) && fs >= 0) {
        uint8_t s = static_cast<uint8_t>(fs);
        cec->TxDone = DrvRd(c, p, RPT_F_CEC_TX_DONE, s);
        cec->TxRetry = DrvRd(c, p, RPT_F_CEC_TX_RETRY, s);
        cec->TxFailed = DrvRd(c, p, RPT_F_CEC_TX_FAILED, s);
    }
    cec->TxStatus[1] = DrvRdField(w, RPT_F_CEC_TX_STATUS_HI);
    cec->TxStatus[0] = DrvRdField(w, RPT_F_CEC_TX_STATUS_LO);
    // The flags and status above are refreshed on each call, but the send state moves on just for
    // a message in flight.
    if (cec->TxSendFlag != AV_CEC_SEND_IN_FLIGHT) return 0;
    // Done wins over failed, and failed over retry. A retry sends the same message again and it
    // stays in flight; with no flag set the state waits for the next call.
    if (cec->TxDone) cec->TxSendFlag = AV_CEC_SEND_ACKED;
    else if (cec->TxFailed) cec->TxSendFlag = AV_CEC_SEND_FAILED;
    else if (cec->TxRetry) AvUapiCecSend(p);
    return 0;
}

int32_t DrvCecSpareHook(const RPT_CHIP_S&, AvPort*) { return 0; }

int32_t DrvTxSetArc(const RPT_CHIP_S& c, AvPort* p, uint8_t u8On) {
    int bit = -1;
    // On a shared-bit chip any HDMI output switches bit 1; otherwise output 4 has bit 0 and output
    // 5 bit 1. Ports without a bit are left alone and still answer 0.
    if (c.bArcSharedBit) bit = IsHdmiOut(p) ? kArcSharedBit : -1;
    else if (p->index == 4 || p->index == 5) bit = p->index - 4;
    if (bit < 0) return 0;
    const RPT_FIELD_S& f = RptField(RPT_F_PORT_TX_ARC_OFF);
    uint8_t b = static_cast<uint8_t>(f.u8Shift + bit);
    // The field is an off switch, so turning ARC on writes 0. The mask covers this single bit,
    // which leaves the other output's setting untouched.
    DrvWrBits(DrvFieldWord(c, p, RPT_F_PORT_TX_ARC_OFF), f.u8Reg, static_cast<uint8_t>(1u << b), b, u8On ? 0 : 1);
    return 0;
}

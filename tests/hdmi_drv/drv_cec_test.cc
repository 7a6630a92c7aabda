// CEC engine against the chip model's CEC controller and its scripted peer.
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// Sends, receives and configures CEC through the dispatch layer while the chip model plays the
// other end of the line. Outgoing messages are composed in the port's CEC content, started by
// AvUapiCecSend and followed up by AvUapiCecCheckTxResult, which reads the scripted outcome and
// resends if needed. Incoming ones are injected into the model's three buffers and fetched one per
// AvUapiCecReceive call. Which controller serves a port depends on the chip.
class Cec : public DrvTest {
  protected:
    AvPort* Out(uint32_t chip, uint16_t idx) {
        AvDevice* d = MakeDevice(chip);
        return AddPort(d, 5, idx);
    }
    // Copies at most 16 bytes but stores the full size in TxLen.
    static void Compose(AvPort* p, std::vector<uint8_t> msg) {
        AvCecContent* c = p->content.cec;
        c->TxLen = static_cast<uint8_t>(msg.size());
        for (size_t i = 0; i < msg.size() && i < 16; ++i) c->TxContent[i] = msg[i];
    }
};

TEST_F(Cec, SendAndTransmitResults) {
    struct Case {
        uint32_t chip;
        uint16_t port;
        std::vector<HCHIP_CEC_RESULT_E> peer;
        size_t sent;       // messages on the line after two result checks
        // Sending sets 2; the result adds 16 for done, giving 18, or 32 for failed, giving 34. A
        // pending transmission stays at 2.
        uint8_t flag;      // TxSendFlag then
    } cases[] = {
        {0, 4, {HCHIP_CEC_DONE}, 1, 18},
        {0, 4, {HCHIP_CEC_FAILED}, 1, 34},
        {0, 4, {HCHIP_CEC_RETRY, HCHIP_CEC_DONE}, 2, 18},
        {2, 5, {HCHIP_CEC_RETRY, HCHIP_CEC_FAILED}, 2, 34},  // output 5: flags on 0xF0/0xF1
        {3, 5, {HCHIP_CEC_PENDING}, 1, 2},
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        ClearLog();
        AvPort* out = Out(k.chip, k.port);
        // Chip type 0 uses controller 0; on the others output 4 has controller 0 and output 5
        // controller 1.
        int ctl = k.chip == 0 ? 0 : k.port - 4;
        HCHIP_CecScriptResults(0, ctl, k.peer);
        Compose(out, {0x50, 0x72, 0x01});
        EXPECT_EQ(0, AvUapiCecSend(out));
        EXPECT_EQ(2, out->content.cec->TxSendFlag);
        EXPECT_EQ(1u, LogCount("CEC: 50 Opcode 72 Message 1 Sent!!!!!"));
        // The first check meets the retry and sends again, the second sees the outcome of the
        // resend. Where the first was already final, the second must change nothing.
        AvUapiCecCheckTxResult(out);
        AvUapiCecCheckTxResult(out);
        const auto& sent = HCHIP_CecSent(0, ctl);
        ASSERT_EQ(k.sent, sent.size()) << k.chip;
        EXPECT_EQ(3, sent.back().u8Len);
        EXPECT_EQ(0x72, sent.back().au8Data[1]);
        EXPECT_EQ(k.flag, out->content.cec->TxSendFlag) << k.chip;
    }
}

TEST_F(Cec, PendingTransmissionIsCancelledAndLongMessagesRefused) {
    AvPort* out = Out(0, 4);
    // Start bit still set, as if an earlier message were waiting. The send has to write 0 first
    // and only then load the new one.
    HCHIP_Poke(0, 0x4111, 0x01);
    Compose(out, {0x5F, 0x84, 0x10, 0x00, 0x05});
    HCHIP_TraceClear();
    AvUapiCecSend(out);
    auto w = TraceWrites();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ((std::pair<uint16_t, uint8_t>{0x4111, 0x00}), w.front());
    EXPECT_EQ(5, HCHIP_Peek(0, 0x4110));

    HCHIP_Poke(0, 0x4111, 0x00);
    // One byte over the 16 of a message block. The refusal comes before the first register write
    // and leaves TxSendFlag alone.
    out->content.cec->TxLen = 17;
    out->content.cec->TxSendFlag = 0;
    HCHIP_TraceClear();
    EXPECT_EQ(-2, AvUapiCecSend(out));
    EXPECT_TRUE(TraceWrites().empty());
    EXPECT_EQ(0, out->content.cec->TxSendFlag);
}

TEST_F(Cec, ReceiveTakesTheOldestBufferFirst) {
    AvPort* out = Out(2, 5);
    const uint8_t a[] = {0x05, 0x8F}, b[] = {0x05, 0x36}, c[] = {0x0F, 0x85, 0x10, 0x00};
    HCHIP_CecInject(0, 1, a, 2);
    HCHIP_CecInject(0, 1, b, 2);
    HCHIP_CecInject(0, 1, c, 4);
    for (const uint8_t* want : {a, b, c}) {
        ASSERT_EQ(0, AvUapiCecReceive(out));
        EXPECT_EQ(1, out->content.cec->RxReceived);
        EXPECT_EQ(want[1], out->content.cec->RxContent[1]);
    }
    EXPECT_EQ(4, out->content.cec->RxLen);
    // With the buffers empty the call returns -3 and clears RxReceived, so the previous message is
    // not taken for a new one.
    EXPECT_EQ(-3, AvUapiCecReceive(out));
    EXPECT_EQ(0, out->content.cec->RxReceived);

    // A length field beyond the block is clamped to it.
    const uint8_t m1[1] = {0x05};
    HCHIP_CecInject(0, 1, m1, 1);
    // The length register now claims 31 bytes for a message of one.
    HCHIP_Poke(0, 0x5125, 0x1F);
    ASSERT_EQ(0, AvUapiCecReceive(out));
    EXPECT_EQ(16, out->content.cec->RxLen);

    // Orders written by the chip: buffers 1 and 2 full with 2 and 1 -> 2 first;
    // all orders 0 with a ready bit -> buffer 2.
    struct Case {
        // The order register has two bits per buffer, the lowest for buffer 0, and 1 is the
        // oldest. The blocks of buffers 0, 1 and 2 start at 0x15, 0x27 and 0x38, so order 2 | 1 <<
        // 2 makes 0x27 the first read.
        uint8_t ready, order, first;
    } cases[] = {{0x06, 2 << 2 | 1 << 4, 0x38}, {0x01, 0x00, 0x38}, {0x03, 1 | 2 << 2, 0x15}, {0x03, 2 | 1 << 2, 0x27}};
    for (const Case& k : cases) {
        HCHIP_Poke(0, 0x5149, k.ready);
        HCHIP_Poke(0, 0x5126, k.order);
        HCHIP_TraceClear();
        ASSERT_EQ(0, AvUapiCecReceive(out));
        // Status reads come earlier in the trace, so the loop passes over them and stops at the
        // first block start.
        uint16_t firstBlockRead = 0;
        for (const auto& t : HCHIP_Trace())
            if (t.cOp == 'R' && t.u8Page == 0x51 && (t.u8Reg == 0x15 || t.u8Reg == 0x27 || t.u8Reg == 0x38)) {
                firstBlockRead = t.u8Reg;
                break;
            }
        EXPECT_EQ(k.first, firstBlockRead) << int(k.order);
    }
}

TEST_F(Cec, AddressesEnableAndReturnChannel) {
    AvPort* out = Out(0, 4);
    AvCecContent* c = out->content.cec;
    c->Enable = 1;
    c->LogicAddr = 0x15;
    out->content.tx->CecPhyAddr = 0x1200;
    AvUapiCecSetEnable(out);
    AvUapiCecSetLogAddr(out);
    AvUapiCecSetPhysAddr(out);
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x414E) & 0x03);
    EXPECT_EQ(0x30, HCHIP_Peek(0, 0x4112) & 0x70);
    EXPECT_EQ(0x08, HCHIP_Peek(0, 0x414A) & 0x08);
    // Only the low four bits of 0x15 are used here, giving address 5.
    EXPECT_EQ(0x05, HCHIP_Peek(0, 0x414C) & 0x0F);
    EXPECT_EQ(0x10, HCHIP_Peek(0, 0x414B) & 0x70);
    // The physical address 0x1200 is stored high byte first.
    EXPECT_EQ(0x12, HCHIP_Peek(0, 0x4180));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x4181));
    HCHIP_Poke(0, 0x4114, 0xA3);
    AvUapiCecGetTxStatus(out);
    // The upper bits of the poked 0xA3 are masked off.
    EXPECT_EQ(0x03, c->TxStatus[0]);

    struct Case {
        uint32_t chip;
        uint16_t port;
        uint8_t bit;  // 0xFF: nothing written
    } cases[] = {{0, 4, 1}, {0, 5, 1}, {2, 4, 0}, {2, 5, 1}, {2, 6, 0xFF}, {1, 4, 0}, {3, 5, 1}};
    for (const Case& k : cases) {
        HCHIP_Reset();
        AvPort* o = Out(k.chip, k.port);
        HCHIP_Poke(0, 0x008F, 0x03);
        AvUapiTxSetArc(o, 1);
        // The return channel is switched on by clearing its bit: for bit 1, 0x03 becomes 0x01.
        // Switching it off sets the bit again, and a port without a bit leaves the register as it
        // was.
        EXPECT_EQ(k.bit == 0xFF ? 0x03 : (0x03 & ~(1u << k.bit)), HCHIP_Peek(0, 0x008F)) << k.chip << k.port;
        if (k.bit != 0xFF) {
            AvUapiTxSetArc(o, 0);
            EXPECT_EQ(0x03, HCHIP_Peek(0, 0x008F));
        }
    }
}

}  // namespace

// The host chip model: what the drivers' tests rely on it to do.
#include "platform/host/chip_model.h"

#include <gtest/gtest.h>

namespace {

// Exercises the register model through the same bus functions a driver would use, with Rd and Wr
// as one-byte shortcuts. Poke and Peek set and inspect registers directly, while bus accesses also
// land in the trace that several tests read back. The bus functions return 0 on success and 255 on
// failure. Faults, scripts, latches and sinks are state of the model, so the fixture resets it
// before each test.
uint8_t Rd(int dev, uint16_t reg, uint16_t width = 1) {
    uint8_t b = 0;
    HCHIP_ReadFn(dev)(HCHIP_SLAVE, reg, &b, 1, width);
    return b;
}

// Returns the bus status, whereas Rd drops it and returns the byte, which is the fill byte after a
// failed read. Width 1 uses the whole register number, width 0 its low byte only.
uint8_t Wr(int dev, uint16_t reg, uint8_t v, uint16_t width = 1) {
    return HCHIP_WriteFn(dev)(HCHIP_SLAVE, reg, &v, 1, width);
}

class ChipModel : public ::testing::Test {
  protected:
    void SetUp() override { HCHIP_Reset(); }
};

TEST_F(ChipModel, DevicesAreSeparateAndEveryByteIsTraced) {
    uint8_t blk[3] = {1, 2, 3};
    EXPECT_EQ(0, HCHIP_WriteFn(1)(HCHIP_SLAVE, 0x40FF, blk, 3, 1));
    EXPECT_EQ(0, HCHIP_Peek(0, 0x40FF));
    EXPECT_EQ(1, HCHIP_Peek(1, 0x40FF));
    EXPECT_EQ(2, HCHIP_Peek(1, 0x4100));  // a block runs on into the next page on the bus
    // The block is traced byte by byte: 1 at 40:FF, 2 at 41:00 and 3 at 41:01, which is entry 2.
    const auto& t = HCHIP_Trace();
    ASSERT_EQ(3u, t.size());
    EXPECT_EQ('W', t[2].cOp);
    EXPECT_EQ(1, t[2].u8Dev);
    EXPECT_EQ(0x41, t[2].u8Page);
    EXPECT_EQ(0x01, t[2].u8Reg);
    EXPECT_EQ(3, t[2].u8Val);
    EXPECT_EQ(1, t[2].u8Width);
}

TEST_F(ChipModel, OneByteAddressReachesPageZeroOnly) {
    // With a one-byte address the 0x60 page is lost, so the value lands in 0x0012.
    Wr(0, 0x6012, 0x5A, 0);
    EXPECT_EQ(0x5A, HCHIP_Peek(0, 0x0012));
    EXPECT_EQ(0, HCHIP_Peek(0, 0x6012));
    EXPECT_EQ(0, HCHIP_Trace().back().u8Width);
}

TEST_F(ChipModel, Faults) {
    HCHIP_Poke(0, 0x0203, 0x11);
    HCHIP_SetFillByte(0, 0xA5);
    HCHIP_SetDeadReg(0, 0x0203);
    uint8_t b[2] = {0, 0};
    // The block covers 0x0202 and the dead 0x0203. One dead byte fails the whole call, and its
    // place holds the fill byte, not the poked 0x11.
    EXPECT_EQ(255, HCHIP_ReadFn(0)(HCHIP_SLAVE, 0x0202, b, 2, 1));
    EXPECT_EQ(0xA5, b[1]);
    EXPECT_FALSE(HCHIP_Trace().back().u8Ok);
    HCHIP_SetStuck(0, 0x0300, 0x42);
    // A stuck register accepts the write with status 0 but keeps its value, so only reading back
    // reveals the fault.
    EXPECT_EQ(0, Wr(0, 0x0300, 0));
    EXPECT_EQ(0x42, Rd(0, 0x0300));
    HCHIP_SetDead(0, true);
    EXPECT_EQ(255, Wr(0, 0x0100, 1));
    EXPECT_EQ(0, HCHIP_Peek(0, 0x0100));
    EXPECT_EQ(0xA5, Rd(0, 0x0100));
    uint8_t one = 0;
    EXPECT_EQ(255, HCHIP_ReadFn(2)(0x90, 0, &one, 1, 1));  // another slave never answers
    // A passing fault costs exactly the bytes it was given.
    HCHIP_Poke(1, 0x0102, 0x33);
    // The two failures are used up by 0x0100 and 0x0101. The third byte arrives as 0x33 although
    // the call returns 255, and the next write succeeds.
    HCHIP_FailNext(1, 2);
    uint8_t three[3] = {0, 0, 0};
    EXPECT_EQ(255, HCHIP_ReadFn(1)(HCHIP_SLAVE, 0x0100, three, 3, 1));
    EXPECT_EQ(0x33, three[2]);
    EXPECT_EQ(0, Wr(1, 0x0100, 7));
    EXPECT_EQ(7, HCHIP_Peek(1, 0x0100));
}

TEST_F(ChipModel, LatchesClearOnlyThroughTheirAcknowledgeBit) {
    // The masks are the status bit and then its acknowledge bit: 0x04 clears 0x01, and 0x40 clears
    // 0x10.
    HCHIP_AddLatch(0, 0x03E1, 0x01, 0x04);
    HCHIP_AddLatch(0, 0x03E1, 0x10, 0x40);
    HCHIP_RaiseLatch(0, 0x03E1, 0x11);
    Wr(0, 0x03E1, 0x00);  // a plain write changes no status bit
    EXPECT_EQ(0x11, HCHIP_Peek(0, 0x03E1));
    // 0x15 is 0x10, 0x04 and 0x01 together. Only 0x04 acts; writing 1 to the status bit 0x10 does
    // not clear it.
    Wr(0, 0x03E1, 0x15);  // acknowledge bit 0 only
    EXPECT_EQ(0x10, HCHIP_Peek(0, 0x03E1));
    Wr(0, 0x03E1, 0x40);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x03E1));
}

TEST_F(ChipModel, ScriptsPlayInOrderThenHoldOrFallBack) {
    HCHIP_Poke(0, 0x0291, 7);
    // The last argument decides what follows the script: false returns to the stored 7, true
    // repeats the final 0x20.
    HCHIP_Script(0, 0x0291, {1, 2}, false);
    HCHIP_Script(0, 0x029C, {3, 0x20}, true);
    EXPECT_EQ(1, Rd(0, 0x0291));
    EXPECT_EQ(2, Rd(0, 0x0291));
    EXPECT_EQ(7, Rd(0, 0x0291));
    EXPECT_EQ(3, Rd(0, 0x029C));
    EXPECT_EQ(0x20, Rd(0, 0x029C));
    EXPECT_EQ(0x20, Rd(0, 0x029C));
    EXPECT_EQ(3u, HCHIP_ReadCount(0, 0x0291));
}

TEST_F(ChipModel, DdcMasterAnswersFromTheSink) {
    HCHIP_SINK_S* s = HCHIP_Sink(0, 1);
    s->au8Hdcp[0x50] = 0x04;
    // No sink: the done bit never rises.
    Wr(0, 0x701E, 0x75);
    // 0x701E takes the slave address, 0x7020 the offset and 0x7021 the data to write; writing 1 to
    // 0x7022 starts the transfer. Bit 0 of 0x701C then reports completion and 0x701D holds the
    // byte read.
    Wr(0, 0x7020, 0x50);
    Wr(0, 0x7022, 0x01);
    EXPECT_EQ(0, Rd(0, 0x701C) & 1);
    HCHIP_PlugSink(0, 1, true);
    EXPECT_EQ(0x05, HCHIP_Peek(0, 0x70F1) & 0x05);
    // Slave and offset are still set from the failed attempt, so a new start is enough.
    Wr(0, 0x7022, 0x01);
    EXPECT_EQ(1, Rd(0, 0x701C) & 1);
    EXPECT_EQ(0x04, Rd(0, 0x701D));
    Wr(0, 0x701E, 0xA8);
    Wr(0, 0x7020, 0x20);
    Wr(0, 0x7021, 0x03);
    Wr(0, 0x7022, 0x01);
    EXPECT_EQ(3, s->au8Scdc[0x20]);
    EXPECT_EQ(1u, s->u32ScdcWrites);
    HCHIP_PlugSink(0, 1, false);
    EXPECT_EQ(0x10, HCHIP_Peek(0, 0x0395) & 0x10);  // the drop is latched
    s->bDdcDead = true;
    HCHIP_PlugSink(0, 1, true);
    // This sink is plugged in but does not answer, so the done bit reads 0 although an earlier
    // transfer had raised it.
    Wr(0, 0x7022, 0x01);
    EXPECT_EQ(0, Rd(0, 0x701C) & 1);
}

TEST_F(ChipModel, CecBuffersKeepArrivalOrderAndTransmitResultsFollowTheScript) {
    const uint8_t m[3][2] = {{0x05, 0x36}, {0x05, 0x04}, {0x05, 0x8F}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i, HCHIP_CecInject(0, 0, m[i], 2));
    // The three receive buffers are full, so a fourth message is refused.
    EXPECT_EQ(-1, HCHIP_CecInject(0, 0, m[0], 2));
    EXPECT_EQ(7, HCHIP_Peek(0, 0x4149));
    // Two bits per buffer give its place in the queue, 1 being the oldest and 0 empty. Releasing
    // buffer 0 lowers the others from 2 and 3 to 1 and 2.
    EXPECT_EQ((1 | 2 << 2 | 3 << 4), HCHIP_Peek(0, 0x4126));
    EXPECT_EQ(2, HCHIP_Peek(0, 0x4137));
    Wr(0, 0x414A, 0x01);  // release buffer 0: the others move up
    EXPECT_EQ(6, HCHIP_Peek(0, 0x4149));
    EXPECT_EQ((0 | 1 << 2 | 2 << 4), HCHIP_Peek(0, 0x4126));

    HCHIP_CecScriptResults(0, 1, {HCHIP_CEC_RETRY, HCHIP_CEC_PENDING});
    Wr(0, 0x5100, 0x50);
    Wr(0, 0x5101, 0x36);
    Wr(0, 0x5110, 2);
    Wr(0, 0x5111, 1);
    ASSERT_EQ(1u, HCHIP_CecSent(0, 1).size());
    EXPECT_EQ(0x36, HCHIP_CecSent(0, 1)[0].au8Data[1]);
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x03F1));
    EXPECT_EQ(0, HCHIP_Peek(0, 0x5111));
    Wr(0, 0x5111, 1);
    EXPECT_EQ(1, HCHIP_Peek(0, 0x5111));  // still pending
    // Writing 0 drops the pending message. The two scripted results are used up by now, so the
    // next start completes and sets 0x10 in 0x03F0.
    Wr(0, 0x5111, 0);
    Wr(0, 0x5111, 1);
    EXPECT_EQ(0x10, HCHIP_Peek(0, 0x03F0));
}

TEST_F(ChipModel, TracePrinterNamesTheFieldsOfTheRegisterTable) {
    struct Case {
        HCHIP_ACCESS_S access;
        const char* text;
    } cases[] = {
        {{'W', 0, 0x00, 0xFF, 0x80, 1, 1}, "dev0 W 00:FF=80 VP_PATH_WRITE=0 DEV_SOFT_RESET=1"},  // a fixed page, two fields
        {{'W', 1, 0x70, 0x1E, 0x75, 1, 1}, "dev1 W 70:1E=75 DDC_SLAVE=0x75"},    // a port page of its kind
        {{'R', 0, 0x60, 0xEF, 0x83, 1, 1}, "dev0 R 60:EF=83 TX_HPD_OVERRIDE=3 TX_HPD_TOGGLE=1"},
        {{'W', 0, 0xEE, 0x00, 0x12, 1, 1}, "dev0 W EE:00=12"},                     // no field there
        {{'R', 0, 0x70, 0x1C, 0xFF, 1, 0}, "dev0 R 70:1C=FF no answer DDC_DONE"},  // fill byte, no values
        {{'W', 2, 0x00, 0xFF, 0x00, 0, 1}, "dev2 W 00:FF=00 VP_PATH_WRITE=0 DEV_SOFT_RESET=0 (one-byte address)"},
        {{'R', 0, 0x03, 0x18, 0x02, 1, 1}, "dev0 R 03:18=02 RX_5V[2]=1"},          // input 2's copy
        {{'R', 0, 0x04, 0xBC, 0x85, 1, 1}, "dev0 R 04:BC=85 TX_PLL_LOCKED[1]=1 TX_CLK_DIVISOR[1]=5"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.text, HCHIP_AccessText(k.access));

    Wr(0, 0x00FF, 0x80);
    Wr(0, 0x701E, 0x75);
    HCHIP_SetDead(0, true);
    Rd(0, 0x701C);
    // The first argument is the trace index to start from and the second limits the number of
    // lines. A start at the end of the three entries gives an empty text.
    EXPECT_EQ("     1 dev0 W 70:1E=75 DDC_SLAVE=0x75\n     2 dev0 R 70:1C=FF no answer DDC_DONE\n",
              HCHIP_TraceText(1));
    EXPECT_EQ("     0 dev0 W 00:FF=80 VP_PATH_WRITE=0 DEV_SOFT_RESET=1\n", HCHIP_TraceText(0, 1));
    EXPECT_EQ("", HCHIP_TraceText(3));
}

}  // namespace

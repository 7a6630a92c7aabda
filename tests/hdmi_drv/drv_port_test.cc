// Register pages, input hot-plug and +5V, output hot-plug, DDC transfers and
// the port hooks, per chip.
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// Runs the driver's port entry points and page functions against a simulated register chip and
// judges them by three things: the registers left behind, the trace of accesses and the log lines.
// A test makes a device, adds ports whose index and core decide the register pages, calls the
// driver, then peeks. The trace and the log grow until they are cleared, so a step to be measured
// on its own needs HCHIP_TraceClear before it, and loops over chips reset the simulation for each
// case. Reads and WritesTo narrow the trace to one register.
class Port : public DrvTest {
  protected:
    // Reads of one register in the trace.
    static size_t Reads(uint16_t reg) {
        size_t n = 0;
        // The condition adds 1 for a read of reg and 0 otherwise, so writes to the same register
        // are not counted.
        for (const auto& a : HCHIP_Trace()) n += a.cOp == 'R' && TraceReg(a) == reg;
        return n;
    }
    // Keeps the written values in trace order, which lets a test tell a pulse such as 0x10 then
    // 0x00 from a register that merely ends at 0.
    static std::vector<uint8_t> WritesTo(uint16_t reg) {
        std::vector<uint8_t> v;
        for (const auto& w : TraceWrites())
            if (w.first == reg) v.push_back(w.second);
        return v;
    }
};

TEST_F(Port, PageWordsForEveryChipPortAndCore) {
    typedef uint32_t (*PageFn)(const RPT_CHIP_S&, const AvPort*);
    const RPT_CHIP_S* chips[4] = {&g_stRpt2k1Chip, &g_stRpt2k2Chip, &g_stRpt2k6Chip, &g_stRpt2k8Chip};
    struct TxCase {
        PageFn fn;
        uint8_t low;
    } txFns[] = {{DrvTxMainPage, 0}, {DrvTxDdcPage, 1}, {DrvTxHdcp2Page, 2}};
    for (uint32_t chip = 0; chip < 4; ++chip) {
        const RPT_CHIP_S& c = *chips[chip];
        AvDevice* d = MakeDevice(chip, 3);
        // A page word holds the device number from bit 24 up, then 0x1B000, with the page in the
        // low byte. Device 3 gives 0x0301B000, and its page 0x60 is 0x0301B060. A result of 0
        // means the port has no such page.
        const uint32_t base = 0x0301B000u;
        for (uint16_t idx = 0; idx < 9; ++idx) {
            // Indexes 0-3 are inputs and outputs start at 4. The loop runs on to 8 so that indexes
            // past a chip's last port are tried as well.
            AvPort* p = AddPort(d, idx < 4 ? 0 : 5, idx);
            // Output pages lie 0x10 apart: where the chip has an output 6, its main page is 0x60 +
            // 0x10 * 2 = 0x80, with DDC on 0x81 and HDCP 2 on 0x82.
            bool tx = idx >= 4 && idx < 4 + c.u8TxPorts;
            for (const TxCase& t : txFns)
                EXPECT_EQ(tx ? base | (0x60 + 0x10 * (idx - 4) + t.low) : 0u, t.fn(c, p)) << chip << " " << idx;
            static const uint8_t lane0[4] = {0x27, 0x37, 0x3A, 0x3D};
            // An input's three lanes use consecutive pages, so input 1 has 0x37, 0x38 and 0x39.
            // The test of idx comes before lane0[idx] is read, which keeps indexes 4-8 from
            // reaching past the table.
            for (uint8_t lane = 0; lane < 3; ++lane)
                EXPECT_EQ(idx < c.u8RxPorts ? base | (lane0[idx] + lane) : 0u, DrvRxPhyPage(c, p, lane));
            // rpt2k1 answers page 0x41 whatever the port. The other chips have a CEC page for
            // outputs 4 and 5 only.
            uint32_t cec = chip == 0 ? base | 0x41 : idx == 4 ? base | 0x41 : idx == 5 ? base | 0x51 : 0;
            EXPECT_EQ(cec, DrvCecPage(c, p)) << chip << " " << idx;
            for (uint8_t core : {0, 1, 2, 0xFF}) {
                p->core[0] = core;
                // rpt2k1 ignores the port's core and stays on the first set of pages. Elsewhere
                // core 1 adds 0x10, so the Tx core page 0x40 becomes 0x50, and both core 2 and the
                // unassigned value 0xFF must give 0. Here 0xFF is just a marker for that zero
                // result, not an offset.
                uint32_t off = chip == 0 ? 0x00 : core == 0 ? 0x00 : core == 1 ? 0x10 : 0xFFu;
                auto want = [&](uint8_t page) { return off == 0xFFu ? 0u : base | (page + off); };
                EXPECT_EQ(want(0x40), DrvTxCorePage(c, p)) << chip << " core " << int(core);
                EXPECT_EQ(want(0x42), DrvTxPacketPage(c, p));
                for (uint8_t o = 0; o <= 6; ++o) EXPECT_EQ(want(0x20 + o), DrvRxCorePageAt(c, p, o));
            }
        }
    }
    // The named functions agree with the engine.
    AvDevice* d = MakeDevice(2, 0);
    AvPort* p = AddPort(d, 5, 7);
    p->core[0] = 1;
    // Output 7 on core 1 of device 0: main page 0x60 + 0x30 = 0x90, core page 0x40 + 0x10 = 0x50.
    // The same port gives 0 from the rpt2k1 function, as that chip has no output 7.
    EXPECT_EQ(0x1B090u, Rpt2k6TxMainPage(p));
    EXPECT_EQ(0x1B092u, Rpt2k6TxHdcp2Page(p));
    EXPECT_EQ(0x1B050u, Rpt2k6TxCorePage(p));
    EXPECT_EQ(0u, Rpt2k1TxMainPage(p));
    EXPECT_EQ(0u, Rpt2k6CecPage(p));
}

TEST_F(Port, Rpt2k1InputHotPlug) {
    AvDevice* d = MakeDevice(0);
    AvPort* in = AddPort(d, 0, 0);
    EXPECT_EQ(0, AvUapiRxReset(in));
    EXPECT_EQ(0, in->core[0]);
    EXPECT_EQ(0, AvUapiRxPowerUp(in));
    // Raising an input that is already up must be harmless: the power-up line is logged again, but
    // the hot-plug line stays at one.
    EXPECT_EQ(0, AvUapiRxPowerUp(in));
    EXPECT_EQ(1u, LogCount("Port 0: Enable Rx Hpa 1..."));
    EXPECT_EQ(2u, LogCount("---------------Rx 1 Power Up------------"));
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x00BB) & 0x03);
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x00B2) & 0x03);
    EXPECT_EQ(0x03, HCHIP_Peek(0, 0x00B5) & 0x03);
    EXPECT_EQ(0x03, HCHIP_Peek(0, 0x00B6) & 0x03);
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x2674) & 0x01);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x00BE) & 0x01);  // policy 0: HDCP stays off

    // HDCP is switched on by hand because the unset policy left it off, so the drop has something
    // to clear.
    HCHIP_Poke(0, 0x00BE, 0x01);
    HCHIP_TraceClear();
    EXPECT_EQ(0, AvUapiRxPowerDown(in));
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x00}), WritesTo(0x20BE));  // pulse bit 4
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x00BE));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x00BB) & 0x03);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x00B5) & 0x03);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x2674) & 0x01);
    EXPECT_EQ(1u, LogCount("Port 0: Disable Rx Hpa 0..."));

    // With a policy set, the raise enables HDCP too, unlike the first power-up above.
    in->content.rxhdcp->HdcpMode = AV_RX_HDCP_POLICY_DEFAULT;
    EXPECT_EQ(0, AvUapiRxPowerUp(in));
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x00BE) & 0x01);
    // The reset clears bits 4-6 and keeps bits 0-3, so 0x7F becomes 0x0F.
    HCHIP_Poke(0, 0x0001, 0x7F);
    EXPECT_EQ(0, AvUapiRxReset(in));
    EXPECT_EQ(0x0F, HCHIP_Peek(0, 0x0001));
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x00BE) & 0x01);  // policy set: drop keeps HDCP enabled
}

TEST_F(Port, InputHotPlugOfTheOtherChips) {
    struct Case {
        uint32_t chip;
        uint16_t input;
        uint8_t core;
        // Preset into Input5v. It decides which register the drop pulses, and on rpt2k2 whether
        // the pulse is checked.
        uint8_t has5v;
        uint16_t pulseReg;  // pulsed on the drop, 0 for none
        // Value of 00:B5 after the raise. rpt2k6 and rpt2k8 set just the input's own bit, while
        // rpt2k2 ends with both low bits set for input 1.
        uint8_t companionOnRaise;
        // The first register the raise touches, compared with the front of the trace. It pins the
        // order: 00:B5 comes first on rpt2k6 and rpt2k8, 00:BB on rpt2k2.
        uint16_t oldReg;
    } cases[] = {
        {2, 1, 1, 1, 0x30BE, 0x02, 0x00B5},  // rpt2k6 with +5V: Rx core page bit 4
        {2, 1, 1, 0, 0x311C, 0x02, 0x00B5},  // rpt2k6 without: Rx HDCP 2.2 page bit 0
        {1, 1, 0, 0, 0x211C, 0x03, 0x00BB},  // rpt2k2: core 0, no +5V
        {1, 1, 0, 1, 0, 0x03, 0x00BB},
        {3, 3, 1, 1, 0x30BE, 0x08, 0x00B5},  // rpt2k8 input 3
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        ClearLog();
        // Device 1 rather than 0, so the trace check at the end of the case catches an access sent
        // to the wrong device.
        AvDevice* d = MakeDevice(k.chip, 1);
        AvPort* in = AddPort(d, 0, k.input);
        in->core[0] = k.core;
        in->content.rx->Input5v = k.has5v;
        in->content.rxhdcp->HdcpMode = AV_RX_HDCP_POLICY_DEFAULT;
        AvUapiRxPowerUp(in);
        uint16_t bit = static_cast<uint16_t>(1u << k.input);
        EXPECT_EQ(bit, HCHIP_Peek(1, 0x00BB)) << k.chip;
        EXPECT_EQ(k.companionOnRaise, HCHIP_Peek(1, 0x00B5)) << k.chip;
        EXPECT_EQ(bit, HCHIP_Peek(1, 0x2674)) << k.chip;
        // The HDCP enable bit follows the core, not the input: core 1 gives 0x02 on rpt2k6 and
        // rpt2k8. rpt2k2 has a bit for core 0 only.
        uint8_t hdcpBit = k.chip == 1 ? (k.core == 0 ? 1 : 0) : static_cast<uint8_t>(1u << k.core);
        EXPECT_EQ(hdcpBit, HCHIP_Peek(1, 0x00BE)) << k.chip;
        EXPECT_EQ(k.oldReg, TraceReg(HCHIP_Trace().front())) << k.chip;
        // A drop keeps HDCP enabled while a policy is set, so the policy is withdrawn first;
        // otherwise 00:BE would not return to 0.
        in->content.rxhdcp->HdcpMode = AV_RX_HDCP_POLICY_UNSET;
        HCHIP_TraceClear();
        AvUapiRxPowerDown(in);
        EXPECT_EQ(0, HCHIP_Peek(1, 0x00BB)) << k.chip;
        EXPECT_EQ(0, HCHIP_Peek(1, 0x00B5)) << k.chip;
        EXPECT_EQ(0, HCHIP_Peek(1, 0x00BE)) << k.chip;
        if (k.pulseReg != 0) {
            // A pulse takes at least two writes, one to set the bit and one to clear it.
            EXPECT_GE(WritesTo(k.pulseReg).size(), 2u) << k.chip;
        }
        for (const auto& a : HCHIP_Trace()) EXPECT_EQ(1, a.u8Dev);
        EXPECT_EQ(1u, LogCount("Disable Rx Hpa 0..."));
    }
    // Inputs beyond the chip are ignored.
    HCHIP_Reset();
    AvDevice* d = MakeDevice(2);
    AvPort* in = AddPort(d, 0, 2);
    AvUapiRxPowerUp(in);
    EXPECT_EQ(0u, HCHIP_Trace().size());
}

TEST_F(Port, FiveVoltsByInput) {
    struct Case {
        uint32_t chip;
        uint16_t input;
        uint16_t reg;  // 0: no register read, +5V reads 0
    } cases[] = {{0, 0, 0x0310}, {2, 1, 0x0314}, {2, 2, 0}, {1, 1, 0x0314}, {3, 2, 0x0318}, {3, 3, 0x031C}};
    for (const Case& k : cases) {
        HCHIP_Reset();
        AvDevice* d = MakeDevice(k.chip);
        AvPort* in = AddPort(d, 0, k.input);
        // Bit 1 is raised in all four status registers, so the 0 expected for input 2 of rpt2k6
        // can only come from the port check, not from a low register.
        for (uint16_t r : {0x0310, 0x0314, 0x0318, 0x031C}) HCHIP_Poke(0, r, 0x02);
        // 7 is neither valid answer, which proves the field is overwritten even when no register
        // is read.
        in->content.rx->Input5v = 7;
        EXPECT_EQ(0, AvUapiRxGet5vStatus(in));
        EXPECT_EQ(k.reg ? 1 : 0, in->content.rx->Input5v) << k.chip << " " << k.input;
        EXPECT_EQ(k.reg ? 1u : 0u, HCHIP_Trace().size());
    }
}

TEST_F(Port, DdcTransfersAndTheirPollBounds) {
    struct Case {
        // How many status reads a transfer makes before it gives up on a sink that never answers.
        uint32_t chip;
        size_t polls;
    } cases[] = {{0, 24}, {1, 255}, {2, 255}, {3, 24}};
    for (const Case& k : cases) {
        HCHIP_Reset();
        AvDevice* d = MakeDevice(k.chip);
        AvPort* out = AddPort(d, 5, 5);
        const RPT_CHIP_S* c = k.chip == 0 ? &g_stRpt2k1Chip : k.chip == 1 ? &g_stRpt2k2Chip
                              : k.chip == 2 ? &g_stRpt2k6Chip : &g_stRpt2k8Chip;
        // Sinks are numbered from output 4, so output 5 talks to sink 1 and uses page 0x70.
        HCHIP_Sink(0, 1)->au8Hdcp[0x50] = 0x04;
        EXPECT_EQ(255, DrvTxDdcAccess(*c, out, 0, 0x74, 0x50, 0));  // no sink
        EXPECT_EQ(k.polls, Reads(0x701C)) << k.chip;
        // A read sends the address with its low bit set, 0x74 becoming 0x75. The write further
        // down leaves 0xA8 as it is.
        EXPECT_EQ(0x75, HCHIP_Peek(0, 0x701E));
        HCHIP_PlugSink(0, 1, true);
        HCHIP_TraceClear();
        EXPECT_EQ(0x04, DrvTxDdcAccess(*c, out, 0, 0x74, 0x50, 0));
        EXPECT_EQ(1u, Reads(0x701C));
        // A write returns 255 even when it reaches the sink, so success shows in the sink's SCDC
        // byte and not in the result.
        EXPECT_EQ(255, DrvTxDdcAccess(*c, out, 1, 0xA8, 0x20, 3));
        EXPECT_EQ(3, HCHIP_Sink(0, 1)->au8Scdc[0x20]);
        EXPECT_EQ(0xA8, HCHIP_Peek(0, 0x701E));
        // A bus that stops answering ends the poll at once.
        HCHIP_SetDeadReg(0, 0x701C);
        HCHIP_Sink(0, 1)->bDdcDead = true;
        HCHIP_TraceClear();
        EXPECT_EQ(255, DrvTxDdcAccess(*c, out, 0, 0x74, 0x50, 0));
        EXPECT_EQ(1u, Reads(0x701C));
        d->BusError = 0;
    }
}

TEST_F(Port, Rpt2k1TxHotPlugReadReportsALatchedDropOnce) {
    AvDevice* d = MakeDevice(0);
    AvPort* out = AddPort(d, 5, 4);
    HCHIP_PlugSink(0, 0, true);
    uint8_t h = 9;
    EXPECT_EQ(0, AvUapiTxGetHpdStatus(out, &h));
    EXPECT_EQ(1, h);
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0090));
    HCHIP_PlugSink(0, 0, false);
    HCHIP_PlugSink(0, 0, true);  // level back up, drop latched
    // The level is high again, but the latched drop wins: this call reports 0, clears the latch
    // and zeroes the mirror at 00:90. The next call reports 1. Without the latch, a replug between
    // two calls would go unnoticed.
    AvUapiTxGetHpdStatus(out, &h);
    EXPECT_EQ(0, h);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x0391) & 0x10);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x0090));
    AvUapiTxGetHpdStatus(out, &h);
    EXPECT_EQ(1, h);
    HCHIP_TraceClear();
    AvUapiTxGetHpdStatus(out, &h);
    EXPECT_TRUE(WritesTo(0x0090).empty());  // written only on change
    for (uint32_t chip = 1; chip < 4; ++chip) {
        d->type = chip;
        // On these chips the call returns 0 without touching the hardware or the result, so the
        // caller's own value comes back.
        h = 7;
        HCHIP_TraceClear();
        EXPECT_EQ(0, AvUapiTxGetHpdStatus(out, &h));
        EXPECT_EQ(7, h);
        EXPECT_TRUE(HCHIP_Trace().empty());
    }
}

TEST_F(Port, OutputHotPlugToggleAndEqualiserPreparation) {
    AvDevice* d = MakeDevice(3);
    AvPort* out = AddPort(d, 5, 5);
    AvPort* in = AddPort(d, 0, 3);
    HCHIP_Poke(0, 0x70EF, 0x40);
    Rpt2k8TxToggleHpd(out);
    // Bits 0-1 go up before bit 7 rises and are released after it. Bit 6, set beforehand, survives
    // all four writes.
    EXPECT_EQ((std::vector<uint8_t>{0x43, 0x43, 0xC3, 0xC0}), WritesTo(0x70EF));
    EXPECT_EQ(1u, LogCount("Port 5: Toggle Tx HPD..."));
    HCHIP_TraceClear();
    Rpt2k8RxEqPrepare(in);
    // Stops the test here if the trace is shorter, since the next lines index it. The second
    // access lands on 0x3D, the first lane page of input 3.
    ASSERT_EQ(2u, HCHIP_Trace().size());
    EXPECT_EQ(0x045F, TraceReg(HCHIP_Trace()[0]));
    EXPECT_EQ(0x3D03, TraceReg(HCHIP_Trace()[1]));
    EXPECT_EQ(3, HCHIP_Trace()[1].u8Val);
}

TEST_F(Port, TxPortInitAndColourConversionForDviSinks) {
    for (uint32_t chip = 0; chip < 4; ++chip) {
        HCHIP_Reset();
        AvDevice* d = MakeDevice(chip);
        AvPort* out = AddPort(d, 5, 5);
        out->content.cec->InputCount = 0x30;
        AvUapiTxPortInit(out);
        static const uint8_t code[4] = {1, 2, 2, 4};
        // Only the low nibble takes the chip's code; the 3 in the high nibble has to survive.
        EXPECT_EQ(0x30 | code[chip], out->content.cec->InputCount);
        // rpt2k2 and rpt2k8 give output 5 core 1 at init. On the other two the core still reads as
        // unassigned.
        EXPECT_EQ(chip == 1 || chip == 3 ? 1 : 0xFF, out->core[0]) << chip;
    }
    HCHIP_Reset();
    AvDevice* d = MakeDevice(0);
    AvPort* out = AddPort(d, 5, 4);
    out->core[0] = 0;
    out->content.video->ColorSpace = 1;
    out->content.video->InColorCode = 0x42;
    HCHIP_Poke(0, 0x4021, 0xC0);
    AvUapiTxSetCsc(out);
    EXPECT_EQ(0x08, HCHIP_Peek(0, 0x4020) & 0x08);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x4021));
    EXPECT_EQ(0x53, HCHIP_Peek(0, 0x402D));  // BT.709 table
    // 0xAC & 0x60 is 0x20, so the register must read 0xA0.
    EXPECT_EQ(0x80 | (0xAC & 0x60), HCHIP_Peek(0, 0x402B));
    EXPECT_EQ(0xBE, HCHIP_Peek(0, 0x4043));
    EXPECT_EQ(0x04, HCHIP_Peek(0, 0x4053));
    HCHIP_TraceClear();
    AvUapiTxSetCsc(out);
    EXPECT_TRUE(WritesTo(0x402C).empty());  // same table: not rewritten
    // Another colour code selects another table, so the block is loaded again; the skip above
    // depends on the table and is not a load-once rule.
    out->content.video->InColorCode = 0;
    AvUapiTxSetCsc(out);
    EXPECT_EQ(0xF8, HCHIP_Peek(0, 0x402D));
    // HDMI sink: the block is left alone; 0x53 forced to 4 above 450 MHz.
    HCHIP_Reset();
    out->content.tx->HdmiSink = 1;
    // One above the 450 MHz limit, the lowest clock that forces the value.
    out->content.video->TmdsClock = 451;
    AvUapiTxSetCsc(out);
    EXPECT_EQ((std::vector<std::pair<uint16_t, uint8_t>>{{0x4053, 0x04}}), TraceWrites());
    out->core[0] = 1;  // rpt2k1 converts on core 0 only
    HCHIP_TraceClear();
    AvUapiTxSetCsc(out);
    EXPECT_TRUE(HCHIP_Trace().empty());
}

}  // namespace

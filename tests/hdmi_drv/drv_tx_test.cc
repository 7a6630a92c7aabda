// The per-pass Tx routine driven by a model sink: hot-plug, lock, pixel
// clock measurement, the pass-1 and pass-5 steps, scrambling and SCDC above
// 340 MHz, loss of lock, and the EDID retries up to the give-up.
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

class TxRoutine : public DrvTest {
  protected:
    AvDevice* m_dev = nullptr;
    AvPort* m_in = nullptr;
    AvPort* m_out = nullptr;

    // The chip with input 0 feeding an output (4 unless told) on core 0, a
    // plugged sink with an EDID, and a locked clock of f MHz (divisor 1,
    // multiplier mul, shift 0) in the output's clock registers.
    void SetUpChip(uint32_t chip, uint32_t count, uint16_t mul = 1, uint16_t out = 4) {
        m_dev = MakeDevice(chip);
        m_in = AddPort(m_dev, 0, 0);
        m_out = AddPort(m_dev, 5, out);
        m_in->core[0] = 0;
        m_out->core[0] = 0;
        Link(m_in, m_out);
        m_in->content.rx->PlugStable = 1;
        m_in->content.rx->TmdsLocked = 1;
        m_in->content.rx->HdmiMode = 1;
        int k = out - 4;
        HCHIP_Sink(0, k)->bHasEdid = true;
        HCHIP_PlugSink(0, k, true);
        // Outputs 6 and 7 count on page 0x04, odd outputs 0x30 higher
        // (rpt2k1's two outputs share output 4's registers).
        uint16_t clk = static_cast<uint16_t>((k >= 2 ? 0x0400 : 0x0200) + (chip != 0 && (k & 1) ? 0x30 : 0));
        HCHIP_Poke(0, clk + 0x8C, 0x81);
        HCHIP_Poke(0, clk + 0x9B, 0x08);
        SetCount(count, clk);
        HCHIP_Poke(0, clk + 0x8D, static_cast<uint8_t>(mul >> 8));
        HCHIP_Poke(0, clk + 0x8E, static_cast<uint8_t>(mul & 0xFF));
    }
    static void SetCount(uint32_t c, uint16_t clk = 0x0200) {
        HCHIP_Poke(0, clk + 0x90, static_cast<uint8_t>(c >> 16));
        HCHIP_Poke(0, clk + 0x91, static_cast<uint8_t>(c >> 8));
        HCHIP_Poke(0, clk + 0x92, static_cast<uint8_t>(c));
    }
    // One pass as the AV core runs it: the routine, then the pass counter
    // moves on while the output is active (the routine itself takes 5 to 6).
    void Pass(int n = 1) {
        for (int i = 0; i < n; ++i) {
            AvTxContent* tx = m_out->content.tx;
            uint8_t before = tx->PassCount;
            AvUapiTxRoutine(m_out);
            if (tx->TxLocked && before != 5 && tx->PassCount < 36) ++tx->PassCount;
        }
    }
    // The sink stays plugged but the chip finds no EDID behind it.
    static void SinkWithoutEdid() {
        HCHIP_Sink(0, 0)->bHasEdid = false;
        HCHIP_Poke(0, 0x60C5, 0x00);
    }
    static size_t WritesOf(uint16_t reg, uint8_t val) {
        size_t n = 0;
        for (const auto& w : TraceWrites()) n += w.first == reg && w.second == val;
        return n;
    }
};

// 148 MHz: (count >> 8) / 1 x 1 / 5 = 148 with count 740 << 8 | 0x10.
constexpr uint32_t kCount148 = 740u << 8 | 0x10;
// 341 MHz with multiplier 2: 853 x 2 / 5.
constexpr uint32_t kCount341 = 853u << 8 | 0x10;

TEST_F(TxRoutine, StartUpToTheOutputSetUp) {
    SetUpChip(0, kCount148);
    AvTxContent* tx = m_out->content.tx;
    tx->SinkCaps = 1;
    Pass();
    EXPECT_EQ(AV_TX_HPD_SINK, tx->HpdState);
    EXPECT_EQ(1, tx->TxLocked);
    EXPECT_EQ(148, m_out->content.video->PixelFreq);
    EXPECT_EQ(AV_TX_EDID_AT_SINK, tx->EdidState);
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x6003) & 0x01);
    EXPECT_EQ(1u, WritesOf(0x0090, 0x00));  // sample retaken with the mirror bit cleared
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0090) & 0x01);
    EXPECT_EQ(0x10, HCHIP_Peek(0, 0x60F4) & 0x10);

    HCHIP_TraceClear();
    Pass();  // pass count 1: reset pulses and HDMI mode
    EXPECT_EQ(1u, WritesOf(0x40A6, 0x20));
    EXPECT_EQ(1u, WritesOf(0x404F, 0x01));
    EXPECT_EQ(0xC0, HCHIP_Peek(0, 0x40A5) & 0xC0);
    Pass(3);
    EXPECT_EQ(5, tx->PassCount);
    EXPECT_EQ(0u, LogCount("Tx Pixel Frequency"));
    HCHIP_TraceClear();
    Pass();  // pass count 5: the output set-up, once
    EXPECT_EQ(1u, LogCount("Port 4: Tx Pixel Frequency = 148"));
    EXPECT_EQ(6, tx->PassCount + 0);
    EXPECT_EQ(1, tx->SetupDone);
    EXPECT_EQ(0x50, HCHIP_Peek(0, 0x60D4));
    EXPECT_EQ(2u, WritesOf(0x6228, 0x01));  // the set-up's pulse and the cipher-off around SCDC
    EXPECT_EQ(1, HCHIP_Sink(0, 0)->au8Scdc[0x01]);
    EXPECT_EQ(0, HCHIP_Sink(0, 0)->au8Scdc[0x20]);
    EXPECT_EQ(2u, HCHIP_Sink(0, 0)->u32ScdcWrites);
    EXPECT_EQ(0xFF, HCHIP_Peek(0, 0x60F2));
    EXPECT_EQ(0xF0, HCHIP_Peek(0, 0x60D1) & 0xF0);
    EXPECT_EQ(1, tx->TmdsOn);
    EXPECT_EQ(1u, WritesOf(0x0286, 0x01));  // Tx PLL reset pulse
    Pass(3);
    EXPECT_EQ(1u, LogCount("Tx Pixel Frequency"));
    EXPECT_EQ(1, tx->TxLocked);
}

TEST_F(TxRoutine, ScramblingAndScdcAbove340) {
    struct Case {
        uint32_t count;
        uint16_t mul;
        uint16_t f;
        uint8_t scr, d4, scdc20;
    } cases[] = {{850u << 8 | 0x10, 2, 340, 0, 0x50, 0}, {kCount341, 2, 341, 1, 0x54, 3}};
    for (const Case& k : cases) {
        HCHIP_Reset();
        SetUpChip(0, k.count, k.mul);
        m_out->content.tx->SinkCaps = 1;
        Pass(6);
        EXPECT_EQ(k.f, m_out->content.video->PixelFreq);
        EXPECT_EQ(k.scr, (HCHIP_Peek(0, 0x60F1) >> 5) & 1);
        EXPECT_EQ(k.scr, (HCHIP_Peek(0, 0x60F1) >> 7) & 1);
        EXPECT_EQ(k.d4, HCHIP_Peek(0, 0x60D4));
        EXPECT_EQ(k.scdc20, HCHIP_Sink(0, 0)->au8Scdc[0x20]);
    }
}

TEST_F(TxRoutine, StartUpDifferencesPerChip) {
    // Output 4 of each chip at 148 and 341 MHz: the hot-plug sample of the
    // first pass, the 0xF4 pulse on a new lock, and after the pass-5 set-up
    // main 0xD4 and what the sink's SCDC got.
    struct Case {
        uint32_t chip;
        bool fast;           // 341 MHz (scrambled) instead of 148
        size_t retaken;      // 00:90 written 0 before the sample is mirrored
        uint8_t f4;          // main 0xF4 bit 4 after the first lock
        uint8_t d4;
        size_t scdcWrites;
        uint8_t scdc20;
    } cases[] = {
        {0, false, 1, 0x10, 0x50, 2, 0}, {0, true, 1, 0x10, 0x54, 2, 3},
        {2, false, 1, 0x10, 0x30, 2, 0}, {2, true, 1, 0x10, 0x30, 2, 3},
        {1, false, 0, 0x00, 0x50, 2, 0}, {1, true, 0, 0x00, 0x10, 2, 3},
        {3, false, 1, 0x10, 0x74, 0, 0}, {3, true, 1, 0x10, 0x74, 1, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("chip " + std::to_string(k.chip) + (k.fast ? " at 341 MHz" : " at 148 MHz"));
        HCHIP_Reset();
        ClearLog();
        SetUpChip(k.chip, k.fast ? kCount341 : kCount148, k.fast ? 2 : 1);
        m_out->content.tx->SinkCaps = 1;
        Pass();
        EXPECT_EQ(k.retaken, WritesOf(0x0090, 0x00));
        EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0090) & 0x01);
        EXPECT_EQ(k.f4, HCHIP_Peek(0, 0x60F4) & 0x10);
        Pass(5);
        EXPECT_EQ(1u, LogCount("Port 4: Tx Pixel Frequency = " + std::to_string(k.fast ? 341 : 148)));
        EXPECT_EQ(k.d4, HCHIP_Peek(0, 0x60D4));
        EXPECT_EQ(k.scdcWrites, HCHIP_Sink(0, 0)->u32ScdcWrites);
        EXPECT_EQ(k.scdc20, HCHIP_Sink(0, 0)->au8Scdc[0x20]);
        EXPECT_EQ(1, m_out->content.tx->TmdsOn);
    }
}

TEST_F(TxRoutine, OutputSetUpPhyValueOfEveryOutput) {
    // Main 0xD4 after the pass-5 set-up, for each output of each chip at 148
    // and at 341 MHz.
    struct Case {
        uint32_t chip;
        uint16_t out;
        uint8_t slow, fast;
    } cases[] = {
        {0, 4, 0x50, 0x54}, {0, 5, 0x50, 0x54}, {1, 4, 0x50, 0x10}, {1, 5, 0x50, 0x54}, {2, 4, 0x30, 0x30},
        {2, 5, 0x30, 0x30}, {2, 6, 0x50, 0x97}, {2, 7, 0x50, 0x97}, {3, 4, 0x74, 0x74}, {3, 5, 0x14, 0x14},
    };
    for (const Case& k : cases) {
        for (bool fast : {false, true}) {
            SCOPED_TRACE("chip " + std::to_string(k.chip) + " output " + std::to_string(k.out) +
                         (fast ? " at 341 MHz" : " at 148 MHz"));
            HCHIP_Reset();
            ClearLog();
            SetUpChip(k.chip, fast ? kCount341 : kCount148, fast ? 2 : 1, k.out);
            Pass(6);
            EXPECT_EQ(1u, LogCount("Port " + std::to_string(k.out) + ": Tx Pixel Frequency = " +
                                   std::to_string(fast ? 341 : 148)));
            uint16_t d4 = static_cast<uint16_t>((0x60 + 0x10 * (k.out - 4)) << 8 | 0xD4);
            EXPECT_EQ(fast ? k.fast : k.slow, HCHIP_Peek(0, d4));
        }
    }
}

TEST_F(TxRoutine, UnlockPerChip) {
    // A running scrambled output loses its lock: TMDS off on every chip;
    // rpt2k8 resets the port first and turns the sink's scrambling off.
    for (uint32_t chip = 0; chip < 4; ++chip) {
        SCOPED_TRACE("chip " + std::to_string(chip));
        HCHIP_Reset();
        ClearLog();
        SetUpChip(chip, kCount341, 2);
        m_out->content.tx->SinkCaps = 1;
        Pass(7);
        ASSERT_EQ(1, m_out->content.tx->TxLocked);
        ASSERT_EQ(3, HCHIP_Sink(0, 0)->au8Scdc[0x20]);
        HCHIP_Poke(0, 0x60C4, 0xFF);
        HCHIP_Poke(0, 0x029B, 0x00);  // the running output's lock bit drops
        Pass();
        EXPECT_EQ(1u, LogCount("Port 4: PllUnlock"));
        EXPECT_EQ(0, m_out->content.tx->TmdsOn);
        EXPECT_EQ(chip == 3 ? 0x00 : 0xFF, HCHIP_Peek(0, 0x60C4)) << "port reset";
        EXPECT_EQ(chip == 3 ? 0 : 3, HCHIP_Sink(0, 0)->au8Scdc[0x20]);
    }
}

TEST_F(TxRoutine, CountAtARangeEdgeSwitchesTheRangeAndIsMeasuredAgain) {
    SetUpChip(0, kCount148);
    HCHIP_Script(0, 0x0292, {0x00, 0x10}, false);
    HCHIP_Poke(0, 0x0201, 0x0F);
    Pass();
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x0201));
    EXPECT_EQ(2u, HCHIP_ReadCount(0, 0x0292));
    EXPECT_EQ(148, m_out->content.video->PixelFreq);
}

TEST_F(TxRoutine, LostLockAndChangedClock) {
    SetUpChip(0, kCount148);
    Pass(7);
    ASSERT_EQ(1, m_out->content.tx->TxLocked);
    SetCount(kCount341);  // another clock after the set-up: lock lost for the rest of the pass
    HCHIP_Poke(0, 0x028D, 0x00);
    HCHIP_Poke(0, 0x028E, 0x02);
    m_out->content.video->PacketFlags = 0x81;
    HCHIP_TraceClear();
    Pass();
    EXPECT_EQ(0, m_out->content.tx->TxLocked);
    EXPECT_EQ(341, m_out->content.video->PixelFreq);
    EXPECT_EQ(0, m_out->content.video->PacketFlags);
    EXPECT_EQ(0u, LogCount("PllUnlock"));  // the TMDS switch runs before the clock test
    EXPECT_EQ(1, m_out->content.tx->TmdsOn);
    Pass();
    EXPECT_EQ(1, m_out->content.tx->TxLocked);
    EXPECT_EQ(1u, WritesOf(0x60F4, 0x00));  // a new lock pulses 0xF4 bit 4
    // The sink goes: its drop is latched, acknowledged, and the output unlocks.
    HCHIP_PlugSink(0, 0, false);
    Pass();
    EXPECT_EQ(0u, m_out->content.tx->HpdState);
    EXPECT_EQ(0, HCHIP_Peek(0, 0x0391) & 0x10);
    EXPECT_EQ(1u, LogCount("Port 4: PllUnlock"));
    EXPECT_EQ(0, m_out->content.tx->TmdsOn);
    EXPECT_EQ(0x70, HCHIP_Peek(0, 0x60F2));
    // A hot-plug state of 2 is neither sampled nor changed.
    m_out->content.tx->HpdState = AV_TX_HPD_RELOCK;
    HCHIP_PlugSink(0, 0, true);
    Pass();
    EXPECT_EQ(2u, m_out->content.tx->HpdState);
}

TEST_F(TxRoutine, EdidRetriesGiveUpAfter200) {
    SetUpChip(0, kCount148);
    SinkWithoutEdid();
    AvTxContent* tx = m_out->content.tx;
    for (int i = 0; i < 200; ++i) {
        Pass();
        ASSERT_EQ(AV_TX_EDID_NONE, tx->EdidState) << i;
    }
    EXPECT_EQ(200, tx->EdidRetry);
    EXPECT_EQ(0, tx->EdidGiveUp);
    Pass();
    EXPECT_EQ(201u, LogCount("Port 4: Edid Fail, Retry"));
    EXPECT_EQ(401u, LogCount("Port 4: Toggle Tx HPD..."));
    EXPECT_EQ(0, tx->EdidRetry);
    EXPECT_EQ(AV_TX_EDID_PARSED, tx->EdidState);
    EXPECT_EQ(1, tx->EdidGiveUp);
    EXPECT_EQ(0xFFFFFFFFu, tx->SinkCaps);
    EXPECT_EQ(1, tx->HdmiSink);
    Pass();
    EXPECT_EQ(AV_TX_EDID_PARSED, tx->EdidState);
    EXPECT_EQ(201u, LogCount("Edid Fail, Retry"));
}

TEST_F(TxRoutine, EdidFailureRulesPerChip) {
    struct Case {
        uint32_t chip;
        bool ddcFail;
        uint32_t stateAfter;   // EdidState after the pass
        size_t toggles;        // Tx hot-plug toggles in the pass
        const char* log;
    } cases[] = {
        {0, true, 0, 3, "Port 4: DDC Fail, Abort"},
        {1, true, 2, 2, "Port 4: DDC Fail, Abort"},  // rpt2k2: state 2 instead of a toggle
        {1, false, 0, 2, "Port 4: Read Edid Fail, Retry"},
        {2, false, 0, 1, "Port 4: Edid Fail, Retry"},  // rpt2k6: no second toggle
        {3, true, 0, 3, "Port 4: DDC Fail, Abort"},
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        ClearLog();
        SetUpChip(k.chip, kCount148);
        SinkWithoutEdid();
        if (k.ddcFail) HCHIP_Poke(0, 0x60C5, 0x08);
        m_out->content.tx->HpdState = AV_TX_HPD_SINK;
        AvUapiTxRoutine(m_out);
        EXPECT_EQ(k.stateAfter, m_out->content.tx->EdidState) << k.chip;
        EXPECT_EQ(k.toggles, LogCount("Toggle Tx HPD")) << k.chip;
        EXPECT_EQ(1u, LogCount(k.log)) << k.chip;
        if (k.ddcFail) {
            EXPECT_EQ(0x80, HCHIP_Peek(0, 0x6097) & 0x80);
        }
    }
    // rpt2k6 ends a run of failures in state 2 without abandoning EDID.
    HCHIP_Reset();
    SetUpChip(2, kCount148);
    SinkWithoutEdid();
    m_out->content.tx->HpdState = AV_TX_HPD_SINK;
    m_out->content.tx->EdidRetry = 200;
    AvUapiTxRoutine(m_out);
    EXPECT_EQ(2u, m_out->content.tx->EdidState);
    EXPECT_EQ(0, m_out->content.tx->EdidGiveUp);
}

TEST_F(TxRoutine, PixelFrequencySaturates) {
    SetUpChip(0, 0x3FF10, 2047);  // 1023 x 2047 / 5 MHz does not fit 16 bits
    Pass();
    EXPECT_EQ(0xFFFF, m_out->content.video->PixelFreq);
    EXPECT_EQ(1, (HCHIP_Peek(0, 0x60F1) >> 5) & 1);
}

TEST_F(TxRoutine, DviSourceIntoAnHdmiSinkGetsADefaultAviInfoFrame) {
    SetUpChip(0, kCount148);
    m_in->content.rx->HdmiMode = 0;
    m_out->content.tx->HdmiSink = 1;
    Pass();
    EXPECT_EQ(0, HCHIP_Peek(0, 0x4221));
    Pass();  // pass count 1
    EXPECT_EQ(0x82, HCHIP_Peek(0, 0x421F));
    EXPECT_EQ(2, HCHIP_Peek(0, 0x4220));
    EXPECT_EQ(13, HCHIP_Peek(0, 0x4221));
    EXPECT_EQ(0x02, HCHIP_Peek(0, 0x4050) & 0x02);
}

TEST_F(TxRoutine, TwoOutputsOnOneSourceShareTheRpt2k1Pll) {
    SetUpChip(0, kCount148);
    AvPort* out5 = AddPort(m_dev, 5, 5);
    out5->core[0] = 0;
    Link(m_in, out5);
    m_out->content.tx->PassCount = 6;
    out5->content.tx->PassCount = 6;
    HCHIP_TraceClear();
    Rpt2k1TxPllReset(m_out);
    EXPECT_TRUE(TraceWrites().empty());
    Rpt2k1TxPllReset(out5);
    EXPECT_EQ(1u, WritesOf(0x0286, 0x01));
}

}  // namespace

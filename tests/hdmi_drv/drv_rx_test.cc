// The Rx routine and the adaptive equaliser against a model source: lock
// delay, power-up to a stable input, equaliser restarts, clock changes,
// deep colour, packet flags and a DVI input.
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// Steps the Rx routine pass by pass while a model source supplies the clock, lock and eye results.
// Chip builds the device and input and then hands m_src to the model through Source, so a later
// change to m_src has no effect until Source is called again. Progress is kept in the port's Rx
// and video content between passes, and tests preset those fields to start midway. RxHpdState must
// be 1 for an input to become stable; without it the routine only counts the lock delay.
class Rx : public DrvTest {
  protected:
    AvDevice* m_dev = nullptr;
    AvPort* m_in = nullptr;
    // A healthy source: 148 MHz, eye score 5000 and width 40, good enough to pass after a fast
    // run. Tests spoil single fields of it.
    HCHIP_SOURCE_S m_src{true, true, true, 148, 5000, 40, true};

    void Chip(uint32_t chip, uint16_t idx = 0, uint8_t core = 0) {
        m_dev = MakeDevice(chip);
        m_in = AddPort(m_dev, 0, idx);
        m_in->core[0] = core;
        m_in->content.rx->LockDelayLimit = 30;
        Source();
    }
    // The model needs the page of the core that serves the input, 0x30 for core 1 and 0x20
    // otherwise, so the core has to be set before this call.
    void Source() { HCHIP_SetSource(0, m_in->index, m_in->core[0] == 1 ? 0x30 : 0x20, m_src); }
    AvRxContent* rx() { return m_in->content.rx; }
    // Passes until the input is stable, at most 'limit'.
    int PassesToStable(int limit) {
        // Counts from 1, so the result is the number of passes made, and -1 means the limit ran
        // out.
        for (int n = 1; n <= limit; ++n) {
            AvUapiRxRoutine(m_in);
            if (rx()->VideoStable) return n;
        }
        return -1;
    }
};

TEST_F(Rx, LockDelayCountsWhilePoweredDown) {
    Chip(0);
    rx()->LockDelayLimit = 3;
    // The count stops one past the limit: six passes with a limit of 3 leave it at 4, and that
    // value is logged once.
    for (int i = 0; i < 6; ++i) AvUapiRxRoutine(m_in);
    EXPECT_EQ(4, rx()->LockDelay);
    EXPECT_EQ(1u, LogCount("Port Rx 0: Lock Delay = 4"));
    EXPECT_EQ(0, rx()->VideoStable);
    // Losing the source restarts the delay from 0.
    m_src.bPresent = false;
    Source();
    AvUapiRxRoutine(m_in);
    EXPECT_EQ(0, rx()->LockDelay);
}

TEST_F(Rx, PowerUpToStableInTheExpectedPasses) {
    for (uint32_t chip : {0u, 2u, 1u, 3u}) {
        HCHIP_Reset();
        ClearLog();
        // The expression gives input 0 for rpt2k1 (1 % 1), input 1 for rpt2k2 and rpt2k6 (1 % 2)
        // and input 2 for rpt2k8. All but rpt2k1 run on core 1, which covers the second set of
        // pages.
        Chip(chip, chip == 3 ? 2 : 1 % (chip == 0 ? 1 : 2), chip == 0 ? 0 : 1);
        rx()->RxHpdState = 1;
        // 1: clock first seen (lock flags dropped); 2: fast run programmed;
        // 3: all channels good, settle 2; 4-6: settle 3-5; 7: done; 8: stable.
        EXPECT_EQ(8, PassesToStable(20)) << "chip " << chip;
        EXPECT_EQ(1u, LogCount("Reset Adpative EQ in Fast Mode"));
        EXPECT_EQ(1u, LogCount("EQ Timer = 2"));
        EXPECT_EQ(1u, LogCount("EQ Timer = 5"));
        // Settling ends at 5; the following pass marks the equaliser done instead of counting on.
        EXPECT_EQ(0u, LogCount("EQ Timer = 6"));
        EXPECT_EQ(3u, LogCount("eye score  = 83"));
        EXPECT_EQ(148, m_in->content.video->PixelFreq);
        EXPECT_EQ(1, rx()->HdmiMode);
    }
}

TEST_F(Rx, EqualiserRunConfigurations) {
    struct Case {
        uint16_t pixel, tmds;
        // Expected bytes at 0x0D, 0x0F and 0x61 of the input's first lane page. With the pixel
        // frequency held at 249, m follows the TMDS clock: 59 gives 1, 60 gives 3 and 170 gives
        // 0x0F. c1 switches to 0x81 in the 250 row and c3 in the 470 row.
        uint8_t c1, c3, m;
    } cases[] = {{249, 59, 7, 1, 1}, {249, 60, 7, 1, 3}, {249, 170, 7, 1, 0x0F}, {250, 250, 0x81, 1, 0x0F},
                 {470, 470, 0x81, 0x81, 0x0F}};
    for (const Case& k : cases) {
        HCHIP_Reset();
        Chip(0);
        m_in->content.video->PixelFreq = k.pixel;
        m_in->content.video->TmdsClock = k.tmds;
        Rpt2k1RxAdaptiveEq(m_in, 1);
        EXPECT_EQ(3, HCHIP_Peek(0, 0x270C));
        EXPECT_EQ(k.c1, HCHIP_Peek(0, 0x270D)) << k.pixel << "/" << k.tmds;
        EXPECT_EQ(k.c3, HCHIP_Peek(0, 0x270F));
        EXPECT_EQ(k.m, HCHIP_Peek(0, 0x2761));
        EXPECT_EQ(0x33, HCHIP_Peek(0, 0x273F));
    }
}

TEST_F(Rx, BadChannelsRestartInEnhancedMode) {
    Chip(0);
    rx()->RxHpdState = 1;
    m_src.u16EyeScore = 3000;  // too low after a fast run
    Source();
    // The third pass is the first to judge the channels, so the restart falls there.
    for (int i = 0; i < 3; ++i) AvUapiRxRoutine(m_in);
    EXPECT_EQ(1u, LogCount("Restart Adpative EQ in Enhanced Mode"));
    EXPECT_EQ(0x81, HCHIP_Peek(0, 0x270C));
    EXPECT_EQ(7, HCHIP_Peek(0, 0x270D));  // second threshold set
    EXPECT_EQ(1, HCHIP_Peek(0, 0x2761));
    // After an enhanced run the bar is lower: 1201 / width 9 counts as good.
    m_src.u16EyeScore = 1201;
    m_src.u8EyeWidth = 9;
    Source();
    AvUapiRxRoutine(m_in);
    EXPECT_EQ(1u, LogCount("EQ Timer = 2"));
    // 1200 is not: enhanced again with the same bytes in place flips 20:D9.
    HCHIP_Reset();
    ClearLog();
    Chip(0);
    rx()->RxHpdState = 1;
    // One below the score that just passed. The width is still 9, because Chip does not rebuild
    // m_src, so the score alone makes the difference.
    m_src.u16EyeScore = 1200;
    Source();
    for (uint8_t r = 0x0C; r <= 0x0F; ++r) HCHIP_Poke(0, static_cast<uint16_t>(0x2700 | r), 0x81);
    HCHIP_Poke(0, 0x20D9, 0xF0);
    // Lock, clock and a running timer are set by hand so that one direct call lands on the judging
    // step, without the passes that lead up to it.
    rx()->TmdsLocked = 1;
    m_in->content.video->TmdsClock = 148;
    rx()->EqTimer = 1;  // a run in progress
    Rpt2k1RxAdaptiveEq(m_in, 0);
    EXPECT_EQ(1u, LogCount("Port Rx 0: Manual SCDC = c0"));
    EXPECT_EQ(0xC0, HCHIP_Peek(0, 0x20D9));
}

TEST_F(Rx, ClockChangesAndDeepColour) {
    struct Case {
        uint16_t from, to;
        bool keeps;
    } cases[] = {{148, 153, true}, {148, 154, false}, {148, 143, true}, {148, 142, false}, {12, 10, false}, {74, 74, true}};
    for (const Case& k : cases) {
        HCHIP_Reset();
        Chip(0);
        rx()->RxHpdState = 1;
        m_src.u16TmdsMHz = k.to;
        Source();
        m_in->content.video->TmdsClock = k.from;
        // Starts with the equaliser finished, so a single pass either reaches a stable input or
        // throws the result away.
        rx()->EqDone = 1;
        AvUapiRxRoutine(m_in);
        EXPECT_EQ(k.keeps ? 1 : 0, rx()->EqDone) << k.from << "->" << k.to;
        EXPECT_EQ(k.keeps ? 1 : 0, rx()->VideoStable) << k.from << "->" << k.to;
    }
    struct Deep {
        uint8_t code;
        uint16_t t, pixel;
    } deep[] = {{0, 297, 297}, {1, 371, 296}, {2, 222, 148}, {3, 100, 100}};
    for (const Deep& k : deep) {
        HCHIP_Reset();
        Chip(0);
        rx()->RxHpdState = 1;
        m_src.u16TmdsMHz = k.t;
        Source();
        HCHIP_Poke(0, 0x2003, static_cast<uint8_t>(k.code << 4));
        // The stored clock already matches the source, so the pass does not see a clock change.
        m_in->content.video->TmdsClock = k.t;
        AvUapiRxRoutine(m_in);
        EXPECT_EQ(k.pixel, m_in->content.video->PixelFreq) << int(k.code);
    }
}

TEST_F(Rx, PacketFlagsAndChangeBitsOnceStable) {
    Chip(0);
    rx()->RxHpdState = 1;
    ASSERT_EQ(8, PassesToStable(20));
    EXPECT_EQ(0, m_in->content.video->PacketFlags);
    HCHIP_Poke(0, 0x2219, 0xC0);  // AVI and audio InfoFrames
    HCHIP_Poke(0, 0x2217, 0x40);  // HDR
    HCHIP_Poke(0, 0x0336, 0x20);  // AV mute
    HCHIP_Poke(0, 0x0335, 0x20);
    HCHIP_Poke(0, 0x2204, 0x01);  // audio present
    HCHIP_Poke(0, 0x2218, 0x80);  // audio sample packets (and flag 0x1000)
    // Replaces the 0xC0 written above before any pass runs, so the routine sees 0xC4, with the two
    // InfoFrame bits still set.
    HCHIP_Poke(0, 0x2219, 0xC4);  // audio type: LPCM
    AvUapiRxRoutine(m_in);
    EXPECT_EQ(0x2001, m_in->content.video->PacketFlags);
    EXPECT_EQ(0x2001, rx()->VideoChange);
    EXPECT_EQ(1, m_in->content.video->Mute.AvMute);
    // Cleared by hand so that the next pass shows only the bits it sets itself.
    rx()->VideoChange = 0;
    AvUapiRxRoutine(m_in);
    EXPECT_EQ(0, rx()->VideoChange);  // unchanged flags set no change bits
    HCHIP_Poke(0, 0x2219, 0x04);
    AvUapiRxRoutine(m_in);
    EXPECT_EQ(0x2000, m_in->content.video->PacketFlags);
    // A flag that goes away is reported as well: 0x2001 to 0x2000 differs in 0x0001.
    EXPECT_EQ(0x0001, rx()->VideoChange);
}

TEST_F(Rx, DviInputDecodesNoPackets) {
    // Set before Chip, which passes the source to the model.
    m_src.bHdmi = false;
    Chip(0);
    rx()->RxHpdState = 1;
    ASSERT_EQ(8, PassesToStable(20));
    // The InfoFrame bits are up, yet a DVI input must ignore them and keep fixed colour values and
    // no packet flags.
    HCHIP_Poke(0, 0x2219, 0xC0);
    AvUapiRxRoutine(m_in);
    EXPECT_EQ(0u, m_in->content.video->ColorSpace);
    EXPECT_EQ(0x80u, m_in->content.video->InColorCode);
    EXPECT_EQ(0, m_in->content.video->PacketFlags);
}

TEST_F(Rx, PllUnlockRerunsTheEqualiser) {
    Chip(0);
    rx()->RxHpdState = 1;
    ASSERT_EQ(8, PassesToStable(20));
    // Bit 0 reports the unlock. The routine answers by setting bit 2 and, in the same pass, drops
    // both the stable state and the finished equaliser, so the run begins again.
    HCHIP_Poke(0, 0x0311, 0x01);
    AvUapiRxRoutine(m_in);
    EXPECT_EQ(1u, LogCount("Port 0: TMDS PLL Unlock ST triggers EQ ReRun"));
    EXPECT_EQ(0x04, HCHIP_Peek(0, 0x0311) & 0x04);
    EXPECT_EQ(0, rx()->VideoStable);
    EXPECT_EQ(0, rx()->EqDone);
}

}  // namespace

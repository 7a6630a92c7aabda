// Standard-timing lookup, the input timing reader and the Tx audio/video
// configuration.
#include "hdmi/drivers/rpt_timing.h"
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// Drives the timing, audio, mute, colour depth and HDMI mode code of the drivers against the chip
// model. A test builds a device of a given chip type, adds ports, sets core[0] and the content
// fields, and calls the driver, mostly through the dispatch layer. Results are then read from
// three places: model registers, the ports' content and the captured log. Type 0 ports serve as
// inputs and type 5 ports as outputs.
class Av : public DrvTest {};

TEST_F(Av, TimingLookupTable) {
    // Widths match within 2 pixels: 718 and 722 find the 720 row, 717 and 723 do not. Depth 1
    // marks a mode measured at 5/4 of its size, as 2400 at 185 MHz is 1920 at 148. The clock
    // separates equal sizes: 1280x768 gives row 16 at 100 and row 15 at 70, but at 90 it is 1024
    // wide with depth 1.
    struct Case {
        uint16_t w, h, clk;
        int row;
        uint16_t width;
        uint8_t depth;
    } cases[] = {
        {1920, 1080, 148, 49, 1920, 0}, {2400, 1080, 185, 50, 1920, 1}, {1600, 720, 92, 20, 1280, 1},
        {718, 480, 27, 3, 720, 0},      {722, 480, 27, 3, 720, 0},      {717, 480, 27, -1, 717, 0},
        {723, 480, 27, -1, 723, 0},     {721, 479, 27, 3, 720, 0},      {1280, 768, 100, 16, 1280, 0},
        {1280, 768, 70, 15, 1280, 0},   {1280, 768, 90, 13, 1024, 1},   {3840, 2160, 594, 55, 3840, 0}, {1, 1, 0, -1, 1, 0},
        {0, 0, 0, -1, 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.row, VideoTimingLookup(3, k.clk, k.w, k.h, 0, 60)) << k.w << "x" << k.h << "@" << k.clk;
        const VIDEO_TIMING_RECORD_S* r = VideoTimingRecord(3);
        EXPECT_EQ(k.width, r->u16Width);
        // A miss still fills the record: it keeps the measured width and sets the flag.
        EXPECT_EQ(k.row < 0 ? 1 : 0, r->u8NotFound);
        if (k.row >= 0) {
            EXPECT_EQ(k.depth, r->u8Depth);
        }
    }
    // Measured rates snap to a nominal one within uneven limits: 48 to 52 gives 50, but 58 to 61
    // gives 60 and 62 stays. 0x13C gives 60, the value of its low byte 0x3C.
    struct Rate {
        uint16_t in;
        uint8_t out;
    } rates[] = {{47, 47}, {48, 50}, {52, 50}, {53, 53}, {57, 57}, {58, 60}, {61, 60}, {62, 62},
                 {68, 70}, {71, 70}, {72, 72}, {0x13C, 60}};
    for (const Rate& k : rates) {
        VideoTimingLookup(0, 148, 1920, 1080, 0, k.in);
        EXPECT_EQ(k.out, VideoTimingRecord(0)->u8FrameRate) << k.in;
    }
    // Index 8 is refused by both functions, so a caller must be ready for a null record.
    EXPECT_EQ(-1, VideoTimingLookup(8, 148, 1920, 1080, 0, 60));
    EXPECT_EQ(nullptr, VideoTimingRecord(8));
}

TEST_F(Av, InputTimingOfAnInterlacedInput) {
    AvDevice* d = MakeDevice(0);
    AvPort* in = AddPort(d, 0, 1);
    in->core[0] = 0;
    in->content.video->TmdsClock = 74;
    // 0x200C carries flags above the high digit of the width: 0xE7 and 0x80 give 0x780, which is
    // 1920. The field height 0x021C is 540 and is doubled to 1080; the 0x08CA half lines are 2250
    // and are halved to 1125.
    const std::pair<uint16_t, uint8_t> regs[] = {
        {0x200C, 0xE7}, {0x200D, 0x80},  // interlaced, both polarities, 1920 wide
        {0x200E, 0x02}, {0x200F, 0x1C},  // 540 lines per field
        {0x2026, 0x08}, {0x2027, 0x98},  // 2200 total
        {0x202E, 0x08}, {0x202F, 0xCA},  // 2250 half lines
    };
    for (const auto& r : regs) HCHIP_Poke(0, r.first, r.second);
    EXPECT_EQ(0, AvUapiRxGetTiming(in));
    const AvTiming& t = in->content.video->timing;
    EXPECT_EQ(1, t.Interlaced);
    EXPECT_EQ(1920, t.HActive);
    EXPECT_EQ(1080, t.VActive);
    EXPECT_EQ(2200, t.HTotal);
    EXPECT_EQ(1125, t.VTotal);
    // 74 MHz over 2200 x 1125 is about 29.9 frames a second, reported as 30.
    EXPECT_EQ(30, t.FrameRate);
    EXPECT_EQ(1, t.au8Drv[0]);
    EXPECT_EQ(1, t.au8Drv[1]);
    EXPECT_EQ(1u, LogCount("Rx Port 1:timing HTotal:2200 HActive:1920 VTotal:1125 VActive:1080 FrameRate:30 TmdsFreq:74"));
    // No totals: frame rate 1, and 576i keeps a non-zero rate halved.
    HCHIP_Reset();
    // 0x22 and 0xD0 give width 0x2D0, which is 720, with the interlace bit 0x20 set; 0x0120 is 288
    // lines, doubled to 576. The total registers stay 0 after the reset, which must not lead to a
    // division by zero.
    const std::pair<uint16_t, uint8_t> pal[] = {{0x200C, 0x22}, {0x200D, 0xD0}, {0x200E, 0x01}, {0x200F, 0x20}};
    for (const auto& r : pal) HCHIP_Poke(0, r.first, r.second);
    in->content.video->TmdsClock = 27;
    AvUapiRxGetTiming(in);
    EXPECT_EQ(720, in->content.video->timing.HActive);
    EXPECT_EQ(576, in->content.video->timing.VActive);
    EXPECT_EQ(0, in->content.video->timing.FrameRate);  // 1 halved
}

TEST_F(Av, TxAudioConfiguration) {
    AvDevice* d = MakeDevice(0);
    AvPort* out = AddPort(d, 5, 4);
    out->core[0] = 0;
    AvAudioContent* a = out->content.audio;
    a->AudioType = 2;  // DSD
    a->ChannelCount = 4;
    a->AudioLayout = 1;
    Rpt2k1TxSetAudioInput(out);
    EXPECT_EQ(0x0F, HCHIP_Peek(0, 0x40DA));
    EXPECT_EQ(0x0C, HCHIP_Peek(0, 0x40B0) & 0x0C);
    EXPECT_EQ(1, HCHIP_Peek(0, 0x40B3));
    EXPECT_EQ(4, HCHIP_Peek(0, 0x40B4));
    struct Rate {
        uint32_t code;
        int value;  // -1: nothing written
    } rates[] = {{0, 3}, {3, 8}, {7, 9}, {8, 9}, {9, -1}};
    for (const Rate& k : rates) {
        // The preset high nibble shows that the rate goes into the low nibble alone: code 0 turns
        // 0xF0 into 0xF3, while code 9 leaves it untouched.
        HCHIP_Poke(0, 0x4018, 0xF0);
        a->SampleRateCode = k.code;
        Rpt2k1TxSetAudioRate(out);
        EXPECT_EQ(k.value < 0 ? 0xF0 : (0xF0 | k.value), HCHIP_Peek(0, 0x4018)) << k.code;
    }
    // Audio stays off until the output runs.
    a->PacketFlags = 0xFFFF;
    EXPECT_EQ(-2, AvUapiTxSetAudio(out));
    // The refused call also withdraws the packet flags 0x0002, 0x0800 and 0x1000: 0xFFFF without
    // 0x1802 is 0xE7FD.
    EXPECT_EQ(0xE7FD, a->PacketFlags);
    // All three conditions are set here: a sink is present, the transmitter is locked and its
    // output is enabled.
    out->content.tx->HpdState = AV_TX_HPD_SINK;
    out->content.tx->TxLocked = 1;
    out->content.tx->TxOutEnable = 1;
    a->AudioType = 0;
    a->AudioN = 6144;
    EXPECT_EQ(0, AvUapiTxSetAudio(out));
    // N goes out low byte first: 6144 is 0x1800, so 0x4005 gets 0x00 and 0x4006 gets 0x18.
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x4005));
    EXPECT_EQ(0x18, HCHIP_Peek(0, 0x4006));
    EXPECT_EQ(0x03, HCHIP_Peek(0, 0x4051) & 0x03);  // packets 0x0800 and 0x1000 on
}

TEST_F(Av, AvMuteWaitsForARunningOutputOnRpt2k1) {
    AvDevice* d = MakeDevice(0);
    AvPort* out = AddPort(d, 5, 4);
    AvPort* other = AddPort(d, 5, 5);
    out->core[0] = other->core[0] = 0;
    // The pass count is set on output 5, yet it holds back the mute of output 4: the driver looks
    // at more than the port it was given.
    other->content.tx->PassCount = 7;
    out->content.video->Mute.AvMute = 1;
    HCHIP_TraceClear();
    AvUapiTxSetAvMute(out);
    EXPECT_TRUE(TraceWrites().empty());
    EXPECT_EQ(0u, LogCount("AVMUTE"));
    other->content.tx->PassCount = 0;
    AvUapiTxSetAvMute(out);
    EXPECT_EQ(0x40, HCHIP_Peek(0, 0x4052));
    EXPECT_EQ(1u, LogCount("Port 4: AVMUTE Enable..."));
    out->content.video->Mute.AvMute = 0;
    AvUapiTxSetAvMute(out);
    // Mute and unmute have separate bits, 0x40 and 0x80. Comparing the whole register proves that
    // the mute bit is gone.
    EXPECT_EQ(0x80, HCHIP_Peek(0, 0x4052));
}

TEST_F(Av, ColourDepthAndHdmiModeBits) {
    AvDevice* d = MakeDevice(2);
    AvPort* in = AddPort(d, 0, 0);
    AvPort* out4 = AddPort(d, 5, 4);
    AvPort* out5 = AddPort(d, 5, 5);
    in->core[0] = out4->core[0] = out5->core[0] = 0;
    // An input points to its first output, outputs are chained by vNext, and each points back by
    // vUpstream. Comparing the sinks of one input depends on these links.
    in->vDownstream = out4;
    out4->vNext = out5;
    out4->vUpstream = out5->vUpstream = in;
    HCHIP_Poke(0, 0x2003, 0x10);
    AvUapiRxGetColorDepth(in);
    EXPECT_EQ(30u, in->content.video->Cd);
    out4->content.video->Cd = 36;
    out4->content.tx->HdmiSink = 1;
    AvUapiTxSetColorDepth(out4);
    EXPECT_EQ(6, HCHIP_Peek(0, 0x4053) & 0x0F);
    // Cd is still 36, but a DVI sink has no deep colour, so the code falls from 6 to 4, which
    // stands for 24 bits.
    out4->content.tx->HdmiSink = 0;
    AvUapiTxSetColorDepth(out4);
    EXPECT_EQ(4, HCHIP_Peek(0, 0x4053) & 0x0F);
    // rpt2k6: sinks of one input disagreeing in type make bit 6 of 0xA5 set.
    out4->content.tx->EdidState = out5->content.tx->EdidState = AV_TX_EDID_PARSED;
    out4->content.tx->HdmiSink = 0;
    out5->content.tx->HdmiSink = 1;
    AvUapiTxSetHdmiMode(out4);
    EXPECT_EQ(0xC0, HCHIP_Peek(0, 0x40A5));
    out5->content.tx->HdmiSink = 0;
    AvUapiTxSetHdmiMode(out4);
    EXPECT_EQ(0x80, HCHIP_Peek(0, 0x40A5));
}

TEST_F(Av, ChipDifferencesOfTheTimingReadersAndTheNUpdate) {
    // rpt2k2 leaves the horizontal and vertical measures alone, logs the
    // input's colour depth and takes a new N on a Tx core pulse; rpt2k6 logs
    // the output's timing; the others take N on the packet page's update.
    struct Row {
        uint32_t chip;
        bool measures, txTimingLog, depthLog, nPulse;
    } rows[] = {{0, true, false, false, false},
                {1, false, false, true, true},
                {2, true, true, false, false},
                {3, true, false, false, false}};
    for (const Row& k : rows) {
        // Registers and log must start empty for each chip, or the counts below would include
        // lines of the previous row.
        HCHIP_Reset();
        ClearLog();
        AvDevice* d = MakeDevice(k.chip);
        AvPort* in = AddPort(d, 0, 0);
        AvPort* out = AddPort(d, 5, 4);
        in->core[0] = out->core[0] = 0;
        HCHIP_Poke(0, 0x202B, 0x2C);  // horizontal measure A: 44
        // A marker that differs from the poked 44, so an untouched field can be told from a
        // measured one.
        in->content.video->timing.au16More[2] = 7;
        AvUapiRxGetTiming(in);
        EXPECT_EQ(k.measures ? 44 : 7, in->content.video->timing.au16More[2]) << "chip " << k.chip;
        AvUapiRxGetColorDepth(in);
        EXPECT_EQ(k.depthLog ? 1u : 0u, LogCount("get deepcolor")) << "chip " << k.chip;
        AvUapiTxSetTiming(out);
        EXPECT_EQ(k.txTimingLog ? 1u : 0u, LogCount("Tx Port 4:timing")) << "chip " << k.chip;
        out->content.audio->AudioN = 6144;
        HCHIP_TraceClear();
        AvUapiTxSetAudioN(out);
        // Looks for the two ways of taking over N: bit 0 written to 0x404F, or a write to 0x4264.
        // The checks below demand exactly one of them per chip.
        bool pulsed = false, bumped = false;
        for (const auto& w : TraceWrites()) {
            pulsed = pulsed || (w.first == 0x404F && (w.second & 0x01));
            bumped = bumped || w.first == 0x4264;
        }
        EXPECT_EQ(k.nPulse, pulsed) << "chip " << k.chip;
        EXPECT_EQ(!k.nPulse, bumped) << "chip " << k.chip;
    }
}

}  // namespace

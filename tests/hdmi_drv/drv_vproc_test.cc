// Video-processor set-ups (scaler and colour converter), the audio output
// set-up and the rpt2k6 adaptive pairing.
#include "hdmi/av_packet.h"
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

class VProc : public DrvTest {
  protected:
    AvDevice* m_dev = nullptr;
    AvPort* m_in = nullptr;
    AvPort* m_proc = nullptr;
    AvPort* m_out = nullptr;
    RPT_CHIP_PRIVATE_S m_priv{};

    // input 0 -> processor face (type 8 or 9, port 20 or 24) -> output 4.
    void Chain(uint32_t chip, uint32_t type) {
        m_dev = MakeDevice(chip);
        m_dev->extension = &m_priv;
        m_in = AddPort(m_dev, 0, 0);
        m_proc = AddPort(m_dev, type, type == 8 ? 20 : 24);
        m_out = AddPort(m_dev, 5, 4);
        m_in->core[0] = 0;
        m_in->content.rx->PlugStable = 1;
        m_proc->vUpstream = m_in;
        m_in->vDownstream = m_proc;
        m_proc->vDownstream = m_out;
        m_out->vUpstream = m_proc;
        m_priv.apstActiveFace[0] = m_proc;
    }
    static size_t WritesTo(uint16_t reg) {
        size_t n = 0;
        for (const auto& w : TraceWrites()) n += w.first == reg;
        return n;
    }
};

TEST_F(VProc, AviBehindTheScalerTellsWhatTheScalerSends) {
    // 2160p60 4:2:0 in: the scaler sends 1080p60 YCbCr 4:4:4.
    Chain(0, 8);
    m_in->content.video->timing.Vic = 97;
    m_in->content.video->ColorSpace = 3;
    uint8_t avi[AV_PACKET_LEN] = {0x82, 2, 13, 0, 0x60, 0x00, 0x00, 97, 0x00};
    AvInfoFrameAdjust(m_out, AV_PKT_AVI, avi);
    EXPECT_EQ(16, m_proc->content.scaler->au8Drv[0]);
    EXPECT_EQ(3, m_proc->content.scaler->OutFormat);
    EXPECT_EQ(0x40, HCHIP_Peek(0, 0x1278) & 0x70) << "4:2:0 taken in";
    EXPECT_EQ(16, avi[7]);
    EXPECT_EQ(16, m_out->content.video->timing.Vic);
    EXPECT_EQ(2, avi[4] >> 5);
    EXPECT_EQ(2u, m_out->content.video->ColorSpace);
    // An RGB input leaves the colour space alone.
    m_in->content.video->ColorSpace = 0;
    avi[4] = 0x00;
    AvInfoFrameAdjust(m_out, AV_PKT_AVI, avi);
    EXPECT_EQ(0, m_proc->content.scaler->OutFormat);
    EXPECT_EQ(0, avi[4] >> 5);
}

TEST_F(VProc, ScalerVicTableAndTimingCopy) {
    Chain(0, 8);
    m_proc->content.scaler->Vic = 5;  // 1080i
    EXPECT_EQ(0, AvUapiVideoScalerSetup(m_proc));
    EXPECT_EQ(16, HCHIP_Peek(0, 0x1266));
    EXPECT_EQ(16, m_proc->content.scaler->au8Drv[0]);
    EXPECT_EQ(0, HCHIP_Peek(0, 0x1282) & 1);  // not direct
    EXPECT_EQ(0u, WritesTo(0x1254));          // no timing copy
    EXPECT_EQ(0x08, HCHIP_Peek(0, 0x0101) & 0x08);
    EXPECT_EQ(3, HCHIP_Peek(0, 0x0101) & 0x07);

    HCHIP_Reset();
    Chain(0, 8);
    m_proc->content.scaler->Vic = 3;
    m_in->content.video->timing.HActive = 720;
    HCHIP_Poke(0, 0x200C, 0x02);
    HCHIP_Poke(0, 0x200D, 0xD0);
    HCHIP_Poke(0, 0x203A, 0x02);  // odd vertical measure B: rounded up, then halved
    HCHIP_Poke(0, 0x203B, 0x71);
    AvUapiVideoScalerSetup(m_proc);
    EXPECT_EQ(0, HCHIP_Peek(0, 0x1266));
    EXPECT_EQ(0x07, HCHIP_Peek(0, 0x1282) & 0x07);  // direct
    EXPECT_EQ(0x02, HCHIP_Peek(0, 0x1254));
    EXPECT_EQ(0xD0, HCHIP_Peek(0, 0x1255));
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x1264));
    EXPECT_EQ(0x39, HCHIP_Peek(0, 0x1265));
    HCHIP_TraceClear();
    AvUapiVideoScalerSetup(m_proc);  // same timing: no copy again
    EXPECT_EQ(0u, WritesTo(0x1254));

    // rpt2k2 knows only its fixed list.
    HCHIP_Reset();
    Chain(1, 8);
    m_proc->content.scaler->Vic = 104;
    m_proc->content.scaler->au8Drv[0] = 9;
    HCHIP_Poke(0, 0x1266, 0x33);
    EXPECT_EQ(-1, AvUapiVideoScalerSetup(m_proc));
    EXPECT_EQ(0, HCHIP_Peek(0, 0x1266));
    EXPECT_EQ(0, m_proc->content.scaler->au8Drv[0]);
    // An inactive face parks the processor mode.
    HCHIP_Reset();
    Chain(0, 8);
    m_priv.apstActiveFace[0] = nullptr;
    HCHIP_Poke(0, 0x0101, 0x03);
    AvUapiVideoScalerSetup(m_proc);
    EXPECT_EQ(5, HCHIP_Peek(0, 0x0101) & 0x07);
}

TEST_F(VProc, ColourConverterSetUp) {
    Chain(0, 9);
    AvColorContent* cc = m_proc->content.color;
    cc->Vic = 16;
    cc->InputColorSpace = 0;
    cc->OutputColorSpace = 0;  // RGB to RGB: bypass, no coefficients
    AvUapiVideoColorSetup(m_proc);
    EXPECT_EQ(0u, WritesTo(0x1220));
    EXPECT_EQ(0x08, HCHIP_Peek(0, 0x0101) & 0x08);
    EXPECT_EQ(5, HCHIP_Peek(0, 0x0101) & 0x07);
    EXPECT_EQ(16, HCHIP_Peek(0, 0x1266));
    // RGB 0x80 to YCbCr 4:4:4 0x47: row 0 into page 0x12.
    cc->OutputColorSpace = 2;
    cc->InputColorimetry = 0x80;
    cc->OutputColorimetry = 0x47;
    AvUapiVideoColorSetup(m_proc);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x0101) & 0x08);
    EXPECT_EQ(0x88, HCHIP_Peek(0, 0x1220));
    EXPECT_EQ(0x2D, HCHIP_Peek(0, 0x1221));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x1238) & 0x03);
    EXPECT_EQ(0, HCHIP_Peek(0, 0x1268) & 1);  // VIC 16 has a known timing
    HCHIP_TraceClear();
    AvUapiVideoColorSetup(m_proc);
    EXPECT_EQ(0u, WritesTo(0x1220));  // unchanged rows are not rewritten
    // 4:4:4 in, 4:2:0 out on an unknown VIC: manual timing and the copy.
    cc->Vic = 200;
    cc->OutputColorSpace = 3;
    cc->OutputColorimetry = 0x43;
    m_in->content.video->timing.HActive = 1920;
    AvUapiVideoColorSetup(m_proc);
    EXPECT_EQ(1, HCHIP_Peek(0, 0x1268) & 1);
    EXPECT_EQ(1, HCHIP_Peek(0, 0x0101) & 0x07);
    EXPECT_EQ(3, HCHIP_Peek(0, 0x1278) & 0x07);
}

TEST_F(VProc, SecondProcessorOfTheTwoProcessorChips) {
    // rpt2k6: face 21 is processor 1 with its own registers.
    m_dev = MakeDevice(2);
    m_dev->extension = &m_priv;
    m_in = AddPort(m_dev, 0, 0);
    m_proc = AddPort(m_dev, 8, 21);
    m_out = AddPort(m_dev, 5, 4);
    m_in->core[0] = 0;
    m_in->content.rx->PlugStable = 1;
    m_proc->vUpstream = m_in;
    m_proc->vDownstream = m_out;
    m_priv.apstActiveFace[1] = m_proc;
    m_proc->content.scaler->Vic = 97;
    m_in->content.video->timing.HActive = 3840;
    AvUapiVideoScalerSetup(m_proc);
    EXPECT_EQ(97, HCHIP_Peek(0, 0x12A1));
    EXPECT_EQ(0, HCHIP_Peek(0, 0x1266));
    EXPECT_EQ(0xB0, HCHIP_Peek(0, 0x0101) & 0xF0);  // enable bit 7, mode 3 in bits 4-6
    // rpt2k8 sets a face up on the processor its output's select names.
    HCHIP_Reset();
    m_priv = RPT_CHIP_PRIVATE_S{};
    m_dev->type = 3;
    m_proc->content.scaler->Vic = 3;
    AvUapiVideoScalerSetup(m_proc);  // select 0: not set up
    EXPECT_EQ(0, HCHIP_Peek(0, 0x0101));
    HCHIP_Poke(0, 0x0105, 0x03);     // output 4 from processor 1
    HCHIP_Poke(0, 0x200C, 0x02);
    HCHIP_Poke(0, 0x200D, 0xD0);
    m_in->content.video->timing.HActive = 720;
    AvUapiVideoScalerSetup(m_proc);
    EXPECT_EQ(0x80, HCHIP_Peek(0, 0x0101) & 0x80);
    EXPECT_EQ(0x02, HCHIP_Peek(0, 0x1205));  // processor 1's timing target for 0x54
    EXPECT_EQ(0xD0, HCHIP_Peek(0, 0x1206));
}

TEST_F(VProc, Rpt2k2InputPathListsByMode) {
    Chain(1, 9);
    m_in->index = 1;
    m_proc->content.color->OutputColorSpace = 0;
    HCHIP_Poke(0, 0x00FF, 0x80);
    AvUapiVideoColorSetup(m_proc);
    EXPECT_EQ(0x97, HCHIP_Peek(0, 0x0001));  // input 1, mode 1
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0013));
    EXPECT_EQ(0x80, HCHIP_Peek(0, 0x00FF));  // bit 0 set around the list, then cleared
    HCHIP_TraceClear();
    AvUapiVideoColorSetup(m_proc);
    EXPECT_EQ(0u, WritesTo(0x0001));  // the mode is in place: no list
    // A 4:2:0 input with the processor mode 0 takes mode 0's list.
    HCHIP_Poke(0, 0x0101, 0x00);
    m_in->content.video->ColorSpace = 3;
    AvUapiVideoColorSetup(m_proc);
    EXPECT_EQ(0x98, HCHIP_Peek(0, 0x0001));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x0013));
}

TEST_F(VProc, AudioOutputSetUpAndAdaptiveBind) {
    AvDevice* d = MakeDevice(2);
    RPT_CHIP_PRIVATE_S priv{};
    d->extension = &priv;
    AvPort* in = AddPort(d, 0, 0);
    AvPort* aout = AddPort(d, 4, 8);
    in->core[0] = 0;
    aout->aUpstream = in;
    in->content.rx->TmdsLocked = 1;
    in->content.audio->AudioCodingType = 1;
    HCHIP_Poke(0, 0x009D, 0xFF);
    for (int i = 0; i < 30; ++i) AvUapiAudioOutSetup(aout);
    EXPECT_EQ(0xFF, HCHIP_Peek(0, 0x009D));  // the first 30 set-ups keep it off
    aout->content.audio->ChannelCount = 6;
    AvUapiAudioOutSetup(aout);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x009D));
    EXPECT_EQ(0x46, HCHIP_Peek(0, 0x228A));
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x2014) & 0x07);
    aout->content.audio->AudioBlkMute = 1;
    AvUapiAudioOutSetup(aout);
    EXPECT_EQ(0xFF, HCHIP_Peek(0, 0x009D));

    HCHIP_TraceClear();
    EXPECT_EQ(0, AvUapiSetAdaptiveBind(in, 7));
    EXPECT_TRUE(TraceWrites().empty());
    EXPECT_EQ(7, priv.u8AdaptiveBind);
    EXPECT_EQ(1u, LogCount("RPT2K6 Change Port Val=7"));
    AvUapiSetAdaptiveBind(in, 3);
    EXPECT_EQ(9, HCHIP_Peek(0, 0x0002));
    d->type = 0;  // the other chips do nothing
    HCHIP_TraceClear();
    AvUapiSetAdaptiveBind(in, 1);
    EXPECT_TRUE(HCHIP_Trace().empty());
}

}  // namespace

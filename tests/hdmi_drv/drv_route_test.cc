// Route programming of the two-core chips: rpt2k8's input muxes and sharing
// states, rpt2k2's input mux, rpt2k6's output pairing.
#include "tests/hdmi_drv/drv_fixture.h"

namespace {

class Route : public DrvTest {
  protected:
    AvDevice* m_dev = nullptr;
    RPT_CHIP_PRIVATE_S m_priv{};
    AvPort* m_in[4] = {};

    void Chip(uint32_t chip, int inputs) {
        m_dev = MakeDevice(chip);
        m_dev->extension = &m_priv;
        for (int i = 0; i < inputs; ++i) m_in[i] = AddPort(m_dev, 0, static_cast<uint16_t>(i));
    }
    static void Bind(AvPort* in, AvPort* out) {
        out->vUpstream = in;
        out->aUpstream = in;
    }
};

TEST_F(Route, Rpt2k8MuxesAndSharingStates) {
    Chip(3, 4);
    AvPort* out4 = AddPort(m_dev, 5, 4);
    AvPort* out5 = AddPort(m_dev, 5, 5);
    struct Step {
        int input;
        AvPort* out;
        uint8_t mux;           // page 0x00 register 0x01 after (A in bits 4-6, B in bits 0-2)
        uint8_t selects;       // page 0x01 register 0x05 bits 0-5 after
        uint8_t cores[4];      // core index of inputs 0-3 after
    };
    HCHIP_Poke(0, 0x0001, 0x01);  // mux A input 0, mux B input 1
    HCHIP_Poke(0, 0x0105, 0x08);  // state 0: output 4 on core 0, output 5 on core 1
    const Step steps[] = {
        {2, out4, 0x21, 0x08, {0xFF, 1, 0, 0xFF}},  // input 2 takes mux A
        {1, out4, 0x61, 0x09, {0xFF, 1, 0xFF, 0xFF}},  // input 1 is on mux B: both outputs on core 1, A parked
        {3, out5, 0x31, 0x01, {0xFF, 1, 0xFF, 0}},  // from state 3, input 3 to output 5: mux A := 3, crossed
    };
    for (const Step& k : steps) {
        Bind(m_in[k.input], k.out);
        EXPECT_EQ(0, AvUapiConnectPort(m_in[k.input], k.out, 2));
        EXPECT_EQ(k.mux, HCHIP_Peek(0, 0x0001)) << "input " << k.input;
        EXPECT_EQ(k.selects, HCHIP_Peek(0, 0x0105) & 0x3F) << "input " << k.input;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(k.cores[i], m_in[i]->core[0]) << "input " << k.input << " port " << i;
    }
    EXPECT_EQ(0, out4->core[0]);
    EXPECT_EQ(1, out5->core[0]);
}

TEST_F(Route, Rpt2k2InputMux) {
    Chip(1, 2);
    AvPort* out5 = AddPort(m_dev, 5, 5);
    Bind(m_in[0], out5);
    AvUapiConnectPort(m_in[0], out5, 2);
    EXPECT_EQ(0, m_in[0]->core[0]);
    HCHIP_Poke(0, 0x00BB, 0x01);  // input 0's hot-plug up
    Bind(m_in[1], out5);
    HCHIP_Poke(0, 0x0105, 0x3F);
    AvUapiConnectPort(m_in[1], out5, 2);
    EXPECT_EQ(0x10, HCHIP_Peek(0, 0x0001) & 0x70);
    EXPECT_EQ(0x07, HCHIP_Peek(0, 0x0105));       // output 5's select bits 3-5 := 0
    EXPECT_EQ(0x01, HCHIP_Peek(0, 0x0008) & 0x0F);
    EXPECT_EQ(0xFF, m_in[0]->core[0]);           // the old input was disconnected
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x00BB) & 0x01);
    EXPECT_EQ(m_in[1], m_priv.apstRxCoreOwner[0]);
}

TEST_F(Route, Rpt2k6OutputPairing) {
    Chip(2, 2);
    AvPort* outs[4];
    for (int i = 0; i < 4; ++i) outs[i] = AddPort(m_dev, 5, static_cast<uint16_t>(4 + i));
    m_priv.u8AdaptiveBind = 3;  // outputs 4 and 7 on core 1
    AvVideoContent* vi = m_in[1]->content.video;
    vi->TmdsClock = 297;
    vi->PixelFreq = 594;
    vi->AspectCode = 2;
    vi->Video3dStructure = 6;
    vi->Video3d = 1;
    vi->PixelRepeat = 1;
    vi->PixelRepeatOut = 1;
    vi->u8Drv = 1;
    vi->timing.Vic = 97;
    vi->timing.HActive = 3840;
    for (int i = 0; i < 4; ++i) {
        Bind(m_in[1], outs[i]);
        AvUapiConnectPort(m_in[1], outs[i], 2);
    }
    EXPECT_EQ(1, m_in[1]->core[0]);
    EXPECT_EQ(1, outs[0]->core[0]);
    EXPECT_EQ(0, outs[1]->core[0]);
    EXPECT_EQ(0, outs[2]->core[0]);
    EXPECT_EQ(1, outs[3]->core[0]);
    // The output takes the input's timing block and the 16 bytes before it.
    for (AvPort* o : outs) {
        const AvVideoContent* vo = o->content.video;
        EXPECT_EQ(297, vo->TmdsClock);
        EXPECT_EQ(594, vo->PixelFreq);
        EXPECT_EQ(2u, vo->AspectCode);
        EXPECT_EQ(6u, vo->Video3dStructure);
        EXPECT_EQ(1, vo->Video3d);
        EXPECT_EQ(1, vo->PixelRepeat);
        EXPECT_EQ(1, vo->PixelRepeatOut);
        EXPECT_EQ(1, vo->u8Drv);
        EXPECT_EQ(97, vo->timing.Vic);
        EXPECT_EQ(3840, vo->timing.HActive);
    }
    EXPECT_EQ(0x09, HCHIP_Peek(0, 0x0105));  // input 1's code on both cores' selects
    // Out of range: the core index (1 from the pairing above) and the
    // content stay as they are.
    m_priv.u8AdaptiveBind = 7;
    vi->TmdsClock = 148;
    AvUapiConnectPort(m_in[1], outs[0], 2);
    EXPECT_EQ(1, outs[0]->core[0]);
    EXPECT_EQ(297, outs[0]->content.video->TmdsClock);
}

}  // namespace

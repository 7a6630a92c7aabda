// Colour conversion rows per chip, the AVI InfoFrame rewrite and the packet
// writer by type.
#include <cstring>

#include "tests/hdmi_drv/drv_fixture.h"

namespace {

class Csc : public DrvTest {
  protected:
    AvPort* Out(uint32_t chip) {
        AvPort* p = AddPort(MakeDevice(chip), 5, 4);
        p->core[0] = 0;
        return p;
    }
};

TEST_F(Csc, ConversionRowsPerChip) {
    EXPECT_EQ(30, DrvCscRowCount(g_stRpt2k1Chip));
    EXPECT_EQ(30, DrvCscRowCount(g_stRpt2k2Chip));
    EXPECT_EQ(26, DrvCscRowCount(g_stRpt2k6Chip));
    EXPECT_EQ(26, DrvCscRowCount(g_stRpt2k8Chip));
    struct Case {
        uint32_t chip;
        uint32_t in, out, cs;
        int first;     // first coefficient byte written to 0x2C, -1 nothing
        uint8_t r2b;   // register 0x2B after
    } cases[] = {
        {0, 0x80, 0x47, 0, 0x88, 0x80}, {2, 0x80, 0x47, 0, 0x88, 0x80}, {0, 0x03, 0x43, 0, 0xA9, 0xA0},
        {2, 0x03, 0x43, 0, -1, 0x55},   {3, 0x47, 0x07, 0, -1, 0x55},   {1, 0x47, 0x07, 0, 0x8E, 0x80},
        {0, 0x00, 0x00, 0, -1, 0x55 & 0x7F}, {0, 0x13, 0x47, 0, -1, 0x55}, {0, 0x80, 0x47, 3, -1, 0x55 & 0x7F},
        {0, 0x01, 0x80, 0, 0xAA, 0xA0},  // 0x01 normalises to 0x43 (row 15)
        {1, 0x01, 0x80, 0, 0xAA, 0xA0},  // rpt2k2: 0x01 is 0x03 (row 13)
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        AvPort* p = Out(k.chip);
        p->content.video->InColorCode = k.in;
        p->content.video->OutColorCode = k.out;
        p->content.video->ColorSpace = k.cs;
        HCHIP_Poke(0, 0x402B, 0x55);
        DrvTxLoadCscCoeffs(k.chip == 0 ? g_stRpt2k1Chip : k.chip == 1 ? g_stRpt2k2Chip
                           : k.chip == 2 ? g_stRpt2k6Chip : g_stRpt2k8Chip, p);
        EXPECT_EQ(k.first < 0 ? 0 : k.first, HCHIP_Peek(0, 0x402C)) << k.chip << " " << k.in << "->" << k.out;
        EXPECT_EQ(k.r2b, HCHIP_Peek(0, 0x402B)) << k.chip << " " << k.in << "->" << k.out;
    }
}

TEST_F(Csc, AviRewriteTruthTable) {
    struct Case {
        uint8_t hdmiSink;
        uint32_t cs, in, out;
        uint8_t pb1Y, pb2C, pb3Q, pb3EC, pb5YQ;
        uint32_t outAfter;
        uint8_t field;
    } cases[] = {
        {0, 2, 0x47, 0x47, 0, 0, 0, 0, 0, 0x40, 0},  // DVI sink: RGB out, code 0x40
        {0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0x80, 0},
        {1, 0, 0x80, 0x47, 2, 3, 0, 1, 1, 0x47, 1},  // 4:4:4 out
        {1, 0, 0x80, 0x80, 0, 0, 2, 0, 0, 0x80, 0},  // RGB, full range in Q
        {1, 3, 0x43, 0x43, 3, 3, 0, 0, 1, 0x43, 1},  // 4:2:0
        {1, 1, 0x03, 0x03, 1, 3, 0, 0, 0, 0x03, 3},  // 4:2:2
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        AvPort* p = Out(0);
        AvVideoContent* v = p->content.video;
        p->content.tx->HdmiSink = k.hdmiSink;
        v->ColorSpace = k.cs;
        v->InColorCode = k.in;
        v->OutColorCode = k.out;
        v->timing.Vic = 16;
        uint8_t avi[31] = {0};
        avi[1] = 2;
        avi[2] = 13;
        avi[4] = 0xFF;  // PB1 all set: the writer rewrites its Y and bar bits
        avi[7] = 16;
        uint8_t before[31];
        std::memcpy(before, avi, sizeof avi);
        EXPECT_EQ(0, AvUapiTxWritePacket(p, 0, avi, 1));
        EXPECT_EQ(0, std::memcmp(before, avi, sizeof avi));  // the caller's frame is not changed
        uint8_t pb[14];
        for (int i = 0; i < 14; ++i) pb[i] = HCHIP_Peek(0, static_cast<uint16_t>(0x4222 + i));
        EXPECT_EQ(k.pb1Y, (pb[1] >> 5) & 3) << int(k.hdmiSink) << " " << k.cs << " " << k.out;
        EXPECT_EQ(k.pb2C, (pb[2] >> 6) & 3);
        EXPECT_EQ(2, (pb[2] >> 4) & 3);  // VIC 16 is 16:9
        EXPECT_EQ(k.pb3Q, (pb[3] >> 2) & 3);
        EXPECT_EQ(k.pb3EC, (pb[3] >> 4) & 7);
        EXPECT_EQ(k.pb5YQ, (pb[5] >> 6) & 3);
        EXPECT_EQ(k.outAfter, v->OutColorCode);
        EXPECT_EQ(k.field, HCHIP_Peek(0, 0x4021) >> 6);
        uint8_t sum = static_cast<uint8_t>(HCHIP_Peek(0, 0x421F) + HCHIP_Peek(0, 0x4220) + HCHIP_Peek(0, 0x4221));
        for (uint8_t b : pb) sum = static_cast<uint8_t>(sum + b);
        EXPECT_EQ(0, sum);  // the checksum matches the rewritten frame
        EXPECT_EQ(0x02, HCHIP_Peek(0, 0x4050) & 0x02);  // AVI enabled
    }
}

TEST_F(Csc, PacketWritesByType) {
    AvPort* p = Out(0);
    uint8_t d[32];
    for (int i = 0; i < 32; ++i) d[i] = static_cast<uint8_t>(0xA0 + i);
    d[7] = 40;
    HCHIP_TraceClear();
    EXPECT_EQ(0, AvUapiTxWritePacket(p, 1, d, 1));
    EXPECT_EQ(0xA0, HCHIP_Peek(0, 0x4078));  // as it came, into the core page
    EXPECT_EQ(40, HCHIP_Peek(0, 0x407F));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x425D));  // then with bytes 0 and 7 changed
    EXPECT_EQ(19, HCHIP_Peek(0, 0x4264));
    EXPECT_EQ(40, d[7]);
    EXPECT_EQ(0x08, HCHIP_Peek(0, 0x4050) & 0x08);
    EXPECT_EQ(0x80, HCHIP_Peek(0, 0x4051) & 0x80);
    struct Case {
        uint32_t type;
        AvRet ret;
        uint16_t reg;  // first register written with d[0], 0 nothing
    } cases[] = {{2, 0, 0x427F}, {8, 0, 0x426E}, {14, 0, 0x4059}, {15, 0, 0x4078}, {11, 0, 0}, {16, 0, 0}, {19, 0, 0}, {20, -4, 0}};
    for (const Case& k : cases) {
        HCHIP_Reset();
        p->content.tx->HpdState = AV_TX_HPD_SINK;
        d[7] = 5;
        EXPECT_EQ(k.ret, AvUapiTxWritePacket(p, k.type, d, 1)) << k.type;
        if (k.reg != 0) EXPECT_EQ(0xA0, HCHIP_Peek(0, k.reg)) << k.type;
        else EXPECT_TRUE(TraceWrites().empty()) << k.type;
    }
    // Type 7 is an enable bit only, never for a DVI sink.
    HCHIP_Reset();
    HCHIP_Poke(0, 0x4051, 0x04);
    AvUapiTxWritePacket(p, 7, d, 1);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x4051) & 0x04);
    p->content.tx->HdmiSink = 1;
    AvUapiTxWritePacket(p, 7, d, 1);
    EXPECT_EQ(0x04, HCHIP_Peek(0, 0x4051) & 0x04);
    // No core: nothing.
    p->core[0] = 0xFF;
    HCHIP_TraceClear();
    EXPECT_EQ(0, AvUapiTxWritePacket(p, 2, d, 1));
    EXPECT_TRUE(HCHIP_Trace().empty());
}

TEST_F(Csc, AviWriterPerChip) {
    // Which outputs each chip writes the AVI InfoFrame for, and the rpt2k1
    // extras: the output pixel repetition in PB5 and the InY/OutY line.
    struct Case {
        uint32_t chip, type;
        uint16_t index;
        uint8_t core;
        bool writes, rpt2k1Extras;
    } cases[] = {
        {0, 5, 4, 0, true, true},    {0, 5, 5, 1, false, false}, {0, 6, 4, 0, false, false},
        {2, 6, 7, 0, true, false},   {1, 5, 5, 0, true, false},  {1, 5, 6, 0, false, false},
        {3, 5, 7, 0, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("chip " + std::to_string(k.chip) + " type " + std::to_string(k.type) + " port " +
                     std::to_string(k.index));
        HCHIP_Reset();
        ClearLog();
        AvPort* p = AddPort(MakeDevice(k.chip), k.type, k.index);
        p->core[0] = k.core;
        p->content.tx->HdmiSink = 1;
        p->content.tx->HpdState = AV_TX_HPD_SINK;
        p->content.video->PixelRepeatOut = 1;
        uint8_t avi[31] = {0x82, 2, 13};
        EXPECT_EQ(0, AvUapiTxWritePacket(p, 0, avi, 1));
        EXPECT_EQ(k.writes ? 0x82 : 0x00, HCHIP_Peek(0, 0x421F));
        EXPECT_EQ(k.rpt2k1Extras ? 1 : 0, HCHIP_Peek(0, 0x4227) & 0x0F);
        EXPECT_EQ(k.rpt2k1Extras ? 1u : 0u, LogCount("InY = "));
    }
    // rpt2k6 alone sends RGB when the outputs of one input disagree in sink type.
    for (uint32_t chip : {2u, 3u}) {
        HCHIP_Reset();
        AvDevice* d = MakeDevice(chip);
        AvPort* in = AddPort(d, 0, 0);
        AvPort* out4 = AddPort(d, 5, 4);
        AvPort* out5 = AddPort(d, 5, 5);
        in->vDownstream = out4;
        out4->vNext = out5;
        for (AvPort* o : {out4, out5}) {
            o->vUpstream = in;
            o->core[0] = 0;
            o->content.tx->EdidState = AV_TX_EDID_PARSED;
            o->content.tx->HpdState = AV_TX_HPD_SINK;
        }
        out4->content.tx->HdmiSink = 1;  // out5 drives a DVI sink
        out4->content.video->ColorSpace = 2;
        out4->content.video->InColorCode = out4->content.video->OutColorCode = 0x47;
        uint8_t avi[31] = {0x82, 2, 13};
        AvUapiTxWritePacket(out4, 0, avi, 1);
        EXPECT_EQ(chip == 2 ? 0x80u : 0x47u, out4->content.video->OutColorCode) << "chip " << chip;
        EXPECT_EQ(chip == 2 ? 0 : 2, (HCHIP_Peek(0, 0x4223) >> 5) & 3) << "chip " << chip;
    }
}

TEST_F(Csc, PacketWriterPerChip) {
    uint8_t d[32];
    for (int i = 0; i < 32; ++i) d[i] = static_cast<uint8_t>(0xA0 + i);
    // Ports: rpt2k1 needs a core, rpt2k6 a sink, rpt2k2 serves 4 and 5 only.
    struct Ports {
        uint32_t chip;
        uint16_t index;
        uint8_t core;
        uint32_t hpd;
        bool writes;
    } ports[] = {
        {0, 4, 0, 0, true},  {0, 4, 0xFF, 1, false}, {2, 4, 0, 0, false}, {2, 7, 0, 1, true},
        {1, 5, 0, 0, true},  {1, 6, 0, 1, false},    {3, 6, 0, 0, true},
    };
    for (const Ports& k : ports) {
        HCHIP_Reset();
        AvPort* p = AddPort(MakeDevice(k.chip), 5, k.index);
        p->core[0] = k.core;
        p->content.tx->HpdState = k.hpd;
        EXPECT_EQ(0, AvUapiTxWritePacket(p, 2, d, 1));
        EXPECT_EQ(k.writes ? 0xA0 : 0x00, HCHIP_Peek(0, 0x427F)) << "chip " << k.chip << " port " << k.index;
    }
    for (uint32_t chip = 0; chip < 4; ++chip) {
        SCOPED_TRACE("chip " + std::to_string(chip));
        HCHIP_Reset();
        ClearLog();
        AvPort* p = AddPort(MakeDevice(chip), 5, 4);
        p->core[0] = 0;
        p->content.tx->HpdState = AV_TX_HPD_SINK;
        // Types 1, 3 and 9 first go as they came into core register 0x78, not on rpt2k2.
        d[7] = 40;
        AvUapiTxWritePacket(p, 9, d, 1);
        EXPECT_EQ(chip == 1 ? 0x00 : 0xA0, HCHIP_Peek(0, 0x4078));
        // Channel status clears 0x1A bit 5; rpt2k6 only once its audio output settled.
        for (uint8_t count : {29, 30}) {
            p->content.audio->AudioCount = count;
            HCHIP_Poke(0, 0x401A, 0x20);
            AvUapiTxWritePacket(p, 10, nullptr, 1);
            EXPECT_EQ(chip == 2 && count < 30 ? 0x20 : 0x00, HCHIP_Peek(0, 0x401A) & 0x20) << "count " << int(count);
        }
        // HDR while authenticated: rpt2k2 drops the cipher, toggles the sink's hot-plug and restarts at pass 6.
        p->content.txhdcp->AuthDone = 1;
        p->content.tx->PassCount = 20;
        AvUapiTxWritePacket(p, 14, d, 1);
        EXPECT_EQ(chip == 1 ? 6 : 20, p->content.tx->PassCount);
        EXPECT_EQ(chip == 1 ? 1u : 0u, LogCount("Toggle Tx HPD"));
        EXPECT_EQ(0xA0, HCHIP_Peek(0, 0x4059)) << "the HDR InfoFrame itself";
    }
}

TEST_F(Csc, AudioChannelStatus) {
    AvPort* p = Out(0);
    AvAudioContent* a = p->content.audio;
    a->Cs0Mode = 2;
    a->Cs0Copy = 1;
    a->Cs0Emphasis = 5;
    a->Cs1Category = 0x82;
    a->Cs2Source = 0x0C;
    a->Cs3Accuracy = 2;
    a->Cs4Length = 0x0B;
    a->SampleRateCode = 1;
    HCHIP_Poke(0, 0x401A, 0x20);
    EXPECT_EQ(0, AvUapiTxWritePacket(p, 10, nullptr, 1));
    EXPECT_EQ(2 | 4 | 5 << 3, HCHIP_Peek(0, 0x4015));
    EXPECT_EQ(0x82, HCHIP_Peek(0, 0x4016));
    EXPECT_EQ(0x0C, HCHIP_Peek(0, 0x4017));
    EXPECT_EQ(0x20, HCHIP_Peek(0, 0x4018));  // accuracy 2 in bits 4-5, rate code 1 -> 0
    EXPECT_EQ(0x0B, HCHIP_Peek(0, 0x4019));
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x401A) & 0x20);
}

}  // namespace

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
        p->content.tx->HpdState = 1;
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

// InfoFrames and packets: AVI, audio InfoFrame, vendor-specific InfoFrame
// and channel status parse cases, forwarding with recomputed checksums,
// the AVI adjust through a colour converter, the output colour depth and
// the skipped video interrupt pass.
#include <cstring>

#include "hdmi/av_kfun.h"
#include "hdmi/av_packet.h"
#include "hdmi/av_port.h"
#include "tests/hdmi/rpt_fixture.h"

namespace {
// Adds a device builder to the shared fixture for tests whose result depends on the port graph.
// The other tests take the ready-made device of StartLikeTheApplication and find its ports by
// index, input 0 and output 4.
class PacketTest : public RptFixture {
protected:
    // One rpt2k1 device with the ports {type, index}.
    RPT_DEVICE_NODE_S* DeviceWith(std::initializer_list<std::pair<uint32_t, uint16_t>> ports) {
        // The checks here are EXPECT and not ASSERT because a fatal gtest assertion can only be
        // used in a function that returns void.
        EXPECT_EQ(0, Klm_InitRptDevice(1));
        RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(0, &stTable);
        for (const auto& p : ports) EXPECT_EQ(0, Klm_EnableDevicePort(h, p.first, p.second));
        return h;
    }
};

// A packet buffer: type code, version, length, PB0 (checksum), PB1...
std::vector<uint8_t> Pkt(uint8_t u8Code, uint8_t u8Len, std::initializer_list<uint8_t> pb) {
    // The buffer has full packet length and is zero where the list gives nothing. The list starts
    // at b[4], so PBn is b[3 + n] (PB4, the VIC of an AVI, is b[7]), and the checksum in b[3]
    // stays 0 until code under test fills it in.
    std::vector<uint8_t> b(AV_PACKET_LEN, 0);
    b[0] = u8Code;
    b[1] = 2;
    b[2] = u8Len;
    size_t i = 4;
    for (uint8_t x : pb) b[i++] = x;
    return b;
}

// Adds the three header bytes, the checksum and the b[2] payload bytes modulo 256; a valid
// InfoFrame gives 0. With length 10 that is 14 bytes, so the buffer must hold at least 4 + b[2].
uint8_t Sum(const std::vector<uint8_t>& b) {
    uint8_t s = 0;
    for (uint32_t i = 0; i < 4u + b[2]; i++) s = (uint8_t)(s + b[i]);
    return s;
}
}  // namespace

TEST_F(PacketTest, AviParse) {
    struct Case {
        const char* pszName;
        std::initializer_list<uint8_t> pb;  // PB1..PB5
        uint32_t u32Space, u32Code, u32Aspect;
        uint8_t u8Vic, u8Repeat;
    } const cases[] = {
        {"YCbCr 4:2:2, no colorimetry, limited", {0x20, 0x00, 0x00, 16, 0x40}, 1, 0x42, 2, 16, 0},
        {"RGB full range", {0x00, 0x00, 0x08, 4, 0x00}, 0, 0x80, 2, 4, 0},
        {"M = 0 with VIC 97", {0x40, 0x80, 0x00, 97, 0x00}, 2, 2, 2, 97, 0},
        {"VIC 108", {0x40, 0x80, 0x00, 108, 0x00}, 2, 2, 0, 108, 0},
        {"extended colorimetry", {0x40, 0xC0, 0x20, 16, 0x00}, 2, 3 + (2 << 2), 2, 16, 0},
        {"M = 1 wins over the VIC", {0x00, 0x10, 0x00, 16, 0x01}, 0, 0, 1, 16, 1},
        {"VIC 0 keeps the VIC", {0x00, 0x00, 0x00, 0, 0x00}, 0, 0, 2, 16, 0},
    };
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    // The rows share one port and run in order, which the last row needs: its VIC 0 leaves the 16
    // parsed by the row before. In the extended row PB2 0xC0 gives 3 in its top two bits and PB3
    // 0x20 gives 2 in bits 4-6, so the code is 3 + (2 << 2) = 11.
    for (const Case& c : cases) {
        std::vector<uint8_t> b = Pkt(0x82, 13, c.pb);
        EXPECT_EQ(0, AvPacketParse(in, AV_PKT_AVI, b.data())) << c.pszName;
        const AvVideoContent* v = in->content.video;
        EXPECT_EQ(c.u32Space, v->ColorSpace) << c.pszName;
        EXPECT_EQ(c.u32Code, v->InColorCode) << c.pszName;
        EXPECT_EQ(c.u32Code, v->OutColorCode) << c.pszName;
        EXPECT_EQ(c.u32Aspect, v->AspectCode) << c.pszName;
        EXPECT_EQ(c.u8Vic, v->timing.Vic) << c.pszName;
        EXPECT_EQ(c.u8Repeat, v->PixelRepeat) << c.pszName;
    }
    // The log shows the VIC in hexadecimal: 0x61 is the 97 of the third row.
    EXPECT_NE(std::string::npos, Printed().find("Port0: Get Vic = [61]\n"));
    for (uint32_t t : {7u, 11u, 12u, 13u, 15u, 19u}) {
        std::vector<uint8_t> b = Pkt(0, 0, {});
        EXPECT_EQ(-4, AvPacketParse(in, t, b.data())) << t;
    }
}

TEST_F(PacketTest, AudioVendorAndChannelStatusParse) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    AvAudioContent* a = in->content.audio;
    AvVideoContent* v = in->content.video;

    // PB1 carries no channel count here, so the 7 can only come from the speaker allocation 0x13
    // in PB4. The parser also writes it back into the caller's buffer, which is why b[4] is
    // checked afterwards.
    std::vector<uint8_t> b = Pkt(0x84, 10, {0x00, 0x00, 0x00, 0x13});
    AvPacketParse(in, AV_PKT_AUDIO_IF, b.data());
    EXPECT_EQ(7, a->ChannelCount);
    EXPECT_EQ(7, b[4] & 7) << "the forwarded InfoFrame carries the count";
    // PB1 0x21 splits into coding type 2 in the high nibble and a count field of 1, which is
    // stored as 2 channels.
    b = Pkt(0x84, 10, {0x21, 0x00, 0x00, 0x00});
    AvPacketParse(in, AV_PKT_AUDIO_IF, b.data());
    EXPECT_EQ(2, a->ChannelCount);
    EXPECT_EQ(2u, a->AudioCodingType);
    // Seeded with a value other than the expected one, so that the 7 below must have been set by
    // the parse.
    a->AudioCoding = 12;
    a->AudioType = 2;
    b = Pkt(0x84, 10, {0x00, 0x00, 0x00, 0x00});
    AvPacketParse(in, AV_PKT_AUDIO_IF, b.data());
    EXPECT_EQ(7u, a->AudioCoding);
    // Bytes are logged in hexadecimal without leading zeros, so the length 10 appears as "a".
    EXPECT_NE(std::string::npos, Printed().find("Port(0) AUDIO INFO: 84 2 a 0 0 0 0 0 0 0 0\n"));

    struct Vs {
        uint32_t u32Type;
        uint16_t u16Freq;
        uint8_t u8Vic, u8Pb5;
    } const vs[] = {{0, 297, 93, 3}, {0, 148, 16, 0}, {5, 148, 93, 3}};
    for (const Vs& c : vs) {
        // Copying the port lets each row vary its type and clock without changing the linked
        // input. The copy is shallow: the video content is redirected to stVideo below, while the
        // other content pointers still lead to the real port's data.
        AvPort stPort = *in;
        stPort.type = c.u32Type;
        AvVideoContent stVideo = *v;
        stVideo.timing.Vic = 16;
        stVideo.PixelFreq = c.u16Freq;
        stPort.content.video = &stVideo;
        // PB1 to PB3 hold the HDMI identifier 0x000C03, low byte first. PB4 0x20 announces an
        // extended resolution and PB5 names it: 3 corresponds to VIC 93. In the row with port type
        // 0 and 148 MHz the VIC stays 16 and PB5, b[8], is zeroed in the buffer.
        b = Pkt(0x81, 5, {0x03, 0x0C, 0x00, 0x20, 0x03});
        AvPacketParse(&stPort, AV_PKT_VSIF, b.data());
        EXPECT_EQ(c.u8Vic, stVideo.timing.Vic) << c.u16Freq;
        EXPECT_EQ(c.u8Pb5, b[8]) << c.u16Freq;
    }

    const struct {
        uint8_t u8Cs3;
        uint32_t u32Code;
        const char* pszLog;  // "" when nothing is logged
    } cs[] = {{0x09, 7, "Port0: HBR Detected\n"}, {0x09, 7, ""}, {0x00, 1, "Port0: 44KHz Detected\n"},
              {0x02, 2, "Port0: 48KHz Detected\n"}, {0x0E, 6, "Port0: 192KHz Detected\n"}, {0x05, 6, ""}};
    // Takes what earlier steps printed, so the first row sees only its own output.
    Printed();
    for (const auto& c : cs) {
        std::vector<uint8_t> st = {0x02, 0x00, 0x20, c.u8Cs3, 0x0B, 1};
        st.resize(AV_PACKET_LEN);
        AvPacketParse(in, AV_PKT_CHANNEL_STATUS, st.data());
        EXPECT_EQ(c.u32Code, a->SampleRateCode);
        std::string strLog = Printed();
        // The first printed line is skipped and the rest must match exactly. If nothing was
        // printed, find gives npos, npos + 1 wraps to 0 and the whole empty string is compared.
        EXPECT_EQ(c.pszLog, strLog.substr(strLog.find('\n') + 1)) << (int)c.u8Cs3;
    }
    EXPECT_EQ(255u, a->AudioCodingType) << "non-PCM";
    EXPECT_EQ(2, a->ChannelCount);
    EXPECT_EQ(1, a->AudioLayout);
    EXPECT_EQ(0x0B, a->Cs4Length);
}

TEST_F(PacketTest, ForwardRecomputesChecksums) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    std::vector<uint8_t> src = Pkt(0x84, 10, {0x00, 0x00, 0x00, 0x13});
    src[3] = 0x5A;  // whatever the source sent
    std::vector<uint8_t> written;
    // The hooks capture src and written by reference, so both must stay alive for as long as a
    // call can reach the driver.
    FAKE_DrvHooks().RxReadPacket = [&](AvPort*, uint32_t, uint8_t* buf) {
        memcpy(buf, src.data(), src.size());
        return 0;
    };
    FAKE_DrvHooks().TxWritePacket = [&](AvPort*, uint32_t, uint8_t* data, uint8_t flag) {
        EXPECT_EQ(1, flag);
        written.assign(data, data + AV_PACKET_LEN);
        return 0;
    };
    // The same bit 0x0002 is used twice: in PacketFlags it says the packet is present at the
    // input, in AudioChange that it has to be distributed. Distribution clears the change bit and
    // sets the presence bit at the output.
    in->content.audio->PacketFlags = 0x0002;
    in->content.rx->AudioChange = 0x0002;
    uint8_t buf[AV_PACKET_LEN] = {0};
    AvRxPacketDistribute(in, buf, 0x0002, AV_PKT_AUDIO_IF, 1);
    EXPECT_EQ(0, in->content.rx->AudioChange);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(7, written[4] & 7);
    EXPECT_EQ(0, Sum(written)) << "PB1 changed: the checksum follows";
    EXPECT_EQ(0x0002, out->content.audio->PacketFlags);

    // Gone at the input: the output's packet is disabled.
    FAKE_DrvClearCalls();
    in->content.audio->PacketFlags = 0;
    // AudioChange is still 0 from the first call, so the disable follows from the missing presence
    // bit alone. Comparing the whole call list also shows that nothing is read or written on this
    // path.
    AvRxPacketDistribute(in, buf, 0x0002, AV_PKT_AUDIO_IF, 1);
    EXPECT_EQ(std::vector<std::string>{"2k1 TxSetPacketEnable 4"}, FAKE_DrvCalls());
    EXPECT_EQ(0, out->content.audio->PacketFlags);
    // Mode 1 reads and writes even with the flag clear.
    written.clear();
    AvPacketForward(in, out, buf, 0x0002, AV_PKT_AUDIO_IF, 1, 1);
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(0x0002, out->content.audio->PacketFlags);
}

TEST_F(PacketTest, AviThroughAColourConverter) {
    RPT_DEVICE_NODE_S* h = DeviceWith({{0, 0}, {9, 9}, {5, 4}});
    AvPort* in = Port(h, 0);
    AvPort* co = Port(h, 9);
    AvPort* out = Port(h, 4);
    // Mode 0 links video only, which is enough here because the AVI adjust looks at the video
    // path.
    AvLinkPorts(in, co, 0);
    AvLinkPorts(co, out, 0);
    in->content.video->ColorSpace = 3;  // 4:2:0 in
    in->content.video->timing.Vic = 97;
    // With the EDID marked as parsed and no capability bits, the sink offers no extended
    // colorimetry, and the expected code is the plain 1.
    out->content.tx->EdidState = AV_TX_EDID_PARSED;
    out->content.tx->SinkCaps = 0;
    std::vector<uint8_t> b = Pkt(0x82, 13, {0x60, 0x00, 0x00, 97, 0x00});
    AvInfoFrameAdjust(out, AV_PKT_AVI, b.data());
    EXPECT_EQ(2u, out->content.video->ColorSpace) << "converted to 4:4:4";
    // PB1 arrives as 0x60, which is 3 in bits 5-7, and must leave with 2 there. The buffer has to
    // agree with the output's content, so both are checked, as they are for the colorimetry in
    // PB2.
    EXPECT_EQ(2, b[4] >> 5);
    EXPECT_EQ(1u, out->content.video->InColorCode);
    EXPECT_EQ(1, b[5] >> 6);
    EXPECT_EQ(97, b[7]);
}

TEST_F(PacketTest, AviBehindAScalerCarriesTheScalersOutputVic) {
    RPT_DEVICE_NODE_S* h = DeviceWith({{0, 0}, {8, 20}, {5, 4}});
    AvPort* in = Port(h, 0);
    AvPort* sc = Port(h, 20);
    AvPort* out = Port(h, 4);
    AvLinkPorts(in, sc, 0);
    AvLinkPorts(sc, out, 0);
    in->content.video->timing.Vic = 97;  // 2160p60 in
    // The driver reports the VIC it produces in the first byte of the scaler's driver area. The
    // adjust has to take PB4 and the output's VIC from there, not from the input's 97.
    FAKE_DrvHooks().VideoScalerSetup = [](AvPort* p) {
        p->content.scaler->au8Drv[0] = 16;  // the driver scales it to 1080p60
        return 0;
    };
    std::vector<uint8_t> b = Pkt(0x82, 13, {0x40, 0x00, 0x00, 97, 0x00});
    AvInfoFrameAdjust(out, AV_PKT_AVI, b.data());
    EXPECT_EQ(16, b[7]);
    EXPECT_EQ(16, out->content.video->timing.Vic);
    EXPECT_EQ(97, sc->content.scaler->Vic) << "the scaler keeps its input VIC";
}

TEST_F(PacketTest, AScalerChangeForcesOneAviUpdateOnEachTxCore) {
    RPT_DEVICE_NODE_S* h = DeviceWith({{0, 0}, {8, 20}, {5, 4}, {5, 5}});
    AvPort* in = Port(h, 0);
    AvPort* sc = Port(h, 20);
    AvPort* out4 = Port(h, 4);
    AvPort* out5 = Port(h, 5);
    AvLinkPorts(in, sc, 0);
    AvLinkPorts(sc, out4, 0);
    AvLinkPorts(sc, out5, 0);
    // The two outputs need different Tx cores, since the scaler's pending update is kept per core
    // and not per port.
    out4->core[0] = 0;
    out5->core[0] = 1;
    in->content.video->timing.Vic = 16;
    AvScalerUpdate(sc);
    // 3 is one pending bit for core 0 and one for core 1. Each output's update consumes its own
    // bit, so the first output served must not use up the second one's AVI write.
    ASSERT_EQ(3, sc->content.scaler->Update) << "the scaler changed";
    auto aviWrites = [](uint16_t u16Port) {
        size_t n = 0;
        for (const std::string& s : FAKE_DrvCallsOf("TxWritePacket")) n += s == "2k1 TxWritePacket " + std::to_string(u16Port);
        return n;
    };
    // The first pass writes one AVI per output; the second finds no bit pending and writes none.
    for (int pass = 0; pass < 2; pass++) {
        FAKE_DrvClearCalls();
        KfunTxVideoUpdate(out4);
        KfunTxVideoUpdate(out5);
        EXPECT_EQ(pass == 0 ? 1u : 0u, aviWrites(4)) << "pass " << pass;
        EXPECT_EQ(pass == 0 ? 1u : 0u, aviWrites(5)) << "pass " << pass;
    }
    EXPECT_EQ(0, sc->content.scaler->Update);
}

TEST_F(PacketTest, OutputColourDepth) {
    struct Case {
        uint32_t u32Cd;
        uint16_t u16Clock;
        uint32_t u32Space, u32Caps;
        uint8_t u8SixGig;
        uint32_t u32Want;
    } const cases[] = {
        {36, 297, 2, (1u << 26) | (1u << 6), 0, 36},
        {36, 297, 2, (1u << 26) | (1u << 6), 1, 24},
        {36, 297, 2, 1u << 26, 0, 24},
        {36, 148, 2, 1u << 26, 0, 36},
        {36, 148, 2, 0, 0, 24},
        {36, 297, 3, (1u << 26) | (1u << 6), 0, 24},
        {30, 297, 2, (1u << 27) | (1u << 7), 0, 30},
        {30, 297, 3, (1u << 27) | (1u << 7) | (1u << 2), 0, 30},
        {30, 297, 2, 0xFFFFFFFF, 1, 24},
        {30, 148, 2, 0xFFFFFFFF, 1, 30},
        {48, 297, 2, 0, 1, 48},
        {24, 594, 2, 0, 1, 24},
    };
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    for (const Case& c : cases) {
        // Each row sets every input of the decision, so the rows do not depend on their order.
        in->content.video->Cd = c.u32Cd;
        in->content.video->TmdsClock = c.u16Clock;
        in->content.video->ColorSpace = c.u32Space;
        out->content.tx->SinkCaps = c.u32Caps;
        out->content.tx->Sink6GMute = c.u8SixGig;
        KfunTxColorDepth(in, out);
        EXPECT_EQ(c.u32Want, out->content.video->Cd) << c.u32Cd << " " << c.u16Clock << " " << std::hex << c.u32Caps;
    }
    EXPECT_NE(std::string::npos, Printed().find("Tx Port 4: Color Depth = 24\n"));
}

TEST_F(PacketTest, BadClockInterruptSkipsThePassButStillClears) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    in->content.rx->PlugStable = 1;
    in->content.rx->VideoChange = 0x0001;
    in->content.video->PacketFlags = 0x0001;
    // Round 0 reports a new TMDS clock along with a valid AVI and a mute; round 1 reports the same
    // without the clock change. Only round 1 may read packets, yet both must clear and handle the
    // interrupt.
    for (int s32Which = 0; s32Which < 2; s32Which++) {
        FAKE_DrvClearCalls();
        FAKE_DrvHooks().RxGetVideoIntpt = [&](AvPort*, AvVideoIntpt* st) {
            st->AvIfValid = 1;
            st->AvMute = 1;
            if (s32Which == 0) st->NewTmds = 1;
            return 0;
        };
        KfunRxVideoIntpt(in);
        std::vector<std::string> calls = FAKE_DrvCalls();
        bool bRead = !FAKE_DrvCallsOf("RxReadPacket").empty();
        EXPECT_EQ(s32Which == 1, bRead);
        EXPECT_EQ("2k1 RxClearVideoIntpt 0", calls.at(1));
        EXPECT_EQ("2k1 RxHandleVideoIntpt 0", calls.back());
        if (s32Which == 0) {
            // Exactly three calls: the status read, the clear and the handling, with no packet
            // work between them.
            EXPECT_EQ(3u, calls.size());
        }
    }
    EXPECT_EQ(0, in->content.rx->VideoChange);
    // 0x0081 combines the AVI bit 0x0001 with the mute bit 0x0080.
    EXPECT_EQ(0x0081, Port(h, 4)->content.video->PacketFlags) << "AVI forwarded, AV mute mirrored";
}

TEST_F(PacketTest, OutputAudioIsSetUpOncePerChange) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* in = Port(h, 0);
    AvPort* out = Port(h, 4);
    out->content.tx->HdmiSink = 1;
    out->content.audio->AudioBlkMute = 1;
    // The source sends audio: the stream bit and the channel status.
    in->content.audio->PacketFlags = 0x1000 | 0x0400;
    FAKE_DrvHooks().RxReadPacket = [](AvPort*, uint32_t, uint8_t* buf) {
        buf[3] = 0x02;  // channel status: 48 kHz
        return 0;
    };
    // Counts since the last FAKE_DrvClearCalls, so the later 2 is a running total: one set-up for
    // the start and one for the stop.
    auto setups = [] { return FAKE_DrvCallsOf("TxSetAudio").size(); };
    FAKE_DrvClearCalls();
    // Three passes over an unchanged input: the first does the set-up, and the other two must see
    // that flags and rate are already those of the output.
    for (int i = 0; i < 3; i++) EXPECT_EQ(0, AvTxAudioPacketUpdate(out));
    EXPECT_EQ(1u, setups()) << "one set-up for one change, not one every pass";
    EXPECT_EQ(0x1400, out->content.audio->PacketFlags);
    EXPECT_EQ(2u, out->content.audio->SampleRateCode);
    EXPECT_EQ(1, out->content.audio->AudioBlkMute) << "the output keeps its own mute";
    // The stream stops: one more set-up, then quiet again.
    in->content.audio->PacketFlags = 0;
    for (int i = 0; i < 3; i++) AvTxAudioPacketUpdate(out);
    EXPECT_EQ(2u, setups());
    EXPECT_EQ(0, out->content.audio->PacketFlags);
}

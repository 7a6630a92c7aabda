// EDID handling: the default input EDID, sink EDIDs built by the builder
// (capabilities, physical address, quirks), hostile EDIDs, the input EDID
// written to the chip and the sink EDID read with its notifications.
#include <cstdio>
#include <cstring>
#include <random>

#include "hdmi/av_edid.h"
#include "hdmi/av_event.h"
#include "hdmi/av_kfun.h"
#include "hdmi/av_machines.h"
#include "tests/hdmi/edid_builder.h"
#include "tests/hdmi/rpt_fixture.h"

namespace {
using EdidTest = RptFixture;

// Returns a copy of the 256-byte built-in EDID, so a test can overwrite bytes (the composer test
// randomises its extension) while the global array stays intact for the tests after it.
std::vector<uint8_t> Default() {
    return std::vector<uint8_t>(g_au8RptDefaultInputEdid, g_au8RptDefaultInputEdid + 256);
}

// Sink EDIDs of the table below.
std::vector<uint8_t> DviOneBlock() {
    // Without Cea() byte 126 stays 0, so Done() fixes only block 0's checksum; the vector still
    // has 256 bytes, the second half all zero. Offset 108 is the fourth 18-byte descriptor (54 + 3
    // * 18), here range limits, whose last byte 17 means 170 MHz in units of 10.
    return EdidBuilder().Raw(108, {0, 0, 0, 0xFD, 0, 24, 76, 30, 83, 17}).Done();
}
std::vector<uint8_t> Hdmi14Tv() {
    return EdidBuilder()
        .Cea()
        .Block(2, {0x90, 0x04, 0x1F})
        .Block(1, {0x09, 0x07, 0x07, 0x15, 0x07, 0x50})  // LPCM 2ch, AC-3 6ch 640 kbit/s
        .Block(3, {0x03, 0x0C, 0x00, 0x20, 0x00, 0xB8, 0x3C, 0x20, 0x80, 0x20, 0x01})
        .Done();
}
// The order of the video block matters: bit n of the 4:2:0 map refers to the n-th entry, so 0x02
// marks the second one, 97. Clock bytes count in steps of 5 MHz: 0x44 is 68 * 5 = 340 and 0x78 is
// 120 * 5 = 600.
std::vector<uint8_t> Hdmi20Tv() {
    return EdidBuilder()
        .Cea()
        .Block(2, {0x10, 0x61, 0x60})                                    // 16, 97, 96
        .Block(3, {0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x44})            // 340 MHz
        .Block(3, {0xD8, 0x5D, 0xC4, 0x01, 0x78, 0x80, 0x00})            // 600 MHz, SCDC
        .Block(7, {0x0F, 0x02})                                          // map: SVD 1 (97)
        .Block(7, {0x0E, 0x66})                                          // 4:2:0 only: 102
        .Block(7, {0x06, 0x05, 0x01})                                    // EOTF bits 0 and 2
        .Block(7, {0x05, 0x81, 0x80})                                    // colorimetry
        .Done();
}
// Done(0x08) chooses byte 16 so that bytes 0-126 sum to 0xF8, which makes the checksum byte come
// out as 0x08. The table expects the 6G flag for this sink but not for the HDMI 2.0 TV, which also
// declares 600 MHz under another vendor ID and checksum.
std::vector<uint8_t> SixGigTv() {
    return EdidBuilder(0x41, 0x0C)
        .Cea()
        .Block(3, {0x03, 0x0C, 0x00, 0x10, 0x00})
        .Block(3, {0xD8, 0x5D, 0xC4, 0x01, 0x78, 0x80, 0x00})
        .Done(0x08);
}
// Declares 600 MHz in the range limits (60 * 10), 340 MHz in the HDMI vendor block and 600 MHz in
// the second one. The table expects 300 for all three limits, so the result can't come from the
// declared values.
std::vector<uint8_t> Quirk300Tv() {
    return EdidBuilder(0x4D, 0x79, 0x01, 0x00)
        .Cea()
        .Raw(108, {0, 0, 0, 0xFD, 0, 24, 76, 30, 83, 60})
        .Block(3, {0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x44})
        .Block(3, {0xD8, 0x5D, 0xC4, 0x01, 0x78, 0x00, 0x00})
        .Done();
}
std::vector<uint8_t> ForeignVendorFirst() {
    return EdidBuilder()
        .Cea()
        .Block(3, {0x1A, 0x00, 0x00, 0x01, 0x02})
        .Block(3, {0x03, 0x0C, 0x00, 0x30, 0x00})
        .Done();
}
}  // namespace

TEST_F(EdidTest, DefaultInputEdidBytesAndStructure) {
    std::vector<uint8_t> e = Default();
    EXPECT_EQ(0xD1, e[127]);
    EXPECT_EQ(0x64, e[255]);
    // The product code is stored low byte first: 00 07 is 0x0700 = 1792, the model number expected
    // from edid-decode below.
    EXPECT_EQ(0x00, e[10]);
    EXPECT_EQ(0x07, e[11]);
    EXPECT_TRUE(AvEdidValid(e.data()));
    uint8_t au8Addr[2];
    EXPECT_EQ(155, AvEdidFindSpa(e.data(), au8Addr));
    EXPECT_EQ(0x10, au8Addr[0]);
    EXPECT_EQ(0x00, au8Addr[1]);

    // Debian's edid-decode reads the same structure.
    char azPath[] = "/tmp/hdmi-ctl-edid-XXXXXX";
    // mkstemp replaces the XXXXXX in azPath with the name it created, so the array has to be
    // writable, and the same buffer then names the file for edid-decode and unlink.
    int fd = mkstemp(azPath);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(256, write(fd, e.data(), 256));
    close(fd);
    PLAT_CMD_RESULT_S stRes;
    int s32Status = PLAT_RunCmd({"edid-decode", azPath}, &stRes);
    // Removed before the status is asserted, because a failing ASSERT returns from the test at
    // once and would leave the file behind.
    unlink(azPath);
    ASSERT_NE(-1, s32Status) << "edid-decode (Debian package) must be installed";
    for (const char* pszWant :
         {"EDID Structure Version & Revision: 1.3", "Manufacturer: KLM", "Model: 1792", "Made in: week 32 of 2018",
          "Display Product Name: 'IP Extender'", "max dotclock 160 MHz", "Checksum: 0xd1", "CTA-861 Extension Block",
          "Revision: 3", "VIC  16:  1920x1080   60.000000 Hz", "Source physical address: 1.0.0.0",
          "Maximum TMDS clock: 165 MHz", "Checksum: 0x64", "DTD 6:  1280x720"})
        EXPECT_NE(std::string::npos, stRes.strOut.find(pszWant)) << pszWant << "\n" << stRes.strOut;
}

TEST_F(EdidTest, SinkCapabilitiesFromBuiltEdids) {
    struct Case {
        const char* pszName;
        std::vector<uint8_t> edid;
        uint8_t u8Off;              // physical address offset (1 = none)
        uint16_t u16Pa;
        uint8_t u8Hdmi;
        uint8_t u8SixGig;
        // Runs on the global g_stSinkCaps right after the read of its own case; the next case's
        // read replaces those contents.
        std::function<void(const AvSinkCaps&)> check;
    };
    const Case cases[] = {
        {"one-block DVI", DviOneBlock(), 1, 0, 0, 0,
         [](const AvSinkCaps& c) {
             EXPECT_EQ(170, c.MaxPixelClock);
             EXPECT_EQ(0, c.Vic[10]);
             EXPECT_EQ(0, c.Hdmi[15]);
         }},
        {"HDMI 1.4 TV", Hdmi14Tv(), 147, 0x2000, 1, 0,
         [](const AvSinkCaps& c) {
             // Slots of Vic follow the parser's own order, not the VIC number: 16, 31 and 4 sit in
             // slots 10 to 12, while 97 and 96 take slots 0 and 1.
             EXPECT_EQ(1, c.Vic[10]);  // 16
             EXPECT_EQ(1, c.Vic[11]);  // 31
             EXPECT_EQ(1, c.Vic[12]);  // 4
             EXPECT_EQ(1, c.AudFormat[0]);
             // Channels are stored as count minus one, and formats are indexed by code minus one.
             // 0x09 is code 1 with 1, so LPCM in slot 0 with 2 channels; 0x15 is code 2 with 5, so
             // AC-3 in slot 1 with 6 channels.
             EXPECT_EQ(1, c.AudChannel[0]);
             EXPECT_EQ(7, c.AudRate[0]);
             EXPECT_EQ(7, c.AudByte3[0]);
             EXPECT_EQ(1, c.AudFormat[1]);
             EXPECT_EQ(5, c.AudChannel[1]);
             // For AC-3 the third byte is the bit rate in units of 8 kbit/s: 0x50 = 80, and 80 * 8
             // = 640.
             EXPECT_EQ(0x50, c.AudByte3[1]);
             EXPECT_EQ(1, c.Hdmi[15]) << "physical address";
             EXPECT_EQ(1, c.Hdmi[8]) << "AI";
             EXPECT_EQ(0, c.Hdmi[9]) << "no 48-bit";
             EXPECT_EQ(1, c.Hdmi[10]) << "36-bit";
             // 0x3C is 60, times 5 MHz.
             EXPECT_EQ(300, c.MaxTmdsVsdb);
             EXPECT_EQ(1, c.Hdmi[14]) << "3D present";
             EXPECT_EQ(1, c.Hdmi[4]) << "HDMI_VIC 1";
             // These two come from the extension's flag byte, not from a data block: Cea()
             // defaults to 0x70, which has bits 5 and 4 set.
             EXPECT_EQ(1, c.Video[5]) << "4:4:4";
             EXPECT_EQ(1, c.Video[4]) << "4:2:2";
         }},
        {"HDMI 2.0 TV", Hdmi20Tv(), 140, 0x1000, 1, 0,
         [](const AvSinkCaps& c) {
             EXPECT_EQ(1, c.Vic[0]);  // 97
             EXPECT_EQ(1, c.Vic[1]);  // 96
             EXPECT_EQ(340, c.MaxTmdsVsdb);
             EXPECT_EQ(600, c.MaxTmdsCharRate);
             // This sink has no range limits descriptor, so the pixel clock limit can only follow
             // from the 600 MHz in the vendor blocks.
             EXPECT_EQ(600, c.MaxPixelClock);
             EXPECT_EQ(1, c.Hf[AV_HF_SCDC]);
             EXPECT_EQ(1, c.Y420Hdr[1]) << "97 marked in the map";
             EXPECT_EQ(0, c.Y420Hdr[0]) << "96 not marked";
             EXPECT_EQ(1, c.Y420Hdr[3]) << "102 in the 4:2:0 video block";
             // Slots 4 to 6 hold EOTF bits 0 to 2, behind the 4:2:0 slots in the same array; 0x05
             // sets the first and the third.
             EXPECT_EQ(1, c.Y420Hdr[4]);
             EXPECT_EQ(0, c.Y420Hdr[5]);
             EXPECT_EQ(1, c.Y420Hdr[6]);
             EXPECT_EQ(1, c.Colorimetry[0]);
             EXPECT_EQ(1, c.Colorimetry[7]);
             // The second colorimetry byte is 0x80, and its top bit lands in slot 8, directly
             // after the eight bits of the first byte.
             EXPECT_EQ(1, c.Colorimetry[8]);
             EXPECT_EQ(0, c.VrrMax) << "a short HF-VSDB has no VRR";
         }},
        {"6G TV", SixGigTv(), 136, 0x1000, 1, 1, [](const AvSinkCaps& c) { EXPECT_EQ(600, c.MaxTmdsCharRate); }},
        {"300 MHz TV", Quirk300Tv(), 136, 0x1000, 1, 0,
         [](const AvSinkCaps& c) {
             EXPECT_EQ(300, c.MaxTmdsVsdb);
             EXPECT_EQ(300, c.MaxTmdsCharRate);
             EXPECT_EQ(300, c.MaxPixelClock);
         }},
        {"foreign vendor block first", ForeignVendorFirst(), 1, 0, 0, 0,
         [](const AvSinkCaps& c) { EXPECT_EQ(1, c.Hdmi[15]) << "the parse still finds the HDMI VSDB"; }},
    };
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* out = Port(h, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(AvEdidValid(c.edid.data()));
        uint8_t au8Addr[2];
        EXPECT_EQ(c.u8Off, AvEdidFindSpa(c.edid.data(), au8Addr));
        // Stands in for the sink's EDID read. It is replaced in each pass because it captures the
        // current case by reference.
        FAKE_DrvHooks().TxReadEdid = [&](AvPort*, uint8_t* buf, uint16_t len) {
            memcpy(buf, c.edid.data(), len);
            return 0;
        };
        vecEvents.clear();
        // All cases share port 4, so both fields are reset. Clearing EdidNotified makes each case
        // count as a first read, which has to notify whatever the previous case left behind.
        out->content.tx->EdidState = AV_TX_EDID_NONE;
        out->content.tx->EdidNotified = 0;
        EXPECT_EQ(0, AvTxReadSinkEdid(out));
        EXPECT_EQ(c.u16Pa, out->content.tx->CecPhyAddr);
        EXPECT_EQ(c.u8Hdmi, out->content.tx->HdmiSink);
        EXPECT_EQ(c.u8SixGig, out->content.tx->Sink6GMute);
        EXPECT_EQ(0xFFFFFFFFu, out->content.tx->SinkCaps);
        EXPECT_EQ(0, memcmp(out->content.tx->SinkEdid, c.edid.data(), 256));
        // The comparison covers the order too: the EDID event comes first and the 6G event follows
        // it, with nothing else in between.
        std::vector<std::string> want = {"edid 4"};
        if (c.u8SixGig) want.push_back("6g 4");
        EXPECT_EQ(want, vecEvents);
        c.check(g_stSinkCaps);
    }
}

TEST_F(EdidTest, HostileEdidsStayInsideTheBuffer) {
    struct Case {
        const char* pszName;
        std::vector<uint8_t> edid;
        uint8_t u8Off;
    };
    // The Raw() chains step a block walk to the very end: 0x1F is tag 0 with 31 bytes, so 132
    // leads to 164, 196 and 228, and 0x18 (24 bytes) leads to 253. There 0x7F claims 31 bytes and
    // 0x67 claims 7, both past byte 255. A DTD offset of 200 gives 328, which is 72 in eight bits,
    // inside block 0.
    const Case cases[] = {
        {"vendor block shorter than 5", EdidBuilder().Cea().Block(3, {0x03, 0x0C, 0x00}).Done(), 1},
        {"block at 253 claiming 31 bytes",
         EdidBuilder().Cea().Raw(132, {0x1F}).Raw(164, {0x1F}).Raw(196, {0x1F}).Raw(228, {0x18}).Raw(253, {0x7F})
             .Done(-1, 0),
         1},
        {"HDMI VSDB at the end of the EDID", EdidBuilder().Cea().Raw(132, {0x1F}).Raw(164, {0x1F}).Raw(196, {0x1F})
                                                  .Raw(228, {0x18}).Raw(253, {0x67, 0x03, 0x0C}).Done(-1, 0),
         1},
        {"DTD offset wraps onto the header", EdidBuilder().Cea().Block(3, {0x03, 0x0C, 0x00, 0x10, 0x00}).Done(-1, 200),
         1},
        {"SAD codes 0 and 15", EdidBuilder().Cea().Block(1, {0x01, 0x07, 0x07, 0x79, 0x07, 0x07}).Done(), 1},
        {"HDMI_VIC length beyond the block",
         EdidBuilder().Cea().Block(3, {0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x00, 0xE0, 0, 0, 0, 0, 0, 0xFF}).Done(), 136},
        {"4:2:0 map longer than the video block",
         EdidBuilder().Cea().Block(2, {0x61}).Block(7, {0x0F, 0xFF, 0xFF, 0xFF}).Done(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<uint8_t> heap(c.edid);  // exactly 256 bytes: the sanitizer sees any overrun
        uint8_t au8Addr[2];
        uint8_t u8Off = AvEdidFindSpa(heap.data(), au8Addr);
        EXPECT_EQ(c.u8Off, u8Off);
        // 1 means no address. Otherwise the offset must lie behind the extension header, and 254
        // is the last one that leaves room for the two address bytes.
        EXPECT_TRUE(u8Off == 1 || (u8Off >= 132 && u8Off <= 254));
        AvSinkCaps stCaps;
        AvEdidClearCaps(&stCaps);
        AvEdidParseCaps(&stCaps, heap.data());
        EXPECT_EQ(0, stCaps.AudFormat[13] + stCaps.Hdmi[4]) << "nothing counted from bytes outside a block";
    }
    // Random bytes, with and without a plausible extension header.
    std::mt19937 rng(1234);
    // The fixed seed repeats the same 20000 inputs on each run. Even passes get a header byte and
    // a CEA tag and revision so that the block walk has something to enter; odd passes stay fully
    // random.
    for (int i = 0; i < 20000; i++) {
        std::vector<uint8_t> e(256);
        for (uint8_t& b : e) b = (uint8_t)rng();
        if (i % 2 == 0) {
            e[1] = 0xFF;
            e[126] = 1;
            e[128] = 2;
            e[129] = 3;
        }
        uint8_t au8Addr[2];
        uint8_t u8Off = AvEdidFindSpa(e.data(), au8Addr);
        ASSERT_TRUE(u8Off == 1 || (u8Off >= 132 && u8Off <= 254)) << (int)u8Off;
        AvSinkCaps stCaps;
        AvEdidClearCaps(&stCaps);
        // The parsed values aren't checked, as random input has no expected result; the call is
        // there to expose an access outside the 256-byte vector.
        AvEdidParseCaps(&stCaps, e.data());
        (void)AvEdidIsSixGigSink(e.data());
    }
}

TEST_F(EdidTest, InputEdidWrittenWithThisInputsAddress) {
    ASSERT_EQ(0, Klm_InitRptDevice(1));
    RPT_DEVICE_NODE_S* h = Klm_CreateRptDevice(0, &stTable);
    ASSERT_EQ(0, Klm_EnableDevicePort(h, 0, 0));
    ASSERT_EQ(0, Klm_EnableDevicePort(h, 0, 1));
    ASSERT_EQ(0, Klm_SetRptDeviceInputPortEdid(h, 1, g_au8RptDefaultInputEdid));
    AvPort* in = Port(h, 1);
    std::vector<uint8_t> written;
    std::string strSpa;
    FAKE_DrvHooks().RxWriteEdid = [&](AvPort*, uint8_t* buf, uint16_t len) {
        written.assign(buf, buf + len);
        return 0;
    };
    // Records the offset in decimal and the address in hex, so "155 1200" reads as offset 155,
    // address 1.2.0.0.
    FAKE_DrvHooks().RxWriteEdidSpa = [&](AvPort*, uint8_t off, uint8_t* a) {
        char az[32];
        snprintf(az, sizeof(az), "%u %02x%02x", off, a[0], a[1]);
        strSpa = az;
        return 0;
    };
    // Discards the output so far, so that the log checked below holds only what the update event
    // prints.
    Printed();
    EXPECT_EQ(0, AvHandleEvent(in, AV_EVT_RX_EDID_UPDATE, nullptr, nullptr));
    ASSERT_EQ(256u, written.size());
    EXPECT_EQ("155 1200", strSpa) << "1.0.0.0 on the second port becomes 1.2.0.0";
    EXPECT_EQ(0x12, written[155]);
    // Raising the address byte from 0x10 to 0x12 adds 2 to the sum of the extension, so its
    // checksum must drop by 2 as well.
    EXPECT_TRUE(AvEdidValid(written.data())) << "the served checksum matches the served bytes";
    EXPECT_EQ(0, memcmp(in->content.rx->InputEdid, g_au8RptDefaultInputEdid, 256))
        << "the stored EDID keeps the address it was given";
    EXPECT_EQ(5u, in->content.rx->EdidState);
    std::string strLog = Printed();
    EXPECT_NE(std::string::npos, strLog.find("Rx 2 Generated Edid Start: \n 00 FF FF FF FF FF FF 00 2D 8D 00 07"));
    // The order is part of the check: contents, then address, and the EDID is enabled only once
    // both are written.
    EXPECT_EQ(std::vector<std::string>({"2k1 RxWriteEdid 1", "2k1 RxWriteEdidSpa 1", "2k1 RxEnableEdid 1"}),
              FAKE_DrvCalls());

    // The input reset clears the EDID state: the next regeneration serves the
    // same address, and the application's unchanged EDID is no update.
    for (int i = 0; i < 2; i++) {
        KfunRxClearStatus(in);
        EXPECT_EQ(0, AvHandleEvent(in, AV_EVT_RX_EDID_UPDATE, nullptr, nullptr));
        EXPECT_EQ("155 1200", strSpa) << "regeneration " << i;
        EXPECT_EQ(0x12, written[155]);
    }
    ASSERT_EQ(0, Klm_SetRptDeviceInputPortEdidDataUpdate(h, 1, g_au8RptDefaultInputEdid));
    EXPECT_EQ(5u, in->content.rx->EdidState);
    Printed();

    // State 5: nothing. State 3: the application's EDID, with the address, no dump.
    FAKE_DrvClearCalls();
    EXPECT_EQ(0, AvHandleEvent(in, AV_EVT_RX_EDID_UPDATE, nullptr, nullptr));
    EXPECT_TRUE(FAKE_DrvCalls().empty());
    std::vector<uint8_t> tv = Hdmi14Tv();
    // A different EDID moves the state from 5 to 3, which makes the next update event write again.
    ASSERT_EQ(0, Klm_SetRptDeviceInputPortEdidDataUpdate(h, 1, tv.data()));
    EXPECT_EQ(3u, in->content.rx->EdidState);
    EXPECT_EQ(0, AvHandleEvent(in, AV_EVT_RX_EDID_UPDATE, nullptr, nullptr));
    EXPECT_EQ("147 2200", strSpa);
    EXPECT_TRUE(AvEdidValid(written.data()));
    EXPECT_EQ(0, memcmp(in->content.rx->InputEdid, tv.data(), 256)) << "the stored EDID stays the application's";
    EXPECT_EQ(std::string::npos, Printed().find("Generated Edid"));
}

TEST_F(EdidTest, SinkReadNotifiesOnChangeAndKeepsAGoodEdid) {
    RPT_DEVICE_NODE_S* h = StartLikeTheApplication(g_au8RptDefaultInputEdid);
    AvPort* out = Port(h, 4);
    std::vector<uint8_t> tv = Hdmi14Tv();
    int s32Reads = 0;
    bool bRereadFails = false;
    // When bRereadFails is set, each even-numbered read delivers zeros but still returns 0, so the
    // caller can notice the failure only from the contents.
    FAKE_DrvHooks().TxReadEdid = [&](AvPort*, uint8_t* buf, uint16_t len) {
        s32Reads++;
        if (bRereadFails && s32Reads % 2 == 0)
            memset(buf, 0, len);
        else
            memcpy(buf, tv.data(), len);
        return 0;
    };
    // Resets EdidState to force a fresh read but leaves EdidNotified alone, unlike the table test,
    // since these steps depend on what was notified before.
    auto Read = [&] {
        out->content.tx->EdidState = AV_TX_EDID_NONE;
        vecEvents.clear();
        return AvTxReadSinkEdid(out);
    };
    PLAT_ClockAdvance(60 * 1000);  // past the first 30 seconds
    EXPECT_EQ(0, Read());
    EXPECT_EQ(std::vector<std::string>{"edid 4"}, vecEvents) << "the first good EDID always notifies";
    EXPECT_EQ(0, Read());
    EXPECT_TRUE(vecEvents.empty()) << "the same EDID again";
    // Recomputes the checksum of the block starting at o after an edit. The hook holds tv by
    // reference, so the next read delivers the edited bytes.
    auto Resum = [&](int o) {
        uint8_t s = 0;
        for (int i = o; i < o + 127; i++) s = (uint8_t)(s + tv[i]);
        tv[o + 127] = (uint8_t)(0x100 - s);
    };
    // Byte 200 lies behind the data blocks, which end at 154, so the declared capabilities stay
    // the same and only the byte and its block's checksum change.
    tv[200] ^= 0x55;
    Resum(128);
    EXPECT_EQ(0, Read());
    EXPECT_EQ(std::vector<std::string>{"edid 4"}, vecEvents) << "a changed checksum notifies";

    // A failed re-read inside the parse never hands an empty EDID on.
    bRereadFails = true;
    // Restarting the count makes the next read number 1, a good one, and a second read within the
    // same call the failing one.
    s32Reads = 0;
    tv[100] ^= 1;
    Resum(0);
    EXPECT_EQ(0, Read());
    EXPECT_EQ(std::vector<std::string>{"edid 4"}, vecEvents);
    EXPECT_EQ(0, memcmp(out->content.tx->SinkEdid, tv.data(), 256));

    // Header failure.
    tv[7] = 0x12;
    Printed();
    EXPECT_EQ(-1, Read());
    EXPECT_EQ(2u, out->content.tx->HpdState);
    EXPECT_NE(std::string::npos, Printed().find("Port 4: Edid Checksum Fail, Abort\n"));
}

TEST_F(EdidTest, ComposerMergesTwoSourcesForTheSink) {
    std::vector<uint8_t> a = EdidBuilder()
                                 .Cea()
                                 .Block(2, {0x90, 0x04, 0x61})                    // 16 native, 4, 97
                                 .Block(1, {0x09, 0x07, 0x07, 0x15, 0x07, 0x50})  // LPCM 2ch, AC-3
                                 .Block(4, {0x01, 0x00, 0x00})
                                 .Block(3, {0x03, 0x0C, 0x00, 0x10, 0x00, 0x78, 0x3C, 0x20, 0x80})
                                 .Done();
    std::vector<uint8_t> b = EdidBuilder()
                                 .Cea()
                                 .Block(2, {0x10, 0x1F, 0x05})  // 16 again, 31, 5
                                 .Block(1, {0x0F, 0x7F, 0x07})  // LPCM 8ch: LPCM is taken from a already
                                 .Block(3, {0x03, 0x0C, 0x00, 0x20, 0x00, 0x78, 0x3C})
                                 .Done();
    // The sink: VICs 16, 31, 4; LPCM 2ch at 44.1 and 48 kHz; 36 and 30 bits; 165 MHz.
    std::vector<uint8_t> sink = EdidBuilder()
                                    .Cea(0x70)
                                    .Block(2, {0x10, 0x1F, 0x04})
                                    .Block(1, {0x09, 0x06, 0x07})
                                    .Block(3, {0x03, 0x0C, 0x00, 0x10, 0x00, 0x30, 0x21})
                                    .Done();
    // Cleared before the parse because a local AvSinkCaps starts with indeterminate contents.
    AvSinkCaps caps;
    AvEdidClearCaps(&caps);
    AvEdidParseCaps(&caps, sink.data());
    uint8_t out[256];
    ASSERT_EQ(0, AvEdidCompose(out, a.data(), b.data(), &caps));
    EXPECT_TRUE(AvEdidValid(out));
    EXPECT_EQ(0, memcmp(out, g_au8RptDefaultInputEdid, 54)) << "the built-in base block";
    EXPECT_EQ(1, out[126]);
    // Traced: 97 and 5 drop out because the sink lacks them, and b's second 16 is skipped. LPCM
    // rates are 0x07 & 0x06 = 0x06, and AC-3 goes. Deep colour is 0x78 & 0x30 = 0x30, the clock is
    // the lower of 0x3C and 0x21, and a's video and 3D bytes are cut, leaving 7 bytes.
    const std::vector<uint8_t> blocks = {
        0x43, 0x90, 0x04, 0x1F,                                // VICs the sink takes, once each
        0x23, 0x09, 0x06, 0x07,                                // LPCM at the sink's rates
        0x83, 0x01, 0x00, 0x00,                                // speakers of a
        0x67, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x30, 0x21,        // a's VSDB: shared deep colour, 165 MHz
    };
    EXPECT_EQ(blocks, std::vector<uint8_t>(out + 132, out + 132 + blocks.size()));
    // The offset counts from byte 128: 4 header bytes plus 20 block bytes give 24, so the timings
    // start at 152.
    EXPECT_EQ(4 + blocks.size(), out[130]);
    EXPECT_EQ(0xF5, out[131]) << "underscan, basic audio, 4:4:4, 4:2:2, five timings";
    // Skips four 18-byte timings to reach the fifth. Its clock is low byte first in 10 kHz steps:
    // 0x1D01 = 7425, or 74.25 MHz.
    EXPECT_EQ(0, memcmp(out + 132 + blocks.size() + 4 * 18, "\x01\x1D\x00\xBC\x52\xD0", 6)) << "720p50 last";
    uint8_t spa[2];
    // The first three blocks take 4 bytes each, then come the vendor block's header and its 3
    // identifier bytes, which gives 148.
    EXPECT_EQ(132 + 12 + 4, AvEdidFindSpa(out, spa));
    EXPECT_EQ(0x10, spa[0]);

    // No sources: the base block, an empty extension and the built-in timings.
    ASSERT_EQ(0, AvEdidCompose(out, nullptr, nullptr, &caps));
    EXPECT_TRUE(AvEdidValid(out));
    EXPECT_EQ(4, out[130]);
    EXPECT_EQ(0xB5, out[131]) << "no audio block: no basic audio";
    EXPECT_EQ(1, AvEdidFindSpa(out, spa));
    EXPECT_EQ(-2, AvEdidCompose(nullptr, a.data(), b.data(), &caps));
    EXPECT_EQ(-2, AvEdidCompose(out, a.data(), b.data(), nullptr));
}

TEST_F(EdidTest, ComposerStaysInsideTheBufferForAnySource) {
    std::mt19937 rng(29);
    AvSinkCaps caps;
    // Sets each byte to 1 so that the flags all read as supported and the sink filters out as
    // little as possible, which pushes the output towards its largest size.
    memset(&caps, 1, sizeof(caps));  // a sink that takes everything
    // The 16 bytes of 0xEE behind the 256-byte output act as a guard: a write past the end changes
    // one of them, and the loop below catches it.
    std::vector<uint8_t> out(256 + 16, 0xEE);
    for (int i = 0; i < 200; i++) {
        std::vector<uint8_t> a = Default(), b(256);
        // Source a keeps the valid built-in base block and gets a random extension, while b is
        // random throughout; both then receive the CEA tag, so their random data blocks can be
        // walked.
        for (size_t k = 128; k < 256; k++) a[k] = (uint8_t)rng();
        for (auto& x : b) x = (uint8_t)rng();
        a[128] = b[128] = 0x02;
        b[1] = 0xFF;
        ASSERT_EQ(0, AvEdidCompose(out.data(), a.data(), b.data(), &caps));
        ASSERT_TRUE(AvEdidValid(out.data()));
        // An offset above 127 would point past the extension block, whose byte 127 is the
        // checksum.
        ASSERT_LE(out[130], 127);
        for (size_t k = 256; k < out.size(); k++) ASSERT_EQ(0xEE, out[k]);
    }
}

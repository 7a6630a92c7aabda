// Input packets and interrupt records, their acknowledges, audio type and N,
// and the Tx audio FIFO recovery.
#include <cstring>
#include <string>

#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// Checks how the driver turns packet and interrupt registers into records and acts on them. A test
// pokes status flags, lets a get call fill a record, then hands that record to the clear or handle
// call, which writes the acknowledges or resets the audio; the get call therefore has to come
// first. What the port's content records already hold, such as the known AVI checksum or the audio
// coding, influences the outcome. Loops over chips reset the model for each case, so that flags
// and acknowledges of one chip do not reach the next.
class Pkt : public DrvTest {
  protected:
    // AddPort leaves the core index at 0xFF, so it is set here. Port and core index agree, which
    // keeps the calls on one set of registers.
    AvPort* In(uint32_t chip, uint8_t core = 0) {
        AvPort* p = AddPort(MakeDevice(chip), 0, core == 1 ? 1 : 0);
        p->core[0] = core;
        return p;
    }
};

TEST_F(Pkt, ReadPacketsByType) {
    AvPort* in = In(0);
    // Each register of page 0x24 holds its own number, so a byte in the buffer tells which
    // register it was read from.
    for (int i = 0; i < 256; ++i) HCHIP_Poke(0, static_cast<uint16_t>(0x2400 | i), static_cast<uint8_t>(i));
    uint8_t buf[32];
    for (uint32_t t : {7u, 11u, 12u, 13u, 15u, 20u}) {
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(-4, AvUapiRxReadPacket(in, t, buf)) << t;
        // A refused type must leave the caller's buffer alone, which the 0xEE filling shows.
        EXPECT_EQ(0xEE, buf[0]);
    }
    EXPECT_EQ(0, AvUapiRxReadPacket(in, 0, buf));
    EXPECT_EQ(0xE0, buf[0]);
    EXPECT_EQ(0xE2, buf[2]);
    EXPECT_EQ(0x00, buf[3]);
    // The header comes from 0xE0 on and the body from 0x00 on, starting at buf[3], so buf[30] is
    // register 30 - 3 = 27.
    EXPECT_EQ(27, buf[30]);
    EXPECT_EQ(1u, LogCount("Port 0: Av Info [4] = 1, [7] = 4"));
    EXPECT_EQ(0, AvUapiRxReadPacket(in, 9, buf));
    // Type 9 has its header at 0xEC and its body at 0x54, so buf[9] is register 0x54 + 6 = 0x5A.
    EXPECT_EQ(0xEC, buf[0]);
    EXPECT_EQ(0x54, buf[3]);
    EXPECT_EQ(0x5A, buf[9]);
    HCHIP_Poke(0, 0x253C, 0x01);
    HCHIP_Poke(0, 0x253D, 0x1A);
    HCHIP_Poke(0, 0x2520, 0x77);
    EXPECT_EQ(0, AvUapiRxReadPacket(in, 14, buf));
    // 0x87 was not poked; the call supplies this first header byte itself and reads the other two
    // from 0x253C and 0x253D.
    EXPECT_EQ((std::vector<uint8_t>{0x87, 0x01, 0x1A, 0x77}), std::vector<uint8_t>(buf, buf + 4));
    const uint8_t cs[5] = {0x04, 0x00, 0x20, 0x02, 0xD2};
    for (int i = 0; i < 5; ++i) HCHIP_Poke(0, static_cast<uint16_t>(0x2236 + i), cs[i]);
    HCHIP_Poke(0, 0x2000, 0x02);
    HCHIP_Poke(0, 0x0337, 0x10);
    EXPECT_EQ(0, AvUapiRxReadPacket(in, 10, buf));
    EXPECT_EQ(0, std::memcmp(buf, cs, 5));
    EXPECT_EQ(1, buf[5]);
    // The poked 0x10 with bit 6 added as the acknowledge.
    EXPECT_EQ(0x50, HCHIP_Peek(0, 0x0337));
}

TEST_F(Pkt, VideoInterruptRecordAndAcknowledges) {
    AvPort* in = In(0);
    AvVideoIntpt r;
    HCHIP_Poke(0, 0x0336, 0x20);  // AV mute differs from the record: kept without the gate
    AvUapiRxGetVideoIntpt(in, &r);
    EXPECT_EQ(1, r.AvMute);
    EXPECT_EQ(0u, LogCount("Video Packet Intpt"));
    // A changed AVI checksum while the AVI flag stays set counts as new.
    in->content.video->PacketFlags = 0x0001;
    in->content.rx->AviCheck = 0x11;
    HCHIP_Poke(0, 0x2400, 0x12);
    HCHIP_Poke(0, 0x0358, 0x20);  // new TMDS opens the gate on rpt2k1
    HCHIP_Poke(0, 0x0351, 0x11);
    AvUapiRxGetVideoIntpt(in, &r);
    EXPECT_EQ(1, r.NewTmds);
    EXPECT_EQ(1, r.AvIfValid);
    EXPECT_EQ(1, r.SpdValid);
    EXPECT_EQ(1, r.MsValid);
    EXPECT_EQ(1u, LogCount("Port0: Intpt->AvIfValid"));
    // Cleared between the two calls so that the writes examined below come from the acknowledges
    // alone.
    HCHIP_TraceClear();
    AvUapiRxClearVideoIntpt(in, &r);
    const auto w = TraceWrites();
    // Looks for one bit in the writes to a register and ignores the others, because one write may
    // carry several acknowledges.
    auto wrote = [&](uint16_t reg, uint8_t bit) {
        for (const auto& x : w)
            if (x.first == reg && (x.second & (1u << bit))) return true;
        return false;
    };
    EXPECT_TRUE(wrote(0x0330, 2));
    EXPECT_TRUE(wrote(0x0350, 2));
    EXPECT_TRUE(wrote(0x0358, 6));
    EXPECT_TRUE(wrote(0x0331, 6));
    EXPECT_FALSE(wrote(0x0335, 6));
    // rpt2k6 core 1 uses the moved registers.
    HCHIP_Reset();
    AvPort* in1 = AddPort(MakeDevice(2, 1), 0, 1);
    in1->core[0] = 1;
    // On rpt2k6 the AVI flag of core 1 is at 0x0370 instead of 0x0351, and its acknowledge goes to
    // 0x0340 instead of 0x0330.
    HCHIP_Poke(1, 0x0370, 0x01);  // AVI valid of core 1
    AvUapiRxGetVideoIntpt(in1, &r);
    EXPECT_EQ(1, r.AvIfValid);
    HCHIP_TraceClear();
    AvUapiRxClearVideoIntpt(in1, &r);
    bool moved = false;
    for (const auto& x : TraceWrites()) moved = moved || (x.first == 0x0340 && (x.second & 4));
    EXPECT_TRUE(moved);
}

TEST_F(Pkt, ALoneNewTmdsIsReportedAndAcknowledgedOnEveryChip) {
    // rpt2k1 opens the record's gate on it; the others keep it in the record
    // with the gate closed. Either way the caller sees it and clears it.
    for (uint32_t chip = 0; chip < 4; ++chip) {
        HCHIP_Reset();
        ClearLog();
        AvPort* in = In(chip);
        AvPort* audioOut = AddPort(in->device, 4, 8);
        // A count other than 1, so that the set-up by rpt2k6, which leaves 1, can be told from an
        // untouched output.
        audioOut->content.audio->AudioCount = 30;
        in->aDownstream = audioOut;
        HCHIP_Poke(0, 0x0358, 0x20);
        AvVideoIntpt r;
        EXPECT_EQ(0, AvUapiRxGetVideoIntpt(in, &r));
        EXPECT_EQ(1, r.NewTmds) << "chip " << chip;
        EXPECT_EQ(chip == 2 ? 1 : 30, audioOut->content.audio->AudioCount) << "rpt2k6 sets its audio outputs up anew";
        EXPECT_EQ(chip == 0 ? 1u : 0u, LogCount("Video Packet Intpt")) << "chip " << chip;
        HCHIP_TraceClear();
        AvUapiRxClearVideoIntpt(in, &r);
        bool acked = false;
        // The flag is bit 5 of 0x0358 and its acknowledge bit 6 of the same register.
        for (const auto& w : TraceWrites()) acked = acked || (w.first == 0x0358 && (w.second & 0x40));
        EXPECT_TRUE(acked) << "chip " << chip;
    }
}

TEST_F(Pkt, AudioInterruptsTypeAndN) {
    AvPort* in = In(0);
    AvAudioIntpt r;
    EXPECT_EQ(0, AvUapiRxGetAudioIntpt(in, &r));  // no audio: empty record
    in->content.rx->AudioValid = 1;
    in->content.rx->VideoStable = 1;
    HCHIP_Poke(0, 0x0359, 0x10);
    HCHIP_Poke(0, 0x0355, 0x20);
    HCHIP_Poke(0, 0x0336, 0x02);  // layout bit 1 against layout 0
    AvUapiRxGetAudioIntpt(in, &r);
    EXPECT_EQ(1, r.CsDataValid);
    EXPECT_EQ(1, r.NChange);
    EXPECT_EQ(1, r.AudChanMode);
    in->content.audio->AudioCoding = 7;
    AvUapiRxHandleAudioIntpt(in, &r);
    // The mask covers bits 1 to 4: bits 2, 3 and 4 must be set and bit 1 clear.
    EXPECT_EQ(0x1C, HCHIP_Peek(0, 0x2201) & 0x1E);  // a=1 b=1 c=0
    EXPECT_EQ(0x03, HCHIP_Peek(0, 0x207A) & 0x03);  // audio reset requested
    // Each row gives the value of 0x2219 and the coding and type expected from it; with no bit set
    // the result is coding 12 and type 255.
    struct Type {
        uint8_t r19;
        uint32_t coding, type;
    } types[] = {{0x04, 1, 0}, {0x08, 7, 2}, {0x10, 9, 4}, {0x20, 1, 3}, {0x00, 12, 255}};
    for (const Type& k : types) {
        HCHIP_Poke(0, 0x2219, k.r19);
        AvUapiRxGetAudioType(in);
        EXPECT_EQ(k.coding, in->content.audio->AudioCoding);
        EXPECT_EQ(k.type, in->content.audio->AudioType);
        // Type 3 alone clears bit 6 of 0x2264. The last row follows it, so the bit must also be
        // set again.
        EXPECT_EQ(k.type == 3 ? 0 : 0x40, HCHIP_Peek(0, 0x2264) & 0x40);
    }
    // The valid flag, bit 5 of 0x0334, is still 0. With the flag set an N of 0 is refused as well.
    EXPECT_EQ(-1, AvUapiRxGetAudioN(in));
    HCHIP_Poke(0, 0x0334, 0x20);
    EXPECT_EQ(-1, AvUapiRxGetAudioN(in));  // N of 0
    EXPECT_EQ(0u, in->content.audio->AudioN);
    // Only the low four bits of 0x2009 belong to N, so 0xF0 adds nothing: 0x18 << 8 | 0x00 = 6144.
    HCHIP_Poke(0, 0x2009, 0xF0);
    HCHIP_Poke(0, 0x200A, 0x18);
    HCHIP_Poke(0, 0x200B, 0x00);
    EXPECT_EQ(0, AvUapiRxGetAudioN(in));
    EXPECT_EQ(6144u, in->content.audio->AudioN);
}

TEST_F(Pkt, TxAudioRecoveryAndStagedPackets) {
    AvDevice* d = MakeDevice(0);
    AvPort* out = AddPort(d, 5, 4);
    out->core[0] = 0;
    out->content.audio->AudioCodingType = 2;  // compressed, sink without bit 28
    HCHIP_Poke(0, 0x4051, 0x02);
    // The FIFO-full flag is set already, yet with compressed audio no recovery may start; the same
    // flag leads to one once the coding type is 1.
    HCHIP_Poke(0, 0x03E0, 0x02);
    AvUapiTxAudioRecover(out);
    EXPECT_EQ(0x00, HCHIP_Peek(0, 0x4051));
    EXPECT_EQ(0u, LogCount("Audio Recover"));
    out->content.audio->AudioCodingType = 1;
    HCHIP_Poke(0, 0x4264, 0x07);
    HCHIP_TraceClear();
    AvUapiTxAudioRecover(out);
    EXPECT_EQ(1u, LogCount("Port4: Audio Recover From Fifo Full"));
    // The recovery raises this register from 7 to 8 and puts it back, so the step in between shows
    // only in the trace.
    EXPECT_EQ(0x07, HCHIP_Peek(0, 0x4264));
    bool bumped = false;
    for (const auto& w : TraceWrites()) bumped = bumped || (w.first == 0x4264 && w.second == 0x08);
    EXPECT_TRUE(bumped);
    // The poked full flag 0x02 with bit 2 added as its acknowledge.
    EXPECT_EQ(0x06, HCHIP_Peek(0, 0x03E0));
    AvUapiTxSetPacketEnable(out, 0x0030, 1);
    EXPECT_EQ(0x10, HCHIP_Peek(0, 0x4051) & 0x10);
    AvUapiTxSetPacketEnable(out, 0x0030, 2);
    // 0xC0 is the packet mask 0x30 moved up by two bits.
    EXPECT_EQ(0xC0, HCHIP_Peek(0, 0x42FC));
}

TEST_F(Pkt, ChipDifferencesOfTheAudioRecordAndTheAviLog) {
    // Without valid audio, with the CTS flag alone, and on an AVI read.
    struct Row {
        uint32_t chip;
        int noAudio;
        bool ctsResets, aviLogged;
    } rows[] = {{0, 0, true, true}, {1, -3, true, false}, {2, -3, false, false}, {3, 0, true, true}};
    for (const Row& k : rows) {
        HCHIP_Reset();
        ClearLog();
        AvPort* in = In(k.chip);
        AvAudioIntpt r;
        EXPECT_EQ(k.noAudio, AvUapiRxGetAudioIntpt(in, &r)) << "chip " << k.chip;
        // Audio is made valid only after the first call, which needs it missing.
        in->content.rx->AudioValid = 1;
        in->content.rx->VideoStable = 1;
        HCHIP_Poke(0, 0x0356, 0x01);
        EXPECT_EQ(0, AvUapiRxGetAudioIntpt(in, &r));
        EXPECT_EQ(1, r.CtsThresh);
        AvUapiRxHandleAudioIntpt(in, &r);
        EXPECT_EQ(k.ctsResets ? 0x03 : 0x00, HCHIP_Peek(0, 0x207A) & 0x03) << "chip " << k.chip;
        uint8_t buf[32];
        EXPECT_EQ(0, AvUapiRxReadPacket(in, 0, buf));
        EXPECT_EQ(k.aviLogged ? 1u : 0u, LogCount("Port 0: Av Info")) << "chip " << k.chip;
    }
}

TEST_F(Pkt, AudioFifoFlagsAndNValueOfTheSecondCore) {
    // The FIFO-full flags of output 4 / Tx core 0 are on 0xE0, the other's on
    // 0xF0: rpt2k2 goes by port, the others by Tx core; rpt2k1 recovers only
    // on core 0. 0 for no recovery.
    struct Fifo {
        uint32_t chip;
        uint16_t port;
        uint8_t core;
        uint16_t flags;
    } fifos[] = {{0, 5, 0, 0x03E0}, {0, 4, 1, 0},      {1, 5, 0, 0x03F0}, {1, 4, 1, 0x03E0},
                 {2, 5, 0, 0x03E0}, {2, 4, 1, 0x03F0}, {3, 5, 0, 0x03E0}, {3, 4, 1, 0x03F0}};
    for (const Fifo& k : fifos) {
        HCHIP_Reset();
        ClearLog();
        AvPort* out = AddPort(MakeDevice(k.chip), 5, k.port);
        out->core[0] = k.core;
        out->content.audio->AudioCodingType = 1;
        HCHIP_Poke(0, 0x03E0, 0x02);
        // Both full flags are set, so the driver's own choice decides which is acknowledged; the
        // other must stay at 0x02.
        HCHIP_Poke(0, 0x03F0, 0x02);
        AvUapiTxAudioRecover(out);
        std::string at = "chip " + std::to_string(k.chip) + " port " + std::to_string(k.port);
        EXPECT_EQ(k.flags != 0 ? 1u : 0u, LogCount("Audio Recover From Fifo Full")) << at;
        for (uint16_t reg : {0x03E0, 0x03F0})
            EXPECT_EQ(reg == k.flags ? 0x06 : 0x02, HCHIP_Peek(0, reg)) << at << std::hex << " reg " << reg;
    }
    // N of an input on Rx core 1: its own valid flag and registers on the
    // two-core chips, refused on rpt2k2.
    struct N {
        uint32_t chip;
        int result;
    } ns[] = {{1, -3}, {2, 0}, {3, 0}};
    for (const N& k : ns) {
        HCHIP_Reset();
        AvPort* in = In(k.chip, 1);
        // The core 1 registers lie 0x10 above the valid flag at 0x0334 and 0x1000 above the N byte
        // at 0x200A; 0x18 there again means 6144.
        HCHIP_Poke(0, 0x0344, 0x20);
        HCHIP_Poke(0, 0x300A, 0x18);
        EXPECT_EQ(k.result, AvUapiRxGetAudioN(in)) << "chip " << k.chip;
        // A refused call must leave AudioN at 0 although flag and value are present.
        EXPECT_EQ(k.result == 0 ? 6144u : 0u, in->content.audio->AudioN) << "chip " << k.chip;
    }
}

}  // namespace

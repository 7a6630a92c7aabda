// EDID RAM, physical addresses, EDID enable and the sink EDID read, per chip.
#include <cstring>

#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// Runs the EDID operations against the chip model, one table row per chip, port and core. Each
// looping test resets the model and makes a new device before it adds a port, so registers, RAM
// and trace belong to that row alone. Results are then read back from the model's registers and
// EDID RAM, the access trace, the captured log and the port's own state.
class Edid : public DrvTest {
  protected:
    AvPort* Port(uint32_t chip, uint32_t type, uint16_t idx, uint8_t core = 0xFF) {
        // An existing device 0 is reused and the chip argument is then ignored. A loop over chips
        // therefore has to call MakeDevice first, while two calls in one test put both ports on
        // the same device.
        AvDevice* d = DrvTestDevice(0) != nullptr ? DrvTestDevice(0) : MakeDevice(chip);
        AvPort* p = AddPort(d, type, idx);
        p->core[0] = core;
        return p;
    }
    // A 256-byte EDID with good checksums and the given extension count.
    static void MakeEdid(uint8_t* e, uint8_t ext) {
        for (int i = 0; i < 256; ++i) e[i] = static_cast<uint8_t>(i * 7 + 3);
        // Set before the sums are taken, because byte 126 is covered by the checksum of block 0.
        e[126] = ext;
        for (int b = 0; b < 2; ++b) {
            uint8_t sum = 0;
            for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + e[128 * b + i]);
            // The last byte brings the 128 bytes of the block to 0 modulo 256: a sum of 0x30 gives
            // 0xD0.
            e[128 * b + 127] = static_cast<uint8_t>(-sum);
        }
    }
    static size_t Reads(uint16_t reg) {
        size_t n = 0;
        for (const auto& a : HCHIP_Trace()) n += a.cOp == 'R' && TraceReg(a) == reg;
        return n;
    }
};

TEST_F(Edid, RamWritesPerChip) {
    uint8_t e[512];
    // Byte 255 becomes 0xFF ^ 0x5A = 0xA5, the value the expected log lines quote. The cast drops
    // bit 8, so bytes 256 to 511 repeat the first 256.
    for (int i = 0; i < 512; ++i) e[i] = static_cast<uint8_t>(i ^ 0x5A);
    struct Case {
        uint32_t chip;
        uint16_t idx;
        uint8_t core;
        uint16_t len;
        AvRet ret;
        int ram;  // RAM written, -1 none
        const char* log;
    } cases[] = {
        {0, 0, 0, 512, 0, 0, "Rx1 Writes EDID RAM1, [255]=0xa5 ."},
        {0, 0, 0, 300, -2, -1, nullptr},
        {2, 1, 1, 512, -2, -1, nullptr},
        {2, 1, 1, 256, 0, 1, "Rx2 Writes EDID RAM2, [255]=0xa5 ."},
        {2, 2, 0, 256, -3, -1, nullptr},
        {1, 1, 0, 256, 0, 0, "Rx2 Writes EDID RAM1"},
        {3, 2, 1, 256, 0, 1, "Rx3 Writes EDID RAM2"},
        {3, 2, 0xFF, 256, -3, -1, nullptr},
    };
    // In the accepted rows the RAM follows the port's core, not its index: port 2 on core 1 writes
    // RAM 1. The log counts ports and RAMs from one, so it calls them Rx3 and RAM2.
    for (const Case& k : cases) {
        HCHIP_Reset();
        ClearLog();
        MakeDevice(k.chip);
        AvPort* in = Port(k.chip, 0, k.idx, k.core);
        EXPECT_EQ(k.ret, AvUapiRxWriteEdid(in, e, k.len)) << k.chip << " " << k.idx;
        // A refused call must not write a register. Its row has no log text either, and the
        // continue keeps that null pointer away from LogCount, which takes a std::string.
        if (k.ram < 0) {
            EXPECT_TRUE(TraceWrites().empty());
            continue;
        }
        EXPECT_EQ(0, std::memcmp(HCHIP_EdidRam(0, k.ram), e, 256));
        // The upper half may match only after a 512-byte write; a 256-byte write must leave it
        // alone.
        EXPECT_EQ(k.len == 512, std::memcmp(HCHIP_EdidRam(0, k.ram) + 256, e + 256, 256) == 0);
        EXPECT_EQ(1u, LogCount(k.log)) << k.chip;
    }
}

TEST_F(Edid, PhysicalAddressRules) {
    struct Case {
        uint32_t chip;
        uint16_t idx;
        uint8_t core;
        uint8_t offset;
        uint16_t addr;
        AvRet ret;
        int ram;             // RAM that holds the written bytes, -1 none
        uint16_t ramValue;   // what the RAM (and the caller's buffer) holds
        uint8_t extraReg;    // page 0x26 register written as well, 0 none
        uint16_t extraValue;
        uint8_t loc;         // location register
    } cases[] = {
        {0, 0, 0, 0x9B, 0x1200, 0, 0, 0x1000, 0, 0, 0x71},
        {0, 0, 0, 0x20, 0x1200, 0, 0, 0x1200, 0, 0, 0x71},
        {0, 0, 0, 0x9B, 0x0000, -1, -1, 0, 0, 0, 0x71},
        {0, 0, 0, 0xFF, 0x1000, -2, -1, 0, 0, 0, 0},
        {2, 0, 0, 0x9B, 0x1200, 0, 0, 0x1100, 0, 0, 0x71},
        {2, 1, 1, 0x9B, 0x1200, 0, 1, 0x1100, 0x52, 0x1200, 0x7F},
        {2, 1, 1, 0x20, 0x1200, 0, -1, 0, 0x52, 0x1200, 0x7F},
        {1, 1, 0, 0x9B, 0x1230, 0, 0, 0x1200, 0x52, 0x1200, 0x71},
        {3, 2, 1, 0x9B, 0x1200, 0, 1, 0x1000, 0x54, 0x1100, 0x7F},
        {3, 3, 0, 0x40, 0x3000, 0, -1, 0, 0x56, 0x3000, 0x71},
    };
    // The location register is 0x71 for core 0 and 0x7F for core 1. The extra register pair of a
    // port other than 0 starts at 0x50 + 2 * index, so port 3 uses 0x56 and 0x57.
    for (const Case& k : cases) {
        HCHIP_Reset();
        MakeDevice(k.chip);
        AvPort* in = Port(k.chip, 0, k.idx, k.core);
        // High byte first, as the address lies in the EDID. The operation may change this array in
        // place: on chip 0, 0x1200 at offset 0x9B comes back as 0x1000, the same value the RAM
        // receives.
        uint8_t a[2] = {static_cast<uint8_t>(k.addr >> 8), static_cast<uint8_t>(k.addr)};
        EXPECT_EQ(k.ret, AvUapiRxWriteEdidSpa(in, k.offset, a)) << k.chip << " " << k.idx;
        if (k.loc != 0) {
            EXPECT_EQ(k.offset, HCHIP_Peek(0, static_cast<uint16_t>(0x2600 | k.loc)));
        }
        if (k.ram >= 0) {
            const uint8_t* r = HCHIP_EdidRam(0, k.ram);
            EXPECT_EQ(k.ramValue, (r[k.offset] << 8 | r[k.offset + 1])) << k.chip << " " << k.idx;
            EXPECT_EQ(k.ramValue, (a[0] << 8 | a[1]));
        } else {
            EXPECT_EQ(0, HCHIP_EdidRam(0, 0)[k.offset]);
        }
        if (k.extraReg != 0) {
            EXPECT_EQ(k.extraValue, (HCHIP_Peek(0, static_cast<uint16_t>(0x2600 | k.extraReg)) << 8 |
                                     HCHIP_Peek(0, static_cast<uint16_t>(0x2600 | (k.extraReg + 1)))));
        }
    }
}

TEST_F(Edid, EnablePerChip) {
    struct Case {
        uint32_t chip;
        uint16_t idx;
        uint8_t core;
        AvRet ret;
        uint8_t r7d, r74;
    } cases[] = {
        {0, 0, 0, 0, 0x00, 0x01}, {2, 1, 1, 0, 0x02, 0x02}, {2, 2, 0, -2, 0, 0},
        {1, 1, 0, 0, 0x00, 0x02}, {3, 3, 1, 0, 0x08, 0x08}, {3, 1, 0xFF, -2, 0, 0},
    };
    // Register 0x74 gets the bit of the port and 0x7D gets the core number at that bit: port 3 on
    // core 1 gives 0x08 in both, port 1 on core 0 gives 0x02 and 0x00. A refused port leaves all
    // three registers at 0.
    for (const Case& k : cases) {
        HCHIP_Reset();
        MakeDevice(k.chip);
        AvPort* in = Port(k.chip, 0, k.idx, k.core);
        EXPECT_EQ(k.ret, AvUapiRxEnableEdid(in)) << k.chip;
        EXPECT_EQ(k.r7d, HCHIP_Peek(0, 0x267D));
        EXPECT_EQ(k.r74, HCHIP_Peek(0, 0x2674));
        EXPECT_EQ(k.ret == 0 ? 0x04 : 0, HCHIP_Peek(0, 0x2677));
    }
}

TEST_F(Edid, SinkReadChecksumsAndProbe) {
    struct Case {
        uint8_t ext;
        int breakBlock;  // block whose checksum is broken, -1 none
        AvRet ret;
    } cases[] = {{0, -1, 0}, {1, -1, 0}, {2, -1, 0}, {1, 1, -1}, {0, 1, 0}, {0, 0, -1}, {2, 1, 0}};
    // Block 1 decides the result only when the extension count is exactly 1: with a count of 0 or
    // 2 its broken checksum still answers 0. A broken block 0 fails the read.
    for (const Case& k : cases) {
        HCHIP_Reset();
        ClearLog();
        MakeDevice(0);
        AvPort* out = Port(0, 5, 4);
        HCHIP_SINK_S* s = HCHIP_Sink(0, 0);
        MakeEdid(s->au8Edid, k.ext);
        // Flipping one bit moves the block's sum by one, so its checksum no longer fits.
        if (k.breakBlock >= 0) s->au8Edid[128 * k.breakBlock + 5] ^= 1;
        s->bHasEdid = true;
        s->au8Hdcp[0x50] = 4;
        HCHIP_PlugSink(0, 0, true);
        uint8_t buf[256];
        // A fill that is neither zero nor the EDID shows that a failed read really clears the
        // whole buffer.
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(k.ret, AvUapiTxReadEdid(out, buf, 256)) << int(k.ext) << " " << k.breakBlock;
        if (k.ret == 0) {
            EXPECT_EQ(0, std::memcmp(buf, s->au8Edid, 256));
            EXPECT_EQ(5u, out->content.tx->EdidState);
            EXPECT_EQ(2, out->content.tx->SinkHdcpVersion);  // the probe ran
            EXPECT_EQ(-2, AvUapiTxReadEdid(out, buf, 300));  // already read; a long read is clamped
        } else {
            for (uint8_t b : buf) ASSERT_EQ(0, b);
            EXPECT_EQ(1u, LogCount("Port4: Read Edid Failure"));
            EXPECT_EQ(0x1F, HCHIP_Peek(0, 0x60C9));
        }
    }
}

TEST_F(Edid, SinkReadTimeoutAndDdcFailures) {
    MakeDevice(2);
    AvPort* out4 = Port(2, 5, 4);
    AvPort* out5 = Port(2, 5, 5);
    uint8_t buf[256];
    HCHIP_TraceClear();
    EXPECT_EQ(-1, AvUapiTxReadEdid(out4, buf, 256));  // no sink: 3000 polls
    EXPECT_EQ(3000u, Reads(0x60C5));
    // DDC failures of either output count together; the fifth toggles.
    for (uint16_t main : {0x60, 0x70}) {
        // Page 0x60 belongs to output 4 and page 0x70 to output 5. With these values a read ends
        // as a DDC failure instead of polling until the timeout.
        HCHIP_Poke(0, static_cast<uint16_t>(main << 8 | 0xC8), 0x01);
        HCHIP_Poke(0, static_cast<uint16_t>(main << 8 | 0xC5), 0x08);
    }
    // The outputs take turns, two failures each, so a toggle at the fifth call proves a common
    // count. The timeout above is not part of it, or the fourth call here would already toggle.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(-1, AvUapiTxReadEdid(i % 2 ? out5 : out4, buf, 256));
    EXPECT_EQ(4u, LogCount("ReRead Edid Failure"));
    EXPECT_EQ(0u, LogCount("Toggle Tx HPD"));
    AvUapiTxReadEdid(out5, buf, 256);
    EXPECT_EQ(1u, LogCount("Port 5: Toggle Tx HPD..."));
    // Four more failures stay below the limit because the count starts again after a toggle.
    // LogCount still includes the earlier toggle line, hence 1 and not 0.
    for (int i = 0; i < 4; ++i) AvUapiTxReadEdid(out4, buf, 256);
    EXPECT_EQ(1u, LogCount("Toggle Tx HPD"));
}

TEST_F(Edid, Rpt2k2ClearsAMissingExtensionAndSkipsTheProbe) {
    MakeDevice(1);
    AvPort* out = Port(1, 5, 4, 0);
    HCHIP_SINK_S* s = HCHIP_Sink(0, 0);
    MakeEdid(s->au8Edid, 0);
    s->au8Edid[200] ^= 0xFF;  // junk after a single block
    s->bHasEdid = true;
    HCHIP_PlugSink(0, 0, true);
    uint8_t buf[256];
    HCHIP_TraceClear();
    EXPECT_EQ(0, AvUapiTxReadEdid(out, buf, 256));
    // Chip 0 hands such a second block to the caller as read; this chip returns zeros in its
    // place.
    for (int i = 128; i < 256; ++i) ASSERT_EQ(0, buf[i]);
    // The port is marked as probed although no transfer took place.
    EXPECT_EQ(1, out->content.txhdcp->Probed);
    EXPECT_EQ(0u, Reads(0x601C));  // no DDC transfer
}

TEST_F(Edid, SinkReadStaysWithinTheCallersLength) {
    // A block-0-only EDID read into a shorter buffer: nothing beyond the
    // length is read, zeroed or looked at, on the good and the failing path.
    struct Case {
        uint32_t chip;
        uint16_t len;
        bool sink;
        AvRet ret;
    } cases[] = {{0, 128, true, 0}, {1, 128, true, 0}, {2, 128, true, 0}, {3, 128, true, 0},
                 {0, 128, false, -1}, {1, 128, false, -1}, {1, 100, true, -1}, {1, 100, false, -1}};
    // A length of 100 cannot hold block 0 with its checksum at byte 127, so that read fails even
    // with a good sink and the 100 bytes come back as zeros.
    for (const Case& k : cases) {
        SCOPED_TRACE("chip " + std::to_string(k.chip) + " length " + std::to_string(k.len) + (k.sink ? "" : " no sink"));
        HCHIP_Reset();
        MakeDevice(k.chip);
        AvPort* out = Port(k.chip, 5, 4, 0);
        HCHIP_SINK_S* s = HCHIP_Sink(0, 0);
        MakeEdid(s->au8Edid, 0);
        // Without an EDID the sink is still plugged in, which takes the read down its failing
        // path.
        s->bHasEdid = k.sink;
        HCHIP_PlugSink(0, 0, true);
        std::vector<uint8_t> buf(k.len, 0xEE);  // exactly the length: the sanitizer sees any overrun
        EXPECT_EQ(k.ret, AvUapiTxReadEdid(out, buf.data(), k.len));
        if (k.ret == 0) EXPECT_EQ(0, std::memcmp(buf.data(), s->au8Edid, k.len));
        else EXPECT_EQ(std::vector<uint8_t>(k.len, 0), buf);
    }
}

}  // namespace

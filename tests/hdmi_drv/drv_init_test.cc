// Chip initialisation: the rpt2k1 trace in full, the structure of the other
// chips' initialisation, the clock calibration bounds and a dead chip.
#include <cstdio>
#include <cstring>

#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// The rpt2k1 init register table as the chip's documentation lists it.
const char kRpt2k1Rows[] =
    "02:25=06 00:00=00 00:FE=FF 00:FE=00 00:FF=7F 00:FF=00 00:02=0C 00:F7=0F 00:F7=00 01:CE=FF "
    "01:C5=4C 01:C6=01 00:9B=00 00:01=F3 00:B8=0F 01:4F=04 00:B6=01 00:B7=01 00:B4=01 01:A0=00 "
    "00:A4=88 00:A2=88 01:BF=04 01:C1=00 05:72=01 05:70=EE 05:77=09 05:79=10 00:93=F0 27:50=80 "
    "01:C6=00 01:C5=CC 00:09=88 05:59=80 05:89=80 60:0D=01 60:43=0F 70:0D=01 70:43=0F 60:F0=FF "
    "70:F0=FF 60:F2=70 70:F2=70 60:D5=BE 70:D5=BE 00:B1=90 01:01=0C 23:01=01 20:24=84 12:F4=03 "
    "00:99=02 01:C0=00 22:4A=32 22:54=3F 22:62=80 22:87=80 22:01=08 22:0F=DF 22:64=00 22:13=63 "
    "22:14=0C 22:15=C7 22:16=03 22:50=04 20:67=A0 20:6C=80 20:6D=72 20:9A=40 20:7C=FF 22:10=3F "
    "20:14=01 20:8F=01 12:67=06 12:6C=02 12:73=03 12:6F=03 70:DD=01 01:C5=0C 01:FD=FF 05:52=6F "
    "05:62=6F 05:52=2F 05:62=2F 01:FD=00 02:23=43 05:60=8E 02:23=41 02:23=43 05:60=88 02:23=40 "
    "40:1A=90 40:A6=10 40:AF=00 42:FD=02 62:08=01 62:0B=42 62:2B=02 62:2F=FA 62:30=01 62:5D=03 "
    "60:EE=01 60:D2=0F 60:D3=AF 60:F5=80 72:08=01 72:0B=42 72:2B=02 72:2F=FA 72:30=01 72:5D=03 "
    "70:EE=05 70:D2=0F 70:D3=AF 70:F5=80 01:16=FF 00:93=03 03:0B=01 26:70=20 20:BE=04 20:22=20 "
    "21:12=00 21:1F=02 60:F4=30 70:F4=30";

// Register and value without a page, because the same 18 rows go to each PHY page of a chip.
// PhyRows adds the page and the closing write to 0x73, whose value differs: 0x14 on rpt2k1, 0x3B
// on the other chips.
const char kPhyRows[] =
    "58=01 13=01 19=03 5A=07 60=00 61=01 04=28 03=03 09=1B 0A=8F 0B=87 0C=01 0D=83 0E=01 0F=80 70=11 3F=22 01=00";

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// Turns "02:25=06" into {0x0225, 0x06}. %n stores the number of characters consumed, which moves s
// to the next row, and does not count in sscanf's result, hence the 3. The loop ends at the first
// text that does not match, so a mistyped row cuts the list short; the caller's check for 124 rows
// catches that.
Writes ParseRows(const char* text) {
    Writes w;
    unsigned p, r, v;
    int n;
    for (const char* s = text; std::sscanf(s, " %x:%x=%x%n", &p, &r, &v, &n) == 3; s += n)
        w.emplace_back(static_cast<uint16_t>(p << 8 | r), static_cast<uint8_t>(v));
    return w;
}

// On page 0x27 the row "58=01" becomes {0x2758, 0x01}. The result has 19 writes, 18 rows and the
// one to 0x73, a length the trace arithmetic further down relies on.
Writes PhyRows(uint8_t page, uint8_t last) {
    Writes w;
    unsigned r, v;
    int n;
    for (const char* s = kPhyRows; std::sscanf(s, " %x=%x%n", &r, &v, &n) == 2; s += n)
        w.emplace_back(static_cast<uint16_t>(page << 8 | r), static_cast<uint8_t>(v));
    w.emplace_back(static_cast<uint16_t>(page << 8 | 0x73), last);
    return w;
}

void Append(Writes& a, const Writes& b) { a.insert(a.end(), b.begin(), b.end()); }

// The tests judge initialisation by the chip model's access trace, so the order and number of
// writes matter as much as the values.
class Init : public DrvTest {
  protected:
    // Calibration passes at once: 02:9C reads 0x20, 02:91 reads 140.
    void GoodCalibration(int dev = 0) {
        HCHIP_Script(dev, 0x029C, {0x20}, true);
        // 140 lies inside the accepted range of 129 to 149, so the first iteration ends the
        // calibration without a trim.
        HCHIP_Script(dev, 0x0291, {140}, true);
    }
    // Index of the first write at or after 'from' to reg with val, or -1.
    static long FindWrite(const Writes& w, uint16_t reg, uint8_t val, size_t from = 0) {
        // The start index lets a caller look for a write behind an earlier one. The result is
        // signed so that -1 fails the callers' checks against 0 or 102.
        for (size_t i = from; i < w.size(); ++i)
            if (w[i].first == reg && w[i].second == val) return static_cast<long>(i);
        return -1;
    }
};

TEST_F(Init, Rpt2k1GoldenTrace) {
    AvDevice* d = MakeDevice(0);
    HCHIP_Script(0, 0x029C, {0x20}, true);
    // 128 and 150 lie just outside the accepted range and 129 just inside, so the calibration
    // takes three iterations and trims twice.
    HCHIP_Script(0, 0x0291, {128, 150, 129}, false);
    ASSERT_EQ(0, AvUapiDeviceInit(d));
    EXPECT_EQ(1u, LogCount("Rpt2k1 - setting i2c addresses."));

    Writes want;
    // The soft reset is 102 writes to 00:FF: 0x00, 0x80, then a hundred times 0x00. Later position
    // checks count from 102.
    want.emplace_back(0x00FF, 0x00);
    want.emplace_back(0x00FF, 0x80);
    for (int i = 0; i < 100; ++i) want.emplace_back(0x00FF, 0x00);
    Writes rows = ParseRows(kRpt2k1Rows);
    ASSERT_EQ(124u, rows.size());
    Append(want, rows);
    // The Tx set-up writes the same four registers on both output pages, after the table and
    // before the calibration.
    for (uint8_t page : {0x60, 0x70})
        Append(want, {{page << 8 | 0xA8, 0x01}, {page << 8 | 0xA9, 0x49}, {page << 8 | 0x07, 0x01},
                      {page << 8 | 0x06, 0x49}});
    // Calibration sets 01:05 to 0x04 while it runs and puts the old value back at the end, here
    // 0x00.
    want.emplace_back(0x0105, 0x04);
    // Each refused reading adds one trim of three writes; the accepted third reading adds none.
    for (int refused = 0; refused < 2; ++refused) Append(want, {{0x01C5, 0xCC}, {0x01C6, 0x01}, {0x01C5, 0x0C}});
    want.emplace_back(0x0105, 0x00);
    Append(want, PhyRows(0x27, 0x14));
    // Comparing the whole list makes a missing, extra or swapped write fail.
    EXPECT_EQ(want, TraceWrites());

    // Table rows are whole-byte writes: no read between the reset and the
    // Tx set-up; every access is a two-byte-address access of device 0.
    size_t writes = 0, readsInTable = 0;
    for (const auto& a : HCHIP_Trace()) {
        EXPECT_EQ(1, a.u8Width);
        EXPECT_EQ(0, a.u8Dev);
        // The running write count marks the position in the trace: a read seen after write 102 and
        // before write 226 falls inside the table.
        if (a.cOp == 'W') ++writes;
        else if (writes >= 102 && writes < 102 + 124) ++readsInTable;
    }
    EXPECT_EQ(0u, readsInTable);
    // Each iteration reads 02:9C 15 times even though it shows 0x20 at once, so three iterations
    // make 45 reads.
    EXPECT_EQ(3u * 15, HCHIP_ReadCount(0, 0x029C));
    EXPECT_EQ(3u, HCHIP_ReadCount(0, 0x0291));
}

TEST_F(Init, CalibrationAcceptsOnly129To149) {
    struct Case {
        uint8_t first;
        size_t trims;
    } cases[] = {{128, 1}, {150, 1}, {129, 0}, {149, 0}, {0, 1}, {255, 1}};
    for (const Case& k : cases) {
        HCHIP_Reset();
        AvDevice* d = MakeDevice(0);
        HCHIP_Script(0, 0x029C, {0x20}, true);
        // The second reading is always acceptable, so a refused first one costs exactly one trim
        // and one more read.
        HCHIP_Script(0, 0x0291, {k.first, 140}, false);
        Rpt2k1ClockCalibrate(d);
        EXPECT_EQ(k.trims + 1, HCHIP_ReadCount(0, 0x0291)) << int(k.first);
        size_t c6 = 0;
        // Each trim writes 01:C6 once, and the comparison adds 0 or 1. The count works because the
        // calibration is called directly; the init table has writes to 01:C6 of its own.
        for (const auto& w : TraceWrites()) c6 += w.first == 0x01C6;
        EXPECT_EQ(k.trims, c6) << int(k.first);
    }
}

TEST_F(Init, CalibrationBounds) {
    // Never ready: 15 + 0x6000 reads of 02:9C, one 02:91 test, restore.
    AvDevice* d = MakeDevice(0);
    // A non-zero value, so that the check at the end can tell a restore from a register left at 0.
    HCHIP_Poke(0, 0x0105, 0x03);
    // The reading is acceptable from the start, so only the wait for 0x20 can prolong the run; it
    // gives up after 0x6000 (24576) reads and goes on to the test.
    HCHIP_Script(0, 0x0291, {140}, true);
    Rpt2k1ClockCalibrate(d);
    EXPECT_EQ(15u + 0x6000, HCHIP_ReadCount(0, 0x029C));
    EXPECT_EQ(1u, HCHIP_ReadCount(0, 0x0291));
    EXPECT_EQ(0x03, HCHIP_Peek(0, 0x0105));

    // Ready at once but never accepted: 0x5000 iterations, each trimming.
    HCHIP_Reset();
    d = MakeDevice(0);
    // 02:91 has no script now and does not read within 129 to 149, so only the iteration limit of
    // 0x5000 (20480) ends the loop.
    HCHIP_Script(0, 0x029C, {0x20}, true);
    Rpt2k1ClockCalibrate(d);
    EXPECT_EQ(0x5000u, HCHIP_ReadCount(0, 0x0291));
    size_t c6 = 0;
    for (const auto& w : TraceWrites()) c6 += w.first == 0x01C6;
    EXPECT_EQ(0x5000u, c6);
}

TEST_F(Init, DeadChipEndsAtOnceAndInitFails) {
    for (uint32_t chip = 0; chip < 4; ++chip) {
        HCHIP_Reset();
        AvDevice* d = MakeDevice(chip);
        HCHIP_SetDead(0, true);
        // A fill byte of 0 is neither the awaited 0x20 nor an acceptable reading. Without the
        // check for a dead chip, the wait would run through its 0x6000 reads.
        HCHIP_SetFillByte(0, 0x00);
        EXPECT_EQ(-1, AvUapiDeviceInit(d)) << chip;
        size_t waits = 0, tests = 0;
        for (const auto& a : HCHIP_Trace()) {
            waits += a.cOp == 'R' && TraceReg(a) == 0x029C;
            tests += a.cOp == 'R' && TraceReg(a) == 0x0291;
        }
        EXPECT_EQ(15u, waits) << chip;  // one iteration, no wait for 0x20
        EXPECT_EQ(1u, tests) << chip;
        // Keeps a silent chip from holding up the caller with long polling.
        EXPECT_LT(HCHIP_Trace().size(), 1000u);
    }
    // The same device answering again initialises cleanly.
    HCHIP_SetDead(0, false);
    GoodCalibration();
    // Device 0 is still the rpt2k8 made in the last pass of the loop, so the recovery is tested on
    // that chip.
    EXPECT_EQ(0, AvUapiDeviceInit(DrvTestDevice(0)));
    // One access missed anywhere in the set-up still refuses the chip.
    HCHIP_FailNext(0, 1);
    EXPECT_EQ(-1, AvUapiDeviceInit(DrvTestDevice(0)));
}

TEST_F(Init, OtherChipsStructure) {
    // These chips are checked by structure, not by a full golden list: the number of table rows,
    // the page order of the Tx and PHY blocks, where the Tx block stands, and a few sample writes.
    struct Case {
        uint32_t chip;
        const char* log;
        size_t rows;
        std::vector<uint8_t> phyPages;
        std::vector<uint8_t> txPages;
        bool txAfterPhy;
        Writes telling;
    } cases[] = {
        {2, "Rpt2k6 - setting i2c addresses.", 181, {0x27, 0x37}, {0x60, 0x70, 0x80, 0x90}, false,
         {{0x2755, 0x05}, {0x3755, 0x05}, {0x05A9, 0x80}, {0x05D9, 0x80}, {0x0093, 0x0F}}},
        {1, "Rpt2k2 - setting i2c addresses.", 119, {0x27, 0x37}, {0x60, 0x70}, true,
         {{0x70D5, 0xB2}, {0x60DD, 0x01}, {0x70DD, 0x01}, {0x3750, 0x80}, {0x3301, 0x01}}},
        {3, "Rpt2k8 - setting i2c addresses.", 167, {0x27, 0x37, 0x3A, 0x3D}, {0x60, 0x70}, true,
         {{0x00F7, 0x0F}, {0x00F7, 0x0C}, {0x00B4, 0x0F}, {0x00B6, 0x0F}, {0x00B7, 0x0F}, {0x00B8, 0x0F},
          {0x009F, 0x30}, {0x3A50, 0x80}, {0x3D50, 0x80}}},
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        ClearLog();
        AvDevice* d = MakeDevice(k.chip, 2);  // on device 2: nothing may reach device 0
        GoodCalibration(2);
        ASSERT_EQ(0, AvUapiDeviceInit(d));
        EXPECT_EQ(1u, LogCount(k.log));
        Writes w = TraceWrites();
        for (const auto& a : HCHIP_Trace()) ASSERT_EQ(2, a.u8Dev);
        // The table follows the 102 soft-reset writes; then calibration's
        // first write (01:05) or the Tx set-up.
        long cal = FindWrite(w, 0x0105, 0x04, 102 + k.rows - 1);
        ASSERT_GE(cal, 0);
        // The first PHY row marks the start of the block; searching from the calibration on skips
        // equal writes before it.
        long phy = FindWrite(w, static_cast<uint16_t>(k.phyPages[0] << 8 | 0x58), 0x01, static_cast<size_t>(cal));
        ASSERT_GE(phy, 0);
        // The Tx set-up takes two writes per page on rpt2k2 and four on the other two chips.
        size_t txRows = k.chip == 1 ? 2 : 4;
        size_t tx = k.txPages.size() * txRows, phyRows = k.phyPages.size() * 19;
        // For rpt2k6 the calibration starts at 102 + 181 + 4 * 4 = 299. For rpt2k2 it starts at
        // 102 + 119 = 221, since its Tx block comes last.
        EXPECT_EQ(static_cast<long>(102 + k.rows + (k.txAfterPhy ? 0 : tx)), cal) << k.chip;
        // Nothing may follow the last block: rpt2k2 ends 2 * 19 + 4 = 42 writes after the PHY
        // start.
        EXPECT_EQ(w.size(), static_cast<size_t>(phy) + phyRows + (k.txAfterPhy ? tx : 0)) << k.chip;
        for (size_t i = 0; i < k.phyPages.size(); ++i) {
            Writes rows = PhyRows(k.phyPages[i], 0x3B);
            for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r], w[static_cast<size_t>(phy) + 19 * i + r]);
        }
        size_t firstTx = k.txAfterPhy ? static_cast<size_t>(phy) + phyRows : 102 + k.rows;
        for (size_t i = 0; i < k.txPages.size(); ++i)
            EXPECT_EQ(k.txPages[i], w[firstTx + txRows * i].first >> 8) << k.chip;
        // The lower bound of 102 rejects both a missing write (-1) and a match within the soft
        // reset.
        for (const auto& t : k.telling) EXPECT_GE(FindWrite(w, t.first, t.second), 102) << k.chip << " " << t.first;
        for (size_t i = 102; i < 102 + k.rows; ++i) EXPECT_NE(0xFF, w[i].first >> 8);
    }
}

// Slot n has its four data bytes from 0x1572 + 5 * n on and its control byte behind them. The
// control byte is the value shifted left by 2, written before the data, then with bit 1 set, then
// without it: value 0x05 gives 0x14, 0x16, 0x14.
TEST_F(Init, Rpt2k1SlotWriterOnPage15) {
    AvDevice* d = MakeDevice(0);
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        uint8_t slot, value;
        Writes expected;
    } cases[] = {
        {0, 0x05, {{0x1576, 0x14}, {0x1572, 0x11}, {0x1573, 0x22}, {0x1574, 0x33}, {0x1575, 0x44},
                   {0x1576, 0x16}, {0x1576, 0x14}}},
        {1, 0x41, {{0x157B, 0x04}, {0x1577, 0x11}, {0x1578, 0x22}, {0x1579, 0x33}, {0x157A, 0x44},
                   {0x157B, 0x06}, {0x157B, 0x04}}},  // value << 2 keeps 8 bits
        {27, 0x3F, {{0x15FD, 0xFC}, {0x15F9, 0x11}, {0x15FA, 0x22}, {0x15FB, 0x33}, {0x15FC, 0x44},
                    {0x15FD, 0xFE}, {0x15FD, 0xFC}}},  // the last slot inside the page
    };
    for (const Case& k : cases) {
        HCHIP_TraceClear();
        EXPECT_EQ(0, Rpt2k1WriteSlot(d, k.slot, data, k.value));
        EXPECT_EQ(k.expected, TraceWrites()) << int(k.slot);
    }
    HCHIP_TraceClear();
    // Slot 28 would start at 0x15FE and put its control byte at 0x1602, on the next page.
    EXPECT_EQ(-2, Rpt2k1WriteSlot(d, 28, data, 1)) << "its registers would leave the page";
    EXPECT_EQ(-2, Rpt2k1WriteSlot(d, 0, nullptr, 1));
    // Both refusals must come before the first write, or a slot would be left half filled.
    EXPECT_TRUE(TraceWrites().empty());
}

}  // namespace

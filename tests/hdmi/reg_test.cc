// Register access over the host hooks: routing by device index, bus register
// address and width, field and multi-register field access, the utilities
// and the line printer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hdmi/av_reg.h"
#include "hdmi/rpt_manager.h"

namespace {
// A bus behind the host functions: one register file, and a log of calls.
struct Bus {
    // Keyed by the full 16-bit bus address, page in the high byte. A register that was not set
    // reads as 0, because the map creates it on first access. Slave addresses share this one file
    // and can be told apart only in the log.
    std::map<uint16_t, uint8_t> regs;
    // One entry per transfer: direction, slave, register, count and address width, all in decimal.
    // The tests count entries to tell a single block transfer from several.
    std::vector<std::string> log;
} g_bus;

uint8_t BusRead(uint8_t u8Slave, uint16_t u16Reg, uint8_t* pu8Buf, uint32_t u32Count, uint16_t u16Width) {
    g_bus.log.push_back("R " + std::to_string(u8Slave) + " " + std::to_string(u16Reg) + " " +
                        std::to_string(u32Count) + " w" + std::to_string(u16Width));
    // The cast makes a block that runs past 0xFFFF continue at 0, as 16-bit addressing would.
    for (uint32_t i = 0; i < u32Count; i++) pu8Buf[i] = g_bus.regs[(uint16_t)(u16Reg + i)];
    return 0;
}
uint8_t BusWrite(uint8_t u8Slave, uint16_t u16Reg, uint8_t* pu8Buf, uint32_t u32Count, uint16_t u16Width) {
    g_bus.log.push_back("W " + std::to_string(u8Slave) + " " + std::to_string(u16Reg) + " " +
                        std::to_string(u32Count) + " w" + std::to_string(u16Width));
    for (uint32_t i = 0; i < u32Count; i++) g_bus.regs[(uint16_t)(u16Reg + i)] = pu8Buf[i];
    return 0;
}

// Two devices (index 0 and 1) behind a head node, built by hand.
class RegTest : public ::testing::Test {
protected:
    // Builds the list directly in the globals that register access searches, so these tests need
    // neither ports nor chip drivers. The reset comes first, so that it cannot undo the pointers
    // set here.
    void SetUp() override {
        Klm_TestReset();
        g_bus = Bus{};
        stTable = RPT_FUN_HANDLER_S{};
        stTable.pfnI2cRead = BusRead;
        stTable.pfnI2cWrite = BusWrite;
        for (uint32_t i = 0; i < 2; i++) {
            astAttr[i] = RPT_DEVICE_ATTR_S{};
            astAttr[i].u32DeviceIndex = i;
            astAttr[i].pstFunHandler = &stTable;
            astNode[i] = RPT_DEVICE_NODE_S{0, &astAttr[i], i == 0 ? &astNode[1] : nullptr};
        }
        // The head carries no attributes; the real devices start at its next node.
        stHead = RPT_DEVICE_NODE_S{RPT_HEAD_CHIP_TYPE, nullptr, &astNode[0]};
        g_stGlobalDeviceAttr.u8Init = 1;
        g_stGlobalDeviceAttr.pstDeviceList = &stHead;
        AvPrintCapture(true);
    }
    void TearDown() override {
        AvPrintCapture(false);
        g_stGlobalDeviceAttr = GLOBAL_DEVICE_ATTR_S{};  // the devices are the fixture's own
        Klm_TestReset();
    }
    RPT_FUN_HANDLER_S stTable;
    RPT_DEVICE_ATTR_S astAttr[2];
    RPT_DEVICE_NODE_S astNode[2];
    RPT_DEVICE_NODE_S stHead;
};

// From the top byte down: device index 0, address width flag 1, slave 0xB0 (176 in the log) and
// page 5. The page becomes the high byte of the bus address, so register 0x10 is 0x0510 in the
// register file.
constexpr uint32_t kDev0Page5 = 0x0001B005;
}  // namespace

TEST_F(RegTest, WordSelectsDeviceSlavePageAndWidth) {
    struct Case {
        uint32_t u32Addr;
        uint32_t u32Reg;
        const char* pszLog;  // "" when nothing reaches a bus
    } const cases[] = {
        {0x0001B005, 0x12, "R 176 1298 1 w1"},    // page 5 reg 0x12 -> 0x0512
        {0x0101B0A0, 0x80012, "R 176 40978 1 w1"},  // device 1; bits above 7 of the register ignored
        {0x0000B005, 0x12, "R 176 1298 1 w0"},    // width flag 0: one-byte addresses
        {0x0201B005, 0x12, ""},                   // no device with index 2
        {0x00000000, 0x12, ""},                   // a port without a core
    };
    for (const Case& c : cases) {
        g_bus.log.clear();
        uint8_t u8Val = 0xAA;
        // The result is 0 even for the rows that reach no bus, so a caller cannot tell from it
        // that the device is absent. The untouched 0xAA in the buffer is the only sign.
        EXPECT_EQ(0, AvRegReadBlock(c.u32Addr, c.u32Reg, 1, &u8Val));
        std::string strGot = g_bus.log.empty() ? "" : g_bus.log[0];
        EXPECT_EQ(c.pszLog, strGot) << std::hex << c.u32Addr;
        if (*c.pszLog == 0) {
            EXPECT_EQ(0xAA, u8Val) << "buffer left as it was";
        }
    }
}

TEST_F(RegTest, FieldAccess) {
    g_bus.regs[0x0510] = 0xFF;
    // A full mask replaces the whole byte, so the old value is not read and the shift of 3 is
    // ignored.
    EXPECT_EQ(0, AvRegWriteField(kDev0Page5, 0x10, 0xFF, 3, 0x12));
    EXPECT_EQ(0x12, g_bus.regs[0x0510]) << "mask 0xFF: no shift";
    EXPECT_EQ(1u, g_bus.log.size()) << "mask 0xFF: no read";

    g_bus.regs[0x0511] = 0xFF;
    g_bus.log.clear();
    // Read, modify, write: 0xFF without mask 0x38 is 0xC7, and 2 << 3 = 0x10 fills the field,
    // giving 0xD7. The two log entries are the read and the write.
    AvRegWriteField(kDev0Page5, 0x11, 0x38, 3, 2);
    EXPECT_EQ((0xFF & 0xC7) | 0x10, g_bus.regs[0x0511]);
    EXPECT_EQ(2u, g_bus.log.size());

    g_bus.regs[0x0512] = 0x5C;
    g_bus.log.clear();
    // The field already holds 3, since 0x5C & 0x0C is 0x0C.
    AvRegWriteField(kDev0Page5, 0x12, 0x0C, 2, 3);
    EXPECT_EQ(0x5C, g_bus.regs[0x0512]);
    EXPECT_EQ(2u, g_bus.log.size()) << "the write is made even when nothing changes";

    uint8_t u8Out = 0;
    AvRegReadField(kDev0Page5, 0x11, 0x38, 3, &u8Out);
    EXPECT_EQ(2, u8Out);
}

TEST_F(RegTest, MultiFieldReadOrdersAndMasks) {
    struct Case {
        std::vector<uint8_t> regs;
        uint8_t msb, lsb, shift, order;
        // Order 0 takes the first register as the low byte, order 1 as the high byte. First row:
        // 0x5A & 0xF0 = 0x50 is the low end and 0x3C the high end, so 0x3C50 >> 4 = 0x3C5. With
        // one register both masks apply: 0xF7 & 0x3C & 0x1E = 0x14, and >> 1 gives 0x0A.
        uint32_t u32Want;
    } const cases[] = {
        {{0x5A, 0x3C}, 0xFF, 0xF0, 4, 0, 0x3C5},
        {{0x3C, 0x5A}, 0xFF, 0xF0, 4, 1, 0x3C5},
        {{0x12, 0x34, 0x56, 0x78}, 0xFF, 0xFF, 0, 1, 0x12345678},
        {{0x12, 0x34, 0x56, 0x78}, 0xFF, 0xFF, 0, 0, 0x78563412},
        {{0xF7}, 0x3C, 0x1E, 1, 0, 0x0A},  // length 1: both masks on one byte
        {{0xFF, 0xFF, 0xFF}, 0x0F, 0xFC, 2, 1, 0x3FFFF},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.regs.size(); i++) g_bus.regs[(uint16_t)(0x0520 + i)] = c.regs[i];
        // Filled with a value no row expects, so a read that stores nothing fails.
        uint32_t u32Out = 0xDEAD;
        AvRegReadMultiField(kDev0Page5, 0x20, c.msb, c.lsb, c.shift, c.order, (uint8_t)c.regs.size(), &u32Out);
        EXPECT_EQ(c.u32Want, u32Out) << std::hex << c.u32Want;
    }
}

TEST_F(RegTest, MultiFieldWriteKeepsBitsOutsideTheMasks) {
    // Four bytes, order 1: value bits 24-31 in the first register, the low bits
    // shifted in the last.
    for (int i = 0; i < 4; i++) g_bus.regs[(uint16_t)(0x0530 + i)] = 0xFF;
    g_bus.log.clear();
    AvRegWriteMultiField(kDev0Page5, 0x30, 0x0F, 0xF0, 4, 1, 4, 0x0ABCDEF1);
    // value << 4 = 0xABCDEF10: lsb byte 0x10 & 0xF0 | 0xFF & 0x0F = 0x1F;
    // middle bytes: value >> 4 = 0x00ABCDEF -> 0xEF, value >> 12 -> 0xCD;
    // msb: value >> 20 = 0xAB & 0x0F = 0x0B | 0xF0 = 0xFB.
    EXPECT_EQ(0xFB, g_bus.regs[0x0530]);
    EXPECT_EQ(0xCD, g_bus.regs[0x0531]);
    EXPECT_EQ(0xEF, g_bus.regs[0x0532]);
    EXPECT_EQ(0x1F, g_bus.regs[0x0533]);
    // One block read to keep the bits outside the masks, then one block write; a four-byte field
    // is not written register by register.
    ASSERT_EQ(2u, g_bus.log.size());
    EXPECT_EQ("W 176 1328 4 w1", g_bus.log[1]) << "one block write";

    uint32_t u32Back = 0;
    AvRegReadMultiField(kDev0Page5, 0x30, 0x0F, 0xF0, 4, 1, 4, &u32Back);
    // The value written was 0x0ABCDEF1. Its top digit A lies above the 24 bits of the field, was
    // cut off by the mask 0x0F and does not come back.
    EXPECT_EQ(0xBCDEF1u, u32Back) << "a 24-bit field: 4 + 8 + 8 + 4 bits";

    g_bus.regs[0x0540] = 0x81;
    // With one register both masks combine to 0x3C. 0x0B << 2 = 0x2C fits inside, and the bits of
    // 0x81 all lie outside, so the result is 0xAD.
    AvRegWriteMultiField(kDev0Page5, 0x40, 0xFF, 0x3C, 2, 0, 1, 0x0B);
    EXPECT_EQ(0x81 | 0x2C, g_bus.regs[0x0540]);

    // A 10-bit field from bit 10 on (bits 2-7 of the second register, 0-3 of
    // the third): the first register is not touched.
    for (int i = 0; i < 3; i++) g_bus.regs[(uint16_t)(0x0550 + i)] = 0x00;
    g_bus.regs[0x0550] = 0x5A;
    // 0x2AB << 10 = 0xAAC00, so from the low byte up the registers get 0x00, 0xAC and 0x0A. The
    // low mask of 0 keeps the 0x5A in the first one although the block covers it.
    AvRegWriteMultiField(kDev0Page5, 0x50, 0x0F, 0x00, 10, 0, 3, 0x2AB);
    EXPECT_EQ(0x5A, g_bus.regs[0x0550]);
    EXPECT_EQ(0xAC, g_bus.regs[0x0551]);
    EXPECT_EQ(0x0A, g_bus.regs[0x0552]);
    AvRegReadMultiField(kDev0Page5, 0x50, 0x0F, 0x00, 10, 0, 3, &u32Back);
    EXPECT_EQ(0x2ABu, u32Back);
}

TEST_F(RegTest, Utilities) {
    const uint8_t au8Table[] = {1, 10, 2, 20, 3, 30, 0xFF, 0};
    // The stride of 2 compares just the first byte of each row, and the result is a byte offset
    // and not a row number: key 2 sits in the second row, at offset 2. A missing key yields the
    // offset of the 0xFF row, so callers must check for that row.
    EXPECT_EQ(2, AvFindByte(au8Table, 2, 0xFF, 2));
    EXPECT_EQ(6, AvFindByte(au8Table, 9, 0xFF, 2)) << "stops at the terminator row";

    uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 5, 4};
    // The result is the difference of the first unequal bytes in 16 bits: 3 - 5 becomes 0xFFFE.
    // Being unsigned, it must not be tested for less than zero.
    EXPECT_EQ((uint16_t)(3 - 5), AvMemCompare(a, b, 4));
    EXPECT_EQ(0, AvMemCompare(a, a, 4));
    // Here 0 means refused and 1 means done, the reverse of the register functions, where 0 is
    // success.
    EXPECT_EQ(0, AvMemCopy(nullptr, a, 4));
    EXPECT_EQ(1, AvMemCopy(nullptr, nullptr, 0));
    EXPECT_EQ(0, AvMemSet(nullptr, 0, 1));
    EXPECT_EQ(1, AvMemSet(b, 7, 4));
    EXPECT_EQ(7, b[3]);

    uint8_t au8If[8] = {0x82, 0x02, 0x0D, 0x55, 0x10, 0x20, 0, 0};
    // The old 0x55 in the checksum slot must not count. The other bytes add up to 0xC1, so the
    // slot gets 0x100 - 0xC1 = 0x3F.
    uint8_t u8Sum = AvSetChecksum(au8If, 8, 3);
    unsigned u32Total = 0;
    for (uint8_t x : au8If) u32Total += x;
    EXPECT_EQ(0u, u32Total & 0xFF);
    EXPECT_EQ(u8Sum, au8If[3]);
}

TEST_F(RegTest, DebugPrintCutsAt131Characters) {
    std::string strLong(200, 'x');
    EXPECT_EQ(0, AvDebugPrint("%s", strLong.c_str()));
    // The cut applies to the text, and the newline is added after it, so the longest line has 132
    // characters.
    EXPECT_EQ(std::string(131, 'x') + "\n", AvPrintTake());
    AvDebugPrint("Port%d: %s", 4, "PlugTxReset");
    EXPECT_EQ("Port4: PlugTxReset\n", AvPrintTake());
}

TEST_F(RegTest, InstalledHooksAndBanner) {
    // Installing a set of hooks prints the banner, even when every slot is null.
    AvInstallHostHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::string strDash(67, '-');
    EXPECT_EQ(strDash + "\r\n    |> Repeater Control 20200916\r\n" + strDash + "\r\n", AvPrintTake());
    uint8_t u8Val = 0;
    // Without a read hook the access fails with -1, unlike an unknown device, which gives 0 and an
    // untouched buffer.
    EXPECT_EQ(-1, AvRegReadBlock(kDev0Page5, 0, 1, &u8Val));
    EXPECT_TRUE(g_bus.log.empty());
    AvRestoreHostHooks();
    uint32_t u32Ms = 77;
    // The restored clock is a stub that succeeds without writing, so the caller's 77 survives.
    EXPECT_EQ(0, g_AvHostHooks.pfnGetMs(&u32Ms));
    EXPECT_EQ(77u, u32Ms);
    EXPECT_EQ(0, AvRegReadBlock(kDev0Page5, 0, 1, &u8Val));
    EXPECT_EQ(1u, g_bus.log.size());
}

namespace {
uint32_t g_u32ClockMs = 0;
int32_t ClockMs(uint32_t* pu32Ms) {
    *pu32Ms = g_u32ClockMs;
    return 0;
}
// Returns a value that neither the stubs (0) nor an empty slot (-1) can give.
int32_t Seven(void) { return 7; }
}  // namespace

TEST_F(RegTest, SlotForwardersAndTheSlot4Clock) {
    // The load-time set: the bus behind slots 0 and 1, stubs answering 0.
    uint8_t u8Val = 0x5A;
    EXPECT_EQ(0, AvHostSlotWriteRegs(kDev0Page5, 3, &u8Val, 1));
    // Cleared so that the 0x5A can only come back through the bus.
    u8Val = 0;
    EXPECT_EQ(0, AvHostSlotReadRegs(kDev0Page5, 3, &u8Val, 1));
    EXPECT_EQ(0x5A, u8Val);
    for (auto fn : {AvHostSlotHook2, AvHostSlotHook3, AvHostSlotHook5, AvHostSlotHook6}) EXPECT_EQ(0, fn());
    EXPECT_EQ(0u, AvHostElapsedMs(1000)) << "the stub clock writes nothing: no time has passed";

    // Fills slots 2, 4 and 6 and leaves 0, 1, 3 and 5 empty, so one set covers both forwarding and
    // the -1 of an empty slot.
    AvInstallHostHooks(nullptr, nullptr, Seven, nullptr, ClockMs, nullptr, Seven);
    AvPrintTake();
    EXPECT_EQ(7, AvHostSlotHook2());
    EXPECT_EQ(7, AvHostSlotHook6());
    EXPECT_EQ(-1, AvHostSlotHook3()) << "an empty slot";
    EXPECT_EQ(-1, AvHostSlotReadRegs(kDev0Page5, 3, &u8Val, 1));
    g_u32ClockMs = 1500;
    EXPECT_EQ(500u, AvHostElapsedMs(1000));
    g_u32ClockMs = 5;
    // Unsigned subtraction carries over the wrap: 5 - 0xFFFFFFFB is 10 modulo 2^32.
    EXPECT_EQ(10u, AvHostElapsedMs(0xFFFFFFFBu)) << "across the counter's wrap";
    AvClearHostHooks();
    // With no clock installed the elapsed time is 0, so a timeout based on it would not expire.
    EXPECT_EQ(0u, AvHostElapsedMs(1000));
    AvRestoreHostHooks();

    struct Case {
        // Each field is the whole time in that unit, rounded down, not a remainder: 90061000 ms is
        // 90061 s, 1501 min, 25 h and 1 day.
        uint32_t ms, s, m, h, d;
    } cases[] = {
        {999, 0, 0, 0, 0},
        {61000, 61, 1, 0, 0},
        {3600000, 3600, 60, 1, 0},
        {90061000, 90061, 1501, 25, 1},
    };
    for (const Case& k : cases) {
        AvHostTime t{};
        AvHostMsToTime(k.ms, &t);
        EXPECT_EQ(k.s, t.u32Seconds) << k.ms;
        EXPECT_EQ(k.m, t.u32Minutes) << k.ms;
        EXPECT_EQ(k.h, t.u32Hours) << k.ms;
        EXPECT_EQ(k.d, t.u32Days) << k.ms;
    }
}

TEST_F(RegTest, CommandText) {
    // Letters become upper case, digits and + - ? pass, and the other characters listed turn into
    // 0, which ends the text when commands are compared.
    const std::pair<char, char> norm[] = {{'0', '0'}, {'9', '9'}, {'A', 'A'}, {'z', 'Z'}, {'a', 'A'}, {'+', '+'},
                                          {'-', '-'}, {'?', '?'}, {' ', 0},   {'_', 0},   {'\r', 0}, {'@', 0}};
    for (const auto& n : norm) EXPECT_EQ(n.second, AvCmdNormalizeChar(n.first)) << n.first;
    EXPECT_EQ(0, AvCmdCompare("edid?", "EDID?"));
    EXPECT_EQ(0, AvCmdCompare("hpd 1", "HPD")) << "the text ends at the first character dropped";
    // A proper prefix sorts before the longer command, so "HP" does not match "HPD".
    EXPECT_LT(AvCmdCompare("HP", "HPD"), 0);
    EXPECT_GT(AvCmdCompare("HPE", "HPD"), 0);
    EXPECT_TRUE(AvCmdIsBackspace(8) && AvCmdIsReturn(13) && AvCmdIsSpace(32));
    EXPECT_FALSE(AvCmdIsBackspace(127) || AvCmdIsReturn(10) || AvCmdIsSpace('\t'));
    // Any bad character makes the whole result 0 instead of keeping the digits before it: "12G4"
    // is not 0x12. Since "0" also gives 0, a caller cannot tell an error from a real zero.
    const std::pair<const char*, uint32_t> hex[] = {
        {"0", 0},       {"1F", 0x1F},        {"abCD", 0xABCD}, {"FFFFFFFF", 0xFFFFFFFF}, {"12G4", 0},
        {"0x10", 0},    {"", 0},             {" 1", 0},        {"100000000", 0},  // nine digits do not fit
    };
    for (const auto& h : hex) EXPECT_EQ(h.second, AvCmdHexToU32(h.first)) << h.first;
    EXPECT_EQ(0u, AvCmdHexToU32(nullptr));
    EXPECT_EQ(0, AvUtilReserved1() | AvUtilReserved2() | AvUtilReserved3());
}

TEST(RegFatal, FatalStopReportsAndAborts) {
    // The block runs in a child process, so neither the abort nor the redirected descriptor
    // affects other tests. EXPECT_DEATH matches its pattern against standard error alone, hence
    // the dup2, and capture is off so that the text really leaves the process.
    EXPECT_DEATH(
        {
            AvPrintCapture(false);
            dup2(2, 1);  // the report goes to standard output
            AvFatalStop();
        },
        "ERROR: global static buffer exhausted\\.");
}

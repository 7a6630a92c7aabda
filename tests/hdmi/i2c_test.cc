// The host I2C functions over an injected device shim: the transactions on
// the bus, the register address bytes by width, and the retry table.
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "hdmi/i2c_host.h"
#include "hdmi/rpt_api.h"
#include "platform/platform.h"
#include "tests/hdmi/hex.h"

namespace {
// A scripted I2C adapter: a register file, the bus log and a queue of
// results (true = the next transaction fails).
struct Adapter {
    bool bOpenFails = false;
    bool bSlaveFails = false;
    // Stays -1 until an I2C_SLAVE request arrives, so a test can tell "never addressed" from any
    // real address.
    long s32Slave = -1;
    int s32Opens = 0, s32Closes = 0;
    // Reading an absent key through operator[] creates it with value 0, so a register that was
    // never set reads as 0.
    std::map<uint16_t, uint8_t> regs;
    std::deque<bool> fails;
    int s32ShortWrites = 0;  // the next writes take one byte only
    std::vector<std::string> bus;
    std::vector<uint32_t> sleeps;
} g_ad;

// Takes one result per transaction, shared by reads and writes. An empty queue means success, so a
// script only has to reach as far as its last failure.
bool NextFails() {
    if (g_ad.fails.empty()) return false;
    bool b = g_ad.fails.front();
    g_ad.fails.pop_front();
    return b;
}

int Open(const char* pszPath, int, void*) {
    // Logged before the failure check, so a refused open still shows in the bus log.
    g_ad.bus.push_back(std::string("open ") + pszPath);
    if (g_ad.bOpenFails) return -1;
    g_ad.s32Opens++;
    return 7;
}
// Handles the two requests the host code sends: the slave address, and the combined
// write-then-read transaction.
int Ioctl(int, unsigned long u32Req, void* pArg, void*) {
    if (u32Req == I2C_SLAVE) {
        // I2C_SLAVE passes the address itself in the argument, not a pointer to it.
        g_ad.s32Slave = (long)(uintptr_t)pArg;
        return g_ad.bSlaveFails ? -1 : 0;
    }
    if (u32Req != I2C_RDWR) return -1;
    auto* d = (struct i2c_rdwr_ioctl_data*)pArg;
    // A register read is two messages: msgs[0] carries the register address out, msgs[1] takes the
    // data byte back.
    EXPECT_EQ(2u, d->nmsgs);
    std::string strAddr = HexBytes(d->msgs[0].buf, d->msgs[0].len);
    // Returns before msgs[1] is filled, so a failed read leaves the receive buffer as the caller
    // prepared it.
    if (NextFails()) {
        g_ad.bus.push_back("rd " + strAddr + " fail");
        return -5;
    }
    // Two address bytes come high byte first: 05 12 is register 0x0512. A single byte is the
    // register number as it stands.
    uint16_t r = d->msgs[0].len == 2 ? (uint16_t)(d->msgs[0].buf[0] << 8 | d->msgs[0].buf[1]) : d->msgs[0].buf[0];
    d->msgs[1].buf[0] = g_ad.regs[r];
    g_ad.bus.push_back("rd " + strAddr);
    // I2C_RDWR reports the number of messages done, here both.
    return 2;
}
ssize_t Write(int, const void* pData, size_t u32Len, void*) {
    const uint8_t* p = (const uint8_t*)pData;
    if (NextFails()) {
        g_ad.bus.push_back("wr " + HexBytes(p, u32Len) + " fail");
        return -1;
    }
    // Looked at only after the failure queue has let the transaction through. The register is not
    // stored, and the result 1 is less than the length asked for.
    if (g_ad.s32ShortWrites > 0) {
        g_ad.s32ShortWrites--;
        g_ad.bus.push_back("wr " + HexBytes(p, u32Len) + " short");
        return 1;
    }
    g_ad.bus.push_back("wr " + HexBytes(p, u32Len));
    // Three bytes are a two-byte address and the value, so 01 00 11 puts 0x11 in 0x0100. Two bytes
    // are a one-byte address and the value.
    uint16_t r = u32Len == 3 ? (uint16_t)(p[0] << 8 | p[1]) : p[0];
    g_ad.regs[r] = p[u32Len - 1];
    return (ssize_t)u32Len;
}
int Close(int, void*) {
    g_ad.s32Closes++;
    return 0;
}

// Notes the delay instead of waiting, so the retry tests run at once and can check each pause.
void OnSleep(uint32_t u32Ms, void*) { g_ad.sleeps.push_back(u32Ms); }

class I2cTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The adapter is a global, so it is reset here to keep one test's registers, log and queue
        // out of the next.
        g_ad = Adapter{};
        // Static, because the table's address is handed over and has to stay valid after SetUp
        // returns.
        static const I2C_HOST_OPS_S kOps = {Open, Ioctl, Write, Close, nullptr};
        I2C_SetHostOps(&kOps);
        PLAT_ClockUseFake(OnSleep, nullptr);
    }
    void TearDown() override {
        I2C_SetHostOps(nullptr);
        PLAT_ClockUseReal();
    }
};
}  // namespace

TEST_F(I2cTest, ReadsOneTransactionPerRegister) {
    g_ad.regs[0x0512] = 0xA1;
    g_ad.regs[0x0513] = 0xB2;
    // Register 0x12 holds a different value from 0x0512, which shows whether the page byte was
    // really left out in the width 0 read.
    g_ad.regs[0x12] = 0xC3;
    uint8_t au8Buf[2] = {0, 0};
    EXPECT_EQ(0, i2c_read(0xB0, 0x0512, au8Buf, 2, 1));
    // The API takes the 8-bit form of the address: 0xB0 >> 1 = 0x58.
    EXPECT_EQ(0x58, g_ad.s32Slave) << "7-bit address";
    EXPECT_EQ(0xA1, au8Buf[0]);
    EXPECT_EQ(0xB2, au8Buf[1]);
    EXPECT_EQ((std::vector<std::string>{"open /dev/i2c-0", "rd 05 12", "rd 05 13"}), g_ad.bus);
    EXPECT_EQ(1, g_ad.s32Closes);

    // Only the log is cleared; the registers set above serve the second read too.
    g_ad.bus.clear();
    EXPECT_EQ(0, i2c_read(0xB0, 0x0512, au8Buf, 1, 0));
    EXPECT_EQ((std::vector<std::string>{"open /dev/i2c-0", "rd 12"}), g_ad.bus) << "width 0: the page is not sent";
    EXPECT_EQ(0xC3, au8Buf[0]);
}

// A count of zero returns success before the device is even opened, and the 0x5A marker shows the
// buffer is left alone.
TEST_F(I2cTest, CountZeroTouchesNothing) {
    uint8_t u8Buf = 0x5A;
    EXPECT_EQ(0, i2c_read(0xB0, 0x10, &u8Buf, 0, 1));
    EXPECT_EQ(0, i2c_write(0xB0, 0x10, &u8Buf, 0, 1));
    EXPECT_TRUE(g_ad.bus.empty());
    EXPECT_EQ(0x5A, u8Buf);
}

TEST_F(I2cTest, OpenAndSlaveFailures) {
    uint8_t u8Buf = 0;
    g_ad.bOpenFails = true;
    EXPECT_EQ(255, i2c_read(0xB0, 0x10, &u8Buf, 1, 1));
    EXPECT_EQ(255, i2c_write(0xB0, 0x10, &u8Buf, 1, 1));
    // A new adapter clears the open failure and the close count, so the count below covers the
    // slave failures alone.
    g_ad = Adapter{};
    g_ad.bSlaveFails = true;
    EXPECT_EQ(255, i2c_read(0xB0, 0x10, &u8Buf, 1, 1));
    EXPECT_EQ(255, i2c_write(0xB0, 0x10, &u8Buf, 1, 1));
    EXPECT_EQ(2, g_ad.s32Closes) << "the device is closed after a refused slave address";
}

// A register read gets up to four tries. One that never succeeds makes the result 255 but does not
// stop the registers after it.
TEST_F(I2cTest, ReadRetries) {
    struct Case {
        std::deque<bool> fails;
        uint8_t u8Result;
        size_t u32Tries;  // transactions for the first register
    } const cases[] = {
        {{false}, 0, 1},
        {{true, false}, 0, 2},
        {{true, true, true, false}, 0, 4},
        {{true, true, true, true}, 255, 4},  // every try failed
    };
    for (const Case& c : cases) {
        g_ad = Adapter{};
        g_ad.regs[0x0100] = 0x42;
        g_ad.regs[0x0101] = 0x43;
        g_ad.fails = c.fails;
        uint8_t au8Buf[2] = {0xEE, 0xEE};
        EXPECT_EQ(c.u8Result, i2c_read(0xB0, 0x0100, au8Buf, 2, 1));
        // For {true, false} the log holds 1 open + 2 tries + 1 read of the next register = 4
        // entries.
        EXPECT_EQ(1 + c.u32Tries + 1, g_ad.bus.size()) << "open, tries, next register";
        // Pauses lie between tries only: four tries give three sleeps, with none after the last.
        EXPECT_EQ(c.u32Tries - 1, g_ad.sleeps.size());
        for (uint32_t ms : g_ad.sleeps) EXPECT_EQ(10u, ms);
        // The buffer started as 0xEE, so 0x00 shows that a register given up on is stored as zero,
        // not left untouched.
        EXPECT_EQ(c.u8Result == 0 ? 0x42 : 0x00, au8Buf[0]);
        EXPECT_EQ(0x43, au8Buf[1]) << "the next register is still read";
    }
}

// A byte gets up to three tries, one fewer than a read, and unlike a read the block stops at the
// first byte given up on.
TEST_F(I2cTest, WriteRetries) {
    struct Case {
        std::deque<bool> fails;
        uint8_t u8Result;
        std::vector<std::string> bus;
    } const cases[] = {
        {{}, 0, {"open /dev/i2c-0", "wr 01 00 11", "wr 01 01 22", "wr 01 02 33"}},
        // a retried byte that then succeeds: the block goes on
        {{false, true, false}, 0, {"open /dev/i2c-0", "wr 01 00 11", "wr 01 01 22 fail", "wr 01 01 22", "wr 01 02 33"}},
        {{true, true, false}, 0,
         {"open /dev/i2c-0", "wr 01 00 11 fail", "wr 01 00 11 fail", "wr 01 00 11", "wr 01 01 22", "wr 01 02 33"}},
        // a byte that fails three times ends the block
        {{false, true, true, true}, 255,
         {"open /dev/i2c-0", "wr 01 00 11", "wr 01 01 22 fail", "wr 01 01 22 fail", "wr 01 01 22 fail"}},
    };
    for (const Case& c : cases) {
        g_ad = Adapter{};
        g_ad.fails = c.fails;
        uint8_t au8Data[3] = {0x11, 0x22, 0x33};
        EXPECT_EQ(c.u8Result, i2c_write(0xB0, 0x0100, au8Data, 3, 1));
        EXPECT_EQ(c.bus, g_ad.bus);
        EXPECT_EQ(1, g_ad.s32Closes);
    }
    // A write the adapter took only in part is a failure and is tried again.
    g_ad = Adapter{};
    g_ad.s32ShortWrites = 1;
    uint8_t au8Two[2] = {0x11, 0x22};
    EXPECT_EQ(0, i2c_write(0xB0, 0x0100, au8Two, 2, 1));
    EXPECT_EQ((std::vector<std::string>{"open /dev/i2c-0", "wr 01 00 11 short", "wr 01 00 11", "wr 01 01 22"}),
              g_ad.bus);
    g_ad = Adapter{};
    // Three short writes use up all the tries of the first byte, just as three outright failures
    // do.
    g_ad.s32ShortWrites = 3;
    EXPECT_EQ(255, i2c_write(0xB0, 0x0100, au8Two, 2, 1));
    // Uses count() because operator[] would create the entry it is looking for.
    EXPECT_EQ(0u, g_ad.regs.count(0x0101)) << "the block ends at the byte that was never written";

    g_ad = Adapter{};
    uint8_t u8Data = 0x99;
    // With width 0 only the low address byte goes out: 0x0534 becomes 34.
    EXPECT_EQ(0, i2c_write(0xB0, 0x0534, &u8Data, 1, 0));
    EXPECT_EQ((std::vector<std::string>{"open /dev/i2c-0", "wr 34 99"}), g_ad.bus);
}

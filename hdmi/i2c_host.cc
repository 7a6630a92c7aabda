// Host I2C functions over the I2C character device (see i2c_host.h).
//
// One bus transaction per register byte: a read is an I2C_RDWR pair (write
// of the register address, read of one byte), a write is one plain write of
// the register address and the value. Each call opens and closes the device.
#include "hdmi/i2c_host.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "base/log.h"
#include "hdmi/rpt_api.h"
#include "platform/platform.h"

namespace {
// Moves register bytes between a caller's buffer and an I2C slave, repeating failed transfers
// before it gives up with 255. i2c_read and i2c_write copy the current operation table, open the
// bus and select the slave through OpenSlave, then step through consecutive registers, with
// RegBytes forming the address bytes for both directions. The table is the state shared between
// calls, and g_opsMutex guards it. A read carries on past a failed register, while a write stops
// at the first one.
constexpr unsigned kBus = 0;
// Repeats after the first failed read, so a register gets at most four tries; with kRetryMs before
// each repeat a silent register costs about 30 ms.
constexpr int kReReads = 3;
constexpr uint32_t kRetryMs = 10;

int RealOpen(const char* pszPath, int s32Flags, void*) { return PLAT_OpenDev(pszPath, s32Flags); }
int RealIoctl(int s32Fd, unsigned long u32Req, void* pArg, void*) { return PLAT_Ioctl(s32Fd, u32Req, pArg); }
ssize_t RealWrite(int s32Fd, const void* pData, size_t u32Len, void*) { return PLAT_DevWrite(s32Fd, pData, u32Len); }
int RealClose(int s32Fd, void*) { return PLAT_DevClose(s32Fd); }

const I2C_HOST_OPS_S kRealOps = {RealOpen, RealIoctl, RealWrite, RealClose, nullptr};
std::mutex g_opsMutex;
I2C_HOST_OPS_S g_stOps = kRealOps;

// Returns a copy so that the mutex is not held during bus traffic. A transfer keeps this one table
// from open to close, so a descriptor is closed by the same shim that opened it, even if
// I2C_SetHostOps runs in between.
I2C_HOST_OPS_S Ops() {
    std::lock_guard<std::mutex> lock(g_opsMutex);
    return g_stOps;
}

// Opens the bus and selects the 7-bit slave; -1 after printing the failure.
int OpenSlave(const I2C_HOST_OPS_S& o, uint8_t u8Slave, const char* pszSlaveErr) {
    char azPath[32];
    snprintf(azPath, sizeof(azPath), "/dev/i2c-%u", kBus);
    int s32Fd = o.pfnOpen(azPath, O_RDWR, o.pUser);
    if (s32Fd < 0) {
        printf("Open %s error!\n", azPath);
        return -1;
    }
    // The slave arrives in 8-bit form with the read/write bit lowest, so 0xB0 becomes 0x58.
    // I2C_SLAVE takes the address as the argument value itself, hence the cast. The plain writes
    // depend on this selection; the I2C_RDWR messages carry their own address.
    if (o.pfnIoctl(s32Fd, I2C_SLAVE, (void*)(uintptr_t)(u8Slave >> 1), o.pUser) < 0) {
        puts(pszSlaveErr);
        // The caller only sees -1 and has no descriptor to close.
        o.pfnClose(s32Fd, o.pUser);
        return -1;
    }
    return s32Fd;
}

// The register address bytes of one register: two (high first) for width 1.
uint16_t RegBytes(uint16_t u16Reg, uint16_t u16Width, uint8_t* pu8Out) {
    // Register 0x1234 gives 0x12, 0x34 and length 2 for width 1; any other width gives 0x34 alone
    // and length 1, dropping the high byte.
    if (u16Width == 1) {
        pu8Out[0] = (uint8_t)(u16Reg >> 8);
        pu8Out[1] = (uint8_t)(u16Reg & 0xFF);
        return 2;
    }
    pu8Out[0] = (uint8_t)(u16Reg & 0xFF);
    return 1;
}

// Both messages go out in one I2C_RDWR request, joined by a repeated start, so no other transfer
// can slip in between setting the register address and reading it. A negative result is a failure.
int ReadOne(const I2C_HOST_OPS_S& o, int s32Fd, uint8_t u8Slave, uint16_t u16Reg, uint16_t u16Width,
            uint8_t* pu8Val) {
    uint8_t au8Addr[2];
    struct i2c_msg astMsg[2];
    astMsg[0].addr = (uint16_t)(u8Slave >> 1);
    astMsg[0].flags = 0;
    astMsg[0].len = RegBytes(u16Reg, u16Width, au8Addr);
    astMsg[0].buf = au8Addr;
    astMsg[1].addr = (uint16_t)(u8Slave >> 1);
    astMsg[1].flags = I2C_M_RD;
    astMsg[1].len = 1;
    astMsg[1].buf = pu8Val;
    struct i2c_rdwr_ioctl_data stData;
    stData.msgs = astMsg;
    stData.nmsgs = 2;
    return o.pfnIoctl(s32Fd, I2C_RDWR, &stData, o.pUser);
}

// One register write; a short count is a failed transaction like an error.
bool WroteAll(const I2C_HOST_OPS_S& o, int s32Fd, const uint8_t* pu8Out, uint16_t u16Len) {
    return o.pfnWrite(s32Fd, pu8Out, u16Len, o.pUser) == (ssize_t)u16Len;
}
}  // namespace

// A transfer already running finishes on its old copy. Only the pUser pointer is copied, so the
// object behind it must outlive every transfer that uses the table.
void I2C_SetHostOps(const I2C_HOST_OPS_S* pstOps) {
    std::lock_guard<std::mutex> lock(g_opsMutex);
    g_stOps = pstOps != nullptr ? *pstOps : kRealOps;
}

uint8_t i2c_read(uint8_t u8Slave, uint16_t u16Reg, uint8_t* pu8Buf, uint32_t u32Count, uint16_t u16Width) {
    if (u32Count == 0) return 0;
    I2C_HOST_OPS_S o = Ops();
    int s32Fd = OpenSlave(o, u8Slave, "CMD_SET_I2C_SLAVE error!");
    if (s32Fd < 0) return 255;
    uint8_t u8Result = 0;
    for (uint32_t i = 0; i < u32Count; i++) {
        // The register number wraps at 16 bits: 0xFFFF is followed by 0x0000.
        uint16_t r = (uint16_t)(u16Reg + i);
        uint8_t u8Val = 0;
        int s32Ret = ReadOne(o, s32Fd, u8Slave, r, u16Width, &u8Val);
        if (s32Ret < 0) {
            LOG_TDBG("I2C_RDWR ERROR read dev_addr:0x%x cur_addr:0x%x return:%d\n", u8Slave & ~1, r, s32Ret);
            for (int n = 1; n <= kReReads && s32Ret < 0; n++) {
                PLAT_SleepMs(kRetryMs);
                u8Val = 0;
                s32Ret = ReadOne(o, s32Fd, u8Slave, r, u16Width, &u8Val);
                printf("re read i2c u8Count=%d retval=%d!\n", n, s32Ret);
            }
            if (s32Ret < 0) {
                // A register that stays unreadable is stored as 0, and 255 sticks as the result
                // while later registers are still read. The caller cannot tell from the result
                // which byte failed.
                u8Val = 0;
                u8Result = 255;
            }
            LOG_TDBG("read dev_addr:0x%x cur_addr:0x%x val:0x%x\n", u8Slave & ~1, r, u8Val);
        }
        pu8Buf[i] = u8Val;
    }
    o.pfnClose(s32Fd, o.pUser);
    return u8Result;
}

uint8_t i2c_write(uint8_t u8Slave, uint16_t u16Reg, uint8_t* pu8Buf, uint32_t u32Count, uint16_t u16Width) {
    if (u32Count == 0) return 0;
    I2C_HOST_OPS_S o = Ops();
    int s32Fd = OpenSlave(o, u8Slave, "set i2c device address error!");
    if (s32Fd < 0) return 255;
    uint8_t u8Result = 0;
    for (uint32_t i = 0; i < u32Count && u8Result == 0; i++) {
        uint16_t r = (uint16_t)(u16Reg + i);
        uint8_t au8Out[3] = {0, 0, 0};
        uint16_t u16Len = RegBytes(r, u16Width, au8Out);
        // The address length doubles as the index of the value: register 0x1234 with value 0x56 is
        // sent as 12 34 56 for width 1 and as 34 56 otherwise.
        au8Out[u16Len] = pu8Buf[i];
        u16Len++;
        if (WroteAll(o, s32Fd, au8Out, u16Len)) continue;
        LOG_TDBG("i2c write dev_addr:0x%x cur_addr:0x%x data:0x%x buf[0]:0x%x buf[1]:0x%x buf[2]:0x%x\n",
                 u8Slave & ~1, r, pu8Buf[i], au8Out[0], au8Out[1], au8Out[2]);
        // The same bytes are sent up to twice more, three tries in total. The "1" line below is
        // logged even when the first repeat succeeded.
        PLAT_SleepMs(kRetryMs);
        bool bDone = WroteAll(o, s32Fd, au8Out, u16Len);
        LOG_TDBG("i2c write error! 1\n");
        if (!bDone) {
            PLAT_SleepMs(kRetryMs);
            LOG_TDBG("i2c write error! 2\n");
            bDone = WroteAll(o, s32Fd, au8Out, u16Len);
        }
        if (!bDone) u8Result = 255;  // the registers after this one stay unwritten
    }
    o.pfnClose(s32Fd, o.pUser);
    return u8Result;
}

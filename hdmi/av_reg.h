// Register access of the repeater chips: the host hook table, block, field
// and multi-register field access over a register address word, the byte
// utilities shared by the AV core and the drivers, and AvDebugPrint.
//
// Register address word: bits 24-31 device index, 16-23 register-width flag
// (non-zero: two-byte register addresses on the bus), 8-15 the chip's 8-bit
// I2C address (0xB0), 0-7 page. On the bus the register address is
// page << 8 | register. Only bits 0-7 of a register number are used (drivers
// may mark multi-byte fields with bit 19). Callers hold the device-layer lock.
#ifndef RX_HDMI_AV_REG_H
#define RX_HDMI_AV_REG_H

#include <cstdint>
#include <string>

typedef int32_t (*AV_HOST_RW_FN)(uint32_t u32Addr, uint32_t u32Reg, uint8_t* pu8Buf, uint32_t u32Count);
typedef int32_t (*AV_HOST_STUB_FN)(void);
typedef int32_t (*AV_HOST_MS_FN)(uint32_t* pu32Ms);

// The seven host hook slots, in slot order.
typedef struct AvHostHooks {
    AV_HOST_RW_FN pfnReadRegs;    // slot 0
    AV_HOST_RW_FN pfnWriteRegs;   // slot 1
    AV_HOST_STUB_FN pfnHook2;
    AV_HOST_STUB_FN pfnHook3;
    AV_HOST_MS_FN pfnGetMs;       // slot 4: millisecond clock
    AV_HOST_STUB_FN pfnHook5;
    AV_HOST_STUB_FN pfnHook6;
} AvHostHooks;
extern AvHostHooks g_AvHostHooks;

// Slot 0/1: find the device whose index is the word's bits 24-31 and call its
// pfnI2cRead / pfnI2cWrite. A word of 0 (a port without a core) and a word no
// device carries reach no bus and leave the buffer as it was. Return 0.
int32_t AvHostReadRegs(uint32_t u32Addr, uint32_t u32Reg, uint8_t* pu8Buf, uint32_t u32Count);
int32_t AvHostWriteRegs(uint32_t u32Addr, uint32_t u32Reg, uint8_t* pu8Buf, uint32_t u32Count);
int32_t AvHostHook2Stub(void);
int32_t AvHostHook3Stub(void);
int32_t AvHostGetMsStub(uint32_t* pu32Ms);  // returns 0, leaves *pu32Ms alone
int32_t AvHostHook5Stub(void);
int32_t AvHostHook6Stub(void);
// Store the seven hooks and print the banner; AvClearHostHooks empties them;
// AvRestoreHostHooks puts back the load-time set.
void AvInstallHostHooks(AV_HOST_RW_FN pfnRead, AV_HOST_RW_FN pfnWrite, AV_HOST_STUB_FN pfnHook2,
                        AV_HOST_STUB_FN pfnHook3, AV_HOST_MS_FN pfnGetMs, AV_HOST_STUB_FN pfnHook5,
                        AV_HOST_STUB_FN pfnHook6);
void AvClearHostHooks(void);
void AvRestoreHostHooks(void);

// One forwarding call per hook slot: the slot's result, -1 when it is empty.
int32_t AvHostSlotReadRegs(uint32_t u32Addr, uint32_t u32Reg, uint8_t* pu8Buf, uint32_t u32Count);
int32_t AvHostSlotWriteRegs(uint32_t u32Addr, uint32_t u32Reg, uint8_t* pu8Buf, uint32_t u32Count);
int32_t AvHostSlotHook2(void);
int32_t AvHostSlotHook3(void);
int32_t AvHostSlotGetMs(uint32_t* pu32Ms);
int32_t AvHostSlotHook5(void);
int32_t AvHostSlotHook6(void);
// Milliseconds of the slot-4 clock since u32StartMs (modulo 2^32; 0 when
// the clock does not answer), and a count of milliseconds in whole seconds,
// minutes, hours and days (each the whole count in that unit).
typedef struct AvHostTime {
    uint32_t u32Seconds;
    uint32_t u32Minutes;
    uint32_t u32Hours;
    uint32_t u32Days;
} AvHostTime;
uint32_t AvHostElapsedMs(uint32_t u32StartMs);
void AvHostMsToTime(uint32_t u32Ms, AvHostTime* pstOut);

// Register access; each returns the hook's result (0; -1 without a hook).
int32_t AvRegReadBlock(uint32_t u32Addr, uint32_t u32Reg, uint32_t u32Count, uint8_t* pu8Buf);
int32_t AvRegWriteBlock(uint32_t u32Addr, uint32_t u32Reg, uint32_t u32Count, const uint8_t* pu8Data);
// Stores (byte & mask) >> shift.
int32_t AvRegReadField(uint32_t u32Addr, uint32_t u32Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t* pu8Out);
// Mask 0xFF writes the value as it is, without a read or a shift; else
// read-modify-write of (old & ~mask) | ((value << shift) & mask).
int32_t AvRegWriteField(uint32_t u32Addr, uint32_t u32Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t u8Value);
// A field over 1-4 consecutive registers. Order 1: the first register is the
// most significant; any other order: the least. msbMask and lsbMask mask the
// ends; shift is the field's lowest bit in the least significant register.
int32_t AvRegReadMultiField(uint32_t u32Addr, uint32_t u32Reg, uint8_t u8MsbMask, uint8_t u8LsbMask,
                            uint8_t u8Shift, uint8_t u8Order, uint8_t u8Length, uint32_t* pu32Out);
int32_t AvRegWriteMultiField(uint32_t u32Addr, uint32_t u32Reg, uint8_t u8MsbMask, uint8_t u8LsbMask,
                             uint8_t u8Shift, uint8_t u8Order, uint8_t u8Length, uint32_t u32Value);

// Byte offset (0, stride, 2 x stride ...) of the first entry equal to the key
// or to the terminator.
uint16_t AvFindByte(const uint8_t* pu8Table, uint8_t u8Key, uint8_t u8Term, uint8_t u8Stride);
// Return 1; with a non-zero length and a null pointer they do nothing and return 0.
uint8_t AvMemCopy(void* pDst, const void* pSrc, uint32_t u32Len);
uint8_t AvMemSet(void* pBuf, uint8_t u8Value, uint32_t u32Len);
// a[i] - b[i] of the first differing byte, 0 when equal.
uint16_t AvMemCompare(const uint8_t* pu8A, const uint8_t* pu8B, uint32_t u32Len);
// Clears the byte at u16Pos, stores the two's complement of the sum of the
// u16Len bytes there and returns it.
uint8_t AvSetChecksum(uint8_t* pu8Buf, uint16_t u16Len, uint16_t u16Pos);

// Command text: a character is kept when it is a digit, an upper-case
// letter, '+', '-' or '?', folded to upper case when lower case, else 0.
// AvCmdCompare compares two texts so normalised up to the first 0 of
// either (strcmp's sign). The hex conversion answers 0 for an empty text, a
// non-hex character or more than 8 digits.
char AvCmdNormalizeChar(char c);
int32_t AvCmdCompare(const char* pszA, const char* pszB);
bool AvCmdIsBackspace(char c);  // 8
bool AvCmdIsReturn(char c);     // 13
bool AvCmdIsSpace(char c);      // 32
uint32_t AvCmdHexToU32(const char* pszText);
// Reserved entry points of the utility set; each answers 0.
int32_t AvUtilReserved1(void);
int32_t AvUtilReserved2(void);
int32_t AvUtilReserved3(void);
// A static buffer of the layer ran out: prints "ERROR: global static buffer
// exhausted." and aborts the program.
[[noreturn]] void AvFatalStop(void);

// The log line printer of the repeater layer and its drivers: the text (cut
// to 131 characters) and a newline on standard output. Returns 0.
int32_t AvDebugPrint(const char* pszFmt, ...) __attribute__((format(printf, 1, 2)));
// The same output without the added newline (the API's failure lines).
void AvPrintRaw(const char* pszFmt, ...) __attribute__((format(printf, 1, 2)));

// Tests: collect everything the two printers write (also on stdout when
// bEcho); AvPrintTake returns and clears what was collected.
void AvPrintCapture(bool bOn, bool bEcho = false);
std::string AvPrintTake(void);

#endif  // RX_HDMI_AV_REG_H

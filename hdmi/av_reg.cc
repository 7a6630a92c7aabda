// Register access over the host hooks, the byte utilities and the line
// printer of the repeater layer (see av_reg.h).
#include "hdmi/av_reg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hdmi/rpt_manager.h"

namespace {
// Offers register, bit-field, byte and command-text helpers, plus a printer, on top of a
// replaceable table of host functions. With the load-time table, an access finds its device by the
// top byte of the address word, splits the lower bytes into slave address, register and width, and
// calls that device's I2C handler. The outcome of the transfer is recorded on the device, not
// returned. Printed text is formatted locally and then passes through one mutex-guarded function
// to stdout, a capture string or both.
constexpr size_t kLineMax = 132;  // AvDebugPrint line buffer, text cut to 131
// AvPrintRaw text is cut to 511 characters plus the terminator.
constexpr size_t kRawMax = 512;
// Four register bytes are the most that fit the 32-bit field value.
constexpr uint32_t kMaxField = 4;

// Filled by position, so the order must follow the members of AvHostHooks; the clock is the fifth
// entry.
const AvHostHooks kLoadHooks = {AvHostReadRegs,  AvHostWriteRegs, AvHostHook2Stub, AvHostHook3Stub,
                                AvHostGetMsStub, AvHostHook5Stub, AvHostHook6Stub};

// Guards the two capture flags and the captured text.
std::mutex g_printMutex;
bool g_bCapture = false;
bool g_bEcho = false;
std::string g_strCaptured;

void Emit(const char* pszText) {
    // Held through the output as well, so text from two threads does not mix and a capture change
    // waits for the current line.
    std::lock_guard<std::mutex> lock(g_printMutex);
    if (g_bCapture) {
        g_strCaptured += pszText;
        if (!g_bEcho) return;
    }
    fputs(pszText, stdout);
    fflush(stdout);
}

// The device of the word's index with the slot set, or null. A word of 0 is
// a port without a core: it never reaches a bus.
RPT_DEVICE_ATTR_S* AttrFor(uint32_t u32Addr) {
    if (u32Addr == 0) return nullptr;
    // The address word holds the device index in its top byte, then the width flag, the slave
    // address and the high register byte.
    uint32_t u32Index = u32Addr >> 24;
    for (RPT_DEVICE_NODE_S* n = Klm_FirstDevice(); n != nullptr; n = n->pstNext) {
        RPT_DEVICE_ATTR_S* a = n->pstRptDeviceAttr;
        // Devices without a handler table are passed over, so callers may use the handler pointer
        // of any device returned.
        if (a != nullptr && a->u32DeviceIndex == u32Index && a->pstFunHandler != nullptr) return a;
    }
    return nullptr;
}

// Each host access records whether the chip answered: the drivers' bounded
// polls end while it does not, and the next access that is answered clears
// the mark again, so a passing fault costs only the access it hit. The
// device initialisation also keeps whether any access failed.
void NoteBusResult(RPT_DEVICE_ATTR_S* a, bool bFailed) {
    AvDevice* d = a->pstRptDevice;
    if (d == nullptr) return;
    d->BusError = bFailed ? 1 : 0;
    // Unlike BusError, this mark is not cleared by a later good access.
    if (bFailed) d->BusErrorSeen = 1;
}

inline uint16_t BusReg(uint32_t u32Addr, uint32_t u32Reg) {
    // The low byte of the address word becomes the high half: 0x01 with register 0x23 gives
    // 0x0123. Register bits above the low eight are dropped.
    return (uint16_t)(((u32Addr & 0xFF) << 8) | (u32Reg & 0xFF));
}
inline uint8_t Slave(uint32_t u32Addr) { return (uint8_t)((u32Addr >> 8) & 0xFF); }
// Any non-zero third byte counts as 1.
inline uint16_t Width(uint32_t u32Addr) { return ((u32Addr >> 16) & 0xFF) != 0 ? 1 : 0; }

// The value moved by a signed bit count: left for a positive one, right for
// a negative one; 32 or more either way leaves nothing.
inline uint32_t ShiftBy(uint32_t u32Value, int32_t s32By) {
    // Handled apart because C++ leaves a 32-bit shift by 32 or more undefined.
    if (s32By >= 32 || s32By <= -32) return 0;
    return s32By >= 0 ? u32Value << s32By : u32Value >> -s32By;
}

// Bytes of a field in significance order (s[0] least significant).
void ToSignificance(const uint8_t* b, uint8_t* s, uint32_t n, uint8_t u8Order) {
    // Order 1 means the first register is the most significant: bytes 0x12, 0x34 become 0x34,
    // 0x12.
    for (uint32_t k = 0; k < n; k++) s[k] = (u8Order == 1) ? b[n - 1 - k] : b[k];
}
}  // namespace

AvHostHooks g_AvHostHooks = kLoadHooks;

// Returns 0 even when the transfer fails or no device matches, so the result is found in the
// device's BusError. Without a device or read handler the buffer is not written, which is why the
// field readers zero theirs first.
int32_t AvHostReadRegs(uint32_t u32Addr, uint32_t u32Reg, uint8_t* pu8Buf, uint32_t u32Count) {
    RPT_DEVICE_ATTR_S* a = AttrFor(u32Addr);
    RPT_FUN_HANDLER_S* h = a != nullptr ? a->pstFunHandler : nullptr;
    if (h != nullptr && h->pfnI2cRead != nullptr)
        NoteBusResult(a, h->pfnI2cRead(Slave(u32Addr), BusReg(u32Addr, u32Reg), pu8Buf, u32Count, Width(u32Addr)) != 0);
    return 0;
}

// Reports in the same way as the read; without a device or write handler the data is dropped.
int32_t AvHostWriteRegs(uint32_t u32Addr, uint32_t u32Reg, uint8_t* pu8Buf, uint32_t u32Count) {
    RPT_DEVICE_ATTR_S* a = AttrFor(u32Addr);
    RPT_FUN_HANDLER_S* h = a != nullptr ? a->pstFunHandler : nullptr;
    if (h != nullptr && h->pfnI2cWrite != nullptr)
        NoteBusResult(a, h->pfnI2cWrite(Slave(u32Addr), BusReg(u32Addr, u32Reg), pu8Buf, u32Count, Width(u32Addr)) != 0);
    return 0;
}

int32_t AvHostHook2Stub(void) { return 0; }
int32_t AvHostHook3Stub(void) { return 0; }
// Leaves the output untouched, so with this stub AvHostElapsedMs returns 0.
int32_t AvHostGetMsStub(uint32_t*) { return 0; }
int32_t AvHostHook5Stub(void) { return 0; }
int32_t AvHostHook6Stub(void) { return 0; }

void AvInstallHostHooks(AV_HOST_RW_FN pfnRead, AV_HOST_RW_FN pfnWrite, AV_HOST_STUB_FN pfnHook2,
                        AV_HOST_STUB_FN pfnHook3, AV_HOST_MS_FN pfnGetMs, AV_HOST_STUB_FN pfnHook5,
                        AV_HOST_STUB_FN pfnHook6) {
    g_AvHostHooks = AvHostHooks{pfnRead, pfnWrite, pfnHook2, pfnHook3, pfnGetMs, pfnHook5, pfnHook6};
    static const char kDash[] = "-------------------------------------------------------------------";
    // The size includes the terminating zero, hence 68 for 67 dashes.
    static_assert(sizeof(kDash) == 68, "banner line is 67 dashes");
    AvDebugPrint("%s\r", kDash);
    AvDebugPrint("    |> Repeater Control %s\r", "20200916");
    AvDebugPrint("%s\r", kDash);
}

// Empties all slots; the wrappers below then return -1 until hooks are installed or restored.
void AvClearHostHooks(void) { g_AvHostHooks = AvHostHooks{}; }

int32_t AvHostSlotReadRegs(uint32_t u32Addr, uint32_t u32Reg, uint8_t* pu8Buf, uint32_t u32Count) {
    return g_AvHostHooks.pfnReadRegs != nullptr ? g_AvHostHooks.pfnReadRegs(u32Addr, u32Reg, pu8Buf, u32Count) : -1;
}
int32_t AvHostSlotWriteRegs(uint32_t u32Addr, uint32_t u32Reg, uint8_t* pu8Buf, uint32_t u32Count) {
    return g_AvHostHooks.pfnWriteRegs != nullptr ? g_AvHostHooks.pfnWriteRegs(u32Addr, u32Reg, pu8Buf, u32Count) : -1;
}
int32_t AvHostSlotHook2(void) { return g_AvHostHooks.pfnHook2 != nullptr ? g_AvHostHooks.pfnHook2() : -1; }
int32_t AvHostSlotHook3(void) { return g_AvHostHooks.pfnHook3 != nullptr ? g_AvHostHooks.pfnHook3() : -1; }
int32_t AvHostSlotGetMs(uint32_t* pu32Ms) {
    return g_AvHostHooks.pfnGetMs != nullptr ? g_AvHostHooks.pfnGetMs(pu32Ms) : -1;
}
int32_t AvHostSlotHook5(void) { return g_AvHostHooks.pfnHook5 != nullptr ? g_AvHostHooks.pfnHook5() : -1; }
int32_t AvHostSlotHook6(void) { return g_AvHostHooks.pfnHook6 != nullptr ? g_AvHostHooks.pfnHook6() : -1; }

uint32_t AvHostElapsedMs(uint32_t u32StartMs) {
    uint32_t u32Now = u32StartMs;  // a clock that writes nothing has not moved
    if (AvHostSlotGetMs(&u32Now) != 0) return 0;
    // Unsigned subtraction stays right across a wrap of the clock: start 0xFFFFFFF0 and now 0x10
    // give 32 ms.
    return u32Now - u32StartMs;
}

// Each member is the whole time in its own unit, not a remainder: 90061000 ms gives 90061 seconds,
// 1501 minutes, 25 hours and 1 day.
void AvHostMsToTime(uint32_t u32Ms, AvHostTime* o) {
    o->u32Seconds = u32Ms / 1000u;
    o->u32Minutes = u32Ms / 60000u;
    o->u32Hours = u32Ms / 3600000u;
    o->u32Days = u32Ms / 86400000u;
}
void AvRestoreHostHooks(void) { g_AvHostHooks = kLoadHooks; }

// Takes the count before the buffer, while the hook wants the buffer first.
int32_t AvRegReadBlock(uint32_t u32Addr, uint32_t u32Reg, uint32_t u32Count, uint8_t* pu8Buf) {
    if (g_AvHostHooks.pfnReadRegs == nullptr) return -1;
    return g_AvHostHooks.pfnReadRegs(u32Addr, u32Reg, pu8Buf, u32Count);
}

int32_t AvRegWriteBlock(uint32_t u32Addr, uint32_t u32Reg, uint32_t u32Count, const uint8_t* pu8Data) {
    if (g_AvHostHooks.pfnWriteRegs == nullptr) return -1;
    // The host functions take a writable buffer but only read it.
    return g_AvHostHooks.pfnWriteRegs(u32Addr, u32Reg, const_cast<uint8_t*>(pu8Data), u32Count);
}

// The mask is given in register position and applied before the shift: 0xA5 with mask 0x30 and
// shift 4 gives 2. The output is written even when the read returns an error.
int32_t AvRegReadField(uint32_t u32Addr, uint32_t u32Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t* pu8Out) {
    uint8_t u8Value = 0;
    int32_t s32Ret = AvRegReadBlock(u32Addr, u32Reg, 1, &u8Value);
    *pu8Out = (uint8_t)((u8Value & u8Mask) >> u8Shift);
    return s32Ret;
}

int32_t AvRegWriteField(uint32_t u32Addr, uint32_t u32Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t u8Value) {
    // A full mask leaves no bits to preserve, so the read is saved; the shift is not applied on
    // this path.
    if (u8Mask == 0xFF) return AvRegWriteBlock(u32Addr, u32Reg, 1, &u8Value);
    uint8_t u8Old = 0;
    AvRegReadBlock(u32Addr, u32Reg, 1, &u8Old);
    // Example: old 0xA5, mask 0x30, shift 4 and value 1 give 0x85 | 0x10 = 0x95. Value bits
    // outside the mask are dropped.
    uint8_t u8New = (uint8_t)((u8Old & ~u8Mask) | ((u8Value << u8Shift) & u8Mask));
    return AvRegWriteBlock(u32Addr, u32Reg, 1, &u8New);
}

int32_t AvRegReadMultiField(uint32_t u32Addr, uint32_t u32Reg, uint8_t u8MsbMask, uint8_t u8LsbMask,
                            uint8_t u8Shift, uint8_t u8Order, uint8_t u8Length, uint32_t* pu32Out) {
    *pu32Out = 0;
    // The output is already 0 here, so a rejected length still leaves a defined value.
    if (u8Length == 0 || u8Length > kMaxField) return -1;
    uint8_t b[kMaxField] = {0}, s[kMaxField] = {0};
    uint32_t n = u8Length - 1;
    int32_t s32Ret = AvRegReadBlock(u32Addr, u32Reg, u8Length, b);
    ToSignificance(b, s, u8Length, u8Order);
    // Only the end bytes are masked; the middle ones belong wholly to the field. With one byte,
    // both masks apply to it.
    s[n] &= u8MsbMask;
    s[0] &= u8LsbMask;
    uint32_t u32Value = ShiftBy(s[0], -(int32_t)u8Shift);
    // Example: bytes 0x12, 0x34 in order 1, masks 0xFF and 0xF0, shift 4: the low byte gives 0x3,
    // the high one 0x12 << 4, together 0x123.
    for (uint32_t k = 1; k <= n; k++) u32Value |= ShiftBy(s[k], (int32_t)(8 * k) - u8Shift);
    *pu32Out = u32Value;
    return s32Ret;
}

int32_t AvRegWriteMultiField(uint32_t u32Addr, uint32_t u32Reg, uint8_t u8MsbMask, uint8_t u8LsbMask,
                             uint8_t u8Shift, uint8_t u8Order, uint8_t u8Length, uint32_t u32Value) {
    if (u8Length == 0 || u8Length > kMaxField) return -1;
    uint8_t b[kMaxField] = {0}, s[kMaxField] = {0};
    uint32_t n = u8Length - 1;
    // The old bytes are needed for the bits outside the two masks, which are written back as read.
    AvRegReadBlock(u32Addr, u32Reg, u8Length, b);
    ToSignificance(b, s, u8Length, u8Order);
    // A field may start beyond the first register (shift above 8): its
    // bytes then move left, not right.
    s[0] = (uint8_t)((s[0] & ~u8LsbMask) | (u8LsbMask & (uint8_t)ShiftBy(u32Value, u8Shift)));
    // Middle bytes are replaced whole, so no old bits survive there.
    for (uint32_t k = 1; k < n; k++) s[k] = (uint8_t)ShiftBy(u32Value, u8Shift - (int32_t)(8 * k));
    // With one byte this is skipped and only the LSB mask counts. Writing 0x123 with length 2 and
    // shift 4 puts 0x12 here and 0x3 in the upper half of the low byte.
    if (n > 0)
        s[n] = (uint8_t)((s[n] & ~u8MsbMask) | (u8MsbMask & (uint8_t)ShiftBy(u32Value, u8Shift - (int32_t)(8 * n))));
    ToSignificance(s, b, u8Length, u8Order);  // the same rearrangement undoes itself
    return AvRegWriteBlock(u32Addr, u32Reg, u8Length, b);
}

// Returns the offset of the key or of the terminator, so the caller must check which one it hit.
// One of them must lie on a multiple of the stride, or the search runs past the table.
uint16_t AvFindByte(const uint8_t* pu8Table, uint8_t u8Key, uint8_t u8Term, uint8_t u8Stride) {
    uint16_t u16Off = 0;
    while (pu8Table[u16Off] != u8Key && pu8Table[u16Off] != u8Term) u16Off = (uint16_t)(u16Off + u8Stride);
    return u16Off;
}

uint8_t AvMemCopy(void* pDst, const void* pSrc, uint32_t u32Len) {
    if (u32Len != 0 && (pDst == nullptr || pSrc == nullptr)) return 0;
    // memmove allows the two areas to overlap. A zero length succeeds even with null pointers.
    if (u32Len != 0) memmove(pDst, pSrc, u32Len);
    return 1;
}

uint8_t AvMemSet(void* pBuf, uint8_t u8Value, uint32_t u32Len) {
    if (u32Len != 0 && pBuf == nullptr) return 0;
    if (u32Len != 0) memset(pBuf, u8Value, u32Len);
    return 1;
}

// The difference is returned unsigned: 1 against 2 gives 0xFFFF. Only zero or non-zero is
// meaningful, not the sign.
uint16_t AvMemCompare(const uint8_t* pu8A, const uint8_t* pu8B, uint32_t u32Len) {
    for (uint32_t i = 0; i < u32Len; i++)
        if (pu8A[i] != pu8B[i]) return (uint16_t)(pu8A[i] - pu8B[i]);
    return 0;
}

uint8_t AvSetChecksum(uint8_t* pu8Buf, uint16_t u16Len, uint16_t u16Pos) {
    // Cleared first so that an old checksum does not enter the sum.
    pu8Buf[u16Pos] = 0;
    uint8_t u8Sum = 0;
    for (uint16_t i = 0; i < u16Len; i++) u8Sum = (uint8_t)(u8Sum + pu8Buf[i]);
    // Makes all bytes add up to 0 modulo 256: a sum of 0x1F gives 0xE1, and a sum of 0 wraps to 0.
    pu8Buf[u16Pos] = (uint8_t)(0x100 - u8Sum);
    return pu8Buf[u16Pos];
}

char AvCmdNormalizeChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '?') return c;
    if (c >= 'a' && c <= 'z') return (char)(c - 'a' + 'A');
    return 0;
}

// Ignores case and stops at the first character that normalises to 0, such as a space, so "on"
// equals "ON 1".
int32_t AvCmdCompare(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char x = (unsigned char)AvCmdNormalizeChar(*a), y = (unsigned char)AvCmdNormalizeChar(*b);
        if (x != y || x == 0) return (int32_t)x - (int32_t)y;
    }
}

bool AvCmdIsBackspace(char c) { return c == 8; }
bool AvCmdIsReturn(char c) { return c == 13; }
bool AvCmdIsSpace(char c) { return c == 32; }

// Takes bare digits only: "1F" gives 31, but "0x1F" gives 0 because of the x. Bad text and a real
// zero look the same to the caller.
uint32_t AvCmdHexToU32(const char* t) {
    constexpr int kMaxDigits = 8;
    if (t == nullptr || *t == 0) return 0;
    uint32_t u32Value = 0;
    for (int n = 0; t[n] != 0; n++) {
        char c = t[n];
        uint32_t d;
        if (c >= '0' && c <= '9') d = (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f') d = (uint32_t)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = (uint32_t)(c - 'A' + 10);
        else return 0;
        // Leading zeros count as digits too, so nine digits are refused whatever their value.
        if (n >= kMaxDigits) return 0;  // would not fit in 32 bits
        u32Value = u32Value << 4 | d;
    }
    return u32Value;
}

int32_t AvUtilReserved1(void) { return 0; }
int32_t AvUtilReserved2(void) { return 0; }
int32_t AvUtilReserved3(void) { return 0; }

void AvFatalStop(void) {
    AvDebugPrint("ERROR: global static buffer exhausted.");
    // abort need not flush stdio buffers, so pending output is written first.
    fflush(stdout);
    abort();
}

int32_t AvDebugPrint(const char* pszFmt, ...) {
    // One byte more than the formatting limit: 131 characters, the newline and the terminator fill
    // 133 bytes.
    char azLine[kLineMax + 1];
    va_list ap;
    va_start(ap, pszFmt);
    vsnprintf(azLine, kLineMax, pszFmt, ap);  // at most 131 characters
    va_end(ap);
    strcat(azLine, "\n");
    Emit(azLine);
    return 0;
}

// Adds no newline, so a line can be built from several calls.
void AvPrintRaw(const char* pszFmt, ...) {
    char azText[kRawMax];
    va_list ap;
    va_start(ap, pszFmt);
    vsnprintf(azText, sizeof(azText), pszFmt, ap);
    va_end(ap);
    Emit(azText);
}

// Switching in either direction discards what was captured, so AvPrintTake must be called before
// turning capture off.
void AvPrintCapture(bool bOn, bool bEcho) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    g_bCapture = bOn;
    g_bEcho = bEcho;
    g_strCaptured.clear();
}

std::string AvPrintTake(void) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::string s;
    // The swap hands over the text and leaves the store empty, so the same text is not returned
    // twice.
    s.swap(g_strCaptured);
    return s;
}

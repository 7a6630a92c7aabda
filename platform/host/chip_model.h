// Register-level model of the HDMI repeater chip on the host.
//
// Stands behind the host I2C read/write functions of the repeater layer's
// callback table (no I2C device node is emulated). Each device has a 64K
// register file (page << 8 | register) at slave 0xB0, a trace of every byte
// accessed, fault injection (dead bus, dead register, fill byte, stuck
// registers), write-1-to-clear latches with their acknowledge bits, scripted
// read sequences, and the chip engines the drivers poll: the DDC master of
// each output with its sink (EDID at 0xA0, HDCP at 0x74, SCDC at 0xA8), the
// sink hot-plug and EDID-ready bits, and the CEC controller with a scripted
// peer. Tests set the model up, run the drivers, and read the trace back,
// as records or as text with the register fields named.
#ifndef RX_PLATFORM_HOST_CHIP_MODEL_H
#define RX_PLATFORM_HOST_CHIP_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int HCHIP_MAX_DEVICES = 4;
constexpr uint8_t HCHIP_SLAVE = 0xB0;

// One byte on the bus: 'R' or 'W', the device, page and register, the byte
// moved (the fill byte for a failed read), the width flag of the call and
// whether the chip answered.
typedef struct HCHIP_ACCESS_S {
    char cOp;
    uint8_t u8Dev;
    uint8_t u8Page;
    uint8_t u8Reg;
    uint8_t u8Val;
    uint8_t u8Width;
    uint8_t u8Ok;
} HCHIP_ACCESS_S;

typedef uint8_t (*HCHIP_I2C_FN)(uint8_t u8Slave, uint16_t u16Reg, uint8_t* pu8Buf, uint32_t u32Count,
                                uint16_t u16Width);

// Host I2C functions of device n (0..HCHIP_MAX_DEVICES-1): result 0, or 255
// when the chip did not answer (a failed read stores the fill byte and goes
// on; a failed write stops at the failing byte).
HCHIP_I2C_FN HCHIP_ReadFn(int s32Dev);
HCHIP_I2C_FN HCHIP_WriteFn(int s32Dev);

// Everything back to power-on: zero registers, no faults, no latches or
// scripts, no sinks, empty trace.
void HCHIP_Reset(void);

// Register file without trace or side effects.
uint8_t HCHIP_Peek(int s32Dev, uint16_t u16Reg);
void HCHIP_Poke(int s32Dev, uint16_t u16Reg, uint8_t u8Val);

// Trace of every byte since the last clear (bounded; HCHIP_TraceLost counts
// the accesses that no longer fitted).
const std::vector<HCHIP_ACCESS_S>& HCHIP_Trace(void);
void HCHIP_TraceClear(void);
// Turn the trace on (the default, for tests) or off (a long run: the program).
void HCHIP_SetTrace(bool bOn);
size_t HCHIP_TraceLost(void);

// Trace printer. The text of one access, naming the register's fields from
// the register table (platform/rpt_regs.h) with their values:
// "dev0 W 60:EF=83 TX_HPD_OVERRIDE=3 TX_HPD_TOGGLE=1". A register the table
// does not name shows page:register=value only; copy n of a per-port field
// (g_astRptFieldCopies) is named FIELD[n]; an access the chip did not
// answer says "no answer" (a failed read names its fields without values,
// its byte being the fill byte); a one-byte register address is marked.
std::string HCHIP_AccessText(const HCHIP_ACCESS_S& stAccess);
// The trace, or u32Count accesses of it from u32First, one access per line
// after its index in the trace.
std::string HCHIP_TraceText(size_t u32First = 0, size_t u32Count = SIZE_MAX);

// Faults.
void HCHIP_SetDead(int s32Dev, bool bDead);              // no answer at all
void HCHIP_SetDeadReg(int s32Dev, uint16_t u16Reg);      // no answer at one register
void HCHIP_SetFillByte(int s32Dev, uint8_t u8Fill);      // byte stored by a failed read
void HCHIP_SetStuck(int s32Dev, uint16_t u16Reg, uint8_t u8Val);  // reads u8Val, ignores writes
// A passing fault: the next u32Bytes bytes read or written get no answer,
// then the chip answers again.
void HCHIP_FailNext(int s32Dev, uint32_t u32Bytes);

// Write-1-to-clear latch: writing a byte with any bit of u8AckMask set clears
// the u8StatusMask bits of the register; the acknowledge bits themselves are
// not stored. HCHIP_RaiseLatch sets status bits as the chip would.
void HCHIP_AddLatch(int s32Dev, uint16_t u16Reg, uint8_t u8StatusMask, uint8_t u8AckMask);
void HCHIP_RaiseLatch(int s32Dev, uint16_t u16Reg, uint8_t u8StatusMask);

// Scripted reads: the next reads of the register return the values in order;
// when they are used up the register reads its stored byte again, or the
// last scripted value for ever when bHoldLast is set.
void HCHIP_Script(int s32Dev, uint16_t u16Reg, const std::vector<uint8_t>& vValues, bool bHoldLast);
// Reads of a register since the last reset (trace-independent).
size_t HCHIP_ReadCount(int s32Dev, uint16_t u16Reg);

// ---------------------------------------------------------------------------
// Sink on an output. Output k (0..3) is served by Tx main page 0x60 + 0x10 k;
// its hot-plug drop latch is page 0x03 register 0x91 + 4 k bit 4.

typedef struct HCHIP_SINK_S {
    uint8_t au8Edid[512];   // DDC slave 0xA0 (two blocks at offsets 0..255 via segment-less reads)
    uint8_t au8Hdcp[256];   // DDC slave 0x74
    uint8_t au8Scdc[256];   // DDC slave 0xA8
    bool bDdcDead;          // the sink never answers on DDC
    bool bHasEdid;          // the chip's EDID engine finds an EDID (main page 0xC5 bit 4)
    size_t u32ScdcWrites;   // SCDC writes seen
} HCHIP_SINK_S;

// The sink of output k (its memory may be filled before or after plugging).
HCHIP_SINK_S* HCHIP_Sink(int s32Dev, int s32Out);
// Plug or unplug the sink: main page 0xF1 bits 0 and 2 follow; an unplug
// raises the output's drop latch; a plug with an EDID sets main 0xC5 bit 4.
void HCHIP_PlugSink(int s32Dev, int s32Out, bool bPlugged);

// The sink EDID engine: a plug (or a 0-to-1 write of main 0xC9 bit 4, the
// read restart) copies the sink's first 256 EDID bytes onto the output's DDC
// page (0x61 + 0x10 k) and sets main 0xC5 bit 4; without an answering sink
// with an EDID the bit is cleared.

// EDID RAM 0 / 1 (512 bytes each) behind the page 0x10 window: page 0x26
// register 0x7A bits 0-1 select the RAM, bits 4-6 the half.
const uint8_t* HCHIP_EdidRam(int s32Dev, int s32Ram);
// KSV FIFO (640 bytes) of Rx core 0 / 1, seen through registers 0x80-0xFF of
// page 0x26 / 0x36 in the 128-byte bank that register 0x79 selects.
uint8_t* HCHIP_KsvFifo(int s32Dev, int s32Core);

// ---------------------------------------------------------------------------
// Source on an input, in the named fields of platform/rpt_regs.h: +5V
// (RX_5V, page 0x03 register 0x10 + 4 n bit 1), the lock and mode bits of
// its Rx core page (register 0x00: RX_TMDS_LOCKED bit 7, RX_LOCK_BIT3 / _BIT4,
// RX_HDMI_MODE bit 5; the HDMI mode also in the mirror PKT_INT_HDMI_MODE of
// both cores, page 0x03 registers 0x35 / 0x45 bit 5), its TMDS clock count
// (RX_TMDS_COUNT with RX_TMDS_COUNT_SHIFT 0 on the Rx clock page: page 0x02,
// or 0x04 for inputs 2-3, registers 0x39-0x3A / 0x69-0x6A, shift at 0x2F /
// 0x5F) and the equaliser result of its three PHY channel pages
// (RX_EQ_STATUS 0x20 = 0x10 finished, RX_EQ_EYE_SCORE_HI / _LO 0x92-0x93,
// RX_EQ_EYE_WIDTH 0x96). The run kind the drivers read back (RX_EQ_RUN_KIND,
// 0x0E: 1 fast) is what they wrote themselves.

typedef struct HCHIP_SOURCE_S {
    bool bPresent;          // +5V
    bool bLocked;           // TMDS PLL and both lock bits
    bool bHdmi;             // HDMI (else DVI)
    uint16_t u16TmdsMHz;    // TMDS clock
    uint16_t u16EyeScore;   // per channel
    uint8_t u8EyeWidth;
    bool bEqFinished;
} HCHIP_SOURCE_S;

void HCHIP_SetSource(int s32Dev, int s32Input, uint8_t u8CorePage, const HCHIP_SOURCE_S& stSrc);

// ---------------------------------------------------------------------------
// CEC controller on CEC page 0x41 (output 0) or 0x51 (output 1).

typedef enum { HCHIP_CEC_DONE = 0, HCHIP_CEC_RETRY, HCHIP_CEC_FAILED, HCHIP_CEC_PENDING } HCHIP_CEC_RESULT_E;

typedef struct HCHIP_CEC_MSG_S {
    uint8_t au8Data[16];
    uint8_t u8Len;
} HCHIP_CEC_MSG_S;

// Results the peer gives to the next transmissions, in order (done after).
void HCHIP_CecScriptResults(int s32Dev, int s32Out, const std::vector<HCHIP_CEC_RESULT_E>& vResults);
// Messages the chip has put on the CEC line.
const std::vector<HCHIP_CEC_MSG_S>& HCHIP_CecSent(int s32Dev, int s32Out);
// The peer sends a message: it lands in a free receive buffer (ready bit,
// length and arrival order set). Returns the buffer number, -1 when all
// three are taken.
int HCHIP_CecInject(int s32Dev, int s32Out, const uint8_t* pu8Msg, uint8_t u8Len);

#endif  // RX_PLATFORM_HOST_CHIP_MODEL_H

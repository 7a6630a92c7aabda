// The repeater chip driver engine: one constant description per chip
// (ports and cores, tables, parameters, behaviour kind) and the engine
// operations that every chip's exported functions run with their
// description. Per-chip logic is chosen by the description's kind only where
// the chips really differ.
#ifndef RX_HDMI_DRIVERS_RPT_CHIP_H
#define RX_HDMI_DRIVERS_RPT_CHIP_H

#include <cstddef>
#include <cstdint>

#include "hdmi/av_names.h"
#include "hdmi/av_reg.h"
#include "hdmi/av_types.h"
#include "hdmi/drivers/av_uapi.h"
#include "platform/rpt_regs.h"

#define RPT_UNPAREN(...) __VA_ARGS__

// The chip kinds are the AV core's chip types.
typedef enum {
    RPT_KIND_2K1 = AV_CHIP_RPT2K1,
    RPT_KIND_2K2 = AV_CHIP_RPT2K2,
    RPT_KIND_2K6 = AV_CHIP_RPT2K6,
    RPT_KIND_2K8 = AV_CHIP_RPT2K8,
} RPT_KIND_E;

// One acknowledge latch of the chip: status bits of a register and the bits
// that clear them when written 1 (the host chip model is set up from these).
typedef struct RPT_ACK_LATCH_S {
    uint8_t u8Page;
    uint8_t u8Reg;
    uint8_t u8StatusMask;
    uint8_t u8AckMask;
} RPT_ACK_LATCH_S;

typedef struct RPT_CHIP_S {
    const char* pszName;         // "Rpt2k1", used in the log lines
    RPT_KIND_E enKind;           // also the chip type of the dispatch layer
    uint8_t u8RxPorts;           // inputs 0 .. n-1
    uint8_t u8TxPorts;           // outputs 4 .. 4+n-1
    uint8_t u8InputCode;         // low nibble of the CEC record's port byte
    bool bFixedCorePages;        // one Rx and one Tx core on fixed pages
    bool bTxCoreByPort;          // the Tx port set-up gives port 4 core 0, port 5 core 1
    bool bTxEnableRefuses;       // Tx core enable answers -1 outside its outputs
    uint8_t u8RxStatusCores;     // Rx cores with their own HDCP enable bit (PORT_RX_HDCP_ENABLE) and
                                 // status registers (core 1's at RPT_RX_STATUS_CORE_STEP)
    uint8_t u8RxClockPageHi;     // clock page of inputs 2 and 3 (inputs 0 and 1: page 0x02)
    uint8_t u8TxClockPageHi;     // clock page of outputs 6 and 7 (outputs 4 and 5: page 0x02)
    uint8_t u8HpaMask;           // width of the hot-plug fields (0x03 or 0x0F)
    bool bHpaCompanionBits;      // 0xB5 / 0xB6 take the new hot-plug bits (else 3 on a raise, 0 on a drop)
    uint16_t u16DdcPolls;        // DDC done-bit poll bound
    bool bCecFlagsPerPort;       // output 5's transmit flags on 0xF0/0xF1
    bool bKsvList;               // the drivers read and keep KSV lists (the KSV operations are empty without)
    const uint8_t (*pau8Init)[3];  // {page, register, value} rows ended by page 0xFF
    size_t u32InitRows;
    const uint8_t* pu8PhyPages;  // first-channel PHY page of each input (the Rx PHY table goes to each)
    uint8_t u8PhyPageCount;
    uint8_t u8PhyLastValue;      // value of the PHY table's last row (register 0x73)
    const uint8_t (*pau8TxSetup)[2];  // {register, value} on every Tx main page
    uint8_t u8TxSetupRows;
    bool bTxSetupAfterPhy;       // Tx page set-up after the PHY tables (else before calibration)
    const uint8_t (*pau8Csc)[24];  // the two DVI colour conversion tables (601, 709)
    bool bTmdsMaxRes;            // the TMDS switch holds the output off above the maximum resolution
    // Outputs (tx)
    bool bTxOnePll;              // outputs 4 and 5 share one Tx PLL: output 5 reads output 4's lock, clock and
                                 // PLL check registers, its clock shift sits beside output 4's (TX_CLK_SHIFT_4
                                 // / _5), and output 4 leaves the PLL reset alone while both outputs run
    bool bTxSharedCore;          // the outputs hang on Tx core 0: only an output on core 0 has lock and clock
                                 // registers (one without a core is locked at its input's TmdsClock, one on
                                 // another core unlocked), the locked-pass steps run on core 0 only, the one
                                 // running output takes its input's packet flags at pass 0, and two running
                                 // outputs leave the core's mutes alone
    bool bTxHpdHold;             // while no sink is seen the display's hot-plug is held forced (TX_HPD_OVERRIDE
                                 // 3), and released once a sink stays
    bool bTxLockRecheck;         // a new lock that finds TX_LINK_STATE stuck clears it, and resets the output
                                 // when it stays stuck
    bool bTxRestartOnLock;       // TX_RESTART pulsed on a new lock
    bool bTxUnlockResetsPort;    // a lost lock resets the port before the TMDS output goes off
    bool bTxScrPhyCtrl;          // a change of scrambling also writes TX_PHY_CTRL (0x54 scrambled, else 0x50)
    struct {
        uint8_t au8[4][2];
    } stTxPhyCtrl;               // TX_PHY_CTRL at the output set-up: au8[output - 4][clock above 340 MHz]
    bool bTxScdcTracked;         // the sink's SCDC TMDS set-up is kept in ScdcOn: written only on a change and
                                 // read back (no offset 0x01 write), cleared on unplug, lost lock and Tx reset
    bool bTxResetStagedPkts;     // the Tx reset's core defaults also clear the staged packet enables
    bool bTxResetHdcp2Timer;     // the Tx reset writes HDCP_TX2_TIMER
    bool bTxDisconnectHdcpOnly;  // disconnecting an output resets only its HDCP and TMDS half
    bool bPortsByType;           // ports are told by type: the port reset serves HDMI inputs and outputs only,
                                 // and disconnect finds them by type (else also types 1 and 6, and by index)
    // Video path: colour conversion, packet writers, video processors, audio outputs
    uint8_t u8YcbcrCodeRange;    // quantisation bits the normalisation gives the bare codes 1 and 2
    bool bCscRangeRows;          // the converter rows include the range-only pairs 0x03 / 0x43, 0x07 / 0x47
    uint8_t u8PacketPorts;       // the packet writers serve outputs 4 .. 4+n-1
    bool bPacketNeedsCore;       // ... only while the output has a core
    bool bPacketNeedsSink;       // ... only while the output's hot-plug state is not "no sink"
    bool bAviCore0Outputs;       // the AVI writer serves the HDMI outputs on core 0 instead
    bool bAviPixelRepeat;        // it puts the output pixel repetition into PB5 and logs the Y codes
    bool bAviRgbOnMixedSinks;    // RGB out when the outputs of one input disagree in sink type
    bool bPacketExtraCopy;       // audio, SPD and vendor InfoFrames (byte 7 >= 32) also go to CSC_PKT_EXTRA
    bool bHdrRestartsHdcp;       // an HDR InfoFrame on an authenticated output restarts its HDCP
    bool bAudioSettle;           // audio stays off for the first 30 audio set-ups (AudioCount)
    bool bTwoAudioOutputs;       // audio outputs 8 and 9 (else 8 only), which also take audio-only inputs
    bool bAudioChannelCount;     // audio output 8 starting hands its channel count to the input
    uint8_t u8VideoProcs;        // video processors: faces 20 / 24, and 21 / 25 for the second
    uint8_t u8ProcBypassMode;    // processor mode of the colour converter's bypass
    bool bParkIdleProc;          // a face not set up parks its processor in that mode
    uint8_t u8ScalerFirstVic;    // the scaler VIC table is used from this VIC on
    bool bScalerModeByInput;     // scaler mode 4 for an interlaced input, 5 below 150 MHz
    bool bScalerPassMode;        // scaler mode 4 when the table gives no output VIC
    uint8_t u8CoefCompareFrom;   // first coefficient byte compared before the processor's are rewritten
    bool bAdaptiveBind;          // outputs paired onto the cores by the adaptive-bind value
    // Packets, audio and EDID
    bool bAviInfoLog;            // reading the AVI InfoFrame logs its data bytes 1 and 4
    bool bNewTmdsVideoGate;      // a new TMDS clock alone fills the video interrupt record (AV mute read first)
    bool bAudioOutRefresh;       // new TMDS clock, HDMI mode or channel status re-runs the downstream audio set-up
    bool bAudioIntptNeedsAudio;  // the audio interrupt record answers -3 without valid input audio (else 0)
    bool bAudioResetOnCts;       // the CTS threshold flag also requests the input audio reset
    bool bAudioFifoByPort;       // output 5 has the second audio FIFO flags (else the port's Tx core)
    bool bAudioNPulse;           // a new N is taken on a Tx core pulse (else on the packet page update)
    bool bRxTimingMeasures;      // the Rx timing reader also takes the horizontal and vertical measures
    bool bTxTimingLog;           // the Tx timing set-up logs the output's timing
    bool bRxDepthLog;            // the Rx colour depth reader logs the depth
    RPT_EDID_RAM_E enEdidRam;    // which EDID RAM serves an input
    uint8_t u8EdidSpaInputs;     // inputs 1..n with physical-address registers of their own (EDID_INPUT_SPA)
    uint8_t u8EdidSpaRamNibble;  // nibble of the RAM's address set for an offset in an extension block
    uint8_t u8EdidSpaInputNibble;  // the same for input 1's registers (input n: n - 1 more)
    bool bEdidClearNoExtension;  // a sink EDID without extension gets bytes 128-255 zeroed
    bool bEdidMarksProbed;       // a good sink EDID marks the sink probed instead of probing its HDCP
    // Inputs and HDCP
    bool bRxLockLostCore0Only;   // the lock-lost latch serves only the input on Rx core 0
    bool bRxLockLostClearsTmds;  // a lock lost on Rx core 1 clears the TMDS lock flag as well
    bool bRxClockChangeRestartsEq;  // a TMDS clock change also starts a new equaliser run
    bool bRxEqScdcClear;         // RX_SCDC_MANUAL := 0x00 before a fast or second-threshold run
    bool bRxEqScdcToggle;        // an enhanced restart over an unchanged configuration toggles RX_SCDC_MANUAL
    bool bRxEqRunEndPulse;       // setting up a run ends with a pulse of the input's RX_EQ_RUN_END bit
    bool bHdcpPolicyReadBack;    // the policy bits are read back and written again when they did not take
    bool bHdcpRxReauth;          // HDCP 2.2 encryption seen pulses the input's re-authentication once
    bool bHdcpDropWithout5v;     // a status change on an input without +5V is acknowledged and dropped
    bool bHdcpHdmiFromCore;      // the cipher switch tells HDMI by TX_HDMI_MODE, not by the sink's EDID
    bool bHdcpCipherRunning;     // enabling the HDCP 1.4 cipher sets the cipher-running flag
    bool bHdcpOffOnlyEncrypting; // the cipher switch-off does nothing while the output does not encrypt
    bool bHdcp2OffHold;          // HDCP 2.2 switch-off under the engine hold (else only its enable bit)
    bool bHdcp2ErrorReload;      // clearing an HDCP 2.2 error writes HDCP_TX2_TIMER
    uint8_t u8HdcpBcapsCores;    // inputs on Rx cores below this get the BCaps / Bstatus mode
    // Ports, CEC and set-up
    RPT_FIELD_E enHpaOld;        // where the old input hot-plug value is read (PORT_HPA_ASSERT or _COMPANION_1)
    bool bRxResetToCore0;        // the input reset puts the port on Rx core 0 and clears its input selection
    bool bRxResetOwnCore;        // the input reset gives inputs 0 and 1 the Rx core of their number
    bool bTxHpdStatusRead;       // the Tx hot-plug read samples the sink (else the Tx routine does)
    bool bArcSharedBit;          // every HDMI output switches ARC bit 1 (else outputs 4 / 5 bits 0 / 1)
} RPT_CHIP_S;

// Chip-private state linked to the device by the initialisation.
typedef struct RPT_CHIP_PRIVATE_S {
    AvPort* apstRxCoreOwner[2];  // rpt2k6: the port that owns Rx core 0 / 1
    AvPort* apstActiveFace[2];   // the face of video processor 0 / 1 routed last
    uint8_t u8AdaptiveBind;      // rpt2k6: output pairing value
    uint8_t au8Spare[8];
} RPT_CHIP_PRIVATE_S;

extern const RPT_CHIP_S g_stRpt2k1Chip;
extern const RPT_CHIP_S g_stRpt2k2Chip;
extern const RPT_CHIP_S g_stRpt2k6Chip;
extern const RPT_CHIP_S g_stRpt2k8Chip;

// An input (0 .. n-1) or an output (4 .. 4+n-1) of the chip.
inline bool DrvIsRx(const RPT_CHIP_S& c, const AvPort* p) { return p->index < c.u8RxPorts; }
inline bool DrvIsTx(const RPT_CHIP_S& c, const AvPort* p) { return p->index >= 4 && p->index < 4 + c.u8TxPorts; }

// The acknowledge latches the drivers clear (page 0x03 hot-plug drops and
// CEC transmit results).
extern const RPT_ACK_LATCH_S g_astRptAckLatches[];
extern const size_t g_u32RptAckLatchCount;

// The Rx PHY table's 19 rows before its end marker (the last value per chip).
constexpr size_t RPT_PHY_ROWS = 19;

// ---------------------------------------------------------------------------
// Address words (built from the device's own word, so device n's driver only
// ever reaches device n). 0 when the port has no such page.

uint32_t DrvWord(const AvDevice* pstDev, uint8_t u8Page);
uint32_t DrvPortWord(const AvPort* pstPort, uint8_t u8Page);
uint32_t DrvTxMainPage(const RPT_CHIP_S& c, const AvPort* p);
uint32_t DrvTxDdcPage(const RPT_CHIP_S& c, const AvPort* p);
uint32_t DrvTxHdcp2Page(const RPT_CHIP_S& c, const AvPort* p);
uint32_t DrvCecPage(const RPT_CHIP_S& c, const AvPort* p);
uint32_t DrvTxCorePage(const RPT_CHIP_S& c, const AvPort* p);
uint32_t DrvTxPacketPage(const RPT_CHIP_S& c, const AvPort* p);
// Rx core pages: page 0x20 + u8Offset for core 0, 0x30 + u8Offset for core 1.
uint32_t DrvRxCorePageAt(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8Offset);
// Clock pages: outputs 4-5 and inputs 0-1 on page 0x02, outputs 6-7 and
// inputs 2-3 on the chip's high clock page.
uint32_t DrvTxClockPage(const RPT_CHIP_S& c, const AvPort* p);
uint32_t DrvRxClockPage(const RPT_CHIP_S& c, const AvPort* p);
// Rx PHY page of an input's data channel (0..2).
uint32_t DrvRxPhyPage(const RPT_CHIP_S& c, const AvPort* p, uint8_t u8Lane);

// True while the device's last bus access went unanswered (bounded polls end on it).
bool DrvBusDead(const AvDevice* pstDev);

// Named fields (platform/rpt_regs.h): the word of the field's page for the
// port (0 when it has none), and the field read or written there; u8Step
// moves to the per-port copy of the register.
uint32_t DrvFieldWord(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField);
uint8_t DrvRdField(uint32_t u32Word, RPT_FIELD_E enField, uint8_t u8Step = 0);
void DrvWrField(uint32_t u32Word, RPT_FIELD_E enField, uint8_t u8Val, uint8_t u8Step = 0);
uint8_t DrvRd(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint8_t u8Step = 0);
void DrvWr(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint8_t u8Val, uint8_t u8Step = 0);
// A field written only when it differs, on a word or on the port's page of
// the field.
void DrvWrFieldOnChange(uint32_t u32Word, RPT_FIELD_E enField, uint8_t u8Val);
void DrvWrOnChange(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint8_t u8Val);
// A one-bit field written 1 then 0 (0 then 1 with bHigh false), on a word
// (u8Step registers on) or on the port's page of the field.
void DrvPulseField(uint32_t u32Word, RPT_FIELD_E enField, uint8_t u8Step = 0, bool bHigh = true);
void DrvPortPulse(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, bool bHigh = true);
// Bit n of a field that holds one bit per port, core or channel (bit 0 at
// the field's shift), on a word or on the port's page of the field; written
// only when it differs with bOnChange.
uint8_t DrvRdFieldBit(uint32_t u32Word, RPT_FIELD_E enField, uint8_t n);
void DrvWrFieldBit(uint32_t u32Word, RPT_FIELD_E enField, uint8_t n, uint8_t u8Val, bool bOnChange = false);
void DrvWrBit(const RPT_CHIP_S& c, const AvPort* p, RPT_FIELD_E enField, uint8_t n, uint8_t u8Val,
              bool bOnChange = false);

// Small register helpers on a word (Part-free shorthands of the field access).
uint8_t DrvRdBits(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Mask, uint8_t u8Shift);
void DrvWrBits(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t u8Val);
// Writes only when the field differs.
void DrvWrBitsOnChange(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t u8Val);
uint8_t DrvRdByte(uint32_t u32Word, uint8_t u8Reg);
void DrvWrByte(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Val);
// Bit written 1 then 0 (or 0 then 1 with bHigh false).
void DrvPulse(uint32_t u32Word, uint8_t u8Reg, uint8_t u8Bit, bool bHigh = true);

// ---------------------------------------------------------------------------
// Engine operations: one Drv<stem>(chip, ...) per listed chip operation, and
// the internal operations the chips share.

#define AV_UAPI_OP(stem, params, args, sel) AvRet Drv##stem(const RPT_CHIP_S& c, RPT_UNPAREN params);
#include "hdmi/drivers/av_uapi_ops.h"
#undef AV_UAPI_OP

int32_t DrvRxDisableHpa(const RPT_CHIP_S& c, AvPort* p);
int32_t DrvRxEnableHpa(const RPT_CHIP_S& c, AvPort* p);
int32_t DrvRxRead5v(const RPT_CHIP_S& c, AvPort* p);
int32_t DrvTxToggleHpd(const RPT_CHIP_S& c, AvPort* p);
// True when the output's hot-plug drop latch was set; it is acknowledged.
bool DrvTxTakeHpdDrop(const RPT_CHIP_S& c, AvPort* p);
// The output takes its new audio set-up: the update register counted up
// one and back.
void DrvTxAudioUpdate(const RPT_CHIP_S& c, AvPort* p);
int32_t DrvRxEqPrepare(const RPT_CHIP_S& c, AvPort* p);
// The byte read, or 255 for a write, a timeout or a failed transfer.
uint8_t DrvTxDdcAccess(const RPT_CHIP_S& c, AvPort* p, uint8_t u8Write, uint8_t u8Slave, uint8_t u8Offset,
                       uint8_t u8Data);
void DrvClockCalibrate(const RPT_CHIP_S& c, AvDevice* d);
void DrvTxPllReset(const RPT_CHIP_S& c, AvPort* p);
void DrvCheckPllFrequency(const RPT_CHIP_S& c, AvPort* p);
int32_t DrvClockMeasureAdjust(const RPT_CHIP_S& c, AvPort* p, uint32_t u32Count);
AvPort* DrvFindUpstreamRx(AvPort* p);
int32_t DrvCountTxPortsSameSource(const RPT_CHIP_S& c, AvPort* p);
int32_t DrvTxSetTmds(const RPT_CHIP_S& c, AvPort* p, uint8_t u8On);
int32_t DrvTxResetSequence(const RPT_CHIP_S& c, AvPort* p);
int32_t DrvTxCheckDdcError(const RPT_CHIP_S& c, AvPort* p);
AvRet DrvRxClearKsvFifo(const RPT_CHIP_S& c, AvPort* p);
AvRet DrvTxSelectHdcpMode(const RPT_CHIP_S& c, AvPort* p, uint32_t u32Version, uint8_t u8Force);
AvRet DrvTxResetHdcpTmds(const RPT_CHIP_S& c, AvPort* p);
// One step of an input's adaptive equaliser; restart 1 forces a new run.
AvRet DrvRxAdaptiveEq(const RPT_CHIP_S& c, AvPort* p, uint8_t u8Restart);
AvRet DrvTxSetVideoFormatRegs(const RPT_CHIP_S& c, AvPort* p, uint8_t u8InRep, uint8_t u8OutRep);
AvRet DrvTxSetAudioRate(const RPT_CHIP_S& c, AvPort* p);
AvRet DrvTxSetAudioInput(const RPT_CHIP_S& c, AvPort* p);
// rpt2k6: the Tx ports 4-7 fed by the port's input on its core (null where
// none); 1 when their read sinks disagree in sink type.
int32_t DrvFindTxPorts(const RPT_CHIP_S& c, AvPort* p, AvPort* apstOut[4]);
// Video processor of a face port: 20 / 24 processor 0, 21 / 25 processor 1.
inline int RptProcOfFace(uint16_t u16Index) { return (u16Index == 21 || u16Index == 25) ? 1 : 0; }

// Colour code normalisation of the chip; the converter rows it carries.
uint32_t DrvNormalizeColorCode(const RPT_CHIP_S& c, uint32_t u32Code);
int32_t DrvCscRowCount(const RPT_CHIP_S& c);
AvRet DrvTxLoadCscCoeffs(const RPT_CHIP_S& c, AvPort* p);
// The chip's conversion row for a pair of normalised codes, false without one.
bool DrvCscFind(const RPT_CHIP_S& c, uint32_t u32In, uint32_t u32Out, uint8_t au8Coef[24]);
// Measured input timing into the video-processor timing registers (page 0x12).
AvRet DrvVideoProcCopyTiming(const RPT_CHIP_S& c, AvPort* p);
// Equaliser restart of an input (restart 1).
AvRet DrvRxRestartEq(const RPT_CHIP_S& c, AvPort* p);
// Route programming of the chips with two cores (rpt2k2, rpt2k6, rpt2k8).
AvRet DrvConnectPortOther(const RPT_CHIP_S& c, AvPort* from, AvPort* to, uint8_t mode);
// rpt2k1: one five-register slot of page 0x15 (registers 0x72 + 5n to
// 0x76 + 5n): the control register 0x76 + 5n takes (value << 2), the four
// data bytes go to 0x72 + 5n on, then the control register is pulsed with
// bit 1. 0, or -2 for a slot beyond the page (n above 27) or no data.
int32_t Rpt2k1WriteSlot(AvDevice* d, uint8_t u8Slot, const uint8_t* pu8Data, uint8_t u8Value);
// Tests: the drivers' EDID re-read failure counters back to 0.
void DrvResetEdidCounters(void);
int32_t DrvTxWriteAviInfoFrame(const RPT_CHIP_S& c, AvPort* p, const uint8_t* pu8Data, uint8_t u8Enable);

// The chips' named internal operations (Rpt2kN<stem>), each running the
// engine operation Drv<stem> with its chip: X(stem, result, (parameters),
// (arguments)).
#define RPT_INTERNAL_OPS(X)                                                                        \
    X(RxDisableHpa, int32_t, (AvPort * p), (p))                                                    \
    X(RxEnableHpa, int32_t, (AvPort * p), (p))                                                     \
    X(RxRead5v, int32_t, (AvPort * p), (p))                                                        \
    X(TxToggleHpd, int32_t, (AvPort * p), (p))                                                     \
    X(RxEqPrepare, int32_t, (AvPort * p), (p))                                                     \
    X(TxDdcAccess, uint8_t, (AvPort * p, uint8_t w, uint8_t s, uint8_t o, uint8_t v), (p, w, s, o, v)) \
    X(ClockCalibrate, void, (AvDevice * d), (d))                                                   \
    X(TxPllReset, void, (AvPort * p), (p))                                                         \
    X(CheckPllFrequency, void, (AvPort * p), (p))                                                  \
    X(ClockMeasureAdjust, int32_t, (AvPort * p, uint32_t n), (p, n))                               \
    X(CountTxPortsSameSource, int32_t, (AvPort * p), (p))                                          \
    X(TxSetTmds, int32_t, (AvPort * p, uint8_t on), (p, on))                                       \
    X(TxResetSequence, int32_t, (AvPort * p), (p))                                                 \
    X(TxCheckDdcError, int32_t, (AvPort * p), (p))                                                 \
    X(RxClearKsvFifo, int32_t, (AvPort * p), (p))                                                  \
    X(TxSelectHdcpMode, int32_t, (AvPort * p, uint32_t v, uint8_t f), (p, v, f))                   \
    X(TxResetHdcpTmds, int32_t, (AvPort * p), (p))                                                 \
    X(RxAdaptiveEq, int32_t, (AvPort * p, uint8_t r), (p, r))                                     \
    X(TxSetAudioRate, int32_t, (AvPort * p), (p))                                                  \
    X(TxSetAudioInput, int32_t, (AvPort * p), (p))                                                 \
    X(TxLoadCscCoeffs, int32_t, (AvPort * p), (p))                                                 \
    X(TxWriteAviInfoFrame, int32_t, (AvPort * p, const uint8_t* d, uint8_t e), (p, d, e))

#define RPT_DECLARE_INTERNAL(Stem, R, P, A) \
    R Rpt2k1##Stem P;                       \
    R Rpt2k2##Stem P;                       \
    R Rpt2k6##Stem P;                       \
    R Rpt2k8##Stem P;
RPT_INTERNAL_OPS(RPT_DECLARE_INTERNAL)
#undef RPT_DECLARE_INTERNAL

// Named page functions (rpt2k1 has fixed core pages: Tx port pages only).
#define RPT_TX_PAGE_NAMES(X) X(TxMainPage) X(TxDdcPage) X(TxHdcp2Page)
#define RPT_CORE_PAGE_NAMES(X)                                                                         \
    X(CecPage) X(TxCorePage) X(TxPacketPage) X(RxCorePage) X(RxHdcp2Page) X(RxVideoPage) X(RxCorePage3) \
    X(RxInfoFramePage) X(RxPacketPage) X(RxHdcpPage) X(RxPhyLane0Page) X(RxPhyLane1Page) X(RxPhyLane2Page) \
    X(RxPhyPageByPort)
#define RPT_DECLARE_PAGE_ALL(Name) \
    uint32_t Rpt2k1##Name(AvPort* p); uint32_t Rpt2k2##Name(AvPort* p); uint32_t Rpt2k6##Name(AvPort* p); \
    uint32_t Rpt2k8##Name(AvPort* p);
#define RPT_DECLARE_PAGE_CORE(Name) \
    uint32_t Rpt2k2##Name(AvPort* p); uint32_t Rpt2k6##Name(AvPort* p); uint32_t Rpt2k8##Name(AvPort* p);
RPT_TX_PAGE_NAMES(RPT_DECLARE_PAGE_ALL)
RPT_CORE_PAGE_NAMES(RPT_DECLARE_PAGE_CORE)
#undef RPT_DECLARE_PAGE_ALL
#undef RPT_DECLARE_PAGE_CORE

#endif  // RX_HDMI_DRIVERS_RPT_CHIP_H

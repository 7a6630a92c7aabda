// Records of the AV core: the chip device as the core and the chip drivers
// see it (AvDevice), the port object (AvPort) and the content records a port
// carries. Field names follow the layer's own naming; driver working bytes are
// kept as arrays the chip drivers give meaning to.
#ifndef RX_HDMI_AV_TYPES_H
#define RX_HDMI_AV_TYPES_H

#include <cstddef>
#include <cstdint>

#include "hdmi/av_names.h"
#include "hdmi/rpt_api.h"

// Results of the AV core and the chip drivers.
enum {
    AvOk = 0,
    AvError = -1,
    AvInvalidParameter = -2,
    AvNotAvailable = -3,
    AvNotSupported = -4,
};
typedef int32_t AvRet;

// Port types (the value of AvPort::type); 0 and 5 are the HDMI input and
// output of rpt_api.h.
enum {
    DEVICE_PORT_TYPE_RX_NO_HDCP = 1,   // input without HDCP and audio
    DEVICE_PORT_TYPE_RX_NO_PLUG = 2,   // input without plug machine
    DEVICE_PORT_TYPE_RX_VIDEO = 3,     // video-only input without plug machine
    DEVICE_PORT_TYPE_AUDIO = 4,        // audio-only port
    DEVICE_PORT_TYPE_TX_NO_CEC = 6,    // output without CEC and HDCP
    DEVICE_PORT_TYPE_TX_NO_PLUG = 7,   // output without plug machine
    DEVICE_PORT_TYPE_VIDEO_SCALER = 8,
    DEVICE_PORT_TYPE_VIDEO_COLOR = 9,
    DEVICE_PORT_TYPE_RESERVED_10 = 10,
    DEVICE_PORT_TYPE_RESERVED_11 = 11,
    DEVICE_PORT_TYPE_RESERVED_12 = 12,
    DEVICE_PORT_TYPE_TX_VIDEO = 13,    // video-only output without plug machine
    DEVICE_PORT_TYPE_AUDIO_14 = 14,    // audio-only port
};
constexpr uint32_t AV_VIDEO_SOURCE_MASK = 0x27EF;  // types that carry video
constexpr uint32_t AV_AUDIO_SOURCE_MASK = 0x40B5;  // types that carry audio

struct AvPort;

// The chip device as the AV core and the drivers see it.
typedef struct AvDevice {
    uint32_t type;            // chip type AV_CHIP_*
    uint8_t index;            // device index (creation order)
    uint32_t* pu32Address;    // the device's register address word
    struct AvPort* port;      // first port of the device (set at its creation)
    void* extension;          // the chip driver's private state (set by its initialisation)
    uint8_t BusError;         // the last host access failed (cleared when the chip answers again)
    uint8_t BusErrorSeen;     // an access failed since the device initialisation began
} AvDevice;

// Input content (rx).
typedef struct AvRxContent {
    uint8_t NoCore;           // 1 while the port has no Rx core (refreshed every pass)
    uint8_t FreerunAllow;     // set to 1 by the PlugRx reset
    uint8_t FreerunForce;     // cleared by the PlugRx reset
    uint8_t PlugStable;       // 1 in PlugRxStable
    uint8_t VideoStable;      // equaliser done and core locked (set by the Rx routine)
    uint8_t IsInputEncrypted;
    uint8_t ForceEncrypt;     // set by the API
    uint8_t ForceHdcp;        // forced HDCP version: AV_HDCP_NONE, _1P4, _2P2
    uint32_t EdidState;       // AV_RX_EDID_*
    uint8_t InputEdid[256];
    uint8_t Input5v;          // +5V present
    uint8_t au8Spare5v[3];
    uint32_t RxHpdState;      // AV_RX_HPD_*
    uint8_t LockDelay;        // lock-delay counter (passes)
    uint8_t LockBit3;         // Rx core status bytes, in this order
    uint8_t TmdsLocked;       // TMDS clock present / PLL locked
    uint8_t LockBit4;
    uint8_t AudioValid;
    uint8_t EqDone;           // equaliser settled
    uint16_t VideoChange;     // received video packet flags
    uint16_t AudioChange;     // received audio packet flags
    uint8_t HdmiMode;         // 1 HDMI, 0 DVI
    uint8_t u8Drv0;           // chip driver bytes
    uint16_t EqTimer;
    uint8_t AviCheck;
    uint8_t au8Drv[5];
    uint16_t LockDelayLimit;  // passes, default 30
    uint8_t au8Spare[2];
} AvRxContent;

// Output content (tx).
typedef struct AvTxContent {
    uint8_t HdmiSink;         // 1 HDMI sink, 0 DVI
    uint8_t TxStatus1;        // Tx status bytes 1-5:
    uint8_t TxLocked;         //   video output active (set by the Tx routine)
    uint8_t TxStatus3;
    uint8_t TxOutEnable;      //   output enabled (set by the Tx reset)
    uint8_t TxStatus5;
    uint8_t PassCount;        // passes up to 36 after output is enabled
    uint8_t SetupDone;        // one-time output set-up has run
    uint8_t EdidRetry;        // up to 255; above 200 selects default capabilities
    uint32_t EdidState;       // AV_TX_EDID_*
    uint8_t EdidGiveUp;       // 1 when EDID reading was abandoned (default capabilities)
    uint16_t CecPhyAddr;      // from the sink EDID
    uint32_t SinkCaps;        // sink capability bits, all ones for defaults
    uint8_t SinkEdid[256];
    uint32_t HpdState;        // AV_TX_HPD_*
    uint8_t AntiDither;
    int16_t PktCheck[2];      // -1 when the input changes
    uint8_t SinkHdcpVersion;  // AV_HDCP_NONE, _1P4, _2P2 (HDCP 2.2 capable)
    uint8_t ResetStatus;      // cleared by the PlugTx reset
    uint8_t TmdsManualOff;    // TMDS closed by the application
    uint8_t Sink6GMute;       // sink needs the 6G mute
    uint8_t MaxResEnable;
    uint16_t MaxHActive;
    uint16_t MaxVActive;
    uint16_t MaxFrameRate;
    uint8_t EdidSum[2];       // bytes 127 and 255 of the last notified sink EDID
    uint8_t EdidNotified;     // 1 once a sink EDID was notified
    uint8_t ScdcOn;           // driver byte: the sink's SCDC TMDS configuration is set
    uint8_t TmdsOn;           // driver byte: last state written by the TMDS switch
} AvTxContent;

// Input HDCP content (rxhdcp).
typedef struct AvRxHdcpContent {
    uint32_t HdcpMode;        // policy word AV_RX_HDCP_POLICY_*
    uint8_t au8Work[4];       // cleared by the reset to receiver mode
    uint8_t ErrCount;         // limit 10
    uint8_t Hdcp2p2;          // input runs HDCP 2.2
} AvRxHdcpContent;

// Output HDCP content (txhdcp).
typedef struct AvTxHdcpContent {
    uint8_t Probed;           // set by the sink HDCP version probe
    uint8_t Encrypting;       // a 1.4 or 2.2 cipher is on
    uint32_t HdcpMode;        // active mode, cipher choice 1..6
    uint32_t Encrypt;         // 1 = encryption wanted
    uint8_t AuthDone;
    uint8_t VersionChanged;
    uint8_t BksvReady;
    uint8_t ErrCount;
    uint8_t u8Spare0;
    uint8_t Hdcp2p2Capable;
    uint8_t CipherRunning;    // 1 while the Tx cipher runs
    uint8_t ReqVersion;       // requested version, set by the API
    uint8_t u8Spare1;
    uint8_t Event[2];         // both 1: the Tx HDCP routine has an event
    uint8_t u8Spare2;
} AvTxHdcpContent;

// Mute group of the video content.
typedef struct AvMuteGroup {
    uint8_t au8Drv0[4];
    uint8_t AvMute;
    uint8_t u8Drv5;
    uint8_t BlkMute;
    uint8_t u8Drv7;
} AvMuteGroup;

// Timing group of the video content.
typedef struct AvTiming {
    uint8_t Vic;
    uint8_t au8Drv[2];
    uint8_t Interlaced;
    uint16_t HActive;
    uint16_t VActive;
    uint16_t HTotal;
    uint16_t VTotal;
    uint16_t FrameRate;
    uint16_t au16More[4];
} AvTiming;

// Video content.
typedef struct AvVideoContent {
    uint32_t Cd;              // colour depth, bits per pixel: 24, 30, 36, 48
    uint32_t ColorSpace;      // AVI Y: AV_COLOR_*
    uint32_t InColorCode;     // colour code: bits 0-1 C, 2-4 EC, 6-7 range; 0xFF none
    uint32_t OutColorCode;
    AvMuteGroup Mute;
    uint16_t TmdsClock;       // raw TMDS clock, MHz
    uint16_t PixelFreq;       // pixel clock after deep-colour scaling, MHz
    uint32_t AspectCode;      // 1 4:3, 2 16:9, 3 64:27, 4 256:135
    uint32_t Video3dStructure;
    uint8_t Video3d;
    uint8_t PixelRepeat;
    uint8_t PixelRepeatOut;
    uint8_t u8Drv;
    AvTiming timing;          // timing.Vic is the video identification code
    uint16_t PacketFlags;     // 0x80 general control, 0x2000 HDR
    uint8_t au8Spare[4];
} AvVideoContent;

// Copies what a route hands on of an input's video: the timing block and
// the 16 bytes before it, from the TMDS clock to the driver's video flag.
inline void AvCopyVideoTiming(AvVideoContent* pstDst, const AvVideoContent* pstSrc) {
    pstDst->TmdsClock = pstSrc->TmdsClock;
    pstDst->PixelFreq = pstSrc->PixelFreq;
    pstDst->AspectCode = pstSrc->AspectCode;
    pstDst->Video3dStructure = pstSrc->Video3dStructure;
    pstDst->Video3d = pstSrc->Video3d;
    pstDst->PixelRepeat = pstSrc->PixelRepeat;
    pstDst->PixelRepeatOut = pstSrc->PixelRepeatOut;
    pstDst->u8Drv = pstSrc->u8Drv;
    pstDst->timing = pstSrc->timing;
}
static_assert(offsetof(AvVideoContent, timing) - offsetof(AvVideoContent, TmdsClock) == 16,
              "16 bytes from the TMDS clock to the timing block");

// Audio content.
typedef struct AvAudioContent {
    uint32_t AudioSetting;
    uint16_t PacketFlags;     // 0x02 audio InfoFrame, 0x04 ACP, 0x400 channel status
    uint8_t AudioBlkMute;     // audio copy of the black-screen mute
    uint8_t AudioCount;       // passes since the sample rate changed
    uint32_t AudioCoding;
    uint32_t AudioType;       // audio stream type
    uint32_t AudioCodingType;
    uint32_t SampleRateCode;  // 0-6 32..192 kHz, 7 HBR, 8 from the stream
    uint8_t Cs0Mode;          // channel status: CS0 bits 0-1
    uint8_t Cs0Copy;          // CS0 bit 2
    uint8_t Cs0Emphasis;      // CS0 bits 3-5
    uint8_t Cs1Category;      // CS1
    uint8_t Cs2Source;        // CS2 bits 0-3
    uint8_t Cs3Accuracy;      // CS3 bits 4-5
    uint8_t Cs4Length;        // CS4 bits 0-3
    uint8_t u8Spare2;
    uint32_t AudioN;
    uint8_t AudioLayout;      // 1 = layout 1
    uint8_t ChannelCount;
} AvAudioContent;

// Scaler content.
typedef struct AvScalerContent {
    uint8_t Vic;
    uint32_t ColorSpace;
    uint8_t Update;           // 3 = changed since the last set-up (bit 0x1 for Tx core 0, 0x2 for core 1)
    uint8_t OutFormat;        // output format code, set by the driver (3: a 4:2:0 input leaves as YCbCr 4:4:4)
    uint8_t au8Drv[23];       // driver values: [0] the output VIC it chose, [1..22] its timing copy
} AvScalerContent;
constexpr int kScalerOutVic = 0;  // au8Drv index of the scaler's output VIC

// Colour converter content.
typedef struct AvColorContent {
    uint8_t Vic;
    uint32_t InputColorSpace;
    uint32_t InputColorimetry;
    uint32_t OutputColorSpace;
    uint32_t OutputColorimetry;
    uint8_t Update;           // 3 = changed since the last set-up
    uint8_t au8Drv[16];
} AvColorContent;

// CEC content of an HDMI output.
typedef struct AvCecContent {
    uint8_t Enable;           // 1 = CEC on
    uint8_t TxDone;           // chip flag: last transmission acknowledged
    uint8_t TxRetry;          // chip flag: transmission to be repeated
    uint8_t TxFailed;         // chip flag: transmission failed
    uint8_t RxReceived;       // a message was fetched this pass
    uint8_t TxSendFlag;       // AV_CEC_SEND_*
    uint8_t TxLen;            // bytes of TxContent in use (at most 16)
    uint8_t TxContent[16];    // header, opcode, up to 14 operands
    uint8_t LogicAddr;        // own logical address (0 until claimed, then 5)
    uint32_t RxOpcode;        // opcode of the last fetched message
    uint8_t RxLen;
    uint8_t RxContent[17];
    uint8_t PollAddr;         // logical address being polled; 15 = done
    uint16_t Exists;          // bit n: logical address n answered a poll
    uint8_t TxStatus[2];
    uint8_t PollRetry;
    uint8_t InputCount;       // low nibble inputs of the chip, high active input
    uint8_t ArcState;         // 0 none, 1 initiating, 2 initiated, 3 terminating
    uint8_t SysAudioState;    // 0 off, 1 switching on, 2 on, 3 switching off
    uint8_t ArcTries;
} AvCecContent;

// Rx video interrupt flags, one per byte (filled by AvUapiRxGetVideoIntpt).
typedef struct AvVideoIntpt {
    uint8_t AvMute, HdmiModeChg, DeRegenLck, u8Spare3, Vid3dDet, NewTmds, BadTmdsClk, DeepClrChg, PktErr;
    uint8_t AvIfValid, SpdValid, HdrValid, MsValid, VsValid, Isrc1Valid, Isrc2Valid, GamutValid, GcValid;
} AvVideoIntpt;
static_assert(sizeof(AvVideoIntpt) == 18, "18 flag bytes");

// Rx audio interrupt flags, one per byte (filled by AvUapiRxGetAudioIntpt).
typedef struct AvAudioIntpt {
    uint8_t AudChanMode, InternMute, CsDataValid, NChange, CtsThresh, AudFifoOv, AudFifoUn, u8Spare7;
    uint8_t AudioPktErr, AudModeChg, u8Spare10, u8Spare11, AudSampChg, AudPrtyErr, AudIfValid, AcpValid;
} AvAudioIntpt;
static_assert(sizeof(AvAudioIntpt) == 16, "16 flag bytes");

// Content records of a port (null where the type has none).
typedef struct AvPortContent {
    AvRxContent* rx;
    AvTxContent* tx;
    AvRxHdcpContent* rxhdcp;
    AvTxHdcpContent* txhdcp;
    AvVideoContent* video;
    AvAudioContent* audio;
    AvScalerContent* scaler;
    AvColorContent* color;
    AvCecContent* cec;
} AvPortContent;

// One input, output or video processor.
typedef struct AvPort {
    AvDevice* device;
    uint32_t type;
    uint16_t index;
    uint8_t* pu8Misc;               // two-byte area (types other than 10-12)
    uint8_t* PlugRxState;
    uint8_t* PlugRxSpare;
    uint8_t* RxState;
    uint8_t* RxSpare;
    uint8_t* HdcpState;
    uint8_t* HdcpSpare;
    uint8_t* PlugTxState;
    uint8_t* PlugTxSpare;
    uint8_t* TxAuxState;
    uint8_t* TxAuxSpare;
    uint8_t* CecState;
    uint8_t* CecSpare;
    AvPortContent content;
    struct AvPort* hdcpRoot;        // HDCP repeater chain (never filled)
    struct AvPort* hdcpNext;
    struct AvPort* vUpstream;       // video tree
    struct AvPort* vNext;
    struct AvPort* vDownstream;
    struct AvPort* aUpstream;       // audio tree
    struct AvPort* aNext;
    struct AvPort* aDownstream;
    uint8_t core[4];                // [0] Rx/Tx core index, 0xFF = none; [1..3] spare
    struct AvPort* next;            // next port of the device's list
} AvPort;

#endif  // RX_HDMI_AV_TYPES_H

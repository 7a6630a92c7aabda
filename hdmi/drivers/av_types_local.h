// Records the drivers work on (device, port and content records) and the
// register access they use, until the repeater core's own headers land.
#ifndef RX_HDMI_DRIVERS_AV_TYPES_LOCAL_H
#define RX_HDMI_DRIVERS_AV_TYPES_LOCAL_H

#include <cstdint>

// Gives drivers a linked view of the hardware: a device leads to its first port, ports chain
// through next, and each port points back to its device and out to its content records. Register
// access starts from the address word the device points to. These records share names with those
// in hdmi/av_types.h but have different members, so one source file can include only one of the
// two headers.
struct AvPort;

typedef struct AvDevice {
    uint32_t type;
    uint8_t index;
    uint32_t* pu32Addr;
    AvPort* port;
    void* pPriv;
    uint8_t u8BusError;
} AvDevice;

typedef struct AvRxContent {
    uint8_t PlugStable;
    uint8_t TmdsLocked;
    uint8_t Input5v;
    uint8_t HdmiMode;
} AvRxContent;

typedef struct AvRxHdcpContent {
    uint32_t HdcpMode;
} AvRxHdcpContent;

typedef struct AvTxContent {
    uint8_t HdmiSink, TxLocked, PassCount, SetupDone, EdidRetry;
    uint32_t EdidState;
    uint8_t EdidGiveUp;
    uint16_t u16CecPhysAddr;
    uint32_t SinkCaps;
    uint32_t HpdState;
    uint8_t ScdcOn, TmdsManualOff, TmdsOn, MaxResEnable;
    uint16_t MaxWidth, MaxHeight, MaxFrameRate;
} AvTxContent;

typedef struct AvTxHdcpContent {
    uint8_t u8Probed;
} AvTxHdcpContent;

// The pad bytes keep AvMute at offset 4 and BlkMute at offset 6, as in AvMuteGroup.
typedef struct AvMute {
    uint8_t au8Pad[4];
    uint8_t AvMute;
    uint8_t u8Pad;
    uint8_t BlkMute;
    uint8_t u8Pad2;
} AvMute;

typedef struct AvVideoContent {
    uint32_t ColorDepth, ColorSpace, Colorimetry, OutColor;
    AvMute Mute;
    uint16_t TmdsClock, PixelFreq;
    uint8_t PixelRepeat, PixelRepeatOut;
    uint16_t HActive, VActive, FrameRate;
    uint16_t PacketFlags;
} AvVideoContent;

typedef struct AvAudioContent {
    uint16_t PacketFlags;
    uint8_t AudioBlkMute;
    uint32_t AudioType;
    uint8_t u8MutePasses;
} AvAudioContent;

typedef struct AvCecContent {
    uint8_t u8Enable, u8TxDone, u8TxRetry, u8TxFailed, u8MsgReceived, TxSendFlag, u8TxLen;
    uint8_t au8TxBlock[16];
    uint8_t u8LogAddr;
    uint8_t u8RxLen;
    uint8_t au8RxBlock[17];
    uint8_t au8TxStatus[2];
    uint8_t u8InputCount;
} AvCecContent;

// Scaler and color are untyped because no record for them is defined here; cast before use.
typedef struct AvContent {
    AvRxContent* rx;
    AvTxContent* tx;
    AvRxHdcpContent* rxhdcp;
    AvTxHdcpContent* txhdcp;
    AvVideoContent* video;
    AvAudioContent* audio;
    void* scaler;
    void* color;
    AvCecContent* cec;
} AvContent;

typedef struct AvPort {
    AvDevice* device;
    uint32_t type;
    uint16_t index;
    AvContent content;
    AvPort* vup;
    AvPort* aup;
    uint8_t core;
    AvPort* next;
} AvPort;

// Incomplete types here: pointers can be passed on, but member access or sizeof needs the full
// definition.
typedef struct AvVideoIntpt AvVideoIntpt;
typedef struct AvAudioIntpt AvAudioIntpt;

int32_t AvRegReadBlock(uint32_t u32Word, uint32_t u32Reg, uint32_t u32Count, uint8_t* pu8Buf);
int32_t AvRegWriteBlock(uint32_t u32Word, uint32_t u32Reg, uint32_t u32Count, uint8_t* pu8Data);
// With mask 0x30 and shift 4, a register holding 0xA5 yields 2.
int32_t AvRegReadField(uint32_t u32Word, uint32_t u32Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t* pu8Out);
// Writing 1 with mask 0x30 and shift 4 over 0xA5 gives 0x95; value bits outside the mask are
// dropped.
int32_t AvRegWriteField(uint32_t u32Word, uint32_t u32Reg, uint8_t u8Mask, uint8_t u8Shift, uint8_t u8Val);
int32_t AvDebugPrint(const char* pszFmt, ...) __attribute__((format(printf, 1, 2)));

#endif  // RX_HDMI_DRIVERS_AV_TYPES_LOCAL_H

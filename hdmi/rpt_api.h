// The HDMI repeater layer's device API as the application sees it: the
// device handle, the application's callback table, the port video
// information record and the Klm_ operations the application calls.
// Results: 0 success, -1 failure.
#ifndef RX_HDMI_RPT_API_H
#define RX_HDMI_RPT_API_H

#include <cstdint>

typedef struct RPT_DEVICE_ATTR_S RPT_DEVICE_ATTR_S;

// The device handle ("pstRptHandle"); every Klm_ function takes it first and
// every application callback receives it first.
typedef struct RPT_DEVICE_NODE_S {
    uint32_t u32ChipType;  // 0 rpt2k1, 1 rpt2k2, 2 rpt2k6, 3 rpt2k8 (6 in the list head)
    RPT_DEVICE_ATTR_S* pstRptDeviceAttr;
    struct RPT_DEVICE_NODE_S* pstNext;
} RPT_DEVICE_NODE_S;

// Port types of Klm_EnableDevicePort.
enum {
    DEVICE_PORT_TYPE_HDMI_IN = 0,
    DEVICE_PORT_TYPE_HDMI_OUT = 5,
};

// Port video information (52 bytes).
typedef struct RPT_VIDEO_INFO_S {
    uint8_t u8Input5v;      // input: +5V; output: hot-plug state
    uint8_t u8Stable;       // video locked / Tx status
    uint8_t au8Status[5];   // output: [0] is the sink HDCP version byte
    uint8_t u8Reserved;
    uint8_t HdmiMode;       // 1 HDMI, 0 DVI
    uint32_t ColorSpace;
    uint32_t DeepColor;     // 0 24 bit, 1 30, 2 36, 3 48, 4 other
    uint32_t u32HActive;
    uint32_t u32Vactive;
    uint32_t u32HTotal;
    uint32_t u32VTotal;
    uint32_t u32FrameRate;
    uint32_t u32Vic;
    uint32_t TmdsFreq;      // MHz
    uint32_t u32Interlace;
} RPT_VIDEO_INFO_S;
static_assert(sizeof(RPT_VIDEO_INFO_S) == 52, "video information record is 52 bytes");

// Codes the port event callbacks receive.
enum {
    RPT_RX_EVENT_CONNECT = 0,
    RPT_RX_EVENT_DISCONNECT = 1,
    RPT_RX_EVENT_STABLE = 2,
    RPT_RX_EVENT_HDR_INFO = 3,
    RPT_RX_EVENT_AUDIO_CHANGE = 5,
};
enum {
    RPT_RX_HDCP_NONE = 0,
    RPT_RX_HDCP_1P4 = 1,
    RPT_RX_HDCP_2P2 = 2,
};
enum {
    RPT_TX_EVENT_CONNECT = 0,
    RPT_TX_EVENT_DISCONNECT = 1,
    RPT_TX_EVENT_STABLE = 2,
};
// The sink HDCP version of the output HDCP version callback (and of the
// output's video information, au8Status[0]).
enum {
    RPT_TX_HDCP_NONE = 0,
    RPT_TX_HDCP_1P4 = 1,
    RPT_TX_HDCP_2P2 = 2,
};

typedef int32_t (*RPT_PORT_EVENT_FN)(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Code);
typedef int32_t (*RPT_PORT_FN)(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port);
typedef int32_t (*RPT_PORT_EDID_FN)(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t* pu8Edid);
typedef uint8_t (*RPT_I2C_FN)(uint8_t u8Slave, uint16_t u16Reg, uint8_t* pu8Buf, uint32_t u32Count,
                              uint16_t u16Width);

// The twelve slots handed to Klm_CreateRptDevice (the layer keeps a copy).
typedef struct RPT_FUN_HANDLER_S {
    RPT_PORT_EVENT_FN pfnInputPortEvent;              // RPT_RX_EVENT_* (and 4)
    RPT_PORT_EVENT_FN pfnInputPortHdcpEvent;          // RPT_RX_HDCP_*
    RPT_PORT_EVENT_FN pfnOutputPortEvent;             // RPT_TX_EVENT_*
    RPT_PORT_EVENT_FN pfnOutputPortHdcpVersionEvent;  // the sink's HDCP version byte, RPT_TX_HDCP_*
    RPT_PORT_FN pfnOutputPortWithHdcpEvent;
    RPT_PORT_FN pfnOutputPortWithOutHdcpEvent;
    RPT_PORT_EDID_FN pfnOutputPortEdidEvent;          // 256-byte sink EDID
    RPT_PORT_FN pfnOutputPortEdidErrorEvent;
    RPT_PORT_FN pfnOutputPort6GMuteEvent;
    RPT_I2C_FN pfnI2cRead;
    RPT_I2C_FN pfnI2cWrite;
    void* pfnReserved;
} RPT_FUN_HANDLER_S;
static_assert(sizeof(RPT_FUN_HANDLER_S) == 12 * sizeof(void*), "the callback table is twelve pointer slots");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(RPT_FUN_HANDLER_S) == 48, "the callback table is 48 bytes on the 32-bit target");
#endif

// The default input EDID (256 bytes) the application gives to input port 0.
extern const uint8_t g_au8RptDefaultInputEdid[256];

// Host I2C functions of the callback table: 0, or 255 on a failed transfer.
uint8_t i2c_read(uint8_t u8Slave, uint16_t u16Reg, uint8_t* pu8Buf, uint32_t u32Count, uint16_t u16Width);
uint8_t i2c_write(uint8_t u8Slave, uint16_t u16Reg, uint8_t* pu8Buf, uint32_t u32Count, uint16_t u16Width);

int32_t Klm_InitRptDevice(uint32_t u32MaxDevices);
// The new device handle, or NULL.
RPT_DEVICE_NODE_S* Klm_CreateRptDevice(uint32_t u32ChipType, const RPT_FUN_HANDLER_S* pstHandler);
int32_t Klm_EnableDevicePort(RPT_DEVICE_NODE_S* pstHandle, uint32_t u32PortType, uint16_t u16Port);
int32_t Klm_EnableDevice(RPT_DEVICE_NODE_S* pstHandle);
int32_t Klm_BindDviceSrcPortToDesPort(RPT_DEVICE_NODE_S* pstSrc, uint16_t u16SrcPort, RPT_DEVICE_NODE_S* pstDes,
                                      uint16_t u16DesPort, uint32_t u32Mode);
// One pass over every port of the device.
int32_t Klm_DeviceEnableRunning(RPT_DEVICE_NODE_S* pstHandle);
int32_t Klm_GetDeviceOutputPortHpdStatus(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t* pu8Hpd);
int32_t Klm_GetRptDeviceInputPortVideoInfo(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port,
                                           RPT_VIDEO_INFO_S* pstInfo);
int32_t Klm_GetRptDeviceOutputPortVideoInfo(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port,
                                            RPT_VIDEO_INFO_S* pstInfo);
int32_t Klm_SetRptDeviceInputPortEdid(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, const uint8_t* pu8Edid);
int32_t Klm_SetRptDeviceInputPortEdidDataUpdate(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port,
                                                const uint8_t* pu8Edid);
// Input encryption requirement: 0 none, 1 HDCP 1.4, 2 HDCP 2.2.
int32_t Klm_SetRptDeviceForceVideoHdcpEncrypt(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Hdcp);
// Output HDCP version: 0 none, 3 HDCP 1.4, 5 HDCP 2.2.
int32_t Klm_SetRptDeviceOutPutPortHdcpVersion(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Version);
// 1 closes the output (TMDS off), 0 opens it.
int32_t Klm_SetRptDeviceOutputPortClose(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Close);

// Operations the application does not call.
struct AvAudioContent;
int32_t Klm_DeleteRptDevice(RPT_DEVICE_NODE_S* pstHandle);
int32_t Klm_DeInitRptDevice(void);
// Closes the output's TMDS; its links stay.
int32_t Klm_UnBindDeviceDesPort(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port);
// Lock-delay limit of an input in passes (default 30).
int32_t Klm_SetDeviceInputPortHpdTimer(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint16_t u16Value);
int32_t Klm_GetRptDeviceInPutPortEdidData(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t* pu8Edid);
int32_t Klm_GetRptDeviceOutPutPortEdidData(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t* pu8Edid);
// Enables the output's maximum resolution limit (width, height, frame rate).
int32_t Klm_GetRptDeviceOutPutPortMaxRes(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint16_t u16MaxH,
                                         uint16_t u16MaxV, uint16_t u16MaxRate);
int32_t Klm_GetRptDeviceOutPutPortHdcpVersion(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t* pu32Version);
int32_t Klm_SetRptDeviceOutputPortDownScaler(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16TxPort, uint16_t u16Scaler);
int32_t Klm_SetRptDeviceOutputPortConverColor(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16TxPort, uint16_t u16Color);
int32_t Klm_SetRptDeviceOutputPortDownVideoDepth(RPT_DEVICE_NODE_S* pstHandle);
int32_t Klm_GetRptDevicePortHdrInfo(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t* pu8Buf);
int32_t Klm_SetRptDevicePortHdrInfo(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t* pu8Buf);
int32_t Klm_SetRptDevicePortCECEnable(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint8_t u8Enable);
int32_t Klm_SetRptDevicePortAudioContent(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port,
                                         const AvAudioContent* pstAudio);
int32_t Klm_GetRptDevicePortAudioContent(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, AvAudioContent* pstAudio);
// Chip type 2 only; the port is an HDMI input, value 0-5.
int32_t Klm_SetRpt2k6DeviceOutputPortAdaptive(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16RxPort, uint8_t u8Value);
// Stored black mute of an output, applied with its next Tx black mute.
int32_t Klm_SetRptDeviceOutputPortBlackMute(RPT_DEVICE_NODE_S* pstHandle, uint16_t u16Port, uint32_t u32Mute);

#endif  // RX_HDMI_RPT_API_H

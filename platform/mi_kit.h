// The SoC media kit as the media layer calls it: system (binding, buffers,
// time base), video decoder, display, HDMI transmitter and audio output.
//
// Every call returns 0 or an error code with bit 31 set (so it reads as a
// negative s32). On the host the kit is a stand-in of our own
// (platform/host/kit_*.cc, controls in platform/host/mi_kit_sim.h) that keeps
// per-module state and refuses calls made out of order.
// The records carry only the fields the media layer sets or reads.
#ifndef RX_PLATFORM_MI_KIT_H
#define RX_PLATFORM_MI_KIT_H

#include <cstdint>

// ---------------------------------------------------------------------------
// Error codes: 0xA0000000 | module << 16 | reason.

enum {
    MI_KIT_MOD_SYS = 0,
    MI_KIT_MOD_VDEC = 8,
    MI_KIT_MOD_DISP = 15,
    MI_KIT_MOD_HDMI = 20,
    MI_KIT_MOD_AO = 22,
};
enum {
    MI_KIT_ERR_ILLEGAL_PARAM = 1,
    MI_KIT_ERR_NULL_PTR = 2,
    MI_KIT_ERR_NOT_INIT = 3,     // module or device not initialised/enabled
    MI_KIT_ERR_NOT_CONFIG = 4,   // attributes never set
    MI_KIT_ERR_NOT_PERM = 5,     // call out of order
    MI_KIT_ERR_EXIST = 6,
    MI_KIT_ERR_UNEXIST = 7,
    MI_KIT_ERR_BUSY = 8,
    MI_KIT_ERR_NOMEM = 9,
    MI_KIT_ERR_FAILED = 10,
};
constexpr uint32_t MI_KIT_ERR(uint32_t u32Mod, uint32_t u32Reason) {
    return 0xA0000000u | (u32Mod << 16) | u32Reason;
}
constexpr int32_t MI_KIT_CODE(uint32_t u32Mod, uint32_t u32Reason) {
    return static_cast<int32_t>(MI_KIT_ERR(u32Mod, u32Reason));
}

// ---------------------------------------------------------------------------
// System

typedef struct MI_SYS_CHN_PORT_S {
    uint32_t eModId;  // MI_KIT_MOD_VDEC or MI_KIT_MOD_DISP
    uint32_t u32DevId;
    uint32_t u32ChnId;
    uint32_t u32PortId;
} MI_SYS_CHN_PORT_S;

enum { MI_SYS_PIXEL_FMT_NV12 = 11 };
enum { MI_SYS_BUF_TYPE_FRAME = 1 };

typedef struct MI_SYS_BUF_CONF_S {
    uint32_t eBufType;        // MI_SYS_BUF_TYPE_FRAME
    uint64_t u64TargetPts;
    uint16_t u16Width;
    uint16_t u16Height;
    uint32_t ePixelFormat;    // MI_SYS_PIXEL_FMT_NV12
} MI_SYS_BUF_CONF_S;

typedef struct MI_SYS_BUF_INFO_S {
    uint32_t eBufType;
    uint64_t u64Pts;
    uint8_t bEndOfStream;
    uint32_t ePixelFormat;
    uint16_t u16Width;
    uint16_t u16Height;
    void* pVirAddr[2];        // NV12: luma, then the interleaved chroma right after it
    uint32_t u32Stride[2];
    uint32_t u32BufSize;      // bytes from pVirAddr[0]
} MI_SYS_BUF_INFO_S;

typedef uint32_t MI_SYS_BUF_HANDLE;

int32_t MI_SYS_Init(void);
int32_t MI_SYS_Exit(void);
int32_t MI_SYS_GetVersion(char* pszVersion, uint32_t u32Len);
int32_t MI_SYS_GetCurPts(uint64_t* pu64Pts);
int32_t MI_SYS_InitPtsBase(uint64_t u64PtsBase);
int32_t MI_SYS_SyncPts(uint64_t u64Pts);
int32_t MI_SYS_BindChnPort(const MI_SYS_CHN_PORT_S* pstSrc, const MI_SYS_CHN_PORT_S* pstDst, uint32_t u32SrcFrmrate,
                           uint32_t u32DstFrmrate);
int32_t MI_SYS_UnBindChnPort(const MI_SYS_CHN_PORT_S* pstSrc, const MI_SYS_CHN_PORT_S* pstDst);
int32_t MI_SYS_SetChnOutputPortDepth(const MI_SYS_CHN_PORT_S* pstPort, uint32_t u32UserDepth, uint32_t u32BufQueueDepth);
int32_t MI_SYS_ChnInputPortGetBuf(const MI_SYS_CHN_PORT_S* pstPort, const MI_SYS_BUF_CONF_S* pstConf,
                                  MI_SYS_BUF_INFO_S* pstInfo, MI_SYS_BUF_HANDLE* phBuf, int32_t s32TimeoutMs);
int32_t MI_SYS_ChnInputPortPutBuf(MI_SYS_BUF_HANDLE hBuf, MI_SYS_BUF_INFO_S* pstInfo, uint8_t bDropBuf);

// ---------------------------------------------------------------------------
// Video decoder

enum { MI_VDEC_CODEC_H264 = 0, MI_VDEC_CODEC_H265 = 1, MI_VDEC_CODEC_JPEG = 2 };

typedef struct MI_VDEC_INIT_PARAM_S {
    uint32_t u32Reserved;
} MI_VDEC_INIT_PARAM_S;

typedef struct MI_VDEC_CHN_ATTR_S {
    uint32_t eCodecType;      // MI_VDEC_CODEC_*
    uint32_t u32BufSize;      // bytes of the stream buffer
    uint32_t u32Priority;
    uint32_t u32PicWidth;     // largest picture
    uint32_t u32PicHeight;
    uint32_t eVideoMode;      // 1: every send carries one whole frame
    uint32_t eDpbBufMode;
    uint32_t u32RefFrameNum;
} MI_VDEC_CHN_ATTR_S;

typedef struct MI_VDEC_OUTPUT_PORT_ATTR_S {
    uint16_t u16Width;
    uint16_t u16Height;
} MI_VDEC_OUTPUT_PORT_ATTR_S;

// One compressed access unit handed to the decoder.
typedef struct MI_VDEC_STREAM_S {
    uint8_t* pu8Addr;
    uint32_t u32Len;
    uint64_t u64PTS;
    uint8_t bEndOfFrame;
    uint8_t bEndOfStream;
} MI_VDEC_STREAM_S;

int32_t MI_VDEC_InitDev(const MI_VDEC_INIT_PARAM_S* pstInit);
int32_t MI_VDEC_DeInitDev(void);
int32_t MI_VDEC_CreateChn(uint32_t u32Chn, const MI_VDEC_CHN_ATTR_S* pstAttr);
int32_t MI_VDEC_DestroyChn(uint32_t u32Chn);
int32_t MI_VDEC_SetDisplayMode(uint32_t u32Chn, uint32_t eMode);
int32_t MI_VDEC_StartChn(uint32_t u32Chn);
int32_t MI_VDEC_StopChn(uint32_t u32Chn);
int32_t MI_VDEC_SetOutputPortAttr(uint32_t u32Chn, const MI_VDEC_OUTPUT_PORT_ATTR_S* pstAttr);
// Decodes the access unit at once (s32TimeoutMs -1 waits without limit).
int32_t MI_VDEC_SendStream(uint32_t u32Chn, const MI_VDEC_STREAM_S* pstStream, int32_t s32TimeoutMs);

// ---------------------------------------------------------------------------
// Display

typedef struct MI_DISP_PUB_ATTR_S {
    uint32_t u32BgColor;      // 0xRRGGBB
    uint32_t eIntfType;       // 5: HDMI
    uint32_t eIntfSync;       // timing index
} MI_DISP_PUB_ATTR_S;

typedef struct MI_DISP_WINDOW_S {
    uint16_t u16X;
    uint16_t u16Y;
    uint16_t u16Width;
    uint16_t u16Height;
} MI_DISP_WINDOW_S;

typedef struct MI_DISP_VIDEOLAYER_ATTR_S {
    MI_DISP_WINDOW_S stDispWin;
    uint32_t u32LayerWidth;
    uint32_t u32LayerHeight;
    uint32_t ePixFormat;      // MI_SYS_PIXEL_FMT_NV12
} MI_DISP_VIDEOLAYER_ATTR_S;

typedef struct MI_DISP_INPUTPORT_ATTR_S {
    MI_DISP_WINDOW_S stDispWin;
    uint16_t u16SrcWidth;
    uint16_t u16SrcHeight;
} MI_DISP_INPUTPORT_ATTR_S;

typedef struct MI_DISP_HDMI_PARAM_S {
    uint32_t eCscMatrix;      // first field; the media layer sets it to 0
    uint32_t u32Luma;
    uint32_t u32Contrast;
    uint32_t u32Hue;
    uint32_t u32Saturation;
} MI_DISP_HDMI_PARAM_S;

int32_t MI_DISP_SetPubAttr(uint32_t u32Dev, const MI_DISP_PUB_ATTR_S* pstAttr);
int32_t MI_DISP_Enable(uint32_t u32Dev);
int32_t MI_DISP_Disable(uint32_t u32Dev);
int32_t MI_DISP_BindVideoLayer(uint32_t u32Layer, uint32_t u32Dev);
int32_t MI_DISP_UnBindVideoLayer(uint32_t u32Layer, uint32_t u32Dev);
int32_t MI_DISP_SetVideoLayerAttr(uint32_t u32Layer, const MI_DISP_VIDEOLAYER_ATTR_S* pstAttr);
int32_t MI_DISP_GetVideoLayerAttr(uint32_t u32Layer, MI_DISP_VIDEOLAYER_ATTR_S* pstAttr);
int32_t MI_DISP_EnableVideoLayer(uint32_t u32Layer);
int32_t MI_DISP_DisableVideoLayer(uint32_t u32Layer);
int32_t MI_DISP_SetInputPortAttr(uint32_t u32Layer, uint32_t u32Port, const MI_DISP_INPUTPORT_ATTR_S* pstAttr);
int32_t MI_DISP_GetInputPortAttr(uint32_t u32Layer, uint32_t u32Port, MI_DISP_INPUTPORT_ATTR_S* pstAttr);
int32_t MI_DISP_EnableInputPort(uint32_t u32Layer, uint32_t u32Port);
int32_t MI_DISP_DisableInputPort(uint32_t u32Layer, uint32_t u32Port);
int32_t MI_DISP_SetInputPortSyncMode(uint32_t u32Layer, uint32_t u32Port, uint32_t eMode);
int32_t MI_DISP_GetHdmiParam(uint32_t u32Dev, MI_DISP_HDMI_PARAM_S* pstParam);
int32_t MI_DISP_SetHdmiParam(uint32_t u32Dev, const MI_DISP_HDMI_PARAM_S* pstParam);

// ---------------------------------------------------------------------------
// HDMI transmitter

enum { MI_HDMI_EVENT_HOTPLUG = 0, MI_HDMI_EVENT_NO_PLUG = 1 };
enum { MI_HDMI_OUTPUT_MODE_HDMI = 0, MI_HDMI_OUTPUT_MODE_DVI = 2 };

// Called on the kit's own thread when the sink's hot-plug state changes.
typedef int32_t (*MI_HDMI_EVENT_FN)(uint32_t u32Dev, uint32_t u32Event, void* pEventParam, void* pUserData);

typedef struct MI_HDMI_INIT_PARAM_S {
    MI_HDMI_EVENT_FN pfnHdmiEventCallback;
    void* pCallBackArgs;
} MI_HDMI_INIT_PARAM_S;

typedef struct MI_HDMI_SINK_INFO_S {
    uint8_t bConnected;
    uint8_t bSupportHdmi;     // 0: DVI sink
    uint8_t bSupportYuv;
    uint8_t u8Reserved;
} MI_HDMI_SINK_INFO_S;

typedef struct MI_HDMI_AUDIO_ATTR_S {
    uint8_t bEnableAudio;
    uint8_t bIsMultiChannel;
    uint32_t eBitDepth;       // bits per sample
    uint32_t eCodeType;       // 0: PCM
    uint32_t eSampleRate;     // sample-rate code 1..5
} MI_HDMI_AUDIO_ATTR_S;

typedef struct MI_HDMI_INFOFRAME_ATTR_S {
    uint8_t bEnableAviInfoFrame;
    uint8_t bEnableAudInfoFrame;
    uint8_t bEnableSpdInfoFrame;
} MI_HDMI_INFOFRAME_ATTR_S;

typedef struct MI_HDMI_VIDEO_ATTR_S {
    uint8_t bEnableVideo;
    uint32_t eColorType;      // output colour space
    uint32_t eInColorType;    // input colour space
    uint32_t eDeepColorMode;
    uint32_t eTimingType;     // HDMI timing code
    uint32_t eOutputMode;     // MI_HDMI_OUTPUT_MODE_*
} MI_HDMI_VIDEO_ATTR_S;

typedef struct MI_HDMI_ATTR_S {
    uint8_t bConnect;
    MI_HDMI_AUDIO_ATTR_S stAudioAttr;
    MI_HDMI_INFOFRAME_ATTR_S stEnInfoFrame;
    MI_HDMI_VIDEO_ATTR_S stVideoAttr;
} MI_HDMI_ATTR_S;

typedef struct MI_HDMI_EDID_S {
    uint8_t bEdidValid;
    uint32_t u32Edidlength;
    uint8_t au8Edid[512];
} MI_HDMI_EDID_S;
static_assert(sizeof(MI_HDMI_EDID_S) == 520, "EDID record is 520 bytes");

int32_t MI_HDMI_Init(const MI_HDMI_INIT_PARAM_S* pstInit);
int32_t MI_HDMI_DeInit(void);
int32_t MI_HDMI_Open(uint32_t u32Dev);
int32_t MI_HDMI_Close(uint32_t u32Dev);
int32_t MI_HDMI_Start(uint32_t u32Dev);
int32_t MI_HDMI_Stop(uint32_t u32Dev);
int32_t MI_HDMI_GetSinkInfo(uint32_t u32Dev, MI_HDMI_SINK_INFO_S* pstInfo);
int32_t MI_HDMI_GetAttr(uint32_t u32Dev, MI_HDMI_ATTR_S* pstAttr);
int32_t MI_HDMI_SetAttr(uint32_t u32Dev, const MI_HDMI_ATTR_S* pstAttr);
int32_t MI_HDMI_SetAvMute(uint32_t u32Dev, uint8_t bMute);
int32_t MI_HDMI_ForceGetEdid(uint32_t u32Dev, MI_HDMI_EDID_S* pstEdid);

// ---------------------------------------------------------------------------
// Audio output

typedef struct MI_AUDIO_ATTR_S {
    uint32_t eSamplerate;     // Hz
    uint32_t eBitwidth;       // 0: 16 bits, 1: 24 bits
    uint32_t eWorkmode;
    uint32_t eSoundmode;      // 0 mono, 1 stereo
    uint32_t u32FrmNum;
    uint32_t u32PtNumPerFrm;
    uint32_t u32CodecChnCnt;
    uint32_t u32ChnCnt;
    uint32_t bSyncClock;
} MI_AUDIO_ATTR_S;

typedef struct MI_AUDIO_FRAME_S {
    uint32_t eBitwidth;
    uint32_t eSoundmode;
    void* pVirAddr;
    uint64_t u64TimeStamp;
    uint32_t u32Seq;
    uint32_t u32Len;          // bytes at pVirAddr
} MI_AUDIO_FRAME_S;

int32_t MI_AO_SetPubAttr(uint32_t u32Dev, const MI_AUDIO_ATTR_S* pstAttr);
int32_t MI_AO_GetPubAttr(uint32_t u32Dev, MI_AUDIO_ATTR_S* pstAttr);
int32_t MI_AO_Enable(uint32_t u32Dev);
int32_t MI_AO_Disable(uint32_t u32Dev);
int32_t MI_AO_EnableChn(uint32_t u32Dev, uint32_t u32Chn);
int32_t MI_AO_DisableChn(uint32_t u32Dev, uint32_t u32Chn);
int32_t MI_AO_ClearChnBuf(uint32_t u32Dev, uint32_t u32Chn);
int32_t MI_AO_SetVolume(uint32_t u32Dev, int32_t s32VolumeDb);
int32_t MI_AO_SendFrame(uint32_t u32Dev, uint32_t u32Chn, const MI_AUDIO_FRAME_S* pstFrame, int32_t s32TimeoutMs);

#endif  // RX_PLATFORM_MI_KIT_H

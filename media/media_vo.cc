// Media layer, video side: kit system and time base, the decoder channel,
// display device, layer and input port, the decoder-to-display binding, the
// still picture and the display's EDID.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/step.h"
#include "media/media.h"

namespace {

constexpr uint32_t kModVdec = MI_KIT_MOD_VDEC;  // 8
constexpr uint32_t kModDisp = MI_KIT_MOD_DISP;  // 15
// Used for both the video layer and the still picture's buffer, so the two agree on the pixel
// layout.
constexpr uint32_t kPixelNv12 = MI_SYS_PIXEL_FMT_NV12;
constexpr uint32_t kIntfHdmi = 5;

// A row's position in the table below is its timing index, so rows may not be reordered or
// removed. Index 16 is the fifth entry of the third row: 1920x1080 at 60.
struct Timing {
    uint16_t u16W;
    uint16_t u16H;
    uint16_t u16Rate;
};
// By timing index; 0 x 0 is not supported.
constexpr Timing kTimings[] = {
    {720, 576, 25},   {720, 480, 30},    {0, 0, 0},         {0, 0, 0},         {0, 0, 0},        {0, 0, 0},
    {720, 480, 60},   {720, 576, 50},    {1280, 720, 50},   {1280, 720, 60},   {1920, 1080, 24}, {1920, 1080, 25},
    {1920, 1080, 30}, {1920, 1080, 50},  {1920, 1080, 60},  {1920, 1080, 50},  {1920, 1080, 60}, {640, 480, 60},
    {800, 600, 60},   {1024, 768, 60},   {1280, 1024, 60},  {1366, 768, 60},   {1440, 900, 60},  {1280, 800, 60},
    {1680, 1050, 60}, {1920, 2160, 30},  {1600, 1200, 60},  {1920, 1200, 60},  {2560, 1440, 30},
};
// Fails the build when a row is added or lost, which would otherwise shift the meaning of the
// indices after it.
static_assert(sizeof(kTimings) / sizeof(kTimings[0]) == 29, "timing indices 0..28");

// A narrower set than the table. Indices 13 and 14, for example, have a size there but are missing
// here, so Media_VO_CheckIntfSync replaces them with the default.
constexpr uint32_t kAcceptedSyncs[] = {6, 7, 8, 9, 10, 11, 12, 15, 16, 19, 20, 21, 22, 23, 24, 26};

// Builds the address of a module's channel for the binding, depth and buffer calls. Device and
// port are fixed at 0, so only the module and channel tell two ends apart.
MI_SYS_CHN_PORT_S Port(uint32_t u32Mod, uint32_t u32Chn) {
    MI_SYS_CHN_PORT_S st;
    st.eModId = u32Mod;
    st.u32DevId = 0;
    st.u32ChnId = u32Chn;
    st.u32PortId = 0;
    return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// System

int32_t Media_Sys_Init(void) {
    // In this function only negative results count as failures, while the decoder and display
    // calls below treat every nonzero result as one. The kit's own code is returned unchanged.
    int32_t s32Ret = MI_SYS_Init();
    if (s32Ret < 0) {
        LOG_ERR("MI_SYS_Init failed 0x%x\n", s32Ret);
        return s32Ret;
    }
    char azVersion[128];
    memset(azVersion, 0, sizeof(azVersion));
    // The version text is not used further; the call matters here only through its result, which
    // can end the start-up.
    s32Ret = MI_SYS_GetVersion(azVersion, sizeof(azVersion));
    if (s32Ret < 0) {
        LOG_ERR("MI_SYS_GetVersion failed 0x%x\n", s32Ret);
        return s32Ret;
    }
    uint64_t u64Pts = 0;
    s32Ret = MI_SYS_GetCurPts(&u64Pts);
    if (s32Ret < 0) {
        LOG_ERR("MI_SYS_GetCurPts failed 0x%x\n", s32Ret);
        return s32Ret;
    }
    // The time base is set before it is synchronised, and both come after the system is up.
    // Media_Sys_Init succeeds only when all five kit calls did.
    s32Ret = MI_SYS_InitPtsBase(0xF1237890F1237890ull);
    if (s32Ret < 0) {
        LOG_ERR("MI_SYS_InitPtsBase failed 0x%x\n", s32Ret);
        return s32Ret;
    }
    s32Ret = MI_SYS_SyncPts(0xE1237890E1237890ull);
    if (s32Ret < 0) {
        LOG_ERR("MI_SYS_SyncPts failed 0x%x\n", s32Ret);
        return s32Ret;
    }
    return 0;
}

int32_t MI_Media_Init(void) {
    return RX_StepOut("Media_Sys_Init", Media_Sys_Init());
}

// Nothing is left to do here, because MI_Media_Vdec_CreateChn initialises the decoder device
// itself.
int32_t MI_Media_vdecInit(void) { return 0; }

int32_t MI_Media_Exit(void) {
    // The kit's result is dropped, so the caller sees 0 whatever happens. Media_Sys_Exit does the
    // same under another name.
    MI_SYS_Exit();
    return 0;
}

int32_t Media_Sys_Exit(void) {
    MI_SYS_Exit();
    return 0;
}

// MI_Media_Vdec_DestroyChn also makes this call at its end; here it is available without a
// channel.
int32_t MI_Media_vdecExit(void) { return MI_VDEC_DeInitDev(); }

// ---------------------------------------------------------------------------
// Decoder

int32_t MI_Media_Vdec_CreateChn(int32_t s32VdecChn, const MEDIA_VDEC_ATTR_S* pstVdecAttr) {
    if (pstVdecAttr == nullptr) return -1;
    LOG_TDBG("MI VDEC InitDev\n");
    MI_VDEC_INIT_PARAM_S stInit;
    memset(&stInit, 0, sizeof(stInit));
    // The device has to be up before a channel can be created on it, so this comes first and ends
    // the function on failure.
    if (RX_StepOut("MI_VDEC_InitDev", MI_VDEC_InitDev(&stInit)) != 0) return -1;
    // The type is unsigned, so this one test limits it to 0, 1 or 2. The accepted number is passed
    // to the kit without translation.
    if (pstVdecAttr->enType > 2) {
        printf("err type ");
        fflush(stdout);
        return -1;
    }
    MI_VDEC_CHN_ATTR_S stAttr;
    memset(&stAttr, 0, sizeof(stAttr));
    stAttr.eCodecType = pstVdecAttr->enType;
    // Two bytes for each pixel of the picture: 1920 x 1080 gives 4147200. The product is 32-bit,
    // so the width and height must be small enough for it not to wrap.
    stAttr.u32BufSize = 2 * pstVdecAttr->u32Width * pstVdecAttr->u32Height;
    stAttr.u32Priority = 0;
    stAttr.u32PicWidth = pstVdecAttr->u32Width;
    stAttr.u32PicHeight = pstVdecAttr->u32Height;
    stAttr.eVideoMode = 1;  // frame mode: every send carries one whole frame
    stAttr.eDpbBufMode = 1;
    stAttr.u32RefFrameNum = 2;
    LOG_TDBG("pstVdecAttr->enType[%u] eCodecType[%u]\n", pstVdecAttr->enType, stAttr.eCodecType);
    LOG_TDBG("VDEC: eCodecType[%u] u32BufSize[%u] u32Priority[%u] u32PicWidth[%u] u32PicHeight[%u]\n eVideoMode[%u] "
             "eDpbBufMode[%u] u32RefFrameNum[%u]\n",
             stAttr.eCodecType, stAttr.u32BufSize, stAttr.u32Priority, stAttr.u32PicWidth, stAttr.u32PicHeight,
             stAttr.eVideoMode, stAttr.eDpbBufMode, stAttr.u32RefFrameNum);
    uint32_t u32Chn = (uint32_t)s32VdecChn;
    int32_t s32Ret = MI_VDEC_CreateChn(u32Chn, &stAttr);
    if (s32Ret != 0) {
        LOG_ERR("MI_VDEC_CreateChn failed errno 0x%x \n", s32Ret);
        return s32Ret;
    }
    // The display mode is set between creating and starting the channel, so it is in place before
    // the first frame can be decoded.
    s32Ret = MI_VDEC_SetDisplayMode(u32Chn, 0);
    if (s32Ret != 0) {
        printf("MI_VDEC_SetDisplayMode failed errno 0x%x \n", s32Ret);
        return s32Ret;
    }
    s32Ret = MI_VDEC_StartChn(u32Chn);
    if (s32Ret != 0) {
        LOG_ERR("MI_VDEC_StartChn error, chn:%d, %#x\n", s32VdecChn, s32Ret);
        return s32Ret;
    }
    MI_VDEC_OUTPUT_PORT_ATTR_S stOut;
    // The output takes the size of the coded picture. The kit's fields have 16 bits, so a width or
    // height above 65535 would be cut.
    stOut.u16Width = (uint16_t)pstVdecAttr->u32Width;
    stOut.u16Height = (uint16_t)pstVdecAttr->u32Height;
    LOG_TDBG("u16Width [%u]  u16Height [%u]\n", stOut.u16Width, stOut.u16Height);
    s32Ret = MI_VDEC_SetOutputPortAttr(u32Chn, &stOut);
    if (s32Ret != 0) {
        LOG_ERR("MI_VDEC_SetOutputPortAttr error, chn:%d, %X\n", s32VdecChn, s32Ret);
        return s32Ret;
    }
    return 0;
}

int32_t MI_Media_Vdec_DestroyChn(int32_t s32VdecChn) {
    // Each step runs even if the one before it failed, so that as much as possible is released.
    // The order is the reverse of the creation: stop, destroy, then the device. The result is 0 in
    // every case.
    int32_t s32Ret = MI_VDEC_StopChn((uint32_t)s32VdecChn);
    if (s32Ret != 0) printf("MI_MPI_VDEC_StopRecvStream failed errno 0x%x \n", s32Ret);
    s32Ret = MI_VDEC_DestroyChn((uint32_t)s32VdecChn);
    if (s32Ret != 0) printf("MI_MPI_VDEC_DestroyChn failed errno 0x%x \n", s32Ret);
    MI_VDEC_DeInitDev();
    return 0;
}

int32_t MI_Media_Vdec_SendStream(int32_t s32VdecChn, MI_VDEC_STREAM_S* pstVdecStream) {
    int32_t s32Ret = MI_VDEC_SendStream((uint32_t)s32VdecChn, pstVdecStream, -1);
    // A failure shows only in the log. The caller gets 0 either way and cannot use the result to
    // decide on sending the frame again.
    if (s32Ret != 0) LOG_ERR("MI_VDEC_SendStream failed errno 0x%x \n", s32Ret);
    return 0;
}

int32_t MI_Media_Vdec_ClearChn(int32_t s32VdecChn) {
    (void)s32VdecChn;
    return 0;
}

// ---------------------------------------------------------------------------
// Display

int32_t Media_VO_GetWH(uint32_t enIntfSync, uint32_t* pu32W, uint32_t* pu32H, uint32_t* pu32Frm) {
    // The range test stands first so that the table is not read past its end. A width of 0 marks
    // the gaps at indices 2 to 5, which are refused like an index of 29 or more.
    if (enIntfSync >= sizeof(kTimings) / sizeof(kTimings[0]) || kTimings[enIntfSync].u16W == 0) {
        LOG_ERR("vo enIntfSync not support!\n");
        return -1;
    }
    // The outputs are written only after every test has passed, so on -1 the caller's values are
    // unchanged.
    if (pu32W == nullptr || pu32H == nullptr || pu32Frm == nullptr) return -1;
    *pu32W = kTimings[enIntfSync].u16W;
    *pu32H = kTimings[enIntfSync].u16H;
    *pu32Frm = kTimings[enIntfSync].u16Rate;
    return 0;
}

uint32_t Media_VO_CheckIntfSync(uint32_t enIntfSync) {
    for (uint32_t k : kAcceptedSyncs) {
        // An accepted index comes back unchanged and anything else becomes 16, so the caller gets
        // a usable timing without an error path. Index 14, for example, gives 16.
        if (k == enIntfSync) return enIntfSync;
    }
    return MEDIA_INTF_SYNC_DEFAULT;
}

int32_t Media_VO_StartDevLayer(int32_t s32VoDev, const MI_DISP_PUB_ATTR_S* pstPubAttr) {
    if (pstPubAttr == nullptr) return -1;
    uint32_t u32Dev = (uint32_t)s32VoDev;
    // The public attributes carry the interface type and timing, so they are set before the device
    // is enabled.
    if (RX_STEP_LOG(nullptr, MI_DISP_SetPubAttr(u32Dev, pstPubAttr)) != 0) return -1;
    if (RX_STEP_LOG(nullptr, MI_DISP_Enable(u32Dev)) != 0) return -1;
    uint32_t u32W = 0, u32H = 0, u32Rate = 0;
    if (RX_STEP_LOG(nullptr, Media_VO_GetWH(pstPubAttr->eIntfSync, &u32W, &u32H, &u32Rate)) != 0) return -1;
    MI_DISP_VIDEOLAYER_ATTR_S stLayer;
    memset(&stLayer, 0, sizeof(stLayer));
    stLayer.stDispWin.u16X = 0;
    stLayer.stDispWin.u16Y = 0;
    // The window and the layer both take the full size of the timing, so the layer fills the
    // screen. Index 9 gives 1280x720 for each.
    stLayer.stDispWin.u16Width = (uint16_t)u32W;
    stLayer.stDispWin.u16Height = (uint16_t)u32H;
    stLayer.u32LayerWidth = u32W;
    stLayer.u32LayerHeight = u32H;
    stLayer.ePixFormat = kPixelNv12;
    const uint32_t u32Layer = 0;
    // Failures of binding, setting and reading back are only logged. Whether the layer can be
    // enabled decides the result of the function.
    int32_t s32Ret = MI_DISP_BindVideoLayer(u32Layer, u32Dev);
    if (s32Ret != 0) LOG_ERR("MI_DISP_BindVideoLayer error, chn:%d, %#X\n", u32Layer, s32Ret);
    s32Ret = MI_DISP_SetVideoLayerAttr(u32Layer, &stLayer);
    if (s32Ret != 0) LOG_ERR("MI_DISP_SetVideoLayerAttr error, chn:%d, %#X\n", u32Layer, s32Ret);
    // The read-back overwrites stLayer, which is not used again afterwards.
    s32Ret = MI_DISP_GetVideoLayerAttr(u32Layer, &stLayer);
    if (s32Ret != 0) LOG_ERR("MI_DISP_GetVideoLayerAttr error, chn:%d, %#X\n", u32Layer, s32Ret);
    s32Ret = MI_DISP_EnableVideoLayer(u32Layer);
    if (s32Ret != 0) {
        LOG_ERR("MI_DISP_EnableVideoLayer error, chn:%d, %X\n", u32Layer, s32Ret);
        return s32Ret;
    }
    return 0;
}

int32_t Media_VO_StopDevLayer(int32_t s32VoDev) {
    uint32_t u32Dev = (uint32_t)s32VoDev;
    // Taking down runs against the order of the start: the layer is disabled, then unbound, then
    // the device is disabled. A failure here returns before the device is touched.
    int32_t s32Ret = MI_DISP_DisableVideoLayer(u32Dev);
    if (s32Ret != 0) {
        LOG_ERR("failed with %#x! [%d]\n", s32Ret, s32VoDev);
        perror("MI_DISP_DisableVideoLayer");
        return -1;
    }
    MI_DISP_UnBindVideoLayer(0, 0);
    return RX_STEP_LOG(nullptr, MI_DISP_Disable(u32Dev));
}

int32_t Media_VO_EnableChn(int32_t s32VoLayer, int32_t s32VoChn, MI_DISP_INPUTPORT_ATTR_S* pstChnAttr) {
    if (pstChnAttr == nullptr) return -1;
    uint32_t u32Layer = (uint32_t)s32VoLayer, u32Port = (uint32_t)s32VoChn;
    // Clears the lowest bit, so 1367 becomes 1366. NV12 keeps one colour sample for each 2 x 2
    // block of pixels, and even positions and sizes keep the window on that grid. The caller's
    // structure is changed.
    pstChnAttr->stDispWin.u16X &= (uint16_t)~1u;
    pstChnAttr->stDispWin.u16Y &= (uint16_t)~1u;
    pstChnAttr->stDispWin.u16Width &= (uint16_t)~1u;
    pstChnAttr->stDispWin.u16Height &= (uint16_t)~1u;
    int32_t s32Ret = MI_DISP_SetInputPortAttr(u32Layer, u32Port, pstChnAttr);
    // Each call runs only if the one before succeeded, so the first error reaches the test below.
    // The read-back also replaces the caller's attributes with the values the kit holds.
    if (s32Ret == 0) s32Ret = MI_DISP_GetInputPortAttr(u32Layer, u32Port, pstChnAttr);
    if (s32Ret == 0) s32Ret = MI_DISP_EnableInputPort(u32Layer, u32Port);
    if (s32Ret == 0) s32Ret = MI_DISP_SetInputPortSyncMode(u32Layer, u32Port, 2);
    if (s32Ret != 0) {
        printf("failed with %#x!\n", s32Ret);
        return -1;
    }
    return 0;
}

int32_t Media_VO_DisableChn(int32_t s32VoLayer, int32_t s32VoChn) {
    return RX_StepOut(nullptr, MI_DISP_DisableInputPort((uint32_t)s32VoLayer, (uint32_t)s32VoChn));
}

int32_t MI_Media_Vo_Start(int32_t s32VoLayer, const MEDIA_VO_ATTR_S* pstVoAttr) {
    if (pstVoAttr == nullptr) return -1;
    MI_DISP_PUB_ATTR_S stPub;
    memset(&stPub, 0, sizeof(stPub));
    stPub.u32BgColor = pstVoAttr->u32BgColor;
    stPub.eIntfType = kIntfHdmi;
    stPub.eIntfSync = pstVoAttr->eIntfSync;
    LOG_TDBG("VO: eIntfSync[%u] eIntfType[%u] u32BgColor[%u]\n", stPub.eIntfSync, stPub.eIntfType, stPub.u32BgColor);
    // The layer number doubles as display device and decoder channel.
    if (RX_STEP_LOG(nullptr, Media_VO_StartDevLayer(s32VoLayer, &stPub)) != 0) return -1;
    uint32_t u32W = 0, u32H = 0, u32Rate = 0;
    // The result needs no test: Media_VO_StartDevLayer has just looked up the same index and would
    // have failed on an unsupported one.
    Media_VO_GetWH(pstVoAttr->eIntfSync, &u32W, &u32H, &u32Rate);
    MI_DISP_INPUTPORT_ATTR_S stPort;
    memset(&stPort, 0, sizeof(stPort));
    stPort.stDispWin.u16X = 0;
    stPort.stDispWin.u16Y = 0;
    // Source and window have the same size, so a picture of the timing's size is shown without
    // scaling. All sizes in the table are even, and the mask leaves them as they are.
    stPort.stDispWin.u16Width = (uint16_t)(u32W & ~1u);
    stPort.stDispWin.u16Height = (uint16_t)(u32H & ~1u);
    stPort.u16SrcWidth = (uint16_t)(u32W & ~1u);
    stPort.u16SrcHeight = (uint16_t)(u32H & ~1u);
    if (RX_STEP_LOG(nullptr, Media_VO_EnableChn(s32VoLayer, 0, &stPort)) != 0) return -1;
    // The depth belongs to the decoder's output port, not to the display's input, so the decoder
    // channel must carry the same number as the layer.
    MI_SYS_CHN_PORT_S stVdecOut = Port(kModVdec, (uint32_t)s32VoLayer);
    int32_t s32Ret = MI_SYS_SetChnOutputPortDepth(&stVdecOut, 0, 6);
    if (s32Ret != 0) {
        LOG_ERR("MI_SYS_SetChnOutputPortDepth error, %X\n", s32Ret);
        return -1;
    }
    MI_DISP_HDMI_PARAM_S stHdmi;
    memset(&stHdmi, 0, sizeof(stHdmi));
    // The current parameters are read first so that only the colour matrix changes and the other
    // HDMI settings are written back as they were. Neither result is tested, so a failure here
    // does not fail the start.
    MI_DISP_GetHdmiParam((uint32_t)s32VoLayer, &stHdmi);
    stHdmi.eCscMatrix = 0;
    MI_DISP_SetHdmiParam((uint32_t)s32VoLayer, &stHdmi);
    return 0;
}

int32_t MI_Media_Vo_Stop(int32_t s32VoLayer) {
    // The input port is closed before the layer and device under it. If that fails, the layer and
    // device are left running and -1 is returned.
    if (RX_STEP_LOG("Media_VO_DisableChn", Media_VO_DisableChn(s32VoLayer, 0)) != 0) return -1;
    return RX_STEP_LOG("Media_VO_StopDevLayer", Media_VO_StopDevLayer(s32VoLayer));
}

int32_t MI_Media_Vo_ClearChn(int32_t s32VoLayer) {
    (void)s32VoLayer;
    LOG_TDBG("MI_Media_Vo_ClearChn\n");
    return 0;
}

int32_t MI_Media_Vo_GetEdid(int32_t s32Unused, uint32_t* pu32Len, uint8_t* pu8Edid) {
    (void)s32Unused;
    MI_HDMI_EDID_S stEdid;
    memset(&stEdid, 0, sizeof(stEdid));
    if (RX_StepOut("MI_HDMI_Force_GetEDID", MI_HDMI_ForceGetEdid(0, &stEdid)) != 0) return -1;
    LOG_TDBG("EDID bEdidValid[%d]:\n", stEdid.bEdidValid);
    // The bytes are printed before validity and the output pointers are tested, so the dump
    // appears even when the call then returns -1.
    for (int i = 0; i < 256; ++i) printf("%x ", stEdid.au8Edid[i]);
    printf("\n");
    if (!stEdid.bEdidValid || pu32Len == nullptr || pu8Edid == nullptr) return -1;
    uint32_t u32Len = stEdid.u32Edidlength;
    // A reported length beyond the array is cut to it, so the copy cannot read past stEdid.
    // pu32Len is only an output and does not tell the size of pu8Edid, so the caller must provide
    // room for the whole array.
    if (u32Len > sizeof(stEdid.au8Edid)) u32Len = sizeof(stEdid.au8Edid);
    *pu32Len = u32Len;
    memcpy(pu8Edid, stEdid.au8Edid, u32Len);
    return 0;
}

// ---------------------------------------------------------------------------
// Binding and still picture

int32_t MI_Media_VdecBindDisp(int32_t s32VdecChn, int32_t s32VoLayer) {
    // The decoder is the source and the display the destination. Once bound, the kit passes the
    // pictures on itself. MI_Media_VdecUnBindDisp needs the same two numbers to build the same
    // pair.
    MI_SYS_CHN_PORT_S stSrc = Port(kModVdec, (uint32_t)s32VdecChn);
    MI_SYS_CHN_PORT_S stDst = Port(kModDisp, (uint32_t)s32VoLayer);
    return RX_StepOut(nullptr, MI_SYS_BindChnPort(&stSrc, &stDst, 0, 0));
}

int32_t MI_Media_VdecUnBindDisp(int32_t s32VdecChn, int32_t s32VoLayer) {
    MI_SYS_CHN_PORT_S stSrc = Port(kModVdec, (uint32_t)s32VdecChn);
    MI_SYS_CHN_PORT_S stDst = Port(kModDisp, (uint32_t)s32VoLayer);
    return RX_StepOut(nullptr, MI_SYS_UnBindChnPort(&stSrc, &stDst));
}

// Despite the name, nothing is decoded here. The bytes go into a buffer declared as NV12, so
// pu8Pic must hold raw NV12 pixels: 3110400 bytes for 1920x1080, which is 1.5 bytes per pixel.
int32_t MI_MdiaSendJpg(int32_t s32VoChn, const MEDIA_STILL_ATTR_S* pstStillAttr, uint8_t* pu8Pic, uint32_t u32Len) {
    if (pstStillAttr == nullptr || pu8Pic == nullptr) return -1;
    MI_SYS_CHN_PORT_S stPort = Port(kModDisp, (uint32_t)s32VoChn);
    MI_SYS_BUF_CONF_S stConf;
    memset(&stConf, 0, sizeof(stConf));
    stConf.eBufType = MI_SYS_BUF_TYPE_FRAME;
    // The picture is stamped with the kit's current time, from the same clock that Media_Sys_Init
    // sets up.
    MI_SYS_GetCurPts(&stConf.u64TargetPts);
    stConf.u16Width = (uint16_t)pstStillAttr->u32Width;
    stConf.u16Height = (uint16_t)pstStillAttr->u32Height;
    stConf.ePixelFormat = kPixelNv12;
    MI_SYS_BUF_INFO_S stInfo;
    memset(&stInfo, 0, sizeof(stInfo));
    MI_SYS_BUF_HANDLE hBuf = 0;
    // On success the buffer is on loan from the display's input port. No path below returns
    // without handing it back through the put call.
    if (RX_STEP_LOG("MI_SYS_ChnInputPortGetBuf", MI_SYS_ChnInputPortGetBuf(&stPort, &stConf, &stInfo, &hBuf, 1000)) !=
        0)
        return -1;
    // The smaller of the two sizes is copied, so neither the picture nor the kit's buffer is
    // overrun. A picture larger than the buffer loses its end.
    uint32_t u32Copy = u32Len < stInfo.u32BufSize ? u32Len : stInfo.u32BufSize;
    // Without a mapped address the copy is skipped, but the buffer still has to go back to the
    // kit. The single copy starts at plane 0 and carries brightness and colour data together.
    if (stInfo.pVirAddr[0] != nullptr) memcpy(stInfo.pVirAddr[0], pu8Pic, u32Copy);
    stInfo.bEndOfStream = 1;
    return RX_STEP_LOG("MI_SYS_ChnInputPortPutBuf", MI_SYS_ChnInputPortPutBuf(hBuf, &stInfo, 0));
}

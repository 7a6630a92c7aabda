// Playing a stream: the stream client's frame callbacks that fill the frame
// queues (with the four-frame audio prefill after each rebuild), the video
// and audio send threads that feed the decoder and the audio output and keep
// the frame-count file current, the display pipeline rebuild, and the
// no-signal screen (still picture and the address box on the overlay).
//
// The callbacks run on the stream client's receive thread, the send threads
// on their own, rebuild and no-signal screen on the main thread; the address
// box is also redrawn from the network and web threads, under the screen lock.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/main_server.h"
#include "base/log.h"
#include "media/fb.h"
#include "media/jpeg.h"
#include "media/media.h"
#include "media/media_list.h"
#include "platform/platform.h"

namespace {
constexpr uint32_t kPrefillFrames = 4;
constexpr uint32_t kAudioFrameLen = 4096;
constexpr uint32_t kFramCntRecordLen = 256;
constexpr uint32_t kTimingAlias = 33;  // the stream's "same as 1080p60" index
constexpr uint32_t kRebuildPauseMs = 100;
constexpr uint32_t kRebuildSettleMs = 200;
constexpr uint64_t kDropLogIntervalMs = 1000;
constexpr const char* kStillPicture = "Video-over-IP.jpg";

// Audio prefill: touched by the audio callback only (g_bAudioPrefill is also
// set by the rebuild on the main thread).
uint32_t g_u32PrefillCount = 0;
uint64_t g_au64PrefillPts[kPrefillFrames];
uint32_t g_u32PrefillSent = 0;  // buffers of this burst already accepted

// Video queue bound: once a frame did not fit, frames are dropped up to the
// next key frame (a decoder needs one to resume). Receive thread only.
int32_t g_bVideoDropping = 0;

// The no-signal screen lock: a redraw checks g_bOsdShow and draws the box in
// one step, and a stream start clears the flag and hides the overlay in one,
// so no box lands on a playing picture. It also covers the display timing
// (stVoAttr.eIntfSync) the box is sized by: the main thread writes it under
// the lock (and alone reads it freely), the redrawing threads read it here.
std::mutex g_OsdMutex;

// Drops counted and logged at most once a second (receive thread only).
typedef struct DROP_LOG_S {
    const char* pszWhat;
    uint32_t u32Count;
    uint64_t u64LastMs;
} DROP_LOG_S;
DROP_LOG_S g_stVideoDrops = {"video", 0, 0};
DROP_LOG_S g_stAudioDrops = {"audio", 0, 0};

void CountDrops(DROP_LOG_S* pstLog, uint32_t u32New) {
    pstLog->u32Count += u32New;
    if (pstLog->u32Count == 0) return;
    uint64_t u64Now = PLAT_NowMs();
    if (pstLog->u64LastMs != 0 && u64Now - pstLog->u64LastMs < kDropLogIntervalMs) return;
    LOG_WARN("%s queue full: %u frames dropped\n", pstLog->pszWhat, pstLog->u32Count);
    pstLog->u32Count = 0;
    pstLog->u64LastMs = u64Now;
}

// A step of a start or rebuild sequence: prints "<name> failed with %#x!" on
// failure; true when it succeeded.
bool Step(int32_t s32Ret, const char* pszName) {
    if (s32Ret == 0) return true;
    printf("%s failed with %#x!\n", pszName, s32Ret);
    return false;
}

// The first kPrefillFrames audio frames after a rebuild go to the audio output
// as one burst of kAudioFrameLen-byte frames.
void AudioPrefill(const RTSP_CLIENT_FRAME_S* pstFrame) {
    MAIN_MEDIA_ATTR_S* pstMedia = &g_stMainServerAttr.stMediaAttr;
    if (g_u32PrefillCount < kPrefillFrames) {
        uint32_t i = g_u32PrefillCount;
        free(g_apu8AudioPrefill[i]);
        g_apu8AudioPrefill[i] = static_cast<uint8_t*>(calloc(1, kAudioFrameLen));
        if (g_apu8AudioPrefill[i] == nullptr) {
            LOG_ERR("prefill buffer allocation failed\n");
            return;
        }
        uint32_t u32Len = pstFrame->u32Len < kAudioFrameLen ? pstFrame->u32Len : kAudioFrameLen;
        if (pstFrame->pu8Data != nullptr && u32Len != 0) memcpy(g_apu8AudioPrefill[i], pstFrame->pu8Data, u32Len);
        g_au64PrefillPts[i] = pstFrame->u64TimeStamp;
        g_u32PrefillCount++;
        if (g_u32PrefillCount == 1) g_u32PrefillSent = 0;
    }
    if (g_u32PrefillCount < kPrefillFrames) return;

    if (pstMedia->bRunning.load() == 1) {
        LOG_TDBG("Ao SendFrame total [%d]\n", (int)kPrefillFrames);
        for (; g_u32PrefillSent < kPrefillFrames; ++g_u32PrefillSent) {
            uint32_t i = g_u32PrefillSent;
            MI_AUDIO_FRAME_S stFrame;
            memset(&stFrame, 0, sizeof(stFrame));
            stFrame.eBitwidth = 1;
            stFrame.eSoundmode = 1;
            stFrame.pVirAddr = g_apu8AudioPrefill[i];
            stFrame.u64TimeStamp = g_au64PrefillPts[i];
            stFrame.u32Len = kAudioFrameLen;
            int32_t s32Ret = MI_Media_Ao_SendFrame(pstMedia->s32AoDev, 0, &stFrame);
            if (s32Ret != 0) {
                LOG_ERR("MI_Media_Ao_SendFrame failed with %#x!\n", s32Ret);
                return;  // tried again with the next audio frame
            }
            free(g_apu8AudioPrefill[i]);
            g_apu8AudioPrefill[i] = nullptr;
        }
    }
    g_bAudioPrefill.store(0);
    g_u32PrefillCount = 0;
    g_u32PrefillSent = 0;
}

// Writes the frame-count record at offset 0 and flushes it.
void WriteFramCnt(FILE* pFile) {
    if (pFile == nullptr) return;
    char azRecord[kFramCntRecordLen];
    memset(azRecord, 0, sizeof(azRecord));
    snprintf(azRecord, sizeof(azRecord), "Video %d audio %d\n", MEDIA_LIST_GetCount(), MEDIA_LIST_AudioGetCount());
    if (fseek(pFile, 0, SEEK_SET) == 0) {
        fwrite(azRecord, 1, sizeof(azRecord), pFile);
        fflush(pFile);
    }
}

void* MAIN_MediaSendFram(void* pArg) {
    MAIN_MEDIA_THREAD_S* pstThread = static_cast<MAIN_MEDIA_THREAD_S*>(pArg);
    if (pstThread == nullptr) return nullptr;
    MAIN_MEDIA_ATTR_S* pstMedia = &g_stMainServerAttr.stMediaAttr;
    while (pstThread->bRunning.load()) {
        MEDIA_LIST_NODE_S* pstNode = MEDIA_LIST_GetOneFram();
        if (pstNode == nullptr) continue;
        const MEDIA_FRAME_S* pstFrame = &pstNode->stFrame;
        if (pstFrame->s32DateType == 1) {
            MI_VDEC_STREAM_S stStream;
            memset(&stStream, 0, sizeof(stStream));
            stStream.pu8Addr = pstFrame->pu8Data;
            stStream.u32Len = pstFrame->u32DateLen;
            stStream.u64PTS = pstFrame->u64Pts;
            stStream.bEndOfFrame = 1;
            if (stStream.pu8Addr != nullptr && stStream.u32Len != 0 && pstMedia->bRunning.load() == 1) {
                int32_t s32Ret = MI_Media_Vdec_SendStream(pstMedia->s32VdecChn, &stStream);
                if (s32Ret != 0) LOG_ERR("MI_Media_Vdec_SendStream failed with %#x!\n", s32Ret);
            }
        } else {
            LOG_WARN("media fram type err s32DateType[%d]  u32DateLen[%u]\n", pstFrame->s32DateType,
                     pstFrame->u32DateLen);
        }
        MEDIA_LIST_DelOneFram(pstNode);
        WriteFramCnt(pstThread->pfFramCnt);
    }
    return nullptr;
}

void* MAIN_MediaSendAudioFram(void* pArg) {
    MAIN_MEDIA_THREAD_S* pstThread = static_cast<MAIN_MEDIA_THREAD_S*>(pArg);
    if (pstThread == nullptr) return nullptr;
    MAIN_MEDIA_ATTR_S* pstMedia = &g_stMainServerAttr.stMediaAttr;
    while (pstThread->bRunning.load()) {
        MEDIA_LIST_NODE_S* pstNode = MEDIA_LIST_AudioGetOneFram();
        if (pstNode == nullptr) continue;
        const MEDIA_FRAME_S* pstFrame = &pstNode->stFrame;
        if (pstFrame->s32DateType == 2 && pstFrame->pu8Data != nullptr) {
            if (pstFrame->u32DateLen != kAudioFrameLen)
                LOG_WARN("u32DataLen size is not [%u], u32DataLen [%u]\n", kAudioFrameLen, pstFrame->u32DateLen);
            if (pstMedia->bRunning.load() == 1) {
                MI_AUDIO_FRAME_S stFrame;
                memset(&stFrame, 0, sizeof(stFrame));
                stFrame.eBitwidth = 0;
                stFrame.eSoundmode = 0;
                stFrame.pVirAddr = pstFrame->pu8Data;
                stFrame.u64TimeStamp = pstFrame->u64Pts;
                stFrame.u32Seq = pstFrame->u32Extra;
                stFrame.u32Len = pstFrame->u32DateLen;
                int32_t s32Ret = MI_Media_Ao_SendFrame(pstMedia->s32AoDev, 0, &stFrame);
                if (s32Ret != 0) LOG_ERR("MI_Media_Ao_SendFrame failed with %#x!\n", s32Ret);
            }
        } else if (pstFrame->s32DateType != 2) {
            LOG_WARN("media fram type err s32DateType[%d]  u32DateLen[%u]\n", pstFrame->s32DateType,
                     pstFrame->u32DateLen);
        }
        MEDIA_LIST_AudioDelOneFram(pstNode);
    }
    return nullptr;
}

// Output size of a timing index, for the overlay.
void GetOutputSize(uint32_t u32Timing, uint32_t* pu32W, uint32_t* pu32H) {
    static constexpr struct {
        uint32_t u32Timing, u32W, u32H;
    } kSizes[] = {
        {6, 720, 480},    {7, 720, 576},    {8, 1280, 720},   {9, 1280, 720},   {17, 640, 480},
        {18, 800, 600},   {19, 1024, 768},  {20, 1280, 1024}, {21, 1360, 768},  {22, 1440, 900},
        {23, 1280, 800},  {24, 1680, 1050}, {25, 1920, 2160}, {26, 1600, 1200}, {28, 2560, 1440},
    };
    *pu32W = 1920;
    *pu32H = 1080;
    for (const auto& e : kSizes) {
        if (e.u32Timing != u32Timing) continue;
        *pu32W = e.u32W;
        *pu32H = e.u32H;
        return;
    }
}

int32_t MAIN_Osd_Hide(void) {
    int32_t s32Ret = MI_FB_Hide(0);
    return Step(s32Ret, "MI_FB_Hide") ? 0 : -1;
}

// The display's timing, as the no-signal box is sized by it.
void SetVoTiming(MAIN_MEDIA_ATTR_S* pstMediaAttr, VO_INTF_SYNC_E eIntfSync) {
    std::lock_guard<std::mutex> lock(g_OsdMutex);
    pstMediaAttr->stVoAttr.eIntfSync = eIntfSync;
}

// Overlay shown again, empty, at the output size (screen lock held).
int32_t MAIN_StartAndShow(void) {
    LOG_TDBG("MAIN_StartAndShow\n");
    uint32_t u32W = 0, u32H = 0;
    GetOutputSize(g_stMainServerAttr.stMediaAttr.stVoAttr.eIntfSync, &u32W, &u32H);
    if (!Step(MI_FB_Start(0, u32W, u32H), "MI_FB_Start")) return -1;
    if (!Step(MI_FB_Show(0, 0), "MI_FB_Show")) return -1;
    return 0;
}
}  // namespace

void MAIN_GetOutputSize(uint32_t u32Timing, uint32_t* pu32Width, uint32_t* pu32Height) {
    GetOutputSize(u32Timing, pu32Width, pu32Height);
}

// ---------------------------------------------------------------------------
// Frame callbacks

int32_t MAIN_Rtspclient_onVideoStream(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S* pstFrame) {
    if (pstFrame == nullptr || g_stMainServerAttr.stMediaAttr.bRunning.load() != 1) return 0;
    // H.264 pictures carry their key flag; H.265 ones only their first slice's
    // NAL type, 19 (IDR) for a picture the decoder can start from.
    bool bKey = pstFrame->u32CodecOrKey == 1 || (pstFrame->u32Payload == RTSPCLIENT_VIDEO_H265 && pstFrame->u32NalType == 19);
    if (g_bVideoDropping && !bKey) {
        CountDrops(&g_stVideoDrops, 1);
        return 0;
    }
    MEDIA_FRAME_S stFrame = {1, pstFrame->u32Len, pstFrame->pu8Data, pstFrame->u64TimeStamp, 0};
    int32_t s32Ret = MEDIA_LIST_Add(&stFrame);
    if (s32Ret == MEDIA_LIST_FULL) {
        g_bVideoDropping = 1;
        CountDrops(&g_stVideoDrops, 1);
        return 0;
    }
    if (s32Ret == 0) g_bVideoDropping = 0;
    return 0;
}

int32_t MAIN_Rtspclient_onAudioStream(const RTSP_CLIENT_CALLBACK_S*, const RTSP_CLIENT_FRAME_S* pstFrame) {
    if (pstFrame == nullptr) return 0;
    if (g_bAudioPrefill.load() == 1) {
        AudioPrefill(pstFrame);
        return 0;
    }
    if (g_stMainServerAttr.stMediaAttr.bRunning.load() != 1) return 0;
    MEDIA_FRAME_S stFrame = {2, pstFrame->u32Len, pstFrame->pu8Data, pstFrame->u64TimeStamp, pstFrame->u32Reserved};
    int32_t s32Ret = MEDIA_LIST_AudioAdd(&stFrame);
    CountDrops(&g_stAudioDrops, MEDIA_LIST_AudioTakeDropped() + (s32Ret == MEDIA_LIST_FULL ? 1 : 0));
    return 0;
}

// ---------------------------------------------------------------------------
// Send threads

int MAIN_MediaSend_Start(MAIN_MEDIA_THREAD_S* pstMediaThread) {
    pstMediaThread->bRunning.store(1);
    int32_t s32Ret = pthread_create(&pstMediaThread->tidVideo, nullptr, MAIN_MediaSendFram, pstMediaThread);
    if (s32Ret != 0) {
        printf("pthread_create err! s32Ret=%#x\n", s32Ret);
        return s32Ret;
    }
    pstMediaThread->bVideoStarted = 1;
    s32Ret = pthread_create(&pstMediaThread->tidAudio, nullptr, MAIN_MediaSendAudioFram, pstMediaThread);
    if (s32Ret != 0) {
        printf("pthread_create err! s32Ret=%#x\n", s32Ret);
        return s32Ret;
    }
    pstMediaThread->bAudioStarted = 1;
    return 0;
}

void MAIN_MediaSend_Stop(MAIN_MEDIA_THREAD_S* pstMediaThread) {
    pstMediaThread->bRunning.store(0);
    if (pstMediaThread->bVideoStarted) {
        // The thread may be waiting for a frame: wake it until it has seen the flag.
        while (pthread_tryjoin_np(pstMediaThread->tidVideo, nullptr) != 0) {
            MEDIA_LIST_Wake();
            PLAT_SleepUs(1000);
        }
        pstMediaThread->bVideoStarted = 0;
    }
    if (pstMediaThread->bAudioStarted) {
        while (pthread_tryjoin_np(pstMediaThread->tidAudio, nullptr) != 0) {
            MEDIA_LIST_AudioWake();
            PLAT_SleepUs(1000);
        }
        pstMediaThread->bAudioStarted = 0;
    }
}

// ---------------------------------------------------------------------------
// Display rebuild and no-signal screen

int MAIN_Media_VO_Rebuild(MAIN_MEDIA_ATTR_S* pstMediaAttr, VO_INTF_SYNC_E eIntfSync) {
    pstMediaAttr->bRunning.store(0);
    if (eIntfSync == kTimingAlias) eIntfSync = MEDIA_INTF_SYNC_DEFAULT;
    g_stMainServerAttr.stRptAttr.bRebuild.store(1);

    MEDIA_LIST_AudioDelAll();
    MEDIA_LIST_DelAll();

    int32_t s32Ret = Media_Hdmi_Stop();
    if (s32Ret != 0) {
        LOG_ERR("failed with %#x!\n", s32Ret);
        return -1;
    }
    MI_Media_Ao_stop(pstMediaAttr->s32AoDev);
    if (!Step(MI_Media_VdecUnBindDisp(pstMediaAttr->s32VdecChn, pstMediaAttr->s32VoLayer),
              "MI_Media_VdecUnBindDisp"))
        return -1;
    if (!Step(MI_Media_Vdec_DestroyChn(pstMediaAttr->s32VdecChn), "MI_Media_Vdec_DestroyChn")) return -1;
    if (!Step(MI_Media_Vo_Stop(pstMediaAttr->s32VoLayer), "MI_Media_Vo_Stop")) return -1;

    PLAT_SleepMs(kRebuildPauseMs);

    if (!Step(MI_Media_Vdec_CreateChn(pstMediaAttr->s32VdecChn, &pstMediaAttr->stVdecAttr),
              "MI_Media_Vdec_CreateChn"))
        return -1;
    SetVoTiming(pstMediaAttr, eIntfSync);
    if (!Step(MI_Media_Vo_Start(pstMediaAttr->s32VoLayer, &pstMediaAttr->stVoAttr), "MI_Media_Vo_Start"))
        return -1;
    if (!Step(MI_Media_VdecBindDisp(pstMediaAttr->s32VdecChn, pstMediaAttr->s32VoLayer), "MI_Media_VdecBindDisp"))
        return -1;

    MI_Media_Ao_start(pstMediaAttr->s32AoDev, &pstMediaAttr->stAoAttr);
    Media_Hdmi_Start(eIntfSync, pstMediaAttr->u32HdmiSampleRate, (pstMediaAttr->u32HdmiBitDepth + 1) * 8);
    // The media layer clears by display layer.
    MI_Media_Vo_ClearChn(pstMediaAttr->s32VoLayer);

    PLAT_SleepMs(kRebuildSettleMs);
    pstMediaAttr->bRunning.store(1);
    g_bAudioPrefill.store(1);
    return 0;
}

void MAIN_I420ToNV12(const uint8_t* pu8I420, uint8_t* pu8Nv12, uint32_t u32Width, uint32_t u32Height) {
    uint32_t u32Luma = u32Width * u32Height;
    memcpy(pu8Nv12, pu8I420, u32Luma);
    const uint8_t* pu8U = pu8I420 + u32Luma;
    const uint8_t* pu8V = pu8I420 + u32Luma * 5 / 4;
    uint8_t* pu8Uv = pu8Nv12 + u32Luma;
    for (uint32_t i = 0; i < u32Luma / 4; ++i) {
        pu8Uv[2 * i] = pu8U[i];
        pu8Uv[2 * i + 1] = pu8V[i];
    }
}

namespace {
// The address box drawn and the overlay shown (screen lock held).
int32_t DrawNoSignalOsd(void) {
    uint32_t u32W = 0, u32H = 0;
    GetOutputSize(g_stMainServerAttr.stMediaAttr.stVoAttr.eIntfSync, &u32W, &u32H);
    if (!Step(MI_FB_Start(0, u32W, u32H), "MI_FB_Start")) return -1;

    FB_TITLE_LINE_S astLines[3];
    memset(astLines, 0, sizeof(astLines));
    {
        // The live address texts change under the network mutex.
        std::lock_guard<std::mutex> lock(g_NetMutex);
        const MAIN_NET_ATTR_S* pstNet = &g_stMainServerAttr.stNetServerAttr.stNetAttr;
        snprintf(astLines[0].azText, sizeof(astLines[0].azText), "IP  : %.*s", (int)sizeof(pstNet->azIp),
                 pstNet->azIp);
        snprintf(astLines[1].azText, sizeof(astLines[1].azText), "MASK: %.*s", (int)sizeof(pstNet->azMask),
                 pstNet->azMask);
        snprintf(astLines[2].azText, sizeof(astLines[2].azText), "MAC : %.*s", (int)sizeof(pstNet->azMac),
                 pstNet->azMac);
    }
    for (FB_TITLE_LINE_S& stLine : astLines) stLine.s32Len = (int32_t)strnlen(stLine.azText, 127);

    FB_TITLE_S stTitle;
    memset(&stTitle, 0, sizeof(stTitle));
    stTitle.u32X = (u32W / 3) * 2;
    stTitle.u32Y = (u32H / 5) * 4;
    stTitle.u32Width = 200;
    stTitle.u32Height = 64;
    stTitle.u16Color = 0xFFDD;
    stTitle.u32FontSize = 16;
    stTitle.u32LineNum = 3;
    stTitle.pstLines = astLines;
    if (!Step(MI_FB_SetTitle(0, &stTitle), "MI_FB_SetTitle")) return -1;
    if (!Step(MI_FB_Show(0, 0), "MI_FB_Show")) return -1;
    return 0;
}
}  // namespace

int32_t MAIN_ShowNoSignalOsd(void) {
    std::lock_guard<std::mutex> lock(g_OsdMutex);
    if (g_bOsdShow.load() != 1) return 0;  // a stream took the overlay meanwhile
    return DrawNoSignalOsd();
}

int MAIN_Disconnect(MAIN_MEDIA_ATTR_S* pstMediaAttr) {
    if (pstMediaAttr->stVoAttr.eIntfSync != MEDIA_INTF_SYNC_DEFAULT) {
        SetVoTiming(pstMediaAttr, MEDIA_INTF_SYNC_DEFAULT);
        MAIN_Media_VO_Rebuild(pstMediaAttr, MEDIA_INTF_SYNC_DEFAULT);
    }

    uint8_t* pu8I420 = static_cast<uint8_t*>(calloc(1, JPEG_STILL_I420_SIZE));
    uint8_t* pu8Nv12 = static_cast<uint8_t*>(malloc(JPEG_STILL_I420_SIZE));
    if (pu8I420 != nullptr && pu8Nv12 != nullptr) {
        int32_t s32Ret = read_JPEG_file_to_yuv420(kStillPicture, pu8I420);
        if (s32Ret == 0) {
            MAIN_I420ToNV12(pu8I420, pu8Nv12, JPEG_STILL_WIDTH, JPEG_STILL_HEIGHT);
            MI_MdiaSendJpg(pstMediaAttr->s32StillPort, &pstMediaAttr->stStillAttr, pu8Nv12, JPEG_STILL_I420_SIZE);
        } else {
            LOG_ERR("read_JPEG_file_to_yuv420 failed [%d]\n", s32Ret);
        }
    } else {
        LOG_ERR("still picture buffers: out of memory\n");
    }
    free(pu8I420);
    free(pu8Nv12);

    if (g_u8SinkHdcpVersion.load() == 0) {
        LOG_TDBG("show jepg, set no hdcp\n");
        MAIN_OutputHdcpNone();
        MAIN_OutputOpen();
    }
    std::lock_guard<std::mutex> lock(g_OsdMutex);
    g_bOsdShow.store(1);
    DrawNoSignalOsd();
    return 0;
}

int MAIN_ShowNoSignal(MAIN_MEDIA_ATTR_S* pstMediaAttr) {
    if (g_bOsdShow.load() == 0) MAIN_Disconnect(pstMediaAttr);
    return 0;
}

int MAIN_Media_ShowStream(MAIN_MEDIA_ATTR_S* pstMediaAttr) {
    if (!Step(MI_Media_Vo_ClearChn(pstMediaAttr->s32VoLayer), "MI_Media_Vo_ClearChn")) return -1;
    std::lock_guard<std::mutex> lock(g_OsdMutex);
    if (g_bOsdShow.load() == 1) {
        g_bOsdShow.store(0);
        MAIN_Osd_Hide();
        return MAIN_StartAndShow();
    }
    return 0;
}

// Media layer, output side: the HDMI transmitter (timing and audio settings,
// HDMI or DVI from the sink, the kit's hot-plug events turned into a flag the
// receiver loop polls) and the audio output device.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "media/media.h"

namespace {

constexpr uint32_t kHdmiDev = 0;
constexpr uint32_t kTiming1080p60 = 9;
// Marks of an output without audio.
constexpr uint32_t kNoAudioRate = 96001;
// Either mark alone makes HDMI_Connect switch audio off.
constexpr uint32_t kNoAudioDepth = 33;

// Written by Media_Hdmi_Start, read by HDMI_Connect (both on the main thread).
uint32_t g_u32HdmiTiming = kTiming1080p60;
uint32_t g_u32AudioSampleRate = 48000;
uint32_t g_u32AudioBitDepth = 16;
// The callback runs on the kit's thread; the loop reads and clears the flag.
std::atomic<int32_t> g_s32CallbackBusy{0};
// Stays set until Media_Hdmi_ClearHotplug. It is a flag and not a count, so two events before a
// poll are seen as one.
std::atomic<int32_t> g_s32Hotplug{0};

struct SyncCode {
    uint32_t u32Index;
    uint32_t u32Code;
};
// Pairs of timing index and HDMI code. Indexes below 6, above 26, and 17, 18 and 25 have no entry
// and take the fallback in Media_Hdmi_ConvertSync.
constexpr SyncCode kSyncCodes[] = {
    {6, 1},   {7, 3},   {8, 4},   {9, 5},   {10, 12}, {11, 11}, {12, 10}, {13, 6},  {14, 8},
    {15, 7},  {16, 9},  {19, 36}, {20, 37}, {21, 41}, {22, 38}, {23, 40}, {24, 42}, {26, 39},
};

// HDMI_Connect calls this before setting the attributes and again after reading them back, so the
// two log entries show whether the kit changed a value.
void LogAttr(const char* pszWhich, const MI_HDMI_ATTR_S& a) {
    LOG_TDBG("%s bConnect[%u] stAudioAttr: bEnableAudio[%u] bIsMultiChannel[%u] eBitDepth[%u] eCodeType[%u] "
             "eSampleRate[%u]\nbEnableAviInfoFrame[%u] bEnableAudInfoFrame[%u] bEnableSpdInfoFrame[%u]\n"
             "bEnableVideo[%u] eColorType[%u] eOutputMode[%u] eTimingType[%u] eDeepColorMode[%u]\n",
             pszWhich, a.bConnect, a.stAudioAttr.bEnableAudio, a.stAudioAttr.bIsMultiChannel,
             a.stAudioAttr.eBitDepth, a.stAudioAttr.eCodeType, a.stAudioAttr.eSampleRate,
             a.stEnInfoFrame.bEnableAviInfoFrame, a.stEnInfoFrame.bEnableAudInfoFrame,
             a.stEnInfoFrame.bEnableSpdInfoFrame, a.stVideoAttr.bEnableVideo, a.stVideoAttr.eColorType,
             a.stVideoAttr.eOutputMode, a.stVideoAttr.eTimingType, a.stVideoAttr.eDeepColorMode);
}

void LogAo(const char* pszWhich, const MI_AUDIO_ATTR_S& a) {
    LOG_TDBG("%s AO: eBitwidth[%u] eSamplerate[%u]  eSoundmode[%u] eWorkmode[%u] u32ChnCnt [%u]\nu32CodecChnCnt[%u] "
             "u32FrmNum[%u]  u32PtNumPerFrm[%u] WorkModeSetting bSyncClock[%u]\n",
             pszWhich, a.eBitwidth, a.eSamplerate, a.eSoundmode, a.eWorkmode, a.u32ChnCnt, a.u32CodecChnCnt,
             a.u32FrmNum, a.u32PtNumPerFrm, a.bSyncClock);
}

}  // namespace

// ---------------------------------------------------------------------------
// HDMI

int32_t Media_Hdmi_ConvertSync(uint32_t enIntfSync, uint32_t* pu32HdmiTiming) {
    // Index 16 gives code 9 and returns 0. Index 17 matches nothing, so it gives the same code 9
    // but with a log line and -1. The output pointer may be null in both cases.
    for (const SyncCode& s : kSyncCodes) {
        if (s.u32Index != enIntfSync) continue;
        if (pu32HdmiTiming != nullptr) *pu32HdmiTiming = s.u32Code;
        return 0;
    }
    LOG_ERR("Unkonw VO_INTF_SYNC_E value!\n");
    if (pu32HdmiTiming != nullptr) *pu32HdmiTiming = kTiming1080p60;
    return -1;
}

// Rates up to 32000 Hz in the list share code 1. A rate that is not listed, such as 88200, prints
// a message and gets the code of 48000 Hz.
uint32_t Media_Hdmi_ConvertSampleRate(uint32_t u32SampleRate) {
    switch (u32SampleRate) {
        case 8000:
        case 11025:
        case 12000:
        case 16000:
        case 22050:
        case 24000:
        case 32000: return 1;
        case 44100: return 2;
        case 48000:
        // The no-audio mark takes the code of 48000 Hz, so it passes without the message below.
        // Audio itself is switched off by bEnableAudio in HDMI_Connect.
        case kNoAudioRate: return 3;
        case 96000: return 5;
        default:
            printf("enHdmiType err\n");
            return 3;
    }
}

int32_t HdmiCallBack(uint32_t u32HdmiDev, uint32_t u32Event, void* pEventParam, void* pUsrParam) {
    (void)u32HdmiDev;
    (void)pEventParam;
    (void)pUsrParam;
    // A failed exchange overwrites this variable with the value it found, so it has to be a fresh
    // 0 in each call.
    int32_t s32Idle = 0;
    // An event that arrives while another is handled is dropped.
    if (!g_s32CallbackBusy.compare_exchange_strong(s32Idle, 1)) return 0;
    if (u32Event == MI_HDMI_EVENT_HOTPLUG) {
        LOG_TDBG("E_MI_HDMI_EVENT_HOTPLUG.\n");
        g_s32Hotplug = 1;
    } else if (u32Event == MI_HDMI_EVENT_NO_PLUG) {
        // Unplugging is only logged; a hot-plug flag that is already set stays set.
        LOG_TDBG("E_MI_HDMI_EVENT_NO_PLUG.\n");
    } else {
        LOG_TDBG("Unsupport event.\n");
    }
    // Has to be reached on every path that took the mark, or all later events would be dropped.
    g_s32CallbackBusy = 0;
    return 0;
}

int32_t Media_Hdmi_GetHotplug(void) { return g_s32Hotplug.load(); }

void Media_Hdmi_ClearHotplug(void) { g_s32Hotplug = 0; }

// Reads the kit's attributes, changes the fields chosen here, writes them back and starts the
// output. A failing step is printed and the sequence goes on, so the result 0 does not tell
// whether the output runs.
int32_t HDMI_Connect(int32_t s32HdmiDev) {
    uint32_t u32Dev = (uint32_t)s32HdmiDev;
    MI_HDMI_SINK_INFO_S stSink;
    // Zeroed first, so sink information that is not filled in selects DVI.
    memset(&stSink, 0, sizeof(stSink));
    MI_HDMI_GetSinkInfo(u32Dev, &stSink);
    MI_HDMI_ATTR_S stAttr;
    memset(&stAttr, 0, sizeof(stAttr));
    // Fields that are not assigned below, such as bConnect, keep what the kit reports here.
    int32_t s32Ret = MI_HDMI_GetAttr(u32Dev, &stAttr);
    if (s32Ret != 0) printf("MI_HDMI_GetAttr failed with %#x!\n", s32Ret);

    if (stSink.bSupportHdmi) {
        stAttr.stVideoAttr.eOutputMode = MI_HDMI_OUTPUT_MODE_HDMI;
        LOG_TDBG("HDMI mode \n");
    } else {
        stAttr.stVideoAttr.eOutputMode = MI_HDMI_OUTPUT_MODE_DVI;
        LOG_TDBG("DVI mode \n");
    }
    stAttr.stVideoAttr.bEnableVideo = 1;
    // Comes from the last Media_Hdmi_Start, as do the rate and depth below, so that function has
    // to store them before it calls this one.
    stAttr.stVideoAttr.eTimingType = g_u32HdmiTiming;
    stAttr.stVideoAttr.eColorType = 0;
    stAttr.stVideoAttr.eInColorType = 2;
    stAttr.stVideoAttr.eDeepColorMode = 0;

    // A rate of 96001 with depth 16 switches audio off; 96000 with depth 32 leaves it on.
    bool bNoAudio = g_u32AudioSampleRate == kNoAudioRate || g_u32AudioBitDepth == kNoAudioDepth;
    stAttr.stAudioAttr.bEnableAudio = bNoAudio ? 0 : 1;
    stAttr.stAudioAttr.bIsMultiChannel = 0;
    stAttr.stAudioAttr.eBitDepth = g_u32AudioBitDepth;
    stAttr.stAudioAttr.eCodeType = 0;
    stAttr.stAudioAttr.eSampleRate = Media_Hdmi_ConvertSampleRate(g_u32AudioSampleRate);

    stAttr.stEnInfoFrame.bEnableAviInfoFrame = 1;
    stAttr.stEnInfoFrame.bEnableAudInfoFrame = 1;
    stAttr.stEnInfoFrame.bEnableSpdInfoFrame = 0;
    LogAttr("SET", stAttr);

    s32Ret = MI_HDMI_SetAttr(u32Dev, &stAttr);
    if (s32Ret != 0) printf("MI_HDMI_SetAttr failed with %#x!\n", s32Ret);
    // Read back for the log only; the start below does not depend on it.
    s32Ret = MI_HDMI_GetAttr(u32Dev, &stAttr);
    if (s32Ret != 0) printf("MI_HDMI_GetAttr failed with %#x!\n", s32Ret);
    LogAttr("GET", stAttr);

    s32Ret = MI_HDMI_Start(u32Dev);
    if (s32Ret != 0) printf("MI_HDMI_Start failed with %#x!\n", s32Ret);
    else printf("HDMI start success.\n");
    return 0;
}

int32_t Media_Hdmi_Start(uint32_t enIntfSync, uint32_t u32AudioSampleRate, uint32_t u32AudioBitDepth) {
    uint32_t u32Timing = kTiming1080p60;
    // The result can be ignored, because an index without an entry still yields the 1080p60 code.
    // Such an index therefore starts the output with that timing and does not fail.
    Media_Hdmi_ConvertSync(enIntfSync, &u32Timing);
    g_u32HdmiTiming = u32Timing;
    g_u32AudioSampleRate = u32AudioSampleRate;
    g_u32AudioBitDepth = u32AudioBitDepth;

    MI_HDMI_INIT_PARAM_S stInit;
    memset(&stInit, 0, sizeof(stInit));
    stInit.pfnHdmiEventCallback = HdmiCallBack;
    stInit.pCallBackArgs = nullptr;
    int32_t s32Ret = MI_HDMI_Init(&stInit);
    // Only negative results end the start; a positive one is passed over here and after the open.
    if (s32Ret < 0) {
        LOG_ERR("MI_HDMI_Init failed 0x%x\n", s32Ret);
        return s32Ret;
    }
    s32Ret = MI_HDMI_Open(kHdmiDev);
    if (s32Ret < 0) {
        LOG_ERR("MI_HDMI_Open failed 0x%x\n", s32Ret);
        return s32Ret;
    }
    HDMI_Connect((int32_t)kHdmiDev);
    // Unmuted last, after the attributes are set and the start has been requested.
    MI_HDMI_SetAvMute(kHdmiDev, 0);
    return 0;
}

int32_t Media_Hdmi_Stop(void) {
    int32_t s32Ret = MI_HDMI_Stop(kHdmiDev);
    if (s32Ret != 0) LOG_ERR("failed with %#x!\n", s32Ret);
    else printf("HDMI stop success.\n");
    return 0;
}

// The output is muted around the change and unmuted only after the new attributes are accepted.
// The output is not started again, and the stored settings of the last start are not touched.
int32_t Media_Hdmi_SetAudio(void) {
    MI_HDMI_SetAvMute(kHdmiDev, 1);
    MI_HDMI_ATTR_S stAttr;
    memset(&stAttr, 0, sizeof(stAttr));
    if (MI_HDMI_GetAttr(kHdmiDev, &stAttr) != 0) {
        printf("[Func]:%s [Line]:%d [Info]:%s\n", "Media_Hdmi_SetAudio", __LINE__, "failed");
        return -1;
    }
    // Only the audio switch and two info frames are changed; timing, colour, bit depth and sample
    // rate go back as the kit reported them.
    stAttr.stAudioAttr.bEnableAudio = 1;
    stAttr.stEnInfoFrame.bEnableAviInfoFrame = 1;
    stAttr.stEnInfoFrame.bEnableAudInfoFrame = 1;
    if (MI_HDMI_SetAttr(kHdmiDev, &stAttr) != 0) {
        printf("[Func]:%s [Line]:%d [Info]:%s\n", "Media_Hdmi_SetAudio", __LINE__, "failed");
        return -1;
    }
    MI_HDMI_SetAvMute(kHdmiDev, 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Audio output

int32_t MI_Media_Ao_start(int32_t s32AoDev, const MEDIA_AO_ATTR_S* pstAoAttr) {
    if (pstAoAttr == nullptr) return -1;
    uint32_t u32Dev = (uint32_t)s32AoDev;
    MI_AUDIO_ATTR_S stAttr;
    memset(&stAttr, 0, sizeof(stAttr));
    stAttr.eSamplerate = pstAoAttr->u32SampleRate;
    // The kit's value is one less than the caller's, so 1 becomes 0. The caller has to pass at
    // least 1, since an unsigned 0 would wrap to 4294967295.
    stAttr.eBitwidth = pstAoAttr->u32BitWidth - 1;
    stAttr.eWorkmode = 0;
    stAttr.eSoundmode = pstAoAttr->u32SoundMode;
    stAttr.u32FrmNum = 30;
    stAttr.u32PtNumPerFrm = pstAoAttr->u32PtNumPerFrm;
    stAttr.u32CodecChnCnt = 0;
    // Two channels are set whatever sound mode the caller asks for.
    stAttr.u32ChnCnt = 2;
    stAttr.bSyncClock = 0;
    LogAo("SET", stAttr);
    int32_t s32Ret = MI_AO_SetPubAttr(u32Dev, &stAttr);
    if (s32Ret != 0) {
        LOG_ERR("MI_AO_SetPubAttr failed with %#x!\n", s32Ret);
        return -1;
    }
    // Overwrites the local attributes, so the second log entry shows the kit's values and not the
    // requested ones.
    s32Ret = MI_AO_GetPubAttr(u32Dev, &stAttr);
    if (s32Ret != 0) {
        LOG_ERR("MI_AO_GetPubAttr failed with %#x!\n", s32Ret);
        return -1;
    }
    LogAo("GET", stAttr);
    // The order is attributes, device, then channel 0. The first failing step ends the start with
    // -1, and the kit's own code appears only in the log.
    s32Ret = MI_AO_Enable(u32Dev);
    if (s32Ret != 0) {
        LOG_ERR("MI_AO_Enable failed with %#x!\n", s32Ret);
        return -1;
    }
    s32Ret = MI_AO_EnableChn(u32Dev, 0);
    if (s32Ret != 0) {
        LOG_ERR("MI_AO_EnableChn failed with %#x!\n", s32Ret);
        return -1;
    }
    // Both calls act on the channel enabled just above; their results do not affect the return
    // value.
    MI_AO_ClearChnBuf(u32Dev, 0);
    MI_AO_SetVolume(u32Dev, 0);
    return 0;
}

int32_t MI_Media_Ao_stop(int32_t s32AoDev) {
    uint32_t u32Dev = (uint32_t)s32AoDev;
    MI_AUDIO_ATTR_S stAttr;
    memset(&stAttr, 0, sizeof(stAttr));
    // Serves as a check only, as the attributes are not used afterwards. If it fails, neither the
    // channel nor the device is touched.
    int32_t s32Ret = MI_AO_GetPubAttr(u32Dev, &stAttr);
    if (s32Ret != 0) {
        printf("failed with %#x!\n", s32Ret);
        return -1;
    }
    // Reverse order of the start: the channel goes off before its device.
    MI_AO_DisableChn(u32Dev, 0);
    s32Ret = MI_AO_Disable(u32Dev);
    if (s32Ret != 0) {
        printf("failed with %#x!\n", s32Ret);
        return -1;
    }
    return 0;
}

int32_t MI_Media_Ao_SendFrame(int32_t s32AoDev, int32_t s32AoChn, MI_AUDIO_FRAME_S* pstAoFrame) {
    // The -1 waits without limit, so the calling thread can block here until the output takes the
    // frame.
    int32_t s32Ret = MI_AO_SendFrame((uint32_t)s32AoDev, (uint32_t)s32AoChn, pstAoFrame, -1);
    if (s32Ret != 0) {
        LOG_ERR("failed with %#x!\n", s32Ret);
        return -1;
    }
    return 0;
}

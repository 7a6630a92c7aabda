// Host media kit: the HDMI transmitter. A sink model (connected, HDMI or DVI,
// EDID bytes with a valid flag) and the output's attributes, start and mute
// state. Hot-plug follows the file "/sim/hdmi-sink" under the root ("1"
// connected, "0" not), read every 500 ms on the kit's own thread from the
// first MI_HDMI_Init until MI_HDMI_DeInit (or a reset), which joins it; the
// registered callback hears only changes. The same thread writes the PNG of
// the HDMI output when someone asks for it by creating "/sim/hdmi-snap"
// (the file is removed once the picture is written). With a peer attached
// (the repeater chip's input on the host board) the sink's hot-plug and EDID
// are the peer's instead.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/host/kit_internal.h"
#include "platform/host/mi_kit_sim.h"
#include "platform/platform.h"

namespace kit {
namespace {

struct Sink {
    bool bConnected = true;
    bool bSupportHdmi = true;
    uint8_t au8Edid[512] = {};
    uint32_t u32EdidLen = 0;
    uint32_t u32ReportedLen = 0;
    bool bEdidValid = true;
};

struct HdmiState {
    bool bInit = false;
    MI_HDMI_EVENT_FN pfnCallback = nullptr;
    void* pUser = nullptr;
    bool bOpen = false;
    bool bStarted = false;
    bool bMuted = false;
    bool bAttrSet = false;
    MI_HDMI_ATTR_S stAttr{};
    Sink stSink;
    bool bReported = true;  // connected state the callback last heard (or saw at init)
};

HdmiState g_hdmi;
std::thread g_thread;
bool g_bStop = false;  // under the kit lock
std::condition_variable g_cv;
std::atomic<uint32_t> g_u32Passes{0};  // finished passes of the thread
MIKIT_HDMI_PEER_S g_stPeer{};           // under the kit lock; kept by a reset

// A sink EDID of our own: one base block naming a 1080p60 display and one
// CEA extension declaring basic audio, checksums filled in.
void DefaultEdid(Sink* s) {
    static const uint8_t kBase[18] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                      0x20, 0xA3, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x22};
    memset(s->au8Edid, 0, sizeof(s->au8Edid));
    memcpy(s->au8Edid, kBase, sizeof(kBase));
    uint8_t* b = s->au8Edid;
    b[18] = 1;
    b[19] = 3;     // EDID 1.3
    b[20] = 0x80;  // digital input
    b[21] = 0x50;
    b[22] = 0x2D;
    b[24] = 0x0A;
    // detailed timing 1920x1080p60, 148.5 MHz
    static const uint8_t kDtd[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                     0x2C, 0x45, 0x00, 0x20, 0xC2, 0x31, 0x00, 0x00, 0x1E};
    memcpy(b + 54, kDtd, sizeof(kDtd));
    static const uint8_t kName[18] = {0x00, 0x00, 0x00, 0xFC, 0x00, 'R', 'X', ' ', 'S',
                                      'I',  'N',  'K',  0x0A, 0x20, 0x20, 0x20, 0x20, 0x20};
    memcpy(b + 72, kName, sizeof(kName));
    b[126] = 1;  // one extension
    uint8_t* e = b + 128;
    e[0] = 0x02;
    e[1] = 0x03;
    e[2] = 0x04;
    e[3] = 0x40;  // basic audio
    for (int blk = 0; blk < 2; ++blk) {
        uint8_t sum = 0;
        for (int i = 0; i < 127; ++i) sum = (uint8_t)(sum + b[blk * 128 + i]);
        b[blk * 128 + 127] = (uint8_t)(0x100 - sum);
    }
    s->u32EdidLen = 256;
    s->u32ReportedLen = 256;
    s->bEdidValid = true;
}

// One hot-plug poll (lock held): the file, when present, sets the sink.
void ReadSinkFile() {
    if (g_stPeer.pfnHotplug != nullptr) {
        g_hdmi.stSink.bConnected = g_stPeer.pfnHotplug(g_stPeer.pUser) != 0;
        return;
    }
    FILE* f = PLAT_Fopen("/sim/hdmi-sink", "r");
    if (f == nullptr) return;
    int ch = fgetc(f);
    fclose(f);
    if (ch == '1') g_hdmi.stSink.bConnected = true;
    else if (ch == '0') g_hdmi.stSink.bConnected = false;
}

// One pass of the kit's thread (lock held, released around the callback).
void PollOnce(std::unique_lock<std::mutex>& lk) {
    ReadSinkFile();
    if (PLAT_Access("/sim/hdmi-snap", F_OK) == 0) {
        DispWriteViewPng();
        unlink(PLAT_PathStr("/sim/hdmi-snap").c_str());
    }
    bool bNow = g_hdmi.stSink.bConnected;
    if (bNow == g_hdmi.bReported) return;
    g_hdmi.bReported = bNow;
    MI_HDMI_EVENT_FN pf = g_hdmi.pfnCallback;
    void* user = g_hdmi.pUser;
    if (pf == nullptr) return;
    lk.unlock();  // the callback may call the kit
    pf(0, bNow ? MI_HDMI_EVENT_HOTPLUG : MI_HDMI_EVENT_NO_PLUG, nullptr, user);
    lk.lock();
}

void PollThread() {
    std::unique_lock<std::mutex> lk(Lock());
    while (!g_bStop) {
        PLAT_CondWaitMs(g_cv, lk, 500, [] { return g_bStop; });
        if (g_bStop) break;
        PollOnce(lk);
        g_u32Passes.fetch_add(1);
    }
}

// Stop and join the poll thread; the caller must not hold the lock.
void StopThread() {
    {
        std::lock_guard<std::mutex> l(Lock());
        g_bStop = true;
    }
    g_cv.notify_all();
    if (g_thread.joinable()) g_thread.join();
    std::lock_guard<std::mutex> l(Lock());
    g_bStop = false;
}

struct EdidInit {
    EdidInit() { DefaultEdid(&g_hdmi.stSink); }
    // The program never shuts the kit down: join the thread before exit.
    ~EdidInit() { StopThread(); }
} g_edidInit;

}  // namespace

void HdmiReset() {
    StopThread();
    std::lock_guard<std::mutex> l(Lock());
    g_hdmi = HdmiState();
    DefaultEdid(&g_hdmi.stSink);
}

}  // namespace kit

namespace {

constexpr uint32_t kKitMod = MI_KIT_MOD_HDMI;

// HDMI transmitter state words.
bool Ready(uint32_t) { return kit::SysReady(); }
bool Init(uint32_t) { return kit::g_hdmi.bInit; }
bool Open(uint32_t) { return kit::g_hdmi.bOpen; }
bool SinkConnected(uint32_t) { return kit::g_hdmi.stSink.bConnected; }

// Which state each HDMI call needs.
const kit::CALL_NEEDS_S kHdmiNeeds[] = {
    {"MI_HDMI_Init", {{Ready, true, MI_KIT_ERR_NOT_INIT}}},
    {"MI_HDMI_DeInit", {{Init, true, MI_KIT_ERR_NOT_INIT}}},
    {"MI_HDMI_Open", {{Init, true, MI_KIT_ERR_NOT_INIT}}},
    {"MI_HDMI_Close", {{Open, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_HDMI_Start", {{Open, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_HDMI_Stop", {{Open, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_HDMI_GetSinkInfo", {{Open, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_HDMI_GetAttr", {{Open, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_HDMI_SetAttr", {{Open, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_HDMI_SetAvMute", {{Open, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_HDMI_ForceGetEdid", {{Open, true, MI_KIT_ERR_NOT_PERM}, {SinkConnected, true, MI_KIT_ERR_FAILED}}},
};

}  // namespace

int32_t MI_HDMI_Init(const MI_HDMI_INIT_PARAM_S* pstInit) {
    KIT_ENTER("MI_HDMI_Init", "cb=%s", pstInit && pstInit->pfnHdmiEventCallback ? "set" : "none");
    KIT_NEEDS(kHdmiNeeds, 0);
    KIT_ARG(pstInit != nullptr, MI_KIT_ERR_NULL_PTR);
    // Registering again replaces the callback.
    kit::g_hdmi.pfnCallback = pstInit->pfnHdmiEventCallback;
    kit::g_hdmi.pUser = pstInit->pCallBackArgs;
    if (!kit::g_hdmi.bInit) {
        kit::g_hdmi.bInit = true;
        kit::ReadSinkFile();
        kit::g_hdmi.bReported = kit::g_hdmi.stSink.bConnected;
    }
    if (!kit::g_thread.joinable()) kit::g_thread = std::thread(kit::PollThread);
    return 0;
}

int32_t MI_HDMI_DeInit(void) {
    {
        KIT_ENTER("MI_HDMI_DeInit", "%s", "");
        KIT_NEEDS(kHdmiNeeds, 0);
        kit::g_hdmi.bInit = false;
        kit::g_hdmi.bOpen = false;
        kit::g_hdmi.bStarted = false;
        kit::g_hdmi.pfnCallback = nullptr;
    }
    kit::StopThread();
    return 0;
}

int32_t MI_HDMI_Open(uint32_t u32Dev) {
    KIT_ENTER("MI_HDMI_Open", "%u", u32Dev);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kHdmiNeeds, 0);
    kit::g_hdmi.bOpen = true;
    return 0;
}

int32_t MI_HDMI_Close(uint32_t u32Dev) {
    KIT_ENTER("MI_HDMI_Close", "%u", u32Dev);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kHdmiNeeds, 0);
    kit::g_hdmi.bOpen = false;
    kit::g_hdmi.bStarted = false;
    return 0;
}

int32_t MI_HDMI_Start(uint32_t u32Dev) {
    KIT_ENTER("MI_HDMI_Start", "%u", u32Dev);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kHdmiNeeds, 0);
    kit::g_hdmi.bStarted = true;
    return 0;
}

int32_t MI_HDMI_Stop(uint32_t u32Dev) {
    KIT_ENTER("MI_HDMI_Stop", "%u", u32Dev);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kHdmiNeeds, 0);
    kit::g_hdmi.bStarted = false;
    return 0;
}

int32_t MI_HDMI_GetSinkInfo(uint32_t u32Dev, MI_HDMI_SINK_INFO_S* pstInfo) {
    KIT_ENTER("MI_HDMI_GetSinkInfo", "%u", u32Dev);
    KIT_ARG(pstInfo != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kHdmiNeeds, 0);
    memset(pstInfo, 0, sizeof(*pstInfo));
    pstInfo->bConnected = kit::g_hdmi.stSink.bConnected;
    pstInfo->bSupportHdmi = kit::g_hdmi.stSink.bConnected && kit::g_hdmi.stSink.bSupportHdmi;
    pstInfo->bSupportYuv = pstInfo->bSupportHdmi;
    return 0;
}

int32_t MI_HDMI_GetAttr(uint32_t u32Dev, MI_HDMI_ATTR_S* pstAttr) {
    KIT_ENTER("MI_HDMI_GetAttr", "%u", u32Dev);
    KIT_ARG(pstAttr != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kHdmiNeeds, 0);
    *pstAttr = kit::g_hdmi.stAttr;
    pstAttr->bConnect = kit::g_hdmi.stSink.bConnected;
    return 0;
}

int32_t MI_HDMI_SetAttr(uint32_t u32Dev, const MI_HDMI_ATTR_S* pstAttr) {
    KIT_ENTER("MI_HDMI_SetAttr", "%u, audio=%u, depth=%u, rate=%u, video=%u, mode=%u, timing=%u", u32Dev,
              pstAttr ? pstAttr->stAudioAttr.bEnableAudio : 0, pstAttr ? pstAttr->stAudioAttr.eBitDepth : 0,
              pstAttr ? pstAttr->stAudioAttr.eSampleRate : 0, pstAttr ? pstAttr->stVideoAttr.bEnableVideo : 0,
              pstAttr ? pstAttr->stVideoAttr.eOutputMode : 0, pstAttr ? pstAttr->stVideoAttr.eTimingType : 0);
    KIT_ARG(pstAttr != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kHdmiNeeds, 0);
    KIT_ARG(pstAttr->stVideoAttr.eOutputMode <= 2 && pstAttr->stAudioAttr.eSampleRate <= 7,
            MI_KIT_ERR_ILLEGAL_PARAM);
    kit::g_hdmi.stAttr = *pstAttr;
    kit::g_hdmi.bAttrSet = true;
    return 0;
}

int32_t MI_HDMI_SetAvMute(uint32_t u32Dev, uint8_t bMute) {
    KIT_ENTER("MI_HDMI_SetAvMute", "%u, %u", u32Dev, bMute);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kHdmiNeeds, 0);
    kit::g_hdmi.bMuted = bMute != 0;
    return 0;
}

int32_t MI_HDMI_ForceGetEdid(uint32_t u32Dev, MI_HDMI_EDID_S* pstEdid) {
    KIT_ENTER("MI_HDMI_ForceGetEdid", "%u", u32Dev);
    KIT_ARG(pstEdid != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kHdmiNeeds, 0);
    kit::Sink& s = kit::g_hdmi.stSink;
    int32_t bValid = 0;
    if (kit::g_stPeer.pfnEdid != nullptr && kit::g_stPeer.pfnEdid(s.au8Edid, 256, &bValid, kit::g_stPeer.pUser) == 0) {
        s.u32EdidLen = 256;
        s.u32ReportedLen = 256;
        s.bEdidValid = bValid != 0;
    }
    memset(pstEdid, 0, sizeof(*pstEdid));
    pstEdid->bEdidValid = s.bEdidValid;
    pstEdid->u32Edidlength = s.u32ReportedLen;
    memcpy(pstEdid->au8Edid, s.au8Edid, s.u32EdidLen);
    return 0;
}

void MIKIT_HdmiSetPeer(const MIKIT_HDMI_PEER_S* pstPeer) {
    std::lock_guard<std::mutex> l(kit::Lock());
    kit::g_stPeer = pstPeer != nullptr ? *pstPeer : MIKIT_HDMI_PEER_S{};
}

uint32_t MIKIT_HdmiPollPasses(void) { return kit::g_u32Passes.load(); }

void MIKIT_HdmiSetSink(int32_t bConnected, int32_t bSupportHdmi) {
    std::lock_guard<std::mutex> l(kit::Lock());
    kit::g_hdmi.stSink.bConnected = bConnected != 0;
    kit::g_hdmi.stSink.bSupportHdmi = bSupportHdmi != 0;
}

void MIKIT_HdmiSetEdid(const uint8_t* pu8Edid, uint32_t u32Len, uint32_t u32ReportedLen, int32_t bValid) {
    std::lock_guard<std::mutex> l(kit::Lock());
    kit::Sink& s = kit::g_hdmi.stSink;
    if (u32Len > sizeof(s.au8Edid)) u32Len = sizeof(s.au8Edid);
    memset(s.au8Edid, 0, sizeof(s.au8Edid));
    if (pu8Edid != nullptr) memcpy(s.au8Edid, pu8Edid, u32Len);
    s.u32EdidLen = pu8Edid != nullptr ? u32Len : 0;
    s.u32ReportedLen = u32ReportedLen;
    s.bEdidValid = bValid != 0;
}

int32_t MIKIT_HdmiState(MI_HDMI_ATTR_S* pstAttr, int32_t* pbStarted, int32_t* pbMuted) {
    std::lock_guard<std::mutex> l(kit::Lock());
    if (pstAttr != nullptr) *pstAttr = kit::g_hdmi.stAttr;
    if (pbStarted != nullptr) *pbStarted = kit::g_hdmi.bStarted;
    if (pbMuted != nullptr) *pbMuted = kit::g_hdmi.bMuted;
    return kit::g_hdmi.bAttrSet ? 0 : -1;
}

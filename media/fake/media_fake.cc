// Host stand-in of the media-layer operations the core calls (see media_fake.h).
#include "media/fake/media_fake.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "tests/support/call_log.h"

namespace {
// Records most media calls by name, many with chosen arguments, through FAKE_Call and hands back
// its result. Hotplug and EDID queries are answered from state that the FAKE_ setters fill
// beforehand. The hotplug flag is atomic and the EDID fields share one mutex, so setters and
// queries may run on different threads.
std::atomic<int32_t> g_bHotplug{0};
std::mutex g_edidMutex;
uint8_t g_au8Edid[512];
uint32_t g_u32EdidLen = 0;
// Kept apart from the stored length, so a test can report a size that differs from the bytes it
// supplied.
uint32_t g_u32EdidReported = 0;
// Starts at -1, so EDID reads fail until a test sets a result of 0.
int32_t g_s32EdidResult = -1;
}  // namespace

void FAKE_MediaSetHotplug(int32_t bHotplug) { g_bHotplug.store(bHotplug); }
// Returns to the initial state: hotplug 0, no EDID bytes, reads failing with -1.
void FAKE_MediaReset(void) {
    g_bHotplug.store(0);
    FAKE_MediaSetEdid(nullptr, 0, 0, -1);
}

void FAKE_MediaSetEdid(const uint8_t* pu8Edid, uint32_t u32Len, uint32_t u32ReportedLen, int32_t s32Result) {
    std::lock_guard<std::mutex> lock(g_edidMutex);
    // Clears leftovers of a longer earlier EDID: with 128 bytes stored and 256 reported, a read
    // gives those 128 and then 128 zeros.
    memset(g_au8Edid, 0, sizeof(g_au8Edid));
    g_u32EdidLen = pu8Edid != nullptr ? std::min<uint32_t>(u32Len, sizeof(g_au8Edid)) : 0;
    if (g_u32EdidLen) memcpy(g_au8Edid, pu8Edid, g_u32EdidLen);
    g_u32EdidReported = u32ReportedLen;
    g_s32EdidResult = s32Result;
}

// As the media layer: the reported length bounded by its 512-byte record.
int32_t MI_Media_Vo_GetEdid(int32_t, uint32_t* pu32Len, uint8_t* pu8Edid) {
    FAKE_Call("MI_Media_Vo_GetEdid");
    std::lock_guard<std::mutex> lock(g_edidMutex);
    // On failure neither output is written.
    if (g_s32EdidResult != 0) return g_s32EdidResult;
    // A reported 600 becomes 512, keeping the copy inside the record; the caller's buffer must
    // hold the bounded length.
    uint32_t u32Len = std::min<uint32_t>(g_u32EdidReported, sizeof(g_au8Edid));
    *pu32Len = u32Len;
    memcpy(pu8Edid, g_au8Edid, u32Len);
    return 0;
}

int32_t MI_Media_Init(void) { return FAKE_Call("MI_Media_Init"); }
int32_t MI_Media_vdecInit(void) { return FAKE_Call("MI_Media_vdecInit"); }
int32_t MI_Media_Vdec_CreateChn(int32_t s32Chn, const MEDIA_VDEC_ATTR_S* pstVdecAttr) {
    return FAKE_Call("MI_Media_Vdec_CreateChn", "%d,%u,%u,%u", s32Chn, pstVdecAttr->enType, pstVdecAttr->u32Width,
                     pstVdecAttr->u32Height);
}
int32_t MI_Media_Vo_Start(int32_t s32Layer, const MEDIA_VO_ATTR_S* pstVoAttr) {
    return FAKE_Call("MI_Media_Vo_Start", "%d,%#x,%u", s32Layer, pstVoAttr->u32BgColor, pstVoAttr->eIntfSync);
}
int32_t MI_Media_VdecBindDisp(int32_t s32VdecChn, int32_t s32Layer) {
    return FAKE_Call("MI_Media_VdecBindDisp", "%d,%d", s32VdecChn, s32Layer);
}
int32_t MI_Media_Ao_start(int32_t s32AoDev, const MEDIA_AO_ATTR_S* pstAoAttr) {
    return FAKE_Call("MI_Media_Ao_start", "%d,%u,%u,%u,%u,%u", s32AoDev, pstAoAttr->u32Rate, pstAoAttr->u32SampleRate,
                     pstAoAttr->u32BitWidth, pstAoAttr->u32SoundMode, pstAoAttr->u32PtNumPerFrm);
}
int32_t Media_Hdmi_Start(uint32_t u32IntfSync, uint32_t u32SampleRate, uint32_t u32BitDepth) {
    return FAKE_Call("Media_Hdmi_Start", "%u,%u,%u", u32IntfSync, u32SampleRate, u32BitDepth);
}

uint32_t Media_VO_CheckIntfSync(uint32_t eIntfSync) {
    switch (eIntfSync) {
        // Listed codes pass unchanged (16 stays 16); others, such as 13, become the default.
        case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 15: case 16:
        case 19: case 20: case 21: case 22: case 23: case 24: case 26:
            return eIntfSync;
        default:
            return MEDIA_INTF_SYNC_DEFAULT;
    }
}

// Leaves no entry in the call log, unlike the clear below.
int32_t Media_Hdmi_GetHotplug(void) { return g_bHotplug.load(); }
void Media_Hdmi_ClearHotplug(void) {
    FAKE_Call("Media_Hdmi_ClearHotplug");
    g_bHotplug.store(0);
}

int32_t MEDIA_LIST_Init(void) { return FAKE_Call("MEDIA_LIST_Init"); }
int32_t MEDIA_LIST_AudioInit(void) { return FAKE_Call("MEDIA_LIST_AudioInit"); }

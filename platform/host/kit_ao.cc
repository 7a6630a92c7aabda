// Host media kit: the audio output. Device attributes and enable states, a
// count of the frames and bytes sent and, while the kit records, the fields
// of each frame and the PCM itself (up to a cap) for a WAV file.
#include <cstdio>
#include <cstring>

#include "platform/host/kit_internal.h"
#include "platform/host/mi_kit_sim.h"
#include "platform/platform.h"

namespace kit {
namespace {

// Models the audio output as a small state machine with one shared state, g_ao, standing for each
// device number below kAoDevCount. Calls come in the order attributes, device on, channel on,
// frames; teardown runs the other way, and the kAoNeeds table holds the error for a call out of
// turn. MI_AO_SendFrame counts each accepted frame and, while the kit records, appends its fields
// and bytes to two capped vectors. MIKIT_AoWriteWav later turns the kept bytes into a WAV file,
// and the other MIKIT entries read totals and frame records under the kit lock.
constexpr size_t kPcmCap = 16u << 20;    // bytes of PCM kept for the WAV file
constexpr size_t kFrameCap = 1u << 16;   // frame records kept
// Audio-output devices the SoC offers (the core plays through device 2); the
// stand-in models them as one output.
constexpr uint32_t kAoDevCount = 4;

// The two counters cover each accepted frame since the last reset, while the vectors hold just
// what was recorded below the caps. The totals can therefore be larger than what the vectors add
// up to.
struct AoState {
    bool bAttrSet = false;
    MI_AUDIO_ATTR_S stAttr{};
    bool bEnabled = false;
    bool abChn[2] = {false, false};
    int32_t s32VolumeDb = 0;
    uint32_t u32Frames = 0;
    uint64_t u64Bytes = 0;
    std::vector<MIKIT_AO_FRAME_S> vFrames;
    std::vector<uint8_t> vPcm;
};

AoState g_ao;

// The rate must match an entry exactly; nothing is rounded to a near one, so 44000 is refused.
bool RateOk(uint32_t r) {
    static const uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    for (uint32_t k : kRates) {
        if (k == r) return true;
    }
    return false;
}

// Appends the low 16 bits, low byte first, as WAV headers need: 0x1234 goes out as 34 12. Higher
// bits are dropped.
void Le16(std::vector<uint8_t>* v, uint32_t x) {
    v->push_back((uint8_t)x);
    v->push_back((uint8_t)(x >> 8));
}
void Le32(std::vector<uint8_t>* v, uint32_t x) {
    // Low half first keeps the whole word little-endian: 0x11223344 goes out as 44 33 22 11.
    Le16(v, x & 0xFFFF);
    Le16(v, x >> 16);
}

}  // namespace

// Clears attributes, enable states, counters and records together, so the next user has to start
// again from MI_AO_SetPubAttr.
void AoReset() { g_ao = AoState(); }

// Frees the recorded frames and PCM but leaves the counters and the device state, so playing can
// go on undisturbed. The swaps release the storage, which may be up to 16 MiB of PCM.
void AoDropRecords() {
    std::vector<MIKIT_AO_FRAME_S>().swap(g_ao.vFrames);
    std::vector<uint8_t>().swap(g_ao.vPcm);
}

}  // namespace kit

namespace {

constexpr uint32_t kKitMod = MI_KIT_MOD_AO;

// Audio output state words (Chn: the channel the call names).
bool Ready(uint32_t) { return kit::SysReady(); }
// Stays true after MI_AO_Disable, so the device can be enabled again without setting the
// attributes anew.
bool AttrSet(uint32_t) { return kit::g_ao.bAttrSet; }
bool Enabled(uint32_t) { return kit::g_ao.bEnabled; }
bool AnyChn(uint32_t) { return kit::g_ao.abChn[0] || kit::g_ao.abChn[1]; }
// Indexes a two-entry array without a check: the calls that use this word must refuse channels of
// 2 and above before they run KIT_NEEDS.
bool Chn(uint32_t u32Chn) { return kit::g_ao.abChn[u32Chn]; }

// Which state each audio output call needs.
const kit::CALL_NEEDS_S kAoNeeds[] = {
    {"MI_AO_SetPubAttr", {{Ready, true, MI_KIT_ERR_NOT_INIT}, {Enabled, false, MI_KIT_ERR_NOT_PERM}}},
    {"MI_AO_GetPubAttr", {{AttrSet, true, MI_KIT_ERR_NOT_CONFIG}}},
    {"MI_AO_Enable", {{AttrSet, true, MI_KIT_ERR_NOT_CONFIG}, {Enabled, false, MI_KIT_ERR_NOT_PERM}}},
    {"MI_AO_Disable", {{Enabled, true, MI_KIT_ERR_NOT_PERM}, {AnyChn, false, MI_KIT_ERR_BUSY}}},
    {"MI_AO_EnableChn", {{Enabled, true, MI_KIT_ERR_NOT_PERM}, {Chn, false, MI_KIT_ERR_NOT_PERM}}},
    {"MI_AO_DisableChn", {{Chn, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_AO_ClearChnBuf", {{Chn, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_AO_SetVolume", {{Enabled, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_AO_SendFrame", {{Chn, true, MI_KIT_ERR_NOT_PERM}}},
};

}  // namespace

int32_t MI_AO_SetPubAttr(uint32_t u32Dev, const MI_AUDIO_ATTR_S* pstAttr) {
    KIT_ENTER("MI_AO_SetPubAttr", "%u, rate=%u, width=%u, work=%u, sound=%u, frm=%u, pt=%u, codec=%u, chn=%u, sync=%u",
              u32Dev, pstAttr ? pstAttr->eSamplerate : 0, pstAttr ? pstAttr->eBitwidth : 0,
              pstAttr ? pstAttr->eWorkmode : 0, pstAttr ? pstAttr->eSoundmode : 0, pstAttr ? pstAttr->u32FrmNum : 0,
              pstAttr ? pstAttr->u32PtNumPerFrm : 0, pstAttr ? pstAttr->u32CodecChnCnt : 0,
              pstAttr ? pstAttr->u32ChnCnt : 0, pstAttr ? pstAttr->bSyncClock : 0);
    // The state is checked ahead of the arguments here, unlike in the other calls, so an
    // uninitialised kit or a running device is reported even when the pointer is null.
    KIT_NEEDS(kAoNeeds, 0);
    KIT_ARG(pstAttr != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev < kit::kAoDevCount, MI_KIT_ERR_ILLEGAL_PARAM);
    // The bit width and sound mode are codes of 0 or 1, not bit or channel counts;
    // MIKIT_AoWriteWav maps them to 16 or 24 bits and to one or two channels.
    KIT_ARG(kit::RateOk(pstAttr->eSamplerate) && pstAttr->eBitwidth <= 1 && pstAttr->eSoundmode <= 1 &&
                pstAttr->u32PtNumPerFrm > 0 && pstAttr->u32ChnCnt >= 1 && pstAttr->u32ChnCnt <= 2,
            MI_KIT_ERR_ILLEGAL_PARAM);
    // The device number is checked but not stored, so attributes set through device 2 are also
    // what device 0 reads back.
    kit::g_ao.stAttr = *pstAttr;
    kit::g_ao.bAttrSet = true;
    return 0;
}

int32_t MI_AO_GetPubAttr(uint32_t u32Dev, MI_AUDIO_ATTR_S* pstAttr) {
    KIT_ENTER("MI_AO_GetPubAttr", "%u", u32Dev);
    KIT_ARG(pstAttr != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev < kit::kAoDevCount, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kAoNeeds, 0);
    *pstAttr = kit::g_ao.stAttr;
    return 0;
}

int32_t MI_AO_Enable(uint32_t u32Dev) {
    KIT_ENTER("MI_AO_Enable", "%u", u32Dev);
    KIT_ARG(u32Dev < kit::kAoDevCount, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kAoNeeds, 0);
    kit::g_ao.bEnabled = true;
    return 0;
}

int32_t MI_AO_Disable(uint32_t u32Dev) {
    KIT_ENTER("MI_AO_Disable", "%u", u32Dev);
    KIT_ARG(u32Dev < kit::kAoDevCount, MI_KIT_ERR_ILLEGAL_PARAM);
    // Refused as busy while either channel is on, so both have to be disabled first.
    KIT_NEEDS(kAoNeeds, 0);
    kit::g_ao.bEnabled = false;
    return 0;
}

int32_t MI_AO_EnableChn(uint32_t u32Dev, uint32_t u32Chn) {
    KIT_ENTER("MI_AO_EnableChn", "%u, %u", u32Dev, u32Chn);
    // This check has to come before KIT_NEEDS, whose Chn word uses the channel as an array index.
    KIT_ARG(u32Dev < kit::kAoDevCount && u32Chn < 2, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kAoNeeds, u32Chn);
    kit::g_ao.abChn[u32Chn] = true;
    return 0;
}

int32_t MI_AO_DisableChn(uint32_t u32Dev, uint32_t u32Chn) {
    KIT_ENTER("MI_AO_DisableChn", "%u, %u", u32Dev, u32Chn);
    KIT_ARG(u32Dev < kit::kAoDevCount && u32Chn < 2, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kAoNeeds, u32Chn);
    kit::g_ao.abChn[u32Chn] = false;
    return 0;
}

int32_t MI_AO_ClearChnBuf(uint32_t u32Dev, uint32_t u32Chn) {
    KIT_ENTER("MI_AO_ClearChnBuf", "%u, %u", u32Dev, u32Chn);
    KIT_ARG(u32Dev < kit::kAoDevCount && u32Chn < 2, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kAoNeeds, u32Chn);
    // Frames are consumed as they arrive and none are queued, so there is nothing to drop. The
    // call just checks that the channel is on, and keeps counters and records.
    return 0;
}

int32_t MI_AO_SetVolume(uint32_t u32Dev, int32_t s32VolumeDb) {
    KIT_ENTER("MI_AO_SetVolume", "%u, %d", u32Dev, s32VolumeDb);
    KIT_ARG(u32Dev < kit::kAoDevCount && s32VolumeDb >= -60 && s32VolumeDb <= 30, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kAoNeeds, 0);
    // Kept as state only: the recorded PCM is stored as sent, without any gain applied.
    kit::g_ao.s32VolumeDb = s32VolumeDb;
    return 0;
}

int32_t MI_AO_SendFrame(uint32_t u32Dev, uint32_t u32Chn, const MI_AUDIO_FRAME_S* pstFrame, int32_t s32TimeoutMs) {
    KIT_ENTER("MI_AO_SendFrame", "%u, %u, width=%u, sound=%u, pts=%llu, seq=%u, len=%u, timeout=%d", u32Dev, u32Chn,
              pstFrame ? pstFrame->eBitwidth : 0, pstFrame ? pstFrame->eSoundmode : 0,
              pstFrame ? (unsigned long long)pstFrame->u64TimeStamp : 0ull, pstFrame ? pstFrame->u32Seq : 0,
              pstFrame ? pstFrame->u32Len : 0, s32TimeoutMs);
    KIT_ARG(pstFrame != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev < kit::kAoDevCount && u32Chn < 2, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_ARG(pstFrame->pVirAddr != nullptr && pstFrame->u32Len > 0, MI_KIT_ERR_ILLEGAL_PARAM);
    // A refused frame returns before the counters, so they hold accepted frames only. The timeout
    // is logged but never waited on, since a frame is taken at once.
    KIT_NEEDS(kAoNeeds, u32Chn);
    kit::AoState& a = kit::g_ao;
    a.u32Frames++;
    a.u64Bytes += pstFrame->u32Len;
    kit::Report("ao %u frame %u", u32Dev, pstFrame->u32Len);
    // With recording off the counters still move, but no memory grows with playing time.
    if (!kit::Recording()) return 0;
    // Past the cap frames go on being counted and their PCM may still be kept; only the per-frame
    // fields stop.
    if (a.vFrames.size() < kit::kFrameCap)
        a.vFrames.push_back(MIKIT_AO_FRAME_S{pstFrame->eBitwidth, pstFrame->eSoundmode, pstFrame->u64TimeStamp,
                                             pstFrame->u32Seq, pstFrame->u32Len});
    // Cannot wrap below zero, because each insert is limited to the room left. The last frame to
    // fit may be cut in the middle, and later ones add 0 bytes. At 48000 Hz, stereo, 16 bits
    // (192000 bytes a second) the cap is reached after about 87 seconds.
    size_t room = kit::kPcmCap - a.vPcm.size();
    size_t n = pstFrame->u32Len < room ? pstFrame->u32Len : room;
    const uint8_t* p = static_cast<const uint8_t*>(pstFrame->pVirAddr);
    a.vPcm.insert(a.vPcm.end(), p, p + n);
    return 0;
}

uint32_t MIKIT_AoFrameCount(void) {
    std::lock_guard<std::mutex> l(kit::Lock());
    return kit::g_ao.u32Frames;
}

uint64_t MIKIT_AoByteCount(void) {
    std::lock_guard<std::mutex> l(kit::Lock());
    return kit::g_ao.u64Bytes;
}

std::vector<MIKIT_AO_FRAME_S> MIKIT_AoFrames(void) {
    std::lock_guard<std::mutex> l(kit::Lock());
    return kit::g_ao.vFrames;
}

int32_t MIKIT_AoWriteWav(const char* pszPath) {
    std::vector<uint8_t> wav;
    {
        // The lock covers building the image in memory and ends with this block, so the file write
        // does not hold up the calls that play.
        std::lock_guard<std::mutex> l(kit::Lock());
        const kit::AoState& a = kit::g_ao;
        // Without attributes the header falls back to 48000 Hz, two channels and 16 bits.
        uint32_t rate = a.bAttrSet ? a.stAttr.eSamplerate : 48000;
        uint32_t ch = a.bAttrSet && a.stAttr.eSoundmode == 0 ? 1 : 2;
        uint32_t bits = a.bAttrSet && a.stAttr.eBitwidth == 1 ? 24 : 16;
        uint32_t align = ch * bits / 8;
        // Cuts the data to whole sample blocks, as the cap may end inside one: 16777216 bytes in
        // blocks of 6 (two channels, 24 bits) become 16777212.
        uint32_t data = (uint32_t)(a.vPcm.size() / align * align);
        const char* riff = "RIFF";
        wav.insert(wav.end(), riff, riff + 4);
        // The size field leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and
        // 8 for the data header make 36, plus the PCM.
        kit::Le32(&wav, 36 + data);
        const char* fmt = "WAVEfmt ";
        wav.insert(wav.end(), fmt, fmt + 8);
        kit::Le32(&wav, 16);
        // Format tag 1 is plain integer PCM, which needs only the 16-byte format chunk announced
        // above.
        kit::Le16(&wav, 1);
        kit::Le16(&wav, ch);
        kit::Le32(&wav, rate);
        kit::Le32(&wav, rate * align);
        kit::Le16(&wav, align);
        kit::Le16(&wav, bits);
        const char* dat = "data";
        wav.insert(wav.end(), dat, dat + 4);
        kit::Le32(&wav, data);
        wav.insert(wav.end(), a.vPcm.begin(), a.vPcm.begin() + data);
    }
    if (pszPath == nullptr || PLAT_MakeParentDirs(pszPath) != 0) return -1;
    return PLAT_WriteFileAtomic(pszPath, wav.data(), wav.size(), 0644) == 0 ? 0 : -1;
}

// State shared by the parts of the host media kit. Every kit call holds the
// kit lock for its whole run; the HDMI thread takes it between polls.
#ifndef RX_PLATFORM_HOST_KIT_INTERNAL_H
#define RX_PLATFORM_HOST_KIT_INTERNAL_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/mi_kit.h"

namespace kit {

std::mutex& Lock();

// Log the call "name(args)" and, when a failure was injected for it, mark
// the entry and return the code (the caller returns it at once). Lock held.
int32_t Enter(const char* pszName, const char* pszFmt, ...) __attribute__((format(printf, 2, 3)));
// Mark the current entry failed with the code and return it. Lock held.
int32_t Fail(uint32_t u32Mod, uint32_t u32Reason);

bool SysReady();
uint64_t NowPts();

// One picture, planar 4:2:0 (chroma planes (w+1)/2 x (h+1)/2).
struct Picture {
    uint32_t w = 0;
    uint32_t h = 0;
    bool bFullRange = false;
    std::vector<uint8_t> y, u, v;
};

// Decoder side: a picture of channel u32Chn is ready (lock held).
void DispTakePicture(uint32_t u32Chn, const Picture& pic);
bool SysBoundToDisp(uint32_t u32VdecChn, uint32_t* pu32Layer);
bool SysVdecChnExists(uint32_t u32Chn);
bool DispPortEnabled(uint32_t u32Layer, uint32_t u32Port);
void DispPortPicture(uint32_t u32Layer, const Picture& pic, bool bWritePng);
// The framebuffer's show or alpha changed (called without the kit lock).
void DispOverlayChanged();
// Write "/run/hdmi.png" now (lock held). 0 / -1.
int32_t DispWriteViewPng();

// Module resets for MIKIT_Reset (lock held, except HdmiReset which joins).
void VdecReset();
void DispReset();
void HdmiReset();
void AoReset();
void SysReset();

}  // namespace kit

// Opens a kit call: takes the kit lock for the rest of the call, logs it and
// returns an injected failure at once.
#define KIT_ENTER(name, ...)                            \
    std::lock_guard<std::mutex> kitGuard(kit::Lock());  \
    do {                                                \
        int32_t s32Inj = kit::Enter(name, __VA_ARGS__); \
        if (s32Inj != 0) return s32Inj;                 \
    } while (0)

#endif  // RX_PLATFORM_HOST_KIT_INTERNAL_H

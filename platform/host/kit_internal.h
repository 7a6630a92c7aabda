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
// Whether the kit keeps records for its controls (the call log, the audio
// frames and PCM); counters and injections work either way. Lock held.
bool Recording();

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

// The kit's report to the outside: when "/sim/kit-report" exists under the
// root at the first report, one line per event is appended and flushed to
// "/run/kit-report.txt" ("vdec C create", "vdec C pic WxH MD5", "vdec C error
// TEXT", "ao D frame LEN", "disp still WxH", "fb shown=S WxH" with the canvas in
// "/run/fb0.canvas");
// without it nothing is written. Lock held.
void Report(const char* pszFmt, ...) __attribute__((format(printf, 1, 2)));
void ReportReset();
bool ReportOn();

// Module resets for MIKIT_Reset (lock held, except HdmiReset which joins).
void VdecReset();
void DispReset();
void HdmiReset();
void AoReset();
void SysReset();
// Free the audio output's frame records and PCM (lock held).
void AoDropRecords();

}  // namespace kit

namespace kit {

// Which state each call of a module needs. A module keeps one table: per
// call (by its name), up to three state words, each with the value the call
// needs and the refusal code otherwise, checked in order once the call's
// arguments passed.
typedef bool (*STATE_FN)(uint32_t u32Chn);  // a state word; u32Chn for per-channel ones
struct NEED_S {
    STATE_FN pfnState;  // NULL ends the list
    bool bWant;
    uint32_t u32Reason;
};
struct CALL_NEEDS_S {
    const char* pszCall;
    NEED_S astNeeds[3];
};
// 0 when the needs of pszCall hold (lock held), else the refusal of the first
// that does not (marked in the log). A call without a row needs nothing.
int32_t Needs(const CALL_NEEDS_S* pstTable, size_t u32Rows, uint32_t u32Mod, const char* pszCall, uint32_t u32Chn);

}  // namespace kit

// In a kit call of a file that defines kKitMod (its module): an argument that
// fails cond refuses the call with reason; KIT_NEEDS checks the call's row of
// the module's table (the row named like the calling function).
#define KIT_ARG(cond, reason) \
    if (!(cond)) return kit::Fail(kKitMod, reason)
#define KIT_NEEDS(table, chn)                                                                     \
    do {                                                                                          \
        int32_t s32Need = kit::Needs(table, sizeof(table) / sizeof(table[0]), kKitMod, __func__, chn); \
        if (s32Need != 0) return s32Need;                                                         \
    } while (0)

// Opens a kit call: takes the kit lock for the rest of the call, logs it and
// returns an injected failure at once.
#define KIT_ENTER(name, ...)                            \
    std::lock_guard<std::mutex> kitGuard(kit::Lock());  \
    do {                                                \
        int32_t s32Inj = kit::Enter(name, __VA_ARGS__); \
        if (s32Inj != 0) return s32Inj;                 \
    } while (0)

#endif  // RX_PLATFORM_HOST_KIT_INTERNAL_H

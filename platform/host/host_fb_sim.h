// Host controls of the framebuffer driver's stand-in, for tests and the
// display stand-in. "/dev/fb0" (under the root) is a memory canvas with the
// standard screen-information requests and the driver's own show and alpha
// requests, which are recorded. The display stand-in composes the canvas over
// the picture while it is shown. The program's logic calls none of
// these; its host board only turns the records off.
#ifndef RX_PLATFORM_HOST_HOST_FB_SIM_H
#define RX_PLATFORM_HOST_HOST_FB_SIM_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/plat_fb.h"

// The next call of the request (or of "open", "mmap", "munmap") fails with errno.
void HOSTFB_FailNext(unsigned long u32Request, int s32Errno);
void HOSTFB_FailNextCall(const char* pszCall, int s32Errno);
// Every request made: "FBIOPUT_SHOW_OSD 1", "FBIOPUT_ALPHA_OSD en=1 ch=1 a0=0 a1=255 g=112",
// ..., "munmap", "close".
std::vector<std::string> HOSTFB_Requests(void);
// Keep the request lines (on: the default, for tests) or none (off: the
// program, which shows and hides the overlay for days); a reset keeps it.
void HOSTFB_SetRecord(int32_t bOn);
// Back to power-on (closes and unmaps whatever is open).
void HOSTFB_Reset(void);
// Shown flag, alpha record and mode.
typedef struct HOSTFB_STATE_S {
    int32_t bOpen;
    int32_t bMapped;
    int32_t bShown;
    FB_ALPHA_S stAlpha;
    uint32_t u32XRes;
    uint32_t u32YRes;
    uint32_t u32Bpp;
} HOSTFB_STATE_S;
void HOSTFB_GetState(HOSTFB_STATE_S* pstState);
// Pad every line of the canvas to u32Bytes (rounded up to a power of two;
// 0 or 1: no padding), as drivers with aligned lines do: the fixed screen
// information then reports a line length above width x bytes per pixel.
// Takes effect at the next mode request; a reset clears it.
void HOSTFB_SetLineAlign(uint32_t u32Bytes);
// Fill the whole mapping with one pixel value (to see what a drawing touches).
void HOSTFB_Fill(uint16_t u16Pixel);
// A copy of the mapped 16-bit canvas; false when nothing is mapped.
bool HOSTFB_Canvas(std::vector<uint16_t>* pPixels, uint32_t* pu32Width, uint32_t* pu32Height, bool* pbShown);

#endif  // RX_PLATFORM_HOST_HOST_FB_SIM_H

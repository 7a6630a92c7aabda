// The framebuffer seam: the overlay code opens, asks and maps the
// framebuffer device through these calls, never the driver itself.
//
// On the host they emulate the SoC framebuffer driver: "/dev/fb0" (under the
// root) is a memory canvas with the standard screen-information requests and
// the driver's own show and alpha requests, which are recorded. The display
// stand-in composes the canvas over the picture while it is shown.
#ifndef RX_PLATFORM_HOST_PLAT_FB_H
#define RX_PLATFORM_HOST_PLAT_FB_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The SoC framebuffer driver's own requests.
constexpr unsigned long FBIOPUT_SHOW_OSD = 0x80014662;   // int: 1 show, 0 hide
constexpr unsigned long FBIOGET_ALPHA_OSD = 0x80064664;  // FB_ALPHA_S
constexpr unsigned long FBIOPUT_ALPHA_OSD = 0x40064665;  // FB_ALPHA_S

// The driver's 6-byte alpha record.
typedef struct FB_ALPHA_S {
    uint8_t bAlphaEnable;
    uint8_t bAlphaChannel;
    uint8_t u8Alpha0;
    uint8_t u8Alpha1;
    uint8_t u8GlobalAlpha;
    uint8_t u8Reserved;
} FB_ALPHA_S;
static_assert(sizeof(FB_ALPHA_S) == 6, "the driver's alpha record is 6 bytes");

// open(2), ioctl(2), mmap(2), munmap(2) and close(2) of a framebuffer device;
// the path is resolved under the root. Results and errno as the system calls.
int PLAT_FbOpen(const char* pszPath, int s32Flags);
int PLAT_FbIoctl(int s32Fd, unsigned long u32Request, void* pArg);
void* PLAT_FbMmap(void* pAddr, size_t u32Len, int s32Prot, int s32Flags, int s32Fd, off_t s64Offset);
int PLAT_FbMunmap(void* pAddr, size_t u32Len);
int PLAT_FbClose(int s32Fd);

// ---------------------------------------------------------------------------
// Host controls for tests and the display stand-in.

// The next call of the request (or of "open", "mmap", "munmap") fails with errno.
void HOSTFB_FailNext(unsigned long u32Request, int s32Errno);
void HOSTFB_FailNextCall(const char* pszCall, int s32Errno);
// Every request made: "FBIOPUT_SHOW_OSD 1", "FBIOPUT_ALPHA_OSD en=1 ch=1 a0=0 a1=255 g=112",
// ..., "munmap", "close".
std::vector<std::string> HOSTFB_Requests(void);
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
// Fill the whole mapping with one pixel value (to see what a drawing touches).
void HOSTFB_Fill(uint16_t u16Pixel);
// A copy of the mapped 16-bit canvas; false when nothing is mapped.
bool HOSTFB_Canvas(std::vector<uint16_t>* pPixels, uint32_t* pu32Width, uint32_t* pu32Height, bool* pbShown);

#endif  // RX_PLATFORM_HOST_PLAT_FB_H

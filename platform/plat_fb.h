// The framebuffer seam: the overlay code opens, asks and maps the
// framebuffer device through these calls, never the driver itself.
//
// On the host they emulate the SoC framebuffer driver (platform/host/host_fb.cc,
// controls in platform/host/host_fb_sim.h).
#ifndef RX_PLATFORM_PLAT_FB_H
#define RX_PLATFORM_PLAT_FB_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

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

#endif  // RX_PLATFORM_PLAT_FB_H

// Host framebuffer: "/dev/fb0" as a memory canvas. The device file under the
// root is opened for real (so a missing root folder fails as on the target);
// the screen-information requests keep a mode in memory, the driver's show
// and alpha requests are recorded, and the mapping is a buffer the display
// stand-in reads. Show and alpha changes tell the display to redraw.
#include "platform/host/host_fb_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/host/kit_internal.h"
#include "platform/platform.h"

namespace {

// Emulates one framebuffer device: a single descriptor, a mode, an alpha record and one memory
// mapping, all held in g_fb under g_fbLock. The usual path is PLAT_FbOpen, a mode set through
// PLAT_FbIoctl, PLAT_FbMmap within the size of that mode, then drawing straight into the mapping.
// The ioctl and map calls accept just the descriptor that is open now. HOSTFB_Canvas hands the
// drawn pixels to the display side, while other HOSTFB entries inject failures, read records or
// reset the state. A show or alpha request ends by making the display side compose again, once the
// lock is released.
struct FbState {
    int s32Fd = -1;
    fb_var_screeninfo stVar{};
    bool bShown = false;
    FB_ALPHA_S stAlpha{};
    void* pMap = nullptr;
    size_t u32MapLen = 0;
    uint32_t u32LineAlign = 1;  // bytes each line is padded to (a power of two)
    std::vector<std::string> vRequests;
    std::map<unsigned long, int> mFailReq;
    std::map<std::string, int> mFailCall;
};

// Guards g_fb and g_bFbRecord. The display code calls HOSTFB_Canvas with the kit lock already
// held, so the order is kit lock first, then this one; never call into the kit while holding it.
std::mutex g_fbLock;
FbState g_fb;
bool g_bFbRecord = true;  // kept over resets

// Keep one request line for HOSTFB_Requests (lock held).
void Note(const char* pszLine) {
    if (g_bFbRecord) g_fb.vRequests.push_back(pszLine);
}

// The colour bit fields stay zero and the virtual size equals the visible one. At 32 bits per
// pixel HOSTFB_Canvas returns false, so nothing is overlaid until a 16-bit mode is set.
void DefaultMode(fb_var_screeninfo* v) {
    memset(v, 0, sizeof(*v));
    v->xres = v->xres_virtual = 1920;
    v->yres = v->yres_virtual = 1080;
    v->bits_per_pixel = 32;
}

// Power-on alpha record of the driver: no per-pixel alpha, opaque.
constexpr FB_ALPHA_S kPowerOnAlpha = {0, 0, 0, 0xFF, 0xFF, 0};

// Runs at static initialisation, after g_fb because it is defined later in the same file. A plain
// FbState has an all-zero mode, so HOSTFB_Reset has to repeat these two steps.
struct ModeInit {
    ModeInit() {
        DefaultMode(&g_fb.stVar);
        g_fb.stAlpha = kPowerOnAlpha;
    }
} g_modeInit;

// Consume an injected failure (lock held): -1 with errno set, or 0.
int Injected(std::map<std::string, int>& m, const char* name) {
    auto it = m.find(name);
    if (it == m.end()) return 0;
    errno = it->second;
    // The entry is erased as it fires, so one request for a failure fails exactly one call.
    m.erase(it);
    return -1;
}

// Bytes from one line to the next: the pixels of a virtual line, padded to
// the line alignment (lock held).
uint32_t LineLength(const fb_var_screeninfo& v) {
    // Example: 1366 virtual pixels at 16 bits give 2732 bytes; with an alignment of 64 that
    // becomes (2732 + 63) / 64 * 64 = 2752.
    const uint32_t u32Bytes = v.xres_virtual * (v.bits_per_pixel / 8);
    const uint32_t a = g_fb.u32LineAlign;
    return (u32Bytes + a - 1) / a * a;
}

// The largest length PLAT_FbMmap accepts. The default mode gives 7680 * 1080 = 8294400 bytes.
uint32_t SmemLen(const fb_var_screeninfo& v) { return LineLength(v) * v.yres_virtual; }

}  // namespace

int PLAT_FbOpen(const char* pszPath, int s32Flags) {
    std::lock_guard<std::mutex> l(g_fbLock);
    if (Injected(g_fb.mFailCall, "open")) return -1;
    // One opening at a time: a second open fails with EBUSY until PLAT_FbClose or HOSTFB_Reset.
    if (g_fb.s32Fd >= 0) {
        errno = EBUSY;
        return -1;
    }
    if (PLAT_MakeParentDirs(pszPath) != 0) return -1;
    int fd = PLAT_Open(pszPath, s32Flags | O_CREAT, 0644);
    if (fd < 0) return -1;
    g_fb.s32Fd = fd;
    return fd;
}

int PLAT_FbIoctl(int s32Fd, unsigned long u32Request, void* pArg) {
    bool bChanged = false;
    {
        std::lock_guard<std::mutex> l(g_fbLock);
        FbState& s = g_fb;
        if (s32Fd < 0 || s32Fd != s.s32Fd) {
            errno = EBADF;
            return -1;
        }
        if (pArg == nullptr) {
            errno = EFAULT;
            return -1;
        }
        char line[128];
        auto fr = s.mFailReq.find(u32Request);
        // An injected failure is taken before the request is looked at, so the state stays as it
        // was and the line holds the request number instead of its name.
        if (fr != s.mFailReq.end()) {
            errno = fr->second;
            s.mFailReq.erase(fr);
            snprintf(line, sizeof(line), "%#lx failed", u32Request);
            Note(line);
            return -1;
        }
        if (u32Request == FBIOPUT_SHOW_OSD) {
            int v;
            memcpy(&v, pArg, sizeof(v));
            s.bShown = v != 0;
            snprintf(line, sizeof(line), "FBIOPUT_SHOW_OSD %d", v);
            bChanged = true;
        } else if (u32Request == FBIOGET_ALPHA_OSD) {
            memcpy(pArg, &s.stAlpha, sizeof(s.stAlpha));
            snprintf(line, sizeof(line), "FBIOGET_ALPHA_OSD");
        } else if (u32Request == FBIOPUT_ALPHA_OSD) {
            memcpy(&s.stAlpha, pArg, sizeof(s.stAlpha));
            const FB_ALPHA_S& a = s.stAlpha;
            snprintf(line, sizeof(line), "FBIOPUT_ALPHA_OSD en=%u ch=%u a0=%u a1=%u g=%u", a.bAlphaEnable,
                     a.bAlphaChannel, a.u8Alpha0, a.u8Alpha1, a.u8GlobalAlpha);
            bChanged = true;
        } else if (u32Request == FBIOGET_VSCREENINFO) {
            memcpy(pArg, &s.stVar, sizeof(s.stVar));
            snprintf(line, sizeof(line), "FBIOGET_VSCREENINFO");
        } else if (u32Request == FBIOPUT_VSCREENINFO) {
            fb_var_screeninfo v;
            memcpy(&v, pArg, sizeof(v));
            snprintf(line, sizeof(line), "FBIOPUT_VSCREENINFO %ux%u/%ux%u bpp=%u a=%u/%u r=%u/%u g=%u/%u b=%u/%u",
                     v.xres, v.yres, v.xres_virtual, v.yres_virtual, v.bits_per_pixel, v.transp.offset,
                     v.transp.length, v.red.offset, v.red.length, v.green.offset, v.green.length, v.blue.offset,
                     v.blue.length);
            // Noted before the check, so a refused mode shows in the record too. Both ways out of
            // this branch return directly, which keeps the common Note below from adding the line
            // twice.
            Note(line);
            if (v.xres == 0 || v.yres == 0 || v.xres > 4096 || v.yres > 4096 || v.xres_virtual < v.xres ||
                v.yres_virtual < v.yres || v.xres_virtual > 4096 || v.yres_virtual > 4096 ||
                (v.bits_per_pixel != 16 && v.bits_per_pixel != 32)) {
                errno = EINVAL;
                return -1;
            }
            // An existing mapping keeps its old length when the mode changes; HOSTFB_Canvas copes
            // by cutting the height to what is mapped.
            s.stVar = v;
            return 0;
        } else if (u32Request == FBIOGET_FSCREENINFO) {
            fb_fix_screeninfo f;
            memset(&f, 0, sizeof(f));
            snprintf(f.id, sizeof(f.id), "hostfb");
            f.smem_start = 0x20000000;
            f.smem_len = SmemLen(s.stVar);
            // Drawing code has to step by this value, not by width times pixel size, as the two
            // differ once HOSTFB_SetLineAlign pads the lines.
            f.line_length = LineLength(s.stVar);
            f.visual = FB_VISUAL_TRUECOLOR;
            memcpy(pArg, &f, sizeof(f));
            snprintf(line, sizeof(line), "FBIOGET_FSCREENINFO");
        } else {
            // Unknown requests fail as on a device that lacks them, and leave no line in the
            // record.
            errno = ENOTTY;
            return -1;
        }
        Note(line);
    }
    // Must stay outside the block above: the display side calls HOSTFB_Canvas, which takes
    // g_fbLock again, and a std::mutex locked twice by one thread would hang.
    if (bChanged) kit::DispOverlayChanged();
    return 0;
}

void* PLAT_FbMmap(void* pAddr, size_t u32Len, int s32Prot, int s32Flags, int s32Fd, off_t s64Offset) {
    (void)pAddr;
    std::lock_guard<std::mutex> l(g_fbLock);
    if (Injected(g_fb.mFailCall, "mmap")) return MAP_FAILED;
    if (s32Fd < 0 || s32Fd != g_fb.s32Fd) {
        errno = EBADF;
        return MAP_FAILED;
    }
    // Accepts one mapping at a time, from offset 0, shared and writable, and no longer than the
    // current mode needs.
    if (g_fb.pMap != nullptr || u32Len == 0 || s64Offset != 0 || u32Len > SmemLen(g_fb.stVar) ||
        !(s32Flags & MAP_SHARED) || !(s32Prot & PROT_WRITE)) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // Anonymous memory, so drawing never reaches the device file on disk.
    void* p = mmap(nullptr, u32Len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return MAP_FAILED;
    memset(p, 0xA5, u32Len);  // the driver's memory starts with old contents
    g_fb.pMap = p;
    g_fb.u32MapLen = u32Len;
    return p;
}

int PLAT_FbMunmap(void* pAddr, size_t u32Len) {
    std::lock_guard<std::mutex> l(g_fbLock);
    if (Injected(g_fb.mFailCall, "munmap")) return -1;
    // Address and length must match the mapping exactly; part of it cannot be unmapped.
    if (pAddr == nullptr || pAddr != g_fb.pMap || u32Len != g_fb.u32MapLen) {
        errno = EINVAL;
        return -1;
    }
    munmap(g_fb.pMap, g_fb.u32MapLen);
    g_fb.pMap = nullptr;
    g_fb.u32MapLen = 0;
    Note("munmap");
    return 0;
}

int PLAT_FbClose(int s32Fd) {
    std::lock_guard<std::mutex> l(g_fbLock);
    if (s32Fd < 0 || s32Fd != g_fb.s32Fd) {
        errno = EBADF;
        return -1;
    }
    // The mapping is left alone, since a real one also outlives its descriptor. It still has to go
    // through PLAT_FbMunmap before a later PLAT_FbMmap can succeed.
    g_fb.s32Fd = -1;
    Note("close");
    return close(s32Fd);
}

void HOSTFB_FailNext(unsigned long u32Request, int s32Errno) {
    std::lock_guard<std::mutex> l(g_fbLock);
    // One errno is held per request: a second call before the first has fired replaces it.
    g_fb.mFailReq[u32Request] = s32Errno;
}

void HOSTFB_FailNextCall(const char* pszCall, int s32Errno) {
    std::lock_guard<std::mutex> l(g_fbLock);
    if (pszCall != nullptr) g_fb.mFailCall[pszCall] = s32Errno;
}

std::vector<std::string> HOSTFB_Requests(void) {
    std::lock_guard<std::mutex> l(g_fbLock);
    return g_fb.vRequests;
}

void HOSTFB_SetRecord(int32_t bOn) {
    std::lock_guard<std::mutex> l(g_fbLock);
    g_bFbRecord = bOn != 0;
    // Swapping with an empty vector gives the memory back, which clear() would not have to do.
    if (!g_bFbRecord) std::vector<std::string>().swap(g_fb.vRequests);
}

void HOSTFB_Reset(void) {
    std::lock_guard<std::mutex> l(g_fbLock);
    // Unmap and close before g_fb is overwritten, or the buffer and descriptor would leak.
    // Pointers that callers still hold into the mapping are invalid afterwards.
    if (g_fb.pMap != nullptr) munmap(g_fb.pMap, g_fb.u32MapLen);
    if (g_fb.s32Fd >= 0) close(g_fb.s32Fd);
    g_fb = FbState();
    DefaultMode(&g_fb.stVar);
    g_fb.stAlpha = kPowerOnAlpha;
}

void HOSTFB_SetLineAlign(uint32_t u32Bytes) {
    std::lock_guard<std::mutex> l(g_fbLock);
    // Doubles until it reaches the request: 48 becomes 64, 0 and 1 stay 1, and anything above
    // 65536 stops at 65536.
    uint32_t a = 1;
    while (a < u32Bytes && a < 65536) a <<= 1;
    g_fb.u32LineAlign = a;
}

void HOSTFB_Fill(uint16_t u16Pixel) {
    std::lock_guard<std::mutex> l(g_fbLock);
    uint16_t* p = static_cast<uint16_t*>(g_fb.pMap);
    // Writes 16-bit units whatever the mode, so in a 32-bit mode each pixel gets the value twice.
    for (size_t i = 0; p != nullptr && i < g_fb.u32MapLen / 2; ++i) p[i] = u16Pixel;
}

void HOSTFB_GetState(HOSTFB_STATE_S* pstState) {
    std::lock_guard<std::mutex> l(g_fbLock);
    if (pstState == nullptr) return;
    pstState->bOpen = g_fb.s32Fd >= 0;
    pstState->bMapped = g_fb.pMap != nullptr;
    pstState->bShown = g_fb.bShown;
    pstState->stAlpha = g_fb.stAlpha;
    pstState->u32XRes = g_fb.stVar.xres;
    pstState->u32YRes = g_fb.stVar.yres;
    pstState->u32Bpp = g_fb.stVar.bits_per_pixel;
}

bool HOSTFB_Canvas(std::vector<uint16_t>* pPixels, uint32_t* pu32Width, uint32_t* pu32Height, bool* pbShown) {
    std::lock_guard<std::mutex> l(g_fbLock);
    if (g_fb.pMap == nullptr || g_fb.stVar.bits_per_pixel != 16) return false;
    const uint32_t w = g_fb.stVar.xres;
    const size_t u32Line = LineLength(g_fb.stVar);
    uint32_t h = g_fb.stVar.yres;
    // A mapping shorter than the mode shows just its whole lines: 100000 bytes at 2752 a line give
    // 36.
    if ((size_t)h * u32Line > g_fb.u32MapLen) h = (uint32_t)(g_fb.u32MapLen / u32Line);
    pPixels->resize((size_t)w * h);
    const uint8_t* pu8Map = static_cast<const uint8_t*>(g_fb.pMap);
    // Copies the visible pixels of each line and drops padding and off-screen columns, so the
    // result is packed at w pixels a row.
    for (uint32_t y = 0; y < h; ++y) memcpy(pPixels->data() + (size_t)y * w, pu8Map + y * u32Line, (size_t)w * 2);
    *pu32Width = w;
    *pu32Height = h;
    *pbShown = g_fb.bShown;
    return true;
}

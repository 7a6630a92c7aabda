// Framebuffer overlay: device state, the driver's show and alpha requests,
// and text boxes in the bitmap font. The device calls go through the
// framebuffer seam (PLAT_Fb*).
#include "media/fb.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "media/media_asset.h"

namespace {

constexpr const char* kFbDevice = "/dev/fb0";
constexpr const char* kFontFile = "ASC16.hzk";
constexpr uint8_t kGlobalAlpha = 0x70;

// bOpen becomes 1 only after the mapping exists and is cleared, so it is the field the other calls
// test. A start that fails can leave sizes behind, but bOpen is then still 0 and s32Fd is back at
// -1.
struct FbDev {
    int32_t bOpen;
    int32_t s32Fd;
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t u32MapLen;
    uint32_t u32LineLength;  // bytes from one line to the next, as the driver reports
    unsigned long ulPhyAddr;  // kept, not read
    uint16_t* pu16Map;
};

FbDev g_astFb[2] = {{0, -1, 0, 0, 0, 0, 0, nullptr}, {0, -1, 0, 0, 0, 0, 0, nullptr}};
// Taken once by each MI_FB_ function for its whole run. The helpers here expect it to be held and
// must not take it themselves, because std::mutex is not recursive.
std::mutex g_fbMutex;

// The range test comes before the array access. Slot 1 passes it but is never open, since
// MI_FB_Start refuses device 1, so it also ends in nullptr.
FbDev* OpenDev(int32_t s32FbDev) {
    if (s32FbDev < 0 || s32FbDev > 1 || !g_astFb[s32FbDev].bOpen) {
        printf("s32FbDev(%d) not open!\n", s32FbDev);
        return nullptr;
    }
    return &g_astFb[s32FbDev];
}

// Write one pixel if it lies inside the mode, its line and the mapping.
inline void Put(FbDev* d, uint64_t x, uint64_t y, uint16_t v) {
    // The 64-bit coordinates keep these sums from wrapping. On a packed 1920-pixel line of 3840
    // bytes, x = 1919 ends exactly at byte 3840 and passes.
    if (x >= d->u32Width || y >= d->u32Height || (x + 1) * 2 > d->u32LineLength) return;
    // Rows are spaced by the driver's line length, not by the width: with 4096 bytes per line,
    // pixel (10, 2) lies at 2 * 4096 + 20 = 8212.
    uint64_t off = y * d->u32LineLength + x * 2;
    if (off + 2 > d->u32MapLen) return;
    memcpy(reinterpret_cast<uint8_t*>(d->pu16Map) + off, &v, sizeof(v));
}

int32_t SetShow(FbDev* d, int s32Show) {
    if (PLAT_FbIoctl(d->s32Fd, FBIOPUT_SHOW_OSD, &s32Show) < 0) {
        printf("FBIOPUT_SHOW_OSD failed!\n");
        return -1;
    }
    return 0;
}

// The current settings are read first, so fields not set here go back to the driver unchanged.
// bEnable switches both the alpha and the channel flag; the global alpha is written in either
// case.
int32_t SetAlpha(FbDev* d, uint8_t bEnable) {
    FB_ALPHA_S stAlpha;
    memset(&stAlpha, 0, sizeof(stAlpha));
    if (PLAT_FbIoctl(d->s32Fd, FBIOGET_ALPHA_OSD, &stAlpha) < 0) {
        printf("FBIOGET_ALPHA_OSD failed!\n");
        return -1;
    }
    stAlpha.bAlphaEnable = bEnable;
    stAlpha.bAlphaChannel = bEnable;
    stAlpha.u8Alpha0 = 0;
    stAlpha.u8GlobalAlpha = kGlobalAlpha;
    if (PLAT_FbIoctl(d->s32Fd, FBIOPUT_ALPHA_OSD, &stAlpha) < 0) {
        printf("FBIOPUT_ALPHA_OSD failed!\n");
        return -1;
    }
    return 0;
}

void CloseFd(FbDev* d) {
    PLAT_FbClose(d->s32Fd);
    // MI_FB_Start opens the device only when the descriptor is negative, so this reset is what
    // allows a new start.
    d->s32Fd = -1;
}

}  // namespace

int32_t MI_FB_Start(int32_t s32FbDev, uint32_t u32Width, uint32_t u32Height) {
    if (s32FbDev != 0 && s32FbDev != 1) {
        printf("s32FbDev(%d) prar err!\n", s32FbDev);
        return -1;
    }
    if (s32FbDev == 1) {
        printf("prar err!\n");
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_fbMutex);
    FbDev* d = &g_astFb[s32FbDev];
    if (d->bOpen) return 0;
    if (d->s32Fd < 0) {
        d->s32Fd = PLAT_FbOpen(kFbDevice, O_RDWR);
        if (d->s32Fd < 0) {
            printf("open %s failed!\n", kFbDevice);
            return -1;
        }
    }
    // The overlay is off while the mode changes and stays off after a successful start, until
    // MI_FB_Show.
    if (SetShow(d, 0) != 0) {
        CloseFd(d);
        return -1;
    }
    struct fb_var_screeninfo stVar;
    if (PLAT_FbIoctl(d->s32Fd, FBIOGET_VSCREENINFO, &stVar) < 0) {
        printf("Get variable screen info failed!\n");
        CloseFd(d);
        return -1;
    }
    stVar.xres = stVar.xres_virtual = u32Width;
    stVar.yres = stVar.yres_virtual = u32Height;
    stVar.bits_per_pixel = 16;
    // Each entry gives bit offset, length and bit order. Red has 5 bits from bit 10, so full red
    // is 31 << 10 = 0x7C00, and the alpha bit alone is 0x8000.
    stVar.red = {10, 5, 0};
    stVar.green = {5, 5, 0};
    stVar.blue = {0, 5, 0};
    stVar.transp = {15, 1, 0};
    stVar.activate = FB_ACTIVATE_NOW;
    if (PLAT_FbIoctl(d->s32Fd, FBIOPUT_VSCREENINFO, &stVar) < 0) {
        printf("Put variable screen info failed!\n");
        CloseFd(d);
        return -1;
    }
    struct fb_fix_screeninfo stFix;
    // Read after the new mode is set, because the line length can change with the mode.
    if (PLAT_FbIoctl(d->s32Fd, FBIOGET_FSCREENINFO, &stFix) < 0) {
        printf("Get fix screen info failed!\n");
        CloseFd(d);
        return -1;
    }
    d->u32Width = u32Width;
    d->u32Height = u32Height;
    d->u32MapLen = stFix.smem_len;
    // A driver that reports no line length packs its lines.
    d->u32LineLength = stFix.line_length != 0 ? stFix.line_length : u32Width * 2;
    d->ulPhyAddr = stFix.smem_start;
    void* p = PLAT_FbMmap(nullptr, d->u32MapLen, PROT_READ | PROT_WRITE, MAP_SHARED, d->s32Fd, 0);
    if (p == MAP_FAILED) {
        printf("mmap framebuffer failed!\n");
        CloseFd(d);
        return -1;
    }
    d->pu16Map = static_cast<uint16_t*>(p);
    memset(d->pu16Map, 0, d->u32MapLen);
    d->bOpen = 1;
    return 0;
}

int32_t MI_FB_Show(int32_t s32FbDev, int32_t s32Unused) {
    (void)s32Unused;
    std::lock_guard<std::mutex> lock(g_fbMutex);
    FbDev* d = OpenDev(s32FbDev);
    if (d == nullptr) return -1;
    if (SetShow(d, 1) != 0) return -1;
    return SetAlpha(d, 1);
}

int32_t MI_FB_Hide(int32_t s32FbDev) {
    std::lock_guard<std::mutex> lock(g_fbMutex);
    FbDev* d = OpenDev(s32FbDev);
    if (d == nullptr) return -1;
    if (SetShow(d, 0) != 0) return -1;
    if (SetAlpha(d, 0) != 0) return -1;
    // The pixels are erased, so text has to be drawn again before the next show. When one of the
    // requests above fails, they stay as they were.
    memset(d->pu16Map, 0, d->u32MapLen);
    return 0;
}

int32_t MI_FB_Close(int32_t s32FbDev) {
    std::lock_guard<std::mutex> lock(g_fbMutex);
    FbDev* d = OpenDev(s32FbDev);
    if (d == nullptr) return -1;
    // Hidden first, so the display never scans a released mapping.
    SetShow(d, 0);
    PLAT_FbMunmap(d->pu16Map, d->u32MapLen);
    CloseFd(d);
    *d = FbDev{0, -1, 0, 0, 0, 0, 0, nullptr};
    return 0;
}

int32_t MI_FB_SetTitle(int32_t s32FbDev, const FB_TITLE_S* pstTitle) {
    std::lock_guard<std::mutex> lock(g_fbMutex);
    FbDev* d = OpenDev(s32FbDev);
    if (d == nullptr) return -1;
    // No lines with a null pointer is valid and just clears the box. The font is still opened
    // first, so a missing font returns -1 before a pixel changes.
    if (pstTitle == nullptr || (pstTitle->u32LineNum > 0 && pstTitle->pstLines == nullptr)) return -1;
    FILE* pFont = MEDIA_OpenAsset(kFontFile, "rb");
    if (pFont == nullptr) {
        LOG_ERR("Can't Open ASC32\n");
        return -1;
    }
    uint8_t au8Font[256 * 16];
    memset(au8Font, 0, sizeof(au8Font));
    size_t n = fread(au8Font, 1, sizeof(au8Font), pFont);  // a short file leaves blank glyphs
    (void)n;
    fclose(pFont);

    const FB_TITLE_S& t = *pstTitle;
    // The box ends are computed in 64 bits so that a large position plus size cannot wrap. A box
    // at x = 1800 with width 200 clears columns 1800 to 1919 of a 1920-pixel mode.
    for (uint64_t y = t.u32Y; y < (uint64_t)t.u32Y + t.u32Height && y < d->u32Height; ++y) {
        for (uint64_t x = t.u32X; x < (uint64_t)t.u32X + t.u32Width && x < d->u32Width; ++x) Put(d, x, y, 0);
    }
    const bool bDouble = t.u32FontSize == 32;
    const uint32_t u32Scale = bDouble ? 2 : 1;
    const uint32_t u32CellW = 8 * u32Scale, u32CellH = 16 * u32Scale;
    for (uint32_t i = 0; i < t.u32LineNum; ++i) {
        const FB_TITLE_LINE_S& line = t.pstLines[i];
        // Clamped to 0..128, the size of azText; a negative length draws nothing.
        int32_t s32Len = line.s32Len < 0 ? 0 : line.s32Len > 128 ? 128 : line.s32Len;
        for (int32_t c = 0; c < s32Len; ++c) {
            // The cast keeps characters above 127 from giving a negative index: 'A' (65) starts at
            // byte 1040, and 255 at byte 4080, the last glyph.
            const uint8_t* glyph = &au8Font[16 * (uint8_t)line.azText[c]];
            // The margin is half a cell height on both axes. In double size, with the box at x =
            // 100, the third character (c = 2) starts at 100 + 16 + 32 = 148.
            uint64_t x0 = (uint64_t)t.u32X + u32CellH / 2 + (uint64_t)u32CellW * (uint32_t)c;
            uint64_t y0 = (uint64_t)t.u32Y + u32CellH / 2 + (uint64_t)u32CellH * i;
            for (uint32_t r = 0; r < 16; ++r) {
                for (uint32_t b = 0; b < 8; ++b) {
                    // Clear bits are written as 0, so a cell replaces what was under it. Cells are
                    // limited by Put alone, not by the box, so a long line can run past the box
                    // edge.
                    uint16_t v = (glyph[r] & (0x80 >> b)) ? t.u16Color : 0;
                    for (uint32_t dy = 0; dy < u32Scale; ++dy) {
                        for (uint32_t dx = 0; dx < u32Scale; ++dx)
                            Put(d, x0 + b * u32Scale + dx, y0 + r * u32Scale + dy, v);
                    }
                }
            }
        }
    }
    return 0;
}

// The on-screen overlay: Linux framebuffer 0 in a 16-bit ARGB1555 mode of
// the output size (bit 15 alpha, 10-14 red, 5-9 green, 0-4 blue), shown and
// hidden with the SoC driver's show and alpha requests, and text boxes drawn
// with the 8 x 16 bitmap font "ASC16.hzk" (16 bytes per glyph, glyph n at
// byte 16 n, most significant bit leftmost). Every drawing is clipped to the
// mapping; one lock covers each whole operation.
#ifndef RX_MEDIA_FB_H
#define RX_MEDIA_FB_H

#include <cstdint>

#include "platform/plat_fb.h"

typedef struct FB_TITLE_LINE_S {
    int32_t s32Len;    // characters of azText drawn (at most 128)
    char azText[128];
} FB_TITLE_LINE_S;

typedef struct FB_TITLE_S {
    uint32_t u32X;         // top-left corner of the box, pixels
    uint32_t u32Y;
    uint32_t u32Width;     // size of the box, pixels
    uint32_t u32Height;
    uint16_t u16Color;     // ARGB1555 of the text pixels
    uint32_t u32FontSize;  // 32: double size; anything else: single size
    uint32_t u32LineNum;
    FB_TITLE_LINE_S* pstLines;
} FB_TITLE_S;

// Open "/dev/fb0", set width x height ARGB1555, map and clear it. Device 0
// only; an open device returns 0 at once (the first mode stays). 0 / -1.
int32_t MI_FB_Start(int32_t s32FbDev, uint32_t u32Width, uint32_t u32Height);
// Show the overlay with per-pixel alpha and global alpha 0x70. 0 / -1.
int32_t MI_FB_Show(int32_t s32FbDev, int32_t s32Unused);
// Hide the overlay, alpha off, clear the picture. 0 / -1.
int32_t MI_FB_Hide(int32_t s32FbDev);
// Hide, unmap and close. 0 / -1 (not open).
int32_t MI_FB_Close(int32_t s32FbDev);
// Clear the box and draw its lines. 0, -1 (not open, font missing).
int32_t MI_FB_SetTitle(int32_t s32FbDev, const FB_TITLE_S* pstTitle);

#endif  // RX_MEDIA_FB_H

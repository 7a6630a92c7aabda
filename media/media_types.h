// Attribute records that the application core keeps in its media record and
// hands to the media layer (decoder, display, still picture, audio output).
#ifndef RX_MEDIA_MEDIA_TYPES_H
#define RX_MEDIA_MEDIA_TYPES_H

#include <cstdint>

// Timing index: the display kit's output-timing number (16 = 1920x1080 at 60 Hz).
typedef uint32_t VO_INTF_SYNC_E;
constexpr VO_INTF_SYNC_E MEDIA_INTF_SYNC_DEFAULT = 16;

typedef struct MEDIA_VDEC_ATTR_S {
    uint32_t enType;    // kit decoder codec code 0, 1 or 2 (the core passes 1)
    uint32_t u32Width;  // 1920 by default
    uint32_t u32Height; // 1080 by default
} MEDIA_VDEC_ATTR_S;

typedef struct MEDIA_VO_ATTR_S {
    uint32_t u32BgColor;       // background colour, 0x800080 by default
    VO_INTF_SYNC_E eIntfSync;  // timing index, 16 by default
} MEDIA_VO_ATTR_S;

typedef struct MEDIA_STILL_ATTR_S {
    uint32_t u32Format;  // 2 in the core; not read by the media layer
    uint32_t u32Width;
    uint32_t u32Height;
} MEDIA_STILL_ATTR_S;

typedef struct MEDIA_AO_ATTR_S {
    uint32_t u32Rate;         // 48000 in the core; not read by the media layer
    uint32_t u32SampleRate;   // 48000
    uint32_t u32BitWidth;     // bit-width code plus one (1 gives the kit's code 0)
    uint32_t u32SoundMode;    // 1
    uint32_t u32PtNumPerFrm;  // samples per frame, 1024
} MEDIA_AO_ATTR_S;

#endif  // RX_MEDIA_MEDIA_TYPES_H

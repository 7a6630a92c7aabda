// The media-layer operations the application core calls (system, decoder,
// display, binding, HDMI output, audio output, frame queues), and the
// controls of their host stand-in.
//
// Every stand-in call is recorded in the shared call log and answers with
// its scripted result (0 by default). The hot-plug flag is the stand-in's own
// and set by the tests as the kit's event thread would.
#ifndef RX_MEDIA_FAKE_MEDIA_FAKE_H
#define RX_MEDIA_FAKE_MEDIA_FAKE_H

#include <cstdint>

// The operations themselves are declared by the media layer.
#include "media/media.h"
#include "media/media_list.h"

// ---- stand-in controls ----
void FAKE_MediaSetHotplug(int32_t bHotplug);
void FAKE_MediaReset(void);
// What MI_Media_Vo_GetEdid answers: the bytes (at most 512), the length it
// reports and its result.
void FAKE_MediaSetEdid(const uint8_t* pu8Edid, uint32_t u32Len, uint32_t u32ReportedLen, int32_t s32Result);

#endif  // RX_MEDIA_FAKE_MEDIA_FAKE_H

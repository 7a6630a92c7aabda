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

#include "media/media_types.h"

// ---- media-layer operations (results 0, -1 or the kit's code) ----
int32_t MI_Media_Init(void);
int32_t MI_Media_vdecInit(void);
int32_t MI_Media_Vdec_CreateChn(int32_t s32Chn, MEDIA_VDEC_ATTR_S* pstVdecAttr);
int32_t MI_Media_Vo_Start(int32_t s32Layer, MEDIA_VO_ATTR_S* pstVoAttr);
int32_t MI_Media_VdecBindDisp(int32_t s32VdecChn, int32_t s32Layer);
int32_t MI_Media_Ao_start(int32_t s32AoDev, MEDIA_AO_ATTR_S* pstAoAttr);
int32_t Media_Hdmi_Start(uint32_t u32IntfSync, uint32_t u32SampleRate, uint32_t u32BitDepth);
// The timing index when the output pipeline accepts it, else 16.
VO_INTF_SYNC_E Media_VO_CheckIntfSync(VO_INTF_SYNC_E eIntfSync);
// The SoC HDMI hot-plug flag (set on the kit's event thread).
int32_t Media_Hdmi_GetHotplug(void);
void Media_Hdmi_ClearHotplug(void);
// Frame queues: initialise the video and the audio queue.
int32_t MEDIA_LIST_Init(void);
int32_t MEDIA_LIST_AudioInit(void);

// ---- stand-in controls ----
void FAKE_MediaSetHotplug(int32_t bHotplug);
void FAKE_MediaReset(void);

#endif  // RX_MEDIA_FAKE_MEDIA_FAKE_H

// The media layer: named operations over the SoC media kit for the system
// module and time base, the video decoder channel, the display device, layer
// and input port, the binding of decoder to display, the still picture, the
// display's EDID, the HDMI output and the audio output.
//
// Results are 0 on success and -1 (or the kit's error code where stated) on
// failure; every failing kit call is logged or printed where it happens. The
// layer keeps no video state of its own (the kit holds it); the HDMI part
// keeps the timing and audio settings of the last start and two flags.
#ifndef RX_MEDIA_MEDIA_H
#define RX_MEDIA_MEDIA_H

#include <cstdint>

#include "media/media_types.h"
#include "platform/mi_kit.h"

// ---------------------------------------------------------------------------
// System

// Media_Sys_Init; prints "Media_Sys_Init failed with %#x!" and gives -1 on failure.
int32_t MI_Media_Init(void);
// Kit init, version, time base; the first failing (negative) kit result.
int32_t Media_Sys_Init(void);
// 0 (the decoder device is initialised per channel).
int32_t MI_Media_vdecInit(void);
// The exit operations: MI_SYS_Exit (two of them) and MI_VDEC_DeInitDev.
int32_t MI_Media_Exit(void);
int32_t Media_Sys_Exit(void);
int32_t MI_Media_vdecExit(void);

// ---------------------------------------------------------------------------
// Decoder

// Init the decoder device, create, configure and start the channel. 0, -1
// (device init failed or enType not 0..2) or the failing channel call's code.
int32_t MI_Media_Vdec_CreateChn(int32_t s32VdecChn, const MEDIA_VDEC_ATTR_S* pstVdecAttr);
// Stop, destroy, device deinit; all three always run. 0.
int32_t MI_Media_Vdec_DestroyChn(int32_t s32VdecChn);
// Hand one whole access unit to the decoder (waits without limit). 0 always.
int32_t MI_Media_Vdec_SendStream(int32_t s32VdecChn, MI_VDEC_STREAM_S* pstVdecStream);
// 0 without touching the kit.
int32_t MI_Media_Vdec_ClearChn(int32_t s32VdecChn);

// ---------------------------------------------------------------------------
// Display

// Device, layer, input port 0 and the decoder's output depth for the timing.
int32_t MI_Media_Vo_Start(int32_t s32VoLayer, const MEDIA_VO_ATTR_S* pstVoAttr);
// Input port 0 off, then layer and device off. 0 / -1.
int32_t MI_Media_Vo_Stop(int32_t s32VoLayer);
int32_t Media_VO_StartDevLayer(int32_t s32VoDev, const MI_DISP_PUB_ATTR_S* pstPubAttr);
int32_t Media_VO_StopDevLayer(int32_t s32VoDev);
int32_t Media_VO_EnableChn(int32_t s32VoLayer, int32_t s32VoChn, MI_DISP_INPUTPORT_ATTR_S* pstChnAttr);
int32_t Media_VO_DisableChn(int32_t s32VoLayer, int32_t s32VoChn);
// Width, height and frame rate of a timing index; -1 (outputs untouched) when unsupported.
int32_t Media_VO_GetWH(uint32_t enIntfSync, uint32_t* pu32W, uint32_t* pu32H, uint32_t* pu32Frm);
// The index when the output pipeline accepts it, else 16.
uint32_t Media_VO_CheckIntfSync(uint32_t enIntfSync);
// Logs and returns 0.
int32_t MI_Media_Vo_ClearChn(int32_t s32VoLayer);
// The display's EDID through the HDMI kit: 0 with the length (at most 512)
// and bytes stored, -1 when the read fails or the EDID is not valid.
int32_t MI_Media_Vo_GetEdid(int32_t s32Unused, uint32_t* pu32Len, uint8_t* pu8Edid);

// ---------------------------------------------------------------------------
// Binding and still picture

int32_t MI_Media_VdecBindDisp(int32_t s32VdecChn, int32_t s32VoLayer);
int32_t MI_Media_VdecUnBindDisp(int32_t s32VdecChn, int32_t s32VoLayer);
// Copy one NV12 picture (at most the buffer's size) into a display input buffer.
int32_t MI_MdiaSendJpg(int32_t s32VoChn, const MEDIA_STILL_ATTR_S* pstStillAttr, uint8_t* pu8Pic, uint32_t u32Len);

// ---------------------------------------------------------------------------
// HDMI output (device 0)

// Store the timing code and audio settings, register the event callback,
// open and connect the output, unmute. 0 or the kit's (negative) code.
int32_t Media_Hdmi_Start(uint32_t enIntfSync, uint32_t u32AudioSampleRate, uint32_t u32AudioBitDepth);
// MI_HDMI_Stop; logs a failure. 0.
int32_t Media_Hdmi_Stop(void);
// HDMI or DVI from the sink, video and audio fields, start. 0.
int32_t HDMI_Connect(int32_t s32HdmiDev);
// The kit's event callback: a hot-plug event sets the flag. 0.
int32_t HdmiCallBack(uint32_t u32HdmiDev, uint32_t u32Event, void* pEventParam, void* pUsrParam);
int32_t Media_Hdmi_GetHotplug(void);
void Media_Hdmi_ClearHotplug(void);
// HDMI timing code of a timing index; an index without an entry logs,
// gives 1080p60's code (9) and returns -1.
int32_t Media_Hdmi_ConvertSync(uint32_t enIntfSync, uint32_t* pu32HdmiTiming);
// HDMI sample-rate code of a rate in Hz.
uint32_t Media_Hdmi_ConvertSampleRate(uint32_t u32SampleRate);
// Turn HDMI audio on in the running output. 0 / -1 (left muted).
int32_t Media_Hdmi_SetAudio(void);

// ---------------------------------------------------------------------------
// Audio output

int32_t MI_Media_Ao_start(int32_t s32AoDev, const MEDIA_AO_ATTR_S* pstAoAttr);
int32_t MI_Media_Ao_stop(int32_t s32AoDev);
// Hand one frame to the audio output (waits without limit). 0 / -1.
int32_t MI_Media_Ao_SendFrame(int32_t s32AoDev, int32_t s32AoChn, MI_AUDIO_FRAME_S* pstAoFrame);

#endif  // RX_MEDIA_MEDIA_H

// Controls of the host media kit for tests and the demo: the call log, fault
// injection, a reset, and views into the decoder, display, HDMI sink and
// audio output models. The program's logic calls none of these;
// its host board only turns the records off.
#ifndef RX_PLATFORM_HOST_MI_KIT_SIM_H
#define RX_PLATFORM_HOST_MI_KIT_SIM_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mi_kit.h"

// The kit calls, in order: "MI_VDEC_CreateChn(0, codec=1, ...)", with
// " = 0x..." appended when it failed. The log keeps at least the last 32768.
std::vector<std::string> MIKIT_CallLog(void);
// The same, names only ("MI_VDEC_CreateChn").
std::vector<std::string> MIKIT_CallNames(void);
void MIKIT_ClearLog(void);

// The next s32Count calls of pszCall fail with s32Code (logged, state unchanged).
void MIKIT_FailNext(const char* pszCall, int32_t s32Code, int32_t s32Count = 1);

// From outside the process: create "/sim/kit-report" under the root before
// the kit's first event, and the kit appends one line per event to
// "/run/kit-report.txt": "vdec C create" (a decoder channel created),
// "vdec C pic WxH MD5" (a picture decoded; the MD5 of its planes as they
// came from the decoder, as "ffmpeg -f framemd5" prints it), "ao D frame LEN"
// (an audio frame accepted), "disp still WxH" (a still picture shown),
// "fb shown=S WxH" (the overlay's show or alpha changed; the canvas is then
// in "/run/fb0.canvas": 16-bit pixels, little-endian, row after row).

// Back to power-on: every module closed, the HDMI thread joined, the log,
// the injections and the sink model reset (the record setting stays).
void MIKIT_Reset(void);

// Records for these controls: on (the default, for tests) the kit keeps the
// call log, the audio frame records and the PCM for the WAV file; off (the
// program, which runs for days and reads none of them) it keeps none and
// frees what it had. Counters, statistics, injected failures and the report
// file work either way.
void MIKIT_SetRecord(int32_t bOn);

// Decoder channel counters.
typedef struct MIKIT_VDEC_STATS_S {
    int32_t bCreated;
    int32_t bStarted;
    uint32_t u32Sends;       // access units accepted
    uint32_t u32Pictures;    // pictures decoded
    uint32_t u32Errors;      // access units the decoder rejected, and its error messages
    uint32_t u32Dropped;     // sent before any parameter set
    int32_t s32StreamCodec;  // MI_VDEC_CODEC_* told from the stream, -1 unknown
    int32_t bTypeMismatch;   // the channel was created with another type
    uint32_t u32Width;       // last picture
    uint32_t u32Height;
    uint8_t u8CenterLuma;    // luma at the last picture's centre
} MIKIT_VDEC_STATS_S;
int32_t MIKIT_VdecStats(uint32_t u32Chn, MIKIT_VDEC_STATS_S* pstStats);

// What the HDMI output shows: the display's picture (decoded video or the
// still) scaled into its input window over the background colour, with the
// overlay's opaque pixels on top. RGB, 3 bytes per pixel. 0 or -1 (display off).
int32_t MIKIT_DispView(std::vector<uint8_t>* pRgb, uint32_t* pu32Width, uint32_t* pu32Height);
// Write the view as PNG (NULL: "/run/hdmi.png" under the root). 0 / -1.
// From outside the process: create "/sim/hdmi-snap" under the root; the
// kit's HDMI thread writes "/run/hdmi.png" at its next pass and removes it.
int32_t MIKIT_DispWritePng(const char* pszPath);
// PNG files written on their own (still picture or overlay changed).
uint32_t MIKIT_DispPngCount(void);

// HDMI sink model. Hot-plug also follows "/sim/hdmi-sink" under the root
// ("1" or "0"), read every 500 ms of the platform clock on the kit's thread.
void MIKIT_HdmiSetSink(int32_t bConnected, int32_t bSupportHdmi);
// The port behind the HDMI output (on the board, the repeater chip's input).
// While one is set, the sink's hot-plug follows its pfnHotplug (1 asserted)
// instead of "/sim/hdmi-sink", and MI_HDMI_ForceGetEdid answers with the 256
// bytes of its pfnEdid (0, or -1 for none: the kit's own bytes stay). Both
// are called with the kit's lock held and must not call the kit.
typedef struct MIKIT_HDMI_PEER_S {
    int32_t (*pfnHotplug)(void* pUser);
    int32_t (*pfnEdid)(uint8_t* pu8Edid, uint32_t u32Len, int32_t* pbValid, void* pUser);
    void* pUser;
} MIKIT_HDMI_PEER_S;
// NULL detaches it (the table is copied; a reset keeps it).
void MIKIT_HdmiSetPeer(const MIKIT_HDMI_PEER_S* pstPeer);
// Passes the kit's thread has finished (sink file read, snapshot request
// served, callback run); tests step the clock until it grows.
uint32_t MIKIT_HdmiPollPasses(void);
// EDID bytes (at most 512 kept), the length the kit reports, valid flag.
void MIKIT_HdmiSetEdid(const uint8_t* pu8Edid, uint32_t u32Len, uint32_t u32ReportedLen, int32_t bValid);
// Last attributes written by MI_HDMI_SetAttr; started and mute state.
int32_t MIKIT_HdmiState(MI_HDMI_ATTR_S* pstAttr, int32_t* pbStarted, int32_t* pbMuted);

// Audio output counters and the fields of each frame sent.
typedef struct MIKIT_AO_FRAME_S {
    uint32_t eBitwidth;
    uint32_t eSoundmode;
    uint64_t u64TimeStamp;
    uint32_t u32Seq;
    uint32_t u32Len;
} MIKIT_AO_FRAME_S;
uint32_t MIKIT_AoFrameCount(void);
uint64_t MIKIT_AoByteCount(void);
std::vector<MIKIT_AO_FRAME_S> MIKIT_AoFrames(void);
// The PCM received so far as a WAV file (path under the root). 0 / -1.
int32_t MIKIT_AoWriteWav(const char* pszPath);

#endif  // RX_PLATFORM_HOST_MI_KIT_SIM_H

// The stream record of the stream client and the handlers it installs in the
// stream library: the RTSP context's handler table and the sink callbacks.
// Only the stream client and its tests see this header; the core holds the
// record as a handle.
#ifndef RX_RTSPCLIENT_RTSPCLIENT_APP_H
#define RX_RTSPCLIENT_RTSPCLIENT_APP_H

#include <cstdint>

#include "rtp_sink.h"
#include "rtsp_client.h"
#include "rtspclient/rtspclient.h"

// Payload codes as the stream library reports them (video codes are handed
// on unchanged; audio codes map to RTSPCLIENT_AUDIO_*).
enum {
    RTSPCLIENT_PT_H264 = 96,
    RTSPCLIENT_PT_H265 = 98,
    RTSPCLIENT_PT_PCMU = 0,
    RTSPCLIENT_PT_PCMA = 8,
    RTSPCLIENT_PT_G726 = 23,
    RTSPCLIENT_PT_AAC = 97,   // MPEG4-GENERIC
    RTSPCLIENT_PT_WAV = 108,
};

constexpr uint32_t RTSPCLIENT_SPS_SIZE = 512;  // start code and SPS
constexpr uint32_t RTSPCLIENT_PPS_SIZE = 128;  // start code and PPS

struct RTSP_CLIENT_APP_S {
    int32_t s32RtspSock;
    uint32_t u32ParamPending;   // 1 until the first H.264 key frame (receive thread only)
    uint32_t u32Transport;      // LIVE_TRANSPORT_TYPE_E
    RTSP_CLIENT_CALLBACK_S stCallback;
    RTSP_CLIENT_APP_S* pstSelf; // right behind the table: a callback reaches the record from it
    RTSP_CLIENT_STREAM_INFO_S stInfo;
    uint32_t u32Arg;            // fourth start argument, kept
    RTSP_CLIENT_S* pstClient;
    RTSP_CLIENT_TCP_TRANSPORT_S* pstTransport;
    int32_t as32Sock[4];        // video RTP, video RTCP, audio RTP, audio RTCP; -1 when not open
    const RTP_SINK_OPS_S* pstSinkOps;
    void* pSink;
    uint8_t au8Sps[RTSPCLIENT_SPS_SIZE];
    uint32_t u32SpsLen;         // start code included, 0 when none
    uint8_t au8Pps[RTSPCLIENT_PPS_SIZE];
    uint32_t u32PpsLen;
    int32_t as32PairSock[2][2]; // the port pair chosen for media 1 and 2, kept open for the sink
    uint32_t u32AudioRate;      // clock rate of the audio rtpmap
};

// Handlers of the RTSP context (rtsp_client_ops).
int32_t RTSPCLIENT_OnGetPort(void* pApp, int32_t s32Media, RTSP_CLIENT_PORT_S* pstPort);
int32_t RTSPCLIENT_OnSetup(void* pApp, const RTSP_CLIENT_SETUP_S* pstSetup, int32_t s32Count);
int32_t RTSPCLIENT_OnAuth(void* pApp, char azUser[128], char azPassword[128]);
int32_t RTSPCLIENT_OnTeardown(void* pApp);
int32_t RTSPCLIENT_OnPlay(void* pApp, const uint64_t* pu64Start, const uint64_t* pu64End, const double* pdScale,
                          const RTSP_RTP_INFO_S* pstInfo, int32_t s32Count);
int32_t RTSPCLIENT_OnPause(void* pApp);
int32_t RTSPCLIENT_OnError(void* pApp, int32_t s32Code);
extern const RTSP_CLIENT_HANDLER_S rtsp_client_ops;

// Sink callbacks (receive thread). A video frame is one picture (every NAL
// unit of one access unit); it is handed on whole, with the NAL type and key
// flag of its first slice.
int RTSPCLIENT_OnVideoFrame(void* pApp, uint32_t u32Payload, uint8_t u8Nal, const void* pData, uint32_t u32Len,
                            uint64_t u64TimeMs);
int RTSPCLIENT_OnAudioFrame(void* pApp, uint32_t u32Payload, const void* pData, uint32_t u32Len, uint64_t u64TimeMs);
int RTSPCLIENT_OnSinkState(void* pApp, int32_t s32State);

// ADTS sampling-frequency index of a rate (96000 -> 0 ... 7350 -> 12); 3
// (48000) for a rate without one.
uint8_t RTSPCLIENT_AdtsIndex(uint32_t u32Rate);

#endif  // RX_RTSPCLIENT_RTSPCLIENT_APP_H

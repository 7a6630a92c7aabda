// The stream client application layer as the core sees it: transport codes,
// the delivered frame and stream-information records, the application's
// seven-slot callback table and the start and stop of one live stream.
#ifndef RX_RTSPCLIENT_RTSPCLIENT_H
#define RX_RTSPCLIENT_RTSPCLIENT_H

#include <cstdint>

typedef enum LIVE_TRANSPORT_TYPE_E {
    LIVE_TRANSPORT_UDP = 1,        // RTP/RTCP over UDP unicast
    LIVE_TRANSPORT_TCP = 2,        // RTP interleaved in the RTSP connection
    LIVE_TRANSPORT_MULTICAST = 3,  // RTP over UDP multicast
} LIVE_TRANSPORT_TYPE_E;

// Stream states handed to onState.
enum {
    RTSPCLIENT_STATE_RTSP_ERR = 1,
    RTSPCLIENT_STATE_RECV_ERR = 2,
    RTSPCLIENT_STATE_RECV_TIMEOUT = 3,
};

// One delivered frame, valid only during the callback.
typedef struct RTSP_CLIENT_FRAME_S {
    uint8_t* pu8Data;
    uint32_t u32Len;
    uint64_t u64TimeStamp;  // ms
    uint32_t u32Reserved;   // always 0
    uint32_t u32CodecOrKey; // audio: codec code; video: 1 key frame, else 0
    uint32_t u32Payload;    // video: 96 H.264, 98 H.265
    uint32_t u32NalType;    // video only
} RTSP_CLIENT_FRAME_S;

// Sixteen words of audio and video information handed to onStreamInfo.
typedef struct RTSP_CLIENT_STREAM_INFO_S {
    uint32_t au32Word[16];
} RTSP_CLIENT_STREAM_INFO_S;

typedef struct RTSP_CLIENT_APP_S RTSP_CLIENT_APP_S;
typedef struct RTSP_CLIENT_CALLBACK_S RTSP_CLIENT_CALLBACK_S;

// Every callback receives the address of the stream record's own copy of the table.
struct RTSP_CLIENT_CALLBACK_S {
    int32_t (*onStreamInfo)(const RTSP_CLIENT_CALLBACK_S* pstCb, RTSP_CLIENT_STREAM_INFO_S* pstInfo);
    int32_t (*onAudio)(const RTSP_CLIENT_CALLBACK_S* pstCb, const RTSP_CLIENT_FRAME_S* pstFrame);
    int32_t (*onVideo)(const RTSP_CLIENT_CALLBACK_S* pstCb, const RTSP_CLIENT_FRAME_S* pstFrame);
    void* pfnReserved3;
    int32_t (*onState)(const RTSP_CLIENT_CALLBACK_S* pstCb, int32_t s32State);
    int32_t (*onAuth)(const RTSP_CLIENT_CALLBACK_S* pstCb, char azUser[128], char azPasswd[128]);
    void* pfnReserved6;
};

// Connects, runs DESCRIBE, SETUP and PLAY in the caller's thread; 0 with
// *ppstApp set, or -1.
int32_t RTSPCLIENT_LiveStreamStart(RTSP_CLIENT_APP_S** ppstApp, const char* pszUrl, uint32_t u32Transport,
                                   uint32_t u32Arg, const RTSP_CLIENT_CALLBACK_S* pstCallback);
// 0, or -1 when the stream cannot be stopped (nothing released then).
int32_t RTSPCLIENT_LiveStreamStop(RTSP_CLIENT_APP_S* pstApp);

#endif  // RX_RTSPCLIENT_RTSPCLIENT_H

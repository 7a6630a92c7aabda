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

// Codes handed on in RTSP_CLIENT_FRAME_S and RTSP_CLIENT_STREAM_INFO_S.
enum {
    RTSPCLIENT_VIDEO_H264 = 96,   // video payload code
    RTSPCLIENT_VIDEO_H265 = 98,
    RTSPCLIENT_AUDIO_PCMU = 0,    // audio codec codes
    RTSPCLIENT_AUDIO_PCMA = 8,
    RTSPCLIENT_AUDIO_G726 = 97,   // G726-32
    RTSPCLIENT_AUDIO_AAC = 105,   // AAC with ADTS header
    RTSPCLIENT_AUDIO_PCM = 108,   // the "WAV" PCM format
};

// One delivered frame, valid only during the callback.
typedef struct RTSP_CLIENT_FRAME_S {
    uint8_t* pu8Data;
    uint32_t u32Len;
    uint64_t u64TimeStamp;  // ms
    uint32_t u32Reserved;   // always 0
    uint32_t u32CodecOrKey; // audio: RTSPCLIENT_AUDIO_*; video: 1 key frame, else 0
    uint32_t u32Payload;    // video: RTSPCLIENT_VIDEO_H264 or _H265
    uint32_t u32NalType;    // video only
} RTSP_CLIENT_FRAME_S;

// Indexes of the words of RTSP_CLIENT_STREAM_INFO_S; the words not named
// here are 0.
typedef enum RTSP_CLIENT_INFO_WORD_E {
    RTSPCLIENT_INFO_AUDIO_RATE = 0,      // clock rate of the audio rtpmap
    RTSPCLIENT_INFO_AUDIO_CHANNELS = 1,  // 2
    RTSPCLIENT_INFO_AUDIO_BITS = 4,      // bits per sample, 16
    RTSPCLIENT_INFO_AUDIO_65536 = 5,     // constant 65536
    RTSPCLIENT_INFO_AUDIO_SAMPLES = 6,   // samples per frame: 320 or 1024
    RTSPCLIENT_INFO_AUDIO_CODEC = 7,     // RTSPCLIENT_AUDIO_*
    RTSPCLIENT_INFO_VIDEO_WIDTH = 8,     // 1920
    RTSPCLIENT_INFO_VIDEO_HEIGHT = 9,    // 1080
    RTSPCLIENT_INFO_VIDEO_FPS = 10,      // 30
    RTSPCLIENT_INFO_VIDEO_4096 = 11,     // constant 4096
    RTSPCLIENT_INFO_VIDEO_PAYLOAD = 14,  // RTSPCLIENT_VIDEO_*
    RTSPCLIENT_INFO_WORDS = 16,
} RTSP_CLIENT_INFO_WORD_E;

// Sixteen words of audio and video information handed to onStreamInfo,
// indexed by RTSP_CLIENT_INFO_WORD_E.
typedef struct RTSP_CLIENT_STREAM_INFO_S {
    uint32_t au32Word[RTSPCLIENT_INFO_WORDS];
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

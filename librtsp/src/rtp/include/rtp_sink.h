// RTP receive sinks: the UDP sink (one thread waiting on up to four UDP
// sockets, unicast or multicast) and the TCP sink (one pool worker reading
// RTP interleaved in the RTSP connection). Both hand each RTP packet to the
// depacketiser of its payload and pass finished frames and their own state
// to the stream client through RTSP_CLIENT_SINK_CALLBACK_S.
#ifndef RX_RTP_SINK_H
#define RX_RTP_SINK_H

#include <cstdint>

// Callbacks of the stream client, called on the sink's receiving thread with
// the owner given to create. A callback never stops or destroys the sink (its
// thread would join itself): the stream client does that from its own thread.
typedef struct RTSP_CLIENT_SINK_CALLBACK_S {
    // One access unit, every NAL unit of one picture in order, each behind
    // 00 00 00 01; u8Nal is the first unit's (first) header byte.
    int (*video)(void* pOwner, uint32_t u32Payload, uint8_t u8Nal, const void* pData, uint32_t u32Len,
                 uint64_t u64TimeMs);
    // One audio frame (AAC: behind its ADTS header).
    int (*audio)(void* pOwner, uint32_t u32Payload, const void* pData, uint32_t u32Len, uint64_t u64TimeMs);
    // RTP_SINK_STATE_ERROR or RTP_SINK_STATE_TIMEOUT.
    int (*state)(void* pOwner, int32_t s32State);
} RTSP_CLIENT_SINK_CALLBACK_S;

enum {
    RTP_SINK_STATE_ERROR = 1,    // the wait or a read failed, or the server closed the connection
    RTP_SINK_STATE_TIMEOUT = 2,  // UDP: 1 s without datagrams; TCP: 10 s without data
};

constexpr uint32_t RTP_SINK_RECV_MAX = 1500;       // largest datagram / interleaved frame taken
constexpr int RTP_SINK_RCVBUF = 2 << 20;           // receive buffer asked for each RTP socket
constexpr uint32_t RTP_SINK_UDP_TIMEOUT_MS = 1000;
constexpr uint32_t RTP_SINK_TCP_TIMEOUT_MS = 10000;

// Stream format of an audio media, from the SDP; zero fields keep the
// depacketiser's defaults (AAC: 48000 Hz, 2 channels, AU headers 13/3/3).
typedef struct RTP_SINK_FORMAT_S {
    uint32_t u32Rate;            // rtpmap clock rate
    uint32_t u32Channels;        // rtpmap channel count
    int32_t s32SizeLength;       // AAC fmtp sizeLength
    int32_t s32IndexLength;      // indexLength
    int32_t s32IndexDeltaLength; // indexDeltaLength
} RTP_SINK_FORMAT_S;

// One media of the UDP sink.
typedef struct RTP_UDP_SINK_SLOT_S {
    uint8_t u8Present;
    uint32_t u32Payload;       // library payload code: video 96/98, audio 0/8/23/97/108
    int32_t s32RtpSock;
    int32_t s32RtcpSock;       // -1 when none
    uint32_t au32ServerPort[2];  // server_port of the Transport (0: not given)
    int32_t s32RtpType;        // RTP payload type of the media in the SDP, 0..127
    RTP_SINK_FORMAT_S stFormat;
} RTP_UDP_SINK_SLOT_S;

typedef struct RTP_UDP_SINK_PARAM_S {
    int32_t s32RtspSock;       // its peer is the server datagrams must come from
    char azSource[32];         // source of the Transport, numeric (empty: none)
    RTP_UDP_SINK_SLOT_S stVideo;
    RTP_UDP_SINK_SLOT_S stAudio;
    uint8_t u8Multicast;       // 1: the sockets receive a multicast group
} RTP_UDP_SINK_PARAM_S;

// One media of the TCP sink.
typedef struct RTP_TCP_SINK_SLOT_S {
    uint8_t u8Present;
    uint32_t u32Payload;       // video 96/98, audio 0/8/23/97
    int32_t as32Channel[2];    // interleaved RTP and RTCP channels
    int32_t s32RtpType;        // RTP payload type of the media in the SDP, 0..127
    RTP_SINK_FORMAT_S stFormat;
} RTP_TCP_SINK_SLOT_S;

struct RTSP_DEMUX_S;

typedef struct RTP_TCP_SINK_PARAM_S {
    int32_t s32RtspSock;
    struct RTSP_DEMUX_S* pstDemux;  // reader of the connection shared with the RTSP exchange (NULL: own one)
    RTP_TCP_SINK_SLOT_S stVideo;
    RTP_TCP_SINK_SLOT_S stAudio;
} RTP_TCP_SINK_PARAM_S;

// The six sink operations. create takes the sink's own parameter record.
typedef struct RTP_SINK_OPS_S {
    void* (*create)(const void* pParam, const RTSP_CLIENT_SINK_CALLBACK_S* pstCb, void* pOwner);
    void (*destroy)(void* pSink);
    int (*start)(void* pSink);  // the thread idles until play
    int (*stop)(void* pSink);   // returns once the thread has ended
    int (*play)(void* pSink);
    int (*pause)(void* pSink);
} RTP_SINK_OPS_S;

extern const RTP_SINK_OPS_S rtp_udp_sink_ops;
extern const RTP_SINK_OPS_S rtp_tcp_sink_ops;

// Datagrams and frames the sink refused (truncated, from a foreign sender,
// other payload type); for tests and diagnostics.
uint32_t rtp_sink_dropped(void* pSink);
// RTP packets missing in the sequence of the sink's media so far.
uint32_t rtp_sink_lost(void* pSink);

#endif  // RX_RTP_SINK_H

// The sink record and what the UDP and TCP sinks share: the media parts with
// their depacketisers and frame buffers, and the lifecycle operations.
#ifndef RX_RTP_SINK_BASE_H
#define RX_RTP_SINK_BASE_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "thread_pool.h"
#include "rtp_sink.h"
#include "rtp_unpacker.h"

struct RTP_SINK_S;

typedef struct RTP_SINK_PART_S {
    uint8_t u8Present;
    uint32_t u32Payload;          // library payload code
    int32_t s32RtpType;           // RTP payload type taken
    int32_t as32Sock[2];          // UDP: RTP and RTCP sockets; TCP: the two channels
    uint32_t au32ServerPort[2];   // UDP only
    void* pUnpacker;              // NULL for a payload without depacketiser (audio dropped)
    const RTP_UNPACKER_OPS_S* pstOps;
    uint8_t* pBuf;                // frame buffer (video: 5 bytes of start code and header in front)
    uint32_t u32Cap;
    RTP_SINK_S* pstSink;
} RTP_SINK_PART_S;

enum { RTP_SINK_UDP = 1, RTP_SINK_TCP = 2 };

typedef struct RTP_SINK_S {
    uint8_t u8Init;
    std::atomic<int32_t> s32State;  // 0 created, 1 playing, 2 paused
    int32_t s32RtspSock;
    RTP_SINK_PART_S stVideo;
    RTP_SINK_PART_S stAudio;
    RTSP_CLIENT_SINK_CALLBACK_S stCb;
    RTP_UDP_SINK_PARAM_S stUdp;   // copy of the parameters (the one of its kind)
    RTP_TCP_SINK_PARAM_S stTcp;
    std::atomic<int32_t> s32Running;
    pthread_t thread;             // UDP
    THREAD_POOL_S* pstPool;       // TCP
    struct RTSP_DEMUX_S* pstDemux;  // TCP: reader of the connection
    uint8_t bOwnDemux;            // TCP: the reader was made by the sink
    void* pOwner;
    uint8_t u8Kind;               // RTP_SINK_UDP or RTP_SINK_TCP
    uint8_t* pRecv;               // RTP_SINK_RECV_MAX bytes
    std::atomic<int32_t> bFailed; // a receive error was reported: read nothing more
    std::atomic<uint32_t> u32Dropped;
    uint32_t u32ServerAddr;       // UDP: accepted senders, network order (0: none)
    uint32_t u32SourceAddr;
    int32_t s32WakeFd;            // eventfd: readable once stop asks the receiving loop to end
    std::mutex mIdle;             // with cvIdle: wakes an idle receiving loop on play or stop
    std::condition_variable cvIdle;
    std::mutex mRead;             // held while the loop reads and delivers: a pause returns only once
                                  // no delivery runs, and the next read sees it
} RTP_SINK_S;

// A zeroed record with the callbacks, owner and receive buffer, or NULL
// ("prarm err!" / "malloc err!").
RTP_SINK_S* rtp_sink_new(const void* pParam, const RTSP_CLIENT_SINK_CALLBACK_S* pstCb, void* pOwner, uint8_t u8Kind);
// Set up one part: payload checks ("Not supported video/audio payload(%d)
// type!"), its depacketiser and the stream format it needs (AAC). pu32Audio lists the audio codes this kind of
// sink takes (u32Audio of them). 0 / -1.
int rtp_sink_part_init(RTP_SINK_PART_S* pstPart, int bVideo, uint32_t u32Payload, int32_t s32RtpType,
                       const RTP_SINK_FORMAT_S* pstFormat, const uint32_t* pu32Audio, uint32_t u32Audio);
// Set up the part of one slot (UDP or TCP: both carry u8Present, u32Payload,
// s32RtpType and stFormat) with the two numbers it keeps: the RTP and RTCP
// sockets, or the two interleaved channels. An absent slot leaves the part
// absent. 0 / -1.
template <class SLOT>
int rtp_sink_part_from_slot(RTP_SINK_PART_S* pstPart, const SLOT* pstSlot, int bVideo, const uint32_t* pu32Audio,
                            uint32_t u32Audio, int32_t s32First, int32_t s32Second) {
    if (!pstSlot->u8Present) return 0;
    if (rtp_sink_part_init(pstPart, bVideo, pstSlot->u32Payload, pstSlot->s32RtpType, &pstSlot->stFormat, pu32Audio,
                           u32Audio) != 0)
        return -1;
    pstPart->as32Sock[0] = s32First;
    pstPart->as32Sock[1] = s32Second;
    return 0;
}
// One RTP packet for a part: the payload type must match; then the
// depacketiser.
void rtp_sink_part_input(RTP_SINK_PART_S* pstPart, const uint8_t* pData, uint32_t u32Len);
// Report a state to the owner.
void rtp_sink_report(RTP_SINK_S* pstSink, int32_t s32State);
// Wait while the sink idles (not playing, or failed) until it plays or is
// stopped, at most RTP_SINK_IDLE_MS of the platform clock.
constexpr uint32_t RTP_SINK_IDLE_MS = 200;
void rtp_sink_idle(RTP_SINK_S* pstSink);

// The lifecycle operations of both sinks.
void rtp_sink_destroy(void* pSink);
int rtp_sink_start(void* pSink);
int rtp_sink_stop(void* pSink);
int rtp_sink_play(void* pSink);
int rtp_sink_pause(void* pSink);

// Receiving loops (rtp_udp_sink.cc, rtp_tcp_sink.cc).
void* rtp_udp_sink_thread(void* pSink);
int rtp_tcp_sink_worker(void* pSink);

#endif  // RX_RTP_SINK_BASE_H

// TCP receive sink: a worker on a one-thread pool reads RTP frames
// interleaved in the RTSP connection while the sink plays. It reads exactly
// up to the end of the current frame, so the RTSP exchange can take the
// connection back at a frame boundary. End of stream or a read error is a
// receive error; ten seconds without data a time-out.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>

#include "platform/platform.h"
#include "rtp/source/rtp_interleave.h"
#include "rtp/source/rtp_sink_base.h"

namespace {
const uint32_t kTcpAudio[] = {0, 8, 23, 97};

int InitPart(RTP_SINK_S* pstSink, RTP_SINK_PART_S* pstPart, const RTP_TCP_SINK_SLOT_S* pstSlot, int bVideo) {
    if (!pstSlot->u8Present) return 0;
    if (rtp_sink_part_init(pstSink, pstPart, bVideo, pstSlot->u32Payload, pstSlot->s32RtpType, kTcpAudio,
                           sizeof(kTcpAudio) / sizeof(kTcpAudio[0])) != 0)
        return -1;
    pstPart->as32Sock[0] = pstSlot->as32Channel[0];
    pstPart->as32Sock[1] = pstSlot->as32Channel[1];
    return 0;
}

void* TcpCreate(const void* pParam, const RTSP_CLIENT_SINK_CALLBACK_S* pstCb, void* pOwner) {
    RTP_SINK_S* pstSink = rtp_sink_new(pParam, pstCb, pOwner, RTP_SINK_TCP);
    if (pstSink == nullptr) return nullptr;
    const RTP_TCP_SINK_PARAM_S* pstParam = static_cast<const RTP_TCP_SINK_PARAM_S*>(pParam);
    pstSink->stTcp = *pstParam;
    pstSink->s32RtspSock = pstParam->s32RtspSock;
    if (InitPart(pstSink, &pstSink->stVideo, &pstParam->stVideo, 1) != 0 ||
        InitPart(pstSink, &pstSink->stAudio, &pstParam->stAudio, 0) != 0) {
        rtp_sink_destroy(pstSink);
        return nullptr;
    }
    pstSink->u8Init = 1;
    return pstSink;
}

void Dispatch(RTP_SINK_S* pstSink, const RTP_INTERLEAVE_S* pstIl) {
    RTP_SINK_PART_S* apstParts[2] = {&pstSink->stVideo, &pstSink->stAudio};
    for (RTP_SINK_PART_S* pstPart : apstParts) {
        if (pstPart->u8Present && pstPart->as32Sock[0] == pstIl->u8Channel) {
            rtp_sink_part_input(pstPart, pstIl->pBuf, pstIl->u32Len);
            return;
        }
    }
}
}  // namespace

int rtp_tcp_sink_worker(void* pSink) {
    RTP_SINK_S* pstSink = static_cast<RTP_SINK_S*>(pSink);
    pthread_setname_np(pthread_self(), "rtp_tcp_recv");
    RTP_INTERLEAVE_S stIl;
    rtp_interleave_init(&stIl, pstSink->pRecv, RTP_SINK_RECV_MAX);
    uint64_t u64LastData = PLAT_NowMs();
    while (pstSink->s32Running.load()) {
        if (pstSink->s32State.load() != 1 || pstSink->bFailed.load()) {
            rtp_sink_idle();
            u64LastData = PLAT_NowMs();  // a paused sink raises no time-out
            continue;
        }
        struct pollfd stFd = {pstSink->s32RtspSock, POLLIN, 0};
        int rc = poll(&stFd, 1, 1000);
        if (rc < 0) {
            if (errno == EINTR) continue;
            pstSink->bFailed.store(1);
            rtp_sink_report(pstSink, RTP_SINK_STATE_ERROR);
            continue;
        }
        uint64_t u64Now = PLAT_NowMs();
        if (rc == 0) {
            if (u64Now - u64LastData >= RTP_SINK_TCP_TIMEOUT_MS) {
                rtp_sink_report(pstSink, RTP_SINK_STATE_TIMEOUT);
                u64LastData = u64Now;
            }
            continue;
        }
        u64LastData = u64Now;
        uint32_t u32Max;
        uint8_t* pDst = rtp_interleave_space(&stIl, &u32Max);
        ssize_t n = recv(pstSink->s32RtspSock, pDst, u32Max, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) {
            printf(n == 0 ? "rtsp connection closed!\n" : "read err!\n");
            pstSink->bFailed.store(1);
            rtp_sink_report(pstSink, RTP_SINK_STATE_ERROR);
            continue;
        }
        if (rtp_interleave_commit(&stIl, (uint32_t)n)) Dispatch(pstSink, &stIl);
    }
    return 0;
}

const RTP_SINK_OPS_S rtp_tcp_sink_ops = {TcpCreate, rtp_sink_destroy, rtp_sink_start,
                                         rtp_sink_stop, rtp_sink_play,   rtp_sink_pause};

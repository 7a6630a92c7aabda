// TCP receive sink: a worker on a one-thread pool reads RTP frames
// interleaved in the RTSP connection while the sink plays, through the
// connection's reader that the RTSP exchange uses too: bytes the exchange
// read behind the PLAY reply are the stream's first frames, and a frame the
// sink has begun is finished by the exchange's reader at TEARDOWN. Messages
// of the server in between are passed over. End of stream or a read error
// is a receive error; ten seconds without data a time-out.
#include <cstdio>

#include "platform/platform.h"
#include "rtp/source/rtp_sink_base.h"
#include "rtsp_demux.h"

namespace {
const uint32_t kTcpAudio[] = {0, 8, 23, 97};
constexpr uint32_t kWaitMs = 1000;  // one wait for data (a stop ends it at once)

int InitPart(RTP_SINK_PART_S* pstPart, const RTP_TCP_SINK_SLOT_S* pstSlot, int bVideo) {
    return rtp_sink_part_from_slot(pstPart, pstSlot, bVideo, kTcpAudio, sizeof(kTcpAudio) / sizeof(kTcpAudio[0]),
                                   pstSlot->as32Channel[0], pstSlot->as32Channel[1]);
}

void* TcpCreate(const void* pParam, const RTSP_CLIENT_SINK_CALLBACK_S* pstCb, void* pOwner) {
    RTP_SINK_S* pstSink = rtp_sink_new(pParam, pstCb, pOwner, RTP_SINK_TCP);
    if (pstSink == nullptr) return nullptr;
    const RTP_TCP_SINK_PARAM_S* pstParam = static_cast<const RTP_TCP_SINK_PARAM_S*>(pParam);
    pstSink->stTcp = *pstParam;
    pstSink->s32RtspSock = pstParam->s32RtspSock;
    pstSink->pstDemux = pstParam->pstDemux;
    if (pstSink->pstDemux == nullptr) {
        pstSink->pstDemux = rtsp_demux_create(pstParam->s32RtspSock);
        pstSink->bOwnDemux = 1;
    }
    if (pstSink->pstDemux == nullptr || InitPart(&pstSink->stVideo, &pstParam->stVideo, 1) != 0 ||
        InitPart(&pstSink->stAudio, &pstParam->stAudio, 0) != 0) {
        rtp_sink_destroy(pstSink);
        return nullptr;
    }
    pstSink->u8Init = 1;
    return pstSink;
}

void Dispatch(RTP_SINK_S* pstSink, const RTSP_DEMUX_FRAME_S* pstFrame) {
    RTP_SINK_PART_S* apstParts[2] = {&pstSink->stVideo, &pstSink->stAudio};
    for (RTP_SINK_PART_S* pstPart : apstParts) {
        if (pstPart->u8Present && pstPart->as32Sock[0] == pstFrame->u8Channel) {
            rtp_sink_part_input(pstPart, pstFrame->pData, pstFrame->u32Len);
            return;
        }
    }
}
}  // namespace

int rtp_tcp_sink_worker(void* pSink) {
    RTP_SINK_S* pstSink = static_cast<RTP_SINK_S*>(pSink);
    pthread_setname_np(pthread_self(), "rtp_tcp_recv");
    RTSP_DEMUX_S* pstDemux = pstSink->pstDemux;
    uint64_t u64LastData = PLAT_NowMs();
    while (pstSink->s32Running.load()) {
        if (pstSink->s32State.load() != 1 || pstSink->bFailed.load()) {
            rtp_sink_idle(pstSink);
            u64LastData = PLAT_NowMs();  // a paused sink raises no time-out
            continue;
        }
        RTSP_DEMUX_FRAME_S stFrame;
        std::unique_lock<std::mutex> read(pstSink->mRead);
        if (pstSink->s32State.load() != 1) continue;  // paused since the check above
        int32_t rc = rtsp_demux_next(pstDemux, &stFrame);
        if (rc == RTSP_DEMUX_FRAME) {
            Dispatch(pstSink, &stFrame);
            continue;
        }
        read.unlock();
        if (rc != RTSP_DEMUX_NONE) continue;  // a message of the server: not the stream's
        int32_t n = rtsp_demux_fill(pstDemux, kWaitMs, pstSink->s32WakeFd);
        uint64_t u64Now = PLAT_NowMs();
        if (n < 0) {
            printf("rtsp connection closed or read err!\n");
            pstSink->bFailed.store(1);
            rtp_sink_report(pstSink, RTP_SINK_STATE_ERROR);
            continue;
        }
        if (n == 0) {
            if (u64Now - u64LastData >= RTP_SINK_TCP_TIMEOUT_MS) {
                rtp_sink_report(pstSink, RTP_SINK_STATE_TIMEOUT);
                u64LastData = u64Now;
            }
            continue;
        }
        u64LastData = u64Now;
    }
    return 0;
}

const RTP_SINK_OPS_S rtp_tcp_sink_ops = {TcpCreate, rtp_sink_destroy, rtp_sink_start,
                                         rtp_sink_stop, rtp_sink_play,   rtp_sink_pause};

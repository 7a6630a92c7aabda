// Shared part of the receive sinks (see rtp_sink_base.h).
#include "rtp/source/rtp_sink_base.h"

#include "platform/platform.h"
#include "rtsp_demux.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Creates, configures, runs and frees a receive sink for either transport. A receiving loop hands
// packets to rtp_sink_part_input, the part's depacketiser gets its memory through the alloc
// functions here, and finished frames leave through VideoPacket or AudioPacket to the owner's
// callbacks. Control calls and the loop share s32Running, s32State and bFailed, with mIdle and
// cvIdle to wake an idle loop. Start is refused until u8Init is set, and play and pause are
// refused until the sink runs.
constexpr uint32_t kVideoFront = 5;  // 00 00 00 01 and the NAL header

// Grow the part's frame buffer to u32Total bytes (never shrinks). 0, or -1
// when memory is short: the buffer is then released and the capacity 0.
int Grow(RTP_SINK_PART_S* pstPart, uint32_t u32Total) {
    if (pstPart->pBuf != nullptr && pstPart->u32Cap >= u32Total) return 0;
    // realloc may move the block, so an address handed out before a growth is stale afterwards;
    // the bytes already assembled are carried over.
    void* pNew = realloc(pstPart->pBuf, u32Total);
    if (pNew == nullptr) {
        free(pstPart->pBuf);
        pstPart->pBuf = nullptr;
        pstPart->u32Cap = 0;
        return -1;
    }
    pstPart->pBuf = static_cast<uint8_t*>(pNew);
    pstPart->u32Cap = u32Total;
    return 0;
}

// Video alloc: the frame buffer grown to 5 + size bytes; the address 5 bytes in.
void* VideoAlloc(void* pArg, uint32_t u32Size) {
    RTP_SINK_PART_S* pstPart = static_cast<RTP_SINK_PART_S*>(pArg);
    if (pstPart == nullptr || u32Size == 0) {
        printf("param err!\n");
        return nullptr;
    }
    // For 1000 bytes the buffer gets 1005 and the depacketiser writes from offset 5, so
    // VideoPacket can add the prefix without moving the frame.
    return Grow(pstPart, kVideoFront + u32Size) == 0 ? pstPart->pBuf + kVideoFront : nullptr;
}

// Audio alloc: the audio buffer of at least size bytes.
void* AudioAlloc(void* pArg, uint32_t u32Size) {
    RTP_SINK_PART_S* pstPart = static_cast<RTP_SINK_PART_S*>(pArg);
    if (pstPart == nullptr || u32Size == 0) {
        printf("param err!\n");
        return nullptr;
    }
    return Grow(pstPart, u32Size) == 0 ? pstPart->pBuf : nullptr;
}

// The address passed in is only checked for null: a video address lies 5 bytes inside the block,
// and free needs its start. Clearing pointer and capacity together makes the next alloc begin
// afresh.
void PartFree(void* pArg, void* pBuf) {
    RTP_SINK_PART_S* pstPart = static_cast<RTP_SINK_PART_S*>(pArg);
    if (pstPart == nullptr || pBuf == nullptr) {
        printf("param err!\n");
        return;
    }
    free(pstPart->pBuf);
    pstPart->pBuf = nullptr;
    pstPart->u32Cap = 0;
}

// The depacketiser assembles every video frame in the frame buffer: the
// start code and header go in the 5 bytes in front of it.
int VideoPacket(void* pArg, int32_t s32Type, const void*, uint32_t u32Len, uint64_t u64TimeMs) {
    RTP_SINK_PART_S* pstPart = static_cast<RTP_SINK_PART_S*>(pArg);
    RTP_SINK_S* pstSink = pstPart->pstSink;
    if (pstPart->pBuf == nullptr) return -1;
    uint8_t* p = pstPart->pBuf;
    p[0] = 0;
    p[1] = 0;
    p[2] = 0;
    p[3] = 1;
    p[4] = (uint8_t)s32Type;
    if (pstSink->stCb.video == nullptr) return 0;
    // The length includes the prefix: 1000 bytes from the depacketiser reach the owner as 1005.
    // The owner's result goes back to the depacketiser.
    return pstSink->stCb.video(pstSink->pOwner, pstPart->u32Payload, (uint8_t)s32Type, p, u32Len + kVideoFront,
                               u64TimeMs);
}

int AudioPacket(void* pArg, int32_t, const void* pData, uint32_t u32Len, uint64_t u64TimeMs) {
    RTP_SINK_PART_S* pstPart = static_cast<RTP_SINK_PART_S*>(pArg);
    RTP_SINK_S* pstSink = pstPart->pstSink;
    if (pstSink->stCb.audio == nullptr) return 0;
    return pstSink->stCb.audio(pstSink->pOwner, pstPart->u32Payload, pData, u32Len, u64TimeMs);
}

const RTP_UNPACKER_FUNC_S kVideoFunc = {VideoAlloc, PartFree, VideoPacket};
const RTP_UNPACKER_FUNC_S kAudioFunc = {AudioAlloc, PartFree, AudioPacket};
}  // namespace

RTP_SINK_S* rtp_sink_new(const void* pParam, const RTSP_CLIENT_SINK_CALLBACK_S* pstCb, void* pOwner, uint8_t u8Kind) {
    if (pParam == nullptr || pstCb == nullptr) {
        printf("prarm err!\n");
        return nullptr;
    }
    // The parentheses zero the plain members, so u8Init, pUnpacker and pBuf start empty and
    // rtp_sink_destroy can also take a sink whose setup failed halfway.
    RTP_SINK_S* pstSink = new (std::nothrow) RTP_SINK_S();
    uint8_t* pRecv = static_cast<uint8_t*>(malloc(RTP_SINK_RECV_MAX));
    // Non-blocking, so the read that drains it in rtp_sink_stop cannot hang when the counter is
    // already 0.
    int s32Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pstSink == nullptr || pRecv == nullptr || s32Wake < 0) {
        printf("malloc err!\n");
        // Any of the three may have failed while the others succeeded: delete and free accept
        // null, the descriptor needs its own test.
        delete pstSink;
        free(pRecv);
        if (s32Wake >= 0) close(s32Wake);
        return nullptr;
    }
    pstSink->s32WakeFd = s32Wake;
    pstSink->s32State.store(0);
    pstSink->s32Running.store(0);
    pstSink->bFailed.store(0);
    pstSink->u32Dropped.store(0);
    pstSink->stCb = *pstCb;
    pstSink->pOwner = pOwner;
    pstSink->u8Kind = u8Kind;
    pstSink->pRecv = pRecv;
    pstSink->stVideo.pstSink = pstSink;
    pstSink->stAudio.pstSink = pstSink;
    return pstSink;
}

// Two numbers are kept apart here: u32Payload is the library code that selects the depacketiser,
// s32RtpType is the number expected in the packets. On failure the part may already own a
// depacketiser; it stays in the part for rtp_sink_destroy to release.
int rtp_sink_part_init(RTP_SINK_PART_S* pstPart, int bVideo, uint32_t u32Payload, int32_t s32RtpType,
                       const RTP_SINK_FORMAT_S* pstFormat, const uint32_t* pu32Audio, uint32_t u32Audio) {
    const RTP_UNPACKER_OPS_S* pstOps = nullptr;
    if (bVideo) {
        if (u32Payload != 96 && u32Payload != 98) {
            printf("Not supported video payload(%d) type!\n", (int)u32Payload);
            return -1;
        }
        pstOps = u32Payload == 96 ? &rtp_h264_unpacker : &rtp_h265_unpacker;
    } else {
        uint32_t i = 0;
        while (i < u32Audio && pu32Audio[i] != u32Payload) ++i;
        if (i == u32Audio) {
            printf("Not supported audio payload(%d) type!\n", (int)u32Payload);
            return -1;
        }
        switch (u32Payload) {
            case 0:
            case 8: pstOps = &rtp_g711_unpacker; break;
            case 97: pstOps = &rtp_aac_unpacker; break;
            case 108: pstOps = &rtp_pcm_unpacker; break;
            default:
                // Not an error: a listed code such as 23 leaves pstOps null, the setup succeeds,
                // and the part later ignores its packets.
                printf("no depacketiser for audio payload(%d), audio dropped\n", (int)u32Payload);
                break;
        }
    }
    // The payload type field of an RTP header has 7 bits, so a number outside 0 to 127 could match
    // no packet.
    if (s32RtpType < 0 || s32RtpType > 127) {
        printf("rtp payload type(%d) err!\n", (int)s32RtpType);
        return -1;
    }
    pstPart->u8Present = 1;
    pstPart->u32Payload = u32Payload;
    pstPart->s32RtpType = s32RtpType;
    if (pstOps != nullptr) {
        // The part's address becomes the pArg of the alloc, free and packet functions, so the part
        // must not move while the depacketiser lives.
        pstPart->pUnpacker = pstOps->create(bVideo ? &kVideoFunc : &kAudioFunc, pstPart);
        if (pstPart->pUnpacker == nullptr) return -1;
        pstPart->pstOps = pstOps;
    }
    if (pstOps == &rtp_aac_unpacker && pstFormat != nullptr) {
        // A size length of 0 means the stream gave none, and the depacketiser keeps its own
        // setting.
        if (pstFormat->s32SizeLength != 0 &&
            rtp_aac_unpacker_set_format(pstPart->pUnpacker, pstFormat->s32SizeLength, pstFormat->s32IndexLength,
                                        pstFormat->s32IndexDeltaLength) != 0) {
            printf("aac sizelength(%d)/indexlength(%d) err!\n", (int)pstFormat->s32SizeLength,
                   (int)pstFormat->s32IndexLength);
            return -1;
        }
        // Times follow the rtpmap rate whatever ADTS can say of it.
        uint32_t u32Channels = pstFormat->u32Channels;
        if (u32Channels > 7) printf("aac channels(%u): ADTS says 2 channels\n", (unsigned)u32Channels);
        // Both 0 and 8 channels become 2, but only values above 7 are reported.
        if (u32Channels < 1 || u32Channels > 7) u32Channels = 2;
        if (pstFormat->u32Rate != 0 &&
            rtp_aac_unpacker_set_stream(pstPart->pUnpacker, pstFormat->u32Rate, u32Channels) == 1)
            printf("aac rate(%u) has no ADTS index: ADTS says 48000 Hz\n", (unsigned)pstFormat->u32Rate);
    }
    return 0;
}

void rtp_sink_part_input(RTP_SINK_PART_S* pstPart, const uint8_t* pData, uint32_t u32Len) {
    if (pstPart->pUnpacker == nullptr) return;
    // The length test comes first because the type is in the second byte. The mask removes the
    // marker bit: 0xE0 gives 0x60, which is 96.
    if (u32Len < 2 || (pData[1] & 0x7F) != pstPart->s32RtpType) {
        pstPart->pstSink->u32Dropped.fetch_add(1);
        return;
    }
    pstPart->pstOps->input(pstPart->pUnpacker, pData, u32Len, 0);
}

void rtp_sink_report(RTP_SINK_S* pstSink, int32_t s32State) {
    if (pstSink->stCb.state != nullptr) pstSink->stCb.state(pstSink->pOwner, s32State);
}

// Play ends the wait only for a sink that has not failed. After a receive error just a stop or the
// time limit ends it, since bFailed stays set until the next start.
void rtp_sink_idle(RTP_SINK_S* pstSink) {
    std::unique_lock<std::mutex> lock(pstSink->mIdle);
    PLAT_CondWaitMs(pstSink->cvIdle, lock, RTP_SINK_IDLE_MS, [pstSink] {
        return !pstSink->s32Running.load() || (pstSink->s32State.load() == 1 && !pstSink->bFailed.load());
    });
}

namespace {
// A change the idle loop waits for: made under its lock, then woken.
template <class F>
void Wake(RTP_SINK_S* pstSink, F change) {
    {
        // Without the lock the change could fall between the loop's test and its sleep; the notify
        // would then be lost and the loop would sleep out its full time limit.
        std::lock_guard<std::mutex> lock(pstSink->mIdle);
        change();
    }
    pstSink->cvIdle.notify_all();
}
}  // namespace

// Starting a running sink does nothing and returns 0. s32State is left as it was, so a sink
// stopped while playing reads again as soon as it is restarted.
int rtp_sink_start(void* pSink) {
    RTP_SINK_S* pstSink = static_cast<RTP_SINK_S*>(pSink);
    if (pstSink == nullptr || !pstSink->u8Init) {
        printf("not init!\n");
        return -1;
    }
    if (pstSink->s32Running.load()) return 0;
    pstSink->bFailed.store(0);
    if (pstSink->u8Kind == RTP_SINK_UDP) {
        // Set before the thread exists, because a loop that found it 0 would end at once; a failed
        // creation takes it back.
        pstSink->s32Running.store(1);
        if (pthread_create(&pstSink->thread, nullptr, rtp_udp_sink_thread, pstSink) != 0) {
            pstSink->s32Running.store(0);
            printf("pthread_create err!\n");
            return -1;
        }
        return 0;
    }
    pstSink->pstPool = thread_pool_create(1, 1, 64);
    if (pstSink->pstPool == nullptr) {
        printf("thread_pool_create err!\n");
        return -1;
    }
    pstSink->s32Running.store(1);
    if (thread_pool_push(pstSink->pstPool, rtp_tcp_sink_worker, pstSink) != 0) {
        printf("thread_pool_push err!\n");
        pstSink->s32Running.store(0);
        thread_pool_destroy(pstSink->pstPool);
        pstSink->pstPool = nullptr;
        return -1;
    }
    return 0;
}

// The order matters: s32Running is cleared first, so a loop woken from either wait finds it 0 and
// ends. The condition variable reaches an idle loop, the eventfd one that waits for data. The
// eventfd is drained last, as an earlier read could take the wake-up away from the loop.
int rtp_sink_stop(void* pSink) {
    RTP_SINK_S* pstSink = static_cast<RTP_SINK_S*>(pSink);
    if (pstSink == nullptr || !pstSink->u8Init) {
        printf("not init!\n");
        return -1;
    }
    if (!pstSink->s32Running.load()) return 0;
    Wake(pstSink, [pstSink] { pstSink->s32Running.store(0); });
    uint64_t u64One = 1;
    (void)!write(pstSink->s32WakeFd, &u64One, sizeof(u64One));  // ends a wait for data at once
    if (pstSink->u8Kind == RTP_SINK_UDP) {
        pthread_join(pstSink->thread, nullptr);
    } else {
        thread_pool_destroy(pstSink->pstPool);
        pstSink->pstPool = nullptr;
    }
    (void)!read(pstSink->s32WakeFd, &u64One, sizeof(u64One));  // a later start waits again
    return 0;
}

namespace {
int SetState(void* pSink, int32_t s32State) {
    RTP_SINK_S* pstSink = static_cast<RTP_SINK_S*>(pSink);
    if (pstSink == nullptr || !pstSink->u8Init) {
        printf("not init!\n");
        return -1;
    }
    if (!pstSink->s32Running.load()) {
        printf("not start!\n");
        return -1;
    }
    // Waits until a delivery in progress has ended. mRead is taken before mIdle, and other code
    // that needs both must keep this order. A frame callback that runs under mRead must not call
    // play or pause, as the mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> read(pstSink->mRead);
    Wake(pstSink, [pstSink, s32State] { pstSink->s32State.store(s32State); });
    return 0;
}
}  // namespace

int rtp_sink_play(void* pSink) { return SetState(pSink, 1); }
int rtp_sink_pause(void* pSink) { return SetState(pSink, 2); }

void rtp_sink_destroy(void* pSink) {
    RTP_SINK_S* pstSink = static_cast<RTP_SINK_S*>(pSink);
    if (pstSink == nullptr) return;
    // The loop uses the parts, the reader and pRecv, so it has to end before they are released. A
    // sink without u8Init was never started.
    if (pstSink->u8Init) rtp_sink_stop(pstSink);
    RTP_SINK_PART_S* apstParts[2] = {&pstSink->stVideo, &pstSink->stAudio};
    for (RTP_SINK_PART_S* pstPart : apstParts) {
        // pstOps is set whenever pUnpacker is. The depacketiser goes before the buffer because it
        // may still call PartFree, which leaves null for the free below.
        if (pstPart->pUnpacker != nullptr) pstPart->pstOps->destroy(pstPart->pUnpacker);
        free(pstPart->pBuf);  // what a depacketiser without free left
    }
    // A reader passed in with the parameters is left to whoever supplied it.
    if (pstSink->bOwnDemux) rtsp_demux_destroy(pstSink->pstDemux);
    close(pstSink->s32WakeFd);
    free(pstSink->pRecv);
    delete pstSink;
}

uint32_t rtp_sink_dropped(void* pSink) {
    RTP_SINK_S* pstSink = static_cast<RTP_SINK_S*>(pSink);
    return pstSink != nullptr ? pstSink->u32Dropped.load() : 0;
}

uint32_t rtp_sink_lost(void* pSink) {
    RTP_SINK_S* pstSink = static_cast<RTP_SINK_S*>(pSink);
    if (pstSink == nullptr) return 0;
    return rtp_unpacker_lost(pstSink->stVideo.pUnpacker) + rtp_unpacker_lost(pstSink->stAudio.pUnpacker);
}

// Depacketiser of the unit's own PCM format (SDP encoding "WAV"): frames
// split over packets, each fragment behind a 4-byte header.
#include <cstdio>

#include "rtp/payload/rtp_unpacker_base.h"

namespace {
constexpr uint32_t kFirstBuffer = 8192;
constexpr uint32_t kGrowth = 4096;
constexpr uint8_t kFirst = 0x10;
constexpr uint8_t kLast = 0x80;

void* PcmCreate(const RTP_UNPACKER_FUNC_S* pstFunc, void* pArg) {
    return rtp_base_create(pstFunc, pArg, kFirstBuffer, kGrowth, RTP_AUDIO_FRAME_MAX, 0);
}

// Payload:
// +---------------+---------------+---------------+---------------+------+
// | (not read)    | flags: 0x10 first, 0x80 last  | frame length (16, BE) | PCM ...
// +---------------+---------------+---------------+---------------+------+
int PcmInput(void* pUnpacker, const void* pPacket, uint32_t u32Bytes, uint64_t) {
    RTP_UNPACKER_BASE_S* pstBase = static_cast<RTP_UNPACKER_BASE_S*>(pUnpacker);
    RTP_PACKET_S stPkt;
    if (pstBase == nullptr || rtp_base_begin(pstBase, &stPkt, pPacket, u32Bytes) != 0) return -1;
    const uint8_t* p = stPkt.pPayload;
    uint32_t n = stPkt.u32PayloadLen;
    if (n < 4) return -1;
    uint8_t u8Flags = p[1];
    uint32_t u32Total = (uint32_t)p[2] << 8 | p[3];
    if (rtp_base_fragment(pstBase, u8Flags & kFirst, "PCM start err!\n", "PCM pack err!\n") != 0) return -1;
    if (rtp_base_reserve(pstBase, n - 4) != 0) return -1;
    rtp_base_append(pstBase, p + 4, n - 4);
    if (!(u8Flags & kLast)) return 0;
    if (pstBase->u32Len != u32Total) {
        printf("PCM data err!\n");
        rtp_base_reset(pstBase, 0);
        return -1;
    }
    return rtp_base_deliver(pstBase, stPkt.u8PayloadType, rtp_base_time_ms(pstBase, 48000));
}
}  // namespace

const RTP_UNPACKER_OPS_S rtp_pcm_unpacker = {PcmCreate, rtp_base_destroy, PcmInput};

// H.264 depacketiser (RFC 6184): single NAL unit packets, STAP-A and FU-A.
// Every NAL unit is delivered on its own: its header byte as the type and
// the rest of the unit at the start of the frame buffer.
#include <cstdio>

#include "rtp/payload/rtp_unpacker_base.h"

namespace {
// STAP-A: indicator byte, then units of
// +---------------+---------------+---------------+----------------+
// | size (16, BE)                 | NAL header    | NAL body ...   |
// +---------------+---------------+---------------+----------------+
// each a NAL unit of type 1 to 23.
int StapUnitOk(uint8_t u8Head) { return (u8Head & 0x1F) >= 1 && (u8Head & 0x1F) <= 23; }

// FU-A: indicator (F, NRI, 28), FU header, fragment bytes.
// +---------------+---------------+--------------------------------+
// |F|NRI|  28     |S|E|R| type    | fragment ...                   |
// +---------------+---------------+--------------------------------+
int H264FuA(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n, uint64_t u64Ms) {
    if (n < 2) {
        printf("FU_A size(%u) err!\n", (unsigned)n);
        return -1;
    }
    uint8_t u8Fu = p[1];
    if (rtp_base_fragment(pstBase, u8Fu & 0x80, "FU_A start err!\n", "FU_A pack err!\n") != 0) return -1;
    if (rtp_base_reserve(pstBase, n - 2) != 0) return -1;
    rtp_base_append(pstBase, p + 2, n - 2);
    if (u8Fu & 0x40) {
        uint8_t u8Type = u8Fu & 0x1F;
        if (u8Type < 1 || u8Type > 23) {
            rtp_base_drop(pstBase, "FU_A nal type err");
            return -1;
        }
        return rtp_base_deliver(pstBase, (p[0] & 0xE0) | u8Type, u64Ms);
    }
    return 0;
}

int H264Input(void* pUnpacker, const void* pPacket, uint32_t u32Bytes, uint64_t) {
    RTP_UNPACKER_BASE_S* pstBase = static_cast<RTP_UNPACKER_BASE_S*>(pUnpacker);
    RTP_PACKET_S stPkt;
    if (pstBase == nullptr || rtp_base_begin(pstBase, &stPkt, pPacket, u32Bytes) != 0) return -1;
    const uint8_t* p = stPkt.pPayload;
    uint32_t n = stPkt.u32PayloadLen;
    uint64_t u64Ms = rtp_base_time_ms(pstBase, 90000);
    uint8_t u8Type = p[0] & 0x1F;
    if ((u8Type >= 1 && u8Type <= 23) || u8Type == 30) return rtp_base_deliver_copy(pstBase, p[0], p + 1, n - 1, u64Ms);
    switch (u8Type) {
        case 24: return rtp_base_unpack_units(pstBase, p, n, 1, 1, StapUnitOk, u64Ms);
        case 28: return H264FuA(pstBase, p, n, u64Ms);
        case 25: printf("Not supported STAP-B(%d) packet\n", u8Type); return 0;
        case 26: printf("Not supported MTAP16(%d) packet\n", u8Type); return 0;
        case 27: printf("Not supported MTAP24(%d) packet\n", u8Type); return 0;
        case 29: printf("Not supported FU-B(%d) packet\n", u8Type); return 0;
        default: printf("Not supported nal(%d) packet\n", p[0]); return 0;
    }
}
}  // namespace

const RTP_UNPACKER_OPS_S rtp_h264_unpacker = {rtp_base_create_video, rtp_base_destroy, H264Input};

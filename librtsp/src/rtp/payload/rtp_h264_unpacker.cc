// H.264 depacketiser (RFC 6184): single NAL unit packets, STAP-A and FU-A.
// The NAL units of one picture are delivered together as one access unit
// (see rtp_base_au_packet): the first unit's header byte as the type, the
// rest of the access unit at the start of the frame buffer.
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
// The unit's header is the indicator's F and NRI with the FU header's type.
int H264FuA(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n) {
    if (n < 2) {
        printf("FU_A size(%u) err!\n", (unsigned)n);
        return rtp_base_au_break(pstBase, nullptr);
    }
    uint8_t u8Fu = p[1];
    if (u8Fu & 0x80) {
        if (pstBase->bInUnit) {
            printf("FU_A start err!\n");
            return rtp_base_au_break(pstBase, nullptr);
        }
        uint8_t u8Head = (uint8_t)((p[0] & 0xE0) | (u8Fu & 0x1F));
        if (!StapUnitOk(u8Head)) return rtp_base_au_break(pstBase, "FU_A nal type err");
        if (rtp_base_au_nal_begin(pstBase, &u8Head, 1) != 0) return -1;
    } else if (!pstBase->bInUnit) {
        printf("FU_A pack err!\n");
        return rtp_base_au_break(pstBase, nullptr);
    }
    if (rtp_base_au_nal_append(pstBase, p + 2, n - 2) != 0) return -1;
    if (u8Fu & 0x40) rtp_base_au_nal_end(pstBase);
    return 0;
}

int H264Payload(RTP_UNPACKER_BASE_S* pstBase, const uint8_t* p, uint32_t n) {
    uint8_t u8Type = p[0] & 0x1F;
    if ((u8Type >= 1 && u8Type <= 23) || u8Type == 30) return rtp_base_au_nal(pstBase, p, 1, p + 1, n - 1);
    switch (u8Type) {
        case 24: return rtp_base_unpack_units(pstBase, p, n, 1, 1, StapUnitOk);
        case 28: return H264FuA(pstBase, p, n);
        case 25: printf("Not supported STAP-B(%d) packet\n", u8Type); return 0;
        case 26: printf("Not supported MTAP16(%d) packet\n", u8Type); return 0;
        case 27: printf("Not supported MTAP24(%d) packet\n", u8Type); return 0;
        case 29: printf("Not supported FU-B(%d) packet\n", u8Type); return 0;
        default: printf("Not supported nal(%d) packet\n", p[0]); return 0;
    }
}

int H264Input(void* pUnpacker, const void* pPacket, uint32_t u32Bytes, uint64_t) {
    return rtp_base_video_input(pUnpacker, pPacket, u32Bytes, H264Payload);
}
}  // namespace

const RTP_UNPACKER_OPS_S rtp_h264_unpacker = {rtp_base_create_video, rtp_base_destroy, H264Input};
